// Merges of real library stores checked by SQLite's own tools: the sqlite3
// program's integrity check after every merge, and its foreign-key check on a
// copy of each merged library whose tables get REFERENCES from the entity
// model. Two computers edit apart and exchange their patches both ways.

#include "ZRFoundation/storage/library/ZRLibraryManager.h"
#include "ZRFoundation/storage/store/ZREntityModel.h"
#include "ZRFoundation/sync/merge/ZRDatabaseMerging.h"
#include "ZRFoundation/sync/merge/ZRMergeContext.h"
#include "tests/sync/merge/MergeTestSupport.h"

#include <QFileInfo>

#include <atomic>
#include <thread>

using namespace zr::test::merge;
using zr::test::storage::runSqlite3;

namespace {

// The store's current revision as a patch file; the store then starts a new revision.
QString realCheckExport(TestLibraryStore& store, const QString& folder)
{
    const QString revision = store.currentRevisionID();
    const QString path = QDir(folder).filePath(revision);
    EXPECT_TRUE(trigger::DBPatch(store.db()->databaseHandle(), path.toStdString(), {revision.toStdString()}).create());
    store.refreshRevisionID(true, true);
    return path;
}

// Merges the patch into the store through the shared merge context, then checks the file with sqlite3.
void realCheckMerge(const std::shared_ptr<TestLibraryStore>& store, const QString& patch)
{
    const auto context = ZRMergeContext::defaultMergeContext();
    context->setPersistentLibraryStoreCoordinator(store);
    ZRError error;
    EXPECT_TRUE(context->mergeLocalDatabaseAtPath(store->databasePath(), patch, QVariant(), &error))
        << error.debugDescription().toStdString();
    EXPECT_TRUE(error.isNull()) << error.debugDescription().toStdString();
    context->setPersistentLibraryStoreCoordinator(nullptr);
    const auto integrity = runSqlite3(store->databasePath(), QStringLiteral("PRAGMA integrity_check;"));
    EXPECT_EQ(integrity.output, QStringLiteral("ok")) << integrity.errors.toStdString();
}

// The dangling links of the store's library as SQLite sees them: a copy whose tables declare
// REFERENCES for every relationship of the entity model, checked by PRAGMA foreign_key_check.
QString realCheckDanglingLinks(TestLibraryStore& store, const QString& name)
{
    const auto model = ZREntityModel::modelNamed(QStringLiteral("Tomely"));
    EXPECT_TRUE(model);
    if (!model)
        return QStringLiteral("<no model>");
    const QString copy = zr::test::homePath(name);
    QFile::remove(copy);
    QString script = QStringLiteral("ATTACH '%1' AS merged;\n").arg(store.databasePath());
    for (const ZREntityDescription& entity : model->entities()) {
        if (entity.isAbstract() || entity.name() == QStringLiteral("Metadata")
            || entity.name() == QStringLiteral("LocalMetadata"))
            continue;
        QStringList columns;
        QStringList names;
        for (const ZRPropertyDescription& property : entity.properties()) {
            names.append(property.name());
            if (property.name() == QStringLiteral("uuid"))
                columns.append(QStringLiteral("uuid TEXT UNIQUE"));
            else if (property.isRelationship())
                columns.append(QStringLiteral("%1 REFERENCES %2(uuid)").arg(property.name(), property.destinationEntityName()));
            else
                columns.append(property.name());
        }
        script += QStringLiteral("CREATE TABLE %1 (%2);\nINSERT INTO %1 (%3) SELECT %3 FROM merged.%1;\n")
                      .arg(entity.name(), columns.join(QStringLiteral(", ")), names.join(QStringLiteral(", ")));
    }
    script += QStringLiteral("DETACH merged;\nPRAGMA foreign_key_check;\n");
    const auto result = runSqlite3(copy, script);
    EXPECT_EQ(result.exitCode, 0) << result.errors.toStdString();
    return result.output;
}

// The uuids of the rows of the tables a merge touched, one line per table.
QStringList realCheckRows(TestLibraryStore& store)
{
    QStringList lines;
    for (const char* table : {"Publication", "Author", "OrderedAuthor", "Collection", "CollectionItem", "PDF"}) {
        const QString name = QString::fromLatin1(table);
        // A publication's container is a link too.
        const QString link = name == QStringLiteral("Publication") ? QStringLiteral("ifnull(bundle, '')") : QStringLiteral("''");
        const QStringList uuids = zr::test::storage::rowsOf(store,
            QStringLiteral("SELECT uuid, %1 AS link FROM %2 ORDER BY uuid").arg(link, name),
            {QStringLiteral("uuid"), QStringLiteral("link")});
        lines.append(QString::fromLatin1(table) + QStringLiteral(": ") + uuids.join(QLatin1Char(' ')));
    }
    return lines;
}

TEST(MergeRealCheck, DeletionsOnOneComputerAndLinksAddedOnTheOtherEndAlikeWithoutDanglingLinks)
{
    MergeLibraries libraries;
    libraries.shareGlobalID();
    auto& a = *libraries.a;
    auto& b = *libraries.b;
    // A makes the publication and the container; B receives them.
    ASSERT_TRUE(a.executeSQL(QStringLiteral("INSERT INTO Publication (uuid, title) VALUES ('P', 'Deleted on A')")));
    ASSERT_TRUE(a.executeSQL(QStringLiteral("INSERT INTO Publication (uuid, title) VALUES ('C', 'Container')")));
    realCheckMerge(libraries.b, realCheckExport(a, libraries.patches));
    const QString danglingBefore = realCheckDanglingLinks(a, QStringLiteral("before.db"));

    // A deletes both; B meanwhile files P in a collection, attaches a file, adds an author and
    // adds an article to the container.
    ASSERT_TRUE(a.executeSQL(QStringLiteral("DELETE FROM Publication WHERE uuid IN ('P', 'C')")));
    for (const char* sql : {"INSERT INTO Collection (uuid, name, type) VALUES ('K', 'Reading', 0)",
             "INSERT INTO CollectionItem (uuid, collection, object_id) VALUES ('KI', 'K', 'P')",
             "INSERT INTO PDF (uuid, object_id, path) VALUES ('F', 'P', 'paper.pdf')",
             "INSERT INTO Author (uuid, surname) VALUES ('X', 'Noether')",
             "INSERT INTO OrderedAuthor (uuid, author_id, object_id, priority) VALUES ('XA', 'X', 'P', 0)",
             "INSERT INTO Publication (uuid, title, bundle) VALUES ('ART', 'Article', 'C')"}) {
        ASSERT_TRUE(b.executeSQL(QString::fromLatin1(sql))) << sql;
    }
    const QString fromA = realCheckExport(a, libraries.patches);
    const QString fromB = realCheckExport(b, libraries.patches);
    realCheckMerge(libraries.b, fromA);
    realCheckMerge(libraries.a, fromB);

    EXPECT_EQ(realCheckRows(a), realCheckRows(b));
    for (TestLibraryStore* store : {&a, &b}) {
        EXPECT_EQ(zr::test::storage::rowsOf(*store,
                      QStringLiteral("SELECT (SELECT COUNT(*) FROM Publication WHERE uuid IN ('P', 'C')) || '/' || "
                                     "(SELECT COUNT(*) FROM CollectionItem WHERE uuid = 'KI') || '/' || (SELECT COUNT(*) "
                                     "FROM PDF WHERE uuid = 'F') || '/' || (SELECT COUNT(*) FROM OrderedAuthor WHERE "
                                     "uuid = 'XA') || '/' || (SELECT ifnull(bundle, 'none') FROM Publication WHERE uuid "
                                     "= 'ART') AS state"),
                      {QStringLiteral("state")}),
            QStringList{QStringLiteral("0/0/0/0/none")});
        EXPECT_EQ(realCheckDanglingLinks(*store, QStringLiteral("check.db")), danglingBefore);
    }
}

TEST(MergeRealCheck, ATieInOneMillisecondEndsWithTheLargerDevicesValueInEitherOrder)
{
    for (const bool aFirst : {true, false}) {
        MergeLibraries libraries(aFirst ? QStringLiteral("-a-first") : QStringLiteral("-b-first"));
        libraries.shareGlobalID();
        auto& a = *libraries.a;
        auto& b = *libraries.b;
        ASSERT_TRUE(a.executeSQL(QStringLiteral("INSERT INTO Publication (uuid, title) VALUES ('T', 'Base')")));
        realCheckMerge(libraries.b, realCheckExport(a, libraries.patches));
        ASSERT_TRUE(a.executeSQL(QStringLiteral("UPDATE Publication SET title = 'from A' WHERE uuid = 'T'")));
        ASSERT_TRUE(b.executeSQL(QStringLiteral("UPDATE Publication SET title = 'from B' WHERE uuid = 'T'")));
        // One time for both changes; each computer's own device id (one process stands for both
        // computers here, so the test names them).
        for (TestLibraryStore* store : {&a, &b}) {
            ASSERT_TRUE(store->executeSQL(QStringLiteral("UPDATE changeLog SET modifiedDate = 1900000000.25, device = ? "
                                                         "WHERE modUUID = 'T' AND modColumn = 'title'"),
                {store == &a ? QStringLiteral("7F0A-device-of-A") : QStringLiteral("10B2-device-of-B")}));
        }
        // The device ids the changes carry, compared as plain text.
        const auto deviceOf = [](TestLibraryStore& store) {
            return zr::test::storage::rowsOf(store,
                QStringLiteral("SELECT device FROM changeLog WHERE modUUID = 'T' AND modColumn = 'title'"),
                {QStringLiteral("device")})
                .value(0)
                .toUtf8();
        };
        ASSERT_NE(deviceOf(a), deviceOf(b));
        const QString expected = deviceOf(a) > deviceOf(b) ? QStringLiteral("from A") : QStringLiteral("from B");
        const QString fromA = realCheckExport(a, libraries.patches);
        const QString fromB = realCheckExport(b, libraries.patches);
        if (aFirst) {
            realCheckMerge(libraries.a, fromB);
            realCheckMerge(libraries.b, fromA);
        } else {
            realCheckMerge(libraries.b, fromA);
            realCheckMerge(libraries.a, fromB);
        }
        for (TestLibraryStore* store : {&a, &b}) {
            EXPECT_EQ(zr::test::storage::rowsOf(
                          *store, QStringLiteral("SELECT title FROM Publication WHERE uuid = 'T'"), {QStringLiteral("title")}),
                QStringList{expected})
                << aFirst;
        }
    }
}

TEST(MergeRealCheck, LibrariesMadeApartBecomeOneLibraryWithOneGlobalID)
{
    MergeLibraries libraries;
    ASSERT_NE(MergeLibraries::globalIDOf(libraries.a->databasePath()),
        MergeLibraries::globalIDOf(libraries.b->databasePath()));
    libraries.addPublicationOnB(QStringLiteral("Made on B"));
    ASSERT_TRUE(libraries.a->executeSQL(QStringLiteral("INSERT INTO Publication (uuid, title) VALUES ('MA', 'Made on A')")));
    const QString revisionOfA = libraries.a->currentRevisionID();
    const QString fromB = libraries.exportPatchOfB();
    ZRDatabaseMerging::sharedInstance();

    // Through the merging service, as sync runs apply them: A takes B's patch, then sends its own
    // (written after that merge) to B.
    for (const bool onA : {true, false}) {
        const auto store = onA ? libraries.a : libraries.b;
        const QString patch = onA ? fromB : QDir(libraries.patches).filePath(revisionOfA);
        if (!onA) {
            ASSERT_TRUE(trigger::DBPatch(libraries.a->db()->databaseHandle(), patch.toStdString(),
                {revisionOfA.toStdString()})
                    .create());
        }
        ZRMergeContext::defaultMergeContext()->setPersistentLibraryStoreCoordinator(store);
        ZRLibraryManager::defaultManager()->setPersistentLibraryStoreCoordinator(store);
        std::atomic<bool> finished{false};
        QList<ZRError> completions;
        std::thread worker([&, patch = patch] {
            ZRDatabaseMerging::mergeWithDatabases({patch}, QVariant(),
                [&](const std::shared_ptr<ZRMerge>&, const ZRError& error) { completions.append(error); });
            finished = true;
        });
        EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return finished.load(); }, std::chrono::seconds(60)));
        worker.join();
        ASSERT_EQ(completions.size(), 1);
        EXPECT_TRUE(completions.first().isNull()) << completions.first().debugDescription().toStdString();
    }
    ZRMergeContext::defaultMergeContext()->setPersistentLibraryStoreCoordinator(nullptr);
    ZRLibraryManager::defaultManager()->setPersistentLibraryStoreCoordinator(nullptr);

    EXPECT_EQ(MergeLibraries::globalIDOf(libraries.a->databasePath()),
        MergeLibraries::globalIDOf(libraries.b->databasePath()));
    for (const auto& store : {libraries.a, libraries.b}) {
        const QStringList titles = MergeLibraries::titles(*store);
        EXPECT_TRUE(titles.contains(QStringLiteral("Made on A")) && titles.contains(QStringLiteral("Made on B")));
    }
}

} // namespace
