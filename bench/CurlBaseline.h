#pragma once

// The raw baselines of the online-library import benchmarks: libcurl
// fetching the same addresses the import fetches, either with one handle one
// after another, or with a multi handle keeping as many transfers going at
// once as the import's own fetching does.

#include <QByteArray>
#include <QList>

#include <curl/curl.h>

#include <algorithm>
#include <vector>

namespace bench {

namespace detail {

inline size_t countReceived(char*, size_t size, size_t count, void* total)
{
    *static_cast<qint64*>(total) += qint64(size * count);
    return size * count;
}

inline struct curl_slist* headerList(const QList<QByteArray>& headerLines)
{
    struct curl_slist* headers = nullptr;
    for (const QByteArray& line : headerLines)
        headers = curl_slist_append(headers, line.constData());
    return headers;
}

} // namespace detail

// Fetches every address in order with the given request header lines and
// answers the number of bytes received.
inline qint64 fetchOneAfterAnother(const QList<QByteArray>& addresses, const QList<QByteArray>& headerLines = {})
{
    qint64 received = 0;
    struct curl_slist* headers = detail::headerList(headerLines);
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &detail::countReceived);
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

// Posts every body in order to the address with one handle and the given
// request header lines; answers the number of bytes received.
inline qint64 postOneAfterAnother(
    const QByteArray& address, const QList<QByteArray>& bodies, const QList<QByteArray>& headerLines = {})
{
    qint64 received = 0;
    struct curl_slist* headers = detail::headerList(headerLines);
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &detail::countReceived);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    if (headers)
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    for (const QByteArray& body : bodies) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(body.size()));
        curl_easy_perform(curl);
    }
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    return received;
}

// Fetches chains of addresses over one multi handle with up to `parallelism`
// transfers (and connections) at once: the addresses of a chain one after
// another, as a list whose next page is known only once the page before it
// has come, the chains side by side, started in their order. Answers the
// number of bytes received.
inline qint64 fetchSideBySide(
    const QList<QList<QByteArray>>& chains, int parallelism, const QList<QByteArray>& headerLines = {})
{
    struct Transfer {
        CURL* handle = nullptr;
        qsizetype chain = 0;
        qsizetype position = 0;
    };
    qint64 received = 0;
    struct curl_slist* headers = detail::headerList(headerLines);
    CURLM* multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, long(parallelism));
    std::vector<Transfer> transfers(std::max(parallelism, 1));
    qsizetype nextChain = 0;
    int running = 0;
    // Starts the transfer's next address: the next one of its chain, else the
    // first one of the next chain not started; NO when none is left.
    const auto startNext = [&](Transfer& transfer) {
        if (transfer.handle && transfer.position + 1 < chains[transfer.chain].size()) {
            ++transfer.position;
        } else {
            while (nextChain < chains.size() && chains[nextChain].isEmpty())
                ++nextChain;
            if (nextChain == chains.size())
                return false;
            transfer.chain = nextChain++;
            transfer.position = 0;
        }
        if (!transfer.handle) {
            transfer.handle = curl_easy_init();
            curl_easy_setopt(transfer.handle, CURLOPT_WRITEFUNCTION, &detail::countReceived);
            curl_easy_setopt(transfer.handle, CURLOPT_WRITEDATA, &received);
            curl_easy_setopt(transfer.handle, CURLOPT_PRIVATE, &transfer);
            if (headers)
                curl_easy_setopt(transfer.handle, CURLOPT_HTTPHEADER, headers);
        }
        curl_easy_setopt(
            transfer.handle, CURLOPT_URL, chains[transfer.chain][transfer.position].constData());
        curl_multi_add_handle(multi, transfer.handle);
        ++running;
        return true;
    };
    for (Transfer& transfer : transfers)
        if (!startNext(transfer))
            break;
    while (running > 0) {
        int active = 0;
        curl_multi_perform(multi, &active);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            Transfer* transfer = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
            curl_multi_remove_handle(multi, message->easy_handle);
            --running;
            startNext(*transfer);
        }
        if (running > 0)
            curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    for (Transfer& transfer : transfers)
        if (transfer.handle)
            curl_easy_cleanup(transfer.handle);
    curl_multi_cleanup(multi);
    curl_slist_free_all(headers);
    return received;
}

// The addresses side by side, each a chain of its own.
inline qint64 fetchSideBySide(
    const QList<QByteArray>& addresses, int parallelism, const QList<QByteArray>& headerLines = {})
{
    QList<QList<QByteArray>> chains;
    chains.reserve(addresses.size());
    for (const QByteArray& address : addresses)
        chains.append({address});
    return fetchSideBySide(chains, parallelism, headerLines);
}

} // namespace bench
