/*
 * Tests the "open with" menus from the ordering of plain entries up to menus for files and
 * records. The first tests feed made-up entries to orderedEntries() and menuForEntries(); the
 * others use OpenWithMachine, which writes three desktop entries and a default into the test's
 * home. Two kinds of menus have to be told apart: those built for a path or an untyped record
 * belong to the caller, while those for a MIME type are kept by the manager and shared. The last
 * test prepares the shared PDF menu from a worker thread.
 */
#include "ZRFoundation/controls/menus/ZROpenWithMenuManager.h"

#include "ZRFoundation/model/files/ZRPDF.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using zr::test::homePath;
using zr::test::ScopedEnvironmentVariable;

ZROpenWithEntry entry(const char* name, const char* id, const char* path, bool isDefault = false)
{
    ZROpenWithEntry made;
    made.displayName = QString::fromUtf8(name);
    made.desktopId = QString::fromUtf8(id);
    made.path = QString::fromUtf8(path);
    made.isDefault = isDefault;
    return made;
}

// The path is added to the name because copies of one program differ in nothing else, and the
// tests must see which copy was kept.
QStringList titles(const QList<ZROpenWithEntry>& entries)
{
    QStringList found;
    for (const ZROpenWithEntry& e : entries)
        found.append(e.displayName + QLatin1Char('|') + e.path);
    return found;
}

QStringList menuTitles(const QMenu& menu)
{
    QStringList found;
    for (const QAction* action : menu.actions())
        found.append(action->isSeparator() ? QStringLiteral("---") : action->text());
    return found;
}

TEST(ZROpenWithMenuManager, SameNamedApplicationsAreToldApartBeforeSorting)
{
    // Entries with the same name and id are one program: a copy under /media or /run/media gives
    // way to one on a fixed disk, otherwise the first stays. Entries with the same name but
    // different ids are both kept and get the id without ".desktop" added. The names are compared
    // ignoring case, so "Viewer" and "viewer" become "Viewer (a.viewer)" and "viewer (b.viewer)".
    const struct {
        const char* name;
        QList<ZROpenWithEntry> entries;
        QStringList ordered;
    } cases[] = {
        {"two programs of one name from two packages",
            {entry("Viewer", "a.viewer.desktop", "/usr/share/applications/a.viewer.desktop"),
                entry("Reader", "reader.desktop", "/usr/share/applications/reader.desktop"),
                entry("viewer", "b.viewer.desktop", "/usr/local/share/applications/b.viewer.desktop")},
            {"Reader|/usr/share/applications/reader.desktop",
                "Viewer (a.viewer)|/usr/share/applications/a.viewer.desktop",
                "viewer (b.viewer)|/usr/local/share/applications/b.viewer.desktop"}},
        {"one program twice, once on removable media",
            {entry("Viewer", "viewer.desktop", "/media/stick/applications/viewer.desktop"),
                entry("Viewer", "viewer.desktop", "/usr/share/applications/viewer.desktop")},
            {"Viewer|/usr/share/applications/viewer.desktop"}},
        {"the copy under /run/media goes whichever comes first",
            {entry("Viewer", "viewer.desktop", "/usr/share/applications/viewer.desktop"),
                entry("Viewer", "viewer.desktop", "/run/media/me/disk/viewer.desktop")},
            {"Viewer|/usr/share/applications/viewer.desktop"}},
        {"one program twice on fixed disks: the first is kept",
            {entry("Viewer", "viewer.desktop", "/usr/share/applications/viewer.desktop"),
                entry("Viewer", "viewer.desktop", "/opt/share/applications/viewer.desktop")},
            {"Viewer|/usr/share/applications/viewer.desktop"}},
        {"names sort ignoring case",
            {entry("zeta", "z.desktop", "/z"), entry("Alpha", "a.desktop", "/a"), entry("beta", "b.desktop", "/b")},
            {"Alpha|/a", "beta|/b", "zeta|/z"}},
        {"none", {}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(titles(ZROpenWithMenuManager::orderedEntries(c.entries)), c.ordered) << c.name;
}

TEST(ZROpenWithMenuManager, TheDefaultComesFirstWithItsKeyThenASeparatorThenTheOthers)
{
    ZROpenWithMenuManager manager(std::chrono::milliseconds(-1));
    // Sorting puts Reader ahead of both viewers, so the default's first place in the menu below
    // comes from menuForEntries() and not from the order of the entries.
    const QList<ZROpenWithEntry> ordered = ZROpenWithMenuManager::orderedEntries(
        {entry("Viewer", "a.viewer.desktop", "/apps/a.viewer.desktop", true), entry("Reader", "reader.desktop", "/apps/reader.desktop"),
            entry("viewer", "b.viewer.desktop", "/apps/b.viewer.desktop")});
    std::unique_ptr<QMenu> menu(manager.menuForEntries(ordered));
    // The id is added while ordering and "(default)" while building the menu, hence the two
    // suffixes on one item.
    EXPECT_EQ(menuTitles(*menu),
        (QStringList{"Viewer (a.viewer) (default)", "---", "Reader", "viewer (b.viewer)"}));
    const QList<QAction*> actions = menu->actions();
    // The key belongs to the default alone. The separator counts as an action, so Reader is at
    // index 2 and the second viewer at 3.
    EXPECT_EQ(actions.at(0)->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_O));
    EXPECT_TRUE(actions.at(2)->shortcut().isEmpty());
    EXPECT_EQ(actions.at(2)->data().toString(), QStringLiteral("/apps/reader.desktop"));

    QSignalSpy chosen(&manager, &ZROpenWithMenuManager::openWithApplicationRequested);
    actions.at(3)->trigger();
    ASSERT_EQ(chosen.size(), 1);
    // The signal carries the path kept in the item's data, not the title, so items with similar
    // names stay distinct.
    EXPECT_EQ(chosen.at(0).at(0).toString(), QStringLiteral("/apps/b.viewer.desktop"));

    std::unique_ptr<QMenu> withoutDefault(manager.menuForEntries({entry("Reader", "reader.desktop", "/apps/reader.desktop")}));
    // The separator stays in front even when there is no default above it.
    EXPECT_EQ(menuTitles(*withoutDefault), (QStringList{"---", "Reader"}));
}

// Menus over desktop entries of the test's own machine.
class OpenWithMachine : public ::testing::Test {
protected:
    // The environment members are set before the body runs, so the entries are written to places
    // the lookups already search. The PDF default is Reader; PNG has none configured.
    OpenWithMachine()
        : m_dataDirs("XDG_DATA_DIRS", homePath(QStringLiteral("system/share")))
        , m_configDirs("XDG_CONFIG_DIRS", homePath(QStringLiteral("system/xdg")))
    {
        QDir().mkpath(homePath(QStringLiteral("system/share/applications")));
        QFile::link(QStringLiteral("/usr/share/mime"), homePath(QStringLiteral("system/share/mime")));
        // Only the entries themselves are written here; no mimeinfo.cache is made, so the lookups
        // must work from the desktop files.
        application("viewer.desktop", "Viewer", "application/pdf;image/png;");
        application("reader.desktop", "Reader", "application/pdf;");
        application("painter.desktop", "Painter", "image/png;");
        QFile list(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/mimeapps.list"));
        // EXPECT and not ASSERT, since a fatal assertion cannot return from a constructor.
        EXPECT_TRUE(list.open(QIODevice::WriteOnly));
        list.write("[Default Applications]\napplication/pdf=reader.desktop\n");
    }

    static void application(const char* id, const char* name, const char* types)
    {
        QFile file(homePath(QStringLiteral("system/share/applications/")) + QString::fromUtf8(id));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("[Desktop Entry]\nType=Application\nName=") + name + "\nExec=/usr/bin/true %f\nIcon=document-open\nMimeType="
            + types + "\n");
    }

    // The file is closed when the function returns, so the bytes are on disk before the path is
    // used.
    static QString writeFile(const char* name, const QByteArray& bytes)
    {
        const QString path = homePath(QString::fromUtf8(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

private:
    ScopedEnvironmentVariable m_dataDirs, m_configDirs;
};

TEST_F(OpenWithMachine, AFilesMenuListsTheApplicationsOfItsType)
{
    ZROpenWithMenuManager manager(std::chrono::milliseconds(-1));
    const QString pdf = writeFile("paper.pdf", "%PDF-1.4\n%%EOF\n");
    std::unique_ptr<QMenu> menu(manager.openWithMenuForFileAtPath(pdf));
    ASSERT_TRUE(menu);
    // Painter is left out because it declares only image/png.
    EXPECT_EQ(menuTitles(*menu), (QStringList{"Reader (default)", "---", "Viewer"}));
    EXPECT_TRUE(manager.cachedMenusForMimeType().isEmpty()) << "a menu for a path is not kept";
    // An empty path gives no menu at all, not an empty one.
    EXPECT_EQ(manager.openWithMenuForFileAtPath(QString()), nullptr);

    // The sample PDF of the resources gives the one PDF menu.
    QMenu* shared = manager.defaultOpenWithMenu();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(menuTitles(*shared), (QStringList{"Reader (default)", "---", "Viewer"}));
    EXPECT_EQ(manager.defaultOpenWithMenu(), shared);
    EXPECT_EQ(manager.cachedMenusForMimeType().value(QStringLiteral("application/pdf")), shared);
}

TEST_F(OpenWithMachine, RecordsShareOneMenuPerMimeType)
{
    ZROpenWithMenuManager manager(std::chrono::milliseconds(-1));
    const QString png = writeFile("figure.png", QByteArray::fromHex("89504e470d0a1a0a"));
    ZRPDF first, second, pdf, untyped;
    for (ZRPDF* image : {&first, &second}) {
        image->setPath(png);
        image->setMime_type(QStringLiteral("image/png"));
    }
    pdf.setPath(writeFile("paper.pdf", "%PDF-1.4\n%%EOF\n"));
    pdf.setMime_type(QStringLiteral("application/pdf"));
    // A file without extension has no MIME type of its own.
    untyped.setPath(writeFile("figure", QByteArray::fromHex("89504e470d0a1a0a")));

    EXPECT_EQ(manager.openWithMenuForPDF(nullptr), nullptr);
    QMenu* images = manager.openWithMenuForPDF(&first);
    ASSERT_NE(images, nullptr);
    // No list names a default for PNG, yet Painter is marked as one, so a type without a
    // configured default still gets a first choice.
    EXPECT_EQ(menuTitles(*images), (QStringList{"Painter (default)", "---", "Viewer"}));
    EXPECT_EQ(manager.openWithMenuForPDF(&second), images);
    ASSERT_TRUE(pdf.is_pdf());
    // PDF records go to the same menu that the sample PDF gives, not to a second one for their own
    // file.
    EXPECT_EQ(manager.openWithMenuForPDF(&pdf), manager.defaultOpenWithMenu());
    // Without a MIME type nothing is kept: a new menu each time.
    std::unique_ptr<QMenu> once(manager.openWithMenuForPDF(&untyped));
    std::unique_ptr<QMenu> twice(manager.openWithMenuForPDF(&untyped));
    ASSERT_TRUE(once && twice);
    ASSERT_TRUE(untyped.mime_type().isEmpty());
    EXPECT_NE(once.get(), twice.get());
    // One menu for image/png and one for application/pdf; the untyped record has added nothing.
    EXPECT_EQ(manager.cachedMenusForMimeType().size(), 2);
}

TEST_F(OpenWithMachine, TheWarmUpLooksUpOffTheMainThreadAndCachesOnIt)
{
    ZROpenWithMenuManager manager(std::chrono::milliseconds(-1));
    QThread* worker = QThread::create([&] { manager.warmUpDefaultMenu(); });
    worker->start();
    // The main loop has to keep running while the worker is busy, which a blocking wait on the
    // thread would prevent. The thread may be deleted only after it has finished.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return worker->isFinished(); }));
    delete worker;
    // The worker's end is not enough: the menu is put in the cache on the main thread, which may
    // happen only in a later turn of the loop.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return manager.cachedMenusForMimeType().contains("application/pdf"); }));
    QMenu* warmed = manager.cachedMenusForMimeType().value(QStringLiteral("application/pdf"));
    // A QMenu is a widget and must live in the main thread, although the lookup for it ran
    // elsewhere.
    EXPECT_EQ(warmed->thread(), QThread::currentThread());
    EXPECT_EQ(manager.defaultOpenWithMenu(), warmed);
    // This time called on the main thread with the menu already cached; the pointer must stay the
    // same, since callers may still hold it.
    manager.warmUpDefaultMenu();
    EXPECT_EQ(manager.defaultOpenWithMenu(), warmed) << "a cached menu is kept";
}

} // namespace
