#pragma once

#include <QByteArray>
#include <QString>

// Base64 (RFC 4648) in its standard and URL-safe alphabets.
namespace zr {

// Standard alphabet, "=" padding, no line breaks.
QString base64Encoded(const QByteArray& data);

// The bytes that base64 text (held in `data`) encodes. Characters outside the
// standard alphabet (line breaks, blanks, "=" padding) are skipped; a final
// lone character, which cannot encode a whole byte, is ignored.
QByteArray base64Decoded(const QByteArray& data);

// URL-safe alphabet ("-" for "+", "_" for "/") without padding.
QString base64URLSafeEncoded(const QByteArray& data);

// The bytes that URL-safe base64 text encodes, padded or not; characters outside
// the URL-safe alphabet are skipped as in base64Decoded.
QByteArray base64URLSafeDecoded(const QByteArray& data);

} // namespace zr
