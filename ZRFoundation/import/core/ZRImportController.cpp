#include "ZRFoundation/import/core/ZRImportController.h"

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/foundation/MimeTypes.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/import/core/ZRImportPublicationStore.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionTypes.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDefines.h"
#include "platform/core/ZRLog.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/dispatch/PerformBlock.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"
#include "platform/operations/ZRClock.h"
#include "platform/plist/ZRPropertyList.h"
#include "platform/xml/ZRXMLDocument.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <climits>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

struct ImporterRegistry {
    std::mutex mutex;
    std::map<ZRImportController::ImporterSlot, ZRImportController::ImporterFactory> factories;
};

ImporterRegistry& registry()
{
    static ImporterRegistry shared;
    return shared;
}

std::mutex uploaderMutex;
ZRImportController::OnlineUploader onlineUploader;

// The mapping file is a small table; anything larger is not it.
constexpr qint64 maximumFileMappingSize = 4LL * 1024 * 1024;

bool isOnlineCollection(const std::shared_ptr<ZRCollection>& collection)
{
    return collection
        && (collection->type() == ZRCollectionTypeTomelyOnlineShared
            || collection->type() == ZRCollectionTypeReadingList);
}

std::shared_ptr<ZRImportOperation> importOperation(const std::shared_ptr<ZROperation>& operation)
{
    return std::dynamic_pointer_cast<ZRImportOperation>(operation);
}

std::shared_ptr<ZRImportObserver> importObserver(const std::shared_ptr<ZROperation>& operation)
{
    return std::dynamic_pointer_cast<ZRImportObserver>(operation->observer());
}

} // namespace

bool ZRImportController::registerImporter(ImporterSlot slot, ImporterFactory factory)
{
    ImporterRegistry& importers = registry();
    const std::lock_guard lock(importers.mutex);
    importers.factories[slot] = std::move(factory);
    return true;
}

std::shared_ptr<ZRImportController> ZRImportController::sharedImportController()
{
    static const std::shared_ptr<ZRImportController> shared = [] {
        std::shared_ptr<ZRImportController> made = create<ZRImportController>();
        const std::weak_ptr<ZRImportController> weak = made;
        // The layers below know the file types only through these hooks.
        zr::setSupportedFileTypesMimeTypeLookup([weak](const QString& extension) -> QString {
            const std::shared_ptr<ZRImportController> controller = weak.lock();
            const std::optional<QVariantMap> types = controller ? controller->supportedFileTypes() : std::nullopt;
            return types ? types->value(extension).toMap().value(QStringLiteral("mime-type")).toString() : QString();
        });
        ZRPDF::setSupportedFileTypesProvider([weak]() -> QVariantMap {
            const std::shared_ptr<ZRImportController> controller = weak.lock();
            return controller ? controller->supportedFileTypes().value_or(QVariantMap()) : QVariantMap();
        });
        // The readers of imported documents follow the user's limits.
        applyXMLLimitSettings();
        if (const std::shared_ptr<ZRUserDefaults> defaults = ZRUserDefaults::standardUserDefaults()) {
            for (const QString& key : {ZRXMLMaximumDocumentSizeDefaultsKey, ZRXMLMaximumHTMLDocumentSizeDefaultsKey,
                     ZRXMLMaximumAttributesPerElementDefaultsKey})
                defaults->addObserver(key, [](const QString&, const QVariant&) { applyXMLLimitSettings(); });
        }
        return made;
    }();
    return shared;
}

ZRImportController::ZRImportController() = default;

void ZRImportController::applyXMLLimitSettings()
{
    const std::shared_ptr<ZRUserDefaults> defaults = ZRUserDefaults::standardUserDefaults();
    if (!defaults)
        return;
    // Unset or not above 0: the reader's own default.
    ZRXMLDocument::setLimits({defaults->integerForKey(ZRXMLMaximumDocumentSizeDefaultsKey),
        defaults->integerForKey(ZRXMLMaximumHTMLDocumentSizeDefaultsKey),
        int(std::clamp<qint64>(defaults->integerForKey(ZRXMLMaximumAttributesPerElementDefaultsKey), 0, INT_MAX))});
}

void ZRImportController::init()
{
    ZRPluginController::init();
    progress()->update(
        [](ZRPluginProgress::State& state) { state.iconName = QStringLiteral("L-Source-LastImport-S"); });
}

QString ZRImportController::className() const
{
    return QStringLiteral("ZRImportController");
}

QString ZRImportController::actionString() const
{
    static const QString text = QCoreApplication::translate("ZRImportController", "Importing");
    return text;
}

void ZRImportController::loadPlugins()
{
    std::map<ImporterSlot, ImporterFactory> factories;
    {
        ImporterRegistry& importers = registry();
        const std::lock_guard lock(importers.mutex);
        factories = importers.factories;
    }
    const std::weak_ptr<ZRPluginDelegate> delegate(shared_from_this());
    for (const auto& [slot, factory] : factories)
        appendPlugin(factory(delegate));
    ZRPluginController::loadPlugins();
}

// --- Choosing an importer

std::shared_ptr<ZRImporter> ZRImportController::firstImporter(const std::function<bool(const ZRImporter&)>& test) const
{
    for (const std::shared_ptr<ZRPlugin>& plugin : enabledPlugins()) {
        const auto importer = std::dynamic_pointer_cast<ZRImporter>(plugin);
        if (importer && test(*importer))
            return importer;
    }
    return nullptr;
}

std::shared_ptr<ZRImporter> ZRImportController::pluginForExtension(const QString& extension) const
{
    return firstImporter([&](const ZRImporter& importer) { return importer.canHandleFileWithExtension(extension); });
}

std::shared_ptr<ZRImporter> ZRImportController::pluginForMimeType(const QString& mimeType) const
{
    return firstImporter([&](const ZRImporter& importer) { return importer.canHandleFileWithMimeType(mimeType); });
}

std::shared_ptr<ZRImporter> ZRImportController::pluginForString(const QString& text) const
{
    return firstImporter([&](const ZRImporter& importer) { return importer.canHandleString(text); });
}

std::shared_ptr<ZRImporter> ZRImportController::pluginForFileURL(const QUrl& url) const
{
    if (std::shared_ptr<ZRImporter> importer
        = firstImporter([&](const ZRImporter& candidate) { return candidate.canHandleFileWithURL(url); }))
        return importer;
    return defaultImporter();
}

std::shared_ptr<ZRImporter> ZRImportController::defaultImporter() const
{
    return std::dynamic_pointer_cast<ZRImporter>(pluginWithIdentifier(mediaImporterIdentifier));
}

// --- Running imports

void ZRImportController::importFileURLs(const QList<QUrl>& urls, const std::shared_ptr<ZRImporter>& importer,
    const std::shared_ptr<ZRImportObserver>& observer)
{
    if (importer)
        importer->importFileURLs(urls, observer);
}

namespace {

QList<std::shared_ptr<ZRPublication>> publicationsOfResults(const QVariantList& results)
{
    QList<std::shared_ptr<ZRPublication>> publications;
    for (const QVariant& result : results) {
        if (std::shared_ptr<ZRPublication> publication = ZRImportOperation::publicationFromResult(result))
            publications.append(std::move(publication));
    }
    return publications;
}

} // namespace

QList<std::shared_ptr<ZRPublication>> ZRImportController::importedPublicationsFromFileURLs(const QList<QUrl>& urls,
    const std::shared_ptr<ZRImporter>& importer, const std::shared_ptr<ZRImportObserver>& observer)
{
    if (!importer)
        return {};
    QVariantList results;
    {
        const ZRPlugin::SynchronousRun run(*importer);
        importer->importFileURLs(urls, observer);
        results = run.results();
    }
    importer->setLastResults({});
    return publicationsOfResults(results);
}

QList<std::shared_ptr<ZRPublication>> ZRImportController::importedPublicationsFromString(
    const QString& text, const std::shared_ptr<ZRImportObserver>& observer)
{
    return importedPublicationsFromString(text, pluginForString(text), observer);
}

QList<std::shared_ptr<ZRPublication>> ZRImportController::importedPublicationsFromString(
    const QString& text, const std::shared_ptr<ZRImporter>& importer, const std::shared_ptr<ZRImportObserver>& observer)
{
    if (!importer)
        return {};
    QVariantList results;
    {
        const ZRPlugin::SynchronousRun run(*importer);
        importer->importString(text, observer);
        results = run.results();
    }
    importer->setLastResults({});
    return publicationsOfResults(results);
}

// --- Target collection

std::shared_ptr<ZRCollection> ZRImportController::targetCollection() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return m_targetCollection;
}

void ZRImportController::setTargetCollection(const std::shared_ptr<ZRCollection>& collection)
{
    const std::lock_guard lock(m_fieldsMutex);
    m_targetCollection = collection;
}

// --- File types

void ZRImportController::setFileMappingPath(const QString& path)
{
    {
        const std::lock_guard lock(m_fieldsMutex);
        m_fileMappingPath = path;
    }
    const std::lock_guard lock(m_mappingMutex);
    m_supportedFileTypes.reset();
    m_supportedMimeTypes.reset();
}

QString ZRImportController::fileMappingPath() const
{
    {
        const std::lock_guard lock(m_fieldsMutex);
        if (!m_fileMappingPath.isEmpty())
            return m_fileMappingPath;
    }
    return ZRBundle::resourcesBundle()->pathForResource(
        QStringLiteral("FileMapping"), QStringLiteral("plist"), QStringLiteral("Configuration"));
}

std::optional<QVariantMap> ZRImportController::supportedFileTypes() const
{
    const QString path = fileMappingPath();
    // One loading at a time: a second first caller waits for the first
    // one's table instead of building its own.
    const std::lock_guard lock(m_mappingMutex);
    if (m_supportedFileTypes)
        return m_supportedFileTypes;
    QFile file(path);
    ZRError error;
    QVariant mapping;
    if (!path.isEmpty() && file.size() <= maximumFileMappingSize && file.open(QIODevice::ReadOnly))
        mapping = ZRPropertyList::read(file.read(maximumFileMappingSize), &error);
    if (mapping.metaType().id() != QMetaType::QVariantMap) {
        ZRLogError(QStringLiteral("Misconfigured FileMapping list, make sure that FileMapping.plist is a valid plist "
                                  "(located at:%1)")
                       .arg(path));
        return std::nullopt;
    }
    m_supportedFileTypes = mapping.toMap();
    return m_supportedFileTypes;
}

std::optional<QVariantMap> ZRImportController::supportedMimeTypes() const
{
    const std::optional<QVariantMap> types = supportedFileTypes();
    if (!types)
        return std::nullopt;
    const std::lock_guard lock(m_mappingMutex);
    if (!m_supportedMimeTypes) {
        QVariantMap inverted;
        for (auto entry = types->cbegin(); entry != types->cend(); ++entry) {
            const QString mimeType = entry.value().toMap().value(QStringLiteral("mime-type")).toString();
            if (!mimeType.isEmpty())
                inverted.insert(mimeType, entry.key());
        }
        m_supportedMimeTypes = inverted;
    }
    return m_supportedMimeTypes;
}

QString ZRImportController::extensionForMimeType(const QString& mimeType) const
{
    const std::optional<QVariantMap> types = supportedMimeTypes();
    return types ? types->value(mimeType).toString() : QString();
}

bool ZRImportController::isSupportedMimeType(const QString& mimeType) const
{
    const std::optional<QVariantMap> types = supportedMimeTypes();
    return types && types->contains(mimeType);
}

bool ZRImportController::isPrimaryMimetype(const QString& mimeType, const ZRPublication& publication) const
{
    if (mimeType.startsWith(QStringLiteral("application/pdf")) || mimeType == QStringLiteral("pdf document"))
        return true;
    if (mimeType.startsWith(QStringLiteral("text/html")))
        return false;
    const std::optional<QVariantMap> types = supportedFileTypes();
    if (!types)
        return false;
    for (const QVariant& entry : *types) {
        const QVariantMap fileType = entry.toMap();
        if (fileType.value(QStringLiteral("mime-type")).toString() == mimeType)
            return fileType.contains(QStringLiteral("default-subtype"))
                && fileType.value(QStringLiteral("default-subtype")).toLongLong() == publication.subtype();
    }
    return false;
}

// --- Other

void ZRImportController::registerLastImportDate()
{
    if (const std::shared_ptr<ZRLibraryStoreCoordinator> library = persistentLibraryStoreCoordinator())
        library->setMetadataDateValue(ZRClock::shared()->now(), ZRLastImportDateKey);
}

void ZRImportController::consolidatePDF(const std::shared_ptr<ZRPDF>& pdf)
{
    static_cast<void>(pdf);
}

void ZRImportController::setOnlineUploader(OnlineUploader uploader)
{
    const std::lock_guard lock(uploaderMutex);
    onlineUploader = std::move(uploader);
}

ZRImportController::OnlineUploader ZRImportController::installedOnlineUploader()
{
    const std::lock_guard lock(uploaderMutex);
    return onlineUploader;
}

QList<ZRError> ZRImportController::onlineUploadErrors() const
{
    const std::lock_guard lock(m_fieldsMutex);
    return m_onlineUploadErrors;
}

// --- Plug-in delegate

void ZRImportController::pluginDidFinishInterimOperation(const std::shared_ptr<ZROperation>& operation)
{
    setLastUpdateDate(ZRClock::shared()->now());
    zr::performAsynchronousBlockInMainQueue([weak = weak_from_this(), operation] {
        const auto self = std::static_pointer_cast<ZRImportController>(weak.lock());
        if (!self)
            return;
        const QString status = self->progressUpdatedStatusString();
        self->progress()->update([&](ZRPluginProgress::State& state) { state.status = status; });
        if (const std::shared_ptr<ZRImportObserver> observer = importObserver(operation))
            observer->didProgressImport(operation);
    });
}

void ZRImportController::pluginDidFinishFinalOperation(const std::shared_ptr<ZROperation>& operation)
{
    const QString status = progressFinishStatusString();
    progress()->update([&](ZRPluginProgress::State& state) {
        state.determinate = false;
        state.animating = true;
        state.status = status;
    });
    // Known only until this returns; the import's last save (queued before
    // this, also for a cancelled import) is done when the block below runs.
    const quint64 run = runOfOperation(operation);
    savingQueue().async([weak = weak_from_this(), operation, run] {
        const auto self = std::static_pointer_cast<ZRImportController>(weak.lock());
        if (!self)
            return;
        // The run's last pass may still be being stored.
        self->waitForStoredPasses();
        ImportTally tally;
        {
            const std::lock_guard lock(self->m_fieldsMutex);
            tally = self->m_importTallies.take(run);
        }
        self->releaseStoredRecords();
        const ZRError error = self->importStoreError(tally);
        const auto importer = std::dynamic_pointer_cast<ZRPlugin>(operation->delegate());
        if (error && importer)
            importer->addLastError(error);
        const std::shared_ptr<ZRImportObserver> observer = importObserver(operation);
        if (!observer)
            return;
        zr::performAsynchronousBlockInMainQueue([observer, importer, stored = tally.stored, error] {
            observer->didStoreImport(stored, error);
            observer->didFinishImport(importer);
        });
    });
}

ZRError ZRImportController::importStoreError(const ImportTally& tally) const
{
    if (tally.error.isNull())
        return {};
    const qsizetype unstored = tally.records - tally.stored;
    ZRError error = ZRError::errorWithSender(className(), ZROperationUnrecoverableError,
        QCoreApplication::translate("ZRImportController", "%1 of %2 imported records could not be stored.")
            .arg(unstored)
            .arg(tally.records));
    error.setFailureReason(tally.error.localizedDescription());
    error.setUnderlyingError(tally.error);
    return error;
}

void ZRImportController::pluginDidFinishWithoutScheduledOperationsForObserver(
    const std::shared_ptr<ZROperationObserver>& observer)
{
    if (const auto import = std::dynamic_pointer_cast<ZRImportObserver>(observer))
        import->didFinishImport(nullptr);
}

QList<std::shared_ptr<ZROperation>> ZRImportController::uploadFinishedOperations(
    const QList<std::shared_ptr<ZROperation>>& operations, const std::shared_ptr<ZRCollection>& target)
{
    OnlineUploader uploader;
    {
        const std::lock_guard lock(uploaderMutex);
        uploader = onlineUploader;
    }
    // A publication whose upload fails is stored locally instead of being
    // lost, and the failure is kept for the caller to show.
    QList<std::shared_ptr<ZROperation>> storeLocally;
    auto recordFailure = [&](const std::shared_ptr<ZROperation>& operation, const ZRError& error) {
        ZRLogError(QStringLiteral("Failed to import publication to Tomely Online: %1").arg(error.debugDescription()));
        const std::lock_guard lock(m_fieldsMutex);
        m_onlineUploadErrors.append(error);
        storeLocally.append(operation);
    };
    for (const std::shared_ptr<ZROperation>& operation : operations) {
        const std::shared_ptr<ZRImportOperation> import = importOperation(operation);
        if (!import || !import->publication())
            continue;
        if (!uploader) {
            recordFailure(operation,
                ZRError::errorWithSender(className(), 401,
                    QCoreApplication::translate("ZRImportController", "You are not signed in to Tomely Online.")));
            continue;
        }
        uploader(import->publication(), target,
            [&, operation, import](const ZRError& error, const std::shared_ptr<ZRPublication>& stored) {
                if (error || !stored) {
                    recordFailure(operation, error ? error : ZRError::errorWithSender(className(), 500, QString()));
                    return;
                }
                if (const std::shared_ptr<ZRPDF> file = import->pdf()) {
                    if (auto store = ZRImportPublicationStore::storeForCoordinator(persistentLibraryStoreCoordinator()))
                        store->addPDFToPublication(file, stored);
                }
            });
    }
    return storeLocally;
}

ZRImportController::StoredPass ZRImportController::storeFinishedOperations(
    const QList<std::shared_ptr<ZROperation>>& operations, const std::shared_ptr<ZRCollection>& target)
{
    StoredPass pass;
    QList<std::shared_ptr<ZRImportOperation>> imports;
    for (const std::shared_ptr<ZROperation>& operation : operations) {
        const std::shared_ptr<ZRImportOperation> import = importOperation(operation);
        if (import && import->publication())
            imports.append(import);
    }
    pass.records = imports.size();
    if (imports.isEmpty())
        return pass;
    const std::shared_ptr<ZRLibraryStoreCoordinator> library = persistentLibraryStoreCoordinator();
    const std::shared_ptr<ZRImportPublicationStore> store = ZRImportPublicationStore::storeForCoordinator(library);
    if (!library || !store) {
        ZRLogError(QStringLiteral("No library to import into; %1 records are dropped").arg(imports.size()));
        pass.error = ZRError::errorWithSender(className(), ZROperationUnrecoverableError,
            QCoreApplication::translate("ZRImportController", "There is no library to import into."));
        return pass;
    }

    // The database tells why a statement failed (a full disk, say) as it
    // happens, on the thread of the statement; the rollback after it leaves
    // no trace of it on the connection.
    std::mutex reasonMutex;
    ZRError reason;
    const ZRNotificationCenter::Token listening = ZRNotificationCenter::defaultCenter().addObserver(&reason,
        ZRSQLiteDatabaseErrorOccurredNotification, ZRObjectReference::variant(library->db()),
        [&](const ZRNotification& notification) {
            const std::lock_guard lock(reasonMutex);
            if (reason.isNull())
                reason
                    = notification.userInfo().value(ZRSQLiteDatabaseErrorOccurredNotificationErrorKey).value<ZRError>();
        });
    // The temporaries the stored copies replaced, given back should the pass
    // roll back.
    QList<std::pair<std::shared_ptr<ZRImportOperation>, std::shared_ptr<ZRPublication>>> replaced;
    QString failure;
    const bool committed = library->transaction([&] {
        QList<std::shared_ptr<ZRPublication>> temporaries;
        for (const std::shared_ptr<ZRImportOperation>& import : std::as_const(imports))
            temporaries.append(import->publication());
        store->willStorePublications(temporaries);
        for (const std::shared_ptr<ZRImportOperation>& import : std::as_const(imports)) {
            const std::shared_ptr<ZRPublication> temporary = import->publication();
            const std::shared_ptr<ZRPublication> publication = store->addPublicationToLibrary(temporary);
            // A record stored in part would stay so: any failing step takes
            // the whole pass back.
            if (!publication) {
                failure = QStringLiteral("storing the publication");
                return false;
            }
            publication->setImported_date(ZRClock::shared()->now());
            import->setPublication(publication);
            replaced.append({import, temporary});
            pass.stored.append(publication);
            if (!publication->save()) {
                failure = QStringLiteral("saving the publication");
                return false;
            }
            if (target)
                store->addPublicationToCollection(publication, target);
            if (const std::shared_ptr<ZRPDF> file = import->pdf();
                file && !store->addPDFToPublication(file, publication)) {
                failure = QStringLiteral("storing its file record");
                return false;
            }
        }
        return true;
    });
    ZRNotificationCenter::defaultCenter().removeObserver(listening);
    if (committed) {
        // Folder collections are filed on their own queue, after the commit:
        // queued inside the pass, a rollback would leave them filing records
        // the library does not hold.
        for (const std::shared_ptr<ZRImportOperation>& import : std::as_const(imports)) {
            if (import->targetCollectionNode())
                import->processTargetCollectionNode();
        }
        return pass;
    }
    // The stored copies of a rolled-back pass are no rows: no lookup may
    // answer them, and the operations hold their records as they were read.
    for (const auto& [import, temporary] : std::as_const(replaced)) {
        const std::shared_ptr<ZRPublication> copy = import->publication();
        if (copy && copy != temporary) {
            if (const std::shared_ptr<ZRManagedObjectsController> controller = copy->controller())
                controller->objectMap().removeObject(copy);
        }
        import->setPublication(temporary);
    }
    pass.stored.clear();
    {
        const std::lock_guard lock(reasonMutex);
        pass.error = reason;
    }
    if (pass.error.isNull())
        pass.error = library->lastDatabaseError();
    if (pass.error.isNull()) {
        pass.error = ZRError::errorWithSender(className(), ZROperationUnrecoverableError,
            QCoreApplication::translate("ZRImportController", "The library did not take the imported records."));
    }
    ZRLogError(QStringLiteral("The import of %1 records was rolled back%2: %3")
                   .arg(imports.size())
                   .arg(failure.isEmpty() ? QString() : QStringLiteral(" after a failure ") + failure)
                   .arg(pass.error.debugDescription()));
    return pass;
}

qsizetype ZRImportController::saveBatchSize() const
{
    return storedPassSize;
}

void ZRImportController::saveFinishedOperationsAfterProcessingOperation(const std::shared_ptr<ZROperation>& operation)
{
    // The pass is taken here, under the saving lock, and the run forgets it
    // at once; it is stored on the storing queue while the next records are
    // made, since an operation that ends waits for the saving lock, not for
    // the store. One pass is stored at a time and the next waits here, so
    // that no more than two passes are held. The wait bounds memory and is
    // no lock: should storing ever end an operation of this controller on
    // its own thread (which then waits for the saving lock held here), the
    // pass is queued after a while all the same.
    const QList<std::shared_ptr<ZROperation>> finished = finishedOperations(operation);
    const quint64 run = runOfOperation(operation);
    const std::shared_ptr<ZRCollection> target = targetCollection();
    ZRPluginController::saveFinishedOperationsAfterProcessingOperation(operation);
    {
        std::unique_lock lock(m_passMutex);
        m_passDone.wait_for(lock, std::chrono::seconds(30), [this] { return m_passesInFlight == 0; });
        ++m_passesInFlight;
    }
    m_storingQueue.async([weak = weak_from_this(), operation, finished, run, target] {
        const auto self = std::static_pointer_cast<ZRImportController>(weak.lock());
        if (!self)
            return;
        self->storePass(operation, finished, run, target);
        self->releaseStoredRecords();
        const std::lock_guard lock(self->m_passMutex);
        --self->m_passesInFlight;
        self->m_passDone.notify_all();
    });
}

void ZRImportController::waitForStoredPasses()
{
    std::unique_lock lock(m_passMutex);
    m_passDone.wait(lock, [this] { return m_passesInFlight == 0; });
}

void ZRImportController::storePass(const std::shared_ptr<ZROperation>& operation,
    QList<std::shared_ptr<ZROperation>> finished, quint64 run, const std::shared_ptr<ZRCollection>& target)
{
    const bool online = isOnlineCollection(target);
    if (online)
        finished = uploadFinishedOperations(finished, target);
    const StoredPass pass = storeFinishedOperations(finished, online ? nullptr : target);
    if (run) {
        const std::lock_guard lock(m_fieldsMutex);
        ImportTally& tally = m_importTallies[run];
        tally.records += pass.records;
        tally.stored += pass.stored.size();
        if (tally.error.isNull())
            tally.error = pass.error;
    }
    // Announced only now that the rows are committed: an observer that reads
    // them finds them, and nothing a rolled-back pass took back is announced.
    for (const std::shared_ptr<ZRPublication>& publication : pass.stored) {
        ZRNotificationCenter::defaultCenter().post(ZRImportFinishedNotification, QVariant(),
            {{ZRImportFinishedPublicationKey, ZRObjectReference::variant(publication)}});
    }
    if (!online || !finished.isEmpty()) {
        if (const std::shared_ptr<ZRImportObserver> observer = importObserver(operation))
            zr::performAsynchronousBlockInMainQueue([observer, operation] { observer->didUpdateImport(operation); });
    }
}

void ZRImportController::releaseStoredRecords() const
{
    // The records of the earlier passes that nobody holds any more (their
    // operations, announcements and observers are done with them) leave the
    // library's memory, with the people, keywords, containers and identifier
    // rows stored for them, and so do the database pages the passes read and
    // wrote: what an import holds stays bounded by a pass or two, not by the
    // file. This pass's records are still held by what was just queued and
    // go at a later pass or at the end. Whatever the library's window or
    // anyone else holds stays, and a record let go of is read again when it
    // is next asked for.
    const std::shared_ptr<ZRLibraryStoreCoordinator> library = persistentLibraryStoreCoordinator();
    if (!library)
        return;
    const QHash<QString, std::shared_ptr<ZRManagedObjectsController>> controllers = library->controllers();
    // The caches that lead back to publications go first: people and
    // keywords cache their publications, and a container its contents, and
    // a publication its container, so each would keep the other alive though
    // nobody else holds either (the people themselves stay: the index of
    // their links keeps them). The caches fill again as they are next read.
    for (const std::shared_ptr<ZRManagedObjectsController>& controller : controllers) {
        for (const std::shared_ptr<ZRManagedObject>& object : controller->objectMap().allObjects()) {
            if (const auto publication = std::dynamic_pointer_cast<ZRPublication>(object)) {
                publication->clearPublicationsCache();
                publication->clearBundleCache();
            } else if (const auto person = std::dynamic_pointer_cast<ZRAuthor>(object)) {
                person->clearPublicationsCache();
            } else if (const auto keyword = std::dynamic_pointer_cast<ZRKeyword>(object)) {
                keyword->clearPublicationsCache();
            }
        }
    }
    for (const std::shared_ptr<ZRManagedObjectsController>& controller : controllers)
        controller->objectMap().releaseUnsharedObjects();
    if (const std::shared_ptr<ZRSQLiteDatabase> database = library->db())
        database->releaseCacheMemory();
#ifdef __GLIBC__
    // What was let go of goes back to the system. The allocator keeps freed
    // memory for the thread that freed it, and the pool's threads that made
    // the records are not those that free them, so without this an import's
    // freed records stayed resident, per thread, to the end of the process.
    malloc_trim(0);
#endif
}
