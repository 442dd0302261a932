/*
 * Checks that local edits of observed online copies and collections reach the service, and that
 * changes meant to stay local do not. The fixture puts one record on a fake service, stores a
 * matching local copy and registers that copy with the client. A test then edits and saves an
 * object, posts the update notification itself through announce(), waits for the expected request
 * and calls settle() before it looks at the outcome. That order matters, because settle() cannot
 * tell a finished merge from one that has not begun.
 */
#include "ZRFoundation/online/client/ZRTomelyOnlineClient.h"

#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"
#include "tests/online/collections/OnlineLibraryFake.h"

#include <QJsonArray>

#include <atomic>

namespace zr::test::online {
namespace {

using namespace std::chrono_literals;

// Grants the hosted files permission for any publication and counts the synchronisation calls. The
// counter is atomic, so it stays correct whichever thread the client calls from.
class CountingHostedFiles : public ZRTomelyOnlineHostedFilesAPI {
public:
    bool hasHostedFilesPermissionForPublication(const std::shared_ptr<ZRPublication>&) override { return true; }
    void synchronizeHostedFilesForPublication(const std::shared_ptr<ZRPublication>&) override { ++synchronized; }
    std::atomic<int> synchronized{0};
};

class OnlineChangeObservation : public OnlineCollectionsFixture {
protected:
    // Leaves the service record and the local copy in step, with the same title, public UUID and
    // version 4. A later patch therefore contains just what the test itself changed.
    void SetUp() override
    {
        OnlineCollectionsFixture::SetUp();
        // Without a client the steps below would dereference null, so the set-up stops here.
        if (!client)
            return;
        client->setHostedFilesAPI(hosted);
        uuid = fake.addCollection(QStringLiteral("Lab"));
        shared = sharedCollection(uuid);
        const QJsonObject stored = fake.put(uuid, QJsonObject{{QStringLiteral("title"), QStringLiteral("Original")}, {QStringLiteral("_version"), 4}});
        copy = storedCopy(shared, QStringLiteral("Original"), stored.value(QStringLiteral("public_uuid")).toString(), 4);
        client->addObservedPublication(copy);
        // Needs the UUID of the stored copy, so it is built last. patchesSent() filters on this
        // path, and the rejection test scripts its answers for it.
        path = QStringLiteral("/v1/collections/%1/publications/%2").arg(uuid, copy->tomelyOnlineUUID()).toUtf8();
    }
    // An empty source stands for a local edit. Passing ZRTomelyOnlineServiceName marks the change
    // as the client's own, which the client must not send back.
    void announce(const std::shared_ptr<ZRManagedObject>& object, const QStringList& properties, const QString& source = {})
    {
        zr::postNotificationForUpdatingManagedObject(ZRNotificationCenter::defaultCenter(), object, properties, source);
    }
    // Rebuilds the list from the recorded requests at each call, so it can be polled in a wait.
    // Clearing the server's requests also resets this count to zero.
    QList<QJsonArray> patchesSent()
    {
        QList<QJsonArray> patches;
        for (const RecordedRequest& request : service.requestsTo(path))
            if (request.method == "PATCH")
                patches.append(QJsonDocument::fromJson(request.body).array());
        return patches;
    }
    // Lets a merge started by a notification run to its end.
    void settle()
    {
        // A value of 1 with no waiters means that no merge holds or awaits the semaphore. That is
        // also true before a notification has been handled, so a test that expects a patch waits
        // for the patch first.
        zr::test::runMainLoopUntil([&] { return client->patchDispatchSemaphore().value() == 1 && client->patchDispatchSemaphore().waiterCount() == 0; });
        client->httpClient().waitUntilIdle();
        // Gives callbacks that were queued on the main loop by the last answer time to run.
        zr::test::runMainLoopFor(100ms);
    }
    // Turns a patch into strings that are easy to search: an entry with op "replace" and path
    // "title" becomes "replace title". The paths carry no leading slash.
    static QStringList pathsOf(const QJsonArray& patch)
    {
        QStringList paths;
        for (const QJsonValue& entry : patch)
            paths.append(entry.toObject().value(QStringLiteral("op")).toString() + QLatin1Char(' ')
                + entry.toObject().value(QStringLiteral("path")).toString());
        return paths;
    }

    const std::shared_ptr<CountingHostedFiles> hosted = std::make_shared<CountingHostedFiles>();
    QString uuid;
    std::shared_ptr<ZRCollection> shared;
    std::shared_ptr<ZRPublication> copy;
    QByteArray path;
};

TEST_F(OnlineChangeObservation, EachAcknowledgedEditGoesOutAsAPatchFromTheRecordTheServiceLastAccepted)
{
    copy->setTitle(QStringLiteral("Edited title"));
    ASSERT_TRUE(copy->save());
    announce(copy, {QStringLiteral("title")});
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return patchesSent().size() == 1; }));
    settle();
    const QJsonArray first = patchesSent().first();
    // The first entry of a patch carries the new version. The copy was stored at version 4, so 5
    // is expected here and 6 in the second patch, once the service has accepted 5.
    EXPECT_EQ(first.first().toObject().value(QStringLiteral("value")).toInteger(), 5) << "the stored version plus 1";
    EXPECT_TRUE(pathsOf(first).contains(QStringLiteral("replace title"))) << pathsOf(first).join(QLatin1Char(',')).toStdString();

    copy->setNotes(QStringLiteral("A note"));
    ASSERT_TRUE(copy->save());
    announce(copy, {QStringLiteral("notes")});
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return patchesSent().size() == 2; }));
    settle();
    const QJsonArray second = patchesSent().at(1);
    EXPECT_EQ(second.first().toObject().value(QStringLiteral("value")).toInteger(), 6);
    EXPECT_FALSE(pathsOf(second).contains(QStringLiteral("replace title"))) << "the accepted title is not sent again";
    const QJsonObject onService = *fake.record(uuid, copy->tomelyOnlineUUID());
    EXPECT_EQ(onService.value(QStringLiteral("title")).toString(), QStringLiteral("Edited title"));
    EXPECT_EQ(onService.value(QStringLiteral("notes")).toString(), QStringLiteral("A note"));
    // One synchronisation is expected for each of the two announced edits, even though neither
    // touched a file.
    EXPECT_GE(hosted->synchronized.load(), 2);
}

TEST_F(OnlineChangeObservation, ChangesThatAreNotLocalEditsOfAWatchedCopySendNothing)
{
    const auto unwatched = storedCopy(shared, QStringLiteral("Unwatched"), QStringLiteral("p-unwatched"));
    const auto trashed = storedCopy(shared, QStringLiteral("Trashed"), QStringLiteral("p-trashed"));
    // Registered before it is marked deleted, so the deletion mark is what must keep its change
    // from being sent, not a lack of registration.
    client->addObservedPublication(trashed);
    trashed->setMarked_deleted(true);
    ASSERT_TRUE(trashed->save());
    const auto ordinary = libraryPublication(QStringLiteral("Library's own"));
    // The copy really differs from the service record, so in the first case nothing but the
    // notification's source can hold the patch back.
    copy->setTitle(QStringLiteral("Edited"));
    ASSERT_TRUE(copy->save());
    const struct {
        const char* name;
        std::shared_ptr<ZRPublication> publication;
        QString source;
    } cases[] = {
        {"the client's own change", copy, ZRTomelyOnlineServiceName},
        {"a copy never registered", unwatched, {}},
        {"a copy marked deleted", trashed, {}},
        {"no online copy", ordinary, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        announce(c.publication, {QStringLiteral("title")}, c.source);
        settle();
        // The requests are not cleared between cases, so this also shows that the fixture's set-up
        // sent nothing.
        EXPECT_TRUE(service.server().requests().isEmpty());
    }
}

TEST_F(OnlineChangeObservation, AChangeOfOnlyTheHostedFilesSynchronisesThemAndSendsNoPatch)
{
    const struct {
        QStringList changed;
        int patches;
    } cases[] = {
        {{QStringLiteral("pdf")}, 0},
        {{QStringLiteral("supplements")}, 0},
        {{QStringLiteral("pdf"), QStringLiteral("title")}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.changed.join(QLatin1Char(',')).toStdString());
        service.server().clearRequests();
        const int before = hosted->synchronized.load();
        // The title changes in all three cases but is announced in just the last. The announced
        // property names, not the differences in the object, decide whether a patch goes out.
        copy->setTitle(QStringLiteral("Title for ") + c.changed.join(QLatin1Char('+')));
        ASSERT_TRUE(copy->save());
        announce(copy, c.changed);
        if (c.patches > 0) {
            ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return patchesSent().size() == c.patches; }));
        }
        settle();
        EXPECT_EQ(patchesSent().size(), c.patches);
        EXPECT_GT(hosted->synchronized.load(), before);
    }
}

// For a reading list copy the client sends a PUT with the full record instead of a patch. Only
// read_status was changed and announced, yet the unchanged title must be in the body too.
TEST_F(OnlineChangeObservation, AnyChangeOfAReadingListCopySendsItWhole)
{
    const QJsonObject stored = fake.put(QStringLiteral("readinglist"), QJsonObject{{QStringLiteral("title"), QStringLiteral("To read")}});
    const auto listed = storedCopy(readingList, QStringLiteral("To read"), stored.value(QStringLiteral("public_uuid")).toString());
    client->addObservedPublication(listed);
    listed->setRead_status(1);
    ASSERT_TRUE(listed->save());
    announce(listed, {QStringLiteral("read_status")});
    const QByteArray put = QStringLiteral("/v1/readinglist/%1").arg(listed->tomelyOnlineUUID()).toUtf8();
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return requestCount("PUT", put) == 1; }));
    const QJsonObject body = QJsonDocument::fromJson(service.requestsTo(put).first().body).object().value(QStringLiteral("publication")).toObject();
    EXPECT_EQ(body.value(QStringLiteral("read_status")).toInteger(), 1);
    EXPECT_EQ(body.value(QStringLiteral("title")).toString(), QStringLiteral("To read"));
}

// A 422 answer undoes the local edit, and the restored values are announced with the service as
// source, so that they are not taken for a new local edit. A 404 leaves the edit in place and
// announces no restore.
TEST_F(OnlineChangeObservation, ARejectedPatchPutsTheServiceRecordBackButAMissingRecordKeepsTheEdit)
{
    const struct {
        const char* name;
        int status;
        QString titleAfter;
        bool announcedRestore;
    } cases[] = {
        {"refused", 422, QStringLiteral("Original"), true},
        {"gone from the service", 404, QStringLiteral("Edited"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.script(path, {RecordedAnswer::text(c.status, "application/json", R"({"message":"no"})")});
        std::atomic<int> restores{0};
        ZRNotificationCenter::defaultCenter().addObserver(this, zr::notificationNameForModelType(0, QStringLiteral("update")), {},
            [&](const ZRNotification& n) {
                if (n.userInfo().value(ZRTomelySourceKey).toString() == ZRTomelyOnlineServiceName)
                    ++restores;
            });
        copy->setTitle(QStringLiteral("Edited"));
        ASSERT_TRUE(copy->save());
        announce(copy, {QStringLiteral("title")});
        ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return !patchesSent().isEmpty(); }));
        settle();
        // The observer captures the loop's local counter by reference, so it has to go before the
        // iteration ends.
        ZRNotificationCenter::defaultCenter().removeObserver(this);
        EXPECT_EQ(copy->title(), c.titleAfter);
        EXPECT_EQ(restores.load() > 0, c.announcedRestore);
        service.script(path, {});
        service.server().clearRequests();
        // Puts the starting title back without announcing it, so the next case again begins with
        // an edit from "Original".
        copy->setTitle(QStringLiteral("Original"));
        ASSERT_TRUE(copy->save());
    }
}

TEST_F(OnlineChangeObservation, RenamingAWatchedSharedCollectionSendsTheNameAndAFailedRenameRefreshesIt)
{
    client->addObservedCollection(shared);
    const QByteArray collectionPath = QStringLiteral("/v1/collections/%1").arg(uuid).toUtf8();
    shared->setName(QStringLiteral("Renamed lab"));
    ASSERT_TRUE(shared->save());
    announce(shared, {QStringLiteral("name")});
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return fake.name(uuid) == QLatin1String("Renamed lab"); }));

    // Refused: the collection is refreshed from the service.
    service.script(collectionPath, {RecordedAnswer::text(500, "application/json", R"({"message":"no"})")});
    shared->setName(QStringLiteral("Refused name"));
    ASSERT_TRUE(shared->save());
    announce(shared, {QStringLiteral("name")});
    // The failed rename shows itself as a GET of the collection's publications. That path is not
    // the scripted one, so the 500 answer does not affect the refresh.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return requestCount("GET", collectionPath + "/publications") == 1; }));
    EXPECT_EQ(shared->name(), QStringLiteral("Shared")) << "the name registered before the renames came back";
    service.script(collectionPath, {});

    // Other changes and other collections send nothing.
    service.server().clearRequests();
    announce(shared, {QStringLiteral("priority")});
    const auto manual = collections->newCollectionOfType(0, false);
    manual->setName(QStringLiteral("Manual"));
    ASSERT_TRUE(manual->save());
    announce(manual, {QStringLiteral("name")});
    // There is no request to wait for, so the loop runs for a fixed time in which a wrongly sent
    // one would appear.
    zr::test::runMainLoopFor(100ms);
    EXPECT_TRUE(service.server().requests().isEmpty());
}

} // namespace
} // namespace zr::test::online
