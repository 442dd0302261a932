/*
 * Shows the library as a source list, a publication table, a PDF reader and an author panel, and
 * carries the commands that work on them. Selecting a source leads to resort, which fetches the
 * publications for the current sort and search filter, gives them to the table model with heading
 * rows mixed in, and marks those rows in the view. Table rows are therefore not positions in the
 * fetched list; the model translates between them. After edits the source list is rebuilt, which
 * discards its items, so selections are carried across by UUID and the table is filled again
 * afterwards.
 */
#include "library_window/ZRLibraryWindow.h"

#include "ZRFoundation/controls/outline/ZRSourceOutlineView.h"

#include "platform/notifications/ZRNotificationCenter.h"

#include "ZRFoundation/model/object/ZRModelType.h"

#include "ZRFoundation/model/object/ZRModelNotifications.h"

#include "ZRFoundation/controls/rules/ZRPredicateEditor.h"

#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/controls/cells/ZRCollectionCell.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/controls/images/ZRPictureTakerImageView.h"
#include "ZRFoundation/controls/menus/ZRCollectionMenus.h"
#include "ZRFoundation/controls/pickers/ZRBundlePicker.h"
#include "ZRFoundation/controls/pickers/ZRCollectionsPicker.h"
#include "ZRFoundation/controls/pickers/ZRKeywordsPicker.h"
#include "ZRFoundation/views/pickers/ZRAuthorsPicker.h"
#include "ZRFoundation/views/pickers/ZRKeywordSelector.h"
#include "ZRFoundation/controls/menus/ZROpenWithMenuManager.h"
#include "ZRFoundation/files/library/ZRFileController.h"
#include "ZRFoundation/files/thumbnails/ZRThumbnailController.h"
#include "ZRFoundation/files/thumbnails/ZRThumbnailOperationManagedObject.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionTypes.h"
#include "ZRFoundation/model/object/ZRFetchingArray.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/views/pdf/ZRPDFReaderPane.h"
#include "ZRFoundation/services/preview/ZRLibraryPreviewItems.h"
#include "ZRFoundation/views/preview/ZRPreviewController.h"
#include "platform/core/ZRLog.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/ui/ZRTexts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDockWidget>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QProcess>
#include <QToolBar>
#include <QVBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QDialog>
#include <QPainter>
#include <QSet>
#include <QSplitter>
#include <QStatusBar>

namespace {

// These keys tie the constructor, which restores the table, to saveTableSettings, which writes it.
// Changing one makes settings already stored under it go unread.
const QString columnSettingsKey = QStringLiteral("LibraryWindowTableColumns");
const QString sortSettingsKey = QStringLiteral("LibraryWindowTableSort");

// The position in libraryColumns is the model's column number. The identifier is also what stored
// settings, sort descriptors, groupTitle, data and setData compare with, so a renamed one has to
// change in all of them. A null type means plain text that cannot be edited.
struct LibraryColumn {
    const char* identifier;
    const char* title;
    const char* type;
    double width;
    quint64 sortKey;
};
constexpr LibraryColumn libraryColumns[] = {
    {"flagged", "", "flagged", 24, ZRPublicationSortKeyFlagged},
    {"title", "Title", nullptr, 320, ZRPublicationSortKeyTitle},
    {"authors", "Authors", nullptr, 200, ZRPublicationSortKeyAuthor},
    {"year", "Year", nullptr, 60, ZRPublicationSortKeyPublished},
    {"source", "Source", nullptr, 200, ZRPublicationSortKeySource},
    {"rating", "Rating", "rating", 80, ZRPublicationSortKeyRanking},
};

// Gives null when the object is of another type or null itself; the callers handle that as a row
// without a publication.
std::shared_ptr<ZRPublication> libraryPublication(const std::shared_ptr<ZRManagedObject>& object)
{
    return std::dynamic_pointer_cast<ZRPublication>(object);
}

} // namespace

ZRLibraryPublicationsModel::ZRLibraryPublicationsModel(QObject* parent)
    : QAbstractTableModel(parent)
{ }

ZRLibraryPublicationsModel::~ZRLibraryPublicationsModel() = default;

// Builds the rows from the fetched order, putting a heading in front of each run of equal group
// titles. Years 2020, 2020, 2021 give five rows: heading 2020, positions 0 and 1, heading 2021,
// position 2. The list must be sorted by the group column, or the same heading would come up
// several times. An empty group column gives no headings and a null list gives no rows.
void ZRLibraryPublicationsModel::setPublications(
    std::unique_ptr<ZRFetchingArray> publications, const QString& groupColumn)
{
    beginResetModel();
    m_publications = std::move(publications);
    m_rows.clear();
    const qsizetype count = m_publications ? m_publications->count() : 0;
    m_rows.reserve(count);
    QString current;
    for (qsizetype at = 0; at < count; ++at) {
        if (!groupColumn.isEmpty()) {
            const auto publication = libraryPublication(m_publications->objectAtIndex(at));
            const QString group = publication ? groupTitle(*publication, groupColumn) : QString();
            // The first position is tested on its own because its group title may be empty, which
            // equals the initial value of current and would otherwise get no heading. Headings
            // carry -1 as their position, which isGroupRow relies on.
            if (at == 0 || group != current)
                m_rows.append(Row {-1, group});
            current = group;
        }
        m_rows.append(Row {at, {}});
    }
    endResetModel();
}

// Returns the heading text for one publication. Neighbours with the same text share a heading, so
// the text has to follow the sort order of that column. An unknown column gives an empty title.
QString ZRLibraryPublicationsModel::groupTitle(const ZRPublication& publication, const QString& column)
{
    // Groups text by its first character after trimming, in upper case: " deep" gives "D". Empty
    // text, or text that starts with a sign such as "(", goes under "#".
    const auto initial = [](const QString& text) {
        const QString trimmed = text.trimmed();
        return trimmed.isEmpty() || !trimmed.at(0).isLetterOrNumber() ? QStringLiteral("#") : trimmed.left(1).toUpper();
    };
    if (column == QLatin1String("year")) {
        const QString year = publication.year().trimmed();
        return year.isEmpty() ? zr::ui::localized("No Year") : year;
    }
    if (column == QLatin1String("title"))
        return initial(publication.title());
    if (column == QLatin1String("authors"))
        return initial(publication.author_string());
    if (column == QLatin1String("source"))
        return initial(publication.source());
    if (column == QLatin1String("rating"))
        return zr::ui::localized("Rating %1").arg(publication.rating());
    if (column == QLatin1String("flagged"))
        return publication.flagged() ? zr::ui::localized("Flagged") : zr::ui::localized("Not Flagged");
    return {};
}

// Translates a UUID into a table row, counting headings. In a list with headings before positions
// 0 and 2, position 2 is found in row 4. Returns -1 when the publication is not in the fetched
// list.
int ZRLibraryPublicationsModel::rowForUUID(const QString& uuid) const
{
    if (!m_publications)
        return -1;
    const qsizetype at = m_publications->indexOfUUID(uuid);
    // The test for at >= 0 matters: a UUID that is not found gives -1, which would otherwise match
    // the first heading row.
    for (int row = 0; at >= 0 && row < m_rows.size(); ++row)
        if (m_rows.at(row).publication == at)
            return row;
    return -1;
}

// Out-of-range rows, -1 included, are not group rows, so callers may pass the row of an invalid
// index.
bool ZRLibraryPublicationsModel::isGroupRow(int row) const
{
    return row >= 0 && row < m_rows.size() && m_rows.at(row).publication < 0;
}

// Null for headings, for rows out of range and before a list is set. Callers walking over rows use
// this to skip headings.
std::shared_ptr<ZRPublication> ZRLibraryPublicationsModel::publicationAtRow(int row) const
{
    if (!m_publications || row < 0 || row >= m_rows.size() || m_rows.at(row).publication < 0)
        return nullptr;
    return libraryPublication(m_publications->objectAtIndex(m_rows.at(row).publication));
}

int ZRLibraryPublicationsModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat, so a valid parent has no rows; the same holds for columns below.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ZRLibraryPublicationsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(std::size(libraryColumns));
}

QVariant ZRLibraryPublicationsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !m_publications)
        return {};
    // A heading returns its title for whichever column is asked, and a bold font; other roles get
    // nothing, so no publication lookup is made for it.
    if (isGroupRow(index.row())) {
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return m_rows.at(index.row()).group;
        if (role == Qt::FontRole) {
            QFont font;
            font.setBold(true);
            return font;
        }
        return {};
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::AccessibleTextRole)
        return {};
    const auto publication = publicationAtRow(index.row());
    if (!publication)
        return {};
    const QString identifier = QString::fromLatin1(libraryColumns[index.column()].identifier);
    // The display role stays empty so that no number is painted as text in this column; the edit
    // and accessible roles still carry the value. Rating below works the same way.
    if (identifier == QLatin1String("flagged"))
        return role == Qt::DisplayRole ? QVariant() : QVariant(int(publication->flagged()));
    if (identifier == QLatin1String("title"))
        return publication->title();
    if (identifier == QLatin1String("authors"))
        return publication->author_string();
    if (identifier == QLatin1String("year"))
        return publication->year();
    if (identifier == QLatin1String("source"))
        return publication->source();
    if (identifier == QLatin1String("rating"))
        return role == Qt::DisplayRole ? QVariant() : QVariant(qint64(publication->rating()));
    return {};
}

// Accepts edits of the rating and flagged columns, the same two that flags marks as editable, and
// saves the publication at once. Headings, other columns and other roles return false.
bool ZRLibraryPublicationsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || !m_publications)
        return false;
    const auto publication = publicationAtRow(index.row());
    if (!publication)
        return false;
    const QString identifier = QString::fromLatin1(libraryColumns[index.column()].identifier);
    // The rating is held between 0 and 5: 7 is stored as 5 and -2 as 0. A value that is no number
    // converts to 0.
    if (identifier == QLatin1String("rating"))
        publication->setRating(std::clamp<qint64>(value.toLongLong(), 0, 5));
    else if (identifier == QLatin1String("flagged"))
        publication->setFlagged(value.toInt() != 0);
    else
        return false;
    publication->save();
    // Tells the view to redraw this cell. Nothing is sorted or grouped here, so the row keeps its
    // place until the next resort, even when the table is sorted by this column.
    Q_EMIT dataChanged(index, index);
    return true;
}

Qt::ItemFlags ZRLibraryPublicationsModel::flags(const QModelIndex& index) const
{
    // A heading is enabled but neither selectable nor draggable, which keeps it out of the user's
    // selection.
    if (isGroupRow(index.row()))
        return Qt::ItemIsEnabled;
    Qt::ItemFlags flags = QAbstractTableModel::flags(index) | Qt::ItemIsDragEnabled;
    // A column with a type is one whose cell can be edited; this has to agree with the columns
    // setData accepts.
    if (index.isValid() && libraryColumns[index.column()].type)
        flags |= Qt::ItemIsEditable;
    return flags;
}

QVariant ZRLibraryPublicationsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= int(std::size(libraryColumns)))
        return {};
    // The user role gives the fixed identifier, while the display role gives the translated title.
    // Code that looks up a column must use the former, as the latter changes with the language.
    if (role == Qt::UserRole)
        return QString::fromLatin1(libraryColumns[section].identifier);
    if (role == Qt::DisplayRole)
        return zr::ui::localized(libraryColumns[section].title);
    return {};
}

// Turns the column table into the settings form the table view takes. Typed columns get their
// width as minimum too: rating starts at 80 and cannot be configured below it from here. Titles
// are left untranslated in this form.
QVariantList ZRLibraryPublicationsModel::defaultColumnConfiguration()
{
    QVariantList configuration;
    for (const LibraryColumn& column : libraryColumns) {
        QVariantMap dictionary {{QStringLiteral("identifier"), QString::fromLatin1(column.identifier)},
            {QStringLiteral("title"), QString::fromLatin1(column.title)}, {QStringLiteral("width"), column.width}};
        if (column.type) {
            dictionary.insert(QStringLiteral("type"), QString::fromLatin1(column.type));
            dictionary.insert(QStringLiteral("editable"), true);
            dictionary.insert(QStringLiteral("width_min"), column.width);
        }
        // Names the comparison for titles in the configuration, which ignores case; the other
        // columns carry no such entry.
        if (QLatin1String(column.identifier) == QLatin1String("title"))
            dictionary.insert(QStringLiteral("sort_selector"), QStringLiteral("localizedCaseInsensitiveCompare:"));
        configuration << dictionary;
    }
    return configuration;
}

// Stored entries for year with width 90, title, and year again give year at 90, then title, then
// flagged, authors, source and rating from their definitions. An empty stored list gives the
// default configuration.
QVariantList ZRLibraryPublicationsModel::columnConfigurationWithStoredSettings(const QVariantList& stored)
{
    // The stored settings keep only what the user changes; the rest of each
    // column comes from its definition. Unknown identifiers are dropped and
    // columns the stored settings miss follow in their own order.
    QList<QVariantMap> definitions;
    for (const QVariant& entry : defaultColumnConfiguration())
        definitions << entry.toMap();
    QVariantList merged;
    QSet<QString> placed;
    for (const QVariant& entry : stored) {
        const QVariantMap settings = entry.toMap();
        const QString identifier = settings.value(QStringLiteral("identifier")).toString();
        // The first entry for a column wins; a repeated one would put the same column into the
        // table twice.
        if (placed.contains(identifier))
            continue;
        for (const QVariantMap& definition : std::as_const(definitions)) {
            if (definition.value(QStringLiteral("identifier")).toString() != identifier)
                continue;
            QVariantMap column = definition;
            // Only these keys are taken over. Titles, types and sort settings in old stored data
            // are ignored, so a changed definition takes effect for existing users.
            for (const QString& key : {QStringLiteral("width"), QStringLiteral("hidden"), QStringLiteral("header_image"),
                     QStringLiteral("dragging")})
                if (settings.contains(key))
                    column.insert(key, settings.value(key));
            merged << column;
            placed.insert(identifier);
        }
    }
    for (const QVariantMap& definition : std::as_const(definitions))
        if (!placed.contains(definition.value(QStringLiteral("identifier")).toString()))
            merged << definition;
    return merged;
}

// Splits a publication link into a kind and a value. A path of "doi/x/y" gives the kind doi and
// the value "x/y", as the remaining parts are joined again; this keeps identifiers that contain
// slashes whole. Another scheme or host, an unknown kind or a missing value gives an empty
// address, which openAddress matches to no publication.
ZRPublicationAddress ZRPublicationAddress::fromURL(const QUrl& url)
{
    if (url.scheme() != QLatin1String("tomely3") || url.host() != QLatin1String("publication"))
        return {};
    // The path is decoded before it is split, so an encoded slash also separates parts; joining
    // them below puts it back into the value.
    const QStringList parts = url.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return {};
    const QString kind = parts.first();
    // This kind needs a further "id" part: "qorva/id/5" gives "5", while "qorva/5" falls through
    // to the empty address.
    if (kind == QLatin1String("qorva") && parts.size() >= 3 && parts.at(1) == QLatin1String("id"))
        return {kind, parts.mid(2).join(QLatin1Char('/'))};
    if (kind == QLatin1String("uuid") || kind == QLatin1String("doi"))
        return {kind, parts.mid(1).join(QLatin1Char('/'))};
    // A link of several keys ("a, b") opens the first.
    if (kind == QLatin1String("citekey"))
        return {kind, parts.mid(1).join(QLatin1Char('/')).split(QStringLiteral(", ")).first().trimmed()};
    return {};
}

// --- The source list

std::shared_ptr<ZRCollection> ZRLibrarySourceListModel::collectionAt(const QModelIndex& index) const
{
    // Null for an invalid index and for an item without a collection, such as the "My Collections"
    // heading. The other methods tell headings from collections by this.
    return index.isValid() ? QStandardItemModel::data(index, collectionRole).value<std::shared_ptr<ZRCollection>>()
                           : nullptr;
}

QModelIndex ZRLibrarySourceListModel::indexOfCollectionUUID(const QString& uuid) const
{
    // The search is recursive because user collections sit below the heading and can be nested. It
    // stops at the first hit in the order of the tree.
    const QModelIndexList found = match(index(0, 0), uuidRole, uuid, 1,
        Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? QModelIndex() : found.first();
}

// The edit role returns the collection object and not its name, because the delegate's paint asks
// for it. The inline editor therefore has to read the name through the display role.
QVariant ZRLibrarySourceListModel::data(const QModelIndex& index, int role) const
{
    if (role == Qt::EditRole) {
        // The cell draws the collection; a heading draws its text.
        const auto collection = collectionAt(index);
        return collection ? QVariant::fromValue(collection) : QStandardItemModel::data(index, Qt::DisplayRole);
    }
    if (role == Qt::AccessibleTextRole) {
        const QString name = QStandardItemModel::data(index, Qt::DisplayRole).toString();
        const QVariant count = QStandardItemModel::data(index, countRole);
        // Items without a stored count, which are the heading and the built-in sources, are
        // announced by name alone.
        if (!count.isValid())
            return name;
        return count.toLongLong() == 1 ? zr::ui::localized("%1, 1 publication").arg(name)
                                       : zr::ui::localized("%1, %2 publications").arg(name).arg(count.toLongLong());
    }
    return QStandardItemModel::data(index, role);
}

// A string set under the edit role on a collection is a rename: it is saved to the collection
// first, and the item's text follows only if that worked. Everything else, such as a new count
// under countRole, goes to the base class unchanged.
bool ZRLibrarySourceListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const auto collection = collectionAt(index);
    if (role != Qt::EditRole || !collection || value.metaType() != QMetaType::fromType<QString>())
        return QStandardItemModel::setData(index, value, role);
    // A name is a single plain line; an empty one keeps the old name.
    const QString name = value.toString().simplified();
    // simplified has already trimmed the name and joined inner white space, so "  My   Papers " is
    // compared as "My Papers". An unchanged name returns false without saving.
    if (name.isEmpty() || name == collection->name())
        return false;
    collection->setName(name);
    if (!collection->save()) {
        ZRLogError(QStringLiteral("The collection %1 was not renamed").arg(collection->uuid()));
        return false;
    }
    return QStandardItemModel::setData(index, name, Qt::DisplayRole);
}

Qt::ItemFlags ZRLibrarySourceListModel::flags(const QModelIndex& index) const
{
    // Standard items are editable by default, so the flag is removed first and given back to the
    // three kinds of collection that may be renamed. Library, trash and headings stay fixed.
    Qt::ItemFlags flags = QStandardItemModel::flags(index) & ~Qt::ItemIsEditable;
    const auto collection = collectionAt(index);
    if (collection && (collection->isManualCollection() || collection->isSmartCollection() || collection->isQorvaCollection()))
        flags |= Qt::ItemIsEditable;
    return flags;
}

ZRSourceListCellDelegate::ZRSourceListCellDelegate(QObject* parent)
    : ZRCellDelegate(std::make_unique<ZRCollectionCell>(), parent)
{ }

// One cell object draws all rows, so its value has to be set from the index before each drawing.
void ZRSourceListCellDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    auto& cell = static_cast<ZRCollectionCell&>(this->cell());
    cell.setObjectValue(index.data(Qt::EditRole));
    // The window names some built-in collections itself (All Publications).
    const QString shown = index.data(Qt::DisplayRole).toString();
    // The collection's own name is replaced when the item shows another text, as the library's
    // item does.
    if (!shown.isEmpty() && cell.collectionValue() && shown != cell.name())
        cell.setName(shown);
    const QVariant count = index.data(ZRLibrarySourceListModel::countRole);
    if (count.isValid())
        cell.setHoverText(QString::number(count.toLongLong()));
    // The row's own background and selection, then the cell over it.
    QStyleOptionViewItem panel = option;
    initStyleOption(&panel, index);
    panel.text.clear();
    panel.icon = QIcon();
    const QWidget* view = option.widget;
    // An option without a widget still gets drawn, with the application's style.
    QStyle* style = view ? view->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, view);
    painter->save();
    // Keeps the cell's drawing inside its row; save and restore around it stop the clip from
    // reaching the rows painted next.
    painter->setClipRect(option.rect);
    cell.drawInterior(*painter, QRectF(option.rect), stateOf(option));
    painter->restore();
}

QSize ZRSourceListCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The height is fixed at 22 whatever the font or content; only the width comes from the base
    // class.
    return QSize(ZRCellDelegate::sizeHint(option, index).width(), 22);
}

// Together with the two methods below, this makes renaming work: the editor is filled from the
// display role, because the edit role holds the collection object, and its text is written back
// under the edit role, where the model takes a string as a new name. The parent owns the editor.
QWidget* ZRSourceListCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* editor = new QLineEdit(parent);
    editor->setFrame(false);
    editor->setAccessibleName(zr::ui::localized("Collection Name"));
    return editor;
}

void ZRSourceListCellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        line->setText(index.data(Qt::DisplayRole).toString());
}

void ZRSourceListCellDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        model->setData(index, line->text(), Qt::EditRole);
}

// --- The window

ZRLibraryWindow::ZRLibraryWindow(QWidget* parent)
    : QMainWindow(parent)
    , m_sources(new ZRSourceOutlineView)
    , m_table(new ZRStickyRowTableView)
    , m_reader(new ZRPDFReaderPane)
    , m_groupRowDelegate(new QStyledItemDelegate(this))
    , m_searchField(new ZRDSearchTokenTextField)
{
    setWindowTitle(zr::ui::localized("Tomely Library"));
    auto* splitter = new QSplitter;
    splitter->addWidget(m_sources);
    splitter->addWidget(m_table);
    splitter->addWidget(m_reader);
    // Extra width goes to the table, the widget at position 1; the source list and the reader keep
    // theirs when the window grows.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({220, 520, 460});
    setCentralWidget(splitter);
    // Hidden until showSelectedPublicationFile finds a file to read.
    m_reader->hide();
    resize(1200, 700);
    // Links followed inside this process (a cite key in a note) come here.
    QDesktopServices::setUrlHandler(QStringLiteral("tomely3"), this, "openURL");

    // The models are set before the selection signals are connected further down, because a Qt
    // view creates its selection model when it gets a model.
    m_sources->setModel(&m_sourceModel);
    m_sources->setOutlineDelegate(this);
    m_sources->setHeaderHidden(true);
    m_sources->setAccessibleName(zr::ui::localized("Sources"));
    auto* cells = new ZRSourceListCellDelegate(m_sources);
    m_sources->setItemDelegate(cells);
    m_sources->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::DoubleClicked);
    m_table->setTableDelegate(this);
    m_table->setStickyRowDelegate(this);
    m_table->setSourceModel(&m_publications);
    m_table->horizontalHeader()->setAccessibleName(zr::ui::localized("Publication Columns"));
    m_table->stickyRowHeaderView()->setAccessibleDescription(zr::ui::localized("Pinned group"));

    const auto defaults = ZRUserDefaults::standardUserDefaults();
    m_table->verticalHeader()->setDefaultSectionSize(20);
    // The stored columns pass through the merge, so settings from a different set of columns still
    // give each known column exactly once.
    m_table->setColumnConfiguration(ZRLibraryPublicationsModel::columnConfigurationWithStoredSettings(
        defaults->objectForKey(columnSettingsKey).toList()));
    const QVariantList sort = defaults->objectForKey(sortSettingsKey).toList();
    // Without a stored sort the table starts sorted by title, the same column resort falls back
    // to.
    m_table->setSortConfiguration(sort.isEmpty() ? QVariantList {QVariantMap {{QStringLiteral("sort_key"), QStringLiteral("title")}}} : sort);
    // Connected after the stored sort has been applied, so restoring it does not trigger a fetch
    // or write the settings back. A later change refills the table and stores columns and sort
    // together.
    connect(m_table, &ZRTableView::sortDescriptorsChanged, this, [this] {
        resort();
        saveTableSettings();
    });

    m_publicationMenu = menuBar()->addMenu(zr::ui::localized("Publication"));
    m_publicationMenu->addAction(zr::ui::localized("Collections…"), this, &ZRLibraryWindow::pickCollections);
    m_publicationMenu->addAction(zr::ui::localized("Keywords…"), this, &ZRLibraryWindow::pickKeywords);
    m_publicationMenu->addAction(zr::ui::localized("Book…"), this, &ZRLibraryWindow::pickBook);
    m_publicationMenu->addAction(zr::ui::localized("Source…"), this, &ZRLibraryWindow::pickSource);
    m_publicationMenu->addAction(zr::ui::localized("Keyword Selector…"), this, &ZRLibraryWindow::selectKeywords);
    m_publicationMenu->addAction(zr::ui::localized("Authors…"), this, [this] { pickAuthors(0); });
    m_publicationMenu->addAction(zr::ui::localized("Editors…"), this, [this] { pickAuthors(1); });
    // An invisible widget that gives the pickers a place to open from. It is a child of the
    // viewport, so the rectangles of visualRect can be used as its geometry directly.
    m_pickerAnchor = new QWidget(m_table->viewport());
    m_pickerAnchor->setObjectName(QStringLiteral("PickerAnchor"));
    m_pickerAnchor->hide();
    auto* toolbar = addToolBar(zr::ui::localized("Search"));
    toolbar->setMovable(false);
    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    m_searchField->setFixedSize(320, 22);
    m_searchField->setDelegate(this);
    toolbar->addWidget(m_searchField);

    m_fileMenu = menuBar()->addMenu(zr::ui::localized("File"));
    m_fileMenu->addAction(zr::ui::localized("New Smart Collection…"), this, &ZRLibraryWindow::newSmartCollection);
    m_fileMenu->addAction(
        zr::ui::localized("Edit Smart Collection…"), this, qOverload<>(&ZRLibraryWindow::editSmartCollection));
    m_fileMenu->addSeparator();
    m_openWithAction = m_fileMenu->addAction(zr::ui::localized("Open With"));
    // The "Open With" submenu depends on the current row, so it is rebuilt each time the menu
    // opens.
    connect(m_fileMenu, &QMenu::aboutToShow, this, &ZRLibraryWindow::prepareFileMenu);

    auto* panel = new QWidget;
    auto* panelLayout = new QVBoxLayout(panel);
    m_authorName = new QLabel;
    m_authorName->setWordWrap(true);
    m_photoWell = new ZRPictureTakerImageView;
    m_photoWell->setFixedSize(120, 160);
    // The picture can be changed only while an author is shown; showCurrentAuthor switches this on
    // and off.
    m_photoWell->setEnabled(false);
    panelLayout->addWidget(m_authorName);
    panelLayout->addWidget(m_photoWell);
    panelLayout->addStretch();
    auto* dock = new QDockWidget(zr::ui::localized("Author"));
    dock->setObjectName(QStringLiteral("authorPanel"));
    // Movable alone means the panel can be docked elsewhere but neither closed nor floated, so no
    // command is needed to bring it back.
    dock->setFeatures(QDockWidget::DockWidgetMovable);
    dock->setWidget(panel);
    addDockWidget(Qt::RightDockWidgetArea, dock);
    // The pictures the thumbnail controller keeps for library objects; a
    // process without one (a test container) keeps them in the same folders.
    const auto thumbnails = ZRThumbnailController::sharedInstance();
    m_pictures = thumbnails ? thumbnails->pictures() : std::make_shared<ZRThumbnailPictures>();
    connect(m_photoWell, &ZRPictureTakerImageView::action, this, [this] {
        // m_author decides whose picture is stored; without one there is nothing to store it
        // under.
        if (!m_author)
            return;
        const ZRThumbnailSubject subject = ZRThumbnailOperationManagedObject::subjectFor(*m_author);
        // The folder is made only when there is a picture to write; an emptied well does not
        // create it.
        if (!m_photoWell->image().isNull())
            QDir().mkpath(m_pictures->imageDirectoryPath());
        if (!m_pictures->setImage(m_photoWell->image(), subject))
            ZRLogError(QStringLiteral("the picture of %1 could not be stored").arg(m_author->uuid()));
        m_author->refreshImage();
    });

    // The list is filled before its selection signal is connected. Setting the current index
    // afterwards selects the first source and so fills the table for the first time.
    reloadSourceList();
    connect(m_sources->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &ZRLibraryWindow::showSelectedSource);
    m_sources->setCurrentIndex(m_sourceModel.index(0, 0));
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &ZRLibraryWindow::showSelectedPublicationFile);
    if (m_table->selectionModel())
        connect(m_table->selectionModel(), &QItemSelectionModel::currentChanged, this, &ZRLibraryWindow::showCurrentAuthor);
}

// Reduces the search tokens to plain words. Each pair holds a type and a text; operators, blank
// texts and the types themselves are dropped, so "deep ", an operator and "learning" give "deep
// learning".
QString ZRLibraryWindow::filterStringForQuery(const QList<ZRSearchTokenPair>& pairs)
{
    QStringList words;
    for (const ZRSearchTokenPair& pair : pairs) {
        if (pair.size() >= 2 && pair.at(0) != zr::search_tokens::operatorType && !pair.at(1).trimmed().isEmpty())
            words.append(pair.at(1).trimmed());
    }
    return words.join(QLatin1Char(' '));
}

void ZRLibraryWindow::applySearch()
{
    const auto pairs = m_searchField->queryTokens();
    const QString filter = pairs ? filterStringForQuery(*pairs) : QString();
    // An edit that leaves the words the same, such as a trailing space, does not fetch the
    // publications again. No query at all gives an empty filter, which lifts the search.
    if (filter == m_filter)
        return;
    m_filter = filter;
    resort();
}

QString ZRLibraryWindow::authorPanelName() const
{
    return m_authorName->text();
}

// Follows the current row, not the selection, and shows the first author of its publication. A
// heading, or a publication without authors, clears the name and the picture and disables the
// well.
void ZRLibraryWindow::showCurrentAuthor()
{
    const QModelIndex current = m_table->currentIndex();
    const auto publication = current.isValid() ? m_publications.publicationAtRow(current.row()) : nullptr;
    const auto authors = publication ? publication->authors() : QList<std::shared_ptr<ZRAuthor>>();
    const auto author = authors.isEmpty() ? nullptr : authors.first();
    // Moving between rows with the same author object skips loading the picture again.
    if (author == m_author)
        return;
    m_author = author;
    m_authorName->setText(author ? author->name_string() : QString());
    m_photoWell->setEnabled(author != nullptr);
    m_photoWell->setImage(
        author ? m_pictures->image(ZRThumbnailOperationManagedObject::subjectFor(*author)) : QImage());
}

void ZRLibraryWindow::prepareFileMenu()
{
    // Starts from a disabled action with no menu and no file, so each early return below leaves
    // nothing from the previous row behind.
    m_openWithAction->setMenu(nullptr);
    m_openWithAction->setEnabled(false);
    m_openWithFile.clear();
    const QModelIndex current = m_table->currentIndex();
    const auto publication = current.isValid() ? m_publications.publicationAtRow(current.row()) : nullptr;
    const auto files = publication && ZRPDFsController::sharedPDFsController()
        ? ZRPDFsController::sharedPDFsController()->allPDFsForPublication(publication)
        : ZRPDFsController::FileList();
    if (files.isEmpty())
        return;
    ZROpenWithMenuManager* manager = ZROpenWithMenuManager::defaultManager();
    static QMetaObject::Connection chosen;
    if (!chosen)
        chosen = connect(manager, &ZROpenWithMenuManager::openWithApplicationRequested, this, &ZRLibraryWindow::openWithApplication);
    // The first file of the publication decides which applications are offered.
    QMenu* menu = manager->openWithMenuForPDF(files.first().get());
    if (!menu)
        return;
    // Kept because the signal of the menu manager brings only the application's path;
    // openWithApplication takes the file from here. An empty path leaves the action disabled.
    m_openWithFile = ZRFileController::sharedInstance()->pathForPDF(files.first().get());
    m_openWithAction->setMenu(menu);
    m_openWithAction->setEnabled(!m_openWithFile.isEmpty());
}

void ZRLibraryWindow::openWithApplication(const QString& applicationPath)
{
    if (m_openWithFile.isEmpty() || applicationPath.isEmpty())
        return;
    // The desktop launcher starts the application as its entry says, the
    // file one argument whatever its name; no shell is involved.
    if (!QProcess::startDetached(QStringLiteral("gio"), {QStringLiteral("launch"), applicationPath, m_openWithFile}))
        ZRLogError(QStringLiteral("could not open %1 with %2").arg(m_openWithFile, applicationPath));
}

ZRLibraryWindow::~ZRLibraryWindow()
{
    // A zero token means no observer was added, as that happens on first use of the smart
    // collection editor. The observer's callback uses this window, so it must not outlive it.
    if (m_reloadObserver)
        ZRNotificationCenter::defaultCenter().removeObserver(ZRNotificationCenter::Token(m_reloadObserver));
    // The handler names this window as its receiver, so the registration goes with it.
    QDesktopServices::unsetUrlHandler(QStringLiteral("tomely3"));
}

// A file is read only when exactly one publication is selected and it has a PDF; with none or
// several selected, the reader gets null and is hidden.
void ZRLibraryWindow::showSelectedPublicationFile()
{
    const QList<std::shared_ptr<ZRPublication>> selected = selectedPublications();
    const auto file = selected.size() == 1 ? std::dynamic_pointer_cast<ZRPDF>(selected.first()->pdf()) : nullptr;
    // Many selection changes lead to the same file, which is then not opened again.
    if (file != m_reader->file())
        m_reader->openFile(file);
    // The reader takes room only while there is a file to read.
    m_reader->setVisible(file != nullptr);
}

// Rebuilds the whole tree. Clearing the model invalidates earlier indexes and drops the selection,
// so callers that want to keep a source must remember its UUID first and select it again. Without
// a collections controller the list stays empty.
void ZRLibraryWindow::reloadSourceList()
{
    m_sourceModel.clear();
    const auto collections = ZRCollectionsController::sharedCollectionsController();
    if (!collections)
        return;
    // Adds one collection and, for the user's own, its children by calling itself; this is why it
    // is a std::function and captures itself by reference. A null collection adds no row, so a
    // missing built-in source simply does not appear.
    const std::function<void(QStandardItem*, const std::shared_ptr<ZRCollection>&, const QString&, bool)> addSource
        = [&](QStandardItem* parent, const std::shared_ptr<ZRCollection>& collection, const QString& title,
              bool mine) {
              if (!collection)
                  return;
              auto* item = new QStandardItem(title.isEmpty() ? collection->name() : title);
              item->setData(QVariant::fromValue(collection), ZRLibrarySourceListModel::collectionRole);
              item->setData(collection->uuid(), ZRLibrarySourceListModel::uuidRole);
              // A collection inside another is not under the divider: it is indented a level further.
              if (parent != m_sourceModel.invisibleRootItem())
                  item->setData(!parent->data(ZRLibrarySourceListModel::collectionRole).isValid(),
                      ZRSourceOutlineView::hasDividerAsParentRole);
              // Only the user's collections get a count. Its absence on the others is what data
              // and the delegate test to leave the number out.
              if (mine)
                  item->setData(qint64(collection->numberOfPublications()), ZRLibrarySourceListModel::countRole);
              parent->appendRow(item);
              if (mine)
                  for (const auto& child : collections->childrenForCollection(collection))
                      addSource(item, child, {}, true);
          };
    QStandardItem* root = m_sourceModel.invisibleRootItem();
    // Added first, so that row 0 is the whole library. The code that falls back to index(0, 0)
    // when a source is gone depends on this order.
    addSource(root, collections->libraryCollection(), zr::ui::localized("All Publications"), false);
    auto* mine = new QStandardItem(zr::ui::localized("My Collections"));
    // The heading cannot be selected, so selectedCollection does not meet it through a click.
    mine->setSelectable(false);
    mine->setEditable(false);
    root->appendRow(mine);
    if (const auto divider = collections->collectionsDivider())
        for (const auto& child : collections->childrenForCollection(divider))
            addSource(mine, child, {}, true);
    for (const qint64 type : {ZRCollectionTypeArticles, ZRCollectionTypeBooks, ZRCollectionTypeLastImport})
        addSource(root, collections->rootCollectionOfType(type), {}, false);
    addSource(root, collections->trashCollection(), {}, false);
    // The rebuilt items start collapsed, whatever was open before.
    m_sources->expandAll();
}

std::shared_ptr<ZRCollection> ZRLibraryWindow::selectedCollection() const
{
    const QModelIndexList selected = m_sources->selectedItems();
    return selected.isEmpty() ? nullptr : m_sourceModel.collectionAt(selected.first());
}

QList<std::shared_ptr<ZRPublication>> ZRLibraryWindow::selectedPublications() const
{
    QList<std::shared_ptr<ZRPublication>> chosen;
    if (!m_table->selectionModel())
        return chosen;
    QList<int> rows;
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
        rows << index.row();
    // Selection models give rows in no particular order. Sorting them makes the result follow the
    // table from top to bottom, which the preview and the collection menu use when they take the
    // first or last entry.
    std::sort(rows.begin(), rows.end());
    for (const int row : rows)
        if (auto publication = m_publications.publicationAtRow(row))
            chosen << publication;
    return chosen;
}

void ZRLibraryWindow::showSelectedSource()
{
    resort();
}

// Brings the view's row settings in line with the model, so it has to run after each
// setPublications. Delegates and spans belong to row numbers and not to content: those of the old
// headings are removed first, or publications now in these rows would be drawn as headings.
void ZRLibraryWindow::markGroupRows()
{
    for (const int row : std::as_const(m_groupRows)) {
        m_table->setItemDelegateForRow(row, nullptr);
    }
    m_table->clearSpans();
    m_groupRows.clear();
    const int columns = m_table->columnsModel()->columnCount();
    for (int row = 0; row < m_publications.rowCount(); ++row) {
        if (!m_publications.isGroupRow(row))
            continue;
        // The title spans the row, drawn as text whatever cell the first column has.
        m_table->setItemDelegateForRow(row, m_groupRowDelegate);
        // A span over a single column would have no effect, so it is set from two columns up.
        if (columns > 1)
            m_table->setSpan(row, 0, 1, columns);
        m_groupRows << row;
    }
}

// The one path that fills the table, used for a new source, sort, filter or edit. Replacing the
// list resets the model, which loses the table's selection; pickDidEnd restores it where that
// matters.
void ZRLibraryWindow::resort()
{
    const auto collection = selectedCollection();
    // Without a selected source the table is emptied, and its heading marks with it, instead of
    // keeping the previous list.
    if (!collection) {
        m_publications.setPublications(nullptr);
        markGroupRows();
        return;
    }
    quint64 sortKey = ZRPublicationSortKeyTitle;
    bool ascending = true;
    QString groupColumn = QStringLiteral("title");
    if (!m_table->sortDescriptors().isEmpty()) {
        const auto& primary = m_table->sortDescriptors().first();
        ascending = primary.ascending;
        // Sort key and group column are taken from the same entry, which keeps equal group titles
        // next to each other. A descriptor that names no known column leaves both at title but
        // still sets the direction.
        for (const LibraryColumn& column : libraryColumns)
            if (primary.key == QLatin1String(column.identifier)) {
                sortKey = column.sortKey;
                groupColumn = primary.key;
            }
    }
    m_publications.setPublications(ZRPublicationsController::sharedPublicationsController()->orderedPublicationsInCollection(
                                       collection, m_filter, ascending, sortKey),
        groupColumn);
    markGroupRows();
    int count = 0;
    // Headings are rows too and must not count: three publications under two headings are five
    // rows but show as 3.
    for (int row = 0; row < m_publications.rowCount(); ++row)
        count += m_publications.isGroupRow(row) ? 0 : 1;
    statusBar()->showMessage(count == 1 ? zr::ui::localized("1 publication")
                                        : zr::ui::localized("%1 publications").arg(count));
}

std::optional<bool> ZRLibraryWindow::tableViewIsGroupRow(QAbstractItemView*, int row)
{
    return m_publications.isGroupRow(row);
}

// Builds the context menu anew for the current selection. The window owns it and its two submenus,
// so the returned pointer is good until the next call. The remaining entries are the very actions
// of the Publication menu.
QMenu* ZRLibraryWindow::menuForTableView(ZRTableView*)
{
    const auto publications = selectedPublications();
    m_tableMenu = std::make_unique<QMenu>();
    m_addMenu = zr::menus::addToCollectionMenuForPublications(publications, this);
    m_showMenu = zr::menus::showInCollectionMenuForPublication(
        publications.isEmpty() ? nullptr : publications.last(), this);
    m_tableMenu->addMenu(m_addMenu.get());
    m_tableMenu->addMenu(m_showMenu.get());
    m_tableMenu->addSeparator();
    m_tableMenu->addActions(m_publicationMenu->actions());
    return m_tableMenu.get();
}

// Moves the anchor to the topmost selected row, 40 pixels in from its left edge, and returns it.
// Null when nothing is selected, which is how each picker command finds out that it has nothing to
// do.
QWidget* ZRLibraryWindow::pickerAnchor()
{
    QList<int> rows;
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
        rows << index.row();
    if (rows.isEmpty())
        return nullptr;
    const QRect row = m_table->visualRect(m_table->model()->index(*std::min_element(rows.begin(), rows.end()), 0));
    m_pickerAnchor->setGeometry(QRect(row.left() + 40, row.top(), 200, row.height()));
    return m_pickerAnchor;
}

namespace {

ZRRelatableObjectList relatableList(const QList<std::shared_ptr<ZRPublication>>& publications)
{
    return ZRRelatableObjectList(publications.begin(), publications.end());
}

} // namespace

// Runs when a picker or the keyword selector has finished. Since collections, counts and order may
// all have changed, the list and table are rebuilt; the chosen publications and the source are
// remembered by UUID before that, as both selections are lost on the way.
void ZRLibraryWindow::pickDidEnd()
{
    QStringList chosen;
    for (const auto& publication : selectedPublications())
        chosen << publication->uuid();
    const auto source = selectedCollection();
    const QString sourceUUID = source ? source->uuid() : QString();
    reloadSourceList();
    const QModelIndex sourceRow = m_sourceModel.indexOfCollectionUUID(sourceUUID);
    // If the source no longer exists, the first one is selected in its place.
    m_sources->setSelectedItems({sourceRow.isValid() ? sourceRow : m_sourceModel.index(0, 0)});
    resort();
    QItemSelection rows;
    for (const QString& uuid : std::as_const(chosen)) {
        // A publication that has left the shown collection through the edit gives -1 and drops out
        // of the selection.
        const int row = m_publications.rowForUUID(uuid);
        if (row >= 0)
            rows.select(m_table->model()->index(row, 0), m_table->model()->index(row, 0));
    }
    // Selecting all rows in one call, replacing the old selection, spares the reader and other
    // listeners the steps in between.
    m_table->selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void ZRLibraryWindow::pickCollections()
{
    QWidget* anchor = pickerAnchor();
    if (!anchor)
        return;
    ZRCollectionsPicker* picker = ZRCollectionsPicker::sharedCollectionsPicker();
    // The picker is shared, so it is told which library to work on before each use.
    picker->setPersistentLibraryStoreCoordinator(ZRLibraryStoreCoordinator::defaultCoordinator());
    picker->pickManualCollectionsForPublications(
        relatableList(selectedPublications()), anchor, ZRPopoverBelow, {}, [this] { pickDidEnd(); });
}

void ZRLibraryWindow::pickKeywords()
{
    if (QWidget* anchor = pickerAnchor())
        ZRKeywordsPicker::sharedKeywordsPicker()->pickKeywordsForPublications(
            relatableList(selectedPublications()), anchor, ZRPopoverBelow, {}, [this] { pickDidEnd(); });
}

void ZRLibraryWindow::pickBook()
{
    if (QWidget* anchor = pickerAnchor())
        ZRBundlePicker::sharedBundlePicker()->pickBookForChapters(
            relatableList(selectedPublications()), anchor, ZRPopoverBelow, [this] { pickDidEnd(); });
}

void ZRLibraryWindow::pickSource()
{
    if (QWidget* anchor = pickerAnchor())
        ZRBundlePicker::sharedBundlePicker()->pickBundleForPublications(
            relatableList(selectedPublications()), std::nullopt, anchor, ZRPopoverBelow, [this] { pickDidEnd(); });
}

namespace {

// Brings the window's lists up to date once the selector hides; a child of
// the window, so it goes with it.
class KeywordSelectorEnd : public QObject, public ZRKeywordSelectorListener {
public:
    // The callback takes the place of a listener interface on the window itself; it captures the
    // window, which is why the window is also the parent.
    KeywordSelectorEnd(QObject* parent, std::function<void()> ended)
        : QObject(parent)
        , m_ended(std::move(ended))
    {
    }
    void keywordSelectorDidEnd(ZRKeywordSelector*) override { m_ended(); }

private:
    std::function<void()> m_ended;
};

} // namespace

void ZRLibraryWindow::selectKeywords()
{
    QWidget* anchor = pickerAnchor();
    if (!anchor)
        return;
    // Made on first use and kept, so repeated calls do not pile up listeners as children of the
    // window. The cast below holds because this object is the one stored there.
    if (!m_keywordSelectorEnd)
        m_keywordSelectorEnd = new KeywordSelectorEnd(this, [this] { pickDidEnd(); });
    // The selector wants a rectangle on the screen, while the anchor's position is relative to the
    // table's viewport.
    const QRect screenRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    ZRKeywordSelector::sharedKeywordSelector()->showKeywordsForPublications(
        selectedPublications(), this, screenRect, static_cast<KeywordSelectorEnd*>(m_keywordSelectorEnd));
}

// The menu passes 0 for authors and 1 for editors; the picker's title is derived from the same
// number, with a colon added.
void ZRLibraryWindow::pickAuthors(qint32 type)
{
    QWidget* anchor = pickerAnchor();
    if (!anchor)
        return;
    ZRAuthorsPicker* picker = ZRAuthorsPicker::sharedAuthorsPicker();
    picker->setPersistentLibraryStoreCoordinator(ZRLibraryStoreCoordinator::defaultCoordinator());
    picker->pickAuthorsOfType(type, relatableList(selectedPublications()), anchor, ZRPopoverBelow,
        ZRAuthorsPicker::humanReadableAuthorTypeTitleForOrderedAuthorType(type, true) + QLatin1Char(':'), {},
        [this] { pickDidEnd(); });
}

void ZRLibraryWindow::addPublicationToCollection(QAction* sender)
{
    const auto collections = ZRCollectionsController::sharedCollectionsController();
    // The menu action carries the UUID of the target collection as its data. A collection deleted
    // since the menu was built is not found, and nothing is added.
    const auto collection = sender && collections ? collections->collectionWithUUID(sender->data().toString()) : nullptr;
    const auto chosen = selectedPublications();
    if (!collection || chosen.isEmpty())
        return;
    ZRPublicationsController::sharedPublicationsController()->addPublications(chosen, collection);
    // The counts follow.
    const QModelIndex row = m_sourceModel.indexOfCollectionUUID(collection->uuid());
    // Updates one count in place instead of rebuilding the list, which would lose the selection.
    // The model passes this role on to the base class, so it is not taken for a rename.
    if (row.isValid())
        m_sourceModel.setData(row, qint64(collection->numberOfPublications()), ZRLibrarySourceListModel::countRole);
}

void ZRLibraryWindow::showPublicationInCollection(QAction* sender)
{
    // Selecting the source refills the table through the selection signal; an unknown UUID leaves
    // the current source as it is.
    const QModelIndex row = sender ? m_sourceModel.indexOfCollectionUUID(sender->data().toString()) : QModelIndex();
    if (row.isValid())
        m_sources->setSelectedItems({row});
}

// Finds the publication a link names, selects it and brings the window to the front. Returns
// false, leaving the window as it was, when the link is malformed or nothing matches.
bool ZRLibraryWindow::openAddress(const QString& address)
{
    const ZRPublicationAddress target = ZRPublicationAddress::fromURL(QUrl(address));
    const auto controller = ZRPublicationsController::sharedPublicationsController();
    std::shared_ptr<ZRPublication> publication;
    if (target.kind == QLatin1String("uuid"))
        publication = std::dynamic_pointer_cast<ZRPublication>(controller->publicationWithUUID(target.value));
    else if (target.kind == QLatin1String("doi"))
        publication = controller->publicationWithDOI(target.value);
    else if (target.kind == QLatin1String("citekey"))
        publication = controller->publicationWithCitekey(target.value);
    else if (target.kind == QLatin1String("qorva") && !target.value.isEmpty())
        publication = std::dynamic_pointer_cast<ZRPublication>(controller->objectWithQorvaID(target.value));
    if (!publication) {
        ZRLogInfo(QStringLiteral("No publication at %1").arg(address));
        return false;
    }
    // Goes to the first source, the whole library, because the publication need not be in the
    // collection now shown. The selection signal refills the table before the row is looked up.
    m_sources->setSelectedItems({m_sourceModel.index(0, 0)});
    const int row = m_publications.rowForUUID(publication->uuid());
    // The search filter still applies to the refilled table, so a publication outside it has no
    // row and the call ends with false.
    if (row < 0)
        return false;
    m_table->selectRow(row);
    m_table->scrollSelectedRowToVisible();
    show();
    raise();
    activateWindow();
    return true;
}

// The space bar closes a visible preview; with nothing selected it also just toggles the panel.
// Otherwise it opens the preview with one item per selected publication, in table order.
bool ZRLibraryWindow::spaceBarPressedInTableView(ZRTableView*)
{
    ZRPreviewController& preview = ZRPreviewController::sharedQuickLookController();
    const QList<std::shared_ptr<ZRPublication>> selected = selectedPublications();
    if (preview.quickLookPanelVisible() || selected.isEmpty()) {
        preview.toggleQuickLookPanel();
        return true;
    }
    // The selected publications, zoomed out of the first one's row.
    ZRPreviewItems items;
    for (const auto& publication : selected)
        items << std::make_shared<ZRManagedObjectPreviewItem>(publication);
    QRect from;
    const int row = m_publications.rowForUUID(selected.first()->uuid());
    if (row >= 0) {
        // Joins the cells of the first and last column to get the whole row, then moves it to
        // screen coordinates below. Without a row the rectangle stays empty.
        const QRect place = m_table->visualRect(m_table->model()->index(row, 0))
                                .united(m_table->visualRect(m_table->model()->index(row, m_table->model()->columnCount() - 1)));
        from = QRect(m_table->viewport()->mapToGlobal(place.topLeft()), place.size());
    }
    preview.quickLookItems(items, from, this);
    return true;
}

bool ZRLibraryWindow::exitFromTableView(ZRTableView*)
{
    // Tests for an existing window first, so that the key does not create a preview only to hide
    // it. False reports that nothing was done.
    if (!ZRPreviewController::sharedPreviewWindowIfMade())
        return false;
    ZRPreviewController::sharedQuickLookController().hideQuickLookPanel();
    return true;
}

// Stores what the constructor reads back under the same two keys, and writes it out at once
// instead of leaving it to a later moment.
void ZRLibraryWindow::saveTableSettings()
{
    const auto defaults = ZRUserDefaults::standardUserDefaults();
    defaults->setObject(m_table->columnConfiguration(), columnSettingsKey);
    defaults->setObject(m_table->sortConfiguration(), sortSettingsKey);
    defaults->synchronize();
}

// --- Smart collections

namespace {

// Folds the editor's two endings into one callback: true for saved, false for cancelled. As a
// child of the window it is deleted with it, and its callback reaches into that window.
class PredicateEditorEnd : public QObject, public ZRPredicateEditorDelegate {
public:
    PredicateEditorEnd(QObject* parent, std::function<void(bool)> ended)
        : QObject(parent)
        , m_ended(std::move(ended))
    {
    }
    void predicateEditorDidSave(ZRPredicateEditor*) override { m_ended(true); }
    void predicateEditorDidCancel(ZRPredicateEditor*) override { m_ended(false); }

private:
    std::function<void(bool)> m_ended;
};

} // namespace

// The collection is created before the editor opens, as the editor needs one to work on.
// Cancelling therefore has to delete it again, which predicateEditorDidEnd does for new
// collections.
void ZRLibraryWindow::newSmartCollection()
{
    const auto collections = ZRCollectionsController::sharedCollectionsController();
    if (!collections)
        return;
    const auto collection = collections->newCollectionWithName(
        zr::ui::localized("New Smart Collection"), ZRCollectionTypeSmart, collections->collectionsDivider());
    if (collection)
        editSmartCollection(collection, true);
}

void ZRLibraryWindow::editSmartCollection()
{
    const auto collection = selectedCollection();
    // Other kinds of collection have no rules to edit, so the command does nothing for them.
    if (collection && collection->isSmartCollection())
        editSmartCollection(collection, false);
}

void ZRLibraryWindow::editSmartCollection(const std::shared_ptr<ZRCollection>& collection, bool isNew)
{
    // Editor, dialog and reload observer are made together on first use and then reused. Placing
    // the observer here also keeps it to a single registration, whose token the destructor gives
    // back.
    if (!m_predicateEditor) {
        m_predicateEditorEnd = new PredicateEditorEnd(this, [this](bool saved) { predicateEditorDidEnd(saved); });
        m_predicateEditor = new ZRPredicateEditor(m_predicateEditorEnd);
        m_predicateEditor->setParent(this);
        m_predicateEditorWindow = new QDialog(this);
        m_predicateEditorWindow->setObjectName(QStringLiteral("SmartCollectionEditor"));
        m_predicateEditorWindow->setWindowTitle(zr::ui::localized("Smart Collection"));
        auto* layout = new QVBoxLayout(m_predicateEditorWindow);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_predicateEditor->view());
        // Closing the window is cancelling.
        connect(m_predicateEditorWindow, &QDialog::rejected, this, [this] {
            // The cancel is passed on only while the editor still holds a collection, so an ending
            // that has already been handled is not reported again.
            if (m_predicateEditor->collection())
                m_predicateEditor->cancel();
        });
        // A smart collection's members arrive after its reload in the
        // background: the table follows when it shows that collection.
        m_reloadObserver = quint64(ZRNotificationCenter::defaultCenter().addObserver(this,
            zr::notificationNameForModelType(ZRModelTypeCollection, QStringLiteral("reload")), {},
            [this](const ZRNotification& note) {
                const auto object = zr::managedObject(note);
                const auto shown = selectedCollection();
                // Many collections may report a reload; comparing UUIDs refreshes the window only
                // for the one on show, and the user's place in others is not disturbed.
                if (object && shown && object->uuid() == shown->uuid())
                    showSourceWithUUID(shown->uuid());
            }));
    }
    // Remembers which collection a cancel has to delete. It is emptied for an existing one, so
    // that cancelling its edit cannot remove it.
    m_newSmartCollection = isNew ? collection->uuid() : QString();
    m_predicateEditor->reset();
    m_predicateEditor->setCollection(collection);
    // The placeholder name is selected as a whole, so typing replaces it.
    if (isNew)
        m_predicateEditor->nameTextField()->selectAll();
    m_predicateEditorWindow->show();
    m_predicateEditorWindow->raise();
    m_predicateEditorWindow->activateWindow();
    m_predicateEditor->nameTextField()->setFocus(Qt::OtherFocusReason);
}

void ZRLibraryWindow::predicateEditorDidEnd(bool saved)
{
    // Taken before the reset, since the editor is made ready for its next use there and the
    // collection is still needed below.
    const auto collection = m_predicateEditor->collection();
    m_predicateEditor->reset();
    m_predicateEditorWindow->hide();
    if (!collection)
        return;
    // Read before the marker is cleared on the next line. A cancelled new collection is deleted
    // and the first source shown; a cancelled edit of an existing one changes nothing; a saved one
    // is shown, new or not.
    const bool wasNew = collection->uuid() == m_newSmartCollection;
    m_newSmartCollection.clear();
    if (!saved && wasNew) {
        if (const auto collections = ZRCollectionsController::sharedCollectionsController())
            collections->deleteObject(collection);
        showSourceWithUUID({});
        return;
    }
    if (saved)
        showSourceWithUUID(collection->uuid());
}

// Rebuilds the source list and selects the given collection. An empty or unknown UUID selects the
// first source, which is what the deletion of a new collection asks for.
void ZRLibraryWindow::showSourceWithUUID(const QString& uuid)
{
    if (const auto collections = ZRCollectionsController::sharedCollectionsController()) {
        // The divider keeps its children cached; without clearing that, a collection just made or
        // deleted would be missing from the rebuilt list or still stand in it.
        if (const auto divider = collections->collectionsDivider())
            divider->clearChildrenCache();
    }
    reloadSourceList();
    const QModelIndex row = uuid.isEmpty() ? QModelIndex() : m_sourceModel.indexOfCollectionUUID(uuid);
    m_sources->setSelectedItems({row.isValid() ? row : m_sourceModel.index(0, 0)});
    // Fetches again explicitly, because the members of the collection may have changed even where
    // the selected source is the same.
    resort();
}
