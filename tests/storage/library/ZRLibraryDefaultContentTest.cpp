/*
 * Checks what a new library's database holds once its default metadata, collections and keywords
 * are written: settings and stamps, the host map, the root collections and an empty keyword table.
 * The metadata tests share one helper that writes in a transaction and then empties the cache.
 * Values are read through the store's getters, while row counts and identifiers come from direct
 * SQL. Creation times are held between two clock readings, which therefore have to enclose the
 * store calls.
 */
#include "ZRFoundation/foundation/Digests.h"
#include "ZRFoundation/foundation/UUID.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/storage/library/ZRHostIdentity.h"
#include "ZRFoundation/storage/library/ZRLibraryMetadataDefines.h"
#include "platform/plist/Gzip.h"
#include "tests/storage/library/MetadataTestSupport.h"

#include <gtest/gtest.h>

#include <QSet>

#include <chrono>

using namespace zr::test::storage;

namespace {

// Counts whole microseconds first and divides afterwards, which keeps the fraction. A double near
// today's epoch values has steps of about 0.0000002, fine enough to tell microseconds apart.
double nowInSeconds()
{
    return double(std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
                      .count())
        / 1e6;
}

std::shared_ptr<MetadataTestStore> storeWithDefaultMetadata()
{
    auto store = MetadataTestStore::opened();
    // EXPECT rather than ASSERT, because ASSERT macros return without a value and so can't stand
    // in a function that returns the store.
    EXPECT_TRUE(store->transaction([&] {
        store->createDefaultMetadata();
        return true;
    }));
    // What follows reads the table, not what the writes left in the cache.
    store->clearMetadataCache();
    return store;
}

TEST(LibraryDefaultContent, ANewLibraryHasItsDefaultSettings)
{
    auto store = storeWithDefaultMetadata();
    EXPECT_TRUE(store->metadataBoolValueForKey(ZRQuotivaAppEnabledKey));
    // The stored text is pinned beside the converted value: a getter that also took another
    // spelling for true would hide a changed stored form.
    EXPECT_EQ(store->storedValue(ZRQuotivaAppEnabledKey), QStringLiteral("YES"));
    EXPECT_FALSE(store->metadataBoolValueForKey(QStringLiteral("autoinstall_updates")));
    EXPECT_EQ(store->metadataValueForKey(ZRQuotivaAppHotkeyKey), QStringLiteral("262144-46"));
    EXPECT_EQ(store->metadataFloatValueForKey(QStringLiteral("imagebrowser_zoomlevel")), 0.5);
    EXPECT_EQ(store->metadataIntegerValueForKey(QStringLiteral("scanner_resolution")), 150);
    EXPECT_TRUE(
        store->metadataValueForKey(QStringLiteral("default_publication_style")).endsWith(QLatin1String("/styles/apa")));

    // The 57 settings and five stamps, one row each; two local stamps.
    const auto counts = store->executeQuery(QStringLiteral(
        "SELECT (SELECT count(DISTINCT key) FROM Metadata) AS keys, (SELECT count(*) FROM Metadata) AS rows_, "
        "(SELECT count(DISTINCT key) FROM LocalMetadata) AS localKeys, (SELECT count(*) FROM LocalMetadata) AS "
        "localRows"));
    ASSERT_TRUE(counts);
    // 57 settings and 5 stamps make 62. Distinct keys and rows are counted apart so that a key
    // written twice shows up, as 62 keys in 63 rows.
    EXPECT_EQ(counts->first().value(QStringLiteral("keys")).toLongLong(), 62);
    EXPECT_EQ(counts->first().value(QStringLiteral("rows_")).toLongLong(), 62);
    EXPECT_EQ(counts->first().value(QStringLiteral("localKeys")).toLongLong(), 2);
    EXPECT_EQ(counts->first().value(QStringLiteral("localRows")).toLongLong(), 2);
    // Every row has its own identifier.
    const auto uuids
        = store->executeQuery(QStringLiteral("SELECT count(DISTINCT uuid) AS n FROM Metadata WHERE uuid IS NOT NULL"));
    ASSERT_TRUE(uuids);
    // With 62 rows in the table, 62 distinct non-null values leave no room for a missing or shared
    // uuid.
    EXPECT_EQ(uuids->first().value(QStringLiteral("n")).toLongLong(), 62);
}

TEST(LibraryDefaultContent, ANewLibraryIsStampedWithItsIdentityAndCreationTime)
{
    const double before = nowInSeconds();
    auto store = storeWithDefaultMetadata();
    const double after = nowInSeconds();

    const QString local = store->localID();
    EXPECT_FALSE(local.isEmpty());
    EXPECT_EQ(store->localMetadataValueForKey(ZRLibraryCreatorIDKey), local);
    EXPECT_EQ(store->metadataValueForKey(ZRLibraryNameKey), QStringLiteral("Test Library"));
    const QString global = store->metadataValueForKey(ZRLibraryGlobalIDKey);
    EXPECT_TRUE(zr::isUUID(global)) << global.toStdString();
    EXPECT_EQ(store->globalID(), global);

    const std::shared_ptr<const ZRBundle> app = ZRBundle::appBundle();
    ASSERT_TRUE(app);
    EXPECT_EQ(store->metadataValueForKey(QStringLiteral("app_version")), app->bundleVersionString());

    const QString created = store->metadataValueForKey(QStringLiteral("created_at"));
    // Compared as text, so both stamps must carry the same reading down to the last digit.
    EXPECT_EQ(store->localMetadataValueForKey(QStringLiteral("last_opened")), created);
    // Takes what follows the first point: "1700000000.123456" gives "123456", six characters. A
    // value without a point gives an empty string and fails.
    EXPECT_EQ(created.section(QLatin1Char('.'), 1).size(), 6) << created.toStdString();
    // The microsecond of slack on either side absorbs the rounding to six decimals and back to a
    // double.
    EXPECT_GE(created.toDouble(), before - 0.000001);
    EXPECT_LE(created.toDouble(), after + 0.000001);

    const std::optional<QVariantMap> hosts = store->metadataDictionaryValueForKey(QStringLiteral("uuids"));
    ASSERT_TRUE(hosts.has_value());
    // Comparing the whole map also rules out a second host. The key is the digest of the host ID,
    // not the ID itself.
    EXPECT_EQ(*hosts, (QVariantMap{{zr::md5DigestString(ZRHostIdentity::hostID()), local}}));
}

TEST(LibraryDefaultContent, NoMetadataHoldsTheMachinesOwnIdentifier)
{
    const QString machine = ZRHostIdentity::machineIdentifier();
    // An empty string is contained in any text, so without this skip the search below would fail
    // on its first row.
    if (machine.isEmpty())
        GTEST_SKIP() << "this system offers no machine identifier";
    auto store = storeWithDefaultMetadata();
    for (const char* table : {"Metadata", "LocalMetadata"}) {
        const auto rows
            = store->executeQuery(QStringLiteral("SELECT key, value, data FROM %1").arg(QLatin1String(table)));
        ASSERT_TRUE(rows);
        for (const QVariantMap& row : *rows) {
            QByteArray data = row.value(QStringLiteral("data")).toByteArray();
            // Compressed bytes would hide the identifier from a text search, so gzipped data is
            // unpacked first and other data is read as it is.
            if (zr::isGzippedData(data))
                data = zr::ungzippedData(data);
            const QString text = row.value(QStringLiteral("key")).toString()
                + row.value(QStringLiteral("value")).toString() + QString::fromUtf8(data);
            EXPECT_FALSE(text.contains(machine, Qt::CaseInsensitive))
                << row.value(QStringLiteral("key")).toString().toStdString();
        }
    }
}

TEST(LibraryDefaultContent, TheCollectionsScriptMakesTheDividersAndKindRootsAtTheCreationTime)
{
    auto store = MetadataTestStore::opened();
    // Made before the scripts run: a failing script is only logged, so the log is where its error
    // would be seen.
    CapturedLog log;
    const double before = nowInSeconds();
    ASSERT_TRUE(store->transaction([&] {
        store->preloadCollections();
        store->preloadKeywords();
        return true;
    }));
    const double after = nowInSeconds();
    EXPECT_FALSE(log.contains(QStringLiteral("Error"))) << log.lines().join(QLatin1Char('\n')).toStdString();

    const auto rows = store->executeQuery(
        QStringLiteral("SELECT uuid, type, priority, parent, created_at, updated_at FROM Collection"));
    ASSERT_TRUE(rows);
    QSet<int> dividerPriorities;
    QSet<int> rootTypes;
    QSet<QString> identifiers;
    for (const QVariantMap& row : *rows) {
        for (const char* column : {"created_at", "updated_at"}) {
            const double time = row.value(QLatin1String(column)).toDouble();
            EXPECT_GE(time, before - 0.000001) << column;
            EXPECT_LE(time, after + 0.000001) << column;
        }
        // The query asks for parent, yet the row must lack it: an absent key stands for NULL here,
        // so these are all roots.
        EXPECT_FALSE(row.contains(QStringLiteral("parent")));
        EXPECT_TRUE(zr::isUUID(row.value(QStringLiteral("uuid")).toString()));
        identifiers.insert(row.value(QStringLiteral("uuid")).toString());
        const int type = row.value(QStringLiteral("type")).toInt();
        // Type 999 marks a divider, told apart by priority; other rows are told apart by type.
        // Sets swallow duplicates, so the row count further down is needed as well.
        if (type == 999)
            dividerPriorities.insert(row.value(QStringLiteral("priority")).toInt());
        else
            rootTypes.insert(type);
    }
    EXPECT_EQ(identifiers.size(), rows->size());
    EXPECT_EQ(dividerPriorities, (QSet<int>{50, 70, 100}));
    EXPECT_EQ(rootTypes, (QSet<int>{15, 20, 25, 30, 35, 110, 115, 125}));

    // The root collections as the collections controller lists them: the
    // dividers in priority order with the kinds between sources and the
    // user's collections.
    const auto roots = store->executeQuery(
        QStringLiteral("SELECT type, priority FROM Collection WHERE (type < 1000 AND parent IS NULL) "
                       "ORDER BY priority ASC, name COLLATE NOCASE, uuid ASC"));
    // 3 dividers and 8 kinds make 11. The size check also keeps at(10) within range.
    ASSERT_TRUE(roots && roots->size() == 11);
    EXPECT_EQ(roots->at(0).value(QStringLiteral("priority")).toInt(), 50);
    EXPECT_EQ(roots->at(1).value(QStringLiteral("priority")).toInt(), 70);
    // As rows come sorted by priority, 70 at index 1 and 100 at index 10 confine the eight rows
    // between them to 70 through 100.
    EXPECT_EQ(roots->at(10).value(QStringLiteral("priority")).toInt(), 100);

    const auto keywords = store->executeQuery(QStringLiteral("SELECT count(*) AS n FROM Keyword"));
    ASSERT_TRUE(keywords);
    EXPECT_EQ(keywords->first().value(QStringLiteral("n")).toLongLong(), 0);
}

TEST(LibraryDefaultContent, AFailingScriptIsLoggedAndTheOpeningGoesOn)
{
    auto store = MetadataTestStore::opened();
    // Without its table the script has to fail; the test passes if the call still returns and
    // leaves the message in the log.
    ASSERT_TRUE(store->executeSQL(QStringLiteral("DROP TABLE Collection")));
    CapturedLog log;
    store->preloadCollections();
    EXPECT_TRUE(log.contains(QStringLiteral("Error preloading collections")));
}

} // namespace
