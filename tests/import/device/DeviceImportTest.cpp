/*
 * Imports generated device libraries into a test library and checks what arrives, what is skipped
 * and what stays untouched on both sides. A shell script writes the device database, a coordinator
 * reads its rows as records, and ZRDevice matches them with the library through the sync events of
 * either side before it adds publications, collections and annotations. Events and library objects
 * that a test counts on as known must exist before the import begins, and publications must come
 * before the collections that hold them. Further tests cover the proxy trees that show device
 * collections, including smart proxies that are filled when their library collection reloads.
 */
#include "ZRFoundation/controllers/annotations/ZRAnnotationsController.h"
#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/controllers/sync/ZRSyncController.h"
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/import/device/ZRDevice.h"
#include "ZRFoundation/import/device/ZRDeviceProxies.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteValues.h"
#include "ZRFoundation/model/annotations/ZRAnnotation.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "platform/core/ZRExceptions.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "tests/plugins/PluginTestSupport.h"
#include "tests/publications/PublicationsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>

namespace {

using zr::test::publications::PublicationsLibrary;

const QString libraryID = QStringLiteral("LIBRARY-ID");
const QString deviceID = QStringLiteral("DEVICE-0001");

// Pads the number to five digits, the form of the script's identifiers: 7 gives DEV-PUB-00007.
// Tests rely on it to name a device row without querying for it.
QString devicePublicationUUID(int i)
{
    return QStringLiteral("DEV-PUB-%1").arg(i, 5, 10, QLatin1Char('0'));
}

// A device library of `count` publications written by the fixture script.
QString makeDeviceLibrary(const QString& name, int count)
{
    // The file goes into the test's home directory under the given name, so a test that needs two
    // device libraries must name them differently.
    const QString path = QDir(zr::test::testHomePath()).filePath(name);
    QProcess script;
    script.start(QStringLiteral("/bin/sh"),
        {QDir(zr::test::fixturesPath()).filePath(QStringLiteral("../import/device/make-device-library.sh")), path,
            QString::number(count), libraryID});
    // The path is returned even if the script fails or runs past two minutes; the failed
    // expectations then explain the later errors.
    EXPECT_TRUE(script.waitForFinished(120000));
    EXPECT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
    return path;
}

// Hashes the file's bytes, so any write to it shows, even one that leaves the rows equal.
QByteArray checksumOf(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    hash.addData(&file);
    return hash.result().toHex();
}

class DeviceImportTest : public PublicationsLibrary {
protected:
    void SetUp() override
    {
        PublicationsLibrary::SetUp();
        // The controllers are taken from the store that the base SetUp creates, hence the order.
        // The assertion at the end stops a test before it would use a null controller.
        collections = zr::test::controllers::controllerOf<ZRCollectionsController>(
            store, ZRCollectionsController::controllerClassName);
        annotations = zr::test::controllers::controllerOf<ZRAnnotationsController>(
            store, ZRAnnotationsController::controllerClassName);
        sync = zr::test::controllers::controllerOf<ZRSyncController>(store, ZRSyncController::controllerClassName);
        ASSERT_TRUE(collections && annotations && sync);
    }

    // The device is bound to the test store and to libraryID, the sender that the script was given
    // for the device's own sync events. A failed opening is reported, yet the device is still
    // returned.
    std::unique_ptr<ZRDevice> openedDevice(const QString& path)
    {
        auto device = std::make_unique<ZRDevice>(nullptr, store, libraryID);
        ZRError error;
        EXPECT_TRUE(device->openDeviceLibraryAtPath(path, &error)) << error.localizedDescription().toStdString();
        return device;
    }

    std::shared_ptr<ZRiOSPersistentStoreCoordinator> openedCoordinator(const QString& path)
    {
        auto coordinator = std::make_shared<ZRiOSPersistentStoreCoordinator>(path);
        EXPECT_TRUE(coordinator->openDatabase());
        return coordinator;
    }

    // Gives the first value of each row. QVariantMap sorts by column name, not by the order in the
    // SELECT, so the query should ask for one column. A failed query looks like one without rows.
    QStringList texts(const QString& sql, const QVariantList& values = {})
    {
        QStringList out;
        for (const QVariantMap& row : store->executeQuery(sql, values).value_or(QList<QVariantMap>()))
            out.append(row.isEmpty() ? QString() : row.cbegin().value().toString());
        return out;
    }

    // Finds the library object by the identifier it has on the device. The result is null when no
    // object carries that identifier from this source, or when the object is not a publication.
    std::shared_ptr<ZRPublication> importedPublication(int i)
    {
        return std::dynamic_pointer_cast<ZRPublication>(
            controller->objectWithExternalID(devicePublicationUUID(i), ZRExternalIDSourceTomely1iOS));
    }

    // What the library holds, as one text per table.
    QStringList snapshot()
    {
        QStringList parts;
        for (const QString& table : {QStringLiteral("Publication"), QStringLiteral("Author"),
                 QStringLiteral("OrderedAuthor"), QStringLiteral("Collection"), QStringLiteral("CollectionItem"),
                 QStringLiteral("Annotation"), QStringLiteral("SyncEvent")})
            parts.append(table + QLatin1Char('=') + QString::number(number(QStringLiteral("SELECT COUNT(*) FROM ") + table)));
        // Counts alone would miss a changed value, so titles, volumes and collection parents are
        // added. In SQL a NULL joined to a text gives NULL, hence IFNULL, and the sorting makes
        // two snapshots comparable whatever the row order.
        parts.append(texts(QStringLiteral("SELECT title || '/' || IFNULL(volume, '') FROM Publication ORDER BY 1")).join(u'|'));
        // The left join keeps collections that have no parent; they read as a name followed by a
        // bare "<".
        parts.append(texts(QStringLiteral("SELECT c.name || '<' || IFNULL(p.name, '') FROM Collection c LEFT JOIN "
                                          "Collection p ON p.uuid = c.parent ORDER BY 1"))
                         .join(u'|'));
        return parts;
    }

    std::shared_ptr<ZRCollectionsController> collections;
    std::shared_ptr<ZRAnnotationsController> annotations;
    std::shared_ptr<ZRSyncController> sync;
};

// --- The device database

TEST_F(DeviceImportTest, TheDeviceCoordinatorOpensOnlyAnExistingFileAndNeverCreatesOne)
{
    // The path lies in a directory that can be written to, so a file would appear if opening were
    // allowed to create one, as SQLite does by default.
    const QString missing = QDir(zr::test::testHomePath()).filePath(QStringLiteral("missing.db"));
    auto absent = std::make_shared<ZRiOSPersistentStoreCoordinator>(missing);
    ZRError error;
    EXPECT_FALSE(absent->openDatabaseWithError(&error));
    EXPECT_FALSE(error.isNull());
    EXPECT_FALSE(QFileInfo::exists(missing));

    const QString path = makeDeviceLibrary(QStringLiteral("device.db"), 20);
    const auto coordinator = openedCoordinator(path);
    // The coordinator is open already: opening it again must succeed and not count as an error.
    EXPECT_TRUE(coordinator->openDatabase());
    EXPECT_EQ(coordinator->localID(), deviceID);
    // localID() was answered just before. With the Metadata rows gone it must come back empty, so
    // the earlier answer may not be kept.
    EXPECT_TRUE(coordinator->executeSQL(QStringLiteral("DELETE FROM Metadata")));
    EXPECT_TRUE(coordinator->localID().isEmpty());
}

TEST_F(DeviceImportTest, RowsBecomeDeviceRecordsWithWholeSixtyFourBitIntegersAndDates)
{
    const QString path = makeDeviceLibrary(QStringLiteral("device.db"), 60);
    const auto coordinator = openedCoordinator(path);
    // A row id and a date past 32 bits.
    ASSERT_TRUE(coordinator->executeSQL(QStringLiteral("INSERT INTO Publication (ROWID, uuid, type, title, created_at) "
                                                       "VALUES (5000000001, 'DEV-BIG', 0, 'Big', 4102444800)")));

    // Cut to 32 bits, the row id 5000000001 would become 705032705 and the date 4102444800 a
    // negative number. Both are read back through typed getters and through the property, so
    // neither path may narrow them.
    const auto big = coordinator->publicationWithID(5000000001LL);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->objectClass().className(), QStringLiteral("Publication_iOS"));
    EXPECT_EQ(big->rowUID(), std::optional<qint64>(5000000001LL));
    EXPECT_EQ(big->valueOfProperty(QStringLiteral("rowUID")).toLongLong(), 5000000001LL);
    EXPECT_EQ(big->created_at().toSecsSinceEpoch(), 4102444800LL);
    EXPECT_EQ(big->title(), QStringLiteral("Big"));
    // NULL columns are never set, not even to an empty marker.
    EXPECT_FALSE(big->properties().contains(QStringLiteral("bundle")));

    const auto after2038 = coordinator->publicationWithUUID(devicePublicationUUID(50));
    ASSERT_TRUE(after2038);
    EXPECT_EQ(after2038->created_at().toSecsSinceEpoch(), 2200000050LL);
    // The time ends in 500 milliseconds: fractions of a second in the column must survive, not
    // just whole seconds.
    EXPECT_EQ(after2038->updated_at().toMSecsSinceEpoch(), 1600000050500LL);
    // A record that was just read counts as loaded and unchanged, although filling it set its
    // properties.
    EXPECT_TRUE(after2038->hydrated());
    EXPECT_FALSE(after2038->dirty());

    const auto filed = coordinator->publicationWithUUID(devicePublicationUUID(51));
    ASSERT_TRUE(filed);
    // The bundle is the row id of another publication, left as a plain 64-bit integer and not
    // resolved to a record.
    EXPECT_EQ(filed->bundle(), QVariant(qint64(100002)));
    EXPECT_FALSE(coordinator->publicationWithUUID(QString()));
    // This query names no table, so there is no class to build records of and the row is dropped.
    EXPECT_TRUE(coordinator->selectRecordsForSQL(QStringLiteral("SELECT 1")).isEmpty());
    const auto details = coordinator->selectRecordsForSQL(
        QStringLiteral("SELECT * FROM PublicationDetail WHERE publication = ?"), {50});
    ASSERT_EQ(details.size(), 1);
    EXPECT_EQ(details.first()->objectClass().className(), QStringLiteral("PublicationDetail_iOS"));
}

TEST_F(DeviceImportTest, TheRecordClassIsTheTableAfterTheFirstFrom)
{
    // The search is case-sensitive: "from" in lower case finds nothing. A closing semicolon is not
    // part of the name, and what follows the table, such as a WHERE clause, is ignored.
    const QList<std::pair<QString, QString>> cases{
        {QStringLiteral("SELECT Publication.* FROM Publication WHERE x = 1"), QStringLiteral("Publication")},
        {QStringLiteral("SELECT * FROM Collection;"), QStringLiteral("Collection")},
        {QStringLiteral("SELECT * FROM SyncEvent"), QStringLiteral("SyncEvent")},
        {QStringLiteral("SELECT 1"), QString()},
        {QStringLiteral("select * from Author"), QString()},
    };
    for (const auto& [sql, table] : cases)
        EXPECT_EQ(zr::storage::tableOfQuery(sql), table) << sql.toStdString();
}

TEST_F(DeviceImportTest, TheFixedQueriesAnswerTheDeviceTree)
{
    const auto coordinator = openedCoordinator(makeDeviceLibrary(QStringLiteral("device.db"), 100));
    QStringList roots;
    for (const auto& collection : coordinator->syncableCollections())
        roots.append(collection->name());
    // Methods is missing here because it lies under Reading: this query gives the top level, and
    // childrenForCollection gives the next one down.
    EXPECT_EQ(roots, (QStringList{QStringLiteral("Projects"), QStringLiteral("Reading"), QStringLiteral("Unfiled Publications")}));

    const auto reading = coordinator->syncableCollections().value(1);
    ASSERT_TRUE(reading);
    const auto children = coordinator->childrenForCollection(*reading);
    ASSERT_EQ(children.size(), 1);
    EXPECT_EQ(children.first()->name(), QStringLiteral("Methods"));
    // 5, 10, ... 100: one row each, however the join pairs them.
    EXPECT_EQ(coordinator->publicationsForCollection(*reading).size(), 20);

    // A set, because the order of unfiled publications is not part of what is checked here.
    QSet<QString> unfiled;
    for (const auto& publication : coordinator->unfiledPublications())
        unfiled.insert(publication->uuid());
    EXPECT_TRUE(unfiled.contains(devicePublicationUUID(1)));
    EXPECT_FALSE(unfiled.contains(devicePublicationUUID(17))); // in Hidden: a manual collection files it
    EXPECT_FALSE(unfiled.contains(devicePublicationUUID(5)));
    EXPECT_FALSE(unfiled.contains(devicePublicationUUID(82))); // marked deleted
    EXPECT_FALSE(unfiled.contains(QStringLiteral("DEV-PUB-TYPE150")));

    // Both look-ups need their two identifiers. An empty one gives no event, even though the other
    // matches a row, and the deletion below refuses an empty remote identifier in the same way.
    EXPECT_FALSE(coordinator->syncEventForDeviceID(devicePublicationUUID(1), QString()));
    EXPECT_FALSE(coordinator->syncEventForDeviceIDAndSenderID(QString(), libraryID));
    EXPECT_FALSE(coordinator->deleteSyncEventsForRemoteID(QString()));
    // In the device's events, deviceid names the object on the device, remoteid the library's
    // object and senderid the library. Device publication 3 is thus tied to LIB-PUB-00003.
    const auto event = coordinator->syncEventForDeviceIDAndSenderID(devicePublicationUUID(3), libraryID);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->objectClass().className(), QStringLiteral("SyncEvent_iOS"));
    EXPECT_EQ(event->valueOfProperty(QStringLiteral("remoteid")).toString(), QStringLiteral("LIB-PUB-00003"));

    // The collection a sync event names, not the first row of the table.
    ASSERT_TRUE(coordinator->executeSQL(QStringLiteral("INSERT INTO SyncEvent (uuid, deviceid, remoteid, senderid) "
                                                       "VALUES ('E', 'DEV-COLL-PROJECTS', 'LIB-COLL-1', ?)"),
        {libraryID}));
    const auto named = coordinator->collectionForRemoteID(QStringLiteral("LIB-COLL-1"));
    ASSERT_TRUE(named);
    EXPECT_EQ(named->name(), QStringLiteral("Projects"));
    EXPECT_FALSE(coordinator->collectionForRemoteID(QStringLiteral("LIB-COLL-NONE")));
    // Deleting the event cuts the link between the identifiers, so the same look-up finds nothing
    // afterwards, although the collection itself was not deleted.
    EXPECT_TRUE(coordinator->deleteSyncEventsForRemoteID(QStringLiteral("LIB-COLL-1"), libraryID));
    EXPECT_FALSE(coordinator->collectionForRemoteID(QStringLiteral("LIB-COLL-1")));
}

// --- Opening a device library for import

TEST_F(DeviceImportTest, AnEmptyDamagedOrForeignFileIsAClearErrorAndChangesNothing)
{
    const QDir home(zr::test::testHomePath());
    // Writes the content and gives the full path. The file is closed when the lambda returns, so
    // the bytes are on disk before anything opens it.
    const auto write = [&](const QString& name, const QByteArray& content) {
        QFile file(home.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return file.fileName();
    };
    // The first 4096 bytes stay as they are, so the file still begins like a sound database and
    // the damage shows only further in. From there each seventh byte changes: byte 4096 becomes 0
    // and byte 4103 becomes 0xD9.
    QByteArray damaged;
    {
        QFile good(makeDeviceLibrary(QStringLiteral("good.db"), 50));
        EXPECT_TRUE(good.open(QIODevice::ReadOnly));
        damaged = good.readAll();
        // Overwrite the pages after the schema with noise.
        for (qsizetype i = 4096; i < damaged.size(); i += 7)
            damaged[i] = char(i * 31);
    }
    const auto foreign = std::make_shared<ZRiOSPersistentStoreCoordinator>(write(QStringLiteral("foreign.db"), {}));
    // A sound SQLite file of another kind.
    {
        // Made with the sqlite3 command-line program, which must be on the path. Without the file,
        // its case below would report a missing file instead of a foreign one.
        QProcess sqlite;
        sqlite.start(QStringLiteral("sqlite3"), {home.filePath(QStringLiteral("other.db")), QStringLiteral("CREATE TABLE t (x);")});
        EXPECT_TRUE(sqlite.waitForFinished(30000));
    }
    // Each kind of failure has its own code. An empty file counts as damaged, not as foreign,
    // although SQLite itself would open it as a new database.
    const QList<std::pair<QString, qint64>> cases{
        {home.filePath(QStringLiteral("nothing-here.db")), ZRDeviceImportErrorNoFile},
        {write(QStringLiteral("empty.db"), {}), ZRDeviceImportErrorDamaged},
        {write(QStringLiteral("noise.db"), QByteArray(8192, 'x')), ZRDeviceImportErrorDamaged},
        {write(QStringLiteral("damaged.db"), damaged), ZRDeviceImportErrorDamaged},
        {home.filePath(QStringLiteral("other.db")), ZRDeviceImportErrorNotADeviceLibrary},
    };
    const QStringList before = snapshot();
    for (const auto& [path, code] : cases) {
        // A missing file has no checksum, and the empty value skips the comparison further down.
        const QByteArray original = QFileInfo::exists(path) ? checksumOf(path) : QByteArray();
        ZRDevice device(nullptr, store, libraryID);
        ZRError error;
        EXPECT_FALSE(device.openDeviceLibraryAtPath(path, &error)) << path.toStdString();
        EXPECT_EQ(error.domain(), ZRDeviceImportErrorDomain) << path.toStdString();
        EXPECT_EQ(error.code(), code) << path.toStdString();
        EXPECT_FALSE(error.localizedDescription().isEmpty());
        ZRError importError;
        // A device whose opening failed must refuse to import and must say so with an error, not
        // report an import of nothing.
        EXPECT_FALSE(device.import(&importError));
        EXPECT_FALSE(importError.isNull());
        if (!original.isEmpty()) {
            EXPECT_EQ(checksumOf(path), original) << path.toStdString();
        }
    }
    // Compared once after all the cases, so it covers the failed openings and the refused imports
    // together.
    EXPECT_EQ(snapshot(), before);
}

// --- Publications

TEST_F(DeviceImportTest, CandidatesAreAddedOldestFirstAndThoseExchangedBeforeAreSkipped)
{
    // Two sets of events matter here. The script's device library holds events for publications 1
    // to 10, and the loop below adds events to the test library for 11 to 16. Either kind can keep
    // a publication out, but by different steps.
    const QString path = makeDeviceLibrary(QStringLiteral("device.db"), 120);
    // The library knows device publications 11 to 15 from an earlier exchange
    // with this device; 16's library copy is gone.
    for (int i = 11; i <= 16; ++i) {
        const QString libraryUUID = QStringLiteral("LIB-PUB-%1").arg(i, 5, 10, QLatin1Char('0'));
        // Publication 16 gets an event and no library object, so its event leads nowhere. It must
        // then be imported again, which makes it the first one handled.
        if (i < 16) {
            const auto kept = controller->newPublicationOfType(400, 400, false, libraryUUID);
            fill(kept, {{QStringLiteral("title"), QStringLiteral("Kept %1").arg(i)}});
        }
        // In the library's events the third argument is the library's object, stored as device_id,
        // the fourth is the object on the device, stored as remote_id, and the last is the source.
        // That is the reverse of the device's own events.
        sync->newSyncEventOfType(ZRModelTypePublication, ZRSyncEventSubtypeExternalID, libraryUUID,
            devicePublicationUUID(i), deviceID);
    }

    QList<double> progress;
    QStringList handled;
    // The variable's address serves as the observer's identity; its value is not used.
    const int observer = 0;
    ZRNotificationCenter::defaultCenter().addObserver(&observer, ZRLegacyLibraryImportProgressUpdatedNotification, {},
        [&](const ZRNotification& notification) {
            progress.append(notification.userInfo().value(ZRLegacyLibraryImportProgressKey).toDouble());
            handled.append(zr::managedObject(notification) ? zr::managedObject(notification)->uuid() : QString());
        });
    auto device = openedDevice(path);
    // The first two maps come from the library's events and are inverse to each other. The third
    // comes from the events stored on the device and also leads from device to library
    // identifiers.
    EXPECT_EQ(device->localSyncEventMap().value(devicePublicationUUID(12)), QStringLiteral("LIB-PUB-00012"));
    EXPECT_EQ(device->localToRemoteSyncEventMap().value(QStringLiteral("LIB-PUB-00012")), devicePublicationUUID(12));
    EXPECT_EQ(device->remoteSyncEventMap().value(devicePublicationUUID(3)), QStringLiteral("LIB-PUB-00003"));
    std::optional<ZRDevice::PublicationList> imported;
    // An empty optional means that the import failed, and the block passes this on as its result.
    // A list without entries would still be a success.
    ASSERT_TRUE(store->transaction([&] {
        imported = device->importPublications();
        return imported.has_value();
    }));
    // The callback holds references to local variables, so it has to go before they do.
    ZRNotificationCenter::defaultCenter().removeObserver(&observer);

    // 111 candidates: 120 publications and the orphan less 1-10, which the
    // device's events exclude; 11-15 the library's events skip; the orphan's
    // container has no detail row.
    ASSERT_TRUE(imported);
    // 111 candidates, less the five known from the library's events and less the orphan, make 105,
    // one notification for each.
    EXPECT_EQ(imported->size(), 120 - 15);
    ASSERT_EQ(progress.size(), 120 - 15);
    // Skipped candidates do not move the progress: 16 comes after 11 to 15, yet it reports a
    // single step of 0.33 / 111, about 0.003. At that pace 105 steps end near 0.312, below the
    // 0.33 this stage may use.
    EXPECT_NEAR(progress.first(), 0.33 / 111, 1e-6);
    EXPECT_LT(progress.last(), 0.33);
    EXPECT_TRUE(std::is_sorted(progress.cbegin(), progress.cend()));
    // Oldest first: 16 ... 120 by creation, 50 and 100 (after 2038) last.
    EXPECT_EQ(handled.first(), devicePublicationUUID(16));
    EXPECT_EQ(handled.mid(handled.size() - 2), (QStringList{devicePublicationUUID(50), devicePublicationUUID(100)}));
    // One from each end of both excluded ranges. The library does know 11 and 15, but their events
    // have the device as source, so this look-up by another source finds nothing.
    for (int i : {1, 10, 11, 15})
        EXPECT_FALSE(importedPublication(i)) << i;
    EXPECT_FALSE(controller->objectWithExternalID(QStringLiteral("DEV-PUB-ORPHAN"), ZRExternalIDSourceTomely1iOS));
    EXPECT_FALSE(controller->objectWithExternalID(QStringLiteral("DEV-PUB-TYPE150"), ZRExternalIDSourceTomely1iOS));

    // Without its detail row a publication comes all the same.
    const auto noDetails = importedPublication(97);
    ASSERT_TRUE(noDetails);
    EXPECT_EQ(noDetails->title(), QStringLiteral("Device study 97"));

    // Publication 18 has its detail row, authors and journal, so it shows that values from several
    // device tables come together in one library object.
    const auto full = importedPublication(18);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->title(), QStringLiteral("Device study 18"));
    EXPECT_EQ(full->subtype(), 400);
    EXPECT_EQ(column(full, QStringLiteral("volume")).toString(), QStringLiteral("18"));
    EXPECT_EQ(people(full, 0), (QStringList{QStringLiteral("Author18@0"), QStringLiteral("Author25@1")}));
    const auto journal = controller->bundleForPublication(full);
    ASSERT_TRUE(journal);
    EXPECT_EQ(journal->title(), QStringLiteral("Journal of Device Studies 4"));
}

// The two records share a title and a DOI. Merging must add no second publication, must keep
// values the library has and must fill the empty ones.
TEST_F(DeviceImportTest, ADuplicateOnlyFillsWhatTheLibraryLacks)
{
    const QString path = makeDeviceLibrary(QStringLiteral("device.db"), 30);
    // The DOI is written into the device file before the device opens it. The coordinator is a
    // temporary and is released at the end of the statement.
    openedCoordinator(path)->executeSQL(
        QStringLiteral("UPDATE PublicationDetail SET doi = '10.1000/dev20' WHERE publication = 20"));
    const auto existing = publication({{QStringLiteral("title"), QStringLiteral("Device study 20")},
        {QStringLiteral("volume"), QStringLiteral("Library volume")}, {QStringLiteral("doi"), QStringLiteral("10.1000/dev20")}});
    existing->setExternalID(QStringLiteral("EARLIER"), ZRExternalIDSourceTomely1iOS);
    auto device = openedDevice(path);
    ASSERT_TRUE(device->import());

    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM Publication WHERE title = 'Device study 20'")), 1);
    EXPECT_EQ(column(existing, QStringLiteral("volume")).toString(), QStringLiteral("Library volume"));
    // The library's record was made without a date, so this value can only have come from the
    // device.
    EXPECT_FALSE(column(existing, QStringLiteral("publication_date")).toString().isEmpty());
    // It had an identifier from the device source already: it keeps it.
    EXPECT_EQ(texts(QStringLiteral("SELECT remote_id FROM SyncEvent WHERE device_id = ? AND source_id = ?"),
                  {existing->uuid(), ZRExternalIDSourceTomely1iOS}),
        QStringList{QStringLiteral("EARLIER")});
}

// --- Proxies

TEST_F(DeviceImportTest, CollectionTypesMapToProxyTypesAndOnlyManualAndSmartMapBack)
{
    // Types 0 and 5 keep their number, and the others tried here fall together to 1005. That loses
    // the original type, so the way back from 1005 has no answer and throws.
    const QList<std::pair<qint64, qint32>> cases{{0, 0}, {5, 5}, {10, 1005}, {999, 1005}, {1000, 1005}, {1103, 1005}};
    for (const auto& [collectionType, proxyType] : cases)
        EXPECT_EQ(zr::proxies::collectionProxyTypeForCollectionType(collectionType), proxyType) << collectionType;
    EXPECT_EQ(zr::proxies::collectionTypeFromCollectionProxyType(0), 0);
    EXPECT_EQ(zr::proxies::collectionTypeFromCollectionProxyType(5), 5);
    EXPECT_THROW(zr::proxies::collectionTypeFromCollectionProxyType(1005), ZRInvalidArgumentException);

    // Name and type decide together. The smart collection with this name becomes 1005, while a
    // manual one of the same name remains an ordinary collection of type 0.
    const auto smartUnfiled = collections->newCollectionWithName(QStringLiteral("Unfiled Publications"), 5, nullptr);
    const auto manualUnfiled = collections->newCollectionWithName(QStringLiteral("Unfiled Publications"), 0, nullptr);
    const auto proxies = zr::proxies::proxiesForCollections({smartUnfiled, manualUnfiled});
    ASSERT_EQ(proxies.size(), 2);
    EXPECT_EQ(proxies.at(0)->type(), 1005);
    EXPECT_EQ(proxies.at(0)->localUID(), smartUnfiled->uuid());
    EXPECT_EQ(proxies.at(1)->type(), 0);
    EXPECT_EQ(zr::proxies::iconNameForCollectionProxy(*proxies.at(0)), QStringLiteral("collection_smart"));
    EXPECT_EQ(zr::proxies::iconNameForCollectionProxy(*proxies.at(1)), QStringLiteral("collection_blue"));
    // A remote identifier alone changes the icon: the name gets the ending "_remote".
    proxies.at(1)->setRemoteUID(QStringLiteral("R"));
    EXPECT_EQ(zr::proxies::iconNameForCollectionProxy(*proxies.at(1)), QStringLiteral("collection_blue_remote"));
}

TEST_F(DeviceImportTest, ADisplayNameCountsThePublications)
{
    auto tree = ZRCollectionProxyTree::create();
    const auto reading = tree->addCopyAsRootNode(ZRCollectionProxy::create(QStringLiteral("Reading")));
    EXPECT_EQ(zr::proxies::nameStringForCollectionProxy(*reading), QStringLiteral("Reading"));
    for (int i = 0; i < 3; ++i)
        reading->addOrMergePublication(tree->addPublication(QString::number(i), {}, QStringLiteral("P%1").arg(i)));
    // The name was already asked for while the collection was empty, so cached publications are
    // dropped before they are counted again.
    reading->clearCachedPublications();
    EXPECT_EQ(zr::proxies::nameStringForCollectionProxy(*reading), QStringLiteral("Reading (3 publications)"));

    auto unnamed = ZRCollectionProxy::create();
    EXPECT_EQ(zr::proxies::nameStringForCollectionProxy(*unnamed), QStringLiteral("Unknown"));
    // The identifier decides, not the name: "All" is shown as "Whole library".
    auto whole = ZRCollectionProxy::create(QStringLiteral("All"), zr::proxies::wholeLibraryUID);
    EXPECT_EQ(zr::proxies::nameStringForCollectionProxy(*whole), QStringLiteral("Whole library"));
    EXPECT_EQ(zr::proxies::iconNameForCollectionProxy(*whole), QStringLiteral("collection_library_small"));
}

// Adds a smart collection proxy of that name and local identifier under `parent`.
std::shared_ptr<ZRCollectionProxy> addSmartChild(
    const std::shared_ptr<ZRCollectionProxy>& parent, const QString& name, const QString& localUID)
{
    // The type is set before adding, since adding a smart child is what starts its loading. Use
    // the returned proxy and not this one: the tree takes a copy.
    auto smart = ZRCollectionProxy::create(name, localUID);
    smart->setType(ZRCollectionProxyTypeSmart);
    return parent->addChildCollection(smart);
}

// A smart child added to a proxy tree loads its collection of the process's
// library by itself: updating at once, filled when the collection reloads.
class SmartChildOfTheLibrary : public zr::test::plugins::LibraryFixture { };

TEST_F(SmartChildOfTheLibrary, AddingASmartChildLoadsItsLibraryCollection)
{
    // The controllers come from the process's library, because a proxy tree looks there by itself.
    // A collection in a separate test store would not be found.
    const auto collections = std::dynamic_pointer_cast<ZRCollectionsController>(
        library()->controllerOfClass(ZRCollectionsController::controllerClassName));
    const auto publications = std::dynamic_pointer_cast<ZRPublicationsController>(
        library()->controllerOfClass(ZRPublicationsController::controllerClassName));
    ASSERT_TRUE(collections && publications);
    // The collection itself is a manual one. The loading depends on the type of the proxy, not on
    // that of the collection it stands for.
    const auto collection = collections->newCollectionWithName(QStringLiteral("Recent"), 0, nullptr);
    const auto work = publications->newPublicationOfType(
        ZRPublication::publicationTypeForPublicationSubtype(400), 400, false);
    publications->addPublication(work, collection);

    auto tree = ZRCollectionProxyTree::create();
    const auto root = tree->addCopyAsRootNode(ZRCollectionProxy::create(QStringLiteral("Root")));
    const auto child = addSmartChild(root, QStringLiteral("Recent"), collection->uuid());
    ASSERT_TRUE(child);
    EXPECT_TRUE(child->isUpdating());

    // A progress of 0 marks a reload as finished. It is set before the notification, since the
    // observer reads it from the collection on arrival.
    collection->setProgress(0);
    zr::postNotificationForReloadingManagedObject(ZRNotificationCenter::defaultCenter(), collection);
    // The proxy is filled while the main loop runs, so the test has to let it run and not look at
    // the result at once. The limit of ten seconds ends the wait if nothing comes.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return !child->isUpdating(); }, std::chrono::seconds(10)));
    ASSERT_EQ(child->orderedPublications().size(), 1);
    EXPECT_EQ(child->orderedPublications().first()->localUID(), work->uuid());

    // A smart child whose collection the library does not hold stays as copied.
    EXPECT_FALSE(addSmartChild(root, QStringLiteral("Gone"), QStringLiteral("no-such-collection"))->isUpdating());
}

// Here the test asks for the filling itself, with a callback, so that it can check which
// notifications count and how often the callback runs.
TEST_F(DeviceImportTest, ASmartProxyIsFilledOnceItsCollectionHasReloaded)
{
    const auto collection = collections->newCollectionWithName(QStringLiteral("Recent"), 0, nullptr);
    const auto other = collections->newCollectionWithName(QStringLiteral("Other"), 0, nullptr);
    const auto first = publication({{QStringLiteral("title"), QStringLiteral("First")}});
    const auto second = publication({{QStringLiteral("title"), QStringLiteral("Second")}});
    controller->addPublication(first, collection);
    controller->addPublication(second, collection);

    auto tree = ZRCollectionProxyTree::create();
    const auto root = tree->addCopyAsRootNode(ZRCollectionProxy::create(QStringLiteral("Root")));
    const auto child = addSmartChild(root, QStringLiteral("Recent"), collection->uuid());
    ASSERT_TRUE(child);
    // The right tree adds 1 and any other adds 100. A final value of 1 thus shows both that the
    // callback ran once and that it was given the tree of the child.
    int finished = 0;
    const auto token = zr::proxies::fillProxyWhenCollectionReloads(
        child, [&](const std::shared_ptr<ZRCollectionProxyTree>& done) { finished += done == tree ? 1 : 100; });
    EXPECT_TRUE(child->isUpdating());
    // Pending events are handled right after the notification, so work that it queued has had its
    // chance before the next check. Without this, the checks that nothing happened would prove
    // little.
    const auto announce = [](const std::shared_ptr<ZRCollection>& reloaded) {
        zr::postNotificationForReloadingManagedObject(ZRNotificationCenter::defaultCenter(), reloaded);
        QCoreApplication::processEvents();
    };

    // Neither notification may fill the proxy: the first is about another collection, and the
    // second comes while the progress of 0.5 says that loading still goes on.
    announce(other);
    collection->setProgress(0.5);
    announce(collection);
    EXPECT_TRUE(child->isUpdating());
    EXPECT_TRUE(child->publications().isEmpty());
    EXPECT_EQ(finished, 0);

    collection->setProgress(0);
    announce(collection);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return finished > 0; }, std::chrono::seconds(10)));
    EXPECT_FALSE(child->isUpdating());
    QStringList members;
    for (const auto& member : child->orderedPublications())
        members.append(member->localUID());
    // Both lists are sorted, because only the membership is checked and not the order.
    members.sort();
    QStringList expected{first->uuid(), second->uuid()};
    expected.sort();
    EXPECT_EQ(members, expected);
    // Filled once: later announcements are not observed.
    announce(collection);
    EXPECT_EQ(finished, 1);
    ZRNotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(DeviceImportTest, TheDeviceTreeHoldsEachPublicationOnceAndNamesKnownUnfiledOnes)
{
    const QString path = makeDeviceLibrary(QStringLiteral("device.db"), 70);
    // Device publication 1 is tied to a library identifier. The event alone is enough for the
    // tree: no publication LIB-KNOWN exists in the library.
    sync->newSyncEventOfType(
        ZRModelTypePublication, ZRSyncEventSubtypeExternalID, QStringLiteral("LIB-KNOWN"), devicePublicationUUID(1), deviceID);
    auto device = openedDevice(path);
    const auto tree = zr::proxies::syncableCollectionsTreeForDevice(*device);

    QStringList roots;
    for (const auto& root : tree->orderedRootNodes())
        roots.append(QStringLiteral("%1:%2").arg(root->name()).arg(root->type()));
    // The unfiled collection comes first here and has its own proxy type 1005, while the
    // coordinator's query gives it last, by name.
    EXPECT_EQ(roots, (QStringList{QStringLiteral("Unfiled Publications:1005"), QStringLiteral("Projects:0"),
                         QStringLiteral("Reading:0")}));
    const auto reading = tree->collectionWithRemoteUID(QStringLiteral("DEV-COLL-READING"));
    const auto methods = tree->collectionWithRemoteUID(QStringLiteral("DEV-COLL-METHODS"));
    const auto statistics = tree->collectionWithRemoteUID(QStringLiteral("DEV-COLL-STATISTICS"));
    ASSERT_TRUE(reading && methods && statistics);
    EXPECT_EQ(methods->parent(), reading);
    EXPECT_EQ(statistics->parent(), methods);
    EXPECT_FALSE(tree->collectionWithRemoteUID(QStringLiteral("DEV-COLL-HIDDEN")));

    // 35 is filed in Reading and in Methods: one proxy in both.
    const auto shared = tree->publicationWithRemoteUID(devicePublicationUUID(35));
    ASSERT_TRUE(shared);
    EXPECT_TRUE(reading->publications().contains(shared.get()));
    EXPECT_TRUE(methods->publications().contains(shared.get()));
    // No library event names publication 35, so its proxy has a remote identifier and no local
    // one.
    EXPECT_TRUE(shared->localUID().isEmpty());

    const auto known = tree->publicationWithRemoteUID(devicePublicationUUID(1));
    ASSERT_TRUE(known);
    // The local identifier comes from the event added above, which is how the tree marks what the
    // library already knows.
    EXPECT_EQ(known->localUID(), QStringLiteral("LIB-KNOWN"));
    EXPECT_TRUE(tree->unfiledPublications().contains(known.get()));
}

// --- Collections and annotations

TEST_F(DeviceImportTest, CollectionsArriveDepthFirstWithTheirImportedMembers)
{
    const QString path = makeDeviceLibrary(QStringLiteral("device.db"), 140);
    // Projects came over before and was renamed in the library.
    const auto projects = collections->newCollectionWithName(QStringLiteral("My projects"), 0, nullptr);
    // The external identifier ties the renamed collection to the one on the device. Matching by
    // name would fail and add a second collection.
    projects->setExternalID(QStringLiteral("DEV-COLL-PROJECTS"), ZRExternalIDSourceiOS);
    auto device = openedDevice(path);
    QList<std::shared_ptr<ZRCollection>> imported;
    ASSERT_TRUE(store->transaction([&] {
        // The publications must be there first: a collection takes in the members it finds in the
        // library. Both steps share one transaction, and the block returns true to keep their
        // result.
        EXPECT_TRUE(device->importPublications());
        imported = device->importCollections();
        return true;
    }));

    QStringList names;
    for (const auto& collection : imported)
        names.append(collection->name());
    // A parent stands before its children, so that it exists when they are attached to it:
    // Reading, then Methods, then Statistics. The known collection keeps its library name.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Unfiled Publications"), QStringLiteral("My projects"),
                         QStringLiteral("Reading"), QStringLiteral("Methods"), QStringLiteral("Statistics")}));
    EXPECT_EQ(imported.at(1), projects);
    EXPECT_EQ(imported.at(3)->parentCollection(), imported.at(2));
    EXPECT_EQ(imported.at(4)->parentCollection(), imported.at(3));
    // A top-level device collection has no parent of its own and is placed under the library's
    // divider for collections.
    EXPECT_EQ(imported.at(2)->parentCollection(), collections->collectionsDivider());
    EXPECT_EQ(device->remoteCollectionHierarchy()->name(), QStringLiteral("Remote Collections"));
    EXPECT_EQ(device->remoteCollectionHierarchy()->uuid(), deviceID);

    // Statistics: 11, 22 ... 132, all imported.
    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM CollectionItem WHERE collection = ?"),
                  {imported.at(4)->uuid()}),
        12);
    EXPECT_TRUE(imported.at(2)->containsPublication(*importedPublication(15)));
    // 5 and 10 stayed on the device side.
    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM CollectionItem WHERE collection = ?"),
                  {imported.at(2)->uuid()}),
        28 - 2);
}

TEST_F(DeviceImportTest, OnlyExactTwinAnnotationsAreCleanedOnEachSide)
{
    const QString path = makeDeviceLibrary(QStringLiteral("device.db"), 48);
    auto device = openedDevice(path);
    // Counts device annotations through the opened device's own coordinator. A failed query gives
    // -1, which matches none of the expected counts, whereas 0 would pass for a successful
    // cleaning.
    const auto deviceCount = [&](const QString& condition) {
        const auto rows = device->libraryStoreCoordinator()->executeQuery(
            QStringLiteral("SELECT COUNT(*) AS n FROM Annotation WHERE ") + condition);
        return rows && !rows->isEmpty() ? rows->first().value(QStringLiteral("n")).toLongLong() : -1;
    };
    // Three library highlights alike, and one with other text.
    for (const QString& uuid : {QStringLiteral("L1"), QStringLiteral("L2"), QStringLiteral("L3"), QStringLiteral("L4")}) {
        // The four rows agree in type, file, page, rectangles and date. L4 differs in its text
        // alone, and that must be enough to keep it.
        ASSERT_TRUE(store->executeSQL(QStringLiteral("INSERT INTO Annotation (uuid, type, object_id, page_nr, rectangles, "
                                                     "text, created_at) VALUES (?, 2, 'FILE', 3, 'X', ?, 100)"),
            {uuid, uuid == QStringLiteral("L4") ? QStringLiteral("other") : QStringLiteral("same")}));
        sync->newSyncEventOfType(ZRModelTypeAnnotation, ZRSyncEventSubtypeExternalID, uuid, QStringLiteral("R-") + uuid,
            QStringLiteral("source"));
    }
    ASSERT_TRUE(device->cleanupAnnotations());

    // L1 stands for the three twins and L4 stays. The events of the deleted rows go too, so that
    // no event names a missing annotation, while those of the remaining two are kept.
    EXPECT_EQ(texts(QStringLiteral("SELECT uuid FROM Annotation ORDER BY uuid")),
        (QStringList{QStringLiteral("L1"), QStringLiteral("L4")}));
    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM SyncEvent WHERE device_id IN ('L2', 'L3')")), 0);
    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM SyncEvent WHERE device_id IN ('L1', 'L4')")), 2);
    // Device: the copies of 20 and 40 go, the highlights of 24 and 48 with
    // other text stay, as do the originals.
    EXPECT_EQ(deviceCount(QStringLiteral("uuid LIKE '%-COPY'")), 0);
    EXPECT_EQ(deviceCount(QStringLiteral("uuid LIKE '%-OTHER'")), 2);
    // Every fourth publication has a note and a highlight: 48 / 4 = 12 of each, 24 in all.
    // Originals such as DEV-NOTE-00012 have two hyphens, so the pattern with three leaves out
    // identifiers with a further ending.
    EXPECT_EQ(deviceCount(QStringLiteral("type IN (0, 2) AND uuid NOT LIKE '%-%-%-%'")), 24);
}

TEST_F(DeviceImportTest, NotesAndHighlightsOfImportedPublicationsArriveOnce)
{
    const QString path = makeDeviceLibrary(QStringLiteral("device.db"), 40);
    auto device = openedDevice(path);
    ASSERT_TRUE(device->import());

    // Notes and highlights of 12 ... 40 (4 and 8 were never imported), the
    // device copies of 20 and 40 cleaned before; underlines never read.
    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM Annotation WHERE type = 0")), 8);
    // The one extra is the second highlight of 24. Its text differs, so it is no twin and comes
    // over as well.
    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM Annotation WHERE type = 2")), 8 + 1);
    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM Annotation WHERE type = 3")), 0);
    const auto note = std::dynamic_pointer_cast<ZRAnnotation>(
        annotations->objectWithExternalID(QStringLiteral("DEV-NOTE-00012"), ZRExternalIDSourceiOS));
    ASSERT_TRUE(note);
    EXPECT_EQ(note->type(), 0);
    EXPECT_EQ(note->page_nr(), 1);
    // The publication has no file yet: the note waits for one.
    EXPECT_EQ(note->object_id(), QStringLiteral("-1"));
    // While object_id holds the placeholder, this property is what ties the note to its
    // publication, by the library's identifier and not the device's.
    EXPECT_EQ(note->extensiblePropertyForKey(QStringLiteral("publication_uuid")).toString(), importedPublication(12)->uuid());
    const auto highlight = std::dynamic_pointer_cast<ZRAnnotation>(
        annotations->objectWithExternalID(QStringLiteral("DEV-HIGHLIGHT-00016"), ZRExternalIDSourceiOS));
    ASSERT_TRUE(highlight);
    EXPECT_EQ(highlight->text(), QStringLiteral("Marked 16"));
    EXPECT_EQ(highlight->page_nr(), 2);
}

TEST_F(DeviceImportTest, ImportingTwiceGivesTheLibraryOfOneImportAndTheDeviceFileStaysAsItWas)
{
    const QString path = makeDeviceLibrary(QStringLiteral("device.db"), 300);
    // Taken before the first opening, so that the comparison at the end covers opening and
    // importing, both done twice.
    const QByteArray original = checksumOf(path);
    {
        // The device is released at the end of the block, so the second import starts from a newly
        // opened file and has just the library's records to recognise what came before.
        auto first = openedDevice(path);
        ASSERT_TRUE(first->import());
    }
    const QStringList once = snapshot();
    // Lower bounds that keep the comparison below from passing on two empty imports. Of the 300
    // publications, the device's events exclude ten; every fourth has notes and highlights.
    EXPECT_GT(number(QStringLiteral("SELECT COUNT(*) FROM Publication")), 280);
    EXPECT_GT(number(QStringLiteral("SELECT COUNT(*) FROM Annotation")), 100);
    {
        auto second = openedDevice(path);
        ASSERT_TRUE(second->import());
    }
    EXPECT_EQ(snapshot(), once);
    // The import also deletes twin annotations on the device side, yet the file must stay the same
    // byte for byte, so these deletions may not reach it. A leftover journal would be a sign of an
    // unfinished write.
    EXPECT_EQ(checksumOf(path), original);
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-journal")));
}

} // namespace
