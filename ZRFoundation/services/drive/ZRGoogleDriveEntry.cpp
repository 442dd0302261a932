/*
 * Turns the bytes of Drive answers into entries, list pages and account metadata, and builds the
 * query texts and addresses that requests need. The page and account readers share one path: the
 * nesting of the body is measured, the body is parsed, and its top-level object is picked apart by
 * small helpers that give an empty value for a missing or mistyped key. A body that fails at the
 * top gives no result, while an unusable record inside a list is dropped and the rest is kept.
 */
#include "ZRFoundation/services/drive/ZRGoogleDriveEntry.h"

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
    const auto fail = [error](const QString& why) -> std::optional<QJsonObject> {
        if (error)
            *error = driveUnreadableAnswer(why);
        return std::nullopt;
    };
    // Counted before parsing: nothing deeper is ever built.
    if (!zr::drive::jsonNestingIsWithin(body, zr::drive::maximumAnswerDepth))
        return fail(QStringLiteral("nested too deep"));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(parseError.errorString());
    if (!document.isObject())
        return fail(QStringLiteral("not an object"));
    return document.object();
}

// Keys as Latin-1 views: looked up without making a text of each.
QString driveText(const QJsonObject& object, QLatin1StringView key)
{
    // A missing key gives an undefined value, which is no string, so absent, null and numeric
    // values come out alike as a null text.
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

// An address from an answer: only http and https count.
QUrl driveLink(const QJsonObject& object, QLatin1StringView key)
{
    const QUrl url(driveText(object, key), QUrl::StrictMode);
    // The scheme is checked because the address comes from the answer: "file:" or "javascript:"
    // gives an empty URL, just as a missing key does.
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")) ? url : QUrl();
}

} // namespace

// Scans the bytes once, counting open brackets, and stops at the first one beyond the limit. With
// limit 1, {"a":[1]} reaches depth 2 at the "[" and fails, while {"a":"[["} stays at 1. Neither
// balance nor bracket kinds are checked; malformed text can pass and is left to the parser.
bool zr::drive::jsonNestingIsWithin(const QByteArray& text, int limit)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // The character after a backslash is skipped, so in "a\"[" the escaped quote does not
            // end the string and the bracket is not counted.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > limit)
                return false;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return true;
}

QUrl ZRGoogleDriveEntry::selfLink() const
{
    return apiBase.isEmpty() || identifier.isEmpty() ? QUrl() : zr::drive::fileURL(apiBase, identifier);
}

QString zr::drive::entryFields()
{
    // These names are the keys entryFromJSON reads. A key added there must be added here too, or
    // list answers come without it.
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
        // Going character by character keeps an added backslash from being escaped again: it's
        // becomes 'it\'s'.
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
    // Both literals go in with one arg() call, which replaces in a single pass. Chained calls
    // would also replace a "%2" typed in the search text.
    return QStringLiteral("fullText contains %1 and mimeType != %2 and trashed = false")
        .arg(quotedQueryLiteral(text), quotedQueryLiteral(ZRGoogleDriveFolderMIMEType));
}

QUrl zr::drive::fileURL(const QUrl& apiBase, const QString& identifier)
{
    // The base path may end in a slash or not: "/drive/v3" and "/drive/v3/" both lead to
    // "/drive/v3/files/abc". An identifier "a/b" is written as "a%2Fb"; TolerantMode keeps that
    // escape, where DecodedMode would turn its percent sign into "%25".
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
    entry.identifier = driveText(object, QLatin1StringView("id"));
    if (entry.identifier.isEmpty())
        return std::nullopt;
    entry.title = driveText(object, QLatin1StringView("name"));
    entry.mimeType = driveText(object, QLatin1StringView("mimeType"));
    entry.thumbnailLink = driveLink(object, QLatin1StringView("thumbnailLink"));
    entry.webViewLink = driveLink(object, QLatin1StringView("webViewLink"));
    entry.description = driveText(object, QLatin1StringView("description"));
    // A version is an int64 sent as text; some answers give a number.
    const QJsonValue version = object.value(QLatin1StringView("version"));
    // Formatted as an integer: 1234567 gives "1234567", whereas QString::number on the double
    // itself would give "1.23457e+06".
    entry.version = version.isDouble() ? QString::number(qint64(version.toDouble()))
                                       : driveText(object, QLatin1StringView("version"));
    entry.modifiedTime = driveText(object, QLatin1StringView("modifiedTime"));
    for (const QJsonValue parent : object.value(QLatin1StringView("parents")).toArray())
        if (parent.isString() && !parent.toString().isEmpty())
            entry.parents.append(parent.toString());
    entry.apiBase = apiBase;
    return entry;
}

std::optional<zr::drive::ZRGoogleDriveListPage> zr::drive::readFilesPage(
    const QByteArray& body, const QUrl& apiBase, ZRError* error)
{
    const auto object = driveAnswerObject(body, error);
    if (!object)
        return std::nullopt;
    const QJsonValue files = object->value(QLatin1StringView("files"));
    if (!files.isArray()) {
        if (error)
            *error = driveUnreadableAnswer(QStringLiteral("no list of files"));
        return std::nullopt;
    }
    // An empty list is a good answer and gives a page without entries. Items that are no objects
    // turn into empty objects, lack an identifier and are skipped.
    ZRGoogleDriveListPage page;
    for (const QJsonValue file : files.toArray())
        if (const auto entry = entryFromJSON(file.toObject(), apiBase))
            page.entries.append(*entry);
    page.nextPageToken = driveText(*object, QLatin1StringView("nextPageToken"));
    return page;
}

std::optional<zr::drive::ZRGoogleDriveListPage> zr::drive::readChangesPage(
    const QByteArray& body, const QUrl& apiBase, ZRError* error)
{
    const auto object = driveAnswerObject(body, error);
    if (!object)
        return std::nullopt;
    const QJsonValue changes = object->value(QLatin1StringView("changes"));
    if (!changes.isArray()) {
        if (error)
            *error = driveUnreadableAnswer(QStringLiteral("no list of changes"));
        return std::nullopt;
    }
    ZRGoogleDriveListPage page;
    for (const QJsonValue change : changes.toArray()) {
        const QJsonObject record = change.toObject();
        // A removal names the file only; it is an entry without a file.
        auto entry = entryFromJSON(record.value(QLatin1StringView("file")).toObject(), apiBase);
        // Without a readable file object the record's own fileId names the entry, whose other
        // fields, apiBase among them, stay empty; selfLink() then gives no address. A record
        // without either identifier is skipped.
        if (!entry) {
            const QString id = driveText(record, QLatin1StringView("fileId"));
            if (id.isEmpty())
                continue;
            entry = ZRGoogleDriveEntry{};
            entry->identifier = id;
        }
        page.entries.append(*entry);
    }
    page.nextPageToken = driveText(*object, QLatin1StringView("nextPageToken"));
    page.newStartPageToken = driveText(*object, QLatin1StringView("newStartPageToken"));
    return page;
}

std::optional<ZRGoogleDriveMetadata> zr::drive::readAbout(const QByteArray& body, ZRError* error)
{
    const auto object = driveAnswerObject(body, error);
    if (!object)
        return std::nullopt;
    ZRGoogleDriveMetadata metadata;
    const QJsonObject user = object->value(QLatin1StringView("user")).toObject();
    metadata.userName = driveText(user, QLatin1StringView("displayName"));
    metadata.emailAddress = driveText(user, QLatin1StringView("emailAddress"));
    const QJsonObject quota = object->value(QLatin1StringView("storageQuota")).toObject();
    // toLongLong sets ok anew on each call, so one flag serves both numbers. A missing, non-text
    // or unparsable value leaves the -1 of the struct, which keeps "not told" apart from a real 0.
    bool ok = false;
    const qint64 limit = driveText(quota, QLatin1StringView("limit")).toLongLong(&ok);
    if (ok)
        metadata.storageLimit = limit;
    const qint64 usage = driveText(quota, QLatin1StringView("usage")).toLongLong(&ok);
    if (ok)
        metadata.storageUsage = usage;
    return metadata;
}
