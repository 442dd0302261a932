#include "ZRFoundation/model/records/ZRLinkRows.h"

#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteResultSet.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteStatement.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteValues.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"

#include <algorithm>
#include <compare>
#include <functional>
#include <numeric>
#include <vector>

namespace {

// Hands each row, while the statement sits on it, to a reader of its
// columns by position.
class RowReader : public ZRSQLiteResultSet {
public:
    RowReader(const std::shared_ptr<ZRSQLiteStatement>& statement, std::function<void(const RowReader&)> read)
        : ZRSQLiteResultSet(statement)
        , m_read(std::move(read))
    {
    }

protected:
    void collectCurrentRow() override { m_read(*this); }

private:
    std::function<void(const RowReader&)> m_read;
};

// Runs the query through the connection's cached statement; false when it
// could not be prepared or a step failed.
bool readRows(ZRPersistentStoreCoordinator& coordinator, const QString& sql, const QVariantList& arguments,
    const std::function<void(const RowReader&)>& read)
{
    if (!coordinator.isDatabaseOpen())
        return false;
    const std::shared_ptr<ZRSQLiteDatabase> database = coordinator.db();
    if (!database)
        return false;
    // The fill runs here, on the statement's queue, so that its outcome is
    // known; the query itself then has nothing left to fill.
    bool read_ = false;
    database->executeQuery(sql, arguments, [&](const std::shared_ptr<ZRSQLiteStatement>& statement) {
        RowReader rows(statement, read);
        read_ = rows.populateResultsForExecutionWithArguments(arguments);
        return std::shared_ptr<ZRSQLiteResultSet>();
    });
    return read_;
}

ZRAuthorLinkRow linkOf(const RowReader& row, int first)
{
    return {row._stringForColumnIndex(first), row._longLongIntForColumnIndex(first + 1),
        row._longLongIntForColumnIndex(first + 2), row._boolForColumnIndex(first + 3)};
}

const QString linksOfRoleSQL = QStringLiteral(
    "SELECT author_id, type, priority, is_primary FROM OrderedAuthor WHERE object_id = ? AND type = ? ORDER BY priority, ROWID");
const QString keywordsOfTypeSQL
    = QStringLiteral("SELECT keyword_id FROM KeywordItem WHERE object_id = ? AND type = ? ORDER BY priority, ROWID");
// Many publications' rows, in table order: sorting them by publication in
// the statement would cost more than reading them. Each publication's share
// is put in order afterwards.
const QString linksOfPublicationsSQL
    = QStringLiteral("SELECT object_id, ROWID, priority IS NULL, priority, author_id, type, priority, is_primary "
                     "FROM OrderedAuthor WHERE %1")
          .arg(zr::storage::inBoundTextList(QStringLiteral("object_id")));
const QString itemsOfPublicationsSQL
    = QStringLiteral("SELECT object_id, ROWID, priority IS NULL, priority, keyword_id, type FROM KeywordItem WHERE %1")
          .arg(zr::storage::inBoundTextList(QStringLiteral("object_id")));
// The first column of a row's own values in those statements.
constexpr int firstValueColumn = 4;

// ORDER BY priority, ROWID: a NULL priority first, then by number.
struct RowOrder {
    bool hasPriority;
    qint64 priority;
    qint64 rowID;
    auto operator<=>(const RowOrder&) const = default;
};

template <typename Row> struct PublicationRows {
    QList<Row> rows;
    QList<RowOrder> order;
};

template <typename Row> QList<Row> inOrder(PublicationRows<Row>& read)
{
    if (std::is_sorted(read.order.cbegin(), read.order.cend()))
        return std::move(read.rows);
    std::vector<qsizetype> positions(size_t(read.rows.size()));
    std::iota(positions.begin(), positions.end(), qsizetype(0));
    std::sort(positions.begin(), positions.end(),
        [&](qsizetype a, qsizetype b) { return read.order.at(a) < read.order.at(b); });
    QList<Row> sorted;
    sorted.reserve(read.rows.size());
    for (const qsizetype position : positions)
        sorted.append(std::move(read.rows[position]));
    return sorted;
}

// An entry for every publication, each with its rows by priority then row
// id.
template <typename Row>
std::optional<QHash<QString, QList<Row>>> rowsOfPublications(ZRPersistentStoreCoordinator& coordinator,
    const QString& sql, const QStringList& publications, Row (*rowOf)(const RowReader&))
{
    QHash<QString, qsizetype> indexOf;
    indexOf.reserve(publications.size());
    for (const QString& uuid : publications)
        indexOf.insert(uuid, indexOf.size());
    std::vector<PublicationRows<Row>> read(size_t(indexOf.size()));
    if (!publications.isEmpty()) {
        // A publication's rows mostly follow each other in the table: its
        // entry is looked up again only when another publication's row came
        // between.
        QByteArray lastUUID;
        PublicationRows<Row>* last = nullptr;
        const bool done
            = readRows(coordinator, sql, {zr::storage::boundTextList(publications)}, [&](const RowReader& row) {
                  const char* uuid = row.utf8StringForColumnIndex(0);
                  if (!uuid)
                      return;
                  if (!last || lastUUID != uuid) {
                      lastUUID = uuid;
                      const auto found = indexOf.constFind(QString::fromUtf8(lastUUID));
                      last = found == indexOf.cend() ? nullptr : &read[size_t(*found)];
                  }
                  if (!last)
                      return;
                  last->order.append({!row._boolForColumnIndex(2), row._longLongIntForColumnIndex(3),
                      row._longLongIntForColumnIndex(1)});
                  last->rows.append(rowOf(row));
              });
        if (!done)
            return std::nullopt;
    }
    QHash<QString, QList<Row>> rows;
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
    if (!readRows(coordinator, linksOfRoleSQL, {publication, role},
            [&](const RowReader& row) { links.append(linkOf(row, 0)); }))
        return std::nullopt;
    return links;
}

std::optional<QStringList> keywordIDsOfItemType(
    ZRPersistentStoreCoordinator& coordinator, const QString& publication, qint64 type)
{
    QStringList keywords;
    if (!readRows(coordinator, keywordsOfTypeSQL, {publication, type},
            [&](const RowReader& row) { keywords.append(row._stringForColumnIndex(0)); }))
        return std::nullopt;
    return keywords;
}

std::optional<QHash<QString, QList<ZRAuthorLinkRow>>> authorLinkRowsOfPublications(
    ZRPersistentStoreCoordinator& coordinator, const QStringList& publications)
{
    return rowsOfPublications<ZRAuthorLinkRow>(coordinator, linksOfPublicationsSQL, publications,
        [](const RowReader& row) { return linkOf(row, firstValueColumn); });
}

std::optional<QHash<QString, QList<ZRKeywordItemRow>>> keywordItemRowsOfPublications(
    ZRPersistentStoreCoordinator& coordinator, const QStringList& publications)
{
    return rowsOfPublications<ZRKeywordItemRow>(coordinator, itemsOfPublicationsSQL, publications,
        [](const RowReader& row) {
            return ZRKeywordItemRow{
                row._stringForColumnIndex(firstValueColumn), row._longLongIntForColumnIndex(firstValueColumn + 1)};
        });
}

} // namespace zr::model
