/*
 * Compresses and inflates whole byte arrays with zlib, in the gzip format only. Both directions
 * run the same kind of loop: feed a piece of input when zlib has used up the last one, enlarge the
 * output when it is full, call zlib, and add what it wrote. Compression borrows one compressor per
 * thread, which is reset before each use, while each inflation sets up its own. Inflation also
 * stops at a size limit, given by the caller or taken from one process-wide value. Failures return
 * an empty array and describe themselves through the error argument.
 */
#include "platform/plist/Gzip.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <limits>

namespace zr {

namespace {

// May be read and set from different threads. Relaxed order is enough, because the number stands
// alone and no other data is published with it.
std::atomic<qint64> ungzipLimit{defaultMaximumUngzippedSize};

// zlib counts in 32-bit units; larger buffers are fed in pieces of this size.
constexpr qsizetype chunk = qsizetype(1) << 30;

// windowBits 15 with 16 added: a gzip header and trailer, never a bare zlib stream.
constexpr int gzipWindowBits = 15 + 16;

ZRError gzipError(qint64 code, const QString& description)
{
    return ZRError::errorWithSender(GzipErrorDomain, code, description);
}

// Owns one zlib inflate state and frees it on every way out of the function using it. Check open
// before use. It cannot be copied, since zlib's internal state keeps a pointer back to its
// z_stream.
struct Inflater {
    z_stream stream{};
    bool open = false;
    Inflater() { open = inflateInit2(&stream, gzipWindowBits) == Z_OK; }
    ~Inflater()
    {
        if (open)
            inflateEnd(&stream);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
};

// The compressing counterpart, which can also be reused. After end() it is zeroed and marked
// closed, so a second end() does nothing and start() may follow.
struct Deflater {
    z_stream stream{};
    bool open = false;
    Deflater() { start(); }
    ~Deflater() { end(); }
    void start()
    {
        open = deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, gzipWindowBits, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    void end()
    {
        if (open)
            deflateEnd(&stream);
        stream = z_stream{};
        open = false;
    }
    // Ready for a new stream: reset when it can be, else made again.
    void restart()
    {
        // A compressor that failed to start earlier is tried again here, so one shortage of memory
        // does not disable the thread for good.
        if (!open || deflateReset(&stream) != Z_OK) {
            end();
            start();
        }
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
};

// Records are compressed one by one as they are saved; setting up a fresh
// compressor (a few hundred KiB allocated and zeroed) costs more than
// compressing a typical record, so each thread keeps one and resets it.
Deflater& threadDeflater()
{
    thread_local Deflater deflater;
    // The reference belongs to the calling thread and is good for one compression at a time: the
    // next call resets the same object. It may come back closed, which the caller has to check.
    deflater.restart();
    return deflater;
}

} // namespace

qint64 maximumUngzippedSize()
{
    return ungzipLimit.load(std::memory_order_relaxed);
}

void setMaximumUngzippedSize(qint64 bytes)
{
    // A negative value brings the default back. Zero is kept as a real limit, under which only
    // data that inflates to nothing passes.
    ungzipLimit.store(bytes >= 0 ? bytes : defaultMaximumUngzippedSize, std::memory_order_relaxed);
}

bool isGzippedData(const QByteArray& data)
{
    // The cast matters where char is signed: 0x8b would be negative there and never match. Only
    // the signature is looked at, so true does not mean that the data will inflate.
    return data.size() >= 2 && uchar(data[0]) == 0x1f && uchar(data[1]) == 0x8b;
}

// Empty input is valid and still gives a header and trailer, so an empty result stands for failure
// alone.
QByteArray gzippedData(const QByteArray& data, ZRError* error)
{
    Deflater& deflater = threadDeflater();
    if (!deflater.open) {
        zrSetError(error, gzipError(GzipErrorNoMemory, QStringLiteral("Could not start gzip compression")));
        return {};
    }
    z_stream& stream = deflater.stream;
    QByteArray output;
    // A first guess at the size. For input up to one chunk it is zlib's upper bound plus a margin,
    // itself capped at one chunk; the loop enlarges the buffer if that is not enough.
    output.resize(qsizetype(std::min<quint64>(deflateBound(&stream, uLong(std::min(data.size(), chunk))) + 32, chunk)));
    qsizetype consumed = 0;
    qsizetype produced = 0;
    int result = Z_OK;
    while (result != Z_STREAM_END) {
        if (stream.avail_in == 0 && consumed < data.size()) {
            const qsizetype piece = std::min(data.size() - consumed, chunk);
            // zlib takes a non-const pointer but does not write to its input.
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData() + consumed));
            stream.avail_in = uInt(piece);
            consumed += piece;
        }
        // Doubled, and by 4096 bytes at least, so zlib always has room to go on.
        if (produced == output.size())
            output.resize(output.size() + std::max<qsizetype>(output.size(), 4096));
        stream.next_out = reinterpret_cast<Bytef*>(output.data() + produced);
        stream.avail_out = uInt(std::min(output.size() - produced, chunk));
        const uInt before = stream.avail_out;
        // The stream is finished only once all input has been handed over and taken in. Ten bytes
        // go in with Z_NO_FLUSH first; the next call has no input and asks for Z_FINISH, repeated
        // until zlib reports the end.
        result = deflate(&stream, consumed == data.size() && stream.avail_in == 0 ? Z_FINISH : Z_NO_FLUSH);
        produced += before - stream.avail_out;
        // Z_BUF_ERROR is not a failure here: it says that this call could make no progress, and
        // the next round brings more room or input.
        if (result == Z_STREAM_ERROR || result == Z_MEM_ERROR) {
            zrSetError(error, gzipError(GzipErrorNoMemory, QStringLiteral("gzip compression failed")));
            return {};
        }
    }
    output.truncate(produced);
    return output;
}

QByteArray ungzippedData(const QByteArray& data, ZRError* error, qint64 maximumSize)
{
    if (data.isEmpty()) {
        zrSetError(error, gzipError(GzipErrorEmpty, QStringLiteral("No data to uncompress")));
        return {};
    }
    if (!isGzippedData(data)) {
        zrSetError(error, gzipError(GzipErrorCorrupt, QStringLiteral("Data is not gzip-compressed")));
        return {};
    }
    const qint64 limit = maximumSize >= 0 ? maximumSize : maximumUngzippedSize();
    Inflater inflater;
    if (!inflater.open) {
        zrSetError(error, gzipError(GzipErrorNoMemory, QStringLiteral("Could not start gzip decompression")));
        return {};
    }
    z_stream& stream = inflater.stream;
    // One byte past the limit is room enough to tell "exactly the limit" from "more".
    const qint64 capacity = limit < std::numeric_limits<qint64>::max() ? limit + 1 : limit;
    QByteArray output;
    // A first guess at the ratio of text-like data, doubled as needed.
    output.resize(qsizetype(std::min<qint64>(std::max<qint64>(qint64(data.size()) * 4, 256), capacity)));
    qsizetype consumed = 0;
    qint64 produced = 0;
    for (;;) {
        if (stream.avail_in == 0 && consumed < data.size()) {
            const qsizetype piece = std::min(data.size() - consumed, chunk);
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData() + consumed));
            stream.avail_in = uInt(piece);
            consumed += piece;
        }
        // Grows up to the capacity. A buffer filled to limit + 1 bytes has already failed the
        // check below, so there is room left whenever inflate is called.
        if (produced == output.size())
            output.resize(qsizetype(std::min<qint64>(capacity, qint64(output.size()) * 2)));
        stream.next_out = reinterpret_cast<Bytef*>(output.data() + produced);
        stream.avail_out = uInt(std::min<qint64>(output.size() - produced, chunk));
        const uInt before = stream.avail_out;
        const int result = inflate(&stream, Z_NO_FLUSH);
        produced += before - stream.avail_out;
        // Checked before the end of the stream is looked at, so a stream that ends just past the
        // limit is refused too. With a limit of 100, 100 bytes pass and the 101st fails.
        if (produced > limit) {
            zrSetError(error,
                gzipError(
                    GzipErrorTooLarge, QStringLiteral("Uncompressed data exceeds the limit of %1 bytes").arg(limit)));
            return {};
        }
        if (result == Z_STREAM_END) {
            const bool moreInput = stream.avail_in > 0 || consumed < data.size();
            if (!moreInput)
                break;
            // Another gzip member follows; anything else after the first is damage.
            if (stream.avail_in >= 2 && !(stream.next_in[0] == 0x1f && stream.next_in[1] == 0x8b)) {
                zrSetError(error, gzipError(GzipErrorCorrupt, QStringLiteral("Unexpected data after the gzip stream")));
                return {};
            }
            // Keeps the unread input in place. The count of bytes produced runs on as well, so the
            // limit covers all members together.
            inflateReset(&stream);
            continue;
        }
        // There was room for output, so no progress with all input used means that the data was
        // cut short.
        if (result == Z_BUF_ERROR && stream.avail_in == 0 && consumed == data.size()) {
            zrSetError(
                error, gzipError(GzipErrorTruncated, QStringLiteral("gzip data ends before the end of its stream")));
            return {};
        }
        if (result == Z_MEM_ERROR) {
            zrSetError(error, gzipError(GzipErrorNoMemory, QStringLiteral("Out of memory while uncompressing")));
            return {};
        }
        // A Z_BUF_ERROR with input still to come just goes round again. What is left is damage, a
        // wrong checksum in the trailer among it.
        if (result != Z_OK && result != Z_BUF_ERROR) {
            zrSetError(error,
                gzipError(GzipErrorCorrupt,
                    QStringLiteral("Corrupt gzip data: %1")
                        .arg(QString::fromLatin1(stream.msg ? stream.msg : "unknown error"))));
            return {};
        }
    }
    // A valid gzip of nothing ends here with an empty array and no error set; only the error tells
    // it from a failure.
    output.truncate(qsizetype(produced));
    return output;
}

} // namespace zr
