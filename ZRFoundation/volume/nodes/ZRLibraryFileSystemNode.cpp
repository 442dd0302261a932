/*
 * Builds the tree of folders and files that the volume shows. A dictionary's objectType picks a
 * registered factory, and didInitialize finishes the new node once a shared pointer owns it.
 * Static nodes build their children at once from nested dictionaries, while dynamic nodes make
 * theirs on first request and keep them until invalidateChildNodes. Dynamic folders turn
 * publications into items, group these by the folder name of one property and hand each group the
 * rest of the subdirectory syntax, until no level is left and PDF files are listed. Children and
 * publications are cached under a recursive lock taken over from the tree or the parent.
 */
#include "ZRFoundation/volume/nodes/ZRLibraryFileSystemNode.h"

#include "ZRFoundation/controllers/authors/ZRAuthorsController.h"
#include "ZRFoundation/files/library/FileNameSupport.h"
#include "ZRFoundation/files/library/ZRFileController.h"
#include "ZRFoundation/foundation/ClassRegistry.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/Filtering.h"
#include "ZRFoundation/foundation/UUID.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/records/ZROrderedAuthor.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/volume/nodes/ZRLibraryFileSystemCollectionNodes.h"
#include "ZRFoundation/volume/nodes/ZRLibraryFileSystemNodes.h"
#include "ZRFoundation/volume/nodes/ZRLibraryFileSystemTree.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <vector>

namespace {

// Keys of the dictionaries nodes are made from. Static nodes find further dictionaries nested
// under subdirectoryNodes and fileNodes; groupNode and fileNodesForPublications pass only the
// type, the name and, for a PDF, the identifier.
const QString objectTypeKey = QStringLiteral("objectType");
const QString nameKey = QStringLiteral("name");
const QString objectIdentifierKey = QStringLiteral("objectIdentifier");
const QString subdirectoryNodesKey = QStringLiteral("subdirectoryNodes");
const QString fileNodesKey = QStringLiteral("fileNodes");
// Trimmed from both ends of a folder name, as the file controller trims its
// folder levels.
const QString trimmedCharacters = QStringLiteral(" ;,.-([{");

// Factories by class name. The mutex is not recursive, so no factory may run while it is held:
// finishing a static node creates its children through this same table.
struct FactoryTable {
    std::mutex lock;
    QHash<QString, ZRLibraryFileSystemNode::Factory> factories;
};

// Made on first use, so registering a class does not depend on the order in which static objects
// of different source files are set up.
FactoryTable& factoryTable()
{
    static FactoryTable table;
    return table;
}

// Wraps the constructor of Node as a factory. The node has to be owned by a shared pointer from
// the start, because didInitialize and the grouping methods call shared_from_this.
template <class Node> ZRLibraryFileSystemNode::Factory factoryOf()
{
    return [](const QVariantMap& dictionary, const ZRLibraryFileSystemNode::NodePointer& parent,
               const std::shared_ptr<ZRLibraryFileSystemTree>& tree) -> ZRLibraryFileSystemNode::NodePointer {
        return std::make_shared<Node>(dictionary, parent, tree);
    };
}

// Fills the table at the first lookup. Names passed to zr::registerClass alone, such as the
// dynamic group class, get a place in the class hierarchy but no factory, so a dictionary naming
// one of them yields no node.
void registerBuiltInClasses()
{
    static std::once_flag once;
    // Concurrent first callers wait here until the table is full. Nothing called inside may come
    // back to registerBuiltInClasses, for instance through nodeWithDictionary: entering the same
    // flag again would deadlock.
    std::call_once(once, [] {
        const auto add = [](const QString& name, const QString& superclass, ZRLibraryFileSystemNode::Factory factory) {
            ZRLibraryFileSystemNode::registerNodeClass(name, superclass, std::move(factory));
        };
        const QString base = QStringLiteral("ZRLibraryFileSystemNode");
        const QString dynamic = QStringLiteral("ZRLibraryFileSystemNodeDynamic");
        const QString group = QStringLiteral("ZRLibraryFileSystemNodeDynamicGroup");
        // Superclasses are registered ahead of the classes that name them; keep that order when
        // adding one.
        zr::registerClass(base, QString());
        add(QStringLiteral("ZRLibraryFileSystemNodeStatic"), base, factoryOf<ZRLibraryFileSystemNodeStatic>());
        zr::registerClass(dynamic, base);
        zr::registerClass(group, dynamic);
        add(QStringLiteral("ZRLibraryFileSystemNodeLibrary"), QStringLiteral("ZRLibraryFileSystemNodeStatic"),
            factoryOf<ZRLibraryFileSystemNodeLibrary>());
        add(QStringLiteral("ZRLibraryFileSystemNodePDF"), dynamic, factoryOf<ZRLibraryFileSystemNodePDF>());
        add(QStringLiteral("ZRLibraryFileSystemNodePublication"), dynamic,
            factoryOf<ZRLibraryFileSystemNodePublication>());
        add(QStringLiteral("ZRLibraryFileSystemNodeExport"), dynamic, factoryOf<ZRLibraryFileSystemNodeExport>());
        add(QStringLiteral("ZRLibraryFileSystemNodeBibTeX"), dynamic, factoryOf<ZRLibraryFileSystemNodeBibTeX>());
        add(QStringLiteral("ZRLibraryFileSystemNodeAllPublications"), dynamic,
            factoryOf<ZRLibraryFileSystemNodeAllPublications>());
        add(QStringLiteral("ZRLibraryFileSystemNodeAllAuthors"), dynamic, factoryOf<ZRLibraryFileSystemNodeAllAuthors>());
        add(QStringLiteral("ZRLibraryFileSystemNodeAllKeywords"), dynamic,
            factoryOf<ZRLibraryFileSystemNodeAllKeywords>());
        add(QStringLiteral("ZRLibraryFileSystemNodeKeyword"), dynamic, factoryOf<ZRLibraryFileSystemNodeKeyword>());
        const QString anyAuthor = QStringLiteral("ZRLibraryFileSystemNodeAnyAuthorGroup");
        zr::registerClass(anyAuthor, group);
        add(QStringLiteral("ZRLibraryFileSystemNodeAuthorGroup"), anyAuthor,
            factoryOf<ZRLibraryFileSystemNodeAuthorGroup>());
        add(QStringLiteral("ZRLibraryFileSystemNodeEditorGroup"), anyAuthor,
            factoryOf<ZRLibraryFileSystemNodeEditorGroup>());
        add(QStringLiteral("ZRLibraryFileSystemNodeBundleGroup"), group, factoryOf<ZRLibraryFileSystemNodeBundleGroup>());
        add(QStringLiteral("ZRLibraryFileSystemNodeYearGroup"), group, factoryOf<ZRLibraryFileSystemNodeYearGroup>());
        add(QStringLiteral("ZRLibraryFileSystemNodePublisherGroup"), group,
            factoryOf<ZRLibraryFileSystemNodePublisherGroup>());
        const QString anyClassification = QStringLiteral("ZRLibraryFileSystemNodeAnyClassificationGroup");
        zr::registerClass(anyClassification, group);
        add(QStringLiteral("ZRLibraryFileSystemNodeArticlesGroup"), anyClassification,
            factoryOf<ZRLibraryFileSystemNodeArticlesGroup>());
        add(QStringLiteral("ZRLibraryFileSystemNodeFilesGroup"), anyClassification,
            factoryOf<ZRLibraryFileSystemNodeFilesGroup>());
        add(QStringLiteral("ZRLibraryFileSystemNodeManuscriptsGroup"), anyClassification,
            factoryOf<ZRLibraryFileSystemNodeManuscriptsGroup>());
        add(QStringLiteral("ZRLibraryFileSystemNodeBooksGroup"), anyClassification,
            factoryOf<ZRLibraryFileSystemNodeBooksGroup>());
        add(QStringLiteral("ZRLibraryFileSystemNodeUnknownGroup"), group,
            factoryOf<ZRLibraryFileSystemNodeUnknownGroup>());
        zr::volume::registerCollectionNodeClasses();
    });
}

// The text cut to `limit` UTF-16 units, never inside a surrogate pair.
QString cut(const QString& text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    // With a limit of 3, two letters followed by an emoji (4 units) would be cut between the
    // halves of the emoji. The unit at index 2 is a high surrogate, so the end moves back to 2 and
    // only the letters remain.
    qsizetype end = limit;
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end);
}

// The value an item answers for a grouped property; empty when it does not
// answer it (placeholders never do).
QString propertyValue(const ZRLibraryFileSystemItem& item, const QString& property)
{
    if (item.isPlaceholder() || !item.object)
        return {};
    // Authors and publications both answer "initial", so the type of the object is settled before
    // the property. An author asked for "year" answers empty, which directoryNameForString later
    // turns into the "Unknown" folder.
    if (auto* author = dynamic_cast<ZRAuthor*>(item.object.get())) {
        if (property == QLatin1String("surname"))
            return author->surname();
        if (property == QLatin1String("initial"))
            return author->initial();
        return {};
    }
    if (auto* publication = dynamic_cast<ZRPublication*>(item.object.get())) {
        if (property == QLatin1String("year"))
            return publication->year();
        if (property == QLatin1String("publisher"))
            return publication->publisher();
        if (property == QLatin1String("title"))
            return publication->title();
        if (property == QLatin1String("abbreviation"))
            return publication->abbreviation();
        if (property == QLatin1String("initial"))
            return publication->initial();
    }
    return {};
}

struct Level {
    QString property;
    QString groupClass;
    QString icon; // the group class's default icon
};

// The property and group class of each grouping level key.
const QHash<QString, Level>& levels()
{
    // The author levels for all, first and last differ in the people that
    // representedObjectsForSubdirKey collects, not in this table: they all group by surname, and
    // the alphabetic level by initial. The classification key has no row, since
    // subdirectoryNodesForSubdirKey handles it before looking here.
    static const QHash<QString, Level> table {
        {zr::volume::publisherKey, {QStringLiteral("publisher"), QStringLiteral("ZRLibraryFileSystemNodePublisherGroup"), QStringLiteral("TBar-Sources-Template@2x")}},
        {zr::volume::yearKey, {QStringLiteral("year"), QStringLiteral("ZRLibraryFileSystemNodeYearGroup"), QStringLiteral("L-Source-Recent-N@2x")}},
        {zr::volume::authorAllKey, {QStringLiteral("surname"), QStringLiteral("ZRLibraryFileSystemNodeAuthorGroup"), QStringLiteral("L-Source-Me-N@2x")}},
        {zr::volume::authorFirstKey, {QStringLiteral("surname"), QStringLiteral("ZRLibraryFileSystemNodeAuthorGroup"), QStringLiteral("L-Source-Me-N@2x")}},
        {zr::volume::authorAlphaKey, {QStringLiteral("initial"), QStringLiteral("ZRLibraryFileSystemNodeAuthorGroup"), QStringLiteral("L-Source-Me-N@2x")}},
        {zr::volume::authorLastKey, {QStringLiteral("surname"), QStringLiteral("ZRLibraryFileSystemNodeAuthorGroup"), QStringLiteral("L-Source-Me-N@2x")}},
        {zr::volume::editorFirstKey, {QStringLiteral("surname"), QStringLiteral("ZRLibraryFileSystemNodeEditorGroup"), QStringLiteral("L-Source-Me-N@2x")}},
        {zr::volume::bundleNameKey, {QStringLiteral("title"), QStringLiteral("ZRLibraryFileSystemNodeBundleGroup"),
                QStringLiteral("L-SourcesSelector-Periodicals-Template@2x")}},
        {zr::volume::bundleAbbreviationKey,
            {QStringLiteral("abbreviation"), QStringLiteral("ZRLibraryFileSystemNodeBundleGroup"),
                QStringLiteral("L-SourcesSelector-Periodicals-Template@2x")}},
        {zr::volume::bundleAlphaKey, {QStringLiteral("initial"), QStringLiteral("ZRLibraryFileSystemNodeBundleGroup"),
                QStringLiteral("L-SourcesSelector-Periodicals-Template@2x")}},
    };
    return table;
}

// Several levels share a group class, and the order in which a hash is walked is not fixed. The
// result is stable because rows of one class carry the same icon; keep it so when adding a level.
QString iconOfGroupClass(const QString& groupClass)
{
    for (const Level& level : levels()) {
        if (level.groupClass == groupClass)
            return level.icon;
    }
    return {};
}

// The person of the publication's first or last link of a role.
std::shared_ptr<ZRManagedObject> personOf(const ZRPublication& publication, qint64 role, bool last)
{
    // The result is null when the publication has no link of this role or the chosen link leads to
    // no author; representedObjectsForSubdirKey then puts a placeholder in the person's place.
    const auto links = publication.orderedAuthorArrayForType(role);
    if (links.isEmpty())
        return nullptr;
    const auto& link = last ? links.last() : links.first();
    return link ? std::static_pointer_cast<ZRManagedObject>(link->author()) : nullptr;
}

// Has no object, only a proxy holding the publication, so that a publication without the wanted
// person or container still reaches a folder instead of dropping out of the level.
ZRLibraryFileSystemItem placeholderFor(const std::shared_ptr<ZRPublication>& publication)
{
    return {nullptr, std::make_shared<ZRUnknownRepresentedObjectProxy>(publication)};
}

} // namespace

// --- Level keys and texts

QString zr::volume::levelKeyForSyntaxToken(const QString& token)
{
    // These tokens are spelled differently from their level keys. Other tokens are accepted only
    // if they are a key themselves; anything else gives an empty string.
    static const QHash<QString, QString> spellings {
        {QStringLiteral("ZR_FIRST_AUTHOR"), authorFirstKey},
        {QStringLiteral("ZR_BUNDLE"), bundleNameKey},
        {QStringLiteral("ZR_ABBREVIATION"), bundleAbbreviationKey},
    };
    const auto found = spellings.constFind(token);
    if (found != spellings.cend())
        return found.value();
    if (token == classificationKey || token == publicationAllKey || levels().contains(token))
        return token;
    return {};
}

namespace {
// How many scopes are open on this thread. A count rather than a flag, so that the end of an inner
// scope does not end the outer one.
thread_local int volumeNodesTreeAccessDepth = 0;
}

// Answers for the calling thread alone: a scope open on another thread does not show here.
bool zr::volume::insideTreeAccess()
{
    return volumeNodesTreeAccessDepth > 0;
}

// A scope must end on the thread it began on, because the destructor lowers the count of whichever
// thread runs it.
zr::volume::TreeAccessScope::TreeAccessScope()
{
    ++volumeNodesTreeAccessDepth;
}

zr::volume::TreeAccessScope::~TreeAccessScope()
{
    --volumeNodesTreeAccessDepth;
}

// Texts are looked up in the context "ZRLibraryFileSystemNode", whichever class asks. A text
// without a translation comes back unchanged.
QString zr::volume::localizedFolderText(const char* text)
{
    return QCoreApplication::translate("ZRLibraryFileSystemNode", text);
}

ZRUnknownRepresentedObjectProxy::ZRUnknownRepresentedObjectProxy(std::shared_ptr<ZRPublication> publication)
    : m_publication(std::move(publication))
{
}

// --- ZRLibraryFileSystemNode

ZRLibraryFileSystemNode::ZRLibraryFileSystemNode(
    const QVariantMap& dictionary, const NodePointer& parent, std::shared_ptr<ZRLibraryFileSystemTree> tree)
    : m_name(dictionary.value(nameKey).toString())
    , m_parent(parent)
    , m_tree(tree ? std::weak_ptr<ZRLibraryFileSystemTree>(tree)
                  : (parent ? parent->m_tree : std::weak_ptr<ZRLibraryFileSystemTree>()))
    , m_cacheLock(tree ? tree->sharedCacheLock() : (parent ? parent->m_cacheLock : nullptr))
    , m_objectIdentifier(dictionary.value(objectIdentifierKey).toString())
{
    // The tree passed in supplies the lock and the tree reference; without one, both come from the
    // parent. Children can therefore be made with a null tree, as most calls here do, but a node
    // with neither tree nor parent has no lock to guard its caches and is refused.
    if (!m_cacheLock)
        throw ZRNilPointerException(QStringLiteral("A node needs the tree it belongs to"));
}

ZRLibraryFileSystemNode::~ZRLibraryFileSystemNode() = default;

// The small fields have a lock of their own, so reading them need not wait while another thread
// builds children under the cache lock.
QString ZRLibraryFileSystemNode::objectIdentifier() const
{
    const std::lock_guard lock(m_fieldsLock);
    return m_objectIdentifier;
}

void ZRLibraryFileSystemNode::setObjectIdentifier(const QString& identifier)
{
    const std::lock_guard lock(m_fieldsLock);
    m_objectIdentifier = identifier;
}

bool ZRLibraryFileSystemNode::needsReload() const
{
    const std::lock_guard lock(m_fieldsLock);
    return m_needsReload;
}

void ZRLibraryFileSystemNode::setNeedsReload(bool needsReload)
{
    const std::lock_guard lock(m_fieldsLock);
    m_needsReload = needsReload;
}

QString ZRLibraryFileSystemNode::iconName() const
{
    {
        const std::lock_guard lock(m_fieldsLock);
        if (!m_iconName.isEmpty())
            return m_iconName;
    }
    // Asked after the fields lock is released, so the default can be worked out with getters that
    // take that lock themselves.
    return defaultIconName();
}

void ZRLibraryFileSystemNode::setIconName(const QString& name)
{
    const std::lock_guard lock(m_fieldsLock);
    m_iconName = name;
}

// Nodes of one tree share this mutex. It has to be recursive: childNodes holds it while calling
// subdirectoryNodes, and building a node's children can ask its parent for publications, which
// locks again.
std::recursive_mutex& ZRLibraryFileSystemNode::cacheLock() const
{
    return *m_cacheLock;
}

// Reached only when a class does not supply its own version. The exception tells the two cases
// apart: a directory whose class lacks the method, or a file that was asked for children.
ZRLibraryFileSystemNode::ChildMap ZRLibraryFileSystemNode::makeSubdirectoryNodes()
{
    if (isDirectory())
        throw ZRAbstractMethodException();
    throw ZRInvalidNodeTypeException();
}

ZRLibraryFileSystemNode::ChildMap ZRLibraryFileSystemNode::makeFileNodes()
{
    if (isDirectory())
        throw ZRAbstractMethodException();
    throw ZRInvalidNodeTypeException();
}

// Builds the folders on the first request and answers from the cache afterwards. The lock is held
// while building, so two threads cannot build the same folder twice. If building throws, the cache
// stays unset and the next request tries again. The caller gets a map of its own, which a later
// invalidation does not change.
ZRLibraryFileSystemNode::ChildMap ZRLibraryFileSystemNode::subdirectoryNodes()
{
    const std::lock_guard lock(cacheLock());
    if (!m_subdirectoryNodes)
        m_subdirectoryNodes = makeSubdirectoryNodes();
    return *m_subdirectoryNodes;
}

// Cached apart from the folders, so asking for the subdirectories alone does not build the file
// nodes.
ZRLibraryFileSystemNode::ChildMap ZRLibraryFileSystemNode::fileNodes()
{
    const std::lock_guard lock(cacheLock());
    if (!m_fileNodes)
        m_fileNodes = makeFileNodes();
    return *m_fileNodes;
}

// Fills the cache from outside; makeSubdirectoryNodes is then not called until the children are
// dropped.
void ZRLibraryFileSystemNode::setSubdirectoryNodes(const ChildMap& nodes)
{
    const std::lock_guard lock(cacheLock());
    m_subdirectoryNodes = nodes;
}

void ZRLibraryFileSystemNode::setFileNodes(const ChildMap& nodes)
{
    const std::lock_guard lock(cacheLock());
    m_fileNodes = nodes;
}

// The lock spans both calls, so no invalidation from another thread can fall between the folders
// and the files of one listing.
ZRLibraryFileSystemNode::ChildList ZRLibraryFileSystemNode::childNodes()
{
    const std::lock_guard lock(cacheLock());
    ChildList children = subdirectoryNodes().values();
    children.append(fileNodes().values());
    return children;
}

// Names are matched without regard to case, because the child maps are keyed by lower-cased name.
// A folder wins over a file of the same name, and the files are not even built when a folder
// matches.
ZRLibraryFileSystemNode::NodePointer ZRLibraryFileSystemNode::childNodeWithName(const QString& name)
{
    const QString key = name.toLower();
    const std::lock_guard lock(cacheLock());
    if (NodePointer found = subdirectoryNodes().value(key))
        return found;
    return fileNodes().value(key);
}

// Takes no lock, so the caller must hold the cache lock, as invalidateChildNodes does.
void ZRLibraryFileSystemNode::dropChildren()
{
    m_subdirectoryNodes.reset();
    m_fileNodes.reset();
}

// Drops the children instead of rebuilding them; the next request makes them anew. Nodes already
// handed out live on for as long as someone holds them.
void ZRLibraryFileSystemNode::invalidateChildNodes()
{
    const std::lock_guard lock(cacheLock());
    setNeedsReload(true);
    dropChildren();
}

// Passes the reload on to the collection and clears the node's own mark, so it is not asked for
// twice. Without a collection the mark is left as it is.
void ZRLibraryFileSystemNode::setNeedsReloadForCollection(const std::shared_ptr<ZRCollection>& collection)
{
    if (!collection)
        return;
    collection->setNeedsReload();
    setNeedsReload(false);
}

// Does not call registerBuiltInClasses, because that function calls this one from inside its
// call_once. Registering a name again replaces its factory.
void ZRLibraryFileSystemNode::registerNodeClass(const QString& className, const QString& superclassName, Factory factory)
{
    zr::registerClass(className, superclassName);
    FactoryTable& table = factoryTable();
    const std::lock_guard lock(table.lock);
    table.factories.insert(className, std::move(factory));
}

// Knows only classes that have a factory; for an abstract class such as the dynamic group the
// answer is false.
bool ZRLibraryFileSystemNode::nodeClassIsKnown(const QString& className)
{
    registerBuiltInClasses();
    FactoryTable& table = factoryTable();
    const std::lock_guard lock(table.lock);
    return table.factories.contains(className);
}

ZRLibraryFileSystemNode::NodePointer ZRLibraryFileSystemNode::nodeWithDictionary(
    const QVariantMap& dictionary, const NodePointer& parent, const std::shared_ptr<ZRLibraryFileSystemTree>& tree)
{
    registerBuiltInClasses();
    Factory factory;
    {
        FactoryTable& table = factoryTable();
        const std::lock_guard lock(table.lock);
        // The factory is copied out and called after the lock is released, since finishing a node
        // can come back here for its children. A missing or unknown objectType gives an empty
        // factory and so a null node.
        factory = table.factories.value(dictionary.value(objectTypeKey).toString());
    }
    if (!factory)
        return nullptr;
    NodePointer node = factory(dictionary, parent, tree);
    // Runs after the factory returns because shared_from_this does not work inside a constructor.
    // Nodes made directly, without this function, miss this step.
    if (node)
        node->didInitialize();
    return node;
}

ZRLibraryFileSystemNode::ChildMap ZRLibraryFileSystemNode::nodesWithDictionaries(
    const QVariantList& dictionaries, const NodePointer& parent, const std::shared_ptr<ZRLibraryFileSystemTree>& tree)
{
    // Dictionaries that give no node are skipped. Of two nodes whose names differ only in case,
    // the later one replaces the earlier.
    ChildMap nodes;
    for (const QVariant& dictionary : dictionaries) {
        if (NodePointer node = nodeWithDictionary(dictionary.toMap(), parent, tree))
            nodes.insert(node->name().toLower(), node);
    }
    return nodes;
}

// Reads the limit and the spacing rule on each call. Loops over many names should read them once
// and use the other overload, as groupNodesForPropertyKey does.
QString ZRLibraryFileSystemNode::directoryNameForString(const QString& text)
{
    const auto files = ZRFileController::sharedInstance();
    return directoryNameForString(
        text, qsizetype(files->maximumSubdirectoryNameLength()), files->shouldAvoidSpaces());
}

namespace {

// The folder names already made, by text and settings: a level names one
// folder for many publications (every one of a year, every one of an
// author), and each is asked again when its members are sorted in. Bounded:
// emptied whenever it reaches maximumEntries.
class FolderNameMemo {
public:
    static constexpr qsizetype maximumEntries = 1 << 16;

    // The names belong to one pair of settings. A request with other settings finds nothing and
    // leaves the stored names alone until insert replaces them.
    std::optional<QString> find(const QString& text, qsizetype limit, bool avoidSpaces)
    {
        const std::lock_guard lock(m_lock);
        if (limit != m_limit || avoidSpaces != m_avoidSpaces)
            return std::nullopt;
        const auto found = m_names.constFind(text);
        return found == m_names.cend() ? std::nullopt : std::optional<QString>(found.value());
    }

    void insert(const QString& text, qsizetype limit, bool avoidSpaces, const QString& name)
    {
        const std::lock_guard lock(m_lock);
        // One test covers a change of settings and a full table. Clearing everything costs only
        // time, because a forgotten name can be made again from its text.
        if (limit != m_limit || avoidSpaces != m_avoidSpaces || m_names.size() >= maximumEntries) {
            m_names.clear();
            m_limit = limit;
            m_avoidSpaces = avoidSpaces;
        }
        m_names.insert(text, name);
    }

private:
    std::mutex m_lock;
    // No real limit is negative, so the first insert counts as a change of settings and stores the
    // current ones.
    qsizetype m_limit = -1;
    bool m_avoidSpaces = false;
    QHash<QString, QString> m_names;
};

FolderNameMemo& folderNameMemo()
{
    static FolderNameMemo memo;
    return memo;
}

QString makeDirectoryName(const QString& text, qsizetype limit, bool avoidSpaces);

} // namespace

QString ZRLibraryFileSystemNode::directoryNameForString(const QString& text, qsizetype limit, bool avoidSpaces)
{
    // Empty values, which placeholders and missing properties produce, get their folder name here
    // without touching the memo.
    if (text.isEmpty())
        return zr::volume::localizedFolderText("Unknown");
    // Texts longer than any folder name are made each time: they are rare,
    // and they would make the memo hold whole abstracts.
    const bool remembered = text.size() <= 4 * std::max<qsizetype>(limit, 64);
    // With a limit of 100, texts of up to 400 units are remembered. A limit of 20 is raised to 64
    // first, which gives a bound of 256.
    if (remembered) {
        if (auto known = folderNameMemo().find(text, limit, avoidSpaces))
            return *known;
    }
    const QString name = makeDirectoryName(text, limit, avoidSpaces);
    if (remembered)
        folderNameMemo().insert(text, limit, avoidSpaces, name);
    return name;
}

namespace {

// Does the work behind directoryNameForString, without the memo. The order of the steps matters:
// cut and trim, remove and convert characters, cut and trim again, and replace blanks last.
QString makeDirectoryName(const QString& text, qsizetype limit, bool avoidSpaces)
{
    const QString unknown = zr::volume::localizedFolderText("Unknown");
    // The cut comes first, so the steps below see at most `limit` characters
    // whatever the library holds.
    QString name = zr::stringByTrimmingCharacters(cut(text, limit), trimmedCharacters);
    name = zr::stringByRemovingProhibitedFilenameCharacters(name);
    name = zr::stringByRemovingAccents(zr::asciiString(name));
    // Runs a second time because the conversion to ASCII can bring in characters that were not
    // there on the first pass.
    name = zr::stringByRemovingProhibitedFilenameCharacters(name);
    // Removing characters can uncover trim characters ("/.." leaves ".."),
    // and the ASCII spelling can be longer than the text ("æ" is "ae"): the
    // name is cut and trimmed once more, so it is never "." or "..", never
    // starts or ends with a blank and never passes the limit.
    name = zr::stringByTrimmingCharacters(cut(name, limit), trimmedCharacters);
    // Comes after the trimming, so blanks at the ends are gone before they could become
    // underscores: " a b " becomes "a_b", not "_a_b_".
    if (avoidSpaces)
        name.replace(QLatin1Char(' '), QLatin1Char('_'));
    // A text made only of trimmed characters, such as "...", has nothing left by now and goes to
    // the same folder as an empty text.
    return name.isEmpty() ? unknown : name;
}

} // namespace

// --- ZRLibraryFileSystemNodeStatic

ZRLibraryFileSystemNodeStatic::ZRLibraryFileSystemNodeStatic(
    const QVariantMap& dictionary, const NodePointer& parent, std::shared_ptr<ZRLibraryFileSystemTree> tree)
    : ZRLibraryFileSystemNode(dictionary, parent, std::move(tree))
    , m_subdirectoryDictionaries(dictionary.value(subdirectoryNodesKey).toList())
    , m_fileDictionaries(dictionary.value(fileNodesKey).toList())
{
    // An identifier from the dictionary is kept. A generated one is new each time the tree is
    // built, so it cannot be used to find the node again in a later tree.
    if (objectIdentifier().isEmpty())
        setObjectIdentifier(zr::uuid());
}

// Builds the configured children at once, and through nodesWithDictionaries their children in
// turn, so the whole static branch stands when the outermost call returns. File nodes stop at the
// first test.
void ZRLibraryFileSystemNodeStatic::didInitialize()
{
    if (!isDirectory())
        return;
    const NodePointer self = shared_from_this();
    // The null tree makes the children take the tree and the lock from this node.
    m_subdirectoryNodes = nodesWithDictionaries(m_subdirectoryDictionaries, self, nullptr);
    m_fileNodes = nodesWithDictionaries(m_fileDictionaries, self, nullptr);
}

// The base version is not called on purpose: it would drop the children, and it would also set the
// reload mark.
void ZRLibraryFileSystemNodeStatic::invalidateChildNodes()
{
    // The configured children live as long as the tree.
}

// --- ZRLibraryFileSystemNodeDynamic

ZRLibraryFileSystemNodeDynamic::ZRLibraryFileSystemNodeDynamic(
    const QVariantMap& dictionary, const NodePointer& parent, std::shared_ptr<ZRLibraryFileSystemTree> tree)
    : ZRLibraryFileSystemNode(dictionary, parent, std::move(tree))
{
}

// Only nodes that stand for many objects get a generated identifier. For the others it stays empty
// if the dictionary gave none.
void ZRLibraryFileSystemNodeDynamic::didInitialize()
{
    if (isToMany() && objectIdentifier().isEmpty())
        setObjectIdentifier(zr::uuid());
}

// Adds the metadata folders to what the base class lists. They are cached on their own and are not
// part of subdirectoryNodes.
ZRLibraryFileSystemNode::ChildList ZRLibraryFileSystemNodeDynamic::childNodes()
{
    const std::lock_guard lock(cacheLock());
    ChildList children = ZRLibraryFileSystemNode::childNodes();
    children.append(metadataSubdirectoryNodes().values());
    return children;
}

// The metadata folders are searched last, so an ordinary folder or file of the same name hides
// them.
ZRLibraryFileSystemNode::NodePointer ZRLibraryFileSystemNodeDynamic::childNodeWithName(const QString& name)
{
    const std::lock_guard lock(cacheLock());
    if (NodePointer found = ZRLibraryFileSystemNode::childNodeWithName(name))
        return found;
    return metadataSubdirectoryNodes().value(name.toLower());
}

// Publications and positions must go together with the children: the positions are indexes into
// the publication list and would point at the wrong entries once that list is rebuilt.
void ZRLibraryFileSystemNodeDynamic::invalidateChildNodes()
{
    const std::lock_guard lock(cacheLock());
    ZRLibraryFileSystemNode::invalidateChildNodes();
    m_metadataSubdirectoryNodes.reset();
    m_publications.reset();
    m_positionsByRelatedObject.clear();
}

ZRLibraryFileSystemNode::ChildMap ZRLibraryFileSystemNodeDynamic::metadataSubdirectoryNodes()
{
    const std::lock_guard lock(cacheLock());
    if (!m_metadataSubdirectoryNodes) {
        ChildMap nodes;
        // An export folder gets no metadata folder, or each one would contain another without end.
        // The empty result is cached as well, so the test is not repeated until the next
        // invalidation.
        if (isDirectory() && displaysMetadataFiles() && !dynamic_cast<ZRLibraryFileSystemNodeExport*>(this)) {
            if (NodePointer folder = ZRLibraryFileSystemNodeExport::directoryNodeWithParent(shared_from_this()))
                nodes.insert(folder->name().toLower(), folder);
        }
        m_metadataSubdirectoryNodes = nodes;
    }
    return *m_metadataSubdirectoryNodes;
}

void ZRLibraryFileSystemNodeDynamic::setMetadataSubdirectoryNodes(const ChildMap& nodes)
{
    const std::lock_guard lock(cacheLock());
    m_metadataSubdirectoryNodes = nodes;
}

// This method and the next two have no common answer for dynamic nodes; a class that is asked for
// one of them without overriding it throws.
ZRLibraryFileSystemItemList ZRLibraryFileSystemNodeDynamic::representedObjects()
{
    throw ZRAbstractMethodException();
}

ZRLibraryFileSystemItemList ZRLibraryFileSystemNodeDynamic::representedChildObjects()
{
    throw ZRAbstractMethodException();
}

ZRLibraryFileSystemNodeDynamic::PublicationList ZRLibraryFileSystemNodeDynamic::makePublications()
{
    throw ZRAbstractMethodException();
}

// The list is made once and kept until invalidateChildNodes, so grouping, file names and positions
// all work on the same publications in the same order.
ZRLibraryFileSystemNodeDynamic::PublicationList ZRLibraryFileSystemNodeDynamic::publications()
{
    const std::lock_guard lock(cacheLock());
    if (!m_publications)
        m_publications = makePublications();
    return *m_publications;
}

// For each container, editor or author, the positions in publications() of the publications that
// name it. Built in one pass per relation and then cached, so child nodes can pick out their
// publications without going through the whole list. If A is an author of the entries 0 and 2, A's
// uuid maps to 0 and 2.
QHash<QString, QList<qsizetype>> ZRLibraryFileSystemNodeDynamic::publicationPositionsByRelatedObject(Relation relation)
{
    const std::lock_guard lock(cacheLock());
    const int kind = int(relation);
    const auto found = m_positionsByRelatedObject.constFind(kind);
    if (found != m_positionsByRelatedObject.cend())
        return found.value();
    QHash<QString, QList<qsizetype>> positions;
    const PublicationList all = publications();
    const auto add = [&](const QString& uuid, qsizetype position) {
        // Positions arrive in rising order, so comparing with the last one is enough to spot a
        // repeat.
        QList<qsizetype>& list = positions[uuid];
        // A person named twice in one publication counts it once.
        if (list.isEmpty() || list.last() != position)
            list.append(position);
    };
    for (qsizetype i = 0; i < all.size(); ++i) {
        const auto& publication = all.at(i);
        // A skipped entry still uses up its position, which keeps the numbers valid as indexes
        // into publications().
        if (!publication)
            continue;
        if (relation == Relation::Container) {
            if (const auto container = std::dynamic_pointer_cast<ZRManagedObject>(publication->bundlePublication()))
                add(container->uuid(), i);
            continue;
        }
        // Role 1 stands for editors and role 0 for authors, as in representedObjectsForSubdirKey.
        for (const auto& link : publication->orderedAuthorArrayForType(relation == Relation::Editors ? 1 : 0)) {
            if (const auto author = link ? link->author() : nullptr)
                add(author->uuid(), i);
        }
    }
    m_positionsByRelatedObject.insert(kind, positions);
    return positions;
}

// No value means that the parent is missing or not a dynamic node, which differs from a dynamic
// parent with an empty list. The call fills the parent's cache if needed.
std::optional<ZRLibraryFileSystemNodeDynamic::PublicationList> ZRLibraryFileSystemNodeDynamic::parentPublications() const
{
    const auto dynamicParent = std::dynamic_pointer_cast<ZRLibraryFileSystemNodeDynamic>(parent());
    if (!dynamicParent)
        return std::nullopt;
    return dynamicParent->publications();
}

// Filters the shared controller's objects: search results and publications marked deleted are left
// out, and so are those without a PDF unless supplemental files are displayed. Without a
// controller the list is empty.
ZRLibraryFileSystemNodeDynamic::PublicationList ZRLibraryFileSystemNodeDynamic::visiblePublications() const
{
    PublicationList visible;
    const auto controller = ZRPublicationsController::sharedPublicationsController();
    if (!controller)
        return visible;
    const bool supplemental = displaysSupplementalFiles();
    for (const auto& object : controller->allObjects()) {
        auto publication = std::dynamic_pointer_cast<ZRPublication>(object);
        if (!publication || publication->searchresult() || publication->marked_deleted())
            continue;
        if (!supplemental && !publication->hasPDF())
            continue;
        visible.append(publication);
    }
    return visible;
}

std::optional<ZRLibraryFileSystemItemList> ZRLibraryFileSystemNodeDynamic::representedObjectsForSubdirKey(
    const QString& key)
{
    using namespace zr::volume;
    // An empty or unknown key gives no value, so the caller can tell it from a level that exists
    // but has no objects.
    if (key.isEmpty())
        return std::nullopt;
    ZRLibraryFileSystemItemList objects;
    if (key == authorAllKey) {
        // This level takes the authors from the authors controller, not from this node's
        // publications, so it needs no placeholders.
        const auto authors = ZRAuthorsController::sharedAuthorsController();
        if (authors) {
            for (const auto& author : authors->allAuthors())
                objects.append({author, nullptr});
        }
    } else if (key == classificationKey || key == publicationAllKey || key == publisherKey || key == yearKey) {
        for (const auto& publication : publications())
            objects.append({publication, nullptr});
    } else if (key == authorFirstKey || key == authorAlphaKey || key == authorLastKey || key == editorFirstKey) {
        // First, alphabetic and last author levels and the first editor level differ only in the
        // role and in which end of the list counts. The alphabetic level uses the first author.
        const qint64 role = key == editorFirstKey ? 1 : 0;
        const bool last = key == authorLastKey;
        for (const auto& publication : publications()) {
            if (auto person = personOf(*publication, role, last))
                objects.append({person, nullptr});
            else
                objects.append(placeholderFor(publication));
        }
    } else if (key == bundleNameKey || key == bundleAbbreviationKey || key == bundleAlphaKey) {
        for (const auto& publication : publications()) {
            auto container = std::dynamic_pointer_cast<ZRManagedObject>(publication->bundlePublication());
            if (container)
                objects.append({container, nullptr});
            else
                objects.append(placeholderFor(publication));
        }
    } else {
        return std::nullopt;
    }
    // One entry per distinct object; every placeholder is its own.
    ZRLibraryFileSystemItemList distinct;
    // Three publications whose first authors are Smith, Smith and nobody give two items: Smith
    // once, and a placeholder for the third. The publications behind Smith are not lost, since
    // items only decide which folders exist.
    QSet<QString> seen;
    for (const auto& item : objects) {
        if (!item.isPlaceholder()) {
            if (!item.object)
                continue;
            const QString uuid = item.object->uuid();
            if (seen.contains(uuid))
                continue;
            seen.insert(uuid);
        }
        distinct.append(item);
    }
    return distinct;
}

std::optional<ZRLibraryFileSystemNode::ChildMap> ZRLibraryFileSystemNodeDynamic::subdirectoryNodesForSubdirKey(
    const QString& key)
{
    if (key.isEmpty())
        return std::nullopt;
    // Goes its own way because the kind of a publication is worked out from several values, not
    // read from one property.
    if (key == zr::volume::classificationKey)
        return groupNodesGroupedByClassification();
    const auto level = levels().constFind(key);
    if (level == levels().cend())
        return std::nullopt;
    return groupNodesForPropertyKey(level->property, level->groupClass);
}

std::optional<ZRLibraryFileSystemNode::ChildMap> ZRLibraryFileSystemNodeDynamic::groupNodesForPropertyKey(
    const QString& property, const QString& groupClass)
{
    if (property.isEmpty() || groupClass.isEmpty())
        return std::nullopt;
    // The items of the level below this node, not the ones this node itself stands for.
    const ZRLibraryFileSystemItemList objects = representedChildObjects();
    if (objects.isEmpty())
        return std::nullopt;
    // The settings are read once here, so every name in the loop is made by the same rules.
    const auto files = ZRFileController::sharedInstance();
    const qsizetype limit = qsizetype(files->maximumSubdirectoryNameLength());
    const bool avoidSpaces = files->shouldAvoidSpaces();
    // Names that differ only in case are one folder: the child dictionaries
    // are keyed by lower-cased name, and two groups under one key would hide
    // one of them with all its files.
    QStringList order;
    QHash<QString, QString> shownNames;
    QHash<QString, ZRLibraryFileSystemItemList> groups;
    for (const auto& item : objects) {
        const QString name = directoryNameForString(propertyValue(item, property), limit, avoidSpaces);
        const QString key = name.toLower();
        // The first spelling met is the one shown: "Physics" followed by "PHYSICS" gives one
        // folder named "Physics", under the key "physics", holding both items.
        if (!groups.contains(key)) {
            order.append(key);
            shownNames.insert(key, name);
        }
        groups[key].append(item);
    }
    // Each level passes on the syntax without its first entry. A group with year and first author
    // hands its author folders only first author; with a single entry left, subdirectoryKey is
    // empty there and they list files.
    QStringList syntax = subordinateSubdirectorySyntax();
    if (!syntax.isEmpty())
        syntax.removeFirst();
    ChildMap nodes;
    const NodePointer self = shared_from_this();
    for (const QString& key : order) {
        const ZRLibraryFileSystemItemList& items = groups.value(key);
        NodePointer node;
        // The first item decides the class of the folder. Placeholders share the empty property
        // value and so the "Unknown" name.
        if (items.first().isPlaceholder()) {
            node = ZRLibraryFileSystemNodeDynamicGroup::groupNode(
                QStringLiteral("ZRLibraryFileSystemNodeUnknownGroup"), shownNames.value(key), items, syntax, self);
            // The unknown folder looks like the folders it stands beside.
            if (node)
                node->setIconName(iconOfGroupClass(groupClass));
            // The unknown group is one class for all levels, so it has to be told which kind of
            // group it replaces here.
            if (auto unknown = std::dynamic_pointer_cast<ZRLibraryFileSystemNodeUnknownGroup>(node))
                unknown->setStandsInFor(groupClass);
        } else {
            node = ZRLibraryFileSystemNodeDynamicGroup::groupNode(groupClass, shownNames.value(key), items, syntax, self);
        }
        // The key is the shown name in lower case, which is what childNodeWithName looks for.
        if (node)
            nodes.insert(key, node);
    }
    return nodes;
}

// Sorts the publications into at most four folders by kind. Unlike groupNodesForPropertyKey, it
// answers an empty map when there are no objects.
ZRLibraryFileSystemNode::ChildMap ZRLibraryFileSystemNodeDynamic::groupNodesGroupedByClassification()
{
    using zr::volume::localizedFolderText;
    ChildMap nodes;
    const ZRLibraryFileSystemItemList objects = representedChildObjects();
    if (objects.isEmpty())
        return nodes;
    const bool subdirectories = ZRFileController::sharedInstance()->shouldUseSubdirectories();
    const QString chapters = localizedFolderText("Chapters");
    struct Folder {
        QString name;
        QString groupClass;
    };
    const Folder manuscripts {localizedFolderText("Manuscripts"), QStringLiteral("ZRLibraryFileSystemNodeManuscriptsGroup")};
    const Folder books {localizedFolderText("Books"), QStringLiteral("ZRLibraryFileSystemNodeBooksGroup")};
    const Folder articles {localizedFolderText("Articles"), QStringLiteral("ZRLibraryFileSystemNodeArticlesGroup")};
    const Folder filesFolder {localizedFolderText("Files"), QStringLiteral("ZRLibraryFileSystemNodeFilesGroup")};
    // Folders are identified by the addresses of the constants above, which stay valid until the
    // function returns. Only folders that received an item are listed, so no empty ones are made.
    QList<const Folder*> order;
    QHash<const Folder*, ZRLibraryFileSystemItemList> groups;
    for (const auto& item : objects) {
        const auto* publication = dynamic_cast<const ZRPublication*>(item.object.get());
        // Items that are not publications have no kind and are left out; a placeholder has no
        // object and fails the same test.
        if (!publication)
            continue;
        const Folder* folder = &filesFolder;
        // The manuscript test comes first, so manuscripts get their own folder under either
        // setting. With subdirectories switched off, all the rest stays in Files.
        if (publication->manuscript())
            folder = &manuscripts;
        else if (subdirectories)
            folder = publication->categoryDisplayPluralName() == chapters ? &books : &articles;
        if (!groups.contains(folder))
            order.append(folder);
        groups[folder].append(item);
    }
    QStringList syntax = subordinateSubdirectorySyntax();
    if (!syntax.isEmpty())
        syntax.removeFirst();
    const NodePointer self = shared_from_this();
    for (const Folder* folder : order) {
        if (NodePointer node = ZRLibraryFileSystemNodeDynamicGroup::groupNode(
                folder->groupClass, folder->name, groups.value(folder), syntax, self))
            nodes.insert(folder->name.toLower(), node);
    }
    return nodes;
}

QStringList ZRLibraryFileSystemNodeDynamic::subordinateSubdirectorySyntax() const
{
    const std::lock_guard lock(m_syntaxLock);
    return m_syntax;
}

void ZRLibraryFileSystemNodeDynamic::setSubordinateSubdirectorySyntax(const QStringList& syntax)
{
    const std::lock_guard lock(m_syntaxLock);
    m_syntax = syntax;
}

// Empty means no further grouping level. Groups override this and read the key from their syntax.
QString ZRLibraryFileSystemNodeDynamic::subdirectoryKey() const
{
    return {};
}

ZRLibraryFileSystemNode::ChildMap ZRLibraryFileSystemNodeDynamic::fileNodesForPublications(
    const PublicationList& publications)
{
    // Records in uuid order, so that which of two equal names gets the
    // suffix stays the same from one build of the folder to the next.
    // Each record with the publication it was found through, which names it:
    // the file controller need not look the record's publication up again.
    struct Record {
        std::shared_ptr<ZRPDF> pdf;
        QString uuid;
        // A plain pointer is enough, because the list passed in keeps the publications alive for
        // the whole call.
        const ZRPublication* publication;
    };
    std::vector<Record> records;
    records.reserve(size_t(publications.size()));
    QSet<QString> seen;
    seen.reserve(publications.size());
    for (const auto& publication : publications) {
        auto record = publication ? std::dynamic_pointer_cast<ZRPDF>(publication->pdf()) : nullptr;
        if (!record)
            continue;
        QString uuid = record->uuid();
        // Two publications that share one PDF record give one file, named through the publication
        // that comes first in the list.
        if (seen.contains(uuid))
            continue;
        // Has to come before the next line, which moves the uuid away.
        seen.insert(uuid);
        records.push_back({std::move(record), std::move(uuid), publication.get()});
    }
    std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.uuid < b.uuid; });
    ChildMap nodes;
    const NodePointer self = shared_from_this();
    for (const Record& entry : records) {
        const auto& record = entry.pdf;
        const QString name = ZRLibraryFileSystemNodePDF::fileNameForPDF(*record, entry.publication);
        QString unique = name;
        // Names are compared in lower case, like the keys of the map. Three records named "a.pdf"
        // become "a.pdf", "a-1.pdf" and "a-2.pdf"; the loop also steps over a numbered name that
        // another record already has.
        if (nodes.contains(unique.toLower())) {
            const QFileInfo info(name);
            const QString suffix = info.suffix();
            // The number goes before the last suffix only: "x.y.pdf" becomes "x.y-1.pdf", and a
            // name without a suffix simply gets it at the end.
            const QString base = suffix.isEmpty() ? name : info.completeBaseName();
            for (int n = 1; nodes.contains(unique.toLower()); ++n)
                unique = base + QLatin1Char('-') + QString::number(n)
                    + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
        }
        // The record's uuid goes in as the identifier, because the shown name may carry a number
        // and does not lead back to the record.
        NodePointer node = nodeWithDictionary({{objectTypeKey, QStringLiteral("ZRLibraryFileSystemNodePDF")},
                                                  {nameKey, unique}, {objectIdentifierKey, entry.uuid}},
            self, nullptr);
        if (node)
            nodes.insert(unique.toLower(), node);
    }
    return nodes;
}

// --- ZRLibraryFileSystemNodeDynamicGroup

ZRLibraryFileSystemNode::NodePointer ZRLibraryFileSystemNodeDynamicGroup::groupNode(const QString& className,
    const QString& name, const ZRLibraryFileSystemItemList& items, const QStringList& syntax, const NodePointer& parent)
{
    // A group takes its lock and tree from the parent, so it cannot be made without one.
    if (!parent)
        return nullptr;
    NodePointer node = nodeWithDictionary({{objectTypeKey, className}, {nameKey, name}}, parent, nullptr);
    auto group = std::dynamic_pointer_cast<ZRLibraryFileSystemNodeDynamicGroup>(node);
    // Covers an unknown class name as well as a class that is not a group; in both cases the
    // caller adds no folder.
    if (!group)
        return nullptr;
    // Items and syntax are set after didInitialize has run, so that step must not rely on them.
    // The node is not handed out before both are in place.
    group->setGroup(items);
    group->setSubordinateSubdirectorySyntax(syntax);
    return node;
}

// The first entry of the syntax is the level this group belongs to, the second the level of its
// children. For year and first author the key is first author; with one entry or none it is empty.
QString ZRLibraryFileSystemNodeDynamicGroup::subdirectoryKey() const
{
    const QStringList syntax = subordinateSubdirectorySyntax();
    return syntax.size() > 1 ? syntax.at(1) : QString();
}

// An unknown or empty key counts as no objects, so grouping then finds nothing to sort.
ZRLibraryFileSystemItemList ZRLibraryFileSystemNodeDynamicGroup::representedChildObjects()
{
    return representedObjectsForSubdirKey(subdirectoryKey()).value_or(ZRLibraryFileSystemItemList());
}

// Returns a copy made under the lock, so the caller can walk it while another thread sets a new
// group.
ZRLibraryFileSystemItemList ZRLibraryFileSystemNodeDynamicGroup::group() const
{
    const std::lock_guard lock(m_groupLock);
    return m_group;
}

void ZRLibraryFileSystemNodeDynamicGroup::setGroup(const ZRLibraryFileSystemItemList& items)
{
    const std::lock_guard lock(m_groupLock);
    m_group = items;
}

// A group with a further level holds folders and one without holds files. The test on
// subdirectoryKey here and in makeFileNodes must stay opposite, or PDFs would show beside the
// folders that sort them.
ZRLibraryFileSystemNode::ChildMap ZRLibraryFileSystemNodeDynamicGroup::makeSubdirectoryNodes()
{
    const QString key = subdirectoryKey();
    if (key.isEmpty())
        return {};
    return subdirectoryNodesForSubdirKey(key).value_or(ChildMap());
}

ZRLibraryFileSystemNode::ChildMap ZRLibraryFileSystemNodeDynamicGroup::makeFileNodes()
{
    if (!subdirectoryKey().isEmpty())
        return {};
    // Only the innermost groups reach this line, and they list the PDFs of the publications that
    // the group's own class selects.
    return fileNodesForPublications(publications());
}
