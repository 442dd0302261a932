#pragma once

#include "platform/xml/ZRXMLNode.h"

#include <QVariant>
#include <QVariantMap>

#include <concepts>
#include <optional>

// A handle on an element: attributes, children, and the helpers that turn
// property values into elements and back.
class ZRXMLElement : public ZRXMLNode {
public:
    ZRXMLElement() = default;

    // A standalone element. The name must be a valid XML name; an invalid one
    // throws ZRInvalidArgumentException. A "prefix:name" has no namespace
    // until it is placed where the prefix is declared (or the prefix is
    // declared on it); from then on it is in that prefix's namespace.
    static ZRXMLElement elementWithName(const QString& name);
    static ZRXMLElement elementWithName(const QString& name, const QString& stringValue);
    // Text "1" or "0".
    static ZRXMLElement elementWithName(const QString& name, std::same_as<bool> auto value)
    {
        return elementWithName(name, value ? QStringLiteral("1") : QStringLiteral("0"));
    }
    // Text is the integer in decimal.
    static ZRXMLElement elementWithName(const QString& name, qint64 value);
    static ZRXMLElement elementWithName(const QString& name, int value) { return elementWithName(name, qint64(value)); }
    // An element in a namespace; a prefix in `qualifiedName` is declared on the
    // element, no prefix makes `uri` the element's default namespace.
    static ZRXMLElement elementWithQualifiedName(const QString& qualifiedName, const QString& uri);

    // An element named `key` made from a property value:
    // - text: the element's text;
    // - map (QVariantMap, QVariantHash): one child per entry, made the same way
    //   (in the map's order; an entry whose key is not a valid XML name cannot
    //   be written and is skipped with a warning);
    // - list (QVariantList, QStringList): one child "item" per entry, made the
    //   same way, e.g. <tags><item>a</item><item>b</item></tags>;
    // - bool: "1" or "0"; integers in decimal; floating-point numbers in the
    //   shortest decimal form that reads back to the same number;
    // - date and time: UTC as "yyyy-MM-dd HH:mm:ss +0000" (e.g. "2024-03-01
    //   14:05:09 +0000"); a date alone as "yyyy-MM-dd";
    // - bytes: Base64;
    // - null or invalid: an empty element;
    // - anything else: its text conversion (empty when it has none).
    // An invalid `key` throws ZRInvalidArgumentException.
    static ZRXMLElement elementForObject(const QVariant& value, const QString& key);

    // Reads the element back into a dictionary:
    // - each attribute: name -> value text;
    // - each child element, by its name: a child without child elements and
    //   without attributes gives its text; a child whose children are all named
    //   "item" (and which has no attributes) gives a list of their values (the
    //   list form of elementForObject); any other child gives its own
    //   dictionary, which also holds its text under "value" when it has no
    //   child elements;
    // - a name that occurs more than once gives a list of the values in
    //   document order.
    // An element named "publication" (and its "bundle" child, a publication
    // element under another name) reads the children "authors", "editors",
    // "photographers", "translators", "keywords", "repository_ids",
    // "external_ids" and "external_urls" always as lists with one dictionary
    // per child element (empty when the element is empty), and "bundle" as a
    // dictionary read by the same rules.
    // An element without children or attributes in a nested position reads as
    // the empty text, so an empty map or list written by elementForObject comes
    // back as "".
    QVariantMap dictionaryRepresentation() const;

    // Children.
    QList<ZRXMLElement> childElements() const;
    // Child elements whose qualified name (as written) equals `name`.
    QList<ZRXMLElement> elementsForName(const QString& name) const;
    // The first such child; null when there is none.
    ZRXMLElement elementForName(const QString& name) const;
    // The text of the first child element named `name`; none without one.
    std::optional<QString> childElementText(const QString& name) const;

    // Appends or inserts a child (element, text, CDATA, comment). A child that
    // has a parent is moved; a child from another document is adopted with its
    // namespaces. Adding the element to itself or to one of its descendants,
    // or adding a document or an attribute, throws ZRInvalidArgumentException.
    void addChild(const ZRXMLNode& child);
    void insertChild(const ZRXMLNode& child, int index);
    // Detaches the child at `index`; handles on it stay valid.
    void removeChildAt(int index);

    // Attributes, in document order.
    QList<ZRXMLNode> attributes() const;
    // Matched by qualified name as written ("href", "xlink:href").
    ZRXMLNode attributeForName(const QString& name) const;
    // Adds the attribute at the end or replaces the value of an existing one
    // in place. "xmlns" and "xmlns:p" declare namespaces instead. A prefixed
    // name uses the namespace the prefix has in scope. An invalid name throws
    // ZRInvalidArgumentException.
    void setAttribute(const QString& name, const QString& value);
    void removeAttributeForName(const QString& name);
    // The attribute's value with every literal "&#x0A;" turned into a line
    // feed; none when the attribute is missing.
    std::optional<QString> stringValueForAttributeName(const QString& name) const;
    // The value's leading integer (0 when missing or not a number).
    qint64 integerValueForAttributeName(const QString& name) const;
    // The value's truth (zr::xml::startsWithTruth); `defaultValue` when the
    // attribute is missing.
    bool boolValueForAttributeName(const QString& name, bool defaultValue) const;

    // Declares a namespace on this element (an empty prefix: the default one).
    void addNamespace(const QString& prefix, const QString& uri);

private:
    using ZRXMLNode::ZRXMLNode;
    friend class ZRXMLNode;
    friend class ZRXMLDocument;
    friend struct ZRXMLNodeAccess;
};

namespace zr::xml {

// The truth value of a text, as attribute values are read: true when, after
// white space, an optional sign and leading zeros, it starts with Y, y, T, t or
// a digit 1-9.
bool startsWithTruth(const QString& text);

} // namespace zr::xml
