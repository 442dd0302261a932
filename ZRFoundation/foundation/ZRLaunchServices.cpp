/*
 * Decides from a folder's extension, and from its existence on disk, whether a file URL names a
 * package.
 */
#include "ZRFoundation/foundation/ZRLaunchServices.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

bool ZRLaunchServices::isPackageAtURL(const QUrl& fileURL)
{
    static const QSet<QString> packageExtensions{
        QStringLiteral("tomely3"),
        QStringLiteral("app"),
        QStringLiteral("bundle"),
        QStringLiteral("framework"),
        QStringLiteral("plugin"),
        QStringLiteral("rtfd"),
        QStringLiteral("pages"),
        QStringLiteral("numbers"),
        QStringLiteral("key"),
    };
    if (!fileURL.isLocalFile())
        return false;
    // cleanPath drops a trailing slash, which would leave no name to look at.
    const QFileInfo info(QDir::cleanPath(fileURL.toLocalFile()));
    // A missing item is not a directory and gives false. Only the part after the last dot counts,
    // so "Notes.old.app" qualifies.
    return info.isDir() && packageExtensions.contains(info.suffix().toLower());
}
