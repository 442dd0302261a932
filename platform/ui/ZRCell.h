#pragma once

#include <QIdentityProxyModel>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStyledItemDelegate>
#include <QVariant>

#include <memory>

class QPainter;

// What a cell is drawn as: the state of its row and of the view around it.
struct ZRCellState {
    bool highlighted = false; // the row is selected
    bool enabled = true;
    bool firstResponder = false; // the view has the keyboard focus in the active window
    bool activeWindow = true;
};

// Where a point falls in a cell; the values combine as flags.
namespace ZRCellHit {
inline constexpr int None = 0;
inline constexpr int ContentArea = 1;
inline constexpr int EditableTextArea = 2;
inline constexpr int TrackableArea = 4;
} // namespace ZRCellHit

// A cell draws one value in a rectangle of a list or of a control and may
// follow the mouse while a button is down in it. List cells are refilled for
// each row through setObjectValue and draw in the flipped coordinates of the
// view (y grows downwards).
class ZRCell {
public:
    virtual ~ZRCell();

    // A new cell of the same kind with the same settings and value.
    virtual std::unique_ptr<ZRCell> copy() const = 0;

    // Cells that draw a model object fill their texts and images from it here.
    virtual void setObjectValue(const QVariant& value) { m_objectValue = value; }
    const QVariant& objectValue() const { return m_objectValue; }

    virtual void drawInterior(QPainter& painter, const QRectF& frame, const ZRCellState& state) = 0;

    // ZRCellHit flags for a point inside the frame: content by default.
    virtual int hitTest(const QPointF& point, const QRectF& frame) const;

    // Mouse tracking: startTracking answers whether to follow the mouse on,
    // continueTracking whether to go on, stopTracking ends it (mouseIsUp when
    // the button was released rather than the tracking given up).
    virtual bool startTracking(const QPointF& point, const QRectF& frame);
    virtual bool continueTracking(const QPointF& last, const QPointF& current, const QRectF& frame);
    virtual void stopTracking(const QPointF& last, const QPointF& stop, const QRectF& frame, bool mouseIsUp);

    // The tool tip for the point; an empty text shows none.
    virtual QString toolTip(const QPointF& point, const QRectF& frame) const;

    // Where an editor of the value goes (the title); the whole frame by default.
    virtual QRectF titleRect(const QRectF& frame) const;

    // What a screen reader reads for the value: its text by default.
    virtual QString accessibleText() const;

protected:
    ZRCell() = default;
    ZRCell(const ZRCell&) = default;

private:
    QVariant m_objectValue;
};

// Answers whether the mouse-down now being handled selected a row other than
// the one selected before; a cell ignores that click (the first click selects,
// the second acts). The library table answers it.
class ZRNewRowClickSource {
public:
    virtual ~ZRNewRowClickSource();
    virtual bool lastClickWasInNewRow() const = 0;
};

// Puts a cell into an item view: paints each index with the cell refilled from
// the index's edit value, hands mouse presses on its trackable areas to the
// cell's tracking (storing the value the tracking gives the cell back into the
// model as its edit value), shows the cell's tool tip and places editors over the
// cell's title rectangle.
class ZRCellDelegate : public QStyledItemDelegate {
public:
    explicit ZRCellDelegate(std::unique_ptr<ZRCell> cell, QObject* parent = nullptr);
    ~ZRCellDelegate() override;

    ZRCell& cell() const { return *m_cell; }
    // Not owned; may be null.
    void setNewRowClickSource(const ZRNewRowClickSource* source) { m_newRowSource = source; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;
    void updateEditorGeometry(
        QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static ZRCellState stateOf(const QStyleOptionViewItem& option);
    // The keyboard is in the view drawing the cell (the view or a widget
    // inside it, an editor) and its window is the active one; without a
    // view, the option's own focus and active flags.
    static bool isFirstResponder(const QStyleOptionViewItem& option);
    // The cell's accessible text for the index (the cell refilled from it).
    QString accessibleText(const QModelIndex& index) const;

private:
    void storeTrackedValue(
        QAbstractItemModel* model, const QModelIndex& index, const QStyleOptionViewItem& option) const;

    std::unique_ptr<ZRCell> m_cell;
    const ZRNewRowClickSource* m_newRowSource = nullptr;
    QPersistentModelIndex m_tracked;
    QRectF m_trackedFrame;
    QPointF m_lastPoint;
};

// Gives a view's rows the accessible text of the delegate's cell
// (Qt::AccessibleTextRole), which screen readers read for each row; every
// other role passes through from the source model. The delegate is not owned.
class ZRCellAccessibleTextModel : public QIdentityProxyModel {
public:
    explicit ZRCellAccessibleTextModel(const ZRCellDelegate* delegate, QObject* parent = nullptr);
    QVariant data(const QModelIndex& index, int role) const override;

private:
    const ZRCellDelegate* m_delegate;
};
