/*
 * Adds, finds and removes login items, which are .desktop files in the autostart folder under the
 * test's home, and checks both the answers and the files left on disk. An item is identified by
 * the program path in its Exec line, so a search by name looks at the last part of that path. Some
 * entries are written by hand to test reading; others are made by the code under test and handed
 * to an outside validator.
 */
#include "ZRFoundation/foundation/ZRLaunchServices.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

using zr::test::testHomePath;

// Only builds a path; no program is created there, so adding an item has to work without one.
QUrl programURL(const QString& relativePath)
{
    return QUrl::fromLocalFile(QDir(testHomePath()).filePath(relativePath));
}

// The ASSERT ends just this helper when the file can't be opened; the calling test records the
// failure and goes on.
void writeEntry(const QString& fileName, const QByteArray& text)
{
    const QString folder = ZRLaunchServices::autostartDirectory();
    QDir().mkpath(folder);
    QFile file(QDir(folder).filePath(fileName));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

QStringList entryFiles()
{
    return QDir(ZRLaunchServices::autostartDirectory()).entryList({QStringLiteral("*.desktop")}, QDir::Files);
}

TEST(LoginItems, LiveInTheUsersAutostartFolder)
{
    EXPECT_EQ(ZRLaunchServices::autostartDirectory(),
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)).filePath("autostart"));
    EXPECT_TRUE(ZRLaunchServices::autostartDirectory().startsWith(testHomePath()));
}

TEST(LoginItems, AnAddedItemIsFoundByItsURLAndNameUntilRemoved)
{
    // Paths that need the Exec line's quoting and escapes.
    for (const char* relative : {"opt/Tomely/Quotiva", "My Apps/Quotiva", "odd \"q\" $HOME `x`/Quotiva",
             "back\\slash/Quotiva", "100% sure/Quotiva", "Bücher/Quotiva"}) {
        SCOPED_TRACE(relative);
        const QUrl url = programURL(QString::fromUtf8(relative));
        // Each pass must start with no entry, which relies on the removal at the end of the pass
        // before.
        EXPECT_FALSE(ZRLaunchServices::isLoginItemAtURL(url));
        ASSERT_TRUE(ZRLaunchServices::addLoginItemAtURL(url));
        EXPECT_TRUE(ZRLaunchServices::isLoginItemAtURL(url));
        EXPECT_EQ(ZRLaunchServices::loginItemURLsWithName(QStringLiteral("Quotiva")), QList<QUrl>{url});
        // Adding again writes no second entry.
        ASSERT_TRUE(ZRLaunchServices::addLoginItemAtURL(url));
        EXPECT_EQ(entryFiles().size(), 1);

        ASSERT_TRUE(ZRLaunchServices::removeLoginItemAtURL(url));
        EXPECT_FALSE(ZRLaunchServices::isLoginItemAtURL(url));
        EXPECT_TRUE(entryFiles().isEmpty());
    }
}

TEST(LoginItems, CopiesAtOtherPathsAreSeparateItems)
{
    const QUrl installed = programURL(QStringLiteral("opt/Tomely/Quotiva"));
    const QUrl old = programURL(QStringLiteral("old/Tomely/Quotiva"));
    ASSERT_TRUE(ZRLaunchServices::addLoginItemAtURL(installed));
    ASSERT_TRUE(ZRLaunchServices::addLoginItemAtURL(old));
    ASSERT_TRUE(ZRLaunchServices::addLoginItemAtURL(programURL(QStringLiteral("opt/Tomely/Other"))));

    QList<QUrl> found = ZRLaunchServices::loginItemURLsWithName(QStringLiteral("Quotiva"));
    // The order of the search result isn't relied on, so it is sorted by path; "old" then comes
    // before "opt".
    std::sort(found.begin(), found.end(), [](const QUrl& a, const QUrl& b) { return a.path() < b.path(); });
    EXPECT_EQ(found, (QList<QUrl>{old, installed}));
    ASSERT_TRUE(ZRLaunchServices::removeLoginItemAtURL(old));
    EXPECT_EQ(ZRLaunchServices::loginItemURLsWithName(QStringLiteral("Quotiva")), QList<QUrl>{installed});
}

TEST(LoginItems, ReadsEntriesWrittenByOthers)
{
    // The arguments after the program are dropped, and the match is on the path's "Quotiva", not
    // on Name=Q.
    writeEntry(QStringLiteral("by-hand.desktop"),
        "# written by hand\n[Desktop Entry]\nType=Application\nName=Q\nExec=/usr/local/bin/Quotiva --background %u\n");
    // Quotes keep the space in the path, and the Exec line of the second group doesn't count.
    writeEntry(QStringLiteral("quoted.desktop"),
        "[Desktop Entry]\nExec=\"/srv/with space/Quotiva\" -x\n[Desktop Action Other]\nExec=/ignored/Quotiva\n");
    writeEntry(QStringLiteral("hidden.desktop"), "[Desktop Entry]\nExec=/hidden/Quotiva\nHidden=true\n");
    writeEntry(QStringLiteral("relative.desktop"), "[Desktop Entry]\nExec=Quotiva\n");
    writeEntry(QStringLiteral("unterminated.desktop"), "[Desktop Entry]\nExec=\"/open/Quotiva\n");
    // The Exec line is valid and the 70000 '#' bytes are just a comment, so it is the size that
    // keeps this entry out.
    writeEntry(QStringLiteral("huge.desktop"), "[Desktop Entry]\nExec=/huge/Quotiva\n" + QByteArray(70000, '#'));
    writeEntry(QStringLiteral("not-an-entry.txt"), "[Desktop Entry]\nExec=/text/Quotiva\n");

    QList<QUrl> found = ZRLaunchServices::loginItemURLsWithName(QStringLiteral("Quotiva"));
    std::sort(found.begin(), found.end(), [](const QUrl& a, const QUrl& b) { return a.path() < b.path(); });
    EXPECT_EQ(found,
        (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/srv/with space/Quotiva")),
            QUrl::fromLocalFile(QStringLiteral("/usr/local/bin/Quotiva"))}));
    EXPECT_FALSE(ZRLaunchServices::isLoginItemAtURL(QUrl::fromLocalFile(QStringLiteral("/hidden/Quotiva"))));

    // Removal deletes the whole file, even one written by hand, and leaves entries it doesn't
    // match.
    ASSERT_TRUE(ZRLaunchServices::removeLoginItemAtURL(QUrl::fromLocalFile(QStringLiteral("/usr/local/bin/Quotiva"))));
    EXPECT_FALSE(entryFiles().contains(QStringLiteral("by-hand.desktop")));
    EXPECT_TRUE(entryFiles().contains(QStringLiteral("hidden.desktop")));
}

TEST(LoginItems, OnlyFileURLsAreLoginItems)
{
    const QUrl web(QStringLiteral("https://example.org/Quotiva"));
    EXPECT_FALSE(ZRLaunchServices::addLoginItemAtURL(web));
    EXPECT_FALSE(ZRLaunchServices::isLoginItemAtURL(web));
    EXPECT_FALSE(ZRLaunchServices::removeLoginItemAtURL(web));
    EXPECT_TRUE(entryFiles().isEmpty());
}

TEST(LoginItems, WrittenEntriesPassTheDesktopEntryValidator)
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate (desktop-file-utils) is not installed";
    for (const char* relative : {"opt/Tomely/Quotiva", "odd \"q\" $HOME `x` 100%/Quotiva", "back\\slash/Quotiva"})
        ASSERT_TRUE(ZRLaunchServices::addLoginItemAtURL(programURL(QString::fromUtf8(relative))));
    const QStringList files = entryFiles();
    // All three programs are called Quotiva, so their entries need different file names to exist
    // side by side.
    ASSERT_EQ(files.size(), 3);
    for (const QString& file : files) {
        QProcess check;
        check.start(validator, {QDir(ZRLaunchServices::autostartDirectory()).filePath(file)});
        ASSERT_TRUE(check.waitForFinished(60000));
        EXPECT_EQ(check.exitCode(), 0) << file.toStdString() << ": " << check.readAll().toStdString();
        // A message printed with exit code 0 fails the test too. The readAll above runs only when
        // its check fails, so the output is still unread here.
        EXPECT_TRUE(check.readAllStandardOutput().trimmed().isEmpty()) << file.toStdString();
    }
}

} // namespace
