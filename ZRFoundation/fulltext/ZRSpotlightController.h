#pragma once

#include "ZRFoundation/fulltext/ZRSearchIndex.h"
#include "ZRFoundation/fulltext/ZRSpotlightMetadata.h"
#include "ZRFoundation/model/object/ZRManagedObjectObserver.h"
#include "ZRFoundation/storage/operations/ZROperationObserver.h"
#include "ZRFoundation/storage/operations/ZROperationQueueController.h"
#include "platform/core/ZRError.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

class ZRManagedObject;
class ZRPDF;
class ZRPersistentStoreCoordinator;
class ZRSpotlightOperation;

// The full-text indexes.
enum ZRSpotlightIndexType : qint64 {
    ZRSpotlightIndexTypePublication = 0, // publications and bundles
    ZRSpotlightIndexTypePDF = 1, // attached files
    ZRSpotlightIndexTypeAuthor = 2,
};

// What an index operation does; any other value acts as an addition.
enum ZRSpotlightOperationType : quint32 {
    ZRSpotlightOperationTypeIndex = 0, // add the object's document, replacing an earlier one
    ZRSpotlightOperationTypeRemove = 1, // remove its document and its metadata file
};

inline const QString ZRTomelyShouldScheduleSpotlightOperationDistributedNotification
    = QStringLiteral("ZR_Tomely_ShouldScheduleSpotlightOperation_DistributedNotification");
// Posted by the host once the OCR text of an attached file is ready; the
// object is the file's record.
inline const QString ZRTomelyDidCompleteOCRNotification = QStringLiteral("ZR_TomelyDidCompleteOCR_Notification");
inline const QString ZRSpotlightIndexName = QStringLiteral("Tomely Library Spotlight Index");
// The identifiers of a queue event's objects, in its details.
inline const QString ZRSpotlightObjectUUIDsKey = QStringLiteral("uuids");
// The user default that lets PDFs be indexed without opening them first.
inline const QString ZRSpotlightDisablePDFValidationKey = QStringLiteral("disable_pdf_spotlight_validation");

// Seconds the set-up waits, once the indexes are open, before it restores the
// work a previous process left.
extern double ZRSpotlightSetUpPauseInterval;

// What an index operation tells whoever scheduled it, on the operation's thread.
class ZRSpotlightOperationObserver : public ZROperationObserver {
public:
    virtual void spotlightOperationDidStart(const std::shared_ptr<ZRSpotlightOperation>& operation);
    virtual void spotlightOperationDidFinish(const std::shared_ptr<ZRSpotlightOperation>& operation);
    virtual void spotlightOperationDidFail(const std::shared_ptr<ZRSpotlightOperation>& operation);
};

// Where a controller keeps its files: the folder of the three index files,
// the OCR text files, the metadata folder and the library path written into
// the metadata files.
struct ZRSpotlightLocations {
    QString spotlightDirectory;
    QString ocrDirectory;
    QString metadataDirectory;
    QString libraryPath;
    // The library manager's folders of the current library.
    static ZRSpotlightLocations forCurrentLibrary();
};

// The library's full-text index service: three index files (publications with
// their bundles, attached files, authors) kept current from model changes by
// persisted background operations (queue events of subtype 0), one at a time,
// without the network; queries against them; and their rebuild and
// verification.
//
// Model-change callbacks only hand the work to the scheduling queue; index
// work runs on the controller's operation queue. Every method may be called
// from any thread.
class ZRSpotlightController : public ZROperationQueueController, public ZRManagedObjectObserver {
public:
    static constexpr qint32 eventSubtype = 0;

    // The process's controller on the current library, made, registered and
    // started on first use; null when the application is a test container.
    static std::shared_ptr<ZRSpotlightController> sharedInstance();
    // A controller on those folders that follows model changes (and, in the
    // host, requests of other processes); not yet started.
    static std::shared_ptr<ZRSpotlightController> make(const ZRSpotlightLocations& locations);

    explicit ZRSpotlightController(ZRSpotlightLocations locations);
    ~ZRSpotlightController() override;

    QString className() const override { return QStringLiteral("ZRSpotlightController"); }
    qint32 queueEventType() const override { return eventSubtype; }
    bool persistsOperations() const override { return true; }
    double persistedOperationsRestoreDelay() const override { return -1.0; }

    // --- Start

    // Runs the set-up on the background queue and returns at once: the index
    // objects, the metadata folder, the indexes opened, the pause, then the
    // work of earlier processes restored (the queue suspended meanwhile).
    void start();
    // Whether the set-up has run, waiting for it up to `limit`.
    bool waitUntilStarted(std::chrono::milliseconds limit);
    // Waits, up to `limit`, until the scheduling queue has nothing pending, no
    // operation is queued or running and no stored queue event of the service
    // waits (failed ones aside). Answers whether that was reached.
    bool waitUntilIndexed(std::chrono::milliseconds limit);

    // The library store whose objects are indexed: its entity controllers
    // answer the objects; without one, the default library store's.
    void setLibraryStore(const std::shared_ptr<ZRPersistentStoreCoordinator>& store);
    std::shared_ptr<ZRPersistentStoreCoordinator> libraryStore() const;

    const ZRSpotlightLocations& locations() const { return m_locations; }
    const ZRSpotlightMetadata& metadata() const { return m_metadata; }
    // The library manager's folders.
    static QString spotlightDirectoryPath();
    static QString metadataDirectoryPath();

    // Whether an addition may be scheduled for the object: not without a
    // uuid; a PDF not without a path, nor a web archive, nor a PDF that cannot
    // be opened or is locked (unless the user default
    // "disable_pdf_spotlight_validation" is set); anything else may.
    static bool canIndexManagedObject(const ZRManagedObject& object);
    // The search-engine controller's default stop words.
    QStringList stopWords() const;

    // --- The indexes

    std::shared_ptr<ZRSearchIndex> publicationIndex() const;
    std::shared_ptr<ZRSearchIndex> pdfIndex() const;
    std::shared_ptr<ZRSearchIndex> authorIndex() const;
    // The index's file name; empty for any type but 0, 1, 2.
    static QString spotlightIndexFileName(qint64 indexType);
    // Empty for any type but 0, 1, 2.
    QString spotlightIndexPathForType(qint64 indexType) const;
    // 2 the author index, 1 the PDF index, anything else the publication index.
    std::shared_ptr<ZRSearchIndex> indexForType(qint64 indexType) const;
    // 0 publications, 1 authors, 4 PDFs; null for another model type.
    std::shared_ptr<ZRSearchIndex> indexForModelType(qint64 modelType) const;
    void createIndices();
    void openIndexesAndWaitUntilDone();
    void closeIndexesAndWaitUntilDone();
    void flushIndexesSoon();
    void flushIndexesNow();

    // The objects whose documents match the query (each once, unordered); a
    // null query answers none.
    QList<std::shared_ptr<ZRManagedObject>> performQuery(const QString& query, qint64 indexType);
    // The publication (0), PDF (1) or author (2) of the uuid; null otherwise.
    std::shared_ptr<ZRManagedObject> objectWithUUID(const QString& uuid, qint64 indexType) const;
    // The object of the model type and uuid (0, 1, 4); null otherwise.
    std::shared_ptr<ZRManagedObject> objectOfModelType(qint64 modelType, const QString& uuid) const;
    // The id of the object's document in the index; -1 when it has none.
    static qint64 spotlightDocumentIDForManagedObject(const ZRManagedObject& object, const ZRSearchIndexRef& index);

    // --- Scheduling

    // On the scheduling queue; returns at once.
    void scheduleSpotlightOperationForManagedObject(const std::shared_ptr<ZRManagedObject>& object,
        quint32 operationType, const std::weak_ptr<ZRSpotlightOperationObserver>& observer = {});
    void scheduleSpotlightOperationForManagedObject(const std::shared_ptr<ZRManagedObject>& object,
        quint32 operationType, bool persistsBetweenLaunches, const std::weak_ptr<ZRSpotlightOperationObserver>& observer);
    // On the caller's thread: the queue event and its operation, or null.
    std::shared_ptr<ZRSpotlightOperation> scheduledSpotlightOperationForManagedObject(
        const std::shared_ptr<ZRManagedObject>& object, quint32 operationType, bool persistsBetweenLaunches,
        const std::weak_ptr<ZRSpotlightOperationObserver>& observer = {});
    // One queue event and one operation for objects of one model type.
    void scheduleBatchSpotlightOperationForManagedObjects(const QList<std::shared_ptr<ZRManagedObject>>& objects,
        quint32 operationType, const std::weak_ptr<ZRSpotlightOperationObserver>& observer = {});
    std::shared_ptr<ZROperation> scheduleOperationForQueueEvent(
        const std::shared_ptr<ZRQueueEvent>& event, const std::weak_ptr<ZROperationObserver>& observer) override;
    // The operation of a stored queue event. An event whose details are not
    // those of this service (identifiers that are no texts, an operation type
    // that is no number) is deleted, with a log line.
    std::shared_ptr<ZRSpotlightOperation> scheduleOperationForQueueEvent(const std::shared_ptr<ZRQueueEvent>& event,
        const std::weak_ptr<ZROperationObserver>& observer, bool persists);

    // --- Model changes and requests

    void registerForNotifications();
    void cleanup() override;
    void didAddManagedObject(const ZRNotification& notification) override;
    void didImportManagedObject(const ZRNotification& notification) override;
    void didMatchManagedObject(const ZRNotification& notification) override;
    void didUpdateManagedObject(const ZRNotification& notification) override;
    void willDeleteManagedObject(const ZRNotification& notification) override;

    // Whether the running program is the host library application.
    static bool currentProcessIsTomely();
    // In the host only: requests of other processes, by distributed notification.
    void registerForIndexingRequests();
    void scheduleSpotlightOperationFromOtherApp(const ZRNotification& notification);

    // Registers this controller as the library manager's full-text service
    // (suspended while the library's databases are away) and as the recovery
    // of indexes that cannot be opened.
    void registerAsFullTextService();

    // --- Operations reporting

    void didBeginOperation(const std::shared_ptr<ZROperation>& operation) override;
    void didFinishOperation(const std::shared_ptr<ZROperation>& operation) override;

    // --- Rebuild, verification and recovery

    // Schedules the rebuild on the scheduling queue and returns at once: every
    // pending operation cancelled and its queue event deleted, the index files
    // and the metadata folder made afresh, the crash list cleared, then every
    // object scheduled again in batches.
    void rebuildSpotlightIndex();
    void recreateIndices();
    void createMetadataDirectory();
    void removeMetadataDirectory();
    void recreateMetadataDirectory();
    // Publications and bundles 250, authors 500, PDFs 50 to a batch.
    void reindexAllManagedObjects();
    void reindexMissingItemsFromIndex();
    void restoreMissingOperations() override;
    void reindexMissingItemsFromIndexStoppingAtMostRecent(bool stopAtMostRecent);
    // Schedules the objects that have no document in the index (newest first;
    // with the flag the walk ends at the first that has one).
    void reindexManagedObjects(const QList<std::shared_ptr<ZRManagedObject>>& objects,
        const std::shared_ptr<ZRSearchIndex>& index, bool stopAtMostRecent);

    // Shows an index error with its recovery options through the presenter,
    // on the main queue; nothing for a null error or without a presenter.
    void presentRecoveryOptionsFromError(const ZRError& error);
    // YES for the index error (option 0 rebuilds, 1 leaves things as they
    // are); NO for any other error.
    bool attemptRecoveryFromError(const ZRError& error, qsizetype optionIndex);
    // The program's way of showing an error with its recovery options; the
    // framework shows no dialogs of its own.
    using RecoveryPresenter = std::function<void(const ZRError& error)>;
    static void setRecoveryPresenter(RecoveryPresenter presenter);

    // Blocks until a rebuild scheduled before has run (for callers that wait
    // on it, such as tests and programs that index a library once).
    void waitForScheduledWork() const;

private:
    std::weak_ptr<ZRSpotlightController> weakSelf();
    void shouldReindexNotifyingManagedObject(const std::shared_ptr<ZRManagedObject>& object);
    void shouldReindexUpdatedNotifyingManagedObject(
        const std::shared_ptr<ZRManagedObject>& object, const ZRNotification& notification);
    void shouldRemoveDeletedNotifyingManagedObjectFromIndex(const std::shared_ptr<ZRManagedObject>& object);
    void onSchedulingQueue(const ZRNotification& notification,
        void (ZRSpotlightController::*handler)(const std::shared_ptr<ZRManagedObject>&));
    void performRebuild();
    void runSetUp();
    bool hasWaitingQueueEvents() const;

    const ZRSpotlightLocations m_locations;
    const ZRSpotlightMetadata m_metadata;
    mutable std::mutex m_indexLock;
    std::shared_ptr<ZRSearchIndex> m_publicationIndex;
    std::shared_ptr<ZRSearchIndex> m_pdfIndex;
    std::shared_ptr<ZRSearchIndex> m_authorIndex;
    mutable std::mutex m_storeLock;
    std::shared_ptr<ZRPersistentStoreCoordinator> m_libraryStore;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_setUpDone{false};
    bool m_registered = false;
    bool m_observesRequests = false;
};
