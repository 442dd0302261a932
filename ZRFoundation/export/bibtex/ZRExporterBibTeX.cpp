/*
 * Registers a BibTeX exporter with the export controller and makes the operations that do the
 * writing. The exporter hands itself to each operation as a weak delegate, through which the
 * operation can ask for the record type, the source format and the reuse of old cite keys. These
 * answers are not cached here: each getter goes back to the settings, so a change between two
 * reads shows in the second.
 */
#include "ZRFoundation/export/bibtex/ZRExporterBibTeX.h"

#include "ZRFoundation/export/ZRExportController.h"
#include "ZRFoundation/storage/library/ZRLibraryMetadataStore.h"

namespace {

// The constant exists for its initialiser, which registers the factory during static
// initialisation; an exporter is made only when the lambda is called.
const bool registered = ZRExportController::registerExporter(
    ZRExportController::ExporterSlot::BibTeX, [](const std::weak_ptr<ZRPluginDelegate>& delegate) {
        return ZRPlugin::create<ZRExporterBibTeX>(delegate);
    });

} // namespace

qint64 ZRExporterBibTeX::settingsInteger(const QString& key)
{
    const auto store = settingsStore();
    // Without a store this is 0, the same as an absent setting: minimal field lists and container
    // titles in full.
    return store ? store->metadataIntegerValueForKey(key) : 0;
}

void ZRExporterBibTeX::setSettingsInteger(qint64 value, const QString& key)
{
    // Without a store the value is dropped silently, and the getter goes on answering 0.
    if (const auto store = settingsStore())
        store->setMetadataIntegerValue(value, key);
}

void ZRExporterBibTeX::init()
{
    ZRExporter::init();
    loadInterface();
    operationQueue()->setMaxConcurrentOperationCount(2);
}

QString ZRExporterBibTeX::className() const
{
    return QStringLiteral("ZRExporterBibTeX");
}

QString ZRExporterBibTeX::name() const
{
    return QStringLiteral("BibTeX Library");
}

QString ZRExporterBibTeX::dialogName() const
{
    return name();
}

QString ZRExporterBibTeX::shortName() const
{
    return QStringLiteral("BibTeX");
}

QStringList ZRExporterBibTeX::supportedFileExtensions() const
{
    return {QStringLiteral("bibtex"), QStringLiteral("bib"), QStringLiteral("txt")};
}

QString ZRExporterBibTeX::pluginOperationClass() const
{
    return QStringLiteral("ZRExportOperationBibTeX");
}

void ZRExporterBibTeX::setupPlugin()
{
    ZRExporter::setupPlugin();
    setIdentifier(ZRExporterBibTeXIdentifier);
}

qint32 ZRExporterBibTeX::scope() const
{
    return exportScope();
}

std::shared_ptr<ZRExportOperation> ZRExporterBibTeX::newExportOperation(const ZRExportPublicationList& publications,
    const ZRExportCollectionList& collections, const QUrl& destinationURL,
    const std::shared_ptr<ZRExportOperationObserver>& observer)
{
    // The weak pointer keeps an operation from prolonging the exporter's life; it is empty unless
    // a shared pointer owns the exporter.
    return std::make_shared<ZRExportOperationBibTeX>(publications, collections, destinationURL, weak_from_this(), observer);
}

qint64 ZRExporterBibTeX::recordType() const
{
    return settingsInteger(ZRExporterBibTeXRecordTypeKey);
}

void ZRExporterBibTeX::setRecordType(qint64 recordType)
{
    setSettingsInteger(recordType, ZRExporterBibTeXRecordTypeKey);
}

qint64 ZRExporterBibTeX::sourceFormat() const
{
    return settingsInteger(ZRExporterBibTeXSourceFormatKey);
}

void ZRExporterBibTeX::setSourceFormat(qint64 sourceFormat)
{
    setSettingsInteger(sourceFormat, ZRExporterBibTeXSourceFormatKey);
}

bool ZRExporterBibTeX::useTomely1Citekeys() const
{
    return settingsBool(ZRExporterBibTeXUseTomely1CitekeysKey);
}

void ZRExporterBibTeX::setUseTomely1Citekeys(bool use)
{
    setSettingsBool(use, ZRExporterBibTeXUseTomely1CitekeysKey);
}
