/*
 * Exercises the free functions that work on widget trees: subview order, pixel alignment, layout
 * constraints, collapsing, scrolling, drawing into images, fonts and notifications. Most tests
 * build a small tree on the stack, call one function and read the result back from widget
 * geometry, constraint constants or image pixels. Where a result arrives through the event loop,
 * as with layout, scroll ranges and animated heights, the test runs the loop until a condition
 * holds before it goes on. The log sink and the notification centre outlive a single test, so the
 * tests that use them undo their registrations before they end.
 */
#include "ZRFoundation/views/extensions/ZRViewExtensions.h"

#include "platform/core/ZRLog.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Subviews named by one letter each, in the order given.
struct LetterViews {
    // Owns the widgets created under it and those inserted later, as Qt parents delete their
    // children.
    QWidget parent;
    QHash<QChar, QWidget*> views;

    explicit LetterViews(const QString& letters)
    {
        for (QChar letter : letters)
            make(letter, &parent);
    }

    // The letter is stored as the object name too, which is what order() reads back.
    QWidget* make(QChar letter, QWidget* under)
    {
        auto* view = new QWidget(under);
        view->setObjectName(QString(letter));
        views.insert(letter, view);
        return view;
    }

    // Translates a letter of a test case into a pointer. '-' gives null, a known letter gives its
    // existing widget, and an unknown one gives a new widget without a parent, which is therefore
    // not yet a subview.
    QWidget* view(QChar letter)
    {
        return letter == QLatin1Char('-') ? nullptr : (views.contains(letter) ? views[letter] : make(letter, nullptr));
    }

    // Joins the names in subview order. A missing, misplaced or repeated view changes the string,
    // so a single comparison covers all three.
    QString order() const
    {
        QString letters;
        for (QWidget* subview : zr::views::subviews(&parent))
            letters += subview->objectName();
        return letters;
    }
};

// A widget painted all in one colour.
class ColourView : public QWidget {
public:
    ColourView(QColor colour, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_colour(colour)
    {
    }
    // Fills its whole area, so the colour of a pixel tells which widget was drawn there last.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), m_colour);
    }

private:
    QColor m_colour;
};

} // namespace

struct SubviewOrderCase {
    const char* start;
    bool after;
    char moved;   // inserted or moved view
    char sibling; // '-' for none, a letter not in start for an absent one
    const char* expected;
};

void PrintTo(const SubviewOrderCase& c, std::ostream* out)
{
    *out << c.start << (c.after ? " after " : " before ") << c.sibling << " insert " << c.moved;
}

class SubviewOrder : public ::testing::TestWithParam<SubviewOrderCase> {};

TEST_P(SubviewOrder, InsertsNextToTheSiblingAndNeverDuplicates)
{
    const SubviewOrderCase c = GetParam();
    LetterViews views(QString::fromLatin1(c.start));
    QWidget* moved = views.view(QLatin1Char(c.moved));
    QWidget* sibling = views.view(QLatin1Char(c.sibling));
    if (c.after)
        zr::views::insertSubviewAfter(&views.parent, moved, sibling);
    else
        zr::views::insertSubviewBefore(&views.parent, moved, sibling);
    EXPECT_EQ(views.order(), QString::fromLatin1(c.expected));
    // An 'X' starts without a parent, so the insertion has to adopt it as well as place it.
    EXPECT_EQ(moved->parentWidget(), &views.parent);
}

// With a null or absent sibling, "after" means at the end and "before" means at the front. A view
// that is already a subview is moved: taking A out of ABC and putting it before C gives BAC, and
// after C gives BCA.
INSTANTIATE_TEST_SUITE_P(Cases, SubviewOrder,
    ::testing::Values(SubviewOrderCase{"ABC", true, 'X', 'A', "AXBC"}, SubviewOrderCase{"ABC", true, 'X', 'C', "ABCX"},
        SubviewOrderCase{"ABC", true, 'X', 'Z', "ABCX"}, SubviewOrderCase{"ABC", true, 'X', '-', "ABCX"},
        SubviewOrderCase{"ABC", true, 'A', 'C', "BCA"}, SubviewOrderCase{"ABC", true, 'C', 'A', "ACB"},
        SubviewOrderCase{"ABC", false, 'X', 'C', "ABXC"}, SubviewOrderCase{"ABC", false, 'X', 'B', "AXBC"},
        SubviewOrderCase{"ABC", false, 'X', 'A', "XABC"}, SubviewOrderCase{"ABC", false, 'X', 'Z', "XABC"},
        SubviewOrderCase{"ABC", false, 'C', 'B', "ACB"}, SubviewOrderCase{"ABC", false, 'A', 'C', "BAC"},
        SubviewOrderCase{"", false, 'X', '-', "X"}));

TEST(ViewPixelAlignment, AnEmptySideIsAlignedAgainAsATenthAndAnswersOnePixel)
{
    QWidget view;
    // Width 0: asked again with 0.1, which covers one pixel.
    EXPECT_EQ(zr::views::pixelAlignedRect(&view, QRectF(3.3, 4.2, 0, 5)), QRectF(3, 4, 1, 5));
    // A negative width is treated like an empty one, and each side is corrected separately, so
    // both come out as 1.
    EXPECT_EQ(zr::views::pixelAlignedRect(&view, QRectF(3.3, 4.2, -2, 0)), QRectF(3, 4, 1, 1));
    // The edges are rounded, not the size. Horizontally 3.3 and 13.7 become 3 and 14, which gives
    // a width of 11 although 10.4 alone would round to 10. Vertically 4.6 and 9.8 become 5 and 10.
    EXPECT_EQ(zr::views::pixelAlignedRect(&view, QRectF(3.3, 4.6, 10.4, 5.2)), QRectF(3, 5, 11, 5));
}

// The rectangles are in logical units, and ratio is the number of device pixels per unit. At a
// ratio of 2 an edge may therefore lie on a half unit.
struct BackingCase {
    QRectF rect;
    qreal ratio;
    zr::views::ZRPixelAlignment alignment;
    QRectF expected;
};

class BackingAlignment : public ::testing::TestWithParam<BackingCase> {};

TEST_P(BackingAlignment, PutsEdgesOnDevicePixels)
{
    const BackingCase c = GetParam();
    EXPECT_EQ(zr::views::backingAlignedRect(c.rect, c.ratio, c.alignment), c.expected);
}

// In the first case the edges 0.3 and 2.7 are 0.6 and 5.4 in device pixels, round to 1 and 5, and
// come back as 0.5 and 2.5, a width of 2. In the fourth, rounding 0.2 and 0.4 inward would make
// the edges cross at 1 and 0, and the expected width is 0 rather than a negative one.
INSTANTIATE_TEST_SUITE_P(Cases, BackingAlignment,
    ::testing::Values(BackingCase{{0.3, 0.3, 2.4, 2.4}, 2, zr::views::ZRPixelAlignment::Nearest, {0.5, 0.5, 2, 2}},
        BackingCase{{0.3, 0.3, 2.4, 2.4}, 1, zr::views::ZRPixelAlignment::Outward, {0, 0, 3, 3}},
        BackingCase{{0.3, 0.3, 2.4, 2.4}, 1, zr::views::ZRPixelAlignment::Inward, {1, 1, 1, 1}},
        BackingCase{{0.2, 0, 0.2, 0}, 1, zr::views::ZRPixelAlignment::Inward, {1, 0, 1, 0}},
        BackingCase{{1.2, 0, 0.1, 0}, 2, zr::views::ZRPixelAlignment::Nearest, {1, 0, 0.5, 0}}));

TEST(ViewConstraints, HorizontalSearchIgnoresSizeRelationsAndLooksUpToTheTop)
{
    QWidget top;
    auto* middle = new QWidget(&top);
    auto* a = new QWidget(middle);
    auto* b = new QWidget(middle);
    // Has no parent, so it shares no ancestor with the others and must be deleted by hand at the
    // end.
    auto* stranger = new QWidget;
    // A width relation between the two, held by their parent: not horizontal.
    ZRLayoutConstraint::add(middle,
        new ZRLayoutConstraint(a, ZRLayoutAttribute::Width, b, ZRLayoutAttribute::Width, 1, 0));
    // A vertical one.
    auto* vertical = new ZRLayoutConstraint(b, ZRLayoutAttribute::Top, a, ZRLayoutAttribute::Bottom, 1, 8);
    ZRLayoutConstraint::add(middle, vertical);
    // Leading to trailing, held by the grandparent, with b as first item.
    auto* spacing = new ZRLayoutConstraint(b, ZRLayoutAttribute::Leading, a, ZRLayoutAttribute::Trailing, 1, 12);
    ZRLayoutConstraint::add(&top, spacing);
    auto* second = new ZRLayoutConstraint(a, ZRLayoutAttribute::CenterX, b, ZRLayoutAttribute::CenterX, 1, 0);
    ZRLayoutConstraint::add(&top, second);

    // The order of the two arguments doesn't matter, although b is the first item of the
    // constraint. The search also has to go on past middle, which holds constraints between the
    // two views but no horizontal one.
    EXPECT_EQ(zr::views::horizontalConstraintWithView(a, b), spacing);
    EXPECT_EQ(zr::views::horizontalConstraintWithView(b, a), spacing);
    // All matches are returned, in the order in which they were added to the holder.
    EXPECT_EQ(zr::views::horizontalConstraintsWithView(a, b), (QList<ZRLayoutConstraint*>{spacing, second}));
    EXPECT_EQ(zr::views::verticalConstraintWithView(a, b), vertical);
    // With no match the list form answers nullopt instead of an empty list, and the single form
    // answers null.
    EXPECT_EQ(zr::views::horizontalConstraintsWithView(a, stranger), std::nullopt);
    EXPECT_EQ(zr::views::horizontalConstraintWithView(a, stranger), nullptr);
    EXPECT_EQ(zr::views::sharedAncestor(a, b), middle);
    // A view counts among its own ancestors here, so a child and its parent share the parent
    // itself.
    EXPECT_EQ(zr::views::sharedAncestor(a, middle), middle);
    delete stranger;
}

TEST(ViewConstraints, OwnSizeConstraintsAreFoundAndAppliedAsFixedSizes)
{
    QWidget holder;
    auto* view = new QWidget(&holder);
    // A constraint the view holds with another first item is not its own.
    auto* other = new QWidget(&holder);
    // The view holds this height constraint, but its first item is another widget. A lookup that
    // went by the holder alone would wrongly return it.
    ZRLayoutConstraint::add(view,
        new ZRLayoutConstraint(other, ZRLayoutAttribute::Height, nullptr, ZRLayoutAttribute::NotAnAttribute, 1, 5));
    EXPECT_EQ(zr::views::heightConstraint(view), nullptr);
    ZRLayoutConstraint* height = zr::views::addSizeConstraint(view, ZRLayoutAttribute::Height, 30);
    ZRLayoutConstraint* width = zr::views::addSizeConstraint(view, ZRLayoutAttribute::Width, 70);
    EXPECT_EQ(zr::views::heightConstraint(view), height);
    EXPECT_EQ(zr::views::widthConstraint(view), width);
    // The minimum and the maximum both follow the constant, which is what fixes the size.
    EXPECT_EQ(view->minimumHeight(), 30);
    EXPECT_EQ(view->maximumWidth(), 70);
    height->setConstant(12);
    // A later change of the constant reaches the widget at once, without a pass through the event
    // loop.
    EXPECT_EQ(view->maximumHeight(), 12);
}

TEST(ViewConstraints, ASubviewHeldToTheFourEdgesFillsItsSuperview)
{
    QWidget holder;
    holder.resize(200, 100);
    // Created without a parent; the call below has to make it a child as well as constrain it.
    auto* subview = new QWidget;
    zr::views::addSubviewConstrainedToSuperviewEdges(&holder, subview);
    const QList<ZRLayoutConstraint*> held = ZRLayoutConstraint::constraintsOf(&holder);
    // Ends the test if the number is wrong, because the loop below indexes the list up to 3.
    ASSERT_EQ(held.size(), 4);
    // The order in which the constraints are added is checked too: left, right, top, bottom, each
    // tied to the same edge of the holder.
    const ZRLayoutAttribute order[] = {
        ZRLayoutAttribute::Left, ZRLayoutAttribute::Right, ZRLayoutAttribute::Top, ZRLayoutAttribute::Bottom};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(held[i]->firstItem(), subview);
        EXPECT_EQ(held[i]->secondItem(), &holder);
        EXPECT_EQ(held[i]->firstAttribute(), order[i]);
        EXPECT_EQ(held[i]->secondAttribute(), order[i]);
    }
    holder.show();
    holder.resize(300, 150);
    // The geometry is applied while the event loop runs, so the test waits for it instead of
    // comparing straight after the resize.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return subview->geometry() == QRect(0, 0, 300, 150); }));
}

TEST(ViewCollapsing, AViewWithoutAHeightConstraintIsOnlyHidden)
{
    QWidget holder;
    auto* view = new QWidget(&holder);
    auto* width = zr::views::addSizeConstraint(view, ZRLayoutAttribute::Width, 40);
    // Qt reports a new child as hidden until its parent is first shown. Without this call the
    // isHidden() check would pass even if the function did nothing.
    holder.show();
    zr::views::hideSetHeightToZero(view);
    EXPECT_TRUE(view->isHidden());
    EXPECT_EQ(width->constant(), 40);
    // QWIDGETSIZE_MAX is Qt's default maximum, so no height limit was put on the view.
    EXPECT_EQ(view->maximumHeight(), QWIDGETSIZE_MAX);
}

TEST(ViewCollapsing, AnimatedCollapseRunsTheConstantDownAndHidesAtTheEnd)
{
    QWidget holder;
    auto* view = new QWidget(&holder);
    auto* height = zr::views::addSizeConstraint(view, ZRLayoutAttribute::Height, 40);
    holder.show();
    QList<qreal> seen;
    zr::views::hideSetHeightToZero(view, true);
    // An animated collapse returns while the view is still showing; hiding it is the last step.
    EXPECT_FALSE(view->isHidden());
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] {
        // Records the constant at every poll, so the course of the animation can be examined
        // afterwards.
        seen << height->constant();
        return view->isHidden();
    }));
    EXPECT_EQ(height->constant(), 0);
    // At least one value strictly between 0 and 40 proves that the height ran down gradually and
    // didn't jump.
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](qreal v) { return v > 0 && v < 40; }));

    // Shown again while a collapse runs: the collapse stops and the view stays.
    zr::views::showSetHeightTo(view, 40);
    zr::views::hideSetHeightToZero(view, true);
    zr::views::showSetHeightTo(view, 25, true);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return height->constant() == 25; }));
    // The goal of 25 has been reached, but a collapse that was still running could hide the view
    // later. The extra time gives it the chance to do so before the checks.
    zr::test::runMainLoopFor(100ms);
    EXPECT_FALSE(view->isHidden());
    EXPECT_EQ(view->maximumHeight(), 25);
}

TEST(ViewConstraints, SumOfConstantsIsLoggedEvenForNone)
{
    QStringList lines;
    // The sink refers to the local list, so it has to be replaced before the test returns.
    zr::log::setSink([&](ZRLogFlag, const QString& line) { lines << line; });
    QWidget view;
    auto* a = zr::views::addSizeConstraint(&view, ZRLayoutAttribute::Width, 2.5);
    auto* b = zr::views::addSizeConstraint(&view, ZRLayoutAttribute::Height, 4);
    EXPECT_EQ(zr::views::sumOfConstraintConstants({}), 0.0);
    EXPECT_EQ(zr::views::sumOfConstraintConstants({a, b}), 6.5);
    zr::log::setSink({});
    // One line for each call, the empty sum included; adding the two constraints must log nothing
    // of its own.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("Sum of 0 constraints is 0.000000: ()"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("Sum of 2 constraints is 6.500000: ("))) << lines[1].toStdString();
}

TEST(ViewScrolling, ScrollsTheEnclosingAreaToEitherEndOfTheView)
{
    QScrollArea area;
    area.resize(200, 200);
    auto* document = new QWidget;
    document->resize(180, 1000);
    auto* part = new QWidget(document);
    part->setGeometry(0, 300, 180, 400);
    area.setWidget(document);
    area.show();
    // The scroll bar has no range until the area has been laid out. Values set before that would
    // be clamped to 0.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return area.verticalScrollBar()->maximum() > 0; }));
    // Read from the widget because the frame and any scroll bars take part of the 200 pixels.
    const int viewport = area.viewport()->height();
    zr::views::scrollToBottom(part);
    // The part covers 300 to 700 in the document, so its lower edge meets the bottom of the
    // viewport at 700 minus the viewport height. A viewport 198 high, for example, would give 502.
    EXPECT_EQ(area.verticalScrollBar()->value(), 700 - viewport);
    zr::views::scrollToTop(part);
    EXPECT_EQ(area.verticalScrollBar()->value(), 300);
    zr::views::scrollToBottom(document);
    EXPECT_EQ(area.verticalScrollBar()->value(), area.verticalScrollBar()->maximum());
    zr::views::scrollToTop(document);
    EXPECT_EQ(area.verticalScrollBar()->value(), 0);

    QWidget loose;
    auto* inner = new QWidget(&loose);
    zr::views::scrollToBottom(inner); // nothing to scroll, nothing breaks
    EXPECT_EQ(inner->pos(), QPoint(0, 0));
}

TEST(ViewDrawing, DrawsTheSubviewTreeThatMeetsTheRectangleWhereItLies)
{
    QWidget root;
    root.resize(100, 100);
    auto* red = new ColourView(Qt::red, &root);
    red->setGeometry(10, 10, 40, 40);
    auto* blue = new ColourView(Qt::blue, red);
    blue->setGeometry(20, 20, 10, 10); // at (30, 30) in the root
    auto* green = new ColourView(Qt::green, &root);
    green->setGeometry(70, 70, 20, 20);
    auto* hidden = new ColourView(Qt::yellow, &root);
    hidden->setGeometry(0, 60, 10, 10);
    hidden->hide();

    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        // The rectangle ends at x = 60, so it takes in the red and blue views but not the green
        // one, which starts at 70.
        zr::views::drawSubviewsInRect(&root, painter, QRectF(0, 0, 60, 100));
    }
    EXPECT_EQ(image.pixelColor(12, 12), QColor(Qt::red));
    // The offsets add up through the tree: blue lies at (20, 20) inside red, which lies at (10,
    // 10), so it covers 30 to 39 in both directions.
    EXPECT_EQ(image.pixelColor(35, 35), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(80, 80).alpha(), 0); // outside the rectangle
    EXPECT_EQ(image.pixelColor(5, 65).alpha(), 0);  // hidden
    EXPECT_EQ(image.pixelColor(5, 5).alpha(), 0);   // the root's own drawing is left out

    // Here the whole root is drawn, so the green view that the rectangle left out has to appear.
    const QImage all = zr::views::imageWithSubviews(&root);
    EXPECT_EQ(all.size(), QSize(100, 100));
    EXPECT_EQ(all.pixelColor(80, 80), QColor(Qt::green));
}

TEST(ViewDrawing, ATallViewIsDrawnAsItsTopPartCappedAt2048)
{
    ColourView view(Qt::white);
    view.resize(100, 3000);
    auto* top = new ColourView(Qt::red, &view);
    top->setGeometry(0, 0, 100, 20);
    auto* low = new ColourView(Qt::blue, &view);
    // Spans rows 2040 to 2139 and so crosses the cut at 2048.
    low->setGeometry(0, 2040, 100, 100);
    const QImage image = zr::views::imageWithViewAndSubviews(&view);
    ASSERT_EQ(image.size(), QSize(100, 2048));
    EXPECT_EQ(image.pixelColor(50, 5), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(50, 1000), QColor(Qt::white));
    // The last row is blue only if the view is cut off and not shrunk. Scaled down to 2048 rows,
    // the blue strip would start near row 1393 and the last row would be white.
    EXPECT_EQ(image.pixelColor(50, 2047), QColor(Qt::blue));

    QWidget wide;
    // The width is capped in the same way, independently of the height.
    wide.resize(5000, 10);
    EXPECT_EQ(zr::views::imageWithViewAndSubviews(&wide).size(), QSize(2048, 10));
    QWidget empty;
    empty.resize(0, 10);
    // An empty side gives a null image.
    EXPECT_TRUE(zr::views::imageWithViewAndSubviews(&empty).isNull());
}

TEST(ViewDrawing, ImageRepOfAHiddenWindowLeavesItHiddenWhereItWas)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // Without margins the filler can take up the whole window, so the middle pixel has to be red.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* filler = new ColourView(Qt::red);
    layout->addWidget(filler);
    window.setGeometry(120, 140, 60, 40);
    const QRect before = window.geometry();
    const QImage image = zr::views::imageRep(&window);
    EXPECT_FALSE(window.isVisible());
    // Drawing the window must neither show it nor leave it moved or resized, so the full geometry
    // is compared with the one from before.
    EXPECT_EQ(window.geometry(), before);
    ASSERT_EQ(image.size(), QSize(60, 40));
    EXPECT_EQ(image.pixelColor(30, 20), QColor(Qt::red));
}

TEST(ViewFrame, GrowsKeepingTheTopOrTheBottomEdge)
{
    QWidget parent;
    auto* view = new QWidget(&parent);
    view->setGeometry(10, 50, 30, 20);
    zr::views::addFrameHeight(view, 15, true);
    // Qt's y axis points down, so keeping the top edge leaves y alone and only adds to the height.
    EXPECT_EQ(view->geometry(), QRect(10, 50, 30, 35));
    zr::views::addFrameHeight(view, 5, false);
    // The bottom edge stays at 50 + 35 = 85: the height grows to 40 and y drops to 45.
    EXPECT_EQ(view->geometry(), QRect(10, 45, 30, 40));
}

TEST(ViewFonts, ReplacesAnInstalledFamilyThroughoutTheTreeAtTheSameSize)
{
    const QStringList families = QFontDatabase::families();
    // Qt substitutes another font for a missing family, so the checks mean something only with
    // both families installed.
    if (!families.contains(QStringLiteral("DejaVu Sans")) || !families.contains(QStringLiteral("DejaVu Serif")))
        GTEST_SKIP() << "the DejaVu fonts are not installed";
    QWidget root;
    auto* label = new QLabel(&root);
    label->setFont(QFont(QStringLiteral("DejaVu Sans"), 14));
    // The label sits inside a plain widget, so the replacement has to go down through views that
    // carry no text themselves.
    auto* nested = new QLabel(new QWidget(&root));
    nested->setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    // This family name begins with the one being replaced; it must stay as it is, so a prefix
    // match is not enough.
    auto* mono = new QLabel(&root);
    mono->setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 11));

    // Asking to replace a family that isn't installed leaves the fonts alone.
    zr::views::replaceFont(&root, QStringLiteral("No Such Family 4711"), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(label->font().family(), QStringLiteral("DejaVu Sans"));

    zr::views::replaceFont(&root, QStringLiteral("DejaVu Sans"), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(label->font().family(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(label->font().pointSize(), 14);
    EXPECT_EQ(nested->font().family(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(nested->font().pointSize(), 9);
    EXPECT_EQ(mono->font().family(), QStringLiteral("DejaVu Sans Mono"));
}

TEST(ViewNotifications, StopsOnlyTheObserverOfNotificationsAboutTheView)
{
    auto& centre = ZRNotificationCenter::defaultCenter();
    QWidget view;
    QWidget otherView;
    // The two integers serve only as addresses that tell the observers apart; their values are not
    // used.
    int observer = 0;
    int otherObserver = 0;
    int calls = 0;
    const auto count = [&](const ZRNotification&) { ++calls; };
    const auto aboutView = ZRObjectReference::variant(&view);
    centre.addObserver(&observer, QStringLiteral("ZRTestViewChanged"), aboutView, count);
    centre.addObserver(&observer, QStringLiteral("ZRTestViewMoved"), aboutView, count);
    centre.addObserver(&observer, QStringLiteral("ZRTestViewChanged"), ZRObjectReference::variant(&otherView), count);
    centre.addObserver(&otherObserver, QStringLiteral("ZRTestViewChanged"), aboutView, count);
    // Of the four registrations this drops the first two, which match both the observer and the
    // view. The same observer's registration for otherView and the other observer's one remain.
    zr::views::stopNotifyingObserver(&view, &observer);
    centre.post(QStringLiteral("ZRTestViewChanged"), aboutView);
    centre.post(QStringLiteral("ZRTestViewMoved"), aboutView);
    EXPECT_EQ(calls, 1); // the other observer only
    centre.post(QStringLiteral("ZRTestViewChanged"), ZRObjectReference::variant(&otherView));
    // The observer is still told about otherView, which raises the count from 1 to 2.
    EXPECT_EQ(calls, 2);
    // The centre is shared by the whole process and the callbacks refer to the local counter, so
    // they must be gone before the test returns.
    centre.removeObserver(&observer);
    centre.removeObserver(&otherObserver);
}

TEST(ViewVibrancy, ThereIsNoBlendingViewToInsert)
{
    QWidget parent;
    auto* view = new QWidget(&parent);
    EXPECT_EQ(zr::views::insertVibrancyView(view, 0), nullptr);
    EXPECT_EQ(zr::views::insertVibrancySubview(view, 1), nullptr);
    // The null results must not hide a side effect: the parent still has its single child, and the
    // view has none.
    EXPECT_EQ(zr::views::subviews(&parent).size(), 1);
    EXPECT_TRUE(zr::views::subviews(view).isEmpty());
}

TEST(ViewDrawing, DebugBoundsAreTheOutlineAndBothDiagonalsInRed)
{
    QWidget view;
    view.resize(40, 20);
    QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        zr::views::drawBoundsInRedForDebugging(&view, painter);
    }
    // The limits leave room for blended edges, while the white background, with green at 255,
    // still fails.
    const auto isRed = [&](int x, int y) {
        const QColor c = image.pixelColor(x, y);
        return c.red() > 200 && c.green() < 100;
    };
    EXPECT_TRUE(isRed(20, 0));  // top edge
    EXPECT_TRUE(isRed(0, 10));  // left edge
    EXPECT_TRUE(isRed(39, 10)); // right edge
    EXPECT_TRUE(isRed(20, 10)); // where the diagonals cross
    // In this 40 by 20 view the diagonals pass x = 20 only near y = 10, and x = 5 near y = 2.5 and
    // 17.5. Both points therefore lie off every line and stay white.
    EXPECT_FALSE(isRed(20, 3));
    EXPECT_FALSE(isRed(5, 10));
}
