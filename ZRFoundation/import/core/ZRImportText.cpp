#include "ZRFoundation/import/core/ZRImportText.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>

#include <algorithm>
#include <memory>

namespace zr::import {

namespace {

// Below this the detector's guess is no better than reading UTF-8.
constexpr int32_t minimumDetectionConfidence = 50;

struct DetectorCloser {
    void operator()(UCharsetDetector* detector) const { ucsdet_close(detector); }
};
struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};

QString detectedCharsetName(const QByteArray& bytes)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UCharsetDetector, DetectorCloser> detector(ucsdet_open(&status));
    if (U_FAILURE(status))
        return {};
    // The detector looks at a sample; the whole text is converted afterwards.
    const int32_t sampleLength = int32_t(std::min<qsizetype>(bytes.size(), 64 * 1024));
    ucsdet_setText(detector.get(), bytes.constData(), sampleLength, &status);
    const UCharsetMatch* match = ucsdet_detect(detector.get(), &status);
    if (U_FAILURE(status) || !match)
        return {};
    if (ucsdet_getConfidence(match, &status) < minimumDetectionConfidence || U_FAILURE(status))
        return {};
    const char* name = ucsdet_getName(match, &status);
    return U_SUCCESS(status) && name ? QString::fromLatin1(name) : QString();
}

// The bytes in the named charset; none when a byte does not convert.
std::optional<QString> convertedText(const QByteArray& bytes, const QString& charset)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(charset.toLatin1().constData(), &status));
    if (U_FAILURE(status))
        return std::nullopt;
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    // Preflight for the exact length, then convert into a string of that size.
    const int32_t needed
        = ucnv_toUChars(converter.get(), nullptr, 0, bytes.constData(), int32_t(bytes.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return std::nullopt;
    status = U_ZERO_ERROR;
    QString text(needed, Qt::Uninitialized);
    ucnv_resetToUnicode(converter.get());
    ucnv_toUChars(converter.get(), reinterpret_cast<UChar*>(text.data()), needed + 1, bytes.constData(),
        int32_t(bytes.size()), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    // A byte-order mark is no part of the text.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

std::optional<QString> utf8Text(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

std::optional<QString> asciiText(const QByteArray& bytes)
{
    for (const char byte : bytes) {
        if (static_cast<unsigned char>(byte) > 0x7F)
            return std::nullopt;
    }
    return QString::fromLatin1(bytes);
}

} // namespace

QString percentDecodedText(const QString& text)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(QByteArray::fromPercentEncoding(text.toUtf8()));
    return decoder.hasError() ? QString() : decoded;
}

std::optional<qint64> leadingNumber(const QString& text)
{
    qsizetype end = 0;
    const QString trimmed = text.trimmed();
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
    const auto found = [&](std::optional<QString> text, const QString& name) {
        if (text && encodingName)
            *encodingName = name;
        return text;
    };
    if (bytes.isEmpty())
        return found(QString(), QStringLiteral("UTF-8"));
    const QString charset = detectedCharsetName(bytes);
    if (!charset.isEmpty()) {
        if (std::optional<QString> text = convertedText(bytes, charset))
            return found(std::move(text), charset);
    }
    if (std::optional<QString> text = utf8Text(bytes))
        return found(std::move(text), QStringLiteral("UTF-8"));
    return found(asciiText(bytes), QStringLiteral("US-ASCII"));
}

std::optional<QString> readTextFile(const QString& path, ZRError* error)
{
    auto fail = [&](qint64 code, const QString& description) -> std::optional<QString> {
        if (error)
            *error = ZRError(QStringLiteral("ZRImportText"), code, description);
        return std::nullopt;
    };
    QFile file(path);
    if (QFileInfo(path).size() > maximumImportFileSize)
        return fail(27, QStringLiteral("The file %1 is too large to import.").arg(path));
    if (!file.open(QIODevice::ReadOnly))
        return fail(260, QStringLiteral("The file %1 could not be opened: %2").arg(path, file.errorString()));
    // Read with a bound, in case the file grew since its size was asked; the
    // buffer starts at the size the file had, not at the bound, which a
    // single read would reserve whole.
    QByteArray bytes;
    qint64 wanted = std::min(file.size(), maximumImportFileSize) + 1;
    qint64 filled = 0;
    while (filled <= maximumImportFileSize) {
        bytes.resize(qsizetype(wanted));
        const qint64 read = file.read(bytes.data() + filled, wanted - filled);
        if (read <= 0)
            break;
        filled += read;
        if (filled == wanted)
            wanted = std::min(wanted * 2, maximumImportFileSize + 1);
    }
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
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return normalized;
}

QString issnValue(const QString& text)
{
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
        if (candidate.size() >= 9 && candidate.size() <= 13)
            return candidate.toUpper();
    }
    return {};
}

std::optional<ZRComposedDate> composedDateWithNumericFormat(const QString& text, const QString& format)
{
    const QString trimmed = text.trimmed();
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
    bool stillReading = true;
    for (qsizetype index = 0; index < patternParts.size() && index < textParts.size(); ++index) {
        const std::optional<qint64> number = leadingNumber(textParts.at(index));
        const QString& part = patternParts.at(index);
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
            if (number && *number >= 1 && *number <= 31 && components.month)
                components.day = *number;
            else
                stillReading = false;
        }
    }
    if (!components.year)
        return std::nullopt;
    return ZRComposedDate::composedDateWithDateComponents(components);
}

} // namespace zr::import
