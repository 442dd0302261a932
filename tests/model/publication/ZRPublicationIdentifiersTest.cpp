// Identifiers and addresses kept per source, and the citation keys: the key
// base, the universal keys with their worked values, the forced unique key and
// the EndNote key and label.

#include "tests/model/publication/IdentityTestSupport.h"

#include "ZRFoundation/foundation/StringExtensions.h"

#include <QDate>
#include <QSet>

#include <thread>
#include <vector>

using namespace zr::test::publication;

namespace {

// An unsaved article by Smith (the key base) of the year, its base made.
std::shared_ptr<ZRPublication> bySmith(const QString& year, const QString& uuid = {})
{
    // A given uuid makes the key derived from it predictable; without one the publication gets a
    // temporary uuid, which yields no suffix.
    auto publication = uuid.isEmpty() ? ZRPublication::temporaryPublication()
                                      : ZRManagedObject::newObject<ZRPublication>(nullptr, nullptr, uuid);
    publication->setType(ZRPublicationTypeArticle);
    publication->setTempAuthorArray({personName(QStringLiteral("John"), QStringLiteral("Smith"))});
    // Without a year the suffix follows the colon directly, as in "Smith:ba" instead of
    // "Smith:2013ba".
    if (!year.isEmpty())
        publication->setYear(year);
    // The base is computed from the authors, so this must come after they are set. Checking it
    // here makes a wrong base fail in the helper and not as a puzzling key later.
    publication->refreshCitekeyBase();
    EXPECT_EQ(publication->citekey_base(), QStringLiteral("Smith"));
    return publication;
}

// --- Identifiers and addresses

TEST(ZRPublicationIdentifiers, EachIdentifierLivesUnderItsSource)
{
    // Three kinds of storage are involved: arXiv, PubMed and PMC numbers go to the repository
    // dictionary, the ISBN goes to the property dictionary, and imported_uuid is an extensible
    // property.
    const auto publication = ZRPublication::temporaryPublication();
    publication->setArxivid(QStringLiteral("1706.03762"));
    publication->setPmid(QStringLiteral("13054692"));
    publication->setPmcid(QStringLiteral("PMC2147555"));
    publication->setIsbn(QStringLiteral("978-0-201-89683-1"));
    publication->setImported_uuid(QStringLiteral("A-1"));
    EXPECT_EQ(publication->tempRepositoryDict(),
        (QVariantMap{{QStringLiteral("org.arxiv"), QStringLiteral("1706.03762")},
            {QStringLiteral("gov.nih.nlm.ncbi.pubmed"), QStringLiteral("13054692")},
            {QStringLiteral("gov.nih.nlm.ncbi.pmc"), QStringLiteral("PMC2147555")}}));
    EXPECT_EQ(publication->tempPropertyDict().value(QStringLiteral("org.iso.isbn")),
        QStringLiteral("978-0-201-89683-1"));
    EXPECT_EQ(publication->arxivid(), QStringLiteral("1706.03762"));
    EXPECT_EQ(publication->isbn(), QStringLiteral("978-0-201-89683-1"));
    EXPECT_EQ(publication->extensiblePropertyForKey(QStringLiteral("imported_uuid")), QStringLiteral("A-1"));
    // Writing null to one identifier must leave its neighbours alone, even PMC, whose source key
    // shares a long prefix with PubMed's.
    publication->setPmid(QString());
    EXPECT_TRUE(publication->pmid().isEmpty());
    EXPECT_EQ(publication->pmcid(), QStringLiteral("PMC2147555"));
    publication->setImported_uuid(QString());
    EXPECT_TRUE(publication->imported_uuid().isNull());
}

TEST(ZRPublicationIdentifiers, AWrittenIssnIsAnsweredFromTheCacheUntilItIsCleared)
{
    const auto journal = ZRPublication::temporaryPublication();
    journal->setTempPropertyDict({{QStringLiteral("org.iso.issn"), QStringLiteral("0028-0836")}});
    EXPECT_EQ(journal->issn(), QStringLiteral("0028-0836"));
    // Writing null removes the dictionary entry and also makes null the cached answer. That is why
    // the value put into the dictionary next stays hidden until the cache is cleared.
    journal->setIssn(QString());
    EXPECT_TRUE(journal->issn().isNull());
    EXPECT_FALSE(journal->tempPropertyDict().contains(QStringLiteral("org.iso.issn")));
    // A value recorded behind the cache's back shows only once it is cleared.
    journal->setTempPropertyDict({{QStringLiteral("org.iso.issn"), QStringLiteral("1476-4687")}});
    EXPECT_TRUE(journal->issn().isNull());
    journal->clearExternalIDCache();
    EXPECT_EQ(journal->issn(), QStringLiteral("1476-4687"));
    // A write through the setter replaces the cached answer at once, so no clearing is needed
    // here.
    journal->setIssn(QStringLiteral("0000-0019"));
    EXPECT_EQ(journal->issn(), QStringLiteral("0000-0019"));
}

TEST(ZRPublicationIdentifiers, TheMainAddressIsTheFirstOfTheSevenSourcesElseACatalogueAddress)
{
    // A null expectation means there is no main address: url() must be null and hasURL() false.
    struct Case {
        QVariantMap urls;
        const char* expected;
    };
    // A download address alone does not count, and a feed is passed over for org.jstor. The
    // homepage goes before both PMC and org.jstor. The last pair shows that precedence is fixed
    // and not alphabetical: QVariantMap sorts "abstract" before "user", yet the user's address
    // wins.
    const Case cases[] = {
        {{{QStringLiteral("com.google.scholar"), QStringLiteral("https://scholar.example/1")}},
            "https://scholar.example/1"},
        {{{QStringLiteral("com.halvorsek.tomely2.download"), QStringLiteral("https://example.org/p.pdf")}}, nullptr},
        {{{QStringLiteral("com.halvorsek.tomely2.rss"), QStringLiteral("https://example.org/feed")},
             {QStringLiteral("org.jstor"), QStringLiteral("https://jstor.example/2")}},
            "https://jstor.example/2"},
        {{{QStringLiteral("gov.nih.nlm.ncbi.pmc"), QStringLiteral("https://pmc.example/3")},
             {QStringLiteral("com.halvorsek.tomely2.homepage"), QStringLiteral("https://home.example/4")},
             {QStringLiteral("org.jstor"), QStringLiteral("https://jstor.example/2")}},
            "https://home.example/4"},
        {{{QStringLiteral("com.halvorsek.tomely2.abstract"), QStringLiteral("https://a.example/5")},
             {QStringLiteral("com.halvorsek.tomely2.user"), QStringLiteral("https://mine.example/6")}},
            "https://mine.example/6"},
        {{}, nullptr},
    };
    for (const Case& c : cases) {
        const auto publication = ZRPublication::temporaryPublication();
        publication->setTempURLDict(c.urls);
        EXPECT_EQ(publication->url(), c.expected ? QString::fromLatin1(c.expected) : QString()) << c.urls.keys().join(',').toStdString();
        EXPECT_EQ(publication->hasURL(), c.expected != nullptr);
    }
}

TEST_F(IdentityLibrary, AStoredPublicationFallsBackToTheFirstAddressOfAnOutsideSource)
{
    const auto publication = savedPublication(coordinator);
    syncEvents->add(publication->uuid(), FakeSyncController::ExternalURL, QStringLiteral("com.halvorsek.tomely2.rss"),
        QStringLiteral("https://example.org/feed"));
    // A feed is no main address for a stored publication either. This read also fills the cache,
    // so it has to be cleared before the org.jstor record can be seen.
    EXPECT_TRUE(publication->url().isNull());
    publication->clearExternalURLCache();
    syncEvents->add(publication->uuid(), FakeSyncController::ExternalURL, QStringLiteral("org.jstor"),
        QStringLiteral("https://jstor.example/2"));
    EXPECT_EQ(publication->url(), QStringLiteral("https://jstor.example/2"));
}

TEST(ZRPublicationIdentifiers, ClearingTheMainAddressKeepsTheDownloadAndFeedAddresses)
{
    const auto publication = ZRPublication::temporaryPublication();
    publication->setTempURLDict({{QStringLiteral("com.halvorsek.tomely2.user"), QStringLiteral("u")},
        {QStringLiteral("com.halvorsek.tomely2.publisher"), QStringLiteral("p")},
        {QStringLiteral("gov.nih.nlm.ncbi.pubmed"), QStringLiteral("m")},
        {QStringLiteral("com.google.scholar"), QStringLiteral("g")},
        {QStringLiteral("com.halvorsek.tomely2.download"), QStringLiteral("d")},
        {QStringLiteral("com.halvorsek.tomely2.rss"), QStringLiteral("r")}});
    // Null removes every address that could serve as the main one, here user, publisher, PubMed
    // and Scholar. If only the user's entry went, url() would fall back to the publisher's and the
    // address would seem not to have been cleared.
    publication->setUrl(QString());
    EXPECT_EQ(publication->tempURLDict(),
        (QVariantMap{{QStringLiteral("com.halvorsek.tomely2.download"), QStringLiteral("d")},
            {QStringLiteral("com.halvorsek.tomely2.rss"), QStringLiteral("r")}}));
    publication->setUrl(QStringLiteral("https://example.org/new"));
    EXPECT_EQ(publication->url(), QStringLiteral("https://example.org/new"));
    EXPECT_EQ(publication->rss(), QStringLiteral("r"));
    publication->setRss(QString());
    EXPECT_TRUE(publication->rss().isNull());
}

TEST_F(IdentityLibrary, OnlyADifferentFeedOrUserAddressIsRecorded)
{
    const auto publication = savedPublication(coordinator);
    // Each setter compares the new address with the current one and skips a repeat, so these four
    // calls leave two records. The null feed further down is recorded without that comparison and
    // makes the third.
    publication->setRss(QStringLiteral("https://example.org/feed"));
    publication->setRss(QStringLiteral("https://example.org/feed"));
    publication->setUrl(QStringLiteral("https://example.org/p"));
    publication->setUrl(QStringLiteral("https://example.org/p"));
    EXPECT_EQ(syncEvents->records().size(), 2);
    publication->setRss(QString());
    EXPECT_EQ(syncEvents->records().size(), 3) << "null always counts as different";
}

TEST_F(IdentityLibrary, ADownloadAddressIsSavedAndAnnouncedWithItsSource)
{
    UpdateRecorder updates;
    const auto publication = savedPublication(coordinator);
    // The title is left unsaved on purpose: setPDFURL saves the whole publication, so the pending
    // title reaches the row together with the address.
    publication->setTitle(QStringLiteral("Unsaved title"));
    publication->setPDFURL(QStringLiteral("https://example.org/p.pdf"));
    EXPECT_EQ(recorded(publication, FakeSyncController::ExternalURL, QStringLiteral("com.halvorsek.tomely2.download")),
        QStringLiteral("https://example.org/p.pdf"));
    EXPECT_EQ(storedRow(coordinator, publication->uuid()).value(QStringLiteral("title")), QStringLiteral("Unsaved title"));
    const auto announced = updates.updatesOf(publication->uuid());
    // The recorder was already running when the publication was saved and retitled, so a count of
    // one shows that neither step adds an update of its own.
    ASSERT_EQ(announced.size(), 1);
    // The property is spelled "external_urls" here, whereas removing a hosted file announces
    // "externalURLs". The two names are not interchangeable.
    EXPECT_EQ(announced.first().userInfo.value(ZRTomelyPropertyKey), QStringList{QStringLiteral("external_urls")});
    EXPECT_EQ(announced.first().userInfo.value(ZRTomelySourceKey), QStringLiteral("com.halvorsek.tomely2.download"));
}

// --- Key base

TEST(ZRPublicationCitekeys, TheKeyBaseByType)
{
    // Held for the whole test because the fallback words Anonymous, Unknown and Untitled are
    // compared in English.
    EnglishLocale english;
    // A null title or abbreviation means that its setter is not called, so the field stays unset.
    struct Case {
        qint64 type;
        QVariantList authors;
        QVariantList editors;
        const char* title;
        const char* abbreviation;
        const char* expected;
    };
    const QVariantList mueller{personName(QStringLiteral("Hans"), QStringLiteral("Müller"))};
    const QVariantList vanGogh{personName(QStringLiteral("Vincent"), QStringLiteral("Gogh"), {}, QStringLiteral("van"))};
    const QVariantList knuth{personName(QStringLiteral("Donald"), QStringLiteral("Knuth"))};
    // Type 0 falls back from authors to editors, but type 400 ignores the editor and gives
    // Anonymous. Type -100 uses the abbreviation and never its title. Types 999 and 300 use the
    // title, cut to 20 characters: the 21-character one loses its final "h". Cleaning folds
    // accents, turns "&" into "and", drops dots, commas, braces and brackets, and joins words with
    // hyphens. A particle stays in front, as in "van-Gogh".
    const Case cases[] = {
        {0, {}, mueller, nullptr, nullptr, "Muller"},
        {-1000, knuth, mueller, nullptr, nullptr, "Knuth"},
        {0, {}, {}, nullptr, nullptr, "Anonymous"},
        {400, {}, mueller, nullptr, nullptr, "Anonymous"},
        {500, vanGogh, {}, nullptr, nullptr, "van-Gogh"},
        {700, knuth, {}, nullptr, nullptr, "Knuth"},
        {-100, {}, {}, "Nature", nullptr, "Unknown"},
        {-100, {}, {}, "Nature", "Nat. Rev. Genet.", "Nat-Rev-Genet"},
        {999, {}, {}, "Exactly twenty chars", nullptr, "Exactly-twenty-chars"},
        {999, {}, {}, "Exactly twenty-one ch", nullptr, "Exactly-twenty-one-c"},
        {300, {}, {}, "Ça & {done}, (ok)", nullptr, "Ca-and-done-ok"},
        {-300, {}, {}, nullptr, nullptr, "Untitled"},
    };
    for (const Case& c : cases) {
        auto publication = ZRPublication::temporaryPublication();
        publication->setType(c.type);
        publication->setTempAuthorArray(c.authors);
        publication->setTempEditorArray(c.editors);
        if (c.title)
            publication->setTitle(QString::fromUtf8(c.title));
        if (c.abbreviation)
            publication->setAbbreviation(QString::fromUtf8(c.abbreviation));
        publication->refreshCitekeyBase();
        EXPECT_EQ(publication->citekey_base(), QString::fromUtf8(c.expected)) << c.type << " " << c.expected;
    }
}

TEST(ZRPublicationCitekeys, TheKeyBaseFollowsThePeopleAndPublicationStrings)
{
    // Refreshing the author strings and refreshing the publication string both recompute the base.
    // The switch from Turing to Church shows that an existing base is replaced, not kept.
    auto publication = publicationWithPeople({personName(QStringLiteral("Alan"), QStringLiteral("Turing"))});
    publication->refreshAuthorStrings();
    EXPECT_EQ(publication->citekey_base(), QStringLiteral("Turing"));
    publication->setTempAuthorArray({personName(QStringLiteral("Alonzo"), QStringLiteral("Church"))});
    publication->refreshPublicationString();
    EXPECT_EQ(publication->citekey_base(), QStringLiteral("Church"));
}

// --- Universal keys

TEST(ZRPublicationCitekeys, TheWorkedKeys)
{
    // The suffix agrees with the CRC-32 of the DOI. For "abc" that is 891568578, which leaves 238
    // modulo 260; 238 / 26 is 9, ten letters from "b" to "k", and the remainder 4 gives "e".
    const auto fromDOI = bySmith(QStringLiteral("2013"));
    fromDOI->setDoi(QStringLiteral("abc"));
    EXPECT_EQ(fromDOI->universalCitekeyFromDOI(), QStringLiteral("Smith:2013ke"));
    EXPECT_EQ(fromDOI->universalCitekey(), QStringLiteral("Smith:2013ke"));

    // The canonical title is lower case, so "ABC" hashes as the same "abc" as the DOI above. The
    // title form uses a smaller range: 891568578 modulo 104 is 82, 82 / 26 is 3, counted from "t"
    // to "w", and the remainder 4 is again "e". The first letter thus keeps title keys apart from
    // DOI keys.
    const auto fromTitle = bySmith(QStringLiteral("2013"));
    fromTitle->setTitle(QStringLiteral("ABC"));
    EXPECT_EQ(fromTitle->canonical_title(), QStringLiteral("abc"));
    EXPECT_EQ(fromTitle->universalCitekeyFromTitle(), QStringLiteral("Smith:2013we"));

    // The eight characters are the Base64 form of the first six bytes of the uuid, 12 34 56 78 9a
    // bc. With no DOI, title or online identifier set, universalCitekey() ends up at this form
    // too.
    const auto fromUUID = bySmith(QString(), QStringLiteral("12345678-9abc-def0-1234-56789abcdef0"));
    EXPECT_EQ(fromUUID->universalCitekeyFromUUID(), QStringLiteral("Smith:EjRWeJq8"));
    EXPECT_EQ(fromUUID->universalCitekey(), QStringLiteral("Smith:EjRWeJq8"));
    EXPECT_EQ(bySmith(QString())->universalCitekeyFromUUID(), QStringLiteral("Smith:"))
        << "a temporary uuid is no UUID";
}

TEST(ZRPublicationCitekeys, OnlineIdentifierSuffixes)
{
    struct Case {
        const char* identifier;
        const char* expected;
    };
    // The last two characters are read as a decimal number n; the letters are "p" plus n / 25 and
    // "a" plus n % 25. So 24 gives "py", 25 gives "qa", and 99 gives "s" (3) and "y" (24). Letters
    // such as "ab" count as 0 and give "pa".
    const Case cases[] = {
        {"5a1b2c24", "Smith:2013py"},
        {"5a1b2c25", "Smith:2013qa"},
        {"00", "Smith:2013pa"},
        {"x99", "Smith:2013sy"},
        {"ab", "Smith:2013pa"},
    };
    for (const Case& c : cases) {
        const auto publication = bySmith(QStringLiteral("2013"));
        publication->setQorvaID(QLatin1String(c.identifier));
        EXPECT_EQ(publication->universalCitekeyFromQorvaID(), QLatin1String(c.expected)) << c.identifier;
    }
}

TEST(ZRPublicationCitekeys, AnEmptyDOIStillChoosesTheDOIKey)
{
    const auto publication = bySmith(QString());
    // The DOI is empty but not null, and that alone selects the DOI form. A check for emptiness in
    // its place would send this record on to another form and change its key.
    publication->setDoi(QStringLiteral(""));
    publication->setTitle(QStringLiteral("Anything"));
    EXPECT_EQ(publication->universalCitekey(), QStringLiteral("Smith:ba"));
}

TEST(ZRPublicationCitekeys, TheChoiceOfTheUniversalKey)
{
    // A journal without DOI takes its title; so does a record with reliable
    // metadata; else the online id, else the uuid.
    const auto journal = ZRPublication::temporaryPublication();
    // The title does not serve as the base of a periodical, which becomes Unknown without an
    // abbreviation, but it still supplies the suffix.
    journal->setType(ZRPublicationTypePeriodical);
    journal->setTitle(QStringLiteral("Nature"));
    const QString journalKey = journal->universalCitekey();
    EXPECT_EQ(journalKey, journal->universalCitekeyFromTitle());
    EXPECT_TRUE(journalKey.startsWith(QStringLiteral("Unknown:")));

    // Author, year, title, volume, number and place together make the metadata reliable. The
    // online identifier is set as well, to show that the title form goes before it.
    const auto reliable = bySmith(QStringLiteral("1948"));
    reliable->setTitle(QStringLiteral("A Mathematical Theory of Communication"));
    reliable->setVolume(QStringLiteral("27"));
    reliable->setNumber(QStringLiteral("3"));
    reliable->setPlace(QStringLiteral("Murray Hill"));
    reliable->setQorvaID(QStringLiteral("ab12"));
    EXPECT_EQ(reliable->universalCitekey(), reliable->universalCitekeyFromTitle());

    // With little more than an author and a year the metadata is not reliable, so the online
    // identifier decides: 12 gives "p" (12 / 25 is 0) and "m" (12).
    const auto online = bySmith(QStringLiteral("1948"));
    online->setQorvaID(QStringLiteral("ab12"));
    EXPECT_EQ(online->universalCitekey(), QStringLiteral("Smith:1948pm"));

    // Nothing has refreshed the base here, so universalCitekey() has to make "Notes" from the
    // title itself. The temporary uuid adds no suffix, which leaves the bare colon.
    const auto bare = ZRPublication::temporaryPublication();
    bare->setTitle(QStringLiteral("Notes"));
    EXPECT_EQ(bare->universalCitekey(), QStringLiteral("Notes:")) << "the base is made first";
    EXPECT_EQ(bare->autoCitekey(), bare->universalCitekey());
    // A citation key that is set takes precedence over the generated one in autoCitekey().
    bare->setCitekey(QStringLiteral("mine"));
    EXPECT_EQ(bare->autoCitekey(), QStringLiteral("mine"));
}

// --- Forced keys

class ForcedKeys : public IdentityLibrary {
protected:
    // Every publication made here has the same universal key, "Smith:2013ke", so several of them
    // compete for it. The base is set directly and the citation key is left unset, which makes
    // forcedCitekey() search for a free one.
    std::shared_ptr<ZRPublication> smith2013()
    {
        auto publication = ZRManagedObject::newObject<ZRPublication>(coordinator);
        publication->setCitekey_base(QStringLiteral("Smith"));
        publication->setYear(QStringLiteral("2013"));
        publication->setDoi(QStringLiteral("abc"));
        EXPECT_TRUE(publication->save());
        return publication;
    }
};

TEST_F(ForcedKeys, ATakenKeyGetsTheFirstFreeLetter)
{
    UpdateRecorder updates;
    // This row occupies the plain key. The first publication therefore gets "a", and the second,
    // finding both the plain key and "a" taken, gets "b".
    savedPublication(coordinator, {{QStringLiteral("citekey"), QStringLiteral("Smith:2013ke")}});
    const auto first = smith2013();
    EXPECT_EQ(first->forcedCitekey(), QStringLiteral("Smith:2013kea"));
    EXPECT_EQ(storedRow(coordinator, first->uuid()).value(QStringLiteral("citekey")), QStringLiteral("Smith:2013kea"));
    // forcedCitekey() saves the key as part of the call, so the object is clean and exactly one
    // update, for citekey, is announced.
    EXPECT_FALSE(first->dirty());
    const auto announced = updates.updatesOf(first->uuid());
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced.first().userInfo.value(ZRTomelyPropertyKey), QStringList{QStringLiteral("citekey")});

    const auto second = smith2013();
    EXPECT_EQ(second->forcedCitekey(), QStringLiteral("Smith:2013keb"));
    EXPECT_EQ(second->forcedCitekey(), QStringLiteral("Smith:2013keb")) << "stored once, then answered";
}

TEST_F(ForcedKeys, TheOwnKeyIsNoConflictAndAStoredKeyIsKept)
{
    const auto publication = smith2013();
    // The key is written to the row by SQL, so the object does not know it and still has to
    // search. The only holder it finds is its own row, which must not push it on to
    // "Smith:2013kea".
    ASSERT_TRUE(coordinator->executeSQL(
        QStringLiteral("UPDATE Publication SET citekey = 'Smith:2013ke' WHERE uuid = ?"), {publication->uuid()}));
    EXPECT_EQ(publication->forcedCitekey(), QStringLiteral("Smith:2013ke"));
    // This publication already carries a key and gets it back unchanged, although another row
    // holds the same one. Uniqueness is enforced when a key is chosen, not when an existing one is
    // answered.
    const auto named = savedPublication(coordinator, {{QStringLiteral("citekey"), QStringLiteral("Smith:2013ke")}});
    EXPECT_EQ(named->forcedCitekey(), QStringLiteral("Smith:2013ke"));
}

TEST_F(ForcedKeys, WhenEverySuffixIsTakenTheUniversalKeyIsAnsweredAndNothingStored)
{
    // Fills the plain key and the suffixes for 1 to 1000 in one transaction. After a failed insert
    // the && skips the remaining ones, and the lambda returns false, so the assertion stops the
    // test before it runs on incomplete data.
    ASSERT_TRUE(coordinator->transaction([&] {
        bool inserted = coordinator->executeSQL(
            QStringLiteral("INSERT INTO Publication (uuid, type, subtype, citekey) VALUES ('T-0', 400, 400, ?)"),
            {QStringLiteral("Smith:2013ke")});
        // The suffixes come from the same kind of code the search hands out, counted from 1: 1 is
        // "a" and 2 is "b", as the previous tests show.
        for (int i = 1; i <= 1000; ++i)
            inserted = inserted
                && coordinator->executeSQL(
                    QStringLiteral("INSERT INTO Publication (uuid, type, subtype, citekey) VALUES (?, 400, 400, ?)"),
                    {QStringLiteral("T-%1").arg(i), QStringLiteral("Smith:2013ke") + zr::lowercaseCodeWithInteger(i)});
        return inserted;
    }));
    const auto publication = smith2013();
    // The answer is a key that is already in use. Leaving it out of both the object and the row
    // means that a later call searches again.
    EXPECT_EQ(publication->forcedCitekey(), QStringLiteral("Smith:2013ke"));
    EXPECT_TRUE(publication->citekey().isNull());
    EXPECT_FALSE(storedRow(coordinator, publication->uuid()).contains(QStringLiteral("citekey")));
    // Freeing only the last suffix pins the upper bound: 1000 itself is still tried. It also shows
    // that the earlier failure was not remembered.
    ASSERT_TRUE(coordinator->executeSQL(QStringLiteral("DELETE FROM Publication WHERE uuid = 'T-1000'")));
    EXPECT_EQ(publication->forcedCitekey(), QStringLiteral("Smith:2013ke") + zr::lowercaseCodeWithInteger(1000));
}

TEST_F(ForcedKeys, AFailedSaveKeepsTheKeyInTheObjectOnlyAndIsNotAnnounced)
{
    const auto publication = smith2013();
    // The trigger aborts every UPDATE of the table, so the key can be chosen but not saved. The
    // publication has to be inserted beforehand, since storing the key must be an update of an
    // existing row.
    ASSERT_TRUE(coordinator->executeSQL(
        QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON Publication BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    UpdateRecorder updates;
    EXPECT_EQ(publication->forcedCitekey(), QStringLiteral("Smith:2013ke"));
    EXPECT_EQ(publication->citekey(), QStringLiteral("Smith:2013ke"));
    // The object stays dirty, so the key is still waiting for a later save.
    EXPECT_TRUE(publication->dirty());
    EXPECT_FALSE(storedRow(coordinator, publication->uuid()).contains(QStringLiteral("citekey")));
    // Gives a wrongly posted announcement time to arrive; without the wait the check for none
    // could pass too early.
    zr::test::runMainLoopFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(updates.updatesOf(publication->uuid(), 0).isEmpty());
}

// All eight publications want "Smith:2013ke" first. If searching for a free key and saving it were
// not one step as seen by the other threads, two of them could find the same key free and both
// store it.
TEST_F(ForcedKeys, TwoPublicationsForcingAtOnceNeverShareAKey)
{
    constexpr int count = 8;
    QList<std::shared_ptr<ZRPublication>> publications;
    for (int i = 0; i < count; ++i)
        publications.append(smith2013());
    // The vector has its full size before the threads start and each thread writes only its own
    // element, so the results need no lock. They are read after all threads have been joined.
    std::vector<QString> keys(count);
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&, i] { keys[i] = publications[i]->forcedCitekey(); });
    for (std::thread& thread : threads)
        thread.join();
    const QSet<QString> distinct(keys.cbegin(), keys.cend());
    EXPECT_EQ(distinct.size(), count);
    // The returned keys could differ while the rows do not, so the table is checked for duplicates
    // separately.
    const auto rows = coordinator->executeQuery(
        QStringLiteral("SELECT citekey, COUNT(*) AS n FROM Publication WHERE citekey IS NOT NULL GROUP BY citekey "
                       "HAVING n > 1"));
    ASSERT_TRUE(rows);
    EXPECT_TRUE(rows->isEmpty());
}

TEST(ZRPublicationCitekeys, AnUnsavedPublicationKeepsItsForcedKey)
{
    // This publication has no library behind it, so the universal key is taken as it is and kept
    // in the object.
    const auto publication = bySmith(QStringLiteral("2013"));
    publication->setDoi(QStringLiteral("abc"));
    EXPECT_EQ(publication->forcedCitekey(), QStringLiteral("Smith:2013ke"));
    EXPECT_EQ(publication->citekey(), QStringLiteral("Smith:2013ke"));
}

// --- EndNote

TEST_F(IdentityLibrary, EndNoteLabelsByOrigin)
{
    // The letter tells where the number comes from, and the number is padded to five digits: "r"
    // for the row, "l" for the online identifier, "p" for the number at the end of the Core Data
    // address. Core Data goes before the online identifier, which goes before the row, so "42"
    // gives "l00042" until the "p731" record is seen.
    const auto byRow = savedPublication(coordinator);
    EXPECT_EQ(byRow->endnoteLabel(), QStringLiteral("r") + QString::number(*byRow->rowUID()).rightJustified(5, '0'));
    const auto online = savedPublication(coordinator);
    online->setQorvaID(QStringLiteral("42"));
    EXPECT_EQ(online->endnoteLabel(), QStringLiteral("l00042"));
    syncEvents->add(online->uuid(), FakeSyncController::ExternalID,
        QStringLiteral("com.halvorsek.tomely.coredata.objectid"),
        QStringLiteral("x-coredata://5A1B/Publication/p731"));
    // The Core Data record was added directly to the sync controller, so the cached identifiers
    // must be dropped before the label can change.
    online->clearExternalIDCache();
    EXPECT_EQ(online->endnoteLabel(), QStringLiteral("p00731"));
    // An unsaved publication has no row number and here no other identifier, so the label is null,
    // not a padded zero.
    EXPECT_TRUE(ZRPublication::temporaryPublication()->endnoteLabel().isNull());
}

TEST(ZRPublicationCitekeys, EndNoteKeys)
{
    const auto publication = publicationWithPeople({personName(QStringLiteral("Paul"), QStringLiteral("Erdős"))});
    publication->setYear(QStringLiteral("1947"));
    // The key joins author, year and label with commas, and accents are folded, so "Erdős" becomes
    // "Erdos". The separator stays even when the label is missing.
    EXPECT_EQ(publication->endnoteKey(), QStringLiteral("Erdos, 1947, ")) << "an unsaved record has no label";
    const auto anonymous = ZRPublication::temporaryPublication();
    // A missing author becomes "Anon" and a missing year the current one, so the expected text has
    // to be built at run time.
    EXPECT_EQ(anonymous->endnoteKey(), QStringLiteral("Anon, %1, ").arg(QDate::currentDate().year()));
}

TEST_F(IdentityLibrary, AnOnlineIdentifierOfOneCharacterGivesNoLetters)
{
    const auto publication = savedPublication(coordinator, {{QStringLiteral("citekey_base"), QStringLiteral("Smith")}});
    // The suffix needs the last two characters. A single one is not padded to "07", so the key
    // ends at the colon; there is no year either.
    publication->setQorvaID(QStringLiteral("7"));
    EXPECT_EQ(publication->universalCitekeyFromQorvaID(), QStringLiteral("Smith:"));
}

TEST_F(IdentityLibrary, TheDocumentNumberFallsBackToTheRow)
{
    const auto publication = savedPublication(coordinator);
    // The row number is only a fallback and exists because the publication has been saved. A
    // document number that is set replaces it, and may be any text.
    EXPECT_EQ(publication->autoDocumentNumber(), QString::number(*publication->rowUID()));
    publication->setDocument_number(QStringLiteral("TR-7"));
    EXPECT_EQ(publication->autoDocumentNumber(), QStringLiteral("TR-7"));
}

} // namespace
