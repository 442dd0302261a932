/*
 * Registers a factory for the RIS exporter while static objects are initialised. An exporter made
 * by it loads its interface and sets its queue's limit, reads its scope from the chooser, and
 * makes a new ZRExportOperationRIS for each request.
 */
#include "ZRFoundation/export/ris/ZRExporterRIS.h"

#include "ZRFoundation/export/ZRExportController.h"
#include "ZRFoundation/export/ris/ZRExportOperationRIS.h"

namespace {

const bool registered = ZRExportController::registerExporter(
    ZRExportController::ExporterSlot::RIS, [](const std::weak_ptr<ZRPluginDelegate>& delegate) {
        return ZRPlugin::create<ZRExporterRIS>(delegate);
    });

} // namespace

void ZRExporterRIS::init()
{
    ZRExporter::init();
    loadInterface();
    operationQueue()->setMaxConcurrentOperationCount(2);
}

void ZRExporterRIS::setupPlugin()
{
    ZRExporter::setupPlugin();
    setIdentifier(ZRExporterRISIdentifier);
}

void ZRExporterRIS::awakeFromNib()
{
    scopeChooser().selectItemWithTag(exportScope());
}

qint32 ZRExporterRIS::scope() const
{
    return scopeChooser().selectedTag();
}

std::shared_ptr<ZRExportOperation> ZRExporterRIS::newExportOperation(const ZRExportPublicationList& publications,
    const ZRExportCollectionList& collections, const QUrl& destinationURL,
    const std::shared_ptr<ZRExportOperationObserver>& observer)
{
    // The operation gets a weak pointer to its exporter, so holding it does not keep the exporter
    // alive.
    return std::make_shared<ZRExportOperationRIS>(publications, collections, destinationURL, weak_from_this(), observer);
}
