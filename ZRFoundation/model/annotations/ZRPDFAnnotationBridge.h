#pragma once

#include "ZRFoundation/model/annotations/ZRAnnotation.h"
#include "platform/core/ZRError.h"
#include "platform/pdf/ZRPDFDocument.h"

#include <QList>
#include <QMap>
#include <QRectF>
#include <QString>

#include <memory>
#include <optional>

class ZRHighlight;
class ZRInkAnnotation;
class ZRPDF;

// Between the library's annotation records and the annotations and text of
// PDF pages: the reading order and text of rectangles on a page, taking over
// the annotations a PDF file carries, placing records on pages, and writing a
// file with the library's annotations and page rotations.
namespace zr::annotations {

// --- Page geometry

// The index of the character at the middle of the rectangle's left edge;
// -1 when the page has no character there.
qint64 characterIndexForRect(const zr::pdf::Page& page, const QRectF& rect);
// The rectangles in reading order: those over text by the index of their
// character, then the others from the top of the page down.
QList<QRectF> rectanglesSortedByLocationOnPage(const QList<QRectF>& rectangles, const zr::pdf::Page& page);
// The page's text under the rectangles, taken in reading order and joined.
QString stringForRectangles(const zr::pdf::Page& page, const QList<QRectF>& rectangles);
// The order of two PDF annotations on the pages of one document (negative: a
// first): notes before every other kind, then by page, then from the bottom
// of the page up and from the left.
int compareWithAnnotation(const zr::pdf::Annotation& a, int pageA, const zr::pdf::Annotation& b, int pageB);

// --- Reading

// Some page holds a note, markup or ink annotation that is not the
// library's own.
bool hasEmbeddedAnnotations(const zr::pdf::Document& document);
// Annotations of one document beyond this are not taken over.
inline constexpr int maximumAnnotationsTakenOverPerDocument = 10000;
// Records taken over are stored in transactions of this many.
inline constexpr int annotationBatchSize = 500;

// Turns every note, markup and ink annotation of the document that is not the
// library's own into a saved record of the file, and removes exactly those
// from the document (in memory; saving the document is the caller's
// business). Answers the new records by page index. An annotation whose
// record could not be made or saved stays on its page. One annotation object
// named several times (by one page or several) gives one record, and every
// page naming it loses it. At most maximumAnnotationsTakenOverPerDocument are
// taken over, in page order; the records are written annotationBatchSize to
// a transaction, and a batch that does not commit leaves its annotations in
// the document.
QMap<qint64, QList<std::shared_ptr<ZRAnnotation>>> extractEmbeddedAnnotations(
    zr::pdf::Document& document, ZRPDF& file);
// The record for one PDF annotation of the page: a note, a highlight (none for
// markup without readable quadrilaterals, or with one degenerate rectangle of
// area at most 0.001) or an ink drawing; none for any other kind. Made and
// saved through newAnnotationForPDF, then filled and left dirty.
std::shared_ptr<ZRAnnotation> annotationFromPDFAnnotation(
    const zr::pdf::Annotation& annotation, const zr::pdf::Page& page, ZRPDF& file);
// Fills an ink record from a PDF ink annotation: one line from its first
// path, its line width, nearest colour, author and page; announces the
// update and marks the record dirty.
void updateWithPDFAnnotationInk(ZRInkAnnotation& ink, const zr::pdf::Annotation& annotation, qint64 pageIndex);
// Sets the highlight's character range from the characters at its first and
// last rectangles and saves it, when either end changed and both are found
// in order on the page.
void refreshTextOrderIndexRangeForHighlight(ZRHighlight& highlight, const zr::pdf::Page* page);

// --- Writing

// The PDF annotation a record stands for on a page: notes and highlights in
// the library's own drawn form (`overlay`) or the plain one, ink drawings;
// none for other kinds and for highlights without valid rectangles.
std::optional<zr::pdf::Annotation> pdfRepresentation(const ZRAnnotation& annotation, bool overlay);
// Places that annotation on the page and answers its handle (-1 when nothing
// was placed); a placed highlight's character range is refreshed.
qint64 placeAnnotationOnPage(ZRAnnotation& annotation, zr::pdf::Page& page, bool overlay);

// Writes the file to `destination`. Without annotations, or for a file that
// is no PDF, the file is copied (which fails onto an existing file).
// Otherwise the PDF is written with the first page removed when the file's
// view settings say so, the stored page rotations applied and the file's
// annotations placed; rotations and annotations of pages that do not exist
// are skipped with a warning. The destination is replaced only by a
// complete, checked file.
bool writePDF(ZRPDF& file, const QString& destination, bool includeAnnotations, ZRError* error = nullptr);

} // namespace zr::annotations
