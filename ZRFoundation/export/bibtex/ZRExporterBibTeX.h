#pragma once

#include "ZRFoundation/export/ZRExporter.h"
#include "ZRFoundation/export/bibtex/ZRExportOperationBibTeX.h"

inline const QString ZRExporterBibTeXIdentifier = QStringLiteral("com.halvorsek.tomely.exporter.bibtex");
// Library settings of the exporter.
inline const QString ZRExporterBibTeXRecordTypeKey = QStringLiteral("exporter_bibtex_recordtype");
inline const QString ZRExporterBibTeXSourceFormatKey = QStringLiteral("exporter_bibtex_sourceformat");
inline const QString ZRExporterBibTeXUseTomely1CitekeysKey = QStringLiteral("exporter_bibtex_use_tomely1_citekeys");

// "BibTeX Library": writes publications as a BibTeX file, or answers the
// same text in a synchronous run. Settings are read from the library at each
// use; two operations may run at once.
class ZRExporterBibTeX : public ZRExporter, public ZRExportOperationDelegateBibTeX {
public:
    QString className() const override;
    QString name() const override;
    QString dialogName() const override;
    QString shortName() const override;
    QStringList supportedFileExtensions() const override;
    QString pluginOperationClass() const override;
    void setupPlugin() override;
    // The shared export scope.
    qint32 scope() const override;

    std::shared_ptr<ZRExportOperation> newExportOperation(const ZRExportPublicationList& publications,
        const ZRExportCollectionList& collections, const QUrl& destinationURL,
        const std::shared_ptr<ZRExportOperationObserver>& observer) override;

    qint64 recordType() const override;
    void setRecordType(qint64 recordType);
    qint64 sourceFormat() const override;
    void setSourceFormat(qint64 sourceFormat);
    bool useTomely1Citekeys() const override;
    void setUseTomely1Citekeys(bool use);

protected:
    // The exporter's creation, its interface, then two operations at a time.
    void init() override;

private:
    // An integer setting in the library metadata; 0 when absent.
    static qint64 settingsInteger(const QString& key);
    static void setSettingsInteger(qint64 value, const QString& key);
};
