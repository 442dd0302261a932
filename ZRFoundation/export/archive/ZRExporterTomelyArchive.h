#pragma once

#include "ZRFoundation/export/ZRExporter.h"
#include "ZRFoundation/export/archive/ZRExportOperationTomelyArchive.h"

#include <atomic>
#include <functional>

inline const QString ZRExporterTomelyArchiveIdentifier = QStringLiteral("com.halvorsek.tomely.exporter.tomelyarchive");
// YES once the user suppressed the entire-library warning.
inline const QString ZRExporterTomelyArchiveWholeLibraryWarningKey = QStringLiteral("whole_library_export_warning");

// The warning before an entire-library archive, as the app layer shows it
// (a modal alert with a suppression check box), and the user's answer.
struct ZRArchiveWarning {
    QString messageText;
    QString defaultButton;
    QString alternateButton;
    QString informativeText;
    QString suppressionButtonTitle;
};
struct ZRArchiveWarningAnswer {
    bool continued = false;
    bool suppress = false;
};

// "Tomely Archive": writes archive packages ("tmly"), one at a time. Its
// options are the scope and three check boxes (collections, annotations,
// supplemental files) kept in the library; the collections box is enabled only
// for a scope other than the selected publications. The host sets smart mode
// for a whole-library hand-over before it starts the export.
class ZRExporterTomelyArchive : public ZRExporter {
public:
    using WarningPrompt = std::function<ZRArchiveWarningAnswer(const ZRArchiveWarning& warning)>;

    QString className() const override { return QStringLiteral("ZRExporterTomelyArchive"); }
    QString name() const override { return QStringLiteral("Tomely Archive"); }
    QStringList supportedFileExtensions() const override { return {QStringLiteral("tmly")}; }
    QString pluginOperationClass() const override { return QStringLiteral("ZRExportOperationTomelyArchive"); }
    void setupPlugin() override;
    qint32 scope() const override;

    std::shared_ptr<ZRExportOperation> newExportOperation(const ZRExportPublicationList& publications,
        const ZRExportCollectionList& collections, const QUrl& destinationURL,
        const std::shared_ptr<ZRExportOperationObserver>& observer) override;
    // The base's, then an archive operation takes the exporter's smart mode.
    void didBeginOperation(const std::shared_ptr<ZROperation>& operation) override;

    bool exportSmartMode() const { return m_exportSmartMode; }
    void setExportSmartMode(bool smart) { m_exportSmartMode = smart; }

    // The scope chooser's action. Choosing the entire library asks the
    // warning prompt first unless the user suppressed it: without "Continue"
    // the scope goes back to the selected publications; a ticked suppression
    // box is stored whatever the answer. The scope is then stored as the
    // shared scope and the collections box follows it.
    void scopeDidChange() override;
    // The app layer's modal alert; without one the export goes on unasked.
    static void setWarningPrompt(WarningPrompt prompt);

    // --- The check boxes
    bool saveCollectionsEnabled() const { return m_collectionsEnabled; }
    bool saveCollections() const { return m_saveCollections; }
    bool saveAnnotations() const { return m_saveAnnotations; }
    bool saveSupplements() const { return m_saveSupplements; }
    // Their actions: set the box and store its state in the library.
    void toggleSaveCollections(bool on);
    void toggleSaveAnnotations(bool on);
    void toggleSaveSupplements(bool on);

protected:
    // The exporter's creation, its interface, one operation at a time, smart
    // mode off.
    void init() override;
    // The chooser shows the shared scope, the boxes the stored settings.
    void awakeFromNib() override;

private:
    std::atomic<bool> m_exportSmartMode = false;
    std::atomic<bool> m_collectionsEnabled = false;
    std::atomic<bool> m_saveCollections = false;
    std::atomic<bool> m_saveAnnotations = false;
    std::atomic<bool> m_saveSupplements = false;
};
