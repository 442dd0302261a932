#pragma once

#include "tests/platform/http/LoopbackHTTPServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QUrlQuery>

#include <mutex>

namespace zr::test::drive {

// A Drive REST API (v3) on 127.0.0.1 written from its public reference: the
// files list in pages of `pageSize` chained by "nextPageToken", queried with
// "trashed = false" or "'<id>' in parents and trashed = false" (the literal
// read by the query language's rules: a query it cannot read is a 400, as
// the service answers), "about", "changes", and bearer tokens on every call.
class DriveService {
public:
    DriveService()
    {
        server.setHandler([this](const RecordedRequest& request) { return answer(request); });
    }

    static QString queryValue(const RecordedRequest& request, const QString& name)
    {
        return QUrlQuery(QUrl(QString::fromUtf8(request.target)).query()).queryItemValue(name, QUrl::FullyDecoded);
    }

    // The folder a contents query names, read as the service reads a string
    // literal; none for any other query.
    static std::optional<QString> parentInQuery(const QString& q)
    {
        static const QRegularExpression shape(
            QStringLiteral(R"(^'((?:[^'\\]|\\.)*)' in parents and trashed = false$)"));
        const auto match = shape.match(q);
        if (!match.hasMatch())
            return std::nullopt;
        QString literal = match.captured(1);
        literal.replace(QRegularExpression(QStringLiteral(R"(\\(.))")), QStringLiteral("\\1"));
        return literal;
    }

    static QJsonObject file(
        const QString& id, const QString& name, const QString& mimeType, const QStringList& parents = {})
    {
        return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), name},
            {QStringLiteral("mimeType"), mimeType}, {QStringLiteral("version"), QStringLiteral("7")},
            {QStringLiteral("modifiedTime"), QStringLiteral("2026-01-02T03:04:05.000Z")},
            {QStringLiteral("webViewLink"), QStringLiteral("https://docs.example.org/d/") + id},
            {QStringLiteral("parents"), QJsonArray::fromStringList(parents)}};
    }

    RecordedAnswer answer(const RecordedRequest& request)
    {
        const std::lock_guard lock(mutex);
        const QByteArray path = request.path();
        if (overrides.contains(path))
            return overrides.value(path);
        if (path == "/token")
            return RecordedAnswer::text(
                200, "application/json", R"({"access_token":"fresh","token_type":"Bearer","expires_in":3600})");
        if (request.header("Authorization") != "Bearer " + acceptedToken)
            return RecordedAnswer::text(401, "application/json", R"({"error":{"code":401}})");
        if (path == "/drive/v3/about")
            return RecordedAnswer::text(200, "application/json",
                R"({"user":{"displayName":"Ada","emailAddress":"ada@example.org"},"storageQuota":{"limit":"100","usage":"42"}})");
        if (path == "/drive/v3/files") {
            const QString q = queryValue(request, QStringLiteral("q"));
            QJsonArray listed;
            if (endlessPages) {
                // A list that never ends: every page names a new next one.
                const int at = queryValue(request, QStringLiteral("pageToken")).toInt();
                return RecordedAnswer::text(
                    200, "application/json", R"({"files":[],"nextPageToken":")" + QByteArray::number(at + 1) + "\"}");
            }
            static const QRegularExpression fullText(QStringLiteral(
                R"(^fullText contains '((?:[^'\\]|\\.)*)' and mimeType != 'application/vnd.google-apps.folder' and trashed = false$)"));
            if (const auto match = fullText.match(q); match.hasMatch()) {
                QString text = match.captured(1);
                text.replace(QRegularExpression(QStringLiteral(R"(\\(.))")), QStringLiteral("\\1"));
                for (const QJsonValue value : files)
                    if (value.toObject().value(QStringLiteral("name")).toString().contains(text)
                        && value.toObject().value(QStringLiteral("mimeType")).toString()
                            != QLatin1String("application/vnd.google-apps.folder"))
                        listed.append(value);
                return page(listed, queryValue(request, QStringLiteral("pageToken")).toInt());
            }
            if (q == QLatin1String("trashed = false")) {
                listed = files;
            } else if (const auto parent = parentInQuery(q)) {
                for (const QJsonValue value : files)
                    if (value.toObject().value(QStringLiteral("parents")).toArray().contains(*parent))
                        listed.append(value);
            } else {
                return RecordedAnswer::text(
                    400, "application/json", R"({"error":{"code":400,"message":"Invalid Value"}})");
            }
            return page(listed, queryValue(request, QStringLiteral("pageToken")).toInt());
        }
        if (path == "/drive/v3/changes") {
            // Two pages from the start token "40": a change to a file, then a removal.
            const QString token = queryValue(request, QStringLiteral("pageToken"));
            if (token == QLatin1String("40"))
                return RecordedAnswer::text(200, "application/json",
                    QJsonDocument(QJsonObject{{QStringLiteral("nextPageToken"), QStringLiteral("41")},
                                      {QStringLiteral("changes"),
                                          QJsonArray{QJsonObject{{QStringLiteral("fileId"), QStringLiteral("doc-1")},
                                              {QStringLiteral("removed"), false},
                                              {QStringLiteral("file"),
                                                  file(QStringLiteral("doc-1"), QStringLiteral("Changed"),
                                                      QStringLiteral("application/pdf"))}}}}})
                        .toJson(QJsonDocument::Compact));
            if (token == QLatin1String("41"))
                return RecordedAnswer::text(200, "application/json",
                    R"({"newStartPageToken":"42","changes":[{"fileId":"doc-9","removed":true}]})");
            return RecordedAnswer::text(400, "application/json", R"({"error":{"code":400}})");
        }
        return RecordedAnswer::text(404, "application/json", R"({"error":{"code":404}})");
    }

    RecordedAnswer page(const QJsonArray& records, int from) const
    {
        QJsonArray slice;
        for (qsizetype i = from; i < std::min<qsizetype>(records.size(), from + pageSize); ++i)
            slice.append(records.at(i));
        QJsonObject body{{QStringLiteral("files"), slice}};
        if (from + pageSize < records.size())
            body.insert(QStringLiteral("nextPageToken"), QString::number(from + pageSize));
        return RecordedAnswer::text(200, "application/json", QJsonDocument(body).toJson(QJsonDocument::Compact));
    }

    QList<RecordedRequest> requestsTo(const QByteArray& path) const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest& request : server.requests())
            if (request.path() == path)
                found.append(request);
        return found;
    }

    LoopbackHTTPServer server;
    std::mutex mutex;
    int pageSize = 2;
    QByteArray acceptedToken = "drive-access";
    QJsonArray files;
    QMap<QByteArray, RecordedAnswer> overrides;
    bool endlessPages = false;
};

} // namespace zr::test::drive
