// The merge session bridge: the private connection, the engine's callbacks as
// delegate calls, its exceptions as errors and the process-wide cancel flag.

#include "ZRFoundation/sync/merge/ZRMerge.h"
#include "ZRFoundation/sync/merge/ZRMergeNames.h"
#include "ZRFoundation/storage/store/ZREntityModel.h"
#include "tests/sync/merge/MergeTestSupport.h"

#include <QMap>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>

#include <QFileInfo>

using namespace zr::test::merge;

namespace {

class SessionRecordingDelegate : public ZRMergeDelegate {
public:
    void mergeDidUpdateStatus(ZRMerge&, const QString&) override { note(QStringLiteral("status")); }
    void mergeDidUpdateProgress(ZRMerge&, float) override { note(QStringLiteral("progress")); }
    void mergeDidInitialize(ZRMerge&) override { note(QStringLiteral("init")); }
    void mergeWillStart(ZRMerge&) override { note(QStringLiteral("start")); }
    void mergeDidCancel(ZRMerge&) override { note(QStringLiteral("cancel")); }
    void mergeDidEnd(ZRMerge&, const QStringList& revisions) override
    {
        note(QStringLiteral("end"));
        const std::lock_guard lock(mutex);
        applied = revisions;
    }
    QStringList calls() const
    {
        const std::lock_guard lock(mutex);
        return recorded;
    }

    mutable std::mutex mutex;
    QStringList recorded;
    QStringList applied;

private:
    void note(const QString& call)
    {
        const std::lock_guard lock(mutex);
        if (recorded.isEmpty() || recorded.last() != call)
            recorded.append(call);
    }
};

TEST(ZRMergeSession, AnUnopenableLibraryPathGivesCode16AndNoDelegateCall)
{
    auto delegate = std::make_shared<SessionRecordingDelegate>();
    // A database object whose file lies in a folder that does not exist.
    auto database = ZRSQLiteDatabase::databaseWithPath(zr::test::homePath(QStringLiteral("missing/folder/Database.tomelydb")));
    ZRCxxSyncSession session(database, QStringLiteral("patch"), zr::test::testHomePath(), delegate);
    ZRError error;
    EXPECT_FALSE(session.merge(&error));
    EXPECT_EQ(error.domain(), ZRMergeContextErrorDomain);
    EXPECT_EQ(error.code(), 16);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Failed to open a database handle for syncing: 0"));
    EXPECT_TRUE(delegate->calls().isEmpty());
}

TEST(ZRMergeSession, AFileTheEngineCannotAttachIsAnExceptionErrorAndACancellation)
{
    MergeLibraries libraries;
    const QString garbage = zr::test::homePath(QStringLiteral("Patches/not-a-database"));
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    auto delegate = std::make_shared<SessionRecordingDelegate>();
    ZRCxxSyncSession session(libraries.a->db(), QFileInfo(garbage).fileName(), QFileInfo(garbage).path(), delegate);
    ZRError error;
    EXPECT_FALSE(session.merge(&error));
    EXPECT_EQ(error.domain(), QStringLiteral("ZRMerge"));
    EXPECT_EQ(error.code(), 1);
    EXPECT_TRUE(error.localizedDescription().startsWith(QStringLiteral("Exception occurred during merging library: ")))
        << error.localizedDescription().toStdString();
    EXPECT_GT(error.localizedDescription().size(), QStringLiteral("Exception occurred during merging library: ").size());
    EXPECT_EQ(delegate->calls(), QStringList{QStringLiteral("cancel")});
}

TEST(ZRMergeSession, APatchMergesThroughThePrivateConnectionAndANewSessionClearsTheCancelFlag)
{
    MergeLibraries libraries;
    libraries.shareGlobalID();
    libraries.addPublicationOnB(QStringLiteral("From B"));
    const QString patch = libraries.exportPatchOfB();

    // A cancellation requested for an earlier file does not stop this one.
    auto earlier = std::make_shared<SessionRecordingDelegate>();
    ZRCxxSyncSession cancelled(libraries.a->db(), QStringLiteral("x"), QStringLiteral("y"), earlier);
    cancelled.shouldCancel();
    EXPECT_TRUE(ZRMerge::isCancelRequested());
    EXPECT_EQ(earlier->calls(), QStringList{QStringLiteral("cancel")});

    auto delegate = std::make_shared<SessionRecordingDelegate>();
    ZRCxxSyncSession session(libraries.a->db(), QFileInfo(patch).fileName(), QFileInfo(patch).path(), delegate);
    EXPECT_FALSE(ZRMerge::isCancelRequested());
    ZRError error;
    EXPECT_TRUE(session.merge(&error)) << error.debugDescription().toStdString();
    const QStringList calls = delegate->calls();
    ASSERT_GE(calls.size(), 4);
    EXPECT_EQ(calls.first(), QStringLiteral("init"));
    EXPECT_EQ(calls.at(1), QStringLiteral("start"));
    EXPECT_EQ(calls.last(), QStringLiteral("end"));
    EXPECT_FALSE(calls.contains(QStringLiteral("cancel")));
    EXPECT_TRUE(delegate->applied.contains(QFileInfo(patch).fileName()));
    EXPECT_TRUE(MergeLibraries::titles(*libraries.a).contains(QStringLiteral("From B")));
}

// A checkpoint or patch of some thousand rows: the statements over the
// engine's work tables outgrow the statement journal the process keeps in
// memory, which once failed every such merge with "database or disk is full".
TEST(ZRMergeSession, APatchOfTenThousandRowsMergesThroughThePrivateConnection)
{
    MergeLibraries libraries;
    libraries.shareGlobalID();
    ASSERT_TRUE(libraries.b->transaction([&] {
        return libraries.b->executeSQL(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n LIMIT 10000) "
                           "INSERT INTO Publication (uuid, title) SELECT printf('PUB-%05d', i), 'Title ' || i FROM n"));
    }));
    const QString patch = libraries.exportPatchOfB();
    auto delegate = std::make_shared<SessionRecordingDelegate>();
    ZRCxxSyncSession session(libraries.a->db(), QFileInfo(patch).fileName(), QFileInfo(patch).path(), delegate);
    ZRError error;
    EXPECT_TRUE(session.merge(&error)) << error.debugDescription().toStdString();
    EXPECT_TRUE(error.isNull()) << error.debugDescription().toStdString();
    EXPECT_FALSE(delegate->calls().contains(QStringLiteral("cancel")));
    EXPECT_EQ(delegate->calls().last(), QStringLiteral("end"));
    EXPECT_EQ(zr::test::storage::rowsOf(*libraries.a,
                  QStringLiteral("SELECT count(*) AS n, min(title) AS first FROM Publication WHERE uuid LIKE 'PUB-%'"),
                  {QStringLiteral("n"), QStringLiteral("first")}),
        QStringList{QStringLiteral("10000|Title 0")});
}

// A statement left open on the session's private connection: the engine's
// work is done, but the connection cannot close. Opened by an extension that
// SQLite runs on every new connection, armed for the library's file only.
struct OpenStatementOnClose {
    static inline std::mutex mutex;
    static inline std::string targetPath;
    static inline sqlite3_stmt* leftOpen = nullptr;
    static inline std::atomic<bool> connectionFreed{false};

    static int onOpen(sqlite3* db, const char**, const sqlite3_api_routines*)
    {
        const std::lock_guard lock(mutex);
        const char* file = sqlite3_db_filename(db, "main");
        if (leftOpen || targetPath.empty() || !file || targetPath != file)
            return SQLITE_OK;
        sqlite3_prepare_v2(db, "SELECT 1", -1, &leftOpen, nullptr);
        // SQLite destroys a connection's functions only when it frees the connection.
        sqlite3_create_function_v2(db, "zr_freed_probe", 0, SQLITE_UTF8, nullptr,
            [](sqlite3_context*, int, sqlite3_value**) {}, nullptr, nullptr, [](void*) { connectionFreed = true; });
        return SQLITE_OK;
    }
    explicit OpenStatementOnClose(const QString& path)
    {
        {
            const std::lock_guard lock(mutex);
            targetPath = QFileInfo(path).absoluteFilePath().toStdString();
        }
        connectionFreed = false;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&onOpen));
    }
    ~OpenStatementOnClose()
    {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&onOpen));
        const std::lock_guard lock(mutex);
        targetPath.clear();
        if (leftOpen)
            sqlite3_finalize(leftOpen);
        leftOpen = nullptr;
    }
    static bool armedAConnection()
    {
        const std::lock_guard lock(mutex);
        return leftOpen != nullptr;
    }
    static void finalizeLeftOpen()
    {
        const std::lock_guard lock(mutex);
        if (leftOpen)
            sqlite3_finalize(leftOpen);
        leftOpen = nullptr;
    }
};

TEST(ZRMergeSession, AConnectionThatCannotCloseGivesCode17AfterTheMergeEnded)
{
    MergeLibraries libraries;
    libraries.shareGlobalID();
    libraries.addPublicationOnB(QStringLiteral("Merged before the close"));
    const QString patch = libraries.exportPatchOfB();

    auto delegate = std::make_shared<SessionRecordingDelegate>();
    ZRCxxSyncSession session(libraries.a->db(), QFileInfo(patch).fileName(), QFileInfo(patch).path(), delegate);
    ZRError error;
    {
        const OpenStatementOnClose openStatement(libraries.a->databasePath());
        // The engine ran to its end: the merge answers YES, and the failed close is the error.
        EXPECT_TRUE(session.merge(&error));
        ASSERT_TRUE(OpenStatementOnClose::armedAConnection()) << "the session opened no connection of its own";
    }
    EXPECT_EQ(error.domain(), ZRMergeContextErrorDomain);
    EXPECT_EQ(error.code(), 17);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Failed to close the sync database handle: 1"));
    EXPECT_EQ(delegate->calls().last(), QStringLiteral("end"));
    EXPECT_FALSE(delegate->calls().contains(QStringLiteral("cancel")));
    EXPECT_TRUE(MergeLibraries::titles(*libraries.a).contains(QStringLiteral("Merged before the close")));

    // Without the open statement the next session closes cleanly.
    libraries.addPublicationOnB(QStringLiteral("Merged after"));
    const QString second = libraries.exportPatchOfB();
    ZRCxxSyncSession next(libraries.a->db(), QFileInfo(second).fileName(), QFileInfo(second).path(), delegate);
    ZRError clean;
    EXPECT_TRUE(next.merge(&clean));
    EXPECT_TRUE(clean.isNull()) << clean.debugDescription().toStdString();
}

// The private connection that could not close is not kept for good: SQLite
// frees it once its last statement is finalised.
TEST(ZRMergeSession, AConnectionThatCouldNotCloseIsFreedOnceItsLastStatementIsFinalised)
{
    MergeLibraries libraries;
    libraries.shareGlobalID();
    libraries.addPublicationOnB(QStringLiteral("Merged before the close"));
    const QString patch = libraries.exportPatchOfB();
    const QString library = libraries.a->databasePath();

    auto delegate = std::make_shared<SessionRecordingDelegate>();
    ZRCxxSyncSession session(libraries.a->db(), QFileInfo(patch).fileName(), QFileInfo(patch).path(), delegate);
    ZRError error;
    const OpenStatementOnClose openStatement(library);
    EXPECT_TRUE(session.merge(&error));
    ASSERT_TRUE(OpenStatementOnClose::armedAConnection()) << "the session opened no connection of its own";
    ASSERT_EQ(error.code(), 17) << error.debugDescription().toStdString();
    // The statement keeps the connection alive.
    EXPECT_FALSE(OpenStatementOnClose::connectionFreed);

    OpenStatementOnClose::finalizeLeftOpen();
    EXPECT_TRUE(OpenStatementOnClose::connectionFreed);
}

// The store's own connection runs the change-log compaction and every write of
// the library inside its transactions. A statement there whose journal of
// touched pages outgrows what the process keeps of it in memory must go on in
// a file, not fail with "database or disk is full" and take the transaction
// with it; over a temporary table as over one of the library's.
TEST(ZRMergeSession, ALargeStatementOnTheStoresOwnConnectionCommits)
{
    MergeLibraries libraries;
    for (const QString table : {QStringLiteral("temp.bulk"), QStringLiteral("main.bulk")}) {
        SCOPED_TRACE(table.toStdString());
        ZRError failure;
        const bool committed = libraries.a->transaction([&] {
            return libraries.a->executeSQL(QStringLiteral("INSERT INTO Publication (uuid, title) VALUES (?, ?)"),
                       {QStringLiteral("PUB-BEFORE-%1").arg(table), table}, &failure)
                && libraries.a->executeSQL(QStringLiteral("CREATE TABLE %1 (k INTEGER PRIMARY KEY, v)").arg(table), {}, &failure)
                && libraries.a->executeSQL(
                    QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n LIMIT 20000) "
                                   "INSERT INTO %1 SELECT i, randomblob(200) FROM n").arg(table), {}, &failure)
                // Rewrites some 4 MB of pages: its journal outgrows memory.
                && libraries.a->executeSQL(QStringLiteral("UPDATE %1 SET v = randomblob(210)").arg(table), {}, &failure);
        });
        EXPECT_TRUE(committed) << failure.debugDescription().toStdString();
        EXPECT_EQ(zr::test::storage::rowsOf(*libraries.a,
                      QStringLiteral("SELECT count(*) AS n, min(length(v)) AS shortest FROM %1").arg(table),
                      {QStringLiteral("n"), QStringLiteral("shortest")}),
            QStringList{QStringLiteral("20000|210")});
        EXPECT_EQ(zr::test::storage::rowsOf(*libraries.a,
                      QStringLiteral("SELECT title FROM Publication WHERE uuid = 'PUB-BEFORE-%1'").arg(table),
                      {QStringLiteral("title")}),
            QStringList{table});
    }
}

} // namespace

namespace {

TEST(ZRMergeModelLinks, TheLibraryModelCascadesOwnedRowsAndClearsLinksBetweenRecords)
{
    ZRError error;
    const auto model = ZREntityModel::modelNamed(QStringLiteral("Tomely"), &error);
    ASSERT_TRUE(model) << error.debugDescription().toStdString();
    QMap<QString, QString> rules;
    for (const auto& link : ZRMergeLinks(*model)) {
        rules.insert(QStringLiteral("%1.%2>%3").arg(QString::fromStdString(link.table),
                         QString::fromStdString(link.column), QString::fromStdString(link.parentTable)),
            link.onDelete == trigger::SyncLink::OnDelete::SetNull ? QStringLiteral("clear") : QStringLiteral("cascade"));
    }
    const QMap<QString, QString> expected{
        {QStringLiteral("Publication.bundle>Publication"), QStringLiteral("clear")},
        {QStringLiteral("Collection.parent>Collection"), QStringLiteral("clear")},
        {QStringLiteral("Keyword.parent>Keyword"), QStringLiteral("clear")},
        {QStringLiteral("Review.parent>Review"), QStringLiteral("clear")},
        {QStringLiteral("Review.object_id>Publication"), QStringLiteral("cascade")},
        {QStringLiteral("OrderedAuthor.author_id>Author"), QStringLiteral("cascade")},
        {QStringLiteral("OrderedAuthor.object_id>Publication"), QStringLiteral("cascade")},
        {QStringLiteral("KeywordItem.keyword_id>Keyword"), QStringLiteral("cascade")},
        {QStringLiteral("KeywordItem.object_id>Publication"), QStringLiteral("cascade")},
        {QStringLiteral("CollectionItem.collection>Collection"), QStringLiteral("cascade")},
        {QStringLiteral("CollectionItem.object_id>Publication"), QStringLiteral("cascade")},
        {QStringLiteral("Citation.object_id>Publication"), QStringLiteral("cascade")},
        {QStringLiteral("CitationItem.citation>Citation"), QStringLiteral("cascade")},
        {QStringLiteral("CitationItem.object_id>Publication"), QStringLiteral("cascade")},
        {QStringLiteral("PDF.object_id>Publication"), QStringLiteral("cascade")},
        {QStringLiteral("Annotation.object_id>PDF"), QStringLiteral("cascade")},
        {QStringLiteral("Bookmark.pdf_id>PDF"), QStringLiteral("cascade")},
    };
    EXPECT_EQ(rules, expected);

    const std::vector<std::string> tables = ZRMergeSynchronisedTables(*model);
    for (const char* table : {"Publication", "CollectionItem", "SyncEvent", "Review"})
        EXPECT_NE(std::find(tables.begin(), tables.end(), table), tables.end()) << table;
    for (const char* table : {"Metadata", "LocalMetadata", "StoredObject", "Event"})
        EXPECT_EQ(std::find(tables.begin(), tables.end(), table), tables.end()) << table;
}

TEST(ZRMergeModelLinks, AnUnknownDeleteRuleMakesTheModelInvalid)
{
    ZRError error;
    const auto model = ZREntityModel::modelWithJSON(
        R"({"entities": [{"name": "A", "attributes": [{"name": "uuid", "type": 700}]},
            {"name": "B", "attributes": [{"name": "uuid", "type": 700}],
             "relationships": [{"name": "a", "destination": "A", "onDelete": "explode"}]}]})",
        QStringLiteral("test"), &error);
    EXPECT_FALSE(model);
    EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("explode")) ||
        error.localizedFailureReason().contains(QStringLiteral("explode")))
        << error.debugDescription().toStdString();
}

} // namespace
