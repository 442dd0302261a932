/*
 * Gives the proxy tests a library held in memory and text forms of proxies and trees that one
 * EXPECT_EQ can compare. A test fills the maps of the library and hands it to a tree, whose
 * questions are then answered from those maps and not from a database. The text helpers sort what
 * they collect, so a test can state names and nesting without depending on the order of sets or
 * children.
 */
#pragma once

#include "ZRFoundation/model/proxies/ZRCollectionProxyTree.h"
#include "ZRFoundation/model/proxies/ZRProxyLibrary.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

namespace zr::test::proxies {

// A library answered from maps the test fills.
class MapLibrary : public ZRProxyLibrary {
public:
    QString localID() override { return identity; }
    bool hasPublicationWithUUID(const QString& uuid) override { return publications.contains(uuid); }
    // A digest without an entry gives an empty string, since QHash::value falls back to a
    // default-constructed value.
    QString publicationUUIDWithMD5(const QString& md5) override { return byMD5.value(md5); }
    QString publicationUUIDWithFingerprint(const QString& fingerprint) override { return byFingerprint.value(fingerprint); }
    QStringList collectionUUIDsWithName(const QString& name) override { return collectionsNamed.value(name); }
    QStringList childCollectionUUIDsWithName(const QString& parent, const QString& name) override
    {
        return childrenNamed.value(parent + u'/' + name);
    }
    std::optional<File> primaryFileOfPublication(const QString& uuid) override
    {
        // Comparing with the end keeps "no entry" (nullopt) apart from an entry whose File has
        // empty fields.
        const auto found = files.constFind(uuid);
        return found == files.constEnd() ? std::nullopt : std::optional<File>(*found);
    }

    QString identity;
    QSet<QString> publications;
    QHash<QString, QString> byMD5;
    QHash<QString, QString> byFingerprint;
    QHash<QString, QStringList> collectionsNamed;
    QHash<QString, QStringList> childrenNamed; // "<parent uuid>/<name>"
    QHash<QString, File> files;
};

// Names of proxies, sorted, for comparisons that ignore set order.
template <typename Proxies>
QStringList namesOf(const Proxies& proxies)
{
    QStringList names;
    for (const auto& proxy : proxies)
        names.append(proxy->name());
    names.sort();
    return names;
}

// "name[child,child[grandchild]]" with children sorted by name: the shape of
// a subtree.
inline QString shapeOf(const std::shared_ptr<ZRCollectionProxy>& node)
{
    QStringList parts;
    for (const auto& child : node->children())
        parts.append(shapeOf(child));
    // The finished texts are sorted, not the bare names, so two children of one name are ordered
    // by what lies below them.
    parts.sort();
    QString text = node->name();
    if (!parts.isEmpty())
        text += u'[' + parts.join(u',') + u']';
    return text;
}

// Root A and root B with a child B1 give "A;B[B1]"; a tree without roots gives an empty string.
inline QString shapeOf(const ZRCollectionProxyTree& tree)
{
    QStringList parts;
    for (const auto& root : tree.rootNodes())
        parts.append(shapeOf(root));
    parts.sort();
    return parts.join(u';');
}

} // namespace zr::test::proxies
