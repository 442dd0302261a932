#pragma once

// Internal to platform/xml: the bridge between handles and libxml2 nodes, and
// the tree edits every handle class shares.

#include "platform/xml/ZRXMLStore.h"

#include <libxml/tree.h>

#include <QString>
#include <QVariant>

class ZRXMLNode;

struct ZRXMLNodeAccess {
    template <typename Handle> static Handle make(std::shared_ptr<ZRXMLStore> store, xmlNodePtr node)
    {
        return Handle(std::move(store), node);
    }
    static xmlNodePtr node(const ZRXMLNode& handle);
    static const std::shared_ptr<ZRXMLStore>& store(const ZRXMLNode& handle);
};

namespace zr::xml {

QString fromXmlChars(const xmlChar* text);
// Frees `text` after reading it.
QString takeXmlChars(xmlChar* text);
// UTF-8 of `text` without the characters XML 1.0 does not allow.
QByteArray toXmlText(const QString& text);
// Calls `take` with each UTF-16 unit of `text` that XML 1.0 allows: tab, line
// feed, carriage return, U+0020-U+FFFD but the surrogates, and surrogate
// pairs whole (both units, one call each).
template <typename Take> void forEachAllowedUnit(const QString& text, Take take)
{
    const qsizetype length = text.size();
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 < length && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
                take(c);
                take(text.at(++i).unicode());
            }
            continue;
        }
        if (QChar::isLowSurrogate(c))
            continue;
        if (c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xFFFD))
            take(c);
    }
}
inline const xmlChar* xmlChars(const QByteArray& utf8)
{
    return reinterpret_cast<const xmlChar*>(utf8.constData());
}

bool isValidName(const QString& name);

// The text a value that is no map or list is written as by
// ZRXMLElement::elementForObject.
QString textOfValue(const QVariant& value);

// A node made outside any document: an element becomes the root of a fresh
// hidden document, other nodes are parked in the new store.
template <typename Handle, typename Make> Handle makeStandalone(Make make)
{
    xmlDocPtr document = ZRXMLStore::newHiddenDocument();
    std::shared_ptr<ZRXMLStore> store = ZRXMLStore::create(document);
    xmlNodePtr node = make(document);
    if (node->type == XML_ELEMENT_NODE)
        xmlDocSetRootElement(document, node);
    else
        store->park(node);
    return ZRXMLNodeAccess::make<Handle>(std::move(store), node);
}

// The parent a handle should see: none for roots of hidden documents.
xmlNodePtr visibleParent(xmlNodePtr node);

// Links a node that has no parent under `parent`, before `before` (append
// when null), without libxml2's merging of adjacent text nodes.
void linkChild(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr before);

// Binds elements and attributes of the subtree that were made with a
// "prefix:name" and no namespace to the namespace the prefix has in scope.
void bindWrittenPrefixes(xmlNodePtr top);

// The leading integer of a text: white space, an optional sign, digits; 0
// without digits.
qint64 leadingInteger(const QString& text);

// While alive, libxml2's unstructured messages on this thread (the few it
// writes past the structured handlers, such as an unknown XPath function) go
// to the debug log instead of standard error.
class ScopedGenericErrorCapture {
public:
    ScopedGenericErrorCapture();
    ~ScopedGenericErrorCapture();
    ScopedGenericErrorCapture(const ScopedGenericErrorCapture&) = delete;
    ScopedGenericErrorCapture& operator=(const ScopedGenericErrorCapture&) = delete;

private:
    xmlGenericErrorFunc m_previous;
    void* m_previousContext;
};

// Takes `node` out of its parent and parks it; keeps its namespace references
// declared within it.
void detachNode(const std::shared_ptr<ZRXMLStore>& store, xmlNodePtr node);

// Moves `child` (of any store) under `parent` before `before` (append when
// null). Throws ZRInvalidArgumentException for children that cannot go there.
void insertNode(const std::shared_ptr<ZRXMLStore>& parentStore, xmlNodePtr parent,
    const std::shared_ptr<ZRXMLStore>& childStore, xmlNodePtr child, xmlNodePtr before);

} // namespace zr::xml
