#pragma once

#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "platform/core/ZRError.h"
#include "platform/text/ZRTextDecoding.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Texts of import files: reading a file's bytes as text, line ends, and the
// identifiers and dates the record readers find in field values.
namespace zr::import {

// Import files are read whole; a larger one is refused rather than held.
inline constexpr qint64 maximumImportFileSize = 256LL * 1024 * 1024;

// The bytes as text, decoded as the platform decodes any text file, else as
// Windows-1252, else as Latin-1: import files of a single-byte Western
// encoding the charset detector is unsure of (one "ß" in an ASCII file is too
// little for it) are still read. None only when no converter could be opened.
std::optional<QString> decodedText(const QByteArray& bytes);
// The same, naming the encoding that read the bytes (ICU's name of the
// detected charset, "UTF-8", "US-ASCII", "windows-1252" or "ISO-8859-1").
std::optional<QString> decodedText(const QByteArray& bytes, QString* encodingName);

// The file read and decoded as above. None with an error whose description
// says why (the file cannot be opened, is larger than maximumImportFileSize,
// or is no text in any of the encodings).
std::optional<QString> readTextFile(const QString& path, ZRError* error);

// Every CR LF pair made a single LF, so the record separators and line splits
// of the tagged formats see one kind of line end.
QString normalizedLineEnds(const QString& text);

// The text's percent escapes decoded as UTF-8; null when the decoded bytes
// are no UTF-8 (file addresses in records name paths this way).
QString percentDecodedText(const QString& text);

// The number the text's leading decimal digits (at most 9, after white
// space) write; none when it does not begin with a digit.
std::optional<qint64> leadingNumber(const QString& text);

// The first ISSN of the text ("\b([0-9X]{4}-[0-9X]{4})"); null when none.
QString issnValue(const QString& text);
// The first ISBN-like run of digits, hyphens and blanks (and a final X) whose
// digits number 9 to 13, hyphens and blanks removed; null when none.
QString isbnValue(const QString& text);

// A date read by a numeric pattern of "yyyy", "MM" and "dd" joined by one
// separator ("yyyy/MM/dd", "MM/dd/yyyy"). A 4-character text gives that year
// alone. Leniently, missing trailing parts stay unset and a part out of range
// makes that part and those after it unset; the year must be read. None when
// no year can be read.
std::optional<ZRComposedDate> composedDateWithNumericFormat(const QString& text, const QString& format);

} // namespace zr::import
