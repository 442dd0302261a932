/*
 * Fills in the leaves and computed folders of the library volume: files for PDFs and publications,
 * the export folder with its BibTeX file, and the folders for authors, keywords and grouping
 * levels. A node holds a name and, for a single record, its uuid; the record is looked up by that
 * uuid when it is needed. The base class asks makeSubdirectoryNodes, makeFileNodes and
 * makePublications for content on first access and caches what they return until
 * invalidateChildNodes. Publications flow down the tree: group and export nodes take theirs from
 * the parent folder, while PDF, publication and keyword nodes ask the library. The level syntax of
 * a folder decides whether it shows further folders or files.
 */
#include "ZRFoundation/volume/nodes/ZRLibraryFileSystemNodes.h"

#include "ZRFoundation/controllers/authors/ZRAuthorsController.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/controllers/keywords/ZRKeywordsController.h"
#include "ZRFoundation/files/library/FileNameSupport.h"
#include "ZRFoundation/files/library/ZRFileController.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "ZRFoundation/model/records/ZROrderedAuthor.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "ZRFoundation/volume/nodes/ZRLibraryFileSystemTree.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <vector>

namespace {

// Keys of the dictionaries handed to nodeWithDictionary. The text under "objectType" picks the
// class, so it must match a name registered through registerNodeClass, or no node is made.
const QString nodesObjectTypeKey = QStringLiteral("objectType");
const QString nodesNameKey = QStringLiteral("name");
const QString nodesObjectIdentifierKey = QStringLiteral("objectIdentifier");

using PublicationList = ZRLibraryFileSystemNodeDynamic::PublicationList;

// Wraps each publication as a real object with no placeholder, so isPlaceholder is false for all
// of them.
ZRLibraryFileSystemItemList itemsOf(const PublicationList& publications)
{
    ZRLibraryFileSystemItemList items;
    for (const auto& publication : publications)
        items.append({publication, nullptr});
    return items;
}

// Placeholders are dropped, not replaced by their related publication: their object is null and
// the cast gives null. Objects of other kinds, such as authors, drop out the same way.
PublicationList publicationsOfItems(const ZRLibraryFileSystemItemList& items)
{
    PublicationList publications;
    for (const auto& item : items) {
        if (auto publication = std::dynamic_pointer_cast<ZRPublication>(item.object))
            publications.append(publication);
    }
    return publications;
}

// The publication's own value for a level key, the value the group folder of
// that level was named by.
QString levelValue(const ZRPublication& publication, const QString& key)
{
    using namespace zr::volume;
    if (key == authorFirstKey)
        return publication.firstAuthorLastName();
    if (key == authorLastKey)
        return publication.lastAuthorLastName();
    if (key == authorAlphaKey)
        return publication.firstAuthorInitial();
    if (key == editorFirstKey)
        return publication.firstEditorLastName();
    if (key == bundleNameKey)
        return publication.bundleTitle();
    if (key == bundleAbbreviationKey)
        return publication.bundleAbbreviation();
    if (key == bundleAlphaKey)
        return publication.bundleInitial();
    // A key not handled above gives a null text. directoryNameForString turns that into the
    // localised "Unknown", so such a publication matches only a folder of that name.
    return {};
}

// Whether the publication belongs in the folder of its level: its value made
// into a folder name is the folder's name. Letter case is ignored, since
// names that differ only in case share one folder.
struct FolderRule {
    // The two settings that shape a folder name. They are read once per group, so that the loop
    // over its publications does not go back to the file controller and all names are made by the
    // same rule.
    qsizetype limit;
    bool avoidSpaces;

    static FolderRule current()
    {
        const auto files = ZRFileController::sharedInstance();
        return {qsizetype(files->maximumSubdirectoryNameLength()), files->shouldAvoidSpaces()};
    }
};

bool belongsInFolder(const ZRPublication& publication, const QString& key, const QString& folderName, const FolderRule& rule)
{
    // Without a level there is no value to compare, and the relation to the group's objects alone
    // decides.
    if (key.isEmpty())
        return true;
    // Only the publication's value is folded here; folderName is expected to be folded already. A
    // value "SMITH" thus belongs in the folder "Smith", and a missing value belongs in the
    // localised "Unknown".
    return ZRLibraryFileSystemNode::directoryNameForString(levelValue(publication, key), rule.limit, rule.avoidSpaces)
               .compare(folderName, Qt::CaseInsensitive)
        == 0;
}

} // namespace

// --- File nodes

ZRLibraryFileSystemNode::NodePointer ZRLibraryFileSystemNodePDF::fileNodeWithPDF(
    const std::shared_ptr<ZRPDF>& pdf, const NodePointer& parent)
{
    // The tree is passed as null below, so the node takes the one of its parent; that is why a
    // parent is required.
    if (!pdf || !parent)
        return nullptr;
    return nodeWithDictionary({{nodesObjectTypeKey, QStringLiteral("ZRLibraryFileSystemNodePDF")},
                                  {nodesNameKey, fileNameForPDF(*pdf)}, {nodesObjectIdentifierKey, pdf->uuid()}},
        parent, nullptr);
}

// The owner is null when the PDF belongs to no publication or to an object of another kind, and
// the name is then made without one.
QString ZRLibraryFileSystemNodePDF::fileNameForPDF(const ZRPDF& pdf)
{
    const auto owner = std::dynamic_pointer_cast<ZRPublication>(pdf.publication());
    return fileNameForPDF(pdf, owner.get());
}

// The order of steps matters: removing non-ASCII characters, prohibited characters and outer
// blanks can each empty the name or leave "." or "..", so the check for these comes last. An
// organised name of " .. " is trimmed to ".." and becomes the localised "Unknown".
QString ZRLibraryFileSystemNodePDF::fileNameForPDF(const ZRPDF& pdf, const ZRPublication* publication)
{
    const QString organised = ZRFileController::sharedInstance()->virtualFilenameForPDF(pdf, publication, QString(), false);
    // In ASCII; what has no ASCII spelling is dropped. The organised name's
    // own ASCII punctuation (the underscores of a library that avoids
    // spaces) stays.
    const QString ascii = zr::asciiString(organised);
    QString name;
    name.reserve(ascii.size());
    for (const QChar c : ascii) {
        if (c.unicode() < 0x80)
            name.append(c);
    }
    name = zr::stringByRemovingProhibitedFilenameCharacters(name);
    name = zr::stringByTrimmingCharacters(name, QStringLiteral(" "));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = zr::volume::localizedFolderText("Unknown");
    return name;
}

// Looks the record up anew on each call, so a PDF that has left the library gives null instead of
// a stale object. Callers must expect null.
std::shared_ptr<ZRPDF> ZRLibraryFileSystemNodePDF::pdf() const
{
    const auto controller = ZRPDFsController::sharedPDFsController();
    return controller ? std::dynamic_pointer_cast<ZRPDF>(controller->objectWithUUID(objectIdentifier())) : nullptr;
}

ZRLibraryFileSystemItemList ZRLibraryFileSystemNodePDF::representedObjects()
{
    const auto record = pdf();
    return record ? ZRLibraryFileSystemItemList {{record, nullptr}} : ZRLibraryFileSystemItemList();
}

PublicationList ZRLibraryFileSystemNodePDF::makePublications()
{
    const auto record = pdf();
    // A record without a publication, or whose owner is not a ZRPublication, gives an empty list.
    auto publication = record ? std::dynamic_pointer_cast<ZRPublication>(record->publication()) : nullptr;
    return publication ? PublicationList {publication} : PublicationList();
}

QString ZRLibraryFileSystemNodePDF::pdfPath() const
{
    {
        // The lock covers only the cached field and is released before the library is asked, so no
        // thread waits on it during the lookup. Two threads may therefore both look the path up at
        // first; each stores what it found.
        const std::lock_guard lock(m_pathLock);
        if (m_path)
            return *m_path;
    }
    // Every request for the file asks for its path: the record is looked up
    // in the library only the first time.
    const auto record = pdf();
    const QString path = record ? record->full_path() : QString();
    const std::lock_guard lock(m_pathLock);
    // An empty path is not remembered, so a PDF whose record or file path is not there yet is
    // asked for again next time.
    if (!path.isEmpty())
        m_path = path;
    return path;
}

qint64 ZRLibraryFileSystemNodePDF::pdfFileSize() const
{
    // Gives 0 when there is no path, and also when no file exists at the path, since QFileInfo
    // reports 0 for it.
    const QString path = pdfPath();
    return path.isEmpty() ? 0 : QFileInfo(path).size();
}

ZRLibraryFileSystemNode::NodePointer ZRLibraryFileSystemNodePublication::fileNodeWithPublication(
    const std::shared_ptr<ZRPublication>& publication, const NodePointer& parent)
{
    if (!publication || !parent)
        return nullptr;
    return nodeWithDictionary({{nodesObjectTypeKey, QStringLiteral("ZRLibraryFileSystemNodePublication")},
                                  {nodesNameKey, publication->title()}, {nodesObjectIdentifierKey, publication->uuid()}},
        parent, nullptr);
}

ZRLibraryFileSystemItemList ZRLibraryFileSystemNodePublication::representedObjects()
{
    // Goes through the cached publications() instead of makePublications, so repeated calls do not
    // repeat the lookup.
    return itemsOf(publications());
}

PublicationList ZRLibraryFileSystemNodePublication::makePublications()
{
    // The uuid can name a record that is gone or of another kind; the cast then gives null and the
    // node has no publications.
    auto publication = std::dynamic_pointer_cast<ZRPublication>(
        ZRLibraryStoreCoordinator::objectWithUUID(objectIdentifier(), ZRPublicationsController::controllerClassName));
    return publication ? PublicationList {publication} : PublicationList();
}

// --- Export folder and BibTeX file

ZRLibraryFileSystemNode::NodePointer ZRLibraryFileSystemNodeExport::directoryNodeWithParent(const NodePointer& parent)
{
    if (!parent)
        return nullptr;
    // No identifier is given, since the folder stands for no record of its own; its content comes
    // from the parent.
    return nodeWithDictionary({{nodesObjectTypeKey, QStringLiteral("ZRLibraryFileSystemNodeExport")},
                                  {nodesNameKey, ZRLibraryFileSystemDirectoryNameExport}},
        parent, nullptr);
}

ZRLibraryFileSystemItemList ZRLibraryFileSystemNodeExport::representedObjects()
{
    return itemsOf(publications());
}

PublicationList ZRLibraryFileSystemNodeExport::makePublications()
{
    // Shows exactly the publications of the folder it lies in. Under a parent that is not dynamic
    // the list is empty.
    return parentPublications().value_or(PublicationList());
}

ZRLibraryFileSystemNode::ChildMap ZRLibraryFileSystemNodeExport::makeFileNodes()
{
    ChildMap nodes;
    // This folder becomes the file's parent, and the file takes its name from the folder above.
    // Where that folder is gone no file is made, and the export folder is empty.
    if (NodePointer file = ZRLibraryFileSystemNodeBibTeX::fileNodeWithParent(shared_from_this()))
        nodes.insert(file->name().toLower(), file);
    return nodes;
}

ZRLibraryFileSystemNode::NodePointer ZRLibraryFileSystemNodeBibTeX::fileNodeWithParent(const NodePointer& parent)
{
    if (!parent)
        return nullptr;
    // The parent is the export folder, whose name is the same everywhere, so the file is named
    // after the folder that holds it: below "Smith" the export folder contains "Smith.bib".
    const NodePointer folder = parent->parent();
    if (!folder)
        return nullptr;
    return nodeWithDictionary({{nodesObjectTypeKey, QStringLiteral("ZRLibraryFileSystemNodeBibTeX")},
                                  {nodesNameKey, QStringLiteral("%1.bib").arg(folder->name())}},
        parent, nullptr);
}

ZRLibraryFileSystemItemList ZRLibraryFileSystemNodeBibTeX::representedObjects()
{
    return itemsOf(publications());
}

PublicationList ZRLibraryFileSystemNodeBibTeX::makePublications()
{
    // The parent here is the export folder, which in turn asks its own parent, so the file covers
    // the publications of the folder two levels up.
    return parentPublications().value_or(PublicationList());
}

QString ZRLibraryFileSystemNodeBibTeX::filePath() const
{
    // The path is returned as a copy made under the lock, so a reader never sees it while
    // setFilePath is changing it.
    const std::lock_guard lock(m_pathLock);
    return m_filePath;
}

void ZRLibraryFileSystemNodeBibTeX::setFilePath(const QString& path)
{
    const std::lock_guard lock(m_pathLock);
    m_filePath = path;
}

// --- All Publications

ZRLibraryFileSystemNodeAllPublications::ZRLibraryFileSystemNodeAllPublications(
    const QVariantMap& dictionary, const NodePointer& parent, std::shared_ptr<ZRLibraryFileSystemTree> tree)
    : ZRLibraryFileSystemNodeDynamic(dictionary, parent, std::move(tree))
{
    // The file controller's levels in its order. A token that is no level
    // would stop the tree there with neither folders nor files, so only
    // levels are taken.
    QStringList syntax {zr::volume::publicationAllKey};
    // The first entry is this folder's own level and the following ones are the levels below it.
    // Tokens ZR_FIRST_AUTHOR and ZR_YEAR give the syntax ZR_PUBLICATION_ALL, ZR_AUTHOR_FIRST,
    // ZR_YEAR.
    for (const QString& token : ZRFileController::sharedInstance()->subdirectorySyntax()) {
        const QString key = zr::volume::levelKeyForSyntaxToken(token);
        // The folder's own key is skipped because it already stands first; a second one would nest
        // the level in itself.
        if (!key.isEmpty() && key != zr::volume::publicationAllKey)
            syntax.append(key);
    }
    setSubordinateSubdirectorySyntax(syntax);
}

QString ZRLibraryFileSystemNodeAllPublications::subdirectoryKey() const
{
    const QStringList syntax = subordinateSubdirectorySyntax();
    // Index 1 is the level right below this folder. With only the own level in the syntax the key
    // is empty, which makes the folder list files instead of folders.
    return syntax.size() > 1 ? syntax.at(1) : QString();
}

ZRLibraryFileSystemItemList ZRLibraryFileSystemNodeAllPublications::representedObjects()
{
    return itemsOf(publications());
}

ZRLibraryFileSystemItemList ZRLibraryFileSystemNodeAllPublications::representedChildObjects()
{
    return representedObjectsForSubdirKey(subdirectoryKey()).value_or(ZRLibraryFileSystemItemList());
}

ZRLibraryFileSystemNode::ChildMap ZRLibraryFileSystemNodeAllPublications::makeSubdirectoryNodes()
{
    const QString key = subdirectoryKey();
    // Complements makeFileNodes: both test the same key, so the folder shows either grouping
    // folders or files, not both.
    return key.isEmpty() ? ChildMap() : subdirectoryNodesForSubdirKey(key).value_or(ChildMap());
}

ZRLibraryFileSystemNode::ChildMap ZRLibraryFileSystemNodeAllPublications::makeFileNodes()
{
    return subdirectoryKey().isEmpty() ? fileNodesForPublications(publications()) : ChildMap();
}

// --- Authors

ZRLibraryFileSystemItemList ZRLibraryFileSystemNodeAllAuthors::representedChildObjects()
{
    ZRLibraryFileSystemItemList authors;
    const auto controller = ZRAuthorsController::sharedAuthorsController();
    if (!controller)
        return authors;
    // An author of several publications is listed once, at the place of the first one met. The
    // uuid is compared, so two authors of equal name both stay and are merged only when folders
    // are made.
    QSet<QString> seen;
    for (const auto& publication : publications()) {
        for (const auto& author : controller->allAuthorsForPublication(publication)) {
            if (!author || seen.contains(author->uuid()))
                continue;
            seen.insert(author->uuid());
            authors.append({author, nullptr});
        }
    }
    return authors;
}

ZRLibraryFileSystemNode::ChildMap ZRLibraryFileSystemNodeAllAuthors::makeSubdirectoryNodes()
{
    // Grouping by name is left to the base class, which takes its objects from the level key and
    // not from a list passed in.
    return subdirectoryNodesForSubdirKey(zr::volume::authorAllKey).value_or(ChildMap());
}

// --- Keywords

ZRLibraryFileSystemItemList ZRLibraryFileSystemNodeAllKeywords::representedChildObjects()
{
    ZRLibraryFileSystemItemList tags;
    const auto controller = ZRKeywordsController::sharedKeywordsController();
    if (!controller)
        return tags;
    // Keeps a tag shared by several publications from appearing twice, which would give it two
    // folders in makeSubdirectoryNodes.
    QSet<QString> seen;
    for (const auto& publication : publications()) {
        for (const auto& tag : controller->tagsForPublication(publication)) {
            if (!tag || seen.contains(tag->uuid()))
                continue;
            seen.insert(tag->uuid());
            tags.append({tag, nullptr});
        }
    }
    return tags;
}

ZRLibraryFileSystemNode::ChildMap ZRLibraryFileSystemNodeAllKeywords::makeSubdirectoryNodes()
{
    QList<std::shared_ptr<ZRKeyword>> tags;
    for (const auto& item : representedChildObjects()) {
        if (auto tag = std::dynamic_pointer_cast<ZRKeyword>(item.object))
            tags.append(tag);
    }
    // Two tags whose names fold to one folder name are both kept: the later
    // uuid gets "-1", "-2"...
    std::sort(tags.begin(), tags.end(), [](const auto& a, const auto& b) { return a->uuid() < b->uuid(); });
    ChildMap nodes;
    const NodePointer self = shared_from_this();
    for (const auto& tag : tags) {
        // With tags "Physics" and "physics" in uuid order the first keeps its name and the second
        // becomes "physics-1". If "physics-1" is already taken, n goes on to 2. The number is
        // added to the plain name each time, so suffixes do not pile up, and the test uses lower
        // case because the map's keys do.
        const QString name = directoryNameForString(tag->name());
        QString unique = name;
        for (int n = 1; nodes.contains(unique.toLower()); ++n)
            unique = name + QLatin1Char('-') + QString::number(n);
        NodePointer node = nodeWithDictionary({{nodesObjectTypeKey, QStringLiteral("ZRLibraryFileSystemNodeKeyword")},
                                                  {nodesNameKey, unique}, {nodesObjectIdentifierKey, tag->uuid()}},
            self, nullptr);
        if (node)
            nodes.insert(unique.toLower(), node);
    }
    return nodes;
}

ZRLibraryFileSystemNode::NodePointer ZRLibraryFileSystemNodeKeyword::directoryNodeWithKeyword(
    const std::shared_ptr<ZRKeyword>& keyword, const NodePointer& parent)
{
    // Adds no suffix for equal names, unlike the all-keywords folder, so a caller that puts
    // several of these nodes into one folder must keep their names apart.
    if (!keyword || !parent)
        return nullptr;
    return nodeWithDictionary({{nodesObjectTypeKey, QStringLiteral("ZRLibraryFileSystemNodeKeyword")},
                                  {nodesNameKey, directoryNameForString(keyword->name())},
                                  {nodesObjectIdentifierKey, keyword->uuid()}},
        parent, nullptr);
}

std::shared_ptr<ZRKeyword> ZRLibraryFileSystemNodeKeyword::keyword() const
{
    const auto controller = ZRKeywordsController::sharedKeywordsController();
    // Found by uuid and not by folder name, which may be shortened or carry a suffix and so cannot
    // lead back to the tag.
    return controller ? std::dynamic_pointer_cast<ZRKeyword>(controller->objectWithUUID(objectIdentifier())) : nullptr;
}

ZRLibraryFileSystemItemList ZRLibraryFileSystemNodeKeyword::representedObjects()
{
    const auto tag = keyword();
    return tag ? ZRLibraryFileSystemItemList {{tag, nullptr}} : ZRLibraryFileSystemItemList();
}

PublicationList ZRLibraryFileSystemNodeKeyword::makePublications()
{
    PublicationList publications;
    const auto controller = ZRKeywordsController::sharedKeywordsController();
    const auto tag = keyword();
    // A tag deleted since the folder was made gives an empty folder, not an error.
    if (!controller || !tag)
        return publications;
    // Asks the library directly and not the parent folder, so the list is not limited to the
    // publications the parent shows.
    for (const auto& publication : controller->publicationsForKeyword(tag, ZRKeywordsController::tagItemType)) {
        if (auto stored = std::dynamic_pointer_cast<ZRPublication>(publication))
            publications.append(stored);
    }
    return publications;
}

// --- Groups

namespace {

using Relation = ZRLibraryFileSystemNodeDynamic::Relation;

// The parent folder's publications that belong to the group: those of its
// placeholders, and those with one of its people in the role (or in one of
// its containers) whose own value of the group's level names the folder.
// They are taken from the parent folder's publications by their own people
// and containers: the controller's lists of an author's or a container's
// publications leave manuscripts out, and the organised file tree (which the
// volume mirrors) does not. The parent's index of its publications by
// related object is shared by all its groups, so a level of n groups costs
// one pass over the parent's publications, not n.
PublicationList groupPublications(const ZRLibraryFileSystemItemList& items, const QString& key,
    const QString& folderName, Relation relation, const ZRLibraryFileSystemNode::NodePointer& parentNode)
{
    // Membership is defined relative to the parent's list, so a group whose parent is gone or not
    // dynamic has no publications.
    const auto parent = std::dynamic_pointer_cast<ZRLibraryFileSystemNodeDynamic>(parentNode);
    if (!parent)
        return {};
    // Real objects and placeholders are kept apart because they are matched differently: objects
    // by relation and folder name, placeholders by the uuid of their publication alone.
    QStringList objects;
    QSet<QString> placeholders;
    for (const auto& item : items) {
        if (item.isPlaceholder()) {
            if (const auto publication = item.placeholder->relatedPublication())
                placeholders.insert(publication->uuid());
        } else if (item.object) {
            objects.append(item.object->uuid());
        }
    }
    // The positions read below are indexes into this list, so both must describe the same state of
    // the parent's cache.
    const PublicationList all = parent->publications();
    // One flag per position keeps the parent's order and rules out duplicates. With one author at
    // positions 0 and 2 and another at 2 and 3, all fitting the folder, the result is 0, 2, 3.
    std::vector<bool> member(size_t(all.size()), false);
    if (!placeholders.isEmpty()) {
        // No folder name is checked here: the placeholder already says that this publication lacks
        // the grouped object.
        for (qsizetype i = 0; i < all.size(); ++i)
            member[size_t(i)] = all.at(i) && placeholders.contains(all.at(i)->uuid());
    }
    if (!objects.isEmpty()) {
        const FolderRule rule = FolderRule::current();
        const auto positions = parent->publicationPositionsByRelatedObject(relation);
        for (const QString& uuid : std::as_const(objects)) {
            const auto found = positions.constFind(uuid);
            // An object without publications in the parent folder adds nothing; the others of the
            // group still count.
            if (found == positions.cend())
                continue;
            for (const qsizetype i : found.value()) {
                // The relation alone is too wide. At the first-author level, a publication by
                // Jones and then Smith is related to Smith too, but its level value is "Jones", so
                // it stays out of the folder "Smith". Testing the flag first spares making the
                // folder name again for a publication already taken.
                if (!member[size_t(i)] && belongsInFolder(*all.at(i), key, folderName, rule))
                    member[size_t(i)] = true;
            }
        }
    }
    PublicationList kept;
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (member[size_t(i)])
            kept.append(all.at(i));
    }
    return kept;
}

// The first entry of a group's syntax is the level the group itself belongs to. An empty syntax
// gives an empty key, and belongsInFolder then accepts every related publication.
QString levelKeyOf(const ZRLibraryFileSystemNodeDynamic& node)
{
    const QStringList syntax = node.subordinateSubdirectorySyntax();
    return syntax.isEmpty() ? QString() : syntax.first();
}

} // namespace

PublicationList ZRLibraryFileSystemNodeAnyAuthorGroup::makePublications()
{
    // Type 1 reads the index by editors, any other type the one by authors. The level key must fit
    // that role, since the folder name is compared with the value of that level.
    return groupPublications(
        group(), levelKeyOf(*this), name(), type() == 1 ? Relation::Editors : Relation::Authors, parent());
}

PublicationList ZRLibraryFileSystemNodeBundleGroup::makePublications()
{
    return groupPublications(group(), levelKeyOf(*this), name(), Relation::Container, parent());
}

PublicationList ZRLibraryFileSystemNodePublicationsGroup::makePublications()
{
    // The items are the publications themselves, so neither the parent's list nor the folder name
    // is consulted; placeholders are left out.
    return publicationsOfItems(group());
}

PublicationList ZRLibraryFileSystemNodeUnknownGroup::makePublications()
{
    // Its placeholders' publications; people or containers whose names fold
    // to the same folder name are kept as the folders of their class keep
    // them.
    const Relation relation = standsInFor() == QLatin1String("ZRLibraryFileSystemNodeBundleGroup")
        ? Relation::Container
        : (standsInFor() == QLatin1String("ZRLibraryFileSystemNodeEditorGroup") ? Relation::Editors : Relation::Authors);
    // A class other than the bundle or editor group, including one not set yet, counts as authors.
    // Real objects of the group still have to pass the folder name check, which placeholders skip.
    return groupPublications(group(), levelKeyOf(*this), name(), relation, parent());
}

QString ZRLibraryFileSystemNodeUnknownGroup::standsInFor() const
{
    const std::lock_guard lock(m_classLock);
    return m_standsInFor;
}

void ZRLibraryFileSystemNodeUnknownGroup::setStandsInFor(const QString& groupClass)
{
    // To be set before publications() is first asked: the relation is chosen when the list is
    // made, and the cached list does not change with a later call.
    const std::lock_guard lock(m_classLock);
    m_standsInFor = groupClass;
}
