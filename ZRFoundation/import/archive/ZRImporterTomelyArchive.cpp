/*
 * Imports reference packages of two kinds: a folder with an XML list, whose records each become an
 * operation of their own, and a ZIP package that one operation reads as a whole. The importer
 * picks the path by file type and suffix. The ZIP operation checks the package, reads its JSON
 * record file, stores the publications in groups and then adds the collections. A group's database
 * rows and the files written for it stand or fall together, which is why the list of unsynced
 * files and their byte count are kept across the methods that store a group.
 */
#include "ZRFoundation/import/archive/ZRImporterTomelyArchive.h"

#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/export/archive/ZRExportOperationTomelyArchive.h"
#include "ZRFoundation/files/ZRQueueController.h"
#include "ZRFoundation/files/library/ZRFileController.h"
#include "ZRFoundation/foundation/FileManagerExtensions.h"
#include "ZRFoundation/foundation/ZRZIPAccess.h"
#include "ZRFoundation/foundation/ZRZIPArchive.h"
#include "ZRFoundation/import/core/ZRImportController.h"
#include "ZRFoundation/import/core/ZRImportText.h"
#include "ZRFoundation/import/dictionaries/ZRRecordDictionaryParsing.h"
#include "ZRFoundation/import/endnote/ZREndnoteXMLFields.h"
#include "ZRFoundation/import/endnote/ZREndnoteXMLRecord.h"
#include "ZRFoundation/import/tagged/ZRTaggedImporter.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRInkwrightRepresentation.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/library/ZRLibraryManager.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/xml/ZRXMLDocument.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMimeDatabase>

#include <cerrno>

namespace {

// The registration is a side effect of initialising this constant, so it happens during static
// initialisation and needs no call from elsewhere.
const bool registered = ZRImportController::registerImporter(ZRImportController::ImporterSlot::TomelyArchive,
    [](const std::weak_ptr<ZRPluginDelegate>& delegate) { return ZRPlugin::create<ZRImporterTomelyArchive>(delegate); });

QString localized(const char* text)
{
    return QCoreApplication::translate("ZRImporterTomelyArchive", text);
}

// A code other than the two named ones gets the text for a corrupt package, but the error keeps
// the code it was given.
ZRError archiveError(qint64 code)
{
    QString description;
    switch (code) {
    case ZRImporterTomelyArchiveErrorNoSourceID:
        description = QStringLiteral("Could not find the source ID for the archive.");
        break;
    case ZRImporterTomelyArchiveErrorNoPublications:
        description = QStringLiteral("No publications in the archive.");
        break;
    default:
        description = QStringLiteral("The archive is corrupt and cannot be imported.") + QString(56, u' ')
            + QStringLiteral("Please try exporting it again, and make sure the export finishes before attempting to "
                             "use it.");
        break;
    }
    return ZRError(ZRImporterTomelyArchiveErrorDomain, code, description);
}

// Pauses the services for as long as it lives, whatever path the import
// takes out.
class PausedServices {
public:
    // Keeps a reference, so the operation has to outlive this object; processSourceURL meets that
    // by holding it as a local of the operation's own method.
    explicit PausedServices(ZRImportOperationTomely2Archive& operation)
        : m_operation(operation)
    {
        m_operation.pauseServices();
    }
    ~PausedServices() { m_operation.resumeServices(); }
    // A copy would resume the services when it is destroyed, while the original still relies on
    // the pause.
    PausedServices(const PausedServices&) = delete;
    PausedServices& operator=(const PausedServices&) = delete;

private:
    ZRImportOperationTomely2Archive& m_operation;
};

// Two empty texts do not count as the same. Otherwise a description without a checksum would match
// a library file that has none either.
bool sameText(const QVariant& a, const QString& b)
{
    const QString text = a.toString();
    return !text.isEmpty() && text == b;
}

} // namespace

// --- Importer

QString ZRImporterTomelyArchive::className() const
{
    return QStringLiteral("ZRImporterTomelyArchive");
}

QString ZRImporterTomelyArchive::pluginOperationClass() const
{
    return QStringLiteral("ZRImportOperationTomely1Archive");
}

QString ZRImporterTomelyArchive::name() const
{
    return QStringLiteral("Tomely Archive");
}

QStringList ZRImporterTomelyArchive::supportedFileExtensions() const
{
    return {QStringLiteral("archive"), QStringLiteral("tmly")};
}

QStringList ZRImporterTomelyArchive::supportedMimeTypes() const
{
    return {ZRTomelyArchive2MimeType};
}

void ZRImporterTomelyArchive::setupPlugin()
{
    // The base class is set up first, so the identifier set after it is the one that stands.
    ZRImporterEndnoteXML::setupPlugin();
    setIdentifier(importerIdentifier);
}

bool ZRImporterTomelyArchive::canHandleString(const QString&) const
{
    return false;
}

bool ZRImporterTomelyArchive::importString(const QString&, const std::shared_ptr<ZRImportObserver>&)
{
    return false;
}

// A null string means that the file is missing, and importFileAtURL tests for exactly that. An
// existing path gets its MIME type name: a package folder gives "inode/directory", which leads to
// the version 1 path unless its suffix is "tmly".
QString ZRImporterTomelyArchive::typeOfFile(const QUrl& url, ZRError* error)
{
    const QString path = url.toLocalFile();
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        if (error)
            *error = ZRError(QStringLiteral("ZRPOSIXErrorDomain"), ENOENT,
                QStringLiteral("The file \"%1\" couldn't be opened because there is no such file.").arg(path));
        return {};
    }
    const QString mimeType = QMimeDatabase().mimeTypeForFile(path).name();
    return mimeType == ZRTomelyArchive2MimeType ? ZRTomelyArchive2FileType : mimeType;
}

bool ZRImporterTomelyArchive::importFileAtURL(
    const QUrl& url, const std::shared_ptr<ZRCollectionProxy>&, const std::shared_ptr<ZRImportObserver>& observer)
{
    resetPlugin();
    tellDelegateOfPreparation();
    ZRError error;
    const QString type = typeOfFile(url, &error);
    if (type.isNull()) {
        addLastError(error);
        return false;
    }
    // The suffix decides as well as the content, so a "tmly" package that the MIME database takes
    // for a plain ZIP file still goes the version 2 way.
    if (type == ZRTomelyArchive2FileType || QFileInfo(url.toLocalFile()).suffix() == QLatin1String("tmly"))
        return importTomely2ArchiveAtURL(url, observer);
    return importTomely1ArchiveAtURL(url, observer);
}

bool ZRImporterTomelyArchive::importTomely1ArchiveAtURL(const QUrl& url, const std::shared_ptr<ZRImportObserver>& observer)
{
    // The log gets the details and the last error a short translated message. Answering false lets
    // each check below fail in a single return statement.
    const auto fail = [this](const QString& log, const char* message) {
        ZRLogError(log);
        addLastError(ZRError::errorWithSender(className(), 1001, localized(message)));
        return false;
    };
    const QDir contents(QDir(url.toLocalFile()).filePath(QStringLiteral("Contents")));
    const QString infoPath = contents.filePath(QStringLiteral("Info.xml"));
    // The resources folder is required as well as the record list, because the records name their
    // files relative to it.
    if (!contents.exists() || !QFileInfo(contents.filePath(QStringLiteral("Resources"))).isDir()
        || !QFileInfo(infoPath).isFile())
        return fail(QStringLiteral("Could not create data from Tomely Archive xml path: %1").arg(url.toString()),
            "Tomely could not open the selected Tomely archive.");
    QFile info(infoPath);
    // The size is tested before the file is opened, so an oversized list is not loaded into
    // memory.
    if (info.size() > zr::import::maximumImportFileSize || !info.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Could not create info data from Tomely Archive xml path: %1").arg(url.toString()),
            "Tomely could not open the selected Tomely archive.");
    ZRError error;
    const ZRXMLDocument document = ZRXMLDocument::fromData(info.readAll(), ZRXMLDocument::NoParseOptions, &error);
    if (document.isNull() || !error.isNull())
        return fail(QStringLiteral("Error while reading Info XML file:%1").arg(error.debugDescription()),
            "Tomely could not parse the selected Tomely archive.");
    return importXMLDocument(document, url, observer);
}

bool ZRImporterTomelyArchive::importXMLDocument(
    const ZRXMLDocument& document, const QUrl& url, const std::shared_ptr<ZRImportObserver>& observer)
{
    ZRError error;
    const QList<ZRXMLNode> records = document.rootElement().nodesForXPath(QStringLiteral(".//record"), &error);
    // An empty list has two meanings: with an error the query failed, without one the document
    // simply holds no records. The two are reported differently.
    if (records.isEmpty() && !error.isNull()) {
        ZRLogError(QStringLiteral("Error parsing Info XML entries:\n%1").arg(error.debugDescription()));
        addLastError(ZRError::errorWithSender(className(), -500, localized("Error parsing Info XML records.")));
        return false;
    }
    if (records.isEmpty()) {
        ZRLogError(QStringLiteral("No records in Tomely Archive"));
        // With no records no operation is started whose end could tell the delegate that the
        // import is over, so it is told here.
        if (const std::shared_ptr<ZRPluginDelegate> owner = delegate())
            owner->pluginDidFinishWithoutScheduledOperationsForObserver(observer);
        return false;
    }
    // In a synchronous import an operation has finished when runOperation returns, so the records
    // can be read one after another in the shared document and the copying is saved.
    const bool ownDocuments = !synchronous();
    // Spans the whole loop and ends when the method returns. It has to be a named object, since an
    // unnamed temporary would end with this statement.
    const SchedulingBatch batch(*this);
    for (const ZRXMLNode& node : records) {
        ZRXMLElement record = node.toElement();
        // Queued operations each read a copy in a document of their own.
        const ZRXMLDocument copy = ownDocuments ? ZRXMLDocument::fromString(record.xmlString()) : ZRXMLDocument();
        if (ownDocuments)
            record = copy.rootElement();
        const std::shared_ptr<ZRImportOperation> operation
            = newRecordOperation(std::make_shared<ZRXMLElement>(record), observer);
        // The dialect has to be set before runOperation, which in a synchronous import reads the
        // record at once. An operation of another type keeps its own settings.
        if (const auto reader = std::dynamic_pointer_cast<ZRImportOperationEndnoteXML>(operation))
            reader->setFormat(ZREndnoteXMLLowerCaseDialect);
        // The version 1 operation builds the paths of its PDF files from this address, so it too
        // has to be set before the operation runs.
        operation->setSourceURL(url);
        runOperation(operation);
    }
    return true;
}

std::shared_ptr<ZRImportOperation> ZRImporterTomelyArchive::newRecordOperation(
    const std::shared_ptr<ZRXMLElement>& record, const std::shared_ptr<ZRImportObserver>& observer)
{
    return std::make_shared<ZRImportOperationTomely1Archive>(record, weak_from_this(), observer);
}

// One operation handles the whole package. In a synchronous import it has ended when runOperation
// returns, so its publications become the last results and the answer is false, as nothing remains
// to run. Otherwise the answer is true and the results stay with the operation.
bool ZRImporterTomelyArchive::importTomely2ArchiveAtURL(const QUrl& url, const std::shared_ptr<ZRImportObserver>& observer)
{
    const auto operation = std::make_shared<ZRImportOperationTomely2Archive>(url, weak_from_this(), observer);
    if (synchronous()) {
        runOperation(operation);
        QVariantList results;
        for (const std::shared_ptr<ZRPublication>& publication : operation->results())
            results.append(ZRImportOperation::publicationResult(publication));
        setLastResults(results);
        return false;
    }
    runOperation(operation);
    return true;
}

// --- Version 1

QString ZRImportOperationTomely1Archive::className() const
{
    return QStringLiteral("ZRImportOperationTomely1Archive");
}

std::shared_ptr<ZRPublication> ZRImportOperationTomely1Archive::parseEndnoteXMLRecord(
    const ZRXMLElement& record, const std::shared_ptr<ZRPublication>& given)
{
    const std::shared_ptr<ZRPublication> publication = ZRImportOperationEndnoteXML::parseEndnoteXMLRecord(record, given);
    if (!publication)
        return nullptr;
    // The first custom3 field is kept as the record's external identifier for this source, and
    // further ones are ignored. A record without the field is still imported.
    const QList<ZRXMLNode> identifiers = record.nodesForXPath(QStringLiteral(".//custom3"));
    if (!identifiers.isEmpty())
        zr::import::setTemporaryValue(
            *publication, ZRTempPropertyDictKey, ZRExternalIDSourceTomely1, identifiers.first().stringValue());
    // The subtitle field of these packages holds the journal's full name and
    // the container title its abbreviation.
    QVariantMap container = publication->tempBundleDict();
    const QString subtitle = publication->subtitle();
    if (!subtitle.isEmpty() && container.contains(QStringLiteral("title"))) {
        // The abbreviation is saved before the title is overwritten. A title "J Biol" with the
        // subtitle "Journal of Biology" becomes the title "Journal of Biology" with the
        // abbreviation "J Biol", and the subtitle is emptied. Without a container title nothing is
        // moved and the subtitle stays.
        container.insert(QStringLiteral("abbreviation"), container.value(QStringLiteral("title")));
        container.insert(QStringLiteral("title"), subtitle);
        publication->setTempBundleDict(container);
        publication->setSubtitle(QString());
    }
    return publication;
}

// The answer is empty in every case. A path that passes the checks is left in the publication's
// temporary properties under "path" instead.
QString ZRImportOperationTomely1Archive::parseEndnoteXMLRecordFilePath(
    const ZREndnoteXMLRecord& record, const std::shared_ptr<ZRPublication>& publication) const
{
    const std::optional<QString> address = record.text(zr::endnote::pdfURL);
    if (!address || !publication)
        return {};
    // Decoding comes before the path check: "%2E%2E/a.pdf" shows its ".." only once it is decoded
    // to "../a.pdf".
    const QString name = zr::import::percentDecodedText(*address);
    // The package names its files relative to its resources folder; anything
    // else would reach outside the package.
    if (name.isNull() || !zr::isSafeArchiveMemberPath(name)) {
        ZRLogError(QStringLiteral("Refusing the file path \"%1\" of a Tomely archive record").arg(*address));
        return {};
    }
    // For a package at "/x/Lib.archive" and the name "pdfs/a.pdf" the path becomes
    // "/x/Lib.archive/Contents/Resources/pdfs/a.pdf".
    const QString resources = QDir(sourceURL().toLocalFile()).filePath(QStringLiteral("Contents/Resources"));
    zr::import::setTemporaryValue(*publication, ZRTempPropertyDictKey, QStringLiteral("path"), resources + u'/' + name);
    return {};
}

// --- Version 2

ZRImportOperationTomely2Archive::ZRImportOperationTomely2Archive(const QUrl& url,
    const std::weak_ptr<ZROperationDelegate>& delegate, const std::weak_ptr<ZROperationObserver>& observer)
    : ZRImportOperationTomely2Archive(url, false, delegate, observer)
{
}

ZRImportOperationTomely2Archive::ZRImportOperationTomely2Archive(const QUrl& url, bool preservesUUIDs,
    const std::weak_ptr<ZROperationDelegate>& delegate, const std::weak_ptr<ZROperationObserver>& observer)
    : ZRImportOperation(url, delegate, observer)
    , m_preservesUUIDs(preservesUUIDs)
{
}

ZRImportOperationTomely2Archive::~ZRImportOperationTomely2Archive() = default;

QString ZRImportOperationTomely2Archive::className() const
{
    return QStringLiteral("ZRImportOperationTomely2Archive");
}

bool ZRImportOperationTomely2Archive::preservesUUIDs() const
{
    return m_preservesUUIDs.load();
}

// The flag is read anew for each publication, so a change made during an import applies from the
// next publication on.
void ZRImportOperationTomely2Archive::setPreservesUUIDs(bool preserves)
{
    m_preservesUUIDs = preserves;
}

// Answers a copy of the list. It is empty until processSourceURL has gone through the groups and
// collections, and stays empty when the package is turned down before that. After a failed group
// it holds the publications of the groups stored earlier.
QList<std::shared_ptr<ZRPublication>> ZRImportOperationTomely2Archive::results() const
{
    const std::lock_guard lock(m_resultsMutex);
    return m_results;
}

void ZRImportOperationTomely2Archive::pauseServices()
{
    m_resumes.clear();
    // Only the services that run (those made and registered with the library
    // manager) are paused; one someone else paused stays paused afterwards.
    for (const ZRLibraryManager::Service service : {ZRLibraryManager::Service::CrossRefLookups,
             ZRLibraryManager::Service::Thumbnails, ZRLibraryManager::Service::FullText}) {
        // The service is captured by value because the loop variable is gone by the time the
        // function runs.
        if (ZRLibraryManager::pauseService(service))
            m_resumes.emplace_back([service] { ZRLibraryManager::resumeService(service); });
    }
}

void ZRImportOperationTomely2Archive::resumeServices()
{
    for (const std::function<void()>& resume : m_resumes)
        resume();
    // Clearing the list makes a second call do nothing, so no service is resumed twice for one
    // pause.
    m_resumes.clear();
}

// A failure up to the check for the store ends the run with nothing stored. From the groups on,
// what has been committed stays: after a cancellation or a failed group the collections are still
// added and the results still set.
void ZRImportOperationTomely2Archive::processSourceURL()
{
    // Every entry is checked before anything is stored; the files are then
    // read out of the package one by one, each into its place.
    const QString packagePath = sourceURL().toLocalFile();
    if (!ZRZIPArchive::checkFile(packagePath)) {
        setError(archiveError(ZRImporterTomelyArchiveErrorCorrupt));
        return;
    }
    ZRZIPArchive archive(packagePath);
    const std::shared_ptr<ZROperationDelegate> owner = delegate();
    // The delegate is held weakly and may be gone. A missing store ends the run below, while a
    // missing collections controller just leaves the collections out.
    const std::shared_ptr<ZRLibraryStoreCoordinator> store = owner ? owner->persistentLibraryStoreCoordinator() : nullptr;
    const auto collections = store ? std::dynamic_pointer_cast<ZRCollectionsController>(
                                         store->controllerOfClass(ZRCollectionsController::controllerClassName))
                                   : nullptr;

    ZRError error;
    QString libraryUUID;
    QVariantMap publications;
    QVariantList collectionRecords;
    // The JSON record files the exporter writes stay far below the limit; a
    // larger one is taken for a damaged or hostile package, judged by the
    // size it declares before it is inflated, and never inflated past it.
    const QByteArray data = archive.dataForFileAtPath(ZRTomelyArchiveRecordFileName, maximumRecordFileSize(), &error);
    m_recordFileBytesInflated = archive.inflatedByteCount();
    // An oversized record file is reported as a corrupt package; other read errors are passed on
    // as they are.
    if (error.domain() == ZRZIPArchiveErrorDomain && error.code() == ZRZIPArchiveErrorTooLarge)
        error = archiveError(ZRImporterTomelyArchiveErrorCorrupt);
    if (error.isNull()) {
        QJsonParseError parsing;
        // Data that does not parse gives an empty object, so it ends in the error for a missing
        // source ID.
        const QVariantMap object = QJsonDocument::fromJson(data, &parsing).object().toVariantMap();
        libraryUUID = object.value(QStringLiteral("library")).toMap().value(QStringLiteral("uuid")).toString();
        const QVariant list = object.value(QStringLiteral("publications"));
        // The library's identifier is required because it is recorded as the origin of what is
        // imported. The publications must be an object keyed by UUID: an empty one passes and
        // stores nothing, while a missing one or an array is an error.
        if (libraryUUID.isEmpty())
            error = archiveError(ZRImporterTomelyArchiveErrorNoSourceID);
        else if (list.metaType().id() != QMetaType::QVariantMap)
            error = archiveError(ZRImporterTomelyArchiveErrorNoPublications);
        publications = list.toMap();
        collectionRecords = object.value(QStringLiteral("collections")).toList();
    }
    if (!error.isNull() || !store) {
        setError(error.isNull() ? archiveError(ZRImporterTomelyArchiveErrorCorrupt) : error);
        archive.close();
        return;
    }

    // Made for this run's store. importPublicationWithUUID and copyFile get their publications
    // controller from it, so it has to exist before the first group.
    m_parsing = std::make_unique<ZRRecordDictionaryParsing>(store);
    QList<std::shared_ptr<ZRPublication>> imported;
    imported.reserve(publications.size());
    {
        // The background work the stored publications start (their files
        // filed, thumbnails, look-ups) is recorded in one write when the
        // import ends instead of a commit for each piece; the services resume
        // before that, so work that ends meanwhile is never written at all.
        const ZRQueueEventBatch queueEvents;
        // Locals are destroyed in reverse order, so this one goes before the event batch. Swapping
        // the two declarations would end the batch while the services are still paused.
        const PausedServices paused(*this);
        // importGroup moves this iterator on, so each call starts where the last one ended. The
        // map must not be changed meanwhile, as that could invalidate the iterator. If
        // publicationsPerCommit were 100, then 250 publications with small files would take three
        // calls, of 100, 100 and 50.
        auto next = publications.cbegin();
        while (next != publications.cend() && !isCancelled()) {
            if (!importGroup(next, publications, libraryUUID, archive, *store, imported))
                break;
        }
    }

    const std::shared_ptr<ZRCollection> divider = collections ? collections->collectionsDivider() : nullptr;
    for (const QVariant& entry : std::as_const(collectionRecords)) {
        // Entries that are not objects are skipped without an error.
        if (!collections || entry.metaType().id() != QMetaType::QVariantMap)
            continue;
        QVariantMap collection = entry.toMap();
        collection.insert(QStringLiteral("source_id"), libraryUUID);
        collections->collectionWithDictionaryRepresentation(collection, divider);
    }
    {
        // The list is filled without the lock and handed over in one step, so a reader on another
        // thread sees no half-filled list.
        const std::lock_guard lock(m_resultsMutex);
        m_results = imported;
    }
    archive.close();
}

// True means that the group is stored and the caller may go on. The iterator moves on even when
// the group is rolled back, so the caller has to stop at false: another call would pass over the
// lost publications.
bool ZRImportOperationTomely2Archive::importGroup(QVariantMap::const_iterator& next, const QVariantMap& publications,
    const QString& libraryUUID, ZRZIPArchive& archive, ZRPersistentStoreCoordinator& store,
    QList<std::shared_ptr<ZRPublication>>& imported)
{
    // A group of publications is stored in one transaction, which commits
    // only once the files written for it are on the disk: a crash loses at
    // most the group in flight, and importing the package again stores what
    // is missing (what was stored is known by its origin).
    QList<std::shared_ptr<ZRPublication>> group;
    // Both counters start afresh for each group. Paths left over from a committed group would be
    // deleted if this one failed.
    m_unsyncedFiles.clear();
    m_unsyncedBytes = 0;
    bool durable = false;
    const bool finished = store.transaction([&] {
        // The limits are tested before each publication, so the last one may take the group past
        // the byte limit. If that limit were 100 MB, publications with 60 MB each would go in
        // pairs: 0 and 60 are below it, 120 is not. A cancellation ends the group early, but what
        // it holds so far is still committed.
        for (qsizetype count = 0; next != publications.cend() && count < publicationsPerCommit
             && m_unsyncedBytes < fileBytesPerCommit && !isCancelled();
             ++next, ++count) {
            // A null answer skips that publication, and the rest of the group goes on.
            if (std::shared_ptr<ZRPublication> publication
                = importPublicationWithUUID(next.key(), publications, libraryUUID, archive))
                group.append(std::move(publication));
        }
        // The sync has to come last in the transaction, when all files of the group are written.
        // Its result is the body's answer, so a failed sync keeps the rows from being committed.
        durable = makeFilesDurable(m_unsyncedFiles);
        return durable;
    });
    // Both are needed: the files may be on the disk while the commit itself fails.
    if (finished && durable) {
        imported.append(group);
        return true;
    }
    // Nothing of the group is kept: neither its rows nor its files. Stopping
    // here keeps what was stored before; the objects of the rolled-back rows
    // are not handed to later groups.
    for (const QString& path : std::as_const(m_unsyncedFiles))
        QFile::remove(path);
    ZRLogError(QStringLiteral("ERROR! The archive import stopped: a group of %1 publications could not be stored")
                   .arg(group.size()));
    // An error noted earlier, for instance while a file was copied, is more exact than this
    // general one and is kept.
    if (error().isNull())
        setError(ZRError(ZRImporterTomelyArchiveErrorDomain, ZRImporterTomelyArchiveErrorNotStored,
            QStringLiteral("The publications could not be stored in the library.")));
    return false;
}

bool ZRImportOperationTomely2Archive::makeFilesDurable(const QStringList& paths)
{
    // The folders are synced along with the files because a new file's name is an entry in its
    // folder; without that, a crash could lose the name although the content was written.
    return zr::syncFilesAndFoldersToDisk(paths);
}

// Null means that the entry cannot be used or could not be mapped. Trouble with a file does not
// lead to null: it goes to noteFileError and the publication is kept without that file.
std::shared_ptr<ZRPublication> ZRImportOperationTomely2Archive::importPublicationWithUUID(
    const QString& uuid, const QVariantMap& publications, const QString& libraryUUID, ZRZIPArchive& archive)
{
    if (uuid.isEmpty() || !m_parsing)
        return nullptr;
    const std::shared_ptr<ZRPublicationsController> controller = m_parsing->publicationsController();
    if (!controller)
        return nullptr;
    const QVariant entry = publications.value(uuid);
    if (entry.metaType().id() != QMetaType::QVariantMap)
        return nullptr;
    const QVariantMap converted = ZRInkwrightRepresentation::convertInkwrightToDictionaryRepresentation(entry.toMap());

    // The mapping stores a new record once, with its origin, or answers the
    // library duplicate it found (origin recorded); nothing is stored twice.
    ZRRecordDictionaryParsing::Outcome outcome = ZRRecordDictionaryParsing::Outcome::None;
    std::shared_ptr<ZRPublication> publication = m_parsing->publicationFromTemporaryDictionary(
        converted, uuid, libraryUUID, nullptr, true, false, preservesUUIDs(), &outcome);
    if (!publication)
        return nullptr;
    // A new record already has its values from the mapping, so just the duplicate needs merging
    // and saving.
    if (outcome == ZRRecordDictionaryParsing::Outcome::Duplicate) {
        // The archive's values overwrite those of the library's copy.
        QStringList changed;
        publication->mergeValuesFromDictionaryRepresentation(converted, ZRMergePolicyOverwrite, &changed);
        publication->save();
    }

    // Main file.
    const QVariantMap pdf = converted.value(QStringLiteral("pdf")).toMap();
    std::shared_ptr<ZRPDF> mainFile;
    if (!pdf.isEmpty()) {
        // The holder is looked up by the file's description and may be a different publication
        // from the one being imported. Its file is reused, and nothing is copied, when both the
        // MD5 and the fingerprint agree. If either differs, that file is removed from its holder
        // and the archive's own file is copied in.
        const std::shared_ptr<ZRPublication> holder
            = ZRRecordDictionaryParsing::firstPublicationMatchingPDFDictionary(pdf, *controller);
        const auto existing = holder ? std::dynamic_pointer_cast<ZRPDF>(holder->pdf()) : nullptr;
        if (existing && existing->md5() == pdf.value(QStringLiteral("md5")).toString()
            && existing->fingerprint() == pdf.value(QStringLiteral("fingerprint")).toString()) {
            mainFile = existing;
        } else {
            if (existing)
                controller->removePDF(existing, holder);
            mainFile = copyFile(pdf, publication, true, archive);
        }
    }

    // Annotations of the main file.
    const QVariantList annotations = converted.value(QStringLiteral("tempAnnotationArray")).toList();
    // Annotations belong to the main file, so they are left out when it could not be found or
    // copied.
    if (mainFile && !annotations.isEmpty()) {
        QVariantList sourced;
        for (const QVariant& annotation : annotations) {
            QVariantMap copy = annotation.toMap();
            copy.insert(QStringLiteral("source_id"), libraryUUID);
            sourced.append(copy);
        }
        publication->clearCaches();
        // The temporary array is just the way in: the conversion reads it and makes stored
        // annotations. It is emptied afterwards so that a later conversion does not find the same
        // ones again.
        publication->setTempAnnotationArray(sourced);
        controller->convertTemporaryAnnotationsToPermanent(publication);
        publication->setTempAnnotationArray({});
    }

    // Supplements not already there.
    for (const QVariant& element : converted.value(QStringLiteral("supplements")).toList()) {
        const QVariantMap supplement = element.toMap();
        // One shared identifier is enough. A supplement with the fingerprint "ab" and no MD5
        // matches a file with the fingerprint "ab", whatever that file's MD5 is.
        const auto same = [&supplement](const ZRPDF& file) {
            return sameText(supplement.value(QStringLiteral("fingerprint")), file.fingerprint())
                || sameText(supplement.value(QStringLiteral("uuid")), file.uuid())
                || sameText(supplement.value(QStringLiteral("md5")), file.md5());
        };
        // The main file is compared too, so a file listed both as main file and as supplement is
        // not stored a second time.
        bool present = mainFile && same(*mainFile);
        // The files are asked for again for each supplement, since copyFile adds to them as the
        // loop goes on.
        for (const std::shared_ptr<ZRManagedObject>& object : publication->supplementalFiles()) {
            const auto file = std::dynamic_pointer_cast<ZRPDF>(object);
            present = present || (file && same(*file));
        }
        // The answer is not needed: a supplement that fails has been noted by copyFile, and the
        // next ones are still tried.
        if (!present)
            copyFile(supplement, publication, false, archive);
    }
    return publication;
}

// Works in a fixed order: check the member's path, settle the place in the library, write the
// file, store its record, attach it to the publication. A failure at one step returns null, so a
// record is not stored for a file that was not written.
std::shared_ptr<ZRPDF> ZRImportOperationTomely2Archive::copyFile(const QVariantMap& description,
    const std::shared_ptr<ZRPublication>& publication, bool primary, ZRZIPArchive& archive)
{
    const std::shared_ptr<ZRPublicationsController> controller = m_parsing->publicationsController();
    const auto store = controller ? controller->persistentStoreCoordinator() : nullptr;
    const auto files = store ? std::dynamic_pointer_cast<ZRPDFsController>(
                                   store->controllerOfClass(ZRPDFsController::controllerClassName))
                             : nullptr;
    if (!files)
        return nullptr;
    const QString member = description.value(QStringLiteral("exported_pdf_path")).toString();
    // The record names the member; one outside the package root is refused
    // before anything is read or written.
    if (!zr::isSafeArchiveMemberPath(member)) {
        noteFileError(ZRError(ZRZIPArchiveErrorDomain, ZRZIPArchiveErrorUnsafeEntry,
            QStringLiteral("The archive names the unsafe file path \"%1\".").arg(member)));
        return nullptr;
    }
    // The file name alone is kept from the original path: "/a/b/Paper.pdf" gives "Paper.pdf".
    // Without an original path the member's own name is used, so "files/1.pdf" gives "1.pdf".
    const QString name = QFileInfo(description.value(QStringLiteral("original_path")).toString()).fileName();
    const std::shared_ptr<ZRPDF> temporary
        = files->newPDFWithOriginalPath(name.isEmpty() ? QFileInfo(member).fileName() : name, true);
    // These values are set before the path is proposed, which takes the record as its input, and
    // before the stored record is made from this temporary one.
    temporary->setObject_id(publication->uuid());
    temporary->setIs_primary(primary);
    temporary->setMime_type(description.value(QStringLiteral("mime_type")).toString());
    ZRError refusal;
    const QString path = ZRFileController::sharedInstance()->proposedPathForPDF(
        *temporary, publication.get(), true, false, true, &refusal);
    if (path.isEmpty()) {
        noteFileError(refusal);
        return nullptr;
    }
    // Replaces the name from the archive by the place in the library, so that the stored record is
    // made with the path the file is written to.
    temporary->setOriginal_path(path);
    // Made durable with the rest of its group, before the group commits.
    ZRError error;
    // A primary file's checksums are taken as it is written.
    QString md5;
    if (!archive.writeMemberToNewFile(member, path, &error, primary ? &md5 : nullptr)) {
        noteFileError(error);
        return nullptr;
    }
    ZRError refused;
    const auto stored = std::dynamic_pointer_cast<ZRPDF>(files->createPersistentCopy(temporary, {}, &refused));
    if (!stored) {
        // A file whose record the library refuses would be named by nothing.
        QFile::remove(path);
        noteFileError(refused.isNull() ? ZRError(ZRImporterTomelyArchiveErrorDomain,
                                             ZRImporterTomelyArchiveErrorNotStored,
                                             QStringLiteral("The file record could not be stored in the library."))
                                       : refused);
        return nullptr;
    }
    // From here on the file belongs to the group: importGroup syncs it before the commit and
    // deletes it if the group fails. Its size on the disk counts towards the group's byte limit,
    // which is why it is measured after writing.
    m_unsyncedFiles.append(path);
    m_unsyncedBytes += QFileInfo(path).size();
    // The MD5 was filled in by the write above for a primary file alone, so a supplement has none
    // to pass on.
    if (primary)
        stored->recalculateChecksums(md5, path);
    publication->clearCaches();
    return controller->addPDF(stored, publication);
}

void ZRImportOperationTomely2Archive::noteFileError(const ZRError& error)
{
    // A file the package lacks is only logged: the exporter leaves out files
    // that were missing on its side.
    const bool missing = error.domain() == ZRZIPArchiveErrorDomain && error.code() == ZRZIPArchiveErrorEntryNotFound;
    ZRLogError(QStringLiteral("ERROR! %1").arg(error.debugDescription()));
    // Setting the error does not stop the import. The remaining files and publications are still
    // handled, and the operation ends with the error recorded.
    if (!missing)
        setError(error);
}
