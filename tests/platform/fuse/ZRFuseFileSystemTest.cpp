// Checks how mount options are translated, how the table of C callbacks hands kernel calls to a
// C++ delegate, and how a failed mount is reported. The version macro must stand before fuse.h is
// included, because the header chooses its interface by it. The table tests mount nothing: a
// DirectCalls object ties a delegate to the table, and the test then calls the function pointers
// itself. The mount test goes through a real FileSystem and waits for its listener.
#define FUSE_USE_VERSION 312
#include "platform/fuse/ZRFuseFileSystem.h"
#include "tests/support/TestSupport.h"

#include <fuse.h>

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <stdexcept>

namespace {

// Of six options three come out: auto_cache is kept, volname= becomes fsname= with the same value,
// and a subtype is added at the end. The other four inputs, allow_other among them, are dropped.
TEST(FuseMountOptions, BecomeTheirLinuxForms)
{
    const QStringList given {QStringLiteral("auto_cache"), QStringLiteral("novncache"),
        QStringLiteral("volicon=/usr/share/icons/disk.icns"), QStringLiteral("volname=Tomely Library"),
        QStringLiteral("fsid=4191231"), QStringLiteral("allow_other")};
    EXPECT_EQ(zr::fuse::linuxMountOptions(given),
        (QStringList {QStringLiteral("auto_cache"), QStringLiteral("fsname=Tomely Library"),
            QStringLiteral("subtype=tomely")}));
}

// A delegate that notes what reached it.
class RecordingDelegate : public zr::fuse::Delegate {
public:
    int getattr(const QByteArray& path, struct stat& attributes) override
    {
        paths.append(path);
        // Two special paths throw, one a standard exception and one a plain int, so that the table
        // needs a handler for any type and not just for std::exception. The path is noted before
        // either throw.
        if (path == "/throws")
            throw std::runtime_error("broken node");
        if (path == "/unknown")
            throw 42;
        // Sets only mode and size; the link count is left alone so that a test can see what the
        // table put there beforehand.
        attributes.st_mode = S_IFREG | 0644;
        attributes.st_size = 7;
        return 0;
    }
    int readdir(const QByteArray&, QList<QByteArray>& names) override
    {
        names = listing;
        return 0;
    }
    int open(const QByteArray&, int flags, quint64& handle) override
    {
        openFlags = flags;
        handle = 4711;
        return 0;
    }
    int read(const QByteArray&, zr::fuse::Handle handle, char*, size_t size, off_t) override
    {
        // Keeps the handle for comparison and reports half the requested size without touching the
        // buffer, so the result can't be mistaken for the size passed in: 16 bytes asked give 8.
        readHandle = handle;
        return int(size / 2);
    }

    QList<QByteArray> paths;
    QList<QByteArray> listing;
    int openFlags = -1;
    zr::fuse::Handle readHandle;
};

// Follows one delegate through getattr, open and read. The delegate is declared before the scope
// object and so outlives it.
TEST(FuseOperationTable, PassesCallsToTheDelegateAndTurnsExceptionsIntoEIO)
{
    RecordingDelegate delegate;
    const zr::fuse::DirectCalls scope(delegate);
    const struct fuse_operations& table = zr::fuse::operationTable();
    struct stat attributes {};
    // A leftover value that the delegate does not overwrite; it must read zero after the call.
    attributes.st_nlink = 99;
    // The byte 0xff is never valid in UTF-8, so the path only arrives unchanged if it is passed on
    // as raw bytes.
    EXPECT_EQ(table.getattr("/a\xff/b", &attributes, nullptr), 0);
    EXPECT_EQ(attributes.st_size, 7);
    // The answer starts from nothing, whatever the buffer held.
    EXPECT_EQ(attributes.st_nlink, 0u);
    EXPECT_EQ(delegate.paths.value(0), QByteArray("/a\xff/b"));
    EXPECT_EQ(table.getattr("/throws", &attributes, nullptr), -EIO);
    EXPECT_EQ(table.getattr("/unknown", &attributes, nullptr), -EIO);
    // What the delegate leaves alone is not supported.
    EXPECT_EQ(table.mkdir("/new", 0755), -ENOSYS);

    // Carries state between the calls: open stores the delegate's 4711 in fh, and read takes the
    // handle from the same structure.
    struct fuse_file_info info {};
    info.flags = O_RDWR;
    ASSERT_EQ(table.open("/f", &info), 0);
    EXPECT_EQ(delegate.openFlags, O_RDWR);
    EXPECT_EQ(info.fh, 4711u);
    char buffer[16];
    EXPECT_EQ(table.read("/f", buffer, sizeof buffer, 0, &info), 8);
    EXPECT_EQ(delegate.readHandle, zr::fuse::Handle(4711));
}

// No DirectCalls object exists here, so the table has no delegate to ask and must answer with an
// error instead of using a null one.
TEST(FuseOperationTable, WithoutADelegateEveryCallIsUnsupported)
{
    struct stat attributes {};
    EXPECT_EQ(zr::fuse::operationTable().getattr("/", &attributes, nullptr), -ENOSYS);
}

// Stands in for the filler that libfuse passes to readdir. Returning 0 means there is room for
// more; the name is copied because the pointer need not outlive the call.
int collectName(void* buffer, const char* name, const struct stat*, off_t, enum fuse_fill_dir_flags)
{
    static_cast<QList<QByteArray>*>(buffer)->append(QByteArray(name));
    return 0;
}

TEST(FuseOperationTable, ListingsLeaveOutNamesTheKernelCannotTake)
{
    RecordingDelegate delegate;
    // One entry for each rule: an empty name, a slash, 256 bytes where 255 is the limit, and an
    // embedded NUL are dropped. The explicit length 5 keeps the NUL and the x after it; without it
    // the entry would be the valid name "nul". The table puts "." and ".." in front itself.
    delegate.listing = {QByteArray("Paper.pdf"), QByteArray(), QByteArray("a/b"), QByteArray(256, 'n'),
        QByteArray(255, 'm'), QByteArray("nul\0x", 5)};
    const zr::fuse::DirectCalls scope(delegate);
    QList<QByteArray> names;
    ASSERT_EQ(zr::fuse::operationTable().readdir("/", &names, collectName, 0, nullptr, fuse_readdir_flags(0)), 0);
    EXPECT_EQ(names, (QList<QByteArray> {".", "..", "Paper.pdf", QByteArray(255, 'm')}));
}

TEST(FuseFileSystem, MountingAtAMissingFolderFailsWithItsErrno)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // The lock, the condition and the results are declared before the file system, so they outlive
    // it and its listener, which refers to them.
    std::mutex lock;
    std::condition_variable changed;
    std::optional<ZRError> failure;
    bool mounted = false;
    zr::fuse::FileSystem::Listener listener;
    listener.didMount = [&](const QString&) {
        const std::lock_guard guard(lock);
        mounted = true;
        changed.notify_all();
    };
    listener.didFailToMount = [&](const ZRError& error) {
        const std::lock_guard guard(lock);
        failure = error;
        changed.notify_all();
    };
    zr::fuse::FileSystem fileSystem(std::make_shared<RecordingDelegate>(), true, listener);
    // True only means that the attempt has begun; the missing folder is reported later through
    // didFailToMount.
    ASSERT_TRUE(fileSystem.mountAtPath(root.filePath(QStringLiteral("missing")), {}));
    std::unique_lock guard(lock);
    // The predicate covers a callback that came before the wait, and it accepts either outcome, so
    // an unexpected mount ends the wait and fails the next assertion.
    changed.wait(guard, [&] { return failure.has_value() || mounted; });
    ASSERT_TRUE(failure.has_value());
    EXPECT_FALSE(mounted);
    EXPECT_EQ(failure->code(), ENOENT);
    EXPECT_EQ(failure->domain(), zr::fuse::FileSystem::errorDomain);
    EXPECT_FALSE(fileSystem.isMounted());
}

} // namespace
