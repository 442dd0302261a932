/*
 * Keeps an XPath value as a type tag plus one member per kind; the factories set the tag and the
 * member it stands for, and the conversions switch on the tag to pick the member to read. A node
 * set becomes a number by way of its string value. An invalid result converts to a null string,
 * NaN or false.
 */
#include "platform/xml/ZRXPathResult.h"

#include "platform/xml/ZRXMLNodeAccess.h"

#include <libxml/xpath.h>

#include <cmath>

ZRXPathResult ZRXPathResult::fromNodes(QList<ZRXMLNode> nodes)
{
    ZRXPathResult result;
    result.m_type = Type::NodeSet;
    result.m_nodes = std::move(nodes);
    return result;
}

ZRXPathResult ZRXPathResult::fromString(QString value)
{
    ZRXPathResult result;
    result.m_type = Type::String;
    result.m_string = std::move(value);
    return result;
}

ZRXPathResult ZRXPathResult::fromNumber(double value)
{
    ZRXPathResult result;
    result.m_type = Type::Number;
    result.m_number = value;
    return result;
}

ZRXPathResult ZRXPathResult::fromBoolean(bool value)
{
    ZRXPathResult result;
    result.m_type = Type::Boolean;
    result.m_boolean = value;
    return result;
}

QString ZRXPathResult::toString() const
{
    switch (m_type) {
    case Type::NodeSet:
        return m_nodes.isEmpty() ? QStringLiteral("") : m_nodes.first().stringValue();
    case Type::String:
        return m_string;
    case Type::Number:
        return zr::xml::takeXmlChars(xmlXPathCastNumberToString(m_number));
    case Type::Boolean:
        return m_boolean ? QStringLiteral("true") : QStringLiteral("false");
    case Type::Invalid:
        break;
    }
    return {};
}

double ZRXPathResult::toNumber() const
{
    switch (m_type) {
    case Type::Number:
        return m_number;
    case Type::Boolean:
        return m_boolean ? 1 : 0;
    case Type::NodeSet:
    // The whole text must be a number, with white space allowed around it: " 12 " gives 12, "12
    // pages" gives NaN.
    case Type::String: {
        const QByteArray utf8 = toString().toUtf8();
        return xmlXPathCastStringToNumber(zr::xml::xmlChars(utf8));
    }
    case Type::Invalid:
        break;
    }
    return std::nan("");
}

bool ZRXPathResult::toBoolean() const
{
    switch (m_type) {
    case Type::Boolean:
        return m_boolean;
    case Type::Number:
        // NaN compares unequal to 0, so without the second test it would count as true.
        return m_number != 0 && !std::isnan(m_number);
    case Type::String:
        // Only the length counts: the strings "false" and "0" are both true.
        return !m_string.isEmpty();
    case Type::NodeSet:
        // Whether there is a node decides, not what it contains, so a node with the text "false"
        // is true.
        return !m_nodes.isEmpty();
    case Type::Invalid:
        break;
    }
    return false;
}
