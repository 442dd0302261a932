/*
 * Deletes chosen groups of publications, copies file records between publications, and names the
 * properties to scramble by kind. Each clean-up first collects its candidates with SQL and the
 * online flag, then hands the list to one shared deletion routine, which runs in a write
 * transaction and reports a countdown. Copying reaches the files controller of either publication
 * through its owner, so source and target may belong to different controllers.
 */
#include "ZRFoundation/publications/ZRPublicationsController.h"

#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "platform/dispatch/ZRDispatchQueue.h"
#include "platform/notifications/ZRNotificationCenter.h"

#include <QSet>

namespace {

const QString kSearchResults = QStringLiteral("SELECT * FROM Publication WHERE searchresult = 1;");

// The files controller of the store the publication lives in.
std::shared_ptr<ZRPDFsController> filesControllerOf(const ZRPublication& publication)
{
    // Null when the publication has no owning controller, or when the owner's files controller is
    // missing or of another class. copyPDFsFromPublication tests for this before it touches either
    // side.
    const std::shared_ptr<ZRManagedObjectsController> owner = publication.controller();
    return owner ? std::dynamic_pointer_cast<ZRPDFsController>(owner->pdfsController()) : nullptr;
}

} // namespace

// --- Clean-ups

void ZRPublicationsController::deletePublicationsReportingProgress(
    const PublicationList& doomed, const CleanupProgressHandler& progress, bool announceOnMainQueue)
{
    // The handler hears the total first and then the number left after each entry: three
    // publications give 3, 2, 1, 0. An empty list gives a single 0 and opens no transaction.
    auto remaining = static_cast<quint64>(doomed.size());
    if (progress)
        progress(remaining);
    if (doomed.isEmpty())
        return;
    // Through the controller's deletion, so that no link, file, review or
    // emptied container is left behind.
    writeTransaction([&] {
        for (const std::shared_ptr<ZRPublication>& publication : doomed) {
            deleteObject(publication);
            if (announceOnMainQueue) {
                // The block holds its own shared pointer, so the object stays alive until the main
                // queue gets to it, even after the caller's list is gone.
                ZRDispatchQueue::main().async([publication] {
                    zr::postNotificationForDeletingManagedObject(ZRNotificationCenter::defaultCenter(), publication);
                });
            }
            if (progress)
                progress(--remaining);
        }
    });
}

void ZRPublicationsController::cleanupSearchPublicationsWithProgressHandler(const CleanupProgressHandler& progress)
{
    PublicationList doomed;
    // The list is complete before the first deletion, because the progress handler needs the total
    // up front. Search results that are also online are kept.
    for (const std::shared_ptr<ZRPublication>& publication : forSQL(kSearchResults, {})) {
        if (!publication->tomelyOnline())
            doomed.append(publication);
    }
    deletePublicationsReportingProgress(doomed, progress, false);
}

bool ZRPublicationsController::hasSearchPublicationsToCleanup()
{
    const PublicationList results = forSQL(kSearchResults, {});
    // Applies the same query and test as cleanupSearchPublicationsWithProgressHandler, so the
    // answer is true when that clean-up would find at least one publication. Nothing is changed
    // here.
    return std::any_of(results.cbegin(), results.cend(),
        [](const std::shared_ptr<ZRPublication>& publication) { return !publication->tomelyOnline(); });
}

void ZRPublicationsController::cleanupTomelyOnlinePublicationsWithCallback(const CleanupProgressHandler& progress)
{
    const auto collections = std::dynamic_pointer_cast<ZRCollectionsController>(collectionsController());
    PublicationList doomed;
    for (const std::shared_ptr<ZRPublication>& publication : forSQL(QStringLiteral("SELECT * FROM Publication;"), {})) {
        // Being online is not enough: a publication that is still filed in a collection stays.
        if (publication->tomelyOnline()
            && (!collections || collections->collectionsForPublication(publication).isEmpty()))
            doomed.append(publication);
    }
    // Passing true announces each deletion on the main queue, which the search clean-up does not
    // ask for.
    deletePublicationsReportingProgress(doomed, progress, true);
}

// --- Copying file records

void ZRPublicationsController::copyPDFsFromPublication(
    const std::shared_ptr<ZRPublication>& source, const std::shared_ptr<ZRPublication>& target)
{
    if (!source || !target)
        return;
    const std::shared_ptr<ZRPDFsController> sourceFiles = filesControllerOf(*source);
    const std::shared_ptr<ZRPDFsController> targetFiles = filesControllerOf(*target);
    if (!sourceFiles || !targetFiles)
        return;
    // A record only: the file itself stays where the source's record finds it.
    const auto copy = [&](const std::shared_ptr<ZRPDF>& file, bool primary) {
        const std::shared_ptr<ZRPDF> record = targetFiles->newPDFWithOriginalPath(QString(), false);
        if (!record)
            return;
        // The fields are filled before the notification goes out, so an observer finds them set.
        // The tie to the target comes only with addPDF afterwards.
        record->setFingerprint(file->fingerprint());
        record->setOriginal_path(file->full_path());
        record->setMime_type(file->mime_type());
        record->setIs_primary(primary);
        zr::postNotificationForAddingManagedObject(ZRNotificationCenter::defaultCenter(), record);
        addPDF(record, target);
    };
    // The target's own primary file, not just any of its files, decides.
    if (const std::shared_ptr<ZRPDF> primary = sourceFiles->primaryPDFForPublication(source);
        primary && !targetFiles->primaryPDFForPublication(target))
        copy(primary, true);
    // Supplemental files are compared by md5, not by path. With file a at the target and files a
    // and b at the source, only b gets a new record.
    QSet<QString> present;
    for (const std::shared_ptr<ZRPDF>& file : targetFiles->supplementalFilesForPublication(target))
        present.insert(file->md5());
    for (const std::shared_ptr<ZRPDF>& file : sourceFiles->supplementalFilesForPublication(source)) {
        if (!present.contains(file->md5()))
            copy(file, false);
    }
}

// --- Property names for scrambling

const QStringList& ZRPublicationsController::scrambledStrings()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. The names are plain strings: the compiler will not notice when a property is
    // renamed.
    static const QStringList names{QStringLiteral("title"), QStringLiteral("subtitle"), QStringLiteral("abbreviation"),
        QStringLiteral("citekey"), QStringLiteral("citekey_base"), QStringLiteral("language"), QStringLiteral("notes"),
        QStringLiteral("status")};
    return names;
}

const QStringList& ZRPublicationsController::scrambledComposedDates()
{
    // These names are absent from scrambledStrings, so a caller that wants both kinds has to ask
    // for both lists.
    static const QStringList names{QStringLiteral("publication_date"), QStringLiteral("accepted_date"),
        QStringLiteral("revision_date"), QStringLiteral("submission_date")};
    return names;
}

const QStringList& ZRPublicationsController::scrambledBooleans()
{
    static const QStringList names{QStringLiteral("marked_edited"), QStringLiteral("matched"),
        QStringLiteral("newly_added"), QStringLiteral("flagged"), QStringLiteral("manuscript"), QStringLiteral("draft")};
    return names;
}
