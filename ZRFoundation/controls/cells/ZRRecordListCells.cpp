#include "ZRFoundation/controls/cells/ZRRecordListCells.h"

#include "ZRFoundation/controls/cells/ZRImageTextCell.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/records/ZRKeyword.h"

#include <QPainter>

#include <cmath>

ZRRecordListCell::ZRRecordListCell(const ZRRecordListCell& other)
    : ZRCell(other)
    , m_name(other.m_name)
    , m_icon(other.m_icon)
    , m_publicationCount(other.m_publicationCount)
    , m_divider(other.m_divider)
    , m_editable(other.m_editable)
    , m_fontPointSize(other.m_fontPointSize)
    , m_textColor(other.m_textColor)
    , m_drawsBackground(other.m_drawsBackground)
    , m_backgroundColor(other.m_backgroundColor)
    , m_state(other.m_state)
{
    m_name.detach();
}

QVariant ZRRecordListCell::objectValue() const
{
    return hasRecord() ? QVariant(m_name) : QVariant();
}

bool ZRRecordListCell::takeString(const QVariant& value)
{
    if (value.metaType() != QMetaType::fromType<QString>())
        return false;
    m_name = value.toString();
    return true;
}

void ZRRecordListCell::takeTitle(const QString& title)
{
    ZRCell::setObjectValue(title);
    if (!title.isNull())
        m_name = title;
}

ZRTextAttributes ZRRecordListCell::currentTextAttributes() const
{
    if (m_state.highlighted)
        return {zr::cells::systemFontOfSize(m_fontPointSize, true), Qt::white};
    return {zr::cells::systemFontOfSize(m_fontPointSize), m_textColor};
}

ZRTextAttributes ZRRecordListCell::countAttributes() const
{
    return {zr::cells::systemFontOfSize(m_fontPointSize - 2), QColor::fromRgbF(0.75f, 0.75f, 0.75f, 1.0f)};
}

void ZRRecordListCell::drawInterior(QPainter& painter, const QRectF& cellFrame, const ZRCellState& state)
{
    m_state = state;
    m_lastIconRect = m_lastCountRect = m_lastTitleRect = QRectF();
    QRectF frame = cellFrame;
    const auto cut = [&](qreal width, bool fromLeft) {
        width = std::clamp<qreal>(width, 0, std::max<qreal>(frame.width(), 0));
        QRectF slice = frame;
        slice.setWidth(width);
        if (fromLeft)
            frame.setLeft(frame.left() + width);
        else {
            slice.moveLeft(frame.right() - width);
            frame.setWidth(frame.width() - width);
        }
        if (m_drawsBackground)
            painter.fillRect(slice, m_backgroundColor);
        return slice;
    };
    const qreal fullHeight = frame.height();
    if (!m_icon.isNull() && (!m_divider || drawsIconOnHeadings())) {
        const QSizeF size = m_icon.deviceIndependentSize();
        const QRectF slice = cut(size.width() + 3, true);
        m_lastIconRect = zr::cells::integral(QRectF(
            slice.x() + 3, slice.y() + std::ceil((fullHeight - size.height()) / 2), size.width(), size.height()));
        zr::cells::drawImage(painter, m_icon, m_lastIconRect);
    }
    if (m_publicationCount > 0 && !state.highlighted) {
        const ZRTextAttributes attributes = countAttributes();
        const QString text = QString::number(m_publicationCount);
        const QSizeF size = zr::cells::sizeOfText(text, attributes);
        const qreal b = std::max(size.height() + 2, size.width() + size.height() / 2 + 2);
        const QRectF slice = cut(6 + b, false);
        m_lastCountRect = QRectF(slice.x() + 3 + (b - size.width()) / 2,
            slice.y() + std::ceil((fullHeight - size.height()) / 2), size.width(), size.height());
        zr::cells::drawText(painter, text, m_lastCountRect, attributes);
    }
    const ZRTextAttributes attributes = currentTextAttributes();
    const QString title = zr::cells::displayLine(m_name);
    QRectF rect = frame.adjusted(2, 1, -2, -1).adjusted(3, 0, 0, 0);
    const qreal titleHeight
        = zr::cells::sizeOfText(title.isEmpty() ? QStringLiteral(" ") : title, attributes).height();
    if (rect.height() > titleHeight) {
        const qreal difference = rect.height() - titleHeight;
        rect.setHeight(titleHeight);
        rect.translate(0, difference / 2);
    }
    m_lastTitleRect = rect;
    if (state.highlighted && !title.isEmpty()) {
        // The selected title's dark shadow, one point below.
        ZRTextAttributes shadow = attributes;
        shadow.color = QColor::fromRgbF(0, 0, 0, 0.5f);
        zr::cells::drawText(painter, title, rect.translated(0, 1), shadow);
    }
    zr::cells::drawText(painter, title, rect, attributes);
}

QSizeF ZRRecordListCell::textCellSize() const
{
    const ZRTextAttributes attributes = currentTextAttributes();
    const QString text = zr::cells::displayLine(m_name);
    const QSizeF size = zr::cells::sizeOfText(text.isEmpty() ? QStringLiteral(" ") : text, attributes);
    return {(text.isEmpty() ? 0 : size.width()) + 4, size.height()};
}

QSizeF ZRRecordListCell::cellSizeForBounds(const QRectF& bounds) const
{
    const QSizeF size = textCellSize();
    return {std::min(size.width(), bounds.width()), size.height()};
}

QRectF ZRRecordListCell::drawingRectForBounds(const QRectF& bounds) const
{
    QRectF rect = bounds.adjusted(2, 0, -2, 0);
    if (m_editingOrSelecting)
        return rect;
    const qreal height = cellSizeForBounds(bounds).height();
    if (rect.height() > height) {
        const qreal difference = rect.height() - height;
        rect.setHeight(height);
        rect.translate(0, difference / 2);
    }
    return rect;
}

QSizeF ZRRecordListCell::cellSize() const
{
    const QSizeF size = textCellSize();
    return {size.width() + (m_icon.isNull() ? 3 : m_icon.deviceIndependentSize().width() + 3), size.height()};
}

QRectF ZRRecordListCell::editingFrame(const QRectF& frame)
{
    QRectF rest = drawingRectForBounds(frame);
    m_editingOrSelecting = true;
    const qreal cutWidth = std::min(rest.width(), m_icon.isNull() ? 6 : m_icon.deviceIndependentSize().width() + 6);
    rest.setLeft(rest.left() + cutWidth);
    const QRectF editor = drawingRectForBounds(rest);
    m_editingOrSelecting = false;
    return editor;
}

QRectF ZRRecordListCell::titleRect(const QRectF& frame) const
{
    return const_cast<ZRRecordListCell*>(this)->editingFrame(frame);
}

QString ZRRecordListCell::accessibleText() const
{
    QStringList parts {zr::cells::displayLine(m_name)};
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
    takeTitle(keyword->name());
}
