#pragma once

#include "platform/ui/ZRCell.h"
#include "platform/ui/ZRLayoutRegistry.h"

#include <QImage>
#include <QVariantMap>
#include <QWidget>

// A row of star images showing a whole-number rating (the cell's object
// value) that the user sets by clicking or dragging across the stars. With
// half values one star stands for two value units. Rating columns of tables
// put the cell behind a ZRCellDelegate; windows use ZRLevelIndicator.
class ZRLevelIndicatorCell : public ZRCell {
public:
    ZRLevelIndicatorCell() = default;
    std::unique_ptr<ZRCell> copy() const override;

    // The filled star; none (a null image) draws nothing.
    QImage image() const { return m_image; }
    void setImage(const QImage& image) { m_image = image; }
    QImage highlightedImage() const { return m_highlightedImage; }
    void setHighlightedImage(const QImage& image) { m_highlightedImage = image; }
    QImage placeholderImage() const { return m_placeholderImage; }
    void setPlaceholderImage(const QImage& image) { m_placeholderImage = image; }
    QImage highlightedPlaceholderImage() const { return m_highlightedPlaceholderImage; }
    void setHighlightedPlaceholderImage(const QImage& image) { m_highlightedPlaceholderImage = image; }
    QImage halfImage() const { return m_halfImage; }
    void setHalfImage(const QImage& image) { m_halfImage = image; }
    QImage highlightedHalfImage() const { return m_highlightedHalfImage; }
    void setHighlightedHalfImage(const QImage& image) { m_highlightedHalfImage = image; }

    // Value units: stars, or half stars with half values.
    uint maximumRating() const { return m_maximumRating; }
    void setMaximumRating(uint maximum) { m_maximumRating = maximum; }
    bool showHalveValues() const { return m_showHalveValues; }
    void setShowHalveValues(bool on) { m_showHalveValues = on; }
    // Empty positions always drawn with the placeholder image.
    bool showPlaceholder() const { return m_showPlaceholder; }
    void setShowPlaceholder(bool on) { m_showPlaceholder = on; }

    // Only an editable cell follows the mouse.
    bool isEditable() const { return m_editable; }
    void setEditable(bool on) { m_editable = on; }
    // A continuous cell's control sends its action at every step of a drag.
    bool isContinuous() const { return m_continuous; }
    void setContinuous(bool on) { m_continuous = on; }
    bool isTracking() const { return m_tracking; }

    // The rating for a point of the frame remembered at the start of tracking:
    // ceil((x − x0) / step) within 0...maximumRating, x0 the frame's left edge
    // plus 2, the step the star's width plus 1 (halved with half values).
    int calculateRatingForPoint(const QPointF& point) const;

    void drawInterior(QPainter& painter, const QRectF& frame, const ZRCellState& state) override;
    // The whole cell is trackable.
    int hitTest(const QPointF& point, const QRectF& frame) const override;
    // The value follows the point from the press (false when not editable)
    // through every drag to the release.
    bool startTracking(const QPointF& point, const QRectF& frame) override;
    bool continueTracking(const QPointF& last, const QPointF& current, const QRectF& frame) override;
    void stopTracking(const QPointF& last, const QPointF& stop, const QRectF& frame, bool mouseIsUp) override;

    // The cell's settings under their stored keys ("HighlightedImage",
    // "PlaceholderImage", "HighlightedPlaceholderImage", "HalfImage",
    // "HighlightedHalfImage", "MaximumRating", "ShowPlaceholder",
    // "kShowHalveValues"); a missing key restores none, 0 or false.
    QVariantMap savedProperties() const;
    void restoreProperties(const QVariantMap& properties);

    // What a window layout gives the control: editable and continuous, tinted
    // star images from the image set, placeholders on, five stars.
    void configureFromLayout();

private:
    QImage m_image;
    QImage m_highlightedImage;
    QImage m_placeholderImage;
    QImage m_highlightedPlaceholderImage;
    QImage m_halfImage;
    QImage m_highlightedHalfImage;
    uint m_maximumRating = 0;
    bool m_showHalveValues = false;
    bool m_showPlaceholder = false;
    bool m_editable = false;
    bool m_continuous = false;
    bool m_tracking = false;
    QRectF m_currentFrameInControlView;
};

// The star-rating control: a widget hosting one ZRLevelIndicatorCell, whose
// settings it forwards. The user rates with the mouse or, when the control has
// the focus, with Left and Right (one unit down or up) and the digits 0 to 5;
// screen readers read and set the rating as the control's value.
class ZRLevelIndicator : public QWidget, public ZRLayoutAwakable {
    Q_OBJECT
public:
    explicit ZRLevelIndicator(QWidget* parent = nullptr);
    ~ZRLevelIndicator() override;

    ZRLevelIndicatorCell& cell() { return m_cell; }
    const ZRLevelIndicatorCell& cell() const { return m_cell; }

    // The cell's object value as a number (0 without one).
    int rating() const;
    void setRating(int rating);

    QImage image() const { return m_cell.image(); }
    void setImage(const QImage& image) { m_cell.setImage(image); }
    QImage highlightedImage() const { return m_cell.highlightedImage(); }
    void setHighlightedImage(const QImage& image) { m_cell.setHighlightedImage(image); }
    QImage placeholderImage() const { return m_cell.placeholderImage(); }
    void setPlaceholderImage(const QImage& image) { m_cell.setPlaceholderImage(image); }
    QImage highlightedPlaceholderImage() const { return m_cell.highlightedPlaceholderImage(); }
    void setHighlightedPlaceholderImage(const QImage& image) { m_cell.setHighlightedPlaceholderImage(image); }
    QImage halfImage() const { return m_cell.halfImage(); }
    void setHalfImage(const QImage& image) { m_cell.setHalfImage(image); }
    QImage highlightedHalfImage() const { return m_cell.highlightedHalfImage(); }
    void setHighlightedHalfImage(const QImage& image) { m_cell.setHighlightedHalfImage(image); }
    uint maximumRating() const { return m_cell.maximumRating(); }
    void setMaximumRating(uint maximum) { m_cell.setMaximumRating(maximum); }
    bool showPlaceholder() const { return m_cell.showPlaceholder(); }
    void setShowPlaceholder(bool on) { m_cell.setShowPlaceholder(on); }
    bool showHalveValues() const { return m_cell.showHalveValues(); }
    void setShowHalveValues(bool on) { m_cell.setShowHalveValues(on); }

    void awakeFromLayout() override;
    QSize sizeHint() const override;

signals:
    // Sent at every step of a drag by a continuous cell, else once at the release,
    // and for each change from the keyboard.
    void actionTriggered();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void valueMayHaveChanged(int before);

    ZRLevelIndicatorCell m_cell;
    bool m_mouseTracking = false;
    QPointF m_lastPoint;
};
