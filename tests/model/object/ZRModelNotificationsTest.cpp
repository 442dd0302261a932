/*
 * Exercises the naming, posting and observing of managed-object notifications against real
 * notification centers. An observer registers for a model type and operation, a post builds the
 * notification from an object or class, and the recording observer stores what its handlers
 * receive for the test to compare. Most tests create their own center, so registrations and
 * recorded calls do not leak between them. The center holds observers weakly, so a test must keep
 * its observer alive for as long as it expects calls. Posts made on the main thread are checked
 * straight after the call, while a post from another thread needs the main loop to run first.
 */
#include "ZRFoundation/model/object/ZRModelNotifications.h"

#include "ZRFoundation/foundation/WeakObservers.h"
#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "platform/core/ZRExceptions.h"
#include "platform/dispatch/ZRMainThread.h"
#include "tests/model/object/TestObjectClasses.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <functional>
#include <thread>

namespace {

using zr::test::model::TestObject;

ZRManagedObjectClass::Description entity(const char* className, qint64 modelType)
{
    return zr::test::model::entityDescription(className, modelType);
}

// The class is a function-local static, built on first use, so repeated calls return the same
// instance and its address stays valid for the rest of the run.
const ZRManagedObjectClass& notifiedPublicationClass()
{
    static const ZRManagedObjectClass c(entity("ZRPublication", ZRModelTypePublication));
    return c;
}
const ZRManagedObjectClass& authorClass()
{
    static const ZRManagedObjectClass c(entity("ZRAuthor", ZRModelTypeAuthor));
    return c;
}
// The deletion-by-uuid test passes this class by address, because there is no object left to take
// the class from.
const ZRManagedObjectClass& pdfClass()
{
    static const ZRManagedObjectClass c(entity("ZRPDF", ZRModelTypePDF));
    return c;
}

// Returns the base pointer type because the posting wrappers in the tests take a shared pointer to
// ZRManagedObject, not to TestObject.
std::shared_ptr<ZRManagedObject> makeObject(const ZRManagedObjectClass& objectClass)
{
    return std::make_shared<TestObject>(objectClass);
}

// One handler call: which handler, the notification, and whether it ran on the
// main thread.
struct Call {
    QString handler;
    // Held by value, so it can be inspected after the post has returned. The copy also keeps the
    // posted object alive until the call is cleared from the list.
    ZRNotification notification;
    bool onMainThread = false;
};

// Each override records its own name without the "ManagedObject" ending, so didAddManagedObject
// becomes "didAdd". The expected values in the tests are these short labels, in the order the
// handlers ran.
class RecordingObserver : public ZRManagedObjectObserver {
public:
    // There is no lock around this list. The tests read it on the main thread and rely on handlers
    // running there too, even when the post came from another thread.
    QList<Call> calls;
    QStringList handlers() const
    {
        QStringList names;
        for (const Call& c : calls)
            names.append(c.handler);
        return names;
    }

    void didAddManagedObject(const ZRNotification& n) override { record("didAdd", n); }
    void didImportManagedObject(const ZRNotification& n) override { record("didImport", n); }
    void didMatchManagedObject(const ZRNotification& n) override { record("didMatch", n); }
    void didUpdateManagedObject(const ZRNotification& n) override { record("didUpdate", n); }
    void didDeleteManagedObject(const ZRNotification& n) override { record("didDelete", n); }
    void didReloadManagedObject(const ZRNotification& n) override { record("didReload", n); }
    // This handler serves the operation "delete_uuid". Its name has a capital U, while the
    // notification name keeps the lower-case "uuid".
    void didDelete_UuidManagedObject(const ZRNotification& n) override { record("didDelete_Uuid", n); }
    void willDeleteManagedObject(const ZRNotification& n) override { record("willDelete", n); }

private:
    void record(const char* handler, const ZRNotification& n)
    {
        // The thread check has to happen here, inside the handler, because the test body could not
        // tell afterwards where the call ran.
        calls.append(Call{QLatin1String(handler), n, zr::isMainThread()});
    }
};

// Observes the object handlers of every operation of one model type.
std::shared_ptr<RecordingObserver> observeEverything(ZRNotificationCenter& center, qint64 modelType)
{
    // The caller must keep the returned pointer. Once it is dropped the observer is gone and its
    // registrations no longer reach anything.
    auto observer = std::make_shared<RecordingObserver>();
    for (const char* op : {"add", "import", "match", "update", "delete", "reload", "delete_uuid"})
        zr::addObserver(center, observer, modelType, QLatin1String(op));
    // The announcement before a deletion is registered separately from the "delete" operation
    // above, so willDelete and didDelete can be told apart in the recorded calls.
    zr::addAnnouncementObserver(center, observer, modelType, QStringLiteral("delete"));
    return observer;
}

} // namespace

TEST(ZRModelNotifications, ModelTypesNameTheirClasses)
{
    // The known types form three ranges: 0 to 9, 40 to 43 and 50 to 55. The last three rows check
    // the fallback for a value just past a range, a large one and a negative one.
    const std::pair<qint64, const char*> cases[] = {
        {0, "ZRPublication"},
        {1, "ZRAuthor"},
        {2, "ZRCollection"},
        {3, "ZRKeyword"},
        {4, "ZRPDF"},
        {5, "ZRReview"},
        {6, "ZRAnnotation"},
        {7, "ZRBookmark"},
        {8, "ZRCitation"},
        {9, "ZRPublicationStyle"},
        {40, "ZRQueueEvent"},
        {41, "ZRSyncEvent"},
        {42, "ZRUsageEvent"},
        {43, "ZRFetchEvent"},
        {50, "ZROrderedAuthor"},
        {51, "ZRCitationItem"},
        {52, "ZRCollectionItem"},
        {53, "ZRKeywordItem"},
        {54, "ZRCollaborativeProperty"},
        {55, "ZRNameVariant"},
        {10, "ZRManagedObject"},
        {99, "ZRManagedObject"},
        {-1, "ZRManagedObject"},
    };
    for (const auto& [type, className] : cases) {
        EXPECT_EQ(zr::classNameForModelType(type), QLatin1String(className)) << type;
        const QString entityName = zr::entityNameForModelType(type);
        // The entity name is the class name without its first two letters, so "ZRPDF" gives "PDF".
        // An unknown type gives an empty entity name, even though its class name falls back to
        // "ZRManagedObject".
        EXPECT_EQ(entityName,
            QLatin1String(className) == QLatin1String("ZRManagedObject") ? QString() : QLatin1String(className).mid(2))
            << type;
    }
}

TEST(ZRModelNotifications, NamesFollowTheRule)
{
    struct Case {
        qint64 type;
        const char* operation;
        const char* did;
        const char* will;
    };
    // The first letter of the operation is capitalised and the rest is left alone, so
    // "delete_uuid" becomes "Delete_uuid", followed by the entity name. Type 99 has no entity
    // name, yet its notifications use "ManagedObject" in that place.
    const Case cases[] = {
        {0, "update", "ZR_Tomely_DidUpdatePublication_Notification", "ZR_Tomely_WillUpdatePublication_Notification"},
        {8, "add", "ZR_Tomely_DidAddCitation_Notification", "ZR_Tomely_WillAddCitation_Notification"},
        {4, "import", "ZR_Tomely_DidImportPDF_Notification", "ZR_Tomely_WillImportPDF_Notification"},
        {8, "delete", "ZR_Tomely_DidDeleteCitation_Notification", "ZR_Tomely_WillDeleteCitation_Notification"},
        {0, "delete_uuid", "ZR_Tomely_DidDelete_uuidPublication_Notification",
            "ZR_Tomely_WillDelete_uuidPublication_Notification"},
        {52, "match", "ZR_Tomely_DidMatchCollectionItem_Notification",
            "ZR_Tomely_WillMatchCollectionItem_Notification"},
        // An operation already capitalised names the same notification.
        {1, "Reload", "ZR_Tomely_DidReloadAuthor_Notification", "ZR_Tomely_WillReloadAuthor_Notification"},
        {99, "add", "ZR_Tomely_DidAddManagedObject_Notification", "ZR_Tomely_WillAddManagedObject_Notification"},
    };
    for (const Case& c : cases) {
        const QString operation = QLatin1String(c.operation);
        EXPECT_EQ(zr::notificationNameForModelType(c.type, operation), QLatin1String(c.did));
        EXPECT_EQ(zr::announcementNameForModelType(c.type, operation), QLatin1String(c.will));
    }
    // Ties the exported constant to the generated name, so code that listens by constant and code
    // that posts by type meet on the same string.
    EXPECT_EQ(zr::notificationNameForModelType(ZRModelTypeCollection, QStringLiteral("reload")),
        ZRTomelyDidReloadCollectionNotification);

    // The overloads that take an object must reach the same names from the object's class as the
    // others do from a type number.
    const auto pdf = makeObject(pdfClass());
    EXPECT_EQ(zr::notificationNameForManagedObject(*pdf, QStringLiteral("update")),
        QLatin1String("ZR_Tomely_DidUpdatePDF_Notification"));
    EXPECT_EQ(zr::announcementNameForManagedObject(*pdf, QStringLiteral("delete")),
        QLatin1String("ZR_Tomely_WillDeletePDF_Notification"));
}

TEST(ZRModelNotifications, EachPostReachesItsHandlerWithTheObjectAndUserInformation)
{
    using Post = std::function<void(const ZRNotificationCenter&, const std::shared_ptr<ZRManagedObject>&)>;
    // The lambdas in the table capture these three values by reference, so they must be declared
    // before the table and outlive it.
    const QVariantMap given{{QStringLiteral("k"), 1}};
    // A post for a single property name still delivers a list, here with one entry, so observers
    // can read the property key the same way in both forms.
    const QStringList titleOnly{QStringLiteral("title")};
    const QStringList two{QStringLiteral("title"), QStringLiteral("year")};
    struct Case {
        const char* label;
        Post post;
        const char* handler;
        QVariantMap userInfo;
        // True for the posting functions that take an object and stay silent when it is null. The
        // row that dispatches by name turns it off, since the name alone is enough to deliver.
        bool nothingWithoutObject = true;
    };
    const Case cases[] = {
        {"add", [&](auto& c, auto& o) { zr::postNotificationForAddingManagedObject(c, o, given); }, "didAdd", given},
        {"import", [&](auto& c, auto& o) { zr::postNotificationForImportingManagedObject(c, o, given); }, "didImport",
            given},
        {"reload", [&](auto& c, auto& o) { zr::postNotificationForReloadingManagedObject(c, o, given); }, "didReload",
            given},
        {"reload property",
            [&](auto& c, auto& o) { zr::postNotificationForReloadingManagedObject(c, o, QStringLiteral("title")); },
            "didReload", {{ZRTomelyPropertyKey, titleOnly}}},
        {"reload properties", [&](auto& c, auto& o) { zr::postNotificationForReloadingManagedObject(c, o, two); },
            "didReload", {{ZRTomelyPropertyKey, two}}},
        {"delete", [&](auto& c, auto& o) { zr::postNotificationForDeletingManagedObject(c, o, given); }, "didDelete",
            given},
        {"delete announcement", [&](auto& c, auto& o) { zr::postAnnouncementForDeletingManagedObject(c, o, given); },
            "willDelete", given},
        {"update", [&](auto& c, auto& o) { zr::postNotificationForUpdatingManagedObject(c, o, given); }, "didUpdate",
            given},
        {"update without user information",
            [&](auto& c, auto& o) { zr::postNotificationForUpdatingManagedObject(c, o); }, "didUpdate", {}},
        {"update property",
            [&](auto& c, auto& o) { zr::postNotificationForUpdatingManagedObject(c, o, QStringLiteral("title")); },
            "didUpdate", {{ZRTomelyPropertyKey, titleOnly}}},
        {"update property with source",
            [&](auto& c, auto& o) {
                // With two strings the first is the changed property and the second the source.
                // They arrive under separate keys, the property wrapped in a list and the source
                // as a plain string.
                zr::postNotificationForUpdatingManagedObject(c, o, QStringLiteral("title"), QStringLiteral("manual"));
            },
            "didUpdate", {{ZRTomelyPropertyKey, titleOnly}, {ZRTomelySourceKey, QStringLiteral("manual")}}},
        {"update properties", [&](auto& c, auto& o) { zr::postNotificationForUpdatingManagedObject(c, o, two); },
            "didUpdate", {{ZRTomelyPropertyKey, two}}},
        {"update properties with source",
            [&](auto& c, auto& o) { zr::postNotificationForUpdatingManagedObject(c, o, two, QStringLiteral("sync")); },
            "didUpdate", {{ZRTomelyPropertyKey, two}, {ZRTomelySourceKey, QStringLiteral("sync")}}},
        {"dispatch by name",
            [&](auto& c, auto& o) {
                zr::dispatchNotificationName(
                    c, zr::notificationNameForModelType(ZRModelTypePublication, QStringLiteral("match")), o, given);
            },
            "didMatch", given, false},
    };

    for (const Case& c : cases) {
        // A new center and new observers for every row keep the call counts below exact: one after
        // the first post, and one or two after the post without an object.
        ZRNotificationCenter center;
        const auto publications = observeEverything(center, ZRModelTypePublication);
        const auto authors = observeEverything(center, ZRModelTypeAuthor);
        const auto publication = makeObject(notifiedPublicationClass());

        c.post(center, publication);

        // This must stop the test on failure, because the next line takes the first recorded call
        // and would be invalid on an empty list.
        ASSERT_EQ(publications->handlers(), QStringList{QLatin1String(c.handler)}) << c.label;
        // This refers to an element inside the list, so it is used up before the second post,
        // which may append and move the elements.
        const Call& call = publications->calls.first();
        EXPECT_EQ(zr::managedObject(call.notification), publication) << c.label;
        EXPECT_EQ(call.notification.userInfo(), c.userInfo) << c.label;
        EXPECT_TRUE(call.onMainThread) << c.label;
        EXPECT_TRUE(authors->calls.isEmpty()) << c.label << ": another model type's observer hears nothing";

        // Repeats the same post with a null object on the same center, so the earlier call remains
        // in the list and counts as one.
        c.post(center, nullptr);
        if (c.nothingWithoutObject) {
            EXPECT_EQ(publications->calls.size(), 1) << c.label << ": a missing object posts nothing";
        } else {
            // Posting by name does not need an object.
            ASSERT_EQ(publications->calls.size(), 2) << c.label;
            // The handler still runs, but the notification carries an invalid variant in place of
            // an object.
            EXPECT_FALSE(publications->calls.last().notification.object().isValid()) << c.label;
        }
    }
}

TEST(ZRModelNotifications, DeletionByUuidCarriesTheUuidAndTheClassName)
{
    ZRNotificationCenter center;
    const auto pdfs = observeEverything(center, ZRModelTypePDF);
    const QString uuid = QStringLiteral("6F9619FF-8B86-D011-B42D-00CF4FC964FF");

    // The source entry given here must survive next to the class name that the function adds, so
    // the expected map below has two entries.
    zr::postNotificationForDeletingManagedObjectOfType(
        center, &pdfClass(), uuid, {{ZRManagedObjectNotificationSourceKey, 1}});
    ASSERT_EQ(pdfs->handlers(), QStringList{"didDelete_Uuid"});
    const ZRNotification& n = pdfs->calls.first().notification;
    EXPECT_EQ(n.name(), QLatin1String("ZR_Tomely_DidDelete_uuidPDF_Notification"));
    // The object slot holds the uuid string itself, which is why asking for the managed object
    // gives null. Handlers of this notification have to identify the deleted object by uuid and
    // class name.
    EXPECT_EQ(n.object(), QVariant(uuid));
    EXPECT_EQ(zr::managedObject(n), nullptr);
    EXPECT_EQ(n.userInfo(),
        (QVariantMap{{ZRManagedObjectNotificationSourceKey, 1},
            {ZRManagedObjectNotificationClassKey, QStringLiteral("ZRPDF")}}));

    // The class name replaces a value the caller put under the same key.
    zr::postNotificationForDeletingManagedObjectOfType(
        center, &pdfClass(), uuid, {{ZRManagedObjectNotificationClassKey, QStringLiteral("x")}});
    ASSERT_EQ(pdfs->calls.size(), 2);
    EXPECT_EQ(pdfs->calls.last().notification.userInfo().value(ZRManagedObjectNotificationClassKey),
        QVariant(QStringLiteral("ZRPDF")));

    // A null class and a null uuid are tried one after the other. The count stays at the two calls
    // recorded above, so neither post was delivered.
    zr::postNotificationForDeletingManagedObjectOfType(center, nullptr, uuid);
    zr::postNotificationForDeletingManagedObjectOfType(center, &pdfClass(), QString());
    EXPECT_EQ(pdfs->calls.size(), 2) << "no class or no uuid posts nothing";
}

TEST(ZRModelNotifications, RegistrationSetsCoverTheirOperationsOnly)
{
    struct Post {
        const char* label;
        std::function<void(const ZRNotificationCenter&, const std::shared_ptr<ZRManagedObject>&)> post;
    };
    // Every post is sent in this order for each registration, and the handlers are recorded in the
    // same order. The expected lists below must therefore follow it too.
    const Post posts[] = {
        {"didAdd", [](auto& c, auto& o) { zr::postNotificationForAddingManagedObject(c, o); }},
        {"didImport", [](auto& c, auto& o) { zr::postNotificationForImportingManagedObject(c, o); }},
        {"didMatch",
            [](auto& c, auto& o) {
                // The name is taken from the object, so this wrapper needs a non-null one, unlike
                // the others in the table.
                zr::dispatchNotificationName(c, zr::notificationNameForManagedObject(*o, QStringLiteral("match")), o);
            }},
        {"didUpdate", [](auto& c, auto& o) { zr::postNotificationForUpdatingManagedObject(c, o); }},
        {"didDelete", [](auto& c, auto& o) { zr::postNotificationForDeletingManagedObject(c, o); }},
        {"willDelete", [](auto& c, auto& o) { zr::postAnnouncementForDeletingManagedObject(c, o); }},
        {"didReload", [](auto& c, auto& o) { zr::postNotificationForReloadingManagedObject(c, o); }},
    };
    using Register = std::function<void(ZRNotificationCenter&, const std::shared_ptr<ZRManagedObjectObserver>&)>;
    // Registering without an operation covers add, import, match, update and the deletion
    // announcement, but not didDelete or didReload. The basic set leaves out import and match as
    // well. A named operation gives one handler, and "Update" works like "update".
    const std::pair<Register, QStringList> cases[] = {
        {[](auto& c, auto& o) { zr::addObserver(c, o, ZRModelTypeAuthor); },
            {"didAdd", "didImport", "didMatch", "didUpdate", "willDelete"}},
        {[](auto& c, auto& o) { zr::addBasicObserver(c, o, ZRModelTypeAuthor); },
            {"didAdd", "didUpdate", "willDelete"}},
        {[](auto& c, auto& o) { zr::addObserver(c, o, ZRModelTypeAuthor, QStringLiteral("delete")); }, {"didDelete"}},
        {[](auto& c, auto& o) { zr::addAnnouncementObserver(c, o, ZRModelTypeAuthor, QStringLiteral("delete")); },
            {"willDelete"}},
        {[](auto& c, auto& o) { zr::addObserver(c, o, ZRModelTypeAuthor, QStringLiteral("Update")); }, {"didUpdate"}},
    };
    for (const auto& [registration, expected] : cases) {
        ZRNotificationCenter center;
        const auto observer = std::make_shared<RecordingObserver>();
        registration(center, observer);
        const auto author = makeObject(authorClass());
        for (const Post& p : posts)
            p.post(center, author);
        EXPECT_EQ(observer->handlers(), expected);
    }
}

TEST(ZRModelNotifications, OperationsWithoutAHandlerAreRefused)
{
    ZRNotificationCenter center;
    const auto observer = std::make_shared<RecordingObserver>();
    // A name with no matching handler throws at registration, so a misspelt operation shows up at
    // once and not as an observer that stays silent.
    EXPECT_THROW(zr::addObserver(center, observer, 0, QStringLiteral("frobnicate")), ZRInvalidArgumentException);
    EXPECT_THROW(zr::addObserver(center, observer, 0, QString()), ZRInvalidArgumentException);
    // The handler of "delete_uuid" is matched to the name's own spelling.
    EXPECT_THROW(zr::addObserver(center, observer, 0, QStringLiteral("delete_Uuid")), ZRInvalidArgumentException);
    // "update" is a valid operation for addObserver, but there is no handler for an announcement
    // of it, so the same word is refused here.
    EXPECT_THROW(
        zr::addAnnouncementObserver(center, observer, 0, QStringLiteral("update")), ZRInvalidArgumentException);
    // The refused calls must leave nothing behind, so the check for a handler has to come before
    // anything is added to the center.
    EXPECT_EQ(center.observerCount(), 0);
}

TEST(ZRModelNotifications, PostsFromOtherThreadsArriveLaterOnTheMainThreadWithTheObjectAlive)
{
    ZRNotificationCenter center;
    const auto observer = std::make_shared<RecordingObserver>();
    zr::addObserver(center, observer, ZRModelTypePublication);
    // A weak pointer lets the test watch the object's lifetime without extending it. It is written
    // on the other thread and read here after the join, which orders the two.
    std::weak_ptr<ZRManagedObject> posted;

    std::thread poster([&] {
        auto publication = makeObject(notifiedPublicationClass());
        posted = publication;
        zr::postNotificationForUpdatingManagedObject(center, publication, QStringLiteral("title"));
        // The poster's own reference ends here, before the main thread delivers.
    });
    // After the join the poster's reference is gone, so whatever still holds the object must be
    // the pending notification.
    poster.join();
    EXPECT_TRUE(observer->calls.isEmpty()) << "the poster does not wait for delivery";
    ASSERT_FALSE(posted.expired()) << "the queued notification keeps its object";

    // Delivery happens while the main loop runs, and the loop is left as soon as the first call
    // has been recorded.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return !observer->calls.isEmpty(); }));
    ASSERT_EQ(observer->handlers(), QStringList{"didUpdate"});
    EXPECT_TRUE(observer->calls.first().onMainThread);
    EXPECT_EQ(zr::managedObject(observer->calls.first().notification), posted.lock());
    // The recorded copy of the notification still holds the object, so it has to be cleared before
    // the test can check that nothing else does.
    observer->calls.clear();
    EXPECT_TRUE(posted.expired()) << "delivered notifications let their object go";
}

TEST(ZRModelNotifications, ObserversAreHeldWeakly)
{
    ZRNotificationCenter center;
    auto observer = std::make_shared<RecordingObserver>();
    zr::addObserver(center, observer, ZRModelTypePublication);
    const auto kept = std::make_shared<RecordingObserver>();
    zr::addBasicObserver(center, kept, ZRModelTypePublication);
    // Five registrations come from addObserver and three from addBasicObserver, one for each
    // operation covered.
    ASSERT_EQ(center.observerCount(), 8);

    std::weak_ptr<RecordingObserver> weak = observer;
    // This was the last strong reference, so the observer is destroyed here while its five
    // registrations are still counted by the center.
    observer.reset();
    EXPECT_TRUE(weak.expired()) << "registration does not keep the observer alive";
    zr::postNotificationForAddingManagedObject(center, makeObject(notifiedPublicationClass()));
    EXPECT_EQ(kept->handlers(), QStringList{"didAdd"});
    // Dead registrations are dropped when a post comes across them. The add post met one of the
    // five, so 8 becomes 7, and the other four stay until their own notifications are posted.
    EXPECT_EQ(center.observerCount(), 7) << "the gone observer's add registration was dropped";

    zr::removeWeakObserver(center, kept.get());
    // Removing by address takes out all three registrations of the kept observer, so 7 becomes 4.
    // What remains belongs to the observer that is gone: import, match, update and the deletion
    // announcement.
    EXPECT_EQ(center.observerCount(), 4);
}

TEST(ZRModelNotifications, SourceAndIntentReadTheirKeys)
{
    // Builds a notification with no object and reads both values from it, so the result depends on
    // the user information alone.
    const auto read = [](const QVariantMap& info) {
        const ZRNotification n(QStringLiteral("n"), {}, info);
        return std::pair{zr::source(n), zr::intent(n)};
    };
    // A missing key reads as 0, so a reader cannot tell it apart from a stored 0.
    EXPECT_EQ(read({}), (std::pair<qint64, quint64>{0, 0}));
    EXPECT_EQ(read({{ZRManagedObjectNotificationSourceKey, 1}, {ZRManagedObjectNotificationIntentKey, 2u}}),
        (std::pair<qint64, quint64>{1, 2}));
    // The source is signed and the intent is an unsigned 64-bit value. A negative number and a bit
    // above the 32-bit range show that neither is narrowed or changes sign on the way.
    EXPECT_EQ(read({{ZRManagedObjectNotificationSourceKey, qint64(-3)},
                  {ZRManagedObjectNotificationIntentKey, quint64(1) << 40}}),
        (std::pair<qint64, quint64>{-3, quint64(1) << 40}));
    // A plain "source" entry is not read, so callers have to use the key constant.
    EXPECT_EQ(read({{QStringLiteral("source"), 5}}), (std::pair<qint64, quint64>{0, 0}));
}
