/*
 * Runs the Mendeley importer against a local HTTP service and checks what reaches the library,
 * which errors are kept and which events an observer hears. SetUp gives the service three
 * documents, four folders, three files and five annotations and points the importer at it. A test
 * may then change that data, override single answers or put its own handler in front, and starts a
 * run, for the most part through runImport(), which turns the main loop until the end is heard.
 * Results are read back through the library's controllers or plain SQL. The data is small but
 * spans several pages, as the service hands out two records at a time.
 */
#include "ZRFoundation/import/mendeley/ZRImporterMendeley.h"

#include "ZRFoundation/controllers/annotations/ZRAnnotationsController.h"
#include "ZRFoundation/controllers/authors/ZRAuthorsController.h"
#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/NameParsing.h"
#include "ZRFoundation/import/oauth/ZRLoopbackOAuthBrowser.h"
#include "ZRFoundation/model/annotations/ZRHighlight.h"
#include "ZRFoundation/model/annotations/ZRNote.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/PublicationSources.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/operations/ZROperation.h"
#include "platform/secrets/ZRSecretStore.h"
#include "tests/support/LoopbackPythonPeer.h"
#include "tests/import/ImportTestSupport.h"
#include "tests/import/mendeley/MendeleyTestService.h"
#include "tests/import/oauth/OAuthTestSupport.h"
#include "tests/support/TextPDF.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

using zr::test::RecordedAnswer;
using zr::test::runMainLoopUntil;
using zr::test::importing::RecordingObserver;
using zr::test::mendeley::MendeleyService;
using namespace std::chrono_literals;

namespace {

// Bounds the waits for a run's end and for the threads' signals, so that a test whose event fails
// to come ends with a failure and does not hang; a wait that succeeds returns as soon as its
// condition holds.
constexpr auto patience = 90s;

// Text that is not a JSON object gives an empty object and no failure, so a slip in a literal
// shows up as a record without an id.
QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(text).object();
}

// One entry of an annotation's positions, given by two opposite corners, while the library stores
// origin and size: position(3, 10, 20, 110, 30) is expected back as QRectF(10, 20, 100, 10).
QJsonObject position(int page, double x1, double y1, double x2, double y2)
{
    return QJsonObject{{QStringLiteral("page"), page},
        {QStringLiteral("top_left"), QJsonObject{{QStringLiteral("x"), x1}, {QStringLiteral("y"), y1}}},
        {QStringLiteral("bottom_right"), QJsonObject{{QStringLiteral("x"), x2}, {QStringLiteral("y"), y2}}}};
}

// Each page holds the word and its index, first0 to first3 for four pages, so files made with
// other words or page counts differ in their bytes and a test can tell which one was stored. The
// bytes are read before the temporary folder goes with the return.
QByteArray pdfWithText(const QString& word, int pages)
{
    QTemporaryDir scratch;
    const QString path = scratch.filePath(QStringLiteral("made.pdf"));
    QList<QList<zr::test::TextLine>> content;
    for (int i = 0; i < pages; ++i)
        content.append({{word + QString::number(i)}});
    EXPECT_TRUE(zr::test::writeTextPDF(path, content));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

class MendeleyImportTest : public zr::test::importing::ImportFixture {
protected:
    void SetUp() override
    {
        ImportFixture::SetUp();
        // The library's file tree in this test's own home, not wherever an
        // unset folder resolves to.
        fileTree = zr::test::testHomePath() + QStringLiteral("/Documents/Library.tomely3");
        ASSERT_TRUE(QDir().mkpath(fileTree));
        ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(fileTree);
        environment.emplace();
        // doc-a fills the fields that are checked one by one, with two websites to choose from;
        // doc-b has an unknown type, an empty source and no file; doc-c has no type at all and
        // shares doc-a's source. With pages of two, doc-c comes on the second page.
        service.documents = {
            json(R"({"id":"doc-a","type":"book","title":"Alpha Book","abstract":"About alpha.","citation_key":"alpha2020",
                "identifiers":{"doi":"10.1000/alpha","pmid":"123456","arxiv":"2001.00001","issn":"1234-5678","isbn":"978-3-16-148410-0"},
                "websites":["http://first.example.org","http://last.example.org"],"publisher":"Alpha Press","year":2020,
                "institution":"Alpha Institute","volume":"7","pages":"1-10","issue":"3","starred":true,"read":true,
                "source":"Journal of Alpha","authors":[{"first_name":"Jane","last_name":"Doe"},{"last_name":"Plato"}],
                "tags":["tagged"],"keywords":["kw1","kw2"],"file_attached":true})"),
            json(R"({"id":"doc-b","type":"no_such_type","title":"Beta Paper","source":"","authors":[{"first_name":"Edgar A.","last_name":"Poe"}],
                "file_attached":false})"),
            json(R"({"id":"doc-c","title":"Gamma Note","source":"Journal of Alpha","file_attached":true})"),
        };
        // Top, Middle and Low form a chain that crosses a page boundary, as Low comes on the
        // second page and its parent on the first. Lost names a parent that is not in the list.
        service.folders = {
            json(R"({"id":"f-top","name":"Top"})"),
            json(R"({"id":"f-mid","name":"Middle","parent_id":"f-top"})"),
            json(R"({"id":"f-low","name":"Low","parent_id":"f-mid"})"),
            json(R"({"id":"f-lost","name":"Lost","parent_id":"f-gone"})"),
        };
        // Top's three members take two pages, which the failure of a folder's second page needs.
        // doc-z is in no list of documents, so Low must come out with doc-c alone.
        service.folderMembers = {{"f-top", {"doc-a", "doc-b", "doc-c"}}, {"f-mid", {"doc-b"}}, {"f-low", {"doc-c", "doc-z"}},
            {"f-lost", {"doc-a"}}};
        firstPDF = pdfWithText(QStringLiteral("first"), 4);
        secondPDF = pdfWithText(QStringLiteral("second"), 1);
        // file-1 comes first and has to become doc-a's primary file. file-2 and file-3 carry the
        // same bytes, and file-3 has no file name.
        service.files = {
            {"doc-a",
                QJsonArray{json(R"({"id":"file-1","document_id":"doc-a","mime_type":"application/pdf","file_name":"a.pdf"})"),
                    json(R"({"id":"file-2","document_id":"doc-a","mime_type":"application/pdf","file_name":"b.pdf"})")}},
            {"doc-c", QJsonArray{json(R"({"id":"file-3","document_id":"doc-c","mime_type":"application/pdf"})")}},
        };
        service.fileData = {{"file-1", firstPDF}, {"file-2", secondPDF}, {"file-3", secondPDF}};
        // Its two positions lie on pages 3 and 4: one highlight is expected on page 3 with both
        // rectangles, and with the importer's own text in place of this one.
        QJsonObject highlight{{QStringLiteral("type"), QStringLiteral("highlight")}, {QStringLiteral("text"), QStringLiteral("ignored")},
            {QStringLiteral("positions"), QJsonArray{position(3, 10, 20, 110, 30), position(4, 10, 40, 200, 50)}}};
        // The expected note takes its page from the first position, 1, and its place from the
        // last, (50, 60).
        QJsonObject sticky{{QStringLiteral("type"), QStringLiteral("sticky_note")}, {QStringLiteral("text"), QStringLiteral("Look here")},
            {QStringLiteral("positions"), QJsonArray{position(1, 5, 5, 6, 6), position(2, 50, 60, 52, 62)}}};
        // The plain note goes into the publication's notes as text, while the highlight without
        // positions and the ink annotation must put nothing on the files. Five entries in all, so
        // the unfiltered list takes three pages.
        service.annotations = {
            {"doc-a",
                QJsonArray{highlight, sticky, json(R"({"type":"note","text":"<p>Fish &amp; chips</p>"})"),
                    json(R"({"type":"highlight","positions":[]})"), json(R"({"type":"ink"})")}},
        };
        mendeley = importer<ZRImporterMendeley>(ZRImporterMendeley::importerIdentifier);
        ASSERT_TRUE(mendeley);
        mendeley->setConfiguration(configuration());
    }
    void TearDown() override
    {
        mendeley.reset();
        environment.reset();
        ImportFixture::TearDown();
    }

    // Built anew on each call, so a test can blank the secret or change the addresses in its copy
    // and hand that to the importer. The sign-in, token and API addresses point to the local
    // server, so sign-in and calls both end up there.
    ZROAuth2Configuration configuration() const
    {
        ZROAuth2Configuration configured;
        configured.clientID = QStringLiteral("1234");
        configured.clientSecret = QStringLiteral("dummysecret0000");
        configured.authorizationURL = service.server.url(QStringLiteral("/oauth/authorize"));
        configured.tokenURL = service.server.url(QStringLiteral("/oauth/token"));
        configured.apiBaseURL = service.server.url(QStringLiteral("/"));
        configured.redirectURL = QUrl(QStringLiteral("http://127.0.0.1/mendeley/callback"));
        configured.tokenService = ZRMendeleyConfiguration::tokenService;
        return configured;
    }

    // A run goes on after importFileURLs() has returned and reports through the observer, so the
    // main loop is turned here until the end arrives. The list of files is empty because the
    // records come from the service. When this returns, lastErrors(), progress() and the library
    // can be read.
    std::shared_ptr<RecordingObserver> runImport()
    {
        auto observer = std::make_shared<RecordingObserver>();
        EXPECT_TRUE(mendeley->importFileURLs({}, observer));
        EXPECT_TRUE(runMainLoopUntil([&] { return observer->finished(); }, patience));
        // Nothing more arrives after the end.
        runMainLoopUntil([] { return false; }, 200ms);
        return observer;
    }

    template <class Controller> std::shared_ptr<Controller> controllerOf() const
    {
        return std::dynamic_pointer_cast<Controller>(library()->controllerOfClass(Controller::controllerClassName));
    }
    // Looks the document up by the Mendeley id stored with the publication, so it also finds a
    // publication that was there before and took the document over. Null means the document was
    // not imported, which several tests expect.
    std::shared_ptr<ZRPublication> imported(const QString& documentID) const
    {
        return std::dynamic_pointer_cast<ZRPublication>(
            controllerOf<ZRPublicationsController>()->objectWithRepositoryID(documentID, ZRRepositoryIDSourceMendeley));
    }
    // Gives -1 when the query fails or has no row, so a broken query cannot pass for a count of 0.
    qint64 count(const QString& sql) const
    {
        const auto rows = library()->executeQuery(sql);
        return rows && !rows->isEmpty() ? rows->first().first().toLongLong() : -1;
    }
    std::shared_ptr<ZRCollection> collectionNamed(const QString& name) const
    {
        const auto found = controllerOf<ZRCollectionsController>()->collectionsWithName(name);
        EXPECT_EQ(found.size(), 1) << name.toStdString();
        return found.value(0);
    }
    QStringList titlesIn(const QString& collection) const
    {
        QStringList titles;
        for (const auto& publication :
            controllerOf<ZRCollectionsController>()->publicationsInCollection(collectionNamed(collection), false, false))
            titles.append(std::dynamic_pointer_cast<ZRPublication>(publication)->title());
        titles.sort();
        return titles;
    }

    MendeleyService service;
    QString fileTree;
    std::optional<zr::test::oauth::SignInEnvironment> environment;
    // The function inside is empty until a sign-in waits for its answer; a test polls it to learn
    // that moment and then calls it to cancel.
    std::shared_ptr<std::function<void()>> cancelWaiting() const { return environment->cancelWaiting; }
    std::shared_ptr<ZRImporterMendeley> mendeley;
    QByteArray firstPDF;
    QByteArray secondPDF;
};

// The match is exact: Book with a capital, an unknown word and the empty string all fall back to
// 400, the number that journal and generic have too. Different types may share a number, as report
// and working_paper do with 700.
TEST(MendeleyTypes, DocumentTypesGiveTheirSubtypeAndAnythingElseAJournalArticle)
{
    const QList<QPair<QString, qint64>> cases = {{"bill", 520}, {"book", 0}, {"book_section", -1000}, {"case", 510},
        {"computer_program", 341}, {"conference_proceedings", 420}, {"encyclopedia_article", 713}, {"film", 322},
        {"generic", 400}, {"hearing", 511}, {"journal", 400}, {"magazine_article", 401}, {"newspaper_article", 402},
        {"patent", 500}, {"report", 700}, {"statute", 521}, {"television_broadcast", 326}, {"thesis", 10},
        {"web_page", 403}, {"working_paper", 700}, {"", 400}, {"Book", 400}, {"unknown", 400}};
    for (const auto& [type, subtype] : cases)
        EXPECT_EQ(ZRImporterMendeley::publicationSubtypeForMendeleyDocumentType(type), subtype) << type.toStdString();
}

// Four authors share the last name and the given names decide. R. fits Richard alone; J. Q. goes
// to the author with both initials, not to Jane; a bare Doe goes to the author without given
// names. Mary finds nobody among the Does, and Jane Roe finds nobody either, as the given name
// alone is not enough.
TEST_F(MendeleyImportTest, AnAuthorIsTheOneWhoseGivenNamesAgreeNotEveryoneOfTheLastName)
{
    const auto authors = controllerOf<ZRAuthorsController>();
    QList<std::shared_ptr<ZRAuthor>> made;
    for (const QString& name : {QStringLiteral("Richard Doe"), QStringLiteral("Jane Doe"), QStringLiteral("J. Q. Doe"),
             QStringLiteral("Doe")}) {
        made.append(authors->newAuthorWithNameComponents(zr::parsedName(name), 0, false));
        made.last()->save();
    }
    // Shows first and middle names around a bar, so the author without given names reads as a lone
    // bar and cannot be mistaken for no match, which reads as none.
    const auto pick = [&](const QString& name) {
        const auto found = ZRImporterMendeley::matchingAuthor(made, zr::parsedName(name));
        return found ? found->firstName() + u'|' + found->middleNames() : QStringLiteral("none");
    };
    EXPECT_EQ(pick(QStringLiteral("Jane Doe")), QStringLiteral("Jane|"));
    EXPECT_EQ(pick(QStringLiteral("R. Doe")), QStringLiteral("Richard|"));
    EXPECT_EQ(pick(QStringLiteral("J. Q. Doe")), QStringLiteral("J.|Q."));
    EXPECT_EQ(pick(QStringLiteral("Doe")), QStringLiteral("|"));
    EXPECT_EQ(pick(QStringLiteral("Mary Doe")), QStringLiteral("none"));
    EXPECT_EQ(pick(QStringLiteral("Jane Roe")), QStringLiteral("none"));
}

TEST_F(MendeleyImportTest, ALibraryOfThreeDocumentsImportsFieldsAuthorsKeywordsAndContainersAndEndsOnce)
{
    const auto authors = controllerOf<ZRAuthorsController>();
    // John is here to be left out: an importer that matched by last name would link him to doc-a
    // as well.
    for (const QString& name : {QStringLiteral("Jane Doe"), QStringLiteral("John Doe")})
        authors->newAuthorWithNameComponents(zr::parsedName(name), 0, false)->save();
    // Counted after the two Does are saved, so the later rise of 2 is Plato and Edgar A. Poe; Jane
    // is reused.
    const qint64 authorsBefore = count(QStringLiteral("SELECT COUNT(*) FROM Author"));
    // A container the library holds already, as the publications controller makes them.
    const auto journal = controllerOf<ZRPublicationsController>()->bundleForTemporaryDictionary(
        QVariantMap{{QStringLiteral("title"), QStringLiteral("Journal of Alpha")}});
    ASSERT_TRUE(journal);

    const auto observer = runImport();
    // The sign-in, one update per document, then one end.
    EXPECT_EQ(observer->events(),
        QStringList({"update", "update", "update", "update", "finish:" + ZRImporterMendeley::importerIdentifier}));
    EXPECT_TRUE(observer->allOnMainThread());
    EXPECT_DOUBLE_EQ(mendeley->progress(), 1.0);
    EXPECT_TRUE(mendeley->lastErrors().isEmpty());
    // Pages of 2: the documents came in two pages, the second from the "next" link.
    EXPECT_EQ(service.requestsTo("/documents").size(), 2);

    const auto alpha = imported(QStringLiteral("doc-a"));
    ASSERT_TRUE(alpha);
    EXPECT_EQ(alpha->title(), QStringLiteral("Alpha Book"));
    EXPECT_EQ(alpha->subtype(), 0);
    EXPECT_EQ(alpha->type(), 0);
    EXPECT_EQ(alpha->summary(), QStringLiteral("About alpha."));
    EXPECT_EQ(alpha->citekey(), QStringLiteral("alpha2020"));
    EXPECT_EQ(alpha->doi(), QStringLiteral("10.1000/alpha"));
    // Of several websites the last one in the list becomes the url.
    EXPECT_EQ(alpha->url(), QStringLiteral("http://last.example.org"));
    EXPECT_EQ(alpha->publisher(), QStringLiteral("Alpha Press"));
    EXPECT_EQ(alpha->year(), QStringLiteral("2020"));
    EXPECT_EQ(alpha->institution(), QStringLiteral("Alpha Institute"));
    EXPECT_EQ(alpha->volume(), QStringLiteral("7"));
    EXPECT_EQ(alpha->pages(), QStringLiteral("1-10"));
    // Names differ on the two sides: issue goes to number, starred to flagged, and read to a
    // read_status of 2.
    EXPECT_EQ(alpha->number(), QStringLiteral("3"));
    EXPECT_TRUE(alpha->flagged());
    EXPECT_EQ(alpha->read_status(), 2u);
    EXPECT_EQ(alpha->repositoryIDForSource(ZRRepositoryIDSourcePUBMED), QStringLiteral("123456"));
    EXPECT_EQ(alpha->repositoryIDForSource(ZRRepositoryIDSourceARXIV), QStringLiteral("2001.00001"));
    EXPECT_EQ(alpha->externalIDForSource(ZRExternalIDSourceISSN), QStringLiteral("1234-5678"));
    EXPECT_EQ(alpha->externalIDForSource(ZRExternalIDSourceISBN), QStringLiteral("978-3-16-148410-0"));
    // Jane Doe was there: she is linked, not every Doe; Plato is made by his
    // last name alone.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Author")), authorsBefore + 2);
    QStringList names;
    for (const auto& author : alpha->authors())
        names.append(author->firstName() + u' ' + author->lastName());
    EXPECT_EQ(names, QStringList({"Jane Doe", " Plato"}));
    // The suffixes are added here and only mark which of the two lists a name came from, so a tag
    // that landed among the keywords would show.
    QStringList keywords;
    for (const auto& keyword : alpha->repositoryKeywords())
        keywords.append(keyword->name() + QStringLiteral(":0"));
    for (const auto& tag : alpha->tags())
        keywords.append(tag->name() + QStringLiteral(":99"));
    EXPECT_EQ(keywords, QStringList({"kw1:0", "kw2:0", "tagged:99"}));

    // The unknown type is a journal article; an empty source gives no
    // container; a source naming a container of the library puts it there.
    const auto beta = imported(QStringLiteral("doc-b"));
    const auto gamma = imported(QStringLiteral("doc-c"));
    ASSERT_TRUE(beta && gamma);
    EXPECT_EQ(beta->subtype(), 400);
    EXPECT_TRUE(beta->bundle().isEmpty());
    EXPECT_FALSE(alpha->bundle().isEmpty());
    // Compared by uuid, since a second container with the same title would pass a comparison of
    // titles.
    EXPECT_EQ(gamma->bundle(), journal->uuid());
    const auto alphaContainer = controllerOf<ZRPublicationsController>()->bundleForPublication(alpha);
    ASSERT_TRUE(alphaContainer);
    EXPECT_EQ(alphaContainer->title(), QStringLiteral("Journal of Alpha"));
    // "file_attached" false: no file list asked for.
    for (const auto& request : service.requestsTo("/files"))
        EXPECT_NE(MendeleyService::queryValue(request, QStringLiteral("document_id")), QStringLiteral("doc-b"));
}

// Names met again later in a run, on another page, give the author and the
// container made or found the first time; other names get their own.
TEST_F(MendeleyImportTest, NamesMetAgainInARunGiveTheAuthorAndContainerOfTheirFirstMeeting)
{
    // Pages of two put d1 and d2 on the first page and d3 and d4 on the second, so d3 and d4 meet
    // names from an earlier page. Bo Chen and Cy Chen share a last name, and A. Lee could be taken
    // for Ann Lee, which checks what counts as the same name.
    service.documents = {
        json(R"({"id":"d1","title":"One","source":"Journal X","authors":[{"first_name":"Ann","last_name":"Lee"},{"first_name":"Bo","last_name":"Chen"}]})"),
        json(R"({"id":"d2","title":"Two","source":"Journal X","authors":[{"first_name":"Ann","last_name":"Lee"}]})"),
        json(R"({"id":"d3","title":"Three","source":"Journal Y","authors":[{"first_name":"A.","last_name":"Lee"},{"first_name":"Bo","last_name":"Chen"}]})"),
        json(R"({"id":"d4","title":"Four","source":"Journal X","authors":[{"first_name":"Cy","last_name":"Chen"},{"first_name":"Ann","last_name":"Lee"}]})"),
    };
    service.folders = {};
    service.folderMembers.clear();
    const qint64 authorsBefore = count(QStringLiteral("SELECT COUNT(*) FROM Author"));

    runImport();

    EXPECT_TRUE(mendeley->lastErrors().isEmpty());
    // Ann Lee, Bo Chen, Cy Chen, and A. Lee: an initial is a name of its own
    // unless the library knows it as a variant.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Author")), authorsBefore + 4);
    // Gives uuids in the order of the publication's authors, because two authors can look alike by
    // name and still be two records.
    const auto authorsOf = [&](const char* document) {
        QStringList uuids;
        const auto publication = imported(QString::fromLatin1(document));
        EXPECT_TRUE(publication) << document;
        if (publication)
            for (const auto& author : publication->authors())
                uuids.append(author->uuid());
        return uuids;
    };
    const QStringList one = authorsOf("d1");
    ASSERT_EQ(one.size(), 2);
    EXPECT_EQ(authorsOf("d2"), QStringList{one[0]});
    const QStringList three = authorsOf("d3");
    ASSERT_EQ(three.size(), 2);
    EXPECT_FALSE(one.contains(three[0])) << "A. Lee is not Ann Lee";
    EXPECT_EQ(three[1], one[1]);
    const QStringList four = authorsOf("d4");
    ASSERT_EQ(four.size(), 2);
    EXPECT_FALSE(one.contains(four[0]) || four[0] == three[0]) << "Cy Chen is not Bo Chen";
    EXPECT_EQ(four[1], one[0]);
    const QString journalX = imported(QStringLiteral("d1"))->bundle();
    EXPECT_FALSE(journalX.isEmpty());
    EXPECT_EQ(imported(QStringLiteral("d2"))->bundle(), journalX);
    EXPECT_EQ(imported(QStringLiteral("d4"))->bundle(), journalX);
    EXPECT_NE(imported(QStringLiteral("d3"))->bundle(), journalX);
    EXPECT_FALSE(imported(QStringLiteral("d3"))->bundle().isEmpty());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Publication WHERE title IN ('Journal X', 'Journal Y')")), 2);
}

TEST_F(MendeleyImportTest, FoldersBecomeCollectionsWithTheirTreeAndDocumentsAndASecondImportDuplicatesNothing)
{
    // A publication of the library with a document's DOI takes that document.
    const auto publications = controllerOf<ZRPublicationsController>();
    // Saved with doc-a's DOI before the run, so doc-a has to find it. Its own title must survive,
    // which also changes the title expected in the collections below.
    const auto existing = publications->newPublicationOfType(400, 400, false);
    existing->setTitle(QStringLiteral("Already Here"));
    existing->setDoi(QStringLiteral("10.1000/alpha"));
    existing->save();

    const auto first = runImport();
    EXPECT_TRUE(mendeley->lastErrors().isEmpty());
    EXPECT_EQ(imported(QStringLiteral("doc-a")), existing);
    EXPECT_EQ(existing->title(), QStringLiteral("Already Here"));

    const auto collections = controllerOf<ZRCollectionsController>();
    EXPECT_EQ(collections->parentForCollection(collectionNamed(QStringLiteral("Middle"))), collectionNamed(QStringLiteral("Top")));
    EXPECT_EQ(collections->parentForCollection(collectionNamed(QStringLiteral("Low"))), collectionNamed(QStringLiteral("Middle")));
    EXPECT_EQ(collections->parentForCollection(collectionNamed(QStringLiteral("Top"))), collections->collectionsDivider());
    // Its parent id is not in the list of folders, so it stands at the top level next to Top. It
    // stays empty, as checked below, although the service names doc-a as its member.
    EXPECT_EQ(collections->parentForCollection(collectionNamed(QStringLiteral("Lost"))), collections->collectionsDivider());
    EXPECT_EQ(titlesIn(QStringLiteral("Top")), QStringList({"Already Here", "Beta Paper", "Gamma Note"}));
    EXPECT_EQ(titlesIn(QStringLiteral("Middle")), QStringList({"Beta Paper"}));
    EXPECT_EQ(titlesIn(QStringLiteral("Low")), QStringList({"Gamma Note"}));
    EXPECT_TRUE(titlesIn(QStringLiteral("Lost")).isEmpty());

    const qint64 publicationCount = count(QStringLiteral("SELECT COUNT(*) FROM Publication"));
    const qint64 collectionCount = count(QStringLiteral("SELECT COUNT(*) FROM Collection"));
    const qint64 fileCount = count(QStringLiteral("SELECT COUNT(*) FROM PDF"));
    const auto second = runImport();
    EXPECT_EQ(second->events().filter(QStringLiteral("finish")).size(), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Publication")), publicationCount);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Collection")), collectionCount);
    EXPECT_EQ(titlesIn(QStringLiteral("Top")), QStringList({"Already Here", "Beta Paper", "Gamma Note"}));
    // The files of the first import are not fetched or recorded again.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PDF")), fileCount);
    // Two files of doc-a and one of doc-c; the check also keeps the comparison above from passing
    // with no files at all.
    EXPECT_EQ(fileCount, 3);
    EXPECT_EQ(service.requestsTo("/files/file-1").size(), 1);
}

TEST_F(MendeleyImportTest, FilesMoveIntoTheLibraryWithHighlightsStickyNotesAndTheSavedNote)
{
    // Downloads land in a temporary folder of this test's own.
    QTemporaryDir downloads;
    // qgetenv() gives an empty array both for an unset and an empty variable, and both end up
    // unset again. The old value is put back before the test's own checks, so a test that stops
    // early leaves no later test with a TMPDIR whose folder is gone.
    const QByteArray previous = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(downloads.path()));
    runImport();
    if (previous.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", previous);
    // Nothing stays behind there.
    EXPECT_TRUE(QDir(downloads.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    EXPECT_TRUE(mendeley->lastErrors().isEmpty());
    const auto alpha = imported(QStringLiteral("doc-a"));
    ASSERT_TRUE(alpha);
    const auto files = controllerOf<ZRPDFsController>()->allPDFsForPublication(alpha);
    ASSERT_EQ(files.size(), 2);
    // Counted over the loop, which does not rely on the order of the files; exactly one may be
    // primary, and it must be the one the service listed first.
    int primaries = 0;
    for (const auto& file : files) {
        const QString path = file->original_path();
        // In the library's file tree, and the very bytes served.
        EXPECT_FALSE(path.startsWith(downloads.path())) << path.toStdString();
        QFile stored(path);
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly)) << path.toStdString();
        const QByteArray data = stored.readAll();
        EXPECT_TRUE(data == firstPDF || data == secondPDF);
        // Named by the library's rule (a new library renames its files: by
        // first author, year and title, the supplemental one in a folder of
        // its own).
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^Doe 2020 - Alpha Book(-[0-9]+)?\\.pdf$"))
                        .match(QFileInfo(path).fileName())
                        .hasMatch())
            << path.toStdString();
        EXPECT_EQ(QFileInfo(path).dir().dirName(),
            file->is_primary() ? QStringLiteral("Doe") : QStringLiteral("Supplemental"))
            << path.toStdString();
        if (file->is_primary()) {
            ++primaries;
            EXPECT_EQ(data, firstPDF);
        }
        EXPECT_EQ(file->mime_type(), QStringLiteral("application/pdf"));
        EXPECT_TRUE(path.endsWith(QStringLiteral(".pdf")));
        // An independent reader confirms that the stored file is a PDF with the right number of
        // pages. Without the tool the check is left out, and the comparison of bytes above stands
        // alone.
        const QString pdfinfo = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
        if (!pdfinfo.isEmpty()) {
            QProcess info;
            info.start(pdfinfo, {path});
            ASSERT_TRUE(info.waitForFinished(30000));
            EXPECT_EQ(info.exitCode(), 0);
            EXPECT_TRUE(info.readAllStandardOutput().contains(data == firstPDF ? "Pages:           4" : "Pages:           1"));
        }

        // The document's annotations on each of its files.
        const auto annotations = controllerOf<ZRAnnotationsController>();
        const auto highlights = annotations->highlightsForPDF(*file);
        ASSERT_EQ(highlights.size(), 1);
        const auto highlight = std::dynamic_pointer_cast<ZRHighlight>(highlights.first());
        EXPECT_EQ(highlight->page_nr(), 3);
        EXPECT_EQ(highlight->type(), 2);
        EXPECT_EQ(highlight->color(), 1);
        EXPECT_EQ(highlight->text(), QStringLiteral("Imported from Mendeley"));
        // Width and height come from the corners: 200 - 10 = 190 and 50 - 40 = 10 for the second.
        // Both rectangles sit in the one highlight on page 3, although the second was given for
        // page 4.
        EXPECT_EQ(highlight->rectValues(), (QList<QRectF>{QRectF(10, 20, 100, 10), QRectF(10, 40, 190, 10)}));
        const auto notes = annotations->notesForPDF(*file);
        ASSERT_EQ(notes.size(), 1);
        EXPECT_EQ(notes.first()->page_nr(), 1);
        EXPECT_EQ(notes.first()->contents(), QStringLiteral("Look here"));
        // The note is 20 by 20 at the last position's corner, not the 2 by 2 that position spans.
        EXPECT_EQ(notes.first()->rect(), QRectF(50, 60, 20, 20));
    }
    EXPECT_EQ(primaries, 1);
    // The note's HTML as plain text, stored.
    const auto rows = library()->executeQuery(QStringLiteral("SELECT notes FROM Publication WHERE uuid = ?"), {alpha->uuid()});
    ASSERT_TRUE(rows && rows->size() == 1);
    EXPECT_EQ(rows->first().value(QStringLiteral("notes")).toString(), QStringLiteral("Fish & chips"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PDF")), 3);
}

// A downloaded file moves into the library's file tree outside the library's
// write transactions: while another writer holds the library, the files
// arrive there all the same, and are recorded once it lets go.
TEST_F(MendeleyImportTest, DownloadedFilesReachTheLibraryFolderWhileAnotherWriterHoldsTheLibrary)
{
    QTemporaryDir downloads;
    const QByteArray previous = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(downloads.path()));
    // The files of the library's file tree that this import put there.
    const auto filesInTree = [&] {
        QStringList found;
        QDirIterator walk(fileTree, {QStringLiteral("*.pdf")}, QDir::Files, QDirIterator::Subdirectories);
        while (walk.hasNext())
            found.append(QFileInfo(walk.next()).fileName());
        return found;
    };
    const QStringList before = filesInTree();
    const auto placedFiles = [&] {
        QStringList placed = filesInTree();
        placed.removeIf([&](const QString& name) { return before.contains(name); });
        return placed;
    };
    // The last of the three files is served once the library is held. Its
    // request comes only after every document naming a file is stored (a
    // document still waiting to be stored would wait for this writer, and its
    // file with it); the two before it may be placed earlier or meanwhile.
    std::promise<void> lastDownload;
    std::atomic<int> fileRequests = 0;
    // Two signals tie the threads together: lastDownload tells the writer that the third file was
    // asked for, and held tells the server that the library is locked. The third file is thus
    // served with the lock taken.
    std::promise<void> held;
    const std::shared_future<void> holding = held.get_future().share();
    service.server.setHandler([&](const zr::test::RecordedRequest& request) {
        // The count equals 3 for one request alone, so the promise is set once; a second
        // set_value() would throw.
        if (request.path().startsWith("/files/") && ++fileRequests == 3) {
            lastDownload.set_value();
            holding.wait_for(patience);
        }
        return service.answer(request);
    });
    // Stays -1 if the writer gives up before it holds the library, which tells that case from 0
    // files placed. The writer sets it and the test reads it after join(), so it needs no lock.
    qsizetype placedWhileHeld = -1;
    std::thread writer([&, downloadAsked = lastDownload.get_future()] {
        // Even when no third request comes, held is set, so a handler that is waiting is let go
        // and the test fails on the count of -1.
        if (downloadAsked.wait_for(patience) != std::future_status::ready)
            return held.set_value();
        std::recursive_mutex& lock = library()->transactionRecursiveLock();
        const std::lock_guard holdingTheLibrary(lock);
        // Signalled with the lock already gained; earlier, the third file could be placed while
        // the library is still free.
        held.set_value();
        const auto until = std::chrono::steady_clock::now() + 20s;
        // Polls for up to 20 seconds, then notes the number while the lock is still held. If
        // moving a file needed a write transaction, the third would be missing and the count would
        // stay below 3.
        while (placedFiles().size() < 3 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(20ms);
        placedWhileHeld = placedFiles().size();
    });

    runImport();
    writer.join();
    if (previous.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", previous);

    EXPECT_EQ(placedWhileHeld, 3);
    EXPECT_TRUE(mendeley->lastErrors().isEmpty());
    // Names in the tree are compared with the names in the records, so a file that was placed but
    // not recorded, or recorded under another name, makes the lists differ.
    QStringList recorded;
    for (const QString& document : {QStringLiteral("doc-a"), QStringLiteral("doc-c")})
        for (const auto& file : controllerOf<ZRPDFsController>()->allPDFsForPublication(imported(document)))
            recorded.append(QFileInfo(file->original_path()).fileName());
    recorded.sort();
    QStringList placed = placedFiles();
    placed.sort();
    EXPECT_EQ(recorded, placed);
    EXPECT_TRUE(QDir(downloads.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

// A file's record may wait for other writes to share its commit, but a write
// the import waits for takes it along at once: with that wait stretched far
// beyond the run, the second page of documents, which comes well after the
// first page's file has been placed, is stored without waiting for it, and
// the run ends promptly.
TEST_F(MendeleyImportTest, AWaitingFileRecordHoldsUpNoLaterPage)
{
    constexpr auto stretched = 60s;
    // A record that waited for this delay to pass would hold the run for a minute, far above the
    // limit checked at the end.
    mendeley->setGatheringDelay(stretched);
    service.folders = {};
    service.folderMembers = {};
    // One file, belonging to the first page of documents. doc-c still says that it has a file, but
    // the service now has no list for it and answers with an empty one.
    service.files = {{"doc-a", QJsonArray{json(
        R"({"id":"file-1","document_id":"doc-a","mime_type":"application/pdf","file_name":"a.pdf"})")}}};
    service.server.setHandler([&](const zr::test::RecordedRequest& request) {
        RecordedAnswer answer = service.answer(request);
        // Two seconds let the file of doc-a be downloaded and placed before doc-c arrives, so its
        // record is already waiting when the second page is to be stored.
        if (request.path() == "/documents" && MendeleyService::queryValue(request, QStringLiteral("marker")) == u"2")
            answer.headDelay = 2s;
        return answer;
    });

    const auto started = std::chrono::steady_clock::now();
    const auto observer = runImport();
    const auto took = std::chrono::steady_clock::now() - started;

    // The limit is 60 / 4 = 15 seconds: well above the two seconds of the delayed page, well below
    // the gathering delay.
    EXPECT_LT(took, stretched / 4) << "the run waited "
                                   << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_EQ(observer->events().filter(QStringLiteral("finish")).size(), 1);
    EXPECT_TRUE(mendeley->lastErrors().isEmpty());
    EXPECT_TRUE(imported(QStringLiteral("doc-c")));
    EXPECT_EQ(controllerOf<ZRPDFsController>()->allPDFsForPublication(imported(QStringLiteral("doc-a"))).size(), 1);
}

TEST_F(MendeleyImportTest, FailuresAreCollectedAndTheRunEndsOnceWithThem)
{
    // A failed download or file list only loses that file: logged, not an error of the run.
    {
        // The server's handler reads overrides under the same mutex. The block ends before the
        // run, since requests would otherwise wait for the test, which is itself waiting for them.
        const std::lock_guard lock(service.mutex);
        service.overrides.clear();
        service.overrides.insert("/files/file-2", RecordedAnswer::text(500, "application/json", "{}"));
    }
    runImport();
    EXPECT_TRUE(mendeley->lastErrors().isEmpty());
    EXPECT_EQ(controllerOf<ZRPDFsController>()->allPDFsForPublication(imported(QStringLiteral("doc-a"))).size(), 1);
    struct Case {
        QByteArray failing;
        QString expectedDomain;
        qint64 expectedCode;
    };
    // A key with #2 hits the second page of a list with more than two entries. Failure there is
    // kept as an error of the OAuth domain, while failure of the very first page of documents is
    // turned into an error with a text for the user.
    const QList<Case> cases = {
        // The first page of documents: nothing to import.
        {"/documents", ZRImporterMendeley::cocoaErrorDomain, ZRImporterMendeley::libraryReadFailedCode},
        // A later page of documents, of folders, a folder's documents.
        {"/documents#2", ZROAuth2ErrorDomain, ZROAuth2ErrorBadStatus},
        {"/folders#2", ZROAuth2ErrorDomain, ZROAuth2ErrorBadStatus},
        {"/folders/f-top/documents#2", ZROAuth2ErrorDomain, ZROAuth2ErrorBadStatus},
    };
    // All cases run on one importer and one library. Clearing the overrides leaves a single
    // failure for each run, and lastErrors() must hold the errors of the latest run alone, or the
    // size would grow past 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing.toStdString());
        {
            const std::lock_guard lock(service.mutex);
            service.overrides.clear();
            service.overrides.insert(c.failing, RecordedAnswer::text(500, "application/json", "{}"));
        }
        const auto observer = runImport();
        EXPECT_EQ(observer->events().filter(QStringLiteral("finish")).size(), 1);
        const auto errors = mendeley->lastErrors();
        ASSERT_EQ(errors.size(), 1);
        EXPECT_EQ(errors.first().domain(), c.expectedDomain);
        EXPECT_EQ(errors.first().code(), c.expectedCode);
        if (c.expectedDomain == ZRImporterMendeley::cocoaErrorDomain) {
            EXPECT_EQ(errors.first().localizedDescription(), QStringLiteral("Failed to import your Mendeley library"));
            EXPECT_EQ(errors.first().localizedRecoverySuggestion(), QStringLiteral("Check your internet connection, and try again."));
            // No document came, so progress stands at 0, although the run before this one on the
            // same importer had gone further.
            EXPECT_DOUBLE_EQ(mendeley->progress(), 0.0);
        }
    }
}

TEST_F(MendeleyImportTest, TheAnnotationsAreListedOncePerRunAndEachFileGetsThoseOfItsDocument)
{
    service.annotations.insert(QStringLiteral("doc-c"),
        QJsonArray{json(R"({"type":"sticky_note","text":"Gamma's","positions":[{"page":1,"top_left":{"x":1,"y":2},"bottom_right":{"x":3,"y":4}}]})")});
    // A document that is not in the library: its annotations go nowhere.
    service.annotations.insert(QStringLiteral("doc-z"), QJsonArray{json(R"({"type":"note","text":"stray"})")});
    runImport();
    EXPECT_TRUE(mendeley->lastErrors().isEmpty());
    // Seven annotations in pages of two, each page asked for once, for no document in particular.
    const auto requests = service.requestsTo("/annotations");
    // Seven records at two a page need 4 requests. A list asked for by document would show a
    // document_id and would come once for each document or file.
    EXPECT_EQ(requests.size(), 4);
    for (const auto& request : requests)
        EXPECT_TRUE(MendeleyService::queryValue(request, QStringLiteral("document_id")).isEmpty());
    const auto annotations = controllerOf<ZRAnnotationsController>();
    const auto gammaFiles = controllerOf<ZRPDFsController>()->allPDFsForPublication(imported(QStringLiteral("doc-c")));
    ASSERT_EQ(gammaFiles.size(), 1);
    EXPECT_TRUE(annotations->highlightsForPDF(*gammaFiles.first()).isEmpty());
    const auto notes = annotations->notesForPDF(*gammaFiles.first());
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes.first()->contents(), QStringLiteral("Gamma's"));
    for (const auto& file : controllerOf<ZRPDFsController>()->allPDFsForPublication(imported(QStringLiteral("doc-a")))) {
        EXPECT_EQ(annotations->highlightsForPDF(*file).size(), 1);
        EXPECT_EQ(annotations->notesForPDF(*file).size(), 1);
    }
    EXPECT_TRUE(imported(QStringLiteral("doc-c"))->notes().isEmpty());
}

// Each parameter is the key of the failing answer and the number of errors the run must end with.
class MendeleyAnnotationFailureTest : public MendeleyImportTest,
                                      public testing::WithParamInterface<std::pair<const char*, qsizetype>> { };

// The two files of doc-a are stored in both cases without a highlight or note, even when the first
// page of annotations did arrive: part of a list is not used.
TEST_P(MendeleyAnnotationFailureTest, AFailedListLeavesTheFilesBareAndOnlyALaterPageIsAnError)
{
    const auto [failing, errors] = GetParam();
    {
        const std::lock_guard lock(service.mutex);
        service.overrides.insert(failing, RecordedAnswer::text(500, "application/json", "{}"));
    }
    const auto observer = runImport();
    EXPECT_EQ(observer->events().filter(QStringLiteral("finish")).size(), 1);
    ASSERT_EQ(mendeley->lastErrors().size(), errors);
    const auto files = controllerOf<ZRPDFsController>()->allPDFsForPublication(imported(QStringLiteral("doc-a")));
    ASSERT_EQ(files.size(), 2);
    for (const auto& file : files) {
        EXPECT_TRUE(controllerOf<ZRAnnotationsController>()->highlightsForPDF(*file).isEmpty());
        EXPECT_TRUE(controllerOf<ZRAnnotationsController>()->notesForPDF(*file).isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(FirstOrLaterPage, MendeleyAnnotationFailureTest,
    testing::Values(std::pair<const char*, qsizetype>{"/annotations", 0},
        std::pair<const char*, qsizetype>{"/annotations#2", 1}));

TEST_F(MendeleyImportTest, APageIsStoredAsItComesSoALaterFailureKeepsTheEarlierDocuments)
{
    {
        const std::lock_guard lock(service.mutex);
        service.overrides.insert("/documents#2", RecordedAnswer::text(500, "application/json", "{}"));
    }
    const auto observer = runImport();
    // One update for the sign-in and one for each of doc-a and doc-b, which shared the first page;
    // doc-c would have brought the fourth.
    EXPECT_EQ(observer->events(),
        QStringList({"update", "update", "update", "finish:" + ZRImporterMendeley::importerIdentifier}));
    ASSERT_EQ(mendeley->lastErrors().size(), 1);
    EXPECT_TRUE(imported(QStringLiteral("doc-a")));
    EXPECT_TRUE(imported(QStringLiteral("doc-b")));
    EXPECT_FALSE(imported(QStringLiteral("doc-c")));
    // Two of the three documents the service counts.
    EXPECT_DOUBLE_EQ(mendeley->progress(), 2.0 / 3.0);
}

// The sign-in gives the one update. With a count of 0 documents progress must stay at 0 and not
// become the result of a division by zero.
TEST_F(MendeleyImportTest, AnEmptyLibraryEndsOnceWithoutErrors)
{
    service.documents = {};
    service.folders = {};
    const auto observer = runImport();
    EXPECT_EQ(observer->events(), QStringList({"update", "finish:" + ZRImporterMendeley::importerIdentifier}));
    EXPECT_TRUE(mendeley->lastErrors().isEmpty());
    EXPECT_DOUBLE_EQ(mendeley->progress(), 0.0);
}

TEST_F(MendeleyImportTest, CancelGives3072AndMissingCredentials1006)
{
    // Claims to have opened the page but does not fetch it, so no redirect comes back and the
    // sign-in keeps waiting until it is cancelled.
    zr::browser::setOpener([](const QUrl&) { return true; });
    auto observer = std::make_shared<RecordingObserver>();
    ASSERT_TRUE(mendeley->importFileURLs({}, observer));
    ASSERT_TRUE(runMainLoopUntil([&] { return bool(*cancelWaiting()); }, patience));
    const std::function<void()> cancel = *cancelWaiting();
    cancel();
    ASSERT_TRUE(runMainLoopUntil([&] { return observer->finished(); }, patience));
    ASSERT_EQ(mendeley->lastErrors().size(), 1);
    EXPECT_EQ(mendeley->lastErrors().first(), ZRError(ZRImporterMendeley::cocoaErrorDomain, ZRImporterMendeley::userCancelledCode));
    EXPECT_TRUE(service.requestsTo("/documents").isEmpty());

    ZROAuth2Configuration unconfigured = configuration();
    // Without a secret the configuration is incomplete, and the run must end by itself although
    // the opener still answers no sign-in; runImport() would time out if the importer waited for
    // the browser.
    unconfigured.clientSecret.clear();
    mendeley->setConfiguration(unconfigured);
    const auto second = runImport();
    ASSERT_EQ(mendeley->lastErrors().size(), 1);
    EXPECT_EQ(mendeley->lastErrors().first(), ZRError(QStringLiteral("ZRImporterMendeley"), ZRImporterMendeley::authenticationFailedCode));
    EXPECT_EQ(second->events().filter(QStringLiteral("finish")).size(), 1);
}

// A service whose pages never end: after the first page of documents, every
// page names a next page under a new address, with nothing or with the
// first page's documents again, or is no list at all. The walk stops at the
// second page with an error, and the first page's documents are imported once.
TEST_F(MendeleyImportTest, AListOfPagesThatNeverEndsStopsAtAnEmptyRepeatedOrMalformedPage)
{
    enum class Later { Empty, Repeated, Malformed };
    const struct {
        const char* what;
        Later later;
    } cases[] = {{"empty pages", Later::Empty}, {"the first page again", Later::Repeated},
        {"a page that is no list", Later::Malformed}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        service.server.clearRequests();
        service.server.setHandler([&](const zr::test::RecordedRequest& request) {
            if (request.path() != "/documents")
                return service.answer(request);
            const int marker = MendeleyService::queryValue(request, QStringLiteral("marker")).toInt();
            QJsonArray records;
            // At marker 0 each case gives the same good page with doc-a and doc-b. Later pages are
            // an empty array, that page again, or an object where a list is expected.
            if (marker == 0 || c.later == Later::Repeated)
                records = {service.documents.at(0), service.documents.at(1)};
            RecordedAnswer answer = RecordedAnswer::text(200, "application/json",
                c.later == Later::Malformed && marker > 0 ? QByteArray(R"({"id":"doc-a"})")
                                                          : QJsonDocument(records).toJson(QJsonDocument::Compact));
            // Far more than will come, so reaching the announced number cannot be what ends the
            // walk.
            answer.headers.append(qMakePair(QByteArray("Mendeley-Count"), QByteArray("1000")));
            // The marker grows by 2 with each page, so no address comes twice and a check for
            // repeated addresses would not stop the walk.
            answer.headers.append(qMakePair(QByteArray("Link"),
                "<" + service.server.baseAddress().toUtf8() + "/documents?marker=" + QByteArray::number(marker + 2)
                    + ">; rel=\"next\""));
            return answer;
        });
        const auto observer = runImport();
        EXPECT_EQ(observer->events().filter(QStringLiteral("finish")).size(), 1);
        const auto errors = mendeley->lastErrors();
        ASSERT_EQ(errors.size(), 1);
        EXPECT_EQ(errors.first(), ZRError(ZRHTTPErrorDomain, ZRHTTPErrorBadServerResponse));
        EXPECT_EQ(service.requestsTo("/documents").size(), 2);
        EXPECT_TRUE(imported(QStringLiteral("doc-a")));
        EXPECT_TRUE(imported(QStringLiteral("doc-b")));
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Publication WHERE title = 'Alpha Book'")), 1);
        // An incomplete list of documents lists no folders.
        EXPECT_TRUE(service.requestsTo("/folders").isEmpty());
    }
}

// The import controller's cancel (what the app's Stop calls) reaches the run,
// which schedules no operations of its own: once the page on its way has
// come, nothing more is asked for, the documents that came stay, and the
// observer hears one end, with the cancellation.
TEST_F(MendeleyImportTest, CancellingThroughTheImportControllerStopsTheRunAndKeepsWhatCame)
{
    constexpr int documents = 600;
    // The page at marker 20 is the eleventh of 300, so ten pages with 20 documents are stored
    // before the run is stopped, and most of the list is still ahead.
    constexpr int heldAt = 20;
    service.documents = {};
    service.folders = {json(R"({"id":"f-top","name":"Top"})")};
    for (int i = 0; i < documents; ++i)
        service.documents.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("doc-%1").arg(i)},
            {QStringLiteral("title"), QStringLiteral("Paper %1").arg(i)}, {QStringLiteral("file_attached"), true}});
    // The page at the marker waits (bounded) until the test has cancelled.
    std::promise<void> cancelled;
    std::shared_future<void> released = cancelled.get_future().share();
    service.server.setHandler([&, released](const zr::test::RecordedRequest& request) {
        if (request.path() == "/documents"
            && MendeleyService::queryValue(request, QStringLiteral("marker")).toInt() == heldAt)
            released.wait_for(patience);
        return service.answer(request);
    });
    const auto publications = [&] { return count(QStringLiteral("SELECT COUNT(*) FROM Publication")); };
    auto observer = std::make_shared<RecordingObserver>();
    // Started by hand instead of by runImport(), which would not return until the end of the run.
    ASSERT_TRUE(mendeley->importFileURLs({}, observer));
    // Waits until everything before the held page is in the library. The list of documents cannot
    // get further, so the cancel meets the run at a known point.
    ASSERT_TRUE(runMainLoopUntil([&] { return publications() >= heldAt; }, patience));
    ASSERT_FALSE(observer->finished());
    controller->cancelOperationsForObserver(observer);
    // Released after the cancel, so the held page arrives at a run that is already cancelled.
    cancelled.set_value();
    ASSERT_TRUE(runMainLoopUntil([&] { return observer->finished(); }, patience));
    // The number is taken at the end of the run and must still be the same 300 ms later, so a late
    // request by leftover work would be noticed.
    const qsizetype asked = service.server.requests().size();
    runMainLoopUntil([] { return false; }, 300ms);
    EXPECT_EQ(service.server.requests().size(), asked);

    // The held page was asked for before the cancel, and the files of the
    // documents stored by then; nothing after it: not the next page, not the
    // files of the held page's documents, not the folders.
    EXPECT_EQ(service.requestsTo("/documents").size(), heldAt / service.pageSize + 1);
    const auto fileLists = service.requestsTo("/files");
    // An upper bound and not an exact number, since the cancel may come before the file lists of
    // all stored documents were asked for.
    EXPECT_LE(fileLists.size(), heldAt);
    // mid(4) cuts off the doc- in front, so doc-19 gives 19; ids from 20 up belong to the held
    // page.
    for (const auto& request : fileLists)
        EXPECT_LT(MendeleyService::queryValue(request, QStringLiteral("document_id")).mid(4).toInt(), heldAt);
    EXPECT_TRUE(service.requestsTo("/folders").isEmpty());
    EXPECT_EQ(observer->events().filter(QStringLiteral("finish")).size(), 1);
    const auto errors = mendeley->lastErrors();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.first().code(), ZROperationCancelledError);
    // The held page came after the cancel and is stored too.
    EXPECT_EQ(publications(), heldAt + service.pageSize);
    EXPECT_TRUE(imported(QStringLiteral("doc-0")));
    EXPECT_FALSE(imported(QStringLiteral("doc-%1").arg(documents - 1)));
}

// The sign-in and a small library against a service whose OAuth 2 checks
// are oauthlib's web-application server: redirect, state, PKCE, client
// authentication and bearer tokens must pass them; a forged state is refused.
TEST_F(MendeleyImportTest, SignInAndCallsPassAnotherImplementationsChecks)
{
    // The forged round comes first: it must leave peer-1 out of the library, which could not be
    // checked after the granted round has imported it.
    for (const bool forge : {true, false}) {
        SCOPED_TRACE(forge ? "forged state" : "granted");
        // Each round gets a peer process of its own, started with the client id and secret the
        // importer will use, plus the word forge in the first round.
        zr::test::LoopbackPythonPeer peer(zr::test::fixturesPath() + QStringLiteral("/mendeley/oauth2_peer.py"),
            forge ? QStringList{configuration().clientID, configuration().clientSecret, QStringLiteral("forge")}
                  : QStringList{configuration().clientID, configuration().clientSecret});
        if (!peer.started())
            GTEST_SKIP() << "python3 is not installed";
        if (peer.missingModule())
            GTEST_SKIP() << "python3-oauthlib is not installed";
        const int port = peer.port();
        ASSERT_GT(port, 0) << peer.finish().toStdString();

        ZROAuth2Configuration atPeer = configuration();
        const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(port);
        atPeer.authorizationURL = QUrl(base + QStringLiteral("oauth/authorize"));
        atPeer.tokenURL = QUrl(base + QStringLiteral("oauth/token"));
        atPeer.apiBaseURL = QUrl(base);
        atPeer.scope = QStringLiteral("all");
        mendeley->setConfiguration(atPeer);
        const auto observer = runImport();
        // End of input, then a bounded wait for the exit, and after that what the peer has to say:
        // any text from it fails the test, even when the import itself went well.
        peer.process().closeWriteChannel();
        EXPECT_TRUE(peer.process().waitForFinished(10000));
        const QByteArray complaints = peer.finish();
        EXPECT_TRUE(complaints.isEmpty()) << complaints.toStdString();
        const auto errors = mendeley->lastErrors();
        if (forge) {
            ASSERT_EQ(errors.size(), 1);
            EXPECT_EQ(errors.first().code(), ZRImporterMendeley::authenticationFailedCode);
            // The outer error is the one for a failed sign-in; the reason lies beneath it and has
            // to be the state, so a sign-in that failed for something else does not pass.
            ASSERT_TRUE(errors.first().underlyingError());
            EXPECT_EQ(*errors.first().underlyingError(), ZRError(ZROAuth2ErrorDomain, ZROAuth2ErrorStateMismatch));
            EXPECT_FALSE(imported(QStringLiteral("peer-1")));
        } else {
            EXPECT_TRUE(errors.isEmpty()) << errors.value(0).debugDescription().toStdString();
            ASSERT_TRUE(imported(QStringLiteral("peer-1")));
            EXPECT_EQ(imported(QStringLiteral("peer-1"))->title(), QStringLiteral("Checked Alpha"));
            EXPECT_EQ(titlesIn(QStringLiteral("Checked Folder")), QStringList({"Checked Alpha", "Checked Beta"}));
        }
    }
}

} // namespace
