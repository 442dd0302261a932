/*
 * Answers counts and merged sets from three dictionaries that are copied in the constructor and
 * not changed afterwards. The counts work from paths or entries, the sets from whole file nodes
 * gathered by one helper.
 */
#include "ZRFoundation/storage/library/ZRFileMetadataConsistencyReport.h"

namespace {

// Nodes equal in all four fields become one entry, so a file recovered both ways with the same
// data appears once. The dictionaries come as pointers, which spares copying them into the list;
// they must outlive the call.
QSet<ZRFileMetadataConsistencyReport::FileNode> nodesOf(
    std::initializer_list<const ZRFileMetadataConsistencyReport::FilesByPath*> dictionaries)
{
    QSet<ZRFileMetadataConsistencyReport::FileNode> nodes;
    for (const ZRFileMetadataConsistencyReport::FilesByPath* files : dictionaries) {
        for (const ZRFileMetadataConsistencyReport::FileNode& node : *files)
            nodes.insert(node);
    }
    return nodes;
}

} // namespace

ZRFileMetadataConsistencyReport::ZRFileMetadataConsistencyReport(const FilesByPath& recoveredFilesMatchingMultiplePDFs,
    const FilesByPath& recoveredOrphanedFiles, const FilesByPath& unrecoverableOrphanedFiles)
    : m_recoveredFilesMatchingMultiplePDFs(recoveredFilesMatchingMultiplePDFs)
    , m_recoveredOrphanedFiles(recoveredOrphanedFiles)
    , m_unrecoverableOrphanedFiles(unrecoverableOrphanedFiles)
{ }

qsizetype ZRFileMetadataConsistencyReport::recoveredFileCount() const
{
    // The keys are merged, not added up: paths {a, b} in the first dictionary and {b, c} in the
    // second give 3, not 4.
    QSet<QString> paths(m_recoveredFilesMatchingMultiplePDFs.keyBegin(), m_recoveredFilesMatchingMultiplePDFs.keyEnd());
    for (auto path = m_recoveredOrphanedFiles.keyBegin(); path != m_recoveredOrphanedFiles.keyEnd(); ++path)
        paths.insert(*path);
    return paths.size();
}

QSet<ZRFileMetadataConsistencyReport::FileNode> ZRFileMetadataConsistencyReport::recoveredFiles() const
{
    return nodesOf({&m_recoveredFilesMatchingMultiplePDFs, &m_recoveredOrphanedFiles});
}

qsizetype ZRFileMetadataConsistencyReport::unrecoverableFileCount() const
{
    return m_unrecoverableOrphanedFiles.size();
}

QSet<ZRFileMetadataConsistencyReport::FileNode> ZRFileMetadataConsistencyReport::unrecoverableFiles() const
{
    return nodesOf({&m_unrecoverableOrphanedFiles});
}
