#pragma once

#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <mutex>
#include <optional>
#include <utility>

// The settings a library keeps inside its own database, and the content a new
// library database starts with. The library store coordinator derives from
// this class.
//
// Rows of the tables Metadata (library-wide, synchronised) and LocalMetadata
// (this database file only) are (uuid, key, value text, data blob); rows are
// only inserted and deleted, never updated, and the row with the highest
// ROWID of a key is its value. Every key read is cached (also as known to be
// missing), so a setting costs at most one query until the cache is emptied.
//
// Typed values: BOOL "1"/"0" (read YES for exactly "1" or "YES"), integers
// "%ld", floats "%f", dates "%f" seconds since 1970 (all with "." whatever the
// locale), arrays and dictionaries as gzipped XML property lists in `data`.
//
// While the coordinator is suspended (a merge works on the file) nothing is
// written: writes and removals go to the cache and are queued, and the
// deferred-write pass writes them once the coordinator runs again.
//
// An entry, as metadataForKey answers it, is the row as a map: "value" when
// the value column is not NULL, "data" when the data column is not NULL; an
// empty map stands for an unset key.
class ZRLibraryMetadataStore : public ZRPersistentStoreCoordinator {
public:
    ~ZRLibraryMetadataStore() override;

    // --- Reading

    QVariantMap metadataForKey(const QString& key, bool local);
    QVariantMap metadataForKey(const QString& key) { return metadataForKey(key, false); }
    // The value text; a null string when unset.
    QString metadataValueForKey(const QString& key);
    QString localMetadataValueForKey(const QString& key);
    bool metadataBoolValueForKey(const QString& key, bool local = false);
    // The value's leading signed decimal integer; 0 without one.
    qint64 metadataIntegerValueForKey(const QString& key);
    // The value read as a single-precision number, widened.
    double metadataFloatValueForKey(const QString& key);
    // Invalid when unset.
    QDateTime metadataDateValueForKey(const QString& key);
    // Empty when unset or when the data is not a gzipped property list of
    // that kind.
    std::optional<QVariantList> metadataArrayValueForKey(const QString& key);
    std::optional<QVariantMap> metadataDictionaryValueForKey(const QString& key);
    // The values of every Metadata row whose key begins with the prefix (ASCII
    // letters compared without case; "_" and "%" are ordinary characters), in
    // table order, older rows of a key included; an invalid QVariant for a row
    // without value. Reads the table, not the cache.
    QVariantList metadataValuesWithKeyPrefix(const QString& prefix);
    // Caches every key of one table, keeping entries already cached (they may
    // hold writes still queued). Callers do this before suspending the
    // coordinator or setting skipDatabaseReadsForMetadata, so that every key
    // is then answered from the cache.
    bool fetchAllMetadataThatIsLocal(bool local, ZRError* error);

    quint64 schemaVersion();
    void setSchemaVersion(quint64 version);

    bool localMetadataTableExistsWithError(ZRError* error);
    // NO (logged) when the table cannot be described.
    bool metadataTableHasUUIDColumn(ZRError* error);

    // --- Writing and removing

    // The core write. A null `value` or `data` is absent; both absent removes
    // the key. Writing what is stored already costs no statement. Running, the
    // older rows are deleted and the new row inserted (in one immediate write
    // transaction when `useTransaction`); suspended, both are queued.
    // Answers YES when the value is stored (inside an enclosing transaction:
    // when its statements ran, the enclosing commit deciding the rest) or
    // queued; NO, with the cause in `error` and nothing of the new value
    // cached, when the statements or the commit were refused.
    bool setMetadata(const QString& value, const QString& key, const QByteArray& data, bool local, bool useTransaction,
        ZRError* error = nullptr);
    bool setMetadata(const QString& value, const QString& key, const QByteArray& data)
    {
        return setMetadata(value, key, data, false, true);
    }
    // Inserts one row and nothing else (no cache); whether it was inserted.
    bool _setMetadata(
        const QString& value, const QString& key, const QByteArray& data, bool local, ZRError* error = nullptr);

    // Each answers as setMetadata. An empty or null text removes the key.
    bool setMetadataValue(const QString& value, const QString& key);
    bool setLocalMetadataValue(const QString& value, const QString& key);
    bool setMetadataBoolValue(bool value, const QString& key, bool local = false);
    bool setMetadataIntegerValue(qint64 value, const QString& key);
    bool setMetadataFloatValue(double value, const QString& key);
    // An invalid date is written as "0.000000".
    bool setMetadataDateValue(const QDateTime& date, const QString& key);
    // No value removes the key; a value a property list cannot hold is not
    // written (logged, NO) and the stored one stays.
    bool setMetadataArrayValue(const std::optional<QVariantList>& array, const QString& key);
    bool setMetadataDictionaryValue(const std::optional<QVariantMap>& dictionary, const QString& key);

    void removeMetadataForKey(const QString& key, bool local);
    void removeMetadataForKey(const QString& key) { removeMetadataForKey(key, false); }
    void removeLocalMetadataForKey(const QString& key) { removeMetadataForKey(key, true); }
    // Deletes the Metadata rows whose key begins with the prefix (compared as
    // in metadataValuesWithKeyPrefix); the caches are left alone.
    void removeMetadataValuesWithKeyPrefix(const QString& prefix);
    // Removes the cached keys of both tables that begin with the prefix (case
    // ignored) from both caches and both tables. Keys never read stay.
    void removeMetadataValuesForKeyPrefix(const QString& prefix);
    // Empties both caches; queued keys stay queued.
    void clearMetadataCache();

    // --- Deferred writing

    // Writes the removals and writes queued while suspended, each kind in a
    // transaction of its own; a kind whose transaction fails stays queued.
    void processDeferredMetadataWrites();
    // The metadata pass, then processDeferredObjectWrites().
    void processDeferredWrites();
    // The deferred-save timer's step: the pass unless suspended, then
    // scheduleDeferredWritePass().
    void processDeferredWritesAndReschedule();

    // --- Identifiers

    // The library's global identifier, cached once read.
    QString globalID();
    void setGlobalID(const QString& globalID);
    // Caches the identifier without writing it.
    void setGlobalIDTransiently(const QString& globalID);
    // Re-reads the identifier; makes and stores one when there is none. NO,
    // with nothing made, when the table cannot be read: a damaged library
    // must not take on a new identity.
    bool refreshGlobalID(ZRError* error = nullptr);
    static QString newGlobalID();

    // This database's creator identifier: the stored "db_creator_id", else the
    // second half of the "<host>__<local>" folder that holds the library
    // package, else the first device of the change log, else newLocalID().
    // Cached (not written) until the database closes.
    QString localID();
    QString refreshLocalID();
    // Forgets the cached local identifier (the closing of the database).
    void forgetLocalID();
    // One identifier per process (a new one on every call in a test
    // container); resetNewLocalID() makes the next call choose a new one.
    static QString newLocalID();
    static void resetNewLocalID();

    // --- Default content of a new library database

    // The default settings, then the name, identifiers, creation time, version
    // stamp and the per-host identifier dictionary "uuids".
    void createDefaultMetadata();
    // Run the resource scripts "Data/Collections.sql" (its placeholder time
    // replaced with the current time) and "Data/Keywords.sql"; failures are
    // logged.
    void preloadCollections();
    void preloadKeywords();
    // The default settings in the order they are written.
    static const QList<std::pair<QString, QString>>& defaultMetadataValues();
    // The time the collections script carries where the creation time belongs.
    static inline const QString collectionsScriptPlaceholderTime = QStringLiteral("1239045077.67295");

protected:
    ZRLibraryMetadataStore(const QString& className,
        const std::shared_ptr<ZRPersistentStoreCoordinatorDelegate>& delegate, const QString& databasePath,
        const QString& uuidPrefix);

    // The value text of a key (a null string when unset); none, with the
    // query's error, when the table cannot be read.
    std::optional<QString> readMetadataValue(const QString& key, bool local, ZRError* error);

    // The library's display name; refreshName gives a library without one its
    // default name. Used by createDefaultMetadata.
    virtual QString name() = 0;
    virtual bool refreshName() = 0;
    // Writes the stored-object saves and deletions deferred while suspended
    // (the entity controllers' passes). Nothing here.
    virtual void processDeferredObjectWrites() { }
    // Asks for the next deferred-write pass. Nothing here.
    virtual void scheduleDeferredWritePass() { }

private:
    // A cached key: an entry, or std::nullopt when the key is known to have no
    // row. A key absent from the cache is unknown.
    using MetadataCache = QHash<QString, std::optional<QVariantMap>>;

    // What the cache (or, for an unknown key, the table) says of a key. A key
    // stays Unknown when it could not be read (suspended, reads skipped, the
    // query failed).
    struct Lookup {
        enum State { Unknown, Missing, Entry } state = Unknown;
        QVariantMap entry;
        // Why an unknown key could not be read from the table.
        ZRError error;
    };

    struct PendingKeys {
        QSet<QString> written;
        QSet<QString> deleted;
    };

    Lookup lookUp(const QString& key, bool local);
    MetadataCache& cacheFor(bool local) { return local ? m_localPrefs : m_prefs; }
    PendingKeys& pendingFor(bool local) { return local ? m_pendingLocal : m_pending; }
    void onMetadataQueue(const std::function<void()>& block);
    void deleteRowsOfKeys(const QStringList& keys, bool local);
    void runScript(const QString& resource, const QString& placeholderTime, const QString& loadingMessage,
        const QString& runningMessage);

    // Guarded by the metadata lock, which a block run under it may take again.
    // A lock, not a queue: settings are read on every thread many times a
    // record, and a queue handed to a waiting thread stays idle until that
    // thread wakes.
    std::recursive_mutex m_metadataLock;
    MetadataCache m_prefs;
    MetadataCache m_localPrefs;
    PendingKeys m_pending;
    PendingKeys m_pendingLocal;
    // Counts changes of the caches, so that a read does not cache a row it
    // fetched before a concurrent write or removal.
    quint64 m_cacheGeneration = 0;

    std::mutex m_localIDLock;
    QString m_localID;
};
