/*
 * Tests pop-overs, window controllers, label fields and the library recovery options, mostly with
 * small helpers that set something up in the constructor and undo it in the destructor.
 * Controllers get their views from layouts registered by name, so a layout has to be registered
 * before the controller that loads it is used. Pop-over positions are compared in screen
 * coordinates with formulas kept beside each case. The recovery tests replace the opener, the
 * terminator and the message bus, so that no folder opens, the program does not quit and calls can
 * be recorded.
 */
#include "ZRFoundation/views/extensions/ZRLabelField.h"
#include "ZRFoundation/views/extensions/ZRLibraryRecoveryOptions.h"
#include "ZRFoundation/views/extensions/ZRPopover.h"

#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "platform/core/ZRLog.h"
#include "platform/ui/ZRLayoutRegistry.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QProcess>
#include <QKeyEvent>
#include <QLabel>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// A content controller that hears of its pop-over.
class PaneForPopoverController : public ZRViewController, public ZRPopoverController, public ZRPopoverDelegate {
public:
    explicit PaneForPopoverController(QObject* delegate = nullptr, const QString& name = {})
        : ZRViewController(delegate, name)
    {
    }
    // The pop-over writes this link when it takes the controller; the tests read it to see that
    // both sides know each other.
    ZRPopover* popover() const override { return m_popover; }
    void setPopover(ZRPopover* popover) override { m_popover = popover; }
    void popoverDidShow(ZRPopover*) override { events << QStringLiteral("shown"); }
    void popoverDidClose(ZRPopover*) override { events << QStringLiteral("closed"); }

    // Records the notifications in the order they arrive, so a repeated or missing one shows as
    // well.
    QStringList events;

private:
    // A plain link back, never deleted here: the pop-over owns the controller, not the other way
    // round.
    ZRPopover* m_popover = nullptr;
};

// A layout holding one fixed-size widget, under the name given.
struct RegisteredPaneLayout {
    QString name;
    // The layout stays registered for as long as this object lives, so it has to be declared
    // before the controllers that load it.
    explicit RegisteredPaneLayout(const QString& layoutName, QSize size = QSize(60, 30))
        : name(layoutName)
    {
        // The factory runs later, possibly several times, so it captures name and size by value
        // and makes a new widget on each call.
        ZRLayoutRegistry::shared().registerLayout(name, [size, layoutName](QObject*) {
            auto* pane = new QLabel(layoutName);
            // The object name equals the layout name, so a test can find the loaded widget again
            // with findChild.
            pane->setObjectName(layoutName);
            pane->setFixedSize(size);
            return QList<QObject*>{pane};
        });
    }
    // The registry is shared by the whole process; taking the name out again keeps it from
    // reaching the next test.
    ~RegisteredPaneLayout() { ZRLayoutRegistry::shared().unregisterLayout(name); }
};

// A shown window holding a control of 80 by 40 for pop-overs to point at. The control is a child
// of the window and goes with it.
struct AnchorWindow {
    QWidget window;
    QWidget* anchor = new QWidget(&window);
    AnchorWindow()
    {
        window.setGeometry(50, 60, 400, 300);
        anchor->setGeometry(100, 100, 80, 40);
        window.show();
    }
    // Computed afresh on each call, because the window system may put the window somewhere other
    // than where it was asked to be.
    QRect anchorOnScreen() const { return QRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size()); }
};

} // namespace

// A code and the place it stands for. A null function means that the code shows nothing.
struct PositionCase {
    unsigned code;
    // Expected top-left from the anchor's global rectangle (a) and the pop-over's size (s).
    QPoint (*origin)(const QRect& a, const QSize& s);
};

void PrintTo(const PositionCase& c, std::ostream* out)
{
    *out << "code " << c.code;
}

class PopoverPositions : public ::testing::TestWithParam<PositionCase> {};

TEST_P(PopoverPositions, ShowAgainstTheAnchorAsTheCodeSays)
{
    const PositionCase c = GetParam();
    RegisteredPaneLayout layout(QStringLiteral("PaneForPopoverController"));
    AnchorWindow host;
    // The class has no metaobject of its own, so its layout is named.
    ZRPopover* popover
        = ZRPopover::popoverWithContentViewControllerOfClass<PaneForPopoverController>(layout.name);
    popover->showPositionedAt(c.code, host.anchor);
    // Codes outside 1 to 8 must leave the pop-over hidden, with no fallback position.
    if (!c.origin) {
        EXPECT_FALSE(popover->isVisible());
    } else {
        ASSERT_TRUE(popover->isVisible());
        // The expected place is worked out from the pop-over's actual size, since it may be larger
        // than the 60 by 30 of its content.
        EXPECT_EQ(popover->pos(), c.origin(host.anchorOnScreen(), popover->size())) << c.code;
        EXPECT_GE(popover->width(), 60);
        EXPECT_GE(popover->height(), 30);
    }
    delete popover;
}

// With an anchor at (150, 160) of 80 by 40 and a pop-over of 60 by 30, code 1 gives x = 150 + (80
// - 60) / 2 = 160 and y = 160 - 30 = 130. Code 7 gives x = 150 - 60 = 90 and y = 160 + 40 - 1 + (1
// - 30) / 2 = 185, as the integer division rounds -14.5 towards zero.
INSTANTIATE_TEST_SUITE_P(Cases, PopoverPositions,
    ::testing::Values(PositionCase{0, nullptr}, PositionCase{9, nullptr},
        PositionCase{1, [](const QRect& a, const QSize& s) { return QPoint(a.x() + (a.width() - s.width()) / 2, a.y() - s.height()); }},
        PositionCase{2, [](const QRect& a, const QSize& s) { return QPoint(a.x() + (a.width() - s.width()) / 2, a.y() + a.height()); }},
        PositionCase{3, [](const QRect& a, const QSize& s) { return QPoint(a.x() + a.width(), a.y() + (a.height() - s.height()) / 2); }},
        PositionCase{4, [](const QRect& a, const QSize& s) { return QPoint(a.x() - s.width(), a.y() + (a.height() - s.height()) / 2); }},
        // Corners: a 1 × 1 anchor; the left corners open to the left, the right ones to the right.
        PositionCase{5, [](const QRect& a, const QSize& s) { return QPoint(a.x() - s.width(), a.y() + (1 - s.height()) / 2); }},
        PositionCase{6, [](const QRect& a, const QSize& s) { return QPoint(a.x() + a.width(), a.y() + (1 - s.height()) / 2); }},
        PositionCase{7, [](const QRect& a, const QSize& s) { return QPoint(a.x() - s.width(), a.y() + a.height() - 1 + (1 - s.height()) / 2); }},
        PositionCase{8, [](const QRect& a, const QSize& s) { return QPoint(a.x() + a.width(), a.y() + a.height() - 1 + (1 - s.height()) / 2); }}));

TEST(Popovers, StayOnTheScreenWhenTheirAnchorIsNearAnEdge)
{
    // The content is made 270 wide so that it must run over the edge: centred below a control 40
    // wide that starts 10 from the left, it would begin at 10 + (40 - 270) / 2 = -105.
    RegisteredPaneLayout layout(QStringLiteral("PaneForPopoverController"), QSize(270, 60));
    // The available area leaves out panels and docks, so the edges meant here can lie inside those
    // of the full screen.
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    using Origin = QPoint (*)(const QRect& room, const QRect& anchor, const QSize& size);
    // Each origin function receives the screen area, the anchor and the final size. Because
    // QRect's right and bottom name the last pixel inside, the formulas add 1 to reach the edge
    // itself.
    const struct {
        const char* name;
        QRect anchor; // global
        unsigned code;
        Origin origin;
    } cases[] = {
        // Centred below a control 10 from the left edge: slid right onto the screen.
        {"left edge, below", QRect(room.left() + 10, room.top() + 100, 40, 20), ZRPopoverBelow,
            [](const QRect& r, const QRect& a, const QSize&) { return QPoint(r.left(), a.bottom() + 1); }},
        {"right edge, below", QRect(room.right() - 40, room.top() + 100, 40, 20), ZRPopoverBelow,
            [](const QRect& r, const QRect& a, const QSize& s) { return QPoint(r.right() + 1 - s.width(), a.bottom() + 1); }},
        // Above a control at the top: pushed down to the top edge.
        {"top edge, above", QRect(room.left() + 300, room.top() + 5, 40, 20), 1,
            [](const QRect& r, const QRect& a, const QSize& s) { return QPoint(a.x() + (a.width() - s.width()) / 2, r.top()); }},
        // Nowhere near an edge: where the code puts it.
        {"middle", QRect(room.left() + 300, room.top() + 200, 40, 20), ZRPopoverBelow,
            [](const QRect&, const QRect& a, const QSize& s) {
                return QPoint(a.x() + (a.width() - s.width()) / 2, a.bottom() + 1);
            }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a frame the window's geometry is exactly the anchor rectangle; a title bar would
        // shift it.
        QWidget window(nullptr, Qt::FramelessWindowHint);
        window.setGeometry(c.anchor);
        window.show();
        ZRPopover* popover
            = ZRPopover::popoverWithContentViewControllerOfClass<PaneForPopoverController>(layout.name);
        popover->showPositionedAt(c.code, &window);
        ASSERT_TRUE(popover->isVisible());
        ASSERT_GE(popover->width(), 270);
        // The rectangle is measured again after showing, in case the window was placed differently
        // from the request.
        const QRect anchorOnScreen(window.mapToGlobal(QPoint(0, 0)), window.size());
        EXPECT_EQ(popover->pos(), c.origin(room, anchorOnScreen, popover->size()));
        EXPECT_TRUE(room.contains(popover->geometry())) << popover->geometry().x() << "," << popover->geometry().y();
        delete popover;
    }
}

// A corner code, whether y runs downwards (flipped), and the expected anchor point and edge.
struct CornerCase {
    unsigned code;
    bool flipped;
    QPoint point;
    ZRPopoverEdge edge;
};

void PrintTo(const CornerCase& c, std::ostream* out)
{
    *out << "code " << c.code << (c.flipped ? " flipped" : " unflipped");
}

class PopoverCorners : public ::testing::TestWithParam<CornerCase> {};

TEST_P(PopoverCorners, AnchorAtTheCornerPointOfTheCode)
{
    const CornerCase c = GetParam();
    const ZRPopover::Anchor anchor = ZRPopover::cornerAnchor(c.code, QRect(10, 20, 30, 40), c.flipped);
    EXPECT_EQ(anchor.point, c.point);
    EXPECT_EQ(anchor.edge, c.edge);
}

// For the rectangle at (10, 20) of 30 by 40 the last pixels are x = 10 + 30 - 1 = 39 and y = 20 +
// 40 - 1 = 59. Codes 5 and 6 use the visually upper corners, so y is 20 when flipped and 59 when
// not; 7 and 8 are the reverse. Other codes answer the point (0, 0) with the MinX edge.
INSTANTIATE_TEST_SUITE_P(Cases, PopoverCorners,
    ::testing::Values(CornerCase{5, true, {10, 20}, ZRPopoverEdge::MinX}, CornerCase{5, false, {10, 59}, ZRPopoverEdge::MinX},
        CornerCase{6, true, {39, 20}, ZRPopoverEdge::MaxX}, CornerCase{6, false, {39, 59}, ZRPopoverEdge::MaxX},
        CornerCase{7, true, {10, 59}, ZRPopoverEdge::MinX}, CornerCase{7, false, {10, 20}, ZRPopoverEdge::MinX},
        CornerCase{8, true, {39, 59}, ZRPopoverEdge::MaxX}, CornerCase{8, false, {39, 20}, ZRPopoverEdge::MaxX},
        CornerCase{0, true, {0, 0}, ZRPopoverEdge::MinX}, CornerCase{3, false, {0, 0}, ZRPopoverEdge::MinX}));

TEST(Popovers, ShowingAboveAViewWithoutAWindowWarnsAndShowsNothing)
{
    QStringList lines;
    // The sink writes into a local list, so it has to be taken out again before the test ends;
    // this happens below, ahead of the first assertion that can return early.
    zr::log::setSink([&](ZRLogFlag, const QString& line) { lines << line; });
    // This window is never shown, which is the state the warning is about.
    QWidget offScreen;
    auto* view = new QWidget(&offScreen);
    view->setObjectName(QStringLiteral("loneAnchor"));
    ZRPopover above;
    above.showAboveRect(QRect(0, 0, 10, 10), view);
    EXPECT_FALSE(above.isVisible());
    ZRPopover below;
    below.showBelowRect(QRect(0, 0, 10, 10), view);
    // Showing below the same view works and logs nothing: the single line counted afterwards comes
    // from the attempt above.
    EXPECT_TRUE(below.isVisible());
    zr::log::setSink({});
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(
        QStringLiteral("WARNING! Attempting to show popover for view QWidget(loneAnchor) with no window in place")))
        << lines[0].toStdString();
}

TEST(Popovers, LinkTheirControllerBothWaysAndCloseOnEscape)
{
    RegisteredPaneLayout layout(QStringLiteral("PaneForPopoverController"));
    AnchorWindow host;
    auto* controller = new PaneForPopoverController(nullptr, QStringLiteral("PaneForPopoverController"));
    // A QPointer turns null when its object is destroyed, which lets the last line of the test see
    // that the controller is gone.
    QPointer<PaneForPopoverController> watched(controller);
    ZRPopover* popover = ZRPopover::popoverWithContentViewController(controller);
    EXPECT_EQ(popover->contentViewController(), controller);
    EXPECT_EQ(controller->popover(), popover);
    // The controller also implements the delegate interface, so it is made the delegate without
    // being asked to.
    EXPECT_EQ(popover->delegate(), controller);
    ASSERT_NE(controller->view(), nullptr);
    EXPECT_EQ(controller->view()->parentWidget(), popover);
    // Qt::Popup consists of several bits and shares one with Qt::Window, so the masked value is
    // compared with the whole flag; a test for non-zero would accept an ordinary window.
    EXPECT_EQ(popover->windowFlags() & Qt::Popup, Qt::Popup);
    EXPECT_FALSE(popover->accessibleName().isEmpty());

    popover->showBelowView(host.anchor);
    ASSERT_TRUE(popover->isVisible());
    EXPECT_EQ(controller->events, QStringList{QStringLiteral("shown")});
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Sent directly to the pop-over, so the result does not depend on which window has the
    // keyboard focus.
    QApplication::sendEvent(popover, &escape);
    EXPECT_FALSE(popover->isVisible());
    // Closing notifies once, after the one notification for showing.
    EXPECT_EQ(controller->events, (QStringList{QStringLiteral("shown"), QStringLiteral("closed")}));
    delete popover;
    EXPECT_TRUE(watched.isNull()); // the pop-over held the controller
}

namespace {

// A content controller that can be told which window controller it belongs to. It only keeps the
// link and does not own the other side.
class PaneForWindowController : public ZRViewController, public ZRWindowContentViewController {
public:
    explicit PaneForWindowController(QObject* delegate = nullptr, const QString& name = {})
        : ZRViewController(delegate, name)
    {
    }
    ZRWindowController* windowController() const override { return m_owner; }
    void setWindowController(ZRWindowController* controller) override { m_owner = controller; }

private:
    ZRWindowController* m_owner = nullptr;
};

// The counterpart: a window controller that is told of its content controller.
class FrameForPaneController : public ZRWindowController, public ZRContentViewOwningWindowController {
public:
    explicit FrameForPaneController(QObject* delegate = nullptr, const QString& name = {})
        : ZRWindowController(delegate, name)
    {
    }
    ZRViewController* contentViewController() const override { return m_content; }
    void setContentViewController(ZRViewController* controller) override { m_content = controller; }

private:
    // Not deleted here; the content controller is a QObject child of the window controller and is
    // destroyed with it.
    ZRViewController* m_content = nullptr;
};

} // namespace

TEST(WindowControllers, LoadBothLayoutsNamedAfterTheClassesAndLinkTheControllers)
{
    // Layouts named after the classes (as the metaobject names them).
    RegisteredPaneLayout pane(QString::fromLatin1(ZRViewController::staticMetaObject.className()), QSize(50, 20));
    // With no names given, the layouts are looked up by the class names in the metaobjects, so
    // both must be registered under exactly those names.
    RegisteredPaneLayout frame(QString::fromLatin1(ZRWindowController::staticMetaObject.className()), QSize(300, 200));
    auto* windowController = zr::views::windowControllerOfClass<ZRWindowController, ZRViewController>();
    ASSERT_NE(windowController, nullptr);
    EXPECT_EQ(windowController->windowNibName(), QStringLiteral("ZRWindowController"));
    QWidget* window = windowController->window();
    auto* content = window->findChild<QLabel*>(QStringLiteral("ZRViewController"));
    ASSERT_NE(content, nullptr);
    // The pane's view has to sit directly in the window, not merely somewhere below it.
    EXPECT_EQ(content->parentWidget(), window);
    delete windowController;

    // Named layouts, and the controllers that listen are told of each other.
    RegisteredPaneLayout namedPane(QStringLiteral("SettingsPane"), QSize(50, 20));
    RegisteredPaneLayout namedFrame(QStringLiteral("SettingsFrame"), QSize(300, 200));
    // The two test classes declare no metaobject of their own and would be looked up under their
    // base classes' names, so the layouts are named here.
    auto* linked = zr::views::windowControllerOfClass<FrameForPaneController, PaneForWindowController>(
        QStringLiteral("SettingsFrame"), QStringLiteral("SettingsPane"));
    ASSERT_NE(linked, nullptr);
    // The accessor returns the base class; the cast proves that the content controller was made as
    // the class asked for.
    auto* paneController = dynamic_cast<PaneForWindowController*>(linked->contentViewController());
    ASSERT_NE(paneController, nullptr);
    EXPECT_EQ(paneController->windowController(), linked);
    EXPECT_EQ(paneController->nibName(), QStringLiteral("SettingsPane"));
    // The parent link is what passes ownership on: deleting the window controller takes the pane's
    // controller with it.
    EXPECT_EQ(paneController->parent(), linked);
    delete linked;

    // A missing window layout gives nothing.
    EXPECT_EQ((zr::views::windowControllerOfClass<FrameForPaneController, PaneForWindowController>(
                  QStringLiteral("NoSuchFrame"), QStringLiteral("SettingsPane"))),
        nullptr);
}

TEST(LabelFields, AreOneLineLabelsInTheControlSizesFont)
{
    ZRLabelField* field = ZRLabelField::labelWithText(QStringLiteral("Title"), ZRControlSize::Small, Qt::darkRed);
    EXPECT_EQ(field->text(), QStringLiteral("Title"));
    EXPECT_EQ(field->geometry().topLeft(), QPoint(0, 0));
    // The height of 21 is fixed by the factory and does not follow from the small font.
    EXPECT_EQ(field->height(), 21);
    EXPECT_EQ(field->textInteractionFlags(), Qt::NoTextInteraction);
    EXPECT_FALSE(field->wordWrap());
    EXPECT_FALSE(field->autoFillBackground());
    EXPECT_EQ(field->palette().color(QPalette::WindowText), QColor(Qt::darkRed));
    // The fonts are compared with each other and not with fixed point sizes, which depend on the
    // system: Mini is smaller than Small, and Small smaller than Regular.
    EXPECT_LT(field->font().pointSizeF(), ZRLabelField::fontForControlSize(ZRControlSize::Regular).pointSizeF());
    EXPECT_GT(field->font().pointSizeF(), ZRLabelField::fontForControlSize(ZRControlSize::Mini).pointSizeF());
    delete field;
}

// A control size with text and placeholder, and the height expected for a field 400 wide.
struct OptimalHeightCase {
    ZRControlSize size;
    const char* text;
    const char* placeholder;
    qreal expected; // 0: measured, see the test
};

void PrintTo(const OptimalHeightCase& c, std::ostream* out)
{
    *out << "size " << static_cast<int>(c.size) << " text '" << c.text << "' placeholder '" << c.placeholder << "'";
}

class LabelFieldHeights : public ::testing::TestWithParam<OptimalHeightCase> {};

TEST_P(LabelFieldHeights, MeasureTheTextOrThePlaceholderAndKeepTheLeastHeight)
{
    const OptimalHeightCase c = GetParam();
    ZRLabelField field;
    field.setControlSize(c.size);
    field.setText(QString::fromLatin1(c.text));
    field.setPlaceholderText(QString::fromLatin1(c.placeholder));
    // Wide enough for these short texts to stay on one line, so wrapping plays no part in the
    // result.
    field.resize(400, 21);
    EXPECT_EQ(field.optimalHeightForCurrentFrameWidth(), c.expected);
}

// An empty field still has a least height for its control size: 20, 18 or 16. The placeholder is
// measured when the text is empty, but one line of it does not exceed that least height either.
INSTANTIATE_TEST_SUITE_P(Cases, LabelFieldHeights,
    ::testing::Values(OptimalHeightCase{ZRControlSize::Regular, "", "", 20},
        OptimalHeightCase{ZRControlSize::Small, "", "", 18}, OptimalHeightCase{ZRControlSize::Mini, "", "", 16},
        // One short line at a small size is lower than the least height.
        OptimalHeightCase{ZRControlSize::Regular, "Title", "", 20},
        OptimalHeightCase{ZRControlSize::Regular, "", "Search", 20}));

TEST(LabelFields, MeasureWrappedLinesAtTheWidthWithinTheMargins)
{
    ZRLabelField field;
    QFont big = field.font();
    // At 20 points one line is higher than the least height of 20, so that minimum cannot hide the
    // measured value.
    big.setPointSize(20);
    field.setFont(big);
    const QString text = QStringLiteral("one two three four five six seven eight nine ten");
    field.setText(text);
    const qreal wide = field.optimalHeightForMaximumFrameWidth(2000);
    const qreal narrow = field.optimalHeightForMaximumFrameWidth(120);
    QTextDocument line;
    // QTextDocument adds a margin around its text by default; with it the reference would be
    // higher than the bare line.
    line.setDocumentMargin(0);
    line.setDefaultFont(big);
    line.setPlainText(QStringLiteral("one"));
    const qreal lineHeight = line.size().height();
    EXPECT_GT(wide, 20);
    EXPECT_NEAR(wide, lineHeight, 1);
    // At a width of 120 the ten words need at least three lines; the 1 taken off allows for
    // rounding.
    EXPECT_GE(narrow, 3 * lineHeight - 1);
    // The placeholder stands in only for an empty text.
    field.setPlaceholderText(QStringLiteral("x"));
    // Still the height of the ten words: a single "x" would need just one line.
    EXPECT_EQ(field.optimalHeightForMaximumFrameWidth(120), narrow);
    field.setContentsMargins(0, 5, 0, 7);
    // The margins count on top of the text: 5 above and 7 below make 12 more.
    EXPECT_EQ(field.optimalHeightForMaximumFrameWidth(2000), wide + 12);
}

namespace {

// org.freedesktop.FileManager1 on a connection of its own, noting each call.
class FakeFileManager : public QDBusVirtualObject {
public:
    // Kept as whole messages, so a test can check interface, member and arguments after the event.
    QList<QDBusMessage> calls;

    QString introspect(const QString&) const override { return {}; }
    // A virtual object receives every call to its path without declaring the methods. The empty
    // reply is sent by hand so that the caller does not wait for its timeout, and returning true
    // marks the message as handled.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        calls << message;
        connection.send(message.createReply());
        return true;
    }
};

// Diverts opening and quitting into counters for as long as it lives. The hooks hold a pointer to
// this object, so it must stay where it was made and not be copied.
struct RecoveryHooks {
    QList<QUrl> opened;
    int terminations = 0;
    RecoveryHooks()
    {
        ZRErrorRecoveryOptions::setOpener([this](const QUrl& url) {
            opened << url;
            // Reports success, as an opener does that could show the folder.
            return true;
        });
        zr::views::setApplicationTerminator([this] { ++terminations; });
    }
    // Both hooks are taken out before the members they write to disappear.
    ~RecoveryHooks()
    {
        ZRErrorRecoveryOptions::setOpener({});
        zr::views::setApplicationTerminator({});
    }
};

// A bus of the test's own, so that no other test's file manager (the tests
// run side by side on one session bus) answers or goes missing mid-test; the
// reveal asks on it while the object lives.
class PrivateBus {
public:
    PrivateBus()
    {
        // With --nofork the daemon stays our child process, so it can be ended later, and
        // --print-address=1 writes the address of the new bus to standard output, where it is read
        // below.
        m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        // On any failure the constructor just returns; connected() then answers false, and the
        // tests check it before going on.
        if (!m_daemon.waitForStarted() || !m_daemon.waitForReadyRead(10000))
            return;
        // The address comes as one line; the line break has to go before it can be used to
        // connect.
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        const QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("zr-reveal-bus"));
        if (!bus.isConnected())
            return;
        // The hook finds the connection by its name each time it is called, so nothing here has to
        // keep a connection object.
        zr::views::setFileManagerBus([] { return QDBusConnection(QStringLiteral("zr-reveal-bus")); });
    }
    ~PrivateBus()
    {
        // Undone in reverse: first the reveal stops asking on this bus, then the connection is
        // closed, and only then does the daemon end.
        zr::views::setFileManagerBus({});
        QDBusConnection::disconnectFromBus(QStringLiteral("zr-reveal-bus"));
        m_daemon.kill();
        // Waiting lets the process finish before the QProcess that runs it is destroyed.
        m_daemon.waitForFinished();
    }
    // Looking up a name that was never connected gives a connection that is not connected, so this
    // also works after a failed start.
    bool connected() const { return QDBusConnection(QStringLiteral("zr-reveal-bus")).isConnected(); }
    const QString& address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
};

} // namespace

TEST(RecoveryOptions, QuitEndsTheProgram)
{
    RecoveryHooks hooks;
    ZRErrorRecoveryOptions options;
    zr::views::addQuitApplicationOption(options);
    EXPECT_EQ(options.titles(), QStringList{QStringLiteral("Quit")});
    // The recovery is chosen by index, in the order the options were added; here 0 is the only
    // one.
    EXPECT_TRUE(options.attemptRecovery(0));
    EXPECT_EQ(hooks.terminations, 1);
}

TEST(RecoveryOptions, RevealLibraryWithoutALibraryFolderRevealsNothingAndStays)
{
    // This test has no bus of its own and is skipped where the session offers none.
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus";
    // The premise of the test: no library folder is set, so there is nothing to reveal.
    ASSERT_TRUE(ZRLibraryLocations::sharedLibraryDBDirectory().isEmpty());
    RecoveryHooks hooks;
    ZRErrorRecoveryOptions options;
    zr::views::addRevealLibraryOption(options, false);
    EXPECT_EQ(options.titles(), QStringList{QStringLiteral("Reveal Library")});
    // The attempt counts as successful although nothing was revealed, and with false as the second
    // argument the program goes on running.
    EXPECT_TRUE(options.attemptRecovery(0));
    EXPECT_TRUE(hooks.opened.isEmpty());
    EXPECT_EQ(hooks.terminations, 0);
}

TEST(RecoveryOptions, QuitAndRevealOpensTheFolderWithoutAFileManagerServiceThenQuits)
{
    // Nobody offers the file manager service on this new bus, so the reveal has to fall back on
    // opening the folder.
    PrivateBus bus;
    ASSERT_TRUE(bus.connected()) << "dbus-daemon did not start";
    const QString folder = zr::test::homePath(QStringLiteral("Libraries/Library.tomely3"));
    // The folder is really created, so that the reveal has an existing place to show.
    QDir().mkpath(folder);
    ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(folder);
    RecoveryHooks hooks;
    ZRErrorRecoveryOptions options;
    zr::views::addRevealLibraryOption(options, true);
    // The second argument changes both the title and the effect: true adds the quitting.
    EXPECT_EQ(options.titles(), QStringList{QStringLiteral("Quit and Reveal Library")});
    EXPECT_TRUE(options.attemptRecovery(0));
    EXPECT_EQ(hooks.opened, QList<QUrl>{QUrl::fromLocalFile(folder)});
    EXPECT_EQ(hooks.terminations, 1);
}

TEST(RecoveryOptions, RevealAsksTheFileManagerToShowTheFolder)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.connected()) << "dbus-daemon did not start";
    // The fake connects under a name of its own, so the call travels over the bus from one
    // connection to another as it would between programs.
    QDBusConnection fake = QDBusConnection::connectToBus(bus.address(), QStringLiteral("zr-fake-fm"));
    FakeFileManager manager;
    // The object is registered before the service name, so whoever finds the name also finds the
    // object that answers.
    ASSERT_TRUE(fake.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager));
    ASSERT_TRUE(fake.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    // The space in the folder's name is deliberate: it shows whether the address is
    // percent-encoded.
    const QString folder = zr::test::homePath(QStringLiteral("Shared Library/Library.tomely3"));
    QDir().mkpath(folder);
    ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(folder);
    {
        RecoveryHooks hooks;
        ZRErrorRecoveryOptions options;
        zr::views::addRevealLibraryOption(options, false);
        EXPECT_TRUE(options.attemptRecovery(0));
        // The fake lives on this thread too, so the call reaches it only while the event loop
        // runs; attemptRecovery may return before that.
        ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return !manager.calls.isEmpty(); }));
        // With a file manager answering, the opener must not be used as well, or the folder would
        // show twice.
        EXPECT_TRUE(hooks.opened.isEmpty());
        EXPECT_EQ(hooks.terminations, 0);
    }
    ASSERT_EQ(manager.calls.size(), 1);
    const QDBusMessage call = manager.calls.first();
    EXPECT_EQ(call.interface(), QStringLiteral("org.freedesktop.FileManager1"));
    EXPECT_EQ(call.member(), QStringLiteral("ShowItems"));
    // ShowItems takes a list of addresses and a startup id, so a call with the list alone would
    // not match the interface.
    ASSERT_EQ(call.arguments().size(), 2);
    // One entry for the folder itself, as a fully encoded file address: the space arrives as %20.
    EXPECT_EQ(call.arguments()[0].toStringList(),
        QStringList{QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded)});
    EXPECT_TRUE(call.arguments()[0].toStringList().first().contains(QStringLiteral("Shared%20Library")));
    // The name and the object go before the connection closes, and before the manager they point
    // to leaves scope.
    fake.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    fake.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("zr-fake-fm"));
}
