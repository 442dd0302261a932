#pragma once

#include "ZRFoundation/files/thumbnails/ZRThumbnailPictures.h"
#include "ZRFoundation/model/object/ZRManagedObjectObserver.h"
#include "ZRFoundation/storage/operations/ZROperationObserver.h"
#include "ZRFoundation/storage/operations/ZROperationQueueController.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <memory>

class ZRManagedObject;
class ZRPDF;
class ZRPublication;
class ZRSimpleLibraryStoreCoordinator;
class ZRThumbnailOperation;
class ZRThumbnailOperationManagedObject;

// Posted on the main thread, on the default centre, once an object's
// thumbnail was drawn anew; the object is the stored object.
inline const QString ZRTomelyDidUpdateThumbnailNotification = QStringLiteral("ZR_TomelyDidUpdateThumbnail_Notification");

// What a thumbnail operation tells whoever scheduled it, on the operation's thread.
class ZRThumbnailOperationObserver : public ZROperationObserver {
public:
    virtual void thumbnailOperationDidStart(const std::shared_ptr<ZRThumbnailOperation>& operation);
    virtual void thumbnailOperationDidFinish(const std::shared_ptr<ZRThumbnailOperation>& operation);
    virtual void thumbnailOperationDidFail(const std::shared_ptr<ZRThumbnailOperation>& operation);
};

// The process-wide keeper of the pictures that stand for library objects:
// it answers their paths and images, follows model changes to keep them
// current, and draws them as persisted background work (queue events of
// subtype 60) one at a time, without needing the network as a whole.
//
// Every method may be called from any thread.
class ZRThumbnailController : public ZROperationQueueController, public ZRManagedObjectObserver {
public:
    static constexpr qint32 eventSubtype = 60;
    // The operation types.
    enum OperationType : int { Thumbnail = 0, Icon = 1, Remote = 2, RemovePictures = 99 };

    // The controller of the process, made on first use and following model
    // changes; none (null) when the application is a test container.
    static std::shared_ptr<ZRThumbnailController> sharedInstance();

    // Makes this controller the source of the pictures stored objects answer
    // (ZRManagedObject::PictureSource); the shared controller is it from its
    // making on.
    void installAsPictureSource();

    // Pictures in the library manager's folders unless others are given.
    explicit ZRThumbnailController(std::shared_ptr<ZRThumbnailPictures> pictures = nullptr);
    ~ZRThumbnailController() override;

    QString className() const override { return QStringLiteral("ZRThumbnailController"); }
    qint32 queueEventType() const override { return eventSubtype; }
    bool persistsOperations() const override { return true; }
    double persistedOperationsRestoreDelay() const override { return m_restoreDelay; }
    void setPersistedOperationsRestoreDelay(double seconds) { m_restoreDelay = seconds; }

    // The library stores whose objects are pictured: the one set, else every
    // library coordinator of the process.
    void setLibraryStore(const std::shared_ptr<ZRSimpleLibraryStoreCoordinator>& store);
    QList<std::shared_ptr<ZRSimpleLibraryStoreCoordinator>> libraryStores() const;

    const std::shared_ptr<ZRThumbnailPictures>& pictures() const { return m_pictures; }
    static QSize thumbnailSize() { return ZRThumbnailPictures::thumbnailSize; }
    static QSize iconSize() { return ZRThumbnailPictures::iconSize; }
    QString thumbnailDirectoryPath() const { return m_pictures->thumbnailDirectoryPath(); }
    QString iconDirectoryPath() const { return m_pictures->iconDirectoryPath(); }
    QString imageDirectoryPath() const { return m_pictures->imageDirectoryPath(); }

    // The properties whose change redraws a publication's or file's thumbnail,
    // and those of them that redraw only a periodical's when changed alone.
    static const QSet<QString>& thumbnailUpdateTriggeringProperties();
    static const QSet<QString>& periodicalThumbnailUpdateTriggeringProperties();

    // --- Paths and pictures; empty for a null object.

    QString expectedThumbnailPathForManagedObject(const ZRManagedObject* object) const;
    QString thumbnailPathForManagedObject(const ZRManagedObject* object) const;
    QString placeholderPathForManagedObject(const ZRManagedObject* object) const;
    QImage thumbnailImageForManagedObject(const ZRManagedObject* object) const;
    // The stored thumbnail, else a placeholder drawn (not stored).
    QImage thumbnailForManagedObject(const ZRManagedObject* object) const;
    QString iconPathForManagedObject(const ZRManagedObject* object) const;
    QImage iconImageForManagedObject(const ZRManagedObject* object) const;
    QString imagePathForManagedObject(const ZRManagedObject* object) const;
    QImage imageForManagedObject(const ZRManagedObject* object) const;
    // A null image clears the file.
    void setIconImage(const QImage& icon, const ZRManagedObject* object) const;
    void setImage(const QImage& image, const ZRManagedObject* object) const;
    void clearThumbnailImageForManagedObject(const ZRManagedObject* object) const;
    void clearIconImageForManagedObject(const ZRManagedObject* object) const;
    void clearImageForManagedObject(const ZRManagedObject* object) const;

    // --- Scheduling

    // Nothing for an object kept on a cloud drive when the type is 2.
    void scheduleThumbnailOperationForManagedObject(const std::shared_ptr<ZRManagedObject>& object, int operationType,
        const std::weak_ptr<ZRThumbnailOperationObserver>& observer = {});
    std::shared_ptr<ZRThumbnailOperationManagedObject> scheduledThumbnailOperationForManagedObject(
        const std::shared_ptr<ZRManagedObject>& object, int operationType,
        const std::weak_ptr<ZRThumbnailOperationObserver>& observer = {});
    // Runs after `dependedOperation`; nothing (null) for an object kept on a
    // cloud drive.
    std::shared_ptr<ZRThumbnailOperationManagedObject> scheduleThumbnailOperationForManagedObject(
        const std::shared_ptr<ZRManagedObject>& object, int operationType,
        const std::shared_ptr<ZROperation>& dependedOperation,
        const std::weak_ptr<ZRThumbnailOperationObserver>& observer);
    // The file's thumbnail, then its publication's after it; nothing for a
    // fetched web page. Returns at once.
    void scheduleThumbnailOperationForPDF(const std::shared_ptr<ZRPDF>& file);
    // Each publication's thumbnail, then its files'.
    void refreshThumbnailsForPublications(const QList<std::shared_ptr<ZRPublication>>& publications);
    // Every publication and file of every library store.
    void recreateThumbnailsForAllManagedObjects();
    // Every file and publication without a picture; returns at once.
    void createMissingThumbnails();
    // The newest objects without a picture, up to the newest that has one.
    void restoreMissingOperations() override;
    void restoreMissingOperationsForCoordinator(const std::shared_ptr<ZRSimpleLibraryStoreCoordinator>& store);

    std::shared_ptr<ZROperation> scheduleOperationForQueueEvent(
        const std::shared_ptr<ZRQueueEvent>& event, const std::weak_ptr<ZROperationObserver>& observer) override;
    std::shared_ptr<ZRThumbnailOperationManagedObject> scheduledOperationForQueueEvent(
        const std::shared_ptr<ZRQueueEvent>& event, const std::shared_ptr<ZROperation>& dependency,
        const std::weak_ptr<ZROperationObserver>& observer);
    // One-off pictures, not stored and not persisted: the observer takes the
    // picture from the operation.
    std::shared_ptr<ZRThumbnailOperation> scheduleThumbnailOperationWithPath(const QString& path, const QSizeF& size,
        bool bordered, int operationType, const std::weak_ptr<ZRThumbnailOperationObserver>& observer);
    std::shared_ptr<ZRThumbnailOperation> scheduleThumbnailOperationWithURL(const QUrl& url, const QSizeF& size,
        bool bordered, const std::weak_ptr<ZRThumbnailOperationObserver>& observer);

    // The host throttle of web pages (one picture per host in 5 seconds).
    bool allowThumbnailForDomain(const QString& host) { return m_pictures->allowThumbnailForDomain(host); }
    // The cover service's query for a publication: by ISSN, else by its
    // abbreviation or title; empty for anything else or without a key or a
    // configured host. The service's account never enters the address.
    QUrl coverQueryURLForManagedObject(const ZRManagedObject* object) const;

    // --- Operations reporting

    void didBeginOperation(const std::shared_ptr<ZROperation>& operation) override;
    void didFinishOperation(const std::shared_ptr<ZROperation>& operation) override;

    // --- Model changes (migration replays are ignored)

    void registerForNotifications();
    void cleanup() override;
    void didAddManagedObject(const ZRNotification& notification) override;
    void didImportManagedObject(const ZRNotification& notification) override;
    void didMatchManagedObject(const ZRNotification& notification) override { static_cast<void>(notification); }
    void didUpdateManagedObject(const ZRNotification& notification) override;
    void willDeleteManagedObject(const ZRNotification& notification) override;

private:
    std::shared_ptr<ZRThumbnailOperationManagedObject> scheduleObject(const std::shared_ptr<ZRManagedObject>& object,
        int operationType, const std::shared_ptr<ZROperation>& dependency,
        const std::weak_ptr<ZROperationObserver>& observer);
    void scheduleOnPostQueue(const std::shared_ptr<ZRManagedObject>& object);
    std::shared_ptr<ZRSimpleLibraryStoreCoordinator> storeOfObject(const ZRManagedObject& object) const;
    std::weak_ptr<ZRThumbnailController> weakSelf();

    const std::shared_ptr<ZRThumbnailPictures> m_pictures;
    mutable std::mutex m_storeLock;
    std::shared_ptr<ZRSimpleLibraryStoreCoordinator> m_libraryStore;
    double m_restoreDelay = 3.0;
    bool m_registered = false;
};
