/*
 * Turns proxy trees, collections and publications into binary keyed archives and back. Writing
 * walks the live proxies depth first with one Writer, which numbers each object once and follows a
 * proxy's link to its tree, so archiving a single publication takes its tree along. Reading
 * collects records keyed by those object numbers, then builds the proxies from them and hands the
 * roots to the tree last. A failure is kept in a flag that the reading steps set and check, and
 * the first error is the one reported. Both halves share the class names and keys below.
 */
#include "ZRFoundation/model/proxies/ZRProxyArchive.h"

#include "ZRFoundation/model/proxies/KeyedArchiveSupport.h"

#include "platform/core/ZRLog.h"
#include "platform/plist/ZRPropertyList.h"

#include <QHash>
#include <QSet>
#include <QVariantList>
#include <QVariantMap>

#include <limits>

namespace keyed = zr::proxies::keyed;
using namespace zr::proxies::keyed;

namespace {

// The key under which Foundation's keyed archives list the members of a set.
const QString setObjectsKey = QStringLiteral("NS.objects");
const QString treeClass = QStringLiteral("ZRCollectionProxyTree");
const QString collectionClass = QStringLiteral("ZRCollectionProxy");
const QString publicationClass = QStringLiteral("ZRPublicationProxy");
const QString setClass = QStringLiteral("NSMutableSet");

// The reader refuses keys it does not list, so a key added to the Writer also has to join the list
// in readTree(), readCollection() or readPublication(). Renaming one makes archives already
// written unreadable.
const QString nameKey = QStringLiteral("name");
const QString localUIDKey = QStringLiteral("localUID");
const QString remoteUIDKey = QStringLiteral("remoteUID");
const QString treeKey = QStringLiteral("tree");
const QString rootNodesKey = QStringLiteral("rootNodes");
const QString childrenKey = QStringLiteral("children");
const QString publicationsKey = QStringLiteral("publications");
const QString isMergedKey = QStringLiteral("isMerged");
const QString isChangedKey = QStringLiteral("isChanged");
const QString typeKey = QStringLiteral("type");
const QString shouldSendKey = QStringLiteral("shouldSend");
const QString shouldSendPDFKey = QStringLiteral("shouldSendPDF");
const QString shouldReceivePDFKey = QStringLiteral("shouldReceivePDF");

// --- Writing

class Writer {
public:
    // Slot 0 holds the null object, which is why uid(0) stands for "none" throughout and real
    // objects are numbered from 1.
    Writer() { m_objects.append(nullObject); }

    // Call it once, after the root has been written. An empty result means the write failed; the
    // cause goes to the log only.
    QByteArray finish(const QVariantMap& root)
    {
        ZRError error;
        const QByteArray data
            = ZRPropertyList::write(keyed::archive(m_objects, root), ZRPropertyList::Format::Binary, &error);
        if (data.isEmpty())
            ZRLogError(QStringLiteral("Cannot write the proxy archive: %1").arg(error.debugDescription()));
        return data;
    }

    // Equal texts share one table entry. Empty text becomes a null reference, so a null and an
    // empty string both come back as an empty one.
    QVariantMap string(const QString& text)
    {
        if (text.isEmpty())
            return uid(0);
        if (const auto found = m_strings.constFind(text); found != m_strings.constEnd())
            return uid(*found);
        const qint64 index = append(text);
        m_strings.insert(text, index);
        return uid(index);
    }

    // Only the roots go into the tree's entry; its name, uuid and library are not written. For a
    // tree without roots the table becomes 0 null, 1 the tree, 2 the tree's class, 3 the set's
    // class, 4 the empty set, and uid(1) is returned.
    QVariantMap tree(const std::shared_ptr<ZRCollectionProxyTree>& tree)
    {
        if (!tree)
            return uid(0);
        if (const auto found = m_done.constFind(tree.get()); found != m_done.constEnd())
            return uid(*found);
        const qint64 index = reserve(tree.get());
        QVariantList roots;
        for (const auto& root : tree->rootNodes())
            roots.append(collection(root));
        // The right side appends class and set entries to m_objects. Since C++17 it is evaluated
        // before m_objects[index], so the slot is looked up only after the list has stopped
        // growing.
        m_objects[index] = QVariantMap{{classKey, classOf(treeClass)}, {rootNodesKey, set(roots)}};
        return uid(index);
    }

    // Writes the collection with its subtree, its publications and, through the tree link, the
    // other collections of its tree. A proxy met again, for instance from the tree's roots, yields
    // the number it already has, which ends the recursion.
    QVariantMap collection(const std::shared_ptr<ZRCollectionProxy>& proxy)
    {
        if (!proxy)
            return uid(0);
        if (const auto found = m_done.constFind(proxy.get()); found != m_done.constEnd())
            return uid(*found);
        const qint64 index = reserve(proxy.get());
        // The entry is built in a local map and stored at the end, because the calls in between
        // append to m_objects and could move a reference into it.
        QVariantMap object{{classKey, classOf(collectionClass)}, {nameKey, string(proxy->name())},
            {localUIDKey, string(proxy->localUID())}, {remoteUIDKey, string(proxy->remoteUID())},
            {treeKey, tree(proxy->tree())}};
        QVariantList children;
        for (const auto& child : proxy->children())
            children.append(collection(child));
        object.insert(childrenKey, set(children));
        QVariantList publications;
        for (const auto& member : proxy->publications())
            publications.append(publication(member));
        object.insert(publicationsKey, set(publications));
        // Flags and type sit in the entry itself, while strings, sets and the tree are references.
        // The type is widened to 64 bits because the reader's integer() accepts only a LongLong.
        object.insert(isMergedKey, proxy->isMerged());
        object.insert(isChangedKey, proxy->isChanged());
        object.insert(typeKey, qint64(proxy->type()));
        object.insert(shouldSendKey, proxy->shouldSend());
        m_objects[index] = object;
        return uid(index);
    }

    // The tree link can lead back to this publication through a collection that holds it. Its
    // number is reserved by then, so the inner call returns at once.
    QVariantMap publication(const std::shared_ptr<ZRPublicationProxy>& proxy)
    {
        if (!proxy)
            return uid(0);
        if (const auto found = m_done.constFind(proxy.get()); found != m_done.constEnd())
            return uid(*found);
        const qint64 index = reserve(proxy.get());
        m_objects[index] = QVariantMap{{classKey, classOf(publicationClass)}, {nameKey, string(proxy->name())},
            {localUIDKey, string(proxy->localUID())}, {remoteUIDKey, string(proxy->remoteUID())},
            {treeKey, tree(proxy->tree())}, {shouldSendKey, proxy->shouldSend()},
            {shouldSendPDFKey, proxy->shouldSendPDF()}, {shouldReceivePDFKey, proxy->shouldReceivePDF()}};
        return uid(index);
    }

private:
    qint64 append(const QVariant& value)
    {
        m_objects.append(value);
        return m_objects.size() - 1;
    }

    // The object's number before its values are written, so references back
    // to it (a proxy's tree, the tree's roots) find it.
    qint64 reserve(const void* object)
    {
        // The slot holds an invalid variant until the caller fills it, so every reserve() needs a
        // later assignment to m_objects[index] before finish().
        const qint64 index = append(QVariant());
        m_done.insert(object, index);
        return index;
    }

    // The class entry is created while the argument is built, so it takes the lower number. An
    // empty list still yields a set object, not a null reference.
    QVariantMap set(const QVariantList& members)
    {
        return uid(append(QVariantMap{{classKey, classOf(setClass)}, {setObjectsKey, members}}));
    }

    QVariantMap classOf(const QString& name)
    {
        if (const auto found = m_classes.constFind(name); found != m_classes.constEnd())
            return uid(*found);
        // Each class has one entry that its objects share. The mutable set's entry also names
        // NSSet, its superclass in Foundation.
        const qint64 index
            = append(classEntry(name, name == setClass ? QStringList{QStringLiteral("NSSet")} : QStringList()));
        m_classes.insert(name, index);
        return uid(index);
    }

    QVariantList m_objects;
    // Numbers by address for trees and proxies, whose identity counts; the two tables below go by
    // value, for strings and class names.
    QHash<const void*, qint64> m_done;
    QHash<QString, qint64> m_strings;
    QHash<QString, qint64> m_classes;
};

} // namespace

// A null tree gives an archive whose root is the null reference; the overloads below do the same
// for a null proxy.
QByteArray ZRProxyArchive::archivedData(const std::shared_ptr<ZRCollectionProxyTree>& tree)
{
    Writer writer;
    const QVariantMap root = writer.tree(tree);
    return writer.finish(root);
}

// The root reference points at the collection, although its tree, if it has one, is in the table
// as well.
QByteArray ZRProxyArchive::archivedData(const std::shared_ptr<ZRCollectionProxy>& collection)
{
    Writer writer;
    const QVariantMap root = writer.collection(collection);
    return writer.finish(root);
}

QByteArray ZRProxyArchive::archivedData(const std::shared_ptr<ZRPublicationProxy>& publication)
{
    Writer writer;
    const QVariantMap root = writer.publication(publication);
    return writer.finish(root);
}

// --- Reading
//
// In two passes: the archive is first read into plain records and checked
// whole (classes, keys, kinds, references, the shape of the collection
// hierarchy); only an archive that passes becomes proxies. No proxy code thus
// ever walks a cycle or an unbounded depth.

class ZRProxyArchiveReader {
public:
    // A reader serves one archive: records, tree number and failure flag are never reset. The tree
    // names this class as a friend, which lets build() reach m_decoding and initializeWithRoots().
    // The error pointer may be null.
    explicit ZRProxyArchiveReader(ZRError* error)
        : m_error(error)
    { }

    std::optional<ZRProxyArchive::Contents> read(const QByteArray& data)
    {
        // Checked before parsing, so an oversized archive costs no parsing time or memory.
        if (data.size() > ZRProxyArchive::maximumBytes)
            return fail(ZRProxyArchive::ErrorShape,
                QStringLiteral("The archive holds %1 bytes, more than %2").arg(data.size()).arg(ZRProxyArchive::maximumBytes));
        ZRError plistError;
        const QVariant archive = ZRPropertyList::read(data, &plistError);
        if (archive.metaType().id() != QMetaType::QVariantMap)
            return fail(ZRProxyArchive::ErrorUnreadable,
                QStringLiteral("The data is not a property list: %1").arg(plistError.localizedDescription()));
        auto table = objectsAndRoot(archive);
        if (!table)
            return fail(ZRProxyArchive::ErrorUnreadable, QStringLiteral("The property list is no keyed archive"));
        m_objects = std::move(table->first);
        const auto root = std::optional<qint64>(table->second);
        const QString rootClass = classOfObject(*root);
        if (m_failed)
            return std::nullopt;
        // The root's class decides where reading starts. From a collection or publication the tree
        // is still reached through its "tree" reference, so the three ways fill the same records.
        if (rootClass == treeClass)
            readTree(*root);
        else if (rootClass == collectionClass)
            readCollection(*root);
        else if (rootClass == publicationClass)
            readPublication(*root);
        else
            return fail(ZRProxyArchive::ErrorMalformed, QStringLiteral("The root object is of no proxy class"));
        // The hierarchy is checked only after a complete read, because m_roots and the child lists
        // are filled as the recursion returns.
        if (m_failed || !checkHierarchy())
            return std::nullopt;
        return build(*root, rootClass);
    }

private:
    // Records refer to each other by object number instead of by pointer, so a cyclic archive can
    // be held and examined. Number 0 means no tree.
    struct PublicationRecord {
        QString name, localUID, remoteUID;
        qint64 tree = 0;
        bool shouldSend = false, shouldSendPDF = false, shouldReceivePDF = false;
    };
    struct CollectionRecord {
        QString name, localUID, remoteUID;
        qint64 tree = 0;
        QList<qint64> children, publications;
        bool isMerged = false, isChanged = false, shouldSend = false;
        qint32 type = 0;
    };

    // Keeps the first failure and ignores later ones, which are often mere consequences of it. The
    // nullopt return lets a function with an optional result fail in one statement; others return
    // a neutral value and rely on m_failed being checked before build().
    std::nullopt_t fail(qint64 code, const QString& description)
    {
        if (!m_failed && m_error)
            *m_error = ZRError(ZRProxyArchiveErrorDomain, code, description);
        m_failed = true;
        return std::nullopt;
    }

    // No result means the value is not a usable reference into this archive's table; a result of 0
    // is the null object, which callers handle separately.
    std::optional<qint64> reference(const QVariant& value) const { return keyed::reference(value, m_objects.size()); }

    QString classOfObject(qint64 index)
    {
        const QString name = className(m_objects, index);
        if (name.isEmpty())
            fail(ZRProxyArchive::ErrorMalformed, QStringLiteral("Object %1 names no class").arg(index));
        return name;
    }

    // The object's values, after checking that it is of the class and holds
    // no key but the listed ones.
    std::optional<QVariantMap> fields(qint64 index, const QString& className, const QStringList& keys)
    {
        // classOfObject() may have failed just now, or an earlier step did; either way the object
        // is not looked at further.
        const QString found = classOfObject(index);
        if (m_failed)
            return std::nullopt;
        if (found != className) {
            fail(ZRProxyArchive::ErrorMalformed,
                QStringLiteral("Object %1 is a %2 where a %3 belongs").arg(QString::number(index), found, className));
            return std::nullopt;
        }
        QVariantMap values = m_objects.at(index).toMap();
        // The class reference is part of the object's map and was checked above; left in, it would
        // count as an unknown key.
        values.remove(classKey);
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            if (!keys.contains(it.key())) {
                fail(ZRProxyArchive::ErrorMalformed,
                    QStringLiteral("A %1 holds the unknown key \"%2\"").arg(className, it.key()));
                return std::nullopt;
            }
        return values;
    }

    // A missing key and a null reference both mean an empty string; a reference to anything but a
    // string is a failure. The empty string returned on failure lets the caller finish its field
    // list before the flag is checked.
    QString string(const QVariantMap& values, const QString& key)
    {
        if (!values.contains(key))
            return QString();
        const auto index = reference(values.value(key));
        if (!index)
            return fail(ZRProxyArchive::ErrorMalformed, QStringLiteral("\"%1\" is no reference").arg(key)), QString();
        if (*index == 0)
            return QString();
        const QVariant text = m_objects.at(*index);
        if (text.metaType().id() != QMetaType::QString)
            return fail(ZRProxyArchive::ErrorMalformed, QStringLiteral("\"%1\" is no string").arg(key)), QString();
        return text.toString();
    }

    // A missing flag reads as false, but a number in its place is refused, not converted.
    bool boolean(const QVariantMap& values, const QString& key)
    {
        if (!values.contains(key))
            return false;
        const QVariant value = values.value(key);
        if (value.metaType().id() != QMetaType::Bool)
            return fail(ZRProxyArchive::ErrorMalformed, QStringLiteral("\"%1\" is no boolean").arg(key)), false;
        return value.toBool();
    }

    qint32 integer(const QVariantMap& values, const QString& key)
    {
        if (!values.contains(key))
            return 0;
        const QVariant value = values.value(key);
        // The conversion may run before the type check since its result is used only when the type
        // is right. The range is tested in 64 bits, before the cast: 2147483648 is refused instead
        // of wrapping to a negative number.
        const qint64 number = value.toLongLong();
        if (value.metaType().id() != QMetaType::LongLong || number < std::numeric_limits<qint32>::min()
            || number > std::numeric_limits<qint32>::max())
            return fail(ZRProxyArchive::ErrorMalformed, QStringLiteral("\"%1\" is no 32-bit integer").arg(key)), 0;
        return qint32(number);
    }

    // The object numbers of a set's members, each checked to be of the class.
    QList<qint64> members(const QVariantMap& values, const QString& key, const QString& memberClass, int depth)
    {
        // Reads the members as well as listing them, so on success each returned number has its
        // record. A missing key or null reference means no members; after a failure the partial
        // list is of no use and m_failed is set.
        QList<qint64> found;
        if (!values.contains(key))
            return found;
        const auto index = reference(values.value(key));
        if (!index) {
            fail(ZRProxyArchive::ErrorMalformed, QStringLiteral("\"%1\" is no reference").arg(key));
            return found;
        }
        if (*index == 0)
            return found;
        // Sets archived by others may be immutable ones.
        const bool immutable = className(m_objects, *index) == QLatin1String("NSSet");
        const auto set = fields(*index, immutable ? QStringLiteral("NSSet") : setClass, {setObjectsKey});
        if (!set)
            return found;
        // A set without a member list counts as empty; a list key holding something else is a
        // failure.
        const QVariant listed = set->value(setObjectsKey);
        if (set->contains(setObjectsKey) && !isList(listed)) {
            fail(ZRProxyArchive::ErrorMalformed, QStringLiteral("A set holds no list"));
            return found;
        }
        for (const QVariant& entry : listed.toList()) {
            const auto member = reference(entry);
            if (!member || *member == 0) {
                fail(ZRProxyArchive::ErrorMalformed, QStringLiteral("A set holds no object reference"));
                return found;
            }
            // Collections carry the nesting depth on, one level further down; publications have no
            // children and need none.
            if (memberClass == collectionClass)
                readCollection(*member, depth + 1);
            else
                readPublication(*member);
            if (m_failed)
                return found;
            found.append(*member);
        }
        return found;
    }

    // Reads the tree on the way, so the tree is found whichever object the archive starts with.
    // Returns 0 for a missing or null link.
    qint64 treeReference(const QVariantMap& values)
    {
        if (!values.contains(treeKey))
            return 0;
        const auto index = reference(values.value(treeKey));
        if (!index)
            return fail(ZRProxyArchive::ErrorMalformed, QStringLiteral("\"tree\" is no reference")), 0;
        if (*index != 0)
            readTree(*index);
        return *index;
    }

    void readTree(qint64 index)
    {
        // The same index again is a reference back to the tree, read already or still being read;
        // the roots' own "tree" links arrive here.
        if (m_failed || m_treeIndex == index)
            return;
        if (m_treeIndex != 0) {
            fail(ZRProxyArchive::ErrorShape, QStringLiteral("The archive holds more than one tree"));
            return;
        }
        // Set before the roots are read, since they refer back to the tree and would otherwise
        // start it anew.
        m_treeIndex = index;
        const auto values = fields(index, treeClass, {rootNodesKey});
        if (!values)
            return;
        // The depth starts again at 0 here, even when a nested collection led to the tree. That
        // happens at most once per archive, so the recursion stays bounded.
        m_roots = members(*values, rootNodesKey, collectionClass, 0);
    }

    void readCollection(qint64 index, int depth = 0)
    {
        if (m_failed || m_collections.contains(index))
            return;
        // Limits the recursion while reading, before anything is known about the shape. The depth
        // counts the steps by which the collection was first reached, which need not be its level
        // in the hierarchy.
        if (depth > ZRProxyArchive::maximumNesting) {
            fail(ZRProxyArchive::ErrorShape,
                QStringLiteral("Collections are nested deeper than %1 levels").arg(ZRProxyArchive::maximumNesting));
            return;
        }
        const auto values = fields(index, collectionClass,
            {nameKey, localUIDKey, remoteUIDKey, treeKey, childrenKey, publicationsKey, isMergedKey, isChangedKey,
                typeKey, shouldSendKey});
        if (!values)
            return;
        // Entered before its references are followed: they may lead back here.
        m_collections.insert(index, CollectionRecord());
        CollectionRecord read;
        read.name = string(*values, nameKey);
        read.localUID = string(*values, localUIDKey);
        read.remoteUID = string(*values, remoteUIDKey);
        read.isMerged = boolean(*values, isMergedKey);
        read.isChanged = boolean(*values, isChangedKey);
        read.type = integer(*values, typeKey);
        read.shouldSend = boolean(*values, shouldSendKey);
        read.tree = treeReference(*values);
        read.children = members(*values, childrenKey, collectionClass, depth);
        read.publications = members(*values, publicationsKey, publicationClass, depth);
        // Looked up again by index: reading the tree, children and publications inserts into the
        // same map, so the values are gathered in a local record first.
        m_collections[index] = read;
    }

    void readPublication(qint64 index)
    {
        if (m_failed || m_publications.contains(index))
            return;
        const auto values = fields(index, publicationClass,
            {nameKey, localUIDKey, remoteUIDKey, treeKey, shouldSendKey, shouldSendPDFKey, shouldReceivePDFKey});
        if (!values)
            return;
        // Entered early for the same reason as a collection: the "tree" link below can lead to a
        // collection that lists this publication.
        m_publications.insert(index, PublicationRecord());
        PublicationRecord read;
        read.name = string(*values, nameKey);
        read.localUID = string(*values, localUIDKey);
        read.remoteUID = string(*values, remoteUIDKey);
        read.shouldSend = boolean(*values, shouldSendKey);
        read.shouldSendPDF = boolean(*values, shouldSendPDFKey);
        read.shouldReceivePDF = boolean(*values, shouldReceivePDFKey);
        read.tree = treeReference(*values);
        m_publications[index] = read;
    }

    // Every collection is a root or the child of one collection, and no
    // collection lies below itself or deeper than the limit.
    bool checkHierarchy()
    {
        // Maps a collection to its parent's number, with 0 for a root. A collection that is
        // neither root nor child, such as one archived without a tree, has no entry.
        QHash<qint64, qint64> parentOf;
        const auto place = [&](qint64 child, qint64 parent) {
            if (parentOf.contains(child) || (parent == 0 && m_roots.count(child) > 1)) {
                fail(ZRProxyArchive::ErrorShape, QStringLiteral("A collection is listed under two parents"));
                return false;
            }
            parentOf.insert(child, parent);
            return true;
        };
        // Roots are placed first, so a collection that is both a root and somebody's child is
        // caught when the child lists are walked. A child listed twice by the same parent is
        // refused too.
        for (qint64 root : m_roots)
            if (!place(root, 0))
                return false;
        for (auto it = m_collections.constBegin(); it != m_collections.constEnd(); ++it)
            for (qint64 child : it->children) {
                if (child == it.key()) {
                    fail(ZRProxyArchive::ErrorShape, QStringLiteral("A collection lies below itself"));
                    return false;
                }
                if (!place(child, it.key()))
                    return false;
            }
        // With one parent each, a chain longer than the limit has either
        // come back on itself or is too deep; both are refused.
        QHash<qint64, int> depthOf;
        // Walks up from each collection until it meets one whose depth is known or one without a
        // parent. In a cycle no depth is ever entered, so the chain grows until the size limit
        // stops it: with A below B and B below A it runs A, B, A, B and so on.
        for (auto it = m_collections.constBegin(); it != m_collections.constEnd(); ++it) {
            QList<qint64> chain;
            qint64 at = it.key();
            int depth = 0;
            while (true) {
                if (const auto known = depthOf.constFind(at); known != depthOf.constEnd()) {
                    depth = *known;
                    break;
                }
                const auto up = parentOf.constFind(at);
                if (up == parentOf.constEnd() || *up == 0) {
                    depth = 0;
                    depthOf.insert(at, 0);
                    break;
                }
                chain.append(at);
                if (chain.size() > ZRProxyArchive::maximumNesting + 1) {
                    fail(ZRProxyArchive::ErrorShape, QStringLiteral("Collections are nested in a cycle or too deep"));
                    return false;
                }
                at = *up;
            }
            // The chain runs from the bottom up, so depths are handed out from its end. For root R
            // with child S and grandchild T, a walk from T collects T, S and stops at R with 0; S
            // then gets 1 and T gets 2, and later walks stop at these.
            for (qsizetype i = chain.size() - 1; i >= 0; --i)
                depthOf.insert(chain[i], ++depth);
        }
        return true;
    }

    // Runs only on records that passed the checks and has no way to fail. The order matters:
    // publications, bare collections, their contents, parent links, and finally the tree's own
    // registration.
    ZRProxyArchive::Contents build(qint64 rootIndex, const QString& rootClass)
    {
        ZRProxyArchive::Contents contents;
        std::shared_ptr<ZRCollectionProxyTree> tree;
        if (m_treeIndex != 0) {
            tree = ZRCollectionProxyTree::create();
            // While this is set, registrations leave the tree's sets and indexes alone, so
            // half-built proxies do not get into them.
            tree->m_decoding = true;
        }
        // There is at most one tree, so a non-zero number can only mean that one.
        const auto treeFor = [&](qint64 index) { return index != 0 ? tree : nullptr; };

        QHash<qint64, std::shared_ptr<ZRPublicationProxy>> publications;
        for (auto it = m_publications.constBegin(); it != m_publications.constEnd(); ++it) {
            const auto proxy = ZRPublicationProxy::create();
            proxy->setName(it->name);
            proxy->setLocalUID(it->localUID);
            proxy->setRemoteUID(it->remoteUID);
            proxy->setTree(treeFor(it->tree));
            proxy->setShouldSend(it->shouldSend);
            proxy->setShouldSendPDF(it->shouldSendPDF);
            proxy->setShouldReceivePDF(it->shouldReceivePDF);
            publications.insert(it.key(), proxy);
        }
        QHash<qint64, std::shared_ptr<ZRCollectionProxy>> collections;
        // All collections are created before they are linked, because a child may have a lower or
        // a higher object number than its parent.
        for (auto it = m_collections.constBegin(); it != m_collections.constEnd(); ++it) {
            const auto proxy = ZRCollectionProxy::create(it->name);
            proxy->setLocalUID(it->localUID);
            proxy->setRemoteUID(it->remoteUID);
            collections.insert(it.key(), proxy);
        }
        for (auto it = m_collections.constBegin(); it != m_collections.constEnd(); ++it) {
            // The lookups below find existing entries, since members() read each listed number.
            // This matters because operator[] would insert a missing one and could move the entry
            // that this reference points to.
            const auto& proxy = collections[it.key()];
            ZRCollectionProxy::List children;
            for (qint64 child : it->children)
                children.append(collections[child]);
            proxy->setChildren(children);
            ZRPublicationProxySet members;
            for (qint64 member : it->publications)
                members.insert(publications[member]);
            proxy->setPublications(members);
            // Children and publications are set while the proxy still has no tree link.
            proxy->setTree(treeFor(it->tree));
            proxy->setIsMerged(it->isMerged);
            proxy->setIsChanged(it->isChanged);
            proxy->setType(it->type);
            proxy->setShouldSend(it->shouldSend);
        }
        // Each collection links its children and, when it has a tree, has
        // them registered; the tree is still being read, so that touches only
        // the proxies (fresh local identifiers, tree links, counts).
        for (auto it = m_collections.constBegin(); it != m_collections.constEnd(); ++it) {
            const auto& proxy = collections[it.key()];
            for (const auto& child : proxy->children()) {
                child->setParent(proxy);
                if (const auto owner = proxy->tree())
                    owner->registerCollection(child, true);
            }
        }
        if (tree) {
            ZRCollectionProxy::List roots;
            for (qint64 root : m_roots)
                roots.append(collections[root]);
            // Cleared before the roots are handed over, since the registrations that follow are
            // meant to fill the tree's sets and indexes.
            tree->m_decoding = false;
            tree->initializeWithRoots(roots);
        }
        // Handed out even when the root is a collection or publication: proxies link to their tree
        // weakly, so the caller has to keep this pointer for as long as the tree is needed.
        contents.tree = tree;
        if (rootClass == collectionClass)
            contents.collection = collections.value(rootIndex);
        else if (rootClass == publicationClass)
            contents.publication = publications.value(rootIndex);
        return contents;
    }

    ZRError* m_error = nullptr;
    bool m_failed = false;
    QVariantList m_objects;
    // 0 while no tree was met; number 0 belongs to the null object and cannot be a tree.
    qint64 m_treeIndex = 0;
    QList<qint64> m_roots;
    // Sorted by object number, so checking and building go through the records in table order. An
    // entry may be an empty placeholder while its object is still being read.
    QMap<qint64, CollectionRecord> m_collections;
    QMap<qint64, PublicationRecord> m_publications;
};

// Makes a new reader for each call, so nothing carries over between archives. On failure the
// result is empty and the error, if a pointer was given, is filled.
std::optional<ZRProxyArchive::Contents> ZRProxyArchive::unarchive(const QByteArray& data, ZRError* error)
{
    return ZRProxyArchiveReader(error).read(data);
}
