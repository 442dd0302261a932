/*
 * Drives the rating, soft button and other button controls with real X pointer input from xdotool
 * and checks what comes out: values, action counts, drag data and pixels. Each test builds its
 * window on the stack, waits until it is shown and active, then sends input and turns the main
 * loop, since the widgets handle the input only while the loop runs. Points are given in widget
 * coordinates and mapped to the screen for the pointer, or to the window for pixel samples, so the
 * window has to be laid out and shown first. The small table and drop target record what happened
 * to them for the tests to read.
 */
#include "tests/ui_e2e/UiE2EHarness.h"

#include "ZRFoundation/controls/buttons/ZRAssistantCells.h"
#include "ZRFoundation/controls/buttons/ZRSmallButtons.h"
#include "ZRFoundation/controls/buttons/ZRSoftButton.h"
#include "ZRFoundation/controls/rating/ZRLevelIndicator.h"
#include "ZRFoundation/foundation/ColorExtensions.h"
#include "platform/ui/testing/ZRXvfbSession.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QStandardItemModel>
#include <QStyleHints>
#include <QTableView>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The exit code is not asked for, so a pointer step that had no effect shows only when the wait
// after it runs out.
void controlsXdotool(const QStringList& arguments)
{
    ZRXvfbSession::run(QStringLiteral("xdotool"), arguments, 10000);
}

// Without --sync: xdotool waits for a pointer already at the place to move
// there, which never happens.
void controlsClickAt(const QPoint& global)
{
    // Move and click go in one xdotool call, so the click lands where the move ended.
    controlsXdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
        QStringLiteral("click"), QStringLiteral("1")});
}

// A table that answers whether the press now handled selected another row,
// as the library table does.
class ControlsRatingTable : public QTableView, public ZRNewRowClickSource {
public:
    // Holds for the latest press only; the next press or double click overwrites it.
    bool lastClickWasInNewRow() const override { return m_newRow; }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // The row has to be noted before the base handler runs, because that handler may select
        // the pressed row. Asked afterwards, the row would already count as selected and the flag
        // would stay false.
        noteRow(event);
        QTableView::mousePressEvent(event);
    }
    // A second click soon after the first comes as a double click.
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        // Without this, the second click of a quick pair would keep the answer of the first, and a
        // row just selected would still pass for a new one.
        noteRow(event);
        QTableView::mouseDoubleClickEvent(event);
    }
    void noteRow(QMouseEvent* event)
    {
        const QModelIndex pressed = indexAt(event->position().toPoint());
        // A press outside the rows gives an invalid index with row -1, which is never selected, so
        // the flag becomes true.
        m_newRow = !selectionModel()->isRowSelected(pressed.row(), QModelIndex());
    }

private:
    bool m_newRow = false;
};

// Takes the identifiers dragged onto it.
class ControlsDropTarget : public QWidget {
public:
    QByteArray dropped;
    int drops = 0;
    ControlsDropTarget() { setAcceptDrops(true); }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        // A drag without the identifiers format is left unaccepted at the entry, so Qt sends this
        // widget no drop for it.
        if (event->mimeData()->hasFormat(ZRDraggableViewIdentifiersPlistPasteboardType))
            event->acceptProposedAction();
    }
    // The format was already tested on entry, so moves are accepted without looking at the data.
    void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent* event) override
    {
        // The bytes are kept undecoded, so that the test can hand them to an outside reader. The
        // count lets it wait for exactly one drop.
        dropped = event->mimeData()->data(ZRDraggableViewIdentifiersPlistPasteboardType);
        ++drops;
        event->acceptProposedAction();
    }
    void paintEvent(QPaintEvent*) override { }
};

} // namespace

// Works on a free-standing indicator first (clicks, a drag past the end, a click before the first
// star, the accessible value) and then on the same stars drawn by a cell in a table. The window
// stays the same, so each part starts from the rating the one before it left.
TEST(RatingOnScreen, ClicksAndDragsOnTheStarsSetTheValueAScreenReaderReads)
{
    ZR_E2E_SKIP_WITHOUT_DISPLAY();
    QWidget window;
    window.setWindowTitle(QStringLiteral("Tomely rating"));
    auto* layout = new QVBoxLayout(&window);
    auto* rating = new ZRLevelIndicator;
    rating->awakeFromLayout();
    rating->setAccessibleName(QStringLiteral("Rating"));
    rating->setFixedSize(90, 20);
    layout->addWidget(rating);
    auto* table = new ControlsRatingTable;
    QStandardItemModel model(3, 1);
    // Every row starts at 1, which differs from the 4 clicked later, so an untouched rating and a
    // changed one can be told apart.
    for (int row = 0; row < 3; ++row)
        model.setData(model.index(row, 0), 1, Qt::EditRole);
    table->setModel(&model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Clicks still reach the delegate this way, but none of them opens an editor.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto cell = std::make_unique<ZRLevelIndicatorCell>();
    cell->configureFromLayout();
    auto* delegate = new ZRCellDelegate(std::move(cell), table);
    // The table is the source because only it sees the selection as it was before the press; the
    // delegate needs that to tell a selecting click from a rating click.
    delegate->setNewRowClickSource(table);
    table->setItemDelegate(delegate);
    table->horizontalHeader()->resizeSection(0, 100);
    layout->addWidget(table);
    window.resize(240, 200);
    ASSERT_TRUE(zr::e2e::showAndActivate(window));

    // Stars are one image width plus a gap of 1 apart, starting 2 from the left edge. With an
    // image 13 wide the step is 14, so star 1 is clicked at 2 + 0 + 7 = 9 and star 5 at 2 + 56 + 7
    // = 65, both inside the width of 90.
    const int step = rating->image().width() + 1;
    const auto starCentre = [&](int star) { return rating->mapToGlobal(QPoint(2 + (star - 1) * step + step / 2, 10)); };
    // From the second star on, the expected value differs from the one before, so a wait cannot
    // pass on a stale rating.
    for (int star = 1; star <= 5; ++star) {
        controlsClickAt(starCentre(star));
        EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return rating->rating() == star; }, 5s))
            << "star " << star << " gave " << rating->rating();
    }
    zr::e2e::screenshot(window, QStringLiteral("five-stars"));
    // The loop above ended at 5, which is also what the drag below must reach. Going back to 2
    // first makes sure that only the drag can bring the 5.
    controlsClickAt(starCentre(2));
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return rating->rating() == 2; }, 5s));
    const QPoint beyond = rating->mapToGlobal(QPoint(200, 10));
    const QPoint second = starCentre(2);
    // Each step on its own, the program handling the events in between.
    controlsXdotool({QStringLiteral("mousemove"), QString::number(second.x()), QString::number(second.y()),
        QStringLiteral("mousedown"), QStringLiteral("1")});
    // Lets the indicator handle the press before the first move arrives.
    zr::test::runMainLoopFor(100ms);
    // The indicator is 90 wide, so 40 lies on it and 120 and 200 lie past its right edge. The
    // button is held, so the indicator goes on receiving the moves, and the rating has to stop at
    // 5.
    for (const int x : {40, 120, 200}) {
        const QPoint along = rating->mapToGlobal(QPoint(x, 10));
        controlsXdotool({QStringLiteral("mousemove"), QString::number(along.x()), QString::number(along.y())});
        zr::test::runMainLoopFor(100ms);
    }
    controlsXdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return rating->rating() == 5; }, 5s)) << rating->rating();
    // The first star begins at 2, so a click at 1 falls before it and clears the rating.
    controlsClickAt(rating->mapToGlobal(QPoint(1, 10)));
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return rating->rating() == 0; }, 5s)) << rating->rating();
    controlsClickAt(starCentre(3));
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return rating->rating() == 3; }, 5s));

    // A single SKIP line means the accessibility reader could not be used. GTEST_SKIP leaves the
    // test at that point, so the table checks below run only where pyatspi is present.
    const QStringList lines = zr::e2e::accessibleLines();
    if (lines == QStringList{QStringLiteral("SKIP")})
        GTEST_SKIP() << "pyatspi is not installed";
    // The line holds role, name and value separated by tabs. The value must be the 3 just clicked.
    EXPECT_TRUE(lines.contains(QStringLiteral("slider\tRating\t3"))) << lines.join('\n').toStdString();

    // In the table: the click into a row that was not selected selects it and
    // leaves its rating; the next click rates.
    const QRect rowRect = table->visualRect(model.index(1, 0));
    // The centre of star 4 by the same sum as above, but counted from the cell's left edge: with a
    // step of 14 it is 2 + 42 + 7 = 51, inside the column of 100. visualRect gives viewport
    // coordinates, so the mapping goes through the viewport; the table itself would be off by its
    // headers.
    const QPoint fourth
        = table->viewport()->mapToGlobal(rowRect.topLeft() + QPoint(2 + 3 * step + step / 2, rowRect.height() / 2));
    controlsClickAt(fourth);
    ASSERT_TRUE(
        zr::test::runMainLoopUntil([&] { return table->selectionModel()->isRowSelected(1, QModelIndex()); }, 5s));
    // The selection can show before the click is fully handled. The extra time lets an unwanted
    // rating arrive, so that the check for 1 means something.
    zr::test::runMainLoopFor(200ms);
    EXPECT_EQ(model.data(model.index(1, 0), Qt::EditRole).toInt(), 1);
    // Same point as before, but the row is now selected, so this click has to rate. It may come in
    // as a press or as a double click; the table notes the row for both.
    controlsClickAt(fourth);
    EXPECT_TRUE(
        zr::test::runMainLoopUntil([&] { return model.data(model.index(1, 0), Qt::EditRole).toInt() == 4; }, 5s))
        << model.data(model.index(1, 0), Qt::EditRole).toInt();
    zr::e2e::screenshot(window, QStringLiteral("table-rated"));
}

// Three gestures on one button share one action counter: a quick click brings it to 1, a held
// press to 2, and a drag has to leave it at 2.
TEST(SoftButtonOnScreen, AQuickClickActsOnceAHeldPressPressesAndADragCarriesTheIdentifier)
{
    ZR_E2E_SKIP_WITHOUT_DISPLAY();
    QWidget window;
    window.setWindowTitle(QStringLiteral("Tomely soft buttons"));
    auto* layout = new QHBoxLayout(&window);
    auto* button = new ZRSoftButton;
    button->setTitle(QStringLiteral("Show All"));
    button->setIdentifier(QStringLiteral("showAll"));
    button->setDraggable(true);
    button->setFixedSize(80, 24);
    layout->addWidget(button);
    auto* target = new ControlsDropTarget;
    target->setFixedSize(120, 60);
    layout->addWidget(target);
    window.resize(260, 80);
    ASSERT_TRUE(zr::e2e::showAndActivate(window));
    int actions = 0;
    QObject::connect(button, &QAbstractButton::clicked, [&] { ++actions; });
    const QPoint centre = button->mapToGlobal(QPoint(40, 12));

    controlsClickAt(centre);
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return actions == 1; }, 5s));
    // The wait above ends at the first action; this pause gives a second one time to appear before
    // the count is checked again.
    zr::test::runMainLoopFor(300ms);
    EXPECT_EQ(actions, 1);

    // Held past the double-click interval: an ordinary press, one action at the release.
    controlsXdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    // The press above names no position, as the pointer still rests on the button from the click.
    // The button goes down only after this interval, so the wait is the interval plus a margin:
    // with 400 ms it allows 5400 ms.
    const int wait = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return button->isDown(); }, std::chrono::milliseconds(wait + 5000)));
    zr::e2e::screenshot(window, QStringLiteral("held-press"));
    controlsXdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return actions == 2; }, 5s)) << actions;

    // A real drag onto the target; the drag's own loop runs while xdotool moves.
    const QPoint drop = target->mapToGlobal(QPoint(60, 30));
    // Started without waiting for its end, so that the loop below can handle press, moves and drop
    // as they come.
    QProcess drag;
    // The first move, 10 to the right, comes 0.05 s after the press, before it can count as held,
    // and stays on the 80 wide button (40 + 10 = 50). The next goes to 50 on the target and the
    // last to 60, so the target sees the drag enter and move before the release. The sleeps give
    // the program time for each step.
    drag.start(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
            QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("sleep"), QStringLiteral("0.05"),
            QStringLiteral("mousemove"), QString::number(centre.x() + 10), QString::number(centre.y()),
            QStringLiteral("sleep"), QStringLiteral("0.3"), QStringLiteral("mousemove"), QString::number(drop.x() - 10),
            QString::number(drop.y()), QStringLiteral("sleep"), QStringLiteral("0.3"), QStringLiteral("mousemove"),
            QString::number(drop.x()), QString::number(drop.y()), QStringLiteral("sleep"), QStringLiteral("0.3"),
            QStringLiteral("mouseup"), QStringLiteral("1")});
    ASSERT_TRUE(drag.waitForStarted(10000));
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return target->drops == 1; }, 20s));
    // The drop can be counted before xdotool has exited, so its end is awaited before the button's
    // state is read.
    zr::test::runMainLoopUntil([&] { return drag.state() == QProcess::NotRunning; }, 10s);
    EXPECT_EQ(button->alphaValue(), 1.0);
    EXPECT_FALSE(button->isDragging());
    EXPECT_EQ(actions, 2) << "a drag sends no action";
    // The dropped bytes go through plistutil, so a reader independent of the program decides
    // whether they are a valid property list holding the identifier.
    const QString plistPath = zr::e2e::artifactFolder() + QStringLiteral("/dropped.plist");
    QFile file(plistPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(target->dropped);
    file.close();
    // Starts at -1, so a code that was never set does not pass for success.
    int code = -1;
    const QString read = ZRXvfbSession::run(QStringLiteral("plistutil"),
        {QStringLiteral("-i"), plistPath, QStringLiteral("-f"), QStringLiteral("xml")}, 10000, &code);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(read.contains(QLatin1String("<array>"))) << read.toStdString();
    EXPECT_TRUE(read.contains(QLatin1String("<string>showAll</string>"))) << read.toStdString();
}

// Lays out buttons in their various states, takes one picture of the window and samples the fills
// from it; only the rollover button then needs the pointer and a second picture.
TEST(ButtonsOnScreen, EveryStateIsDrawnAndTheTintedFillsAreTheAccent)
{
    ZR_E2E_SKIP_WITHOUT_DISPLAY();
    QWidget window;
    window.setWindowTitle(QStringLiteral("Tomely buttons"));
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    // White matters for the numbers below: the disabled tinted fill is expected as an even mix of
    // the accent and this background.
    palette.setColor(QPalette::Window, Qt::white);
    window.setPalette(palette);
    auto* layout = new QVBoxLayout(&window);
    const auto row = [&] {
        auto* line = new QHBoxLayout;
        layout->addLayout(line);
        return line;
    };
    QHBoxLayout* soft = row();
    // The configure step runs before the button joins the row. The pointer is returned so that the
    // two tinted buttons can be sampled later.
    const auto addSoft = [&](const QString& title, auto configure) {
        auto* button = new ZRSoftButton;
        button->setTitle(title);
        button->setFixedSize(80, 24);
        configure(*button);
        soft->addWidget(button);
        return button;
    };
    addSoft(QStringLiteral("Normal"), [](ZRSoftButton&) {});
    addSoft(QStringLiteral("Pressed"), [](ZRSoftButton& b) { b.setDown(true); });
    addSoft(QStringLiteral("Disabled"), [](ZRSoftButton& b) { b.setEnabled(false); });
    ZRSoftButton* tinted
        = addSoft(QStringLiteral("Tinted"), [](ZRSoftButton& b) { b.softCell().setShouldTintBackground(true); });
    ZRSoftButton* disabledTinted = addSoft(QStringLiteral("Off"), [](ZRSoftButton& b) {
        b.softCell().setShouldTintBackground(true);
        b.setEnabled(false);
    });
    addSoft(QStringLiteral("On"), [](ZRSoftButton& b) {
        b.setDrawState(true);
        // Has to come before setChecked, which Qt ignores on a button that is not checkable.
        b.setCheckable(true);
        b.setChecked(true);
    });
    QHBoxLayout* others = row();
    auto* batch = new ZRBatchButton;
    batch->setTitle(QStringLiteral("12"));
    batch->setCheckable(true);
    batch->setChecked(true);
    batch->setFixedSize(40, 22);
    others->addWidget(batch);
    auto* square = new ZRSimpleSquareButton;
    square->setTitle(QStringLiteral("Continue"));
    square->setFixedSize(120, 36);
    others->addWidget(square);
    auto* rollover = new ZRRolloverButton;
    QImage icon(14, 14, QImage::Format_ARGB32);
    // A new QImage has undefined pixels; clearing them leaves the disc as the only opaque part,
    // and so as the silhouette.
    icon.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is handed to the button.
        QPainter painter(&icon);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(40, 40, 40));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRectF(1, 1, 12, 12));
    }
    rollover->setImage(icon, QStringLiteral("closeButton"));
    rollover->setFixedSize(18, 18);
    others->addWidget(rollover);
    auto* popUp = new ZRSoftPopUpButton;
    popUp->setTitle(QStringLiteral("Sort"));
    popUp->menu()->addAction(QStringLiteral("By title"));
    popUp->setFixedSize(90, 24);
    others->addWidget(popUp);
    others->addStretch();
    window.resize(560, 110);
    ASSERT_TRUE(zr::e2e::showAndActivate(window));
    const QString shot = zr::e2e::screenshot(window, QStringLiteral("button-states"));
    ASSERT_FALSE(shot.isEmpty());

    // The picture shows the whole window, so a point in a widget is first mapped to window
    // coordinates.
    const auto sample = [&](QWidget* widget, const QPoint& point) {
        const QPoint at = widget->mapTo(&window, point);
        return zr::e2e::pixelAt(shot, at.x(), at.y());
    };
    // Inside the border, left of the title.
    const QColor accent = sample(tinted, QPoint(5, 12));
    // In 8-bit terms the accent is about (0, 119, 195), and the tolerance of 0.02 is about 5
    // steps.
    EXPECT_NEAR(accent.redF(), 0.0, 0.02);
    EXPECT_NEAR(accent.greenF(), 0.467, 0.02);
    EXPECT_NEAR(accent.blueF(), 0.765, 0.02);
    const QColor half = sample(disabledTinted, QPoint(5, 12));
    // Half accent, half white: red (0 + 1) / 2 = 0.5, green about 0.73 and blue about 0.88.
    EXPECT_NEAR(half.redF(), 0.5, 0.02);
    EXPECT_NEAR(half.greenF(), (0.467 + 1) / 2, 0.02);
    EXPECT_NEAR(half.blueF(), (0.765 + 1) / 2, 0.02);
    const QColor batchFill = sample(batch, QPoint(6, 11));
    // Blue alone tells the accent's 0.765 from the white background's 1.0.
    EXPECT_NEAR(batchFill.blueF(), 0.765, 0.02);

    // The pointer over the rollover button: its silhouette on the dark disc.
    controlsXdotool({QStringLiteral("mousemove"), QString::number(rollover->mapToGlobal(QPoint(9, 9)).x()),
        QString::number(rollover->mapToGlobal(QPoint(9, 9)).y())});
    auto& rolloverCell = static_cast<ZRRolloverButtonCell&>(rollover->cell());
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return rolloverCell.mouseInside(); }, 5s));
    // The cell knows of the pointer before the button is necessarily redrawn, so the repaint gets
    // time before the picture.
    zr::test::runMainLoopFor(200ms);
    const QString hover = zr::e2e::screenshot(window, QStringLiteral("rollover-hover"));
    // This point lies within the icon's disc. The icon itself is dark there (40 / 255, about
    // 0.16), so red above 0.9 shows that the hover drawing replaced its colour.
    const QPoint middle = rollover->mapTo(&window, QPoint(7, 7));
    EXPECT_GT(zr::e2e::pixelAt(hover, middle.x(), middle.y()).redF(), 0.9) << "the white silhouette";
}
