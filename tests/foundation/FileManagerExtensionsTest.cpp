/*
 * Exercises the file helpers on real files: free names, temporary and replacement folders,
 * syncing, attributes, digests and standard locations. Most tests build a small folder under the
 * test home with homeFolder() and writeFile(), call a helper and compare its answer with a table
 * of cases. Tests that change TMPDIR or write outside the test home put back or remove what they
 * touched, so that later tests do not see it. Failures are read from an empty or null result, a
 * ZRError or the captured log, depending on the helper.
 */
#include "ZRFoundation/foundation/FileManagerExtensions.h"

#include "tests/foundation/FilesTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

using namespace files_test;

namespace {

// Creates the folder if needed and returns its path. mkpath() also succeeds when the folder
// exists, so a name can be asked for again.
QString homeFolder(const QString& name)
{
    const QString path = zr::test::testHomePath() + QLatin1Char('/') + name;
    QDir().mkpath(path);
    return path;
}

// The name asked for and the name that must come back, both in UTF-8, since one case is not ASCII.
struct UniqueNameCase {
    const char* requested;
    const char* expected;
};

class UniqueFilename : public ::testing::TestWithParam<UniqueNameCase> { };

TEST_P(UniqueFilename, AnswersTheFirstFreeNumberedName)
{
    const QString folder = homeFolder(QStringLiteral("names"));
    // Both report.pdf and report-1.pdf are taken, so a request for report.pdf has to count on to
    // report-2.pdf.
    for (const char* taken : {"report.pdf", "report-1.pdf", "notes", "archive.tar.gz", ".hidden", "Data"})
        writeFile(folder + QLatin1Char('/') + QLatin1String(taken), "x");
    QDir(folder).mkdir(QStringLiteral("Folder.tomely3"));
    // A dangling link still occupies its name. A check that follows links would call ghost.txt
    // free, but the expected answer is ghost-1.txt.
    ASSERT_EQ(
        ::symlink("/nonexistent/target", QFile::encodeName(folder + QStringLiteral("/ghost.txt")).constData()), 0);

    // QDir::System is needed because Qt leaves broken links such as ghost.txt out of the list
    // without it.
    const QStringList before
        = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    EXPECT_EQ(
        zr::uniqueFilename(QString::fromUtf8(GetParam().requested), folder), QString::fromUtf8(GetParam().expected));
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), before)
        << "asking for a name must not create anything";
}

// The number goes before the last extension only, so archive.tar.gz becomes archive.tar-1.gz. The
// leading dot of .hidden does not start an extension, which gives .hidden-1. "data" stays free
// beside "Data" because names are compared with regard to case.
INSTANTIATE_TEST_SUITE_P(Names, UniqueFilename,
    ::testing::Values(UniqueNameCase{"free.pdf", "free.pdf"}, UniqueNameCase{"report.pdf", "report-2.pdf"},
        UniqueNameCase{"notes", "notes-1"}, UniqueNameCase{"archive.tar.gz", "archive.tar-1.gz"},
        UniqueNameCase{".hidden", ".hidden-1"}, UniqueNameCase{"ghost.txt", "ghost-1.txt"},
        UniqueNameCase{"Folder.tomely3", "Folder-1.tomely3"}, UniqueNameCase{"data", "data"},
        UniqueNameCase{"Übersicht.pdf", "Übersicht.pdf"}));

TEST(TemporaryDirectory, IsANewFolderInTheSystemTemporaryFolderNamedFromThePrefix)
{
    const QString first = zr::temporaryDirectoryPathWithPrefix(QStringLiteral("Checkpoint-decompression"));
    const QString second = zr::temporaryDirectoryPathWithPrefix(QStringLiteral("Checkpoint-decompression"));
    const QString plain = zr::temporaryDirectoryPathWithPrefix();
    for (const QString& path : {first, second, plain}) {
        ASSERT_FALSE(path.isEmpty());
        EXPECT_TRUE(QFileInfo(path).isDir());
        EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
        EXPECT_TRUE(QDir(path).isEmpty());
    }
    // A prefix is joined with a hyphen, and the last six characters vary from call to call.
    // Without a prefix the hyphen is missing as well, as the next pattern requires.
    const QRegularExpression prefixed(QStringLiteral("^Checkpoint-decompression-tomelyd[A-Za-z0-9]{6}$"));
    EXPECT_TRUE(prefixed.match(QFileInfo(first).fileName()).hasMatch()) << first.toStdString();
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^tomelyd[A-Za-z0-9]{6}$")).match(QFileInfo(plain).fileName()).hasMatch())
        << plain.toStdString();
    EXPECT_NE(first, second);
    // These folders are made in the system temporary folder, so the test removes them itself.
    for (const QString& path : {first, second, plain})
        QDir(path).removeRecursively();
}

TEST(TemporaryDirectory, LogsWhyNoFolderCouldBeMade)
{
    const QString home = zr::test::testHomePath();
    writeFile(home + QStringLiteral("/a-file"), "x");
    // The two cases fail at different stages and log different lines. A missing TMPDIR folder is
    // reported as having no location, while a regular file in its place gets as far as creating
    // the folder and fails there with ENOTDIR.
    const struct {
        QString temporaryFolder;
        QString logged;
    } cases[] = {
        {home + QStringLiteral("/no-such-folder"),
            QStringLiteral("ERROR: Could not get the location of the system temporary directory.")},
        {home + QStringLiteral("/a-file"), QStringLiteral("Error %1 while creating tmp dir").arg(ENOTDIR)},
    };
    const QByteArray previous = qgetenv("TMPDIR");
    for (const auto& c : cases) {
        // A new capture for each case keeps the lines logged by the first from satisfying the
        // second.
        CapturedLog log;
        qputenv("TMPDIR", QFile::encodeName(c.temporaryFolder));
        const QString path = zr::temporaryDirectoryPathWithPrefix(QStringLiteral("x"));
        EXPECT_TRUE(path.isEmpty()) << path.toStdString();
        EXPECT_TRUE(log.contains(c.logged)) << log.lines().join('\n').toStdString();
    }
    // A null value means that TMPDIR was not set before, so it is removed again and not left
    // behind as an empty variable.
    if (previous.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", previous);
}

TEST(ReplacementFolder, IsAFreshFolderOnTheFileSystemOfTheFile)
{
    const QString file = homeFolder(QStringLiteral("Library")) + QStringLiteral("/library.zip");
    writeFile(file, "zip");
    ZRError error;
    const QUrl first = zr::temporaryURLForReplacingFileAtURL(QUrl::fromLocalFile(file), &error);
    // The second call is for the same file and must give another folder, so two replacements under
    // way at once do not write into each other's files.
    const QUrl second = zr::temporaryURLForReplacingFileAtURL(QUrl::fromLocalFile(file), &error);
    ASSERT_TRUE(first.isLocalFile()) << error.debugDescription().toStdString();
    EXPECT_NE(first, second);
    struct stat fileInfo { };
    struct stat folderInfo { };
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &fileInfo), 0);
    ASSERT_EQ(::stat(QFile::encodeName(first.toLocalFile()).constData(), &folderInfo), 0);
    EXPECT_TRUE(S_ISDIR(folderInfo.st_mode));
    // rename() works only within one file system and fails with EXDEV across two, so the folder's
    // device has to be that of the file.
    EXPECT_EQ(folderInfo.st_dev, fileInfo.st_dev);
    EXPECT_TRUE(QDir(first.toLocalFile()).isEmpty());
    EXPECT_TRUE(first.toLocalFile().startsWith(zr::cachesFolder() + QLatin1Char('/')))
        << "kept out of the user's folders";

    // The point of the folder: a replacement written there renames over the file.
    const QString replacement = first.toLocalFile() + QStringLiteral("/library.zip");
    writeFile(replacement, "new zip");
    EXPECT_EQ(::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(file).constData()), 0);
    EXPECT_EQ(readFile(file), QByteArray("new zip"));
}

TEST(ReplacementFolder, LiesBesideAFileOnAnotherFileSystem)
{
    // The test needs two different devices, so it is skipped when /dev/shm is missing, not
    // writable or on the same file system as the test home.
    struct stat shared { };
    struct stat home { };
    if (::stat("/dev/shm", &shared) != 0 || ::stat(QFile::encodeName(zr::test::testHomePath()).constData(), &home) != 0
        || shared.st_dev == home.st_dev || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "needs a writable /dev/shm on a file system other than the test home";
    QByteArray templatePath("/dev/shm/tomely-test-XXXXXX");
    // mkdtemp() replaces the six X characters in place, so it gets the mutable data(), and
    // templatePath holds the real folder name afterwards.
    ASSERT_NE(::mkdtemp(templatePath.data()), nullptr);
    const QString otherDevice = QFile::decodeName(templatePath);
    const QString file = otherDevice + QStringLiteral("/data.db");
    writeFile(file, "db");

    const QUrl replacement = zr::temporaryURLForReplacingFileAtURL(QUrl::fromLocalFile(file));
    // A folder in the caches would be on the wrong device here, so it is made next to the file
    // instead. The leading dot checked below keeps it hidden there.
    EXPECT_EQ(QFileInfo(replacement.toLocalFile()).absolutePath(), otherDevice);
    EXPECT_TRUE(QFileInfo(replacement.toLocalFile()).fileName().startsWith(QLatin1Char('.')));
    QDir(otherDevice).removeRecursively();
}

TEST(ReplacementFolder, NoneForANonFileURLOrAMissingFolder)
{
    ZRError error;
    EXPECT_TRUE(
        zr::temporaryURLForReplacingFileAtURL(QUrl(QStringLiteral("https://example.org/a.zip")), &error).isEmpty());
    EXPECT_EQ(error.domain(), zr::ZRPOSIXErrorDomain);
    // The error is cleared so that the code checked below can only come from the second call.
    error = ZRError();
    const QString missing = zr::test::testHomePath() + QStringLiteral("/missing/folder/a.zip");
    EXPECT_TRUE(zr::temporaryURLForReplacingFileAtURL(QUrl::fromLocalFile(missing), &error).isEmpty());
    EXPECT_EQ(error.code(), ENOENT);
}

TEST(SyncToDisk, FlushesFilesAndFoldersAndFailsForWhatCannotBeOpened)
{
    const QString folder = homeFolder(QStringLiteral("syncing"));
    const QString file = folder + QStringLiteral("/file.bin");
    const QString other = folder + QStringLiteral("/sub/other.bin");
    writeFile(file, QByteArray(100, 'a'));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/sub")));
    writeFile(other, QByteArray(10, 'b'));
    const QString missing = folder + QStringLiteral("/missing.bin");
    EXPECT_TRUE(zr::syncToDisk(file));
    EXPECT_TRUE(zr::syncToDisk(file, true));
    EXPECT_TRUE(zr::syncToDisk(folder));
    EXPECT_FALSE(zr::syncToDisk(missing));
    EXPECT_TRUE(zr::syncFilesAndFoldersToDisk({file, other}));
    // An empty list has nothing that could fail, so it counts as success.
    EXPECT_TRUE(zr::syncFilesAndFoldersToDisk({}));
    // A file that is not there is never reported as durable, wherever it
    // stands in the list.
    EXPECT_FALSE(zr::syncFilesAndFoldersToDisk({file, missing, other}));
    EXPECT_FALSE(zr::syncFilesAndFoldersToDisk({missing}));

    // Many files in several folders, their writes all started first; one that
    // is not there still fails the whole call, wherever it stands.
    QStringList many;
    // The 40 files are spread over three folders by index % 3, so folders repeat out of order:
    // index 17 goes to many2/file17.bin, and indexes 18 and 19 to many0 and many1.
    for (int index = 0; index < 40; ++index) {
        const QString path = folder + QStringLiteral("/many%1/file%2.bin").arg(index % 3).arg(index);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        writeFile(path, QByteArray(10, char('a' + index % 26)));
        many.append(path);
    }
    EXPECT_TRUE(zr::syncFilesAndFoldersToDisk(many));
    // The missing path is put first, in the middle and last, since inserting at many.size()
    // appends. A failure must not be lost among the successes before or after it.
    for (const qsizetype at : {qsizetype(0), qsizetype(17), many.size()}) {
        QStringList withMissing = many;
        withMissing.insert(at, missing);
        EXPECT_FALSE(zr::syncFilesAndFoldersToDisk(withMissing)) << at;
    }
}

// Links are looked at, not followed: a dangling one is still an item, and a
// link to a file is not a regular file.
TEST(FileAttributes, ExistenceAndRegularFilesDoNotFollowLinks)
{
    const QString folder = homeFolder(QStringLiteral("kinds"));
    writeFile(folder + QStringLiteral("/file.bin"), "bytes");
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/sub")));
    ASSERT_EQ(::symlink("file.bin", QFile::encodeName(folder + QStringLiteral("/link")).constData()), 0);
    ASSERT_EQ(::symlink("gone", QFile::encodeName(folder + QStringLiteral("/dangling")).constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + QStringLiteral("/pipe")).constData(), 0600), 0);
    // A link counts as an item of its own, so "dangling" exists although its target does not, and
    // "link" is not regular although file.bin is. "file.bin/inside" treats a file as a folder and
    // must read as missing, not as an error.
    const struct {
        const char* name;
        bool exists;
        bool regular;
    } cases[] = {{"file.bin", true, true}, {"sub", true, false}, {"link", true, false}, {"dangling", true, false},
        {"pipe", true, false}, {"missing", false, false}, {"file.bin/inside", false, false}};
    for (const auto& c : cases) {
        const QString path = folder + QLatin1Char('/') + QLatin1String(c.name);
        EXPECT_EQ(zr::itemExistsAtPath(path), c.exists) << c.name;
        EXPECT_EQ(zr::isRegularFileAtPath(path), c.regular) << c.name;
    }
    EXPECT_FALSE(zr::itemExistsAtPath(QString()));
    EXPECT_FALSE(zr::isRegularFileAtPath(QString()));
}

TEST(FileAttributes, SizeCountsTheBytesOfFilesOnly)
{
    const QString folder = homeFolder(QStringLiteral("sizes"));
    writeFile(folder + QStringLiteral("/file.bin"), QByteArray(1234, 'a'));
    writeFile(folder + QStringLiteral("/empty"), QByteArray());
    ASSERT_EQ(::symlink("file.bin", QFile::encodeName(folder + QStringLiteral("/link")).constData()), 0);
    // Unlike the regular-file check, the size follows links, so "link" reports the 1234 bytes of
    // file.bin. The empty name leaves the path of the folder itself, which counts as 0.
    const struct {
        const char* name;
        quint64 size;
    } cases[] = {{"file.bin", 1234}, {"empty", 0}, {"link", 1234}, {"missing", 0}, {"", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(zr::fileSizeAtPath(folder + QLatin1Char('/') + QLatin1String(c.name)), c.size) << c.name;
    EXPECT_EQ(zr::fileSizeAtPath(QString()), 0u);
}

TEST(FileAttributes, ModificationDateIsTheFilesAndNullWhenMissing)
{
    const QString file = homeFolder(QStringLiteral("dates")) + QStringLiteral("/paper.pdf");
    writeFile(file, "%PDF");
    // Set after writing, because the write itself updates the modification time.
    setModificationTime(file, 1700000000);
    EXPECT_EQ(zr::fileModificationDateAtPath(file), QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    EXPECT_TRUE(zr::fileModificationDateAtPath(file + QStringLiteral(".missing")).isNull());
}

TEST(FileAttributes, MD5DigestOfKnownContentsAndOfAFileLargerThanOneChunk)
{
    const QString folder = homeFolder(QStringLiteral("digests"));
    // The contents are random, so no digest can be written down for them, and the expected value
    // is taken from Qt's hash of the same bytes in memory. The 300000 bytes are meant to need more
    // than one read.
    QByteArray large(300000, Qt::Uninitialized);
    for (char& byte : large)
        byte = char(QRandomGenerator::global()->bounded(256));
    const struct {
        const char* name;
        QByteArray contents;
        QString digest;
    } cases[] = {
        {"empty", QByteArray(), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e")},
        {"fox.txt", QByteArray("The quick brown fox jumps over the lazy dog"),
            QStringLiteral("9e107d9d372bb6826bd81d3542a419d6")},
        {"large.bin", large, QString::fromLatin1(QCryptographicHash::hash(large, QCryptographicHash::Md5).toHex())},
    };
    for (const auto& c : cases) {
        writeFile(folder + QLatin1Char('/') + QLatin1String(c.name), c.contents);
        EXPECT_EQ(zr::md5DigestStringAtPath(folder + QLatin1Char('/') + QLatin1String(c.name)), c.digest) << c.name;
    }
}

TEST(FileAttributes, NoMD5DigestForAMissingPathAFolderOrAnUnreadableFile)
{
    const QString folder = homeFolder(QStringLiteral("no-digest"));
    EXPECT_TRUE(zr::md5DigestStringAtPath(folder).isNull());
    EXPECT_TRUE(zr::md5DigestStringAtPath(folder + QStringLiteral("/missing")).isNull());
    EXPECT_TRUE(zr::md5DigestStringAtPath(QString()).isNull());
    // A user whom permissions do not bind, such as root, could read the locked file and would get
    // a digest, so the rest applies to other users only.
    if (ignoresPermissions())
        return; // an unreadable file cannot be made for this user
    const QString locked = folder + QStringLiteral("/locked");
    writeFile(locked, "secret");
    // Only the owner's write permission is left, so the file exists and is regular but opening it
    // for reading fails.
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::WriteOwner));
    EXPECT_TRUE(zr::md5DigestStringAtPath(locked).isNull());
}

TEST(StandardFolders, FollowTheXDGLocations)
{
    const QString home = zr::test::testHomePath();
    EXPECT_EQ(zr::applicationSupportFolder(), home + QStringLiteral("/.data"));
    EXPECT_EQ(zr::cachesFolder(), home + QStringLiteral("/.cache"));
    EXPECT_EQ(zr::userDocumentsFolder(), home + QStringLiteral("/Documents"));

    // Moving the data home moves the folder with it.
    const QString elsewhere = home + QStringLiteral("/elsewhere");
    // The same function has just answered the .data folder in this process, so the new value is
    // seen only if the location is not kept from the first call.
    qputenv("XDG_DATA_HOME", QFile::encodeName(elsewhere));
    EXPECT_EQ(zr::applicationSupportFolder(), elsewhere);
}

TEST(TemporaryFilePath, AFreshPathInTheTemporaryFolderThatNothingHas)
{
    const QString first = zr::temporaryFilePath();
    // Nothing was created at the first path, so the two names have to differ by themselves and not
    // because a check on disk found the first one taken.
    const QString second = zr::temporaryFilePath();
    EXPECT_NE(first, second);
    EXPECT_EQ(QFileInfo(first).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(first).fileName().startsWith(QStringLiteral("tomely-")));
    EXPECT_FALSE(zr::itemExistsAtPath(first));
    EXPECT_FALSE(zr::itemExistsAtPath(second));
}

} // namespace
