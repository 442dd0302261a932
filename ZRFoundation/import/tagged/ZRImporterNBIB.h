#pragma once

#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "ZRFoundation/import/tagged/ZRTaggedImporter.h"

#include <optional>

// The PubMed MEDLINE importer: files "nbib", and text holding "PMID- ".
// Records start at "PMID" and are separated by an empty line.
class ZRImporterNBIB : public ZRTaggedImporter {
public:
    static inline const QString importerIdentifier = QStringLiteral("com.halvorsek.tomely.importer.NBIB");
    static inline const QString defaultLinkOutHost = QStringLiteral("eutils.ncbi.nlm.nih.gov");

    static const ZRTaggedFormat& nbibFormat();
    const ZRTaggedFormat& format() const override { return nbibFormat(); }
    QString className() const override;
    QString pluginOperationClass() const override;
    bool canHandleString(const QString& text) const override;

    std::shared_ptr<ZRImportOperation> newImportOperation(
        const QString& text, const std::shared_ptr<ZRImportObserver>& observer) override;

    // The host of the E-utilities link-out service the records' addresses
    // point to; an empty host restores the default.
    static void setLinkOutHost(const QString& host);
    static QString linkOutHost();
    // "http://<host>/entrez/eutils/elink.fcgi?dbfrom=pubmed&id=<id>&retmode=ref&cmd=prlinks".
    static QString linkOutAddress(const QString& pubmedID);
};

// One MEDLINE record into one temporary journal article.
class ZRImportOperationNBIB : public ZRTaggedImportOperation {
public:
    using ZRTaggedImportOperation::ZRTaggedImportOperation;

    QString className() const override;
    qint64 quality() const override { return 90; }
    std::shared_ptr<ZRPublication> parseRecord(
        const QString& record, const std::shared_ptr<ZRPublication>& publication) override
    {
        return parseNBIBRecord(record, publication);
    }

    // Type and subtype 400, then the fields.
    std::shared_ptr<ZRPublication> parseNBIBRecord(
        const QString& record, const std::shared_ptr<ZRPublication>& publication);
    std::shared_ptr<ZRPublication> parseNBIBRecordFields(
        const QString& record, const std::shared_ptr<ZRPublication>& publication);

    // The status text of a publication-status code; null for an unknown code.
    static QString statusForCode(const QString& code);
    // The year (1901 to 2099, the last one named) and the month (the last
    // month abbreviation within its token, the last such token) of a date
    // value; none without a year.
    static std::optional<ZRComposedDate> dateOfValue(const QString& value);
};
