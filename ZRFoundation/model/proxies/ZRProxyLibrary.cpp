/*
 * Answers the matching questions of proxy trees with SQL against one store coordinator. Most
 * lookups run through a shared helper that binds the arguments and returns one column as strings;
 * callers take its first entry, its emptiness or the whole list. A null coordinator, a failed
 * query and a query without rows all end in the same empty answer. Instances come from the two
 * factories at the end, which return null instead of wrapping a null coordinator.
 */
#include "ZRFoundation/model/proxies/ZRProxyLibrary.h"

#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "ZRFoundation/storage/library/ZRLibraryMetadataStore.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"

namespace {

class StoreProxyLibrary final : public ZRProxyLibrary {
public:
    explicit StoreProxyLibrary(std::shared_ptr<ZRPersistentStoreCoordinator> coordinator)
        : m_coordinator(std::move(coordinator))
    { }

    QString localID() override
    {
        // The cast gives null for a null coordinator as well as for one without library metadata,
        // so both yield an empty identity.
        const auto metadata = std::dynamic_pointer_cast<ZRLibraryMetadataStore>(m_coordinator);
        return metadata ? metadata->localID() : QString();
    }

    bool hasPublicationWithUUID(const QString& uuid) override
    {
        return !uuid.isEmpty()
            && !column(QStringLiteral("SELECT uuid FROM Publication WHERE uuid = ? LIMIT 1"), {uuid}).isEmpty();
    }

    QString publicationUUIDWithMD5(const QString& md5) override
    {
        if (md5.isEmpty())
            return {};
        // A primary file wins over other attached files, then the lowest ROWID: with matches at
        // ROWID 3 (is_primary 0) and 7 (is_primary 1), the owner of 7 is returned. Without a
        // match, value(0) gives an empty string.
        return column(QStringLiteral("SELECT object_id FROM PDF WHERE md5 = ? AND object_id IS NOT NULL "
                                     "ORDER BY is_primary DESC, ROWID LIMIT 1"),
            {md5})
            .value(0);
    }

    QString publicationUUIDWithFingerprint(const QString& fingerprint) override
    {
        if (fingerprint.isEmpty())
            return {};
        return column(QStringLiteral("SELECT object_id FROM PDF WHERE fingerprint = ? AND is_primary = 1 "
                                     "AND object_id IS NOT NULL ORDER BY ROWID LIMIT 1"),
            {fingerprint})
            .value(0);
    }

    QStringList collectionUUIDsWithName(const QString& name) override
    {
        return column(QStringLiteral("SELECT uuid FROM Collection WHERE name = ?"), {name});
    }

    QStringList childCollectionUUIDsWithName(const QString& parentUUID, const QString& name) override
    {
        if (parentUUID.isEmpty())
            return {};
        // The inner join needs the parent's own row, so children that name a missing parent are
        // not found.
        return column(QStringLiteral("SELECT child.uuid FROM Collection AS child JOIN Collection AS parent "
                                     "ON child.parent = parent.uuid WHERE parent.uuid = ? AND child.name = ?"),
            {parentUUID, name});
    }

    std::optional<File> primaryFileOfPublication(const QString& uuid) override
    {
        if (uuid.isEmpty() || !m_coordinator)
            return std::nullopt;
        const auto files = m_coordinator->selectManagedObjectsForSQL(
            QStringLiteral("SELECT * FROM PDF WHERE object_id = ? AND is_primary = 1 ORDER BY ROWID LIMIT 1"), {uuid},
            &ZRPDF::staticClass(), true);
        if (!files || files->isEmpty())
            return std::nullopt;
        const auto file = std::dynamic_pointer_cast<ZRPDF>(files->first());
        if (!file)
            return std::nullopt;
        // The stored digest, not the getter's: the getter computes a missing
        // one from the very file it is to be checked against.
        const QString md5 = column(QStringLiteral("SELECT md5 FROM PDF WHERE uuid = ?"), {file->uuid()}).value(0);
        // The digest is empty when none is recorded; the file is still returned.
        return File{file->full_path(), md5};
    }

private:
    QStringList column(const QString& sql, const QVariantList& arguments) const
    {
        QStringList values;
        if (!m_coordinator)
            return values;
        const auto rows = m_coordinator->executeQuery(sql, arguments);
        // QVariantMap sorts by column name, so first() is the selected value only while each query
        // passed here selects a single column. NULLs are dropped, not turned into empty strings.
        for (const QVariantMap& row : rows.value_or(QList<QVariantMap>()))
            if (!row.isEmpty() && !row.first().isNull())
                values.append(row.first().toString());
        return values;
    }

    std::shared_ptr<ZRPersistentStoreCoordinator> m_coordinator;
};

} // namespace

std::shared_ptr<ZRProxyLibrary> ZRProxyLibrary::defaultLibrary()
{
    // The result shares ownership of the coordinator that is the default now; a later change of
    // default does not reach it.
    const auto coordinator = ZRManagedObject::defaultStoreCoordinator();
    return coordinator ? forCoordinator(coordinator) : nullptr;
}

std::shared_ptr<ZRProxyLibrary> ZRProxyLibrary::forCoordinator(
    const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator)
{
    return coordinator ? std::make_shared<StoreProxyLibrary>(coordinator) : nullptr;
}
