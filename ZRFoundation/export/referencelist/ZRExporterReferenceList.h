#pragma once

#include "ZRFoundation/export/referencelist/ZRExporterStyledDocument.h"
#include "ZRFoundation/export/referencelist/ZRExportOperationStyledDocument.h"

#include <QList>
#include <QString>

#include <memory>

class ZRPublicationStyle;
class ZRPublicationStylesController;

inline const QString ZRExporterReferenceListIdentifier = QStringLiteral("com.halvorsek.tomely.exporter.referencelist");
inline const QString ZRExporterReferenceListFormatKey = QStringLiteral("exporter_referencelist_format");

// One item of a style pop-up, as the app layer shows it.
struct ZRStyleMenuItem {
    QString title;
    // The style's identifier.
    QString representedObject;
    bool on = false;
};

// "Reference List": the bibliography of the chosen publications in a CSL
// style, written as HTML, PDF, plain text, RTF or a Word document. The style
// chosen here becomes the library's default style.
class ZRExporterReferenceList : public ZRExporterStyledDocument {
public:
    QString className() const override { return QStringLiteral("ZRExporterReferenceList"); }
    QString name() const override { return QStringLiteral("Reference List"); }
    QString pluginOperationClass() const override { return QStringLiteral("ZRExportOperationReferenceList"); }
    void setupPlugin() override;

    std::shared_ptr<ZRExportOperation> newExportOperation(const ZRExportPublicationList& publications,
        const ZRExportCollectionList& collections, const QUrl& destinationURL,
        const std::shared_ptr<ZRExportOperationObserver>& observer) override;

    // --- The options (the pop-ups of the app layer)

    // Rebuilds the style items from the short list (each on when it is the
    // default style) and selects the scope and format from the settings.
    void awakeFromNib() override;
    QList<ZRStyleMenuItem> styleItems() const;
    // -1 when none is selected.
    qsizetype selectedStyleIndex() const;
    // publicationStyleDidChange: the item's style becomes the library's
    // default; only that item is on.
    void selectStyleItem(qsizetype index);
    std::shared_ptr<ZRPublicationStyle> publicationStyle() const;

    // The stored format value (0 HTML ... 4 Word document).
    qint64 referenceListFormat() const { return format(); }
    // referenceListFormatDidChange: stores it.
    void setReferenceListFormat(qint64 value) { setFormat(value); }

protected:
    QString formatKey() const override { return ZRExporterReferenceListFormatKey; }
    qint64 formatCount() const override { return 5; }

private:
    QList<ZRStyleMenuItem> m_styleItems;
    qsizetype m_selectedStyle = -1;
};

// Writes the reference list of one export.
class ZRExportOperationReferenceList : public ZRExportOperationStyledDocument {
public:
    using ZRExportOperationStyledDocument::ZRExportOperationStyledDocument;

    QString className() const override { return QStringLiteral("ZRExportOperationReferenceList"); }
    void performOperation() override;

    // The page: each line of the bibliography a list item, in the template.
    static QString exportableHTMLFromStyledString(const ZRMutableStyledString& text);
};
