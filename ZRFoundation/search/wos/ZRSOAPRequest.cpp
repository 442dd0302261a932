/*
 * Builds SOAP requests: filledSOAPTemplate puts escaped values into an XML template, and
 * requestWithURL wraps a finished body in a POST. The body is sent as given, so values must be
 * escaped before they reach it.
 */
#include "ZRFoundation/search/wos/ZRSOAPRequest.h"

ZRSOAPRequest ZRSOAPRequest::requestWithURL(const QUrl& url, const QString& soapAction, const QString& body)
{
    ZRSOAPRequest request;
    request.url = url;
    request.method = "POST";
    request.body = body.toUtf8();
    // SOAP 1.1 expects the action as a quoted string, so callers pass it without quotes.
    request.setHeader("SOAPAction", '"' + soapAction.toUtf8() + '"');
    request.setHeader("Content-Type", "text/xml; charset=utf-8");
    // No proxy between us and the service may answer from its cache either.
    request.setHeader("Cache-Control", "no-cache");
    return request;
}

QString zr::wos::xmlEscaped(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size() + text.size() / 8);
    // One pass over the source text, so the "&" of an entity just written is not escaped again.
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            escaped += QLatin1String("&amp;");
            break;
        case '<':
            escaped += QLatin1String("&lt;");
            break;
        case '>':
            escaped += QLatin1String("&gt;");
            break;
        case '"':
            escaped += QLatin1String("&quot;");
            break;
        case '\'':
            escaped += QLatin1String("&apos;");
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

QString zr::wos::filledSOAPTemplate(const QString& soapTemplate, const QStringList& values)
{
    static const QLatin1String placeholder("%@");
    QString filled;
    filled.reserve(soapTemplate.size() + 256);
    qsizetype from = 0;
    qsizetype next = 0;
    for (qsizetype at = soapTemplate.indexOf(placeholder); at >= 0; at = soapTemplate.indexOf(placeholder, from)) {
        filled += QStringView(soapTemplate).mid(from, at - from);
        // Placeholders beyond the last value become empty and surplus values are ignored: "a=%@,
        // b=%@" with only "x" gives "a=x, b=".
        if (next < values.size())
            filled += xmlEscaped(values.at(next));
        ++next;
        // The search resumes in the template, not in the filled text, so a "%@" inside a value
        // stays literal.
        from = at + placeholder.size();
    }
    filled += QStringView(soapTemplate).mid(from);
    return filled;
}
