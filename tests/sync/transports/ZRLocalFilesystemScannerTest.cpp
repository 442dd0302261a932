/*
 * Builds small trees of real files under the test home and checks how the scanner maps, compares,
 * looks up and filters them. A comparison gives each result a number: -1 for an entry only in the
 * first tree, 0 for one in both and 1 for one only in the second, and a filter then picks the
 * results with a given number. The second side can be a folder or a metadata dictionary. Results
 * become short text lines that are sorted where several are expected, because a directory listing
 * has no order to rely on.
 */
#include "ZRFoundation/sync/transports/ZRFileAccessController.h"
#include "ZRFoundation/sync/transports/ZRLocalFilesystemScanner.h"
#include "tests/support/TestSupport.h"
#include "tests/sync/transports/SharedFolderTestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace {

using zr::test::sync::writeFile;
using Scanner = ZRLocalFilesystemScanner;

// Adds the slash itself, so the relative part is passed without a leading one.
QString inHome(const QString& relative)
{
    return zr::test::testHomePath() + QLatin1Char('/') + relative;
}

// Writes the name, a slash for a folder, and the number, so a folder b found in both trees reads
// "b/ 0". The path is left out, so equal names in different folders look alike.
QStringList describe(const ZRComparisonResults& results)
{
    QStringList lines;
    for (const ZRComparisonResultPtr& result : results)
        lines.append(QStringLiteral("%1%2 %3")
                         .arg(result->filename(), result->isDirectory() ? QStringLiteral("/") : QString())
                         .arg(result->comparisonResult()));
    return lines;
}

TEST(LocalFilesystemScanner, IgnoredNamesAreLeftOutOfDiskTrees)
{
    writeFile(inHome(QStringLiteral("lib/.DS_Store")), "x");
    writeFile(inHome(QStringLiteral("lib/.Tomely3.syncsettings")), "/lib");
    writeFile(inHome(QStringLiteral("lib/a.pdf")), "pdf");
    const ZRLocalFilesystemItems items = Scanner::mapForPath(inHome(QStringLiteral("lib")));
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0]->filename(), QStringLiteral("a.pdf"));
    EXPECT_EQ(items[0]->size(), 3);
    EXPECT_TRUE(items[0]->lastModifiedDate().isValid());
    EXPECT_TRUE(Scanner::mapForPath(inHome(QStringLiteral("missing"))).isEmpty());
    // An item can be made for a path that does not exist. It is then no folder and has neither a
    // size nor a valid date, so callers can't take a non-null item as proof of existence.
    const ZRLocalFilesystemItemPtr missing = ZRLocalFilesystemItem::itemWithAbsolutePath(inHome(QStringLiteral("none")));
    EXPECT_FALSE(missing->isDirectory());
    EXPECT_FALSE(missing->size());
    EXPECT_FALSE(missing->lastModifiedDate().isValid());
}

TEST(LocalFilesystemScanner, ComparisonByNameWithAndWithoutFolders)
{
    writeFile(inHome(QStringLiteral("one/a")), "1");
    writeFile(inHome(QStringLiteral("one/b/x")), "1");
    writeFile(inHome(QStringLiteral("one/b/y")), "1");
    // y holds two bytes here and one byte in the first tree, yet it must still count as present in
    // both: names decide, not sizes.
    writeFile(inHome(QStringLiteral("two/b/y")), "22");
    writeFile(inHome(QStringLiteral("two/b/z")), "1");
    writeFile(inHome(QStringLiteral("two/c")), "1");
    writeFile(inHome(QStringLiteral("two/d/deep/e")), "1");
    const ZRComparisonResults flat =
        Scanner::itemsInPathMissingFromPath(inHome(QStringLiteral("one")), inHome(QStringLiteral("two")), false);
    QStringList top = describe(flat);
    // b is in both trees but is reported once, among the first tree's children, so there are four
    // lines and not five.
    ASSERT_EQ(top.size(), 4);
    // The first tree's children come first (in listing order), then the second's.
    QStringList firstHalf = top.mid(0, 2), secondHalf = top.mid(2);
    // Each half is sorted by itself. Sorting the whole list would lose the check that the first
    // tree's entries come before the second's.
    firstHalf.sort();
    secondHalf.sort();
    EXPECT_EQ(firstHalf, QStringList({QStringLiteral("a -1"), QStringLiteral("b/ 0")}));
    EXPECT_EQ(secondHalf, QStringList({QStringLiteral("c 1"), QStringLiteral("d/ 1")}));

    const ZRComparisonResults deep =
        Scanner::itemsInPathMissingFromPath(inHome(QStringLiteral("one")), inHome(QStringLiteral("two")), true);
    // The filter also picks results from below folders: x, y and z lie under b, and deep and e
    // under d, yet they all come back in one flat list.
    QStringList onlyFirst = describe(Scanner::itemsInArrayMatchingComparisonResult(deep, -1));
    QStringList onlySecond = describe(Scanner::itemsInArrayMatchingComparisonResult(deep, 1));
    QStringList both = describe(Scanner::itemsInArrayMatchingComparisonResult(deep, 0));
    onlyFirst.sort();
    onlySecond.sort();
    both.sort();
    EXPECT_EQ(onlyFirst, QStringList({QStringLiteral("a -1"), QStringLiteral("x -1")}));
    // A folder only in the second tree carries 1 through its whole subtree.
    EXPECT_EQ(onlySecond, QStringList({QStringLiteral("c 1"), QStringLiteral("d/ 1"), QStringLiteral("deep/ 1"),
                              QStringLiteral("e 1"), QStringLiteral("z 1")}));
    // b/ stays at 0 although x and z differ below it. A folder's number speaks for its own name,
    // not for its contents.
    EXPECT_EQ(both, QStringList({QStringLiteral("b/ 0"), QStringLiteral("y 0")}));
    // Without folders, the children of b/ are not compared and the filter
    // passes over them.
    EXPECT_EQ(describe(Scanner::itemsInArrayMatchingComparisonResult(flat, 0)), QStringList({QStringLiteral("b/ 0")}));
}

TEST(LocalFilesystemScanner, ComparisonWithAMetadataTree)
{
    writeFile(inHome(QStringLiteral("lib/a")), "1");
    writeFile(inHome(QStringLiteral("lib/sub/b")), "1");
    // The top dictionary has contents but no path of its own. Below it, the folder /sub has to
    // match the local lib/sub even though the two full paths differ.
    const QVariantMap remote{{ZRRemoteFileInfoDirectoryContentKey,
        QVariantList{QVariantMap{{ZRRemoteFileInfoPathKey, QStringLiteral("/sub")},
                         {ZRRemoteFileInfoFileTypeKey, ZRRemoteFileTypeDirectory},
                         {ZRRemoteFileInfoDirectoryContentKey,
                             QVariantList{QVariantMap{{ZRRemoteFileInfoPathKey, QStringLiteral("/sub/c")},
                                 {ZRRemoteFileInfoFileTypeKey, ZRRemoteFileTypeFile},
                                 {ZRRemoteFileInfoSizeInBytesKey, 4}}}}}}}};
    const ZRComparisonResults results =
        Scanner::itemsInPathMissingFromMetadataDictionary(inHome(QStringLiteral("lib")), remote);
    QStringList missingRemotely = describe(Scanner::itemsInArrayMatchingComparisonResult(results, -1));
    missingRemotely.sort();
    // sub/ is missing from this list because it was matched; only b inside it has no remote
    // partner.
    EXPECT_EQ(missingRemotely, QStringList({QStringLiteral("a -1"), QStringLiteral("b -1")}));
    const ZRComparisonResults onlyRemote = Scanner::itemsInArrayMatchingComparisonResult(results, 1);
    ASSERT_EQ(onlyRemote.size(), 1);
    // An entry known only from the metadata keeps the path and size given there, and is not moved
    // under the local folder.
    EXPECT_EQ(onlyRemote[0]->absolutePath(), QStringLiteral("/sub/c"));
    EXPECT_EQ(onlyRemote[0]->size(), 4);
}

TEST(LocalFilesystemScanner, LookUpsByRelativePathAndIgnoringCase)
{
    writeFile(inHome(QStringLiteral("lib/PDFs/Smith/Paper.pdf")), "1");
    const QString base = inHome(QStringLiteral("lib"));
    // The second argument is the folder where the search starts; the third tells whether letter
    // case is ignored.
    const ZRLocalFilesystemItemPtr exact =
        Scanner::itemAtPath(base + QStringLiteral("/PDFs/Smith/Paper.pdf"), base, false);
    ASSERT_TRUE(exact);
    EXPECT_TRUE(exact->isEqualToPath(base + QStringLiteral("/PDFs/Smith/Paper.pdf")));
    // The file is missing: the deepest folder met answers.
    const ZRLocalFilesystemItemPtr deepest =
        Scanner::itemAtPath(base + QStringLiteral("/PDFs/Smith/Other.pdf"), base, false);
    ASSERT_TRUE(deepest);
    EXPECT_EQ(deepest->absolutePath(), base + QStringLiteral("/PDFs/Smith"));
    const ZRLocalFilesystemItemPtr folded =
        Scanner::itemAtPath(base + QStringLiteral("/pdfs/SMITH/paper.PDF"), base, true);
    ASSERT_TRUE(folded);
    EXPECT_EQ(folded->absolutePath(), base + QStringLiteral("/PDFs/Smith/Paper.pdf"));
    // With case counting, pdfs fails at the first step. No folder below the base was met, so the
    // answer is null and not the base itself.
    EXPECT_FALSE(Scanner::itemAtPath(base + QStringLiteral("/pdfs/x"), base, false));
    EXPECT_FALSE(Scanner::itemAtPath(base + QStringLiteral("/PDFs"), QString(), false));

    const ZRLocalFilesystemItemPtr root = ZRLocalFilesystemItem::itemWithAbsolutePath(base);
    ASSERT_TRUE(root->itemAtRelativePath(QStringLiteral("PDFs/Smith/Paper.pdf")));
    // This look-up has no fallback to the deepest folder: each step must match with its letter
    // case, and a step below the file Paper.pdf finds nothing.
    EXPECT_FALSE(root->itemAtRelativePath(QStringLiteral("pdfs/Smith/Paper.pdf")));
    EXPECT_FALSE(root->itemAtRelativePath(QStringLiteral("PDFs/Smith/Paper.pdf/more")));
    // The base ends in a slash here, and the result still begins without one.
    EXPECT_EQ(exact->pathRelativeToPath(base + QLatin1Char('/')), QStringLiteral("PDFs/Smith/Paper.pdf"));
}

TEST(LocalFilesystemScanner, EqualityByPathAndSizeAndTheDateFilter)
{
    writeFile(inHome(QStringLiteral("lib/old")), "1");
    writeFile(inHome(QStringLiteral("lib/sub/new")), "1");
    const QString oldPath = inHome(QStringLiteral("lib/old"));
    // Access and modification time, in seconds. They equal the cut used below, so old lies exactly
    // on the border and tests that "after" means strictly later.
    struct utimbuf times {1000000000, 1000000000};
    ASSERT_EQ(::utime(QFile::encodeName(oldPath).constData(), &times), 0);
    const auto one = ZRLocalFilesystemItem::itemWithAbsolutePath(oldPath);
    const auto two = ZRLocalFilesystemItem::itemWithAbsolutePath(oldPath);
    EXPECT_TRUE(one->isEqual(*two));
    const auto folder = ZRLocalFilesystemItem::itemWithAbsolutePath(inHome(QStringLiteral("lib")));
    // Two items for the same folder do not compare equal, so isEqual can't be used to match
    // folders.
    EXPECT_FALSE(folder->isEqual(*ZRLocalFilesystemItem::itemWithAbsolutePath(inHome(QStringLiteral("lib")))));

    const QDateTime cut = QDateTime::fromSecsSinceEpoch(1000000000, Qt::UTC);
    // sub was also modified just now, but only the file in it is returned: the filter looks inside
    // folders without listing the folders themselves.
    const ZRLocalFilesystemItems changed = Scanner::itemsInArrayChangedAfterDate(folder->contents(), cut);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0]->filename(), QStringLiteral("new"));
    // Counts old, sub and new, so the recursive map includes folders as well as files.
    EXPECT_EQ(Scanner::recursiveMapForPath(inHome(QStringLiteral("lib"))).size(), 3);
}

TEST(LocalFilesystemScanner, LinksBackIntoTheTreeDoNotRecurse)
{
    writeFile(inHome(QStringLiteral("lib/a")), "1");
    const QString lib = inHome(QStringLiteral("lib"));
    // loop1 leads to its own folder by a relative target and loop2 by an absolute one. Following
    // either would find lib inside itself again and again.
    ASSERT_EQ(::symlink(".", QFile::encodeName(lib + QStringLiteral("/loop1")).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(lib).constData(), QFile::encodeName(lib + QStringLiteral("/loop2")).constData()), 0);
    // a, loop1 and loop2, the links listed as folders without children.
    const ZRLocalFilesystemItems all = Scanner::recursiveMapForPath(lib);
    EXPECT_EQ(all.size(), 3);
}

} // namespace
