/*
 * Looks publications up by citekey, DOI, title, web address, file digest, fingerprint and
 * universal citekey. Most tests store a few publications that differ in just one respect and check
 * which of them answer. The singular lookups give one object or null and the plural ones a list,
 * so both are tried where several publications share a key. The last fixture builds publications
 * with a common citekey base to test keys made of a base, a colon and a suffix.
 */
#include "tests/controllers/LibraryControllerTestSupport.h"
#include "tests/publications/PublicationsTestSupport.h"

namespace zr::test::publications {
namespace {

using Lookups = PublicationsLibrary;
using zr::test::controllers::storedObject;

// Stored with the address by setExternalURL; the lookups are given only the address.
const QString someSource = QStringLiteral("org.example.source");

TEST_F(Lookups, ColumnLookupsAnswerLiveObjectsAndNothingForAnEmptyKey)
{
    // The pair shares a citekey, has DOIs that differ only in case, and has titles that differ in
    // case, umlaut and spacing.
    const auto first = publication({{QStringLiteral("citekey"), QStringLiteral("Smith2010")},
        {QStringLiteral("doi"), QStringLiteral("10.1/abc")}, {QStringLiteral("title"), QStringLiteral("Über Dinge")}});
    const auto second = publication({{QStringLiteral("citekey"), QStringLiteral("Smith2010")},
        {QStringLiteral("doi"), QStringLiteral("10.1/ABC")}, {QStringLiteral("title"), QStringLiteral("Uber  dinge")}});

    // Two publications have this citekey and the singular form answers the first. Comparing the
    // pointers also shows that the live object comes back, not a second copy of the row.
    EXPECT_EQ(controller->publicationWithCitekey(QStringLiteral("Smith2010")), first);
    EXPECT_EQ(uuidsOf(controller->publicationsWithCitekey(QStringLiteral("Smith2010"))), uuidsOf(QList{first, second}));
    // The DOI is compared as given.
    EXPECT_EQ(uuidsOf(controller->publicationsWithDOI(QStringLiteral("10.1/abc"))), uuidsOf(QList{first}));
    // If case were ignored, this could answer the first publication, whose DOI is 10.1/abc.
    EXPECT_EQ(controller->publicationWithDOI(QStringLiteral("10.1/ABC")), second);
    // Both titles share one canonical form.
    EXPECT_EQ(controller->publicationWithTitle(QStringLiteral("UBER DINGE")), first);
    EXPECT_EQ(controller->publicationsWithTitle(QStringLiteral("über dinge")).size(), 2);

    EXPECT_FALSE(controller->publicationWithCitekey({}));
    EXPECT_TRUE(controller->publicationsWithDOI({}).isEmpty());
    EXPECT_FALSE(controller->publicationWithMD5({}));
}

// Earlier imports stored some DOIs as resolver addresses; a bare DOI (or an
// address) finds them as it finds the bare ones.
TEST_F(Lookups, ADOIFindsItsPublicationStoredBareOrAsAResolverAddress)
{
    const auto bare = publication({{QStringLiteral("doi"), QStringLiteral("10.5555/bare")}});
    const auto address = publication({{QStringLiteral("doi"), QStringLiteral("https://doi.org/10.5555/held")}});
    const auto old = publication({{QStringLiteral("doi"), QStringLiteral("http://dx.doi.org/10.5555/old")}});
    // The key is bare and the stored value an address; the next lookup does the same for the older
    // host name and plain http.
    EXPECT_EQ(controller->publicationWithDOI(QStringLiteral("10.5555/held")), address);
    EXPECT_EQ(controller->publicationWithDOI(QStringLiteral("10.5555/old")), old);
    // The other way round: the key is an address and the stored value is bare.
    EXPECT_EQ(controller->publicationWithDOI(QStringLiteral("https://doi.org/10.5555/bare")), bare);
    // The "doi:" prefix is dropped from the key before the comparison.
    EXPECT_EQ(uuidsOf(controller->publicationsWithDOI(QStringLiteral("doi:10.5555/held"))), uuidsOf(QList{address}));
    // This is the beginning of the stored 10.5555/held. A match has to reach the end of the DOI,
    // so a lookup by mere prefix or substring would fail here.
    EXPECT_FALSE(controller->publicationWithDOI(QStringLiteral("10.5555/he")));
}

TEST_F(Lookups, TheTitleListAlsoTakesARowWhoseStoredTitleEqualsTheText)
{
    const auto stored = publication({{QStringLiteral("title"), QStringLiteral("Plain")}});
    // A canonical title out of step with the title: only the second lookup sees it.
    store->executeSQL(
        QStringLiteral("UPDATE Publication SET canonical_title = 'other' WHERE uuid = ?"), {stored->uuid()});
    // The SQL went past the loaded objects, so the context is reset before the lookups run.
    controller->resetObjectContext();
    // The singular form goes by the canonical title alone, which now reads 'other'.
    EXPECT_FALSE(controller->publicationWithTitle(QStringLiteral("Plain")));
    // Compared by uuid and not by pointer, because the object held here was made before the reset.
    EXPECT_EQ(uuidsOf(controller->publicationsWithTitle(QStringLiteral("Plain"))), QStringList{stored->uuid()});
}

TEST_F(Lookups, WebAddressesAndDOIsKeepToTheirSubsections)
{
    const QString url = QStringLiteral("https://example.org/paper");
    // Both publications get the same DOI and the same address, so only the subsection can tell
    // them apart.
    const auto outside = publication({{QStringLiteral("doi"), QStringLiteral("10.2/x")}});
    const auto inside = publication({{QStringLiteral("doi"), QStringLiteral("10.2/x")}});
    outside->setExternalURL(url, someSource);
    inside->setExternalURL(url, someSource);
    // No save() follows, so the lookups below have to see the new subsection without one.
    inside->setSubsection(QStringLiteral("lab"));

    EXPECT_EQ(controller->publicationWithURL(url), outside);
    EXPECT_EQ(controller->publicationWithURL(url, QStringLiteral("lab")), inside);
    EXPECT_FALSE(controller->publicationWithURL(url, QStringLiteral("elsewhere")));
    // The plural form, given no subsection, answers from all of them, while the singular one above
    // picks the publication outside.
    EXPECT_EQ(controller->publicationsWithURL(url).size(), 2);
    EXPECT_EQ(controller->publicationWithDOI(QStringLiteral("10.2/x"), QStringLiteral("lab")), inside);
    EXPECT_FALSE(controller->publicationWithDOI(QStringLiteral("10.2/x"), QStringLiteral("elsewhere")));
    // With a null subsection some publication is found; which of the two is left open.
    EXPECT_TRUE(controller->publicationWithDOI(QStringLiteral("10.2/x"), QString()));
}

TEST_F(Lookups, FilesFindTheirPublicationsByDigestAndFingerprint)
{
    const auto work = publication();
    // The digest and the fingerprint belong to the PDF row, and object_id leads from there to the
    // publication.
    storedObject(store, QStringLiteral("PDF"),
        {{QStringLiteral("object_id"), work->uuid()}, {QStringLiteral("md5"), QStringLiteral("d41d8")},
            {QStringLiteral("fingerprint"), QStringLiteral("fp-1")}});
    EXPECT_EQ(controller->publicationWithMD5(QStringLiteral("d41d8")), work);
    EXPECT_EQ(controller->publicationsWithFingerPrint(QStringLiteral("fp-1")).size(), 1);
    EXPECT_FALSE(controller->publicationWithFingerPrint(QStringLiteral("fp-2")));
}

TEST_F(Lookups, MatchingPublicationsShareADOIOrAWebAddress)
{
    const auto work = publication({{QStringLiteral("doi"), QStringLiteral("10.3/m")}});
    const auto byDOI = publication({{QStringLiteral("doi"), QStringLiteral("10.3/m")}});
    const auto unrelated = publication({{QStringLiteral("doi"), QStringLiteral("10.3/other")}});
    const QStringList found = uuidsOf(controller->publicationsMatchingPublication(work));
    // The publication matches its own DOI, so callers have to expect it in the answer.
    EXPECT_TRUE(found.contains(work->uuid()));
    EXPECT_TRUE(found.contains(byDOI->uuid()));
    EXPECT_FALSE(found.contains(unrelated->uuid()));
    // Nothing to compare gives an empty list, not all the publications that lack a DOI as well.
    EXPECT_TRUE(controller->publicationsMatchingPublication(publication()).isEmpty());
}

// Supplies publications whose citekey base is always "Smith", so that year and DOI alone make
// their universal keys differ.
class UniversalKeys : public PublicationsLibrary {
protected:
    std::shared_ptr<ZRPublication> smith(const QString& year, const QString& doi, const QVariantMap& extra = {})
    {
        QVariantMap values{{QStringLiteral("doi"), doi}};
        // Inserting a map replaces values under equal keys, so a caller could also override the
        // DOI through extra.
        values.insert(extra);
        auto work = publication(values);
        work->setPublicationDateYear(year, {}, {});
        work->setCitekey_base(QStringLiteral("Smith"));
        EXPECT_TRUE(work->save());
        return work;
    }
};

TEST_F(UniversalKeys, KeysResolveByUUIDYearAndFieldLetters)
{
    const auto older = smith(QStringLiteral("2009"), QStringLiteral("10.9/a"));
    const auto first = smith(QStringLiteral("2010"), QStringLiteral("10.10/a"));
    const auto second = smith(QStringLiteral("2010"), QStringLiteral("10.10/b"));
    // Has the same base and year but is marked deleted. It must not appear in any answer, which is
    // why the counts below are 3 and not 4.
    smith(QStringLiteral("2010"), QStringLiteral("10.10/trash"), {{QStringLiteral("marked_deleted"), 1}});

    // Starts at a value no lookup should give, so a call that leaves it unset is noticed.
    quint64 primary = 99;
    // The uuid form names one publication.
    auto found = controller->publicationsWithUniversalCitekey(second->universalCitekeyFromUUID(), &primary);
    ASSERT_TRUE(found);
    EXPECT_EQ(uuidsOf(*found), QStringList{second->uuid()});
    EXPECT_EQ(primary, 1u);

    // The DOI form puts its publication first among the base's.
    const QString doiKey = second->universalCitekeyFromDOI();
    found = controller->publicationsWithUniversalCitekey(doiKey, &primary);
    ASSERT_TRUE(found);
    EXPECT_EQ(primary, 1u);
    // The hit comes first and the other Smiths follow, the one from 2009 included: the year does
    // not narrow the rest of the list.
    EXPECT_EQ(uuidsOf(*found), (QStringList{second->uuid(), older->uuid(), first->uuid()}));
    EXPECT_EQ(controller->publicationWithUniversalCitekey(doiKey), second);

    struct Case {
        QString key;
        qsizetype answered;
    };
    // A year alone, letters naming no field, an unknown year and an
    // eight-letter suffix that names no uuid all give the base's
    // publications without a primary hit.
    for (const Case& c : {Case{QStringLiteral("Smith:2010"), 3}, Case{QStringLiteral("Smith:2010ab"), 3},
             Case{QStringLiteral("Smith:1999ck"), 3}, Case{QStringLiteral("Smith:AAAAAAAA"), 3},
             Case{QStringLiteral("Jones:2010ck"), 0}}) {
        // Smith:2010 answers all three Smiths, 2009 among them, because without a direct hit only
        // the base counts. Jones has no publications but the key is well formed, so the answer is
        // an empty list and not a missing one.
        found = controller->publicationsWithUniversalCitekey(c.key, &primary);
        ASSERT_TRUE(found) << c.key.toStdString();
        EXPECT_EQ(found->size(), c.answered) << c.key.toStdString();
        EXPECT_EQ(primary, 0u) << c.key.toStdString();
        // The singular form does not fall back on the base: without a direct hit it gives null
        // even when the list has three entries.
        EXPECT_FALSE(controller->publicationWithUniversalCitekey(c.key)) << c.key.toStdString();
    }
    // A key without a colon, or an empty one, gives no list at all, which callers can tell from an
    // empty list.
    EXPECT_FALSE(controller->publicationsWithUniversalCitekey(QStringLiteral("no colon"), &primary));
    EXPECT_FALSE(controller->publicationsWithUniversalCitekey({}, &primary));
}

} // namespace
} // namespace zr::test::publications
