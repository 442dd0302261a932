// Animating views: the gate in its order, the frames between the two
// snapshots, slow motion under Shift, the state after a transition, a change
// asked for while one runs, focus during a transition, and the defaults that
// a layout sets again.

#include "ZRFoundation/controls/effects/ZRAnimatingViews.h"

#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/ui/ZRModifierState.h"
#include "tests/support/TestSupport.h"
#include "tests/views/DefaultLibraryTestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace zr::test::effects {

// A view with a method an overlay can call: it takes the object's name.
class NamedView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // Has to be invokable, because the overlay is given the method as a string and Qt finds it by
    // name through the meta-object. A null object clears the name.
    Q_INVOKABLE void adoptName(QObject* object)
    {
        setObjectName(object ? object->objectName() : QString());
        // Drawn differently afterwards, so the two snapshots differ.
        setAutoFillBackground(true);
    }
};

} // namespace zr::test::effects

namespace {

using zr::test::effects::NamedView;

// Fills a plain widget with one colour, so a grab of the view holding it can be compared pixel by
// pixel with solidImage().
QWidget* solid(QColor colour, QWidget* parent = nullptr)
{
    auto* view = new QWidget(parent);
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, colour);
    view->setPalette(palette);
    return view;
}

// The default size is the one the tests give their views. Each call makes new image data with its
// own cache key, even for an equal colour; the test of the image view relies on that.
QImage solidImage(QColor colour, QSize size = QSize(80, 60))
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// Runs `during` once from inside the transition's own event loop (or, when
// no transition runs, right after the call), and ends a transition it finds
// unless asked to leave it.
template <class View> class Probe {
public:
    // Build the probe before asking for the change. The changing call does not return until its
    // transition is over, so a zero timer set beforehand is the way into the loop that runs inside
    // it. The timer captures this object, so the probe must still exist when it fires; calling
    // sawTransition() before the end of the scope sees to that.
    explicit Probe(View& view, std::function<void(View&)> during = {})
        : m_view(view)
        , m_during(std::move(during))
    {
        QTimer::singleShot(0, [this] { fire(); });
    }
    // Lets the zero timer fire when no transition ran.
    bool sawTransition()
    {
        // If a transition ran, the timer has already fired inside it. If none ran, it is still
        // pending; it fires here, finds no animation and leaves the answer at false.
        QCoreApplication::processEvents();
        return m_sawTransition;
    }

private:
    void fire()
    {
        // The view has an animation only while a transition runs, so a null pointer here means
        // that the gate stopped it.
        ZRViewAnimation* animation = m_view.animation();
        m_sawTransition = animation != nullptr;
        if (!animation)
            return;
        m_sawFilter = m_view.transitionFilter() != nullptr;
        if (m_during)
            m_during(m_view);
        // The animation is asked for again because the callback may have ended or replaced it.
        // Moving the time to the full duration stops it, which lets the waiting call return at
        // once instead of after the real duration.
        if (ZRViewAnimation* still = m_view.animation(); still && still->state() != QAbstractAnimation::Stopped)
            still->setCurrentTime(still->totalDuration());
    }

    View& m_view;
    std::function<void(View&)> m_during;
    bool m_sawTransition = false;
    bool m_sawFilter = false;
};

// The animation stopped at a share of its duration.
void holdAt(ZRViewAnimation* animation, double share)
{
    // Pausing keeps the frame still while it is grabbed. At 300 ms a share of 0.5 sets the time to
    // 150.
    if (animation->state() == QAbstractAnimation::Running)
        animation->pause();
    animation->setCurrentTime(static_cast<int>(std::lround(share * animation->duration())));
}

int largestChannelDifference(const QImage& a, const QImage& b)
{
    // 256 is more than two channel values can differ, so images of different sizes fail whatever
    // limit the caller sets.
    if (a.size() != b.size())
        return 256;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            // Keeps the largest difference over red, green and blue; alpha is left out. Between
            // (200, 40, 10) and (10, 90, 220) the differences are 190, 50 and 210, so the result
            // is 210.
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

// Gives each test a new default library, because the setting that allows transitions is stored in
// its metadata.
class AnimatingViewsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        library = zr::test::openFreshDefaultLibrary();
        ASSERT_TRUE(library);
    }
    void TearDown() override
    {
        // The test's own reference goes first and then the default coordinator is reset, so
        // nothing of this library is carried into the next test.
        library.reset();
        ZRLibraryStoreCoordinator::resetDefaultCoordinator();
    }
    void setVisualEffects(const char* value)
    {
        // The value comes first and the key second; both are strings, so the compiler would not
        // notice if they were swapped.
        ASSERT_TRUE(library->setMetadataValue(QString::fromLatin1(value), QString::fromLatin1(ZRPlayVisualEffectsKey)));
    }

    std::shared_ptr<ZRLibraryStoreCoordinator> library;
};

TEST_F(AnimatingViewsTest, ANewLibraryPlaysTransitionsAndEachTestOfTheGateCanStopOne)
{
    EXPECT_TRUE(ZRViewTransition::visualEffectsEnabled());
    struct Case {
        const char* name;
        bool animate;
        std::int32_t style;
        const char* setting; // null: left as the new library has it
        bool sameView;
        bool animates;
    };
    // The first row passes every test of the gate. Those that expect no transition each change a
    // single condition from it, so a failure names the test that let it through. The stored
    // setting is text: "NO" and "0" mean off, "1" means on.
    const Case cases[] = {
        {"all pass", true, 3, nullptr, false, true},
        {"animate NO", false, 3, nullptr, false, false},
        {"style 0", true, 0, nullptr, false, false},
        {"setting NO", true, 3, "NO", false, false},
        {"setting 0", true, 3, "0", false, false},
        {"setting 1", true, 5, "1", false, true},
        {"same view", true, 3, nullptr, true, false},
    };
    for (const Case& c : cases) {
        if (c.setting)
            setVisualEffects(c.setting);
        ZRAnimatingBox box;
        box.resize(80, 60);
        QWidget* first = solid(Qt::red);
        // The first content is set without animation, so the one change the probe can see is the
        // one under test.
        box.setContentView(first, false);
        box.setTransitionStyle(c.style);
        // For the same view the box is given the widget it already holds, which leaves nothing to
        // animate between.
        QWidget* next = c.sameView ? first : solid(Qt::blue);
        Probe<ZRAnimatingBox> probe(box);
        box.setContentView(next, c.animate);
        EXPECT_EQ(probe.sawTransition(), c.animates) << c.name;
        // The gate decides only about the animation; the content is changed in either case.
        EXPECT_EQ(box.contentView(), next) << c.name;
        // The rows share one library, so a row that switched the effects off has to switch them on
        // for the next one.
        setVisualEffects("YES");
    }
}

TEST_F(AnimatingViewsTest, AMissingSettingCountsAsOff)
{
    // A new library has the effects on, yet they are off once the key is removed. So the "on"
    // comes from a stored value and not from a fallback used when reading.
    library->removeMetadataForKey(QString::fromLatin1(ZRPlayVisualEffectsKey));
    EXPECT_FALSE(ZRViewTransition::visualEffectsEnabled());
    ZRAnimatingImageView view;
    view.resize(80, 60);
    Probe<ZRAnimatingImageView> probe(view);
    // No second argument: setImage() asks for an animation by default, and here the missing
    // setting alone prevents it.
    view.setImage(solidImage(Qt::blue));
    EXPECT_FALSE(probe.sawTransition());
}

TEST_F(AnimatingViewsTest, TheFramesRunFromTheOldSnapshotToTheNewWithTheNewViewUndrawn)
{
    ZRAnimatingBox box;
    box.resize(80, 60);
    box.setContentView(solid(QColor(200, 40, 10)), false);
    QWidget* next = solid(QColor(10, 90, 220));
    const QImage oldPicture = solidImage(QColor(200, 40, 10));
    const QImage newPicture = solidImage(QColor(10, 90, 220));
    QImage atStart, halfway, atEnd;
    // Starts as true, the failing value, so the check below cannot pass without the callback
    // having run.
    bool newViewShownDuring = true;
    Probe<ZRAnimatingBox> probe(box, [&](ZRAnimatingBox& running) {
        // The new view may be kept from drawing either by being hidden or by a graphics effect;
        // one of the two is enough.
        newViewShownDuring = !next->isHidden() && !next->graphicsEffect();
        holdAt(running.animation(), 0.0);
        atStart = running.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        holdAt(running.animation(), 0.5);
        halfway = running.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        holdAt(running.animation(), 0.999);
        atEnd = running.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    });
    // Returns after the transition, so the three pictures are filled in by the next line.
    box.setContentView(next);
    ASSERT_TRUE(probe.sawTransition());
    EXPECT_FALSE(newViewShownDuring);
    // The first frame must be the old picture exactly. Later frames are blended, and one step per
    // channel is allowed for rounding.
    EXPECT_EQ(largestChannelDifference(atStart, oldPicture), 0);
    EXPECT_LE(largestChannelDifference(atEnd, newPicture), 1);
    // Halfway, each channel is the mean of both colours: (200 + 10) / 2 = 105, (40 + 90) / 2 = 65
    // and (10 + 220) / 2 = 115.
    const QImage mean = solidImage(QColor(105, 65, 115));
    EXPECT_LE(largestChannelDifference(halfway, mean), 1);

    // Afterwards the new content is shown as it is, and the transition state
    // is gone.
    EXPECT_EQ(box.contentView(), next);
    EXPECT_FALSE(next->isHidden());
    EXPECT_EQ(next->graphicsEffect(), nullptr);
    EXPECT_EQ(box.animation(), nullptr);
    EXPECT_EQ(box.transitionFilter(), nullptr);
    EXPECT_FALSE(box.slowMotionDemo());
    EXPECT_EQ(box.imageRect(), QRect(0, 0, 80, 60));
    // With the transition over, the box draws its content directly, so this grab must match
    // without any allowance.
    EXPECT_EQ(largestChannelDifference(box.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                  newPicture),
        0);
}

TEST_F(AnimatingViewsTest, HoldingShiftMakesTheTransitionTenTimesAsLong)
{
    // A real, exposed window is needed here, because the key events are sent to its window handle.
    QWidget window;
    window.resize(100, 100);
    auto* box = new ZRAnimatingBox(&window);
    box->resize(80, 60);
    box->setContentView(solid(Qt::red), false);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The round with Shift comes first, so the second one also shows that the slow motion does not
    // carry over.
    for (bool shift : {true, false}) {
        if (shift)
            QTest::keyPress(window.windowHandle(), Qt::Key_Shift, Qt::ShiftModifier);
        // Makes sure the simulated key has reached the state the views read; otherwise the
        // durations below would say nothing about Shift.
        ASSERT_EQ(zr::ui::shiftKeyDown(), shift);
        int duration = 0;
        bool slow = false;
        Probe<ZRAnimatingBox> probe(*box, [&](ZRAnimatingBox& running) {
            duration = running.animation()->duration();
            slow = running.slowMotionDemo();
        });
        // Shift is held when the transition starts, and the release comes after this call has
        // returned. The probe ends the animation early, so the slow round does not take its three
        // seconds.
        box->setContentView(solid(Qt::blue));
        if (shift)
            QTest::keyRelease(window.windowHandle(), Qt::Key_Shift, Qt::NoModifier);
        ASSERT_TRUE(probe.sawTransition());
        // The box's default of 0.3 s is 300 ms, and ten times that is 3000.
        EXPECT_EQ(duration, shift ? 3000 : 300);
        EXPECT_EQ(slow, shift);
        EXPECT_FALSE(box->slowMotionDemo());
    }
}

TEST_F(AnimatingViewsTest, AChangeAskedForDuringATransitionIsMadeAtOnceAndEndsTheRunningOne)
{
    ZRAnimatingBox box;
    box.resize(80, 60);
    box.setContentView(solid(Qt::red), false);
    QWidget* second = solid(Qt::green);
    QWidget* third = solid(Qt::blue);
    // Starts as true so that the expectation of false can only be met by the callback.
    bool nestedRan = true;
    bool thirdAtOnce = false;
    Probe<ZRAnimatingBox> probe(box, [&](ZRAnimatingBox& running) {
        ZRViewAnimation* outer = running.animation();
        // A second probe, set before the nested change, looks for a transition started by that
        // change.
        Probe<ZRAnimatingBox> inner(running);
        running.setContentView(third);
        thirdAtOnce = running.contentView() == third;
        // While the outer call is still on the stack the view may well hold the outer animation,
        // so seeing one is not enough: a nested transition would show as a different object.
        nestedRan = inner.sawTransition() && running.animation() != outer;
        // The running animation was taken to its end by the nested change and not left to finish
        // later.
        EXPECT_EQ(outer->currentTime(), outer->totalDuration());
    });
    box.setContentView(second);
    ASSERT_TRUE(probe.sawTransition());
    EXPECT_TRUE(thirdAtOnce);
    EXPECT_FALSE(nestedRan);
    // When the outer call returns it must not bring its own content back: the later request wins.
    // The second view ends hidden and without the effect that may have kept it undrawn.
    EXPECT_EQ(box.contentView(), third);
    EXPECT_FALSE(third->isHidden());
    EXPECT_TRUE(second->isHidden());
    EXPECT_EQ(second->graphicsEffect(), nullptr);
    EXPECT_EQ(box.animation(), nullptr);
}

TEST_F(AnimatingViewsTest, TheTabViewAnimatesOnlyWhenAskedAndNeverOnRemoval)
{
    ZRAnimatingTabView tabs;
    tabs.resize(80, 60);
    QWidget* one = solid(Qt::red);
    QWidget* two = solid(Qt::blue);
    QWidget* three = solid(Qt::green);
    tabs.addWidget(one);
    tabs.addWidget(two);
    tabs.addWidget(three);
    struct Case {
        const char* name;
        std::function<void()> change;
        QWidget* selected;
        bool animates;
    };
    // The rows run in order on the same tab view, and each starts from the page the previous one
    // selected: two, one, one again, three, and two after the removal. A new row in the middle
    // changes what the later ones start from.
    const Case cases[] = {
        {"plain selection", [&] { tabs.selectTabViewItem(two); }, two, false},
        {"animate YES", [&] { tabs.selectTabViewItem(one, true); }, one, true},
        {"the selected item", [&] { tabs.selectTabViewItem(one, true); }, one, false},
        {"animations disabled",
            [&] {
                // Disabling wins over the explicit request to animate. It is switched back at once
                // so that the removal row is tested with animations allowed.
                tabs.setDisableAnimations(true);
                tabs.selectTabViewItem(three, true);
                tabs.setDisableAnimations(false);
            },
            three, false},
        {"removal of the selected item", [&] { tabs.removeTabViewItem(three); }, two, false},
    };
    for (const Case& c : cases) {
        Probe<ZRAnimatingTabView> probe(tabs);
        c.change();
        EXPECT_EQ(probe.sawTransition(), c.animates) << c.name;
        EXPECT_EQ(tabs.currentWidget(), c.selected) << c.name;
        // Whether or not it was animated, the selected page has to end up shown and free of a
        // graphics effect, or it would stay blank.
        EXPECT_FALSE(tabs.currentWidget()->isHidden()) << c.name;
        EXPECT_EQ(tabs.currentWidget()->graphicsEffect(), nullptr) << c.name;
    }
    EXPECT_FALSE(tabs.disableAnimations());
    // The removed page is no longer known to the tab view.
    EXPECT_EQ(tabs.indexOf(three), -1);
}

TEST_F(AnimatingViewsTest, FocusStaysWithTheNewPageWhileTheFramesDraw)
{
    QWidget window;
    window.resize(200, 100);
    auto* tabs = new ZRAnimatingTabView(&window);
    tabs->resize(200, 100);
    auto* first = new QLineEdit(QStringLiteral("first"));
    auto* second = new QLineEdit(QStringLiteral("second"));
    tabs->addWidget(first);
    tabs->addWidget(second);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Focus begins on the old page, so finding it on the new one later means that it really moved.
    first->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), first);
    QWidget* focusDuring = nullptr;
    bool typedDuring = false;
    Probe<ZRAnimatingTabView> probe(*tabs, [&](ZRAnimatingTabView&) {
        // A widget gets the focus only while it is visible, so this works only if the new page is
        // kept from drawing by other means than hiding it.
        second->setFocus();
        QCoreApplication::processEvents();
        focusDuring = QApplication::focusWidget();
        // Typing goes one step further than asking for the focus widget: the new page has to take
        // input while the frames still cover it.
        QTest::keyClicks(second, QStringLiteral("!"));
        typedDuring = second->text() == QStringLiteral("second!");
    });
    tabs->selectTabViewItem(second, true);
    ASSERT_TRUE(probe.sawTransition());
    EXPECT_EQ(focusDuring, second);
    EXPECT_TRUE(typedDuring);
    // The end of the transition must not hand the focus back or drop it.
    EXPECT_EQ(QApplication::focusWidget(), second);
}

TEST_F(AnimatingViewsTest, TheOverlayCoversTheViewWhileTheMethodChangesIt)
{
    QWidget window;
    window.resize(120, 90);
    auto* target = new NamedView(&window);
    target->setGeometry(0, 0, 120, 90);
    // The overlay's home, outside the target's window, so the test can see it move over and come
    // back.
    QWidget owner;
    auto* overlay = new ZRAnimatingOverlayView(&owner);
    overlay->setGeometry(0, 0, 120, 90);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    struct Case {
        const char* name;
        const char* selector;
        std::int32_t style;
        bool animates;
        QString nameAfter;
    };
    // Without a method the transition still runs and the name stays empty. With style 0 nothing is
    // animated, but the method is called all the same.
    const Case cases[] = {{"a method", "adoptName", 3, true, QStringLiteral("renamed")},
        {"no method", nullptr, 3, true, QString()}, {"style 0", "adoptName", 0, false, QStringLiteral("renamed")}};
    for (const Case& c : cases) {
        // Cleared in every row, otherwise the name set by the first row would be found again in
        // the second, which expects none.
        target->setObjectName(QString());
        overlay->setTransitionStyle(c.style);
        QObject argument;
        argument.setObjectName(QStringLiteral("renamed"));
        bool coveredDuring = false;
        QString nameDuring;
        Probe<ZRAnimatingOverlayView> probe(*overlay, [&](ZRAnimatingOverlayView& running) {
            // Covering means three things together: the overlay is a child of the target, it is
            // visible, and it is the last of the children, which Qt draws on top of its siblings.
            coveredDuring = running.parentWidget() == target && running.isVisible()
                && target->children().last() == &running;
            nameDuring = target->objectName();
        });
        overlay->animateSelector(c.selector, &argument, target);
        EXPECT_EQ(probe.sawTransition(), c.animates) << c.name;
        EXPECT_EQ(target->objectName(), c.nameAfter) << c.name;
        // The values recorded during the run exist only if a transition ran; without one the
        // callback was not called.
        if (c.animates) {
            EXPECT_TRUE(coveredDuring) << c.name;
            EXPECT_EQ(nameDuring, c.nameAfter) << c.name; // the change is made before the frames
            EXPECT_EQ(overlay->imageRect(), QRect(0, 0, 120, 90)) << c.name;
        }
        // Back with its owner and hidden, in the row without animation as well. Left as a child of
        // the target it would be deleted together with it.
        EXPECT_EQ(overlay->parentWidget(), &owner) << c.name;
        EXPECT_FALSE(overlay->isVisible()) << c.name;
        EXPECT_EQ(overlay->animation(), nullptr) << c.name;
    }
}

TEST_F(AnimatingViewsTest, TheSameImageAgainDoesNotAnimateAndANewOneDoes)
{
    ZRAnimatingImageView view;
    view.resize(80, 60);
    const QImage first = solidImage(Qt::red);
    view.setImage(first, false);
    struct Case {
        const char* name;
        QImage image;
        bool animates;
    };
    const QImage copy = first; // shares the data: the same image
    // Both images look the same, so what counts is the identity of the data and not the pixels:
    // the copy shares its cache key with the image shown, the newly filled one has another.
    const Case cases[] = {
        {"the same image", copy, false}, {"an equal new image", solidImage(Qt::red), true}};
    for (const Case& c : cases) {
        Probe<ZRAnimatingImageView> probe(view);
        view.setImage(c.image);
        EXPECT_EQ(probe.sawTransition(), c.animates) << c.name;
        // The view takes over the image it was given even when nothing was animated.
        EXPECT_EQ(view.image().cacheKey(), c.image.cacheKey()) << c.name;
    }
    EXPECT_EQ(view.imageRect(), QRect(0, 0, 80, 60));
}

// Needs no library and so no fixture: only properties are read and set here, and no transition is
// asked for.
TEST(AnimatingViewDefaults, ALayoutSetsTheStyleAndDurationAgain)
{
    ZRAnimatingBox box;
    ZRAnimatingImageView image;
    ZRAnimatingTabView tabs;
    ZRAnimatingOverlayView overlay;
    struct Case {
        const char* name;
        // The four classes are reached through functions, so one loop can test them; only
        // awakeFromLayout() is called through a common base.
        std::function<void(std::int32_t, double)> set;
        std::function<std::pair<std::int32_t, double>()> get;
        ZRLayoutAwakable* awakable;
        double duration;
    };
    // The default style is 3 for all four, while each has its own default duration in seconds.
    const Case cases[] = {
        {"box", [&](std::int32_t s, double d) { box.setTransitionStyle(s), box.setTransitionDuration(d); },
            [&] { return std::make_pair(box.transitionStyle(), box.transitionDuration()); }, &box, 0.3},
        {"image", [&](std::int32_t s, double d) { image.setTransitionStyle(s), image.setTransitionDuration(d); },
            [&] { return std::make_pair(image.transitionStyle(), image.transitionDuration()); }, &image, 0.5},
        {"tabs", [&](std::int32_t s, double d) { tabs.setTransitionStyle(s), tabs.setTransitionDuration(d); },
            [&] { return std::make_pair(tabs.transitionStyle(), tabs.transitionDuration()); }, &tabs, 0.15},
        {"overlay",
            [&](std::int32_t s, double d) { overlay.setTransitionStyle(s), overlay.setTransitionDuration(d); },
            [&] { return std::make_pair(overlay.transitionStyle(), overlay.transitionDuration()); }, &overlay, 0.25},
    };
    for (const Case& c : cases) {
        // Checked before the change as well, so the values after awakeFromLayout() are known to be
        // the ones a new view starts with.
        EXPECT_EQ(c.get(), std::make_pair(std::int32_t(3), c.duration)) << c.name;
        // Both values differ from the defaults, so the call below has something to undo. For a
        // caller this means that a style or duration of its own must be set after the layout has
        // woken the view; set earlier, it is replaced.
        c.set(6, 9.0);
        c.awakable->awakeFromLayout();
        EXPECT_EQ(c.get(), std::make_pair(std::int32_t(3), c.duration)) << c.name;
    }
}

} // namespace

#include "ZRAnimatingViewsTest.moc"
