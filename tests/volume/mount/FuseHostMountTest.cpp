#include "tests/volume/mount/VolumeMountSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

using zr::test::volume::MountOutcome;
using zr::test::volume::runProgram;
using zr::test::volume::UnmountGuard;

// One folder "/docs" with one file "/docs/note.txt".
class TinyVolume : public zr::fuse::Delegate {
public:
    static inline const QByteArray content = "a note on the volume\n";
    int getattr(const QByteArray& path, struct stat& attributes) override
    {
        if (path == "/" || path == "/docs") {
            attributes.st_mode = S_IFDIR | 0755;
            attributes.st_nlink = 2;
            return 0;
        }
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

} // namespace
