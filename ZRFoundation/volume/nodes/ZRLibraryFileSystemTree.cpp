/*
 * Turns a JSON node configuration into the top-level nodes of a tree, finds nodes by path, and
 * keeps a folder of BibTeX files written on demand for nodes of that tree. Loading checks the
 * whole configuration before a node is made, so a refused one leaves the earlier nodes standing.
 * Exports go from a node's publications through the BibTeX exporter into a file named after the
 * MD5 digest of its content, and the node then remembers that path. One lock guards the top-level
 * nodes, another the work on the exports folder. The folder is emptied when the tree is made and
 * again when it goes.
 */
#include "ZRFoundation/volume/nodes/ZRLibraryFileSystemTree.h"

#include "ZRFoundation/export/ZRExportController.h"
#include "ZRFoundation/export/bibtex/ZRExporterBibTeX.h"
#include "ZRFoundation/foundation/Digests.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/volume/nodes/ZRLibraryFileSystemNodes.h"
#include "platform/core/ZRLog.h"

#include <QCollator>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>

namespace {

// The only keys a node dictionary may hold; checkDictionaries refuses the whole configuration over
// any other, so a new key has to be added here first.
const QSet<QString>& dictionaryKeys()
{
    static const QSet<QString> keys {QStringLiteral("objectType"), QStringLiteral("name"),
        QStringLiteral("objectIdentifier"), QStringLiteral("subdirectoryNodes"), QStringLiteral("fileNodes")};
    return keys;
}

// Checks one list of node dictionaries (and everything below it) before any
// node is made; the first fault found is told in `error`.
bool checkDictionaries(const QVariant& value, const QString& where, int depth, QString* error)
{
    const auto fail = [&](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    // The root list counts as level 1 and each nested list adds one. Testing this before anything
    // else also bounds the recursion.
    if (depth > ZRLibraryFileSystemTree::maximumConfigurationDepth)
        return fail(QStringLiteral("The node configuration is nested deeper than %1 levels at %2")
                        .arg(ZRLibraryFileSystemTree::maximumConfigurationDepth)
                        .arg(where));
    if (value.metaType().id() != QMetaType::QVariantList)
        return fail(QStringLiteral("The node configuration expects a list of nodes at %1").arg(where));
    // Filled anew for each list, so names have to differ only from those in the same list.
    QSet<QString> names;
    for (const QVariant& entry : value.toList()) {
        if (entry.metaType().id() != QMetaType::QVariantMap)
            return fail(QStringLiteral("The node configuration holds something other than a node at %1").arg(where));
        const QVariantMap dictionary = entry.toMap();
        for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
            if (!dictionaryKeys().contains(it.key()))
                return fail(QStringLiteral("The node configuration holds the unknown key \"%1\" at %2").arg(it.key(), where));
        }
        const QVariant type = dictionary.value(QStringLiteral("objectType"));
        // A missing key yields an invalid QVariant, which is no QString either, so this covers
        // both an absent and a wrongly typed class.
        if (type.metaType().id() != QMetaType::QString)
            return fail(QStringLiteral("A node of the configuration at %1 names no class").arg(where));
        if (!ZRLibraryFileSystemNode::nodeClassIsKnown(type.toString()))
            return fail(QStringLiteral("The node configuration names the unknown node class \"%1\" at %2")
                            .arg(type.toString(), where));
        const QVariant nameValue = dictionary.value(QStringLiteral("name"));
        const QString name = nameValue.toString();
        // A name serves as one path component: nodeAtPath splits at "/", so a name holding one
        // could never be reached.
        if (nameValue.metaType().id() != QMetaType::QString || name.isEmpty() || name == QLatin1String(".")
            || name == QLatin1String("..") || name.contains(QLatin1Char('/')) || name.contains(QChar(0)))
            return fail(QStringLiteral("A node of the configuration at %1 has no usable name").arg(where));
        // Compared in lower case because nodeAtPath looks top-level nodes up that way; "Papers"
        // and "papers" would claim the same place.
        if (names.contains(name.toLower()))
            return fail(QStringLiteral("The node configuration holds two nodes named \"%1\" at %2").arg(name, where));
        names.insert(name.toLower());
        const QVariant identifier = dictionary.value(QStringLiteral("objectIdentifier"));
        // The identifier is optional: an absent one passes, a present one has to be a string.
        if (identifier.isValid() && identifier.metaType().id() != QMetaType::QString)
            return fail(QStringLiteral("The node \"%1\" of the configuration has an identifier that is no text").arg(name));
        // The root's `where` is empty, so a node "A" holding a node "B" gives "/A" and then "/A/B"
        // in the messages.
        const QString below = where + QLatin1Char('/') + name;
        for (const QString& key : {QStringLiteral("subdirectoryNodes"), QStringLiteral("fileNodes")}) {
            if (dictionary.contains(key) && !checkDictionaries(dictionary.value(key), below, depth + 1, error))
                return false;
        }
    }
    return true;
}

QString defaultExportsFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(QStringLiteral("volume-exports"));
}

} // namespace

ZRLibraryFileSystemTree::ZRLibraryFileSystemTree(QString exportsFolder)
    : m_exportsFolder(exportsFolder.isEmpty() ? defaultExportsFolder() : std::move(exportsFolder))
{
    // Files of an earlier run are not this library's any more.
    resetExportsFolder();
}

ZRLibraryFileSystemTree::~ZRLibraryFileSystemTree()
{
    resetExportsFolder();
}

QString ZRLibraryFileSystemTree::defaultConfigurationPath()
{
    return ZRBundle::resourcesBundle()->pathForResource(
        QStringLiteral("LibraryFileSystem"), QStringLiteral("json"), QStringLiteral("Configuration"));
}

bool ZRLibraryFileSystemTree::loadDefaultConfiguration(QString* error)
{
    const QString path = defaultConfigurationPath();
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("The node configuration LibraryFileSystem.json cannot be read");
        return false;
    }
    // Reads at most 1 MiB (1,048,576 bytes); the rest of a longer file never reaches the parser.
    return loadConfiguration(file.read(1024 * 1024), error);
}

bool ZRLibraryFileSystemTree::loadConfiguration(const QByteArray& json, QString* error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = QStringLiteral("The node configuration is no JSON text: %1").arg(parseError.errorString());
        return false;
    }
    if (!document.isArray()) {
        if (error)
            *error = QStringLiteral("The node configuration expects a list of nodes at its root");
        return false;
    }
    const QVariantList dictionaries = document.array().toVariantList();
    if (!checkDictionaries(dictionaries, QString(), 1, error))
        return false;
    // shared_from_this needs the tree to be owned by a shared_ptr already, so loading can't move
    // into the constructor. The nodes are built before the lock is taken, and readers get either
    // the old set or the complete new one.
    const ChildMap nodes = ZRLibraryFileSystemNode::nodesWithDictionaries(dictionaries, nullptr, shared_from_this());
    const std::lock_guard lock(m_topLock);
    m_topLevelNodes = nodes;
    return true;
}

ZRLibraryFileSystemTree::ChildMap ZRLibraryFileSystemTree::topLevelNodes() const
{
    const std::lock_guard lock(m_topLock);
    return m_topLevelNodes;
}

ZRLibraryFileSystemNode::NodePointer ZRLibraryFileSystemTree::nodeAtPath(const QString& path) const
{
    // Empty parts are dropped: "/A//B/" gives "A" and "B", while "/" gives nothing and so no node.
    const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (components.isEmpty())
        return nullptr;
    ZRLibraryFileSystemNode::NodePointer node = topLevelNodes().value(components.first().toLower());
    // The walk ends with null at the first unknown name, or when components remain below a node
    // that is no directory.
    for (qsizetype i = 1; node && i < components.size(); ++i)
        node = node->isDirectory() ? node->childNodeWithName(components.at(i)) : nullptr;
    return node;
}

// --- Exported BibTeX files

bool ZRLibraryFileSystemTree::resetExportsFolder()
{
    const std::lock_guard lock(m_exportLock);
    const QFileInfo info(m_exportsFolder);
    // Removing a link takes away the link and not its target; if it stayed, the emptying below
    // would work on the target's content.
    if (info.isSymLink())
        QFile::remove(m_exportsFolder);
    QDir folder(m_exportsFolder);
    if (!folder.exists() && !QDir().mkpath(m_exportsFolder))
        return false;
    if (!QFile::setPermissions(m_exportsFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return false;
    // One entry that can't be removed doesn't stop the loop; the others still go, and the result
    // tells that something was left.
    bool emptied = true;
    const QFileInfoList entries
        = folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        // isDir follows links, so a link to a folder needs the second test: it is removed as a
        // link instead of having its target emptied.
        const bool removed = entry.isDir() && !entry.isSymLink() ? QDir(entry.filePath()).removeRecursively()
                                                                  : QFile::remove(entry.filePath());
        emptied = emptied && removed;
    }
    return emptied;
}

QString ZRLibraryFileSystemTree::bibTeXFilePathForNode(const std::shared_ptr<ZRLibraryFileSystemNodeBibTeX>& node)
{
    if (!node)
        return {};
    const QString path = node->filePath();
    if (!path.isEmpty() && QFileInfo(path).isAbsolute()) {
        QFile file(path);
        // The name is the content's digest: a file changed or replaced since
        // it was written is not handed out.
        if (file.open(QIODevice::ReadOnly)
            && zr::md5DigestString(file.readAll()) == QFileInfo(path).completeBaseName())
            return path;
    }
    // Reached with no path yet, a relative one, or a file that is missing or no longer matches its
    // digest; the export sets a new path.
    if (!exportFileForBibTeXNode(node))
        return {};
    return node->filePath();
}

bool ZRLibraryFileSystemTree::exportFileForBibTeXNode(const std::shared_ptr<ZRLibraryFileSystemNodeBibTeX>& node)
{
    if (!node)
        return false;
    // Cleared first, so that every failing return below leaves the node without a path instead of
    // with an outdated one.
    node->setFilePath(QString());
    const auto controller = ZRExportController::sharedExportController();
    const auto exporter
        = controller ? std::dynamic_pointer_cast<ZRExporter>(controller->pluginWithIdentifier(ZRExporterBibTeXIdentifier))
                     : nullptr;
    auto publications = node->publications();
    // Sorting by cite key ignoring case keeps the text, and with it the digest, from depending on
    // the order of the publications, except among equal keys, which the stable sort leaves as they
    // came.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    QList<std::pair<QString, std::shared_ptr<ZRPublication>>> keyed;
    // The cite key is fetched once per publication here, not at each comparison of the sort.
    for (const auto& publication : publications)
        keyed.append({publication->forcedCitekey(), publication});
    std::stable_sort(keyed.begin(), keyed.end(),
        [&](const auto& a, const auto& b) { return collator.compare(a.first, b.first) < 0; });
    ZRExportPublicationList ordered;
    QStringList titles;
    for (const auto& [key, publication] : keyed) {
        ordered.append(publication);
        titles.append(publication->title());
    }
    QStringList records;
    if (exporter && !ordered.isEmpty()) {
        for (const QVariant& text : controller->exportPublications(ordered, {}, exporter, nullptr)) {
            if (!text.toString().isEmpty())
                records.append(text.toString());
        }
    }
    // A missing exporter, a node without publications and an export of only empty texts all end
    // here, as does an exports folder whose path isn't absolute.
    if (records.isEmpty() || !QFileInfo(m_exportsFolder).isAbsolute()) {
        ZRLogSystem(QStringLiteral("Couldn't export BibTeX records for publications: %1").arg(titles.join(QStringLiteral(", "))));
        return false;
    }
    const QByteArray text = records.join(QStringLiteral("\n\n")).toUtf8();
    // Equal records give an equal digest, so nodes with the same export share one file.
    const QString digest = zr::md5DigestString(text);
    const QString path = QDir(m_exportsFolder).filePath(digest + QStringLiteral(".bib"));
    // Taken only now, so the export itself runs unlocked; checking, reusing and writing the file
    // can't overlap with resetExportsFolder.
    const std::lock_guard lock(m_exportLock);
    // The folder may have been removed since the constructor made it, so it is made again with
    // access for the owner only.
    if (!QFileInfo(m_exportsFolder).isDir()) {
        QDir().mkpath(m_exportsFolder);
        QFile::setPermissions(m_exportsFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QFile existing(path);
    // The name alone isn't trusted: an existing file is reused only if its content still gives the
    // digest, otherwise it is replaced.
    const bool reusable = existing.open(QIODevice::ReadOnly) && zr::md5DigestString(existing.readAll()) == digest;
    existing.close();
    if (!reusable) {
        QSaveFile file(path);
        // QSaveFile writes to a temporary file and puts it in place at commit, so a failure at any
        // of the three steps leaves what stood at the path before.
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
            ZRLogSystem(QStringLiteral("Error while writing BibTeX file to virtual disk: %1").arg(file.errorString()));
            return false;
        }
        // Counts files really written; a reused file doesn't raise it.
        ++m_exportsWritten;
    }
    node->setFilePath(path);
    return true;
}
