#pragma once

#include <QString>
#include <QStringList>

// What the desktop records about a file in its user extended attributes (the
// freedesktop names): the comment a user gave it, where it was downloaded
// from and its authors. A file without them, or on a file system without
// user attributes, reads as empty.
namespace zr {

// "user.xdg.comment"; null when absent.
QString spotlightCommentsForFile(const QString& path);
// "user.xdg.origin.url", then "user.xdg.referrer.url", each when present.
QStringList spotlightSourcesForFile(const QString& path);
// "user.dublincore.creator" when present.
QStringList spotlightAuthorsForFile(const QString& path);

} // namespace zr
