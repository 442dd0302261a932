#pragma once

#include <QByteArray>
#include <QHash>
#include <QMimeData>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStringList>
#include <QVariant>

#include <optional>

class QTreeView;
class ZROutlineViewDrop;

// Drag operations a delegate may allow, as flags.
enum ZRDragOperation : unsigned {
    ZRDragOperationNone = 0,
    ZRDragOperationCopy = 1,
    ZRDragOperationLink = 2,
    ZRDragOperationGeneric = 4,
    ZRDragOperationPrivate = 8,
    ZRDragOperationMove = 16,
    ZRDragOperationDelete = 32,
};

// What a drag brings to the outline view while it is validated: the number
// of the drag (the same through all validations of one drag), its data and
// the object it came from (none from another program).
struct ZROutlineViewDragInfo {
    qint64 sequenceNumber = 0;
    const QMimeData* pasteboard = nullptr;
    QObject* source = nullptr;
};

// The side that knows the items: it turns them into pasteboard data and
// back, decides whether a drop goes and where it lands, and carries it out.
class ZROutlineViewPasteboardHandlerDelegate {
public:
    virtual ~ZROutlineViewPasteboardHandlerDelegate();
    virtual QStringList supportedPasteboardTypes() = 0;
    // Type -> data for the items (outline indexes).
    virtual QHash<QString, QByteArray> encodeItemsInSupportedPasteboardTypes(const QModelIndexList& items) = 0;
    // None when the data cannot be decoded.
    virtual std::optional<QVariantList> decodeItemsForPasteboardType(const QString& type, const QByteArray& data) = 0;
    // To accept, set the drop's operation and validated items; the target
    // item and index may be moved.
    virtual bool validateDrop(ZROutlineViewDrop& drop) = 0;
    virtual bool performDrop(ZROutlineViewDrop& drop) = 0;
    virtual QTreeView* outlineView() const = 0;
    virtual void setOutlineView(QTreeView* view) = 0;
};

class ZROutlineViewPasteboardHandler;

// One drag and drop (kind 0) or paste (kind 1) in progress.
class ZROutlineViewDrop {
public:
    // The most data of one type that is handed to the delegate to decode:
    // larger data comes from no well-behaved program and is not read.
    static constexpr qsizetype maximumPasteboardDataSize = 1024 * 1024;

    explicit ZROutlineViewDrop(ZROutlineViewPasteboardHandler* handler);

    ZROutlineViewPasteboardHandler* pasteboardHandler() const { return m_handler; }
    unsigned kind() const { return m_kind; }
    void setKind(unsigned kind) { m_kind = kind; }
    const QMimeData* pasteboard() const { return m_pasteboard; }
    void setPasteboard(const QMimeData* pasteboard);
    QObject* dragSource() const { return m_dragSource.data(); }
    void setDragSource(QObject* source) { m_dragSource = source; }
    // Invalid: the root.
    QModelIndex targetItem() const { return m_targetItem; }
    void setTargetItem(const QModelIndex& item) { m_targetItem = item; }
    // The child index in the target item; -1 on the item itself.
    qint64 dropIndex() const { return m_dropIndex; }
    void setDropIndex(qint64 index) { m_dropIndex = index; }
    unsigned dragOperation() const { return m_dragOperation; }
    void setDragOperation(unsigned operation) { m_dragOperation = operation; }
    QVariantList validatedItems() const { return m_validatedItems; }
    void setValidatedItems(const QVariantList& items) { m_validatedItems = items; }

    bool dragSourceIsAnotherApplication() const;
    bool dragSourceIsAnotherWindow() const;
    bool dragSourceIsAnotherView() const;
    bool dragSourceIsSameView() const;

    bool hasItemsForPasteboardType(const QString& type) const;
    // Decoded once per type and kept; none when the pasteboard has no such
    // data, the data is too large, or the delegate cannot decode it.
    std::optional<QVariantList> itemsForPasteboardType(const QString& type);
    // How many times the delegate was asked to decode (for the handler's users).
    int decodeCount() const { return m_decodeCount; }

    QString description() const;

private:
    ZROutlineViewPasteboardHandler* m_handler;
    unsigned m_kind = 0;
    QPointer<const QMimeData> m_pasteboard;
    QPointer<QObject> m_dragSource;
    QPersistentModelIndex m_targetItem;
    qint64 m_dropIndex = -1;
    unsigned m_dragOperation = ZRDragOperationNone;
    QVariantList m_validatedItems;
    QHash<QString, QVariantList> m_decoded;
    int m_decodeCount = 0;
};

// Sits between an outline view's drag and drop and a delegate that knows
// the items. A drop lives through all validations of one drag, so its data is
// decoded once per type; accepting the drag carries it out and discards it.
// Main thread.
class ZROutlineViewPasteboardHandler : public QObject {
    Q_OBJECT
public:
    explicit ZROutlineViewPasteboardHandler(ZROutlineViewPasteboardHandlerDelegate* delegate);
    ~ZROutlineViewPasteboardHandler() override;

    ZROutlineViewPasteboardHandlerDelegate* delegate() const { return m_delegate; }

    // Lets the delegate's outline view take drags of the supported types and
    // routes them through this handler.
    void setUpPasteboardHandling();

    void copy();
    void paste();

    // The outline view's validation of a drag over the proposed item and
    // child index: the operation allowed (0: none). The target the delegate
    // settles on is shown as the drop target.
    unsigned validateDrop(const ZROutlineViewDragInfo& drag, const QModelIndex& proposedItem, qint64 proposedChildIndex);
    // Carries out the drop validated last; NO without one, or when the
    // delegate refused it at its last validation.
    bool acceptDrop();
    // The items' data on the pasteboard; NO (and the pasteboard untouched)
    // when the delegate encodes nothing.
    bool writeItemsToPasteboard(const QModelIndexList& items, QMimeData& pasteboard);

    ZROutlineViewDrop* currentDrop() const { return m_currentDrop.get(); }
    // Where the outline view shows the drop: the item, and the child index
    // (-1 on the item).
    QModelIndex shownDropItem() const { return m_shownDropItem; }
    qint64 shownDropIndex() const { return m_shownDropIndex; }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ZROutlineViewPasteboardHandlerDelegate* m_delegate;
    std::unique_ptr<ZROutlineViewDrop> m_currentDrop;
    bool m_currentDropAccepted = false;
    qint64 m_dragNumber = -1;
    qint64 m_nextDragNumber = 0;
    QPersistentModelIndex m_shownDropItem;
    qint64 m_shownDropIndex = -1;
};

// Selection of an outline view by items.
namespace zr::outline {

// The item of the selected row (the current one among several); invalid
// without a selection.
QModelIndex selectedItem(const QTreeView& view);
// The items of all selected rows in row order.
QModelIndexList selectedItems(const QTreeView& view);
// The same, leaving out rows without an item.
QModelIndexList allSelectedItems(const QTreeView& view);
// Without extending everything is deselected first; an item without a row
// (collapsed away, or of another model) selects nothing.
void selectItem(QTreeView& view, const QModelIndex& item, bool extendingSelection);
void selectItems(QTreeView& view, const QModelIndexList& items, bool extendingSelection);
// The item alone, scrolled into view.
void selectItem(QTreeView& view, const QModelIndex& item);
void scrollSelectedItemToVisible(QTreeView& view);
// Whether the item is shown as a row (all its ancestors expanded).
bool itemHasRow(const QTreeView& view, const QModelIndex& item);

// A list of identifiers as pasteboard data (one UTF-8 line each), and back:
// at most maximumIdentifiers lines of data no larger than the drop's limit;
// none for anything larger or not UTF-8. Empty lines are skipped.
inline constexpr qsizetype maximumIdentifiers = 10000;
QByteArray encodeIdentifiers(const QStringList& identifiers);
std::optional<QStringList> decodeIdentifiers(const QByteArray& data);

} // namespace zr::outline
