/*
 * Answers an importer's HTTP calls on the loopback address from lists and maps that a test fills
 * in. A request passes through answer(), which looks for a canned answer in overrides, then serves
 * the sign-in paths, then demands the bearer token, and lastly hands the list of the path to
 * page() to cut one page out of it. Requests and tests share this data: answer() holds the mutex
 * while it reads, and a test that changes overrides takes the same mutex.
 */
#pragma once

#include "tests/import/oauth/OAuthTestSupport.h"
#include "tests/platform/http/LoopbackHTTPServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QUrlQuery>

#include <mutex>

namespace zr::test::mendeley {

// A Mendeley service on 127.0.0.1 written from the web API's public
// documentation: the OAuth 2 sign-in (the authorisation page redirects at
// once with a code), and lists in pages of `pageSize` with "Link" headers
// whose "next" carries a marker, whatever limit the client asks for, and the
// list's length in "Mendeley-Count".
class MendeleyService {
public:
    MendeleyService()
    {
        server.setHandler([this](const RecordedRequest& request) { return answer(request); });
    }

    // Gives an empty string for a name the query lacks, which the callers rely on: a missing
    // marker becomes 0, the first page, and a missing document_id asks for the annotations of all
    // documents.
    static QString queryValue(const RecordedRequest& request, const QString& name)
    {
        return QUrlQuery(QUrl(QString::fromUtf8(request.target)).query()).queryItemValue(name, QUrl::FullyDecoded);
    }

    RecordedAnswer answer(const RecordedRequest& request)
    {
        // The mutex is not recursive, so page(), called with it held, takes no lock, and a test's
        // handler must not hold it when it calls answer().
        const std::lock_guard lock(mutex);
        const QByteArray path = request.path();
        const int marker = queryValue(request, QStringLiteral("marker")).toInt();
        // The first page goes by its bare path and a later one by its marker: an override for
        // /documents leaves the page at marker 2 alone, whose key is /documents#2.
        const QByteArray key = path + (marker ? "#" + QByteArray::number(marker) : QByteArray());
        // Checked before the sign-in and the token, so an override answers even a request without
        // a token.
        if (overrides.contains(key))
            return overrides.value(key);
        if (path == "/oauth/authorize") {
            const QUrlQuery query(QUrl(QString::fromUtf8(request.target)).query());
            QUrl back(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
            QUrlQuery answerQuery;
            answerQuery.addQueryItem(QStringLiteral("code"), QStringLiteral("code-1"));
            answerQuery.addQueryItem(
                QStringLiteral("state"), query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded));
            back.setQuery(answerQuery);
            return RecordedAnswer::redirect(302, back.toString(QUrl::FullyEncoded).toUtf8());
        }
        if (path == "/oauth/token")
            return RecordedAnswer::text(200, "application/json",
                R"({"access_token":"mendeley-access","token_type":"bearer","refresh_token":"mendeley-refresh","expires_in":3600})");
        if (request.header("Authorization") != "Bearer mendeley-access")
            return RecordedAnswer::text(401, "application/json", "{}");
        if (path == "/documents")
            return page(request, documents, marker);
        if (path == "/folders")
            return page(request, folders, marker);
        if (path.startsWith("/folders/") && path.endsWith("/documents")) {
            QJsonArray members;
            // /folders/f-top/documents splits into an empty part, folders, f-top and documents, so
            // part 2 is the folder's id; an unknown folder has an empty list.
            for (const QString& id : folderMembers.value(QString::fromUtf8(path.split('/').value(2))))
                members.append(QJsonObject{{QStringLiteral("id"), id}});
            return page(request, members, marker);
        }
        if (path == "/files")
            return page(request, files.value(queryValue(request, QStringLiteral("document_id"))), marker);
        if (path.startsWith("/files/")) {
            const QString id = QString::fromUtf8(path.mid(7));
            if (!fileData.contains(id))
                return RecordedAnswer::text(404, "application/json", "{}");
            return RecordedAnswer::text(200, "application/pdf", fileData.value(id));
        }
        if (path == "/annotations") {
            const QString documentID = queryValue(request, QStringLiteral("document_id"));
            if (!documentID.isEmpty())
                return page(request, annotations.value(documentID), marker);
            // Without a document: every annotation, each naming its document.
            QJsonArray all;
            // The map is walked in order of document id, so each page request sees the same
            // sequence and the markers stay valid between requests.
            for (auto it = annotations.constBegin(); it != annotations.constEnd(); ++it)
                for (const QJsonValue& annotation : *it) {
                    QJsonObject named = annotation.toObject();
                    named.insert(QStringLiteral("document_id"), it.key());
                    all.append(named);
                }
            return page(request, all, marker);
        }
        return RecordedAnswer::text(404, "application/json", "{}");
    }

    // With 3 records and a pageSize of 2, marker 0 gives records 0 and 1 and a link to marker 2;
    // marker 2 gives the last record and no link, as 4 is not below 3. A marker past the end gives
    // an empty list.
    RecordedAnswer page(const RecordedRequest& request, const QJsonArray& records, int marker) const
    {
        QJsonArray slice;
        for (qsizetype i = marker; i < std::min<qsizetype>(records.size(), marker + pageSize); ++i)
            slice.append(records.at(i));
        RecordedAnswer answer
            = RecordedAnswer::text(200, "application/json", QJsonDocument(slice).toJson(QJsonDocument::Compact));
        answer.headers.append(qMakePair(QByteArray("Mendeley-Count"), QByteArray::number(records.size())));
        if (marker + pageSize < records.size()) {
            QUrlQuery query(QUrl(QString::fromUtf8(request.target)).query());
            // The other parameters stay in the link, so a later page of a list filtered by
            // document_id is filtered the same way.
            query.removeAllQueryItems(QStringLiteral("marker"));
            query.addQueryItem(QStringLiteral("marker"), QString::number(marker + pageSize));
            answer.headers.append(qMakePair(QByteArray("Link"),
                "<" + server.baseAddress().toUtf8() + request.path() + "?" + query.query(QUrl::FullyEncoded).toUtf8()
                    + ">; rel=\"next\""));
        }
        return answer;
    }

    QList<RecordedRequest> requestsTo(const QByteArray& path) const
    {
        return zr::test::oauth::requestsTo(server, path);
    }

    LoopbackHTTPServer server;
    std::mutex mutex;
    int pageSize = 2;
    QJsonArray documents;
    QJsonArray folders;
    QMap<QString, QStringList> folderMembers;
    // By document id.
    QMap<QString, QJsonArray> files;
    QMap<QString, QJsonArray> annotations;
    // By file id.
    QMap<QString, QByteArray> fileData;
    // By path, and "path#marker" for a later page.
    QMap<QByteArray, RecordedAnswer> overrides;
};

} // namespace zr::test::mendeley
