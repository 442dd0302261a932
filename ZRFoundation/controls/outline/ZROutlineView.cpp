/*
 * Extends the platform tree view with host-controlled rows, keys and menus. Input handlers offer
 * an event to the delegate or to the view's own triangle handling and fall back to QTreeView when
 * it is not taken. Painting, hit testing and the auxiliary view share one geometry:
 * cellLeftForItem decides whether this view places a row, visualRect turns that into a cell
 * rectangle, and outlineCellRect derives the triangle's room from the cell. Subclasses change the
 * layout by overriding cellLeftForItem and drawsOwnDisclosureTriangle. The hovered item and drop
 * row are persistent indexes, so they follow their rows when the model changes.
 */
#include "ZRFoundation/controls/outline/ZROutlineView.h"

#include "ZRFoundation/foundation/ColorExtensions.h"
#include "ZRFoundation/views/extensions/ZRListViewSupport.h"
#include "platform/ui/ZRTexts.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

ZROutlineViewDelegate::~ZROutlineViewDelegate() = default;

ZROutlineView::ZROutlineView(QWidget* parent)
    : QTreeView(parent)
{
    header()->hide();
    // selectedItems relies on whole-row selection, because selectedRows reports a row only when
    // all its columns are selected.
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setAccessibleName(zr::ui::localized("Source List"));
}

ZROutlineView::~ZROutlineView() = default;

void ZROutlineView::setSuppressRowHighlight(bool on)
{
    m_suppressRowHighlight = on;
    zr::views::setListRowHighlightSuppressed(*this, on);
}

void ZROutlineView::setTrackMouseMovements(bool on)
{
    m_trackMouseMovements = on;
    setMouseTracking(on);
    // Without tracking, no mouse move would correct an old hovered item, so it is dropped here.
    if (!on)
        m_hoveredItem = QPersistentModelIndex();
}

void ZROutlineView::setAuxiliaryView(QWidget* view)
{
    // Only a view that is being replaced is hidden; setting the same view again just places it
    // anew.
    if (m_auxiliaryView && m_auxiliaryView != view)
        m_auxiliaryView->hide();
    m_auxiliaryView = view;
    updateAuxiliaryView();
}

void ZROutlineView::updateAuxiliaryView()
{
    if (!m_auxiliaryView || !model())
        return;
    // The search covers all levels and stops at the first exact match, so a second placeholder
    // item would get no view.
    const QModelIndexList found = model()->match(model()->index(0, 0), Qt::DisplayRole,
        ZROutlineViewAuxiliaryViewPlaceholder, 1, Qt::MatchExactly | Qt::MatchRecursive);
    const QRect row = found.isEmpty() ? QRect() : visualRect(found.first());
    // No placeholder, or one inside a collapsed parent, gives an invalid rectangle. The auxiliary
    // view is then detached, and hidden so that it does not stand as a window of its own.
    if (!row.isValid()) {
        m_auxiliaryView->setParent(nullptr);
        m_auxiliaryView->hide();
        return;
    }
    // Changing a widget's parent hides it, so the parent is set only when it differs and show()
    // follows in either case.
    if (m_auxiliaryView->parentWidget() != viewport())
        m_auxiliaryView->setParent(viewport());
    m_auxiliaryView->setGeometry(0, row.y(), viewport()->width(), row.height());
    m_auxiliaryView->show();
}

QModelIndexList ZROutlineView::selectedItems() const
{
    if (!selectionModel())
        return {};
    QModelIndexList rows = selectionModel()->selectedRows();
    // The selection model gives no useful order, so rows are sorted by their top edge on screen.
    // Rows with the same y fall back to index order, which keeps the comparison strict.
    std::sort(rows.begin(), rows.end(), [this](const QModelIndex& a, const QModelIndex& b) {
        return visualRect(a).y() < visualRect(b).y() || (visualRect(a).y() == visualRect(b).y() && a < b);
    });
    return rows;
}

void ZROutlineView::setSelectedItems(const QModelIndexList& items)
{
    // The comparison includes order: the same items in another sequence count as different and are
    // selected again.
    if (!selectionModel() || items == selectedItems())
        return;
    QItemSelection selection;
    // Invalid indexes and those of another model are skipped. If none remain, ClearAndSelect
    // leaves the selection empty.
    for (const QModelIndex& item : items)
        if (item.isValid() && item.model() == model())
            selection.select(item, item);
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void ZROutlineView::setDropHighlightRow(std::optional<QModelIndex> row)
{
    // No value removes the highlight, while an invalid index inside the optional means the whole
    // view; paintEvent tells the two apart.
    m_dropRow = row ? std::optional<QPersistentModelIndex>(*row) : std::nullopt;
    viewport()->update();
}

// For a row at y 40 with height 24, kind 1 gives 40, kind 2 gives 52 and kind 3 gives 64.
std::optional<qreal> ZROutlineView::borderLineY(int kind, const QRectF& row)
{
    switch (kind) {
    case 1:
        return row.y();
    case 2:
        return row.y() + row.height() / 2;
    case 3:
        return row.y() + row.height();
    default:
        return std::nullopt;
    }
}

void ZROutlineView::reset()
{
    QTreeView::reset();
    // The old index means nothing after a reset. The auxiliary view is placed last, once the base
    // class has dropped its old layout.
    m_hoveredItem = QPersistentModelIndex();
    updateAuxiliaryView();
}

void ZROutlineView::keyPressEvent(QKeyEvent* event)
{
    using zr::views::ZRListKey;
    bool taken = false;
    // While a rename is open the host is not asked, so Space or Remove cannot act on the list in
    // the middle of typing.
    if (m_delegate && state() != QAbstractItemView::EditingState) {
        switch (zr::views::listKeyOfEvent(*event)) {
        case ZRListKey::Space:
            taken = m_delegate->spaceBarPressedInOutlineView(this);
            break;
        case ZRListKey::Inspect:
            taken = m_delegate->inspectItemsFromOutlineView(this);
            break;
        case ZRListKey::Exit:
            taken = m_delegate->exitFromOutlineView(this);
            break;
        case ZRListKey::Remove:
            taken = m_delegate->removeSelectedObjectsFromOutlineView(this);
            break;
        case ZRListKey::Up:
        case ZRListKey::Left:
            taken = m_delegate->selectPreviousItemInOutlineView(this);
            break;
        case ZRListKey::Down:
        case ZRListKey::Right:
            taken = m_delegate->selectNextItemInOutlineView(this);
            break;
        case ZRListKey::Other:
            // The host is asked only when the event matches the platform's select-all shortcut;
            // other keys stay untaken and reach QTreeView.
            taken = event->matches(QKeySequence::SelectAll) && m_delegate->selectAll(this);
            break;
        }
    }
    if (taken)
        event->accept();
    else
        QTreeView::keyPressEvent(event);
}

void ZROutlineView::mousePressEvent(QMouseEvent* event)
{
    // The triangles this view draws itself open and close their rows.
    const QModelIndex pressed = indexAt(event->position().toPoint());
    const QModelIndex item = pressed.siblingAtColumn(0);
    // The triangle counts only on rows this view places and that have children. The early return
    // comes before the base call, so opening or closing a row neither changes the selection nor
    // reports a mouse press to the host.
    if (event->button() == Qt::LeftButton && pressed.isValid() && cellLeftForItem(pressed)
        && drawsOwnDisclosureTriangle(item) && model()->hasChildren(item)
        && outlineCellRect(item).contains(event->position().toPoint())) {
        setExpanded(item, !isExpanded(item));
        event->accept();
        return;
    }
    QTreeView::mousePressEvent(event);
    // With tracking off, a press is what moves the hovered item; with tracking on, mouseMoveEvent
    // has already done so.
    if (!m_trackMouseMovements)
        setHovered(indexAt(event->position().toPoint()));
    if (m_delegate)
        m_delegate->mouseDownInOutlineView(this);
}

void ZROutlineView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_trackMouseMovements)
        setHovered(indexAt(event->position().toPoint()));
    QTreeView::mouseMoveEvent(event);
}

void ZROutlineView::leaveEvent(QEvent* event)
{
    if (m_trackMouseMovements)
        setHovered({});
    QTreeView::leaveEvent(event);
}

void ZROutlineView::setHovered(const QModelIndex& index)
{
    // Hover belongs to the row, so the index is brought to column 0. Moving between columns of one
    // row then compares equal and repaints nothing.
    const QModelIndex item = index.isValid() ? index.siblingAtColumn(0) : QModelIndex();
    if (item == QModelIndex(m_hoveredItem))
        return;
    // The old index is copied before the member is overwritten, since both rows need a repaint:
    // one loses the hover look and the other gains it.
    const QModelIndex previous = m_hoveredItem;
    m_hoveredItem = item;
    redrawItem(previous);
    redrawItem(item);
}

void ZROutlineView::redrawItem(const QModelIndex& index)
{
    // The full viewport width is repainted because the room left of the cell is drawn with the
    // row. An invalid index, as when hover starts or ends, is ignored.
    if (index.isValid())
        viewport()->update(QRect(0, visualRect(index).y(), viewport()->width(), visualRect(index).height()));
}

void ZROutlineView::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex item = indexAt(event->pos());
    // A row the host refuses to select gets no menu, and the selection stays as it was.
    if (m_delegate && item.isValid() && !m_delegate->shouldSelectItem(this, item))
        return;
    // The selection changes before the menu is requested, so the host builds it for the clicked
    // row. A click on the empty background keeps the selection and still asks for a menu.
    if (item.isValid())
        setSelectedItems({item.siblingAtColumn(0)});
    QMenu* menu = m_delegate ? m_delegate->menuForOutlineView(this) : nullptr;
    if (menu) {
        // popup() returns at once, so the menu outlives this call; the view does not delete it.
        menu->popup(event->globalPos());
        event->accept();
        return;
    }
    QTreeView::contextMenuEvent(event);
}

void ZROutlineView::paintEvent(QPaintEvent* event)
{
    QTreeView::paintEvent(event);
    QPainter painter(viewport());
    if (!m_brandingImage.isNull()) {
        // Over the empty background only: below the last row.
        const QSizeF size = m_brandingImage.deviceIndependentSize();
        // The image stands 28 from the left and 20 above the bottom: in a viewport 500 high, an
        // image 100 high starts at y 380. Rows fill the view from the top without gaps, so testing
        // its top left corner is enough to tell whether they reach it.
        const QPointF at(28, viewport()->height() - size.height() - 20);
        const QModelIndex last = indexAt(at.toPoint());
        if (!last.isValid())
            painter.drawImage(at, m_brandingImage);
    }
    if (!m_dropRow)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    const QModelIndex row = *m_dropRow;
    // The inset keeps the frame inside its row: a row at y 40, 24 high in a viewport 300 wide,
    // gives a frame from (2, 41.5) to (298, 62.5).
    QRectF frame = row.isValid()
        ? QRectF(0, visualRect(row).y(), viewport()->width(), visualRect(row).height()).adjusted(2, 1.5, -2, -1.5)
        : QRectF(viewport()->rect()).adjusted(3, 2.5, -3, -2.5);
    frame = zr::views::drawListDropHighlight(painter, frame);
}

bool ZROutlineView::isOutlineCellHidden(const QModelIndex& index) const
{
    // The delegate is asked about column 0 whichever cell was passed, so all cells of a row get
    // the same answer. The cast is needed because the delegate takes a non-const view.
    return m_delegate && index.isValid()
        && m_delegate->shouldHideOutlineCellForItem(const_cast<ZROutlineView*>(this), index.siblingAtColumn(0));
}

// Callers test whether a value is present, not its size, so a left edge of 0 would still mean that
// this view places the row.
std::optional<int> ZROutlineView::cellLeftForItem(const QModelIndex& index) const
{
    if (isOutlineCellHidden(index))
        return 1;
    return std::nullopt;
}

bool ZROutlineView::drawsOwnDisclosureTriangle(const QModelIndex&) const { return false; }

QRect ZROutlineView::visualRect(const QModelIndex& index) const
{
    const QRect platform = QTreeView::visualRect(index);
    // Only the tree column's cell is moved. Rows without a rectangle, such as those under a
    // collapsed parent, keep the platform's invalid one, which callers test for.
    if (!platform.isValid() || index.column() != treePosition())
        return platform;
    const std::optional<int> left = cellLeftForItem(index);
    if (!left)
        return platform;
    const int start = columnViewportPosition(index.column());
    // With the column at 0, a left edge of 36 and a viewport 300 wide, the cell runs from x 36 for
    // 264. In a viewport narrower than the left edge the width is 0, which makes the rectangle
    // invalid, and drawPlacedRow skips the cell.
    return QRect(start + *left, platform.y(), std::max(0, viewport()->width() - start - *left), platform.height());
}

QRect ZROutlineView::outlineCellRect(const QModelIndex& index) const
{
    const QRect cell = visualRect(index.siblingAtColumn(treePosition()));
    if (!cell.isValid())
        return {};
    if (isOutlineCellHidden(index))
        return QRect(0, cell.y(), 1, cell.height());
    const int start = columnViewportPosition(treePosition());
    const int level = indentation();
    // The triangle gets one indentation level directly left of the cell, cut off at the column's
    // start. With an indentation of 16, a cell at 36 gives x 20 and width 16, while a cell at 10
    // gives x 0 and width 10.
    return QRect(std::max(start, cell.left() - level), cell.y(), std::min(level, cell.left() - start), cell.height());
}

void ZROutlineView::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const std::optional<int> left = cellLeftForItem(index);
    if (left)
        drawPlacedRow(painter, option, index, *left);
    else
        QTreeView::drawRow(painter, option, index);
    if (!m_delegate)
        return;
    const QRectF row(0, option.rect.y(), viewport()->width(), option.rect.height());
    // The line is drawn after the row, so cell backgrounds do not cover it, and it spans the
    // viewport rather than the cells.
    const std::optional<qreal> y = borderLineY(m_delegate->borderForItem(const_cast<ZROutlineView*>(this), index), row);
    if (!y)
        return;
    // The painter is shared with the rows drawn next, so pen and antialiasing must be restored.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(QPen(zr::tableViewBorderColor(), 1));
    painter->drawLine(QPointF(row.x(), *y), QPointF(row.width(), *y));
    painter->restore();
}

// A row whose cells this view places: the row's panel under the room left of
// the cell (selected with the row where the style shows the selection
// there), the disclosure triangle when this view draws one, then the tree
// column's cell from `left` to the right edge and the other columns where
// the header puts them.
void ZROutlineView::drawPlacedRow(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index, int left) const
{
    QStyleOptionViewItem row = option;
    const bool selected = selectionModel() && selectionModel()->isSelected(index);
    // The selected state is set or cleared explicitly, so suppression holds whatever the incoming
    // option carries.
    if (selected && !m_suppressRowHighlight)
        row.state |= QStyle::State_Selected;
    else
        row.state &= ~QStyle::State_Selected;
    if (hasFocus() && currentIndex() == index)
        row.state |= QStyle::State_HasFocus;
    if (m_trackMouseMovements && m_hoveredItem == index)
        row.state |= QStyle::State_MouseOver;
    const int tree = treePosition();
    const int start = columnViewportPosition(tree);
    const QRect room(start, option.rect.y(), std::max(0, left), option.rect.height());
    if (room.width() > 0) {
        QStyleOptionViewItem panel = row;
        panel.rect = room;
        // The selection is removed from the panel copy only; the cells are painted from row and
        // keep it.
        if (!style()->styleHint(QStyle::SH_ItemView_ShowDecorationSelected, &panel, this))
            panel.state &= ~QStyle::State_Selected;
        style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &panel, painter, this);
        if (drawsOwnDisclosureTriangle(index) && model()->hasChildren(index)) {
            QStyleOptionViewItem triangle = panel;
            triangle.rect = outlineCellRect(index);
            // The style draws a triangle only for a branch marked as having children; State_Open
            // turns it to the expanded form.
            triangle.state |= QStyle::State_Children;
            if (isExpanded(index))
                triangle.state |= QStyle::State_Open;
            style()->drawPrimitive(QStyle::PE_IndicatorBranch, &triangle, painter, this);
        }
    }
    for (int column = 0; column < model()->columnCount(index.parent()); ++column) {
        if (header()->isSectionHidden(column))
            continue;
        const QModelIndex cell = index.siblingAtColumn(column);
        QStyleOptionViewItem item = row;
        // The tree column's cell reaches the right edge, so columns with a higher index are
        // painted over its end.
        item.rect = column == tree ? visualRect(cell)
                                   : QRect(columnViewportPosition(column), option.rect.y(), columnWidth(column),
                                         option.rect.height());
        if (!item.rect.isValid())
            continue;
        item.index = cell;
        itemDelegateForIndex(cell)->paint(painter, item, cell);
    }
}

void ZROutlineView::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const
{
    // The cell already takes this room, so a branch here would run into its content.
    if (m_delegate && m_delegate->shouldHideOutlineCellForItem(const_cast<ZROutlineView*>(this), index))
        return;
    QTreeView::drawBranches(painter, rect, index);
}

void ZROutlineView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Return ends the rename on its row and keeps the keyboard in the list.
    const bool returned = hint == QAbstractItemDelegate::SubmitModelCache;
    // With NoHint the base class only closes the editor. Other hints, such as moving on to the
    // next item, pass through unchanged.
    QTreeView::closeEditor(editor, returned ? QAbstractItemDelegate::NoHint : hint);
    if (returned)
        setFocus(Qt::OtherFocusReason);
    // This runs for every hint, including a reverted edit, so the host must not take it as proof
    // that the name changed.
    if (m_delegate)
        m_delegate->didRenameItem(this);
}

void ZROutlineView::resizeEvent(QResizeEvent* event)
{
    QTreeView::resizeEvent(event);
    // The base class lays out first, because the placeholder's rectangle is read from the finished
    // layout.
    updateAuxiliaryView();
}

void ZROutlineView::scrollContentsBy(int dx, int dy)
{
    QTreeView::scrollContentsBy(dx, dy);
    updateAuxiliaryView();
}

void ZROutlineView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QTreeView::rowsInserted(parent, start, end);
    // New rows can contain the placeholder or push it down.
    updateAuxiliaryView();
}
