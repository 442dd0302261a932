/*
 * Checks the event classes from creation to reload: the defaults of a new event, the details
 * dictionary that appears on first use, the ordering by creation date and the round trip through a
 * store. The round trips save through one coordinator and read through a second one on the same
 * database name, so the values compared come from the store and not from the object that was
 * saved. Dehydration is tested last on the objects read back, because it empties some of their
 * fields.
 */
#include "ZRFoundation/model/object/ZREvent.h"

#include "ZRFoundation/model/object/ZRQueueEvent.h"
#include "ZRFoundation/model/object/ZRSyncEvent.h"
#include "ZRFoundation/model/object/ZRUsageEvent.h"
#include "tests/model/object/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace zr::test::storage;
using namespace zr::test::object;

namespace {

// Expects exactly one stored object of the class. EXPECT does not stop the test, so the result can
// be null, when nothing was found or the object has another type, and callers must ASSERT it
// before use.
template <class T> std::shared_ptr<T> loaded(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator)
{
    const auto objects = coordinator->selectManagedObjectsForEntityClass(&T::staticClass());
    EXPECT_TRUE(objects && objects->size() == 1);
    return objects && !objects->isEmpty() ? std::dynamic_pointer_cast<T>(objects->first()) : nullptr;
}

TEST(Events, NewQueueEventStartsEmpty)
{
    const auto event = ZRManagedObject::newObject<ZRQueueEvent>();
    EXPECT_EQ(event->type(), 0);
    EXPECT_EQ(event->subtype(), 0);
    EXPECT_EQ(event->failure_count(), 0);
    EXPECT_FALSE(event->scheduled());
    EXPECT_FALSE(event->running());
    EXPECT_FALSE(event->details());
    EXPECT_FALSE(event->detailForKey(QStringLiteral("any")).isValid());
    EXPECT_EQ(event->operationType(), 0);
    EXPECT_TRUE(event->operationContext().isEmpty());

    const auto usage = ZRManagedObject::newObject<ZRUsageEvent>();
    EXPECT_EQ(usage->count(), 0);
    EXPECT_EQ(usage->duration(), 0);
    EXPECT_FALSE(usage->ended_at().isValid());
}

TEST(Events, DetailsAreMadeOnFirstUseAndOnlyChangesDirty)
{
    const auto event = ZRManagedObject::newObject<ZRQueueEvent>();
    // Clears the flag so that the next check reflects setDetailValue alone. Removing a key that is
    // not there is no change: it neither marks the event dirty nor creates the dictionary.
    event->setDirty(false);
    event->setDetailValue(QVariant(), QStringLiteral("absent"));
    EXPECT_FALSE(event->dirty());
    EXPECT_FALSE(event->details());

    event->setOperationType(7);
    EXPECT_TRUE(event->dirty());
    ASSERT_TRUE(event->details());
    EXPECT_EQ(event->operationType(), 7);
    // The type is part of the contract: the literal 7 is an int, yet the detail is held as a
    // qint64.
    EXPECT_EQ(event->detailForKey(ZRTomelyOperationTypeKey).metaType(), QMetaType::fromType<qint64>());

    event->setOperationContext(QStringLiteral("doi:10.1000/1"));
    EXPECT_EQ(event->details()->value(QStringLiteral("ZR_Tomely_Operation_Context_Key")).toString(),
        QStringLiteral("doi:10.1000/1"));
    event->setDirty(false);
    // A null context differs from the stored text, so this counts as a change and marks the event
    // dirty again.
    event->setOperationContext(QString());
    EXPECT_TRUE(event->dirty());
    EXPECT_FALSE(event->details()->contains(ZRTomelyOperationSourceKey));
    // The one entry left is the operation type; the null context took its key out instead of
    // storing an empty string.
    EXPECT_EQ(event->details()->size(), 1);
    EXPECT_TRUE(event->properties().isEmpty()) << "event columns are fields";
}

TEST(Events, CompareOrdersByCreationOldestFirst)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<std::shared_ptr<ZREvent>> events;
    // The dates are created out of order, so the sort has to move them: 2, -5, 0 becomes -5, 0, 2.
    for (int days : {2, -5, 0}) {
        auto event = std::static_pointer_cast<ZREvent>(
            ZRManagedObject::objectForRow(ZRUsageEvent::staticClass(), nullptr, std::nullopt, nullptr));
        event->setCreated_at(now.addDays(days));
        events.append(event);
    }
    // compare gives a three-way result. Testing for less than zero makes equal dates answer false
    // both ways, which std::sort requires of its predicate.
    std::sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a->compare(*b) < 0; });
    EXPECT_EQ(events.at(0)->created_at(), now.addDays(-5));
    EXPECT_EQ(events.at(1)->created_at(), now);
    EXPECT_EQ(events.at(2)->created_at(), now.addDays(2));
    EXPECT_EQ(events.at(1)->compare(*events.at(1)), 0);
}

TEST(Events, QueueEventRoundTripAndDehydration)
{
    auto store = coordinatorWithModel(QStringLiteral("Tomely-QueueEvent"), QStringLiteral("queue.db"));
    auto event = ZRManagedObject::newObject<ZRQueueEvent>(store);
    event->setType(3);
    event->setSubtype(ZRQueueEventTypeThumbnails);
    event->setDevice_id(QStringLiteral("OBJECT-UUID"));
    event->setRemote_id(QStringLiteral("remote"));
    event->setSource_id(QStringLiteral("source"));
    event->setScheduled(true);
    event->setFailure_count(2);
    event->setOperationType(12);
    event->setDetailValue(QVariantList{QStringLiteral("a")}, QStringLiteral("list"));
    ASSERT_TRUE(event->save());

    // A second coordinator on the same names has to find the saved row, so nothing below can be
    // answered from the event in memory.
    auto fresh = coordinatorWithModel(QStringLiteral("Tomely-QueueEvent"), QStringLiteral("queue.db"), false);
    auto read = loaded<ZRQueueEvent>(fresh);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->uuid(), event->uuid());
    EXPECT_EQ(read->type(), 3);
    // The number is written out instead of the constant ZRQueueEventTypeThumbnails. It is what
    // saved rows contain, so a change to the constant fails here.
    EXPECT_EQ(read->subtype(), 60);
    EXPECT_EQ(read->device_id(), QStringLiteral("OBJECT-UUID"));
    EXPECT_EQ(read->remote_id(), QStringLiteral("remote"));
    EXPECT_EQ(read->source_id(), QStringLiteral("source"));
    EXPECT_TRUE(read->scheduled());
    EXPECT_FALSE(read->running());
    EXPECT_EQ(read->failure_count(), 2);
    EXPECT_EQ(read->operationType(), 12);
    EXPECT_EQ(read->detailForKey(QStringLiteral("list")).toList(), QVariantList{QStringLiteral("a")});

    read->dehydrate();
    // The order of these checks matters. The typed getters do not reload after dehydrate, so they
    // show the emptied fields, and they must run before value() below.
    EXPECT_TRUE(read->device_id().isEmpty());
    EXPECT_TRUE(read->remote_id().isEmpty());
    EXPECT_FALSE(read->details());
    EXPECT_EQ(read->failure_count(), 2) << "numbers are kept";
    EXPECT_EQ(read->value(QStringLiteral("device_id")).toString(), QStringLiteral("OBJECT-UUID")) << "read again";
    // The value() call for device_id has brought back the other columns too, so this getter
    // answers without a value() call of its own.
    EXPECT_EQ(read->source_id(), QStringLiteral("source"));
}

TEST(Events, SyncAndUsageEventsRoundTrip)
{
    auto library = coordinatorWithModel(QStringLiteral("Tomely"), QStringLiteral("library.db"));
    auto sync = ZRManagedObject::newObject<ZRSyncEvent>(library);
    sync->setType(1);
    sync->setSubtype(10);
    sync->setDevice_id(QStringLiteral("PUB-UUID"));
    sync->setRemote_id(QStringLiteral("10.1000/1"));
    sync->setSource_id(QStringLiteral("com.halvorsek.tomely2.importer.crossref"));
    ASSERT_TRUE(sync->save());
    const QDateTime ended = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    auto usage = ZRManagedObject::newObject<ZRUsageEvent>(library);
    usage->setCount(4);
    usage->setDuration(90);
    usage->setEnded_at(ended);
    ASSERT_TRUE(usage->save());

    auto fresh = coordinatorWithModel(QStringLiteral("Tomely"), QStringLiteral("library.db"), false);
    auto readSync = loaded<ZRSyncEvent>(fresh);
    ASSERT_TRUE(readSync);
    // The whole map is compared, so an extra key fails the test just as a missing one does.
    EXPECT_EQ(readSync->dictionaryRepresentation(),
        (QVariantMap{{QStringLiteral("type"), qint64(1)}, {QStringLiteral("subtype"), 10},
            {QStringLiteral("device_id"), QStringLiteral("PUB-UUID")},
            {QStringLiteral("remote_id"), QStringLiteral("10.1000/1")},
            {QStringLiteral("source_id"), QStringLiteral("com.halvorsek.tomely2.importer.crossref")},
            {QStringLiteral("uuid"), sync->uuid()}}));
    // QStringList equality depends on order, so this fixes the sequence of the keys as well as the
    // set.
    EXPECT_EQ(readSync->acceptableDictionaryKeys(),
        (QStringList{QStringLiteral("type"), QStringLiteral("subtype"), QStringLiteral("device_id"),
            QStringLiteral("remote_id"), QStringLiteral("source_id"), QStringLiteral("uuid")}));

    auto readUsage = loaded<ZRUsageEvent>(fresh);
    ASSERT_TRUE(readUsage);
    EXPECT_EQ(readUsage->count(), 4);
    EXPECT_EQ(readUsage->duration(), 90);
    EXPECT_EQ(readUsage->ended_at(), ended);
    // The date is emptied like the texts of a queue event, while the count stays.
    readUsage->dehydrate();
    EXPECT_FALSE(readUsage->ended_at().isValid());
    EXPECT_EQ(readUsage->count(), 4);
}

} // namespace
