#pragma once

#include "platform/fuse/ZRFuseFileSystem.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <mutex>
#include <optional>

namespace zr::test::volume {

// A Debian program run with a 10-second limit: its exit code (-1 when it did
// not end or could not start) and what it wrote.
struct ProgramRun {
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
};

inline ProgramRun runProgram(const QString& program, const QStringList& arguments)
{
    ProgramRun run;
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(1000);
        run.errors = "did not finish: " + process.readAllStandardError();
        return run;
    }
    run.output = process.readAllStandardOutput();
    run.errors = process.readAllStandardError();
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

// Waits (bounded by rounds of 100 ms, 100 at most) for the mount outcome.
class MountOutcome {
public:
    zr::fuse::FileSystem::Listener listener()
    {
        zr::fuse::FileSystem::Listener listener;
        listener.didMount = [this](const QString& path) { set([&] { mountedAt = path; }); };
        listener.didFailToMount = [this](const ZRError& error) { set([&] { failure = error; }); };
        listener.didUnmount = [this] { set([&] { ++unmounts; }); };
        return listener;
    }
    // True once mounted; false (with the reason) when mounting failed.
    bool waitForMount(QString* reason)
    {
        std::unique_lock guard(m_lock);
        for (int round = 0; round < 100 && !mountedAt && !failure; ++round)
            m_changed.wait_for(guard, std::chrono::milliseconds(100));
        if (failure && reason)
            *reason = failure->localizedDescription();
        else if (!mountedAt && reason)
            *reason = QStringLiteral("no answer from the mount");
        return mountedAt.has_value();
    }
    int unmountCount()
    {
        const std::lock_guard guard(m_lock);
        return unmounts;
    }

private:
    template <typename Change>
    void set(Change change)
    {
        const std::lock_guard guard(m_lock);
        change();
        m_changed.notify_all();
    }
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::optional<QString> mountedAt;
    std::optional<ZRError> failure;
    int unmounts = 0;
};

// Unmounts whatever happens to the test.
class UnmountGuard {
public:
    explicit UnmountGuard(zr::fuse::FileSystem& fileSystem) : m_fileSystem(fileSystem) { }
    ~UnmountGuard() { m_fileSystem.unmount(); }

private:
    zr::fuse::FileSystem& m_fileSystem;
};

} // namespace zr::test::volume
