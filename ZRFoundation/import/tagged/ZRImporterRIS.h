#pragma once

#include "ZRFoundation/import/tagged/ZRTaggedImporter.h"

// The RIS importer: files "ris", "refman" and "ciw", and pasted text holding
// "TY  - ". Records start at "TY" and end at "ER  -".
class ZRImporterRIS : public ZRTaggedImporter {
public:
    static inline const QString importerIdentifier = QStringLiteral("com.halvorsek.tomely.importer.ris");

    static const ZRTaggedFormat& risFormat();
    const ZRTaggedFormat& format() const override { return risFormat(); }
    QString className() const override;
    QString pluginOperationClass() const override;
    bool canHandleString(const QString& text) const override;

    std::shared_ptr<ZRImportOperation> newImportOperation(
        const QString& text, const std::shared_ptr<ZRImportObserver>& observer) override;
};

// One RIS record into one temporary publication. The reader keeps nothing
// but the field being joined and the previous author and editor texts.
class ZRImportOperationRIS : public ZRTaggedImportOperation {
public:
    using ZRTaggedImportOperation::ZRTaggedImportOperation;

    QString className() const override;
    qint64 quality() const override { return 50; }
    std::shared_ptr<ZRPublication> parseRecord(
        const QString& record, const std::shared_ptr<ZRPublication>& publication) override
    {
        return parseRISRecord(record, publication);
    }

    // The fields, then the type.
    std::shared_ptr<ZRPublication> parseRISRecord(
        const QString& record, const std::shared_ptr<ZRPublication>& publication);
    std::shared_ptr<ZRPublication> parseRISRecordFields(
        const QString& record, const std::shared_ptr<ZRPublication>& publication);
    // The type code of "entry_type" by prefix: type, subtype and the row's
    // extra step; an unknown code keeps type and subtype.
    std::shared_ptr<ZRPublication> parseRISRecordEntryType(
        const QString& record, const std::shared_ptr<ZRPublication>& publication);
};
