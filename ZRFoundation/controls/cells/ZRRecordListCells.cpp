/*
 * Fills and draws source-list rows made of an icon, a name and a count of publications. Each
 * setObjectValue first offers the value to takeString, which renames the row and nothing else;
 * otherwise the record is unwrapped, kept, and its title passed to takeTitle. drawInterior works
 * inwards from both ends: icon at the left, count at the right, title in what remains. It must
 * store the drawing state before that, because currentTextAttributes reads it back from
 * cellState().
 */
#include "ZRFoundation/controls/cells/ZRRecordListCells.h"

#include "ZRFoundation/controls/cells/ZRImageTextCell.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/records/ZRKeyword.h"

#include <QPainter>

#include <cmath>

QVariant ZRRecordListCell::objectValue() const
{
    return hasRecord() ? QVariant(name()) : QVariant();
}

bool ZRRecordListCell::takeString(const QVariant& value)
{
    // Only an exact QString is taken; a number, though convertible, goes on to the record path. A
    // true result tells the caller to stop, so record, icon and count stay as they were.
    if (value.metaType() != QMetaType::fromType<QString>())
        return false;
    setName(value.toString());
    return true;
}

void ZRRecordListCell::takeTitle(const QString& title)
{
    // The qualified call skips the subclass override, which would take the title for a plain
    // string value. A null title still goes to the base as the value but leaves the name alone; an
    // empty, non-null one replaces the name.
    ZRCell::setObjectValue(title);
    if (!title.isNull())
        setName(title);
}

ZRTextAttributes ZRRecordListCell::currentTextAttributes() const
{
    if (cellState().highlighted)
        return {zr::cells::systemFontOfSize(fontPointSize(), true), Qt::white};
    return {zr::cells::systemFontOfSize(fontPointSize()), textColor()};
}

ZRTextAttributes ZRRecordListCell::countAttributes() const
{
    return {zr::cells::systemFontOfSize(fontPointSize() - 2), QColor::fromRgbF(0.75f, 0.75f, 0.75f, 1.0f)};
}

void ZRRecordListCell::drawInterior(QPainter& painter, const QRectF& cellFrame, const ZRCellState& state)
{
    setDrawingState(state);
    m_lastIconRect = m_lastCountRect = m_lastTitleRect = QRectF();
    QRectF frame = cellFrame;
    const auto cut = [&](qreal width, bool fromLeft) { return cutSlice(&painter, frame, width, fromLeft, true); };
    const QRectF whole = frame;
    const QImage picture = icon();
    if (!picture.isNull() && (!m_divider || drawsIconOnHeadings())) {
        const QSizeF size = picture.deviceIndependentSize();
        const QRectF slice = cut(size.width() + 3, true);
        m_lastIconRect = zr::cells::integral(
            QRectF(slice.x() + 3, centredY(slice, whole, size.height()), size.width(), size.height()));
        zr::cells::drawImage(painter, picture, m_lastIconRect);
    }
    if (m_publicationCount > 0 && !state.highlighted) {
        const ZRTextAttributes attributes = countAttributes();
        const QString text = QString::number(m_publicationCount);
        const QSizeF size = zr::cells::sizeOfText(text, attributes);
        // The slot is at least 2 points wider than the digits are high and grows with long
        // numbers: text 20 by 12 gives max(14, 28) = 28, text 4 by 12 gives max(14, 12) = 14. With
        // 3 points at each side the first cuts 34.
        const qreal b = std::max(size.height() + 2, size.width() + size.height() / 2 + 2);
        const QRectF slice = cut(6 + b, false);
        m_lastCountRect = QRectF(slice.x() + 3 + (b - size.width()) / 2, centredY(slice, whole, size.height()),
            size.width(), size.height());
        // Centred in the whole slot, so the digits never meet its edge.
        zr::cells::drawText(painter, text,
            QRectF(slice.x() + 3, m_lastCountRect.y(), b, m_lastCountRect.height()), attributes, Qt::AlignHCenter);
    }
    const ZRTextAttributes attributes = currentTextAttributes();
    const QString title = zr::cells::displayLine(name());
    // Together the two adjustments take 5 points at the left, 2 at the right and 1 at top and
    // bottom.
    const QRectF rect = centredOnTitle(frame.adjusted(2, 1, -2, -1).adjusted(3, 0, 0, 0), title, attributes);
    m_lastTitleRect = rect;
    if (state.highlighted && !title.isEmpty()) {
        // The selected title's dark shadow, one point below.
        ZRTextAttributes shadow = attributes;
        shadow.color = QColor::fromRgbF(0, 0, 0, 0.5f);
        zr::cells::drawText(painter, title, rect.translated(0, 1), shadow);
    }
    zr::cells::drawText(painter, title, rect, attributes);
}

QString ZRRecordListCell::accessibleText() const
{
    QStringList parts {zr::cells::displayLine(name())};
    // The count is given for a selected row too, although drawInterior leaves it out there.
    if (m_publicationCount > 0)
        parts << QString::number(m_publicationCount);
    return zr::cells::joinedAccessibleText(parts);
}

// --- The three records

std::unique_ptr<ZRCell> ZRSourcesCell::copy() const
{
    return std::unique_ptr<ZRCell>(new ZRSourcesCell(*this));
}

void ZRSourcesCell::setObjectValue(const QVariant& value)
{
    if (takeString(value))
        return;
    const auto publication = zr::cells::objectFromValue<ZRPublication>(value);
    // Without a publication in the value the row keeps its former record, title, icon and count.
    if (!publication)
        return;
    m_publication = publication;
    takeTitle(publication->title());
    setIcon(zr::cells::cachedNamedImage(publication->unflaggedIcon()));
    setPublication_count(publication->publication_count());
}

std::unique_ptr<ZRCell> ZRAuthorCell::copy() const
{
    return std::unique_ptr<ZRCell>(new ZRAuthorCell(*this));
}

void ZRAuthorCell::setObjectValue(const QVariant& value)
{
    if (takeString(value))
        return;
    const auto author = zr::cells::objectFromValue<ZRAuthor>(value);
    if (!author)
        return;
    m_author = author;
    takeTitle(author->standard_name());
    setIcon(zr::cells::cachedNamedImage(authorIconName));
    setPublication_count(author->publication_count());
}

std::unique_ptr<ZRCell> ZRKeywordCell::copy() const
{
    return std::unique_ptr<ZRCell>(new ZRKeywordCell(*this));
}

void ZRKeywordCell::setObjectValue(const QVariant& value)
{
    if (takeString(value))
        return;
    const auto keyword = zr::cells::objectFromValue<ZRKeyword>(value);
    if (!keyword)
        return;
    m_keyword = keyword;
    // Icon and count are not set here, so a cell reused for another keyword carries the former
    // ones until the host sets them.
    takeTitle(keyword->name());
}
