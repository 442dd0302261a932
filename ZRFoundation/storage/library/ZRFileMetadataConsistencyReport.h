#pragma once

#include <QHashFunctions>
#include <QMap>
#include <QSet>
#include <QString>

// What a repair of the library's file metadata did with the files of the
// library folder it could not match to their records straight away. Each
// dictionary maps a file's full path to the file. The report is immutable:
// it can be read from any thread.
class ZRFileMetadataConsistencyReport {
public:
    // One file of the library folder as the repair saw it. A plain value for
    // now; the proxy nodes of the collection proxy tree will stand in for it.
    struct FileNode {
        // The file's full path.
        QString name;
        // The uuid of the publication whose attached file has the same MD5
        // digest, else the same fingerprint; empty when there is none.
        QString localUID;
        QString md5;
        QString fingerprint;

        friend bool operator==(const FileNode&, const FileNode&) = default;
        friend size_t qHash(const FileNode& node, size_t seed = 0)
        {
            return qHashMulti(seed, node.name, node.localUID, node.md5, node.fingerprint);
        }
    };
    using FilesByPath = QMap<QString, FileNode>;

    // There is no empty report: it is made only from the three dictionaries.
    ZRFileMetadataConsistencyReport() = delete;
    // Stores the dictionaries as given.
    ZRFileMetadataConsistencyReport(const FilesByPath& recoveredFilesMatchingMultiplePDFs,
        const FilesByPath& recoveredOrphanedFiles, const FilesByPath& unrecoverableOrphanedFiles);

    // Files that more than one PDF record pointed to; one record kept them.
    const FilesByPath& recoveredFilesMatchingMultiplePDFs() const { return m_recoveredFilesMatchingMultiplePDFs; }
    // Files no record pointed to that were attached again.
    const FilesByPath& recoveredOrphanedFiles() const { return m_recoveredOrphanedFiles; }
    // Files no record pointed to and that could not be attached.
    const FilesByPath& unrecoverableOrphanedFiles() const { return m_unrecoverableOrphanedFiles; }

    // A file recovered both ways is one file: the distinct paths of the first
    // two dictionaries.
    qsizetype recoveredFileCount() const;
    QSet<FileNode> recoveredFiles() const;
    qsizetype unrecoverableFileCount() const;
    QSet<FileNode> unrecoverableFiles() const;

private:
    const FilesByPath m_recoveredFilesMatchingMultiplePDFs;
    const FilesByPath m_recoveredOrphanedFiles;
    const FilesByPath m_unrecoverableOrphanedFiles;
};
