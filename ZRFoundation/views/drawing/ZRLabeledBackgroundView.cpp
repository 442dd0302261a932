/*
 * Paints a two-part bar behind a widget's content and describes drop shadows as plain values. The
 * setters store a value and ask for a repaint, awakeFromLayout supplies the layout's width and the
 * colours still unset, and drawBar reads them all when the view paints. An invalid colour leaves
 * its part of the bar undrawn. ZRShadow shares no state with the bar; makeEffect turns it into a
 * Qt effect.
 */
#include "ZRFoundation/views/drawing/ZRLabeledBackgroundView.h"

#include "ZRFoundation/foundation/ColorExtensions.h"

#include <QGraphicsDropShadowEffect>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

ZRLabeledBackgroundView::ZRLabeledBackgroundView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

void ZRLabeledBackgroundView::setLeftSideWidth(double width)
{
    m_leftSideWidth = width;
    update();
}

void ZRLabeledBackgroundView::setLeftSideBackgroundColor(const QColor& color)
{
    m_leftColor = color;
    update();
}

void ZRLabeledBackgroundView::setRightSideBackgroundColor(const QColor& color)
{
    m_rightColor = color;
    update();
}

void ZRLabeledBackgroundView::setSplitterBackgroundColor(const QColor& color)
{
    m_splitterColor = color;
    update();
}

void ZRLabeledBackgroundView::awakeFromLayout()
{
    // Only invalid colours are replaced, so one set earlier survives. A different width has to be
    // set after this call.
    if (!m_leftColor.isValid())
        m_leftColor = zr::accentedHighlightColor();
    if (!m_rightColor.isValid())
        m_rightColor = QColor::fromRgbF(0.88f, 0.88f, 0.88f, 1.0f);
    if (!m_splitterColor.isValid())
        m_splitterColor = Qt::white;
    m_leftSideWidth = layoutLeftSideWidth;
    update();
}

void ZRLabeledBackgroundView::drawBar(QPainter& painter, const QRectF& rect) const
{
    const qreal x = std::floor(rect.x());
    const qreal y = std::floor(rect.y());
    // Measured from the floored top so that a fractional rect stays covered: y 2.5 and height 10
    // give y 2 and height 11.
    const qreal height = std::ceil(rect.bottom()) - y;
    const qreal L = m_leftSideWidth;
    const qreal R = rightSideWidth();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    auto roundedFill = [&painter](const QRectF& area, const QColor& color) {
        if (!color.isValid() || area.width() <= 0)
            return;
        QPainterPath path;
        path.addRoundedRect(area, 6, 6);
        painter.fillPath(path, color);
    };
    auto plainFill = [&painter](const QRectF& area, const QColor& color) {
        if (color.isValid() && area.width() > 0)
            painter.fillRect(area, color);
    };
    // Later fills cover the 3 extra points of this one. With x 0, a view 300 wide and L 90, the
    // four fills span 0 to 93, 90 to 91, 91 to 294 and 97 to 300; the third stops where the last
    // one's right corners start to curve.
    roundedFill(QRectF(x, y, L + 3, height), m_leftColor);
    plainFill(QRectF(x + L, y, 1, height), m_splitterColor);
    plainFill(QRectF(x + L + 1, y, R - 7, height), m_rightColor);
    roundedFill(QRectF(x + L + 7, y, R - 7, height), m_rightColor);
    painter.restore();
}

void ZRLabeledBackgroundView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    drawBar(painter, event->rect());
}

ZRShadow ZRShadow::shadowWithColor(const QColor& color, const QPointF& offset, qreal blurRadius)
{
    return ZRShadow{color, offset, blurRadius};
}

ZRShadow ZRShadow::lightDropShadow()
{
    return shadowWithColor(QColor::fromRgbF(1, 1, 1, 0.8f), QPointF(0, -1), 1.0);
}

ZRShadow ZRShadow::darkDropShadow()
{
    return shadowWithColor(QColor::fromRgbF(0, 0, 0, 0.8f), QPointF(0, -1), 1.0);
}

QGraphicsDropShadowEffect* ZRShadow::makeEffect(QObject* parent) const
{
    auto* effect = new QGraphicsDropShadowEffect(parent);
    effect->setColor(color);
    // Qt's y runs downwards, so the drop shadows' (0, -1) becomes (0, 1).
    effect->setOffset(widgetOffset());
    effect->setBlurRadius(blurRadius);
    return effect;
}
