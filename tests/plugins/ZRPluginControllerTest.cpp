/*
 * Checks how the controller groups scheduled operations into runs, when it saves finished ones and
 * how a run ends. Tests schedule operations that block on gates, then open the gates in a chosen
 * order, which decides what is still running when an operation ends. Where saves depend on time, a
 * manual clock stands still until the test advances it. The recording controller notes saves,
 * interim ends and final ends; since these are handled after an operation's own waiters wake,
 * tests wait on the recorder's counts before comparing.
 */
#include "tests/plugins/PluginTestSupport.h"

#include "platform/dispatch/ZRMainThread.h"
#include "platform/operations/ZRManualClock.h"

#include <thread>

using namespace std::chrono_literals;
using namespace zr::test::plugins;

namespace {

class PluginControllers : public LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        // Filled before the controller exists, because loadPlugins goes through this static list.
        // Having beta ahead of Alpha tells registration order from sorted order.
        RecordingController::toRegister = {{QStringLiteral("beta"), QStringLiteral("com.test.beta")},
            {QStringLiteral("Alpha"), QStringLiteral("com.test.alpha")},
            {QStringLiteral("gamma"), QStringLiteral("com.test.gamma")}};
        controller = ZRPluginController::create<RecordingController>();
        // The cast is unchecked; it holds because loadPlugins registers TestPlugin objects under
        // these identifiers. A plug-in that isn't found stays null through the cast and is caught
        // by the next line.
        plugin = std::static_pointer_cast<TestPlugin>(controller->pluginWithIdentifier(QStringLiteral("com.test.beta")));
        ASSERT_TRUE(plugin);
    }

    // Gated operations of the plug-in, scheduled; each finishes when its gate opens.
    QList<std::shared_ptr<TestOperation>> schedule(std::vector<std::unique_ptr<Gate>>& gates, int count)
    {
        QList<std::shared_ptr<TestOperation>> made;
        for (int i = 0; i < count; ++i) {
            gates.push_back(std::make_unique<Gate>());
            // The operation keeps a plain pointer. It stays valid when the vector grows, since
            // only the unique_ptrs move and the gates stay where they are on the heap. The vector
            // must outlive the operations, which is why tests open the gates and wait before they
            // return.
            Gate* gate = gates.back().get();
            // The plug-in runs two operations at once, so with more than two scheduled the later
            // ones haven't reached their gates yet. A gate that is never opened gives up after 10
            // s, and the operation then ends anyway.
            made.append(plugin->run([gate](TestOperation&) { gate->wait(); }));
        }
        return made;
    }

    std::shared_ptr<ZRManualClock> manualClock()
    {
        // Called before scheduling, so that the whole run is timed by this clock. It replaces the
        // clock of the whole process; TearDown puts the system clock back.
        auto clock = std::make_shared<ZRManualClock>();
        ZRClock::setShared(clock);
        return clock;
    }

    static QStringList names(const QList<std::shared_ptr<ZRPlugin>>& plugins)
    {
        QStringList found;
        for (const auto& each : plugins)
            found.append(each->name());
        return found;
    }

    std::shared_ptr<RecordingController> controller;
    std::shared_ptr<TestPlugin> plugin;
};

TEST_F(PluginControllers, TheQueuesAreLabelledByTheControllersClass)
{
    // The labels end in className(), which the recording controller overrides; saving has a queue
    // of its own, marked by a further suffix.
    EXPECT_EQ(controller->queue().label(), QStringLiteral("com.halvorsek.tomely.RecordingController"));
    EXPECT_EQ(controller->savingQueue().label(), QStringLiteral("com.halvorsek.tomely.RecordingController.save"));
}

TEST_F(PluginControllers, EnabledPluginsAreSortedByNameAndDisabledOnesAreNeverFound)
{
    EXPECT_EQ(names(controller->allPlugins()), (QStringList{"beta", "Alpha", "gamma"})) << "registration order";
    EXPECT_EQ(names(controller->enabledPlugins()), (QStringList{"Alpha", "beta", "gamma"}));
    EXPECT_EQ(controller->pluginWithName(QStringLiteral("gamma"))->identifier(), QStringLiteral("com.test.gamma"));
    EXPECT_EQ(controller->pluginWithName(QStringLiteral("Gamma")), nullptr) << "names compare exactly";

    // The favourite shows up at once, without a refresh, unlike the disabling below, which is
    // followed by one before the lists are read.
    plugin->setFavorite(true);
    EXPECT_EQ(names(controller->favoritePlugins()), QStringList{"beta"});
    plugin->setEnabled(false);
    controller->refreshPlugins();
    EXPECT_EQ(names(controller->enabledPlugins()), (QStringList{"Alpha", "gamma"}));
    EXPECT_TRUE(controller->favoritePlugins().isEmpty());
    EXPECT_EQ(controller->pluginWithName(QStringLiteral("beta")), nullptr);
    EXPECT_EQ(controller->pluginWithIdentifier(QStringLiteral("com.test.beta")), nullptr);
    // Disabling hides a plug-in from the lookups and the enabled list but does not unregister it:
    // 3 registered, 2 enabled.
    EXPECT_EQ(controller->allPlugins().size(), 3);
}

TEST_F(PluginControllers, OperationsEndingWithinThreeSecondsAreSavedOnceAfterTheLastThenTheRunEnds)
{
    // The clock stands still, so three seconds never pass and the only save is the one at the end
    // of the run, with all ten operations.
    manualClock();
    std::vector<std::unique_ptr<Gate>> gates;
    const auto operations = schedule(gates, 10);
    EXPECT_EQ(controller->scheduledOperationCount(), 10);
    for (auto& gate : gates)
        gate->open();
    ASSERT_TRUE(controller->waitForFinals(1));
    // By now late ends have been handled too, so a second save or final would show in the counts
    // below.
    plugin->operationQueue()->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(controller->events, (QStringList{"save", "final"}));
    EXPECT_EQ(controller->savedBatches, QList<int>{10});
    EXPECT_EQ(controller->finals.size(), 1);
    EXPECT_TRUE(controller->scheduledOperations().isEmpty());
    EXPECT_TRUE(controller->finishedOperations().isEmpty());
    EXPECT_EQ(controller->interims, 0) << "progress shown less than 0.2 s before";
}

TEST_F(PluginControllers, WhileOthersRunASaveWaitsThreeSecondsAfterTheLast)
{
    const auto clock = manualClock();
    std::vector<std::unique_ptr<Gate>> gates;
    const auto operations = schedule(gates, 3);
    // Makes the first end come 4 s into the run, past the three seconds, so it is saved while two
    // others are still going: a batch of 1.
    clock->advance(4s);
    gates[0]->open();
    operations[0]->waitUntilFinished();
    ASSERT_TRUE(controller->waitForSaves(1));
    gates[1]->open();
    operations[1]->waitUntilFinished();
    // The clock hasn't moved since the first save, so this end asks for none. It must be handled
    // before the last gate opens; otherwise it might be handled with nothing left running, and
    // would not count as an interim end.
    ASSERT_TRUE(controller->waitForInterims(2));
    // The last end closes the run and saves what is left, the second and third operations: a batch
    // of 2.
    gates[2]->open();
    ASSERT_TRUE(controller->waitForFinals(1));
    EXPECT_EQ(controller->events, (QStringList{"save", "save", "final"}));
    EXPECT_EQ(controller->savedBatches, (QList<int>{1, 2})) << "the second waited for the end";
    EXPECT_EQ(controller->interims, 2) << "both ended while others ran, long after progress was shown";
}

TEST_F(PluginControllers, AFullBatchIsSavedAtOnceWhileOthersRunHoweverRecentTheLastSave)
{
    manualClock();
    controller->batchSize = 4;
    std::vector<std::unique_ptr<Gate>> gates;
    const auto operations = schedule(gates, 10);
    // Each batch ends before the next begins, so that each save sees its
    // batch alone.
    for (int i = 0; i < 8; ++i) {
        // Gates open in scheduling order because only two operations run at a time. Waiting for a
        // later one while the first two were blocked would stall until their gates gave up.
        gates[i]->open();
        operations[i]->waitUntilFinished();
        // True at i = 3 and i = 7, where the first and the second save are due.
        if (i % 4 == 3)
            ASSERT_TRUE(controller->waitForSaves(i / 4 + 1));
    }
    // Two operations are fewer than a batch of four, so they are saved by the end of the run.
    gates[8]->open();
    gates[9]->open();
    ASSERT_TRUE(controller->waitForFinals(1));
    EXPECT_EQ(controller->events, (QStringList{"save", "save", "save", "final"}));
    EXPECT_EQ(controller->savedBatches, (QList<int>{4, 4, 2})) << "the clock never moved: the counts alone saved";
    EXPECT_TRUE(controller->finishedOperations().isEmpty());
}

TEST_F(PluginControllers, SavesTakeFinishedOperationsInTheOrderTheyWereScheduledWhicheverEndsFirst)
{
    const auto clock = manualClock();
    std::vector<std::unique_ptr<Gate>> gates;
    const auto operations = schedule(gates, 4);
    // Each operation ends long after the last save, so each end asks for a
    // save; the first one scheduled ends last.
    for (int i : {1, 2, 3}) {
        // The first operation keeps one of the plug-in's two places; the others pass through the
        // second place one by one.
        clock->advance(4s);
        gates[size_t(i)]->open();
        operations[i]->waitUntilFinished();
        // Here i is both the operation's index and the number of saves so far. The recorder counts
        // saves that take nothing, so the count rises although each of the three batches is empty.
        ASSERT_TRUE(controller->waitForSaves(i));
    }
    EXPECT_TRUE(controller->saved.isEmpty()) << "nothing after an operation still running";
    clock->advance(4s);
    gates[0]->open();
    ASSERT_TRUE(controller->waitForFinals(1));
    // Copied into a list of the base type so that it compares with the recorder's list, pointer by
    // pointer.
    const QList<std::shared_ptr<ZROperation>> scheduled(operations.begin(), operations.end());
    EXPECT_EQ(controller->saved, scheduled);
    EXPECT_TRUE(controller->finishedOperations().isEmpty());
}

TEST_F(PluginControllers, CancellingOneOperationEndsTheRunAtOnceAndLaterEndingsChangeNothing)
{
    std::vector<std::unique_ptr<Gate>> gates;
    const auto operations = schedule(gates, 5);
    operations[0]->cancel();
    // The operation's work doesn't watch for cancellation, so once it is waiting it ends only when
    // its gate opens.
    gates[0]->open();
    ASSERT_TRUE(controller->waitForFinals(1));
    EXPECT_EQ(controller->finals.constFirst(), operations[0]);
    EXPECT_TRUE(controller->scheduledOperations().isEmpty()) << "the others left the run";
    // Opening the first gate again changes nothing. The other four now end outside any run, and
    // the wait below lets that happen before the counts are checked.
    for (auto& gate : gates)
        gate->open();
    plugin->operationQueue()->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(controller->finals.size(), 1);
    EXPECT_FALSE(controller->events.contains(QStringLiteral("save"))) << "a cancelled run saves nothing";
    EXPECT_TRUE(controller->finishedOperations().isEmpty());
}

TEST_F(PluginControllers, RunsOfTwoPluginsThatOverlapEachEndAndSaveOnTheirOwn)
{
    manualClock();
    const auto other
        = std::static_pointer_cast<TestPlugin>(controller->pluginWithIdentifier(QStringLiteral("com.test.alpha")));
    ASSERT_TRUE(other);
    std::vector<std::unique_ptr<Gate>> gates;
    const auto first = schedule(gates, 2);
    Gate quick;
    const auto second = other->run([&quick](TestOperation&) { quick.wait(); });
    quick.open();
    ASSERT_TRUE(controller->waitForFinals(1)) << "the second run ends while the first still runs";
    EXPECT_EQ(controller->finals.constFirst(), second);
    EXPECT_EQ(controller->savedBatches, QList<int>{1}) << "its own record only";
    // The first run's operations are still scheduled; ending one run takes only its own operations
    // out.
    EXPECT_EQ(controller->scheduledOperationCount(), 2);

    for (auto& gate : gates)
        gate->open();
    ASSERT_TRUE(controller->waitForFinals(2));
    plugin->operationQueue()->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(controller->savedBatches, (QList<int>{1, 2}));
    // Both gates were opened together, so either of the two operations may have ended the run.
    EXPECT_TRUE(first.contains(controller->finals.at(1)));
    EXPECT_TRUE(controller->finishedOperations().isEmpty());
}

TEST_F(PluginControllers, CancellingOneRunLeavesAnOverlappingRunOfAnotherObserverToFinish)
{
    // Two runs of one plug-in, told apart by their observers.
    const auto observerA = std::make_shared<ZROperationObserver>();
    const auto observerB = std::make_shared<ZROperationObserver>();
    std::vector<std::unique_ptr<Gate>> gates;
    const auto scheduleFor = [&](const std::shared_ptr<ZROperationObserver>& observer) {
        QList<std::shared_ptr<TestOperation>> made;
        for (int i = 0; i < 2; ++i) {
            gates.push_back(std::make_unique<Gate>());
            Gate* gate = gates.back().get();
            // Built here rather than with TestPlugin::run, because the observer has to be set
            // before runOperation hands the operation on.
            auto operation = std::make_shared<TestOperation>(plugin, [gate](TestOperation&) { gate->wait(); });
            operation->setObserver(observer);
            plugin->runOperation(operation);
            made.append(operation);
        }
        return made;
    };
    const auto ofA = scheduleFor(observerA);
    const auto ofB = scheduleFor(observerB);
    ASSERT_EQ(controller->scheduledOperationCount(), 4);
    // The gates are still shut, so none of the four has finished its work when the first
    // observer's two are cancelled.
    controller->cancelOperationsForObserver(observerA);
    for (auto& gate : gates)
        gate->open();
    ASSERT_TRUE(controller->waitForFinals(2));
    plugin->operationQueue()->waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(ofA[0]->isCancelled() && ofA[1]->isCancelled());
    EXPECT_FALSE(ofB[0]->isCancelled() || ofB[1]->isCancelled());
    EXPECT_EQ(controller->savedBatches, QList<int>{2}) << "the other run's two operations";
    EXPECT_EQ(controller->finals.size(), 2);
    EXPECT_TRUE(controller->scheduledOperations().isEmpty());
}

TEST_F(PluginControllers, CancelOperationsCancelsEveryScheduledOne)
{
    std::vector<std::unique_ptr<Gate>> gates;
    const auto operations = schedule(gates, 4);
    controller->cancelOperations();
    for (const auto& operation : operations)
        EXPECT_TRUE(operation->isCancelled());
    for (auto& gate : gates)
        gate->open();
    ASSERT_TRUE(controller->waitForFinals(1));
    plugin->operationQueue()->waitUntilAllOperationsAreFinished();
    // Four cancelled operations still make one run, which ends once.
    EXPECT_EQ(controller->finals.size(), 1);
    EXPECT_TRUE(controller->scheduledOperations().isEmpty());
}

TEST_F(PluginControllers, EveryRunEndsEvenWhenItsOperationIsDoneAtOnce)
{
    // An operation that ends before its scheduling is known would leave a run
    // that never ends; the plug-in reports the scheduling first.
    constexpr int runs = 300;
    for (int i = 0; i < runs; ++i) {
        // Has no work to do, so it may end at any moment after being handed on. The finals add up
        // over the loop: run i is over when i + 1 have been seen.
        plugin->run();
        ASSERT_TRUE(controller->waitForFinals(i + 1, 5s)) << "run " << i;
    }
    EXPECT_EQ(controller->finals.size(), runs);
}

TEST_F(PluginControllers, ProgressCountsTheRunAndAWidgetFollowsOnTheMainThread)
{
    // Before anything is scheduled there is no number to show, so the progress is animated without
    // a maximum.
    controller->pluginWillPrepareOperations();
    ZRPluginProgress::State state = controller->progress()->state();
    EXPECT_EQ(state.title, QStringLiteral("Processing Publications..."));
    EXPECT_FALSE(state.determinate);
    EXPECT_TRUE(state.animating);

    std::vector<std::unique_ptr<Gate>> gates;
    const auto first = schedule(gates, 1);
    EXPECT_EQ(controller->progress()->state().title, QStringLiteral("Processing 1 publication"));
    bool followedOnMain = false;
    ZRPluginProgress::State followed;
    // The callback writes to locals of this test from the main thread, where the loop run below
    // delivers it.
    controller->progress()->follow([&](const ZRPluginProgress::State& latest) {
        followedOnMain = zr::isMainThread();
        followed = latest;
    });
    const auto more = schedule(gates, 2);
    state = controller->progress()->state();
    EXPECT_EQ(state.title, QStringLiteral("Processing 3 publications"));
    EXPECT_TRUE(state.determinate);
    EXPECT_EQ(state.maximum, 3.0);
    // The value is that of the publication being worked on: 1 of 3 while none has ended.
    EXPECT_EQ(state.value, 1.0);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return followed.maximum == 3.0; }));
    EXPECT_TRUE(followedOnMain);

    // The first two gates belong to the two operations that hold the plug-in's two places; the
    // third keeps the run open while the progress is read.
    gates[0]->open();
    gates[1]->open();
    first[0]->waitUntilFinished();
    more[0]->waitUntilFinished();
    EXPECT_EQ(controller->progressUpdatedStatusString(), QStringLiteral("Processing publication 2 of 3"));
    EXPECT_EQ(controller->progress()->state().value, 2.0);
    for (auto& gate : gates)
        gate->open();
    ASSERT_TRUE(controller->waitForFinals(1));
}

} // namespace
