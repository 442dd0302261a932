#include "ZRFoundation/model/records/ZRFieldRecord.h"

namespace {

bool isNullValue(const QVariant& value)
{
    return !value.isValid() || value.isNull() || value.metaType().id() == QMetaType::Nullptr;
}

// Overload set for std::visit.
template <class... Ts> struct Overloaded : Ts... {
    using Ts::operator()...;
};

} // namespace

std::optional<ZRFieldRecord::FieldPointer> ZRFieldRecord::fieldForKey(const QString& key) const
{
    // fields() answers pointers into this object; reading through them here
    // changes nothing.
    for (const Field& field : const_cast<ZRFieldRecord*>(this)->fields()) {
        if (field.key == key)
            return field.pointer;
    }
    return std::nullopt;
}

std::optional<QVariant> ZRFieldRecord::fieldValueForKey(const QString& key) const
{
    const std::optional<FieldPointer> field = fieldForKey(key);
    if (!field)
        return std::nullopt;
    const std::lock_guard lock(m_fieldLock);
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
    const bool none = isNullValue(value);
    const std::lock_guard lock(m_fieldLock);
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
    for (const Field& field : fields()) {
        if (QString* const* text = std::get_if<QString*>(&field.pointer))
            **text = QString();
    }
}
