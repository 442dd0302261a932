/*
 * Exercises process-level helpers against real files under a test home folder: a lock file that
 * admits one holder, a marker file that outlives a run with no clean finish, defaults read from a
 * host's file, and detection of the FUSE driver. The tests act out several runs or programs with
 * separate objects in one process, so the file on disk carries the state from one object to the
 * next. Some of them change the environment or the standard defaults path, which the whole process
 * shares, and reset it in their last lines.
 */
#include "Quotiva/Sources/ZRQuotivaSupport.h"

#include "ZRFoundation/storage/library/ZRLibraryManagerDefines.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

TEST(ZRSingleInstanceLockTest, ASecondCopyFindsTheLockHeldUntilTheFirstLetsGo)
{
    const QString path = zr::test::homePath(QStringLiteral("run/quotiva.lock"));
    // The holder lives in a unique_ptr so that the test can end it midway: reset() destroys it,
    // and that alone must free the lock. The same second object then succeeds, so a refused
    // acquire must leave it fit for another try.
    auto first = std::make_unique<ZRSingleInstanceLock>(path);
    ASSERT_EQ(first->acquire(), ZRSingleInstanceLock::Result::Acquired);
    ZRSingleInstanceLock second(path);
    EXPECT_EQ(second.acquire(), ZRSingleInstanceLock::Result::HeldByAnother);
    EXPECT_FALSE(second.isHeld());
    EXPECT_TRUE(first->isHeld()) << "the first copy keeps it";
    first.reset();
    EXPECT_EQ(second.acquire(), ZRSingleInstanceLock::Result::Acquired);
}

TEST(ZRSingleInstanceLockTest, TheLockLivesInTheRuntimeFolder)
{
    qputenv("XDG_RUNTIME_DIR", zr::test::homePath(QStringLiteral("runtime")).toLocal8Bit());
    EXPECT_EQ(ZRSingleInstanceLock::defaultPath(), zr::test::homePath(QStringLiteral("runtime/quotiva.lock")));
    qunsetenv("XDG_RUNTIME_DIR");
}

TEST(ZRCrashMarkerTest, AMarkerLeftBehindMeansTheLastRunCrashed)
{
    const QString path = zr::test::homePath(QStringLiteral("state/quotiva.running"));
    ZRCrashMarker first(path);
    first.start();
    EXPECT_FALSE(first.previousRunCrashed());
    EXPECT_TRUE(QFileInfo::exists(path));
    // No clean exit: the next run sees the marker.
    ZRCrashMarker second(path);
    // start() has to look for an old marker before it leaves its own, or each run would report a
    // crash. The file of first is still there, so second reports one; finish() removes it and
    // third finds nothing.
    second.start();
    EXPECT_TRUE(second.previousRunCrashed());
    second.finish();
    EXPECT_FALSE(QFileInfo::exists(path));
    ZRCrashMarker third(path);
    third.start();
    EXPECT_FALSE(third.previousRunCrashed());
}

TEST(ZRTomelyDefaultsTest, ReadsTheHostsFileAfreshAtEachCall)
{
    const QString hostPath = zr::test::homePath(QStringLiteral("config/halvorsek/tomely.plist"));
    ZRTomelyDefaults host;
    host.setFilePath(hostPath);
    EXPECT_FALSE(host.objectForKey(ZRUserDefaultsLocalLibraryLocationKey).isValid()) << "no file yet";
    {
        // The block ends the writer before host reads again. One host object finds no file, then
        // returns first and later second, so it may not hold on to what it read earlier.
        ZRUserDefaults writer(hostPath);
        writer.setString(QStringLiteral("Tomely 3/first"), ZRUserDefaultsLocalLibraryLocationKey);
    }
    EXPECT_EQ(host.objectForKey(ZRUserDefaultsLocalLibraryLocationKey).toString(), QStringLiteral("Tomely 3/first"));
    {
        ZRUserDefaults writer(hostPath);
        writer.setString(QStringLiteral("Tomely 3/second"), ZRUserDefaultsLocalLibraryLocationKey);
    }
    EXPECT_EQ(host.objectForKey(ZRUserDefaultsLocalLibraryLocationKey).toString(), QStringLiteral("Tomely 3/second"));
}

TEST(ZRTomelyDefaultsTest, TheFiveLocationKeysAreCopiedAndAMissingOneIsRemoved)
{
    const QString hostPath = zr::test::homePath(QStringLiteral("config/halvorsek/tomely.plist"));
    ZRUserDefaults::setStandardUserDefaultsPath(zr::test::homePath(QStringLiteral("config/halvorsek/quotiva.plist")));
    const auto own = ZRUserDefaults::standardUserDefaults();
    // Stale values under the five keys make removal visible: the host file sets three, so those
    // are overwritten, and the two legacy keys must end up invalid instead of keeping stale.
    for (const QString& key : ZRQuotivaLibraryLocationKeys())
        own->setString(QStringLiteral("stale"), key);
    {
        ZRUserDefaults writer(hostPath);
        writer.setString(QStringLiteral("/libraries/local"), ZRUserDefaultsLocalLibraryLocationKey);
        writer.setString(QStringLiteral("/libraries/shared"), ZRUserDefaultsFullSharedLocationKey);
        writer.setData(QByteArray("bookmark"), ZRUserDefaultsFullSharedURLKey);
        writer.setString(QStringLiteral("host only"), QStringLiteral("some_other_host_key"));
    }
    ZRTomelyDefaults host;
    host.setFilePath(hostPath);
    ZRQuotivaCopyLibraryLocations(host);
    EXPECT_EQ(ZRQuotivaLibraryLocationKeys().size(), 5);
    EXPECT_EQ(own->objectForKey(ZRUserDefaultsLocalLibraryLocationKey).toString(), QStringLiteral("/libraries/local"));
    EXPECT_EQ(own->objectForKey(ZRUserDefaultsFullSharedLocationKey).toString(), QStringLiteral("/libraries/shared"));
    EXPECT_EQ(own->objectForKey(ZRUserDefaultsFullSharedURLKey).toByteArray(), QByteArray("bookmark"));
    EXPECT_FALSE(own->objectForKey(ZRUserDefaultsLegacySharedLocationKey).isValid());
    EXPECT_FALSE(own->objectForKey(ZRUserDefaultsLegacySharedURLKey).isValid());
    EXPECT_FALSE(own->objectForKey(QStringLiteral("some_other_host_key")).isValid()) << "only the five";
    ZRUserDefaults::setStandardUserDefaultsPath({});
}

TEST(ZRLibraryVolumeTest, TheDriverIsFoundByFusermount3)
{
    const QByteArray path = qgetenv("PATH");
    const QString bin = zr::test::homePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    // PATH is narrowed to one folder that holds no fusermount3 yet, so a tool installed on the
    // machine is not found through it.
    qputenv("PATH", bin.toLocal8Bit());
    EXPECT_FALSE(ZRLibraryFileSystemManager::isFileSystemDriverInstalled());
    // Without the tool nothing is loaded, let alone mounted.
    ZRLibraryFileSystemManager::defaultManager().mount();
    EXPECT_FALSE(ZRLibraryFileSystemManager::defaultManager().isMounted());
    EXPECT_FALSE(ZRLibraryFileSystemManager::defaultManager().libraryFileSystem());
    QFile tool(bin + QStringLiteral("/fusermount3"));
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    tool.write("#!/bin/sh\n");
    tool.close();
    tool.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    // The tool and the device both.
    QFile device(QStringLiteral("/dev/fuse"));
    const bool deviceOpens = device.open(QIODevice::ReadWrite);
    // The result depends on the machine: with the tool in place, detection succeeds where
    // /dev/fuse opens for reading and writing and fails where it does not, as in a container
    // without the device.
    EXPECT_EQ(ZRLibraryFileSystemManager::isFileSystemDriverInstalled(), deviceOpens);
    qputenv("PATH", path);
}
