/*
 * Completes publications from outside records. autoMatchPublicationsUsingCrossRef() works through
 * a batch: it seeks a DOI for a publication that lacks one, fetches the record for the DOI and
 * passes it to mergePublication(). matchPublication() instead takes one record from its caller,
 * overwrites the target with it and posts the update itself. The match client and the source
 * provider are shared by the whole process and guarded by one mutex.
 */
#include "ZRFoundation/publications/ZRPublicationsController.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRCrossRefMatchClient.h"
#include "platform/core/ZRLog.h"
#include "platform/notifications/ZRNotificationCenter.h"

#include <mutex>

namespace {

// The quality a record parsed from CrossRef carries into a merge.
constexpr qint64 crossRefRecordQuality = 75;

struct MatchHooks {
    std::mutex mutex;
    std::shared_ptr<ZRCrossRefMatchClient> client;
    ZRPublicationsController::MatchSourceProvider sourceProvider;
};

MatchHooks& matchHooks()
{
    static MatchHooks hooks;
    return hooks;
}

} // namespace

void ZRPublicationsController::setCrossRefMatchClient(std::shared_ptr<ZRCrossRefMatchClient> client)
{
    const std::lock_guard lock(matchHooks().mutex);
    matchHooks().client = std::move(client);
}

// Returns a copy of the pointer made under the lock. The caller can then use the client without
// holding the mutex, and the client stays alive even if another one is set meanwhile.
std::shared_ptr<ZRCrossRefMatchClient> ZRPublicationsController::crossRefMatchClient()
{
    const std::lock_guard lock(matchHooks().mutex);
    return matchHooks().client;
}

void ZRPublicationsController::setMatchSourceProvider(MatchSourceProvider provider)
{
    const std::lock_guard lock(matchHooks().mutex);
    matchHooks().sourceProvider = std::move(provider);
}

// --- Matching

bool ZRPublicationsController::autoMatchPublicationsUsingCrossRef(const PublicationList& publications,
    PublicationList* unmatched, ZRMergePolicy policy, const MatchProgressHandler& progress)
{
    if (publications.isEmpty())
        return false;
    const std::shared_ptr<ZRCrossRefMatchClient> client = crossRefMatchClient();
    PublicationList matchedList;
    matchedList.reserve(publications.size());
    PublicationList unmatchedList;
    qsizetype stoppedAt = -1;
    for (qsizetype index = 0; index < publications.size(); ++index) {
        const std::shared_ptr<ZRPublication>& publication = publications.at(index);
        // The handler runs before the null check below, so it can be given a null publication. Its
        // index counts from 0, while the log counts from 1.
        if (progress) {
            bool stop = false;
            progress(publication, static_cast<quint64>(index), &stop);
            if (stop) {
                stoppedAt = index;
                break;
            }
        }
        if (!publication)
            continue;
        ZRLogInfo(QStringLiteral("Batch matching: processing publication %1: %2").arg(index + 1).arg(publication->title()));
        if (!zr::hasContent(publication->doi())) {
            const QString reference = publication->referenceString();
            if (!zr::hasContent(reference)) {
                unmatchedList.append(publication);
                continue;
            }
            ZRLogInfo(
                QStringLiteral("Batch matching: running CrossRef Search fetcher in match mode with query: %1").arg(reference));
            const QStringList dois = client ? client->matchingDOIsForReference(reference) : QStringList();
            // Only a single candidate is accepted; with two or more there is no telling which one
            // the reference means. The DOI is saved at once and so stays even if no record is
            // found for it.
            if (dois.size() == 1 && zr::hasContent(dois.first())) {
                publication->setDoi(dois.first());
                publication->save();
            }
        }
        bool matched = false;
        if (const QString doi = publication->doi(); zr::hasContent(doi) && client) {
            const QList<std::shared_ptr<ZRPublication>> records = client->newPublicationsForDOI(doi);
            if (records.size() == 1 && records.first()) {
                const std::shared_ptr<ZRPublication>& record = records.first();
                // Set before the merge, because mergePublication() compares this quality with the
                // target's under the overwriting policies.
                record->setQuality(crossRefRecordQuality);
                const bool changed = mergePublication(publication, record, policy, true, ZRExternalIDSourceCrossref);
                // A record that changes nothing still counts as a match if the publication was
                // marked as matched before.
                matched = changed || publication->matched();
            }
        }
        (matched ? matchedList : unmatchedList).append(publication);
    }
    // The publication at `stoppedAt` wasn't processed either, so it belongs to the rest: stopping
    // at index 3 of 10 leaves 7.
    if (stoppedAt >= 0) {
        ZRLogInfo(QStringLiteral("Cancelling batch matching. No. of unprocessed publications: %1")
                      .arg(publications.size() - stoppedAt));
        for (qsizetype index = stoppedAt; index < publications.size(); ++index) {
            if (publications.at(index))
                unmatchedList.append(publications.at(index));
        }
    }
    if (unmatched) {
        *unmatched = unmatchedList;
        if (!unmatchedList.isEmpty()) {
            QStringList references;
            for (const std::shared_ptr<ZRPublication>& publication : unmatchedList)
                references.append(publication->referenceString());
            ZRLogInfo(QStringLiteral("Batch matching: Couldn't match %1 publication(s): %2")
                          .arg(unmatchedList.size())
                          .arg(references.join(QStringLiteral(", "))));
        }
    }
    return !matchedList.isEmpty();
}

bool ZRPublicationsController::matchPublication(const std::shared_ptr<ZRPublication>& target,
    const std::shared_ptr<ZRPublication>& record, QStringList* changedProperties)
{
    if (!target || !record)
        return false;
    // Kept because the reset below can leave the target without a DOI when the record has none; it
    // is then put back.
    const QString doi = target->doi();
    QStringList changes;
    applyMergedValuesToPublication(target, record, ZRMergePolicyResetAndOverwrite, &changes);
    if (changedProperties)
        *changedProperties = changes;
    if (zr::hasContent(doi) && !zr::hasContent(target->doi()))
        target->setDoi(doi);
    // The target is marked, its open matches are cleared and it is saved even if no property
    // changed. The false returned below then means "nothing changed", not "not matched".
    target->setMatched(true);
    target->setMatches({});
    target->save();
    if (changes.isEmpty())
        return false;
    QString source;
    {
        // The provider runs while the mutex is held, and std::mutex isn't recursive, so a provider
        // must not call the setters or crossRefMatchClient().
        const std::lock_guard lock(matchHooks().mutex);
        if (matchHooks().sourceProvider)
            source = matchHooks().sourceProvider(*target);
    }
    zr::postNotificationForUpdatingManagedObject(ZRNotificationCenter::defaultCenter(), target, changes,
        zr::hasContent(source) ? source : ZRExternalIDSourceWeb);
    return true;
}
