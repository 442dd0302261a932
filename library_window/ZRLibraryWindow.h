#pragma once

#include "ZRFoundation/controls/outline/ZROutlineView.h"
#include "ZRFoundation/controls/search/ZRDSearchTokenTextField.h"
#include "ZRFoundation/views/tables/ZRStickyRows.h"
#include "ZRFoundation/views/tables/ZRTableView.h"
#include "platform/ui/ZRCell.h"

#include <QAbstractTableModel>
#include <QMainWindow>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QUrl>

#include <memory>

class QLabel;
class QMenu;
class ZRCollection;
class ZRPictureTakerImageView;
class ZRAuthor;
class ZRThumbnailPictures;
class ZRFetchingArray;
class ZRPDFReaderPane;
class ZRPredicateEditor;
class QDialog;
class ZRPublication;

// The publications of one source; each column names its identifier in its
// header's Qt::UserRole. Grouped by a column, a group row heads each run of
// publications that share the column's group title (a year, a first letter).
class ZRLibraryPublicationsModel : public QAbstractTableModel {
public:
    explicit ZRLibraryPublicationsModel(QObject* parent = nullptr);
    ~ZRLibraryPublicationsModel() override;
    // Without a column identifier the rows are not grouped.
    void setPublications(std::unique_ptr<ZRFetchingArray> publications, const QString& groupColumn = {});
    int rowForUUID(const QString& uuid) const;
    bool isGroupRow(int row) const;
    std::shared_ptr<ZRPublication> publicationAtRow(int row) const;
    // The title of the group a publication falls in for the column.
    static QString groupTitle(const ZRPublication& publication, const QString& column);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The table's columns as configuration dictionaries.
    static QVariantList defaultColumnConfiguration();
    // The columns as stored settings (order, widths, visibility) over their definitions.
    static QVariantList columnConfigurationWithStoredSettings(const QVariantList& stored);

private:
    struct Row {
        qsizetype publication = -1; // -1: a group row
        QString group;
    };
    std::unique_ptr<ZRFetchingArray> m_publications;
    QList<Row> m_rows;
};

// The source list's rows: All Publications, My Collections (a heading) with
// the user's collections and the built-in collections. A collection's edit
// value is the collection itself (what its cell draws); setting a text as
// the edit value renames it in the library.
class ZRLibrarySourceListModel : public QStandardItemModel {
public:
    static constexpr int collectionRole = Qt::UserRole + 1;
    static constexpr int countRole = Qt::UserRole + 2;
    static constexpr int uuidRole = Qt::UserRole + 3;
    using QStandardItemModel::QStandardItemModel;
    std::shared_ptr<ZRCollection> collectionAt(const QModelIndex& index) const;
    QModelIndex indexOfCollectionUUID(const QString& uuid) const;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
};

// Draws the source list's rows with the collection cell, the number of
// publications at the right end of the user's collections, and renames in
// place with a line editor over the title.
class ZRSourceListCellDelegate : public ZRCellDelegate {
public:
    explicit ZRSourceListCellDelegate(QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

// The uuid, DOI, online identifier or cite key a "tomely3://publication/…"
// address names; empty kind for anything else.
struct ZRPublicationAddress {
    QString kind; // "uuid", "doi", "qorva", "citekey"
    QString value;
    static ZRPublicationAddress fromURL(const QUrl& url);
};

// The library window: the source list beside the table of the chosen
// source's publications.
class ZRLibraryWindow : public QMainWindow,
                        private ZROutlineViewDelegate,
                        private ZRTableViewDelegate,
                        private ZRStickyRowDelegate,
                        private ZRDSearchTokenTextFieldDelegate {
    Q_OBJECT
public:
    explicit ZRLibraryWindow(QWidget* parent = nullptr);
    ~ZRLibraryWindow() override;

    ZRStickyRowTableView* table() const { return m_table; }
    ZROutlineView* sourceList() const { return m_sources; }
    // The reader pane, on the primary file of the selected publication.
    ZRPDFReaderPane* reader() const { return m_reader; }
    ZRLibrarySourceListModel& sourceModel() { return m_sourceModel; }
    ZRLibraryPublicationsModel& publicationsModel() { return m_publications; }
    ZRDSearchTokenTextField* searchField() const { return m_searchField; }
    // The author panel: the first author of the current publication and the
    // photo well, showing and storing the author's picture among the
    // library's object pictures (kept by the thumbnail controller).
    ZRPictureTakerImageView* photoWell() const { return m_photoWell; }
    QString authorPanelName() const;
    QMenu* fileMenu() const { return m_fileMenu; }
    // The words the table is narrowed to: the terms of the query, without
    // field codes and operators (the table's filter looks for each word in
    // every text column).
    static QString filterStringForQuery(const QList<ZRSearchTokenPair>& pairs);
    // The table's context menu as it is built for the selected publications.
    QMenu* menuForTableView(ZRTableView*) override;

    // The actions of the collection menus' items (the item names the
    // collection's uuid in its data).
    Q_INVOKABLE void addPublicationToCollection(QAction* sender);
    Q_INVOKABLE void showPublicationInCollection(QAction* sender);

    // The pickers on the selected publications, shown below the first
    // selected row: collections, keywords, book (of chapters) and source.
    void pickCollections();
    void pickKeywords();
    void pickBook();
    void pickSource();
    // The keyword selector beside the first selected row, and the picker of
    // the selection's authors or editors.
    void selectKeywords();
    void pickAuthors(qint32 type);
    // The rule editor on a new smart collection (under My Collections) or on
    // the selected one; saving shows the collection with its new members,
    // cancelling a new one deletes it again.
    void newSmartCollection();
    void editSmartCollection();
    ZRPredicateEditor* predicateEditor() const { return m_predicateEditor; }
    QDialog* predicateEditorWindow() const { return m_predicateEditorWindow; }

    // The menu of those four, as the menu bar and the table's context menu
    // show it.
    QMenu* publicationMenu() const { return m_publicationMenu; }

public Q_SLOTS:
    // Selects the publication a "tomely3://" address names (in All
    // Publications); answers whether there was one.
    bool openAddress(const QString& address);
    // The same for a link opened through the desktop inside this process.
    void openURL(const QUrl& url) { openAddress(url.toString()); }

private:
    void reloadSourceList();
    void showSelectedSource();
    void showSelectedPublicationFile();
    void resort();
    std::shared_ptr<ZRCollection> selectedCollection() const;
    QList<std::shared_ptr<ZRPublication>> selectedPublications() const;
    void markGroupRows();
    // Where a picker opens: under the first selected row; none without a
    // selection.
    QWidget* pickerAnchor();
    // After a pick: new collections in the source list, the table reread,
    // the source and the publications still selected.
    void pickDidEnd();
    void applySearch();
    void showCurrentAuthor();
    void prepareFileMenu();
    void openWithApplication(const QString& applicationPath);
    void editSmartCollection(const std::shared_ptr<ZRCollection>& collection, bool isNew);
    void predicateEditorDidEnd(bool saved);
    void showSourceWithUUID(const QString& uuid);

    void searchTokenFieldDidChangeQuery(ZRDSearchTokenTextField*) override { applySearch(); }
    void searchTokenFieldShouldReturn(ZRDSearchTokenTextField*) override { applySearch(); }

    bool spaceBarPressedInTableView(ZRTableView*) override;
    bool exitFromTableView(ZRTableView*) override;
    void saveTableSettings() override;
    bool answersMenuForTableView() const override { return true; }
    std::optional<bool> tableViewIsGroupRow(QAbstractItemView*, int row) override;

    ZROutlineView* m_sources;
    ZRStickyRowTableView* m_table;
    ZRPDFReaderPane* m_reader;
    ZRLibrarySourceListModel m_sourceModel;
    ZRLibraryPublicationsModel m_publications;
    QStyledItemDelegate* m_groupRowDelegate;
    QList<int> m_groupRows;
    std::unique_ptr<QMenu> m_tableMenu;
    std::unique_ptr<QMenu> m_addMenu;
    std::unique_ptr<QMenu> m_showMenu;
    QMenu* m_publicationMenu = nullptr;
    QWidget* m_pickerAnchor = nullptr;
    QObject* m_keywordSelectorEnd = nullptr;
    ZRDSearchTokenTextField* m_searchField;
    QString m_filter;
    QMenu* m_fileMenu = nullptr;
    QAction* m_openWithAction = nullptr;
    QString m_openWithFile;
    ZRPictureTakerImageView* m_photoWell = nullptr;
    QLabel* m_authorName = nullptr;
    std::shared_ptr<ZRAuthor> m_author;
    std::shared_ptr<ZRThumbnailPictures> m_pictures;
    ZRPredicateEditor* m_predicateEditor = nullptr;
    QDialog* m_predicateEditorWindow = nullptr;
    QObject* m_predicateEditorEnd = nullptr;
    QString m_newSmartCollection;
    quint64 m_reloadObserver = 0;
};
