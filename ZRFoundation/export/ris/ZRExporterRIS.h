#pragma once

#include "ZRFoundation/export/ZRExporter.h"

inline const QString ZRExporterRISIdentifier = QStringLiteral("com.halvorsek.tomely.exporter.ris");

// "Refman RIS File": writes publications as a RIS file, or answers the same
// text in a synchronous run. Two operations may run at once.
class ZRExporterRIS : public ZRExporter {
public:
    QString className() const override { return QStringLiteral("ZRExporterRIS"); }
    QString name() const override { return QStringLiteral("Refman RIS File"); }
    QString dialogName() const override { return name(); }
    QString shortName() const override { return QStringLiteral("Refman RIS"); }
    QStringList supportedFileExtensions() const override { return {QStringLiteral("ris"), QStringLiteral("txt")}; }
    QString pluginOperationClass() const override { return QStringLiteral("ZRExportOperationRIS"); }
    void setupPlugin() override;
    // The scope chooser's selected tag.
    qint32 scope() const override;

    std::shared_ptr<ZRExportOperation> newExportOperation(const ZRExportPublicationList& publications,
        const ZRExportCollectionList& collections, const QUrl& destinationURL,
        const std::shared_ptr<ZRExportOperationObserver>& observer) override;

protected:
    // The exporter's creation, its interface, then two operations at a time.
    void init() override;
    // The chooser shows the shared export scope.
    void awakeFromNib() override;
};
