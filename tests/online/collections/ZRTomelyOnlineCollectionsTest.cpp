/*
 * Exercises the client's collection calls against a fake service: refreshing, creating, renaming,
 * leaving, listing and sharing. Most tests put records on the fake or script a raw answer, run a
 * refresh to its callback and then compare the local copies with what the service holds. A refresh
 * matches copies to records by public UUID, and several tests check that its entry is released
 * however it ends, since a leftover entry would block later refreshes. Notification observers and
 * the fetch handler are shared by the whole process and capture test locals, so they are removed
 * before the test returns.
 */
#include "ZRFoundation/online/client/ZRTomelyOnlineClient.h"

#include "ZRFoundation/services/ZRAnalyticsEventNames.h"
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"
#include "platform/operations/ZROperationQueue.h"
#include "tests/online/collections/OnlineLibraryFake.h"

#include <QJsonArray>

#include <atomic>

namespace zr::test::online {
namespace {

using namespace std::chrono_literals;

// An empty UUID leaves the public_uuid key out altogether instead of sending an empty string. That
// is how the tests make records without an identity.
QJsonObject record(const QString& uuid, const QString& title, qint64 version = 1)
{
    QJsonObject r{{QStringLiteral("title"), title}, {QStringLiteral("_version"), version}};
    if (!uuid.isEmpty())
        r.insert(QStringLiteral("public_uuid"), uuid);
    return r;
}

// Builds a scripted answer from raw bytes, so a test can also send malformed JSON or an error
// status.
RecordedAnswer rawJSON(int status, const QByteArray& body)
{
    return RecordedAnswer::text(status, "application/json", body);
}

class OnlineCollections : public OnlineCollectionsFixture { };

// Covers the outcomes of one refresh together: a copy with a newer record is updated, a second
// copy of the same record is deleted, copies without a record go to the trash, and an unknown
// record becomes a new copy.
TEST_F(OnlineCollections, ARefreshUpdatesKeepsOneOfEachRecordTrashesWhatTheServiceLacksAndStoresTheNew)
{
    const QString uuid = fake.addCollection(QStringLiteral("Lab"));
    const auto collection = sharedCollection(uuid);
    const auto kept = storedCopy(collection, QStringLiteral("Old title"), QStringLiteral("p-kept"));
    const auto duplicate = storedCopy(collection, QStringLiteral("Second copy"), QStringLiteral("p-kept"));
    const auto gone = storedCopy(collection, QStringLiteral("Gone"), QStringLiteral("p-gone"));
    // A copy without a public UUID can match no record, so it is treated like one whose record is
    // gone.
    const auto anonymous = storedCopy(collection, QStringLiteral("No identity"), QString());
    fake.put(uuid, record(QStringLiteral("p-kept"), QStringLiteral("New title"), 2));
    fake.put(uuid, record(QStringLiteral("p-new"), QStringLiteral("Early record")));
    // Two records under one UUID must leave a single copy, and the later title wins.
    fake.put(uuid, record(QStringLiteral("p-new"), QStringLiteral("Later record")));
    // This record carries no public UUID. No copy is made from it, which is why "Nameless" is
    // absent from the expected titles.
    fake.put(uuid, QJsonObject{{QStringLiteral("title"), QStringLiteral("Nameless")}, {QStringLiteral("_version"), 1}}, false);

    ASSERT_FALSE(refreshAndWait(collection));

    EXPECT_EQ(collection->subsection(), QStringLiteral("online--") + uuid);
    EXPECT_EQ(memberTitles(collection), (QStringList{QStringLiteral("Later record"), QStringLiteral("New title")}));
    EXPECT_EQ(kept->extensiblePropertyForKey(QStringLiteral("online_version")).toLongLong(), 2);
    EXPECT_TRUE(duplicate->deleted()) << "the later of two copies with one public UUID goes";
    // Trashed copies are marked deleted but not removed. They lose their subsection and public
    // UUID, so they no longer belong to the collection, and keep the collection's UUID as a note
    // of where they came from.
    for (const auto& detached : {gone, anonymous}) {
        EXPECT_TRUE(detached->marked_deleted()) << detached->title().toStdString();
        EXPECT_TRUE(detached->subsection().isEmpty());
        EXPECT_TRUE(detached->tomelyOnlineUUID().isEmpty());
        EXPECT_EQ(detached->extensiblePropertyForKey(ZRTomelyOnlineTrashedFromKey).toString(), uuid);
    }
    const auto fresh = members(collection);
    const auto created = std::find_if(fresh.begin(), fresh.end(), [](const auto& p) { return p->tomelyOnlineUUID() == QLatin1String("p-new"); });
    ASSERT_NE(created, fresh.end());
    EXPECT_EQ((*created)->subsection(), QStringLiteral("online--") + uuid);
    // A refresh also maintains the set of observed publications: the new copy is added, and the
    // trashed one must not be in it.
    EXPECT_TRUE(client->currentlyObservedPublications().contains(QStringLiteral("p-new")));
    EXPECT_FALSE(client->currentlyObservedPublications().contains(QStringLiteral("p-gone")));
    EXPECT_FALSE((*created)->extensiblePropertyForKey(ZRTomelyOnlineReadingListKey).isValid()) << "shared copies are no reading-list copies";
    EXPECT_FALSE(client->isRefreshingCollection(collection));
}

// The version decides whether a record is applied. "p-1" goes from version 1 to 2 and is updated,
// while "p-2" stays at 4 and keeps its title although the service sends a different one.
TEST_F(OnlineCollections, AnUpdateIsAnnouncedTwiceWithTheServiceAsSourceAndAnUnchangedRecordNotAtAll)
{
    const QString uuid = fake.addCollection(QStringLiteral("Lab"));
    const auto collection = sharedCollection(uuid);
    const auto changed = storedCopy(collection, QStringLiteral("Before"), QStringLiteral("p-1"), 1);
    const auto same = storedCopy(collection, QStringLiteral("Same"), QStringLiteral("p-2"), 4);
    fake.put(uuid, record(QStringLiteral("p-1"), QStringLiteral("After"), 2));
    fake.put(uuid, record(QStringLiteral("p-2"), QStringLiteral("Ignored, same version"), 4));
    QMap<const void*, QStringList> sources;
    // Guards the map, since the observer may be called on a thread other than the test's.
    std::mutex lock;
    ZRNotificationCenter::defaultCenter().addObserver(this, zr::notificationNameForModelType(0, QStringLiteral("update")), {},
        [&](const ZRNotification& notification) {
            const std::lock_guard guard(lock);
            sources[ZRObjectReference::fromVariant(notification.object()).identity()].append(
                notification.userInfo().value(ZRTomelySourceKey).toString());
        });
    ASSERT_FALSE(refreshAndWait(collection));
    // Leaves time for announcements that arrive after the callback, so a third one would be
    // recorded before the observer is removed.
    zr::test::runMainLoopFor(50ms);
    ZRNotificationCenter::defaultCenter().removeObserver(this);

    EXPECT_EQ(changed->title(), QStringLiteral("After"));
    EXPECT_EQ(same->title(), QStringLiteral("Same"));
    const std::lock_guard guard(lock);
    // Takes the publication through the same reference type that the observer reads from the
    // notification, so both sides yield the same map key.
    const auto identity = [](const std::shared_ptr<ZRPublication>& p) {
        return ZRObjectReference::fromVariant(ZRObjectReference::variant(std::static_pointer_cast<ZRManagedObject>(p))).identity();
    };
    EXPECT_EQ(sources.value(identity(changed)), (QStringList{ZRTomelyOnlineServiceName, ZRTomelyOnlineServiceName}));
    EXPECT_TRUE(sources.value(identity(same)).isEmpty());
}

// A failed refresh must not be mistaken for an empty collection, which would send the copies to
// the trash. The cases run one after another on the same copy, so each relies on the earlier ones
// having changed nothing.
TEST_F(OnlineCollections, AnAnswerThatIsNoListOfRecordsEndsTheRefreshAndChangesNothing)
{
    const QString uuid = fake.addCollection(QStringLiteral("Lab"));
    const auto collection = sharedCollection(uuid);
    const auto copy = storedCopy(collection, QStringLiteral("Stays"), QStringLiteral("p-1"));
    // Belongs to no online collection. It shows that a failed refresh leaves the rest of the
    // library alone as well.
    const auto own = libraryPublication(QStringLiteral("Library's own"));
    // Builds 10,000 nested objects around the number 1. The text is well formed, but far deeper
    // than the 1024 levels that Qt's JSON parser accepts.
    QByteArray deep;
    for (int i = 0; i < 10000; ++i)
        deep += "{\"a\":";
    deep += "1";
    for (int i = 0; i < 10000; ++i)
        deep += "}";
    // Blanks between brackets are a valid empty list, and an empty list would trash the copy. The
    // error can therefore come only from the size, which exceeds the cap by 1024 blanks and the
    // two brackets.
    const QByteArray huge = "[" + QByteArray(ZRHTTPOperationClient::defaultMaximumAnswerSize + 1024, ' ') + "]";
    const struct {
        const char* name;
        RecordedAnswer answer;
    } cases[] = {
        {"an object", rawJSON(200, R"({"public_uuid":"p-1"})")},
        {"a list with a number", rawJSON(200, R"([{"public_uuid":"p-1","_version":1},5])")},
        {"a truncated list", rawJSON(200, R"([{"public_uuid":"p-1","_vers)")},
        {"records nested 10,000 deep", rawJSON(200, "[" + deep + "]")},
        {"an answer beyond the size cap", rawJSON(200, huge)},
        {"a server error", rawJSON(500, R"({"message":"down"})")},
        {"a missing collection", rawJSON(404, R"({"message":"gone"})")},
    };
    const QByteArray path = QStringLiteral("/v1/collections/%1/publications").arg(uuid).toUtf8();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.script(path, {c.answer});
        EXPECT_TRUE(refreshAndWait(collection));
        EXPECT_FALSE(copy->marked_deleted());
        EXPECT_EQ(copy->tomelyOnlineUUID(), QStringLiteral("p-1"));
        EXPECT_EQ(memberTitles(collection), QStringList{QStringLiteral("Stays")});
        // If the entry stayed, the next case would join a refresh that has already ended instead
        // of sending its own request.
        EXPECT_FALSE(client->isRefreshingCollection(collection)) << "the entry is released";
    }
    EXPECT_FALSE(own->marked_deleted());
    EXPECT_FALSE(own->deleted());
}

// Every tenth record shares one UUID, which gives 10,000 repeats among 100,000 records. The other
// 90,000 have no UUID and make no copies. The last index divisible by 10 is 99990, so that record
// supplies the title.
TEST_F(OnlineCollections, OneRecordRepeatedTenThousandTimesInAHundredThousandMakesOneCopyFromTheLast)
{
    const QString uuid = fake.addCollection(QStringLiteral("Lab"));
    const auto collection = sharedCollection(uuid);
    QJsonArray records;
    for (int i = 0; i < 100000; ++i) {
        const bool repeated = i % 10 == 0;
        records.append(record(repeated ? QStringLiteral("p-same") : QString(), QStringLiteral("Copy %1").arg(i)));
    }
    // The whole answer is scripted in one piece, so the repeated records reach the client exactly
    // as listed here.
    service.script(QStringLiteral("/v1/collections/%1/publications").arg(uuid).toUtf8(),
        {rawJSON(200, QJsonDocument(records).toJson(QJsonDocument::Compact))});
    ASSERT_FALSE(refreshAndWait(collection));
    EXPECT_EQ(memberTitles(collection), QStringList{QStringLiteral("Copy 99990")});
}

// Calls made while a refresh is running join it instead of sending another request. A callback
// passed as a shared handle is recognised by its object, so passing the same handle twice still
// yields one call.
TEST_F(OnlineCollections, RefreshesOfOneCollectionShareOneRequestAndOneCallbackObjectIsCalledOnce)
{
    const QString uuid = fake.addCollection(QStringLiteral("Lab"));
    const auto collection = sharedCollection(uuid);
    fake.put(uuid, record(QStringLiteral("p-1"), QStringLiteral("One")));
    int firstCalls = 0;
    int handleCalls = 0;
    int plainCalls = 0;
    // The shared pointer gives the callback an identity that can be compared. The plain lambdas
    // below have none and are counted one by one.
    const auto handle = std::make_shared<const ZRTomelyOnlineClient::RefreshCallback>([&](const ZRError& error) {
        EXPECT_FALSE(error);
        ++handleCalls;
    });
    client->refreshCollection(collection, [&](const ZRError&) { ++firstCalls; });
    client->refreshCollection(collection, handle);
    client->refreshCollection(collection, handle);
    client->refreshCollection(collection, [&](const ZRError&) { ++plainCalls; });
    // Four calls are made but three callbacks are expected: the first, the handle once and the
    // plain one.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return firstCalls + handleCalls + plainCalls == 3; }));
    // A surplus callback would arrive in this time and raise one of the counts checked below.
    zr::test::runMainLoopFor(50ms);
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(handleCalls, 1);
    EXPECT_EQ(plainCalls, 1);
    EXPECT_EQ(requestCount("GET", QStringLiteral("/v1/collections/%1/publications").arg(uuid).toUtf8()), 1);
    EXPECT_EQ(memberTitles(collection), QStringList{QStringLiteral("One")});
}

// The entry of the ending refresh must be released before its callbacks run. Otherwise the inner
// call would join the refresh that is just ending, and the second GET would not be sent.
TEST_F(OnlineCollections, ACallbackMayStartTheNextRefreshOfItsCollection)
{
    const QString uuid = fake.addCollection(QStringLiteral("Lab"));
    const auto collection = sharedCollection(uuid);
    bool second = false;
    client->refreshCollection(collection, [&](const ZRError&) {
        client->refreshCollection(collection, [&](const ZRError& error) {
            EXPECT_FALSE(error);
            second = true;
        });
    });
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return second; }));
    EXPECT_EQ(requestCount("GET", QStringLiteral("/v1/collections/%1/publications").arg(uuid).toUtf8()), 2);
}

// The first request is refused because its token was revoked. The client fetches one new token and
// repeats the request, and the caller sees a single refresh that ends without an error.
TEST_F(OnlineCollections, ARefusedTokenIsRenewedAndTheRetryEndsItsOwnRefresh)
{
    const QString uuid = fake.addCollection(QStringLiteral("Lab"));
    const auto collection = sharedCollection(uuid);
    fake.put(uuid, record(QStringLiteral("p-1"), QStringLiteral("One")));
    service.revokeAccessTokens();
    ASSERT_FALSE(refreshAndWait(collection));
    EXPECT_EQ(memberTitles(collection), QStringList{QStringLiteral("One")});
    EXPECT_FALSE(client->isRefreshingCollection(collection));
    EXPECT_EQ(service.requestsTo("/oauth/token").size(), 1);
    // The collection refreshes again afterwards: nothing was left behind.
    fake.put(uuid, record(QStringLiteral("p-2"), QStringLiteral("Two")));
    ASSERT_FALSE(refreshAndWait(collection));
    EXPECT_EQ(memberTitles(collection), (QStringList{QStringLiteral("One"), QStringLiteral("Two")}));
}

// The 401 is made by the client itself: no request is recorded, and the error carries no user info
// from an answer.
TEST_F(OnlineCollections, WithoutARefreshTokenTheCallbackGets401AndNothingIsSent)
{
    const auto collection = sharedCollection(fake.addCollection(QStringLiteral("Lab")));
    client->setRefreshToken({});
    const ZRError error = refreshAndWait(collection);
    EXPECT_EQ(error.domain(), ZRTomelyOnlineErrorDomain);
    EXPECT_EQ(error.code(), 401);
    EXPECT_TRUE(error.userInfo().isEmpty());
    EXPECT_TRUE(service.server().requests().isEmpty());
}

// The suspended queue holds the processing step back, so it can be cancelled before any of it has
// run. The callback must still come, or the collection would count as refreshing for good.
TEST_F(OnlineCollections, ProcessingCancelledBeforeItStartsStillEndsItsRefresh)
{
    const QString uuid = fake.addCollection(QStringLiteral("Lab"));
    const auto collection = sharedCollection(uuid);
    fake.put(uuid, record(QStringLiteral("p-1"), QStringLiteral("Never stored")));
    client->refreshQueue()->setSuspended(true);
    bool done = false;
    // Starts as an error, so the check below passes only if the callback really delivered an empty
    // one.
    ZRError result(QStringLiteral("unset"), -1);
    client->refreshCollection(collection, [&](const ZRError& error) {
        result = error;
        done = true;
    });
    // Waits until the answer has arrived and its processing is queued. Cancelling earlier would
    // find nothing in the queue.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return !client->refreshQueue()->operations().empty(); }));
    client->refreshQueue()->cancelAllOperations();
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return done; }));
    EXPECT_FALSE(result) << "a cancelled refresh reports no error";
    EXPECT_FALSE(client->isRefreshingCollection(collection));
    EXPECT_TRUE(memberTitles(collection).isEmpty());
    client->refreshQueue()->setSuspended(false);
}

// The answer's head is held back for 3 s against a time-out of 200 ms. Its body would be a valid
// empty list, so the error can come only from the time-out.
TEST_F(OnlineCollections, AServerThatNeverAnswersEndsTheRefreshAtTheTimeOut)
{
    const QString uuid = fake.addCollection(QStringLiteral("Lab"));
    const auto collection = sharedCollection(uuid);
    client->setRequestTimeout(200ms);
    RecordedAnswer silent = rawJSON(200, "[]");
    silent.headDelay = 3s;
    service.script(QStringLiteral("/v1/collections/%1/publications").arg(uuid).toUtf8(), {silent});
    bool done = false;
    ZRError result;
    client->refreshCollection(collection, [&](const ZRError& error) {
        result = error;
        done = true;
    });
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return done; }, 10s));
    EXPECT_TRUE(result);
    EXPECT_FALSE(client->isRefreshingCollection(collection));
}

// Records the titles it is asked to synchronise and lets the test switch the permission between
// refreshes. The list needs the mutex because calls may come from another thread, while the flag
// is atomic.
class RecordingHostedFiles : public ZRTomelyOnlineHostedFilesAPI {
public:
    bool hasHostedFilesPermissionForPublication(const std::shared_ptr<ZRPublication>&) override { return allowed; }
    void synchronizeHostedFilesForPublication(const std::shared_ptr<ZRPublication>& publication) override
    {
        const std::lock_guard lock(mutex);
        synchronized.append(publication->title());
    }
    std::atomic<bool> allowed{false};
    std::mutex mutex;
    QStringList synchronized;
};

// New reading list copies are handed to the fetch handler with a list of sources to leave out. PDF
// and web archive are left out only when the record has a hosted file and the client may use
// hosted files; in the other combinations the list is empty.
TEST_F(OnlineCollections, NewReadingListCopiesAreMarkedGetTheirReadStatusAndGoToTheFetchServiceWithTheRightFetchers)
{
    const auto hosted = std::make_shared<RecordingHostedFiles>();
    client->setHostedFilesAPI(hosted);
    std::mutex lock;
    QMap<QString, QStringList> fetched;
    ZRPublicationsController::setFetchHandler([&](const std::shared_ptr<ZRPublication>& publication, const QStringList& ignored) {
        const std::lock_guard guard(lock);
        fetched.insert(publication->title(), ignored);
    });
    QJsonObject withPDF = record(QStringLiteral("r-1"), QStringLiteral("Hosted PDF"));
    withPDF.insert(QStringLiteral("read_status"), 1);
    // This external URL is what tells the record with a hosted PDF from the plain one.
    withPDF.insert(QStringLiteral("external_urls"),
        QJsonArray{QJsonObject{{QStringLiteral("source_id"), QStringLiteral("com.halvorsek.hosted.download")},
            {QStringLiteral("remote_id"), QStringLiteral("https://files.example.org/r-1.pdf")}}});
    fake.put(QStringLiteral("readinglist"), withPDF);
    fake.put(QStringLiteral("readinglist"), record(QStringLiteral("r-2"), QStringLiteral("Plain")));

    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed ? "hosted files allowed" : "hosted files not allowed");
        // Removes the copies of the previous pass, so the refresh creates them anew. Copies that
        // already exist would be updated rather than treated as new.
        for (const auto& copy : members(readingList))
            publications->deleteObject(copy);
        {
            const std::lock_guard guard(lock);
            fetched.clear();
        }
        hosted->allowed = allowed;
        ASSERT_FALSE(refreshAndWait(readingList));
        const auto copies = members(readingList);
        ASSERT_EQ(copies.size(), 2);
        for (const auto& copy : copies) {
            EXPECT_EQ(copy->extensiblePropertyForKey(ZRTomelyOnlineReadingListKey).toString(), QStringLiteral("YES"));
            EXPECT_EQ(copy->subsection(), ZRTomelyOnlineReadingListSubsection);
            // The record of "Plain" has no read_status, and its copy must then start at 0.
            EXPECT_EQ(copy->read_status(), copy->title() == QLatin1String("Hosted PDF") ? 1u : 0u);
        }
        const std::lock_guard guard(lock);
        ASSERT_EQ(fetched.size(), 2);
        EXPECT_EQ(fetched.value(QStringLiteral("Hosted PDF")),
            allowed ? (QStringList{ZRExternalIDSourcePDF, ZRExternalIDSourceWebarchive}) : QStringList());
        EXPECT_TRUE(fetched.value(QStringLiteral("Plain")).isEmpty());
    }
    // The handler is static and refers to locals of this test, so it must not outlive them.
    ZRPublicationsController::setFetchHandler({});
    const std::lock_guard guard(hosted->mutex);
    // Synchronisation is not limited to records with a hosted file: the plain copy is passed on
    // too.
    EXPECT_TRUE(hosted->synchronized.contains(QStringLiteral("Plain")));
}

// The counterpart to the reading list test: a new copy in a shared collection is stored, but the
// fetch handler is not called for it.
TEST_F(OnlineCollections, SharedCopiesAreNotFetched)
{
    const QString uuid = fake.addCollection(QStringLiteral("Lab"));
    const auto collection = sharedCollection(uuid);
    fake.put(uuid, record(QStringLiteral("p-1"), QStringLiteral("Shared")));
    std::atomic<int> fetches{0};
    ZRPublicationsController::setFetchHandler([&](const std::shared_ptr<ZRPublication>&, const QStringList&) { ++fetches; });
    ASSERT_FALSE(refreshAndWait(collection));
    ZRPublicationsController::setFetchHandler({});
    EXPECT_EQ(memberTitles(collection), QStringList{QStringLiteral("Shared")});
    EXPECT_EQ(fetches.load(), 0);
}

// The fake holds no records for this collection, so the refresh succeeds with an empty list.
// Unlike a failed answer, that means both copies are gone from the service.
TEST_F(OnlineCollections, AnEmptyAnswerMovesEveryCopyToTheTrash)
{
    const QString uuid = fake.addCollection(QStringLiteral("Lab"));
    const auto collection = sharedCollection(uuid);
    const auto a = storedCopy(collection, QStringLiteral("A"), QStringLiteral("p-a"));
    const auto b = storedCopy(collection, QStringLiteral("B"), QStringLiteral("p-b"));
    ASSERT_FALSE(refreshAndWait(collection));
    EXPECT_TRUE(memberTitles(collection).isEmpty());
    EXPECT_TRUE(a->marked_deleted());
    EXPECT_TRUE(b->marked_deleted());
}

// Follows one collection through its life on the service. The steps build on each other: the UUID
// comes from the creation, the refused rename starts from the accepted one, and the last rename
// needs the collection to have been left.
TEST_F(OnlineCollections, CreatingRenamingAndLeavingACollection)
{
    std::optional<QVariantMap> created;
    bool done = false;
    int analytics = 0;
    ZRNotificationCenter::defaultCenter().addObserver(this, ZRAnalyticsEventNotification, {}, [&](const ZRNotification& n) {
        if (n.userInfo().value(ZRAnalyticsEventNameKey).toString() == QLatin1String("Created Shared Collection"))
            ++analytics;
    });
    client->createCollectionWithName(QStringLiteral("New Collection"), [&](const ZRError& error, const std::optional<QVariantMap>& record) {
        EXPECT_FALSE(error);
        created = record;
        done = true;
    });
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return done; }));
    ZRNotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(analytics, 1);
    ASSERT_TRUE(created);
    const QString uuid = created->value(QStringLiteral("public_uuid")).toString();
    EXPECT_EQ(fake.name(uuid), QStringLiteral("New Collection"));

    // The local collection already has the new name while the service still has "New Collection".
    // The rename sends the collection's current name.
    const auto collection = sharedCollection(uuid, QStringLiteral("Renamed"));
    // The old name is not sent; it is what the collection gets back if the service refuses. The
    // lambda returns a value, so it uses EXPECT_TRUE, as the ASSERT macros work only in functions
    // returning void.
    const auto rename = [&](const QString& oldName) {
        bool finished = false;
        ZRError result;
        client->patchCollectionName(collection, oldName, [&](const ZRError& error) {
            result = error;
            finished = true;
        });
        EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return finished; }));
        return result;
    };
    EXPECT_FALSE(rename(QStringLiteral("New Collection")));
    EXPECT_EQ(fake.name(uuid), QStringLiteral("Renamed"));
    const RecordedRequest patch = service.requestsTo(QStringLiteral("/v1/collections/%1").arg(uuid).toUtf8()).last();
    EXPECT_EQ(patch.method, "PATCH");
    EXPECT_EQ(patch.header("Accept"), "application/json-patch+json");
    EXPECT_EQ(QJsonDocument::fromJson(patch.body).object(),
        (QJsonObject{{QStringLiteral("collection"), QJsonObject{{QStringLiteral("name"), QStringLiteral("Renamed")}}}}));

    // Refused: the old name comes back.
    collection->setName(QStringLiteral("Refused name"));
    service.script(QStringLiteral("/v1/collections/%1").arg(uuid).toUtf8(), {rawJSON(500, R"({"message":"no"})")});
    EXPECT_TRUE(rename(QStringLiteral("Renamed")));
    EXPECT_EQ(collection->name(), QStringLiteral("Renamed"));
    // Drops the scripted refusal, so the fake answers requests for this collection again.
    service.script(QStringLiteral("/v1/collections/%1").arg(uuid).toUtf8(), {});

    bool left = false;
    client->unsubscribeFromCollection(collection, [&](const ZRError& error) {
        EXPECT_FALSE(error);
        left = true;
    });
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return left; }));
    EXPECT_FALSE(fake.hasCollection(uuid));
    // Leaving clears the public UUID but keeps the local collection. This also sets up the next
    // step, where a rename has no UUID to address.
    EXPECT_TRUE(collection->tomelyOnlineUUID().isEmpty());
    EXPECT_TRUE(collections->collectionWithUUID(collection->uuid())) << "the local collection stays";

    // Without a public UUID a rename fails with 400 and sends nothing.
    service.server().clearRequests();
    const ZRError refused = rename(QStringLiteral("Any"));
    EXPECT_EQ(refused.code(), 400);
    EXPECT_TRUE(service.server().requests().isEmpty());
}

// The shared collections are taken out of observation while the callback runs and put back
// afterwards. "col-x" is not among the service's subscriptions and is still observed again, so the
// answer does not decide this.
TEST_F(OnlineCollections, SubscriptionsAreHandedOnAndTheSharedCollectionsObservedAgain)
{
    fake.addCollection(QStringLiteral("One"));
    const auto stored = sharedCollection(QStringLiteral("col-x"));
    std::optional<QVariantList> listed;
    bool done = false;
    client->subscriptionsWithCallback([&](const ZRError& error, const std::optional<QVariantList>& records) {
        EXPECT_FALSE(error);
        EXPECT_FALSE(client->observedCollections().contains(stored)) << "unobserved while the callback runs";
        listed = records;
        done = true;
    });
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return done; }));
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1);
    EXPECT_EQ(listed->first().toMap().value(QStringLiteral("name")).toString(), QStringLiteral("One"));
    EXPECT_TRUE(client->observedCollections().contains(stored));
}

// The link is the base URL followed by "/collections/", the public UUID and "/share". The base is
// not normalised, so one that ends in a slash yields two slashes in a row.
TEST_F(OnlineCollections, TheShareLinkKeepsTheBaseURLAsItIsWritten)
{
    const auto collection = sharedCollection(QStringLiteral("col-7"));
    const struct {
        QString base;
        QString link;
    } cases[] = {
        {QStringLiteral("https://online.example.org"), QStringLiteral("https://online.example.org/collections/col-7/share")},
        {QStringLiteral("https://online.example.org/"), QStringLiteral("https://online.example.org//collections/col-7/share")},
    };
    for (const auto& c : cases) {
        const auto other = ZRTomelyOnlineClient::create(QUrl(c.base));
        ASSERT_TRUE(other);
        EXPECT_EQ(other->shareURLForCollection(collection), c.link);
    }
}

} // namespace
} // namespace zr::test::online
