/*
 * Exercises the collections the controller makes, finds or removes by itself, from the devices
 * divider to the online ones, and checks the stored rows after each step. Where a change must be
 * announced, a recorder is set up before the call and asked afterwards. The online tests install a
 * scripted client as the shared instance, and its error field decides how the next request ends.
 * Refreshes are answered from another thread and reach the test through the main loop, whereas
 * removals are answered before the call returns.
 */
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "tests/controllers/collections/CollectionsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <thread>

namespace zr::test::controllers {
namespace {

// The online service: answers each refresh and unsubscription with the
// scripted error, on a thread of its own as the real client does.
class ScriptedOnlineClient : public ZRTomelyOnlineAPI, public ZRTomelyOnlineCollectionsClient {
public:
    bool loggedIn() const override { return true; }
    // Offline for the list of subscriptions: the shared divider changes nothing.
    void subscriptionsWithCallback(const SubscriptionsCallback& callback) override
    {
        callback(ZRError(QStringLiteral("Online"), 1, QStringLiteral("Offline")), std::nullopt);
    }
    // Answers at once with the scripted error and an empty result.
    void createCollectionWithName(const QString&, const CreateCallback& callback) override { callback(error, {}); }
    void addObservedCollection(const std::shared_ptr<ZRCollection>&) override { }
    void refreshCollection(
        const std::shared_ptr<ZRCollection>&, const std::function<void(const ZRError&)>& callback) override
    {
        ++refreshes;
        // The callback runs off the caller's thread, which lets a test see whether the controller
        // brings the answer back to the main one. The join means the callback has finished when
        // this returns, and the error is copied so the thread does not read the member.
        std::thread([callback, error = error] { callback(error); }).join();
    }
    void unsubscribeFromCollection(
        const std::shared_ptr<ZRCollection>&, const std::function<void(const ZRError&)>& callback) override
    {
        // Answered on the calling thread, unlike a refresh, so a test can read the outcome of a
        // removal directly after the call.
        ++unsubscriptions;
        callback(error);
    }

    // A default error is null and stands for success; tests set it before a call to script a
    // refusal.
    ZRError error;
    std::atomic<int> refreshes = 0;
    std::atomic<int> unsubscriptions = 0;
};

class ReservedCollectionsTest : public CollectionsFixture {
protected:
    void TearDown() override
    {
        // The shared instance outlives the test. Left in place, it would answer in the test that
        // expects no client at all.
        ZRTomelyOnlineAPI::setSharedInstance(nullptr);
        CollectionsFixture::TearDown();
    }
};

TEST_F(ReservedCollectionsTest, TheDevicesDividerIsMadeOnceAndRemovedOnlyWhenEmpty)
{
    const auto devices = controller->createDevicesDivider();
    ASSERT_TRUE(devices);
    // The second call hands back the same object, and the single row below shows that no second
    // divider was stored.
    EXPECT_EQ(controller->createDevicesDivider(), devices);
    EXPECT_EQ(controller->devicesDivider(), devices);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Collection WHERE type = 999 AND priority = 40 AND name = 'DEVICES' "
                                   "AND parent IS NULL")),
        1);
    const auto phone = collection(ZRCollectionTypeDevice, QStringLiteral("Phone"), devices);
    // Phone still lies under the divider, so it is kept and the answer is false.
    EXPECT_FALSE(controller->removeDevicesDividerIfEmpty());
    EXPECT_EQ(controller->devicesDivider(), devices);
    ASSERT_TRUE(controller->deleteObject(phone));
    EXPECT_TRUE(controller->removeDevicesDividerIfEmpty());
    EXPECT_EQ(controller->devicesDivider(), nullptr);
    // False also when there is no divider left to remove.
    EXPECT_FALSE(controller->removeDevicesDividerIfEmpty());
}

TEST_F(ReservedCollectionsTest, TheCloudDriveCollectionNeedsTheResearchDividerAndIsMadeOnce)
{
    // With no research divider to put it under, nothing is returned and nothing is stored.
    EXPECT_EQ(controller->createGoogleDriveCollection(), nullptr);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Collection WHERE type = 600")), 0);
    const auto research = collection(ZRCollectionTypeDivider, QStringLiteral("My Research"), nullptr, 50);
    // Set up before the first creation, which is the call whose announcement is checked below.
    const AnnouncementRecorder reloads({ZRTomelyDidReloadCollectionNotification});
    const auto drive = controller->createGoogleDriveCollection();
    ASSERT_TRUE(drive);
    EXPECT_EQ(controller->createGoogleDriveCollection(), drive);
    EXPECT_EQ(names(research->children()), QStringList{QStringLiteral("Google Drive")});
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Collection WHERE type = 600 AND parent = ? AND priority = 16 AND "
                                   "icon_name = 'collection_google_drive_tab' AND editable = 1"),
                  {research->uuid()}),
        1);
    // Looks for the entry among those recorded instead of comparing the whole list, so other
    // reload announcements do no harm.
    EXPECT_TRUE(reloads.waitFor(1).contains(ZRTomelyDidReloadCollectionNotification + QLatin1Char(' ') + drive->uuid()));
    EXPECT_TRUE(controller->removeGoogleDriveCollection());
    // The second removal finds nothing and says so.
    EXPECT_FALSE(controller->removeGoogleDriveCollection());
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Collection WHERE type = 600")), 0);
}

TEST_F(ReservedCollectionsTest, ANewTrashStatusIsAnnouncedForTheTrashCollection)
{
    const auto trash = controller->trashCollection();
    ASSERT_TRUE(trash);
    // Created after the trash collection is fetched, so an announcement from the fetch itself is
    // not mistaken for the one the status update sends.
    const AnnouncementRecorder reloads({ZRTomelyDidReloadCollectionNotification});
    controller->updateTrashStatus();
    EXPECT_TRUE(reloads.waitFor(1).contains(ZRTomelyDidReloadCollectionNotification + QLatin1Char(' ') + trash->uuid()));
}

TEST_F(ReservedCollectionsTest, TheReadingListIsOneStoredCollection)
{
    const auto list = controller->tomelyOnlineReadingListDividerCollection();
    ASSERT_TRUE(list);
    // Asking again gives the same object, and the table holds one row of this type however often
    // it is asked for.
    EXPECT_EQ(controller->tomelyOnlineReadingListDividerCollection(), list);
    EXPECT_EQ(list->name(), QStringLiteral("Reading List"));
    EXPECT_EQ(list->icon_name(), QStringLiteral("L-Source-ReadingList-N"));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Collection WHERE type = 1103")), 1);
}

TEST_F(ReservedCollectionsTest, CleaningUpSavedSearchesKeepsPinnedResultsAndCountsDown)
{
    const auto search = collection(ZRCollectionTypeSearchCollection, QStringLiteral("Saved"));
    // The only result with read_status 16, and the only one expected to survive the cleanup. The
    // bystander is filed nowhere and must not be touched either.
    const auto kept = publication({{QStringLiteral("read_status"), 16}});
    const auto first = publication();
    const auto second = publication();
    const auto bystander = publication();
    for (const auto& result : {kept, first, second})
        file(result, search);
    EXPECT_EQ(controller->numberOfSearchCollectionsToCleanup(), 1u);

    QList<quint64> reported;
    controller->cleanupSearchCollectionsWithProgressHandler([&](quint64 remaining) { reported.append(remaining); });
    // The handler hears each remaining count without gaps or repeats, and the last one is 0.
    EXPECT_EQ(reported, (QList<quint64>{6, 5, 4, 3, 2, 1, 0}));
    QStringList deleted = members()->deleted();
    // Both lists are sorted because the order of deletion is not part of what is tested.
    deleted.sort();
    QStringList expected{first->uuid(), second->uuid()};
    expected.sort();
    EXPECT_EQ(deleted, expected);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Publication WHERE uuid IN (?, ?)"), {kept->uuid(), bystander->uuid()}), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Publication")), 2);
    // The kept publication loses its item as well: it survives as a publication but is no longer a
    // result of the search.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM CollectionItem")), 0);
    EXPECT_EQ(controller->numberOfSearchCollectionsToCleanup(), 0u);

    reported.clear();
    controller->cleanupSearchCollectionsWithProgressHandler([&](quint64 remaining) { reported.append(remaining); });
    // With nothing to clean up the handler is still called once, with 0, so a progress display
    // learns that the work is over.
    EXPECT_EQ(reported, QList<quint64>{0});
}

TEST_F(ReservedCollectionsTest, OnlineCollectionsGoThroughTheClientAndOthersAnswerAtOnce)
{
    const auto folder = collection(ZRCollectionTypeManual, QStringLiteral("Folder"), divider);
    const auto shared = collection(ZRCollectionTypeTomelyOnlineShared, QStringLiteral("Shared"));
    const auto client = std::make_shared<ScriptedOnlineClient>();
    ZRTomelyOnlineAPI::setSharedInstance(client);

    bool answered = false;
    controller->refreshOnlineCollection(folder, [&](const ZRError& error) { answered = error.isNull(); });
    EXPECT_TRUE(answered);
    // The flag is true from the refresh and the lambda inverts the test, so false proves that the
    // callback ran and had no error. An expectation of true could not tell a missing call from a
    // good one.
    controller->removeOnlineCollection(folder, [&](const ZRError& error) { answered = !error.isNull(); });
    EXPECT_FALSE(answered);
    // A sum of 0 means that neither request for the plain folder reached the client.
    EXPECT_EQ(client->refreshes + client->unsubscriptions, 0);

    std::atomic<bool> onMain = false;
    std::atomic<bool> refreshed = false;
    controller->refreshOnlineCollection(shared, [&](const ZRError& error) {
        // Written before refreshed, the flag the loop waits for, so onMain is settled when the
        // wait ends.
        onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
        refreshed = error.isNull();
    });
    // The answer arrives through the main loop, so the loop has to run while the test waits, for
    // 30 seconds at most.
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return refreshed.load(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(onMain);

    client->error = ZRError(QStringLiteral("Online"), 7, QStringLiteral("Refused"));
    ZRError reported;
    controller->removeOnlineCollection(shared, [&](const ZRError& error) { reported = error; });
    EXPECT_EQ(reported.code(), 7);
    // The service refused, so the local row stays; deleting it would drop a collection that is
    // still subscribed.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Collection WHERE uuid = ?"), {shared->uuid()}), 1);

    client->error = ZRError();
    // Starts as a real error, so a null one afterwards can only have come from the callback.
    reported = ZRError(QStringLiteral("Unset"), 1);
    controller->removeOnlineCollection(shared, [&](const ZRError& error) { reported = error; });
    EXPECT_TRUE(reported.isNull());
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Collection WHERE uuid = ?"), {shared->uuid()}), 0);
}

TEST_F(ReservedCollectionsTest, WithoutAnOnlineClientTheSharedCollectionStaysAndTheErrorIsReported)
{
    const auto shared = collection(ZRCollectionTypeTomelyOnlineShared, QStringLiteral("Shared"));
    std::atomic<bool> failed = false;
    // No client is installed in this test, yet the callback must still come, with an error, so a
    // caller is not left waiting.
    controller->refreshOnlineCollection(shared, [&](const ZRError& error) { failed = !error.isNull(); });
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return failed.load(); }, std::chrono::seconds(30)));
    bool removalFailed = false;
    controller->removeOnlineCollection(shared, [&](const ZRError& error) { removalFailed = !error.isNull(); });
    EXPECT_TRUE(removalFailed);
    // The unsubscription could not be sent, so the collection must not disappear locally.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Collection WHERE uuid = ?"), {shared->uuid()}), 1);
}

TEST_F(ReservedCollectionsTest, TheSharedDividerFindsThisControllerAsItsSource)
{
    // Looks the controller up by class name and casts it to the source interface; a null result
    // would mean the controller does not offer that interface.
    const auto source = std::dynamic_pointer_cast<ZRSharedCollectionsSource>(
        store->controllerOfClass(ZRCollectionsController::controllerClassName));
    ASSERT_TRUE(source);
    const auto made = source->newCollectionOfType(ZRCollectionTypeTomelyOnlineShared, false);
    // The new collection is the only one of its type and comes back as the same object, not as a
    // copy.
    EXPECT_EQ(source->collectionsOfType(ZRCollectionTypeTomelyOnlineShared),
        QList<std::shared_ptr<ZRCollection>>{made});
    // The profile collection is the controller's virtual one, so both ways of asking lead to one
    // object.
    EXPECT_EQ(source->tomelyOnlineProfileCollection(),
        controller->virtualCollectionOfType(ZRCollectionTypeTomelyOnlineProfile));
    source->deleteCollection(made);
    EXPECT_TRUE(source->collectionsOfType(ZRCollectionTypeTomelyOnlineShared).isEmpty());
}

} // namespace
} // namespace zr::test::controllers
