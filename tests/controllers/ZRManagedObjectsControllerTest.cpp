/*
 * Exercises the entity controller against real databases, using memos as the entity. A fixture
 * gives each test a coordinator and its memo controller; memos are saved through the coordinator
 * and then handed to the controller, whose map answers later look-ups with the same instance.
 * Deletions and saves made while the coordinator is suspended are marked on the objects and
 * written later by processDeferredWrites. Results are checked in the live objects, in the
 * committed rows and in the announcements, which need the main loop to run. Further tests cover
 * which controller belongs to an entity, how controllers are built and shared between threads, and
 * nested queue steps.
 */
#include "ZRFoundation/controllers/ZRManagedObjectsController.h"

#include "platform/notifications/ZRObjectReference.h"
#include "tests/controllers/ControllerTestSupport.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

using namespace zr::test::storage;
using namespace zr::test::controllers;

namespace {

// Serves both as the field name for value and setValue and as the column name when a committed row
// is read.
const QString title = QStringLiteral("title");

class EntityController : public ::testing::Test {
protected:
    // The memo classes are registered once, before the first SetUp asks a coordinator for a
    // controller by class name.
    static void SetUpTestSuite() { registerMemoClasses(); }
    void SetUp() override
    {
        coordinator = coordinatorWithMemos();
        controller = coordinator->controllerOfClass(QStringLiteral("ZRMemosController"));
        ASSERT_TRUE(controller);
    }

    // A memo saved through the store; the controller's map holds it.
    std::shared_ptr<ZRManagedObject> storedMemo(const QString& text)
    {
        auto memo = ZRManagedObject::newObject(ZRMemo::staticClass(), coordinator);
        memo->setValue(text, title);
        EXPECT_TRUE(memo->save());
        // The memo was made without a controller. Handing it over as if fetched enters it in the
        // map and gives it its controller, which the deletion tests depend on.
        EXPECT_EQ(controller->objectForFetchedObject(memo), memo);
        return memo;
    }

    // Counts the committed rows in the database file, independently of the live objects. A waiting
    // or refused deletion therefore still counts 1 and a completed one 0.
    qint64 rowsWithUUID(const QString& uuid) const
    {
        return committedRow(databasePath(QStringLiteral("memos.db")),
            QStringLiteral("SELECT count(*) AS n FROM Memo WHERE uuid = '%1'").arg(uuid))
            .value(QStringLiteral("n"))
            .toLongLong();
    }

    std::shared_ptr<TestStoreCoordinator> coordinator;
    std::shared_ptr<ZRManagedObjectsController> controller;
};

// --- Lookups

// A fetched object the map takes in is given the controller and coordinator
// before anybody can find it; a second instance of a row the map already
// holds is answered by the live one and left as it came.
TEST_F(EntityController, FetchedObjectsAreReadiedOnlyWhenTheMapKeepsThem)
{
    const auto live = storedMemo(QStringLiteral("kept"));
    // A second instance of the stored row, made with neither coordinator nor controller, so that
    // anything the controller gives it would show.
    const auto duplicate = ZRManagedObject::objectForRow(ZRMemo::staticClass(), nullptr, live->rowUID(), nullptr);
    duplicate->setUuid(live->uuid());
    EXPECT_EQ(controller->objectForFetchedObject(duplicate), live);
    EXPECT_FALSE(duplicate->controller());
    EXPECT_NE(duplicate->persistentLibraryStoreCoordinator(), coordinator);

    const auto other = storedMemo(QStringLiteral("other"));
    // The reset makes the map forget the row although the test still holds the object. The next
    // instance handed in is then kept instead of being answered by the old one.
    controller->resetObjectContext();
    const auto fresh = ZRManagedObject::objectForRow(ZRMemo::staticClass(), nullptr, other->rowUID(), nullptr);
    fresh->setUuid(other->uuid());
    EXPECT_EQ(controller->objectForFetchedObject(fresh), fresh);
    EXPECT_EQ(fresh->controller(), controller);
    EXPECT_EQ(fresh->persistentLibraryStoreCoordinator(), coordinator);
    EXPECT_EQ(controller->cachedObjectWithUUID(other->uuid()), fresh);
    EXPECT_EQ(controller->cachedObjectWithRowUID(other->rowUID()), fresh);

    // Side by side, every reader ends with the one instance the map kept,
    // and only that one is readied.
    controller->resetObjectContext();
    constexpr int readers = 8;
    std::vector<std::shared_ptr<ZRManagedObject>> copies(readers);
    std::vector<std::shared_ptr<ZRManagedObject>> answers(readers);
    for (auto& copy : copies) {
        copy = ZRManagedObject::objectForRow(ZRMemo::staticClass(), nullptr, other->rowUID(), nullptr);
        copy->setUuid(other->uuid());
    }
    // The latch holds the threads back until all eight have arrived, so that their calls overlap
    // as far as possible. Each thread writes its own element of answers, which needs no lock.
    std::latch start(readers);
    std::vector<std::thread> threads;
    for (int i = 0; i < readers; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            answers[i] = controller->objectForFetchedObject(copies[i]);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    int readied = 0;
    for (int i = 0; i < readers; ++i) {
        EXPECT_EQ(answers[i], answers[0]);
        // Just the copy that won may have a controller. A sum of 2 would mean that a losing copy
        // was readied before the map had decided.
        readied += copies[i]->controller() ? 1 : 0;
    }
    EXPECT_EQ(readied, 1);
    EXPECT_EQ(answers[0]->controller(), controller);
}

TEST_F(EntityController, ObjectWithUUIDAnswersOneLiveObjectPerRowUntilTheMapIsReset)
{
    // Only the uuid is kept, so after the reset the controller has to read the row again.
    const QString uuid = storedMemo(QStringLiteral("kept"))->uuid();
    controller->resetObjectContext();

    const auto first = controller->objectWithUUID(uuid);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->value(title).toString(), QStringLiteral("kept"));
    EXPECT_EQ(controller->objectWithUUID(uuid), first);
    EXPECT_EQ(controller->cachedObjectWithUUID(uuid), first) << "the row read by uuid becomes the live object";

    controller->resetObjectContext();
    const auto second = controller->objectWithUUID(uuid);
    ASSERT_TRUE(second);
    // The first object is still held here, so the second cannot have been given its address and
    // the comparison is reliable.
    EXPECT_NE(second, first);

    EXPECT_FALSE(controller->objectWithUUID(QString()));
    EXPECT_FALSE(controller->objectWithUUID(QStringLiteral("NO-SUCH-UUID")));
}

TEST_F(EntityController, ObjectWithUUIDAnswersNothingWhileTheDatabaseIsClosed)
{
    const auto memo = storedMemo(QStringLiteral("m"));
    // Closing the database separates the two look-ups: objectWithUUID needs an open database,
    // while the cached one is answered from the map.
    coordinator->db()->close();
    EXPECT_FALSE(controller->objectWithUUID(memo->uuid())) << "even though the object is live";
    EXPECT_EQ(controller->cachedObjectWithUUID(memo->uuid()), memo);
}

TEST_F(EntityController, PlainQueriesKeepUnsavedEditsAndHydratingQueriesRefreshUnlessTheFilterDeclines)
{
    const auto memo = storedMemo(QStringLiteral("stored"));
    // This edit is not saved, so the live object says edited while the row says stored. The title
    // afterwards tells whether a query overwrote it.
    memo->setValue(QStringLiteral("edited"), title);
    const QString sql = QStringLiteral("SELECT * FROM Memo WHERE uuid = ?");

    const auto plain = controller->objectsForSQL(sql, {memo->uuid()});
    ASSERT_EQ(plain.size(), 1);
    EXPECT_EQ(plain.first(), memo);
    EXPECT_EQ(memo->value(title).toString(), QStringLiteral("edited"));

    int asked = 0;
    // The filter is asked with the live object and the freshly read one, and answering false keeps
    // the live values. The memo is still part of the result: declining stops the refresh, not the
    // answer.
    const auto declined = controller->hydratedObjectsForSQL(sql,
        [&](const std::shared_ptr<ZRManagedObject>& live, const std::shared_ptr<ZRManagedObject>& fresh) {
            ++asked;
            EXPECT_EQ(live, memo);
            EXPECT_NE(fresh, memo);
            return false;
        },
        {memo->uuid()});
    ASSERT_EQ(declined.size(), 1);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(memo->value(title).toString(), QStringLiteral("edited"));

    // With an empty filter nothing declines, so the stored title replaces the unsaved edit in the
    // same instance.
    const auto refreshed = controller->hydratedObjectsForSQL(sql, {}, {memo->uuid()});
    ASSERT_EQ(refreshed.size(), 1);
    EXPECT_EQ(refreshed.first(), memo);
    EXPECT_EQ(memo->value(title).toString(), QStringLiteral("stored"));

    // A statement that fails gives an empty list instead of an exception.
    EXPECT_TRUE(controller->objectsForSQL(QStringLiteral("SELECT * FROM NoSuchTable")).isEmpty());
}

struct IdentifierCase {
    const char* identifier;
    const char* controllerClass;
};

class ControllerClassForIdentifier : public ::testing::TestWithParam<IdentifierCase> { };

// The entity is the text before the first dot, matched whole and by case. Citation.x.y gives
// Citation, PublicationStyle.x is not taken for Publication, and publication.x finds nothing.
// Entities without a controller of their own and the empty identifier give an empty name.
TEST_P(ControllerClassForIdentifier, FollowsTheEntityBeforeTheFirstDot)
{
    EXPECT_EQ(ZRManagedObjectsController::controllerClassForIdentifier(QString::fromUtf8(GetParam().identifier)),
        QString::fromUtf8(GetParam().controllerClass));
}

INSTANTIATE_TEST_SUITE_P(Entities, ControllerClassForIdentifier,
    ::testing::Values(IdentifierCase{"Publication.A-1", "ZRPublicationsController"},
        IdentifierCase{"PDF.B-2", "ZRPDFsController"}, IdentifierCase{"Review.x", "ZRReviewsController"},
        IdentifierCase{"PublicationStyle.x", "ZRPublicationStylesController"},
        IdentifierCase{"QueueEvent.x", "ZRQueueController"}, IdentifierCase{"FetchEvent.x", "ZRFetchEventController"},
        IdentifierCase{"Citation.x.y", "ZRCitationsController"}, IdentifierCase{"CitationItem.x", ""},
        IdentifierCase{"OrderedAuthor.x", ""}, IdentifierCase{"publication.x", ""}, IdentifierCase{"", ""}));

// --- Deletion

TEST_F(EntityController, DeletingAnnouncesBeforeAndAfterAndTheObjectLeavesTheMap)
{
    const auto memo = storedMemo(QStringLiteral("doomed"));
    DeletionRecorder recorder(*memo);
    EXPECT_TRUE(controller->deleteObject(memo));
    // Announcements arrive while the main loop runs. The wait ends at the second event or after
    // two seconds, and a missing event then fails the comparison below.
    zr::test::runMainLoopUntil([&] { return recorder.events().size() >= 2; }, std::chrono::seconds(2));
    EXPECT_EQ(recorder.events(),
        (QStringList{QStringLiteral("will ") + memo->uuid(), QStringLiteral("did ") + memo->uuid()}));
    EXPECT_TRUE(memo->deleted());
    EXPECT_EQ(rowsWithUUID(memo->uuid()), 0);
    EXPECT_FALSE(controller->cachedObjectWithUUID(memo->uuid()));
    EXPECT_FALSE(controller->objectWithUUID(memo->uuid()));
}

TEST_F(EntityController, AnObjectWithoutARowIsAnsweredNoYetLeavesTheMapAnnounced)
{
    auto unsaved = ZRManagedObject::newObject(ZRMemo::staticClass(), coordinator);
    // Enters the memo in the map although it was not saved and has no row to delete.
    controller->objectForFetchedObject(unsaved);
    ASSERT_EQ(controller->cachedObjectWithUUID(unsaved->uuid()), unsaved);
    DeletionRecorder recorder(*unsaved);
    // False reports that no row was deleted. The object is nevertheless announced twice and taken
    // out of the map, so a caller must not read false as meaning nothing happened.
    EXPECT_FALSE(controller->deleteObject(unsaved));
    zr::test::runMainLoopUntil([&] { return recorder.events().size() >= 2; }, std::chrono::seconds(2));
    EXPECT_EQ(recorder.events().size(), 2);
    EXPECT_FALSE(controller->cachedObjectWithUUID(unsaved->uuid()));
}

TEST_F(EntityController, ARefusedRowDeletionLeavesTheObjectLiveAndUnannouncedAsDeleted)
{
    const auto memo = storedMemo(QStringLiteral("guarded"));
    // The trigger aborts each delete on the table, so the row deletion fails inside the database
    // while everything before it runs normally.
    ASSERT_TRUE(coordinator->executeSQL(
        QStringLiteral("CREATE TRIGGER guard BEFORE DELETE ON Memo BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    DeletionRecorder recorder(*memo);
    EXPECT_FALSE(controller->deleteObject(memo));
    // The absence of an event cannot be waited for, so the loop runs for a fixed short time. Only
    // the did event is ruled out; a will event may have been sent before the refusal.
    zr::test::runMainLoopFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(recorder.events().contains(QStringLiteral("did ") + memo->uuid()));
    EXPECT_FALSE(memo->deleted());
    EXPECT_EQ(rowsWithUUID(memo->uuid()), 1);
    EXPECT_EQ(controller->cachedObjectWithUUID(memo->uuid()), memo);
}

TEST_F(EntityController, AStoredObjectsOwnDeletionUnregistersItFromItsController)
{
    const auto memo = storedMemo(QStringLiteral("own"));
    ASSERT_EQ(memo->controller(), controller);
    DeletionRecorder recorder(*memo);
    // Deletion starts at the object here. It reaches the map through the controller that
    // storedMemo had it given, which the assertion above makes sure of.
    EXPECT_TRUE(memo->deleteObject());
    zr::test::runMainLoopUntil([&] { return recorder.events().size() >= 2; }, std::chrono::seconds(2));
    // Announced before and after, as the controller's own deletion is.
    EXPECT_EQ(recorder.events(),
        (QStringList{QStringLiteral("will ") + memo->uuid(), QStringLiteral("did ") + memo->uuid()}));
    EXPECT_FALSE(controller->cachedObjectWithUUID(memo->uuid()));
}

// --- Deferred writes

TEST_F(EntityController, WritesDeferredWhileSuspendedAreMadeByOnePassAfterwards)
{
    const auto doomed = storedMemo(QStringLiteral("doomed"));
    const auto edited = storedMemo(QStringLiteral("old"));
    const auto untouched = storedMemo(QStringLiteral("same"));
    DeletionRecorder recorder(*doomed);

    // While suspended, deleteObject and save answer true without touching the rows; the objects
    // carry the deferred marks instead. True thus means accepted, not written.
    coordinator->suspend();
    EXPECT_TRUE(controller->deleteObject(doomed));
    edited->setValue(QStringLiteral("new"), title);
    EXPECT_TRUE(edited->save());
    EXPECT_TRUE(doomed->deletionDeferred());
    EXPECT_FALSE(doomed->deleted());
    EXPECT_TRUE(edited->saveDeferred());
    zr::test::runMainLoopFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(recorder.events().isEmpty()) << "nothing is announced while the deletion waits";
    EXPECT_EQ(rowsWithUUID(doomed->uuid()), 1);

    coordinator->resume();
    // Tracing begins after the memos were stored and the writes deferred, so the counts belong to
    // the pass alone.
    StatementTrace trace(coordinator->db());
    EXPECT_TRUE(controller->processDeferredWrites());
    EXPECT_EQ(trace.count(QStringLiteral("BEGIN")), 1) << "one transaction for the pass";
    EXPECT_EQ(trace.count(QStringLiteral("DELETE FROM Memo")), 1);
    EXPECT_EQ(trace.count(QStringLiteral("UPDATE Memo")), 1) << "the untouched memo is not written";
    zr::test::runMainLoopUntil([&] { return recorder.events().size() >= 2; }, std::chrono::seconds(2));
    EXPECT_EQ(recorder.events(),
        (QStringList{QStringLiteral("will ") + doomed->uuid(), QStringLiteral("did ") + doomed->uuid()}));
    EXPECT_EQ(rowsWithUUID(doomed->uuid()), 0);
    EXPECT_FALSE(doomed->deletionDeferred());
    EXPECT_FALSE(edited->saveDeferred());
    EXPECT_EQ(committedRow(databasePath(QStringLiteral("memos.db")),
                  QStringLiteral("SELECT title FROM Memo WHERE uuid = '%1'").arg(edited->uuid()))
                  .value(title)
                  .toString(),
        QStringLiteral("new"));
    EXPECT_EQ(untouched->value(title).toString(), QStringLiteral("same"));

    // The first pass cleared the deferred marks, so a second one finds no work and does not even
    // open a transaction.
    trace.clear();
    EXPECT_TRUE(controller->processDeferredWrites());
    EXPECT_TRUE(trace.statements().isEmpty()) << "nothing is written twice";
}

// A controller whose deletion fails once inside the pass, as an entity
// controller's own deletion work may.
class FailingOnceController : public ZRManagedObjectsController {
public:
    using ZRManagedObjectsController::ZRManagedObjectsController;
    bool deleteObject(const std::shared_ptr<ZRManagedObject>& object) override
    {
        const std::shared_ptr<ZRPersistentStoreCoordinator> store = persistentStoreCoordinator();
        bool deleted = false;
        // Wraps the base deletion in a transaction whose step decides the outcome. With failNext
        // set, exchange returns true and clears it, so the step returns false and the deletion is
        // not committed. The next call gets false from exchange, returns true and commits.
        store->transaction([&] {
            deleted = ZRManagedObjectsController::deleteObject(object);
            return !std::exchange(failNext, false);
        });
        // This is the base class's answer, which does not reflect that the step asked for no
        // commit.
        return deleted;
    }
    bool failNext = false;
};

TEST_F(EntityController, APassThatDoesNotCommitKeepsEveryWriteForTheNextPass)
{
    auto failing = std::make_shared<FailingOnceController>(coordinator, &ZRMemo::staticClass(), false);
    coordinator->registerController(failing);
    auto memo = ZRManagedObject::newObject(ZRMemo::staticClass(), coordinator);
    memo->setValue(QStringLiteral("first"), title);
    ASSERT_TRUE(memo->save());
    auto edited = ZRManagedObject::newObject(ZRMemo::staticClass(), coordinator);
    ASSERT_TRUE(edited->save());
    // Both memos were saved without this controller. They must be in its map, as the pass is
    // expected to find their deferred writes there.
    failing->objectForFetchedObject(memo);
    failing->objectForFetchedObject(edited);

    coordinator->suspend();
    EXPECT_TRUE(failing->deleteObject(memo));
    edited->setValue(QStringLiteral("changed"), title);
    EXPECT_TRUE(edited->save());
    coordinator->resume();
    // Set only after the deferred deletion, because the call to deleteObject above runs the same
    // override and could use the flag up before the pass.
    failing->failNext = true;

    EXPECT_FALSE(failing->processDeferredWrites());
    EXPECT_EQ(rowsWithUUID(memo->uuid()), 1);
    EXPECT_TRUE(memo->deletionDeferred());
    EXPECT_FALSE(memo->deleted());
    EXPECT_EQ(failing->cachedObjectWithUUID(memo->uuid()), memo) << "back in the map for the next pass";
    // The edit did not fail itself but shares the pass with the failed deletion. It must keep its
    // mark and its list of changed fields, or the next pass would have nothing to write for it.
    EXPECT_TRUE(edited->saveDeferred());
    EXPECT_EQ(edited->changedFields(), QStringList{title});

    // The flag was used up by the first pass, so this one commits the deletion and the edit
    // together.
    EXPECT_TRUE(failing->processDeferredWrites());
    EXPECT_EQ(rowsWithUUID(memo->uuid()), 0);
    EXPECT_EQ(committedRow(databasePath(QStringLiteral("memos.db")),
                  QStringLiteral("SELECT title FROM Memo WHERE uuid = '%1'").arg(edited->uuid()))
                  .value(title)
                  .toString(),
        QStringLiteral("changed"));
}

} // namespace

namespace {

// --- Lookups by row id, date and count

TEST_F(EntityController, RowIdsCountsAndDatesAnswerTheLiveObjects)
{
    const auto older = storedMemo(QStringLiteral("older"));
    const auto newer = storedMemo(QStringLiteral("newer"));
    // Both memos were created moments apart. Moving one to second 1 fixes the newest-first order
    // and puts it before the limit of 100 used below.
    ASSERT_TRUE(coordinator->executeSQL(QStringLiteral("UPDATE Memo SET created_at = 1 WHERE uuid = ?"), {older->uuid()}));
    EXPECT_EQ(controller->objectWithID(older->rowUID()), older);
    // Id 999 has no row and is left out of the answer without leaving a gap.
    EXPECT_EQ(controller->objectsWithIDs({*newer->rowUID(), 999, *older->rowUID()}),
        (ZRManagedObjectsController::ObjectList{newer, older}));
    // A null date sets no lower limit, so both memos are answered.
    EXPECT_EQ(controller->objectsAddedSinceDate({}), (ZRManagedObjectsController::ObjectList{newer, older}));
    EXPECT_EQ(controller->objectsAddedSinceDate(QDateTime::fromSecsSinceEpoch(100)),
        ZRManagedObjectsController::ObjectList{newer});
    EXPECT_EQ(controller->objectCount(), 2);
    EXPECT_TRUE(controller->objectExistsWithUUID(older->uuid()));
    EXPECT_FALSE(controller->objectExistsWithUUID(QStringLiteral("NONE")));

    // After the reset the row is read by id, and the look-up by uuid must then give that same
    // instance. Keeping the keys apart would allow two live objects for one row.
    controller->resetObjectContext();
    const auto reread = controller->objectWithID(older->rowUID());
    ASSERT_TRUE(reread);
    EXPECT_NE(reread, older);
    EXPECT_EQ(controller->objectWithUUID(older->uuid()), reread) << "one live object under both keys";
    EXPECT_FALSE(controller->objectWithID(std::nullopt));
}

TEST_F(EntityController, ACriterionQueryBindsItsValuesInClauseOrder)
{
    storedMemo(QStringLiteral("b"));
    storedMemo(QStringLiteral("a"));
    storedMemo(QStringLiteral("c"));
    QStringList titles;
    // The value of the condition is bound before the value of the order: c is filtered out, b
    // sorts first as the match, then a follows. Bound the other way round, the query would drop b
    // and answer c, a.
    for (const auto& memo : controller->objectsForCriterium(QStringLiteral("title != ?"), {QStringLiteral("c")},
             QStringLiteral("title = ? DESC, title ASC"), {QStringLiteral("b")}, QStringLiteral("2")))
        titles.append(memo->value(title).toString());
    EXPECT_EQ(titles, (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
}

// --- Announcements concern one coordinator

TEST_F(EntityController, NotificationsAreHandledOnlyForTheirOwnCoordinator)
{
    const auto memo = storedMemo(QStringLiteral("m"));
    // A second database file with its own coordinator and controller, so the foreign memo differs
    // from the local one in where it belongs and not in its class.
    const auto other = coordinatorWithMemos(QStringLiteral("other.db"));
    auto foreign = ZRManagedObject::newObject(ZRMemo::staticClass(), other);
    ASSERT_TRUE(foreign->save());
    other->controllerOfClass(QStringLiteral("ZRMemosController"))->objectForFetchedObject(foreign);
    // User information that names no source coordinator. Its presence is enough to make the
    // controller look at where the object belongs.
    const QVariantMap marked{{QStringLiteral("x"), 1}};
    const auto reference = [](const std::shared_ptr<ZRManagedObject>& object) {
        return ZRObjectReference::variant(object);
    };

    EXPECT_TRUE(controller->shouldHandleNotification(ZRNotification(QStringLiteral("n"), reference(foreign))))
        << "no user information";
    EXPECT_TRUE(controller->shouldHandleNotification(ZRNotification(QStringLiteral("n"), reference(memo), marked)));
    EXPECT_FALSE(controller->shouldHandleNotification(ZRNotification(QStringLiteral("n"), reference(foreign), marked)));
    // Here the memo is the controller's own but the named source is the other coordinator. The
    // source decides, and the notification is refused.
    const QVariantMap fromOther{{ZRManagedObjectNotificationSourceInstance,
        ZRObjectReference::variant(std::static_pointer_cast<ZRPersistentStoreCoordinator>(other))}};
    EXPECT_FALSE(controller->shouldHandleNotification(ZRNotification(QStringLiteral("n"), reference(memo), fromOther)));
    // The object is a plain string with no coordinator to compare, so the notification is handled.
    EXPECT_TRUE(controller->shouldHandleNotification(ZRNotification(QStringLiteral("n"), QStringLiteral("uuid"), marked)));
}

struct ModelTypeCase {
    qint64 modelType;
    const char* controllerClass;
};

class ControllerClassForModelType : public ::testing::TestWithParam<ModelTypeCase> { };

// An empty name is the answer for types without a shared controller as well as for the
// out-of-range value -1, so callers have to check for it before asking for a controller.
TEST_P(ControllerClassForModelType, NamesOnlyEntitiesWithASharedController)
{
    EXPECT_EQ(ZRManagedObjectsController::controllerClassForModelType(GetParam().modelType),
        QString::fromUtf8(GetParam().controllerClass));
}

INSTANTIATE_TEST_SUITE_P(ModelTypes, ControllerClassForModelType,
    ::testing::Values(ModelTypeCase{0, "ZRPublicationsController"}, ModelTypeCase{4, "ZRPDFsController"},
        ModelTypeCase{8, "ZRCitationsController"}, ModelTypeCase{43, "ZRFetchEventController"},
        ModelTypeCase{41, ""}, ModelTypeCase{42, ""}, ModelTypeCase{51, ""}, ModelTypeCase{55, ""},
        ModelTypeCase{-1, ""}));

// --- Building controllers

TEST_F(EntityController, AControllerThatAsksForAControllerWhileBuiltIsRefused)
{
    // This factory asks the coordinator for another controller while its own is still being built,
    // which the coordinator must refuse with an exception.
    ZRManagedObjectsController::registerControllerClass(QStringLiteral("ZRGreedyController"),
        [](const std::shared_ptr<ZRPersistentStoreCoordinator>& store, bool notify) {
            store->controllerOfClass(QStringLiteral("ZRMemosController"));
            return std::make_shared<ZRManagedObjectsController>(store, &ZRMemo::staticClass(), notify);
        });
    // With the memo controller removed, the nested request would have to build one. The checks
    // below show that neither controller was entered in the table.
    coordinator->removeControllerOfClass(QStringLiteral("ZRMemosController"));
    EXPECT_THROW(coordinator->controllerOfClass(QStringLiteral("ZRGreedyController")), ZRProhibitedActionException);
    EXPECT_FALSE(coordinator->controllers().contains(QStringLiteral("ZRGreedyController")));
    EXPECT_FALSE(coordinator->controllers().contains(QStringLiteral("ZRMemosController")));
    // The exception must not leave the coordinator stuck in its building state: an ordinary
    // request afterwards still succeeds.
    EXPECT_TRUE(coordinator->controllerOfClass(QStringLiteral("ZRMemosController"))) << "the table still works";
    // The registration is made through a static function and so is not tied to this test's
    // coordinator. It is taken back to keep it out of the tests that follow.
    ZRManagedObjectsController::unregisterControllerClass(QStringLiteral("ZRGreedyController"));
}

// Controllers are asked for on every thread: threads that ask at once for
// one not made yet share the one made for the first of them.
TEST_F(EntityController, ThreadsAskingAtOnceShareOneControllerOfAClass)
{
    // The controller made in SetUp has to go first, otherwise the threads would merely find it and
    // nothing would be built at the same time.
    ASSERT_TRUE(coordinator->removeControllerOfClass(QStringLiteral("ZRMemosController")));
    constexpr int threads = 8;
    constexpr int asks = 200;
    // Sized beforehand for 8 times 200 answers, so the vector does not grow while threads write.
    // Thread 3 in round 5 writes slot 605, and no two threads share a slot.
    std::vector<std::shared_ptr<ZRManagedObjectsController>> answers(threads * asks);
    std::latch ready(threads);
    std::vector<std::thread> askers;
    for (int t = 0; t < threads; ++t) {
        askers.emplace_back([&, t] {
            ready.arrive_and_wait();
            for (int i = 0; i < asks; ++i)
                answers[t * asks + i] = coordinator->controllerOfClass(QStringLiteral("ZRMemosController"));
        });
    }
    for (std::thread& asker : askers)
        asker.join();
    const auto kept = coordinator->controllers().value(QStringLiteral("ZRMemosController"));
    ASSERT_TRUE(kept);
    // The fixture still holds the removed controller, so a new one cannot have the same address by
    // chance.
    EXPECT_NE(kept, controller) << "a new one was made after the removal";
    for (const auto& answer : answers)
        ASSERT_EQ(answer, kept);
}

TEST_F(EntityController, SynchronousStepsNestedOnTheControllersQueuesRunInline)
{
    bool inner = false;
    // The steps go from the public queue to the observation queue and back to the public one,
    // which is still busy with the outermost step. If the innermost step or waitUntilClean waited
    // for a queue already held, the test would hang.
    controller->runSync(controller->publicQueue(), [&] {
        controller->runSync(controller->observationQueue(), [&] {
            controller->waitUntilClean();
            controller->runSync(controller->publicQueue(), [&] { inner = true; });
        });
    });
    EXPECT_TRUE(inner);
    EXPECT_EQ(controller->publicQueue().label(), QStringLiteral("com.halvorsek.tomely.ZRManagedObjectsController.client"));
}

TEST_F(EntityController, AStrongContextKeepsAnObjectWhoseSaveWaitsForTheDeferredPass)
{
    // The last argument asks for a strong context, which keeps registered objects alive without
    // help from the caller.
    auto strong = std::make_shared<ZRManagedObjectsController>(coordinator, &ZRMemo::staticClass(), false, true);
    auto memo = ZRManagedObject::newObject(ZRMemo::staticClass(), coordinator, strong);
    ASSERT_TRUE(memo->save());
    strong->registerNewObjectWithContext(memo);
    coordinator->suspend();
    memo->setValue(QStringLiteral("while merging"), title);
    EXPECT_TRUE(memo->save());
    // The uuid is copied out because the memo is let go of on the next line, and the row is looked
    // up by it at the end.
    const QString uuid = memo->uuid();
    // The test gives up its reference while the edit exists only in the object. The strong map has
    // to keep the memo until the pass, or the accepted save would be lost with it.
    memo.reset();
    coordinator->resume();
    EXPECT_TRUE(strong->processDeferredWrites());
    EXPECT_EQ(committedRow(databasePath(QStringLiteral("memos.db")),
                  QStringLiteral("SELECT title FROM Memo WHERE uuid = '%1'").arg(uuid))
                  .value(title)
                  .toString(),
        QStringLiteral("while merging"));
}

} // namespace
