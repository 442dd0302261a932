#pragma once

// Internal to platform/xml: who frees the libxml2 memory behind node handles.

#include <libxml/tree.h>

#include <QByteArray>
#include <QList>
#include <QPair>

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Owns a group of libxml2 documents and the nodes that were taken out of them.
//
// Every node handle keeps a store alive, and nothing a store owns is freed
// before the store itself goes, so a handle never dangles: a node removed from
// its parent is parked here rather than freed. When a node moves between two
// documents of different stores, the two stores merge: the source hands its
// documents and parked nodes to the destination and forwards to it, so handles
// that still hold the source keep everything alive. Only roots own memory and
// only roots gain forwards, so the forward links form a forest and cannot make
// a reference cycle.
//
// A store and its nodes belong to one thread at a time.
class ZRXMLStore {
public:
    // The namespace prefixes a document declares and whether any element of it
    // declares a default namespace; recomputed only after a change.
    struct NamespaceScope {
        QList<QPair<QByteArray, QByteArray>> prefixes; // prefix, URI; the first declaration of a prefix wins
        bool hasDefaultNamespace = false;
        // The namespace every element written without a prefix is in, when
        // there is one such namespace and no element written with a prefix
        // is in it; empty otherwise. In such a tree an element's name as
        // written is its local name in this namespace.
        QByteArray soleDefaultNamespace;
    };

    // Takes ownership of `document`.
    static std::shared_ptr<ZRXMLStore> create(xmlDocPtr document);

    // A standalone document for nodes made outside any document; the node
    // accessors treat it as "no parent, no document".
    static xmlDocPtr newHiddenDocument();
    static bool isHiddenDocument(const xmlDoc* document);

    ZRXMLStore() = default;
    ZRXMLStore(const ZRXMLStore&) = delete;
    ZRXMLStore& operator=(const ZRXMLStore&) = delete;
    ~ZRXMLStore();

    // The store that owns the memory now (follows forwards).
    static std::shared_ptr<ZRXMLStore> root(const std::shared_ptr<ZRXMLStore>& store);
    // Makes both stores one; answers the surviving root.
    static std::shared_ptr<ZRXMLStore> merge(
        const std::shared_ptr<ZRXMLStore>& a, const std::shared_ptr<ZRXMLStore>& b);

    // Called on a root.
    void park(xmlNodePtr node);
    void unpark(xmlNodePtr node);
    // A namespace declaration taken off an element; freed with the store, as
    // a reference to it may survive in a parked node.
    void retire(xmlNsPtr ns) { m_retiredNamespaces.push_back(ns); }
    bool isParked(xmlNodePtr node) const { return m_parked.count(node) != 0; }
    // Every change of a tree goes through here so cached scopes are recomputed.
    void touch() { ++m_generation; }
    const NamespaceScope& namespaceScope(xmlDocPtr document);

private:
    struct CachedScope {
        quint64 generation = 0;
        NamespaceScope scope;
    };

    std::vector<xmlDocPtr> m_documents;
    std::unordered_set<xmlNodePtr> m_parked;
    std::vector<xmlNsPtr> m_retiredNamespaces;
    std::shared_ptr<ZRXMLStore> m_forward;
    quint64 m_generation = 1;
    std::unordered_map<xmlDocPtr, CachedScope> m_scopes;
};

namespace zr::xml {

// Collects the namespace declarations of a subtree (the whole document when
// given the document node).
ZRXMLStore::NamespaceScope collectNamespaceScope(xmlNodePtr top);

// libxml2's global set-up, done once per process whatever thread asks first.
void ensureLibraryInitialized();

} // namespace zr::xml
