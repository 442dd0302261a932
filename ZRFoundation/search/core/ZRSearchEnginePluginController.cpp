/*
 * Makes the engines from a registry, answers look-ups over them and spreads a query over several.
 * loadPlugins must run before the look-ups can find anything: it sorts the new engines into the
 * base class's plug-in list and keeps a separate pointer to the local library. Queries go to each
 * engine's own performQuery, which returns the operation. When the base later processes and saves
 * operations, two overrides pass the matching batch to the search's observer. The shared instance
 * is also reached through SharedFace, which offers the same engines as plain ZRSearchEngine
 * pointers.
 */
#include "ZRFoundation/search/core/ZRSearchEnginePluginController.h"

#include "ZRFoundation/fulltext/ZRStopWords.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/search/crossref/ZRSearchEngineCrossrefSearch.h"
#include "ZRFoundation/search/crossref/ZRSearchEngineCrossref.h"
#include "ZRFoundation/search/elsevier/ZRElsevierSearchEngines.h"
#include "ZRFoundation/search/jsonengines/ZRJSONSearchEngines.h"
#include "ZRFoundation/search/feedengines/ZRSearchEngineGooglePatents.h"
#include "ZRFoundation/search/local/ZRSearchEngineLocal.h"
#include "ZRFoundation/search/pages/ZRSearchEngineInspire.h"
#include "ZRFoundation/search/pages/ZRSearchEngineMathSciNet.h"
#include "ZRFoundation/search/scholar/ZRSearchEngineGoogleScholar.h"
#include "ZRFoundation/search/sru/ZRSearchEngineSRU.h"
#include "ZRFoundation/search/webapi/ZRSearchEnginePubmed.h"
#include "ZRFoundation/search/wikipedia/ZRSearchEngineWikipedia.h"
#include "ZRFoundation/search/wos/ZRSearchEngineWOS.h"
#include "ZRFoundation/search/xmlengines/ZRSearchEngineADS.h"
#include "ZRFoundation/search/xmlengines/ZRSearchEngineArXiv.h"
#include "ZRFoundation/search/xmlengines/ZRSearchEngineDBLP.h"
#include "ZRFoundation/search/xmlengines/ZRSearchEngineEspacenet.h"
#include "ZRFoundation/search/xmlengines/ZRSearchEngineIEEExplore.h"
#include "ZRFoundation/search/xmlengines/ZRSearchEnginePubget.h"
#include "platform/core/ZRLocked.h"

#include <QCoreApplication>

#include <algorithm>
#include <mutex>

// A new engine needs an entry here to be made by a controller that uses this registry. The order
// shows only between engines that compare as equal, since loadPlugins sorts with a stable sort.
QList<ZRSearchEnginePluginController::EngineRegistration> ZRSearchEnginePluginController::builtInEngines()
{
    // The order engines are made in; the lists show them sorted. An entry
    // without a maker is an engine this build does not hold yet.
    return {
        {QStringLiteral("ZRSearchEngineLocal"), maker<ZRSearchEngineLocal>()},
        EngineRegistration{QStringLiteral("ZRSearchEngineACM"), maker<ZRSearchEngineACM>()},
        EngineRegistration{QStringLiteral("ZRSearchEngineADS"), maker<ZRSearchEngineADS>()},
        EngineRegistration{QStringLiteral("ZRSearchEngineArXiv"), maker<ZRSearchEngineArXiv>()},
        EngineRegistration{QStringLiteral("ZRSearchEngineCDS"), maker<ZRSearchEngineCDS>()},
        EngineRegistration{QStringLiteral("ZRSearchEngineCrossref"), maker<ZRSearchEngineCrossref>()},
        EngineRegistration{QStringLiteral("ZRSearchEngineCrossrefSearch"), maker<ZRSearchEngineCrossrefSearch>()},
        EngineRegistration{QStringLiteral("ZRSearchEngineDBLP"), maker<ZRSearchEngineDBLP>()},
        EngineRegistration{QStringLiteral("ZRSearchEngineEspacenet"), maker<ZRSearchEngineEspacenet>()},
        EngineRegistration{QStringLiteral("ZRSearchEngineGoogleBooks"), maker<ZRSearchEngineGoogleBooks>()},
        EngineRegistration{QStringLiteral("ZRSearchEngineGoogleScholar"), maker<ZRSearchEngineGoogleScholar>()},
        EngineRegistration{QStringLiteral("ZRSearchEngineGooglePatents"), maker<ZRSearchEngineGooglePatents>()},
        EngineRegistration{QStringLiteral("ZRSearchEngineIEEExplore"), maker<ZRSearchEngineIEEExplore>()},
        EngineRegistration{QStringLiteral("ZRSearchEngineInspire"), maker<ZRSearchEngineInspire>()},
        EngineRegistration{QStringLiteral("ZRSearchEngineMathSciNet"), maker<ZRSearchEngineMathSciNet>()},
        EngineRegistration{QStringLiteral("ZRSearchEngineNewYorkTimes"), maker<ZRSearchEngineNewYorkTimes>()},
        EngineRegistration{QStringLiteral("ZRSearchEnginePubget"), maker<ZRSearchEnginePubget>()},
        EngineRegistration{QStringLiteral("ZRSearchEnginePubmed"), maker<ZRSearchEnginePubmed>()},
        EngineRegistration{QStringLiteral("ZRSearchEngineScopus"), maker<ZRSearchEngineScopus>()},
        EngineRegistration{QStringLiteral("ZRSearchEngineScienceDirect"), maker<ZRSearchEngineScienceDirect>()},
        EngineRegistration{QStringLiteral("ZRSearchEngineWOS"), maker<ZRSearchEngineWOS>()},
        EngineRegistration{QStringLiteral("ZRSearchEngineGutenberg"), maker<ZRSearchEngineGutenberg>()},
        EngineRegistration{QStringLiteral("ZRSearchEngineHighwire"), maker<ZRSearchEngineHighwire>()},
        EngineRegistration{QStringLiteral("ZRSearchEngineJSTOR"), maker<ZRSearchEngineJSTOR>()},
        EngineRegistration{QStringLiteral("ZRSearchEngineLibraryOfCongress"), maker<ZRSearchEngineLibraryOfCongress>()},
        EngineRegistration{QStringLiteral("ZRSearchEngineOAIster"), maker<ZRSearchEngineOAIster>()},
        EngineRegistration{QStringLiteral("ZRSearchEngineOCA"), maker<ZRSearchEngineOCA>()},
        EngineRegistration{QStringLiteral("ZRSearchEngineWikipediaV2"), maker<ZRSearchEngineWikipediaV2>()},
    };
}

ZRSearchEnginePluginController::ZRSearchEnginePluginController(QList<EngineRegistration> registry)
    : m_registry(std::move(registry))
{ }

std::shared_ptr<ZRSearchEnginePluginController> ZRSearchEnginePluginController::sharedSearchEngineController()
{
    static std::once_flag once;
    static std::shared_ptr<ZRSearchEnginePluginController> shared;
    // Creation and installation share one block, so a second thread that asks meanwhile waits
    // until the controller is installed as well. Code that runs inside the block must not call
    // this method, because call_once would then wait for itself.
    std::call_once(once, [] {
        shared = create<ZRSearchEnginePluginController>();
        // A separate step after create, not part of the constructor, because it needs
        // shared_from_this and thus an owner that already exists.
        shared->installAsSharedController();
    });
    return shared;
}

void ZRSearchEnginePluginController::installAsSharedController()
{
    // Shares ownership with the controller, which holds the face.
    ZRSearchEngineController::setSharedSearchEngineController(
        std::shared_ptr<ZRSearchEngineController>(shared_from_this(), &m_sharedFace));
    // A manual match names the engine behind the record it took.
    ZRPublicationsController::setMatchSourceProvider([](const ZRPublication& publication) {
        // Looks the shared controller up at each call rather than capturing this, so the callback
        // neither keeps a controller alive nor points to one that is gone, and it follows a later
        // replacement.
        const auto shared = ZRSearchEngineController::sharedSearchEngineController();
        const auto engine = shared ? shared->highestQualitySourceForPublication(publication) : nullptr;
        // A null string tells the caller that no engine was found for the record.
        return engine ? engine->identifier() : QString();
    });
}

// The order counts: defaultEngines takes these two in this sequence when there is no favourite to
// use.
QStringList ZRSearchEnginePluginController::fallbackEngineIdentifiers()
{
    return {ZRRepositoryIDSourceCROSSREFSEARCH, ZRRepositoryIDSourcePUBMED};
}

std::optional<QSet<QString>> ZRSearchEnginePluginController::defaultStopWords()
{
    return ZRStopWords::defaultStopWords();
}

// Look-ups in the set are case-sensitive, so "AND" is found only after the caller has turned it
// into lower case.
QSet<QString> ZRSearchEnginePluginController::defaultOperators()
{
    return {QStringLiteral("and"), QStringLiteral("or"), QStringLiteral("not")};
}

QString ZRSearchEnginePluginController::className() const
{
    return QStringLiteral("ZRSearchEngineController");
}

QString ZRSearchEnginePluginController::actionString() const
{
    // Translated at the first call and then kept, so a translator installed later does not change
    // the text.
    static const QString text = QCoreApplication::translate("ZRSearchEngineController", "Searching");
    return text;
}

void ZRSearchEnginePluginController::loadPlugins()
{
    QList<std::shared_ptr<ZRSearchEnginePlugin>> made;
    // Weak, because the controller owns the engines: a strong pointer back would form a cycle and
    // neither side would be freed. shared_from_this also means that a shared pointer must own the
    // controller by now.
    const std::weak_ptr<ZRPluginDelegate> delegate(shared_from_this());
    for (const EngineRegistration& registration : m_registry) {
        if (!registration.make)
            continue;
        // The maker gets the delegate at once and may answer null, in which case the entry is
        // skipped like one without a maker.
        const auto engine = registration.make(delegate);
        if (!engine)
            continue;
        // The first engine with the local identifier is remembered and a later one does not
        // replace it. The engine also joins the ordinary list below, so it can be listed, enabled
        // and searched like the others.
        if (engine->identifier() == ZRRepositoryIDSourceLOCAL && !localSearchEngine())
            zr::setLockedValue(m_localMutex, m_localSearchEngine, engine);
        made.append(engine);
    }
    // Sorted before they are appended, so the plug-in list starts in display order: the local
    // library, then the rest by name.
    std::stable_sort(made.begin(), made.end(),
        [](const auto& a, const auto& b) { return a->compare(*b) < 0; });
    for (const auto& engine : made)
        appendPlugin(engine);
    // The base's own loading comes last, when all engines are in its list.
    ZRPluginController::loadPlugins();
}

void ZRSearchEnginePluginController::refreshPlugins()
{
    // The engines' order already puts the local library first.
    ZRPluginController::refreshPlugins();
}

// --- Look-ups

QList<std::shared_ptr<ZRSearchEnginePlugin>> ZRSearchEnginePluginController::engines(
    const QList<std::shared_ptr<ZRPlugin>>& plugins)
{
    // Keeps the order of the plug-ins and drops those that are not search engines.
    QList<std::shared_ptr<ZRSearchEnginePlugin>> found;
    found.reserve(plugins.size());
    for (const auto& plugin : plugins) {
        if (auto engine = std::dynamic_pointer_cast<ZRSearchEnginePlugin>(plugin))
            found.append(std::move(engine));
    }
    return found;
}

// Null until loadPlugins has made an engine with the local identifier. The pointer is copied under
// its lock, so callers may go on using their copy without it.
std::shared_ptr<ZRSearchEnginePlugin> ZRSearchEnginePluginController::localSearchEngine() const
{
    return zr::lockedValue(m_localMutex, m_localSearchEngine);
}

QList<std::shared_ptr<ZRSearchEnginePlugin>> ZRSearchEnginePluginController::searchEngines() const
{
    return engines(allPlugins());
}

QList<std::shared_ptr<ZRSearchEnginePlugin>> ZRSearchEnginePluginController::enabledSearchEngines() const
{
    return engines(enabledPlugins());
}

// Starts from the enabled engines, so a flag stored for an engine that is off has no effect here.
// favoriteRecentEngines works the same way with the other flag.
QList<std::shared_ptr<ZRSearchEnginePlugin>> ZRSearchEnginePluginController::favoriteMatchEngines() const
{
    QList<std::shared_ptr<ZRSearchEnginePlugin>> found;
    for (const auto& engine : enabledSearchEngines()) {
        if (engine->matchFavorite())
            found.append(engine);
    }
    return found;
}

QList<std::shared_ptr<ZRSearchEnginePlugin>> ZRSearchEnginePluginController::favoriteRecentEngines() const
{
    QList<std::shared_ptr<ZRSearchEnginePlugin>> found;
    for (const auto& engine : enabledSearchEngines()) {
        if (engine->recentFavorite())
            found.append(engine);
    }
    return found;
}

// The favourites without the local library and without repeats, or the fallback engines when that
// leaves nothing. Favourites of the local library and arXiv give arXiv alone; the local library as
// the only favourite gives the fallback engines.
QList<std::shared_ptr<ZRSearchEnginePlugin>> ZRSearchEnginePluginController::defaultEngines() const
{
    QList<std::shared_ptr<ZRSearchEnginePlugin>> found;
    const auto local = localSearchEngine();
    for (const auto& engine : engines(favoritePlugins())) {
        if (engine != local && !found.contains(engine))
            found.append(engine);
    }
    if (!found.isEmpty())
        return found;
    // Fallback engines are taken whether or not they are enabled, and one the controller does not
    // hold is passed over. The answer can therefore still be empty.
    for (const QString& identifier : fallbackEngineIdentifiers()) {
        if (const auto engine = searchEngineWithIdentifier(identifier); engine && !found.contains(engine))
            found.append(engine);
    }
    return found;
}

// Compares exactly, case included. The first engine in list order wins, so a matching short name
// of an earlier engine goes before the full name of a later one.
std::shared_ptr<ZRSearchEnginePlugin> ZRSearchEnginePluginController::searchEngineWithName(const QString& name) const
{
    for (const auto& engine : searchEngines()) {
        if (engine->name() == name || engine->shortName() == name)
            return engine;
    }
    return nullptr;
}

// Walks a freshly built list on each call, so engines added since the last call are found. Null
// when no engine has the identifier.
std::shared_ptr<ZRSearchEnginePlugin> ZRSearchEnginePluginController::searchEngineWithIdentifier(
    const QString& identifier) const
{
    for (const auto& engine : searchEngines()) {
        if (engine->identifier() == identifier)
            return engine;
    }
    return nullptr;
}

std::shared_ptr<ZRSearchEnginePlugin> ZRSearchEnginePluginController::searchEngineWithRepositoryID(
    const QVariantMap& repositoryID) const
{
    const QVariant source = repositoryID.value(QStringLiteral("source_id"));
    // Without this check a missing source would turn into an empty string and be compared with the
    // identifiers.
    if (!source.isValid() || source.isNull())
        return nullptr;
    return searchEngineWithIdentifier(source.toString());
}

std::shared_ptr<ZRSearchEnginePlugin> ZRSearchEnginePluginController::highestQualitySourceForPublication(
    const ZRPublication& publication) const
{
    std::shared_ptr<ZRSearchEnginePlugin> best;
    // The bar an engine has to exceed: one with quality 10 or less is never chosen, and null comes
    // back when no engine exceeds it. As the comparison is strict, ties go to the earlier ID. For
    // qualities 90, 95 and 95 the second engine is chosen.
    qint64 maximum = 10;
    for (const QVariantMap& repositoryID : publication.repositoryIDs()) {
        const auto engine = searchEngineWithRepositoryID(repositoryID);
        // IDs that belong to no engine of this controller do not count towards the choice.
        if (!engine)
            continue;
        const qint64 quality = engine->quality();
        if (quality > maximum) {
            maximum = quality;
            best = engine;
        }
    }
    return best;
}

// --- Searches

QList<std::shared_ptr<ZRSearchEnginePluginOperation>> ZRSearchEnginePluginController::performQuery(const QString& query,
    bool includeLocal, const QVariantMap& settings, const std::shared_ptr<ZRSearchEngineObserver>& observer)
{
    // includeLocal can only add the local library. With false, the library is still searched if it
    // is among the enabled engines.
    QList<std::shared_ptr<ZRSearchEnginePlugin>> list = enabledSearchEngines();
    // With the local library enabled the list holds it already: asking it a
    // second time would search the library twice.
    if (const auto local = localSearchEngine(); includeLocal && local && !list.contains(local))
        list.prepend(local);
    return performQuery(query, list, settings, observer);
}

QList<std::shared_ptr<ZRSearchEnginePluginOperation>> ZRSearchEnginePluginController::performQuery(const QString& query,
    const QList<std::shared_ptr<ZRSearchEnginePlugin>>& engines, const QVariantMap& settings,
    const std::shared_ptr<ZRSearchEngineObserver>& observer)
{
    // Gets one entry per engine in the same order, so that index i belongs to engine i. A null
    // engine leaves a null operation in its place, which callers have to expect.
    QList<std::shared_ptr<ZRSearchEnginePluginOperation>> operations;
    operations.reserve(engines.size());
    for (const auto& engine : engines)
        operations.append(performQuery(query, engine, settings, observer));
    return operations;
}

std::shared_ptr<ZRSearchEnginePluginOperation> ZRSearchEnginePluginController::performQuery(const QString& query,
    const std::shared_ptr<ZRSearchEnginePlugin>& engine, const QVariantMap& settings,
    const std::shared_ptr<ZRSearchEngineObserver>& observer)
{
    return engine ? engine->performQuery(query, settings, observer) : nullptr;
}

std::shared_ptr<ZRSearchEnginePluginOperation> ZRSearchEnginePluginController::fetchNextBatchForQuery(
    const std::optional<QString>& query, const QVariantMap& previousRunDetails,
    const std::shared_ptr<ZRSearchEnginePlugin>& engine, const std::optional<QVariantMap>& settings,
    const std::shared_ptr<ZRSearchEngineObserver>& observer)
{
    return engine ? engine->fetchNextBatchForQuery(query, previousRunDetails, settings, observer) : nullptr;
}

// Does nothing without a local library, and the observer then hears nothing either. The operation
// is not returned, so the observer is the only way to the results.
void ZRSearchEnginePluginController::performLocalQuery(
    const QString& query, const QVariantMap& settings, const std::shared_ptr<ZRSearchEngineObserver>& observer)
{
    if (const auto local = localSearchEngine())
        local->performQuery(query, settings, observer);
}

void ZRSearchEnginePluginController::performLocalAuthorQuery(
    const QString& query, const QVariantMap& settings, const std::shared_ptr<ZRSearchEngineObserver>& observer)
{
    if (const auto local = localSearchEngine())
        local->performAuthorQuery(query, settings, observer);
}

QList<std::shared_ptr<ZRPublication>> ZRSearchEnginePluginController::performSynchronousLocalQuery(
    const QString& query, const QVariantMap& settings, const std::shared_ptr<ZRSearchEngineObserver>& observer)
{
    const auto local = localSearchEngine();
    if (!local)
        return {};
    // Declared outside the block, because the results must outlive the run they are copied from.
    QVariantList gathered;
    {
        // While this object lives, the local engine runs its operations to their end on the
        // calling thread. The query therefore has to start inside the block, and the results have
        // to be read before the block ends.
        ZRPlugin::SynchronousRun run(*local);
        local->performQuery(query, settings, observer);
        gathered = run.results();
    }
    // Empties the engine's last results, so that it does not hold on to this run's publications
    // once the caller has them.
    local->setLastResults({});
    QList<std::shared_ptr<ZRPublication>> results;
    // Each entry is the publication list that didFinishOperation set for one operation. The lists
    // are joined in order without removing repeats: lists of 2 and 3 publications give 5. An entry
    // of another type converts to an empty list and adds nothing.
    for (const QVariant& batch : gathered)
        results.append(batch.value<QList<std::shared_ptr<ZRPublication>>>());
    return results;
}

void ZRSearchEnginePluginController::updateProcessedOperation(const std::shared_ptr<ZROperation>& operation)
{
    // The base goes first, so the batch sent with didRefreshSearch shows the operation as it
    // stands after this update. The engine itself sent an earlier batch with
    // didFinishSearchOperation when the operation ended.
    ZRPluginController::updateProcessedOperation(operation);
    const auto search = std::dynamic_pointer_cast<ZRSearchEnginePluginOperation>(operation);
    // Operations that are not searches need only the base's handling, which is done by now.
    if (!search)
        return;
    if (const auto observer = std::dynamic_pointer_cast<ZRSearchEngineObserver>(operation->observer()))
        observer->didRefreshSearch(ZRSearchEnginePlugin::finishedBatch(*search));
}

void ZRSearchEnginePluginController::saveFinishedOperationsAfterProcessingOperation(
    const std::shared_ptr<ZROperation>& operation)
{
    const auto search = std::dynamic_pointer_cast<ZRSearchEnginePluginOperation>(operation);
    // Here the observer is told before the base does its saving, the reverse of
    // updateProcessedOperation; didUpdateSearch must not count on that saving being done. The base
    // call stands outside the condition because other operations need it too.
    if (search) {
        if (const auto observer = std::dynamic_pointer_cast<ZRSearchEngineObserver>(operation->observer()))
            observer->didUpdateSearch(ZRSearchEnginePlugin::finishedBatch(*search));
    }
    ZRPluginController::saveFinishedOperationsAfterProcessingOperation(operation);
}

// --- The face the saved searches see

QList<std::shared_ptr<ZRSearchEngine>> ZRSearchEnginePluginController::SharedFace::favoritePlugins()
{
    // Copied one by one, since a list of pointers to the derived class does not convert to a list
    // of pointers to the base. Unlike defaultEngines, this keeps the local library and has no
    // fallback, so it is empty without favourites.
    QList<std::shared_ptr<ZRSearchEngine>> list;
    for (const auto& engine : engines(m_controller.ZRPluginController::favoritePlugins()))
        list.append(engine);
    return list;
}

QList<std::shared_ptr<ZRSearchEngine>> ZRSearchEnginePluginController::SharedFace::enabledPlugins()
{
    QList<std::shared_ptr<ZRSearchEngine>> list;
    for (const auto& engine : m_controller.enabledSearchEngines())
        list.append(engine);
    return list;
}

QStringList ZRSearchEnginePluginController::SharedFace::defaultStopWords()
{
    // Qualified, because the bare name would find this class's own method and call it without end.
    const auto words = ZRSearchEnginePluginController::defaultStopWords();
    // No list of stop words and an empty one look the same to callers of the face.
    if (!words)
        return {};
    // A QSet has no fixed order; sorting gives callers the same sequence each time.
    QStringList list(words->begin(), words->end());
    list.sort();
    return list;
}

std::shared_ptr<ZRSearchEngine> ZRSearchEnginePluginController::SharedFace::highestQualitySourceForPublication(
    const ZRPublication& publication)
{
    return m_controller.highestQualitySourceForPublication(publication);
}
