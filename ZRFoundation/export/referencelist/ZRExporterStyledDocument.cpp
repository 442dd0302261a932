/*
 * Gives the reference-list and notes exporters their common options: scope, file format, an
 * optional collection and the source of citation styles. The format lives only in the settings
 * store, under the key a subclass names, while the collection and styles controller are members
 * guarded by the options lock.
 */
#include "ZRFoundation/export/referencelist/ZRExporterStyledDocument.h"

#include "ZRFoundation/citations/styles/ZRPublicationStylesController.h"
#include "ZRFoundation/export/referencelist/ZRExportOperationStyledDocument.h"
#include "ZRFoundation/storage/library/ZRLibraryMetadataStore.h"

void ZRExporterStyledDocument::init()
{
    ZRExporter::init();
    // Exports of one exporter run one after another.
    operationQueue()->setMaxConcurrentOperationCount(1);
}

void ZRExporterStyledDocument::resetPlugin()
{
    ZRExporter::resetPlugin();
    // Clearing the collection also sets the scope chooser back to exportScope.
    setCollection(nullptr);
}

void ZRExporterStyledDocument::awakeFromNib()
{
    scopeChooser().selectItemWithTag(exportScope());
}

qint32 ZRExporterStyledDocument::scope() const
{
    return scopeChooser().selectedTag();
}

qint64 ZRExporterStyledDocument::format() const
{
    const auto store = settingsStore();
    return store ? store->metadataIntegerValueForKey(formatKey()) : 0;
}

void ZRExporterStyledDocument::setFormat(qint64 format)
{
    if (const auto store = settingsStore())
        store->setMetadataIntegerValue(format, formatKey());
}

QStringList ZRExporterStyledDocument::supportedFileExtensions() const
{
    const qint64 value = format();
    const QStringList all = ZRExportOperationStyledDocument::extensionsForFormatCount(formatCount());
    // With four formats, a stored 1 gives just "pdf"; a value outside the list, such as 4 or -1,
    // gives all four extensions.
    return value < 0 || value >= all.size() ? all : QStringList{all.at(value)};
}

std::shared_ptr<ZRManagedObject> ZRExporterStyledDocument::collection() const
{
    const std::lock_guard lock(m_optionsLock);
    return m_collection;
}

void ZRExporterStyledDocument::setCollection(const std::shared_ptr<ZRManagedObject>& collection)
{
    {
        const std::lock_guard lock(m_optionsLock);
        m_collection = collection;
    }
    // Done after the lock is released. A collection forces the selected-collections scope; null
    // returns to the shared one.
    scopeChooser().selectItemWithTag(collection ? qint32(ZRExportScopeSelectedCollections) : exportScope());
}

std::shared_ptr<ZRPublicationStylesController> ZRExporterStyledDocument::stylesController() const
{
    const std::lock_guard lock(m_optionsLock);
    // A controller that was set takes precedence over the shared one.
    return m_stylesController ? m_stylesController : ZRPublicationStylesController::sharedPublicationStylesController();
}

void ZRExporterStyledDocument::setStylesController(std::shared_ptr<ZRPublicationStylesController> controller)
{
    const std::lock_guard lock(m_optionsLock);
    m_stylesController = std::move(controller);
}
