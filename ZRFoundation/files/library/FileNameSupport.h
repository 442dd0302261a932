#pragma once

#include <QString>

// Text and path helpers of the library's file naming and file operations.
namespace zr {

// The text without control and invisible format characters, and without the
// characters other file systems or the library's exporters refuse in a name:
// , : ; / ~ ? < > " \ | * and the bullet U+2022. Blanks stay.
QString stringByRemovingProhibitedFilenameCharacters(const QString& text);

// The text without any of `characters` at either end.
QString stringByTrimmingCharacters(const QString& text, const QString& characters);

// The identifier without its store prefix: the part after the last "--"; the
// text itself when there is none.
QString unprefixedUUID(const QString& identifier);

// Whether `path` is a numbered variant of `original`: it lies in the same
// folder and its name without extension is the original's name without
// extension + "-" + a number above 0 ("Smith 2001-1.pdf" of "Smith 2001.pdf").
bool isUniqueVariantOfPath(const QString& path, const QString& original);

// The file-name extension (without the dot) of a MIME type in the import
// controller's table of supported file types; empty for an empty type or one
// the table does not list.
QString extensionForMimeType(const QString& mimeType);

// Whether `path` is `folder` itself or lies below it, compared without regard
// to letter case (as the library folders are compared).
bool pathIsInsideFolder(const QString& path, const QString& folder);

} // namespace zr
