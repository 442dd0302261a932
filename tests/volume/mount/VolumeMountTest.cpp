/*
 * Mounts a real test library as a volume and checks it from outside, through programs such as ls,
 * find, rsync, cmp and sqlite3 and through direct system calls. The fixture makes three
 * publications with attached files and hands the library to a manager, but leaves the mounting to
 * the test body, so a test can first edit publications, add collections or leave a dead mount in
 * the way. A change to a mounted library takes two steps: the object is saved, then the
 * database-closed notification is posted, and the test runs the main loop until the volume shows
 * the new state. Teardown unmounts before the library itself is taken down. Where mounting is
 * refused, the tests skip instead of failing.
 */
#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/controls/bases/ZRErrorRecoveryOptions.h"
#include "ZRFoundation/model/collections/ZRCollectionTypes.h"
#include "ZRFoundation/services/scripting/ZRScriptingModel.h"
#include "ZRFoundation/storage/store/ZRStoreCoordinatorDefines.h"
#include "ZRFoundation/views/extensions/ZRLibraryRecoveryOptions.h"
#include "ZRFoundation/volume/ZRLibraryFileSystemManager.h"
#include "ZRFoundation/volume/ZRLibraryFileSystemService.h"
#include "ZRFoundation/volume/nodes/ZRLibraryFileSystemCollectionNodes.h"
#include "ZRFoundation/volume/nodes/ZRLibraryFileSystemNodes.h"
#include "platform/notifications/ZRDistributedNotificationCenter.h"
#include "tests/volume/mount/VolumeMountSupport.h"
#include "tests/volume/nodes/VolumeTreeTestSupport.h"

#include <QApplication>
#include <QWidget>
#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace {

using zr::test::u;
using zr::test::volume::runProgram;

// The default library with three attached files, mounted by a manager of
// its own in the test's documents folder; unmounted whatever happens.
class VolumeMount : public zr::test::volume::VolumeLibrary {
protected:
    // Googletest still calls TearDown after a skip or a fatal failure in here, so whatever this
    // leaves unset, the manager above all, must be bearable there.
    void SetUp() override
    {
        VolumeLibrary::SetUp();
        // A failed ASSERT in the base's SetUp returns from that function alone; without this check
        // the setup would go on with a half-made library.
        if (HasFatalFailure())
            return;
        if (!ZRLibraryFileSystemManager::isFileSystemDriverInstalled())
            GTEST_SKIP() << "no file-system driver here: /dev/fuse or fusermount3 is missing";
        // A connection name that was never registered gives a disconnected bus, so revealing the
        // volume cannot reach a desktop's file manager and goes to the opener below, which records
        // the address.
        zr::views::setFileManagerBus([] { return QDBusConnection(u("no file manager")); });
        ZRErrorRecoveryOptions::setOpener([this](const QUrl& url) {
            reveals.append(url);
            return true;
        });
        // The three works give the paths the tests spell out, as in 2001/Smith/Smith 2001 -
        // Genes.pdf: year, first author's family name, then the file name. Two share a year and
        // two share an author.
        work(u("Genes"), u("2001"), {u("Smith, Ann")});
        work(u("Cells"), u("2001"), {u("Jones, Bo")});
        work(u("Proteins"), u("1999"), {u("Jones, Bo")});
        libraryFiles = zr::test::homePath(u("Documents/Library.tomely3"));
        // Filing goes on while the main loop runs, so the setup waits for the file of the work
        // made last before a manager sees the library.
        ASSERT_TRUE(zr::test::runMainLoopUntil([&] {
            return QFileInfo(libraryFiles + u("/1999/Jones/Jones 1999 - Proteins.pdf")).isFile();
        }));
        manager = std::make_unique<ZRLibraryFileSystemManager>();
        manager->setPersistentLibraryStoreCoordinator(library());
        manager->setExportsFolder(zr::test::homePath(u("volume-exports")));
    }
    void TearDown() override
    {
        // Null when SetUp ended early. The unmount comes first, while the manager and the library
        // it serves still exist.
        if (manager)
            manager->unmount();
        manager.reset();
        // The opener captured this fixture, so it has to be taken out before the fixture is
        // destroyed.
        ZRErrorRecoveryOptions::setOpener({});
        zr::views::setFileManagerBus({});
        VolumeLibrary::TearDown();
    }
    // Mounts and waits for the answer; false (with the reason) when mounting
    // is refused here.
    bool mountVolume(QString* reason)
    {
        // Set by the signal handler below through a reference to this local, which is why the
        // connection must be cut before the function returns.
        std::optional<ZRError> failure;
        const auto connection = QObject::connect(manager.get(), &ZRLibraryFileSystemManager::mountFailed,
            [&](const ZRError& error) { failure = error; });
        manager->mount();
        // The outcome arrives through the main loop: the wait ends at the first of success,
        // failure or ten seconds. The last case leaves both conditions false and gets a reason of
        // its own below.
        zr::test::runMainLoopUntil([&] { return manager->isMounted() || failure.has_value(); }, std::chrono::seconds(10));
        QObject::disconnect(connection);
        // The reason is written without a null check, so callers must pass a string; it stays
        // untouched when the mount succeeds.
        if (failure)
            *reason = failure->localizedDescription();
        else if (!manager->isMounted())
            *reason = u("no answer from the mount");
        // The alert of a failure is not for this test.
        for (QWidget* widget : QApplication::topLevelWidgets())
            widget->close();
        return manager->isMounted();
    }
    // Below this folder the paths are the same as below libraryFiles, so one relative path names a
    // file on the volume and its original. Many comparisons here rest on that.
    QString all() const { return manager->mountPoint() + u("/Library/All Publications"); }

    std::unique_ptr<ZRLibraryFileSystemManager> manager;
    // Addresses handed to the opener, in order; a mount adds one, even when the volume is mounted
    // already.
    QList<QUrl> reveals;
    // The library's own folder of attached files, read and written directly to compare with what
    // the volume shows.
    QString libraryFiles;
};

// A macro, since GTEST_SKIP returns from the function it stands in: inside a helper it would end
// the helper and let the test run on unmounted. The loop body gives the reason its own scope, so a
// test can use this twice.
#define VOLUME_MOUNT_OR_SKIP()                                                                                      \
    do {                                                                                                            \
        QString reason;                                                                                             \
        if (!mountVolume(&reason))                                                                                  \
            GTEST_SKIP() << "mounting is refused here: " << reason.toStdString();                                   \
    } while (false)

// Answers from the kernel's table and not from the manager's state, so it also sees mounts made by
// other programs. A table that cannot be opened counts as not holding the point.
bool volumeMountTableHolds(const QString& point)
{
    QFile table(u("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    // The table writes a space inside a path as \040 and parts its fields with spaces. A point
    // "/tmp/My Volume" is therefore sought as " /tmp/My\040Volume "; the outer spaces make it
    // match a whole field, so "/tmp/My Volume2" does not count.
    return table.readAll().contains(" " + QFile::encodeName(point).replace(" ", "\\040") + " ");
}

TEST_F(VolumeMount, MountingTwiceRevealsAndUnmountingDropsTheServiceAndTheTree)
{
    VOLUME_MOUNT_OR_SKIP();
    const QString point = manager->mountPoint();
    EXPECT_TRUE(volumeMountTableHolds(point));
    EXPECT_EQ(manager->libraryFileSystem()->mountPath(), point);
    // The first mount has already revealed the folder once; the second call below must add one
    // more reveal and keep the same service object, not build another.
    EXPECT_EQ(reveals, QList<QUrl> {QUrl::fromLocalFile(point)});
    const auto first = manager->libraryFileSystem();
    manager->mount();
    EXPECT_EQ(reveals.size(), 2);
    EXPECT_EQ(manager->libraryFileSystem(), first);

    const auto ls = runProgram(u("ls"), {point + u("/Library")});
    // Written to a pipe, ls gives one sorted name per line, so this pins the complete set of top
    // folders: one more or one fewer fails.
    EXPECT_EQ(ls.output,
        QByteArray("All Publications\nAuthors\nCollections\nKeywords\nLabels\nLast Import\nLast Read\nSources\n"))
        << ls.errors.toStdString();
    // A long listing asks for attributes and extended attributes of each item.
    const auto longListing = runProgram(u("ls"), {u("-lR"), point});
    EXPECT_EQ(longListing.exitCode, 0);
    // ls can print a listing and still complain about single items, so the empty error output is
    // what shows that no item's attributes failed.
    EXPECT_EQ(longListing.errors, QByteArray()) << longListing.errors.toStdString();
    EXPECT_TRUE(longListing.output.contains(" Jones 1999 - Proteins.pdf\n")) << longListing.output.toStdString();

    // Weak pointers watch the service and its tree without keeping them alive. They can expire
    // only if nothing, the manager and its callbacks included, still holds a strong reference
    // after the unmount.
    const std::weak_ptr<ZRLibraryFileSystemService> dropped = first;
    const std::weak_ptr<ZRLibraryFileSystemTree> droppedTree = first->tree();
    const_cast<std::shared_ptr<ZRLibraryFileSystemService>&>(first).reset();
    manager->unmount();
    EXPECT_FALSE(manager->isMounted());
    EXPECT_FALSE(manager->libraryFileSystem());
    EXPECT_TRUE(dropped.expired());
    EXPECT_TRUE(droppedTree.expired());
    EXPECT_FALSE(volumeMountTableHolds(point));

    // The same manager must be able to mount again after an unmount, with a new service that
    // serves files as before.
    VOLUME_MOUNT_OR_SKIP();
    EXPECT_TRUE(manager->libraryFileSystem());
    EXPECT_EQ(runProgram(u("ls"), {all() + u("/1999/Jones")}).output,
        QByteArray("Jones 1999 - Proteins.pdf\n") + ZRLibraryFileSystemDirectoryNameExport.toUtf8() + "\n");
}

// A mount whose serving process has died stays in the mount table and fails each access. The test
// makes such a mount with bindfs at the manager's own mount point and then expects a normal mount
// to succeed there.
TEST_F(VolumeMount, AStaleMountOfADeadProcessIsClearedBeforeMounting)
{
    const QString point = manager->mountPoint();
    ASSERT_TRUE(QDir().mkpath(point));
    QProcess bindfs;
    // With -f bindfs stays in the foreground, so the process started here is the one that serves
    // the mount, and killing it leaves the mount without a server.
    bindfs.start(u("bindfs"), {u("-f"), u("-r"), libraryFiles, point});
    if (!bindfs.waitForStarted(10000))
        GTEST_SKIP() << "bindfs cannot run here";
    // A started process has not necessarily mounted yet; the mount table tells when it has.
    zr::test::runMainLoopUntil([&] { return volumeMountTableHolds(point); }, std::chrono::seconds(10));
    if (!volumeMountTableHolds(point)) {
        // Ended and waited for before the skip, so that no bindfs is still busy with the mount
        // point when teardown runs.
        bindfs.kill();
        bindfs.waitForFinished(10000);
        GTEST_SKIP() << "bindfs could not mount here: " << bindfs.readAllStandardError().toStdString();
    }
    ::kill(pid_t(bindfs.processId()), SIGKILL);
    // Waiting for the exit makes sure the server is gone before the stat below; until then it
    // could still answer.
    bindfs.waitForFinished(10000);
    struct stat attributes {};
    ASSERT_NE(::stat(QFile::encodeName(point).constData(), &attributes), 0);
    // ENOTCONN is what the kernel answers for a FUSE mount without a server. It confirms that the
    // scene is the intended one before the manager is asked to deal with it.
    ASSERT_EQ(errno, ENOTCONN);
    VOLUME_MOUNT_OR_SKIP();
    // A folder that the bindfs mirror did not have: finding it shows that the new volume answers
    // at this point, not the dead mount or the bare directory.
    EXPECT_EQ(::stat(QFile::encodeName(point + u("/Library")).constData(), &attributes), 0);
    EXPECT_TRUE(S_ISDIR(attributes.st_mode));
}

// Runs each change on the volume and on a read-only bindfs mirror of the same files and expects
// the same refusal, then shows that writing into an existing file is the exception and lands in
// the attached file.
TEST_F(VolumeMount, ChangesFailAsOnAReadOnlyMirrorWhileContentWritesReachTheFile)
{
    VOLUME_MOUNT_OR_SKIP();
    // The same files through a read-only mirror of the library's folder.
    const QString mirror = zr::test::homePath(u("mirror"));
    ASSERT_TRUE(QDir().mkpath(mirror));
    // Without -f bindfs goes to the background once it has mounted, so runProgram returns with the
    // mirror ready for use.
    const auto mirrored = runProgram(u("bindfs"), {u("-r"), libraryFiles, mirror});
    if (mirrored.exitCode != 0)
        GTEST_SKIP() << "bindfs could not mount here: " << mirrored.errors.toStdString();
    // Takes the mirror down on each way out of the test, failed assertions included. The lazy
    // unmount (-z) detaches it even if something still holds a file there.
    struct MirrorGuard {
        QString point;
        ~MirrorGuard() { runProgram(u("fusermount3"), {u("-u"), u("-z"), point}); }
    } guard {mirror};

    const QString volumeFile = all() + u("/2001/Smith/Smith 2001 - Genes.pdf");
    const QString mirrorFile = mirror + u("/2001/Smith/Smith 2001 - Genes.pdf");
    // The arguments are a function and not a list, because each command runs twice with different
    // paths: mkdir, for one, gets the New folder below the volume's folder first and below the
    // mirror's next.
    struct Case {
        const char* what;
        QString program;
        std::function<QStringList(const QString& folder, const QString& file)> arguments;
    };
    // The commands cover creating, removing, renaming and linking. rm gets -f so it does not stop
    // to ask; that option does not hide a refused removal.
    const QList<Case> cases {
        {"mkdir", u("mkdir"), [](const QString& d, const QString&) { return QStringList {d + u("/New")}; }},
        {"rmdir", u("rmdir"), [](const QString& d, const QString&) { return QStringList {d + u("/2001/Smith")}; }},
        {"rm", u("rm"), [](const QString&, const QString& f) { return QStringList {u("-f"), f}; }},
        {"mv", u("mv"), [](const QString&, const QString& f) { return QStringList {f, f + u(".moved")}; }},
        {"ln", u("ln"), [](const QString&, const QString& f) { return QStringList {f, f + u(".link")}; }},
        {"ln -s", u("ln"), [](const QString&, const QString& f) { return QStringList {u("-s"), u("x"), f + u(".sym")}; }},
        {"touch new", u("touch"), [](const QString& d, const QString&) { return QStringList {d + u("/2001/new.pdf")}; }},
        {"cp into", u("cp"), [](const QString& d, const QString& f) { return QStringList {f, d + u("/1999/copy.pdf")}; }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const auto onVolume = runProgram(test.program, test.arguments(all(), volumeFile));
        const auto onMirror = runProgram(test.program, test.arguments(mirror, mirrorFile));
        EXPECT_NE(onVolume.exitCode, 0);
        EXPECT_NE(onMirror.exitCode, 0);
        // The system's message for EROFS, in English. It tells a refusal for being read-only from
        // other failures, such as a missing file or a denied permission, which a non-zero exit
        // alone would not.
        EXPECT_TRUE(onVolume.errors.contains("Read-only file system")) << onVolume.errors.toStdString();
        EXPECT_TRUE(onMirror.errors.contains("Read-only file system")) << onMirror.errors.toStdString();
    }
    // The refused rm and mv must not have touched the attached file behind the volume either.
    EXPECT_TRUE(QFileInfo(libraryFiles + u("/2001/Smith/Smith 2001 - Genes.pdf")).isFile());

    // stat and cat show the real file.
    const auto stat = runProgram(u("stat"), {u("-c"), u("%s %F"), volumeFile});
    // The format prints the size and the kind of file. GNU stat says "regular empty file" for an
    // empty one, so this also needs the attached file to have content.
    EXPECT_EQ(stat.output, QByteArray::number(QFileInfo(libraryFiles + u("/2001/Smith/Smith 2001 - Genes.pdf")).size())
            + " regular file\n");
    QFile real(libraryFiles + u("/2001/Smith/Smith 2001 - Genes.pdf"));
    ASSERT_TRUE(real.open(QIODevice::ReadOnly));
    // The bytes before the write, used both to check the plain read and to build the content
    // expected after it.
    const QByteArray before = real.readAll();
    real.close();
    EXPECT_EQ(runProgram(u("cat"), {volumeFile}).output, before);
    // A content write goes through, into the library's own file.
    const auto dd = runProgram(u("dd"), {u("if=/dev/zero"), u("of=") + volumeFile, u("bs=2"), u("count=1"),
                                            u("seek=1"), u("conv=notrunc")});
    EXPECT_EQ(dd.exitCode, 0) << dd.errors.toStdString();
    ASSERT_TRUE(real.open(QIODevice::ReadOnly));
    // Blocks of two bytes, one skipped and one written, put two zero bytes at offset 2: "ABCDEFGH"
    // would become "AB", two zeros, "EFGH". The rest survives because of conv=notrunc; without it
    // dd would cut the file at the place it starts writing.
    EXPECT_EQ(real.readAll(), before.left(2) + QByteArray(2, '\0') + before.mid(4));
}

TEST_F(VolumeMount, RsyncOfAllPublicationsEqualsTheAttachedFilesByteForByte)
{
    VOLUME_MOUNT_OR_SKIP();
    const QString copy = zr::test::homePath(u("rsync-copy"));
    // The slash after the source makes rsync copy the folder's contents and not the folder itself,
    // so paths in the copy start with the year, as they do in the library's folder.
    const auto rsync = runProgram(u("rsync"), {u("-a"), all() + u("/"), copy + u("/")});
    ASSERT_EQ(rsync.exitCode, 0) << rsync.errors.toStdString();
    QStringList compared;
    QDirIterator files(copy, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        // The volume also shows entries of its own beside the attached files; those have no
        // original to compare with.
        if (!file.endsWith(u(".pdf")))
            continue;
        const QString relative = QDir(copy).relativeFilePath(file);
        const auto cmp = runProgram(u("cmp"), {file, libraryFiles + u("/") + relative});
        EXPECT_EQ(cmp.exitCode, 0) << relative.toStdString() << cmp.output.toStdString();
        compared.append(relative);
    }
    // The iterator promises no order, so the paths are sorted before the comparison.
    compared.sort();
    // The full list matters: had rsync copied nothing, the loop above would have compared nothing
    // and passed.
    EXPECT_EQ(compared, (QStringList {u("1999/Jones/Jones 1999 - Proteins.pdf"), u("2001/Jones/Jones 2001 - Cells.pdf"),
                            u("2001/Smith/Smith 2001 - Genes.pdf")}));
}

// The path scripts are given for a file is its place on the mounted volume:
// cmp reads the same bytes there as in the library's own file.
TEST_F(VolumeMount, AFilesScriptingPathOnTheVolumeIsTheAttachedFile)
{
    const auto owner = work(u("Enzymes"), u("2003"), {u("Smith, Ann")});
    // The publication gives its file by a more general type; the scripting path and full_path()
    // below need the ZRPDF itself.
    const auto file = std::dynamic_pointer_cast<ZRPDF>(owner->pdf());
    ASSERT_TRUE(file);
    // Waits for the attached file to be in place before mounting, so that cmp has both sides to
    // read.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return QFileInfo(file->full_path()).isFile(); }));
    VOLUME_MOUNT_OR_SKIP();
    const QString onVolume = zr::scripting::absolutePathOnVirtualDisk(*file, manager->mountPoint());
    // Pins the exact path as well, since a path leading to the same bytes through another folder
    // would satisfy cmp too.
    EXPECT_EQ(onVolume, all() + u("/2003/Smith/Smith 2003 - Enzymes.pdf"));
    const auto cmp = runProgram(u("cmp"), {onVolume, file->full_path()});
    EXPECT_EQ(cmp.exitCode, 0) << onVolume.toStdString() << ": " << cmp.output.toStdString();
}

// Each label folder lists, through find on the mounted volume, the files of
// exactly the publications that sqlite3 selects from the library database
// for that flag, colour or rating with a primary file.
TEST_F(VolumeMount, LabelFoldersListWhatSqlite3SelectsFromTheDatabase)
{
    const QString sqlite3 = QStandardPaths::findExecutable(u("sqlite3"));
    ASSERT_FALSE(sqlite3.isEmpty()) << "the sqlite3 command-line tool is needed";
    // Genes becomes flagged with label 1, Cells gets label 1 and three stars, and Proteins stays
    // as it is. Among these, Flagged holds Genes, Unflagged holds Cells and Proteins, Red holds
    // Cells and Genes, 3 Stars holds Cells, and Green holds nothing.
    for (const auto& object : ZRPublicationsController::sharedPublicationsController()->allObjects()) {
        const auto publication = std::dynamic_pointer_cast<ZRPublication>(object);
        ASSERT_TRUE(publication);
        if (publication->title() == u("Genes")) {
            publication->setFlagged(true);
            publication->setLabel(1);
        } else if (publication->title() == u("Cells")) {
            publication->setLabel(1);
            publication->setRating(3);
        }
        // sqlite3 is a separate process that reads the database file, so values that were set but
        // not saved would not be seen by it.
        ASSERT_TRUE(publication->save());
    }
    VOLUME_MOUNT_OR_SKIP();
    // Pairs a folder below Labels with the SQL condition for the same publications. IFNULL makes a
    // value that was never set count as 0, hence as unflagged, without colour or without stars.
    struct Folder {
        const char* path;
        const char* condition;
    };
    const Folder folders[] = {
        {"Flags/Flagged", "IFNULL(p.flagged, 0) = 1"},
        {"Flags/Unflagged", "IFNULL(p.flagged, 0) = 0"},
        {"Colours/Red", "IFNULL(p.label, 0) = 1"},
        {"Colours/No Colour", "IFNULL(p.label, 0) = 0"},
        {"Colours/Green", "IFNULL(p.label, 0) = 4"},
        {"Stars/3 Stars", "IFNULL(p.rating, 0) = 3"},
        {"Stars/No Stars", "IFNULL(p.rating, 0) = 0"},
    };
    for (const Folder& folder : folders) {
        SCOPED_TRACE(folder.path);
        // Prints the bare names of the PDF files lying directly in the folder; -maxdepth 1 keeps
        // out files in folders further down.
        const auto find = runProgram(u("find"),
            {manager->mountPoint() + u("/Library/Labels/") + QString::fromLatin1(folder.path), u("-maxdepth"), u("1"),
                u("-type"), u("f"), u("-name"), u("*.pdf"), u("-printf"), u("%f\n")});
        ASSERT_EQ(find.exitCode, 0) << find.errors.toStdString();
        QStringList listed;
        // Turns a file name back into a title: "Smith 2001 - Genes.pdf" gives "Genes.pdf" after
        // the first " - ", then "Genes" without its last four characters. A title with " - " in it
        // stays whole, since the section runs to the end.
        for (const QString& line : QString::fromUtf8(find.output).split(u'\n', Qt::SkipEmptyParts))
            listed.append(line.section(u(" - "), 1).chopped(4));
        listed.sort();
        // The join leaves out publications without a primary file, which have nothing to list, and
        // the condition on marked_deleted leaves out deleted ones.
        const auto selected = runProgram(sqlite3,
            {library()->databasePath(),
                u("SELECT p.title FROM Publication p JOIN PDF f ON f.object_id = p.uuid "
                  "WHERE IFNULL(f.is_primary, 0) = 1 AND IFNULL(p.marked_deleted, 0) = 0 AND %1 ORDER BY p.title;")
                    .arg(QString::fromLatin1(folder.condition))});
        ASSERT_EQ(selected.exitCode, 0) << selected.errors.toStdString();
        QStringList expected = QString::fromUtf8(selected.output).split(u'\n', Qt::SkipEmptyParts);
        // Sorted again, although the query orders its rows, so that both lists follow Qt's string
        // order and not one Qt's and the other SQLite's.
        expected.sort();
        EXPECT_EQ(listed, expected);
        // Every folder but the green one holds a publication of the fixture.
        EXPECT_EQ(expected.isEmpty(), QByteArray(folder.path) == "Colours/Green");
    }
}

// A copy of the whole volume made with rsync, then a flag changed and the
// database closed: a dry run reports exactly the file that moved from the
// unflagged to the flagged folder (export folders left out, folder times
// being the library's date).
// A collection and its sub-collection list, through find, the files of what
// sqlite3 selects as their items with a primary file.
TEST_F(VolumeMount, CollectionFoldersListWhatSqlite3SelectsAsTheirItems)
{
    const QString sqlite3 = QStandardPaths::findExecutable(u("sqlite3"));
    ASSERT_FALSE(sqlite3.isEmpty()) << "the sqlite3 command-line tool is needed";
    const auto collections = ZRCollectionsController::sharedCollectionsController();
    // Topics gets Cells and Genes; Cell Biology, made inside it, gets Cells alone. Proteins is in
    // neither, so a folder that listed the whole library would fail.
    const auto topics = collections->newCollectionWithName(u("Topics"), ZRCollectionTypeManual, nullptr);
    const auto cells = collections->newCollectionWithName(u("Cell Biology"), ZRCollectionTypeManual, topics);
    ASSERT_TRUE(topics && cells);
    const auto publications = ZRPublicationsController::sharedPublicationsController();
    for (const auto& object : publications->allObjects()) {
        const auto publication = std::dynamic_pointer_cast<ZRPublication>(object);
        ASSERT_TRUE(publication);
        // Cells goes into both collections, which lets the test see whether the parent's folder
        // lists it once.
        if (publication->title() != u("Proteins"))
            ASSERT_TRUE(publications->addPublication(publication, topics));
        if (publication->title() == u("Cells"))
            ASSERT_TRUE(publications->addPublication(publication, cells));
    }
    VOLUME_MOUNT_OR_SKIP();
    for (const auto& [folder, collection] :
        {std::pair {u("Topics"), topics}, std::pair {u("Topics/Cell Biology"), cells}}) {
        SCOPED_TRACE(folder.toStdString());
        // Without -maxdepth 1 find would go on into Topics/Cell Biology and report Cells a second
        // time for Topics. No name filter is set, so any other regular file in the folder would
        // make the lists differ.
        const auto find = runProgram(u("find"), {manager->mountPoint() + u("/Library/Collections/") + folder,
                                                    u("-maxdepth"), u("1"), u("-type"), u("f"), u("-printf"), u("%f\n")});
        ASSERT_EQ(find.exitCode, 0) << find.errors.toStdString();
        QStringList listed;
        for (const QString& line : QString::fromUtf8(find.output).split(u'\n', Qt::SkipEmptyParts))
            listed.append(line.section(u(" - "), 1).chopped(4));
        listed.sort();
        // The collection's items are looked up by its uuid and joined to their primary files, so
        // the expected titles come from the stored rows and not from the objects in memory.
        const auto selected = runProgram(sqlite3,
            {library()->databasePath(),
                u("SELECT p.title FROM CollectionItem i JOIN Publication p ON p.uuid = i.object_id "
                  "JOIN PDF f ON f.object_id = p.uuid WHERE i.collection = '%1' AND IFNULL(f.is_primary, 0) = 1 "
                  "ORDER BY p.title;")
                    .arg(collection->uuid())});
        ASSERT_EQ(selected.exitCode, 0) << selected.errors.toStdString();
        QStringList expected = QString::fromUtf8(selected.output).split(u'\n', Qt::SkipEmptyParts);
        expected.sort();
        // Guards against an empty pass: a query that matched nothing and a folder that listed
        // nothing would be equal.
        EXPECT_FALSE(expected.isEmpty());
        EXPECT_EQ(listed, expected);
    }
}

TEST_F(VolumeMount, RsyncAfterAFlagChangeReportsOnlyTheMovedFile)
{
    VOLUME_MOUNT_OR_SKIP();
    const QString copy = zr::test::homePath(u("rsync-volume"));
    // --delete makes a file's old place show up as a removal, and --omit-dir-times keeps folders
    // whose date alone changed out of the report.
    const QStringList options {u("-a"), u("--omit-dir-times"), u("--delete"),
        u("--exclude=") + ZRLibraryFileSystemDirectoryNameExport};
    const QString from = manager->mountPoint() + u("/");
    const auto first = runProgram(u("rsync"), options + QStringList {from, copy + u("/")});
    ASSERT_EQ(first.exitCode, 0) << first.errors.toStdString();
    // Itemizing prints a line for each difference, and the dry run leaves the copy as it was, so
    // the same command can be repeated against the first state.
    const QStringList dryRun = options + QStringList {u("--dry-run"), u("--itemize-changes"), from, copy + u("/")};
    const auto unchanged = runProgram(u("rsync"), dryRun);
    ASSERT_EQ(unchanged.exitCode, 0) << unchanged.errors.toStdString();
    // The control for the second dry run: attributes that changed from one reading to the next
    // would show here and could not be taken for the effect of the flag.
    EXPECT_EQ(unchanged.output, QByteArray()) << "nothing changed, nothing to send";

    for (const auto& object : ZRPublicationsController::sharedPublicationsController()->allObjects()) {
        const auto publication = std::dynamic_pointer_cast<ZRPublication>(object);
        if (publication && publication->title() == u("Genes")) {
            publication->setFlagged(true);
            ASSERT_TRUE(publication->save());
        }
    }
    // Saving alone does not alter folders already built; this notification makes the volume take
    // up the new state.
    ZRDistributedNotificationCenter::defaultCenter().post(ZRLibraryDatabaseClosedNotification, u("com.halvorsek.tomely"));
    const QString flagged = manager->mountPoint() + u("/Library/Labels/Flags/Flagged");
    // The notification is handled while the main loop runs, so the dry run must wait until the
    // flagged folder shows the file.
    ASSERT_TRUE(zr::test::runMainLoopUntil(
        [&] { return QDir(flagged).entryList(QDir::Files).contains(u("Smith 2001 - Genes.pdf")); }));

    const auto changed = runProgram(u("rsync"), dryRun);
    ASSERT_EQ(changed.exitCode, 0) << changed.errors.toStdString();
    QStringList lines = QString::fromUtf8(changed.output).split(u'\n', Qt::SkipEmptyParts);
    // Sorting fixes which line is which, whatever order rsync reports in: "*" comes before ">" in
    // character order, so the deletion is first and the new file second.
    lines.sort();
    ASSERT_EQ(lines.size(), 2) << changed.output.toStdString();
    EXPECT_TRUE(lines.at(0).startsWith(u("*deleting")));
    EXPECT_TRUE(lines.at(0).endsWith(u("Library/Labels/Flags/Unflagged/Smith 2001 - Genes.pdf"))) << lines.at(0).toStdString();
    // The ">f+" prefix stands for a file to be transferred that the copy does not have yet, not
    // for one merely updated.
    EXPECT_TRUE(lines.at(1).startsWith(u(">f+")));
    EXPECT_TRUE(lines.at(1).endsWith(u("Library/Labels/Flags/Flagged/Smith 2001 - Genes.pdf"))) << lines.at(1).toStdString();
}

// The kernel keeps the volume's names and attributes for seconds, but a
// database close has it forget them at once: the old name of a retitled
// publication's file is gone and the new one is there well within that time.
TEST_F(VolumeMount, ARetitledPublicationsFileMovesAsSoonAsTheDatabaseCloses)
{
    VOLUME_MOUNT_OR_SKIP();
    const QByteArray before = QFile::encodeName(all() + u("/2001/Smith/Smith 2001 - Genes.pdf"));
    const QByteArray after = QFile::encodeName(all() + u("/2001/Smith/Smith 2001 - Chromosomes.pdf"));
    struct stat attributes {};
    // These two calls make the kernel look up both names before the change, so an answer it kept
    // from here would show up as a wrong one later.
    ASSERT_EQ(::stat(before.constData(), &attributes), 0) << std::strerror(errno);
    ASSERT_NE(::stat(after.constData(), &attributes), 0);
    for (const auto& object : ZRPublicationsController::sharedPublicationsController()->allObjects()) {
        const auto publication = std::dynamic_pointer_cast<ZRPublication>(object);
        if (publication && publication->title() == u("Genes")) {
            publication->setTitle(u("Chromosomes"));
            ASSERT_TRUE(publication->save());
        }
    }
    // Unchanged until the database closes: folders hold what they were built from.
    EXPECT_EQ(::stat(before.constData(), &attributes), 0);
    // Taken before the post, so the measured time includes the handling of the notification.
    const auto posted = std::chrono::steady_clock::now();
    ZRDistributedNotificationCenter::defaultCenter().post(ZRLibraryDatabaseClosedNotification, u("com.halvorsek.tomely"));
    // Both halves must hold in one round: the new name present and the old one gone. Asking for
    // the new name alone would accept a moment when both exist.
    ASSERT_TRUE(zr::test::runMainLoopUntil(
        [&] { return ::stat(after.constData(), &attributes) == 0 && ::stat(before.constData(), &attributes) != 0; },
        std::chrono::milliseconds(5000)));
    // Half the cache time is the bound: with a timeout of 4 seconds the change would have to show
    // in under 2000 ms. A result that came from entries simply running out would be too slow for
    // this.
    EXPECT_LT(std::chrono::steady_clock::now() - posted,
        std::chrono::milliseconds(qint64(ZRLibraryFileSystemService::kernelCacheTimeout * 1000) / 2));
    // Asked once more because errno counts only right after a failed call; the calls since the
    // wait ended may have changed it.
    EXPECT_NE(::stat(before.constData(), &attributes), 0);
    EXPECT_EQ(errno, ENOENT);
}

// A file opened for reading only reads the attached file as it is now: a
// change made to the real file meanwhile shows in the next read of the same
// open, as it does on the real file.
TEST_F(VolumeMount, AFileOpenedForReadingReadsTheAttachedFileAsItIsNow)
{
    VOLUME_MOUNT_OR_SKIP();
    const QString real = libraryFiles + u("/2001/Jones/Jones 2001 - Cells.pdf");
    // Stays open across the change, so the second read cannot profit from a fresh open.
    const int volumeFile = ::open(QFile::encodeName(all() + u("/2001/Jones/Jones 2001 - Cells.pdf")).constData(), O_RDONLY);
    ASSERT_GE(volumeFile, 0) << std::strerror(errno);
    char first[4] {};
    // This read gives the kernel the start of the file, which it could hand out again; the second
    // read shows that it does not.
    ASSERT_EQ(::pread(volumeFile, first, sizeof first, 0), 4);
    QFile file(real);
    // ReadWrite does not truncate, so the four bytes replace the first four and the size stays the
    // same. A change that leaves the size alone is the harder one to notice.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(0));
    ASSERT_EQ(file.write("ZYXW", 4), 4);
    // QFile buffers its writes; closing it puts the bytes into the real file before the volume is
    // read again.
    file.close();
    char second[4] {};
    // pread takes its own offset and does not move the descriptor's, so both reads cover the same
    // four bytes.
    EXPECT_EQ(::pread(volumeFile, second, sizeof second, 0), 4);
    EXPECT_EQ(QByteArray(second, 4), QByteArray("ZYXW")) << QByteArray(first, 4).toStdString();
    ::close(volumeFile);
}

// `ls` of a smart collection still finding its publications: it waits for the
// reload and lists what it found, once after two seconds of finding; when the
// reload stalls, it ends within the wait limit with what the collection has.
TEST_F(VolumeMount, LsOfAProcessingSmartCollectionWaitsForItsReloadAtMostTheLimit)
{
    const auto collections = ZRCollectionsController::sharedCollectionsController();
    const auto smart = collections->newCollectionWithName(u("Recent"), ZRCollectionTypeSmart, nullptr);
    ASSERT_TRUE(smart);
    // The collection is empty and processing before the volume exists, so its first listing
    // already meets an unfinished reload.
    zr::test::volume::FoundMembers::set(*smart, {});
    smart->setProcessing(true);
    VOLUME_MOUNT_OR_SKIP();
    std::shared_ptr<ZRPublication> genes;
    for (const auto& object : ZRPublicationsController::sharedPublicationsController()->allObjects()) {
        const auto publication = std::dynamic_pointer_cast<ZRPublication>(object);
        if (publication && publication->title() == u("Genes"))
            genes = publication;
    }
    ASSERT_TRUE(genes);
    const QString folder = manager->mountPoint() + u("/Library/Collections/Recent");

    // Started without waiting for its end, unlike runProgram, because the test has to change the
    // collection while ls is held up.
    QProcess finding;
    const auto started = std::chrono::steady_clock::now();
    finding.start(u("ls"), {folder});
    ASSERT_TRUE(finding.waitForStarted(10000));
    // A condition that is never true runs the main loop for the whole two seconds.
    zr::test::runMainLoopUntil([] { return false; }, std::chrono::milliseconds(2000));
    EXPECT_EQ(finding.state(), QProcess::Running) << "ls waits while the collection finds its publications";
    // The members are set before processing ends: the end is what lets ls go on, and it must find
    // the result in place by then.
    zr::test::volume::FoundMembers::set(*smart, {{genes->uuid(), genes}});
    smart->setProcessing(false);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return finding.state() == QProcess::NotRunning; },
        std::chrono::milliseconds(8000)));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2000));
    EXPECT_EQ(finding.exitCode(), 0) << finding.readAllStandardError().toStdString();
    EXPECT_EQ(finding.readAllStandardOutput(), QByteArray("Smith 2001 - Genes.pdf\n" + ZRLibraryFileSystemDirectoryNameExport.toUtf8() + "\n"));

    // A reload that never ends: the listing gives up at the limit.
    const auto limit = zr::volume::smartCollectionWaitLimit();
    zr::volume::setSmartCollectionWaitLimit(std::chrono::milliseconds(1500));
    zr::test::volume::FoundMembers::set(*smart, {});
    smart->setProcessing(true);
    // Has the volume build its folders anew, so the stalled listing is not answered from what the
    // first ls found. The 300 ms after it let the main loop deliver the notification.
    ZRDistributedNotificationCenter::defaultCenter().post(ZRLibraryDatabaseClosedNotification, u("com.halvorsek.tomely"));
    zr::test::runMainLoopUntil([] { return false; }, std::chrono::milliseconds(300));
    QProcess stalled;
    const auto again = std::chrono::steady_clock::now();
    stalled.start(u("ls"), {folder});
    ASSERT_TRUE(stalled.waitForStarted(10000));
    // The result is kept and asserted further down, after the limit is restored and the collection
    // has stopped processing.
    const bool ended = zr::test::runMainLoopUntil(
        [&] { return stalled.state() == QProcess::NotRunning; }, std::chrono::milliseconds(8000));
    const auto waited = std::chrono::steady_clock::now() - again;
    // Once it has waited the limit out, the stalled collection's folder lists
    // at once, even made anew after the library changed, until it reloads.
    ZRDistributedNotificationCenter::defaultCenter().post(ZRLibraryDatabaseClosedNotification, u("com.halvorsek.tomely"));
    zr::test::runMainLoopUntil([] { return false; }, std::chrono::milliseconds(300));
    QProcess listedAgain;
    const auto third = std::chrono::steady_clock::now();
    listedAgain.start(u("ls"), {folder});
    ASSERT_TRUE(listedAgain.waitForStarted(10000));
    const bool endedAgain = zr::test::runMainLoopUntil(
        [&] { return listedAgain.state() == QProcess::NotRunning; }, std::chrono::milliseconds(8000));
    const auto waitedAgain = std::chrono::steady_clock::now() - third;
    // Put back ahead of the assertions that follow, since a failed ASSERT returns at once and
    // would skip it.
    zr::volume::setSmartCollectionWaitLimit(limit);
    smart->setProcessing(false);
    ASSERT_TRUE(ended);
    // The limit is 1500 ms; 1400 leaves a little room for timing. The upper bound is wide, as it
    // needs only to show that the wait ended by itself.
    EXPECT_GE(waited, std::chrono::milliseconds(1400));
    EXPECT_LT(waited, std::chrono::milliseconds(6000));
    EXPECT_EQ(stalled.exitCode(), 0) << stalled.readAllStandardError().toStdString();
    EXPECT_FALSE(stalled.readAllStandardOutput().contains(".pdf")) << "the collection has found nothing";
    ASSERT_TRUE(endedAgain);
    // Shorter than the wait the first listing had to sit out, so the second one cannot have waited
    // for the full limit again.
    EXPECT_LT(waitedAgain, std::chrono::milliseconds(1400)) << "a stalled collection delays one listing, not each";
}

// Applies the same writes to the attached file through the volume and to a plain copy directly;
// equal results mean that offsets and sizes pass through the volume unchanged.
TEST_F(VolumeMount, XfsIoWritesAndTruncatesAVolumeFileAsItDoesACopy)
{
    VOLUME_MOUNT_OR_SKIP();
    const QString real = libraryFiles + u("/2001/Jones/Jones 2001 - Cells.pdf");
    const QString copy = zr::test::homePath(u("cells-copy.pdf"));
    // Copied before any write, so both sides start from the same bytes.
    ASSERT_TRUE(QFile::copy(real, copy));
    // The write covers 8192 bytes from offset 4096 and so reaches 12288; the cut to 10000 then
    // drops the last 2288 of them. Together they test writing at an offset, growing and shrinking.
    const QStringList commands {u("-c"), u("pwrite 4096 8192"), u("-c"), u("truncate 10000")};
    const auto onVolume = runProgram(u("xfs_io"), commands + QStringList {all() + u("/2001/Jones/Jones 2001 - Cells.pdf")});
    const auto onCopy = runProgram(u("xfs_io"), commands + QStringList {copy});
    ASSERT_EQ(onVolume.exitCode, 0) << onVolume.errors.toStdString();
    ASSERT_EQ(onCopy.exitCode, 0) << onCopy.errors.toStdString();
    // Read from the library's own file, so the new size has arrived there and is not just what the
    // volume reports.
    EXPECT_EQ(QFileInfo(real).size(), 10000);
    const auto cmp = runProgram(u("cmp"), {real, copy});
    EXPECT_EQ(cmp.exitCode, 0) << cmp.output.toStdString();
}

TEST_F(VolumeMount, ExtendedAttributesSetOnTheVolumeAreTheRealFiles)
{
    const QString real = libraryFiles + u("/2001/Smith/Smith 2001 - Genes.pdf");
    // A trial on the real file, made before mounting, tells a file system without user attributes
    // from a volume that fails to pass them on. The trial attribute is removed again right after.
    if (::setxattr(QFile::encodeName(real).constData(), "user.probe", "1", 1, 0) != 0)
        GTEST_SKIP() << "the test folder keeps no user attributes: " << std::strerror(errno);
    ::removexattr(QFile::encodeName(real).constData(), "user.probe");
    VOLUME_MOUNT_OR_SKIP();
    const QString file = all() + u("/2001/Smith/Smith 2001 - Genes.pdf");
    const auto set = runProgram(u("setfattr"), {u("-n"), u("user.note"), u("-v"), u("read twice"), file});
    ASSERT_EQ(set.exitCode, 0) << set.errors.toStdString();
    char value[32] {};
    // Read directly from the attached file: ten is the length of "read twice", stored without a
    // closing zero byte.
    ASSERT_EQ(::getxattr(QFile::encodeName(real).constData(), "user.note", value, sizeof value), 10);
    EXPECT_EQ(QByteArray(value, 10), QByteArray("read twice"));
    // With --only-values the bare value is printed, without the attribute's name or a line end, so
    // the output can be compared whole.
    const auto get = runProgram(u("getfattr"), {u("--only-values"), u("-n"), u("user.note"), file});
    EXPECT_EQ(get.output, QByteArray("read twice"));
    const auto remove = runProgram(u("setfattr"), {u("-x"), u("user.note"), file});
    EXPECT_EQ(remove.exitCode, 0) << remove.errors.toStdString();
    // A negative result means that the attribute is gone from the real file too, not merely hidden
    // on the volume.
    EXPECT_LT(::getxattr(QFile::encodeName(real).constData(), "user.note", value, sizeof value), 0);
}

TEST_F(VolumeMount, ParallelReadersSeeNoErrorWhileTheDatabaseKeepsClosing)
{
    VOLUME_MOUNT_OR_SKIP();
    const QString real = libraryFiles + u("/2001/Smith/Smith 2001 - Genes.pdf");
    const QString file = all() + u("/2001/Smith/Smith 2001 - Genes.pdf");
    // Each loop: 25 rounds of a whole find and a compared read.
    const QString loop = u("i=0; while [ $i -lt 25 ]; do find \"$1\" > /dev/null || exit 1; "
                           "cat \"$2\" | cmp -s - \"$3\" || exit 2; i=$((i+1)); done");
    // Held by pointer because a QProcess can be neither copied nor moved, which a vector of the
    // objects themselves would need.
    std::vector<std::unique_ptr<QProcess>> readers;
    for (int i = 0; i < 8; ++i) {
        auto reader = std::make_unique<QProcess>();
        // The word "reader" becomes $0 of the script, so the mount point, the volume's file and
        // the real file are $1, $2 and $3. Exit code 1 then means that find failed and 2 that the
        // bytes differed. Eight readers of 25 rounds make 200 walks and 200 compared reads.
        reader->start(u("sh"), {u("-c"), loop, u("reader"), manager->mountPoint(), file, real});
        readers.push_back(std::move(reader));
    }
    const QDateTime before = manager->libraryFileSystem()->libraryModificationDate();
    int posted = 0;
    QTimer closing;
    // The timer fires only while the main loop runs, so the wait below both drives the closings
    // and watches the readers.
    QObject::connect(&closing, &QTimer::timeout, [&] {
        ZRDistributedNotificationCenter::defaultCenter().post(ZRLibraryDatabaseClosedNotification, u("com.halvorsek.tomely"));
        ++posted;
    });
    closing.start(50);
    const bool finished = zr::test::runMainLoopUntil([&] {
        return std::all_of(readers.cbegin(), readers.cend(),
            [](const auto& reader) { return reader->state() == QProcess::NotRunning; });
    }, std::chrono::seconds(120));
    closing.stop();
    // Readers still running are ended before the assertion, as a failed one returns at once and
    // would leave them using the volume during teardown.
    for (auto& reader : readers) {
        if (reader->state() != QProcess::NotRunning) {
            reader->kill();
            reader->waitForFinished(10000);
        }
    }
    ASSERT_TRUE(finished);
    for (const auto& reader : readers) {
        EXPECT_EQ(reader->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(reader->exitCode(), 0) << reader->readAllStandardError().toStdString();
    }
    // With no closing during the reads the run would have shown nothing about them meeting.
    EXPECT_GT(posted, 0);
    // The later date shows that the closings reached the service and were not just posted.
    EXPECT_GT(manager->libraryFileSystem()->libraryModificationDate(), before);
}

} // namespace
