#pragma once

#include "ZRFoundation/plugins/ZRPlugin.h"
#include "ZRFoundation/plugins/ZRPluginController.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/operations/ZRClock.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace zr::test::plugins {

// Opens the default library store in the test's home, where plug-in settings
// live, and closes it again; puts the system clock back afterwards. The
// library's folder, where attached files are placed, is in the test's home too.
class LibraryFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZRLibraryStoreCoordinator::resetDefaultCoordinator();
        // Recorded before the local root: a new shared location forgets it.
        const QString shared = QDir(testHomePath()).filePath(QStringLiteral("Documents/Library.tomely3"));
        ASSERT_TRUE(QDir().mkpath(shared));
        ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(shared);
        ZRLibraryLocations::setLocalLibraryRootDirectory(QStringLiteral("Tomely3/Library_Data/HOST__LOCAL"));
        ASSERT_TRUE(QDir().mkpath(ZRLibraryLocations::localLibraryDBDirectoryPath()));
        prepareDatabaseDirectory(ZRLibraryLocations::localLibraryDBDirectoryPath());
        if (::testing::Test::HasFatalFailure())
            return;
        ZRError error;
        ASSERT_TRUE(ZRLibraryStoreCoordinator::defaultCoordinator()->openDatabaseWithError(&error))
            << error.debugDescription().toStdString();
    }

    void TearDown() override
    {
        ZRClock::setShared(nullptr);
        const auto library = ZRLibraryStoreCoordinator::defaultCoordinator();
        if (library->isDatabaseOpen())
            library->closeDatabase();
        ZRLibraryStoreCoordinator::resetDefaultCoordinator();
        ZRLibraryLocations::setLocalLibraryRootDirectory({});
    }

    static std::shared_ptr<ZRLibraryStoreCoordinator> library() { return ZRLibraryStoreCoordinator::defaultCoordinator(); }

    // Runs once the folder of the library's database exists, before the
    // library is opened in it; nothing here.
    virtual void prepareDatabaseDirectory(const QString& directory) { static_cast<void>(directory); }
};

// A gate a test opens once; operations wait on it to finish when the test says.
class Gate {
public:
    void open()
    {
        const std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    bool wait(std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// A plug-in operation whose work is a callback.
class TestOperation : public ZRPluginOperation {
public:
    using Work = std::function<void(TestOperation& operation)>;

    TestOperation(const std::weak_ptr<ZROperationDelegate>& delegate, Work work = {})
        : ZRPluginOperation(QString(), delegate, std::weak_ptr<ZROperationObserver>(), false)
        , m_work(std::move(work))
    { }

    QString className() const override { return QStringLiteral("TestOperation"); }
    void performOperation() override
    {
        if (m_work)
            m_work(*this);
    }

private:
    Work m_work;
};

// A plug-in with a name and identifier of the test's choosing.
class TestPlugin : public ZRPlugin {
public:
    explicit TestPlugin(QString name = QStringLiteral("Test"), QString identifier = QStringLiteral("com.test.plugin"),
        qint64 concurrency = 2)
        : m_name(std::move(name))
        , m_fixedIdentifier(std::move(identifier))
        , m_concurrency(concurrency)
    { }

    QString className() const override { return QStringLiteral("TestPlugin"); }
    QString name() const override { return m_name; }
    qint64 maximumConcurrency() const override { return m_concurrency; }
    void setupPlugin() override { setIdentifier(m_fixedIdentifier); }

    // An operation of this plug-in, handed on as plug-ins do.
    std::shared_ptr<TestOperation> run(TestOperation::Work work = {})
    {
        auto operation = std::make_shared<TestOperation>(weak_from_this(), std::move(work));
        runOperation(operation);
        return operation;
    }

private:
    const QString m_name;
    const QString m_fixedIdentifier;
    const qint64 m_concurrency;
};

// A plug-in without a name of its own.
class NamelessPlugin : public ZRPlugin { };

// A controller of test plug-ins that records the run's callbacks.
class RecordingController : public ZRPluginController {
public:
    QString className() const override { return QStringLiteral("RecordingController"); }

    void loadPlugins() override
    {
        for (const auto& [name, identifier] : toRegister)
            addPlugin<TestPlugin>(name, identifier);
        ZRPluginController::loadPlugins();
    }
    void saveFinishedOperationsAfterProcessingOperation(const std::shared_ptr<ZROperation>& operation) override
    {
        {
            const std::lock_guard lock(mutex);
            const QList<std::shared_ptr<ZROperation>> batch = finishedOperations(operation);
            savedBatches.append(int(batch.size()));
            saved.append(batch);
            events.append(QStringLiteral("save"));
            finalSeen.notify_all();
        }
        ZRPluginController::saveFinishedOperationsAfterProcessingOperation(operation);
    }
    qsizetype saveBatchSize() const override { return batchSize; }
    void pluginDidFinishInterimOperation(const std::shared_ptr<ZROperation>&) override
    {
        const std::lock_guard lock(mutex);
        ++interims;
        finalSeen.notify_all();
    }
    void pluginDidFinishFinalOperation(const std::shared_ptr<ZROperation>& operation) override
    {
        // As the export controller does: the run is over once its save is done.
        endRun();
        const std::lock_guard lock(mutex);
        events.append(QStringLiteral("final"));
        finals.append(operation);
        finalSeen.notify_all();
    }
    bool waitForFinals(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        return waitUntil([&] { return finals.size() >= count; }, timeout);
    }
    // Operations end on the plug-in's queue and are handled after their
    // waiters wake: tests wait for the handling itself.
    bool waitForInterims(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        return waitUntil([&] { return interims >= count; }, timeout);
    }
    bool waitForSaves(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        return waitUntil([&] { return savedBatches.size() >= count; }, timeout);
    }
    template <class Condition> bool waitUntil(Condition condition, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex);
        return finalSeen.wait_for(lock, timeout, condition);
    }

    static inline QList<std::pair<QString, QString>> toRegister;
    // The finished operations that make a save due; 0: time alone.
    std::atomic<qsizetype> batchSize = 0;
    std::mutex mutex;
    std::condition_variable finalSeen;
    QList<int> savedBatches;
    // Every saved operation, in the order the saves took them.
    QList<std::shared_ptr<ZROperation>> saved;
    QStringList events;
    QList<std::shared_ptr<ZROperation>> finals;
    int interims = 0;
};

} // namespace zr::test::plugins
