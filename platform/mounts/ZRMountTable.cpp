#include "platform/mounts/ZRMountTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {

// mountinfo writes space, tab, line feed and backslash as octal escapes.
QString decoded(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype index = 0; index < field.size(); ++index) {
        const char c = field[index];
        if (c == '\\' && index + 3 < field.size()) {
            const QByteArray digits = field.mid(index + 1, 3);
            bool ok = false;
            const int value = digits.toInt(&ok, 8);
            if (ok && digits.size() == 3) {
                out.append(static_cast<char>(value));
                index += 3;
                continue;
            }
        }
        out.append(c);
    }
    return QString::fromUtf8(out);
}

bool isBelow(const QString& path, const QString& mountPoint)
{
    if (mountPoint == QStringLiteral("/"))
        return true;
    return path == mountPoint || path.startsWith(mountPoint + QLatin1Char('/'));
}

// The path with links resolved for the part of it that exists.
QString resolvedPath(const QString& path)
{
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString rest;
    for (int guard = 0; guard < 4096 && !existing.isEmpty(); ++guard) {
        const QString canonical = QFileInfo(existing).canonicalFilePath();
        if (!canonical.isEmpty())
            return rest.isEmpty() ? canonical : QDir::cleanPath(canonical + QLatin1Char('/') + rest);
        if (existing == QStringLiteral("/"))
            break;
        const QString name = QFileInfo(existing).fileName();
        rest = rest.isEmpty() ? name : name + QLatin1Char('/') + rest;
        existing = QFileInfo(existing).absolutePath();
    }
    return QDir::cleanPath(path);
}

} // namespace

QList<ZRMountTable::Entry> ZRMountTable::parseMountInfo(const QByteArray& text)
{
    QList<Entry> entries;
    for (const QByteArray& line : text.split('\n')) {
        if (entries.size() >= maximumEntries)
            break;
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype separator = fields.indexOf(QByteArray("-"));
        if (fields.size() < 6 || separator < 6 || separator + 2 >= fields.size())
            continue;
        entries.append({decoded(fields[4]), decoded(fields[separator + 1]), decoded(fields[separator + 2]),
            QString::fromLatin1(fields[2])});
    }
    return entries;
}

std::optional<QList<ZRMountTable::Entry>> ZRMountTable::current()
{
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A proc file reports no size: read until its end, within bounds.
    QByteArray text;
    while (text.size() < 64 * 1024 * 1024) {
        const QByteArray chunk = file.read(65536);
        if (chunk.isEmpty())
            break;
        text.append(chunk);
    }
    return parseMountInfo(text);
}

std::optional<ZRMountTable::Entry> ZRMountTable::entryContaining(const QList<Entry>& entries, const QString& path)
{
    const QString resolved = resolvedPath(path);
    std::optional<Entry> best;
    // Later entries cover earlier ones on the same mount point.
    for (const Entry& entry : entries) {
        if (!isBelow(resolved, entry.mountPoint))
            continue;
        if (!best || entry.mountPoint.size() >= best->mountPoint.size())
            best = entry;
    }
    return best;
}

bool ZRMountTable::isNetworkFileSystem(const Entry& entry)
{
    static const QSet<QString> networkTypes = {QStringLiteral("nfs"), QStringLiteral("nfs4"), QStringLiteral("cifs"),
        QStringLiteral("smb3"), QStringLiteral("smbfs"), QStringLiteral("ncpfs"), QStringLiteral("afs"),
        QStringLiteral("ceph"), QStringLiteral("glusterfs"), QStringLiteral("lustre"), QStringLiteral("davfs"),
        QStringLiteral("coda"), QStringLiteral("orangefs"), QStringLiteral("beegfs")};
    static const QSet<QString> networkFuse = {QStringLiteral("sshfs"), QStringLiteral("rclone"),
        QStringLiteral("davfs2"), QStringLiteral("davfs"), QStringLiteral("s3fs"), QStringLiteral("gcsfuse"),
        QStringLiteral("curlftpfs"), QStringLiteral("glusterfs"), QStringLiteral("cephfs"), QStringLiteral("ceph-fuse"),
        QStringLiteral("smbnetfs"), QStringLiteral("goofys"), QStringLiteral("blobfuse"), QStringLiteral("blobfuse2"),
        QStringLiteral("onedriver")};
    const QString type = entry.fileSystemType.toLower();
    if (networkTypes.contains(type))
        return true;
    if (type.startsWith(QStringLiteral("fuse."))) {
        const QString subtype = type.mid(5);
        if (networkFuse.contains(subtype))
            return true;
    } else if (type != QStringLiteral("fuse") && type != QStringLiteral("fuseblk")) {
        return false;
    }
    // A FUSE mount of a network source: an address ("http://host/...") or a
    // remote name ("user@host:path", "remote:path").
    const QString source = entry.source;
    if (source.contains(QStringLiteral("://")))
        return true;
    const qsizetype colon = source.indexOf(QLatin1Char(':'));
    return type != QStringLiteral("fuseblk") && colon > 0 && !source.startsWith(QLatin1Char('/'));
}

std::optional<bool> ZRMountTable::volumeIsLocal(const QString& path, QString* failure)
{
    const std::optional<QList<Entry>> entries = current();
    if (!entries) {
        if (failure)
            *failure = QStringLiteral("/proc/self/mountinfo cannot be read");
        return std::nullopt;
    }
    return volumeIsLocal(*entries, path, failure);
}

std::optional<bool> ZRMountTable::volumeIsLocal(const QList<Entry>& entries, const QString& path, QString* failure)
{
    const std::optional<Entry> entry = entryContaining(entries, path);
    if (!entry) {
        if (failure)
            *failure = QStringLiteral("no mount holds %1").arg(path);
        return std::nullopt;
    }
    return !isNetworkFileSystem(*entry);
}
