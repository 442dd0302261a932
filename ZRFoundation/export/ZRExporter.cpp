/*
 * Carries the behaviour exporters share: keeping the scope chooser in step with the allowed
 * scopes, storing the scope in the library metadata, and running an export. A run clears earlier
 * results, filters the publications, announces itself to the delegate and hands one operation to
 * the plug-in base. When that operation ends, didFinishOperation() passes it on to the observer it
 * was made with.
 */
#include "ZRFoundation/export/ZRExporter.h"

#include "ZRFoundation/model/publication/ZRPublicationProtocol.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"

#include <QCoreApplication>

ZRExporter::ZRExporter() = default;

void ZRExporter::init()
{
    ZRPlugin::init();
    updateExportOptions();
}

QString ZRExporter::className() const
{
    return QStringLiteral("ZRExporter");
}

QString ZRExporter::pluginOperationClass() const
{
    return QStringLiteral("ZRExportOperation");
}

qint32 ZRExporter::scope() const
{
    return ZRExportScopeSelectedPublications;
}

QStringList ZRExporter::supportedFileExtensions() const
{
    return {};
}

ZRExporter::PublicationFilter ZRExporter::filterPredicate() const
{
    // An empty function tests false, so exportPublications() skips filtering altogether.
    return {};
}

ZRExportPanel ZRExporter::savePanel()
{
    ZRExportPanel panel;
    panel.prompt = QCoreApplication::translate("ZRExporter", "Export");
    panel.accessoryView = accessoryView();
    panel.canCreateDirectories = true;
    panel.extensionHidden = true;
    panel.allowedFileTypes = supportedFileExtensions();
    updateExportOptions();
    return panel;
}

// --- The scope chooser

void ZRExporter::setAllowSelectedPublicationsExport(bool allow)
{
    // The flag has to be stored first, because updateExportOptions() reads it back.
    m_allowSelectedPublications = allow;
    updateExportOptions();
}

void ZRExporter::setAllowSelectedCollectionExport(bool allow)
{
    m_allowSelectedCollection = allow;
    updateExportOptions();
}

void ZRExporter::setAllowSelectedEntireLibraryExport(bool allow)
{
    m_allowEntireLibrary = allow;
    updateExportOptions();
}

void ZRExporter::updateExportOptions()
{
    // All three entries are brought up to date before the selection is checked, so the replacement
    // is picked from current states. With tag 0 selected and only selected publications
    // disallowed, the selection moves to 1; with all three disallowed it stays at 0.
    m_scopeChooser.setEntryEnabled(ZRExportScopeSelectedPublications, m_allowSelectedPublications);
    m_scopeChooser.setEntryEnabled(ZRExportScopeSelectedCollections, m_allowSelectedCollection);
    m_scopeChooser.setEntryEnabled(ZRExportScopeEntireLibrary, m_allowEntireLibrary);
    if (!m_scopeChooser.selectedEntryIsEnabled())
        selectFirstEnabledExportScope();
}

void ZRExporter::selectFirstEnabledExportScope()
{
    m_scopeChooser.selectFirstEnabledEntry();
}

void ZRExporter::scopeDidChange()
{
    // The only place here where the chooser's selection reaches the stored setting; an automatic
    // change of selection does not.
    setExportScope(m_scopeChooser.selectedTag());
}

qint32 ZRExporter::exportScope()
{
    return qint32(settingsStore()->metadataIntegerValueForKey(ZRExporterScopeKey));
}

void ZRExporter::setExportScope(qint32 scope)
{
    settingsStore()->setMetadataIntegerValue(scope, ZRExporterScopeKey);
}

// --- Exporting

void ZRExporter::tellDelegateOfPreparation()
{
    // Null is passed because no operation exists yet at this point.
    if (const std::shared_ptr<ZRPluginDelegate> owner = delegate())
        owner->pluginWillPrepareOperations(nullptr);
}

void ZRExporter::exportPublications(const ZRExportPublicationList& publications,
    const ZRExportCollectionList& collections, const QUrl& destinationURL,
    const std::shared_ptr<ZRExportOperationObserver>& observer)
{
    resetPlugin();
    ZRExportPublicationList accepted = publications;
    // Works on a copy, leaving the caller's list as it was. Null entries are dropped before the
    // filter dereferences them, but only when there is a filter; without one the list goes on
    // unchanged.
    if (const PublicationFilter filter = filterPredicate()) {
        accepted.removeIf([&filter](const std::shared_ptr<ZRPublicationProtocol>& publication) {
            return !publication || !filter(*publication);
        });
    }
    tellDelegateOfPreparation();
    // Runs even when the filter left nothing, so the observer can still hear of an empty export.
    runOperation(newExportOperation(accepted, collections, destinationURL, observer));
}

std::shared_ptr<ZRExportOperation> ZRExporter::newExportOperation(const ZRExportPublicationList& publications,
    const ZRExportCollectionList& collections, const QUrl& destinationURL,
    const std::shared_ptr<ZRExportOperationObserver>& observer)
{
    // The operation refers to its exporter weakly and does not keep it alive. The exporter must be
    // owned by a shared_ptr for this pointer to lead anywhere.
    return std::make_shared<ZRExportOperation>(
        publications, collections, destinationURL, weak_from_this(), observer);
}

void ZRExporter::setStatusString(const QString& status)
{
    static_cast<void>(status);
}

void ZRExporter::didFinishOperation(const std::shared_ptr<ZROperation>& operation)
{
    // The base finishes its own handling before the observer is told. Operations of other kinds
    // stop after this step.
    ZRPlugin::didFinishOperation(operation);
    const auto exportOperation = std::dynamic_pointer_cast<ZRExportOperation>(operation);
    if (!exportOperation)
        return;
    // publications() is virtual, so an operation made from files reports the owners of those
    // files.
    if (const std::shared_ptr<ZRExportOperationObserver> observer = exportOperation->exportOperationObserver())
        observer->exportOperation(exportOperation, exportOperation->publications());
}
