/*
 * Replaces HTML character references in a string in one left-to-right scan. The public function
 * copies the text between ampersands and calls htmlReferenceAt at each of them. That helper
 * answers how many UTF-16 units the reference spans and hands the character back through its last
 * parameter; 0 means the ampersand is plain text. No state outlives a call.
 */
#include "platform/xml/ZRHTMLCharacterReferences.h"

#include <libxml/HTMLparser.h>

namespace zr::platform {

namespace {

// No named reference of the table is longer; a longer run is no reference.
constexpr qsizetype htmlLongestReferenceName = 16;
// "&#x10FFFF;" has six hexadecimal digits, "&#1114111;" seven decimal ones.
constexpr qsizetype htmlLongestReferenceNumber = 8;

bool htmlReferenceCodePointIsUsable(char32_t value)
{
    return value != 0 && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
}

// The character the reference after the "&" at `at` stands for and the
// length of the whole reference; 0 for none.
qsizetype htmlReferenceAt(const QString& text, qsizetype at, char32_t& value)
{
    qsizetype position = at + 1;
    if (position < text.size() && text.at(position) == QLatin1Char('#')) {
        ++position;
        int base = 10;
        if (position < text.size() && (text.at(position) == QLatin1Char('x') || text.at(position) == QLatin1Char('X'))) {
            base = 16;
            ++position;
        }
        const qsizetype digitsStart = position;
        char32_t number = 0;
        // The <= lets one digit beyond the limit be read, so a run of nine or more gives digits ==
        // 9 and is refused below instead of being cut to eight. Eight hexadecimal digits still fit
        // in 32 bits; a ninth may wrap the number, but that value is never used.
        while (position < text.size() && position - digitsStart <= htmlLongestReferenceNumber) {
            const char16_t c = text.at(position).unicode();
            int digit = -1;
            if (c >= u'0' && c <= u'9')
                digit = c - u'0';
            else if (base == 16 && c >= u'a' && c <= u'f')
                digit = c - u'a' + 10;
            else if (base == 16 && c >= u'A' && c <= u'F')
                digit = c - u'A' + 10;
            if (digit < 0)
                break;
            number = number * base + static_cast<char32_t>(digit);
            ++position;
        }
        const qsizetype digits = position - digitsStart;
        if (digits == 0 || digits > htmlLongestReferenceNumber || position >= text.size()
            || text.at(position) != QLatin1Char(';') || !htmlReferenceCodePointIsUsable(number))
            return 0;
        value = number;
        // The position is on the ";", so one is added to include it: "&#233;" at 0 stops at 5 and
        // gives 6.
        return position + 1 - at;
    }
    const qsizetype nameStart = position;
    // Reads one character too many for the same reason; the ASCII test keeps toLatin1 below
    // lossless.
    while (position < text.size() && position - nameStart <= htmlLongestReferenceName && text.at(position).unicode() < 128
        && text.at(position).isLetterOrNumber())
        ++position;
    const qsizetype length = position - nameStart;
    if (length == 0 || length > htmlLongestReferenceName || position >= text.size() || text.at(position) != QLatin1Char(';'))
        return 0;
    const QByteArray name = text.mid(nameStart, length).toLatin1();
    const htmlEntityDesc* entity = htmlEntityLookup(reinterpret_cast<const xmlChar*>(name.constData()));
    if (!entity || !htmlReferenceCodePointIsUsable(entity->value))
        return 0;
    value = entity->value;
    return position + 1 - at;
}

} // namespace

QString stringByDecodingHTMLCharacterReferences(const QString& text)
{
    if (!text.contains(QLatin1Char('&')))
        return text;
    QString decoded;
    decoded.reserve(text.size());
    qsizetype position = 0;
    while (position < text.size()) {
        const qsizetype ampersand = text.indexOf(QLatin1Char('&'), position);
        if (ampersand < 0) {
            decoded += QStringView(text).mid(position);
            break;
        }
        decoded += QStringView(text).mid(position, ampersand - position);
        char32_t value = 0;
        const qsizetype length = htmlReferenceAt(text, ampersand, value);
        // Only the ampersand is consumed, so the text after it is still searched: "&&amp;" becomes
        // "&&".
        if (length == 0) {
            decoded += QLatin1Char('&');
            position = ampersand + 1;
            continue;
        }
        // The decoded character is not scanned again, so "&amp;lt;" gives "&lt;" and not "<". A
        // value above 0xFFFF is appended as a surrogate pair.
        decoded += QString::fromUcs4(&value, 1);
        position = ampersand + length;
    }
    return decoded;
}

} // namespace zr::platform
