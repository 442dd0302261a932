#pragma once

#include "ZRFoundation/views/pdf/ZRPDFAnnotationOverlay.h"

#include <QPainterPath>
#include <QPolygonF>

#include <optional>

class ZRInkAnnotation;

// One library ink annotation (free-hand lines of page points) drawn over a
// page: one path per line, its first point both a move and a line, bounds
// one unit around the points. Main thread.
class ZRPDFInk : public zr::views::ZRPDFAnnotation {
public:
    // A path and the width it is stroked with; the overlay never sets the
    // width, so it stays at the default of a new path.
    struct Element {
        bool isMoveTo = false; // else a line to the point
        QPointF point;
        bool operator==(const Element&) const = default;
    };
    struct Path {
        QList<Element> elements;
        // The box of the path's points.
        QRectF bounds;
        qreal lineWidth = 1.0;
        // What is stroked: the points in order.
        QPolygonF stroke;
        // The stroke's outline at its width, made on first drawing.
        mutable std::optional<QPainterPath> outline;
    };

    // Raises ZRNilPointerException "representedInk is nil" without one.
    explicit ZRPDFInk(const std::shared_ptr<ZRInkAnnotation>& ink);

    std::shared_ptr<ZRInkAnnotation> representedInk() const { return m_ink; }
    // Rebuilds paths, colour, line width and bounds from the annotation.
    void setRepresentedInk(const std::shared_ptr<ZRInkAnnotation>& ink);
    void removeAllBezierPaths() { m_paths.clear(); }
    const QList<Path>& paths() const { return m_paths; }
    QRectF bounds() const { return m_bounds; }
    // The border's width, from the annotation's line width.
    double borderLineWidth() const { return m_borderLineWidth; }

    ZRPDFAnnotationEditorDelegate* delegate() const override { return m_delegate; }
    void setDelegate(ZRPDFAnnotationEditorDelegate* delegate) override { m_delegate = delegate; }
    void refreshColor() override;
    bool containsPoint(const QPointF& point) const override;
    bool intersectsWithRect(const QRectF& rect) const override;
    std::shared_ptr<ZRAnnotation> representedAnnotation() const override;
    void setRepresentedAnnotation(const std::shared_ptr<ZRAnnotation>& annotation) override;
    bool isSelected() const override { return m_selected; }
    void setIsSelected(bool selected) override { m_selected = selected; }
    QRectF boundingBox() const override { return m_bounds; }
    void drawWithBox(QPainter& painter) override;
    QString accessibleName() const override;

private:
    std::shared_ptr<ZRInkAnnotation> m_ink;
    ZRPDFAnnotationEditorDelegate* m_delegate = nullptr;
    bool m_selected = false;
    QList<Path> m_paths;
    QRectF m_bounds;
    double m_borderLineWidth = 1;
};
