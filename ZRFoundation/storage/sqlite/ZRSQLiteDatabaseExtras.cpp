// Schema and row operations of ZRSQLiteDatabase: callers pass table names,
// column lists and values, and every value travels as a bound "?" parameter.
// The statement texts only vary with the table and column names, so each
// distinct shape is prepared once and then served from the statement cache.

#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"

#include "ZRFoundation/storage/sqlite/ZRSQLiteResultSet.h"
#include "platform/core/ZRError.h"
#include "platform/core/ZRLog.h"

namespace {

// The text starts with its own space, so callers append it directly after the table name: "a = ?"
// gives " WHERE a = ?". An empty criterion gives no clause, and the statement then covers every
// row; for updateTable and deleteFromTable that means the whole table.
QString wherePart(const QString& criterium)
{
    return criterium.isEmpty() ? QString() : QStringLiteral(" WHERE %1").arg(criterium);
}

// A count of 3 gives "?, ?, ?", one mark for each value to bind.
QString placeholders(qsizetype count)
{
    QStringList marks;
    marks.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        marks.append(QStringLiteral("?"));
    return marks.join(QLatin1String(", "));
}

} // namespace

// A query that cannot be prepared and one without rows both give an empty list, so callers cannot
// tell them apart. A row lacking the column adds an empty string, which keeps the list as long as
// the result.
QStringList ZRSQLiteDatabase::columnOfQuery(const QString& sql, const QString& column)
{
    QStringList values;
    if (const std::shared_ptr<ZRSQLiteResultSet> resultSet = executeQuery(sql)) {
        for (const QVariantMap& row : resultSet->results())
            values.append(row.value(column).toString());
    }
    return values;
}

QStringList ZRSQLiteDatabase::tables()
{
    // SQLite takes a double-quoted word that matches no column as a string, so "table" here is a
    // value. Views have another type and are left out.
    return columnOfQuery(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = \"table\""), QStringLiteral("name"));
}

QStringList ZRSQLiteDatabase::allIndexes()
{
    // This includes the indexes SQLite makes by itself for UNIQUE columns, such as the one on
    // ZRSQLiteRowUUID from createTableWithName.
    return columnOfQuery(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = \"index\""), QStringLiteral("name"));
}

QStringList ZRSQLiteDatabase::columnsForTable(const QString& table)
{
    return columnOfQuery(QStringLiteral("PRAGMA table_info(%1);").arg(table), QStringLiteral("name"));
}

QStringList ZRSQLiteDatabase::datatypesForTable(const QString& table)
{
    return columnOfQuery(QStringLiteral("PRAGMA table_info(%1);").arg(table), QStringLiteral("type"));
}

QStringList ZRSQLiteDatabase::indexedColumnsForTable(const QString& table)
{
    // The strings are index names, for instance T_c_IDX for an index made by addIndexForColumn on
    // column c of table T.
    return columnOfQuery(QStringLiteral("PRAGMA index_list(%1);").arg(table), QStringLiteral("name"));
}

bool ZRSQLiteDatabase::createTableWithName(const QString& table)
{
    if (table.isEmpty())
        return false;
    // An INTEGER PRIMARY KEY column is SQLite's own row id under another name, so the id an
    // insertion reports is the value of this column.
    return executeSQL(QStringLiteral("CREATE TABLE %1 (%2 INTEGER PRIMARY KEY);").arg(table, ZRSQLiteRowID));
}

bool ZRSQLiteDatabase::createTableWithName(const QString& table, const QStringList& columns, const QStringList& types)
{
    if (table.isEmpty() || columns.size() != types.size())
        return false;
    QString columnList;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        // Each piece brings its leading comma because the key column stands before it: column a of
        // type TEXT adds ", a TEXT". An empty list therefore still gives valid SQL. The key column
        // must not be listed by the caller, since a duplicate column name makes the statement
        // fail.
        columnList += QStringLiteral(", %1 %2%3")
                          .arg(columns.at(i), types.at(i),
                              columns.at(i) == ZRSQLiteRowUUID ? QStringLiteral(" UNIQUE NOT NULL") : QString());
    }
    return executeSQL(
        QStringLiteral("CREATE TABLE %1 (%2 INTEGER PRIMARY KEY %3);").arg(table, ZRSQLiteRowID, columnList));
}

bool ZRSQLiteDatabase::removeTableWithName(const QString& table)
{
    if (table.isEmpty())
        return false;
    // Without IF EXISTS, dropping a missing table fails and answers false. SQLite drops the
    // table's indexes along with it.
    return executeSQL(QStringLiteral("DROP TABLE %1;").arg(table));
}

bool ZRSQLiteDatabase::addColumnWithName(const QString& column, const QString& table, const QString& type)
{
    if (column.isEmpty() || table.isEmpty() || type.isEmpty())
        return false;
    // The type goes in as written, so it may carry a DEFAULT clause. ZRSQLiteRowUUID gets no added
    // constraint here, unlike in createTableWithName.
    return executeSQL(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3;").arg(table, column, type));
}

bool ZRSQLiteDatabase::removeColumnWithName(const QString& column, const QString& table)
{
    return false;
}

bool ZRSQLiteDatabase::addIndexForColumn(const QString& column, const QString& table, bool unique)
{
    if (column.isEmpty() || table.isEmpty())
        return false;
    // Index names are shared by the whole database, so the table name is part of them: column c of
    // T gives T_c_IDX. removeIndexForColumn builds the same name, so both formats must change
    // together. Creation fails if the index exists, or if a unique one meets duplicate values.
    const QString format = unique ? QStringLiteral("CREATE UNIQUE INDEX %1_%2_IDX ON %1 (%2);")
                                  : QStringLiteral("CREATE INDEX %1_%2_IDX ON %1 (%2);");
    return executeSQL(format.arg(table, column));
}

bool ZRSQLiteDatabase::removeIndexForColumn(const QString& column, const QString& table)
{
    if (column.isEmpty() || table.isEmpty())
        return false;
    return executeSQL(QStringLiteral("DROP INDEX %1_%2_IDX;").arg(table, column));
}

std::shared_ptr<ZRSQLiteResultSet> ZRSQLiteDatabase::selectFromTable(const QString& table,
    const std::optional<QStringList>& columns, const QString& criterium, const QVariantList& criteriumValues,
    const QString& sortOrder, const QVariantList& sortValues, const QString& limit, const QVariantList& limitValues)
{
    // A missing column list is refused, whereas an empty one selects all columns.
    if (table.isEmpty() || !columns)
        return nullptr;
    const QString columnList = columns->isEmpty() ? QStringLiteral("*") : columns->join(QLatin1String(", "));
    // One arg call fills all places in a single pass, so a "%2" inside a criterion, say in a LIKE
    // pattern, stays as it is. Chained calls would replace it.
    const QString sql = QStringLiteral("SELECT %1 FROM %2%3%4%5;")
                            .arg(columnList, table, wherePart(criterium),
                                sortOrder.isEmpty() ? QString() : QStringLiteral(" ORDER BY %1").arg(sortOrder),
                                limit.isEmpty() ? QString() : QStringLiteral(" LIMIT %1").arg(limit));
    // Values bind by position, so they are joined in the order of the clauses. Criterion "a = ?"
    // with 5 and limit "?" with 10 give "WHERE a = ? LIMIT ?" bound to 5, then 10.
    return executeQuery(sql, criteriumValues + sortValues + limitValues);
}

std::shared_ptr<ZRSQLiteResultSet> ZRSQLiteDatabase::selectFromTable(const QString& table,
    const std::optional<QStringList>& columns, const QString& criterium, const QString& sortOrder, const QString& limit)
{
    // No values are passed on, so this form suits clauses without "?" marks.
    return selectFromTable(table, columns, criterium, {}, sortOrder, {}, limit, {});
}

std::shared_ptr<ZRSQLiteResultSet> ZRSQLiteDatabase::selectRowWithUID(
    const QVariant& rowUID, const QString& table, const std::optional<QStringList>& columns)
{
    if (!rowUID.isValid())
        return nullptr;
    return selectFromTable(
        table, columns, QStringLiteral("%1 = ?").arg(ZRSQLiteRowID), {rowUID}, QString(), {}, QStringLiteral("1"), {});
}

std::optional<qint64> ZRSQLiteDatabase::countForTable(
    const QString& table, const QString& joins, const QString& criterium, const QVariantList& criteriumValues)
{
    if (table.isEmpty())
        return std::nullopt;
    // The joins text must bring its own JOIN keywords, as it is placed right after the table name.
    const QString sql = joins.isEmpty()
        ? QStringLiteral("SELECT count(*) FROM %1%2;").arg(table, wherePart(criterium))
        : QStringLiteral("SELECT count(*) FROM %1 %2 %3;").arg(table, joins, wherePart(criterium));
    // The result column has no alias, so SQLite names it after the expression; the key read below
    // must match the spelling in the SQL. A query that cannot be prepared also counts as 0, and
    // only an empty table name gives no value.
    const std::shared_ptr<ZRSQLiteResultSet> resultSet = executeQuery(sql, criteriumValues);
    // Read as 64 bits: a count is never cut to its low 32 bits.
    return resultSet ? resultSet->firstResult().value(QStringLiteral("count(*)")).toLongLong() : 0;
}

std::optional<qint64> ZRSQLiteDatabase::countForTable(
    const QString& table, const QString& criterium, const QVariantList& criteriumValues)
{
    return countForTable(table, QString(), criterium, criteriumValues);
}

qint64 ZRSQLiteDatabase::insertIntoTable(const QString& table, const QStringList& columns, const QVariantList& values)
{
    // Refused arguments answer 0 and a failed statement answers ZRSQLiteNotFound, so callers have
    // to check for both.
    if (table.isEmpty() || columns.isEmpty() || columns.size() != values.size())
        return 0;
    const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3);")
                            .arg(table, columns.join(QLatin1String(", ")), placeholders(columns.size()));
    qint64 rowID = ZRSQLiteNotFound;
    ZRError error;
    // This executeSQL form hands back the row id but leaves logging to its caller, hence the log
    // line here.
    if (!executeSQL(sql, values, &rowID, &error)) {
        ZRLogError(QStringLiteral("DB ERROR: %1").arg(error.debugDescription()));
        return ZRSQLiteNotFound;
    }
    return rowID;
}

bool ZRSQLiteDatabase::updateTable(const QString& table, const QStringList& columns, const QVariantList& values,
    const QString& criterium, const QVariantList& criteriumValues)
{
    if (table.isEmpty() || columns.isEmpty() || columns.size() != values.size())
        return false;
    QStringList assignments;
    assignments.reserve(columns.size());
    for (const QString& column : columns)
        assignments.append(QStringLiteral("%1 = ?").arg(column));
    const QString sql
        = QStringLiteral("UPDATE %1 SET %2%3;").arg(table, assignments.join(QLatin1String(", ")), wherePart(criterium));
    // The SET marks come before those of WHERE, so the new values go first: setting a to 1 where b
    // is 2 binds 1, then 2. True means the statement ran, even if no row matched.
    return executeSQL(sql, values + criteriumValues);
}

bool ZRSQLiteDatabase::updateRowWithUID(
    const QVariant& rowUID, const QString& table, const QStringList& columns, const QVariantList& values)
{
    // Only a variant without any value is refused; a row id of 0 passes and simply matches no row
    // if none has it.
    if (!rowUID.isValid())
        return false;
    return updateTable(table, columns, values, QStringLiteral("%1 = ?").arg(ZRSQLiteRowID), {rowUID});
}

bool ZRSQLiteDatabase::deleteFromTable(
    const QString& table, const QString& criterium, const QVariantList& criteriumValues)
{
    if (table.isEmpty())
        return false;
    // An empty criterion removes all rows but leaves the table and its indexes in place. Deleting
    // nothing still answers true.
    return executeSQL(QStringLiteral("DELETE FROM %1%2;").arg(table, wherePart(criterium)), criteriumValues);
}

bool ZRSQLiteDatabase::deleteRowWithUID(const QVariant& rowUID, const QString& table)
{
    if (!rowUID.isValid())
        return false;
    return deleteFromTable(table, QStringLiteral("%1 = ?").arg(ZRSQLiteRowID), {rowUID});
}
