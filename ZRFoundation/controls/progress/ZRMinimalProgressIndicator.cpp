/*
 * Paints a rounded track with a bar that either follows a value or slides from side to side on a
 * timer, and reports the value to screen readers. The setters for mode, value and limits store
 * their state and request a repaint; paintEvent then hands over to paint, which asks barRect for
 * the bar's geometry. The timer drives progressAnimation, which moves the offset that barRect
 * reads in sliding mode. The existence of the timer is itself the running flag, so stopping has to
 * destroy it.
 */
#include "ZRFoundation/controls/progress/ZRMinimalProgressIndicator.h"

#include "ZRFoundation/foundation/ColorExtensions.h"
#include "platform/core/ZRLog.h"
#include "platform/ui/ZRGeometry.h"
#include "platform/ui/ZRTexts.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QPainter>
#include <QPainterPath>

namespace {

// What screen readers see: a progress bar whose value is the indicator's.
class AccessibleProgressIndicator : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit AccessibleProgressIndicator(ZRMinimalProgressIndicator* indicator)
        : QAccessibleWidget(indicator, QAccessible::ProgressBar)
    { }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The caller gets a bare void pointer and treats it as the value interface. With two base
        // classes that part lies at its own address inside the object, so the cast must adjust the
        // pointer before it is returned.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QVariant currentValue() const override { return indicator()->doubleValue(); }
    // Left empty because progress is read-only for assistive technology.
    void setCurrentValue(const QVariant&) override { }
    QVariant maximumValue() const override { return indicator()->maxValue(); }
    QVariant minimumValue() const override { return indicator()->minValue(); }
    QVariant minimumStepSize() const override { return 0.0; }

private:
    ZRMinimalProgressIndicator* indicator() const { return static_cast<ZRMinimalProgressIndicator*>(widget()); }
};

QAccessibleInterface* accessibleFactory(const QString& className, QObject* object)
{
    // The class name match is what makes the static_cast valid. A null answer lets Qt try its
    // other factories; a returned interface is owned by Qt's accessibility cache.
    if (className == QLatin1String("ZRMinimalProgressIndicator") && object && object->isWidgetType())
        return new AccessibleProgressIndicator(static_cast<ZRMinimalProgressIndicator*>(object));
    return nullptr;
}

void notifyValueChanged(ZRMinimalProgressIndicator* indicator)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleValueChangeEvent event(indicator, indicator->doubleValue());
    QAccessible::updateAccessibility(&event);
}

} // namespace

ZRMinimalProgressIndicator::ZRMinimalProgressIndicator(QWidget* parent)
    : QWidget(parent)
{
    // The static initialiser runs once per process, when the first indicator is constructed.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    (void)installed;
    setAccessibleName(zr::ui::localized("Progress"));
}

ZRMinimalProgressIndicator::~ZRMinimalProgressIndicator()
{
    stopAnimation();
}

void ZRMinimalProgressIndicator::setShowDeterminateProgress(bool on)
{
    m_showDeterminate = on;
    // Switching back to the sliding mode does not restart the timer; the caller has to call
    // startAnimation again.
    stopAnimation();
    update();
}

void ZRMinimalProgressIndicator::setDoubleValue(double value)
{
    m_value = value;
    update();
    notifyValueChanged(this);
}

void ZRMinimalProgressIndicator::setMinValue(double value)
{
    m_min = value;
    update();
}

void ZRMinimalProgressIndicator::setMaxValue(double value)
{
    m_max = value;
    update();
}

void ZRMinimalProgressIndicator::startAnimation()
{
    if (!parentWidget()) {
        logActionIgnoredOutsideWindow(QStringLiteral("startAnimation:"), this, "ZRMinimalProgressIndicator");
        return;
    }
    // A second start while running is ignored, so there is one timer at most and the bar keeps its
    // speed.
    if (m_showDeterminate || isAnimating())
        return;
    m_timer = new QTimer(this);
    m_timer->setInterval(tickMilliseconds);
    connect(m_timer, &QTimer::timeout, this, &ZRMinimalProgressIndicator::progressAnimation);
    m_timer->start();
}

void ZRMinimalProgressIndicator::stopAnimation()
{
    if (m_timer) {
        m_timer->stop();
        delete m_timer.data();
    }
    // isAnimating tests this pointer. The offset and direction are kept, so a later start goes on
    // from where the bar stood.
    m_timer.clear();
}

void ZRMinimalProgressIndicator::progressAnimation()
{
    // In a view 200 wide the bar's left edge may reach 150. From 0, fifty ticks of 3 bring it to
    // 150 exactly; the next gives 153, which is set back to 150 and turns the direction. The left
    // end works the same way at 0.
    const qreal farthest = width() - slidingBarWidth;
    if (!m_reverse) {
        m_offset += step;
        if (m_offset > farthest) {
            m_reverse = true;
            m_offset = farthest;
        }
    } else {
        m_offset -= step;
        if (m_offset < 0) {
            m_reverse = false;
            m_offset = 0;
        }
    }
    update();
}

QRectF ZRMinimalProgressIndicator::barRect(const QRectF& rect) const
{
    const QRectF track = zr::ui::integralRect(rect);
    if (!m_showDeterminate)
        return QRectF(m_offset, 0, slidingBarWidth, height());
    const double range = m_max - m_min;
    // A range of nothing has no fraction to show.
    if (!(range != 0.0))
        return {};
    // With limits 0 and 200, a value of 50 fills a quarter of the track. A value at or below the
    // minimum gives a zero or negative width (for a positive range), which isValid rejects, so the
    // result is an empty rectangle.
    QRectF bar = track;
    bar.setWidth(track.width() * ((m_value - m_min) / range));
    return bar.isValid() ? bar : QRectF();
}

void ZRMinimalProgressIndicator::paint(QPainter& painter, const QRectF& rect) const
{
    // The painter belongs to the caller, so the hint and pen set here are undone by the restore at
    // the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    QPainterPath track;
    track.addRoundedRect(zr::ui::integralRect(rect), cornerRadius, cornerRadius);
    painter.fillPath(track, zr::viewBackgroundColor());
    const QRectF bar = barRect(rect);
    if (!bar.isEmpty()) {
        QPainterPath barPath;
        barPath.addRoundedRect(bar, cornerRadius, cornerRadius);
        painter.fillPath(barPath, zr::accentedHighlightColor());
    }
    painter.restore();
}

void ZRMinimalProgressIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()));
}

void logActionIgnoredOutsideWindow(const QString& action, const QWidget* view, const char* className)
{
    // Both outer arguments go in with one arg call, so a percent sign inside the action text is
    // not taken for a placeholder. The address is written in hexadecimal without a prefix.
    ZRLogInfo(QStringLiteral("WARNING: to avoid exceptions, ignoring action '%1' while the progress indicator is "
                             "not in a window (%2)")
                  .arg(action, QStringLiteral("<%1: %2>").arg(QLatin1String(className)).arg(quintptr(view), 0, 16)));
}
