/*
 * Implements node handles over libxml2 trees: a handle pairs a raw node pointer with a shared
 * ZRXMLStore, and reads go straight to the libxml2 structures. Structural changes funnel through
 * detachNode and insertNode, which relink nodes, repair their namespace declarations and tell the
 * root store what was parked or changed. Several trees may sit under a hidden document that
 * callers must not see, so navigation asks visibleParent rather than the raw parent pointer. XPath
 * runs in a per-thread context with per-thread compiled paths, after the tree's prefixes have been
 * registered. Serialisation writes nodes through libxml2's save context and attributes by hand.
 */
#include "platform/xml/ZRXMLNode.h"

#include "platform/core/ZRExceptions.h"
#include "platform/core/ZRLog.h"
#include "platform/xml/ZRXMLDocument.h"
#include "platform/xml/ZRXMLElement.h"
#include "platform/xml/ZRXMLNodeAccess.h"
#include "platform/xml/ZRXPathResult.h"
#include "platform/xml/ZRXPathRewriter.h"

#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <QHash>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <unordered_map>
#include <unordered_set>
#include <utility>

using namespace zr::xml;

// ---------------------------------------------------------------------------
// Shared helpers

xmlNodePtr ZRXMLNodeAccess::node(const ZRXMLNode& handle)
{
    return handle.m_node;
}

// The reference points into the handle, so it must not outlive it; copy the pointer to keep the
// store.
const std::shared_ptr<ZRXMLStore>& ZRXMLNodeAccess::store(const ZRXMLNode& handle)
{
    return handle.m_store;
}

namespace zr::xml {

// Null gives a null string while "" gives an empty one that is not null; stringValue() relies on
// the difference.
QString fromXmlChars(const xmlChar* text)
{
    return text ? QString::fromUtf8(reinterpret_cast<const char*>(text)) : QString();
}

// Takes ownership: the text is copied first and then released with xmlFree, so the caller must not
// use the pointer afterwards. Meant for libxml2 functions that return an allocated string, such as
// xmlNodeGetContent.
QString takeXmlChars(xmlChar* text)
{
    QString result = fromXmlChars(text);
    if (text)
        xmlFree(text);
    return result;
}

// Text on its way into a tree is filtered unit by unit through forEachAllowedUnit, so what that
// does not pass on is dropped silently and the stored text can be shorter than the argument.
QByteArray toXmlText(const QString& text)
{
    QString clean;
    clean.reserve(text.size());
    forEachAllowedUnit(text, [&clean](char16_t unit) { clean += QChar(unit); });
    return clean.toUtf8();
}

// xmlValidateName returns 0 for a valid name, and its second argument 0 refuses blanks around it.
// A colon is allowed, so "dc:title" passes and can be bound to a namespace later.
bool isValidName(const QString& name)
{
    if (name.isEmpty())
        return false;
    const QByteArray utf8 = name.toUtf8();
    return xmlValidateName(xmlChars(utf8), 0) == 0;
}

// The parent as callers may see it. A standalone node can hang under a hidden document, in which
// case its raw parent is set but this returns null, so the node counts as having no parent and no
// siblings.
xmlNodePtr visibleParent(xmlNodePtr node)
{
    if (!node || !node->parent)
        return nullptr;
    if (node->parent->type == XML_DOCUMENT_NODE
        && ZRXMLStore::isHiddenDocument(reinterpret_cast<xmlDocPtr>(node->parent)))
        return nullptr;
    return node->parent;
}

namespace {

// Visits in document order, a parent before its children. The next sibling is read only after the
// visit and the descent, so a visitor may rename nodes or change namespaces but must not unlink
// the element it is given.
void forEachElement(xmlNodePtr top, const std::function<void(xmlNodePtr)>& visit)
{
    if (!top || top->type != XML_ELEMENT_NODE)
        return;
    visit(top);
    for (xmlNodePtr child = top->children; child; child = child->next)
        forEachElement(child, visit);
}

// After a subtree leaves the elements that declared the namespaces it uses,
// the declarations are copied onto its top element, so the subtree serialises
// and moves on its own.
void makeNamespacesSelfContained(xmlNodePtr top)
{
    if (!top || top->type != XML_ELEMENT_NODE)
        return;
    // Declarations anywhere in the subtree travel with it, so they are gathered before any
    // reference is judged; only pointers outside this set need replacing.
    std::unordered_set<xmlNsPtr> declaredInside;
    forEachElement(top, [&](xmlNodePtr element) {
        for (xmlNsPtr ns = element->nsDef; ns; ns = ns->next)
            declaredInside.insert(ns);
    });
    std::unordered_map<xmlNsPtr, xmlNsPtr> replacement;
    int generated = 0;
    auto fix = [&](xmlNsPtr& ns) {
        // The "xml" prefix is predefined in XML and needs no declaration.
        if (!ns || declaredInside.count(ns) || xmlStrEqual(ns->prefix, BAD_CAST "xml"))
            return;
        auto known = replacement.find(ns);
        if (known != replacement.end()) {
            ns = known->second;
            return;
        }
        xmlNsPtr declared = nullptr;
        bool prefixTaken = false;
        // Looks for the same prefix on the top element. xmlStrEqual holds two null pointers equal,
        // so default namespaces are matched here as well. The same prefix with the same URI is
        // reused; with another URI it cannot be declared a second time.
        for (xmlNsPtr own = top->nsDef; own; own = own->next) {
            if (xmlStrEqual(own->prefix, ns->prefix)) {
                prefixTaken = true;
                if (xmlStrEqual(own->href, ns->href))
                    declared = own;
                break;
            }
        }
        if (!declared && !prefixTaken)
            declared = xmlNewNs(top, ns->href, ns->prefix);
        // Reached when the top element uses the prefix for another URI. If it declares "p" as one
        // URI and a node needs "p" as another, the node gets "ns1", or "ns2" if "ns1" is already
        // declared there. Only the prefix changes; the URI stays.
        while (!declared) {
            const QByteArray prefix = QByteArrayLiteral("ns") + QByteArray::number(++generated);
            bool free = true;
            for (xmlNsPtr own = top->nsDef; own; own = own->next)
                free = free && !xmlStrEqual(own->prefix, xmlChars(prefix));
            if (free)
                declared = xmlNewNs(top, ns->href, xmlChars(prefix));
        }
        replacement[ns] = declared;
        ns = declared;
    };
    // Attributes carry a namespace pointer of their own, so fixing the elements alone would leave
    // them pointing at declarations outside the subtree.
    forEachElement(top, [&](xmlNodePtr element) {
        fix(element->ns);
        for (xmlAttrPtr attribute = element->properties; attribute; attribute = attribute->next)
            fix(attribute->ns);
    });
}

// Declarations on a moved element that its new place already has in scope
// with the same URI are dropped, so built documents do not repeat them.
void dropRedundantNamespaces(ZRXMLStore& store, xmlNodePtr element)
{
    if (element->type != XML_ELEMENT_NODE || !element->parent)
        return;
    // Pointing at the link rather than the declaration lets the first entry and later ones be
    // removed in the same way. The link moves on only when a declaration is kept.
    xmlNsPtr* link = &element->nsDef;
    while (*link) {
        xmlNsPtr ns = *link;
        // The search begins at the parent; begun at the element it would find the very declaration
        // being tested.
        xmlNsPtr outer = xmlSearchNs(element->doc, element->parent, ns->prefix);
        if (!outer || !xmlStrEqual(outer->href, ns->href)) {
            link = &ns->next;
            continue;
        }
        // Every reference in the subtree has to move to the outer declaration before this one
        // leaves the list, or those nodes would refer to a declaration no longer in the tree.
        forEachElement(element, [&](xmlNodePtr inner) {
            if (inner->ns == ns)
                inner->ns = outer;
            for (xmlAttrPtr attribute = inner->properties; attribute; attribute = attribute->next) {
                if (attribute->ns == ns)
                    attribute->ns = outer;
            }
        });
        *link = ns->next;
        // Cut from its successors, so that only this one declaration is handed to the store and
        // the rest stay with the element.
        ns->next = nullptr;
        store.retire(ns);
    }
}

} // namespace

// Must run once the subtree is linked in place, because prefixes are looked up through the
// parents. A name whose prefix is still not declared stays as it is and can be bound by a later
// insertion.
void bindWrittenPrefixes(xmlNodePtr top)
{
    // Names made as "prefix:name" without a namespace take the namespace the
    // prefix has where they now stand.
    auto bind = [](xmlNodePtr element, xmlNodePtr node) {
        if (node->ns || !node->name)
            return;
        const xmlChar* colon = xmlStrchr(node->name, ':');
        // For "dc:title" the colon is at offset 2, giving prefix "dc" and local name "title".
        // Names such as ":title" or "dc:" have an empty half and are left alone.
        if (!colon || colon == node->name || !colon[1])
            return;
        const QByteArray prefix(reinterpret_cast<const char*>(node->name), int(colon - node->name));
        xmlNsPtr ns = xmlSearchNs(element->doc, element, xmlChars(prefix));
        if (!ns)
            return;
        // Copied because `colon` points into the node's name, which xmlNodeSetName replaces.
        const QByteArray local(reinterpret_cast<const char*>(colon + 1));
        xmlNodeSetName(node, xmlChars(local));
        node->ns = ns;
    };
    forEachElement(top, [&](xmlNodePtr element) {
        bind(element, element);
        for (xmlAttrPtr attribute = element->properties; attribute; attribute = attribute->next)
            bind(element, reinterpret_cast<xmlNodePtr>(attribute));
    });
}

// Expects a child that is already unlinked and, when `before` is given, that it is a child of
// `parent`; null appends. Only the links are set: the child's document pointer is the caller's
// business.
void linkChild(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr before)
{
    // Linked by hand: xmlAddChild and its siblings merge adjacent text nodes
    // and free the one added, which would leave its handle dangling.
    child->parent = parent;
    if (before) {
        child->next = before;
        child->prev = before->prev;
        if (before->prev)
            before->prev->next = child;
        else
            parent->children = child;
        before->prev = child;
    } else {
        child->next = nullptr;
        child->prev = parent->last;
        if (parent->last)
            parent->last->next = child;
        else
            parent->children = child;
        parent->last = child;
    }
}

namespace {

bool isDocumentNode(const xmlNode* node)
{
    return node && (node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE);
}

} // namespace

namespace {

// vsnprintf cuts a message at 511 bytes plus the terminator, so long libxml2 messages are logged
// shortened.
void captureGenericError(void*, const char* format, ...)
{
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    ZRLogDebug(QStringLiteral("libxml2: %1").arg(QString::fromUtf8(text).trimmed()));
}

} // namespace

// The current handler and its context are saved by the initialisers, before the body replaces
// them. Nested captures therefore unwind correctly as long as they end in reverse order, which
// scoping ensures.
ScopedGenericErrorCapture::ScopedGenericErrorCapture()
    : m_previous(xmlGenericError)
    , m_previousContext(xmlGenericErrorContext)
{
    xmlSetGenericErrorFunc(nullptr, &captureGenericError);
}

ScopedGenericErrorCapture::~ScopedGenericErrorCapture()
{
    xmlSetGenericErrorFunc(m_previousContext, m_previous);
}

// A node without a visible parent is already on its own, so the call does nothing. Otherwise the
// node is not freed but parked with the root store, since handles may still refer to it, and the
// namespaces it borrowed from its ancestors are declared on it.
void detachNode(const std::shared_ptr<ZRXMLStore>& store, xmlNodePtr node)
{
    if (!node || !visibleParent(node))
        return;
    std::shared_ptr<ZRXMLStore> root = ZRXMLStore::root(store);
    xmlUnlinkNode(node);
    makeNamespacesSelfContained(node);
    root->park(node);
    root->touch();
}

// Moves `child` under `parent`, in front of `before` or at the end when that is null. All checks
// that throw come before the stores are merged, so a refused insertion leaves both trees as they
// were.
void insertNode(const std::shared_ptr<ZRXMLStore>& parentStore, xmlNodePtr parent,
    const std::shared_ptr<ZRXMLStore>& childStore, xmlNodePtr child, xmlNodePtr before)
{
    if (!parent || !child)
        throw ZRNilPointerException(QStringLiteral("Cannot insert a null XML node"));
    switch (child->type) {
    case XML_ELEMENT_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
        break;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_ENTITY_REF_NODE:
        if (isDocumentNode(parent))
            throw ZRInvalidArgumentException(QStringLiteral("A document cannot hold text outside its root element"));
        break;
    default:
        throw ZRInvalidArgumentException(QStringLiteral("Only elements, text, CDATA, comments and processing "
                                                        "instructions can be added as children"));
    }
    if (parent->type != XML_ELEMENT_NODE && !isDocumentNode(parent))
        throw ZRInvalidArgumentException(QStringLiteral("Only elements and documents have children"));
    // Walking up from the target finds the child if it is the target itself or one of its
    // ancestors; linking it there would close a loop in the tree.
    for (xmlNodePtr up = parent; up; up = up->parent) {
        if (up == child)
            throw ZRInvalidArgumentException(QStringLiteral("An element cannot be added to itself or its descendants"));
    }
    if (child->type == XML_ELEMENT_NODE && isDocumentNode(parent)) {
        const xmlNodePtr root = xmlDocGetRootElement(reinterpret_cast<xmlDocPtr>(parent));
        // The root element itself may be inserted again, which moves it among the document's
        // comments and processing instructions.
        if (root && root != child)
            throw ZRInvalidArgumentException(QStringLiteral("The document already has a root element"));
    }
    // A reference node under another parent gives no position here, so the child is appended.
    if (before && before->parent != parent)
        before = nullptr;
    // Putting a node in front of itself means leaving it where it is. Once unlinked it could not
    // mark its own place, so its next sibling does: in a, b, c, inserting b before b becomes b
    // before c.
    if (before == child)
        before = child->next;

    // From here on both trees answer to one root store, which has to hold before nodes of one are
    // linked into the other.
    std::shared_ptr<ZRXMLStore> root = ZRXMLStore::merge(childStore, parentStore);
    // Tests the raw parent, not the visible one: a node under a hidden document has to be unlinked
    // from it too. Only a node with no parent at all is taken out of the parked ones.
    if (child->parent)
        xmlUnlinkNode(child);
    else
        root->unpark(child);
    // Declarations are first copied onto the child and then, once it is linked, dropped again
    // where the new place has the same ones. An element using "dc" moved below another that
    // declares "dc" with the same URI ends up without a declaration of its own.
    makeNamespacesSelfContained(child);
    xmlDocPtr destination = isDocumentNode(parent) ? reinterpret_cast<xmlDocPtr>(parent) : parent->doc;
    if (child->doc != destination)
        xmlSetTreeDoc(child, destination);
    // Linking precedes the next two calls because both look up prefixes through the new parent.
    linkChild(parent, child, before);
    dropRedundantNamespaces(*root, child);
    bindWrittenPrefixes(child);
    root->touch();
}

} // namespace zr::xml

// ---------------------------------------------------------------------------
// ZRXMLNode

ZRXMLNode::ZRXMLNode(std::shared_ptr<ZRXMLStore> store, _xmlNode* node)
    : m_store(node ? std::move(store) : nullptr)
    , m_node(node)
{ }

ZRXMLNode ZRXMLNode::textWithStringValue(const QString& text)
{
    const QByteArray utf8 = toXmlText(text);
    return makeStandalone<ZRXMLNode>([&](xmlDocPtr document) { return xmlNewDocText(document, xmlChars(utf8)); });
}

ZRXMLNode ZRXMLNode::cdataWithStringValue(const QString& text)
{
    const QByteArray utf8 = toXmlText(text);
    // The length is the number of UTF-8 bytes, not of characters: "é" counts as 2.
    return makeStandalone<ZRXMLNode>(
        [&](xmlDocPtr document) { return xmlNewCDataBlock(document, xmlChars(utf8), int(utf8.size())); });
}

ZRXMLNode ZRXMLNode::commentWithStringValue(const QString& text)
{
    const QByteArray utf8 = toXmlText(text);
    return makeStandalone<ZRXMLNode>([&](xmlDocPtr document) { return xmlNewDocComment(document, xmlChars(utf8)); });
}

// A null handle is Invalid, while a node type without a counterpart here is Other, so the two can
// be told apart.
ZRXMLNode::Kind ZRXMLNode::kind() const
{
    if (!m_node)
        return Kind::Invalid;
    switch (m_node->type) {
    case XML_ELEMENT_NODE:
        return Kind::Element;
    case XML_ATTRIBUTE_NODE:
        return Kind::Attribute;
    case XML_TEXT_NODE:
        return Kind::Text;
    case XML_CDATA_SECTION_NODE:
        return Kind::CDATA;
    case XML_ENTITY_REF_NODE:
        return Kind::EntityReference;
    case XML_PI_NODE:
        return Kind::ProcessingInstruction;
    case XML_COMMENT_NODE:
        return Kind::Comment;
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
        return Kind::Document;
    case XML_DTD_NODE:
    case XML_DOCUMENT_TYPE_NODE:
        return Kind::DocumentType;
    default:
        return Kind::Other;
    }
}

// An element in a default namespace has no prefix and gives its local name. A "prefix:name" not
// yet bound to a namespace still holds the whole text as its local name, so it too reads as
// written.
QString ZRXMLNode::name() const
{
    // Elements and attributes in a prefixed namespace are named as written.
    if (m_node && (m_node->type == XML_ELEMENT_NODE || m_node->type == XML_ATTRIBUTE_NODE) && m_node->ns
        && m_node->ns->prefix)
        return fromXmlChars(m_node->ns->prefix) + u':' + fromXmlChars(m_node->name);
    return localName();
}

QString ZRXMLNode::localName() const
{
    if (!m_node)
        return {};
    switch (m_node->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_PI_NODE:
    case XML_ENTITY_REF_NODE:
    case XML_DTD_NODE:
        return fromXmlChars(m_node->name);
    default:
        return {};
    }
}

// Null both without a namespace and in a default namespace; namespaceURI() tells these apart.
QString ZRXMLNode::prefix() const
{
    if (!m_node || (m_node->type != XML_ELEMENT_NODE && m_node->type != XML_ATTRIBUTE_NODE) || !m_node->ns)
        return {};
    return fromXmlChars(m_node->ns->prefix);
}

QString ZRXMLNode::namespaceURI() const
{
    if (!m_node || (m_node->type != XML_ELEMENT_NODE && m_node->type != XML_ATTRIBUTE_NODE) || !m_node->ns)
        return {};
    return fromXmlChars(m_node->ns->href);
}

// Text, CDATA, comments and processing instructions give their own content. Elements, attributes
// and documents give what xmlNodeGetContent gathers, which for an element is the text of all its
// descendants joined in document order.
QString ZRXMLNode::stringValue() const
{
    if (!m_node)
        return {};
    switch (m_node->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
        return fromXmlChars(m_node->content);
    case XML_DTD_NODE:
    case XML_DOCUMENT_TYPE_NODE:
        return {};
    default: {
        // Null content is turned into an empty string, so for these kinds a null result means that
        // the handle itself is null.
        const QString value = takeXmlChars(xmlNodeGetContent(m_node));
        return value.isNull() ? QStringLiteral("") : value;
    }
    }
}

// On an element this replaces all children, child elements included, with one text node, even when
// the text is empty. Kinds not listed, such as documents and entity references, are left
// unchanged.
void ZRXMLNode::setStringValue(const QString& value)
{
    if (!m_node)
        return;
    const QByteArray utf8 = toXmlText(value);
    std::shared_ptr<ZRXMLStore> root = ZRXMLStore::root(m_store);
    switch (m_node->type) {
    case XML_ELEMENT_NODE: {
        // Old children are detached one by one rather than freed, so handles on them remain
        // usable. Each pass removes the first child, which is what ends the loop.
        while (m_node->children)
            detachNode(root, m_node->children);
        xmlNodePtr text = xmlNewDocText(m_node->doc, xmlChars(utf8));
        linkChild(m_node, text, nullptr);
        break;
    }
    case XML_ATTRIBUTE_NODE: {
        // Set as text, not through xmlNodeSetContent, which would read "&" as
        // the start of an entity reference.
        auto* attribute = reinterpret_cast<xmlAttrPtr>(m_node);
        // An attribute's text nodes are freed at once, unlike an element's children: children()
        // and childAt() give out nothing below an attribute.
        if (attribute->children)
            xmlFreeNodeList(attribute->children);
        xmlNodePtr text = xmlNewDocText(attribute->doc, xmlChars(utf8));
        text->parent = m_node;
        attribute->children = text;
        attribute->last = text;
        break;
    }
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
        // For these kinds xmlNodeSetContent stores the text as it is, without looking for entity
        // references.
        xmlNodeSetContent(m_node, xmlChars(utf8));
        break;
    default:
        return;
    }
    root->touch();
}

// With no visible parent the constructor receives a null node and drops the store, so the result
// is a plain null handle.
ZRXMLNode ZRXMLNode::parent() const
{
    if (!m_node)
        return {};
    return ZRXMLNode(m_store, visibleParent(m_node));
}

// Null for a standalone tree, whose hidden document is not shown to callers.
ZRXMLDocument ZRXMLNode::document() const
{
    if (!m_node || !m_node->doc || ZRXMLStore::isHiddenDocument(m_node->doc))
        return {};
    return ZRXMLNodeAccess::make<ZRXMLDocument>(m_store, reinterpret_cast<xmlNodePtr>(m_node->doc));
}

QList<ZRXMLNode> ZRXMLNode::children() const
{
    QList<ZRXMLNode> result;
    if (!m_node || (m_node->type != XML_ELEMENT_NODE && !isDocumentNode(m_node)))
        return result;
    for (xmlNodePtr child = m_node->children; child; child = child->next)
        result.append(ZRXMLNode(m_store, child));
    return result;
}

QList<ZRXMLElement> ZRXMLNode::childElements() const
{
    QList<ZRXMLElement> result;
    if (!m_node || (m_node->type != XML_ELEMENT_NODE && !isDocumentNode(m_node)))
        return result;
    for (xmlNodePtr child = m_node->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE)
            result.append(ZRXMLNodeAccess::make<ZRXMLElement>(m_store, child));
    }
    return result;
}

int ZRXMLNode::childCount() const
{
    if (!m_node || (m_node->type != XML_ELEMENT_NODE && !isDocumentNode(m_node)))
        return 0;
    int count = 0;
    for (xmlNodePtr child = m_node->children; child; child = child->next)
        ++count;
    return count;
}

// Walks the sibling list from the start, so a loop over all indexes takes quadratic time;
// children() does it in one pass. An index at or past the end gives a null handle.
ZRXMLNode ZRXMLNode::childAt(int index) const
{
    if (!m_node || index < 0 || (m_node->type != XML_ELEMENT_NODE && !isDocumentNode(m_node)))
        return {};
    xmlNodePtr child = m_node->children;
    for (int i = 0; child && i < index; ++i)
        child = child->next;
    return ZRXMLNode(m_store, child);
}

// Nodes under a hidden document may be linked to each other without belonging together, so without
// a visible parent there are no siblings.
ZRXMLNode ZRXMLNode::nextSibling() const
{
    if (!m_node || !visibleParent(m_node))
        return {};
    return ZRXMLNode(m_store, m_node->next);
}

ZRXMLNode ZRXMLNode::previousSibling() const
{
    if (!m_node || !visibleParent(m_node))
        return {};
    return ZRXMLNode(m_store, m_node->prev);
}

// Zero-based and counted over all kinds of nodes, so it matches childAt(). It is -1 for a node
// without a visible parent.
int ZRXMLNode::index() const
{
    if (!m_node || !visibleParent(m_node))
        return -1;
    int position = 0;
    for (xmlNodePtr before = m_node->prev; before; before = before->prev)
        ++position;
    return position;
}

void ZRXMLNode::detach()
{
    detachNode(m_store, m_node);
}

// ---------------------------------------------------------------------------
// XPath

namespace {

// Our own wording for libxml2's XPath error numbers (xmlXPathError order).
QString xpathErrorText(int code)
{
    static const char* const texts[] = {
        "no error",
        "malformed number",
        "unfinished literal",
        "a literal was expected",
        "a variable reference was expected",
        "undefined variable",
        "invalid predicate",
        "invalid expression",
        "missing closing bracket",
        "unknown function",
        "invalid operand",
        "invalid type",
        "wrong number of arguments",
        "invalid context size",
        "invalid context position",
        "out of memory",
        "syntax error",
        "resource error",
        "sub-resource error",
        "undefined namespace prefix",
        "encoding error",
        "character out of the XML range",
        "invalid or incomplete context",
        "expression too deeply nested",
        "variables are not allowed",
        "operation limit exceeded",
        "recursion limit exceeded",
    };
    // Error numbers arrive offset by XML_XPATH_EXPRESSION_OK: XML_XPATH_EXPR_ERROR, 1207, minus
    // 1200 is index 7, "invalid expression". The texts must keep libxml2's order, and a number
    // beyond them is reported as a number.
    const int index = code - XML_XPATH_EXPRESSION_OK;
    if (index >= 0 && index < int(std::size(texts)))
        return QString::fromLatin1(texts[index]);
    return QStringLiteral("XPath error %1").arg(code);
}

struct XPathErrorCollector {
    int code = 0;
};

// Keeps the first error, as later ones tend to follow from it. An error without a number is stored
// as a general expression error, because a code of 0 means that nothing failed.
void collectXPathError(void* userData, xmlErrorPtr error)
{
    auto* collector = static_cast<XPathErrorCollector*>(userData);
    if (collector && error && collector->code == 0)
        collector->code = error->code ? error->code : XML_XPATH_EXPR_ERROR;
}

// A new XPath context registers every XPath function in a hash table of its
// own, which costs more than evaluating a short path; mappers run dozens of
// paths per record. Each thread keeps one context and sets it up for every
// evaluation: document, context node, position, counters and namespaces.
class ThreadXPathContext {
public:
    // All instances on a thread use the same context, so only one may exist at a time: a second
    // would reset the first in the middle of its evaluation.
    ThreadXPathContext(xmlDocPtr document, xmlNodePtr node)
    {
        thread_local std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> shared(
            nullptr, &xmlXPathFreeContext);
        if (!shared)
            shared.reset(xmlXPathNewContext(nullptr));
        m_context = shared.get();
        // The shared pointer stays empty when creation fails, so the next evaluation tries again.
        if (!m_context)
            return;
        xmlXPathRegisteredNsCleanup(m_context);
        m_context->doc = document;
        m_context->node = node;
        m_context->contextSize = -1;
        m_context->proximityPosition = -1;
        m_context->namespaces = nullptr;
        m_context->nsNr = 0;
        // Operations add up in the context, so without this reset earlier paths would use up the
        // limit of this one.
        m_context->opCount = 0;
        m_context->opLimit = 0;
        m_context->depth = 0;
    }
    ~ThreadXPathContext()
    {
        if (!m_context)
            return;
        // Nothing of this evaluation may reach the next one.
        m_context->userData = nullptr;
        m_context->error = nullptr;
        m_context->doc = nullptr;
        m_context->node = nullptr;
        m_context->opLimit = 0;
        xmlXPathRegisteredNsCleanup(m_context);
    }
    ThreadXPathContext(const ThreadXPathContext&) = delete;
    ThreadXPathContext& operator=(const ThreadXPathContext&) = delete;
    explicit operator bool() const { return m_context != nullptr; }
    xmlXPathContext* operator->() const { return m_context; }
    xmlXPathContext* get() const { return m_context; }

private:
    xmlXPathContext* m_context = nullptr;
};

// Compiling an expression costs about as much as running a short one over a
// record, and mappers ask the same few dozen paths of every record, so each
// thread keeps the compiled form of the paths it ran. A compiled expression
// holds no document or namespace: prefixes and functions are looked up when it
// runs, so one serves every document. A thread that keeps running new paths
// starts over once it holds `capacity` of them.
class CompiledPaths {
public:
    // How unprefixed element names in a path are read.
    enum class Names {
        AsIs, // the tree has no default namespace
        AsWritten, // "*[name()='title']"
        InSoleDefaultNamespace, // the prefix bound to the one default namespace
    };

    struct Entry {
        // As the errors report it: after the rewrite to names as written, the
        // meaning whichever form is run.
        QString expression;
        // The deleter is given here because a function pointer deleter has no usable default.
        std::unique_ptr<xmlXPathCompExpr, decltype(&xmlXPathFreeCompExpr)> compiled{nullptr, &xmlXPathFreeCompExpr};
    };

    // Being per thread, the cache needs no lock, and an entry must not be handed to another
    // thread.
    static CompiledPaths& ofThisThread()
    {
        thread_local CompiledPaths paths;
        return paths;
    }

    // The compiled form of `path`, compiled in `context` on first use; null
    // entry when it does not compile (failures are not kept, so their errors
    // are reported every time).
    const Entry* entry(const QString& path, Names names, xmlXPathContext* context)
    {
        // The same path compiles differently depending on how names are read, so each reading has
        // its own map, indexed by the enum's value.
        auto& paths = m_paths[int(names)];
        if (const auto known = paths.find(path); known != paths.end())
            return &known->second;
        Entry made;
        made.expression = names == Names::AsIs ? path : ZRXPathRewriter::matchingNamesAsWritten(path);
        const QString run = names == Names::InSoleDefaultNamespace
            ? ZRXPathRewriter::matchingNamesInNamespace(path, defaultNamespacePrefix())
            : made.expression;
        made.compiled.reset(xmlXPathCtxtCompile(context, xmlChars(run.toUtf8())));
        if (!made.compiled) {
            // Held in a member so that the caller can still read the expression for its error
            // message. The next path that fails overwrites it.
            m_failed = std::move(made);
            return &m_failed;
        }
        // The limit covers the three maps together: with 512 paths held, the next new one empties
        // them all and is then stored alone. Entry pointers returned earlier are invalid after
        // that, so a caller must finish with one before asking for another.
        if (m_paths[0].size() + m_paths[1].size() + m_paths[2].size() >= capacity) {
            for (auto& kept : m_paths)
                kept.clear();
        }
        // Elements of an unordered_map stay in place when it grows, so the pointer remains valid
        // until the maps are cleared.
        return &paths.emplace(path, std::move(made)).first->second;
    }

    // The prefix the sole default namespace is bound to while a path runs;
    // not used when the tree declares it itself.
    static const QString& defaultNamespacePrefix()
    {
        static const QString prefix = QStringLiteral("zr-names-as-written");
        return prefix;
    }

private:
    static constexpr std::size_t capacity = 512;
    // One map per value of Names; a new value needs another map here and in the capacity sum.
    std::unordered_map<QString, Entry> m_paths[3];
    Entry m_failed;
};

ZRError xpathError(const QString& path, const QString& reason)
{
    ZRError error = ZRError::errorWithSender(QStringLiteral("ZRXMLNode"), ZRXMLErrorInvalidXPath,
        QStringLiteral("Invalid XPath expression \"%1\": %2").arg(path, reason));
    error.setFailureReason(reason);
    error.setUserInfoValue(QStringLiteral("xpath"), path);
    return error;
}

} // namespace

// Failures are reported through `error` with an empty result. The context is set up first, then
// the error collector, the prefixes and the limit, and only then is the path compiled and run,
// since prefixes are resolved while it runs.
ZRXPathResult ZRXMLNode::evaluateXPath(const QString& path, ZRError* error, qint64 operationLimit) const
{
    ensureLibraryInitialized();
    if (!m_node) {
        zrSetError(error, xpathError(path, QStringLiteral("no context node")));
        return {};
    }
    if (path.trimmed().isEmpty()) {
        zrSetError(error, xpathError(path, QStringLiteral("empty expression")));
        return {};
    }
    xmlDocPtr document = isDocumentNode(m_node) ? reinterpret_cast<xmlDocPtr>(m_node) : m_node->doc;
    std::shared_ptr<ZRXMLStore> root = ZRXMLStore::root(m_store);

    // Climbs by raw parents, so a hidden document counts as the top. Only a detached tree with no
    // document above it ends at another kind of node.
    xmlNodePtr top = m_node;
    while (top->parent)
        top = top->parent;
    // Declared outside the branch because `scope` may point to it until the prefixes are
    // registered.
    ZRXMLStore::NamespaceScope detachedScope;
    const ZRXMLStore::NamespaceScope* scope = nullptr;
    if (isDocumentNode(top)) {
        scope = &root->namespaceScope(reinterpret_cast<xmlDocPtr>(top));
    } else {
        detachedScope = collectNamespaceScope(top);
        scope = &detachedScope;
    }

    const ThreadXPathContext context(document, m_node);
    if (!context) {
        zrSetError(error, xpathError(path, QStringLiteral("out of memory")));
        return {};
    }
    const ScopedGenericErrorCapture capture;
    XPathErrorCollector collector;
    context->userData = &collector;
    context->error = &collectXPathError;
    static const QByteArray defaultPrefix = CompiledPaths::defaultNamespacePrefix().toLatin1();
    bool ownsDefaultPrefix = false;
    for (const auto& [prefix, uri] : scope->prefixes) {
        xmlXPathRegisterNs(context.get(), xmlChars(prefix), xmlChars(uri));
        ownsDefaultPrefix = ownsDefaultPrefix || prefix == defaultPrefix;
    }
    // libxml2 takes a limit of 0 as none, which the context was reset to, so zero and negative
    // arguments leave the evaluation unlimited.
    if (operationLimit > 0)
        context->opLimit = static_cast<unsigned long>(operationLimit);

    using Names = CompiledPaths::Names;
    // With no default namespace the path runs as given. With exactly one, unprefixed names are
    // tied to it through a reserved prefix. With several, or when the tree declares that prefix
    // itself, names are compared as written, so "title" is matched by its name() whatever its
    // namespace.
    Names names = scope->hasDefaultNamespace ? Names::AsWritten : Names::AsIs;
    if (names == Names::AsWritten && !scope->soleDefaultNamespace.isEmpty() && !ownsDefaultPrefix) {
        names = Names::InSoleDefaultNamespace;
        xmlXPathRegisterNs(context.get(), xmlChars(defaultPrefix), xmlChars(scope->soleDefaultNamespace));
    }
    const CompiledPaths::Entry* compiled = CompiledPaths::ofThisThread().entry(path, names, context.get());
    std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> object(
        compiled->compiled ? xmlXPathCompiledEval(compiled->compiled.get(), context.get()) : nullptr,
        &xmlXPathFreeObject);
    // A recorded error counts even when an object came back, so a partial result is never passed
    // on.
    if (!object || collector.code != 0) {
        ZRError failure = xpathError(path, xpathErrorText(collector.code ? collector.code : XML_XPATH_EXPR_ERROR));
        // Running out of operations gets its own error code, so callers can tell an expensive path
        // from a wrong one.
        if (collector.code == int(XML_XPATH_EXPRESSION_OK) + int(XPATH_OP_LIMIT_EXCEEDED))
            failure = ZRError::errorWithSender(QStringLiteral("ZRXMLNode"), ZRXMLErrorLimitExceeded,
                QStringLiteral("XPath expression \"%1\" ran out of its %2 operations").arg(path).arg(operationLimit));
        // Shows the rewritten path when it differs, since the error may concern text the caller
        // did not write.
        if (compiled->expression != path)
            failure.setUserInfoValue(QStringLiteral("evaluatedXPath"), compiled->expression);
        zrSetError(error, failure);
        return {};
    }

    switch (object->type) {
    case XPATH_NODESET: {
        QList<ZRXMLNode> nodes;
        if (object->nodesetval) {
            nodes.reserve(object->nodesetval->nodeNr);
            for (int i = 0; i < object->nodesetval->nodeNr; ++i) {
                xmlNodePtr found = object->nodesetval->nodeTab[i];
                // Namespace nodes are copies that die with the result; the
                // hidden document of a standalone tree is not a node callers know.
                if (!found || found->type == XML_NAMESPACE_DECL
                    || (isDocumentNode(found) && ZRXMLStore::isHiddenDocument(reinterpret_cast<xmlDocPtr>(found))))
                    continue;
                nodes.append(ZRXMLNode(m_store, found));
            }
        }
        return ZRXPathResult::fromNodes(std::move(nodes));
    }
    case XPATH_BOOLEAN:
        return ZRXPathResult::fromBoolean(object->boolval != 0);
    case XPATH_NUMBER:
        return ZRXPathResult::fromNumber(object->floatval);
    case XPATH_STRING:
        return ZRXPathResult::fromString(fromXmlChars(object->stringval));
    default:
        zrSetError(error, xpathError(path, QStringLiteral("unsupported result type")));
        return {};
    }
}

// A path that matches nothing gives an empty list and no error, whereas one like "count(//item)"
// yields a number and is an error here. The local error object lets failures be noticed even when
// the caller passes none.
QList<ZRXMLNode> ZRXMLNode::nodesForXPath(const QString& path, ZRError* error, qint64 operationLimit) const
{
    ZRError failure;
    const ZRXPathResult result = evaluateXPath(path, &failure, operationLimit);
    if (failure) {
        zrSetError(error, failure);
        return {};
    }
    if (result.type() != ZRXPathResult::Type::NodeSet) {
        zrSetError(error, xpathError(path, QStringLiteral("the expression does not select nodes")));
        return {};
    }
    return result.nodes();
}

// ---------------------------------------------------------------------------
// Serialisation

namespace {

QString escapedAttributeValue(const QString& value)
{
    // Line breaks and tabs are written as references so a reader does not
    // normalise them to spaces.
    static const std::pair<char16_t, QLatin1String> references[] = {{u'&', QLatin1String("&amp;")},
        {u'<', QLatin1String("&lt;")}, {u'>', QLatin1String("&gt;")}, {u'"', QLatin1String("&quot;")},
        {u'\n', QLatin1String("&#10;")}, {u'\r', QLatin1String("&#13;")}, {u'\t', QLatin1String("&#9;")}};
    // Each character is replaced in a single pass, so the ampersands of inserted references are
    // not escaped again.
    QString escaped;
    escaped.reserve(value.size());
    for (const QChar c : value) {
        const auto reference = std::find_if(std::cbegin(references), std::cend(references),
            [c](const auto& entry) { return entry.first == c.unicode(); });
        if (reference != std::cend(references))
            escaped += reference->second;
        else
            escaped += c;
    }
    return escaped;
}

// `handle` and `node` must denote the same node; the handle is needed for an attribute's name and
// value. A null node or a failed save context gives a null string.
QString serialize(const ZRXMLNode& handle, xmlNodePtr node, ZRXMLNode::SerializationOptions options, bool html)
{
    if (!node)
        return {};
    if (node->type == XML_ATTRIBUTE_NODE)
        return QStringLiteral("%1=\"%2\"").arg(handle.name(), escapedAttributeValue(handle.stringValue()));
    ensureLibraryInitialized();
    const ScopedGenericErrorCapture capture;
    std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> buffer(xmlBufferCreate(), &xmlBufferFree);
    int saveOptions = html ? XML_SAVE_AS_HTML : XML_SAVE_AS_XML;
    if (options.testFlag(ZRXMLNode::PrettyPrint))
        saveOptions |= XML_SAVE_FORMAT;
    // The XML declaration has no place in HTML output, so it is left out there whatever the
    // options say.
    if (options.testFlag(ZRXMLNode::OmitDeclaration) || html)
        saveOptions |= XML_SAVE_NO_DECL;
    xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer.get(), "UTF-8", saveOptions);
    if (!save)
        return {};
    if (isDocumentNode(node))
        xmlSaveDoc(save, reinterpret_cast<xmlDocPtr>(node));
    else
        xmlSaveTree(save, node);
    // Closing flushes what is pending into the buffer, so the buffer may be read only after this.
    xmlSaveClose(save);
    return QString::fromUtf8(
        reinterpret_cast<const char*>(xmlBufferContent(buffer.get())), xmlBufferLength(buffer.get()));
}

} // namespace

QString ZRXMLNode::xmlString(SerializationOptions options) const
{
    return serialize(*this, m_node, options, false);
}

QString ZRXMLNode::htmlString(SerializationOptions options) const
{
    return serialize(*this, m_node, options, true);
}

// The element handle shares this node and its store, so changes through either are seen by both.
ZRXMLElement ZRXMLNode::toElement() const
{
    if (!m_node || m_node->type != XML_ELEMENT_NODE)
        return {};
    return ZRXMLNodeAccess::make<ZRXMLElement>(m_store, m_node);
}

// Hashes the node's address: two handles on one node hash alike, and setting its text or moving it
// does not change the hash.
size_t qHash(const ZRXMLNode& node, size_t seed)
{
    return qHash(static_cast<const void*>(ZRXMLNodeAccess::node(node)), seed);
}
