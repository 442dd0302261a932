/*
 * Copies files and folders over every kind of existing destination and checks that the result
 * matches the source, with nothing of the old item left. The parameterized test covers the copies
 * that succeed, and the failure tests cover copies that break off or are refused at the start.
 * Both groups compare whole trees through treeAt(), and leftovers() looks for staging folders
 * beside the destination. A failed copy has to leave the old destination as it was.
 */
#include "ZRFoundation/foundation/FileManagerExtensions.h"

#include "tests/foundation/FilesTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

using namespace files_test;

namespace {

using zr::test::homePath;

// A small library-like tree: nested folders, a hidden file, a link inside.
void makeSourceTree(const QString& root)
{
    writeFile(root + QStringLiteral("/library.db"), "database");
    writeFile(root + QStringLiteral("/Files/A/paper.pdf"), "%PDF-1.4 paper");
    writeFile(root + QStringLiteral("/Files/.hidden"), "hidden");
    QDir().mkpath(root + QStringLiteral("/Empty"));
    // The link target is relative, so the link in a copied tree leads to the copy's own paper.pdf
    // and not back into the source.
    ASSERT_EQ(::symlink("Files/A/paper.pdf", QFile::encodeName(root + QStringLiteral("/latest.pdf")).constData()), 0);
}

// Hidden staging folders that a copy must not leave behind.
QStringList leftovers(const QString& folder)
{
    // The names start with a dot, so without QDir::Hidden the list would be empty even when a
    // staging folder was left.
    return QDir(folder).entryList({QStringLiteral(".tomely-copy-*")}, QDir::AllEntries | QDir::Hidden);
}

enum class Existing { Nothing, File, Folder };

// One combination of source kind and existing destination. The label becomes part of the test
// name, so it may hold only letters, digits and underscores and must be unique.
struct CopyCase {
    const char* label;
    bool sourceIsFolder;
    Existing existing;
};

class CopyOrOverwrite : public ::testing::TestWithParam<CopyCase> { };

TEST_P(CopyOrOverwrite, LeavesAnExactCopyAtTheDestination)
{
    const CopyCase& c = GetParam();
    const QString source = homePath(QStringLiteral("source"));
    if (c.sourceIsFolder) {
        makeSourceTree(source);
    } else {
        writeFile(source, "new contents");
        ASSERT_TRUE(
            QFile::setPermissions(source, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        // This comes after the write, which would otherwise set the modification time to the
        // present.
        setModificationTime(source, 1600000000);
    }
    const QString destination = homePath(QStringLiteral("target/copy"));
    QDir().mkpath(homePath(QStringLiteral("target")));
    // The old text is longer than the new one, so a copy that wrote over it without truncating
    // would leave a visible tail.
    if (c.existing == Existing::File)
        writeFile(destination, "old contents that are longer than the new ones");
    // stale.txt has no counterpart in the source, so the tree comparison fails if the folders are
    // merged instead of replaced. The old paper.pdf shows whether files with the same name are
    // replaced too.
    if (c.existing == Existing::Folder) {
        writeFile(destination + QStringLiteral("/stale.txt"), "stale");
        writeFile(destination + QStringLiteral("/Files/A/paper.pdf"), "old paper");
    }

    ZRError error;
    ASSERT_TRUE(zr::copyOrOverwriteItemAtPath(source, destination, &error)) << error.debugDescription().toStdString();

    if (c.sourceIsFolder) {
        EXPECT_EQ(treeAt(destination), treeAt(source));
        EXPECT_TRUE(QFileInfo(destination + QStringLiteral("/latest.pdf")).isSymLink());
    } else {
        EXPECT_EQ(readFile(destination), QByteArray("new contents"));
        EXPECT_EQ(QFile::permissions(destination), QFile::permissions(source));
        EXPECT_EQ(QFileInfo(destination).lastModified().toSecsSinceEpoch(), 1600000000);
    }
    // treeAt() has entries for a folder and none for a plain file, so the expected emptiness is
    // the opposite of sourceIsFolder.
    EXPECT_EQ(treeAt(source).isEmpty(), !c.sourceIsFolder) << "the source stays";
    EXPECT_TRUE(leftovers(homePath(QStringLiteral("target"))).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Items, CopyOrOverwrite,
    ::testing::Values(CopyCase{"FileToNewPath", false, Existing::Nothing},
        CopyCase{"FileOverFile", false, Existing::File}, CopyCase{"FileOverFolder", false, Existing::Folder},
        CopyCase{"FolderToNewPath", true, Existing::Nothing}, CopyCase{"FolderOverFolder", true, Existing::Folder},
        CopyCase{"FolderOverFile", true, Existing::File}),
    [](const ::testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.label); });

TEST(CopyOrOverwriteFailure, AFailedCopyLeavesTheOldDestinationAlone)
{
    // A named pipe cannot be copied, so the copy of this tree fails half way.
    const QString source = homePath(QStringLiteral("source"));
    makeSourceTree(source);
    ASSERT_EQ(::mkfifo(QFile::encodeName(source + QStringLiteral("/Files/pipe")).constData(), 0600), 0);
    const QString destination = homePath(QStringLiteral("target/Library"));
    writeFile(destination + QStringLiteral("/library.db"), "precious");
    // Taken before the call, so the comparison at the end covers the whole old tree and not just
    // library.db.
    const auto before = treeAt(destination);

    ZRError error;
    EXPECT_FALSE(zr::copyOrOverwriteItemAtPath(source, destination, &error));
    EXPECT_EQ(error.domain(), zr::ZRPOSIXErrorDomain);
    // The error has to carry the errno for an unsupported item, and its description has to name
    // the pipe, so that the user can tell which item stopped the copy.
    EXPECT_EQ(error.code(), ENOTSUP);
    EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("pipe")))
        << error.localizedDescription().toStdString();
    EXPECT_EQ(treeAt(destination), before);
    EXPECT_TRUE(leftovers(homePath(QStringLiteral("target"))).isEmpty());
}

TEST(CopyOrOverwriteFailure, RefusesWhatCannotBeCopied)
{
    const QString folder = homePath(QStringLiteral("Library"));
    writeFile(folder + QStringLiteral("/library.db"), "db");
    // Every case must fail with its own errno and must not create "copy". Copying a folder into
    // its own subfolder is EINVAL because the copy would become part of what is being copied.
    const struct {
        const char* label;
        QString source;
        QString destination;
        int errorNumber;
    } cases[] = {
        {"missing source", homePath(QStringLiteral("missing")), homePath(QStringLiteral("copy")), ENOENT},
        {"folder into itself", folder, folder + QStringLiteral("/Backup"), EINVAL},
        {"no source path", QString(), homePath(QStringLiteral("copy")), EINVAL},
        {"no destination path", folder, QString(), EINVAL},
        {"destination folder missing", folder + QStringLiteral("/library.db"), homePath(QStringLiteral("nowhere/copy.db")),
            ENOENT},
    };
    for (const auto& c : cases) {
        ZRError error;
        EXPECT_FALSE(zr::copyOrOverwriteItemAtPath(c.source, c.destination, &error)) << c.label;
        EXPECT_EQ(error.domain(), zr::ZRPOSIXErrorDomain) << c.label;
        EXPECT_EQ(error.code(), c.errorNumber) << c.label;
        EXPECT_FALSE(QFileInfo::exists(homePath(QStringLiteral("copy")))) << c.label;
    }
    // Only library.db may remain in the folder, which shows that the refused copy into itself did
    // not leave a Backup folder behind.
    EXPECT_EQ(treeAt(folder).keys(), QStringList{QStringLiteral("library.db")});
}

TEST(CopyOrOverwriteFailure, CopyingAnItemOntoItselfKeepsIt)
{
    const QString file = homePath(QStringLiteral("paper.pdf"));
    writeFile(file, "content");
    // The "/./" makes the two paths differ as strings while they name the same file, so comparing
    // the strings is not enough to notice it. Removing the destination before copying would
    // destroy the only content.
    EXPECT_TRUE(zr::copyOrOverwriteItemAtPath(file, zr::test::testHomePath() + QStringLiteral("/./paper.pdf")));
    EXPECT_EQ(readFile(file), QByteArray("content"));
}

} // namespace
