#pragma once

#include "ZRFoundation/controls/buttons/ZRSoftButton.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

class ZRMultirowView;

// What the owner of a multi-row view hears and answers. The item and move
// messages are optional: a delegate answers them only when answersItemMoves
// is true.
class ZRMultirowViewDelegate {
public:
    virtual ~ZRMultirowViewDelegate();
    // The rows now need another height; the owner resizes the view.
    virtual void multirowViewFittingHeightDidChange(ZRMultirowView* view) = 0;
    virtual bool answersItemMoves() const { return false; }
    // The model item an item view shows; an invalid value when there is none.
    virtual QVariant multirowViewItemForView(ZRMultirowView* view, QWidget* itemView);
    // Moves the item to the index of the owner's list (the owner then sets
    // the items again); answers whether it moved.
    virtual bool multirowViewMoveItem(ZRMultirowView* view, const QVariant& item, int index);
};

// Lays small item views out left to right in rows that wrap at its width, by
// frames (no layout manager), top down. It can limit the rows, with a
// "Show %li more >" / "< Hide" button, and lets the user rearrange items by
// dragging one onto the others, with an indicator where the drop goes. An item
// view's identifier is the soft button's identifier, else its object name.
// Main thread only.
class ZRMultirowView : public QWidget {
    Q_OBJECT
public:
    explicit ZRMultirowView(QWidget* parent = nullptr);
    ~ZRMultirowView() override;

    // Not owned.
    ZRMultirowViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(ZRMultirowViewDelegate* delegate) { m_delegate = delegate; }
    QWidget* addItemSubview() const { return m_addItemSubview.data(); }
    void setAddItemSubview(QWidget* view) { m_addItemSubview = view; }
    bool allowArrangingItems() const { return m_allowArrangingItems; }
    void setAllowArrangingItems(bool on);
    // Kept for the owner; the layout does not read them.
    QList<QPointer<QWidget>> alwaysShowSubviews;
    double horizontalSpacing() const { return m_horizontalSpacing; }
    void setHorizontalSpacing(double spacing) { m_horizontalSpacing = spacing; }
    double verticalSpacing() const { return m_verticalSpacing; }
    void setVerticalSpacing(double spacing) { m_verticalSpacing = spacing; }
    // 0: unlimited. Setting it does not lay out.
    unsigned maxRows() const { return m_maxRows; }
    void setMaxRows(unsigned rows) { m_maxRows = rows; }

    // The subviews in layout order (child widgets, back to front), the toggle
    // button included once it is inserted.
    QList<QWidget*> orderedSubviews() const;
    // Replaces the subviews (the old ones are deleted), then lays out.
    void setSubviews(const QList<QWidget*>& views);
    // Adds a subview at the end, then lays out unless it is the toggle button.
    void addSubview(QWidget* view);
    // Makes one view per item, in order, and shows them as the subviews. While
    // arranging is allowed, every view needs a distinct identifier: when one is
    // missing or repeated the made views are dropped and nothing changes.
    void setItems(const QVariantList& items, const std::function<QWidget*(const QVariant&)>& itemViewMaker);
    const QList<QPointer<QWidget>>& itemSubviews() const { return m_itemSubviews; }

    // Lays out when the view has an area.
    void updateLayout();
    // The rows' height, measured without moving any view or telling anyone.
    double fittingHeight();
    double fittingHeightApplyImmediately(bool apply);

    // The row-limit toggle, made on the first layout with a row limit.
    ZRSoftButton* showAllButton() const { return m_showAllButton.data(); }
    bool isShowingAll() const { return m_showingAll; }
    void toggleShowAllSubviews();

    QWidget* itemSubviewClosestToPoint(const QPointF& point) const;
    QWidget* subviewForIdentifier(const QString& identifier) const;
    static QString identifierOfView(const QWidget* view);
    // Where a drop right after a view means "after it", by identifier.
    const QHash<QString, QRectF>& dropAfterRects() const { return m_dropAfterRects; }

    QWidget* draggedSubview() const { return m_draggedSubview.data(); }
    QWidget* dropTargetSubview() const { return m_dropTargetSubview.data(); }
    bool isDropAfter() const { return m_dropAfter; }
    bool isDropTargetIndicatorHidden() const { return m_hideDropTargetIndicator; }
    // The drop indicator's rectangle; none while there is nothing to show.
    std::optional<QRectF> dropIndicatorRect() const;

    // The rectangle with x and y on half points and whole sides kept; any
    // other grown to whole numbers and shrunk by 0.5 on each side.
    static QRectF halfPixelAligned(const QRectF& rect);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

public:
    // The dragging-destination steps; the events above call them.
    Qt::DropAction draggingEntered(const QMimeData* data);
    Qt::DropAction draggingUpdated(const QPointF& location);
    void draggingExited();
    bool prepareForDragOperation() const;
    bool performDragOperation();

private:
    ZRSoftButton* ensureShowAllButton();
    // Before the add view when there is one, else at the end.
    void insertShowAllButton();
    void forgetDrag();

    ZRMultirowViewDelegate* m_delegate = nullptr;
    QPointer<QWidget> m_addItemSubview;
    bool m_allowArrangingItems = false;
    double m_horizontalSpacing = 4.0;
    double m_verticalSpacing = 3.0;
    unsigned m_maxRows = 0;
    QList<QPointer<QWidget>> m_itemSubviews;
    QPointer<ZRSoftButton> m_showAllButton;
    bool m_showingAll = false;
    double m_lastKnownFittingHeight = 0;
    QHash<QString, QRectF> m_dropAfterRects;
    QPointer<QWidget> m_draggedSubview;
    QPointer<QWidget> m_dropTargetSubview;
    bool m_dropAfter = false;
    bool m_hideDropTargetIndicator = false;
};

// The cell of a multi-row view's item buttons: a normal button cell.
class ZRMultirowViewItemButtonCell : public ZRButtonCell {
public:
    std::unique_ptr<ZRCell> copy() const override;
};
