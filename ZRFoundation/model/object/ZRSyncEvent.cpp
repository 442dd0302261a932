/*
 * Connects sync events to the object model: the class is registered at static initialization,
 * described by staticClass(), and its three added columns are tied to members that the accessors
 * reach through the locked field helpers.
 */
#include "ZRFoundation/model/object/ZRSyncEvent.h"

#include "ZRFoundation/model/object/EntitySupport.h"
#include "ZRFoundation/model/object/ZRModelType.h"

namespace {

// These names are shared by addedFields() and acceptableDictionaryKeys(), so the spelling of a
// column and of its dictionary key can't drift apart.
const QString subtypeKey = QStringLiteral("subtype");
const QString syncEventRemoteIDKey = QStringLiteral("remote_id");
const QString syncEventSourceIDKey = QStringLiteral("source_id");

// Stands below the keys because objects at namespace scope in one file are initialized in order of
// declaration.
[[maybe_unused]] const bool syncEventRegistered = zr::model::registerEntityClass<ZRSyncEvent>();

} // namespace

const ZRManagedObjectClass& ZRSyncEvent::staticClass()
{
    static const ZRManagedObjectClass syncEventClass(zr::model::entityClassDescription<ZRSyncEvent, ZREvent>(
        QStringLiteral("SyncEvent"), ZRModelTypeSyncEvent, QStringLiteral("ZRSyncController"), {},
        ZRManagedObjectClass::SyncQueue | ZRManagedObjectClass::NotificationQueue));
    return syncEventClass;
}

const QList<ZREvent::Field>& ZRSyncEvent::addedFields() const
{
    static const QList<Field> fields{
        {subtypeKey, &ZRSyncEvent::m_subtype},
        {syncEventRemoteIDKey, &ZRSyncEvent::m_remoteID},
        {syncEventSourceIDKey, &ZRSyncEvent::m_sourceID},
    };
    return fields;
}

qint32 ZRSyncEvent::subtype() const
{
    return lockedField(m_subtype);
}

void ZRSyncEvent::setSubtype(qint32 subtype)
{
    setLockedField(m_subtype, subtype);
}

QString ZRSyncEvent::remote_id() const
{
    return lockedField(m_remoteID);
}

void ZRSyncEvent::setRemote_id(const QString& remoteID)
{
    setLockedField(m_remoteID, remoteID);
}

QString ZRSyncEvent::source_id() const
{
    return lockedField(m_sourceID);
}

void ZRSyncEvent::setSource_id(const QString& sourceID)
{
    setLockedField(m_sourceID, sourceID);
}

QStringList ZRSyncEvent::acceptableDictionaryKeys() const
{
    // Besides the three columns added by this class, the list admits "type", "device_id" and
    // "uuid", which addedFields() does not name.
    return {QStringLiteral("type"), subtypeKey, QStringLiteral("device_id"), syncEventRemoteIDKey, syncEventSourceIDKey,
        QStringLiteral("uuid")};
}
