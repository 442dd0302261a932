/*
 * Runs a plug-in's work as operations and keeps its settings in the library metadata. Creation
 * makes the queue, calls the subclass hooks and loads the views; the delegate is attached after
 * that. An operation handed to runOperation() either starts at once inside the calling thread's
 * synchronous run or is announced to the delegate and queued. didFinishOperation() then records
 * what it produced and either adds the result to its run or reports the end to the delegate.
 * Fields are read and written under m_mutex, which is released before hooks, the loader or the
 * delegate are called.
 */
#include "ZRFoundation/plugins/ZRPlugin.h"

#include "ZRFoundation/foundation/FileManagerExtensions.h"
#include "ZRFoundation/foundation/VariantNumbers.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/core/ZRExceptions.h"
#include "platform/core/ZRLocked.h"
#include "platform/core/ZRLog.h"
#include "platform/xml/ZRXMLElement.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

// One loader serves every plug-in, so it has a mutex of its own rather than an object's m_mutex.
std::mutex loaderMutex;
ZRPluginInterfaceLoader interfaceLoader;

// Copies the loader under the lock and calls it after the lock is released, so a loader that
// creates another plug-in or sets a new loader doesn't block on loaderMutex. Without a loader both
// views are null.
ZRPluginInterface loadInterfaceFor(ZRPlugin& owner)
{
    ZRPluginInterfaceLoader loader;
    {
        const std::lock_guard lock(loaderMutex);
        loader = interfaceLoader;
    }
    return loader ? loader(owner) : ZRPluginInterface();
}

// A number as the 32-bit integer it is stored as: an integer keeps its low 32
// bits, a fraction is cut toward zero first.
QString integerText(const QVariant& value)
{
    const int type = value.metaType().id();
    if (type == QMetaType::Double || type == QMetaType::Float) {
        const double number = value.toDouble();
        // Infinity and NaN have no integer value, so they are stored as "0".
        if (!std::isfinite(number))
            return QStringLiteral("0");
        // Converting a double outside the 64-bit range is undefined in C++, hence the clamp just
        // inside it. For ordinary values the cut decides: 3.9 gives "3" and -3.9 gives "-3".
        const double whole = std::clamp(std::trunc(number), -9.2e18, 9.2e18);
        return QString::number(static_cast<qint32>(static_cast<qint64>(whole)));
    }
    // Keeping the low 32 bits can change the sign or the size: an unsigned 4294967295 becomes
    // "-1", and a 64-bit 4294967297 becomes "1".
    if (type == QMetaType::ULongLong || type == QMetaType::ULong || type == QMetaType::UInt)
        return QString::number(static_cast<qint32>(value.toULongLong()));
    return QString::number(static_cast<qint32>(value.toLongLong()));
}

// Texts, lists and dictionaries count when they hold something; numbers always.
bool hasContent(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return false;
    switch (value.metaType().id()) {
    case QMetaType::QString:
        return !value.toString().isEmpty();
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return !value.toList().isEmpty();
    case QMetaType::QVariantMap:
        return !value.toMap().isEmpty();
    case QMetaType::QVariantHash:
        return !value.toHash().isEmpty();
    default:
        // A number 0 is content, so a rule with that value ends the host search in
        // itemsFromPluginConfigDict().
        return zr::isNumberValue(value);
    }
}

} // namespace

ZRPlugin::ZRPlugin() = default;

ZRPlugin::~ZRPlugin() = default;

QString ZRPlugin::className() const
{
    return QStringLiteral("ZRPlugin");
}

void ZRPlugin::init()
{
    // The creation order matters: setupPlugin may already read settings, and
    // the interface is bound to a plug-in that knows its identifier.
    auto queue = ZROperationQueue::create(className());
    queue->setMaxConcurrentOperationCount(maximumConcurrency());
    {
        const std::lock_guard lock(m_mutex);
        m_operationQueue = queue;
    }
    // create() attaches the delegate after init() returns, so delegate() is null in these hooks
    // unless a hook sets it itself.
    setupPlugin();
    registerPrefs();
    loadInterface();
    queue->setMaxConcurrentOperationCount(2);
}

void ZRPlugin::loadInterface()
{
    const ZRPluginInterface made = loadInterfaceFor(*this);
    {
        const std::lock_guard lock(m_mutex);
        // A view the loader leaves out keeps the one stored before, so a second load never clears
        // a view.
        if (made.accessoryView)
            m_accessoryView = made.accessoryView;
        if (made.settingsView)
            m_settingsView = made.settingsView;
    }
    // Called with m_mutex released, because overrides may use loadedSettingsView() and other
    // accessors that take it.
    awakeFromNib();
}

void ZRPlugin::awakeFromNib()
{ }

void ZRPlugin::setInterfaceLoader(ZRPluginInterfaceLoader loader)
{
    const std::lock_guard lock(loaderMutex);
    interfaceLoader = std::move(loader);
}

std::shared_ptr<ZRPluginView> ZRPlugin::accessoryView() const
{
    return zr::lockedValue(m_mutex, m_accessoryView);
}

std::shared_ptr<ZRPluginView> ZRPlugin::loadedSettingsView() const
{
    return zr::lockedValue(m_mutex, m_settingsView);
}

// While there is no settings view, a call reloads the whole interface: the accessory view may be
// replaced too and awakeFromNib() runs again, so overrides must bear repeated calls. The result is
// still null when the loader makes no settings view.
std::shared_ptr<ZRPluginView> ZRPlugin::settingsView()
{
    if (!zr::lockedValue(m_mutex, m_settingsView))
        loadInterface();
    return zr::lockedValue(m_mutex, m_settingsView);
}

// --- Names and fixed values

QString ZRPlugin::name() const
{
    throw ZRAbstractMethodException();
}

QString ZRPlugin::shortName() const
{
    return name();
}

QString ZRPlugin::dialogName() const
{
    return shortName();
}

qint64 ZRPlugin::maximumConcurrency() const
{
    return 2;
}

QString ZRPlugin::pluginOperationClass() const
{
    return QStringLiteral("ZROperation");
}

bool ZRPlugin::requiresInternetConnection() const
{
    return false;
}

void ZRPlugin::setupPlugin()
{ }

void ZRPlugin::registerPrefs()
{ }

// One lock covers all three lists, so no reader finds them half cleared between two of the steps.
// Synchronous runs in progress keep their own gathered results.
void ZRPlugin::resetPlugin()
{
    const std::lock_guard lock(m_mutex);
    m_lastResults.clear();
    m_lastErrors.clear();
    m_lastWarnings.clear();
}

// From here on, operation ends are still recorded in the last lists but reach no controller.
void ZRPlugin::cleanup()
{
    setDelegate({});
}

int ZRPlugin::compare(const ZRPlugin& other) const
{
    return QString::compare(name(), other.name(), Qt::CaseInsensitive);
}

void ZRPlugin::cancelRunsForObserver(const std::shared_ptr<ZROperationObserver>& observer)
{
    static_cast<void>(observer);
}

void ZRPlugin::cancelRuns()
{ }

// --- Settings

std::shared_ptr<ZRLibraryMetadataStore> ZRPlugin::settingsStore()
{
    return ZRLibraryStoreCoordinator::defaultCoordinator();
}

QString ZRPlugin::settingKey(const QString& name) const
{
    // Both arguments go into one arg() call, so a "%2" inside the identifier isn't taken for a
    // placeholder. With the identifier "abc" the name "enabled" gives "abc_enabled"; before an
    // identifier is set, the key would be "_enabled" for every plug-in alike.
    return QStringLiteral("%1_%2").arg(identifier(), name);
}

bool ZRPlugin::settingsBool(const QString& key)
{
    return settingsStore()->metadataBoolValueForKey(key);
}

void ZRPlugin::setSettingsBool(bool value, const QString& key)
{
    settingsStore()->setMetadataBoolValue(value, key);
}

bool ZRPlugin::enabled() const
{
    // Reads the text instead of using settingsBool(), which answers NO for an absent key: here a
    // null text must mean enabled.
    const QString stored = settingsStore()->metadataValueForKey(settingKey(QStringLiteral("enabled")));
    return stored.isNull() || zr::xml::startsWithTruth(stored);
}

// The controller's list of enabled plug-ins is a snapshot that refreshPlugins() takes, not a live
// view of this setting.
void ZRPlugin::setEnabled(bool enabled)
{
    setSettingsBool(enabled, settingKey(QStringLiteral("enabled")));
}

bool ZRPlugin::favorite() const
{
    return settingsBool(settingKey(QStringLiteral("favorite")));
}

void ZRPlugin::setFavorite(bool favorite)
{
    if (favorite)
        setEnabled(true);
    setSettingsBool(favorite, settingKey(QStringLiteral("favorite")));
}

// Together with enabledOther() this splits the enabled plug-ins into two groups; a disabled
// plug-in is in neither, even when its favourite setting is still on.
bool ZRPlugin::enabledFavorite() const
{
    return enabled() && favorite();
}

// Turning this off leaves the plug-in enabled, which moves it to the enabledOther() group.
void ZRPlugin::setEnabledFavorite(bool favorite)
{
    setFavorite(favorite);
}

bool ZRPlugin::enabledOther() const
{
    return enabled() && !favorite();
}

void ZRPlugin::setEnabledOther(bool enabled)
{
    setEnabled(enabled);
    // Clearing the favourite doesn't touch the enabled setting just written, so a former favourite
    // given YES ends as enabled and not favourite. NO clears both.
    setFavorite(false);
}

QString ZRPlugin::preferenceForKey(const QString& key) const
{
    return settingsStore()->metadataValueForKey(settingKey(key));
}

void ZRPlugin::setPreference(const QVariant& value, const QString& key)
{
    // Stays null for an invalid or null value, which removes the key just as an empty text does.
    QString text;
    if (zr::isNumberValue(value))
        text = integerText(value);
    else if (value.isValid() && !value.isNull())
        text = value.toString();
    // The store removes the key for an empty text.
    settingsStore()->setMetadataValue(text, settingKey(key));
}

// --- Rule files

QString ZRPlugin::pathOfLocalPluginConfigFile(const QString& name) const
{
    if (name.isEmpty())
        return {};
    const QString fileName = name + QStringLiteral(".plist");
    const QString support = ZRLibraryLocations::supportDirectory();
    QString local;
    // The test for an empty folder matters because QDir takes an empty path as the current
    // directory, and a file of that name there would be picked up.
    if (!support.isEmpty() && QFileInfo(QDir(support).filePath(fileName)).isFile())
        local = QDir(support).filePath(fileName);
    const QString bundled = ZRBundle::resourcesBundle()->pathForResource(name, QStringLiteral("plist"), QStringLiteral("Data"));
    // With neither file present this returns the bundle's path, which is then empty.
    if (local.isEmpty())
        return bundled;
    if (bundled.isEmpty())
        return local;
    return zr::fileModificationDateAtPath(bundled) > zr::fileModificationDateAtPath(local) ? bundled : local;
}

QVariant ZRPlugin::itemsFromPluginConfigDict(const QVariantMap& rules, const QString& hostName) const
{
    if (rules.isEmpty() || hostName.isEmpty())
        return {};
    QString host = hostName;
    // Each pass drops one label, so the loop ends. For "a.b.example.org" it tries that name,
    // "b.example.org" and "example.org", then stops because two labels remain.
    for (;;) {
        const QVariant found = rules.value(host);
        if (hasContent(found))
            return found;
        // Empty labels vanish here, so from the second lookup on the host has no leading, trailing
        // or doubled full stops.
        QStringList labels = host.split(QLatin1Char('.'), Qt::SkipEmptyParts);
        if (labels.size() <= 2)
            return found;
        labels.removeFirst();
        host = labels.join(QLatin1Char('.'));
    }
}

// --- Operations

std::shared_ptr<ZRLibraryStoreCoordinator> ZRPlugin::persistentLibraryStoreCoordinator() const
{
    // Asked of the delegate each time and not cached, so a coordinator changed in the controller
    // takes effect at once. Null without a delegate.
    const std::shared_ptr<ZRPluginDelegate> owner = delegate();
    return owner ? owner->persistentLibraryStoreCoordinator() : nullptr;
}

void ZRPlugin::didBeginOperation(const std::shared_ptr<ZROperation>& operation)
{
    static_cast<void>(operation);
}

void ZRPlugin::didUpdateOperation(const std::shared_ptr<ZROperation>& operation)
{
    ZRLogInfo(QStringLiteral("%1:updated operation %2").arg(className(), operation->description()));
    if (const std::shared_ptr<ZRPluginDelegate> owner = delegate())
        owner->pluginDidUpdateOperation(operation);
}

void ZRPlugin::didFinishOperation(const std::shared_ptr<ZROperation>& operation)
{
    ZRLogInfo(QStringLiteral("%1:finished operation %2").arg(className(), operation->description()));
    const ZRError error = operation->error();
    const QVariantList warnings = operation->warnings();
    const auto pluginOperation = std::dynamic_pointer_cast<ZRPluginOperation>(operation);
    const std::shared_ptr<ZRPluginResults> run = pluginOperation ? pluginOperation->synchronousResults() : nullptr;
    // The result is read for operations of a synchronous run alone; queued ones leave lastResults
    // unchanged.
    const QVariant result = run ? operation->result() : QVariant();
    {
        const std::lock_guard lock(m_mutex);
        if (error && error.code() != ZROperationCancelledError)
            m_lastErrors.append(error);
        m_lastWarnings.append(warnings);
        if (result.isValid())
            m_lastResults.append(result);
    }
    // An operation of a synchronous run without a valid result goes on to the delegate. It was
    // never announced there, so the base controller finds no run for it and ignores it.
    if (result.isValid()) {
        run->append(result);
        return;
    }
    if (const std::shared_ptr<ZRPluginDelegate> owner = delegate())
        owner->pluginDidFinishOperation(operation);
}

void ZRPlugin::runOperation(const std::shared_ptr<ZRPluginOperation>& operation)
{
    if (std::shared_ptr<ZRPluginResults> run = currentSynchronousResults()) {
        // Must come before start(): didFinishOperation() reads the run from the operation, which
        // may end during start().
        operation->setSynchronousResults(std::move(run));
        operation->start();
        return;
    }
    // The controller must know the operation before it can end, or a quick
    // operation would finish a run that, to the controller, never began.
    if (const std::shared_ptr<ZRPluginDelegate> owner = delegate())
        owner->pluginDidScheduleOperation(operation);
    operationQueue()->addOperation(operation);
}

// --- Synchronous runs

ZRPlugin::SynchronousRun::SynchronousRun(ZRPlugin& plugin)
    : m_plugin(plugin)
    , m_results(std::make_shared<ZRPluginResults>())
    , m_outer(plugin.currentSynchronousResults())
{
    m_plugin.setCurrentSynchronousResults(m_results);
}

ZRPlugin::SynchronousRun::~SynchronousRun()
{
    // For the outermost run m_outer is null, which removes the thread's entry and lets later
    // operations go to the queue again.
    m_plugin.setCurrentSynchronousResults(m_outer);
}

bool ZRPlugin::synchronous() const
{
    return currentSynchronousResults() != nullptr;
}

std::shared_ptr<ZRPluginResults> ZRPlugin::currentSynchronousResults() const
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_synchronousRuns.find(std::this_thread::get_id());
    return found == m_synchronousRuns.end() ? nullptr : found->second;
}

void ZRPlugin::setCurrentSynchronousResults(const std::shared_ptr<ZRPluginResults>& results)
{
    const std::lock_guard lock(m_mutex);
    // The map holds just the threads inside a run. An entry left behind could make a later thread
    // with a reused id look synchronous.
    if (results)
        m_synchronousRuns[std::this_thread::get_id()] = results;
    else
        m_synchronousRuns.erase(std::this_thread::get_id());
}

// --- Fields

std::shared_ptr<ZROperationQueue> ZRPlugin::operationQueue() const
{
    return zr::lockedValue(m_mutex, m_operationQueue);
}

QString ZRPlugin::identifier() const
{
    return zr::lockedValue(m_mutex, m_identifier);
}

// The settings keys are built from this value, so changing it makes the plug-in read and write
// other keys.
void ZRPlugin::setIdentifier(const QString& identifier)
{
    zr::setLockedValue(m_mutex, m_identifier, identifier);
}

QString ZRPlugin::abbreviation() const
{
    return zr::lockedValue(m_mutex, m_abbreviation);
}

void ZRPlugin::setAbbreviation(const QString& abbreviation)
{
    zr::setLockedValue(m_mutex, m_abbreviation, abbreviation);
}

QImage ZRPlugin::icon() const
{
    return zr::lockedValue(m_mutex, m_icon);
}

void ZRPlugin::setIcon(const QImage& icon)
{
    zr::setLockedValue(m_mutex, m_icon, icon);
}

QImage ZRPlugin::miniIcon() const
{
    return zr::lockedValue(m_mutex, m_miniIcon);
}

void ZRPlugin::setMiniIcon(const QImage& icon)
{
    zr::setLockedValue(m_mutex, m_miniIcon, icon);
}

// The reference is weak because the controller owns its plug-ins, and a strong one would keep both
// alive. Null once the controller is gone; callers keep the returned pointer while they use it.
std::shared_ptr<ZRPluginDelegate> ZRPlugin::delegate() const
{
    return zr::lockedValue(m_mutex, m_delegate).lock();
}

void ZRPlugin::setDelegate(const std::weak_ptr<ZRPluginDelegate>& delegate)
{
    zr::setLockedValue(m_mutex, m_delegate, delegate);
}

QVariantList ZRPlugin::lastResults() const
{
    return zr::lockedValue(m_mutex, m_lastResults);
}

void ZRPlugin::setLastResults(const QVariantList& results)
{
    zr::setLockedValue(m_mutex, m_lastResults, results);
}

QList<ZRError> ZRPlugin::lastErrors() const
{
    return zr::lockedValue(m_mutex, m_lastErrors);
}

void ZRPlugin::setLastErrors(const QList<ZRError>& errors)
{
    zr::setLockedValue(m_mutex, m_lastErrors, errors);
}

// Unlike didFinishOperation(), this doesn't filter cancellations out.
void ZRPlugin::addLastError(const ZRError& error)
{
    const std::lock_guard lock(m_mutex);
    m_lastErrors.append(error);
}

QVariantList ZRPlugin::lastWarnings() const
{
    return zr::lockedValue(m_mutex, m_lastWarnings);
}
