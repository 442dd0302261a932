// The companion as a person meets it, on a private display: Xvfb, openbox
// (EWMH) and trayer (an XEmbed tray), the program started on a library the
// framework made, driven by xdotool and looked at with xwininfo and xprop.
#include "Quotiva/Sources/ZRQuotivaSupport.h"
#include "ZRFoundation/citations/companion/ZRQuotivaAppController.h"
#include "ZRFoundation/fulltext/ZRSpotlightController.h"
#include "ZRFoundation/import/bibtexentries/ZRImporterBibTeX.h"
#include "ZRFoundation/import/core/ZRImportController.h"
#include "ZRFoundation/import/core/ZRImportPublicationStore.h"
#include "ZRFoundation/plugins/ZRPluginController.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/library/ZRLibraryManager.h"
#include "ZRFoundation/storage/library/ZRLibraryMetadataDefines.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/notifications/ZRDistributedNotificationCenter.h"
#include "platform/ui/testing/ZRXvfbSession.h"
#include "platform/x11/ZRX11Windows.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Asks `check` up to `attempts` times, 50 ms apart; answers the attempts it
// took (attempts + 1 when it never held).
int companionAttemptsUntil(const std::function<bool()>& check, int attempts = 200)
{
    // The check runs before the pause, so a condition that already holds costs no wait. With the
    // default 200 attempts the pauses alone come to 10 seconds, and then 201 comes back. Callers
    // therefore compare the answer with the same number they passed as the limit.
    for (int i = 1; i <= attempts; ++i) {
        if (check())
            return i;
        // The test runs no event loop of its own. Handling events here lets the QProcess members
        // notice that a program has ended, which the later checks of state() rely on.
        QCoreApplication::processEvents();
        QThread::msleep(50);
    }
    return attempts + 1;
}

QString companionRun(const QString& program, const QStringList& arguments, int* exitCode = nullptr)
{
    // Trimming takes off the newline the tools print, so window ids can be compared with == and a
    // search that found nothing is an empty string.
    return ZRXvfbSession::run(program, arguments, 10000, exitCode).trimmed();
}

// Each test gets its own display, tray and library. The fixture does not start the companion: a
// test does that itself, after it has written the defaults, publications or front window the
// program should find at start-up.
class QuotivaE2ETest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip returns from SetUp and GoogleTest then leaves out the test body, but it still
        // calls TearDown, which must cope with a fixture that is half set up.
        for (const char* tool : {"trayer", "xdotool", "xwininfo", "xprop", "xmessage", "import"}) {
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed (scripts/install-deps)";
        }
        // The display comes first because the programs below are given none by argument and take
        // it from the environment.
        if (!m_session.start())
            GTEST_SKIP() << m_session.reason().toStdString();
        // A compositor keeps the translucent panel's own picture readable.
        if (!QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty())
            m_compositor.start(QStringLiteral("xcompmgr"), {});
        m_tray.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                                                   QStringLiteral("right"), QStringLiteral("--widthtype"),
                                                   QStringLiteral("pixel"), QStringLiteral("--width"),
                                                   QStringLiteral("120"), QStringLiteral("--height"), QStringLiteral("32")});
        ASSERT_TRUE(m_tray.waitForStarted(10000));
        // waitForStarted tells that the process exists, not that it has drawn anything. The window
        // titled "panel" is trayer's, and embeddedIcon() later searches the tree from that same
        // title.
        ASSERT_LE(companionAttemptsUntil([] {
            return companionRun(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")})
                .contains(QLatin1String("\"panel\""));
        }),
            200)
            << "the tray shows";
        makeLibrary();
        // An ASSERT inside makeLibrary() returns from that helper alone, so its failure has to be
        // looked for here. GoogleTest does not run the body after a fatal failure in SetUp.
        if (HasFatalFailure())
            return;
        // One directory for each test name, so that two tests may both save a picture called
        // "window" or "cleared". Within a test the same name overwrites the earlier picture.
        m_artifacts = QStringLiteral(TOMELY_QUOTIVA_ARTIFACTS_DIR "/")
            + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        QDir().mkpath(m_artifacts);
    }

    void TearDown() override
    {
        // The programs end before the display they are drawn on. A process that was never started
        // is NotRunning and is passed over, which makes this work after a skip too. Waiting after
        // the kill keeps a QProcess from being destroyed while its program still runs.
        for (QProcess* p : {&m_companion, &m_second, &m_message, &m_tray, &m_compositor}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
        m_session.stop();
        // The manager is null when SetUp ended before makeLibrary() reached its last line.
        if (m_manager)
            m_manager->closeLibrary();
    }

    // A library made by the library manager, the companion enabled, as the
    // host leaves it; the manager writes where it is into the host's defaults.
    void makeLibrary()
    {
        // The coordinators are shared by the whole process and outlive a fixture, so they are
        // reset before defaultCoordinator() is first asked for. The helpers below ask for it again
        // and must get the one this library was opened with.
        ZRLibraryStoreCoordinator::resetDefaultCoordinator();
        ZRLibraryStoreCoordinator::resetNonResidentCoordinator();
        const auto manager = ZRLibraryManager::create();
        manager->makeDefault();
        manager->setPersistentLibraryStoreCoordinator(ZRLibraryStoreCoordinator::defaultCoordinator());
        // The folder lies under the test's home, and it is created and written to the preference
        // before the manager is asked to make a library.
        const QString shared = QDir(zr::test::testHomePath()).filePath(QStringLiteral("Documents/Library.tomely3"));
        ASSERT_TRUE(QDir().mkpath(shared));
        ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(shared);
        // The error starts as a real one. If the callback were not run by the time
        // initializeNewLibrary returns, the assertion below would fail instead of taking silence
        // for success.
        ZRError error(QStringLiteral("unset"), -1);
        manager->initializeNewLibrary(true, [&](const ZRError& e) { error = e; });
        ASSERT_TRUE(error.isNull()) << error.debugDescription().toStdString();
        ASSERT_TRUE(manager->openLibrary());
        const auto library = ZRLibraryStoreCoordinator::defaultCoordinator();
        // The tests lean on these switches: the status item is the icon that waitForEmbeddedIcon()
        // looks for, and the other two let Control taps and the hot key open the panel.
        for (const QString& key : {ZRQuotivaAppEnabledKey, ZRQuotivaAppShowStatusItemKey, ZRQuotivaAppControlActivatesKey,
                 ZRQuotivaAppHotkeyActivatesKey})
            ASSERT_TRUE(library->setMetadataBoolValue(true, key));
        ASSERT_TRUE(library->setMetadataValue(QStringLiteral("262144-46"), ZRQuotivaAppHotkeyKey));
        // It stays open, as the host keeps it.
        m_manager = manager;
    }

    // Publications of two topics in the library, imported from a BibTeX file
    // as the host imports one, and the full-text indexes the companion's
    // search reads, written by the index controller.
    void addTopics(const QList<std::pair<QString, int>>& topics)
    {
        // The list of topics must not be empty, since the check at the end reads its first
        // element. Topics should differ, because the citation keys are made of the topic and a
        // number that starts again at 1.
        QString bib;
        const QStringList authors{QStringLiteral("M{\\\"u}ller, Anna and Okafor, Ada"), QStringLiteral("Garc{\\'i}a, Jos{\\'e}"),
            QStringLiteral("Chen, Li and Novak, Zo{\\\"e} and Smith, Karl"), QStringLiteral("O'Brien, Sean")};
        const QStringList journals{QStringLiteral("Journal of Glaciology"), QStringLiteral("Boreas"),
            QStringLiteral("Quaternary Science Reviews")};
        // This counter runs on across topics, while i starts again with each. It picks author,
        // journal and year, and ends as the total that the import and the store are checked
        // against.
        int entry = 0;
        for (const auto& [topic, count] : topics) {
            for (int i = 1; i <= count; ++i, ++entry) {
                // The calls fill the lowest place marker left, so their order matters. %2 stands
                // in both the key and the title and is filled once for both. The four strings for
                // %3 to %6 go in with one call, which keeps inserted text from being scanned for
                // markers. For i = 1 the volume is 11 and the pages are 101--113.
                bib += QStringLiteral("@article{%1%2,\n  author = {%3},\n  title = {%4 records of the %5 basin, site %2},\n"
                                      "  journal = {%6},\n  year = {%7},\n  volume = {%8},\n  pages = {%9--%10}\n}\n\n")
                           .arg(topic.toLower())
                           .arg(i)
                           .arg(authors.at(entry % authors.size()), topic,
                               QStringList{QStringLiteral("Rh{\\^o}ne"), QStringLiteral("Aletsch"), QStringLiteral("Vatna")}.at(i % 3),
                               journals.at(entry % journals.size()))
                           .arg(1990 + entry % 35)
                           .arg(10 + i % 40)
                           .arg(100 + i)
                           .arg(112 + i);
            }
        }
        const QString bibPath = QDir(zr::test::testHomePath()).filePath(QStringLiteral("topics.bib"));
        QFile file(bibPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bib.toUtf8());
        // Closing writes out what is still buffered, so the importer reads the whole file.
        file.close();
        const auto library = ZRLibraryStoreCoordinator::defaultCoordinator();
        const auto importer = ZRPluginController::create<ZRImportController>();
        importer->setPersistentLibraryStoreCoordinator(library);
        // The cast gives null both when no plug-in has this identifier and when the one found is
        // of another type, and the next line catches either.
        const auto bibtex = std::dynamic_pointer_cast<ZRImporterBibTeX>(
            importer->pluginWithIdentifier(ZRImporterBibTeX::importerIdentifier));
        ASSERT_TRUE(bibtex);
        const auto records = importer->importedPublicationsFromFileURLs({QUrl::fromLocalFile(bibPath)}, bibtex, nullptr);
        // An entry lost in parsing is reported here rather than later as a puzzling hit count.
        ASSERT_EQ(records.size(), entry);
        const auto store = ZRImportPublicationStore::storeForCoordinator(library);
        int stored = 0;
        // The records are added inside one transaction. Those the store refuses are not counted,
        // so the comparison after it shows how many are missing.
        library->transaction([&] {
            for (const auto& record : records)
                stored += store->addPublicationToLibrary(record) ? 1 : 0;
            return true;
        });
        ASSERT_EQ(stored, entry);
        // This is a global variable and is not put back, so it stays zero for later tests in the
        // same process. It is set before the index controller is made.
        ZRSpotlightSetUpPauseInterval = 0;
        const auto indexer = ZRSpotlightController::make(ZRSpotlightLocations::forCurrentLibrary());
        indexer->setLibraryStore(library);
        indexer->start();
        // Starting and indexing both go on in the background, so each is waited for before the
        // next step: started first, then reindexed, then queried.
        ASSERT_TRUE(indexer->waitUntilStarted(std::chrono::minutes(2)));
        indexer->reindexAllManagedObjects();
        ASSERT_TRUE(indexer->waitUntilIndexed(std::chrono::minutes(5)));
        // This proves that the index can be searched before another program relies on it. With 8
        // Glacier and 101 Moraine entries it expects 8, so the first topic's name must not occur
        // in the other entries.
        EXPECT_EQ(indexer->performQuery(topics.first().first, ZRSpotlightIndexTypePublication).size(), topics.first().second);
        // The paths are asked for while the controller is open and kept for the test that reads
        // the same files with sqlite3.
        m_publicationIndexPath = indexer->spotlightIndexPathForType(ZRSpotlightIndexTypePublication);
        m_pdfIndexPath = indexer->spotlightIndexPathForType(ZRSpotlightIndexTypePDF);
        // The indexes are closed, and the closing waited for, before the companion or sqlite3
        // opens the files.
        indexer->closeIndexesAndWaitUntilDone();
    }

    void setCompanionEnabled(bool enabled)
    {
        // This changes the setting in the library and does nothing more. A test that wants a
        // running companion to take notice posts the settings notification afterwards.
        ASSERT_TRUE(ZRLibraryStoreCoordinator::defaultCoordinator()->setMetadataBoolValue(enabled, ZRQuotivaAppEnabledKey));
    }

    // With `errorFile`, what the companion logs goes there instead of to the
    // test's own standard error.
    void startCompanion(QProcess& process, const QString& errorFile = {})
    {
        // The environment is copied at the moment of the call, so it holds what the running test
        // process has by then. The platform is set to xcb because xdotool, xwininfo and xprop see
        // X windows, whatever platform the test process itself uses.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        process.setProcessEnvironment(environment);
        if (errorFile.isEmpty()) {
            process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        } else {
            // The mode is set in both branches because a QProcess may be started again and keeps
            // its earlier mode. Separate channels let standard error go to the file, which is
            // emptied at each start by default.
            process.setProcessChannelMode(QProcess::SeparateChannels);
            process.setStandardErrorFile(errorFile);
        }
        process.start(QStringLiteral(TOMELY_QUOTIVA_PROGRAM), {});
        // This shows that the process exists, not that its icon or hot key is ready, so callers go
        // on to waitForEmbeddedIcon(). A failure returns from this helper alone.
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    // The tray's window tree, where an embedded icon is a child of trayer's.
    QString embeddedIcon() const
    {
        const QString tree = companionRun(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
        // The search for the icon begins at trayer's own line, so windows listed before the tray
        // are not taken for an embedded icon. Without a tray there is no icon, and the answer is
        // empty.
        const qsizetype panel = tree.indexOf(QLatin1String("\"panel\""));
        if (panel < 0)
            return {};
        // The match stays on one line of the tree and captures the hexadecimal id that stands
        // before the quoted name. The closing quote is part of the pattern, so a title such as
        // "Quotiva Search" does not match by itself.
        const QRegularExpression icon(QStringLiteral("(0x[0-9a-f]+) [^\\n]*\"[Qq]uotiva\""));
        const auto match = icon.match(tree, panel);
        return match.hasMatch() ? match.captured(1) : QString();
    }

    QString panelWindow() const
    {
        // A hidden panel is left out by --onlyvisible, so an empty answer means "not shown", which
        // is how the tests wait for both showing and hiding. The name is anchored at both ends,
        // which keeps the menu window out.
        return companionRun(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^Quotiva Search$")});
    }

    QString activeWindow() const
    {
        // The window manager publishes which window is active, and xdotool prints its id in
        // decimal. That is the form showFrontWindow() stores, so the two strings can be compared
        // directly.
        return companionRun(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
    }

    // Another program's window, in front and active: its id in `front`.
    void showFrontWindow(QString& front)
    {
        // The -name option sets the instance name of the window, which is what --classname
        // searches for below.
        m_message.start(QStringLiteral("xmessage"), {QStringLiteral("-name"), QStringLiteral("front"), QStringLiteral("in front")});
        ASSERT_TRUE(m_message.waitForStarted(10000));
        // The window may not be mapped yet, and the window manager acts on an activation later, so
        // each attempt asks again and then checks. Of several ids the first is kept. A failure
        // here ends this helper alone, hence ASSERT_NO_FATAL_FAILURE around the calls.
        ASSERT_LE(companionAttemptsUntil([&] {
            front = companionRun(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                                QStringLiteral("--classname"), QStringLiteral("front")})
                        .section(QLatin1Char('\n'), 0, 0);
            if (front.isEmpty())
                return false;
            companionRun(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), front});
            return activeWindow() == front;
        }),
            200);
    }

    // The panel has an alpha channel, which a picture of the root window
    // leaves undefined without a compositor: it is taken by its own window.
    void screenshot(const QString& name, const QString& window = QStringLiteral("root")) const
    {
        // The result is not looked at: a picture that could not be taken does not fail a test.
        companionRun(QStringLiteral("import"),
            {QStringLiteral("-window"), window, m_artifacts + QLatin1Char('/') + name + QStringLiteral(".png")});
    }

    void waitForEmbeddedIcon()
    {
        // The tests use the icon as the sign that start-up has come this far. The hot key may be
        // ready a little later.
        ASSERT_LE(companionAttemptsUntil([&] { return !embeddedIcon().isEmpty(); }), 200)
            << "the tray icon embeds";
    }

    // Members are destroyed in reverse order, so the session, declared first, outlives the
    // QProcess objects that use its display.
    ZRXvfbSession m_session;
    QProcess m_tray;
    QProcess m_compositor;
    QProcess m_companion;
    QProcess m_second;
    QProcess m_message;
    QString m_artifacts;
    // The two index paths are empty until addTopics() has run.
    QString m_publicationIndexPath;
    QString m_pdfIndexPath;
    std::shared_ptr<ZRLibraryManager> m_manager;
};

} // namespace

// The front window is opened before the companion starts, because its getting the focus back is
// part of what is tested. Each way of toggling goes through the same full cycle of showing and
// hiding.
TEST_F(QuotivaE2ETest, HotKeyAndTwoControlTapsToggleThePanelAndTheFrontWindowGetsFocusBack)
{
    QString front;
    ASSERT_NO_FATAL_FAILURE(showFrontWindow(front));

    startCompanion(m_companion);
    waitForEmbeddedIcon();
    screenshot(QStringLiteral("tray"));

    struct Toggle {
        const char* name;
        QStringList keys;
    };
    // Each list is a complete argument list for xdotool. Both Control taps go out in one command,
    // so that no second program start lies between them.
    const Toggle toggles[] = {
        {"hot key", {QStringLiteral("key"), QStringLiteral("ctrl+m")}},
        {"two Control taps", {QStringLiteral("key"), QStringLiteral("Control_L"), QStringLiteral("Control_L")}},
    };
    for (const Toggle& toggle : toggles) {
        SCOPED_TRACE(toggle.name);
        // The front window must be active before each press, or the focus check at the end of the
        // pass would say nothing. In the second pass this also confirms what the first one left
        // behind.
        ASSERT_EQ(activeWindow(), front);
        companionRun(QStringLiteral("xdotool"), toggle.keys);
        QString panel;
        // The lambda stores the id while it tests it, so the id that ended the wait is the one the
        // checks below use.
        ASSERT_LE(companionAttemptsUntil([&] { return !(panel = panelWindow()).isEmpty(); }), 200) << "the panel shows";
        const QString state = companionRun(QStringLiteral("xprop"), {QStringLiteral("-id"), panel, QStringLiteral("_NET_WM_STATE")});
        EXPECT_TRUE(state.contains(QLatin1String("_NET_WM_STATE_ABOVE"))) << state.toStdString();
        EXPECT_LE(companionAttemptsUntil([&] {
            // 0xFFFFFFFF: every desktop.
            return companionRun(QStringLiteral("xprop"), {QStringLiteral("-id"), panel, QStringLiteral("_NET_WM_DESKTOP")})
                .contains(QLatin1String("= 4294967295"));
        }),
            200)
            << "on every desktop";
        // Faded in: the window's opacity is whole (as a person waits to see it).
        EXPECT_LE(companionAttemptsUntil([&] {
            // The property is a 32-bit number whose largest value, 4294967295, means fully opaque.
            // Waiting for it keeps the picture below from showing a half-faded panel.
            return companionRun(QStringLiteral("xprop"), {QStringLiteral("-id"), panel, QStringLiteral("_NET_WM_WINDOW_OPACITY")})
                .contains(QLatin1String("= 4294967295"));
        }),
            200);
        screenshot(QStringLiteral("panel"), panel);

        companionRun(QStringLiteral("xdotool"), toggle.keys);
        // The panel has to be gone before the focus is checked, since the focus is handed back as
        // part of hiding.
        EXPECT_LE(companionAttemptsUntil([&] { return panelWindow().isEmpty(); }), 200) << "the panel hides";
        EXPECT_LE(companionAttemptsUntil([&] { return activeWindow() == front; }), 200)
            << "the window in front before has the focus again";
    }
    EXPECT_EQ(m_companion.state(), QProcess::Running);
}

TEST_F(QuotivaE2ETest, ASecondCopyExitsAndTheFirstStays)
{
    startCompanion(m_companion);
    // The icon is waited for first, so that it is settled which of the two copies came first.
    waitForEmbeddedIcon();
    startCompanion(m_second);
    ASSERT_TRUE(m_second.waitForFinished(20000)) << "the second copy leaves at once";
    // The status is checked beside the code because an exit code has no meaning after a crash.
    EXPECT_EQ(m_second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_second.exitCode(), 0);
    // The first copy still runs and still answers the hot key.
    EXPECT_EQ(m_companion.state(), QProcess::Running);
    companionRun(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+m")});
    EXPECT_LE(companionAttemptsUntil([&] { return !panelWindow().isEmpty(); }), 200);
    EXPECT_EQ(m_companion.state(), QProcess::Running);
}

// The menu is worked with the keyboard: Up in a freshly opened menu is expected to land on its
// last row, and Return picks it. A row added below "Disable Quotiva" would be picked instead and
// this test would fail.
TEST_F(QuotivaE2ETest, DisableQuotivaInTheMenuEndsTheProcess)
{
    startCompanion(m_companion);
    waitForEmbeddedIcon();
    const QString icon = embeddedIcon();
    // With --window the point (5, 5) is counted from the icon's own corner, so the tray's place on
    // the screen does not matter. The click goes to wherever the pointer then is, so both steps
    // are in one command.
    companionRun(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"), icon,
                                                QStringLiteral("5"), QStringLiteral("5"), QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_LE(companionAttemptsUntil([&] {
        return !companionRun(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                           QStringLiteral("--name"), QStringLiteral("^Quotiva menu$")})
                    .isEmpty();
    }),
        200)
        << "a click on the icon opens the menu";
    // The picture is taken while the menu is open, because the keys that follow close it.
    screenshot(QStringLiteral("menu"));
    // The last row is "Disable Quotiva".
    companionRun(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Return")});
    ASSERT_TRUE(m_companion.waitForFinished(20000));
    EXPECT_EQ(m_companion.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_companion.exitCode(), 0);
}

TEST_F(QuotivaE2ETest, AHostNotificationAfterTheCompanionWasDisabledEndsTheProcess)
{
    startCompanion(m_companion);
    waitForEmbeddedIcon();
    // The setting is written before the notification is posted: the companion reads it when the
    // notification arrives and would otherwise find itself still enabled.
    setCompanionEnabled(false);
    ASSERT_TRUE(ZRDistributedNotificationCenter::defaultCenter().post(ZRQuotivaAppSettingsDidChangeNotification));
    ASSERT_TRUE(m_companion.waitForFinished(20000)) << "the companion reads the setting and quits";
    EXPECT_EQ(m_companion.exitCode(), 0);
}

TEST_F(QuotivaE2ETest, AfterACrashThePanelShowsAtOnceAndAfterAnOrdinaryEndItDoesNot)
{
    struct RunEnd {
        const char* name;
        bool crash;
        bool panelAtStart;
    };
    // Both passes use the same library and defaults. The first kills the program and expects the
    // panel at the next start; the second ends it in an orderly way and expects none. This works
    // because the first pass itself closes with an orderly end, so no crash is carried over into
    // the second.
    const RunEnd ends[] = {{"killed", true, true}, {"terminated", false, false}};
    for (const RunEnd& end : ends) {
        SCOPED_TRACE(end.name);
        startCompanion(m_companion);
        waitForEmbeddedIcon();
        // A killed process gets no chance to run any code of its own, while terminate() sends a
        // signal that the program can answer by shutting down.
        if (end.crash)
            m_companion.kill();
        else
            m_companion.terminate();
        // The same QProcess is started again below, which it allows once the previous run has
        // finished.
        ASSERT_TRUE(m_companion.waitForFinished(20000));
        startCompanion(m_companion);
        waitForEmbeddedIcon();
        if (end.panelAtStart) {
            EXPECT_LE(companionAttemptsUntil([&] { return !panelWindow().isEmpty(); }), 200);
        } else {
            // The icon is up, so start-up is over: a panel would show by now.
            EXPECT_TRUE(panelWindow().isEmpty());
        }
        // An orderly end with exit code 0 is required in both passes, also for the run that
        // followed the crash.
        m_companion.terminate();
        ASSERT_TRUE(m_companion.waitForFinished(20000));
        EXPECT_EQ(m_companion.exitCode(), 0);
    }
}

// No companion is started here. The tracker runs inside the test process, so a window belonging to
// this process stands for one of the companion's own.
TEST_F(QuotivaE2ETest, TheFrontWindowsApplicationIsTheOneBeforeTheCompanionsOwnWindows)
{
    QString front;
    ASSERT_NO_FATAL_FAILURE(showFrontWindow(front));
    ZRFrontWindowTracker tracker;
    const ZRAppServices services;
    const auto before = tracker.appForFrontWindow(services);
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(before->processIdentifier, m_message.processId());
    EXPECT_EQ(before->desktopEntryIdentifier, QStringLiteral("Xmessage")) << "the class of its window";
    // Handlers of one version are chosen by the version of the package
    // (x11-utils) that installed the program.
    EXPECT_FALSE(before->releaseVersion.isEmpty());
    EXPECT_TRUE(before->buildVersion.startsWith(before->releaseVersion)) << before->buildVersion.toStdString();
    tracker.rememberFrontWindow();
    // xdotool prints the id in decimal, so the string converts directly to the number the tracker
    // holds.
    ASSERT_EQ(tracker.rememberedWindow(), front.toUInt());

    // A window of this process comes to the front: it never counts.
    const auto connection = zr::x11::Connection::open();
    ASSERT_TRUE(connection);
    xcb_connection_t* c = connection->connection();
    const xcb_window_t own = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, own, connection->root(), 0, 0, 100, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
        XCB_COPY_FROM_PARENT, 0, nullptr);
    // A window made with plain xcb calls does not say which process it belongs to. The _NET_WM_PID
    // property is written by hand so that the window can be recognised as this process's own.
    const auto pid = static_cast<uint32_t>(QCoreApplication::applicationPid());
    // The 11 is the length of the name "_NET_WM_PID", and the 0 lets the server create the atom if
    // it does not exist. The reply is allocated with malloc and belongs to the caller, hence the
    // free below.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 11, "_NET_WM_PID"), nullptr);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, own, atom->atom, XCB_ATOM_CARDINAL, 32, 1, &pid);
    std::free(atom);
    xcb_map_window(c, own);
    // xcb collects requests in a buffer. Without the flush the window might not be mapped when the
    // waiting begins.
    xcb_flush(c);
    // The activation is asked for anew in each attempt, because the window manager can act on it
    // only once it has taken over the new window.
    ASSERT_LE(companionAttemptsUntil([&] {
        zr::x11::activateWindow(*connection, own);
        return zr::x11::activeWindow(*connection) == own;
    }),
        200);
    // The tracker is asked again while its own window is active. The remembered id must stay that
    // of the xmessage window, and the application reported must still be the xmessage process.
    tracker.rememberFrontWindow();
    EXPECT_EQ(tracker.rememberedWindow(), front.toUInt()) << "the companion's own window is not remembered";
    const auto during = tracker.appForFrontWindow(services);
    ASSERT_TRUE(during.has_value());
    EXPECT_EQ(during->processIdentifier, m_message.processId());

    // And the remembered window gets the focus back.
    ASSERT_TRUE(tracker.reactivateRememberedWindow());
    // A true answer above means the request was made. The window manager carries it out later, so
    // the result is waited for.
    EXPECT_LE(companionAttemptsUntil([&] { return activeWindow() == front; }), 200);
}

TEST_F(QuotivaE2ETest, TheCitationWindowOpensCentredTakesATypedSearchAndEscapeClearsItThenHidesIt)
{
    // A position saved on a screen that is no longer attached.
    {
        // The saved corner is written and synchronized before the program starts, and the inner
        // block ends the life of this object before another process opens the file.
        ZRUserDefaults companionDefaults(ZRTomelyDefaults::defaultsFilePath(QStringLiteral("quotiva")));
        companionDefaults.setString(QStringLiteral("{5000, 5000}"), QStringLiteral("QuotivaWindowTopLeft"));
        companionDefaults.synchronize();
    }
    QString front;
    ASSERT_NO_FATAL_FAILURE(showFrontWindow(front));
    startCompanion(m_companion);
    waitForEmbeddedIcon();

    // The icon embeds before the hot key is grabbed: a press that came too
    // early is pressed again.
    QString panel;
    int presses = 0;
    // The hot key toggles, so a second press with the window open would hide it. A press is
    // therefore repeated only after no window has shown for 60 attempts, at least 3 seconds, and
    // five times at the most.
    while (panel.isEmpty() && presses < 5) {
        ++presses;
        companionRun(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+m")});
        companionAttemptsUntil([&] { return !(panel = panelWindow()).isEmpty(); }, 60);
    }
    // This picture of the whole screen is taken before the assertion, so there is something to
    // look at when the window did not show.
    screenshot(QStringLiteral("after-hot-key"));
    ASSERT_FALSE(panel.isEmpty()) << "the window shows";
    ASSERT_LE(companionAttemptsUntil([&] {
        return companionRun(QStringLiteral("xprop"), {QStringLiteral("-id"), panel, QStringLiteral("_NET_WM_WINDOW_OPACITY")})
            .contains(QLatin1String("= 4294967295"));
    }),
        200);
    // Geometry of the window and the display, as xdotool gives them.
    const auto geometry = [&](const QStringList& arguments) {
        // With --shell xdotool prints lines such as X=340 and WIDTH=600. A line without exactly
        // one equals sign is passed over, and a name that is missing later reads as 0.
        QHash<QString, int> values;
        for (const QString& line : companionRun(QStringLiteral("xdotool"), arguments).split(QLatin1Char('\n'))) {
            const QStringList pair = line.split(QLatin1Char('='));
            if (pair.size() == 2)
                values.insert(pair[0], pair[1].toInt());
        }
        return values;
    };
    const auto window = geometry({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), panel});
    const QStringList display = companionRun(QStringLiteral("xdotool"), {QStringLiteral("getdisplaygeometry")}).split(QLatin1Char(' '));
    ASSERT_EQ(display.size(), 2);
    // The middle of the window is compared with the middle of the display: a window 600 wide at X
    // 340 has its middle at 640, which is right for a display 1280 wide. Two pixels are allowed
    // for the halves rounded down. The height is not checked.
    EXPECT_NEAR(window.value(QStringLiteral("X")) + window.value(QStringLiteral("WIDTH")) / 2, display[0].toInt() / 2, 2)
        << "centred";
    // The height with no result list is the measure for the two checks below, so it is read before
    // anything is typed.
    const int closedHeight = window.value(QStringLiteral("HEIGHT"));
    screenshot(QStringLiteral("window"), panel);

    companionRun(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"),
                                                QStringLiteral("smith 2012")});
    // This test adds no publications, so what is checked is that the list opens and not what it
    // finds.
    EXPECT_LE(companionAttemptsUntil([&] {
        return geometry({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), panel}).value(QStringLiteral("HEIGHT"))
            >= closedHeight + 250;
    }),
        200)
        << "the result list opens under the field";
    // The picture once the list has faded in and drawn its rows.
    QThread::msleep(800);
    screenshot(QStringLiteral("typed-search"), panel);
    screenshot(QStringLiteral("typed-search-screen"));

    companionRun(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
    // Up to 19 pixels above the closed height still count as closed, so a small difference in
    // layout does not matter.
    EXPECT_LE(companionAttemptsUntil([&] {
        return geometry({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), panel}).value(QStringLiteral("HEIGHT"))
            < closedHeight + 20;
    }),
        200)
        << "Escape clears the search and closes the list";
    // This is checked after the list has closed, so it is known that the first Escape has been
    // handled.
    EXPECT_FALSE(panelWindow().isEmpty()) << "and leaves the window open";
    screenshot(QStringLiteral("cleared"), panel);
    companionRun(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_LE(companionAttemptsUntil([&] { return panelWindow().isEmpty(); }), 200) << "Escape again hides it";
    EXPECT_LE(companionAttemptsUntil([&] { return activeWindow() == front; }), 200);
}

TEST_F(QuotivaE2ETest, TheResultListFoldsEightHitsAndExpandsAHundredAndOneToAHundred)
{
    // Glacier comes first because addTopics() checks the index against the first topic. The two
    // words do not occur in each other's entries, so each search finds just its own 8 or 101.
    ASSERT_NO_FATAL_FAILURE(addTopics({{QStringLiteral("Glacier"), 8}, {QStringLiteral("Moraine"), 101}}));
    startCompanion(m_companion);
    waitForEmbeddedIcon();
    QString panel;
    // As the hot key toggles, it is pressed again only when no window has come up within 60
    // attempts.
    for (int presses = 0; panel.isEmpty() && presses < 5; ++presses) {
        companionRun(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+m")});
        companionAttemptsUntil([&] { return !(panel = panelWindow()).isEmpty(); }, 60);
    }
    ASSERT_FALSE(panel.isEmpty()) << "the window shows";
    const auto height = [&] {
        const QString shell = companionRun(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), panel});
        const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("HEIGHT=(\\d+)")).match(shell);
        // A window that is gone or cannot be read gives 0, which no check for an open list
        // accepts.
        return match.hasMatch() ? match.captured(1).toInt() : 0;
    };
    // The height once it has stayed the same for half a second: the list has
    // its rows and the window its size.
    const auto settledHeight = [&] {
        // Starting from -1 makes the first reading count as a change. Any new value sets the count
        // back to 0, so readings of 80, 300, 300 leave it at 1, and ten equal comparisons in a row
        // end the wait. If the height never settles, the last reading is returned and nothing
        // fails here.
        int last = -1;
        int same = 0;
        companionAttemptsUntil([&] {
            const int now = height();
            same = now == last ? same + 1 : 0;
            last = now;
            return same >= 10;
        });
        return last;
    };
    const auto type = [&](const QString& text) {
        companionRun(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), text});
    };
    // One command sends all the presses, 80 ms apart, so that the list can follow each of them.
    const auto press = [&](const QString& key, int times) {
        companionRun(QStringLiteral("xdotool"),
            {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("--repeat"),
                QString::number(times), key});
    };
    const int closedHeight = settledHeight();

    // Eight hits: six publication rows and "2 More Results for 'glacier'".
    type(QStringLiteral("glacier"));
    ASSERT_LE(companionAttemptsUntil([&] { return height() > closedHeight + 100; }), 200) << "the result list opens";
    const int eight = settledHeight();
    screenshot(QStringLiteral("eight-hits"), panel);

    companionRun(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
    // The field must be empty before the next word is typed, or the search would run on the two
    // words joined together.
    ASSERT_LE(companionAttemptsUntil([&] { return height() < closedHeight + 20; }), 200) << "Escape clears the search";

    // A hundred and one: seven rows and "94 More Results for 'moraine'"; the
    // more-results row, reached with the arrow key, expands the list to a
    // hundred rows and "1 More Result".
    type(QStringLiteral("moraine"));
    ASSERT_LE(companionAttemptsUntil([&] { return height() > closedHeight + 100; }), 200) << "the result list opens";
    const int folded = settledHeight();
    screenshot(QStringLiteral("hundred-and-one-hits-folded"), panel);
    EXPECT_GT(folded, eight) << "seven rows and the more-results row stand higher than six and that row";
    press(QStringLiteral("Down"), 7);
    const int expanded = settledHeight();
    screenshot(QStringLiteral("hundred-and-one-hits-expanded"), panel);
    // Equal heights pass as well, since a hundred rows need not make the window higher than the
    // folded list did. The rows themselves are to be seen in the picture.
    EXPECT_GE(expanded, folded);
    press(QStringLiteral("Down"), 93);
    // The height is not used here. The call is made for its waiting, so that the picture shows the
    // list after it has come to rest.
    settledHeight();
    screenshot(QStringLiteral("hundred-and-one-hits-last-row"), panel);
}

// What the window finds for "smith 2012" against Debian's sqlite3 on the
// index files the framework wrote; then a hit chosen with Right, copied from
// the field and read back with xclip, moved into the token bar by typing on,
// and Escape twice handing the focus back to the window in front before.
TEST_F(QuotivaE2ETest, ASearchCountsWhatSqliteMatchesAndAChosenHitIsCopiedAndMovesToTheTokenBar)
{
    // These two tools are needed by this test alone, so the others still run where they are not
    // installed.
    for (const char* tool : {"sqlite3", "xclip"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed (scripts/install-deps)";
    }
    // 170 entries: every fourth has Smith among its authors and the years
    // cycle through 35, so two are Smith's of 2012, and more are either.
    ASSERT_NO_FATAL_FAILURE(addTopics({{QStringLiteral("Glacier"), 170}}));
    {
        // Verbose logging has to be on before the program starts, because the hit counts compared
        // below are read from its log.
        ZRUserDefaults companionDefaults(ZRTomelyDefaults::defaultsFilePath(QStringLiteral("quotiva")));
        companionDefaults.setString(QStringLiteral("{-4000, 9000}"), QStringLiteral("QuotivaWindowTopLeft"));
        companionDefaults.setBool(true, ZRVerboseLoggingDefaultsKey);
        companionDefaults.synchronize();
    }
    QString front;
    ASSERT_NO_FATAL_FAILURE(showFrontWindow(front));
    // The log lies beside the pictures of this test, and startCompanion() sends the program's
    // standard error there.
    const QString log = m_artifacts + QStringLiteral("/companion.log");
    startCompanion(m_companion, log);
    waitForEmbeddedIcon();
    QString panel;
    for (int presses = 0; panel.isEmpty() && presses < 5; ++presses) {
        companionRun(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+m")});
        companionAttemptsUntil([&] { return !(panel = panelWindow()).isEmpty(); }, 60);
    }
    ASSERT_FALSE(panel.isEmpty()) << "the window shows";

    // The saved corner lies off the only screen: centred, as xwininfo sees it.
    const auto windowInfo = [&](const QString& field) {
        // The label is used as a pattern and respects case, so "Width" does not match xwininfo's
        // "Border width". A position may be negative; a label that is not found gives -1.
        const QString info = companionRun(QStringLiteral("xwininfo"), {QStringLiteral("-id"), panel});
        const auto match = QRegularExpression(field + QStringLiteral(":\\s+(-?\\d+)")).match(info);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    };
    const QStringList display = companionRun(QStringLiteral("xdotool"), {QStringLiteral("getdisplaygeometry")}).split(QLatin1Char(' '));
    ASSERT_EQ(display.size(), 2);
    EXPECT_NEAR(windowInfo(QStringLiteral("Absolute upper-left X")) + windowInfo(QStringLiteral("Width")) / 2,
        display[0].toInt() / 2, 2)
        << "centred";
    const int closedHeight = windowInfo(QStringLiteral("Height"));
    screenshot(QStringLiteral("opened"), panel);

    companionRun(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"),
                                                QStringLiteral("smith 2012")});
    // The peer: one MATCH per index file on the prepared query, each typed
    // word a quoted prefix term.
    const QString match = QStringLiteral("SELECT count(*) FROM terms WHERE terms MATCH '\"smith\" * AND \"2012\" *'");
    // An error message also converts to 0, just like a true count of none. The exit status tells
    // them apart, and it starts at -1 so that it cannot pass for success unless it was set.
    int status = -1;
    const int publicationHits = companionRun(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), m_publicationIndexPath, match}, &status).toInt();
    ASSERT_EQ(status, 0);
    // The fixture imports no PDFs, so there may be no such index file, and a missing file counts
    // as no hits.
    const int pdfHits = QFileInfo::exists(m_pdfIndexPath)
        ? companionRun(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), m_pdfIndexPath, match}).toInt()
        : 0;
    // Counted from 0, Smith is in the entries with entry % 4 = 2, and the year is 2012 where entry
    // % 35 = 22. Both hold for 22 and, 140 entries later, for 162. The next would be 302, beyond
    // the 170 made here.
    EXPECT_EQ(publicationHits, 2) << "the fixture's two Smith entries of 2012";
    // The three groups are the total, the publication hits and the hits in PDFs alone, as in "2 =
    // 2 + 0". The pattern holds the whole query up to its closing quote, so searches logged for
    // the half-typed text do not match.
    const QRegularExpression countsLine(
        QStringLiteral("All results for query 'smith 2012':\\s+(\\d+)\\s+=\\s+(\\d+)\\s+\\+\\s+(\\d+)"));
    QRegularExpressionMatch counts;
    const auto lastCounts = [&] {
        QFile file(log);
        if (!file.open(QIODevice::ReadOnly))
            return QRegularExpressionMatch();
        QRegularExpressionMatch last;
        // The file is read anew in each attempt because the companion keeps adding to it. The last
        // matching line wins, since the same query may be logged more than once.
        for (auto it = countsLine.globalMatch(QString::fromUtf8(file.readAll())); it.hasNext();)
            last = it.next();
        return last;
    };
    EXPECT_LE(companionAttemptsUntil([&] {
        counts = lastCounts();
        return counts.hasMatch() && counts.captured(2).toInt() == publicationHits;
    }),
        200)
        << "the window's search reports " << counts.captured(0).toStdString();
    // Without a matching line the captures are empty and would convert to 0, so the comparisons
    // below make sense only after this.
    ASSERT_TRUE(counts.hasMatch()) << "the log line of the window's search";
    EXPECT_EQ(counts.captured(2).toInt(), publicationHits) << "metadata hits";
    EXPECT_EQ(counts.captured(3).toInt(), pdfHits) << "hits in PDFs alone";
    EXPECT_EQ(counts.captured(1).toInt(), publicationHits + pdfHits);
    EXPECT_LE(companionAttemptsUntil([&] { return windowInfo(QStringLiteral("Height")) >= closedHeight + 100; }), 200)
        << "the result list opens";
    QThread::msleep(800);
    screenshot(QStringLiteral("smith-2012"), panel);

    // Down selects a hit (both are Chen's of 2012); Right at the end of the
    // text chooses it: the action list and the hit as one rounded token,
    // whose text select-all and copy put on the clipboard.
    companionRun(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Down")});
    // The selection has no outward sign that could be polled, so a fixed pause lets it take effect
    // before Right is pressed.
    QThread::msleep(300);
    companionRun(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Right")});
    QThread::msleep(800);
    screenshot(QStringLiteral("chosen-hit-actions"), panel);
    companionRun(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100"),
                                                QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")});
    QString copied;
    // The clipboard belongs to the companion, and xclip asks for it through the display, so the
    // copy may take a moment to arrive. The limit of 100 is given twice: as the number of attempts
    // and as the bound of the comparison.
    EXPECT_LE(companionAttemptsUntil([&] {
        copied = companionRun(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
        // The token shows the first author and the year. Both Smith entries have the author line
        // that begins with Chen, so it does not matter which of the two was selected.
        return copied == QLatin1String("Chen 2012");
    }, 100),
        100)
        << "the clipboard holds '" << copied.toStdString() << "'";

    // Typing on moves the token into the bar under a new search.
    companionRun(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("End")});
    // End was pressed first to undo the select-all. Otherwise the new text would replace the
    // selected token instead of following it.
    companionRun(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"),
                                                QStringLiteral("glacier")});
    QThread::msleep(1000);
    screenshot(QStringLiteral("token-bar"), panel);
    companionRun(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")});
    // The clipboard still holds "Chen 2012" from the step before, so the wait ends only when the
    // new copy has arrived.
    EXPECT_LE(companionAttemptsUntil([&] {
        copied = companionRun(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
        return copied == QLatin1String("glacier");
    }, 100),
        100)
        << "the field holds only the new text, not the token: '" << copied.toStdString() << "'";

    // Escape clears the text, Escape again hides; the front window is back.
    companionRun(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
    // That the window stays open cannot be waited for, so the program gets half a second in which
    // it could have hidden it.
    QThread::msleep(500);
    EXPECT_FALSE(panelWindow().isEmpty()) << "the first Escape only clears";
    screenshot(QStringLiteral("cleared"), panel);
    companionRun(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_LE(companionAttemptsUntil([&] { return panelWindow().isEmpty(); }), 200) << "Escape again hides it";
    EXPECT_LE(companionAttemptsUntil([&] { return activeWindow() == front; }), 200);
    screenshot(QStringLiteral("hidden"));
}
