/*
 * Runs a pop-over in which the user checks and unchecks candidates as related to a set of objects,
 * filters them by typing and makes new ones from the typed text. The outline asks the model for
 * its rows, and the model answers from the picker's caches, which lead from the lists the subclass
 * hooks return, through sorted copies, to the filtered rows and their cell contents. Clicks, Space
 * and Return end in the picker, which changes the relations through the hooks, refreshes the
 * outline and then calls the pick handler. pickObjectsRelatedToObjects begins a round with its
 * objects and handlers, and popoverDidClose ends it and drops the handlers and caches.
 */
#include "ZRFoundation/controls/pickers/ZRRelatedObjectsPicker.h"

#include "ZRFoundation/controls/pickers/ZRPickerSupport.h"

#include "ZRFoundation/controls/buttons/ZRSmallButtons.h"
#include "ZRFoundation/foundation/ColorExtensions.h"
#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "platform/core/ZRExceptions.h"
#include "platform/ui/ZRImageStore.h"
#include "platform/ui/ZRLayoutRegistry.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QVBoxLayout>

namespace {

// The title line, the search field and the one-column candidate outline.
QList<QObject*> buildRelatedObjectsPickerLayout(QObject* owner)
{
    // The view starts without a parent; the title, field and outline are its children and go when
    // it goes.
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("RelatedObjectsPickerView"));
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(10, 8, 10, 10);
    layout->setSpacing(6);
    auto* title = new QLabel(view);
    auto* field = new ZRRelatableObjectSearchField(view);
    auto* outline = new ZRRelatableObjectsOutlineView(view);
    outline->setMinimumSize(260, 220);
    layout->addWidget(title);
    layout->addWidget(field);
    layout->addWidget(outline);
    // The setters do more than store the parts: they attach the model and delegate and connect the
    // signals. For an owner of another class the view stays unwired.
    if (auto* picker = qobject_cast<ZRRelatedObjectsPicker*>(owner)) {
        picker->setTitleTextField(title);
        picker->setSearchField(field);
        picker->setOutlineView(outline);
    }
    return {view};
}

QImage makeNewObjectsImage()
{
    static const QImage image = [] {
        QImage named = zr::ui::namedImage(QStringLiteral("make_new_objects"));
        return named;
    }();
    return image;
}

// The accent colour at 18 % over white.
QColor relatableRowSelectionColor()
{
    // Mixing by hand gives an opaque colour, so the row delegate can fill over the tree view's own
    // highlight without the two adding up. A channel of 0 becomes int(209.1) = 209, one of 100
    // becomes 227, and 255 stays 255.
    const QColor accent = zr::accentedHighlightColor();
    const auto over = [](int channel) { return int(255 - 0.18 * (255 - channel)); };
    return QColor(over(accent.red()), over(accent.green()), over(accent.blue()));
}

// The caches are keyed by address, so two candidates are the same only if they are the same
// object. A null item gives a null key, which the tree caches use for the top level.
const ZRManagedObject* keyOf(const ZRRelatableObject& item)
{
    return item.get();
}


// Screen readers see each shown row as a checkable tree item, checked, mixed
// or unchecked, named by its title.
class ZRRelatableObjectRowAccessible : public QAccessibleInterface {
public:
    ZRRelatableObjectRowAccessible(QTreeView* view, const QModelIndex& index)
        : m_view(view)
        , m_index(index)
    {
    }
    // A screen reader may hold a row longer than the row exists: the QPointer clears when the view
    // goes, and the persistent index turns invalid on a model reset.
    bool isValid() const override { return m_view && m_index.isValid(); }
    // With no QObject behind a row, Qt cannot drop this interface along with one. The outline's
    // interface deletes it, in child or dropRows.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return m_view ? QAccessible::queryAccessibleInterface(m_view.data()) : nullptr; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override
    {
        if (!isValid())
            return {};
        if (kind == QAccessible::Name)
            return m_index.data(Qt::DisplayRole).toString();
        return {};
    }
    void setText(QAccessible::Text, const QString&) override { }
    QRect rect() const override
    {
        if (!isValid())
            return {};
        // visualRect answers in viewport coordinates, so the mapping to the screen goes through
        // the viewport and not through the view.
        const QRect local = m_view->visualRect(m_index);
        return QRect(m_view->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::TreeItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.selectable = true;
        state.focusable = true;
        state.checkable = true;
        const int check = m_index.data(Qt::CheckStateRole).toInt();
        // A mixed row reports both checked and checkStateMixed; a fully checked one reports
        // checked alone.
        state.checked = check != Qt::Unchecked;
        state.checkStateMixed = check == Qt::PartiallyChecked;
        state.selected = m_view->selectionModel() && m_view->selectionModel()->isSelected(m_index);
        state.focused = m_view->hasFocus() && m_view->currentIndex() == m_index;
        // The model counts filtered children here, so a row whose children are all filtered out is
        // not expandable.
        state.expandable = m_view->model()->hasChildren(m_index);
        state.expanded = state.expandable && m_view->isExpanded(m_index);
        return state;
    }
    QModelIndex index() const { return m_index; }

private:
    QPointer<QTreeView> m_view;
    QPersistentModelIndex m_index;
};

// The candidate outline as a tree of those rows, in the order shown.
class ZRRelatableObjectsOutlineAccessible : public QAccessibleWidget {
public:
    explicit ZRRelatableObjectsOutlineAccessible(QTreeView* view)
        : QAccessibleWidget(view, QAccessible::Tree)
    {
    }
    ~ZRRelatableObjectsOutlineAccessible() override { dropRows(); }

    QTreeView* view() const { return static_cast<QTreeView*>(widget()); }
    // Walks from the first row with indexBelow, which steps into expanded rows and past collapsed
    // ones. The list is built afresh on each call, so it follows expansion and filtering without
    // any bookkeeping, at a cost that grows with the number of rows shown.
    QModelIndexList shownRows() const
    {
        QModelIndexList rows;
        const QAbstractItemModel* model = view()->model();
        if (!model || model->rowCount() == 0)
            return rows;
        for (QModelIndex row = model->index(0, 0); row.isValid(); row = view()->indexBelow(row))
            rows.append(row);
        return rows;
    }
    // The first child is the (hidden) header, as the tree view counts its
    // children when it announces the focused row.
    int childCount() const override { return int(shownRows().size()) + 1; }
    // Position 0 is the header and position n the n-th shown row: with three rows shown there are
    // four children, and child(3) is the third row. A row keeps its interface between calls for as
    // long as its index stays valid.
    QAccessibleInterface* child(int position) const override
    {
        if (position == 0)
            return QAccessible::queryAccessibleInterface(view()->header());
        const QModelIndexList rows = shownRows();
        const int row = position - 1;
        if (row < 0 || row >= rows.size())
            return nullptr;
        // Rows gone with a reset or a refilter leave their entries behind.
        for (auto it = m_rows.begin(); it != m_rows.end();) {
            if (it.key().isValid()) {
                ++it;
                continue;
            }
            if (QAccessible::accessibleInterface(it.value()))
                QAccessible::deleteAccessibleInterface(it.value());
            it = m_rows.erase(it);
        }
        const QPersistentModelIndex key(rows.at(row));
        auto found = m_rows.constFind(key);
        if (found != m_rows.constEnd())
            if (QAccessibleInterface* known = QAccessible::accessibleInterface(found.value()); known && known->isValid())
                return known;
        auto* made = new ZRRelatableObjectRowAccessible(view(), rows.at(row));
        // Registering hands the interface to Qt's cache and returns the id it is found by later.
        // Keeping ids and not pointers lets a lookup tell when an interface has already gone.
        m_rows.insert(key, QAccessible::registerAccessibleInterface(made));
        return made;
    }
    // The inverse of child: 0 for the header, row position plus one for a row, and -1 for a row
    // that is collapsed away or whose index a reset has made invalid.
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (child && child->object() == view()->header())
            return 0;
        const auto* row = dynamic_cast<const ZRRelatableObjectRowAccessible*>(child);
        const int position = row ? int(shownRows().indexOf(row->index())) : -1;
        return position >= 0 ? position + 1 : -1;
    }
    // Takes screen coordinates. A point beside or below the rows gives null, and so does one on
    // the header, as the search covers the viewport alone.
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QPoint local = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = view()->indexAt(local);
        const int position = index.isValid() ? int(shownRows().indexOf(index)) : -1;
        return position >= 0 ? child(position + 1) : nullptr;
    }
    // Runs from the destructor, since the row interfaces would otherwise stay in Qt's cache after
    // the outline's interface is gone. Each id is looked up first because the cache may have
    // dropped it already.
    void dropRows()
    {
        for (const QAccessible::Id id : std::as_const(m_rows))
            if (QAccessible::accessibleInterface(id))
                QAccessible::deleteAccessibleInterface(id);
        m_rows.clear();
    }

private:
    // Mutable because child is const but makes and prunes row interfaces as they are asked for.
    mutable QHash<QPersistentModelIndex, QAccessible::Id> m_rows;
};

// Qt offers the factory the class names of an object in turn; null for other names lets it go on
// to its own interfaces. The cast to QTreeView rests on the name match.
QAccessibleInterface* relatableObjectsOutlineAccessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("ZRRelatableObjectsOutlineView") && object && object->isWidgetType())
        return new ZRRelatableObjectsOutlineAccessible(static_cast<QTreeView*>(object));
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------

ZRRelatableObjectSearchField::ZRRelatableObjectSearchField(QWidget* parent)
    : QLineEdit(parent)
{
    // paintEvent draws the rounded white field itself, so the frame is off and the base colour
    // transparent; otherwise QLineEdit would paint over the shape. The left text margin keeps the
    // text clear of the round end.
    setFrame(false);
    setTextMargins(8, 2, 4, 2);
    setMinimumHeight(24);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Text, zr::darkGrayTextColor());
    palette.setColor(QPalette::Base, Qt::transparent);
    setPalette(palette);
    setAccessibleName(tr("Search"));
    m_addAction = QLineEdit::addAction(QIcon(QPixmap::fromImage(makeNewObjectsImage())), QLineEdit::TrailingPosition);
    m_addAction->setText(tr("Add"));
    m_addAction->setToolTip(tr("Add"));
    connect(m_addAction, &QAction::triggered, this, [this] { addNewRelatableObjects(); });
    // The button starts hidden and comes with the first typed text that the picker accepts for
    // making new objects.
    disableAddAction();
}

// The picker is held weakly: the field lives in the pop-over, which may
// outlast it.
ZRRelatedObjectsPicker* ZRRelatableObjectSearchField::relatedObjectsPicker() const
{
    return static_cast<ZRRelatedObjectsPicker*>(m_picker.data());
}

void ZRRelatableObjectSearchField::setRelatedObjectsPicker(ZRRelatedObjectsPicker* picker)
{
    m_picker = picker;
}

void ZRRelatableObjectSearchField::enableAddAction()
{
    m_addAction->setVisible(true);
    m_addAction->setEnabled(true);
}

// Hiding and disabling go together, and isAddActionEnabled asks for both, so
// addNewRelatableObjects does nothing while the button is away.
void ZRRelatableObjectSearchField::disableAddAction()
{
    m_addAction->setVisible(false);
    m_addAction->setEnabled(false);
}

bool ZRRelatableObjectSearchField::isAddActionEnabled() const
{
    return m_addAction->isVisible() && m_addAction->isEnabled();
}

// The button goes straight to making new objects. Return takes the longer way through
// makeAndAddNewRelatedObjects, which first looks for an existing candidate with that exact text.
void ZRRelatableObjectSearchField::addNewRelatableObjects()
{
    if (ZRRelatedObjectsPicker* picker = relatedObjectsPicker(); picker && isAddActionEnabled())
        picker->makeAndAddNewRelatedObjectsFromUserInput();
}

void ZRRelatableObjectSearchField::keyPressEvent(QKeyEvent* event)
{
    // Escape first empties the field, and the resulting textChanged brings back the unfiltered
    // outline. In an empty field Escape goes on to QLineEdit.
    if (event->key() == Qt::Key_Escape && !text().isEmpty()) {
        clear();
        event->accept();
        return;
    }
    ZRRelatedObjectsPicker* picker = relatedObjectsPicker();
    if ((event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) && picker && picker->outlineView()) {
        QTreeView* outline = picker->outlineView();
        QAbstractItemModel* model = outline->model();
        if (model && model->rowCount() > 0) {
            // Down moves one row below the current one, or stays on the last. Up returns to the
            // current row without moving. With no current row, as after a model reset, either key
            // goes to the first row.
            const QModelIndex current = outline->currentIndex();
            QModelIndex target = current.isValid() ? current : model->index(0, 0);
            if (current.isValid() && event->key() == Qt::Key_Down) {
                const QModelIndex below = outline->indexBelow(current);
                target = below.isValid() ? below : current;
            }
            // Focus moves first, since a tree view gaining focus without a current row may pick
            // one itself, and the target set afterwards wins. The row is selected as well as made
            // current because Space toggles the selected row.
            outline->setFocus(Qt::TabFocusReason);
            zr::outline::selectItem(*outline, target);
            outline->setCurrentIndex(target);
        }
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void ZRRelatableObjectSearchField::paintEvent(QPaintEvent* event)
{
    {
        // The inner block ends this painter before QLineEdit::paintEvent opens its own; a widget
        // can have only one active painter at a time.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A pen 2 wide reaches 1 pixel to each side of the path, so an inset of 1.5 keeps the
        // focus ring inside the widget. At the minimum height of 24 the shape is 21 high with a
        // radius of 10.5, a full half circle at each end.
        const QRectF inset = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        const qreal radius = inset.height() / 2;
        QPainterPath path;
        path.addRoundedRect(inset, radius, radius);
        painter.fillPath(path, Qt::white);
        QPen pen(zr::lightGrayTextColor());
        pen.setWidthF(hasFocus() ? 2.0 : 1.0);
        if (hasFocus())
            pen.setColor(zr::accentedHighlightColor());
        painter.setPen(pen);
        painter.drawPath(path);
    }
    QLineEdit::paintEvent(event);
}

// ---------------------------------------------------------------------------

ZRRelatableObjectsOutlineView::ZRRelatableObjectsOutlineView(QWidget* parent)
    : QTreeView(parent)
{
    // Before anything below announces a change (the accessible name does),
    // which makes the interface of the view as it is then.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(relatableObjectsOutlineAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setHeaderHidden(true);
    // Lets the view measure one row for all. This holds because the delegate's height depends on
    // the font and not on the row; a delegate with rows of differing height would need it off.
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setIndentation(14);
    setAccessibleName(tr("Choices"));
    header()->setStretchLastSection(true);
    // The selected row, indentation included, takes a light wash of the
    // accent colour; the row's own colours stay readable on it.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Highlight, relatableRowSelectionColor());
    palette.setColor(QPalette::HighlightedText, zr::darkGrayTextColor());
    setPalette(palette);
    // An interface made while this object was still being built as a plain
    // tree view (a change announced then) goes, and this class's takes its
    // place.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(this);
    if (made && !dynamic_cast<ZRRelatableObjectsOutlineAccessible*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

ZRRelatedObjectsPicker* ZRRelatableObjectsOutlineView::relatedObjectsPicker() const
{
    return static_cast<ZRRelatedObjectsPicker*>(m_picker.data());
}

void ZRRelatableObjectsOutlineView::setRelatedObjectsPicker(ZRRelatedObjectsPicker* picker)
{
    m_picker = picker;
}

void ZRRelatableObjectsOutlineView::keyPressEvent(QKeyEvent* event)
{
    ZRRelatedObjectsPicker* const picker = relatedObjectsPicker();
    // Space is taken here and not passed on, so QTreeView does not act on it as well. Without a
    // picker it keeps its usual meaning.
    if (event->key() == Qt::Key_Space && picker) {
        picker->toggleRelatedObject(this);
        event->accept();
        return;
    }
    // Up from the first row, or with no current row, leads back to the search field, the
    // counterpart of the arrow keys there. On other rows QTreeView moves as usual.
    if (event->key() == Qt::Key_Up && picker && picker->searchField()) {
        const QModelIndex current = currentIndex();
        if (!current.isValid() || !indexAbove(current).isValid()) {
            picker->searchField()->setFocus(Qt::BacktabFocusReason);
            event->accept();
            return;
        }
    }
    QTreeView::keyPressEvent(event);
}

// ---------------------------------------------------------------------------

ZRRelatableObjectsModel::ZRRelatableObjectsModel(ZRRelatedObjectsPicker* picker)
    : m_picker(picker)
{
}

// The internal pointer of an index serves only as a key into the picker's shown rows and is not
// dereferenced. An index kept past a refilter therefore gives null if its object is no longer
// shown. Null also stands for the root index.
ZRRelatableObject ZRRelatableObjectsModel::candidateAt(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return m_picker->shownRelatableObject(static_cast<const ZRManagedObject*>(index.internalPointer()));
}

QModelIndex ZRRelatableObjectsModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    const ZRRelatableObject parentItem = candidateAt(parent);
    // A valid parent that is no longer known must not pass for the root: its null item would fetch
    // the top level and show it a second time beneath that row.
    if (parent.isValid() && !parentItem)
        return {};
    // A flat list has rows at the root alone. In a tree the null item of the root asks for the top
    // level. Either call also enters the rows in the picker's shown map, so candidateAt can
    // resolve the index made below.
    const ZRRelatableObjectList children = m_picker->isFlatHierarchy()
        ? (parentItem ? ZRRelatableObjectList() : m_picker->filteredRelatableObjects())
        : m_picker->filteredChildrenOfRelatableObject(parentItem);
    if (row >= children.size())
        return {};
    return createIndex(row, 0, const_cast<ZRManagedObject*>(children.at(row).get()));
}

// The picker notes each child's parent when it hands out the filtered children, so the parent of
// any index made from them is known. A null parent means a top-level row.
QModelIndex ZRRelatableObjectsModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || m_picker->isFlatHierarchy())
        return {};
    const ZRRelatableObject parentItem
        = m_picker->filteredParentOfRelatableObject(static_cast<const ZRManagedObject*>(child.internalPointer()));
    return parentItem ? indexOfCandidate(parentItem) : QModelIndex();
}

// Finds the row by searching the siblings for the same address. In a tree a candidate with no
// noted parent is sought at the top level. One that is filtered out, or whose level was not asked
// for yet, gives an invalid index. As one parent is kept per object, a candidate can stand in only
// one place in the tree.
QModelIndex ZRRelatableObjectsModel::indexOfCandidate(const ZRRelatableObject& candidate) const
{
    if (!candidate)
        return {};
    if (m_picker->isFlatHierarchy()) {
        const auto list = m_picker->filteredRelatableObjects();
        for (qsizetype row = 0; row < list.size(); ++row)
            if (list.at(row).get() == candidate.get())
                return createIndex(int(row), 0, const_cast<ZRManagedObject*>(candidate.get()));
        return {};
    }
    const ZRRelatableObject parentItem = m_picker->filteredParentOfRelatableObject(candidate.get());
    const auto siblings = m_picker->filteredChildrenOfRelatableObject(parentItem);
    for (qsizetype row = 0; row < siblings.size(); ++row)
        if (siblings.at(row).get() == candidate.get())
            return createIndex(int(row), 0, const_cast<ZRManagedObject*>(candidate.get()));
    return {};
}

int ZRRelatableObjectsModel::rowCount(const QModelIndex& parent) const
{
    // By Qt's convention only the first column of a row has children.
    if (parent.column() > 0)
        return 0;
    if (m_picker->isFlatHierarchy())
        return parent.isValid() ? 0 : int(m_picker->filteredRelatableObjects().size());
    const ZRRelatableObject item = candidateAt(parent);
    if (parent.isValid() && !item)
        return 0;
    return int(m_picker->filteredChildrenOfRelatableObject(item).size());
}

int ZRRelatableObjectsModel::columnCount(const QModelIndex&) const
{
    return 1;
}

// Counts the real filtered children, so a disclosure triangle appears just where the current
// filter leaves something to open. The price is that showing a row fetches its children from the
// picker.
bool ZRRelatableObjectsModel::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) > 0;
}

QVariant ZRRelatableObjectsModel::data(const QModelIndex& index, int role) const
{
    const ZRRelatableObject candidate = candidateAt(index);
    if (!candidate)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // The text, colour and check mark come from one cell view that the picker caches, so the
        // roles asked for in one repaint do not each run the subclass hooks again.
        return m_picker->cellViewForRelatableObject(candidate).text();
    case Qt::ForegroundRole:
        return m_picker->cellViewForRelatableObject(candidate).textColor();
    case Qt::CheckStateRole:
        switch (m_picker->cellViewForRelatableObject(candidate).checkMarkState()) {
        case 1: return Qt::Checked;
        case -1: return Qt::PartiallyChecked;
        default: return Qt::Unchecked;
        }
    default:
        return {};
    }
}

Qt::ItemFlags ZRRelatableObjectsModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // The check mark changes through toggleRelatedObject, on a click or Space, and the rows are
    // not editable.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

// Any change that drops shown rows has to run inside this reset. The indexes held by views carry
// keys into those caches, and without the reset the views would go on using rows the picker no
// longer knows.
void ZRRelatableObjectsModel::resetRows(const std::function<void()>& change)
{
    beginResetModel();
    change();
    endResetModel();
}

void ZRRelatableObjectsModel::rowsChanged(const QModelIndexList& rows)
{
    // Each row is announced by itself because dataChanged covers a range under one parent, and
    // these rows may lie at different places in the tree.
    for (const QModelIndex& row : rows)
        Q_EMIT dataChanged(row, row, {Qt::DisplayRole, Qt::ForegroundRole, Qt::CheckStateRole});
}

// ---------------------------------------------------------------------------

void ZRRelatableObjectRowDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect rect = option.rect;
    if (option.state & QStyle::State_Selected)
        painter->fillRect(rect, relatableRowSelectionColor());
    const QColor colour = index.data(Qt::ForegroundRole).value<QColor>();
    const int state = index.data(Qt::CheckStateRole).toInt();
    // The mark takes a 12 by 12 box from 4 to 16 pixels in, and the text starts at 22. An
    // unchecked row leaves the box blank, so titles line up whatever their state.
    const QRectF mark(rect.left() + 4, rect.center().y() - 6, 12, 12);
    QPen pen(zr::accentedHighlightColor());
    pen.setWidthF(2);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter->setPen(pen);
    if (state == Qt::Checked) {
        QPainterPath tick;
        tick.moveTo(mark.left() + 1, mark.center().y());
        tick.lineTo(mark.left() + 4.5, mark.bottom() - 1.5);
        tick.lineTo(mark.right() - 0.5, mark.top() + 1);
        painter->drawPath(tick);
    } else if (state == Qt::PartiallyChecked) {
        // A dash marks a candidate related to some of the objects but not to all.
        painter->drawLine(QPointF(mark.left() + 2, mark.center().y()), QPointF(mark.right() - 2, mark.center().y()));
    }
    painter->setPen(colour.isValid() ? colour : zr::darkGrayTextColor());
    const QRect textRect = rect.adjusted(22, 0, -4, 0);
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
        option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textRect.width()));
    painter->restore();
}

QSize ZRRelatableObjectRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The text area loses 22 pixels on the left and 4 on the right, 26 in all; 30 leaves a little
    // over, so a title at its hinted width is not elided. A font 17 high gives rows of 23, and one
    // 12 high is raised to the minimum of 20.
    const int width = option.fontMetrics.horizontalAdvance(index.data(Qt::DisplayRole).toString()) + 30;
    return {width, qMax(20, option.fontMetrics.height() + 6)};
}

// ---------------------------------------------------------------------------

ZRRelatedObjectsPicker::ZRRelatedObjectsPicker(QObject* delegate, const QString& nibName)
    : ZRViewController(delegate, nibName)
    , m_pasteboardHandler(std::make_unique<ZROutlineViewPasteboardHandler>(this))
    , m_model(std::make_unique<ZRRelatableObjectsModel>(this))
{
    ZRLayoutRegistry& layouts = ZRLayoutRegistry::shared();
    // The registry is shared, so the first picker registers the layout and later ones find it
    // there.
    if (!layouts.hasLayout(layoutName))
        layouts.registerLayout(layoutName, buildRelatedObjectsPickerLayout);
    ZRPopover::linkPopover(new ZRPopover, this);
}

ZRRelatedObjectsPicker::~ZRRelatedObjectsPicker()
{
    // The outline can outlast the picker. Taking the model away here, while the picker's caches
    // still exist, keeps the view from asking a model that is about to go.
    if (m_outlineView)
        m_outlineView->setModel(nullptr);
}

// Does not return, and the hooks at the end of the file rely on that by having no return
// statement. The class name is read at run time, so the message names the subclass that lacks the
// hook.
void ZRRelatedObjectsPicker::abstractHook(const char* hook) const
{
    throw ZRAbstractMethodException(
        QStringLiteral("%1 must implement %2").arg(QString::fromLatin1(metaObject()->className()), QString::fromLatin1(hook)));
}

// Expected once per view: a second call with the same view would connect clicked again, and one
// click would then toggle the row twice, back to where it was.
void ZRRelatedObjectsPicker::setOutlineView(QTreeView* view)
{
    m_outlineView = view;
    if (!view)
        return;
    view->setModel(m_model.get());
    // A view does not take ownership of its delegate, so the view is made the delegate's parent.
    view->setItemDelegate(new ZRRelatableObjectRowDelegate(view));
    if (auto* outline = qobject_cast<ZRRelatableObjectsOutlineView*>(view))
        outline->setRelatedObjectsPicker(this);
    // The press has already selected the row when clicked arrives, so toggleRelatedObject can read
    // the row from the selection.
    connect(view, &QAbstractItemView::clicked, this, [this](const QModelIndex&) { toggleRelatedObject(m_outlineView.data()); });
}

void ZRRelatedObjectsPicker::setSearchField(ZRRelatableObjectSearchField* field)
{
    m_searchField = field;
    if (!field)
        return;
    field->setRelatedObjectsPicker(this);
    // The field goes along as the sender, which lets makeAndAddNewRelatedObjects check that it
    // still has text.
    connect(field, &QLineEdit::returnPressed, this, [this] { makeAndAddNewRelatedObjects(m_searchField.data()); });
}

void ZRRelatedObjectsPicker::awakeFromNib()
{
    ZRViewController::awakeFromNib();
    if (m_titleTextField) {
        QPalette palette = m_titleTextField->palette();
        palette.setColor(QPalette::WindowText, zr::darkGrayTextColor());
        m_titleTextField->setPalette(palette);
    }
    // Connected here and not in setSearchField, so filtering begins once the layout is loaded.
    if (m_searchField)
        connect(m_searchField.data(), &QLineEdit::textChanged, this, &ZRRelatedObjectsPicker::userInputDidChange);
    // Only a picker whose order matters and may be changed by the user gets pasteboard handling.
    if (relatedObjectOrderIsSignificant() && allowArrangingRelatedObjects())
        m_pasteboardHandler->setUpPasteboardHandling();
}

// --- Entry and control

void ZRRelatedObjectsPicker::pickObjectsRelatedToObjects(const ZRRelatableObjectList& objects, QWidget* view,
    unsigned position, const QString& title, PickHandler pickHandler, CompletionHandler completionHandler)
{
    // Candidates, cells and check marks from an earlier round were worked out for other objects,
    // so they go before the new ones come in. popoverDidShow then fills the outline for m_objects.
    clearAllCaches();
    m_pickHandler = std::move(pickHandler);
    m_completionHandler = std::move(completionHandler);
    m_objects = objects;
    if (m_titleTextField)
        m_titleTextField->setText(title);
    // Positions from 1 to 8 open the pop-over. With any other value the objects and handlers are
    // stored but nothing is shown. Without a view the anchor is an empty rectangle.
    if (m_popover && position >= 1 && position <= 8) {
        if (view)
            m_popover->showPositionedAt(position, view);
        else
            m_popover->showPositionedAt(position, QRect(), nullptr);
    }
}

bool ZRRelatedObjectsPicker::isShowing() const
{
    return m_popover && m_popover->isVisible();
}

void ZRRelatedObjectsPicker::closePopover(QObject*)
{
    if (m_popover)
        m_popover->close();
}

// For use after the order of related objects has changed. The source lists are dropped too, as
// their order may be out of date. refreshOutline then sets the expansion again, which the model
// reset has lost.
void ZRRelatedObjectsPicker::noteDidArrangeRelatedObjects()
{
    clearAllCaches();
    refreshOutline();
}

// False when there are no objects, unlike the test for all objects in toggleRelatedObject, which
// is then true.
bool ZRRelatedObjectsPicker::relatableObjectIsRelatedToAnyObject(const ZRRelatableObject& candidate)
{
    for (const ZRRelatableObject& object : m_objects)
        if (relatableObjectIsRelatedToObject(candidate, object))
            return true;
    return false;
}

// Asks allRelatableObjects directly and keeps the order of that list, not the comparator's. It can
// call the relation hook for each pair of candidate and object.
ZRRelatableObjectList ZRRelatedObjectsPicker::allCurrentlyRelatedObjects()
{
    ZRRelatableObjectList related;
    for (const ZRRelatableObject& candidate : allRelatableObjects())
        if (relatableObjectIsRelatedToAnyObject(candidate))
            related.append(candidate);
    return related;
}

// Drops the source and sorted lists as well as the filtered ones, so the hooks are asked for
// candidates again. Needed when candidates come, go or change order; for a new search text or
// check mark dropFilteredCaches is enough.
void ZRRelatedObjectsPicker::clearAllCaches()
{
    m_model->resetRows([this] {
        m_cachedRelatableObjects.reset();
        m_sortedRelatableObjects.reset();
        m_cachedTree.clear();
        m_sortedTree.clear();
        dropFilteredCaches();
    });
}

// Call it only inside resetRows, since live indexes are resolved through m_shown. These caches
// describe one and the same filtering by address, so they are dropped together.
void ZRRelatedObjectsPicker::dropFilteredCaches()
{
    m_filteredRelatableObjects.reset();
    m_filteredTree.clear();
    m_filteredParents.clear();
    m_shown.clear();
    m_cellViews.clear();
}

// Filters again but keeps the source and sorted lists. With a search text everything is expanded
// so that nested matches are in view; without one the tree folds up. The reset also clears the
// selection and the current row.
void ZRRelatedObjectsPicker::refreshOutline()
{
    m_model->resetRows([this] { dropFilteredCaches(); });
    if (!m_outlineView)
        return;
    if (!m_userInput.isEmpty())
        m_outlineView->expandAll();
    else
        m_outlineView->collapseAll();
}

// Updates check marks in place, keeping selection and expansion. The cache is overwritten before
// rowsChanged, because the repaint reads the cells from it. Candidates with no row at present are
// passed over.
void ZRRelatedObjectsPicker::refreshCellViewsForRelatableObjects(const ZRRelatableObjectList& candidates)
{
    QModelIndexList rows;
    for (const ZRRelatableObject& candidate : candidates) {
        const QModelIndex row = m_model->indexOfCandidate(candidate);
        if (!row.isValid())
            continue;
        ZRRelatableObjectCellView cellView;
        refreshCellViewForRelatableObject(cellView, candidate);
        m_cellViews.insert(keyOf(candidate), cellView);
        rows.append(row);
    }
    m_model->rowsChanged(rows);
}

// Fills the cell on first use and returns the cached copy until the filtered caches are dropped or
// refreshCellViewsForRelatableObjects replaces it.
ZRRelatableObjectCellView ZRRelatedObjectsPicker::cellViewForRelatableObject(const ZRRelatableObject& candidate)
{
    const auto found = m_cellViews.constFind(keyOf(candidate));
    if (found != m_cellViews.constEnd())
        return found.value();
    ZRRelatableObjectCellView cellView;
    refreshCellViewForRelatableObject(cellView, candidate);
    m_cellViews.insert(keyOf(candidate), cellView);
    return cellView;
}

// Counts the objects the candidate is related to. With three objects, a count of 3 gives a tick
// (1), 1 or 2 a dash (-1), and 0 no mark and grey text. With no objects 0 of 0 counts as all, so
// the row shows a tick.
void ZRRelatedObjectsPicker::refreshCellViewForRelatableObject(
    ZRRelatableObjectCellView& cellView, const ZRRelatableObject& candidate)
{
    cellView.setText(titleForRelatableObject(candidate));
    qsizetype related = 0;
    for (const ZRRelatableObject& object : m_objects)
        related += relatableObjectIsRelatedToObject(candidate, object) ? 1 : 0;
    const bool all = related == m_objects.size();
    cellView.setTextColor(all || related > 0 ? zr::accentedHighlightColor() : zr::darkGrayTextColor());
    cellView.setCheckMarkState(all ? 1 : (related > 0 ? -1 : 0));
}

// --- Candidates

ZRRelatableObjectList ZRRelatedObjectsPicker::relatableObjects()
{
    // The optional tells a list not fetched yet from an empty one, so a picker without candidates
    // does not ask the hook over and over.
    if (!m_cachedRelatableObjects)
        m_cachedRelatableObjects = allRelatableObjects();
    return *m_cachedRelatableObjects;
}

// The order comes from relatableObjectComparator. Candidates it ranks as equal keep the order in
// which the hook gave them.
ZRRelatableObjectList ZRRelatedObjectsPicker::sortedOnce(const ZRRelatableObjectList& candidates)
{
    ZRRelatableObjectList sorted = candidates;
    zr::pickers::sortStably(sorted, relatableObjectComparator());
    return sorted;
}

// The candidates come sorted: filtering keeps their order, which is the
// order sorting the filtered list would give (the sort is stable), so a
// keystroke costs no sorting.
ZRRelatableObjectList ZRRelatedObjectsPicker::filteredAndSorted(const ZRRelatableObjectList& candidates, bool grouping)
{
    ZRRelatableObjectList list;
    // An empty text lets everything through without calling the match hook.
    if (m_userInput.isEmpty()) {
        list = candidates;
    } else {
        list.reserve(candidates.size());
        for (const ZRRelatableObject& candidate : candidates)
            if (relatableObjectMatchesUserInput(candidate))
                list.append(candidate);
    }
    // Related candidates move to the front, in the order of allRelatableObjects and whether or not
    // they match the text. With A, B, C, D sorted and B and D related the result is B, D, A, C;
    // once a text matches C alone it is B, D, C. The key set keeps them from appearing twice.
    if (grouping && shouldGroupRelatableObjects()) {
        const ZRRelatableObjectList related = allCurrentlyRelatedObjects();
        if (!related.isEmpty()) {
            QSet<const ZRManagedObject*> relatedKeys;
            for (const ZRRelatableObject& candidate : related)
                relatedKeys.insert(keyOf(candidate));
            list.removeIf([&relatedKeys](const ZRRelatableObject& candidate) { return relatedKeys.contains(keyOf(candidate)); });
            list = related + list;
        }
    }
    return list;
}

// The rows of a flat list. The sorted list outlives keystrokes and only the filtering is repeated.
// Each result is entered in m_shown, without which the model could not resolve its indexes.
ZRRelatableObjectList ZRRelatedObjectsPicker::filteredRelatableObjects()
{
    if (!m_filteredRelatableObjects) {
        if (!m_sortedRelatableObjects)
            m_sortedRelatableObjects = sortedOnce(relatableObjects());
        m_filteredRelatableObjects = filteredAndSorted(*m_sortedRelatableObjects, true);
        for (const ZRRelatableObject& candidate : *m_filteredRelatableObjects)
            m_shown.insert(keyOf(candidate), candidate);
    }
    return *m_filteredRelatableObjects;
}

// A null item stands for the root, so the hook is asked for the top level with null. The answer is
// kept until clearAllCaches, even when it is empty.
ZRRelatableObjectList ZRRelatedObjectsPicker::childrenOfRelatableObject(const ZRRelatableObject& item)
{
    const auto found = m_cachedTree.constFind(keyOf(item));
    if (found != m_cachedTree.constEnd())
        return found.value();
    const ZRRelatableObjectList children = allChildrenOfRelatableObject(item);
    m_cachedTree.insert(keyOf(item), children);
    return children;
}

// The rows of one level of a tree, built from the hook's list by way of m_cachedTree, m_sortedTree
// and m_filteredTree. Recording parent and child here is what makes
// filteredParentOfRelatableObject and shownRelatableObject work for these rows.
ZRRelatableObjectList ZRRelatedObjectsPicker::filteredChildrenOfRelatableObject(const ZRRelatableObject& item)
{
    const auto found = m_filteredTree.constFind(keyOf(item));
    if (found != m_filteredTree.constEnd())
        return found.value();
    auto sorted = m_sortedTree.constFind(keyOf(item));
    if (sorted == m_sortedTree.constEnd())
        sorted = m_sortedTree.insert(keyOf(item), sortedOnce(childrenOfRelatableObject(item)));
    // Each level is filtered by itself, so the children of a candidate that does not match are not
    // reached, even if they match. The match hook runs while a reference into m_sortedTree is in
    // use, so it must not clear the caches. Grouping is left to flat lists.
    const ZRRelatableObjectList children = filteredAndSorted(sorted.value(), false);
    m_filteredTree.insert(keyOf(item), children);
    for (const ZRRelatableObject& child : children) {
        m_filteredParents.insert(keyOf(child), item);
        m_shown.insert(keyOf(child), child);
    }
    return children;
}

// Null both for a top-level row and for an object not handed out as a child since the last
// refilter.
ZRRelatableObject ZRRelatedObjectsPicker::filteredParentOfRelatableObject(const ZRManagedObject* item) const
{
    return m_filteredParents.value(item);
}

ZRRelatableObject ZRRelatedObjectsPicker::shownRelatableObject(const ZRManagedObject* item) const
{
    return m_shown.value(item);
}

// --- Actions

void ZRRelatedObjectsPicker::afterChange(const ZRRelatableObjectList& changed, bool removed)
{
    // With grouping the candidate moves into or out of the leading group, so the rows are rebuilt.
    // Otherwise each row stays in place and new cells are enough.
    if (shouldGroupRelatableObjects())
        refreshOutline();
    else
        refreshCellViewsForRelatableObjects(changed);
    // Called last, when the relations and the outline are already up to date.
    if (m_pickHandler)
        m_pickHandler(m_objects, changed, removed);
}

// A check mark button stands for the row under its centre, found in viewport coordinates. A tree
// view stands for its selected row, provided it shows this picker's model. Any other sender, or no
// row, changes nothing.
void ZRRelatedObjectsPicker::toggleRelatedObject(QObject* sender)
{
    ZRRelatableObject candidate;
    if (auto* button = qobject_cast<ZRCheckMarkButton*>(sender)) {
        if (m_outlineView && button->parentWidget()) {
            const QPoint centre = button->mapTo(m_outlineView->viewport(), button->rect().center());
            candidate = m_model->candidateAt(m_outlineView->indexAt(centre));
        }
    } else if (auto* view = qobject_cast<QTreeView*>(sender)) {
        candidate = view->model() == m_model.get() ? m_model->candidateAt(zr::outline::selectedItem(*view)) : nullptr;
    }
    if (!candidate)
        return;
    // Only a candidate related to every object is removed; a mixed one is completed. Related to
    // two of three objects, it is added on the first toggle and removed from all three on the
    // next.
    bool relatedToAll = true;
    for (const ZRRelatableObject& object : m_objects)
        relatedToAll = relatedToAll && relatableObjectIsRelatedToObject(candidate, object);
    // Also where the order is significant the candidate goes to or from each
    // object's own list: setting the shown list (everyone's related objects
    // together) would give each object the others' as well.
    if (relatedToAll) {
        removeRelatedObjects({candidate});
        afterChange({candidate}, true);
        return;
    }
    addRelatedObjects({candidate});
    afterChange({candidate}, false);
    // A picker for a single choice closes once something is added. Removing leaves it open for
    // another choice.
    if (!allowMultipleSelection())
        closePopover(sender);
}

// Handles Return in the search field. The first candidate that matches the text exactly is
// toggled, and new objects are made only if there is none, so typing an existing title does not
// make a duplicate.
void ZRRelatedObjectsPicker::makeAndAddNewRelatedObjects(QObject* sender)
{
    if (sender && sender == m_searchField.data() && m_searchField->text().isEmpty())
        return;
    if (m_userInput.isEmpty())
        return;
    // In a tree only the top level is compared, not nested candidates. The list is a copy, so the
    // refresh that follows a change does not disturb the loop.
    const ZRRelatableObjectList shown
        = isFlatHierarchy() ? filteredRelatableObjects() : filteredChildrenOfRelatableObject(nullptr);
    for (const ZRRelatableObject& candidate : shown) {
        if (!relatableObjectExactlyMatchesUserInput(candidate))
            continue;
        // Being related to any one object is enough for removal here, where toggleRelatedObject
        // asks for all of them.
        if (relatableObjectIsRelatedToAnyObject(candidate)) {
            removeRelatedObjects({candidate});
            afterChange({candidate}, true);
        } else {
            addRelatedObjects({candidate});
            afterChange({candidate}, false);
        }
        return;
    }
    makeAndAddNewRelatedObjectsFromUserInput();
}

// An empty result from the hook means nothing was made, and the typed text and the outline stay as
// they are.
void ZRRelatedObjectsPicker::makeAndAddNewRelatedObjectsFromUserInput()
{
    if (m_userInput.isEmpty())
        return;
    const ZRRelatableObjectList made = makeNewRelatableObjectsFromUserInput();
    if (made.isEmpty())
        return;
    addRelatedObjects(made);
    m_userInput.clear();
    if (m_searchField) {
        // Clearing the field would otherwise run userInputDidChange and refresh the outline from
        // lists that lack the new objects. With the signal held back, the stored text and the add
        // button have to be brought up to date by hand.
        const QSignalBlocker quiet(m_searchField.data());
        m_searchField->clear();
        if (validateUserInputForMakingNewRelatableObjects())
            m_searchField->enableAddAction();
        else
            m_searchField->disableAddAction();
    }
    // The new objects are not in the cached source lists, so these go as well. refreshOutline then
    // folds the tree, the text being empty now.
    clearAllCaches();
    refreshOutline();
    // afterChange is not used, as the outline has just been rebuilt.
    if (m_pickHandler)
        m_pickHandler(m_objects, made, false);
    if (!allowMultipleSelection())
        closePopover(m_searchField.data());
}

// Runs on each change of the text. The text is stored first because the refresh filters by
// m_userInput and not by what the field holds.
void ZRRelatedObjectsPicker::userInputDidChange(const QString& text)
{
    m_userInput = text;
    if (m_searchField) {
        if (validateUserInputForMakingNewRelatableObjects())
            m_searchField->enableAddAction();
        else
            m_searchField->disableAddAction();
    }
    refreshOutline();
}

// --- Pop-over

void ZRRelatedObjectsPicker::popoverDidShow(ZRPopover*)
{
    // A flat list needs no room for disclosure triangles.
    if (m_outlineView)
        m_outlineView->setRootIsDecorated(!isFlatHierarchy());
    // Builds the rows for the objects of this round and sets the expansion to suit any text still
    // in effect.
    refreshOutline();
    if (m_searchField) {
        // The window has to be active before the focus given to the field brings it keystrokes.
        m_searchField->activateWindow();
        m_searchField->setFocus(Qt::PopupFocusReason);
    }
}

void ZRRelatedObjectsPicker::popoverDidClose(ZRPopover*)
{
    // The handler is called through a copy, so it stays alive while it runs even if the member is
    // replaced meanwhile.
    if (auto completion = m_completionHandler)
        completion();
    m_pickHandler = nullptr;
    m_completionHandler = nullptr;
    // Dropping the source lists makes the next round ask the subclass for its candidates again.
    clearAllCaches();
}

// --- Abstract hooks

ZRRelatableObjectList ZRRelatedObjectsPicker::allRelatableObjects()
{
    // Source of the flat list. While grouping is on it is also asked, uncached, each time the list
    // is filtered again, so it should answer quickly.
    abstractHook("allRelatableObjects");
}

// Supplies the levels of a tree; a null item asks for the top level.
ZRRelatableObjectList ZRRelatedObjectsPicker::allChildrenOfRelatableObject(const ZRRelatableObject&)
{
    abstractHook("allChildrenOfRelatableObject:");
}

qint64 ZRRelatedObjectsPicker::relatableObjectsHierarchy()
{
    abstractHook("relatableObjectsHierarchy");
}

// Called only with some text typed. It may return an empty list to make nothing.
ZRRelatableObjectList ZRRelatedObjectsPicker::makeNewRelatableObjectsFromUserInput()
{
    abstractHook("makeNewRelatableObjectsFromUserInput");
}

// Not called for an empty text. In a tree it has to accept the ancestors of a match too if the
// match is to be seen.
bool ZRRelatedObjectsPicker::relatableObjectMatchesUserInput(const ZRRelatableObject&)
{
    abstractHook("relatableObjectMatchesUserInput:");
}

// Takes the candidate first and the object second. It runs for many pairs while rows are drawn and
// grouped, so it should be cheap and change nothing.
bool ZRRelatedObjectsPicker::relatableObjectIsRelatedToObject(const ZRRelatableObject&, const ZRRelatableObject&)
{
    abstractHook("relatableObject:isRelatedToObject:");
}

QString ZRRelatedObjectsPicker::titleForRelatableObject(const ZRRelatableObject&)
{
    abstractHook("titleForRelatableObject:");
}

// The candidates may already be related to some of the objects, as when a mixed row is toggled.
// The change must be in effect on return, because the check marks are worked out right afterwards.
void ZRRelatedObjectsPicker::addRelatedObjects(const ZRRelatableObjectList&)
{
    abstractHook("addRelatedObjects:");
}

// After Return in the search field a candidate may be related to only some of the objects, so an
// implementation must cope with those that lack it.
void ZRRelatedObjectsPicker::removeRelatedObjects(const ZRRelatableObjectList&)
{
    abstractHook("removeRelatedObjects:");
}

void ZRRelatedObjectsPicker::setRelatedObjects(const ZRRelatableObjectList&)
{
    abstractHook("setRelatedObjects:");
}

QStringList ZRRelatedObjectsPicker::supportedPasteboardTypes()
{
    abstractHook("supportedPasteboardTypes");
}

QHash<QString, QByteArray> ZRRelatedObjectsPicker::encodeItemsInSupportedPasteboardTypes(const QModelIndexList&)
{
    abstractHook("encodeItemsInSupportedPasteboardTypes:");
}

std::optional<QVariantList> ZRRelatedObjectsPicker::decodeItemsForPasteboardType(const QString&, const QByteArray&)
{
    abstractHook("decodeItemsForPasteboardType:data:");
}

bool ZRRelatedObjectsPicker::validateDrop(ZROutlineViewDrop&)
{
    abstractHook("validateDrop:");
}

bool ZRRelatedObjectsPicker::performDrop(ZROutlineViewDrop&)
{
    abstractHook("performDrop:");
}
