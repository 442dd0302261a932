/*
 * Shows the host's model as a table whose columns can be sized, sorted, hidden, copied and pasted.
 * m_columns holds the column state; applyColumns() pushes it to a proxy model, which finds source
 * columns by identifier, then to the header and the cell delegates. The header and the corner
 * beside it call back into the table for header cells and the column menu. A sort change replaces
 * the descriptors and emits sortDescriptorsChanged(), leaving the ordering of rows to whoever
 * listens. Keys, row menus, drag notices and saving go through a delegate that may be absent.
 */
#include "ZRFoundation/views/tables/ZRTableView.h"

#include "ZRFoundation/controls/buttons/ZRSmallButtons.h"
#include "ZRFoundation/foundation/ColorExtensions.h"
#include "ZRFoundation/views/extensions/ZRListViewSupport.h"
#include "ZRFoundation/views/drawing/ZRImageExtensions.h"
#include "ZRFoundation/views/preview/ZRPreviewController.h"
#include "platform/core/ZRLog.h"
#include "platform/plist/Gzip.h"
#include "platform/plist/GzippedPropertyLists.h"
#include "platform/plist/ZRPropertyList.h"
#include "platform/ui/ZRImageStore.h"
#include "platform/ui/ZRTexts.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPaintEvent>
#include <QScrollBar>
#include <QSet>
#include <QTimer>

using zr::tables::ZRSortDescriptor;
using zr::tables::ZRTableColumn;

ZRTableViewDelegate::~ZRTableViewDelegate() = default;

namespace {

// Limits the unpacked size to 1,048,576 bytes, since a small compressed block can expand to a very
// large one.
constexpr qint64 maximumPastedConfigurationBytes = 1 << 20;
constexpr qsizetype maximumPastedConfigurationEntries = 1000;
// Five differences between a pasted list and the table are accepted; a sixth refuses the paste.
constexpr int maximumPasteDiscrepancies = 5;
const QChar objectReplacementCharacter(0xFFFC);

// Titles that stand for an image, or none, get no menu item.
bool tableTitleHasNoMenuItem(const QString& title)
{
    return title.isEmpty() || title.startsWith(objectReplacementCharacter);
}

} // namespace

// --- Columns over the host's model

ZRTableColumnsModel::ZRTableColumnsModel(QObject* parent)
    : QAbstractProxyModel(parent)
{ }

void ZRTableColumnsModel::setSourceModel(QAbstractItemModel* model)
{
    beginResetModel();
    // The old source is disconnected before the base class takes the new one, because
    // sourceModel() returns the old one only until then. Left connected, it would go on resetting
    // this proxy.
    if (sourceModel())
        disconnect(sourceModel(), nullptr, this, nullptr);
    QAbstractProxyModel::setSourceModel(model);
    if (model) {
        // Rows are not tracked one by one: a structural change in the source becomes a full reset,
        // which also clears the view's selection. The source's columns may have changed too, so
        // the mapping is rebuilt within it.
        const auto reset = [this] {
            beginResetModel();
            remap();
            endResetModel();
        };
        connect(model, &QAbstractItemModel::modelReset, this, reset);
        connect(model, &QAbstractItemModel::layoutChanged, this, reset);
        connect(model, &QAbstractItemModel::rowsInserted, this, reset);
        connect(model, &QAbstractItemModel::rowsRemoved, this, reset);
        connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) {
                // The changed source columns may be shown anywhere or not at all, so the full
                // width of the rows is reported: rows 2 to 4 with three columns shown give (2,0)
                // to (4,2). Without columns there is no valid index to report.
                if (columnCount() > 0)
                    Q_EMIT dataChanged(index(from.row(), 0), index(to.row(), columnCount() - 1));
            });
    }
    remap();
    endResetModel();
}

void ZRTableColumnsModel::setColumnIdentifiers(const QStringList& identifiers)
{
    beginResetModel();
    m_identifiers = identifiers;
    remap();
    endResetModel();
}

// Source columns are known by the Qt::UserRole value of their horizontal header; when two share
// one, the last wins. An identifier the source lacks is kept as -1. With source columns title,
// year, author, the list author, rating, title maps to 2, -1, 0. The result has one entry per
// identifier, which headerData() relies on when it reads it without a bounds check.
void ZRTableColumnsModel::remap()
{
    m_sourceColumns.clear();
    QHash<QString, int> byIdentifier;
    if (QAbstractItemModel* source = sourceModel())
        for (int column = 0; column < source->columnCount(); ++column)
            byIdentifier.insert(source->headerData(column, Qt::Horizontal, Qt::UserRole).toString(), column);
    for (const QString& identifier : m_identifiers)
        m_sourceColumns << byIdentifier.value(identifier, -1);
}

QModelIndex ZRTableColumnsModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return {};
    return createIndex(row, column);
}

int ZRTableColumnsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || !sourceModel() ? 0 : sourceModel()->rowCount();
}

int ZRTableColumnsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_identifiers.size());
}

QModelIndex ZRTableColumnsModel::mapToSource(const QModelIndex& proxy) const
{
    if (!proxy.isValid() || !sourceModel() || proxy.column() >= m_sourceColumns.size())
        return {};
    const int column = m_sourceColumns.at(proxy.column());
    return column < 0 ? QModelIndex() : sourceModel()->index(proxy.row(), column);
}

QModelIndex ZRTableColumnsModel::mapFromSource(const QModelIndex& source) const
{
    if (!source.isValid())
        return {};
    // Finds the first shown column if two share one source column. The -1 of an unmapped entry
    // cannot match, since a valid index has a column of 0 or more.
    const int column = int(m_sourceColumns.indexOf(source.column()));
    return column < 0 ? QModelIndex() : index(source.row(), column);
}

QVariant ZRTableColumnsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section >= 0 && section < m_identifiers.size()) {
        // The identifier is answered from the proxy's own list, so it is there even for a column
        // the source does not have.
        if (role == Qt::UserRole)
            return m_identifiers.at(section);
        const int column = m_sourceColumns.at(section);
        return column < 0 || !sourceModel() ? QVariant() : sourceModel()->headerData(column, orientation, role);
    }
    return sourceModel() ? sourceModel()->headerData(section, orientation, role) : QVariant();
}

// --- The header

ZRConfigurableTableHeaderView::ZRConfigurableTableHeaderView(ZRTableView* table)
    : QHeaderView(Qt::Horizontal, table)
    , m_table(table)
{
    setFixedHeight(20);
    setSectionsClickable(true);
    // Moving a section would change only the order on screen; m_columns, which gives the order in
    // columnConfiguration(), would not follow.
    setSectionsMovable(false);
    setHighlightSections(false);
    setAccessibleName(zr::ui::localized("Column Headers"));
}

void ZRConfigurableTableHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    // The table replaces m_columns before it tells the model, so the header can for a moment count
    // more sections than there are columns.
    if (!rect.isValid() || logicalIndex >= m_table->tableColumns().size())
        return;
    const bool highlighted = m_table->isVisible() && (QApplication::mouseButtons() & Qt::LeftButton)
        && rect.contains(mapFromGlobal(QCursor::pos()));
    std::optional<bool> ascending;
    int priority = 0;
    const ZRTableViewHeaderCell cell = m_table->headerCellForColumn(logicalIndex, &ascending, &priority);
    cell.draw(painter, QRectF(rect), highlighted, ascending, priority);
}

void ZRConfigurableTableHeaderView::paintEvent(QPaintEvent* event)
{
    QHeaderView::paintEvent(event);
    // Beyond the last column the header goes on white, its bottom line with it.
    int end = 0;
    // Finds the rightmost visible edge in viewport coordinates, so scrolling is accounted for.
    // Sections ending at 100 and 160 in a viewport 200 wide leave a strip of 40 to fill.
    for (int section = 0; section < count(); ++section) {
        if (!isSectionHidden(section))
            end = std::max(end, sectionViewportPosition(section) + sectionSize(section));
    }
    if (end >= viewport()->width())
        return;
    QPainter painter(viewport());
    const QRect rest(end, 0, viewport()->width() - end, viewport()->height());
    painter.fillRect(rest, Qt::white);
    painter.setClipRect(rest);
    painter.setPen(QPen(zr::tableViewBorderColor(), 2));
    // QRect::bottom() is one less than top plus height, so in a header 20 high the line lies at y
    // 20. The pen covers 19 to 21 and the clip keeps the upper half, one pixel inside the header.
    painter.drawLine(QPointF(rest.left(), rest.bottom() + 1), QPointF(rest.right() + 1, rest.bottom() + 1));
}

void ZRConfigurableTableHeaderView::contextMenuEvent(QContextMenuEvent* event)
{
    // popup() returns at once, so the menu has to outlive this call. It is made anew each time and
    // deletes itself on closing; otherwise each use would leave one more child on the table.
    QMenu* menu = m_table->menuForColumnConfiguration();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

// --- The corner above the vertical scroll bar

ZRTableCornerView::ZRTableCornerView(ZRTableView* table)
    : QWidget(table)
    , m_table(table)
{
}

void ZRTableCornerView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::white);
}

void ZRTableCornerView::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    if (!m_table)
        return;
    QMenu* menu = m_table->menuForColumnConfiguration();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// --- The table

ZRTableView::ZRTableView(QWidget* parent)
    : QTableView(parent)
    , m_columnsModel(new ZRTableColumnsModel(this))
    , m_header(new ZRConfigurableTableHeaderView(this))
    , m_corner(new ZRTableCornerView(this))
    , m_dragPlaceholderString(zr::ui::localized("Add..."))
{
    setHorizontalHeader(m_header);
    // Above the vertical scroll bar, as high as the header beside it.
    m_corner->setFixedHeight(m_header->height());
    addScrollBarWidget(m_corner, Qt::AlignTop);
    QTableView::setModel(m_columnsModel);
    verticalHeader()->hide();
    setShowGrid(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setDragEnabled(true);
    setAccessibleName(zr::ui::localized("Publications"));
    // The column menu's two key equivalents also work with the menu closed,
    // while the table or its header has the keyboard.
    auto* copySettings = new QAction(this);
    copySettings->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
    copySettings->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(copySettings, &QAction::triggered, this, &ZRTableView::copyColumnConfiguration);
    addAction(copySettings);
    auto* pasteSettings = new QAction(this);
    pasteSettings->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_V));
    pasteSettings->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(pasteSettings, &QAction::triggered, this, &ZRTableView::pasteColumnConfiguration);
    addAction(pasteSettings);
    connect(m_header, &QHeaderView::sectionClicked, this, [this](int section) {
        if (section < 0 || section >= m_columns.size() || !m_columns.at(section).sortPrototype)
            return;
        ZRSortDescriptor descriptor = *m_columns.at(section).sortPrototype;
        // Clicking the primary sort column reverses it: "year" ascending becomes descending, then
        // ascending again. Another column starts in its prototype's direction. Either way the
        // clicked column becomes the only descriptor.
        if (!m_sortDescriptors.isEmpty() && m_sortDescriptors.first().key == descriptor.key)
            descriptor.ascending = !m_sortDescriptors.first().ascending;
        setSortDescriptors({descriptor});
    });
    connect(m_header, &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        // While columns are being applied the sizes come from the table itself, already clamped;
        // recording them would overwrite the configured widths.
        if (!m_changingColumnConfiguration && section >= 0 && section < m_columns.size())
            m_columns[section].width = size;
    });
}

ZRTableView::~ZRTableView() = default;

// Columns may be set before or after the model: the proxy remaps itself here, and the known
// columns are then laid out again with their widths, visibility and cells.
void ZRTableView::setSourceModel(QAbstractItemModel* model)
{
    m_columnsModel->setSourceModel(model);
    applyColumns(m_columns);
}

int ZRTableView::columnIndexForIdentifier(const QString& identifier) const
{
    for (qsizetype i = 0; i < m_columns.size(); ++i)
        if (m_columns.at(i).identifier == identifier)
            return int(i);
    return -1;
}

// An identifier the table does not know counts as hidden.
bool ZRTableView::isColumnHiddenForIdentifier(const QString& identifier) const
{
    const int index = columnIndexForIdentifier(identifier);
    return index < 0 || m_columns.at(index).hidden;
}

QVariantList ZRTableView::columnConfiguration() const
{
    QVariantList configuration;
    for (const ZRTableColumn& column : m_columns) {
        // Without an identifier nothing could match the entry to its column again, so it is left
        // out.
        if (column.identifier.isEmpty())
            continue;
        QVariantMap dictionary = column.configurationDictionary();
        const QString image = headerImageNameForColumnWithIdentifier(column.identifier);
        if (!image.isEmpty())
            dictionary.insert(QStringLiteral("header_image"), image);
        dictionary.insert(QStringLiteral("dragging"), !draggingIsDisabledForColumnWithIdentifier(column.identifier));
        configuration << dictionary;
    }
    return configuration;
}

// The sort is set aside while the columns are rebuilt and then put back without
// sortDescriptorsChanged(), since descriptors name sort keys and not column positions. The repaint
// that applyColumns() asks for is only queued, so it runs once the sort is back.
void ZRTableView::setColumnConfiguration(const QVariantList& configuration)
{
    m_changingColumnConfiguration = true;
    const QList<ZRSortDescriptor> sort = m_sortDescriptors;
    m_sortDescriptors.clear();
    QList<ZRTableColumn> columns;
    for (const QVariant& entry : configuration) {
        const QVariantMap dictionary = entry.toMap();
        const ZRTableColumn column = ZRTableColumn::fromConfigurationDictionary(dictionary);
        columns << column;
        setHeaderImageName(dictionary.value(QStringLiteral("header_image")).toString(), column.identifier);
        setAlternateHeaderImageName(
            dictionary.value(QStringLiteral("alternate_header_image")).toString(), column.identifier);
        if (dictionary.contains(QStringLiteral("dragging")) && !dictionary.value(QStringLiteral("dragging")).toBool())
            disableDraggingForColumnWithIdentifier(column.identifier);
    }
    applyColumns(columns);
    m_sortDescriptors = sort;
    m_changingColumnConfiguration = false;
}

void ZRTableView::applyColumns(const QList<ZRTableColumn>& columns)
{
    // The earlier value is restored at the end, so that a call from within
    // setColumnConfiguration() does not lift the caller's guard too soon.
    const bool wasChanging = m_changingColumnConfiguration;
    m_changingColumnConfiguration = true;
    m_columns = columns;
    QStringList identifiers;
    for (const ZRTableColumn& column : m_columns)
        identifiers << column.identifier;
    // The sections have to exist before the loop below can give them a mode, a size and their
    // visibility.
    m_columnsModel->setColumnIdentifiers(identifiers);
    for (int i = 0; i < m_columns.size(); ++i) {
        const ZRTableColumn& column = m_columns.at(i);
        m_header->setSectionResizeMode(i, column.resizeMode);
        // std::clamp needs a lower bound not above the upper one, which the inner max ensures:
        // width 80, minimum 60 and maximum 50 give the bounds 60 and 60, so the section gets 60.
        // m_columns keeps the configured 80.
        m_header->resizeSection(i, int(std::clamp(column.width, column.minWidth, std::max(column.minWidth, column.maxWidth))));
        setColumnHidden(i, column.hidden);
    }
    m_header->setMinimumSectionSize(m_columns.isEmpty() ? 20 : 20);
    installColumnCells();
    m_changingColumnConfiguration = wasChanging;
    m_header->viewport()->update();
}

void ZRTableView::installColumnCells()
{
    // The view does not own its delegates, so the table disposes of them. deleteLater() waits for
    // the event loop, so a delegate whose own call led here is not destroyed while it still runs.
    for (QObject* delegate : std::as_const(m_cellDelegates))
        delegate->deleteLater();
    m_cellDelegates.clear();
    for (int i = 0; i < m_columns.size(); ++i) {
        // Clears the delegate of the column that stood here before. A text column gets no other
        // and is drawn by the view's default delegate.
        setItemDelegateForColumn(i, nullptr);
        std::unique_ptr<ZRCell> cell = m_columns.at(i).makeCell();
        if (!cell)
            continue;
        if (auto* checkBox = dynamic_cast<ZRCheckBoxButtonCell*>(cell.get()))
            checkBox->setTableView(this);
        auto* delegate = new ZRCellDelegate(std::move(cell), this);
        delegate->setNewRowClickSource(this);
        setItemDelegateForColumn(i, delegate);
        m_cellDelegates << delegate;
    }
}

QVariantList ZRTableView::sortConfiguration() const
{
    return zr::tables::sortConfigurationFromDescriptors(m_sortDescriptors);
}

void ZRTableView::setSortConfiguration(const QVariantList& configuration)
{
    setSortDescriptors(zr::tables::sortDescriptorsFromConfiguration(configuration));
}

void ZRTableView::setSortDescriptors(const QList<ZRSortDescriptor>& descriptors)
{
    m_sortDescriptors = descriptors;
    for (ZRSortDescriptor& descriptor : m_sortDescriptors)
        descriptor.selector = zr::tables::resolvedSortSelector(descriptor.selector);
    m_header->viewport()->update();
    // Emitted even when the new list equals the old one, so a listener that sets descriptors in
    // answer would call itself without end.
    Q_EMIT sortDescriptorsChanged();
}

QString ZRTableView::headerImageNameForColumnWithIdentifier(const QString& identifier) const
{
    return m_headerImages.value(identifier);
}

void ZRTableView::setHeaderImageName(const QString& name, const QString& identifier)
{
    // A name that names no image clears it.
    if (name.isEmpty() || zr::ui::namedImage(name).isNull())
        m_headerImages.remove(identifier);
    else
        m_headerImages.insert(identifier, name);
}

ZRTableViewHeaderCell ZRTableView::headerCellForColumn(int index, std::optional<bool>* ascending, int* priority) const
{
    // Both results are reset before the early return below, so the caller does not read an old
    // value. Either pointer may be null.
    if (ascending)
        ascending->reset();
    if (priority)
        *priority = 0;
    if (index < 0 || index >= m_columns.size())
        return {};
    const ZRTableColumn& column = m_columns.at(index);
    ZRTableViewHeaderCell cell(column.title, column.alignment);
    const QString baseName = headerImageNameForColumnWithIdentifier(column.identifier);
    if (!baseName.isEmpty())
        cell.setBaseImage(zr::ui::namedImage(baseName));
    const QString alternateName = alternateHeaderImageNameForColumnWithIdentifier(column.identifier);
    if (!alternateName.isEmpty())
        cell.setAlternateImage(zr::ui::namedImage(alternateName));
    if (column.sortPrototype) {
        // The first descriptor with the column's key counts, and its position is the priority:
        // with descriptors on year and author, the author column gets 1. A column outside the sort
        // also reports 0, so only an empty ascending tells it from the primary one.
        for (int at = 0; at < m_sortDescriptors.size(); ++at) {
            if (m_sortDescriptors.at(at).key != column.sortPrototype->key)
                continue;
            if (ascending)
                *ascending = m_sortDescriptors.at(at).ascending;
            if (priority)
                *priority = at;
            break;
        }
    }
    return cell;
}

QString ZRTableView::alternateHeaderImageNameForColumnWithIdentifier(const QString& identifier) const
{
    return m_alternateHeaderImages.value(identifier);
}

void ZRTableView::setAlternateHeaderImageName(const QString& name, const QString& identifier)
{
    if (name.isEmpty() || zr::ui::namedImage(name).isNull())
        m_alternateHeaderImages.remove(identifier);
    else
        m_alternateHeaderImages.insert(identifier, name);
}

void ZRTableView::copyColumnConfiguration()
{
    // The clipboard takes ownership of this object, so it is not deleted here.
    auto* data = new QMimeData;
    data->setData(pasteboardType, zr::gzippedArray(columnConfiguration()));
    QApplication::clipboard()->clear();
    QApplication::clipboard()->setMimeData(data);
}

// ok, not the list, tells success: an empty array is valid content and returns an empty list with
// ok true. One entry that is not a dictionary refuses the whole list.
QVariantList ZRTableView::columnConfigurationFromPastedData(const QByteArray& data, bool* ok)
{
    *ok = false;
    // Another program may have put anything there: bounded before decoding.
    ZRError error;
    const QByteArray plain = zr::ungzippedData(data, &error, maximumPastedConfigurationBytes);
    // The size is tested again after unpacking, so the limit holds whatever the call above
    // returns. An empty result ends here too.
    if (plain.isEmpty() || plain.size() > maximumPastedConfigurationBytes)
        return {};
    const QVariant value = ZRPropertyList::read(plain);
    if (value.typeId() != QMetaType::QVariantList)
        return {};
    const QVariantList array = value.toList();
    if (array.size() > maximumPastedConfigurationEntries)
        return {};
    for (const QVariant& entry : array)
        if (entry.typeId() != QMetaType::QVariantMap)
            return {};
    *ok = true;
    return array;
}

// Works on copies and changes m_columns only through applyColumns() near the end, so a refused
// paste leaves the table as it was. Pasted entries give order, width and visibility; the rest of
// each column stays the table's own.
void ZRTableView::pasteColumnConfiguration()
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (!data || !data->hasFormat(pasteboardType))
        return;
    bool ok = false;
    const QVariantList pasted = columnConfigurationFromPastedData(data->data(pasteboardType), &ok);
    if (!ok)
        return;

    QSet<QString> unmentioned;
    for (const ZRTableColumn& column : m_columns)
        unmentioned.insert(column.identifier);
    QList<ZRTableColumn> ordered;
    QList<QVariantMap> matched;
    int discrepancies = 0;
    bool anyVisible = false;
    for (const QVariant& entry : pasted) {
        const QVariantMap dictionary = entry.toMap();
        // An entry without an identifier refuses the whole paste, while an unknown identifier only
        // counts as a difference.
        if (!dictionary.contains(QStringLiteral("identifier")))
            return;
        const QString identifier = dictionary.value(QStringLiteral("identifier")).toString();
        const int index = columnIndexForIdentifier(identifier);
        // An identifier leaves the set once matched, so a second mention fails this test and the
        // first entry for a column is the one used.
        if (index < 0 || !unmentioned.contains(identifier)) {
            ++discrepancies;
            continue;
        }
        unmentioned.remove(identifier);
        ordered << m_columns.at(index);
        matched << dictionary;
        if (!dictionary.value(QStringLiteral("hidden"), false).toBool())
            anyVisible = true;
    }
    // With ten columns, a paste naming eight of them and two unknown ones gives 2 + 2 = 4 and is
    // accepted; naming seven and three unknown ones gives 6 and is refused.
    discrepancies += int(unmentioned.size());
    if (discrepancies > maximumPasteDiscrepancies) {
        ZRLogWarning(
            QStringLiteral("Cannot paste column configuration: too many discrepancies = %1").arg(discrepancies));
        return;
    }
    if (!anyVisible) {
        ZRLogWarning(QStringLiteral("Cannot paste column configuration: no column visible"));
        return;
    }
    // ordered and matched were filled in step, so the same position in both belongs to one column.
    // Without a width key the column keeps its present width.
    for (qsizetype i = 0; i < ordered.size(); ++i) {
        ordered[i].hidden = matched.at(i).value(QStringLiteral("hidden"), false).toBool();
        if (matched.at(i).contains(QStringLiteral("width")))
            ordered[i].width = matched.at(i).value(QStringLiteral("width")).toFloat();
    }
    // Goes through m_columns and not the set, whose order is unspecified, so the columns left out
    // keep their relative order behind the pasted ones.
    for (const ZRTableColumn& column : m_columns) {
        if (!unmentioned.contains(column.identifier))
            continue;
        ZRTableColumn hidden = column;
        hidden.hidden = true;
        ordered << hidden;
    }
    m_changingColumnConfiguration = true;
    applyColumns(ordered);
    m_changingColumnConfiguration = false;
    askToSave();
}

// Makes a new menu on each call, as a child of the table; the caller shows it and sees to its
// deletion.
QMenu* ZRTableView::menuForColumnConfiguration()
{
    auto* menu = new QMenu(this);
    for (const ZRTableColumn& column : std::as_const(m_columns)) {
        QString title = column.title;
        if (column.identifier == QLatin1String("printed") && title.isEmpty())
            title = zr::ui::localized("Printed");
        if (tableTitleHasNoMenuItem(title))
            continue;
        QAction* item = menu->addAction(title);
        item->setCheckable(true);
        item->setChecked(!column.hidden);
        item->setData(column.identifier);
        // The action keeps its own copy of the identifier and looks the column up when triggered,
        // as m_columns may have been replaced while the menu was open.
        const QString identifier = column.identifier;
        connect(item, &QAction::triggered, this, [this, identifier] { hideShowColumn(identifier); });
    }
    menu->addSeparator();
    QAction* copy = menu->addAction(zr::ui::localized("Copy Settings"), this, &ZRTableView::copyColumnConfiguration);
    copy->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
    QAction* paste = menu->addAction(zr::ui::localized("Paste Settings"), this, &ZRTableView::pasteColumnConfiguration);
    paste->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_V));
    return menu;
}

QMenu* ZRTableView::sortMenuForColumnConfiguration()
{
    auto* menu = new QMenu(this);
    const QString primary = m_sortDescriptors.isEmpty() ? QString() : m_sortDescriptors.first().key;
    for (const ZRTableColumn& column : std::as_const(m_columns)) {
        if (column.hidden || tableTitleHasNoMenuItem(column.title))
            continue;
        QAction* item = menu->addAction(column.title);
        item->setCheckable(true);
        // Only the primary sort is checked, whatever descriptors follow it. Testing for an empty
        // key keeps a column whose sort key is empty from being checked when nothing is sorted.
        item->setChecked(column.sortPrototype && !primary.isEmpty() && column.sortPrototype->key == primary);
        item->setData(column.identifier);
        const QString identifier = column.identifier;
        connect(item, &QAction::triggered, this, [this, identifier] { sortOnColumn(identifier); });
    }
    return menu;
}

void ZRTableView::hideShowColumn(const QString& identifier)
{
    const int index = columnIndexForIdentifier(identifier);
    if (index < 0)
        return;
    // The record and the view have to change together: columnConfiguration() reads the first, the
    // screen shows the second.
    m_columns[index].hidden = !m_columns[index].hidden;
    setColumnHidden(index, m_columns[index].hidden);
    askToSave();
}

// Applies the prototype as it is, so choosing the sorted column again restores its standard
// direction and does not reverse it as a header click does.
void ZRTableView::sortOnColumn(const QString& identifier)
{
    const int index = columnIndexForIdentifier(identifier);
    if (index >= 0 && m_columns.at(index).sortPrototype)
        setSortDescriptors({*m_columns.at(index).sortPrototype});
    askToSave();
}

void ZRTableView::askToSave()
{
    if (m_delegate)
        m_delegate->saveTableSettings();
}

void ZRTableView::setSuppressRowHighlight(bool on)
{
    m_suppressRowHighlight = on;
    zr::views::setListRowHighlightSuppressed(*this, on);
    viewport()->update();
}

void ZRTableView::setRowBackgroundColor(const QColor& color)
{
    m_rowBackgroundColor = color;
    viewport()->update();
}

// A valid colour set for the rows replaces the stripes, and setting an invalid one brings them
// back. Rows count from 0, so row 0 is white and row 1 light grey.
QColor ZRTableView::backgroundColorForRow(int row) const
{
    if (m_rowBackgroundColor.isValid())
        return m_rowBackgroundColor;
    return row % 2 == 1 ? QColor::fromRgbF(0.95f, 0.95f, 0.95f) : QColor(Qt::white);
}

// No value removes the highlight, a negative row marks the whole table, and 0 or more marks that
// row; paintEvent() tells the three apart.
void ZRTableView::setDropHighlightRow(std::optional<int> row)
{
    m_dropRow = row;
    viewport()->update();
}

void ZRTableView::enableDraggingForColumnWithIdentifier(const QString& identifier)
{
    // Disabling appends without a test, so the list can hold an identifier more than once;
    // removing all copies makes one call enough.
    m_draggingDisabledColumns.removeAll(identifier);
}

void ZRTableView::disableDraggingForColumnWithIdentifier(const QString& identifier)
{
    if (!identifier.isEmpty())
        m_draggingDisabledColumns << identifier;
}

bool ZRTableView::draggingIsDisabledForColumnWithIdentifier(const QString& identifier) const
{
    return m_draggingDisabledColumns.contains(identifier);
}

// A local drop may move as well as copy; any other may copy or link but not move. IgnoreAction is
// 0 and adds nothing to the mask.
Qt::DropActions ZRTableView::draggingSourceOperationMask(bool local)
{
    return local ? (Qt::CopyAction | Qt::MoveAction | Qt::IgnoreAction) : (Qt::CopyAction | Qt::LinkAction);
}

void ZRTableView::scrollSelectedRowToVisible()
{
    const int row = selectedRow();
    if (row >= 0)
        scrollTo(m_columnsModel->index(row, 0));
}

// With several rows selected the highest number counts: 3 and 7 give 7. Without a selection the
// result is -1.
int ZRTableView::selectedRow() const
{
    if (!selectionModel())
        return -1;
    const QModelIndexList rows = selectionModel()->selectedRows();
    int last = -1;
    for (const QModelIndex& index : rows)
        last = std::max(last, index.row());
    return last;
}

void ZRTableView::keyPressEvent(QKeyEvent* event)
{
    using zr::views::ZRListKey;
    bool taken = false;
    // The delegate is asked first and its answer decides: true ends the event, false hands the key
    // to QTableView. Up and Down are not offered to it, so the view's own row movement applies.
    if (m_delegate) {
        switch (zr::views::listKeyOfEvent(*event)) {
        case ZRListKey::Space:
            taken = m_delegate->spaceBarPressedInTableView(this);
            break;
        case ZRListKey::Inspect:
            taken = m_delegate->inspectItemsFromTableView(this);
            break;
        case ZRListKey::Exit:
            taken = m_delegate->exitFromTableView(this);
            break;
        case ZRListKey::Remove:
            taken = m_delegate->removeSelectedObjectsFromTableView(this);
            break;
        case ZRListKey::Left:
            // The second call is made only if the first returns false, so one press is not
            // answered twice.
            taken = m_delegate->selectLeftItemInTableView(this) || m_delegate->selectPreviousItemInTableView(this);
            break;
        case ZRListKey::Right:
            taken = m_delegate->selectRightItemInTableView(this) || m_delegate->selectNextItemInTableView(this);
            break;
        case ZRListKey::Up:
        case ZRListKey::Down:
        case ZRListKey::Other:
            break;
        }
    }
    if (taken)
        event->accept();
    else
        QTableView::keyPressEvent(event);
}

void ZRTableView::mousePressEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    const int column = columnAt(point.x());
    if (column >= 0) {
        // Before the press changes the selection: the cells ask while tracking.
        m_lastClickWasInNewRow = rowAt(point.y()) != selectedRow();
        m_lastClickWasInDisabledColumn = column < m_columns.size()
            && draggingIsDisabledForColumnWithIdentifier(m_columns.at(column).identifier);
    }
    QTableView::mousePressEvent(event);
}

void ZRTableView::contextMenuEvent(QContextMenuEvent* event)
{
    const int row = rowAt(event->pos().y());
    // A click outside the selection selects the row under the pointer, so that the menu applies to
    // it; a click inside a multiple selection leaves it whole.
    if (row >= 0 && selectionModel() && !selectionModel()->isRowSelected(row, {}))
        selectRow(row);
    QMenu* menu = nullptr;
    if (m_delegate && m_delegate->answersMenuForTableView())
        menu = m_delegate->menuForTableView(this);
    if (menu) {
        // Not set to delete itself on closing, unlike the column menu, because this one comes from
        // the delegate.
        menu->popup(event->globalPos());
        event->accept();
        return;
    }
    QTableView::contextMenuEvent(event);
}

void ZRTableView::focusOutEvent(QFocusEvent* event)
{
    // Only when another widget takes the keyboard: the preview window the
    // table opens becomes the active window, and closing it then would take
    // it away as soon as it shows (its own Space and Escape close it).
    const bool windowChange
        = event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason;
    if (!windowChange && ZRPreviewController::sharedPreviewWindowIfMade())
        ZRPreviewController::sharedQuickLookController().hideQuickLookPanel();
    QTableView::focusOutEvent(event);
}

void ZRTableView::paintEvent(QPaintEvent* event)
{
    {
        // This painter has its own block so that it ends before QTableView::paintEvent() opens
        // another on the same viewport. The backgrounds go first because the base class draws the
        // cells over them.
        QPainter painter(viewport());
        const int rows = m_columnsModel->rowCount();
        const int height = verticalHeader()->defaultSectionSize();
        // rowAt() gives -1 below the last row. Starting from 0 then still paints nothing outside
        // the area, as each fill is cut to it.
        const int first = std::max(0, rowAt(event->rect().top()));
        for (int row = first; row < rows; ++row) {
            const int y = rowViewportPosition(row);
            if (y > event->rect().bottom())
                break;
            if (selectionModel() && selectionModel()->isRowSelected(row, {}))
                continue;
            painter.fillRect(QRect(0, y, viewport()->width(), rowHeight(row) > 0 ? rowHeight(row) : height)
                                 .intersected(event->rect()),
                backgroundColorForRow(row));
        }
    }
    QTableView::paintEvent(event);
    if (!m_dropRow)
        return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    // The insets keep the outline inside its area: a row at y 40, 300 wide and 20 high, gives a
    // frame from 2.5 to 297.5 across and 41.5 to 58.5 down.
    QRectF frame = *m_dropRow < 0
        ? QRectF(viewport()->rect()).adjusted(2.5, 2.5, -2.5, -2.5)
        : QRectF(0, rowViewportPosition(*m_dropRow), viewport()->width(), rowHeight(*m_dropRow))
              .adjusted(2.5, 1.5, -2.5, -1.5);
    frame = zr::views::drawListDropHighlight(painter, frame);
    if (*m_dropRow < 0) {
        QFont font = this->font();
        font.setPointSizeF(20);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(zr::tableViewDropColor());
        painter.drawText(frame, Qt::AlignCenter, m_dragPlaceholderString);
    }
}

void ZRTableView::startDrag(Qt::DropActions supportedActions)
{
    const QModelIndexList indexes = selectedIndexes();
    if (indexes.isEmpty())
        return;
    QMimeData* data = model()->mimeData(indexes);
    if (!data)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // The image is the bounding box of the selection within the viewport, so with rows 2 and 5
    // selected the rows between them appear in it too, while parts scrolled out of view do not.
    QRect area;
    for (const QModelIndex& index : indexes)
        area = area.united(visualRect(index));
    const QPixmap rows = viewport()->grab(area.intersected(viewport()->rect()));
    // The picture is kept in m_currentDragImage and the drag carries a single transparent pixel,
    // so that it shows no picture of its own.
    if (m_useCustomDragImage) {
        m_currentDragImage = rows.toImage();
        QPixmap empty(1, 1);
        empty.fill(Qt::transparent);
        drag->setPixmap(empty);
    } else {
        drag->setPixmap(rows);
    }
    if (m_delegate)
        m_delegate->tableViewDidBeginDragOperation(this);
    // The drag's own loop filters the pointer's moves and keeps them. A filter
    // installed once that loop runs is asked before it, sees each move and
    // lets it through.
    DragMoveWatcher watcher(this);
    // The zero timer fires once exec() below runs its event loop. With the watcher as context
    // object the call is dropped if the watcher goes first, and the captured reference stays valid
    // because exec() blocks until the drag ends.
    QTimer::singleShot(0, &watcher, [&watcher] { QCoreApplication::instance()->installEventFilter(&watcher); });
    const Qt::DropAction performed = drag->exec(supportedActions & draggingSourceOperationMask(true));
    QCoreApplication::instance()->removeEventFilter(&watcher);
    // Tested again because the delegate may have been taken away while the drag's loop ran.
    if (m_delegate)
        m_delegate->tableViewDidFinishDragOperation(this, performed);
}

ZRTableView::DragMoveWatcher::DragMoveWatcher(ZRTableView* table)
    : m_table(table)
{
}

bool ZRTableView::DragMoveWatcher::eventFilter(QObject*, QEvent* event)
{
    if (event->type() == QEvent::MouseMove && m_table->m_delegate)
        m_table->m_delegate->tableViewDidUpdateDragOperation(m_table);
    // False passes the event on; true would keep the move from the drag itself, which could then
    // no longer follow the pointer.
    return false;
}
