#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <memory>

class QPainter;
class ZRAnnotation;

// Geometry checks used around the overlays: a rectangle or number from a
// synced library or a PDF file may be NaN.
bool ZRCGFloatIsNaN(qreal value);
// NO when any of x, y, width and height is NaN; infinite and negative sizes
// pass (callers that need finite geometry test that themselves).
bool ZRNSRectIsValid(const QRectF& rect);

// The page an overlay lies on, as the page view shows it: the page's index,
// its display box in page space (origin bottom left, y up) and its rotation
// in degrees (0, 90, 180 or 270).
struct ZRPDFOverlayPage {
    int index = 0;
    QRectF displayBox;
    int rotation = 0;
};

class ZRPDFAnnotationEditorDelegate {
public:
    virtual ~ZRPDFAnnotationEditorDelegate() = default;
};

namespace zr::views {

// What the page view asks of every overlay that shows a library annotation
// on a PDF page. All geometry is in page space.
class ZRPDFAnnotation {
public:
    virtual ~ZRPDFAnnotation() = default;

    // The editor delegate; not owned.
    virtual ZRPDFAnnotationEditorDelegate* delegate() const = 0;
    virtual void setDelegate(ZRPDFAnnotationEditorDelegate* delegate) = 0;
    // The page the overlay is on; null before it is placed on one. Not owned.
    const ZRPDFOverlayPage* page() const { return m_page; }
    void setPage(const ZRPDFOverlayPage* page) { m_page = page; }
    // Recomputes the drawing colour from the library annotation and the
    // selection.
    virtual void refreshColor() = 0;
    virtual bool containsPoint(const QPointF& point) const = 0;
    virtual bool intersectsWithRect(const QRectF& rect) const = 0;
    virtual std::shared_ptr<ZRAnnotation> representedAnnotation() const = 0;
    virtual void setRepresentedAnnotation(const std::shared_ptr<ZRAnnotation>& annotation) = 0;
    virtual bool isSelected() const = 0;
    virtual void setIsSelected(bool selected) = 0;
    virtual QRectF boundingBox() const = 0;

    // Draws the overlay; the painter maps the page's display (rotated, origin
    // bottom left) to the device, and the overlay adds the page's rotation.
    virtual void drawWithBox(QPainter& painter) = 0;
    // What a screen reader says for the overlay.
    virtual QString accessibleName() const = 0;
    // Notes come before markup and ink in reading order.
    virtual bool isTextAnnotation() const { return false; }

    // The current drawing colour.
    QColor color() const { return m_color; }

protected:
    void setColor(const QColor& color) { m_color = color; }

private:
    const ZRPDFOverlayPage* m_page = nullptr;
    QColor m_color;
};

// The transform from page space to the page's display, both with y up: a
// page point is moved by minus the display box's origin, then by the
// rotation's translation, then rotated, so the box lands at the origin of
// the rotated display. The identity for rotations other than 90, 180, 270.
QTransform pageRotationTransform(const QRectF& displayBox, int rotation);
// Concatenates the overlay's page transform to the painter's; nothing when
// the overlay has no page.
void transformContextForBox(const ZRPDFAnnotation& overlay, QPainter& painter);

// The colour of an annotation colour index, made slightly lighter when
// selected. Indexes come from synced libraries: one outside the table falls
// back to index 1, logged once per process.
QColor overlayColor(qint32 index, bool selected);

// Reading order of two overlays (negative: a first): a note before markup
// and ink; then by page index, top to bottom (greater top edge first), then
// left to right, by their bounding boxes.
int compareOverlaysInReadingOrder(const ZRPDFAnnotation& a, const ZRPDFAnnotation& b);

} // namespace zr::views
