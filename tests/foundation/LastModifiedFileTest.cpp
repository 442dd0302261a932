/*
 * Builds a small tree with fixed modification times and checks which entry a walk reports as
 * newest, which others it lists, and how it reports failures. Each table case rebuilds the tree,
 * runs one walk with its own switches and name filter, then compares the URL, date and remaining
 * entries. The error tests cover a missing folder, a locked subfolder and a URL that is no file,
 * and look at the returned error as well as the result.
 */
#include "ZRFoundation/foundation/FileManagerExtensions.h"

#include "tests/foundation/FilesTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace files_test;

namespace {

// sessions/
//   a.txt      100
//   b.log      300
//   .newest    900   hidden, never counted
//   sub/       200
//     c.txt    500
//     .hid/d.txt 1000 inside a hidden folder
//   sub2/      800   empty folder
//   link.txt   700   a link, counted as an entry of its own
QString makeSessions()
{
    const QString root = zr::test::testHomePath() + QStringLiteral("/sessions");
    writeFile(root + QStringLiteral("/a.txt"), "a");
    writeFile(root + QStringLiteral("/b.log"), "b");
    writeFile(root + QStringLiteral("/.newest"), "hidden");
    writeFile(root + QStringLiteral("/sub/c.txt"), "c");
    writeFile(root + QStringLiteral("/sub/.hid/d.txt"), "d");
    QDir().mkpath(root + QStringLiteral("/sub2"));
    ::symlink("a.txt", QFile::encodeName(root + QStringLiteral("/link.txt")).constData());
    // The times are set after everything exists, because creating an entry in a folder also
    // updates that folder's own time. The link comes last and must get 700 itself: if the call
    // followed it, a.txt would lose its 100.
    const struct {
        const char* path;
        qint64 time;
    } times[] = {{"a.txt", 100}, {"b.log", 300}, {".newest", 900}, {"sub/c.txt", 500}, {"sub/.hid/d.txt", 1000},
        {"sub/.hid", 1000}, {"sub", 200}, {"sub2", 800}, {"link.txt", 700}};
    for (const auto& t : times)
        setModificationTime(root + QLatin1Char('/') + QLatin1String(t.path), t.time);
    return root;
}

struct WalkCase {
    const char* label;
    // Keeps folders out of the result but not out of the walk: with this set and skipDescendents
    // off, sub/c.txt is still found.
    bool skipDirectories;
    bool skipDescendents;
    const char* suffix; // accepted name ending; empty accepts all
    // Path relative to the root; empty means that no entry may be found.
    const char* newest;
    qint64 newestTime;
    QStringList earlier;
};

class LastModifiedFile : public ::testing::TestWithParam<WalkCase> { };

TEST_P(LastModifiedFile, FindsTheNewestAcceptedEntryAndListsTheOthersNewestFirst)
{
    const WalkCase& c = GetParam();
    const QString root = makeSessions();
    const QString suffix = QString::fromUtf8(c.suffix);
    // Left empty when there is no suffix, which the walk takes as no filter.
    std::function<bool(const QString&)> matching;
    if (!suffix.isEmpty())
        matching = [suffix](const QString& name) { return name.endsWith(suffix); };

    QDateTime date;
    // A leftover entry shows whether the call replaces the list's old content; it must be gone
    // even when nothing is accepted.
    QList<QUrl> earlier{QUrl(QStringLiteral("file:///stale"))};
    ZRError error;
    const QUrl newest = zr::lastModifiedFileURLUnderDirectoryAtURL(
        QUrl::fromLocalFile(root), matching, c.skipDirectories, c.skipDescendents, &date, &earlier, &error);
    EXPECT_TRUE(error.isNull()) << error.debugDescription().toStdString();
    if (*c.newest == '\0') {
        EXPECT_TRUE(newest.isEmpty());
        EXPECT_TRUE(date.isNull());
        EXPECT_TRUE(earlier.isEmpty());
        return;
    }
    EXPECT_EQ(newest, QUrl::fromLocalFile(root + QLatin1Char('/') + QLatin1String(c.newest)));
    EXPECT_EQ(date, QDateTime::fromSecsSinceEpoch(c.newestTime, Qt::UTC));
    QStringList earlierNames;
    for (const QUrl& url : earlier)
        earlierNames.append(QDir(root).relativeFilePath(url.toLocalFile()));
    EXPECT_EQ(earlierNames, c.earlier);
}

// With both switches off the order is sub2 800, link.txt 700, sub/c.txt 500, b.log 300, sub 200,
// a.txt 100; the hidden entries at 900 and 1000 would come first if they counted.
INSTANTIATE_TEST_SUITE_P(Walks, LastModifiedFile,
    ::testing::Values(
        WalkCase{"TopLevelEntriesFoldersIncluded", false, true, "", "sub2", 800, {"link.txt", "b.log", "sub", "a.txt"}},
        WalkCase{"FilesOfTheWholeTree", true, false, "", "link.txt", 700, {"sub/c.txt", "b.log", "a.txt"}},
        WalkCase{"EverythingOfTheWholeTree", false, false, "", "sub2", 800,
            {"link.txt", "sub/c.txt", "b.log", "sub", "a.txt"}},
        WalkCase{"TopLevelFilesOnly", true, true, "", "link.txt", 700, {"b.log", "a.txt"}},
        WalkCase{"FilteredByName", true, false, ".log", "b.log", 300, {}},
        WalkCase{"FilterMatchesTextFilesInSubfolders", true, false, "c.txt", "sub/c.txt", 500, {}},
        WalkCase{"NothingAccepted", false, false, ".none", "", 0, {}}),
    [](const ::testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.label); });

TEST(LastModifiedFileErrors, AFolderThatCannotBeListedIsLoggedAndReported)
{
    const QString missing = zr::test::testHomePath() + QStringLiteral("/no-sessions");
    CapturedLog log;
    ZRError error;
    // Starts as a real date so that the null check below proves the call cleared it.
    QDateTime date = QDateTime::currentDateTimeUtc();
    EXPECT_TRUE(zr::lastModifiedFileURLUnderDirectoryAtURL(
        QUrl::fromLocalFile(missing), {}, false, true, &date, nullptr, &error)
                    .isEmpty());
    EXPECT_TRUE(date.isNull());
    EXPECT_EQ(error.domain(), zr::ZRPOSIXErrorDomain);
    EXPECT_TRUE(log.contains(QStringLiteral("ERROR! Could not determine last modified date for file at URL '%1'")
                                 .arg(QUrl::fromLocalFile(missing).toString())))
        << log.lines().join('\n').toStdString();
}

TEST(LastModifiedFileErrors, AnUnlistableSubfolderDoesNotStopTheWalk)
{
    if (ignoresPermissions())
        GTEST_SKIP() << "every folder can be listed by this user";
    const QString root = makeSessions();
    const QString locked = root + QStringLiteral("/sub");
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::WriteOwner));
    ZRError error;
    const QUrl newest = zr::lastModifiedFileURLUnderDirectoryAtURL(
        QUrl::fromLocalFile(root), {}, true, false, nullptr, nullptr, &error);
    // Permissions come back before the expectations, so the tree can be read again whatever they
    // give.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The walk gives both a result and an error, so a set error doesn't mean that the URL is
    // empty.
    EXPECT_EQ(newest, QUrl::fromLocalFile(root + QStringLiteral("/link.txt")));
    EXPECT_FALSE(error.isNull());
}

TEST(LastModifiedFileErrors, ANonFileURLAnswersNothing)
{
    ZRError error;
    EXPECT_TRUE(zr::lastModifiedFileURLUnderDirectoryAtURL(
        QUrl(QStringLiteral("https://example.org/")), {}, false, false, nullptr, nullptr, &error)
                    .isEmpty());
    EXPECT_FALSE(error.isNull());
}

} // namespace
