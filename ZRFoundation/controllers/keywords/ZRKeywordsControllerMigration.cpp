// The one-off conversion of deprecated keyword rows (type 99), with the
// backup of every keyword link written before anything changes.
#include "ZRFoundation/controllers/keywords/ZRKeywordsController.h"

#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "ZRFoundation/model/records/ZRKeywordItem.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/core/ZRLog.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

const QString errorDomain = QStringLiteral("ZRKeywordsController");

ZRError fileError(const QString& description)
{
    return ZRError(errorDomain, 1, description);
}

} // namespace

// Gives a null string when there is no library folder. QDir reads an empty path as the current
// directory, so without the check the backup would land wherever the process happens to run. The
// file name is fixed, so each successful write replaces the backup before it.
QString ZRKeywordsController::keywordBackupPath()
{
    const QString root = ZRLibraryLocations::localLibraryRootDirectory();
    return root.isEmpty() ? QString() : QDir(root).filePath(QStringLiteral("keyword-migration-backup.json"));
}

// Collects the links from the in-memory indexes of both keyword types and writes them as one
// compact JSON object. On failure it returns false and fills `error` if the caller passed one; the
// migration relies on that result to stop before it changes a row.
bool ZRKeywordsController::writeKeywordInfoToJSONFileWithError(ZRError* error)
{
    const auto fail = [&](const ZRError& failure) {
        if (error)
            *error = failure;
        return false;
    };
    QStringList keywordUUIDs;
    {
        const std::lock_guard lock(m_indexLock);
        // A set, because each uuid is later looked up in both indexes at once. A uuid present
        // under both types and listed twice would have its links written twice.
        QSet<QString> keys;
        for (const qint64 type : {tagItemType, repositoryItemType}) {
            const Index& index = *indexLocked(type);
            for (auto it = index.byKeyword.cbegin(); it != index.byKeyword.cend(); ++it)
                keys.insert(it.key());
        }
        // Copied out so that the loop below can load keywords without holding the index lock.
        keywordUUIDs = QStringList(keys.cbegin(), keys.cend());
    }
    QJsonArray entries;
    for (const QString& uuid : std::as_const(keywordUUIDs)) {
        const auto keyword = std::dynamic_pointer_cast<ZRKeyword>(objectWithUUID(uuid));
        ItemList links;
        {
            const std::lock_guard lock(m_indexLock);
            // Both lists are copied while the lock is held. A keyword that lost its links since
            // the first pass simply yields an empty list here.
            links = indexLocked(tagItemType)->byKeyword.value(uuid) + indexLocked(repositoryItemType)->byKeyword.value(uuid);
        }
        // A keyword that cannot be found still has its links backed up, with an empty name.
        const QString name = keyword ? keyword->name() : QString();
        for (const std::shared_ptr<ZRKeywordItem>& link : std::as_const(links)) {
            // Each entry is a triple in fixed order: publication uuid, keyword name, link type. A
            // link of type 3 from publication P1 to "optics" becomes ["P1","optics",3]. Links
            // without a publication are left out.
            if (!link->object_id().isEmpty())
                entries.append(QJsonArray{link->object_id(), name.isNull() ? QStringLiteral("") : name, link->type()});
        }
    }
    const QByteArray json
        = QJsonDocument(QJsonObject{{QStringLiteral("publicationKeywords"), entries}}).toJson(QJsonDocument::Compact);
    const QString path = keywordBackupPath();
    if (path.isEmpty())
        return fail(fileError(QStringLiteral("No library folder for the keyword backup")));
    // The result is not needed: if the folder could not be made, opening the file below fails and
    // reports it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Written beside the target, flushed to disk and renamed over it: a crash
    // leaves the old backup or the new one, never half of one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(fileError(file.errorString()));
    if (file.write(json) != json.size()) {
        file.cancelWriting();
        return fail(fileError(file.errorString()));
    }
    if (!file.commit())
        return fail(fileError(file.errorString()));
    return true;
}

void ZRKeywordsController::migrateDeprecatedKeywordsIfNecessary()
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    if (!coordinator)
        return;
    allObjects();
    KeywordList deprecated;
    for (const std::shared_ptr<ZRManagedObject>& object : objectsForCriterium(QStringLiteral("type is ?"), {tagItemType})) {
        if (auto keyword = std::dynamic_pointer_cast<ZRKeyword>(object))
            deprecated.append(std::move(keyword));
    }
    // Leaves before the backup is written, so a run with nothing to convert keeps the backup of an
    // earlier run.
    if (deprecated.isEmpty())
        return;
    ZRError error;
    // Runs before the transaction begins, so a failed backup ends the migration with every row
    // untouched.
    if (!writeKeywordInfoToJSONFileWithError(&error)) {
        ZRLogError(QStringLiteral("Failed to write keyword information to JSON: %1").arg(error.localizedDescription()));
        return;
    }
    const std::shared_ptr<ZRManagedObjectsController> publications = publicationsController();
    // One transaction for the whole run: a run cut short leaves every keyword
    // as it was, never some merged and some not.
    coordinator->immediateWriteTransaction([&] {
        for (const std::shared_ptr<ZRKeyword>& keyword : std::as_const(deprecated)) {
            const QString canonical = keyword->canonical_name();
            // `IS` rather than `=`, since in SQL a comparison with NULL by `=` matches nothing.
            // The null string is bound as a null QVariant for the same reason, so a keyword
            // without a canonical name finds a counterpart that has none either.
            const ObjectList replacements = objectsForCriterium(QStringLiteral("type IS ? AND canonical_name IS ?"),
                {repositoryItemType, canonical.isNull() ? QVariant() : QVariant(canonical)});
            const auto replacement
                = replacements.isEmpty() ? nullptr : std::dynamic_pointer_cast<ZRKeyword>(replacements.first());
            // With no counterpart the keyword is converted in place. It keeps its uuid, so its
            // links stay valid and need no rewriting. The lookup is repeated for each keyword, so
            // of two deprecated ones with the same canonical name the first is converted and the
            // second can merge into it.
            if (!replacement) {
                keyword->setType(repositoryItemType);
                keyword->setDirty(true);
                keyword->save();
                continue;
            }
            // A publication keeps one link per keyword and role, also when it
            // carried both keywords.
            QSet<QString> linked;
            // The separator keeps different pairs apart: publication "P1" with role 23 and
            // publication "P12" with role 3 would both read "P123" without it.
            const auto linkKey = [](const QString& publication, qint64 role) {
                return publication + QLatin1Char('\x1f') + QString::number(role);
            };
            const auto existing = coordinator->executeQuery(
                QStringLiteral("SELECT object_id, type FROM KeywordItem WHERE keyword_id = ?"), {replacement->uuid()});
            for (const QVariantMap& row : existing.value_or(QList<QVariantMap>()))
                linked.insert(linkKey(row.value(QStringLiteral("object_id")).toString(),
                    row.value(QStringLiteral("type")).toLongLong()));
            for (const std::shared_ptr<ZRManagedObject>& object :
                objectsForSQL(QStringLiteral("SELECT * FROM KeywordItem WHERE keyword_id IS ?"), {keyword->uuid()})) {
                const auto link = std::dynamic_pointer_cast<ZRKeywordItem>(object);
                // Also drops duplicates among the deprecated keyword's own links. If the
                // replacement has (P1, 1) and the deprecated keyword has (P1, 1), (P2, 1) and (P2,
                // 1), one new link is made, for (P2, 1).
                if (!link || linked.contains(linkKey(link->object_id(), link->type())))
                    continue;
                linked.insert(linkKey(link->object_id(), link->type()));
                // Made without a controller: the indexes are rebuilt at the end.
                const auto moved = ZRManagedObject::newObject<ZRKeywordItem>(coordinator, nullptr);
                moved->setObject_id(link->object_id());
                moved->setKeyword_id(replacement->uuid());
                moved->setType(link->type());
                // Of several links with the same publication and role, the first one read decides
                // the priority.
                moved->setPriority(link->priority());
                moved->setDirty(true);
                moved->save();
                if (const auto publication = publications
                        ? std::dynamic_pointer_cast<ZRPublication>(publications->objectWithUUID(link->object_id()))
                        : nullptr)
                    publication->clearKeywordsCache();
            }
            replacement->clearPublicationsCache();
            // Comes last, after the links have been read through the keyword's uuid and copied to
            // the replacement.
            deleteObject(keyword);
        }
        return true;
    });
    resetObjectContext();
}
