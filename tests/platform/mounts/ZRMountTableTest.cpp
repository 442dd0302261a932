#include "platform/mounts/ZRMountTable.h"
#include "tests/support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// Lines in the kernel's format: id, parent, device, root, mount point,
// options, optional fields, "-", type, source, super options.
const QByteArray mountInfo = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                             "30 22 0:26 / /tmp rw,nosuid shared:5 - tmpfs tmpfs rw,size=1024k\n"
                             "40 22 0:40 / /mnt/nfs rw,relatime shared:20 - nfs4 server:/export rw,vers=4.2\n"
                             "41 22 0:41 / /mnt/smb rw - cifs //nas/share rw\n"
                             "42 22 0:42 / /home/ada/Remote\\040Files rw,nosuid - fuse.sshfs ada@host:/data rw\n"
                             "43 22 0:43 / /media/dav rw,nosuid master:9 - fuse http://127.0.0.1:8080/dav rw\n"
                             "44 22 0:44 / /media/usb rw - fuseblk /dev/sdb1 rw\n"
                             "45 22 0:45 / /home/ada/gdrive rw - fuse.rclone gdrive: rw\n"
                             "46 40 0:46 / /mnt/nfs/local rw - ext4 /dev/sdc1 rw\n"
                             "garbage line\n";

TEST(MountTable, ParsesTheKernelsFormatWithEscapes)
{
    const QList<ZRMountTable::Entry> entries = ZRMountTable::parseMountInfo(mountInfo);
    ASSERT_EQ(entries.size(), 9);
    EXPECT_EQ(entries[4].mountPoint, QStringLiteral("/home/ada/Remote Files"));
    EXPECT_EQ(entries[4].fileSystemType, QStringLiteral("fuse.sshfs"));
    EXPECT_EQ(entries[2].source, QStringLiteral("server:/export"));
    EXPECT_EQ(entries[0].device, QStringLiteral("8:1"));
    EXPECT_EQ(entries[4].device, QStringLiteral("0:42"));
}

TEST(MountTable, NetworkVolumesAreNotLocal)
{
    const QList<ZRMountTable::Entry> entries = ZRMountTable::parseMountInfo(mountInfo);
    struct Case {
        const char* path;
        bool local;
    };
    for (const Case& test : {Case{"/home/ada/Library.tomely3", true}, Case{"/tmp/Library.tomely3", true},
             Case{"/mnt/nfs/Library.tomely3", false}, Case{"/mnt/smb/x", false},
             Case{"/home/ada/Remote Files/Library.tomely3", false}, Case{"/media/dav/Library.tomely3", false},
             Case{"/media/usb/Library.tomely3", true}, Case{"/home/ada/gdrive/L", false},
             Case{"/mnt/nfs/local/L", true}, Case{"/mnt/nfsother", true}}) {
        SCOPED_TRACE(test.path);
        const std::optional<bool> local = ZRMountTable::volumeIsLocal(entries, QString::fromLatin1(test.path));
        ASSERT_TRUE(local);
        EXPECT_EQ(*local, test.local);
    }
    QString failure;
    EXPECT_FALSE(ZRMountTable::volumeIsLocal({}, QStringLiteral("/x"), &failure));
    EXPECT_FALSE(failure.isEmpty());
}

TEST(MountTable, ThisProcessesTable)
{
    const std::optional<QList<ZRMountTable::Entry>> entries = ZRMountTable::current();
    ASSERT_TRUE(entries);
    EXPECT_FALSE(entries->isEmpty());
    EXPECT_TRUE(ZRMountTable::entryContaining(*entries, zr::test::testHomePath()));
}

} // namespace
