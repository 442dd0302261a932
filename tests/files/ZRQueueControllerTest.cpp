/*
 * Runs the queue event controller against a real SQLite store and compares the live event objects
 * with the rows on disk. Events are made through the controller, taken through scheduling,
 * processing, failure and removal by uuid, and read back with storedEvent(), storedValue() and
 * storedCount(). StatementTrace shows which SQL statements a step caused, so the tests can tell
 * one write from several. The later tests cover batches, in which new events wait in memory until
 * the last open batch closes or enough of them have gathered.
 */
#include "ZRFoundation/files/ZRQueueController.h"

#include "ZRFoundation/foundation/UUID.h"
#include "ZRFoundation/model/object/ZRQueueEvent.h"
#include "tests/storage/QueueTestSupport.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

using namespace zr::test::queues;
using zr::test::storage::StatementTrace;

namespace {

// Adds short helpers to the store fixture. Together they can set up rows that the life-cycle calls
// do not leave behind, such as one with running = 1, a flag that processing an event changes in
// memory without saving it.
class QueueEventRecords : public QueueEventStoreTest {
protected:
    // Makes an event of type 0 without details. The rowUID() check expects the row to be written
    // before the call returns, so use this outside a batch.
    std::shared_ptr<ZRQueueEvent> make(
        qint32 subtype, const QString& device = {}, const QString& remote = {}, const QString& source = {})
    {
        auto event = events->newQueueEventOfType(0, subtype, device, remote, source, std::nullopt);
        // EXPECT and not ASSERT, because the fatal form can be used only in functions returning
        // void.
        EXPECT_TRUE(event && event->rowUID());
        return event;
    }

    // Sets columns of the stored row behind the live object's back.
    void storeColumns(const std::shared_ptr<ZRQueueEvent>& event, const QString& assignments)
    {
        // The assignments become part of the SQL text, while the uuid is bound. On failure ASSERT
        // leaves this helper but not the test that called it.
        ASSERT_TRUE(store->executeSQL(
            QStringLiteral("UPDATE QueueEvent SET %1 WHERE uuid = ?").arg(assignments), {event->uuid()}));
    }

    // Keeps the order of the list, so a test can check the order or sort first when it does not
    // matter.
    static QStringList uuids(const QList<std::shared_ptr<ZRQueueEvent>>& list)
    {
        QStringList found;
        for (const auto& event : list)
            found.append(event->uuid());
        return found;
    }
};

TEST_F(QueueEventRecords, CreationStoresTheRowWithItsKeysAndDetails)
{
    const auto event = events->newQueueEventOfType(4, 60, QStringLiteral("PDF-UUID"), QStringLiteral("remote"),
        QStringLiteral("source"), QVariantMap{{QStringLiteral("page"), 3}});
    ASSERT_TRUE(event);
    const QVariantMap row = storedEvent(event->uuid());
    EXPECT_EQ(row.value(QStringLiteral("type")).toLongLong(), 4);
    EXPECT_EQ(row.value(QStringLiteral("subtype")).toLongLong(), 60);
    EXPECT_EQ(row.value(QStringLiteral("device_id")).toString(), QStringLiteral("PDF-UUID"));
    EXPECT_EQ(row.value(QStringLiteral("remote_id")).toString(), QStringLiteral("remote"));
    EXPECT_EQ(row.value(QStringLiteral("source_id")).toString(), QStringLiteral("source"));
    EXPECT_EQ(row.value(QStringLiteral("scheduled")).toLongLong(), 0);
    EXPECT_EQ(row.value(QStringLiteral("running")).toLongLong(), 0);
    EXPECT_EQ(row.value(QStringLiteral("failure_count")).toLongLong(), 0);
    EXPECT_EQ(events->objectWithUUID(event->uuid()), event) << "the new row is the live object";
    EXPECT_EQ(events->objectWithUUID(event->uuid())->detailForKey(QStringLiteral("page")).toInt(), 3);

    // An empty device id is replaced by a new UUID. Its 36 characters are 32 hex digits and four
    // dashes.
    const auto anonymous = events->newQueueEventOfType(0, 60, QString(), std::nullopt);
    EXPECT_TRUE(zr::isUUID(anonymous->device_id()));
    EXPECT_EQ(anonymous->device_id().size(), 36);
    EXPECT_FALSE(anonymous->details()) << "no details given, none stored";
}

TEST_F(QueueEventRecords, GivenDetailsWinOverTheOperationType)
{
    const auto plain = events->newQueueEventOfType(0, 1, QStringLiteral("A"), qint64(2));
    EXPECT_EQ(plain->operationType(), 2);

    // The operation type arrives twice, as the argument 2 and as 7 in the details. The 7 has to
    // survive, and the unrelated key x must be kept beside it.
    const auto overridden = events->newQueueEventOfType(
        0, 1, QStringLiteral("B"), qint64(2), QVariantMap{{ZRTomelyOperationTypeKey, 7}, {QStringLiteral("x"), 1}});
    // Opening the same file again forces the lookup to build a new object from the row, although
    // the old one is still held here.
    store->closeDatabase();
    useStoreAt(path);
    const auto read = events->objectWithUUID(overridden->uuid());
    ASSERT_TRUE(read);
    EXPECT_NE(read, overridden) << "read back from the file";
    EXPECT_EQ(read->operationType(), 7);
    EXPECT_EQ(read->detailForKey(QStringLiteral("x")).toInt(), 1);
}

TEST_F(QueueEventRecords, UnsavedRowIsHandedBackOutsideTheIdentityMap)
{
    // With the database closed the insert cannot succeed. The caller still gets an event, but one
    // without a rowUID and absent from the cache, so a lookup cannot mistake it for a stored one.
    store->closeDatabase();
    zr::test::storage::CapturedLog log;
    zrLogLevel = zr::log::verboseLevel;
    const auto event = events->newQueueEventOfType(0, 1, QStringLiteral("A"), std::nullopt);
    // The level is global, so it is put back right after the one call, before an ASSERT could
    // leave the test early.
    zrLogLevel = zr::log::defaultLevel;
    ASSERT_TRUE(event);
    EXPECT_FALSE(event->rowUID());
    EXPECT_FALSE(events->cachedObjectWithUUID(event->uuid()));
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to save queue event")));
}

TEST_F(QueueEventRecords, QueriesUseTheExactConditionsAndBindTheGivenIDsInOrder)
{
    const auto a = make(5, QStringLiteral("D1"), QStringLiteral("R1"), QStringLiteral("S1"));
    const auto b = make(5, QStringLiteral("D1"), QStringLiteral("R2"), QStringLiteral("S1"));
    const auto c = make(5, QStringLiteral("D2"), QStringLiteral("R1"), QStringLiteral("S2"));
    // Shares all its ids with the first event but has subtype 6, so it would show up in the
    // results if a query dropped the subtype condition.
    make(6, QStringLiteral("D1"), QStringLiteral("R1"), QStringLiteral("S1"));

    struct Case {
        const char* name;
        std::function<QList<std::shared_ptr<ZRQueueEvent>>()> query;
        QString condition;
        QStringList expected;
    };
    // An absent id removes its condition from the statement altogether. It is not compared with
    // NULL, which would match no row.
    const std::optional<QString> none;
    // Each condition runs up to ORDER, so a surplus condition fails the match: the text for the
    // subtype alone is not found in a statement that goes on with AND running = 1.
    const QList<Case> cases{
        {"subtype only", [&] { return events->queueEventsOfSubtype(5); }, QStringLiteral("WHERE subtype = ? ORDER"),
            {a->uuid(), b->uuid(), c->uuid()}},
        {"remote id only", [&] { return events->queueEventsOfSubtype(5, none, QStringLiteral("R1"), none); },
            QStringLiteral("WHERE subtype = ? AND remote_id = ? ORDER"), {a->uuid(), c->uuid()}},
        {"device and source",
            [&] { return events->queueEventsOfSubtype(5, QStringLiteral("D1"), none, QStringLiteral("S1")); },
            QStringLiteral("WHERE subtype = ? AND device_id = ? AND source_id = ? ORDER"), {a->uuid(), b->uuid()}},
        {"all three",
            [&] {
                return events->queueEventsOfSubtype(
                    5, QStringLiteral("D2"), QStringLiteral("R1"), QStringLiteral("S2"));
            },
            QStringLiteral("WHERE subtype = ? AND device_id = ? AND remote_id = ? AND source_id = ? ORDER"),
            {c->uuid()}},
        {"running", [&] { return events->queueEventsOfSubtype(5, true); },
            QStringLiteral("WHERE subtype = ? AND running = 1 ORDER"), {}},
        {"failed", [&] { return events->failedQueueEventsOfSubtype(5); },
            QStringLiteral("WHERE (subtype = ? AND running = 0 AND failure_count > 0) ORDER"), {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Made anew for each case, so a statement from an earlier query cannot satisfy this one.
        StatementTrace trace(store->db());
        QStringList found = uuids(test.query());
        QStringList expected = test.expected;
        // Events made in quick succession may have equal creation dates, so this loop compares
        // contents without order. The order is checked below, with dates set apart.
        found.sort();
        expected.sort();
        EXPECT_EQ(found, expected);
        bool seen = false;
        for (const QString& statement : trace.statements())
            seen = seen || statement.contains(test.condition + QStringLiteral(" BY created_at ASC"));
        EXPECT_TRUE(seen) << trace.statements().join(QLatin1Char('\n')).toStdString();
    }

    // Oldest first, by the stored creation dates.
    storeColumns(a, QStringLiteral("created_at = created_at + 30"));
    // With a moved 30 later and c 30 earlier, the expected order c, b, a is the reverse of the
    // order of creation, so rows returned as inserted would fail. The live objects still hold the
    // old dates, hence the sorting has to use the stored ones.
    storeColumns(c, QStringLiteral("created_at = created_at - 30"));
    EXPECT_EQ(uuids(events->queueEventsOfSubtype(5)), (QStringList{c->uuid(), b->uuid(), a->uuid()}));
}

TEST_F(QueueEventRecords, RunningAndFailedQueriesReadTheStoredColumns)
{
    const auto idle = make(5);
    const auto storedRunning = make(5);
    const auto failed = make(5);
    const auto failedButRunning = make(5);
    // From here the rows say something else than the live objects, which were never told. The
    // results below can therefore come only from the columns.
    storeColumns(storedRunning, QStringLiteral("running = 1"));
    storeColumns(failed, QStringLiteral("failure_count = 2"));
    // Has failures but is also running, so the failed query must leave it out, while the running
    // query must list it.
    storeColumns(failedButRunning, QStringLiteral("failure_count = 1, running = 1"));

    EXPECT_EQ(uuids(events->queueEventsOfSubtype(5)).size(), 4) << "running rows too";
    EXPECT_EQ(
        uuids(events->queueEventsOfSubtype(5, true)), (QStringList{storedRunning->uuid(), failedButRunning->uuid()}));
    EXPECT_EQ(uuids(events->failedQueueEventsOfSubtype(5)), QStringList{failed->uuid()});

    // The opposite case: this flag changes in the object and not in the row, so the query does not
    // find the event.
    events->processingQueueEventWithID(idle->uuid());
    EXPECT_FALSE(uuids(events->queueEventsOfSubtype(5, true)).contains(idle->uuid()))
        << "a running flag in memory only is not stored";
}

TEST_F(QueueEventRecords, LifeCycleChangesAndSavesTheRow)
{
    const auto event = make(1);
    const QString id = event->uuid();

    // Scheduling writes the mark to the row at once.
    events->scheduleQueueEventWithID(id);
    EXPECT_EQ(storedValue(id, QStringLiteral("scheduled")), 1);

    events->processingQueueEventWithID(id);
    EXPECT_TRUE(event->running());
    EXPECT_EQ(storedValue(id, QStringLiteral("running")), 0) << "never saved";
    // The row still says running = 0 at this point. A query must hand back the live object with
    // its own flag and not overwrite it from the columns.
    for (const auto& found : events->queueEventsOfSubtype(1))
        EXPECT_TRUE(found == event && found->running()) << "queries hand back the live object";

    // Starting from 3 tells the two ways of retrying apart: rescheduling stores 1, whereas the
    // failure further down stores 3 + 1 = 4.
    event->setFailure_count(3);
    events->rescheduleQueueEventWithID(id);
    EXPECT_EQ(storedValue(id, QStringLiteral("failure_count")), 1) << "set to 1, not counted up";
    EXPECT_EQ(storedValue(id, QStringLiteral("scheduled")), 0);
    EXPECT_FALSE(event->running());

    event->setFailure_count(3);
    // Sets the running flag again, so the check after the failure shows that failing clears it.
    events->processingQueueEventWithID(id);
    events->failedQueueEventWithID(id);
    EXPECT_EQ(storedValue(id, QStringLiteral("failure_count")), 4);
    EXPECT_EQ(storedValue(id, QStringLiteral("running")), 0);
    EXPECT_FALSE(event->running());

    events->unregisterQueueEventWithID(id);
    EXPECT_TRUE(storedEvent(id).isEmpty());
    EXPECT_FALSE(events->objectWithUUID(id)) << "a deleted row is not found, even while its object lives";
}

TEST_F(QueueEventRecords, AnEventMadeScheduledIsStoredMarkedAndScheduledWithoutAWriteOfItsOwn)
{
    // Each case: how the event is made, what happens to it before it is
    // scheduled, and how many updates scheduling it then writes.
    struct Case {
        const char* name;
        bool madeScheduled;
        bool failedBefore;
        int updatesWhenScheduled;
    };
    const Case cases[] = {
        {"made plain", false, false, 1},
        {"made scheduled", true, false, 0},
        // A failure clears the mark: scheduling the retry must store it again.
        {"made scheduled, then failed", true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Started before the event is made, so that its INSERT is counted.
        StatementTrace trace(store->db());
        const QVariantMap details{{QStringLiteral("page"), 3}};
        const auto event = c.madeScheduled
            ? events->newScheduledQueueEventOfType(4, 60, QStringLiteral("PDF-UUID"), details)
            : events->newQueueEventOfType(4, 60, QStringLiteral("PDF-UUID"), details);
        ASSERT_TRUE(event && event->rowUID());
        EXPECT_EQ(trace.count(QStringLiteral("INSERT")), 1);
        EXPECT_EQ(trace.count(QStringLiteral("UPDATE")), 0) << "created and marked in one write";
        const QVariantMap row = storedEvent(event->uuid());
        EXPECT_EQ(row.value(QStringLiteral("scheduled")).toLongLong(), c.madeScheduled ? 1 : 0);
        EXPECT_EQ(row.value(QStringLiteral("device_id")).toString(), QStringLiteral("PDF-UUID"));
        EXPECT_EQ(row.value(QStringLiteral("subtype")).toLongLong(), 60);
        EXPECT_EQ(events->objectWithUUID(event->uuid()), event) << "the new row is the live object";
        EXPECT_EQ(event->detailForKey(QStringLiteral("page")).toInt(), 3);
        // A new event has failure_count 0, whether or not it was made scheduled, and so stays out
        // of the failed query.
        EXPECT_TRUE(events->failedQueueEventsOfSubtype(60).isEmpty()) << "never taken for a failed one";

        if (c.failedBefore) {
            events->failedQueueEventWithID(event->uuid());
            // The failure has taken the mark back, so the next scheduling has something to write.
            // Without this, the expected single update would not be explained.
            ASSERT_EQ(storedValue(event->uuid(), QStringLiteral("scheduled")), 0);
        }
        // Drops the statements of creation and failure, leaving the count below to scheduling
        // alone.
        trace.clear();
        events->scheduleQueueEventWithID(event->uuid());
        // An event that already carries the mark needs no update. That is the gain of making it
        // scheduled: one write in place of two.
        EXPECT_EQ(trace.count(QStringLiteral("UPDATE")), c.updatesWhenScheduled)
            << trace.statements().join(u'\n').toStdString();
        EXPECT_EQ(storedValue(event->uuid(), QStringLiteral("scheduled")), 1);
        // Leaves no row behind, so a failed event cannot turn up in the queries of another case.
        events->unregisterQueueEventWithID(event->uuid());
        EXPECT_TRUE(storedEvent(event->uuid()).isEmpty());
    }
}

TEST_F(QueueEventRecords, LifeCycleCallsForUnknownUUIDsChangeNothing)
{
    const auto event = make(1);
    const QString unknown = zr::uuid();
    events->scheduleQueueEventWithID(unknown);
    events->processingQueueEventWithID(unknown);
    events->rescheduleQueueEventWithID(unknown);
    events->failedQueueEventWithID(unknown);
    events->unregisterQueueEventWithID(unknown);
    // An empty uuid is treated like an unknown one and must not widen the deletion to other rows.
    events->unregisterQueueEventWithID(QString());
    EXPECT_EQ(storedCount(), 1);
    EXPECT_EQ(storedValue(event->uuid(), QStringLiteral("failure_count")), 0);
    EXPECT_EQ(storedValue(event->uuid(), QStringLiteral("scheduled")), 0);
}

TEST_F(QueueEventRecords, SharedControllerBelongsToTheSharedCoordinator)
{
    // Checks the link in both directions: the controller names its coordinator, and the
    // coordinator finds the controller by its class name.
    EXPECT_EQ(events->persistentStoreCoordinator(), store);
    EXPECT_EQ(store->controllerOfClass(QStringLiteral("ZRQueueController")), events);
    EXPECT_EQ(ZRQueueController::entityName(), QStringLiteral("QueueEvent"));
    EXPECT_EQ(ZRQueueController::modelType(), 40);
    EXPECT_FALSE(events->sendsNotifications()) << "queue-event changes post no model-change notifications";

    // Operations made for an event find it through the shared controller.
    const auto event = make(1);
    // The operation is given the uuid and not the event, with an empty delegate and observer, so
    // it has to look the event up. Getting the same object back shows that it does not work on a
    // copy.
    const auto operation = std::make_shared<ZROperation>(
        event->uuid(), std::weak_ptr<ZROperationDelegate>(), std::weak_ptr<ZROperationObserver>(), false);
    EXPECT_EQ(operation->queueEvent(), event);
}

// --- Batches

TEST_F(QueueEventRecords, NewEventsOfABatchAreWrittenTogetherWhenTheLastBatchCloses)
{
    StatementTrace trace(store->db());
    // The outer batch is opened by a plain call and needs the matching endQueueEventBatch() below.
    // Batches nest, and closing an inner one writes nothing.
    events->beginQueueEventBatch();
    QList<std::shared_ptr<ZRQueueEvent>> made;
    {
        // Open from here to the end of the block. It needs a name, since an unnamed temporary
        // would be destroyed at the end of its own statement.
        const ZRQueueEventBatch inner;
        for (int index = 0; index < 3; ++index)
            made.append(events->newQueueEventOfType(0, 1, QStringLiteral("D%1").arg(index), std::nullopt));
        // Both events are still waiting, so these changes have no row to go to yet. They must be
        // kept and reach the table when the outer batch closes.
        events->scheduleQueueEventWithID(made[0]->uuid());
        events->failedQueueEventWithID(made[1]->uuid());
    }
    EXPECT_EQ(storedCount(), 0) << "the inner batch closed, the outer is open";
    EXPECT_EQ(events->unwrittenQueueEventCount(), 3);
    EXPECT_EQ(events->objectWithUUID(made[2]->uuid()), made[2]) << "found while it waits";
    EXPECT_EQ(trace.count(QStringLiteral("INSERT")), 0);

    // Removes the statements of the checks above, so the counts below belong to closing the batch.
    trace.clear();
    events->endQueueEventBatch();
    EXPECT_EQ(storedCount(), 3);
    EXPECT_EQ(events->unwrittenQueueEventCount(), 0);
    EXPECT_EQ(trace.count(QStringLiteral("INSERT")), 3);
    // Three inserts and a single commit: the waiting events share one transaction.
    EXPECT_EQ(trace.count(QStringLiteral("COMMIT")), 1) << trace.statements().join(u'\n').toStdString();
    EXPECT_EQ(storedValue(made[0]->uuid(), QStringLiteral("scheduled")), 1);
    EXPECT_EQ(storedValue(made[1]->uuid(), QStringLiteral("failure_count")), 1);
    for (const auto& event : made)
        EXPECT_EQ(events->objectWithUUID(event->uuid()), event) << "the written row keeps its live object";

    // Without a batch each event is written at once again.
    const auto alone = events->newQueueEventOfType(0, 1, QStringLiteral("E"), std::nullopt);
    EXPECT_FALSE(storedEvent(alone->uuid()).isEmpty());
}

TEST_F(QueueEventRecords, ALongBatchWritesItsEventsOnceEnoughWait)
{
    constexpr qsizetype most = ZRQueueController::maximumUnwrittenEvents;
    StatementTrace trace(store->db());
    const ZRQueueEventBatch batch;
    QList<std::shared_ptr<ZRQueueEvent>> made;
    // Makes one event more than the limit. The write comes when the number waiting reaches the
    // limit, so the last event starts a new group and waits alone.
    for (qsizetype index = 0; index < most + 1; ++index)
        made.append(events->newQueueEventOfType(0, 1, QString(), std::nullopt));
    EXPECT_EQ(storedCount(), most) << "written while the batch is still open";
    EXPECT_EQ(events->unwrittenQueueEventCount(), 1);
    EXPECT_EQ(trace.count(QStringLiteral("COMMIT")), 1);
    // The first event is on disk and the last still in memory. Lookups have to find both, each as
    // the object handed out when it was made.
    EXPECT_EQ(events->objectWithUUID(made.first()->uuid()), made.first());
    EXPECT_EQ(events->objectWithUUID(made.last()->uuid()), made.last());
}

// Only events still waiting count towards the early write: one whose work
// ended while it waited does not, nor do those a write already took.
TEST_F(QueueEventRecords, ALongBatchCountsOnlyTheEventsStillWaiting)
{
    constexpr qsizetype most = ZRQueueController::maximumUnwrittenEvents;
    const ZRQueueEventBatch batch;
    QList<std::shared_ptr<ZRQueueEvent>> made;
    // Stops one short of the limit, so a single further event would cause the write.
    for (qsizetype index = 0; index < most - 1; ++index)
        made.append(events->newQueueEventOfType(0, 1, QString(), std::nullopt));
    // Takes the number waiting down to most - 2. The event made next brings it to most - 1, so
    // nothing is written although most events have been made.
    events->unregisterQueueEventWithID(made[3]->uuid());
    made.append(events->newQueueEventOfType(0, 1, QString(), std::nullopt));
    EXPECT_EQ(storedCount(), 0) << "one of the events ended before it was written";
    EXPECT_EQ(events->unwrittenQueueEventCount(), most - 1);

    // Now most events are waiting and all are written. In total most + 1 were made, and the ended
    // one never gets a row.
    made.append(events->newQueueEventOfType(0, 1, QString(), std::nullopt));
    EXPECT_EQ(storedCount(), most);
    EXPECT_TRUE(storedEvent(made[3]->uuid()).isEmpty());
    // Adds most - 1 events to an empty waiting list. If the written ones still counted, the first
    // of these would already trigger a write.
    for (qsizetype index = 1; index < most; ++index) {
        made.append(events->newQueueEventOfType(0, 1, QString(), std::nullopt));
        EXPECT_EQ(storedCount(), most) << "after " << index << " new events";
    }
    // Reaches the limit for the second time: the second group joins the first, giving 2 * most
    // rows and an empty waiting list.
    made.append(events->newQueueEventOfType(0, 1, QString(), std::nullopt));
    EXPECT_EQ(storedCount(), 2 * most);
    EXPECT_EQ(events->unwrittenQueueEventCount(), 0);
}

TEST_F(QueueEventRecords, InABatchRowsWrittenBeforeChangeAtOnceAndEndedNewEventsAreNeverWritten)
{
    const auto earlier = make(1);
    const auto gone = make(1);
    // Started after the two rows were stored, so an INSERT seen here could come only from the
    // batch.
    StatementTrace trace(store->db());
    {
        const ZRQueueEventBatch batch;
        // Goes through its whole life inside the batch. The life-cycle calls have to work on an
        // event without a row, and removing it must also take it off the waiting list.
        const auto ended = events->newQueueEventOfType(0, 1, QStringLiteral("F"), std::nullopt);
        events->scheduleQueueEventWithID(ended->uuid());
        events->processingQueueEventWithID(ended->uuid());
        EXPECT_TRUE(ended->running());
        events->unregisterQueueEventWithID(ended->uuid());
        EXPECT_FALSE(events->objectWithUUID(ended->uuid()));

        // A batch holds back new events, not changes to rows that already exist: this update and
        // the deletion after it are on disk before the batch closes.
        events->scheduleQueueEventWithID(earlier->uuid());
        EXPECT_EQ(storedValue(earlier->uuid(), QStringLiteral("scheduled")), 1);
        events->unregisterQueueEventWithID(gone->uuid());
        EXPECT_TRUE(storedEvent(gone->uuid()).isEmpty());
    }
    EXPECT_EQ(trace.count(QStringLiteral("INSERT")), 0);
    // The one row left is the earlier event. The other stored one was deleted, and the one made in
    // the batch never arrived.
    EXPECT_EQ(storedCount(), 1);
}

// The batch's transaction fails at its second event, whose insert is refused
// once; a fourth event is refused every time. The others reach the table each
// on its own, the first one too although its row of the rolled-back batch is
// gone, and only the one that is refused for good is missing, with an error.
TEST_F(QueueEventRecords, EventsOfABatchWhoseWriteFailsAreWrittenEachAlone)
{
    // Static because SQLite takes a plain function pointer. A lambda converts to one only without
    // captures, and a static local can be used without capturing it.
    static std::atomic<bool> refusedOnce;
    // The static keeps its value if the test runs again in the same process, so it is reset for
    // each run.
    refusedOnce = false;
    const auto refuse = [](sqlite3_context* context, int, sqlite3_value** values) {
        const QString device = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(values[0])));
        // The exchange runs only for device B, thanks to the short circuit. On the first insert of
        // B it returns false and the row is refused, on the second it returns true and the row
        // goes in.
        const bool once = device == QLatin1String("B") && !refusedOnce.exchange(true);
        sqlite3_result_int(context, once || device == QLatin1String("REFUSED") ? 1 : 0);
    };
    // SQLite registers functions per connection, so this has to be the connection through which
    // the events are written. The trigger below calls the function by this name.
    ASSERT_EQ(sqlite3_create_function(store->db()->databaseHandle(), "refused", 1, SQLITE_UTF8, nullptr, refuse,
                  nullptr, nullptr),
        SQLITE_OK);
    // RAISE(ABORT) undoes the refused INSERT and leaves the surrounding transaction open. What
    // happens to rows inserted before it, here that of A, is up to the code that opened the
    // transaction.
    ASSERT_TRUE(store->executeSQL(QStringLiteral("CREATE TRIGGER Refuse BEFORE INSERT ON QueueEvent "
                                                 "WHEN refused(NEW.device_id) BEGIN SELECT RAISE(ABORT, 'refused'); END")));

    zr::test::storage::CapturedLog log;
    QList<std::shared_ptr<ZRQueueEvent>> made;
    {
        const ZRQueueEventBatch batch;
        for (const char* device : {"A", "B", "C", "REFUSED"})
            made.append(events->newQueueEventOfType(0, 1, QString::fromLatin1(device), std::nullopt));
        // Changes A while it waits. The mark has to survive the failed transaction and be there
        // when A is written alone.
        events->scheduleQueueEventWithID(made[0]->uuid());
    }
    EXPECT_TRUE(refusedOnce.load()) << "the batch met the refusal";
    // The event refused for good is not waiting any more either, so it does not hold up a later
    // batch.
    EXPECT_EQ(events->unwrittenQueueEventCount(), 0);
    EXPECT_EQ(storedCount(), 3);
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(made[index]->device_id().toStdString());
        EXPECT_FALSE(storedEvent(made[index]->uuid()).isEmpty());
        EXPECT_EQ(events->objectWithUUID(made[index]->uuid()), made[index]) << "the written row keeps its live object";
    }
    EXPECT_EQ(storedValue(made[0]->uuid(), QStringLiteral("scheduled")), 1);
    EXPECT_TRUE(storedEvent(made[3]->uuid()).isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("Could not save the queue event %1").arg(made[3]->uuid())));
}

// Threads make and schedule events in batches of their own that open and
// close across each other, and end or fail some of them after their batch
// closed, while another thread may be writing them: every event whose work
// did not end is on disk once with its last change, every other one is not.
TEST_F(QueueEventRecords, OverlappingBatchesOfManyThreadsWriteEachLiveEventOnce)
{
    constexpr int threadCount = 4;
    constexpr int perThread = 60;
    // Each thread takes the fates in turn, which gives 60 / 4 = 15 events of each, or 60 over all
    // four threads. Scheduled and FailedAfter keep their rows, so 120 should remain.
    enum Fate { Scheduled, EndedInBatch, EndedAfter, FailedAfter };
    // Sized in advance with one list per thread. Each thread appends to its own list, so no lock
    // is needed and the outer vector does not move while they run.
    std::vector<std::vector<std::pair<QString, Fate>>> fates(threadCount);
    std::vector<std::thread> threads;
    for (int thread = 0; thread < threadCount; ++thread) {
        // The index is captured by value because the loop changes it while threads start. The rest
        // is captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, thread] {
            for (int index = 0; index < perThread; ++index) {
                const auto fate = Fate(index % 4);
                QString uuid;
                {
                    // Closing this batch need not write the event: if another thread has a batch
                    // open, the event goes on waiting. The calls after the block may therefore
                    // meet a waiting event, a stored one, or one being written.
                    const ZRQueueEventBatch batch;
                    uuid = events->newQueueEventOfType(0, 1, QString(), std::nullopt)->uuid();
                    events->scheduleQueueEventWithID(uuid);
                    if (fate == EndedInBatch)
                        events->unregisterQueueEventWithID(uuid);
                }
                if (fate == EndedAfter)
                    events->unregisterQueueEventWithID(uuid);
                else if (fate == FailedAfter)
                    events->failedQueueEventWithID(uuid);
                fates[thread].emplace_back(uuid, fate);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // With all threads joined every batch is closed, so an event still waiting here would have
    // been forgotten.
    EXPECT_EQ(events->unwrittenQueueEventCount(), 0);
    qint64 alive = 0;
    for (const auto& list : fates) {
        for (const auto& [uuid, fate] : list) {
            SCOPED_TRACE(uuid.toStdString() + " fate " + std::to_string(fate));
            const QVariantMap row = storedEvent(uuid);
            switch (fate) {
            case Scheduled:
                EXPECT_EQ(row.value(QStringLiteral("scheduled")).toLongLong(), 1);
                ++alive;
                break;
            // The failure has to win over the mark set earlier in the batch, whichever of the two
            // states was being written when it came.
            case FailedAfter:
                EXPECT_EQ(row.value(QStringLiteral("scheduled")).toLongLong(), 0);
                EXPECT_EQ(row.value(QStringLiteral("failure_count")).toLongLong(), 1);
                ++alive;
                break;
            // Covers EndedInBatch and EndedAfter. A row found here would mean that a write put an
            // event back after its removal.
            default:
                EXPECT_TRUE(row.isEmpty());
            }
        }
    }
    // The lookups by uuid cannot show a row stored twice or one that belongs to no listed event.
    // The total does.
    EXPECT_EQ(storedCount(), alive);
}

} // namespace
