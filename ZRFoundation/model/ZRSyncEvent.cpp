/*
 * Describes the "SyncEvent" entity and serves its subtype and two identifiers, both through typed
 * accessors and by column name. The members are read and written under m_eventLock by either way,
 * and a key that is not one of these three goes on to ZREvent. Creating a record zeroes the
 * subtype; dehydrating it drops the identifiers.
 */
#include "ZRFoundation/model/ZRSyncEvent.h"

namespace {

const QString subtypeKey = QStringLiteral("subtype");
const QString remoteIDKey = QStringLiteral("remote_id");
const QString sourceIDKey = QStringLiteral("source_id");

// Covers both an unset QVariant and one that holds nullptr.
bool isNullValue(const QVariant& value)
{
    return !value.isValid() || value.metaType().id() == QMetaType::Nullptr;
}

// The initialiser exists for its side effect: the class is registered while the program's static
// objects are being set up.
const bool registered = [] {
    ZRManagedObjectClass::registerClass(ZRSyncEvent::staticClass());
    return true;
}();

} // namespace

const ZRManagedObjectClass& ZRSyncEvent::staticClass()
{
    // Built on the first call and kept until the program ends, so references and pointers to it
    // stay valid throughout.
    static const ZRManagedObjectClass syncEventClass([] {
        ZRManagedObjectClass::Description d;
        d.className = QStringLiteral("ZRSyncEvent");
        d.entityName = QStringLiteral("SyncEvent");
        d.modelType = 41;
        d.superclass = &ZREvent::staticClass();
        d.factory = [] { return std::make_shared<ZRSyncEvent>(); };
        d.managedObjectsController = QStringLiteral("ZRSyncController");
        // The queue constants are bit flags, joined here into one mask.
        d.ownQueues = ZRManagedObjectClass::SyncQueue | ZRManagedObjectClass::NotificationQueue;
        return d;
    }());
    return syncEventClass;
}

qint32 ZRSyncEvent::subtype() const
{
    const std::lock_guard lock(m_eventLock);
    return m_subtype;
}

void ZRSyncEvent::setSubtype(qint32 subtype)
{
    const std::lock_guard lock(m_eventLock);
    m_subtype = subtype;
}

QString ZRSyncEvent::remote_id() const
{
    const std::lock_guard lock(m_eventLock);
    return m_remoteID;
}

void ZRSyncEvent::setRemote_id(const QString& remoteID)
{
    const std::lock_guard lock(m_eventLock);
    m_remoteID = remoteID;
}

QString ZRSyncEvent::source_id() const
{
    const std::lock_guard lock(m_eventLock);
    return m_sourceID;
}

void ZRSyncEvent::setSource_id(const QString& sourceID)
{
    const std::lock_guard lock(m_eventLock);
    m_sourceID = sourceID;
}

// The complete list for this class: the base class's own list is not added, so a further key has
// to be named here.
QStringList ZRSyncEvent::acceptableDictionaryKeys() const
{
    return {QStringLiteral("type"), subtypeKey, QStringLiteral("device_id"), remoteIDKey, sourceIDKey,
        QStringLiteral("uuid")};
}

void ZRSyncEvent::awakeFromInsert()
{
    ZREvent::awakeFromInsert();
    // setSubtype takes m_eventLock itself, so no lock may be held around this call.
    setSubtype(0);
}

void ZRSyncEvent::didDehydrate()
{
    ZREvent::didDehydrate();
    const std::lock_guard lock(m_eventLock);
    m_remoteID.clear();
    m_sourceID.clear();
}

// Missing identifiers come back as an invalid QVariant inside a filled optional, which keeps
// "column without value" apart from "unknown key".
std::optional<QVariant> ZRSyncEvent::fieldValueForKey(const QString& key) const
{
    {
        // Held for the three comparisons only; the block ends before the call to the base class,
        // which may need the same lock.
        const std::lock_guard lock(m_eventLock);
        if (key == subtypeKey)
            return QVariant(m_subtype);
        if (key == remoteIDKey)
            return m_remoteID.isNull() ? QVariant() : QVariant(m_remoteID);
        if (key == sourceIDKey)
            return m_sourceID.isNull() ? QVariant() : QVariant(m_sourceID);
    }
    return ZREvent::fieldValueForKey(key);
}

// The key decides the result, not the value: a "subtype" that is no number is stored as 0 and
// still answers true.
bool ZRSyncEvent::setFieldValueForKey(const QVariant& value, const QString& key)
{
    {
        const std::lock_guard lock(m_eventLock);
        if (key == subtypeKey) {
            m_subtype = value.toInt();
            return true;
        }
        if (key == remoteIDKey) {
            // A null value becomes a null string, so that it reads back as null through
            // fieldValueForKey.
            m_remoteID = isNullValue(value) ? QString() : value.toString();
            return true;
        }
        if (key == sourceIDKey) {
            m_sourceID = isNullValue(value) ? QString() : value.toString();
            return true;
        }
    }
    return ZREvent::setFieldValueForKey(value, key);
}
