#pragma once

#include "ZRFoundation/views/tables/ZRTableColumn.h"
#include "ZRFoundation/views/tables/ZRTableViewHeaderCell.h"
#include "platform/ui/ZRCell.h"

#include <QAbstractProxyModel>
#include <QColor>
#include <QHeaderView>
#include <QPointer>
#include <QTableView>

class QMenu;
class ZRTableView;

// What a table asks of its host. Every operation answers whether the host
// took it (false by default: the table then handles the key as any table).
class ZRTableViewDelegate {
public:
    virtual ~ZRTableViewDelegate();
    virtual bool spaceBarPressedInTableView(ZRTableView*) { return false; }
    virtual bool inspectItemsFromTableView(ZRTableView*) { return false; }
    virtual bool exitFromTableView(ZRTableView*) { return false; }
    virtual bool removeSelectedObjectsFromTableView(ZRTableView*) { return false; }
    virtual bool selectLeftItemInTableView(ZRTableView*) { return false; }
    virtual bool selectPreviousItemInTableView(ZRTableView*) { return false; }
    virtual bool selectRightItemInTableView(ZRTableView*) { return false; }
    virtual bool selectNextItemInTableView(ZRTableView*) { return false; }
    // The menu of a context click in the body; null when the host has none
    // to give (answersMenu false: the table's own menu).
    virtual bool answersMenuForTableView() const { return false; }
    virtual QMenu* menuForTableView(ZRTableView*) { return nullptr; }
    // After the user hid or showed a column, sorted from the sort menu or
    // pasted column settings.
    virtual void saveTableSettings() { }
    // A drag of rows from the table: when it starts, each time the pointer
    // moves while it goes on, and when it ends with what the drop did
    // (Qt::IgnoreAction when nothing took it).
    virtual void tableViewDidBeginDragOperation(ZRTableView*) { }
    virtual void tableViewDidUpdateDragOperation(ZRTableView*) { }
    virtual void tableViewDidFinishDragOperation(ZRTableView*, Qt::DropAction) { }
};

// The table's columns over the host's model: column i of the table is the
// source column whose horizontal header carries the identifier
// (Qt::UserRole) of the table's i-th column. Rows pass through unchanged.
class ZRTableColumnsModel : public QAbstractProxyModel {
public:
    explicit ZRTableColumnsModel(QObject* parent = nullptr);
    void setSourceModel(QAbstractItemModel* model) override;
    void setColumnIdentifiers(const QStringList& identifiers);
    const QStringList& columnIdentifiers() const { return m_identifiers; }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex&) const override { return {}; }
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QModelIndex mapToSource(const QModelIndex& proxy) const override;
    QModelIndex mapFromSource(const QModelIndex& source) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void remap();
    QStringList m_identifiers;
    QList<int> m_sourceColumns;
};

// The header of the library tables: each section drawn by its column's
// header cell (ZRTableViewHeaderCell). A context click shows the table's
// column menu.
class ZRConfigurableTableHeaderView : public QHeaderView {
public:
    explicit ZRConfigurableTableHeaderView(ZRTableView* table);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    ZRTableView* m_table;
};

// The corner above the vertical scroll bar, beside the header: white; a
// context click on it shows the table's column menu.
class ZRTableCornerView : public QWidget {
public:
    explicit ZRTableCornerView(ZRTableView* table);
    ZRTableView* tableView() const { return m_table; }
    void setTableView(ZRTableView* table) { m_table = table; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QPointer<ZRTableView> m_table;
};

// The table of the library's lists: its columns come from configuration
// dictionaries and go back to them (width, visibility, order, header images,
// drag permission) with the sort, for the host to store; the column menu shows
// and hides columns and copies and pastes those settings between tables; keys
// and clicks go to the host first.
class ZRTableView : public QTableView, public ZRNewRowClickSource {
    Q_OBJECT
public:
    explicit ZRTableView(QWidget* parent = nullptr);
    ~ZRTableView() override;

    // The host's model: each source column names its identifier in its
    // horizontal header's Qt::UserRole.
    void setSourceModel(QAbstractItemModel* model);
    ZRTableColumnsModel* columnsModel() const { return m_columnsModel; }

    ZRTableViewDelegate* tableDelegate() const { return m_delegate; }
    void setTableDelegate(ZRTableViewDelegate* delegate) { m_delegate = delegate; }

    // --- Columns and their settings
    const QList<zr::tables::ZRTableColumn>& tableColumns() const { return m_columns; }
    int columnIndexForIdentifier(const QString& identifier) const;
    bool isColumnHiddenForIdentifier(const QString& identifier) const;
    QVariantList columnConfiguration() const;
    void setColumnConfiguration(const QVariantList& configuration);
    bool isChangingColumnConfiguration() const { return m_changingColumnConfiguration; }
    QVariantList sortConfiguration() const;
    void setSortConfiguration(const QVariantList& configuration);
    const QList<zr::tables::ZRSortDescriptor>& sortDescriptors() const { return m_sortDescriptors; }
    void setSortDescriptors(const QList<zr::tables::ZRSortDescriptor>& descriptors);

    QString headerImageNameForColumnWithIdentifier(const QString& identifier) const;
    void setHeaderImageName(const QString& name, const QString& identifier);
    QString alternateHeaderImageNameForColumnWithIdentifier(const QString& identifier) const;
    void setAlternateHeaderImageName(const QString& name, const QString& identifier);
    // The header cell of the column at the index: its title and alignment,
    // its header images; whether it is sorted ascending (none when it is not
    // sorted) and its place among the sort keys (0: the primary one).
    ZRTableViewHeaderCell headerCellForColumn(int index, std::optional<bool>* ascending, int* priority) const;
    ZRTableCornerView* cornerView() const { return m_corner; }

    // The column settings on the clipboard under "ZRTableViewColumnConfiguration"
    // (a gzipped XML property list) and back.
    void copyColumnConfiguration();
    void pasteColumnConfiguration();
    // The decoded pasted settings: at most 1 MiB gunzipped and 1,000 entries;
    // anything else is undecodable (ok false).
    static QVariantList columnConfigurationFromPastedData(const QByteArray& data, bool* ok);

    // New menus, owned by the caller.
    QMenu* menuForColumnConfiguration();
    QMenu* sortMenuForColumnConfiguration();
    void hideShowColumn(const QString& identifier);
    void sortOnColumn(const QString& identifier);

    // --- Clicks, drawing and dragging
    bool lastClickWasInNewRow() const override { return m_lastClickWasInNewRow; }
    bool lastClickWasInDisabledColumn() const { return m_lastClickWasInDisabledColumn; }
    bool dimsWhenDeselected() const { return m_dimsWhenDeselected; }
    void setDimsWhenDeselected(bool on) { m_dimsWhenDeselected = on; }
    bool suppressRowHighlight() const { return m_suppressRowHighlight; }
    void setSuppressRowHighlight(bool on);
    QColor rowBackgroundColor() const { return m_rowBackgroundColor; }
    void setRowBackgroundColor(const QColor& color);
    // The fill of an unselected row: the background colour when set, else
    // white 0.95 on odd rows and white on even ones.
    QColor backgroundColorForRow(int row) const;
    QString dragPlaceholderString() const { return m_dragPlaceholderString; }
    void setDragPlaceholderString(const QString& text) { m_dragPlaceholderString = text; }
    bool useCustomDragImage() const { return m_useCustomDragImage; }
    void setUseCustomDragImage(bool on) { m_useCustomDragImage = on; }
    QImage currentDragImage() const { return m_currentDragImage; }
    // The whole table (-1) or one row under a drop, drawn highlighted.
    void setDropHighlightRow(std::optional<int> row);

    void enableDraggingForColumnWithIdentifier(const QString& identifier);
    void disableDraggingForColumnWithIdentifier(const QString& identifier);
    bool draggingIsDisabledForColumnWithIdentifier(const QString& identifier) const;
    // Within the program copy, move and delete; to others copy, link and delete.
    static Qt::DropActions draggingSourceOperationMask(bool local);

    void scrollSelectedRowToVisible();
    // The single selected row, or the last of several; -1 when none.
    int selectedRow() const;

    inline static const QString pasteboardType = QStringLiteral("ZRTableViewColumnConfiguration");

Q_SIGNALS:
    void sortDescriptorsChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    // Tells the delegate of each pointer move while a drag from the table goes on.
    class DragMoveWatcher : public QObject {
    public:
        explicit DragMoveWatcher(ZRTableView* table);
        bool eventFilter(QObject* watched, QEvent* event) override;

    private:
        ZRTableView* m_table;
    };

    void applyColumns(const QList<zr::tables::ZRTableColumn>& columns);
    void askToSave();
    void installColumnCells();

    ZRTableColumnsModel* m_columnsModel;
    ZRConfigurableTableHeaderView* m_header;
    ZRTableCornerView* m_corner;
    ZRTableViewDelegate* m_delegate = nullptr;
    QList<zr::tables::ZRTableColumn> m_columns;
    QList<zr::tables::ZRSortDescriptor> m_sortDescriptors;
    QHash<QString, QString> m_headerImages;
    QHash<QString, QString> m_alternateHeaderImages;
    QStringList m_draggingDisabledColumns;
    QList<QObject*> m_cellDelegates;
    bool m_changingColumnConfiguration = false;
    bool m_lastClickWasInNewRow = true;
    bool m_lastClickWasInDisabledColumn = false;
    bool m_dimsWhenDeselected = true;
    bool m_suppressRowHighlight = false;
    bool m_useCustomDragImage = false;
    QColor m_rowBackgroundColor;
    QString m_dragPlaceholderString;
    QImage m_currentDragImage;
    std::optional<int> m_dropRow;
};
