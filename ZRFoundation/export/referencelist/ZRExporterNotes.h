#pragma once

#include "ZRFoundation/export/ZRExporter.h"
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
class ZRExporterNotes : public ZRExporter {
public:
    QString className() const override { return QStringLiteral("ZRExporterNotes"); }
    QString name() const override { return QStringLiteral("Notes"); }
    QString pluginOperationClass() const override { return QStringLiteral("ZRExportOperationNotes"); }
    void setupPlugin() override;
    void resetPlugin() override;
    qint32 scope() const override;
    QStringList supportedFileExtensions() const override;
    // With skipping on: only publications with notes or with annotations on
    // their primary file.
    PublicationFilter filterPredicate() const override;

    std::shared_ptr<ZRExportOperation> newExportOperation(const ZRExportPublicationList& publications,
        const ZRExportCollectionList& collections, const QUrl& destinationURL,
        const std::shared_ptr<ZRExportOperationObserver>& observer) override;

    // The stored format value (0 HTML ... 3 RTF); notesFormatDidChange stores it.
    qint64 notesFormat() const;
    void setNotesFormat(qint64 format);
    bool skipUnannotatedPublications() const;
    void setSkipUnannotatedPublications(bool skip);

    const std::shared_ptr<ZRManagedObject>& collection() const { return m_collection; }
    void setCollection(const std::shared_ptr<ZRManagedObject>& collection);

    // The style library; the shared one unless set.
    std::shared_ptr<ZRPublicationStylesController> stylesController() const;
    void setStylesController(std::shared_ptr<ZRPublicationStylesController> controller);

protected:
    // The base's, one operation at a time, and skipping on when never set.
    void init() override;

private:
    mutable std::mutex m_optionsLock;
    std::shared_ptr<ZRManagedObject> m_collection;
    std::shared_ptr<ZRPublicationStylesController> m_stylesController;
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
