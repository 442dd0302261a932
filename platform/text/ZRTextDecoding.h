#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Reading bytes of unknown encoding as text, for import files and for the
// plain-text files the full-text index reads.
namespace zr::text {

// The bytes as text: first in the encoding ICU's detector names (when it is
// confident and every byte converts), else as UTF-8 (a byte-order mark
// dropped), else as ASCII. None when all three fail.
std::optional<QString> decodedText(const QByteArray& bytes);
// The same, naming the encoding that read the bytes (ICU's name of the
// detected charset, "UTF-8" or "US-ASCII") when they were read.
std::optional<QString> decodedText(const QByteArray& bytes, QString* encodingName);

// The bytes in the named ICU charset; none when the charset is unknown or a
// byte sequence has no character in it.
std::optional<QString> convertedText(const QByteArray& bytes, const QString& charset);

} // namespace zr::text
