/*
 * Runs the file system observer against real folders and checks which events it delivers, with
 * which flags, and on which queue. A Recorder is set as the delegate and collects the events under
 * a lock; a test starts the observer, changes files, then turns the main loop until the awaited
 * path shows up, since delivery goes to the main thread unless a queue is given. Expecting that
 * something is not reported needs a second change that is, plus some extra loop time for
 * stragglers. Settings such as latency are made before the start.
 */
#include "platform/fsevents/ZRFSEventObserver.h"

#include "platform/dispatch/ZRMainThread.h"
#include "platform/fsevents/ZRFSEvent.h"
#include "platform/fsevents/ZRFSEventObserverDelegate.h"
#include "tests/platform/fsevents/FSEventsTestSupport.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

using namespace std::chrono_literals;
using namespace zr::test::fsevents;
using zr::test::runMainLoopFor;
using zr::test::runMainLoopUntil;

namespace {

// Keeps every event with where it arrived.
class Recorder : public ZRFSEventObserverDelegate {
public:
    // One call adds an entry to each of the four lists under a single lock, since delivery may
    // happen on a queue's thread while the test reads on the main one.
    void eventObserver(ZRFSEventObserver& observer, const ZRFSEvent& event) override
    {
        const std::lock_guard lock(m_mutex);
        m_events.push_back(event);
        m_observers.push_back(&observer);
        m_onMainThread.push_back(zr::isMainThread());
        m_queues.push_back(ZRDispatchQueue::current());
    }
    // Hands out a copy, so the caller can go through it without the lock while further events
    // arrive.
    std::vector<ZRFSEvent> events() const
    {
        const std::lock_guard lock(m_mutex);
        return m_events;
    }
    std::size_t count() const
    {
        const std::lock_guard lock(m_mutex);
        return m_events.size();
    }
    // The or'ed flags of the events at `path`; none when there was none.
    std::optional<std::uint32_t> flagsAt(const QString& path) const
    {
        const std::lock_guard lock(m_mutex);
        // An empty optional means no event at the path, which differs from an event with flags 0,
        // as folder level delivers them. Flags are joined because several events may report one
        // path, say a creation and then a modification.
        std::optional<std::uint32_t> flags;
        for (const ZRFSEvent& event : m_events) {
            if (event.eventPath() == path)
                flags = flags.value_or(0) | event.eventFlags();
        }
        return flags;
    }
    bool sawPath(const QString& path) const { return flagsAt(path).has_value(); }
    QStringList paths() const
    {
        const std::lock_guard lock(m_mutex);
        QStringList result;
        for (const ZRFSEvent& event : m_events)
            result.append(event.eventPath());
        return result;
    }
    // Each path once: a busy machine may split a burst of changes over two
    // batches.
    QStringList distinctPaths() const
    {
        // Takes no lock of its own: paths() locks the same mutex, which is not recursive.
        QStringList result = paths();
        result.removeDuplicates();
        return result;
    }
    std::vector<bool> onMainThread() const
    {
        const std::lock_guard lock(m_mutex);
        return m_onMainThread;
    }
    std::vector<ZRDispatchQueue> queues() const
    {
        const std::lock_guard lock(m_mutex);
        return m_queues;
    }
    std::vector<ZRFSEventObserver*> observers() const
    {
        const std::lock_guard lock(m_mutex);
        return m_observers;
    }
    void clear()
    {
        const std::lock_guard lock(m_mutex);
        m_events.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<ZRFSEvent> m_events;
    std::vector<ZRFSEventObserver*> m_observers;
    std::vector<bool> m_onMainThread;
    std::vector<ZRDispatchQueue> m_queues;
};

class ZRFSEventObserverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        makeFolder(root);
        // The recorder is in place before any start, so not even the first event is lost; the
        // latency of 0.05 seconds keeps the waits short.
        observer.setDelegate(&recorder);
        observer.setNotificationLatency(0.05);
    }

    // Waits until an event arrived at `path`.
    bool waitFor(const QString& path)
    {
        // Waiting means turning the main loop, without which events bound for the main thread
        // would never arrive. The answer is false after ten seconds.
        return runMainLoopUntil([&] { return recorder.sawPath(path); }, 10s);
    }

    QString root = homePath(QStringLiteral("watched"));
    // Declared before the observer and therefore destroyed after it, so the delegate outlives a
    // watch that is still running when a test ends.
    Recorder recorder;
    ZRFSEventObserver observer;
};

TEST_F(ZRFSEventObserverTest, StartAndStopAnswerWhetherTheyDidSomething)
{
    EXPECT_FALSE(observer.startObservingPaths({}, false)) << "nothing to watch";
    EXPECT_FALSE(observer.isObservingPaths());
    EXPECT_FALSE(observer.stopObservingPaths()) << "not running";
    EXPECT_FALSE(observer.startObservingPaths({homePath(QStringLiteral("no/such/folder"))}, false))
        << "neither the path nor its folder exists";
    EXPECT_FALSE(observer.isObservingPaths());

    EXPECT_TRUE(observer.startObservingPaths({root}, false));
    EXPECT_TRUE(observer.isObservingPaths());
    EXPECT_EQ(observer.observedPaths(), QStringList{root});
    EXPECT_FALSE(observer.streamDescription().isEmpty());
    // A refused start leaves the running watch as it was, and the stop right below still finds it.
    EXPECT_FALSE(observer.startObservingPaths({root}, true)) << "already running";
    EXPECT_TRUE(observer.stopObservingPaths());
    EXPECT_FALSE(observer.isObservingPaths());
    EXPECT_TRUE(observer.streamDescription().isEmpty());
    EXPECT_FALSE(observer.stopObservingPaths());
    EXPECT_FALSE(observer.flushEventStreamSync());
    // Left running on purpose; the fixture's observer ends it when it is destroyed.
    EXPECT_TRUE(observer.startObservingPaths({root}, true)) << "can run again";
}

TEST_F(ZRFSEventObserverTest, FolderLevelEventsNameTheFolderOnceOnTheMainThread)
{
    makeFolder(root + QStringLiteral("/sub"));
    // One second is long enough for the three writes below to fall into one batch.
    observer.setNotificationLatency(1);
    // Started with a trailing slash to show that the reported path comes without one.
    ASSERT_TRUE(observer.startObservingPaths({root + QLatin1Char('/')}, false));

    writeFile(root + QStringLiteral("/sub/a.pdf"));
    writeFile(root + QStringLiteral("/sub/b.pdf"));
    writeFile(root + QStringLiteral("/sub/c.pdf"));
    ASSERT_TRUE(waitFor(root + QStringLiteral("/sub")));
    // Extra time for a second event to turn up, so that the check for exactly one means something.
    runMainLoopFor(100ms);

    EXPECT_EQ(recorder.paths(), QStringList{root + QStringLiteral("/sub")})
        << "three files in one folder within the latency: one event, without a trailing slash";
    // Folder level says where something changed but not what, hence an event with no flag set.
    EXPECT_EQ(recorder.flagsAt(root + QStringLiteral("/sub")), 0u);
    for (const bool main : recorder.onMainThread())
        EXPECT_TRUE(main);
    EXPECT_EQ(recorder.observers().front(), &observer);
    ASSERT_TRUE(observer.lastEvent().has_value());
    EXPECT_EQ(observer.lastEvent()->eventPath(), root + QStringLiteral("/sub"));
}

TEST_F(ZRFSEventObserverTest, FoldersMadeAfterTheStartAreWatchedToo)
{
    ASSERT_TRUE(observer.startObservingPaths({root}, false));
    // Two levels at once: the inner folder may exist before the outer one is being watched, and it
    // must be picked up all the same.
    makeFolder(root + QStringLiteral("/new/deeper"));
    ASSERT_TRUE(waitFor(root));
    // Lets the events of the folder creation run out before they are cleared, so that the wait
    // below can be met only by the new file.
    runMainLoopFor(200ms);
    recorder.clear();

    writeFile(root + QStringLiteral("/new/deeper/file.txt"));
    EXPECT_TRUE(waitFor(root + QStringLiteral("/new/deeper")));
}

TEST_F(ZRFSEventObserverTest, LinksAreNotFollowed)
{
    const QString outside = homePath(QStringLiteral("outside"));
    makeFolder(outside);
    makeLink(outside, root + QStringLiteral("/link"));
    // A link back to the watched folder itself; following it would lead into the same tree without
    // end.
    makeLink(root, root + QStringLiteral("/loop"));
    ASSERT_TRUE(observer.startObservingPaths({root}, false));

    writeFile(outside + QStringLiteral("/file.txt"));
    // A change that must be reported. Once it has arrived, the missing event for the outside file
    // counts as a result and not as impatience.
    writeFile(root + QStringLiteral("/marker.txt"));
    ASSERT_TRUE(waitFor(root));
    runMainLoopFor(200ms);
    EXPECT_EQ(recorder.distinctPaths(), QStringList{root}) << "a change behind a link is not a change in the tree";
}

TEST_F(ZRFSEventObserverTest, MovingTheWatchedFolderOrAFolderAboveItChangesTheRoot)
{
    // Each case names the watched folder and the folder to be renamed. In the second, b/middle
    // moves while b/middle/watched is watched, and the event must still carry the watched path as
    // it was given.
    const struct {
        const char* name;
        QString watched;
        QString moved;
    } cases[] = {
        {"the folder itself", homePath(QStringLiteral("a/watched")), homePath(QStringLiteral("a/watched"))},
        {"a folder above it", homePath(QStringLiteral("b/middle/watched")), homePath(QStringLiteral("b/middle"))},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        makeFolder(testCase.watched);
        Recorder caseRecorder;
        ZRFSEventObserver caseObserver;
        caseObserver.setDelegate(&caseRecorder);
        caseObserver.setNotificationLatency(0.05);
        ASSERT_TRUE(caseObserver.startObservingPaths({testCase.watched}, false));
        ASSERT_TRUE(QDir().rename(testCase.moved, testCase.moved + QStringLiteral("-renamed")));
        ASSERT_TRUE(runMainLoopUntil([&] { return caseRecorder.sawPath(testCase.watched); }, 10s));
        // The flag is tested as a bit, since other flags may come with it.
        EXPECT_TRUE(*caseRecorder.flagsAt(testCase.watched) & ZRFSEventFlagRootChanged);
    }
}

TEST_F(ZRFSEventObserverTest, FileLevelEventsSayWhatHappenedToWhat)
{
    // Made before the start, so their creation lies outside the watch; a created flag on gone.txt
    // would mean that old changes are reported.
    writeFile(root + QStringLiteral("/old.txt"));
    writeFile(root + QStringLiteral("/gone.txt"));
    writeFile(root + QStringLiteral("/renamed.txt"));
    ASSERT_TRUE(observer.startObservingPaths({root}, true));

    writeFile(root + QStringLiteral("/new.txt"));
    {
        // The inner scope closes the file, which writes out the buffered text before the next
        // step.
        QFile file(root + QStringLiteral("/old.txt"));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("more");
    }
    ASSERT_TRUE(QFile::remove(root + QStringLiteral("/gone.txt")));
    ASSERT_TRUE(QFile::rename(root + QStringLiteral("/renamed.txt"), root + QStringLiteral("/renamed-2.txt")));
    makeFolder(root + QStringLiteral("/folder"));
    makeLink(root + QStringLiteral("/old.txt"), root + QStringLiteral("/link"));
    // Written after all the other changes, so its arrival marks the end of the sequence.
    const QString last = root + QStringLiteral("/last.txt");
    writeFile(last);
    ASSERT_TRUE(waitFor(last));

    const struct {
        const char* name;
        std::uint32_t flags;
    } cases[] = {
        {"new.txt", ZRFSEventFlagItemCreated | ZRFSEventFlagItemIsFile},
        {"old.txt", ZRFSEventFlagItemModified | ZRFSEventFlagItemIsFile},
        {"gone.txt", ZRFSEventFlagItemRemoved | ZRFSEventFlagItemIsFile},
        {"renamed.txt", ZRFSEventFlagItemRenamed | ZRFSEventFlagItemIsFile},
        {"renamed-2.txt", ZRFSEventFlagItemRenamed | ZRFSEventFlagItemIsFile},
        {"folder", ZRFSEventFlagItemCreated | ZRFSEventFlagItemIsDir},
        {"link", ZRFSEventFlagItemCreated | ZRFSEventFlagItemIsSymlink},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const std::optional<std::uint32_t> flags = recorder.flagsAt(root + QLatin1Char('/') + testCase.name);
        ASSERT_TRUE(flags.has_value());
        // Asks for the listed bits and allows more. new.txt is created and then written, so a
        // modified bit beside the created one is fine.
        EXPECT_EQ(*flags & testCase.flags, testCase.flags) << std::hex << *flags;
        EXPECT_FALSE(*flags & ZRFSEventFlagRootChanged);
    }
    EXPECT_FALSE(*recorder.flagsAt(root + QStringLiteral("/gone.txt")) & ZRFSEventFlagItemCreated);
    EXPECT_FALSE(recorder.sawPath(root)) << "file level names the items, not their folder";
}

TEST_F(ZRFSEventObserverTest, AFolderMovedIntoTheTreeIsWatchedUnderItsNewPath)
{
    // Lies beside the watched folder, so nothing in it is watched until it is moved in.
    const QString outside = homePath(QStringLiteral("outside/folder"));
    writeFile(outside + QStringLiteral("/inner/file.txt"));
    makeFolder(root + QStringLiteral("/going"));
    ASSERT_TRUE(observer.startObservingPaths({root}, true));

    // One folder comes in and one goes out. The first must be watched down to its subfolders under
    // the new path, the second no longer at all.
    ASSERT_TRUE(QDir().rename(outside, root + QStringLiteral("/arrived")));
    ASSERT_TRUE(QDir().rename(root + QStringLiteral("/going"), homePath(QStringLiteral("outside/went"))));
    ASSERT_TRUE(waitFor(root + QStringLiteral("/arrived")));
    runMainLoopFor(200ms);
    // From here on the recorder holds just what the two writes below cause.
    recorder.clear();

    writeFile(root + QStringLiteral("/arrived/inner/second.txt"));
    // Had the watch stayed on the folder that left, this write would show up under its former
    // path.
    writeFile(homePath(QStringLiteral("outside/went/stale.txt")));
    ASSERT_TRUE(waitFor(root + QStringLiteral("/arrived/inner/second.txt")));
    runMainLoopFor(200ms);
    for (const QString& path : recorder.paths())
        EXPECT_TRUE(path.startsWith(root + QStringLiteral("/arrived/inner/"))) << path.toStdString();
}

TEST_F(ZRFSEventObserverTest, AWatchedFileReportsOnlyItself)
{
    const QString database = root + QStringLiteral("/Database.tomelydb");
    writeFile(database);
    ASSERT_TRUE(observer.startObservingPaths({database}, true));

    writeFile(root + QStringLiteral("/other.txt"));
    // Saved the way careful writers save: a new file renamed over the old.
    writeFile(root + QStringLiteral("/Database.tomelydb.tmp"));
    // The old file goes first because QFile::rename does not replace an existing target. The
    // watched path is therefore gone for a moment, and the watch has to survive that.
    ASSERT_TRUE(QFile::remove(database));
    ASSERT_TRUE(QFile::rename(root + QStringLiteral("/Database.tomelydb.tmp"), database));
    ASSERT_TRUE(waitFor(database));
    runMainLoopFor(200ms);

    // Neither the neighbour nor the temporary file may appear, although both changed in the same
    // folder.
    EXPECT_EQ(recorder.distinctPaths(), QStringList{database});
    EXPECT_TRUE(*recorder.flagsAt(database) & ZRFSEventFlagItemIsFile);
}

TEST_F(ZRFSEventObserverTest, AFileThatDoesNotExistYetIsReportedWhenItAppears)
{
    const QString database = root + QStringLiteral("/Database.tomelydb");
    // Accepted although the file is missing, because its folder exists; with both missing the
    // start is refused.
    ASSERT_TRUE(observer.startObservingPaths({database}, true));
    writeFile(database);
    ASSERT_TRUE(waitFor(database));
    EXPECT_TRUE(*recorder.flagsAt(database) & ZRFSEventFlagItemCreated);
}

TEST_F(ZRFSEventObserverTest, ExcludedPathsAreDropped)
{
    // The expected lists are in sorted order, as the paths seen are sorted before the comparison.
    // Both cases exclude the cache folder and change a file two levels down in it: it is dropped
    // with the subfolders ignored, and reported when the path alone is excluded.
    const struct {
        const char* name;
        bool subfolders;
        QStringList expected;
    } cases[] = {
        {"with what lies below", true, {QStringLiteral("kept/file.txt")}},
        {"the path alone", false, {QStringLiteral("cache/deeper/file.txt"), QStringLiteral("kept/file.txt")}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The case name doubles as the folder name, which gives each case a tree of its own.
        const QString folder = homePath(QString::fromLatin1(testCase.name));
        makeFolder(folder + QStringLiteral("/cache/deeper"));
        makeFolder(folder + QStringLiteral("/kept"));
        Recorder caseRecorder;
        ZRFSEventObserver caseObserver;
        caseObserver.setDelegate(&caseRecorder);
        caseObserver.setNotificationLatency(0.2);
        caseObserver.setExcludedPaths({folder + QStringLiteral("/cache")});
        caseObserver.setIgnoreEventsFromSubDirs(testCase.subfolders);
        ASSERT_TRUE(caseObserver.startObservingPaths({folder}, true));

        writeFile(folder + QStringLiteral("/cache/deeper/file.txt"));
        writeFile(folder + QStringLiteral("/kept/file.txt"));
        ASSERT_TRUE(
            runMainLoopUntil([&] { return caseRecorder.sawPath(folder + QStringLiteral("/kept/file.txt")); }, 10s));
        // Longer than the latency of 0.2 seconds, so an event wrongly let through in a later batch
        // would still be seen.
        runMainLoopFor(300ms);
        QStringList seen = caseRecorder.distinctPaths();
        // Cuts off the case's folder, leaving relative paths such as kept/file.txt.
        seen.replaceInStrings(folder + QLatin1Char('/'), QString());
        seen.sort();
        EXPECT_EQ(seen, testCase.expected);
    }
}

TEST_F(ZRFSEventObserverTest, EventsArriveOnTheGivenQueue)
{
    const ZRDispatchQueue queue = ZRDispatchQueue::create(QStringLiteral("test.fsevents.delivery"));
    ASSERT_TRUE(observer.startObservingPaths({root}, false, queue));
    writeFile(root + QStringLiteral("/file.txt"));
    // Turning the main loop is just a way to wait here; the events come on the queue's own thread.
    ASSERT_TRUE(runMainLoopUntil([&] { return recorder.count() > 0; }, 10s));
    EXPECT_EQ(recorder.queues().front(), queue);
    EXPECT_FALSE(recorder.onMainThread().front());
}

TEST_F(ZRFSEventObserverTest, FlushingDeliversAtOnceAndStoppingDropsWhatIsPending)
{
    // Ten minutes, far beyond the ten seconds waitFor allows, so an event can arrive in time only
    // through a flush.
    observer.setNotificationLatency(600);
    ASSERT_TRUE(observer.startObservingPaths({root}, true));
    writeFile(root + QStringLiteral("/flushed.txt"));
    // Called on the main thread, where delivery is also due, so the flush has to deliver before it
    // returns instead of leaving it to a later turn.
    EXPECT_TRUE(observer.flushEventStreamSync());
    EXPECT_TRUE(recorder.sawPath(root + QStringLiteral("/flushed.txt"))) << "delivered before the flush returned";
    ASSERT_TRUE(observer.lastEvent().has_value());
    EXPECT_EQ(observer.lastEvent()->eventPath(), root + QStringLiteral("/flushed.txt"));

    writeFile(root + QStringLiteral("/async.txt"));
    // The main loop does not turn between this call and the next check, so the event cannot have
    // been delivered yet, however slow the machine is.
    EXPECT_TRUE(observer.flushEventStreamAsync());
    EXPECT_FALSE(recorder.sawPath(root + QStringLiteral("/async.txt"))) << "only scheduled";
    EXPECT_TRUE(waitFor(root + QStringLiteral("/async.txt")));

    writeFile(root + QStringLiteral("/dropped.txt"));
    ASSERT_TRUE(observer.flushEventStreamAsync());
    // The flush has scheduled its delivery, but the loop has not turned since. The stop has to
    // cancel what is already under way, and the turns below would bring out a delivery that
    // escaped it.
    EXPECT_TRUE(observer.stopObservingPaths());
    runMainLoopFor(200ms);
    EXPECT_FALSE(recorder.sawPath(root + QStringLiteral("/dropped.txt")))
        << "a delivery scheduled before the stop does not begin after it";
}

TEST_F(ZRFSEventObserverTest, EventIdsGrowAndTheDescriptionNamesThePaths)
{
    ASSERT_TRUE(observer.startObservingPaths({root}, true));
    writeFile(root + QStringLiteral("/a.txt"));
    writeFile(root + QStringLiteral("/b.txt"));
    // Two events are needed because the check compares neighbours; whether they belong to one file
    // or two does not matter.
    ASSERT_TRUE(runMainLoopUntil([&] { return recorder.count() >= 2; }, 10s));
    const std::vector<ZRFSEvent> events = recorder.events();
    // Strictly less, so no two events in a row share an id.
    EXPECT_LT(events[0].eventId(), events[1].eventId());
    EXPECT_TRUE(events[0].eventDate().isValid());
    EXPECT_EQ(events[0].description(),
        QStringLiteral("<ZRFSEvent { eventId = %1, eventPath = %2, eventFlags = %3 } >")
            .arg(events[0].eventId())
            .arg(events[0].eventPath())
            .arg(events[0].eventFlags()));

    // Changed while the watch is running; the description shows the new list at once.
    observer.setExcludedPaths({QStringLiteral("/x")});
    EXPECT_EQ(observer.description(),
        QStringLiteral("<ZRFSEventObserver { observedPaths = (%1), excludedPaths = (/x) } >").arg(root));
}

TEST_F(ZRFSEventObserverTest, ChangesOfThisProcessAreLeftOutWhenAsked)
{
    observer.setIgnoreSelf(true);
    ASSERT_TRUE(observer.startObservingPaths({root}, true));
    // An inotify event does not carry the process that caused it, so own changes cannot be told
    // apart and the test is skipped. The kind of stream is known only once it runs, hence the
    // check after the start.
    if (observer.streamDescription().startsWith(QStringLiteral("inotify")))
        GTEST_SKIP() << "this kernel cannot tell who changed a file";

    // Our own change comes first, so by the time the other one has arrived it would have been
    // reported too.
    writeFile(root + QStringLiteral("/ours.txt"));
    const QString theirs = root + QStringLiteral("/theirs.txt");
    // Written by a shell, since the change has to come from another process. The call waits for
    // the child, and the 0 shows that the write succeeded.
    ASSERT_EQ(
        QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("echo x > '%1'").arg(theirs)}),
        0);
    ASSERT_TRUE(waitFor(theirs));
    runMainLoopFor(200ms);
    EXPECT_FALSE(recorder.sawPath(root + QStringLiteral("/ours.txt")));

    // The watch still follows folders this process makes.
    makeFolder(root + QStringLiteral("/our-folder"));
    // Gives the observer time to notice the new folder and watch it before the child writes into
    // it.
    runMainLoopFor(200ms);
    const QString inside = root + QStringLiteral("/our-folder/theirs.txt");
    ASSERT_EQ(
        QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("echo x > '%1'").arg(inside)}),
        0);
    EXPECT_TRUE(waitFor(inside));
    // The folder's creation is used to extend the watch but is still kept from the delegate.
    EXPECT_FALSE(recorder.sawPath(root + QStringLiteral("/our-folder")));
}

TEST_F(ZRFSEventObserverTest, AnObserverThatGoesAwayStopsItsWatch)
{
    {
        ZRFSEventObserver shortLived;
        shortLived.setDelegate(&recorder);
        shortLived.setNotificationLatency(0);
        ASSERT_TRUE(shortLived.startObservingPaths({root}, true));
        writeFile(root + QStringLiteral("/before.txt"));
        ASSERT_TRUE(waitFor(root + QStringLiteral("/before.txt")));
        // Written just before the observer goes out of scope, with no loop turn in between, so its
        // event cannot have been delivered on the main thread yet.
        writeFile(root + QStringLiteral("/pending.txt"));
    }
    // Delivery of a leftover event would happen in these turns. The recorder belongs to the
    // fixture and is still there to catch it.
    runMainLoopFor(200ms);
    EXPECT_FALSE(recorder.sawPath(root + QStringLiteral("/pending.txt")));
}

} // namespace
