#include "platform/text/ZRTextDecoding.h"

#include <QStringDecoder>

#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>

#include <algorithm>
#include <memory>

namespace zr::text {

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
    // A sample cut inside a UTF-8 sequence would count as broken UTF-8, so it
    // ends before a sequence the cut leaves incomplete.
    qsizetype sampleLength = std::min<qsizetype>(bytes.size(), 64 * 1024);
    if (sampleLength < bytes.size()) {
        qsizetype start = sampleLength;
        while (start > 0 && sampleLength - start < 4 && (static_cast<unsigned char>(bytes[start - 1]) & 0xC0) == 0x80)
            --start;
        if (start > 0 && static_cast<unsigned char>(bytes[start - 1]) >= 0xC0)
            sampleLength = start - 1;
    }
    ucsdet_setText(detector.get(), bytes.constData(), int32_t(sampleLength), &status);
    const UCharsetMatch* match = ucsdet_detect(detector.get(), &status);
    if (U_FAILURE(status) || !match)
        return {};
    if (ucsdet_getConfidence(match, &status) < minimumDetectionConfidence || U_FAILURE(status))
        return {};
    const char* name = ucsdet_getName(match, &status);
    return U_SUCCESS(status) && name ? QString::fromLatin1(name) : QString();
}

// The bytes in the named charset; none when a byte does not convert.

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
    // Bytes above ASCII that form valid UTF-8 throughout are UTF-8: in a
    // mostly English text the detector's language statistics can favour
    // Latin-1, which would turn every accented letter into two.
    const bool beyondASCII = std::any_of(bytes.cbegin(), bytes.cend(), [](char byte) {
        return static_cast<unsigned char>(byte) > 0x7F;
    });
    if (beyondASCII && !bytes.contains('\0')) {
        if (std::optional<QString> text = utf8Text(bytes))
            return found(std::move(text), QStringLiteral("UTF-8"));
    }
    const QString charset = detectedCharsetName(bytes);
    if (!charset.isEmpty()) {
        if (std::optional<QString> text = convertedText(bytes, charset))
            return found(std::move(text), charset);
    }
    if (std::optional<QString> text = utf8Text(bytes))
        return found(std::move(text), QStringLiteral("UTF-8"));
    return found(asciiText(bytes), QStringLiteral("US-ASCII"));
}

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

} // namespace zr::text
