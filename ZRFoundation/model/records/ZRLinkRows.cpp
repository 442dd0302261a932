#include "ZRFoundation/model/records/ZRLinkRows.h"

#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteResultSet.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteStatement.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteValues.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"

#include <sqlite3.h>

#include <algorithm>
#include <compare>
#include <deque>
#include <functional>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// The row a statement sits on, read by column position with SQLite's own
// calls: the columns are those of the statements below.
class Row {
public:
    explicit Row(sqlite3_stmt* handle)
        : m_handle(handle)
    {
    }
    bool isNull(int column) const { return sqlite3_column_type(m_handle, column) == SQLITE_NULL; }
    qint64 integer(int column) const { return sqlite3_column_int64(m_handle, column); }
    // Null for NULL.
    const char* utf8(int column, qsizetype* size) const
    {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_handle, column));
        *size = text ? sqlite3_column_bytes(m_handle, column) : 0;
        return text;
    }

private:
    sqlite3_stmt* m_handle;
};

// Hands each row, while the statement sits on it, to a reader.
class RowReader : public ZRSQLiteResultSet {
public:
    RowReader(const std::shared_ptr<ZRSQLiteStatement>& statement, std::function<void(const Row&)> read)
        : ZRSQLiteResultSet(statement)
        , m_read(std::move(read))
    {
    }

protected:
    void collectCurrentRow() override
    {
        if (sqlite3_stmt* const handle = statementHandle())
            m_read(Row(handle));
    }

private:
    std::function<void(const Row&)> m_read;
};

// Runs the query through the connection's cached statement; false when it
// could not be prepared or a step failed.
bool readRows(ZRPersistentStoreCoordinator& coordinator, const QString& sql, const QVariantList& arguments,
    const std::function<void(const Row&)>& read)
{
    if (!coordinator.isDatabaseOpen())
        return false;
    const std::shared_ptr<ZRSQLiteDatabase> database = coordinator.db();
    if (!database)
        return false;
    // The fill runs here, on the statement's queue, so that its outcome is
    // known; the query itself then has nothing left to fill.
    bool done = false;
    database->executeQuery(sql, arguments, [&](const std::shared_ptr<ZRSQLiteStatement>& statement) {
        RowReader rows(statement, read);
        done = rows.populateResultsForExecutionWithArguments(arguments);
        return std::shared_ptr<ZRSQLiteResultSet>();
    });
    return done;
}

// One text per distinct value read, shared by every row that carries it: a
// list's links name the same few thousand authors over and over.
class TextPool {
public:
    // Null for NULL.
    QString text(const Row& row, int column)
    {
        qsizetype size = 0;
        const char* utf8 = row.utf8(column, &size);
        if (!utf8)
            return {};
        const std::string_view key(utf8, size_t(size));
        if (const auto found = m_texts.find(key); found != m_texts.end())
            return found->second;
        QString made = QString::fromUtf8(utf8, size);
        // A deque never moves what it holds: the key's view stays valid.
        const std::string& kept = m_keys.emplace_back(key);
        m_texts.emplace(std::string_view(kept), made);
        return made;
    }

private:
    std::deque<std::string> m_keys;
    std::unordered_map<std::string_view, QString> m_texts;
};

// Every statement reads the publication, the row id and the priority first,
// then the row's own values.
constexpr int publicationColumn = 0;
constexpr int rowIDColumn = 1;
constexpr int priorityColumn = 2;
constexpr int firstValueColumn = 3;

ZRAuthorLinkRow linkOf(const Row& row, TextPool& texts)
{
    return {texts.text(row, firstValueColumn), row.integer(firstValueColumn + 1), row.integer(priorityColumn),
        row.integer(firstValueColumn + 2) != 0};
}

ZRKeywordItemRow itemOf(const Row& row, TextPool& texts)
{
    return {texts.text(row, firstValueColumn), row.integer(firstValueColumn + 1)};
}

const QString linksOfRoleSQL
    = QStringLiteral("SELECT object_id, ROWID, priority, author_id, type, is_primary FROM OrderedAuthor "
                     "WHERE object_id = ? AND type = ? ORDER BY priority, ROWID");
const QString keywordsOfTypeSQL = QStringLiteral("SELECT object_id, ROWID, priority, keyword_id, type FROM KeywordItem "
                                                 "WHERE object_id = ? AND type = ? ORDER BY priority, ROWID");
// Many publications' rows, in table order: sorting them by publication in
// the statement would cost more than reading them. Each publication's share
// is put in order afterwards.
const QString linksSQL = QStringLiteral("SELECT object_id, ROWID, priority, author_id, type, is_primary FROM OrderedAuthor");
const QString itemsSQL = QStringLiteral("SELECT object_id, ROWID, priority, keyword_id, type FROM KeywordItem");
const QString ofListedPublications
    = QStringLiteral(" WHERE %1").arg(zr::storage::inBoundTextList(QStringLiteral("object_id")));

// Whether the publications are at least half of the library's (by its
// highest row id, which counts deleted rows too): then the whole table is
// read, the other publications' rows dropped as they come, since walking
// the table costs less than looking every publication up in its index.
bool isMostOfTheLibrary(ZRPersistentStoreCoordinator& coordinator, qsizetype count)
{
    const std::shared_ptr<ZRSQLiteDatabase> database = coordinator.db();
    const std::shared_ptr<ZRSQLiteResultSet> rows
        = database ? database->executeQuery(QStringLiteral("SELECT MAX(ROWID) AS last FROM Publication")) : nullptr;
    if (!rows || rows->isEmpty())
        return false;
    const qint64 last = rows->firstResult().value(QStringLiteral("last")).toLongLong();
    return last > 0 && qint64(count) * 2 >= last;
}

// ORDER BY priority, ROWID: a NULL priority first, then by number.
struct RowOrder {
    bool hasPriority;
    qint64 priority;
    qint64 rowID;
    auto operator<=>(const RowOrder&) const = default;
};

template <typename Item> struct PublicationRows {
    QList<Item> rows;
    QList<RowOrder> order;
};

template <typename Item> QList<Item> inOrder(PublicationRows<Item>& read)
{
    if (std::is_sorted(read.order.cbegin(), read.order.cend()))
        return std::move(read.rows);
    std::vector<qsizetype> positions(size_t(read.rows.size()));
    std::iota(positions.begin(), positions.end(), qsizetype(0));
    std::sort(positions.begin(), positions.end(),
        [&](qsizetype a, qsizetype b) { return read.order.at(a) < read.order.at(b); });
    QList<Item> sorted;
    sorted.reserve(read.rows.size());
    for (const qsizetype position : positions)
        sorted.append(std::move(read.rows[position]));
    return sorted;
}

// An entry for every publication, each with its rows by priority then row
// id; `table` reads every row of the table.
template <typename Item>
std::optional<QHash<QString, QList<Item>>> rowsOfPublications(ZRPersistentStoreCoordinator& coordinator,
    const QString& table, const QStringList& publications, Item (*itemOf)(const Row&, TextPool&))
{
    QHash<QString, qsizetype> indexOf;
    indexOf.reserve(publications.size());
    for (const QString& uuid : publications)
        indexOf.insert(uuid, indexOf.size());
    std::vector<PublicationRows<Item>> read(size_t(indexOf.size()));
    if (!publications.isEmpty()) {
        // A publication's rows mostly follow each other in the table: its
        // entry is looked up again only when another publication's row came
        // between.
        TextPool texts;
        std::string lastUUID;
        bool lookedUp = false;
        PublicationRows<Item>* last = nullptr;
        const bool whole = isMostOfTheLibrary(coordinator, indexOf.size());
        const bool done = readRows(coordinator, whole ? table : table + ofListedPublications,
            whole ? QVariantList() : QVariantList{zr::storage::boundTextList(publications)}, [&](const Row& row) {
                  qsizetype size = 0;
                  const char* uuid = row.utf8(publicationColumn, &size);
                  if (!uuid)
                      return;
                  if (const std::string_view key(uuid, size_t(size)); !lookedUp || key != lastUUID) {
                      lastUUID = key;
                      lookedUp = true;
                      const auto found = indexOf.constFind(QString::fromUtf8(uuid, size));
                      last = found == indexOf.cend() ? nullptr : &read[size_t(*found)];
                  }
                  if (!last)
                      return;
                  last->order.append(
                      {!row.isNull(priorityColumn), row.integer(priorityColumn), row.integer(rowIDColumn)});
                  last->rows.append(itemOf(row, texts));
              });
        if (!done)
            return std::nullopt;
    }
    QHash<QString, QList<Item>> rows;
    rows.reserve(indexOf.size());
    for (auto it = indexOf.cbegin(); it != indexOf.cend(); ++it)
        rows.insert(it.key(), inOrder(read[size_t(it.value())]));
    return rows;
}

} // namespace

namespace zr::model {

std::optional<QList<ZRAuthorLinkRow>> authorLinkRowsOfRole(
    ZRPersistentStoreCoordinator& coordinator, const QString& publication, qint64 role)
{
    QList<ZRAuthorLinkRow> links;
    TextPool texts;
    if (!readRows(coordinator, linksOfRoleSQL, {publication, role},
            [&](const Row& row) { links.append(linkOf(row, texts)); }))
        return std::nullopt;
    return links;
}

std::optional<QStringList> keywordIDsOfItemType(
    ZRPersistentStoreCoordinator& coordinator, const QString& publication, qint64 type)
{
    QStringList keywords;
    TextPool texts;
    if (!readRows(coordinator, keywordsOfTypeSQL, {publication, type},
            [&](const Row& row) { keywords.append(itemOf(row, texts).keywordID); }))
        return std::nullopt;
    return keywords;
}

std::optional<QHash<QString, QList<ZRAuthorLinkRow>>> authorLinkRowsOfPublications(
    ZRPersistentStoreCoordinator& coordinator, const QStringList& publications)
{
    return rowsOfPublications<ZRAuthorLinkRow>(coordinator, linksSQL, publications, &linkOf);
}

std::optional<QHash<QString, QList<ZRKeywordItemRow>>> keywordItemRowsOfPublications(
    ZRPersistentStoreCoordinator& coordinator, const QStringList& publications)
{
    return rowsOfPublications<ZRKeywordItemRow>(coordinator, itemsSQL, publications, &itemOf);
}

} // namespace zr::model
