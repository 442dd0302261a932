// The Drive link's library side against the Drive fake on 127.0.0.1 and a
// real library: allow-listed folders imported with their files (once, however
// many cycles run), publications uploaded as EndNote XML records or their
// files, descriptions kept as Inkwright records, and linked collections
// mirrored without ever deleting a user's document.

#include "ZRFoundation/services/drive/ZRGoogleDriveLibraryLink.h"

#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/files/ZRNetworkStatusController.h"
#include "ZRFoundation/files/library/ZRFileController.h"
#include "ZRFoundation/files/thumbnails/ZRThumbnailController.h"
#include "ZRFoundation/files/thumbnails/ZRThumbnailPictures.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionItem.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/services/drive/bindings/ZRGoogleDriveBindings.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "ZRFoundation/storage/store/ZRPersistentQueueEventStoreCoordinator.h"
#include "platform/dispatch/ZRDispatchDrain.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/operations/ZRManualClock.h"
#include "platform/secrets/ZRSecretStore.h"
#include "tests/files/thumbnails/ThumbnailTestSupport.h"
#include "tests/plugins/PluginTestSupport.h"
#include "tests/services/drive/DriveTestService.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUrlQuery>

using namespace Qt::Literals::StringLiterals;

namespace {

using zr::test::RecordedRequest;
using zr::test::drive::DriveService;

// The two office types serve on both sides of the tests: as the type of a Drive entry or the key
// of an export, and as the type expected of the file record that comes out of it.
const QString docxType = u"application/vnd.openxmlformats-officedocument.wordprocessingml.document"_s;
const QString xlsxType = u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"_s;

// Turns the event loop and the dispatch queues by hand until the condition holds, since the link's
// work runs on both. With the default 4000 turns the sleeps alone come to 0.8 s before it gives
// up. A condition that is always false makes it a pump of fixed length, which is how cycle() uses
// it.
template <class Predicate> bool pumpLinkUntil(Predicate done, int turns = 4000)
{
    // The condition is asked before each turn, so one that already holds costs no turn. It is
    // asked many times and must bear repeating.
    for (int turn = 0; turn < turns && !done(); ++turn) {
        QCoreApplication::processEvents();
        static_cast<void>(zr::drainDispatch(std::chrono::milliseconds(5)));
        QThread::usleep(200);
    }
    // Asked once more because the loop may have ended by its count, and the last turn may have
    // made the condition true.
    return done();
}

// Runs a program to its end; its standard output, or none when it failed.
std::optional<QByteArray> runTool(const QString& program, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(program, arguments);
    // A program that does not exist fails here, so the caller gets no value rather than a wait for
    // an end that never comes.
    if (!process.waitForStarted(30000))
        return std::nullopt;
    // The input must be followed by closing the channel: a tool that reads its standard input to
    // the end, as jq does, would otherwise wait until the time limit.
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return std::nullopt;
    // A tool that succeeds silently gives an empty array, not an absent one. A bare truth test on
    // the result therefore asks whether the tool succeeded, not whether it printed anything.
    return process.readAllStandardOutput();
}

// A PDF and a docx made by the office suite from a small text, once, and the
// checked-in xlsx.
struct OfficeFixtures {
    QByteArray pdf;
    QByteArray xlsx;
    QByteArray docx;
};
const OfficeFixtures* officeFixtures()
{
    // The static runs the conversions once per process and keeps a failure as well: after one
    // failed attempt every later call returns null without starting the office suite again. The
    // pointer handed out stays good until the program ends.
    static const std::optional<OfficeFixtures> made = []() -> std::optional<OfficeFixtures> {
        const QString soffice = QStandardPaths::findExecutable(u"soffice"_s);
        if (soffice.isEmpty())
            return std::nullopt;
        static QTemporaryDir folder;
        const QDir dir(folder.path());
        // The file closes as the lambda returns, so the converter started afterwards finds the
        // whole text on disk. A short write counts as a failure.
        const auto write = [&](const QString& name, const QByteArray& text) {
            QFile out(dir.filePath(name));
            return out.open(QIODevice::WriteOnly) && out.write(text) == text.size();
        };
        if (!write(u"notes.txt"_s, "Reading notes on loopback servers.\n"))
            return std::nullopt;
        // A profile of its own keeps the conversion apart from an office suite the user has open,
        // which would otherwise hold the lock on the shared profile or take over the request.
        const QStringList profile = {u"-env:UserInstallation=file://"_s + dir.filePath(u"profile"_s), u"--headless"_s};
        // One run per target. The output takes the base name of the input, so notes.txt becomes
        // notes.pdf and then notes.docx in the same folder, the names read back below.
        for (const QString& target : {u"pdf"_s, u"docx"_s})
            if (!runTool(soffice, profile + QStringList{u"--convert-to"_s, target, u"--outdir"_s, dir.path(),
                                         dir.filePath(u"notes.txt"_s)}))
                return std::nullopt;
        // A file that cannot be opened reads as empty, which the check on the finished fixtures
        // turns into a failure.
        const auto read = [&](const QString& name) {
            QFile in(dir.filePath(name));
            return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
        };
        QFile sheet(zr::test::fixturesPath() + u"/drive/citations.xlsx"_s);
        if (!sheet.open(QIODevice::ReadOnly))
            return std::nullopt;
        OfficeFixtures fixtures{read(u"notes.pdf"_s), sheet.readAll(), read(u"notes.docx"_s)};
        // The converter's exit code alone does not prove that it wrote a file, so the results are
        // looked at as well: the PDF by its leading mark, the other two by not being empty.
        if (!fixtures.pdf.startsWith("%PDF") || fixtures.xlsx.isEmpty() || fixtures.docx.isEmpty())
            return std::nullopt;
        return fixtures;
    }();
    return made ? &*made : nullptr;
}

// The fixture swaps process-wide state (secret store, clock, shared allow list) for the length of
// a test. SetUp() does not sign in: a test first fills the fake and the library's settings, then
// calls start(), then drives time with cycle() and settle().
class GoogleDriveLibraryLinkTest : public zr::test::plugins::LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        // A fatal assertion only leaves the function it stands in. Without this check the set-up
        // would go on with a library that may not have opened.
        if (HasFatalFailure())
            return;
        ZRSecretStore::setDefaultStore(secrets);
        // From here on shared time stands still until a test moves it, so delays pass at the
        // test's pace and not the machine's.
        ZRClock::setShared(clock);
        // The allow list is shared by the whole process. It is reset here and again in TearDown(),
        // so that no folder allowed in one test is still allowed in the next.
        ZRGoogleServicesController::resetSharedWhitelist();
        publications = std::dynamic_pointer_cast<ZRPublicationsController>(
            library()->controllerOfClass(ZRPublicationsController::controllerClassName));
        collections = std::dynamic_pointer_cast<ZRCollectionsController>(
            library()->controllerOfClass(ZRCollectionsController::controllerClassName));
        pdfs = std::dynamic_pointer_cast<ZRPDFsController>(library()->controllerOfClass(ZRPDFsController::controllerClassName));
        // The casts above give null both for a controller that is absent and for one of another
        // class; this line catches both.
        ASSERT_TRUE(publications && collections && pdfs);
        // Registered before any controller exists, so that the completion of the very first list
        // is counted too; start() waits for exactly that one.
        center = ZRNotificationCenter::defaultCenter().addObserver(this,
            ZRGoogleDriveFeedRequestsDidCompleteNotification, {}, [this](const ZRNotification&) { ++completedCycles; });
    }
    void TearDown() override
    {
        // The observer holds a bare pointer to this fixture, so it goes before anything else is
        // taken apart.
        ZRNotificationCenter::defaultCenter().removeObserver(center);
        // The controller is null when a test was skipped or failed before it reached start().
        if (controller) {
            // Empty steps and suspended operations come before the link is released, so that no
            // further cycle calls into it while it goes away.
            controller->setCycleSteps({}, {});
            controller->suspendAllOperations();
        }
        link.reset();
        controller.reset();
        // Lets work that is already queued run out while the test's secret store and library are
        // still in place; both are taken away just below.
        static_cast<void>(zr::drainDispatch(std::chrono::milliseconds(2000)));
        ZRGoogleServicesController::resetSharedWhitelist();
        ZRSecretStore::setDefaultStore(nullptr);
        LibraryFixture::TearDown();
    }

    // A signed-in controller over the library with the link installed, its
    // first list done.
    void start()
    {
        ZROAuth2Configuration configuration;
        configuration.clientID = u"dummy-client.example"_s;
        configuration.clientSecret = u"dummy-secret"_s;
        // Both the API and the token address point at the fake, so neither listing nor signing in
        // leaves the machine.
        configuration.apiBaseURL = drive.server.url(u"/drive/v3/"_s);
        configuration.tokenURL = drive.server.url(u"/token"_s);
        configuration.tokenService = ZRGooglePlusKeychainAuthItemName;
        auto client = ZROAuth2Client::create(configuration, u"test.drive.link"_s);
        // Only the access token is given; the other two fields stay empty. Setting it is what
        // makes the client count as signed in.
        client->setTokens(ZROAuth2Tokens{u"drive-access"_s, {}, {}});
        controller = ZRGoogleServicesController::make(client, library());
        link = ZRGoogleDriveLibraryLink::install(controller);
        ASSERT_TRUE(link);
        // Waits for the first list, which brings the count to 1. A failure here returns from
        // start() only, which is why each caller asks HasFatalFailure() straight afterwards.
        ASSERT_TRUE(settle([&] { return completedCycles == 1; }));
    }

    // For conditions that may hang on a delay. It first lets the work at hand run out, and only
    // then moves the clock by one second, at most 12 times. In all that is 12 s of manual time and
    // up to 13 rounds of pumping, the last of them after the final step.
    template <class Predicate> bool settle(Predicate done)
    {
        for (int step = 0; step < 12; ++step) {
            if (pumpLinkUntil(done))
                return true;
            clock->advance(std::chrono::milliseconds(1000));
        }
        return pumpLinkUntil(done);
    }

    // One refresh cycle, to its end and that of the requests it started.
    void cycle()
    {
        // Read before the refresh is asked for, so a cycle that completes at once is still seen as
        // new. The test below is "greater than", so a second completion in the meantime does no
        // harm.
        const int before = completedCycles;
        controller->refreshDocumentList();
        ASSERT_TRUE(settle([&] { return completedCycles > before; }));
        // The downloads and uploads the cycle asked for.
        for (int i = 0; i < 6; ++i) {
            // Each round moves time by one second and then pumps all 150 turns, 6 s of manual time
            // in total. Nothing checks that the requests have ended: a test that needs a certain
            // result waits for it with settle().
            clock->advance(std::chrono::milliseconds(1000));
            pumpLinkUntil([] { return false; }, 150);
        }
    }

    // Counts over all requests since the test began, not since the last cycle. A count of 1 after
    // three cycles thus proves that nothing was asked for again. Without a query key every query
    // matches; with "removeParents" and "fold-a" only requests carrying that very pair do.
    int requestsMatching(const QByteArray& method, const QByteArray& path, const QString& queryKey = {},
        const QString& queryValue = {}) const
    {
        int count = 0;
        for (const RecordedRequest& request : drive.server.requests())
            if (request.method == method && request.path() == path
                && (queryKey.isEmpty() || DriveService::queryValue(request, queryKey) == queryValue))
                ++count;
        return count;
    }

    // "Shared", linked to the folder "fold-a".
    std::shared_ptr<ZRCollection> linkedCollection()
    {
        auto shared = collections->newCollectionWithName(u"Shared"_s, 0, nullptr);
        shared->setGoogleDriveIdentifier(u"fold-a"_s);
        // A failed save gives null, and so do the failed saves in linkedPublication(), so callers
        // assert on the pointer before they use it.
        return shared->save() ? shared : nullptr;
    }

    // "Kept", linked to the document "doc-1".
    std::shared_ptr<ZRPublication> linkedPublication()
    {
        auto publication = publications->newPublicationOfType(0, 0, false);
        publication->setTitle(u"Kept"_s);
        if (!publication->save())
            return nullptr;
        publication->setGoogleDriveIdentifier(u"doc-1"_s);
        return publication->save() ? publication : nullptr;
    }

    std::shared_ptr<ZRPublication> publicationOfDocument(const QString& id)
    {
        // Null when no publication carries the identifier, so this serves to prove that an import
        // took place and also that none did.
        return std::dynamic_pointer_cast<ZRPublication>(zr::drive::objectWithGoogleDriveIdentifier(*publications, id));
    }

    // Declared first and therefore destroyed last: the server is still there while the controller
    // and the link go.
    DriveService drive;
    const std::shared_ptr<ZRMemorySecretStore> secrets = std::make_shared<ZRMemorySecretStore>();
    const std::shared_ptr<ZRManualClock> clock = std::make_shared<ZRManualClock>();
    std::shared_ptr<ZRGoogleServicesController> controller;
    std::shared_ptr<ZRGoogleDriveLibraryLink> link;
    std::shared_ptr<ZRPublicationsController> publications;
    std::shared_ptr<ZRCollectionsController> collections;
    std::shared_ptr<ZRPDFsController> pdfs;
    ZRNotificationCenter::Token center{};
    // Atomic, so that the count holds even if a completion is announced on a thread other than the
    // one that pumps.
    std::atomic<int> completedCycles{0};
};

TEST(GoogleDriveLibraryLinkFormatsTest, defaultFormatsAreThoseTheExportAPIHandsOut)
{
    struct Row {
        QString mimeType;
        QString format;
    };
    // An empty format means there is nothing to export to by default. That holds for forms and
    // folders among the Google kinds, and for ordinary files such as PDF and xlsx, which have
    // bytes of their own to download.
    const Row rows[] = {
        {u"application/vnd.google-apps.document"_s, u"docx"_s},
        {u"application/vnd.google-apps.drawing"_s, u"svg"_s},
        {u"application/vnd.google-apps.spreadsheet"_s, u"xlsx"_s},
        {u"application/vnd.google-apps.presentation"_s, u"pptx"_s},
        {u"application/vnd.google-apps.form"_s, QString()},
        {u"application/vnd.google-apps.folder"_s, QString()},
        {u"application/pdf"_s, QString()},
        {xlsxType, QString()},
    };
    for (const Row& row : rows) {
        ZRGoogleDriveEntry entry;
        entry.identifier = u"x"_s;
        entry.mimeType = row.mimeType;
        EXPECT_EQ(ZRGoogleDriveLibraryLink::defaultExportFormatForDocument(entry), row.format)
            << row.mimeType.toStdString();
        // Each default format must also translate into a type that can be asked of the export
        // call; a format without one could not be requested.
        if (!row.format.isEmpty())
            EXPECT_FALSE(ZRGoogleDriveLibraryLink::exportMIMETypeForFormat(row.format).isEmpty());
    }
    // An absent entry is a valid question and has no format.
    EXPECT_TRUE(ZRGoogleDriveLibraryLink::defaultExportFormatForDocument(std::nullopt).isEmpty());
}

TEST(GoogleDriveLibraryLinkFormatsTest, uploadOptionsBecomeConversionAndRecognitionLanguage)
{
    struct Row {
        QVariantMap options;
        QString kind;
        QString converted;
        QString language;
    };
    const QString googleDoc = u"application/vnd.google-apps.document"_s;
    // Columns: options, kind of the row, expected conversion, expected recognition language. A
    // conversion needs the send-original option to be present and false: with no options at all
    // nothing is converted. A language needs recognition switched on and a known number: 2 gives
    // "ja" with recognition and nothing without it, while 4 gives nothing either way.
    const Row rows[] = {
        {{}, googleDoc, {}, {}},
        {{{ZRGoogleServiceUploadOptionSendOriginal, false}}, googleDoc, googleDoc, {}},
        {{{ZRGoogleServiceUploadOptionSendOriginal, true}}, googleDoc, {}, {}},
        // A PDF row keeps its file: it names no Google kind.
        {{{ZRGoogleServiceUploadOptionSendOriginal, false}}, u"application/pdf"_s, {}, {}},
        {{{ZRGoogleServiceUploadOptionShouldOCRKey, true}, {ZRGoogleServiceUploadOptionLanguageKey, 1}}, googleDoc, {},
            u"de"_s},
        {{{ZRGoogleServiceUploadOptionShouldOCRKey, true}, {ZRGoogleServiceUploadOptionLanguageKey, 2}}, googleDoc, {},
            u"ja"_s},
        {{{ZRGoogleServiceUploadOptionShouldOCRKey, true}, {ZRGoogleServiceUploadOptionLanguageKey, 3}}, googleDoc, {},
            u"en"_s},
        {{{ZRGoogleServiceUploadOptionShouldOCRKey, true}, {ZRGoogleServiceUploadOptionLanguageKey, 4}}, googleDoc, {},
            {}},
        {{{ZRGoogleServiceUploadOptionShouldOCRKey, false}, {ZRGoogleServiceUploadOptionLanguageKey, 2}}, googleDoc, {},
            {}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ZRGoogleDriveLibraryLink::conversionTargetForOptions(row.options, row.kind), row.converted);
        // Starts empty for each row and stays so when the query has no such parameter, which is
        // what the rows with an empty language expect.
        QString language;
        for (const auto& [key, value] : ZRGoogleDriveLibraryLink::uploadQueryForOptions(row.options))
            if (key == u"ocrLanguage"_s)
                language = value;
        EXPECT_EQ(language, row.language);
    }
}

TEST_F(GoogleDriveLibraryLinkTest, twoCyclesImportEachAllowListedDocumentOnceWithItsFiles)
{
    const OfficeFixtures* office = officeFixtures();
    if (!office)
        GTEST_SKIP() << "soffice cannot make the fixtures";
    drive.pageSize = 10;
    // Two folders, of which only fold-a will be allowed. It holds one document of each sort: a
    // Google document, a PDF and an ordinary office file. doc-x sits in the other folder and must
    // stay out.
    drive.files = QJsonArray{DriveService::file(u"fold-a"_s, u"Reading"_s, ZRGoogleDriveFolderMIMEType),
        DriveService::file(u"fold-b"_s, u"Private"_s, ZRGoogleDriveFolderMIMEType),
        DriveService::file(u"doc-n"_s, u"Notes"_s, ZRGoogleDriveDocumentMIMEType, {u"fold-a"_s}),
        DriveService::file(u"pdf-1"_s, u"Paper.pdf"_s, ZRGoogleDrivePDFMIMEType, {u"fold-a"_s}),
        DriveService::file(u"xl-1"_s, u"Sheet.xlsx"_s, xlsxType, {u"fold-a"_s}),
        DriveService::file(u"doc-x"_s, u"Hidden"_s, ZRGoogleDriveDocumentMIMEType, {u"fold-b"_s})};
    // A Google document has no bytes of its own, so it is served as exports, keyed by identifier
    // and type. The PDF and the sheet are served as media.
    drive.exports.insert(u"doc-n|application/pdf"_s, office->pdf);
    drive.exports.insert(u"doc-n|"_s + docxType, office->docx);
    drive.media.insert(u"pdf-1"_s, office->pdf);
    drive.media.insert(u"xl-1"_s, office->xlsx);
    // An import takes both settings, the switch and the allow list; the next test shows that the
    // list alone does nothing. They are written before start() builds the controller over this
    // library.
    ASSERT_TRUE(library()->setMetadataBoolValue(true, ZRGoogleSyncGoogleDriveMetadataKey));
    ASSERT_TRUE(library()->setMetadataArrayValue(QVariantList{u"fold-a"_s}, ZRGoogleDriveWhitelistMetadataKey));
    start();
    if (HasFatalFailure())
        return;
    // Gives an empty list while the publication does not exist yet, so it can be polled from the
    // first turn.
    const auto filesOf = [&](const QString& id) {
        const auto publication = publicationOfDocument(id);
        return publication ? pdfs->allPDFsForPublication(publication) : ZRPDFsController::FileList();
    };
    // The first list ran before the link was installed: the next cycle imports.
    cycle();
    // doc-n ends with two files, its PDF and its docx; the other two end with the one file they
    // are.
    ASSERT_TRUE(settle([&] {
        return filesOf(u"doc-n"_s).size() == 2 && filesOf(u"pdf-1"_s).size() == 1 && filesOf(u"xl-1"_s).size() == 1;
    })) << filesOf(u"doc-n"_s).size() << filesOf(u"pdf-1"_s).size() << filesOf(u"xl-1"_s).size() << " suspended "
        << controller->isSuspended() << " exports " << requestsMatching("GET", "/drive/v3/files/doc-n/export");
    // Two more cycles over an unchanged list. An import that did not remember what it had fetched
    // would show up as higher request counts below.
    cycle();
    cycle();

    EXPECT_EQ(requestsMatching("GET", "/drive/v3/files/doc-n/export", u"mimeType"_s, u"application/pdf"_s), 1);
    EXPECT_EQ(requestsMatching("GET", "/drive/v3/files/doc-n/export", u"mimeType"_s, docxType), 1);
    EXPECT_EQ(requestsMatching("GET", "/drive/v3/files/pdf-1", u"alt"_s, u"media"_s), 1);
    // A file that is already a PDF or a sheet is fetched as it is and never exported.
    EXPECT_EQ(requestsMatching("GET", "/drive/v3/files/pdf-1/export"), 0);
    EXPECT_EQ(requestsMatching("GET", "/drive/v3/files/xl-1", u"alt"_s, u"media"_s), 1);
    EXPECT_EQ(requestsMatching("GET", "/drive/v3/files/xl-1/export"), 0);
    EXPECT_FALSE(publicationOfDocument(u"doc-x"_s));

    struct Expected {
        QString id;
        QStringList primaryTypes;
        QStringList supplementTypes;
    };
    // For an exported document the PDF is the primary file and the docx its supplement. The sheet
    // is its own primary file, although it is no PDF.
    const Expected expected[] = {{u"doc-n"_s, {u"application/pdf"_s}, {docxType}},
        {u"pdf-1"_s, {u"application/pdf"_s}, {}}, {u"xl-1"_s, {xlsxType}, {}}};
    const QString qpdf = QStandardPaths::findExecutable(u"qpdf"_s);
    for (const Expected& row : expected) {
        QStringList primary;
        QStringList supplements;
        for (const auto& file : filesOf(row.id)) {
            (file->is_primary() ? primary : supplements).append(file->mime_type());
            EXPECT_EQ(zr::drive::googleDriveETag(*file), u"7"_s) << row.id.toStdString();
            // Without qpdf the contents go unchecked, but the types and counts are still compared.
            if (file->mime_type() == u"application/pdf"_s && !qpdf.isEmpty()) {
                ASSERT_TRUE(QFileInfo(file->full_path()).isFile()) << file->full_path().toStdString();
                EXPECT_TRUE(runTool(qpdf, {u"--check"_s, file->full_path()})) << row.id.toStdString();
            }
        }
        // The lists are compared whole, so a file imported twice fails here as surely as one of
        // the wrong type.
        EXPECT_EQ(primary, row.primaryTypes) << row.id.toStdString();
        EXPECT_EQ(supplements, row.supplementTypes) << row.id.toStdString();
    }
    // The test made no collection itself: the one tied to fold-a comes from the import, and its
    // three publications are doc-n, pdf-1 and xl-1.
    const auto reading = std::dynamic_pointer_cast<ZRCollection>(
        zr::drive::objectWithGoogleDriveIdentifier(*collections, u"fold-a"_s));
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->publications().size(), 3);
    // Each publication joined its folder's collection once over both cycles.
    EXPECT_EQ(collections->collectionItemsForCollection(reading).size(), 3);
    EXPECT_FALSE(zr::drive::objectWithGoogleDriveIdentifier(*collections, u"fold-b"_s));
}

TEST_F(GoogleDriveLibraryLinkTest, withTheSwitchOffACycleImportsNothing)
{
    drive.files = QJsonArray{DriveService::file(u"fold-a"_s, u"Reading"_s, ZRGoogleDriveFolderMIMEType),
        DriveService::file(u"pdf-1"_s, u"Paper.pdf"_s, ZRGoogleDrivePDFMIMEType, {u"fold-a"_s})};
    // The bytes are there to be had, so if nothing arrives the reason is the switch and not a
    // refused download.
    drive.media.insert(u"pdf-1"_s, "%PDF-1.4\n%%EOF\n");
    ASSERT_TRUE(library()->setMetadataBoolValue(false, ZRGoogleSyncGoogleDriveMetadataKey));
    ASSERT_TRUE(library()->setMetadataArrayValue(QVariantList{u"fold-a"_s}, ZRGoogleDriveWhitelistMetadataKey));
    start();
    if (HasFatalFailure())
        return;
    cycle();
    // Checked on the service as well as in the library: with the switch off the file is not even
    // asked for.
    EXPECT_EQ(requestsMatching("GET", "/drive/v3/files/pdf-1", u"alt"_s, u"media"_s), 0);
    EXPECT_FALSE(publicationOfDocument(u"pdf-1"_s));
}

TEST_F(GoogleDriveLibraryLinkTest, aFailedDownloadLeavesNothingInThePrivateFolderAndSuspends)
{
    drive.files = QJsonArray{DriveService::file(u"fold-a"_s, u"Reading"_s, ZRGoogleDriveFolderMIMEType),
        DriveService::file(u"pdf-1"_s, u"Paper.pdf"_s, ZRGoogleDrivePDFMIMEType, {u"fold-a"_s})};
    // No bytes for it: the service refuses the download.
    ASSERT_TRUE(library()->setMetadataBoolValue(true, ZRGoogleSyncGoogleDriveMetadataKey));
    ASSERT_TRUE(library()->setMetadataArrayValue(QVariantList{u"fold-a"_s}, ZRGoogleDriveWhitelistMetadataKey));
    start();
    if (HasFatalFailure())
        return;
    // Taken before the cycle, so that the same folder can be looked into after the failure.
    const QString folder = link->privateFolderPath();
    ASSERT_FALSE(folder.isEmpty());
    // Downloads may be private, so the folder must grant no reading to group or others and no
    // writing to others. The empty permission set on the right means that none of the three bits
    // is left.
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
        QFileDevice::Permissions());
    cycle();
    ASSERT_TRUE(settle([&] { return controller->isSuspended(); }));
    // One request and no more: the failure suspends the controller instead of being tried again.
    EXPECT_EQ(requestsMatching("GET", "/drive/v3/files/pdf-1", u"alt"_s, u"media"_s), 1);
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
    // The publication stands even though its file never came: it is made from the list entry and
    // does not wait for the download.
    const auto publication = publicationOfDocument(u"pdf-1"_s);
    ASSERT_TRUE(publication);
    EXPECT_TRUE(pdfs->allPDFsForPublication(publication).isEmpty());
}

TEST_F(GoogleDriveLibraryLinkTest, aPublicationWithoutFileGoesUpAsItsEndNoteRecordWithItsInkwrightDescription)
{
    // The upload is judged by tools that share no code with the library: jq reads the description,
    // and the two bibutils programs take the record from EndNote XML to MODS and on to BibTeX.
    const QString jq = QStandardPaths::findExecutable(u"jq"_s);
    const QString endx2xml = QStandardPaths::findExecutable(u"endx2xml"_s);
    const QString xml2bib = QStandardPaths::findExecutable(u"xml2bib"_s);
    if (jq.isEmpty() || endx2xml.isEmpty() || xml2bib.isEmpty())
        GTEST_SKIP() << "jq or bibutils are not installed";
    start();
    if (HasFatalFailure())
        return;
    auto publication = publications->newPublicationOfType(0, 0, false);
    publication->setTitle(u"Loopback servers considered harmless"_s);
    ASSERT_TRUE(publication->save());
    // The completion writes to these locals by reference, so the test must not go on to its end
    // before the completion has run; the wait below sees to that.
    std::optional<ZRGoogleDriveEntry> answered;
    ZRError failure;
    bool called = false;
    // Recognition asked for: the record still goes as it is.
    link->uploadPublication(publication,
        {{ZRGoogleServiceUploadOptionShouldOCRKey, true}, {ZRGoogleServiceUploadOptionLanguageKey, 2},
            {ZRGoogleServiceUploadOptionSendOriginal, false}},
        [&](const std::optional<ZRGoogleDriveEntry>& entry, const ZRError& error) {
            answered = entry;
            failure = error;
            called = true;
        });
    ASSERT_TRUE(settle([&] { return called; }));
    ASSERT_TRUE(answered) << failure.debugDescription().toStdString();
    // The identifier the service answered with is now kept on the publication, which is what ties
    // it to its document from then on.
    EXPECT_EQ(ZRGoogleDriveLibraryLink::driveIdentifierOfPublication(*publication), answered->identifier);
    ASSERT_EQ(drive.uploads.size(), 1);

    // A resumable upload opens with a request that carries the metadata and announces the type of
    // the content. The content follows separately and is found in the fake's uploads.
    QList<RecordedRequest> opened;
    for (const RecordedRequest& request : drive.server.requests())
        if (request.path() == "/upload/drive/v3/files")
            opened.append(request);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(DriveService::queryValue(opened[0], u"uploadType"_s), u"resumable"_s);
    // Recognition in a language was asked for, but an XML record holds no picture to recognise, so
    // the parameter is left out.
    EXPECT_TRUE(DriveService::queryValue(opened[0], u"ocrLanguage"_s).isEmpty());
    EXPECT_EQ(opened[0].header("X-Upload-Content-Type"), "application/xml");
    const QJsonObject metadata = QJsonDocument::fromJson(opened[0].body).object();
    // A type in the metadata would ask Drive to convert the upload. None may be there, although
    // the options said not to send the original.
    EXPECT_FALSE(metadata.contains(u"mimeType"_s));
    EXPECT_EQ(metadata.value(u"name"_s).toString(), u"Loopback servers considered harmless"_s);

    // The description is JSON text inside a JSON string, so it is taken out of the metadata first
    // and then parsed on its own. Trimming drops the line end that jq prints.
    const auto description = runTool(jq, {u"-r"_s, u".title"_s}, metadata.value(u"description"_s).toString().toUtf8());
    ASSERT_TRUE(description);
    EXPECT_EQ(description->trimmed(), "Loopback servers considered harmless");

    const auto mods = runTool(endx2xml, {}, drive.uploads[0]);
    ASSERT_TRUE(mods);
    const auto bibtex = runTool(xml2bib, {}, *mods);
    ASSERT_TRUE(bibtex);
    EXPECT_TRUE(bibtex->contains("Loopback servers considered harmless")) << bibtex->toStdString();
    // The record file does not outlive its upload.
    EXPECT_TRUE(QDir(link->privateFolderPath()).entryList(QDir::Files).isEmpty());
}

TEST_F(GoogleDriveLibraryLinkTest, aFileThatCannotBeSentEndsWithItsCode)
{
    start();
    if (HasFatalFailure())
        return;
    QTemporaryDir folder;
    // Neither the ending nor the contents tell a type: the file is there and can be read, yet
    // there is nothing to announce it as.
    const QString unknown = QDir(folder.path()).filePath(u"blob.zzq"_s);
    {
        // The inner block closes the file, so that its bytes are on disk before anything tries to
        // send it.
        QFile out(unknown);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(64, '\x01'));
    }
    struct Row {
        QString path;
        qint64 code;
    };
    // Each row goes wrong in one way only: gone.pdf has a known type but no file, the other has a
    // file but no known type. So each code can have just one cause.
    const Row rows[] = {{QDir(folder.path()).filePath(u"gone.pdf"_s), ZRGoogleServiceErrorMissingFile},
        {unknown, ZRGoogleServiceErrorNoFileType}};
    for (const Row& row : rows) {
        auto publication = publications->newPublicationOfType(0, 0, false);
        publication->setTitle(u"With a file"_s);
        ASSERT_TRUE(publication->save());
        auto file = pdfs->newPDFWithOriginalPath(row.path, true);
        file->setIs_primary(true);
        ASSERT_TRUE(publications->addPDF(file, publication));
        // Makes sure that adding the record did not bring the file into being, which would void
        // the row.
        if (row.code == ZRGoogleServiceErrorMissingFile)
            ASSERT_FALSE(QFileInfo::exists(row.path));
        // Fresh for each row, so the second cannot pass on the answer to the first.
        ZRError failure;
        bool called = false;
        // Without a file on the publication the upload would send its EndNote record instead and
        // succeed, so the row first proves that the file is attached.
        ASSERT_TRUE(publication->pdf()) << row.path.toStdString();
        link->uploadPublication(publication, {}, [&](const std::optional<ZRGoogleDriveEntry>& entry, const ZRError& error) {
            EXPECT_FALSE(entry) << row.path.toStdString();
            failure = error;
            called = true;
        });
        ASSERT_TRUE(settle([&] { return called; }));
        EXPECT_EQ(failure.domain(), ZRGoogleServiceErrorDomain);
        EXPECT_EQ(failure.code(), row.code) << row.path.toStdString();
    }
    EXPECT_TRUE(drive.uploads.isEmpty());
    // Local problems do not suspend the link.
    EXPECT_FALSE(controller->isSuspended());
}

TEST_F(GoogleDriveLibraryLinkTest, aSubCollectionOfALinkedOneGetsExactlyOneFolderOverThreeCycles)
{
    drive.files = QJsonArray{DriveService::file(u"fold-a"_s, u"Shared"_s, ZRGoogleDriveFolderMIMEType)};
    start();
    if (HasFatalFailure())
        return;
    const auto shared = linkedCollection();
    ASSERT_TRUE(shared);
    // Created under the linked collection but with no Drive identifier of its own; gaining one is
    // what the test is about.
    auto child = collections->newCollectionWithName(u"Chapter drafts"_s, 0, shared);
    ASSERT_TRUE(child);
    ASSERT_TRUE(child->save());
    // The test announces the new collection itself, as the link acts on notifications about model
    // objects.
    zr::postNotificationForAddingManagedObject(ZRNotificationCenter::defaultCenter(), child);
    // The announcement and each later cycle are all occasions to make a folder. The first must
    // leave a trace that keeps the others from making a second one.
    for (int i = 0; i < 3; ++i)
        cycle();
    int folders = 0;
    QString made;
    for (const QJsonValue value : drive.files)
        if (value.toObject().value(u"name"_s).toString() == u"Chapter drafts"_s) {
            ++folders;
            made = value.toObject().value(u"id"_s).toString();
            // The new folder lies inside the parent's folder and nowhere else, since the whole
            // list of parents is compared.
            EXPECT_EQ(value.toObject().value(u"parents"_s).toArray(), QJsonArray{u"fold-a"_s});
        }
    EXPECT_EQ(folders, 1);
    // The collection must carry the identifier of the folder really made; a folder that was made
    // but not recorded would be made again.
    EXPECT_EQ(child->googleDriveIdentifier(), made);
}

TEST_F(GoogleDriveLibraryLinkTest, takingAPublicationOutOfALinkedCollectionOnlyTakesItOutOfTheFolder)
{
    drive.files = QJsonArray{DriveService::file(u"fold-a"_s, u"Shared"_s, ZRGoogleDriveFolderMIMEType),
        DriveService::file(u"doc-1"_s, u"Kept"_s, ZRGoogleDrivePDFMIMEType, {u"fold-a"_s})};
    start();
    if (HasFatalFailure())
        return;
    const auto shared = linkedCollection();
    ASSERT_TRUE(shared);
    // The publication is tied to doc-1 before it joins the collection, so the link finds it as a
    // document that already has its place in fold-a.
    const auto publication = linkedPublication();
    ASSERT_TRUE(publication);
    ASSERT_TRUE(publications->addPublication(publication, shared));
    // Its document is listed in the folder already: nothing is sent.
    cycle();
    EXPECT_EQ(drive.uploads.size(), 0);
    EXPECT_EQ(requestsMatching("PATCH", "/drive/v3/files/doc-1"), 0);

    // The library announces the item's deletion itself: nothing is posted here.
    ASSERT_TRUE(publications->removePublicationFromCollection(publication, shared));
    // Taking a document out of a folder is an update that names the parent to remove. The file
    // itself is not touched by it.
    ASSERT_TRUE(settle([&] { return requestsMatching("PATCH", "/drive/v3/files/doc-1", u"removeParents"_s, u"fold-a"_s) > 0; }));
    // One more cycle gives a deletion that was merely delayed the time to show itself.
    cycle();
    for (const RecordedRequest& request : drive.server.requests())
        EXPECT_NE(request.method, "DELETE") << request.target.toStdString();
    // Looking for DELETE requests is not enough, because trashing is an update too. So the state
    // of the document is read as well: still there, not in the trash, and no longer in the folder.
    const QJsonObject kept = drive.files.at(drive.indexOf(u"doc-1"_s)).toObject();
    EXPECT_FALSE(kept.value(u"trashed"_s).toBool());
    EXPECT_FALSE(kept.value(u"parents"_s).toArray().contains(u"fold-a"_s));
}

TEST_F(GoogleDriveLibraryLinkTest, aChangedPublicationRewritesItsDescriptionUnlessOnlyIgnoredPropertiesChanged)
{
    drive.files = QJsonArray{DriveService::file(u"doc-1"_s, u"Kept"_s, ZRGoogleDrivePDFMIMEType)};
    start();
    if (HasFatalFailure())
        return;
    const auto publication = linkedPublication();
    ASSERT_TRUE(publication);
    // Any member of the ignored set will do; the first is taken, so the set must not be empty.
    const QString ignored = *zr::drive::propertiesIgnoredForGoogleDriveMetadataUpdates().begin();
    zr::postNotificationForUpdatingManagedObject(ZRNotificationCenter::defaultCenter(), publication, ignored);
    // That nothing is sent can only be told after some time has passed, hence a whole cycle before
    // the count.
    cycle();
    EXPECT_EQ(requestsMatching("PATCH", "/drive/v3/files/doc-1"), 0);

    publication->setTitle(u"Renamed"_s);
    ASSERT_TRUE(publication->save());
    zr::postNotificationForUpdatingManagedObject(ZRNotificationCenter::defaultCenter(), publication, u"title"_s);
    // The count was 0 just above, so exactly one update must come from the change of title.
    ASSERT_TRUE(settle([&] { return requestsMatching("PATCH", "/drive/v3/files/doc-1") == 1; }));
    const QJsonObject kept = drive.files.at(drive.indexOf(u"doc-1"_s)).toObject();
    // Read from what the fake now holds, so the update must have arrived in full, and as a record
    // that parses.
    const QJsonObject record = QJsonDocument::fromJson(kept.value(u"description"_s).toString().toUtf8()).object();
    EXPECT_EQ(record.value(u"title"_s).toString(), u"Renamed"_s);
}

TEST_F(GoogleDriveLibraryLinkTest, deletingAFolderTrashesItAndUnlinksItsCollection)
{
    drive.files = QJsonArray{DriveService::file(u"fold-a"_s, u"Shared"_s, ZRGoogleDriveFolderMIMEType)};
    start();
    if (HasFatalFailure())
        return;
    const auto shared = linkedCollection();
    ASSERT_TRUE(shared);
    QStringList announced;
    // The address of the list only serves as the observer's identity; the values arrive through
    // the lambda.
    const auto token = ZRNotificationCenter::defaultCenter().addObserver(&announced,
        ZRGoogleDriveFolderDeletionDidCompleteNotification, {},
        [&](const ZRNotification& notification) { announced.append(notification.object().toString()); });
    bool called = false;
    // Starts as an error on purpose: the check for a null error below passes only if the
    // completion really handed one over.
    ZRError failure{ZRGoogleServiceErrorDomain, -1, u"unset"_s};
    link->deleteFolderWithIdentifier(u"fold-a"_s, [&](const ZRError& error) {
        failure = error;
        called = true;
    });
    ASSERT_TRUE(settle([&] { return called; }));
    EXPECT_TRUE(failure.isNull());
    // Equality of the whole list means that the deletion was announced once, and for this folder.
    EXPECT_EQ(announced, QStringList{u"fold-a"_s});
    // The entry is still in the list and merely marked, so the user can bring the folder back.
    EXPECT_TRUE(drive.files.at(drive.indexOf(u"fold-a"_s)).toObject().value(u"trashed"_s).toBool());
    // The library is asked for the collection by its UUID. The collection itself outlives its
    // folder and loses nothing but the link.
    const auto unlinked = std::dynamic_pointer_cast<ZRCollection>(collections->objectWithUUID(shared->uuid()));
    ASSERT_TRUE(unlinked);
    EXPECT_TRUE(unlinked->googleDriveIdentifier().isEmpty());

    // A folder in neither the map nor a fresh list: no completion.
    called = false;
    link->deleteFolderWithIdentifier(u"no-such"_s, [&](const ZRError&) { called = true; });
    cycle();
    EXPECT_FALSE(called);
    for (const RecordedRequest& request : drive.server.requests())
        EXPECT_NE(request.method, "DELETE");
    // The observer writes to a local list, so it is removed before the test ends.
    ZRNotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_THROW(link->deleteDocumentWithIdentifier(u"x"_s, {}), ZRException);
    EXPECT_THROW(link->deleteFolderWithIdentifierErrorHandler(u"x"_s, {}), ZRException);
}

// The file controller of the library following its model changes, its queue
// events in a store of the test's own.
class GoogleDriveLibraryLinkFilingTest : public GoogleDriveLibraryLinkTest {
protected:
    void SetUp() override
    {
        GoogleDriveLibraryLinkTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(queues.isValid());
        // The provider below keeps its own copy of this path, since it is still in use long after
        // this function has returned.
        const QString rows = QDir(queues.path()).filePath(u"QueueEvents.queuedb"_s);
        // The path must be in place before the coordinator is reset, as the new one opens its
        // database there. The other way round, the events would go to the usual store.
        ZRPersistentQueueEventStoreCoordinator::setDatabasePathProvider([rows] { return rows; });
        queueStore = ZRPersistentQueueEventStoreCoordinator::resetDefaultCoordinator();
        ASSERT_TRUE(queueStore && queueStore->isDatabaseOpen());
        files = ZROperationQueueController::create<ZRFileController>();
        files->setLibraryStore(library());
        // Registered before the test signs in, so that the file controller hears of every file the
        // import adds.
        files->registerForNotifications();
    }
    void TearDown() override
    {
        if (files) {
            // The order matters: cancelling first keeps waiting operations from filing anything
            // more, resuming lets a suspended queue run empty, and only then can the wait come to
            // an end.
            files->cancelAllOperations();
            files->resumeAllOperations();
            files->waitUntilAllOperationsAreFinished();
        }
        // Released while the library it works on still exists; the base class takes that away
        // next.
        files.reset();
        GoogleDriveLibraryLinkTest::TearDown();
        if (queueStore)
            queueStore->closeDatabase();
        // The provider is process-wide. Left in place, it would point later tests at a folder that
        // has been deleted.
        ZRPersistentQueueEventStoreCoordinator::setDatabasePathProvider({});
    }

    // Declared before the store and the controller and so destroyed after them: the folder is
    // removed only when nobody uses the database any more.
    QTemporaryDir queues;
    std::shared_ptr<ZRPersistentQueueEventStoreCoordinator> queueStore;
    std::shared_ptr<ZRFileController> files;
};

// Whether the library copies imported files (else it keeps aliases of them).
class GoogleDriveLibraryLinkFilingModes : public GoogleDriveLibraryLinkFilingTest,
                                          public ::testing::WithParamInterface<bool> { };

TEST_P(GoogleDriveLibraryLinkFilingModes, aDownloadCopiedIntoTheLibraryLeavesNoPrivateCopyAndAnAliasedOneStays)
{
    const bool copies = GetParam();
    // The comment in the middle makes the bytes recognisable, so that the comparison further down
    // proves that this download was filed.
    const QByteArray bytes = "%PDF-1.4\n% filed download\n%%EOF\n";
    drive.files = QJsonArray{DriveService::file(u"fold-a"_s, u"Reading"_s, ZRGoogleDriveFolderMIMEType),
        DriveService::file(u"pdf-1"_s, u"Paper.pdf"_s, ZRGoogleDrivePDFMIMEType, {u"fold-a"_s})};
    drive.media.insert(u"pdf-1"_s, bytes);
    // The one setting in which the two runs of this test differ.
    ASSERT_TRUE(library()->setMetadataBoolValue(copies, ZRCopyFilesUponImportKey));
    ASSERT_TRUE(library()->setMetadataBoolValue(true, ZRGoogleSyncGoogleDriveMetadataKey));
    ASSERT_TRUE(library()->setMetadataArrayValue(QVariantList{u"fold-a"_s}, ZRGoogleDriveWhitelistMetadataKey));
    start();
    if (HasFatalFailure())
        return;
    // Noted while the link is alive, for comparison with the place where the file ends up.
    const QDir privateFolder(link->privateFolderPath());
    ASSERT_TRUE(privateFolder.exists());
    cycle();
    if (HasFatalFailure())
        return;
    std::shared_ptr<ZRPDF> filed;
    ASSERT_TRUE(settle([&] {
        const auto publication = publicationOfDocument(u"pdf-1"_s);
        const auto all = publication ? pdfs->allPDFsForPublication(publication) : ZRPDFsController::FileList();
        // Assigned anew at each poll, so the record is the latest one when the wait ends. Waiting
        // for a path and for both operation counts to reach zero rules out looking at a file that
        // is still being moved.
        filed = all.size() == 1 ? all.first() : nullptr;
        return filed && !filed->path().isEmpty() && files->operationCount() == 0
            && files->scheduledOperationCount() == 0;
    })) << "record "
        << bool(filed) << " ops " << files->operationCount();
    // The file controller's announcement of the filed file reaches the link.
    pumpLinkUntil([] { return false; }, 50);
    EXPECT_EQ(filed->is_alias(), !copies);
    // Where the file controller finds the file (an alias followed).
    const QString path = files->pathForPDF(filed.get());
    ASSERT_FALSE(path.isEmpty());
    QFile stored(path);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly)) << path.toStdString();
    EXPECT_EQ(stored.readAll(), bytes);
    // A copy in the library makes the private one needless; an alias stands
    // for the private copy, which then stays.
    EXPECT_EQ(QFileInfo(path).absolutePath() == privateFolder.absolutePath(), !copies) << path.toStdString();
    // With copying on, the private folder is empty again; with aliases it holds exactly the one
    // file the library points to.
    EXPECT_EQ(privateFolder.entryList(QDir::Files).size(), copies ? 0 : 1);
    // The library's file outlives the link, and the program.
    controller->setCycleSteps({}, {});
    // The same order as in TearDown(), which later repeats it without effect on a link that is
    // already gone.
    controller->suspendAllOperations();
    link.reset();
    // Matters most for the alias: its target lies in the link's private folder, which therefore
    // must not vanish together with the link.
    EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
}

// Bool() gives false and then true, so the runs are called "aliased" and "copied" in that order.
INSTANTIATE_TEST_SUITE_P(CopiedOrAliased, GoogleDriveLibraryLinkFilingModes, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "copied" : "aliased"; });

TEST_F(GoogleDriveLibraryLinkTest, anImportedDocumentsThumbnailIsWrittenWhereTheThumbnailControllerReadsIt)
{
    QTemporaryDir pictures;
    ASSERT_TRUE(pictures.isValid());
    // The thumbnail controller gets folders of the test's own, so no picture of an installed
    // library is read or replaced.
    zr::test::makePictureFolders(pictures.path());
    if (HasFatalFailure())
        return;
    const QDir root(pictures.path());
    const auto thumbnails
        = ZROperationQueueController::create<ZRThumbnailController>(std::make_shared<ZRThumbnailPictures>(
            root.filePath(u"Thumbnails"_s), root.filePath(u"Icons"_s), root.filePath(u"Images"_s)));
    QByteArray png;
    {
        // The block closes the buffer before its bytes are handed to the fake.
        QBuffer buffer(&png);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
        ASSERT_TRUE(zr::test::filledImage(QSize(40, 30), QColor(30, 120, 200)).save(&buffer, "PNG"));
    }
    // One picture on the service, one on another origin (never fetched: the
    // access token goes to the service only).
    const QUrl elsewhere(u"http://127.0.0.1:9/thumb/pdf-2.png"_s);
    drive.thumbnails.insert("/thumb/pdf-1.png", png);
    // The two entries differ in the origin of their thumbnail only; both files can be downloaded
    // and both are imported.
    QJsonObject first = DriveService::file(u"pdf-1"_s, u"Paper.pdf"_s, ZRGoogleDrivePDFMIMEType, {u"fold-a"_s});
    first.insert(u"thumbnailLink"_s, drive.server.url(u"/thumb/pdf-1.png"_s).toString());
    QJsonObject second = DriveService::file(u"pdf-2"_s, u"Other.pdf"_s, ZRGoogleDrivePDFMIMEType, {u"fold-a"_s});
    second.insert(u"thumbnailLink"_s, elsewhere.toString());
    drive.files = QJsonArray{DriveService::file(u"fold-a"_s, u"Reading"_s, ZRGoogleDriveFolderMIMEType), first, second};
    drive.media.insert(u"pdf-1"_s, "%PDF-1.4\n%%EOF\n");
    drive.media.insert(u"pdf-2"_s, "%PDF-1.4\n%%EOF\n");
    ASSERT_TRUE(library()->setMetadataBoolValue(true, ZRGoogleSyncGoogleDriveMetadataKey));
    ASSERT_TRUE(library()->setMetadataArrayValue(QVariantList{u"fold-a"_s}, ZRGoogleDriveWhitelistMetadataKey));
    QStringList announced;
    const auto token = ZRNotificationCenter::defaultCenter().addObserver(
        &announced, ZRTomelyDidUpdateThumbnailNotification, {}, [&](const ZRNotification& notification) {
            // A notification whose object is no managed object is passed over rather than
            // dereferenced.
            if (const auto object = notification.sharedObject<ZRManagedObject>())
                announced.append(object->uuid());
        });
    start();
    if (HasFatalFailure())
        return;
    // The link exists only after start(), and the import happens in the cycle that follows, so the
    // controller has to be handed over between the two.
    link->setThumbnailController(thumbnails);
    cycle();
    const auto paper = publicationOfDocument(u"pdf-1"_s);
    const auto other = publicationOfDocument(u"pdf-2"_s);
    ASSERT_TRUE(paper && other);
    ASSERT_TRUE(settle([&] { return announced.contains(paper->uuid()); }));
    // The list has to stay as it is for the check at the end, and the observer must not outlive
    // it.
    ZRNotificationCenter::defaultCenter().removeObserver(token);

    const QString expected = thumbnails->expectedThumbnailPathForManagedObject(paper.get());
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_TRUE(expected.startsWith(root.filePath(u"Thumbnails"_s))) << expected.toStdString();
    // Read back through the controller and not from the path, which proves that the link writes to
    // the place and in the form the controller looks for.
    const QImage read = thumbnails->thumbnailImageForManagedObject(paper.get());
    ASSERT_FALSE(read.isNull()) << expected.toStdString();
    // The size is that of the picture served, so it was stored unscaled. The colour is compared at
    // the centre, pixel (20, 15) of 40 by 30, with some tolerance.
    EXPECT_EQ(read.size(), QSize(40, 30));
    EXPECT_TRUE(zr::test::near(read.pixelColor(20, 15), QColor(30, 120, 200)));
    EXPECT_EQ(requestsMatching("GET", "/thumb/pdf-1.png"), 1);

    // The second publication has a place for a thumbnail too, but nothing was written there and
    // nothing announced.
    EXPECT_FALSE(QFileInfo::exists(thumbnails->expectedThumbnailPathForManagedObject(other.get())));
    EXPECT_FALSE(announced.contains(other->uuid()));
}

} // namespace
