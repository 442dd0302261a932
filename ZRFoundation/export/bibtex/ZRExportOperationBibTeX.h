#pragma once

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/export/ZRExportOperation.h"
#include "ZRFoundation/export/bibtex/ZRBibTeXWriter.h"

#include <QString>

#include <optional>

class ZRPublication;

// The user default naming the field that carries the notes.
inline const QString ZRBibTeXNotesFieldNameDefaultsKey = QStringLiteral("bibtex_exporter_notes_field_name");

// What a BibTeX export asks of its exporter.
class ZRExportOperationDelegateBibTeX {
public:
    virtual ~ZRExportOperationDelegateBibTeX() = default;
    // 0 minimal, 1 standard, 2 complete field lists; any other value writes
    // entries without fields.
    virtual qint64 recordType() const = 0;
    // 0 container titles in full, 1 their abbreviations where known.
    virtual qint64 sourceFormat() const = 0;
    // Reuse the cite keys the previous product generation made.
    virtual bool useTomely1Citekeys() const = 0;
};

// Writes the publications as one BibTeX text: to the destination in UTF-8,
// or as the operation's result when there is none.
class ZRExportOperationBibTeX : public ZRExportOperation {
public:
    using ZRExportOperation::ZRExportOperation;

    QString className() const override;
    void performOperation() override;

    // The user default "bibtex_exporter_notes_field_name" when it is text,
    // else "annote"; read once per operation.
    QString notesFieldName();
    // The key of the previous generation when asked for and present (it
    // becomes the publication's key, saved and announced), else the
    // publication's own key, made and stored when it has none.
    QString bibTeXCitekeyForPublication(ZRPublication& publication) const;
    static ZRBibTeXType bibTeXTypeForPublication(const ZRPublication& publication);

    // The value of one field, as it is written between the braces; empty for
    // none.
    static QString valueForPublication(const ZRPublication& publication, const QString& field, ZRBibTeXType type,
                                       qint64 sourceFormat, const QString& notesFieldName);
    // "name:path:type" of one attached file, and "{a;b}" of several.
    static QString zoteroEncodedFilePath(const ZRManagedObject& file);
    static QString zoteroEncodedFileList(const QList<std::shared_ptr<ZRManagedObject>>& files);

    // The whole text for the publications, header included.
    QString bibTeXString(qint64 recordType);

private:
    std::shared_ptr<ZRExportOperationDelegateBibTeX> bibTeXOperationDelegate() const;

    std::optional<QString> m_notesFieldName;
};
