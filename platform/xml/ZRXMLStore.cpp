/*
 * Holds libxml2 documents, parked nodes and retired namespaces as raw pointers and frees them
 * together in the destructor. Merging moves these lists into one store and leaves a forward
 * behind, so a store has to be resolved with root() before nodes are parked on it or unparked. The
 * namespace scope of a document comes from a walk over its elements and is cached under the
 * generation counter that touch() raises.
 */
#include "platform/xml/ZRXMLStore.h"

#include <libxml/parser.h>

#include <QVarLengthArray>

#include <algorithm>

#include <mutex>

namespace {

// Marks documents that only hold nodes made outside any document.
char hiddenDocumentTag;

// An attribute is an xmlAttr, whose layout differs from xmlNode after the leading fields, hence
// the separate call.
void freeNode(xmlNodePtr node)
{
    if (node->type == XML_ATTRIBUTE_NODE)
        xmlFreeProp(reinterpret_cast<xmlAttrPtr>(node));
    else
        xmlFreeNode(node);
}

} // namespace

std::shared_ptr<ZRXMLStore> ZRXMLStore::create(xmlDocPtr document)
{
    auto store = std::make_shared<ZRXMLStore>();
    if (document)
        store->m_documents.push_back(document);
    return store;
}

xmlDocPtr ZRXMLStore::newHiddenDocument()
{
    zr::xml::ensureLibraryInitialized();
    xmlDocPtr document = xmlNewDoc(BAD_CAST "1.0");
    // The address of the tag is the mark, its value is not read; isHiddenDocument compares against
    // this same address.
    document->_private = &hiddenDocumentTag;
    return document;
}

bool ZRXMLStore::isHiddenDocument(const xmlDoc* document)
{
    return document && document->_private == &hiddenDocumentTag;
}

ZRXMLStore::~ZRXMLStore()
{
    // Parked nodes first: freeing an attribute may look at its document's ID
    // table, and their namespace references may point into the documents.
    for (xmlNodePtr node : m_parked)
        freeNode(node);
    // Documents go after the parked nodes also because xmlFreeNode consults the dictionary of the
    // node's document to tell which strings it may free.
    for (xmlDocPtr document : m_documents)
        xmlFreeDoc(document);
    for (xmlNsPtr ns : m_retiredNamespaces)
        xmlFreeNs(ns);
}

std::shared_ptr<ZRXMLStore> ZRXMLStore::root(const std::shared_ptr<ZRXMLStore>& store)
{
    std::shared_ptr<ZRXMLStore> top = store;
    while (top->m_forward)
        top = top->m_forward;
    // Shorten the chain; a store skipped here owns nothing, so losing it is harmless.
    for (std::shared_ptr<ZRXMLStore> step = store; step != top;) {
        // Copied before the link is overwritten, since that link may hold the last reference to
        // the next store. If A forwards to B and B to C, A ends up forwarding straight to C.
        std::shared_ptr<ZRXMLStore> next = step->m_forward;
        step->m_forward = top;
        step = next;
    }
    return top;
}

std::shared_ptr<ZRXMLStore> ZRXMLStore::merge(
    const std::shared_ptr<ZRXMLStore>& a, const std::shared_ptr<ZRXMLStore>& b)
{
    std::shared_ptr<ZRXMLStore> from = root(a);
    std::shared_ptr<ZRXMLStore> into = root(b);
    if (from == into)
        return into;
    into->m_documents.insert(into->m_documents.end(), from->m_documents.begin(), from->m_documents.end());
    // Cleared once copied: two stores listing the same pointer would free it twice.
    from->m_documents.clear();
    into->m_parked.insert(from->m_parked.begin(), from->m_parked.end());
    from->m_parked.clear();
    into->m_retiredNamespaces.insert(
        into->m_retiredNamespaces.end(), from->m_retiredNamespaces.begin(), from->m_retiredNamespaces.end());
    from->m_retiredNamespaces.clear();
    from->m_scopes.clear();
    from->m_forward = into;
    into->touch();
    return into;
}

void ZRXMLStore::park(xmlNodePtr node)
{
    m_parked.insert(node);
}

void ZRXMLStore::unpark(xmlNodePtr node)
{
    m_parked.erase(node);
}

const ZRXMLStore::NamespaceScope& ZRXMLStore::namespaceScope(xmlDocPtr document)
{
    // A new entry has generation 0 while m_generation starts at 1, so the first lookup computes
    // the scope. The returned reference points into the cache, and its contents change when a
    // later call recomputes them.
    CachedScope& cached = m_scopes[document];
    if (cached.generation != m_generation) {
        cached.scope = zr::xml::collectNamespaceScope(reinterpret_cast<xmlNodePtr>(document));
        cached.generation = m_generation;
    }
    return cached.scope;
}

namespace zr::xml {

ZRXMLStore::NamespaceScope collectNamespaceScope(xmlNodePtr top)
{
    ZRXMLStore::NamespaceScope scope;
    if (!top)
        return scope;
    // The namespaces of the elements as they are in the tree (an element
    // added by hand may be in none, whatever its ancestors declare).
    // Compared by pointer first: the elements of one declaration share it.
    bool soleDefault = true;
    // If the elements are all unprefixed and in "u", the sole default is "u". One element p:x
    // bound to "u" as well, or one element in no namespace, leaves it empty.
    const xmlChar* defaultURI = nullptr;
    QVarLengthArray<const xmlChar*, 8> prefixedURIs;
    const auto sameURI = [](const xmlChar* a, const xmlChar* b) { return a == b || xmlStrEqual(a, b); };
    xmlNodePtr node = top;
    while (node) {
        if (node->type == XML_ELEMENT_NODE && soleDefault) {
            const xmlNs* ns = node->ns;
            if (ns && ns->prefix) {
                const xmlChar* uri = ns->href ? ns->href : BAD_CAST "";
                if (std::none_of(prefixedURIs.cbegin(), prefixedURIs.cend(),
                        [&](const xmlChar* known) { return sameURI(known, uri); }))
                    prefixedURIs.append(uri);
            } else if (!ns || !ns->href || !*ns->href) {
                soleDefault = false;
            } else if (!defaultURI) {
                defaultURI = ns->href;
            } else if (!sameURI(defaultURI, ns->href)) {
                soleDefault = false;
            }
        }
        if (node->type == XML_ELEMENT_NODE) {
            for (xmlNsPtr ns = node->nsDef; ns; ns = ns->next) {
                const QByteArray uri(reinterpret_cast<const char*>(ns->href));
                if (!ns->prefix) {
                    // An empty URI takes a default namespace away instead of declaring one, so it
                    // does not count.
                    scope.hasDefaultNamespace = scope.hasDefaultNamespace || !uri.isEmpty();
                    continue;
                }
                const QByteArray prefix(reinterpret_cast<const char*>(ns->prefix));
                const bool known = std::any_of(scope.prefixes.cbegin(), scope.prefixes.cend(),
                    [&](const auto& entry) { return entry.first == prefix; });
                // Parents are visited before their children, so with p bound to "u1" on the root
                // and to "u2" on a child, "u1" is kept.
                if (!known)
                    scope.prefixes.append({prefix, uri});
            }
        }
        // Depth-first walk over element children only: namespaces live on elements.
        xmlNodePtr next = nullptr;
        for (xmlNodePtr child = node->children; child && (node->type == XML_ELEMENT_NODE || node == top);
             child = child->next) {
            if (child->type == XML_ELEMENT_NODE) {
                next = child;
                break;
            }
        }
        // Climbs until a node has a later element sibling. Stopping at top keeps the walk inside
        // the subtree and ends it, as next is then still null.
        while (!next && node && node != top) {
            for (xmlNodePtr sibling = node->next; sibling; sibling = sibling->next) {
                if (sibling->type == XML_ELEMENT_NODE) {
                    next = sibling;
                    break;
                }
            }
            if (!next)
                node = node->parent;
        }
        node = next;
    }
    if (soleDefault && defaultURI
        && std::none_of(prefixedURIs.cbegin(), prefixedURIs.cend(),
            [&](const xmlChar* known) { return sameURI(known, defaultURI); }))
        scope.soleDefaultNamespace = QByteArray(reinterpret_cast<const char*>(defaultURI));
    return scope;
}

void ensureLibraryInitialized()
{
    static std::once_flag once;
    // Threads that arrive during the first call wait until it has finished.
    std::call_once(once, [] { xmlInitParser(); });
}

} // namespace zr::xml
