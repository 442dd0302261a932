#pragma once

#include "ZRFoundation/export/ZRExporter.h"
#include "ZRFoundation/plugins/ZRPluginController.h"

#include <QStringList>
#include <QUrl>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

class ZRPDF;

// The plug-in controller of the exporters: their registry and delegate, the
// export progress, and the three ways the rest of the system exports: to a
// destination in the background, as text at once (the BibTeX text for the
// pasteboard, the library volume and scripting), and attached files at once
// (answering the paths written).
class ZRExportController : public ZRPluginController {
public:
    // The place of each exporter in the registration order.
    enum class ExporterSlot { BibTeX, EndNoteXML, TomelyArchive, PDF, RIS, Notes, ReferenceList };
    using ExporterFactory = std::function<std::shared_ptr<ZRExporter>(const std::weak_ptr<ZRPluginDelegate>& delegate)>;

    // Each exporter registers how it is made, once, from its own source file
    // (`const bool registered = ZRExportController::registerExporter(...)`);
    // controllers made afterwards hold it. Answers true.
    static bool registerExporter(ExporterSlot slot, ExporterFactory factory);

    // The one export controller of the process, made on first use.
    static std::shared_ptr<ZRExportController> sharedExportController();

    ZRExportController();

    QString className() const override;
    // Localized "Exporting".
    QString actionString() const override;
    // The registered exporters in slot order, then the base (the enabled ones
    // sorted by name).
    void loadPlugins() override;

    // Returns at once; the exporter's operations run on its queue and the
    // controller's run follows them.
    void exportPublications(const ZRExportPublicationList& publications, const ZRExportCollectionList& collections,
        const QUrl& destinationURL, const std::shared_ptr<ZRExporter>& exporter,
        const std::shared_ptr<ZRExportOperationObserver>& observer);
    // Runs the exporter on this thread without a destination and answers the
    // results of this call's operations (for the text exporters, one text per
    // operation; callers that want one text join them with "\n\n"); empty
    // without an exporter or when no operation had a result.
    QVariantList exportPublications(const ZRExportPublicationList& publications,
        const ZRExportCollectionList& collections, const std::shared_ptr<ZRExporter>& exporter,
        const std::shared_ptr<ZRExportOperationObserver>& observer);
    // Copies the files on this thread with the enabled attached-file exporter
    // and answers the paths written; none without files, without that
    // exporter, or when the copy failed (its error is in the exporter's
    // lastErrors).
    std::optional<QStringList> exportPDFs(const QList<std::shared_ptr<ZRPDF>>& pdfs,
        const ZRExportCollectionList& collections, const QUrl& destinationURL, bool virtualFileNames,
        bool includeAnnotations, const std::shared_ptr<ZRExportOperationObserver>& observer);

    // The run ends once the last operation's save is done (or at once on a
    // cancellation): the scheduled set is emptied and the progress shows
    // "Finishing...".
    void pluginDidFinishFinalOperation(const std::shared_ptr<ZROperation>& operation) override;
    void pluginDidFinishWithoutScheduledOperationsForObserver(
        const std::shared_ptr<ZROperationObserver>& observer) override;
    // The operation's observer hears didUpdateExport, then the base.
    void saveFinishedOperationsAfterProcessingOperation(const std::shared_ptr<ZROperation>& operation) override;

    bool progressIsIndeterminate() const override;
    // By the current exporter's scope: "Exporting <n> publications...",
    // "Exporting collection '<name>'...", "Exporting <n> collections...",
    // "Exporting library...".
    QString progressPreparationStatusString() const override;
    QString progressUpdatedStatusString() override;

    std::shared_ptr<ZRExporter> currentExporter() const;
    ZRExportPublicationList currentPublications() const;
    ZRExportCollectionList currentCollections() const;

protected:
    void init() override;

private:
    void setCurrent(const std::shared_ptr<ZRExporter>& exporter, const ZRExportPublicationList& publications,
        const ZRExportCollectionList& collections);

    mutable std::mutex m_currentMutex;
    std::shared_ptr<ZRExporter> m_currentExporter;
    ZRExportPublicationList m_currentPublications;
    ZRExportCollectionList m_currentCollections;
};
