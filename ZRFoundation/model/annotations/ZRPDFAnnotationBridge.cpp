/*
 * Carries annotations between PDF documents and library records. For reading,
 * extractEmbeddedAnnotations gathers candidates page by page, turns them into records, saves them
 * in batches and only then removes the stored ones from the document. For writing, writePDF opens
 * the source, adjusts its pages and puts a representation of each record on its page, flagged as
 * an overlay; isTakenOver passes over annotations with that flag. Both directions share the page
 * geometry functions, which tie rectangles to character positions. Page indexes count from 0.
 */
#include "ZRFoundation/model/annotations/ZRPDFAnnotationBridge.h"

#include "ZRFoundation/foundation/ColorExtensions.h"
#include "ZRFoundation/model/annotations/ZRAnnotationColors.h"
#include "ZRFoundation/model/annotations/ZRAnnotationGeometry.h"
#include "ZRFoundation/model/annotations/ZRHighlight.h"
#include "ZRFoundation/model/annotations/ZRInkAnnotation.h"
#include "ZRFoundation/model/annotations/ZRNote.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "platform/core/ZRLog.h"

#include <QFile>

#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <vector>

namespace zr::annotations {

namespace {

// Side of a note in both directions: the size found in a PDF file is dropped on reading, and the
// size of the record is not used on writing.
constexpr double noteSide = 20;

int sign(std::strong_ordering order)
{
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// Decides alike for hasEmbeddedAnnotations and extractEmbeddedAnnotations, so the first does not
// announce something the second would skip by this test.
bool isTakenOver(const zr::pdf::Annotation& annotation)
{
    return annotation.kind != zr::pdf::AnnotationKind::Other && !annotation.isOverlay;
}

// The colour of a stored index. An index outside the table (a row from
// elsewhere) is drawn in colour 1 rather than failing the whole file.
QColor indexColor(qint32 index)
{
    if (const std::optional<QColor> color = annotationColor(index))
        return *color;
    ZRLogWarning(QStringLiteral("Annotation colour %1 is unknown; colour 1 is used").arg(index));
    // The dereference relies on the table having a colour 1.
    return *annotationColor(1);
}

std::shared_ptr<ZRAnnotation> noteFromPDFAnnotation(const zr::pdf::Annotation& annotation, quint64 page, ZRPDF& file)
{
    const auto note = newAnnotationForPDF<ZRNote>(file, page, false);
    if (!note)
        return nullptr;
    note->setContents(annotation.contents);
    note->setCreated_by(annotation.userName);
    // Only the origin of the bounds is kept. Bounds of 18 x 18 at (100, 700) become 20 x 20 at
    // (100, 700), and pdfRepresentation writes from the same corner, so a note does not drift
    // between reading and writing.
    note->setRect(QRectF(annotation.bounds.topLeft(), QSizeF(noteSide, noteSide)));
    note->setDirty(true);
    return note;
}

std::shared_ptr<ZRAnnotation> highlightFromPDFAnnotation(
    const zr::pdf::Annotation& annotation, const zr::pdf::Page& page, quint64 pageIndex, ZRPDF& file)
{
    // Files are untrusted: a broken quadrilateral list is not taken over.
    if (annotation.quadrilateralPoints.size() % 4 != 0) {
        ZRLogWarning(QStringLiteral("A PDF markup annotation has %1 quadrilateral points; it is left in the file")
                         .arg(annotation.quadrilateralPoints.size()));
        return nullptr;
    }
    const QList<QRectF> rectangles = rectanglesForQuadrilateralPoints(annotation.quadrilateralPoints);
    if (rectangles.isEmpty())
        return nullptr;
    // A lone rectangle needs an area above 0.001: one of 0.03 x 0.03 has 0.0009 and is not taken
    // over. With two or more rectangles the area is not looked at here.
    if (rectangles.size() == 1 && rectangles.first().width() * rectangles.first().height() <= 0.001)
        return nullptr;
    const auto highlight = newAnnotationForPDF<ZRHighlight>(file, pageIndex, false);
    if (!highlight)
        return nullptr;
    highlight->setRectValues(rectangles);
    highlight->setColor(closestAnnotationColorToColor(
        annotation.color.isValid() ? std::optional<QColor>(annotation.color) : std::nullopt));
    // Other markup types leave the type of the new record alone; ZRHighlight::type() answers 2 for
    // whatever lies outside 2 to 5.
    switch (annotation.markupType) {
    case zr::pdf::MarkupTypeHighlight:
        highlight->setType(ZRAnnotationTypeHighlight);
        break;
    case zr::pdf::MarkupTypeStrikeOut:
        highlight->setType(ZRAnnotationTypeStrikeOut);
        break;
    case zr::pdf::MarkupTypeUnderline:
        highlight->setType(ZRAnnotationTypeUnderline);
        break;
    default:
        break;
    }
    highlight->setText(stringForRectangles(page, rectangles));
    // Comes last because it saves the highlight itself when the range changes; rectangles, colour,
    // type and text are then already in place.
    refreshTextOrderIndexRangeForHighlight(*highlight, &page);
    return highlight;
}

zr::pdf::Annotation highlightRepresentation(const ZRHighlight& highlight)
{
    zr::pdf::Annotation annotation;
    annotation.kind = zr::pdf::AnnotationKind::Markup;
    annotation.quadrilateralPoints = quadrilateralPoints(highlight.rectValues().value_or(QList<QRectF>()));
    annotation.color = indexColor(highlight.color());
    switch (highlight.type()) {
    case ZRAnnotationTypeStrikeOut:
        annotation.markupType = zr::pdf::MarkupTypeStrikeOut;
        annotation.borderWidth = 2;
        // A strike-out is always red in the PDF file, whatever colour the record has.
        annotation.color = QColor(Qt::red);
        break;
    // Both underline types become the same PDF markup, told apart by nothing here;
    // highlightFromPDFAnnotation reads that markup as the plain underline.
    case ZRAnnotationTypeUnderline:
    case ZRAnnotationTypeThickUnderline:
        annotation.markupType = zr::pdf::MarkupTypeUnderline;
        annotation.borderWidth = 3;
        // Colour 6 is written as black; the other colours are darkened twice.
        annotation.color
            = highlight.color() == 6 ? QColor(Qt::black) : zr::darkerColor(zr::darkerColor(annotation.color));
        break;
    default:
        annotation.markupType = zr::pdf::MarkupTypeHighlight;
        annotation.borderWidth = 10;
        break;
    }
    return annotation;
}

} // namespace

// --- Page geometry

qint64 characterIndexForRect(const zr::pdf::Page& page, const QRectF& rect)
{
    // Probes the middle of the left edge: a rectangle at (100, 700) of 50 x 12 asks for the
    // character at (100, 706).
    const qint64 index = page.characterIndexAtPoint(QPointF(rect.x(), rect.y() + rect.height() / 2));
    return index < 0 ? -1 : index;
}

QList<QRectF> rectanglesSortedByLocationOnPage(const QList<QRectF>& rectangles, const zr::pdf::Page& page)
{
    struct Placed {
        QRectF rect;
        qint64 index;
    };
    // The character index is looked up once per rectangle and kept beside it, so that the sort
    // does not ask the page again at each comparison.
    std::vector<Placed> placed;
    placed.reserve(size_t(rectangles.size()));
    for (const QRectF& rect : rectangles)
        placed.push_back({rect, characterIndexForRect(page, rect)});
    // Rectangles over text first, by their character; the others from the
    // top down.
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        const bool aFound = a.index >= 0;
        const bool bFound = b.index >= 0;
        if (aFound != bFound)
            return aFound;
        if (aFound)
            return a.index < b.index;
        // The arguments are swapped to put the greater y, which is higher on the page, first.
        // Rectangles with the indexes 40, -1 (y 500), 12 and -1 (y 650) come out as 12, 40, y 650,
        // y 500.
        return totalOrder(b.rect.y(), a.rect.y()) < 0;
    });
    QList<QRectF> sorted;
    sorted.reserve(rectangles.size());
    for (const Placed& entry : placed)
        sorted.append(entry.rect);
    return sorted;
}

QString stringForRectangles(const zr::pdf::Page& page, const QList<QRectF>& rectangles)
{
    QString text;
    // Only a first guess at the capacity; longer text still fits.
    text.reserve(rectangles.size() * 100);
    // The pieces are joined in reading order without a separator, so a line break or space between
    // two rectangles appears only if textInRect supplies it.
    for (const QRectF& rect : rectanglesSortedByLocationOnPage(rectangles, page))
        text += page.textInRect(rect);
    return text;
}

int compareWithAnnotation(const zr::pdf::Annotation& a, int pageA, const zr::pdf::Annotation& b, int pageB)
{
    // Kind outranks page: a text annotation on page 5 comes before a markup on page 0. Within a
    // kind the page decides, then the smaller y, then the smaller x.
    const int kindA = a.kind == zr::pdf::AnnotationKind::Text ? 0 : 1;
    const int kindB = b.kind == zr::pdf::AnnotationKind::Text ? 0 : 1;
    if (const auto order = std::tie(kindA, pageA) <=> std::tie(kindB, pageB); order != 0)
        return order < 0 ? -1 : 1;
    if (const auto order = totalOrder(a.bounds.y(), b.bounds.y()); order != 0)
        return sign(order);
    return sign(totalOrder(a.bounds.x(), b.bounds.x()));
}

// --- Reading

bool hasEmbeddedAnnotations(const zr::pdf::Document& document)
{
    for (int i = 0; i < document.pageCount(); ++i) {
        const QList<zr::pdf::Annotation> annotations = document.page(i)->annotations();
        // One match is enough, so the pages after it are not read.
        if (std::any_of(annotations.cbegin(), annotations.cend(), isTakenOver))
            return true;
    }
    return false;
}

// The result maps a page index to the records stored for it and leaves out whatever could not be
// converted or saved. The document loses exactly the annotations that now have a record, including
// their repeats on other pages.
QMap<qint64, QList<std::shared_ptr<ZRAnnotation>>> extractEmbeddedAnnotations(
    zr::pdf::Document& document, ZRPDF& file)
{
    struct Candidate {
        int page;
        zr::pdf::Annotation annotation;
    };
    // What is taken over, in page order, at most the document's bound; an
    // object named again (on another page) is one annotation, taken once.
    std::vector<Candidate> candidates;
    // Kept apart from the candidates because a repeat makes no record, but its entry on the other
    // page must go once the first one is stored.
    std::vector<std::pair<int, zr::pdf::Annotation>> repeated;
    std::set<qint64> objects;
    // Ends the outer loop, which the break below cannot reach.
    bool capped = false;
    for (int i = 0; i < document.pageCount() && !capped; ++i) {
        for (const zr::pdf::Annotation& annotation : document.page(i)->annotations()) {
            if (!isTakenOver(annotation))
                continue;
            // Only an object number above 0 identifies an object. Annotations without one cannot
            // be recognised as repeats, so each is a candidate of its own.
            if (annotation.objectNumber > 0 && !objects.insert(annotation.objectNumber).second) {
                repeated.emplace_back(i, annotation);
                continue;
            }
            // Tested when one more candidate turns up, so a document holding exactly the maximum
            // is taken over whole and without the warning.
            if (candidates.size() >= size_t(maximumAnnotationsTakenOverPerDocument)) {
                capped = true;
                break;
            }
            candidates.push_back({i, annotation});
        }
    }
    if (capped)
        ZRLogWarning(QStringLiteral("The PDF file holds more than %1 annotations; only the first %1 are taken over")
                         .arg(maximumAnnotationsTakenOverPerDocument));

    // The file's caches are loaded before a batch holds the store.
    file.annotations();
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = file.persistentLibraryStoreCoordinator();
    QMap<qint64, QList<std::shared_ptr<ZRAnnotation>>> result;
    QMap<int, QList<qint64>> takenOver;
    std::set<qint64> takenObjects;
    for (size_t start = 0; start < candidates.size(); start += size_t(annotationBatchSize)) {
        // The last batch may be shorter: with a batch size of 100, 250 candidates would give 0 to
        // 99, 100 to 199 and 200 to 249.
        const size_t end = std::min(candidates.size(), start + size_t(annotationBatchSize));
        // Points into candidates, which must therefore not grow or shrink from here on.
        std::vector<std::pair<const Candidate*, std::shared_ptr<ZRAnnotation>>> stored;
        // Every record of a batch is written in one transaction.
        const auto batch = [&] {
            for (size_t c = start; c < end; ++c) {
                const Candidate& candidate = candidates[c];
                const zr::pdf::Annotation& annotation = candidate.annotation;
                ZRLogInfo(QStringLiteral("PDF annotation of kind %1 on page %2 at (%3, %4)")
                              .arg(int(annotation.kind))
                              .arg(candidate.page)
                              .arg(annotation.bounds.x())
                              .arg(annotation.bounds.y()));
                const std::shared_ptr<ZRAnnotation> record
                    = annotationFromPDFAnnotation(annotation, *document.page(candidate.page), file);
                // A candidate that gives no record or fails to save is just not listed in stored,
                // so its annotation stays in the document.
                if (record && record->save())
                    stored.emplace_back(&candidate, record);
            }
            // A single failed candidate does not undo the batch; the others are still committed.
            return true;
        };
        // Without a coordinator the batch runs outside a transaction and answers true, so the
        // branch below is reached only when a transaction fails.
        if (coordinator ? !coordinator->immediateTransaction(batch) : !batch()) {
            // Nothing of the batch reached the store: its annotations stay in
            // the document, and its records leave the file.
            ZRLogError(QStringLiteral("Annotations taken over from a PDF file could not be stored"));
            for (const auto& entry : stored)
                file.removeAnnotation(entry.second);
            // Later batches are still tried; each stands or falls alone.
            continue;
        }
        for (const auto& [candidate, record] : stored) {
            result[candidate->page].append(record);
            // Handles are only noted here. The document is changed after the last batch, because
            // later candidates still read text from its pages.
            takenOver[candidate->page].append(candidate->annotation.handle);
            if (candidate->annotation.objectNumber > 0)
                takenObjects.insert(candidate->annotation.objectNumber);
        }
    }
    // Other pages naming an annotation taken over name a library record now.
    for (const auto& [page, annotation] : repeated) {
        // If the first occurrence was not stored, its repeats stay in the document too.
        if (takenObjects.count(annotation.objectNumber) > 0)
            takenOver[page].append(annotation.handle);
    }
    for (auto it = takenOver.cbegin(); it != takenOver.cend(); ++it) {
        for (const qint64 handle : it.value())
            document.page(it.key())->removeAnnotation(handle);
    }
    return result;
}

std::shared_ptr<ZRAnnotation> annotationFromPDFAnnotation(
    const zr::pdf::Annotation& annotation, const zr::pdf::Page& page, ZRPDF& file)
{
    // A negative index becomes 0 before the cast; -1 would otherwise turn into the largest
    // quint64.
    const quint64 pageIndex = quint64(std::max(0, page.index()));
    switch (annotation.kind) {
    case zr::pdf::AnnotationKind::Text:
        return noteFromPDFAnnotation(annotation, pageIndex, file);
    case zr::pdf::AnnotationKind::Markup:
        return highlightFromPDFAnnotation(annotation, page, pageIndex, file);
    case zr::pdf::AnnotationKind::Ink: {
        const auto ink = newAnnotationForPDF<ZRInkAnnotation>(file, pageIndex, false);
        if (ink)
            updateWithPDFAnnotationInk(*ink, annotation, qint64(pageIndex));
        return ink;
    }
    // A null answer means that no record was made, and extractEmbeddedAnnotations then leaves the
    // annotation where it is.
    case zr::pdf::AnnotationKind::Other:
        break;
    }
    return nullptr;
}

// Overwrites the record with the values of the PDF annotation but does not save it; that is left
// to the caller. The record must be owned by a shared_ptr, since shared_from_this is called on it.
// An annotation without paths gives one empty line rather than no lines.
void updateWithPDFAnnotationInk(ZRInkAnnotation& ink, const zr::pdf::Annotation& annotation, qint64 pageIndex)
{
    // The paths are in page space already: no move by the bounds.
    ink.setLines(QList<ZRInkAnnotation::Line>{annotation.paths.value(0)});
    ink.setLine_width(annotation.borderWidth);
    ink.setColor(closestAnnotationColorToColor(
        annotation.color.isValid() ? std::optional<QColor>(annotation.color) : std::nullopt));
    ink.setCreated_by(annotation.userName);
    ink.setPage_nr(pageIndex);
    zr::postNotificationForUpdatingManagedObject(
        ZRNotificationCenter::defaultCenter(), ink.shared_from_this(), QStringList{QStringLiteral("contents")});
    // setLines and setLine_width mark the record only on a difference; this marks it even when all
    // values were equal.
    ink.setDirty(true);
}

void refreshTextOrderIndexRangeForHighlight(ZRHighlight& highlight, const zr::pdf::Page* page)
{
    if (!page)
        return;
    const QList<QRectF> rectangles = highlight.rectValues().value_or(QList<QRectF>());
    // Without rectangles the zero rectangle is used, which probes the point (0, 0).
    const qint64 first = characterIndexForRect(*page, rectangles.isEmpty() ? QRectF() : rectangles.first());
    const qint64 last = characterIndexForRect(*page, rectangles.isEmpty() ? QRectF() : rectangles.last());
    // The range changes only when both ends lie over characters and in order; otherwise the old
    // one is kept.
    if (first < 0 || last < 0 || last < first)
        return;
    // Runs from the character at the start of the first rectangle to the one at the start of the
    // last: 120 and 310 give location 120 and length 190, and a single rectangle gives length 0.
    const ZRTextRange range{quint64(first), quint64(last - first)};
    // Either end having moved is a change.
    if (range == highlight.textOrderIndexRange())
        return;
    highlight.setTextOrderIndexRange(range);
    // setTextOrderIndexRange does not mark the record, so this has to come before the save.
    highlight.setDirty(true);
    highlight.save();
}

// --- Writing

std::optional<zr::pdf::Annotation> pdfRepresentation(const ZRAnnotation& annotation, bool overlay)
{
    // The class of the record picks the form, not its stored type. A class other than these three,
    // such as ZRHyperlink, falls through to none.
    if (const auto* note = dynamic_cast<const ZRNote*>(&annotation)) {
        zr::pdf::Annotation representation;
        representation.kind = zr::pdf::AnnotationKind::Text;
        representation.bounds = QRectF(note->rect().value_or(QRectF()).topLeft(), QSizeF(noteSide, noteSide));
        representation.iconName = QStringLiteral("Note");
        representation.contents = note->contents();
        // As an overlay the note keeps its own colour, with 0 read as 1; otherwise it is plain
        // yellow.
        representation.color = overlay ? indexColor(note->color() == 0 ? 1 : note->color()) : QColor(Qt::yellow);
        representation.isOverlay = overlay;
        return representation;
    }
    if (const auto* highlight = dynamic_cast<const ZRHighlight*>(&annotation)) {
        if (!highlight->hasValidRectangles())
            return std::nullopt;
        zr::pdf::Annotation representation = highlightRepresentation(*highlight);
        // Tested again on what the quadrilaterals give back, since that is the shape a reader of
        // the PDF file gets.
        if (!ZRHighlight::rectanglesAreValid(rectanglesForQuadrilateralPoints(representation.quadrilateralPoints)))
            return std::nullopt;
        representation.isOverlay = overlay;
        return representation;
    }
    if (const auto* ink = dynamic_cast<const ZRInkAnnotation*>(&annotation)) {
        zr::pdf::Annotation representation;
        representation.kind = zr::pdf::AnnotationKind::Ink;
        representation.paths = ink->lines().value_or(QList<ZRInkAnnotation::Line>());
        representation.bounds = ink->boundingRect();
        representation.borderWidth = ink->line_width();
        representation.color = indexColor(ink->color());
        representation.userName = ink->created_by();
        representation.isOverlay = overlay;
        return representation;
    }
    return std::nullopt;
}

qint64 placeAnnotationOnPage(ZRAnnotation& annotation, zr::pdf::Page& page, bool overlay)
{
    const std::optional<zr::pdf::Annotation> representation = pdfRepresentation(annotation, overlay);
    if (!representation)
        return -1;
    const qint64 handle = page.addAnnotation(*representation);
    if (handle >= 0) {
        // Placing a highlight can thus change and save its record, so writing a PDF file may also
        // write to the library.
        if (auto* highlight = dynamic_cast<ZRHighlight*>(&annotation))
            refreshTextOrderIndexRangeForHighlight(*highlight, &page);
    }
    return handle;
}

bool writePDF(ZRPDF& file, const QString& destination, bool includeAnnotations, ZRError* error)
{
    const QString source = file.full_path();
    // This path copies the file as it is: no page is removed or turned. QFile::copy does not
    // overwrite, so an existing destination ends in the error below.
    if (!includeAnnotations || !file.is_pdf()) {
        if (!source.isEmpty() && QFile::copy(source, destination))
            return true;
        zrSetError(error,
            ZRError::errorWithSender(zr::pdf::ErrorDomain, zr::pdf::ErrorWriteFailed,
                QStringLiteral("The file could not be copied to %1").arg(destination)));
        return false;
    }
    std::unique_ptr<zr::pdf::Document> document = zr::pdf::Document::open(source, error);
    if (!document)
        return false;
    const bool firstPageRemoved = file.firstPageRemoved();
    // Records and rotations count pages with the first one included. With that page removed, index
    // 3 becomes 2, and index 0 becomes -1 and is skipped with a warning.
    const int shift = firstPageRemoved ? 1 : 0;
    // Must happen before the loops below, whose shifted indexes fit only the shortened document.
    if (firstPageRemoved)
        document->removePage(0);

    const QVariantMap rotations = file.viewSettingPropertyForKey(QStringLiteral("page_rotations")).toMap();
    for (auto it = rotations.cbegin(); it != rotations.cend(); ++it) {
        bool ok = false;
        const qint64 index = it.key().toLongLong(&ok) - shift;
        // A key that is no number, or a page outside the document, gives null and is logged; the
        // export goes on. The range is checked before the index is narrowed to int.
        zr::pdf::Page* const page = ok && index >= 0 && index < document->pageCount() ? document->page(int(index)) : nullptr;
        if (!page || !page->setRotation(it.value().toInt()))
            ZRLogSystem(QStringLiteral("WARNING! Could not rotate page at index %1").arg(index));
    }

    for (const std::shared_ptr<ZRPDFAnnotation>& entry : file.annotations()) {
        const auto annotation = std::dynamic_pointer_cast<ZRAnnotation>(entry);
        if (!annotation)
            continue;
        const qint64 index = annotation->page_nr() - shift;
        if (index < 0 || index >= document->pageCount()) {
            ZRLogSystem(QStringLiteral("WARNING! Could not add annotation on page at index %1").arg(index));
            continue;
        }
        // The handle is not looked at: a record without a representation is left out and the rest
        // are still written.
        placeAnnotationOnPage(*annotation, *document->page(int(index)), true);
    }
    return document->write(destination, error);
}

} // namespace zr::annotations
