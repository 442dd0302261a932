/*
 * Builds source-list entries that wrap a search engine or a pinned publication and derive their
 * names from it on each call. A group asks its subclass's groupEngines for the engines, wraps each
 * in an entry and keeps the entries until _clearChildrenCache empties the list. Each entry guards
 * its pointer, and each group its cache, with a mutex of its own, and readers get copies made
 * under that lock.
 */
#include "ZRFoundation/model/collections/ZRSearchSourceList.h"

#include "ZRFoundation/model/publication/ZRPublication.h"

#include <QCoreApplication>

std::shared_ptr<ZRSearchEngineCollection> ZRSearchEngineCollection::newCollectionWithEngine(
    const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, const std::shared_ptr<ZRSearchEngine>& engine)
{
    auto collection = make<ZRSearchEngineCollection>(coordinator);
    std::lock_guard lock(collection->m_engineLock);
    collection->m_engine = engine;
    return collection;
}

std::shared_ptr<ZRSearchEngine> ZRSearchEngineCollection::engine() const
{
    std::lock_guard lock(m_engineLock);
    return m_engine;
}

QString ZRSearchEngineCollection::name() const
{
    // The copied pointer keeps the engine alive while its name is read, with the lock already
    // released.
    const auto own = engine();
    return own ? own->name() : QString();
}

template <ZRClassName Name, qint64 Type, class Self>
QList<std::shared_ptr<ZRCollection>> ZREngineGroupCollection<Name, Type, Self>::children()
{
    // The lock is held through the whole build, so two callers can't both fill the list.
    // groupEngines must therefore not call children() or _clearChildrenCache() of the same group,
    // as std::mutex isn't recursive.
    std::lock_guard lock(m_cacheLock);
    if (m_cachedSearchEnginesCollections.isEmpty()) {
        // Without a controller the list stays empty and the next call tries again.
        if (const auto controller = ZRSearchEngineController::sharedSearchEngineController()) {
            const auto coordinator = this->persistentLibraryStoreCoordinator();
            for (const std::shared_ptr<ZRSearchEngine>& engine : groupEngines(*controller))
                m_cachedSearchEnginesCollections.append(
                    ZRSearchEngineCollection::newCollectionWithEngine(coordinator, engine));
        }
    }
    return m_cachedSearchEnginesCollections;
}

template <ZRClassName Name, qint64 Type, class Self>
void ZREngineGroupCollection<Name, Type, Self>::_clearChildrenCache()
{
    std::lock_guard lock(m_cacheLock);
    m_cachedSearchEnginesCollections.clear();
}

// The template's members are defined in this source only, so each group type needs its explicit
// instantiation here for other sources to link.
template class ZREngineGroupCollection<"ZRFavoriteEnginesCollection", ZRCollectionTypeFavoriteEngines,
    ZRFavoriteEnginesCollection>;
template class ZREngineGroupCollection<"ZROtherEnginesCollection", ZRCollectionTypeOtherEngines,
    ZROtherEnginesCollection>;

QList<std::shared_ptr<ZRSearchEngine>> ZRFavoriteEnginesCollection::groupEngines(
    ZRSearchEngineController& controller) const
{
    return controller.favoritePlugins();
}

QList<std::shared_ptr<ZRSearchEngine>> ZROtherEnginesCollection::groupEngines(ZRSearchEngineController& controller) const
{
    // Engines are matched by identifier, not by pointer; the order of the enabled list is kept.
    QSet<QString> favourites;
    for (const std::shared_ptr<ZRSearchEngine>& engine : controller.favoritePlugins())
        favourites.insert(engine->identifier());
    QList<std::shared_ptr<ZRSearchEngine>> others;
    for (const std::shared_ptr<ZRSearchEngine>& engine : controller.enabledPlugins()) {
        if (!favourites.contains(engine->identifier()))
            others.append(engine);
    }
    return others;
}

std::shared_ptr<ZRPinnedResultCollection> ZRPinnedResultCollection::newCollectionWithSearchResult(
    const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, const std::shared_ptr<ZRPublication>& result)
{
    auto collection = make<ZRPinnedResultCollection>(coordinator);
    std::lock_guard lock(collection->m_publicationLock);
    collection->m_publication = result;
    return collection;
}

std::shared_ptr<ZRPublication> ZRPinnedResultCollection::publication() const
{
    std::lock_guard lock(m_publicationLock);
    return m_publication;
}

QString ZRPinnedResultCollection::name() const
{
    const auto pinned = publication();
    QString title;
    QString authors;
    if (pinned) {
        title = pinned->type() == -1000 ? pinned->publication_string() : pinned->full_publication_string();
        authors = pinned->author_string();
    }
    // The two-argument arg() replaces both marks in one pass, so a "%2" inside a title stays plain
    // text.
    if (!title.isEmpty() && !authors.isEmpty())
        return QStringLiteral("%1 - %2").arg(title, authors);
    if (!title.isEmpty())
        return title;
    if (!authors.isEmpty())
        return authors;
    return QCoreApplication::translate("ZRCollection", "Untitled Pinned Result");
}
