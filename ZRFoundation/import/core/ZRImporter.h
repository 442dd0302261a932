#pragma once

#include "ZRFoundation/import/core/ZRImportObserver.h"
#include "ZRFoundation/import/core/ZRImportOperation.h"
#include "ZRFoundation/plugins/ZRPlugin.h"
#include "platform/dispatch/ZRDispatchQueue.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class ZRCollectionProxy;
class ZRPDF;
class ZRPublication;
class ZRQueueEventBatch;

// How the app layer's open panel is to be set up for an import.
struct ZRImportPanel {
    QString prompt;
    std::shared_ptr<ZRPluginView> accessoryView;
    bool resolvesAliases = true;
    bool canChooseFiles = true;
    bool canChooseDirectories = true;
    bool allowsMultipleSelection = true;
};

// The library metadata key that turns a dropped folder's structure into
// collections.
inline const QString ZRAutoImportCollectionsKey = QStringLiteral("auto_import_collections");

// The plug-in base of every importer: which inputs it accepts, how dropped
// files and folders become one import operation per file (a folder tree
// becoming nested manual collections), how a text becomes one operation, and
// the keyword option of its options view.
//
// Importers subclass it and ZRImportOperation; they make their operations in
// newImportOperation() and read their format in the operation's processing
// steps.
class ZRImporter : public ZRPlugin, public ZRImporterOperationDelegate {
public:
    QString className() const override;
    QString pluginOperationClass() const override;
    // Importers keep the order of the registry, which is their dispatch
    // priority: every pair compares equal, so the controller's stable sort
    // by name leaves them as they were registered.
    int compare(const ZRPlugin& other) const override;

    // Extensions without the dot, in lower case; none here.
    virtual QStringList supportedFileExtensions() const;
    virtual QStringList supportedMimeTypes() const;
    virtual bool canChooseFiles() const { return true; }
    virtual bool canChooseDirectories() const { return true; }
    virtual bool canChooseMultiple() const { return true; }
    virtual bool recursiveFileImport() const { return true; }

    // The lower-cased extension is one of supportedFileExtensions().
    virtual bool canHandleFileWithExtension(const QString& extension) const;
    // Exact membership in supportedMimeTypes().
    virtual bool canHandleFileWithMimeType(const QString& mimeType) const;
    // canHandleFileWithExtension of the path's extension.
    virtual bool canHandleFileWithURL(const QUrl& url) const;
    // Whether a file handed to this importer by name is read whatever its
    // extension (a text format it recognises by content); NO here: such a
    // file is refused with an error that says why.
    virtual bool readsFilesOfAnyExtension() const { return false; }
    // NO here.
    virtual bool canHandleString(const QString& text) const;

    // "Import", the options view, and what may be chosen.
    virtual ZRImportPanel openPanel();

    // --- The keyword option (the check box of the options view, as a model)

    // YES exactly when the check box is on.
    bool importKeywords() const override;
    bool importKeywordsCheckBoxState() const { return m_importKeywordsCheckBox.load(); }
    void setImportKeywordsCheckBoxState(bool on) { m_importKeywordsCheckBox = on; }
    // The check box's action; nothing here.
    virtual void toggleImportKeywords();

    // Asks whether keywords are to be imported: message, informative text,
    // default and alternate button; answers YES for the default button. The
    // app layer installs it; without one the answer is NO.
    using KeywordAlertPresenter = std::function<bool(const QString& message, const QString& informativeText,
        const QString& defaultButton, const QString& alternateButton)>;
    static void setKeywordAlertPresenter(KeywordAlertPresenter presenter);
    static bool presentKeywordAlert(const QString& message, const QString& informativeText,
        const QString& defaultButton, const QString& alternateButton);

    // --- Importing (each answers YES when at least one operation was started)

    // Files and packages the importer accepts each become one operation (a
    // file named directly also when its extension is not one it lists, if it
    // readsFilesOfAnyExtension; otherwise its refusal is among the errors);
    // folders are walked (importFilesFromDirectory), their files taken by
    // extension. With nothing started the delegate hears
    // pluginDidFinishWithoutScheduledOperationsForObserver.
    virtual bool importFileURLs(const QList<QUrl>& urls, const std::shared_ptr<ZRImportObserver>& observer);
    // The folder's accepted files (and packages, at any depth); with
    // "auto_import_collections" on, files already in the library are only
    // filed and every folder holding importable files becomes a collection.
    virtual bool importFilesFromDirectory(const QUrl& directoryURL, const std::shared_ptr<ZRImportObserver>& observer);
    virtual bool importFileAtURL(const QUrl& url, const std::shared_ptr<ZRCollectionProxy>& collectionNode,
        const std::shared_ptr<ZRImportObserver>& observer);
    virtual bool importString(const QString& text, const std::shared_ptr<ZRImportObserver>& observer);

    // The operation of this importer's class for one source; a plain
    // ZRImportOperation here.
    virtual std::shared_ptr<ZRImportOperation> newImportOperation(
        const QUrl& url, const std::shared_ptr<ZRImportObserver>& observer);
    virtual std::shared_ptr<ZRImportOperation> newImportOperation(
        const QString& text, const std::shared_ptr<ZRImportObserver>& observer);

    // --- Folder collections

    // The one serial queue of the process on which folder imports change
    // collections ("com.halvorsek.importer.collections").
    static const ZRDispatchQueue& sharedCollectionImportQueue();
    // On that queue: each folder of the node's chain from the root that holds
    // a document becomes (or stays) a manual collection, nested as the
    // folders are, the root under the collections divider; the publication
    // is filed in the node's collection.
    static void processCollectionNode(const std::shared_ptr<ZRCollectionProxy>& node,
        const std::shared_ptr<ZRPublication>& publication, const std::shared_ptr<ZRPDF>& pdf);
    // Waits for the filing queued so far (tests and shutdown).
    static void waitForCollectionImports();

protected:
    ZRImporter();
    // Tells the delegate that operations are about to be made (no importer
    // named).
    void tellDelegateOfPreparation();
    // The keyword check box's action for a setting stored under the library
    // metadata key: the first time a value would be stored the user is asked
    // (message and informative text, "Import" or "Don't Import"); unless
    // confirmed the box goes back off and nothing is stored. Once a value
    // is stored, each change is stored as it is.
    void storeImportKeywordsSetting(const QString& key, const QString& message, const QString& informativeText);
    // Has a plug-in controller delegate show its preparing progress.
    void showPreparationProgress();

    // While one lives, the importer's queue starts none of the operations
    // handed to it: a run's operations are all scheduled before the first
    // can end, so its first operation is never taken for its last. Batches
    // nest, also across threads.
    class SchedulingBatch {
    public:
        explicit SchedulingBatch(ZRImporter& importer);
        ~SchedulingBatch();
        SchedulingBatch(const SchedulingBatch&) = delete;
        SchedulingBatch& operator=(const SchedulingBatch&) = delete;

    private:
        ZRImporter& m_importer;
    };

    // The queue-event batch of a run that works across callbacks on other
    // threads: opened when the run starts working and closed (its events
    // written) by whichever callback ends it, before the end is reported, so
    // the background work the run's records and files start is written in one
    // go instead of a commit for each event. Opening an open one and closing
    // a closed one change nothing.
    class RunQueueEvents {
    public:
        RunQueueEvents();
        // Closes a batch still open.
        ~RunQueueEvents();
        RunQueueEvents(const RunQueueEvents&) = delete;
        RunQueueEvents& operator=(const RunQueueEvents&) = delete;
        void open();
        void close();

    private:
        mutable std::mutex m_mutex;
        std::unique_ptr<ZRQueueEventBatch> m_batch;
    };

private:
    std::atomic<bool> m_importKeywordsCheckBox = false;
    std::mutex m_batchMutex;
    int m_openBatches = 0;
};
