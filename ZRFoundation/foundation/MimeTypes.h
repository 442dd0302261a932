#pragma once

#include <QString>

#include <functional>

namespace zr {

// The MIME type of a file-name extension (given without the dot, any case):
// the shared MIME database's type for the lower-cased extension; failing that
// "application/pdf" for "pdf", "video/x-m4v" for "m4v", "audio/x-m4p" for
// "m4p", then the supported-file-types lookup below; a null string when
// nothing matches. An empty extension gives "application/octet-stream".
QString mimeTypeForExtension(const QString& extension);

// The last resort of mimeTypeForExtension(): the import layer, which knows the
// file types the program can import, registers its table here (it sits above
// this layer, so it cannot be asked directly). The function gets the
// lower-cased extension and answers a MIME type or a null string. An empty
// function removes the lookup.
using ZRMimeTypeLookup = std::function<QString(const QString& extension)>;
void setSupportedFileTypesMimeTypeLookup(ZRMimeTypeLookup lookup);

} // namespace zr
