/*
 * Runs the online collections client against a loopback Python peer and compares what the peer
 * recorded with what the local library holds. The fixture starts a machine pointed at the peer's
 * URL, then lends its controllers and client to the tests. Client calls finish through callbacks,
 * so the helpers and tests spin the main loop until a flag or counter changes, with a time limit.
 * One test covers adding publications and having one dropped by the service; the other covers two
 * edits that meet on the same record.
 */
#include "tests/online/peers/PeerMachine.h"

#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionTypes.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/online/records/ZRTomelyOnlineSerialization.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/services/flags/ZRFeatureFlags.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/http/ZRHTTPClient.h"
#include "platform/operations/ZROperationQueue.h"
#include "platform/secrets/ZRSecretStore.h"
#include "tests/support/LoopbackPythonPeer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QProcess>

namespace zr::test::online {
namespace {

const QString collectionsPeerEmail = QStringLiteral("grace@example.org");

// The fixture holds its own shared pointers to the machine's objects, so teardown has to let go of
// the client before the machine stops.
class OnlineCollectionsPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp at once and the test body does not run, but GoogleTest
        // still calls TearDown, which must therefore cope with a machine that was never started
        // and a null client.
        if (peer.unavailable())
            GTEST_SKIP() << "python3-jsonpatch is not installed";
        ZRFeatureFlags::sharedFeatureFlags()->removeOverride(ZRFeatureFlags::onlineFlag);
        // A fatal failure inside start only returns from start itself; this macro makes SetUp
        // return too, before the pointers below are copied.
        ASSERT_NO_FATAL_FAILURE(machine.start(peer.baseURL()));
        library = machine.library;
        nonResident = machine.nonResident;
        libraryPublications = machine.libraryPublications;
        copies = machine.copies;
        collections = machine.collections;
        client = machine.client;
    }
    void TearDown() override
    {
        client.reset();
        machine.stop();
        // Both of these are static settings that outlive the fixture, so they are cleared here to
        // keep one test's library root and secret store from reaching the next.
        ZRLibraryLocations::setLocalLibraryRootDirectory({});
        ZRSecretStore::setDefaultStore(nullptr);
        // An empty string from finish means success. Anything else is the peer's complaint, and
        // the comparison prints it in the failure message.
        EXPECT_EQ(peer.finish().toStdString(), std::string()) << "the peer found nothing to complain of";
    }

    // Creates the collection on the service first, then a local one carrying the same UUID.
    // Returns null if no record came back, so callers assert on the result.
    std::shared_ptr<ZRCollection> newSharedCollection(const QString& name)
    {
        std::optional<QVariantMap> created;
        bool done = false;
        client->createCollectionWithName(name, [&](const ZRError&, const std::optional<QVariantMap>& record) {
            created = record;
            done = true;
        });
        EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return done; }, 10s));
        if (!created)
            return nullptr;
        auto collection = collections->newCollectionOfType(ZRCollectionTypeTomelyOnlineShared, false);
        collection->setName(name);
        // This UUID ties the local collection to the service's one; the tests pass it back to the
        // peer to read that collection's records.
        collection->setTomelyOnlineUUID(created->value(QStringLiteral("public_uuid")).toString());
        EXPECT_TRUE(collection->save());
        return collection;
    }
    std::shared_ptr<ZRPublication> libraryPublication(const QString& title)
    {
        auto publication = libraryPublications->newPublicationOfType(999, 999, false);
        publication->setTitle(title);
        EXPECT_TRUE(publication->save());
        return publication;
    }
    // Returns the copy the client made, not the publication passed in. It stays null if the
    // callback delivers none or does not arrive in time.
    std::shared_ptr<ZRPublication> add(const std::shared_ptr<ZRPublication>& publication, const std::shared_ptr<ZRCollection>& collection)
    {
        std::atomic<bool> done{false};
        std::shared_ptr<ZRPublication> copy;
        client->addPublication(publication, collection, [&](const ZRError& error, const std::shared_ptr<ZRPublication>& made) {
            EXPECT_FALSE(error) << error.debugDescription().toStdString();
            copy = made;
            done = true;
        });
        EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return done.load(); }, 10s));
        return copy;
    }
    ZRError refresh(const std::shared_ptr<ZRCollection>& collection) { return machine.refresh(collection); }
    // Sorting makes the comparison independent of the service's order. Duplicates are kept, so a
    // title stored twice makes the list longer and fails the check.
    static QStringList titlesOf(const QJsonArray& records)
    {
        QStringList titles;
        for (const QJsonValue& record : records)
            titles.append(record.toObject().value(QStringLiteral("title")).toString());
        titles.sort();
        return titles;
    }

    // Declared before the machine, so it is constructed first and destroyed last.
    CollectionsPeer peer{collectionsPeerEmail};
    PeerMachine machine{QStringLiteral("Tomely3/Library_Data/HOST__LOCAL"), collectionsPeerEmail};
    std::shared_ptr<ZRLibraryStoreCoordinator> library;
    std::shared_ptr<ZRLibraryStoreCoordinator> nonResident;
    std::shared_ptr<ZRPublicationsController> libraryPublications;
    std::shared_ptr<ZRPublicationsController> copies;
    std::shared_ptr<ZRCollectionsController> collections;
    std::shared_ptr<ZRTomelyOnlineClient> client;
};

TEST_F(OnlineCollectionsPeer, PublicationsAddedAppearOnceAndOneTheServiceDroppedGoesToTheTrashAlone)
{
    const auto readingList = collections->tomelyOnlineReadingListDividerCollection();
    const auto lab = newSharedCollection(QStringLiteral("Lab"));
    ASSERT_TRUE(readingList && lab);
    QList<std::shared_ptr<ZRPublication>> own;
    for (const QString& title : {QStringLiteral("First"), QStringLiteral("Second"), QStringLiteral("Third")})
        own.append(libraryPublication(title));
    std::atomic<bool> done{false};
    QList<std::shared_ptr<ZRPublication>> added;
    client->addPublications(own, readingList, [&](const ZRError& error, const QList<std::shared_ptr<ZRPublication>>& copiesAdded) {
        EXPECT_FALSE(error);
        added = copiesAdded;
        done = true;
    });
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return done.load(); }, 20s));
    ASSERT_EQ(added.size(), 3);
    const auto shared = add(libraryPublication(QStringLiteral("Shared one")), lab);
    ASSERT_TRUE(shared);
    // Adding again finds the copy: still once on the service.
    add(own.first(), readingList);

    EXPECT_EQ(titlesOf(peer.records(QStringLiteral("readinglist"))),
        (QStringList{QStringLiteral("First"), QStringLiteral("Second"), QStringLiteral("Third")}));
    EXPECT_EQ(titlesOf(peer.records(lab->tomelyOnlineUUID())), QStringList{QStringLiteral("Shared one")});

    // Looked up by title, so the test does not depend on the order in which the copies were
    // returned.
    const auto dropped = std::find_if(added.begin(), added.end(), [](const auto& c) { return c->title() == QLatin1String("Second"); });
    ASSERT_NE(dropped, added.end());
    // The drop goes directly to the peer, not through the client; the refresh that follows is what
    // brings the local side into line.
    peer.side("POST", QStringLiteral("drop"),
        {{QStringLiteral("collection"), QStringLiteral("readinglist")}, {QStringLiteral("public_uuid"), (*dropped)->tomelyOnlineUUID()}});
    ASSERT_FALSE(refresh(readingList));
    EXPECT_TRUE((*dropped)->marked_deleted());
    EXPECT_TRUE((*dropped)->tomelyOnlineUUID().isEmpty());
    // The library's originals are separate objects from the copies, so even the original titled
    // Second must survive the removal of its copy.
    for (const auto& publication : own) {
        EXPECT_FALSE(publication->marked_deleted()) << publication->title().toStdString();
        EXPECT_FALSE(publication->deleted());
    }
    QStringList remaining;
    // Members that are not publications fail the cast and are left out of the list.
    for (const auto& member : collections->publicationsInCollection(readingList, false, false))
        if (const auto copy = std::dynamic_pointer_cast<ZRPublication>(member))
            remaining.append(copy->title());
    remaining.sort();
    EXPECT_EQ(remaining, (QStringList{QStringLiteral("First"), QStringLiteral("Third")}));
}

TEST_F(OnlineCollectionsPeer, AnEditOnTheServiceBetweenOurRefreshAndOurPatchEndsWithBothEditsInTheRecordAndTheCopy)
{
    const auto lab = newSharedCollection(QStringLiteral("Lab"));
    ASSERT_TRUE(lab);
    const auto copy = add(libraryPublication(QStringLiteral("Original title")), lab);
    ASSERT_TRUE(copy);
    // Kept as the key for finding this record in the client's observed publications and in the
    // peer's records.
    const QString uuid = copy->tomelyOnlineUUID();
    // Refreshing before the other edit leaves the client with a record that lacks the note, which
    // sets up the conflict.
    ASSERT_FALSE(refresh(lab));

    // Someone else's edit reaches the service first.
    peer.side("POST", QStringLiteral("edit"),
        {{QStringLiteral("collection"), lab->tomelyOnlineUUID()}, {QStringLiteral("public_uuid"), uuid},
            {QStringLiteral("key"), QStringLiteral("notes")}, {QStringLiteral("value"), QStringLiteral("Their note")}});

    // Our edit, as a patch from the registered record.
    const QJsonObject registered = client->currentlyObservedPublications().value(uuid);
    // A lookup that misses yields an empty object, and a patch built from that would not describe
    // a single title edit.
    ASSERT_FALSE(registered.isEmpty());
    copy->setTitle(QStringLiteral("Our title"));
    ASSERT_TRUE(copy->save());
    // The patch is given the next version after the copy's own: a copy at version 4 passes 5. A
    // missing property reads as 0 and passes 1.
    const qint64 version = copy->extensiblePropertyForKey(QStringLiteral("online_version")).toLongLong();
    const QJsonArray patch = ZRTomelyOnlineSerialization::createPatchBetween(
        registered, ZRTomelyOnlineSerialization::serializePublication(copy), version + 1);
    // The callback shares ownership of the counter and result, so a late or repeated call still
    // writes to live objects.
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto result = std::make_shared<ZRError>();
    client->mergePatchForPublication(copy, patch, [calls, result](const ZRError& error, const QVariant&) {
        *result = error;
        ++*calls;
    });
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return calls->load() > 0; }, 20s));
    // Keeps the loop running after the first callback so that a second one would be counted and
    // fail the check for exactly one.
    zr::test::runMainLoopFor(100ms);
    EXPECT_EQ(calls->load(), 1);
    EXPECT_FALSE(*result) << result->debugDescription().toStdString();

    // Stays empty if no record has the UUID, in which case the title check below fails.
    QJsonObject final;
    for (const QJsonValue& record : peer.records(lab->tomelyOnlineUUID()))
        if (record.toObject().value(QStringLiteral("public_uuid")).toString() == uuid)
            final = record.toObject();
    EXPECT_EQ(final.value(QStringLiteral("title")).toString(), QStringLiteral("Our title"));
    EXPECT_EQ(final.value(QStringLiteral("notes")).toString(), QStringLiteral("Their note"));
    // The copy must have taken in the other side's note and the service's version number as well
    // as keeping its own title.
    EXPECT_EQ(copy->title(), final.value(QStringLiteral("title")).toString());
    EXPECT_EQ(copy->notes(), final.value(QStringLiteral("notes")).toString());
    EXPECT_EQ(copy->extensiblePropertyForKey(QStringLiteral("online_version")).toLongLong(),
        final.value(QStringLiteral("_version")).toInteger());
}

} // namespace
} // namespace zr::test::online
