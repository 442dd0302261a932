/*
 * Builds, edits and reads XML elements on libxml2 nodes, and converts between elements and
 * QVariant trees. Writing runs through fillElement and appendChildElement, which call each other
 * down the value; reading runs through Reader, whose functions do the same down the element tree.
 * An element pairs a node with its store, and the handles it returns for children and attributes
 * carry that same store. On a null element the lookups give empty results, while adding children,
 * attributes or namespaces throws.
 */
#include "platform/xml/ZRXMLElement.h"

#include "platform/core/ZRExceptions.h"
#include "platform/core/ZRLog.h"
#include "platform/xml/ZRXMLNodeAccess.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QSet>
#include <QTimeZone>

using namespace zr::xml;

namespace {

// Used where the caller supplies the name directly, so a bad name throws before a node is made.
// Keys nested in a value are skipped by appendChildElement instead.
void requireValidName(const QString& name)
{
    if (!isValidName(name))
        throw ZRInvalidArgumentException(QStringLiteral("\"%1\" is not a valid XML name").arg(name));
}

// Splits at the first colon: "dc:title" gives "title", and a name without a colon comes back
// whole.
QString localPart(const QString& qualifiedName)
{
    const qsizetype colon = qualifiedName.indexOf(u':');
    return colon < 0 ? qualifiedName : qualifiedName.mid(colon + 1);
}

// The other half of localPart: "dc:title" gives "dc". Without a colon the result is empty, which
// callers take as "no prefix".
QString prefixPart(const QString& qualifiedName)
{
    const qsizetype colon = qualifiedName.indexOf(u':');
    return colon < 0 ? QString() : qualifiedName.left(colon);
}

// The name as it stands in markup. A node in a default namespace has a namespace without a prefix,
// so only its bare name is returned. Attributes can be passed too, because xmlAttr and xmlNode
// share their leading fields, up to and including the namespace.
QString qualifiedName(xmlNodePtr node)
{
    if (node->ns && node->ns->prefix)
        return fromXmlChars(node->ns->prefix) + u':' + fromXmlChars(node->name);
    return fromXmlChars(node->name);
}

xmlNodePtr appendTextChild(xmlNodePtr element, const QString& text)
{
    // The byte array has to outlive the libxml2 call, since xmlChars only points into it; libxml2
    // then makes its own copy of the text.
    const QByteArray utf8 = toXmlText(text);
    xmlNodePtr node = xmlNewDocText(element->doc, xmlChars(utf8));
    linkChild(element, node, nullptr);
    return node;
}

void fillElement(xmlNodePtr element, const QVariant& value);

void appendChildElement(xmlNodePtr parent, const QString& name, const QVariant& value)
{
    // One unusable key costs only its own subtree; the remaining entries of the map are still
    // written.
    if (!isValidName(name)) {
        ZRLogWarning(QStringLiteral("Skipping \"%1\" while writing <%2>: not a valid XML element name")
                         .arg(name, qualifiedName(parent)));
        return;
    }
    const QByteArray utf8 = name.toUtf8();
    xmlNodePtr child = xmlNewDocNode(parent->doc, nullptr, xmlChars(utf8), nullptr);
    linkChild(parent, child, nullptr);
    fillElement(child, value);
}

// Writes a value as the content of an element. The map {a: 1, b: [2, 3]} becomes
// <a>1</a><b><item>2</item><item>3</item></b>. Nested values recurse through appendChildElement,
// so the call depth follows the nesting of the value.
void fillElement(xmlNodePtr element, const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        for (auto entry = map.cbegin(); entry != map.cend(); ++entry)
            appendChildElement(element, entry.key(), entry.value());
        return;
    }
    // A hash has no fixed order, so the order of the children may differ between runs; a map
    // writes them sorted by key.
    case QMetaType::QVariantHash: {
        const QVariantHash hash = value.toHash();
        for (auto entry = hash.cbegin(); entry != hash.cend(); ++entry)
            appendChildElement(element, entry.key(), entry.value());
        return;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        // The name "item" is a contract with Reader::readValue, which turns an element holding
        // only "item" children back into a list. Change both together.
        const QVariantList list = value.toList();
        for (const QVariant& item : list)
            appendChildElement(element, QStringLiteral("item"), item);
        return;
    }
    default: {
        // Null values and empty strings add no text node, so the element is written but stays
        // empty.
        const QString text = zr::xml::textOfValue(value);
        if (!text.isEmpty())
            appendTextChild(element, text);
    }
    }
}

// Children of a publication element that always read as lists of entries.
bool isPublicationListKey(const QString& key)
{
    static const QSet<QString> keys = {
        QStringLiteral("authors"),
        QStringLiteral("editors"),
        QStringLiteral("photographers"),
        QStringLiteral("translators"),
        QStringLiteral("keywords"),
        QStringLiteral("repository_ids"),
        QStringLiteral("external_ids"),
        QStringLiteral("external_urls"),
    };
    return keys.contains(key);
}

struct Reader {
    // publicationForm turns on the special handling of list keys and "bundle". It is passed on
    // only into a bundle; entries and ordinary children are read without it.
    static QVariantMap readElement(const ZRXMLElement& element, bool publicationForm)
    {
        QVariantMap map;
        // Keys whose list was made here by merging. A value can be a list in its own right, so its
        // type alone does not tell: two <a> elements reading as [1, 2] and [3] must give [[1, 2],
        // [3]], not [1, 2, [3]].
        QSet<QString> repeated;
        auto insert = [&](const QString& key, const QVariant& value) {
            if (!map.contains(key)) {
                map.insert(key, value);
            } else if (repeated.contains(key)) {
                QVariantList values = map.value(key).toList();
                values.append(value);
                map.insert(key, values);
            } else {
                map.insert(key, QVariantList{map.value(key), value});
                repeated.insert(key);
            }
        };
        // Attributes go in first, so they precede children of the same name: <e x="1"><x>2</x></e>
        // gives x as ["1", "2"].
        for (const ZRXMLNode& attribute : element.attributes())
            insert(attribute.name(), attribute.stringValue());
        for (const ZRXMLElement& child : element.childElements()) {
            const QString key = child.name();
            if (publicationForm && isPublicationListKey(key)) {
                // Starting from what the key already holds joins several elements of the same name
                // into one list. The key is set even without entries, so an empty <authors/> reads
                // as an empty list. The names of the entry elements are dropped.
                QVariantList entries = map.value(key).toList();
                for (const ZRXMLElement& entry : child.childElements())
                    entries.append(readEntry(entry));
                map.insert(key, entries);
            } else if (publicationForm && key == QLatin1String("bundle")) {
                insert(key, readElement(child, true));
            } else {
                insert(key, readValue(child));
            }
        }
        return map;
    }

    // An element read as a dictionary, its text under "value" when it has no
    // child elements.
    static QVariantMap readEntry(const ZRXMLElement& element)
    {
        // The text goes in after the attributes, so it takes the place of an attribute named
        // "value". An element without text gets no "value" from here.
        QVariantMap map = readElement(element, false);
        if (element.childElements().isEmpty()) {
            const QString text = element.stringValue();
            if (!text.isEmpty())
                map.insert(QStringLiteral("value"), text);
        }
        return map;
    }

    // Picks the shape from the content: a string for a bare leaf, a list when there are only
    // "item" children, otherwise a dictionary. Types are not restored: a number written by
    // fillElement comes back as a string, and an empty list or map comes back as an empty string.
    static QVariant readValue(const ZRXMLElement& element)
    {
        const QList<ZRXMLElement> children = element.childElements();
        const bool hasAttributes = !element.attributes().isEmpty();
        if (children.isEmpty() && !hasAttributes)
            return element.stringValue();
        // A list has no place for attributes, so an element that has some reads as a dictionary:
        // <l n="1"><item>2</item><item>3</item></l> gives n as "1" and item as ["2", "3"].
        if (!hasAttributes && !children.isEmpty()
            && std::all_of(children.cbegin(), children.cend(),
                [](const ZRXMLElement& child) { return child.name() == QLatin1String("item"); })) {
            QVariantList items;
            for (const ZRXMLElement& item : children)
                items.append(readValue(item));
            return items;
        }
        return readEntry(element);
    }
};

} // namespace

// Skips leading spaces, one sign and zeros, then judges by the next character alone. " +007" is
// true because of the 7, "true" and "yes" because of their first letter; "no" and "-0" are false.
bool zr::xml::startsWithTruth(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-'))
        ++i;
    while (i < text.size() && text.at(i) == u'0')
        ++i;
    // Nothing is left for empty text or for zeros only, such as "000"; both count as false.
    if (i >= text.size())
        return false;
    const QChar c = text.at(i);
    return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
}

// ---------------------------------------------------------------------------
// Making elements

ZRXMLElement ZRXMLElement::elementWithName(const QString& name)
{
    // The name is stored as given: "a:b" becomes a node named "a:b" without a namespace.
    // elementWithQualifiedName is the variant that splits it.
    requireValidName(name);
    const QByteArray utf8 = name.toUtf8();
    return makeStandalone<ZRXMLElement>(
        [&](xmlDocPtr document) { return xmlNewDocNode(document, nullptr, xmlChars(utf8), nullptr); });
}

ZRXMLElement ZRXMLElement::elementWithName(const QString& name, const QString& stringValue)
{
    ZRXMLElement element = elementWithName(name);
    if (!stringValue.isEmpty())
        appendTextChild(element.m_node, stringValue);
    return element;
}

ZRXMLElement ZRXMLElement::elementWithName(const QString& name, qint64 value)
{
    return elementWithName(name, QString::number(value));
}

ZRXMLElement ZRXMLElement::elementWithQualifiedName(const QString& qualifiedName, const QString& uri)
{
    requireValidName(qualifiedName);
    const QString prefix = prefixPart(qualifiedName);
    // XML namespaces do not allow a prefix bound to an empty URI. Without a prefix, an empty URI
    // is accepted.
    if (!prefix.isEmpty() && uri.isEmpty())
        throw ZRInvalidArgumentException(
            QStringLiteral("The prefix of \"%1\" needs a namespace URI").arg(qualifiedName));
    // The node gets only the local part, as the prefix lives in the namespace. qualifiedName joins
    // the two again, so the full name would show the prefix twice.
    ZRXMLElement element = elementWithName(localPart(qualifiedName));
    const QByteArray prefixUtf8 = prefix.toUtf8();
    const QByteArray uriUtf8 = toXmlText(uri);
    // xmlNewNs hangs the declaration on the element, which then owns it, but does not put the
    // element into that namespace; xmlSetNs does. A null prefix declares the default namespace.
    xmlNsPtr ns = xmlNewNs(element.m_node, xmlChars(uriUtf8), prefix.isEmpty() ? nullptr : xmlChars(prefixUtf8));
    xmlSetNs(element.m_node, ns);
    return element;
}

ZRXMLElement ZRXMLElement::elementForObject(const QVariant& value, const QString& key)
{
    // An invalid key throws here, unlike invalid names inside the value, which are logged and
    // skipped.
    ZRXMLElement element = elementWithName(key);
    fillElement(element.m_node, value);
    return element;
}

QVariantMap ZRXMLElement::dictionaryRepresentation() const
{
    if (!m_node)
        return {};
    return Reader::readElement(*this, name() == QLatin1String("publication"));
}

// ---------------------------------------------------------------------------
// Children

QList<ZRXMLElement> ZRXMLElement::childElements() const
{
    QList<ZRXMLElement> result;
    if (!m_node)
        return result;
    for (xmlNodePtr child = m_node->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE)
            result.append(ZRXMLElement(m_store, child));
    }
    return result;
}

QList<ZRXMLElement> ZRXMLElement::elementsForName(const QString& name) const
{
    QList<ZRXMLElement> result;
    if (!m_node)
        return result;
    for (xmlNodePtr child = m_node->children; child; child = child->next) {
        // Matches the name as written, prefix included: "title" does not find <dc:title>, and the
        // namespace URI plays no part.
        if (child->type == XML_ELEMENT_NODE && qualifiedName(child) == name)
            result.append(ZRXMLElement(m_store, child));
    }
    return result;
}

ZRXMLElement ZRXMLElement::elementForName(const QString& name) const
{
    if (!m_node)
        return {};
    for (xmlNodePtr child = m_node->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && qualifiedName(child) == name)
            return ZRXMLElement(m_store, child);
    }
    return {};
}

std::optional<QString> ZRXMLElement::childElementText(const QString& name) const
{
    const ZRXMLElement child = elementForName(name);
    // Keeps a missing child (no value) apart from a child without text (an empty string).
    if (child.isNull())
        return std::nullopt;
    return child.stringValue();
}

void ZRXMLElement::addChild(const ZRXMLNode& child)
{
    if (!m_node)
        throw ZRNilPointerException(QStringLiteral("Cannot add a child to a null element"));
    insertNode(m_store, m_node, ZRXMLNodeAccess::store(child), ZRXMLNodeAccess::node(child), nullptr);
}

void ZRXMLElement::insertChild(const ZRXMLNode& child, int index)
{
    if (!m_node)
        throw ZRNilPointerException(QStringLiteral("Cannot add a child to a null element"));
    // An index equal to the count is allowed and appends: childAt then has no node to give, and a
    // null sibling means the end, as in addChild.
    const int count = childCount();
    if (index < 0 || index > count)
        throw ZRInvalidArgumentException(
            QStringLiteral("Child index %1 out of range (%2 children)").arg(index).arg(count));
    insertNode(m_store, m_node, ZRXMLNodeAccess::store(child), ZRXMLNodeAccess::node(child),
        ZRXMLNodeAccess::node(childAt(index)));
}

void ZRXMLElement::removeChildAt(int index)
{
    // The null handle from childAt serves as the range check.
    const ZRXMLNode child = childAt(index);
    if (child.isNull())
        throw ZRInvalidArgumentException(
            QStringLiteral("Child index %1 out of range (%2 children)").arg(index).arg(childCount()));
    detachNode(m_store, ZRXMLNodeAccess::node(child));
}

// ---------------------------------------------------------------------------
// Attributes

QList<ZRXMLNode> ZRXMLElement::attributes() const
{
    QList<ZRXMLNode> result;
    if (!m_node)
        return result;
    // Namespace declarations are not listed, because libxml2 keeps them in nsDef, apart from the
    // properties.
    for (xmlAttrPtr attribute = m_node->properties; attribute; attribute = attribute->next)
        result.append(ZRXMLNodeAccess::make<ZRXMLNode>(m_store, reinterpret_cast<xmlNodePtr>(attribute)));
    return result;
}

ZRXMLNode ZRXMLElement::attributeForName(const QString& name) const
{
    if (!m_node)
        return {};
    for (xmlAttrPtr attribute = m_node->properties; attribute; attribute = attribute->next) {
        auto* node = reinterpret_cast<xmlNodePtr>(attribute);
        if (qualifiedName(node) == name)
            return ZRXMLNodeAccess::make<ZRXMLNode>(m_store, node);
    }
    return {};
}

void ZRXMLElement::setAttribute(const QString& name, const QString& value)
{
    if (!m_node)
        throw ZRNilPointerException(QStringLiteral("Cannot set an attribute on a null element"));
    requireValidName(name);
    // Declarations must become libxml2 namespaces rather than plain attributes, or prefix lookups
    // would not find them. "xmlns:dc" leaves the prefix "dc" once its first six characters are
    // cut.
    if (name == QLatin1String("xmlns")) {
        addNamespace(QString(), value);
        return;
    }
    if (name.startsWith(QLatin1String("xmlns:"))) {
        addNamespace(name.mid(6), value);
        return;
    }
    ZRXMLNode existing = attributeForName(name);
    if (existing.isNull()) {
        const QString prefix = prefixPart(name);
        xmlNsPtr ns = nullptr;
        // Only prefixed names are looked up, since a default namespace does not apply to
        // attributes. xmlSearchNs also climbs the ancestors, so a binding on a parent is enough.
        if (!prefix.isEmpty()) {
            const QByteArray prefixUtf8 = prefix.toUtf8();
            ns = xmlSearchNs(m_node->doc, m_node, xmlChars(prefixUtf8));
        }
        // Without a binding for its prefix the name is kept as written.
        const QByteArray nameUtf8 = (ns ? localPart(name) : name).toUtf8();
        // Created without a value, so new and existing attributes both get theirs from the one
        // setStringValue call below.
        xmlAttrPtr attribute = xmlNewNsProp(m_node, ns, xmlChars(nameUtf8), nullptr);
        existing = ZRXMLNodeAccess::make<ZRXMLNode>(m_store, reinterpret_cast<xmlNodePtr>(attribute));
    }
    existing.setStringValue(value);
}

void ZRXMLElement::removeAttributeForName(const QString& name)
{
    const ZRXMLNode attribute = attributeForName(name);
    if (!attribute.isNull())
        detachNode(m_store, ZRXMLNodeAccess::node(attribute));
}

std::optional<QString> ZRXMLElement::stringValueForAttributeName(const QString& name) const
{
    const ZRXMLNode attribute = attributeForName(name);
    if (attribute.isNull())
        return std::nullopt;
    QString value = attribute.stringValue();
    // The parser has already resolved real character references, so this catches text in which the
    // reference itself was escaped. Values read through attributeForName keep it as it is.
    value.replace(QLatin1String("&#x0A;"), QLatin1String("\n"));
    return value;
}

qint64 ZRXMLElement::integerValueForAttributeName(const QString& name) const
{
    const ZRXMLNode attribute = attributeForName(name);
    // A missing attribute and a value of "0" both give 0; use stringValueForAttributeName to tell
    // them apart.
    return attribute.isNull() ? 0 : leadingInteger(attribute.stringValue());
}

bool ZRXMLElement::boolValueForAttributeName(const QString& name, bool defaultValue) const
{
    const ZRXMLNode attribute = attributeForName(name);
    // The default applies only when the attribute is absent; one that is present but empty reads
    // as false.
    return attribute.isNull() ? defaultValue : zr::xml::startsWithTruth(attribute.stringValue());
}

void ZRXMLElement::addNamespace(const QString& prefix, const QString& uri)
{
    if (!m_node)
        throw ZRNilPointerException(QStringLiteral("Cannot declare a namespace on a null element"));
    // A colon is allowed in an XML name but not in a prefix, where it would blur the split between
    // prefix and local part.
    if (!prefix.isEmpty() && (!isValidName(prefix) || prefix.contains(u':')))
        throw ZRInvalidArgumentException(QStringLiteral("\"%1\" is not a valid namespace prefix").arg(prefix));
    const QByteArray prefixUtf8 = prefix.toUtf8();
    const xmlChar* prefixChars = prefix.isEmpty() ? nullptr : xmlChars(prefixUtf8);
    const QByteArray uriUtf8 = toXmlText(uri);
    xmlNsPtr declared = nullptr;
    // Looks only at this element's own declarations; the same prefix on an ancestor is shadowed,
    // not changed. xmlStrEqual treats two null pointers as equal, so a null prefix finds the
    // default declaration.
    for (xmlNsPtr ns = m_node->nsDef; ns; ns = ns->next) {
        if (xmlStrEqual(ns->prefix, prefixChars)) {
            declared = ns;
            break;
        }
    }
    if (declared) {
        // The URI is swapped inside the existing xmlNs because nodes hold pointers to that struct:
        // whatever uses it follows to the new URI, whereas replacing the struct would leave them
        // dangling.
        xmlFree(const_cast<xmlChar*>(declared->href));
        declared->href = xmlStrdup(xmlChars(uriUtf8));
    } else {
        declared = xmlNewNs(m_node, xmlChars(uriUtf8), prefixChars);
    }
    // An element written without a prefix and not yet in a namespace is now in
    // the default one; names written with this prefix now have its namespace.
    if (declared && prefix.isEmpty() && !m_node->ns && !xmlStrchr(m_node->name, ':'))
        xmlSetNs(m_node, declared);
    bindWrittenPrefixes(m_node);
    ZRXMLStore::root(m_store)->touch();
}

namespace zr::xml {

QString textOfValue(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QStringLiteral("");
    switch (value.typeId()) {
    case QMetaType::Bool:
        // Both forms are read back correctly by startsWithTruth.
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Double:
    case QMetaType::Float:
        // The shortest digits that give the same double again, so 0.1 is written as "0.1". A float
        // is widened first, so 0.1f comes out as 0.10000000149011612.
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::QDateTime:
        // The "+0000" is fixed text, so the conversion to UTC has to come first: 12:00 at two
        // hours ahead of UTC is written as 10:00:00 +0000.
        return value.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"));
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QByteArray:
        // Base64 is plain ASCII, so Latin-1 decoding loses nothing and bytes that XML cannot hold
        // never reach the text.
        return QString::fromLatin1(value.toByteArray().toBase64());
    default:
        // A type without a string conversion gives empty text, so fillElement leaves its element
        // empty.
        return value.canConvert<QString>() ? value.toString() : QStringLiteral("");
    }
}

} // namespace zr::xml
