#pragma once

#include "ZRFoundation/model/proxies/ZRCollectionProxy.h"
#include "ZRFoundation/model/proxies/ZRPublicationProxy.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <memory>
#include <mutex>
#include <optional>

class ZRProxyLibrary;

// A detached picture of a collection hierarchy: root collection proxies with
// their descendants, the publication proxies they hold, publications of no
// collection (unfiled), and indexes by local and by remote identifier.
//
// Registration keeps the invariants: a registered collection is in
// allCollections, links to the tree and is indexed under its identifiers (the
// one registered last wins an identifier); a registered publication likewise,
// with a registration count that deregistration lowers, and a publication
// whose count reaches zero leaves the tree.
//
// Trees live in shared pointers; proxies link to their tree weakly, so a
// proxy never keeps a tree alive nor points at one that is gone. Registration,
// the publication sets, the collection caches and collectionsBeingUpdated are
// serialised by one process-wide re-entrant lock (publicLock()); the indexes,
// roots and children are changed on the caller's thread, one thread at a time.
class ZRCollectionProxyTree : public std::enable_shared_from_this<ZRCollectionProxyTree> {
public:
    struct Private;

    // Without roots.
    static std::shared_ptr<ZRCollectionProxyTree> create();
    // The roots walked: parents, tree links, registrations and indexes filled.
    // Roots keep their identifiers as they are (none given here).
    static std::shared_ptr<ZRCollectionProxyTree> create(
        const ZRCollectionProxy::List& roots, const QString& name = {}, const QString& uuid = {});
    // The mirror of a folder (ZRFolderProxyTree.cpp): a collection proxy per
    // folder named with the folder's name and its relative path, a
    // publication proxy per document (an exact extension match) named with
    // its absolute path, each matched with the library where it can be.
    // Symbolic links are not followed; a folder that cannot be read ends its
    // branch with a log line. Without `recursive` only the top folder is read.
    static std::shared_ptr<ZRCollectionProxyTree> create(const QString& name, const QUrl& directoryURL,
        const QSet<QString>& supportedExtensions, bool recursive,
        const std::shared_ptr<ZRProxyLibrary>& library = nullptr);

    explicit ZRCollectionProxyTree(const Private&);
    ~ZRCollectionProxyTree();
    ZRCollectionProxyTree(const ZRCollectionProxyTree&) = delete;
    ZRCollectionProxyTree& operator=(const ZRCollectionProxyTree&) = delete;

    // The process-wide lock of every tree's registrations and caches.
    static std::recursive_mutex& publicLock();

    // A new tree with copies of the roots (and their subtrees) and of the
    // unfiled publications; no name, uuid or library.
    std::shared_ptr<ZRCollectionProxyTree> copy();

    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    QString uuid() const { return m_uuid; }
    void setUuid(const QString& uuid) { m_uuid = uuid; }
    // The library the tree is checked against; the default library unless set.
    std::shared_ptr<ZRProxyLibrary> library() const;
    void setLibrary(const std::shared_ptr<ZRProxyLibrary>& library) { m_library = library; }

    ZRCollectionProxy::List rootNodes() const { return m_rootNodes; }
    void setRootNodes(const ZRCollectionProxy::List& roots);
    ZRCollectionProxy::List orderedRootNodes() const;
    bool isRootNode(const ZRCollectionProxy& proxy) const;

    const QHash<QString, std::shared_ptr<ZRCollectionProxy>>& collectionByLocalUID() const { return m_collectionByLocalUID; }
    const QHash<QString, std::shared_ptr<ZRCollectionProxy>>& collectionByRemoteUID() const { return m_collectionByRemoteUID; }
    const QHash<QString, std::shared_ptr<ZRPublicationProxy>>& publicationByLocalUID() const { return m_publicationByLocalUID; }
    const QHash<QString, std::shared_ptr<ZRPublicationProxy>>& publicationByRemoteUID() const { return m_publicationByRemoteUID; }
    ZRCollectionProxySet collectionsBeingUpdated() const;

    // --- Registration

    // A collection without a local identifier gets a fresh one; publications
    // are registered with the flag. Children are not.
    void registerCollection(const std::shared_ptr<ZRCollectionProxy>& collection, bool registerPublications);
    void deregisterCollection(const std::shared_ptr<ZRCollectionProxy>& collection);
    void fillParentReferences(const std::shared_ptr<ZRCollectionProxy>& node);
    void registerPublication(const std::shared_ptr<ZRPublicationProxy>& publication);
    void deregisterPublication(const std::shared_ptr<ZRPublicationProxy>& publication);
    // The tree's proxy for either identifier, else a new one; registered and
    // counted once more.
    std::shared_ptr<ZRPublicationProxy> addPublication(
        const QString& name, const QString& localUID, const QString& remoteUID);
    // Out of every collection and out of the tree.
    void removePublication(const std::shared_ptr<ZRPublicationProxy>& publication);
    std::shared_ptr<ZRCollectionProxy> addCopyAsRootNode(const std::shared_ptr<ZRCollectionProxy>& collection);
    void addCopiesOfChildrenAndPublications(
        const std::shared_ptr<ZRCollectionProxy>& source, const std::shared_ptr<ZRCollectionProxy>& destination);
    void removeRootNode(const std::shared_ptr<ZRCollectionProxy>& collection);

    // --- Lookups (null for an empty key or none)

    std::shared_ptr<ZRCollectionProxy> collectionWithLocalUID(const QString& uid) const;
    std::shared_ptr<ZRCollectionProxy> collectionWithRemoteUID(const QString& uid) const;
    std::shared_ptr<ZRPublicationProxy> publicationWithLocalUID(const QString& uid) const;
    std::shared_ptr<ZRPublicationProxy> publicationWithRemoteUID(const QString& uid) const;
    ZRCollectionProxy::List collectionsWithName(const QString& name) const;
    QList<std::shared_ptr<ZRPublicationProxy>> publicationsWithName(const QString& name) const;
    ZRCollectionProxySet collectionsWithPublication(const ZRPublicationProxy& publication) const;
    ZRCollectionProxySet allCollections() const;
    ZRPublicationProxySet allPublications() const;
    ZRPublicationProxySet unfiledPublications();

    // --- Exchange

    void markCollectionsThatShouldBeSent();
    void markCollectionsToBeSent(const QStringList& uids);
    void markPublicationsToBeSentByCollection();
    // Marked to be sent and to send their PDF, whose library file exists, is
    // readable, holds more than 8 bytes and still has the recorded digest.
    QList<std::shared_ptr<ZRPublicationProxy>> publicationsToSendPDFsFor() const;
    QList<std::shared_ptr<ZRPublicationProxy>> publicationsToReceivePDFsFor() const;
    void swapLocalAndRemoteUIDs();
    // Merges `mergedIn` into `receiving`, which ends without roots. Strategy 1
    // merges only matches of a root, or of equal local identifiers, and passes
    // shouldSend down; any other value merges every match.
    static void merge(const std::shared_ptr<ZRCollectionProxyTree>& receiving,
        const std::shared_ptr<ZRCollectionProxyTree>& mergedIn, qint32 strategy);
    std::optional<ZRCollectionProxyPair> findInsertionPoint(const std::shared_ptr<ZRCollectionProxy>& collection);

    QString description();

private:
    friend class ZRCollectionProxy;
    friend class ZRPublicationProxy;
    friend class ZRProxyArchiveReader;

    void initializeWithRoots(const ZRCollectionProxy::List& roots);
    void indexCollection(const std::shared_ptr<ZRCollectionProxy>& collection, bool warn);
    void dropPublication(const std::shared_ptr<ZRPublicationProxy>& publication);
    void setCollectionUpdating(const std::shared_ptr<ZRCollectionProxy>& collection, bool updating);
    // A publication joined or left a collection.
    void dropUnfiledCache();

    QString m_name;
    QString m_uuid;
    mutable std::shared_ptr<ZRProxyLibrary> m_library;
    ZRCollectionProxy::List m_rootNodes;
    ZRPublicationProxySet m_allPublications;
    ZRCollectionProxySet m_allCollections;
    ZRCollectionProxySet m_collectionsBeingUpdated;
    QHash<QString, std::shared_ptr<ZRCollectionProxy>> m_collectionByLocalUID;
    QHash<QString, std::shared_ptr<ZRCollectionProxy>> m_collectionByRemoteUID;
    QHash<QString, std::shared_ptr<ZRPublicationProxy>> m_publicationByLocalUID;
    QHash<QString, std::shared_ptr<ZRPublicationProxy>> m_publicationByRemoteUID;
    std::optional<ZRPublicationProxySet> m_unfiled;
    // While an archive is read: registrations touch only the proxies.
    bool m_decoding = false;
};
