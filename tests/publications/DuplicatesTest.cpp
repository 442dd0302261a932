/*
 * Checks how the publications controller finds duplicates, both for stored publications and for
 * temporary search results, in small libraries filled through the fixture's helpers. The tests
 * store records that share an identifier or a name, ask the controller about one of them and
 * compare the objects, uuids or marked_duplicate values that come back. The store and controller
 * members are shared by helpers and tests, so code that replaces one has to replace the other
 * before it stores anything more. The last test traces the SQL behind the search and requires that
 * it scans no table.
 */
#include "ZRFoundation/controllers/authors/ZRNameVariantsController.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/records/ZRNameVariant.h"
#include "tests/publications/PublicationsTestSupport.h"

#include <functional>

namespace {

using zr::test::publications::PublicationsLibrary;
using Publication = std::shared_ptr<ZRPublication>;

class DuplicatesTest : public PublicationsLibrary {
protected:
    // A stored article with a title whose metadata matches nothing else.
    Publication article(const QString& title, const QVariantMap& values = {})
    {
        // A copy, as values is const. insert() replaces an entry under the same key, so the title
        // argument wins over a title passed in values.
        QVariantMap all = values;
        all.insert(QStringLiteral("title"), title);
        return publication(all);
    }

    // A stored primary file of the publication carrying the fingerprint.
    void attachFile(const Publication& work, const QString& fingerprint)
    {
        // Fetched on each call and not kept: the presence test below swaps store between its
        // cases, and a controller held from an earlier case would belong to another library.
        auto files = zr::test::controllers::controllerOf<ZRPDFsController>(store, ZRPDFsController::controllerClassName);
        // ASSERT_TRUE returns from this helper alone, which is also why the helper has to be void.
        // The calling test records the failure and runs on.
        ASSERT_TRUE(files);
        auto file = files->newPDFWithOriginalPath(QStringLiteral("/nowhere/%1.pdf").arg(fingerprint), false);
        ASSERT_TRUE(file);
        // The link to the work, the primary mark and the fingerprint are all set before the one
        // save(), so the row is written with them in place. The fingerprint is given directly and
        // does not depend on a file at the path.
        file->setValue(work->uuid(), QStringLiteral("object_id"));
        file->setValue(1, QStringLiteral("is_primary"));
        file->setFingerprint(fingerprint);
        ASSERT_TRUE(file->save());
        // The file was added without going through the work, so anything the work has cached about
        // its files would lack it.
        work->clearPDFCache();
    }
};

// One row of the presence table. arrange is kept as a function and run later, so it fills the
// library that is current at that moment and not the one open when the table was built.
struct PresenceCase {
    const char* name;
    // Fills the library and answers the stored publication that is asked about.
    std::function<Publication()> arrange;
    // The answer expected from publicationAlreadyPresentInLibrary() for the publication that
    // arrange returns.
    bool present;
};

// The titles of a pair differ unless the case needs them equal, so that a match can be put down to
// the one value the pair shares.
TEST_F(DuplicatesTest, PresenceFollowsTheIdentifierChainAndItsThresholds)
{
    // 10.1/2345 has 9 characters and 10.1/234 has 8: the two sides of the length from which a
    // shared DOI counts.
    const QString doi9 = QStringLiteral("10.1/2345");
    const QString doi8 = QStringLiteral("10.1/234");
    // The lambdas capture by reference. That holds because they run inside this test, while both
    // DOIs and the fixture still exist.
    const QList<PresenceCase> cases{
        {"DOI of 9 characters", [&] {
             article(QStringLiteral("First"), {{QStringLiteral("doi"), doi9}});
             return article(QStringLiteral("Second"), {{QStringLiteral("doi"), doi9}});
         }, true},
        {"DOI of 8 characters", [&] {
             article(QStringLiteral("First"), {{QStringLiteral("doi"), doi8}});
             return article(QStringLiteral("Second"), {{QStringLiteral("doi"), doi8}});
         }, false},
        {"same DOI in the trash", [&] {
             // The DOI is the one that matched in the first case; the twin's marked_deleted of 1
             // is what turns the answer to false.
             article(QStringLiteral("First"), {{QStringLiteral("doi"), doi9}, {QStringLiteral("marked_deleted"), 1}});
             return article(QStringLiteral("Second"), {{QStringLiteral("doi"), doi9}});
         }, false},
        {"same DOI on a container", [&] {
             // A container is a publication row too and can carry a DOI, but an article does not
             // count as present because of it.
             container(ZRPublicationTypeBundle, {{QStringLiteral("doi"), doi9}});
             return article(QStringLiteral("Second"), {{QStringLiteral("doi"), doi9}});
         }, false},
        {"flagged already", [&] {
             // The library holds this one publication, so no look-up can find a twin and the
             // answer comes from the stored flag. This check does not verify the flag, unlike
             // duplicatesForPublication() with true, tested further down.
             return article(QStringLiteral("Alone"), {{QStringLiteral("marked_duplicate"), 1}});
         }, true},
        {"URL of 11 characters", [&] {
             Publication last;
             for (const QString& title : {QStringLiteral("First"), QStringLiteral("Second")}) {
                 last = article(title);
                 last->setUrl(QStringLiteral("http://a.bc"));
             }
             return last;
         }, true},
        {"URL of 10 characters", [&] {
             Publication last;
             for (const QString& title : {QStringLiteral("First"), QStringLiteral("Second")}) {
                 last = article(title);
                 last->setUrl(QStringLiteral("http://a.b"));
             }
             return last;
         }, false},
        {"same file fingerprint", [&] {
             attachFile(article(QStringLiteral("First")), QStringLiteral("fp-1"));
             // Stored before its file, because attachFile() links by the uuid, and kept in a
             // variable because it is also the publication asked about.
             auto second = article(QStringLiteral("Second"));
             attachFile(second, QStringLiteral("fp-1"));
             return second;
         }, true},
        {"same PII", [&] {
             article(QStringLiteral("First"))->setExternalID(QStringLiteral("S0001"), ZRExternalIDSourcePII);
             auto second = article(QStringLiteral("Second"));
             second->setExternalID(QStringLiteral("S0001"), ZRExternalIDSourcePII);
             return second;
         }, true},
        {"chapter with the same PII", [&] {
             // The pair is built as in the case above except for the subtype of the second
             // publication, so being a chapter is what makes the shared PII not count.
             article(QStringLiteral("First"))->setExternalID(QStringLiteral("S0001"), ZRExternalIDSourcePII);
             auto chapter = publication({{QStringLiteral("title"), QStringLiteral("Second")}},
                 ZRPublicationSubtypeBookChapter);
             chapter->setExternalID(QStringLiteral("S0001"), ZRExternalIDSourcePII);
             return chapter;
         }, false},
        {"same repository identifier", [&] {
             article(QStringLiteral("First"))->setRepositoryID(QStringLiteral("123"), ZRRepositoryIDSourcePUBMED);
             auto second = article(QStringLiteral("Second"));
             second->setRepositoryID(QStringLiteral("123"), ZRRepositoryIDSourcePUBMED);
             return second;
         }, true},
        {"book whose ISBN twin has another title", [&] {
             // The books share the ISBN and also the repository identifier 77. An article is found
             // by such an identifier in the case above, but for a book whose ISBN twin has another
             // title the answer stays false.
             auto first = publication({{QStringLiteral("title"), QStringLiteral("Volume One")}}, 0);
             first->setExternalID(QStringLiteral("9780000000002"), ZRExternalIDSourceISBN);
             first->setRepositoryID(QStringLiteral("77"), ZRRepositoryIDSourcePUBMED);
             auto second = publication({{QStringLiteral("title"), QStringLiteral("Volume Two")}}, 0);
             second->setExternalID(QStringLiteral("9780000000002"), ZRExternalIDSourceISBN);
             second->setRepositoryID(QStringLiteral("77"), ZRRepositoryIDSourcePUBMED);
             return second;
         }, false},
        {"book whose ISBN twin has the same title", [&] {
             // Both rounds store the same title and ISBN. The title has 10 characters, as many as
             // the short title that fails in the last case, so it is the ISBN that carries this
             // match.
             Publication last;
             for (int i = 0; i < 2; ++i) {
                 last = publication({{QStringLiteral("title"), QStringLiteral("Volume One")}}, 0);
                 last->setExternalID(QStringLiteral("9780000000002"), ZRExternalIDSourceISBN);
             }
             return last;
         }, true},
        {"same long title and metadata", [&] {
             // No identifier is set here: a title of 28 characters together with equal volume,
             // start page and date is enough.
             const QVariantMap values{{QStringLiteral("volume"), QStringLiteral("12")},
                 {QStringLiteral("startpage"), QStringLiteral("101")}, {QStringLiteral("publication_date"),
                 QStringLiteral("2001")}};
             article(QStringLiteral("A study of duplicate records"), values);
             return article(QStringLiteral("A study of duplicate records"), values);
         }, true},
        {"same short title and metadata", [&] {
             // The title has 10 characters, and with it an equal volume and start page do not make
             // a duplicate.
             const QVariantMap values{{QStringLiteral("volume"), QStringLiteral("12")},
                 {QStringLiteral("startpage"), QStringLiteral("101")}};
             article(QStringLiteral("Ten chars!"), values);
             return article(QStringLiteral("Ten chars!"), values);
         }, false},
    };
    // Taken by reference, not copied: the pointer difference below is the index of the entry, so
    // the first case opens case-0.db. With a copy the subtraction would mean nothing.
    for (const PresenceCase& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Each case in a library of its own.
        store = zr::test::controllers::libraryCoordinator(QStringLiteral("case-%1.db").arg(&entry - cases.data()));
        // The controller has to be fetched again from the new store before arrange runs, since
        // article(), publication() and container() work through the fixture's members.
        controller = zr::test::controllers::controllerOf<ZRPublicationsController>(
            store, ZRPublicationsController::controllerClassName);
        ASSERT_TRUE(controller);
        const Publication asked = entry.arrange();
        ASSERT_TRUE(asked);
        // EXPECT and not ASSERT, so one wrong answer does not keep the remaining cases from
        // running.
        EXPECT_EQ(controller->publicationAlreadyPresentInLibrary(asked), entry.present);
    }
}

// One temporary result is asked about repeatedly while its DOI and URL change, so each look-up
// depends on the values set before it.
TEST_F(DuplicatesTest, SearchResultIsFoundOnlyInItsSubsectionAndNeverByURLWhenItHasADOI)
{
    const QString doi = QStringLiteral("10.1000/abcdef");
    auto plain = article(QStringLiteral("Plain"), {{QStringLiteral("doi"), doi}});
    // Shares the DOI with plain; the subsection set next is what tells the two apart.
    auto sectioned = article(QStringLiteral("Sectioned"), {{QStringLiteral("doi"), doi}});
    sectioned->setSubsection(QStringLiteral("online--group"));
    auto byURL = article(QStringLiteral("By address"));
    byURL->setUrl(QStringLiteral("http://example.org/paper"));

    auto result = ZRPublicationsController::newTemporaryPublicationOfType(400, 400);
    result->setDoi(doi);
    // The comparison is by pointer, so the controller has to hand back the object created above
    // and not a second one for the same row. Without a subsection argument, the article that has
    // one is passed over.
    EXPECT_EQ(controller->searchResultAlreadyPresentInLibrary(result), plain);
    EXPECT_EQ(controller->searchResultAlreadyPresentInLibrary(result, QStringLiteral("online--group")), sectioned);
    // A subsection that holds no match gives null; the look-up does not fall back to plain,
    // although the DOI fits.
    EXPECT_EQ(controller->searchResultAlreadyPresentInLibrary(result, QStringLiteral("online--other")), nullptr);

    // A long DOI that finds nothing acceptable is not followed by the URL.
    result->setDoi(QStringLiteral("10.1000/unknown"));
    // This is the URL of byURL, so a match is within reach and the null below shows that the DOI
    // blocks it.
    result->setUrl(QStringLiteral("http://example.org/paper"));
    EXPECT_EQ(controller->searchResultAlreadyPresentInLibrary(result), nullptr);
    // With the DOI emptied, the same result is found by its URL.
    result->setDoi(QString());
    EXPECT_EQ(controller->searchResultAlreadyPresentInLibrary(result), byURL);

    // Repository identifiers of the record, but not for a chapter.
    auto pubmed = article(QStringLiteral("PubMed"));
    pubmed->setRepositoryID(QStringLiteral("4242"), ZRRepositoryIDSourcePUBMED);
    // A fresh record without DOI or URL, so the repository identifier is what can lead to pubmed.
    auto record = ZRPublicationsController::newTemporaryPublicationOfType(400, 400);
    record->setRepositoryID(QStringLiteral("4242"), ZRRepositoryIDSourcePUBMED);
    EXPECT_EQ(controller->searchResultAlreadyPresentInLibrary(record), pubmed);
    // Only the type changes; the identifier 4242 is still the one pubmed carries.
    record->setType(ZRPublicationTypeChapter);
    EXPECT_EQ(controller->searchResultAlreadyPresentInLibrary(record), nullptr);
}

// Four records share the DOI: first, second, one in the trash and a container. first starts out
// flagged and second does not, while alone is flagged without sharing anything.
TEST_F(DuplicatesTest, VerifyingTheFlagClearsItAloneAndSpreadsItToEveryDuplicate)
{
    const QString doi = QStringLiteral("10.1000/shared");
    auto first = article(QStringLiteral("First"), {{QStringLiteral("doi"), doi}, {QStringLiteral("marked_duplicate"), 1}});
    auto second = article(QStringLiteral("Second"), {{QStringLiteral("doi"), doi}});
    auto trashed = article(QStringLiteral("Third"), {{QStringLiteral("doi"), doi}, {QStringLiteral("marked_deleted"), 1}});
    container(ZRPublicationTypeBundle, {{QStringLiteral("doi"), doi}});
    auto alone = article(QStringLiteral("Alone"), {{QStringLiteral("marked_duplicate"), 1}});

    // With false the search lists duplicates and writes nothing, so second still reads 0 on the
    // next line. The publication asked about, the trashed one and the container are left out of
    // the list.
    EXPECT_EQ(uuidsOf(controller->duplicatesForPublication(first, false)), QStringList{second->uuid()});
    EXPECT_EQ(column(second, QStringLiteral("marked_duplicate")).toInt(), 0);
    // With true the result is written back: second gets the flag, the trashed record does not.
    controller->duplicatesForPublication(first, true);
    EXPECT_EQ(column(second, QStringLiteral("marked_duplicate")).toInt(), 1);
    EXPECT_EQ(column(trashed, QStringLiteral("marked_duplicate")).toInt(), 0);

    // No duplicate is found, so the flag that alone was stored with is taken back to 0.
    EXPECT_TRUE(controller->duplicatesForPublication(alone, true).isEmpty());
    EXPECT_EQ(column(alone, QStringLiteral("marked_duplicate")).toInt(), 0);

    QStringList flagged = uuidsOf(controller->duplicatePublications());
    // Both lists are sorted because the order of the flagged publications is not part of what is
    // checked.
    flagged.sort();
    QStringList expected{first->uuid(), second->uuid()};
    expected.sort();
    EXPECT_EQ(flagged, expected);
    // first gives way to its duplicate second, while alone, which has none, is returned as it is.
    EXPECT_EQ(uuidsOf(controller->deduplicatedPublications({first, alone})), (QStringList{second->uuid(), alone->uuid()}));
}

TEST_F(DuplicatesTest, BundleDuplicatesAreContainersSharingAnIdentifierOrTheirName)
{
    auto journal = controller->bundleForTemporaryDictionary({{QStringLiteral("title"), QStringLiteral("Annals")},
        {QStringLiteral("abbreviation"), QStringLiteral("Ann")}, {ZRExternalIDSourceISSN, QStringLiteral("1234-5678")}});
    ASSERT_TRUE(journal);
    auto twin = container(ZRPublicationTypeBundle, {{QStringLiteral("title"), QStringLiteral("Annals (copy)")}});
    twin->setExternalID(QStringLiteral("1234-5678"), ZRExternalIDSourceISSN);
    // An article with the journal's ISSN. It must not show up below, since containers are compared
    // with containers.
    auto work = article(QStringLiteral("Work"));
    work->setExternalID(QStringLiteral("1234-5678"), ZRExternalIDSourceISSN);
    EXPECT_EQ(uuidsOf(controller->duplicatesForBundle(journal)), QStringList{twin->uuid()});

    // By name: a title of 5 or more characters and an abbreviation of 3 or more.
    auto variants = zr::test::controllers::controllerOf<ZRNameVariantsController>(
        store, ZRNameVariantsController::controllerClassName);
    ASSERT_TRUE(variants);
    // The name is registered for the journal before the look-up by name, which named, having no
    // ISSN, depends on.
    variants->registerVariantWithName(QStringLiteral("Annals"), ZRNameVariantTypePublication, journal->uuid(), true);
    auto named = controller->newPublicationOfType(ZRPublicationTypeBundle, ZRPublicationTypeBundle, true);
    named->setAttributedTitle(ZRMutableStyledString::styledStringFromHTML(QStringLiteral("Annals")));
    named->setAbbreviation(QStringLiteral("Ann"));
    EXPECT_EQ(uuidsOf(controller->duplicatesForBundle(named)), QStringList{journal->uuid()});
    auto shortName = controller->newPublicationOfType(ZRPublicationTypeBundle, ZRPublicationTypeBundle, true);
    shortName->setAttributedTitle(ZRMutableStyledString::styledStringFromHTML(QStringLiteral("Anna")));
    shortName->setAbbreviation(QStringLiteral("Ann"));
    // Gives the 4-character title a stored container and, below, a registered name, as Annals had.
    // The abbreviation has its 3 characters, so the empty result comes down to the length of the
    // title.
    auto four = controller->bundleForTemporaryDictionary(
        {{QStringLiteral("title"), QStringLiteral("Anna")}, {QStringLiteral("abbreviation"), QStringLiteral("Ann")}});
    ASSERT_TRUE(four);
    variants->registerVariantWithName(QStringLiteral("Anna"), ZRNameVariantTypePublication, four->uuid(), true);
    EXPECT_TRUE(controller->duplicatesForBundle(shortName).isEmpty());
}

TEST_F(DuplicatesTest, EveryLookUpOfTheDuplicateSearchReadsThroughAnIndex)
{
    // Every kind of identifier the search looks up, on a work with a twin.
    const QString title = QStringLiteral("Indexed look-ups of a growing library");
    const QString doi = QStringLiteral("10.1000/indexed");
    // The twin shares the title and DOI and has none of the other identifiers, so the look-ups for
    // those run without finding it.
    auto twin = article(title, {{QStringLiteral("doi"), doi}});
    auto work = article(title, {{QStringLiteral("doi"), doi}});
    work->setExternalID(QStringLiteral("S0000-0000(00)00000-0"), ZRExternalIDSourcePII);
    work->setRepositoryID(QStringLiteral("4242"), ZRRepositoryIDSourcePUBMED);
    work->setExternalURL(QStringLiteral("https://example.org/indexed"), ZRExternalURLSourceUserDefined);
    attachFile(work, QStringLiteral("fingerprint-indexed"));

    // Counts the SELECT statements that compare a title with a bound value. The text has to match
    // exactly, spaces included, so a change in how the query is written makes the count drop to 0.
    const auto titleLookUps = [](const QStringList& statements) {
        int count = 0;
        for (const QString& statement : statements) {
            if (statement.trimmed().startsWith(QLatin1String("SELECT"), Qt::CaseInsensitive)
                && statement.contains(QLatin1String("title = ?")))
                ++count;
        }
        return count;
    };
    {
        // The block ends this trace before the twin is deleted and the second trace is opened.
        zr::test::storage::StatementTrace trace(store->db());
        EXPECT_EQ(uuidsOf(controller->duplicatesForPublication(work)), QStringList{twin->uuid()});
        const QStringList statements = trace.statements();
        EXPECT_EQ(zr::test::storage::tableScansOf(*store, statements), QStringList());
        // An empty list of scans would also result if the title were not looked up at all; this
        // rules that out.
        EXPECT_GT(titleLookUps(statements), 0);
    }
    // The check after storing, which leaves the publication's own row out of
    // its look-ups, reads through the indexes too, down to the title.
    ASSERT_TRUE(controller->deletePublication(twin));
    // Opened after the deletion, so the statements of the deletion are not judged. With the twin
    // gone no identifier finds anything, and the search goes on as far as the title.
    zr::test::storage::StatementTrace trace(store->db());
    EXPECT_FALSE(controller->publicationAlreadyPresentInLibrary(work));
    const QStringList statements = trace.statements();
    EXPECT_EQ(zr::test::storage::tableScansOf(*store, statements), QStringList());
    EXPECT_GT(titleLookUps(statements), 0);
}

} // namespace
