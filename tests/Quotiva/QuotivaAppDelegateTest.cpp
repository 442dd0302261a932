/*
 * Runs the companion's delegate and its popover controllers against a real library opened in the
 * test's home. The delegate is not handed the library: the tests write settings as metadata
 * through the default coordinator, call the delegate, and look at its status item, menu, panel or
 * tooltip. Where a setting changes while a delegate exists, the test either calls the matching
 * refresh method or uses a method that must notice the change by itself. The two popover tests
 * work on their controllers without a delegate.
 */
#include "Quotiva/Sources/QuotivaAppDelegate.h"

#include "Quotiva/Sources/ZRPanel.h"
#include "Quotiva/Sources/ZRPopovers.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/library/ZRLibraryManager.h"
#include "ZRFoundation/storage/library/ZRLibraryMetadataDefines.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// A library the framework made, open, as the host leaves it.
class QuotivaAppDelegateTest : public ::testing::Test {
protected:
    // The manager becomes the default and gets its coordinator before the library is created and
    // opened. A failed ASSERT here makes GoogleTest skip the test body but still run TearDown().
    // The library member is set last, so a test body can rely on an open library.
    void SetUp() override
    {
        // A static switch, so it also covers the delegates the tests create later.
        QuotivaAppDelegate::setAlertsEnabled(false);
        manager = ZRLibraryManager::create();
        manager->makeDefault();
        manager->setPersistentLibraryStoreCoordinator(ZRLibraryStoreCoordinator::defaultCoordinator());
        const QString shared = QDir(zr::test::testHomePath()).filePath(QStringLiteral("Documents/Library.tomely3"));
        ASSERT_TRUE(QDir().mkpath(shared));
        // The preference names the same directory that the new library is created in below.
        ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(shared);
        ZRError error;
        // An empty ID means that the library could not be made; the error then says why.
        ASSERT_FALSE(manager->globalIDForNewLocalLibraryWithSharedLibraryDirectory(shared, &error).isEmpty())
            << error.debugDescription().toStdString();
        ASSERT_TRUE(manager->openLibrary());
        library = ZRLibraryStoreCoordinator::defaultCoordinator();
    }
    void TearDown() override
    {
        // TearDown() also runs after a SetUp() that failed early, when there may be no manager to
        // close.
        if (manager)
            manager->closeLibrary();
    }

    std::shared_ptr<ZRLibraryManager> manager;
    std::shared_ptr<ZRLibraryStoreCoordinator> library;
};

} // namespace

// One delegate is asked twice with the setting changed in between, so an answer remembered from
// its construction would fail the second check.
TEST_F(QuotivaAppDelegateTest, TheCompanionQuitsWhenTheLibraryDisablesIt)
{
    QuotivaAppDelegate delegate(true, false);
    ASSERT_TRUE(library->setMetadataBoolValue(true, ZRQuotivaAppEnabledKey));
    EXPECT_FALSE(delegate.shouldTerminate());
    ASSERT_TRUE(library->setMetadataBoolValue(false, ZRQuotivaAppEnabledKey));
    EXPECT_TRUE(delegate.shouldTerminate());
}

// The item needs both settings. The test goes through shown and enabled, shown but disabled, and
// enabled but not shown; only the first may give an item.
TEST_F(QuotivaAppDelegateTest, TheStatusItemHidesWhileTheCompanionIsDisabled)
{
    QuotivaAppDelegate delegate(true, false);
    ASSERT_TRUE(library->setMetadataBoolValue(true, ZRQuotivaAppShowStatusItemKey));
    ASSERT_TRUE(library->setMetadataBoolValue(true, ZRQuotivaAppEnabledKey));
    delegate.refreshStatusItemVisibility();
    EXPECT_NE(delegate.statusItem(), nullptr);
    ASSERT_TRUE(library->setMetadataBoolValue(false, ZRQuotivaAppEnabledKey));
    delegate.refreshStatusItemVisibility();
    EXPECT_EQ(delegate.statusItem(), nullptr) << "shown by the setting but the companion is disabled";
    // Enabled again first, so that the next check can fail to find an item only because of the
    // other setting.
    ASSERT_TRUE(library->setMetadataBoolValue(true, ZRQuotivaAppEnabledKey));
    ASSERT_TRUE(library->setMetadataBoolValue(false, ZRQuotivaAppShowStatusItemKey));
    delegate.refreshStatusItemVisibility();
    EXPECT_EQ(delegate.statusItem(), nullptr);
}

TEST_F(QuotivaAppDelegateTest, TheMenuHasItsNineRowsAndNeedsTheHostForThree)
{
    QuotivaAppDelegate delegate(true, false);
    // The caller owns the menu it gets, hence the unique_ptr.
    std::unique_ptr<QMenu> menu(delegate.statusItemMenuWithSearchItem(true));
    const QList<QAction*> rows = menu->actions();
    // An ASSERT, because the loop and the checks below index rows and titles up to this size.
    ASSERT_EQ(rows.size(), 9);
    // A null title stands for a separator: rows 1, 4 and 7.
    const QStringList titles = {QStringLiteral("Search Tomely Library..."), QString(),
        QStringLiteral("Browse Library in file manager"), QStringLiteral("Open Tomely..."), QString(),
        QStringLiteral("About Quotiva"), QStringLiteral("Preferences..."), QString(), QStringLiteral("Disable Quotiva")};
    for (int i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i]->isSeparator(), titles[i].isEmpty());
        if (!titles[i].isEmpty()) {
            EXPECT_EQ(rows[i]->text(), titles[i]);
        }
        EXPECT_TRUE(rows[i]->shortcut().isEmpty());
    }
    // Nothing in the test's home handles the host's links.
    EXPECT_TRUE(rows[0]->isEnabled());
    EXPECT_TRUE(rows[2]->isEnabled());
    // Rows 3, 5 and 6 are the three that need the host: opening it, the about box and the
    // preferences.
    EXPECT_FALSE(rows[3]->isEnabled());
    EXPECT_FALSE(rows[5]->isEnabled());
    EXPECT_FALSE(rows[6]->isEnabled());
    EXPECT_TRUE(rows[8]->isEnabled());

    std::unique_ptr<QMenu> short_(delegate.statusItemMenuWithSearchItem(false));
    // Without the search item its separator goes as well: 9 - 2 = 7 rows, and the former row 2
    // comes first.
    EXPECT_EQ(short_->actions().size(), 7);
    EXPECT_EQ(short_->actions().first()->text(), QStringLiteral("Browse Library in file manager"));
}

// The argument false opens without allowing processing; one call has to open the default and the
// non-resident coordinator's database alike.
TEST_F(QuotivaAppDelegateTest, OpeningForThePanelMarksBothDatabasesAvailable)
{
    QuotivaAppDelegate delegate(true, false);
    ASSERT_TRUE(delegate.openDatabaseAllowingProcessing(false));
    EXPECT_TRUE(library->isDatabaseOpen());
    EXPECT_TRUE(ZRLibraryStoreCoordinator::nonResidentCoordinator()->isDatabaseOpen());
}

// hiding() tells at once where the panel is heading, while isVisible() follows later. Over the
// three presses hiding() goes false, true and stays true, the last because the companion has been
// disabled.
TEST_F(QuotivaAppDelegateTest, TheHotKeyTogglesThePanelAndADisabledCompanionDoesNotShowIt)
{
    QuotivaAppDelegate delegate(true, false);
    ASSERT_TRUE(library->setMetadataBoolValue(true, ZRQuotivaAppEnabledKey));
    delegate.hitHotKey();
    EXPECT_FALSE(delegate.panel()->hiding());
    delegate.hitHotKey();
    EXPECT_TRUE(delegate.panel()->hiding());
    // Hiding finishes only while the main loop runs. Waiting for it lets the third press start
    // from a panel that is really gone, so it is a request to show.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return !delegate.panel()->isVisible(); }));

    ASSERT_TRUE(library->setMetadataBoolValue(false, ZRQuotivaAppEnabledKey));
    delegate.hitHotKey();
    EXPECT_TRUE(delegate.panel()->hiding()) << "the rule applies at each show";
}

TEST_F(QuotivaAppDelegateTest, TheFirstRunPopoverShowsOnceAndItsDismissalIsStoredWhileTheDatabaseIsClosed)
{
    ZRFirstRunController firstRun(library);
    // A null rectangle means there is no icon to attach the popover to. Closing it afterwards must
    // not count as a dismissal, or the user would never see it.
    firstRun.showFirstRunWindow(QRect());
    EXPECT_FALSE(firstRun.isShown()) << "nothing to point at";
    firstRun.closeFirstRunWindow();
    EXPECT_FALSE(library->metadataBoolValueForKey(ZRFirstRunController::dismissedKey)) << "never shown, nothing stored";

    const QRect icon(1200, 0, 22, 22);
    firstRun.showFirstRunWindow(icon);
    ASSERT_TRUE(firstRun.isShown());
    ZRAttachedWindow* shown = firstRun.firstRunWindow();
    // The second call must keep the window that is already up; comparing the pointers shows that
    // no new one was made.
    firstRun.showFirstRunWindow(icon);
    EXPECT_EQ(firstRun.firstRunWindow(), shown) << "shown once";
    // The icon starts at x 1200 and is 22 wide and high: 1200 + 22 / 2 = 1211 across, 0 + 22 = 22
    // down.
    EXPECT_EQ(shown->attachedPoint(), QPoint(1211, 22)) << "below the middle of the icon";

    // Closed before the dismissal, so the controller has to store its flag without finding an open
    // database.
    ASSERT_TRUE(library->closeDatabase());
    firstRun.closeFirstRunWindow();
    EXPECT_FALSE(firstRun.isShown());
    ZRError error;
    // Accepts either outcome of the dismissal: a database that is open again is used as it is, a
    // closed one is opened here.
    ASSERT_TRUE(library->isDatabaseOpen() || library->openDatabaseWithError(&error))
        << error.debugDescription().toStdString();
    // Without this the flag could be answered from memory, which would not show that it reached
    // the database.
    library->clearMetadataCache();
    EXPECT_TRUE(library->metadataBoolValueForKey(ZRFirstRunController::dismissedKey));
}

TEST_F(QuotivaAppDelegateTest, TheDriverPopoverNamesTheDistributionsPackage)
{
    ZRFuseInstallViewController driver;
    EXPECT_TRUE(driver.bodyText().contains(QLatin1String("fuse3")));
    EXPECT_TRUE(ZRFuseInstallViewController::moreInfoAddress.contains(QLatin1String("fuse3")));
    // Counts the signals, so that a Cancel which reports twice fails as well as one that reports
    // nothing.
    int finished = 0;
    QObject::connect(&driver, &ZRFuseInstallViewController::finished, [&] { ++finished; });
    driver.show(QRect(1200, 0, 22, 22));
    ASSERT_NE(driver.window(), nullptr);
    EXPECT_TRUE(driver.window()->isVisible());
    // Collected before the click, so the count at the end is of the buttons the popover offered
    // while it was up.
    const auto buttons = driver.window()->findChildren<QPushButton*>();
    const auto cancel = std::find_if(buttons.begin(), buttons.end(),
        [](QPushButton* b) { return b->text() == QStringLiteral("Cancel"); });
    // Stops the test before the end iterator would be dereferenced.
    ASSERT_NE(cancel, buttons.end());
    (*cancel)->click();
    EXPECT_EQ(finished, 1);
    // No installer: the popover offers no install button.
    EXPECT_EQ(buttons.size(), 2);
}

TEST_F(QuotivaAppDelegateTest, AHotKeyThatCannotBeRegisteredIsNamedInTheTooltip)
{
    // The companion, its hot key and a well-formed key value are all set, which leaves the display
    // as the reason for the failure.
    ASSERT_TRUE(library->setMetadataBoolValue(true, ZRQuotivaAppEnabledKey));
    ASSERT_TRUE(library->setMetadataBoolValue(true, ZRQuotivaAppHotkeyActivatesKey));
    ASSERT_TRUE(library->setMetadataValue(QStringLiteral("262144-46"), ZRQuotivaAppHotkeyKey));
    const QByteArray display = qgetenv("DISPLAY");
    // A display nobody serves: the grab cannot be made.
    qputenv("DISPLAY", ":987");
    QuotivaAppDelegate delegate(true, false);
    delegate.completeApplicationStartup();
    // Put back right after startup and before the first check, so a failing check cannot leave the
    // variable changed for later tests.
    qputenv("DISPLAY", display);
    EXPECT_TRUE(delegate.statusItemToolTip().contains(QLatin1String("The hot key is not available")))
        << delegate.statusItemToolTip().toStdString();
    // Has to hold before the item is dereferenced below.
    ASSERT_NE(delegate.statusItem(), nullptr);
    EXPECT_EQ(delegate.statusItem()->toolTip(), delegate.statusItemToolTip());
    EXPECT_TRUE(delegate.panel()->hiding()) << "an ordinary start shows no panel";

    // Switched off, the hot key is no problem any more.
    ASSERT_TRUE(library->setMetadataBoolValue(false, ZRQuotivaAppHotkeyActivatesKey));
    // The message must go away with the refresh, without a new delegate or another startup.
    delegate.refreshHotKeySettings();
    EXPECT_EQ(delegate.statusItem()->toolTip(), QStringLiteral("Quotiva"));
    // On again, so that the clean tooltip at the end comes from the value and not from the hot key
    // being switched off.
    ASSERT_TRUE(library->setMetadataBoolValue(true, ZRQuotivaAppHotkeyActivatesKey));

    // A value from another computer that is no hot key registers nothing and
    // is no grab problem.
    ASSERT_TRUE(library->setMetadataValue(QStringLiteral("262144-46; rm -rf"), ZRQuotivaAppHotkeyKey));
    // The value begins with the well-formed one used above, so reading just its beginning would
    // wrongly accept it; the text has to be judged as a whole.
    delegate.refreshHotKeySettings();
    EXPECT_EQ(delegate.statusItemToolTip(), QStringLiteral("Quotiva"));
}
