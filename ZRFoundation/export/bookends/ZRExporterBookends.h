#pragma once

#include "ZRFoundation/export/bookends/ZRExportOperationBookends.h"
#include "ZRFoundation/export/endnote/ZRExporterEndnoteXML.h"

#include <mutex>

inline const QString ZRExporterIDBookends = QStringLiteral("com.halvorsek.tomely.exporter.bookends");

// "Send to Bookends": hands the chosen publications to the Bookends reference
// manager instead of writing a file. It is no entry of the export
// controller's registry; the host makes it and drives its sheet, whose states
// are kept here for the app layer to show:
//   closed -> openSheet -> open (content view, Send enabled)
//   open -> send -> sending (progress view, "Preparing data...", indicator
//           running, Send disabled; the operation's statuses follow)
//   open or sending -> cancel, or the operation's end -> closed; the delegate
//           then hears that the plug-in finished without scheduled operations.
// Opening again starts from the open state afresh.
class ZRExporterBookends : public ZRExporterEndnoteXML, public ZRExportOperationDelegateBookends {
public:
    enum class SheetState { Closed, Open, Sending };
    struct Sheet {
        SheetState state = SheetState::Closed;
        bool sendEnabled = false;
        bool progressShown = false;
        bool indicatorRunning = false;
        QString statusText;
        bool operator==(const Sheet&) const = default;
    };

    QString className() const override { return QStringLiteral("ZRExporterBookends"); }
    QString name() const override { return QStringLiteral("Send to Bookends"); }
    QString shortName() const override { return QStringLiteral("Bookends"); }
    QString pluginOperationClass() const override { return QStringLiteral("ZRExportOperationBookends"); }
    void setupPlugin() override;
    // No panel: nothing is written to a file.
    ZRExportPanel savePanel() override { return {}; }

    std::shared_ptr<ZRExportOperation> newExportOperation(const ZRExportPublicationList& publications,
        const ZRExportCollectionList& collections, const QUrl& destinationURL,
        const std::shared_ptr<ZRExportOperationObserver>& observer) override;

    // --- The sheet

    Sheet sheet() const;
    // The entry point: forgets the last run, keeps the publications and the
    // observer, tells the delegate operations are being prepared, and opens
    // the sheet.
    void openSheet(const ZRExportPublicationList& publications, const std::shared_ptr<ZRExportOperationObserver>& observer);
    // Send: the progress view, then one operation on the exporter's queue.
    void send();
    // Cancel: the sheet ends with code 0.
    void cancel();
    // Closes the sheet; any code but 1 tells the delegate the plug-in finished
    // without scheduled operations for the kept observer.
    void endSheet(int returnCode);

    // Shown in the sheet's status line (from any thread).
    void setStatusString(const QString& status) override;
    // The base's, then the sheet ends with code 0 on the main thread.
    void didFinishOperation(const std::shared_ptr<ZROperation>& operation) override;

    // --- Who launches Bookends and delivers the event

    std::shared_ptr<ZRAppServices> appServices() const override;
    std::shared_ptr<ZRAppEventSender> appEventSender() const override;
    void setAppServices(std::shared_ptr<ZRAppServices> services);
    void setAppEventSender(std::shared_ptr<ZRAppEventSender> sender);

private:
    mutable std::mutex m_mutex;
    Sheet m_sheet;
    ZRExportPublicationList m_publications;
    std::weak_ptr<ZRExportOperationObserver> m_observer;
    std::shared_ptr<ZRAppServices> m_appServices;
    std::shared_ptr<ZRAppEventSender> m_sender;
};
