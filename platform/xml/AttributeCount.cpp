#include "platform/xml/AttributeCount.h"

#include <algorithm>
#include <cstring>

namespace zr::xml {

namespace {

// The text as a sequence of characters, every character beyond ASCII read as
// an ordinary letter, which is all the count needs to know about it.
class Units {
public:
    Units(const QByteArray& text, TextLayout layout)
        : m_bytes(reinterpret_cast<const uchar*>(text.constData()))
        , m_unit(layout.unitSize)
        , m_bigEndian(layout.bigEndian)
        , m_count(text.size() / layout.unitSize)
    { }

    qsizetype size() const { return m_count; }

    char at(qsizetype index) const
    {
        if (m_unit == 1) {
            const uchar byte = m_bytes[index];
            return byte < 0x80 ? char(byte) : 'x';
        }
        const uchar* unit = m_bytes + index * m_unit;
        quint32 value = 0;
        for (int i = 0; i < m_unit; ++i)
            value |= quint32(unit[m_bigEndian ? m_unit - 1 - i : i]) << (8 * i);
        return value < 0x80 ? char(value) : 'x';
    }

    // Whether the text at `index` is `token`, ignoring the case of letters when
    // the token is in lower case.
    bool startsWith(qsizetype index, const char* token) const
    {
        for (qsizetype i = 0; token[i]; ++i) {
            if (index + i >= m_count || lower(at(index + i)) != lower(token[i]))
                return false;
        }
        return true;
    }

    static char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

    // For text of single bytes: the index of the next '<' from `index` (the
    // size when there is none), adding the line feeds passed to `lines`.
    // Other layouts go character by character and answer `index`.
    qsizetype nextMarkup(qsizetype index, long& lines) const
    {
        if (m_unit != 1 || index >= m_count)
            return index;
        const uchar* start = m_bytes + index;
        const void* found = std::memchr(start, '<', std::size_t(m_count - index));
        const uchar* stop = found ? static_cast<const uchar*>(found) : m_bytes + m_count;
        lines += long(std::count(start, stop, uchar('\n')));
        return stop - m_bytes;
    }

private:
    const uchar* m_bytes;
    int m_unit;
    bool m_bigEndian;
    qsizetype m_count;
};

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

} // namespace

long lineOfCrowdedStartTag(const QByteArray& text, TextLayout layout, int limit, bool html)
{
    const Units units(text, layout);
    const qsizetype size = units.size();
    long line = 1;
    qsizetype i = 0;
    // Skips to just after `end`, counting lines on the way.
    auto skipPast = [&](const char* end) {
        while (i < size && !units.startsWith(i, end)) {
            if (units.at(i) == '\n')
                ++line;
            ++i;
        }
        i += qsizetype(std::char_traits<char>::length(end));
    };
    while (i < size) {
        // Text between tags is most of a document: it is skipped in bulk.
        i = units.nextMarkup(i, line);
        if (i >= size)
            break;
        const char c = units.at(i);
        if (c == '\n')
            ++line;
        if (c != '<') {
            ++i;
            continue;
        }
        if (units.startsWith(i, "<!--")) {
            i += 4;
            skipPast("-->");
            continue;
        }
        if (units.startsWith(i, "<![CDATA[")) {
            i += 9;
            skipPast("]]>");
            continue;
        }
        if (units.startsWith(i, "<?")) {
            i += 2;
            skipPast("?>");
            continue;
        }
        const long tagLine = line;
        const bool startTag = i + 1 < size && units.at(i + 1) != '/' && units.at(i + 1) != '!';
        // Through the tag name, then attribute by attribute to the closing '>'.
        enum { Name, BeforeAttribute, AttributeName, AfterName, BeforeValue, Quoted, Unquoted } state = Name;
        char quote = 0;
        int attributes = 0;
        // The first letters of the tag's name (no more are compared), kept
        // without an allocation per tag.
        char name[8];
        int nameLength = 0;
        for (++i; i < size; ++i) {
            const char u = units.at(i);
            if (u == '\n')
                ++line;
            if (state == Quoted) {
                if (u == quote)
                    state = BeforeAttribute;
                continue;
            }
            if (u == '>')
                break;
            if (!startTag) {
                // Declarations may quote a '>' too.
                if (u == '"' || u == '\'') {
                    quote = u;
                    state = Quoted;
                }
                continue;
            }
            const bool space = isSpace(u);
            if (state == Name && !space && nameLength < int(sizeof name))
                name[nameLength++] = Units::lower(u);
            switch (state) {
            case Name:
            case Unquoted:
                if (space)
                    state = BeforeAttribute;
                break;
            case AttributeName:
                if (space)
                    state = AfterName;
                else if (u == '=')
                    state = BeforeValue;
                break;
            case BeforeAttribute:
            case AfterName:
                if (u == '=') {
                    state = BeforeValue;
                } else if (!space && u != '/') {
                    state = AttributeName;
                    if (++attributes > limit)
                        return tagLine;
                }
                break;
            case BeforeValue:
                if (u == '"' || u == '\'') {
                    quote = u;
                    state = Quoted;
                } else if (!space) {
                    state = Unquoted;
                }
                break;
            case Quoted:
                break;
            }
        }
        ++i;
        const QByteArrayView tagName(name, nameLength);
        if (html && startTag && (tagName == "script" || tagName == "style") && units.at(i - 2) != '/')
            skipPast(tagName == "script" ? "</script" : "</style");
    }
    return 0;
}

} // namespace zr::xml
