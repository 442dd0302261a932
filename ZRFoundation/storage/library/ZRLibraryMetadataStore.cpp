/*
 * Reads and writes the key/value settings of a library, kept in the tables Metadata and
 * LocalMetadata, through one cache per table. A read by key asks the cache, then the newest row,
 * and remembers the outcome, a missing row included. A write changes the cache and replaces the
 * rows at once; while the coordinator is suspended it changes the cache and queues the key for the
 * deferred pass. m_metadataLock guards caches, queues and the generation counter that exposes
 * stale reads; where the transaction lock is needed too, it is taken first. The library's global
 * and local identifiers are worked out on top of these rows.
 */
#include "ZRFoundation/storage/library/ZRLibraryMetadataStore.h"

#include "ZRFoundation/foundation/UUID.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/storage/library/ZRLibraryMetadataDefines.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDefines.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteResultSet.h"
#include "platform/core/ZRLog.h"
#include "platform/plist/GzippedPropertyLists.h"

#include <QDir>

#include <charconv>
#include <limits>

namespace {

// Column names of both tables and also the keys of a cached entry, since an entry has the shape of
// a result row.
const QString valueKey = QStringLiteral("value");
const QString dataKey = QStringLiteral("data");

// A table name cannot be bound as a parameter, so it is put into the SQL text; these two constants
// are the possible results.
QString tableName(bool local)
{
    return local ? QStringLiteral("LocalMetadata") : QStringLiteral("Metadata");
}

// SQLite accepts at most 32766 bound parameters per statement; stay well below.
constexpr qsizetype keysPerDeletion = 500;

// The leading signed decimal number of a text, as C's strtol and strtod read
// it (0 when there is none; out of range, the nearest value the type has), but
// always with "." as the decimal point: Qt programs run with the user's
// LC_NUMERIC, under which strtod would stop at the "." of "0.100000".
template <class Number> Number leadingNumber(const QString& text)
{
    QByteArray digits = text.toLatin1();
    qsizetype start = 0;
    // Skips what C's isspace accepts: the space and the range from tab to carriage return.
    while (start < digits.size() && (digits.at(start) == ' ' || (digits.at(start) >= '\t' && digits.at(start) <= '\r')))
        ++start;
    digits.remove(0, start);
    // from_chars reads a "-" but no "+"; a sign takes no second one.
    if (digits.startsWith('+')) {
        // "+5" reads as 5, while "+-5" has no valid number and gives 0.
        digits.remove(0, 1);
        if (digits.startsWith('-'))
            return Number{};
    }
    const bool negative = digits.startsWith('-');
    const char* const first = digits.constData();
    const char* const last = first + digits.size();
    Number number{};
    const std::from_chars_result result = std::from_chars(first, last, number);
    // Text after the number is ignored: "12abc" gives 12, and "3.7" read as an integer gives 3.
    if (result.ec == std::errc())
        return number;
    if (result.ec != std::errc::result_out_of_range)
        return Number{};
    // "99999999999999999999" does not fit a qint64 and gives 9223372036854775807; with a leading
    // "-" it gives the lowest value.
    if constexpr (std::is_integral_v<Number>) {
        return negative ? std::numeric_limits<Number>::min() : std::numeric_limits<Number>::max();
    } else {
        // Too small to tell from 0 (a negative exponent), or too large.
        const QByteArray matched(first, result.ptr - first);
        // As a double, "1e-400" gives 0 and "1e400" gives infinity. The test looks at the
        // characters from_chars consumed, so an "e-" further on in the text has no say.
        if (matched.contains("e-") || matched.contains("E-"))
            return negative ? -Number{} : Number{};
        return negative ? -std::numeric_limits<Number>::infinity() : std::numeric_limits<Number>::infinity();
    }
}

// "%f" of seconds since 1970, C locale.
QString secondsText(double seconds)
{
    return QString::number(seconds, 'f', 6);
}

// LIKE with "\" as escape character: the prefix is matched literally.
QString likePatternForPrefix(const QString& prefix)
{
    QString escaped = prefix;
    // The backslash goes first; done later, it would double the backslashes that the other two
    // replacements add. "a_b%" becomes "a\_b\%" and then gets the closing "%" wildcard.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('%'), QLatin1String("\\%"));
    escaped.replace(QLatin1Char('_'), QLatin1String("\\_"));
    return escaped + QLatin1Char('%');
}

// The prefix test of SQLite's LIKE: ASCII letters without case, everything
// else exactly.
bool likeMatchesPrefix(const QString& key, const QString& prefix)
{
    if (key.size() < prefix.size())
        return false;
    // Used to drop from the cache the same keys that the SQL pattern deletes from the table.
    // "Sync_" matches "sync_state", but "Ä" does not match "ä".
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        char16_t a = key.at(i).unicode();
        char16_t b = prefix.at(i).unicode();
        if (a >= u'A' && a <= u'Z')
            a += u'a' - u'A';
        if (b >= u'A' && b <= u'Z')
            b += u'a' - u'A';
        if (a != b)
            return false;
    }
    return true;
}

// False both for a key known to be missing (no map at all) and for a map with neither column, so
// the deferred pass inserts no row for either.
bool entryHasContent(const std::optional<QVariantMap>& entry)
{
    return entry && (entry->contains(valueKey) || entry->contains(dataKey));
}

// The new local id that all stores of the process share, together with the lock that guards it.
struct LocalIDGuard {
    std::mutex lock;
    QString identifier;
};

LocalIDGuard& localIDGuard()
{
    // Made on first use, which C++ guarantees to happen once even with several threads, and
    // independent of the order in which other statics are initialised.
    static LocalIDGuard guard;
    return guard;
}

} // namespace

ZRLibraryMetadataStore::ZRLibraryMetadataStore(const QString& className,
    const std::shared_ptr<ZRPersistentStoreCoordinatorDelegate>& delegate, const QString& databasePath,
    const QString& uuidPrefix)
    : ZRPersistentStoreCoordinator(className, delegate, databasePath, uuidPrefix)
{
    m_prefs.reserve(50);
}

ZRLibraryMetadataStore::~ZRLibraryMetadataStore() = default;

// Runs the block at once on the calling thread, so blocks may capture locals by reference. The
// blocks here touch memory only; SQL runs outside them, so a slow statement does not hold up
// readers of the cache.
void ZRLibraryMetadataStore::onMetadataQueue(const std::function<void()>& block)
{
    const std::lock_guard lock(m_metadataLock);
    block();
}

// --- Reading

ZRLibraryMetadataStore::Lookup ZRLibraryMetadataStore::lookUp(const QString& key, bool local)
{
    // The state stays Unknown when neither cache nor table could answer: suspended, reads switched
    // off, or a failed query. setMetadata depends on the difference between Unknown and Missing.
    Lookup lookup;
    if (key.isEmpty()) {
        lookup.state = Lookup::Missing;
        return lookup;
    }
    quint64 generation = 0;
    onMetadataQueue([&] {
        // Taken under the same lock as the cache miss, so any change after the miss shows as a
        // different number.
        generation = m_cacheGeneration;
        const MetadataCache& cache = cacheFor(local);
        const auto found = cache.constFind(key);
        if (found == cache.cend())
            return;
        // A cached entry without a map means the table was asked and has no such row, or the key
        // was removed while suspended.
        lookup.state = found->has_value() ? Lookup::Entry : Lookup::Missing;
        lookup.entry = found->value_or(QVariantMap());
    });
    // While suspended an uncached key comes back as Unknown without an error, and the plain
    // getters then read it as unset.
    if (lookup.state != Lookup::Unknown || isSuspended() || skipDatabaseReadsForMetadata())
        return lookup;

    // A key can have more than one row; the one with the highest ROWID is its value.
    const QString sql = local
        ? QStringLiteral("SELECT value, data FROM LocalMetadata WHERE key = ? ORDER BY ROWID DESC LIMIT 1;")
        : QStringLiteral("SELECT value, data FROM Metadata WHERE key = ? ORDER BY ROWID DESC LIMIT 1;");
    ZRError error;
    const std::optional<QList<QVariantMap>> rows = executeQuery(sql, {key}, &error);
    if (!rows) {
        // Not cached: a busy or closed database must not make a setting read
        // as unset until the cache is next emptied.
        if (!error.isNull())
            ZRLogError(QStringLiteral("Error %1 when reading metadata value:\n%2")
                           .arg(error.code())
                           .arg(error.debugDescription()));
        // No rows and no error is taken to mean a closed database, so the caller gets an error in
        // either case.
        lookup.error = error.isNull() ? ZRError(ZRSQLiteDatabaseErrorDomain, ZRSQLiteDatabaseErrorClosed,
                           QStringLiteral("The library database is not open."))
                                      : error;
        return lookup;
    }
    std::optional<QVariantMap> row;
    if (!rows->isEmpty())
        row = rows->first();
    onMetadataQueue([&] {
        // A write or removal of any key since the look-up may have changed
        // this one: then the row just read may be stale and is not kept.
        MetadataCache& cache = cacheFor(local);
        // If the counter was 7 at the miss and a write made it 8, the row is dropped. Filling the
        // cache does not raise the counter, so of two readers of one key the second finds the
        // entry present and leaves it.
        if (m_cacheGeneration == generation && !cache.contains(key))
            cache.insert(key, row);
    });
    // The caller gets the row just read even when it was not kept in the cache.
    lookup.state = row ? Lookup::Entry : Lookup::Missing;
    lookup.entry = row.value_or(QVariantMap());
    return lookup;
}

// Drops state and error: a missing key and a failed read both give an empty map. Use
// readMetadataValue where the difference matters.
QVariantMap ZRLibraryMetadataStore::metadataForKey(const QString& key, bool local)
{
    return lookUp(key, local).entry;
}

// No value at all means the read failed and error is set; a null string means the read found no
// text for the key.
std::optional<QString> ZRLibraryMetadataStore::readMetadataValue(const QString& key, bool local, ZRError* error)
{
    const Lookup lookup = lookUp(key, local);
    if (!lookup.error.isNull()) {
        zrSetError(error, lookup.error);
        return std::nullopt;
    }
    const QVariant value = lookup.entry.value(valueKey);
    return value.isValid() ? value.toString() : QString();
}

QString ZRLibraryMetadataStore::metadataValueForKey(const QString& key)
{
    const QVariant value = metadataForKey(key, false).value(valueKey);
    // Null rather than empty marks an unset key, and metadataDateValueForKey relies on that.
    return value.isValid() ? value.toString() : QString();
}

QString ZRLibraryMetadataStore::localMetadataValueForKey(const QString& key)
{
    const QVariant value = metadataForKey(key, true).value(valueKey);
    return value.isValid() ? value.toString() : QString();
}

bool ZRLibraryMetadataStore::metadataBoolValueForKey(const QString& key, bool local)
{
    const QVariant value = metadataForKey(key, local).value(valueKey);
    if (!value.isValid())
        return false;
    const QString text = value.toString();
    // "1" is what setMetadataBoolValue writes, and "YES" is accepted as well. The comparison is
    // exact, so "yes" and "true" read as false.
    return text == QLatin1String("1") || text == QLatin1String("YES");
}

qint64 ZRLibraryMetadataStore::metadataIntegerValueForKey(const QString& key)
{
    // An unset key gives a null string and so 0, the same as a stored "0".
    return leadingNumber<qint64>(metadataValueForKey(key));
}

double ZRLibraryMetadataStore::metadataFloatValueForKey(const QString& key)
{
    // Parsed with float precision and then widened: a stored "0.100000" comes back as about
    // 0.1000000015, not as the double 0.1.
    return double(leadingNumber<float>(metadataValueForKey(key)));
}

QDateTime ZRLibraryMetadataStore::metadataDateValueForKey(const QString& key)
{
    const QString text = metadataValueForKey(key);
    // Only an unset key gives an invalid date; text without a number gives the start of 1970.
    if (text.isNull())
        return {};
    const double seconds = leadingNumber<double>(text);
    // "1.500000" becomes 1500 ms. Rounding matters because the product can fall just below the
    // whole number, and cutting it off would lose a millisecond.
    return QDateTime::fromMSecsSinceEpoch(qRound64(seconds * 1000.0), Qt::UTC);
}

std::optional<QVariantList> ZRLibraryMetadataStore::metadataArrayValueForKey(const QString& key)
{
    // Lists and maps live in the data column. A row with text only has none, so it answers
    // nothing, just like a missing row.
    const QVariant data = metadataForKey(key, false).value(dataKey);
    if (!data.isValid())
        return std::nullopt;
    bool ok = false;
    QVariantList array = zr::arrayWithGzippedData(data.toByteArray(), &ok);
    if (!ok)
        return std::nullopt;
    return array;
}

std::optional<QVariantMap> ZRLibraryMetadataStore::metadataDictionaryValueForKey(const QString& key)
{
    const QVariant data = metadataForKey(key, false).value(dataKey);
    if (!data.isValid())
        return std::nullopt;
    bool ok = false;
    QVariantMap dictionary = zr::dictionaryWithGzippedData(data.toByteArray(), &ok);
    // Data that does not decode to a map answers like an unset key, not like an empty map.
    if (!ok)
        return std::nullopt;
    return dictionary;
}

// Asks the table directly and leaves the cache as it is. A key with several rows contributes a
// value for each, oldest first, and a failed query gives an empty list.
QVariantList ZRLibraryMetadataStore::metadataValuesWithKeyPrefix(const QString& prefix)
{
    // The prefix is bound, not spliced into the text: "_" and "%" in it are
    // literal characters, and a quote cannot end the pattern.
    ZRError error;
    const std::optional<QList<QVariantMap>> rows
        = executeQuery(QStringLiteral("SELECT value FROM Metadata WHERE key LIKE ? ESCAPE '\\' ORDER BY ROWID;"),
            {likePatternForPrefix(prefix)}, &error);
    QVariantList values;
    if (!rows) {
        if (!error.isNull())
            ZRLogError(QStringLiteral("Error %1 when reading metadata value:\n%2")
                           .arg(error.code())
                           .arg(error.debugDescription()));
        return values;
    }
    values.reserve(rows->size());
    for (const QVariantMap& row : *rows)
        values.append(row.value(valueKey));
    return values;
}

// Fills the cache with one query in place of one per key. On failure the cache is left as it was.
bool ZRLibraryMetadataStore::fetchAllMetadataThatIsLocal(bool local, ZRError* error)
{
    ZRError failure;
    const std::optional<QList<QVariantMap>> rows = executeQuery(
        QStringLiteral("SELECT key, value, data FROM %1 ORDER BY ROWID;").arg(tableName(local)), {}, &failure);
    if (!rows) {
        if (failure.isNull())
            failure = ZRError(ZRSQLiteDatabaseErrorDomain, ZRSQLiteDatabaseErrorClosed,
                QStringLiteral("The library database is not open."));
        zrSetError(error, failure);
        return false;
    }
    // Rows come oldest first, so the last row of a key is its value.
    QHash<QString, QVariantMap> newest;
    for (QVariantMap row : *rows) {
        // Taking the key out leaves a map of the same shape as the row that lookUp caches.
        const QString key = row.take(QStringLiteral("key")).toString();
        if (!key.isEmpty())
            newest.insert(key, row);
    }
    onMetadataQueue([&] {
        MetadataCache& cache = cacheFor(local);
        for (auto it = newest.cbegin(); it != newest.cend(); ++it) {
            // A key already cached keeps its entry, which may be a queued write or removal that
            // the table does not show yet.
            if (!cache.contains(it.key()))
                cache.insert(it.key(), it.value());
        }
    });
    return true;
}

// Gives 0 for a library that has no version stored.
quint64 ZRLibraryMetadataStore::schemaVersion()
{
    return quint64(metadataIntegerValueForKey(ZRLibrarySchemaVersionKey));
}

void ZRLibraryMetadataStore::setSchemaVersion(quint64 version)
{
    setMetadataValue(QString::number(version), ZRLibrarySchemaVersionKey);
}

bool ZRLibraryMetadataStore::localMetadataTableExistsWithError(ZRError* error)
{
    const std::optional<QList<QVariantMap>> rows = executeQuery(
        QStringLiteral("select [sql] from sqlite_master where [type] = 'table' and lower(name) = 'localmetadata'"), {},
        error);
    // False for a missing table as well as for a failed query; error tells the two apart.
    return rows && !rows->isEmpty();
}

bool ZRLibraryMetadataStore::metadataTableHasUUIDColumn(ZRError* error)
{
    ZRError failure;
    const std::optional<QList<QVariantMap>> rows
        = executeQuery(QStringLiteral("PRAGMA table_info(Metadata)"), {}, &failure);
    zrSetError(error, failure);
    if (!failure.isNull()) {
        ZRLogInfo(failure.debugDescription());
        return false;
    }
    if (!rows)
        return false;
    for (const QVariantMap& row : *rows) {
        if (row.value(QStringLiteral("name")).toString() == QLatin1String("uuid"))
            return true;
    }
    return false;
}

// --- Writing and removing

bool ZRLibraryMetadataStore::_setMetadata(
    const QString& value, const QString& key, const QByteArray& data, bool local, ZRError* error)
{
    // Answers false without setting error; nothing was sent to the database.
    if (key.isEmpty() || (value.isNull() && data.isNull()))
        return false;
    const QString table = tableName(local);
    // Appends a row and removes none, so callers delete the older rows first. A column not given
    // is left out of the statement. cfuuid() is not built into SQLite, so the connection has to
    // supply it.
    if (!value.isNull() && !data.isNull()) {
        return executeSQL(
            QStringLiteral("INSERT INTO %1 (uuid, key, value, data) VALUES (cfuuid(), ?, ?, ?);").arg(table),
            {key, value, data}, error);
    }
    if (!value.isNull()) {
        return executeSQL(QStringLiteral("INSERT INTO %1 (uuid, key, value) VALUES (cfuuid(), ?, ?);").arg(table),
            {key, value}, error);
    }
    return executeSQL(
        QStringLiteral("INSERT INTO %1 (uuid, key, data) VALUES (cfuuid(), ?, ?);").arg(table), {key, data}, error);
}

// Makes value and data the whole content of the key: a column passed as null is not kept from the
// old row, and both null remove the key. True while suspended means queued, not stored.
bool ZRLibraryMetadataStore::setMetadata(
    const QString& value, const QString& key, const QByteArray& data, bool local, bool useTransaction, ZRError* error)
{
    if (key.isEmpty())
        return false;
    const Lookup old = lookUp(key, local);
    if (value.isNull() && data.isNull()) {
        // Unknown counts as possibly present, so the removal runs unless the key is known to be
        // missing.
        if (old.state != Lookup::Missing)
            removeMetadataForKey(key, local);
        return true;
    }
    // Rewriting the same content ends here without touching the database. With an Unknown state
    // there is nothing to compare, so the write goes ahead.
    if (old.state == Lookup::Entry) {
        const QVariant oldValue = old.entry.value(valueKey);
        const QVariant oldData = old.entry.value(dataKey);
        // A null argument equals only an absent column. Stored text "1" without data matches a
        // write of "1" without data, but not one of "1" with data.
        const bool sameValue
            = value.isNull() ? !oldValue.isValid() : oldValue.isValid() && oldValue.toString() == value;
        const bool sameData = data.isNull() ? !oldData.isValid() : oldData.isValid() && oldData.toByteArray() == data;
        if (sameValue && sameData)
            return true;
    }

    QVariantMap entry;
    if (!value.isNull())
        entry.insert(valueKey, value);
    if (!data.isNull())
        entry.insert(dataKey, data);

    if (isSuspended()) {
        // The older rows go before the new one is inserted, so the key ends
        // with one row whatever the cache knew of it.
        onMetadataQueue([&] {
            // The entry exists only in the cache until the deferred pass copies it into the table.
            cacheFor(local).insert(key, entry);
            pendingFor(local).deleted.insert(key);
            pendingFor(local).written.insert(key);
            ++m_cacheGeneration;
        });
        return true;
    }

    // Holding the transaction lock keeps a deferred-write pass from deleting
    // this key's new row with a removal queued before.
    ZRError failure;
    // Kept apart from the transaction's answer, which is also YES when the block was refused
    // inside an enclosing transaction.
    bool statementsRan = false;
    const auto write = [&] {
        onMetadataQueue([&] {
            // Raising the counter here keeps a read already under way from caching the row about
            // to be deleted. The key leaves both queues because this write replaces whatever was
            // waiting for it.
            cacheFor(local).insert(key, entry);
            pendingFor(local).deleted.remove(key);
            pendingFor(local).written.remove(key);
            ++m_cacheGeneration;
        });
        // A refused statement (a read-only or damaged file) must not commit
        // as if the value were stored.
        statementsRan
            = executeSQL(QStringLiteral("DELETE FROM %1 WHERE key = ?;").arg(tableName(local)), {key}, &failure)
            && _setMetadata(value, key, data, local, &failure);
        return statementsRan;
    };
    bool written = false;
    if (!useTransaction) {
        // The lock is recursive, so a thread that already holds it can write metadata without
        // blocking itself.
        const std::lock_guard lock(transactionRecursiveLock());
        written = write();
    } else {
        // Old and new row change in one transaction: no moment without the
        // key. Nested in an enclosing transaction, a refused block only marks
        // that one to be rolled back and the level answers YES.
        written = immediateWriteTransaction(write) && statementsRan;
    }
    if (written)
        return true;
    // Rolled back or refused: the table keeps what it had (or, without a
    // transaction, lost the old row), so the cache must not answer the new
    // value; the next read asks the table.
    onMetadataQueue([&] {
        cacheFor(local).remove(key);
        ++m_cacheGeneration;
    });
    // The most specific error wins: that of the refused statement, then the connection's last one,
    // then a general one, so the caller does not get a failure without a reason.
    if (failure.isNull())
        failure = lastDatabaseError();
    if (failure.isNull())
        failure = ZRError(ZRSQLiteDatabaseErrorDomain, ZRSQLiteDatabaseErrorUnexpectedResult,
            QStringLiteral("The transaction writing metadata key %1 was not committed").arg(key));
    ZRLogError(QStringLiteral("Metadata key %1 was not written: %2").arg(key, failure.debugDescription()));
    zrSetError(error, failure);
    return false;
}

bool ZRLibraryMetadataStore::setMetadataValue(const QString& value, const QString& key)
{
    // An empty string is passed on as null and so removes the key; empty text cannot be stored
    // this way.
    return setMetadata(value.isEmpty() ? QString() : value, key, QByteArray(), false, true);
}

bool ZRLibraryMetadataStore::setLocalMetadataValue(const QString& value, const QString& key)
{
    // As for setMetadataValue, empty text removes the key, here from LocalMetadata.
    return setMetadata(value.isEmpty() ? QString() : value, key, QByteArray(), true, true);
}

bool ZRLibraryMetadataStore::setMetadataBoolValue(bool value, const QString& key, bool local)
{
    // False is stored as "0" and does not remove the key, so a key set to false still has a row.
    return setMetadata(value ? QStringLiteral("1") : QStringLiteral("0"), key, QByteArray(), local, true);
}

bool ZRLibraryMetadataStore::setMetadataIntegerValue(qint64 value, const QString& key)
{
    return setMetadata(QString::number(value), key, QByteArray());
}

bool ZRLibraryMetadataStore::setMetadataFloatValue(double value, const QString& key)
{
    // Keeps six decimals: 0.1234567 is stored as "0.123457".
    return setMetadata(QString::number(value, 'f', 6), key, QByteArray());
}

bool ZRLibraryMetadataStore::setMetadataDateValue(const QDateTime& date, const QString& key)
{
    // 1500 ms becomes 1.5 and is stored as "1.500000". An invalid date is stored as 0 and reads
    // back as the start of 1970, not as invalid.
    const double seconds = date.isValid() ? double(date.toMSecsSinceEpoch()) / 1000.0 : 0.0;
    return setMetadata(secondsText(seconds), key, QByteArray());
}

bool ZRLibraryMetadataStore::setMetadataArrayValue(const std::optional<QVariantList>& array, const QString& key)
{
    // No list removes the key, whereas an empty list is a value and goes on to be encoded.
    if (!array)
        return setMetadata(QString(), key, QByteArray());
    const QByteArray data = zr::gzippedArray(*array);
    // An array a property list cannot hold encodes as nothing, which would
    // otherwise remove the stored value.
    if (data.isEmpty()) {
        ZRLogError(QStringLiteral("Metadata value for key %1 is not a property list; not written").arg(key));
        return false;
    }
    // The text is null, so a text value stored under this key earlier goes away with its row.
    return setMetadata(QString(), key, data);
}

bool ZRLibraryMetadataStore::setMetadataDictionaryValue(
    const std::optional<QVariantMap>& dictionary, const QString& key)
{
    // No map removes the key; an empty map goes on to be encoded.
    if (!dictionary)
        return setMetadata(QString(), key, QByteArray());
    const QByteArray data = zr::gzippedDictionary(*dictionary);
    // Passing empty data on is avoided for the same reason as for arrays: a failed encoding must
    // not cost the stored value.
    if (data.isEmpty()) {
        ZRLogError(QStringLiteral("Metadata value for key %1 is not a property list; not written").arg(key));
        return false;
    }
    return setMetadata(QString(), key, data);
}

void ZRLibraryMetadataStore::removeMetadataForKey(const QString& key, bool local)
{
    if (key.isEmpty())
        return;
    if (isSuspended()) {
        // Known as missing rather than unknown: read after the coordinator
        // resumes but before the pass has run, the old rows would otherwise
        // answer again.
        onMetadataQueue([&] {
            cacheFor(local).insert(key, std::nullopt);
            pendingFor(local).deleted.insert(key);
            pendingFor(local).written.remove(key);
            ++m_cacheGeneration;
        });
        return;
    }
    // Held until the DELETE has run, so a deferred pass cannot insert a queued value for this key
    // in between.
    const std::lock_guard lock(transactionRecursiveLock());
    onMetadataQueue([&] {
        cacheFor(local).remove(key);
        // Both queues forget the key: a later pass must neither delete a row written after this
        // removal nor bring the removed value back.
        pendingFor(local).deleted.remove(key);
        pendingFor(local).written.remove(key);
        ++m_cacheGeneration;
    });
    executeSQL(QStringLiteral("DELETE FROM %1 WHERE key = ?;").arg(tableName(local)), {key});
}

void ZRLibraryMetadataStore::removeMetadataValuesWithKeyPrefix(const QString& prefix)
{
    ZRError error;
    // Matches against the rows of Metadata, whether or not they were ever cached; LocalMetadata is
    // not touched.
    const bool deleted = executeSQL(
        QStringLiteral("DELETE FROM Metadata WHERE key LIKE ? ESCAPE '\\'"), {likePatternForPrefix(prefix)}, &error);
    if (!deleted)
        ZRLogError(QStringLiteral("ERROR! Failed to delete metadata values with key prefix '%1'").arg(prefix));
    // Cached values of the deleted rows would otherwise still answer.
    onMetadataQueue([&] {
        // Done even if the DELETE failed: a dropped entry just makes the next read ask the table
        // again.
        for (auto it = m_prefs.begin(); it != m_prefs.end();) {
            if (likeMatchesPrefix(it.key(), prefix))
                it = m_prefs.erase(it);
            else
                ++it;
        }
        ++m_cacheGeneration;
    });
}

void ZRLibraryMetadataStore::deleteRowsOfKeys(const QStringList& keys, bool local)
{
    // Keys are bound, one placeholder each: a key is data, never SQL (in
    // double quotes SQLite would read a key named like a column as that
    // column, and "key IN (key)" matches every row).
    for (qsizetype start = 0; start < keys.size(); start += keysPerDeletion) {
        // The last chunk may be shorter: 1200 keys run as statements of 500, 500 and 200 keys. An
        // empty list runs none.
        const QStringList chunk = keys.mid(start, keysPerDeletion);
        QStringList placeholders;
        QVariantList arguments;
        for (const QString& key : chunk) {
            placeholders.append(QStringLiteral("?"));
            arguments.append(key);
        }
        executeSQL(QStringLiteral("DELETE FROM %1 WHERE key IN (%2);")
                       .arg(tableName(local), placeholders.join(QLatin1Char(','))),
            arguments);
    }
}

void ZRLibraryMetadataStore::removeMetadataValuesForKeyPrefix(const QString& prefix)
{
    // Works from the cached keys, unlike removeMetadataValuesWithKeyPrefix, which matches rows.
    // Case is ignored for all letters here, not just ASCII ones, and an empty prefix matches each
    // cached key.
    const QString lowerPrefix = prefix.toLower();
    const bool suspended = isSuspended();
    // The suspended path runs no SQL and goes without the transaction lock. Otherwise the lock is
    // held to the end of the method, so it covers the deletions below as well.
    std::unique_lock<std::recursive_mutex> lock(transactionRecursiveLock(), std::defer_lock);
    if (!suspended)
        lock.lock();
    QStringList kept;
    onMetadataQueue([&] {
        QSet<QString> seen;
        // A key found in either cache is removed from both tables; the set keeps a key held by
        // both from being listed twice.
        for (const MetadataCache* cache : {&m_prefs, &m_localPrefs}) {
            for (auto it = cache->cbegin(); it != cache->cend(); ++it) {
                if (it.key().toLower().startsWith(lowerPrefix) && !seen.contains(it.key())) {
                    seen.insert(it.key());
                    kept.append(it.key());
                }
            }
        }
        if (kept.isEmpty())
            return;
        for (const bool local : {false, true}) {
            for (const QString& key : std::as_const(kept)) {
                if (suspended) {
                    // Marked as missing, as in removeMetadataForKey, so the old rows do not answer
                    // before the pass deletes them.
                    cacheFor(local).insert(key, std::nullopt);
                    pendingFor(local).deleted.insert(key);
                } else {
                    cacheFor(local).remove(key);
                    pendingFor(local).deleted.remove(key);
                }
                pendingFor(local).written.remove(key);
            }
        }
        ++m_cacheGeneration;
    });
    if (kept.isEmpty() || suspended)
        return;
    deleteRowsOfKeys(kept, true);
    deleteRowsOfKeys(kept, false);
}

void ZRLibraryMetadataStore::clearMetadataCache()
{
    onMetadataQueue([&] {
        m_prefs.clear();
        m_prefs.reserve(50);
        m_localPrefs.clear();
        // A read that began before the clearing sees the new number and does not put its row into
        // the emptied cache.
        ++m_cacheGeneration;
    });
}

// --- Deferred writing

void ZRLibraryMetadataStore::processDeferredMetadataWrites()
{
    // Removals first, then writes, LocalMetadata before Metadata; each kind in
    // its own transaction. The keys are taken inside the transaction, whose
    // lock a running write or removal holds too, so a key changed meanwhile is
    // either done with or not yet queued.
    const auto removals = [this](bool local) {
        bool any = false;
        // Avoids opening a transaction when nothing is queued.
        onMetadataQueue([&] { any = !pendingFor(local).deleted.isEmpty(); });
        if (!any)
            return;
        QStringList keys;
        const bool committed = transaction([&] {
            onMetadataQueue([&] { keys = pendingFor(local).deleted.values(); });
            // A hash set has no fixed order; sorting makes the statements run in the same order
            // for the same keys.
            keys.sort();
            for (const QString& key : std::as_const(keys))
                executeSQL(QStringLiteral("DELETE FROM %1 WHERE key = ?;").arg(tableName(local)), {key});
            return true;
        });
        // Keys leave the queue only after the commit, so a pass that was rolled back is repeated
        // by the next one.
        if (committed) {
            onMetadataQueue([&] {
                for (const QString& key : std::as_const(keys))
                    pendingFor(local).deleted.remove(key);
            });
        }
    };
    const auto writes = [this](bool local) {
        bool any = false;
        onMetadataQueue([&] { any = !pendingFor(local).written.isEmpty(); });
        if (!any)
            return;
        QStringList keys;
        const bool committed = transaction([&] {
            // The entries are copied out under the metadata lock, so that the inserts can run
            // without holding it.
            QList<std::pair<QString, QVariantMap>> rows;
            onMetadataQueue([&] {
                keys = pendingFor(local).written.values();
                keys.sort();
                const MetadataCache& cache = cacheFor(local);
                for (const QString& key : std::as_const(keys)) {
                    // A key removed again while suspended has nothing to write.
                    const std::optional<QVariantMap> entry = cache.value(key);
                    if (entryHasContent(entry))
                        rows.append({key, *entry});
                }
            });
            for (const auto& [key, entry] : std::as_const(rows)) {
                const QVariant value = entry.value(valueKey);
                const QVariant data = entry.value(dataKey);
                _setMetadata(value.isValid() ? value.toString() : QString(), key,
                    data.isValid() ? data.toByteArray() : QByteArray(), local);
            }
            return true;
        });
        // Removes the keys of this pass by name, including those that had no content to write.
        if (committed) {
            onMetadataQueue([&] {
                for (const QString& key : std::as_const(keys))
                    pendingFor(local).written.remove(key);
            });
        }
    };
    // A key written while suspended is in both queues: its old rows are deleted here, then the new
    // one is inserted. With the order reversed, the removal would delete the row just written.
    removals(true);
    removals(false);
    writes(true);
    writes(false);
}

void ZRLibraryMetadataStore::processDeferredWrites()
{
    processDeferredMetadataWrites();
    processDeferredObjectWrites();
}

void ZRLibraryMetadataStore::processDeferredWritesAndReschedule()
{
    // The next pass is scheduled even while suspended, so queued changes are picked up by a pass
    // after the coordinator resumes.
    if (!isSuspended())
        processDeferredWrites();
    scheduleDeferredWritePass();
}

// --- Identifiers

QString ZRLibraryMetadataStore::globalID()
{
    // The base class keeps the id once known. An empty result is not final: the next call looks it
    // up again.
    const QString cached = ZRPersistentStoreCoordinator::globalID();
    if (!cached.isEmpty())
        return cached;
    const QString stored = metadataValueForKey(ZRLibraryGlobalIDKey);
    ZRPersistentStoreCoordinator::setGlobalID(stored);
    return stored;
}

void ZRLibraryMetadataStore::setGlobalID(const QString& globalID)
{
    ZRPersistentStoreCoordinator::setGlobalID(globalID);
    // Goes through setMetadataValue, so an empty id removes the stored row.
    setMetadataValue(globalID, ZRLibraryGlobalIDKey);
}

void ZRLibraryMetadataStore::setGlobalIDTransiently(const QString& globalID)
{
    if (globalID.isEmpty())
        return;
    ZRPersistentStoreCoordinator::setGlobalID(globalID);
    // Cache and base class answer with this id, but nothing is written or queued, so the table
    // keeps the id it had.
    onMetadataQueue([&] {
        m_prefs.insert(ZRLibraryGlobalIDKey, QVariantMap{{valueKey, globalID}});
        ++m_cacheGeneration;
    });
}

bool ZRLibraryMetadataStore::refreshGlobalID(ZRError* error)
{
    // A failed read must end here. Taken for "no id", it would give a library that is merely busy
    // a new identity.
    const std::optional<QString> read = readMetadataValue(ZRLibraryGlobalIDKey, false, error);
    if (!read)
        return false;
    const QString stored = *read;
    // Set even when empty, so an id remembered from before does not outlive the stored one.
    ZRPersistentStoreCoordinator::setGlobalID(stored);
    if (stored.isEmpty())
        setGlobalID(newGlobalID());
    return true;
}

QString ZRLibraryMetadataStore::newGlobalID()
{
    return zr::uuid();
}

// Sources in order: the remembered id, the creator row, the name of the root folder, the first
// device in changeLog, a new id. The result is kept in memory only; nothing here writes it to the
// database.
QString ZRLibraryMetadataStore::localID()
{
    {
        // Released again before the queries, so the lock is not held during database work.
        const std::lock_guard lock(m_localIDLock);
        if (!m_localID.isEmpty())
            return m_localID;
    }
    QString found;
    const std::shared_ptr<ZRSQLiteDatabase> database = db();
    const bool open = database && database->isOpen();
    if (open) {
        // The newest row, as every metadata read takes it.
        const std::shared_ptr<ZRSQLiteResultSet> rows = database->executeQuery(
            QStringLiteral("SELECT value FROM LocalMetadata WHERE key = 'db_creator_id' ORDER BY ROWID DESC LIMIT 1;"));
        if (rows && rows->hasContent())
            found = rows->firstResult().value(valueKey).toString();
    }
    if (found.isEmpty()) {
        // The local root folder is named "<host id>__<local id>" and holds the
        // library package, which holds the database file.
        const QStringList components
            = QDir::fromNativeSeparators(databasePath()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // With "/data/hostA__7F3/Library.tomely3/Database.tomelydb" the third component from the
        // end is "hostA__7F3" and the id is "7F3". A name such as "a__b__c" splits into three
        // parts and is not used.
        if (components.size() >= 3) {
            const QStringList parts = components.at(components.size() - 3).split(QStringLiteral("__"));
            if (parts.size() == 2 && !parts.at(1).isEmpty())
                found = parts.at(1);
        }
    }
    // Reached only when row and folder gave nothing; the lookup of the columns comes first, so the
    // query runs only if changeLog is known to have some.
    if (found.isEmpty() && open && columnsForEntity(QStringLiteral("changeLog"))) {
        const std::shared_ptr<ZRSQLiteResultSet> rows
            = database->executeQuery(QStringLiteral("SELECT DISTINCT device FROM changeLog ORDER BY ROWID ASC"));
        if (rows && rows->hasContent())
            found = rows->firstResult().value(QStringLiteral("device")).toString();
    }
    if (found.isEmpty())
        found = newLocalID();
    const std::lock_guard lock(m_localIDLock);
    // Another thread may have finished first. Its id stays, so all callers of this store get the
    // same one even if two new ids were made.
    if (m_localID.isEmpty())
        m_localID = found;
    return m_localID;
}

QString ZRLibraryMetadataStore::refreshLocalID()
{
    // Without forgetting first, localID would return the remembered id and never look at the
    // database.
    forgetLocalID();
    return localID();
}

void ZRLibraryMetadataStore::forgetLocalID()
{
    const std::lock_guard lock(m_localIDLock);
    m_localID.clear();
}

QString ZRLibraryMetadataStore::newLocalID()
{
    const std::shared_ptr<const ZRBundle> app = ZRBundle::appBundle();
    // In a test container each call gives a different id, so several stores in one process can act
    // as separate machines.
    if (app && app->isTestContainer())
        return zr::uuid();
    LocalIDGuard& guard = localIDGuard();
    const std::lock_guard lock(guard.lock);
    // Otherwise the first call makes the id and later ones repeat it, so new libraries opened in
    // one process agree on it.
    if (guard.identifier.isEmpty())
        guard.identifier = zr::uuid();
    return guard.identifier;
}

void ZRLibraryMetadataStore::resetNewLocalID()
{
    LocalIDGuard& guard = localIDGuard();
    const std::lock_guard lock(guard.lock);
    // Affects the next new id only; a store that already remembers its local id keeps it until
    // forgetLocalID.
    guard.identifier.clear();
}
