// Transitions on a real X display (no compositor, so window state is read
// rather than translucent pixels): a window flip seen through xwininfo and
// xprop, and an animating box stepped by hand, its frames read back by
// ImageMagick.

#include "tests/ui_e2e/UiE2EHarness.h"

#include "ZRFoundation/controls/effects/QFEffect.h"
#include "ZRFoundation/controls/effects/ZRAnimatingViews.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/ui/testing/ZRXvfbSession.h"
#include "tests/support/TestSupport.h"
#include "tests/views/DefaultLibraryTestSupport.h"

#include <QApplication>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>

using namespace std::chrono_literals;

namespace {

// The top-level X window `xwininfo -root -tree` lists with that geometry
// ("502x500+49+268"); empty when none.
QString rootChildWithGeometry(const QString& geometry)
{
    // Asks the X server rather than Qt, so the result is what is really on the display.
    const QString tree = ZRXvfbSession::run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    // The spaces on both sides make the match exact: 502x500+49+26 does not match a line with
    // 502x500+49+268. The lines are indented, so the id is the first word only after trimming.
    for (const QString& line : tree.split(QLatin1Char('\n')))
        if (line.contains(QLatin1Char(' ') + geometry + QLatin1Char(' ')))
            return line.trimmed().section(QLatin1Char(' '), 0, 0);
    return {};
}

// For a window that no longer exists xwininfo prints no map state, so a destroyed window counts as
// not mapped.
bool mapped(const QString& id)
{
    const QString state = ZRXvfbSession::run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
    return state.contains(QLatin1String("Map State: IsViewable"));
}

// `import -window` of the X window into the artifact folder; the path, or an
// empty text when it failed.
QString screenshotOf(const QString& id, const QString& name)
{
    const QString path = zr::e2e::artifactFolder() + QLatin1Char('/') + name + QStringLiteral(".png");
    int code = -1;
    ZRXvfbSession::run(QStringLiteral("import"), {QStringLiteral("-window"), id, path}, 20000, &code);
    return code == 0 ? path : QString();
}

// xwininfo takes decimal ids as well as the hexadecimal ones found in the tree.
bool mapped(WId id)
{
    return mapped(QString::number(id));
}

// Opaque as the window manager reads it: no opacity property, or the full one.
bool opaqueForWindowManager(WId id)
{
    // 4294967295 is a 32-bit value with all bits set, which means full opacity. Any lower value
    // makes the window count as translucent.
    const QString opacity = zr::e2e::xProperty(id, QStringLiteral("_NET_WM_WINDOW_OPACITY"));
    return opacity.contains(QLatin1String("not found")) || opacity.contains(QLatin1String("4294967295"));
}

// Returned hidden and without an owner: closing the window deletes it, so callers keep it in a
// QPointer and have to close it.
QWidget* solidWindow(const QRect& geometry, QColor colour)
{
    auto* window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, colour);
    window->setPalette(palette);
    window->setGeometry(geometry);
    return window;
}

void stepTo(QVariantAnimation* clock, double share)
{
    if (clock->state() == QAbstractAnimation::Running)
        clock->pause();
    clock->setCurrentTime(static_cast<int>(std::lround(share * clock->duration())));
}

// `compare -metric AE`: how many pixels differ; -1 when it could not run.
int differingPixels(const QString& a, const QString& b)
{
    int code = -1;
    QString errors;
    // compare writes the count to its error stream, and null: discards the difference picture.
    ZRXvfbSession::run(QStringLiteral("compare"),
        {QStringLiteral("-metric"), QStringLiteral("AE"), a, b, QStringLiteral("null:")}, 20000, &code, &errors);
    bool ok = false;
    // Read as a double because large counts may be printed like 1.92e+04, which gives 19200. Exit
    // code 0 means alike and 1 different, so both carry a valid count; other codes mean failure.
    const int count = static_cast<int>(errors.trimmed().section(QLatin1Char(' '), 0, 0).toDouble(&ok));
    return ok && (code == 0 || code == 1) ? count : -1;
}

// Runs the flip twice, once with the source open to the end and once with it closed between the
// steps, which the effect must survive. Window state is read from the X server at each stage.
TEST(EffectsE2E, AFlipMapsItsAnimationWindowOverTheChangeAndLeavesTheDestinationOpaque)
{
    ZR_E2E_SKIP_WITHOUT_DISPLAY();
    // Turns bottom-up positions into Qt's top-down ones: a source 300 high with its bottom at 100
    // has its top at height - 400.
    const int height = QGuiApplication::primaryScreen()->geometry().height();
    for (bool closeSourceMidway : {false, true}) {
        // The source at (100, 100) and 400 x 300 in bottom-up coordinates.
        QPointer<QWidget> from = solidWindow(QRect(100, height - 400, 400, 300), QColor(200, 40, 10));
        QPointer<QWidget> to = solidWindow(QRect(0, 0, 500, 200), QColor(10, 90, 220));
        ASSERT_TRUE(zr::e2e::showAndActivate(*from));
        // The expected places of the destination and the animation window follow from this frame,
        // so it is checked before the flip starts.
        ASSERT_EQ(zr::e2e::xServerGeometry(from->winId()), QRect(100, height - 400, 400, 300));

        QFFlipEffect effect(from, to);
        effect.setDuration(60.0); // stepped by hand
        effect.run();
        // Paused straight after the start, so the waits below do not use up the animation.
        effect.clock()->pause();
        QWidget* animationWindow = effect.animationWindow();
        // Bottom-up (49, 0), 502 x 500, and the destination at (50, 200).
        const QString animationGeometry = QStringLiteral("502x500+49+%1").arg(height - 500);
        // On a screen 768 high the text searched for is 502x500+49+268. The id found by the wait
        // is kept for the later pictures and the final check.
        QString animationId;
        ASSERT_TRUE(zr::test::runMainLoopUntil(
            [&] {
                animationId = rootChildWithGeometry(animationGeometry);
                return !animationId.isEmpty() && mapped(animationId);
            },
            10s));
        EXPECT_TRUE(zr::test::runMainLoopUntil(
            [&] { return zr::e2e::xServerGeometry(to->winId()) == QRect(50, height - 400, 500, 200); }, 10s))
            << qPrintable(QStringLiteral("%1").arg(zr::e2e::xServerGeometry(to->winId()).y()));
        // The destination already stands in its final place, but must not read as opaque while the
        // flip is still under way.
        EXPECT_FALSE(opaqueForWindowManager(to->winId()));

        stepTo(effect.clock(), 0.3);
        // Draws the stepped frame at once; the loop run after it gives the frame time to reach the
        // server before import reads it.
        animationWindow->repaint();
        zr::test::runMainLoopFor(100ms);
        EXPECT_FALSE(screenshotOf(animationId, closeSourceMidway ? QStringLiteral("flip-closed-0.3") : QStringLiteral("flip-0.3"))
                         .isEmpty());
        if (closeSourceMidway) {
            from->close();
            // Closing deletes the source through a deferred deletion, which needs a turn of the
            // loop.
            zr::test::runMainLoopFor(100ms);
        }
        stepTo(effect.clock(), 0.7);
        animationWindow->repaint();
        zr::test::runMainLoopFor(100ms);
        screenshotOf(animationId, closeSourceMidway ? QStringLiteral("flip-closed-0.7") : QStringLiteral("flip-0.7"));

        stepTo(effect.clock(), 1.0);
        ASSERT_TRUE(effect.hasEnded());
        // Looked up by the X id, so the check does not depend on the widget pointer still being
        // valid.
        EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return !mapped(animationId); }, 10s));
        ASSERT_TRUE(to);
        EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return mapped(to->winId()); }, 10s));
        EXPECT_TRUE(opaqueForWindowManager(to->winId()));
        zr::e2e::screenshot(*to, closeSourceMidway ? QStringLiteral("flip-closed-end") : QStringLiteral("flip-end"));
        // Null when the source was closed midway and deleted. Closing what is left keeps this
        // round's windows out of the next round's search by geometry.
        if (from)
            from->close();
        to->close();
        zr::test::runMainLoopFor(100ms);
    }
}

// Unlike solidWindow, it sets no geometry and no deletion on close, as the view becomes the
// content of a box.
QWidget* solidView(QColor colour)
{
    auto* view = new QWidget;
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, colour);
    view->setPalette(palette);
    return view;
}

// Saves a snapshot of each view as reference and compares the animation's first and last frames
// with them pixel by pixel; the middle frame is compared with the computed mean colour.
TEST(EffectsE2E, TheBoxFramesStartAtTheOldSnapshotEndAtTheNewAndDissolveToTheMean)
{
    ZR_E2E_SKIP_WITHOUT_DISPLAY();
    auto library = zr::test::openFreshDefaultLibrary();
    ASSERT_TRUE(library);
    ZRAnimatingBox box;
    box.resize(160, 120);
    box.setContentView(solidView(QColor(200, 40, 10)), false);
    ASSERT_TRUE(zr::e2e::showAndActivate(box));
    const QString folder = zr::e2e::artifactFolder();
    const QString oldPath = folder + QStringLiteral("/old-snapshot.png");
    const QString newPath = folder + QStringLiteral("/new-snapshot.png");
    // Saved before the change, while the box still holds the old view.
    ASSERT_TRUE(ZRViewTransition::clearedSnapshot(box.contentView(), box.rect()).save(oldPath));
    QWidget* next = solidView(QColor(10, 90, 220));
    QString atStart, halfway, atEnd;
    // Queued before the second setContentView, because the frames have to be taken while that call
    // is running its animation. The captured locals are still alive then. With no animation the
    // names stay empty and the check after the call fails.
    QTimer::singleShot(0, [&] {
        ZRViewAnimation* animation = box.animation();
        if (!animation)
            return;
        const auto shoot = [&](double share, const char* name) {
            animation->pause();
            animation->setCurrentTime(static_cast<int>(std::lround(share * animation->duration())));
            box.repaint();
            zr::test::runMainLoopFor(100ms);
            return zr::e2e::screenshot(box, QString::fromLatin1(name));
        };
        atStart = shoot(0.0, "box-frame-0");
        halfway = shoot(0.5, "box-frame-0.5");
        // Has to be last: setting the time to the full duration ends the animation.
        atEnd = shoot(1.0, "box-frame-1");
    });
    box.setContentView(next);
    ASSERT_FALSE(atStart.isEmpty());
    ASSERT_TRUE(ZRViewTransition::clearedSnapshot(next, box.rect()).save(newPath));
    // Both end frames must match exactly, with no tolerance for the dissolve leaving a trace of
    // the other view.
    EXPECT_EQ(differingPixels(atStart, oldPath), 0);
    EXPECT_EQ(differingPixels(atEnd, newPath), 0);
    const QImage middle(halfway);
    ASSERT_FALSE(middle.isNull());
    int worst = 0;
    // The mean of the two colours: (200 + 10) / 2 = 105, (40 + 90) / 2 = 65, (10 + 220) / 2 = 115.
    const QColor mean(105, 65, 115);
    // Every seventh pixel in both directions is enough for a flat colour: 23 x 18 = 414 samples at
    // 160 x 120. The largest deviation of a single channel may be 1, which leaves room for
    // rounding.
    for (int y = 0; y < middle.height(); y += 7)
        for (int x = 0; x < middle.width(); x += 7) {
            const QColor c = middle.pixelColor(x, y);
            worst = std::max({worst, std::abs(c.red() - mean.red()), std::abs(c.green() - mean.green()),
                std::abs(c.blue() - mean.blue())});
        }
    EXPECT_LE(worst, 1);
    // The library is let go before the default coordinator is reset, so that later tests do not
    // find this one's.
    library.reset();
    ZRLibraryStoreCoordinator::resetDefaultCoordinator();
}

} // namespace
