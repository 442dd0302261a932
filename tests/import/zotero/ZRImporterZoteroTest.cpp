#include "ZRFoundation/import/zotero/ZRImporterZotero.h"

#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/files/ZRQueueController.h"
#include "ZRFoundation/files/library/ZRFileController.h"
#include "ZRFoundation/import/ZRZoteroAPIClient.h"
#include "ZRFoundation/import/bibtex/BDSKBibTeXParser.h"
#include "ZRFoundation/import/bibtexentries/ZRImporterBibTeX.h"
#include "ZRFoundation/import/core/ZRImportPublicationStore.h"
#include "ZRFoundation/import/oauth/ZRLoopbackOAuthBrowser.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ZRQueueEvent.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/operations/ZROperation.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/http/ZROAuth1Client.h"
#include "platform/operations/ZRClock.h"
#include "platform/secrets/ZRSecretStore.h"
#include "tests/support/LoopbackPythonPeer.h"
#include "tests/import/ImportTestSupport.h"
#include "tests/import/oauth/OAuthTestSupport.h"
#include "tests/import/zotero/ZoteroTestService.h"
#include "tests/support/LogCapture.h"

#include <QDir>
#include <QProcess>
#include <QUrlQuery>

#include <atomic>
#include <future>
#include <thread>

#include <sys/inotify.h>
#include <unistd.h>

using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;
using zr::test::RecordedRequest;
using zr::test::runMainLoopUntil;
using zr::test::importing::RecordingObserver;
using zr::test::zotero::NoWaitClock;
using zr::test::zotero::ZoteroService;
using namespace std::chrono_literals;

namespace {

constexpr auto patience = 60s;

const QByteArray alphaBibTeX = "@article{alpha, title={Alpha Paper}, author={Doe, Jane and Roe, Richard}, "
                               "journal={Journal of Tests}, year={2020}, doi={10.1000/alpha}, keywords={one, two}}";
// The changes to the entries of one folder, as the kernel reports them.
class FolderWatch {
public:
    explicit FolderWatch(const QString& folder)
        : m_descriptor(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_descriptor >= 0)
            m_watching = ::inotify_add_watch(m_descriptor, QFile::encodeName(folder).constData(),
                             IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE)
                >= 0;
    }
    ~FolderWatch()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    bool watching() const { return m_watching; }
    // What happened to each name since the last call, in order.
    QMap<QString, QList<quint32>> changes()
    {
        QMap<QString, QList<quint32>> found;
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t size = ::read(m_descriptor, buffer, sizeof buffer);
            if (size <= 0)
                return found;
            for (ssize_t at = 0; at < size;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0)
                    found[QFile::decodeName(event->name)].append(event->mask & ~IN_ISDIR);
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int m_descriptor;
    bool m_watching = false;
};

// Each entry of the folder, hidden ones too, with its content.
QMap<QString, QByteArray> folderContents(const QString& folder)
{
    QMap<QString, QByteArray> contents;
    for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        QFile file(entry.filePath());
        contents.insert(entry.fileName(), file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("?"));
    }
    return contents;
}

const QByteArray dupBibTeX = "@article{dup, title={Duplicate Paper}, author={Poe, Edgar}, year={2019}, "
                             "doi={10.1000/dup}}";

class ZoteroImportTest : public zr::test::importing::ImportFixture {
protected:
    void SetUp() override
    {
        ImportFixture::SetUp();
        ZRClock::setShared(std::make_shared<NoWaitClock>());
        environment.emplace();
        service.entries = {
            {"ITEMA", {}, {}, {}},
            {"PDFA", "application/pdf", "ITEMA", "alpha.pdf"},
            {"SNAP", "text/html", "ITEMA", "page.html"},
            {"ITEMB", {}, {}, {}},
            {"PDFB", "application/pdf", "ITEMB", "dup.pdf"},
        };
        service.bibtex = {{"ITEMA", alphaBibTeX}, {"ITEMB", dupBibTeX}};
        service.files = {{"PDFA", "%PDF-1.4 alpha"}, {"PDFB", "%PDF-1.4 duplicate"}};
        zotero = importer<ZRImporterZotero>(ZRImporterZotero::importerIdentifier);
        ASSERT_TRUE(zotero);
        zotero->setConfiguration(configuration());
    }
    void TearDown() override
    {
        environment.reset();
        ImportFixture::TearDown();
    }

    // The service's library becomes that many articles without files.
    void useLibraryOfArticles(int count)
    {
        service.entries.clear();
        service.bibtex.clear();
        for (int i = 0; i < count; ++i) {
            const QByteArray n = QByteArray::number(i);
            service.entries.append({"ITEM" + n, {}, {}, {}});
            service.bibtex.insert("ITEM" + n, "@article{k" + n + ", title={Paper " + n + "}, year={2020}}");
        }
    }

    ZRZoteroConfiguration configuration() const
    {
        ZRZoteroConfiguration configured;
        configured.consumerKey = QStringLiteral("0123456789abcdef0123");
        configured.consumerSecret = QStringLiteral("fedcba9876543210fedc");
        configured.webBaseURL = service.server.url(QStringLiteral("/"));
        configured.apiBaseURL = service.server.url(QStringLiteral("/"));
        configured.callbackURL = QUrl(QStringLiteral("http://127.0.0.1/zotero/callback"));
        return configured;
    }

    // Starts an import and waits for its end.
    std::shared_ptr<RecordingObserver> runImport()
    {
        auto observer = std::make_shared<RecordingObserver>();
        EXPECT_TRUE(zotero->importFileURLs({}, observer));
        EXPECT_TRUE(runMainLoopUntil([&] { return observer->finished(); }, patience));
        return observer;
    }

    std::shared_ptr<ZRPublicationsController> publications() const
    {
        return std::dynamic_pointer_cast<ZRPublicationsController>(
            library()->controllerOfClass(ZRPublicationsController::controllerClassName));
    }
    std::shared_ptr<ZRPDFsController> files() const
    {
        return std::dynamic_pointer_cast<ZRPDFsController>(
            library()->controllerOfClass(ZRPDFsController::controllerClassName));
    }

    // The folder where the library keeps an attachment of that name with no
    // publication (where the import writes it).
    QString attachmentFolder(const QString& name) const
    {
        const auto pdf = files()->newPDFWithOriginalPath(name, true);
        return QFileInfo(ZRFileController::sharedInstance()->proposedPathForPDF(*pdf, nullptr, true, false, true))
            .absolutePath();
    }

    std::shared_ptr<ZRPublication> storeEntry(const QByteArray& bibtex)
    {
        const auto entries = BDSKBibTeXParser::itemsFromString(QString::fromUtf8(bibtex), nullptr);
        EXPECT_EQ(entries.size(), 1);
        return ZRImportPublicationStore::storeForCoordinator(library())->addPublicationToLibrary(
            ZRImportOperationBibTeX::importBibTeXKeyedDictionary(entries.value(0), nullptr, true));
    }

    // Holds the library's write transaction on a thread of its own, so the
    // store waits, until released.
    class HeldLibrary {
    public:
        explicit HeldLibrary(const std::shared_ptr<ZRPersistentStoreCoordinator>& library)
            : m_holder([this, library] {
                library->immediateWriteTransaction([this] {
                    m_held.set_value();
                    m_release.get_future().wait();
                    return false;
                });
            })
        {
            m_held.get_future().wait();
        }
        HeldLibrary(const HeldLibrary&) = delete;
        HeldLibrary& operator=(const HeldLibrary&) = delete;
        ~HeldLibrary() { release(); }
        void release()
        {
            if (!m_holder.joinable())
                return;
            m_release.set_value();
            m_holder.join();
        }

    private:
        std::promise<void> m_held;
        std::promise<void> m_release;
        std::thread m_holder;
    };

    ZoteroService service;
    std::shared_ptr<ZRImporterZotero> zotero;
    // The sign-in page may close after the test (it lingers a moment after a
    // sign-in): what its waiting dialog holds outlives the fixture.
    std::optional<zr::test::oauth::SignInEnvironment> environment;
};

TEST_F(ZoteroImportTest, TheLibraryIsImportedWithItsFilesAndADuplicateGetsItsFileAttached)
{
    const auto existing = storeEntry(dupBibTeX);
    ASSERT_TRUE(existing);

    const auto observer = runImport();
    EXPECT_EQ(observer->events(),
        (QStringList{QStringLiteral("update"), QStringLiteral("finish:") + ZRImporterZotero::importerIdentifier}));
    EXPECT_TRUE(observer->allOnMainThread());
    EXPECT_TRUE(zotero->lastErrors().isEmpty());

    // Signed in: user id and name kept, the token in the secret store.
    const auto defaults = ZRUserDefaults::standardUserDefaults();
    EXPECT_EQ(defaults->stringForKey(QStringLiteral("zotero-user-id")), QStringLiteral("4711"));
    EXPECT_EQ(defaults->stringForKey(QStringLiteral("zotero-username")), QStringLiteral("Jane Doe"));
    EXPECT_EQ(defaults->stringForKey(QStringLiteral("zotero-oauth-verifier")), QStringLiteral("zv"));
    const auto kept = ZROAuth1Client::tokenFromSecretStore(
        ZROAuthController::keychainApplicationName(), ZRZoteroAuthenticationController::keychainProvider);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->key, QStringLiteral("APIKEY"));
    // The web snapshot is never fetched.
    EXPECT_TRUE(service.requestsTo("/users/4711/items/SNAP/file").isEmpty());

    const auto alpha = publications()->publicationsWithDOI(QStringLiteral("10.1000/alpha"));
    ASSERT_EQ(alpha.size(), 1);
    EXPECT_EQ(alpha[0]->title(), QStringLiteral("Alpha Paper"));
    const auto alphaFile = files()->primaryPDFForPublication(alpha[0]);
    ASSERT_TRUE(alphaFile);
    EXPECT_TRUE(alphaFile->is_primary());
    QFile alphaData(alphaFile->original_path());
    ASSERT_TRUE(alphaData.open(QIODevice::ReadOnly)) << alphaFile->original_path().toStdString();
    EXPECT_EQ(alphaData.readAll(), QByteArray("%PDF-1.4 alpha"));

    // The duplicate is not added again, and its file goes to the library's copy.
    const auto duplicates = publications()->publicationsWithDOI(QStringLiteral("10.1000/dup"));
    ASSERT_EQ(duplicates.size(), 1);
    const auto dupFile = files()->primaryPDFForPublication(duplicates[0]);
    ASSERT_TRUE(dupFile);
    EXPECT_TRUE(dupFile->original_path().endsWith(QStringLiteral(".pdf")));

    // One record per downloaded file: none left attached to nothing.
    EXPECT_EQ(files()->primaryPDFs().size() + files()->supplementalPDFs().size(), 2);
}

// The background work a run starts is recorded together while the listing
// goes on, and written before the run is reported finished.
TEST_F(ZoteroImportTest, QueueEventsRecordedDuringTheRunAreWrittenBeforeItFinishes)
{
    const auto events = ZRQueueController::sharedQueueController();
    ASSERT_TRUE(events);
    constexpr qint32 subtype = 4242; // no service's
    std::mutex mutex;
    QString uuid;
    qsizetype waitingDuringRun = 0;
    service.server.setHandler([&](const RecordedRequest& request) {
        if (request.path().endsWith("/file")) {
            const std::lock_guard lock(mutex);
            if (uuid.isEmpty()) {
                uuid = events->newQueueEventOfType(0, subtype, QString(), std::nullopt)->uuid();
                waitingDuringRun = events->unwrittenQueueEventCount();
            }
        }
        return service.answer(request);
    });
    const auto observer = runImport();
    EXPECT_TRUE(observer->finished());
    const std::lock_guard lock(mutex);
    ASSERT_FALSE(uuid.isEmpty());
    EXPECT_GE(waitingDuringRun, 1) << "held while the run goes on";
    EXPECT_EQ(events->unwrittenQueueEventCount(), 0);
    const auto written = events->queueEventsOfSubtype(subtype);
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written.first()->uuid(), uuid);
    events->unregisterQueueEventWithID(uuid);
}

TEST_F(ZoteroImportTest, ItemsEqualTheSameBibTeXImportedFromAFile)
{
    service.entries = {{"ITEMA", {}, {}, {}}};
    const auto observer = runImport();
    EXPECT_TRUE(zotero->lastErrors().isEmpty());
    const auto stored = publications()->publicationsWithDOI(QStringLiteral("10.1000/alpha"));
    ASSERT_EQ(stored.size(), 1);

    const QString path = zr::test::importing::writeHomeFile(QStringLiteral("alpha.bib"), alphaBibTeX);
    const auto fromFile = importFile(importer(QStringLiteral("com.halvorsek.tomely.importer.bibtex")), path);
    ASSERT_EQ(fromFile.size(), 1);
    const auto& file = fromFile[0];
    EXPECT_EQ(stored[0]->title(), file->title());
    EXPECT_EQ(stored[0]->doi(), file->doi());
    EXPECT_EQ(stored[0]->type(), file->type());
    EXPECT_EQ(stored[0]->subtype(), file->subtype());
    EXPECT_EQ(stored[0]->publication_date(), file->publication_date());
}

TEST_F(ZoteroImportTest, ASecondImportStartsWithoutSigningInAgain)
{
    service.entries = {};
    runImport();
    ASSERT_EQ(service.requestsTo("/oauth/request").size(), 1);
    const auto second = runImport();
    EXPECT_EQ(second->events(),
        (QStringList{QStringLiteral("update"), QStringLiteral("finish:") + ZRImporterZotero::importerIdentifier}));
    EXPECT_EQ(service.requestsTo("/oauth/request").size(), 1);
    EXPECT_EQ(service.requestsTo("/users/4711/items").size(), 2);
}

TEST_F(ZoteroImportTest, FailedRunsEndWithTheirErrorAndAddNothing)
{
    RecordedAnswer missing = RecordedAnswer::text(404, "text/html", "<h1>Not found</h1>");
    const struct {
        const char* what;
        QByteArray path;
        RecordedAnswer answer;
        QByteArray exchange;
        QString domain;
        qint64 code;
    } cases[] = {
        {"request token refused", "/oauth/request", RecordedAnswer::text(500, "text/plain", "no"), {},
            QStringLiteral("ZRImporterZotero"), 1006},
        {"access denied", "/oauth/authorize", {}, {}, QStringLiteral("ZRImporterZotero"), 1006},
        {"exchange without user name", {}, {}, "oauth_token=APIKEY&oauth_token_secret=as&userID=4711",
            QStringLiteral("ZRImporterZotero"), 1006},
        {"missing library page", "/users/4711/items", missing, {}, ZRZoteroAPIClientErrorDomain, 2},
        {"BibTeX not in UTF-8", "/users/4711/items?bibtex", {}, {}, ZRZoteroAPIClientErrorDomain, 1},
        {"library page that is no feed", "/users/4711/items",
            RecordedAnswer::text(200, "text/html", "<html><body><h1>Please sign in</h1></body></html>"), {},
            ZRZoteroAPIClientErrorDomain, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        controller = ZRPluginController::create<ZRImportController>();
        controller->setPersistentLibraryStoreCoordinator(library());
        zotero = importer<ZRImporterZotero>(ZRImporterZotero::importerIdentifier);
        zotero->setConfiguration(configuration());
        {
            const std::lock_guard lock(service.mutex);
            service.overrides.clear();
            service.entries = {{"ITEMA", {}, {}, {}}};
            service.bibtex = {{"ITEMA", alphaBibTeX}};
            service.exchangeAnswer
                = c.exchange.isEmpty() ? "oauth_token=APIKEY&oauth_token_secret=as&userID=4711&username=J" : c.exchange;
            if (c.path == "/oauth/authorize")
                service.server.setHandler([this](const RecordedRequest& request) {
                    if (request.path() == "/oauth/authorize")
                        return zr::test::oauth::authorisationRedirect(request, QString());
                    return service.answer(request);
                });
            else if (c.path == "/users/4711/items?bibtex")
                service.bibtex = {{"ITEMA", "@article{x, title={Caf\xe9}}"}};
            else if (!c.path.isEmpty())
                service.overrides.insert(c.path, c.answer);
        }
        const auto observer = runImport();
        EXPECT_EQ(observer->events().filter(QStringLiteral("finish")).size(), 1);
        ASSERT_FALSE(zotero->lastErrors().isEmpty());
        EXPECT_EQ(zotero->lastErrors().first().domain(), c.domain);
        EXPECT_EQ(zotero->lastErrors().first().code(), c.code);
        EXPECT_TRUE(publications()->publicationsWithDOI(QStringLiteral("10.1000/alpha")).isEmpty());
        service.server.setHandler([this](const RecordedRequest& request) { return service.answer(request); });
    }
}

// A server that announces far more items than it lists: the run ends with
// the listing's error, what was listed is imported once, and after the first
// page only the pages asked for ahead of it are asked for.
TEST_F(ZoteroImportTest, AListingThatNeverReachesItsAnnouncedTotalEndsWithAnErrorAndNoDuplicates)
{
    const struct {
        const char* what;
        bool repeats;
    } cases[] = {{"empty pages after the first", false}, {"the first page again and again", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            const std::lock_guard lock(service.mutex);
            service.entries = {
                {"ITEMA", {}, {}, {}},
                {"PDFA", "application/pdf", "ITEMA", "alpha.pdf"},
                {"SNAP", "text/html", "ITEMA", "page.html"},
            };
            service.announcedTotal = 1000;
        }
        service.server.clearRequests();
        service.server.setHandler([&](const RecordedRequest& request) {
            if (c.repeats && zr::test::zotero::queryValue(request, QStringLiteral("format")) == QLatin1String("atom")) {
                const std::lock_guard lock(service.mutex);
                return RecordedAnswer::text(200, "application/atom+xml", service.page(0, 3));
            }
            return service.answer(request);
        });

        const auto observer = runImport();
        EXPECT_EQ(observer->events().filter(QStringLiteral("finish")).size(), 1);
        const QList<ZRError> errors = zotero->lastErrors();
        ASSERT_EQ(errors.size(), 1);
        EXPECT_EQ(errors[0].domain(), ZRZoteroAPIClientErrorDomain);
        EXPECT_EQ(errors[0].code(), 4);
        EXPECT_EQ(publications()->publicationsWithDOI(QStringLiteral("10.1000/alpha")).size(), 1);
        EXPECT_EQ(service.bibtexRequests(QStringLiteral("ITEMA")).size(), 1);
        EXPECT_EQ(service.requestsTo("/users/4711/items/PDFA/file").size(), 1);
        EXPECT_LE(service.pageRequests().size(), 4);
    }
}

TEST_F(ZoteroImportTest, ACancelledRunAsksForNothingMoreAndEndsSayingSo)
{
    // A library of 3,000 items, cancelled when its tenth page is asked for:
    // no more than two more pages can be on their way by then, and no item
    // of a page not yet taken is asked for.
    constexpr int count = 3000;
    useLibraryOfArticles(count);
    std::atomic<bool> cancelled = false;
    service.server.setHandler([&](const RecordedRequest& request) {
        if (zr::test::zotero::queryValue(request, QStringLiteral("format")) == QLatin1String("atom")
            && zr::test::zotero::queryValue(request, QStringLiteral("start")) == QLatin1String("27")
            && !cancelled.exchange(true))
            zotero->cancelImport();
        return service.answer(request);
    });

    const auto observer = runImport();
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(observer->events().filter(QStringLiteral("finish")).size(), 1);
    const QList<ZRError> errors = zotero->lastErrors();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].code(), ZROperationCancelledError);
    // Nothing more is asked for after the end, either.
    std::this_thread::sleep_for(200ms);
    EXPECT_LE(service.pageRequests().size(), 12);
    EXPECT_LE(service.requestsInFormat(QStringLiteral("bibtex")).size(), 27);
}

// The import controller's cancel (what the app's Stop calls) reaches the
// run, which schedules no operations of its own: nothing more is asked for
// once the requests on their way have answered, what was stored stays, and
// the observer hears one end, with the cancellation.
TEST_F(ZoteroImportTest, CancellingThroughTheImportControllerStopsTheRunAndKeepsWhatWasStored)
{
    constexpr int count = 3000;
    useLibraryOfArticles(count);
    const auto stored = [&] { return countOf(QStringLiteral("SELECT COUNT(*) FROM Publication")); };
    auto observer = std::make_shared<RecordingObserver>();
    ASSERT_TRUE(zotero->importFileURLs({}, observer));
    ASSERT_TRUE(runMainLoopUntil([&] { return stored() >= 3; }, patience));
    ASSERT_FALSE(observer->finished());
    const qsizetype askedBefore = service.server.requests().size();
    const qint64 storedBefore = stored();
    controller->cancelOperationsForObserver(observer);
    ASSERT_TRUE(runMainLoopUntil([&] { return observer->finished(); }, patience));
    const qsizetype asked = service.server.requests().size();
    std::this_thread::sleep_for(300ms);
    runMainLoopUntil([] { return false; }, 100ms);
    EXPECT_EQ(service.server.requests().size(), asked);
    // At most the requests already on their way: the listing keeps no more
    // than 32 items and 3 pages open.
    EXPECT_LE(asked, askedBefore + 35);
    // Stopped well before its end: how far the listing ran ahead of the
    // store before the first records were written depends on the machine.
    EXPECT_LT(service.requestsInFormat(QStringLiteral("bibtex")).size(), count / 2);
    EXPECT_EQ(observer->events().filter(QStringLiteral("finish")).size(), 1);
    const QList<ZRError> errors = zotero->lastErrors();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].code(), ZROperationCancelledError);
    EXPECT_GE(stored(), storedBefore);
}

TEST_F(ZoteroImportTest, CancellingTheSignInEndsTheRun)
{
    auto observer = std::make_shared<RecordingObserver>();
    // The browser never comes back.
    zr::browser::setOpener([](const QUrl&) { return true; });
    ASSERT_TRUE(zotero->importFileURLs({}, observer));
    ASSERT_TRUE(runMainLoopUntil([&] { return bool(*environment->cancelWaiting); }, patience));
    (*environment->cancelWaiting)();
    ASSERT_TRUE(runMainLoopUntil([&] { return observer->finished(); }, patience));
    ASSERT_EQ(zotero->lastErrors().size(), 1);
    EXPECT_EQ(zotero->lastErrors()[0].code(), 1006);
    EXPECT_TRUE(service.requestsTo("/oauth/access").isEmpty());
}

TEST_F(ZoteroImportTest, WithoutConsumerCredentialsTheImportEndsAtOnceAndSaysWhy)
{
    ZRZoteroConfiguration unconfigured = configuration();
    unconfigured.consumerSecret.clear();
    zotero->setConfiguration(unconfigured);
    const auto observer = runImport();
    ASSERT_EQ(zotero->lastErrors().size(), 1);
    EXPECT_EQ(zotero->lastErrors()[0].code(), 1006);
    EXPECT_FALSE(zotero->lastErrors()[0].localizedFailureReason().isEmpty());
    EXPECT_TRUE(service.server.requests().isEmpty());
}

TEST_F(ZoteroImportTest, SignInSecretsAreNeverLogged)
{
    zr::test::LogCapture log;
    service.exchangeAnswer = "oauth_token=APIKEY&oauth_token_secret=as-secret&userID=4711";
    runImport();
    const QString lines = log.lines().join(u'\n');
    EXPECT_TRUE(lines.contains(QStringLiteral("Could not find userID and username"))) << lines.toStdString();
    for (const char* secret : {"APIKEY", "as-secret", "fedcba9876543210fedc", "oauth_verifier=zv", "rq-secret-1"})
        EXPECT_FALSE(lines.contains(QString::fromLatin1(secret))) << secret;
}

TEST_F(ZoteroImportTest, AttachmentsAreNamedByTheSyntaxOfTheLibraryOpenNow)
{
    // The shared file controller may be made after the library opened, or
    // have served another library earlier in the process: either way it
    // names files by this library's syntax.
    const QStringList folders{QStringLiteral("ZR_BUNDLE")};
    library()->setMetadataArrayValue(QVariantList(folders.cbegin(), folders.cend()), ZRLibrarySubdirectorySyntaxKey);
    EXPECT_EQ(ZRFileController::sharedInstance()->subdirectorySyntax(), folders);
}

TEST_F(ZoteroImportTest, AFileAlreadyAttachedIsNotAttachedAgainAndAnotherOneBecomesSupplemental)
{
    const auto publication = storeEntry(alphaBibTeX);
    const auto pdfs = files();
    // Stored records of files in the home folder; the same content makes the
    // same digest.
    auto attach = [&](const QString& name, const QByteArray& content, const std::shared_ptr<ZRPublication>& to) {
        const QString path = zr::test::importing::writeHomeFile(name, content);
        auto record
            = std::dynamic_pointer_cast<ZRPDF>(pdfs->createPersistentCopy(pdfs->newPDFWithOriginalPath(path, true)));
        record->setMime_type(QStringLiteral("application/pdf"));
        // Digests are worked out off the main thread, as the import does.
        std::thread([&] { zotero->addPDFToPublication(record, to); }).join();
    };
    attach(QStringLiteral("first.pdf"), "%PDF-1.4 first", publication);
    ASSERT_TRUE(pdfs->primaryPDFForPublication(publication));
    attach(QStringLiteral("same.pdf"), "%PDF-1.4 first", publication);
    EXPECT_EQ(pdfs->allPDFsForPublication(publication).size(), 1);
    attach(QStringLiteral("other.pdf"), "%PDF-1.4 other", publication);
    attach(QStringLiteral("other-again.pdf"), "%PDF-1.4 other", publication);
    ASSERT_EQ(pdfs->allPDFsForPublication(publication).size(), 2);
    EXPECT_EQ(pdfs->supplementalFilesForPublication(publication).size(), 1);
    attach(QStringLiteral("orphan.pdf"), "%PDF-1.4 orphan", nullptr);
    EXPECT_EQ(pdfs->allPDFsForPublication(publication).size(), 2);
}

// Items and files that reach the library together (stored in shared
// batches) each keep their own publication and file.
TEST_F(ZoteroImportTest, ALibraryOfManyPagesKeepsEveryFileWithItsOwnPublication)
{
    constexpr int count = 24;
    service.entries.clear();
    service.bibtex.clear();
    service.files.clear();
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        service.entries.append({"ITEM" + n, {}, {}, {}});
        service.entries.append({"FILE" + n, "application/pdf", "ITEM" + n, "paper-" + n + ".pdf"});
        service.bibtex.insert("ITEM" + n,
            "@article{k" + n + ", title={Paper " + n + "}, author={Doe, Jane}, year={2020}, doi={10.1000/many." + n
                + "}}");
        service.files.insert("FILE" + n, "%PDF-1.4 file " + n);
    }

    runImport();
    EXPECT_TRUE(zotero->lastErrors().isEmpty());
    for (int i = 0; i < count; ++i) {
        const auto stored = publications()->publicationsWithDOI(QStringLiteral("10.1000/many.%1").arg(i));
        ASSERT_EQ(stored.size(), 1) << i;
        EXPECT_EQ(stored[0]->title(), QStringLiteral("Paper %1").arg(i));
        const auto file = files()->primaryPDFForPublication(stored[0]);
        ASSERT_TRUE(file) << i;
        QFile data(file->original_path());
        ASSERT_TRUE(data.open(QIODevice::ReadOnly)) << i;
        EXPECT_EQ(data.readAll(), "%PDF-1.4 file " + QByteArray::number(i));
    }
    EXPECT_EQ(files()->primaryPDFs().size() + files()->supplementalPDFs().size(), count);
}

// A crash at any moment must not leave a row naming a file that is not
// whole: the name the record keeps is only ever given by a rename, never
// written under, and what was renamed to it was written under a name of its
// own, now gone.
TEST_F(ZoteroImportTest, AnAttachmentTakesItsNameOnlyOnceItIsWrittenWhole)
{
    service.entries = {{"ITEMA", {}, {}, {}}, {"PDFA", "application/pdf", "ITEMA", "alpha.pdf"}};
    const QString folder = attachmentFolder(QStringLiteral("alpha.pdf"));
    FolderWatch watch(folder);
    ASSERT_TRUE(watch.watching()) << folder.toStdString();

    runImport();
    EXPECT_TRUE(zotero->lastErrors().isEmpty());
    const auto alpha = publications()->publicationsWithDOI(QStringLiteral("10.1000/alpha"));
    ASSERT_EQ(alpha.size(), 1);
    const auto file = files()->primaryPDFForPublication(alpha[0]);
    ASSERT_TRUE(file);
    const QFileInfo stored(file->original_path());
    ASSERT_EQ(stored.absolutePath(), folder);
    // Named relative to the library folder, which is how it is found again.
    EXPECT_TRUE(QFileInfo(file->path()).isRelative()) << file->path().toStdString();
    EXPECT_EQ(file->full_path(), stored.absoluteFilePath());

    const QMap<QString, QList<quint32>> changes = watch.changes();
    EXPECT_EQ(changes.value(stored.fileName()), QList<quint32>{IN_MOVED_TO});
    QStringList renamed;
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        if (it.value().contains(IN_MOVED_FROM))
            renamed.append(it.key());
    ASSERT_EQ(renamed.size(), 1);
    EXPECT_EQ(changes.value(renamed[0]).first(), quint32(IN_CREATE));
    EXPECT_EQ(folderContents(folder), (QMap<QString, QByteArray>{{stored.fileName(), "%PDF-1.4 alpha"}}));
}

// A batch the library refuses part of is rolled back whole: the files it
// put in the library folder go again, a file that was there before stays,
// and the run reports the refusal.
// A file that cannot be written (here its folder is one where nobody may
// make files) is reported, and the items and files of its batch go on.
TEST_F(ZoteroImportTest, AnAttachmentThatCannotBeWrittenIsReportedAndItsItemIsStillImported)
{
    const QString folder = attachmentFolder(QStringLiteral("alpha.pdf"));
    QDir().rmdir(folder);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).absolutePath()));
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc"), folder)) << folder.toStdString();

    runImport();
    QStringList described;
    for (const ZRError& error : zotero->lastErrors())
        described.append(error.localizedDescription());
    EXPECT_TRUE(described.contains(QStringLiteral("The Zotero attachment could not be written to the library folder.")))
        << described.join(u'\n').toStdString();
    const auto alpha = publications()->publicationsWithDOI(QStringLiteral("10.1000/alpha"));
    ASSERT_EQ(alpha.size(), 1);
    EXPECT_FALSE(files()->primaryPDFForPublication(alpha[0]));
    const auto rows = library()->executeQuery(QStringLiteral("SELECT COUNT(*) AS n FROM PDF"));
    ASSERT_TRUE(rows && !rows->isEmpty());
    EXPECT_EQ(rows->first().value(QStringLiteral("n")).toLongLong(), 0);
    QFile::remove(folder);
}

TEST_F(ZoteroImportTest, ABatchThatRollsBackRemovesExactlyTheFilesItWrote)
{
    const QString folder = attachmentFolder(QStringLiteral("alpha.pdf"));
    ASSERT_EQ(attachmentFolder(QStringLiteral("dup.pdf")), folder);
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        QFile before(folder + QStringLiteral("/alpha.pdf"));
        ASSERT_TRUE(before.open(QIODevice::WriteOnly));
        ASSERT_EQ(before.write("%PDF-1.4 kept"), 13);
    }
    ASSERT_TRUE(library()->executeSQL(QStringLiteral(
        "CREATE TRIGGER refuse_files BEFORE INSERT ON PDF BEGIN SELECT RAISE(ABORT, 'no files today'); END;")));

    runImport();
    const auto errors = zotero->lastErrors();
    ASSERT_FALSE(errors.isEmpty());
    QStringList described;
    for (const ZRError& error : errors)
        described.append(error.debugDescription());
    EXPECT_TRUE(described.join(u'\n').contains(QStringLiteral("no files today"))) << described.join(u'\n').toStdString();
    EXPECT_EQ(files()->primaryPDFs().size() + files()->supplementalPDFs().size(), 0);
    const auto rows = library()->executeQuery(QStringLiteral("SELECT COUNT(*) AS n FROM PDF"));
    ASSERT_TRUE(rows && !rows->isEmpty());
    EXPECT_EQ(rows->first().value(QStringLiteral("n")).toLongLong(), 0);
    // An item stored in an earlier batch than its file keeps no file.
    for (const auto& publication : publications()->publicationsWithDOI(QStringLiteral("10.1000/alpha")))
        EXPECT_FALSE(files()->primaryPDFForPublication(publication));
    EXPECT_EQ(folderContents(folder), (QMap<QString, QByteArray>{{QStringLiteral("alpha.pdf"), "%PDF-1.4 kept"}}));
}

// A file whose parent is stored by the time its record is written names the
// parent in that first row; one that comes before its parent goes to it at
// the end of the run, with a second write.
TEST_F(ZoteroImportTest, AFileAfterItsParentIsWrittenOnceWithItsParent)
{
    ASSERT_TRUE(library()->executeSQL(QStringLiteral("CREATE TABLE pdf_rewrites (n INTEGER);")));
    ASSERT_TRUE(library()->executeSQL(QStringLiteral(
        "CREATE TRIGGER count_pdf_rewrites AFTER UPDATE ON PDF BEGIN INSERT INTO pdf_rewrites VALUES (1); END;")));
    const auto countOf = [this](const QString& sql) {
        const auto rows = library()->executeQuery(sql);
        return rows && !rows->isEmpty() ? rows->first().value(QStringLiteral("n")).toLongLong() : -1;
    };
    const auto fileRows = [&] { return countOf(QStringLiteral("SELECT COUNT(*) AS n FROM PDF")); };

    zotero->didReceiveItem(QString::fromUtf8(alphaBibTeX), QStringLiteral("ITEMA"), {});
    ASSERT_TRUE(runMainLoopUntil(
        [&] { return publications()->publicationsWithDOI(QStringLiteral("10.1000/alpha")).size() == 1; }, patience));
    zotero->didReceiveAttachment(
        "%PDF-1.4 alpha", QStringLiteral("alpha.pdf"), QStringLiteral("PDFA"), QStringLiteral("ITEMA"), {});
    ASSERT_TRUE(runMainLoopUntil([&] { return fileRows() == 1; }, patience));
    const auto alpha = publications()->publicationsWithDOI(QStringLiteral("10.1000/alpha"));
    ASSERT_EQ(alpha.size(), 1);
    const auto alphaFile = files()->primaryPDFForPublication(alpha[0]);
    ASSERT_TRUE(alphaFile);
    EXPECT_TRUE(alphaFile->original_path().endsWith(QStringLiteral("alpha.pdf")));

    zotero->didReceiveAttachment(
        "%PDF-1.4 duplicate", QStringLiteral("dup.pdf"), QStringLiteral("PDFB"), QStringLiteral("ITEMB"), {});
    ASSERT_TRUE(runMainLoopUntil([&] { return fileRows() == 2; }, patience));
    zotero->didReceiveItem(QString::fromUtf8(dupBibTeX), QStringLiteral("ITEMB"), {});
    zotero->didFinishListing();
    const auto dup = publications()->publicationsWithDOI(QStringLiteral("10.1000/dup"));
    ASSERT_EQ(dup.size(), 1);
    const auto dupFile = files()->primaryPDFForPublication(dup[0]);
    ASSERT_TRUE(dupFile);
    EXPECT_TRUE(dupFile->is_primary());
    EXPECT_TRUE(zotero->lastErrors().isEmpty());
    EXPECT_EQ(countOf(QStringLiteral("SELECT COUNT(*) AS n FROM pdf_rewrites")), 1);
}

// Items that wait together for the store are read as one batch, a large one
// made in parts at once: each record must still be stored as its own item's,
// in the order the items came.
TEST_F(ZoteroImportTest, AManyItemBatchKeepsEachRecordWithItsItemAndInOrder)
{
    constexpr int count = 100;
    HeldLibrary held(library());
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        zotero->didReceiveItem(QString::fromUtf8("@article{k" + n + ", title={Paper number " + n + "}, author={Doe" + n
                                   + ", Jane}, year={2020}, doi={10.1000/part." + n + "}}"),
            QStringLiteral("ITEM%1").arg(i), {});
    }
    // Each file after its parent: it goes to the publication stored for that
    // parent's key in the same batch.
    for (int i = 0; i < count; ++i)
        zotero->didReceiveAttachment("%PDF-1.4 file " + QByteArray::number(i), QStringLiteral("part-%1.pdf").arg(i),
            QStringLiteral("FILE%1").arg(i), QStringLiteral("ITEM%1").arg(i), {});
    held.release();
    const auto lastOne = [&] { return publications()->publicationsWithDOI(QStringLiteral("10.1000/part.99")); };
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            const auto last = lastOne();
            return last.size() == 1 && files()->primaryPDFForPublication(last[0]);
        },
        patience));

    qint64 previousRow = 0;
    for (int i = 0; i < count; ++i) {
        const auto stored = publications()->publicationsWithDOI(QStringLiteral("10.1000/part.%1").arg(i));
        ASSERT_EQ(stored.size(), 1) << i;
        EXPECT_EQ(stored[0]->title(), QStringLiteral("Paper number %1").arg(i));
        EXPECT_EQ(stored[0]->firstAuthorLastName(), QStringLiteral("Doe%1").arg(i));
        ASSERT_TRUE(stored[0]->rowUID()) << i;
        EXPECT_GT(*stored[0]->rowUID(), previousRow) << i;
        previousRow = *stored[0]->rowUID();
        const auto file = files()->primaryPDFForPublication(stored[0]);
        ASSERT_TRUE(file) << i;
        QFile data(file->original_path());
        ASSERT_TRUE(data.open(QIODevice::ReadOnly)) << i;
        EXPECT_EQ(data.readAll(), "%PDF-1.4 file " + QByteArray::number(i));
    }
    EXPECT_TRUE(zotero->lastErrors().isEmpty());
}

// While the store is held up, the threads fetching from the service are
// held back once 2,000 records or 128 MB wait (beyond the two batches the
// store is working on: one being stored, the next one read), and all of it
// is stored once the store moves again.
TEST_F(ZoteroImportTest, FetchingWaitsWhileTooMuchWaitsForTheStore)
{
    // A large file, shared by every arrival of it: written nowhere, as a
    // plain file stands where the library's file folder would be.
    const QString folder = attachmentFolder(QStringLiteral("big.pdf"));
    ASSERT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    ASSERT_TRUE(QDir().rmdir(folder));
    {
        QFile standIn(folder);
        ASSERT_TRUE(standIn.open(QIODevice::WriteOnly | QIODevice::NewOnly));
    }
    const QByteArray big(48 * 1024 * 1024, 'b');
    const struct {
        const char* what;
        int count;
        std::function<void(int)> handOver;
        // How many arrivals (the first item included) get through before the
        // fetching thread is held.
        int atLeast;
        int atMost;
    } cases[] = {
        {"records", 2600, [this](int i) { zotero->didReceiveItem(QString(), QStringLiteral("EMPTY%1").arg(i), {}); },
            2001, 3000},
        {"bytes", 8,
            [&](int i) {
                zotero->didReceiveAttachment(big, QStringLiteral("big.pdf"), QStringLiteral("BIG%1").arg(i),
                    QStringLiteral("ITEMA"), {});
            },
            3, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The store is held up by a transaction of another thread.
        HeldLibrary held(library());
        std::atomic<int> passed = 0;
        std::thread fetching([&] {
            // An item the store must write, so the first batch waits for it.
            zotero->didReceiveItem(QString::fromUtf8(alphaBibTeX), QStringLiteral("ITEMA"), {});
            ++passed;
            for (int i = 0; i < c.count; ++i) {
                c.handOver(i);
                ++passed;
            }
        });
        const bool reached = runMainLoopUntil([&] { return passed.load() >= c.atLeast; }, patience);
        std::this_thread::sleep_for(300ms);
        const int heldAt = passed.load();
        held.release();
        fetching.join();
        EXPECT_TRUE(reached);
        EXPECT_GE(heldAt, c.atLeast);
        EXPECT_LE(heldAt, c.atMost);
        // The store takes arrivals in order: once an item handed over last is
        // stored, everything before it has been.
        zotero->didReceiveItem(QString::fromUtf8(dupBibTeX), QStringLiteral("ITEMB"), {});
        EXPECT_TRUE(runMainLoopUntil(
            [&] { return publications()->publicationsWithDOI(QStringLiteral("10.1000/dup")).size() == 1; }, patience));
        EXPECT_EQ(publications()->publicationsWithDOI(QStringLiteral("10.1000/alpha")).size(), 1);
    }
}

// The same sign-in and listing against a service whose checks are
// oauthlib's: every signature, token, verifier and callback must pass them.
TEST_F(ZoteroImportTest, SignaturesAndParametersPassAnotherImplementationsChecks)
{
    const ZRZoteroConfiguration configured = configuration();
    zr::test::LoopbackPythonPeer peer(zr::test::fixturesPath() + QStringLiteral("/zotero/oauth_peer.py"), {configured.consumerKey, configured.consumerSecret});
    if (!peer.started())
        GTEST_SKIP() << "python3 is not installed";
    if (peer.missingModule())
        GTEST_SKIP() << "python3-oauthlib is not installed";
    const int port = peer.port();
    ASSERT_GT(port, 0) << peer.finish().toStdString();

    ZRZoteroConfiguration atPeer = configured;
    atPeer.webBaseURL = atPeer.apiBaseURL = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    zotero->setConfiguration(atPeer);
    const auto observer = runImport();
    for (const ZRError& error : zotero->lastErrors())
        ADD_FAILURE() << error.debugDescription().toStdString();

    const auto alpha = publications()->publicationsWithDOI(QStringLiteral("10.5555/signed.a"));
    ASSERT_EQ(alpha.size(), 1);
    EXPECT_TRUE(files()->primaryPDFForPublication(alpha[0]));
    EXPECT_EQ(publications()->publicationsWithTitle(QStringLiteral("Signed Beta")).size(), 1);
    EXPECT_EQ(publications()->publicationsWithTitle(QStringLiteral("Signed Gamma")).size(), 1);
    EXPECT_EQ(
        ZRUserDefaults::standardUserDefaults()->stringForKey(QStringLiteral("zotero-user-id")), QStringLiteral("4711"));

    peer.process().closeWriteChannel();
    EXPECT_TRUE(peer.process().waitForFinished(20000));
    EXPECT_FALSE(peer.finish().contains("refused"));
}

TEST(ZoteroExchangeAnswer, PairsNeedANameAndAValueAndArePercentDecoded)
{
    const struct {
        const char* answer;
        ZROAuthParameters expected;
    } cases[] = {
        {"oauth_token=a&oauth_token_secret=b&userID=1&username=Jane%20Doe",
            {{"oauth_token", "a"}, {"oauth_token_secret", "b"}, {"userID", "1"}, {"username", "Jane Doe"}}},
        {"userID=1&userID=2", {{"userID", "2"}}},
        {"userID=&=x&lonely&username=%C3%A9", {{"username", "\xc3\xa9"}}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZRZoteroAuthenticationController::exchangeAnswerPairs(c.answer), c.expected) << c.answer;
}

} // namespace

// Texts read in one go give each item exactly what reading it alone gives,
// whatever one of them holds.
TEST(ZoteroBibTeXTexts, EachTextGetsTheEntriesItWouldGetAlone)
{
    const QStringList plain = {
        QStringLiteral("@article{a1, title={First {Paper}}, author={Doe, Jane}, year={2020}}"),
        QStringLiteral("@book{b2, title={Second}, publisher={P}}"),
        QStringLiteral("  @misc(c3, title={Third \\\"{o}})"),
    };
    // A batch of many texts with a broken one and one of two entries among
    // them: the texts around them are still read as they would be alone.
    QStringList many;
    for (int i = 0; i < 40; ++i)
        many.append(QStringLiteral("@article{n%1, title={Paper %1}, year={2020}}").arg(i));
    many[13] = QStringLiteral("@article{broken, title={Open");
    many[29] = QStringLiteral("@article{d1, title={One}}\n@article{d2, title={Two}}");
    const QList<QStringList> cases = {
        plain,
        // A macro of one text must not reach another.
        {QStringLiteral("@string{jt = {Journal of Tests}}\n@article{m1, journal=jt, title={Macro}}"),
            QStringLiteral("@article{m2, journal=jt, title={No Macro}}"), plain[0]},
        // Two entries in one text, a broken one, an empty one and keys that repeat.
        {plain[0], QStringLiteral("@article{d1, title={One}}\n@article{d2, title={Two}}"),
            QStringLiteral("@article{broken, title={Open"), QString(), plain[1], plain[0]},
        {QStringLiteral("@comment{pdfDirectory: /x}"), plain[1], QStringLiteral("@preamble{\"x\"}"), plain[2]},
        many,
    };
    for (const QStringList& texts : cases) {
        const QList<QList<QVariantMap>> together = ZRImporterZotero::entriesOfTexts(texts);
        ASSERT_EQ(together.size(), texts.size());
        for (qsizetype i = 0; i < texts.size(); ++i)
            EXPECT_EQ(together[i], BDSKBibTeXParser::itemsFromString(texts[i], nullptr)) << texts[i].toStdString();
    }
    const QList<QList<QVariantMap>> read = ZRImporterZotero::entriesOfTexts(plain);
    ASSERT_EQ(read.value(0).size(), 1);
    EXPECT_EQ(read[0][0].value(QStringLiteral("citekey")).toString(), QStringLiteral("a1"));
    EXPECT_EQ(read[2][0].value(QStringLiteral("citekey")).toString(), QStringLiteral("c3"));
}
