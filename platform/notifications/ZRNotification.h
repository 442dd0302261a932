#pragma once

#include "platform/notifications/ZRObjectReference.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

// One notification as observers receive it: a name, an optional object and
// optional user information.
//
// The object is a QVariant: empty for "no object", a plain value (a UUID string,
// a number) compared by value, or an object wrapped in a ZRObjectReference and
// compared by identity (see ZRObjectReference.h).
class ZRNotification {
public:
    ZRNotification() = default;
    explicit ZRNotification(QString name, QVariant object = {}, QVariantMap userInfo = {});

    const QString& name() const { return m_name; }
    const QVariant& object() const { return m_object; }
    const QVariantMap& userInfo() const { return m_userInfo; }

    // The wrapped object when it was posted as a T (ZRObjectReference's rules).
    template <class T> std::shared_ptr<T> sharedObject() const
    {
        return ZRObjectReference::fromVariant(m_object).shared<T>();
    }
    template <class T> T* objectPointer() const { return ZRObjectReference::fromVariant(m_object).pointer<T>(); }

    // Whether an observer's object filter accepts this notification's object: an
    // empty filter accepts every object (and none); a reference accepts the same
    // object; a string accepts only an equal string; other values compare as
    // QVariant does (numbers by value whatever their type).
    static bool objectMatchesFilter(const QVariant& object, const QVariant& filter);

private:
    QString m_name;
    QVariant m_object;
    QVariantMap m_userInfo;
};
