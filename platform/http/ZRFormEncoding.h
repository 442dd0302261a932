#pragma once

// The "application/x-www-form-urlencoded" text of request bodies, queries and
// token answers, one way for every client: each name and value UTF-8 and
// percent-encoded except the unreserved characters (ALPHA, DIGIT, "-", ".",
// "_", "~"; RFC 3986, and RFC 5849 section 3.6), pairs joined by "&". A "+",
// "&" or "=" inside a value is always encoded, so it cannot change the text's
// meaning.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace zr::http {

using FormField = QPair<QString, QString>;

// Every byte but the unreserved ones as "%XX" with upper-case digits.
inline QByteArray formPercentEncoded(const QString& text)
{
    // Names and values are mostly ASCII, and a signed request encodes a few
    // dozen of them: those are encoded from the text itself, without a UTF-8
    // copy and a second pass over it.
    static constexpr char digits[] = "0123456789ABCDEF";
    QByteArray encoded(text.size() * 3, Qt::Uninitialized);
    char* out = encoded.data();
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit >= 0x80)
            return text.toUtf8().toPercentEncoding();
        if ((unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') || (unit >= u'0' && unit <= u'9')
            || unit == u'-' || unit == u'.' || unit == u'_' || unit == u'~') {
            *out++ = char(unit);
        } else {
            *out++ = '%';
            *out++ = digits[unit >> 4];
            *out++ = digits[unit & 0xf];
        }
    }
    encoded.truncate(out - encoded.constData());
    return encoded;
}

// "name=value" for each field, in order, joined by "&".
inline QByteArray formEncoded(const QList<FormField>& fields)
{
    QByteArray text;
    for (const auto& [name, value] : fields) {
        if (!text.isEmpty())
            text += '&';
        text += formPercentEncoded(name) + '=' + formPercentEncoded(value);
    }
    return text;
}

// The fields of a form text, in order: empty pieces skipped, a piece without
// "=" a name with an empty value, "+" a blank, then percent-decoded as UTF-8.
inline QList<FormField> formDecoded(const QByteArray& text)
{
    QList<FormField> fields;
    for (const QByteArray& piece : text.split('&')) {
        if (piece.isEmpty())
            continue;
        const qsizetype equals = piece.indexOf('=');
        QByteArray name = equals < 0 ? piece : piece.left(equals);
        QByteArray value = equals < 0 ? QByteArray() : piece.mid(equals + 1);
        name.replace('+', ' ');
        value.replace('+', ' ');
        fields.append({QString::fromUtf8(QByteArray::fromPercentEncoding(name)),
            QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
    }
    return fields;
}

// The address with the fields appended to its query (after the fields it has).
inline QUrl withFormQuery(QUrl url, const QList<FormField>& fields)
{
    if (fields.isEmpty())
        return url;
    QByteArray query = url.query(QUrl::FullyEncoded).toUtf8();
    if (!query.isEmpty())
        query += '&';
    url.setQuery(QString::fromLatin1(query + formEncoded(fields)), QUrl::TolerantMode);
    return url;
}

} // namespace zr::http
