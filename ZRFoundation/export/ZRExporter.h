#pragma once

#include "ZRFoundation/export/ZRExportOperation.h"
#include "ZRFoundation/export/ZRExportOperationObserver.h"
#include "ZRFoundation/export/ZRExportScopeChooser.h"
#include "ZRFoundation/plugins/ZRPlugin.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>

// The library-wide export scope (ZRExportScope), an integer in the library
// metadata; 0 when never stored.
inline const QString ZRExporterScopeKey = QStringLiteral("exporter_scope");

// How the app layer's file panel is to be set up for an export.
struct ZRExportPanel {
    QString prompt;
    std::shared_ptr<ZRPluginView> accessoryView;
    // Empty: any file type.
    QStringList allowedFileTypes;
    bool canCreateDirectories = true;
    bool extensionHidden = false;
    // A folder chooser (an open panel) instead of a save panel.
    bool choosesFolders = false;
    bool resolvesAliases = false;
    bool allowsMultipleSelection = false;
};

// The plug-in base of every exporter: the shared export scope and the scope
// chooser with the scopes it allows, the export panel, an optional filter of
// the publications, and the standard export run that turns one request into
// one export operation, queued or run at once in a synchronous run.
//
// Exporters subclass it and ZRExportOperation; they make their operation in
// newExportOperation() and write their format in the operation's
// performOperation().
class ZRExporter : public ZRPlugin, public ZRExportOperationDelegate {
public:
    using PublicationFilter = std::function<bool(const ZRPublicationProtocol& publication)>;

    QString className() const override;
    QString pluginOperationClass() const override;

    // The scope of this exporter's export; 0 here. Exporters answer the shared
    // setting or their chooser's selected tag.
    virtual qint32 scope() const;
    // Extensions without the dot; none here.
    virtual QStringList supportedFileExtensions() const;
    // Which publications to export; none (all) here.
    virtual PublicationFilter filterPredicate() const;
    // The panel for choosing the destination: "Export", the options view, may
    // create folders, hides the extension, the supported types; the chooser's
    // entries are brought up to date first.
    virtual ZRExportPanel savePanel();

    // --- The scope chooser

    ZRExportScopeChooser& scopeChooser() { return m_scopeChooser; }
    const ZRExportScopeChooser& scopeChooser() const { return m_scopeChooser; }
    bool allowSelectedPublicationsExport() const { return m_allowSelectedPublications; }
    bool allowSelectedCollectionExport() const { return m_allowSelectedCollection; }
    bool allowSelectedEntireLibraryExport() const { return m_allowEntireLibrary; }
    void setAllowSelectedPublicationsExport(bool allow);
    void setAllowSelectedCollectionExport(bool allow);
    void setAllowSelectedEntireLibraryExport(bool allow);
    // Enables the entries by the three flags; a selected entry that is now
    // disabled gives way to the first enabled one (not stored as the scope).
    virtual void updateExportOptions();
    void selectFirstEnabledExportScope();
    // The chooser's action: stores its selected tag as the shared scope.
    virtual void scopeDidChange();

    static qint32 exportScope();
    static void setExportScope(qint32 scope);

    // --- Exporting

    // The standard run: forgets the last results, filters, tells the delegate
    // it prepares, makes one operation for all publications and hands it on
    // (ZRPlugin::runOperation).
    virtual void exportPublications(const ZRExportPublicationList& publications,
        const ZRExportCollectionList& collections, const QUrl& destinationURL,
        const std::shared_ptr<ZRExportOperationObserver>& observer);
    // A ZRExportOperation here; exporters make their own.
    virtual std::shared_ptr<ZRExportOperation> newExportOperation(const ZRExportPublicationList& publications,
        const ZRExportCollectionList& collections, const QUrl& destinationURL,
        const std::shared_ptr<ZRExportOperationObserver>& observer);

    void setStatusString(const QString& status) override;
    // The plug-in's handling, then the operation's observer hears of it with
    // its publications, whatever became of it.
    void didFinishOperation(const std::shared_ptr<ZROperation>& operation) override;

protected:
    ZRExporter();
    // The plug-in's creation, then the chooser follows the three flags.
    void init() override;
    // The delegate, told that operations are about to be made.
    void tellDelegateOfPreparation();

private:
    ZRExportScopeChooser m_scopeChooser;
    std::atomic<bool> m_allowSelectedPublications = true;
    std::atomic<bool> m_allowSelectedCollection = true;
    std::atomic<bool> m_allowEntireLibrary = true;
};
