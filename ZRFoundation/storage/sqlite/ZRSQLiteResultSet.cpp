/*
 * Runs a statement and keeps the rows it yields as name-to-value maps, and offers typed reads of
 * the row the statement currently stands on. A run clears the old rows, binds the arguments and
 * steps to the end; a subclass changes what a row becomes by overriding collectCurrentRow. The
 * statement is held weakly, so it is locked for each access and a lost one reads as no data. The
 * by-name readers resolve an index and pass it to the by-index ones.
 */
#include "ZRFoundation/storage/sqlite/ZRSQLiteResultSet.h"

#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteStatement.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteValues.h"
#include "platform/core/ZRLog.h"

#include <sqlite3.h>

ZRSQLiteResultSet::ZRSQLiteResultSet(const std::shared_ptr<ZRSQLiteStatement>& statement)
    : m_db(statement ? statement->database() : nullptr)
    , m_statement(statement)
{ }

ZRSQLiteResultSet::~ZRSQLiteResultSet() = default;

std::shared_ptr<ZRSQLiteResultSet> ZRSQLiteResultSet::resultSetWithStatement(
    const std::shared_ptr<ZRSQLiteStatement>& statement)
{
    return std::make_shared<ZRSQLiteResultSet>(statement);
}

// False when the statement is gone, binding failed or the last step returned an error. Rows
// collected before a failed step stay in the set, so false can come with a partial result.
bool ZRSQLiteResultSet::populateResultsForExecutionWithArguments(const QVariantList& arguments)
{
    clearResults();
    const std::shared_ptr<ZRSQLiteStatement> statement = m_statement.lock();
    if (!statement)
        return false;
    bool answer = true;
    int lastResult = SQLITE_OK;
    const auto fill = [&] {
        if (!statement->_bindArguments(arguments)) {
            answer = false;
            return;
        }
        while (statement->_step())
            collectCurrentRow();
        // Read inside the use: the statement's own code, not the connection's,
        // which another thread's statement may have replaced meanwhile.
        lastResult = statement->lastStepResult();
    };
    statement->registeredUse(std::cref(fill));
    // The failed step already ran the fatal-error check; checking again here
    // would announce one damaged file twice.
    if (lastResult != SQLITE_OK && lastResult != SQLITE_DONE)
        answer = false;
    return answer;
}

QVariantMap ZRSQLiteResultSet::firstResult() const
{
    return m_results.isEmpty() ? QVariantMap() : m_results.first();
}

QVariantMap ZRSQLiteResultSet::lastResult() const
{
    return m_results.isEmpty() ? QVariantMap() : m_results.last();
}

bool ZRSQLiteResultSet::hasMoreResults() const
{
    const std::shared_ptr<ZRSQLiteStatement> statement = m_statement.lock();
    return statement && statement->lastStepResult() == SQLITE_ROW;
}

QString ZRSQLiteResultSet::query() const
{
    const std::shared_ptr<ZRSQLiteStatement> statement = m_statement.lock();
    return statement ? statement->query() : QString();
}

QString ZRSQLiteResultSet::description() const
{
    QStringList rows;
    for (const QVariantMap& row : m_results)
        rows.append(zr::storage::descriptionOfValue(row));
    return QStringLiteral("<ZRSQLiteResultSet: 0x%1> %2 results:\n%3")
        .arg(quintptr(this), 0, 16)
        .arg(count())
        .arg(rows.join(QLatin1Char('\n')));
}

// The overridable step of a run. The object-building subclass replaces it as a whole, because its
// own _populatedResult returns another type and only hides the one here.
void ZRSQLiteResultSet::collectCurrentRow()
{
    if (std::optional<QVariantMap> row = _populatedResult())
        m_results.append(std::move(*row));
}

void ZRSQLiteResultSet::clearResults()
{
    m_results.clear();
}

// The lock ends with this call, so the raw handle is good only while someone else keeps the
// statement alive. populateResultsForExecutionWithArguments holds such a reference during a run.
sqlite3_stmt* ZRSQLiteResultSet::statementHandle() const
{
    const std::shared_ptr<ZRSQLiteStatement> statement = m_statement.lock();
    return statement ? statement->statementHandle() : nullptr;
}

int ZRSQLiteResultSet::columnIndexForName(const QString& name) const
{
    const std::shared_ptr<ZRSQLiteStatement> statement = m_statement.lock();
    return statement ? statement->_columnIndexForName(name) : -1;
}

std::optional<QVariantMap> ZRSQLiteResultSet::_populatedResult() const
{
    const std::shared_ptr<ZRSQLiteStatement> statement = m_statement.lock();
    sqlite3_stmt* const handle = statement ? statement->statementHandle() : nullptr;
    const int columns = handle ? sqlite3_data_count(handle) : 0;
    if (columns < 1) {
        ZRLogInfo(QStringLiteral("Warning:There seem to be no columns in this set."));
        return std::nullopt;
    }
    // The statement keeps its column names, so a row's keys share their text
    // instead of decoding it anew for every row.
    const QStringList names = statement->columnNameToIndexMap();
    QVariantMap row;
    // A value that comes back invalid leaves its key out of the map. Columns of the same name
    // share one key: values 1 and 2 under id leave id = 2.
    for (int i = 0; i < columns && i < names.size(); ++i) {
        QVariant value = zr::storage::columnValue(handle, i);
        if (value.isValid())
            row.insert(names.at(i), std::move(value));
    }
    return row;
}

// Out-of-range and negative indexes read as NULL, as SQLite answers them.
namespace {

// sqlite3_data_count is 0 when the statement stands on no row, so reads before the first step or
// after the last also count as unreadable.
bool isReadable(sqlite3_stmt* handle, int index)
{
    return handle && index >= 0 && index < sqlite3_data_count(handle);
}

} // namespace

// SQLite keeps only the low 32 bits here: 4294967297 reads as 1. Row ids and other wide values
// need _longForColumnIndex.
int ZRSQLiteResultSet::_intForColumnIndex(int index) const
{
    sqlite3_stmt* const handle = statementHandle();
    return isReadable(handle, index) ? sqlite3_column_int(handle, index) : 0;
}

qint64 ZRSQLiteResultSet::_longForColumnIndex(int index) const
{
    sqlite3_stmt* const handle = statementHandle();
    return isReadable(handle, index) ? qint64(sqlite3_column_int64(handle, index)) : 0;
}

qint64 ZRSQLiteResultSet::_longLongIntForColumnIndex(int index) const
{
    return _longForColumnIndex(index);
}

bool ZRSQLiteResultSet::_boolForColumnIndex(int index) const
{
    return _intForColumnIndex(index) != 0;
}

double ZRSQLiteResultSet::_doubleForColumnIndex(int index) const
{
    sqlite3_stmt* const handle = statementHandle();
    return isReadable(handle, index) ? sqlite3_column_double(handle, index) : 0.0;
}

QString ZRSQLiteResultSet::_stringForColumnIndex(int index) const
{
    sqlite3_stmt* const handle = statementHandle();
    // The type is asked before the text, because reading a value as text may convert it and leave
    // its type undefined.
    if (!isReadable(handle, index) || sqlite3_column_type(handle, index) == SQLITE_NULL)
        return {};
    // The size is asked after the text, so it counts the UTF-8 bytes just returned: a stored
    // number 42 gives 2. Passing it also keeps embedded zero characters.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(handle, index));
    return QString::fromUtf8(text, sqlite3_column_bytes(handle, index));
}

QDateTime ZRSQLiteResultSet::_dateForColumnIndex(int index) const
{
    sqlite3_stmt* const handle = statementHandle();
    if (!isReadable(handle, index) || sqlite3_column_type(handle, index) == SQLITE_NULL)
        return {};
    return zr::storage::dateFromTimeInterval(sqlite3_column_double(handle, index));
}

// Makes a deep copy that stays valid after the statement moves on. An empty BLOB has no bytes
// pointer in SQLite and comes out as a null array, just like NULL; _columnIndexIsNull tells the
// two apart.
QByteArray ZRSQLiteResultSet::_dataForColumnIndex(int index) const
{
    sqlite3_stmt* const handle = statementHandle();
    if (!isReadable(handle, index) || sqlite3_column_type(handle, index) == SQLITE_NULL)
        return {};
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(handle, index));
    return QByteArray(bytes, sqlite3_column_bytes(handle, index));
}

// Wraps SQLite's own memory without copying. The array, and copies sharing its data, are usable
// only until the statement steps, resets or is finalized, or the same column is read as another
// type.
QByteArray ZRSQLiteResultSet::_dataNoCopyForColumnIndex(int index) const
{
    sqlite3_stmt* const handle = statementHandle();
    if (!isReadable(handle, index) || sqlite3_column_type(handle, index) == SQLITE_NULL)
        return {};
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(handle, index));
    return QByteArray::fromRawData(bytes, sqlite3_column_bytes(handle, index));
}

bool ZRSQLiteResultSet::_columnIndexIsNull(int index) const
{
    sqlite3_stmt* const handle = statementHandle();
    return !isReadable(handle, index) || sqlite3_column_type(handle, index) == SQLITE_NULL;
}

// The pointer belongs to SQLite and must not be freed; it lasts no longer than the current row.
// Null stands for NULL or an unreadable column.
const char* ZRSQLiteResultSet::utf8StringForColumnIndex(int index) const
{
    sqlite3_stmt* const handle = statementHandle();
    if (!isReadable(handle, index) || sqlite3_column_type(handle, index) == SQLITE_NULL)
        return nullptr;
    return reinterpret_cast<const char*>(sqlite3_column_text(handle, index));
}

// The name is looked up on each call, so a loop over many rows does less work with the index
// resolved once. A negative index gives 0, which looks the same as a stored 0.
int ZRSQLiteResultSet::_intForColumn(const QString& name) const
{
    return _intForColumnIndex(columnIndexForName(name));
}

qint64 ZRSQLiteResultSet::_longForColumn(const QString& name) const
{
    return _longForColumnIndex(columnIndexForName(name));
}

qint64 ZRSQLiteResultSet::_longLongIntForColumn(const QString& name) const
{
    return _longLongIntForColumnIndex(columnIndexForName(name));
}

bool ZRSQLiteResultSet::_boolForColumn(const QString& name) const
{
    return _boolForColumnIndex(columnIndexForName(name));
}

double ZRSQLiteResultSet::_doubleForColumn(const QString& name) const
{
    return _doubleForColumnIndex(columnIndexForName(name));
}

QString ZRSQLiteResultSet::_stringForColumn(const QString& name) const
{
    return _stringForColumnIndex(columnIndexForName(name));
}

QDateTime ZRSQLiteResultSet::_dateForColumn(const QString& name) const
{
    return _dateForColumnIndex(columnIndexForName(name));
}

QByteArray ZRSQLiteResultSet::_dataForColumn(const QString& name) const
{
    return _dataForColumnIndex(columnIndexForName(name));
}

QByteArray ZRSQLiteResultSet::_dataNoCopyForColumn(const QString& name) const
{
    return _dataNoCopyForColumnIndex(columnIndexForName(name));
}

// True as well when the name resolves to a negative index, so true alone doesn't prove that a
// stored NULL was read.
bool ZRSQLiteResultSet::_columnIsNull(const QString& name) const
{
    return _columnIndexIsNull(columnIndexForName(name));
}

const char* ZRSQLiteResultSet::utf8StringForColumnName(const QString& name) const
{
    return utf8StringForColumnIndex(columnIndexForName(name));
}
