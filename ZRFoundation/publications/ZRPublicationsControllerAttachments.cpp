// What hangs on a publication besides its people and keywords: attached files,
// the citations it takes part in, reviews, the times-cited counter, formatted
// reference lists, and turning a manuscript into a normal publication.
#include "ZRFoundation/publications/ZRPublicationsController.h"

#include "ZRFoundation/citations/styles/ZRCitationFormatter.h"
#include "ZRFoundation/citations/styles/ZRPublicationStylesController.h"
#include "ZRFoundation/controllers/ZRCitationsController.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "ZRFoundation/model/annotations/ZRReview.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/publication/ZRPublicationTypes.h"
#include "ZRFoundation/model/records/ZRCitation.h"
#include "ZRFoundation/model/records/ZRCitationItem.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/notifications/ZRNotificationCenter.h"

#include <QDateTime>
#include <QFont>

namespace {

// Gives null when no such controller is registered or it is of another type, so callers test the
// result before use.
std::shared_ptr<ZRCitationsController> citationsOf(const ZRManagedObjectsController& controller)
{
    return std::dynamic_pointer_cast<ZRCitationsController>(
        controller.controllerOfClass(ZRCitationsController::controllerClassName));
}

// The values only a manuscript has use for (its document, the application it
// is written in, its bibliography and formatting flags) all begin so.
const QString manuscriptKeyPrefix = QStringLiteral("manuscript");

// A publication's own reference (its summary, the notes export, the e-mail
// text) is its entry in the library's default style, from the moment the
// library is loaded.
const bool referencesInstalled = [] {
    // This runs while static objects are being set up, so it only stores the two functions. The
    // style controller is first asked for when a reference is actually wanted.
    ZRPublication::setReferenceStringProvider([](const QList<std::shared_ptr<ZRPublication>>& publications) {
        return ZRPublicationsController::referenceStringForPublications(publications);
    });
    ZRPublication::setAttributedReferenceStringProvider([](const QList<std::shared_ptr<ZRPublication>>& publications) {
        return ZRPublicationsController::attributedReferenceStringForPublications(publications);
    });
    return true;
}();

} // namespace

// --- Files

std::shared_ptr<ZRPDF> ZRPublicationsController::addPDF(
    const std::shared_ptr<ZRPDF>& file, const std::shared_ptr<ZRPublication>& publication)
{
    // Callers must go on with the returned file, not the one they passed: for a temporary file it
    // is the persistent copy, and null if that copy could not be made.
    if (!file || !publication)
        return nullptr;
    const bool temporary = file->temporary();
    if (publication->type() == ZRPublicationTypeBook || publication->type() == ZRPublicationTypeChapter)
        file->setIsBook(true);
    std::shared_ptr<ZRPDF> linked = file;
    deferredTransaction([&] {
        file->setObject_id(publication->uuid());
        file->setDirty(true);
        // The publication may hold a file list read before this link existed, so it is dropped.
        publication->clearPDFCache();
        if (temporary) {
            const auto files = std::dynamic_pointer_cast<ZRPDFsController>(pdfsController());
            linked = files ? std::dynamic_pointer_cast<ZRPDF>(files->createPersistentCopy(file)) : nullptr;
            // Only a primary copy is compared by fingerprint, and a publication already marked as
            // a duplicate is not searched for again.
            if (linked && linked->is_primary() && !publication->marked_duplicate())
                markDuplicateOfFingerprint(publication, linked->fingerprint());
        } else {
            file->save();
        }
    });
    return linked;
}

// Marks the publication that just received the file, not the one that already had it. The first
// other holder outside the trash settles it.
void ZRPublicationsController::markDuplicateOfFingerprint(
    const std::shared_ptr<ZRPublication>& publication, const QString& fingerprint)
{
    for (const std::shared_ptr<ZRPublication>& holder : publicationsWithFingerPrint(fingerprint)) {
        // The publication is itself linked to a file with this fingerprint by now, so it can turn
        // up among the holders and must not count as its own duplicate.
        if (holder->uuid() == publication->uuid() || holder->marked_deleted())
            continue;
        publication->setMarked_duplicate(true);
        publication->setDirty(true);
        publication->save();
        return;
    }
}

// The result has one entry per file passed, null where addPDF gave nothing: for files a, null, b
// it holds three entries with a null in the middle.
QList<std::shared_ptr<ZRPDF>> ZRPublicationsController::addPDFs(
    const QList<std::shared_ptr<ZRPDF>>& files, const std::shared_ptr<ZRPublication>& publication)
{
    QList<std::shared_ptr<ZRPDF>> linked;
    if (!publication)
        return linked;
    deferredTransaction([&] {
        for (const std::shared_ptr<ZRPDF>& file : files)
            linked.append(addPDF(file, publication));
    });
    return linked;
}

// Deletes the file object itself rather than just unlinking it. The publication serves only to
// have its cached files dropped, so callers pass the one the file hangs on.
void ZRPublicationsController::removePDF(
    const std::shared_ptr<ZRPDF>& file, const std::shared_ptr<ZRPublication>& publication)
{
    if (!file || !publication)
        return;
    deferredTransaction([&] {
        if (const auto files = std::dynamic_pointer_cast<ZRPDFsController>(pdfsController()))
            files->deleteObject(file);
        publication->clearPDFCache();
    });
}

// --- Citations

std::shared_ptr<ZRCitationItem> ZRPublicationsController::addCitation(
    const std::shared_ptr<ZRCitation>& citation, const std::shared_ptr<ZRPublication>& publication)
{
    const auto citations = citationsOf(*this);
    // The citations controller is required here because the citation's own priority is worked out
    // from its list further down.
    if (!citation || !publication || !citations)
        return nullptr;
    std::shared_ptr<ZRCitationItem> item;
    deferredTransaction([&] {
        item = ZRManagedObject::newObject<ZRCitationItem>(persistentStoreCoordinator(), nullptr);
        item->setObject_id(publication->uuid());
        item->setCitation(citation->uuid());
        // The new item goes behind those the citation already reports: with a count of 2 it gets
        // priority 2, after 0 and 1.
        item->setPriority(citation->citationItem_count());
        item->setDirty(true);
        item->save();
        // This is the place of the citation among the publication's citations, separate from the
        // item's place inside the citation. It is read after the item has been saved.
        citation->setPriority(citations->citationsForManuscript(publication, false).size());
        citation->setDirty(true);
        citation->save();
        // Both sides cache the relation, so both caches go once the rows are written; otherwise
        // either could still answer without the new item.
        citation->clearCaches();
        publication->clearCitationsCache();
    });
    return item;
}

// Entries of the result match the citations by position. A null citation, or a null publication,
// yields null entries rather than ending the batch.
QList<std::shared_ptr<ZRCitationItem>> ZRPublicationsController::addCitations(
    const QList<std::shared_ptr<ZRCitation>>& citations, const std::shared_ptr<ZRPublication>& publication)
{
    QList<std::shared_ptr<ZRCitationItem>> items;
    deferredTransaction([&] {
        for (const std::shared_ptr<ZRCitation>& citation : citations)
            items.append(addCitation(citation, publication));
    });
    return items;
}

// Removes the link between the two and leaves the citation and the publication in place.
void ZRPublicationsController::removeCitation(
    const std::shared_ptr<ZRCitation>& citation, const std::shared_ptr<ZRPublication>& publication)
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    if (!citation || !publication || !coordinator)
        return;
    deferredTransaction([&] {
        // The item is deleted by the pair of uuids, without being loaded as an object, so neither
        // side learns of it and both caches are cleared by hand below.
        coordinator->deleteManagedObjectOfEntity(QStringLiteral("CitationItem"),
            QStringLiteral("object_id = ? AND citation = ?"), {publication->uuid(), citation->uuid()});
        citation->clearCaches();
        publication->clearCitationsCache();
    });
}

// Publications come in the order of their items' priority, the number that addCitation hands out.
ZRPublicationsController::PublicationList ZRPublicationsController::publicationsForCitation(
    const std::shared_ptr<ZRCitation>& citation)
{
    // A citation without a row or a uuid cannot be matched by any stored item, so the query is
    // spared.
    if (!citation || !citation->rowUID() || citation->uuid().isEmpty())
        return {};
    return forSQL(QStringLiteral("SELECT Publication.* FROM Publication INNER JOIN CitationItem ON Publication.uuid = "
                                 "CitationItem.object_id WHERE CitationItem.citation = ? ORDER BY "
                                 "CitationItem.priority ASC;"),
        {citation->uuid()});
}

void ZRPublicationsController::incrementTimesCitedForPublications(const ObjectList& objects)
{
    if (objects.isEmpty())
        return;
    deferredTransaction([&] {
        for (const std::shared_ptr<ZRManagedObject>& object : objects) {
            const auto publication = std::dynamic_pointer_cast<ZRPublication>(object);
            // A null entry fails the cast as well and lands here, which is why the message tests
            // the object before describing it. The remaining publications are still counted.
            if (!publication) {
                ZRLogSystem(QStringLiteral("incrementTimesCitedForPublications was called on non-publication object: %1")
                                .arg(object ? object->description() : QStringLiteral("(null)")));
                continue;
            }
            publication->incrementTimesCited();
            publication->save();
        }
    });
}

// --- Reviews

void ZRPublicationsController::addReview(
    const std::shared_ptr<ZRReview>& review, const std::shared_ptr<ZRPublication>& publication)
{
    if (!review || !publication)
        return;
    deferredTransaction([&] {
        review->setObject_id(publication->uuid());
        // Adding a review never lowers the publication's rating.
        const qint64 rating = std::max(publication->rating(), review->rating());
        // Both sides end with the higher rating: a publication at 4 given a review of 2 leaves
        // both at 4, and one at 2 given a review of 5 leaves both at 5. The review's own lower
        // value is therefore overwritten.
        publication->setRating(rating);
        review->setRating(rating);
        review->setDirty(true);
        review->save();
        // A review implies that the publication has been read, but a date already set is kept.
        if (!publication->lastread_date().isValid())
            publication->setLastread_date(QDateTime::currentDateTimeUtc());
        publication->save();
        publication->clearReviewsCache();
    });
}

// Null reviews are skipped by addReview. Ratings build up over the list, so a later review is
// raised to the highest rating met before it.
void ZRPublicationsController::addReviews(
    const QList<std::shared_ptr<ZRReview>>& reviews, const std::shared_ptr<ZRPublication>& publication)
{
    deferredTransaction([&] {
        for (const std::shared_ptr<ZRReview>& review : reviews)
            addReview(review, publication);
    });
}

// The publication keeps its rating and its last-read date, even where addReview had set them from
// this review.
void ZRPublicationsController::removeReview(
    const std::shared_ptr<ZRReview>& review, const std::shared_ptr<ZRPublication>& publication)
{
    if (!review || !publication)
        return;
    deferredTransaction([&] {
        // The row stays, detached from any publication.
        review->setObject_id(QString());
        review->setDirty(true);
        review->save();
        publication->clearReviewsCache();
    });
}

// --- Reference lists

ZRAttributedString ZRPublicationsController::attributedReferenceStringForPublications(
    const PublicationList& publications, const std::shared_ptr<ZRPublicationStyle>& style)
{
    const std::shared_ptr<ZRCitationFormatter> formatter
        = style ? ZRCitationFormatter::formatterWithPublicationStyle(style) : nullptr;
    // A missing style and a style that yields no formatter both end in an empty string.
    if (!formatter)
        return {};
    ZRCitationFormatter::PublicationList cited;
    for (const std::shared_ptr<ZRPublication>& publication : publications)
        cited.append(publication);
    // A style without a bibliography still gives a readable reference, through its citation form.
    const ZRMutableStyledString styled = formatter->supportsBibliography()
        ? formatter->styledBibliographyForPublications(cited)
        : formatter->styledCitationForPublications(cited);
    QFont font(QStringLiteral("Helvetica"));
    font.setPointSize(12);
    return styled.attributedStringWithDefaultAttributes({{ZRFontAttributeName, QVariant::fromValue(font)}});
}

ZRAttributedString ZRPublicationsController::attributedReferenceStringForPublications(
    const PublicationList& publications)
{
    const auto styles = ZRPublicationStylesController::sharedPublicationStylesController();
    const std::shared_ptr<ZRPublicationStyle> style = styles ? styles->defaultPublicationStyle() : nullptr;
    // Having no default style is logged and gives an empty result, which
    // referenceStringForPublications passes on as empty text.
    if (!style) {
        ZRLogInfo(QStringLiteral("Could not find any default style sheet"));
        return {};
    }
    return attributedReferenceStringForPublications(publications, style);
}

// Takes the plain text of the formatted reference, so both forms always come from the same style.
QString ZRPublicationsController::referenceStringForPublications(const PublicationList& publications)
{
    return attributedReferenceStringForPublications(publications).string();
}

// --- Manuscripts

std::shared_ptr<ZRPublication> ZRPublicationsController::convertManuscriptToNormalPublication(
    const std::shared_ptr<ZRPublication>& publication)
{
    // Null tells the caller that nothing was converted. A second call for the same publication
    // ends here too, since the first one cleared the flag.
    if (!publication || !publication->manuscript())
        return nullptr;
    // The file is held from before the transaction because it is needed again for the
    // notifications, after the publication's file cache has been cleared.
    const auto file = std::dynamic_pointer_cast<ZRPDF>(publication->pdf());
    writeTransaction([&] {
        publication->setManuscript(false);
        // A date the manuscript already has is kept; only an empty one is filled in.
        if (publication->publication_date().isEmpty())
            publication->setComposedPublicationDate(ZRComposedDate::composedDate());
        // Only the manuscript's own values go; what a normal publication
        // keeps there too (its source, identifiers waiting to be stored,
        // cached strings) stays.
        const QVariantMap properties = publication->extensible_properties();
        // The loop walks a copy of the map, so taking values out of the publication does not
        // disturb the iterators.
        for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
            if (it.key().startsWith(manuscriptKeyPrefix))
                publication->setExtensiblePropertyValue(QVariant(), it.key());
        }
        publication->save();
        // A real PDF keeps its role as the primary file; only another kind of document steps down.
        if (file && !file->is_pdf()) {
            // The document stays attached, as a supplementary file.
            file->setIs_primary(false);
            file->setDirty(true);
            file->save();
            publication->clearPDFCache();
        }
        // These citations belong to the publication as a manuscript, so they are deleted along
        // with that role.
        if (const auto citations = citationsOf(*this)) {
            for (const std::shared_ptr<ZRCitation>& citation : citations->citationsForManuscript(publication, false))
                citations->deleteObject(citation);
        }
    });
    // Notifications go out after the transaction, when the flag, the values and the file are all
    // in their final state. The publication is announced as added because lists that leave
    // manuscripts out have not had it before.
    ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    zr::postNotificationForAddingManagedObject(center, publication, {});
    // Only a file that is not primary concerns the supplements; a PDF that stayed primary sends
    // neither of these.
    if (file && !file->is_primary()) {
        zr::postNotificationForUpdatingManagedObject(center, file, {QStringLiteral("is_primary")});
        postUpdate(publication, {QStringLiteral("supplements")});
    }
    return publication;
}
