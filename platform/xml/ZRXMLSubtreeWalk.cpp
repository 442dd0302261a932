/*
 * Steps through the nodes below a starting node in document order, with a cursor that next() moves
 * and the other methods read. It follows libxml2's own links without a stack and compares names
 * and values as borrowed UTF-8 views; a handle is made only when node() asks for one.
 */
#include "platform/xml/ZRXMLSubtreeWalk.h"

#include "platform/xml/ZRXMLNodeAccess.h"

#include <libxml/tree.h>

#include <cstring>

namespace {

bool entered(const xmlNode* node)
{
    // Entity references keep the entity's declaration as their child.
    return node->children
        && (node->type == XML_ELEMENT_NODE || node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE);
}

// The kinds XPath's node() test matches below an element. Entity references
// and declarations are passed over.
bool isMet(const xmlNode* node)
{
    switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
        return true;
    default:
        return false;
    }
}

// Copies nothing: the view is valid only as long as the libxml2 string. A null pointer becomes an
// empty view.
QByteArrayView bytes(const xmlChar* text)
{
    return text ? QByteArrayView(reinterpret_cast<const char*>(text), qsizetype(std::strlen(reinterpret_cast<const char*>(text))))
                : QByteArrayView();
}

} // namespace

ZRXMLSubtreeWalk::ZRXMLSubtreeWalk(const ZRXMLNode& top)
    : m_store(ZRXMLNodeAccess::store(top))
    , m_top(ZRXMLNodeAccess::node(top))
    , m_current(m_top)
{ }

bool ZRXMLSubtreeWalk::next()
{
    while (m_current) {
        if (entered(m_current)) {
            m_current = m_current->children;
            ++m_depth;
        } else {
            // Climbs to the nearest node with a later sibling. For a top holding b (with a text
            // inside) and c, the order is b, text, c; the climb from c reaches m_top and ends the
            // walk.
            while (m_current != m_top && !m_current->next) {
                m_current = m_current->parent;
                --m_depth;
            }
            if (m_current == m_top) {
                m_current = nullptr;
                return false;
            }
            m_current = m_current->next;
        }
        if (isMet(m_current))
            return true;
    }
    return false;
}

bool ZRXMLSubtreeWalk::isElement() const
{
    return m_current && m_current->type == XML_ELEMENT_NODE;
}

QByteArrayView ZRXMLSubtreeWalk::unprefixedName() const
{
    // An element in a default namespace has no prefix and so still answers its name.
    if (!m_current || m_current->type != XML_ELEMENT_NODE || (m_current->ns && m_current->ns->prefix))
        return {};
    return bytes(m_current->name);
}

bool ZRXMLSubtreeWalk::hasAttributeValue(QByteArrayView name, QByteArrayView value) const
{
    if (!m_current || m_current->type != XML_ELEMENT_NODE)
        return false;
    for (xmlAttrPtr attribute = m_current->properties; attribute; attribute = attribute->next) {
        if (attribute->ns || bytes(attribute->name) != name)
            continue;
        const xmlNode* text = attribute->children;
        // No children means an empty value, whereas a missing attribute answers false even for an
        // empty `value`.
        if (!text)
            return value.isEmpty();
        if (!text->next && text->type == XML_TEXT_NODE)
            return bytes(text->content) == value;
        // Values with entity references are read as XPath reads them.
        xmlChar* content = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(attribute));
        // Compared before the free, as the view points into content.
        const bool same = bytes(content) == value;
        xmlFree(content);
        return same;
    }
    return false;
}

ZRXMLNode ZRXMLSubtreeWalk::node() const
{
    // The top itself is not handed out, so the handle is null until next() has moved.
    return m_current && m_current != m_top ? ZRXMLNodeAccess::make<ZRXMLNode>(m_store, m_current) : ZRXMLNode();
}
