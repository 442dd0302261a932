/*
 * Answers typed look-ups from a QSettings file in property-list form, falling back to values
 * registered in memory, and tells observers when an answer changes. The typed getters read through
 * objectForKey() and convert the copy after the lock is gone; the typed setters go through
 * setObject(). A change is made and written under the instance's mutex, collected in a list, and
 * handed to notify() only once that mutex is free. The shared standard instance has a second
 * mutex, which is taken before the instance's own and never while that one is held.
 */
#include "platform/defaults/ZRUserDefaults.h"

#include "platform/core/ZRLog.h"
#include "platform/plist/ZRPropertyList.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QSettings>

namespace {

// QSettings keeps the values in a property list, so every value comes back with
// the type it was stored with (an INI file would give text for numbers). Files
// in either property-list form are read.
bool readPropertyListSettings(QIODevice& device, QSettings::SettingsMap& map)
{
    const QByteArray data = device.readAll();
    // An empty or blank file counts as no settings rather than as damage; returning false here
    // would make the constructor move the file aside.
    if (data.trimmed().isEmpty()) {
        map.clear();
        return true;
    }
    ZRError error;
    const QVariant value = ZRPropertyList::read(data, &error);
    if (value.metaType().id() != QMetaType::QVariantMap) {
        const auto* file = qobject_cast<const QFile*>(&device);
        ZRLogError(QStringLiteral("User defaults file %1 is not a property-list dictionary: %2")
                       .arg(file ? file->fileName() : QStringLiteral("(unnamed)"),
                           error.isNull() ? QString::fromLatin1(value.typeName()) : error.debugDescription()));
        // QSettings turns this false into FormatError, the status the constructor tests.
        return false;
    }
    map = value.toMap();
    return true;
}

bool writePropertyListSettings(QIODevice& device, const QSettings::SettingsMap& map)
{
    ZRError error;
    // The binary form, as XML would keep dates to the second only.
    const QByteArray data = ZRPropertyList::write(QVariant(map), ZRPropertyList::Format::Binary, &error);
    if (data.isEmpty()) {
        ZRLogError(
            QStringLiteral("User defaults could not be written as a property list: %1").arg(error.debugDescription()));
        return false;
    }
    // A short write counts as a failure, so that QSettings reports it through its status.
    return device.write(data) == data.size();
}

QSettings::Format propertyListFormat()
{
    // Registered once per process: QSettings has a small fixed number of custom format slots, and
    // a registration per instance would use them up.
    static const QSettings::Format format
        = QSettings::registerFormat(QStringLiteral("plist"), readPropertyListSettings, writePropertyListSettings);
    return format;
}

// QSettings writes its pending changes from its owner thread's event loop. The
// defaults are used from many threads under one mutex, so that write must take
// the same mutex.
class GuardedSettings : public QSettings {
public:
    // The mutex is only referenced, so it must outlive this object; ZRUserDefaults declares
    // m_mutex before m_settings for that reason.
    GuardedSettings(const QString& filePath, std::mutex& mutex)
        : QSettings(filePath, propertyListFormat())
        , m_mutex(mutex)
    { }

protected:
    bool event(QEvent* event) override
    {
        // UpdateRequest is the event QSettings posts to itself for a delayed write. It must not be
        // delivered by code already holding the mutex, which is not recursive.
        if (event->type() != QEvent::UpdateRequest)
            return QSettings::event(event);
        std::lock_guard lock(m_mutex);
        return QSettings::event(event);
    }

private:
    std::mutex& m_mutex;
};

// Booleans count as numbers here, so doubleForKey() answers 1 for a stored true. Callers that
// treat booleans apart must test for them first, as stringForKey() does.
bool isNumber(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

// These types also pass isNumber(), so a caller that needs fractions handled differently has to
// ask this first.
bool isReal(const QVariant& value)
{
    return value.metaType().id() == QMetaType::Double || value.metaType().id() == QMetaType::Float;
}

bool boolFromValue(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool();
    // Compared as a double so that fractions count: 0.5 is true here, though integerForKey()
    // answers 0 for it.
    if (isNumber(value))
        return value.toDouble() != 0;
    if (value.metaType().id() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        if (text.compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0
            || text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        bool ok = false;
        // Only whole numbers are parsed from text: " 12 " is true after trimming, while "0", "0.5"
        // and "on" are false.
        const qint64 number = text.toLongLong(&ok);
        return ok && number != 0;
    }
    return false;
}

// The mutex guards the other fields, and it is not recursive. standardUserDefaults() reads an
// instance while holding it, so code holding an instance's m_mutex must not ask for the standard
// defaults, or the two locks could be taken in opposite orders.
struct StandardDefaults {
    std::mutex mutex;
    QString overridePath;
    std::shared_ptr<ZRUserDefaults> instance;
    // The per-user location last worked out and the environment it came
    // from: readers of settings ask for the location at every look-up, and
    // cleaning the home path each time cost more than the look-up itself.
    bool locationKnown = false;
    QByteArray locationConfigHome;
    QByteArray locationHome;
    QString location;
};

StandardDefaults& standard()
{
    // Never destroyed: background blocks and static destructors may still ask
    // for the defaults while the process exits, and every change is already in
    // the file, so nothing is lost by never closing it.
    static auto* const shared = new StandardDefaults;
    return *shared;
}

} // namespace

// ---------------------------------------------------------------- standard defaults

QString ZRUserDefaults::standardUserDefaultsPath()
{
    {
        std::lock_guard lock(standard().mutex);
        if (!standard().overridePath.isEmpty())
            return standard().overridePath;
    }
    // Read from the environment at every call: QSettings' own user-scope paths are
    // fixed at first use and would outlive a change of HOME. The location is
    // worked out again only when either variable differs from the last call.
    const QByteArray rawConfigHome = qgetenv("XDG_CONFIG_HOME");
    const QByteArray rawHome = qgetenv("HOME");
    {
        std::lock_guard lock(standard().mutex);
        const StandardDefaults& known = standard();
        // locationKnown is needed because two unset variables read as empty arrays, equal to the
        // initial fields; without it the first call could return an empty location.
        if (known.locationKnown && known.locationConfigHome == rawConfigHome && known.locationHome == rawHome)
            return known.location;
    }
    QString configHome = QString::fromLocal8Bit(rawConfigHome);
    // A relative XDG_CONFIG_HOME is ignored like an unset one, as the result would depend on the
    // working directory. With HOME=/home/a and "conf" in XDG_CONFIG_HOME, the location is
    // /home/a/.config/halvorsek/tomely.plist.
    if (configHome.isEmpty() || QDir::isRelativePath(configHome))
        configHome = QDir::homePath() + QStringLiteral("/.config");
    const QString location = configHome + QStringLiteral("/halvorsek/tomely.plist");
    // The lock was released while the path was worked out, so two threads may both get here. Each
    // stores its variables and location together, so the cached set stays consistent whichever
    // comes last.
    std::lock_guard lock(standard().mutex);
    StandardDefaults& known = standard();
    known.locationKnown = true;
    known.locationConfigHome = rawConfigHome;
    known.locationHome = rawHome;
    known.location = location;
    return location;
}

void ZRUserDefaults::setStandardUserDefaultsPath(const QString& filePath)
{
    std::lock_guard lock(standard().mutex);
    standard().overridePath = filePath;
}

void ZRUserDefaults::resetStandardUserDefaults()
{
    // Declared before the lock so that it is destroyed after it: if this was the last reference,
    // the instance closes its file without holding up other users of the standard defaults.
    std::shared_ptr<ZRUserDefaults> previous;
    std::lock_guard lock(standard().mutex);
    previous = std::exchange(standard().instance, nullptr);
}

std::shared_ptr<ZRUserDefaults> ZRUserDefaults::standardUserDefaults()
{
    // Must come before the lock, since this call takes the same mutex itself.
    const QString path = standardUserDefaultsPath();
    std::lock_guard lock(standard().mutex);
    // A different path means the override or the environment has changed, so a new instance
    // replaces the shared one.
    if (standard().instance && standard().instance->filePath() == path)
        return standard().instance;
    auto defaults = std::make_shared<ZRUserDefaults>(path);
    // Set before the instance is shared, which lets notify() read it without a lock. Instances
    // constructed directly leave it false, so their changes never touch the log level.
    defaults->m_drivesLogging = true;
    zr::log::setVerboseLogging(defaults->boolForKey(ZRVerboseLoggingDefaultsKey));
    standard().instance = defaults;
    return defaults;
}

// ---------------------------------------------------------------- instance

ZRUserDefaults::ZRUserDefaults(const QString& filePath)
    : m_filePath(filePath)
{
    m_settings = std::make_unique<GuardedSettings>(m_filePath, m_mutex);
    if (m_settings->status() == QSettings::FormatError) {
        // QSettings never writes over a file it could not read, so the defaults
        // would stay unsaved for good; the damaged file is kept aside instead.
        const QString aside = m_filePath + QStringLiteral(".damaged");
        // QFile::rename() does not overwrite, so an earlier damaged copy has to go first; only the
        // latest is kept.
        QFile::remove(aside);
        const bool moved = QFile::rename(m_filePath, aside);
        ZRLogError(moved
                ? QStringLiteral("User defaults file %1 is damaged; it was moved to %2 and the defaults start "
                                 "empty")
                      .arg(m_filePath, aside)
                : QStringLiteral("User defaults file %1 is damaged and could not be moved aside").arg(m_filePath));
        m_settings = std::make_unique<GuardedSettings>(m_filePath, m_mutex);
    }
}

ZRUserDefaults::~ZRUserDefaults()
{
    // Destroying QSettings writes what is still pending directly, not through event(), so holding
    // the mutex here does not lock it twice.
    std::lock_guard lock(m_mutex);
    m_settings.reset();
}

// The caller must hold m_mutex. A key known to neither domain gives an invalid QVariant, which the
// typed getters turn into their empty answers.
QVariant ZRUserDefaults::valueLocked(const QString& key) const
{
    const QVariant stored = m_settings->value(key);
    return stored.isValid() ? stored : m_registered.value(key);
}

// The caller must hold m_mutex. A failure is only logged: the setter that called this returns
// nothing and still notifies its observers.
void ZRUserDefaults::writeLocked()
{
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError)
        ZRLogError(QStringLiteral("Could not write user defaults to %1").arg(m_filePath));
}

QVariant ZRUserDefaults::objectForKey(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    return valueLocked(key);
}

QString ZRUserDefaults::stringForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    if (value.metaType().id() == QMetaType::QString)
        return value.toString();
    // Tested before isNumber(), which also accepts booleans and would lead to "true" instead of
    // "1".
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    // The shortest form that reads back as the same double: 0.1 gives "0.1", not a long run of
    // digits, and 3.0 gives "3".
    if (isReal(value))
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    if (isNumber(value))
        return value.toString();
    return {};
}

bool ZRUserDefaults::boolForKey(const QString& key) const
{
    return boolFromValue(objectForKey(key));
}

qint64 ZRUserDefaults::integerForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    // The cast drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2. toLongLong() on the
    // variant would round instead.
    if (isReal(value))
        return qint64(value.toDouble());
    if (isNumber(value))
        return value.toLongLong();
    if (value.metaType().id() == QMetaType::QString) {
        bool ok = false;
        const QString text = value.toString().trimmed();
        const qint64 number = text.toLongLong(&ok);
        // Whole numbers are parsed directly, as large ones would lose digits in a double. Other
        // text goes through double: "3.7" gives 3, and "abc" gives 0 because the failed parse
        // answers 0.
        return ok ? number : qint64(text.toDouble());
    }
    return 0;
}

double ZRUserDefaults::doubleForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    if (isNumber(value))
        return value.toDouble();
    if (value.metaType().id() == QMetaType::QString)
        return value.toString().trimmed().toDouble();
    return 0;
}

QDateTime ZRUserDefaults::dateForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    // The exact type is tested because QVariant would otherwise convert, for instance parsing a
    // date out of text. The array, dictionary and data getters below follow the same rule.
    return value.metaType().id() == QMetaType::QDateTime ? value.toDateTime() : QDateTime();
}

QVariantList ZRUserDefaults::arrayForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    return value.metaType().id() == QMetaType::QVariantList ? value.toList() : QVariantList();
}

QVariantMap ZRUserDefaults::dictionaryForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    return value.metaType().id() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

QByteArray ZRUserDefaults::dataForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    return value.metaType().id() == QMetaType::QByteArray ? value.toByteArray() : QByteArray();
}

void ZRUserDefaults::setObject(const QVariant& value, const QString& key)
{
    if (!value.isValid()) {
        removeObjectForKey(key);
        return;
    }
    // The value is stored as it will read back from the file, and anything that is
    // no property list is turned away before it could spoil the whole file.
    ZRError error;
    const QByteArray written = ZRPropertyList::write(value, ZRPropertyList::Format::Binary, &error);
    // Nothing shared is touched yet, so this round trip runs outside the lock. Empty bytes mean
    // the value could not be written, and leave `stored` invalid.
    const QVariant stored = written.isEmpty() ? QVariant() : ZRPropertyList::read(written, &error);
    if (!stored.isValid()) {
        ZRLogError(QStringLiteral("Refusing to store user default \"%1\": %2").arg(key, error.debugDescription()));
        return;
    }
    std::vector<Change> changes;
    {
        std::lock_guard lock(m_mutex);
        // The earlier answer may be a registered value. Storing 5 over a registered 5 therefore
        // writes the file but notifies nobody, as the key still answers 5.
        const QVariant before = valueLocked(key);
        m_settings->setValue(key, stored);
        writeLocked();
        if (before != stored)
            changes.push_back({key, stored});
    }
    // Called after the lock's scope has ended, because notify() takes the same mutex and callbacks
    // may call back into this object.
    notify(changes);
}

void ZRUserDefaults::setString(const QString& value, const QString& key)
{
    // A null string removes the key, while an empty but non-null one is a value to store.
    setObject(value.isNull() ? QVariant() : QVariant(value), key);
}

void ZRUserDefaults::setBool(bool value, const QString& key)
{
    setObject(value, key);
}

void ZRUserDefaults::setInteger(qint64 value, const QString& key)
{
    setObject(value, key);
}

void ZRUserDefaults::setDouble(double value, const QString& key)
{
    setObject(value, key);
}

void ZRUserDefaults::setDate(const QDateTime& value, const QString& key)
{
    // An invalid date removes the key, like a null string.
    setObject(value.isValid() ? QVariant(value) : QVariant(), key);
}

void ZRUserDefaults::setArray(const QVariantList& value, const QString& key)
{
    setObject(value, key);
}

void ZRUserDefaults::setDictionary(const QVariantMap& value, const QString& key)
{
    setObject(value, key);
}

void ZRUserDefaults::setData(const QByteArray& value, const QString& key)
{
    // Unlike a null string, a null QByteArray makes a valid QVariant, so it does not remove the
    // key; nor do an empty array or dictionary in the setters above.
    setObject(value, key);
}

void ZRUserDefaults::removeObjectForKey(const QString& key)
{
    std::vector<Change> changes;
    {
        std::lock_guard lock(m_mutex);
        // Only the stored domain is asked: a key that is merely registered stays as it is and
        // causes no write.
        if (!m_settings->contains(key))
            return;
        const QVariant before = valueLocked(key);
        m_settings->remove(key);
        writeLocked();
        // Removal uncovers the registered value. With 7 stored and 5 registered, observers receive
        // 5; with 5 in both, nothing is reported; with none registered, they receive an invalid
        // QVariant.
        const QVariant after = valueLocked(key);
        if (before != after)
            changes.push_back({key, after});
    }
    notify(changes);
}

void ZRUserDefaults::registerDefaults(const QVariantMap& registrationDictionary)
{
    std::vector<Change> changes;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = registrationDictionary.constBegin(); it != registrationDictionary.constEnd(); ++it) {
            const QVariant before = valueLocked(it.key());
            // The value is kept with the type it came with, not put through the property-list form
            // as in setObject(), so an array has to be a QVariantList for arrayForKey() to answer
            // it.
            m_registered.insert(it.key(), it.value());
            // A stored value hides the new entry, so before and after are equal and no change is
            // recorded for that key.
            const QVariant after = valueLocked(it.key());
            if (before != after)
                changes.push_back({it.key(), after});
        }
    }
    notify(changes);
}

bool ZRUserDefaults::synchronize()
{
    std::lock_guard lock(m_mutex);
    // Values brought in from other processes are not compared with the old ones, so observers are
    // not told of them.
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError) {
        ZRLogError(QStringLiteral("Could not synchronize user defaults with %1").arg(m_filePath));
        return false;
    }
    return true;
}

ZRUserDefaults::ObserverToken ZRUserDefaults::addObserver(const QString& key, Observer callback)
{
    std::lock_guard lock(m_mutex);
    // Tokens count up from 1 and are not handed out again after removal, so a stale token cannot
    // remove another observer.
    const ObserverToken token = m_nextToken++;
    m_observers.push_back({token, key, std::make_shared<const Observer>(std::move(callback))});
    return token;
}

void ZRUserDefaults::removeObserver(ObserverToken token)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_observers, [token](const ObserverEntry& entry) { return entry.token == token; });
}

void ZRUserDefaults::notify(const std::vector<Change>& changes)
{
    if (changes.empty())
        return;
    std::vector<ObserverEntry> observers;
    {
        std::lock_guard lock(m_mutex);
        // Callbacks run from this copy, so they may add or remove observers without disturbing the
        // loop. The shared pointers keep a removed callback alive until the round ends, and it may
        // still be called once after its removal.
        observers = m_observers;
    }
    for (const Change& change : changes) {
        // The log level is set before the observers run, so what they log already follows it. A
        // removed key with no registered value arrives as an invalid QVariant, which reads as
        // false and restores the default level.
        if (m_drivesLogging && change.key == ZRVerboseLoggingDefaultsKey)
            zr::log::setVerboseLogging(boolFromValue(change.value));
        for (const ObserverEntry& observer : observers) {
            if (observer.key.isEmpty() || observer.key == change.key)
                (*observer.callback)(change.key, change.value);
        }
    }
}
