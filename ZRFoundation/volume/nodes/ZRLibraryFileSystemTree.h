#pragma once

#include "ZRFoundation/volume/nodes/ZRLibraryFileSystemNode.h"

#include <QByteArray>

#include <atomic>

class ZRLibraryFileSystemNodeBibTeX;

// One volume's node tree: its top-level nodes made from the node
// configuration, the lock under which every node cache is filled and dropped,
// and the private folder of the exported BibTeX files.
class ZRLibraryFileSystemTree : public std::enable_shared_from_this<ZRLibraryFileSystemTree> {
public:
    using ChildMap = ZRLibraryFileSystemNode::ChildMap;

    // The exports folder "volume-exports" of the user's cache folder; a test
    // gives its own. The tree lives while the volume is mounted: the folder
    // is emptied when the tree is made and when it goes.
    explicit ZRLibraryFileSystemTree(QString exportsFolder = QString());
    ~ZRLibraryFileSystemTree();
    ZRLibraryFileSystemTree(const ZRLibraryFileSystemTree&) = delete;
    ZRLibraryFileSystemTree& operator=(const ZRLibraryFileSystemTree&) = delete;

    // The nodes of a configuration: a JSON list of node dictionaries. A text
    // that is not such a list, a dictionary with another key than
    // "objectType", "name", "objectIdentifier", "subdirectoryNodes" and
    // "fileNodes", a class no node has, a missing or unusable name, names of
    // one folder equal ignoring case, or nesting deeper than
    // maximumConfigurationDepth make the configuration unusable: nothing is
    // built, and `error` (may be null) tells why, naming the culprit.
    bool loadConfiguration(const QByteArray& json, QString* error = nullptr);
    // The configuration resource "LibraryFileSystem.json".
    bool loadDefaultConfiguration(QString* error = nullptr);
    static QString defaultConfigurationPath();
    static constexpr int maximumConfigurationDepth = 16;

    ChildMap topLevelNodes() const;
    // The node at a slash-separated path below the top level ("" the top
    // level itself gives none); each component looked up by childNodeWithName.
    ZRLibraryFileSystemNode::NodePointer nodeAtPath(const QString& path) const;

    std::recursive_mutex& cacheLock() const { return *m_cacheLock; }
    std::shared_ptr<std::recursive_mutex> sharedCacheLock() const { return m_cacheLock; }

    // --- Exported BibTeX files

    QString exportsFolder() const { return m_exportsFolder; }
    // Makes the exports folder private to the user (mode 0700) and removes
    // everything in it.
    bool resetExportsFolder();
    // The node's file when it is still there with the content its name
    // promises; otherwise exported first. Empty when the export failed.
    QString bibTeXFilePathForNode(const std::shared_ptr<ZRLibraryFileSystemNodeBibTeX>& node);
    // Writes the node's publications in citation-key order as BibTeX records
    // joined by "\n\n", to a file named by the MD5 digest of the text; a file
    // of that name is reused only when its content has that digest. Sets the
    // node's filePath; false (and no path) when there is nothing to write or
    // the file cannot be written.
    bool exportFileForBibTeXNode(const std::shared_ptr<ZRLibraryFileSystemNodeBibTeX>& node);
    // How many exports wrote a file (a reused file is not counted).
    int exportsWritten() const { return m_exportsWritten; }

private:
    QString m_exportsFolder;
    const std::shared_ptr<std::recursive_mutex> m_cacheLock = std::make_shared<std::recursive_mutex>();
    mutable std::mutex m_topLock;
    ChildMap m_topLevelNodes;
    std::mutex m_exportLock;
    std::atomic<int> m_exportsWritten {0};
};
