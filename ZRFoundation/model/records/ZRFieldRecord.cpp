/*
 * Gives records keyed access to their member fields without building the field list on each call.
 * The first lookup for a class calls fields() once and turns the pointers into byte offsets,
 * shared by all objects of that class; later lookups add an offset to the object's own address.
 * Reads and writes by key then go through the typed pointer under the field lock. Dehydration
 * lists the fields afresh and clears the texts.
 */
#include "ZRFoundation/model/records/ZRFieldRecord.h"

#include <QHash>

#include <typeindex>
#include <typeinfo>

namespace {

bool fieldRecordIsNullValue(const QVariant& value)
{
    return !value.isValid() || value.isNull() || value.metaType().id() == QMetaType::Nullptr;
}

// Overload set for std::visit.
template <class... Ts> struct Overloaded : Ts... {
    using Ts::operator()...;
};

} // namespace

// Offsets are counted from the ZRFieldRecord part of the object, so a member 200 bytes past it in
// one object lies 200 bytes past it in every other object of that class.
struct ZRFieldRecord::FieldLayout {
    struct Entry {
        std::ptrdiff_t offset;
        std::size_t kind; // the index of the pointer's type in FieldPointer
    };
    QHash<QString, Entry> entries;
};

namespace {

// Turns a runtime kind back into a typed pointer by trying the variant's alternatives in turn.
// Kind 2 fails for 0 and 1 and is built as qint64*, the third alternative. The last alternative is
// taken without a test, so kind must be a valid index.
template <std::size_t Kind = 0>
ZRFieldRecord::FieldPointer pointerOfKind(std::size_t kind, char* address)
{
    if constexpr (Kind + 1 < std::variant_size_v<ZRFieldRecord::FieldPointer>) {
        if (kind != Kind)
            return pointerOfKind<Kind + 1>(kind, address);
    }
    using Pointer = std::variant_alternative_t<Kind, ZRFieldRecord::FieldPointer>;
    return ZRFieldRecord::FieldPointer(std::in_place_index<Kind>, reinterpret_cast<Pointer>(address));
}

} // namespace

const ZRFieldRecord::FieldLayout& ZRFieldRecord::fieldLayout() const
{
    // The acquire load pairs with the release store below, so a thread that sees the pointer also
    // sees the filled layout.
    if (const FieldLayout* layout = m_fieldLayout.load(std::memory_order_acquire))
        return *layout;
    // Kept for the life of the program, one per class of record.
    static std::mutex lock;
    static QHash<std::type_index, const FieldLayout*> layouts;
    // The dynamic type of the object, so each concrete subclass gets its own layout.
    const std::type_index type(typeid(*this));
    const FieldLayout* layout = nullptr;
    {
        // fields() runs while this non-recursive lock is held, so an override must not look up a
        // field by key.
        const std::lock_guard guard(lock);
        layout = layouts.value(type);
        if (!layout) {
            auto* made = new FieldLayout;
            const char* const base = reinterpret_cast<const char*>(this);
            // fields() answers pointers into this object; listing them changes nothing.
            for (const Field& field : const_cast<ZRFieldRecord*>(this)->fields()) {
                // The first entry wins when a key is listed twice.
                if (made->entries.contains(field.key))
                    continue;
                const char* const address = std::visit(
                    [](auto* pointer) { return reinterpret_cast<const char*>(pointer); }, field.pointer);
                made->entries.insert(field.key, {address - base, field.pointer.index()});
            }
            layouts.insert(type, made);
            layout = made;
        }
    }
    m_fieldLayout.store(layout, std::memory_order_release);
    return *layout;
}

std::optional<ZRFieldRecord::FieldPointer> ZRFieldRecord::fieldForKey(const QString& key) const
{
    const FieldLayout& layout = fieldLayout();
    const auto found = layout.entries.constFind(key);
    if (found == layout.entries.cend())
        return std::nullopt;
    char* const base = reinterpret_cast<char*>(const_cast<ZRFieldRecord*>(this));
    return pointerOfKind(found->kind, base + found->offset);
}

std::optional<QVariant> ZRFieldRecord::fieldValueForKey(const QString& key) const
{
    const std::optional<FieldPointer> field = fieldForKey(key);
    if (!field)
        return std::nullopt;
    // Taken after the lookup, so the field lock is never held while the layout is being made.
    const std::lock_guard lock(m_fieldLock);
    // The QString overload is not a template and therefore wins over the generic one for texts.
    return std::visit(Overloaded{
                          [](QString* text) { return text->isNull() ? QVariant() : QVariant(*text); },
                          [](auto* number) { return QVariant::fromValue(*number); },
                      },
        *field);
}

bool ZRFieldRecord::setFieldValueForKey(const QVariant& value, const QString& key)
{
    const std::optional<FieldPointer> field = fieldForKey(key);
    if (!field)
        return false;
    const bool none = fieldRecordIsNullValue(value);
    const std::lock_guard lock(m_fieldLock);
    // A value that does not convert gives zero, as the text "abc" does for a qint32, and the call
    // still answers true; false means that the key names no field.
    std::visit(Overloaded{
                   [&](QString* text) { *text = none ? QString() : value.toString(); },
                   [&](bool* flag) { *flag = !none && value.toBool(); },
                   [&](qint32* number) { *number = none ? 0 : value.toInt(); },
                   [&](qint64* number) { *number = none ? 0 : value.toLongLong(); },
                   [&](quint64* number) { *number = none ? 0 : value.toULongLong(); },
                   [&](double* number) { *number = none ? 0.0 : value.toDouble(); },
               },
        *field);
    return true;
}

void ZRFieldRecord::didDehydrate()
{
    ZRManagedObject::didDehydrate();
    const std::lock_guard lock(m_fieldLock);
    // The field lock is recursive, so a fields() override may use the locked accessors here.
    for (const Field& field : fields()) {
        if (QString* const* text = std::get_if<QString*>(&field.pointer))
            **text = QString();
    }
}
