/*
 * Answers a Zotero client's sign-in, library, BibTeX and file requests over loopback, from lists
 * that a test fills in. Each recorded request goes through answer(), which chooses first by path
 * and then by the "format" query value, and builds the reply from the public members while holding
 * the mutex. Library requests end in page(), which renders a slice of the entries as an Atom feed.
 * Afterwards the request queries read the server's own record, so a test can check what the client
 * asked for.
 */
#pragma once

#include "platform/dispatch/ZRDispatchQueue.h"
#include "platform/operations/ZRClock.h"
#include "tests/import/oauth/OAuthTestSupport.h"
#include "tests/platform/http/LoopbackHTTPServer.h"

#include <QMap>
#include <QUrlQuery>

#include <mutex>
#include <optional>

namespace zr::test::zotero {

// Pacing off: the client's one-second waits pass at once.
class NoWaitClock : public ZRClock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    void schedule(std::chrono::nanoseconds delay, std::function<void()> handOff) override
    {
        // Scheduled work keeps its delay and runs on the global queue; only sleepFor returns at
        // once.
        ZRDispatchQueue::global().after(delay, std::move(handOff));
    }
    void sleepFor(std::chrono::nanoseconds) override { }
};

// One library item as page() lists it. The parent and filename are written only when contentType
// is set, which makes the item an attachment.
struct Entry {
    QByteArray key;
    // Empty: a regular item (no "contentType").
    QByteArray contentType;
    QByteArray parent;
    QByteArray filename;
};

// Reads one value from the query part of the request's target. An absent name gives an empty
// string, which toInt() in answer() turns into 0.
inline QString queryValue(const RecordedRequest& request, const QString& name)
{
    return QUrlQuery(QUrl(QString::fromUtf8(request.target)).query()).queryItemValue(name);
}

// A Zotero service on 127.0.0.1: sign-in endpoints, Atom pages of 3, BibTeX
// items and files. Tests change single answers.
class ZoteroService {
public:
    ZoteroService()
    {
        server.setHandler([this](const RecordedRequest& request) { return answer(request); });
    }

    RecordedAnswer answer(const RecordedRequest& request)
    {
        // Code that changes the answers while requests may arrive has to hold this mutex as well.
        // It is not recursive, so answer() must not be called with it held.
        const std::lock_guard lock(mutex);
        const QByteArray path = request.path();
        // Looked up before the built-in paths, so a test can replace any answer, sign-in included.
        // The key is the path, so requests that differ only in their query share one override.
        if (overrides.contains(path))
            return overrides.value(path);
        if (path == "/oauth/request")
            return RecordedAnswer::text(200, "text/plain", "oauth_token=rt&oauth_token_secret=rq-secret-1");
        if (path == "/oauth/authorize")
            return zr::test::oauth::authorisationRedirect(request, QStringLiteral("zv"));
        if (path == "/oauth/access")
            return RecordedAnswer::text(200, "text/plain", exchangeAnswer);
        // The leading slash makes part 0 empty: "/users/4711/items/KEY/file" splits into "",
        // "users", "4711", "items", "KEY", "file", and part 4 is the key. An unknown key still
        // answers 200, with an empty body.
        if (path.endsWith("/file"))
            return RecordedAnswer::text(200, "application/pdf", files.value(path.split('/').value(4)));
        if (queryValue(request, QStringLiteral("format")) == QLatin1String("bibtex"))
            return RecordedAnswer::text(
                200, "application/x-bibtex", bibtex.value(queryValue(request, QStringLiteral("itemKey")).toUtf8()));
        // Whatever matched nothing above gets an Atom page. Without a limit the page has no
        // entries, but it still announces the total.
        return RecordedAnswer::text(200, "application/atom+xml",
            page(queryValue(request, QStringLiteral("start")).toInt(), queryValue(request, QStringLiteral("limit")).toInt()));
    }

    QByteArray page(int start, int limit) const
    {
        QByteArray feed = "<?xml version=\"1.0\"?><feed xmlns=\"http://www.w3.org/2005/Atom\" "
                          "xmlns:zapi=\"http://zotero.org/ns/api\"><zapi:totalResults>"
            + QByteArray::number(announcedTotal.value_or(entries.size())) + "</zapi:totalResults>";
        // The end is capped at the list's size: with 7 entries, start 6 and limit 3 give min(9, 7)
        // = 7, so only entry 6 is sent. A start past the end gives an empty feed.
        for (qsizetype i = start; i < std::min<qsizetype>(start + limit, entries.size()); ++i) {
            const Entry& entry = entries[i];
            // The object stays open here; its closing brace is added with the entry's end tags
            // below. Values go in unescaped, so entries need text without quotes, backslashes, &
            // or <.
            QByteArray json = "{\"itemType\":\"" + QByteArray(entry.contentType.isEmpty() ? "journalArticle" : "attachment")
                + "\"";
            if (!entry.contentType.isEmpty())
                json += ",\"contentType\":\"" + entry.contentType + "\",\"parentItem\":\"" + entry.parent
                    + "\",\"filename\":\"" + entry.filename + "\"";
            feed += "<entry><zapi:key>" + entry.key + "</zapi:key><content type=\"application/json\">" + json
                + "}</content></entry>";
        }
        return feed + "</feed>";
    }

    QList<RecordedRequest> requestsTo(const QByteArray& path) const { return zr::test::oauth::requestsTo(server, path); }
    // The requests for pages of the library, and for the BibTeX of one item.
    QList<RecordedRequest> pageRequests() const { return requestsInFormat(QStringLiteral("atom")); }
    QList<RecordedRequest> bibtexRequests(const QString& itemKey) const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest& request : requestsInFormat(QStringLiteral("bibtex")))
            if (queryValue(request, QStringLiteral("itemKey")) == itemKey)
                found.append(request);
        return found;
    }
    // Compares the format exactly, so a request that names none is not found here, although
    // answer() sends it an Atom page.
    QList<RecordedRequest> requestsInFormat(const QString& format) const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest& request : server.requests())
            if (queryValue(request, QStringLiteral("format")) == format)
                found.append(request);
        return found;
    }

    LoopbackHTTPServer server;
    std::mutex mutex;
    QList<Entry> entries;
    // BibTeX text by item key, as sent in the "itemKey" query value.
    QMap<QByteArray, QByteArray> bibtex;
    QMap<QByteArray, QByteArray> files;
    QMap<QByteArray, RecordedAnswer> overrides;
    // The total the pages announce; the number of entries unless set.
    std::optional<qint64> announcedTotal;
    QByteArray exchangeAnswer = "oauth_token=APIKEY&oauth_token_secret=as&userID=4711&username=Jane%20Doe";
};

} // namespace zr::test::zotero
