#include "library_window/ZRLibraryWindow.h"

#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionTypes.h"
#include "ZRFoundation/model/object/ZRFetchingArray.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/views/preview/ZRPreviewController.h"
#include "platform/core/ZRLog.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/ui/ZRTexts.h"

#include <QHeaderView>
#include <QSet>
#include <QSplitter>
#include <QStatusBar>

namespace {

const QString columnSettingsKey = QStringLiteral("LibraryWindowTableColumns");
const QString sortSettingsKey = QStringLiteral("LibraryWindowTableSort");
constexpr int collectionRole = Qt::UserRole + 1;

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

std::shared_ptr<ZRPublication> libraryPublication(const std::shared_ptr<ZRManagedObject>& object)
{
    return std::dynamic_pointer_cast<ZRPublication>(object);
}

} // namespace

ZRLibraryPublicationsModel::ZRLibraryPublicationsModel(QObject* parent)
    : QAbstractTableModel(parent)
{ }

ZRLibraryPublicationsModel::~ZRLibraryPublicationsModel() = default;

void ZRLibraryPublicationsModel::setPublications(std::unique_ptr<ZRFetchingArray> publications)
{
    beginResetModel();
    m_publications = std::move(publications);
    endResetModel();
}

int ZRLibraryPublicationsModel::rowForUUID(const QString& uuid) const
{
    return m_publications ? int(m_publications->indexOfUUID(uuid)) : -1;
}

int ZRLibraryPublicationsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || !m_publications ? 0 : int(m_publications->count());
}

int ZRLibraryPublicationsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(std::size(libraryColumns));
}

QVariant ZRLibraryPublicationsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !m_publications)
        return {};
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::AccessibleTextRole)
        return {};
    const auto publication = libraryPublication(m_publications->objectAtIndex(index.row()));
    if (!publication)
        return {};
    const QString identifier = QString::fromLatin1(libraryColumns[index.column()].identifier);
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

bool ZRLibraryPublicationsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || !m_publications)
        return false;
    const auto publication = libraryPublication(m_publications->objectAtIndex(index.row()));
    if (!publication)
        return false;
    const QString identifier = QString::fromLatin1(libraryColumns[index.column()].identifier);
    if (identifier == QLatin1String("rating"))
        publication->setRating(std::clamp<qint64>(value.toLongLong(), 0, 5));
    else if (identifier == QLatin1String("flagged"))
        publication->setFlagged(value.toInt() != 0);
    else
        return false;
    publication->save();
    Q_EMIT dataChanged(index, index);
    return true;
}

Qt::ItemFlags ZRLibraryPublicationsModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index) | Qt::ItemIsDragEnabled;
    if (index.isValid() && libraryColumns[index.column()].type)
        flags |= Qt::ItemIsEditable;
    return flags;
}

QVariant ZRLibraryPublicationsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= int(std::size(libraryColumns)))
        return {};
    if (role == Qt::UserRole)
        return QString::fromLatin1(libraryColumns[section].identifier);
    if (role == Qt::DisplayRole)
        return zr::ui::localized(libraryColumns[section].title);
    return {};
}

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
        if (QLatin1String(column.identifier) == QLatin1String("title"))
            dictionary.insert(QStringLiteral("sort_selector"), QStringLiteral("localizedCaseInsensitiveCompare:"));
        configuration << dictionary;
    }
    return configuration;
}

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
        if (placed.contains(identifier))
            continue;
        for (const QVariantMap& definition : std::as_const(definitions)) {
            if (definition.value(QStringLiteral("identifier")).toString() != identifier)
                continue;
            QVariantMap column = definition;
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

ZRPublicationAddress ZRPublicationAddress::fromURL(const QUrl& url)
{
    if (url.scheme() != QLatin1String("tomely3") || url.host() != QLatin1String("publication"))
        return {};
    const QStringList parts = url.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return {};
    const QString kind = parts.first();
    if (kind == QLatin1String("qorva") && parts.size() >= 3 && parts.at(1) == QLatin1String("id"))
        return {kind, parts.mid(2).join(QLatin1Char('/'))};
    if (kind == QLatin1String("uuid") || kind == QLatin1String("doi"))
        return {kind, parts.mid(1).join(QLatin1Char('/'))};
    // A link of several keys ("a, b") opens the first.
    if (kind == QLatin1String("citekey"))
        return {kind, parts.mid(1).join(QLatin1Char('/')).split(QStringLiteral(", ")).first().trimmed()};
    return {};
}

ZRLibraryWindow::ZRLibraryWindow(QWidget* parent)
    : QMainWindow(parent)
    , m_sources(new ZROutlineView)
    , m_table(new ZRTableView)
{
    setWindowTitle(zr::ui::localized("Tomely Library"));
    auto* splitter = new QSplitter;
    splitter->addWidget(m_sources);
    splitter->addWidget(m_table);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({220, 780});
    setCentralWidget(splitter);
    resize(1100, 640);

    m_sources->setModel(&m_sourceModel);
    m_sources->setOutlineDelegate(this);
    m_sources->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setTableDelegate(this);
    m_table->setSourceModel(&m_publications);
    m_table->horizontalHeader()->setAccessibleName(zr::ui::localized("Publication Columns"));

    const auto defaults = ZRUserDefaults::standardUserDefaults();
    m_table->verticalHeader()->setDefaultSectionSize(20);
    m_table->setColumnConfiguration(ZRLibraryPublicationsModel::columnConfigurationWithStoredSettings(
        defaults->objectForKey(columnSettingsKey).toList()));
    const QVariantList sort = defaults->objectForKey(sortSettingsKey).toList();
    m_table->setSortConfiguration(sort.isEmpty() ? QVariantList {QVariantMap {{QStringLiteral("sort_key"), QStringLiteral("title")}}} : sort);
    connect(m_table, &ZRTableView::sortDescriptorsChanged, this, [this] {
        resort();
        saveTableSettings();
    });

    reloadSourceList();
    connect(m_sources->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &ZRLibraryWindow::showSelectedSource);
    m_sources->setCurrentIndex(m_sourceModel.index(0, 0));
}

ZRLibraryWindow::~ZRLibraryWindow() = default;

void ZRLibraryWindow::reloadSourceList()
{
    m_sourceModel.clear();
    m_sourceCollections.clear();
    const auto collections = ZRCollectionsController::sharedCollectionsController();
    const auto addSource = [this](QStandardItem* parent, const std::shared_ptr<ZRCollection>& collection,
                               const QString& title, bool counted) {
        if (!collection)
            return;
        QString text = title.isEmpty() ? collection->name() : title;
        if (counted)
            text += QStringLiteral(" (%1)").arg(collection->numberOfPublications());
        auto* item = new QStandardItem(text);
        // Virtual collections (All Publications) have no stored row to find again.
        item->setData(int(m_sourceCollections.size()), collectionRole);
        m_sourceCollections << collection;
        parent->appendRow(item);
    };
    QStandardItem* root = m_sourceModel.invisibleRootItem();
    addSource(root, collections->libraryCollection(), zr::ui::localized("All Publications"), false);
    auto* mine = new QStandardItem(zr::ui::localized("My Collections"));
    mine->setSelectable(false);
    root->appendRow(mine);
    if (const auto divider = collections->collectionsDivider())
        for (const auto& child : collections->childrenForCollection(divider))
            addSource(mine, child, {}, true);
    for (const qint64 type : {ZRCollectionTypeArticles, ZRCollectionTypeBooks, ZRCollectionTypeLastImport})
        addSource(root, collections->rootCollectionOfType(type), {}, false);
    addSource(root, collections->trashCollection(), {}, false);
    m_sources->expandAll();
}

std::shared_ptr<ZRCollection> ZRLibraryWindow::selectedCollection() const
{
    const QModelIndexList selected = m_sources->selectedItems();
    if (selected.isEmpty())
        return nullptr;
    bool ok = false;
    const int at = selected.first().data(collectionRole).toInt(&ok);
    return ok && at >= 0 && at < m_sourceCollections.size() ? m_sourceCollections.at(at) : nullptr;
}

void ZRLibraryWindow::showSelectedSource()
{
    resort();
}

void ZRLibraryWindow::resort()
{
    const auto collection = selectedCollection();
    if (!collection) {
        m_publications.setPublications(nullptr);
        return;
    }
    quint64 sortKey = ZRPublicationSortKeyTitle;
    bool ascending = true;
    if (!m_table->sortDescriptors().isEmpty()) {
        const auto& primary = m_table->sortDescriptors().first();
        ascending = primary.ascending;
        for (const LibraryColumn& column : libraryColumns)
            if (primary.key == QLatin1String(column.identifier))
                sortKey = column.sortKey;
    }
    m_publications.setPublications(ZRPublicationsController::sharedPublicationsController()->orderedPublicationsInCollection(
        collection, {}, ascending, sortKey));
    statusBar()->showMessage(zr::ui::localized("%1 publications").arg(m_publications.rowCount()));
}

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
    if (!publication) {
        ZRLogInfo(QStringLiteral("No publication at %1").arg(address));
        return false;
    }
    m_sources->setSelectedItems({m_sourceModel.index(0, 0)});
    const int row = m_publications.rowForUUID(publication->uuid());
    if (row < 0)
        return false;
    m_table->selectRow(row);
    m_table->scrollSelectedRowToVisible();
    show();
    raise();
    activateWindow();
    return true;
}

bool ZRLibraryWindow::spaceBarPressedInTableView(ZRTableView*)
{
    ZRPreviewController::sharedQuickLookController().toggleQuickLookPanel();
    return true;
}

bool ZRLibraryWindow::exitFromTableView(ZRTableView*)
{
    if (!ZRPreviewController::sharedPreviewWindowIfMade())
        return false;
    ZRPreviewController::sharedQuickLookController().hideQuickLookPanel();
    return true;
}

void ZRLibraryWindow::saveTableSettings()
{
    const auto defaults = ZRUserDefaults::standardUserDefaults();
    defaults->setObject(m_table->columnConfiguration(), columnSettingsKey);
    defaults->setObject(m_table->sortConfiguration(), sortSettingsKey);
    defaults->synchronize();
}
