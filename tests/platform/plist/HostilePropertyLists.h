#pragma once

#include <QByteArray>
#include <QList>

// Property lists shaped to hurt a reader that recurses or copies without
// limit, written byte by byte.
namespace zr::test::plist {

inline void appendBigEndian(QByteArray& out, quint64 value, int size)
{
    for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xFF));
}

// An array object over 4-byte references to the objects of those indexes.
inline QByteArray binaryArray(const QList<quint32>& references)
{
    QByteArray object;
    if (references.size() < 15) {
        object.append(char(0xA0 | references.size()));
    } else {
        object.append(char(0xAF)).append(char(0x12));
        appendBigEndian(object, quint64(references.size()), 4);
    }
    for (const quint32 reference : references)
        appendBigEndian(object, reference, 4);
    return object;
}

// A binary property list of the encoded objects, object 0 at the top, with
// 4-byte offsets and references.
inline QByteArray binaryPropertyList(const QList<QByteArray>& objects)
{
    QByteArray data("bplist00");
    QList<quint64> offsets;
    for (const QByteArray& object : objects) {
        offsets.append(quint64(data.size()));
        data.append(object);
    }
    const quint64 tableOffset = quint64(data.size());
    for (const quint64 offset : offsets)
        appendBigEndian(data, offset, 4);
    data.append(QByteArray(6, '\0'));
    data.append(char(4)).append(char(4));
    appendBigEndian(data, quint64(objects.size()), 8);
    appendBigEndian(data, 0, 8);
    appendBigEndian(data, tableOffset, 8);
    return data;
}

// `depth` arrays, each holding the next; the innermost is empty.
inline QByteArray nestedBinaryArrays(int depth)
{
    QList<QByteArray> objects;
    objects.reserve(depth);
    for (int i = 0; i + 1 < depth; ++i)
        objects.append(binaryArray({quint32(i + 1)}));
    objects.append(binaryArray({}));
    return binaryPropertyList(objects);
}

// `levels` arrays, each holding the next twice: a few hundred bytes that
// expand to 2^levels values when every reference is copied.
inline QByteArray sharedBinaryArrays(int levels)
{
    QList<QByteArray> objects;
    for (int i = 0; i + 1 < levels; ++i)
        objects.append(binaryArray({quint32(i + 1), quint32(i + 1)}));
    objects.append(binaryArray({}));
    return binaryPropertyList(objects);
}

inline QByteArray nestedXMLArrays(int depth)
{
    QByteArray xml("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">");
    xml.reserve(xml.size() + qsizetype(depth) * 15 + 10);
    for (int i = 0; i < depth; ++i)
        xml.append("<array>");
    for (int i = 0; i < depth; ++i)
        xml.append("</array>");
    xml.append("</plist>");
    return xml;
}

} // namespace zr::test::plist
