/*
 * Imports a Mendeley library over the network as a run that signs in, then lists documents,
 * folders, files and annotations. Client callbacks fetch; changes to the library go through
 * queueWrite, and performWrites carries them out in batches on the document queue. Each
 * outstanding piece of work is counted by beginWork and ended by endWork, directly or through the
 * number a write returns; when the count reaches zero the end is reported. A piece that is not
 * ended keeps the run open for good. The mutex guards what several queues share; the rest of the
 * run's state belongs to one queue.
 */
#include "ZRFoundation/import/mendeley/ZRImporterMendeley.h"

#include "ZRFoundation/controllers/annotations/ZRAnnotationsController.h"
#include "ZRFoundation/controllers/authors/ZRAuthorsController.h"
#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/files/ZRQueueController.h"
#include "ZRFoundation/files/library/FileNameSupport.h"
#include "ZRFoundation/files/library/ZRFileController.h"
#include "ZRFoundation/foundation/FileManagerExtensions.h"
#include "ZRFoundation/foundation/NameComponents.h"
#include "ZRFoundation/foundation/NameParsing.h"
#include "ZRFoundation/import/core/ZRImportController.h"
#include "ZRFoundation/import/oauth/ZROAuthController.h"
#include "ZRFoundation/model/annotations/ZRHighlight.h"
#include "ZRFoundation/model/annotations/ZRNote.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/PublicationSources.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "ZRFoundation/storage/operations/ZROperation.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/ZRDispatchThreadPool.h"
#include "platform/dispatch/ZRMainThread.h"
#include "platform/xml/ZRXMLDocument.h"
#include "platform/xml/ZRXMLElement.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRectF>
#include <QRegularExpression>
#include <QUuid>

#include <atomic>

namespace {

// Entered at load as a side effect of the initialiser; the lambda makes the importer when it is
// called.
const bool registered = ZRImportController::registerImporter(ZRImportController::ImporterSlot::Mendeley,
    [](const std::weak_ptr<ZRPluginDelegate>& delegate) { return ZRPlugin::create<ZRImporterMendeley>(delegate); });

// The context must stay the same as in the translations, or the lookup falls back to the English
// source text.
QString localized(const char* text)
{
    return QCoreApplication::translate("ZRImporterMendeley", text);
}

// Accepts numbers as well as strings, so an id sent as 12 reads as "12". Seventeen significant
// digits are enough to tell any two doubles apart. A missing key, null, a boolean, an array or an
// object gives a null string, which callers test with isEmpty.
QString text(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 17);
    return {};
}

// The rectangle of a position: its corners, as the service gives them.
std::optional<QRectF> rectangleOfPosition(const QJsonObject& position)
{
    // A missing corner reads as an empty object, and a rectangle needs both corners.
    const QJsonObject topLeft = position.value(QStringLiteral("top_left")).toObject();
    const QJsonObject bottomRight = position.value(QStringLiteral("bottom_right")).toObject();
    if (topLeft.isEmpty() || bottomRight.isEmpty())
        return std::nullopt;
    // Normalising swaps the edges where needed, so width and height are not negative. Corners with
    // y 700 and 650 would give height -50; the result has top 650 and height 50.
    return QRectF(QPointF(topLeft.value(QStringLiteral("x")).toDouble(), topLeft.value(QStringLiteral("y")).toDouble()),
        QPointF(bottomRight.value(QStringLiteral("x")).toDouble(), bottomRight.value(QStringLiteral("y")).toDouble()))
        .normalized();
}

// The page index of a position (pages count from 1); none for a page below 1.
std::optional<quint64> pageIndexOfPosition(const QJsonObject& position)
{
    // A missing page reads as 0 and so gives none as well. Without the test below, 0 - 1 would
    // turn into a huge unsigned index.
    const qint64 page = position.value(QStringLiteral("page")).toInteger(0);
    if (page < 1)
        return std::nullopt;
    return quint64(page - 1);
}

// The given-name words of a name map, lower-cased, without full stops.
QStringList givenNames(const QString& first, const QString& middle)
{
    // Splits at white space and full stops, keeping first names ahead of middle names so that
    // matchingAuthor can compare by position. "J.R." and "Ronald" give "j", "r", "ronald";
    // "Jean-Paul" stays one word.
    QStringList words;
    for (const QString& part : {first, middle})
        for (QString word : part.split(QRegularExpression(QStringLiteral("[\\s.]+")), Qt::SkipEmptyParts))
            words.append(word.toLower());
    return words;
}

// Equal words, or an initial and a word that begins with it.
bool compatibleWords(const QString& a, const QString& b)
{
    // "j" agrees with "john" in either order, but "jo" does not agree with "john", as a shortened
    // form counts only when it is a single letter. The words come from givenNames and are already
    // lower-case and not empty.
    if (a == b)
        return true;
    if (a.size() == 1)
        return b.startsWith(a);
    if (b.size() == 1)
        return a.startsWith(b);
    return false;
}

// A file recorded in this run, and what its annotations go to.
struct LinkedFile {
    // The library's own record as addPDF answered it, not the temporary one of the download.
    std::shared_ptr<ZRPDF> file;
    std::shared_ptr<ZRPublication> publication;
    // The key under which the file's annotations are found in annotationsByDocument.
    QString documentID;
};

ZRError cocoaError(qint64 code, const QString& description = {})
{
    return ZRError(ZRImporterMendeley::cocoaErrorDomain, code, description);
}

} // namespace

// A file downloaded in this run, in its place in the library's file tree
// and waiting to be recorded.
struct ZRImporterMendeley::DownloadedFile {
    // Temporary: not yet in the library.
    std::shared_ptr<ZRPDF> record;
    // The file's entry as the service listed it; recordDownloadedFile takes the file id and the
    // document id from it.
    QJsonObject file;
    std::shared_ptr<ZRPublication> publication;
};

// The state of one import. Callbacks hold it by shared pointer, so a later import that replaces
// m_run leaves it whole for callbacks still on their way.
struct ZRImporterMendeley::Run {
    // Null when the import was started without an observer; the user is then told through messages
    // at the start and the end.
    std::shared_ptr<ZRImportObserver> observer;
    std::shared_ptr<ZRMendeleyClient> client;
    // Under the importer's mutex.
    int pending = 0;
    // Set once, under the mutex. Whoever sets it reports the end, which is what keeps the end from
    // being reported twice.
    bool finished = false;
    // Set once by a cancel: no request is started after it.
    std::atomic<bool> cancelled = false;
    // Filled under the mutex in the order the errors occur; without an observer, the first one is
    // what the user sees.
    QList<ZRError> errors;
    // Publications of this run by Mendeley document id (client queue and
    // document queue: under the mutex).
    QHash<QString, std::shared_ptr<ZRPublication>> publications;
    // Documents handed on by the list so far (client queue) and stored so
    // far (document queue).
    qint64 documentsReceived = 0;
    qint64 documentsStored = 0;
    // The run's annotations, listed once when the first file is recorded and
    // handed to each file by its document (document queue only).
    enum class Annotations { NotAsked, Listing, Ready };
    // Moves forward only: to Listing when the first file is recorded, and to Ready when
    // annotationsListed has run, whether or not the list came through.
    Annotations annotations = Annotations::NotAsked;
    QHash<QString, QJsonArray> annotationsByDocument;
    // Files recorded while the list is on its way: each holds its piece of work.
    QList<LinkedFile> filesAwaitingAnnotations;
    // What the run's documents were given, by name: containers by their
    // source, authors by their name's parts (document queue only).
    QHash<QString, std::shared_ptr<ZRPublication>> containers;
    // Keyed by the string that importAuthors builds from the parts of a name. Emptied with the
    // containers after a rollback, as its authors may have gone with the transaction.
    QHash<QString, std::shared_ptr<ZRAuthor>> authors;
    // Writes waiting for the document queue, whether it has been asked to
    // perform them, and whether only once the gathering delay has passed
    // (under the mutex). Each answers how many pieces of work it ended.
    QList<std::function<int()>> pendingWrites;
    bool writing = false;
    bool writingDelayed = false;
    // Open while the run works.
    RunQueueEvents queueEvents;
};

// The file queue is asked to be concurrent and the document queue is not. The fields of Run marked
// for the document queue have no lock and rely on its blocks running one at a time.
ZRImporterMendeley::ZRImporterMendeley()
    : m_documentQueue(ZRDispatchQueue::create(documentQueueLabel))
    , m_fileQueue(ZRDispatchQueue::create(documentQueueLabel + QStringLiteral(".files"), ZRDispatchQueueAttributes::Concurrent))
{ }

QString ZRImporterMendeley::className() const
{
    return QStringLiteral("ZRImporterMendeley");
}

QString ZRImporterMendeley::pluginOperationClass() const
{
    return QStringLiteral("ZRImportOperationMendeley");
}

QString ZRImportOperationMendeley::className() const
{
    return QStringLiteral("ZRImportOperationMendeley");
}

QString ZRImporterMendeley::name() const
{
    return QStringLiteral("Mendeley Library");
}

void ZRImporterMendeley::setupPlugin()
{
    ZRImporter::setupPlugin();
    setIdentifier(importerIdentifier);
}

// updateProgress does not let the value fall, so it must go back to 0 here or a second import
// would start at the first one's end.
void ZRImporterMendeley::resetPlugin()
{
    ZRImporter::resetPlugin();
    const std::lock_guard lock(m_mutex);
    m_progress = 0;
}

// There is nothing to pick from the disk, so the panel allows neither files nor folders, and
// importFileURLs ignores the URLs it is given.
ZRImportPanel ZRImporterMendeley::openPanel()
{
    ZRImportPanel none;
    none.canChooseFiles = false;
    none.canChooseDirectories = false;
    none.allowsMultipleSelection = false;
    return none;
}

void ZRImporterMendeley::setConfiguration(const std::optional<ZROAuth2Configuration>& configuration)
{
    const std::lock_guard lock(m_mutex);
    m_configuration = configuration;
    // The next sign-in makes a client from the new configuration. A run already signed in goes on
    // with the client it keeps for itself.
    m_client.reset();
}

void ZRImporterMendeley::setGatheringDelay(std::chrono::milliseconds delay)
{
    const std::lock_guard lock(m_mutex);
    m_gatheringDelay = delay;
}

double ZRImporterMendeley::progress() const
{
    const std::lock_guard lock(m_mutex);
    return m_progress;
}

std::shared_ptr<ZRMendeleyClient> ZRImporterMendeley::client() const
{
    const std::lock_guard lock(m_mutex);
    return m_client;
}

// Null without a coordinator, or when its table has no controller of this class. The template is
// defined in this source file, so it can be used here but not from code that sees the header
// alone.
template <class Controller> std::shared_ptr<Controller> ZRImporterMendeley::controller() const
{
    const auto coordinator = persistentLibraryStoreCoordinator();
    return coordinator ? std::dynamic_pointer_cast<Controller>(coordinator->controllerOfClass(Controller::controllerClassName))
                       : nullptr;
}

std::shared_ptr<ZRPublicationsController> ZRImporterMendeley::publicationsController() const
{
    return controller<ZRPublicationsController>();
}

// --- Starting and signing in

bool ZRImporterMendeley::importFileURLs(const QList<QUrl>& urls, const std::shared_ptr<ZRImportObserver>& observer)
{
    static_cast<void>(urls);
    resetPlugin();
    auto run = std::make_shared<Run>();
    run->observer = observer;
    {
        const std::lock_guard lock(m_mutex);
        m_observer = observer;
        // m_run holds the latest run. Cancels go to that one, and updateProgress ignores any
        // other.
        m_run = run;
    }
    tellDelegateOfPreparation();
    // Callbacks hold the importer weakly and lock it when they run, so a pending request does not
    // keep it alive; if it is gone they do nothing further with the library.
    const std::weak_ptr<ZRImporterMendeley> weak = std::dynamic_pointer_cast<ZRImporterMendeley>(shared_from_this());
    zr::performOnMainThread([weak, run] {
        if (const auto self = weak.lock())
            self->openOAuth2Browser(run);
    });
    // True says that the import was started. Its outcome comes later, through the observer or a
    // message.
    return true;
}

void ZRImporterMendeley::openOAuth2Browser(const std::shared_ptr<Run>& run)
{
    std::shared_ptr<ZRMendeleyClient> client;
    {
        const std::lock_guard lock(m_mutex);
        // The client is made once and then reused by later imports until setConfiguration drops
        // it. A configuration set on the importer goes before the current one, and without
        // credentials no client is made.
        if (!m_client) {
            const ZROAuth2Configuration configuration = m_configuration ? *m_configuration : ZRMendeleyConfiguration::current();
            if (configuration.hasCredentials())
                m_client = std::make_shared<ZRMendeleyClient>(ZROAuth2Client::create(configuration, documentQueueLabel + QStringLiteral(".client")));
        }
        // Copied out so that the lock is released before finishImportingWithError, which takes the
        // same mutex.
        client = m_client;
    }
    if (!client)
        return finishImportingWithError(run, ZRError::errorWithSender(className(), authenticationFailedCode,
            localized("Failed to authenticate with Mendeley"),
            localized("The Mendeley client id and secret are not configured."),
            localized("Set mendeley_client_id and TOMELY_MENDELEY_CLIENT_SECRET (or keep the secret in the secret store).")));
    // Later steps take the client from the run and not from the importer, so it must be in place
    // before sign-in can answer.
    run->client = client;
    const std::weak_ptr<ZRImporterMendeley> weak = std::dynamic_pointer_cast<ZRImporterMendeley>(shared_from_this());
    // No work has been counted yet, so a sign-in that fails or is cancelled ends the run through
    // finishImportingWithError and not through endWork.
    client->OAuthClient()->authorize(nullptr, [weak, run](ZROAuth2Client::SignInResult result, const ZRError& error) {
        const auto self = weak.lock();
        if (!self)
            return;
        switch (result) {
        case ZROAuth2Client::SignInResult::SignedIn:
            return self->mendeleyAuthenticationControllerDidAuthenticate(run);
        case ZROAuth2Client::SignInResult::Cancelled:
            return self->finishImportingWithError(run, cocoaError(userCancelledCode));
        case ZROAuth2Client::SignInResult::Failed:
            return self->mendeleyAuthenticationControllerDidFailToAuthenticate(run, error);
        }
    });
}

void ZRImporterMendeley::mendeleyAuthenticationControllerDidFailToAuthenticate(
    const std::shared_ptr<Run>& run, const ZRError& error)
{
    ZRError failure = ZRError::errorWithSender(className(), authenticationFailedCode, localized("Failed to authenticate with Mendeley"));
    // The sign-in's own error travels underneath the general one, so its details stay available.
    if (!error.isNull())
        failure.setUnderlyingError(error);
    finishImportingWithError(run, failure);
}

void ZRImporterMendeley::mendeleyAuthenticationControllerDidAuthenticate(const std::shared_ptr<Run>& run)
{
    // Opened after a successful sign-in. reportEnd closes it for every run, including one that
    // ended before reaching this line.
    run->queueEvents.open();
    // Counts the document list as the first piece of work, before anything is queued. It is ended
    // by the closing write in importMendeleyDocuments, which returns 1.
    beginWork(run);
    if (run->observer)
        run->observer->didUpdateImport(nullptr);
    else
        ZROAuthController::presentMessage(localized("Mendeley import started"),
            localized("Your Mendeley library will continue to be imported in the background. Newly imported "
                      "publications will automatically appear in your library under the Last Import collection. A "
                      "complete import may take a while and depends on the size of your library."));
    const std::weak_ptr<ZRImporterMendeley> weak = std::dynamic_pointer_cast<ZRImporterMendeley>(shared_from_this());
    m_documentQueue.async([weak, run] {
        if (const auto self = weak.lock())
            self->importMendeleyDocuments(run);
    });
}

// --- Documents

void ZRImporterMendeley::importMendeleyDocuments(const std::shared_ptr<Run>& run)
{
    const std::weak_ptr<ZRImporterMendeley> weak = std::dynamic_pointer_cast<ZRImporterMendeley>(shared_from_this());
    const std::shared_ptr<ZRMendeleyClient> client = run->client;
    // Each page is stored while the next one is fetched.
    client->eachPage([client](ZRMendeleyClient::ListCompletion page) { client->documents(std::move(page)); },
        [weak, run](const QJsonArray& documents, const ZRMendeleyPaging& paging) {
            const auto self = weak.lock();
            if (!self)
                return;
            // Raised before the total is worked out, so the total is not below what has already
            // come.
            run->documentsReceived += documents.size();
            // What the progress counts against: the length the service gives
            // for the list, else what came so far and, while another page
            // comes, one more page.
            qint64 total = run->documentsReceived;
            // With 500 documents received, a page of 500 and another to come, a service count of
            // 1800 gives 1800, while no count gives 500 + 500 = 1000. On the last page the total
            // is exactly what was received.
            if (paging.next())
                total = paging.count && *paging.count > total ? *paging.count
                                                              : total + std::max<qint64>(1, documents.size());
            // The write may hold a bare pointer because performWrites runs with the importer
            // locked. A shared pointer here would let importer, run and waiting write hold one
            // another. The 0 it returns says that a page ends no piece of work; the closing write
            // does that.
            self->queueWrite(run, [self = self.get(), run, documents, total] {
                self->importDocuments(run, documents, total);
                return 0;
            });
        },
        [weak, run](bool complete, const ZRError& error, bool firstPageFailed) {
            const auto self = weak.lock();
            if (!self)
                return;
            // A failure on the first page means that nothing was read and gets a message of its
            // own with advice. A later failure is recorded as it came, and the pages already read
            // are kept.
            if (firstPageFailed) {
                ZRError failure = cocoaError(libraryReadFailedCode, localized("Failed to import your Mendeley library"));
                failure.setRecoverySuggestion(localized("Check your internet connection, and try again."));
                if (!error.isNull())
                    failure.setUnderlyingError(error);
                self->recordError(run, failure);
            } else if (!complete) {
                self->recordError(run, error);
            }
            // After the pages already handed on.
            self->queueWrite(run, [self = self.get(), run, complete] {
                // Folders follow a complete list only, because fillCollection finds their members
                // among the publications of this run. importFolders counts its own work before the
                // 1 below is taken off, so the count cannot touch zero in between.
                if (complete)
                    self->importFolders(run);
                return 1;
            });
        },
        stopTest(run));
}

void ZRImporterMendeley::importDocuments(const std::shared_ptr<Run>& run, const QJsonArray& documents, qint64 total)
{
    for (const QJsonValue& document : documents) {
        importDocument(run, document.toObject());
        updateProgress(run, double(++run->documentsStored) / double(std::max(total, run->documentsStored)));
    }
}

// Unknown and missing types fall back to 400, the subtype that journal and generic also have. The
// type proper is derived from the subtype later, so a new entry here needs no second table.
qint64 ZRImporterMendeley::publicationSubtypeForMendeleyDocumentType(const QString& type)
{
    static const QHash<QString, qint64> subtypes = {
        {QStringLiteral("bill"), 520},
        {QStringLiteral("book"), 0},
        {QStringLiteral("book_section"), -1000},
        {QStringLiteral("case"), 510},
        {QStringLiteral("computer_program"), 341},
        {QStringLiteral("conference_proceedings"), 420},
        {QStringLiteral("encyclopedia_article"), 713},
        {QStringLiteral("film"), 322},
        {QStringLiteral("generic"), 400},
        {QStringLiteral("hearing"), 511},
        {QStringLiteral("journal"), 400},
        {QStringLiteral("magazine_article"), 401},
        {QStringLiteral("newspaper_article"), 402},
        {QStringLiteral("patent"), 500},
        {QStringLiteral("report"), 700},
        {QStringLiteral("statute"), 521},
        {QStringLiteral("television_broadcast"), 326},
        {QStringLiteral("thesis"), 10},
        {QStringLiteral("web_page"), 403},
        {QStringLiteral("working_paper"), 700},
    };
    return subtypes.value(type, 400);
}

// Finds the publication by its Mendeley id, then by DOI, and makes one if neither is known.
// Whichever way it came, it is noted for the folders and its files are asked for. Runs as part of
// a queued write.
std::shared_ptr<ZRPublication> ZRImporterMendeley::importDocument(const std::shared_ptr<Run>& run, const QJsonObject& document)
{
    const auto publications = publicationsController();
    const QString documentID = text(document, QStringLiteral("id"));
    if (!publications)
        return nullptr;
    const QJsonObject identifiers = document.value(QStringLiteral("identifiers")).toObject();
    const QString doi = text(identifiers, QStringLiteral("doi"));
    // The publication an earlier import made of this document comes first:
    // a second import adds nothing new.
    std::shared_ptr<ZRPublication> publication;
    // A document without an id skips this lookup; it can still be found by its DOI, but takes no
    // part in folders or files.
    if (!documentID.isEmpty())
        publication = std::dynamic_pointer_cast<ZRPublication>(
            publications->objectWithRepositoryID(documentID, ZRRepositoryIDSourceMendeley));
    if (!publication && !doi.isEmpty())
        publication = publications->publicationWithDOI(doi);
    if (publication) {
        // A publication found by DOI gets the Mendeley id here, so that the next import finds it
        // at the first lookup. Its other fields are left as they are in the library.
        if (!documentID.isEmpty() && publication->repositoryIDForSource(ZRRepositoryIDSourceMendeley) != documentID)
            publication->setRepositoryID(documentID, ZRRepositoryIDSourceMendeley);
    } else {
        const qint64 subtype = publicationSubtypeForMendeleyDocumentType(text(document, QStringLiteral("type")));
        // The 999 values are replaced below, where the type is derived from the subtype so that
        // the two fit together.
        publication = publications->newPublicationOfType(999, 999, false);
        if (!publication)
            return nullptr;
        publication->setSummary(text(document, QStringLiteral("abstract")));
        publication->setCitekey(text(document, QStringLiteral("citation_key")));
        publication->setDoi(doi);
        publication->setAttributedTitle(ZRAttributedString(text(document, QStringLiteral("title"))));
        const QJsonArray websites = document.value(QStringLiteral("websites")).toArray();
        // Of several websites the last one is kept; the publication takes a single address.
        if (!websites.isEmpty())
            publication->setUrl(websites.last().toString());
        publication->setPublisher(text(document, QStringLiteral("publisher")));
        // Set when the service gives a number, so 2012 becomes "2012" and a missing year stays
        // unset and does not turn into "0".
        if (document.value(QStringLiteral("year")).isDouble())
            publication->setYear(QString::number(document.value(QStringLiteral("year")).toInteger()));
        publication->setInstitution(text(document, QStringLiteral("institution")));
        publication->setVolume(text(document, QStringLiteral("volume")));
        publication->setPages(text(document, QStringLiteral("pages")));
        publication->setNumber(text(document, QStringLiteral("issue")));
        // Going through a variant accepts a boolean as well as a number: true reads as 1. A
        // missing value reads as 0 and so as not flagged.
        publication->setFlagged(document.value(QStringLiteral("starred")).toVariant().toInt() != 0);
        publication->setRead_status(document.value(QStringLiteral("read")).toVariant().toInt() != 0 ? 2 : 0);
        // Identifiers are set when their key is present, so an absent one leaves no empty entry.
        if (identifiers.contains(QStringLiteral("pmid")))
            publication->setRepositoryID(text(identifiers, QStringLiteral("pmid")), ZRRepositoryIDSourcePUBMED);
        if (identifiers.contains(QStringLiteral("arxiv")))
            publication->setRepositoryID(text(identifiers, QStringLiteral("arxiv")), ZRRepositoryIDSourceARXIV);
        if (identifiers.contains(QStringLiteral("issn")))
            publication->setExternalID(text(identifiers, QStringLiteral("issn")), ZRExternalIDSourceISSN);
        if (identifiers.contains(QStringLiteral("isbn")))
            publication->setExternalID(text(identifiers, QStringLiteral("isbn")), ZRExternalIDSourceISBN);
        publication->setSubtype(subtype);
        publication->setType(ZRPublication::publicationTypeForPublicationSubtype(subtype));
        // Saved before the container, the authors and the keywords are linked to it.
        publication->save();
        setContainer(run, document, publication);
        importAuthors(run, document, publication);
        importKeywords(document, publication);
        if (!documentID.isEmpty())
            publication->setRepositoryID(documentID, ZRRepositoryIDSourceMendeley);
    }
    if (!documentID.isEmpty()) {
        const std::lock_guard lock(m_mutex);
        // Publications that were already in the library are entered too; otherwise fillCollection
        // would leave them out of their folders. The lock is needed because the folder callbacks
        // read this table outside the document queue.
        run->publications.insert(documentID, publication);
    }
    // Asked for known publications as well, which brings in files added at the service since the
    // last import. importFile passes over those already recorded.
    if (document.value(QStringLiteral("file_attached")).toBool() && !documentID.isEmpty())
        importPDFs(run, publication, documentID);
    return publication;
}

void ZRImporterMendeley::setContainer(
    const std::shared_ptr<Run>& run, const QJsonObject& document, const std::shared_ptr<ZRPublication>& publication)
{
    const QString source = text(document, QStringLiteral("source"));
    if (source.trimmed().isEmpty())
        return;
    // Found by its name variants, or made with them (the container's kind
    // follows from its first publication); once per name in a run.
    const auto publications = publicationsController();
    // Keyed by the exact text of the source. Two spellings of a journal are looked up separately,
    // and the controller may still answer both with the same container.
    std::shared_ptr<ZRPublication> bundle = run->containers.value(source);
    if (!bundle) {
        bundle = publications->bundleForTemporaryDictionary(QVariantMap{{QStringLiteral("title"), source}});
        if (!bundle)
            return;
        run->containers.insert(source, bundle);
    }
    // Through the controller, so the container's count stays right.
    publications->addPublicationToBundle(publication, bundle);
}

// Picks the author a name belongs to. Identical given names win at once, wherever they stand in
// the list; otherwise the first compatible candidate is taken. For "J Smith", the candidates "John
// Smith" and "J Smith" give the second, although the first is compatible too.
std::shared_ptr<ZRAuthor> ZRImporterMendeley::matchingAuthor(
    const QList<std::shared_ptr<ZRAuthor>>& candidates, const QVariantMap& wanted)
{
    const QString lastName = wanted.value(ZRLastNameKey).toString();
    const QStringList given
        = givenNames(wanted.value(ZRFirstNameKey).toString(), wanted.value(ZRMiddleNamesKey).toString());
    std::shared_ptr<ZRAuthor> compatible;
    for (const std::shared_ptr<ZRAuthor>& candidate : candidates) {
        if (!candidate || candidate->lastName().compare(lastName, Qt::CaseInsensitive) != 0)
            continue;
        const QStringList theirs = givenNames(candidate->firstName(), candidate->middleNames());
        if (theirs == given)
            return candidate;
        // A name without given names agrees only with another one.
        if (theirs.isEmpty() != given.isEmpty() || compatible)
            continue;
        bool agrees = true;
        // Compares word by word as far as the shorter name goes. "j r" agrees with "john robert"
        // and "john" with "john ronald", but "jane" does not agree with "john".
        for (qsizetype i = 0; i < std::min(theirs.size(), given.size()) && agrees; ++i)
            agrees = compatibleWords(theirs[i], given[i]);
        if (agrees)
            compatible = candidate;
    }
    return compatible;
}

void ZRImporterMendeley::importAuthors(
    const std::shared_ptr<Run>& run, const QJsonObject& document, const std::shared_ptr<ZRPublication>& publication)
{
    const auto authors = controller<ZRAuthorsController>();
    const auto publications = publicationsController();
    if (!authors || !publications)
        return;
    for (const QJsonValue& entry : document.value(QStringLiteral("authors")).toArray()) {
        const QJsonObject record = entry.toObject();
        const QString first = text(record, QStringLiteral("first_name")).trimmed();
        const QString last = text(record, QStringLiteral("last_name")).trimmed();
        QString name;
        // The two fields are joined and parsed again, so the parser decides which words are first,
        // middle and last names, not the service's split. With one field empty the other is the
        // whole name; with both empty the entry is skipped.
        if (!first.isEmpty() && !last.isEmpty())
            name = QStringLiteral("%1 %2").arg(first, last);
        else
            name = first.isEmpty() ? last : first;
        if (name.isEmpty())
            continue;
        const QVariantMap components = zr::parsedName(name);
        if (components.isEmpty())
            continue;
        // A name met before in the run is the author found or made for it
        // then, not looked up again.
        QString key;
        // The map runs in key order, so equal parts give equal strings. The two separator
        // characters keep neighbouring parts apart: "ab" and "c" must not give the same key as "a"
        // and "bc".
        for (auto it = components.constBegin(); it != components.constEnd(); ++it)
            key += it.key() + u'\x1e' + it.value().toString() + u'\x1f';
        std::shared_ptr<ZRAuthor> author = run->authors.value(key);
        // The library is searched when the run does not know the name yet, and a new author is
        // made when no candidate matches.
        if (!author)
            author = matchingAuthor(authors->authorsWithNameComponents(components), components);
        if (!author) {
            author = authors->newAuthorWithNameComponents(components, 0, false);
            if (!author)
                continue;
            author->save();
        }
        run->authors.insert(key, author);
        // Runs for known and new authors alike, in the order of the service's list.
        publications->addAuthor(author, 0, publication);
    }
}

void ZRImporterMendeley::importKeywords(const QJsonObject& document, const std::shared_ptr<ZRPublication>& publication)
{
    const auto publications = publicationsController();
    // Tags and keywords take the same route with a different second argument, 99 for tags and 0
    // for keywords. Entries that are not strings, or are empty, are passed over.
    for (const QJsonValue& tag : document.value(QStringLiteral("tags")).toArray())
        if (tag.isString() && !tag.toString().isEmpty())
            publications->addKeywordWithName(tag.toString(), 99, publication);
    for (const QJsonValue& keyword : document.value(QStringLiteral("keywords")).toArray())
        if (keyword.isString() && !keyword.toString().isEmpty())
            publications->addKeywordWithName(keyword.toString(), 0, publication);
}

// --- Folders

void ZRImporterMendeley::importFolders(const std::shared_ptr<Run>& run)
{
    beginWork(run);
    const std::weak_ptr<ZRImporterMendeley> weak = std::dynamic_pointer_cast<ZRImporterMendeley>(shared_from_this());
    const std::shared_ptr<ZRMendeleyClient> client = run->client;
    // The list is waited for as a whole, unlike the documents, because a folder's parent may stand
    // on another page.
    client->allPages([client](ZRMendeleyClient::ListCompletion page) { client->folders(std::move(page)); },
        [weak, run](const std::optional<QJsonArray>& folders, const ZRError& error, bool) {
            const auto self = weak.lock();
            if (!self)
                return;
            // Without the complete list no folder is imported. No write follows in this case, so
            // the piece of work is ended directly.
            if (!folders) {
                self->recordError(run, error);
                return self->endWork(run);
            }
            self->queueWrite(run, [self = self.get(), run, list = *folders] {
                self->importCollections(run, list);
                return 1;
            });
        },
        stopTest(run));
}

// Works in two passes, since a folder may be listed before its parent: the first finds or makes a
// collection for each folder, the second sets the parents and asks for the members.
void ZRImporterMendeley::importCollections(const std::shared_ptr<Run>& run, const QJsonArray& folders)
{
    const auto collections = controller<ZRCollectionsController>();
    if (!collections)
        return;
    // The collection of each folder: the one an earlier import made, else a
    // new manual collection under the collections divider.
    QHash<QString, std::shared_ptr<ZRCollection>> byFolder;
    for (const QJsonValue& entry : folders) {
        const QJsonObject folder = entry.toObject();
        const QString folderID = text(folder, QStringLiteral("id"));
        // An entry without an id, or one that repeats an id, makes no collection.
        if (folderID.isEmpty() || byFolder.contains(folderID))
            continue;
        auto collection = std::dynamic_pointer_cast<ZRCollection>(
            collections->objectWithRepositoryID(folderID, ZRRepositoryIDSourceMendeley));
        if (!collection) {
            collection = collections->newCollectionWithName(text(folder, QStringLiteral("name")), 0, nullptr);
            if (!collection)
                continue;
            collection->setRepositoryID(folderID, ZRRepositoryIDSourceMendeley);
            collection->save();
        }
        byFolder.insert(folderID, collection);
    }
    for (const QJsonValue& entry : folders) {
        const QJsonObject folder = entry.toObject();
        const QString folderID = text(folder, QStringLiteral("id"));
        const auto collection = byFolder.value(folderID);
        if (!collection)
            continue;
        const QString parentID = text(folder, QStringLiteral("parent_id"));
        if (!parentID.isEmpty()) {
            const auto parent = byFolder.value(parentID);
            // A folder whose parent is not in the list stays under the divider, empty.
            if (!parent)
                continue;
            // A collection already in its place is left alone. One that an earlier import made and
            // that now has a different parent is added under the parent Mendeley names.
            if (collections->parentForCollection(collection) != parent)
                collections->addCollection(collection, parent);
        }
        fillCollection(run, collection, folderID);
    }
}

void ZRImporterMendeley::fillCollection(
    const std::shared_ptr<Run>& run, const std::shared_ptr<ZRCollection>& collection, const QString& folderID)
{
    // One piece of work per folder, counted here inside the write that is still running, so the
    // run cannot end before the members have come.
    beginWork(run);
    const std::weak_ptr<ZRImporterMendeley> weak = std::dynamic_pointer_cast<ZRImporterMendeley>(shared_from_this());
    const std::shared_ptr<ZRMendeleyClient> client = run->client;
    // Every page of the folder: a folder holds more documents than one page.
    client->allPages(
        [client, folderID](
            ZRMendeleyClient::ListCompletion page) { client->documentsOfFolder(folderID, std::move(page)); },
        [weak, run, collection](const std::optional<QJsonArray>& members, const ZRError& error, bool) {
            const auto self = weak.lock();
            if (!self)
                return;
            if (!members) {
                self->recordError(run, error);
                return self->endWork(run);
            }
            ZRPublicationsController::PublicationList found;
            {
                const std::lock_guard lock(self->m_mutex);
                for (const QJsonValue& member : *members) {
                    // Members the run did not import have no entry and are left out, and a
                    // publication listed twice is taken once.
                    const auto publication = run->publications.value(text(member.toObject(), QStringLiteral("id")));
                    if (publication && !found.contains(publication))
                        found.append(publication);
                }
            }
            // The answers for many folders tend to come close together, so this write may wait for
            // the gathering delay and share a transaction with others.
            self->queueWrite(
                run,
                [self = self.get(), run, collection, found] {
                    if (const auto publications = self->publicationsController(); publications && !found.isEmpty()) {
                        publications->addPublications(found, collection);
                        collection->save();
                    }
                    // Returned for an empty folder too: the piece of work begun for the folder has
                    // to end either way.
                    return 1;
                },
                true);
        },
        stopTest(run));
}

// --- Files and annotations

void ZRImporterMendeley::importPDFs(
    const std::shared_ptr<Run>& run, const std::shared_ptr<ZRPublication>& publication, const QString& documentID)
{
    beginWork(run);
    const std::weak_ptr<ZRImporterMendeley> weak = std::dynamic_pointer_cast<ZRImporterMendeley>(shared_from_this());
    const std::shared_ptr<ZRMendeleyClient> client = run->client;
    client->allPages(
        [client, documentID](
            ZRMendeleyClient::ListCompletion page) { client->filesOfDocument(documentID, std::move(page)); },
        [weak, run, publication](const std::optional<QJsonArray>& files, const ZRError& error, bool firstPageFailed) {
            const auto self = weak.lock();
            if (!self)
                return;
            // A list that fails on its first page is written to the log and does not count as an
            // error of the import; a failure on a later page does. Both end the piece of work
            // here, as no write follows.
            if (!files) {
                if (!error.isNull())
                    ZRLogError(QStringLiteral("Failed to retrieve list of files from Mendeley with error: %1")
                                   .arg(error.debugDescription()));
                if (!firstPageFailed)
                    self->recordError(run, error);
                return self->endWork(run);
            }
            // Looked up and recorded where the library is written.
            self->queueWrite(run, [self = self.get(), run, publication, list = *files] {
                // The position in the list goes along because the file at position 0 becomes the
                // primary one.
                for (qsizetype i = 0; i < list.size(); ++i)
                    self->importFile(run, list.at(i).toObject(), i, publication);
                // Ends the listing of this document's files. The downloads were counted by
                // importFile during the loop, so the count does not fall to zero while one is
                // still to come.
                return 1;
            });
        },
        stopTest(run));
}

void ZRImporterMendeley::importFile(const std::shared_ptr<Run>& run, const QJsonObject& file, qsizetype index,
    const std::shared_ptr<ZRPublication>& publication)
{
    const QString fileID = text(file, QStringLiteral("id"));
    // The test for a cancel is made here because a download, unlike the lists, is given no stop
    // test.
    if (fileID.isEmpty() || run->cancelled)
        return;
    // A file an earlier import brought in is not fetched again.
    if (const auto pdfs = controller<ZRPDFsController>(); pdfs && pdfs->objectWithRepositoryID(fileID, ZRRepositoryIDSourceMendeley))
        return;
    // Counted after the early returns above, which therefore owe no endWork. From here the piece
    // ends on a failed download, on a failed placement, or through the write that records the
    // file.
    beginWork(run);
    // A fresh UUID for each download keeps files that arrive at the same time apart.
    const QString path = QDir(QDir::tempPath()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    const std::weak_ptr<ZRImporterMendeley> weak = std::dynamic_pointer_cast<ZRImporterMendeley>(shared_from_this());
    run->client->downloadFile(fileID, path, [weak, run, path, file, index, publication](bool success, const ZRError& error) {
        const auto self = weak.lock();
        // With the importer gone nobody will record the file, so all that is left to do is to
        // remove it.
        if (!self) {
            QFile::remove(path);
            return;
        }
        if (!success) {
            ZRLogError(QStringLiteral("Failed to download PDF using Mendeley Importer with error: %1").arg(error.debugDescription()));
            // Removes whatever part of the file had arrived.
            QFile::remove(path);
            return self->endWork(run);
        }
        // Moved into the library while the library is written, not inside
        // its transaction; files side by side, as each waits for the disk.
        self->m_fileQueue.async([weak, run, path, file, index, publication] {
            const auto self = weak.lock();
            if (!self) {
                QFile::remove(path);
                return;
            }
            // Placing the file needs the disk and runs here; recording it needs the library and
            // goes to the document queue. On null there is nothing to record and the piece of work
            // ends.
            const std::shared_ptr<ZRPDF> record = self->placeDownloadedFile(run, path, file, index, publication);
            if (!record)
                return self->endWork(run);
            self->queueWrite(
                run,
                [self = self.get(), run, downloaded = DownloadedFile{record, file, publication}] {
                    // A 0 means that the file still waits for its annotations; annotationsListed
                    // then ends its piece of work.
                    return self->recordDownloadedFile(run, downloaded) ? 1 : 0;
                },
                true);
        });
    });
}

// Adds a write to the waiting ones and sees to it that a perform is on its way. Say A comes with
// gather and starts the delay, and B with gather joins it. C without gather starts a perform at
// once, which takes all three; the delayed one later finds the list empty and returns. The number
// a write returns is how many pieces of work it ended.
void ZRImporterMendeley::queueWrite(const std::shared_ptr<Run>& run, std::function<int()> write, bool gather)
{
    enum class Start { None, Now, Delayed } start = Start::None;
    std::chrono::milliseconds delay{};
    {
        const std::lock_guard lock(m_mutex);
        run->pendingWrites.append(std::move(write));
        // The old value tells whether a perform is already on its way. The write that finds none
        // schedules it, and later ones just join the list.
        if (!std::exchange(run->writing, true)) {
            run->writingDelayed = gather;
            start = gather ? Start::Delayed : Start::Now;
            delay = m_gatheringDelay;
        } else if (run->writingDelayed && !gather) {
            // What has gathered goes with this write, now: the delayed
            // perform finds nothing left, or what came after.
            run->writingDelayed = false;
            start = Start::Now;
        }
    }
    if (start == Start::None)
        return;
    const std::weak_ptr<ZRImporterMendeley> weak = std::dynamic_pointer_cast<ZRImporterMendeley>(shared_from_this());
    const auto perform = [weak, run] {
        if (const auto self = weak.lock())
            self->performWrites(run);
    };
    if (start == Start::Delayed)
        m_documentQueue.after(delay, perform);
    else
        m_documentQueue.async(perform);
}

void ZRImporterMendeley::performWrites(const std::shared_ptr<Run>& run)
{
    QList<std::function<int()>> writes;
    {
        const std::lock_guard lock(m_mutex);
        // List and flags change under one lock. A write that arrives while the transaction runs
        // then finds writing false and schedules the next perform, so it is not left waiting.
        writes = std::exchange(run->pendingWrites, {});
        run->writing = false;
        run->writingDelayed = false;
    }
    if (writes.isEmpty())
        return;
    // Everything that came in meanwhile in one write transaction: one commit
    // while the library is busy, however many pages, files and folders wait.
    // The pieces of work end after the commit, so the end never comes first.
    int ended = 0;
    const auto perform = [&] {
        for (const auto& write : writes)
            ended += write();
        // Asks for the commit. The writes report no failure of their own through this value.
        return true;
    };
    const auto coordinator = persistentLibraryStoreCoordinator();
    // Without a coordinator the writes run directly, with no transaction around them.
    if (coordinator ? !coordinator->immediateWriteTransaction(perform) : !perform()) {
        // Rolled back: what the run made in it is gone, so it is looked up again.
        run->containers.clear();
        run->authors.clear();
    }
    for (int i = 0; i < ended; ++i)
        endWork(run);
}

// Moves a download into the library's file tree and answers a temporary record that points to it.
// Runs on the file queue, several files at a time, and leaves the database row to
// recordDownloadedFile. Null means that the file could not be placed; apart from the case without
// a library folder, the download is then removed.
std::shared_ptr<ZRPDF> ZRImporterMendeley::placeDownloadedFile(const std::shared_ptr<Run>& run,
    const QString& downloadPath, const QJsonObject& file, qsizetype index,
    const std::shared_ptr<ZRPublication>& publication)
{
    const auto pdfs = controller<ZRPDFsController>();
    if (!pdfs || !publication) {
        QFile::remove(downloadPath);
        return nullptr;
    }
    // The name the file had at the service (its last component only), else
    // the download's with the extension of its type: what the library's
    // file name is made from when files are not renamed.
    const QString mimeType = text(file, QStringLiteral("mime_type"));
    QString name = ZRHTTPResponse::sanitizedFilename(text(file, QStringLiteral("file_name")));
    if (name.isEmpty()) {
        name = QFileInfo(downloadPath).fileName();
        if (const QString extension = zr::extensionForMimeType(mimeType); !extension.isEmpty())
            name += u'.' + extension;
    }
    // The download does not bear this name on disk. The path carries the service's name to where
    // the library's file name is worked out, and is replaced by the real place at the end.
    const std::shared_ptr<ZRPDF> record = pdfs->newPDFWithOriginalPath(QFileInfo(downloadPath).dir().filePath(name), true);
    record->setMime_type(mimeType);
    record->setIs_missing(false);
    record->setIs_primary(index == 0);
    // The temporary folder is emptied at the next start: the file moves into
    // the library's file tree before its record is made. A rename never
    // replaces a file: one that took the proposed name meanwhile (a file
    // placed side by side) sends this one to the next free name.
    QString target;
    bool moved = false;
    // Each try asks for a new free name, since another file may take the proposed one between the
    // question and the rename. Eight lost races in a row count as a failure.
    for (int attempt = 0; attempt < 8 && !moved; ++attempt) {
        ZRError refusal;
        target = ZRFileController::sharedInstance()->proposedPathForPDF(
            *record, publication.get(), true, false, true, &refusal);
        if (target.isEmpty()) {
            // No library folder to put it in: the download stays where it
            // arrived, and the run says why.
            ZRLogSystem(QStringLiteral("The Mendeley file stays at %1").arg(downloadPath));
            recordError(run, refusal);
            return nullptr;
        }
        // QFile::rename does not overwrite, and it falls back to copying when the temporary folder
        // lies on another volume.
        moved = QFile::rename(downloadPath, target);
        // A refusal with nothing at the target has some other cause than a taken name, so another
        // try would not help.
        if (!moved && !QFileInfo::exists(target))
            break;
    }
    // After a successful move nothing is left at this path, so this takes effect when the move
    // failed.
    QFile::remove(downloadPath);
    // Durable before the row that names it commits. The disk is waited for
    // outside the dispatch pool's count, so the other queues go on meanwhile.
    bool durable = false;
    if (moved) {
        // Covers the sync up to the end of the block.
        const ZRDispatchThreadPool::BlockingScope waitingForTheDisk;
        durable = zr::syncFilesAndFoldersToDisk({target});
    }
    if (!durable) {
        // The file reached the library folder but no row will name it, so it is taken away again.
        if (moved)
            QFile::remove(target);
        recordError(run, ZRError::errorWithSender(className(), ZRHTTPErrorCannotWriteToFile,
            localized("A Mendeley file could not be put into the library folder.")));
        return nullptr;
    }
    record->setOriginal_path(target);
    return record;
}

// Records a placed file as part of a queued write. True means that the file's piece of work ends
// with this write; false means that it waits for the annotations and is ended by
// annotationsListed.
bool ZRImporterMendeley::recordDownloadedFile(const std::shared_ptr<Run>& run, const DownloadedFile& downloaded)
{
    const QString target = downloaded.record->original_path();
    const std::shared_ptr<ZRPublication>& publication = downloaded.publication;
    const auto publications = publicationsController();
    if (!publications) {
        // No row will name the file, so it does not stay in the library folder. The work is still
        // over, hence true.
        QFile::remove(target);
        return true;
    }
    // The record, its link and its Mendeley id, with its annotations when the
    // run's list of them is there.
    const QJsonObject& file = downloaded.file;
    const QString documentID = text(file, QStringLiteral("document_id"));
    const bool annotationsReady = run->annotations == Run::Annotations::Ready;
    const std::shared_ptr<ZRPDF> linked = publications->addPDF(downloaded.record, publication);
    if (!linked) {
        QFile::remove(target);
        return true;
    }
    // The id goes on the record that addPDF answered. importFile looks for it in the next import
    // and does not fetch the file again.
    linked->setRepositoryID(text(file, QStringLiteral("id")), ZRRepositoryIDSourceMendeley);
    if (annotationsReady)
        importAnnotations(run->annotationsByDocument.value(documentID), linked, publication);
    // Drops what the publication has cached about its files, so that the new one is seen.
    publication->clearPDFCache();
    if (annotationsReady)
        return true;
    // The file's piece of work ends when the annotations have come.
    run->filesAwaitingAnnotations.append(LinkedFile{linked, publication, documentID});
    if (run->annotations == Run::Annotations::NotAsked) {
        // Set before the request, so that further files in the same batch join the waiting ones
        // and do not ask for a second list. A run that records no new file does not ask for
        // annotations.
        run->annotations = Run::Annotations::Listing;
        listAnnotations(run);
    }
    return false;
}

// Counts no work of its own. The file that caused the call is already among the waiting ones, and
// its open piece keeps the run going until the list is in.
void ZRImporterMendeley::listAnnotations(const std::shared_ptr<Run>& run)
{
    const std::weak_ptr<ZRImporterMendeley> weak = std::dynamic_pointer_cast<ZRImporterMendeley>(shared_from_this());
    const std::shared_ptr<ZRMendeleyClient> client = run->client;
    // One list for the whole run, sorted by document as the pages come.
    auto byDocument = std::make_shared<QHash<QString, QJsonArray>>();
    client->eachPage([client](ZRMendeleyClient::ListCompletion page) { client->annotations(std::move(page)); },
        [byDocument](const QJsonArray& annotations, const ZRMendeleyPaging&) {
            // An annotation that names no document cannot be given to a file and is left out.
            for (const QJsonValue& annotation : annotations)
                if (const QString documentID = text(annotation.toObject(), QStringLiteral("document_id"));
                    !documentID.isEmpty())
                    (*byDocument)[documentID].append(annotation);
        },
        [weak, run, byDocument](bool complete, const ZRError& error, bool firstPageFailed) {
            const auto self = weak.lock();
            if (!self)
                return;
            if (!complete) {
                if (!error.isNull())
                    ZRLogError(QStringLiteral("Failed to download annotations from Mendeley with error: %1")
                                   .arg(error.debugDescription()));
                if (!firstPageFailed)
                    self->recordError(run, error);
                // The files keep no annotations rather than some.
                byDocument->clear();
            }
            // Queued after a failure as well, because the pieces of the waiting files are ended by
            // this write and nothing else.
            self->queueWrite(run, [self = self.get(), run, byDocument] {
                return self->annotationsListed(run, std::move(*byDocument));
            });
        },
        stopTest(run));
}

// Hands the list to the files that waited and answers how many there were, as each of them holds
// one piece of work. With three files waiting, performWrites calls endWork three times for this
// write.
int ZRImporterMendeley::annotationsListed(const std::shared_ptr<Run>& run, QHash<QString, QJsonArray> byDocument)
{
    run->annotationsByDocument = std::move(byDocument);
    // Files recorded from now on get their annotations in recordDownloadedFile. Both methods run
    // on the document queue, so no file falls between the waiting list and this state.
    run->annotations = Run::Annotations::Ready;
    const QList<LinkedFile> waiting = std::exchange(run->filesAwaitingAnnotations, {});
    // A document without annotations gives an empty array, and its file still counts as served.
    for (const LinkedFile& linked : waiting)
        importAnnotations(run->annotationsByDocument.value(linked.documentID), linked.file, linked.publication);
    return int(waiting.size());
}

void ZRImporterMendeley::importAnnotations(
    const QJsonArray& annotations, const std::shared_ptr<ZRPDF>& file, const std::shared_ptr<ZRPublication>& publication)
{
    const auto controller = this->controller<ZRAnnotationsController>();
    if (!controller || !file)
        return;
    for (const QJsonValue& entry : annotations) {
        const QJsonObject annotation = entry.toObject();
        const QString type = text(annotation, QStringLiteral("type"));
        // A note belongs to the publication as a whole and needs no position. It comes as HTML, of
        // which the text content is kept; if it does not parse, it is kept as it came.
        if (type == QLatin1String("note")) {
            const QString html = text(annotation, QStringLiteral("text"));
            const ZRXMLDocument document = ZRXMLDocument::fromData(html.toUtf8(), ZRXMLDocument::HTML);
            const QString notes = document.isNull() ? html : document.rootElement().stringValue();
            publication->setNotes(notes);
            // Saved here: the notes would otherwise be lost with the object.
            publication->save();
            continue;
        }
        if (type != QLatin1String("highlight") && type != QLatin1String("sticky_note"))
            continue;
        const QJsonArray positions = annotation.value(QStringLiteral("positions")).toArray();
        if (positions.isEmpty())
            continue;
        // The last position decides the page for both kinds, and the rectangle of a sticky note.
        // An annotation without a valid page there is passed over.
        const QJsonObject last = positions.last().toObject();
        const auto pageIndex = pageIndexOfPosition(last);
        if (!pageIndex)
            continue;
        if (type == QLatin1String("highlight")) {
            QList<QRectF> rectangles;
            // Positions that lack a corner are left out, while the others still make the
            // highlight.
            for (const QJsonValue& position : positions)
                if (const auto rectangle = rectangleOfPosition(position.toObject()))
                    rectangles.append(*rectangle);
            const auto highlight = controller->newHighlightForPDF(*file, *pageIndex, false);
            if (!highlight)
                continue;
            highlight->setType(2);
            highlight->setColor(1);
            highlight->setText(localized("Imported from Mendeley"));
            highlight->setRectValues(rectangles);
            highlight->save();
        } else {
            const auto note = controller->newNoteForPDF(*file, *pageIndex, false);
            if (!note)
                continue;
            note->setType(0);
            note->setContents(text(annotation, QStringLiteral("text")));
            // Without both corners the note is still made on its page, with no rectangle set from
            // the service.
            if (const auto rectangle = rectangleOfPosition(last))
                note->setRect(*rectangle);
            note->setHeight(20);
            note->setWidth(20);
            note->save();
        }
    }
}

// --- Progress and the end

void ZRImporterMendeley::updateProgress(const std::shared_ptr<Run>& run, double progress)
{
    {
        const std::lock_guard lock(m_mutex);
        // A late update from an earlier run, or one that comes after the end, must not move the
        // progress now on show.
        if (run->finished || m_run != run)
            return;
        // Never back: the share is counted against a total that may grow.
        m_progress = std::max(m_progress, progress);
    }
    // The observer is told on the main thread and after the lock is released, so it may ask for
    // progress, which takes the same mutex.
    if (const auto observer = run->observer)
        zr::enqueueOnMainThread([observer] { observer->didUpdateImport(nullptr); });
}

// Must be called before the work is handed on. If a callback could end the work first, the count
// would reach zero too early and the run would be reported as finished.
void ZRImporterMendeley::beginWork(const std::shared_ptr<Run>& run)
{
    const std::lock_guard lock(m_mutex);
    ++run->pending;
}

void ZRImporterMendeley::endWork(const std::shared_ptr<Run>& run)
{
    {
        const std::lock_guard lock(m_mutex);
        // The count goes down in every case, but the end is reported once. With two pieces open
        // the first call returns here, and the second brings the count to 0 and goes on, unless
        // the run was already finished.
        if (--run->pending > 0 || run->finished)
            return;
        run->finished = true;
    }
    reportEnd(run);
}

void ZRImporterMendeley::recordError(const std::shared_ptr<Run>& run, const ZRError& error)
{
    // Lets callers pass on whatever a request gave them, including the null error of one that
    // stopped without a failure.
    if (error.isNull())
        return;
    ZRLogError(QStringLiteral("Mendeley import: %1").arg(error.debugDescription()));
    const std::lock_guard lock(m_mutex);
    run->errors.append(error);
}

void ZRImporterMendeley::cancelRunsForObserver(const std::shared_ptr<ZROperationObserver>& observer)
{
    std::shared_ptr<Run> run;
    {
        const std::lock_guard lock(m_mutex);
        run = m_run;
    }
    // A run started without an observer cannot be reached this way; cancelRuns stops it.
    if (run && observer && run->observer == observer)
        cancelRun(run);
}

void ZRImporterMendeley::cancelRuns()
{
    std::shared_ptr<Run> run;
    {
        const std::lock_guard lock(m_mutex);
        run = m_run;
    }
    if (run)
        cancelRun(run);
}

void ZRImporterMendeley::cancelRun(const std::shared_ptr<Run>& run)
{
    {
        const std::lock_guard lock(m_mutex);
        // The exchange answers the old value, so a second cancel returns here and the error below
        // is added once. The run is not ended by this: the stop tests let its lists run out, and
        // the last endWork reports the end.
        if (run->finished || run->cancelled.exchange(true))
            return;
        // Appended directly, since recordError would take the mutex that is already held here.
        run->errors.append(ZRError::errorWithSender(
            className(), ZROperationCancelledError, localized("The Mendeley import was cancelled.")));
    }
    ZRLogInfo(QStringLiteral("Mendeley import: cancelled"));
}

ZRMendeleyClient::StopTest ZRImporterMendeley::stopTest(const std::shared_ptr<Run>& run)
{
    // Reads the flag afresh at each call and holds the run, so the client may ask at any time,
    // even when the importer has moved on to another run.
    return [run] { return run->cancelled.load(); };
}

// Ends a run whose work was not yet counted, such as one that failed to sign in. The finished flag
// is shared with endWork, so the two cannot both report.
void ZRImporterMendeley::finishImportingWithError(const std::shared_ptr<Run>& run, const ZRError& error)
{
    recordError(run, error);
    {
        const std::lock_guard lock(m_mutex);
        if (run->finished)
            return;
        run->finished = true;
    }
    reportEnd(run);
}

void ZRImporterMendeley::reportEnd(const std::shared_ptr<Run>& run)
{
    QList<ZRError> errors;
    {
        const std::lock_guard lock(m_mutex);
        // Copied under the lock, as the list may still be written to from another queue.
        errors = run->errors;
    }
    // Closed (its events written) before the end is reported.
    run->queueEvents.close();
    // Set before the observer is told, so that the errors are there when it looks at the importer.
    setLastErrors(errors);
    const auto observer = run->observer;
    // A strong pointer this time: it keeps the importer alive until the observer has received it
    // on the main thread.
    const std::shared_ptr<ZRPlugin> self = shared_from_this();
    zr::enqueueOnMainThread([observer, self, errors] {
        if (observer)
            return observer->didFinishImport(self);
        // With no observer the user gets a message, and of several errors the first one is shown;
        // each was written to the log as it came.
        if (errors.isEmpty())
            ZROAuthController::presentMessage(localized("Mendeley import finished"),
                localized("Your Mendeley library has been imported. Newly imported publications can be found in the "
                          "Last Import collection."));
        else
            ZROAuthController::presentErrorAlert(errors.first());
    });
}
