/*
 * Keeps a PDF's annotations in two caches, a flat list and a map by page, and turns them into
 * sorted lists, page numbers and lines of text. When the flat list is missing, annotations() goes
 * through annotationsForPage, which runs the load on the controller's mutation queue, and both
 * sorted lists start from what annotations() returns. The two caches share one lock, held just
 * long enough to copy a value in or out. Adding and removing are handed to the controller. The
 * notes access at the end offers the same list and text to callers that deal in stored records.
 */
#include "ZRFoundation/model/files/ZRPDF.h"

#include "ZRFoundation/foundation/DateExtensions.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/model/object/ModelSupport.h"
#include "ZRFoundation/model/publication/ZRPublicationProtocol.h"

#include <QCoreApplication>
#include <QLocale>

#include <algorithm>
#include <tuple>

namespace {

// Where an annotation stands among those of its file, as one key, so that
// sorting sees a strict weak order:
// - the page;
// - the kind: every highlight kind (2 to 5) counts as one, and the others by
//   their type;
// - on the page: highlights with a reading-order index first, by that index,
//   then the others from the top of the page down (PDF coordinates grow
//   upwards, so the higher y comes first).
using LocationKey = std::tuple<qint64, qint64, int, qint64, double>;

LocationKey locationKey(const ZRPDFAnnotation& annotation)
{
    const qint64 page = annotation.page_nr();
    if (annotation.isHighlight()) {
        const qint64 index = annotation.textOrderIndex();
        // Index 0 counts as having no reading order, so such a highlight falls into the second
        // group and is placed by its height.
        if (index != 0)
            return {page, ZRPDFAnnotationTypeHighlight, 0, index, 0.0};
        // The sign is turned because tuples sort upwards: on one page, y 700 gives -700 and y 650
        // gives -650, so the higher one comes first.
        return {page, ZRPDFAnnotationTypeHighlight, 1, 0, -annotation.boundingRect().y()};
    }
    return {page, annotation.type(), 1, 0, -annotation.anchorPoint().y()};
}

// The string table's text for a format key, its "%ld" filled with the page and
// each "%@" with the next text.
QString formatted(const char* key, qint64 page, const QStringList& texts)
{
    // The number goes in before the texts, so a "%ld" inside an annotation's own words is never
    // taken for the page. Page 12 with "a" and "b" turns "p.%ld: %@ -- Written %@" into "p.12: a
    // -- Written b".
    QString result = QCoreApplication::translate("ZRPDF", key);
    const qsizetype number = result.indexOf(QLatin1String("%ld"));
    if (number >= 0)
        result.replace(number, 3, QString::number(page));
    qsizetype from = 0;
    for (const QString& text : texts) {
        const qsizetype at = result.indexOf(QLatin1String("%@"), from);
        if (at < 0)
            break;
        result.replace(at, 2, text);
        // The search goes on behind the inserted text; otherwise a "%@" within an annotation's
        // words would swallow the next text.
        from = at + text.size();
    }
    return result;
}

} // namespace

std::optional<ZRPDF::AnnotationList> ZRPDF::cachedAnnotations() const
{
    const std::lock_guard lock(m_cacheLock);
    return m_cachedAnnotations;
}

void ZRPDF::setCachedAnnotations(const std::optional<AnnotationList>& annotations)
{
    const std::lock_guard lock(m_cacheLock);
    m_cachedAnnotations = annotations;
}

std::optional<ZRPDF::AnnotationsByPage> ZRPDF::cachedAnnotationsByPage() const
{
    const std::lock_guard lock(m_cacheLock);
    return m_cachedAnnotationsByPage;
}

void ZRPDF::setCachedAnnotationsByPage(const std::optional<AnnotationsByPage>& annotations)
{
    const std::lock_guard lock(m_cacheLock);
    m_cachedAnnotationsByPage = annotations;
}

// Both resets happen under one lock, so no accessor can run between them and find one cache
// cleared and the other still filled.
void ZRPDF::clearAnnotationsCache()
{
    const std::lock_guard lock(m_cacheLock);
    m_cachedAnnotations.reset();
    m_cachedAnnotationsByPage.reset();
}

std::shared_ptr<ZRPDFAnnotationsControllerInterface> ZRPDF::annotationsController() const
{
    return zr::model::controllerInterface<ZRPDFAnnotationsControllerInterface>(
        *this, QStringLiteral("ZRAnnotationsController"));
}

ZRPDF::AnnotationList ZRPDF::annotations() const
{
    if (const std::optional<AnnotationList> cached = cachedAnnotations())
        return *cached;
    // Called for its side effect: the load fills the flat cache, and the answer for page 0 is
    // dropped. If the cache is still unset afterwards, the caller gets an empty list.
    annotationsForPage(0);
    return cachedAnnotations().value_or(AnnotationList());
}

std::optional<ZRPDF::AnnotationList> ZRPDF::annotationsForPage(qint64 page) const
{
    const auto controller = annotationsController();
    if (!controller)
        return _annotationsForPage(page);
    std::optional<AnnotationList> result;
    // The block writes to a local by reference, which works because sync returns only once the
    // block has run.
    controller->annotationMutationQueue().sync([&] { result = _annotationsForPage(page); });
    return result;
}

// Does the work of annotationsForPage without any queueing of its own. The missing map, not the
// missing flat list, is what triggers a load. Nullopt can mean either that there is no map or that
// the map has no entry for the page.
std::optional<ZRPDF::AnnotationList> ZRPDF::_annotationsForPage(qint64 page) const
{
    if (!cachedAnnotationsByPage()) {
        const auto controller = annotationsController();
        // Without a controller an empty list is cached, so annotations() then answers from that
        // until the cache is cleared or replaced.
        const AnnotationList all
            = controller ? controller->_annotationsForPDF(const_cast<ZRPDF&>(*this)) : AnnotationList();
        const_cast<ZRPDF*>(this)->setCachedAnnotations(all);
    }
    // The map is read again because the load may have changed it; the step above stores the flat
    // list alone.
    const std::optional<AnnotationsByPage> byPage = cachedAnnotationsByPage();
    if (!byPage)
        return std::nullopt;
    const auto found = byPage->constFind(page);
    if (found == byPage->constEnd())
        return std::nullopt;
    return found.value();
}

void ZRPDF::addAnnotation(const std::shared_ptr<ZRPDFAnnotation>& annotation)
{
    if (const auto controller = annotationsController())
        controller->addAnnotationToPDF(annotation, *this);
}

bool ZRPDF::removeAnnotation(const std::shared_ptr<ZRPDFAnnotation>& annotation)
{
    const auto controller = annotationsController();
    return controller && controller->removeAnnotationFromPDF(annotation, *this);
}

ZRPDF::AnnotationList ZRPDF::annotationsSortedByLocationOnPage() const
{
    // Sorting works on this method's own list, so the cached order stays as it was. Entries with
    // equal keys keep that order.
    AnnotationList sorted = annotations();
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const std::shared_ptr<ZRPDFAnnotation>& a, const std::shared_ptr<ZRPDFAnnotation>& b) {
            return locationKey(*a) < locationKey(*b);
        });
    return sorted;
}

// Picks notes that have contents and plain highlights that have text. Underlines and strike-outs
// are left out here, though they do appear in annotationsSortedByLocationOnPage.
ZRPDF::AnnotationList ZRPDF::sortedAnnotations() const
{
    AnnotationList listable;
    for (const std::shared_ptr<ZRPDFAnnotation>& annotation : annotations()) {
        const qint64 type = annotation->type();
        if ((type == ZRPDFAnnotationTypeNote && !annotation->contents().isEmpty())
            || (type == ZRPDFAnnotationTypeHighlight && !annotation->text().isEmpty()))
            listable.append(annotation);
    }
    std::stable_sort(listable.begin(), listable.end(),
        [](const std::shared_ptr<ZRPDFAnnotation>& a, const std::shared_ptr<ZRPDFAnnotation>& b) {
            return a->compare(*b) < 0;
        });
    return listable;
}

qint64 ZRPDF::visiblePageNumberForAnnotation(const ZRPDFAnnotation& annotation) const
{
    return firstPageRemoved() ? annotation.page_nr() - 1 : annotation.page_nr();
}

// Page numbers are stored from 0, so the plain answer is page_nr + 1. A numeric start page
// replaces that 1: with "101", page_nr 2 becomes 103, or 102 when the first page is removed. A
// start page that is not a number leaves the plain count.
qint64 ZRPDF::correctedPageNumberForAnnotation(const ZRPDFAnnotation& annotation) const
{
    const auto owner = std::dynamic_pointer_cast<ZRManagedObject>(publication());
    if (!owner)
        return annotation.page_nr() + 1;
    const QString startPage = zr::model::textValue(*owner, QStringLiteral("startpage"));
    qint64 page = annotation.page_nr() + 1;
    if (zr::isNumber(startPage)) {
        // Digits only; an empty text is the number 0.
        page = startPage.trimmed().toLongLong() + annotation.page_nr();
    }
    return firstPageRemoved() ? page - 1 : page;
}

QString ZRPDF::stringRepresentationForAnnotation(const ZRPDFAnnotation* annotation) const
{
    return stringRepresentationForAnnotation(annotation, false);
}

QString ZRPDF::stringRepresentationForAnnotation(const ZRPDFAnnotation* annotation, bool includeDate) const
{
    if (!annotation)
        return QStringLiteral("");
    const qint64 page = correctedPageNumberForAnnotation(*annotation);
    const qint64 type = annotation->type();
    // Only a note carries its words in contents; the other kinds show the text they mark.
    const QString text = type == ZRPDFAnnotationTypeNote ? annotation->contents() : annotation->text();
    if (!includeDate)
        return formatted(QT_TRANSLATE_NOOP("ZRPDF", "p.%ld: %@"), page, {text});
    const char* format = nullptr;
    switch (type) {
    case ZRPDFAnnotationTypeNote:
        format = QT_TRANSLATE_NOOP("ZRPDF", "p.%ld: %@ -- Written %@");
        break;
    case ZRPDFAnnotationTypeHighlight:
        format = QT_TRANSLATE_NOOP("ZRPDF", "p.%ld: %@ -- Highlighted %@");
        break;
    case ZRPDFAnnotationTypeUnderline:
    case ZRPDFAnnotationTypeSecondUnderline:
        format = QT_TRANSLATE_NOOP("ZRPDF", "p.%ld: %@ -- Underlined %@");
        break;
    case ZRPDFAnnotationTypeStrikeOut:
        format = QT_TRANSLATE_NOOP("ZRPDF", "p.%ld: %@ -- Struckthrough %@");
        break;
    default:
        // A kind without a dated wording gives an empty text, while the undated form above accepts
        // every type.
        return QStringLiteral("");
    }
    const QString date = zr::descriptionWithDateStyle(annotation->created_at(), 2, QLocale(), false);
    return formatted(format, page, {text, date});
}

QList<std::shared_ptr<ZRManagedObject>> ZRPDFNotesAnnotationAccess::sortedAnnotations()
{
    QList<std::shared_ptr<ZRManagedObject>> records;
    // The cast selects the ZRPDF method; an unqualified call would find this method again and
    // never end. Annotations that are not stored records are skipped.
    for (const std::shared_ptr<ZRPDFAnnotation>& annotation : static_cast<const ZRPDF&>(*this).sortedAnnotations()) {
        if (auto record = std::dynamic_pointer_cast<ZRManagedObject>(annotation))
            records.append(std::move(record));
    }
    return records;
}

QString ZRPDFNotesAnnotationAccess::stringRepresentationForAnnotation(
    const std::shared_ptr<ZRManagedObject>& annotation)
{
    // An object of another class, or none, casts to null, which the called method answers with an
    // empty text.
    return static_cast<const ZRPDF&>(*this).stringRepresentationForAnnotation(
        dynamic_cast<const ZRPDFAnnotation*>(annotation.get()));
}
