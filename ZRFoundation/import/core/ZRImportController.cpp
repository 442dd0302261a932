#include "ZRFoundation/import/core/ZRImportController.h"

#include "ZRFoundation/foundation/MimeTypes.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/import/core/ZRImportPublicationStore.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionTypes.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/PerformBlock.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"
#include "platform/operations/ZRClock.h"
#include "platform/plist/ZRPropertyList.h"

#include <QCoreApplication>
#include <QFile>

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
        return made;
    }();
    return shared;
}

ZRImportController::ZRImportController() = default;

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
            return fileType.value(QStringLiteral("default-subtype")).toLongLong() == publication.subtype();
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
    savingQueue().async([weak = weak_from_this(), operation] {
        const auto self = std::static_pointer_cast<ZRImportController>(weak.lock());
        if (!self)
            return;
        self->saveFinishedOperationsAfterProcessingOperation(operation);
        const std::shared_ptr<ZRImportObserver> observer = importObserver(operation);
        if (!observer)
            return;
        const auto importer = std::dynamic_pointer_cast<ZRPlugin>(operation->delegate());
        zr::performAsynchronousBlockInMainQueue([observer, importer] { observer->didFinishImport(importer); });
    });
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

QList<std::shared_ptr<ZRPublication>> ZRImportController::storeFinishedOperations(
    const QList<std::shared_ptr<ZROperation>>& operations, const std::shared_ptr<ZRCollection>& target)
{
    const std::shared_ptr<ZRLibraryStoreCoordinator> library = persistentLibraryStoreCoordinator();
    const std::shared_ptr<ZRImportPublicationStore> store = ZRImportPublicationStore::storeForCoordinator(library);
    QList<std::shared_ptr<ZRPublication>> stored;
    if (!library || !store) {
        ZRLogError(QStringLiteral("No library to import into; %1 records are dropped").arg(operations.size()));
        return stored;
    }
    const bool committed = library->transaction([&] {
        for (const std::shared_ptr<ZROperation>& operation : operations) {
            const std::shared_ptr<ZRImportOperation> import = importOperation(operation);
            if (!import || !import->publication())
                continue;
            const std::shared_ptr<ZRPublication> publication = store->addPublicationToLibrary(import->publication());
            if (!publication)
                continue;
            publication->setImported_date(ZRClock::shared()->now());
            import->setPublication(publication);
            publication->save();
            if (target)
                store->addPublicationToCollection(publication, target);
            if (import->targetCollectionNode())
                import->processTargetCollectionNode();
            if (const std::shared_ptr<ZRPDF> file = import->pdf())
                store->addPDFToPublication(file, publication);
            stored.append(publication);
        }
        return true;
    });
    if (!committed) {
        ZRLogError(QStringLiteral("The import of %1 records was rolled back").arg(operations.size()));
        stored.clear();
    }
    return stored;
}

void ZRImportController::saveFinishedOperationsAfterProcessingOperation(const std::shared_ptr<ZROperation>& operation)
{
    QList<std::shared_ptr<ZROperation>> finished = finishedOperations();
    const std::shared_ptr<ZRCollection> target = targetCollection();
    const bool online = isOnlineCollection(target);
    if (online)
        finished = uploadFinishedOperations(finished, target);
    const QList<std::shared_ptr<ZRPublication>> stored = storeFinishedOperations(finished, online ? nullptr : target);
    // Announced only now that the rows are committed: an observer that reads
    // them finds them, and nothing a rolled-back pass took back is announced.
    for (const std::shared_ptr<ZRPublication>& publication : stored) {
        ZRNotificationCenter::defaultCenter().post(ZRImportFinishedNotification, QVariant(),
            {{ZRImportFinishedPublicationKey, ZRObjectReference::variant(publication)}});
    }
    if (!online || !finished.isEmpty()) {
        if (const std::shared_ptr<ZRImportObserver> observer = importObserver(operation))
            zr::performAsynchronousBlockInMainQueue([observer, operation] { observer->didUpdateImport(operation); });
    }
    ZRPluginController::saveFinishedOperationsAfterProcessingOperation(operation);
}
