#include "ZRFoundation/foundation/Paths.h"

#include <QDir>

namespace zr {

QString pathRelativeToDirectory(const QString& path, const QString& directory)
{
    if (!QDir::isAbsolutePath(path) || !QDir::isAbsolutePath(directory))
        return path;
    const QStringList pathParts = QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QStringList folderParts = QDir::cleanPath(directory).split(QLatin1Char('/'), Qt::SkipEmptyParts);

    qsizetype common = 0;
    while (common < pathParts.size() && common < folderParts.size() && pathParts[common] == folderParts[common])
        ++common;
    // Everything shares the root folder; only a folder other than the root
    // needs a shared first component to make a relative path worthwhile.
    if (common == 0 && !folderParts.isEmpty())
        return path;

    QStringList relative;
    for (qsizetype i = common; i < folderParts.size(); ++i)
        relative.append(QStringLiteral(".."));
    relative.append(pathParts.mid(common));
    return relative.join(QLatin1Char('/'));
}

} // namespace zr
