// Which changes of the library are worth sending to other computers.

#include "ZRFoundation/storage/library/ZRSimpleLibraryStoreCoordinator.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "ZRFoundation/sync/merge/ZRMergeContext.h"
#include "ZRFoundation/sync/merge/ZRRevisionControl.h"
#include "platform/core/ZRLog.h"

// The set is built once, at the first call, from the column list that RevisionControl also binds
// in its own query, so both judge a change by the same columns.
const QSet<QString>& ZRMergeContext::uninterestingUpdatedFields()
{
    static const QSet<QString> fields = [] {
        QSet<QString> names;
        for (const auto& column : ZRAssets::RevisionControl::uninterestingColumns())
            names.insert(QString::fromStdString(column));
        return names;
    }();
    return fields;
}

// Joins the names as quoted SQL literals, such as 'updated_at','read_status'. The order of a QSet
// is not fixed, which does not matter inside IN (...). Names are not escaped, so a column name
// holding a quote would break the statement.
const QString& ZRMergeContext::uninterestingUpdatedFieldsString()
{
    static const QString list = [] {
        QStringList quoted;
        for (const QString& field : uninterestingUpdatedFields())
            quoted.append(QStringLiteral("'%1'").arg(field));
        return quoted.join(QLatin1Char(','));
    }();
    return list;
}

// Answers the ids that RevisionControl finds for changes made by this library's own device. An
// empty result can also mean that there was no store or no open database.
QStringList ZRMergeContext::dbRevisionsWithInterestingChanges(const QStringList& revisions, const QString&, ZRError*)
{
    if (revisions.isEmpty())
        return {};
    const auto store = defaultMergeContext()->persistentLibraryStoreCoordinator();
    const auto database = store ? store->db() : nullptr;
    if (!database)
        return {};
    std::vector<std::string> list;
    list.reserve(std::size_t(revisions.size()));
    for (const QString& revision : revisions)
        list.push_back(revision.toStdString());
    QStringList found;
    for (const auto& revision : ZRAssets::RevisionControl::revisionsWithInterestingChanges(
             database->databaseHandle(), list, store->localID().toStdString()))
        found.append(QString::fromStdString(revision));
    return found;
}

// False means either no interesting change or a failed query; only the latter fills the error.
bool ZRMergeContext::interestingChangesHappenedSince(
    const QDateTime& date, ZRError* error, const std::shared_ptr<ZRSimpleLibraryStoreCoordinator>& coordinator)
{
    if (!coordinator)
        return false;
    // The inner SELECT picks updates of uninteresting columns and the outer one counts the rest. A
    // row without a modColumn is not picked by IN, so it counts as interesting. The fixed column
    // list is pasted in once, while date and device are bound.
    static const QString statement = QStringLiteral(
        "SELECT COUNT(*) AS count FROM changeLog WHERE modifiedDate >= ? AND device = ? AND ROWID NOT IN (SELECT "
        "ROWID FROM changeLog WHERE modifiedDate >= ? AND device = ? AND modType = 2 AND modColumn IN (%1))")
                                         .arg(uninterestingUpdatedFieldsString());
    // Fractions are kept: 1500 ms becomes 1.5 seconds.
    const double seconds = double(date.toMSecsSinceEpoch()) / 1000.0;
    const QString device = coordinator->localID();
    ZRError failure;
    // Date and device are each given twice, once for the outer SELECT and once for the inner one.
    const auto rows = coordinator->executeQuery(statement, {seconds, device, seconds, device}, &failure);
    if (!rows) {
        zrSetError(error, failure);
        ZRLogError(QStringLiteral("ERROR! Could not determine if interesting changes happened since %1: %2")
                .arg(seconds, 0, 'f')
                .arg(failure.debugDescription()));
        return false;
    }
    const qint64 count = rows->isEmpty() ? 0 : rows->first().value(QStringLiteral("count")).toLongLong();
    const bool exist = count != 0;
    ZRLogInfo(QStringLiteral("Changes exist: %1 (%2)").arg(count).arg(int(exist)));
    return exist;
}
