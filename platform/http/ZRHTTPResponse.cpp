/*
 * Turns the raw status and headers of an answer into typed values: media type, charset, length and
 * a file name for the body. The getters parse on each call from the stored header list through
 * headerValue(), which takes the first match, so nothing is cached and no order of calls is
 * needed. File names from the headers and from the address both end in sanitizedFilename(), so one
 * rule holds for them all.
 */
#include "platform/http/ZRHTTPResponse.h"

#include <QRegularExpression>

namespace {

// Counted in bytes of UTF-8, not in characters.
constexpr qsizetype maximumFilenameBytes = 255;

// The value of one parameter of a header such as Content-Type or
// Content-Disposition ("name=value" or name="value"); null when absent.
QByteArray headerParameter(const QByteArray& header, const QByteArray& name)
{
    const QList<QByteArray> parts = header.split(';');
    // Part 0 is the main value, such as "attachment", and is no parameter.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts[i].trimmed();
        const qsizetype equals = part.indexOf('=');
        // Skips parts without "=" (-1) and parts without a name (0). The whole name must match, so
        // "filename" does not find "filename*".
        if (equals <= 0 || part.left(equals).trimmed().compare(name, Qt::CaseInsensitive) != 0)
            continue;
        QByteArray value = part.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2).replace("\\\"", "\"").replace("\\\\", "\\");
        // "name=" is present but empty; a null here would make it look absent to the callers.
        return value.isNull() ? QByteArray("") : value;
    }
    return {};
}

// RFC 5987 ext-value: charset'language'percent-encoded.
QString decodedExtendedValue(const QByteArray& value)
{
    // UTF-8'en'na%C3%AFve.txt gives "naïve.txt". With fewer than two apostrophes the result is
    // empty, and suggestedFilename() goes on to the plain "filename".
    const qsizetype first = value.indexOf('\'');
    const qsizetype second = first < 0 ? -1 : value.indexOf('\'', first + 1);
    if (second < 0)
        return {};
    const QByteArray charset = value.left(first).toLower();
    const QByteArray decoded = QByteArray::fromPercentEncoding(value.mid(second + 1));
    if (charset == "iso-8859-1")
        return QString::fromLatin1(decoded);
    // Every charset other than ISO-8859-1 is read as UTF-8.
    return QString::fromUtf8(decoded);
}

} // namespace

ZRHTTPResponse::ZRHTTPResponse(QUrl url, int statusCode, QList<Header> headers)
    : m_url(std::move(url))
    , m_statusCode(statusCode)
    , m_headers(std::move(headers))
{ }

QByteArray ZRHTTPResponse::headerValue(const QByteArray& name) const
{
    for (const Header& header : m_headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

QString ZRHTTPResponse::mimeType() const
{
    const QByteArray type = headerValue("Content-Type");
    if (type.isNull())
        return {};
    const QByteArray mediaType = type.split(';').first().trimmed().toLower();
    return mediaType.isEmpty() ? QString() : QString::fromLatin1(mediaType);
}

QString ZRHTTPResponse::textEncodingName() const
{
    const QByteArray charset = headerParameter(headerValue("Content-Type"), "charset");
    return charset.isNull() ? QString() : QString::fromLatin1(charset);
}

qint64 ZRHTTPResponse::expectedContentLength() const
{
    bool ok = false;
    // Text such as "12, 12", or a number too large for 64 bits, leaves ok false and gives -1.
    const qint64 length = headerValue("Content-Length").trimmed().toLongLong(&ok);
    return ok && length >= 0 ? length : -1;
}

QString ZRHTTPResponse::suggestedFilename() const
{
    const QByteArray disposition = headerValue("Content-Disposition");
    if (!disposition.isNull()) {
        const QByteArray extended = headerParameter(disposition, "filename*");
        if (!extended.isNull()) {
            // Judged after the file name rule: a "filename*" of ".." comes out empty and does not
            // hide a usable "filename" or address.
            const QString name = sanitizedFilename(decodedExtendedValue(extended));
            if (!name.isEmpty())
                return name;
        }
        const QByteArray plain = headerParameter(disposition, "filename");
        if (!plain.isNull()) {
            const QString name = sanitizedFilename(QString::fromUtf8(plain));
            if (!name.isEmpty())
                return name;
        }
    }
    return sanitizedFilename(m_url.fileName(QUrl::FullyDecoded));
}

QString ZRHTTPResponse::sanitizedFilename(const QString& name)
{
    // Both separators count: a name made on another system must not climb out
    // of the folder it is put in either.
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    QString last = name.split(separators).last();
    // Has to come before the test for dots, since two dots with an invisible format character
    // between them turn into ".." only here.
    last.removeIf([](QChar c) { return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format; });
    last = last.trimmed();
    // Stays true for an empty text too, so "folder/" gives the empty name.
    bool onlyDots = true;
    for (const QChar c : last) {
        if (c != QLatin1Char('.')) {
            onlyDots = false;
            break;
        }
    }
    if (onlyDots)
        return {};
    // Measured again after each cut, as a character can take several bytes: 200 times "é" is 400
    // bytes and ends as 127 characters, 254 bytes. The end goes first, extension included.
    while (last.toUtf8().size() > maximumFilenameBytes)
        last.chop(1);
    return last;
}
