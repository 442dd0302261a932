#include "ZRFoundation/services/drive/ZRGoogleDriveEntry.h"

#include "ZRFoundation/online/records/ZRTomelyOnlineSerialization.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

ZRError driveUnreadableAnswer(const QString& why)
{
    return ZRError(ZRGoogleServiceErrorDomain, ZRGoogleServiceErrorUnreadableAnswer,
        QStringLiteral("Google Drive gave an answer that cannot be read: %1").arg(why));
}

std::optional<QJsonObject> driveAnswerObject(const QByteArray& body, ZRError* error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    QString why;
    if (parseError.error != QJsonParseError::NoError)
        why = parseError.errorString();
    else if (!document.isObject())
        why = QStringLiteral("not an object");
    else if (!ZRTomelyOnlineSerialization::depthIsWithin(document.object(), zr::drive::maximumAnswerDepth))
        why = QStringLiteral("nested too deep");
    if (!why.isEmpty()) {
        if (error)
            *error = driveUnreadableAnswer(why);
        return std::nullopt;
    }
    return document.object();
}

QString driveText(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

// An address from an answer: only http and https count.
QUrl driveLink(const QJsonObject& object, const QString& key)
{
    const QUrl url(driveText(object, key), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")) ? url : QUrl();
}

} // namespace

QString zr::drive::entryFields()
{
    return QStringLiteral("id,name,mimeType,thumbnailLink,webViewLink,description,version,modifiedTime,parents");
}

QString zr::drive::listFields()
{
    return QStringLiteral("nextPageToken,files(%1)").arg(entryFields());
}

QString zr::drive::quotedQueryLiteral(const QString& text)
{
    QString quoted;
    quoted.reserve(text.size() + 2);
    quoted.append(u'\'');
    for (const QChar c : text) {
        if (c == u'\\' || c == u'\'')
            quoted.append(u'\\');
        quoted.append(c);
    }
    quoted.append(u'\'');
    return quoted;
}

QString zr::drive::folderContentsQuery(const QString& folderIdentifier)
{
    return quotedQueryLiteral(folderIdentifier) + QStringLiteral(" in parents and trashed = false");
}

QString zr::drive::fullTextQuery(const QString& text)
{
    return QStringLiteral("fullText contains %1 and mimeType != %2 and trashed = false")
        .arg(quotedQueryLiteral(text), quotedQueryLiteral(ZRGoogleDriveFolderMIMEType));
}

QUrl zr::drive::fileURL(const QUrl& apiBase, const QString& identifier)
{
    QUrl url = apiBase;
    QString path = url.path();
    if (!path.endsWith(u'/'))
        path.append(u'/');
    // The identifier is one path segment, whatever it holds.
    url.setPath(
        path + QStringLiteral("files/") + QString::fromLatin1(QUrl::toPercentEncoding(identifier)), QUrl::TolerantMode);
    return url;
}

std::optional<ZRGoogleDriveEntry> zr::drive::entryFromJSON(const QJsonObject& object, const QUrl& apiBase)
{
    ZRGoogleDriveEntry entry;
    entry.identifier = driveText(object, QStringLiteral("id"));
    if (entry.identifier.isEmpty())
        return std::nullopt;
    entry.title = driveText(object, QStringLiteral("name"));
    entry.mimeType = driveText(object, QStringLiteral("mimeType"));
    entry.thumbnailLink = driveLink(object, QStringLiteral("thumbnailLink"));
    entry.webViewLink = driveLink(object, QStringLiteral("webViewLink"));
    entry.description = driveText(object, QStringLiteral("description"));
    // A version is an int64 sent as text; some answers give a number.
    const QJsonValue version = object.value(QStringLiteral("version"));
    entry.version = version.isDouble() ? QString::number(qint64(version.toDouble()))
                                       : driveText(object, QStringLiteral("version"));
    entry.modifiedTime = driveText(object, QStringLiteral("modifiedTime"));
    for (const QJsonValue parent : object.value(QStringLiteral("parents")).toArray())
        if (parent.isString() && !parent.toString().isEmpty())
            entry.parents.append(parent.toString());
    if (!apiBase.isEmpty())
        entry.selfLink = fileURL(apiBase, entry.identifier);
    return entry;
}

std::optional<zr::drive::ZRGoogleDriveListPage> zr::drive::readFilesPage(
    const QByteArray& body, const QUrl& apiBase, ZRError* error)
{
    const auto object = driveAnswerObject(body, error);
    if (!object)
        return std::nullopt;
    const QJsonValue files = object->value(QStringLiteral("files"));
    if (!files.isArray()) {
        if (error)
            *error = driveUnreadableAnswer(QStringLiteral("no list of files"));
        return std::nullopt;
    }
    ZRGoogleDriveListPage page;
    for (const QJsonValue file : files.toArray())
        if (const auto entry = entryFromJSON(file.toObject(), apiBase))
            page.entries.append(*entry);
    page.nextPageToken = driveText(*object, QStringLiteral("nextPageToken"));
    return page;
}

std::optional<zr::drive::ZRGoogleDriveListPage> zr::drive::readChangesPage(
    const QByteArray& body, const QUrl& apiBase, ZRError* error)
{
    const auto object = driveAnswerObject(body, error);
    if (!object)
        return std::nullopt;
    const QJsonValue changes = object->value(QStringLiteral("changes"));
    if (!changes.isArray()) {
        if (error)
            *error = driveUnreadableAnswer(QStringLiteral("no list of changes"));
        return std::nullopt;
    }
    ZRGoogleDriveListPage page;
    for (const QJsonValue change : changes.toArray()) {
        const QJsonObject record = change.toObject();
        // A removal names the file only; it is an entry without a file.
        auto entry = entryFromJSON(record.value(QStringLiteral("file")).toObject(), apiBase);
        if (!entry) {
            const QString id = driveText(record, QStringLiteral("fileId"));
            if (id.isEmpty())
                continue;
            entry = ZRGoogleDriveEntry{};
            entry->identifier = id;
        }
        page.entries.append(*entry);
    }
    page.nextPageToken = driveText(*object, QStringLiteral("nextPageToken"));
    page.newStartPageToken = driveText(*object, QStringLiteral("newStartPageToken"));
    return page;
}

std::optional<ZRGoogleDriveMetadata> zr::drive::readAbout(const QByteArray& body, ZRError* error)
{
    const auto object = driveAnswerObject(body, error);
    if (!object)
        return std::nullopt;
    ZRGoogleDriveMetadata metadata;
    const QJsonObject user = object->value(QStringLiteral("user")).toObject();
    metadata.userName = driveText(user, QStringLiteral("displayName"));
    metadata.emailAddress = driveText(user, QStringLiteral("emailAddress"));
    const QJsonObject quota = object->value(QStringLiteral("storageQuota")).toObject();
    bool ok = false;
    const qint64 limit = driveText(quota, QStringLiteral("limit")).toLongLong(&ok);
    if (ok)
        metadata.storageLimit = limit;
    const qint64 usage = driveText(quota, QStringLiteral("usage")).toLongLong(&ok);
    if (ok)
        metadata.storageUsage = usage;
    return metadata;
}
