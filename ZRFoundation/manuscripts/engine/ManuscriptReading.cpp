// Reading the citations of the front document when the citation window
// opens over it: the quick part on the main thread (record, counts, the
// settings kept in the document), then a worker that scans the document in
// the way its application allows, settles the record and writes the
// settings back.
#include "ZRFoundation/manuscripts/engine/ZRAppHandler.h"

#include "ZRFoundation/citations/companion/ZRQuotivaAppController.h"
#include "ZRFoundation/controllers/ZRCitationsController.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRCitation.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/ZRMainThread.h"
#include "platform/notifications/ZRDistributedNotificationCenter.h"

#include <QSet>

#include <thread>

namespace {

// No value and an empty scan both give false here, but they mean different things to the caller:
// without a value the scan was cancelled or gave up, while an empty one ran to its end and found
// nothing.
bool hasItems(const std::optional<ZRManuscriptScan>& scan)
{
    return scan && !scan->isEmpty();
}

} // namespace

quint64 ZRAppHandler::citedPublicationCountOf(const QList<std::shared_ptr<ZRCitation>>& records) const
{
    // Collecting uuids in a set counts a publication once however often it is cited: one citation
    // of A and B and another of B alone give 2.
    QSet<QString> cited;
    for (const auto& citation : records)
        for (const auto& publication : publicationsOfCitation(citation))
            if (publication)
                cited.insert(publication->uuid());
    return quint64(cited.size());
}

void ZRAppHandler::refreshManuscriptInfo()
{
    if (!zr::isMainThread()) {
        ZRLogError(QStringLiteral("The method %1 should ONLY be called on the main thread")
                       .arg(QStringLiteral("refreshManuscriptInfo")));
        return;
    }
    // The flags are tested and the querying flag set on the main thread, so a second call during a
    // reading returns here instead of starting another worker. A reading that ends must clear the
    // flag, or no further one could start.
    if (isQueryingManuscript() || isModifyingManuscript())
        return;
    setQueryingManuscript(true);
    setCancelQueryingManuscript(false);
    setExistingManuscriptFromURL();
    // These counts come from records already in the library, so there are numbers to show before
    // the document has been scanned.
    const QList<std::shared_ptr<ZRCitation>> stored = citationsOfManuscript(manuscript());
    setCitationCount(quint64(stored.size()));
    setCitedPublicationCount(citedPublicationCountOf(stored));
    if (const std::optional<QString> info = manuscriptInfo())
        readEmbeddedManuscriptInfo(*info);
    // A document without a library record gets a placeholder, so that the worker has a record to
    // hang citations on; settleManuscriptRecord decides later what becomes of it.
    if (!manuscript())
        setPlaceholderManuscriptFromURL();
    setUnresolvedCitekeys({});
    setMissingPublications({});
    // A formatted copy is not scanned. No worker will run to clear the querying flag, so it is
    // cleared here.
    if (isFormattedVersion()) {
        setQueryingManuscript(false);
        return;
    }
    updateManuscriptThumbnailSoon();
    runOnSecondaryThread([](ZRAppHandler& handler) { handler.refreshManuscriptInfoInSecondaryThread(); });
}

void ZRAppHandler::refreshManuscriptInfoInSecondaryThread()
{
    if (zr::isMainThread()) {
        ZRLogError(QStringLiteral("The method %1 should NOT be called on the main thread")
                       .arg(QStringLiteral("refreshManuscriptInfoInSecondaryThread")));
        return;
    }
    const auto record = manuscript();
    // Leaving before willRefreshManuscriptInfo keeps that call paired with
    // didRefreshManuscriptInfo at the end.
    if (shouldCancel() || !record || record->temporary()) {
        setQueryingManuscript(false);
        return;
    }
    willRefreshManuscriptInfo();
    ZRLogInfo(QStringLiteral("Manuscript Info: %1").arg(manuscriptInfo().value_or(QString())));

    if (supportsInsertionOfMetadata()) {
        const quint32 format = manuscriptCitekeyFormat();
        std::optional<ZRManuscriptScan> scan;
        if (format == 22 || format == 23) {
            scan = refreshManuscriptInfoBasedOnCitenotesWithFormat(format, false);
        } else {
            scan = refreshManuscriptInfoBasedOnCitationMetadataIncludingPlainTextCitekeys(true);
            if (!scan && !shouldCancel()) {
                fixMetadataItems();
                scan = refreshManuscriptInfoBasedOnCitationMetadataIncludingPlainTextCitekeys(true);
            }
            if (format == 1 && hasItems(scan))
                setManuscriptCitekeyFormat(21);
        }
        // Where the citations were not found, look in the other places, in
        // the order footnotes, endnotes, fields.
        const auto tryAlso = [&](quint32 next, const std::function<std::optional<ZRManuscriptScan>()>& run) {
            // The search goes on just while the latest scan was complete and empty; a failed or
            // cancelled one says nothing about the document and ends it. With format 22 the
            // footnotes were read first, so 23 and 21 follow; with format 1 the order is 22, 23,
            // 21.
            if (!scan || !scan->isEmpty() || format == next)
                return;
            scan = run();
            if (hasItems(scan))
                setManuscriptCitekeyFormat(next);
        };
        tryAlso(22, [&] { return refreshManuscriptInfoBasedOnCitenotesWithFormat(22, false); });
        tryAlso(23, [&] { return refreshManuscriptInfoBasedOnCitenotesWithFormat(23, false); });
        tryAlso(21, [&] { return refreshManuscriptInfoBasedOnCitationMetadataIncludingPlainTextCitekeys(true); });
        if (scan && scan->isEmpty())
            setManuscriptCitekeyFormat(1);
    } else if (supportsQueryOfManuscriptInfo()) {
        refreshManuscriptInfoBasedOnCitationTags();
    }

    settleManuscriptRecord();
    // A cancelled reading may hold partial results, so nothing is written into the document, yet
    // the closing calls below still run.
    if (!shouldCancel())
        updateEmbeddedManuscriptInfo();
    didRefreshManuscriptInfo();
    setQueryingManuscript(false);
}

void ZRAppHandler::settleManuscriptRecord()
{
    // The record is fetched again because setting a citekey format during the reading may have
    // replaced the placeholder by a library record.
    const auto record = manuscript();
    if (!record)
        return;
    if (!record->searchresult()) {
        record->clearCitationsCache();
        notificationCenter().post(ZRQuotivaAppDidUpdateCitationsNotification, record->uuid());
        return;
    }
    const QList<std::shared_ptr<ZRCitation>> found = citationsOfManuscript(record);
    // Found citations turn the placeholder into a library record. Without any, the placeholder is
    // deleted and a temporary record takes its place.
    if (!found.isEmpty()) {
        setPermanentManuscriptFromURL();
        const auto permanent = manuscript();
        if (!permanent)
            return;
        // The citations were made for the placeholder: they belong to the
        // library record now.
        if (const auto coordinator = persistentLibraryStoreCoordinator()) {
            coordinator->transaction([&] {
                for (const auto& citation : found) {
                    citation->setObject_id(permanent->uuid());
                    citation->setDirty(true);
                    citation->save();
                }
                return true;
            });
        }
        permanent->clearCitationsCache();
        notificationCenter().post(ZRQuotivaAppDidAddPublicationNotification, permanent->uuid());
        return;
    }
    if (!record->temporary()) {
        if (const auto owner = record->controller())
            owner->deleteObject(record);
    }
    setTemporaryManuscriptFromURL();
}
