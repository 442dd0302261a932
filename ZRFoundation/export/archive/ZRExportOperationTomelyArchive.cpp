/*
 * Builds the archive package in a working folder and zips it onto the destination. One Run object
 * carries the state of a single execution through the steps: performOperation starts it, and
 * writePackage settles the library, the options and the folder. Two passes over the publications
 * follow, the first making each bare record, the second adding files and relations to it, so the
 * second depends on the first. Collections come next, then the JSON record file and the
 * compression. A step that fails reports through fail, which stores the error and, once the
 * working folder exists, removes it; the remaining steps are then skipped.
 */
#include "ZRFoundation/export/archive/ZRExportOperationTomelyArchive.h"

#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/controllers/keywords/ZRKeywordsController.h"
#include "ZRFoundation/export/ZRExporter.h"
#include "ZRFoundation/export/text/ZRExportText.h"
#include "ZRFoundation/foundation/FileManagerExtensions.h"
#include "ZRFoundation/model/annotations/ZRAnnotation.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/records/ZRInkwrightRepresentation.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/notifications/ZRNotificationCenter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kStageMax = QStringLiteral("stage_max");
const QString kStageCurrent = QStringLiteral("stage_curr");
const QString kItemsMax = QStringLiteral("items_max");
const QString kItemsCurrent = QStringLiteral("items_curr");
const QString kExportedPath = QStringLiteral("exported_pdf_path");
const QString kLocalPath = QStringLiteral("full_local_pdf_path");

QVariantMap archiveRecord(const ZRManagedObject& object)
{
    return ZRInkwrightRepresentation::archiveInkwrightRepresentation(object);
}

// Accepts lists of different element types, since the cast is made per object. A null entry or one
// that is not a ZRManagedObject is left out, so the result can be shorter than the input.
template <class List> QVariantList archiveRecords(const List& objects)
{
    QVariantList records;
    for (const auto& object : objects) {
        if (const auto* managed = dynamic_cast<const ZRManagedObject*>(object.get()))
            records.append(archiveRecord(*managed));
    }
    return records;
}

// Wraps each map in a QVariant, so the list goes into a record as a plain QVariantList, the form
// QJsonDocument::fromVariant turns into an array of objects.
QVariantList variantList(const QList<QVariantMap>& maps)
{
    QVariantList list;
    for (const QVariantMap& map : maps)
        list.append(map);
    return list;
}

// True for a regular file or a link that leads to one; an empty path, a folder and a dangling link
// all give false.
bool fileExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// Removes what is at `path` without following a symbolic link there: a link
// goes as a link, a folder with what is in it (links inside it go as links
// too). True when nothing is left at `path`.
bool removeItemWithoutFollowing(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat info { };
    // Nothing there counts as removed. Any other lstat failure, such as a folder that may not be
    // searched, gives false because the state of the path is then unknown.
    if (::lstat(encoded.constData(), &info) != 0)
        return errno == ENOENT;
    if (S_ISDIR(info.st_mode))
        return QDir(path).removeRecursively();
    return ::unlink(encoded.constData()) == 0;
}

// Whether a folder or a symbolic link (to anything) is at `path`.
bool isFolderOrLink(const QString& path)
{
    struct stat info { };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0
        && (S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode));
}

} // namespace

// State of one execution, made on the stack in performOperation and handed to each step by
// reference. The operation's own members stay as configured, while smart mode overrides only the
// copies held here.
struct ZRExportOperationTomelyArchive::Run {
    QVariantMap progress;
    bool smart = false;
    bool saveAnnotations = false;
    bool saveSupplements = false;
    bool saveCollections = false;
    qint32 scope = 0;
    // The library (settings, identity) and the coordinator whose controllers
    // answer the relations; the same object for a library store.
    std::shared_ptr<ZRLibraryStoreCoordinator> store;
    std::shared_ptr<ZRPersistentStoreCoordinator> coordinator;
    std::shared_ptr<ZRPDFsController> files;
    std::shared_ptr<ZRKeywordsController> keywords;
    std::shared_ptr<ZRCollectionsController> collections;
    QList<std::shared_ptr<ZRPublication>> publications;
    // Keyed by publication uuid: addRecords fills it and addFilesAndRelations completes each
    // entry. Two publications with the same uuid would share one entry.
    QVariantMap publicationRecords;
    QVariantList collectionRecords;
    QString destination;
    // Empty until mkdtemp has made the folder; fail relies on that to know whether there is
    // anything to remove.
    QString temporaryFolder;
    QString resourcesFolder;
};

// Both settings are read here, at construction, so a later change in the library does not reach
// this operation. The collections setting is different: writePackage reads it when the operation
// runs. The lambdas run at once, and without a delegate or a library they give false.
ZRExportOperationTomelyArchive::ZRExportOperationTomelyArchive(const ZRExportPublicationList& publications,
    const ZRExportCollectionList& collections, const QUrl& destinationURL,
    const std::weak_ptr<ZROperationDelegate>& delegate, const std::weak_ptr<ZROperationObserver>& observer)
    : ZRExportOperationTomelyArchive(publications, collections,
        [&delegate] {
            const auto owner = delegate.lock();
            const auto store = owner ? owner->persistentLibraryStoreCoordinator() : nullptr;
            return store && store->metadataBoolValueForKey(ZRExporterTomelyArchiveDefaultsKeySaveAnnotations);
        }(),
        [&delegate] {
            const auto owner = delegate.lock();
            const auto store = owner ? owner->persistentLibraryStoreCoordinator() : nullptr;
            return store && store->metadataBoolValueForKey(ZRExporterTomelyArchiveDefaultsKeySaveSupplements);
        }(),
        ZRExporter::exportScope(), destinationURL, delegate, observer)
{ }

ZRExportOperationTomelyArchive::ZRExportOperationTomelyArchive(const ZRExportPublicationList& publications,
    const ZRExportCollectionList& collections, bool annotations, bool supplementalFiles, qint32 scope,
    const QUrl& destinationURL, const std::weak_ptr<ZROperationDelegate>& delegate,
    const std::weak_ptr<ZROperationObserver>& observer)
    : ZRExportOperation(publications, collections, destinationURL, delegate, observer)
    , m_saveAnnotations(annotations)
    , m_saveSupplements(supplementalFiles)
    , m_exportScope(scope)
    , m_compressor(std::make_shared<ZRZIPCompressor>())
{ }

// Stores the value in any mode but posts only in smart mode and when asked. Silent changes travel
// with the next post: for three publications, addRecords sets stage_curr 0 and items_max 3
// silently, then posts items_curr 0, 1 and 2, each time with the whole dictionary.
void ZRExportOperationTomelyArchive::progress(Run& run, const QString& key, const QVariant& value, bool post)
{
    run.progress.insert(key, value);
    if (post && run.smart)
        ZRNotificationCenter::defaultCenter().post(YWExportProgressUpdate, run.progress);
}

// The text is stored under "error" and stays in the progress dictionary, so the closing update of
// performOperation carries it too. An empty text posts nothing. removeFolder is false for failures
// that happen before the working folder exists.
void ZRExportOperationTomelyArchive::fail(Run& run, const ZRError& error, const QString& progressText, bool removeFolder)
{
    setError(error);
    if (run.smart && !progressText.isEmpty())
        progress(run, QStringLiteral("error"), progressText, true);
    if (removeFolder && !run.temporaryFolder.isEmpty())
        removeItemWithoutFollowing(run.temporaryFolder);
}

void ZRExportOperationTomelyArchive::performOperation()
{
    Run run;
    // Read once, because the flag is atomic and may be changed from elsewhere; the whole run then
    // keeps to one mode.
    run.smart = exportSmartMode();
    if (run.smart)
        ZRNotificationCenter::defaultCenter().post(YWExportProgressShow);
    // Stored without a post, so it goes out with the first update. A destination
    // "/home/a/lib.tmly" gives "/home/a/lib.tmly.prog".
    if (!destinationURL().isEmpty())
        run.progress.insert(QStringLiteral("path"), destinationURL().toLocalFile() + QStringLiteral(".prog"));
    // The result is not needed here, as a failure has already been recorded with setError. The
    // lines below run either way, so in smart mode Hide follows Show after a failed export as
    // well.
    writePackage(run);
    if (run.smart) {
        progress(run, kItemsCurrent, 3, true);
        ZRNotificationCenter::defaultCenter().post(YWExportProgressHide);
    }
}

// Prepares the run and then calls the steps in their fixed order. Options have to be settled
// before the folder is made, and the resources folder has to exist before fileRecord looks for
// free names in it.
bool ZRExportOperationTomelyArchive::writePackage(Run& run)
{
    const auto owner = delegate();
    run.store = owner ? owner->persistentLibraryStoreCoordinator() : nullptr;
    for (const std::shared_ptr<ZRPublicationProtocol>& entry : publications()) {
        // An entry of another type is dropped without an error and does not count in items_max.
        if (auto publication = std::dynamic_pointer_cast<ZRPublication>(entry))
            run.publications.append(std::move(publication));
    }
    run.coordinator = run.store;
    // Without a library from the delegate, the last publication's coordinator answers for all of
    // them. If it is not a library store, run.store stays null: the controllers still work, but
    // outside smart mode no collections are saved, and the library uuid is written empty.
    if (!run.coordinator && !run.publications.isEmpty()) {
        run.coordinator = run.publications.last()->persistentLibraryStoreCoordinator();
        run.store = std::dynamic_pointer_cast<ZRLibraryStoreCoordinator>(run.coordinator);
    }
    if (run.coordinator) {
        run.files = std::dynamic_pointer_cast<ZRPDFsController>(
            run.coordinator->controllerOfClass(ZRPDFsController::controllerClassName));
        run.keywords = std::dynamic_pointer_cast<ZRKeywordsController>(
            run.coordinator->controllerOfClass(ZRKeywordsController::controllerClassName));
        run.collections = std::dynamic_pointer_cast<ZRCollectionsController>(
            run.coordinator->controllerOfClass(ZRCollectionsController::controllerClassName));
    }
    if (run.store)
        run.saveCollections = run.store->metadataBoolValueForKey(ZRExporterTomelyArchiveDefaultsKeySaveCollections);
    run.saveAnnotations = saveAnnotations();
    run.saveSupplements = saveSupplements();
    run.scope = exportScope();
    // Has to come after the configured values are read, since it overrides them.
    if (run.smart) {
        run.saveAnnotations = run.saveSupplements = run.saveCollections = true;
        run.scope = ZRExportScopeEntireLibrary;
        // The stages are numbered 0 to 3: records, files and relations, collections, then writing
        // and compressing.
        run.progress.insert(kStageMax, 4);
    }

    // The package is built in a new folder of its own beside the destination
    // and zipped onto it.
    run.destination = destinationURL().toLocalFile();
    // An empty destination keeps the prefix empty; a bare "-tmp" would otherwise be a relative
    // path in the current folder.
    const QString workingPrefix = run.destination.isEmpty() ? QString() : run.destination + QStringLiteral("-tmp");
    // The parent has to be writable, as both the working folder and the archive are created in it.
    // For "/home/a/lib.tmly" the prefix is "/home/a/lib.tmly-tmp", the parent "/home/a", and the
    // working folder something like "/home/a/lib.tmly-tmp-Ab3xYz".
    const QFileInfo parent(QFileInfo(workingPrefix).absolutePath());
    if (workingPrefix.isEmpty() || !parent.isDir() || !parent.isWritable()) {
        ZRLogError(QStringLiteral("Destination not writable: %1").arg(workingPrefix));
        const QString description = QCoreApplication::translate(
            "ZRExporterTomelyArchive", "The destination you want to export to does not seem to be writable.");
        fail(run, ZRError(ZRExporterTomelyArchiveErrorDomain, ZRTomelyArchiveErrorDestinationNotWritable, description),
            description, false);
        return false;
    }
    // Earlier exports built the package under the bare prefix; a folder one
    // of them left there goes, and a link there goes as a link, never
    // followed.
    if (isFolderOrLink(workingPrefix))
        removeItemWithoutFollowing(workingPrefix);
    // mkdtemp replaces the six X characters in this buffer with the name it chose, so the buffer
    // has to be modifiable and is read back below. The folder it creates is new and open to its
    // owner only.
    QByteArray workingTemplate = QFile::encodeName(workingPrefix + QStringLiteral("-XXXXXX"));
    if (!::mkdtemp(workingTemplate.data())) {
        // Kept at once, because the string work and calls that follow may change errno.
        const int errorNumber = errno;
        const ZRError error(QStringLiteral("ZRPOSIXErrorDomain"), errorNumber,
            QStringLiteral("The folder \"%1\" could not be created.").arg(workingPrefix));
        fail(run, error, error.localizedDescription(), false);
        return false;
    }
    run.temporaryFolder = QFile::decodeName(workingTemplate);
    run.resourcesFolder = QDir(run.temporaryFolder).filePath(ZRTomelyArchiveResourcesFolder);
    if (!QDir().mkpath(run.resourcesFolder)) {
        const ZRError error(QStringLiteral("ZRPOSIXErrorDomain"), EACCES,
            QStringLiteral("The folder \"%1\" could not be created.").arg(run.resourcesFolder));
        fail(run, error, error.localizedDescription(), true);
        return false;
    }
    // The second pass runs only if the first succeeded. Whichever fails has already recorded its
    // error and removed the folder, so fail is not called again here.
    if (!addRecords(run) || !addFilesAndRelations(run))
        return false;
    addCollections(run);
    return writeAndCompress(run);
}

// First pass: makes the bare record of each publication. Since no file is copied yet, a
// publication without a record ends the export before any copying is done.
bool ZRExportOperationTomelyArchive::addRecords(Run& run)
{
    progress(run, kStageCurrent, 0, false);
    if (run.scope == ZRExportScopeSelectedCollections || run.scope == ZRExportScopeEntireLibrary) {
        if (const auto controller
            = run.coordinator ? run.coordinator->controllerOfClass(QStringLiteral("ZRPublicationsController")) : nullptr) {
            // Refreshed once, ahead of the loop, so every record is made afterwards. With another
            // scope or without the controller the export goes on without the refresh.
            controller->refreshCachedExternalIDs();
            controller->refreshCachedExternalURLs();
            controller->refreshCachedRepositoryIDs();
        }
    }
    progress(run, kItemsMax, run.publications.size(), false);
    for (qsizetype index = 0; index < run.publications.size(); ++index) {
        ZRPublication& publication = *run.publications[index];
        if (run.smart)
            progress(run, kItemsCurrent, index, true);
        publication.refreshAuthorStrings();
        QVariantMap record = archiveRecord(publication);
        if (record.isEmpty()) {
            const QString description = QStringLiteral("Could not export publication '%1' (%2)").arg(publication.title(), publication.uuid());
            fail(run, ZRError(ZRExporterTomelyArchiveErrorDomain, ZRTomelyArchiveErrorPublicationWithoutRecord, description),
                description, true);
            return false;
        }
        if (run.smart) {
            const QString citekey = publication.autoCitekey();
            if (!citekey.isEmpty())
                record.insert(QStringLiteral("autoCiteKey"), citekey);
        }
        run.publicationRecords.insert(publication.uuid(), record);
    }
    return true;
}

// An empty result has two meanings, told apart by failed: left untouched, the file is not on disk
// and the caller goes on; set to true, the copy failed, the error is recorded and the working
// folder is gone, so the caller has to stop.
std::optional<QVariantMap> ZRExportOperationTomelyArchive::fileRecord(
    Run& run, const ZRPDF& file, bool withLocalPath, bool* failed)
{
    const QString path = file.full_path();
    if (!fileExists(path))
        return std::nullopt;
    // QFile::copy does not overwrite, so the name has to be free. Each copy takes its name in the
    // folder before the next is chosen: of two files called "paper.pdf", the second becomes
    // "paper-1.pdf".
    const QString name = zr::uniqueFilename(QFileInfo(path).fileName(), run.resourcesFolder);
    if (!run.smart) {
        QFile source(path);
        if (!source.copy(QDir(run.resourcesFolder).filePath(name))) {
            // The progress text is empty because copying happens only outside smart mode, where
            // nothing is posted.
            fail(run, ZRError(QStringLiteral("ZRPOSIXErrorDomain"), EIO,
                          QStringLiteral("The file \"%1\" could not be copied: %2").arg(path, source.errorString())),
                {}, true);
            *failed = true;
            return std::nullopt;
        }
    }
    QVariantMap record = archiveRecord(file);
    // Relative to the package root and always with a forward slash, for example
    // "Contents/Resources/paper.pdf".
    record.insert(kExportedPath, ZRTomelyArchiveResourcesFolder + QLatin1Char('/') + name);
    if (withLocalPath)
        record.insert(kLocalPath, path);
    return record;
}

// Second pass: takes each record made by addRecords, adds files, annotations and relations, and
// puts it back. It stops at the first failed copy, but a file that is absent from disk does not
// stop it.
bool ZRExportOperationTomelyArchive::addFilesAndRelations(Run& run)
{
    progress(run, kStageCurrent, 1, false);
    progress(run, kItemsMax, run.publications.size(), false);
    for (qsizetype index = 0; index < run.publications.size(); ++index) {
        const std::shared_ptr<ZRPublication>& publication = run.publications[index];
        if (run.smart)
            progress(run, kItemsCurrent, index, true);
        // This is a copy of the stored record; nothing added below reaches the archive until the
        // insert at the end of the loop.
        QVariantMap record = run.publicationRecords.value(publication->uuid()).toMap();
        bool failed = false;

        const auto primary = std::dynamic_pointer_cast<ZRPDF>(publication->pdf());
        if (primary) {
            if (const std::optional<QVariantMap> pdf = fileRecord(run, *primary, false, &failed)) {
                record.insert(QStringLiteral("pdf"), *pdf);
                // In smart mode the primary file's path goes on the publication's record, while a
                // supplement carries it in its own entry.
                if (run.smart)
                    record.insert(kLocalPath, primary->full_path());
            }
            if (failed)
                return false;
        }

        QList<std::shared_ptr<ZRPDF>> supplements;
        if (run.files) {
            for (const std::shared_ptr<ZRPDF>& file : run.files->supplementalFilesForPublication(publication)) {
                // The primary file is left out by uuid, so it is neither copied twice nor has its
                // annotations listed twice.
                if (file && (!primary || file->uuid() != primary->uuid()))
                    supplements.append(file);
            }
        }
        // The list above is gathered even when supplements are not saved, because the annotations
        // below use it as well.
        if (run.saveSupplements && !supplements.isEmpty()) {
            QVariantList list;
            for (const std::shared_ptr<ZRPDF>& file : supplements) {
                if (const std::optional<QVariantMap> entry = fileRecord(run, *file, true, &failed))
                    list.append(*entry);
                if (failed)
                    return false;
            }
            // Written even if none of the supplements was on disk; the list is then empty.
            record.insert(QStringLiteral("supplements"), list);
        }

        if (run.saveAnnotations) {
            QVariantList annotations;
            // Appending a list to a list joins their elements, so the annotations of all files
            // form one flat list. They are taken even from a file that is not on disk.
            if (primary)
                annotations.append(archiveRecords(primary->annotations()));
            for (const std::shared_ptr<ZRPDF>& file : supplements)
                annotations.append(archiveRecords(file->annotations()));
            if (!annotations.isEmpty())
                record.insert(QStringLiteral("annotations"), annotations);
        }

        // Adds the container's record alone; no file is copied for it here.
        if (const auto container = std::dynamic_pointer_cast<ZRManagedObject>(publication->bundlePublication()))
            record.insert(QStringLiteral("bundle"), archiveRecord(*container));
        const QVariantList authors = archiveRecords(publication->authors());
        if (!authors.isEmpty())
            record.insert(QStringLiteral("authors"), authors);
        // With the controller present, both keys are written even for empty lists, whereas authors
        // and the identifier lists below are left out when empty.
        if (run.keywords) {
            record.insert(QStringLiteral("keywords"), archiveRecords(run.keywords->repositoryKeywordsForPublication(publication)));
            record.insert(QStringLiteral("tags"), archiveRecords(run.keywords->tagsForPublication(publication)));
        }
        for (const auto& [key, list] : {std::pair{QStringLiteral("repository_ids"), publication->exportGetRepositoryIDs()},
                 std::pair{QStringLiteral("external_urls"), publication->exportGetExternalURLs()},
                 std::pair{QStringLiteral("external_ids"), publication->exportGetExternalIDs()}}) {
            if (!list.isEmpty())
                record.insert(key, variantList(list));
        }
        run.publicationRecords.insert(publication->uuid(), record);
    }
    return true;
}

// Cannot fail, so it returns nothing. A scope other than the two handled here adds no collections,
// even with the setting on.
void ZRExportOperationTomelyArchive::addCollections(Run& run)
{
    progress(run, kStageCurrent, 2, false);
    if (!run.saveCollections)
        return;
    if (run.scope == ZRExportScopeSelectedCollections) {
        for (const std::shared_ptr<ZRManagedObject>& collection : collections()) {
            if (collection)
                run.collectionRecords.append(archiveRecord(*collection));
        }
    } else if (run.scope == ZRExportScopeEntireLibrary && run.collections) {
        // Only the direct children of the divider are visited. Without a divider the list is empty
        // and the loop does nothing.
        const auto divider = run.collections->collectionsDivider();
        const QList<std::shared_ptr<ZRCollection>> children = divider ? divider->children() : QList<std::shared_ptr<ZRCollection>>();
        progress(run, kItemsMax, children.size(), false);
        for (qsizetype index = 0; index < children.size(); ++index) {
            if (run.smart)
                progress(run, kItemsCurrent, index, true);
            // Outside smart mode only children of type 0 are recorded; smart mode takes every
            // child that is not null.
            if (children[index] && (run.smart || children[index]->type() == 0))
                run.collectionRecords.append(archiveRecord(*children[index]));
        }
    }
}

// Last step: the record file has to be in the working folder before the compressor reads that
// folder. The counters set here are not posted one by one; in smart mode they go out with an error
// or with the closing update.
bool ZRExportOperationTomelyArchive::writeAndCompress(Run& run)
{
    progress(run, kStageCurrent, 3, false);
    progress(run, kItemsMax, 4, false);
    progress(run, kItemsCurrent, 0, false);
    QVariantMap object;
    if (run.smart)
        object.insert(QStringLiteral("_exportMode"), QStringLiteral("smart"));
    object.insert(QStringLiteral("publications"), run.publicationRecords);
    object.insert(QStringLiteral("library"), QVariantMap{{QStringLiteral("uuid"), run.store ? run.store->localID() : QString()}});
    // Without collection records the key is absent, not an empty list.
    if (run.saveCollections && !run.collectionRecords.isEmpty())
        object.insert(QStringLiteral("collections"), run.collectionRecords);

    const QJsonDocument document = QJsonDocument::fromVariant(object);
    if (document.isNull() || !document.isObject()) {
        fail(run, ZRError(ZRExporterTomelyArchiveErrorDomain, ZRTomelyArchiveErrorRecordFileNotMade,
                      QStringLiteral("The archive's record file could not be made.")),
            QStringLiteral("ERROR! Cant create inkwright json "), true);
        return false;
    }
    progress(run, kItemsCurrent, 1, false);
    const QString recordPath = QDir(run.temporaryFolder).filePath(ZRTomelyArchiveRecordFileName);
    QString reason;
    if (!zr::exporting::writeDataAtomically(recordPath, document.toJson(QJsonDocument::Compact), &reason)) {
        fail(run, ZRError(ZRExporterTomelyArchiveErrorDomain, ZRTomelyArchiveErrorRecordFileNotWritten,
                      QStringLiteral("The archive's record file could not be written at path '%1': %2").arg(recordPath, reason)),
            QStringLiteral("ERROR! Could not write at path '%1'").arg(recordPath), true);
        return false;
    }
    progress(run, kItemsCurrent, 2, false);

    // The destination itself, also when its name does not end in ".tmly". The
    // archive is renamed onto it, so a symbolic link there is replaced, never
    // written through.
    ZRError error;
    if (!m_compressor->compressFileAtPath(run.temporaryFolder, run.destination, &error)) {
        ZRLogError(QStringLiteral("ERROR! Could not compress archive at path '%1': %2").arg(run.temporaryFolder, error.localizedDescription()));
        // The compressor's own error is kept for the operation, while the progress text names the
        // working folder, which is then removed.
        fail(run, error, QStringLiteral("ERROR! Could not compress archive at path '%1'").arg(run.temporaryFolder), true);
        return false;
    }
    ZRLogInfo(QStringLiteral("Finished compression of archive at path '%1'").arg(run.temporaryFolder));
    // The archive is already in place by now, so a folder that cannot be removed is recorded as an
    // error, but the method still returns true.
    if (!removeItemWithoutFollowing(run.temporaryFolder))
        setError(ZRError(QStringLiteral("ZRPOSIXErrorDomain"), EIO,
            QStringLiteral("The folder \"%1\" could not be removed.").arg(run.temporaryFolder)));
    return true;
}
