/*
 * Checks how the publications controller finds, makes, fills and empties containers, which are
 * themselves rows of the Publication table. One group of tests hands a record's fields to
 * bundleForTemporaryDictionary and judges the answer by pointer identity and by how far the table
 * grew. The order of calls matters there: the first call with a description usually makes the
 * container, and later ones must find it through its names, identifiers or the memory kept for the
 * current transaction block. Two tests also run the main loop, because add notices can write a
 * container's names too. The other group moves publications between containers and reads counts,
 * links and deletions back from the store.
 */
#include "ZRFoundation/controllers/authors/ZRNameVariantsController.h"
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "tests/publications/PublicationsTestSupport.h"
#include "tests/storage/CoordinatorTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QUuid>

#include <atomic>
#include <thread>

namespace zr::test::publications {
namespace {

// Adds the name table and row counting to the library fixture. The helpers go to the tables with
// SQL, so a test can compare what is stored with what the controller returned.
class Bundles : public PublicationsLibrary {
protected:
    // A name variant of the container, as the name-variants controller keeps them.
    void nameVariant(const std::shared_ptr<ZRPublication>& owner, const QString& name)
    {
        // Only the canonical form is filled in here, not the name column that variantNames reads,
        // so names added this way serve look-ups but come back from that helper as empty strings.
        // A failed insert ends this helper alone; the calling test is marked as failed but runs
        // on.
        ASSERT_TRUE(store->executeSQL(
            QStringLiteral("INSERT INTO NameVariant (uuid, type, object_id, canonical_name) VALUES (?, 0, ?, ?)"),
            {QUuid::createUuid().toString(QUuid::WithoutBraces), owner->uuid(), zr::canonicalStringValue(name)}));
    }
    // Counts containers and ordinary publications together, so tests compare it with an earlier
    // value rather than with a fixed number.
    qint64 rows() { return number(QStringLiteral("SELECT COUNT(*) FROM Publication")); }
    qint64 count(const std::shared_ptr<ZRPublication>& bundle)
    {
        return column(bundle, QStringLiteral("publication_count")).toLongLong();
    }
    // The names registered for the owner, in the order written.
    QStringList variantNames(const std::shared_ptr<ZRPublication>& owner)
    {
        QStringList names;
        // Ordering by ROWID gives the order of insertion, and duplicates are kept, so a list
        // comparison catches a name written twice. A failed query reads as an empty list, the same
        // as an owner without names.
        const auto found = store->executeQuery(
            QStringLiteral("SELECT name FROM NameVariant WHERE object_id = ? ORDER BY ROWID"), {owner->uuid()});
        for (const QVariantMap& row : found.value_or(QList<QVariantMap>()))
            names.append(row.value(QStringLiteral("name")).toString());
        return names;
    }
    // Whether a later did-add notice of the container registers its names
    // again (the notice of its storing having been handled): its names are
    // taken out, the notice posted and delivered, and the names counted.
    bool laterNoticeRegistersNames(const std::shared_ptr<ZRPublication>& bundle)
    {
        // The names must go first: any name found afterwards can then only have come from the
        // notice posted below. The names present before the call are lost, so callers check them
        // beforehand.
        EXPECT_TRUE(store->executeSQL(QStringLiteral("DELETE FROM NameVariant WHERE object_id = ?"), {bundle->uuid()}));
        zr::postNotificationForAddingManagedObject(ZRNotificationCenter::defaultCenter(), bundle);
        // Returns as soon as one name has appeared, so it proves that the notice was handled, not
        // that the set of names is complete. Only a notice that is skipped costs the full half
        // second.
        return zr::test::runMainLoopUntil([&] { return !variantNames(bundle).isEmpty(); }, std::chrono::milliseconds(500));
    }
};

// Which container a dictionary finds: an existing one by name, a new one, or
// none.
struct FindCase {
    const char* name;
    // A function rather than a ready dictionary, because the uuid and row number of a container
    // are known only after the test body has stored it, long after the parameter list was built.
    std::function<QVariantMap(const QHash<QString, std::shared_ptr<ZRPublication>>&)> dictionary;
    QString expected; // "journal", "book", "lab", "new" or "none"
};

// The parameter interface is mixed in separately because the fixture already derives from the test
// base class; TestWithParam would bring in that base a second time.
class FindOrMake : public Bundles, public ::testing::WithParamInterface<FindCase> { };

TEST_P(FindOrMake, EachStepFindsItsContainerOrANewOneIsMade)
{
    QHash<QString, std::shared_ptr<ZRPublication>> known;
    known.insert(QStringLiteral("journal"),
        container(-100,
            {{QStringLiteral("title"), QStringLiteral("Nature")},
                {QStringLiteral("doi"), QStringLiteral("10.1/nature")}}));
    // The ISSN is an external identifier of the object, set apart from the column values passed to
    // container.
    known.value(QStringLiteral("journal"))->setExternalID(QStringLiteral("1234-5678"), ZRExternalIDSourceISSN);
    nameVariant(known.value(QStringLiteral("journal")), QStringLiteral("Nature"));
    nameVariant(known.value(QStringLiteral("journal")), QStringLiteral("Nat. Lond."));
    known.insert(QStringLiteral("book"), container(0, {{QStringLiteral("title"), QStringLiteral("Collected Essays")}}));
    known.insert(QStringLiteral("lab"), container(-100, {{QStringLiteral("doi"), QStringLiteral("10.1/lab")}}));
    // Puts the lab in a section of its own, while the journal and the book have none. The two DOI
    // cases for the lab differ only in whether they name this section.
    known.value(QStringLiteral("lab"))->setSubsection(QStringLiteral("lab"));
    // Taken after the three containers are stored, so that any growth from here on comes from the
    // one look-up under test.
    const qint64 before = rows();

    const QVariantMap d = GetParam().dictionary(known);
    const auto found = controller->bundleForTemporaryDictionary(d);

    const QString expected = GetParam().expected;
    if (expected == QStringLiteral("none")) {
        EXPECT_FALSE(found);
        EXPECT_EQ(rows(), before);
    } else if (expected == QStringLiteral("new")) {
        ASSERT_TRUE(found);
        // QHash::key gives an empty string for a value it does not hold, so a size of zero means
        // that the answer is none of the three known containers.
        EXPECT_FALSE(known.key(found).size());
        EXPECT_EQ(rows(), before + 1);
        // A new container takes over the section asked for. For a dictionary without that key both
        // sides are empty.
        EXPECT_EQ(found->subsection(), d.value(QStringLiteral("subsection")).toString());
    } else {
        // Shared pointers compare by address, so the look-up has to return the very object the
        // test holds, not a second object for the same row.
        EXPECT_EQ(found, known.value(expected));
        EXPECT_EQ(rows(), before);
    }
}

// The last argument turns the name of a case into the suffix of its test name, so names must be
// unique and consist of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Bundles, FindOrMake,
    ::testing::Values(FindCase{"uuid",
                          [](const auto& k) {
                              return QVariantMap{{"uuid", k.value("journal")->uuid()}};
                          },
                          "journal"},
        FindCase{"row",
            [](const auto& k) {
                return QVariantMap{{"rowUID", *k.value("journal")->rowUID()}};
            },
            "journal"},
        FindCase{"issn",
            [](const auto&) {
                // An ISSN is enough by itself when the record gives no title that could contradict
                // it.
                return QVariantMap{{"org.iso.issn", "1234-5678"}};
            },
            "journal"},
        FindCase{"issnOtherType",
            [](const auto&) {
                // The same ISSN no longer matches once the record asks for type -200, since the
                // journal is of type -100.
                return QVariantMap{{"org.iso.issn", "1234-5678"}, {"type", -200}};
            },
            "new"},
        FindCase{"doi",
            [](const auto&) {
                return QVariantMap{{"doi", "10.1/nature"}};
            },
            "journal"},
        FindCase{"name",
            [](const auto&) {
                // Names are compared in canonical form, so a difference in case does not matter.
                return QVariantMap{{"title", "NATURE"}};
            },
            "journal"},
        // The journal's ISSN and one of its names, but another title: the
        // abbreviation another record gave that journal, or a volume of the
        // same series, is no reason to file the record there.
        FindCase{"issnUnderAnotherTitle",
            [](const auto&) {
                return QVariantMap{{"title", "Nature Physics"}, {"org.iso.issn", "1234-5678"}};
            },
            "new"},
        FindCase{"titleIsTheJournalsAbbreviation",
            [](const auto&) {
                return QVariantMap{{"title", "Nat. Lond."}, {"abbreviation", "Nature"}};
            },
            "new"},
        FindCase{"nameWithTheSameISSN",
            [](const auto&) {
                // The field may list several numbers with remarks. One that agrees, here
                // 1234-5678, is enough, although the journal does not have 1476-4687.
                return QVariantMap{{"title", "Nature"}, {"org.iso.issn", "1234-5678 (print), 1476-4687 (electronic)"}};
            },
            "journal"},
        FindCase{"nameWithAnotherISSN",
            [](const auto&) {
                // The title alone would match, as in the case "name", but an ISSN that disagrees
                // with the journal's overrules it.
                return QVariantMap{{"title", "Nature"}, {"org.iso.issn", "0028-0836"}};
            },
            "new"},
        FindCase{"nameOtherSection",
            [](const auto&) {
                // Names are matched within one section only: the journal has none, so a record of
                // section "x" gets its own container.
                return QVariantMap{{"title", "Nature"}, {"subsection", "x"}};
            },
            "new"},
        FindCase{"booktitle",
            [](const auto&) {
                return QVariantMap{{"booktitle", "Collected essays"}};
            },
            "book"},
        FindCase{"onlineIdentifier",
            [](const auto&) {
                // The title matches here too, yet a qorva_id that the journal does not carry keeps
                // the two apart.
                return QVariantMap{{"title", "Nature"}, {"qorva_id", "Q-1"}};
            },
            "new"},
        // Found by DOI in another section: refused before anything is written.
        FindCase{"doiOtherSection",
            [](const auto&) {
                return QVariantMap{{"doi", "10.1/lab"}};
            },
            "none"},
        FindCase{"doiSameSection",
            [](const auto&) {
                return QVariantMap{{"doi", "10.1/lab"}, {"subsection", "lab"}};
            },
            "lab"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Bundles, ASecondRecordOfANewContainerFindsItBeforeAnyNoticeIsDelivered)
{
    // Records of one import batch arrive one after another with no turn of the
    // main loop between them, so the container made for the first must be
    // found by name for the second.
    const qint64 before = rows();
    const QVariantMap d{{QStringLiteral("title"), QStringLiteral("Journal of Loopback Studies")},
        {QStringLiteral("abbreviation"), QStringLiteral("J. Loopback Stud.")}};
    const auto first = controller->bundleForTemporaryDictionary(d);
    ASSERT_TRUE(first);
    EXPECT_EQ(controller->bundleForTemporaryDictionary(d), first);
    // With no title in the record, the abbreviation alone leads to the container, so both names
    // must have been registered when it was made.
    EXPECT_EQ(controller->bundleForTemporaryDictionary(
                  {{QStringLiteral("abbreviation"), QStringLiteral("J. Loopback Stud.")}}),
        first);
    // Three calls, one new row.
    EXPECT_EQ(rows(), before + 1);
}

// Inside one transaction block a description already answered is not looked
// up again; the next block, or a container the block deleted, is.
// Volumes of one series share its ISSN and often its name: a conference is
// found again only with its own volume and year.
TEST_F(Bundles, ConferencesOfOneSeriesAreToldApartByVolumeAndYear)
{
    // Builds one volume's description. Title, kind and ISSN stay the same throughout, so only
    // volume and date can tell the results apart; the month is optional and goes into the encoded
    // date.
    const auto proceedings = [](const char* volume, const char* year, const char* month = "") {
        return QVariantMap{{QStringLiteral("title"), QStringLiteral("Electronic Publishing")},
            {QStringLiteral("type"), -200}, {QStringLiteral("subtype"), -200},
            {ZRExternalIDSourceISSN, QStringLiteral("0302-9743")}, {QStringLiteral("volume"), QLatin1String(volume)},
            {QStringLiteral("publication_date"),
                ZRComposedDate::composedDateWithYear(QLatin1String(year), QLatin1String(month), QString())
                    .stringCode()}};
    };
    const auto first = controller->bundleForTemporaryDictionary(proceedings("1375", "1998"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->volume(), QStringLiteral("1375"));
    // The added month changes the date string but not the year, and only the year counts: 1375 of
    // 1998 is still the same volume.
    EXPECT_EQ(controller->bundleForTemporaryDictionary(proceedings("1375", "1998", "3")), first);
    const auto other = controller->bundleForTemporaryDictionary(proceedings("1376", "1998"));
    ASSERT_TRUE(other);
    EXPECT_NE(other, first);
    // Same volume number as the first but another year. Together with the 1376 call this shows
    // that volume and year must both agree.
    const auto later = controller->bundleForTemporaryDictionary(proceedings("1375", "2000"));
    ASSERT_TRUE(later);
    EXPECT_NE(later, first);
    EXPECT_NE(later, other);
}

TEST_F(Bundles, OneBlockLooksUpEachContainerDescriptionOnce)
{
    const QVariantMap d{{QStringLiteral("title"), QStringLiteral("Annals of Repetition")},
        {QStringLiteral("issn"), QStringLiteral("1234-5679")}};
    // The beginning of the statement that searches by name. Counting it in the trace shows how
    // often the store was really asked.
    const QString lookUp = QStringLiteral("SELECT Publication.* FROM Publication INNER JOIN NameVariant");
    std::shared_ptr<ZRPublication> first;
    {
        zr::test::storage::StatementTrace trace(store->db());
        ASSERT_TRUE(store->immediateWriteTransaction([&] {
            first = controller->bundleForTemporaryDictionary(d);
            // The lambda returns bool, so the ASSERT macros, which return without a value, cannot
            // be used inside it. The pointer is asserted again after the block.
            EXPECT_TRUE(first);
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(controller->bundleForTemporaryDictionary(d), first);
            // A description that differs in anything is its own look-up.
            EXPECT_EQ(
                controller->bundleForTemporaryDictionary({{QStringLiteral("title"), d.value(QStringLiteral("title"))}}),
                first);
            // Returning true commits the block; returning false would roll it back.
            return true;
        }));
        // Five calls but two searches: one for the full description, none for its three repeats,
        // and one for the description with the title alone.
        EXPECT_EQ(trace.count(lookUp), 2) << trace.statements().join(u'\n').toStdString();
    }
    ASSERT_TRUE(first);
    {
        zr::test::storage::StatementTrace trace(store->db());
        EXPECT_EQ(controller->bundleForTemporaryDictionary(d), first);
        EXPECT_EQ(controller->bundleForTemporaryDictionary(d), first);
        // Outside a block every call looks.
        EXPECT_EQ(trace.count(lookUp), 2);
    }
    ASSERT_TRUE(store->immediateWriteTransaction([&] {
        EXPECT_EQ(controller->bundleForTemporaryDictionary(d), first);
        // The deletion has to drop the remembered answer, or the next call would return a
        // container that no longer has a row. The test still holds the old object, so the new one
        // cannot reuse its address and the pointers are sure to differ.
        EXPECT_TRUE(first->deleteObject());
        const auto again = controller->bundleForTemporaryDictionary(d);
        EXPECT_TRUE(again);
        EXPECT_NE(again, first);
        return true;
    }));
}

// A block that began reading, and took the write lock only when the first
// container was stored, does not trust what it found before: another
// connection may have written in between.
TEST_F(Bundles, ABlockLooksAgainOnceItsReadingTransactionBecameAWritingOne)
{
    const QVariantMap d{{QStringLiteral("title"), QStringLiteral("Journal of Late Locks")}};
    zr::test::storage::StatementTrace trace(store->db());
    // Unlike immediateWriteTransaction, this block starts without the write lock and takes it only
    // when the container is stored.
    ASSERT_TRUE(store->transaction([&] {
        const auto first = controller->bundleForTemporaryDictionary(d);
        EXPECT_TRUE(first);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(controller->bundleForTemporaryDictionary(d), first);
        return true;
    }));
    // Four calls, two searches. The first finds nothing and makes the container, which turns the
    // block into a writing one; the second searches afresh; the third and fourth use the second's
    // answer.
    EXPECT_EQ(trace.count(QStringLiteral("SELECT Publication.* FROM Publication INNER JOIN NameVariant")), 2)
        << trace.statements().join(u'\n').toStdString();
}

// A container made in a block that rolls back is not answered by a later one.
TEST_F(Bundles, AContainerOfARolledBackBlockIsNotAnsweredAfterIt)
{
    const QVariantMap d{{QStringLiteral("title"), QStringLiteral("Journal of Second Thoughts")}};
    const qint64 before = rows();
    std::shared_ptr<ZRPublication> undone;
    // The false return rolls the new row back, while the object made for it lives on in the test's
    // pointer.
    store->immediateWriteTransaction([&] {
        undone = controller->bundleForTemporaryDictionary(d);
        return false;
    });
    ASSERT_TRUE(undone);
    EXPECT_EQ(rows(), before);
    // Taken out of the object map as well, so that only an answer remembered from the rolled-back
    // block could still bring this object back.
    controller->objectMap().removeObject(undone);
    std::shared_ptr<ZRPublication> made;
    ASSERT_TRUE(store->immediateWriteTransaction([&] {
        made = controller->bundleForTemporaryDictionary(d);
        return true;
    }));
    ASSERT_TRUE(made);
    EXPECT_NE(made, undone);
    EXPECT_EQ(rows(), before + 1);
}

TEST_F(Bundles, ANewContainersNamesAreWrittenOnceAndOnlyItsOwnAddNoticeIsSkipped)
{
    // Fetched before any container is made, so that the controller is already in place when the
    // add notices go out.
    ASSERT_TRUE(zr::test::controllers::controllerOf<ZRNameVariantsController>(
        store, ZRNameVariantsController::controllerClassName));
    const QVariantMap d{{QStringLiteral("title"), QStringLiteral("Annals of Races")},
        {QStringLiteral("abbreviation"), QStringLiteral("Ann. Races")}, {QStringLiteral("type"), -100}};
    // Stored on the main thread, the container's add notice is delivered
    // while it is being stored.
    const auto made = controller->bundleForTemporaryDictionary(d);
    ASSERT_TRUE(made);
    // Gives a late notice the time to write the names again; a second writing would show up as
    // extra entries in the exact list compared next.
    zr::test::runMainLoopFor(std::chrono::milliseconds(20));
    EXPECT_EQ(variantNames(made), (QStringList{QStringLiteral("Annals of Races"), QStringLiteral("Ann. Races")}));
    EXPECT_TRUE(laterNoticeRegistersNames(made));
}

TEST_F(Bundles, ContainersStoredOffTheMainThreadHaveTheirNamesOnceAndLeaveNothingSkipped)
{
    ASSERT_TRUE(zr::test::controllers::controllerOf<ZRNameVariantsController>(
        store, ZRNameVariantsController::controllerClassName));
    // The main loop delivers the add notices while another thread stores the
    // containers, so a notice may come before or after the names are written.
    constexpr int containers = 40;
    // Sized in advance so that the storing thread only fills existing slots and the list never
    // grows while it works. The main thread reads it only after the join.
    QList<std::shared_ptr<ZRPublication>> made(containers);
    std::atomic<bool> done{false};
    std::thread storing([&] {
        for (int i = 0; i < containers; ++i) {
            made[i] = controller->bundleForTemporaryDictionary({{QStringLiteral("title"), QStringLiteral("Annals %1").arg(i)},
                {QStringLiteral("abbreviation"), QStringLiteral("Ann. %1").arg(i)}, {QStringLiteral("type"), -100}});
        }
        // Set last, after every slot has been filled.
        done = true;
    });
    // The main loop has to run on this thread while the other one stores; merely waiting in join
    // would deliver no notices during the storing.
    const bool finished = zr::test::runMainLoopUntil([&] { return done.load(); }, std::chrono::seconds(30));
    // Joined before the assertion, because a failed ASSERT returns from the test, and destroying a
    // thread that is still joinable ends the whole program.
    storing.join();
    ASSERT_TRUE(finished);
    // Lets notices still queued when the last container was stored arrive before the names are
    // compared.
    zr::test::runMainLoopFor(std::chrono::milliseconds(50));

    for (int i = 0; i < containers; ++i) {
        ASSERT_TRUE(made.at(i)) << i;
        EXPECT_EQ(variantNames(made.at(i)), (QStringList{QStringLiteral("Annals %1").arg(i), QStringLiteral("Ann. %1").arg(i)}))
            << i;
        EXPECT_TRUE(laterNoticeRegistersNames(made.at(i))) << "container " << i << " is still skipped";
    }
}

TEST_F(Bundles, AContainerNamedOnlyByItsBookTitleIsFoundAgainByIt)
{
    // Conference papers name their proceedings by book title alone; every
    // paper of the same proceedings belongs to the one container.
    const qint64 before = rows();
    const QVariantMap d{{QStringLiteral("booktitle"), QStringLiteral("Proc. Workshop on Loopback Studies")},
        {QStringLiteral("type"), -200}, {QStringLiteral("subtype"), -200}};
    const auto first = controller->bundleForTemporaryDictionary(d);
    ASSERT_TRUE(first);
    // With no title in the record, the book title becomes the container's title.
    EXPECT_EQ(first->title(), QStringLiteral("Proc. Workshop on Loopback Studies"));
    EXPECT_EQ(controller->bundleForTemporaryDictionary(d), first);
    // Another kind of container of that name is not it.
    QVariantMap journal = d;
    journal.insert(QStringLiteral("type"), -100);
    journal.insert(QStringLiteral("subtype"), -100);
    EXPECT_NE(controller->bundleForTemporaryDictionary(journal), first);
    // One row for the proceedings and one for the journal of the same name; the repeated call
    // added none.
    EXPECT_EQ(rows(), before + 2);
}

TEST_F(Bundles, ABookTitleWithMarkupFindsTheContainerItMade)
{
    // Decoded BibTeX carries markup in the book title; two papers of the same
    // proceedings still share one container, named by the title's text.
    const qint64 before = rows();
    const QVariantMap d{{QStringLiteral("booktitle"), QStringLiteral("Proc. of <i>Loopback</i> Studies")},
        {QStringLiteral("type"), -200}, {QStringLiteral("subtype"), -200}};
    const auto first = controller->bundleForTemporaryDictionary(d);
    ASSERT_TRUE(first);
    // The tags are dropped and their text kept. The next call passes the marked-up form again, so
    // the same reduction must take place before searching.
    EXPECT_EQ(first->title(), QStringLiteral("Proc. of Loopback Studies"));
    EXPECT_EQ(controller->bundleForTemporaryDictionary(d), first);
    EXPECT_EQ(rows(), before + 1);
}

TEST_F(Bundles, AWebAddressTitleMakesAWebsiteNamedAfterItsHost)
{
    const auto site = controller->bundleForTemporaryDictionary(
        {{QStringLiteral("title"), QStringLiteral("https://www.example.org/some/page")},
            {QStringLiteral("type"), -300}});
    ASSERT_TRUE(site);
    EXPECT_EQ(site->title(), QStringLiteral("www.example.org"));
    EXPECT_EQ(site->externalURLForSource(ZRExternalURLSourceHomepage), QStringLiteral("https://www.example.org"));
    EXPECT_EQ(site->type(), -300);
}

TEST_F(Bundles, ANewContainerKeepsTheRecordsUUIDOnlyWhenAsked)
{
    const QVariantMap record{{QStringLiteral("uuid"), QStringLiteral("CAFE-0001")},
        {QStringLiteral("title"), QStringLiteral("Annals")}, {QStringLiteral("type"), -100}};
    // The second argument asks for the record's own uuid to be kept.
    const auto kept = controller->bundleForTemporaryDictionary(record, true);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->uuid(), QStringLiteral("CAFE-0001"));
    EXPECT_EQ(kept->type(), -100);
    // The title differs from the first record's, so that this call makes a container instead of
    // finding "Annals".
    const auto renamed = controller->bundleForTemporaryDictionary(
        {{QStringLiteral("uuid"), QStringLiteral("CAFE-0002")}, {QStringLiteral("title"), QStringLiteral("Other")}});
    ASSERT_TRUE(renamed);
    EXPECT_NE(renamed->uuid(), QStringLiteral("CAFE-0002"));
}

TEST_F(Bundles, ResettingContainerStringsRewritesThemFromTheContainers)
{
    const auto journal = container(-100, {{QStringLiteral("title"), QStringLiteral("Acta Botanica")}});
    const auto article = publication();
    controller->addPublicationToBundle(article, journal);
    const QString fresh = column(article, QStringLiteral("bundle_string")).toString();
    // Makes sure the reference value really names the container; otherwise the final comparison
    // could pass with two empty strings.
    ASSERT_TRUE(fresh.contains(QStringLiteral("Acta Botanica")));
    // Both the stored rows and the loaded object are made stale, so the right text can only come
    // back by being built anew from the container.
    store->executeSQL(QStringLiteral("UPDATE Publication SET bundle_string = 'stale'"));
    article->setBundle_string(QStringLiteral("stale"));
    controller->resetBundleStrings();
    EXPECT_EQ(column(article, QStringLiteral("bundle_string")).toString(), fresh);
}

TEST_F(Bundles, AGenericContainerTakesTheKindOfItsFirstArticle)
{
    const auto generic = container(-999);
    const auto article = publication({}, 400);
    controller->addPublicationToBundle(article, generic);
    // The article of type 400 turns the container's type and subtype from -999 into -100.
    EXPECT_EQ(column(generic, QStringLiteral("type")).toLongLong(), -100);
    EXPECT_EQ(column(generic, QStringLiteral("subtype")).toLongLong(), -100);
    EXPECT_EQ(count(generic), 1);
    EXPECT_EQ(column(article, QStringLiteral("bundle")).toString(), generic->uuid());
    // The same container again changes nothing.
    controller->addPublicationToBundle(article, generic);
    EXPECT_EQ(count(generic), 1);
}

TEST_F(Bundles, MovingTheLastArticleAwayDeletesAJournalButNotABook)
{
    const auto first = container(-100);
    const auto second = container(-100);
    const auto article = publication();
    controller->addPublicationToBundle(article, first);
    controller->addPublicationToBundle(article, second);
    // The move took the only article out of the first journal, so the journal's row is gone, not
    // merely its count at zero.
    EXPECT_FALSE(exists(first));
    EXPECT_EQ(count(second), 1);

    const auto book = container(0);
    const auto otherBook = container(0);
    const auto chapter = publication({}, -1000);
    controller->addPublicationToBundle(chapter, book);
    controller->addPublicationToBundle(chapter, otherBook);
    // A container of type 0 outlives its last chapter and stays with a count of zero.
    EXPECT_TRUE(exists(book));
    EXPECT_EQ(count(book), 0);

    controller->removePublicationFromBundle(article, second);
    EXPECT_FALSE(exists(second));
    // The link is cleared too, so the article does not go on pointing to the deleted journal.
    EXPECT_TRUE(column(article, QStringLiteral("bundle")).isNull());
}

// Blanking a member's container title takes it out of the container as the
// controller does: the count drops and an emptied journal goes.
TEST_F(Bundles, BlankingTheContainerTitleTakesThePublicationOutThroughTheController)
{
    const auto book = container(0);
    const auto chapter = publication({}, -1000);
    controller->addPublicationToBundle(chapter, book);
    ASSERT_EQ(count(book), 1);
    // A null string here and an empty but non-null one for the article below: both count as blank.
    chapter->setBooktitle(QString());
    EXPECT_EQ(count(book), 0);
    EXPECT_TRUE(exists(book)) << "a book stays without chapters";
    EXPECT_TRUE(column(chapter, QStringLiteral("bundle")).isNull());

    const auto journal = container(-100);
    const auto article = publication();
    controller->addPublicationToBundle(article, journal);
    article->setBooktitle(QStringLiteral(""));
    EXPECT_FALSE(exists(journal));
    EXPECT_TRUE(column(article, QStringLiteral("bundle")).isNull());
}

TEST_F(Bundles, ContainerQueriesLeaveOutGenericContainersAndShortPrefixes)
{
    const auto journal = container(-100);
    // Not kept in a variable, since it is there only to be left out of the list and the count.
    container(-999);
    nameVariant(journal, QStringLiteral("100% Science_Weekly"));
    EXPECT_EQ(uuidsOf(controller->allBundles()), QStringList{journal->uuid()});
    // A failed count would show as -1 and not pass for a real number.
    EXPECT_EQ(controller->bundleCount().value_or(-1), 1);
    // The stored name does start with "1", so the empty answer comes from the prefix being too
    // short; "100" is long enough.
    EXPECT_TRUE(controller->bundlesWithNamePrefix(QStringLiteral("1")).isEmpty());
    EXPECT_EQ(uuidsOf(controller->bundlesWithNamePrefix(QStringLiteral("100"))), QStringList{journal->uuid()});
    // A wildcard in the prefix matches only itself.
    EXPECT_TRUE(controller->bundlesWithNamePrefix(QStringLiteral("1_0")).isEmpty());
    // The search ignores case and treats the underscore in "Science_Weekly" like a space, as both
    // sides are compared in canonical form.
    EXPECT_EQ(
        uuidsOf(controller->bundlesWithName(QStringLiteral("100% science weekly"), {})), QStringList{journal->uuid()});
    EXPECT_TRUE(controller->bundlesWithName({}, {}).isEmpty());
}

TEST_F(Bundles, ANewChapterIsNumberedAfterTheBooksPublicationsAndInheritsItsValues)
{
    const auto book = container(0, {{QStringLiteral("publisher"), QStringLiteral("Folio")}});
    const auto editor = author(QStringLiteral("Eve Editor"));
    controller->addAuthor(editor, 1, book);
    for (int i = 0; i < 3; ++i)
        controller->addChapterToPublication(publication({}, -1000), book);
    ASSERT_EQ(count(book), 3);

    const auto chapter = controller->newChapterForPublication(book);
    ASSERT_TRUE(chapter);
    // Three publications in the book make the new one number 4.
    EXPECT_EQ(chapter->title(), QStringLiteral("Chapter 4"));
    EXPECT_EQ(chapter->type(), -1000);
    EXPECT_EQ(column(chapter, QStringLiteral("publisher")).toString(), QStringLiteral("Folio"));
    // The book's editor, added in role 1, is carried over to the chapter in the same role.
    EXPECT_EQ(people(chapter, 1), QStringList{QStringLiteral("Editor@0")});
    EXPECT_EQ(count(book), 4);
    EXPECT_EQ(controller->chaptersForPublication(book).size(), 4);

    controller->removeChapterFromPublication(chapter, book);
    // Taking the chapter out deletes its row as well as lowering the book's count from 4 to 3.
    EXPECT_FALSE(exists(chapter));
    EXPECT_EQ(count(book), 3);
}

TEST_F(Bundles, ChaptersSortByNumberThenTitle)
{
    const auto book = container(0);
    // Added in an order that is not the wanted one. Comparing the numbers as text would put "10"
    // before "2"; equal numbers fall back on the title, so "2a" comes before "2z".
    for (const auto& [number, title] : {std::pair{"10", "b"}, std::pair{"2", "z"}, std::pair{"2", "a"}})
        controller->addChapterToPublication(publication({{QStringLiteral("number"), QString::fromLatin1(number)},
                                                            {QStringLiteral("title"), QString::fromLatin1(title)}},
                                                -1000),
            book);
    QStringList order;
    for (const auto& chapter : controller->chaptersForPublication(book))
        order.append(chapter->number() + chapter->title());
    EXPECT_EQ(order, (QStringList{"2a", "2z", "10b"}));
}

TEST_F(Bundles, AChangeOfSubtypeMovesThePublicationToAContainerOfTheRightKind)
{
    const auto journal = container(-100, {{QStringLiteral("title"), QStringLiteral("Acta")}});
    const auto paper = publication({}, 400);
    // A second paper keeps the journal alive when the first one moves, so its count can be checked
    // afterwards.
    const auto other = publication({}, 400);
    controller->addPublicationToBundle(paper, journal);
    controller->addPublicationToBundle(other, journal);

    controller->changePublicationToSubtype(paper, 420);
    const auto conference = controller->bundleForPublication(paper);
    ASSERT_TRUE(conference);
    EXPECT_NE(conference, journal);
    // The journal cannot hold subtype 420, so the paper gets a container of type -200 that takes
    // over the title "Acta".
    EXPECT_EQ(conference->type(), -200);
    EXPECT_EQ(conference->title(), QStringLiteral("Acta"));
    EXPECT_EQ(count(journal), 1);

    controller->changePublicationToSubtype(other, 0);
    // Subtype 0 leaves the publication without a container, and the journal's title survives as
    // its publisher. As this was the journal's last paper, the journal is deleted.
    EXPECT_EQ(column(other, QStringLiteral("publisher")).toString(), QStringLiteral("Acta"));
    EXPECT_TRUE(column(other, QStringLiteral("bundle")).isNull());
    EXPECT_FALSE(exists(journal));

    const auto book = container(0);
    const auto chapter = publication({}, -1000);
    controller->addChapterToPublication(chapter, book);
    controller->changePublicationToSubtype(chapter, 400);
    // Turning the chapter into type 400 takes it out of the book, which remains with no
    // publications.
    EXPECT_TRUE(column(chapter, QStringLiteral("bundle")).isNull());
    EXPECT_EQ(column(chapter, QStringLiteral("type")).toLongLong(), 400);
    EXPECT_EQ(count(book), 0);
}

TEST_F(Bundles, APrivateSubtypeMakesThePublicationPrivateButNeverTheReverse)
{
    const auto work = publication({}, 400);
    controller->changePublicationToSubtype(work, 410);
    // Subtype 410 raises the privacy level to 99. Going back to 400 leaves it there, so a change
    // of kind does not by itself expose the publication again.
    EXPECT_EQ(column(work, QStringLiteral("privacy_level")).toLongLong(), 99);
    controller->changePublicationToSubtype(work, 400);
    EXPECT_EQ(column(work, QStringLiteral("privacy_level")).toLongLong(), 99);
}

} // namespace
} // namespace zr::test::publications
