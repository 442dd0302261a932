/*
 * Shows rows of collections, plug-ins and headings by copying a model object's values into the
 * cell and then painting them from the edges inwards. setObjectValue fills the fields, and
 * drawInterior later hands one running frame from painter to painter. Each painter narrows that
 * frame, so the order of the calls is the layout, and the title comes last to take what is left.
 * The painters read the selection through cellState(), so the drawing state must be set before
 * they run. The plug-in cell changes only how values are taken and reuses all the drawing.
 */
#include "ZRFoundation/controls/cells/ZRCollectionCell.h"

#include "ZRFoundation/controls/cells/ZRImageTextCell.h"
#include "ZRFoundation/foundation/ColorExtensions.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/plugins/ZRPlugin.h"
#include "ZRFoundation/views/drawing/ZRImageExtensions.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// Takes only a pointer of exactly this type; unlike for collections, a ZRManagedObject pointer is
// not cast.
std::shared_ptr<ZRPlugin> pluginFromCellValue(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<std::shared_ptr<ZRPlugin>>())
        return value.value<std::shared_ptr<ZRPlugin>>();
    return nullptr;
}

bool isStringValue(const QVariant& value)
{
    // Compares the exact type, so a number that QVariant could convert to a string is not taken
    // for a heading.
    return value.metaType() == QMetaType::fromType<QString>();
}

} // namespace

ZRCollectionCell::ZRCollectionCell() = default;

std::unique_ptr<ZRCell> ZRCollectionCell::copy() const
{
    // The copy constructor is protected, so std::make_unique could not call it. The copy shares
    // the collection with this cell.
    return std::unique_ptr<ZRCell>(new ZRCollectionCell(*this));
}

void ZRCollectionCell::takeCollection(const std::shared_ptr<ZRCollection>& collection)
{
    m_collection = collection;
    const QString text = collection->name();
    m_value = text;
    // Calls the base by name: the override would take the string for a heading and drop the
    // collection just stored.
    ZRCell::setObjectValue(text);
    if (!text.isNull())
        setName(text);
}

void ZRCollectionCell::setObjectValue(const QVariant& value)
{
    // A cell can serve many rows, so a heading resets everything the last collection left behind,
    // badges and hover parts included.
    if (isStringValue(value)) {
        setName(value.toString());
        m_value = value;
        ZRCell::setObjectValue(value);
        m_collection = nullptr;
        m_initial = QString();
        m_hoverText = QString();
        m_hoverIcon = QImage();
        setIcon(QImage());
        m_divider = true;
        m_isPrivate = false;
        m_processing = false;
        m_progress = 0;
        m_updateCount = 0;
        return;
    }
    const auto collection = zr::cells::objectFromValue<ZRCollection>(value);
    // A null collection pointer ends here as well, before any field has changed.
    if (!collection)
        return;
    takeCollection(collection);
    m_initial = QString();
    m_hoverText = QString();
    m_hoverIcon = QImage();
    // The name is looked up in its unselected form here; iconToDraw() repeats the lookup with the
    // selection known at drawing time.
    QImage picture = collection->icon();
    if (picture.isNull()) {
        // The host's own picture when it has one, else the image set's.
        const QString imageName = imageNameForIconName(collection->icon_name(), false);
        picture = imageName.isEmpty() ? QImage() : zr::cells::cachedNamedImage(imageName);
    }
    setIcon(picture);
    // These are copies: a later change in the collection shows only once the value is set again or
    // a setter is called.
    m_divider = collection->isDivider();
    m_isPrivate = collection->isPrivate();
    m_progress = collection->progress();
    m_processing = collection->processing();
    m_updateCount = collection->update_count();
}

QVariant ZRCollectionCell::objectValue() const
{
    return m_collection ? QVariant(name()) : m_value;
}

ZRTextAttributes ZRCollectionCell::currentTextAttributes() const
{
    const qreal p = fontPointSize();
    if (m_divider || !m_collection) {
        QColor heading = zr::darkGrayTextColor();
        heading.setAlphaF(0.65f);
        // With p at 12 a heading is 11 points bold. If p - 1 is not positive, systemFontOfSize
        // keeps the application font's size.
        return {zr::cells::systemFontOfSize(p - 1, true), heading};
    }
    // White for any highlighted row, whether or not the view has the focus; the initial column is
    // stricter.
    return {zr::cells::systemFontOfSize(p), cellState().highlighted ? QColor(Qt::white) : textColor()};
}

void ZRCollectionCell::drawInterior(QPainter& painter, const QRectF& cellFrame, const ZRCellState& state)
{
    setDrawingState(state);
    m_drawnParts.clear();
    // A working copy that shrinks with each part; painters cutting from the same side stack
    // inwards in the order they run.
    QRectF frame = cellFrame;
    const auto run = [&](const char* part, QRectF (ZRCollectionCell::*painterStep)(QPainter&, QRectF&)) {
        (this->*painterStep)(painter, frame);
        m_drawnParts << QString::fromLatin1(part);
    };
    // Tests for null, not empty: an empty initial still runs its painter, which reserves the
    // column and draws nothing, and the part is still recorded.
    if (!m_initial.isNull())
        run("initial", &ZRCollectionCell::drawInitialWithFrame);
    if (!m_hoverText.isNull())
        run("hoverText", &ZRCollectionCell::drawHoverTextWithFrame);
    if (!m_hoverIcon.isNull())
        run("hoverIcon", &ZRCollectionCell::drawHoverIconWithFrame);
    // The stored icon decides whether there is an icon part at all; the painter then draws
    // iconToDraw(), which may be another picture on a selected row.
    if (!icon().isNull())
        run("icon", &ZRCollectionCell::drawIconWithFrame);
    // A waiting count outranks the progress of a reload under way.
    if (!m_divider && m_updateCount >= 1)
        run("count", &ZRCollectionCell::drawCountBatchWithFrame);
    else if (!m_divider && m_processing)
        run("progress", &ZRCollectionCell::drawProgressWithFrame);
    else if (!m_divider && m_isPrivate)
        run("private", &ZRCollectionCell::drawPrivateBatchWithFrame);
    run("title", &ZRCollectionCell::drawTitleWithFrame);
}

QRectF ZRCollectionCell::drawInitialWithFrame(QPainter& painter, QRectF& frame)
{
    // Cut before the test for an empty text, so rows with and without an initial keep their icons
    // and titles aligned.
    const QRectF slice = cutSlice(&painter, frame, 15, true, true);
    if (m_initial.isEmpty())
        return {};
    ZRTextAttributes attributes = currentTextAttributes();
    attributes.color = cellState().highlighted && cellState().firstResponder ? QColor(Qt::white) : zr::grayTextColor();
    const QString text = zr::cells::displayLine(m_initial);
    const QSizeF size = zr::cells::sizeOfText(text, attributes);
    QRectF rect = slice.adjusted(2, 1, -2, -1);
    // Centres the line, then lifts it by one point. In a slice 24 high the inset leaves 22; a text
    // 14 high moves down 4 and up 1, so it starts 4 below the slice's top.
    if (rect.height() > size.height()) {
        const qreal difference = rect.height() - size.height();
        rect.setHeight(size.height());
        rect.translate(0, difference / 2);
    }
    rect = zr::cells::integral(rect.translated(0, -1));
    zr::cells::drawText(painter, text, rect, attributes);
    return rect;
}

QRectF ZRCollectionCell::drawHoverTextWithFrame(QPainter& painter, QRectF& frame)
{
    const ZRTextAttributes attributes = currentTextAttributes();
    const QString text = zr::cells::displayLine(m_hoverText);
    const QSizeF size = zr::cells::sizeOfText(text, attributes);
    const qreal w = size.width();
    const qreal h = size.height();
    // Same width rule as the count pill. A text 20 by 14 gives max(16, 29) = 29 and a slice of 35,
    // with 3 points free on either side; a text 5 wide gets the minimum of 16.
    const qreal b = std::max(h + 2, w + h / 2 + 2);
    // cutSlice changes the running frame, so the uncut one is kept for the vertical centring.
    const QRectF whole = frame;
    const QRectF slice = cutSlice(&painter, frame, 6 + b, false, false);
    const QRectF slot(slice.x() + 3, centredY(slice, whole, h), b, h);
    // Centred in the whole slot, which is wider than the text: (b - w) / 2 in.
    zr::cells::drawText(painter, text, slot, attributes, Qt::AlignHCenter);
    return slot;
}

QRectF ZRCollectionCell::drawHoverIconWithFrame(QPainter& painter, QRectF& frame)
{
    const QSizeF size = m_hoverIcon.deviceIndependentSize();
    const QRectF whole = frame;
    // The image's width plus a margin of 3 points on each side.
    const QRectF slice = cutSlice(&painter, frame, 6 + size.width(), false, false);
    const QRectF rect
        = zr::cells::integral(QRectF(slice.x() + 3, centredY(slice, whole, size.height()), size.width(), size.height()));
    zr::cells::drawImage(painter, m_hoverIcon, rect);
    return rect;
}

QString ZRCollectionCell::imageNameForIconName(const QString& iconName, bool highlighted)
{
    QString name = iconName;
    // Only the final extension goes ("name.png" is the image "name"); a name
    // that still reads as a path is no image-set name at all.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot in first place is not an extension, so ".png" stays whole, while "a.b.png" becomes
    // "a.b".
    if (dot > 0)
        name.truncate(dot);
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return {};
    // Runs after the extension is gone, so "List-N.png" is recognised and becomes "List-S" on a
    // selected row.
    if (highlighted && name.endsWith(QLatin1String("-N")))
        name.replace(name.size() - 1, 1, QLatin1Char('S'));
    return name;
}

QImage ZRCollectionCell::iconToDraw() const
{
    if (m_collection) {
        // Looked up at each drawing because the selection can change without a new value. The
        // named image comes before the stored icon, which steps in when the set has no such entry,
        // for instance no "-S" variant.
        const QString name = imageNameForIconName(m_collection->icon_name(), cellState().highlighted);
        const QImage named = name.isEmpty() ? QImage() : zr::cells::cachedNamedImage(name);
        if (!named.isNull())
            return named;
    }
    return icon();
}

QRectF ZRCollectionCell::drawIconWithFrame(QPainter& painter, QRectF& frame)
{
    const QImage image = iconToDraw();
    const QSizeF size = image.deviceIndependentSize();
    const QRectF whole = frame;
    // Only a leading margin of 3: a 16-point icon takes 19, and the title brings its own inset.
    const QRectF slice = cutSlice(&painter, frame, size.width() + 3, true, true);
    const QRectF rect
        = zr::cells::integral(QRectF(slice.x() + 3, centredY(slice, whole, size.height()), size.width(), size.height()));
    zr::cells::drawImage(painter, image, rect);
    return rect;
}

QRectF ZRCollectionCell::drawCountBatchWithFrame(QPainter& painter, QRectF& frame)
{
    const QString text = QString::number(m_updateCount);
    QFont font(QStringLiteral("Helvetica"));
    font.setPointSizeF(fontPointSize());
    const bool selected = cellState().highlighted;
    const ZRTextAttributes attributes{font, selected ? QColor(Qt::white) : zr::darkGrayTextColor()};
    const QSizeF size = zr::cells::sizeOfText(text, attributes);
    const qreal w = size.width();
    const qreal h = size.height();
    const qreal r = h / 2;
    // Never narrower than h + 2, so one digit does not make the pill taller than wide. At h = 14 a
    // digit 7 wide gives 16, and three digits 21 wide give 30.
    const qreal b = std::max(h + 2, w + r + 2);
    const QRectF whole = frame;
    const QRectF slice = cutSlice(&painter, frame, 6 + b, false, true);
    const QRectF badge(slice.x() + 3, centredY(slice, whole, h), b, h);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(selected ? zr::tableViewBatchHighlightedColor() : zr::tableViewBatchColor());
    // A radius of half the height turns both ends into half circles.
    painter.drawRoundedRect(badge, r, r);
    painter.restore();
    zr::cells::drawText(painter, text, badge, attributes, Qt::AlignHCenter);
    return badge;
}

QRectF ZRCollectionCell::drawProgressWithFrame(QPainter& painter, QRectF& frame)
{
    const QRectF whole = frame;
    // 14 points for the ring and 3 on either side.
    const QRectF slice = cutSlice(&painter, frame, 20, false, true);
    const QRectF rect(slice.x() + 3, centredY(slice, whole, 14), 14, 14);
    const bool selected = cellState().highlighted;
    if (m_progress < 0) {
        const QImage spinner = selected
            ? zr::views::imageByAddingWhiteColor(zr::cells::cachedNamedImage(QStringLiteral("ListSC-Spinner-Template")))
            : zr::cells::cachedNamedImage(QStringLiteral("cell_spinner"));
        zr::cells::drawImage(painter, spinner, rect);
        return rect;
    }
    const QColor color = selected ? QColor(Qt::white) : zr::darkGrayIconColor();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(rect);
    // Up to one percent only the ring shows.
    if (m_progress > 0.01) {
        // The wedge grows clockwise from twelve o'clock.
        QPainterPath wedge;
        wedge.moveTo(rect.center());
        // Qt counts angles anticlockwise from three o'clock, so the arc starts at 90 and sweeps by
        // a negative angle. A progress of 0.25 sweeps -90 and ends at three o'clock; values above
        // 1 stop at a full turn.
        wedge.arcTo(rect, 90, -std::min(m_progress, 1.0) * 360);
        wedge.closeSubpath();
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(wedge);
    }
    painter.restore();
    return rect;
}

QRectF ZRCollectionCell::drawPrivateBatchWithFrame(QPainter& painter, QRectF& frame)
{
    const QRectF whole = frame;
    const QRectF slice = cutSlice(&painter, frame, 16, false, true);
    // The badge is scaled to 12 by 14 whatever the image's own size.
    const QRectF rect = zr::cells::integral(QRectF(slice.x() + 3, centredY(slice, whole, 14), 12, 14));
    const QImage badge = zr::cells::cachedNamedImage(
        cellState().highlighted ? QStringLiteral("cell_private") : QStringLiteral("cell_private_gray"));
    zr::cells::drawImage(painter, badge, rect);
    return rect;
}

QRectF ZRCollectionCell::drawTitleWithFrame(QPainter& painter, QRectF& frame)
{
    const ZRTextAttributes attributes = currentTextAttributes();
    const QString text = zr::cells::displayLine(name());
    // The text starts 5 points into the remaining frame, or 11 for a divider.
    QRectF rect = frame.adjusted(2, 1, -2, -1);
    rect.adjust(3, 0, 0, 0);
    if (m_divider)
        rect.translate(6, 0);
    // When the other parts leave no room, integral() answers the empty rectangle and drawText
    // paints nothing.
    rect = zr::cells::integral(centredOnTitle(rect, text, attributes));
    zr::cells::drawText(painter, text, rect, attributes);
    return rect;
}

QString ZRCollectionCell::accessibleText() const
{
    QStringList parts {zr::cells::displayLine(name())};
    // Same condition as for the count pill, so a count is read out exactly when a row may show
    // one.
    if (!m_divider && m_updateCount >= 1)
        parts << QString::number(m_updateCount);
    return zr::cells::joinedAccessibleText(parts);
}

// --- Plug-in cell

std::unique_ptr<ZRCell> ZRPluginCell::copy() const
{
    // Its own override, so that a copy stays a ZRPluginCell; plug-in and copy source are shared,
    // not cloned.
    return std::unique_ptr<ZRCell>(new ZRPluginCell(*this));
}

void ZRPluginCell::setObjectValue(const QVariant& value)
{
    if (isStringValue(value)) {
        // Only the heading flag and the title change; the plug-in shown before stays stored along
        // with its icon.
        setDivider(true);
        setName(value.toString());
        return;
    }
    const auto plugin = pluginFromCellValue(value);
    if (!plugin)
        return;
    // Set only after the plug-in is known to be there, so an unusable value leaves a heading a
    // heading.
    setDivider(false);
    m_plugin = plugin;
    const QString name = plugin->name();
    m_value = name;
    // Skips the collection cell's version on purpose: it would mark the row as a divider and clear
    // the icon.
    ZRCell::setObjectValue(name);
    if (!name.isNull())
        setName(name);
    setIcon(plugin->miniIcon());
}

QVariant ZRPluginCell::objectValue() const
{
    return m_plugin ? QVariant(name()) : QVariant();
}
