#include "ZRFoundation/foundation/FileAttributes.h"

#include <QFile>

#include <sys/xattr.h>

namespace zr {

namespace {

// Attribute values beyond this are not read.
constexpr size_t maximumAttributeSize = 64 * 1024;

// The attribute's value as UTF-8 text; null when absent or unreadable.
QString attribute(const QString& path, const char* name)
{
    const QByteArray file = QFile::encodeName(path);
    QByteArray value(qsizetype(maximumAttributeSize), Qt::Uninitialized);
    const ssize_t size = ::getxattr(file.constData(), name, value.data(), maximumAttributeSize);
    if (size < 0)
        return {};
    value.truncate(qsizetype(size));
    return QString::fromUtf8(value);
}

} // namespace

QString spotlightCommentsForFile(const QString& path)
{
    return attribute(path, "user.xdg.comment");
}

QStringList spotlightSourcesForFile(const QString& path)
{
    QStringList sources;
    for (const char* name : {"user.xdg.origin.url", "user.xdg.referrer.url"})
        if (const QString value = attribute(path, name); !value.isEmpty())
            sources.append(value);
    return sources;
}

QStringList spotlightAuthorsForFile(const QString& path)
{
    const QString value = attribute(path, "user.dublincore.creator");
    return value.isEmpty() ? QStringList() : QStringList{value};
}

} // namespace zr
