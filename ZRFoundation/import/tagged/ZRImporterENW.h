#pragma once

#include "ZRFoundation/import/tagged/ZRTaggedImporter.h"

// The EndNote tagged importer: files "enw", and text that begins with "%0" or
// "%a". Records start at "%0" and are cut at each "%0 ".
class ZRImporterENW : public ZRTaggedImporter {
public:
    static inline const QString importerIdentifier = QStringLiteral("com.halvorsek.tomely.importer.endnoteenw");

    static const ZRTaggedFormat& enwFormat();
    const ZRTaggedFormat& format() const override { return enwFormat(); }
    QString className() const override;
    QString pluginOperationClass() const override;
    QString shortName() const override;
    QString dialogName() const override;
    bool canHandleString(const QString& text) const override;

    std::shared_ptr<ZRImportOperation> newImportOperation(
        const QString& text, const std::shared_ptr<ZRImportObserver>& observer) override;
};

// One EndNote tagged record into one temporary publication. The parser
// touches only the publication it is given, so it may be used on its own,
// from any thread, with a whole downloaded text (its "%0 " line included).
class ZRImportOperationENW : public ZRTaggedImportOperation {
public:
    using ZRTaggedImportOperation::ZRTaggedImportOperation;

    QString className() const override;
    qint64 quality() const override { return 75; }
    std::shared_ptr<ZRPublication> parseRecord(
        const QString& record, const std::shared_ptr<ZRPublication>& publication) override
    {
        return parseENWRecord(record, publication);
    }

    std::shared_ptr<ZRPublication> parseENWRecord(
        const QString& record, const std::shared_ptr<ZRPublication>& publication);
    std::shared_ptr<ZRPublication> parseENWRecordFields(
        const QString& record, const std::shared_ptr<ZRPublication>& publication);
    // A type name beginning "Book" makes a book, any other a journal article.
    std::shared_ptr<ZRPublication> parseENWRecordEntryType(
        const QString& record, const std::shared_ptr<ZRPublication>& publication);
    std::shared_ptr<ZRPublication> parseENWRecordAsBook(
        const QString& record, const std::shared_ptr<ZRPublication>& publication);
    std::shared_ptr<ZRPublication> parseENWRecordAsJournalArticle(
        const QString& record, const std::shared_ptr<ZRPublication>& publication);
};
