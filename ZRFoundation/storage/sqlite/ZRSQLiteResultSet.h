#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

class ZRSQLiteDatabase;
class ZRSQLiteStatement;
struct sqlite3_stmt;

// The rows of one query, each a map of column name to value: INTEGER as
// qint64, FLOAT as double, TEXT as QString, BLOB as QByteArray; NULL columns
// are left out. A result set is filled once and then read; it keeps its
// connection alive but not its statement.
class ZRSQLiteResultSet {
public:
    explicit ZRSQLiteResultSet(const std::shared_ptr<ZRSQLiteStatement>& statement);
    virtual ~ZRSQLiteResultSet();
    ZRSQLiteResultSet(const ZRSQLiteResultSet&) = delete;
    ZRSQLiteResultSet& operator=(const ZRSQLiteResultSet&) = delete;

    static std::shared_ptr<ZRSQLiteResultSet> resultSetWithStatement(
        const std::shared_ptr<ZRSQLiteStatement>& statement);

    // Binds the arguments and steps the statement to its end, collecting every
    // row. NO when binding failed or a step failed; the rows read before a
    // failure stay.
    bool populateResultsForExecutionWithArguments(const QVariantList& arguments);

    const QList<QVariantMap>& results() const { return m_results; }
    // Empty maps when there is no row.
    QVariantMap firstResult() const;
    QVariantMap lastResult() const;
    virtual qsizetype count() const { return m_results.size(); }
    bool hasContent() const { return count() > 0; }
    bool isEmpty() const { return count() == 0; }
    // The last step answered a row (the fill stopped before the end).
    bool hasMoreResults() const;
    QString query() const;
    virtual QString description() const;

    std::shared_ptr<ZRSQLiteDatabase> db() const { return m_db; }
    std::shared_ptr<ZRSQLiteStatement> statement() const { return m_statement.lock(); }

    // The current row, read by column index (0-based) or by name; meaningful
    // only while the statement sits on a row, that is during the fill. A name
    // that is not a result column reads as NULL.
    int _intForColumnIndex(int index) const;
    qint64 _longForColumnIndex(int index) const;
    qint64 _longLongIntForColumnIndex(int index) const;
    bool _boolForColumnIndex(int index) const;
    double _doubleForColumnIndex(int index) const;
    // Null strings, dates and data for NULL or a negative index.
    QString _stringForColumnIndex(int index) const;
    QDateTime _dateForColumnIndex(int index) const;
    QByteArray _dataForColumnIndex(int index) const;
    // Over SQLite's own buffer: valid only until the statement moves on.
    QByteArray _dataNoCopyForColumnIndex(int index) const;
    bool _columnIndexIsNull(int index) const;
    const char* utf8StringForColumnIndex(int index) const;

    int _intForColumn(const QString& name) const;
    qint64 _longForColumn(const QString& name) const;
    qint64 _longLongIntForColumn(const QString& name) const;
    bool _boolForColumn(const QString& name) const;
    double _doubleForColumn(const QString& name) const;
    QString _stringForColumn(const QString& name) const;
    QDateTime _dateForColumn(const QString& name) const;
    QByteArray _dataForColumn(const QString& name) const;
    QByteArray _dataNoCopyForColumn(const QString& name) const;
    bool _columnIsNull(const QString& name) const;
    const char* utf8StringForColumnName(const QString& name) const;

    // The current row as a map (empty when every column is NULL); nothing when
    // the row has no columns.
    std::optional<QVariantMap> _populatedResult() const;

protected:
    // Adds the current row to the results (the subclass adds objects instead).
    virtual void collectCurrentRow();
    virtual void clearResults();
    sqlite3_stmt* statementHandle() const;
    int columnIndexForName(const QString& name) const;

private:
    std::shared_ptr<ZRSQLiteDatabase> m_db;
    std::weak_ptr<ZRSQLiteStatement> m_statement;
    QList<QVariantMap> m_results;
};
