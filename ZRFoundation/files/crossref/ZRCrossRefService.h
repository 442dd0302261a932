#pragma once

#include "ZRFoundation/files/crossref/ZRCrossRefOperation.h"
#include "ZRFoundation/storage/operations/ZROperationObserver.h"
#include "ZRFoundation/storage/operations/ZROperationQueueController.h"

#include <QStringList>

#include <atomic>
#include <mutex>
#include <memory>

class ZRManagedObject;
class ZRPublication;
class ZRPublicationsController;

// What a CrossRef look-up tells whoever scheduled it, on the look-up queue.
class ZRCrossRefOperationObserver : public ZROperationObserver {
public:
    virtual void crossRefOperationDidStart(const std::shared_ptr<ZRCrossRefOperation>& operation);
    virtual void crossRefOperationDidFinish(const std::shared_ptr<ZRCrossRefOperation>& operation);
    virtual void crossRefOperationDidFail(const std::shared_ptr<ZRCrossRefOperation>& operation);
};

// The look-up of a stored object: loads the publication, looks its DOI up
// unless it is matched or edited already, keeps the record in
// crossRefPublication and always leaves the publication in the library.
class ZRCrossRefOperationManagedObject : public ZRCrossRefOperation {
public:
    using ZRCrossRefOperation::ZRCrossRefOperation;
    QString className() const override { return QStringLiteral("ZRCrossRefOperationManagedObject"); }
    void performOperation() override;

    QString objectUUID;
    qint64 objectType = 0;
    std::shared_ptr<ZRManagedObject> managedObject;
    // The library store the object is in; the default library's when none.
    std::shared_ptr<ZRPersistentStoreCoordinator> store;

private:
    void addPublication(const QStringList& changedProperties) const;
    // Merges crossRefPublication into the stored publication and marks where
    // its values came from.
    void mergeIntoPublication() const;
};

// Looks the DOIs of newly added publications up at CrossRef in the
// background, one at a time and only with the network, as persisted work
// (queue events of subtype 70) that survives a restart. After an answer of
// too many requests it stops for `delay` seconds and triples the pause; a
// success brings it back to one second.
class ZRCrossRefService : public ZROperationQueueController {
public:
    static constexpr qint32 eventSubtype = 70;

    // The service of the process, made on first use; its making adds the
    // publications of unfinished look-ups to the library.
    static std::shared_ptr<ZRCrossRefService> sharedInstance();
    ZRCrossRefService();

    QString className() const override { return QStringLiteral("ZRCrossRefService"); }
    qint32 queueEventType() const override { return eventSubtype; }
    bool persistsOperations() const override { return true; }

    // A look-up of the DOI alone: not persisted.
    std::shared_ptr<ZRCrossRefOperation> scheduleCrossRefOperationWithDOI(
        const QString& doi, const std::weak_ptr<ZROperationObserver>& observer);
    // A persisted look-up of the stored publication of the uuid, or of the object.
    std::shared_ptr<ZROperation> scheduleCrossRefOperationForPublicationWithUUID(
        const QString& uuid, const std::weak_ptr<ZROperationObserver>& observer);
    std::shared_ptr<ZROperation> scheduleCrossRefOperationForManagedObject(
        const std::shared_ptr<ZRManagedObject>& object, const std::weak_ptr<ZROperationObserver>& observer);
    std::shared_ptr<ZROperation> scheduleOperationForQueueEvent(
        const std::shared_ptr<ZRQueueEvent>& event, const std::weak_ptr<ZROperationObserver>& observer) override;

    // Adds the publication of every waiting look-up to the library; the events
    // stay and are restored as look-ups later.
    void finalizeUnfinishedImports();

    void didBeginOperation(const std::shared_ptr<ZROperation>& operation) override;
    void didFinishOperation(const std::shared_ptr<ZROperation>& operation) override;

    double delay() const { return m_delay.load(); }
    void setDelay(double seconds) { m_delay = seconds; }

    // The library store whose publications are looked up; the default
    // library's when none is set.
    void setLibraryStore(const std::shared_ptr<ZRPersistentStoreCoordinator>& store);
    std::shared_ptr<ZRPersistentStoreCoordinator> libraryStore() const;

    // The stored publication of the uuid in the store (the default library
    // when none is given), and the storing of one that never reached the
    // library (it has no import date).
    static std::shared_ptr<ZRPublication> storedPublication(
        const std::shared_ptr<ZRPersistentStoreCoordinator>& store, const QString& uuid);
    static void addToLibraryUnlessImported(
        const std::shared_ptr<ZRPersistentStoreCoordinator>& store, const std::shared_ptr<ZRPublication>& publication);

private:
    std::atomic<double> m_delay{1.0};
    mutable std::mutex m_storeLock;
    std::shared_ptr<ZRPersistentStoreCoordinator> m_libraryStore;
};
