/*
 * Keeps the state of a saved online search in the collection's configuration and works out which
 * of its linked publications the user sees. Changing the shown engines marks the collection dirty,
 * saves it unless it is temporary, and asks for a reload. A reload queues a visibility pass on the
 * update queue; the pass tests the linked publications against the shown engines, caches those
 * that are accepted and hands over to the main thread to finish. setup() makes the queues on
 * insert and on fetch, and without an update queue no pass is started.
 */
#include "ZRFoundation/model/collections/ZRSearchCollection.h"

#include "ZRFoundation/model/collections/ZRCollectionClasses.h"
#include "ZRFoundation/model/collections/ZRCollectionReclassing.h"
#include "ZRFoundation/model/publication/ZRPublicationProtocol.h"
#include "platform/dispatch/ZRMainThread.h"

#include <QVariantList>

const ZRManagedObjectClass& ZRSearchCollection::staticClass()
{
    static const ZRManagedObjectClass searchClass(zr::collections::collectionClassDescription<ZRSearchCollection>(
        QStringLiteral("ZRSearchCollection"), ZRCollection::staticClass()));
    return searchClass;
}

const ZRManagedObjectClass& ZRSearchCollection::objectClass() const
{
    return staticClass();
}

// An object that is already a saved search comes back as it is and is not woken again. Otherwise a
// new object is built, and waking it runs setup(), which gives it the queues that merging and
// reloading need. When no object can be built the caller gets back the collection it passed in.
std::shared_ptr<ZRCollection> ZRSearchCollection::correctClassForCollection(
    const std::shared_ptr<ZRCollection>& collection)
{
    if (!collection)
        return nullptr;
    if (auto search = std::dynamic_pointer_cast<ZRSearchCollection>(collection))
        return search;
    auto search = std::static_pointer_cast<ZRSearchCollection>(
        zr::collections::reclassedCollection(staticClass(), collection));
    if (!search)
        return collection;
    search->awakeFromFetch();
    return search;
}

void ZRSearchCollection::awakeFromInsert()
{
    ZRCollection::awakeFromInsert();
    setType(ZRCollectionTypeSearchCollection);
    setEditable(true);
    setup();
}

void ZRSearchCollection::awakeFromFetch()
{
    ZRCollection::awakeFromFetch();
    setup();
}

// The queue names take the collection's name as it is at this moment; a later change of name does
// not reach them.
void ZRSearchCollection::setup()
{
    const QString own = name();
    setMergeQueue(ZRDispatchQueue::create(QStringLiteral("com.halvorsek.search.merge.%1").arg(own)));
    setUpdateQueue(ZRDispatchQueue::create(QStringLiteral("com.halvorsek.search.update.%1").arg(own)));
    setCheckForExistingPublications(true);
}

// --- Configuration

QString ZRSearchCollection::query() const
{
    return configurationPropertyForKey(ZRSearchCollectionQueryKey).toString();
}

void ZRSearchCollection::setQuery(const QString& query)
{
    // A null string is stored as an empty variant, an empty but non-null one as a string. The
    // cached words belong to the old query and would otherwise go on ranking results for the new
    // one.
    setConfigurationPropertyValue(query.isNull() ? QVariant() : QVariant(query), ZRSearchCollectionQueryKey);
    setCachedQueryWords({});
}

QDateTime ZRSearchCollection::lastQueryDate() const
{
    return configurationPropertyForKey(ZRSearchCollectionLastQueryDateKey).toDateTime();
}

void ZRSearchCollection::setLastQueryDate(const QDateTime& date)
{
    setConfigurationPropertyValue(date.isValid() ? QVariant(date) : QVariant(), ZRSearchCollectionLastQueryDateKey);
}

QVariantMap ZRSearchCollection::usedSearchEngines() const
{
    return configurationPropertyForKey(ZRSearchCollectionUsedSearchEnginesKey).toMap();
}

void ZRSearchCollection::setUsedSearchEngines(const QVariantMap& engines)
{
    setConfigurationPropertyValue(engines, ZRSearchCollectionUsedSearchEnginesKey);
}

QSet<QString> ZRSearchCollection::shownSearchEngines() const
{
    QSet<QString> shown;
    for (const QVariant& identifier : configurationPropertyForKey(ZRSearchCollectionShownSearchEnginesKey).toList())
        shown.insert(identifier.toString());
    return shown;
}

void ZRSearchCollection::setShownSearchEngines(const QSet<QString>& engines)
{
    QVariantList stored;
    for (const QString& identifier : engines)
        stored.append(identifier);
    setConfigurationPropertyValue(stored, ZRSearchCollectionShownSearchEnginesKey);
}

// --- Engines

QVariantMap ZRSearchCollection::previousQueryDetailsForSearchEngine(const ZRSearchEngine& engine) const
{
    return usedSearchEngines().value(engine.identifier()).toMap();
}

bool ZRSearchCollection::containsResultsForSearchEngine(const ZRSearchEngine& engine) const
{
    return usedSearchEngines().contains(engine.identifier());
}

bool ZRSearchCollection::canFetchMoreResultsForSearchEngine(const ZRSearchEngine& engine) const
{
    const QVariantMap engines = usedSearchEngines();
    if (!engines.contains(engine.identifier()))
        return true;
    // Details that lack the key read as false, so such an engine counts as having nothing more to
    // fetch.
    return engines.value(engine.identifier()).toMap().value(QStringLiteral("can_fetch_more_results")).toBool();
}

void ZRSearchCollection::showSearchEngineResults(const ZRSearchEngine& engine)
{
    changeShownEngine(engine.identifier(), true);
}

void ZRSearchCollection::hideSearchEngineResults(const ZRSearchEngine& engine)
{
    changeShownEngine(engine.identifier(), false);
}

void ZRSearchCollection::changeShownEngine(const QString& identifier, bool shown)
{
    // This set is built anew from the configuration, so the change takes effect only when it is
    // written back below.
    QSet<QString> engines = shownSearchEngines();
    if (shown)
        engines.insert(identifier);
    else
        engines.remove(identifier);
    setShownSearchEngines(engines);
    setDirty(true);
    if (!temporary())
        save();
    setNeedsReload();
}

QVariantMap ZRSearchCollection::runDetailsForOperation(const ZRSearchEngineOperation& operation)
{
    // Importance is kept as a float: an engine of quality 85 with the default importance gives
    // 0.85, and an operation without an engine gives 0.
    QVariantMap details{
        {QStringLiteral("importance"),
            QVariant(static_cast<float>(operation.delegate ? operation.delegate->importance() : 0.0))},
        {QStringLiteral("batch_number"), operation.batchNum},
        {QStringLiteral("batch_size"), operation.batchSize},
        {QStringLiteral("total_result_count"), operation.totalResultCount},
        {QStringLiteral("can_fetch_more_results"), operation.canFetchMoreResults},
    };
    if (!operation.query.isNull())
        details.insert(QStringLiteral("query"), operation.query);
    if (operation.settings) {
        // The parsed query is removed from a copy, so the caller's operation keeps its own.
        QVariantMap settings = *operation.settings;
        settings.remove(ZRTomelyParsedQueryKey);
        details.insert(QStringLiteral("settings"), settings);
    }
    return details;
}

void ZRSearchCollection::recordFinishedOperation(const ZRSearchEngineOperation& operation)
{
    if (!operation.delegate)
        return;
    setLastQueryDate(QDateTime::currentDateTime());
    QVariantMap engines = usedSearchEngines();
    engines.insert(operation.delegate->identifier(), runDetailsForOperation(operation));
    setUsedSearchEngines(engines);
    setDirty(true);
}

// --- Visibility

void ZRSearchCollection::setNeedsReload()
{
    ZRCollection::setNeedsReload();
    reloadCollection();
}

void ZRSearchCollection::reloadCollection()
{
    // Cleared before the pass is queued, because a pass gives up as soon as it finds this flag
    // set.
    setUpdatedResultsAvailable(false);
    const ZRDispatchQueue queue = updateQueue();
    if (!queue)
        return;
    // The weak pointer lets the collection go away while the pass waits in the queue; the pass
    // then does nothing.
    queue.async([weak = weak_from_this()] {
        if (const auto self = std::static_pointer_cast<ZRSearchCollection>(weak.lock()))
            self->runVisibilityPass();
    });
}

namespace {

// A stored search result counts for an ordinary engine only through its temporary repository IDs;
// an identifier held for the source counts just for library publications. An object that is not a
// managed object can pass only the local and the DOI test.
bool engineAcceptsPublication(const QString& identifier, const ZRPublicationProtocol& publication)
{
    if (identifier == ZRRepositoryIDSourceLOCAL)
        return true;
    if (identifier == ZRRepositoryIDSourceCROSSREF)
        return !publication.doi().isEmpty();
    const auto* object = dynamic_cast<const ZRManagedObject*>(&publication);
    if (object && object->tempRepositoryDict().contains(identifier))
        return true;
    return object && !object->searchresult() && !publication.repositoryIDForSource(identifier).isEmpty();
}

} // namespace

// Collects the visible publications in a separate set and caches it in one step, so a pass that is
// cut short does not replace the cached set with half a result. With no engine shown the set comes
// out empty. With only the DOI resolver shown, of two linked publications, one with a DOI and one
// without, just the first is kept.
void ZRSearchCollection::runVisibilityPass()
{
    setProcessing(true);
    const QSet<QString> shown = shownSearchEngines();
    ZRPublicationSet visible;
    visible.reserve(1024);
    const ZRPublicationSet linked = unfilteredPublications();
    for (auto it = linked.cbegin(); it != linked.cend(); ++it) {
        if (updatedResultsAvailable())
            return;
        if (!it.value())
            continue;
        for (const QString& identifier : shown) {
            if (engineAcceptsPublication(identifier, *it.value())) {
                visible.insert(it.key(), it.value());
                break;
            }
        }
    }
    // Tested once more after the loop, since the flag may have been set while the last publication
    // was examined.
    if (updatedResultsAvailable())
        return;
    setCachedPublications(visible);
    zr::performOnMainThread([weak = weak_from_this()] {
        if (const auto self = std::static_pointer_cast<ZRSearchCollection>(weak.lock()))
            self->finishReloadingCollection();
    });
}
