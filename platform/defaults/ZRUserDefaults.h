#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QSettings;

// The user's preferences: a persistent domain of property-list values kept in
// one file through QSettings, and a registration domain (registerDefaults) that
// answers for keys nothing was stored under. The file is a binary property list
// (XML ones are read too), so every value reads back with the type it was stored
// with, nested dictionaries and arrays included.
//
// Safe to use from any thread. Every change is written to the file before the
// setter returns; synchronize() also picks up what other processes wrote.
class ZRUserDefaults {
public:
    // The defaults of this user for this program:
    // $XDG_CONFIG_HOME/halvorsek/tomely.plist (~/.config when XDG_CONFIG_HOME is
    // unset), or the file given to setStandardUserDefaultsPath(). The location is
    // resolved at each call, so a changed HOME or XDG_CONFIG_HOME gets defaults of
    // its own; holders of an earlier instance keep using its file. The first
    // instance for a location applies its "verboselogging" value to the log.
    static std::shared_ptr<ZRUserDefaults> standardUserDefaults();

    // Points the standard defaults at another file; an empty path restores the
    // per-user location.
    static void setStandardUserDefaultsPath(const QString& filePath);
    // The file the standard defaults use now.
    static QString standardUserDefaultsPath();
    // Forgets the shared instance, so the next standardUserDefaults() reads its
    // file afresh.
    static void resetStandardUserDefaults();

    // Defaults kept in the given file.
    explicit ZRUserDefaults(const QString& filePath);
    ~ZRUserDefaults();
    ZRUserDefaults(const ZRUserDefaults&) = delete;
    ZRUserDefaults& operator=(const ZRUserDefaults&) = delete;

    QString filePath() const { return m_filePath; }

    // The stored value, else the registered one, else an invalid QVariant.
    QVariant objectForKey(const QString& key) const;
    // Text; a number answers its decimal form; otherwise a null string.
    QString stringForKey(const QString& key) const;
    // A boolean; a number is true when non-zero; a text is true when it is "YES"
    // or "true" (in any case) or a non-zero integer; otherwise false.
    bool boolForKey(const QString& key) const;
    // A number, or a text that reads as one; otherwise 0.
    qint64 integerForKey(const QString& key) const;
    double doubleForKey(const QString& key) const;
    // A date; otherwise an invalid QDateTime.
    QDateTime dateForKey(const QString& key) const;
    // An array; otherwise an empty list.
    QVariantList arrayForKey(const QString& key) const;
    // A dictionary; otherwise an empty map.
    QVariantMap dictionaryForKey(const QString& key) const;
    // Data; otherwise an empty array.
    QByteArray dataForKey(const QString& key) const;

    // Stores the value. An invalid QVariant removes the key. A value that is not a
    // property list (a QUrl, a null inside a dictionary...) is refused with an
    // error in the log and nothing changes. Values are kept in their property-list
    // form: integers as qint64, string lists as QVariantList, hashes as QVariantMap.
    void setObject(const QVariant& value, const QString& key);
    void setString(const QString& value, const QString& key);
    void setBool(bool value, const QString& key);
    void setInteger(qint64 value, const QString& key);
    void setDouble(double value, const QString& key);
    void setDate(const QDateTime& value, const QString& key);
    void setArray(const QVariantList& value, const QString& key);
    void setDictionary(const QVariantMap& value, const QString& key);
    void setData(const QByteArray& value, const QString& key);
    void removeObjectForKey(const QString& key);

    // Adds the entries to the registration domain, replacing earlier entries of
    // the same keys. They are answered for keys without a stored value and are
    // never written to the file.
    void registerDefaults(const QVariantMap& registrationDictionary);

    // Writes pending changes and reads what other processes stored. Answers
    // whether the file could be read and written.
    bool synchronize();

    // Calls `callback` with the key and its new value (stored or registered)
    // whenever a change made through this object alters the value a key answers.
    // An empty key observes every key. Callbacks run on the thread that made the
    // change, after the change; they may use the defaults themselves.
    using Observer = std::function<void(const QString& key, const QVariant& value)>;
    using ObserverToken = quint64;
    ObserverToken addObserver(const QString& key, Observer callback);
    void removeObserver(ObserverToken token);

private:
    struct ObserverEntry {
        ObserverToken token;
        QString key;
        std::shared_ptr<const Observer> callback;
    };
    struct Change {
        QString key;
        QVariant value;
    };

    QVariant valueLocked(const QString& key) const;
    void writeLocked();
    void notify(const std::vector<Change>& changes);

    const QString m_filePath;
    bool m_drivesLogging = false;
    mutable std::mutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
    QVariantMap m_registered;
    std::vector<ObserverEntry> m_observers;
    ObserverToken m_nextToken = 1;
};

// The key that turns on information-level logging.
inline const QString ZRVerboseLoggingDefaultsKey = QStringLiteral("verboselogging");
