/*
 * Paints one column header cell: a white background with border lines, then either a centred image
 * or an elided title with an optional sort arrow. The drawing entry point always lays down the
 * background first, and an image ends the drawing before any title or arrow is reached. Titles
 * take their font, colour and alignment from one attribute set shared by all cells, which drawing
 * also modifies. The geometry helpers are separate from the painting, so title and arrow positions
 * can be computed without a painter.
 */
#include "ZRFoundation/views/tables/ZRTableViewHeaderCell.h"

#include "ZRFoundation/foundation/ColorExtensions.h"
#include "ZRFoundation/views/drawing/ZRImageExtensions.h"
#include "platform/ui/ZRImageStore.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr qreal titleFontSize = 11;

QFont systemFontOfTitleSize(bool bold)
{
    QFont font = QApplication::font();
    font.setPointSizeF(titleFontSize);
    font.setBold(bold);
    return font;
}

// The platform's dark grey (white 1/3), which image headers take when not pressed.
QColor darkGrayColor() { return QColor::fromRgbF(1.0 / 3, 1.0 / 3, 1.0 / 3); }

// Loaded on first use and kept for the life of the process, so a null result from that first load
// stays null too.
const QImage& sortIndicatorImage()
{
    static const QImage image = zr::ui::namedImage(ZRTableViewHeaderCell::sortIndicatorImageName);
    return image;
}

} // namespace

ZRTableViewHeaderCell::ZRTableViewHeaderCell(const QString& title, Qt::Alignment alignment)
    : m_title(title)
    , m_alignment(alignment)
{
}

// The set is built once: only the first call's alignment counts, and later arguments are ignored.
// The reference is mutable, so a change made through it reaches every header cell.
ZRTableHeaderTextAttributes& ZRTableViewHeaderCell::headerTextAttributes(Qt::Alignment firstAlignment)
{
    static ZRTableHeaderTextAttributes shared {zr::darkGrayTextColor(), systemFontOfTitleSize(false),
        firstAlignment & Qt::AlignHorizontal_Mask};
    return shared;
}

QRectF ZRTableViewHeaderCell::columnTitleRect(const QRectF& frame, qreal titleHeight)
{
    // For a 100 by 24 frame at the origin and a title height of 14 this gives x 7, y 5, width 82.
    // The height stays the full 24, so draw() takes only the position and width and substitutes
    // the font height.
    return {frame.x() + 7, frame.y() + (frame.height() - titleHeight) / 2, frame.width() - 18, frame.height()};
}

QRectF ZRTableViewHeaderCell::columnTitleRectForCellFrame(const QRectF& frame) const
{
    const QFontMetricsF metrics(headerTextAttributes(m_alignment).font);
    return columnTitleRect(frame, metrics.height());
}

QRectF ZRTableViewHeaderCell::sortIndicatorRectForBounds(const QRectF& frame)
{
    // Without the image a 9 by 6 size stands in, so the rectangle is never empty. In a 100 by 24
    // frame that gives (85.5, 9, 9, 6), which toAlignedRect() widens to whole pixels: (85, 9, 10,
    // 6).
    const QSizeF size = sortIndicatorImage().isNull() ? QSizeF(9, 6) : sortIndicatorImage().deviceIndependentSize();
    const qreal x0 = frame.x() + frame.width() - 10;
    const qreal yc = frame.y() + frame.height() / 2;
    return QRectF(QRectF(x0 - size.width() / 2, yc - size.height() / 2, size.width(), size.height()).toAlignedRect());
}

void ZRTableViewHeaderCell::drawBackground(QPainter* painter, const QRectF& frame)
{
    painter->save();
    painter->fillRect(frame, Qt::white);
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setClipRect(frame);
    painter->setPen(QPen(zr::tableViewBorderColor(), 1));
    const qreal separator = frame.right() - 1;
    painter->drawLine(QPointF(separator, frame.top() + 3), QPointF(separator, frame.bottom() - 3));
    // The pen is 2 wide and centred on the bottom edge, so the clip cuts off its outer half.
    painter->setPen(QPen(zr::tableViewBorderColor(), 2));
    painter->drawLine(QPointF(frame.left(), frame.bottom()), QPointF(frame.right(), frame.bottom()));
    painter->restore();
}

QImage ZRTableViewHeaderCell::shownImage(bool highlighted) const
{
    if (highlighted && !m_alternateImage.isNull())
        return zr::views::imageByAddingDarkTextColor(m_alternateImage);
    // Pressed without an alternate image, the header keeps what it showed.
    if (!m_baseImage.isNull())
        return zr::views::imageByAddingColor(m_baseImage, darkGrayColor());
    return m_image;
}

void ZRTableViewHeaderCell::draw(
    QPainter* painter, const QRectF& frame, bool highlighted, std::optional<bool> ascending, int priority) const
{
    drawBackground(painter, frame);
    painter->save();
    painter->setClipRect(frame);
    if (!m_image.isNull() || !m_baseImage.isNull()) {
        // An image header shows no title and no sort indicator.
        const QImage image = shownImage(highlighted);
        if (!image.isNull()) {
            const QSizeF size = image.deviceIndependentSize();
            painter->drawImage(QRectF(frame.center().x() - size.width() / 2, frame.center().y() - size.height() / 2,
                                   size.width(), size.height()),
                image);
        }
        painter->restore();
        return;
    }
    ZRTableHeaderTextAttributes& attributes = headerTextAttributes(m_alignment);
    // Set on every draw because the attributes are shared: a bold font left by a pressed cell
    // would otherwise carry over to the next one.
    attributes.font = systemFontOfTitleSize(highlighted);
    painter->setFont(attributes.font);
    painter->setPen(attributes.foreground);
    const QFontMetricsF metrics(attributes.font);
    const QRectF titleRect = columnTitleRect(frame, metrics.height());
    const QString title = metrics.elidedText(m_title, Qt::ElideMiddle, titleRect.width());
    painter->drawText(QRectF(titleRect.x(), titleRect.y(), titleRect.width(), metrics.height()),
        int(attributes.alignment) | Qt::AlignVCenter, title);
    painter->restore();
    if (ascending)
        drawSortIndicator(painter, frame, *ascending, priority);
}

void ZRTableViewHeaderCell::drawSortIndicator(QPainter* painter, const QRectF& frame, bool ascending, int priority)
{
    // Only the primary sort key, priority 0, gets an arrow; a column that is second in the sort
    // shows none.
    if (priority > 0)
        return;
    const QRectF rect = sortIndicatorRectForBounds(frame);
    const QImage arrow = zr::views::imageByAddingDarkTextColor(sortIndicatorImage());
    painter->save();
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter->setOpacity(1.0);
    if (!arrow.isNull()) {
        const QSizeF size = arrow.deviceIndependentSize();
        // Centred again at the arrow's own size, since drawing into the pixel-aligned rectangle
        // could stretch it.
        const QRectF target(rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2, size.width(),
            size.height());
        // Descending turns the arrow upside down about its own middle.
        painter->drawImage(target, ascending ? arrow : arrow.mirrored(false, true));
    }
    painter->restore();
}
