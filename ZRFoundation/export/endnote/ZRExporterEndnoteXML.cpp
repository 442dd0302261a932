/*
 * Registers the EndNote XML exporter with the export controller when the static flag is
 * initialised, and keeps the two choices its operations work with. A choice is written both to an
 * atomic member, which the getters return, and to the library's settings store, from which
 * awakeFromNib reads it back. Operations hold the exporter only weakly, as their delegate.
 */
#include "ZRFoundation/export/endnote/ZRExporterEndnoteXML.h"

#include "ZRFoundation/export/ZRExportController.h"
#include "ZRFoundation/storage/library/ZRLibraryMetadataStore.h"

namespace {

const bool registered = ZRExportController::registerExporter(
    ZRExportController::ExporterSlot::EndNoteXML, [](const std::weak_ptr<ZRPluginDelegate>& delegate) {
        return ZRPlugin::create<ZRExporterEndnoteXML>(delegate);
    });

} // namespace

void ZRExporterEndnoteXML::init()
{
    ZRExporter::init();
    loadInterface();
    operationQueue()->setMaxConcurrentOperationCount(2);
}

void ZRExporterEndnoteXML::setupPlugin()
{
    ZRExporter::setupPlugin();
    setIdentifier(ZRExporterIDEndnoteXML);
}

void ZRExporterEndnoteXML::awakeFromNib()
{
    const auto store = settingsStore();
    // Without a store the members keep their initial values; with one, both are overwritten, and a
    // key never stored reads as 0.
    if (!store)
        return;
    scopeChooser().selectItemWithTag(exportScope());
    m_format = store->metadataIntegerValueForKey(ZRExporterEndnoteXMLFormatKey);
    m_sourceFormat = store->metadataIntegerValueForKey(ZRExporterEndnoteXMLSourceFormatKey);
}

qint32 ZRExporterEndnoteXML::scope() const
{
    return scopeChooser().selectedTag();
}

void ZRExporterEndnoteXML::endnoteFormatDidChange(qint64 format)
{
    // The member is set first and regardless of the store, so the choice takes effect even when it
    // cannot be stored.
    m_format = format;
    if (const auto store = settingsStore())
        store->setMetadataIntegerValue(format, ZRExporterEndnoteXMLFormatKey);
}

void ZRExporterEndnoteXML::sourceFormatDidChange(qint64 sourceFormat)
{
    m_sourceFormat = sourceFormat;
    if (const auto store = settingsStore())
        store->setMetadataIntegerValue(sourceFormat, ZRExporterEndnoteXMLSourceFormatKey);
}

std::shared_ptr<ZRExportOperation> ZRExporterEndnoteXML::newExportOperation(const ZRExportPublicationList& publications,
    const ZRExportCollectionList& collections, const QUrl& destinationURL,
    const std::shared_ptr<ZRExportOperationObserver>& observer)
{
    return std::make_shared<ZRExportOperationEndnoteXML>(
        publications, collections, destinationURL, weak_from_this(), observer);
}
