#pragma once

#include "ZRFoundation/export/referencelist/ZRExporterStyledDocument.h"
#include "ZRFoundation/export/referencelist/ZRExportOperationStyledDocument.h"

#include <memory>

class ZRCitationFormatter;
class ZRPublicationStylesController;

inline const QString ZRExporterNotesIdentifier = QStringLiteral("com.halvorsek.tomely.exporter.notes");
inline const QString ZRExporterNotesFormatKey = QStringLiteral("exporter_notes_format");
inline const QString ZRExporterSkipUnannotatedKey = QStringLiteral("exporter_skip_unannotated");

// "Notes": one document listing, for each chosen publication, its reference
// in the library's default style, its notes and the annotations of its
// primary file, as HTML, PDF, plain text or RTF.
class ZRExporterNotes : public ZRExporterStyledDocument {
public:
    QString className() const override { return QStringLiteral("ZRExporterNotes"); }
    QString name() const override { return QStringLiteral("Notes"); }
    QString pluginOperationClass() const override { return QStringLiteral("ZRExportOperationNotes"); }
    void setupPlugin() override;
    // With skipping on: only publications with notes or with annotations on
    // their primary file.
    PublicationFilter filterPredicate() const override;

    std::shared_ptr<ZRExportOperation> newExportOperation(const ZRExportPublicationList& publications,
        const ZRExportCollectionList& collections, const QUrl& destinationURL,
        const std::shared_ptr<ZRExportOperationObserver>& observer) override;

    // The stored format value (0 HTML ... 3 RTF); notesFormatDidChange stores it.
    qint64 notesFormat() const { return format(); }
    void setNotesFormat(qint64 value) { setFormat(value); }
    bool skipUnannotatedPublications() const;
    void setSkipUnannotatedPublications(bool skip);

protected:
    // The base's, and skipping on when never set.
    void init() override;
    QString formatKey() const override { return ZRExporterNotesFormatKey; }
    qint64 formatCount() const override { return 4; }
};

class ZRExportOperationNotes : public ZRExportOperationStyledDocument {
public:
    using ZRExportOperationStyledDocument::ZRExportOperationStyledDocument;

    QString className() const override { return QStringLiteral("ZRExportOperationNotes"); }
    void performOperation() override;

    // The document: for each publication its reference, then its notes and
    // its annotations, publications apart by two blank lines.
    ZRMutableStyledString styledNotesForPublications(const ZRExportPublicationList& publications);
    // The HTML form: the styled text's, each blank line a "<br/>".
    static QString htmlFromNotes(const ZRMutableStyledString& notes);

    const std::shared_ptr<ZRCitationFormatter>& formatter() const { return m_formatter; }
    void setFormatter(std::shared_ptr<ZRCitationFormatter> formatter) { m_formatter = std::move(formatter); }

private:
    std::shared_ptr<ZRCitationFormatter> m_formatter;
};
