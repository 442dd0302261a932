/*
 * Geometry, colour and ordering helpers shared by the overlays on a PDF page. The page's box and
 * rotation become a transform that is put on the painter before an overlay draws in page space.
 * Colour lookup and reading order work apart from that and leave the overlays unchanged.
 */
#include "ZRFoundation/views/pdf/ZRPDFAnnotationOverlay.h"

#include "ZRFoundation/model/annotations/ZRAnnotationColors.h"
#include "platform/core/ZRLog.h"

#include <QPainter>

#include <atomic>
#include <cmath>

bool ZRCGFloatIsNaN(qreal value)
{
    return std::isnan(value);
}

bool ZRNSRectIsValid(const QRectF& rect)
{
    return !ZRCGFloatIsNaN(rect.x()) && !ZRCGFloatIsNaN(rect.y()) && !ZRCGFloatIsNaN(rect.width())
        && !ZRCGFloatIsNaN(rect.height());
}

namespace zr::views {

QTransform pageRotationTransform(const QRectF& displayBox, int rotation)
{
    const qreal w = displayBox.width();
    const qreal h = displayBox.height();
    // Each later operation applies to points before the earlier ones.
    QTransform transform;
    // The translation brings the turned box back to non-negative coordinates. At 90 with a 600 by
    // 800 box at the origin, (600, 0) moves to (0, 0) and (0, 0) to (0, 600), so the display is
    // 800 wide and 600 high.
    switch (rotation) {
    case 90:
        transform.rotate(-90);
        transform.translate(-w, 0);
        break;
    case 180:
        transform.rotate(180);
        transform.translate(-w, -h);
        break;
    case 270:
        transform.rotate(90);
        transform.translate(0, -h);
        break;
    default:
        break;
    }
    transform.translate(-displayBox.x(), -displayBox.y());
    return transform;
}

void transformContextForBox(const ZRPDFAnnotation& overlay, QPainter& painter)
{
    const ZRPDFOverlayPage* page = overlay.page();
    if (!page)
        return;
    // Combining keeps the caller's mapping to the device, applied after the page's. The change
    // outlasts this call, so drawing in display space afterwards needs the painter's earlier state
    // restored.
    painter.setTransform(pageRotationTransform(page->displayBox, page->rotation), true);
}

QColor overlayColor(qint32 index, bool selected)
{
    if (!zr::annotations::annotationColor(index)) {
        static std::atomic_bool logged = false;
        // The exchange lets one caller log even when several threads arrive together.
        if (!logged.exchange(true))
            ZRLogWarning(QStringLiteral("An annotation has the colour index %1, outside the table; it is drawn with "
                                        "colour 1")
                             .arg(index));
        index = 1;
    }
    return zr::annotations::colorForAnnotationColor(index, selected);
}

int compareOverlaysInReadingOrder(const ZRPDFAnnotation& a, const ZRPDFAnnotation& b)
{
    if (a.isTextAnnotation() != b.isTextAnnotation())
        return a.isTextAnnotation() ? -1 : 1;
    // An overlay without a page sorts as if on page 0.
    const int pageA = a.page() ? a.page()->index : 0;
    const int pageB = b.page() ? b.page()->index : 0;
    if (pageA != pageB)
        return pageA < pageB ? -1 : 1;
    const QRectF boxA = a.boundingBox();
    const QRectF boxB = b.boundingBox();
    // Page space grows upwards: the greater top edge is higher on the page.
    const qreal topA = boxA.y() + boxA.height();
    const qreal topB = boxB.y() + boxB.height();
    // Tops compare exactly: y 100 with height 50 (150) precedes y 120 with height 20 (140),
    // whatever their x.
    if (topA != topB)
        return topA > topB ? -1 : 1;
    if (boxA.x() != boxB.x())
        return boxA.x() < boxB.x() ? -1 : 1;
    return 0;
}

} // namespace zr::views
