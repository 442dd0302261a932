// One library of the end-to-end sync check, as a process of its own: its
// user's folders come from the environment (HOME and the XDG folders the
// check sets), its library lives in HOME/Library.tomely3, and it syncs through
// a shared folder, or a WebDAV server when REMOTE is an http or https
// address (its Basic credentials in TOMELY_SYNC_E2E_DAV_USER and _PASSWORD,
// the PEM of a self-signed server's certificate in the file named by
// TOMELY_SYNC_E2E_DAV_CERTIFICATE). Over a shared folder the folder is the
// library folder too: attached files are written into it, as the library
// files them, and reach the others as the folder does. Each run does one
// thing and exits:
//
//   sync_e2e_library REMOTE create GLOBAL-ID    make the library, of that global id
//   sync_e2e_library REMOTE edit SEED COUNT     COUNT random edits drawn from SEED
//                                               (attached files among them over
//                                               a shared folder)
//   sync_e2e_library REMOTE attach SEED COUNT   COUNT files attached to random
//                                               publications (a shared folder only)
//   sync_e2e_library REMOTE files               each file record with a path: path,
//                                               the record's MD5 and the MD5 of
//                                               the file in the library folder
//                                               (or "missing")
//   sync_e2e_library REMOTE sync                one sync run through REMOTE
//   sync_e2e_library REMOTE dump                the synchronised rows, ordered
//   sync_e2e_library REMOTE check               PRAGMA integrity_check
//   sync_e2e_library REMOTE merge PATCH         merge one patch file as a sync run
//                                               would once it has it (unpacked,
//                                               merged, recorded as applied), with
//                                               no transport: for benchmarks
//   sync_e2e_library REMOTE history UUID        the change-log rows of a row
//   sync_e2e_library REMOTE sql STATEMENT       one statement, as an edit
//   sync_e2e_library REMOTE retitle UUID TITLE STAMP
//                                               a publication's new title, its change
//                                               dated STAMP (seconds since 1970), so
//                                               that two libraries can tie
//
// Exit status 0 on success; a failed run prints its error on stderr.
#include "ZRFoundation/foundation/FileManagerExtensions.h"
#include "ZRFoundation/storage/library/ZRLibraryManager.h"
#include "ZRFoundation/storage/library/ZRLibraryProperties.h"
#include "ZRFoundation/sync/engine/ZRRemoteLibraryManager.h"
#include "ZRFoundation/sync/engine/ZRRevisionStore.h"
#include "ZRFoundation/sync/merge/ZRDatabaseMerging.h"
#include "ZRFoundation/sync/merge/ZRMergeContext.h"
#include "ZRFoundation/sync/transports/ZRSharedLibraryFileAccessController.h"
#include "ZRFoundation/sync/transports/ZRWebDAVFileAccessController.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "tests/storage/LibraryStoreTestSupport.h"
#include "tests/sync/e2e/SeededEdits.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QUrl>
#include <QUuid>

#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

using zr::test::storage::TestLibraryStore;
using zr::test::e2e::attachFile;
using zr::test::e2e::edit;
using zr::test::e2e::newID;

int fail(const QString& message)
{
    std::fprintf(stderr, "%s\n", qPrintable(message));
    return 1;
}

QString homeFolder()
{
    return qEnvironmentVariable("HOME");
}

bool isWebDAVRemote(const QString& remote)
{
    return remote.startsWith(QLatin1String("http://")) || remote.startsWith(QLatin1String("https://"));
}

std::shared_ptr<TestLibraryStore> openLibrary(ZRError* error)
{
    auto store = TestLibraryStore::make(QDir(homeFolder()).filePath(QStringLiteral("Library.tomely3")));
    if (!store->openDatabaseWithError(error))
        return nullptr;
    return store;
}

// The tables a sync keeps alike: those with a uuid, but the library's own
// metadata and the change logs.
QStringList synchronisedTables(sqlite3* handle)
{
    QStringList tables;
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(handle, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const QString name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        if (name == QLatin1String("Metadata") || name == QLatin1String("LocalMetadata")
            || name == QLatin1String("changeLog") || name == QLatin1String("revisionLog") || name.startsWith(QLatin1String("sqlite_")))
            continue;
        tables.append(name);
    }
    sqlite3_finalize(statement);
    QStringList withUUID;
    for (const QString& table : std::as_const(tables)) {
        sqlite3_stmt* columns = nullptr;
        sqlite3_prepare_v2(handle, QStringLiteral("PRAGMA table_info(%1)").arg(table).toUtf8().constData(), -1, &columns, nullptr);
        while (sqlite3_step(columns) == SQLITE_ROW)
            if (qstrcmp(reinterpret_cast<const char*>(sqlite3_column_text(columns, 1)), "uuid") == 0)
                withUUID.append(table);
        sqlite3_finalize(columns);
    }
    return withUUID;
}

// Every synchronised row but its local row number, ordered by table and uuid.
int dump(const QString& databasePath)
{
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(databasePath).constData(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return fail(QStringLiteral("cannot open %1").arg(databasePath));
    for (const QString& table : synchronisedTables(handle)) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(handle, QStringLiteral("SELECT * FROM %1 ORDER BY uuid").arg(table).toUtf8().constData(), -1,
            &statement, nullptr);
        int editableColumn = -1;
        for (int column = 0; column < sqlite3_column_count(statement); ++column)
            if (table == QLatin1String("Collection") && qstrcmp(sqlite3_column_name(statement, column), "editable") == 0)
                editableColumn = column;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const bool builtIn = editableColumn >= 0 && sqlite3_column_type(statement, editableColumn) != SQLITE_NULL
                && sqlite3_column_int(statement, editableColumn) == 0;
            QString line = table;
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                const char* name = sqlite3_column_name(statement, column);
                if (qstrcmp(name, "ROWID") == 0)
                    continue;
                // The built-in collections every new library makes for itself
                // share their identifiers; only the moment each library made
                // them differs, and nobody edits them.
                if (builtIn && (qstrcmp(name, "created_at") == 0 || qstrcmp(name, "updated_at") == 0))
                    continue;
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
                QString value = text ? QString::fromUtf8(QByteArray(text, sqlite3_column_bytes(statement, column)))
                                     : QStringLiteral("NULL");
                value.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
                line += QStringLiteral("|%1=%2").arg(QString::fromUtf8(name), value);
            }
            std::printf("%s\n", qPrintable(line));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(handle);
    return 0;
}

int integrityCheck(const QString& databasePath)
{
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(databasePath).constData(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return fail(QStringLiteral("cannot open %1").arg(databasePath));
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(handle, "PRAGMA integrity_check", -1, &statement, nullptr);
    QString answer;
    while (sqlite3_step(statement) == SQLITE_ROW)
        answer += QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    sqlite3_close(handle);
    std::printf("%s\n", qPrintable(answer));
    return answer == QLatin1String("ok") ? 0 : 1;
}

// The change-log rows naming the row, with the revision and device of each.
int history(const QString& databasePath, const QString& uuid)
{
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(databasePath).constData(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return fail(QStringLiteral("cannot open %1").arg(databasePath));
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(handle,
        "SELECT ROWID, printf('%.3f', modifiedDate), modTable, modType, ifnull(modColumn, ''), "
        "ifnull(quote(modValue), ''), ifnull(device, ''), ifnull(dbRevision, '') FROM changeLog WHERE modUUID = ? "
        "ORDER BY ROWID",
        -1, &statement, nullptr);
    const QByteArray key = uuid.toUtf8();
    sqlite3_bind_text(statement, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        QStringList fields;
        for (int column = 0; column < 8; ++column)
            fields.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column))));
        std::printf("%s\n", qPrintable(fields.join(QLatin1Char(' '))));
    }
    sqlite3_finalize(statement);
    sqlite3_close(handle);
    return 0;
}

// Each file record with a path, ordered by path: the path, the record's
// digest and the digest of the file the library folder holds.
int listFiles(TestLibraryStore& store, const QString& libraryFolder)
{
    const auto rows = store.executeQuery(
        QStringLiteral("SELECT path, IFNULL(md5, '') AS md5 FROM PDF WHERE path IS NOT NULL AND path != '' ORDER BY path"));
    if (!rows)
        return fail(QStringLiteral("cannot read the file records"));
    for (const QVariantMap& row : *rows) {
        const QString path = row.value(QStringLiteral("path")).toString();
        const QString digest = zr::md5DigestStringAtPath(QDir(libraryFolder).filePath(path));
        std::printf("%s %s %s\n", qPrintable(path), qPrintable(row.value(QStringLiteral("md5")).toString()),
            digest.isEmpty() ? "missing" : qPrintable(digest));
    }
    return 0;
}

std::shared_ptr<ZRFileAccessController> remoteFor(const QString& remote)
{
    if (!isWebDAVRemote(remote))
        return ZRSharedLibraryFileAccessController::create(remote, QStringLiteral("Remote"));
    const auto dav = ZRWebDAVFileAccessController::createWithURL(QUrl(remote));
    if (!dav)
        return nullptr;
    if (qEnvironmentVariableIsSet("TOMELY_SYNC_E2E_DAV_USER"))
        dav->setAuthorizationHeaderWithUsername(
            qEnvironmentVariable("TOMELY_SYNC_E2E_DAV_USER"), qEnvironmentVariable("TOMELY_SYNC_E2E_DAV_PASSWORD"));
    if (qEnvironmentVariableIsSet("TOMELY_SYNC_E2E_DAV_CERTIFICATE")) {
        QFile certificate(qEnvironmentVariable("TOMELY_SYNC_E2E_DAV_CERTIFICATE"));
        if (!certificate.open(QIODevice::ReadOnly))
            return nullptr;
        dav->setPinnedCertificate(certificate.readAll());
    }
    return dav;
}

int sync(const std::shared_ptr<TestLibraryStore>& store, const QString& remoteFolder)
{
    ZRUserDefaults::standardUserDefaults()->setBool(false, ZRWifiOnlySyncingKey);
    ZRMergeContext::defaultMergeContext()->setPersistentLibraryStoreCoordinator(store);
    ZRLibraryManager::defaultManager()->setPersistentLibraryStoreCoordinator(store);
    ZRDatabaseMerging::sharedInstance();
    const auto engine = ZRRemoteLibraryManager::make();
    engine->setLibraryStoreCoordinator(store);
    const auto remote = remoteFor(remoteFolder);
    if (!remote)
        return fail(QStringLiteral("no transport for %1").arg(remoteFolder));
    remote->setRevisionStore(
        std::make_shared<ZRRevisionStore>(QDir(homeFolder()).filePath(QStringLiteral("uploaded.plist"))));
    // The run off the main thread, as callers make it; the merge needs the
    // main loop turning.
    ZRError error;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        engine->syncWithFileAccessController(remote, &error);
        finished = true;
    });
    while (!finished) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.join();
    engine->setLibraryStoreCoordinator(nullptr);
    ZRMergeContext::defaultMergeContext()->setPersistentLibraryStoreCoordinator(nullptr);
    ZRLibraryManager::defaultManager()->setPersistentLibraryStoreCoordinator(nullptr);
    if (!error.isNull())
        return fail(QStringLiteral("sync failed: %1 %2 %3").arg(error.domain()).arg(error.code()).arg(error.localizedDescription()));
    return 0;
}

// The merge step of a run alone, on a patch file at hand.
int mergePatch(const std::shared_ptr<TestLibraryStore>& store, const QString& patchPath)
{
    ZRMergeContext::defaultMergeContext()->setPersistentLibraryStoreCoordinator(store);
    ZRLibraryManager::defaultManager()->setPersistentLibraryStoreCoordinator(store);
    ZRDatabaseMerging::sharedInstance();
    const auto engine = ZRRemoteLibraryManager::make();
    engine->setLibraryStoreCoordinator(store);
    const QString folder = QDir(homeFolder()).filePath(QStringLiteral(".cache/merge-%1").arg(newID()));
    const QString local = QDir(folder).filePath(QFileInfo(patchPath).fileName());
    if (!QDir().mkpath(folder) || !QFile::copy(patchPath, local))
        return fail(QStringLiteral("cannot copy %1").arg(patchPath));
    ZRError error;
    std::atomic<bool> finished{false};
    std::optional<QSet<QString>> applied;
    std::thread worker([&] {
        if (engine->unzipDownloadedPatch(local, &error))
            applied = ZRDatabaseMerging::mergeWithDatabases({local}, QVariant(),
                [&](const std::shared_ptr<ZRMerge>&, const ZRError& mergeError) {
                    if (mergeError)
                        error = mergeError;
                });
        finished = true;
    });
    while (!finished) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.join();
    QDir(folder).removeRecursively();
    engine->setLibraryStoreCoordinator(nullptr);
    ZRMergeContext::defaultMergeContext()->setPersistentLibraryStoreCoordinator(nullptr);
    ZRLibraryManager::defaultManager()->setPersistentLibraryStoreCoordinator(nullptr);
    if (!error.isNull() || !applied || applied->isEmpty())
        return fail(QStringLiteral("merge failed: %1 %2").arg(error.code()).arg(error.localizedDescription()));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 3 || homeFolder().isEmpty())
        return fail(QStringLiteral("usage: sync_e2e_library REMOTE create GLOBAL-ID | edit SEED COUNT | sync | dump | check"));
    const QString remoteFolder = arguments.at(1);
    const QString command = arguments.at(2);
    // The engine's own records go below the user's data folder.
    ZRLibraryLocations::setLocalLibraryRootDirectory(QStringLiteral("Tomely3/Library_Data/HOST__E2E"));
    // Attached files live in the shared folder, as a library kept in a
    // cloud drive files them (the engine leaves them to whatever keeps the
    // folder in step); a WebDAV remote carries none.
    const QString libraryFolder = isWebDAVRemote(remoteFolder) ? QString() : remoteFolder;
    ZRError error;
    const auto store = openLibrary(&error);
    if (!store)
        return fail(QStringLiteral("cannot open the library: %1").arg(error.localizedDescription()));
    const QString databasePath = store->databasePath();
    int status = 0;
    if (command == QLatin1String("create") && arguments.size() == 4) {
        if (!ZRLibraryProperties::_libraryDatabasePropertiesAtPath(databasePath, arguments.at(3), QString(), true))
            status = fail(QStringLiteral("cannot set the global id"));
    } else if (command == QLatin1String("edit") && arguments.size() == 5) {
        status = edit(*store, arguments.at(3).toUInt(), arguments.at(4).toInt(), libraryFolder) ? 0 : 1;
    } else if (command == QLatin1String("attach") && arguments.size() == 5 && !libraryFolder.isEmpty()) {
        QRandomGenerator random(arguments.at(3).toUInt());
        for (int each = 0; each < arguments.at(4).toInt() && status == 0; ++each)
            status = attachFile(*store, random, libraryFolder) ? 0 : 1;
    } else if (command == QLatin1String("files")) {
        status = listFiles(*store, libraryFolder);
    } else if (command == QLatin1String("sync")) {
        status = sync(store, remoteFolder);
    } else if (command == QLatin1String("merge") && arguments.size() == 4) {
        status = mergePatch(store, arguments.at(3));
    } else if (command == QLatin1String("dump")) {
        store->closeDatabase();
        return dump(databasePath);
    } else if (command == QLatin1String("retitle") && arguments.size() == 6) {
        const QString uuid = arguments.at(3);
        const bool changed = zr::test::e2e::retitle(*store, uuid, arguments.at(4), arguments.at(5).toDouble());
        status = changed ? 0 : fail(QStringLiteral("cannot retitle %1").arg(uuid));
    } else if (command == QLatin1String("sql") && arguments.size() == 4) {
        // One statement through the library's own connection, as an edit.
        status = store->executeSQL(arguments.at(3), {}) ? 0 : fail(QStringLiteral("cannot run %1").arg(arguments.at(3)));
    } else if (command == QLatin1String("history") && arguments.size() == 4) {
        store->closeDatabase();
        return history(databasePath, arguments.at(3));
    } else if (command == QLatin1String("check")) {
        store->closeDatabase();
        return integrityCheck(databasePath);
    } else {
        status = fail(QStringLiteral("unknown command %1").arg(command));
    }
    store->closeDatabase();
    return status;
}
