#pragma once

#include <QImage>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTreeView>

#include <optional>

class QMenu;
class ZROutlineView;

// The item a data source puts in its tree where the outline view's auxiliary
// view goes (its display text).
inline const QString ZROutlineViewAuxiliaryViewPlaceholder = QStringLiteral("ZROutlineViewAuxiliaryViewPlaceholder");

// What an outline view asks of its host. The operations that stand for a key
// answer whether the host took it (false: the view handles the key as any
// tree view does).
class ZROutlineViewDelegate {
public:
    virtual ~ZROutlineViewDelegate();
    // The item's cell takes the room of the disclosure triangle and indentation.
    virtual bool shouldHideOutlineCellForItem(ZROutlineView*, const QModelIndex&) { return false; }
    // 1 a line along the row's top, 2 through its middle, 3 along its bottom; else none.
    virtual int borderForItem(ZROutlineView*, const QModelIndex&) { return 0; }
    virtual bool shouldSelectItem(ZROutlineView*, const QModelIndex&) { return true; }
    virtual void didRenameItem(ZROutlineView*) { }
    virtual QMenu* menuForOutlineView(ZROutlineView*) { return nullptr; }
    virtual void mouseDownInOutlineView(ZROutlineView*) { }
    virtual bool spaceBarPressedInOutlineView(ZROutlineView*) { return false; }
    virtual bool inspectItemsFromOutlineView(ZROutlineView*) { return false; }
    virtual bool exitFromOutlineView(ZROutlineView*) { return false; }
    virtual bool removeSelectedObjectsFromOutlineView(ZROutlineView*) { return false; }
    virtual bool selectPreviousItemInOutlineView(ZROutlineView*) { return false; }
    virtual bool selectNextItemInOutlineView(ZROutlineView*) { return false; }
    virtual bool selectAll(ZROutlineView*) { return false; }
};

// The outline view the source lists are built from: a drop highlight, row
// separators the host chooses, a branding image in the background, keys and
// context clicks to the host (the clicked row selected first), renaming that
// stays on its row, selection by items, a hovered item and one auxiliary
// view over the placeholder row. The inactive selection is the platform's.
class ZROutlineView : public QTreeView {
    Q_OBJECT
public:
    explicit ZROutlineView(QWidget* parent = nullptr);
    ~ZROutlineView() override;

    ZROutlineViewDelegate* outlineDelegate() const { return m_delegate; }
    void setOutlineDelegate(ZROutlineViewDelegate* delegate) { m_delegate = delegate; }

    bool suppressRowHighlight() const { return m_suppressRowHighlight; }
    void setSuppressRowHighlight(bool on);
    QImage brandingImage() const { return m_brandingImage; }
    void setBrandingImage(const QImage& image) { m_brandingImage = image; }

    bool trackMouseMovements() const { return m_trackMouseMovements; }
    void setTrackMouseMovements(bool on);
    QModelIndex hoveredItem() const { return m_hoveredItem; }

    QWidget* auxiliaryView() const { return m_auxiliaryView; }
    void setAuxiliaryView(QWidget* view);
    void updateAuxiliaryView();

    // The selected rows' items in row order; setting the same items changes nothing.
    QModelIndexList selectedItems() const;
    void setSelectedItems(const QModelIndexList& items);

    // The whole view (-1) or one row under a drop, drawn highlighted.
    void setDropHighlightRow(std::optional<QModelIndex> row);

    // Where a border of that kind is stroked in a row rectangle; none for other kinds.
    static std::optional<qreal> borderLineY(int kind, const QRectF& row);

    void reset() override;

    // An item's cell: the platform's place, except for an item whose outline
    // cell the host hides: from x = 1 across the view, the room of the
    // disclosure triangle and the indentation taken.
    QRect visualRect(const QModelIndex& index) const override;
    // Where the disclosure triangle of the item's row goes; 1 point wide at
    // x = 0 for a hidden outline cell.
    QRect outlineCellRect(const QModelIndex& index) const;

protected:
    // Where the row's cells start when this view places them itself (the
    // tree column's cell then runs from there to the view's right edge);
    // none for the platform's place.
    virtual std::optional<int> cellLeftForItem(const QModelIndex& index) const;
    // The disclosure triangle of a row this view places itself: the room
    // left of the cell, of one level's indentation.
    virtual bool drawsOwnDisclosureTriangle(const QModelIndex& index) const;
    bool isOutlineCellHidden(const QModelIndex& index) const;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;

private:
    void drawPlacedRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index, int left) const;
    void setHovered(const QModelIndex& index);
    void redrawItem(const QModelIndex& index);

    ZROutlineViewDelegate* m_delegate = nullptr;
    bool m_suppressRowHighlight = false;
    bool m_trackMouseMovements = false;
    QImage m_brandingImage;
    QPointer<QWidget> m_auxiliaryView;
    QPersistentModelIndex m_hoveredItem;
    std::optional<QPersistentModelIndex> m_dropRow;
};
