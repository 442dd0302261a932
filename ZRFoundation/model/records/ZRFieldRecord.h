#pragma once

#include "ZRFoundation/model/object/ZRManagedObject.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <atomic>
#include <mutex>
#include <optional>
#include <type_traits>
#include <variant>

// A stored object that keeps every column of its table (beside the fixed ones)
// in member fields of its class rather than in the property dictionary, as
// the small records (bookmarks, name variants, collaborative properties) do.
//
// The base reads and writes the fields by key, so a load fills them and a save
// writes every one of them. Setting a field through its own setter does not
// mark the record dirty; a write by key (setValue) does. When the loaded row
// is dropped (dehydration) the text fields are released and read again with
// the next load; the numeric fields keep their values.
class ZRFieldRecord : public ZRManagedObject {
public:
    // One member field of a subclass, reached by its column name.
    using FieldPointer = std::variant<bool*, qint32*, qint64*, quint64*, double*, QString*>;
    struct Field {
        QString key;
        FieldPointer pointer;
    };

protected:
    // The record's fields; pointers into this very object.
    virtual QList<Field> fields() = 0;

    // A field read or written under the record's field lock.
    template <typename T> T lockedField(const T& field) const
    {
        const std::lock_guard lock(m_fieldLock);
        return field;
    }
    template <typename T> void setLockedField(T& field, const std::type_identity_t<T>& value)
    {
        const std::lock_guard lock(m_fieldLock);
        field = value;
    }

    std::optional<QVariant> fieldValueForKey(const QString& key) const override;
    bool setFieldValueForKey(const QVariant& value, const QString& key) override;
    bool isDynamicProperty(const QString&) const override { return false; }
    void didDehydrate() override;

private:
    // Where each field lies in an object of the record's class: the same for
    // every object of one class, so fields() is listed once per class.
    struct FieldLayout;
    const FieldLayout& fieldLayout() const;
    std::optional<FieldPointer> fieldForKey(const QString& key) const;

    mutable std::recursive_mutex m_fieldLock;
    mutable std::atomic<const FieldLayout*> m_fieldLayout{nullptr};
};
