/*
 * Reduces the texts to one line each, then lays out, draws and hit-tests an icon with a title and
 * subtitle. The rectangles form a chain: the title's starts from the icon's width and the
 * subtitle's from the title's, through virtual calls, so an override early in the chain moves what
 * follows. Drawing and hit testing ask for the same rectangles and therefore agree.
 */
#include "ZRFoundation/controls/cells/ZRImageTextCell.h"

#include "ZRFoundation/foundation/Filtering.h"
#include "platform/ui/ZRGeometry.h"

#include <QPainter>

ZRImageTextCell::ZRImageTextCell()
{
    setup();
}

ZRImageTextCell::ZRImageTextCell(Bare)
{ }

void ZRImageTextCell::setup()
{
    m_insetSize = QSizeF(10, 0);
    m_titleSize = 14;
    m_subtitleSize = 12;
    m_iconMargin = 10;
    m_subtitleMargin = 2;
    m_titleMargin = 0;
    m_rightMargin = 0;
}

std::unique_ptr<ZRCell> ZRImageTextCell::copy() const
{
    // Plain new is needed because the copy constructor is protected and make_unique could not
    // reach it.
    return std::unique_ptr<ZRCell>(new ZRImageTextCell(*this));
}

void ZRImageTextCell::setObjectValue(const QVariant& value)
{
    ZRCell::setObjectValue(value);
    setTitle(value.isNull() ? QString() : value.toString());
}

namespace {

// One line: breaks become blanks, tabs go, and runs of blanks become one.
QString imageTextCellLine(const QString& text)
{
    // Null stays null so that a caller can tell a missing title from an empty one, as
    // ZRPublicationCell does for its fallback title.
    if (text.isNull())
        return {};
    const QString flat = zr::stringByRemovingReturnsAndTabs(text);
    QString out;
    out.reserve(flat.size());
    for (const QChar c : flat) {
        // Compares with what was already written, so "a   b" becomes "a b"; a single blank at
        // either end stays.
        if (c == QLatin1Char(' ') && out.endsWith(QLatin1Char(' ')))
            continue;
        out += c;
    }
    return out;
}

} // namespace

void ZRImageTextCell::setTitle(const QString& title)
{
    m_title = imageTextCellLine(title);
}

void ZRImageTextCell::setSubtitle(const QString& subtitle)
{
    m_subtitle = imageTextCellLine(subtitle);
}

QRectF ZRImageTextCell::iconRectForBounds(const QRectF& bounds) const
{
    const QImage image = icon();
    if (image.isNull())
        return {};
    const QRectF inset = zr::ui::insetRect(bounds, m_insetSize.width(), m_insetSize.height());
    const QSizeF size = image.deviceIndependentSize();
    return zr::cells::integral(
        QRectF(inset.x(), inset.y() + inset.height() / 2 - size.height() / 2, size.width(), size.height()));
}

// With no inset, a 300 by 40 cell at x 50, an icon 32 wide, a margin of 4 and a text 14 high, x is
// 50 + 32 + 4 = 86, the width 300 - 36 = 264, and y runs from 6 to 20, the middle. Without an icon
// its width counts as 0, but the margin still applies.
QRectF ZRImageTextCell::titleRectForBounds(const QRectF& bounds) const
{
    const QRectF inset = zr::ui::insetRect(bounds, m_insetSize.width(), m_insetSize.height());
    const qreal height = zr::cells::sizeOfText(m_title, titleAttributes()).height();
    const qreal x = inset.x() + iconRectForBounds(bounds).width() + m_iconMargin;
    // The title's x counts from the cell's own left edge, so a cell in a
    // column or an indented row keeps the width it has at the view's edge.
    const qreal width = inset.width() - (x - bounds.x()) - m_rightMargin;
    return zr::cells::integral(QRectF(x, inset.y() + m_titleMargin + inset.height() / 2 - height, width, height));
}

QRectF ZRImageTextCell::subtitleRectForBounds(const QRectF& bounds) const
{
    const QRectF title = titleRectForBounds(bounds);
    const qreal height = zr::cells::sizeOfText(m_subtitle, subtitleAttributes()).height();
    return zr::cells::integral(QRectF(title.x(), title.y() + title.height() + m_subtitleMargin, title.width(), height));
}

ZRTextAttributes ZRImageTextCell::titleAttributes() const
{
    return {zr::cells::systemFontOfSize(m_titleSize), m_state.highlighted ? QColor(Qt::white) : QColor(Qt::black)};
}

ZRTextAttributes ZRImageTextCell::subtitleAttributes() const
{
    return {zr::cells::systemFontOfSize(m_subtitleSize), m_state.highlighted ? QColor(Qt::white) : QColor(Qt::gray)};
}

void ZRImageTextCell::drawIconTitleAndSubtitle(QPainter& painter, const QRectF& frame)
{
    zr::cells::drawImage(painter, icon(), iconRectForBounds(frame));
    zr::cells::drawText(painter, m_title, titleRectForBounds(frame), titleAttributes());
    zr::cells::drawText(painter, m_subtitle, subtitleRectForBounds(frame), subtitleAttributes());
}

void ZRImageTextCell::drawInterior(QPainter& painter, const QRectF& frame, const ZRCellState& state)
{
    // Has to come first: titleAttributes and subtitleAttributes read the highlight from m_state,
    // not from a parameter.
    m_state = state;
    drawIconTitleAndSubtitle(painter, frame);
}

int ZRImageTextCell::hitTest(const QPointF& point, const QRectF& frame) const
{
    // The title is tested first because it alone can answer with the editable area.
    if (titleRectForBounds(frame).contains(point))
        return m_enabled ? ZRCellHit::ContentArea | ZRCellHit::EditableTextArea : ZRCellHit::ContentArea;
    if (subtitleRectForBounds(frame).contains(point) || iconRectForBounds(frame).contains(point))
        return ZRCellHit::ContentArea;
    return ZRCellHit::None;
}

QString ZRImageTextCell::accessibleText() const
{
    return zr::cells::joinedAccessibleText({m_title, m_subtitle});
}

namespace zr::cells {

QString joinedAccessibleText(const QStringList& parts)
{
    QStringList shown;
    for (const QString& part : parts) {
        // Parts of blanks alone are dropped and the others trimmed: "A", " ", "B " gives "A, B".
        if (!part.trimmed().isEmpty())
            shown.append(part.trimmed());
    }
    return shown.join(QStringLiteral(", "));
}

} // namespace zr::cells
