/*
 * Exports attached files into a chosen folder and registers itself with the export controller.
 * Publications become one operation each, while an explicit file list becomes a single operation
 * carrying its own naming and annotation choices. The operations go through the plug-in base and
 * call back into this class to copy the files. The annotation and supplemental file options are
 * kept as plug-in settings.
 */
#include "ZRFoundation/export/ZRExporterPDF.h"

#include "ZRFoundation/export/ZRExportController.h"
#include "ZRFoundation/export/ZRExportOperationPDF.h"
#include "ZRFoundation/model/files/ZRPDF.h"


namespace {

// The variable exists for its initializer, which registers the factory during static
// initialization; an exporter is created only when the factory is called.
const bool registered = ZRExportController::registerExporter(
    ZRExportController::ExporterSlot::PDF, [](const std::weak_ptr<ZRPluginDelegate>& delegate) {
        return ZRPlugin::create<ZRExporterPDF>(delegate);
    });

} // namespace

void ZRExporterPDF::init()
{
    ZRExporter::init();
    loadInterface();
    // One operation at a time, so the operations of several publications do not write into the
    // same folder side by side.
    operationQueue()->setMaxConcurrentOperationCount(1);
}

QString ZRExporterPDF::className() const
{
    return QStringLiteral("ZRExporterPDF");
}

QString ZRExporterPDF::name() const
{
    return QStringLiteral("PDF Files and Media");
}

QString ZRExporterPDF::shortName() const
{
    return QStringLiteral("Files");
}

QStringList ZRExporterPDF::supportedFileExtensions() const
{
    return {QStringLiteral("pdf")};
}

QString ZRExporterPDF::pluginOperationClass() const
{
    return QStringLiteral("ZRExportOperationPDF");
}

void ZRExporterPDF::setupPlugin()
{
    ZRExporter::setupPlugin();
    setIdentifier(ZRExporterPDFIdentifier);
}

void ZRExporterPDF::awakeFromNib()
{
    // A stored 2 selects the entire library; a value that matches no entry leaves the selection as
    // it was.
    scopeChooser().selectItemWithTag(exportScope());
}

qint32 ZRExporterPDF::scope() const
{
    return scopeChooser().selectedTag();
}

ZRExportPanel ZRExporterPDF::savePanel()
{
    // A folder chooser: the files keep their own types.
    ZRExportPanel panel = ZRExporter::savePanel();
    // The base filled this with "pdf" from supportedFileExtensions(); an empty list lifts that
    // limit.
    panel.allowedFileTypes.clear();
    panel.extensionHidden = false;
    panel.choosesFolders = true;
    panel.resolvesAliases = true;
    panel.allowsMultipleSelection = false;
    return panel;
}

void ZRExporterPDF::exportPublications(const ZRExportPublicationList& publications,
    const ZRExportCollectionList& collections, const QUrl& destinationURL,
    const std::shared_ptr<ZRExportOperationObserver>& observer)
{
    static_cast<void>(collections);
    // Done once before the loop, since a reset inside it would come between the operations of one
    // run.
    resetPlugin();
    tellDelegateOfPreparation();
    // Each publication gets its own operation, and so its own report to the observer: three
    // publications make three, an empty list none. A null entry yields an operation without files.
    for (const std::shared_ptr<ZRPublicationProtocol>& publication : publications)
        runOperation(ZRExportOperationPDF::forPublications({publication}, destinationURL, weak_from_this(), observer));
}

void ZRExporterPDF::exportPDFs(const FileList& pdfs, const ZRExportCollectionList& collections,
    const QUrl& destinationURL, bool virtualFileNames, bool includeAnnotations,
    const std::shared_ptr<ZRExportOperationObserver>& observer)
{
    static_cast<void>(collections);
    resetPlugin();
    tellDelegateOfPreparation();
    auto operation = std::make_shared<ZRExportOperationPDF>(pdfs, destinationURL, weak_from_this(), observer);
    // Both choices are set before the operation is handed over, because a synchronous run performs
    // it at once.
    operation->setUseVirtualFileNames(virtualFileNames);
    operation->setIncludeAnnotations(includeAnnotations);
    runOperation(operation);
}

bool ZRExporterPDF::includeAnnotations() const
{
    return settingsBool(ZRExporterPDFIncludeAnnotationsKey);
}

void ZRExporterPDF::setIncludeAnnotations(bool include)
{
    setSettingsBool(include, ZRExporterPDFIncludeAnnotationsKey);
}

bool ZRExporterPDF::includeSupplementalFiles() const
{
    return settingsBool(ZRExporterPDFIncludeSupplementalFilesKey);
}

void ZRExporterPDF::setIncludeSupplementalFiles(bool include)
{
    setSettingsBool(include, ZRExporterPDFIncludeSupplementalFilesKey);
}

void ZRExporterPDF::includeAnnotationsDidChange(bool checked)
{
    // Stores the choice at once. The exportPDFs() above takes its choice as an argument and does
    // not read this setting.
    setIncludeAnnotations(checked);
}
