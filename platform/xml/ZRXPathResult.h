#pragma once

#include "platform/xml/ZRXMLNode.h"

#include <QList>
#include <QString>

// The value of an XPath expression: a node set, a string, a number or a
// boolean. Conversions follow XPath 1.0 (string(), number(), boolean()).
class ZRXPathResult {
public:
    enum class Type { Invalid, NodeSet, String, Number, Boolean };

    ZRXPathResult() = default;
    static ZRXPathResult fromNodes(QList<ZRXMLNode> nodes);
    static ZRXPathResult fromString(QString value);
    static ZRXPathResult fromNumber(double value);
    static ZRXPathResult fromBoolean(bool value);

    Type type() const { return m_type; }
    bool isValid() const { return m_type != Type::Invalid; }

    // Empty unless the value is a node set.
    const QList<ZRXMLNode>& nodes() const { return m_nodes; }
    // Node set: the string value of the first node ("" when empty). Numbers:
    // "NaN", "Infinity", integers without a decimal point.
    QString toString() const;
    double toNumber() const;
    bool toBoolean() const;

private:
    Type m_type = Type::Invalid;
    QList<ZRXMLNode> m_nodes;
    QString m_string;
    double m_number = 0;
    bool m_boolean = false;
};
