// Replaying a merged change log. A merge (or the import of a previous-version
// library) writes rows behind the back of the live objects: the controllers'
// identity maps still hold the old values and nobody has been told. The
// replay reads the change-log rows of the applied revisions, refreshes or
// loads the objects they name through their controllers, and posts the
// model-change notifications a local edit would have posted, marked with
// source 1 so that observers can tell them from local edits.

#include "ZRFoundation/storage/library/ZRSimpleLibraryStoreCoordinator.h"

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/model/object/ZRManagedObjectClass.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublicationsControllerInterface.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "platform/core/ZRLog.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"

#include <mutex>
#include <QCoreApplication>
#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <utility>

namespace {

const QString closedDatabaseWarning = QStringLiteral("WARNING! Trying to replay changes on a closed database!");
// Links are replayed after the objects they join.
const QStringList replayedLinkEntities{QStringLiteral("OrderedAuthor"), QStringLiteral("CollectionItem")};
// Replayed changes are told apart from local edits by this source.
constexpr quint32 replaySource = 1;

// The sync layer's progress announcement, posted while replayed containers
// are recounted.
const QString syncProgressUpdatedNotification = QStringLiteral("ZRRemoteLibraryManagerSyncProgressUpdated");
const QString syncStatusObjectKey = QStringLiteral("ZRRemoteLibraryManagerSyncNotificationKeyStatusObject");

// DISTINCT works on the pair of identifier and time, so an object deleted twice at different times
// gives two rows. replayMergedDeletionsWithQuery needs both times to find the later one.
const QString deletionsQuery = QStringLiteral("SELECT DISTINCT modUUID, modifiedDate FROM changeLog WHERE dbRevision "
                                              "IN (%1) AND modTable = ? AND modType = ?");
const QString insertionsQuery = QStringLiteral(
    "SELECT modUUID, modifiedDate FROM changeLog WHERE dbRevision IN (%1) AND modTable = ? AND modType = ?");
// Has no closing semicolon because it is placed inside the parentheses of another SELECT, which
// loads the rows themselves.
const QString insertionsSubQuery
    = QStringLiteral("SELECT modUUID FROM changeLog WHERE dbRevision IN (%1) AND modTable = ? AND modType = ?");
// A row names one changed column, so an object with three changed columns can come back as three
// rows; replayMergedUpdatesWithSQL gathers them by identifier.
const QString updatesQuery = QStringLiteral("SELECT modUUID, modColumn, modifiedDate FROM changeLog WHERE dbRevision "
                                            "IN (%1) AND modTable = ? AND modType = ? ORDER BY modUUID;");
// A table name cannot be bound as a parameter, so %2 is replaced in the text by an entity name
// from replayableEntities(). That must happen before the revision list is written into %1.
const QString updatesRowQuery
    = QStringLiteral("SELECT * FROM %2 WHERE uuid IN (SELECT DISTINCT modUUID FROM changeLog WHERE dbRevision IN "
                     "(%1) AND modTable = ? AND modType = ? ORDER BY modUUID);");
const QString deletedLinksQuery = QStringLiteral(
    "SELECT DISTINCT modUUID FROM changeLog WHERE dbRevision IN (%1) AND modTable = ? AND modType = ?");
// modType occurs twice, so this query takes three arguments after the revisions: the table, then
// the two event types.
const QString changedLinksSubQuery = QStringLiteral("SELECT DISTINCT modUUID FROM changeLog WHERE dbRevision IN (%1) "
                                                    "AND modTable = ? AND (modType = ? OR modType = ?) ORDER BY "
                                                    "modUUID");
const QString importedRowsQuery
    = QStringLiteral("SELECT DISTINCT modUUID FROM changeLog WHERE modTable = ? AND modType = ?;");

// The revision list of a query is written as "%1"; the other "%" slots are
// filled before it.
QString withRevisionPlaceholders(const QString& query, qsizetype count)
{
    // With a count of 3, "IN (%1)" becomes "IN (?,?,?)". Plain replacement is used instead of
    // arg(), so other percent signs in the query are left alone.
    return QString(query).replace(QStringLiteral("%1"), QStringList(count, QStringLiteral("?")).join(QLatin1Char(',')));
}

// How many revision identifiers one statement can bind next to `otherArguments`:
// the connection's own limit of bound variables.
qsizetype revisionsPerStatement(const ZRPersistentStoreCoordinator& store, qsizetype otherArguments)
{
    // SQLite's smallest default, should the connection have gone meanwhile.
    int limit = 999;
    // A new limit of -1 makes sqlite3_limit report the current value without changing it.
    if (const std::shared_ptr<ZRSQLiteDatabase> database = store.db(); database && database->databaseHandle())
        limit = sqlite3_limit(database->databaseHandle(), SQLITE_LIMIT_VARIABLE_NUMBER, -1);
    // With a limit of 999 and two other arguments, 997 revisions fit into one statement. The floor
    // of 1 matters to forEachRevisionSlice, whose loop advances by this number and would not end
    // with a step of 0.
    return std::max<qsizetype>(1, limit - otherArguments);
}

// Calls `run` with the statement text and its arguments (the revisions, then
// `otherArguments`) once for each slice of revisions that fits one statement.
// Identifiers are always bound: they come from other machines.
template <class Run>
void forEachRevisionSlice(const ZRPersistentStoreCoordinator& store, const QString& query, const QStringList& revisions,
    const QVariantList& otherArguments, Run&& run)
{
    // With 2000 revisions and room for 997, the slices hold 997, 997 and 6. An empty revision list
    // makes no call at all. DISTINCT and ORDER BY hold within one slice, so callers have to expect
    // the same identifier again from a later one.
    const qsizetype sliceSize = revisionsPerStatement(store, otherArguments.size());
    for (qsizetype start = 0; start < revisions.size(); start += sliceSize) {
        const QStringList slice = revisions.mid(start, sliceSize);
        QVariantList arguments;
        arguments.reserve(slice.size() + otherArguments.size());
        for (const QString& revision : slice)
            arguments.append(revision);
        // This appends the values one by one, not the list as a single nested value. They come
        // after the revisions because the placeholders of the revision list stand first in the
        // query; a query with another "?" before that list would bind the wrong values.
        arguments.append(otherArguments);
        run(withRevisionPlaceholders(query, slice.size()), arguments);
    }
}

// The rows of every slice; a slice whose query fails adds nothing.
QList<QVariantMap> rowsForRevisions(ZRPersistentStoreCoordinator& store, const QString& query,
    const QStringList& revisions, const QVariantList& otherArguments)
{
    QList<QVariantMap> rows;
    forEachRevisionSlice(
        store, query, revisions, otherArguments, [&](const QString& sql, const QVariantList& arguments) {
            if (const std::optional<QList<QVariantMap>> sliceRows = store.executeQuery(sql, arguments))
                rows.append(*sliceRows);
        });
    return rows;
}

// The objects of every slice, each once.
ZRManagedObjectList objectsForRevisions(const ZRPersistentStoreCoordinator& store,
    ZRManagedObjectsController& controller, const QString& query, const QStringList& revisions,
    const QVariantList& otherArguments, const ZRSQLiteManagedObjectResultSet::RehydrationFilter& hydrationFilter = {},
    bool hydrate = false)
{
    // Duplicates are recognised by address, which relies on the controller giving the same object
    // for the same row. `objects` owns what `seen` points to, so an address cannot be reused by a
    // different object while the slices are read.
    ZRManagedObjectList objects;
    QSet<const ZRManagedObject*> seen;
    forEachRevisionSlice(
        store, query, revisions, otherArguments, [&](const QString& sql, const QVariantList& arguments) {
            // The filter takes part only when `hydrate` is set; the plain load ignores it.
            const ZRManagedObjectList sliceObjects = hydrate
                ? controller.hydratedObjectsForSQL(sql, hydrationFilter, arguments)
                : controller.objectsForSQL(sql, arguments);
            for (const std::shared_ptr<ZRManagedObject>& object : sliceObjects) {
                if (object && !seen.contains(object.get())) {
                    seen.insert(object.get());
                    objects.append(object);
                }
            }
        });
    return objects;
}

// A replayed author shows its name as the merged row has it.
void refreshAuthorCacheStrings(const std::shared_ptr<ZRManagedObject>& object)
{
    // The comparison asks for exactly ZRAuthor, so an object of a subclass is left as it is. A
    // null object is accepted, which lets callers pass on the result of a lookup unchecked.
    if (object && &object->objectClass() == &ZRAuthor::staticClass())
        std::static_pointer_cast<ZRAuthor>(object)->refreshCacheStrings();
}

// A later time by its full value: single precision would merge times up to
// two minutes apart at present-day dates.
bool isLater(double time, double than)
{
    // Equal times are not later. The callers below therefore let a deletion win over an insertion
    // or update that carries exactly the same time.
    return time > than;
}

std::mutex replayProgressReporterLock;
ZRSimpleLibraryStoreCoordinator::ReplayProgressReporter replayProgressReporter;

void postRecountProgress(float fraction)
{
    const QString status
        = QCoreApplication::translate("ZRSimpleLibraryStoreCoordinator", "Verifying publication sources…");
    ZRSimpleLibraryStoreCoordinator::ReplayProgressReporter reporter;
    {
        // The reporter is copied under the lock and called outside it, so it may itself call
        // setReplayProgressReporter without a deadlock. While a reporter is set, it takes the
        // place of the notification below.
        const std::lock_guard lock(replayProgressReporterLock);
        reporter = replayProgressReporter;
    }
    if (reporter) {
        reporter(status, double(fraction));
        return;
    }
    // Sync progress is a fraction, as the sync status value holds it.
    const QVariantMap statusObject{
        {QStringLiteral("status"), status},
        {QStringLiteral("progress"), double(fraction)},
    };
    ZRNotificationCenter::defaultCenter().postOnMainThread(
        syncProgressUpdatedNotification, QVariant(), {{syncStatusObjectKey, statusObject}});
}

} // namespace

// The reporter is shared by all coordinators of the process. An empty one brings the notification
// back.
void ZRSimpleLibraryStoreCoordinator::setReplayProgressReporter(ReplayProgressReporter reporter)
{
    const std::lock_guard lock(replayProgressReporterLock);
    replayProgressReporter = std::move(reporter);
}

bool ZRSimpleLibraryStoreCoordinator::replayMergedChangelogWithIntent(
    quint32 intent, const QStringList& appliedRevisions)
{
    // A closed database is the one case that gives false here. An empty revision list counts as
    // success, but it is tested after refreshRevisionID, so that call is made in either case.
    if (!isDatabaseOpen()) {
        ZRLogInfo(closedDatabaseWarning);
        return false;
    }
    // Rows written without a revision get one before they are read.
    refreshRevisionID(true, false);
    if (appliedRevisions.isEmpty())
        return true;

    const QVariant coordinator
        = ZRObjectReference::variant(std::static_pointer_cast<ZRPersistentStoreCoordinator>(shared_from_this()));
    const QVariantMap userInfo{
        {ZRManagedObjectNotificationSourceKey, replaySource},
        {ZRManagedObjectNotificationIntentKey, intent},
        {ZRManagedObjectNotificationSourceInstance, coordinator},
    };
    // Local saves wait behind the transaction lock until the replay is over.
    transaction([&] {
        // The three passes of an entity depend on their order. Deletions return their latest
        // times, which the insertions need to drop objects deleted afterwards; updates need both
        // results, so as not to announce an object that is gone or was just announced as new.
        for (const QString& entity : replayableEntities()) {
            const ReplayedDeletions deletions = replayMergedDeletionsWithQuery(
                deletionsQuery, appliedRevisions, {entity, int(ZRTriggerEventTypeDeletion)}, entity, userInfo);
            const QSet<QString> insertions = replayMergedInsertionsWithQuery(insertionsQuery, insertionsSubQuery,
                appliedRevisions, {entity, int(ZRTriggerEventTypeInsertion)}, entity, userInfo, deletions);
            replayMergedUpdatesWithSQL(updatesQuery, QString(updatesRowQuery).replace(QStringLiteral("%2"), entity),
                appliedRevisions, {entity, int(ZRTriggerEventTypeUpdate)}, entity, userInfo, insertions, deletions);
        }
        for (const QString& link : replayedLinkEntities)
            replayLinkChangesForEntity(link, appliedRevisions);
        return true;
    });
    return true;
}

// Unlike replayMergedChangelogWithIntent, this takes the insertions of the whole log, whatever
// their revision, and does not weigh them against deletions. Updates and link changes are not
// replayed.
bool ZRSimpleLibraryStoreCoordinator::replayMergedChangelogInsertions(quint32 intent)
{
    if (!isDatabaseOpen()) {
        ZRLogInfo(closedDatabaseWarning);
        return false;
    }
    refreshRevisionID(true, false);

    const QVariantMap userInfo{
        {ZRManagedObjectNotificationSourceKey, replaySource},
        {ZRManagedObjectNotificationIntentKey, intent},
    };
    const ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    const std::shared_ptr<ZRPersistentStoreCoordinator> self = shared_from_this();
    for (const QString& entity : replayableEntities()) {
        const std::shared_ptr<ZRManagedObjectsController> controller
            = ZRManagedObjectsController::controllerForEntity(entity, self);
        if (!controller)
            continue;
        // Objects the import left unwritten are written before the log is read.
        controller->processDeferredWrites();
        // The query names no revision, so it also finds rows that have not been given one yet.
        // With two bound values it needs no slicing. If it fails, this entity is skipped and the
        // others are still replayed.
        const std::optional<QList<QVariantMap>> rows
            = executeQuery(importedRowsQuery, {entity, int(ZRTriggerEventTypeInsertion)});
        if (!rows)
            continue;
        for (const QVariantMap& row : *rows) {
            const std::shared_ptr<ZRManagedObject> object
                = controller->objectWithUUID(row.value(QStringLiteral("modUUID")).toString());
            refreshAuthorCacheStrings(object);
            zr::postNotificationForImportingManagedObject(center, object, userInfo);
        }
    }
    return true;
}

// The notification names the class and the identifier, not an object, because the row is gone and
// cannot be loaded. The returned map holds the latest deletion time by identifier, for the two
// passes that follow.
ZRSimpleLibraryStoreCoordinator::ReplayedDeletions ZRSimpleLibraryStoreCoordinator::replayMergedDeletionsWithQuery(
    const QString& query, const QStringList& revisions, const QVariantList& queryArgs, const QString& entityTypeName,
    const QVariantMap& userInfo)
{
    const ZRManagedObjectClass* const objectClass = ZRManagedObject::classForEntity(entityTypeName);
    const ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    ReplayedDeletions deletions;
    // One statement answers each (uuid, time) once; slices of revisions may
    // answer the same pair again.
    QSet<std::pair<QString, double>> announced;
    for (const QVariantMap& row : rowsForRevisions(*this, query, revisions, queryArgs)) {
        const QString uuid = row.value(QStringLiteral("modUUID")).toString();
        const double time = row.value(QStringLiteral("modifiedDate")).toDouble();
        // If one object has deletions at 100 and 130, and two slices both report 100, two
        // notifications go out, for 100 and for 130, and the map ends with 130.
        if (announced.contains({uuid, time}))
            continue;
        announced.insert({uuid, time});
        zr::postNotificationForDeletingManagedObjectOfType(center, objectClass, uuid, userInfo);
        // The latest deletion counts, whichever slice found it.
        const auto found = deletions.constFind(uuid);
        if (found == deletions.constEnd() || isLater(time, found.value()))
            deletions.insert(uuid, time);
    }
    return deletions;
}

QSet<QString> ZRSimpleLibraryStoreCoordinator::replayMergedInsertionsWithQuery(const QString& query,
    const QString& subQuery, const QStringList& revisions, const QVariantList& insertionArgs,
    const QString& entityTypeName, const QVariantMap& userInfo, const ReplayedDeletions& deletions)
{
    const std::shared_ptr<ZRManagedObjectsController> controller
        = ZRManagedObjectsController::controllerForEntity(entityTypeName, shared_from_this());
    if (!controller)
        return {};

    // Identifiers are collected first and loaded afterwards, because loading puts the objects into
    // the identity map, and the test for a live object below would then reject them.
    QSet<QString> insertions;
    for (const QVariantMap& row : rowsForRevisions(*this, query, revisions, insertionArgs)) {
        const QString uuid = row.value(QStringLiteral("modUUID")).toString();
        // A live object was made here, or announced already.
        if (uuid.isEmpty() || controller->cachedObjectWithUUID(uuid))
            continue;
        // With a deletion at 130, an insertion at 120 is dropped as outdated, while one at 150 is
        // kept: the object was created again after the deletion.
        const auto deleted = deletions.constFind(uuid);
        if (deleted != deletions.constEnd()
            && !isLater(row.value(QStringLiteral("modifiedDate")).toDouble(), deleted.value()))
            continue;
        insertions.insert(uuid);
    }
    if (insertions.isEmpty())
        return insertions;

    // One statement loads them all; holding them keeps them in the identity map
    // for the lookups below.
    const ZRManagedObjectList loaded = objectsForRevisions(*this, *controller,
        QStringLiteral("SELECT * FROM %1 WHERE uuid IN (%2)").arg(entityTypeName, subQuery), revisions, insertionArgs);
    const ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    for (const QString& uuid : std::as_const(insertions)) {
        const std::shared_ptr<ZRManagedObject> object = controller->objectWithUUID(uuid);
        // The log can name an object whose row no longer exists. It is not announced, but its
        // identifier stays in the returned set, so the update pass passes over it as well.
        if (!object)
            continue;
        refreshAuthorCacheStrings(object);
        zr::postNotificationForImportingManagedObject(center, object, userInfo);
    }
    return insertions;
}

void ZRSimpleLibraryStoreCoordinator::replayMergedUpdatesWithSQL(const QString& sql, const QString& subQuery,
    const QStringList& revisions, const QVariantList& sqlArguments, const QString& entityTypeName,
    const QVariantMap& userInfo, const QSet<QString>& insertions, const ReplayedDeletions& deletions)
{
    Q_UNUSED(userInfo)
    const std::shared_ptr<ZRPersistentStoreCoordinator> self = shared_from_this();
    const std::shared_ptr<ZRManagedObjectsController> controller
        = ZRManagedObjectsController::controllerForEntity(entityTypeName, self);
    if (!controller)
        return;

    const QList<QVariantMap> rows = rowsForRevisions(*this, sql, revisions, sqlArguments);
    if (rows.isEmpty())
        return;
    // Collects what the log says about one object: the union of its changed columns and the time
    // of its latest change.
    struct Change {
        QSet<QString> columns;
        double latest = 0;
        // Tells whether `latest` holds a real time yet. Without it, a first time of 0 or below
        // would not count as later than the initial 0.
        bool dated = false;
    };
    QHash<QString, Change> changes;
    QStringList changedUUIDs;
    for (const QVariantMap& row : rows) {
        const QString uuid = row.value(QStringLiteral("modUUID")).toString();
        if (uuid.isEmpty())
            continue;
        // The lookup must come before changes[uuid], which creates the entry. The separate list
        // keeps the order in which the rows arrived, because a QHash has no defined order to
        // iterate in.
        if (!changes.contains(uuid))
            changedUUIDs.append(uuid);
        Change& change = changes[uuid];
        const QString column = row.value(QStringLiteral("modColumn")).toString();
        // A row without a column name adds nothing to the announced columns, but its time still
        // counts and its object still takes part in the steps after the notifications.
        if (!column.isEmpty())
            change.columns.insert(column);
        const double time = row.value(QStringLiteral("modifiedDate")).toDouble();
        if (!change.dated || isLater(time, change.latest)) {
            change.latest = time;
            change.dated = true;
        }
    }

    // Objects in memory take the merged values, except those just loaded as
    // insertions, which hold them already.
    const ZRManagedObjectList refreshed = objectsForRevisions(
        *this, *controller, subQuery, revisions, sqlArguments,
        [&insertions](const std::shared_ptr<ZRManagedObject>& live, const std::shared_ptr<ZRManagedObject>&) {
            // A false answer leaves the live object out of the refresh.
            return !insertions.contains(live->uuid());
        },
        true);

    const QVariant coordinator = ZRObjectReference::variant(self);
    const ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    for (const QString& uuid : std::as_const(changedUUIDs)) {
        const Change& change = changes[uuid];
        if (change.columns.isEmpty() || insertions.contains(uuid))
            continue;
        const auto deleted = deletions.constFind(uuid);
        // The latest change decides for the whole object: with a deletion at 130, changes at 110
        // and 120 are dropped together, while a further one at 140 lets the update through with
        // all its columns.
        if (deleted != deletions.constEnd() && !isLater(change.latest, deleted.value()))
            continue;
        const std::shared_ptr<ZRManagedObject> object = controller->objectWithUUID(uuid);
        if (!object)
            continue;
        // The information is built for each object because the list of changed columns differs.
        // Those columns come from a set, so their order carries no meaning.
        const QVariantMap updateInfo{
            {ZRManagedObjectNotificationSourceKey, replaySource},
            {ZRTomelyPropertyKey, QStringList(change.columns.begin(), change.columns.end())},
            {ZRManagedObjectNotificationSourceInstance, coordinator},
        };
        zr::postNotificationForUpdatingManagedObject(center, object, updateInfo);
    }

    if (entityTypeName == QLatin1String("Author")) {
        // replayMergedChangelogWithIntent calls this method from inside its own transaction, so
        // transaction() has to accept being nested here.
        transaction([&] {
            const std::shared_ptr<ZRManagedObjectsController> authors
                = controllerOfClass(QStringLiteral("ZRAuthorsController"));
            if (!authors)
                return true;
            ZRManagedObjectList changedAuthors;
            // All changed identifiers are used, also those that were not announced above. An
            // author inserted in this same replay can have changed too, and the publications that
            // show its name still need the reset.
            for (const QString& uuid : std::as_const(changedUUIDs)) {
                const std::shared_ptr<ZRManagedObject> author = authors->objectWithUUID(uuid);
                if (author && author->objectClass().isSubclassOfClass(ZRAuthor::staticClass()))
                    changedAuthors.append(author);
            }
            if (!changedAuthors.isEmpty())
                resetAuthorStringsForAuthors(changedAuthors);
            return true;
        });
    } else if (entityTypeName == QLatin1String("Publication")) {
        transaction([&] {
            const std::shared_ptr<ZRManagedObjectsController> publications
                = controllerOfClass(QStringLiteral("ZRPublicationsController"));
            if (!publications)
                return true;
            ZRManagedObjectList containers;
            for (const QString& uuid : std::as_const(changedUUIDs)) {
                const std::shared_ptr<ZRManagedObject> publication = publications->objectWithUUID(uuid);
                if (publication && publication->objectClass().isSubclassOfClassNamed(QStringLiteral("ZRPublication")))
                    containers.append(publication);
            }
            if (!containers.isEmpty())
                verifyBundlePublicationCountsForBundles(containers, postRecountProgress);
            return true;
        });
    }
}

// Links are brought up to date in their controller without posting notifications from here.
// Deleted ones are forgotten first and changed ones loaded afterwards, so a link that was deleted
// and then created again ends up current instead of forgotten.
void ZRSimpleLibraryStoreCoordinator::replayLinkChangesForEntity(
    const QString& entityName, const QStringList& appliedRevisions)
{
    const std::shared_ptr<ZRManagedObjectsController> controller
        = ZRManagedObjectsController::controllerForEntity(entityName, shared_from_this());
    if (!controller)
        return;

    QSet<QString> forgotten;
    for (const QVariantMap& row :
        rowsForRevisions(*this, deletedLinksQuery, appliedRevisions, {entityName, int(ZRTriggerEventTypeDeletion)})) {
        const QString uuid = row.value(QStringLiteral("modUUID")).toString();
        // Two slices can report the same deleted link; the set makes sure that it is forgotten
        // once.
        if (!uuid.isEmpty() && !forgotten.contains(uuid)) {
            forgotten.insert(uuid);
            controller->ensureMappingRecordUUIDNotCached(uuid);
        }
    }

    // The two-argument arg() fills both slots in one pass, so the %1 inside changedLinksSubQuery
    // survives for the revision list. The order of the arguments follows that query: table,
    // update, insertion. A link deleted for good has no row left and is not returned.
    const ZRManagedObjectList links = objectsForRevisions(*this, *controller,
        QStringLiteral("SELECT * FROM %1 WHERE uuid IN (%2)").arg(entityName, changedLinksSubQuery), appliedRevisions,
        {entityName, int(ZRTriggerEventTypeUpdate), int(ZRTriggerEventTypeInsertion)});
    for (const std::shared_ptr<ZRManagedObject>& link : links)
        controller->ensureMappingRecordCurrent(link);
}

void ZRSimpleLibraryStoreCoordinator::resetAuthorStringsForAuthors(const ZRManagedObjectList& authors)
{
    // The cast gives null both when there is no controller and when it does not implement the
    // interface; in either case nothing is reset.
    const auto publications = std::dynamic_pointer_cast<ZRPublicationsControllerInterface>(
        controllerOfClass(QStringLiteral("ZRPublicationsController")));
    if (!publications)
        return;
    // An author changed in several columns is reset once.
    QSet<const ZRManagedObject*> reset;
    for (const std::shared_ptr<ZRManagedObject>& author : authors) {
        if (reset.contains(author.get()))
            continue;
        reset.insert(author.get());
        // The cast also accepts subclasses of ZRAuthor and passes over any other object in the
        // list.
        if (const auto asAuthor = std::dynamic_pointer_cast<ZRAuthor>(author))
            publications->resetAuthorStringsForPublicationsWithAuthor(asAuthor);
    }
}

quint64 ZRSimpleLibraryStoreCoordinator::verifyBundlePublicationCountsForBundles(
    const ZRManagedObjectList& bundles, const std::function<void(float)>& progressUpdateHandler)
{
    Q_UNUSED(progressUpdateHandler)
    ZRLogDebug(QStringLiteral("No recount of %1 replayed containers: nothing counts publications of containers yet")
                   .arg(bundles.size()));
    return 0;
}
