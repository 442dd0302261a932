/*
 * Keeps a request's header list, where setting a header first drops every entry of that name, so a
 * name set this way stands once and at the end of the list.
 */
#include "platform/http/ZRHTTPRequest.h"

ZRHTTPRequest::ZRHTTPRequest(QUrl url, std::chrono::milliseconds timeout)
    : url(std::move(url))
    , timeout(timeout)
{ }

void ZRHTTPRequest::setHeader(const QByteArray& name, const QByteArray& value)
{
    m_headers.removeIf([&](const Header& header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
    if (!value.isEmpty())
        m_headers.append({name, value});
}

QByteArray ZRHTTPRequest::header(const QByteArray& name) const
{
    for (const Header& header : m_headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}
