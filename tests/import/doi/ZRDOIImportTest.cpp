/*
 * Runs DOI imports end to end, with a loopback HTTP server standing in for CrossRef and a test
 * library receiving the result. The fixture directs the process-wide state, an environment
 * variable and the shared import controller, at these two for one test and puts it back
 * afterwards. The server builds its answer from the DOIs found in the request, so a record's title
 * shows which DOI it was fetched for. The tests then compare four views of an import: the returned
 * lists, the rows in the library, the requests the server recorded and the error.
 */
#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/files/crossref/ZRCrossRefOperation.h"
#include "ZRFoundation/import/core/ZRImportController.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "tests/import/ImportTestSupport.h"
#include "tests/platform/http/LoopbackHTTPServer.h"

#include <QRegularExpression>
#include <QUrlQuery>

#include <mutex>

namespace {

using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;
using PublicationList = QList<std::shared_ptr<ZRPublication>>;

// The DOIs of a batch query as CrossRef reads them from its "qdata".
QStringList queriedDOIs(const zr::test::RecordedRequest& request)
{
    // Takes what follows the first question mark; a target without one gives an empty query and so
    // an empty list. Full decoding turns the percent escapes back into plain markup, without which
    // the pattern below would find no tags.
    const QUrlQuery query(QString::fromLatin1(request.target.split('?').value(1)));
    const QString document = query.queryItemValue(QStringLiteral("qdata"), QUrl::FullyDecoded);
    QStringList dois;
    static const QRegularExpression doi(QStringLiteral("<doi>([^<]*)</doi>"));
    for (auto match = doi.globalMatch(document); match.hasNext();)
        dois.append(match.next().captured(1).toHtmlEscaped().replace(QStringLiteral("&amp;"), QStringLiteral("&")));
    return dois;
}

// A journal-article record of the DOI, as CrossRef answers it.
QByteArray articleRecord(const QString& doi)
{
    // A DOI may contain characters such as "<" or "&", which would break the XML if inserted raw,
    // so both the title and the doi element take the escaped form.
    const QByteArray escaped = doi.toHtmlEscaped().toUtf8();
    return "<doi_record><crossref><journal><journal_metadata><full_title>Journal of Loopback Studies</full_title>"
           "<issn media_type=\"print\">1234-5678</issn></journal_metadata>"
           "<journal_issue><publication_date><year>2021</year></publication_date>"
           "<journal_volume><volume>7</volume></journal_volume></journal_issue>"
           "<journal_article><titles><title>Record of "
        + escaped
        + "</title></titles><contributors><person_name sequence=\"first\" contributor_role=\"author\">"
          "<given_name>Ada</given_name><surname>Lund</surname></person_name></contributors>"
          "<pages><first_page>1</first_page><last_page>9</last_page></pages>"
          "<doi_data><doi>"
        + escaped + "</doi></doi_data></journal_article></journal></crossref></doi_record>";
}

// The default library with a manual collection, the shared import
// controller recording into it, and CrossRef on a loopback server that
// answers every queried DOI with an article record.
class DOIImportTest : public zr::test::importing::ImportFixture {
protected:
    // The base fixture goes first because library() is used below. The server address and handler
    // are in place before a test can start an import.
    void SetUp() override
    {
        ImportFixture::SetUp();
        qputenv("TOMELY_CROSSREF_HOST", server.baseAddress().toUtf8());
        server.setHandler([](const zr::test::RecordedRequest& request) {
            if (request.path() != "/servlet/query")
                return RecordedAnswer::text(404, "text/plain", "not here");
            // One record per queried DOI, in query order: a request for two DOIs yields two
            // doi_record elements, and a request without DOIs an empty doi_records.
            QByteArray body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><doi_records>";
            for (const QString& doi : queriedDOIs(request))
                body += articleRecord(doi);
            return RecordedAnswer::text(200, "text/xml", body + "</doi_records>");
        });
        // Must be read before the next line replaces it, since TearDown puts this value back.
        previousLibrary = ZRImportController::sharedImportController()->persistentLibraryStoreCoordinator();
        ZRImportController::sharedImportController()->setPersistentLibraryStoreCoordinator(library());
        publications = std::dynamic_pointer_cast<ZRPublicationsController>(
            library()->controllerOfClass(ZRPublicationsController::controllerClassName));
        collections = std::dynamic_pointer_cast<ZRCollectionsController>(
            library()->controllerOfClass(ZRCollectionsController::controllerClassName));
        // Either cast gives null if the controller is missing or of another class. A fatal failure
        // here skips the test body, but TearDown still runs, and previousLibrary is already set by
        // then.
        ASSERT_TRUE(publications && collections);
    }
    void TearDown() override
    {
        // Cleared for every test, because an uploader may capture a test's local variables by
        // reference and would outlive them, also when an assertion leaves the test early.
        ZRImportController::setOnlineUploader({});
        ZRImportController::sharedImportController()->setPersistentLibraryStoreCoordinator(previousLibrary);
        qunsetenv("TOMELY_CROSSREF_HOST");
        ImportFixture::TearDown();
    }

    std::shared_ptr<ZRCollection> collectionOfType(qint64 type)
    {
        auto collection = collections->newCollectionOfType(type, false);
        EXPECT_TRUE(collection);
        collection->setName(QStringLiteral("Reading"));
        EXPECT_TRUE(collection->save());
        return collection;
    }

    // Stores a publication as if imported earlier. Its title starts with "Held: " while the
    // server's records start with "Record of ", so the two can be told apart.
    std::shared_ptr<ZRPublication> storedWithDOI(const QString& doi)
    {
        auto publication = publications->newPublicationOfType(400, 400, false);
        publication->setDoi(doi);
        publication->setTitle(QStringLiteral("Held: ") + doi);
        publication->setImported_date(QDateTime::currentDateTimeUtc());
        EXPECT_TRUE(publication->save());
        return publication;
    }

    // Counts every row of the table, journals included, not just articles. An aggregate query
    // returns one row even for an empty table, so there is a first row to read.
    qint64 publicationRows() const
    {
        return library()->executeQuery(QStringLiteral("SELECT count(*) AS n FROM Publication"))->first()
            .value(QStringLiteral("n"))
            .toLongLong();
    }

    // The values of the publications, sorted.
    template <class Value> static QStringList sortedValues(const PublicationList& list, Value value)
    {
        // Sorting makes comparisons independent of the order in which an import returns its
        // records; a literal list compared with the result has to be sorted too.
        QStringList values;
        for (const auto& publication : list)
            values.append(value(*publication));
        values.sort();
        return values;
    }
    static QStringList doisOf(const PublicationList& list)
    {
        return sortedValues(list, [](const ZRPublication& publication) { return publication.doi(); });
    }
    static QStringList titlesOf(const PublicationList& list)
    {
        return sortedValues(list, [](const ZRPublication& publication) { return publication.title(); });
    }

    static QStringList twentyDOIs()
    {
        QStringList dois;
        // Pads the number to two digits, so 3 gives "10.5555/loop.03". Text order then equals
        // numeric order and the list is already sorted; unpadded, "loop.10" would come before
        // "loop.2".
        for (int i = 0; i < 20; ++i)
            dois.append(QStringLiteral("10.5555/loop.%1").arg(i, 2, 10, QLatin1Char('0')));
        return dois;
    }

    LoopbackHTTPServer server;
    std::shared_ptr<ZRLibraryStoreCoordinator> previousLibrary;
    std::shared_ptr<ZRPublicationsController> publications;
    std::shared_ptr<ZRCollectionsController> collections;
};

TEST_F(DOIImportTest, TwentyPastedDOIsFiveOfThemHeldGoIntoAManualCollection)
{
    const QStringList dois = twentyDOIs();
    PublicationList held;
    // Stores indexes 0, 4, 8, 12 and 16, leaving fifteen DOIs that the library lacks.
    for (int i = 0; i < 20; i += 4)
        held.append(storedWithDOI(dois.at(i)));
    const auto manual = collectionOfType(ZRCollectionTypeManual);
    // The second of slack lets the check at the end pass even if the stored import date has lost
    // its fraction of a second.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);

    // As a user pastes them: one per line, a note between them.
    QStringList unmatched;
    const auto pasted = zr::crossref::doiValuesWithUnmatchedLines(
        dois.mid(0, 10).join(u'\n') + QStringLiteral("\nfrom the reading group:\n") + dois.mid(10).join(u'\n'),
        &unmatched);
    ASSERT_TRUE(pasted);
    ASSERT_EQ(pasted->size(), 20);
    EXPECT_EQ(unmatched, QStringList{QStringLiteral("from the reading group:")});

    PublicationList fresh;
    PublicationList existing;
    ZRError error;
    ASSERT_TRUE(ZRImportController::importDeduplicatedPublicationsForDOIs(*pasted, &fresh, &existing, manual, &error))
        << error.debugDescription().toStdString();

    // One query for all of them.
    ASSERT_EQ(server.requests().size(), 1);
    // The five held DOIs are part of the query as well; holding them does not shorten it.
    EXPECT_EQ(queriedDOIs(server.requests().first()).size(), 20);

    EXPECT_EQ(doisOf(existing), doisOf(held));
    // Compares shared pointers, so the import has to hand back the very objects stored above, not
    // other objects with the same DOI.
    for (const auto& publication : existing)
        EXPECT_TRUE(held.contains(publication)) << publication->doi().toStdString();

    ASSERT_EQ(fresh.size(), 15);
    // Removing entries keeps the order, so this stays sorted and can be compared with doisOf()
    // directly.
    QStringList expectedNew = dois;
    for (const auto& publication : held)
        expectedNew.removeAll(publication->doi());
    EXPECT_EQ(doisOf(fresh), expectedNew);
    for (const auto& publication : fresh) {
        EXPECT_FALSE(publication->temporary());
        EXPECT_TRUE(publication->imported_date().isValid());
        EXPECT_EQ(publication->title(), QStringLiteral("Record of ") + publication->doi());
    }
    // Five held and fifteen new articles make 20; the fifteen records name the same journal, which
    // adds a single row.
    EXPECT_EQ(publicationRows(), 20 + 1); // and the journal
    QStringList filed;
    // Only the new publications are filed in the collection; those already held are reported but
    // not added to it.
    for (const auto& member : publications->publicationsForCollection(manual))
        filed.append(member->doi());
    filed.sort();
    EXPECT_EQ(filed, expectedNew);
    EXPECT_GE(library()->metadataDateValueForKey(ZRLastImportDateKey), before);
}

TEST_F(DOIImportTest, DOIsAllHeldAreReportedWithoutStoringOrDatingAnImport)
{
    const auto held = storedWithDOI(QStringLiteral("10.5555/held"));
    const qint64 rows = publicationRows();
    // Starts out filled, so the emptiness check below shows that the call resets the list rather
    // than appending to it.
    PublicationList fresh{held};
    PublicationList existing;
    ASSERT_TRUE(ZRImportController::importDeduplicatedPublicationsForDOIs(
        {held->doi()}, &fresh, &existing, nullptr, nullptr));
    EXPECT_TRUE(fresh.isEmpty());
    EXPECT_EQ(existing, PublicationList{held});
    EXPECT_EQ(publicationRows(), rows);
    // Finding everything already held counts as success, yet leaves the library without a last
    // import date.
    EXPECT_FALSE(library()->metadataDateValueForKey(ZRLastImportDateKey).isValid());
}

TEST_F(DOIImportTest, NoDOIsAndCrossRefErrorsAnswerNo)
{
    ZRError error;
    EXPECT_FALSE(ZRImportController::importDeduplicatedPublicationsForDOIs({}, nullptr, nullptr, nullptr, &error));
    // An empty list fails before anything is sent, and with null result lists.
    EXPECT_TRUE(server.requests().isEmpty());

    // Replaces the fixture's handler. The status is 200 and the error sits in the body, so the
    // failure has to come from reading the answer, not from the HTTP status.
    server.setHandler([](const zr::test::RecordedRequest&) {
        return RecordedAnswer::text(200, "text/xml",
            "<doi_records><doi_record><crossref><error>10.5555/none not found</error></crossref></doi_record></doi_records>");
    });
    PublicationList fresh;
    EXPECT_FALSE(ZRImportController::importDeduplicatedPublicationsForDOIs(
        {QStringLiteral("10.5555/none")}, &fresh, nullptr, nullptr, &error));
    EXPECT_EQ(error.code(), ZRCrossRefOperation::errorParsing);
    EXPECT_TRUE(fresh.isEmpty());
    EXPECT_EQ(publicationRows(), 0);
}

TEST_F(DOIImportTest, AStoreThatFailsAnswersNoWithTheError)
{
    // The trigger makes SQLite abort each insert into Publication, so the records can be fetched
    // but not stored.
    ASSERT_TRUE(library()->executeSQL(QStringLiteral(
        "CREATE TRIGGER refuse_publications BEFORE INSERT ON Publication BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    PublicationList fresh;
    ZRError error;
    EXPECT_FALSE(ZRImportController::importDeduplicatedPublicationsForDOIs(
        {QStringLiteral("10.5555/a"), QStringLiteral("10.5555/b")}, &fresh, nullptr, nullptr, &error));
    EXPECT_TRUE(error);
    EXPECT_EQ(error.domain(), QStringLiteral("ZRImportController"));
    // Records that were fetched but could not be stored are not reported as new.
    EXPECT_TRUE(fresh.isEmpty());
}

TEST_F(DOIImportTest, AnOnlineCollectionGetsTheRecordsAndTheLibraryNothing)
{
    std::mutex mutex;
    PublicationList uploaded;
    ZRImportController::setOnlineUploader([&](const std::shared_ptr<ZRPublication>& publication,
                                              const std::shared_ptr<ZRCollection>&, const auto&) {
        // Keeps the appends apart should uploads arrive on different threads.
        const std::lock_guard lock(mutex);
        uploaded.append(publication);
    });
    for (const qint64 type : {qint64(ZRCollectionTypeTomelyOnlineShared), qint64(ZRCollectionTypeReadingList)}) {
        SCOPED_TRACE(type);
        uploaded.clear();
        const auto online = collectionOfType(type);
        // Counted after the collection is saved and anew for each type, so the later comparison
        // covers the import alone.
        const qint64 rows = publicationRows();
        PublicationList fresh;
        ASSERT_TRUE(ZRImportController::importDeduplicatedPublicationsForDOIs(
            {QStringLiteral("10.5555/x"), QStringLiteral("10.5555/y")}, &fresh, nullptr, online, nullptr));
        EXPECT_EQ(titlesOf(fresh),
            (QStringList{QStringLiteral("Record of 10.5555/x"), QStringLiteral("Record of 10.5555/y")}));
        // The records stay temporary because they go to the uploader instead of the library.
        for (const auto& publication : fresh)
            EXPECT_TRUE(publication->temporary());
        // Equal sorted lists mean that each record was uploaded exactly once, in whichever order.
        // Reading the list here relies on the uploads having ended when the import returns.
        EXPECT_EQ(titlesOf(uploaded), titlesOf(fresh));
        EXPECT_EQ(publicationRows(), rows);
    }

    // Signed out, the records have nowhere to go.
    ZRImportController::setOnlineUploader({});
    ZRError error;
    EXPECT_FALSE(ZRImportController::importDeduplicatedPublicationsForDOIs(
        {QStringLiteral("10.5555/z")}, nullptr, nullptr, collectionOfType(ZRCollectionTypeReadingList), &error));
    EXPECT_EQ(error.code(), 401);
}

} // namespace
