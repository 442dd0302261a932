/*
 * Draws a row of seven colour swatches and lets the mouse choose one, or none, by where it points.
 * The widget passes its left-button events to the cell, which turns the position into a label and
 * keeps it as its object value; the widget then compares that with the label before the event and
 * announces a difference. Painting reads the same value back to place the ring. Assistive tools
 * see the widget as a slider and set the value through setLabel, which emits no labelChanged.
 */
#include "ZRFoundation/controls/bars/ZRLabelSelector.h"

#include "ZRFoundation/foundation/ColorExtensions.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

// Drawing and hit testing share this pitch, so the swatch under the pointer is the one picked.
constexpr qreal labelSelectorPitch = 18;

class AccessibleLabelSelector : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit AccessibleLabelSelector(ZRLabelSelector* selector)
        : QAccessibleWidget(selector, QAccessible::Slider)
    { }
    // The cast to the value base comes before the conversion to void*, because with two bases that
    // subobject has its own address.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QVariant currentValue() const override { return selector()->label(); }
    // A cell that is not editable ignores the request; setLabel turns a value outside 0 to 7 into
    // 0.
    void setCurrentValue(const QVariant& value) override
    {
        if (selector()->cell().isEditable())
            selector()->setLabel(value.toLongLong());
    }
    QVariant maximumValue() const override { return 7; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    ZRLabelSelector* selector() const { return static_cast<ZRLabelSelector*>(widget()); }
};

// Returning null for other classes lets Qt go on to the next factory.
QAccessibleInterface* labelSelectorAccessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("ZRLabelSelector") && object && object->isWidgetType())
        return new AccessibleLabelSelector(static_cast<ZRLabelSelector*>(object));
    return nullptr;
}

} // namespace

// The tracking flag is left out, so a copy made during a drag starts idle.
std::unique_ptr<ZRCell> ZRLabelSelectorCell::copy() const
{
    auto cell = std::make_unique<ZRLabelSelectorCell>();
    cell->setObjectValue(objectValue());
    cell->m_editable = m_editable;
    return cell;
}

const QImage& ZRLabelSelectorCell::labelsImage()
{
    static const QImage image = [] {
        QImage strip(int(7 * labelSelectorPitch), 19, QImage::Format_ARGB32_Premultiplied);
        strip.fill(Qt::transparent);
        QPainter painter(&strip);
        // Label 3 fills x from 2 * 18 + 4 = 40 to 51.
        for (int label = 1; label <= 7; ++label)
            painter.fillRect(QRectF((label - 1) * labelSelectorPitch + 4, 4, 11, 11), zr::colorForLabel(label));
        return strip;
    }();
    return image;
}

// Only x counts, so a drag above or below the strip still picks. x = 40 gives ceil(2.2) = 3; x =
// 127 gives 8, which becomes 0.
qint64 ZRLabelSelectorCell::calculateLabelForPoint(const QPointF& point)
{
    const qint64 label = qint64(std::ceil(point.x() / labelSelectorPitch));
    return label < 0 || label > 7 ? 0 : label;
}

void ZRLabelSelectorCell::drawInterior(QPainter& painter, const QRectF& frame, const ZRCellState&)
{
    painter.drawImage(frame.topLeft(), labelsImage());
    const qint64 n = label();
    if (n > 0) {
        QPen pen(QColor(128, 128, 128));
        pen.setWidthF(2);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The pen is 2 wide and centred on the swatch's edge, so the ring covers one point inside
        // and one outside.
        painter.drawRect(QRectF(double(n - 1) * labelSelectorPitch + 4, 4, 11, 11));
    }
}

bool ZRLabelSelectorCell::startTracking(const QPointF& point, const QRectF&)
{
    if (!m_editable)
        return false;
    m_tracking = true;
    setObjectValue(calculateLabelForPoint(point));
    return true;
}

bool ZRLabelSelectorCell::continueTracking(const QPointF&, const QPointF& current, const QRectF&)
{
    setObjectValue(calculateLabelForPoint(current));
    return true;
}

void ZRLabelSelectorCell::stopTracking(const QPointF&, const QPointF& stop, const QRectF&, bool)
{
    m_tracking = false;
    setObjectValue(calculateLabelForPoint(stop));
}

ZRLabelSelector::ZRLabelSelector(QWidget* parent)
    : QWidget(parent)
{
    // The static initialiser runs once, so further selectors do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(labelSelectorAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
    m_cell.setObjectValue(qint64(0));
    setFocusPolicy(Qt::NoFocus);
}

void ZRLabelSelector::setLabel(qint64 label)
{
    m_cell.setObjectValue(label < 0 || label > 7 ? qint64(0) : label);
    update();
}

QSize ZRLabelSelector::sizeHint() const
{
    return ZRLabelSelectorCell::labelsImage().size();
}

void ZRLabelSelector::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_cell.drawInterior(painter, QRectF(rect()), ZRCellState{});
}

// The cell has already taken the new value, so the caller passes the one from before the event. A
// drag within one swatch repaints but emits nothing.
void ZRLabelSelector::afterTracking(qint64 before)
{
    update();
    if (label() != before) {
        QAccessibleValueChangeEvent change(this, label());
        QAccessible::updateAccessibility(&change);
        emit labelChanged(label());
    }
}

void ZRLabelSelector::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isEnabled()) {
        QWidget::mousePressEvent(event);
        return;
    }
    const qint64 before = label();
    // False from a cell that is not editable also makes the move and release handlers ignore the
    // rest of the gesture.
    m_mouseTracking = m_cell.startTracking(event->position(), QRectF(rect()));
    if (!m_mouseTracking)
        return;
    m_lastPoint = event->position();
    afterTracking(before);
}

void ZRLabelSelector::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_mouseTracking)
        return;
    const qint64 before = label();
    m_cell.continueTracking(m_lastPoint, event->position(), QRectF(rect()));
    m_lastPoint = event->position();
    afterTracking(before);
}

void ZRLabelSelector::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_mouseTracking)
        return;
    m_mouseTracking = false;
    const qint64 before = label();
    // The release point sets the final label, so letting go past the last swatch leaves 0.
    m_cell.stopTracking(m_lastPoint, event->position(), QRectF(rect()), true);
    afterTracking(before);
}
