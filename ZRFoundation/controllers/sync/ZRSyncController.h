#pragma once

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/model/object/ZRManagedObjectObserver.h"
#include "ZRFoundation/model/object/ZRSyncEventAccess.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <mutex>

class ZRSyncEvent;

// The kinds of "SyncEvent" rows.
enum ZRSyncEventSubtype : qint32 {
    // A record id in a catalogue or repository; one row per source.
    ZRSyncEventSubtypeRepositoryID = 0,
    // A standard identifier (ISSN, ISBN, PII...) or an importer's record id; one
    // row per source, a forced write adds another.
    ZRSyncEventSubtypeExternalID = 10,
    // A URL; one row per source.
    ZRSyncEventSubtypeExternalURL = 20,
    // The uuid a record had in the library it was taken over from; a new row
    // for each take-over.
    ZRSyncEventSubtypeImportMapping = 150,
    // The record id in the online service; one row in all.
    ZRSyncEventSubtypeQorvaID = 300,
    // The library section the object belongs to; each write replaces the row.
    ZRSyncEventSubtypeSubsection = 400,
    // The online copy of a publication; each write replaces the row.
    ZRSyncEventSubtypeQorvaCopy = 450,
};

// The source of subsection rows.
inline const QString ZRSyncEventSubsectionSourceID = QStringLiteral("com.halvorsek.subsection");

// The entity controller of "SyncEvent" rows: the identifiers a library object
// carries in other systems, one row each, keyed by the owner's uuid
// (`device_id`), a subtype and a source (`source_id`). Every part of the system
// that records such an identifier does it here; stored objects reach it through
// ZRSyncEventAccess.
//
// It announces nothing, and its identity map survives database changes. When a
// stored publication, author, collection, attached file or annotation of its
// coordinator is deleted, its rows go with it (on the client queue, in one
// transaction).
//
// Every list answered holds the live events of the identity map, newest
// (highest row id) first unless said otherwise. A null key argument answers
// null (std::nullopt), not an empty list.
class ZRSyncController : public ZRManagedObjectsController,
                         public ZRSyncEventAccess,
                         public ZRManagedObjectObserver {
public:
    using EventList = QList<std::shared_ptr<ZRSyncEvent>>;

    static inline const QString controllerClassName = QStringLiteral("ZRSyncController");

    // The controller of the default library store coordinator.
    static std::shared_ptr<ZRSyncController> sharedSyncController();

    ZRSyncController(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool registerForNotifications);

    QString className() const override { return controllerClassName; }
    bool sendsNotifications() const override { return false; }
    // Also registers for the deletion of the owners whose rows go with them.
    void registerForNotifications() override;
    // The identity map is kept through database changes.
    void databaseWillChange(const ZRNotification&) override { }

    // --- Writing

    // Inserts a new row with the five values, unchecked, and registers it.
    std::shared_ptr<ZRSyncEvent> newSyncEventOfType(
        qint64 type, qint32 subtype, const QString& deviceID, const QString& remoteID, const QString& sourceID);
    // Find-or-create by the rule of the subtype (see the .cpp); the surviving
    // or new event, or null when none remains.
    std::shared_ptr<ZRSyncEvent> registerSyncEventOfType(
        qint64 type, qint32 subtype, const QString& deviceID, const QString& remoteID, const QString& sourceID);
    std::shared_ptr<ZRSyncEvent> registerSyncEventOfSubtype(qint32 subtype,
        const std::shared_ptr<ZRManagedObject>& publication, const QString& remoteID, const QString& sourceID);

    // ZRSyncEventAccess: the writers of one object. An empty value removes the
    // entry of its kind and source, except for an external identifier, where a
    // null identifier or source is refused with a warning and `force` inserts
    // even an empty one. URLs and subsections are written only for hydrated
    // objects.
    void setExternalID(const QString& identifier, const QString& source, const std::shared_ptr<ZRManagedObject>& object,
        bool force) override;
    void setExternalURL(const QString& url, const QString& source, const std::shared_ptr<ZRManagedObject>& object) override;
    void setRepositoryID(
        const QString& identifier, const QString& source, const std::shared_ptr<ZRManagedObject>& object) override;
    void setQorvaID(const QString& storedForm, const std::shared_ptr<ZRManagedObject>& object) override;
    void setSubsection(const QString& subsection, const std::shared_ptr<ZRManagedObject>& object) override;

    // --- Reading

    EventList syncEventsForObjectsOfType(qint64 type, qint32 subtype);
    std::optional<EventList> syncEventsForObjectOfSubtype(qint32 subtype, const QString& deviceID);
    std::optional<EventList> syncEventsForObjectOfSubtypeWithSource(qint32 subtype, const QString& sourceID);
    std::optional<EventList> syncEventsForObjectOfSubtypeWithRemoteID(qint32 subtype, const QString& remoteID);
    std::optional<EventList> syncEventsForObjectOfSubtype(
        qint32 subtype, const QString& deviceID, const QString& sourceID);
    std::optional<EventList> syncEventsForObjectOfSubtypeWithRemoteID(
        qint32 subtype, const QString& remoteID, const QString& sourceID);
    // Oldest first; a negative type means any type, an invalid date no date
    // condition (rows created after it otherwise).
    EventList syncEventsOfType(qint64 type, qint32 subtype, const QDateTime& sinceDate);

    // The newest event of each list, or null.
    std::shared_ptr<ZRSyncEvent> syncEventForObjectOfSubtype(qint32 subtype, const QString& deviceID);
    std::shared_ptr<ZRSyncEvent> syncEventForObjectOfSubtype(
        qint32 subtype, const QString& deviceID, const QString& sourceID);
    std::shared_ptr<ZRSyncEvent> syncEventForObjectOfSubtypeWithRemoteID(
        qint32 subtype, const QString& remoteID, const QString& sourceID);
    QString remoteIDForObjectWithDeviceID(const QString& deviceID, qint32 subtype);
    QString deviceIDForObjectWithRemoteID(const QString& remoteID, const QString& sourceID, qint32 subtype);
    QString externalIDForObject(const std::shared_ptr<ZRManagedObject>& object, const QString& source);
    QString externalURLForObject(const std::shared_ptr<ZRManagedObject>& object, const QString& source);
    QString repositoryIDForObject(const std::shared_ptr<ZRManagedObject>& object, const QString& source);

    // ZRSyncEventAccess: the object's entries ({"source_id", "remote_id"}),
    // newest first, and its online-service identifier and subsection.
    QList<QVariantMap> externalIDsForObject(const std::shared_ptr<ZRManagedObject>& object) override;
    QList<QVariantMap> externalURLsForObject(const std::shared_ptr<ZRManagedObject>& object) override;
    QList<QVariantMap> repositoryIDsForObject(const std::shared_ptr<ZRManagedObject>& object) override;
    QString qorvaIDForObject(const std::shared_ptr<ZRManagedObject>& object) override;
    QString subsectionForObject(const std::shared_ptr<ZRManagedObject>& object) override;

    // Hands the entries of one subtype to the object's next read of that kind
    // (the refresh of the identifier caches gives every owner its list this
    // way); a read takes them once.
    void primeEntriesForObject(qint32 subtype, const QString& uuid, const QList<QVariantMap>& entries);

    // --- Source names

    // The display name of a named source; "Unknown Identifier" for any other.
    static QString descriptiveNameForSourceID(const QString& sourceID);
    // The short property name of a named source, or a null text.
    static QString propertyNameForSourceID(const QString& sourceID);
    // The source of a short property name, or a null text.
    static QString sourceIDForPropertyName(const QString& propertyName);

    // --- Removal with the owner

    // A stored publication, author, collection, attached file or annotation of
    // this coordinator was deleted: its rows are deleted on the client queue.
    void didDeleteManagedObject(const ZRNotification& notification) override;
    // The removal itself: every row of the owner, in one transaction.
    void deleteSyncEventsOfOwner(const QString& uuid);

    // Fills the ISSN cache of every publication of this coordinator from the
    // ISSN records in one read, so that lists sorted or matched by ISSN read no
    // record per publication; a publication without one caches "none". Of
    // several records of one publication the newest wins.
    void cacheISSNForAllPublications();

private:
    EventList eventsForCriterium(const QString& criterium, const QVariantList& values);
    QList<QVariantMap> entriesOfSubtype(qint32 subtype, const std::shared_ptr<ZRManagedObject>& object);
    QString newestRemoteID(qint32 subtype, const std::shared_ptr<ZRManagedObject>& object, const QString& source);

    std::mutex m_primedLock;
    QHash<QString, QList<QVariantMap>> m_primedEntries;
};
