#pragma once

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QWidget>

// The companion's drawing view: a rectangle with an optional vertical
// two-colour fill, four separately coloured and sized border sides, padding
// and four corner radii. The geometry is pure (ZRBoxGeometry) so that it can
// be checked without painting; ZRBox paints it with QPainter.

struct ZRBoxSides_struct {
    double top = 0, right = 0, bottom = 0, left = 0;
    bool operator==(const ZRBoxSides_struct&) const = default;
};

struct ZRBoxCorners_struct {
    double topLeft = 0, topRight = 0, bottomRight = 0, bottomLeft = 0;
    bool operator==(const ZRBoxCorners_struct&) const = default;
};

// Border colours: top, right, bottom, left. Four or more give the first four;
// two or three (first, second, first, second); one that colour on all sides;
// none black on all sides.
QList<QColor> ZRNormalizedBorderColors(const QList<QColor>& colors);

// What one box's appearance makes of its bounds. `flipped` is the coordinate
// orientation: false is the mathematical one (y grows upwards, the visual top
// at y + h), true the one of widgets (y grows downwards); top always means
// the visual top.
class ZRBoxGeometry {
public:
    ZRBoxGeometry(const QRectF& bounds, const ZRBoxSides_struct& borderWidths, const ZRBoxSides_struct& padding,
        const ZRBoxCorners_struct& radii, bool flipped);

    double leftX() const;
    double rightX() const;
    double topY() const;
    double bottomY() const;
    QPointF topLeft() const { return {leftX(), topY()}; }
    QPointF topRight() const { return {rightX(), topY()}; }
    QPointF bottomLeft() const { return {leftX(), bottomY()}; }
    QPointF bottomRight() const { return {rightX(), bottomY()}; }

    double leftSideTopY() const;
    double leftSideBottomY() const;
    double rightSideTopY() const;
    double rightSideBottomY() const;
    double topSideLeftX() const;
    double topSideRightX() const;
    double bottomSideLeftX() const;
    double bottomSideRightX() const;
    QPointF leftSideTop() const { return {leftX(), leftSideTopY()}; }
    QPointF leftSideBottom() const { return {leftX(), leftSideBottomY()}; }
    QPointF rightSideTop() const { return {rightX(), rightSideTopY()}; }
    QPointF rightSideBottom() const { return {rightX(), rightSideBottomY()}; }
    QPointF topSideLeft() const { return {topSideLeftX(), topY()}; }
    QPointF topSideRight() const { return {topSideRightX(), topY()}; }
    QPointF bottomSideLeft() const { return {bottomSideLeftX(), bottomY()}; }
    QPointF bottomSideRight() const { return {bottomSideRightX(), bottomY()}; }

    // The corners of the bounds themselves.
    QPointF topLeftBounds() const;
    QPointF topRightBounds() const;
    QPointF bottomLeftBounds() const;
    QPointF bottomRightBounds() const;

    // The outline of the fill; corners with a radius of 0.5 or less are square.
    QPainterPath fillPath() const;

    // One stroke of the border, in drawing order.
    struct Stroke {
        enum Kind { Line, Arc, Square } kind;
        // Side index of the colour: 0 top, 1 right, 2 bottom, 3 left.
        int colorIndex;
        double width;
        // A line or an arc from `from` through the corner `through` to `to`; a
        // square's rectangle in `square`.
        QPointF from, through, to;
        QRectF square;
    };
    QList<Stroke> borderStrokes() const;

private:
    double s() const { return m_flipped ? 1 : -1; }
    double visualTop() const;
    double visualBottom() const;

    QRectF m_bounds;
    ZRBoxSides_struct m_border;
    ZRBoxSides_struct m_padding;
    ZRBoxCorners_struct m_radii;
    bool m_flipped;
};

// The arc of a rounded corner: from `from` toward the corner `through`,
// ending at `to`, tangent to both sides (the arc-to-point of the drawing
// systems that have one).
void ZRAppendCornerArc(QPainterPath& path, const QPointF& from, const QPointF& through, const QPointF& to, double radius);

class ZRBox : public QWidget {
    Q_OBJECT
public:
    explicit ZRBox(QWidget* parent = nullptr);

    QColor fillColorTop() const { return m_fillTop; }
    void setFillColorTop(const QColor& color) { m_fillTop = color; }
    QColor fillColorBottom() const { return m_fillBottom; }
    void setFillColorBottom(const QColor& color) { m_fillBottom = color; }

    QList<QColor> borderColors() const { return m_borderColors; }
    void setBorderColors(const QList<QColor>& colors) { m_borderColors = ZRNormalizedBorderColors(colors); }
    QColor borderColor() const { return m_borderColors[0]; }
    // An invalid colour (none) makes all four sides clear.
    void setBorderColor(const QColor& color);
    void setBorderColorTop(const QColor& color) { m_borderColors[0] = color; }
    void setBorderColorRight(const QColor& color) { m_borderColors[1] = color; }
    void setBorderColorBottom(const QColor& color) { m_borderColors[2] = color; }
    void setBorderColorLeft(const QColor& color) { m_borderColors[3] = color; }

    ZRBoxSides_struct borderWidths() const { return m_borderWidths; }
    void setBorderWidths(const ZRBoxSides_struct& widths) { m_borderWidths = widths; }
    double borderWidth() const { return m_borderWidths.top; }
    void setBorderWidth(double width) { m_borderWidths = {width, width, width, width}; }

    ZRBoxSides_struct paddingValues() const { return m_padding; }
    void setPaddingValues(const ZRBoxSides_struct& padding) { m_padding = padding; }
    void setPadding(double padding) { m_padding = {padding, padding, padding, padding}; }

    ZRBoxCorners_struct cornerRadii() const { return m_radii; }
    void setCornerRadii(const ZRBoxCorners_struct& radii) { m_radii = radii; }
    double cornerRadius() const { return m_radii.topLeft; }
    void setCornerRadius(double radius) { m_radii = {radius, radius, radius, radius}; }

    bool isFlipped() const { return m_flipped; }
    void setFlipped(bool flipped) { m_flipped = flipped; }

    // YES only when no corner is rounded and every fill and border colour is
    // fully opaque.
    bool isOpaque() const;
    ZRBoxGeometry geometryForBounds() const;
    QPainterPath fillPath() const { return geometryForBounds().fillPath(); }

    // Paints the box into `painter` over `bounds`, in widget coordinates.
    void paintBox(QPainter& painter) const;

    // A sample box of every feature: blue to yellow fill, borders 2, 6, 1, 4
    // in red, grey, black, green, a top-right radius of 15, flipped.
    static ZRBox* crazyTestBoxWithFrame(const QRect& frame, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    // Adjusts the appearance before each drawing (ZRSearchBox).
    virtual void prepareForDrawing() {}

private:
    QColor m_fillTop;
    QColor m_fillBottom;
    QList<QColor> m_borderColors;
    ZRBoxSides_struct m_borderWidths;
    ZRBoxSides_struct m_padding;
    ZRBoxCorners_struct m_radii;
    bool m_flipped = false;
};

// The fixed variants, in the flat look.
class ZRSearchBox : public ZRBox {
    Q_OBJECT
public:
    explicit ZRSearchBox(QWidget* parent = nullptr);
    ~ZRSearchBox() override;
    QWidget* viewBelow() const { return m_viewBelow; }
    // Watches the view's showing and hiding and redraws on each change.
    void setViewBelow(QWidget* view);

protected:
    void prepareForDrawing() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_viewBelow = nullptr;
};

class ZRStatusBar : public ZRBox {
    Q_OBJECT
public:
    explicit ZRStatusBar(QWidget* parent = nullptr);
};

class ZRListBox : public ZRBox {
    Q_OBJECT
public:
    explicit ZRListBox(QWidget* parent = nullptr);
};

class ZROverlayBox : public ZRBox {
    Q_OBJECT
public:
    explicit ZROverlayBox(QWidget* parent = nullptr);
};

class ZRQuotivaStatusBar : public ZRBox {
    Q_OBJECT
public:
    explicit ZRQuotivaStatusBar(QWidget* parent = nullptr);
};
