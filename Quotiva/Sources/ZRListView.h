#pragma once

#include "Quotiva/Sources/ZRQListItem.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <variant>

class QMimeData;
class ZRListView;

// Posted on the default centre with the list as object after every selection
// change, before the delegate hears of it.
inline const QString ZRListViewSelectionDidChange = QStringLiteral("ZRListViewSelectionDidChange");

// A row as a data source gives it: an item with its own view, or a text, a
// widget or nothing, which the list shows through a stand-in item.
using ZRListViewRow = std::variant<std::monostate, std::shared_ptr<ZRQListItem>, QString, QPointer<QWidget>>;

// Drag operations, as bits.
enum ZRDragOperation : quint32 {
    ZRDragOperationNone = 0,
    ZRDragOperationCopy = 1,
    ZRDragOperationLink = 2,
    ZRDragOperationGeneric = 4,
    ZRDragOperationPrivate = 8,
    ZRDragOperationMove = 16,
};

// The rows of a list and how they are dragged. The first two are required;
// the others answer none (or NO) when the data source has nothing to say.
class ZRListViewDataSource {
public:
    virtual ~ZRListViewDataSource() = default;
    virtual qsizetype numberOfRowsInListView(ZRListView& listView) = 0;
    virtual ZRListViewRow listViewItemAtIndex(ZRListView& listView, qsizetype index) = 0;
    virtual std::optional<double> listViewSpacerHeightForDropIndex(ZRListView&, qsizetype) { return std::nullopt; }
    // Whether rows may be dragged out of the list at all.
    virtual bool listViewSupportsDraggingItems(ZRListView&) { return false; }
    virtual bool listViewWriteDraggedItemsToPasteboard(
        ZRListView&, const QList<std::shared_ptr<ZRQListItem>>&, QMimeData&)
    {
        return false;
    }
    virtual std::optional<quint32> listViewDragOperationMaskForLocal(ZRListView&, bool) { return std::nullopt; }
    // The drag image; may move the image's location and change the slide back.
    virtual std::optional<QImage> dragImageForListView(
        ZRListView&, const QList<std::shared_ptr<ZRQListItem>>&, QPointF*, bool*)
    {
        return std::nullopt;
    }
    virtual void listViewDragOperationEndedAt(
        ZRListView&, quint32, const QPoint&, const QList<std::shared_ptr<ZRQListItem>>&)
    {
    }
    virtual ZRListViewRow listViewItemForDropIndex(ZRListView&, qsizetype) { return {}; }
    virtual std::optional<quint32> listViewValidateDrop(ZRListView&, const QMimeData*, qsizetype)
    {
        return std::nullopt;
    }
    virtual std::optional<bool> listViewAcceptDrop(ZRListView&, const QMimeData*, qsizetype) { return std::nullopt; }
};

class ZRListViewDelegate {
public:
    virtual ~ZRListViewDelegate() = default;
    virtual void listViewDidAdjustWidth(ZRListView&, double, const std::shared_ptr<ZRQListItem>&) { }
    virtual void listViewDidAdjustTotalHeight(ZRListView&, double) { }
    virtual void listViewSelectionDidChange(ZRListView&) { }
    virtual void listViewDropIndexDidChange(ZRListView&, qsizetype, qsizetype) { }
};

// The stand-in of a row that has no view of its own: a text as a one-line
// label, a widget as it is, anything else an empty 10-point row, each inside
// a plain container. Not selectable.
class ZRListMagicItem : public ZRQListItem {
    Q_OBJECT
public:
    explicit ZRListMagicItem(ZRListViewRow representedObject);
    // A widget the data source gave stays the data source's.
    ~ZRListMagicItem() override;
    const ZRListViewRow& representedObject() const { return m_representedObject; }
    // 10 without subviews, else the height of the first.
    double magicHeight() const;

private:
    ZRListViewRow m_representedObject;
};

// The vertical list of the citation window's lists: each row's view stacked
// from the top at the list's full width, the list as high as its rows, one
// selected row, and an animated gap where a drag would drop.
class ZRListView : public QWidget {
    Q_OBJECT
public:
    static constexpr qsizetype notFound = -1;
    // Measuring a refresh repeats while the height grows, at most this often.
    static constexpr int maximumMeasuringPasses = 10;

    explicit ZRListView(QWidget* parent = nullptr);
    ~ZRListView() override;

    ZRListViewDataSource* dataSource() const { return m_dataSource; }
    void setDataSource(ZRListViewDataSource* dataSource) { m_dataSource = dataSource; }
    ZRListViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(ZRListViewDelegate* delegate) { m_delegate = delegate; }

    const QList<std::shared_ptr<ZRQListItem>>& allItems() const { return m_allItems; }
    bool avoidsEmptySelection() const { return m_avoidsEmptySelection; }
    void setAvoidsEmptySelection(bool avoids) { m_avoidsEmptySelection = avoids; }

    void refreshLayoutWithAnimation(bool animate);
    bool isRefreshingLayout() const { return m_refreshingLayout; }
    // The measuring passes of the last refresh.
    int lastMeasuringPassCount() const { return m_lastMeasuringPasses; }

    std::shared_ptr<ZRQListItem> itemAtIndex(qsizetype index) const { return m_allItems.at(index); }
    qsizetype indexOfItem(const std::shared_ptr<ZRQListItem>& item) const;
    static bool itemIsSelectable(const std::shared_ptr<ZRQListItem>& item);
    // The selected row; none once it left the list.
    std::shared_ptr<ZRQListItem> selectedItem();
    void selectItem(const std::shared_ptr<ZRQListItem>& item);
    qsizetype selectedIndex();
    void selectItemAtIndex(qsizetype index);
    void selectNextItem();
    void selectPreviousItem();

    // Scrolls the enclosing scroll area until the row's view shows.
    void scrollItemToVisible(const std::shared_ptr<ZRQListItem>& item);

    std::shared_ptr<ZRListMagicItem> magicItemWithObject(const ZRListViewRow& object) const;
    double spacerHeightForDropIndex(qsizetype index) const;
    // The row under a point of the window; the row count below the last row.
    qsizetype itemIndexForWindowLocation(const QPointF& windowLocation) const;
    qsizetype dropIndex() const { return m_dropIndex; }
    void setDropIndex(qsizetype index);
    quint32 validateDropIndex(qsizetype index, const QMimeData* dragInfo);
    const std::shared_ptr<ZRQListItem>& dropItem() const { return m_dropItem; }
    // The sum of the rows' heights, without a row being moved, with the gap.
    double preferredHeight() const;

    // The drag a press and move at `position` (list coordinates) would start:
    // none while refreshing, without dragging support, off the rows or when
    // the data source declines to write the row.
    struct DragStart {
        QList<std::shared_ptr<ZRQListItem>> items;
        std::shared_ptr<QMimeData> mimeData;
        QImage image;
        QPointF imageLocation;
        bool slideBack = true;
        quint32 operationMask = 0;
    };
    std::optional<DragStart> prepareDragAt(const QPoint& position);
    const QList<std::shared_ptr<ZRQListItem>>& draggedItems() const { return m_draggedItems; }
    quint32 dragOperation() const { return m_dragOperation; }
    // What the drag under way may do, asked of the data source again.
    quint32 draggingSourceOperationMaskForLocal(bool local);
    // The drag's end: the data source hears of it and the list is idle again.
    void dragEndedAt(const QPoint& screenPoint, quint32 operation);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    double rowHeight(const std::shared_ptr<ZRQListItem>& item) const;
    bool isMovedRow(const std::shared_ptr<ZRQListItem>& item) const;
    void startDrag(const QPoint& position);
    static QString magicKey(const ZRListViewRow& row, qsizetype index);

    ZRListViewDataSource* m_dataSource = nullptr;
    ZRListViewDelegate* m_delegate = nullptr;
    QList<std::shared_ptr<ZRQListItem>> m_allItems;
    QHash<QString, std::shared_ptr<ZRListMagicItem>> m_magicItems;
    std::shared_ptr<ZRQListItem> m_selectedItem;
    bool m_avoidsEmptySelection = true;
    QList<std::shared_ptr<ZRQListItem>> m_draggedItems;
    quint32 m_dragOperation = 0;
    qsizetype m_dropIndex = notFound;
    std::shared_ptr<ZRQListItem> m_dropItem;
    bool m_refreshingLayout = false;
    bool m_shouldResetDropView = false;
    int m_lastMeasuringPasses = 0;
    QPoint m_pressPosition;
};
