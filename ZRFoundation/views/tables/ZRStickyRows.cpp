/*
 * Pins the nearest sticky row at or above the top of a scrolled view by showing a picture of it on
 * a button laid over the viewport. The table and the outline paint themselves first and then call
 * drawStickyRowHeader, which looks up the row, places the button and renders the row into its
 * image. The shared code reaches rows through virtual hooks: the table maps them to model rows,
 * the outline walks its expanded rows. Row rectangles are kept in content coordinates, while Qt's
 * visualRect and the button's geometry use viewport coordinates, so the scroll offset is added or
 * taken off at each crossing. Since this runs during painting, button properties are compared
 * before they are set, or one paint would keep causing the next.
 */
#include "ZRFoundation/views/tables/ZRStickyRows.h"

#include "platform/ui/ZRTexts.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionViewItem>

#include <algorithm>

ZRStickyRowDelegate::~ZRStickyRowDelegate() = default;

// --- The header button

ZRStickyRowHeaderButton::ZRStickyRowHeaderButton(QWidget* parent)
    : QAbstractButton(parent)
{
    // A click on the header leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setCheckable(false);
    setText(QString());
    setCursor(Qt::PointingHandCursor);
}

void ZRStickyRowHeaderButton::setImage(const QImage& image)
{
    m_image = image;
    update();
}

void ZRStickyRowHeaderButton::paintEvent(QPaintEvent*)
{
    // Image only, never dimmed or highlighted.
    if (m_image.isNull())
        return;
    QPainter painter(this);
    // Drawn unscaled: the image carries its device pixel ratio, so it covers its logical size on a
    // high-density screen too.
    painter.drawImage(QPointF(0, 0), m_image);
}

// --- The machinery

ZRStickyRowExtensions::ZRStickyRowExtensions(QAbstractItemView* view)
    : m_view(view)
{ }

ZRStickyRowExtensions::~ZRStickyRowExtensions() = default;

void ZRClearRect(QPainter& painter, const QRectF& rect)
{
    painter.save();
    // Filling with a transparent colour in the default mode would leave the old pixels in place;
    // Clear really erases them. The save and restore give the caller its own mode back.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillRect(rect, Qt::transparent);
    painter.restore();
}

// The vertical value is a pixel distance only under per-pixel scrolling, which both view
// constructors therefore switch on.
QPoint ZRStickyRowExtensions::contentOffset() const
{
    return {m_view->horizontalScrollBar()->value(), m_view->verticalScrollBar()->value()};
}

QRectF ZRStickyRowExtensions::visibleContentRect() const
{
    return QRectF(QPointF(contentOffset()), QSizeF(m_view->viewport()->size()));
}

// Unites the cells of the row and moves the result from viewport to content coordinates: with the
// view scrolled to 100, a row shown at -20 lies at 80. The answer is empty for an unknown row or
// one with no cell laid out.
QRectF ZRStickyRowExtensions::rectOfRow(int row) const
{
    const QModelIndex first = indexOfRow(row);
    if (!first.isValid())
        return {};
    const QAbstractItemModel* model = first.model();
    QRect united;
    for (int column = 0; column < model->columnCount(first.parent()); ++column) {
        const QRect cell = m_view->visualRect(first.siblingAtColumn(column));
        // A hidden column has no valid rectangle and must not take part in the union.
        if (cell.isValid())
            united = united.united(cell);
    }
    if (united.isNull())
        return {};
    // The whole width of the row, from the content's left edge.
    united.setLeft(std::min(united.left(), -contentOffset().x()));
    return QRectF(united.translated(contentOffset()));
}

QModelIndex ZRStickyRowExtensions::firstVisibleRowIndex() const
{
    const QModelIndex at = m_view->indexAt(QPoint(0, 0));
    // The row hooks work on column 0, whatever column the view's corner happens to show.
    return at.isValid() ? at.siblingAtColumn(0) : QModelIndex();
}

int ZRStickyRowExtensions::previousStickyRow() const
{
    QModelIndex index = firstVisibleRowIndex();
    if (!index.isValid())
        return -1;
    // The first visible row is tested too, so a sticky row at the very top is its own header.
    // Index and number step together because rowOfIndex is a walk in the outline. With sticky rows
    // 0 and 5 and row 7 on top, the loop visits 7, 6 and 5.
    for (int row = rowOfIndex(index); index.isValid() && row >= 0; index = rowIndexAbove(index), --row) {
        if (isRowIndexSticky(index))
            return row;
    }
    return -1;
}

int ZRStickyRowExtensions::nextStickyRow() const
{
    QModelIndex index = firstVisibleRowIndex();
    if (!index.isValid())
        return -1;
    int row = rowOfIndex(index);
    // Starts below the first visible row, which previousStickyRow already covers, so the two never
    // answer the same row. The scan continues past the visible area until a sticky row or the end.
    for (index = rowIndexBelow(index), ++row; index.isValid(); index = rowIndexBelow(index), ++row) {
        if (isRowIndexSticky(index))
            return row;
    }
    return -1;
}

QRectF ZRStickyRowExtensions::stickyRowHeaderRect() const
{
    const int sticky = previousStickyRow();
    if (sticky < 0)
        return {};
    const QRectF row = rectOfRow(sticky);
    const QRectF visible = visibleContentRect();
    QRectF header(row.x(), visible.y(), row.width(), row.height());
    const int next = nextStickyRow();
    if (next >= 0) {
        const QRectF nextRow = rectOfRow(next);
        // The next sticky row pushes the header out: with the view at 100, a header 20 high and
        // the next row at 110, the header moves to 90 and its lower half remains in view.
        if (visible.y() + row.height() > nextRow.y())
            header.moveTop(nextRow.y() - row.height());
    }
    return header;
}

ZRStickyRowHeaderButton* ZRStickyRowExtensions::stickyRowHeaderView()
{
    // The viewport owns the button. The guarded pointer becomes null if the button is destroyed,
    // and the next call makes a new one.
    if (!m_header) {
        m_header = new ZRStickyRowHeaderButton(m_view->viewport());
        m_header->setObjectName(QStringLiteral("ZRStickyRowHeader"));
        // Empty until the first placement, so nothing shows before a sticky row is found.
        m_header->setGeometry(QRect());
        m_header->setEnabled(true);
        QObject::connect(m_header, &QAbstractButton::clicked, m_view, [this] { scrollToStickyRow(); });
        // A child added to a widget that is already visible stays hidden until it is shown
        // explicitly.
        m_header->show();
    }
    return m_header;
}

void ZRStickyRowExtensions::drawStickyRowHeader()
{
    ZRStickyRowHeaderButton* header = stickyRowHeaderView();
    const int sticky = previousStickyRow();
    if (sticky < 0) {
        // With no row to pin the button is shrunk to nothing rather than hidden, so a later
        // placement needs no show call.
        if (!header->geometry().isEmpty())
            header->setGeometry(QRect());
        m_headerRow = QPersistentModelIndex();
        return;
    }
    // Back to viewport coordinates, the button's own; rounding goes outwards so no part of the row
    // is cut off.
    const QRect frame = stickyRowHeaderRect().translated(-QPointF(contentOffset())).toAlignedRect();
    if (header->geometry() != frame)
        header->setGeometry(frame);
    updateStickyRowHeaderImage(sticky);
}

// Renders the row off screen and hands the picture to the button. It also sets whether the button
// can be clicked and its accessible name, which follow the row and the scroll position.
void ZRStickyRowExtensions::updateStickyRowHeaderImage(int row)
{
    ZRStickyRowHeaderButton* header = stickyRowHeaderView();
    const QRectF rowRect = rectOfRow(row);
    const QSize size = rowRect.size().toSize();
    if (size.isEmpty())
        return;
    const qreal ratio = m_view->devicePixelRatioF();
    // Reuses the old image while the logical size fits. Either way the pixels are stale or
    // uninitialised, so whatever comes out must be cleared before drawing.
    const auto freshImage = [&](const QImage& old) {
        if (!old.isNull() && old.deviceIndependentSize().toSize() == size)
            return old;
        QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        return image;
    };
    // A shared copy: painting detaches it, so the button keeps its old picture for the comparison
    // at the end.
    QImage image = freshImage(header->image());
    // With a row 20 high the divisor is 25: scrolled 10 past its top gives 0.4, and 12.5 gives
    // 0.5, where the button becomes clickable. At 0 the real row is still in place and the copy is
    // fully transparent when fading.
    const qreal fraction = (visibleContentRect().y() - rowRect.y()) / (rowRect.height() * 1.25);
    m_lastFraction = fraction;
    const bool clickable = fraction >= 0.5;
    if (header->isEnabled() != clickable)
        header->setEnabled(clickable);
    const QModelIndex index = indexOfRow(row);
    const QString name = index.data(Qt::AccessibleTextRole).toString().isEmpty()
        ? index.data(Qt::DisplayRole).toString()
        : index.data(Qt::AccessibleTextRole).toString();
    if (header->accessibleName() != name)
        header->setAccessibleName(name);
    m_headerRow = index;

    const QRectF imageRect(QPointF(0, 0), QSizeF(size));
    {
        // The inner block ends this painter before another one opens on the same image; an image
        // takes one painter at a time.
        QPainter clearing(&image);
        ZRClearRect(clearing, imageRect);
    }
    switch (stickyRowHeaderTransition()) {
    case ZRStickyRowTransition::Fade: {
        // The row is drawn at full strength here and blended once as a whole. Lowering the opacity
        // while drawing the cells would blend background and text separately.
        QImage alternate = freshImage(header->alternateImage());
        {
            QPainter painter(&alternate);
            ZRClearRect(painter, imageRect);
            // drawStickyRow paints at the row's place in the content, so that place is moved to
            // the image's origin.
            painter.translate(-rowRect.topLeft());
            drawStickyRow(painter, row, rowRect);
        }
        // The cap of 0.9 is reached 1.125 row heights after the row's top leaves the view; the
        // rows beneath keep showing through slightly.
        const qreal opacity = std::clamp<qreal>(fraction, 0, 0.9);
        {
            QPainter painter(&image);
            painter.setOpacity(opacity);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter.drawImage(QPointF(0, 0), alternate);
        }
        header->setAlternateImage(alternate);
        // Kept as a record: the image is already blended, and paintEvent does not apply the value
        // again.
        header->setOpacity(opacity);
        break;
    }
    case ZRStickyRowTransition::None: {
        QPainter painter(&image);
        painter.translate(-rowRect.topLeft());
        drawStickyRow(painter, row, rowRect);
        header->setOpacity(1);
        break;
    }
    // Reached when an override returns a number outside the enumeration; the message then appears
    // in place of the row.
    default: {
        QPainter painter(&image);
        painter.drawText(imageRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, badTransitionText);
        header->setOpacity(1);
        break;
    }
    }
    // Only a changed picture repaints the button: its repaint shows through
    // to the view, whose drawing comes back here.
    if (header->image() != image)
        header->setImage(image);
}

void ZRStickyRowExtensions::drawStickyRow(QPainter& painter, int row, const QRectF&)
{
    const QModelIndex first = indexOfRow(row);
    if (!first.isValid())
        return;
    const QRectF rowRect = rectOfRow(row);
    const QColor base = m_view->palette().color(QPalette::Base);
    // Halfway from the base colour to white in each channel: 0.2 becomes 0.6. The alpha is kept.
    const QColor lightened = QColor::fromRgbF((base.redF() + 1) / 2, (base.greenF() + 1) / 2, (base.blueF() + 1) / 2,
        base.alphaF());
    painter.fillRect(rowRect, lightened);
    const QPointF offset = contentOffset();
    const QAbstractItemModel* model = first.model();
    QRect previous;
    for (int column = 0; column < model->columnCount(first.parent()); ++column) {
        const QModelIndex cell = first.siblingAtColumn(column);
        const QRect place = m_view->visualRect(cell);
        // The cells a spanning cell covers answer its rectangle: drawn once.
        if (!place.isValid() || place == previous)
            continue;
        previous = place;
        QStyleOptionViewItem option = stickyRowOption(cell);
        // The painter works in content coordinates, while visualRect answers for the viewport.
        option.rect = place.translated(offset.toPoint());
        // The copy is drawn as an unselected row; the selection stays as it is.
        option.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver);
        painter.save();
        // Keeps a delegate that paints beyond its cell from spilling into the neighbours.
        painter.setClipRect(option.rect);
        m_view->itemDelegateForIndex(cell)->paint(&painter, option, cell);
        painter.restore();
    }
    const QColor grid = QColor::fromRgba(
        QRgb(m_view->style()->styleHint(QStyle::SH_Table_GridLineColor, nullptr, m_view)));
    painter.save();
    painter.setPen(QPen(grid.isValid() ? grid : m_view->palette().color(QPalette::Mid), 1));
    // Half a pixel up centres the line in the row's last pixel line: for a bottom of 100 it covers
    // 99 to 100.
    painter.drawLine(QPointF(rowRect.left(), rowRect.bottom() - 0.5), QPointF(rowRect.right(), rowRect.bottom() - 0.5));
    painter.restore();
}

void ZRStickyRowExtensions::scrollToStickyRow()
{
    // Looked up again at the click, so the answer fits the current scroll position.
    const int sticky = previousStickyRow();
    if (sticky >= 0)
        m_view->scrollTo(indexOfRow(sticky), QAbstractItemView::EnsureVisible);
}

// --- Table form

ZRStickyRowTableView::ZRStickyRowTableView(QWidget* parent)
    : ZRTableView(parent)
    , ZRStickyRowExtensions(this)
{
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
}

bool ZRStickyRowTableView::isRowSticky(int row) const
{
    ZRStickyRowDelegate* delegate = stickyRowDelegate();
    if (!delegate || row < 0)
        return false;
    auto* self = const_cast<ZRStickyRowTableView*>(this);
    // A given answer is final even when it is false; the group question is asked only when this
    // one is left open.
    if (const auto sticky = delegate->tableViewIsStickyRow(self, row))
        return *sticky;
    return delegate->tableViewIsGroupRow(self, row).value_or(false);
}

void ZRStickyRowTableView::paintEvent(QPaintEvent* event)
{
    // The view paints first, so the rows the header is computed from are laid out for this scroll
    // position.
    ZRTableView::paintEvent(event);
    drawStickyRowHeader();
}

QModelIndex ZRStickyRowTableView::indexOfRow(int row) const
{
    // Numbers just outside the model, -1 or the row count, give an invalid index. That ends the
    // upward and downward scans, which step through this method.
    return model() && row >= 0 && row < model()->rowCount(rootIndex()) ? model()->index(row, 0, rootIndex())
                                                                        : QModelIndex();
}

QModelIndex ZRStickyRowTableView::rowIndexAbove(const QModelIndex& index) const
{
    return index.isValid() ? indexOfRow(index.row() - 1) : QModelIndex();
}

QModelIndex ZRStickyRowTableView::rowIndexBelow(const QModelIndex& index) const
{
    return index.isValid() ? indexOfRow(index.row() + 1) : QModelIndex();
}

QStyleOptionViewItem ZRStickyRowTableView::stickyRowOption(const QModelIndex&) const
{
    // The index is not used: the view's general settings are enough, as drawStickyRow sets the
    // rectangle and clears the selection states itself.
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    return option;
}

// --- Outline form

ZRStickyRowOutlineView::ZRStickyRowOutlineView(QWidget* parent)
    : ZROutlineView(parent)
    , ZRStickyRowExtensions(this)
{
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
}

bool ZRStickyRowOutlineView::isItemSticky(const QModelIndex& item) const
{
    ZRStickyRowDelegate* delegate = stickyRowDelegate();
    if (!delegate || !item.isValid())
        return false;
    auto* self = const_cast<ZRStickyRowOutlineView*>(this);
    if (const auto sticky = delegate->outlineViewIsStickyItem(self, item))
        return *sticky;
    return delegate->outlineViewIsGroupItem(self, item).value_or(false);
}

bool ZRStickyRowOutlineView::isRowSticky(int row) const
{
    // Has to walk to the item first. The scans avoid this by testing the index they already hold.
    return isItemSticky(indexOfRow(row));
}

void ZRStickyRowOutlineView::paintEvent(QPaintEvent* event)
{
    ZROutlineView::paintEvent(event);
    drawStickyRowHeader();
}

QModelIndex ZRStickyRowOutlineView::indexOfRow(int row) const
{
    if (!model() || row < 0)
        return {};
    // Counts down the expanded rows from the first top-level item: under an open group with two
    // children, row 3 is the next group. Running out of rows leaves an invalid index.
    QModelIndex index = model()->index(0, 0, rootIndex());
    for (int at = 0; index.isValid() && at < row; ++at)
        index = indexBelow(index);
    return index;
}

int ZRStickyRowOutlineView::rowOfIndex(const QModelIndex& index) const
{
    if (!index.isValid())
        return -1;
    int row = 0;
    // The inverse of indexOfRow: the number of visible rows above is the row's own number, so the
    // cost grows with the distance from the top.
    for (QModelIndex above = indexAbove(index.siblingAtColumn(0)); above.isValid(); above = indexAbove(above))
        ++row;
    return row;
}

QStyleOptionViewItem ZRStickyRowOutlineView::stickyRowOption(const QModelIndex&) const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    return option;
}
