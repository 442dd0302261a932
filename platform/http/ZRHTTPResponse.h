#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

// The head of an HTTP answer: status, headers and what follows from them.
class ZRHTTPResponse {
public:
    using Header = QPair<QByteArray, QByteArray>;

    ZRHTTPResponse() = default;
    ZRHTTPResponse(QUrl url, int statusCode, QList<Header> headers);

    // The address that answered (after redirects).
    const QUrl& url() const { return m_url; }
    int statusCode() const { return m_statusCode; }
    bool isSuccessful() const { return m_statusCode >= 200 && m_statusCode < 300; }
    const QList<Header>& headers() const { return m_headers; }
    // The first value of the header (name compared without case); null when absent.
    QByteArray headerValue(const QByteArray& name) const;

    // The media type of "Content-Type" in lower case, without parameters; null
    // when the answer names none.
    QString mimeType() const;
    // The "charset" parameter of "Content-Type"; null when absent.
    QString textEncodingName() const;
    // "Content-Length", or -1 when absent or not a number.
    qint64 expectedContentLength() const;
    // A plain file name for the body: the name of "Content-Disposition"
    // (filename* before filename), else the last component of the address's
    // path. Only the last path component of what the server says is kept;
    // ".", ".." and names of nothing but dots or blanks give the empty text,
    // as does an address without a file name. Control characters are dropped
    // and the name is cut to 255 bytes of UTF-8.
    QString suggestedFilename() const;

    // The file name rule above, for any text a peer names.
    static QString sanitizedFilename(const QString& name);

private:
    QUrl m_url;
    int m_statusCode = 0;
    QList<Header> m_headers;
};
