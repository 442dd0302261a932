/*
 * Implements one node of a tree of collections, which holds child collections and publications and
 * carries a local and a remote identifier by which two trees can be matched. Merging walks another
 * node's content, reuses what this tree already knows and adds the rest as copies, so the other
 * tree keeps its own nodes. Identifier and membership changes are passed on to the owning
 * ZRCollectionProxyTree when there is one. Sorted lists and the union of publications are computed
 * on request and kept until reset. Many methods call shared_from_this(), so a node must be owned
 * by a shared_ptr.
 */
#include "ZRFoundation/model/proxies/ZRCollectionProxy.h"

#include "ZRFoundation/model/proxies/ZRCollectionProxyTree.h"
#include "platform/core/ZRLog.h"

#include <algorithm>
#include <mutex>

namespace zr::proxies {

bool containsEqual(const ZRCollectionProxy::List& list, const ZRCollectionProxy& proxy)
{
    return std::any_of(list.cbegin(), list.cend(),
        [&](const auto& member) { return member.get() == &proxy || member->isEqualToCollectionProxy(proxy); });
}

} // namespace zr::proxies

namespace {

using zr::proxies::containsEqual;

// Every member of `part` has an equal in `whole`.
bool nestedIn(const ZRCollectionProxy::List& part, const ZRCollectionProxy::List& whole)
{
    // all_of is true for an empty list, so a collection without children nests in any other.
    return std::all_of(part.cbegin(), part.cend(), [&](const auto& member) { return containsEqual(whole, *member); });
}

// Parent chains are short; a chain this long has come back on itself.
constexpr int maximumAncestry = 100000;

} // namespace

// Sets the state flags on top of what copyIdentity() delivers. Children and publications are not
// filled in here; addChildCollection() has the tree add copies of them afterwards.
std::shared_ptr<ZRCollectionProxy> ZRCollectionProxy::copy() const
{
    auto proxy = copyIdentity();
    proxy->m_isChanged = m_isChanged;
    proxy->m_modificationDate = m_modificationDate;
    proxy->m_type = m_type;
    proxy->m_shouldSend = m_shouldSend;
    proxy->m_isMerged = m_isMerged;
    proxy->m_userData = m_userData;
    return proxy;
}

int ZRCollectionProxy::compareAlphabetically(const ZRCollectionProxy& other) const
{
    if (m_type == other.m_type)
        return zr::proxies::compareNames(m_name, other.m_name);
    // The greater type number sorts first: type 1 against type 3 returns 1, which puts type 3
    // ahead. The cast to quint32 makes a negative type count as a very large one.
    return quint32(m_type) < quint32(other.m_type) ? 1 : -1;
}

bool ZRCollectionProxy::isEqualToCollectionProxy(const ZRCollectionProxy& other) const
{
    if (this == &other)
        return true;
    // When both sides have a local identifier it decides alone, and neither names nor children are
    // looked at.
    if (!m_localUID.isEmpty() && !other.m_localUID.isEmpty())
        return m_localUID == other.m_localUID;
    // Without two local identifiers the name has to match, and a nameless collection equals
    // nothing but itself.
    if (m_name.isEmpty() || m_name != other.m_name)
        return false;
    // One side's children must all have equals on the other side. Children {A} and {A, B} pass, as
    // do none and {A}; {A, C} and {A, B} fail. Comparing children can recurse down both trees.
    return nestedIn(m_children, other.m_children) || nestedIn(other.m_children, m_children);
}

bool ZRCollectionProxy::isLocalVersionOf(const ZRCollectionProxy& other) const
{
    // Without the empty check, two collections that both lack the identifier in question would
    // match.
    return !m_localUID.isEmpty() && m_localUID == other.m_remoteUID;
}

bool ZRCollectionProxy::isRemoteVersionOf(const ZRCollectionProxy& other) const
{
    return !m_remoteUID.isEmpty() && m_remoteUID == other.m_localUID;
}

// --- Identifiers and flags

void ZRCollectionProxy::setLocalUID(const QString& uid)
{
    if (!m_localUID.isEmpty() && m_localUID == uid)
        return;
    m_localUID = uid;
    // The tree's index finds collections by identifier; an empty one is left out, since all
    // collections without an identifier would share that key.
    if (const auto owner = tree(); owner && !uid.isEmpty())
        owner->m_collectionByLocalUID.insert(uid, shared_from_this());
}

void ZRCollectionProxy::setRemoteUID(const QString& uid)
{
    if (!m_remoteUID.isEmpty() && m_remoteUID == uid)
        return;
    m_remoteUID = uid;
    if (const auto owner = tree(); owner && !uid.isEmpty())
        owner->m_collectionByRemoteUID.insert(uid, shared_from_this());
}

void ZRCollectionProxy::swapLocalAndRemoteUIDs()
{
    // Both values are saved first because setLocalUID() overwrites the member that setRemoteUID()
    // needs. Going through the setters also enters the swapped values in the tree's indexes.
    const QString local = m_localUID;
    const QString remote = m_remoteUID;
    setLocalUID(remote);
    setRemoteUID(local);
    for (const auto& child : m_children)
        child->swapLocalAndRemoteUIDs();
}

void ZRCollectionProxy::setShouldSend(bool flag, bool propagate)
{
    // The node's own publications follow the flag in either case; `propagate` only decides whether
    // the subcollections do too.
    m_shouldSend = flag;
    for (const auto& publication : m_publications)
        publication->setShouldSend(flag);
    if (propagate)
        for (const auto& child : m_children)
            child->setShouldSend(flag, true);
}

void ZRCollectionProxy::setIsUpdating(bool updating)
{
    // Returning on an unchanged value keeps the tree from being told twice about the same state.
    if (m_isUpdating == updating)
        return;
    m_isUpdating = updating;
    if (const auto owner = tree())
        owner->setCollectionUpdating(shared_from_this(), updating);
}

void ZRCollectionProxy::markUnmatchedCollectionsToBeSent()
{
    if (m_type == ZRCollectionProxyTypeOther)
        return;
    // Unmatched means known remotely but not locally: a remote identifier is set and the local one
    // is empty.
    if (!m_remoteUID.isEmpty() && m_localUID.isEmpty()) {
        m_shouldSend = true;
        for (const auto& publication : m_publications)
            publication->setShouldSend(true);
    }
    // A child already marked for sending is passed over together with its whole subtree.
    for (const auto& child : m_children)
        if (!child->shouldSend())
            child->markUnmatchedCollectionsToBeSent();
}

// --- Structure

void ZRCollectionProxy::setChildren(const List& children)
{
    // Null entries and repeated pointers are dropped. Only the list changes here: parents and the
    // tree's registration are left as they are.
    m_children.clear();
    for (const auto& child : children)
        if (child && !m_children.contains(child))
            m_children.append(child);
    m_orderedChildren.reset();
}

ZRCollectionProxy::List ZRCollectionProxy::orderedChildren()
{
    if (!m_orderedChildren) {
        List ordered = m_children;
        // The stable sort keeps children that compare as equal in their order of insertion.
        std::stable_sort(ordered.begin(), ordered.end(),
            [](const auto& a, const auto& b) { return a->compareAlphabetically(*b) < 0; });
        m_orderedChildren = ordered;
    }
    return *m_orderedChildren;
}

std::shared_ptr<ZRCollectionProxy> ZRCollectionProxy::childEqualTo(const ZRCollectionProxy& proxy) const
{
    // Identity is tried over the whole list first, so that an equal sibling standing earlier can't
    // be returned in place of the very object asked for.
    for (const auto& child : m_children)
        if (child.get() == &proxy)
            return child;
    for (const auto& child : m_children)
        if (child->isEqualToCollectionProxy(proxy))
            return child;
    return nullptr;
}

namespace {

std::mutex& smartChildLoaderLock()
{
    static std::mutex lock;
    return lock;
}

ZRCollectionProxy::SmartChildLoader& smartChildLoader()
{
    static ZRCollectionProxy::SmartChildLoader loader;
    return loader;
}

} // namespace

std::shared_ptr<ZRCollectionProxy> ZRCollectionProxy::addChildCollection(const std::shared_ptr<ZRCollectionProxy>& proxy)
{
    if (!proxy)
        return nullptr;
    // The tree receives a copy, so the caller's node keeps its own parent and tree. Callers must
    // go on with the returned node, not the one they passed in.
    const std::shared_ptr<ZRCollectionProxy> added = proxy->copy();
    const std::shared_ptr<ZRCollectionProxyTree> owner = tree();
    if (!owner)
        ZRLogWarning(QStringLiteral("Tree is nil!"));
    if (containsEqual(m_children, *added))
        ZRLogWarning(QStringLiteral("Child collection '%1' already contained by %2").arg(added->name(), m_name));
    else
        m_children.append(added);
    added->setParent(shared_from_this());
    if (owner) {
        owner->registerCollection(added, false);
        owner->addCopiesOfChildrenAndPublications(proxy, added);
    }
    m_orderedChildren.reset();
    // The loader is called with the new node last, after its parent has been set and, given a
    // tree, its registration and content are in place.
    if (added->type() == ZRCollectionProxyTypeSmart && !added->localUID().isEmpty()) {
        SmartChildLoader loader;
        {
            // The loader is copied under the lock and called after its release. std::mutex is not
            // recursive, so a loader that itself adds a smart child would otherwise block on this
            // lock.
            const std::lock_guard lock(smartChildLoaderLock());
            loader = smartChildLoader();
        }
        if (loader)
            loader(added);
    }
    return added;
}

void ZRCollectionProxy::setSmartChildLoader(SmartChildLoader loader)
{
    const std::lock_guard lock(smartChildLoaderLock());
    smartChildLoader() = std::move(loader);
}

void ZRCollectionProxy::removeChild(const std::shared_ptr<ZRCollectionProxy>& child)
{
    if (!child)
        return;
    // The exact object is preferred; failing that, the first equal child goes.
    if (!m_children.removeOne(child))
        for (qsizetype i = 0; i < m_children.size(); ++i)
            if (m_children[i]->isEqualToCollectionProxy(*child)) {
                m_children.removeAt(i);
                // Stops after one removal, which also ends the use of an index that the removal
                // has shifted.
                break;
            }
    m_orderedChildren.reset();
    child->resetTreeProperty();
}

void ZRCollectionProxy::resetTreeProperty()
{
    // Deregisters the node and then its descendants, since each node is registered with the tree
    // separately.
    if (const auto owner = tree())
        owner->deregisterCollection(shared_from_this());
    for (const auto& child : m_children)
        child->resetTreeProperty();
}

void ZRCollectionProxy::removeFromTree()
{
    // Holds a reference for the whole call, because removal may release the last other owner of
    // this node while it is still running.
    const auto self = shared_from_this();
    // The receiver itself must be a root: removing a root merely equal to it
    // would drop another collection.
    if (const auto owner = tree(); owner && owner->rootNodes().contains(self)) {
        owner->removeRootNode(self);
        return;
    }
    if (const auto above = m_parent.lock())
        above->removeChild(self);
}

std::shared_ptr<ZRCollectionProxy> ZRCollectionProxy::parent() const
{
    // A missing parent is only logged. The walks to the root read m_parent directly and so skip
    // this message.
    auto above = m_parent.lock();
    if (!above)
        if (const auto owner = tree(); owner && !owner->isRootNode(*this))
            ZRLogInfo(QStringLiteral("If parent is nil, collection proxy should either not be part of a tree, or the "
                                     "node is a root node"));
    return above;
}

std::shared_ptr<ZRCollectionProxy> ZRCollectionProxy::rootNode()
{
    // The path contains at least the node itself, so first() is valid.
    return pathFromRoot().first();
}

ZRCollectionProxy::List ZRCollectionProxy::pathFromRoot()
{
    List path{shared_from_this()};
    // Prepending puts the root first: for B in A in root R the result is R, A, B. The length limit
    // ends the loop if the parents form a cycle.
    for (auto above = m_parent.lock(); above && path.size() < maximumAncestry; above = above->m_parent.lock())
        path.prepend(above);
    return path;
}

ZRCollectionProxy::List ZRCollectionProxy::trailToRoot()
{
    List path = pathFromRoot();
    // Drops the root unless the node is the root itself: R, A, B becomes A, B, while R alone stays
    // R.
    if (path.size() > 1)
        path.removeFirst();
    return path;
}

// Looks one level deep on both sides: this node and its children are compared first with `other`,
// then with each child of `other`. The first match wins, with this side's node first in the pair;
// deeper levels are not searched.
std::optional<ZRCollectionProxyPair> ZRCollectionProxy::firstDescendingEqualCollectionPair(
    const std::shared_ptr<ZRCollectionProxy>& other)
{
    if (!other)
        return std::nullopt;
    const auto self = shared_from_this();
    const auto matchAgainst = [&](const std::shared_ptr<ZRCollectionProxy>& theirs) -> std::optional<ZRCollectionProxyPair> {
        if (isEqualToCollectionProxy(*theirs))
            return ZRCollectionProxyPair{self, theirs};
        for (const auto& child : m_children)
            if (child->isEqualToCollectionProxy(*theirs))
                return ZRCollectionProxyPair{child, theirs};
        return std::nullopt;
    };
    if (auto pair = matchAgainst(other))
        return pair;
    for (const auto& theirs : other->m_children)
        if (auto pair = matchAgainst(theirs))
            return pair;
    return std::nullopt;
}

void ZRCollectionProxy::mergeWithCollection(const std::shared_ptr<ZRCollectionProxy>& other)
{
    if (!other)
        return;
    setRemoteUID(other->remoteUID());
    m_isMerged = true;
    // Goes through the identifier lookup, so a publication this tree already knows is completed
    // instead of being added twice.
    for (const auto& publication : other->m_publications.values())
        addOrMergePublication(publication);
    // Iterates over a copy of the list, so changes to the other node's children during the merge
    // can't disturb the loop. A child with an equal here is merged recursively; one without is
    // added with its content.
    for (const auto& theirs : List(other->m_children)) {
        if (const auto mine = childEqualTo(*theirs))
            mine->mergeWithCollection(theirs);
        else
            addChildCollection(theirs);
    }
}

// --- Publications

void ZRCollectionProxy::setPublications(const ZRPublicationProxySet& publications)
{
    // The lock comes from a static function of the tree class, so it is shared by all nodes and
    // trees.
    const std::lock_guard lock(ZRCollectionProxyTree::publicLock());
    m_publications = publications;
    m_orderedPublications.reset();
}

QList<std::shared_ptr<ZRPublicationProxy>> ZRCollectionProxy::orderedPublications()
{
    const std::lock_guard lock(ZRCollectionProxyTree::publicLock());
    // The sorted list is kept until the publications are replaced or the caches cleared, so
    // repeated calls don't sort again.
    if (!m_orderedPublications) {
        QList<std::shared_ptr<ZRPublicationProxy>> ordered = m_publications.values();
        std::stable_sort(ordered.begin(), ordered.end(),
            [](const auto& a, const auto& b) { return a->compareAlphabetically(*b) < 0; });
        m_orderedPublications = ordered;
    }
    return *m_orderedPublications;
}

void ZRCollectionProxy::addPublication(const std::shared_ptr<ZRPublicationProxy>& publication)
{
    if (!publication)
        return;
    {
        // The block ends the lock before clearCachedPublications(), which takes the same lock.
        const std::lock_guard lock(ZRCollectionProxyTree::publicLock());
        m_publications.insert(publication);
    }
    if (const auto owner = tree()) {
        // A publication that already belongs to a tree is neither registered again nor counted
        // again here.
        if (!publication->tree()) {
            owner->registerPublication(publication);
            publication->setRegistrationCount(publication->registrationCount() + 1);
        }
        // Filed now, whether it was registered before or not.
        owner->dropUnfiledCache();
    }
    clearCachedPublications();
}

void ZRCollectionProxy::addOrMergePublication(const std::shared_ptr<ZRPublicationProxy>& publication)
{
    if (!publication)
        return;
    const auto owner = tree();
    // The local identifier is looked up before the remote one. On a hit the tree's own object is
    // filed here, not the one passed in, so one publication in several collections stays one
    // object.
    if (const auto known = owner ? owner->publicationWithLocalUID(publication->localUID()) : nullptr) {
        // Only a missing identifier is filled in; an existing one is never overwritten.
        if (known->remoteUID().isEmpty() && !publication->remoteUID().isEmpty())
            known->setRemoteUID(publication->remoteUID());
        if (!m_publications.contains(known.get()))
            addPublication(known);
        return;
    }
    if (const auto known = owner ? owner->publicationWithRemoteUID(publication->remoteUID()) : nullptr) {
        if (known->localUID().isEmpty() && !publication->localUID().isEmpty())
            known->setLocalUID(publication->localUID());
        if (!m_publications.contains(known.get()))
            addPublication(known);
        return;
    }
    // Reached when the tree knows neither identifier or there is no tree. The copy leaves the
    // source collection's object untouched.
    addPublication(publication->copy());
}

void ZRCollectionProxy::removePublication(const std::shared_ptr<ZRPublicationProxy>& publication, bool recursive)
{
    bool contained = false;
    if (publication) {
        const std::lock_guard lock(ZRCollectionProxyTree::publicLock());
        contained = m_publications.remove(publication.get());
    }
    if (contained) {
        if (const auto owner = tree()) {
            // The publication may now be in no collection at all, so the tree's list of unfiled
            // ones has to be worked out again.
            owner->dropUnfiledCache();
            owner->deregisterPublication(publication);
        }
        clearCachedPublications();
        if (!recursive)
            return;
    } else if (!recursive) {
        ZRLogInfo(QStringLiteral("Warning! Publication %1 not contained in collection %2")
                      .arg(publication ? publication->description() : QStringLiteral("(null)"), m_name));
        clearCachedPublications();
        return;
    } else {
        // Nothing was removed at this node, but its cached union also covers the descendants,
        // where the publication may be about to go.
        clearCachedPublications();
    }
    for (const auto& child : List(m_children))
        child->removePublication(publication, true);
}

// Adds this node and any descendants that hold the publication directly to `set`. Earlier content
// stays, so results can be gathered over several roots.
void ZRCollectionProxy::containsPublication(const ZRPublicationProxy& publication, ZRCollectionProxySet& set)
{
    if (m_publications.contains(&publication))
        set.insert(shared_from_this());
    for (const auto& child : m_children)
        child->containsPublication(publication, set);
}

QList<std::shared_ptr<ZRPublicationProxy>> ZRCollectionProxy::publicationsWithName(const QString& name) const
{
    QList<std::shared_ptr<ZRPublicationProxy>> named;
    for (const auto& publication : m_publications)
        if (publication->name() == name)
            named.append(publication);
    return named;
}

ZRPublicationProxySet ZRCollectionProxy::allPublications(bool cached)
{
    // The lock is taken once here; the recursion runs in allPublicationsLocked(), which expects it
    // to be held and does not take it again.
    const std::lock_guard lock(ZRCollectionProxyTree::publicLock());
    return allPublicationsLocked(cached);
}

ZRPublicationProxySet ZRCollectionProxy::allPublicationsLocked(bool cached)
{
    // An existing union is returned whatever `cached` says; the flag only decides whether a newly
    // computed one is stored.
    if (m_allPublications)
        return *m_allPublications;
    ZRPublicationProxySet all = m_publications;
    // Children are asked with false, so they may use a union they already have but don't store a
    // new one. As a set, the union holds a publication filed in several subcollections once.
    for (const auto& child : m_children)
        all.unite(child->allPublicationsLocked(false));
    if (cached)
        m_allPublications = all;
    return all;
}

void ZRCollectionProxy::clearCachedPublications()
{
    const std::lock_guard lock(ZRCollectionProxyTree::publicLock());
    m_allPublications.reset();
    m_orderedPublications.reset();
}

QList<std::shared_ptr<ZRPublicationProxy>> ZRCollectionProxy::publicationsToReceivePDFsFor() const
{
    QList<std::shared_ptr<ZRPublicationProxy>> wanted;
    // Both flags are needed, and publications of subcollections are not included.
    for (const auto& publication : m_publications)
        if (publication->shouldSend() && publication->shouldReceivePDF())
            wanted.append(publication);
    return wanted;
}

// --- Description

QString ZRCollectionProxy::description()
{
    QString text;
    appendDescription(text, QString(), false);
    return text;
}

void ZRCollectionProxy::appendDescription(QString& text, const QString& indent, bool isLastChild)
{
    using zr::proxies::shortUID;
    // The starting node gets "|-" and its children the indent "| ". A last child is drawn as "|
    // \-", and its own children get "|   ", without a bar, because no sibling follows.
    text += indent + (isLastChild ? QStringLiteral("\\-") : QStringLiteral("|-"));
    const QString nextIndent = indent + (isLastChild ? QStringLiteral("  ") : QStringLiteral("| "));
    qsizetype cachedCount = 0;
    {
        // The block releases the lock before orderedPublications() takes it again. The count is
        // the size of the cached union, so it shows 0 when none is stored, even if there are
        // publications.
        const std::lock_guard lock(ZRCollectionProxyTree::publicLock());
        cachedCount = m_allPublications ? m_allPublications->size() : 0;
    }
    const auto owner = tree();
    // One multi-argument substitution: names and identifiers may hold "%1".
    const auto flag = [](bool value) { return QString::number(int(value)); };
    text += m_name
        + QStringLiteral("(localUID:%1, remoteUID:%2, r:%3, a:%4, m:%5, tree:%6 pubcount:%7)\n")
              .arg(shortUID(m_localUID), shortUID(m_remoteUID), flag(isAdded()), flag(isRemoved()), flag(m_isMerged),
                  owner ? owner->name() : QStringLiteral("(null)"), QString::number(cachedCount));
    for (const auto& publication : orderedPublications())
        text += QStringLiteral(" * %1* localUID:%2 remoteUID:%3 name:%4 reg:%5 shouldSend:%6 shouldSendPDF:%7 "
                               "shouldReceivePDF:%8\n")
                    .arg(nextIndent, shortUID(publication->localUID()), shortUID(publication->remoteUID()),
                        publication->name(), QString::number(publication->registrationCount()),
                        flag(publication->shouldSend()), flag(publication->shouldSendPDF()),
                        flag(publication->shouldReceivePDF()));
    const List ordered = orderedChildren();
    for (qsizetype i = 0; i < ordered.size(); ++i)
        ordered[i]->appendDescription(text, nextIndent, i == ordered.size() - 1);
}
