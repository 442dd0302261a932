/*
 * Lets a single cell object draw, track the mouse and answer for every row of a view. Because the
 * cell holds one value at a time, the delegate loads the row's value into it before each use. A
 * left press may start tracking; moves and the release are then passed to the cell, and a changed
 * value is written back to the model under Qt::EditRole. The proxy model at the end offers the
 * cell's text to accessibility clients.
 */
#include "platform/ui/ZRCell.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

ZRCell::~ZRCell() = default;

// The delegate tests the result as a bit mask. A cell that wants the mouse has to report
// TrackableArea here and also return true from startTracking().
int ZRCell::hitTest(const QPointF& point, const QRectF& frame) const
{
    return frame.contains(point) ? ZRCellHit::ContentArea : ZRCellHit::None;
}

bool ZRCell::startTracking(const QPointF&, const QRectF&)
{
    return false;
}

// By default, tracking that has begun lasts until the button is released; returning false ends it
// earlier.
bool ZRCell::continueTracking(const QPointF&, const QPointF&, const QRectF&)
{
    return true;
}

// The last argument is true when the mouse button was released and false when continueTracking()
// ended the tracking.
void ZRCell::stopTracking(const QPointF&, const QPointF&, const QRectF&, bool)
{ }

QString ZRCell::toolTip(const QPointF&, const QRectF&) const
{
    return {};
}

QRectF ZRCell::titleRect(const QRectF& frame) const
{
    return frame;
}

// Describes the value set last, so setObjectValue() has to come first.
QString ZRCell::accessibleText() const
{
    return m_objectValue.toString();
}

ZRNewRowClickSource::~ZRNewRowClickSource() = default;

ZRCellDelegate::ZRCellDelegate(std::unique_ptr<ZRCell> cell, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_cell(std::move(cell))
{ }

ZRCellDelegate::~ZRCellDelegate() = default;

bool ZRCellDelegate::isFirstResponder(const QStyleOptionViewItem& option)
{
    // The view's focus flag marks only its current item; every selected row
    // of a view that has the keyboard is drawn as first responder.
    const QWidget* view = option.widget;
    // Without a widget there is no focus to compare, so the style flags have to do.
    if (!view)
        return option.state.testFlag(QStyle::State_HasFocus) && option.state.testFlag(QStyle::State_Active);
    const QWidget* focus = QApplication::focusWidget();
    // The focus may also be in a child of the view, such as an open editor, and the rows still
    // count as focused.
    return focus && (focus == view || view->isAncestorOf(focus)) && view->window()->isActiveWindow();
}

ZRCellState ZRCellDelegate::stateOf(const QStyleOptionViewItem& option)
{
    ZRCellState state;
    state.highlighted = option.state.testFlag(QStyle::State_Selected);
    state.enabled = option.state.testFlag(QStyle::State_Enabled);
    state.activeWindow = option.state.testFlag(QStyle::State_Active);
    state.firstResponder = isFirstResponder(option);
    return state;
}

void ZRCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    m_cell->setObjectValue(index.data(Qt::EditRole));
    painter->save();
    // The clip keeps the cell from drawing over its neighbours; restore() removes it along with
    // whatever the cell changed on the painter.
    painter->setClipRect(option.rect);
    m_cell->drawInterior(*painter, QRectF(option.rect), stateOf(option));
    painter->restore();
}

bool ZRCellDelegate::editorEvent(
    QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const QEvent::Type type = event->type();
    // The second press of a double click is a press to the cell as well.
    const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
    if (!press && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPointF point = mouse->position();
    if (press) {
        // Every press forgets the earlier tracking first, so a press that is refused below cannot
        // leave an old row being tracked.
        m_tracked = QPersistentModelIndex();
        if (mouse->button() != Qt::LeftButton || (m_newRowSource && m_newRowSource->lastClickWasInNewRow()))
            return false;
        const QRectF frame(option.rect);
        m_cell->setObjectValue(index.data(Qt::EditRole));
        if (!(m_cell->hitTest(point, frame) & ZRCellHit::TrackableArea) || !m_cell->startTracking(point, frame))
            return false;
        // The persistent index follows its row when others are inserted or removed, and turns
        // invalid when the row itself goes, which ends the tracking. The frame is kept so that
        // later points are measured against the same rectangle.
        m_tracked = index;
        m_trackedFrame = frame;
        m_lastPoint = point;
        // The press alone may already have changed the cell's value.
        storeTrackedValue(model, index, option);
        return true;
    }
    // Moves and releases that arrive for another row, or without a tracked press, are left
    // unhandled.
    if (!m_tracked.isValid() || m_tracked != index)
        return false;
    // The one cell also paints every other row while the mouse is down:
    // give it the tracked row's value again before it goes on.
    m_cell->setObjectValue(index.data(Qt::EditRole));
    if (type == QEvent::MouseMove) {
        if (!m_cell->continueTracking(m_lastPoint, point, m_trackedFrame)) {
            m_cell->stopTracking(m_lastPoint, point, m_trackedFrame, false);
            m_tracked = QPersistentModelIndex();
        } else {
            // Each step starts where the last one ended: a press at x = 10 followed by moves to 14
            // and 19 gives the steps 10 to 14 and 14 to 19.
            m_lastPoint = point;
        }
        storeTrackedValue(model, index, option);
        return true;
    }
    m_cell->stopTracking(m_lastPoint, point, m_trackedFrame, true);
    m_tracked = QPersistentModelIndex();
    storeTrackedValue(model, index, option);
    return true;
}

void ZRCellDelegate::storeTrackedValue(
    QAbstractItemModel* model, const QModelIndex& index, const QStyleOptionViewItem& option) const
{
    // The model is written only when the value differs, but during a drag that can happen at each
    // step, not just at the release.
    if (model && m_cell->objectValue() != index.data(Qt::EditRole))
        model->setData(index, m_cell->objectValue(), Qt::EditRole);
    // A cell that keeps what it tracks to itself (a rating being dragged)
    // is drawn again at each step.
    if (auto* view = qobject_cast<QAbstractItemView*>(const_cast<QWidget*>(option.widget)))
        view->update(index);
}

bool ZRCellDelegate::helpEvent(
    QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    m_cell->setObjectValue(index.data(Qt::EditRole));
    const QString tip = m_cell->toolTip(QPointF(event->pos()), QRectF(option.rect));
    if (tip.isEmpty()) {
        // A tip still showing from another place would otherwise stay up over a cell that has
        // none.
        QToolTip::hideText();
        event->ignore();
        return false;
    }
    // The rectangle is in viewport coordinates, hence the viewport as the widget; the tip goes
    // away once the mouse leaves it.
    QToolTip::showText(event->globalPos(), tip, view ? view->viewport() : nullptr, option.rect);
    return true;
}

void ZRCellDelegate::updateEditorGeometry(
    QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    m_cell->setObjectValue(index.data(Qt::EditRole));
    // Rounds outwards to whole pixels: a title from x = 10.4 to 50.2 gets an editor from 10 to 51.
    editor->setGeometry(m_cell->titleRect(QRectF(option.rect)).toAlignedRect());
}

QString ZRCellDelegate::accessibleText(const QModelIndex& index) const
{
    m_cell->setObjectValue(index.data(Qt::EditRole));
    return m_cell->accessibleText();
}

ZRCellAccessibleTextModel::ZRCellAccessibleTextModel(const ZRCellDelegate* delegate, QObject* parent)
    : QIdentityProxyModel(parent)
    , m_delegate(delegate)
{ }

QVariant ZRCellAccessibleTextModel::data(const QModelIndex& index, int role) const
{
    // The delegate is given the source model's index, not the proxy's. Other roles, and requests
    // without a delegate or a valid index, pass through unchanged.
    if (role == Qt::AccessibleTextRole && m_delegate && index.isValid())
        return m_delegate->accessibleText(mapToSource(index));
    return QIdentityProxyModel::data(index, role);
}
