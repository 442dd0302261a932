/*
 * Checks how new publications enter the library by way of the librarian service: after a CrossRef
 * look-up, straight away, or not at all when an announcement is to be ignored. The fixture keeps
 * the librarian suspended, so a test can first read the queue events that scheduling made and then
 * release the work with runLookUps(). The librarian hands DOIs to the fixture's CrossRef service,
 * and the requests recorded by the loopback server show which were asked for. The shared instance
 * is tested on its own, without a library.
 */
#include "ZRFoundation/files/ZRNetworkStatusController.h"
#include "ZRFoundation/files/ZRQueueController.h"
#include "ZRFoundation/files/crossref/ZRCrossRefService.h"
#include "ZRFoundation/files/librarian/ZRInkwrightController.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/object/ZRQueueEvent.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/storage/store/ZRPersistentQueueEventStoreCoordinator.h"
#include "platform/core/ZRExceptions.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/operations/ZRManualReachability.h"
#include "tests/files/crossref/CrossRefServiceLibrary.h"
#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/publications/PublicationsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;

// A library whose new publications pass through the librarian service,
// which hands DOIs to the CrossRef service of the library.
class LibrarianTest : public zr::test::crossref::CrossRefServiceLibrary {
protected:
    void SetUp() override
    {
        // Comes first, because the server, store and service used below belong to the base.
        CrossRefServiceLibrary::SetUp();
        // An answer without any record lets the look-ups end; these tests care about what is
        // asked, not about what comes back.
        server.setAnswer("/openurl/", RecordedAnswer::text(200, "text/xml", "<doi_records/>"));
        librarian = ZROperationQueueController::create<ZRInkwrightController>();
        librarian->setLibraryStore(store);
        librarian->setCrossRefService(service);
        // Held until a test lets it run, so the events can be read first.
        librarian->suspendAllOperations();
    }
    void TearDown() override
    {
        // The librarian works with the base's store and CrossRef service, so it is stopped and
        // released before the base takes them down.
        stop(librarian);
        librarian.reset();
        CrossRefServiceLibrary::TearDown();
    }

    QList<std::shared_ptr<ZRQueueEvent>> librarianEvents() const
    {
        return librarian->queueController()->queueEventsOfSubtype(ZRInkwrightController::eventSubtype);
    }
    // Runs the held look-ups and the CrossRef look-ups they schedule.
    void runLookUps()
    {
        // The order matters: the CrossRef look-ups are scheduled by the librarian's operations, so
        // waiting for the service first could find nothing to wait for.
        librarian->resumeAllOperations();
        librarian->waitUntilAllOperationsAreFinished();
        service->waitUntilAllOperationsAreFinished();
    }
    QStringList askedDOIs() const
    {
        QStringList dois;
        for (const auto& request : server.requests()) {
            const QUrlQuery query(QString::fromLatin1(request.target.split('?').value(1)));
            // Cuts off the four characters of "doi:", so "doi:10.5555/q74" becomes "10.5555/q74".
            dois.append(query.queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded).mid(4));
        }
        return dois;
    }

    std::shared_ptr<ZRInkwrightController> librarian;
};

TEST_F(LibrarianTest, OnlyLowQualityPublicationsThatAreNotPrivateAreLookedUp)
{
    // The first case lies just inside both limits (74 and 98). The second fails on quality alone
    // and the third on privacy alone, so each limit is tested by itself.
    const struct {
        qint64 quality;
        qint64 privacy;
        bool lookedUp;
    } cases[] = {{74, 98, true}, {75, 0, false}, {0, 99, false}};
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::Message() << test.quality << "/" << test.privacy);
        // The quality is built into the DOI, so the DOIs asked for at the end tell which case they
        // came from.
        const auto added = publication({{QStringLiteral("doi"), QStringLiteral("10.5555/q%1").arg(test.quality)},
            {QStringLiteral("quality"), test.quality}, {QStringLiteral("privacy_level"), test.privacy}});
        ASSERT_FALSE(added->imported_date().isValid());
        // The librarian is suspended, so events of earlier cases are still there; only the
        // difference belongs to this one.
        const qsizetype before = librarianEvents().size();
        librarian->importPublication(added);
        EXPECT_EQ(librarianEvents().size() - before, test.lookedUp ? 1 : 0);
        // Not looked up: in the library at once.
        EXPECT_EQ(added->imported_date().isValid(), !test.lookedUp);
    }
    runLookUps();
    EXPECT_EQ(askedDOIs(), QStringList{QStringLiteral("10.5555/q74")});
    // Work that has been carried out takes its event with it.
    EXPECT_TRUE(librarianEvents().isEmpty());
}

TEST_F(LibrarianTest, OfflineAdditionsGoStraightIntoTheLibrary)
{
    network->setStatus(ZRReachabilityStatus::NotReachable);
    // The shared status controller takes up the change with a delay; importing before it does
    // would still queue a look-up.
    ASSERT_TRUE(zr::test::runMainLoopUntil(
        [] { return !ZRNetworkStatusController::sharedNetworkStatusController()->networkIsReachable(); },
        std::chrono::seconds(20)));
    const auto added = publication({{QStringLiteral("doi"), QStringLiteral("10.5555/offline")}});
    librarian->importPublication(added);
    EXPECT_TRUE(librarianEvents().isEmpty());
    EXPECT_TRUE(added->imported_date().isValid());
}

TEST_F(LibrarianTest, PublicationsScheduledTogetherShareOneEvent)
{
    const auto first = publication({{QStringLiteral("title"), QStringLiteral("First")}});
    const auto second = publication({{QStringLiteral("title"), QStringLiteral("Second")}});
    // The last argument is the fallback to CrossRef, which ends up in the event's details.
    librarian->scheduleLibrarianLookupRequestForPublications({second, first}, {}, false);
    const auto events = librarianEvents();
    ASSERT_EQ(events.size(), 1);
    QStringList sorted{first->uuid(), second->uuid()};
    // The event's device_id joins the identifiers sorted without regard to case, so it does not
    // depend on the order in which the publications were handed in.
    std::sort(sorted.begin(), sorted.end(),
        [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    EXPECT_EQ(events.first()->device_id(), sorted.join(u','));
    EXPECT_EQ(events.first()->type(), 0);
    EXPECT_EQ(events.first()->operationType(), 10);
    const QVariantMap details = events.first()->details().value_or(QVariantMap());
    // The details, unlike device_id, keep the caller's order: second, then first.
    EXPECT_EQ(details.value(QStringLiteral("publications")).toStringList(), (QStringList{second->uuid(), first->uuid()}));
    EXPECT_FALSE(details.value(QStringLiteral("fallBackToCrossRef")).toBool());

    // Without the fallback, even a publication with a DOI only reaches the library.
    runLookUps();
    EXPECT_TRUE(first->imported_date().isValid());
    EXPECT_TRUE(second->imported_date().isValid());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(LibrarianTest, APublicationWithoutDOIPassesThroughIntoTheLibrary)
{
    const auto added = publication({{QStringLiteral("title"), QStringLiteral("No identifier")}});
    librarian->importPublication(added);
    // The missing DOI does not keep the publication out of the queue. It matters only when the
    // event runs: nothing is asked, and the publication enters the library.
    ASSERT_EQ(librarianEvents().size(), 1);
    runLookUps();
    EXPECT_TRUE(added->imported_date().isValid());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(LibrarianTest, OnlyLibraryAdditionsOfWorksAreLookedUp)
{
    // Made before the service listens: their own announcements pass unheard.
    const auto manuscript = publication({{QStringLiteral("manuscript"), 1}});
    const auto journal = container(-100);
    const auto temporary = ZRPublication::temporaryPublication();
    // A publication like the one below; only the source key in its announcement causes it to be
    // passed over.
    const auto replayed = publication();
    const auto work = publication();
    librarian->registerForNotifications();

    // Announcements posted on the main thread are delivered at once; the
    // service handles them in order on its scheduling queue.
    ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    for (const auto& ignored : {manuscript, journal, temporary})
        zr::postNotificationForAddingManagedObject(center, ignored);
    zr::postNotificationForAddingManagedObject(center, replayed, {{ZRManagedObjectNotificationSourceKey, 1}});
    zr::postNotificationForImportingManagedObject(center, work);
    // The empty block returns once the handlers queued before it are done, so a wrongly accepted
    // announcement would already have its event.
    librarian->schedulingQueue().sync([] { });

    const auto events = librarianEvents();
    ASSERT_EQ(events.size(), 1);
    // A device_id of one identifier shows that no other publication was added to the event.
    EXPECT_EQ(events.first()->device_id(), work->uuid());
}

TEST(LibrarianSharedInstance, OnlyATestContainerMayReplaceIt)
{
    const auto replacement = ZROperationQueueController::create<ZRInkwrightController>();
    try {
        // Must throw under the normal bundle identifier; the line after it is reached only when it
        // did not.
        ZRInkwrightController::setSharedInstance(replacement);
        ADD_FAILURE() << "replaced outside a test container";
    } catch (const ZRInvalidStateException& exception) {
        EXPECT_EQ(exception.reason(), QStringLiteral("-setSharedInstance: should not be called in production"));
    }
    ZRBundle::setMainBundleIdentifier(ZRTomelyBundleIdentifier + QStringLiteral(".test"));
    ZRInkwrightController::setSharedInstance(replacement);
    EXPECT_EQ(ZRInkwrightController::sharedInstance(), replacement);
    // Both the shared instance and the bundle identifier are global to the process, so they are
    // put back for the tests that follow.
    ZRInkwrightController::setSharedInstance(nullptr);
    ZRBundle::setMainBundleIdentifier(ZRTomelyBundleIdentifier);
}

} // namespace
