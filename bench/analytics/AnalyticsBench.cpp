/*
 * Times what it costs to turn notifications about added objects into analytics requests, against a
 * floor that only builds and encodes the same number of events. Preparation opens a scratch
 * library and fills two static object lists, which differ only in whether their tag links name
 * existing tags. The recorder benchmark posts those objects to a private notification center and
 * steps a manual clock between bursts, while a loopback server collects what the client sends.
 * Both kinds of benchmark walk a list by index modulo its size, so preparation has to succeed
 * before they run. At the end, main prints recorder time over floor time for each list.
 */
#include "bench/BenchMain.h"
#include "bench/ScratchLibrary.h"

#include "ZRFoundation/controllers/keywords/ZRKeywordsController.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "ZRFoundation/model/records/ZRKeywordItem.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/services/analytics/ZRAnalytics.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/operations/ZRManualClock.h"
#include "tests/platform/http/LoopbackHTTPServer.h"

#include <QTemporaryDir>

#include <atomic>
#include <cstdio>

namespace {

// Keep this a multiple of burstSize. The recorder posts eventCount / burstSize whole bursts, here
// 100, while the floor encodes exactly eventCount events. With bursts of 3000 the division gives
// 33, so 99000 posts would be set against 100000 encodings and the ratio would no longer be per
// event.
constexpr int eventCount = 100000;
constexpr int burstSize = 1000;
constexpr int keywordCount = 10;
const QString benchToken = QStringLiteral("0123456789abcdef0123456789abcdef");

QTemporaryDir& scratchHome()
{
    static QTemporaryDir home;
    return home;
}

// Created on first use and never deleted, so it outlives every benchmark and no destructor runs at
// exit. All runs share it, which is why each iteration clears its recorded requests first.
zr::test::LoopbackHTTPServer& server()
{
    static auto* made = [] {
        auto* loopback = new zr::test::LoopbackHTTPServer;
        loopback->setHandler([](const zr::test::RecordedRequest&) { return zr::test::RecordedAnswer::text(200, "text/plain", "1"); });
        return loopback;
    }();
    return *made;
}

using ObjectList = std::vector<std::shared_ptr<ZRManagedObject>>;

// The changed objects, taken in turn: publications and tag links naming tags
// the library holds, as a user's tag links do.
ObjectList& changedObjects()
{
    static ObjectList objects;
    return objects;
}

// The same with the fixture used until 2026-12-30, timed for one release
// beside the new one: links naming tags that do not exist, each of which
// once cost the recorder a database query for its missing tag.
ObjectList& changedObjectsWithMissingTags()
{
    static ObjectList objects;
    return objects;
}

// One defaults object, with consent already set, serves both the client and the recorder in every
// iteration. Its file lies in the scratch home.
std::shared_ptr<ZRUserDefaults> consentingDefaults()
{
    static const auto defaults = [] {
        auto made = std::make_shared<ZRUserDefaults>(scratchHome().filePath(QStringLiteral("defaults.plist")));
        made->setBool(true, ZRAnalyticsConsentKey);
        return made;
    }();
    return defaults;
}

// Returns false as soon as the library, a controller or a tag cannot be had. It appends to the
// static lists, so a second call would lengthen them.
bool prepareObjects()
{
    // The order matters: the library's paths derive from HOME, so HOME must point to the scratch
    // folder before the library is opened.
    if (!bench::useScratchHome(scratchHome()) || !bench::openScratchLibrary())
        return false;
    const auto library = ZRLibraryStoreCoordinator::defaultCoordinator();
    const auto publications = std::dynamic_pointer_cast<ZRPublicationsController>(
        library->controllerOfClass(ZRPublicationsController::controllerClassName));
    const auto keywords = std::dynamic_pointer_cast<ZRKeywordsController>(
        library->controllerOfClass(ZRKeywordsController::controllerClassName));
    if (!publications || !keywords)
        return false;
    // The links name tags the library holds, as a user's tag links do.
    QStringList tags;
    for (int i = 0; i < keywordCount; ++i) {
        const auto tag = keywords->newTagWithName(QStringLiteral("Bench tag %1").arg(i), false);
        if (!tag)
            return false;
        tags.append(tag->uuid());
    }
    QStringList missingTags;
    for (int i = 0; i < keywordCount; ++i)
        missingTags.append(QStringLiteral("KEYWORD-%1").arg(i));
    // Pointers in the pairs let the loop fill the static lists themselves rather than copies. Each
    // list gets 500 publications, each followed by its link, so 1000 objects alternating between
    // the two kinds.
    for (const auto& [objects, keywordIDs] :
        {std::pair{&changedObjects(), &tags}, std::pair{&changedObjectsWithMissingTags(), &missingTags}}) {
        for (int i = 0; i < 500; ++i) {
            const auto publication = publications->newPublicationOfType(400, 400, false);
            objects->push_back(publication);
            auto link = ZRManagedObject::newObject<ZRKeywordItem>(library);
            link->setType(99);
            // Tags are used in rotation: link 23 takes entry 3, and each of the 10 ids serves 50
            // links.
            link->setKeyword_id(keywordIDs->at(i % keywordCount));
            link->setObject_id(publication->uuid());
            objects->push_back(link);
        }
    }
    return true;
}

// The recorder with the user's consent, its client sending to the loopback
// server; checks run as the manual clock moves on between bursts.
void recordBursts(benchmark::State& state, const ObjectList& objects)
{
    qsizetype tracks = 0;
    for (auto _ : state) {
        // Set-up stays outside the measured time. A fresh clock, client, center and recorder keep
        // one iteration's state from reaching the next.
        state.PauseTiming();
        server().clearRequests();
        const auto clock = std::make_shared<ZRManualClock>();
        const auto client = ZRMixPanel::create(
            {server().baseAddress() + QStringLiteral("/mp/"), benchToken, clock, consentingDefaults()});
        client->setIdentifer(QStringLiteral("bench-library"));
        // Declared before the recorder, which is given its address, so that it is destroyed after
        // the local recorder handle.
        ZRNotificationCenter center;
        const auto recorder = ZRAnalytics::create({client, &center, consentingDefaults()});
        state.ResumeTiming();
        for (int burst = 0; burst < eventCount / burstSize; ++burst) {
            // With 1000 objects and bursts of 1000, each burst posts every object once: burst 2
            // covers indexes 2000 to 2999, which wrap to 0 to 999.
            for (int i = 0; i < burstSize; ++i)
                zr::postNotificationForAddingManagedObject(center, objects[(burst * burstSize + i) % objects.size()]);
            clock->advance(ZRMixPanel::coalescingCheckDelay);
        }
        // Requests under way finish first, then one more clock step gives a check still due its
        // turn, and the second wait covers whatever that check sends. Counting earlier could miss
        // requests.
        client->waitUntilIdle();
        clock->advance(ZRMixPanel::coalescingCheckDelay);
        client->waitUntilIdle();
        state.PauseTiming();
        // Reset in each iteration, so the counter and the limit below speak of the last iteration,
        // not the sum of all three.
        tracks = 0;
        for (const auto& request : server().requests())
            tracks += request.path().endsWith("/track") ? 1 : 0;
        state.ResumeTiming();
    }
    state.counters["track_requests"] = double(tracks);
    // The limit equals the number of bursts, 100000 / 1000 = 100, so it fails a run that averages
    // more than one track request per burst.
    if (tracks > 100)
        state.SkipWithError("more than 100 track requests in the hour");
}

// The floor: each of the same events built as the client builds it and
// encoded to the base64 of its compact JSON, nothing else.
void encodeEventsAlone(benchmark::State& state, const ObjectList& objects)
{
    std::atomic<qsizetype> bytes = 0;
    for (auto _ : state) {
        qsizetype total = 0;
        for (int i = 0; i < eventCount; ++i) {
            const auto& object = objects[i % objects.size()];
            QVariantMap properties{{QStringLiteral("distinct_id"), QStringLiteral("bench-library")},
                {QStringLiteral("token"), benchToken}, {QStringLiteral("time"), qint64(1767000000 + i)},
                {QStringLiteral("count"), 1}};
            QString name = QStringLiteral("Import");
            // The object's type picks the event: a tag link becomes "Add Tag" with its keyword id
            // under two keys, anything else stays "Import". The cast and the map building are part
            // of the floor's time.
            if (const auto link = std::dynamic_pointer_cast<ZRKeywordItem>(object)) {
                name = QStringLiteral("Add Tag");
                properties.insert(QStringLiteral("keywordUUID"), link->keyword_id());
                properties.insert(QStringLiteral("uniqueKey"), link->keyword_id());
            }
            total += ZRMixPanel::encodedPayload({{QStringLiteral("event"), name}, {QStringLiteral("properties"), properties}}).size();
        }
        // The summed size is kept and checked after the loop, so the encoding has a used result
        // and an empty one is reported as an error.
        bytes = total;
        benchmark::DoNotOptimize(total);
    }
    if (bytes.load() == 0)
        state.SkipWithError("nothing encoded");
}

void BM_RecorderBursts(benchmark::State& state)
{
    recordBursts(state, changedObjects());
}

void BM_EncodeEventsAlone(benchmark::State& state)
{
    encodeEventsAlone(state, changedObjects());
}

void BM_RecorderBurstsMissingTags(benchmark::State& state)
{
    recordBursts(state, changedObjectsWithMissingTags());
}

void BM_EncodeEventsAloneMissingTags(benchmark::State& state)
{
    encodeEventsAlone(state, changedObjectsWithMissingTags());
}

// Iterations(3) and UseRealTime() add "/iterations:3/real_time" to the run's name. The ratios in
// main look runs up by that full name, so a change here must be made there too, or the ratio is
// silently left out.
BENCHMARK(BM_RecorderBursts)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_EncodeEventsAlone)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RecorderBurstsMissingTags)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_EncodeEventsAloneMissingTags)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks(argc, argv, prepareObjects, [](const RatioReporter& reporter) {
        // Both runs handle eventCount events per iteration, so dividing their times gives the cost
        // per event: 300 ms against 200 ms prints 1.50, just within the goal.
        reporter.printRatio("BM_RecorderBursts/iterations:3/real_time", "BM_EncodeEventsAlone/iterations:3/real_time",
            " per event (goal: at most 1.5)");
        reporter.printRatio("BM_RecorderBurstsMissingTags/iterations:3/real_time",
            "BM_EncodeEventsAloneMissingTags/iterations:3/real_time",
            " per event, old fixture: tag links naming tags that do not exist");
    });
}
