/*
 * Keeps one file path and a journal mode from construction on, and opening the database reads both
 * back, so the mode must be set before the open.
 */
#pragma once

#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"

#include <QFileInfo>
#include <QString>

#include <memory>

namespace bench {

// A store coordinator on one database file in write-ahead-log mode, with the
// application's entity model; the benchmarks' library.
class BenchCoordinator : public ZRPersistentStoreCoordinator {
public:
    explicit BenchCoordinator(const QString& path)
        : ZRPersistentStoreCoordinator(QStringLiteral("BenchCoordinator"), nullptr, path, QString())
    {
        setJournalMode(ZRSQLiteJournalModeWAL);
    }

    // Opened, with its tables made.
    static std::shared_ptr<BenchCoordinator> library(const QString& path)
    {
        // The object must be owned by a shared_ptr before it is opened, because opening calls
        // shared_from_this(); a coordinator on the stack could not be opened.
        auto coordinator = std::make_shared<BenchCoordinator>(path);
        coordinator->openDatabase();
        coordinator->transaction([&] { return coordinator->createTablesAndIndices(); });
        return coordinator;
    }

    // Derived from the one path: "/tmp/b/lib.db" gives "/tmp/b" here and "lib.db" below.
    QString databaseDirectory() const override { return QFileInfo(databasePath()).absolutePath(); }
    QString databaseFilename() const override { return QFileInfo(databasePath()).fileName(); }
    bool openDatabaseWithError(ZRError*) override
    {
        auto database = ZRSQLiteDatabase::create(databasePath(), shared_from_this());
        if (!database->openUsingJournalMode(journalMode()))
            return false;
        // Reached only after a successful open, so a failed one attaches no database.
        setDb(database);
        return true;
    }
};

} // namespace bench
