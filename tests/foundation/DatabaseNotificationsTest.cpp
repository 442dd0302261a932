/*
 * Checks how database notifications travel from a ZRNotificationCenter to the handlers of a
 * ZRDatabaseObserver. addDatabaseObserver makes four registrations for an observer, one per
 * handler, and post then calls the matching handler. The center does not keep observers alive: a
 * registration whose observer is gone is dropped when its notification is next posted. Explicit
 * removal has to find all four at once, even if the observer is only a base part of a larger
 * object.
 */
#include "ZRFoundation/foundation/DatabaseNotifications.h"

#include "ZRFoundation/foundation/WeakObservers.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// Writes each call as "handler:object", so one list shows which handler ran, in what order and
// with what object. A notification posted without an object leaves nothing after the colon.
class RecordingDatabaseObserver : public ZRDatabaseObserver {
public:
    QStringList calls;
    void databaseWillChange(const ZRNotification& n) override { record("willChange", n); }
    void databaseDidChange(const ZRNotification& n) override { record("didChange", n); }
    void databaseWasReplaced(const ZRNotification& n) override { record("wasReplaced", n); }
    void databaseWillBeReplaced(const ZRNotification& n) override { record("willBeReplaced", n); }

private:
    void record(const char* handler, const ZRNotification& n)
    {
        calls.append(QLatin1String(handler) + QLatin1Char(':') + n.object().toString());
    }
};

} // namespace

TEST(DatabaseNotifications, NamesKeepTheirExactTexts)
{
    // The texts are pinned literally. The one for WillBeReplaced has no underscore before
    // "Notification", unlike the other five, so they cannot be built from a common pattern.
    const std::pair<QString, const char*> cases[] = {
        {ZRTomelyDatabaseWillChangeNotification, "ZR_Tomely_DatabaseWillChange_Notification"},
        {ZRTomelyDatabaseDidChangeNotification, "ZR_Tomely_DatabaseDidChange_Notification"},
        {ZRTomelyDatabaseWasReplacedNotification, "ZR_Tomely_DatabaseWasReplaced_Notification"},
        {ZRTomelyDatabaseWillBeReplacedNotification, "ZR_Tomely_DatabaseWillBeReplacedNotification"},
        {ZRTomelyDidStartCoreServicesNotification, "ZR_Tomely_DidStartCoreServices_Notification"},
        {ZRTomelyDidChangeSourceListSettingsNotification, "ZR_Tomely_DidChangeSourceListSettings_Notification"},
    };
    for (const auto& [name, text] : cases)
        EXPECT_EQ(name, QLatin1String(text));
}

TEST(DatabaseNotifications, EachNotificationReachesItsOwnHandlerFromAnySender)
{
    ZRNotificationCenter center;
    const auto observer = std::make_shared<RecordingDatabaseObserver>();
    zr::addDatabaseObserver(center, observer);

    center.post(ZRTomelyDatabaseWillBeReplacedNotification, QStringLiteral("/lib/a.db"));
    center.post(ZRTomelyDatabaseWasReplacedNotification, QStringLiteral("/lib/b.db"));
    center.post(ZRTomelyDatabaseWillChangeNotification);
    center.post(ZRTomelyDatabaseDidChangeNotification, 7);
    // This notification has no handler in the observer and must add nothing to the list.
    center.post(ZRTomelyDidStartCoreServicesNotification);
    // The list is read right after the posts with no event loop in between, so delivery has to
    // happen inside post.
    EXPECT_EQ(observer->calls,
        (QStringList{"willBeReplaced:/lib/a.db", "wasReplaced:/lib/b.db", "willChange:", "didChange:7"}));
}

TEST(DatabaseNotifications, ReleasedObserverIsNotCalledAndItsRegistrationsGo)
{
    // Counts calls outside the observer, so a call after release would be seen.
    struct CountingObserver : ZRDatabaseObserver {
        std::shared_ptr<int> calls = std::make_shared<int>(0);
        void databaseDidChange(const ZRNotification&) override { ++*calls; }
        void databaseWasReplaced(const ZRNotification&) override { ++*calls; }
    };
    ZRNotificationCenter center;
    auto observer = std::make_shared<CountingObserver>();
    // This second owner of the counter keeps it alive once the observer is destroyed, so it can
    // still be read below.
    const std::shared_ptr<int> calls = observer->calls;
    zr::addDatabaseObserver(center, observer);
    ASSERT_EQ(center.observerCount(), 4);
    center.post(ZRTomelyDatabaseDidChangeNotification);
    ASSERT_EQ(*calls, 1);

    // This drops the only strong reference. Had the center kept one as well, the counter would go
    // on rising.
    observer.reset();
    center.post(ZRTomelyDatabaseDidChangeNotification);
    center.post(ZRTomelyDatabaseWasReplacedNotification);
    EXPECT_EQ(*calls, 1);
    // Of the four registrations, the two whose notifications were posted after the release are
    // gone. The two for the "will" notifications stay until one of those is posted.
    EXPECT_EQ(center.observerCount(), 2) << "each registration goes when its notification finds the observer gone";
}

TEST(DatabaseNotifications, RemovingTheObserverRemovesAllItsRegistrations)
{
    // The observer part does not start the object, so the registration (made
    // through the observer part) and the removal (through the whole object) see
    // different addresses unless both use the object's identity.
    struct Tagged {
        // The virtual destructor matters for the layout. With common C++ ABIs a base without
        // virtual functions would be placed after the polymorphic observer part, both addresses
        // would be equal, and the check below would fail.
        virtual ~Tagged() = default;
        int tag = 0;
    };
    struct TaggedObserver : Tagged, RecordingDatabaseObserver { };
    ZRNotificationCenter center;
    const auto observer = std::make_shared<TaggedObserver>();
    const auto other = std::make_shared<RecordingDatabaseObserver>();
    zr::addDatabaseObserver(center, observer);
    zr::addDatabaseObserver(center, other);
    // Confirms the premise of the test: with equal addresses, the removal would succeed without
    // proving anything.
    ASSERT_NE(static_cast<const void*>(observer.get()),
        static_cast<const void*>(static_cast<const ZRDatabaseObserver*>(observer.get())));

    zr::removeWeakObserver(center, observer.get());
    center.post(ZRTomelyDatabaseDidChangeNotification);
    EXPECT_TRUE(observer->calls.isEmpty());
    EXPECT_EQ(other->calls, QStringList{"didChange:"});
    // Eight registrations less the four of the removed observer; those of the other one must
    // survive.
    EXPECT_EQ(center.observerCount(), 4);
}
