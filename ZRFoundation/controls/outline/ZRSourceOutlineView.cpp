/*
 * Turns an item's depth and divider flag into the left edge that the base class uses to place,
 * paint and hit-test the row.
 */
#include "ZRFoundation/controls/outline/ZRSourceOutlineView.h"

#include <QtMath>

ZRSourceOutlineView::ZRSourceOutlineView(QWidget* parent)
    : ZROutlineView(parent)
{
    // The platform's own decoration of the outermost level would sit where
    // this view puts its cells.
    setRootIsDecorated(false);
    // One level's step, and also the width of the triangle's room.
    setIndentation(16);
}

int ZRSourceOutlineView::levelOfItem(const QModelIndex& item)
{
    int level = 0;
    for (QModelIndex parent = item.parent(); parent.isValid(); parent = parent.parent())
        ++level;
    return level;
}

qreal ZRSourceOutlineView::indentationForRow(const QModelIndex& item, int level) const
{
    if (level > 0) {
        const QVariant underDivider = item.siblingAtColumn(0).data(hasDividerAsParentRole);
        if (!underDivider.isValid() || underDivider.toBool())
            --level;
    }
    // With a step of 16, level 0 gives 20. Level 1 also gives 20, or 36 when the flag is false;
    // level 2 gives 36 or 52.
    return indentation() * level + ZR_SOURCELIST_INDENTATION;
}

std::optional<int> ZRSourceOutlineView::cellLeftForItem(const QModelIndex& index) const
{
    if (isOutlineCellHidden(index))
        return 1;
    return qRound(indentationForRow(index, levelOfItem(index)));
}

bool ZRSourceOutlineView::drawsOwnDisclosureTriangle(const QModelIndex& index) const
{
    return !isOutlineCellHidden(index);
}
