/*
 * Drives the panel and its small helper widgets through real Qt calls and events and checks what
 * the user would see. The fade tests turn the main loop by hand, because the animation moves on
 * only while events are processed; the other tests read the state straight after each call. Child
 * widgets are created with new under a window on the stack, which deletes them when the test ends.
 */
#include "Quotiva/Sources/ZRPanel.h"

#include "tests/support/TestSupport.h"

#include <QMenu>
#include <QPropertyAnimation>
#include <QMouseEvent>

#include <gtest/gtest.h>

TEST(ZRPanelTest, FadingOutHidesThePanelAndAsksForTheApplicationToHideOnce)
{
    ZRPanel panel;
    int hidden = 0;
    QObject::connect(&panel, &ZRPanel::applicationShouldHide, [&] { ++hidden; });
    panel.fadeOutAndOrderOut();
    EXPECT_EQ(panel.fadeOutAnimation(), nullptr) << "a hidden panel does not fade out";

    panel.fadeInAndOrderFront();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_FALSE(panel.hiding());
    // Waiting for full opacity lets the first fade-in finish, so a second one that started over
    // would show up as a lower value.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return panel.windowOpacity() >= 1.0; }));
    panel.fadeInAndOrderFront();
    EXPECT_DOUBLE_EQ(panel.windowOpacity(), 1.0) << "a shown panel does not fade in again";

    panel.fadeOutAndOrderOut();
    EXPECT_TRUE(panel.hiding());
    EXPECT_TRUE(panel.testAttribute(Qt::WA_TransparentForMouseEvents)) << "the mouse is ignored while fading out";
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return hidden > 0; }));
    EXPECT_FALSE(panel.isVisible());
    // The loop runs on for 50 ms after the first signal, so that a second signal arriving late
    // would still be counted.
    zr::test::runMainLoopFor(std::chrono::milliseconds(50));
    EXPECT_EQ(hidden, 1);
}

TEST(ZRPanelTest, AFadeInDuringTheFadeOutKeepsThePanelAndTheApplication)
{
    ZRPanel panel;
    int hidden = 0;
    QObject::connect(&panel, &ZRPanel::applicationShouldHide, [&] { ++hidden; });
    panel.fadeInAndOrderFront();
    panel.fadeOutAndOrderOut();
    panel.fadeInAndOrderFront();
    // The end of the fade-out that still arrives finds the flag clear.
    panel.hideNow();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_FALSE(panel.hiding());
    EXPECT_FALSE(panel.testAttribute(Qt::WA_TransparentForMouseEvents));
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return panel.windowOpacity() >= 1.0; }));
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(hidden, 0);
}

TEST(ZRPanelTest, IsFramelessAndAboveOthers)
{
    ZRPanel panel;
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(panel.canBecomeKeyWindow());
    // A panel that was never shown already reports hiding, so the flag alone does not mean that a
    // fade-out is running.
    EXPECT_TRUE(panel.hiding());
    panel.fadeInAndOrderFront();
    panel.orderOut();
    EXPECT_TRUE(panel.hiding());
    EXPECT_FALSE(panel.isVisible());
}

TEST(ZRPanelTest, TheShadowCoversTheOptionalViewOnlyWhileItShows)
{
    QWidget window;
    auto* shadow = new ZRShadowView(&window);
    shadow->setGeometry(0, 0, 200, 200);
    EXPECT_TRUE(shadow->shadowedRect().isNull()) << "no main view, no shadow";
    auto* main = new QWidget(shadow);
    main->setGeometry(10, 10, 100, 30);
    auto* optional = new QWidget(shadow);
    optional->setGeometry(10, 40, 100, 80);
    shadow->setMainView(main);
    shadow->setOptionalView(optional);
    window.show();
    // The two views together span (10, 10) with size 100 x 110, and the shadow is inset by one
    // pixel on each side: 98 x 108 at (11, 11). With the optional view hidden, 100 x 30 shrinks to
    // 98 x 28.
    EXPECT_EQ(shadow->shadowedRect(), QRect(11, 11, 98, 108));
    optional->hide();
    EXPECT_EQ(shadow->shadowedRect(), QRect(11, 11, 98, 28));
}

TEST(ZRPanelTest, TheProgressIndicatorDoesNotStartOutsideAWindow)
{
    ZRProgressIndicator loose;
    loose.startAnimation();
    EXPECT_FALSE(loose.isAnimating());
    EXPECT_EQ(loose.maximum(), 1);

    QWidget window;
    auto* inside = new ZRProgressIndicator(&window);
    // Having a window as parent is enough to animate; the window is never shown here.
    inside->startAnimation();
    EXPECT_TRUE(inside->isAnimating());
    EXPECT_EQ(inside->maximum(), 0) << "busy";
    inside->stopAnimation();
    EXPECT_FALSE(inside->isAnimating());
}

TEST(ZRPanelTest, TheMenuButtonOpensItsMenuOnThePress)
{
    QWidget window;
    auto* button = new ZRMenuButton(&window);
    button->resize(24, 24);
    QMenu menu;
    menu.addAction(QStringLiteral("Row"));
    button->setMenu(&menu);
    window.show();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
        Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(button, &press);
    // sendEvent returns once the press is handled, so the menu must be open without any release
    // and without blocking the handler.
    EXPECT_TRUE(menu.isVisible());
    menu.hide();

    auto* plain = new ZRMenuButton(&window);
    plain->resize(24, 24);
    // Qt keeps a child hidden when it is added to a window already on screen, so it needs its own
    // show.
    plain->show();
    int clicks = 0;
    QObject::connect(plain, &QPushButton::clicked, [&] { ++clicks; });
    QMouseEvent down(QEvent::MouseButtonPress, QPointF(5, 5), plain->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
        Qt::LeftButton, Qt::NoModifier);
    // The held buttons describe the state after the event, hence NoButton on a release.
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(5, 5), plain->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(plain, &down);
    EXPECT_EQ(clicks, 0);
    QCoreApplication::sendEvent(plain, &up);
    EXPECT_EQ(clicks, 1) << "without a menu it is an ordinary button";
}
