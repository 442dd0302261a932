#pragma once

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/import/core/ZRImportOperation.h"
#include "ZRFoundation/import/core/ZRImporter.h"

// The CrossRef importer: a pasted or dropped text holding a DOI becomes the
// publication CrossRef's record of its first DOI describes. No files; one
// look-up at a time, so the look-ups never overlap.
class ZRImporterCrossRef : public ZRImporter {
public:
    static inline const QString importerIdentifier = ZRExternalIDSourceCrossref;

    QString className() const override;
    QString pluginOperationClass() const override;
    QString name() const override;
    QString dialogName() const override;
    void setupPlugin() override;
    QStringList supportedFileExtensions() const override { return {}; }
    bool recursiveFileImport() const override { return false; }
    // The text holds a DOI.
    bool canHandleString(const QString& text) const override;

    std::shared_ptr<ZRImportOperation> newImportOperation(
        const QString& text, const std::shared_ptr<ZRImportObserver>& observer) override;

protected:
    void init() override;
};

// One text: its first DOI looked up at CrossRef's OpenURL resolver and the
// last record of the answer mapped onto a temporary publication of quality 75.
class ZRImportOperationCrossRef : public ZRImportOperation {
public:
    using ZRImportOperation::ZRImportOperation;

    static constexpr qint64 errorUnreadableAnswer = 1001;
    static constexpr qint64 errorNoRecord = -500;

    QString className() const override;
    void processSourceString() override;
};
