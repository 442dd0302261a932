/*
 * Shows an integer rating as a row of star images and lets the mouse, the keyboard and assistive
 * technology change it. The cell holds the value, the images and the geometry, while the widget
 * turns events into tracking calls on it. A drag must begin with startTracking, which stores the
 * frame that later points are measured against. The event handlers note the rating before a change
 * and pass it to valueMayHaveChanged afterwards, because the cell does not notify anyone itself.
 * When halves are shown, the value and the maximum both count half stars.
 */
#include "ZRFoundation/controls/rating/ZRLevelIndicator.h"

#include "ZRFoundation/views/drawing/ZRImageExtensions.h"
#include "platform/ui/ZRImageStore.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// These strings are the keys of the saved property map. If one changes, maps saved earlier no
// longer match, and restoring them yields a null image, 0 or false for that property.
const QString ratingHighlightedImageKey = QStringLiteral("HighlightedImage");
const QString ratingPlaceholderImageKey = QStringLiteral("PlaceholderImage");
const QString ratingHighlightedPlaceholderImageKey = QStringLiteral("HighlightedPlaceholderImage");
const QString ratingHalfImageKey = QStringLiteral("HalfImage");
const QString ratingHighlightedHalfImageKey = QStringLiteral("HighlightedHalfImage");
const QString ratingMaximumRatingKey = QStringLiteral("MaximumRating");
const QString ratingShowPlaceholderKey = QStringLiteral("ShowPlaceholder");
const QString ratingShowHalveValuesKey = QStringLiteral("kShowHalveValues");

QSizeF ratingImageSize(const QImage& image)
{
    // The size is in points, not pixels: a 30 by 30 pixel image with a device pixel ratio of 2
    // counts as 15 by 15, so layout and hit positions do not depend on the screen's density.
    return image.deviceIndependentSize();
}

QImage ratingImageValue(const QVariantMap& properties, const QString& key)
{
    return properties.value(key).value<QImage>();
}

// What screen readers see: a slider whose value is the rating.
class AccessibleLevelIndicator : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit AccessibleLevelIndicator(ZRLevelIndicator* indicator)
        : QAccessibleWidget(indicator, QAccessible::Slider)
    { }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast moves the pointer to the value interface part of the object, which the caller
        // expects behind the void pointer.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QVariant currentValue() const override { return indicator()->rating(); }
    void setCurrentValue(const QVariant& value) override
    {
        // A cell that is not editable ignores the request. The clamp is needed here because
        // setRating stores whatever number it is given.
        if (indicator()->cell().isEditable())
            indicator()->setRating(std::clamp(value.toInt(), 0, int(indicator()->maximumRating())));
    }
    QVariant maximumValue() const override { return int(indicator()->maximumRating()); }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    ZRLevelIndicator* indicator() const { return static_cast<ZRLevelIndicator*>(widget()); }
};

QAccessibleInterface* levelIndicatorAccessibleFactory(const QString& className, QObject* object)
{
    // The cast below relies on this name match; for other classes the null answer leaves the
    // choice to Qt's remaining factories.
    if (className == QLatin1String("ZRLevelIndicator") && object && object->isWidgetType())
        return new AccessibleLevelIndicator(static_cast<ZRLevelIndicator*>(object));
    return nullptr;
}

} // namespace

std::unique_ptr<ZRCell> ZRLevelIndicatorCell::copy() const
{
    // The tracking flag and the remembered frame are left out, since they belong to a drag in
    // progress on the source cell. The copy needs its own startTracking before points can be
    // turned into ratings.
    auto cell = std::make_unique<ZRLevelIndicatorCell>();
    cell->setObjectValue(objectValue());
    cell->setImage(m_image);
    cell->setEditable(m_editable);
    cell->setContinuous(m_continuous);
    cell->setHighlightedImage(m_highlightedImage);
    cell->setPlaceholderImage(m_placeholderImage);
    cell->setHighlightedPlaceholderImage(m_highlightedPlaceholderImage);
    cell->setHalfImage(m_halfImage);
    cell->setHighlightedHalfImage(m_highlightedHalfImage);
    cell->setMaximumRating(m_maximumRating);
    cell->setShowPlaceholder(m_showPlaceholder);
    cell->setShowHalveValues(m_showHalveValues);
    return cell;
}

int ZRLevelIndicatorCell::calculateRatingForPoint(const QPointF& point) const
{
    if (m_image.isNull())
        return 0;
    // The 2 point inset and the 1 point gap must match those in drawInterior and sizeHint, or
    // clicks would land on the wrong star.
    const qreal x0 = m_currentFrameInControlView.x() + 2;
    qreal step = ratingImageSize(m_image).width() + 1;
    if (m_showHalveValues)
        step /= 2;
    // Rounding up makes any point within a star select that star. With the frame at 0 and stars 15
    // wide, a step is 16, so x = 40 gives 38 / 16 = 2.375 and a rating of 3. With halves the step
    // is 8, giving 4.75 and a value of 5, which is two and a half stars. Points at or left of the
    // inset give 0, so dragging there clears the rating.
    const double rating = std::ceil((point.x() - x0) / step);
    return int(std::clamp(rating, 0.0, double(m_maximumRating)));
}

void ZRLevelIndicatorCell::drawInterior(QPainter& painter, const QRectF& frame, const ZRCellState& state)
{
    const bool highlighted = state.highlighted;
    // The highlighted pair is used only when both images exist, so highlighted and normal stars
    // are not mixed in one row.
    const bool useHighlighted = highlighted && !m_highlightedImage.isNull() && !m_highlightedPlaceholderImage.isNull();
    const QImage& filled = useHighlighted ? m_highlightedImage : m_image;
    const QImage& empty = useHighlighted ? m_highlightedPlaceholderImage : m_placeholderImage;
    QImage half;
    if (m_showHalveValues)
        half = highlighted && !m_halfImage.isNull() ? m_highlightedHalfImage : m_halfImage;
    // During a drag or while highlighted the empty stars appear even if placeholders are turned
    // off, which shows the user the positions that can be picked.
    const bool showEmpty = (m_showPlaceholder && !m_placeholderImage.isNull()) || m_tracking || highlighted;

    // A cell without a value draws nothing at all, unlike a rating of 0, which still can show its
    // empty stars.
    if (filled.isNull() || !objectValue().isValid() || objectValue().isNull() || m_maximumRating == 0)
        return;
    const QSizeF size = ratingImageSize(filled);
    const qlonglong value = objectValue().toLongLong();
    QRectF star(frame.x() + 2, frame.y() + frame.height() / 2 - size.height() / 2, size.width(), size.height());
    for (uint n = 1; n <= m_maximumRating; ++n) {
        // With halves, each star stands for two units and is drawn at the even one. For a maximum
        // of 10 and a value of 5, stars 2 and 4 are filled, star 6 equals the value plus one and
        // is drawn half, and 8 and 10 are empty.
        if (m_showHalveValues && n % 2 == 1)
            continue;
        const QRectF visible = star.intersected(frame);
        if (!visible.isEmpty()) {
            const QImage* drawn = nullptr;
            // The counter is converted to the signed type so that a negative value compares as
            // smaller than every star instead of wrapping to a huge number.
            if (qlonglong(n) <= value)
                drawn = &filled;
            else if (!showEmpty)
                drawn = nullptr;
            else if (m_showHalveValues && value == qlonglong(n) - 1)
                drawn = &half;
            else
                drawn = &empty;
            // The chosen image may be null, for instance when tracking asks for empty stars and no
            // placeholder was set.
            if (drawn && !drawn->isNull())
                painter.drawImage(visible, *drawn);
        }
        star.translate(size.width() + 1, 0);
    }
}

int ZRLevelIndicatorCell::hitTest(const QPointF&, const QRectF&) const
{
    // Every point counts, including those left of the first star, which calculateRatingForPoint
    // turns into 0.
    return ZRCellHit::TrackableArea;
}

bool ZRLevelIndicatorCell::startTracking(const QPointF& point, const QRectF& frame)
{
    if (!m_editable)
        return false;
    // The frame has to be stored before the first calculation, which measures the point against
    // it. It stays in use for the rest of the drag; the frames passed to the later tracking calls
    // are ignored.
    m_currentFrameInControlView = frame;
    m_tracking = true;
    setObjectValue(calculateRatingForPoint(point));
    return true;
}

bool ZRLevelIndicatorCell::continueTracking(const QPointF&, const QPointF& current, const QRectF&)
{
    setObjectValue(calculateRatingForPoint(current));
    return true;
}

void ZRLevelIndicatorCell::stopTracking(const QPointF&, const QPointF& stop, const QRectF&, bool)
{
    // Clearing the flag hides the empty stars again on the next paint if placeholders are off and
    // the cell is not highlighted.
    m_tracking = false;
    setObjectValue(calculateRatingForPoint(stop));
}

QVariantMap ZRLevelIndicatorCell::savedProperties() const
{
    QVariantMap properties;
    const auto putImage = [&](const QString& key, const QImage& image) {
        // Null images are left out of the map; restoreProperties reads a missing key back as a
        // null image, so the round trip gives the same result.
        if (!image.isNull())
            properties.insert(key, image);
    };
    putImage(ratingHighlightedImageKey, m_highlightedImage);
    putImage(ratingPlaceholderImageKey, m_placeholderImage);
    putImage(ratingHighlightedPlaceholderImageKey, m_highlightedPlaceholderImage);
    putImage(ratingHalfImageKey, m_halfImage);
    putImage(ratingHighlightedHalfImageKey, m_highlightedHalfImage);
    properties.insert(ratingMaximumRatingKey, qlonglong(m_maximumRating));
    properties.insert(ratingShowPlaceholderKey, m_showPlaceholder);
    properties.insert(ratingShowHalveValuesKey, m_showHalveValues);
    return properties;
}

void ZRLevelIndicatorCell::restoreProperties(const QVariantMap& properties)
{
    // Each property is overwritten, so a key missing from the map clears the image held before
    // instead of keeping it.
    setHighlightedImage(ratingImageValue(properties, ratingHighlightedImageKey));
    setPlaceholderImage(ratingImageValue(properties, ratingPlaceholderImageKey));
    setHighlightedPlaceholderImage(ratingImageValue(properties, ratingHighlightedPlaceholderImageKey));
    setHalfImage(ratingImageValue(properties, ratingHalfImageKey));
    setHighlightedHalfImage(ratingImageValue(properties, ratingHighlightedHalfImageKey));
    const qlonglong maximum = properties.value(ratingMaximumRatingKey).toLongLong();
    // A missing, zero or negative maximum becomes 0, which makes drawInterior draw nothing. Larger
    // numbers are capped at what the unsigned field can hold.
    setMaximumRating(maximum > 0 ? uint(std::min<qlonglong>(maximum, std::numeric_limits<uint>::max())) : 0);
    setShowPlaceholder(properties.value(ratingShowPlaceholderKey).toBool());
    setShowHalveValues(properties.value(ratingShowHalveValuesKey).toBool());
}

void ZRLevelIndicatorCell::configureFromLayout()
{
    setEditable(true);
    setContinuous(true);
    const QImage on = zr::ui::namedImage(QStringLiteral("rating-star-on"));
    const QImage off = zr::ui::namedImage(QStringLiteral("rating-star-off"));
    setImage(zr::views::imageByAddingAccentedHighlightColor(on));
    setHighlightedImage(zr::views::imageByAddingAccentedHighlightColor(on));
    setPlaceholderImage(zr::views::imageByAddingDarkTextColor(off));
    setHighlightedPlaceholderImage(zr::views::imageByAddingDarkTextColor(off));
    setHalfImage(zr::ui::namedImage(QStringLiteral("rating-star-half")));
    setHighlightedHalfImage(zr::ui::namedImage(QStringLiteral("rating-star-half-highlighted")));
    setShowPlaceholder(true);
    setMaximumRating(5);
    setShowHalveValues(false);
}

ZRLevelIndicator::ZRLevelIndicator(QWidget* parent)
    : QWidget(parent)
{
    static const bool installed = [] {
        QAccessible::installFactory(levelIndicatorAccessibleFactory);
        return true;
    }();
    (void)installed;
    // Strong focus lets the view take the keyboard by click as well as by Tab, which keyPressEvent
    // depends on.
    setFocusPolicy(Qt::StrongFocus);
}

ZRLevelIndicator::~ZRLevelIndicator() = default;

int ZRLevelIndicator::rating() const
{
    // A cell without a value reads as 0 here.
    return m_cell.objectValue().toInt();
}

void ZRLevelIndicator::setRating(int rating)
{
    // Stores the number without clamping it and without emitting actionTriggered; keyPressEvent
    // emits the signal itself after calling this.
    const int before = this->rating();
    m_cell.setObjectValue(rating);
    valueMayHaveChanged(before);
    update();
}

void ZRLevelIndicator::awakeFromLayout()
{
    m_cell.configureFromLayout();
    update();
}

QSize ZRLevelIndicator::sizeHint() const
{
    const QSizeF star = ratingImageSize(m_cell.image());
    // With halves, a maximum of 10 takes up only five stars. Five stars of 15 points need 2 + 5 *
    // 16 = 82 points of width, and the height is at least 16.
    const uint stars = m_cell.showHalveValues() ? m_cell.maximumRating() / 2 : m_cell.maximumRating();
    return QSize(int(std::ceil(2 + stars * (star.width() + 1))), int(std::ceil(std::max<qreal>(star.height(), 16))));
}

void ZRLevelIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    ZRCellState state;
    state.enabled = isEnabled();
    state.activeWindow = isActiveWindow();
    state.firstResponder = hasFocus() && state.activeWindow;
    m_cell.drawInterior(painter, QRectF(rect()), state);
}

void ZRLevelIndicator::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isEnabled()) {
        QWidget::mousePressEvent(event);
        return;
    }
    // startTracking writes straight to the cell, so the old rating must be read first for the
    // comparison in valueMayHaveChanged.
    const int before = rating();
    m_mouseTracking = m_cell.startTracking(event->position(), QRectF(rect()));
    if (!m_mouseTracking)
        return;
    m_lastPoint = event->position();
    valueMayHaveChanged(before);
    update();
    // A continuous cell signals on the press and on each move, even when the rating stays the
    // same; otherwise the signal waits for the release.
    if (m_cell.isContinuous())
        emit actionTriggered();
}

void ZRLevelIndicator::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_mouseTracking)
        return;
    const int before = rating();
    m_cell.continueTracking(m_lastPoint, event->position(), QRectF(rect()));
    m_lastPoint = event->position();
    valueMayHaveChanged(before);
    update();
    if (m_cell.isContinuous())
        emit actionTriggered();
}

void ZRLevelIndicator::mouseReleaseEvent(QMouseEvent* event)
{
    // Letting go of another button during a drag does not end it.
    if (!m_mouseTracking || event->button() != Qt::LeftButton)
        return;
    m_mouseTracking = false;
    const int before = rating();
    m_cell.stopTracking(m_lastPoint, event->position(), QRectF(rect()), true);
    valueMayHaveChanged(before);
    update();
    emit actionTriggered();
}

void ZRLevelIndicator::keyPressEvent(QKeyEvent* event)
{
    if (!m_cell.isEditable() || !isEnabled()) {
        QWidget::keyPressEvent(event);
        return;
    }
    const int maximum = int(m_cell.maximumRating());
    int next = rating();
    const int key = event->key();
    if (key == Qt::Key_Left)
        next = std::max(0, next - 1);
    else if (key == Qt::Key_Right)
        next = std::min(maximum, next + 1);
    else if (key >= Qt::Key_0 && key <= Qt::Key_5)
        next = std::min(maximum, key - Qt::Key_0);
    else {
        QWidget::keyPressEvent(event);
        return;
    }
    // The key is accepted before the comparison, so an arrow pressed at either end is used up here
    // and does not travel on to the parent, yet sends no action.
    event->accept();
    if (next == rating())
        return;
    setRating(next);
    emit actionTriggered();
}

void ZRLevelIndicator::valueMayHaveChanged(int before)
{
    // Accessibility hears of real changes only, so a drag within one star does not make a screen
    // reader repeat the same rating.
    if (before == rating() || !QAccessible::isActive())
        return;
    QAccessibleValueChangeEvent change(this, rating());
    QAccessible::updateAccessibility(&change);
}
