/*
 * Turns the bytes of import files into text, and picks numbers, identifiers and dates out of field
 * values. readTextFile reads a file within a size bound and hands the bytes to decodedText, which
 * tries the general decoder before two single-byte encodings. The parsers are lenient: they take
 * the part they can read and answer an empty optional or a null string when there is none.
 */
#include "ZRFoundation/import/core/ZRImportText.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>

namespace zr::import {


QString percentDecodedText(const QString& text)
{
    // Stateless makes a sequence cut off at the end count as an error: "%C3%A9" gives "é", but
    // "%C3" alone gives null.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(QByteArray::fromPercentEncoding(text.toUtf8()));
    return decoder.hasError() ? QString() : decoded;
}

std::optional<qint64> leadingNumber(const QString& text)
{
    qsizetype end = 0;
    const QString trimmed = text.trimmed();
    // Only ASCII digits count, as isDigit also accepts those of other scripts. "2021a" gives 2021,
    // "1234567890" gives 123456789, and "-5" gives none.
    while (end < trimmed.size() && end < 9 && trimmed.at(end).isDigit() && trimmed.at(end).unicode() < 128)
        ++end;
    if (end == 0)
        return std::nullopt;
    return trimmed.left(end).toLongLong();
}

std::optional<QString> decodedText(const QByteArray& bytes)
{
    return decodedText(bytes, nullptr);
}

std::optional<QString> decodedText(const QByteArray& bytes, QString* encodingName)
{
    if (std::optional<QString> text = zr::text::decodedText(bytes, encodingName))
        return text;
    // Windows-1252 first: its printable characters at 0x80 to 0x9F are what
    // such files mean there; Latin-1, which reads every byte, when it leaves
    // one of them undefined.
    for (const QString& charset : {QStringLiteral("windows-1252"), QStringLiteral("ISO-8859-1")}) {
        if (std::optional<QString> text = zr::text::convertedText(bytes, charset)) {
            if (encodingName)
                *encodingName = charset;
            return text;
        }
    }
    return std::nullopt;
}

std::optional<QString> readTextFile(const QString& path, ZRError* error)
{
    auto fail = [&](qint64 code, const QString& description) -> std::optional<QString> {
        if (error)
            *error = ZRError(QStringLiteral("ZRImportText"), code, description);
        return std::nullopt;
    };
    QFile file(path);
    // Refuses by the reported size before opening; the check after the loop catches a file that
    // has grown.
    if (QFileInfo(path).size() > maximumImportFileSize)
        return fail(27, QStringLiteral("The file %1 is too large to import.").arg(path));
    if (!file.open(QIODevice::ReadOnly))
        return fail(260, QStringLiteral("The file %1 could not be opened: %2").arg(path, file.errorString()));
    // Read with a bound, in case the file grew since its size was asked; the
    // buffer starts at the size the file had, not at the bound, which a
    // single read would reserve whole.
    QByteArray bytes;
    // One byte more than the size, so an unchanged file ends without a larger buffer: for 100
    // bytes the first read fills 100 of 101, and the next finds the end.
    qint64 wanted = std::min(file.size(), maximumImportFileSize) + 1;
    qint64 filled = 0;
    // The count can reach one byte over the limit, which ends the loop and marks the file as too
    // large below.
    while (filled <= maximumImportFileSize) {
        bytes.resize(qsizetype(wanted));
        const qint64 read = file.read(bytes.data() + filled, wanted - filled);
        if (read <= 0)
            break;
        filled += read;
        // A full buffer means the file outgrew its size, so the buffer doubles, 101 to 202, up to
        // the limit plus one.
        if (filled == wanted)
            wanted = std::min(wanted * 2, maximumImportFileSize + 1);
    }
    // Cuts off the unread tail, which would otherwise be decoded as text.
    bytes.resize(qsizetype(filled));
    if (bytes.size() > maximumImportFileSize)
        return fail(27, QStringLiteral("The file %1 is too large to import.").arg(path));
    std::optional<QString> text = decodedText(bytes);
    if (!text)
        return fail(261, QStringLiteral("The file %1 is not text in a known encoding.").arg(path));
    return text;
}

QString normalizedLineEnds(const QString& text)
{
    if (!text.contains(QLatin1Char('\r')))
        return text;
    QString normalized = text;
    // A lone CR stays as it is; only pairs are replaced.
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return normalized;
}

QString issnValue(const QString& text)
{
    // The check digit is not tested, and a lower-case x does not match.
    static const QRegularExpression pattern(QStringLiteral("\\b([0-9X]{4}-[0-9X]{4})"));
    const QRegularExpressionMatch match = pattern.match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString isbnValue(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("\\b(\\d[\\d\\- ]{7,20}[\\dXx])\\b"));
    QRegularExpressionMatchIterator matches = pattern.globalMatch(text);
    while (matches.hasNext()) {
        QString candidate = matches.next().captured(1);
        candidate.remove(QLatin1Char('-')).remove(QLatin1Char(' '));
        // "978-3-16-148410-0" shrinks to 13 characters and is taken; a run of 14 digits is passed
        // over and the search goes on behind it.
        if (candidate.size() >= 9 && candidate.size() <= 13)
            return candidate.toUpper();
    }
    return {};
}

std::optional<ZRComposedDate> composedDateWithNumericFormat(const QString& text, const QString& format)
{
    const QString trimmed = text.trimmed();
    // Without this case "2021" under "MM/dd/yyyy" would be tried as a month and give no date.
    if (trimmed.size() == 4 && format.contains(QStringLiteral("yyyy"))) {
        const std::optional<qint64> year = leadingNumber(trimmed);
        if (!year || *year == 0)
            return std::nullopt;
        return ZRComposedDate::composedDateWithDateComponents({.year = *year});
    }
    // The separator is the format's first character that is no pattern letter.
    QChar separator;
    for (const QChar character : format) {
        if (!character.isLetter()) {
            separator = character;
            break;
        }
    }
    const QStringList patternParts = separator.isNull() ? QStringList{format} : format.split(separator);
    const QStringList textParts = separator.isNull() ? QStringList{trimmed} : trimmed.split(separator);
    ZRComposedDate::Components components;
    // Cleared by the first bad month or day: "2021/13/05" under "yyyy/MM/dd" gives 2021 alone, as
    // month 13 fails and the day is then not looked at.
    bool stillReading = true;
    for (qsizetype index = 0; index < patternParts.size() && index < textParts.size(); ++index) {
        const std::optional<qint64> number = leadingNumber(textParts.at(index));
        const QString& part = patternParts.at(index);
        // The year ignores stillReading because it may come last: "13/05/2021" under "MM/dd/yyyy"
        // still gives 2021.
        if (part.startsWith(QLatin1Char('y'))) {
            if (!number || *number == 0)
                return std::nullopt;
            components.year = *number;
        } else if (stillReading && part.startsWith(QLatin1Char('M'))) {
            if (number && *number >= 1 && *number <= 12)
                components.month = *number;
            else
                stillReading = false;
        } else if (stillReading && part.startsWith(QLatin1Char('d'))) {
            // A day needs a month already read, so a pattern must name the month first for both to
            // be kept.
            if (number && *number >= 1 && *number <= 31 && components.month)
                components.day = *number;
            else
                stillReading = false;
        }
    }
    // Reached when the text ends before the year, as "05/17" does under "MM/dd/yyyy".
    if (!components.year)
        return std::nullopt;
    return ZRComposedDate::composedDateWithDateComponents(components);
}

} // namespace zr::import
