#pragma once

#include "platform/http/ZRHTTPRequest.h"

#include <QString>
#include <QStringList>
#include <QUrl>

// A SOAP 1.1 call as the citation-index services take it: a POST of the
// envelope as UTF-8 with the action header and the XML content type. The HTTP
// layer keeps no cache, so every call reaches the service afresh.
class ZRSOAPRequest : public ZRHTTPRequest {
public:
    ZRSOAPRequest() = default;

    // "SOAPAction" carries the action in double quotes (two double quotes for
    // an empty action); "Content-Type" is "text/xml; charset=utf-8".
    static ZRSOAPRequest requestWithURL(const QUrl& url, const QString& soapAction, const QString& body);
};

namespace zr::wos {

// The text with the five characters that carry meaning in XML ("&", "<", ">",
// '"', "'") written as character references, so a value filled into an
// envelope stays one text node whatever it holds ("]]>" included).
QString xmlEscaped(const QString& text);

// The template with its "%@" placeholders replaced, in order, by the values
// escaped for XML. The template is never read as a format: a value holding
// "%@" or "%1" stays as it is, placeholders beyond the values stay empty and
// values beyond the placeholders are dropped.
QString filledSOAPTemplate(const QString& soapTemplate, const QStringList& values);

} // namespace zr::wos
