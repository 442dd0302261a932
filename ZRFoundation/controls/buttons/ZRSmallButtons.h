#pragma once

#include "ZRFoundation/controls/buttons/ZRButtonCell.h"

#include <QList>
#include <QPointer>
#include <QTimer>

// A borderless image button: with the mouse over it, the image's white
// silhouette on a half-transparent black disc; pressed with the mouse over it,
// the image on a white disc. Its first image also gives its silhouette, kept
// as the alternate image.
class ZRRolloverButtonCell : public ZRButtonCell {
public:
    std::unique_ptr<ZRCell> copy() const override;

    // A new image is taken (with its silhouette as the alternate image) only
    // while the cell has no alternate image.
    void setImage(const QImage& image) override;
    bool mouseInside() const { return m_mouseInside; }
    void setMouseInside(bool inside) { m_mouseInside = inside; }

    void drawWithFrame(QPainter& painter, const QRectF& frame, QWidget* view) override;
    void drawInteriorWithFrame(QPainter& painter, const QRectF& frame, QWidget* view) override;
    QSizeF cellSize() const override;

    // The button's tracking follows the mouse while it is continuous.
    bool startTracking(const QPointF& point, const QRectF& frame) override;
    bool continueTracking(const QPointF& last, const QPointF& current, const QRectF& frame) override;

private:
    bool m_mouseInside = false;
};

// The rollover button: it follows the pointer in and out, and handles its own
// press: leaving the button during a press ends it without an action; a
// release inside sends the action once, or a continuous button sends it at
// every move and the release.
class ZRRolloverButton : public ZRButton {
    Q_OBJECT
public:
    explicit ZRRolloverButton(QWidget* parent = nullptr);

    void setHighlighted(bool on);
    bool isHighlighted() const { return cell().isHighlighted(); }

protected:
    ZRRolloverButton(std::unique_ptr<ZRButtonCell> cell, QWidget* parent);
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void syncCell() override;

private:
    ZRRolloverButtonCell* rolloverCell() const;
    void trackingEvent(const QPointF& point, bool mouseUp);
    void endTracking();
    void sendAction();

    bool m_tracking = false;
    bool m_startAnswer = false;
    bool m_trackingStopped = false;
    QPointF m_lastPoint;
};

// A rollover button that shows its alternate image while the pointer is over
// it; its presses are those of an ordinary button.
class ZRSimpleRolloverButton : public ZRRolloverButton {
    Q_OBJECT
public:
    explicit ZRSimpleRolloverButton(QWidget* parent = nullptr);
    QImage defaultImage() const { return m_defaultImage; }
    void setDefaultImage(const QImage& image) { m_defaultImage = image; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void syncCell() override;

private:
    QImage m_defaultImage;
};

// A filled rounded rectangle with a white title: accent when on, dark grey
// when off, light grey when disabled.
class ZRBatchButtonCell : public ZRButtonCell {
public:
    std::unique_ptr<ZRCell> copy() const override;
    void drawInteriorWithFrame(QPainter& painter, const QRectF& frame, QWidget* view) override;
    // White when enabled, white 0.85 when not.
    QColor titleDrawingColor() const;
};

class ZRBatchButton : public ZRButton {
    Q_OBJECT
public:
    explicit ZRBatchButton(QWidget* parent = nullptr);
    bool allowsMixedState() const override { return false; }
};

// The check box of table columns: a toggle drawn as its image alone. In a
// table the click that selected another row does not toggle it, the next one
// does, editable or not; outside a table only an editable box toggles.
class ZRCheckBoxButtonCell : public ZRButtonCell {
public:
    ZRCheckBoxButtonCell();
    std::unique_ptr<ZRCell> copy() const override;

    // The table the cell sits in (not owned); null outside a table.
    void setTableView(const ZRNewRowClickSource* table) { m_table = table; }
    // Whether a press now starts tracking.
    bool tracksMouse() const;

    int hitTest(const QPointF& point, const QRectF& frame) const override;
    bool startTracking(const QPointF& point, const QRectF& frame) override;
    // A release inside the frame toggles the value (0 and 1).
    void stopTracking(const QPointF& last, const QPointF& stop, const QRectF& frame, bool mouseIsUp) override;
    void drawWithFrame(QPainter& painter, const QRectF& frame, QWidget* view) override;

private:
    const ZRNewRowClickSource* m_table = nullptr;
};

// The cell of check-mark buttons; no behaviour of its own.
class ZRCheckMarkButtonCell : public ZRButtonCell {
public:
    std::unique_ptr<ZRCell> copy() const override;
};

// A check-mark button that carries a represented object; on or off, never
// mixed.
class ZRCheckMarkButton : public ZRButton {
    Q_OBJECT
public:
    explicit ZRCheckMarkButton(QWidget* parent = nullptr);
    QVariant representedObject() const { return cell().representedObject(); }
    void setRepresentedObject(const QVariant& object) { cell().setRepresentedObject(object); }
    bool allowsMixedState() const override { return false; }
};

// A borderless button playing its images at a frame rate. Its timer runs only
// while the button is in a window (has a parent); it shows the poster frame,
// or the untinted current frame, when stopped.
class ZRAnimatingButton : public ZRButton {
    Q_OBJECT
public:
    explicit ZRAnimatingButton(QWidget* parent = nullptr);
    ~ZRAnimatingButton() override;

    QList<QImage> animationImages() const { return m_images; }
    void setAnimationImages(const QList<QImage>& images) { m_images = images; }
    bool isDisplayedWhenStopped() const { return m_displayedWhenStopped; }
    void setDisplayedWhenStopped(bool on);
    double framesPerSecond() const { return m_framesPerSecond; }
    void setFramesPerSecond(double rate) { m_framesPerSecond = rate; }
    QColor highlightColor() const { return m_highlightColor; }
    void setHighlightColor(const QColor& color) { m_highlightColor = color; }
    int currentFrame() const { return m_currentFrame; }
    void setCurrentFrame(int frame) { m_currentFrame = frame; }
    int indexOfPosterFrame() const { return m_indexOfPosterFrame; }
    void setIndexOfPosterFrame(int index) { m_indexOfPosterFrame = index; }
    QTimer* animationTimer() const { return m_timer; }

    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return m_timer != nullptr; }
    // One tick: the next frame, tinted with the highlight colour when set.
    void progressAnimation();

private:
    QList<QImage> m_images;
    bool m_displayedWhenStopped = true;
    double m_framesPerSecond = 25;
    QColor m_highlightColor;
    int m_currentFrame = 0;
    int m_indexOfPosterFrame = 0;
    QPointer<QTimer> m_timer;
};
