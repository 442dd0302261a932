#pragma once

#include "platform/ui/ZRLayoutRegistry.h"

#include <QColor>
#include <QPointF>
#include <QWidget>

class QGraphicsDropShadowEffect;
class QPainter;

// A horizontal bar behind a label and its value: the label side on the left,
// the content side on the right, a one-point splitter between them and
// rounded outer ends. Not opaque.
class ZRLabeledBackgroundView : public QWidget, public ZRLayoutAwakable {
    Q_OBJECT
public:
    explicit ZRLabeledBackgroundView(QWidget* parent = nullptr);

    static constexpr double layoutLeftSideWidth = 90.0;

    double leftSideWidth() const { return m_leftSideWidth; }
    void setLeftSideWidth(double width);
    double rightSideWidth() const { return width() - m_leftSideWidth; }
    QColor leftSideBackgroundColor() const { return m_leftColor; }
    void setLeftSideBackgroundColor(const QColor& color);
    QColor rightSideBackgroundColor() const { return m_rightColor; }
    void setRightSideBackgroundColor(const QColor& color);
    QColor splitterBackgroundColor() const { return m_splitterColor; }
    void setSplitterBackgroundColor(const QColor& color);

    // From a layout the label side is 90 wide whatever was set before, and
    // colours still unset take the defaults: the accented highlight colour,
    // grey 0.88 and white.
    void awakeFromLayout() override;

    // Draws the bar over `rect` (widened to whole numbers), its widths taken
    // from the view's.
    void drawBar(QPainter& painter, const QRectF& rect) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_leftSideWidth = 0;
    QColor m_leftColor;
    QColor m_rightColor;
    QColor m_splitterColor;
};

// A shadow as the drawing code applies it: colour, offset (positive y
// upwards, as the bar designs give it) and blur radius.
struct ZRShadow {
    QColor color;
    QPointF offset;
    qreal blurRadius = 0;

    static ZRShadow shadowWithColor(const QColor& color, const QPointF& offset, qreal blurRadius);
    // White at alpha 0.8 and black at alpha 0.8, each one point below, blur 1.
    static ZRShadow lightDropShadow();
    static ZRShadow darkDropShadow();

    // The offset in the painter's downward y.
    QPointF widgetOffset() const { return QPointF(offset.x(), -offset.y()); }
    // An effect with these values, owned by `parent`.
    QGraphicsDropShadowEffect* makeEffect(QObject* parent = nullptr) const;
};
