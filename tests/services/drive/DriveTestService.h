/*
 * Answers HTTP calls from records held in memory, so code that talks to Drive can run against a
 * local server. The constructor hooks answer() into the server, and answer() decides by path in a
 * fixed order: overrides, token, bearer check, file work, thumbnails, account, list and changes,
 * with 404 at the end. The helpers fileAnswer(), added(), indexOf() and page() run inside answer()
 * under its lock and take none themselves. A test sets the public fields first and afterwards
 * reads `files`, `uploads` or requestsTo().
 */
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
// Besides: exports ("files/<id>/export?mimeType=") and downloads
// ("files/<id>?alt=media") of the bytes set per file, resumable uploads (the
// session's PUT makes the file), folders made by POST and metadata changed by
// PATCH ("addParents", "removeParents", "description", "trashed"), each
// changing the version. Every request stays in the server's log.
class DriveService {
public:
    // The handler keeps a pointer to this object, so the object must stay where it is for as long
    // as the server can call it.
    DriveService()
    {
        server.setHandler([this](const RecordedRequest& request) { return answer(request); });
    }

    static QString queryValue(const RecordedRequest& request, const QString& name)
    {
        // Full decoding matters for the "q" parameter, whose quotes and blanks arrive
        // percent-encoded and are compared as plain text. A missing parameter gives an empty
        // string.
        return QUrlQuery(QUrl(QString::fromUtf8(request.target)).query()).queryItemValue(name, QUrl::FullyDecoded);
    }

    // The folder a contents query names, read as the service reads a string
    // literal; none for any other query.
    static std::optional<QString> parentInQuery(const QString& q)
    {
        // Between the quotes stands either a character that is neither quote nor backslash, or a
        // backslash with the character after it. So 'it\'s' matches, while 'it's' ends its literal
        // too early, does not match and leads to the 400.
        static const QRegularExpression shape(
            QStringLiteral(R"(^'((?:[^'\\]|\\.)*)' in parents and trashed = false$)"));
        const auto match = shape.match(q);
        if (!match.hasMatch())
            return std::nullopt;
        QString literal = match.captured(1);
        // Drops each escaping backslash and keeps the character behind it: it\'s becomes it's, and
        // a doubled backslash becomes a single one.
        literal.replace(QRegularExpression(QStringLiteral(R"(\\(.))")), QStringLiteral("\\1"));
        return literal;
    }

    // Makes a record for `files`. The version is a string because a PATCH reads it as text and
    // counts it up, here from "7" to "8". There is no "trashed" key, which the lists read as not
    // trashed, and without parents the file shows up in no folder's contents.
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
        // Held for the whole answer, so requests are handled one at a time. std::mutex is not
        // recursive, so a helper called from here must not lock it again.
        const std::lock_guard lock(mutex);
        const QByteArray path = request.path();
        // Comes before the token check, so an override also answers calls without a valid token.
        // It is chosen by path alone and stays in force until it is removed from the map.
        if (overrides.contains(path))
            return overrides.value(path);
        // Stands before the bearer check because a client asks here when it has no valid token.
        // The answer hands out "fresh", while acceptedToken starts as "drive-access", so the new
        // token is accepted only once a test sets acceptedToken to "fresh".
        if (path == "/token")
            return RecordedAnswer::text(
                200, "application/json", R"({"access_token":"fresh","token_type":"Bearer","expires_in":3600})");
        if (request.header("Authorization") != "Bearer " + acceptedToken)
            return RecordedAnswer::text(401, "application/json", R"({"error":{"code":401}})");
        // "/drive/v3/files" means creating for a POST and listing otherwise, so the method has to
        // be looked at here, before the list branch below.
        if (path.startsWith("/drive/v3/files/") || path == "/upload/drive/v3/files"
            || path.startsWith("/upload/session/") || (path == "/drive/v3/files" && request.method == "POST"))
            return fileAnswer(request, path);
        if (thumbnails.contains(path))
            return RecordedAnswer::text(200, "image/png", thumbnails.value(path));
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
            // The searched text follows the same escaping rules as a folder id. It is looked for
            // in the file's name, case-sensitively, since the records hold no contents.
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
                // The page token is the index of the next record in the filtered list, so the
                // first call, without a token, starts at 0.
                return page(listed, queryValue(request, QStringLiteral("pageToken")).toInt());
            }
            if (q == QLatin1String("trashed = false")) {
                for (const QJsonValue value : files)
                    if (!value.toObject().value(QStringLiteral("trashed")).toBool())
                        listed.append(value);
            } else if (const auto parent = parentInQuery(q)) {
                // Finds direct children only: the folder's id must be in the file's own list of
                // parents. An unknown folder gives an empty list, not an error.
                for (const QJsonValue value : files)
                    if (value.toObject().value(QStringLiteral("parents")).toArray().contains(*parent)
                        && !value.toObject().value(QStringLiteral("trashed")).toBool())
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
            // "42", the start token given at the end, is refused as well: the script of changes
            // stops after two pages.
            return RecordedAnswer::text(400, "application/json", R"({"error":{"code":400}})");
        }
        return RecordedAnswer::text(404, "application/json", R"({"error":{"code":404}})");
    }

    // Returns the position of the first record with this id, or -1. Trashed files are found too,
    // since trashing sets a key and leaves the record in place.
    qsizetype indexOf(const QString& id) const
    {
        for (qsizetype i = 0; i < files.size(); ++i)
            if (files.at(i).toObject().value(QStringLiteral("id")).toString() == id)
                return i;
        return -1;
    }

    static RecordedAnswer json(const QJsonObject& object)
    {
        return RecordedAnswer::text(200, "application/json", QJsonDocument(object).toJson(QJsonDocument::Compact));
    }

    static RecordedAnswer notFound() { return RecordedAnswer::text(404, "application/json", R"({"error":{"code":404}})"); }

    // Replaces any id, version and modified time in the incoming record, as the service assigns
    // these. The counter also numbers upload sessions: if an upload comes first, its session is 1
    // and its file is "made-2".
    QJsonObject added(QJsonObject record)
    {
        record.insert(QStringLiteral("id"), QStringLiteral("made-%1").arg(++made));
        record.insert(QStringLiteral("version"), QStringLiteral("1"));
        record.insert(QStringLiteral("modifiedTime"), QStringLiteral("2026-02-03T04:05:06.000Z"));
        if (!record.contains(QStringLiteral("parents")))
            record.insert(QStringLiteral("parents"), QJsonArray{QStringLiteral("root")});
        files.append(record);
        return record;
    }

    RecordedAnswer fileAnswer(const RecordedRequest& request, const QByteArray& path)
    {
        if (path == "/upload/drive/v3/files" && request.method == "POST") {
            // Opens a session; the metadata waits for the bytes.
            const int session = ++made;
            // A body that is not a JSON object is stored as an empty one, and the upload then
            // makes a file without a name.
            sessions.insert(session, QJsonDocument::fromJson(request.body).object());
            RecordedAnswer opened = RecordedAnswer::text(200, "application/json", "{}");
            opened.headers.append({"Location", server.url(QStringLiteral("/upload/session/%1").arg(session)).toEncoded()});
            return opened;
        }
        if (path.startsWith("/upload/session/") && request.method == "PUT") {
            // Text that is not a number turns into 0. Sessions are numbered from 1, so that ends
            // in the 404 below.
            const int session = path.mid(int(qstrlen("/upload/session/"))).toInt();
            if (!sessions.contains(session))
                return notFound();
            // Taking the metadata out closes the session, so a second PUT to the same address gets
            // a 404 and cannot make a second file.
            QJsonObject record = sessions.take(session);
            if (!record.contains(QStringLiteral("mimeType")))
                record.insert(QStringLiteral("mimeType"), QString::fromUtf8(request.header("Content-Type")));
            // The bytes are kept here and not in `media`, so downloading the new file gives 403
            // until a test sets its bytes there.
            uploads.append(request.body);
            return json(added(record));
        }
        if (path == "/drive/v3/files" && request.method == "POST")
            return json(added(QJsonDocument::fromJson(request.body).object()));
        // "/drive/v3/files/doc-1/export" is cut to "doc-1/export" and then to "doc-1". Percent
        // signs are decoded last, so an encoded slash inside an id is not taken for a part of the
        // path.
        QByteArray rest = path.mid(int(qstrlen("/drive/v3/files/")));
        const bool exporting = rest.endsWith("/export");
        if (exporting)
            rest.chop(int(qstrlen("/export")));
        const QString id = QUrl::fromPercentEncoding(rest);
        const qsizetype at = indexOf(id);
        if (at < 0)
            return notFound();
        if (exporting && request.method == "GET") {
            const QString type = queryValue(request, QStringLiteral("mimeType"));
            if (!exports.contains(id + u'|' + type))
                return RecordedAnswer::text(400, "application/json", R"({"error":{"code":400,"message":"not exportable"}})");
            return RecordedAnswer::text(200, type.toUtf8(), exports.value(id + u'|' + type));
        }
        if (request.method == "GET" && queryValue(request, QStringLiteral("alt")) == QLatin1String("media")) {
            // The file exists at this point, so missing bytes are answered with 403; the 404 above
            // is for an unknown id.
            if (!media.contains(id))
                return RecordedAnswer::text(403, "application/json", R"({"error":{"code":403}})");
            return RecordedAnswer::text(200, "application/octet-stream", media.value(id));
        }
        // Parents from the query are added first and removed second, so an id named in both ends
        // up removed. For a move, addParents=b with removeParents=a turns [a] into [b].
        if (request.method == "PATCH") {
            QJsonObject record = files.at(at).toObject();
            QStringList parents;
            for (const QJsonValue value : record.value(QStringLiteral("parents")).toArray())
                parents.append(value.toString());
            for (const QString& add : queryValue(request, QStringLiteral("addParents")).split(u',', Qt::SkipEmptyParts))
                if (!parents.contains(add))
                    parents.append(add);
            for (const QString& gone : queryValue(request, QStringLiteral("removeParents")).split(u',', Qt::SkipEmptyParts))
                parents.removeAll(gone);
            record.insert(QStringLiteral("parents"), QJsonArray::fromStringList(parents));
            const QJsonObject change = QJsonDocument::fromJson(request.body).object();
            // A key in the body replaces the whole old value, and keys not mentioned stay as they
            // are.
            for (auto it = change.constBegin(); it != change.constEnd(); ++it)
                record.insert(it.key(), it.value());
            // Done after the body is merged in, so a PATCH with an empty body counts as a change
            // too.
            record.insert(QStringLiteral("version"),
                QString::number(record.value(QStringLiteral("version")).toString().toInt() + 1));
            // `record` is a copy, so without this step the change would show in the answer and be
            // gone in the next request.
            files.replace(at, record);
            return json(record);
        }
        if (request.method == "GET")
            return json(files.at(at).toObject());
        return RecordedAnswer::text(405, "application/json", R"({"error":{"code":405}})");
    }

    // `from` is the index of the first record to return. With five records and a page size of 2
    // the next tokens are "2" and "4", and the third page has none. With four records the second
    // page is the last, as 2 + 2 is not below 4, so no empty page follows.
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

    // Compares the path without the query, so the pages of one list are returned together. Refused
    // and overridden requests are included as well.
    QList<RecordedRequest> requestsTo(const QByteArray& path) const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest& request : server.requests())
            if (request.path() == path)
                found.append(request);
        return found;
    }

    LoopbackHTTPServer server;
    // Code that changes the fields below while requests may be running must hold this lock, as
    // answer() reads them under it.
    std::mutex mutex;
    int pageSize = 2;
    QByteArray acceptedToken = "drive-access";
    // Records shaped like those of file(). Their order is the order of the lists and therefore of
    // the pages.
    QJsonArray files;
    QMap<QByteArray, RecordedAnswer> overrides;
    bool endlessPages = false;
    // Bytes by "<id>|<MIME type>" of the exports and by id of the downloads.
    QMap<QString, QByteArray> exports;
    QMap<QString, QByteArray> media;
    // Thumbnail bytes by path.
    QMap<QByteArray, QByteArray> thumbnails;
    // The bodies of the finished uploads, in order.
    QList<QByteArray> uploads;
    // Metadata of uploads that were opened but have not received their bytes, by session number.
    QMap<int, QJsonObject> sessions;
    int made = 0;
};

} // namespace zr::test::drive
