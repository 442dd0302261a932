/*
 * Checks what a result set holds after a query has run: the type and value kept for each column,
 * how NULLs and empty results look, and what remains after a failure. Most cases go through
 * executeQuery, which returns a filled result set. Those about failing fills instead take a
 * statement from statementForQuery, wrap it with resultSetWithStatement and call
 * populateResultsForExecutionWithArguments, because they need both its return value and the rows
 * left behind. A subclass hooks into the fill to read columns while the statement still stands on
 * a row.
 */
#include "ZRFoundation/storage/sqlite/ZRSQLiteResultSet.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteStatement.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteValues.h"
#include "tests/storage/StorageTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zr::test::storage;

namespace {

// Equals 1099511627783. Its low 32 bits are just 7, so a value cut to 32 bits shows up as 7
// instead of passing unnoticed.
constexpr qint64 beyond32Bits = (qint64(1) << 40) + 7;

TEST(ZRSQLiteResultSet, RowsAreMapsOfColumnValuesWithoutTheNullColumns)
{
    auto database = openDatabase();
    auto rows = database->executeQuery(
        QStringLiteral("SELECT ? AS big, 2.5 AS real, 'text' AS text, x'00ff' AS blob, NULL AS absent, -1 AS small"),
        {beyond32Bits});
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->count(), 1);
    const QVariantMap row = rows->firstResult();
    // QVariantMap sorts its keys, so the expected names are alphabetical and not in SELECT order.
    // The column "absent" is missing because its value is NULL.
    EXPECT_EQ(row.keys(),
        (QStringList{QStringLiteral("big"), QStringLiteral("blob"), QStringLiteral("real"), QStringLiteral("small"),
            QStringLiteral("text")}));
    EXPECT_EQ(row.value(QStringLiteral("big")).metaType(), QMetaType::fromType<qint64>());
    EXPECT_EQ(row.value(QStringLiteral("big")).toLongLong(), beyond32Bits) << "INTEGER values keep all 64 bits";
    EXPECT_EQ(row.value(QStringLiteral("small")).toLongLong(), -1);
    EXPECT_EQ(row.value(QStringLiteral("real")).metaType(), QMetaType::fromType<double>());
    EXPECT_EQ(row.value(QStringLiteral("real")).toDouble(), 2.5);
    EXPECT_EQ(row.value(QStringLiteral("text")).toString(), QStringLiteral("text"));
    // The length is given because the first byte is zero; without it the QByteArray would end
    // there and be empty.
    EXPECT_EQ(row.value(QStringLiteral("blob")).toByteArray(), QByteArray("\x00\xff", 2));
}

// A list of texts bound as one value reads back through json_each as the
// very texts in their order, whatever characters they hold.
TEST(ZRSQLiteResultSet, ABoundTextListReadsBackAsItsTextsInOrder)
{
    auto database = openDatabase();
    std::vector<QStringList> lists = {
        {},
        {QStringLiteral("P-1"), QString(), QStringLiteral("8C1F0A2B-77E1-4D2A-9F00-1A2B3C4D5E6F"), QStringLiteral("")},
    };
    // Each text that JSON writes otherwise than it stands, among plain ones.
    for (const QString& special : {QStringLiteral("say \"hi\""), QStringLiteral("back\\slash"),
             QStringLiteral("tab\there"), QStringLiteral("line\nbreak"), QStringLiteral("caf\u00e9 \U0001F600"),
             QString(QChar(0x01)), QString(QChar(0x7f)), QStringLiteral("{\"not\": [\"json\"]}")})
        lists.push_back({QStringLiteral("P-1"), special, QStringLiteral("P-2")});
    for (const QStringList& texts : lists) {
        // For an array, json_each uses the element's position as key, so ordering by it restores
        // the list order. The empty list gives no rows, and "read" stays empty.
        const auto rows = database->executeQuery(
            QStringLiteral("SELECT value FROM json_each(?) ORDER BY key"), {zr::storage::boundTextList(texts)});
        ASSERT_TRUE(rows);
        QStringList read;
        for (const QVariantMap& row : rows->results())
            read.append(row.value(QStringLiteral("value")).toString());
        // Qt compares a null QString equal to an empty one, so the QString() entry may come back
        // as either.
        EXPECT_EQ(read, texts) << texts.join(u'|').toStdString();
    }
}

TEST(ZRSQLiteResultSet, ARowOfNullsIsAnEmptyMapNotAMissingRow)
{
    auto database = openDatabase();
    auto rows = database->executeQuery(QStringLiteral("SELECT NULL AS a UNION ALL SELECT 1"));
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->count(), 2);
    // The map is empty although the row exists; the count of 2 is what shows that the NULL row was
    // kept.
    EXPECT_TRUE(rows->firstResult().isEmpty());
    EXPECT_EQ(rows->lastResult().value(QStringLiteral("a")).toInt(), 1);
    EXPECT_FALSE(rows->hasMoreResults());
    EXPECT_TRUE(rows->description().contains(QStringLiteral(" 2 results:\n")));
}

TEST(ZRSQLiteResultSet, AnEmptyResultHasNoFirstOrLastRow)
{
    auto database = openDatabase();
    ASSERT_TRUE(database->executeSQL(QStringLiteral("CREATE TABLE t (a)")));
    auto rows = database->executeQuery(QStringLiteral("SELECT a FROM t"));
    ASSERT_TRUE(rows);
    EXPECT_TRUE(rows->isEmpty());
    EXPECT_FALSE(rows->hasContent());
    // The same empty map that a row of NULLs gives, so callers need isEmpty() or count() to tell
    // the two apart.
    EXPECT_TRUE(rows->firstResult().isEmpty());
    EXPECT_EQ(rows->query(), QStringLiteral("SELECT a FROM t"));
}

TEST(ZRSQLiteResultSet, AFailingStepEndsTheFillWithTheRowsReadSoFar)
{
    auto database = openDatabase();
    ASSERT_TRUE(database->executeSQL(QStringLiteral("CREATE TABLE t (ROWID INTEGER PRIMARY KEY, a)")));
    ASSERT_TRUE(database->executeSQL(QStringLiteral("INSERT INTO t VALUES (1, -5)")));
    // The smallest 64-bit integer. It stores without trouble, but abs() of it overflows, so the
    // error comes while stepping to the second row and not while preparing.
    ASSERT_TRUE(database->executeSQL(QStringLiteral("INSERT INTO t VALUES (2, -9223372036854775807 - 1)")));
    auto statement
        = ZRSQLiteStatement::statementForQuery(QStringLiteral("SELECT abs(a) AS b FROM t ORDER BY ROWID"), database);
    ASSERT_TRUE(statement);
    auto rows = ZRSQLiteResultSet::resultSetWithStatement(statement);
    // The fill reports failure yet keeps what it had: row 1 gave abs(-5) = 5 before row 2 failed.
    EXPECT_FALSE(rows->populateResultsForExecutionWithArguments({}));
    ASSERT_EQ(rows->count(), 1);
    EXPECT_EQ(rows->firstResult().value(QStringLiteral("b")).toInt(), 5);
}

TEST(ZRSQLiteResultSet, TooFewArgumentsFailTheFillWithoutSteppingAndWithoutStaleBindings)
{
    auto database = openDatabase();
    const QString query = QStringLiteral("SELECT ? AS a");
    // Leaves the cached statement having run with 7 bound, so a leftover binding would be there to
    // find when the same text is run below without arguments.
    ASSERT_EQ(database->executeQuery(query, {7})->firstResult().value(QStringLiteral("a")).toInt(), 7);
    auto statement = ZRSQLiteStatement::statementForQuery(query, database);
    auto rows = ZRSQLiteResultSet::resultSetWithStatement(statement);
    EXPECT_FALSE(rows->populateResultsForExecutionWithArguments({}));
    // SQLite treats an unbound parameter as NULL, so a single step would have produced one row. No
    // row at all means neither the old 7 nor a NULL was run.
    EXPECT_TRUE(rows->isEmpty());
}

// Reads the typed accessors while the statement sits on each row.
class AccessorProbe : public ZRSQLiteResultSet {
public:
    using ZRSQLiteResultSet::ZRSQLiteResultSet;
    // Replaced on each collected row, so it ends up describing the last one. The test below relies
    // on the positions, 0 to 15.
    QVariantList seen;

protected:
    void collectCurrentRow() override
    {
        // The values are taken before the statement moves on. The no-copy data is compared on the
        // spot and the UTF-8 pointer is turned into a QString, so the list keeps no pointer into
        // the row.
        seen = {_longForColumn(QStringLiteral("big")), _intForColumn(QStringLiteral("big")),
            _longLongIntForColumnIndex(0), _boolForColumn(QStringLiteral("flag")),
            _doubleForColumn(QStringLiteral("real")), _stringForColumn(QStringLiteral("text")),
            _stringForColumn(QStringLiteral("missing")).isNull(), _dateForColumn(QStringLiteral("real")),
            _dataForColumn(QStringLiteral("blob")),
            _dataNoCopyForColumn(QStringLiteral("blob")) == QByteArray("\x01\x02", 2),
            _columnIsNull(QStringLiteral("absent")), _columnIsNull(QStringLiteral("text")), _columnIndexIsNull(-1),
            QString::fromUtf8(utf8StringForColumnName(QStringLiteral("text"))),
            utf8StringForColumnName(QStringLiteral("absent")) == nullptr,
            _dateForColumn(QStringLiteral("absent")).isNull()};
        ZRSQLiteResultSet::collectCurrentRow();
    }
};

TEST(ZRSQLiteResultSet, TypedAccessorsReadTheCurrentRowByIndexAndName)
{
    auto database = openDatabase();
    // The last argument is a factory that makes executeQuery build the probe around its statement
    // in place of a plain result set; the downcast below depends on it.
    auto rows = database->executeQuery(
        QStringLiteral("SELECT ? AS big, 1 AS flag, 1500000000.5 AS real, 'h\u00e9' AS text, x'0102' AS blob, "
                       "NULL AS absent"),
        {beyond32Bits},
        [](const std::shared_ptr<ZRSQLiteStatement>& statement) { return std::make_shared<AccessorProbe>(statement); });
    ASSERT_TRUE(rows);
    const QVariantList seen = static_cast<AccessorProbe&>(*rows).seen;
    ASSERT_EQ(seen.size(), 16);
    EXPECT_EQ(seen[0].toLongLong(), beyond32Bits);
    EXPECT_EQ(seen[1].toInt(), 7) << "the 32-bit accessor keeps only the low bits";
    EXPECT_EQ(seen[2].toLongLong(), beyond32Bits);
    EXPECT_TRUE(seen[3].toBool());
    EXPECT_EQ(seen[4].toDouble(), 1500000000.5);
    EXPECT_EQ(seen[5].toString(), QStringLiteral("h\u00e9"));
    // An unknown column name reads as a null string.
    EXPECT_TRUE(seen[6].toBool());
    // Dates are read as seconds since the epoch with a fraction: 1500000000.5 becomes
    // 1500000000500 milliseconds, in UTC.
    EXPECT_EQ(seen[7].toDateTime(), QDateTime::fromMSecsSinceEpoch(1500000000500, Qt::UTC));
    EXPECT_EQ(seen[8].toByteArray(), QByteArray("\x01\x02", 2));
    EXPECT_TRUE(seen[9].toBool());
    EXPECT_TRUE(seen[10].toBool());
    EXPECT_FALSE(seen[11].toBool());
    // Index -1 counts as NULL. It is also the index that _columnIndexForName gives for an unknown
    // name.
    EXPECT_TRUE(seen[12].toBool());
    EXPECT_EQ(seen[13].toString(), QStringLiteral("h\u00e9"));
    EXPECT_TRUE(seen[14].toBool());
    EXPECT_TRUE(seen[15].toBool());
}

} // namespace
