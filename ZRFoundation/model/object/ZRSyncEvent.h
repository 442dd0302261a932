#pragma once

#include "ZRFoundation/model/object/ZREvent.h"

// One outside identifier of a library object (a row of "SyncEvent"): the value
// at an outside source (`remote_id`) and the source (`source_id`, a
// reverse-domain source constant). What `type`, `subtype` and `device_id` hold
// for each kind is the sync controller's choice.
class ZRSyncEvent : public ZREvent {
public:
    static const ZRManagedObjectClass& staticClass();
    const ZRManagedObjectClass& objectClass() const override { return staticClass(); }

    qint32 subtype() const;
    void setSubtype(qint32 subtype);
    QString remote_id() const;
    void setRemote_id(const QString& remoteID);
    QString source_id() const;
    void setSource_id(const QString& sourceID);

    // "type", "subtype", "device_id", "remote_id", "source_id", "uuid".
    QStringList acceptableDictionaryKeys() const override;

protected:
    const QList<Field>& addedFields() const override;

private:
    qint32 m_subtype = 0;
    QString m_remoteID;
    QString m_sourceID;
};
