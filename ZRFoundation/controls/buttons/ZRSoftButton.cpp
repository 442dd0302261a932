/*
 * Draws soft push buttons and runs their mouse handling, including a drag that starts from a
 * press. A cell owns a renderer that points back to it. The cell's draw method gets a border
 * rectangle from the renderer and passes it to the steps that paint border, title and image, so
 * the border must be computed first. The renderer reads state and style from the cell at drawing
 * time and keeps only the last elided title between drawings. A draggable button holds a press
 * back until a move, a release or a timer decides whether it becomes a drag, a click or an
 * ordinary press; two flags, the stored press and the timer carry that state.
 */
#include "ZRFoundation/controls/buttons/ZRSoftButton.h"

#include "ZRFoundation/controls/text/ZRInterfaceHelpers.h"
#include "ZRFoundation/foundation/ColorExtensions.h"
#include "ZRFoundation/views/extensions/ZRPathExtensions.h"
#include "platform/plist/ZRPropertyList.h"
#include "platform/ui/ZRGeometry.h"
#include "platform/ui/ZRTextMeasurer.h"

#include <QApplication>
#include <QDrag>
#include <QFontMetricsF>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleHints>

#include <cmath>

namespace {

bool softIsHalf(qreal value)
{
    return std::abs(value - std::floor(value) - 0.5) < 1e-9;
}

bool softIsWhole(qreal value)
{
    return std::abs(value - std::round(value)) < 1e-9;
}

// `from` moved the fraction of the way toward `to`, alpha included.
QColor softBlended(const QColor& from, const QColor& to, qreal fraction)
{
    const auto mix = [fraction](qreal a, qreal b) { return a + (b - a) * fraction; };
    return QColor::fromRgbF(float(mix(from.redF(), to.redF())), float(mix(from.greenF(), to.greenF())),
        float(mix(from.blueF(), to.blueF())), float(mix(from.alphaF(), to.alphaF())));
}

// The colour lightened toward white by the level, its alpha kept.
QColor softHighlighted(const QColor& color, qreal level)
{
    // Mixing toward a white of the same alpha changes the three colour channels alone. A grey of
    // 0.5 at level 0.33 becomes 0.5 + 0.5 * 0.33 = 0.665.
    QColor lighter = softBlended(color, QColor::fromRgbF(1, 1, 1, color.alphaF()), level);
    lighter.setAlphaF(color.alphaF());
    return lighter;
}

QColor softWithAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// The grey of control shadows and hairlines.
QColor softControlShadowColor()
{
    return QColor::fromRgbF(0.5f, 0.5f, 0.5f);
}

// The application font at the size (its own size for 0), made once per size
// and application font: a font made anew for each drawing is resolved anew.
QFont softSystemFont(qreal size)
{
    static QFont base;
    static QHash<qreal, QFont> bySize;
    const QFont application = QApplication::font();
    // A changed application font makes every cached font stale, so the whole cache is dropped
    // before the lookup.
    if (!(application == base)) {
        base = application;
        bySize.clear();
    }
    auto found = bySize.constFind(size);
    if (found != bySize.constEnd())
        return *found;
    QFont font = application;
    if (size > 0)
        font.setPointSizeF(size);
    bySize.insert(size, font);
    return font;
}

// The corner radius is a fifth of the height, 3.6 for a border 18 high. The ring in drawBorder
// uses the same proportion, so a change here must be made there too, or fill and stroke part at
// the corners.
QPainterPath softOutline(const QRectF& border)
{
    QPainterPath path;
    path.addRoundedRect(border, border.height() / 5, border.height() / 5);
    return path;
}

} // namespace

ZRSoftButtonRendering::~ZRSoftButtonRendering() = default;

// A 1-point line centred on a half coordinate covers exactly one row or column of points. The
// frame (0, 0, 100, 20) becomes x 0.5, y 0.5, width 99, height 19; snapping that result again
// returns it unchanged, so repeated calls do not shrink it.
QRectF ZRSoftButtonRenderer::snappedToStrokeGrid(const QRectF& rect)
{
    if (softIsHalf(rect.x()) && softIsHalf(rect.y()) && softIsWhole(rect.width()) && softIsWhole(rect.height()))
        return rect;
    const QRectF whole(QPointF(std::floor(rect.left()), std::floor(rect.top())),
        QPointF(std::ceil(rect.right()), std::ceil(rect.bottom())));
    return whole.adjusted(0.5, 0.5, -0.5, -0.5);
}

// The button cell and the rendering interface are unrelated types, so only a dynamic cast can
// cross from one to the other. It gives null for a plain button cell and for no cell at all, and
// the callers treat null as the plain defaults.
const ZRSoftButtonRendering* ZRSoftButtonRenderer::rendering() const
{
    return dynamic_cast<const ZRSoftButtonRendering*>(m_cell);
}

bool ZRSoftButtonRenderer::hasFlexibleHeight() const
{
    const ZRSoftButtonRendering* answers = rendering();
    return answers && answers->hasFlexibleHeight();
}

// Only state 1 counts as on; a mixed state is drawn like off. A cell without the rendering
// interface does show its on state, while one with it must agree through drawState.
bool ZRSoftButtonRenderer::shouldDrawOnState() const
{
    const ZRSoftButtonRendering* answers = rendering();
    return m_cell && (!answers || answers->drawState()) && m_cell->state() == 1;
}

bool ZRSoftButtonRenderer::isTinted() const
{
    const ZRSoftButtonRendering* answers = rendering();
    return answers && answers->shouldTintBackground();
}

QColor ZRSoftButtonRenderer::normalStrokeColor()
{
    return softControlShadowColor();
}

// The base grey is a constant, so the lightened colour can be computed once and kept for the life
// of the program.
QColor ZRSoftButtonRenderer::disabledNormalStrokeColor()
{
    static const QColor color = softHighlighted(normalStrokeColor(), 0.33);
    return color;
}

QColor ZRSoftButtonRenderer::disabledHighlightedStrokeColor()
{
    static const QColor color = softHighlighted(softControlShadowColor(), 0.33);
    return color;
}

// Fits the border to the control size and centres it vertically. A Regular cell in a frame 100 by
// 24 at the origin is first snapped to 99 by 23, then set to height 18 and moved to top (24 - 18)
// / 2 - 0.5 = 2.5. Large and flexible cells keep the snapped height.
QRectF ZRSoftButtonRenderer::borderRectForFrameRect(const QRectF& frame) const
{
    QRectF border = snappedToStrokeGrid(frame);
    if (m_cell && !hasFlexibleHeight()) {
        switch (m_cell->controlSize()) {
        case ZRControlSize::Regular:
            border.setHeight(18);
            break;
        case ZRControlSize::Small:
            border.setHeight(16);
            break;
        case ZRControlSize::Mini:
            border.setHeight(14);
            break;
        case ZRControlSize::Large:
            break;
        }
    }
    const ZRSoftButtonRendering* answers = rendering();
    if (answers && answers->isPerfectlyRound()) {
        const qreal side = border.height();
        border = QRectF((border.width() - side) / 2 + 0.5, border.y(), side, side);
    }
    border.moveTop((frame.height() - border.height()) / 2 - 0.5);
    // Centring can leave the top off the stroke grid, so the result is snapped once more, which
    // may take a point of height. In a frame 25 high the top falls at 3, and the span 3 to 21
    // becomes 3.5 to 20.5, a height of 17.
    return snappedToStrokeGrid(border);
}

// Paints from back to front: shadow, fill, stroke, then the pressed shading. The shadow has to
// come before the fill, which covers all of it but the part that shows below the outline.
void ZRSoftButtonRenderer::drawBorder(QPainter& painter, QWidget* view, const QRectF& border) const
{
    if (!m_cell)
        return;
    const QPainterPath outline = softOutline(border);
    const bool on = shouldDrawOnState();
    const bool tinted = isTinted();
    const bool enabled = m_cell->isEnabled();
    const bool highlighted = m_cell->isHighlighted();

    if (on || tinted) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        // Only a tinted button fades when disabled; one that is merely on keeps the full accent.
        // The shadow's alpha follows the fill's, so an opaque accent halved to 0.5 gets a shadow
        // of 0.375.
        QColor fill = zr::accentedHighlightColor();
        if (!enabled && tinted)
            fill = softWithAlpha(fill, 0.5);
        // The white shadow 1.5 points below the fill.
        zr::views::drawBlur(painter, outline.translated(0, 1.5), softWithAlpha(Qt::white, 0.75 * fill.alphaF()), 1.0);
        painter.fillPath(outline, fill);
        painter.restore();
    }

    QColor stroke;
    if (!on && !tinted) {
        // An untinted border takes its enabled look from the widget, not from the cell, and counts
        // as enabled when drawn without a widget. The accent branch below asks the cell instead.
        const bool viewEnabled = view ? view->isEnabled() : true;
        if (viewEnabled)
            stroke = highlighted ? softControlShadowColor() : normalStrokeColor();
        else
            stroke = highlighted ? disabledHighlightedStrokeColor() : disabledNormalStrokeColor();
    } else {
        stroke = zr::accentedHighlightColor();
        if (tinted)
            stroke = zr::darkerColor(stroke);
        if (!enabled && tinted)
            stroke = softWithAlpha(stroke, 0.5);
    }
    // The 1-point stroke along the outline, filled as the ring between the
    // outline grown and shrunk by half a point: a fill costs a fraction of a
    // stroke.
    const qreal radius = border.height() / 5;
    // The odd-even rule leaves the inner rectangle empty. Under the winding rule both rectangles,
    // running the same way round, would fill as one solid shape and cover the accent. For a radius
    // of 3.6 the ring's outer radius is 4.1 and its inner one 3.1; the inner radius is held at 0
    // for very low borders.
    QPainterPath ring;
    ring.setFillRule(Qt::OddEvenFill);
    ring.addRoundedRect(border.adjusted(-0.5, -0.5, 0.5, 0.5), radius + 0.5, radius + 0.5);
    ring.addRoundedRect(
        border.adjusted(0.5, 0.5, -0.5, -0.5), std::max<qreal>(radius - 0.5, 0), std::max<qreal>(radius - 0.5, 0));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(ring, stroke);
    painter.restore();

    // Drawn last so that the pressed shading lies over the accent fill as well as over a plain
    // border.
    if (highlighted) {
        zr::views::ZRShadow inner;
        inner.offset = QPointF(0, 1.0);
        inner.blurRadius = 5.0;
        inner.color = softControlShadowColor();
        zr::views::fillWithInnerShadow(painter, outline, inner);
    }
}

ZRSoftButtonTitleAttributes ZRSoftButtonRenderer::titleAttributes() const
{
    ZRSoftButtonTitleAttributes attributes;
    if (!m_cell)
        return attributes;
    attributes.alignment = m_cell->alignment();
    const bool on = shouldDrawOnState();
    const bool tinted = isTinted();
    const bool highlighted = m_cell->isHighlighted();
    // The order of these tests matters. An on button keeps a white title even while pressed; a
    // pressed tinted one gets white moved 0.2 toward the accent; the enabled state is asked only
    // for a button that is neither on, tinted nor pressed.
    if (on || (tinted && !highlighted))
        attributes.color = Qt::white;
    else if (highlighted && tinted)
        attributes.color = softBlended(Qt::white, zr::accentedHighlightColor(), 0.2);
    else if (highlighted)
        attributes.color = zr::darkGrayTextColor();
    else
        attributes.color = m_cell->isEnabled() ? zr::darkGrayTextColor() : zr::lightGrayTextColor();

    const ZRSoftButtonRendering* answers = rendering();
    qreal size = answers ? answers->customFontSize() : 0;
    // A custom size of 0 means none was set, so the control size decides. Large leaves it at 0,
    // which softSystemFont takes as the application font's own size.
    if (size == 0) {
        switch (m_cell->controlSize()) {
        case ZRControlSize::Regular:
        case ZRControlSize::Small:
            size = 10;
            break;
        case ZRControlSize::Mini:
            size = 8;
            break;
        case ZRControlSize::Large:
            size = 0;
            break;
        }
    }
    // A custom font is used exactly as given, so the size worked out above has no effect on it.
    std::optional<QFont> custom = answers ? answers->customFont() : std::nullopt;
    if (custom) {
        attributes.font = *custom;
    } else {
        attributes.font = softSystemFont(size);
    }
    return attributes;
}

QRectF ZRSoftButtonRenderer::titleRectForBorderRect(const QRectF& border) const
{
    QRectF title = border;
    const ZRSoftButtonRendering* answers = rendering();
    if (!(answers && answers->isPerfectlyRound())) {
        // setX moves the left edge and leaves the right one in place, which changes the width, so
        // the width must be set afterwards. A border 99 by 18 at x 0.5 gives a title at x 9.5 that
        // is 81 wide, half a height free at each end. The width never falls below the border's
        // height.
        title.setX(border.x() + border.height() / 2);
        title.setWidth(std::max(border.height(), border.width() - border.height()));
    }
    if (hasFlexibleHeight()) {
        const qreal textHeight
            = m_cell ? zr::ui::textMeasurer().sizeOfText(m_cell->title(), titleAttributes().font).height() : 0;
        title.moveTop(border.height() / 2 - textHeight / 2 - 2);
    } else if (m_cell) {
        switch (m_cell->controlSize()) {
        case ZRControlSize::Mini:
            title.moveTop(border.y() - 1);
            break;
        case ZRControlSize::Small:
            title.moveTop(border.y() + 1);
            break;
        case ZRControlSize::Regular:
            // The 2 points push the title down in either orientation: y grows downward when
            // flipped and upward when not.
            title.moveTop(m_flipped ? border.y() + 2 : border.y() - 2);
            break;
        case ZRControlSize::Large:
            break;
        }
    }
    title.setHeight(border.height());
    return title;
}

// The text is aligned to the top of its rectangle, so its vertical place comes entirely from
// titleRectForBorderRect.
void ZRSoftButtonRenderer::drawTitle(QPainter& painter, QWidget*, const QRectF& border) const
{
    if (!m_cell)
        return;
    const ZRSoftButtonTitleAttributes attributes = titleAttributes();
    const QRectF rect = snappedToStrokeGrid(titleRectForBorderRect(border));
    Qt::Alignment horizontal = Qt::AlignHCenter;
    if (attributes.alignment == ZRButtonAlignment::Left || attributes.alignment == ZRButtonAlignment::Justified
        || attributes.alignment == ZRButtonAlignment::Natural)
        horizontal = Qt::AlignLeft;
    else if (attributes.alignment == ZRButtonAlignment::Right)
        horizontal = Qt::AlignRight;
    // Eliding lays the text out; the last answer is kept for the next drawing.
    const QString& title = m_cell->title();
    // Title, width and font together decide the elided text, so a change in one of them must miss
    // the cache; anything new that affects the layout has to join this test. The stored width
    // starts at -1, which no ordinary title rectangle has, so the first drawing lays the text out
    // even for an empty title.
    if (title != m_elidedFor || rect.width() != m_elidedWidth || !(attributes.font == m_elidedFont)) {
        m_elidedFor = title;
        m_elidedWidth = rect.width();
        m_elidedFont = attributes.font;
        m_elided = QFontMetricsF(attributes.font).elidedText(title, Qt::ElideRight, rect.width());
    }
    const QString& text = m_elided;
    painter.save();
    painter.setFont(attributes.font);
    painter.setPen(attributes.color);
    painter.drawText(rect, int(horizontal | Qt::AlignTop | Qt::TextSingleLine), text);
    painter.restore();
}

// Left and right images stand half a border height in from the edge, in line with the title. In a
// border 99 by 18 at x 0.5, an image 12 wide starts at 9.5, 78.5 or 44 for left, right or centre.
// Sizes are in points, so a high-density image is placed by its logical size.
void ZRSoftButtonRenderer::drawImage(QPainter& painter, QWidget*, const QRectF& border) const
{
    if (!m_cell || m_cell->image().isNull())
        return;
    const QImage image = m_cell->image();
    const QSizeF size = image.deviceIndependentSize();
    qreal x = 0;
    switch (m_cell->alignment()) {
    case ZRButtonAlignment::Left:
        x = border.x() + border.height() / 2;
        break;
    case ZRButtonAlignment::Right:
        x = border.x() + border.width() - size.width() - border.height() / 2;
        break;
    case ZRButtonAlignment::Center:
        x = border.x() + (border.width() - size.width()) / 2;
        break;
    case ZRButtonAlignment::Justified:
    case ZRButtonAlignment::Natural:
        x = 0;
        break;
    }
    const qreal y = border.y() + (border.height() - size.height()) / 2;
    painter.save();
    painter.setOpacity(1.0 * painter.opacity());
    painter.drawImage(QPointF(x, y), image);
    painter.restore();
}

void ZRSoftButtonRenderer::drawPopUpButtonArrow(QPainter& painter, const QRectF& border, bool enabled) const
{
    // The arrow is a downward triangle 5 wide and 4 high, centred on the border's middle line and
    // ending 7 points from the right edge. With the right edge at 99.5 it spans 87.5 to 92.5, with
    // its tip at 90.
    const qreal midY = border.center().y();
    QPainterPath arrow;
    arrow.moveTo(border.right() - 12, midY - 2);
    arrow.lineTo(border.right() - 7, midY - 2);
    arrow.lineTo(border.right() - 9.5, midY + 2);
    arrow.closeSubpath();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(arrow, QColor::fromRgbF(0.337f, 0.337f, 0.337f, enabled ? 1.0f : 0.5f));
    painter.restore();
}

// The width is the larger of a title part and an image part. A Regular title measuring 40.2 gives
// 41 + 19 = 60, the extra 19 making up for the insets titleRectForBorderRect takes. A null title
// counts half a height, while an empty but non-null one is measured like any other.
QSizeF ZRSoftButtonRenderer::cellSize() const
{
    if (!m_cell)
        return {};
    qreal h = 0;
    switch (m_cell->controlSize()) {
    case ZRControlSize::Regular:
        h = 19;
        break;
    case ZRControlSize::Small:
        h = 17;
        break;
    case ZRControlSize::Mini:
        h = 15;
        break;
    case ZRControlSize::Large:
        h = 0;
        break;
    }
    const ZRSoftButtonRendering* answers = rendering();
    qreal titlePart = 0;
    if (answers && answers->isPerfectlyRound())
        titlePart = h;
    else if (!m_cell->title().isNull())
        // Whole points: a widget's size hint drops the fraction, which would
        // leave the title a fraction too narrow and draw it elided.
        titlePart = std::ceil(zr::ui::textMeasurer().sizeOfText(m_cell->title(), titleAttributes().font).width()) + h;
    else
        titlePart = h / 2;
    const QImage image = m_cell->image();
    const qreal imagePart = image.isNull() ? h - 1 : std::max(h - 1, image.deviceIndependentSize().width());
    return QSizeF(std::max(titlePart, imagePart), h);
}

ZRSoftButtonCell::ZRSoftButtonCell()
{
    initializeRenderer();
}

// The renderer is not copied: it points back to the cell it draws, so the copy needs one of its
// own or it would draw the other cell.
ZRSoftButtonCell::ZRSoftButtonCell(const ZRSoftButtonCell& other)
    : ZRButtonCell(other)
    , ZRSoftButtonRendering()
    , m_perfectlyRound(other.m_perfectlyRound)
    , m_square(other.m_square)
    , m_flexibleHeight(other.m_flexibleHeight)
    , m_drawState(other.m_drawState)
    , m_tintBackground(other.m_tintBackground)
    , m_customFont(other.m_customFont)
    , m_customFontSize(other.m_customFontSize)
{
    initializeRenderer();
}

ZRSoftButtonCell::~ZRSoftButtonCell()
{
    // The renderer's pointer back is cleared while the cell still exists, so it does not outlast
    // the cell during destruction.
    if (m_renderer)
        m_renderer->setCell(nullptr);
}

std::unique_ptr<ZRCell> ZRSoftButtonCell::copy() const
{
    return std::unique_ptr<ZRCell>(new ZRSoftButtonCell(*this));
}

void ZRSoftButtonCell::initializeRenderer()
{
    // Replacing the renderer also drops its cached elided title, so the next drawing lays the
    // title out again.
    m_renderer = std::make_unique<ZRSoftButtonRenderer>();
    m_renderer->setCell(this);
}

void ZRSoftButtonCell::drawWithFrame(QPainter& painter, const QRectF& frame, QWidget* view)
{
    // Widgets draw top-down.
    m_renderer->setFlipped(true);
    const QRectF border = m_renderer->borderRectForFrameRect(frame);
    m_renderer->drawBorder(painter, view, border);
    if (m_imageRightOfTitle && !title().isEmpty() && !image().isNull()) {
        // The title in the room the image leaves, the image after its text.
        constexpr qreal gap = 3;
        const QSizeF imageSize = image().deviceIndependentSize();
        // The title's border is narrowed by the image and the gap before eliding, so a long title
        // is cut short of the image instead of running under it.
        const QRectF titleBorder = border.adjusted(0, 0, -(imageSize.width() + gap), 0);
        m_renderer->drawTitle(painter, view, titleBorder);
        const QRectF titleRect = m_renderer->titleRectForBorderRect(titleBorder);
        const qreal textWidth = std::min(titleRect.width(),
            QFontMetricsF(m_renderer->titleAttributes().font).horizontalAdvance(title()));
        // Finds where the drawn text ends. For a border 99 by 18 at x 0.5, an image 12 wide and
        // centred text 30 wide, the title rectangle is 66 wide around 42.5, so the text ends at
        // 57.5 and the image starts at 60.5. Text and image then span 27.5 to 72.5, centred on the
        // border's middle at 50.
        const qreal textRight = alignment() == ZRButtonAlignment::Center ? titleRect.center().x() + textWidth / 2
            : alignment() == ZRButtonAlignment::Right                     ? titleRect.right()
                                                                          : titleRect.left() + textWidth;
        // The limit keeps the image inside the border's right edge. Rounding the position below
        // places it on whole points.
        const qreal x = std::min(textRight + gap, border.right() - imageSize.width());
        painter.drawImage(QPointF(std::round(x), std::round(border.center().y() - imageSize.height() / 2)), image());
        return;
    }
    if (!title().isNull())
        m_renderer->drawTitle(painter, view, border);
    // The image goes on after the title and therefore lies over it where the two meet.
    if (!image().isNull())
        m_renderer->drawImage(painter, view, border);
}

QSizeF ZRSoftButtonCell::cellSize() const
{
    return m_renderer->cellSize();
}

std::unique_ptr<ZRCell> ZRSoftSquareButtonCell::copy() const
{
    return std::unique_ptr<ZRCell>(new ZRSoftSquareButtonCell(*this));
}

// This cell answers with a font every time, so the renderer does not reach its system font for it.
std::optional<QFont> ZRSoftSquareButtonCell::customFont() const
{
    return zr::ui::assistantFontAtSize(customFontSize());
}

ZRSoftButton::ZRSoftButton(QWidget* parent)
    : ZRButton(std::make_unique<ZRSoftButtonCell>(), parent)
{
    cell().setImageDimsWhenDisabled(false);
}

ZRSoftButton::~ZRSoftButton()
{
    // The timer is a child object, deleted only later in QObject's destructor; stopping it here
    // ends a pending wait before the button's own members go.
    if (m_discardTimer)
        m_discardTimer->stop();
}

void ZRSoftButton::setTintColor(const QColor& color)
{
    if (color == m_tintColor)
        return;
    // The signal goes out between storing the tint and recolouring the title, so a directly
    // connected slot sees the new tint but still the old title colour.
    m_tintColor = color;
    emit tintColorChanged();
    refreshTextColor();
}

void ZRSoftButton::refreshTextColor()
{
    // Clearing the tint does not undo it: the title keeps the colour an earlier tint gave it. With
    // a valid tint, a channel of 0.5 becomes 0.5 + 0.5 * 0.8 = 0.9.
    if (!m_tintColor.isValid())
        return;
    setTextColor(softBlended(m_tintColor, Qt::white, 0.8));
}

void ZRSoftButton::setTitle(const QString& title)
{
    ZRButton::setTitle(title);
    refreshTextColor();
}

// The identifier is written as a property list array with a single entry, so a drop target must
// read an array, not a bare string. The caller takes ownership of the result; startDragging passes
// it on to the QDrag.
QMimeData* ZRSoftButton::makeDragData() const
{
    auto* data = new QMimeData;
    data->setData(ZRDraggableViewIdentifiersPlistPasteboardType,
        ZRPropertyList::write(QVariantList{m_identifier}, ZRPropertyList::Format::XML));
    return data;
}

Qt::DropActions ZRSoftButton::sourceOperationMask(bool insideApplication)
{
    return insideApplication ? Qt::MoveAction : Qt::IgnoreAction;
}

QImage ZRSoftButton::dragImage() const
{
    QImage picture(size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF border = softCell().renderer()->borderRectForFrameRect(QRectF(rect()));
    // The background the button stands on, under the whole outline and its
    // stroke, so that no pixel inside is part see-through.
    const QWidget* ground = parentWidget() ? parentWidget() : this;
    painter.fillPath(softOutline(border.adjusted(-1, -1, 1, 1)), ground->palette().color(ground->backgroundRole()));
    cell().drawWithFrame(painter, QRectF(rect()), const_cast<ZRSoftButton*>(this));
    painter.end();
    return picture;
}

void ZRSoftButton::startDragging()
{
    // The picture is taken before the button is faded, so the half opacity of the button left
    // behind does not get into it.
    const QImage picture = dragImage();
    setAlphaValue(0.5);
    auto* drag = new QDrag(this);
    drag->setMimeData(makeDragData());
    drag->setPixmap(QPixmap::fromImage(picture));
    // The hot spot is where the press landed, which keeps the picture under the pointer at the
    // point it was grabbed. Without a stored press it is the top left corner.
    const QPointF origin = m_originMouseDown ? m_originMouseDown->position() : QPointF();
    drag->setHotSpot(origin.toPoint());
    m_originMouseDown.reset();
    // Qt offers the move to every target; the targets are the program's own.
    drag->exec(sourceOperationMask(true), Qt::MoveAction);
    stopDragging();
}

// Returns the button to rest from any stage of a press or drag. It may be called when nothing is
// pending, as the release handler does after an ordinary press.
void ZRSoftButton::stopDragging()
{
    if (m_discardTimer)
        m_discardTimer->stop();
    m_maybeDragging = false;
    m_indeedDragging = false;
    m_originMouseDown.reset();
    setAlphaValue(1.0);
}

// Runs when the wait passes without a move or release, and turns the held press into an ordinary
// one by replaying it to the base class. The flags are cleared first, so later moves and the
// release take the ordinary path.
void ZRSoftButton::discardDragging()
{
    if (m_discardTimer)
        m_discardTimer->stop();
    m_maybeDragging = false;
    m_indeedDragging = false;
    if (m_originMouseDown) {
        // Moving the press out empties the member before the base class runs, so code called from
        // that handler can neither replay it again nor free it while it is in use.
        const std::unique_ptr<QMouseEvent> press = std::move(m_originMouseDown);
        ZRButton::mousePressEvent(press.get());
    }
}

void ZRSoftButton::mousePressEvent(QMouseEvent* event)
{
    if (!m_draggable || m_identifier.isEmpty() || event->button() != Qt::LeftButton) {
        ZRButton::mousePressEvent(event);
        return;
    }
    if (!m_discardTimer) {
        m_discardTimer = new QTimer(this);
        m_discardTimer->setSingleShot(true);
        connect(m_discardTimer, &QTimer::timeout, this, &ZRSoftButton::discardDragging);
    }
    m_discardTimer->stop();
    // The interval is read at each press, so a changed system setting applies from the next one.
    m_discardTimer->setInterval(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    m_discardTimer->start();
    // Qt's event is gone once the handler returns, so a copy is kept for the hot spot and for a
    // later replay.
    m_originMouseDown.reset(static_cast<QMouseEvent*>(event->clone()));
    m_maybeDragging = true;
    m_indeedDragging = false;
    event->accept();
}

void ZRSoftButton::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_maybeDragging) {
        ZRButton::mouseMoveEvent(event);
        return;
    }
    event->accept();
    if (m_indeedDragging)
        return;
    if (m_discardTimer)
        m_discardTimer->stop();
    // Set before the drag starts, because exec can process events while it runs; a further move
    // arriving then is swallowed above instead of starting a second drag.
    m_indeedDragging = true;
    startDragging();
}

void ZRSoftButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_draggable) {
        ZRButton::mouseReleaseEvent(event);
        return;
    }
    // While the press is held back the base class has not seen it and the button is not down.
    // Being down here means the wait ran out and the press was replayed.
    if (isDown()) {
        // A press held past the wait: the ordinary press ends as it would.
        ZRButton::mouseReleaseEvent(event);
        stopDragging();
        return;
    }
    // Read before stopDragging clears both flags. A quick press and release leaves it true and
    // clicks once; a release after a drag leaves it false and sends nothing.
    const bool wasPending = m_maybeDragging && !m_indeedDragging;
    stopDragging();
    event->accept();
    if (wasPending)
        click();
}

ZRToggleButton::ZRToggleButton(QWidget* parent)
    : ZRSoftButton(parent)
{
    QFont font = QApplication::font();
    font.setPointSizeF(11);
    cell().setFont(font);
    // A soft cell does not show its on state by default; without this a switched-on toggle would
    // look the same as one that is off.
    setDrawState(true);
    softCell().setImageRightOfTitle(true);
}

ZRSoftPopUpButtonCell::ZRSoftPopUpButtonCell()
{
    setAlignment(ZRButtonAlignment::Left);
}

std::unique_ptr<ZRCell> ZRSoftPopUpButtonCell::copy() const
{
    return std::unique_ptr<ZRCell>(new ZRSoftPopUpButtonCell(*this));
}

void ZRSoftPopUpButtonCell::drawWithFrame(QPainter& painter, const QRectF& frame, QWidget* view)
{
    ZRSoftButtonRenderer& drawer = *renderer();
    drawer.setFlipped(true);
    const QRectF border = drawer.borderRectForFrameRect(frame);
    const auto* popUp = qobject_cast<const ZRSoftPopUpButton*>(view);
    // A view of another type, or none, gives a null popUp, and the border stays. Title and image
    // are drawn even when border and arrow are left out.
    const bool omitBorder = shouldOmitBorderIfEmpty() && popUp && popUp->isEmpty();
    if (!omitBorder)
        drawer.drawBorder(painter, view, border);
    if (!title().isNull())
        drawer.drawTitle(painter, view, border);
    if (!image().isNull())
        drawer.drawImage(painter, view, border);
    if (!omitBorder && m_showsArrow)
        drawer.drawPopUpButtonArrow(painter, border, view ? view->isEnabled() : true);
}

ZRSoftPopUpButton::ZRSoftPopUpButton(QWidget* parent)
    : ZRButton(std::make_unique<ZRSoftPopUpButtonCell>(), parent)
    , m_menu(new QMenu(this))
{
    // The menu opens at the button's lower left corner. popup returns at once, unlike exec, so the
    // click handler does not wait for a choice. Emptiness is checked at each click, so hiding or
    // showing items takes effect without further setup.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!isEmpty())
            m_menu->popup(mapToGlobal(QPoint(0, height())));
    });
}

ZRSoftPopUpButton::~ZRSoftPopUpButton() = default;

bool ZRSoftPopUpButton::isEmpty() const
{
    const QList<QAction*> items = m_menu->actions();
    // all_of is true for an empty list, which covers a menu without items. One visible action is
    // enough to make the button non-empty, and a visible separator counts as one.
    return std::all_of(items.begin(), items.end(), [](const QAction* item) { return !item->isVisible(); });
}
