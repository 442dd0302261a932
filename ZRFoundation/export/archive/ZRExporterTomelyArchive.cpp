/*
 * Offers the archive exporter to the export controller and keeps its options in step with the
 * library's metadata store. awakeFromNib reads the stored options into the members, and each
 * toggle writes its change straight back. The chooser's action may first go through a warning
 * prompt that is shared by the whole process and guarded by a mutex. Operations made by
 * newExportOperation get the smart mode when they begin, not when they are created.
 */
#include "ZRFoundation/export/archive/ZRExporterTomelyArchive.h"

#include "ZRFoundation/export/ZRExportController.h"
#include "ZRFoundation/storage/library/ZRLibraryMetadataStore.h"

#include <QCoreApplication>

#include <mutex>

namespace {

// The constant exists for its initialiser: the factory is registered during static initialisation,
// before any exporter object exists.
const bool registered = ZRExportController::registerExporter(
    ZRExportController::ExporterSlot::TomelyArchive, [](const std::weak_ptr<ZRPluginDelegate>& delegate) {
        return ZRPlugin::create<ZRExporterTomelyArchive>(delegate);
    });

std::mutex promptMutex;

// The function-local static is built on first use, so a prompt can be set even during another
// file's static initialisation. The reference comes back unguarded: callers hold promptMutex while
// they use it.
ZRExporterTomelyArchive::WarningPrompt& warningPrompt()
{
    static ZRExporterTomelyArchive::WarningPrompt prompt;
    return prompt;
}

QString tr(const char* text)
{
    return QCoreApplication::translate("ZRExporterTomelyArchive", text);
}

} // namespace

void ZRExporterTomelyArchive::init()
{
    ZRExporter::init();
    loadInterface();
    operationQueue()->setMaxConcurrentOperationCount(1);
    m_exportSmartMode = false;
}

void ZRExporterTomelyArchive::setupPlugin()
{
    ZRExporter::setupPlugin();
    setIdentifier(ZRExporterTomelyArchiveIdentifier);
}

void ZRExporterTomelyArchive::awakeFromNib()
{
    const auto store = settingsStore();
    // Without a store the boxes stay off and the collections box stays disabled, as the members
    // are initialised.
    if (!store)
        return;
    scopeChooser().selectItemWithTag(exportScope());
    m_saveCollections = store->metadataIntegerValueForKey(ZRExporterTomelyArchiveDefaultsKeySaveCollections) != 0;
    m_saveAnnotations = store->metadataIntegerValueForKey(ZRExporterTomelyArchiveDefaultsKeySaveAnnotations) != 0;
    m_saveSupplements = store->metadataIntegerValueForKey(ZRExporterTomelyArchiveDefaultsKeySaveSupplements) != 0;
    // scope() reads the chooser, so the stored scope must have been selected in it before this
    // line.
    m_collectionsEnabled = scope() != ZRExportScopeSelectedPublications;
}

qint32 ZRExporterTomelyArchive::scope() const
{
    return scopeChooser().selectedTag();
}

void ZRExporterTomelyArchive::setWarningPrompt(WarningPrompt prompt)
{
    const std::lock_guard lock(promptMutex);
    warningPrompt() = std::move(prompt);
}

void ZRExporterTomelyArchive::scopeDidChange()
{
    qint32 chosen = scopeChooser().selectedTag();
    const auto store = settingsStore();
    // What counts is that a value is stored, not what it says: any non-null text under the key
    // silences the warning.
    if (chosen == ZRExportScopeEntireLibrary && store
        && store->metadataValueForKey(ZRExporterTomelyArchiveWholeLibraryWarningKey).isNull()) {
        WarningPrompt prompt;
        {
            // The prompt is copied under the lock and called after its release. A modal alert can
            // stay open for long, and a prompt that called setWarningPrompt would deadlock on the
            // non-recursive mutex.
            const std::lock_guard lock(promptMutex);
            prompt = warningPrompt();
        }
        if (prompt) {
            const ZRArchiveWarningAnswer answer = prompt({tr("Tomely archives and backups"), tr("Continue"), tr("Cancel"),
                tr("You are about to export your entire library as a Tomely archive. Please note that if your intention "
                   "is to create a backup of your library, we recommend to copy your entire library folder to a backup "
                   "volume in the Finder instead."),
                tr("Do not show again")});
            if (!answer.continued) {
                // Both the chooser and the local value go back: scope() reads the first, and the
                // lines below store the second.
                scopeChooser().selectItemWithTag(ZRExportScopeSelectedPublications);
                chosen = ZRExportScopeSelectedPublications;
            }
            if (answer.suppress)
                store->setMetadataBoolValue(true, ZRExporterTomelyArchiveWholeLibraryWarningKey);
        }
    }
    setExportScope(chosen);
    m_collectionsEnabled = chosen != ZRExportScopeSelectedPublications;
}

void ZRExporterTomelyArchive::toggleSaveCollections(bool on)
{
    m_saveCollections = on;
    settingsStore()->setMetadataIntegerValue(on ? 1 : 0, ZRExporterTomelyArchiveDefaultsKeySaveCollections);
}

void ZRExporterTomelyArchive::toggleSaveAnnotations(bool on)
{
    m_saveAnnotations = on;
    settingsStore()->setMetadataIntegerValue(on ? 1 : 0, ZRExporterTomelyArchiveDefaultsKeySaveAnnotations);
}

void ZRExporterTomelyArchive::toggleSaveSupplements(bool on)
{
    m_saveSupplements = on;
    settingsStore()->setMetadataIntegerValue(on ? 1 : 0, ZRExporterTomelyArchiveDefaultsKeySaveSupplements);
}

std::shared_ptr<ZRExportOperation> ZRExporterTomelyArchive::newExportOperation(const ZRExportPublicationList& publications,
    const ZRExportCollectionList& collections, const QUrl& destinationURL,
    const std::shared_ptr<ZRExportOperationObserver>& observer)
{
    return std::make_shared<ZRExportOperationTomelyArchive>(
        publications, collections, destinationURL, weak_from_this(), observer);
}

void ZRExporterTomelyArchive::didBeginOperation(const std::shared_ptr<ZROperation>& operation)
{
    ZRExporter::didBeginOperation(operation);
    // The cast gives null for any other kind of operation, which then runs without a smart mode
    // from here.
    if (const auto archive = std::dynamic_pointer_cast<ZRExportOperationTomelyArchive>(operation))
        archive->setExportSmartMode(m_exportSmartMode);
}
