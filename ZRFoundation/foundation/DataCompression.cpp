/*
 * Packs bytes into a gzip stream and unpacks them again with zlib, wholly in memory. Both
 * directions hand zlib the entire input at once, then grow the output by one chunk per pass and
 * trim it to what was written, until zlib reports the end of the stream. Failure shows as an empty
 * array when packing and as no value when unpacking.
 */
#include "ZRFoundation/foundation/DataCompression.h"

#include <zlib.h>

#include <limits>

namespace zr {

namespace {
constexpr qsizetype chunkSize = 64 * 1024;
constexpr int gzipWindowBits = 15 + 16; // 15-bit window, gzip header and trailer
constexpr int autoDetectWindowBits = 15 + 32; // gzip or zlib header
} // namespace

// Empty input still yields a gzip header and trailer, so an empty result can only mean failure.
QByteArray gzippedData(const QByteArray& data)
{
    // zlib counts input in uInt; nothing this framework compresses comes near it.
    if (quint64(data.size()) > quint64(std::numeric_limits<uInt>::max()))
        return {};
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, gzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    int status = Z_OK;
    do {
        const qsizetype used = out.size();
        out.resize(used + chunkSize);
        // Set anew on each pass, since the resize may have moved the buffer.
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + used);
        stream.avail_out = uInt(chunkSize);
        status = deflate(&stream, Z_FINISH);
        // Drops the unused tail: with 65536 bytes held and 31072 of the new chunk left over, the
        // size becomes 100000.
        out.resize(used + chunkSize - stream.avail_out);
    } while (status == Z_OK || status == Z_BUF_ERROR);
    deflateEnd(&stream);
    if (status != Z_STREAM_END)
        return {};
    return out;
}

std::optional<QByteArray> ungzippedData(const QByteArray& data)
{
    // Empty input holds no stream and gives none, whereas a packed empty array gives an empty
    // array.
    if (data.isEmpty() || quint64(data.size()) > quint64(std::numeric_limits<uInt>::max()))
        return std::nullopt;
    z_stream stream{};
    if (inflateInit2(&stream, autoDetectWindowBits) != Z_OK)
        return std::nullopt;
    QByteArray out;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    int status = Z_OK;
    while (true) {
        const qsizetype used = out.size();
        out.resize(used + chunkSize);
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + used);
        stream.avail_out = uInt(chunkSize);
        status = inflate(&stream, Z_NO_FLUSH);
        out.resize(used + chunkSize - stream.avail_out);
        if (status == Z_STREAM_END) {
            if (stream.avail_in == 0)
                break;
            // Another gzip member follows.
            if (inflateReset(&stream) != Z_OK)
                break;
            continue;
        }
        // Truncated input first returns Z_OK; the next pass can make no progress and gets
        // Z_BUF_ERROR, which ends the loop.
        if (status != Z_OK) // damaged, or input ended before the stream did
            break;
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END)
        return std::nullopt;
    return out;
}

} // namespace zr
