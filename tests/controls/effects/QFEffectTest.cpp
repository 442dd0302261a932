// Window transition effects: where the animation window and the destination
// go, what the layers do along the clock, the end state however the run
// stops, and a turned layer drawn in perspective.

#include "ZRFoundation/controls/effects/QFEffect.h"

#include "tests/support/TestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// A top-down rectangle from the bottom-up one of a screen of that height.
QRect topDown(const QRect& bottomUp, int screenHeight)
{
    // A bottom-up y runs from the screen's bottom to the rectangle's lower edge, so the top edge
    // is the screen height less y less the height. On a screen 1000 high, (100, 100, 400, 300)
    // becomes (100, 600, 400, 300).
    return {bottomUp.x(), screenHeight - bottomUp.y() - bottomUp.height(), bottomUp.width(), bottomUp.height()};
}

// Makes a top-level window filled with one colour and leaves it hidden; a test shows it when the
// source must start on screen. The caller owns it, so it has to outlive an effect that was given
// its raw pointer.
std::unique_ptr<QWidget> plainWindow(const QRect& geometry, QColor colour)
{
    auto made = std::make_unique<QWidget>();
    made->setGeometry(geometry);
    // Without the automatic fill the palette colour would not be painted by a plain QWidget that
    // is drawn as a child or into a snapshot, and the pixel checks on layer contents need a known
    // colour.
    made->setAutoFillBackground(true);
    QPalette palette = made->palette();
    palette.setColor(QPalette::Window, colour);
    made->setPalette(palette);
    return made;
}

// Keeps a list of the effects that reported their end instead of a flag, so one comparison with a
// one-element list checks both which effect reported and that it did so exactly once.
struct Recorder : QObject, QFEffectDelegate {
    void effectDidEnd(QFEffect* effect) override { ended.append(effect); }
    QList<QFEffect*> ended;
};

// The clock moved by hand to a share of its duration.
void stepTo(QFEffect& effect, double share)
{
    // Works on the effect's own clock, so the layers and the end of the run follow as they would
    // in real time, but with no waiting.
    QVariantAnimation* clock = effect.clock();
    // A running clock would go on adding real time between the step and the checks. The state is
    // tested first because Qt warns when a stopped animation is paused.
    if (clock->state() == QAbstractAnimation::Running)
        clock->pause();
    // Setting the time updates the value at once, with no event loop. With a duration of 350 ms a
    // share of 0.3 gives 105 ms; a share of 1.0 gives the full duration, at which
    // QAbstractAnimation stops itself, so that step also runs the end of the effect.
    clock->setCurrentTime(static_cast<int>(std::lround(share * clock->duration())));
}

// Checks the static geometry functions on their own: they take rectangles and need neither a
// window nor a running effect.
TEST(EffectGeometry, AnimationWindowsAndDestinationsFollowTheTableOfSizes)
{
    constexpr int screen = 1000;
    // The flip of a 400 × 300 window at (100, 100) into a 500 × 200 one, in
    // bottom-up coordinates: the animation window 502 × 500 at (49, 0), the
    // destination at (50, 200).
    const QRect from = topDown(QRect(100, 100, 400, 300), screen);
    const QRect to(0, 0, 500, 200);
    // Both results hang on the source, which is (100, 600, 400, 300) top-down. The animation
    // window is centred on the source's centre (300, 750): 502 wide gives x = 49, 500 high gives y
    // = 500. The destination is centred across on x = 300 and keeps the source's top edge, which
    // gives (50, 600).
    EXPECT_EQ(QFFlipEffect::animationWindowFrame(from, to), topDown(QRect(49, 0, 502, 500), screen));
    EXPECT_EQ(QRect(QFFlipEffect::destinationTopLeft(from, to), to.size()), topDown(QRect(50, 200, 500, 200), screen));

    struct Case {
        const char* name;
        QRect got;
        QRect expected;
    };
    const QRect thumbnail(10, 20, 60, 80);
    const QRect big(300, 400, 200, 100);
    // The expected values are written as centre minus half the size, to show what each window is
    // centred on: the source's centre (300, 750) for the scale, the big window's centre (400, 450)
    // for the thumbnail effect, but the thumbnail's centre (40, 60) for the simple one. Two null
    // rectangles still give a window with a size, 2 × 200 around the origin, so a missing window
    // yields no empty frame.
    const Case cases[] = {
        {"scale", QFScaleEffect::animationWindowFrame(from, to), QRect(300 - 260, 750 - 160, 520, 320)},
        {"thumbnail", QFScaleFromThumbnailEffect::animationWindowFrame(thumbnail, big),
            QRect(400 - 103, 450 - 170, 206, 340)},
        {"simple thumbnail", QFSimpleScaleFromThumbnailEffect::animationWindowFrame(thumbnail, big),
            QRect(40 - 110, 60 - 60, 220, 120)},
        {"missing windows", QFFlipEffect::animationWindowFrame(QRect(), QRect()), QRect(-1, -100, 2, 200)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.name;
}

TEST(EffectGeometry, RectanglesConvertBetweenViewsThroughTheScreen)
{
    // The child's origin on the screen is (200 + 30, 150 + 40) = (230, 190), so (5, 6) in the
    // child is (235, 196) on the screen. In the other window, whose origin is (50, 60), the same
    // point is (185, 136). The size stays 7 × 8 throughout.
    auto top = plainWindow(QRect(200, 150, 300, 300), Qt::white);
    auto* child = new QWidget(top.get());
    child->setGeometry(30, 40, 100, 100);
    auto other = plainWindow(QRect(50, 60, 300, 300), Qt::white);
    const QRectF rect(5, 6, 7, 8);
    EXPECT_EQ(QFRectToScreen(child, rect), QRectF(235, 196, 7, 8));
    EXPECT_EQ(QFRectFromScreen(child, QRectF(235, 196, 7, 8)), rect);
    EXPECT_EQ(QFRectFromViewToView(child, other.get(), rect), QRectF(185, 136, 7, 8));
    // A null view gives an empty rectangle in both directions; the input is not handed back
    // unchanged.
    EXPECT_EQ(QFRectToScreen(nullptr, rect), QRectF());
    EXPECT_EQ(QFRectFromScreen(nullptr, rect), QRectF());
}

TEST(FlipEffect, TheCardTurnsAndTheDestinationIsShownOpaqueAtTheEnd)
{
    // The destination is given another position and size than the source on purpose, so that the
    // test can tell a moved window from one left where it was.
    auto from = plainWindow(QRect(100, 100, 400, 300), Qt::red);
    auto to = plainWindow(QRect(700, 500, 500, 200), Qt::blue);
    from->show();
    QFFlipEffect effect(from.get(), to.get());
    // The constructor has already moved the destination, before run(): centred on the source's x
    // of 300, so 300 - 250 = 50, with the top edge at 100. Its own position (700, 500) is dropped
    // and its size kept.
    EXPECT_EQ(to->geometry(), QRect(50, 100, 500, 200));
    EXPECT_DOUBLE_EQ(effect.duration(), 0.35);
    Recorder delegate;
    effect.setDelegate(&delegate);
    effect.run();

    ASSERT_TRUE(effect.animationWindow()->isVisible());
    EXPECT_FALSE(from->isVisible());
    // During the run the destination counts as visible but has opacity 0, so it is on screen
    // without being seen while the layers stand in for it.
    EXPECT_TRUE(to->isVisible());
    EXPECT_DOUBLE_EQ(to->windowOpacity(), 0.0);
    EXPECT_EQ(effect.clock()->duration(), 350);
    // A reference, not a copy: the steps below change these layers in place, and the later checks
    // read the new values through it. It is valid only as long as the effect lives.
    const QList<QFEffectLayer>& layers = effect.animationLayer().sublayers;
    ASSERT_EQ(layers.size(), 2);
    EXPECT_EQ(layers[0].frame, QRectF(51, 100, 400, 300)); // over the source, in the animation window
    EXPECT_EQ(layers[1].frame, QRectF(1, 100, 500, 200));
    // The colours tell which snapshot sits in which layer: the source comes first, the destination
    // second.
    EXPECT_EQ(layers[0].contents.pixelColor(10, 10), QColor(Qt::red));
    EXPECT_EQ(layers[1].contents.pixelColor(10, 10), QColor(Qt::blue));

    struct Step {
        double share;
        bool sourceShows;
        bool destinationShows;
    };
    // The shares lie on both sides of the middle, where the card stands edge-on and which side
    // faces the viewer would hang on rounding.
    for (const Step& s : {Step{0.0, true, false}, Step{0.3, true, false}, Step{0.7, false, true}}) {
        stepTo(effect, s.share);
        EXPECT_EQ(layers[0].facesViewer(), s.sourceShows) << s.share;
        EXPECT_EQ(layers[1].facesViewer(), s.destinationShows) << s.share;
    }
    stepTo(effect, 0.5);
    EXPECT_NEAR(layers[0].rotation, QFEffect::halfTurn / 2, 1e-6); // the eased curve is symmetric
    // Halfway through, the delegate must not have heard anything; the single entry checked below
    // therefore comes from the end of the run.
    EXPECT_TRUE(delegate.ended.isEmpty());

    // This step finishes the clock, so the whole end sequence has run by the time it returns. The
    // destination's layer stops at a whole turn, which faces the viewer just as no turn does.
    stepTo(effect, 1.0);
    EXPECT_NEAR(layers[1].rotation, QFEffect::wholeTurn, 1e-9);
    EXPECT_TRUE(effect.hasEnded());
    EXPECT_FALSE(effect.animationWindow()->isVisible());
    EXPECT_TRUE(to->isVisible());
    EXPECT_DOUBLE_EQ(to->windowOpacity(), 1.0);
    EXPECT_FALSE(from->isVisible());
    // Equality with a one-element list also fails if the end was reported twice.
    EXPECT_EQ(delegate.ended, QList<QFEffect*>{&effect});
}

TEST(FlipEffect, EveryWayOfStoppingEarlyStillShowsTheDestinationAndTellsTheDelegate)
{
    // The three ways a run can be cut short: its clock is stopped, its animation window is closed,
    // or the effect object is deleted. Each must leave the same end state as a run that went its
    // full length.
    enum class Stop { Clock, AnimationWindowClosed, EffectDestroyed };
    for (Stop stop : {Stop::Clock, Stop::AnimationWindowClosed, Stop::EffectDestroyed}) {
        auto from = plainWindow(QRect(100, 100, 200, 200), Qt::red);
        auto to = plainWindow(QRect(100, 100, 200, 200), Qt::blue);
        Recorder delegate;
        // Declared after the windows and the delegate, so it is destroyed before them at the end
        // of a round and does not outlive what it points to.
        auto effect = std::make_unique<QFFlipEffect>(from.get(), to.get());
        // Kept for comparison only. After the reset below it points to a deleted object and must
        // not be dereferenced.
        QFEffect* address = effect.get();
        // A QPointer turns null when its widget is destroyed, so the check after the switch can be
        // made even when the effect's window no longer exists.
        QPointer<QWidget> animationWindow = effect->animationWindow();
        effect->setDelegate(&delegate);
        effect->run();
        // At 0.4 the run is under way and not yet past its middle, so the end state cannot have
        // come about through the clock alone.
        stepTo(*effect, 0.4);
        switch (stop) {
        case Stop::Clock:
            effect->clock()->stop();
            break;
        case Stop::AnimationWindowClosed:
            effect->animationWindow()->close();
            break;
        case Stop::EffectDestroyed:
            effect.reset();
            break;
        }
        const int which = static_cast<int>(stop);
        EXPECT_TRUE(to->isVisible()) << which;
        EXPECT_DOUBLE_EQ(to->windowOpacity(), 1.0) << which;
        // A window that was deleted and one that is merely hidden both count as gone.
        EXPECT_TRUE(!animationWindow || !animationWindow->isVisible()) << which;
        EXPECT_EQ(delegate.ended, QList<QFEffect*>{address}) << which;
    }
}

TEST(FlipEffect, ADelegateThatDoesNotAnswerGetsNothingAndTheWindowStillGoes)
{
    auto from = plainWindow(QRect(0, 0, 100, 100), Qt::red);
    auto to = plainWindow(QRect(0, 0, 100, 100), Qt::blue);
    // A QObject that does not implement QFEffectDelegate. It is accepted as a delegate, and the
    // end of the run must pass over it and still finish its work on the windows.
    QObject plain;
    QFFlipEffect effect(from.get(), to.get());
    effect.setDelegate(&plain);
    effect.run();
    stepTo(effect, 1.0);
    EXPECT_FALSE(effect.animationWindow()->isVisible());
    EXPECT_DOUBLE_EQ(to->windowOpacity(), 1.0);
    {
        // The delegate is destroyed while still set. The effect then reports a null delegate, so
        // it does not own its delegate and does not keep a dangling pointer.
        auto gone = std::make_unique<Recorder>();
        QFFlipEffect forgotten(from.get(), to.get());
        forgotten.setDelegate(gone.get());
        gone.reset();
        EXPECT_EQ(forgotten.delegate(), nullptr);
    }
}

TEST(FlipEffect, TheAnimationWindowTakesNoFocusAndShowsNothingToAssistiveTechnology)
{
    auto from = plainWindow(QRect(0, 0, 100, 100), Qt::red);
    auto to = plainWindow(QRect(0, 0, 100, 100), Qt::blue);
    from->show();
    QFFlipEffect effect(from.get(), to.get());
    effect.run();
    // Activation comes back from the window system later, so the test runs the loop until it has
    // arrived. The destination has to become the active window although it is still fully
    // transparent.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return QApplication::activeWindow() == to.get(); }));
    stepTo(effect, 0.5);
    // Delivers what is pending, so that an activation or focus change caused by the animation
    // window would show in the next checks.
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), to.get());
    EXPECT_FALSE(effect.animationWindow()->isActiveWindow());
    // An interface does exist for the window; what matters is what it reports: invisible, not
    // focusable, without children and without a name, so a screen reader has nothing to announce.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(effect.animationWindow());
    ASSERT_TRUE(accessible);
    EXPECT_TRUE(accessible->state().invisible);
    EXPECT_FALSE(accessible->state().focusable);
    EXPECT_EQ(accessible->childCount(), 0);
    EXPECT_TRUE(accessible->text(QAccessible::Name).isEmpty());
}

TEST(ScaleEffect, BothSnapshotsMoveToTheDestinationWhileTheyCrossFade)
{
    auto from = plainWindow(QRect(100, 100, 200, 100), Qt::red);
    auto to = plainWindow(QRect(0, 0, 400, 300), Qt::blue);
    QFScaleEffect effect(from.get(), to.get());
    EXPECT_DOUBLE_EQ(effect.duration(), 0.2);
    // Has to come before run(), which passes the duration on to the clock in milliseconds: 1.5 s
    // becomes 1500.
    effect.setDuration(1.5);
    effect.run();
    EXPECT_EQ(effect.clock()->duration(), 1500);
    const QList<QFEffectLayer>& layers = effect.animationLayer().sublayers;
    ASSERT_EQ(layers.size(), 2);
    // A copy, since the layer's own frame moves with the next step. Both layers have to start from
    // the same rectangle, or the cross-fade would show two pictures apart from each other.
    const QRectF start = layers[0].frame;
    EXPECT_EQ(layers[1].frame, start);
    // The destination's rectangle in the coordinates of the animation view, the same ones the
    // layer frames use.
    const QRectF end = QFRectFromViewToView(to.get(), effect.animationView(), QRectF(to->rect()));
    stepTo(effect, 0.5);
    // At half time the eased value is also one half, so the opacities meet at 0.5 and the width is
    // the mean of start and end.
    EXPECT_NEAR(layers[0].opacity, 0.5, 1e-6);
    EXPECT_NEAR(layers[1].opacity, 0.5, 1e-6);
    EXPECT_NEAR(layers[0].frame.width(), (start.width() + end.width()) / 2, 1e-6);
    stepTo(effect, 1.0);
    EXPECT_EQ(layers[0].frame, end);
    EXPECT_EQ(layers[1].frame, end);
    EXPECT_DOUBLE_EQ(layers[0].opacity, 0.0);
    EXPECT_DOUBLE_EQ(to->windowOpacity(), 1.0);
    EXPECT_FALSE(effect.animationWindow()->isVisible());
}

TEST(ThumbnailEffect, DirectionFlipsAndFadesSetWhatEachLayerDoes)
{
    QImage thumbnail(40, 30, QImage::Format_ARGB32_Premultiplied);
    thumbnail.fill(Qt::green);
    const QRect thumbnailFrame(20, 30, 40, 30);
    // One row is one setting of the three switches with the values that both layers and the window
    // must end with. Layer 0 is the thumbnail, layer 1 the window's snapshot.
    struct Case {
        bool reverse;
        bool flips;
        bool crossfades;
        double thumbnailOpacityAtEnd;
        double windowOpacityAtStart;
        double windowOpacityAtEnd;
        qreal thumbnailRotationAtEnd;
        qreal windowRotationAtEnd;
        bool windowShownAtEnd;
    };
    // The window's layer fades in going forward and out in reverse, whatever the cross-fade says;
    // the switch decides only whether the thumbnail's layer fades too. In the first row, without
    // it, the thumbnail stays at 1.0 while the window goes from 0.0 to 1.0. A forward flip ends at
    // a half and a whole turn; in reverse the thumbnail ends unturned and the window's layer at a
    // half turn.
    const Case cases[] = {
        {false, false, false, 1.0, 0.0, 1.0, 0.0, 0.0, true},
        {false, false, true, 0.0, 0.0, 1.0, 0.0, 0.0, true},
        {true, false, true, 1.0, 1.0, 0.0, 0.0, 0.0, false},
        {false, true, true, 0.0, 0.0, 1.0, QFEffect::halfTurn, QFEffect::wholeTurn, true},
        {true, true, false, 1.0, 1.0, 0.0, 0.0, QFEffect::halfTurn, false},
    };
    for (const Case& c : cases) {
        auto target = plainWindow(QRect(300, 200, 200, 150), Qt::blue);
        // In reverse the window shrinks into the thumbnail, so it must be on screen before the
        // effect starts.
        if (c.reverse)
            target->show();
        QFScaleFromThumbnailEffect effect(thumbnail, thumbnailFrame, target.get());
        // The defaults are read from a new effect before the setters change them: cross-fade on,
        // flip off.
        EXPECT_TRUE(effect.crossfades());
        EXPECT_FALSE(effect.flips());
        effect.setReverse(c.reverse);
        effect.setFlips(c.flips);
        effect.setCrossfades(c.crossfades);
        effect.run();
        const QList<QFEffectLayer>& layers = effect.animationLayer().sublayers;
        ASSERT_EQ(layers.size(), 2);
        const QRectF thumbnailRect = QFRectFromScreen(effect.animationView(), QRectF(thumbnailFrame));
        const QRectF windowRect = QFRectFromViewToView(target.get(), effect.animationView(), QRectF(target->rect()));
        // Three digits for reverse, flips and cross-fades name the row in a failure: "011" is
        // forward, flipped and cross-faded.
        const std::string name = std::to_string(c.reverse) + std::to_string(c.flips) + std::to_string(c.crossfades);
        EXPECT_EQ(layers[0].frame, c.reverse ? windowRect : thumbnailRect) << name;
        EXPECT_DOUBLE_EQ(layers[1].opacity, c.windowOpacityAtStart) << name;
        EXPECT_DOUBLE_EQ(target->windowOpacity(), 0.0) << name; // hidden behind the layers either way
        stepTo(effect, 1.0);
        EXPECT_EQ(layers[0].frame, c.reverse ? thumbnailRect : windowRect) << name;
        EXPECT_DOUBLE_EQ(layers[0].opacity, c.thumbnailOpacityAtEnd) << name;
        EXPECT_DOUBLE_EQ(layers[1].opacity, c.windowOpacityAtEnd) << name;
        EXPECT_NEAR(layers[0].rotation, c.thumbnailRotationAtEnd, 1e-9) << name;
        EXPECT_NEAR(layers[1].rotation, c.windowRotationAtEnd, 1e-9) << name;
        // After a reverse run the window is hidden. Its opacity is checked only where it stays on
        // screen, since there it has to be opaque again.
        EXPECT_EQ(target->isVisible(), c.windowShownAtEnd) << name;
        if (c.windowShownAtEnd) {
            EXPECT_DOUBLE_EQ(target->windowOpacity(), 1.0) << name;
        }
        EXPECT_FALSE(effect.animationWindow()->isVisible()) << name;
    }
}

TEST(ThumbnailEffect, TheSimpleEffectGrowsThePictureAloneAndIgnoresReverse)
{
    QImage thumbnail(40, 30, QImage::Format_ARGB32_Premultiplied);
    thumbnail.fill(Qt::green);
    auto target = plainWindow(QRect(300, 200, 200, 150), Qt::blue);
    QFSimpleScaleFromThumbnailEffect effect(thumbnail, QRect(20, 30, 40, 30), target.get());
    // Set on purpose to show that it has no effect here: the single layer still ends on the
    // window's rectangle, and the window is shown and opaque.
    effect.setReverse(true);
    effect.run();
    const QList<QFEffectLayer>& layers = effect.animationLayer().sublayers;
    ASSERT_EQ(layers.size(), 1);
    EXPECT_DOUBLE_EQ(target->windowOpacity(), 0.0);
    stepTo(effect, 1.0);
    EXPECT_EQ(layers[0].frame, QFRectFromViewToView(target.get(), effect.animationView(), QRectF(target->rect())));
    EXPECT_TRUE(target->isVisible());
    EXPECT_DOUBLE_EQ(target->windowOpacity(), 1.0);
}

// The columns of the image holding any paint.
std::pair<int, int> paintedColumns(const QImage& image)
{
    // The start values lie outside the image on the opposite sides, so the first painted pixel
    // replaces both. An image without paint returns {width, -1}, and a last column of -1 is how
    // the tests recognise that nothing was drawn.
    int first = image.width();
    int last = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    return {first, last};
}

TEST(EffectLayers, ATurnedLayerShowsThePixelsOfThePerspectiveTransform)
{
    // Bands of colour every 8 pixels across and down: a column or row taken
    // from the wrong place shows as a different colour.
    QImage contents(240, 160, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < contents.height(); ++y)
        for (int x = 0; x < contents.width(); ++x)
            contents.setPixel(x, y, qRgb((x / 8) * 8 % 256, (y / 8) * 16 % 256, 255 - (x / 8 + y / 8) * 10 % 256));
    // Angles are in radians and the anchor is a share of the frame, so {0.0, 0.5} turns the layer
    // about its left edge. The row with a translation checks that a transform already set on the
    // painter is kept.
    const struct {
        qreal rotation;
        QPointF anchorPoint;
        QPoint translation;
        bool doubleSided;
    } cases[] = {
        {0.3, {0.5, 0.5}, {0, 0}, false},
        {1.0, {0.5, 0.5}, {0, 0}, false},
        {-0.7, {0.5, 0.5}, {0, 0}, false},
        {0.9, {0.0, 0.5}, {0, 0}, false},
        {-0.5, {1.0, 0.2}, {13, 7}, false},
        {QFEffect::halfTurn + 0.4, {0.5, 0.5}, {0, 0}, true}, // the back, mirrored
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rotation);
        QFAnimationView view;
        view.resize(500, 400);
        // Must equal the distance passed to layer.transform() below; with two different distances
        // the two pictures could not agree.
        view.rootLayer().perspectiveDistance = QFEffect::perspectiveDistance;
        QFEffectLayer layer;
        layer.contents = contents;
        layer.frame = QRectF(120, 110, 240, 160);
        layer.anchorPoint = c.anchorPoint;
        layer.rotation = c.rotation;
        layer.doubleSided = c.doubleSided;
        // The view gets a copy of the layer, so the local one stays free to build the expected
        // picture.
        view.rootLayer().sublayers = {layer};
        QImage drawn(500, 400, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        {
            QPainter painter(&drawn);
            // Drawing goes through the view here. The painter's scope closes before the pixels are
            // read, which ends the painting on the image.
            painter.translate(c.translation);
            view.paintLayers(painter);
        }
        QImage expected(500, 400, QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::transparent);
        {
            QPainter painter(&expected);
            painter.translate(c.translation);
            // Combining puts the layer's turn before the translation already set, so the picture
            // is turned first and then shifted, as it must be in the view.
            painter.setTransform(layer.transform(QFEffect::perspectiveDistance), true);
            painter.drawImage(layer.frame, layer.contents);
        }
        int painted = 0;
        int differing = 0;
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 500; ++x) {
                const QRgb a = drawn.pixel(x, y);
                const QRgb b = expected.pixel(x, y);
                painted += qAlpha(b) > 0;
                differing += a != b;
            }
        // Makes sure there is a picture to compare. From 5000 pixels on, the two per cent allowed
        // below are at least 100 pixels, enough for rounding at the edges of the bands.
        ASSERT_GT(painted, 5000);
        // Sampling boundaries may fall a hair apart at a band's edge.
        EXPECT_LT(differing, painted / 50) << differing << " of " << painted;
        // The count alone could miss a shifted edge: one column of some 160 pixels is under two
        // per cent of 20000. So the outer columns are compared too.
        EXPECT_NEAR(paintedColumns(drawn).first, paintedColumns(expected).first, 1);
        EXPECT_NEAR(paintedColumns(drawn).second, paintedColumns(expected).second, 1);
    }
}

TEST(EffectLayers, ATurnedLayerIsForeshortenedInPerspectiveAndItsBackIsNotDrawn)
{
    QFAnimationView view;
    view.resize(400, 300);
    view.rootLayer().perspectiveDistance = QFEffect::perspectiveDistance;
    QFEffectLayer layer;
    layer.contents = QImage(200, 100, QImage::Format_ARGB32_Premultiplied);
    layer.contents.fill(Qt::red);
    layer.frame = QRectF(100, 100, 200, 100);
    layer.doubleSided = false;
    view.rootLayer().sublayers = {layer};
    // Each call paints onto a new transparent image and captures the view by reference, so it
    // shows the layer as it is at that moment.
    const auto draw = [&] {
        QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        view.paintLayers(painter);
        return image;
    };
    // Unturned, the frame starts at x = 100 and is 200 wide, so the last painted column is 299.
    EXPECT_EQ(paintedColumns(draw()), std::make_pair(100, 299));
    // The change goes to the view's own copy; `layer` no longer matters. The cosine of 60° is 0.5,
    // so about 100 columns remain around x = 200, roughly 150 to 249. Perspective widens the near
    // half and narrows the far one, hence the margin of 12.
    view.rootLayer().sublayers[0].rotation = std::acos(0.5); // 60°: half as wide, seen in perspective
    const auto [first, last] = paintedColumns(draw());
    EXPECT_GT(first, 140);
    EXPECT_LT(last, 260);
    EXPECT_NEAR(last - first + 1, 100, 12);
    EXPECT_NEAR((first + last) / 2.0, 200, 12);
    view.rootLayer().sublayers[0].rotation = QFEffect::halfTurn;
    EXPECT_EQ(paintedColumns(draw()).second, -1);
    // Same angle, other flag: the back now appears, so the empty picture before came from the
    // single-sided setting and not from the geometry.
    view.rootLayer().sublayers[0].doubleSided = true;
    EXPECT_NE(paintedColumns(draw()).second, -1);
}

} // namespace
