/*
 * Compares a full refresh of a shared collection through the online client with storing the same
 * 2,000 records directly. Both arms draw on one generated record list: the baseline deserializes
 * it untimed, while the refresh fetches it as JSON from a local HTTP server. Each iteration ends
 * with an untimed removal of all publications, so the next one starts from an empty store again.
 * The main function needs the scratch home, the secret store and both libraries in place before
 * the benchmarks run, and closes the libraries at the end.
 */
#include "bench/RatioReporter.h"
#include "bench/ScratchLibrary.h"

#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionTypes.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/online/client/ZRTomelyOnlineClient.h"
#include "ZRFoundation/online/records/ZRTomelyOnlineSerialization.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "platform/secrets/ZRSecretStore.h"
#include "tests/platform/http/LoopbackHTTPServer.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace {

constexpr int recordCount = 2000;
const QString collectionUUID = QStringLiteral("col-bench");
// The server compares the whole header with this value, and the client gets the part after the
// "Bearer " prefix, so both sides agree on one token.
const QByteArray bearer = "Bearer bench-access-token";

QJsonArray& records()
{
    static QJsonArray made = [] {
        QJsonArray list;
        // Every field follows from i, so identifiers are unique while years repeat every 25
        // records: record 30 is pub-30 with year 2000 + 5 = 2005.
        for (int i = 0; i < recordCount; ++i)
            list.append(QJsonObject{{QStringLiteral("public_uuid"), QStringLiteral("pub-%1").arg(i)},
                {QStringLiteral("_version"), 3}, {QStringLiteral("title"), QStringLiteral("Record number %1 of the bench").arg(i)},
                {QStringLiteral("doi"), QStringLiteral("10.5555/bench.%1").arg(i)}, {QStringLiteral("year"), 2000 + i % 25},
                {QStringLiteral("abstract"), QStringLiteral("An abstract of some length for record %1.").arg(i)}});
        return list;
    }();
    return made;
}

// The server is created on first use and never deleted, so it keeps answering until the process
// ends and takes no part in the destruction of statics.
zr::test::LoopbackHTTPServer& server()
{
    static zr::test::LoopbackHTTPServer* made = [] {
        auto* loopback = new zr::test::LoopbackHTTPServer;
        // The body is serialized once and captured by value, because the handler outlives this
        // initializer. Requests then cost the server no JSON work.
        const QByteArray body = QJsonDocument(records()).toJson(QJsonDocument::Compact);
        loopback->setHandler([body](const zr::test::RecordedRequest& request) {
            // The path is not looked at: a request with the right token gets the full record list,
            // and one without it gets a 401.
            if (request.header("Authorization") != bearer)
                return zr::test::RecordedAnswer::text(401, "application/json", R"({"error":"invalid_token"})");
            return zr::test::RecordedAnswer::text(200, "application/json", body);
        });
        return loopback;
    }();
    return *made;
}

// Looks the controller up in the non-resident store, which main must have opened before. The
// result is null if the controller is not of the expected type.
std::shared_ptr<ZRPublicationsController> storePublications()
{
    return std::dynamic_pointer_cast<ZRPublicationsController>(
        ZRLibraryStoreCoordinator::nonResidentCoordinator()->controllerOfClass(ZRPublicationsController::controllerClassName));
}

std::shared_ptr<ZRCollectionsController> storeCollections()
{
    return std::dynamic_pointer_cast<ZRCollectionsController>(
        ZRLibraryStoreCoordinator::nonResidentCoordinator()->controllerOfClass(ZRCollectionsController::controllerClassName));
}

// Empties the store between iterations, one uuid at a time through the controller. If the query
// gives no result, the list is empty and nothing is deleted.
void removeAllPublications()
{
    const auto publications = storePublications();
    const auto rows = ZRLibraryStoreCoordinator::nonResidentCoordinator()->executeQuery(QStringLiteral("SELECT uuid FROM Publication"), {});
    for (const QVariantMap& row : rows.value_or(QList<QVariantMap>()))
        publications->deleteObjectWithUUID(row.value(QStringLiteral("uuid")).toString());
}

// The baseline: the same records, deserialized beforehand, stored one by one.
void BM_StoreDeserializedRecords(benchmark::State& state)
{
    const auto publications = storePublications();
    // Gives "online--col-bench", the subsection under which each baseline record is deserialized.
    const QString subsection = QStringLiteral("online--") + collectionUUID;
    for (auto _ : state) {
        // Deserializing is kept out of the baseline's time, whereas the refresh has to do its
        // fetching and parsing within the measured part.
        state.PauseTiming();
        QList<std::shared_ptr<ZRPublication>> temporaries;
        for (const QJsonValue& record : records())
            temporaries.append(ZRTomelyOnlineSerialization::deserialize(record.toObject(), subsection));
        state.ResumeTiming();
        for (const auto& temporary : temporaries)
            if (!publications->addPublicationToLibrary(temporary))
                state.SkipWithError("not stored");
        state.PauseTiming();
        removeAllPublications();
        state.ResumeTiming();
    }
}

// The refresh of an empty shared collection whose service holds the records.
void BM_RefreshSharedCollection(benchmark::State& state)
{
    const auto client = ZRTomelyOnlineClient::create(server().url(QString()));
    if (!client) {
        state.SkipWithError("no client");
        return;
    }
    // The benchmark thread blocks in the wait below and runs no event loop there, so the
    // completion has to arrive on another queue or the wait would never end.
    client->setCallbackQueue(ZRDispatchQueue::create(QStringLiteral("bench.callbacks")));
    client->setEmail(QStringLiteral("ada@example.org"));
    client->setRefreshToken(QStringLiteral("bench-refresh-token"));
    // Skips the 7 characters of "Bearer ", leaving "bench-access-token". With it set beforehand,
    // the server's token check passes on the first request.
    client->setAccessToken(QString::fromUtf8(bearer.mid(7)));
    // One collection, saved before the loop, serves all iterations; only its publications are
    // removed in between.
    const auto collection = storeCollections()->newCollectionOfType(ZRCollectionTypeTomelyOnlineShared, false);
    collection->setName(QStringLiteral("Bench"));
    collection->setTomelyOnlineUUID(collectionUUID);
    collection->save();
    for (auto _ : state) {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        ZRError failure;
        // The callback writes to locals of this iteration by reference, which is sound only
        // because the iteration waits for done before leaving their scope.
        client->refreshCollection(collection, [&](const ZRError& error) {
            // The lock is held through notify_one, so the waiting thread cannot go on and destroy
            // the condition variable while it is still being notified.
            const std::lock_guard lock(mutex);
            failure = error;
            done = true;
            finished.notify_one();
        });
        {
            std::unique_lock lock(mutex);
            // Testing done makes the wait return at once if the callback came first, and ignores
            // spurious wakeups.
            finished.wait(lock, [&] { return done; });
        }
        // Besides an error, a wrong number counts as failure: 1,999 stored publications would not
        // pass as a finished refresh.
        if (failure || collection->numberOfPublications() != recordCount)
            state.SkipWithError("the refresh did not store every record");
        state.PauseTiming();
        removeAllPublications();
        // The publications were deleted through their own controller, so the collection's cache is
        // dropped before the next refresh is counted.
        collection->clearPublicationsCache();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_StoreDeserializedRecords)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RefreshSharedCollection)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Declared first and so destroyed last: the temporary folder outlives the application object
    // and the locals below.
    QTemporaryDir home;
    if (!bench::useScratchHome(home))
        return 1;
    QCoreApplication application(argc, argv);
    // Set before the libraries open and before a client is created, so it is already the default
    // store when they start up.
    ZRSecretStore::setDefaultStore(std::make_shared<ZRMemorySecretStore>());
    if (!bench::openScratchLibrary())
        return 1;
    ZRError error;
    // Both controller helpers and the removal query go to this store, so no benchmark can run
    // without it.
    if (!ZRLibraryStoreCoordinator::nonResidentCoordinator()->openDatabaseWithError(&error)) {
        std::fprintf(stderr, "No online store: %s\n", qPrintable(error.debugDescription()));
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_RefreshSharedCollection/iterations:3/real_time", "BM_StoreDeserializedRecords/iterations:3/real_time",
        " (goal: at most 1.5)");
    benchmark::Shutdown();
    // Deletions finish their bookkeeping in the background: the stores close
    // (and wait for it) before the program ends.
    ZRLibraryStoreCoordinator::nonResidentCoordinator()->closeDatabase();
    // Closed after the online store and while the scratch home still exists, since that folder is
    // removed only when main returns.
    ZRLibraryStoreCoordinator::defaultCoordinator()->closeDatabase();
    return 0;
}
