/*
 * Opens a device library file and answers the import's fixed questions about it. A query method
 * goes through firstRecord or selectRecordsForSQL to selectManagedObjectsForSQL, which runs the
 * SQL into a device result set; recordsOf then keeps the objects that are device records. localID
 * and the deletions use the inherited executeQuery and executeSQL instead. The connection is made
 * by openDatabaseWithError, so the selects find nothing before it has run.
 */
#include "ZRFoundation/import/device/ZRiOSPersistentStoreCoordinator.h"

#include "ZRFoundation/import/device/ZRSQLiteiOSManagedObjectResultSet.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDefines.h"
#include "ZRFoundation/storage/store/ZRStoreCoordinatorDefines.h"
#include "platform/core/ZRLog.h"

#include <QFileInfo>

namespace {

// Replaces every "%@" in the text at once, so a query may name the row id column several times.
// Only this fixed column name is put into the SQL; values stay as "?" and are bound.
QString withRowID(QString sql)
{
    return sql.replace(QLatin1String("%@"), ZRSQLiteRowID);
}

// A failed select (null) and a select without rows both give an empty list. Objects of other
// classes drop out at the cast, and the order of the rest is kept.
ZRiOSRecord::List recordsOf(const std::optional<ZRManagedObjectList>& objects)
{
    ZRiOSRecord::List records;
    for (const std::shared_ptr<ZRManagedObject>& object : objects.value_or(ZRManagedObjectList()))
        if (auto record = std::dynamic_pointer_cast<ZRiOSRecord>(object))
            records.append(std::move(record));
    return records;
}

} // namespace

// One table name is enough, since the first classForTable call builds and registers the classes of
// all device tables. The result set later looks its class up by name, which does not build them.
ZRiOSPersistentStoreCoordinator::ZRiOSPersistentStoreCoordinator(const QString& databasePath)
    : ZRPersistentStoreCoordinator(QStringLiteral("ZRiOSPersistentStoreCoordinator"), nullptr, databasePath, {})
{
    // Registers the device record classes before the first query needs them.
    ZRiOSRecord::classForTable(QStringLiteral("Publication"));
}

ZRiOSPersistentStoreCoordinator::~ZRiOSPersistentStoreCoordinator() = default;

QString ZRiOSPersistentStoreCoordinator::databaseDirectory() const
{
    return QFileInfo(databasePath()).absolutePath();
}

QString ZRiOSPersistentStoreCoordinator::databaseFilename() const
{
    return QFileInfo(databasePath()).fileName();
}

bool ZRiOSPersistentStoreCoordinator::openDatabaseWithError(ZRError* error)
{
    const QString path = databasePath();
    // Checked before SQLite sees the path, because an ordinary SQLite open creates a missing file.
    // A directory is refused here too.
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        ZRLogSystem(QStringLiteral("Trouble opening the iOS library file. Could not create path at %1.").arg(path));
        zrSetError(error, ZRError(ZRDatabaseErrorDomain, ZRDatabaseErrorCannotOpen,
                              QStringLiteral("No library file at %1").arg(path)));
        return false;
    }
    std::shared_ptr<ZRSQLiteDatabase> database = db();
    // The database object is made once and kept, so a second attempt after a failed open reuses
    // it. shared_from_this requires that a shared_ptr already owns this coordinator, so opening
    // can't be done from the constructor.
    if (!database) {
        database = ZRSQLiteDatabase::create(path, shared_from_this());
        setDb(database);
    }
    if (database->isOpen())
        return true;
    if (!database->openUsingJournalMode(journalMode())) {
        ZRLogSystem(
            QStringLiteral("Trouble when opening the library file at %1. Make sure the path is valid.").arg(path));
        zrSetError(error, ZRError(ZRDatabaseErrorDomain, ZRDatabaseErrorCannotOpen,
                              QStringLiteral("Cannot open the library file at %1").arg(path)));
        return false;
    }
    // Reached only after a successful open; the failing paths above leave the queue's state as it
    // was.
    setOpenDBQueueSuspended(false);
    const QStringList tables = database->tables();
    ZRLogInfo(QStringLiteral("The database is now open:%1 (tables:%2)").arg(path).arg(tables.size()));
    ZRLogInfo(QStringLiteral("SQLite version:%1").arg(ZRSQLiteDatabase::sqliteVersion()));
    if (!tables.isEmpty())
        return true;
    // SQLite applies a new page size directly only while the database is still empty, so this is
    // done just for a file without tables. initializeDatabase then answers true without creating
    // any.
    database->setPageSize(ZRSQLiteDatabase::systemPageSize());
    return initializeDatabase();
}

bool ZRiOSPersistentStoreCoordinator::runStartupPragmas()
{
    const std::shared_ptr<ZRSQLiteDatabase> database = db();
    return database && database->setSynchronousMode(0);
}

QString ZRiOSPersistentStoreCoordinator::localID()
{
    const auto rows = executeQuery(QStringLiteral("SELECT value FROM Metadata WHERE key = 'uuid'"));
    // A failed query and a missing key look the same to the caller: both give an empty string.
    if (!rows || rows->isEmpty())
        return {};
    return rows->first().value(QStringLiteral("value")).toString();
}

std::optional<ZRManagedObjectList> ZRiOSPersistentStoreCoordinator::selectManagedObjectsForSQL(
    const QString& sql, const QVariantList& arguments, const ZRManagedObjectClass* entityClass, ZRError* error)
{
    const std::shared_ptr<ZRSQLiteDatabase> database = db();
    if (sql.isEmpty() || !database)
        return std::nullopt;
    std::shared_ptr<ZRSQLiteiOSManagedObjectResultSet> resultSet;
    // The callback receives the statement and makes the result set that is to collect its rows.
    // The captured pointer keeps the derived type, whose records are needed below, and stays null
    // if executeQuery never calls back.
    database->executeQuery(sql, arguments, [&](const std::shared_ptr<ZRSQLiteStatement>& statement) {
        resultSet = ZRSQLiteiOSManagedObjectResultSet::resultSetWithStatement(statement, entityClass);
        return std::static_pointer_cast<ZRSQLiteResultSet>(resultSet);
    });
    // Set whether or not a result set was made, so a caller that cares about failure must test the
    // error itself and not just the returned list.
    zrSetError(error, lastDatabaseError());
    if (!resultSet)
        return std::nullopt;
    return resultSet->records();
}

ZRiOSRecord::List ZRiOSPersistentStoreCoordinator::selectRecordsForSQL(
    const QString& sql, const QVariantList& arguments, ZRError* error)
{
    // No class is given, so the result set derives it from the table after the first " FROM ". A
    // query used here must name the wanted device table there, ahead of joins and subselects.
    return recordsOf(selectManagedObjectsForSQL(sql, arguments, nullptr, error));
}

ZRiOSRecord::List ZRiOSPersistentStoreCoordinator::selectRecordsOfTable(
    const QString& table, const QString& criterium, const QVariantList& criteriumValues)
{
    // SQL can't bind a table name, so it is pasted into the text, and only names from the fixed
    // list get that far.
    if (!ZRiOSRecord::tables().contains(table))
        return {};
    // The condition is SQL text too and should carry "?" for its values: table "Collection",
    // criterium "parent = ?" and values {7} run "SELECT * FROM Collection WHERE parent = ?" with 7
    // bound. It is appended after arg(), so a percent sign in it is not taken for a placeholder.
    QString sql = QStringLiteral("SELECT * FROM %1").arg(table);
    if (!criterium.isEmpty())
        sql += QStringLiteral(" WHERE ") + criterium;
    return selectRecordsForSQL(sql, criteriumValues);
}

std::shared_ptr<ZRiOSRecord> ZRiOSPersistentStoreCoordinator::firstRecord(
    const QString& sql, const QVariantList& arguments)
{
    // value(0) gives a null pointer for an empty list. All matching rows are read first, and
    // without an ORDER BY in the query it is not fixed which of several comes first.
    return selectRecordsForSQL(sql, arguments).value(0);
}

std::shared_ptr<ZRiOSRecord> ZRiOSPersistentStoreCoordinator::publicationWithID(qint64 rowID)
{
    return firstRecord(withRowID(QStringLiteral("SELECT Publication.* FROM Publication WHERE %@ = ?")), {rowID});
}

std::shared_ptr<ZRiOSRecord> ZRiOSPersistentStoreCoordinator::publicationWithUUID(const QString& uuid)
{
    // An empty uuid would otherwise match a row whose uuid column holds empty text.
    if (uuid.isEmpty())
        return nullptr;
    return firstRecord(QStringLiteral("SELECT Publication.* FROM Publication WHERE uuid = ?"), {uuid});
}

ZRiOSRecord::List ZRiOSPersistentStoreCoordinator::syncableCollections()
{
    // Top level means a NULL parent, which needs ISNULL: in SQL a comparison "= NULL" is true for
    // no row.
    return selectRecordsForSQL(
        QStringLiteral("SELECT Collection.* FROM Collection WHERE (priority = ?) AND parent ISNULL ORDER BY name"), {61});
}

ZRiOSRecord::List ZRiOSPersistentStoreCoordinator::childrenForCollection(const ZRiOSRecord& collection)
{
    // Collections refer to their parent by row id, so a record read without one has no children to
    // look up. Only direct children are found; deeper levels need a call for each child.
    const std::optional<qint64> row = collection.rowUID();
    if (!row)
        return {};
    return selectRecordsForSQL(QStringLiteral("SELECT Collection.* FROM Collection WHERE (parent = ?)"), {*row});
}

ZRiOSRecord::List ZRiOSPersistentStoreCoordinator::publicationsForCollection(const ZRiOSRecord& collection)
{
    const std::optional<qint64> row = collection.rowUID();
    if (!row)
        return {};
    // The join sits in a subselect so that each publication comes out once with its own columns
    // alone. A publication with two CollectionItem rows for the same collection still gives one
    // record.
    return selectRecordsForSQL(
        withRowID(QStringLiteral("SELECT Publication.* FROM Publication WHERE Publication.%@ IN (SELECT DISTINCT "
                                 "Publication.%@ FROM Publication INNER JOIN CollectionItem ON "
                                 "CollectionItem.publication = Publication.%@ WHERE CollectionItem.collection = ? "
                                 "ORDER BY Publication.created_at DESC);")),
        {*row});
}

ZRiOSRecord::List ZRiOSPersistentStoreCoordinator::unfiledPublications()
{
    // Read from the inside out: the innermost select lists the publications filed in a collection
    // of type 0 or 5, the middle one takes the others with a type below 100, and the outer one
    // drops those marked deleted. A publication filed only in a collection of type 3, for example,
    // still counts as unfiled.
    const QString sql = withRowID(QStringLiteral(
        "SELECT Publication.* FROM Publication WHERE     Publication.markeddeleted = 0 AND     Publication.%@ IN     "
        "(SELECT DISTINCT Publication.%@ FROM Publication WHERE     Publication.%@ NOT IN         (SELECT "
        "publication FROM CollectionItem INNER JOIN Collection ON CollectionItem.collection = Collection.%@ WHERE "
        "(Collection.type = 0) OR (Collection.type = 5))         AND (Publication.type < 100)     ORDER BY "
        "Publication.created_at DESC);"));
    ZRLogInfo(QStringLiteral("Unfiled publications query:\n%1").arg(sql));
    ZRError error;
    ZRiOSRecord::List records = selectRecordsForSQL(sql, {}, &error);
    // The return value can't carry the error, so it is logged here and the list goes back as it
    // is.
    if (!error.isNull())
        ZRLogSystem(QStringLiteral("Error %1: %2").arg(error.code()).arg(error.localizedDescription()));
    return records;
}

std::shared_ptr<ZRiOSRecord> ZRiOSPersistentStoreCoordinator::syncEventForDeviceID(
    const QString& deviceID, const QString& remoteID)
{
    // Both identifiers are required, because an empty one would be compared as text and could
    // match events that carry an empty column.
    if (deviceID.isEmpty() || remoteID.isEmpty())
        return nullptr;
    return firstRecord(QStringLiteral("SELECT SyncEvent.* FROM SyncEvent WHERE (deviceid = ?) AND (remoteid = ?)"),
        {deviceID, remoteID});
}

std::shared_ptr<ZRiOSRecord> ZRiOSPersistentStoreCoordinator::syncEventForRemoteID(const QString& remoteID)
{
    if (remoteID.isEmpty())
        return nullptr;
    // Several events can share a remote identifier; the query sets no order, so callers shouldn't
    // rely on which one they get.
    return firstRecord(QStringLiteral("SELECT SyncEvent.* FROM SyncEvent WHERE (remoteid = ?)"), {remoteID});
}

std::shared_ptr<ZRiOSRecord> ZRiOSPersistentStoreCoordinator::syncEventForDeviceIDAndSenderID(
    const QString& deviceID, const QString& senderID)
{
    if (deviceID.isEmpty() || senderID.isEmpty())
        return nullptr;
    return firstRecord(QStringLiteral("SELECT SyncEvent.* FROM SyncEvent WHERE (deviceid = ?) AND (senderid = ?)"),
        {deviceID, senderID});
}

bool ZRiOSPersistentStoreCoordinator::deleteSyncEventsForRemoteID(const QString& remoteID)
{
    // Refusing an empty identifier keeps a missing value from deleting the events whose remoteid
    // is empty text.
    if (remoteID.isEmpty())
        return false;
    return executeSQL(QStringLiteral("DELETE FROM SyncEvent WHERE remoteid = ?"), {remoteID});
}

bool ZRiOSPersistentStoreCoordinator::deleteSyncEventsForRemoteID(const QString& remoteID, const QString& sourceID)
{
    if (remoteID.isEmpty() || sourceID.isEmpty())
        return false;
    // Narrower than the overload above: events with the same remote identifier from other senders
    // stay.
    return executeSQL(
        QStringLiteral("DELETE FROM SyncEvent WHERE (remoteid = ?) AND (senderid = ?)"), {remoteID, sourceID});
}

std::shared_ptr<ZRiOSRecord> ZRiOSPersistentStoreCoordinator::collectionForRemoteID(const QString& remoteID)
{
    // An event whose device identifier is no collection's uuid has no partner in the inner join
    // and so gives null.
    if (remoteID.isEmpty())
        return nullptr;
    // Joined on the event's device identifier: without that condition every
    // collection row pairs with every matching event.
    return firstRecord(QStringLiteral("SELECT Collection.* FROM Collection INNER JOIN SyncEvent ON "
                                      "SyncEvent.deviceid = Collection.uuid WHERE SyncEvent.remoteid = ?"),
        {remoteID});
}
