#pragma once

#include <QString>

namespace zr {

// A text that identifies a file's content, to recognise the same document in
// another file. For a PDF (a file starting with "%PDF-") it is an MD5 digest
// over the page count and a sample of the document's fonts and images, taken
// from the pages' resources in page order: up to 12 fonts (type, name and
// embedded font program) and 12 images (size, depth and data), spread evenly
// over all of them. Stream data is digested decoded where the compression
// allows it, so the fingerprint stays the same when the PDF is saved again with
// other object numbers, other compression of its streams, other metadata or
// added annotations. A PDF that has neither images nor embedded fonts, and a
// PDF that cannot be read, get the file's MD5 digest instead (fonts named
// without data are the same in countless documents), as does every other file.
// Empty for an empty argument, a missing path, a folder or an unreadable file.
// A caller that has just digested the file's bytes (copying it, say) hands
// that MD5 digest over as `knownMD5`, and the file is not read again for it.
QString fingerprintAtPath(const QString& path, const QString& knownMD5 = {});

} // namespace zr
