#pragma once

#include "ZRFoundation/export/ZRExporter.h"
#include "ZRFoundation/export/endnote/ZRExportOperationEndnoteXML.h"

#include <atomic>

inline const QString ZRExporterIDEndnoteXML = QStringLiteral("com.halvorsek.tomely.exporter.endnotexml");
// Library settings of the exporter (integers, 0 when never stored).
inline const QString ZRExporterEndnoteXMLFormatKey = QStringLiteral("exporter_endnotexml_exportformat");
inline const QString ZRExporterEndnoteXMLSourceFormatKey = QStringLiteral("exporter_endnotexml_sourceformat");

// "EndNote XML Library": writes publications as an EndNote XML file in either
// dialect. Its options are the scope and two choosers (dialect, source
// format) whose selected tags the operations use; choosing stores the tag in
// the library. Two operations may run at once.
class ZRExporterEndnoteXML : public ZRExporter, public ZRExportOperationDelegateEndnoteXML {
public:
    QString className() const override { return QStringLiteral("ZRExporterEndnoteXML"); }
    QString name() const override { return QStringLiteral("EndNote XML Library"); }
    QString shortName() const override { return QStringLiteral("EndNote XML"); }
    QStringList supportedFileExtensions() const override { return {QStringLiteral("xml")}; }
    QString pluginOperationClass() const override { return QStringLiteral("ZRExportOperationEndnoteXML"); }
    void setupPlugin() override;
    qint32 scope() const override;

    std::shared_ptr<ZRExportOperation> newExportOperation(const ZRExportPublicationList& publications,
        const ZRExportCollectionList& collections, const QUrl& destinationURL,
        const std::shared_ptr<ZRExportOperationObserver>& observer) override;

    // The choosers' selected tags.
    qint64 endnoteXMLFormat() const override { return m_format; }
    qint64 sourceFormat() const override { return m_sourceFormat; }
    // The choosers' actions: select the tag and store it.
    void endnoteFormatDidChange(qint64 format);
    void sourceFormatDidChange(qint64 sourceFormat);

protected:
    // The exporter's creation, its interface, then two operations at a time.
    void init() override;
    // The choosers show the shared scope and the two stored settings.
    void awakeFromNib() override;

private:
    std::atomic<qint64> m_format = ZREndnoteXMLFormatLowerCase;
    std::atomic<qint64> m_sourceFormat = 0;
};
