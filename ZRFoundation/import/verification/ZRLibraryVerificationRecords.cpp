// The record steps of the library verification: they work through the
// publications, authors, collections and file controllers, which the storage
// layer, where the rebuild of the database file lives, does not reach.

#include "ZRFoundation/storage/library/ZRLibraryVerificationService.h"

#include "ZRFoundation/controllers/authors/ZRAuthorsController.h"
#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/files/library/ZRFileController.h"
#include "ZRFoundation/foundation/FileManagerExtensions.h"
#include "ZRFoundation/foundation/MimeTypes.h"
#include "ZRFoundation/foundation/Paths.h"
#include "ZRFoundation/import/core/ZRImportController.h"
#include "ZRFoundation/import/metadata/ZRMetadataParsing.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/proxies/ZRCollectionProxyTree.h"
#include "ZRFoundation/model/proxies/ZRPublicationProxy.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/records/ZROrderedAuthor.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/core/ZRExceptions.h"
#include "platform/core/ZRLog.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/notifications/ZRNotificationCenter.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace {

// Texts are looked up under the class name as translation context, and Qt hands back the source
// text when no translation is loaded.
QString localized(const char* text)
{
    return QCoreApplication::translate("ZRLibraryVerificationService", text);
}

// An empty handler is allowed, so the phases can report without testing for one first.
void report(const ZRLibraryVerificationService::ProgressHandler& handler, float fraction)
{
    if (handler)
        handler(fraction);
}

void tell(const ZRLibraryVerificationService::StatusHandler& handler, const QString& status)
{
    if (handler)
        handler(status);
}

// Item 3 of 12 gives 0.25, and an empty list gives 0 instead of a division by zero. A loop that
// passes its index stops short of 1, while one that passes index + 1 ends on it.
float fractionOf(qsizetype done, qsizetype total)
{
    return total > 0 ? float(done) / float(total) : 0.0F;
}

// A file is gone when the record names none or nothing is at its place.
bool fileIsGone(const ZRPDF& pdf)
{
    const QString path = pdf.full_path();
    // The test is for existence alone: a directory at the path counts as present, and a symbolic
    // link whose target is gone counts as gone.
    return path.isEmpty() || !QFileInfo::exists(path);
}

// Puts records in a repeatable order, so that the choice of which record keeps or receives a file
// does not depend on the order the lookup returned them in. The pointers are dereferenced
// unchecked, so the list must hold no null entry.
template <class T> void sortByIdentifier(QList<std::shared_ptr<T>>& objects)
{
    std::stable_sort(
        objects.begin(), objects.end(), [](const auto& a, const auto& b) { return a->identifier() < b->identifier(); });
}

// The shared controllers of the default library, as the verification opened it.
struct Controllers {
    // This or any other member can be null, so users test the one they need. Without this one
    // verifyRecords stops before its first phase.
    std::shared_ptr<ZRPublicationsController> publications;
    std::shared_ptr<ZRAuthorsController> authors;
    std::shared_ptr<ZRCollectionsController> collections;
    std::shared_ptr<ZRPDFsController> pdfs;
};

// Gathered afresh by each step that needs it, not kept in the service. A failed cast leaves the
// member null and does not raise an error.
Controllers sharedControllers()
{
    const auto library = ZRLibraryStoreCoordinator::defaultCoordinator();
    return {
        std::dynamic_pointer_cast<ZRPublicationsController>(
            library->controllerOfClass(QStringLiteral("ZRPublicationsController"))),
        ZRAuthorsController::sharedAuthorsController(),
        std::dynamic_pointer_cast<ZRCollectionsController>(
            library->controllerOfClass(ZRCollectionsController::controllerClassName)),
        ZRPDFsController::sharedPDFsController(),
    };
}

struct Role {
    // The value handed to orderedAuthorsOfType to pick the links of this role.
    quint32 type;
    // The saved priority goes into %1 and the counted one into %2, in that order.
    const char* priorityLine;
    const char* missingLine;
};

const Role roles[] = {
    {0, "OrderedAuthor priority out of sync, saved: %1 real: %2", "Missing author!"},
    {1, "OrderedEditor priority out of sync, saved: %1 real: %2", "Missing editor!"},
    {2, "OrderedPhotographer priority out of sync, saved: %1 real: %2", "Missing photographer!"},
    {3, "OrderedTranslator priority out of sync, saved: %1 real: %2", "Missing translator!"},
};

// Puts one publication right from the inside out: first its cached count, then its contributor
// links, and last the strings and duplicates derived from it. The derived values come last so that
// they are not built from links that are about to be deleted or renumbered.
void verifyPublication(const std::shared_ptr<ZRPublication>& publication, const Controllers& controllers)
{
    publication->hydrate();
    publication->clearCollectionString();
    // The result is dropped on purpose. Reading the string straight after clearing it makes the
    // getter work without the old cached value.
    static_cast<void>(publication->collectionString());
    const QString heading = QStringLiteral("Verifying %1 - %2").arg(publication->identifier(), publication->title());

    // The true count is the number of records whose bundle is this publication, leaving out
    // manuscripts and those with read status 3. With 5 cached and 4 found, 4 is stored; when both
    // agree nothing is logged or saved here.
    const qint64 real = controllers.publications
                            ->objectsForCriterium(QStringLiteral("bundle = ? AND manuscript == 0 AND read_status != 3"),
                                {publication->uuid()})
                            .size();
    if (real != publication->publication_count()) {
        ZRLogInfo(heading);
        ZRLogInfo(QStringLiteral("Publication count out of sync, cached: %1 real: %2")
                      .arg(publication->publication_count())
                      .arg(real));
        publication->setPublication_count(real);
        publication->setDirty(true);
        publication->save();
    }

    if (controllers.authors) {
        for (const Role& role : roles) {
            QList<std::shared_ptr<ZROrderedAuthor>> orphaned;
            // The priority the next intact link should have. The order of the returned list
            // decides, and the stored numbers are made to follow it from 0 without gaps. Links
            // saved as 0, 1, 2 whose middle one has lost its author end as 0 and 1: the middle one
            // is set aside and the last is rewritten from 2 to 1.
            qint64 expected = 0;
            for (const std::shared_ptr<ZROrderedAuthor>& link :
                controllers.authors->orderedAuthorsOfType(role.type, publication)) {
                link->hydrate();
                if (!link->author()) {
                    ZRLogInfo(QString::fromLatin1(role.missingLine));
                    // Only collected here and deleted after the loop, so that the list is not
                    // changed while it is walked. The continue also skips the increment, so an
                    // orphan takes up no priority.
                    orphaned.append(link);
                    continue;
                }
                if (link->priority() != expected) {
                    ZRLogInfo(heading);
                    ZRLogInfo(QString::fromLatin1(role.priorityLine).arg(link->priority()).arg(expected));
                    link->setPriority(expected);
                    link->setDirty(true);
                    link->save();
                }
                ++expected;
            }
            if (!orphaned.isEmpty()) {
                ZRLogInfo(QStringLiteral("Deleting orphaned ordered authors"));
                for (const std::shared_ptr<ZROrderedAuthor>& link : std::as_const(orphaned))
                    controllers.authors->deleteObject(link);
            }
        }
    }

    // From here on the work is done for every publication, whether or not anything above was out
    // of sync, and ends in a save of its own.
    publication->refreshAuthorStrings();
    publication->refreshBundleString();
    publication->refreshKeywordString();
    publication->refreshPublicationString();
    publication->refreshCitekeyBase();
    publication->save();
    // The list of duplicates is not used; the lookup is run for its effect, after the save so that
    // the refreshed values are already written.
    static_cast<void>(controllers.publications->duplicatesForPublication(publication, true));
}

// The file of the library folder as the proxy tree describes it.
ZRLibraryVerificationService::FileNode nodeOf(const ZRPublicationProxy& proxy)
{
    // The values are matched to the members of FileNode by position, so their order must follow
    // its declaration. The name doubles as the file's path in the steps that receive the node.
    return {proxy.name(), proxy.localUID(), proxy.md5(), proxy.fingerprint()};
}

// Brings a path into the form in which records are looked up and stored. A file system may return
// "é" as "e" plus a combining accent; composing it to one character first keeps two spellings of
// one name from being taken for different paths.
QString libraryRelativePath(const QString& path)
{
    return zr::pathRelativeToDirectory(
        path.normalized(QString::NormalizationForm_C), ZRLibraryLocations::sharedLibraryDBDirectory());
}

} // namespace

// --- Verification of the records

void ZRLibraryVerificationService::verifyRecords(
    const ProgressHandler& progressHandler, const StatusHandler& statusHandler)
{
    const Controllers controllers = sharedControllers();
    if (!controllers.publications) {
        ZRLogWarning(
            QStringLiteral("WARNING: the library has no publications controller; its records are not verified"));
        return;
    }
    tell(statusHandler, localized("Verifying publications..."));
    // The list is dropped; the call is made for its effect, before the publications are walked and
    // their collection strings read anew.
    if (controllers.collections)
        static_cast<void>(controllers.collections->allObjects());
    const auto publications = controllers.publications->allObjects();
    for (qsizetype index = 0; index < publications.size(); ++index) {
        // Reported before the work on the item, so four publications give 0, 0.25, 0.5 and 0.75.
        // Each phase counts from its own start, so a handler sees the fraction fall back when the
        // next phase begins.
        report(progressHandler, fractionOf(index, publications.size()));
        if (const auto publication = std::dynamic_pointer_cast<ZRPublication>(publications.at(index)))
            verifyPublication(publication, controllers);
    }

    tell(statusHandler, localized("Verifying bundles..."));
    // A callable is passed even when the caller gave no progress handler, since report does the
    // testing.
    controllers.publications->verifyBundlePublicationCountsWithProgressUpdateHandler(
        [&](float fraction) { report(progressHandler, fraction); });

    tell(statusHandler, localized("Verifying authors..."));
    if (controllers.authors)
        controllers.authors->verifyAuthorPublicationCounts([&](float fraction) { report(progressHandler, fraction); });

    tell(statusHandler, localized("Verifying PDFs..."));
    if (controllers.pdfs) {
        const auto files = controllers.pdfs->allObjects();
        for (qsizetype index = 0; index < files.size(); ++index) {
            report(progressHandler, fractionOf(index, files.size()));
            const auto pdf = std::dynamic_pointer_cast<ZRPDF>(files.at(index));
            if (!pdf)
                continue;
            pdf->hydrate();
            ZRLogInfo(QStringLiteral("Verifying %1 - %2").arg(pdf->identifier(), pdf->path()));
            // Must be read before the recalculation, which replaces the value it is compared with.
            const QString stored = pdf->md5();
            pdf->recalculateChecksums();
            if (stored != pdf->md5())
                ZRLogInfo(QStringLiteral("PDF MD5 out of sync, cached: %1 real: %2").arg(stored, pdf->md5()));
            // A digest the row lacked is filled in by the getter itself, which
            // leaves the record changed but unsaved: it is written here too.
            if (stored != pdf->md5() || pdf->dirty())
                pdf->save();
        }
    }

    tell(statusHandler, QStringLiteral("Verifying PDF missing status..."));
    // The callee throws on an empty handler, whereas here one is allowed, so a handler that does
    // nothing stands in for it.
    verifyMissingStatusWithProgressUpdateHandler(progressHandler ? progressHandler : [](float) {});
}

// Goes through the record identifiers kept in the user defaults under the missing files key and
// clears the flag of those whose file is back. It never marks a record as missing, and it leaves
// the stored list itself as it is.
void ZRLibraryVerificationService::verifyMissingStatusWithProgressUpdateHandler(const ProgressHandler& progressHandler)
{
    if (!progressHandler)
        throw ZRInvalidArgumentException(QStringLiteral("The re-check of missing files needs a progress handler"));
    const QVariantList missing = ZRUserDefaults::standardUserDefaults()->arrayForKey(ZRMissingPDFsDefaultsKey);
    const std::shared_ptr<ZRPDFsController> pdfs = ZRPDFsController::sharedPDFsController();
    for (qsizetype index = 0; index < missing.size(); ++index) {
        progressHandler(fractionOf(index, missing.size()));
        const auto pdf
            = pdfs ? std::dynamic_pointer_cast<ZRPDF>(pdfs->objectWithUUID(missing.at(index).toString())) : nullptr;
        // Identifiers that no longer lead to a file record are passed over, as are records whose
        // file is still absent. Without a files controller this holds for the whole list.
        if (!pdf || fileIsGone(*pdf))
            continue;
        pdf->setIs_missing(false);
        zr::postNotificationForUpdatingManagedObject(ZRNotificationCenter::defaultCenter(), pdf);
    }
}

// --- Repair of file metadata

ZRFileMetadataConsistencyReport ZRLibraryVerificationService::repairFileMetadataWithProgressUpdateHandler(
    const ProgressHandler& progressHandler, const StatusHandler& statusHandler)
{
    const std::shared_ptr<ZRFileController> files = ZRFileController::sharedInstance();
    const std::shared_ptr<ZRPDFsController> pdfs = ZRPDFsController::sharedPDFsController();
    // With no supported types known the map is empty, and so is the extension set given to the
    // tree.
    const QVariantMap types
        = ZRImportController::sharedImportController()->supportedFileTypes().value_or(QVariantMap());
    const QStringList extensions = types.keys();
    const QString folder = files ? files->libraryFolderPath() : ZRLibraryLocations::sharedLibraryDBDirectory();
    const auto tree = ZRCollectionProxyTree::create(QStringLiteral("Files existing in shared library"),
        QUrl::fromLocalFile(folder), QSet<QString>(extensions.cbegin(), extensions.cend()), true);
    QList<FileNode> nodes;
    for (const std::shared_ptr<ZRPublicationProxy>& proxy : tree->allPublications())
        nodes.append(nodeOf(*proxy));
    // Files are handled in name order, so when two of them could claim the same record, the
    // outcome does not depend on how the folder was listed.
    std::sort(nodes.begin(), nodes.end(), [](const FileNode& a, const FileNode& b) { return a.name < b.name; });

    FilesByPath matchingMultiple;
    FilesByPath recoveredOrphans;
    FilesByPath unrecoverableOrphans;
    QStringList toDelete;
    QList<FileNode> orphans;
    const auto coordinator = pdfs ? pdfs->persistentStoreCoordinator() : nullptr;
    // Runs a whole phase inside one transaction, so its many small saves are grouped. Without a
    // coordinator the work still runs, just ungrouped.
    const auto inTransaction = [&](const std::function<void()>& work) {
        if (coordinator)
            coordinator->transaction([&] {
                work();
                return true;
            });
        else
            work();
    };

    tell(statusHandler, QStringLiteral("Checking missing status..."));
    // This phase fills the list of orphans that the next one reads, so it has to finish first. The
    // progress uses index + 1 here, so four files give 0.25 up to 1.
    inTransaction([&] {
        for (qsizetype index = 0; index < nodes.size(); ++index) {
            report(progressHandler, fractionOf(index + 1, nodes.size()));
            verifyMissingStatusForNode(nodes.at(index), matchingMultiple, toDelete, orphans);
        }
    });
    tell(statusHandler, QStringLiteral("Checking orphaned files..."));
    inTransaction([&] {
        for (qsizetype index = 0; index < orphans.size(); ++index) {
            report(progressHandler, fractionOf(index + 1, orphans.size()));
            verifyOrphanedNode(orphans.at(index), unrecoverableOrphans, recoveredOrphans);
        }
    });
    tell(statusHandler, QStringLiteral("Checking unreferenced PDFs..."));
    // The records that lost their file to another are left to the host; the
    // phase only counts them.
    for (qsizetype index = 0; index < toDelete.size(); ++index)
        report(progressHandler, fractionOf(index, toDelete.size()));
    tell(statusHandler, QStringLiteral("Done."));
    report(progressHandler, 1.0F);
    ZRLogInfo(QStringLiteral("recoveredFilesMatchingMultiplePDFs: %1")
                  .arg(matchingMultiple.keys().join(QLatin1String(", "))));
    ZRLogInfo(QStringLiteral("recoveredOrphanedFiles: %1").arg(recoveredOrphans.keys().join(QLatin1String(", "))));
    ZRLogInfo(
        QStringLiteral("unrecoverableOrphanedFiles: %1").arg(unrecoverableOrphans.keys().join(QLatin1String(", "))));
    return ZRFileMetadataConsistencyReport(matchingMultiple, recoveredOrphans, unrecoverableOrphans);
}

// Decides whether a file is already accounted for. It needs a known publication identifier and at
// least one record with its path; otherwise it joins the orphans for the second phase. Where
// several records share the path, one keeps it and the others are cut loose.
void ZRLibraryVerificationService::verifyMissingStatusForNode(const FileNode& node,
    FilesByPath& recoveredFilesMatchingMultiplePDFs, QStringList& pdfUUIDsToBeDeleted, QList<FileNode>& orphanedFiles)
{
    const Controllers controllers = sharedControllers();
    if (node.localUID.isEmpty() || !controllers.publications
        || !controllers.publications->publicationWithUUID(node.localUID) || !controllers.pdfs) {
        orphanedFiles.append(node);
        return;
    }
    const QString relative = libraryRelativePath(node.name);
    // Records are searched by the path relative to the library folder, not by the full name the
    // node carries.
    QList<std::shared_ptr<ZRPDF>> named = controllers.pdfs->pdfsWithPath(relative);
    sortByIdentifier(named);
    if (named.size() >= 2) {
        ZRLogWarning(QStringLiteral("WARNING: More than one PDF maps to file path \"%1\"!").arg(relative));
        // Starts at 1 because the record with the lowest identifier keeps the file. Of records A,
        // B and C on one path, A stays as it is, while B and C lose both paths, are saved and have
        // their identifiers noted for the caller.
        for (qsizetype index = 1; index < named.size(); ++index) {
            const std::shared_ptr<ZRPDF>& other = named.at(index);
            other->setPath(QString());
            other->setOriginal_path(QString());
            other->save();
            pdfUUIDsToBeDeleted.append(other->uuid());
        }
        recoveredFilesMatchingMultiplePDFs.insert(node.name, node);
    }
    // A file that had several records comes through here too: the list still holds them, and its
    // first entry is the one that kept the path.
    if (named.isEmpty())
        orphanedFiles.append(node);
    else
        named.first()->setIs_missing(false);
}

// Looks for a record to which a stray file can be given back, from the strongest evidence to the
// weakest: the checksum, then the fingerprint, then a DOI. Each later try runs only when the
// earlier ones found nothing, and the file ends in exactly one of the two maps.
void ZRLibraryVerificationService::verifyOrphanedNode(
    const FileNode& node, FilesByPath& unrecoverableOrphanedFiles, FilesByPath& recoveredOrphanedFiles)
{
    const std::shared_ptr<ZRPDFsController> pdfs = ZRPDFsController::sharedPDFsController();
    // Only a record whose own file is gone may be chosen. A second copy of a file that is still in
    // place therefore does not pull the record away from it. The list is taken by value because it
    // is sorted here.
    const auto firstWithoutItsFile = [](QList<std::shared_ptr<ZRPDF>> candidates) -> std::shared_ptr<ZRPDF> {
        sortByIdentifier(candidates);
        for (const std::shared_ptr<ZRPDF>& candidate : std::as_const(candidates)) {
            if (fileIsGone(*candidate))
                return candidate;
        }
        return nullptr;
    };
    std::shared_ptr<ZRPDF> found;
    // An empty checksum identifies nothing, so it is not used as a search key; the same goes for
    // the fingerprint below.
    if (pdfs && !node.md5.isEmpty())
        found = firstWithoutItsFile(pdfs->allPDFsWithMD5(node.md5));
    if (!found && pdfs && !node.fingerprint.isEmpty())
        found = firstWithoutItsFile(pdfs->allPDFsWithFingerPrint(node.fingerprint));
    // Unlike the two searches above, this one may create a record, so what it returns is not
    // necessarily an old record that had lost its file.
    if (!found)
        found = pdfMatchingDOIFromNode(node);
    if (!found) {
        unrecoverableOrphanedFiles.insert(node.name, node);
        return;
    }
    updateOutdatedPathForPDF(found, node.name);
    recoveredOrphanedFiles.insert(node.name, node);
}

// Finds or makes a record through the publication the file's DOI points to. Publications with that
// DOI are tried in turn: one without files gets a new record at once, one with a lost file offers
// that record, and one whose files are all present is passed over.
std::shared_ptr<ZRPDF> ZRLibraryVerificationService::pdfMatchingDOIFromNode(const FileNode& node)
{
    const QStringList dois = ZRMetadataParsing::parseDOIsfromPDFDocument(node.name);
    const Controllers controllers = sharedControllers();
    if (dois.isEmpty() || !controllers.publications)
        return nullptr;
    // Only the first DOI counts; a document often cites others, and those that follow are ignored.
    for (const std::shared_ptr<ZRPublication>& publication :
        controllers.publications->publicationsWithDOI(dois.first())) {
        const auto attached = publication->pdfAndSupplementalFiles();
        // This ends the search even when newPDFForNode returns null; the remaining publications
        // are then not tried.
        if (attached.isEmpty())
            return newPDFForNode(node, publication);
        for (const std::shared_ptr<ZRManagedObject>& object : attached) {
            const auto pdf = std::dynamic_pointer_cast<ZRPDF>(object);
            if (pdf && fileIsGone(*pdf))
                return pdf;
        }
    }
    return nullptr;
}

// Points a record at the place where its file was found. The save happens only if the relative
// path differs, but the missing flag is cleared and the owning publication announced for reloading
// in either case.
void ZRLibraryVerificationService::updateOutdatedPathForPDF(const std::shared_ptr<ZRPDF>& pdf, const QString& path)
{
    if (!pdf)
        return;
    const QString relative = libraryRelativePath(path);
    if (pdf->path() != relative) {
        ZRLogInfo(QStringLiteral("Updating outdated path (\"%1\") of ZRPDF \"%2\" (%3) to: %4")
                      .arg(pdf->path(), pdf->caption(), pdf->uuid(), relative));
        pdf->setPath(relative);
        pdf->save();
    }
    pdf->setIs_missing(false);
    // A record without a publication gives null here, and no notification is posted.
    if (const auto owner = std::dynamic_pointer_cast<ZRManagedObject>(pdf->publication()))
        zr::postNotificationForReloadingManagedObject(ZRNotificationCenter::defaultCenter(), owner);
}

// Creates the record for a file whose publication has none. It is filled in and saved before it is
// attached, and the result is whatever addPDF returns, which callers must use in place of the
// record made here.
std::shared_ptr<ZRPDF> ZRLibraryVerificationService::newPDFForNode(
    const FileNode& node, const std::shared_ptr<ZRPublication>& publication)
{
    const std::shared_ptr<ZRPDFsController> pdfs = ZRPDFsController::sharedPDFsController();
    const Controllers controllers = sharedControllers();
    if (!pdfs || !publication || !controllers.publications)
        return nullptr;
    const std::shared_ptr<ZRPDF> pdf = pdfs->newPDFWithOriginalPath(node.name, false);
    if (!pdf)
        return nullptr;
    pdf->setIs_primary(true);
    // The type follows from the last suffix of the name alone, not from the content:
    // "paper.v2.pdf" is looked up as "pdf".
    pdf->setMime_type(zr::mimeTypeForExtension(QFileInfo(node.name).suffix()));
    if (const std::shared_ptr<ZRFileController> files = ZRFileController::sharedInstance())
        pdf->setCaption(files->virtualFilenameForPDF(pdf.get(), QString(), false));
    pdf->save();
    const std::shared_ptr<ZRPDF> attached = controllers.publications->addPDF(pdf, publication);
    ZRLogInfo(QStringLiteral("Created ZRPDF \"%1\" (%2) for file \"%3\" attached to publication \"%4\" (%5)")
                  .arg(pdf->caption(), pdf->uuid(), node.name, publication->title(), publication->uuid()));
    zr::postNotificationForReloadingManagedObject(ZRNotificationCenter::defaultCenter(), publication);
    return attached;
}

// --- Collections

void ZRLibraryVerificationService::repairMissingCollectionsWithStatusUpdateHandler(const StatusHandler& statusHandler)
{
    tell(statusHandler, QStringLiteral("Checking missing collections..."));
    // Without a collections controller there is nothing to repair, yet both status texts are still
    // sent, so a host waiting for the last one is not left hanging.
    if (const std::shared_ptr<ZRCollectionsController> collections = sharedControllers().collections) {
        const std::shared_ptr<ZRCollection> divider = collections->collectionsDivider();
        // Collections that have lost their place are hung under the divider, which is fetched once
        // and serves as parent for all of them. Their own content is not touched here.
        for (const std::shared_ptr<ZRCollection>& orphan : collections->orphanedCollections())
            collections->addCollection(orphan, divider);
    }
    tell(statusHandler, QStringLiteral("Done."));
}
