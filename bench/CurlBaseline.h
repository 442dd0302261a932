#pragma once

// The raw baseline of the online-library import benchmarks: one libcurl handle
// fetching the same addresses the import fetches, one after another.

#include <QByteArray>
#include <QList>

#include <curl/curl.h>

namespace bench {

// Fetches every address in order with the given request header lines and
// answers the number of bytes received.
inline qint64 fetchOneAfterAnother(const QList<QByteArray>& addresses, const QList<QByteArray>& headerLines = {})
{
    qint64 received = 0;
    struct curl_slist* headers = nullptr;
    for (const QByteArray& line : headerLines)
        headers = curl_slist_append(headers, line.constData());
    CURL* curl = curl_easy_init();
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void* total) {
            *static_cast<qint64*>(total) += qint64(size * count);
            return size * count;
        });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    if (headers)
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    for (const QByteArray& address : addresses) {
        curl_easy_setopt(curl, CURLOPT_URL, address.constData());
        curl_easy_perform(curl);
    }
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    return received;
}

} // namespace bench
