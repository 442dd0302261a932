#pragma once

#include "ZRFoundation/controls/outline/ZROutlineView.h"
#include "ZRFoundation/views/tables/ZRTableView.h"

#include <QAbstractButton>
#include <QImage>
#include <QPersistentModelIndex>
#include <QPointer>

#include <optional>

class QAbstractItemView;
class QStyleOptionViewItem;

// Erases the rectangle to transparency.
void ZRClearRect(QPainter& painter, const QRectF& rect);

// How the pinned header shows its row: at once, or fading in while the row
// scrolls away.
enum class ZRStickyRowTransition : int { None = 0, Fade = 1 };

// Which rows a sticky-row view pins. Each answer is optional: an empty answer
// means the delegate does not answer that question, and the view asks the
// next one (sticky, then group); with no answer at all no row is sticky.
// Outline views ask by item, never by row number.
class ZRStickyRowDelegate {
public:
    virtual ~ZRStickyRowDelegate();
    virtual std::optional<bool> tableViewIsStickyRow(QAbstractItemView*, int /*row*/) { return std::nullopt; }
    virtual std::optional<bool> tableViewIsGroupRow(QAbstractItemView*, int /*row*/) { return std::nullopt; }
    virtual std::optional<bool> outlineViewIsStickyItem(QAbstractItemView*, const QModelIndex&) { return std::nullopt; }
    virtual std::optional<bool> outlineViewIsGroupItem(QAbstractItemView*, const QModelIndex&) { return std::nullopt; }
};

// The pinned header: a borderless button that shows an image of the pinned
// row; clicking it scrolls that row back into view.
class ZRStickyRowHeaderButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int headerTag = 233931134;
    explicit ZRStickyRowHeaderButton(QWidget* parent = nullptr);
    int tag() const { return headerTag; }
    QImage image() const { return m_image; }
    void setImage(const QImage& image);
    // The scratch image of the fading transition.
    QImage alternateImage() const { return m_alternateImage; }
    void setAlternateImage(const QImage& image) { m_alternateImage = image; }
    // The opacity the row was composited at (0 to 0.9; 1 without fading).
    qreal opacity() const { return m_opacity; }
    void setOpacity(qreal opacity) { m_opacity = opacity; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    QImage m_alternateImage;
    qreal m_opacity = 1;
};

// The group row heading the rows on screen stays pinned at the top of the
// visible area and is pushed up by the next group row as that arrives. The
// machinery shared by the table and the outline form; rectangles are in the
// content's coordinates (the visible rectangle moves as the view scrolls).
//
// The pinned copy is drawn with an unselected state handed to its cells: the
// selection is never touched while painting, so the host's selection
// observers hear nothing while the user scrolls.
class ZRStickyRowExtensions {
public:
    static inline const QString badTransitionText
        = QStringLiteral("You returned a bad ZRStickyRowTransition value. Tsk. Tsk.");

    explicit ZRStickyRowExtensions(QAbstractItemView* view);
    virtual ~ZRStickyRowExtensions();

    ZRStickyRowDelegate* stickyRowDelegate() const { return m_stickyDelegate; }
    void setStickyRowDelegate(ZRStickyRowDelegate* delegate) { m_stickyDelegate = delegate; }

    virtual bool isRowSticky(int row) const = 0;
    virtual ZRStickyRowTransition stickyRowHeaderTransition() const { return ZRStickyRowTransition::Fade; }

    // The row to pin and the next sticky row below the first visible one; -1 for none.
    int previousStickyRow() const;
    int nextStickyRow() const;
    QRectF stickyRowHeaderRect() const;
    // The fraction of the last header drawing: how far the pinned row has
    // scrolled away, in units of 1.25 row heights.
    qreal lastHeaderFraction() const { return m_lastFraction; }

    // After every drawing of the view.
    void drawStickyRowHeader();
    // Scrolls the pinned row into view, when there is one.
    void scrollToStickyRow();
    // The row's background, its cells (unselected) and a grid line along its
    // bottom, at the row's own place in content coordinates.
    void drawStickyRow(QPainter& painter, int row, const QRectF& clip);
    // Made on first use: a child of the view's viewport.
    ZRStickyRowHeaderButton* stickyRowHeaderView();

    QRectF visibleContentRect() const;
    QRectF rectOfRow(int row) const;


protected:
    virtual QModelIndex indexOfRow(int row) const = 0;
    // The sticky test of the row of a column-0 index.
    virtual bool isRowIndexSticky(const QModelIndex& index) const = 0;
    virtual int rowOfIndex(const QModelIndex& index) const = 0;
    virtual QModelIndex rowIndexAbove(const QModelIndex& index) const = 0;
    virtual QModelIndex rowIndexBelow(const QModelIndex& index) const = 0;
    // The view's own option for a cell of the index (its protected setup).
    virtual QStyleOptionViewItem stickyRowOption(const QModelIndex& index) const = 0;
    QModelIndex firstVisibleRowIndex() const;
    QPoint contentOffset() const;

private:
    void updateStickyRowHeaderImage(int row);

    QAbstractItemView* m_view;
    ZRStickyRowDelegate* m_stickyDelegate = nullptr;
    QPointer<ZRStickyRowHeaderButton> m_header;
    QPersistentModelIndex m_headerRow;
    qreal m_lastFraction = 0;
};

// A library table whose group rows stay pinned.
class ZRStickyRowTableView : public ZRTableView, public ZRStickyRowExtensions {
    Q_OBJECT
public:
    explicit ZRStickyRowTableView(QWidget* parent = nullptr);
    bool isRowSticky(int row) const override;

public Q_SLOTS:
    void scrollToStickyRow() { ZRStickyRowExtensions::scrollToStickyRow(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    QModelIndex indexOfRow(int row) const override;
    int rowOfIndex(const QModelIndex& index) const override { return index.isValid() ? index.row() : -1; }
    bool isRowIndexSticky(const QModelIndex& index) const override { return isRowSticky(index.row()); }
    QModelIndex rowIndexAbove(const QModelIndex& index) const override;
    QModelIndex rowIndexBelow(const QModelIndex& index) const override;
    QStyleOptionViewItem stickyRowOption(const QModelIndex& index) const override;
};

// A source-list outline whose group items stay pinned; rows are the visible
// (expanded) rows in order.
class ZRStickyRowOutlineView : public ZROutlineView, public ZRStickyRowExtensions {
    Q_OBJECT
public:
    explicit ZRStickyRowOutlineView(QWidget* parent = nullptr);
    bool isRowSticky(int row) const override;
    bool isItemSticky(const QModelIndex& item) const;

public Q_SLOTS:
    void scrollToStickyRow() { ZRStickyRowExtensions::scrollToStickyRow(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    QModelIndex indexOfRow(int row) const override;
    int rowOfIndex(const QModelIndex& index) const override;
    bool isRowIndexSticky(const QModelIndex& index) const override { return isItemSticky(index); }
    QModelIndex rowIndexAbove(const QModelIndex& index) const override { return indexAbove(index); }
    QModelIndex rowIndexBelow(const QModelIndex& index) const override { return indexBelow(index); }
    QStyleOptionViewItem stickyRowOption(const QModelIndex& index) const override;
};
