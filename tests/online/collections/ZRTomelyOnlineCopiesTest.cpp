/*
 * Runs the online client's work on copies against a fake service: adding, batching, removing,
 * trashing, merging patches and updating from records. A typical test seeds a record in the fake,
 * makes a local copy with the same UUID and version, calls the client and pumps the main loop
 * until the callback has run. It then compares the recorded requests, the fake's records and the
 * local copy, which have to agree. Versions tie the sides together, because a patch names the
 * version it leads to. The merge tests also look at the semaphore that admits one patch exchange
 * at a time, since a unit lost there would hold up later merges.
 */
#include "ZRFoundation/online/client/ZRTomelyOnlineClient.h"

#include "ZRFoundation/online/records/ZRTomelyOnlineExtensions.h"
#include "ZRFoundation/online/records/ZRTomelyOnlineSerialization.h"
#include "ZRFoundation/services/ZRAnalyticsEventNames.h"
#include "platform/core/ZRRecoveryAttempter.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/operations/ZRManualClock.h"
#include "tests/online/collections/OnlineLibraryFake.h"

#include <QJsonArray>

#include <atomic>

namespace zr::test::online {
namespace {

using namespace std::chrono_literals;

// Turns the client's asynchronous calls into calls that return a result, so that a test body reads
// in sequence. Client, fake, service and reading list come from the base fixture.
class OnlineCopies : public OnlineCollectionsFixture {
protected:
    // Adds and waits; answers the error and the copy.
    std::pair<ZRError, std::shared_ptr<ZRPublication>> addAndWait(
        const std::shared_ptr<ZRPublication>& publication, const std::shared_ptr<ZRCollection>& collection)
    {
        // The callback sets this flag last, after the error and the copy. Once the loop sees it,
        // both values are complete and can be read without a lock.
        std::atomic<bool> done{false};
        ZRError result;
        std::shared_ptr<ZRPublication> copy;
        client->addPublication(publication, collection, [&](const ZRError& error, const std::shared_ptr<ZRPublication>& made) {
            result = error;
            copy = made;
            done = true;
        });
        EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return done.load(); }));
        return {result, copy};
    }
    // Merges and waits for the one callback, counting the calls.
    ZRError mergeAndWait(const std::shared_ptr<ZRPublication>& copy, const QJsonArray& patch, int* calls = nullptr)
    {
        // Counter and result live on the heap and the callback holds them by value, because it
        // might run once more after this function has returned. Such a call then still writes to
        // valid memory.
        auto count = std::make_shared<std::atomic<int>>(0);
        auto result = std::make_shared<ZRError>();
        // The second argument has to be an invalid variant whatever the outcome, so this is
        // checked on each call, for failures as well as successes.
        client->mergePatchForPublication(copy, patch, [count, result](const ZRError& error, const QVariant& second) {
            EXPECT_FALSE(second.isValid());
            *result = error;
            // Raised after the error is stored, so a loop that sees the count above zero reads a
            // finished result.
            ++*count;
        });
        EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return count->load() > 0; }, 10s));
        // Runs the loop a little longer after the first callback. Without this a second call would
        // still be on its way when the count is read, and a test expecting one call would pass
        // wrongly.
        zr::test::runMainLoopFor(50ms);
        if (calls)
            *calls = count->load();
        return *result;
    }
    // Gives a test a record and a local copy that start in step. With version 3, for example, the
    // record's _version and the copy's online version are both 3, so the next patch has to name 4.
    std::shared_ptr<ZRPublication> watchedCopy(const QString& collection, const std::shared_ptr<ZRCollection>& local,
        const QString& title, qint64 version = 1)
    {
        // The record goes in first because the stored object supplies the public UUID which the
        // local copy must carry. Requests for the copy find the record through it.
        const QJsonObject stored = fake.put(collection, QJsonObject{{QStringLiteral("title"), title}, {QStringLiteral("_version"), version}});
        const auto copy = storedCopy(local, title, stored.value(QStringLiteral("public_uuid")).toString(), version);
        client->addObservedPublication(copy);
        return copy;
    }
    // Builds a patch of two operations: a test on _version, then the new title. The tested value
    // is the version the edit leads to, not the one the copy holds, so a copy at version 3 is
    // patched with 4. The test stays first because JSON Patch operations apply in order, and the
    // conflict test reads the resent version from the first element.
    static QJsonArray titlePatch(qint64 nextVersion, const QString& title)
    {
        return QJsonArray{QJsonObject{{QStringLiteral("op"), QStringLiteral("test")}, {QStringLiteral("path"), QStringLiteral("_version")},
                              {QStringLiteral("value"), nextVersion}},
            QJsonObject{{QStringLiteral("op"), QStringLiteral("replace")}, {QStringLiteral("path"), QStringLiteral("title")},
                {QStringLiteral("value"), title}}};
    }
};

// Follows one add through all its traces: the event, the request body, the copy's properties, the
// observed set, the link on the library's publication and the list's members. A second add then
// has to find the copy through what the first left behind.
TEST_F(OnlineCopies, AddingToTheReadingListSendsTheRecordStoresTheCopyAndLinksItOnce)
{
    const auto own = libraryPublication(QStringLiteral("A paper"));
    own->setUrl(QStringLiteral("https://example.org/paper"));
    ASSERT_TRUE(own->save());
    QStringList events;
    ZRNotificationCenter::defaultCenter().addObserver(this, ZRAnalyticsEventNotification, {},
        [&](const ZRNotification& n) { events.append(n.userInfo().value(ZRAnalyticsEventNameKey).toString()); });

    const auto [error, copy] = addAndWait(own, readingList);
    ASSERT_FALSE(error) << error.debugDescription().toStdString();
    ASSERT_TRUE(copy);
    const RecordedRequest sent = service.requestsTo("/v1/readinglist/").first();
    // The record travels inside an outer object under the key "publication", so it is unwrapped
    // before its fields are read.
    const QJsonObject body = QJsonDocument::fromJson(sent.body).object().value(QStringLiteral("publication")).toObject();
    // The fallback of -1 differs from the expected 0, so a body without _version fails here
    // instead of passing as zero.
    EXPECT_EQ(body.value(QStringLiteral("_version")).toInteger(-1), 0);
    EXPECT_FALSE(body.contains(QStringLiteral("created_at")));
    EXPECT_FALSE(body.contains(QStringLiteral("updated_at")));
    EXPECT_EQ(body.value(QStringLiteral("url")).toString(), QStringLiteral("https://example.org/paper"));
    EXPECT_EQ(copy->subsection(), ZRTomelyOnlineReadingListSubsection);
    EXPECT_EQ(copy->extensiblePropertyForKey(ZRTomelyOnlineReadingListKey).toString(), QStringLiteral("YES"));
    // The record was sent with version 0 and the copy ends with 1: the copy takes its version from
    // the service's answer, not from what was sent.
    EXPECT_EQ(copy->extensiblePropertyForKey(QStringLiteral("online_version")).toLongLong(), 1);
    EXPECT_TRUE(client->currentlyObservedPublications().contains(copy->tomelyOnlineUUID()));
    // The library's own publication remembers its copies as a map. The reading list has the fixed
    // key "readinglist", while a shared collection is entered under its UUID.
    EXPECT_EQ(zr::online::tomelyOnlineCopies(own).value(QStringLiteral("readinglist")), copy->tomelyOnlineUUID());
    EXPECT_EQ(memberTitles(readingList), QStringList{QStringLiteral("A paper")});

    // A second add answers the same copy and sends nothing; the event is
    // posted all the same.
    const auto [again, same] = addAndWait(own, readingList);
    EXPECT_FALSE(again);
    // Compares the pointers, so the second add must answer the very same object and not an equal
    // one read anew.
    EXPECT_EQ(same, copy);
    EXPECT_EQ(service.requestsTo("/v1/readinglist/").size(), 1);
    EXPECT_EQ(fake.records(QStringLiteral("readinglist")).size(), 1);
    // The handler writes into the local list of events, so the observer goes before that list
    // leaves scope. Both adds have answered by now.
    ZRNotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(events, (QStringList{QStringLiteral("Add to Reading List"), QStringLiteral("Add to Reading List")}));
}

// The same private publication is tried in both places. The shared collection refuses it, and that
// refusal must not stand in the way of the reading list afterwards.
TEST_F(OnlineCopies, APrivatePublicationGoesToTheReadingListButNotToASharedCollection)
{
    const auto shared = sharedCollection(fake.addCollection(QStringLiteral("Lab")));
    const auto secret = libraryPublication(QStringLiteral("Private"));
    secret->setPrivacy_level(99);
    ASSERT_TRUE(secret->save());
    const auto [refused, none] = addAndWait(secret, shared);
    EXPECT_EQ(refused.code(), ZRTomelyOnlineErrorPrivatePublication);
    EXPECT_FALSE(none);
    // An empty request list shows that the refusal is decided in the client: the private record
    // does not leave the machine, not even to be turned down by the service.
    EXPECT_TRUE(service.server().requests().isEmpty());
    const auto [accepted, copy] = addAndWait(secret, readingList);
    EXPECT_FALSE(accepted);
    EXPECT_TRUE(copy);
}

// The library's publication and the lab's copy share nothing but a DOI. The lookup has to match on
// it and yet stay within the collection it was asked about.
TEST_F(OnlineCopies, AnExistingCopyIsFoundByDOIOnlyInItsOwnCollection)
{
    const QString labUUID = fake.addCollection(QStringLiteral("Lab"));
    const auto lab = sharedCollection(labUUID);
    const auto other = sharedCollection(fake.addCollection(QStringLiteral("Other")));
    const auto inLab = storedCopy(lab, QStringLiteral("Copy in the lab"), QStringLiteral("p-lab"));
    inLab->setDoi(QStringLiteral("10.1000/xyz"));
    ASSERT_TRUE(inLab->save());
    const auto own = libraryPublication(QStringLiteral("Own"), QStringLiteral("10.1000/xyz"));
    // The lookup does more than answer: afterwards the library's publication carries a link to the
    // copy it found, as the next check shows.
    EXPECT_EQ(client->findTomelyOnlineCopyFor(own, lab), inLab);
    EXPECT_EQ(zr::online::tomelyOnlineCopies(own).value(labUUID), QStringLiteral("p-lab"));
    // By now the publication has both a matching DOI and a stored link to the lab's copy. Neither
    // may leak into the answer for another collection.
    EXPECT_FALSE(client->findTomelyOnlineCopyFor(own, other)) << "the copy of another collection is no copy here";
}

// The middle one of three publications is refused, so the batch shows a success on each side of a
// failure. The reported error then serves to retry, and the counts show that the two successes are
// not sent again.
TEST_F(OnlineCopies, ABatchGoesOnAfterAFailureReportsTheFirstErrorAndRetriesOnlyTheFailures)
{
    const QString uuid = fake.addCollection(QStringLiteral("Lab"));
    const auto shared = sharedCollection(uuid);
    const QList<std::shared_ptr<ZRPublication>> batch{libraryPublication(QStringLiteral("First")),
        libraryPublication(QStringLiteral("Second")), libraryPublication(QStringLiteral("Third"))};
    fake.refuseTitle(QStringLiteral("Second"), true);
    QStringList perPublication;
    // The handlers write the lists and the error under this lock. The completion count is atomic,
    // so the wait can poll it without taking the lock.
    std::mutex lock;
    std::atomic<int> completions{0};
    ZRError reported;
    QList<std::shared_ptr<ZRPublication>> added;
    client->addPublications(batch, shared,
        [&](const ZRError& error, const std::shared_ptr<ZRPublication>& given, const std::shared_ptr<ZRPublication>& copy) {
            const std::lock_guard guard(lock);
            // A call with neither error nor copy would add the bare title, which matches none of
            // the expected entries and so shows up in the comparison.
            perPublication.append(given->title() + (error ? QStringLiteral(" failed") : copy ? QStringLiteral(" added") : QString()));
        },
        [&](const ZRError& error, const QList<std::shared_ptr<ZRPublication>>& copies) {
            const std::lock_guard guard(lock);
            reported = error;
            added = copies;
            ++completions;
        });
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return completions.load() == 1; }));
    {
        // The inner scope lets go of the lock before the retry. The retry's handlers take the same
        // lock, and holding it while waiting for them would block them for good.
        const std::lock_guard guard(lock);
        EXPECT_EQ(perPublication, (QStringList{QStringLiteral("First added"), QStringLiteral("Second failed"), QStringLiteral("Third added")}));
        EXPECT_TRUE(reported);
        EXPECT_EQ(added.size(), 2);
    }
    EXPECT_EQ(fake.records(uuid).size(), 2);

    fake.refuseTitle(QStringLiteral("Second"), false);
    // The error handed to the completion handler carries its own means of recovery. Retrying
    // through it calls the handlers given to the first addPublications once more, which is why the
    // count goes on to 2.
    const auto attempter = ZRRecoveryAttempter::ofError(reported);
    ASSERT_TRUE(attempter);
    ASSERT_TRUE(attempter->attemptRecoveryWithTitle(QStringLiteral("Retry")));
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return completions.load() == 2; }));
    const std::lock_guard guard(lock);
    EXPECT_FALSE(reported);
    // The second completion reports the whole batch, the two earlier copies included, and not just
    // the one that was retried.
    EXPECT_EQ(added.size(), 3);
    EXPECT_EQ(perPublication.last(), QStringLiteral("Second added"));
    EXPECT_EQ(fake.records(uuid).size(), 3) << "each publication reached the service once";
    // Three posts in the first round, the refused one among them, and one in the retry make 4.
    // Sending the whole batch again would make 6.
    EXPECT_EQ(requestCount("POST", QStringLiteral("/v1/collections/%1/publications").arg(uuid).toUtf8()), 4);
}

// Goes through an add first, so that the copy has all the ties a removal has to undo: the record
// at the service, the UUID, the subsection, the observation and the link from the library.
TEST_F(OnlineCopies, RemovingACopyDetachesItMovesItToTheTrashAndDropsTheLibraryLinks)
{
    const QString uuid = fake.addCollection(QStringLiteral("Lab"));
    const auto shared = sharedCollection(uuid);
    const auto own = libraryPublication(QStringLiteral("Own"));
    const auto [error, copy] = addAndWait(own, shared);
    ASSERT_FALSE(error);
    ASSERT_TRUE(copy);
    // Taken before the deletion, because the copy loses its UUID in it and the request path and
    // the observed set are checked with it afterwards.
    const QString publicUUID = copy->tomelyOnlineUUID();
    ASSERT_FALSE(zr::online::tomelyOnlineCopies(own).isEmpty());

    bool done = false;
    client->deletePublication(copy, [&](const ZRError& failure) {
        EXPECT_FALSE(failure);
        done = true;
    });
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return done; }));
    EXPECT_EQ(requestCount("DELETE", QStringLiteral("/v1/collections/%1/publications/%2").arg(uuid, publicUUID).toUtf8()), 1);
    EXPECT_TRUE(fake.records(uuid).isEmpty());
    EXPECT_TRUE(copy->marked_deleted());
    EXPECT_TRUE(copy->tomelyOnlineUUID().isEmpty());
    EXPECT_TRUE(copy->subsection().isEmpty());
    // The trashed copy keeps the UUID of the collection it came from. The same property marks a
    // copy as already detached in the trashing test.
    EXPECT_EQ(copy->extensiblePropertyForKey(ZRTomelyOnlineTrashedFromKey).toString(), uuid);
    EXPECT_FALSE(client->currentlyObservedPublications().contains(publicUUID));
    EXPECT_TRUE(zr::online::tomelyOnlineCopies(own).isEmpty());
    EXPECT_FALSE(own->marked_deleted()) << "the library's publication stays";
}

// Notes which copies it is asked to delete and does nothing else, not even call the handler.
// Whatever changes on a copy while it is installed was therefore done by the publications
// controller itself.
class RecordingCopiesClient : public ZRPublicationsController::TomelyOnlineCopiesClient {
public:
    void deletePublication(const std::shared_ptr<ZRPublication>& copy, const std::function<void(const ZRError&)>&) override
    {
        deleted.append(copy);
    }
    // Ignores the request and calls neither handler, which suffices because the test that installs
    // this client does nothing but trash.
    void addPublications(const ZRPublicationsController::PublicationList&, const std::shared_ptr<ZRCollection>&,
        const PerPublicationHandler&, const CompletionHandler&) override
    {
    }
    QList<std::shared_ptr<ZRPublication>> deleted;
};

// Covers the two conditions that send a copy to the client: a client is installed and the copy is
// still attached. If either is missing, the publication goes to the ordinary trash.
TEST_F(OnlineCopies, TrashingAnAttachedCopyGoesToTheInstalledClientAndWithoutOneToTheTrash)
{
    const auto shared = sharedCollection(QStringLiteral("col-a"));
    const auto attached = storedCopy(shared, QStringLiteral("Attached"), QStringLiteral("p-1"));
    const auto detached = storedCopy(shared, QStringLiteral("Detached"), QStringLiteral("p-2"));
    // This copy still has the UUID "p-2", but the trashed-from property marks it as detached, so
    // it has to bypass the installed client.
    detached->setExtensiblePropertyValue(QStringLiteral("col-a"), ZRTomelyOnlineTrashedFromKey);
    ASSERT_TRUE(detached->save());

    const auto recording = std::make_shared<RecordingCopiesClient>();
    // The client is set for the class, not for one controller, so it would outlive this test.
    // Setting it back to null below protects later tests and prepares the last step.
    ZRPublicationsController::setTomelyOnlineCopiesClient(recording);
    publications->trashPublication(attached);
    publications->trashPublication(detached);
    ZRPublicationsController::setTomelyOnlineCopiesClient(nullptr);
    EXPECT_EQ(recording->deleted, QList<std::shared_ptr<ZRPublication>>{attached});
    // The controller hands an attached copy over and leaves the marking to the client. The
    // recording client marks nothing, so the flag stays off.
    EXPECT_FALSE(attached->marked_deleted());
    EXPECT_TRUE(detached->marked_deleted());

    // As this system runs: no client, the ordinary trash.
    publications->trashPublication(attached);
    EXPECT_TRUE(attached->marked_deleted());
}

// The simple case of a merge: the copy at version 3 sends a patch naming 4, the service takes it,
// and the copy moves to 4 with a single callback.
TEST_F(OnlineCopies, AnAcceptedPatchRaisesTheVersionByOneAndTravelsAsAJSONPatch)
{
    const QString uuid = fake.addCollection(QStringLiteral("Lab"));
    const auto shared = sharedCollection(uuid);
    const auto copy = watchedCopy(uuid, shared, QStringLiteral("Before"), 3);
    int calls = 0;
    EXPECT_FALSE(mergeAndWait(copy, titlePatch(4, QStringLiteral("After")), &calls));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(copy->extensiblePropertyForKey(QStringLiteral("online_version")).toLongLong(), 4);
    const auto path = QStringLiteral("/v1/collections/%1/publications/%2").arg(uuid, copy->tomelyOnlineUUID()).toUtf8();
    const RecordedRequest sent = service.requestsTo(path).first();
    EXPECT_EQ(sent.method, "PATCH");
    EXPECT_EQ(sent.header("Content-Type"), "application/json-patch+json");
    EXPECT_EQ(sent.header("Accept"), "application/json-patch+json");
    EXPECT_EQ(fake.record(uuid, copy->tomelyOnlineUUID())->value(QStringLiteral("title")).toString(), QStringLiteral("After"));
    // A value of 1 means the merge gave its unit back. At 0 the next merge would have to wait for
    // its time-out.
    EXPECT_EQ(client->patchDispatchSemaphore().value(), 1);
}

// The copy is at version 1 and the foreign edit takes the record to 2, so the patch naming 2 is
// refused. The client refreshes, sends the same title change naming 3, and fetches the record once
// more to pick up the foreign note.
TEST_F(OnlineCopies, AConflictRefreshesSendsTheSameEditForTheServiceVersionAndBringsTheMergedRecordBack)
{
    const QString uuid = fake.addCollection(QStringLiteral("Lab"));
    const auto shared = sharedCollection(uuid);
    const auto copy = watchedCopy(uuid, shared, QStringLiteral("Title"), 1);
    // Someone else edits the record on the service meanwhile.
    fake.edit(uuid, copy->tomelyOnlineUUID(), QStringLiteral("notes"), QStringLiteral("Their note"));
    int calls = 0;
    EXPECT_FALSE(mergeAndWait(copy, titlePatch(2, QStringLiteral("Our title")), &calls));
    EXPECT_EQ(calls, 1);
    const auto path = QStringLiteral("/v1/collections/%1/publications/%2").arg(uuid, copy->tomelyOnlineUUID()).toUtf8();
    EXPECT_EQ(requestCount("PATCH", path), 2);
    EXPECT_EQ(requestCount("GET", path), 2) << "one refresh after the conflict, one at the end";
    // The requests on this path come as PATCH, GET, PATCH, GET, so index 2 is the patch that was
    // sent again.
    const QJsonArray resent = QJsonDocument::fromJson(service.requestsTo(path).at(2).body).array();
    EXPECT_EQ(resent.first().toObject().value(QStringLiteral("value")).toInteger(), 3);
    const QJsonObject merged = *fake.record(uuid, copy->tomelyOnlineUUID());
    // Both edits survive because the patch replaces the title alone. Sending the whole local
    // record would have wiped out the note.
    EXPECT_EQ(merged.value(QStringLiteral("title")).toString(), QStringLiteral("Our title"));
    EXPECT_EQ(merged.value(QStringLiteral("notes")).toString(), QStringLiteral("Their note"));
    EXPECT_EQ(copy->title(), QStringLiteral("Our title"));
    EXPECT_EQ(copy->extensiblePropertyForKey(QStringLiteral("online_version")).toLongLong(), merged.value(QStringLiteral("_version")).toInteger());
    EXPECT_EQ(client->patchDispatchSemaphore().value(), 1);
}

// A service that refuses each patch must not keep the client in a loop. After the allowed rounds
// the merge ends with the last conflict, one callback and a free gate.
TEST_F(OnlineCopies, AConflictOnEveryPatchEndsAfterThreeRoundsWithTheConflict)
{
    const QString uuid = fake.addCollection(QStringLiteral("Lab"));
    const auto shared = sharedCollection(uuid);
    const auto copy = watchedCopy(uuid, shared, QStringLiteral("Title"), 1);
    const auto path = QStringLiteral("/v1/collections/%1/publications/%2").arg(uuid, copy->tomelyOnlineUUID()).toUtf8();
    // Read from the fake before the path is scripted. The same bytes answer each refresh, so the
    // record never seems to move on.
    const QByteArray current = QJsonDocument(*fake.record(uuid, copy->tomelyOnlineUUID())).toJson(QJsonDocument::Compact);
    // PATCH and GET share the path: conflicts for the patches, the record for the refreshes.
    QList<RecordedAnswer> answers;
    // Four rounds give four conflicts and four records. Dropping the last record leaves 409, 200,
    // 409, 200, 409, 200, 409, and the 500 after them is there to catch one request too many.
    for (int round = 0; round < 4; ++round) {
        answers.append(RecordedAnswer::text(409, "application/json", R"({"message":"conflict"})"));
        answers.append(RecordedAnswer::text(200, "application/json", current));
    }
    answers.removeLast();
    answers.append(RecordedAnswer::text(500, "application/json", R"({"message":"nothing more expected"})"));
    service.script(path, answers);
    int calls = 0;
    const ZRError error = mergeAndWait(copy, titlePatch(2, QStringLiteral("Ours")), &calls);
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(error);
    // The error has to carry the service's response. Its status tells the conflict from the
    // closing 500, which would mean that the client had gone on too long.
    EXPECT_EQ(error.userInfo().value(ZRTomelyOnlineResponseErrorKey).value<ZRHTTPResponse>().statusCode(), 409);
    // The first patch is not a round of its own, so three rounds make four patches and three
    // refreshes.
    EXPECT_EQ(requestCount("PATCH", path), 1 + ZRTomelyOnlineClient::maximumConflictRounds);
    EXPECT_EQ(requestCount("GET", path), ZRTomelyOnlineClient::maximumConflictRounds);
    EXPECT_EQ(client->patchDispatchSemaphore().value(), 1);
}

// The merge has taken its turn at the gate when it finds nothing it can send. It still has to call
// back once and return the unit, or later merges would be held up.
TEST_F(OnlineCopies, APatchThatCannotBeSentEndsTheMergeAndFreesTheGate)
{
    const QString uuid = fake.addCollection(QStringLiteral("Lab"));
    const auto shared = sharedCollection(uuid);
    const auto copy = watchedCopy(uuid, shared, QStringLiteral("Title"), 1);
    // With the collection's UUID emptied, no path can be formed for the copy's record, so the
    // patch has no place to go.
    shared->setTomelyOnlineUUID({});
    ASSERT_TRUE(shared->save());
    int calls = 0;
    // The merge ends without an error here, although the edit has not reached the service.
    EXPECT_FALSE(mergeAndWait(copy, titlePatch(2, QStringLiteral("Ours")), &calls));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(service.server().requests().isEmpty());
    EXPECT_EQ(client->patchDispatchSemaphore().value(), 1);
}

// Holds the gate from outside and steps a manual clock up to the time-out from both sides: at 99
// seconds nothing may have been sent, at 100 the patch goes out although the gate is still taken.
TEST_F(OnlineCopies, AMergeWaitsForTheGateAndGoesAheadWithoutItAfterAHundredSecondsOnTheClock)
{
    const auto clock = std::make_shared<ZRManualClock>();
    // Time-outs now move only with advance(). The shared clock holds for the whole process, so the
    // last line puts it back.
    ZRClock::setShared(clock);
    const QString uuid = fake.addCollection(QStringLiteral("Lab"));
    const auto shared = sharedCollection(uuid);
    const auto copy = watchedCopy(uuid, shared, QStringLiteral("Title"), 1);
    // The gate is returned by value, yet copies share one state: the merge queues up behind the
    // unit taken through this copy.
    const ZRTomelyOnlinePatchSemaphore gate = client->patchDispatchSemaphore();
    ASSERT_TRUE(gate.wait(1s)) << "the test holds the gate";
    auto done = std::make_shared<std::atomic<bool>>(false);
    client->mergePatchForPublication(copy, titlePatch(2, QStringLiteral("Ours")), [done](const ZRError&, const QVariant&) { *done = true; });
    // The clock may not move before the merge is waiting. Otherwise its hundred seconds would
    // start later than the steps below assume.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return gate.waiterCount() == 1; }));
    clock->advance(99s);
    zr::test::runMainLoopFor(50ms);
    EXPECT_TRUE(service.server().requests().isEmpty()) << "nothing is sent while another exchange holds the gate";
    clock->advance(1s);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return done->load(); }));
    EXPECT_EQ(fake.record(uuid, copy->tomelyOnlineUUID())->value(QStringLiteral("title")).toString(), QStringLiteral("Ours"));
    // A merge that went ahead without a unit must not signal. If it did, the value would be 1 here
    // and 2 after the test's own signal, and two exchanges could then run at once.
    EXPECT_EQ(gate.value(), 0) << "the late merge gives back nothing it did not take";
    gate.signal();
    ZRClock::setShared(nullptr);
}

// Each case starts from a copy at version 5 titled "Base" and applies one record. An equal version
// normally means nothing to do, but changed hosted files and the reading list are merged even
// then.
TEST_F(OnlineCopies, AnUnchangedRecordChangesNothingAndEveryOtherDifferenceMerges)
{
    const auto shared = sharedCollection(QStringLiteral("col-a"));
    // The subsection of a shared collection is "online--" followed by its UUID, so it has to match
    // the "col-a" above.
    const QString subsection = QStringLiteral("online--col-a");
    const QJsonArray hostedSupplement{QJsonObject{{QStringLiteral("source_id"), QStringLiteral("com.halvorsek.hosted.supplement")},
        {QStringLiteral("remote_id"), QStringLiteral("https://files.example.org/s.pdf")}}};
    const struct {
        const char* name;
        bool inReadingList;
        QJsonObject record;
        bool expectChanged;
        // An empty string means that no particular key is looked for, as with the added
        // supplement, where only the fact of a change is checked.
        QString expectInList;
    } cases[] = {
        {"same version, same hosted files", false, {{QStringLiteral("title"), QStringLiteral("Ignored")}, {QStringLiteral("_version"), 5}, {QStringLiteral("external_urls"), QJsonArray{}}}, false, {}},
        {"a newer version", false, {{QStringLiteral("title"), QStringLiteral("Newer")}, {QStringLiteral("_version"), 6}, {QStringLiteral("external_urls"), QJsonArray{}}}, true, QStringLiteral("title")},
        {"no version", false, {{QStringLiteral("title"), QStringLiteral("Unversioned")}, {QStringLiteral("external_urls"), QJsonArray{}}}, true, QStringLiteral("title")},
        {"a hosted supplement added", false, {{QStringLiteral("title"), QStringLiteral("Base")}, {QStringLiteral("_version"), 5}, {QStringLiteral("external_urls"), hostedSupplement}}, true, {}},
        {"the reading list, same version", true, {{QStringLiteral("title"), QStringLiteral("Base")}, {QStringLiteral("_version"), 5}, {QStringLiteral("read_status"), 2}, {QStringLiteral("external_urls"), QJsonArray{}}}, true, QStringLiteral("read_status")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto collection = c.inReadingList ? readingList : shared;
        const auto copy = storedCopy(collection, QStringLiteral("Base"), QStringLiteral("p-x"), 5);
        QJsonObject record = c.record;
        record.insert(QStringLiteral("public_uuid"), QStringLiteral("p-x"));
        // The answer has two levels: no value when the record was passed over, otherwise the list
        // of the keys that changed.
        const std::optional<QStringList> changed = client->updatePublication(copy, collection, record,
            c.inReadingList ? ZRTomelyOnlineReadingListSubsection : subsection);
        EXPECT_EQ(changed.has_value(), c.expectChanged);
        if (!c.expectInList.isEmpty()) {
            ASSERT_TRUE(changed);
            EXPECT_TRUE(changed->contains(c.expectInList)) << changed->join(QLatin1Char(',')).toStdString();
        }
        if (!c.expectChanged) {
            EXPECT_EQ(copy->title(), QStringLiteral("Base"));
        }
        const QVariant version = copy->extensiblePropertyForKey(QStringLiteral("online_version"));
        const QJsonValue sent = record.value(QStringLiteral("_version"));
        // The copy ends with the record's version: 5 stays 5 and 6 replaces it. A record without a
        // version takes it to 0.
        EXPECT_EQ(version.toLongLong(), sent.isUndefined() ? 0 : sent.toInteger());
        // All cases use the UUID "p-x", so the copy goes before the next case makes its own.
        // Otherwise a lookup could meet the old one.
        publications->deleteObject(copy);
    }
}

} // namespace
} // namespace zr::test::online
