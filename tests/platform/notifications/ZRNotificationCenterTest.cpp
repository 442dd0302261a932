/*
 * Checks the notification centre through its public calls: who hears a post, in what order, on
 * which thread, and what removal or destruction promises. Observers are registered with an owner,
 * a name, an object filter and a callback; a test then posts and compares what the callbacks left
 * in local variables or in a recorder keyed by observer label. Callbacks capture test locals by
 * reference, so those locals must outlive the last delivery. To reach the queued path, tests post
 * from a short-lived thread, join it, and then run the main loop themselves. The threaded tests
 * use flags, counters and latches to make calls and removals overlap.
 */
#include "platform/notifications/ZRNotificationCenter.h"

#include "platform/core/ZRExceptions.h"
#include "platform/dispatch/ZRDispatchWork.h"
#include "platform/dispatch/ZRMainThread.h"
#include "tests/platform/notifications/NotificationTestValues.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <latch>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Two bases make the addresses of the whole object and of its second base differ,
// which is what identity comparison has to see through.
struct FirstBase {
    virtual ~FirstBase() = default;
    int first = 1;
};
struct SecondBase {
    virtual ~SecondBase() = default;
    int second = 2;
};
struct Record : FirstBase, SecondBase {
    QString title;
};

// The first test spells both names out again in its expected strings, so a change here has to be
// made there too.
const QString nameA = QStringLiteral("ZRTestANotification");
const QString nameB = QStringLiteral("ZRTestBNotification");

// Records, per observer label, what each call received.
class Recorder {
public:
    // The returned callback keeps a raw pointer to this Recorder, so the Recorder has to live
    // until the last delivery. The label is copied and may be a temporary.
    ZRNotificationCenter::Callback callback(const QString& label)
    {
        return [this, label](const ZRNotification& notification) {
            const std::lock_guard lock(m_mutex);
            // An entry reads name, slash, object, so posting 1.0 under nameA is stored as
            // "ZRTestANotification/double:1".
            m_calls[label].push_back(notification.name() + QLatin1Char('/') + describe(notification.object()));
        };
    }
    // A label that was never called gives an empty list. Using find keeps the query from inserting
    // an entry, which operator[] would do.
    QStringList calls(const QString& label) const
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_calls.find(label);
        return found == m_calls.end() ? QStringList() : QStringList(found->second.begin(), found->second.end());
    }

    // Turns a posted object into text that keeps its type, so that the string "1" and the number
    // 1.0 stay distinguishable as "QString:1" and "double:1". The invalid variant is handled first
    // because it has no type name to print.
    static QString describe(const QVariant& object)
    {
        if (!object.isValid())
            return QStringLiteral("none");
        // The pointer is dereferenced without a null check, so a reference posted to a Recorder
        // must have been wrapped as Record. The SecondBase reference in the first test is used as
        // a filter and is not posted.
        if (ZRObjectReference::isReference(object))
            return QStringLiteral("ref:") + ZRObjectReference::fromVariant(object).pointer<Record>()->title;
        return QString::fromUtf8(object.metaType().name()) + QLatin1Char(':') + object.toString();
    }

private:
    // Mutable so that the const query can take the lock too.
    mutable std::mutex m_mutex;
    std::map<QString, std::vector<QString>> m_calls;
};

TEST(ZRNotificationCenter, ObserversSeeOnlyTheNamesAndObjectsTheyAskedFor)
{
    ZRNotificationCenter center;
    Recorder recorder;
    auto first = std::make_shared<Record>();
    first->title = QStringLiteral("first");
    auto twin = std::make_shared<Record>();
    twin->title = QStringLiteral("first"); // same content, another object

    // An empty object filter accepts posts with any object and posts with none.
    center.addObserver(nullptr, nameA, {}, recorder.callback(QStringLiteral("A-any")));
    // An empty name registers for every name.
    center.addObserver(nullptr, QString(), {}, recorder.callback(QStringLiteral("all")));
    // The filter is made from the object seen as its second base class.
    center.addObserver(nullptr, nameA, ZRObjectReference::variant(static_cast<SecondBase*>(first.get())),
        recorder.callback(QStringLiteral("A-first")));
    center.addObserver(nullptr, nameA, QStringLiteral("1"), recorder.callback(QStringLiteral("A-string1")));
    // The filter is the integer 1 while the matching post below carries the double 1.0: numbers
    // match by value across numeric types, but the string "1" does not match.
    center.addObserver(nullptr, nameA, 1, recorder.callback(QStringLiteral("A-number1")));
    center.addObserver(nullptr, QString(), QStringLiteral("1"), recorder.callback(QStringLiteral("all-string1")));

    center.post(nameA, ZRObjectReference::variant(first));
    center.post(nameA, ZRObjectReference::variant(twin));
    center.post(nameA, QStringLiteral("1"));
    center.post(nameA, 1.0);
    // Without an object this post reaches the unfiltered observers and none of the filtered ones.
    center.post(nameA);
    center.post(nameB, QStringLiteral("1"));

    // Both records carry the title "first", so their entries look alike. What tells them apart is
    // the count: "A-any" expects this entry twice, while "A-first" expects it once because the
    // twin must not match by content.
    const QString refFirst = QStringLiteral("ZRTestANotification/ref:first");
    const QString aString = QStringLiteral("ZRTestANotification/QString:1");
    // The text shows the posted object, not the filter, so the observer registered with the
    // integer 1 also records a double.
    const QString aDouble = QStringLiteral("ZRTestANotification/double:1");
    const QString aNone = QStringLiteral("ZRTestANotification/none");
    const QString bString = QStringLiteral("ZRTestBNotification/QString:1");
    const struct {
        const char* label;
        QStringList expected;
    } cases[] = {
        {"A-any", {refFirst, refFirst, aString, aDouble, aNone}},
        {"all", {refFirst, refFirst, aString, aDouble, aNone, bString}},
        {"A-first", {refFirst}},
        {"A-string1", {aString}},
        {"A-number1", {aDouble}},
        {"all-string1", {aString, bString}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(recorder.calls(QString::fromUtf8(c.label)), c.expected) << c.label;
}

TEST(ZRNotificationCenter, ObserversRunInTheOrderTheyRegistered)
{
    ZRNotificationCenter center;
    QStringList order;
    for (const QString& label : {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")}) {
        // Alternate named and every-name registrations, which live in different lists.
        const QString name = label.toInt() % 2 ? nameA : QString();
        // Labels 1 and 3 register for nameA, 2 and 4 for every name. Delivering one list after the
        // other would give 1, 3, 2, 4, so the expected 1, 2, 3, 4 needs the lists merged by time
        // of registration.
        center.addObserver(nullptr, name, {}, [&order, label](const ZRNotification&) { order << label; });
    }
    center.post(nameA);
    EXPECT_EQ(order, QStringList({"1", "2", "3", "4"}));
}

TEST(ZRNotificationCenter, ObjectReferencesKeepIdentityAndType)
{
    auto record = std::make_shared<Record>();
    record->title = QStringLiteral("kept");
    const ZRNotification notification(nameA, ZRObjectReference::variant(record));

    EXPECT_EQ(notification.sharedObject<Record>(), record);
    EXPECT_EQ(notification.objectPointer<Record>(), record.get());
    // Only the exact type it was wrapped as comes back.
    EXPECT_EQ(notification.sharedObject<SecondBase>(), nullptr);
    // Null even though a Record is a FirstBase: the lookup does not convert to a base class.
    EXPECT_EQ(notification.objectPointer<FirstBase>(), nullptr);

    // One object seen through either base is the same object.
    EXPECT_TRUE(ZRNotification::objectMatchesFilter(ZRObjectReference::variant(static_cast<FirstBase*>(record.get())),
        ZRObjectReference::variant(static_cast<SecondBase*>(record.get()))));
    // A reference never equals a plain value, and a string never equals a number.
    EXPECT_FALSE(ZRNotification::objectMatchesFilter(notification.object(), QStringLiteral("kept")));
    EXPECT_FALSE(ZRNotification::objectMatchesFilter(QStringLiteral("7"), 7));
    // An int and a double of equal value do match.
    EXPECT_TRUE(ZRNotification::objectMatchesFilter(7, 7.0));

    // An unowned reference answers the pointer but shares no ownership.
    const ZRNotification unowned(nameA, ZRObjectReference::variant(record.get()));
    EXPECT_EQ(unowned.objectPointer<Record>(), record.get());
    // Null here tells a caller that the object's lifetime is not guaranteed by the notification,
    // although the raw pointer is available.
    EXPECT_EQ(unowned.sharedObject<Record>(), nullptr);
}

TEST(ZRNotificationCenter, AFilterDoesNotKeepItsObjectAliveButAQueuedNotificationDoes)
{
    ZRNotificationCenter center;
    auto watched = std::make_shared<Record>();
    const std::weak_ptr<Record> watchedWeak = watched;
    center.addObserver(nullptr, nameA, ZRObjectReference::variant(watched), [](const ZRNotification&) {});
    // Drops the last strong reference. The variant passed as the filter was a temporary and is
    // already gone, so the object can survive only if the centre holds on to it.
    watched.reset();
    EXPECT_TRUE(watchedWeak.expired()) << "the centre kept the filter object alive";

    auto posted = std::make_shared<Record>();
    posted->title = QStringLiteral("posted");
    const std::weak_ptr<Record> postedWeak = posted;
    QString seenTitle;
    // The callback dereferences the shared pointer directly, which works because the object is
    // posted as an owning reference to exactly Record.
    center.addObserver(nullptr, nameB, {},
        [&](const ZRNotification& notification) { seenTitle = notification.sharedObject<Record>()->title; });
    // Another thread is needed because a post made on the main thread would be delivered at once
    // and not queued. After this statement the thread and its captured copy of the reference are
    // gone, so once posted is reset below, the queued notification is the only owner left.
    std::thread([&center, object = ZRObjectReference::variant(posted)] {
        center.postOnMainThread(nameB, object);
    }).join();
    posted.reset();
    EXPECT_FALSE(postedWeak.expired()) << "the queued notification must hold its object";
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return !seenTitle.isEmpty(); }));
    EXPECT_EQ(seenTitle, QStringLiteral("posted"));
    // The title is set while the callback still runs, before the notification itself is released,
    // so the loop gets up to a second more to let go of the object. The result is not checked here
    // because the next line tests the same condition.
    zr::test::runMainLoopUntil([&] { return postedWeak.expired(); }, std::chrono::seconds(1));
    EXPECT_TRUE(postedWeak.expired()) << "the object outlived its delivered notification";
}

TEST(ZRNotificationCenter, RemovalByTokenOwnerNameAndObject)
{
    ZRNotificationCenter center;
    Recorder recorder;
    // Owners are identified by address, so two plain ints are enough to give two distinct owners.
    int owner = 0;
    int otherOwner = 0;
    const ZRNotificationCenter::Token byToken
        = center.addObserver(&owner, nameA, {}, recorder.callback(QStringLiteral("token")));
    center.addObserver(&owner, nameA, QStringLiteral("x"), recorder.callback(QStringLiteral("owner-A-x")));
    center.addObserver(&owner, nameA, QStringLiteral("y"), recorder.callback(QStringLiteral("owner-A-y")));
    center.addObserver(&owner, nameB, {}, recorder.callback(QStringLiteral("owner-B")));
    center.addObserver(&otherOwner, nameA, {}, recorder.callback(QStringLiteral("other")));
    center.addObserver(nullptr, nameA, {}, recorder.callback(QStringLiteral("unowned")));
    ASSERT_NE(byToken, ZRNotificationCenter::Token::None);
    // Six registrations: four for owner, one for otherOwner and one without an owner.
    ASSERT_EQ(center.observerCount(), 6);

    center.removeObserver(byToken);
    center.removeObserver(byToken); // already gone: nothing happens
    // Removes just the observer whose filter is "x"; the same owner's "y" observer under the same
    // name stays.
    center.removeObserver(&owner, nameA, QStringLiteral("x"));
    center.removeObserver(nullptr); // not a way to drop unowned observers
    center.post(nameA, QStringLiteral("x"));
    center.post(nameA, QStringLiteral("y"));
    center.post(nameB);
    EXPECT_TRUE(recorder.calls(QStringLiteral("token")).isEmpty());
    EXPECT_TRUE(recorder.calls(QStringLiteral("owner-A-x")).isEmpty());
    EXPECT_EQ(recorder.calls(QStringLiteral("owner-A-y")).size(), 1);
    EXPECT_EQ(recorder.calls(QStringLiteral("owner-B")).size(), 1);
    // Four observers are left for the three posts. "x" reaches "other" and "unowned"; "y" reaches
    // those two and "owner-A-y"; nameB reaches "owner-B" alone. So "unowned" has two calls.
    EXPECT_EQ(recorder.calls(QStringLiteral("unowned")).size(), 2);

    // Removal by owner alone covers every name and filter: "owner-A-y" and "owner-B" go, leaving
    // "other" and "unowned". The following "y" post raises both of those from 2 to 3.
    center.removeObserver(&owner);
    EXPECT_EQ(center.observerCount(), 2);
    center.post(nameA, QStringLiteral("y"));
    center.post(nameB);
    EXPECT_EQ(recorder.calls(QStringLiteral("owner-A-y")).size(), 1);
    EXPECT_EQ(recorder.calls(QStringLiteral("owner-B")).size(), 1);
    EXPECT_EQ(recorder.calls(QStringLiteral("other")).size(), 3);
    EXPECT_EQ(recorder.calls(QStringLiteral("unowned")).size(), 3);
}

TEST(ZRNotificationCenter, KnowsWhetherANotificationOfANameWouldReachAnyone)
{
    ZRNotificationCenter center;
    Recorder recorder;
    int owner = 0;
    EXPECT_FALSE(center.hasObserversForName(nameA));
    // An object filter still counts: whether it matches is the post's object.
    const ZRNotificationCenter::Token filtered
        = center.addObserver(&owner, nameA, QStringLiteral("x"), recorder.callback(QStringLiteral("a")));
    EXPECT_TRUE(center.hasObserversForName(nameA));
    EXPECT_FALSE(center.hasObserversForName(nameB));
    center.removeObserver(filtered);
    EXPECT_FALSE(center.hasObserversForName(nameA));
    // An observer of every name hears every name.
    center.addObserver(&owner, QString(), {}, recorder.callback(QStringLiteral("any")));
    EXPECT_TRUE(center.hasObserversForName(nameA));
    EXPECT_TRUE(center.hasObserversForName(nameB));
    center.removeObserver(&owner);
    EXPECT_FALSE(center.hasObserversForName(nameB));
}

TEST(ZRNotificationCenter, RemovingObserversDuringDeliveryTakesEffectAtOnce)
{
    ZRNotificationCenter center;
    QStringList calls;
    // Declared ahead of the callback that captures them by reference. Both are assigned before the
    // first post, so the callback reads the real tokens when it runs.
    ZRNotificationCenter::Token self{};
    ZRNotificationCenter::Token later{};
    int laterOwner = 0;
    self = center.addObserver(nullptr, nameA, {}, [&](const ZRNotification&) {
        calls << QStringLiteral("self");
        // The callback removes itself and then goes on using its captures, so the centre has to
        // keep a running callback alive until it returns.
        center.removeObserver(self);
        center.removeObserver(later);
        center.removeObserver(&laterOwner);
        // Registered now: not called for this notification, only for the next.
        center.addObserver(nullptr, nameA, {}, [&](const ZRNotification&) { calls << QStringLiteral("added"); });
    });
    center.addObserver(nullptr, nameA, {}, [&](const ZRNotification&) { calls << QStringLiteral("steady"); });
    later = center.addObserver(nullptr, nameA, {}, [&](const ZRNotification&) { calls << QStringLiteral("later"); });
    center.addObserver(&laterOwner, QString(), {}, [&](const ZRNotification&) { calls << QStringLiteral("owned"); });

    center.post(nameA);
    // "later" and "owned" had not been reached when the first callback removed them, so this same
    // delivery skips them, while "steady" still runs.
    EXPECT_EQ(calls, QStringList({"self", "steady"}));
    calls.clear();
    center.post(nameA);
    // "steady" comes first because it was registered before "added". A single "added" also shows
    // that "self" did not run again and register another one.
    EXPECT_EQ(calls, QStringList({"steady", "added"}));
}

TEST(ZRNotificationCenter, ACentreMayBeDestroyedByOneOfItsObservers)
{
    auto center = std::make_unique<ZRNotificationCenter>();
    QStringList calls;
    center->addObserver(nullptr, nameA, {}, [&](const ZRNotification&) {
        calls << QStringLiteral("destroyer");
        // Destroys the centre while its post() is still on the stack, so post() must not depend on
        // the centre's members once a callback has run.
        center.reset();
    });
    center->addObserver(nullptr, nameA, {}, [&](const ZRNotification&) { calls << QStringLiteral("next"); });
    center->post(nameA);
    EXPECT_EQ(center, nullptr);
    // The delivery already under way finishes with the observers it started with.
    EXPECT_EQ(calls, QStringList({"destroyer", "next"}));
}

TEST(ZRNotificationCenter, PostingFromManyThreadsDeliversEveryNotificationOnItsThread)
{
    ZRNotificationCenter center;
    constexpr int threads = 8;
    constexpr int postsPerThread = 2000;
    std::atomic<int> delivered{0};
    std::atomic<int> wrongThread{0};
    // Each thread has its own copy, and the callback reads the copy of the thread it runs on.
    // Being thread_local, it is used without a capture.
    thread_local int postingThreadMark = 0;
    center.addObserver(nullptr, nameA, {}, [&](const ZRNotification& notification) {
        if (notification.object().toInt() != postingThreadMark)
            ++wrongThread;
        ++delivered;
    });

    // Meanwhile another thread keeps registering and removing observers.
    std::atomic<bool> done{false};
    std::atomic<int> churnCalls{0};
    std::thread churn([&] {
        while (!done) {
            // The number of these calls depends on timing, so it is counted but not asserted.
            const auto token = center.addObserver(nullptr, nameA, {}, [&](const ZRNotification&) { ++churnCalls; });
            center.removeObserver(token);
        }
    });
    std::vector<std::thread> posters;
    // Numbering starts at 1 because a thread that never set its mark reads 0. A delivery on such a
    // thread then cannot match and is counted as wrong.
    for (int t = 1; t <= threads; ++t) {
        posters.emplace_back([&center, t] {
            postingThreadMark = t;
            for (int i = 0; i < postsPerThread; ++i)
                center.post(nameA, t);
        });
    }
    for (std::thread& poster : posters)
        poster.join();
    // Set only after the posters have been joined, so that registration and removal go on during
    // all the posts. The churn loop removes its observer before it looks at the flag, which is why
    // exactly one observer remains.
    done = true;
    churn.join();

    // 8 threads with 2000 posts each make 16000 deliveries; the churn must not cause one to be
    // lost or repeated.
    EXPECT_EQ(delivered.load(), threads * postsPerThread);
    EXPECT_EQ(wrongThread.load(), 0);
    EXPECT_EQ(center.observerCount(), 1);
}

TEST(ZRNotificationCenter, RemovalReturnsOnlyAfterACallOnAnotherThreadEnded)
{
    using namespace std::chrono_literals;
    struct Case {
        const char* what;
        std::function<void(ZRNotificationCenter&, ZRNotificationCenter::Token, const void* owner)> remove;
    };
    const std::vector<Case> cases = {
        {"by token", [](ZRNotificationCenter& center, auto token, const void*) { center.removeObserver(token); }},
        {"by owner", [](ZRNotificationCenter& center, auto, const void* owner) { center.removeObserver(owner); }},
        {"by owner and name",
            [](ZRNotificationCenter& center, auto, const void* owner) { center.removeObserver(owner, nameA); }},
    };
    for (const Case& c : cases) {
        ZRNotificationCenter center;
        int owner = 0;
        std::atomic<bool> started{false};
        std::atomic<bool> finished{false};
        // The pause between the two flags gives a removal that does not wait ample time to return
        // while finished is still false.
        const auto token = center.addObserver(&owner, nameA, {}, [&](const ZRNotification&) {
            started = true;
            std::this_thread::sleep_for(50ms);
            finished = true;
        });
        std::thread poster([&] { center.post(nameA); });
        // Removal must begin inside the call. Started earlier, it could take the observer away
        // before the post reached it, and finished would stay false for the wrong reason.
        while (!started)
            std::this_thread::yield();
        c.remove(center, token, &owner);
        EXPECT_TRUE(finished) << c.what << ": removeObserver returned while the callback still ran";
        // Joined after the check, because waiting for the poster first would make finished true
        // however removal behaved.
        poster.join();
        EXPECT_EQ(center.observerCount(), 0) << c.what;
    }
}

TEST(ZRNotificationCenter, NoCallRunsAfterRemovalReturnsWhileManyThreadsPost)
{
    using namespace std::chrono_literals;
    ZRNotificationCenter center;
    std::atomic<bool> done{false};
    std::vector<std::thread> posters;
    for (int t = 0; t < 6; ++t) {
        posters.emplace_back([&] {
            while (!done)
                center.post(nameA);
        });
    }

    // What each callback uses, freed as soon as its removal returns: a call
    // still running then reads freed memory (which AddressSanitizer reports)
    // or, in the moment before the memory goes, sees the removal done.
    struct Probe {
        std::atomic<int> calls{0};
        std::atomic<bool> removalReturned{false};
    };
    // Kept outside the probe because it has to outlive every round.
    std::atomic<int> callsAfterRemoval{0};
    for (int round = 0; round < 200; ++round) {
        auto probe = std::make_unique<Probe>();
        // The callback gets a raw pointer under the same name. Sharing ownership would keep the
        // probe alive and hide the late access this test looks for.
        const auto token
            = center.addObserver(nullptr, nameA, {}, [probe = probe.get(), &callsAfterRemoval](const ZRNotification&) {
                  ++probe->calls;
                  std::this_thread::sleep_for(20us);
                  if (probe->removalReturned)
                      ++callsAfterRemoval;
                  // Touches the probe again after the sleep, so a call that outlasts its removal
                  // uses the memory late and not just on entry.
                  ++probe->calls;
              });
        // Remove while calls are under way.
        while (probe->calls == 0)
            std::this_thread::yield();
        center.removeObserver(token);
        probe->removalReturned = true;
        // Longer than the callback's 20 microsecond sleep, so a call that wrongly survived removal
        // has a chance to wake and see the flag before the probe is freed.
        std::this_thread::sleep_for(50us);
        probe.reset();
    }
    done = true;
    for (std::thread& poster : posters)
        poster.join();
    EXPECT_EQ(callsAfterRemoval.load(), 0);
    EXPECT_EQ(center.observerCount(), 0);
}

TEST(ZRNotificationCenter, CallbacksRemovingEachOthersObserversAtOnceDoNotDeadlock)
{
    using namespace std::chrono_literals;
    struct Case {
        const char* what;
        int threads;
        bool oneObserver;
    };
    const std::vector<Case> cases = {
        {"two observers, each removing the other", 2, false},
        {"three observers in a ring", 3, false},
        {"one observer running on two threads, both removing it", 2, true},
    };
    for (const Case& c : cases) {
        // The threads share this with the test: should they deadlock, the test
        // reports it and leaves them to it.
        struct Shared {
            explicit Shared(int threads)
                : allInside(threads)
                , allDone(threads)
            { }
            ZRNotificationCenter center;
            std::vector<ZRNotificationCenter::Token> tokens;
            std::latch allInside;
            std::latch allDone;
            std::atomic<int> calls{0};
        };
        // Each posting thread holds its own copy of this pointer, so the centre and latches stay
        // valid even if the test gives up and moves on.
        auto shared = std::make_shared<Shared>(c.threads);
        const int observers = c.oneObserver ? 1 : c.threads;
        const auto nameOf = [](int i) { return QStringLiteral("ZRTestRing%1Notification").arg(i); };
        for (int i = 0; i < observers; ++i) {
            // Each callback, once every thread is inside one, removes the next
            // observer of the ring (with one observer, itself).
            shared->tokens.push_back(
                shared->center.addObserver(nullptr, nameOf(i), {}, [state = shared.get(), i, observers](auto&) {
                    // The state is captured as a raw pointer, since a shared one stored in the
                    // centre's callback would make Shared own itself while the observer is
                    // registered.
                    ++state->calls;
                    // No removal starts until every thread is inside a callback, so each one
                    // targets an observer that is running. If each waited for the other call to
                    // end, none could finish.
                    state->allInside.arrive_and_wait();
                    // With three observers, 0 removes 1, 1 removes 2 and 2 removes 0; with one, (0
                    // + 1) % 1 is 0, itself. The token list is complete before the threads start,
                    // so reading it needs no lock.
                    state->center.removeObserver(state->tokens.at((i + 1) % observers));
                }));
        }
        for (int t = 0; t < c.threads; ++t) {
            // In the one-observer case both threads post the same name, which puts the same
            // callback on two threads at once.
            std::thread([shared, name = nameOf(c.oneObserver ? 0 : t)] {
                shared->center.post(name);
                shared->allDone.count_down();
            }).detach();
        }
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!shared->allDone.try_wait() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        if (!shared->allDone.try_wait()) {
            ADD_FAILURE() << c.what << ": the removals deadlocked";
            continue;
        }
        EXPECT_EQ(shared->center.observerCount(), 0) << c.what;
        for (int i = 0; i < observers; ++i)
            shared->center.post(nameOf(i));
        // One call per thread, so 2, 3 and 2 for the three cases. The extra posts just above would
        // raise the count if an observer had survived.
        EXPECT_EQ(shared->calls.load(), c.threads) << c.what;
    }
}

TEST(ZRNotificationCenter, MainThreadPostingIsInlineOnTheMainThreadAndQueuedElsewhere)
{
    ZRNotificationCenter center;
    int calls = 0;
    bool onMain = false;
    center.addObserver(nullptr, nameA, {}, [&](const ZRNotification&) {
        ++calls;
        onMain = zr::isMainThread();
    });

    center.postOnMainThread(nameA);
    EXPECT_EQ(calls, 1) << "on the main thread the post is delivered before it returns";
    EXPECT_TRUE(onMain);

    // Cleared so that the second check cannot pass on the value left by the inline delivery.
    onMain = false;
    std::thread([&] { center.postOnMainThread(nameA); }).join();
    // The posting thread has already been joined, so its post returned without running the
    // callback.
    EXPECT_EQ(calls, 1) << "from another thread it waits for the main loop";
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return calls == 2; }));
    EXPECT_TRUE(onMain);
}

TEST(ZRNotificationCenter, ANotificationNobodyObservesIsNotQueuedForTheMainThread)
{
    ZRNotificationCenter center;
    int calls = 0;
    center.addObserver(nullptr, nameB, {}, [&](const ZRNotification&) { ++calls; });
    // The count of outstanding work is not tied to this centre, so anything left over is drained
    // first; otherwise the zero expected below could fail for unrelated reasons.
    ASSERT_TRUE(zr::test::runMainLoopUntil([] { return zr::dispatchwork::outstanding() == 0; }));
    std::thread([&] { center.postOnMainThread(nameA); }).join();
    EXPECT_EQ(zr::dispatchwork::outstanding(), 0) << "nothing waits for the main thread";

    // An observer registered after the post and before its delivery still
    // hears a notification that was queued for someone.
    std::thread([&] { center.postOnMainThread(nameB); }).join();
    center.addObserver(nullptr, nameB, {}, [&](const ZRNotification&) { calls += 10; });
    // The first observer adds 1 and the late one adds 10, so 11 needs both. Observers are
    // therefore chosen at delivery, not when the post is queued.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return calls == 11; }));
}

TEST(ZRNotificationCenter, NotificationsQueuedForADestroyedCentreAreDropped)
{
    bool called = false;
    {
        ZRNotificationCenter center;
        center.addObserver(nullptr, nameA, {}, [&](const ZRNotification&) { called = true; });
        // Joining inside the scope ensures that the post is queued while the centre exists; the
        // centre is then destroyed before the main loop gets to run.
        std::thread([&] { center.postOnMainThread(nameA); }).join();
    }
    // A delivery that must not happen gives nothing to wait for, so the loop runs for a fixed
    // time.
    zr::test::runMainLoopFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(called);
}

TEST(ZRNotificationCenter, RefusesNamelessPostsAndEmptyCallbacks)
{
    ZRNotificationCenter center;
    // An empty name means every name when registering, but a post has to name one.
    EXPECT_THROW(center.post(QString()), ZRInvalidArgumentException);
    EXPECT_THROW(center.postOnMainThread(QString()), ZRInvalidArgumentException);
    EXPECT_THROW(center.addObserver(nullptr, nameA, {}, nullptr), ZRInvalidArgumentException);
    // The refused registration must leave nothing behind.
    EXPECT_EQ(center.observerCount(), 0);
}

TEST(ZRNotificationCenter, TheDefaultCentreIsShared)
{
    EXPECT_EQ(&ZRNotificationCenter::defaultCenter(), &ZRNotificationCenter::defaultCenter());
    int calls = 0;
    int owner = 0;
    ZRNotificationCenter::defaultCenter().addObserver(&owner, nameA, {}, [&](const ZRNotification&) { ++calls; });
    ZRNotificationCenter::defaultCenter().post(nameA);
    // This centre outlives the test, and the callback refers to a local counter, so the observer
    // has to be removed before the test returns.
    ZRNotificationCenter::defaultCenter().removeObserver(&owner);
    ZRNotificationCenter::defaultCenter().post(nameA);
    EXPECT_EQ(calls, 1);
}

} // namespace
