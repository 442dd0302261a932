#pragma once

#include "ZRFoundation/model/proxies/ZRPublicationProxy.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

// Proxy types: a manual collection, a smart collection, any other kind.
inline constexpr qint32 ZRCollectionProxyTypeManual = 0;
inline constexpr qint32 ZRCollectionProxyTypeSmart = 5;
inline constexpr qint32 ZRCollectionProxyTypeOther = 1005;

// One collection in a collection proxy tree: name and type, local and remote
// identifiers, child collection proxies, the publication proxies it holds
// directly, and the flags of an exchange.
//
// Equality (isEqualToCollectionProxy) is by local identifier when both have
// one, else by name and nested children. It is not transitive and follows
// mutable values, so no hash can agree with it: children and roots are lists
// searched by equality, and the tree's registry of collections is by
// identity.
class ZRCollectionProxy : public ZRProxyBase<ZRCollectionProxy> {
public:
    using List = QList<std::shared_ptr<ZRCollectionProxy>>;

    // A new proxy with the name, both identifiers, isChanged, the modification
    // date, type, shouldSend, isMerged and the user data; no children,
    // publications, parent or tree.
    std::shared_ptr<ZRCollectionProxy> copy() const;

    // By type first (1005, then smart, then manual), then by name.
    int compareAlphabetically(const ZRCollectionProxy& other) const;
    bool isEqualToCollectionProxy(const ZRCollectionProxy& other) const;
    // The receiver's local identifier is the other's remote one (and the
    // reverse); empty identifiers never match.
    bool isLocalVersionOf(const ZRCollectionProxy& other) const;
    bool isRemoteVersionOf(const ZRCollectionProxy& other) const;

    // --- Values

    // Index the receiver under the new identifier in its tree (the entry under
    // the former value stays).
    void setLocalUID(const QString& uid);
    void setRemoteUID(const QString& uid);
    // Through the setters, for the whole subtree.
    void swapLocalAndRemoteUIDs();

    bool isMerged() const { return m_isMerged; }
    void setIsMerged(bool flag) { m_isMerged = flag; }
    bool isChanged() const { return m_isChanged; }
    void setIsChanged(bool flag) { m_isChanged = flag; }
    bool shouldSend() const { return m_shouldSend; }
    // The collection's own flag alone.
    void setShouldSend(bool flag) { m_shouldSend = flag; }
    // Sets the flag on the receiver and its direct publications, and with
    // `propagate` on the whole subtree.
    void setShouldSend(bool flag, bool propagate);
    qint32 type() const { return m_type; }
    void setType(qint32 type) { m_type = type; }
    QDateTime modificationDate() const { return m_modificationDate; }
    void setModificationDate(const QDateTime& date) { m_modificationDate = date; }
    QVariant userData() const { return m_userData; }
    void setUserData(const QVariant& data) { m_userData = data; }
    bool isUpdating() const { return m_isUpdating; }
    // The tree's collectionsBeingUpdated follows.
    void setIsUpdating(bool updating);

    bool isPresentLocally() const { return !m_localUID.isEmpty(); }
    bool isPresentRemotely() const { return !m_remoteUID.isEmpty(); }
    bool isAdded() const { return m_localUID.isEmpty(); }
    bool isRemoved() const { return m_remoteUID.isEmpty(); }

    // --- Structure

    List children() const { return m_children; }
    // Stores the list without repeated objects.
    void setChildren(const List& children);
    qsizetype childCount() const { return m_children.size(); }
    List orderedChildren();
    // The child equal to the proxy; null for none.
    std::shared_ptr<ZRCollectionProxy> childEqualTo(const ZRCollectionProxy& proxy) const;
    // Adds a copy of the proxy with copies of its whole subtree, registered
    // with the receiver's tree, and answers the copy. A child equal to the copy
    // already present stays the member.
    // A smart copy with a local identifier is then handed to the smart-child
    // loader, which loads its library collection's publications into it.
    std::shared_ptr<ZRCollectionProxy> addChildCollection(const std::shared_ptr<ZRCollectionProxy>& proxy);
    // What fills a smart child from the library: installed by the library
    // side of the proxies; until then smart children stay as they were copied.
    using SmartChildLoader = std::function<void(const std::shared_ptr<ZRCollectionProxy>& child)>;
    static void setSmartChildLoader(SmartChildLoader loader);
    void removeChild(const std::shared_ptr<ZRCollectionProxy>& child);
    // The whole subtree leaves the tree's registrations.
    void resetTreeProperty();
    // As a root of its tree, else as a child of its parent.
    void removeFromTree();

    std::shared_ptr<ZRCollectionProxy> parent() const;
    void setParent(const std::shared_ptr<ZRCollectionProxy>& parent) { m_parent = parent; }
    std::shared_ptr<ZRCollectionProxyTree> tree() const { return m_tree.lock(); }
    void setTree(const std::shared_ptr<ZRCollectionProxyTree>& tree) { m_tree = tree; }
    std::shared_ptr<ZRCollectionProxy> rootNode();
    // From the topmost ancestor down to the receiver.
    List pathFromRoot();
    // pathFromRoot without the topmost ancestor (the receiver alone for a root).
    List trailToRoot();

    // The first match of the receiver or a child of it with the other proxy
    // or a child of it (one level down on each side).
    std::optional<ZRCollectionProxyPair> firstDescendingEqualCollectionPair(
        const std::shared_ptr<ZRCollectionProxy>& other);
    // Takes the other's remote identifier, its publications and children.
    void mergeWithCollection(const std::shared_ptr<ZRCollectionProxy>& other);

    // --- Publications

    const ZRPublicationProxySet& publications() const { return m_publications; }
    void setPublications(const ZRPublicationProxySet& publications);
    QList<std::shared_ptr<ZRPublicationProxy>> orderedPublications();
    // A proxy of no tree is registered with the receiver's tree and counted
    // once more.
    void addPublication(const std::shared_ptr<ZRPublicationProxy>& publication);
    // The tree's proxy with the same local or else remote identifier, or else
    // a copy, is added; a missing identifier of the found proxy is filled in.
    void addOrMergePublication(const std::shared_ptr<ZRPublicationProxy>& publication);
    void removePublication(const std::shared_ptr<ZRPublicationProxy>& publication, bool recursive = false);
    // Adds every collection of the subtree that holds the publication directly.
    void containsPublication(const ZRPublicationProxy& publication, ZRProxySet<ZRCollectionProxy>& set);
    QList<std::shared_ptr<ZRPublicationProxy>> publicationsWithName(const QString& name) const;
    // The publications of the subtree. With `cached` the answer becomes the
    // receiver's cache; a present cache is answered as it is.
    ZRPublicationProxySet allPublications(bool cached = true);
    // Drops the receiver's caches (not its ancestors').
    void clearCachedPublications();
    QList<std::shared_ptr<ZRPublicationProxy>> publicationsToReceivePDFsFor() const;

    // Marks proxies known only on the remote side, with their publications;
    // subtrees of type 1005 are left alone.
    void markUnmatchedCollectionsToBeSent();

    // A dump of the subtree for debugging.
    QString description();
    void appendDescription(QString& text, const QString& indent, bool isLastChild);

private:
    friend class ZRCollectionProxyTree;
    ZRPublicationProxySet allPublicationsLocked(bool cached);

    List m_children;
    std::optional<List> m_orderedChildren;
    ZRPublicationProxySet m_publications;
    std::optional<QList<std::shared_ptr<ZRPublicationProxy>>> m_orderedPublications;
    std::optional<ZRPublicationProxySet> m_allPublications;
    bool m_isMerged = false;
    bool m_isChanged = false;
    bool m_shouldSend = false;
    bool m_isUpdating = false;
    qint32 m_type = ZRCollectionProxyTypeManual;
    QDateTime m_modificationDate;
    std::weak_ptr<ZRCollectionProxy> m_parent;
    std::weak_ptr<ZRCollectionProxyTree> m_tree;
    QVariant m_userData;
};

using ZRCollectionProxySet = ZRProxySet<ZRCollectionProxy>;

namespace zr::proxies {
// Whether the list holds a proxy equal to this one.
bool containsEqual(const ZRCollectionProxy::List& list, const ZRCollectionProxy& proxy);
} // namespace zr::proxies
