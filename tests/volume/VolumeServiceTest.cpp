/*
 * Calls the volume's file system service directly and compares its answers and errno values with
 * the real files behind it. The fixture builds one service per test over the default library;
 * genes() adds a publication and waits for its file, after which genesPath names that file on the
 * volume. Computed folders, found paths and attributes already told are kept until the database
 * closes, so several tests change the library, look, signal the closing and look again. The others
 * cover path checks, refused changes, handles, extended attributes and use from several threads.
 */
#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/model/collections/ZRCollectionTypes.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/storage/store/ZRStoreCoordinatorDefines.h"
#include "ZRFoundation/volume/ZRLibraryFileSystemService.h"
#include "ZRFoundation/volume/nodes/ZRLibraryFileSystemCollectionNodes.h"
#include "platform/notifications/ZRDistributedNotificationCenter.h"
#include "tests/volume/nodes/VolumeTreeTestSupport.h"

#include <QDirIterator>

#include <atomic>
#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using zr::test::u;

// The default library with a volume service over the configuration resource.
class VolumeService : public zr::test::volume::VolumeLibrary {
protected:
    // Builds the service on the first call and returns the same one afterwards, so handles and
    // computed folders stay with one object during a test. The callback paints the same small red
    // square whatever string it is given.
    std::shared_ptr<ZRLibraryFileSystemService> service()
    {
        if (!m_service) {
            QFile configuration(ZRLibraryFileSystemTree::defaultConfigurationPath());
            // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a
            // function that returns one.
            EXPECT_TRUE(configuration.open(QIODevice::ReadOnly));
            m_service = ZRLibraryFileSystemService::serviceWithConfiguration(configuration.readAll(), library(),
                zr::test::homePath(QStringLiteral("service-exports")), [](const QString&) {
                    QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
                    image.fill(Qt::red);
                    return image;
                });
        }
        return m_service;
    }
    void TearDown() override
    {
        // The service goes first, while the library it was built over is still set up; the base
        // class takes that down next.
        m_service.reset();
        VolumeLibrary::TearDown();
    }
    // "Library/All Publications/2001/Smith/Smith 2001 - Genes.pdf" and its real path.
    QString genes()
    {
        // Year, surname and title given here make up the path: folder 2001, folder Smith, file
        // "Smith 2001 - Genes.pdf". The file appears some time after the record, so callers may
        // rely on it only because of the wait below.
        auto made = work(u("Genes"), u("2001"), {u("Smith, Ann")});
        EXPECT_TRUE(made);
        // The library's own copy, filed by the organisation rule.
        const QString path = zr::test::homePath(u("Documents/Library.tomely3/2001/Smith/Smith 2001 - Genes.pdf"));
        EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return QFileInfo(path).isFile(); })) << path.toStdString();
        return path;
    }
    // Resolves once genes() has run, and until the publication is renamed and the folders are
    // dropped.
    static inline const QByteArray genesPath = "/Library/All Publications/2001/Smith/Smith 2001 - Genes.pdf";

private:
    std::shared_ptr<ZRLibraryFileSystemService> m_service;
};

TEST_F(VolumeService, EveryChangeOfTheTreeIsRefusedAsOnAReadOnlyVolume)
{
    const auto fs = service();
    quint64 handle = 0;
    struct Case {
        const char* what;
        std::function<int(const QByteArray&, const QByteArray&)> call;
    };
    // Each entry takes the arguments it needs: calls with one path ignore the second, and symlink
    // ignores the first. A link's target is free text, so the relative "../target" does not make
    // that request invalid.
    const QList<Case> cases {
        {"mkdir", [&](const QByteArray& a, const QByteArray&) { return fs->mkdir(a, 0755); }},
        {"rmdir", [&](const QByteArray& a, const QByteArray&) { return fs->rmdir(a); }},
        {"mknod", [&](const QByteArray& a, const QByteArray&) { return fs->mknod(a, S_IFREG | 0644); }},
        {"create", [&](const QByteArray& a, const QByteArray&) { return fs->create(a, 0644, O_WRONLY, handle); }},
        {"unlink", [&](const QByteArray& a, const QByteArray&) { return fs->unlink(a); }},
        {"rename", [&](const QByteArray& a, const QByteArray& b) { return fs->rename(a, b, 0); }},
        {"exchange", [&](const QByteArray& a, const QByteArray& b) { return fs->rename(a, b, RENAME_EXCHANGE); }},
        {"link", [&](const QByteArray& a, const QByteArray& b) { return fs->link(a, b); }},
        {"symlink", [&](const QByteArray&, const QByteArray& b) { return fs->symlink("../target", b); }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // The second path here is missing from the volume, while both paths of the next line
        // exist. The answer is -EROFS both times, so mkdir on an existing folder says "read-only"
        // and not "exists".
        EXPECT_EQ(test.call("/Library/All Publications", "/Library/Other"), -EROFS);
        EXPECT_EQ(test.call("/Library", "/Library/Keywords"), -EROFS);
        // The form of a path is judged before the read-only rule: a path without a leading slash
        // gives -EINVAL even for a change that would be refused anyway.
        EXPECT_EQ(test.call("Library/x", "Library/y"), -EINVAL);
    }
    // One relative path is enough to make a two-path request invalid.
    EXPECT_EQ(fs->rename("/Library/a", "Library/b", 0), -EINVAL);
    EXPECT_EQ(fs->link("Library/a", "/Library/b"), -EINVAL);
}

TEST_F(VolumeService, PathsResolveCaseInsensitivelyAndHostilePathsGetTheirErrno)
{
    genes();
    const auto fs = service();
    struct Case {
        QByteArray path;
        int error;
        const char* node;
    };
    // 255 bytes is the longest name Linux allows. A missing name of that length is simply not
    // found, and one byte more gives -ENAMETOOLONG.
    const QByteArray name255(255, 'n');
    // Becomes 1000 levels deep but stays short: 8 bytes for "/Library" and 999 times 2 for "/x"
    // make 2006, below the limit of 4096. So the expected answer is "not found" and not "too
    // long".
    QByteArray thousand = "/Library";
    for (int i = 1; i < 1000; ++i)
        thousand += "/x";
    // Names match without regard to case, and doubled or trailing slashes are ignored. ".." is
    // looked up like a plain name and found nowhere, so it never climbs a level. The path with a
    // null byte is given its length, 8 + 1 + 9 = 18, since otherwise it would end at the null byte
    // and pass as "/Library".
    const QList<Case> cases {
        {"/library", 0, "Library"},
        {"/LIBRARY/ALL PUBLICATIONS", 0, "All Publications"},
        {"/Library//All Publications/", 0, "All Publications"},
        {"/Library/All Publications/2001/smith", 0, "Smith"},
        {"Library", -EINVAL, nullptr},
        {"", -EINVAL, nullptr},
        {QByteArray("/Library\0/Keywords", 18), -EINVAL, nullptr},
        {"/.DS_Store", -ENOENT, nullptr},
        {"/Library/All Publications/.hidden", -ENOENT, nullptr},
        {"/Library/Icon\r", -ENOENT, nullptr},
        {"/Library/Nothing", -ENOENT, nullptr},
        {"/Library/../Library", -ENOENT, nullptr},
        {"/Library/All Publications/..", -ENOENT, nullptr},
        {"/Library/\xff\xfe", -ENOENT, nullptr},
        {"/Library/" + name255, -ENOENT, nullptr},
        {"/Library/" + name255 + "n", -ENAMETOOLONG, nullptr},
        {"/" + QByteArray(4095, 'a'), -ENAMETOOLONG, nullptr},
        {thousand, -ENOENT, nullptr},
        // Below a file there is nothing: the file is no folder.
        {genesPath + "/inside", -ENOTDIR, nullptr},
        {genesPath + "/inside/deeper", -ENOTDIR, nullptr},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.path.left(80).toStdString());
        const auto resolution = fs->nodeWithUncheckedPath(test.path);
        EXPECT_EQ(resolution.error, test.error);
        EXPECT_EQ(resolution.node ? resolution.node->name().toStdString() : std::string("<none>"),
            test.node ? std::string(test.node) : std::string("<none>"));
        struct stat attributes {};
        // getattr has to give the same error as the resolution for each path of the table.
        EXPECT_EQ(fs->getattr(test.path, attributes), test.error);
    }
    // The root is marked by a flag of the resolution, which is why it is checked apart from the
    // table.
    EXPECT_TRUE(fs->nodeWithUncheckedPath("/").isRoot);
}

TEST_F(VolumeService, ListingsNameTheConfiguredFoldersAndTheTreeBelowThem)
{
    genes();
    const auto fs = service();
    QList<QByteArray> names;
    ASSERT_EQ(fs->readdir("/", names), 0);
    EXPECT_EQ(names, QList<QByteArray> {"Library"});
    // Emptied before the next call, so that names left from an earlier listing cannot satisfy a
    // check.
    names.clear();
    ASSERT_EQ(fs->readdir("/Library", names), 0);
    // Sorted because the order of a listing is not what is tested here.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
        (QList<QByteArray> {"All Publications", "Authors", "Collections", "Keywords", "Labels", "Last Import",
            "Last Read", "Sources"}));
    names.clear();
    ASSERT_EQ(fs->readdir("/Library/All Publications/2001/Smith", names), 0);
    // Checked by name and not as a whole list, since the folder holds the export folder besides
    // the publication's file.
    EXPECT_TRUE(names.contains("Smith 2001 - Genes.pdf")) << names.join(", ").toStdString();
    EXPECT_TRUE(names.contains(ZRLibraryFileSystemDirectoryNameExport.toUtf8()));
    EXPECT_EQ(fs->readdir(genesPath, names), -ENOTDIR);
    EXPECT_EQ(fs->readdir("Library", names), -EINVAL);
    EXPECT_EQ(fs->readdir("/Library/None", names), -ENOENT);
}

TEST_F(VolumeService, AListingGivesTheNamesOfReaddirWithTheAttributesOfGetattr)
{
    genes();
    const auto fs = service();
    const QByteArray exports = "/Library/All Publications/2001/Smith/" + ZRLibraryFileSystemDirectoryNameExport.toUtf8();
    for (const QByteArray& folder : {QByteArray("/"), QByteArray("/Library"),
             QByteArray("/Library/All Publications/2001/Smith"), exports}) {
        SCOPED_TRACE(folder.toStdString());
        QList<QByteArray> names;
        ASSERT_EQ(fs->readdir(folder, names), 0);
        QList<zr::fuse::Delegate::ListedItem> items;
        ASSERT_EQ(fs->listFolder(folder, items), 0);
        QList<QByteArray> listed;
        for (const auto& item : std::as_const(items))
            listed.append(item.name);
        // The order has to agree too, not just the set of names.
        EXPECT_EQ(listed, names);
        for (const auto& item : std::as_const(items)) {
            SCOPED_TRACE(item.name.toStdString());
            // The root already ends in a slash, so adding another would give "//Library".
            const QByteArray path = (folder == "/" ? folder : folder + '/') + item.name;
            struct stat asked {};
            ASSERT_EQ(fs->getattr(path, asked), 0);
            if (folder == exports) {
                // A BibTeX file's size needs an export: it is asked for alone.
                EXPECT_FALSE(item.attributes.has_value());
                continue;
            }
            ASSERT_TRUE(item.attributes.has_value());
            EXPECT_EQ(item.attributes->st_mode, asked.st_mode);
            EXPECT_EQ(item.attributes->st_size, asked.st_size);
            // The inode number must agree as well, or one file would look like two depending on
            // which request described it.
            EXPECT_EQ(item.attributes->st_ino, asked.st_ino);
            EXPECT_EQ(item.attributes->st_mtim.tv_sec, asked.st_mtim.tv_sec);
        }
    }
    // Listed again while the kernel still keeps what the first listing told
    // it: names only (attributes given again would have it drop the items'
    // access lists). After the database closed, the attributes come again.
    const QByteArray smith = "/Library/All Publications/2001/Smith";
    // True if at least one item of a fresh listing carries attributes.
    const auto attributesGiven = [&] {
        QList<zr::fuse::Delegate::ListedItem> listed;
        EXPECT_EQ(fs->listFolder(smith, listed), 0);
        EXPECT_FALSE(listed.isEmpty());
        return std::any_of(listed.cbegin(), listed.cend(), [](const auto& item) { return item.attributes.has_value(); });
    };
    // The loop above has already listed this folder once, so this is its second listing.
    EXPECT_FALSE(attributesGiven());
    fs->databaseDidClose();
    // The first listing after the closing gives the attributes again, and the next one is back to
    // names.
    EXPECT_TRUE(attributesGiven());
    EXPECT_FALSE(attributesGiven());

    QList<zr::fuse::Delegate::ListedItem> items;
    EXPECT_EQ(fs->listFolder(genesPath, items), -ENOTDIR);
    EXPECT_EQ(fs->listFolder("/Library/None", items), -ENOENT);
    EXPECT_EQ(fs->listFolder("Library", items), -EINVAL);
}

TEST_F(VolumeService, FoldersReportTheFixedSetWithTheLibraryDateAndFilesTheRealFile)
{
    const QString real = genes();
    const auto fs = service();
    struct stat folder {};
    ASSERT_EQ(fs->getattr("/Library/All Publications", folder), 0);
    EXPECT_TRUE(S_ISDIR(folder.st_mode));
    EXPECT_EQ(folder.st_mode & 07777, 0755u);
    EXPECT_EQ(folder.st_uid, geteuid());
    EXPECT_EQ(folder.st_gid, getegid());
    // By convention a link count of 1 tells tools such as find nothing about the number of
    // subfolders, so they do not leave any out on the strength of it.
    EXPECT_EQ(folder.st_nlink, 1u);
    // Compared in whole seconds, the part of the folder's time that is read here.
    EXPECT_EQ(qint64(folder.st_mtim.tv_sec), fs->libraryModificationDate().toSecsSinceEpoch());

    // Set one millisecond back so that a closing within the same millisecond still counts as
    // later.
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
    fs->databaseDidClose();
    EXPECT_GE(fs->libraryModificationDate(), before);
    // A different folder from the one above: the library's date applies to it too, and it follows
    // the closing.
    ASSERT_EQ(fs->getattr("/Library/All Publications/2001", folder), 0);
    EXPECT_EQ(qint64(folder.st_mtim.tv_sec), fs->libraryModificationDate().toSecsSinceEpoch());

    struct stat file {};
    ASSERT_EQ(fs->getattr(genesPath, file), 0);
    struct stat expected {};
    // The real file is asked through the system's own stat, so size, inode number and time are
    // compared with what the disk says and not with another answer of the service.
    ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &expected), 0);
    EXPECT_TRUE(S_ISREG(file.st_mode));
    EXPECT_EQ(file.st_size, expected.st_size);
    EXPECT_EQ(file.st_ino, expected.st_ino);
    EXPECT_EQ(file.st_mtim.tv_sec, expected.st_mtim.tv_sec);
}

TEST_F(VolumeService, AClosedDatabaseDropsTheComputedFoldersSoNewPublicationsShow)
{
    genes();
    const auto fs = service();
    QList<QByteArray> names;
    ASSERT_EQ(fs->readdir("/Library/All Publications/2001", names), 0);
    // Listing the year now makes the service compute the folder, which is what the later steps
    // need: a folder never looked at could not be out of date.
    EXPECT_FALSE(names.contains("Brown"));
    work(u("Tissues"), u("2001"), {u("Brown, Cy")});
    names.clear();
    ASSERT_EQ(fs->readdir("/Library/All Publications/2001", names), 0);
    EXPECT_FALSE(names.contains("Brown")) << "computed folders stay until the database closes";
    // Goes the way a closing library announces itself, by notification and not by calling
    // databaseDidClose. Delivery needs the main loop, so the folder is read again and again until
    // the new author shows.
    ZRDistributedNotificationCenter::defaultCenter().post(ZRLibraryDatabaseClosedNotification, u("com.halvorsek.tomely"));
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] {
        names.clear();
        fs->readdir("/Library/All Publications/2001", names);
        return names.contains("Brown");
    }));
    names.clear();
    // The authors' folder lies in another branch of the tree, which shows that the closing reaches
    // further than the folder polled above.
    ASSERT_EQ(fs->readdir("/Library/Authors", names), 0);
    EXPECT_TRUE(names.contains("Brown")) << names.join(", ").toStdString();
}

// A file's path is answered from what was found before until the database
// closes, then never again: a retitled publication's old file name is gone
// for every request, the new one answers.
TEST_F(VolumeService, AFilesPathIsAnsweredFromWhatWasFoundUntilTheDatabaseCloses)
{
    genes();
    const auto fs = service();
    struct stat attributes {};
    ASSERT_EQ(fs->getattr(genesPath, attributes), 0);
    char value[8];
    // -ENODATA means that the path led to the file and the file has no such attribute. -ENOENT,
    // expected further down, means that the path leads nowhere. The difference tells whether an
    // old answer is still in use.
    EXPECT_EQ(fs->getxattr(genesPath, "user.none", value, sizeof value), -ENODATA);
    for (const auto& object : ZRPublicationsController::sharedPublicationsController()->allObjects()) {
        const auto publication = std::dynamic_pointer_cast<ZRPublication>(object);
        if (publication && publication->title() == u("Genes")) {
            publication->setTitle(u("Chromosomes"));
            ASSERT_TRUE(publication->save());
        }
    }
    const QByteArray retitled = "/Library/All Publications/2001/Smith/Smith 2001 - Chromosomes.pdf";
    EXPECT_EQ(fs->getattr(genesPath, attributes), 0) << "folders hold what they were built from";
    fs->databaseDidClose();
    // Each kind of request is tried with the old name, because one that still used a remembered
    // path would answer for a file name that is gone.
    EXPECT_EQ(fs->getattr(genesPath, attributes), -ENOENT);
    EXPECT_EQ(fs->getxattr(genesPath, "user.none", value, sizeof value), -ENOENT);
    EXPECT_EQ(fs->listxattr(genesPath, nullptr, 0), -ENOENT);
    QByteArray target;
    EXPECT_EQ(fs->readlink(genesPath, target), -ENOENT);
    // Asked twice: found, then answered from what was found.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Cleared so that the second round cannot pass on values left from the first.
        attributes = {};
        ASSERT_EQ(fs->getattr(retitled, attributes), 0);
        EXPECT_TRUE(S_ISREG(attributes.st_mode));
        EXPECT_GT(attributes.st_size, 0);
        EXPECT_EQ(fs->getxattr(retitled, "user.none", value, sizeof value), -ENODATA);
    }
}

// A listing that waits for a smart collection still finding its publications
// holds neither the library nor the tree: other listings go on meanwhile.
TEST_F(VolumeService, AListingWaitingForASmartCollectionHoldsUpNoOtherListing)
{
    genes();
    const auto collections = ZRCollectionsController::sharedCollectionsController();
    const auto smart = collections->newCollectionWithName(u("Recent"), ZRCollectionTypeSmart, nullptr);
    ASSERT_TRUE(smart);
    zr::test::volume::FoundMembers::set(*smart, {});
    // With no members set and the collection marked as processing, a listing of its folder has to
    // wait.
    smart->setProcessing(true);
    const auto fs = service();
    // Atomic because the reader thread sets it while this thread polls it. The list beside it
    // needs no such care, as this thread reads it after join().
    std::atomic<bool> done {false};
    QList<QByteArray> waited;
    std::thread reader([&] {
        fs->readdir("/Library/Collections/Recent", waited);
        done = true;
    });
    // The reader waits once its folder listens for the collection's reload.
    const QString reload = zr::notificationNameForModelType(ZRModelTypeCollection, u("reload"));
    // Also ends when the reader finishes too early, so that case fails at the next check without
    // waiting for an observer that may never come.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] {
        return done || ZRNotificationCenter::defaultCenter().hasObserversForName(reload);
    }));
    ASSERT_FALSE(done);
    QList<QByteArray> names;
    // Run on this thread while the reader is blocked. If the waiting listing held a lock that this
    // one needs, the call would hang here.
    EXPECT_EQ(fs->readdir("/Library/All Publications/2001/Smith", names), 0);
    EXPECT_TRUE(names.contains("Smith 2001 - Genes.pdf"));
    EXPECT_FALSE(done) << "the reader still waits for the collection";
    const auto found = ZRPublicationsController::sharedPublicationsController()->allObjects().value(0);
    ASSERT_TRUE(found);
    // The members are put in place before processing ends, so the reader finds them when it goes
    // on.
    zr::test::volume::FoundMembers::set(*smart, {{found->uuid(), std::dynamic_pointer_cast<ZRPublication>(found)}});
    smart->setProcessing(false);
    // After the join the reader's list is complete and can be read from this thread.
    reader.join();
    EXPECT_TRUE(waited.contains("Smith 2001 - Genes.pdf")) << QByteArrayList(waited).join(", ").toStdString();
}

TEST_F(VolumeService, TheExportedBibTeXFileReportsItsRealSizeBeforeItIsOpened)
{
    genes();
    const auto fs = service();
    const QByteArray folder = "/Library/All Publications/2001/Smith/" + ZRLibraryFileSystemDirectoryNameExport.toUtf8();
    QList<QByteArray> names;
    ASSERT_EQ(fs->readdir(folder, names), 0);
    ASSERT_EQ(names.size(), 1);
    struct stat attributes {};
    // Asked before any open, since programs such as cat or cp go by the size they are told first.
    // A size of 0 would make some of them treat the file as empty.
    ASSERT_EQ(fs->getattr(folder + '/' + names.first(), attributes), 0);
    EXPECT_GT(attributes.st_size, 0);
    quint64 handle = 0;
    ASSERT_EQ(fs->open(folder + '/' + names.first(), O_RDONLY, handle), 0);
    // Sixteen bytes more than the reported size, so a file longer than reported would show as a
    // larger count in the next check and not be cut off unnoticed.
    QByteArray text(int(attributes.st_size) + 16, '\0');
    const int count = fs->read(folder + '/' + names.first(), handle, text.data(), text.size(), 0);
    EXPECT_EQ(count, attributes.st_size);
    EXPECT_TRUE(text.left(count).contains("Genes")) << text.toStdString();
    fs->release(folder + '/' + names.first(), handle);
    // Folders and the BibTeX file have no settable real file: no attributes
    // to list or read, none to set, no size to change.
    for (const QByteArray& item : {folder + '/' + names.first(), QByteArray("/Library"), QByteArray("/")}) {
        SCOPED_TRACE(item.toStdString());
        // A null buffer of size 0 asks how much room the names need; 0 means that there are none.
        EXPECT_EQ(fs->listxattr(item, nullptr, 0), 0);
        char value[8];
        EXPECT_EQ(fs->getxattr(item, "user.note", value, sizeof value), -ENODATA);
        EXPECT_EQ(fs->setxattr(item, "user.note", "x", 1, 0), -EINVAL);
        EXPECT_EQ(fs->removexattr(item, "user.note"), -EINVAL);
        EXPECT_EQ(fs->truncate(item, 0, std::nullopt), -EINVAL);
    }
    // A missing path is an error, unlike an existing item without attributes, which gives 0.
    EXPECT_EQ(fs->listxattr("/Library/Missing", nullptr, 0), -ENOENT);
}

TEST_F(VolumeService, ReadsAndWritesGoToTheAttachedFileInPlace)
{
    const QString real = genes();
    const auto fs = service();
    quint64 handle = 0;
    ASSERT_EQ(fs->open(genesPath, O_RDWR, handle), 0);
    char buffer[64] {};
    const int count = fs->read(genesPath, handle, buffer, sizeof buffer, 0);
    QFile file(real);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray original = file.readAll();
    file.close();
    // Compares the whole file with one read, so the attached file has to fit into the 64 bytes of
    // the buffer.
    EXPECT_EQ(QByteArray(buffer, count), original);
    EXPECT_EQ(fs->write(genesPath, handle, "XY", 2, 1), 2);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Two bytes written at offset 1 replace bytes 1 and 2 and move nothing: "abcd" would become
    // "aXYd". The real file is opened afresh to show that the write went through to it.
    EXPECT_EQ(file.readAll(), original.left(1) + "XY" + original.mid(3));
    file.close();
    // Shortened through the open handle here, and further down through the path alone, with no
    // handle at all.
    EXPECT_EQ(fs->truncate(genesPath, 4, handle), 0);
    EXPECT_EQ(QFileInfo(real).size(), 4);
    EXPECT_EQ(fs->release(genesPath, handle), 0);
    EXPECT_EQ(fs->openFileCount(), 0);
    // Without an open of ours there is nothing to read: neither no handle
    // nor a descriptor the process holds for something else.
    EXPECT_EQ(fs->read(genesPath, std::nullopt, buffer, sizeof buffer, 0), -EINVAL);
    // Descriptor 0 may well be open in the process, but the service did not open it. A handle is
    // therefore looked up among the service's own opens and not passed straight to the system.
    EXPECT_EQ(fs->read(genesPath, zr::fuse::Handle(STDIN_FILENO), buffer, sizeof buffer, 0), -EINVAL);
    // The handle was valid until its release above; its number no longer counts afterwards.
    EXPECT_EQ(fs->write(genesPath, handle, "Z", 1, 0), -EINVAL);
    EXPECT_EQ(fs->truncate(genesPath, 2, std::nullopt), 0);
    EXPECT_EQ(QFileInfo(real).size(), 2);
    // Permissions and times are the real file's to change.
    EXPECT_EQ(fs->chmod(genesPath, 0600, std::nullopt), 0);
    // Qt reports the rights of 0600 twice, once for the owner and once for the current user, which
    // gives 0x6600 under this mask.
    EXPECT_EQ(QFileInfo(real).permissions() & 0x7777, QFileDevice::ReadOwner | QFileDevice::WriteOwner
            | QFileDevice::ReadUser | QFileDevice::WriteUser);
    // The first entry is the access time, the second the modification time, and the second is the
    // one checked below.
    const struct timespec times[2] = {{1000000000, 0}, {1200000000, 0}};
    EXPECT_EQ(fs->utimens(genesPath, times, std::nullopt), 0);
    EXPECT_EQ(QFileInfo(real).lastModified().toSecsSinceEpoch(), 1200000000);
}

TEST_F(VolumeService, AFileWhoseRecordLostItsFileCannotBeOpened)
{
    const QString real = genes();
    const auto fs = service();
    // Removes the file behind the library's back: the publication still exists, so its record
    // names a file that is no longer there.
    ASSERT_TRUE(QFile::remove(real));
    quint64 handle = 0;
    EXPECT_EQ(fs->open(genesPath, O_RDONLY, handle), -ENOENT);
    // A failed open leaves no entry behind, so nothing waits for a release that will not come.
    EXPECT_EQ(fs->openFileCount(), 0);
}

TEST_F(VolumeService, OpensLeftWithoutReleaseAreClosedAtUnmount)
{
    genes();
    const auto fs = service();
    // Counts the process's open descriptors. QDir::System is needed for entries that lead to
    // sockets, pipes or devices. A descriptor that the listing itself uses adds the same to each
    // measurement and cancels out.
    const auto descriptors = [] {
        return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size();
    };
    // Measured after the service and the library are set up, so that descriptors they hold are
    // part of the starting figure.
    const qsizetype before = descriptors();
    constexpr int opens = 10000;
    int opened = 0;
    // The handles are thrown away on purpose, which leaves the service as the one place that still
    // knows the open files.
    for (int i = 0; i < opens; ++i) {
        quint64 handle = 0;
        if (fs->open(genesPath, O_RDONLY, handle) == 0)
            ++opened;
    }
    ASSERT_EQ(opened, opens) << "the descriptor limit is too low here";
    EXPECT_EQ(fs->openFileCount(), opens);
    // Each open holds a descriptor of its own: starting from 20, at least 10020 are expected here
    // and 20 again after the unmount. "At least" leaves room for others that the process opens
    // meanwhile.
    EXPECT_GE(descriptors(), before + opens);
    fs->fileSystemDidUnmount();
    EXPECT_EQ(fs->openFileCount(), 0);
    EXPECT_EQ(descriptors(), before);
}

TEST_F(VolumeService, ExtendedAttributesActOnTheRealFile)
{
    const QString real = genes();
    const auto fs = service();
    const QByteArray realPath = QFile::encodeName(real);
    // Tried on the real file first, without the service, so a file system that lacks user
    // attributes skips the test and is not taken for a failure of the volume.
    if (::setxattr(realPath.constData(), "user.probe", "1", 1, 0) != 0)
        GTEST_SKIP() << "the test folder's file system keeps no user attributes: " << std::strerror(errno);
    ::removexattr(realPath.constData(), "user.probe");
    EXPECT_EQ(fs->setxattr(genesPath, "user.note", "read", 4, 0), 0);
    char value[16] {};
    ASSERT_EQ(::getxattr(realPath.constData(), "user.note", value, sizeof value), 4);
    EXPECT_EQ(QByteArray(value, 4), QByteArray("read"));
    // With a null buffer the call returns the length of the value, 4 for "read", and copies
    // nothing.
    EXPECT_EQ(fs->getxattr(genesPath, "user.note", nullptr, 0), 4);
    EXPECT_EQ(fs->getxattr(genesPath, "user.note", value, sizeof value), 4);
    // The usual two steps: ask for the size, then fetch the list into a buffer of exactly that
    // size.
    const int size = fs->listxattr(genesPath, nullptr, 0);
    ASSERT_GT(size, 0);
    QByteArray list(size, '\0');
    ASSERT_EQ(fs->listxattr(genesPath, list.data(), size), size);
    // The list is a run of names, each ended by a null byte, so splitting at null bytes gives the
    // names and an empty piece at the end.
    EXPECT_TRUE(list.split('\0').contains("user.note"));
    // Creating what exists is refused by the real file, as it would be there.
    EXPECT_EQ(fs->setxattr(genesPath, "user.note", "x", 1, XATTR_CREATE), -EEXIST);
    EXPECT_EQ(fs->removexattr(genesPath, "user.note"), 0);
    // The system call itself reports -1 and puts the reason in errno, while the service returns
    // the negative errno as its result.
    EXPECT_EQ(::getxattr(realPath.constData(), "user.note", value, sizeof value), -1);
    EXPECT_EQ(fs->getxattr(genesPath, "user.note", value, sizeof value), -ENODATA);
    EXPECT_EQ(fs->setxattr(genesPath, "", "x", 1, 0), -EINVAL);
    EXPECT_EQ(fs->removexattr(genesPath, ""), -EINVAL);
}

TEST_F(VolumeService, SecurityLabelsAreNotCarriedSoListingsStopAskingForThem)
{
    const QString real = genes();
    const auto fs = service();
    const QByteArray realPath = QFile::encodeName(real);
    char value[64] {};
    // Files, folders and the root alike: "not supported", which `ls -l`
    // remembers for the whole volume (any other answer has it ask again for
    // every item).
    for (const QByteArray& item : {genesPath, QByteArray("/Library"), QByteArray("/")}) {
        SCOPED_TRACE(item.toStdString());
        for (const char* name : {"security.selinux", "security.SMACK64", "security.capability"}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(fs->getxattr(item, name, value, sizeof value), -EOPNOTSUPP);
            // Asking for the size must be refused in the same way, since callers often do that
            // before they fetch the value.
            EXPECT_EQ(fs->getxattr(item, name, nullptr, 0), -EOPNOTSUPP);
            EXPECT_EQ(fs->setxattr(item, name, "x", 1, 0), -EOPNOTSUPP);
            EXPECT_EQ(fs->removexattr(item, name), -EOPNOTSUPP);
        }
    }
    // A label the real file holds is left out of the volume's list, and the
    // size asked for first is the size of what is then listed.
    if (::setxattr(realPath.constData(), "security.tomelytest", "1", 1, 0) != 0
        || ::setxattr(realPath.constData(), "user.kept", "1", 1, 0) != 0)
        GTEST_SKIP() << "the test folder's file system keeps no such attributes here: " << std::strerror(errno);
    // The size must leave out the hidden label as well. If it counted the real file's whole list,
    // the second call would return fewer bytes than announced and fail the comparison below.
    const int size = fs->listxattr(genesPath, nullptr, 0);
    ASSERT_GT(size, 0);
    QByteArray list(size, '\0');
    ASSERT_EQ(fs->listxattr(genesPath, list.data(), size), size);
    const QByteArrayList names = list.split('\0');
    EXPECT_TRUE(names.contains("user.kept")) << list.toStdString();
    EXPECT_FALSE(names.contains("security.tomelytest")) << list.toStdString();
    // One byte short of the filtered list is too small, so the limit is measured against what is
    // handed out and not against the real file's list.
    EXPECT_EQ(fs->listxattr(genesPath, list.data(), size - 1), -ERANGE);
    // Leaving the label out of the list does not touch it on disk; its value is still one byte
    // long.
    EXPECT_EQ(::getxattr(realPath.constData(), "security.tomelytest", value, sizeof value), 1)
        << "the real file keeps its label";
}

TEST_F(VolumeService, WalksOnManyThreadsWhileFoldersAreDroppedSeeWholeLevels)
{
    // The year goes by i % 3 and the author by i % 4, so the twelve papers fill the twelve pairs
    // of 2010 to 2012 and Author0 to Author3 once each. Paper 5, for example, lands in 2012 under
    // Author1.
    for (int i = 0; i < 12; ++i)
        work(u("Paper %1").arg(i), u("20%1").arg(10 + i % 3), {u("Author%1, Ann").arg(i % 4)});
    const auto fs = service();
    // Walks years, authors and files and returns the names sorted, so two walks can be compared
    // directly. Errors of readdir are not looked at; a failed listing shows up as missing names.
    const auto expected = [&] {
        QList<QByteArray> all;
        for (const QByteArray year : {"2010", "2011", "2012"}) {
            QList<QByteArray> authors;
            fs->readdir("/Library/All Publications/" + year, authors);
            for (const QByteArray& author : authors) {
                QList<QByteArray> files;
                fs->readdir("/Library/All Publications/" + year + '/' + author, files);
                all += files;
            }
        }
        std::sort(all.begin(), all.end());
        return all;
    };
    // Taken before any other thread runs, as the measure for the walks that follow.
    const QList<QByteArray> wanted = expected();
    // Counts just the PDF files, because the walk also picks up other entries such as the export
    // folders.
    ASSERT_EQ(std::count_if(wanted.cbegin(), wanted.cend(), [](const QByteArray& name) { return name.endsWith(".pdf"); }),
        12);
    std::atomic<int> mismatches {0};
    std::atomic<int> walks {0};
    std::atomic<bool> stop {false};
    std::vector<std::thread> walkers;
    for (int t = 0; t < 8; ++t) {
        walkers.emplace_back([&] {
            while (!stop) {
                // The library does not change during the test, so a folder that is dropped and
                // computed again must hold the same names. A walk that differs has met a level
                // that was only partly filled.
                if (expected() != wanted)
                    ++mismatches;
                ++walks;
            }
        });
    }
    int invalidations = 0;
    // Both counts reached: many walks, each of them likely to meet a drop.
    while (walks < 400 || invalidations < 50) {
        fs->databaseDidClose();
        ++invalidations;
        // Gives the walkers a chance to run between two drops.
        std::this_thread::yield();
    }
    // The walkers use variables of this function by reference, so they are stopped and joined
    // before the result is read and those variables go away.
    stop = true;
    for (auto& walker : walkers)
        walker.join();
    EXPECT_EQ(mismatches, 0);
}

} // namespace
