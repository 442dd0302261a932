/*
 * Takes bookmark data for an item in a small tree under the test home, changes the tree, then
 * checks where the data resolves and whether it is reported stale. Table rows supply the change
 * and the expected outcome, and one parameterized body runs them. The data has to be made before
 * the change runs, since it records the item as it was. The plain tests at the end cover input
 * that yields no data and data that resolves to nothing, partly through captured log lines.
 */
#include "ZRFoundation/foundation/FileURLs.h"

#include "tests/foundation/FilesTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

using namespace files_test;

namespace {

using zr::test::homePath;

bool move(const QString& from, const QString& to)
{
    // rename() does not create missing folders, so the target's parents come first; the row ending
    // in Archive/Deep/Deeper needs three of them.
    QDir().mkpath(QFileInfo(to).absolutePath());
    // A rename keeps the inode and replaces a file already at the target. The rows depend on both:
    // a moved file stays the same item, and an overwritten one is gone.
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

struct BookmarkCase {
    // Becomes part of the test's name, so it must be unique and hold nothing but letters, digits
    // and underscores.
    const char* label;
    const char* bookmarked; // relative to the home folder
    // The paths inside are built when the change runs, not when the table is built.
    std::function<void()> change; // what happens to it afterwards
    const char* expected; // where it is found; empty: nowhere
    // Not compared in rows whose expected path is empty.
    bool stale;
};

class Bookmark : public ::testing::TestWithParam<BookmarkCase> { };

TEST_P(Bookmark, ResolvesByPathThenByIdentityNearby)
{
    const BookmarkCase& c = GetParam();
    writeFile(homePath(QStringLiteral("Papers/2023/paper.pdf")), "paper");
    writeFile(homePath(QStringLiteral("Papers/2023/other.pdf")), "other");
    writeFile(homePath(QStringLiteral("Papers/2024/keep.txt")), "keep");
    QDir().mkpath(homePath(QStringLiteral("Library.tomely3/Files")));

    const QByteArray data = zr::bookmarkData(QUrl::fromLocalFile(homePath(QString::fromUtf8(c.bookmarked))));
    // Without data the remaining checks would say nothing about resolving, so the test stops here.
    ASSERT_FALSE(data.isEmpty());
    c.change();

    // Starts after the bookmark was made, so it collects what resolving logs.
    CapturedLog log;
    // Begins as the opposite of the expected value, so a call that leaves the flag untouched fails
    // the comparison below.
    bool stale = !c.stale;
    const QUrl resolved = zr::resolvedFileURLWithOptions(data, &stale);
    if (*c.expected == '\0') {
        EXPECT_TRUE(resolved.isEmpty()) << resolved.toString().toStdString();
        // The logged path is the one at bookmarking time, even in the row where the file still
        // exists elsewhere.
        EXPECT_TRUE(log.contains(QStringLiteral("Couldn't resolve file bookmark data. Last known path: %1\nError: ")
                                     .arg(homePath(QString::fromUtf8(c.bookmarked)))))
            << log.lines().join('\n').toStdString();
        return;
    }
    EXPECT_EQ(resolved, QUrl::fromLocalFile(homePath(QString::fromUtf8(c.expected))));
    EXPECT_EQ(stale, c.stale);
    if (stale) {
        // Data made again from the answer resolves without being stale.
        zr::resolvedFileURLWithOptions(zr::bookmarkData(resolved), &stale);
        // The flag was true going in, so false here means the second call wrote it.
        EXPECT_FALSE(stale);
    }
}

INSTANTIATE_TEST_SUITE_P(Moves, Bookmark,
    ::testing::Values(BookmarkCase{"Unchanged", "Papers/2023/paper.pdf", [] {}, "Papers/2023/paper.pdf", false},
        BookmarkCase{"ContentsRewrittenInPlace", "Papers/2023/paper.pdf",
            [] { writeFile(homePath(QStringLiteral("Papers/2023/paper.pdf")), "annotated paper"); },
            "Papers/2023/paper.pdf", false},
        BookmarkCase{"RenamedInItsFolder", "Papers/2023/paper.pdf",
            [] {
                move(homePath(QStringLiteral("Papers/2023/paper.pdf")), homePath(QStringLiteral("Papers/2023/Renamed.pdf")));
            },
            "Papers/2023/Renamed.pdf", true},
        BookmarkCase{"MovedToASiblingFolder", "Papers/2023/paper.pdf",
            [] { move(homePath(QStringLiteral("Papers/2023/paper.pdf")), homePath(QStringLiteral("Papers/2024/paper.pdf"))); },
            "Papers/2024/paper.pdf", true},
        BookmarkCase{"ItsFolderRenamed", "Papers/2023/paper.pdf",
            [] { move(homePath(QStringLiteral("Papers/2023")), homePath(QStringLiteral("Papers/Old"))); },
            "Papers/Old/paper.pdf", true},
        BookmarkCase{"RenamedAndAnotherFileTookItsName", "Papers/2023/paper.pdf",
            [] {
                // The original still exists under its new name when the impostor is created, so
                // the two cannot share an inode. Identity has to win over the path here.
                move(homePath(QStringLiteral("Papers/2023/paper.pdf")), homePath(QStringLiteral("Papers/2023/moved.pdf")));
                writeFile(homePath(QStringLiteral("Papers/2023/paper.pdf")), "impostor");
            },
            "Papers/2023/moved.pdf", true},
        BookmarkCase{"ReplacedByANewFileOfTheSameName", "Papers/2023/paper.pdf",
            [] {
                // Written beside the old file first, so it gets an inode of its own. After the
                // rename the old identity is gone, and the path is what is left to match, reported
                // as stale.
                writeFile(homePath(QStringLiteral("Papers/2023/new.pdf")), "saved again");
                move(homePath(QStringLiteral("Papers/2023/new.pdf")), homePath(QStringLiteral("Papers/2023/paper.pdf")));
            },
            "Papers/2023/paper.pdf", true},
        BookmarkCase{"LibraryFolderRenamed", "Library.tomely3",
            [] { move(homePath(QStringLiteral("Library.tomely3")), homePath(QStringLiteral("My Library.tomely3"))); },
            "My Library.tomely3", true},
        BookmarkCase{"Deleted", "Papers/2023/paper.pdf",
            [] { QFile::remove(homePath(QStringLiteral("Papers/2023/paper.pdf"))); }, "", false},
        BookmarkCase{"MovedFarAway", "Papers/2023/paper.pdf",
            [] {
                move(homePath(QStringLiteral("Papers/2023/paper.pdf")),
                    homePath(QStringLiteral("Archive/Deep/Deeper/paper.pdf")));
            },
            "", false}),
    [](const ::testing::TestParamInfo<BookmarkCase>& info) { return std::string(info.param.label); });

TEST(BookmarkData, NoneForAnItemThatDoesNotExistOrANonFileURL)
{
    CapturedLog log;
    EXPECT_TRUE(zr::bookmarkData(QUrl::fromLocalFile(homePath(QStringLiteral("missing.pdf")))).isEmpty());
    EXPECT_TRUE(zr::bookmarkData(QUrl(QStringLiteral("https://example.org/paper.pdf"))).isEmpty());
    EXPECT_TRUE(zr::bookmarkData(QString()).isEmpty());
    EXPECT_EQ(log.lines().size(), 3);
}

TEST(BookmarkData, APathGivesTheDataOfItsFileURL)
{
    writeFile(homePath(QStringLiteral("paper.pdf")), "paper");
    EXPECT_EQ(zr::bookmarkData(homePath(QStringLiteral("paper.pdf"))),
        zr::bookmarkData(QUrl::fromLocalFile(homePath(QStringLiteral("paper.pdf")))));
}

TEST(BookmarkData, DataThatIsNoBookmarkResolvesToNothing)
{
    CapturedLog log;
    bool stale = true;
    // No bytes, bytes that are not JSON, an object without the marker key, and one with the key
    // but a relative path.
    for (const QByteArray& data : {QByteArray(), QByteArray("garbage"), QByteArray("{\"path\":\"/tmp\"}"),
             QByteArray(R"({"tomelyBookmark":1,"path":"relative","device":"1","inode":"2"})")}) {
        EXPECT_TRUE(zr::resolvedFileURLWithOptions(data, &stale).isEmpty()) << data.constData();
        EXPECT_FALSE(stale);
    }
    EXPECT_TRUE(log.contains(QStringLiteral("Couldn't resolve file bookmark data.")));
}

} // namespace
