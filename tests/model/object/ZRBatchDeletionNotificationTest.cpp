/*
 * Checks how the deletion of many objects is announced: one notification carries the whole batch,
 * and observers of single deletions still get their calls object by object. Each test builds its
 * own notification centre with recorders for two model types, then compares the recorded calls as
 * text. The objects are never stored; a class and a uuid are all they need.
 */
#include "ZRFoundation/model/object/ZRBatchDeletionNotification.h"

#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "tests/model/object/TestObjectClasses.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <thread>

namespace {

using zr::test::model::entityDescription;
using zr::test::model::TestObject;

// The object keeps only a reference to its class, so the class passed in must outlive it.
std::shared_ptr<ZRManagedObject> objectOf(const ZRManagedObjectClass& objectClass, const QString& uuid)
{
    auto object = std::make_shared<TestObject>(objectClass);
    object->setUuid(uuid);
    return object;
}

// Notes each handler call as "<handler> <uuid> <batch>".
class Recorder : public ZRManagedObjectObserver {
public:
    QStringList calls;
    void didDeleteManagedObject(const ZRNotification& n) override { note("did", n); }
    void willDeleteManagedObject(const ZRNotification& n) override { note("will", n); }

private:
    void note(const char* handler, const ZRNotification& n)
    {
        const auto object = zr::managedObject(n);
        // The flag prints as 1 or 0, so "will P1 1" is the announcement of P1 from a batch.
        calls.append(QStringLiteral("%1 %2 %3")
                         .arg(QLatin1String(handler), object ? object->uuid() : QStringLiteral("?"))
                         .arg(zr::isBatchDeletion(n)));
    }
};

// Registers itself by address and is captured by the lambda, so it must not be moved or copied.
struct Observed {
    ZRNotificationCenter center;
    std::shared_ptr<Recorder> publications = std::make_shared<Recorder>();
    std::shared_ptr<Recorder> files = std::make_shared<Recorder>();
    QList<ZRNotification> batches;

    Observed()
    {
        zr::addObserver(center, publications, ZRModelTypePublication, QStringLiteral("delete"));
        zr::addAnnouncementObserver(center, publications, ZRModelTypePublication, QStringLiteral("delete"));
        // Files get no announcement observer, which lets a test show that a "will" call reaches
        // only those who registered for it.
        zr::addObserver(center, files, ZRModelTypePDF, QStringLiteral("delete"));
        center.addObserver(this, ZRTomelyDidDeleteManagedObjectsNotification, {},
            [this](const ZRNotification& n) { batches.append(n); });
    }
};

const ZRManagedObjectClass& publicationClass()
{
    // A function-local static gives one class object that lives until the program ends, as the
    // references held by the test objects require.
    static const ZRManagedObjectClass c(entityDescription("ZRPublication", ZRModelTypePublication));
    return c;
}

const ZRManagedObjectClass& fileClass()
{
    static const ZRManagedObjectClass c(entityDescription("ZRPDF", ZRModelTypePDF));
    return c;
}

} // namespace

TEST(ZRBatchDeletionNotification, OneBatchReachesItsObserversAndEveryObserverOfSingleDeletions)
{
    Observed observed;
    // The types alternate so that the test shows both the sorting by type and the kept order
    // within a type.
    const QList<std::shared_ptr<ZRManagedObject>> objects{objectOf(publicationClass(), QStringLiteral("P1")),
        objectOf(fileClass(), QStringLiteral("F1")), objectOf(publicationClass(), QStringLiteral("P2"))};

    zr::postNotificationForDeletingManagedObjects(observed.center, objects, {{QStringLiteral("k"), 7}});

    ASSERT_EQ(observed.batches.size(), 1);
    EXPECT_EQ(zr::managedObjects(observed.batches.first()), objects);
    EXPECT_EQ(observed.batches.first().userInfo().value(QStringLiteral("k")), 7);
    // Each object's "will" comes directly before its own "did"; the announcements are not all sent
    // first.
    EXPECT_EQ(observed.publications->calls,
        (QStringList{"will P1 1", "did P1 1", "will P2 1", "did P2 1"}));
    EXPECT_EQ(observed.files->calls, (QStringList{"did F1 1"})) << "only the registered handler of the type";
}

TEST(ZRBatchDeletionNotification, APostFromAnotherThreadWaitsInTheMainQueueAsOneEntry)
{
    Observed observed;
    std::thread poster([&] {
        QList<std::shared_ptr<ZRManagedObject>> objects;
        for (int i = 0; i < 50; ++i)
            objects.append(objectOf(publicationClass(), QStringLiteral("P%1").arg(i)));
        zr::postNotificationForDeletingManagedObjects(observed.center, objects);
    });
    // The main thread runs no event loop while it joins, so a post that waited for delivery would
    // hang here.
    poster.join();
    EXPECT_TRUE(observed.publications->calls.isEmpty()) << "the poster does not wait";
    // 50 publications with a "will" and a "did" each make 100 calls, delivered only once the main
    // loop runs.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return observed.publications->calls.size() >= 100; }));
    // Still a single notification, not one for each object.
    EXPECT_EQ(observed.batches.size(), 1);
    EXPECT_EQ(zr::managedObjects(observed.batches.first()).size(), 50);
    EXPECT_EQ(observed.publications->calls.size(), 100);
}

TEST(ZRBatchDeletionNotification, AnEmptyBatchPostsNothingAndOtherNotificationsHoldNoBatch)
{
    Observed observed;
    zr::postNotificationForDeletingManagedObjects(observed.center, {});
    // A null is left out of the batch, and what remains is empty, so this posts nothing either.
    zr::postNotificationForDeletingManagedObjects(observed.center, {nullptr});
    EXPECT_TRUE(observed.batches.isEmpty());

    const auto single = objectOf(publicationClass(), QStringLiteral("P1"));
    zr::postNotificationForDeletingManagedObject(observed.center, single);
    // The single post brings only the "did" call, and its flag is 0.
    EXPECT_EQ(observed.publications->calls, (QStringList{"did P1 0"}));
    // Asking an unrelated notification for its batch gives an empty list, so handlers need no
    // check of the name first.
    EXPECT_TRUE(zr::managedObjects(ZRNotification(QStringLiteral("other"), {}, {})).isEmpty());
}
