#pragma once

#include "platform/ui/ZRCell.h"

#include <QImage>
#include <QWidget>

// A strip of the seven label swatches (red ... grey) at an 18-point pitch with
// a grey square around the chosen one; the value (the object value) is the
// label, 0 for none. The cell is assumed to sit at its control's origin.
class ZRLabelSelectorCell : public ZRCell {
public:
    std::unique_ptr<ZRCell> copy() const override;

    qint64 label() const { return objectValue().toLongLong(); }
    bool isEditable() const { return m_editable; }
    void setEditable(bool on) { m_editable = on; }
    bool isTracking() const { return m_tracking; }

    // The strip drawn once for the process: swatches 11 points square, 4 in
    // from the top and from each 18-point slot's left edge.
    static const QImage& labelsImage();
    // ceil(x / 18): 1 for x in (0, 18] to 7 for (108, 126]; 0 elsewhere.
    static qint64 calculateLabelForPoint(const QPointF& point);

    void drawInterior(QPainter& painter, const QRectF& frame, const ZRCellState& state) override;
    // Only an editable cell follows the mouse; the value follows the point
    // from the press through the drag to the release.
    bool startTracking(const QPointF& point, const QRectF& frame) override;
    bool continueTracking(const QPointF& last, const QPointF& current, const QRectF& frame) override;
    void stopTracking(const QPointF& last, const QPointF& stop, const QRectF& frame, bool mouseIsUp) override;

private:
    bool m_editable = false;
    bool m_tracking = false;
};

// The inline colour-label chooser hosting a ZRLabelSelectorCell; without a
// focus ring. Screen readers read its label as its value.
class ZRLabelSelector : public QWidget {
    Q_OBJECT
public:
    explicit ZRLabelSelector(QWidget* parent = nullptr);

    ZRLabelSelectorCell& cell() { return m_cell; }
    const ZRLabelSelectorCell& cell() const { return m_cell; }
    qint64 label() const { return m_cell.label(); }
    void setLabel(qint64 label);

    QSize sizeHint() const override;

signals:
    // The label changed by the mouse.
    void labelChanged(qint64 label);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void afterTracking(qint64 before);

    ZRLabelSelectorCell m_cell;
    bool m_mouseTracking = false;
    QPointF m_lastPoint;
};
