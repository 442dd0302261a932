/*
 * Exercises the list from single row items through action routing and labels to the layout,
 * selection and dragging of a whole ZRListView. A RowsSource serves as both data source and
 * delegate: a test fills its rows, calls refreshLayoutWithAnimation(false) and reads geometry or
 * selection from the list. Item tests work without a list and send actions through ZRActionRouter,
 * whose handlers are shared by the whole process and so must be reset. Item views are created on
 * the first call of view(), which is why many tests call it early.
 */
#include "Quotiva/Sources/ZRListController.h"
#include "Quotiva/Sources/ZRListView.h"
#include "Quotiva/Sources/ZRQListItem.h"

#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"
#include "platform/ui/ZRImageStore.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QMouseEvent>
#include <QPropertyAnimation>

#include <gtest/gtest.h>

namespace {

using zr::test::u;

// An item whose row view is a bare row of the given height.
std::shared_ptr<ZRQListItem> rowItem(int height, bool selectable = true)
{
    // With a stored preferred height the row does not depend on the height of its view, which
    // keeps the expected positions plain sums.
    auto item = std::make_shared<ZRQListItem>();
    item->setSelectable(selectable);
    item->setPreferredHeight(height);
    return item;
}

// A responder that takes the named actions and records them.
class RecordingResponder : public ZRActionResponder {
public:
    explicit RecordingResponder(QList<QByteArray> taken)
        : m_taken(std::move(taken))
    {
    }
    // Each handler holds a copy of its action name but only a pointer to the responder, so the
    // responder must outlive any use of the table.
    QHash<QByteArray, Handler> actionTable() const override
    {
        QHash<QByteArray, Handler> table;
        for (const QByteArray& action : m_taken)
            table.insert(action, [this, action](QObject*) { received.append(action); });
        return table;
    }
    // Mutable because the handlers that append to it are made in a const method.
    mutable QList<QByteArray> received;

private:
    QList<QByteArray> m_taken;
};

// Records what the router could not deliver, in place of the beep.
class NoResponderRecorder {
public:
    // The handler is shared by the whole process and captures this object. Two recorders must not
    // overlap, since the destructor of one clears the handler of the other.
    NoResponderRecorder()
    {
        ZRActionRouter::setNoResponderHandler([this](const QByteArray& action) { beeps.append(action); });
    }
    // Without this the router would go on calling into a destroyed recorder.
    ~NoResponderRecorder() { ZRActionRouter::setNoResponderHandler({}); }
    QList<QByteArray> beeps;
};

// A data source of fixed rows that counts how often it is asked.
class RowsSource : public ZRListViewDataSource, public ZRListViewDelegate {
public:
    qsizetype numberOfRowsInListView(ZRListView&) override
    {
        // Counts the refreshes: the list asks for the number of rows when it lays itself out anew.
        ++countRequests;
        return rows.size();
    }
    ZRListViewRow listViewItemAtIndex(ZRListView&, qsizetype index) override { return rows.at(index); }
    bool listViewSupportsDraggingItems(ZRListView&) override { return draggable; }
    bool listViewWriteDraggedItemsToPasteboard(
        ZRListView&, const QList<std::shared_ptr<ZRQListItem>>& items, QMimeData& data) override
    {
        // Writes the number of dragged items as text, so a test can read from the drag data how
        // many were passed.
        data.setText(QString::number(items.size()));
        return true;
    }
    // An unset mask means the delegate gives no answer of its own; the same holds for
    // dropOperation.
    std::optional<quint32> listViewDragOperationMaskForLocal(ZRListView&, bool) override { return dragMask; }
    ZRListViewRow listViewItemForDropIndex(ZRListView&, qsizetype) override
    {
        return std::static_pointer_cast<ZRQListItem>(dropItem);
    }
    std::optional<quint32> listViewValidateDrop(ZRListView&, const QMimeData*, qsizetype) override
    {
        return dropOperation;
    }
    void listViewSelectionDidChange(ZRListView&) override { events.append(u("delegate")); }

    QList<ZRListViewRow> rows;
    bool draggable = false;
    std::optional<quint32> dragMask;
    std::shared_ptr<ZRQListItem> dropItem;
    std::optional<quint32> dropOperation;
    int countRequests = 0;
    QStringList events;
};

class ListViewTest : public ::testing::Test {
protected:
    // Source and delegate are set before the first refresh, and the width of 200 is the one the
    // rows are expected to take. The height of 1 is a mere start value, as the list sets its own.
    void SetUp() override
    {
        list.setDataSource(&source);
        list.setDelegate(&source);
        list.resize(200, 1);
        // Shown, as in the window: a hidden widget hears of its resizing
        // only when it is shown.
        list.show();
    }
    // One test registers the fixture as an observer with a callback that captures it; the
    // notification centre outlives the fixture, so the entry has to go.
    void TearDown() override { ZRNotificationCenter::defaultCenter().removeObserver(this); }

    // Declared before the list, so it is destroyed after it and the list's pointers to it stay
    // valid until the end.
    RowsSource source;
    ZRListView list;
};

TEST(ZRQListItemTest, StateSetBeforeTheViewLoadsReachesItWhenItLoads)
{
    auto item = std::make_shared<ZRQListItem>();
    // Selecting is refused, not remembered, while the item is not selectable, so it has to be
    // repeated once setSelectable(true) has been called.
    item->setSelected(true);
    EXPECT_FALSE(item->isSelected()) << "not selectable";
    item->setSelectable(true);
    item->setSelected(true);
    item->setActive(true);
    item->setDisclosable(true);
    item->setBackable(true);
    item->setRepresentedRowIndex(3);
    EXPECT_FALSE(item->awake());
    // The first call of view() creates the row view, and the state collected so far must be copied
    // to it.
    auto* row = qobject_cast<ZRQListItemView*>(item->view());
    ASSERT_TRUE(row);
    EXPECT_TRUE(item->awake());
    EXPECT_TRUE(row->isSelected());
    EXPECT_TRUE(row->isActive());
    EXPECT_TRUE(row->hasDisclosureIndicator());
    EXPECT_TRUE(row->hasBackIndicator());
    EXPECT_EQ(row->representedRowIndex(), 3);
    // Turning selectability off deselects the item and its view.
    item->setSelectable(false);
    EXPECT_FALSE(item->isSelected());
    EXPECT_FALSE(row->isSelected());
    item->setActive(false);
    EXPECT_FALSE(row->isActive());
}

// A stored height wins over the view's height. A negative one is stored as 0, so the height of 33
// from the view does not come back after -5.
TEST(ZRQListItemTest, PreferredHeightIsStoredOrTheViewsHeight)
{
    auto item = std::make_shared<ZRQListItem>();
    EXPECT_EQ(item->preferredHeight(), 0) << "no view yet";
    item->view()->resize(120, 33);
    EXPECT_EQ(item->preferredHeight(), 33);
    item->setPreferredHeight(-5);
    EXPECT_EQ(item->preferredHeight(), 0);
    item->setPreferredHeight(27);
    EXPECT_EQ(item->view()->height(), 27) << "an awake item sizes its view";
    EXPECT_EQ(item->view()->width(), 120);
}

// The view of a spacer is built apart from the usual loading, so the item stays asleep. An item
// that is not awake does not pass its state on, as the setActive call shows.
TEST(ZRQListItemTest, SpacerViewsAreMadeWithoutWakingTheItem)
{
    auto spacer = ZRSpacerItem::spacerItem();
    auto separator = ZRSpacerItem::separatorItem();
    EXPECT_EQ(spacer->preferredHeight(), 10);
    EXPECT_EQ(separator->preferredHeight(), 20);
    EXPECT_FALSE(spacer->isSelectable());
    EXPECT_TRUE(spacer->action().isEmpty());
    auto* spacerRow = qobject_cast<ZRQListItemView*>(spacer->view());
    ASSERT_TRUE(spacerRow);
    EXPECT_FALSE(spacer->awake());
    EXPECT_TRUE(spacerRow->hasTopShadow());
    spacer->setActive(true);
    EXPECT_FALSE(spacerRow->isActive()) << "later changes do not reach the view";
    QWidget* separatorRow = separator->view();
    auto* line = separatorRow->findChild<ZRBox*>();
    ASSERT_TRUE(line);
    // Shown first, because the line is placed when the row is resized and a hidden widget gets its
    // resize event only on being shown.
    separatorRow->show();
    separatorRow->resize(180, 20);
    EXPECT_EQ(line->geometry(), QRect(0, 9, 180, 1));
    EXPECT_FALSE(qobject_cast<ZRQListItemView*>(separatorRow)->hasTopShadow());
}

TEST(ZRQListItemTest, ActionsGoUpTheWidgetsThenTheWindowThenTheApplication)
{
    const QByteArray click = QByteArrayLiteral("clickListItem:");
    // From row to row the nearest taker drops out, so the action has to travel one step further
    // until nobody is left.
    const struct {
        const char* name;
        bool parentTakes;
        bool windowTakes;
        bool applicationTakes;
        const char* receiver; // "parent", "window", "application" or "" for the beep
    } cases[] = {
        {"all take it", true, true, true, "parent"},
        {"the window and the application", false, true, true, "window"},
        {"only the application", false, false, true, "application"},
        {"nobody", false, false, false, ""},
    };
    for (const auto& testCase : cases) {
        NoResponderRecorder noResponder;
        QWidget window;
        auto* container = new QWidget(&window);
        RecordingResponder parent(testCase.parentTakes ? QList<QByteArray>{click} : QList<QByteArray>{});
        RecordingResponder windowController(testCase.windowTakes ? QList<QByteArray>{click} : QList<QByteArray>{});
        RecordingResponder application(testCase.applicationTakes ? QList<QByteArray>{click} : QList<QByteArray>{});
        ZRActionRouter::setNextResponder(container, &parent);
        ZRActionRouter::setWindowController(&window, &windowController);
        ZRActionRouter::setApplicationDelegate(&application);
        auto item = rowItem(20);
        // The route starts at the item's view, so it has to hang below the container for the
        // container's responder to be reached.
        item->view()->setParent(container);
        const bool taken = item->performActionSelector(click);
        // The delegate is registered for the whole process while the responder is local to this
        // pass of the loop, so it is unregistered before the responder dies.
        ZRActionRouter::setApplicationDelegate(nullptr);
        // An empty receiver name begins with the terminating 0, so this reads as "somebody is
        // expected to take it".
        EXPECT_EQ(taken, *testCase.receiver != 0) << testCase.name;
        EXPECT_EQ(parent.received.size(), qsizetype(u(testCase.receiver) == u("parent"))) << testCase.name;
        EXPECT_EQ(windowController.received.size(), qsizetype(u(testCase.receiver) == u("window"))) << testCase.name;
        EXPECT_EQ(application.received.size(), qsizetype(u(testCase.receiver) == u("application")))
            << testCase.name;
        EXPECT_EQ(noResponder.beeps, *testCase.receiver ? QList<QByteArray>{} : QList<QByteArray>{click})
            << testCase.name;
        // Takes the view out of the container, so that destroying the window cannot delete a view
        // that belongs to the item.
        item->view()->setParent(nullptr);
    }
}

TEST(ZRQListItemTest, AClickBesideTheBackArrowGoesBackWhenSomeoneTakesIt)
{
    const QByteArray back = QByteArrayLiteral("moveLeft:");
    const QByteArray click = QByteArrayLiteral("clickListItem:");
    // The arrow of a 40-point row: x 4.5 to 10.5, y 14.5 to 25.5, taken with
    // 2 points more on each side and 4 above and below.
    const struct {
        QPointF position;
        bool backTaken;
        QByteArray received;
    } cases[] = {
        {{3, 11}, true, back},
        {{12.4, 29.4}, true, back},
        {{13, 20}, true, click},
        {{8, 30}, true, click},
        {{8, 20}, false, click},
    };
    for (const auto& testCase : cases) {
        NoResponderRecorder noResponder;
        QWidget holder;
        // In the last case only the click is known to the responder, so the refused back action
        // must fall through to the click.
        RecordingResponder responder(testCase.backTaken ? QList<QByteArray>{back, click} : QList<QByteArray>{click});
        ZRActionRouter::setNextResponder(&holder, &responder);
        auto item = rowItem(40);
        item->setBackable(true);
        item->view()->setParent(&holder);
        item->view()->resize(300, 40);
        item->mouseDown(testCase.position, 1);
        // The list must hold exactly one entry: a press that went back may not also count as a
        // click.
        EXPECT_EQ(responder.received, QList<QByteArray>{testCase.received})
            << testCase.position.x() << "," << testCase.position.y();
        item->view()->setParent(nullptr);
    }
}

TEST(ZRQListItemTest, PressesOnTheRowViewBecomeClicksAndDoubleClicks)
{
    NoResponderRecorder noResponder;
    auto item = rowItem(30);
    item->view()->resize(200, 30);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(50, 10), QPointF(50, 10), Qt::LeftButton, Qt::LeftButton,
        Qt::NoModifier);
    // The events are sent straight to the view, so neither a window nor the focus is involved. The
    // release between the two presses is left out, which means the row acts on the press itself.
    QCoreApplication::sendEvent(item->view(), &press);
    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(50, 10), QPointF(50, 10), Qt::LeftButton,
        Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(item->view(), &twice);
    // Nobody answers the default actions: each ends in the no-responder report.
    EXPECT_EQ(noResponder.beeps, (QList<QByteArray>{"clickListItem:", "doubleclickListItem:"}));
}

TEST(ZRQListItemTest, ADoubleActionSweepsTheSharedHighlightAcrossTheRow)
{
    NoResponderRecorder noResponder;
    auto item = rowItem(30);
    item->setAnimateDoubleAction(true);
    QWidget* row = item->view();
    row->resize(240, 30);
    // Created before the sweep, so the highlight would come second among the children if it were
    // not lowered.
    auto* label = new QWidget(row);
    item->performDoubleClick();
    // One highlight view serves all rows and moves to the row that needs it, so its parent tells
    // which row was swept last.
    ZRQListItemView* sweep = ZRQListItem::sharedHighlightView();
    ASSERT_TRUE(sweep);
    EXPECT_EQ(sweep->parentWidget(), row);
    EXPECT_TRUE(sweep->isSelected());
    EXPECT_EQ(row->children().indexOf(sweep), 0) << "behind the row's own subviews";
    auto* animation = sweep->findChild<QPropertyAnimation*>();
    ASSERT_TRUE(animation);
    EXPECT_EQ(animation->duration(), 400);
    // The sweep starts one point beyond the left edge, at -(240 + 1), and ends one point beyond
    // the right edge, so it is out of sight at both ends.
    EXPECT_EQ(animation->startValue().toRect(), QRect(-241, 0, 240, 30));
    EXPECT_EQ(animation->endValue().toRect(), QRect(241, 0, 240, 30));
    // Without a double action there is nothing to sweep.
    auto plain = rowItem(30);
    plain->setDoubleAction({});
    plain->setAnimateDoubleAction(true);
    plain->view()->resize(240, 30);
    plain->performDoubleClick();
    // The highlight is still with the first row, which shows that the plain item did not fetch it.
    EXPECT_EQ(sweep->parentWidget(), row);
    delete label;
}

TEST(ZRQListItemTest, StyledRunsAreCutAtTheTailToTheLabelsWidth)
{
    QFont authorFont;
    authorFont.setPointSizeF(12);
    QFont detailsFont;
    detailsFont.setPointSizeF(11);
    const QList<ZRStyledRun> runs{{u("Anna M\u00FCller and Ada Okafor"), QColor(Qt::blue), authorFont},
        {u(" | Journal of Glaciology, 1990 vol. 3 pp. 1-9"), QColor(Qt::darkGray), detailsFont}};
    // The widths are measured with the same fonts the runs use, so the cases hold whatever fonts
    // the machine has.
    const qreal authors = QFontMetricsF(authorFont).horizontalAdvance(runs.at(0).text);
    const qreal whole = authors + QFontMetricsF(detailsFont).horizontalAdvance(runs.at(1).text);
    const auto widthOf = [](const QList<ZRStyledRun>& shown) {
        qreal width = 0;
        for (const ZRStyledRun& run : shown)
            width += QFontMetricsF(run.font).horizontalAdvance(run.text);
        return width;
    };
    // The second case is the limit: a width equal to the text needs no cut. Slightly more than the
    // authors leaves room for part of the details, slightly less cuts the authors themselves and
    // drops the second run, and a width of 0 gives no runs.
    const struct {
        qreal width;
        qsizetype runs;
        bool cut;
    } cases[] = {
        {whole + 10, 2, false},
        {whole, 2, false},
        {authors + 40, 2, true},
        {authors - 20, 1, true},
        {0, 0, false},
    };
    for (const auto& testCase : cases) {
        const QList<ZRStyledRun> shown = ZRTruncatedLabel::runsFittingWidth(runs, testCase.width);
        // Fatal, because last() and the index into the runs below need the count to be right.
        ASSERT_EQ(shown.size(), testCase.runs) << testCase.width;
        if (shown.isEmpty())
            continue;
        EXPECT_LE(widthOf(shown), testCase.width) << testCase.width;
        EXPECT_EQ(shown.last().text.endsWith(QChar(0x2026)), testCase.cut) << testCase.width;
        EXPECT_EQ(shown.last().color, runs.at(shown.size() - 1).color) << "a cut run keeps its style";
        EXPECT_EQ(shown.last().font, runs.at(shown.size() - 1).font);
        if (testCase.cut) {
            // The last character is the ellipsis; what remains after chopping it must be an
            // unchanged beginning of the original run.
            EXPECT_TRUE(runs.at(shown.size() - 1).text.startsWith(shown.last().text.chopped(1)));
        }
    }

    // In a label: cut while narrow, whole again once wide, its accessible
    // name the whole text, and no minimum width of its text.
    ZRTruncatedLabel label;
    label.setRuns(runs);
    label.show();
    // The width is rounded down to whole points; the 40 added leave room for some details but not
    // for all of them.
    label.resize(int(authors) + 40, 20);
    EXPECT_TRUE(label.text().contains(QChar(0x2026)));
    EXPECT_FALSE(label.text().contains(u("pp. 1-9")));
    // The accessible name keeps what the cut hides, so a screen reader gets the full text at any
    // width.
    EXPECT_EQ(label.accessibleName(), runs.at(0).text + runs.at(1).text);
    EXPECT_EQ(label.textFormat(), Qt::RichText);
    label.resize(int(whole) + 20, 20);
    EXPECT_FALSE(label.text().contains(QChar(0x2026)));
    EXPECT_TRUE(label.text().contains(u("pp. 1-9")));
    // A minimum width taken from the text would stop the list from getting narrower than its
    // longest row.
    EXPECT_EQ(label.minimumSizeHint().width(), 0);
    // Runs without a colour are the label's plain text.
    label.setRuns({{u("Glacier records of the Aletsch basin, site 1"), QColor(), label.font()}});
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    label.resize(60, 20);
    EXPECT_TRUE(label.text().endsWith(QChar(0x2026)));
    // Some of the text has to survive at 60 points; an ellipsis alone would pass the check before
    // this one.
    EXPECT_TRUE(label.text().startsWith(u("Gl")));
}

TEST(ZRQListItemTest, TheBadgeSitsInTheTopRightCornerOfALargerImage)
{
    auto item = std::make_shared<ZRActionItem>();
    EXPECT_EQ(item->imageWithBadge(), item->image()) << "no badge: the image itself";
    EXPECT_EQ(item->image().size(), QSize(100, 100));
    // Counts signals to show that a new badge is announced although the image under it stays the
    // same.
    int changes = 0;
    QObject::connect(item.get(), &ZRActionItem::actionImageChanged, [&] { ++changes; });
    item->setActionBadgeName(u("tomely_icon_100"));
    EXPECT_EQ(changes, 1) << "the badge alone changes the action image";
    const QImage combined = item->actionImage();
    // The picture grows from 100 to 128 points to make room. The badge's centre then lies at 0.8
    // of the width and 0.2 of the height.
    EXPECT_EQ(combined.size(), QSize(128, 128));
    // The icon's centre is opaque and its corners clear: the badge's centre
    // lands at (102.4, 25.6) from the top-left corner.
    EXPECT_EQ(qAlpha(combined.pixel(102, 25)), 255);
    EXPECT_EQ(qAlpha(zr::ui::namedImage(u("tomely_icon_100")).pixel(1, 1)), 0);
}

TEST(ZRQListItemTest, AnApplicationsDesktopEntryGivesItsIcon)
{
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(QColor(200, 30, 40));
    const QString iconPath = zr::test::homePath(u("icons/writer.png"));
    QDir().mkpath(QFileInfo(iconPath).path());
    ASSERT_TRUE(picture.save(iconPath));
    const QString entry = zr::test::homePath(u("applications/writer.desktop"));
    QDir().mkpath(QFileInfo(entry).path());
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The entry names its icon by an absolute path, so the result does not depend on an installed
    // icon theme.
    file.write("[Desktop Entry]\nType=Application\nName=Writer\nExec=writer\nIcon=" + iconPath.toUtf8() + "\n");
    // Closing writes out what is still buffered, and the item reads the entry from disk
    // afterwards.
    file.close();
    auto item = ZRActionItem::actionItemWithMessage(u("Open in Writer"), entry, QString());
    const QImage icon = item->image();
    ASSERT_FALSE(icon.isNull());
    // The picture has a single colour and the centre lies away from the edges, so scaling the icon
    // does not change the value compared.
    EXPECT_EQ(QColor(icon.pixel(icon.width() / 2, icon.height() / 2)), QColor(200, 30, 40));
    // An image name set later replaces the icon taken from the desktop entry.
    item->setActionImageName(u("tomely_icon_100"));
    EXPECT_EQ(item->image(), zr::ui::namedImage(u("tomely_icon_100")));
}

TEST(ZRActionItemTest, ADoubleClickWithoutADoubleActionShakesTheImageAndSendsNothing)
{
    NoResponderRecorder noResponder;
    auto item = ZRActionItem::actionItemWithMessage(u("Nothing to do"), u("tomely_icon_100"), QString());
    // Loads the view, since the shake needs an image label to move.
    item->view();
    item->performDoubleClick();
    EXPECT_EQ(item->attentionRequestCount(), 1);
    EXPECT_TRUE(noResponder.beeps.isEmpty());
    QLabel* image = item->actionImageView();
    ASSERT_TRUE(image);
    auto* shake = image->findChild<QPropertyAnimation*>();
    ASSERT_TRUE(shake);
    // The path swings 0.16 of the image's width to each side of (10, 6).
    EXPECT_EQ(shake->keyValueAt(0).toPoint(), QPoint(10, 6));
    EXPECT_EQ(shake->keyValueAt(1).toPoint(), QPoint(10, 6));
    item->setDoubleAction(QByteArrayLiteral("insertCitation:"));
    item->performDoubleClick();
    // With a double action the click is sent on instead, so the count stays at the 1 from before.
    EXPECT_EQ(item->attentionRequestCount(), 1);
    EXPECT_EQ(noResponder.beeps, QList<QByteArray>{"insertCitation:"});
}

TEST(ZRListControllerTest, ABaseListShowsNothingAndHasNoInformation)
{
    ZRListController controller;
    controller.view()->resize(200, 100);
    controller.reloadData();
    EXPECT_TRUE(controller.listView()->allItems().isEmpty());
    EXPECT_EQ(controller.statusString(), u("No information available"));
    // The controller is the data source of its own list, so a subclass supplies rows by overriding
    // the data source methods.
    EXPECT_EQ(controller.listView()->dataSource(), &controller);
}

TEST(ZRListControllerTest, OnlyANewWarningRowShakesAfterTheReload)
{
    ZRListController controller;
    auto known = ZRActionItem::actionItemWithMessage(u("Known problem"), u("tomely_icon_100"), QString());
    auto fresh = ZRActionItem::actionItemWithMessage(u("New problem"), u("tomely_icon_100"), QString());
    known->view();
    fresh->view();
    const QList<std::shared_ptr<ZRQListItem>> before{ZRSpacerItem::spacerItem(), known};
    // The spacer and the known row are the same objects as before, so only the fresh item can be
    // recognised as new.
    const QList<std::shared_ptr<ZRQListItem>> now{before.first(), known, fresh};
    controller.requestAttentionForNewRows(before, now, {known, fresh});
    EXPECT_EQ(fresh->attentionRequestCount(), 0) << "not before the rows are laid out";
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return fresh->attentionRequestCount() == 1; }));
    // Checked after the fresh row has shaken, since before that moment a 0 would prove nothing.
    EXPECT_EQ(known->attentionRequestCount(), 0);
}

TEST_F(ListViewTest, RowsStackFromTheTopAtTheListsWidth)
{
    auto spacer = ZRSpacerItem::spacerItem();
    auto message = ZRMessageItem::messageItemWithMessageString(u("Searching"));
    message->setPreferredHeight(30);
    auto plain = std::make_shared<ZRQListItem>();
    plain->setSelectable(true);
    plain->view()->resize(50, 25);
    source.rows = {std::static_pointer_cast<ZRQListItem>(spacer), std::static_pointer_cast<ZRQListItem>(message),
        u("A string row"), ZRListViewRow{}, std::static_pointer_cast<ZRQListItem>(plain)};
    list.refreshLayoutWithAnimation(false);
    ASSERT_EQ(list.allItems().size(), 5);
    // The text height depends on the font, so it is read from the row and built into the positions
    // of the rows after it.
    const int textHeight = list.allItems().at(2)->view()->height();
    EXPECT_GT(textHeight, 10);
    const QList<QRect> expected{{0, 0, 200, 10}, {0, 10, 200, 30}, {0, 40, 200, textHeight},
        {0, 40 + textHeight, 200, 10}, {0, 50 + textHeight, 200, 25}};
    for (qsizetype index = 0; index < expected.size(); ++index)
        EXPECT_EQ(list.allItems().at(index)->view()->geometry(), expected.at(index)) << index;
    // 10 + 30 + 10 + 25 = 75, plus the height of the text row.
    EXPECT_EQ(list.height(), 75 + textHeight);
    EXPECT_EQ(list.preferredHeight(), 75 + textHeight);
    EXPECT_EQ(list.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(), 5);
    // Rows that keep their height settle in two passes, far below the limit of ten.
    EXPECT_EQ(list.lastMeasuringPassCount(), 2);
    // The string shows as a one-line label; stand-ins are kept by row.
    const auto stringRow = list.allItems().at(2);
    const auto noneRow = list.allItems().at(3);
    ASSERT_TRUE(stringRow->view()->findChild<QLabel*>());
    EXPECT_EQ(stringRow->view()->findChild<QLabel*>()->text(), u("A string row"));
    list.refreshLayoutWithAnimation(false);
    EXPECT_EQ(list.allItems().at(2), stringRow);
    EXPECT_EQ(list.allItems().at(3), noneRow);
    // The first selection skips the spacer, the message (not selectable) and
    // the stand-ins.
    EXPECT_EQ(list.selectedItem(), plain);
}

TEST_F(ListViewTest, AWidgetRowIsShownAsItIsAndStaysTheDataSources)
{
    // QPointer becomes null when the widget is deleted, which is how the test can tell whether the
    // list destroyed it.
    QPointer<QWidget> widget = new QWidget;
    widget->resize(60, 18);
    source.rows = {widget};
    list.refreshLayoutWithAnimation(false);
    ASSERT_EQ(list.allItems().size(), 1);
    EXPECT_EQ(widget->parentWidget(), list.allItems().first()->view());
    EXPECT_EQ(list.height(), 18);
    EXPECT_EQ(widget->width(), 200);
    source.rows.clear();
    list.refreshLayoutWithAnimation(false);
    ASSERT_TRUE(widget) << "dropping the row's stand-in leaves the widget alone";
    EXPECT_FALSE(widget->parentWidget());
    // Without a parent nobody else deletes the widget, so the test has to do it.
    delete widget.data();
}

TEST_F(ListViewTest, AnEmptyListHasNoHeightButTheGapWhileADropHovers)
{
    list.refreshLayoutWithAnimation(false);
    EXPECT_EQ(list.height(), 0);
    EXPECT_TRUE(list.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).isEmpty());
    EXPECT_FALSE(list.selectedItem());
    source.dropOperation = 1;
    QMimeData dragged;
    // Index 0 is a valid drop place even without rows. As the source offers no drop item, the gap
    // takes a height of 10.
    EXPECT_EQ(list.validateDropIndex(0, &dragged), 1u);
    EXPECT_EQ(list.dropIndex(), 0);
    EXPECT_EQ(list.preferredHeight(), 10);
    EXPECT_EQ(list.height(), 10);
}

// Grows the row each time the list's height changes, as a row whose text
// wraps anew when a scroll bar comes would, without end.
class RowGrower : public QObject {
public:
    RowGrower(ZRListView& list, std::shared_ptr<ZRQListItem> row)
        : m_row(std::move(row))
    {
        // The filter sees the list's events before the list does. It is destroyed before the list
        // in the test, and Qt then removes it by itself.
        list.installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize) {
            ++growths;
            // Growing the row in answer to a resize makes the height just measured wrong again, so
            // the next pass resizes the list once more.
            m_row->setPreferredHeight(m_row->preferredHeight() + 7);
        }
        // False lets the event go on, so the list still handles its own resizing.
        return false;
    }
    int growths = 0;

private:
    std::shared_ptr<ZRQListItem> m_row;
};

TEST_F(ListViewTest, MeasuringStopsAfterTenPassesWhenRowsKeepGrowing)
{
    const auto growing = rowItem(10);
    source.rows = {growing};
    RowGrower grower(list, growing);
    list.refreshLayoutWithAnimation(false);
    // The heights never settle here, so the limit is what ends the refresh; without it the call
    // would not return.
    EXPECT_EQ(list.lastMeasuringPassCount(), ZRListView::maximumMeasuringPasses);
    EXPECT_GE(grower.growths, ZRListView::maximumMeasuringPasses);
}

TEST_F(ListViewTest, SelectionMovesToTheNextAndPreviousSelectableRow)
{
    auto spacer = std::static_pointer_cast<ZRQListItem>(ZRSpacerItem::spacerItem());
    const auto first = rowItem(20);
    const auto locked = rowItem(20, false);
    const auto third = rowItem(20);
    const auto last = rowItem(20, false);
    source.rows = {spacer, first, locked, third, last};
    // Otherwise the refresh would select the first selectable row, and the cases that start from
    // no selection could not be set up.
    list.setAvoidsEmptySelection(false);
    list.refreshLayoutWithAnimation(false);
    EXPECT_FALSE(list.selectedItem());
    // The selectable rows are 1 and 3. A move skips the locked row 2 and stays put at either end
    // instead of wrapping round. From no selection, next takes the first selectable row and
    // previous the last.
    const struct {
        const char* move;
        qsizetype from; // notFound for none
        qsizetype to;
    } cases[] = {
        {"next", ZRListView::notFound, 1},
        {"next", 1, 3},
        {"next", 3, 3},
        {"previous", 3, 1},
        {"previous", 1, 1},
        {"previous", ZRListView::notFound, 3},
    };
    for (const auto& testCase : cases) {
        list.selectItem(testCase.from == ZRListView::notFound ? nullptr : list.itemAtIndex(testCase.from));
        if (u(testCase.move) == u("next"))
            list.selectNextItem();
        else
            list.selectPreviousItem();
        EXPECT_EQ(list.selectedIndex(), testCase.to) << testCase.move << " from " << testCase.from;
    }
}

TEST_F(ListViewTest, SelectionChangesAreAnnouncedBeforeTheDelegateHears)
{
    const auto first = rowItem(20);
    const auto second = rowItem(20);
    source.rows = {std::static_pointer_cast<ZRQListItem>(ZRSpacerItem::spacerItem()), first, second};
    // The observer is bound to this list, so notifications from other lists do not count. The
    // fixture itself is the key by which TearDown removes it.
    ZRNotificationCenter::defaultCenter().addObserver(this, ZRListViewSelectionDidChange,
        ZRObjectReference::variant(&list), [this](const ZRNotification&) { source.events.append(u("posted")); });
    list.refreshLayoutWithAnimation(false);
    EXPECT_EQ(list.selectedItem(), first);
    EXPECT_TRUE(first->isSelected());
    list.selectItem(second);
    EXPECT_FALSE(first->isSelected());
    list.selectItem(second);
    list.selectItem(list.itemAtIndex(0));
    // Two changes give two pairs: the refresh selects the first row and selectItem the second.
    // Selecting the same row again, or the spacer, which is not selectable, announces nothing.
    EXPECT_EQ(source.events, (QStringList{u("posted"), u("delegate"), u("posted"), u("delegate")}));
    // A row that leaves the list stops being the selection; another is made.
    source.rows.removeLast();
    list.refreshLayoutWithAnimation(false);
    EXPECT_EQ(list.selectedItem(), first);
}

TEST_F(ListViewTest, OnlyAWidthChangeRefreshes)
{
    source.rows = {std::static_pointer_cast<ZRQListItem>(rowItem(20))};
    list.refreshLayoutWithAnimation(false);
    const int asked = source.countRequests;
    list.resize(200, 90);
    // A new height does not alter how the rows are measured, so the source is not asked again.
    // This also keeps the list from refreshing because of the height it gives itself.
    EXPECT_EQ(source.countRequests, asked);
    list.resize(240, 20);
    // Exactly one more request, although this refresh may change the list's height in turn.
    EXPECT_EQ(source.countRequests, asked + 1);
    EXPECT_EQ(list.allItems().first()->view()->width(), 240);
}

TEST_F(ListViewTest, AMovedRowIsHiddenWhileTheListKeepsItsRoom)
{
    source.rows = {std::static_pointer_cast<ZRQListItem>(rowItem(20)), std::static_pointer_cast<ZRQListItem>(rowItem(30)),
        std::static_pointer_cast<ZRQListItem>(rowItem(25))};
    source.draggable = true;
    source.dragMask = ZRDragOperationMove;
    list.refreshLayoutWithAnimation(false);
    // y = 35 falls into the second row, which runs from 20 to 50.
    std::optional<ZRListView::DragStart> drag = list.prepareDragAt(QPoint(50, 35));
    ASSERT_TRUE(drag);
    const auto moved = list.itemAtIndex(1);
    EXPECT_EQ(drag->items, QList<std::shared_ptr<ZRQListItem>>{moved});
    EXPECT_EQ(drag->mimeData->text(), u("1"));
    EXPECT_EQ(drag->image.size(), moved->view()->size());
    // The image starts at the row's own corner, not at the pointer, so the dragged picture lies
    // over the row it came from.
    EXPECT_EQ(drag->imageLocation, QPointF(0, 20));
    list.refreshLayoutWithAnimation(false);
    EXPECT_TRUE(moved->view()->isHidden());
    // The last row moves up from 50 to 20, into the place of the hidden one.
    EXPECT_EQ(list.itemAtIndex(2)->view()->y(), 20);
    // 20 + 25, plus the gap of the last row (25).
    EXPECT_EQ(list.height(), 70);
    // Ending the drag clears both the dragged items and the operation, so a later layout does not
    // hide the row any more.
    list.dragEndedAt(QPoint(), ZRDragOperationMove);
    EXPECT_TRUE(list.draggedItems().isEmpty());
    EXPECT_EQ(list.dragOperation(), 0u);
    // Off the rows, or without dragging support, no drag starts.
    EXPECT_FALSE(list.prepareDragAt(QPoint(50, 500)));
    // The same point started a drag before, so the refusal now comes from the source.
    source.draggable = false;
    EXPECT_FALSE(list.prepareDragAt(QPoint(50, 35)));
}

TEST_F(ListViewTest, AValidatedDropOpensAGapWithTheDropItem)
{
    source.rows = {std::static_pointer_cast<ZRQListItem>(rowItem(20)), std::static_pointer_cast<ZRQListItem>(rowItem(30))};
    source.dropItem = rowItem(15);
    // Hidden, the gap opens without animation.
    list.hide();
    list.refreshLayoutWithAnimation(false);
    QMimeData dragged;
    const struct {
        // The first row covers 0 up to but not including 20, the second 20 to 50. From 50 down the
        // index equals the number of rows, which means a drop after the last one.
        double y;
        qsizetype index;
    } locations[] = {{0, 0}, {19, 0}, {20, 1}, {49, 1}, {50, 2}, {400, 2}};
    for (const auto& location : locations)
        EXPECT_EQ(list.itemIndexForWindowLocation(QPointF(10, location.y)), location.index) << location.y;
    // The source has no drop operation yet, so the answer is 0 and no gap opens.
    EXPECT_EQ(list.validateDropIndex(1, &dragged), 0u) << "refused";
    EXPECT_EQ(list.dropIndex(), ZRListView::notFound);
    source.dropOperation = ZRDragOperationCopy;
    EXPECT_EQ(list.validateDropIndex(1, &dragged), quint32(ZRDragOperationCopy));
    EXPECT_EQ(list.dropIndex(), 1);
    // The second row moves down by the height of the drop item, from 20 to 20 + 15 = 35, and the
    // list grows from 50 to 65.
    EXPECT_EQ(list.itemAtIndex(1)->view()->y(), 35);
    EXPECT_EQ(source.dropItem->view()->parentWidget(), &list);
    EXPECT_EQ(source.dropItem->view()->geometry(), QRect(0, 20, 200, 15));
    EXPECT_EQ(list.height(), 65);
    // Withdrawing the drop closes the gap and takes the view of the drop item out of the list
    // again.
    list.setDropIndex(ZRListView::notFound);
    EXPECT_EQ(list.height(), 50);
    EXPECT_NE(source.dropItem->view()->parentWidget(), &list);
}

} // namespace
