#pragma once

#include "platform/core/ZRExceptions.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ZRCollection;
class ZRLibraryFileSystemNode;
class ZRLibraryFileSystemTree;
class ZRManagedObject;
class ZRPublication;

// Asked of a node kind that has no such answer (the children of a file).
class ZRInvalidNodeTypeException : public ZRException {
public:
    ZRInvalidNodeTypeException() : ZRException("ZRInvalidNodeTypeException", QString()) { }
};

// The grouping levels of the volume: the tokens of the file organisation's
// folder syntax, plus the levels of the authors folder and of "All
// Publications" itself.
namespace zr::volume {
inline const QString classificationKey = QStringLiteral("ZR_CLASSIFICATION");
inline const QString publicationAllKey = QStringLiteral("ZR_PUBLICATION_ALL");
inline const QString publisherKey = QStringLiteral("ZR_PUBLISHER");
inline const QString yearKey = QStringLiteral("ZR_YEAR");
inline const QString authorAllKey = QStringLiteral("ZR_AUTHOR_ALL");
inline const QString authorFirstKey = QStringLiteral("ZR_AUTHOR_FIRST");
inline const QString authorAlphaKey = QStringLiteral("ZR_AUTHOR_ALPHA");
inline const QString authorLastKey = QStringLiteral("ZR_AUTHOR_LAST");
inline const QString editorFirstKey = QStringLiteral("ZR_EDITOR_FIRST");
inline const QString bundleNameKey = QStringLiteral("ZR_BUNDLE_NAME");
inline const QString bundleAbbreviationKey = QStringLiteral("ZR_BUNDLE_ABBR");
inline const QString bundleAlphaKey = QStringLiteral("ZR_BUNDLE_ALPHA");

// The level key of a token of the file controller's folder syntax: its own
// spellings of the first author and the container (ZR_FIRST_AUTHOR,
// ZR_BUNDLE, ZR_ABBREVIATION) become the volume's, a level key stays itself,
// anything else gives an empty text.
QString levelKeyForSyntaxToken(const QString& token);

// Whether this thread is inside the volume service's access to the tree (the
// library's access bracket and the tree's lock): a node must not wait there.
bool insideTreeAccess();
// Marks the calling thread as inside that access while it lives.
class TreeAccessScope {
public:
    TreeAccessScope();
    ~TreeAccessScope();
    TreeAccessScope(const TreeAccessScope&) = delete;
    TreeAccessScope& operator=(const TreeAccessScope&) = delete;
};

// The localised folder texts ("Unknown", "Articles", "Files", "Manuscripts",
// "Books", "Chapters"), the English text when there is no translation.
QString localizedFolderText(const char* text);
} // namespace zr::volume

// One grouped object: a library object (publication, author, container,
// keyword) or the placeholder of a publication that lacks the grouped one.
class ZRUnknownRepresentedObjectProxy {
public:
    explicit ZRUnknownRepresentedObjectProxy(std::shared_ptr<ZRPublication> publication);
    std::shared_ptr<ZRPublication> relatedPublication() const { return m_publication; }

private:
    const std::shared_ptr<ZRPublication> m_publication;
};

struct ZRLibraryFileSystemItem {
    std::shared_ptr<ZRManagedObject> object;
    std::shared_ptr<ZRUnknownRepresentedObjectProxy> placeholder;

    bool isPlaceholder() const { return placeholder != nullptr; }
};
using ZRLibraryFileSystemItemList = QList<ZRLibraryFileSystemItem>;

// Every folder and file of the library volume is one node. A node's children
// are held by their name in lower case; the fixed upper part of the tree comes
// from the node configuration, everything below is computed from the library
// on first access and dropped again by invalidateChildNodes.
//
// Threads: nodes are read from several threads at once. Every cache of the
// tree (children, publications) is filled and dropped under the one lock of
// its tree, so no two callers build the same level or see a half-built one.
// Callers that read the library database through an access bracket take it
// before they ask a node anything, never while holding a node's answer open.
class ZRLibraryFileSystemNode : public std::enable_shared_from_this<ZRLibraryFileSystemNode> {
public:
    using NodePointer = std::shared_ptr<ZRLibraryFileSystemNode>;
    using ChildMap = QMap<QString, NodePointer>;
    using ChildList = QList<NodePointer>;
    // Makes a node of one class from its dictionary (the tree, or the
    // parent's when none is given); the node is initialised further by
    // nodeWithDictionary.
    using Factory
        = std::function<NodePointer(const QVariantMap& dictionary, const NodePointer& parent,
            const std::shared_ptr<ZRLibraryFileSystemTree>& tree)>;

    virtual ~ZRLibraryFileSystemNode();
    ZRLibraryFileSystemNode(const ZRLibraryFileSystemNode&) = delete;
    ZRLibraryFileSystemNode& operator=(const ZRLibraryFileSystemNode&) = delete;

    // The class of the node as the configuration names it.
    virtual QString className() const = 0;

    QString name() const { return m_name; }
    QString objectIdentifier() const;
    void setObjectIdentifier(const QString& identifier);
    NodePointer parent() const { return m_parent.lock(); }
    // None once the tree is gone; a node that outlives it keeps its lock.
    std::shared_ptr<ZRLibraryFileSystemTree> tree() const { return m_tree.lock(); }
    bool needsReload() const;

    // The field when it has content, else defaultIconName.
    QString iconName() const;
    void setIconName(const QString& name);
    virtual QString defaultIconName() const { return {}; }

    virtual bool isDirectory() const { return true; }
    // NO: folders show only publications with an attached file.
    virtual bool displaysSupplementalFiles() const { return false; }

    // Cached until invalidateChildNodes. Asked of a kind that does not supply
    // them: ZRAbstractMethodException for a folder, ZRInvalidNodeTypeException
    // for a file.
    ChildMap subdirectoryNodes();
    ChildMap fileNodes();
    // Sub-folders, then files, then (dynamic folders) the export folder.
    virtual ChildList childNodes();
    // Looked up by lower-cased name in the same order; none when absent.
    virtual NodePointer childNodeWithName(const QString& name);

    // Drops the computed children; they are built again on next access.
    virtual void invalidateChildNodes();
    // Whether building the children now would wait for the library (a
    // folder whose collection is still finding its publications). The volume
    // service asks under its access and waits through waitUntilListable
    // after leaving it, so that the wait holds neither the tree's lock nor
    // the library.
    virtual bool listingMustWait() { return false; }
    virtual void waitUntilListable() { }
    // Tells the collection to reload its publications and clears needsReload;
    // nothing without a collection.
    void setNeedsReloadForCollection(const std::shared_ptr<ZRCollection>& collection);

    void setSubdirectoryNodes(const ChildMap& nodes);
    void setFileNodes(const ChildMap& nodes);

    // --- Making nodes

    // A node of the class named by "objectType"; none for a class that is not
    // known (nodeClassIsKnown).
    static NodePointer nodeWithDictionary(
        const QVariantMap& dictionary, const NodePointer& parent, const std::shared_ptr<ZRLibraryFileSystemTree>& tree);
    // Each dictionary made into a node, keyed by its lower-cased name.
    static ChildMap nodesWithDictionaries(
        const QVariantList& dictionaries, const NodePointer& parent, const std::shared_ptr<ZRLibraryFileSystemTree>& tree);
    static bool nodeClassIsKnown(const QString& className);
    // Records a node class (its kinship through zr::registerClass as well).
    static void registerNodeClass(const QString& className, const QString& superclassName, Factory factory);

    // The folder name of a library text: cut to the file controller's folder
    // length, trimmed of " ;,.-([{", without prohibited file-name characters,
    // in ASCII without accents, blanks made underscores when the library
    // avoids spaces. Never empty, ".", ".." and never holding "/": such
    // results, and an absent text, give the localised "Unknown".
    static QString directoryNameForString(const QString& text);
    // The same rule with the settings given.
    static QString directoryNameForString(const QString& text, qsizetype limit, bool avoidSpaces);

protected:
    ZRLibraryFileSystemNode(
        const QVariantMap& dictionary, const NodePointer& parent, std::shared_ptr<ZRLibraryFileSystemTree> tree);
    // The initialisation that needs the node's own pointer (its children).
    virtual void didInitialize() { }

    // What subdirectoryNodes and fileNodes compute, under the tree's lock.
    virtual ChildMap makeSubdirectoryNodes();
    virtual ChildMap makeFileNodes();
    std::recursive_mutex& cacheLock() const;
    void setNeedsReload(bool needsReload);
    void dropChildren();

    std::optional<ChildMap> m_subdirectoryNodes;
    std::optional<ChildMap> m_fileNodes;

private:
    const QString m_name;
    const std::weak_ptr<ZRLibraryFileSystemNode> m_parent;
    // The tree owns its top-level nodes, so nodes hold it weakly and share
    // only its lock.
    const std::weak_ptr<ZRLibraryFileSystemTree> m_tree;
    const std::shared_ptr<std::recursive_mutex> m_cacheLock;
    mutable std::mutex m_fieldsLock;
    QString m_objectIdentifier;
    QString m_iconName;
    bool m_needsReload = false;
};

// A fixed folder whose children are the configuration's; they are never
// dropped.
class ZRLibraryFileSystemNodeStatic : public ZRLibraryFileSystemNode {
public:
    ZRLibraryFileSystemNodeStatic(
        const QVariantMap& dictionary, const NodePointer& parent, std::shared_ptr<ZRLibraryFileSystemTree> tree);
    QString className() const override { return QStringLiteral("ZRLibraryFileSystemNodeStatic"); }
    void invalidateChildNodes() override;

protected:
    void didInitialize() override;
    ChildMap makeSubdirectoryNodes() override { return {}; }
    ChildMap makeFileNodes() override { return {}; }

private:
    const QVariantList m_subdirectoryDictionaries;
    const QVariantList m_fileDictionaries;
};

// A folder or file computed from the library.
class ZRLibraryFileSystemNodeDynamic : public ZRLibraryFileSystemNode {
public:
    using PublicationList = QList<std::shared_ptr<ZRPublication>>;

    ZRLibraryFileSystemNodeDynamic(
        const QVariantMap& dictionary, const NodePointer& parent, std::shared_ptr<ZRLibraryFileSystemTree> tree);

    ChildList childNodes() override;
    NodePointer childNodeWithName(const QString& name) override;
    void invalidateChildNodes() override;

    virtual bool isToMany() const { return true; }
    virtual bool displaysMetadataFiles() const { return true; }
    // The export folder, for a folder that shows one (not an export folder).
    ChildMap metadataSubdirectoryNodes();
    void setMetadataSubdirectoryNodes(const ChildMap& nodes);

    virtual ZRLibraryFileSystemItemList representedObjects();
    virtual ZRLibraryFileSystemItemList representedChildObjects();
    // Cached until invalidateChildNodes.
    PublicationList publications();
    // What the publications are related to through: their people of a role,
    // or their container.
    enum class Relation { Authors, Editors, Container };
    // The positions in publications() of the publications related to each
    // object, by the object's uuid, in ascending order. The group folders
    // below ask it for their members instead of each going through all of
    // this folder's publications. Cached until invalidateChildNodes.
    QHash<QString, QList<qsizetype>> publicationPositionsByRelatedObject(Relation relation);

    // The objects of the next level for a level key; none for an empty key or
    // one that is no level.
    std::optional<ZRLibraryFileSystemItemList> representedObjectsForSubdirKey(const QString& key);
    // The grouping folders of a level key; none for an empty or unknown key.
    std::optional<ChildMap> subdirectoryNodesForSubdirKey(const QString& key);
    ChildMap groupNodesGroupedByClassification();
    // Folders of representedChildObjects grouped by the property's folder
    // name; names equal ignoring case are one folder, named as first met.
    std::optional<ChildMap> groupNodesForPropertyKey(const QString& property, const QString& groupClass);

    QStringList subordinateSubdirectorySyntax() const;
    void setSubordinateSubdirectorySyntax(const QStringList& syntax);
    virtual QString subdirectoryKey() const;

    // The file nodes of the publications' primary files keyed by lower-cased
    // name; equal names (ignoring case) of distinct files get "-1", "-2"...
    // before the extension in the order of their uuids.
    ChildMap fileNodesForPublications(const PublicationList& publications);
    // The visible publications: every publication but search results, those
    // marked deleted and, unless the node displays supplemental files, those
    // without an attached file.
    PublicationList visiblePublications() const;

protected:
    // A to-many node without an identifier gets a new random one.
    void didInitialize() override;
    virtual PublicationList makePublications();
    // Publications as the parent folder answers them; none without a
    // dynamic parent.
    std::optional<PublicationList> parentPublications() const;

private:
    std::optional<ChildMap> m_metadataSubdirectoryNodes;
    std::optional<PublicationList> m_publications;
    QHash<int, QHash<QString, QList<qsizetype>>> m_positionsByRelatedObject;
    mutable std::mutex m_syntaxLock;
    QStringList m_syntax;
};

// One folder of a grouping level: its items are the objects grouped under its
// name; it lists either the next level's folders or its publications' files.
class ZRLibraryFileSystemNodeDynamicGroup : public ZRLibraryFileSystemNodeDynamic {
public:
    using ZRLibraryFileSystemNodeDynamic::ZRLibraryFileSystemNodeDynamic;

    // A group of the class from {"objectType": class, "name": name}.
    static NodePointer groupNode(const QString& className, const QString& name, const ZRLibraryFileSystemItemList& items,
        const QStringList& syntax, const NodePointer& parent);

    QString subdirectoryKey() const override;
    ZRLibraryFileSystemItemList representedObjects() override { return group(); }
    ZRLibraryFileSystemItemList representedChildObjects() override;

    ZRLibraryFileSystemItemList group() const;
    void setGroup(const ZRLibraryFileSystemItemList& items);

protected:
    ChildMap makeSubdirectoryNodes() override;
    ChildMap makeFileNodes() override;

private:
    mutable std::mutex m_groupLock;
    ZRLibraryFileSystemItemList m_group;
};
