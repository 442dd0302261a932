/*
 * Turns Qt's drag and clipboard events on a tree view into calls on a delegate that knows the
 * items. The event filter works out a target row and child index from the pointer, and
 * validateDrop hands them over in one drop object that lasts as long as the drag number stays the
 * same. acceptDrop then takes that object away and has it performed if the last validation
 * accepted it. Copy and paste use the same delegate, but paste builds a drop of its own and leaves
 * the drag state alone. The free functions at the end read and change the view's selection and
 * turn identifier lists into bytes and back.
 */
#include "ZRFoundation/views/outline/ZROutlineViewPasteboardHandler.h"

#include <QClipboard>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QStringDecoder>
#include <QTreeView>

ZROutlineViewPasteboardHandlerDelegate::~ZROutlineViewPasteboardHandlerDelegate() = default;

namespace {

QWidget* windowOfObject(QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    return widget ? widget->window() : nullptr;
}

// The view itself or its viewport: a drag started in the view names either.
bool isOutlineView(QObject* object, const QTreeView* view)
{
    return view && object && (object == view || object == view->viewport());
}

// Qt wants one action, while the delegate may allow several as flags, so the first match wins:
// move, then copy, then the rest as a link. Copy and move together (1 + 16 = 17) give MoveAction.
// ZRDragOperationDelete alone gives IgnoreAction, so eventFilter ignores the event.
Qt::DropAction dropActionForOperation(unsigned operation)
{
    if (operation & ZRDragOperationMove)
        return Qt::MoveAction;
    if (operation & ZRDragOperationCopy)
        return Qt::CopyAction;
    if (operation & (ZRDragOperationLink | ZRDragOperationGeneric | ZRDragOperationPrivate))
        return Qt::LinkAction;
    return Qt::IgnoreAction;
}

} // namespace

// ---------------------------------------------------------------------------

ZROutlineViewDrop::ZROutlineViewDrop(ZROutlineViewPasteboardHandler* handler)
    : m_handler(handler)
{
}

void ZROutlineViewDrop::setPasteboard(const QMimeData* pasteboard)
{
    // Decoded items belong to one pasteboard object, so another object empties the cache.
    // m_pasteboard is a QPointer and turns null when its object dies, so a new object at the old
    // address still counts as another.
    if (pasteboard != m_pasteboard)
        m_decoded.clear();
    m_pasteboard = pasteboard;
}

// Qt gives a drag from another program no source object. A paste sets none either, so it answers
// true here and in the next two questions as well.
bool ZROutlineViewDrop::dragSourceIsAnotherApplication() const
{
    return !m_dragSource;
}

bool ZROutlineViewDrop::dragSourceIsAnotherWindow() const
{
    if (!m_dragSource)
        return true;
    const QTreeView* view = m_handler && m_handler->delegate() ? m_handler->delegate()->outlineView() : nullptr;
    // A source that is no widget has no window and so counts as another window, as does the case
    // where there is no view to compare with.
    return !view || windowOfObject(m_dragSource.data()) != view->window();
}

bool ZROutlineViewDrop::dragSourceIsAnotherView() const
{
    const QTreeView* view = m_handler && m_handler->delegate() ? m_handler->delegate()->outlineView() : nullptr;
    return !isOutlineView(m_dragSource.data(), view);
}

bool ZROutlineViewDrop::dragSourceIsSameView() const
{
    return !dragSourceIsAnotherView();
}

bool ZROutlineViewDrop::hasItemsForPasteboardType(const QString& type) const
{
    return m_pasteboard && m_pasteboard->hasFormat(type);
}

std::optional<QVariantList> ZROutlineViewDrop::itemsForPasteboardType(const QString& type)
{
    // The cache is asked before the pasteboard, so repeated validations while the pointer moves
    // don't decode the same data again.
    const auto cached = m_decoded.constFind(type);
    if (cached != m_decoded.constEnd())
        return cached.value();
    if (!hasItemsForPasteboardType(type) || !m_handler || !m_handler->delegate())
        return std::nullopt;
    const QByteArray data = m_pasteboard->data(type);
    // The limit is inclusive: 1,048,576 bytes are still decoded, one byte more gives none.
    if (data.isEmpty() || data.size() > maximumPasteboardDataSize)
        return std::nullopt;
    ++m_decodeCount;
    auto items = m_handler->delegate()->decodeItemsForPasteboardType(type, data);
    // A failed decode is not kept, so the next call for the type asks the delegate again and
    // raises the count again.
    if (items)
        m_decoded.insert(type, *items);
    return items;
}

QString ZROutlineViewDrop::description() const
{
    QString source = QStringLiteral("(null)");
    if (m_dragSource)
        source = m_dragSource->objectName().isEmpty() ? QString::fromLatin1(m_dragSource->metaObject()->className())
                                                       : m_dragSource->objectName();
    QString target = QStringLiteral("(null)");
    // The root is an invalid index and prints as "(null)". Other targets print their Qt::UserRole
    // value, or their display text when that role holds nothing.
    if (m_targetItem.isValid()) {
        const QVariant identifier = m_targetItem.data(Qt::UserRole);
        target = identifier.isValid() ? identifier.toString() : m_targetItem.data(Qt::DisplayRole).toString();
    }
    return QStringLiteral("Outline view drop: source=%1; targetItem=%2; dropIndex=%3")
        .arg(source, target)
        .arg(m_dropIndex);
}

// ---------------------------------------------------------------------------

ZROutlineViewPasteboardHandler::ZROutlineViewPasteboardHandler(ZROutlineViewPasteboardHandlerDelegate* delegate)
    : m_delegate(delegate)
{
}

ZROutlineViewPasteboardHandler::~ZROutlineViewPasteboardHandler() = default;

void ZROutlineViewPasteboardHandler::setUpPasteboardHandling()
{
    QTreeView* view = m_delegate ? m_delegate->outlineView() : nullptr;
    if (!view)
        return;
    view->setAcceptDrops(true);
    view->viewport()->setAcceptDrops(true);
    view->setDragEnabled(true);
    // Drag events of a scroll area arrive at its viewport, so the filter sits there and not on the
    // view. Removing it first keeps one installation when this is called again.
    view->viewport()->removeEventFilter(this);
    view->viewport()->installEventFilter(this);
}

bool ZROutlineViewPasteboardHandler::writeItemsToPasteboard(const QModelIndexList& items, QMimeData& pasteboard)
{
    if (!m_delegate)
        return false;
    const QHash<QString, QByteArray> encoded = m_delegate->encodeItemsInSupportedPasteboardTypes(items);
    if (encoded.isEmpty())
        return false;
    pasteboard.clear();
    for (auto it = encoded.constBegin(); it != encoded.constEnd(); ++it) {
        if (it.key().isEmpty())
            return false;
        pasteboard.setData(it.key(), it.value());
    }
    return true;
}

void ZROutlineViewPasteboardHandler::copy()
{
    QTreeView* view = m_delegate ? m_delegate->outlineView() : nullptr;
    if (!view)
        return;
    auto data = std::make_unique<QMimeData>();
    // When nothing was encoded the clipboard is emptied, so a later paste cannot bring back what
    // was copied before.
    if (!writeItemsToPasteboard(zr::outline::selectedItems(*view), *data)) {
        QGuiApplication::clipboard()->clear();
        return;
    }
    // The clipboard takes ownership of the data, hence the release; on the path above the
    // unique_ptr still frees it.
    QGuiApplication::clipboard()->setMimeData(data.release());
}

void ZROutlineViewPasteboardHandler::paste()
{
    QTreeView* view = m_delegate ? m_delegate->outlineView() : nullptr;
    if (!m_delegate)
        return;
    ZROutlineViewDrop drop(this);
    drop.setPasteboard(QGuiApplication::clipboard()->mimeData());
    drop.setKind(1);
    // The drop lands on the selected item itself (index -1). Without a selection the target is
    // invalid, which means the root.
    drop.setTargetItem(view ? zr::outline::selectedItem(*view) : QModelIndex());
    drop.setDropIndex(-1);
    if (m_delegate->validateDrop(drop))
        m_delegate->performDrop(drop);
}

unsigned ZROutlineViewPasteboardHandler::validateDrop(
    const ZROutlineViewDragInfo& drag, const QModelIndex& proposedItem, qint64 proposedChildIndex)
{
    if (!m_delegate)
        return ZRDragOperationNone;
    // A new drag number, or a drop already taken by acceptDrop, starts a fresh object. Otherwise
    // the old one is reused, because it carries the decoded items.
    if (!m_currentDrop || drag.sequenceNumber != m_dragNumber) {
        m_dragNumber = drag.sequenceNumber;
        m_currentDrop = std::make_unique<ZROutlineViewDrop>(this);
        m_currentDrop->setKind(0);
    }
    m_currentDrop->setPasteboard(drag.pasteboard);
    m_currentDrop->setDragSource(drag.source);
    // Target and index are set again on each call, since the delegate may have moved them during
    // the previous validation.
    m_currentDrop->setTargetItem(proposedItem);
    m_currentDrop->setDropIndex(proposedChildIndex);
    m_currentDropAccepted = m_delegate->validateDrop(*m_currentDrop);
    if (!m_currentDropAccepted) {
        m_shownDropItem = QPersistentModelIndex();
        m_shownDropIndex = -1;
        return ZRDragOperationNone;
    }
    // Read back from the drop, not from the proposed values, because the delegate may have settled
    // on another target.
    m_shownDropItem = m_currentDrop->targetItem();
    m_shownDropIndex = m_currentDrop->dropIndex();
    if (QTreeView* view = m_delegate->outlineView())
        view->viewport()->update();
    return m_currentDrop->dragOperation();
}

bool ZROutlineViewPasteboardHandler::acceptDrop()
{
    if (!m_currentDrop || !m_delegate)
        return false;
    // Taken out of the member before the delegate runs, so the drop is used up whatever the
    // outcome, and a second call finds none and returns false.
    std::unique_ptr<ZROutlineViewDrop> drop = std::move(m_currentDrop);
    m_shownDropItem = QPersistentModelIndex();
    m_shownDropIndex = -1;
    // A drop the delegate refused at its last validation changes nothing.
    if (!std::exchange(m_currentDropAccepted, false))
        return false;
    return m_delegate->performDrop(*drop);
}

bool ZROutlineViewPasteboardHandler::eventFilter(QObject* watched, QEvent* event)
{
    QTreeView* view = m_delegate ? m_delegate->outlineView() : nullptr;
    if (!view || watched != view->viewport())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* move = static_cast<QDragMoveEvent*>(event);
        // Counting entries is what tells one drag from the next: the moves that follow an entry
        // carry its number, so validateDrop keeps the same drop for them.
        if (event->type() == QEvent::DragEnter)
            ++m_nextDragNumber;
        const QPoint position = move->position().toPoint();
        const QModelIndex under = view->indexAt(position);
        QModelIndex item;
        qint64 childIndex = -1;
        if (!under.isValid()) {
            // Below the last row the drop goes to the root, after its last child.
            childIndex = view->model() ? view->model()->rowCount() : 0;
        } else {
            const QRect rect = view->visualRect(under);
            // The top and bottom quarter of a row mean before and after it, the middle means onto
            // it. For a row from y 100 to 119 the margin is 5: 100 to 104 inserts before, 115 to
            // 119 after, 105 to 114 drops on the item. Rows under 8 pixels high still get margins
            // of 2.
            const int margin = qMax(2, rect.height() / 4);
            if (position.y() < rect.top() + margin) {
                item = under.parent();
                childIndex = under.row();
            } else if (position.y() > rect.bottom() - margin) {
                item = under.parent();
                childIndex = under.row() + 1;
            } else {
                item = under;
            }
        }
        const unsigned operation = validateDrop({m_nextDragNumber, move->mimeData(), move->source()}, item, childIndex);
        const Qt::DropAction action = dropActionForOperation(operation);
        if (action == Qt::IgnoreAction) {
            move->ignore();
        } else {
            move->setDropAction(action);
            move->accept();
        }
        // Returning true keeps the event from the tree view, whose own drag handling would
        // otherwise answer it too.
        return true;
    }
    case QEvent::DragLeave:
        m_shownDropItem = QPersistentModelIndex();
        m_shownDropIndex = -1;
        view->viewport()->update();
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (acceptDrop())
            drop->accept();
        else
            drop->ignore();
        view->viewport()->update();
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

// ---------------------------------------------------------------------------

namespace zr::outline {

QModelIndex selectedItem(const QTreeView& view)
{
    const QItemSelectionModel* selection = view.selectionModel();
    if (!selection)
        return {};
    const QModelIndex current = selection->currentIndex();
    // Clearing a selection leaves the current index in place, so the current row counts only while
    // it is really selected. Otherwise the topmost selected row is taken.
    if (current.isValid() && selection->isRowSelected(current.row(), current.parent()))
        return current.siblingAtColumn(0);
    const QModelIndexList rows = selectedItems(view);
    return rows.isEmpty() ? QModelIndex() : rows.first();
}

QModelIndexList selectedItems(const QTreeView& view)
{
    const QItemSelectionModel* selection = view.selectionModel();
    if (!selection)
        return {};
    QModelIndexList rows = selection->selectedRows(0);
    // The selection model promises no row order, so the rows are sorted by their vertical position
    // in the view.
    std::sort(rows.begin(), rows.end(), [&view](const QModelIndex& a, const QModelIndex& b) {
        return view.visualRect(a).top() < view.visualRect(b).top();
    });
    return rows;
}

QModelIndexList allSelectedItems(const QTreeView& view)
{
    QModelIndexList rows = selectedItems(view);
    rows.removeIf([](const QModelIndex& index) { return !index.isValid(); });
    return rows;
}

bool itemHasRow(const QTreeView& view, const QModelIndex& item)
{
    if (!item.isValid() || item.model() != view.model())
        return false;
    // The item itself may be collapsed; what matters is that its ancestors are expanded.
    for (QModelIndex parent = item.parent(); parent.isValid(); parent = parent.parent())
        if (!view.isExpanded(parent))
            return false;
    return true;
}

void selectItem(QTreeView& view, const QModelIndex& item, bool extendingSelection)
{
    QItemSelectionModel* selection = view.selectionModel();
    if (!selection)
        return;
    // This comes before the row check, so asking for an item without a row still leaves the
    // selection empty when not extending.
    if (!extendingSelection)
        selection->clearSelection();
    if (!itemHasRow(view, item))
        return;
    // The item also becomes the current one, so after selectItems the last item that had a row is
    // what selectedItem returns.
    selection->setCurrentIndex(item.siblingAtColumn(0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void selectItems(QTreeView& view, const QModelIndexList& items, bool extendingSelection)
{
    QItemSelectionModel* selection = view.selectionModel();
    if (!selection)
        return;
    if (!extendingSelection)
        selection->clearSelection();
    for (const QModelIndex& item : items)
        selectItem(view, item, true);
}

void selectItem(QTreeView& view, const QModelIndex& item)
{
    selectItem(view, item, false);
    scrollSelectedItemToVisible(view);
}

void scrollSelectedItemToVisible(QTreeView& view)
{
    const QModelIndex item = selectedItem(view);
    if (item.isValid())
        view.scrollTo(item);
}

QByteArray encodeIdentifiers(const QStringList& identifiers)
{
    QByteArray data;
    for (const QString& identifier : identifiers) {
        // The newline separates entries, so an identifier containing one would come back as two.
        // Such identifiers and empty ones are left out: "a", "", "b" gives "a\nb\n".
        if (identifier.isEmpty() || identifier.contains(QLatin1Char('\n')))
            continue;
        data += identifier.toUtf8();
        data += '\n';
    }
    return data;
}

std::optional<QStringList> decodeIdentifiers(const QByteArray& data)
{
    if (data.size() > ZROutlineViewDrop::maximumPasteboardDataSize)
        return std::nullopt;
    // Stateless makes a character cut off at the end of the data an error instead of something
    // held back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(data);
    // Must follow the conversion to QString above, which is what runs the decoder and sets the
    // error state.
    if (decoder.hasError())
        return std::nullopt;
    QStringList identifiers;
    for (const QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        // Trimming also removes the carriage return of lines ending in "\r\n", and spaces around
        // an identifier are lost.
        const QStringView trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        // Blank lines don't count towards the limit. One identifier too many rejects the whole
        // list instead of shortening it.
        if (identifiers.size() == maximumIdentifiers)
            return std::nullopt;
        identifiers.append(trimmed.toString());
    }
    return identifiers;
}

} // namespace zr::outline
