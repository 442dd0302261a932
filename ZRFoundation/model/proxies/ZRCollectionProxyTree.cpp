/*
 * Keeps the registrations of a tree of collection and publication proxies, and marks, copies and
 * merges such trees. Registering an object gives it this tree, and outside decoding also enters it
 * in a set of all objects and in hashes by non-empty local and remote identifier, which the
 * lookups read. Publications also carry a count, raised by registering and lowered by
 * deregistering; at zero the publication is taken out of the collections and the tree. For an
 * exchange, collections are marked first, their publications next, and the PDF lists are then
 * filtered from those flags. A merge uses up the tree merged in, root by root.
 */
#include "ZRFoundation/model/proxies/ZRCollectionProxyTree.h"

#include "ZRFoundation/foundation/FileManagerExtensions.h"
#include "ZRFoundation/foundation/UUID.h"
#include "ZRFoundation/model/proxies/ZRProxyLibrary.h"
#include "platform/core/ZRLog.h"

#include <QFileInfo>

#include <algorithm>

// An empty tag that the constructor asks for. std::make_shared needs a constructor it can call,
// and create() supplies the tag, which puts the new tree under a shared_ptr from the start, as
// shared_from_this() requires.
struct ZRCollectionProxyTree::Private { };

namespace {

// A file holding this little is no document worth sending.
constexpr qint64 smallestSentFile = 9;

} // namespace

ZRCollectionProxyTree::ZRCollectionProxyTree(const Private&) { }

ZRCollectionProxyTree::~ZRCollectionProxyTree() = default;

std::shared_ptr<ZRCollectionProxyTree> ZRCollectionProxyTree::create()
{
    return std::make_shared<ZRCollectionProxyTree>(Private{});
}

std::shared_ptr<ZRCollectionProxyTree> ZRCollectionProxyTree::create(
    const ZRCollectionProxy::List& roots, const QString& name, const QString& uuid)
{
    // The roots are filled in after construction, not in the constructor: fillParentReferences
    // calls shared_from_this(), which works only once a shared_ptr owns the tree.
    auto tree = create();
    tree->m_name = name;
    tree->m_uuid = uuid;
    tree->initializeWithRoots(roots);
    return tree;
}

std::recursive_mutex& ZRCollectionProxyTree::publicLock()
{
    // One lock for all trees of the process, created on first use. It is recursive, so a thread
    // already holding it can call methods that take it again.
    static std::recursive_mutex lock;
    return lock;
}

void ZRCollectionProxyTree::initializeWithRoots(const ZRCollectionProxy::List& roots)
{
    m_rootNodes.clear();
    // Null entries and repeated pointers are left out. The comparison is by object, so two
    // different roots that count as equal proxies both stay.
    for (const auto& root : roots)
        if (root && !m_rootNodes.contains(root))
            m_rootNodes.append(root);
    for (const auto& root : ZRCollectionProxy::List(m_rootNodes))
        fillParentReferences(root);
}

std::shared_ptr<ZRProxyLibrary> ZRCollectionProxyTree::library() const
{
    // Looked up on first use and then kept. While the default library is null, the next call asks
    // again.
    if (!m_library)
        m_library = ZRProxyLibrary::defaultLibrary();
    return m_library;
}

void ZRCollectionProxyTree::setRootNodes(const ZRCollectionProxy::List& roots)
{
    // Replaces the list only. Unlike initializeWithRoots, it registers nothing and sets no parent
    // or tree.
    m_rootNodes = roots;
}

ZRCollectionProxy::List ZRCollectionProxyTree::orderedRootNodes() const
{
    ZRCollectionProxy::List ordered = m_rootNodes;
    // The sort is stable, so roots that compare equal keep their order from m_rootNodes. merge
    // takes the last entry of this list and findInsertionPoint walks it from the front, so both
    // depend on the order.
    std::stable_sort(ordered.begin(), ordered.end(),
        [](const auto& a, const auto& b) { return a->compareAlphabetically(*b) < 0; });
    return ordered;
}

bool ZRCollectionProxyTree::isRootNode(const ZRCollectionProxy& proxy) const
{
    // Tested by proxy equality, not identity: a collection that is no root itself still answers
    // true when it equals one.
    return zr::proxies::containsEqual(m_rootNodes, proxy);
}

ZRCollectionProxySet ZRCollectionProxyTree::collectionsBeingUpdated() const
{
    const std::lock_guard lock(publicLock());
    return m_collectionsBeingUpdated;
}

void ZRCollectionProxyTree::dropUnfiledCache()
{
    const std::lock_guard lock(publicLock());
    // The cached set is derived from what the collections hold directly, so it is out of date as
    // soon as a collection gains or loses a publication.
    m_unfiled.reset();
}

void ZRCollectionProxyTree::setCollectionUpdating(const std::shared_ptr<ZRCollectionProxy>& collection, bool updating)
{
    const std::lock_guard lock(publicLock());
    if (updating)
        m_collectionsBeingUpdated.insert(collection);
    else
        m_collectionsBeingUpdated.remove(collection.get());
}

// --- Registration

void ZRCollectionProxyTree::indexCollection(const std::shared_ptr<ZRCollectionProxy>& collection, bool warn)
{
    const auto indexUnder = [&](QHash<QString, std::shared_ptr<ZRCollectionProxy>>& index, const QString& uid,
                                const char* warning) {
        // Collections without an identifier would otherwise all share the empty key and replace
        // one another.
        if (uid.isEmpty())
            return;
        // The warning is for a different object under the same identifier; registering the same
        // collection again logs nothing.
        if (warn)
            if (const auto existing = index.value(uid); existing && existing != collection)
                ZRLogInfo(QString::fromLatin1(warning).arg(uid, existing->description()));
        // The later collection wins: if A and then B are indexed under "x", a lookup of "x"
        // answers B, while both remain in m_allCollections.
        index.insert(uid, collection);
    };
    indexUnder(m_collectionByLocalUID, collection->localUID(),
        "WARNING! Existing collection in the hierarchy with local UID %1:\n%2");
    indexUnder(m_collectionByRemoteUID, collection->remoteUID(), "WARNING! Existing collection with remote UID %1:\n%2");
}

void ZRCollectionProxyTree::fillParentReferences(const std::shared_ptr<ZRCollectionProxy>& node)
{
    if (!node)
        return;
    node->setTree(shared_from_this());
    // Counts one for each collection holding the publication: a proxy held by two collections of
    // the subtree has its count raised by two.
    for (const auto& publication : node->publications().values())
        registerPublication(publication);
    {
        const std::lock_guard lock(publicLock());
        m_allCollections.insert(node);
    }
    // No warnings on this path. A node is indexed before its children, so a child sharing its
    // parent's identifier takes over the entry.
    indexCollection(node, false);
    // The children get their parent here and their tree in the recursive call. The structure must
    // be free of cycles, or the recursion would not end.
    for (const auto& child : node->children()) {
        child->setParent(node);
        fillParentReferences(child);
    }
}

void ZRCollectionProxyTree::registerCollection(const std::shared_ptr<ZRCollectionProxy>& collection, bool registerPublications)
{
    if (!collection)
        return;
    // Written straight to the field, as the setter would index the identifier itself;
    // indexCollection does that below, once the tree is set. A registered collection therefore has
    // a local identifier, and its isAdded() answers false from here on.
    if (collection->m_localUID.isEmpty())
        collection->m_localUID = zr::uuid();
    collection->setTree(shared_from_this());
    // During decoding the collection gets only its identifier and tree; the set and the indexes
    // are left untouched.
    if (!m_decoding) {
        {
            const std::lock_guard lock(publicLock());
            m_allCollections.insert(collection);
        }
        indexCollection(collection, true);
    }
    if (registerPublications)
        for (const auto& publication : collection->publications().values())
            registerPublication(publication);
}

void ZRCollectionProxyTree::deregisterCollection(const std::shared_ptr<ZRCollectionProxy>& collection)
{
    if (!collection)
        return;
    // Only the object itself: another root equal to it stays a root.
    m_rootNodes.removeOne(collection);
    {
        const std::lock_guard lock(publicLock());
        m_allCollections.remove(collection.get());
    }
    collection->setTree(nullptr);
    if (!collection->localUID().isEmpty())
        m_collectionByLocalUID.remove(collection->localUID());
    if (!collection->remoteUID().isEmpty())
        m_collectionByRemoteUID.remove(collection->remoteUID());
    // A former root is already off m_rootNodes here, so a publication whose count reaches zero is
    // removed from the remaining roots only.
    for (const auto& publication : collection->publications().values())
        deregisterPublication(publication);
}

void ZRCollectionProxyTree::registerPublication(const std::shared_ptr<ZRPublicationProxy>& publication)
{
    if (!publication)
        return;
    const std::lock_guard lock(publicLock());
    publication->setTree(shared_from_this());
    publication->setRegistrationCount(publication->registrationCount() + 1);
    // During decoding only the tree and the count are set. The count must still rise, because
    // later deregistrations lower it.
    if (m_decoding)
        return;
    m_allPublications.insert(publication);
    if (!publication->localUID().isEmpty())
        m_publicationByLocalUID.insert(publication->localUID(), publication);
    if (!publication->remoteUID().isEmpty())
        m_publicationByRemoteUID.insert(publication->remoteUID(), publication);
    m_unfiled.reset();
}

void ZRCollectionProxyTree::deregisterPublication(const std::shared_ptr<ZRPublicationProxy>& publication)
{
    if (!publication)
        return;
    {
        const std::lock_guard lock(publicLock());
        // This check and the two after it only log; the deregistration goes on whatever they find.
        if (!m_allPublications.contains(publication.get()))
            ZRLogInfo(QStringLiteral("Publication %1 is not present when deregistering!").arg(publication->description()));
        if (const auto linked = publication->tree(); linked && linked.get() != this)
            ZRLogInfo(QStringLiteral("property 'tree' of publication %1 has unexpected value when deregistering!")
                          .arg(publication->description()));
        if (publication->registrationCount() < 0)
            ZRLogInfo(QStringLiteral("Registration count should not be below 0"));
        publication->setTree(nullptr);
        publication->setRegistrationCount(publication->registrationCount() - 1);
        m_unfiled.reset();
    }
    // A count going from 2 to 1 leaves the publication in the set and indexes; going from 1 to 0
    // removes it everywhere. This runs after the lock is released, and dropPublication takes it
    // again for its own part.
    if (publication->registrationCount() == 0)
        removePublication(publication);
}

std::shared_ptr<ZRPublicationProxy> ZRCollectionProxyTree::addPublication(
    const QString& name, const QString& localUID, const QString& remoteUID)
{
    // The local identifier decides before the remote one. A proxy found either way is reused as it
    // is, and the name passed in is then ignored.
    std::shared_ptr<ZRPublicationProxy> publication = publicationWithLocalUID(localUID);
    if (!publication)
        publication = publicationWithRemoteUID(remoteUID);
    if (!publication) {
        publication = ZRPublicationProxy::create(name, localUID, remoteUID);
        // Indexed here as well as in registerPublication, since that method skips the indexes
        // during decoding and a second call with the same identifier must still find this proxy.
        if (!localUID.isEmpty())
            m_publicationByLocalUID.insert(localUID, publication);
        if (!remoteUID.isEmpty())
            m_publicationByRemoteUID.insert(remoteUID, publication);
    }
    registerPublication(publication);
    // registerPublication has already added one, so each call raises the count by two. A single
    // deregistration then leaves it above zero, which lets a publication stay in the tree without
    // a collection holding it.
    publication->setRegistrationCount(publication->registrationCount() + 1);
    return publication;
}

void ZRCollectionProxyTree::removePublication(const std::shared_ptr<ZRPublicationProxy>& publication)
{
    if (!publication)
        return;
    // The collections let go of the publication before the tree drops it. The loop runs over a
    // copy of the root list, so a change to that list during the walk cannot disturb it.
    for (const auto& root : ZRCollectionProxy::List(m_rootNodes))
        root->removePublication(publication, true);
    dropPublication(publication);
}

void ZRCollectionProxyTree::dropPublication(const std::shared_ptr<ZRPublicationProxy>& publication)
{
    // Clears the tree's own set and indexes and leaves the collections alone; removePublication
    // deals with those beforehand.
    const std::lock_guard lock(publicLock());
    m_allPublications.remove(publication.get());
    const auto unindex = [&](QHash<QString, std::shared_ptr<ZRPublicationProxy>>& index, const QString& uid) {
        if (uid.isEmpty())
            return;
        const auto found = index.value(uid);
        if (found != publication)
            ZRLogInfo(QStringLiteral("Publication mismatch:%1 != %2")
                          .arg(found ? found->description() : QStringLiteral("(null)"), publication->description()));
        index.remove(uid);
    };
    unindex(m_publicationByLocalUID, publication->localUID());
    unindex(m_publicationByRemoteUID, publication->remoteUID());
    m_unfiled.reset();
}

std::shared_ptr<ZRCollectionProxy> ZRCollectionProxyTree::addCopyAsRootNode(const std::shared_ptr<ZRCollectionProxy>& collection)
{
    if (!collection)
        return nullptr;
    // This changes the argument itself: the collection passed in loses its parent link.
    collection->setParent(nullptr);
    const auto root = collection->copy();
    m_rootNodes.append(root);
    // Registration comes before the publications are added, because addOrMergePublication looks
    // for existing proxies through the collection's tree. The flag is false as the fresh copy
    // holds no publications yet.
    registerCollection(root, false);
    for (const auto& publication : collection->publications().values())
        root->addOrMergePublication(publication);
    addCopiesOfChildrenAndPublications(collection, root);
    return root;
}

void ZRCollectionProxyTree::addCopiesOfChildrenAndPublications(
    const std::shared_ptr<ZRCollectionProxy>& source, const std::shared_ptr<ZRCollectionProxy>& destination)
{
    // Copies are handed over so that the source's proxies stay with their own tree. The children
    // below need no such step, as addChildCollection copies the subtree itself.
    for (const auto& publication : source->publications().values())
        destination->addOrMergePublication(publication->copy());
    for (const auto& child : source->children())
        destination->addChildCollection(child);
}

void ZRCollectionProxyTree::removeRootNode(const std::shared_ptr<ZRCollectionProxy>& collection)
{
    if (!collection)
        return;
    // This also takes the object off m_rootNodes, so no separate removal is needed.
    deregisterCollection(collection);
}

std::shared_ptr<ZRCollectionProxyTree> ZRCollectionProxyTree::copy()
{
    // Starts from an empty tree; the name and UUID are not carried over.
    auto tree = create();
    for (const auto& root : m_rootNodes)
        tree->addCopyAsRootNode(root);
    // Copying the roots brings along only publications held by some collection. The unfiled ones
    // need this pass, and are recreated from their name and two identifiers alone.
    for (const auto& publication : unfiledPublications())
        tree->addPublication(publication->name(), publication->localUID(), publication->remoteUID());
    return tree;
}

// --- Lookups

std::shared_ptr<ZRCollectionProxy> ZRCollectionProxyTree::collectionWithLocalUID(const QString& uid) const
{
    // Null for an empty or unknown identifier: QHash::value answers a default-constructed pointer
    // when the key is missing. The three lookups below work the same way.
    return uid.isEmpty() ? nullptr : m_collectionByLocalUID.value(uid);
}

std::shared_ptr<ZRCollectionProxy> ZRCollectionProxyTree::collectionWithRemoteUID(const QString& uid) const
{
    return uid.isEmpty() ? nullptr : m_collectionByRemoteUID.value(uid);
}

std::shared_ptr<ZRPublicationProxy> ZRCollectionProxyTree::publicationWithLocalUID(const QString& uid) const
{
    return uid.isEmpty() ? nullptr : m_publicationByLocalUID.value(uid);
}

std::shared_ptr<ZRPublicationProxy> ZRCollectionProxyTree::publicationWithRemoteUID(const QString& uid) const
{
    return uid.isEmpty() ? nullptr : m_publicationByRemoteUID.value(uid);
}

ZRCollectionProxy::List ZRCollectionProxyTree::collectionsWithName(const QString& name) const
{
    ZRCollectionProxy::List named;
    // Walks the whole set, as names have no index. The match is exact and case-sensitive, and
    // several collections may share a name.
    for (const auto& collection : allCollections())
        if (collection->name() == name)
            named.append(collection);
    return named;
}

QList<std::shared_ptr<ZRPublicationProxy>> ZRCollectionProxyTree::publicationsWithName(const QString& name) const
{
    QList<std::shared_ptr<ZRPublicationProxy>> named;
    for (const auto& publication : allPublications())
        if (publication->name() == name)
            named.append(publication);
    return named;
}

ZRCollectionProxySet ZRCollectionProxyTree::collectionsWithPublication(const ZRPublicationProxy& publication) const
{
    ZRCollectionProxySet holders;
    for (const auto& root : m_rootNodes)
        root->containsPublication(publication, holders);
    return holders;
}

ZRCollectionProxySet ZRCollectionProxyTree::allCollections() const
{
    // The answer is a copy made under the lock, so callers can loop over it without holding the
    // lock while registrations change the original.
    const std::lock_guard lock(publicLock());
    return m_allCollections;
}

ZRPublicationProxySet ZRCollectionProxyTree::allPublications() const
{
    const std::lock_guard lock(publicLock());
    return m_allPublications;
}

ZRPublicationProxySet ZRCollectionProxyTree::unfiledPublications()
{
    const std::lock_guard lock(publicLock());
    // Computed once and kept until a registration, a removal or dropUnfiledCache resets it.
    if (!m_unfiled) {
        // From the collections' own publications, not from their caches of
        // all publications, which an addition to a descendant leaves stale.
        ZRPublicationProxySet unfiled = m_allPublications;
        ZRCollectionProxy::List pending = m_rootNodes;
        // Visits all collections with a list used as a stack; the order does not matter to a
        // subtraction. With publications a, b and c, a root holding a and its child holding b, the
        // result is c.
        while (!pending.isEmpty()) {
            const auto collection = pending.takeLast();
            unfiled.subtract(collection->publications());
            pending.append(collection->children());
        }
        m_unfiled = unfiled;
    }
    return *m_unfiled;
}

// --- Exchange

void ZRCollectionProxyTree::markCollectionsThatShouldBeSent()
{
    for (const auto& root : m_rootNodes)
        root->markUnmatchedCollectionsToBeSent();
}

void ZRCollectionProxyTree::markCollectionsToBeSent(const QStringList& uids)
{
    ZRLogInfo(QStringLiteral("Mark collections with the following UUIDs to be sent:\n%1").arg(uids.join(QLatin1Char('\n'))));
    for (const QString& uid : uids) {
        // The remote identifier is tried only when no collection has this local one; an identifier
        // matching neither is passed over. The flag then spreads to the whole subtree.
        auto collection = collectionWithLocalUID(uid);
        if (!collection)
            collection = collectionWithRemoteUID(uid);
        if (collection)
            collection->setShouldSend(true, true);
    }
}

void ZRCollectionProxyTree::markPublicationsToBeSentByCollection()
{
    // Works from the collections' flags, so these must be set beforehand. It only sets publication
    // flags and clears none, so earlier marks remain.
    for (const auto& collection : allCollections())
        if (collection->shouldSend())
            for (const auto& publication : collection->allPublications())
                publication->setShouldSend(true);
}

QList<std::shared_ptr<ZRPublicationProxy>> ZRCollectionProxyTree::publicationsToSendPDFsFor() const
{
    QList<std::shared_ptr<ZRPublicationProxy>> sendable;
    const std::shared_ptr<ZRProxyLibrary> lookups = library();
    if (!lookups)
        return sendable;
    for (const auto& publication : allPublications()) {
        if (!publication->shouldSend() || !publication->shouldSendPDF())
            continue;
        // The file is found by local identifier, so a publication the library has no file for is
        // left out.
        const auto file = lookups->primaryFileOfPublication(publication->localUID());
        if (!file || file->path.isEmpty())
            continue;
        const QFileInfo info(file->path);
        // These cheap tests come before the digest, which has to read the file. A file of 8 bytes
        // is skipped, one of 9 passes.
        if (!info.isFile() || !info.isReadable() || info.size() < smallestSentFile)
            continue;
        // The file must still match the digest the library recorded, compared without regard to
        // case, so one altered since is not offered. The empty test matters: a failed digest would
        // otherwise equal a missing recorded one.
        const QString digest = zr::md5DigestStringAtPath(file->path);
        if (!digest.isEmpty() && digest.toLower() == file->md5.toLower())
            sendable.append(publication);
    }
    return sendable;
}

QList<std::shared_ptr<ZRPublicationProxy>> ZRCollectionProxyTree::publicationsToReceivePDFsFor() const
{
    QList<std::shared_ptr<ZRPublicationProxy>> wanted;
    // Goes by the two flags alone; unlike the sending side, no library or file is consulted.
    for (const auto& publication : allPublications())
        if (publication->shouldSend() && publication->shouldReceivePDF())
            wanted.append(publication);
    return wanted;
}

void ZRCollectionProxyTree::swapLocalAndRemoteUIDs()
{
    // The indexes trade places before the objects do. For a collection with local "A" and remote
    // "B", the local index then already holds it under "B", and no entry for the former local
    // value "A" is left there.
    std::swap(m_collectionByLocalUID, m_collectionByRemoteUID);
    std::swap(m_publicationByLocalUID, m_publicationByRemoteUID);
    for (const auto& root : m_rootNodes)
        root->swapLocalAndRemoteUIDs();
    // Taken from the flat set rather than through the collections, so this loop does not swap a
    // publication back because a second collection holds it too.
    for (const auto& publication : allPublications())
        publication->swapLocalAndRemoteUIDs();
}

std::optional<ZRCollectionProxyPair> ZRCollectionProxyTree::findInsertionPoint(
    const std::shared_ptr<ZRCollectionProxy>& collection)
{
    // The first root in sorted order that yields a pair wins, even if a later one would match too.
    // In the pair, firstObject comes from this tree and secondObject from the collection passed in
    // or its children.
    for (const auto& root : orderedRootNodes())
        if (auto pair = root->firstDescendingEqualCollectionPair(collection))
            return pair;
    return std::nullopt;
}

void ZRCollectionProxyTree::merge(const std::shared_ptr<ZRCollectionProxyTree>& receiving,
    const std::shared_ptr<ZRCollectionProxyTree>& mergedIn, qint32 strategy)
{
    // A tree cannot be merged into itself, since the loop below empties the root list of the one
    // merged in.
    if (!receiving || !mergedIn || receiving == mergedIn)
        return;
    // Every pass takes a root or a child of a root out of the tree merged in;
    // the bound only guards against a pass that could not.
    qsizetype passesLeft = mergedIn->allCollections().size() + mergedIn->m_rootNodes.size() + 1;
    while (!mergedIn->m_rootNodes.isEmpty()) {
        if (passesLeft-- <= 0) {
            ZRLogError(QStringLiteral("Merging proxy trees made no progress; %1 roots left unmerged")
                           .arg(mergedIn->m_rootNodes.size()));
            return;
        }
        // Chosen anew in each pass, because the previous one may have removed only a child and
        // left its root in place.
        const std::shared_ptr<ZRCollectionProxy> candidate = mergedIn->orderedRootNodes().last();
        const std::optional<ZRCollectionProxyPair> pair = receiving->findInsertionPoint(candidate);
        bool usable = pair.has_value();
        // Strategy 1 is stricter: the matched object must equal a root of the tree merged in, or
        // share a non-empty local identifier with its partner. A child matching by name alone is
        // refused, and its whole root is then copied over. Other strategies accept any pair.
        if (usable && strategy == 1) {
            const QString mine = pair->firstObject->localUID();
            usable = mergedIn->isRootNode(*pair->secondObject)
                || (!mine.isEmpty() && mine == pair->secondObject->localUID());
        }
        if (!usable) {
            // Copied before it is removed, because removal deregisters its publications and may
            // drop them from the collections.
            receiving->addCopyAsRootNode(candidate);
            mergedIn->removeRootNode(candidate);
            continue;
        }
        pair->firstObject->mergeWithCollection(pair->secondObject);
        // If a child was matched, its root stays and is examined again: for root R with child C,
        // one pass merges C and a later one handles R without it.
        pair->secondObject->removeFromTree();
        // The result is true if either side was to be sent, and it is written to the whole merged
        // subtree, so false overwrites the descendants' flags as well. The pair still holds
        // secondObject, so its flag can be read after the removal.
        if (strategy == 1)
            pair->firstObject->setShouldSend(
                pair->secondObject->shouldSend() ? true : pair->firstObject->shouldSend(), true);
    }
}

QString ZRCollectionProxyTree::description()
{
    // Both values go into a single arg() call, which replaces them in one pass; a "%2" inside the
    // name is thus left as text.
    QString text = QStringLiteral("%1 (UID:%2)\n").arg(m_name, m_uuid);
    for (const auto& root : orderedRootNodes())
        root->appendDescription(text, QString(), false);
    return text;
}
