/*
 * Writes and reads alias files as JSON documents. Writing records the target's path and bookmark;
 * reading checks that the file is a small regular one with the right marker, then resolves the
 * bookmark alone. When the target turns up elsewhere, reading calls writing again on the same
 * path, so a lookup can change the alias on disk.
 */
#include "ZRFoundation/files/library/ZRAliasFile.h"

#include "ZRFoundation/foundation/FileManagerExtensions.h"
#include "ZRFoundation/foundation/FileURLs.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace zr {

namespace {

constexpr int aliasVersion = 1;
// An alias holds a path and a few numbers; anything much larger is not one.
constexpr qint64 largestAlias = 64 * 1024;

const QString domain = QStringLiteral("ZRAliasFile");

bool fail(ZRError* error, const QString& description)
{
    if (error)
        *error = ZRError(domain, 1, description);
    return false;
}

} // namespace

bool aliasItemAtPath(const QString& source, const QString& destination, ZRError* error)
{
    const QFileInfo target(source);
    const QByteArray bookmark = target.exists() ? bookmarkData(target.absoluteFilePath()) : QByteArray();
    if (bookmark.isEmpty())
        return fail(error, QStringLiteral("Could not create alias."));
    // Size and time are stored as decimal text; the lookup below reads neither, nor the plain
    // target path.
    const QJsonObject object{
        {QStringLiteral("tomelyAlias"), aliasVersion},
        {QStringLiteral("target"), target.absoluteFilePath()},
        {QStringLiteral("bookmark"), QJsonDocument::fromJson(bookmark).object()},
        {QStringLiteral("size"), QString::number(fileSizeAtPath(source))},
        {QStringLiteral("mtime"), QString::number(fileModificationDateAtPath(source).toSecsSinceEpoch())},
    };
    // QSaveFile writes aside and replaces the destination only on commit, so a failed write leaves
    // an earlier alias whole.
    QSaveFile file(destination);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(object).toJson(QJsonDocument::Compact)) < 0
        || !file.commit())
        return fail(error, QStringLiteral("Could not save alias."));
    return true;
}

QString itemForAliasAtPath(const QString& path)
{
    QFile file(path);
    const QFileInfo info(path);
    // The link test is needed because isFile follows symbolic links.
    if (info.isSymLink() || !info.isFile() || info.size() > largestAlias || !file.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject object = QJsonDocument::fromJson(file.read(largestAlias)).object();
    file.close();
    // toInt gives 0 for a missing key or unparsable content, so the version must never be 0.
    if (object.value(QStringLiteral("tomelyAlias")).toInt() != aliasVersion)
        return {};
    const QByteArray bookmark
        = QJsonDocument(object.value(QStringLiteral("bookmark")).toObject()).toJson(QJsonDocument::Compact);
    bool moved = false;
    const QString target = resolvedFileURLWithOptions(bookmark, &moved).toLocalFile();
    if (target.isEmpty())
        return {};
    // A failed rewrite is ignored: the target found is still returned.
    if (moved)
        aliasItemAtPath(target, path);
    return target;
}

} // namespace zr
