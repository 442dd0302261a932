#include "platform/plist/PropertyListShape.h"

#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace zr::plist {

namespace {

constexpr qint64 headerSize = 8; // "bplist00"
constexpr qint64 trailerSize = 32;

QString deeperThanLimit()
{
    return QStringLiteral("Property list is nested deeper than %1 levels").arg(maximumDepth);
}

class BinaryWalk {
public:
    explicit BinaryWalk(const QByteArray& data)
        : m_bytes(reinterpret_cast<const uchar*>(data.constData()))
        , m_size(data.size())
    { }

    QString problem()
    {
        if (m_size < headerSize + trailerSize)
            return malformed();
        const qint64 trailer = m_size - trailerSize;
        m_offsetSize = m_bytes[trailer + 6];
        m_referenceSize = m_bytes[trailer + 7];
        const quint64 objectCount = bigEndian(trailer + 8, 8);
        const quint64 root = bigEndian(trailer + 16, 8);
        const quint64 tableOffset = bigEndian(trailer + 24, 8);
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_referenceSize < 1 || m_referenceSize > 8
            || tableOffset < quint64(headerSize) || tableOffset > quint64(trailer) || objectCount == 0
            || objectCount > (quint64(trailer) - tableOffset) / quint64(m_offsetSize) || root >= objectCount)
            return malformed();
        m_tableOffset = qint64(tableOffset);
        m_objectCount = objectCount;
        return walk(root);
    }

private:
    // A container's references still to be followed.
    struct Frame {
        qint64 next; // offset of the next reference
        quint64 remaining;
        quint64 keys = 0; // of `remaining`, how many still name a dictionary's keys
    };

    static QString malformed() { return QStringLiteral("Data is not a valid binary property list"); }

    quint64 bigEndian(qint64 offset, int size) const
    {
        quint64 value = 0;
        for (int i = 0; i < size; ++i)
            value = (value << 8) | m_bytes[offset + i];
        return value;
    }

    // Where the object starts; nothing when the table sends it outside the data.
    std::optional<qint64> objectOffset(quint64 index) const
    {
        const quint64 offset = bigEndian(m_tableOffset + qint64(index) * m_offsetSize, m_offsetSize);
        if (offset < quint64(headerSize) || offset >= quint64(m_size - trailerSize))
            return std::nullopt;
        return qint64(offset);
    }

    // The length that the marker at `offset` holds or that follows it as an
    // integer object of 1, 2, 4 or 8 bytes, and where the object's contents
    // begin; nothing when it does not fit in the data.
    std::optional<std::pair<quint64, qint64>> lengthAt(qint64 offset) const
    {
        const qint64 end = m_size - trailerSize;
        qint64 position = offset + 1;
        quint64 count = m_bytes[offset] & 0x0F;
        if (count == 0x0F) {
            if (position >= end || (m_bytes[position] >> 4) != 0x1 || (m_bytes[position] & 0x0F) > 3)
                return std::nullopt;
            const int size = 1 << (m_bytes[position] & 0x0F);
            if (position + 1 + size > end)
                return std::nullopt;
            count = bigEndian(position + 1, size);
            position += 1 + size;
        }
        return std::pair{count, position};
    }

    // The references of the container at `offset`; an empty frame for any other
    // kind of object, nothing when the container does not fit in the data.
    std::optional<Frame> referencesAt(qint64 offset) const
    {
        const int kind = m_bytes[offset] >> 4;
        // Arrays, ordered sets, sets and dictionaries; a dictionary holds a
        // reference for each key, then one for each value.
        if (kind != 0xA && kind != 0xB && kind != 0xC && kind != 0xD)
            return Frame{0, 0};
        const auto length = lengthAt(offset);
        if (!length)
            return std::nullopt;
        const auto [count, position] = *length;
        const quint64 room = quint64(m_size - trailerSize - position) / quint64(m_referenceSize);
        if (count > room || (kind == 0xD && count > room / 2))
            return std::nullopt;
        if (kind == 0xD)
            return Frame{position, count * 2, count};
        return Frame{position, count};
    }

    // libplist hands dictionary keys out as C strings and aborts the process on
    // one whose length disagrees with strlen, so a key holding a NUL character
    // must never reach it. Other kinds of key are left to libplist to refuse.
    bool keyHoldsNul(qint64 offset) const
    {
        const int kind = m_bytes[offset] >> 4;
        if (kind != 0x5 && kind != 0x6)
            return false;
        const auto length = lengthAt(offset);
        if (!length)
            return true;
        const auto [count, position] = *length;
        const quint64 unit = kind == 0x6 ? 2 : 1;
        if (count > quint64(m_size - trailerSize - position) / unit)
            return true; // runs past the data: malformed either way
        for (quint64 i = 0; i < count; ++i) {
            const qint64 at = position + qint64(i * unit);
            if (m_bytes[at] == 0 && (unit == 1 || m_bytes[at + 1] == 0))
                return true;
        }
        return false;
    }

    QString walk(quint64 root)
    {
        const qint64 allowedValues = valuesPerByte * m_size;
        qint64 values = 0;
        std::vector<Frame> frames; // one per open container, so at most maximumDepth + 1
        quint64 index = root;
        bool isKey = false;
        for (;;) {
            if (++values > allowedValues)
                return QStringLiteral("Binary property list of %1 bytes expands to more than %2 values")
                    .arg(m_size)
                    .arg(allowedValues);
            const std::optional<qint64> offset = objectOffset(index);
            if (!offset)
                return malformed();
            if (isKey && keyHoldsNul(*offset))
                return QStringLiteral("Binary property list has a dictionary key holding a NUL character");
            const std::optional<Frame> references = referencesAt(*offset);
            if (!references)
                return malformed();
            if (references->remaining > 0) {
                // A reference back to an open container is a cycle; it is refused
                // here as nesting without end.
                if (qsizetype(frames.size()) >= maximumDepth)
                    return deeperThanLimit();
                frames.push_back(*references);
            }
            while (!frames.empty() && frames.back().remaining == 0)
                frames.pop_back();
            if (frames.empty())
                return {};
            Frame& frame = frames.back();
            index = bigEndian(frame.next, m_referenceSize);
            frame.next += m_referenceSize;
            --frame.remaining;
            isKey = frame.keys > 0;
            if (isKey)
                --frame.keys;
            if (index >= m_objectCount)
                return malformed();
        }
    }

    const uchar* m_bytes;
    qint64 m_size;
    int m_offsetSize = 0;
    int m_referenceSize = 0;
    qint64 m_tableOffset = 0;
    quint64 m_objectCount = 0;
};

// Where `token` next begins at or after `from`; the end of the data when it
// does not.
qsizetype find(const QByteArray& data, qsizetype from, const char* token)
{
    const qsizetype at = data.indexOf(token, from);
    return at < 0 ? data.size() : at;
}

} // namespace

QString binaryShapeProblem(const QByteArray& data)
{
    return BinaryWalk(data).problem();
}

QString xmlShapeProblem(const QByteArray& data)
{
    // The <plist> element holds the outermost value.
    constexpr int allowedDepth = maximumDepth + 2;
    int depth = 0;
    const qsizetype size = data.size();
    qsizetype i = find(data, 0, "<");
    while (i < size) {
        const QByteArrayView rest = QByteArrayView(data).sliced(i);
        if (rest.startsWith("<!--")) {
            i = find(data, i + 4, "-->") + 3;
        } else if (rest.startsWith("<![CDATA[")) {
            i = find(data, i + 9, "]]>") + 3;
        } else if (rest.startsWith("<?")) {
            i = find(data, i + 2, "?>") + 2;
        } else {
            // A start tag, an end tag or a declaration: to its '>', over quoted
            // attribute values that may hold one.
            qsizetype j = i + 1;
            char quote = 0;
            for (; j < size; ++j) {
                const char c = data[j];
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            const char first = i + 1 < size ? data[i + 1] : 0;
            if (first == '/')
                --depth;
            else if (first != '!' && j < size && data[j - 1] != '/' && ++depth > allowedDepth)
                return deeperThanLimit();
            i = j + 1;
        }
        i = i < size ? find(data, i, "<") : size;
    }
    return {};
}

} // namespace zr::plist
