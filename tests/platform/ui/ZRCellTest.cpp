/*
 * Tests ZRCellDelegate, which draws and tracks the rows of an item view with one shared cell that
 * it refills from the model for each row. Recording cells note the values, states and calls they
 * receive, and the tests compare these notes with the events they sent. Most mouse tests go
 * through Fixture, which builds a two-row model and hands events straight to the delegate without
 * a view. The focus test uses a real window instead, since the first-responder state depends on
 * where the keyboard is.
 */
#include "platform/ui/ZRCell.h"

#include <QApplication>
#include <QHash>
#include <QHelpEvent>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardItemModel>

#include <gtest/gtest.h>

namespace {

// Kept outside the cell because the delegate owns the cell; copies of a cell share the pointer and
// write into the same record.
struct Record {
    QStringList calls;
    QVariant drawnValue;
    ZRCellState drawnState;
};

// Trackable in its right half; fills its frame with the colour named by its value.
class RecordingCell : public ZRCell {
public:
    explicit RecordingCell(Record* record)
        : m_record(record)
    { }
    std::unique_ptr<ZRCell> copy() const override { return std::make_unique<RecordingCell>(*this); }
    void drawInterior(QPainter& painter, const QRectF& frame, const ZRCellState& state) override
    {
        m_record->drawnValue = objectValue();
        m_record->drawnState = state;
        painter.fillRect(frame, QColor(objectValue().toString()));
    }
    int hitTest(const QPointF& point, const QRectF& frame) const override
    {
        if (!frame.contains(point))
            return ZRCellHit::None;
        // For the fixture's frame, 200 wide from x = 0, the centre is at 100: a press at 150 can
        // be tracked, one at 50 hits content only.
        return point.x() >= frame.center().x() ? ZRCellHit::ContentArea | ZRCellHit::TrackableArea
                                               : ZRCellHit::ContentArea;
    }
    bool startTracking(const QPointF& point, const QRectF&) override
    {
        m_record->calls.append(QStringLiteral("start %1 %2").arg(objectValue().toString()).arg(point.x()));
        return true;
    }
    bool continueTracking(const QPointF&, const QPointF& current, const QRectF&) override
    {
        m_record->calls.append(QStringLiteral("continue %1").arg(current.x()));
        // From x = 190 on the cell asks for tracking to end, which the give-up test triggers with
        // a move to 195.
        return current.x() < 190;
    }
    void stopTracking(const QPointF&, const QPointF& stop, const QRectF&, bool mouseIsUp) override
    {
        m_record->calls.append(QStringLiteral("stop %1 %2").arg(stop.x()).arg(mouseIsUp ? "up" : "given up"));
    }
    QString toolTip(const QPointF& point, const QRectF&) const override
    {
        return point.x() > 100 ? QStringLiteral("tip of %1").arg(objectValue().toString()) : QString();
    }
    QRectF titleRect(const QRectF& frame) const override { return frame.adjusted(10, 2, -20, -2); }

private:
    Record* m_record;
};

class FixedNewRowClick : public ZRNewRowClickSource {
public:
    bool answer = false;
    bool lastClickWasInNewRow() const override { return answer; }
};

struct Fixture {
    Record record;
    QStandardItemModel model;
    // Must stay below record: members are built in order of declaration and destroyed in reverse,
    // so the record outlives the cell that points to it.
    ZRCellDelegate delegate{std::make_unique<RecordingCell>(&record)};
    QStyleOptionViewItem option;

    Fixture()
    {
        model.appendRow(new QStandardItem(QStringLiteral("red")));
        model.appendRow(new QStandardItem(QStringLiteral("blue")));
        // Row 1 of the model, the second band of 20 pixels; mouse() uses that row by default and
        // places its events at y = 30, halfway down.
        option.rect = QRect(0, 20, 200, 20);
        option.state = QStyle::State_Enabled | QStyle::State_Active;
    }
    bool mouse(QEvent::Type type, qreal x, int row = 1)
    {
        // The last button argument lists what is still held after the event, hence no button for a
        // release.
        QMouseEvent event(type, QPointF(x, 30), QPointF(x, 30), Qt::LeftButton,
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        // The result tells whether the delegate consumed the event, which is what the tests check
        // for presses, moves and releases.
        return delegate.editorEvent(&event, &model, option, model.index(row, 0));
    }
};

} // namespace

TEST(CellDelegate, PaintsEachRowWithTheCellRefilledFromIt)
{
    Fixture f;
    QImage image(200, 40, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    f.option.state |= QStyle::State_Selected | QStyle::State_HasFocus;
    f.delegate.paint(&painter, f.option, f.model.index(1, 0));
    // These checks must come before the second paint, which overwrites the record.
    EXPECT_EQ(f.record.drawnValue.toString(), QStringLiteral("blue"));
    EXPECT_TRUE(f.record.drawnState.highlighted);
    EXPECT_TRUE(f.record.drawnState.firstResponder);
    f.option.rect = QRect(0, 0, 200, 20);
    // Assigned rather than added to, so selection, focus and the active window are all gone for
    // this row.
    f.option.state = QStyle::State_Enabled;
    f.delegate.paint(&painter, f.option, f.model.index(0, 0));
    painter.end();
    EXPECT_FALSE(f.record.drawnState.highlighted);
    EXPECT_FALSE(f.record.drawnState.activeWindow);
    EXPECT_FALSE(f.record.drawnState.firstResponder) << "focus without an active window is none";
    EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::red));
    // y = 35 lies in the band of row 1, painted first; it must still be blue after row 0 was drawn
    // with the same cell.
    EXPECT_EQ(image.pixelColor(5, 35), QColor(Qt::blue));
}

// Records, for each value it draws, whether it was drawn as first responder.
class FocusRecordingCell : public ZRCell {
public:
    explicit FocusRecordingCell(QHash<QString, bool>* drawn)
        : m_drawn(drawn)
    { }
    std::unique_ptr<ZRCell> copy() const override { return std::make_unique<FocusRecordingCell>(*this); }
    void drawInterior(QPainter&, const QRectF&, const ZRCellState& state) override
    {
        // Keyed by value, so a row drawn twice counts once and the size of the hash is the number
        // of different rows drawn.
        m_drawn->insert(objectValue().toString(), state.firstResponder);
    }

private:
    QHash<QString, bool>* m_drawn;
};

TEST(CellDelegate, EverySelectedRowOfTheViewWithTheKeyboardIsFirstResponderNotOnlyTheCurrentOne)
{
    QWidget window;
    auto* list = new QListView(&window);
    auto* field = new QLineEdit(&window);
    list->setGeometry(0, 0, 200, 100);
    field->setGeometry(0, 110, 200, 20);
    QStandardItemModel model;
    for (const char* name : {"red", "green", "blue"})
        model.appendRow(new QStandardItem(QString::fromLatin1(name)));
    list->setModel(&model);
    QHash<QString, bool> drawn;
    // The view does not take ownership of its delegate, so it can live on the stack; the hash is
    // declared earlier and outlives it.
    ZRCellDelegate delegate(std::make_unique<FocusRecordingCell>(&drawn));
    list->setItemDelegate(&delegate);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    window.show();
    window.activateWindow();
    list->setFocus();
    QApplication::processEvents();
    // Activation is up to the platform, and without it no row could be first responder, whatever
    // the delegate does.
    if (!window.isActiveWindow() || !list->hasFocus())
        GTEST_SKIP() << "the platform gives no active window";
    list->selectAll();
    list->setCurrentIndex(model.index(2, 0));
    // In extended selection, setting the current index reduces the selection to that row, so
    // everything has to be selected again. Without this line only "blue" would be selected.
    list->selectAll();
    const auto redraw = [&] {
        drawn.clear();
        // Grabbing renders the viewport at once, so the hash is filled before the next line
        // returns a copy of it.
        list->viewport()->grab();
        return drawn;
    };
    const QHash<QString, bool> focused = redraw();
    ASSERT_EQ(focused.size(), 3);
    for (const char* name : {"red", "green", "blue"})
        EXPECT_TRUE(focused.value(QString::fromLatin1(name))) << name << " is selected in the view with the keyboard";

    // The focus moves within the same window, so the window stays active and only the view loses
    // the keyboard.
    field->setFocus();
    QApplication::processEvents();
    const QHash<QString, bool> elsewhere = redraw();
    // value() gives false for a missing key, so without this check a row that was never drawn
    // would pass the loop below.
    ASSERT_EQ(elsewhere.size(), 3);
    for (const char* name : {"red", "green", "blue"})
        EXPECT_FALSE(elsewhere.value(QString::fromLatin1(name))) << name << ": the keyboard is in another widget";
}

TEST(CellDelegate, APressOnATrackableAreaIsTrackedToTheRelease)
{
    Fixture f;
    EXPECT_FALSE(f.mouse(QEvent::MouseButtonPress, 50)) << "the left half is not trackable";
    EXPECT_FALSE(f.mouse(QEvent::MouseMove, 60));
    EXPECT_TRUE(f.record.calls.isEmpty());
    EXPECT_TRUE(f.mouse(QEvent::MouseButtonPress, 150));
    EXPECT_TRUE(f.mouse(QEvent::MouseMove, 160));
    EXPECT_TRUE(f.mouse(QEvent::MouseButtonRelease, 170));
    EXPECT_FALSE(f.mouse(QEvent::MouseMove, 175)) << "tracking ended with the release";
    // The release at 170 goes straight to stopTracking; no further continue call comes before it.
    EXPECT_EQ(f.record.calls,
        (QStringList{QStringLiteral("start blue 150"), QStringLiteral("continue 160"), QStringLiteral("stop 170 up")}));
}

TEST(CellDelegate, RowsDrawnWhileTrackingLeaveTheTrackedRowsValue)
{
    Fixture f;
    ASSERT_TRUE(f.mouse(QEvent::MouseButtonPress, 150));
    // The view draws the other row with the same cell meanwhile.
    QImage image(200, 40, QImage::Format_ARGB32);
    {
        QPainter painter(&image);
        QStyleOptionViewItem other = f.option;
        other.rect = QRect(0, 0, 200, 20);
        // This fills the shared cell with "red" in the middle of tracking row 1. The delegate has
        // to give the cell its tracked value back; otherwise the release could leave "red" in row
        // 1 or in the cell, which the checks below would catch.
        f.delegate.paint(&painter, other, f.model.index(0, 0));
    }
    EXPECT_TRUE(f.mouse(QEvent::MouseMove, 160));
    EXPECT_TRUE(f.mouse(QEvent::MouseButtonRelease, 170));
    EXPECT_EQ(f.model.index(1, 0).data().toString(), QStringLiteral("blue"));
    EXPECT_EQ(f.model.index(0, 0).data().toString(), QStringLiteral("red"));
    EXPECT_EQ(f.delegate.cell().objectValue().toString(), QStringLiteral("blue"));
}

TEST(CellDelegate, TrackingEndsWhenTheCellGivesUp)
{
    Fixture f;
    ASSERT_TRUE(f.mouse(QEvent::MouseButtonPress, 150));
    // Since 195 is not below 190, the cell declines to go on and the delegate stops it at once,
    // with the mouse still down. The move itself counts as handled, but the later release finds no
    // tracking and is not.
    EXPECT_TRUE(f.mouse(QEvent::MouseMove, 195));
    EXPECT_FALSE(f.mouse(QEvent::MouseButtonRelease, 196));
    EXPECT_EQ(f.record.calls,
        (QStringList{
            QStringLiteral("start blue 150"), QStringLiteral("continue 195"), QStringLiteral("stop 195 given up")}));
}

TEST(CellDelegate, TheClickThatSelectedANewRowIsIgnored)
{
    Fixture f;
    FixedNewRowClick newRow;
    f.delegate.setNewRowClickSource(&newRow);
    newRow.answer = true;
    EXPECT_FALSE(f.mouse(QEvent::MouseButtonPress, 150));
    EXPECT_TRUE(f.record.calls.isEmpty());
    // The same press is tracked once the source answers no, which shows that the delegate asks
    // anew at each press.
    newRow.answer = false;
    EXPECT_TRUE(f.mouse(QEvent::MouseButtonPress, 150));
    EXPECT_EQ(f.record.calls, QStringList{QStringLiteral("start blue 150")});
}

TEST(CellDelegate, ToolTipsAndEditorsComeFromTheCell)
{
    Fixture f;
    QListView view;
    view.setModel(&f.model);
    QHelpEvent inside(QEvent::ToolTip, QPoint(150, 30), QPoint(150, 30));
    EXPECT_TRUE(f.delegate.helpEvent(&inside, &view, f.option, f.model.index(1, 0)));
    QHelpEvent outside(QEvent::ToolTip, QPoint(50, 30), QPoint(50, 30));
    // At x = 50 the cell returns an empty string, so no tip is shown and the event counts as
    // unhandled.
    EXPECT_FALSE(f.delegate.helpEvent(&outside, &view, f.option, f.model.index(1, 0)));

    QLineEdit editor;
    f.delegate.updateEditorGeometry(&editor, f.option, f.model.index(1, 0));
    // The editor takes the cell's title rectangle: from (0, 20, 200, 20) the left edge moves in by
    // 10 and the top by 2, leaving a width of 200 - 10 - 20 = 170 and a height of 20 - 2 - 2 = 16.
    EXPECT_EQ(editor.geometry(), QRect(10, 22, 170, 16));
}

TEST(CellDelegate, ACopyKeepsTheValue)
{
    Record record;
    RecordingCell cell(&record);
    cell.setObjectValue(QStringLiteral("green"));
    const std::unique_ptr<ZRCell> copy = cell.copy();
    // Changing the original after the copy was taken shows that the two do not share their value.
    cell.setObjectValue(QStringLiteral("red"));
    EXPECT_EQ(copy->objectValue().toString(), QStringLiteral("green"));
}
