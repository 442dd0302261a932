/*
 * Starts exports and follows them to their end. Exporter factories gather in a process-wide
 * registry, from which loadPlugins makes the controller's plug-ins. An export call first records
 * the exporter, publications and collections as the current export and then hands the work to the
 * exporter; the progress texts are built from that record, which a mutex guards. The calls that
 * answer results run the exporter inside a SynchronousRun and read the results from it. The plugin
 * callbacks end the run, or clear the record when no operation was scheduled.
 */
#include "ZRFoundation/export/ZRExportController.h"

#include "ZRFoundation/export/ZRExporterPDF.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ZRManagedObject.h"

#include <QCoreApplication>

#include <map>

namespace {

// The map is ordered by slot, so the exporters are made in the order of the enum, whatever order
// their source files registered in.
struct ExporterRegistry {
    std::mutex mutex;
    std::map<ZRExportController::ExporterSlot, ZRExportController::ExporterFactory> factories;
};

ExporterRegistry& registry()
{
    // Made on first use, because registrations run while other source files initialise their
    // globals, when a global here might not exist yet.
    static ExporterRegistry shared;
    return shared;
}

} // namespace

bool ZRExportController::registerExporter(ExporterSlot slot, ExporterFactory factory)
{
    ExporterRegistry& exporters = registry();
    const std::lock_guard lock(exporters.mutex);
    // A second registration for a slot replaces the first.
    exporters.factories[slot] = std::move(factory);
    return true;
}

std::shared_ptr<ZRExportController> ZRExportController::sharedExportController()
{
    static const std::shared_ptr<ZRExportController> shared = create<ZRExportController>();
    return shared;
}

ZRExportController::ZRExportController() = default;

void ZRExportController::init()
{
    ZRPluginController::init();
    progress()->update([](ZRPluginProgress::State& state) {
        state.iconName = QStringLiteral("L-DialogSlideIn-ReplacePDFBadge-S");
    });
}

QString ZRExportController::className() const
{
    return QStringLiteral("ZRExportController");
}

QString ZRExportController::actionString() const
{
    static const QString text = QCoreApplication::translate("ZRExportController", "Exporting");
    return text;
}

void ZRExportController::loadPlugins()
{
    std::map<ExporterSlot, ExporterFactory> factories;
    {
        ExporterRegistry& exporters = registry();
        const std::lock_guard lock(exporters.mutex);
        // The factories are copied under the lock and called after it is released; a factory that
        // registered an exporter itself would otherwise lock this mutex twice.
        factories = exporters.factories;
    }
    // shared_from_this needs a controller already owned by a shared_ptr, so this can't run from
    // the constructor. The weak pointer lets exporters refer back without keeping the controller
    // alive.
    const std::weak_ptr<ZRPluginDelegate> delegate(shared_from_this());
    for (const auto& [slot, factory] : factories)
        appendPlugin(factory(delegate));
    ZRPluginController::loadPlugins();
}

void ZRExportController::setCurrent(const std::shared_ptr<ZRExporter>& exporter,
    const ZRExportPublicationList& publications, const ZRExportCollectionList& collections)
{
    // The three values change together under one lock, but the getters lock separately, so two
    // getter calls in a row may answer from different exports.
    const std::lock_guard lock(m_currentMutex);
    m_currentExporter = exporter;
    m_currentPublications = publications;
    m_currentCollections = collections;
}

void ZRExportController::exportPublications(const ZRExportPublicationList& publications,
    const ZRExportCollectionList& collections, const QUrl& destinationURL, const std::shared_ptr<ZRExporter>& exporter,
    const std::shared_ptr<ZRExportOperationObserver>& observer)
{
    // Recorded before the exporter starts, so that progress texts asked for during the run
    // describe this export. A null exporter still replaces the record, though nothing runs.
    setCurrent(exporter, publications, collections);
    if (exporter)
        exporter->exportPublications(publications, collections, destinationURL, observer);
}

QVariantList ZRExportController::exportPublications(const ZRExportPublicationList& publications,
    const ZRExportCollectionList& collections, const std::shared_ptr<ZRExporter>& exporter,
    const std::shared_ptr<ZRExportOperationObserver>& observer)
{
    setCurrent(exporter, publications, collections);
    if (!exporter)
        return {};
    QVariantList results;
    {
        const ZRPlugin::SynchronousRun run(*exporter);
        exporter->exportPublications(publications, collections, QUrl(), observer);
        // The results are taken while the run object still exists; the exporter's last results are
        // emptied only after it is gone.
        results = run.results();
    }
    exporter->setLastResults({});
    return results;
}

std::optional<QStringList> ZRExportController::exportPDFs(const QList<std::shared_ptr<ZRPDF>>& pdfs,
    const ZRExportCollectionList& collections, const QUrl& destinationURL, bool virtualFileNames,
    bool includeAnnotations, const std::shared_ptr<ZRExportOperationObserver>& observer)
{
    if (pdfs.isEmpty())
        return std::nullopt;
    // Null both when no such plug-in is found and when the one found is of another class.
    const auto exporter = std::dynamic_pointer_cast<ZRExporterPDF>(pluginWithIdentifier(ZRExporterPDFIdentifier));
    if (!exporter)
        return std::nullopt;
    ZRExportPublicationList owners;
    // Null files and files without a publication add no owner, yet the exporter still gets the
    // whole list. Owners are not made unique: two files of one publication add it twice.
    for (const std::shared_ptr<ZRPDF>& file : pdfs) {
        if (std::shared_ptr<ZRPublicationProtocol> owner = file ? file->publication() : nullptr)
            owners.append(std::move(owner));
    }
    setCurrent(exporter, owners, collections);
    QVariantList results;
    {
        const ZRPlugin::SynchronousRun run(*exporter);
        exporter->exportPDFs(pdfs, collections, destinationURL, virtualFileNames, includeAnnotations, observer);
        results = run.results();
    }
    exporter->setLastResults({});
    if (results.isEmpty())
        return std::nullopt;
    // Only the last result is read, as the list of paths; earlier ones are ignored.
    return results.constLast().toStringList();
}

void ZRExportController::pluginDidFinishFinalOperation(const std::shared_ptr<ZROperation>& operation)
{
    // While operations remain, only a cancellation goes on to end the run. With three left, an
    // operation that failed for another reason returns here, a cancelled one does not.
    if (scheduledOperationCount() > 0 && !operation->isCancelled()
        && operation->error().code() != ZROperationCancelledError)
        return;
    // Waits for the save queued for the last operation, so the run is over
    // only once its work is saved.
    endRun();
    const QString title = progressFinishStatusString();
    progress()->update([&](ZRPluginProgress::State& state) {
        state.determinate = false;
        state.animating = true;
        state.title = title;
    });
}

void ZRExportController::pluginDidFinishWithoutScheduledOperationsForObserver(
    const std::shared_ptr<ZROperationObserver>& observer)
{
    // Cleared before the observer is told, so an observer that asks for the current exporter in
    // didFinishExport gets null. Observers of other types are not told at all.
    setCurrent(nullptr, {}, {});
    if (const auto exportObserver = std::dynamic_pointer_cast<ZRExportOperationObserver>(observer))
        exportObserver->didFinishExport(nullptr);
}

void ZRExportController::saveFinishedOperationsAfterProcessingOperation(const std::shared_ptr<ZROperation>& operation)
{
    if (const auto observer = std::dynamic_pointer_cast<ZRExportOperationObserver>(operation->observer()))
        observer->didUpdateExport(operation);
    ZRPluginController::saveFinishedOperationsAfterProcessingOperation(operation);
}

bool ZRExportController::progressIsIndeterminate() const
{
    return true;
}

QString ZRExportController::progressPreparationStatusString() const
{
    const std::shared_ptr<ZRExporter> exporter = currentExporter();
    const qint32 scope = exporter ? exporter->scope() : -1;
    switch (scope) {
    case ZRExportScopeSelectedPublications:
        return QStringLiteral("Exporting ") + QString::number(currentPublications().size())
            + QStringLiteral(" publications...");
    case ZRExportScopeSelectedCollections: {
        // Fetched once, so the size test and the first element belong to the same list even if
        // another export starts meanwhile. A single null entry gets the counted text instead of a
        // name.
        const ZRExportCollectionList collections = currentCollections();
        if (collections.size() == 1 && collections.constFirst())
            return QStringLiteral("Exporting collection '%1'...")
                .arg(collections.constFirst()->value(QStringLiteral("name")).toString());
        return QStringLiteral("Exporting %1 collections...").arg(collections.size());
    }
    case ZRExportScopeEntireLibrary:
        return QStringLiteral("Exporting library...");
    default:
        return ZRPluginController::progressPreparationStatusString();
    }
}

QString ZRExportController::progressUpdatedStatusString()
{
    // The text stays the same throughout the run, as it names what is exported and not how much is
    // done.
    return progressPreparationStatusString();
}

std::shared_ptr<ZRExporter> ZRExportController::currentExporter() const
{
    // The copy is made under the lock and shares ownership, so the exporter stays alive for the
    // caller even if setCurrent replaces it right after.
    const std::lock_guard lock(m_currentMutex);
    return m_currentExporter;
}

ZRExportPublicationList ZRExportController::currentPublications() const
{
    const std::lock_guard lock(m_currentMutex);
    return m_currentPublications;
}

ZRExportCollectionList ZRExportController::currentCollections() const
{
    const std::lock_guard lock(m_currentMutex);
    return m_currentCollections;
}
