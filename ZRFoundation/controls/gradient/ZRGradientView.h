#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QWidget>

#include <optional>

class QPainter;

// The background of bars: a vertical grey gradient (lowerLevel at the bottom,
// upperLevel at the top, 0.05 lighter at the top while the window is not
// active) or a flat colour, an optional 3-point shadow under the top edge and
// optional 1-point hairlines along the top and bottom edges. It paints the same
// picture whether its drawing coordinates are flipped (y down, the default in
// Qt) or not. No setter redraws; the owner asks for an update.
class ZRGradientView : public QWidget {
    Q_OBJECT
public:
    explicit ZRGradientView(QWidget* parent = nullptr);

    // A set gradient runs from location 0 at the bottom to 1 at the top.
    std::optional<QGradientStops> backgroundGradient;
    QColor backgroundColor = QColor::fromRgbF(0.91f, 0.91f, 0.91f, 1.0f);
    std::optional<QColor> borderColor; // none: white 0.5
    double upperLevel = double(0.91f);
    double lowerLevel = double(0.81f);
    double opacity = 1.0;
    bool drawBackground = true;
    bool drawGradient = true;
    bool drawUpperBorder = false;
    bool drawLowerBorder = false;
    bool drawTopShadow = false;

    // The view's window is the active one.
    bool isKey() const;
    // The view has the keyboard focus of its window.
    bool isFirstResponder() const;

    // Whether drawing coordinates grow downwards; subclasses may answer no.
    virtual bool isFlipped() const { return true; }

    // Paints the whole bounds (whatever rectangle was asked for), as if the window
    // were active or not.
    void paint(QPainter& painter, bool windowIsKey) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    // The active window changed: redraw.
    virtual void windowDidChangeKey();
};

class ZRDimmableGradientView;

class ZRDimmableGradientViewDelegate {
public:
    virtual ~ZRDimmableGradientViewDelegate();
    virtual void dimmableGradientViewDidChangeState(ZRDimmableGradientView* view) = 0;
};

// A gradient view that is dimmed while the mouse is outside it or its window is
// not active, and tells its delegate when that changes: on every mouse entry
// and exit, and on a change of the active window only when the value really
// changed. What dimming looks like is the delegate's business.
class ZRDimmableGradientView : public ZRGradientView {
    Q_OBJECT
public:
    explicit ZRDimmableGradientView(QWidget* parent = nullptr);

    bool isDimmed() const { return m_dimmed; }
    // Not owned.
    ZRDimmableGradientViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(ZRDimmableGradientViewDelegate* delegate) { m_delegate = delegate; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void windowDidChangeKey() override;

private:
    void tellDelegate();

    ZRDimmableGradientViewDelegate* m_delegate = nullptr;
    bool m_dimmed = true;
};
