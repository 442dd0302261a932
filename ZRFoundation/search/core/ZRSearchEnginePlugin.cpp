/*
 * Carries a query from the caller to an operation and the finished batch back to the observer. A
 * run resets the plug-in, has a virtual factory method make the operation and starts it on the
 * engine's queue, which runs one at a time. The operation reports through the OperationFace, which
 * forwards to the engine; didFinishOperation then turns the operation into a batch for the
 * observer. The quality is atomic, and the web site and the icon maker each have a lock, because
 * they can be set while another thread reads them.
 */
#include "ZRFoundation/search/core/ZRSearchEnginePlugin.h"

#include "ZRFoundation/services/ZRAnalyticsEventNames.h"
#include "platform/core/ZRLocked.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"

#include <QCryptographicHash>
#include <QVariantList>

#include <mutex>

namespace {

// Guards the maker behind iconMaker(), which hands out a bare reference; hold this lock around
// each use of that reference.
std::mutex iconMakerLock;
// Local to the function, so that the maker is constructed on first use, even when another static
// object installs one during start-up.
ZRSearchEnginePlugin::IconMaker& iconMaker()
{
    static ZRSearchEnginePlugin::IconMaker maker;
    return maker;
}

// A stable digest of the query: the same text gives the same key in every
// run of every process.
QString uniqueKeyForQuery(const QString& query)
{
    // qHash would not do here, as its seed can differ from one process to the next.
    const QByteArray digest = QCryptographicHash::hash(query.toUtf8(), QCryptographicHash::Sha1);
    quint64 value = 0;
    // Packs the first eight digest bytes, highest first: bytes 0x01 and 0x02 give 0x0102 after two
    // rounds. The cast to quint8 matters because char can be signed; a byte such as 0xFF would
    // otherwise widen to a negative number and set all the higher bits.
    for (int index = 0; index < 8; ++index)
        value = (value << 8) | static_cast<quint8>(digest.at(index));
    return QString::number(value);
}

} // namespace

void ZRSearchEnginePlugin::setIconMaker(IconMaker maker)
{
    const std::lock_guard lock(iconMakerLock);
    iconMaker() = std::move(maker);
}

// The face only stores a reference to the engine here. operationDelegate() needs shared_from_this
// and so must wait until a shared pointer owns the engine.
ZRSearchEnginePlugin::ZRSearchEnginePlugin() = default;

QString ZRSearchEnginePlugin::className() const
{
    return QStringLiteral("ZRSearchEngine");
}

void ZRSearchEnginePlugin::init()
{
    ZRPlugin::init();
    // Batches of one engine follow each other; different engines run side by side.
    operationQueue()->setMaxConcurrentOperationCount(1);
}

void ZRSearchEnginePlugin::awakeFromNib()
{
    restoreConfiguration();
}

// --- Identity

qint64 ZRSearchEnginePlugin::quality() const
{
    return m_quality.load();
}

void ZRSearchEnginePlugin::setQuality(qint64 quality)
{
    m_quality.store(quality);
}

double ZRSearchEnginePlugin::importance() const
{
    // The cast comes before the division: 90 gives 0.9, where integer division would give 0.
    return static_cast<double>(quality()) / 100.0;
}

QString ZRSearchEnginePlugin::website() const
{
    return zr::lockedValue(m_engineMutex, m_website);
}

void ZRSearchEnginePlugin::setWebsite(const QString& website)
{
    zr::setLockedValue(m_engineMutex, m_website, website);
}

qint64 ZRSearchEnginePlugin::matchQuality() const
{
    return 10;
}

QString ZRSearchEnginePlugin::pluginOperationClass() const
{
    return QStringLiteral("ZRSearchEngineOperation");
}

QString ZRSearchEnginePlugin::pluginMatchOperationClass() const
{
    return QString();
}

bool ZRSearchEnginePlugin::separateMatch() const
{
    // Follows the class name, so an engine that overrides pluginMatchOperationClass needs no
    // change here. performMatch makes the same test.
    return !pluginMatchOperationClass().isEmpty();
}

bool ZRSearchEnginePlugin::requiresInternetConnection() const
{
    return true;
}

void ZRSearchEnginePlugin::setupPlugin()
{
    ZRPlugin::setupPlugin();
    setQuality(90);
    // The maker is copied under the lock and called outside it, so a slow maker holds up no other
    // thread and one that calls setIconMaker does not deadlock.
    IconMaker maker;
    {
        const std::lock_guard lock(iconMakerLock);
        maker = iconMaker();
    }
    if (maker)
        setIcon(maker(name(), QSize(28, 28), 14.0, 4.0));
}

// A negative answer puts this engine first. The local library is checked for before the base
// comparison, so its name plays no part in its place.
int ZRSearchEnginePlugin::compare(const ZRPlugin& other) const
{
    if (identifier() == ZRRepositoryIDSourceLOCAL)
        return -1;
    if (other.identifier() == ZRRepositoryIDSourceLOCAL)
        return 1;
    return ZRPlugin::compare(other);
}

// Quality 95 against 90 gives -1. The values are compared rather than subtracted, since a 64-bit
// difference may not fit the int result. Ties go straight to the base comparison, so the local
// library gets no precedence here as it does in compare.
int ZRSearchEnginePlugin::qualityCompare(const ZRSearchEnginePlugin& other) const
{
    const qint64 mine = quality();
    const qint64 theirs = other.quality();
    if (mine != theirs)
        return mine > theirs ? -1 : 1;
    return ZRPlugin::compare(other);
}

// --- Favourites and settings

bool ZRSearchEnginePlugin::matchFavorite() const
{
    return settingsBool(settingKey(QStringLiteral("match_favorite")));
}

void ZRSearchEnginePlugin::setMatchFavorite(bool favorite)
{
    // Only setting the flag touches the enabled state; clearing it leaves the engine on.
    if (favorite)
        setEnabled(true);
    setSettingsBool(favorite, settingKey(QStringLiteral("match_favorite")));
}

bool ZRSearchEnginePlugin::recentFavorite() const
{
    return settingsBool(settingKey(QStringLiteral("recent_favorite")));
}

void ZRSearchEnginePlugin::setRecentFavorite(bool favorite)
{
    if (favorite)
        setEnabled(true);
    setSettingsBool(favorite, settingKey(QStringLiteral("recent_favorite")));
}

// The stored flag counts only while the engine is on; matchFavorite() answers the flag alone.
bool ZRSearchEnginePlugin::enabledMatchFavorite() const
{
    return enabled() && matchFavorite();
}

void ZRSearchEnginePlugin::setEnabledMatchFavorite(bool favorite)
{
    setMatchFavorite(favorite);
}

bool ZRSearchEnginePlugin::enabledRecentFavorite() const
{
    return enabled() && recentFavorite();
}

void ZRSearchEnginePlugin::setEnabledRecentFavorite(bool favorite)
{
    setRecentFavorite(favorite);
}

void ZRSearchEnginePlugin::setEnabledOther(bool enabled)
{
    ZRPlugin::setEnabledOther(enabled);
    // With false, the two setters only write their flags and do not call setEnabled, so this
    // cannot loop back into the enabling code. Turning the engine on again does not bring the
    // flags back.
    if (!enabled) {
        setEnabledMatchFavorite(false);
        setEnabledRecentFavorite(false);
    }
}

void ZRSearchEnginePlugin::restoreConfiguration() { }

void ZRSearchEnginePlugin::saveConfiguration() { }

// --- Runs

std::shared_ptr<ZRSearchEngineOperationDelegate> ZRSearchEnginePlugin::operationDelegate()
{
    // Lives as long as the engine, which owns it.
    return std::shared_ptr<ZRSearchEngineOperationDelegate>(shared_from_this(), &m_operationFace);
}

std::shared_ptr<ZRSearchEngineAPIClientProtocol> ZRSearchEnginePlugin::searchAPIClient() const
{
    return nullptr;
}

// The observer is passed on as a weak pointer, so handing it over here does not prolong its life.
std::shared_ptr<ZRSearchEnginePluginOperation> ZRSearchEnginePlugin::newSearchOperation(
    const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer)
{
    return std::make_shared<ZRSearchEnginePluginOperation>(query, settings, operationDelegate(), observer);
}

// An engine that names a class in pluginMatchOperationClass must override this as well; otherwise
// performMatch passes its first check and still answers null.
std::shared_ptr<ZRSearchEngineMatchOperation> ZRSearchEnginePlugin::newMatchOperation(
    const std::shared_ptr<ZRPublication>& publication, const QVariantMap& settings,
    const std::weak_ptr<ZROperationObserver>& observer)
{
    static_cast<void>(publication);
    static_cast<void>(settings);
    static_cast<void>(observer);
    return nullptr;
}

void ZRSearchEnginePlugin::start(const std::shared_ptr<ZRSearchEnginePluginOperation>& operation)
{
    runOperation(operation);
}

std::shared_ptr<ZRSearchEnginePluginOperation> ZRSearchEnginePlugin::performQuery(
    const QString& query, const QVariantMap& settings, const std::shared_ptr<ZRSearchEngineObserver>& observer)
{
    resetPlugin();
    const auto operation = newSearchOperation(query, settings, std::weak_ptr<ZROperationObserver>(observer));
    // Inside a synchronous run this returns only when the operation has ended, so the observer can
    // hear of the batch before the event is posted and before the caller holds the operation.
    start(operation);
    postSearchEvent(query);
    return operation;
}

std::shared_ptr<ZRSearchEnginePluginOperation> ZRSearchEnginePlugin::performAuthorQuery(
    const QString& query, const QVariantMap& settings, const std::shared_ptr<ZRSearchEngineObserver>& observer)
{
    return performQuery(query, settings, observer);
}

std::shared_ptr<ZRSearchEnginePluginOperation> ZRSearchEnginePlugin::fetchNextBatchForQuery(
    const std::optional<QString>& query, const QVariantMap& previousRunDetails,
    const std::optional<QVariantMap>& settings, const std::shared_ptr<ZRSearchEngineObserver>& observer)
{
    resetPlugin();
    // Only a missing query falls back to the recorded one. An empty string that is passed in
    // counts as given and replaces it; an empty settings map does likewise.
    const QString text = query ? *query : previousRunDetails.value(QStringLiteral("query")).toString();
    const QVariantMap runSettings = settings ? *settings : previousRunDetails.value(QStringLiteral("settings")).toMap();
    const auto operation = newSearchOperation(text, runSettings, std::weak_ptr<ZROperationObserver>(observer));
    // Without a recorded size the operation keeps the one it was made with.
    const QVariant size = previousRunDetails.value(QStringLiteral("batch_size"));
    if (size.isValid() && !size.isNull())
        operation->setBatchSize(size.toLongLong());
    // The recorded number is that of the batch already fetched, so 3 asks for batch 4. Without one
    // the operation keeps its initial number.
    const QVariant number = previousRunDetails.value(QStringLiteral("batch_number"));
    if (number.isValid() && !number.isNull())
        operation->setBatchNum(number.toLongLong() + 1);
    // Size and number must be set by now, because start can run the operation at once.
    start(operation);
    return operation;
}

std::shared_ptr<ZRSearchEngineMatchOperation> ZRSearchEnginePlugin::performMatch(
    const std::shared_ptr<ZRPublication>& publication, const QVariantMap& settings,
    const std::shared_ptr<ZRSearchEngineObserver>& observer)
{
    // Runs even when no match follows, since the checks come after it.
    resetPlugin();
    if (!publication || pluginMatchOperationClass().isEmpty())
        return nullptr;
    const auto operation = newMatchOperation(publication, settings, std::weak_ptr<ZROperationObserver>(observer));
    // The factory method can still decline this publication by answering null; then nothing starts
    // and the caller gets that null.
    if (operation)
        start(operation);
    return operation;
}

// Each event stands for one engine, hence the count of 1. A query the controller sends to five
// engines posts five events, all with the same uniqueKey, which ties them to one query text. The
// text itself is not among the properties, only its digest.
void ZRSearchEnginePlugin::postSearchEvent(const QString& query)
{
    const QString engineName = name();
    const QVariantMap properties{
        {QStringLiteral("Engines"), QVariantList{engineName}},
        {QStringLiteral("count"), 1},
        {QStringLiteral("uniqueKey"), uniqueKeyForQuery(query)},
    };
    const QVariantMap userInfo{
        {ZRAnalyticsEventNameKey, QStringLiteral("Search")},
        {ZRAnalyticsEventPropertiesKey, properties},
        {ZRAnalyticsProfileNameKey, QStringLiteral("Search %1").arg(engineName)},
    };
    // The engine has two base classes, whose addresses can differ. The cast fixes which one the
    // sender reference is made from, so a receiver has to read it back as a ZRSearchEngine.
    ZRNotificationCenter::defaultCenter().post(
        ZRAnalyticsEventNotification, ZRObjectReference::variant(static_cast<ZRSearchEngine*>(this)), userInfo);
}

void ZRSearchEnginePlugin::operationDidGenerateWarning(const std::shared_ptr<ZRSearchEnginePluginOperation>& operation)
{
    static_cast<void>(operation);
}

ZRSearchEngineOperation ZRSearchEnginePlugin::finishedBatch(const ZRSearchEnginePluginOperation& operation)
{
    ZRSearchEngineOperation batch;
    // Stays null when the operation has no delegate or one that is not an engine's face. The
    // results then come straight from the operation, and the batch's delegate is left unset.
    const ZRSearchEnginePlugin* engine = nullptr;
    if (const auto face = operation.searchOperationDelegate()) {
        // The face belongs to an engine, whose shared form the operation's
        // delegate pointer shares ownership with.
        if (auto* engineFace = dynamic_cast<OperationFace*>(face.get())) {
            engine = &engineFace->engine();
            batch.delegate = std::dynamic_pointer_cast<ZRSearchEnginePlugin>(engineFace->engine().shared_from_this());
        }
    }
    // Goes through the virtual observedResults, so an engine can show observers other results than
    // the operation holds.
    batch.results = engine ? engine->observedResults(operation) : operation.results();
    batch.batchNum = operation.batchNum();
    batch.batchSize = operation.batchSize();
    batch.offset = static_cast<qint64>(operation.offset());
    batch.totalResultCount = operation.totalResultCount();
    batch.canFetchMoreResults = operation.canFetchMoreResults();
    batch.query = operation.query();
    const QVariantMap settings = operation.settings();
    // Empty settings leave the field of the batch as it was constructed.
    if (!settings.isEmpty())
        batch.settings = settings;
    return batch;
}

QList<std::shared_ptr<ZRPublication>> ZRSearchEnginePlugin::observedResults(
    const ZRSearchEnginePluginOperation& operation) const
{
    return operation.results();
}

void ZRSearchEnginePlugin::didFinishOperation(const std::shared_ptr<ZROperation>& operation)
{
    // A match operation is also a ZRSearchEnginePluginOperation, as start() takes both, so it
    // passes this cast and its observer hears of it in the same way.
    const auto search = std::dynamic_pointer_cast<ZRSearchEnginePluginOperation>(operation);
    // A synchronous run answers the publications its operations found.
    if (search && search->runsSynchronously() && !search->results().isEmpty())
        search->setResult(QVariant::fromValue(search->results()));
    // Comes after setResult, because the base gathers the result of a synchronous run here; a
    // result set later would be missed. The observer is told last, when the base has dealt with
    // the operation.
    ZRPlugin::didFinishOperation(operation);
    if (!search)
        return;
    if (const auto observer = std::dynamic_pointer_cast<ZRSearchEngineObserver>(operation->observer()))
        observer->didFinishSearchOperation(finishedBatch(*search));
}

// --- The engine as its operations see it

std::shared_ptr<ZRLibraryStoreCoordinator> ZRSearchEnginePlugin::OperationFace::persistentLibraryStoreCoordinator() const
{
    return m_engine.persistentLibraryStoreCoordinator();
}

void ZRSearchEnginePlugin::OperationFace::didBeginOperation(const std::shared_ptr<ZROperation>& operation)
{
    m_engine.didBeginOperation(operation);
}

void ZRSearchEnginePlugin::OperationFace::didFinishOperation(const std::shared_ptr<ZROperation>& operation)
{
    // A virtual call, so an engine's own override is reached. Such an override must call
    // ZRSearchEnginePlugin::didFinishOperation, or the observer gets no batch.
    m_engine.didFinishOperation(operation);
}

void ZRSearchEnginePlugin::OperationFace::didUpdateOperation(const std::shared_ptr<ZROperation>& operation)
{
    m_engine.didUpdateOperation(operation);
}

QVariant ZRSearchEnginePlugin::OperationFace::preferenceForKey(const QString& key) const
{
    const QString stored = m_engine.preferenceForKey(key);
    // Keeps null and empty apart: a null string becomes an invalid variant, while an empty one
    // remains a valid value.
    return stored.isNull() ? QVariant() : QVariant(stored);
}

void ZRSearchEnginePlugin::OperationFace::setPreference(const QVariant& value, const QString& key)
{
    m_engine.setPreference(value, key);
}

qint64 ZRSearchEnginePlugin::OperationFace::quality() const
{
    return m_engine.quality();
}

QString ZRSearchEnginePlugin::OperationFace::identifier() const
{
    return m_engine.identifier();
}

void ZRSearchEnginePlugin::OperationFace::operationDidGenerateWarning(
    const std::shared_ptr<ZRSearchEnginePluginOperation>& operation)
{
    m_engine.operationDidGenerateWarning(operation);
}

std::shared_ptr<ZRSearchEngineAPIClientProtocol> ZRSearchEnginePlugin::OperationFace::apiClient() const
{
    // Asks the engine anew on each call, so an engine that overrides searchAPIClient decides each
    // time which client its operations get.
    return m_engine.searchAPIClient();
}
