#pragma once

#include <QHash>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

class ZRManagedObjectsController;
class ZRSQLiteDatabase;

// The owner of one database file's connection and of the entity controllers
// that work on it (one per controller class, made on first request). The
// connection asks it how to begin transactions and tells it around every
// statement it executes.
class ZRPersistentStoreCoordinator : public std::enable_shared_from_this<ZRPersistentStoreCoordinator> {
public:
    ZRPersistentStoreCoordinator();
    virtual ~ZRPersistentStoreCoordinator();
    ZRPersistentStoreCoordinator(const ZRPersistentStoreCoordinator&) = delete;
    ZRPersistentStoreCoordinator& operator=(const ZRPersistentStoreCoordinator&) = delete;

    std::shared_ptr<ZRSQLiteDatabase> db() const;
    void setDb(const std::shared_ptr<ZRSQLiteDatabase>& database);

    // Plain transactions begin IMMEDIATE instead of DEFERRED.
    bool immediateTransactions() const { return m_immediateTransactions.load(); }
    void setImmediateTransactions(bool immediate) { m_immediateTransactions = immediate; }

    // Called by the statement layer around every statement it executes.
    virtual void willBeginAccessingDatabase() { }
    virtual void didEndAccessingDatabase() { }

    // The one controller of that class for this coordinator, made on first
    // request; null for a class that is not registered. A controller's
    // constructor must not ask for controllers of the same coordinator.
    std::shared_ptr<ZRManagedObjectsController> controllerOfClass(const QString& className);
    // Enters a controller under its class name, replacing any earlier one.
    void registerController(const std::shared_ptr<ZRManagedObjectsController>& controller);
    // YES when there was a controller of that class.
    bool removeControllerOfClass(const QString& className);

private:
    mutable std::mutex m_lock;
    std::shared_ptr<ZRSQLiteDatabase> m_db;
    std::atomic<bool> m_immediateTransactions{false};
    std::mutex m_controllerAccessLock;
    QHash<QString, std::shared_ptr<ZRManagedObjectsController>> m_controllers;
};
