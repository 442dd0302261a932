#pragma once

#include <QMetaType>
#include <QVariant>

#include <memory>
#include <type_traits>
#include <typeinfo>

// An object carried as a notification's object (or used as an observer's object
// filter) when it is an object rather than a value.
//
// A notification's object is a QVariant. Plain values (a UUID string, a number)
// go in as they are and match filters by value. Objects go in wrapped in a
// ZRObjectReference, which compares by identity only: two references are equal
// when they point at the same object, whatever the object's content and whatever
// static type each side used. For a polymorphic class the identity is the address
// of the whole (most derived) object, so a publication posted as `ZRPublication`
// matches a filter made from the same object seen as its base class.
//
// Getting the object back is typed: `shared<T>()` and `pointer<T>()` answer it
// only for the exact static type it was wrapped with (null otherwise), because a
// type-erased pointer cannot be converted safely to any other type. Posters and
// observers of one notification therefore agree on that type; an observer that
// wants a subclass asks for the agreed type and casts from there.
//
// A reference made from a shared pointer keeps the object alive as long as the
// reference (and so the notification) lives, which matters for notifications
// queued to the main thread. An unowned reference never keeps anything alive;
// observer filters are always stored unowned, so observing an object does not
// extend its life.
class ZRObjectReference {
public:
    ZRObjectReference() = default;

    template <class T> static ZRObjectReference retaining(std::shared_ptr<T> object)
    {
        ZRObjectReference reference = unowned(object.get());
        if (reference.m_identity)
            reference.m_owner = std::const_pointer_cast<std::remove_cv_t<T>>(std::move(object));
        return reference;
    }

    template <class T> static ZRObjectReference unowned(T* object)
    {
        ZRObjectReference reference;
        if (!object)
            return reference;
        using Plain = std::remove_cv_t<T>;
        Plain* plain = const_cast<Plain*>(object);
        if constexpr (std::is_polymorphic_v<Plain>)
            reference.m_identity = dynamic_cast<const void*>(plain);
        else
            reference.m_identity = static_cast<const void*>(plain);
        reference.m_pointer = static_cast<void*>(plain);
        reference.m_type = &typeid(Plain);
        return reference;
    }

    // Wrapped in a QVariant, ready to serve as a notification's object or filter.
    template <class T> static QVariant variant(std::shared_ptr<T> object);
    template <class T> static QVariant variant(T* object);

    // The reference inside `value`, or a null reference when it holds something else.
    static ZRObjectReference fromVariant(const QVariant& value);
    static bool isReference(const QVariant& value);

    bool isNull() const { return m_identity == nullptr; }
    const void* identity() const { return m_identity; }
    bool isRetaining() const { return m_owner != nullptr; }

    // The same identity without keeping the object alive.
    ZRObjectReference unownedCopy() const
    {
        ZRObjectReference copy = *this;
        copy.m_owner.reset();
        return copy;
    }

    // The object, when it was wrapped as a T (see above); null otherwise.
    template <class T> T* pointer() const { return holds<T>() ? static_cast<T*>(m_pointer) : nullptr; }

    // Shares ownership with the reference; null for unowned references.
    template <class T> std::shared_ptr<T> shared() const
    {
        if (!holds<T>() || !m_owner)
            return {};
        return std::shared_ptr<T>(m_owner, static_cast<T*>(m_pointer));
    }

    friend bool operator==(const ZRObjectReference& a, const ZRObjectReference& b)
    {
        return a.m_identity == b.m_identity;
    }

private:
    template <class T> bool holds() const { return m_type && *m_type == typeid(std::remove_cv_t<T>); }

    const void* m_identity = nullptr;
    void* m_pointer = nullptr;
    const std::type_info* m_type = nullptr;
    std::shared_ptr<void> m_owner;
};

Q_DECLARE_METATYPE(ZRObjectReference)

template <class T> QVariant ZRObjectReference::variant(std::shared_ptr<T> object)
{
    return QVariant::fromValue(retaining(std::move(object)));
}

template <class T> QVariant ZRObjectReference::variant(T* object)
{
    return QVariant::fromValue(unowned(object));
}

inline bool ZRObjectReference::isReference(const QVariant& value)
{
    return value.metaType() == QMetaType::fromType<ZRObjectReference>();
}

inline ZRObjectReference ZRObjectReference::fromVariant(const QVariant& value)
{
    return isReference(value) ? value.value<ZRObjectReference>() : ZRObjectReference();
}
