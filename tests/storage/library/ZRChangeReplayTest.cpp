// Replay of merged change logs: rows written behind the live objects' back (as
// a merge writes them, with the change-log rows of other machines' revisions)
// reach the identity maps and the model-change observers.

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/model/object/ZRManagedObjectClass.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublicationsControllerInterface.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "ZRFoundation/storage/library/ZRSimpleLibraryStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/notifications/ZRObjectReference.h"
#include "tests/storage/LibraryStoreTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <mutex>
#include <thread>

using namespace zr::test::storage;

namespace {

// A present-day time: single-precision floats are 128 seconds apart here.
constexpr double mergeTime = 1700000000.0;

// The controller of authors and of their ordered-author links; records what
// the replay asks about links.
class ReplayAuthorsController : public ZRManagedObjectsController {
public:
    explicit ReplayAuthorsController(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator)
        : ZRManagedObjectsController(coordinator, &ZRAuthor::staticClass(), false)
    { }
    // The name under which SetUp registers this class. It is the name the replay looks the
    // controller up by, so it must not be changed to the name of the C++ class.
    QString className() const override { return QStringLiteral("ZRAuthorsController"); }

    // Called for a link whose deletion was merged. The entry "forget <uuid>" keeps its place among
    // the other calls, so a test can check that deletions are handled before the rest. The lock is
    // needed because a replay may run on a thread other than the one that reads the list.
    void ensureMappingRecordUUIDNotCached(const QString& uuid) override
    {
        const std::lock_guard lock(m_mutex);
        m_links.append(QStringLiteral("forget ") + uuid);
    }
    // Called with a link object for inserted and for updated links alike. The entry holds the
    // class name as well, to show that a row of the OrderedAuthor table became a ZROrderedAuthor.
    void ensureMappingRecordCurrent(const std::shared_ptr<ZRManagedObject>& link) override
    {
        const std::lock_guard lock(m_mutex);
        m_links.append(QStringLiteral("current %1 %2").arg(link->objectClass().className(), link->uuid()));
    }
    // Returns a copy made under the lock, so the caller can sort and compare it while the replay
    // may still be adding entries.
    QStringList links() const
    {
        const std::lock_guard lock(m_mutex);
        return m_links;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_links;
};

class ReplayKeywordsController : public ZRManagedObjectsController {
public:
    explicit ReplayKeywordsController(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator)
        : ZRManagedObjectsController(coordinator, &ZRKeyword::staticClass(), false)
    { }
    QString className() const override { return QStringLiteral("ZRKeywordsController"); }
};

// Records whose publications were asked to rebuild their author strings.
class ReplayPublicationsController : public ZRManagedObjectsController, public ZRPublicationsControllerInterface {
public:
    explicit ReplayPublicationsController(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator)
        : ZRManagedObjectsController(
            coordinator, ZRManagedObjectClass::classNamed(QStringLiteral("ZRPublication")), false)
    { }
    QString className() const override { return QStringLiteral("ZRPublicationsController"); }

    // This and the next look-up answer that there are no publications. The tests only watch which
    // authors are reset, so no real publications are needed.
    std::shared_ptr<ZRPublicationProtocol> publicationWithUUID(const QString&) override { return nullptr; }
    QList<std::shared_ptr<ZRPublicationProtocol>> publicationsForAuthor(
        const std::shared_ptr<ZRAuthor>&, qint64) override
    {
        return {};
    }
    // Records each request, repeats included. The first test expects A1 exactly once although two
    // of its columns changed, and neither the inserted A4 nor the deleted A2.
    void resetAuthorStringsForPublicationsWithAuthor(const std::shared_ptr<ZRAuthor>& author) override
    {
        const std::lock_guard lock(m_mutex);
        m_resetAuthors.append(author->uuid());
    }
    void removePublicationFromBundle(const std::shared_ptr<ZRPublication>&, const std::shared_ptr<ZRPublication>&) override { }
    QStringList resetAuthors() const
    {
        const std::lock_guard lock(m_mutex);
        return m_resetAuthors;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_resetAuthors;
};

// A plain publication, for as long as the library has no publication class of
// its own.
class ReplayPublication : public ZRManagedObject {
public:
    static const ZRManagedObjectClass& staticClass()
    {
        // A function-local static, so registering and unregistering refer to the same object and
        // it outlives its time in the registry.
        static const ZRManagedObjectClass publicationClass({
            .className = QStringLiteral("ZRPublication"),
            .entityName = QStringLiteral("Publication"),
            .modelType = ZRModelTypePublication,
            .superclass = &ZRManagedObject::staticClass(),
            .factory = [] { return std::make_shared<ReplayPublication>(); },
            .managedObjectsController = QStringLiteral("ZRPublicationsController"),
            .classForType = {},
            .updatesChangedFields = false,
            .properties = {QStringLiteral("title"), QStringLiteral("publication_count")},
        });
        return publicationClass;
    }
    const ZRManagedObjectClass& objectClass() const override { return staticClass(); }
};

// A store that records the containers it is asked to recount and reports
// progress as the publications controller will.
class RecountingLibraryStore : public TestLibraryStore {
public:
    using TestLibraryStore::TestLibraryStore;

    // Progress is reported before each container, as its index divided by the number of
    // containers: two containers give 0.0 and 0.5, and 1.0 is never sent. For an empty list the
    // loop does not run, so there is no division by zero and the result is 0.
    quint64 verifyBundlePublicationCountsForBundles(
        const ZRManagedObjectList& bundles, const std::function<void(float)>& progressUpdateHandler) override
    {
        for (qsizetype index = 0; index < bundles.size(); ++index) {
            progressUpdateHandler(float(index) / float(bundles.size()));
            recounted.append(bundles.at(index)->uuid());
        }
        return quint64(bundles.size());
    }

    // In the order in which the containers were passed in. The caller sorts a copy, since that
    // order is not promised.
    QStringList recounted;
};

template <class Controller> void registerControllerClass(const QString& name)
{
    ZRManagedObjectsController::registerControllerClass(
        name, [](const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool) {
            return std::make_shared<Controller>(coordinator);
        });
}

// One model-change notification as "<name> <uuid>".
QString event(qint64 modelType, const QString& operation, const QString& uuid)
{
    return zr::notificationNameForModelType(modelType, operation) + QLatin1Char(' ') + uuid;
}

// Every model-change notification of the default centre while it lives.
class ModelChangeRecorder {
public:
    // The empty name and the empty object subscribe to all notifications, and the callback picks
    // out the model changes. The callback holds the recorder's address, which is why the
    // destructor removes the observer and copying is ruled out.
    ModelChangeRecorder()
    {
        m_token = ZRNotificationCenter::defaultCenter().addObserver(
            this, QString(), QVariant(), [this](const ZRNotification& notification) {
                // Other traffic of the centre is dropped here, for example the sync progress that
                // the recount test observes separately.
                if (!notification.name().startsWith(QStringLiteral("ZR_Tomely_")))
                    return;
                // Insertions and updates carry the managed object itself. A deletion has none to
                // offer, so its uuid is read as text from the notification's object.
                const std::shared_ptr<ZRManagedObject> object = zr::managedObject(notification);
                const QString uuid = object ? object->uuid() : notification.object().toString();
                const std::lock_guard lock(m_mutex);
                // The text and the notification are appended under one lock, so both lists share
                // their indexes. notification() finds a text in the first list and takes the entry
                // at the same place in the second.
                m_events.append(notification.name() + QLatin1Char(' ') + uuid);
                m_notifications.append(notification);
                // One delivery on another thread makes this false for good; later deliveries on
                // the main thread do not set it back.
                m_allOnMainThread = m_allOnMainThread && QThread::currentThread() == qApp->thread();
            });
    }
    ~ModelChangeRecorder() { ZRNotificationCenter::defaultCenter().removeObserver(m_token); }
    ModelChangeRecorder(const ModelChangeRecorder&) = delete;
    ModelChangeRecorder& operator=(const ModelChangeRecorder&) = delete;

    QStringList events() const
    {
        const std::lock_guard lock(m_mutex);
        return m_events;
    }
    // The notification of one event; fails the test when there is none.
    ZRNotification notification(const QString& event) const
    {
        const std::lock_guard lock(m_mutex);
        const qsizetype index = m_events.indexOf(event);
        EXPECT_GE(index, 0) << "no notification " << event.toStdString();
        return index >= 0 ? m_notifications.at(index) : ZRNotification(QString());
    }
    bool allOnMainThread() const
    {
        const std::lock_guard lock(m_mutex);
        return m_allOnMainThread;
    }

private:
    mutable std::mutex m_mutex;
    ZRNotificationCenter::Token m_token = ZRNotificationCenter::Token::None;
    QStringList m_events;
    QList<ZRNotification> m_notifications;
    bool m_allOnMainThread = true;
};

// A set, because the order in which the changed columns are listed does not matter. Without the
// key in the user info the result is empty.
QSet<QString> propertiesOf(const ZRNotification& notification)
{
    const QStringList names = notification.userInfo().value(ZRTomelyPropertyKey).toStringList();
    return QSet<QString>(names.begin(), names.end());
}

class ZRChangeReplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerControllerClass<ReplayAuthorsController>(QStringLiteral("ZRAuthorsController"));
        registerControllerClass<ReplayKeywordsController>(QStringLiteral("ZRKeywordsController"));
        registerControllerClass<ReplayPublicationsController>(QStringLiteral("ZRPublicationsController"));
        store = openedLibrary();
        ASSERT_TRUE(store->isDatabaseOpen());
        authors = std::dynamic_pointer_cast<ReplayAuthorsController>(
            store->controllerOfClass(QStringLiteral("ZRAuthorsController")));
        keywords = std::dynamic_pointer_cast<ReplayKeywordsController>(
            store->controllerOfClass(QStringLiteral("ZRKeywordsController")));
        publications = std::dynamic_pointer_cast<ReplayPublicationsController>(
            store->controllerOfClass(QStringLiteral("ZRPublicationsController")));
        // A cast gives null if the store answered with a controller of another class. Stopping
        // here keeps the tests from using a null pointer.
        ASSERT_TRUE(authors && keywords && publications);
        // A merge writes on a connection whose changes are not captured again;
        // it copies the other machines' change-log rows as they are.
        store->setTransactionLoggingEnabled(false);
    }

    // This also runs when SetUp stopped early, so the store may be missing. One test has closed
    // the store itself by then, which makes this a second closing.
    void TearDown() override
    {
        // The test programs put the framework's own classes back after the suite.
        if (store)
            store->closeDatabase();
    }

    // A failure is recorded but does not stop the test, because a fatal assertion would return
    // from this helper only. The message names the statement, which a shared helper would
    // otherwise hide.
    void write(const QString& sql, const QVariantList& arguments = {})
    {
        ZRError error;
        EXPECT_TRUE(store->executeSQL(sql, arguments, &error))
            << sql.toStdString() << ": " << error.debugDescription().toStdString();
    }

    // A change-log row of a merged revision, `offset` seconds after mergeTime.
    void logChange(const QString& revision, double offset, const QString& table, const QString& uuid,
        ZRTriggerEventType type, const QString& column = {})
    {
        // Capture is off, so the log row is written by hand. A null revision is stored as NULL,
        // meaning a row that belongs to no revision, and an empty column as NULL, as for
        // insertions and deletions. An offset of 0.5 gives the time 1700000000.5.
        write(QStringLiteral("INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, modColumn, device, "
                             "dbRevision) VALUES (?, ?, ?, ?, ?, 'other-machine', ?)"),
            {mergeTime + offset, table, uuid, int(type), column.isEmpty() ? QVariant() : QVariant(column),
                revision.isNull() ? QVariant() : QVariant(revision)});
    }

    void insertKeyword(const QString& uuid, const QString& name)
    {
        write(QStringLiteral("INSERT INTO Keyword (uuid, name, canonical_name, type) VALUES (?, ?, ?, 0)"),
            {uuid, name, name.toLower()});
    }

    // An author whose stored display columns are stale: they say "Stale".
    void insertAuthor(const QString& uuid)
    {
        // The tagged name_string says Okafor while surname says Stale. A test can therefore tell
        // from surname() whether an object was rebuilt from its stored name or shows the display
        // column as it was read.
        write(QStringLiteral("INSERT INTO Author (uuid, name_string, surname, fullname, standard_name) "
                             "VALUES (?, '[1] Okafor [4] Ada ', 'Stale', 'Stale', 'Stale')"),
            {uuid});
    }

    std::shared_ptr<TestLibraryStore> store;
    std::shared_ptr<ReplayAuthorsController> authors;
    std::shared_ptr<ReplayKeywordsController> keywords;
    std::shared_ptr<ReplayPublicationsController> publications;
};

TEST_F(ZRChangeReplay, MergedChangesReachTheLiveObjectsAndTheirObservers)
{
    const QString revision = QStringLiteral("a3c1e2f0-0000-4000-8000-000000000001");
    const QString notApplied = QStringLiteral("a3c1e2f0-0000-4000-8000-000000000002");
    insertAuthor(QStringLiteral("A1"));
    insertAuthor(QStringLiteral("A2"));
    insertKeyword(QStringLiteral("K1"), QStringLiteral("Old"));
    // Loading A1 and K1 makes them live before the merged rows are written. A2 is left unloaded:
    // its deletion has to be announced without any object.
    const auto liveAuthor = std::dynamic_pointer_cast<ZRAuthor>(authors->objectWithUUID(QStringLiteral("A1")));
    const auto liveKeyword = std::dynamic_pointer_cast<ZRKeyword>(keywords->objectWithUUID(QStringLiteral("K1")));
    ASSERT_TRUE(liveAuthor && liveKeyword);
    ASSERT_EQ(liveKeyword->name(), QStringLiteral("Old"));

    // What the merge wrote.
    write(QStringLiteral("UPDATE Keyword SET name = 'New', canonical_name = 'new', type = 99 WHERE uuid = 'K1'"));
    // Three log rows for one object. They must lead to a single update notification that lists all
    // three columns.
    for (const char* column : {"name", "canonical_name", "type"})
        logChange(revision, 1, QStringLiteral("Keyword"), QStringLiteral("K1"), ZRTriggerEventTypeUpdate,
            QString::fromLatin1(column));
    insertKeyword(QStringLiteral("K2"), QStringLiteral("Fresh"));
    logChange(revision, 2, QStringLiteral("Keyword"), QStringLiteral("K2"), ZRTriggerEventTypeInsertion);
    write(QStringLiteral("DELETE FROM Author WHERE uuid = 'A2'"));
    logChange(revision, 3, QStringLiteral("Author"), QStringLiteral("A2"), ZRTriggerEventTypeDeletion);
    write(QStringLiteral("UPDATE Author SET nickname = 'Ada O.', email = 'ada@example.org' WHERE uuid = 'A1'"));
    logChange(revision, 4, QStringLiteral("Author"), QStringLiteral("A1"), ZRTriggerEventTypeUpdate,
        QStringLiteral("nickname"));
    logChange(
        revision, 4, QStringLiteral("Author"), QStringLiteral("A1"), ZRTriggerEventTypeUpdate, QStringLiteral("email"));
    insertAuthor(QStringLiteral("A4"));
    logChange(revision, 5, QStringLiteral("Author"), QStringLiteral("A4"), ZRTriggerEventTypeInsertion);
    // A revision the merge did not apply is not replayed.
    insertKeyword(QStringLiteral("K3"), QStringLiteral("Elsewhere"));
    // The row of K3 is in the table and in the log, but its revision is not passed to the replay.
    // An announcement of K3 would mean that the log is read without regard to the revisions.
    logChange(notApplied, 6, QStringLiteral("Keyword"), QStringLiteral("K3"), ZRTriggerEventTypeInsertion);

    // Created after the rows are written, so what it records comes from the replay alone.
    ModelChangeRecorder recorder;
    // The merge bridge replays on its own queue; observers hear it on the main thread.
    bool replayed = false;
    // The main thread blocks in join() and runs no main loop meanwhile, so the replay must queue
    // its notifications and not wait for them to be delivered. The result is read only after the
    // join, which makes the plain bool sufficient.
    std::thread merge([&] { replayed = store->replayMergedChangelogWithIntent(2, {revision}); });
    merge.join();
    ASSERT_TRUE(replayed);
    // Delivery needs the main loop. The test waits until the five expected events are there, then
    // runs the loop for another 50 ms so that a surplus notification would still be seen.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return recorder.events().size() >= 5; }));
    zr::test::runMainLoopFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(recorder.allOnMainThread());

    // Entities in their fixed order; deletions first.
    EXPECT_EQ(recorder.events(),
        (QStringList{
            event(ZRModelTypeAuthor, QStringLiteral("delete_uuid"), QStringLiteral("A2")),
            event(ZRModelTypeAuthor, QStringLiteral("import"), QStringLiteral("A4")),
            event(ZRModelTypeAuthor, QStringLiteral("update"), QStringLiteral("A1")),
            event(ZRModelTypeKeyword, QStringLiteral("import"), QStringLiteral("K2")),
            event(ZRModelTypeKeyword, QStringLiteral("update"), QStringLiteral("K1")),
        }));

    const QVariant thisStore
        = ZRObjectReference::variant(std::static_pointer_cast<ZRPersistentStoreCoordinator>(store));
    const ZRNotification deletion
        = recorder.notification(event(ZRModelTypeAuthor, QStringLiteral("delete_uuid"), QStringLiteral("A2")));
    // Source 1 marks the change as coming from a merge, and the intent is the 2 that was passed to
    // the replay. As there is no object, the user info names the class.
    EXPECT_EQ(zr::source(deletion), 1);
    EXPECT_EQ(zr::intent(deletion), 2u);
    EXPECT_EQ(deletion.userInfo().value(ZRManagedObjectNotificationClassKey).toString(), QStringLiteral("ZRAuthor"));
    EXPECT_EQ(ZRObjectReference::fromVariant(deletion.userInfo().value(ZRManagedObjectNotificationSourceInstance)),
        ZRObjectReference::fromVariant(thisStore));

    // An inserted object joins the identity map, with the merged row's values.
    const ZRNotification insertion
        = recorder.notification(event(ZRModelTypeKeyword, QStringLiteral("import"), QStringLiteral("K2")));
    EXPECT_EQ(zr::source(insertion), 1);
    EXPECT_EQ(zr::intent(insertion), 2u);
    EXPECT_EQ(ZRObjectReference::fromVariant(insertion.userInfo().value(ZRManagedObjectNotificationSourceInstance)),
        ZRObjectReference::fromVariant(thisStore));
    // Both sides must be the same instance. An observer that keeps the announced object then holds
    // the one which the controller hands out later.
    EXPECT_EQ(zr::managedObject(insertion), keywords->cachedObjectWithUUID(QStringLiteral("K2")));
    // An inserted author shows its name as stored, not the stale display columns.
    const auto insertedAuthor = std::dynamic_pointer_cast<ZRAuthor>(zr::managedObject(
        recorder.notification(event(ZRModelTypeAuthor, QStringLiteral("import"), QStringLiteral("A4")))));
    ASSERT_TRUE(insertedAuthor);
    EXPECT_EQ(insertedAuthor->surname(), QStringLiteral("Okafor"));

    // The live object was refilled and is the one announced, with its changed
    // columns; updates carry no intent.
    const ZRNotification update
        = recorder.notification(event(ZRModelTypeKeyword, QStringLiteral("update"), QStringLiteral("K1")));
    // Compared by address: code that already held the keyword before the merge sees the new
    // values, because the object was refilled in place and not replaced.
    EXPECT_EQ(zr::managedObject(update), std::static_pointer_cast<ZRManagedObject>(liveKeyword));
    EXPECT_EQ(liveKeyword->name(), QStringLiteral("New"));
    EXPECT_EQ(liveKeyword->type(), 99);
    EXPECT_EQ(propertiesOf(update),
        (QSet<QString>{QStringLiteral("name"), QStringLiteral("canonical_name"), QStringLiteral("type")}));
    EXPECT_EQ(zr::source(update), 1);
    EXPECT_FALSE(update.userInfo().contains(ZRManagedObjectNotificationIntentKey));
    EXPECT_EQ(ZRObjectReference::fromVariant(update.userInfo().value(ZRManagedObjectNotificationSourceInstance)),
        ZRObjectReference::fromVariant(thisStore));
    EXPECT_EQ(liveAuthor->nickname(), QStringLiteral("Ada O."));
    EXPECT_EQ(
        propertiesOf(recorder.notification(event(ZRModelTypeAuthor, QStringLiteral("update"), QStringLiteral("A1")))),
        (QSet<QString>{QStringLiteral("nickname"), QStringLiteral("email")}));

    // The updated author's publications rebuild their author strings, once.
    EXPECT_EQ(publications->resetAuthors(), QStringList{QStringLiteral("A1")});
}

// Whether an inserted object is announced, by what else the applied revisions
// did to it and whether it is live already.
TEST_F(ZRChangeReplay, InsertionsAreWeighedAgainstDeletionsAndLiveObjects)
{
    struct Change {
        double offset;
        ZRTriggerEventType type;
        QString column;
    };
    struct Case {
        const char* name;
        // Whether the table still has the row when the replay runs. It is inserted in any case and
        // removed again for false, so that an object can be loaded first.
        bool rowExists;
        // Whether the object is loaded into the identity map before the replay.
        bool live;
        QList<Change> changes;
        // The announcements expected, in order. An empty list means that the replay stays silent.
        QStringList operations;
    };
    // An insertion is announced only if it is later than the deletion of the same object: times 0
    // and 0.5 give a deletion and an import, while 0 and 0 give the deletion alone. An import
    // stands for the object's updates too, and an object that is already live is not imported
    // again.
    const QList<Case> cases{
        {"inserted, then deleted", false, false,
            {{0, ZRTriggerEventTypeInsertion, {}}, {1, ZRTriggerEventTypeDeletion, {}}}, {"delete_uuid"}},
        // Single precision would make these two times equal.
        {"deleted, then inserted again half a second later", true, false,
            {{0, ZRTriggerEventTypeDeletion, {}}, {0.5, ZRTriggerEventTypeInsertion, {}}}, {"delete_uuid", "import"}},
        {"deleted and inserted at the same time", true, false,
            {{0, ZRTriggerEventTypeDeletion, {}}, {0, ZRTriggerEventTypeInsertion, {}}}, {"delete_uuid"}},
        {"inserted while already live", true, true, {{0, ZRTriggerEventTypeInsertion, {}}}, {}},
        {"inserted and updated", true, false,
            {{0, ZRTriggerEventTypeInsertion, {}}, {1, ZRTriggerEventTypeUpdate, QStringLiteral("name")}}, {"import"}},
        {"updated while live, then deleted", false, true,
            {{0, ZRTriggerEventTypeUpdate, QStringLiteral("name")}, {0.25, ZRTriggerEventTypeDeletion, {}}},
            {"delete_uuid"}},
        {"updated while live a quarter second after a deletion", true, true,
            {{0, ZRTriggerEventTypeDeletion, {}}, {0.25, ZRTriggerEventTypeUpdate, QStringLiteral("name")}},
            {"delete_uuid", "update"}},
    };
    int number = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case gets its own uuid and its own revision. The log keeps the rows of the earlier
        // cases, and passing only this revision leaves them out.
        const QString uuid = QStringLiteral("K-%1").arg(++number);
        const QString revision = QStringLiteral("revision-%1").arg(number);
        insertKeyword(uuid, QStringLiteral("Keyword %1").arg(number));
        // Loaded before the row may be deleted in the next step, since there would be nothing to
        // load afterwards. The pointer also keeps the object alive during the replay.
        const std::shared_ptr<ZRManagedObject> live = test.live ? keywords->objectWithUUID(uuid) : nullptr;
        ASSERT_EQ(bool(live), test.live);
        if (!test.rowExists)
            write(QStringLiteral("DELETE FROM Keyword WHERE uuid = ?"), {uuid});
        for (const Change& change : test.changes)
            logChange(revision, change.offset, QStringLiteral("Keyword"), uuid, change.type, change.column);

        ModelChangeRecorder recorder;
        ASSERT_TRUE(store->replayMergedChangelogWithIntent(2, {revision}));
        QStringList expected;
        for (const QString& operation : test.operations)
            expected.append(event(ZRModelTypeKeyword, operation, uuid));
        // The replay runs on the main thread here, so the notifications have been delivered by the
        // time it returns and no main loop is needed.
        EXPECT_EQ(recorder.events(), expected);
    }
}

TEST_F(ZRChangeReplay, AClosedStoreReplaysNothing)
{
    insertKeyword(QStringLiteral("K1"), QStringLiteral("Closed"));
    logChange(QStringLiteral("r1"), 0, QStringLiteral("Keyword"), QStringLiteral("K1"), ZRTriggerEventTypeInsertion);
    // The log row is in place before the closing, so there would be something to announce. Silence
    // can only come from the check for an open database.
    ASSERT_TRUE(store->closeDatabase());

    ModelChangeRecorder recorder;
    CapturedLog log;
    // The level applies to the whole program. It is raised so that the warning is written out, and
    // put back right after the two calls so that other tests log as before.
    const quint32 level = zrLogLevel;
    zrLogLevel = zr::log::verboseLevel;
    EXPECT_FALSE(store->replayMergedChangelogWithIntent(2, {QStringLiteral("r1")}));
    EXPECT_FALSE(store->replayMergedChangelogInsertions(1));
    zrLogLevel = level;
    // Gives a notification that was queued by mistake the chance to arrive. Without this the empty
    // list below would prove little.
    zr::test::runMainLoopFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(recorder.events().isEmpty());
    // One warning for each of the two replay methods; both check for themselves whether the
    // database is open.
    EXPECT_EQ(log.lines().filter(QStringLiteral("WARNING! Trying to replay changes on a closed database!")).size(), 2);
}

TEST_F(ZRChangeReplay, NoRevisionsOnlyStampsRowsWithoutRevision)
{
    insertKeyword(QStringLiteral("K1"), QStringLiteral("Loose"));
    // The null string makes a log row without a revision, the kind that the refresh is to stamp.
    logChange(QString(), 0, QStringLiteral("Keyword"), QStringLiteral("K1"), ZRTriggerEventTypeInsertion);

    ModelChangeRecorder recorder;
    // An empty list counts as success. No revision was applied, so K1 is not announced, but its
    // row still receives the store's current revision.
    EXPECT_TRUE(store->replayMergedChangelogWithIntent(2, {}));
    EXPECT_TRUE(recorder.events().isEmpty());
    ASSERT_FALSE(store->currentRevisionID().isEmpty());
    EXPECT_EQ(rowsOf(*store, QStringLiteral("SELECT dbRevision FROM changeLog"), {QStringLiteral("dbRevision")}),
        QStringList{store->currentRevisionID()});
}

// Many revisions are bound all the same (identifiers from other machines never
// become SQL text), in as many statements as the connection's limit of bound
// variables requires, and the statements' answers are merged.
TEST_F(ZRChangeReplay, ManyRevisionsAreBoundAndMayTakeSeveralStatements)
{
    // The names run from rev-000 to rev-129, padded to three digits. With the quoted one there are
    // 131 revisions to bind.
    QStringList revisions;
    for (int index = 0; index < 130; ++index)
        revisions.append(QStringLiteral("rev-%1").arg(index, 3, 10, QLatin1Char('0')));
    // Written into the text between quotes, this one would replay "other" too.
    const QString quoted = QStringLiteral("it's' OR dbRevision = 'other");
    revisions.append(quoted);

    insertKeyword(QStringLiteral("KA"), QStringLiteral("First"));
    logChange(revisions.at(0), 0, QStringLiteral("Keyword"), QStringLiteral("KA"), ZRTriggerEventTypeInsertion);
    insertKeyword(QStringLiteral("KQ"), QStringLiteral("Quoted"));
    logChange(quoted, 1, QStringLiteral("Keyword"), QStringLiteral("KQ"), ZRTriggerEventTypeInsertion);
    insertKeyword(QStringLiteral("KO"), QStringLiteral("Other"));
    // This revision is not in the list. KO would be announced only if the quoted name above were
    // read as SQL.
    logChange(QStringLiteral("other"), 2, QStringLiteral("Keyword"), QStringLiteral("KO"), ZRTriggerEventTypeInsertion);
    insertKeyword(QStringLiteral("K1"), QStringLiteral("Old"));
    const std::shared_ptr<ZRManagedObject> live = keywords->objectWithUUID(QStringLiteral("K1"));
    ASSERT_TRUE(live);
    write(QStringLiteral("UPDATE Keyword SET name = 'New', type = 99 WHERE uuid = 'K1'"));
    // The two columns of K1 are logged under revisions 50 and 100. Taken forty at a time in list
    // order, these fall into different statements, and the answers must still be joined into one
    // update with both columns.
    logChange(revisions.at(50), 3, QStringLiteral("Keyword"), QStringLiteral("K1"), ZRTriggerEventTypeUpdate,
        QStringLiteral("name"));
    logChange(revisions.at(100), 4, QStringLiteral("Keyword"), QStringLiteral("K1"), ZRTriggerEventTypeUpdate,
        QStringLiteral("type"));
    // Deleted in one statement's revisions, inserted again in another's.
    insertAuthor(QStringLiteral("A3"));
    // Deletion at 5 and insertion at 6 also lie in different statements. The times can be compared
    // only after the answers are merged, and A3 is then announced as deleted and as imported.
    logChange(revisions.at(10), 5, QStringLiteral("Author"), QStringLiteral("A3"), ZRTriggerEventTypeDeletion);
    logChange(revisions.at(120), 6, QStringLiteral("Author"), QStringLiteral("A3"), ZRTriggerEventTypeInsertion);
    // The same deletion copied into two revisions is one deletion.
    logChange(revisions.at(11), 7, QStringLiteral("Author"), QStringLiteral("A9"), ZRTriggerEventTypeDeletion);
    // A9 never had a row in the table. Its deletion is announced all the same, from the log alone.
    logChange(revisions.at(129), 7, QStringLiteral("Author"), QStringLiteral("A9"), ZRTriggerEventTypeDeletion);

    const QStringList expected{
        event(ZRModelTypeAuthor, QStringLiteral("delete_uuid"), QStringLiteral("A3")),
        event(ZRModelTypeAuthor, QStringLiteral("delete_uuid"), QStringLiteral("A9")),
        event(ZRModelTypeAuthor, QStringLiteral("import"), QStringLiteral("A3")),
        event(ZRModelTypeKeyword, QStringLiteral("import"), QStringLiteral("KA")),
        event(ZRModelTypeKeyword, QStringLiteral("import"), QStringLiteral("KQ")),
        event(ZRModelTypeKeyword, QStringLiteral("update"), QStringLiteral("K1")),
    };
    sqlite3* const handle = store->db()->databaseHandle();
    // A negative value leaves the limit as it is and returns the current one, which is needed for
    // the second run.
    const int defaultLimit = sqlite3_limit(handle, SQLITE_LIMIT_VARIABLE_NUMBER, -1);
    // 40 variables take four statements per query (first, so that no statement
    // of the single-statement run is at hand); the default limit takes one.
    for (const int limit : {40, defaultLimit}) {
        SCOPED_TRACE(limit);
        sqlite3_limit(handle, SQLITE_LIMIT_VARIABLE_NUMBER, limit);
        // Loaded again at every run.
        keywords->resetObjectContext();
        // The first run leaves A3, KA and KQ in the identity maps. Without the reset they would
        // count as live in the second run and their imports would not be announced.
        authors->resetObjectContext();
        // The emptied keyword context gets the same K1 object back, so each run starts with K1
        // live.
        keywords->objectForFetchedObject(live);

        ModelChangeRecorder recorder;
        ASSERT_TRUE(store->replayMergedChangelogWithIntent(2, revisions));
        QStringList events = recorder.events();
        // Within one step the order is free.
        if (events.size() == expected.size()) {
            // Positions 0 and 1 are the deletions of authors, 2 is the import of A3, 3 and 4 are
            // the imports of keywords and 5 is the update. Sorting only inside these steps still
            // tests the order of the steps. The size check above keeps the iterators within the
            // list.
            std::sort(events.begin(), events.begin() + 2);
            std::sort(events.begin() + 3, events.begin() + 5);
        }
        EXPECT_EQ(events, expected);
        EXPECT_EQ(propertiesOf(recorder.notification(expected.last())),
            (QSet<QString>{QStringLiteral("name"), QStringLiteral("type")}));
    }
    sqlite3_limit(handle, SQLITE_LIMIT_VARIABLE_NUMBER, defaultLimit);
}

TEST_F(ZRChangeReplay, LinkControllersForgetDeletedLinksAndUpdateTheOthers)
{
    const QString revision = QStringLiteral("links");
    // L3 is missing on purpose: it stands for a link whose row the merge has already removed.
    for (const char* uuid : {"L1", "L2", "L9"})
        write(QStringLiteral("INSERT INTO OrderedAuthor (uuid, type, priority, author_id, object_id) "
                             "VALUES (?, 0, 0, 'A1', 'P1')"),
            {QString::fromLatin1(uuid)});
    logChange(revision, 0, QStringLiteral("OrderedAuthor"), QStringLiteral("L1"), ZRTriggerEventTypeInsertion);
    // Two changed columns of one link. The controller must be told about L2 once, not once per
    // column.
    logChange(revision, 1, QStringLiteral("OrderedAuthor"), QStringLiteral("L2"), ZRTriggerEventTypeUpdate,
        QStringLiteral("priority"));
    logChange(revision, 1, QStringLiteral("OrderedAuthor"), QStringLiteral("L2"), ZRTriggerEventTypeUpdate,
        QStringLiteral("type"));
    logChange(revision, 2, QStringLiteral("OrderedAuthor"), QStringLiteral("L3"), ZRTriggerEventTypeDeletion);
    // Not applied.
    logChange(QStringLiteral("other"), 3, QStringLiteral("OrderedAuthor"), QStringLiteral("L9"),
        ZRTriggerEventTypeUpdate, QStringLiteral("priority"));
    // Collection items have no controller here: they are passed over.
    logChange(revision, 4, QStringLiteral("CollectionItem"), QStringLiteral("C1"), ZRTriggerEventTypeDeletion);

    ASSERT_TRUE(store->replayMergedChangelogWithIntent(2, {revision}));
    QStringList links = authors->links();
    // Only the entries after the first are sorted, so the forgotten link has to come first while
    // the order of the other two is free. The check for an empty list keeps begin() + 1 valid.
    if (!links.isEmpty())
        std::sort(links.begin() + 1, links.end());
    EXPECT_EQ(links,
        (QStringList{QStringLiteral("forget L3"), QStringLiteral("current ZROrderedAuthor L1"),
            QStringLiteral("current ZROrderedAuthor L2")}));
}

// After the first import of a previous-version library every row the whole log
// records as inserted is announced as imported.
TEST_F(ZRChangeReplay, TheFirstImportAnnouncesEveryInsertedRow)
{
    insertAuthor(QStringLiteral("A1"));
    logChange(QStringLiteral("r1"), 0, QStringLiteral("Author"), QStringLiteral("A1"), ZRTriggerEventTypeInsertion);
    insertKeyword(QStringLiteral("K1"), QStringLiteral("One"));
    logChange(QStringLiteral("r2"), 1, QStringLiteral("Keyword"), QStringLiteral("K1"), ZRTriggerEventTypeInsertion);
    logChange(QStringLiteral("r2"), 2, QStringLiteral("Keyword"), QStringLiteral("K1"), ZRTriggerEventTypeUpdate,
        QStringLiteral("name"));
    insertKeyword(QStringLiteral("K2"), QStringLiteral("Two"));
    // A row without a revision counts here, because this replay reads the log without being given
    // any revisions.
    logChange(QString(), 3, QStringLiteral("Keyword"), QStringLiteral("K2"), ZRTriggerEventTypeInsertion);
    // A deletion is not announced by this replay, so K9 must not appear among the events.
    logChange(QStringLiteral("r2"), 4, QStringLiteral("Keyword"), QStringLiteral("K9"), ZRTriggerEventTypeDeletion);
    const auto liveAuthor = std::dynamic_pointer_cast<ZRAuthor>(authors->objectWithUUID(QStringLiteral("A1")));
    ASSERT_TRUE(liveAuthor);
    // Loading an author shows the display columns as stored. This is the starting point for the
    // check below that the import refreshed them.
    ASSERT_EQ(liveAuthor->surname(), QStringLiteral("Stale"));
    // An edit the import could only defer is written before the log is read.
    liveAuthor->setNickname(QStringLiteral("Ada O."));
    // The nickname now exists only in the object. If the replay refilled the object before writing
    // it, the edit would be lost, which the query at the end would show.
    liveAuthor->setSaveDeferred(true);

    ModelChangeRecorder recorder;
    // Unlike the replay of a merge, this one announces the insertion of A1 although A1 is already
    // live. K1 was inserted and updated, which still makes one import.
    ASSERT_TRUE(store->replayMergedChangelogInsertions(1));
    QStringList events = recorder.events();
    ASSERT_FALSE(events.isEmpty());
    // The author comes first because entities are replayed in a fixed order. The two keywords may
    // follow in either order, so only they are sorted.
    std::sort(events.begin() + 1, events.end());
    EXPECT_EQ(events,
        (QStringList{event(ZRModelTypeAuthor, QStringLiteral("import"), QStringLiteral("A1")),
            event(ZRModelTypeKeyword, QStringLiteral("import"), QStringLiteral("K1")),
            event(ZRModelTypeKeyword, QStringLiteral("import"), QStringLiteral("K2"))}));
    const ZRNotification imported = recorder.notification(events.first());
    EXPECT_EQ(zr::source(imported), 1);
    // The intent is the argument of the call. No source instance is given here, whereas the replay
    // of a merge names the store.
    EXPECT_EQ(zr::intent(imported), 1u);
    EXPECT_FALSE(imported.userInfo().contains(ZRManagedObjectNotificationSourceInstance));
    EXPECT_EQ(zr::managedObject(imported), std::static_pointer_cast<ZRManagedObject>(liveAuthor));
    // The same object, now rebuilt from name_string: surname() changes from Stale to Okafor
    // without the object being replaced.
    EXPECT_EQ(liveAuthor->surname(), QStringLiteral("Okafor"));
    EXPECT_EQ(
        rowsOf(*store, QStringLiteral("SELECT nickname FROM Author WHERE uuid = 'A1'"), {QStringLiteral("nickname")}),
        QStringList{QStringLiteral("Ada O.")});
}

// Updated publications are announced and their containers recounted, with
// the progress shown as sync progress.
TEST_F(ZRChangeReplay, UpdatedPublicationsHaveTheirContainersRecounted)
{
    // Only when the library has no publication class of its own.
    const bool standIn = !ZRManagedObjectClass::classNamed(QStringLiteral("ZRPublication"));
    // Done before the store is opened, so the class is known when publications are replayed. The
    // same condition guards the removal at the end, so a class registered by the library is left
    // alone.
    if (standIn)
        ZRManagedObjectClass::registerClass(ReplayPublication::staticClass());
    const QString folder = libraryFolder(QStringLiteral("Recount.tomely3"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // A second library in its own folder, because the fixture's store does not record recounts. It
    // is constructed directly, with the constructor taken over from TestLibraryStore.
    auto recounting = std::make_shared<RecountingLibraryStore>(folder, true, true);
    recounting->registerForNotifications();
    ZRError error;
    ASSERT_TRUE(recounting->openDatabaseWithError(&error)) << error.debugDescription().toStdString();
    recounting->setTransactionLoggingEnabled(false);
    const QString revision = QStringLiteral("containers");
    for (const char* uuid : {"P1", "P2"}) {
        ASSERT_TRUE(recounting->executeSQL(
            QStringLiteral("INSERT INTO Publication (uuid, title) VALUES (?, 'Before')"), {QString::fromLatin1(uuid)}));
        // Type 2 is an update, and the time is the same for both rows. The fixture's logChange()
        // cannot be used, since it writes to the fixture's store.
        ASSERT_TRUE(recounting->executeSQL(
            QStringLiteral("INSERT INTO changeLog (modifiedDate, modTable, modUUID, modType, modColumn, dbRevision) "
                           "VALUES (?, 'Publication', ?, 2, 'title', ?)"),
            {mergeTime, QString::fromLatin1(uuid), revision}));
    }
    // Without a WHERE this changes both rows. Capture is off, so the log holds only the two rows
    // written by hand.
    ASSERT_TRUE(recounting->executeSQL(QStringLiteral("UPDATE Publication SET title = 'After'")));

    QList<QVariantMap> progress;
    // The callback keeps a reference to the local list, so the observer is removed right after the
    // replay. The status sits one level down, as a map within the user info.
    const ZRNotificationCenter::Token token = ZRNotificationCenter::defaultCenter().addObserver(this,
        QStringLiteral("ZRRemoteLibraryManagerSyncProgressUpdated"), QVariant(),
        [&progress](const ZRNotification& notification) {
            progress.append(notification.userInfo()
                                .value(QStringLiteral("ZRRemoteLibraryManagerSyncNotificationKeyStatusObject"))
                                .toMap());
        });
    ModelChangeRecorder recorder;
    EXPECT_TRUE(recounting->replayMergedChangelogWithIntent(2, {revision}));
    ZRNotificationCenter::defaultCenter().removeObserver(token);

    QStringList events = recorder.events();
    // Both publications are updated in the same step, where the order is free, so the events are
    // sorted before they are compared.
    events.sort();
    EXPECT_EQ(events,
        (QStringList{event(ZRModelTypePublication, QStringLiteral("update"), QStringLiteral("P1")),
            event(ZRModelTypePublication, QStringLiteral("update"), QStringLiteral("P2"))}));
    QStringList recounted = recounting->recounted;
    recounted.sort();
    EXPECT_EQ(recounted, (QStringList{QStringLiteral("P1"), QStringLiteral("P2")}));
    // One notification per container: the fractions 0/2 and 1/2 from the store's progress handler
    // arrive unchanged. The assertion on the size protects the two indexed reads that follow.
    ASSERT_EQ(progress.size(), 2);
    EXPECT_EQ(
        progress.at(0).value(QStringLiteral("status")).toString(), QStringLiteral("Verifying publication sources…"));
    EXPECT_DOUBLE_EQ(progress.at(0).value(QStringLiteral("progress")).toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(progress.at(1).value(QStringLiteral("progress")).toDouble(), 0.5);

    // TearDown closes the fixture's store only, so this one is closed here, before the publication
    // class is taken out of the registry.
    recounting->closeDatabase();
    if (standIn)
        ZRManagedObjectClass::unregisterClass(ReplayPublication::staticClass());
}

} // namespace
