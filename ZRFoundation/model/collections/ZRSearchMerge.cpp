/*
 * Merges finished batches of search results into a saved search and scores the items they reach. A
 * finished operation is recorded at once and its merge is queued; the merge takes the results in
 * turn inside one transaction. Each result is compared with the members as they stood before the
 * batch, temporary ones usually after a lookup in the library, and is then folded into a matching
 * member or linked as an item of its own. Its position and, if asked, its text give a score that
 * is added to the item's priority. The visible members are reloaded afterwards even if the batch
 * failed.
 */
#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/model/collections/ZRCollectionItem.h"
#include "ZRFoundation/model/collections/ZRSearchCollection.h"
#include "ZRFoundation/model/collections/ZRSearchRanking.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/core/ZRLog.h"

#include <algorithm>

namespace {

// Copies the repository IDs and external URLs the target lacks; never
// replaces one it has.
void addIdentifiers(const ZRPublication& source, ZRPublication& target)
{
    const QVariantMap ids = source.tempRepositoryDict();
    for (auto it = ids.cbegin(); it != ids.cend(); ++it) {
        if (target.repositoryIDForSource(it.key()).isEmpty())
            target.setRepositoryID(it.value().toString(), it.key());
    }
    const QVariantMap urls = source.tempURLDict();
    for (auto it = urls.cbegin(); it != urls.cend(); ++it) {
        if (target.externalURLForSource(it.key()).isEmpty())
            target.setExternalURL(it.value().toString(), it.key());
    }
}

// On a key both maps hold, the entry of the second wins: {a: 1, b: 2} with {b: 3} gives {a: 1, b:
// 3}.
QVariantMap withEntries(QVariantMap into, const QVariantMap& from)
{
    for (auto it = from.cbegin(); it != from.cend(); ++it)
        into.insert(it.key(), it.value());
    return into;
}

} // namespace

QStringList ZRSearchResultsStore::applyMergedValuesToPublication(
    const std::shared_ptr<ZRPublication>& target, const ZRPublication& source, ZRMergePolicy policy)
{
    QStringList changed;
    target->mergeValuesFromManagedObject(source, policy, &changed);
    return changed;
}

QStringList ZRSearchCollection::queryWords()
{
    QStringList words = cachedQueryWords();
    // An empty list stands for "not computed yet", which is the state setQuery() restores. Without
    // an engine controller no stop words are left out.
    if (words.isEmpty()) {
        const auto engines = ZRSearchEngineController::sharedSearchEngineController();
        words = zr::search::queryWords(query(), engines ? engines->defaultStopWords() : QStringList());
        setCachedQueryWords(words);
    }
    return words;
}

void ZRSearchCollection::didFinishSearchOperation(const ZRSearchEngineOperation& operation)
{
    // Recorded on the calling thread before the merge is queued, so the run details are already in
    // the configuration when the merge starts.
    recordFinishedOperation(operation);
    mergeNewResultsFromSearchOperation(operation);
}

void ZRSearchCollection::mergeNewResultsFromSearchOperation(const ZRSearchEngineOperation& operation)
{
    const ZRDispatchQueue queue = mergeQueue();
    if (!queue)
        return;
    // The operation is captured by value, which keeps its engine and results alive until the merge
    // has run. If the collection is gone by then, the batch is dropped.
    queue.async([weak = weak_from_this(), operation] {
        if (const auto self = std::static_pointer_cast<ZRSearchCollection>(weak.lock()))
            self->mergeResultsOfOperation(operation);
    });
}

bool ZRSearchCollection::mergeResultsOfOperation(const ZRSearchEngineOperation& operation)
{
    const auto coordinator = persistentLibraryStoreCoordinator();
    const auto store = coordinator ? std::dynamic_pointer_cast<ZRSearchResultsStore>(
                                         coordinator->controllerOfClass(QStringLiteral("ZRPublicationsController")))
                                   : nullptr;
    // False, with nothing merged, when there is no coordinator or its publications controller does
    // not offer the results store.
    return store && mergeResultsOfOperation(operation, *store);
}

bool ZRSearchCollection::mergeResultsOfOperation(const ZRSearchEngineOperation& operation, ZRSearchResultsStore& store)
{
    const auto coordinator = persistentLibraryStoreCoordinator();
    if (!operation.delegate || !coordinator)
        return false;
    setProcessing(true);
    const ZRSearchEngine& engine = *operation.delegate;
    // Taken once for the whole batch, so a publication linked by an earlier result of this batch
    // is not found among these members.
    const ZRPublicationSet members = unfilteredPublications();
    QList<std::shared_ptr<ZRPublication>> results = operation.results;
    if (engine.identifier() == ZRRepositoryIDSourceLOCAL) {
        // Local results are ranked here: most read first, then newest, with ties left in the order
        // given. The order matters because a result's index becomes its position in the score.
        std::stable_sort(results.begin(), results.end(), [](const auto& a, const auto& b) {
            if (a->times_read() != b->times_read())
                return a->times_read() > b->times_read();
            return a->publication_date() > b->publication_date();
        });
    }
    bool merged = true;
    const bool committed = coordinator->transaction([&] {
        // The position counts from the start of the whole search: with offset 50, the third result
        // gets 52. A null result is passed over but still uses up its position. The first failure
        // ends the loop, and returning false rolls back the results merged before it.
        for (qsizetype i = 0; i < results.size() && merged; ++i)
            merged = !results.at(i) || mergeResult(results.at(i), operation.offset + i, engine, members, store);
        return merged;
    });
    setNeedsReload();
    return merged && committed;
}

// Answers true when the batch may go on, also when there was nothing to link or score, and false
// when a step failed and the whole batch must be rolled back.
bool ZRSearchCollection::mergeResult(const std::shared_ptr<ZRPublication>& result, qint64 position,
    const ZRSearchEngine& engine, const ZRPublicationSet& members, ZRSearchResultsStore& store)
{
    const auto self = std::static_pointer_cast<ZRCollection>(shared_from_this());
    std::shared_ptr<ZRPublication> publication = result;
    // A temporary result is looked up in the library first. Any other result that is already a
    // member by uuid ends here, so running the local engine again does not add to its score.
    if (result->temporary() && checkForExistingPublications()) {
        if (const auto copy = existingPublicationForSearchResult(*result, engine, members, store))
            result->setImported_uuid(copy->uuid());
    } else if (members.contains(result->uuid())) {
        return true;
    }

    std::shared_ptr<ZRCollectionItem> item;
    bool storeResult = true;
    for (const std::shared_ptr<ZRPublicationProtocol>& candidate : members) {
        const auto member = std::dynamic_pointer_cast<ZRPublication>(candidate);
        if (!member || !result->matchesPublication(*member))
            continue;
        // The stored result hands its identifiers and, where the policy allows, its values to the
        // library publication and then leaves the collection. storeResult stays true, so the
        // library publication is linked further down in its place.
        if (!result->temporary() && member->searchresult()) {
            // A library publication takes the place of the stored result that described it.
            addIdentifiers(*member, *result);
            if (zr::search::acceptsMergedValues(result->quality(), result->marked_edited())) {
                if (const auto policy = zr::search::policyForResultQuality(member->quality()))
                    store.applyMergedValuesToPublication(result, *member, *policy);
                result->setQuality(std::max(result->quality(), member->quality()));
                result->setDirty(true);
                if (!result->save())
                    return false;
            }
            if (!store.removePublicationFromCollection(member, self))
                return false;
        } else {
            item = store.collectionItemForCollection(self, member);
            if (member->searchresult()) {
                // The policy weighs the engine's quality against that of the member, since a
                // temporary result gets the engine's quality only later, when it is stored.
                if (const auto policy = zr::search::policyForStoredResult(engine.quality(), member->quality()))
                    store.applyMergedValuesToPublication(member, *result, *policy);
                // The visibility pass looks up engine identifiers in this map, so entries added
                // here let the member show under the engines that the result names.
                if (!member->tempRepositoryDict().isEmpty())
                    member->setTempRepositoryDict(withEntries(member->tempRepositoryDict(), result->tempRepositoryDict()));
                if (!member->tempURLDict().isEmpty())
                    member->setTempURLDict(withEntries(member->tempURLDict(), result->tempURLDict()));
                // Quality only rises here: a member of 40 found by an engine of 70 becomes 70, and
                // one of 90 stays at 90.
                member->setQuality(std::max(member->quality(), engine.quality()));
                member->setDirty(true);
                if (!member->save())
                    return false;
            } else {
                // A member that is a library publication keeps its own values and gains only the
                // identifiers and URLs it lacks.
                addIdentifiers(*result, *member);
            }
            // From here on the member stands for the result: its item gets the score and its text
            // is what the query words are compared with.
            publication = member;
            storeResult = false;
        }
        // The first matching member settles the result; later members are not compared.
        break;
    }

    if (storeResult) {
        if (result->temporary()) {
            // Quality and match flag are set before the copy is made, because the result is the
            // source that the stored publication is made from.
            result->setQuality(engine.quality());
            result->setMatched(zr::search::resultIsMatched(engine.quality()));
            publication = store.createPersistentCopy(result);
            if (!publication)
                return false;
        }
        item = store.addPublicationToCollection(publication, self);
    }
    // No item comes back when the publication already belongs to the collection, for example
    // through an earlier result of the same batch. The batch goes on and no score is added.
    if (!item)
        return true;
    const double positionScore = zr::search::scoreForPosition(static_cast<quint64>(position), engine.importance());
    // Both parts are cut to whole numbers before they are added: 12.7 for the position and 3.6 for
    // the metadata give 12 + 3 = 15, not 16.
    qint64 score = static_cast<qint64>(positionScore);
    if (includeMetadataForRanking()) {
        score += static_cast<qint64>(zr::search::scoreForMetadata(queryWords(),
            {publication->full_author_string(), publication->canonical_title(), publication->summary(),
                publication->bundle_string()}));
    }
    // The score is added to what the item already has, so a publication found by several engines
    // rises: a priority of 40 and a score of 15 give 55.
    item->setPriority(item->priority() + score);
    item->setDirty(true);
    if (!item->save())
        return false;
    ZRLogInfo(QStringLiteral("Score for position %1 importance %2:%3 -> %4 (total:%5)")
                  .arg(position)
                  .arg(engine.importance())
                  .arg(positionScore)
                  .arg(static_cast<qint64>(positionScore))
                  .arg(item->priority()));
    return true;
}

// Null means either that the library has no such publication or that it is already a member, in
// which case the comparison with the members deals with it. Missing repository IDs are added to
// the library publication in both of the cases where one is found.
std::shared_ptr<ZRPublication> ZRSearchCollection::existingPublicationForSearchResult(const ZRPublication& result,
    const ZRSearchEngine& engine, const ZRPublicationSet& members, ZRSearchResultsStore& store)
{
    const auto library = store.searchResultAlreadyPresentInLibrary(result);
    if (!library)
        return nullptr;
    bool added = false;
    const QVariantMap ids = result.tempRepositoryDict();
    for (auto it = ids.cbegin(); it != ids.cend(); ++it) {
        if (library->repositoryIDForSource(it.key()).isEmpty()) {
            library->setRepositoryID(it.value().toString(), it.key());
            added = true;
        }
    }
    const ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    // One notification covers all the identifiers added, and it is posted before the membership
    // test so that it also goes out for a publication that is already a member.
    if (added)
        zr::postNotificationForUpdatingManagedObject(
            center, library, QStringLiteral("repository_ids"), engine.identifier());
    if (members.contains(library->uuid()))
        return nullptr;
    // A library publication that does not accept merged values, judged by its quality and whether
    // the user edited it, is still returned but keeps its values.
    if (zr::search::acceptsMergedValues(library->quality(), library->marked_edited())) {
        QStringList changed;
        if (const auto policy = zr::search::policyForResultQuality(result.quality()))
            changed = store.applyMergedValuesToPublication(library, result, *policy);
        library->save();
        // Posted after the save and only when the merge changed something, with the names of the
        // changed properties.
        if (!changed.isEmpty())
            zr::postNotificationForUpdatingManagedObject(center, library, changed, engine.identifier());
    }
    return library;
}
