#pragma once

#include <QString>

namespace zr {

// The absolute `path` expressed relative to the absolute folder `directory`,
// with ".." components where it lies outside the folder: "/a/b/c" relative to
// "/a" is "b/c", relative to "/a/x" is "../b/c". The same path gives the empty
// string; a path that shares no leading component with the folder, or either
// path not being absolute, gives `path` unchanged. "." and ".." inside the
// arguments and repeated or trailing slashes are resolved first, as text (links
// are not followed).
QString pathRelativeToDirectory(const QString& path, const QString& directory);

} // namespace zr
