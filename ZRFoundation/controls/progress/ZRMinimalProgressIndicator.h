#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QPainter;

// A thin progress bar that draws itself: a light grey rounded track and an
// accent-coloured bar that shows the value as a fraction (determinate) or
// slides back and forth, 50 points wide and 3 points a tick every 0.033 s
// (indeterminate). The fraction is not limited to 0...1; with the maximum equal
// to the minimum no bar is drawn. The animation runs only while the indicator
// is in a window (has a parent widget); otherwise starting it logs a warning
// and leaves it stopped. Accessibility reports it as a progress bar with its
// value.
class ZRMinimalProgressIndicator : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal cornerRadius = 3;
    static constexpr qreal slidingBarWidth = 50;
    static constexpr qreal step = 3;
    static constexpr int tickMilliseconds = 33;

    explicit ZRMinimalProgressIndicator(QWidget* parent = nullptr);
    ~ZRMinimalProgressIndicator() override;

    // Always true, as the platform's indicator is kept indeterminate;
    // showDeterminateProgress decides what is drawn.
    bool isIndeterminate() const { return true; }
    bool showDeterminateProgress() const { return m_showDeterminate; }
    // Stops the animation either way and redraws.
    void setShowDeterminateProgress(bool on);

    double doubleValue() const { return m_value; }
    double minValue() const { return m_min; }
    double maxValue() const { return m_max; }
    void setDoubleValue(double value);
    void setMinValue(double value);
    void setMaxValue(double value);

    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return !m_timer.isNull(); }
    const QTimer* animationTimer() const { return m_timer.data(); }
    // One tick of the sliding bar.
    void progressAnimation();
    qreal animationOffset() const { return m_offset; }
    void setAnimationOffset(qreal offset) { m_offset = offset; }
    bool animationDirectionReverse() const { return m_reverse; }
    void setAnimationDirectionReverse(bool reverse) { m_reverse = reverse; }

    // The rectangle of the bar for the given drawing rectangle; empty when
    // there is no bar.
    QRectF barRect(const QRectF& rect) const;
    void paint(QPainter& painter, const QRectF& rect) const;

    QSize sizeHint() const override { return {200, 6}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_showDeterminate = false;
    double m_value = 0;
    double m_min = 0;
    double m_max = 1;
    QPointer<QTimer> m_timer;
    qreal m_offset = 0;
    bool m_reverse = false;
};

// The info-level warning of a timer-driven view asked to start while it is in
// no window, naming the view as "<className: address>".
void logActionIgnoredOutsideWindow(const QString& action, const QWidget* view, const char* className);
