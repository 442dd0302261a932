/*
 * Simulates an online library service in memory and gives tests a signed-in client that talks to
 * it. The fake installs one routing function on the HTTP test service. That function splits each
 * request's path, then reads or changes the same maps that a test seeds and inspects through the
 * public methods, all under one mutex. The fixture puts the client and two local stores on top:
 * its helpers create local collections and publications, run a refresh to its end, and read back
 * what the stores and the service's request log hold. SetUp must finish before the helpers are
 * used, because it opens the stores and makes the client.
 */
#pragma once

#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionTypes.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/operations/ZROperationQueue.h"
#include "tests/online/client/OnlineFakeService.h"

#include <QDir>
#include <QJsonArray>
#include <QHash>
#include <QMap>
#include <QUrl>

#include <chrono>
#include <mutex>
#include <utility>

namespace zr::test::online {

// The service's collections and reading list kept in memory: records with
// versions, the patches applied as the service applies them (dot paths, a
// leading test of the next "_version", else 409), and the titles whose
// additions the test wants refused with 500.
class OnlineLibraryFake {
public:
    explicit OnlineLibraryFake(OnlineFakeService& service)
        : m_baseURL(service.baseURL())
    {
        // The route captures this object's address, so the fake must stay in place for as long as
        // the service may still take requests. An empty answer from route means the request is
        // none of its own.
        service.setRoutes([this](const RecordedRequest& request) { return route(request); });
    }

    QString addCollection(const QString& name)
    {
        const std::lock_guard lock(m_mutex);
        // One counter numbers collections, records and uploads alike, so identifiers never collide
        // but have gaps: after "col-1" the first record put without a UUID becomes "pub-2".
        const QString uuid = QStringLiteral("col-%1").arg(++m_next);
        m_names.insert(uuid, name);
        m_records.insert(uuid, {});
        return uuid;
    }
    // Stores the record in the collection ("readinglist" for the reading
    // list) with a public UUID (unless told not to name it) and version 1
    // unless it has them.
    QJsonObject put(const QString& collection, QJsonObject record, bool named = true)
    {
        // The lock is taken here and not in store, because route calls store with the mutex
        // already held and the mutex is not recursive.
        const std::lock_guard lock(m_mutex);
        return store(collection, record, named);
    }
    QList<QJsonObject> records(const QString& collection) const
    {
        const std::lock_guard lock(m_mutex);
        // Answers a copy, so the test can walk it while requests change the original. An unknown
        // collection gives an empty list and is not created by asking.
        return m_records.value(collection);
    }
    std::optional<QJsonObject> record(const QString& collection, const QString& uuid) const
    {
        const std::lock_guard lock(m_mutex);
        for (const QJsonObject& record : m_records.value(collection))
            if (record.value(QStringLiteral("public_uuid")).toString() == uuid)
                return record;
        return std::nullopt;
    }
    // An edit made on the service by someone else: the version moves on.
    void edit(const QString& collection, const QString& uuid, const QString& key, const QJsonValue& value)
    {
        const std::lock_guard lock(m_mutex);
        // Walks by reference so the stored record itself changes. A UUID that matches nothing
        // leaves the records as they were.
        for (QJsonObject& record : m_records[collection])
            if (record.value(QStringLiteral("public_uuid")).toString() == uuid) {
                record.insert(key, value);
                // This is how a test provokes a conflict: a client that read version 1 patches
                // with a test for 2, but the record is now at 2 and the service wants 3, so it
                // answers 409.
                record.insert(QStringLiteral("_version"), record.value(QStringLiteral("_version")).toInteger() + 1);
            }
    }
    void drop(const QString& collection, const QString& uuid)
    {
        const std::lock_guard lock(m_mutex);
        QList<QJsonObject>& list = m_records[collection];
        // remove_if moves the kept records to the front and erase cuts off the rest. Files hosted
        // for the dropped record stay available at their URLs.
        list.erase(std::remove_if(list.begin(), list.end(),
                       [&](const QJsonObject& r) { return r.value(QStringLiteral("public_uuid")).toString() == uuid; }),
            list.end());
    }
    QString name(const QString& collection) const
    {
        const std::lock_guard lock(m_mutex);
        return m_names.value(collection);
    }
    bool hasCollection(const QString& collection) const
    {
        const std::lock_guard lock(m_mutex);
        return m_names.contains(collection);
    }
    // Affects only publications posted by a client; put stores a record whatever its title.
    // Refusing a title twice is undone by one call with false, since removeAll takes out every
    // duplicate.
    void refuseTitle(const QString& title, bool refused)
    {
        const std::lock_guard lock(m_mutex);
        if (refused)
            m_refusedTitles.append(title);
        else
            m_refusedTitles.removeAll(title);
    }

    // One file the service received in a multipart upload.
    struct Upload {
        QString collection;
        QString publication;
        // True for an upload to "files", false for one to "supplemental_files".
        bool primary = true;
        QByteArray partName;
        QByteArray fileName;
        QByteArray contentType;
        QByteArray contentLength;
        QByteArray bytes;
        // The address made for the file. It is set even when a scripted answer took the place of
        // the normal one, in which case nothing is hosted there.
        QString url;
        // The request as it came, for readers of multipart forms elsewhere.
        QByteArray requestContentType;
        // The whole body with its boundaries and part headers, whereas bytes holds only the file's
        // content.
        QByteArray requestBody;
    };
    // Uploads in order of arrival, including those that got a scripted answer, because they are
    // recorded before that answer is chosen.
    QList<Upload> uploads() const
    {
        const std::lock_guard lock(m_mutex);
        return m_uploads;
    }
    // A file the service hosts at "/hosted/<name>" (answered behind the
    // token check) with the answer's headers, listed in the record as the
    // primary file or a supplement; answers its URL.
    QString host(const QString& collection, const QString& uuid, const QString& name, const QByteArray& bytes, bool primary,
        const QList<QPair<QByteArray, QByteArray>>& headers = {{"Content-Type", "application/pdf"}})
    {
        const std::lock_guard lock(m_mutex);
        const QString url = hostedURL(name);
        // Keyed by the URL, which depends on the name alone, so hosting a second file under the
        // same name replaces the first one's bytes and headers.
        m_hosted.insert(url, {bytes, headers});
        // Listing the file also raises the record's version, as any other change on the service
        // does. If no record has the UUID, the file is hosted but listed nowhere.
        for (QJsonObject& record : m_records[collection])
            if (record.value(QStringLiteral("public_uuid")).toString() == uuid)
                listHosted(record, url, primary);
        return url;
    }
    // What the next upload is answered with in place of the stored file's URL.
    void scriptUploadAnswer(std::optional<RecordedAnswer> answer)
    {
        const std::lock_guard lock(m_mutex);
        // Used up by one upload, after which uploads are stored normally again. Passing nullopt
        // withdraws an answer that is still waiting.
        m_uploadAnswer = std::move(answer);
    }
    // A collection's records are read when asked for and their answer sent
    // this much later, while other requests are served.
    void delayListings(std::chrono::milliseconds delay)
    {
        const std::lock_guard lock(m_mutex);
        // Stays in force for every later listing of records until it is set again; zero ends it.
        m_listingDelay = delay;
    }
    // The service lost the file but still lists it.
    void forget(const QString& url)
    {
        const std::lock_guard lock(m_mutex);
        // Only the hosted bytes go. The record keeps its "external_urls" entry, so a client still
        // finds the URL there and gets 404 when it fetches it.
        m_hosted.remove(url);
    }
    bool isHosted(const QString& url) const
    {
        const std::lock_guard lock(m_mutex);
        return m_hosted.contains(url);
    }

private:
    struct Hosted {
        QByteArray bytes;
        QList<QPair<QByteArray, QByteArray>> headers;
    };
    QString hostedURL(const QString& name) const
    {
        // The leading slash makes the path absolute, so it replaces any path of the base URL
        // instead of being joined to it. The GET branch in route builds its lookup key by the same
        // resolution; the two must stay alike or hosted files are not found.
        return m_baseURL.resolved(QUrl(QStringLiteral("/hosted/%1").arg(name))).toString();
    }
    // Expects the mutex to be held and a reference to the stored record, since it changes the
    // record in place.
    static void listHosted(QJsonObject& record, const QString& url, bool primary)
    {
        QJsonArray urls = record.value(QStringLiteral("external_urls")).toArray();
        // The source identifier is what tells a primary file from a supplement within the one
        // list.
        urls.append(QJsonObject{{QStringLiteral("source_id"),
                                    primary ? QStringLiteral("com.halvorsek.hosted.download") : QStringLiteral("com.halvorsek.hosted.supplement")},
            {QStringLiteral("remote_id"), url}});
        // toArray answered a copy, so the longer list has to be written back. A record without the
        // key starts from an empty array.
        record.insert(QStringLiteral("external_urls"), urls);
        if (primary)
            record.insert(QStringLiteral("pdf"), url);
        // Adding a file counts as a change: a record at version 1 is at 2 afterwards, and a patch
        // prepared against version 1 gets a conflict.
        record.insert(QStringLiteral("_version"), record.value(QStringLiteral("_version")).toInteger() + 1);
    }
    static void unlist(QJsonObject& record, const QString& url)
    {
        // Rebuilds the list without the entries for this URL and keeps the others in their order.
        QJsonArray kept;
        for (const QJsonValue& entry : record.value(QStringLiteral("external_urls")).toArray())
            if (entry.toObject().value(QStringLiteral("remote_id")).toString() != url)
                kept.append(entry);
        record.insert(QStringLiteral("external_urls"), kept);
    }
    // The one part of a multipart form body, read as a server reads it.
    static std::optional<Upload> parseMultipart(const RecordedRequest& request)
    {
        const QByteArray type = request.header("Content-Type");
        const qsizetype at = type.indexOf("boundary=");
        if (!type.startsWith("multipart/form-data") || at < 0)
            return std::nullopt;
        // Takes all that follows "boundary=" (nine characters), so the boundary must be the last
        // parameter and unquoted. "boundary=abc" gives the delimiter "--abc".
        const QByteArray boundary = "--" + type.mid(at + 9).trimmed();
        const QByteArray& body = request.body;
        if (!body.startsWith(boundary + "\r\n"))
            return std::nullopt;
        const qsizetype headEnd = body.indexOf("\r\n\r\n");
        // Searched from the end, with the line break before the delimiter included, because that
        // break belongs to the delimiter and not to the file.
        const qsizetype close = body.lastIndexOf("\r\n" + boundary + "--");
        // Also insists on exactly one part: the first delimiter found after the opening one must
        // be the closing one, which starts two bytes past close, behind its line break. A second
        // part, or the boundary text inside the file, makes the form invalid.
        if (headEnd < 0 || close < headEnd || body.indexOf(boundary, boundary.size()) != close + 2)
            return std::nullopt;
        Upload upload;
        // The part's headers lie between the opening delimiter's line break and the blank line.
        // With "--abc" they start at offset 7 and are headEnd - 7 bytes long. Splitting at the
        // newline leaves a carriage return, which trimmed removes.
        for (const QByteArray& line : body.mid(boundary.size() + 2, headEnd - boundary.size() - 2).split('\n')) {
            const QByteArray header = line.trimmed();
            if (header.toLower().startsWith("content-disposition:")) {
                // The 20 characters skipped are "content-disposition:". Lower case is used only
                // for the comparison, so the values keep their case.
                for (const QByteArray& piece : header.mid(20).split(';')) {
                    const QByteArray t = piece.trimmed();
                    // Tested at the start of the piece, so "filename=" is not mistaken for
                    // "name=".
                    if (t.startsWith("name="))
                        upload.partName = t.mid(5).replace('"', "");
                    else if (t.startsWith("filename="))
                        upload.fileName = t.mid(9).replace('"', "");
                }
            } else if (header.toLower().startsWith("content-type:")) {
                upload.contentType = header.mid(13).trimmed();
            }
        }
        // Skips the four bytes of the blank line and stops before the closing delimiter's line
        // break, so line breaks that belong to the file survive and the bytes can be compared
        // exactly.
        upload.bytes = body.mid(headEnd + 4, close - headEnd - 4);
        upload.requestContentType = type;
        upload.requestBody = body;
        return upload;
    }
    // Serves the paths below one record. The rest begins with the kind of file, and the record is
    // a reference into the stored list, so files added or removed here show in later reads. The
    // caller holds the mutex.
    RecordedAnswer hostedFiles(const RecordedRequest& request, QJsonObject& record, const QString& collection, const QStringList& rest)
    {
        const bool primary = rest.at(0) == QLatin1String("files");
        if (!primary && rest.at(0) != QLatin1String("supplemental_files"))
            return json(404, QJsonObject{});
        if (request.method == "POST" && rest.size() == 1) {
            // Looks at the raw target because the mode is in the query; it has to be the whole
            // query.
            if (!request.target.endsWith("?mode=uploaded"))
                return json(400, QJsonObject{{QStringLiteral("message"), QStringLiteral("no mode")}});
            std::optional<Upload> upload = parseMultipart(request);
            if (!upload)
                return json(400, QJsonObject{{QStringLiteral("message"), QStringLiteral("not a multipart form")}});
            upload->collection = collection;
            upload->publication = record.value(QStringLiteral("public_uuid")).toString();
            upload->primary = primary;
            // The counter keeps two uploads with the same file name at different URLs, for example
            // "u4-a.pdf" and "u5-a.pdf".
            upload->url = hostedURL(QStringLiteral("u%1-%2").arg(++m_next).arg(QString::fromUtf8(upload->fileName)));
            // Recorded before the scripted answer is looked at, so a test can inspect an upload
            // that was answered with a failure.
            m_uploads.append(*upload);
            // Takes the scripted answer and clears it in one step. Returning here leaves the file
            // unhosted and the record and its version unchanged.
            if (m_uploadAnswer)
                return *std::exchange(m_uploadAnswer, std::nullopt);
            m_hosted.insert(upload->url, {upload->bytes, {{"Content-Type", upload->contentType}}});
            listHosted(record, upload->url, primary);
            return json(201, QJsonObject{{QStringLiteral("url"), upload->url}});
        }
        if (request.method == "DELETE" && rest.size() == 2) {
            // The file's whole URL travels as one path segment with its slashes percent-encoded,
            // so it is decoded only here, after the path has been split.
            const QString url = QUrl::fromPercentEncoding(rest.at(1).toUtf8());
            // A file already gone, for instance through forget, gives 404, and the record goes on
            // listing it.
            if (!m_hosted.remove(url))
                return json(404, QJsonObject{{QStringLiteral("message"), QStringLiteral("no such file")}});
            unlist(record, url);
            return json(200, QJsonObject{});
        }
        return json(405, QJsonObject{});
    }

    QJsonObject store(const QString& collection, QJsonObject record, bool named = true)
    {
        // With named false a record lacking a UUID is stored that way. It then appears in listings
        // but cannot be addressed by its own path.
        if (named && !record.contains(QStringLiteral("public_uuid")))
            record.insert(QStringLiteral("public_uuid"), QStringLiteral("pub-%1").arg(++m_next));
        // A missing version reads as 0 and becomes 1; a record that comes with version 3 keeps it.
        if (record.value(QStringLiteral("_version")).toInteger() < 1)
            record.insert(QStringLiteral("_version"), 1);
        // Creates the list on first use, which is how "readinglist" comes to exist without
        // addCollection. A UUID already in the list is not looked for.
        m_records[collection].append(record);
        return record;
    }

    static RecordedAnswer json(int status, const QJsonValue& value)
    {
        // Anything that is not an array is written as an object, so a value of another kind would
        // come out as an empty object.
        const QByteArray body = value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                                : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
        return RecordedAnswer::text(status, "application/json", body);
    }

    // Dot paths into nested objects.
    static bool applyAt(QJsonObject& object, const QStringList& keys, const QString& op, const QJsonValue& value)
    {
        // At the last key every operation but "remove" sets the value, so "add" and "replace" act
        // alike and neither cares whether the key was there. Removing an absent key fails, which
        // patch turns into 422.
        if (keys.size() == 1) {
            if (op == QLatin1String("remove")) {
                if (!object.contains(keys.first()))
                    return false;
                object.remove(keys.first());
            } else {
                object.insert(keys.first(), value);
            }
            return true;
        }
        // A missing step reads as an empty object, so setting "a.b" to 1 in an empty record gives
        // {"a":{"b":1}}.
        QJsonObject inner = object.value(keys.first()).toObject();
        if (!applyAt(inner, keys.mid(1), op, value))
            return false;
        // The inner object is a copy, so each level must put its changed child back or the change
        // is lost.
        object.insert(keys.first(), inner);
        return true;
    }

    RecordedAnswer patch(QJsonObject& record, const QByteArray& body)
    {
        // A body that is not JSON, or not an array, ends up as an empty list and is answered with
        // 400.
        const QJsonArray operations = QJsonDocument::fromJson(body).array();
        if (operations.isEmpty())
            return json(400, QJsonObject{{QStringLiteral("message"), QStringLiteral("no patch")}});
        const QJsonObject test = operations.first().toObject();
        // The first operation must test for the version the record is about to get: with the
        // record at 4 only a test for 5 passes, and the record is at 5 afterwards.
        const qint64 next = record.value(QStringLiteral("_version")).toInteger() + 1;
        if (test.value(QStringLiteral("op")).toString() != QLatin1String("test")
            || test.value(QStringLiteral("path")).toString() != QLatin1String("_version")
            || test.value(QStringLiteral("value")).toInteger() != next)
            return json(409, QJsonObject{{QStringLiteral("message"), QStringLiteral("conflict")}});
        // The operations work on a copy, so when a later one fails the record keeps its old
        // content and version.
        QJsonObject changed = record;
        for (qsizetype i = 1; i < operations.size(); ++i) {
            const QJsonObject op = operations.at(i).toObject();
            if (!applyAt(changed, op.value(QStringLiteral("path")).toString().split(QLatin1Char('.')),
                    op.value(QStringLiteral("op")).toString(), op.value(QStringLiteral("value"))))
                return json(422, QJsonObject{{QStringLiteral("message"), QStringLiteral("cannot apply")}});
        }
        // Set after the operations, so none of them can leave a different version behind.
        changed.insert(QStringLiteral("_version"), next);
        record = changed;
        return json(200, record);
    }

    std::optional<RecordedAnswer> route(const RecordedRequest& request)
    {
        // Held for the whole request, so each one sees and leaves a consistent state. The private
        // helpers rely on this and must not lock again.
        const std::lock_guard lock(m_mutex);
        const QStringList parts = QString::fromUtf8(request.path()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        const QByteArray& method = request.method;
        // A JSON patch is an array and leaves this object empty, which is why patch parses the raw
        // body itself.
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        if (parts.size() == 2 && parts.at(0) == QLatin1String("hosted") && request.method == "GET") {
            const auto hosted = m_hosted.constFind(m_baseURL.resolved(QUrl(QString::fromUtf8(request.path()))).toString());
            if (hosted == m_hosted.cend())
                return json(404, QJsonObject{});
            RecordedAnswer answer{200, hosted->headers, hosted->bytes};
            return answer;
        }
        if (parts.size() < 2 || parts.at(0) != QLatin1String("v1"))
            return std::nullopt;
        QString collection;
        QStringList rest;
        if (parts.at(1) == QLatin1String("readinglist")) {
            // Brings reading list paths into the shape of collection paths so that one block below
            // serves both: "/v1/readinglist/pub-3" and "/v1/collections/col-1/publications/pub-3"
            // both leave "publications", "pub-3". The bare path is mapped only for GET and POST;
            // other methods there fall through without an answer.
            collection = QStringLiteral("readinglist");
            rest = parts.mid(2);
            if (!rest.isEmpty())
                rest.prepend(QStringLiteral("publications"));
            else if (method == "POST")
                rest = {QStringLiteral("publications")};
            else if (method == "GET")
                rest = {QStringLiteral("publications")};
        } else if (parts.at(1) == QLatin1String("collections")) {
            if (parts.size() == 2) {
                if (method == "GET") {
                    QJsonArray list;
                    // The map is walked in key order, which is text order: "col-10" comes before
                    // "col-2".
                    for (auto it = m_names.cbegin(); it != m_names.cend(); ++it)
                        list.append(QJsonObject{{QStringLiteral("public_uuid"), it.key()}, {QStringLiteral("name"), it.value()}});
                    return json(200, list);
                }
                if (method == "POST") {
                    const QString uuid = QStringLiteral("col-%1").arg(++m_next);
                    const QString name = body.value(QStringLiteral("collection")).toObject().value(QStringLiteral("name")).toString();
                    m_names.insert(uuid, name);
                    m_records.insert(uuid, {});
                    return json(201, QJsonObject{{QStringLiteral("public_uuid"), uuid}, {QStringLiteral("name"), name}});
                }
                return std::nullopt;
            }
            collection = parts.at(2);
            rest = parts.mid(3);
            // The names decide whether a collection exists. The reading list has no entry there
            // and does not pass through this check.
            if (!m_names.contains(collection))
                return json(404, QJsonObject{{QStringLiteral("message"), QStringLiteral("no such collection")}});
            if (rest.isEmpty()) {
                if (method == "PATCH") {
                    if (request.header("Content-Type") != "application/json-patch+json")
                        return json(415, QJsonObject{});
                    // The rename is sent with the patch content type, but its body is an object
                    // holding the new name and not a list of operations.
                    m_names.insert(collection, body.value(QStringLiteral("collection")).toObject().value(QStringLiteral("name")).toString());
                    return json(200, QJsonObject{});
                }
                if (method == "DELETE") {
                    // Name and records go together; without the name, later requests for the
                    // collection get 404.
                    m_names.remove(collection);
                    m_records.remove(collection);
                    return json(200, QJsonObject{});
                }
                return std::nullopt;
            }
        } else {
            return std::nullopt;
        }
        if (rest.value(0) != QLatin1String("publications"))
            return std::nullopt;
        QList<QJsonObject>& list = m_records[collection];
        if (rest.size() == 1) {
            if (method == "GET") {
                QJsonArray array;
                for (const QJsonObject& record : list)
                    array.append(record);
                RecordedAnswer answer = json(200, array);
                // The records are already copied into the answer, so an edit made during the delay
                // does not show in it. That lets a test change the service between the read and
                // the arrival.
                answer.headDelay = m_listingDelay;
                return answer;
            }
            if (method == "POST") {
                const QJsonObject publication = body.value(QStringLiteral("publication")).toObject();
                // Checked before storing, so a refused addition leaves no record behind.
                if (m_refusedTitles.contains(publication.value(QStringLiteral("title")).toString()))
                    return json(500, QJsonObject{{QStringLiteral("message"), QStringLiteral("refused")}});
                // Answers the record as stored, which is how the client learns the UUID and
                // version it was given.
                return json(201, store(collection, publication));
            }
            return std::nullopt;
        }
        const QString uuid = rest.at(1);
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (list.at(i).value(QStringLiteral("public_uuid")).toString() != uuid)
                continue;
            // Anything below the record concerns its files. Dropping "publications" and the UUID
            // leaves the kind of file first, as hostedFiles expects.
            if (rest.size() >= 3)
                return hostedFiles(request, list[i], collection, rest.mid(2));
            if (method == "GET")
                return json(200, list.at(i));
            if (method == "DELETE") {
                list.removeAt(i);
                return json(200, QJsonObject{});
            }
            if (method == "PUT") {
                // The body replaces the record entirely, so keys it leaves out are gone. The UUID
                // comes from the path and the version from the stored record, whatever the body
                // says. Unlike PATCH, no version is tested.
                QJsonObject replaced = body.value(QStringLiteral("publication")).toObject();
                replaced.insert(QStringLiteral("public_uuid"), uuid);
                replaced.insert(QStringLiteral("_version"), list.at(i).value(QStringLiteral("_version")).toInteger() + 1);
                list[i] = replaced;
                return json(200, replaced);
            }
            if (method == "PATCH") {
                if (request.header("Content-Type") != "application/json-patch+json")
                    return json(415, QJsonObject{});
                return patch(list[i], request.body);
            }
            return std::nullopt;
        }
        return json(404, QJsonObject{{QStringLiteral("message"), QStringLiteral("no such publication")}});
    }

    const QUrl m_baseURL;
    // Guards every member below. Public methods and route lock it; the private helpers assume it
    // is held.
    mutable std::mutex m_mutex;
    QList<Upload> m_uploads;
    // Keyed by the full URL, the same text that a record's "external_urls" carry as "remote_id".
    QHash<QString, Hosted> m_hosted;
    std::optional<RecordedAnswer> m_uploadAnswer;
    // Maps a collection's UUID to its name. The reading list is absent, so it is not among the
    // collections the service lists.
    QMap<QString, QString> m_names;
    // Records by collection UUID, or by "readinglist", in the order they were added.
    QMap<QString, QList<QJsonObject>> m_records;
    QStringList m_refusedTitles;
    std::chrono::milliseconds m_listingDelay{0};
    int m_next = 0;
};

// A signed-in client of the fake over a fresh non-resident store and a fresh
// library; callbacks on the main queue.
class OnlineCollectionsFixture : public OnlineClientFixture {
protected:
    void SetUp() override
    {
        OnlineClientFixture::SetUp();
        // Both coordinators are shared, so they are reset before use to keep one test's stores out
        // of the next.
        ZRLibraryStoreCoordinator::resetNonResidentCoordinator();
        ZRLibraryStoreCoordinator::resetDefaultCoordinator();
        // Has to precede the directory creation and the opening of the library, which depend on
        // this root.
        ZRLibraryLocations::setLocalLibraryRootDirectory(QStringLiteral("Tomely3/Library_Data/HOST__LOCAL"));
        ASSERT_TRUE(QDir().mkpath(ZRLibraryLocations::localLibraryDBDirectoryPath()));
        ZRError error;
        library = ZRLibraryStoreCoordinator::defaultCoordinator();
        ASSERT_TRUE(library->openDatabaseWithError(&error)) << error.debugDescription().toStdString();
        nonResident = ZRLibraryStoreCoordinator::nonResidentCoordinator();
        ASSERT_TRUE(nonResident->openDatabaseWithError(&error)) << error.debugDescription().toStdString();
        // The cast gives null for a controller of another type; the assertion below catches that
        // for all three at once.
        publications = std::dynamic_pointer_cast<ZRPublicationsController>(
            nonResident->controllerOfClass(ZRPublicationsController::controllerClassName));
        collections = std::dynamic_pointer_cast<ZRCollectionsController>(
            nonResident->controllerOfClass(ZRCollectionsController::controllerClassName));
        // Comes from the library's coordinator, unlike the two above, so publications made through
        // it live in the other store.
        libraryPublications = std::dynamic_pointer_cast<ZRPublicationsController>(
            library->controllerOfClass(ZRPublicationsController::controllerClassName));
        ASSERT_TRUE(publications && collections && libraryPublications);
        readingList = collections->tomelyOnlineReadingListDividerCollection();
        ASSERT_TRUE(readingList);
        service.addUser(QStringLiteral("ada@example.org"), QStringLiteral("secret-password"));
        client = makeClient();
        ASSERT_TRUE(client);
        // signIn answers an error, so false means that it succeeded.
        ASSERT_FALSE(signIn(*client, QStringLiteral("ada@example.org"), QStringLiteral("secret-password")));
        // Drops the sign-in traffic, so requestCount counts only what the test itself causes.
        service.server().clearRequests();
    }
    void TearDown() override
    {
        // Work that may still touch the stores ends first: network requests, then refresh
        // operations, then what they handed to the main queue. Only then are the client released
        // and the databases closed. The client is null if SetUp stopped early, since TearDown runs
        // even then.
        if (client)
            client->httpClient().waitUntilIdle();
        if (client)
            client->refreshQueue()->waitUntilAllOperationsAreFinished();
        zr::test::runMainLoopFor(std::chrono::milliseconds(20));
        client.reset();
        nonResident->closeDatabase();
        library->closeDatabase();
        ZRLibraryStoreCoordinator::resetNonResidentCoordinator();
        ZRLibraryStoreCoordinator::resetDefaultCoordinator();
        ZRLibraryLocations::setLocalLibraryRootDirectory({});
        OnlineClientFixture::TearDown();
    }

    // Makes only the local side. For the fake to answer its requests, the UUID should be one that
    // addCollection returned.
    std::shared_ptr<ZRCollection> sharedCollection(const QString& publicUUID, const QString& name = QStringLiteral("Shared"))
    {
        auto collection = collections->newCollectionOfType(ZRCollectionTypeTomelyOnlineShared, false);
        collection->setName(name);
        collection->setTomelyOnlineUUID(publicUUID);
        // EXPECT is used in the helpers that return a value, because ASSERT works only in
        // functions returning void.
        EXPECT_TRUE(collection->save());
        return collection;
    }
    // A copy stored in the collection as a refresh would have left it.
    std::shared_ptr<ZRPublication> storedCopy(
        const std::shared_ptr<ZRCollection>& collection, const QString& title, const QString& publicUUID, qint64 version = 1)
    {
        auto publication = publications->newPublicationOfType(999, 999, false);
        publication->setTitle(title);
        if (!publicUUID.isEmpty())
            publication->setTomelyOnlineUUID(publicUUID);
        // The name is dereferenced unchecked, so the collection must be one for which the client
        // has a subsection.
        publication->setSubsection(*ZRTomelyOnlineClient::subsectionNameForCollection(collection));
        // The default of 1 equals the version that put gives a new record, so such a copy counts
        // as current until the service's record is edited.
        publication->setExtensiblePropertyValue(version, QStringLiteral("online_version"));
        EXPECT_TRUE(publication->save());
        EXPECT_TRUE(publications->addPublication(publication, collection));
        return publication;
    }
    // Creates the publication in the library, not in the non-resident store that holds the online
    // copies.
    std::shared_ptr<ZRPublication> libraryPublication(const QString& title, const QString& doi = {})
    {
        auto publication = libraryPublications->newPublicationOfType(999, 999, false);
        publication->setTitle(title);
        if (!doi.isEmpty())
            publication->setDoi(doi);
        EXPECT_TRUE(publication->save());
        return publication;
    }
    QList<std::shared_ptr<ZRPublication>> members(const std::shared_ptr<ZRCollection>& collection)
    {
        // Without this the collection could answer with members remembered from before a refresh.
        collection->clearPublicationsCache();
        QList<std::shared_ptr<ZRPublication>> found;
        for (const auto& member : collections->publicationsInCollection(collection, false, false))
            if (const auto publication = std::dynamic_pointer_cast<ZRPublication>(member))
                found.append(publication);
        return found;
    }
    QStringList memberTitles(const std::shared_ptr<ZRCollection>& collection)
    {
        QStringList titles;
        for (const auto& publication : members(collection))
            titles.append(publication->title());
        // Sorted so that tests can compare titles without depending on the order of the members.
        titles.sort();
        return titles;
    }
    // Refreshes and waits for the one callback; answers its error.
    ZRError refreshAndWait(const std::shared_ptr<ZRCollection>& collection)
    {
        // A plain flag is enough, because the callback runs on the main queue, which this same
        // thread drives while it waits.
        bool done = false;
        ZRError result;
        client->refreshCollection(collection, [&](const ZRError& error) {
            result = error;
            done = true;
        });
        EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return done; }));
        // The trash moves are handed to the main queue.
        zr::test::runMainLoopFor(std::chrono::milliseconds(20));
        return result;
    }
    qsizetype requestCount(const QByteArray& method, const QByteArray& path)
    {
        qsizetype n = 0;
        // Counts exact matches of method and path since the log was last cleared, which SetUp does
        // after signing in.
        for (const RecordedRequest& request : service.server().requests())
            if (request.method == method && request.path() == path)
                ++n;
        return n;
    }

    // The service belongs to the base class and so exists before this member is built. The routes
    // are therefore in place before SetUp makes its first request.
    OnlineLibraryFake fake{service};
    std::shared_ptr<ZRLibraryStoreCoordinator> library;
    std::shared_ptr<ZRLibraryStoreCoordinator> nonResident;
    std::shared_ptr<ZRPublicationsController> publications;
    std::shared_ptr<ZRCollectionsController> collections;
    std::shared_ptr<ZRPublicationsController> libraryPublications;
    std::shared_ptr<ZRCollection> readingList;
    std::shared_ptr<ZRTomelyOnlineClient> client;
};

} // namespace zr::test::online
