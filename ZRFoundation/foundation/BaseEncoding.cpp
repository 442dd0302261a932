/*
 * Converts bytes to base64 text and back with one encoder and one decoder for both alphabets; the
 * public functions only choose the alphabet and the padding. The decoding tables are derived from
 * the same alphabet strings at compile time, so the two directions cannot drift apart. Decoding
 * reports no errors: unknown characters are passed over.
 */
#include "ZRFoundation/foundation/BaseEncoding.h"

#include <array>

namespace zr {

namespace {

// A character's position is the 6-bit value it stands for, so the order must not change. The two
// alphabets differ only at positions 62 and 63.
constexpr char standardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char urlSafeAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

QString encode(const QByteArray& data, const char* alphabet, bool pad)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    const qsizetype size = data.size();
    const qsizetype rest = size % 3;
    // For 5 bytes: 4 characters for the full group, then 4 with padding or 3 without, so 8 or 7.
    const qsizetype length = size / 3 * 4 + (rest == 0 ? 0 : pad ? 4 : rest + 1);
    // Written in place: appending a character at a time costs more than the
    // encoding itself.
    QString out(length, Qt::Uninitialized);
    // The text starts uninitialized, so the writes below must fill exactly the computed length.
    char16_t* cursor = reinterpret_cast<char16_t*>(out.data());
    qsizetype i = 0;
    for (; i + 2 < size; i += 3) {
        const quint32 group = (quint32(bytes[i]) << 16) | (quint32(bytes[i + 1]) << 8) | bytes[i + 2];
        *cursor++ = char16_t(alphabet[(group >> 18) & 63]);
        *cursor++ = char16_t(alphabet[(group >> 12) & 63]);
        *cursor++ = char16_t(alphabet[(group >> 6) & 63]);
        *cursor++ = char16_t(alphabet[group & 63]);
    }
    // A single byte 0x4D gives the values 19 and 16, hence "TQ", followed by "==" when padded.
    if (rest > 0) {
        quint32 group = quint32(bytes[i]) << 16;
        if (rest == 2)
            group |= quint32(bytes[i + 1]) << 8;
        *cursor++ = char16_t(alphabet[(group >> 18) & 63]);
        *cursor++ = char16_t(alphabet[(group >> 12) & 63]);
        if (rest == 2)
            *cursor++ = char16_t(alphabet[(group >> 6) & 63]);
        if (pad) {
            *cursor++ = u'=';
            if (rest == 1)
                *cursor++ = u'=';
        }
    }
    return out;
}

using DecodingTable = std::array<signed char, 256>;

constexpr DecodingTable decodingTable(const char* alphabet)
{
    DecodingTable table{};
    // Zero is the value of "A", so characters outside the alphabet need a mark of their own.
    for (auto& entry : table)
        entry = -1;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
    return table;
}

QByteArray decode(const QByteArray& data, const DecodingTable& table)
{
    QByteArray out;
    out.reserve(data.size() * 3 / 4 + 1);
    quint32 group = 0;
    int sextets = 0;
    for (const char c : data) {
        const signed char value = table[static_cast<unsigned char>(c)];
        if (value < 0)
            continue;
        group = (group << 6) | quint32(value);
        if (++sextets == 4) {
            out += char((group >> 16) & 0xFF);
            out += char((group >> 8) & 0xFF);
            out += char(group & 0xFF);
            group = 0;
            sextets = 0;
        }
    }
    // Two characters carry 12 bits, of which the low 4 are filler: "TQ" gives 0x4D0, shifted to
    // 0x4D. Three carry 18 bits with 2 of filler.
    if (sextets == 2) {
        out += char((group >> 4) & 0xFF);
    } else if (sextets == 3) {
        out += char((group >> 10) & 0xFF);
        out += char((group >> 2) & 0xFF);
    }
    return out;
}

} // namespace

QString base64Encoded(const QByteArray& data)
{
    return encode(data, standardAlphabet, true);
}

QByteArray base64Decoded(const QByteArray& data)
{
    static constexpr DecodingTable table = decodingTable(standardAlphabet);
    return decode(data, table);
}

QString base64URLSafeEncoded(const QByteArray& data)
{
    return encode(data, urlSafeAlphabet, false);
}

QByteArray base64URLSafeDecoded(const QByteArray& data)
{
    static constexpr DecodingTable table = decodingTable(urlSafeAlphabet);
    return decode(data, table);
}

} // namespace zr
