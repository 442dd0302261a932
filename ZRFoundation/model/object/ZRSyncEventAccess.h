#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>

class ZRManagedObject;

// What a stored object asks of the sync-event store of its coordinator (the
// controller of "SyncEvent" rows, registered as "ZRSyncController"): the
// outside identifiers, URLs, repository identifiers, online-service identifier
// and library section of stored objects, kept as sync-event rows keyed by the
// object's uuid.
//
// Entries answer "source_id" (the source constant) and "remote_id" (the value).
// After a write the store clears the object's cache of that kind.
class ZRSyncEventAccess {
public:
    virtual ~ZRSyncEventAccess() = default;

    virtual QList<QVariantMap> externalURLsForObject(const std::shared_ptr<ZRManagedObject>& object) = 0;
    virtual QList<QVariantMap> externalIDsForObject(const std::shared_ptr<ZRManagedObject>& object) = 0;
    virtual QList<QVariantMap> repositoryIDsForObject(const std::shared_ptr<ZRManagedObject>& object) = 0;

    // An empty value clears the source's value.
    virtual void setExternalURL(
        const QString& url, const QString& source, const std::shared_ptr<ZRManagedObject>& object)
        = 0;
    // With `force` always a new record, else one registered against an
    // existing record of the source.
    virtual void setExternalID(
        const QString& identifier, const QString& source, const std::shared_ptr<ZRManagedObject>& object, bool force)
        = 0;
    virtual void setRepositoryID(
        const QString& identifier, const QString& source, const std::shared_ptr<ZRManagedObject>& object)
        = 0;

    // The stored form: the entity name, "." and the identifier; empty for none.
    virtual QString qorvaIDForObject(const std::shared_ptr<ZRManagedObject>& object) = 0;
    virtual void setQorvaID(const QString& storedForm, const std::shared_ptr<ZRManagedObject>& object) = 0;

    // Empty for none.
    virtual QString subsectionForObject(const std::shared_ptr<ZRManagedObject>& object) = 0;
    virtual void setSubsection(const QString& subsection, const std::shared_ptr<ZRManagedObject>& object) = 0;
};
