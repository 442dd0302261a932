/*
 * Drives pop-overs, window animations, alerts and the reveal of the library folder on a running X
 * display, and checks them against what the X server, the accessibility tree and the session bus
 * report, beside Qt's own state. The helpers read server geometry, wait until a window is exposed
 * or an animation has stopped, and save pictures that no check depends on. A test typically starts
 * an effect, runs the main loop until it has ended, leaves a short time for the server and window
 * manager to catch up, and then compares. The steps inside a test build on one another, so their
 * order matters.
 */
#include "tests/ui_e2e/UiE2EHarness.h"

#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/views/alerts/ZRAlerts.h"
#include "ZRFoundation/views/extensions/ZRLibraryRecoveryOptions.h"
#include "ZRFoundation/views/extensions/ZRPopover.h"
#include "ZRFoundation/views/extensions/ZRWindowExtensions.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/ui/ZRLayoutRegistry.h"
#include "platform/ui/testing/ZRXvfbSession.h"
#include "tests/support/TestSupport.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// GTEST_SKIP returns from the function it stands in, so this belongs in the body of a test and not
// in a helper. The do-while makes it one statement that takes a closing semicolon.
#define SKIP_VIEWS_WITHOUT_DISPLAY()                                                                                   \
    do {                                                                                                               \
        if (!zr::e2e::skipReason().isEmpty())                                                                          \
            GTEST_SKIP() << zr::e2e::skipReason().toStdString();                                                       \
    } while (0)

using zr::e2e::xProperty;
using zr::e2e::xServerGeometry;

// The client's geometry grown by the window manager's frame extents (left,
// right, top, bottom).
QRect serverFrame(WId id)
{
    // The server gives the client area alone; what the window manager draws around it is known
    // from the _NET_FRAME_EXTENTS property.
    const QRect client = xServerGeometry(id);
    const QStringList extents
        = xProperty(id, QStringLiteral("_NET_FRAME_EXTENTS")).section(QLatin1Char('='), 1).split(QLatin1Char(','));
    // Text without an equals sign splits into one empty string instead of four numbers, so a
    // window with no extents yields its bare client rectangle.
    if (client.isNull() || extents.size() != 4)
        return client;
    // adjusted() takes left, top, right, bottom while the property lists left, right, top, bottom,
    // hence the indices 0, 2, 1, 3. Extents of 1, 1, 20, 1 grow a client of 420 by 300 at (100,
    // 100) to a frame of 422 by 321 at (99, 80).
    return client.adjusted(-extents[0].trimmed().toInt(), -extents[2].trimmed().toInt(), extents[1].trimmed().toInt(),
        extents[3].trimmed().toInt());
}

// The whole screen, as the person sees it, into the test's artifact folder.
QString screenPicture(const QString& name)
{
    const QString path = zr::e2e::artifactFolder() + QLatin1Char('/') + name + QStringLiteral(".png");
    // An older picture is removed first, so that a file found afterwards shows that this capture
    // wrote it.
    QFile::remove(path);
    // Starts as a failure: the path is returned only when the command sets the code to 0 and the
    // file exists, otherwise an empty string. The tests ignore the result, so a missing picture
    // fails nothing.
    int code = -1;
    ZRXvfbSession::run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path}, 20000, &code);
    return code == 0 && QFile::exists(path) ? path : QString();
}

// A widget has no windowHandle until its native window is made, so that is tested before
// isExposed. The main loop has to run meanwhile, because the expose event arrives through it.
bool exposedOnScreen(QWidget* widget)
{
    return zr::test::runMainLoopUntil(
        [&] { return widget->windowHandle() && widget->windowHandle()->isExposed(); }, 10s);
}

// An animation that deletes itself when it stops leaves the QPointer null, so null counts as
// ended. A null pointer returned in the first place counts as ended too.
bool endedAnimation(const QPointer<QAbstractAnimation>& animation)
{
    return animation.isNull() || animation->state() == QAbstractAnimation::Stopped;
}

// A window of known size with a label to point at. The window is declared before the label because
// members are initialised in that order and the label takes the window as its parent, which also
// deletes it.
struct AnchorPanel {
    QWidget window;
    QLabel* anchor = new QLabel(QStringLiteral("anchor"), &window);
    AnchorPanel()
    {
        window.setWindowTitle(QStringLiteral("Tomely anchors"));
        window.setGeometry(200, 200, 420, 300);
        anchor->setGeometry(170, 130, 80, 40);
        anchor->setStyleSheet(QStringLiteral("background: #3366cc; color: white;"));
        anchor->setAlignment(Qt::AlignCenter);
    }
};

// Adds nothing to its base; it gives the pop-over factory a controller class to instantiate, while
// the content comes from the layout registered by name.
class PopoverPane : public ZRViewController {
public:
    using ZRViewController::ZRViewController;
};

} // namespace

// Opens a new pop-over for each of the eight position codes and compares its server rectangle with
// the anchor's. Codes 1 to 4 are the sides above, below, right and left; 5 to 8 are the corners.
TEST(PopoversOnScreen, OpenAtEachPositionAgainstTheAnchor)
{
    SKIP_VIEWS_WITHOUT_DISPLAY();
    // The name must match the one given to the pop-over factory below. The function builds a new
    // label on each call, since every pop-over in the loop is deleted before the next one is made.
    ZRLayoutRegistry::shared().registerLayout(QStringLiteral("E2EPopoverPane"), [](QObject*) {
        auto* pane = new QLabel(QStringLiteral("pop-over"));
        pane->setFixedSize(90, 40);
        pane->setAlignment(Qt::AlignCenter);
        pane->setStyleSheet(QStringLiteral("background: #f0c040;"));
        return QList<QObject*>{pane};
    });
    AnchorPanel panel;
    // Pop-overs need their anchor's window on screen, not active.
    panel.window.show();
    ASSERT_TRUE(exposedOnScreen(&panel.window));
    zr::test::runMainLoopFor(300ms); // the window manager's frame settles
    const QRect a(panel.anchor->mapToGlobal(QPoint(0, 0)), panel.anchor->size());
    // Qt's coordinates and the server's must agree here, because the checks below compare a
    // pop-over measured by the server with an anchor measured by Qt. Calling winId() also gives
    // the label a native window that the server can be asked about.
    ASSERT_EQ(xServerGeometry(panel.anchor->winId()).topLeft(), a.topLeft());
    for (unsigned code = 1; code <= 8; ++code) {
        ZRPopover* popover = ZRPopover::popoverWithContentViewControllerOfClass<PopoverPane>(
            QStringLiteral("E2EPopoverPane"));
        popover->showPositionedAt(code, panel.anchor);
        ASSERT_TRUE(exposedOnScreen(popover)) << code;
        zr::test::runMainLoopFor(150ms);
        const QRect p = xServerGeometry(popover->winId());
        ASSERT_FALSE(p.isNull()) << code;
        screenPicture(QStringLiteral("position-%1").arg(code));
        // The Part's rules, read off the server: sides centred on the anchor,
        // corners against its corner pixel, left corners opening to the left.
        switch (code) {
        // Edges are written as y + height because QRect::bottom() is one pixel less. With an 80 by
        // 40 anchor at (370, 330), code 1 ends at y 330, code 2 starts at y 370, code 3 starts at
        // x 450 and code 4 ends at x 370. Centres may differ by 1 because QRect::center() rounds
        // to whole pixels.
        case 1:
            EXPECT_EQ(p.y() + p.height(), a.y());
            EXPECT_NEAR(p.center().x(), a.center().x(), 1);
            break;
        case 2:
            EXPECT_EQ(p.y(), a.y() + a.height());
            EXPECT_NEAR(p.center().x(), a.center().x(), 1);
            break;
        case 3:
            EXPECT_EQ(p.x(), a.x() + a.width());
            EXPECT_NEAR(p.center().y(), a.center().y(), 1);
            break;
        case 4:
            EXPECT_EQ(p.x() + p.width(), a.x());
            EXPECT_NEAR(p.center().y(), a.center().y(), 1);
            break;
        default: {
            // Codes 5 and 6 are the top left and top right corners, 7 and 8 the bottom left and
            // bottom right.
            const bool right = code == 6 || code == 8;
            const bool bottom = code == 7 || code == 8;
            // The corner is the last pixel inside the anchor, hence the minus 1. For the same
            // anchor at (370, 330) the right corner is x 449 and the pop-over starts at 450; the
            // bottom corner is y 369, on which the pop-over is centred vertically.
            const int cornerX = right ? a.x() + a.width() - 1 : a.x();
            const int cornerY = bottom ? a.y() + a.height() - 1 : a.y();
            if (right)
                EXPECT_EQ(p.x(), cornerX + 1) << code;
            else
                EXPECT_EQ(p.x() + p.width(), cornerX) << code;
            EXPECT_NEAR(p.center().y(), cornerY, 1) << code;
        }
        }
        popover->hide();
        delete popover;
    }
    // The registry is shared by the whole process, so the test's layout is taken out again.
    ZRLayoutRegistry::shared().unregisterLayout(QStringLiteral("E2EPopoverPane"));
}

// Takes one window through fades, a slide, a shake and full screen, with a second, unmanaged
// window for the slides that leave the screen or come in from the right. Each fade starts from the
// opacity that the one before it left behind.
TEST(WindowsOnScreen, FadeSlideShakeAndGoFullScreenAsTheServerSees)
{
    SKIP_VIEWS_WITHOUT_DISPLAY();
    AnchorPanel panel;
    panel.window.show();
    ASSERT_TRUE(exposedOnScreen(&panel.window));
    zr::test::runMainLoopFor(300ms);
    const WId id = panel.window.winId();
    // Reads the property anew on each call, so it gives the server's present value and not one
    // from before an animation.
    const auto opacity = [&]() { return xProperty(id, QStringLiteral("_NET_WM_WINDOW_OPACITY")); };

    // Held in a QPointer because the animation may delete itself while the loop below is still
    // polling it.
    QPointer<QAbstractAnimation> running = zr::views::fadeInTranslucent(&panel.window);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return endedAnimation(running); }, 10s));
    zr::test::runMainLoopFor(100ms);
    // 0.97 of the full 32-bit value, as Qt writes it.
    const QString translucent = opacity();
    // The property is a number from 0 to 4294967295. A value of 4166118276 divided by that maximum
    // gives 0.97.
    const double level = translucent.section(QLatin1Char('='), 1).trimmed().toDouble() / 0xffffffffu;
    EXPECT_NEAR(level, 0.97, 0.001) << translucent.toStdString();
    running = zr::views::fadeOut(&panel.window);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return endedAnimation(running); }, 10s));
    zr::test::runMainLoopFor(100ms);
    EXPECT_TRUE(opacity().endsWith(QStringLiteral("= 0"))) << opacity().toStdString();
    // Fading out changes the opacity and does not hide the window, so the fade in that follows
    // needs no new show().
    EXPECT_TRUE(panel.window.isVisible());
    screenPicture(QStringLiteral("faded-out"));
    running = zr::views::fadeIn(&panel.window);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return endedAnimation(running); }, 10s));
    zr::test::runMainLoopFor(100ms);
    EXPECT_FALSE(opacity().contains(QStringLiteral("= 0"))) << opacity().toStdString();
    screenPicture(QStringLiteral("faded-in"));

    // In from the top edge: the frame (the client and the window manager's
    // extents) lies along the whole edge.
    const QRect screen = panel.window.screen()->geometry();
    running = zr::views::animateInFromEdge(&panel.window, zr::views::ZRScreenEdge::Top);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return endedAnimation(running); }, 10s));
    zr::test::runMainLoopFor(300ms);
    const QRect in = serverFrame(id);
    EXPECT_EQ(in.topLeft(), screen.topLeft());
    EXPECT_EQ(in.width(), screen.width());
    // The difference between frame and client is the height of the top and bottom extents, so this
    // amounts to a client still 300 high: with a frame of 321 and a client of 300, 300 + 21 = 321.
    EXPECT_EQ(in.height(), 300 + (in.height() - xServerGeometry(id).height()));
    screenPicture(QStringLiteral("slid-in-top"));

    // Out to the left edge: a strip of two pixels stays on screen. The window
    // manager keeps part of a managed window on screen, so the strip is
    // checked on a window it leaves alone, as a sliding panel is.
    QWidget drawer(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    drawer.setGeometry(300, 300, 200, 120);
    drawer.setStyleSheet(QStringLiteral("background: #30a060;"));
    drawer.show();
    ASSERT_TRUE(exposedOnScreen(&drawer));
    running = zr::views::animateOutToEdge(&drawer, zr::views::ZRScreenEdge::Left);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return endedAnimation(running); }, 10s));
    zr::test::runMainLoopFor(300ms);
    const QRect out = xServerGeometry(drawer.winId());
    // On a screen that starts at x 0, a drawer 200 wide ends at x -198, and -198 + 200 = 2. The
    // slide also stretches it from 120 pixels to the full height of the screen and leaves it fully
    // transparent.
    EXPECT_EQ(out.x() + out.width(), screen.x() + 2) << out.x() << " " << out.width();
    EXPECT_EQ(out.height(), screen.height());
    EXPECT_EQ(drawer.windowOpacity(), 0.0);
    screenPicture(QStringLiteral("slid-out-left"));
    running = zr::views::animateInFromEdge(&drawer, zr::views::ZRScreenEdge::Right);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return endedAnimation(running); }, 10s));
    zr::test::runMainLoopFor(300ms);
    // The width of 200 survives the slide: on a screen 1280 wide starting at x 0 the drawer ends
    // at x 1080, flush with the right edge and as high as the screen.
    EXPECT_EQ(xServerGeometry(drawer.winId()), QRect(screen.x() + screen.width() - 200, screen.y(), 200, screen.height()));
    screenPicture(QStringLiteral("slid-in-right"));
    drawer.hide();

    // A shake ends where it began.
    panel.window.setGeometry(200, 200, 420, 300);
    zr::test::runMainLoopFor(300ms);
    // Measured after the window manager has settled instead of assumed to be (200, 200), as the
    // frame may shift the client.
    const QRect before = xServerGeometry(id);
    running = zr::views::shake(&panel.window);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return endedAnimation(running); }, 10s));
    zr::test::runMainLoopFor(300ms);
    EXPECT_EQ(xServerGeometry(id).topLeft(), before.topLeft());
    screenPicture(QStringLiteral("after-shake"));

    panel.window.showFullScreen();
    // The full-screen state is agreed with the window manager, so the test waits for the server's
    // property before it asks isFullScreen.
    ASSERT_TRUE(zr::test::runMainLoopUntil(
        [&] { return xProperty(id, QStringLiteral("_NET_WM_STATE")).contains(QLatin1String("_NET_WM_STATE_FULLSCREEN")); },
        10s));
    EXPECT_TRUE(zr::views::isFullScreen(&panel.window));
    screenPicture(QStringLiteral("full-screen"));
}

// Asks the same suppressible question three times: Escape reports 0 and stores NO, Return with the
// box ticked reports 1 and stores YES, and the third is answered with 1 and no alert. The key must
// not hold YES at the start, or the first question would not open.
TEST(AlertsOnScreen, AnswerReturnEscapeAndTheBoxAndReadOutTheirButtons)
{
    SKIP_VIEWS_WITHOUT_DISPLAY();
    AnchorPanel panel;
    ASSERT_TRUE(zr::e2e::showAndActivate(panel.window));
    const QString key = QStringLiteral("e2e_suppress_delete");
    // Collects the codes of all three questions, so comparing the whole list also shows that no
    // callback ran twice.
    QList<int> codes;
    const auto ask = [&] {
        zr::alerts::showSuppressibleAlert(QStringLiteral("Delete the file?"), QStringLiteral("Delete"),
            QStringLiteral("Cancel"), {}, QStringLiteral("It goes to 100%@ of the trash."), &panel.window, key,
            QStringLiteral("Do not ask again"), false, [&](int code) { codes << code; });
    };
    // Looks for visible boxes only, so a box that has closed but is not yet deleted does not count
    // as open.
    const auto openBox = [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                return box;
        }
        // The cast gives both returns the same type; a plain nullptr would break the deduction of
        // the lambda's return type.
        return static_cast<QMessageBox*>(nullptr);
    };
    // Sends a key through the X server to the window that has the focus, so the box is activated
    // first. Returns false if no box is open or it cannot be activated, and true once none is
    // visible.
    const auto answerWith = [&](const QString& keyName) {
        QMessageBox* box = openBox();
        if (!box || !zr::e2e::showAndActivate(*box))
            return false;
        ZRXvfbSession::run(QStringLiteral("xdotool"), {QStringLiteral("key"), keyName}, 10000);
        return zr::test::runMainLoopUntil([&] { return openBox() == nullptr; }, 10s);
    };

    ask();
    QMessageBox* box = openBox();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(zr::e2e::showAndActivate(*box));
    zr::e2e::screenshot(*box, QStringLiteral("alert"));
    const QStringList lines = zr::e2e::accessibleLines();
    // This single line stands for a missing accessibility reader; the checks on names are then
    // passed over and the rest of the test goes on.
    if (lines != QStringList{QStringLiteral("no pyatspi")}) {
        // contains() on a list compares whole lines, so nothing may follow the second tab. The
        // informative text is searched for inside the lines instead.
        EXPECT_TRUE(lines.contains(QStringLiteral("push button\tDelete\t"))) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines.contains(QStringLiteral("push button\tCancel\t"))) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines.contains(QStringLiteral("check box\tDo not ask again\t"))) << lines.join('\n').toStdString();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
            return line.contains(QLatin1String("It goes to 100%@ of the trash."));
        })) << lines.join('\n').toStdString();
    }
    ASSERT_TRUE(answerWith(QStringLiteral("Escape")));
    EXPECT_EQ(codes, QList<int>{0});
    EXPECT_FALSE(ZRUserDefaults::standardUserDefaults()->boolForKey(key));

    ask();
    box = openBox();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(zr::e2e::showAndActivate(*box));
    QCheckBox* check = box->checkBox();
    // Eight pixels in from the left at half height lands on the tick box itself. The position is
    // global because xdotool moves the pointer in screen coordinates.
    const QPoint centre = check->mapToGlobal(QPoint(8, check->height() / 2));
    ZRXvfbSession::run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(centre.x()), QString::number(centre.y()),
            QStringLiteral("click"), QStringLiteral("1")},
        10000);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return check->isChecked(); }, 10s));
    zr::e2e::screenshot(*box, QStringLiteral("alert-box-ticked"));
    ASSERT_TRUE(answerWith(QStringLiteral("Return")));
    EXPECT_EQ(codes, (QList<int>{0, 1}));
    // A new object reading the file at the standard path shows that the answer was written out and
    // is not just held by the shared defaults.
    EXPECT_TRUE(ZRUserDefaults(ZRUserDefaults::standardUserDefaultsPath()).boolForKey(key));

    ask(); // suppressed now
    // The loop has not run since the call, so the callback was called from inside it.
    EXPECT_EQ(codes, (QList<int>{0, 1, 1}));
    EXPECT_EQ(openBox(), nullptr);
}

namespace {

// Answers for every path it is registered at, whatever the method called. It counts the message,
// sends an empty reply so that a waiting caller can go on, and returns true to tell Qt that the
// message was dealt with.
class FileManagerStandIn : public QDBusVirtualObject {
public:
    int calls = 0;
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        ++calls;
        connection.send(message.createReply());
        return true;
    }
};

} // namespace

// Takes the file manager's name on the session bus, runs the reveal option, and reads from
// dbus-monitor which method was called and with which address.
TEST(RevealOnTheBus, TheFileManagerHearsTheLibraryFolder)
{
    SKIP_VIEWS_WITHOUT_DISPLAY();
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus";
    // A named connection of its own, apart from QDBusConnection::sessionBus(), so that a call made
    // on that one has to cross the bus, where the monitor can see it.
    QDBusConnection standIn
        = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("e2e-file-manager"));
    FileManagerStandIn manager;
    // The object is registered before the name, so that nobody can find the service while it has
    // nothing to answer with. Taking the name fails if another program already owns it.
    ASSERT_TRUE(standIn.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager));
    ASSERT_TRUE(standIn.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    QProcess monitor;
    monitor.start(QStringLiteral("dbus-monitor"),
        {QStringLiteral("--session"), QStringLiteral("interface='org.freedesktop.FileManager1'")});
    ASSERT_TRUE(monitor.waitForStarted(10000));
    zr::test::runMainLoopFor(500ms); // the monitor subscribes
    const QString folder = zr::test::homePath(QStringLiteral("My Library/Library.tomely3"));
    QDir().mkpath(folder);
    ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(folder);
    // Keeps the test process running should the option ask the application to end. The empty
    // function set at the end removes this replacement.
    zr::views::setApplicationTerminator([] {});
    ZRErrorRecoveryOptions options;
    zr::views::addRevealLibraryOption(options, true);
    // The options list held nothing before, so index 0 is the reveal option just added.
    EXPECT_TRUE(options.attemptRecovery(0));
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return manager.calls > 0; }, 10s));
    QString seen;
    // The space in the folder name is encoded, so the text sought contains "My%20Library".
    const QString uri = QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded);
    // The monitor's output arrives in pieces that may split the address, so they are joined before
    // the search. The result is not checked here; the expectations below fail with the whole
    // output as their message.
    zr::test::runMainLoopUntil(
        [&] {
            seen += QString::fromUtf8(monitor.readAllStandardOutput());
            return seen.contains(uri);
        },
        10s);
    // The monitor runs until it is stopped; waiting for its end keeps the QProcess from being
    // destroyed while the program still runs.
    monitor.terminate();
    monitor.waitForFinished(5000);
    QFile record(zr::e2e::artifactFolder() + QStringLiteral("/dbus-monitor.txt"));
    if (record.open(QIODevice::WriteOnly))
        record.write(seen.toUtf8());
    EXPECT_TRUE(seen.contains(QLatin1String("member=ShowItems"))) << seen.toStdString();
    EXPECT_TRUE(seen.contains(uri)) << seen.toStdString();
    zr::views::setApplicationTerminator({});
    standIn.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("e2e-file-manager"));
}
