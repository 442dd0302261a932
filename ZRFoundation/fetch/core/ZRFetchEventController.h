#pragma once

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

class ZRFetchEvent;
class ZRManagedObject;

// The entity controller of fetch events (model type 43, the rows of
// "FetchEvent" in the queue-event database): the queries the fetchers read to
// space their reruns and reuse cached answers, and the recording of a run.
// Fetch events post no model-change notifications and the identity map keeps
// no row alive. There is no plain construction: a controller always belongs
// to a coordinator.
class ZRFetchEventController : public ZRManagedObjectsController {
public:
    static inline const QString controllerClassName = QStringLiteral("ZRFetchEventController");

    // The controller of the shared queue-event coordinator; null without one.
    static std::shared_ptr<ZRFetchEventController> sharedFetchEventController();

    ZRFetchEventController(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator,
                           bool registerForNotifications);

    QString className() const override { return controllerClassName; }
    bool sendsNotifications() const override { return false; }

    // Every event of the object and fetcher, oldest first; with neither, none.
    QList<std::shared_ptr<ZRFetchEvent>> fetchEventsForManagedObject(const ZRManagedObject* object,
                                                                     const QString& fetcherID);
    QList<std::shared_ptr<ZRFetchEvent>> fetchEventsForFetcherID(const QString& fetcherID);
    // The newest event of the object and fetcher; null with neither or none.
    std::shared_ptr<ZRFetchEvent> latestFetchEventForManagedObject(const ZRManagedObject* object,
                                                                   const QString& fetcherID);

    // A new saved event for the object (its model type and uuid), subtype 0.
    std::shared_ptr<ZRFetchEvent> newFetchEventForManagedObject(const ZRManagedObject& object,
                                                                const QString& fetcherID,
                                                                const std::optional<QVariantMap>& details);
    // A new saved event; a null device id becomes a new UUID. An event that
    // could not be saved is logged ("Failed to save queue event") and handed
    // back all the same, outside the identity map.
    std::shared_ptr<ZRFetchEvent> newFetchEventOfType(qint64 type, qint32 subtype, const QString& fetcherID,
                                                      const QString& deviceID,
                                                      const std::optional<QVariantMap>& details);

    // Records one run of the fetcher for the object: the newest event gets one
    // more run, `lastrun_at` = now and the given details in place of the old
    // ones (none given: empty details); without an event a new one is made.
    // Reading the newest event and saving happen in one write transaction, so
    // runs that finish together count every run in one event.
    std::shared_ptr<ZRFetchEvent> registerFetchEventForManagedObject(const ZRManagedObject& object,
                                                                     const QString& fetcherID,
                                                                     const std::optional<QVariantMap>& details);

private:
    QList<std::shared_ptr<ZRFetchEvent>> fetchEventsMatching(const QString& objectUUID, const QString& fetcherID,
                                                             bool newestOnly);
};
