/*
 * Builds, compares and prints the parts of a scripting request: a target, a reference made of a
 * target and a path of steps, and a typed value. Factories set a value's kind and fill the fields
 * that belong to it; equality and printing then go by that kind. The types nest, since a filter
 * step holds a value and a value may hold a reference, so comparison and description recurse
 * through one another.
 */
#include "platform/scripting/ZRScriptValue.h"

#include <QStringList>

QString ZRScriptTarget::description() const
{
    if (processIdentifier > 0)
        return QStringLiteral("process %1").arg(processIdentifier);
    return QStringLiteral("application \"%1\"").arg(applicationIdentifier);
}

bool ZRScriptSpecifier::operator==(const ZRScriptSpecifier& other) const
{
    if (kind != other.kind || code != other.code || index != other.index)
        return false;
    // Comparing the pointers themselves would make two filters from separate whose() calls differ
    // even with equal values. Two absent values match, an absent one never matches a present one,
    // and two present ones are compared by content.
    if (!value || !other.value)
        return !value && !other.value;
    return *value == *other.value;
}

ZRScriptReference ZRScriptReference::appended(ZRScriptSpecifier step) const
{
    // Extending a copy leaves this reference unchanged, so one base path can be the start of
    // several independent longer ones.
    ZRScriptReference copy = *this;
    copy.m_path.append(std::move(step));
    return copy;
}

ZRScriptReference ZRScriptReference::elements(const QString& classCode) const
{
    return appended({ZRScriptSpecifier::Kind::Elements, classCode, 0, nullptr});
}

ZRScriptReference ZRScriptReference::element(const QString& classCode, qint64 index) const
{
    return elements(classCode).at(index);
}

ZRScriptReference ZRScriptReference::at(qint64 index) const
{
    // The index counts within what the earlier steps select, so order matters:
    // elements("docu").whose(...).at(1) is the first match, not the first document. The number is
    // not range-checked here.
    return appended({ZRScriptSpecifier::Kind::Index, {}, index, nullptr});
}

ZRScriptReference ZRScriptReference::whose(const QString& propertyCode, const ZRScriptValue& value) const
{
    // The value sits behind a pointer because ZRScriptValue is still incomplete where
    // ZRScriptSpecifier is declared. It is a const copy, which lets copied references share it.
    return appended({ZRScriptSpecifier::Kind::Filter, propertyCode, 0, std::make_shared<ZRScriptValue>(value)});
}

ZRScriptReference ZRScriptReference::property(const QString& propertyCode) const
{
    return appended({ZRScriptSpecifier::Kind::Property, propertyCode, 0, nullptr});
}

QString ZRScriptReference::description() const
{
    QStringList steps;
    for (const ZRScriptSpecifier& step : m_path) {
        switch (step.kind) {
        case ZRScriptSpecifier::Kind::Elements:
            steps.append(step.code);
            break;
        case ZRScriptSpecifier::Kind::Index:
            steps.append(QStringLiteral("[%1]").arg(step.index));
            break;
        case ZRScriptSpecifier::Kind::Filter:
            // One arg() call fills both placeholders without rescanning inserted text. With
            // chained calls, a "%1" inside the code would itself be replaced by the value.
            steps.append(QStringLiteral("whose %1 = %2").arg(step.code, step.value ? step.value->description() : QString()));
            break;
        case ZRScriptSpecifier::Kind::Property:
            steps.append(QStringLiteral("%1 of").arg(step.code));
            break;
        }
    }
    steps.append(QStringLiteral("of ") + m_target.description());
    return steps.join(QLatin1Char(' '));
}

ZRScriptValue ZRScriptValue::null()
{
    ZRScriptValue value;
    value.m_kind = Kind::Null;
    return value;
}

ZRScriptValue ZRScriptValue::text(const QString& text)
{
    ZRScriptValue value;
    value.m_kind = Kind::Text;
    value.m_text = text;
    return value;
}

ZRScriptValue ZRScriptValue::number(double number)
{
    ZRScriptValue value;
    value.m_kind = Kind::Number;
    value.m_number = number;
    return value;
}

ZRScriptValue ZRScriptValue::boolean(bool flag)
{
    ZRScriptValue value;
    value.m_kind = Kind::Boolean;
    value.m_boolean = flag;
    return value;
}

ZRScriptValue ZRScriptValue::list(const QList<ZRScriptValue>& items)
{
    ZRScriptValue value;
    value.m_kind = Kind::List;
    value.m_items = items;
    return value;
}

ZRScriptValue ZRScriptValue::reference(const ZRScriptReference& reference)
{
    ZRScriptValue value;
    value.m_kind = Kind::Reference;
    value.m_reference = std::make_shared<ZRScriptReference>(reference);
    return value;
}

ZRScriptValue ZRScriptValue::error(int code, const QString& message)
{
    ZRScriptValue value;
    value.m_kind = Kind::Error;
    // The code shares m_number with plain numbers. A double holds a 32-bit int exactly, so
    // errorCode() gets back the same code, while toNumber() still answers 0 for an error.
    value.m_number = code;
    value.m_text = message;
    return value;
}

const QList<ZRScriptValue>& ZRScriptValue::toList() const
{
    // The function returns a reference, so the fallback must outlive the call. For a list the
    // reference points into this value and is valid only as long as the value is.
    static const QList<ZRScriptValue> empty;
    return m_kind == Kind::List ? m_items : empty;
}

std::optional<ZRScriptReference> ZRScriptValue::toReference() const
{
    if (m_kind != Kind::Reference || !m_reference)
        return std::nullopt;
    return *m_reference;
}

bool ZRScriptValue::operator==(const ZRScriptValue& other) const
{
    // Nothing is converted: the number 1 does not equal the boolean true, and missing does not
    // equal null.
    if (m_kind != other.m_kind)
        return false;
    switch (m_kind) {
    case Kind::Missing:
    case Kind::Null:
        return true;
    case Kind::Text:
        return m_text == other.m_text;
    case Kind::Number:
        return m_number == other.m_number;
    case Kind::Boolean:
        return m_boolean == other.m_boolean;
    case Kind::List:
        return m_items == other.m_items;
    case Kind::Reference:
        return *m_reference == *other.m_reference;
    case Kind::Error:
        return m_number == other.m_number && m_text == other.m_text;
    }
    return false;
}

QString ZRScriptValue::kindName(Kind kind)
{
    switch (kind) {
    case Kind::Missing:
        return QStringLiteral("missing value");
    case Kind::Null:
        return QStringLiteral("null");
    case Kind::Text:
        return QStringLiteral("text");
    case Kind::Number:
        return QStringLiteral("number");
    case Kind::Boolean:
        return QStringLiteral("boolean");
    case Kind::List:
        return QStringLiteral("list");
    case Kind::Reference:
        return QStringLiteral("reference");
    case Kind::Error:
        return QStringLiteral("error");
    }
    return {};
}

QString ZRScriptValue::description() const
{
    switch (m_kind) {
    case Kind::Text:
        return QLatin1Char('"') + m_text + QLatin1Char('"');
    case Kind::Number:
        // The default format keeps six significant digits, so 1234567 prints as 1.23457e+06.
        // Different numbers can print alike, so compare with operator== and not by description.
        return QString::number(m_number);
    case Kind::Boolean:
        return m_boolean ? QStringLiteral("true") : QStringLiteral("false");
    case Kind::List: {
        QStringList items;
        for (const ZRScriptValue& item : m_items)
            items.append(item.description());
        return QLatin1Char('{') + items.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    case Kind::Reference:
        return m_reference->description();
    case Kind::Error:
        return QStringLiteral("error %1: %2").arg(int(m_number)).arg(m_text);
    default:
        return kindName(m_kind);
    }
}
