#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The file systems mounted in this process's view (/proc/self/mountinfo), and
// whether a path lies on a volume that is not local: the Linux counterpart of
// asking a URL whether its volume is local.
class ZRMountTable {
public:
    struct Entry {
        QString mountPoint;
        QString fileSystemType;
        QString source;
        // "major:minor" of the mounted device (a FUSE mount's minor names its
        // connection under /sys/fs/fuse/connections).
        QString device;
    };

    // Lines longer than this, or tables with more entries, are not read.
    static constexpr qsizetype maximumEntries = 100000;

    // The entries of mountinfo text, escapes (\040 and the like) decoded;
    // malformed lines are skipped.
    static QList<Entry> parseMountInfo(const QByteArray& text);
    // The table of this process; none when it cannot be read.
    static std::optional<QList<Entry>> current();
    // The entry whose mount point holds the path (the longest match), with
    // links in the path resolved as far as it exists.
    static std::optional<Entry> entryContaining(const QList<Entry>& entries, const QString& path);

    // A network file system: NFS, SMB/CIFS, AFS, Ceph, GlusterFS and the like,
    // and FUSE mounts of network sources (sshfs, rclone, davfs2, s3fs...).
    static bool isNetworkFileSystem(const Entry& entry);

    // Whether the path's volume is local; none (with the reason) when the
    // mount table cannot be read or holds no mount for the path.
    static std::optional<bool> volumeIsLocal(const QString& path, QString* failure = nullptr);
    static std::optional<bool> volumeIsLocal(const QList<Entry>& entries, const QString& path, QString* failure = nullptr);
};
