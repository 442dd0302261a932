#include "tests/volume/mount/VolumeMountSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <thread>


#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

using zr::test::volume::MountOutcome;
using zr::test::volume::runProgram;
using zr::test::volume::UnmountGuard;

// The test volumes' two folders, "/" and "/docs": fills in a folder's
// attributes and answers whether the path is one.
bool folderAttributes(const QByteArray& path, struct stat& attributes)
{
    if (path != "/" && path != "/docs")
        return false;
    attributes.st_mode = S_IFDIR | 0755;
    attributes.st_nlink = 2;
    return true;
}

// One folder "/docs" with one file "/docs/note.txt".
class TinyVolume : public zr::fuse::Delegate {
public:
    static inline const QByteArray content = "a note on the volume\n";
    int getattr(const QByteArray& path, struct stat& attributes) override
    {
        if (folderAttributes(path, attributes))
            return 0;
        if (path == "/docs/note.txt") {
            attributes.st_mode = S_IFREG | 0644;
            attributes.st_nlink = 1;
            attributes.st_size = content.size();
            return 0;
        }
        return -ENOENT;
    }
    int readdir(const QByteArray& path, QList<QByteArray>& names) override
    {
        if (path == "/")
            names = {"docs"};
        else if (path == "/docs")
            names = {"note.txt"};
        else
            return -ENOENT;
        return 0;
    }
    int open(const QByteArray& path, int, quint64& handle) override
    {
        handle = 1;
        return path == "/docs/note.txt" ? 0 : -ENOENT;
    }
    int read(const QByteArray&, zr::fuse::Handle, char* buffer, size_t size, off_t offset) override
    {
        if (offset >= content.size())
            return 0;
        const size_t length = std::min(size, size_t(content.size() - offset));
        std::memcpy(buffer, content.constData() + offset, length);
        return int(length);
    }
    int release(const QByteArray&, zr::fuse::Handle) override { return 0; }
};

TEST(FuseHostMount, ServesProgramsAndUnmountsWhileAFileIsStillOpen)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString point = root.filePath(QStringLiteral("volume"));
    ASSERT_TRUE(QDir().mkpath(point));
    MountOutcome outcome;
    zr::fuse::FileSystem fileSystem(std::make_shared<TinyVolume>(), true, outcome.listener());
    UnmountGuard guard(fileSystem);
    ASSERT_TRUE(fileSystem.mountAtPath(point, zr::fuse::linuxMountOptions({QStringLiteral("auto_cache"),
                                                  QStringLiteral("volname=Tomely Library")})));
    QString reason;
    if (!outcome.waitForMount(&reason))
        GTEST_SKIP() << "mounting is refused here: " << reason.toStdString();

    const auto ls = runProgram(QStringLiteral("ls"), {point + QStringLiteral("/docs")});
    EXPECT_EQ(ls.exitCode, 0) << ls.errors.toStdString();
    EXPECT_EQ(ls.output, QByteArray("note.txt\n"));
    const auto cat = runProgram(QStringLiteral("cat"), {point + QStringLiteral("/docs/note.txt")});
    EXPECT_EQ(cat.output, TinyVolume::content);

    // The mount table shows the volume's name and type.
    QFile info(QStringLiteral("/proc/self/mountinfo"));
    ASSERT_TRUE(info.open(QIODevice::ReadOnly));
    const QByteArray mounts = info.readAll();
    const qsizetype line = mounts.indexOf(QFile::encodeName(point) + ' ');
    ASSERT_GE(line, 0);
    const QByteArray entry = mounts.mid(line, mounts.indexOf('\n', line) - line);
    EXPECT_TRUE(entry.contains(" - fuse.tomely Tomely\\040Library ")) << entry.toStdString();
    // A user's mount is made by fusermount3 on the user's behalf and
    // carries the user's number.
    if (geteuid() != 0) {
        EXPECT_TRUE(entry.contains("user_id=" + QByteArray::number(geteuid()))) << entry.toStdString();
    }

    // A file left open does not keep the volume (nor this test) alive.
    const int held = ::open(QFile::encodeName(point + QStringLiteral("/docs/note.txt")).constData(), O_RDONLY);
    ASSERT_GE(held, 0);
    fileSystem.unmount();
    EXPECT_FALSE(fileSystem.isMounted());
    EXPECT_EQ(outcome.unmountCount(), 1);
    ::close(held);
    info.close();
    ASSERT_TRUE(info.open(QIODevice::ReadOnly));
    EXPECT_FALSE(info.readAll().contains(QFile::encodeName(point) + ' '));
}

// "/docs" holds one file, "old.txt" until the volume renames it "new.txt";
// the kernel may keep what it was told for a minute. Each file request counts.
class RenamingVolume : public zr::fuse::Delegate {
public:
    std::atomic<bool> renamed {false};
    std::atomic<int> fileRequests {0};
    double kernelCacheSeconds() const override { return 60; }
    QByteArray fileName() const { return renamed ? "/docs/new.txt" : "/docs/old.txt"; }
    int getattr(const QByteArray& path, struct stat& attributes) override
    {
        if (folderAttributes(path, attributes))
            return 0;
        ++fileRequests;
        if (path != fileName())
            return -ENOENT;
        attributes.st_mode = S_IFREG | 0644;
        attributes.st_nlink = 1;
        attributes.st_size = renamed ? 7 : 3;
        return 0;
    }
    int readdir(const QByteArray& path, QList<QByteArray>& names) override
    {
        if (path == "/")
            names = {"docs"};
        else if (path == "/docs")
            names = {fileName().mid(6)};
        else
            return -ENOENT;
        return 0;
    }
};

// The kernel keeps names and attributes as long as the delegate lets it, and
// forgets all of them below a root entry when told: a renamed file then shows
// under its new name and the old one is gone, without waiting for the time.
TEST(FuseHostMount, TheKernelKeepsWhatItWasToldUntilTheDelegateHasItForget)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString point = root.filePath(QStringLiteral("volume"));
    ASSERT_TRUE(QDir().mkpath(point));
    MountOutcome outcome;
    const auto volume = std::make_shared<RenamingVolume>();
    zr::fuse::FileSystem fileSystem(volume, true, outcome.listener());
    UnmountGuard guard(fileSystem);
    ASSERT_TRUE(fileSystem.mountAtPath(point, zr::fuse::linuxMountOptions({QStringLiteral("auto_cache")})));
    QString reason;
    if (!outcome.waitForMount(&reason))
        GTEST_SKIP() << "mounting is refused here: " << reason.toStdString();

    const QByteArray oldFile = QFile::encodeName(point) + "/docs/old.txt";
    const QByteArray newFile = QFile::encodeName(point) + "/docs/new.txt";
    struct stat attributes {};
    ASSERT_EQ(::stat(oldFile.constData(), &attributes), 0);
    EXPECT_EQ(attributes.st_size, 3);
    const int asked = volume->fileRequests;
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    // Past libfuse's default second: still the kernel's own answer.
    ASSERT_EQ(::stat(oldFile.constData(), &attributes), 0);
    EXPECT_EQ(volume->fileRequests, asked);

    volume->renamed = true;
    ASSERT_EQ(::stat(oldFile.constData(), &attributes), 0) << "kept until the volume says otherwise";
    volume->forgetKernelEntries({"docs"});
    EXPECT_NE(::stat(oldFile.constData(), &attributes), 0);
    EXPECT_EQ(errno, ENOENT);
    ASSERT_EQ(::stat(newFile.constData(), &attributes), 0);
    EXPECT_EQ(attributes.st_size, 7);
    const auto ls = runProgram(QStringLiteral("ls"), {point + QStringLiteral("/docs")});
    EXPECT_EQ(ls.output, QByteArray("new.txt\n"));
    EXPECT_GT(volume->fileRequests, asked);

    // Unmounted, there is nothing to forget.
    fileSystem.unmount();
    volume->forgetKernelEntries({"docs"});
}

// "/docs" holds 2,000 files "f<i>.txt" of i bytes, more than ten listing
// requests carry; the listing gives their attributes with the names or not.
// Each file's own attribute request counts.
class ListedVolume : public zr::fuse::Delegate {
public:
    static constexpr int fileCount = 2000;
    explicit ListedVolume(bool listsAttributes)
        : m_listsAttributes(listsAttributes)
    { }
    std::atomic<int> fileRequests {0};
    double kernelCacheSeconds() const override { return 60; }
    static struct stat fileAttributes(int i)
    {
        struct stat attributes {};
        attributes.st_mode = S_IFREG | 0644;
        attributes.st_nlink = 1;
        attributes.st_size = i;
        return attributes;
    }
    int getattr(const QByteArray& path, struct stat& attributes) override
    {
        if (folderAttributes(path, attributes))
            return 0;
        ++fileRequests;
        bool number = false;
        const int i = path.startsWith("/docs/f") && path.endsWith(".txt") ? path.mid(7, path.size() - 11).toInt(&number) : -1;
        if (!number || i < 0 || i >= fileCount)
            return -ENOENT;
        attributes = fileAttributes(i);
        return 0;
    }
    int readdir(const QByteArray& path, QList<QByteArray>& names) override
    {
        if (path == "/") {
            names = {"docs"};
            return 0;
        }
        if (path != "/docs")
            return -ENOENT;
        for (int i = 0; i < fileCount; ++i)
            names.append("f" + QByteArray::number(i) + ".txt");
        return 0;
    }
    int listFolder(const QByteArray& path, QList<ListedItem>& items) override
    {
        const int result = Delegate::listFolder(path, items);
        if (result == 0 && m_listsAttributes && path == "/docs") {
            for (int i = 0; i < items.size(); ++i)
                items[i].attributes = fileAttributes(i);
        }
        return result;
    }

private:
    const bool m_listsAttributes;
};

// A listing that gives the items' attributes makes them known to the kernel
// with it: `ls -l` of a long folder then asks nothing of any item, where one
// without attributes has the kernel ask for every item on its own. Either
// way every item shows once, with its size, across all the listing requests.
TEST(FuseHostMount, ItemsListedWithTheirAttributesAreNotAskedForAgain)
{
    for (const bool listsAttributes : {true, false}) {
        SCOPED_TRACE(listsAttributes ? "listed with attributes" : "names only");
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString point = root.filePath(QStringLiteral("volume"));
        ASSERT_TRUE(QDir().mkpath(point));
        MountOutcome outcome;
        const auto volume = std::make_shared<ListedVolume>(listsAttributes);
        zr::fuse::FileSystem fileSystem(volume, true, outcome.listener());
        UnmountGuard guard(fileSystem);
        ASSERT_TRUE(fileSystem.mountAtPath(point, zr::fuse::linuxMountOptions({QStringLiteral("auto_cache")})));
        QString reason;
        if (!outcome.waitForMount(&reason))
            GTEST_SKIP() << "mounting is refused here: " << reason.toStdString();

        const auto ls = runProgram(QStringLiteral("ls"), {QStringLiteral("-l"), QStringLiteral("-U"), point + QStringLiteral("/docs")});
        ASSERT_EQ(ls.exitCode, 0) << ls.output.toStdString();
        QMap<QByteArray, qint64> sizes;
        for (const QByteArray& line : ls.output.split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() >= 9 && fields.first().startsWith('-'))
                sizes.insert(fields.last(), fields.at(4).toLongLong());
        }
        EXPECT_EQ(ls.output.count(".txt\n"), ListedVolume::fileCount) << "every item once";
        ASSERT_EQ(sizes.size(), ListedVolume::fileCount);
        for (int i = 0; i < ListedVolume::fileCount; i += 37)
            EXPECT_EQ(sizes.value("f" + QByteArray::number(i) + ".txt", -1), i);
        if (listsAttributes)
            EXPECT_EQ(volume->fileRequests, 0);
        else
            EXPECT_GE(volume->fileRequests, ListedVolume::fileCount);
        fileSystem.unmount();
    }
}

// The same mount, use and unmount made by a user without privileges: the
// mount goes through fusermount3 and so does the lazy unmount, and the
// connection cannot be cut through /sys (root's), so the loop must end with
// a file still open all the same. Run as root, the test runs the test above
// again in a child process as the user "nobody".
TEST(FuseHostMount, AUserWithoutPrivilegesMountsThroughFusermountAndUnmounts)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "running as a user already: the test above is the user's mount";
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        GTEST_SKIP() << "setpriv (util-linux) is missing";
    constexpr uid_t nobody = 65534;
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ASSERT_EQ(::chown(QFile::encodeName(home.path()).constData(), nobody, nobody), 0) << std::strerror(errno);
    ASSERT_EQ(::chmod(QFile::encodeName(home.path()).constData(), 0700), 0);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("TMPDIR"), home.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(setpriv, {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                             QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath(),
                             QStringLiteral("--gtest_filter=FuseHostMount.ServesProgramsAndUnmountsWhileAFileIsStillOpen")});
    ASSERT_TRUE(child.waitForStarted(10000)) << child.errorString().toStdString();
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished(1000);
        FAIL() << "the user's run did not end: " << child.readAll().toStdString();
    }
    const QByteArray output = child.readAll();
    if (output.contains("[  SKIPPED ]"))
        GTEST_SKIP() << "the user may not mount here: " << output.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    // Nothing of the user's mount is left behind.
    QFile info(QStringLiteral("/proc/self/mountinfo"));
    ASSERT_TRUE(info.open(QIODevice::ReadOnly));
    EXPECT_FALSE(info.readAll().contains(QFile::encodeName(home.path()))) << home.path().toStdString();
}

} // namespace
