#pragma once

#include "ZRFoundation/import/core/ZRImportOperation.h"
#include "ZRFoundation/import/core/ZRImporter.h"

#include <QList>
#include <QVariantMap>

#include <memory>

class ZRPDF;
class ZRPublication;

// The BibTeX importer: files "bib" and "bibtex", and pasted text beginning
// with "@" or "%%". The text goes to the BibTeX parser; every entry it reads
// becomes one operation, so the good entries of a partly damaged file are
// still imported.
class ZRImporterBibTeX : public ZRImporter {
public:
    static inline const QString importerIdentifier = QStringLiteral("com.halvorsek.tomely.importer.bibtex");
    static inline const QString importKeywordsKey = QStringLiteral("importer_bibtex_importkeywords");

    QString className() const override;
    QString pluginOperationClass() const override;
    QString name() const override;
    QStringList supportedFileExtensions() const override;
    // A text format, recognised by what the file holds, whatever its name.
    bool readsFilesOfAnyExtension() const override { return true; }
    QStringList supportedMimeTypes() const override;
    void setupPlugin() override;

    bool canHandleString(const QString& text) const override;
    // The collection node takes no part.
    bool importFileAtURL(const QUrl& url, const std::shared_ptr<ZRCollectionProxy>& collectionNode,
        const std::shared_ptr<ZRImportObserver>& observer) override;
    bool importString(const QString& text, const std::shared_ptr<ZRImportObserver>& observer) override;
    // One operation per entry; NO for none.
    bool importEntries(const QList<QVariantMap>& entries, const std::shared_ptr<ZRImportObserver>& observer);

    // Asks once, the first time a value would be stored, whether BibTeX
    // keywords are to be imported; afterwards each change is stored.
    void toggleImportKeywords() override;

    static QString keywordAlertMessage();
    static QString keywordAlertInformativeText();

protected:
    void init() override;
    void awakeFromNib() override;

    // The parser's answer: the parse error, when there is one, recorded
    // (logged with `failureLog`, its failure reason shown), and the entries
    // imported, or, when there are none, the delegate told nothing was
    // started.
    bool importParsedEntries(const QList<QVariantMap>& entries, const ZRError& parseError, const QString& failureLog,
        const std::shared_ptr<ZRImportObserver>& observer);
    // The operation of one entry; importers that receive BibTeX from
    // elsewhere read it their own way.
    virtual std::shared_ptr<ZRImportOperation> newEntryOperation(
        const QVariantMap& entry, const std::shared_ptr<ZRImportObserver>& observer);
};

// One BibTeX entry into one temporary publication, with the PDF it links to.
class ZRImportOperationBibTeX : public ZRImportOperation {
public:
    using ZRImportOperation::ZRImportOperation;

    QString className() const override;
    void processSourceDictionary() override;

    // The entry mapped onto a new temporary publication, its keyword option
    // set, quality 75, consolidated; `importedPDF` gets a temporary file
    // record of the first linked file that opens as a PDF (null otherwise).
    // Other importers that receive BibTeX call it too.
    static std::shared_ptr<ZRPublication> importBibTeXKeyedDictionary(
        const QVariantMap& entry, std::shared_ptr<ZRPDF>* importedPDF, bool importKeywords);

    // The linked file's path: the mapped "path", else the BibDesk, Mendeley
    // and Sente links, in that order; null when none yields one.
    static QString linkedFilePath(const QVariantMap& entry, const ZRPublication& publication);
};
