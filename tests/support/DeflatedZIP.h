#pragma once

// ZIP archives of deflated members written byte by byte, for readers that
// must not trust what an archive says about its members: a member can hold a
// great many bytes in a small archive, and can state another uncompressed
// size than its data inflates to.

#include <QByteArray>
#include <QList>

#include <zlib.h>

namespace zr::test {

struct DeflatedMember {
    QByteArray name;
    // The member's bytes are `unit` repeated `repeats` times; the repeats are
    // not made in memory, only their deflated form is repeated.
    QByteArray unit;
    qint64 repeats = 1;
    // The uncompressed size the archive states; -1 for the true one.
    qint64 statedSize = -1;
};

namespace detail {

inline void put16(QByteArray* out, quint32 value)
{
    out->append(char(value & 0xFF)).append(char((value >> 8) & 0xFF));
}

inline void put32(QByteArray* out, quint32 value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// Raw deflate data of `unit` once: complete blocks, ended byte-aligned by a
// full flush and referring to nothing before them, so copies of it in a row
// inflate to as many copies of `unit`; `end` is the final empty block.
inline void deflatedUnit(const QByteArray& unit, QByteArray* blocks, QByteArray* end)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    const auto run = [&stream](const QByteArray& input, int flush, QByteArray* output) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
        stream.avail_in = uInt(input.size());
        QByteArray buffer(1 << 16, '\0');
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
            stream.avail_out = uInt(buffer.size());
            deflate(&stream, flush);
            output->append(buffer.constData(), buffer.size() - qsizetype(stream.avail_out));
        } while (stream.avail_out == 0);
    };
    run(unit, Z_FULL_FLUSH, blocks);
    run(QByteArray(), Z_FINISH, end);
    deflateEnd(&stream);
}

} // namespace detail

// An archive of the members, made on a Unix host, each a regular file.
inline QByteArray deflatedZip(const QList<DeflatedMember>& members)
{
    using detail::put16;
    using detail::put32;
    QByteArray archive;
    QByteArray directory;
    for (const DeflatedMember& member : members) {
        QByteArray blocks;
        QByteArray end;
        detail::deflatedUnit(member.unit, &blocks, &end);
        QByteArray data;
        data.reserve(blocks.size() * member.repeats + end.size());
        for (qint64 i = 0; i < member.repeats; ++i)
            data.append(blocks);
        data.append(end);
        const uLong unitCRC
            = crc32(0, reinterpret_cast<const Bytef*>(member.unit.constData()), uInt(member.unit.size()));
        uLong crc = member.repeats > 0 ? unitCRC : 0;
        for (qint64 i = 1; i < member.repeats; ++i)
            crc = crc32_combine(crc, unitCRC, z_off_t(member.unit.size()));
        const qint64 size = member.statedSize >= 0 ? member.statedSize : member.unit.size() * member.repeats;
        const quint32 offset = quint32(archive.size());
        const auto header = [&](QByteArray* out, bool central) {
            put32(out, central ? 0x02014b50 : 0x04034b50);
            if (central)
                put16(out, (3u << 8) | 20u);
            put16(out, 20);
            put16(out, 0); // flags
            put16(out, 8); // deflated
            put32(out, 0); // time and date
            put32(out, quint32(crc));
            put32(out, quint32(data.size()));
            put32(out, quint32(size));
            put16(out, quint32(member.name.size()));
            put16(out, 0);
            if (central) {
                put16(out, 0);
                put16(out, 0);
                put16(out, 0);
                put32(out, 0100644u << 16);
                put32(out, offset);
            }
            out->append(member.name);
        };
        header(&archive, false);
        archive.append(data);
        header(&directory, true);
    }
    const quint32 directoryOffset = quint32(archive.size());
    archive.append(directory);
    put32(&archive, 0x06054b50);
    put32(&archive, 0);
    put16(&archive, quint32(members.size()));
    put16(&archive, quint32(members.size()));
    put32(&archive, quint32(directory.size()));
    put32(&archive, directoryOffset);
    put16(&archive, 0);
    return archive;
}

} // namespace zr::test
