#pragma once

#include "ZRFoundation/views/pdf/ZRPDFAnnotationOverlay.h"
#include "platform/pdf/ZRPDFDocument.h"

class ZRHighlight;

using ZRPDFHighlightEditorDelegate = ZRPDFAnnotationEditorDelegate;

// One library highlight (a text highlight, underline or strike-out of one or
// more rectangles) drawn over a page as markup. Hit tests answer from the
// library rectangles; drawing uses the overlay's quadrilateral points. Main
// thread.
class ZRPDFHighlight : public zr::views::ZRPDFAnnotation {
public:
    // Raises ZRNilPointerException "representedHighlight is nil" without a
    // highlight.
    ZRPDFHighlight(const QRectF& bounds, const std::shared_ptr<ZRHighlight>& highlight,
        ZRPDFHighlightEditorDelegate* delegate);

    // The overlay the annotation model makes for a highlight: zero bounds,
    // the highlight's colour, the markup type and border width of its type
    // (strike-out: red, 2; underlines: 3, black for colour 6 and otherwise
    // the colour made darker twice; all others highlight, 10) and the
    // quadrilateral points of its rectangles.
    static std::unique_ptr<ZRPDFHighlight> forHighlight(
        const std::shared_ptr<ZRHighlight>& highlight, ZRPDFHighlightEditorDelegate* delegate = nullptr);

    std::shared_ptr<ZRHighlight> representedHighlight() const { return m_highlight; }

    ZRPDFAnnotationEditorDelegate* delegate() const override { return m_delegate; }
    void setDelegate(ZRPDFAnnotationEditorDelegate* delegate) override { m_delegate = delegate; }
    void refreshColor() override;
    bool containsPoint(const QPointF& point) const override;
    bool intersectsWithRect(const QRectF& rect) const override;
    std::shared_ptr<ZRAnnotation> representedAnnotation() const override;
    // Only a highlight is taken; anything else (or nothing) raises
    // ZRNilPointerException.
    void setRepresentedAnnotation(const std::shared_ptr<ZRAnnotation>& annotation) override;
    bool isSelected() const override { return m_selected; }
    void setIsSelected(bool selected) override;
    QRectF boundingBox() const override;
    void drawWithBox(QPainter& painter) override;
    QString accessibleName() const override;

    // The highlight's rectangles.
    QList<QRectF> rectValues() const;
    // Hit tests answer from the highlight's rectangles as the overlay last
    // took them: when made, given new rectangles or another highlight.
    // Stores the rectangles in the highlight, saves it (its answer is not
    // reported) and draws the new ones.
    void setRectValues(const QList<QRectF>& rectangles);

    zr::pdf::MarkupType markupType() const { return m_markupType; }
    void setMarkupType(zr::pdf::MarkupType type) { m_markupType = type; }
    double borderWidth() const { return m_borderWidth; }
    void setBorderWidth(double width) { m_borderWidth = width; }
    QList<QPointF> quadrilateralPoints() const { return m_quadrilateralPoints; }
    // Rectangles that are not finite are left out of the drawing.
    void setQuadrilateralPoints(const QList<QPointF>& points);
    using zr::views::ZRPDFAnnotation::setColor;

private:
    std::shared_ptr<ZRHighlight> m_highlight;
    ZRPDFHighlightEditorDelegate* m_delegate = nullptr;
    bool m_selected = false;
    zr::pdf::MarkupType m_markupType = zr::pdf::MarkupTypeHighlight;
    double m_borderWidth = 1;
    // Takes the highlight's rectangles for the hit tests.
    void takeHitRectangles();

    QList<QPointF> m_quadrilateralPoints;
    QRectF m_boundingBox;
    // The highlight's rectangles as last taken (when made, given new
    // rectangles or another highlight), and the box around them grown as the
    // hit test grows them: the record's own copy sits behind a lock, too dear
    // for every point the pointer passes over.
    QList<QRectF> m_hitRectangles;
    double m_hitLeft = 0, m_hitBottom = 0, m_hitRight = 0, m_hitTop = 0;
};
