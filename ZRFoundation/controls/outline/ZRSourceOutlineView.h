#pragma once

#include "ZRFoundation/controls/outline/ZROutlineView.h"

// The indentation of a source list's outermost level, in points.
inline constexpr double ZR_SOURCELIST_INDENTATION = 20.0;

// The source list's outline view: every row's cell starts the source-list
// indentation further in than its level's indentation, and a row below the
// outermost level is one level less deep, unless its item says it does not
// stand under a divider (the data of hasDividerAsParentRole false). A
// hidden outline cell still takes the whole row. The disclosure triangles are
// drawn in the room left of each cell and open and close their rows.
class ZRSourceOutlineView : public ZROutlineView {
    Q_OBJECT
public:
    explicit ZRSourceOutlineView(QWidget* parent = nullptr);

    // A boolean: whether the item stands under a divider (true, the same as
    // no answer) or not (false).
    static constexpr int hasDividerAsParentRole = Qt::UserRole + 0x5D1;

    // The indentation of the item's row at its level (0 outermost) in points.
    qreal indentationForRow(const QModelIndex& item, int level) const;
    // The item's level: 0 for the items at the root.
    static int levelOfItem(const QModelIndex& item);

protected:
    std::optional<int> cellLeftForItem(const QModelIndex& index) const override;
    bool drawsOwnDisclosureTriangle(const QModelIndex& index) const override;
};
