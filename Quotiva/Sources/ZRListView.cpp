#include "Quotiva/Sources/ZRListView.h"

#include "ZRFoundation/views/extensions/ZRViewExtensions.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScrollArea>

#include <cmath>

namespace {

// Stands in when the data source names no mask: 1 + 2 + 4 + 8 = 15. Move is left out, so by
// default a dragged row keeps its place in the list.
constexpr quint32 defaultListDragMask
    = ZRDragOperationCopy | ZRDragOperationLink | ZRDragOperationGeneric | ZRDragOperationPrivate;

// Keeps the stand-in's inner view as wide as its container.
class ZRMagicContainer : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Only the width is passed on, since magicHeight() reads the inner view's own height. The
    // container has no layout that would do this.
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        if (QWidget* inner = findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            inner->resize(width(), inner->height());
    }
};

// The animation has no start value and so begins at the geometry the view has now. It is a child
// of the view and goes away with it, or by itself once it stops. A view that is not showing is
// placed at once.
void placeRowView(QWidget* view, const QRect& frame, bool animate)
{
    if (animate && view->isVisible()) {
        auto* move = new QPropertyAnimation(view, "geometry", view);
        move->setDuration(200);
        move->setEndValue(frame);
        move->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        view->setGeometry(frame);
    }
}

// Qt has no generic or private action, so both are offered as a copy. The default mask of 15
// becomes copy and link.
Qt::DropActions dropActionsOfMask(quint32 mask)
{
    Qt::DropActions actions;
    if (mask & (ZRDragOperationCopy | ZRDragOperationGeneric | ZRDragOperationPrivate))
        actions |= Qt::CopyAction;
    if (mask & ZRDragOperationLink)
        actions |= Qt::LinkAction;
    if (mask & ZRDragOperationMove)
        actions |= Qt::MoveAction;
    return actions;
}

// Not a full inverse of dropActionsOfMask: a generic or private drag comes back as a copy. An
// ignored drop, like other actions, gives 0.
quint32 maskOfDropAction(Qt::DropAction action)
{
    switch (action) {
    case Qt::CopyAction:
        return ZRDragOperationCopy;
    case Qt::LinkAction:
        return ZRDragOperationLink;
    case Qt::MoveAction:
        return ZRDragOperationMove;
    default:
        return ZRDragOperationNone;
    }
}

} // namespace

// --- ZRListMagicItem

ZRListMagicItem::ZRListMagicItem(ZRListViewRow representedObject)
    : m_representedObject(std::move(representedObject))
{
    setAction({});
    setDoubleAction({});
    QWidget* inner = nullptr;
    // An empty text does not count as a text here and ends up as the blank row below.
    if (const QString* text = std::get_if<QString>(&m_representedObject); text && !text->isEmpty()) {
        auto* label = new QLabel(*text);
        label->resize(100, 22);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setAutoFillBackground(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setWordWrap(false);
        label->adjustSize();
        inner = label;
    } else if (const QPointer<QWidget>* widget = std::get_if<QPointer<QWidget>>(&m_representedObject);
               widget && *widget) {
        // The widget is borrowed: it moves into the container for now and is handed back by the
        // destructor. One that has already been deleted reads as null through the QPointer and
        // gives a blank row.
        inner = *widget;
    } else {
        inner = new QWidget;
        inner->resize(100, 10);
    }
    auto* container = new ZRMagicContainer;
    container->resize(inner->size());
    inner->setParent(container);
    inner->move(0, 0);
    // setParent() hides a widget, so the inner view has to be shown again or the row would stay
    // blank. It appears on screen together with the container.
    inner->show();
    setViewWithoutAwaking(container);
}

ZRListMagicItem::~ZRListMagicItem()
{
    // Taking the widget out of the container first keeps Qt from deleting it as the container's
    // child.
    if (const QPointer<QWidget>* widget = std::get_if<QPointer<QWidget>>(&m_representedObject); widget && *widget) {
        (*widget)->hide();
        (*widget)->setParent(nullptr);
    }
}

// Measures the inner view and not the container, whose height is set by the list when it places
// the row.
double ZRListMagicItem::magicHeight() const
{
    QWidget* container = const_cast<ZRListMagicItem*>(this)->view();
    const QList<QWidget*> inner = container ? container->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)
                                            : QList<QWidget*>();
    return inner.isEmpty() ? 10 : inner.first()->height();
}

// --- ZRListView

ZRListView::ZRListView(QWidget* parent)
    : QWidget(parent)
{
    // The list takes keyboard focus by click and by tab. Drops are off at first, and Qt delivers
    // the drag events handled below only after setAcceptDrops(true).
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(false);
}

// Neither object is owned. Clearing the pointers keeps the rest of the teardown from calling into
// them.
ZRListView::~ZRListView()
{
    m_delegate = nullptr;
    m_dataSource = nullptr;
}

QString ZRListView::magicKey(const ZRListViewRow& row, qsizetype index)
{
    if (const QString* text = std::get_if<QString>(&row))
        return QStringLiteral("s:") + *text;
    if (const QPointer<QWidget>* widget = std::get_if<QPointer<QWidget>>(&row); widget && *widget)
        return QStringLiteral("w:%1").arg(quintptr(widget->data()));
    return QStringLiteral("n:%1").arg(index);
}

std::shared_ptr<ZRListMagicItem> ZRListView::magicItemWithObject(const ZRListViewRow& object) const
{
    return std::make_shared<ZRListMagicItem>(object);
}

// The item must not be null. The height comes from the item, not from its view's current geometry,
// which may be in the middle of an animation.
double ZRListView::rowHeight(const std::shared_ptr<ZRQListItem>& item) const
{
    if (const auto* magic = dynamic_cast<const ZRListMagicItem*>(item.get()))
        return magic->magicHeight();
    return item->preferredHeight();
}

// The mask has to be exactly move (16). With copy or move, 1 + 16 = 17, the row stays visible
// while it is dragged.
bool ZRListView::isMovedRow(const std::shared_ptr<ZRQListItem>& item) const
{
    return m_dragOperation == ZRDragOperationMove && m_draggedItems.contains(item);
}

// Rebuilds the rows from the data source and lays them out. The order matters: the start positions
// of new rows need the old m_allItems, measuring needs the views to be children of the list, and
// placing needs the settled width. With no data source the list is laid out without rows.
void ZRListView::refreshLayoutWithAnimation(bool animate)
{
    // The resizes below reach resizeEvent(), which calls back into this method. The flag turns
    // such nested calls into nothing, and they are not made up for later.
    if (m_refreshingLayout || width() < 1)
        return;
    m_refreshingLayout = true;
    const double previousHeight = height();

    // The rows, with stand-ins for those without a view of their own.
    QList<std::shared_ptr<ZRQListItem>> rows;
    QHash<QString, std::shared_ptr<ZRListMagicItem>> magicItems;
    const qsizetype count = m_dataSource ? std::max<qsizetype>(0, m_dataSource->numberOfRowsInListView(*this)) : 0;
    for (qsizetype index = 0; index < count; ++index) {
        ZRListViewRow row = m_dataSource->listViewItemAtIndex(*this, index);
        if (const auto* item = std::get_if<std::shared_ptr<ZRQListItem>>(&row); item && *item) {
            rows.append(*item);
            continue;
        }
        const QString key = magicKey(row, index);
        std::shared_ptr<ZRListMagicItem> magic = m_magicItems.value(key);
        if (!magic)
            magic = magicItems.value(key);
        if (!magic)
            magic = magicItemWithObject(row);
        magicItems.insert(key, magic);
        rows.append(magic);
    }
    // Items can come back from the data source still marked as selected; only the current
    // selection may keep the mark.
    for (const auto& row : std::as_const(rows)) {
        if (row != m_selectedItem)
            row->setSelected(false);
    }

    if (animate) {
        // New rows start at the bottom of the old row before them, 0 high.
        double y = 0;
        qsizetype oldIndex = 0;
        for (const auto& row : std::as_const(rows)) {
            // Each kept row steps one old row further, and y becomes that old row's lower edge.
            // With old rows A (20 high) and B, and new rows A, X, B, the step for A sets y to 20
            // and X starts there. QRect::bottom() is the last pixel inside, hence the + 1.
            if (m_allItems.contains(row)) {
                if (oldIndex < m_allItems.size()) {
                    const auto& old = m_allItems.at(oldIndex);
                    if (!isMovedRow(old) && old->isViewLoaded())
                        y = old->view()->geometry().bottom() + 1;
                    ++oldIndex;
                }
            } else {
                QWidget* view = row->view();
                const double previousWidth = view->width();
                view->setGeometry(0, qRound(y), width(), 0);
                if (m_delegate)
                    m_delegate->listViewDidAdjustWidth(*this, previousWidth, row);
            }
        }
    }

    // The row views become the list's subviews, in row order.
    QList<QWidget*> views;
    for (const auto& row : std::as_const(rows))
        views.append(row->view());
    // Children that belong to no current row are only detached, not deleted, because their items
    // may still be in use. findChildren() returns a list of its own, so detaching during the loop
    // does not disturb it.
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!views.contains(child)) {
            child->hide();
            child->setParent(nullptr);
        }
    }
    for (QWidget* view : std::as_const(views)) {
        if (view->parentWidget() != this)
            view->setParent(this);
        // Installing the same filter again does not make it run twice, so kept rows need no check.
        // Raising the views in turn leaves the last row on top.
        view->installEventFilter(this);
        view->raise();
    }
    m_allItems = rows;
    m_magicItems = magicItems;

    // Measuring: a height change may change the width (a scroll bar comes),
    // so it repeats while the total grows, a bounded number of times.
    const double gap = m_dropIndex != notFound ? spacerHeightForDropIndex(m_dropIndex) : 0;
    double previousTotal = 0;
    int passes = 0;
    // Ends when a pass adds nothing to the height. Rows of 20 and 30 give 50 in the first pass and
    // 50 again in the second, so two passes are counted. If a narrower width makes the second
    // total 65, a third pass confirms it. An empty list without a gap stops after one pass with 0.
    while (passes < maximumMeasuringPasses) {
        ++passes;
        const int listWidth = width();
        double total = 0;
        for (qsizetype index = 0; index < rows.size(); ++index) {
            if (index == m_dropIndex)
                total += gap;
            const auto& row = rows.at(index);
            QWidget* view = row->view();
            // The delegate hears of the new width before the height is read, so that it can adjust
            // a row whose height depends on its width.
            if (view->width() != listWidth) {
                const double previousWidth = view->width();
                view->resize(listWidth, view->height());
                if (m_delegate)
                    m_delegate->listViewDidAdjustWidth(*this, previousWidth, row);
            }
            total += isMovedRow(row) ? 0 : rowHeight(row);
        }
        if (m_dropIndex != notFound && m_dropIndex == rows.size())
            total += gap;
        if (!m_draggedItems.isEmpty())
            total += spacerHeightForDropIndex(m_dropIndex);
        if (total <= previousTotal)
            break;
        previousTotal = total;
        // Resizing inside the loop lets a surrounding scroll area react, so the next pass reads
        // the width that is then in force.
        resize(width(), qRound(total));
    }
    m_lastMeasuringPasses = passes;
    const double total = previousTotal;

    // Placing.
    const int listWidth = width();
    double y = 0;
    double gapTop = 0;
    for (qsizetype index = 0; index < rows.size(); ++index) {
        if (index == m_dropIndex) {
            gapTop = y;
            y += gap;
        }
        const auto& row = rows.at(index);
        QWidget* view = row->view();
        // A moved row is hidden and takes no height but stays in the list, so row indexes keep
        // matching the data source.
        if (isMovedRow(row)) {
            view->hide();
            continue;
        }
        const double rowHeightNow = rowHeight(row);
        placeRowView(view, QRect(0, qRound(y), listWidth, qRound(rowHeightNow)), animate);
        y += rowHeightNow;
        // Views that were just adopted are hidden by setParent() and need this call.
        view->show();
    }
    if (m_dropIndex != notFound && m_dropIndex == rows.size())
        gapTop = y;

    // The drop view starts as a strip 2 high at the top of the gap, beneath the rows, and then
    // grows to the height of the gap. setDropIndex() sets the flag and this block clears it, so
    // the start geometry is applied once per change of drop index.
    if (m_dropIndex != notFound && m_dropItem && m_shouldResetDropView) {
        QWidget* dropView = m_dropItem->view();
        dropView->setParent(this);
        dropView->lower();
        dropView->setGeometry(0, qRound(gapTop), listWidth, 2);
        dropView->show();
        placeRowView(dropView, QRect(0, qRound(gapTop), listWidth, qRound(gap)), animate);
        m_shouldResetDropView = false;
    }

    resize(width(), qRound(total));
    update();
    if (total != previousHeight && m_delegate)
        m_delegate->listViewDidAdjustTotalHeight(*this, previousHeight);
    // selectItem() ignores rows that cannot be selected, so the loop ends at the first one that
    // takes the selection. The refresh flag is still set here, so a refresh requested by a
    // selection listener is ignored.
    if (m_avoidsEmptySelection && !selectedItem()) {
        for (const auto& row : std::as_const(rows)) {
            selectItem(row);
            if (selectedItem())
                break;
        }
    }
    m_refreshingLayout = false;
}

qsizetype ZRListView::indexOfItem(const std::shared_ptr<ZRQListItem>& item) const
{
    const qsizetype index = m_allItems.indexOf(item);
    return index < 0 ? notFound : index;
}

// Null counts as selectable because selecting null is how the selection is cleared.
bool ZRListView::itemIsSelectable(const std::shared_ptr<ZRQListItem>& item)
{
    if (!item)
        return true;
    if (dynamic_cast<const ZRListMagicItem*>(item.get()))
        return false;
    return item->isSelectable();
}

// Forgets a selection whose row has left the list. This happens on asking, without a notification
// or a call to the delegate.
std::shared_ptr<ZRQListItem> ZRListView::selectedItem()
{
    if (m_selectedItem && !m_allItems.contains(m_selectedItem))
        m_selectedItem.reset();
    return m_selectedItem;
}

// Does nothing for the current selection, an unselectable item or an item outside the list. Both
// items and m_selectedItem are up to date before anyone is told, so listeners can ask the list for
// its new state.
void ZRListView::selectItem(const std::shared_ptr<ZRQListItem>& item)
{
    if (item == m_selectedItem || !itemIsSelectable(item))
        return;
    if (item && !m_allItems.contains(item))
        return;
    if (m_selectedItem)
        m_selectedItem->setSelected(false);
    m_selectedItem = item;
    if (item) {
        item->setSelected(true);
        scrollItemToVisible(item);
    }
    ZRNotificationCenter::defaultCenter().post(ZRListViewSelectionDidChange, ZRObjectReference::variant(this));
    if (m_delegate)
        m_delegate->listViewSelectionDidChange(*this);
}

qsizetype ZRListView::selectedIndex()
{
    const auto selected = selectedItem();
    return selected ? indexOfItem(selected) : notFound;
}

void ZRListView::selectItemAtIndex(qsizetype index)
{
    if (index < 0 || index >= m_allItems.size())
        return;
    selectItem(m_allItems.at(index));
}

void ZRListView::selectNextItem()
{
    const qsizetype selected = selectedIndex();
    for (qsizetype index = selected == notFound ? 0 : selected + 1; index < m_allItems.size(); ++index) {
        selectItemAtIndex(index);
        if (selectedIndex() == index)
            return;
    }
}

// Mirrors selectNextItem(): without a selection it starts at the last row, and from the first row
// it goes nowhere.
void ZRListView::selectPreviousItem()
{
    const qsizetype selected = selectedIndex();
    if (selected == 0 || m_allItems.isEmpty())
        return;
    for (qsizetype index = selected == notFound ? m_allItems.size() - 1 : selected - 1; index >= 0; --index) {
        selectItemAtIndex(index);
        if (selectedIndex() == index)
            return;
    }
}

// Looks for the scroll area whose widget is this very list; areas that scroll some other widget
// are passed over. Without a match nothing happens.
void ZRListView::scrollItemToVisible(const std::shared_ptr<ZRQListItem>& item)
{
    for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(ancestor); area && area->widget() == this) {
            if (item->isViewLoaded())
                area->ensureWidgetVisible(item->view(), 0, 0);
            return;
        }
    }
}

// The drop item's height comes first, then the data source's answer, then the height of an
// existing row, at least 10.
double ZRListView::spacerHeightForDropIndex(qsizetype index) const
{
    if (m_dropItem)
        return rowHeight(m_dropItem);
    if (m_dataSource) {
        if (const std::optional<double> height
            = m_dataSource->listViewSpacerHeightForDropIndex(*const_cast<ZRListView*>(this), index))
            return *height;
    }
    if (m_allItems.isEmpty())
        return 10;
    // The index may be one past the end or notFound; both use the last row. With 3 rows, index 3
    // reads row 2.
    const qsizetype row = index >= 0 && index < m_allItems.size() ? index : m_allItems.size() - 1;
    const auto& item = m_allItems.at(row);
    return std::max(10.0, item->isViewLoaded() ? double(item->view()->height()) : 0.0);
}

double ZRListView::preferredHeight() const
{
    double total = 0;
    for (const auto& row : m_allItems) {
        if (!isMovedRow(row))
            total += rowHeight(row);
    }
    if (m_dropIndex != notFound)
        total += spacerHeightForDropIndex(m_dropIndex);
    return total;
}

// Adds up the heights of the visible views until the sum passes the point, leaving the gap out.
// With rows of 20 and 30, y = 20 gives 1 and y = 60 gives 2. Hidden rows add no height but keep
// their number: if row 1 of three rows of 20 is hidden, y = 25 gives 2.
qsizetype ZRListView::itemIndexForWindowLocation(const QPointF& windowLocation) const
{
    const QPointF local = window() == this ? windowLocation : QPointF(mapFrom(window(), windowLocation.toPoint()));
    double sum = 0;
    for (qsizetype index = 0; index < m_allItems.size(); ++index) {
        const auto& item = m_allItems.at(index);
        if (!item->isViewLoaded() || item->view()->isHidden())
            continue;
        sum += item->view()->height();
        if (sum > local.y())
            return index;
    }
    return m_allItems.size();
}

// Moves the gap, or closes it with notFound. The early return matters because drag moves arrive in
// quick succession and mostly repeat the index. The old drop view is detached before its item is
// released, and the delegate hears of the change after the new layout is in place.
void ZRListView::setDropIndex(qsizetype index)
{
    if (index == m_dropIndex)
        return;
    const qsizetype old = m_dropIndex;
    m_dropIndex = index;
    if (m_dropItem && m_dropItem->isViewLoaded()) {
        m_dropItem->view()->hide();
        m_dropItem->view()->setParent(nullptr);
    }
    m_dropItem.reset();
    if (index != notFound && m_dataSource) {
        ZRListViewRow row = m_dataSource->listViewItemForDropIndex(*this, index);
        if (const auto* item = std::get_if<std::shared_ptr<ZRQListItem>>(&row); item && *item)
            m_dropItem = *item;
        else if (!std::holds_alternative<std::monostate>(row))
            m_dropItem = magicItemWithObject(row);
    }
    m_shouldResetDropView = true;
    refreshLayoutWithAnimation(true);
    if (m_delegate)
        m_delegate->listViewDropIndexDidChange(*this, old, index);
}

// No answer and an answer of 0 both refuse the drop and close the gap. Any other mask opens the
// gap at the index and is returned.
quint32 ZRListView::validateDropIndex(qsizetype index, const QMimeData* dragInfo)
{
    const std::optional<quint32> operation
        = m_dataSource ? m_dataSource->listViewValidateDrop(*this, dragInfo, index) : std::nullopt;
    if (operation && *operation != 0) {
        setDropIndex(index);
        return *operation;
    }
    setDropIndex(notFound);
    return 0;
}

void ZRListView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Only a change of width can alter the layout; height changes come from the refresh itself. Qt
    // reports an old width of -1 for a widget's first size, which is skipped.
    if (std::abs(event->size().width() - event->oldSize().width()) > 0.1 && event->oldSize().width() >= 0)
        refreshLayoutWithAnimation(false);
}

// On success m_draggedItems and m_dragOperation stay set until dragEndedAt() clears them, so each
// started drag has to be ended there.
std::optional<ZRListView::DragStart> ZRListView::prepareDragAt(const QPoint& position)
{
    if (m_refreshingLayout || !m_dataSource || !m_dataSource->listViewSupportsDraggingItems(*this))
        return std::nullopt;
    QWidget* hit = childAt(position);
    // childAt() returns the innermost widget, so the loop climbs to the direct child of the list,
    // which is what a row's view is.
    while (hit && hit->parentWidget() != this)
        hit = hit->parentWidget();
    std::shared_ptr<ZRQListItem> row;
    for (const auto& item : std::as_const(m_allItems)) {
        if (hit && item->isViewLoaded() && item->view() == hit)
            row = item;
    }
    if (!row)
        return std::nullopt;
    m_draggedItems = {row};
    DragStart start;
    start.items = m_draggedItems;
    start.mimeData = std::make_shared<QMimeData>();
    // A refusal has to empty m_draggedItems again, or later layouts would treat the row as
    // dragged.
    if (!m_dataSource->listViewWriteDraggedItemsToPasteboard(*this, m_draggedItems, *start.mimeData)) {
        m_draggedItems.clear();
        return std::nullopt;
    }
    m_dragOperation = m_dataSource->listViewDragOperationMaskForLocal(*this, true).value_or(defaultListDragMask);
    start.operationMask = m_dragOperation;
    start.imageLocation = row->view()->mapTo(this, QPoint(0, 0));
    start.slideBack = true;
    if (std::optional<QImage> image
        = m_dataSource->dragImageForListView(*this, m_draggedItems, &start.imageLocation, &start.slideBack);
        image && !image->isNull())
        start.image = *image;
    else
        start.image = zr::views::imageWithViewAndSubviews(row->view());
    return start;
}

// Asks the data source again, since its answer may change during a drag. The layout is redone only
// if the mask differs, because the mask decides whether the dragged row is hidden.
quint32 ZRListView::draggingSourceOperationMaskForLocal(bool local)
{
    const quint32 mask = m_dataSource ? m_dataSource->listViewDragOperationMaskForLocal(*this, local).value_or(
                                            defaultListDragMask)
                                      : defaultListDragMask;
    const bool changed = mask != m_dragOperation;
    m_dragOperation = mask;
    if (changed)
        refreshLayoutWithAnimation(true);
    return mask;
}

// The data source is told while the dragged items are still known. The refresh comes after they
// are cleared, so that a row hidden by a move shows again if it is still in the list.
void ZRListView::dragEndedAt(const QPoint& screenPoint, quint32 operation)
{
    if (m_dataSource)
        m_dataSource->listViewDragOperationEndedAt(*this, operation, screenPoint, m_draggedItems);
    m_draggedItems.clear();
    m_dragOperation = 0;
    refreshLayoutWithAnimation(true);
}

// The drag image is taken in prepareDragAt(), before the refresh, which may hide the row.
void ZRListView::startDrag(const QPoint& position)
{
    std::optional<DragStart> start = prepareDragAt(position);
    if (!start)
        return;
    refreshLayoutWithAnimation(true);
    auto* drag = new QDrag(this);
    // QDrag takes ownership of its mime data, while the prepared data belongs to a shared pointer.
    // Copying each format gives QDrag an object of its own.
    auto* mimeData = new QMimeData;
    for (const QString& format : start->mimeData->formats())
        mimeData->setData(format, start->mimeData->data(format));
    drag->setMimeData(mimeData);
    drag->setPixmap(QPixmap::fromImage(start->image));
    // The hot spot is measured from the image's corner: a press at (30, 55) with the image at (0,
    // 40) gives (30, 15), so the image stays under the pointer where it was grabbed.
    drag->setHotSpot(position - start->imageLocation.toPoint());
    // exec() returns once the drag is over, so the clean-up on the next line covers drops and
    // cancelled drags alike.
    const Qt::DropAction done = drag->exec(dropActionsOfMask(draggingSourceOperationMaskForLocal(true)));
    dragEndedAt(QCursor::pos(), maskOfDropAction(done));
}

bool ZRListView::eventFilter(QObject* watched, QEvent* event)
{
    // The press is stored in list coordinates, as the row view may move later, and is passed on so
    // that the row can still react to it.
    if (event->type() == QEvent::MouseButtonPress) {
        if (auto* view = qobject_cast<QWidget*>(watched))
            m_pressPosition = view->mapTo(this, static_cast<QMouseEvent*>(event)->position().toPoint());
    } else if (event->type() == QEvent::MouseMove) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        auto* view = qobject_cast<QWidget*>(watched);
        if (view && (mouse->buttons() & Qt::LeftButton)) {
            const QPoint position = view->mapTo(this, mouse->position().toPoint());
            if ((position - m_pressPosition).manhattanLength() >= QApplication::startDragDistance()) {
                // The drag starts from the place of the press, not from where the pointer is now,
                // so the row that was pressed is the one dragged.
                startDrag(m_pressPosition);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ZRListView::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        startDrag(event->position().toPoint());
    QWidget::mouseMoveEvent(event);
}

void ZRListView::dragEnterEvent(QDragEnterEvent* event)
{
    const quint32 operation
        = validateDropIndex(itemIndexForWindowLocation(mapTo(window(), event->position().toPoint())), event->mimeData());
    event->setAccepted(operation != 0);
}

void ZRListView::dragMoveEvent(QDragMoveEvent* event)
{
    const quint32 operation
        = validateDropIndex(itemIndexForWindowLocation(mapTo(window(), event->position().toPoint())), event->mimeData());
    event->setAccepted(operation != 0);
}

void ZRListView::dragLeaveEvent(QDragLeaveEvent* event)
{
    setDropIndex(notFound);
    QWidget::dragLeaveEvent(event);
}

// The data source is asked once more for the final position, and then to take the data. The gap is
// closed after it has answered, whether or not it took the drop; no answer counts as a refusal.
void ZRListView::dropEvent(QDropEvent* event)
{
    const qsizetype index = itemIndexForWindowLocation(mapTo(window(), event->position().toPoint()));
    const bool valid = validateDropIndex(index, event->mimeData()) != 0;
    const bool accepted
        = valid && m_dataSource && m_dataSource->listViewAcceptDrop(*this, event->mimeData(), index).value_or(false);
    setDropIndex(notFound);
    event->setAccepted(accepted);
}

// Repaints the selected row, whose look may depend on whether the list has focus.
void ZRListView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    if (const auto selected = selectedItem(); selected && selected->isViewLoaded())
        selected->view()->update();
}

void ZRListView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    if (const auto selected = selectedItem(); selected && selected->isViewLoaded())
        selected->view()->update();
}
