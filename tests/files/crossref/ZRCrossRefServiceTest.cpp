/*
 * Runs CrossRef look-ups against a loopback HTTP server and checks what reaches the observer, the
 * stored publication and the queue events. A test sets the server's answer, saves a publication,
 * schedules a look-up with a recording observer and runs the main loop until the observer has
 * heard the end. Merged values are read only after an empty block has passed through the service's
 * post queue, because the merge is dispatched there. Whether work is finished or kept for later
 * shows in the number of queue events that still wait.
 */
#include "ZRFoundation/files/crossref/ZRCrossRefService.h"
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/files/ZRNetworkStatusController.h"
#include "ZRFoundation/files/ZRQueueController.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/object/ZRQueueEvent.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/storage/store/ZRPersistentQueueEventStoreCoordinator.h"
#include "platform/core/ZRLocked.h"
#include "platform/operations/ZRManualReachability.h"
#include "tests/files/crossref/CrossRefServiceLibrary.h"
#include "tests/files/crossref/CrossRefTestSupport.h"
#include "tests/model/publication/IdentityTestSupport.h"
#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/publications/PublicationsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <mutex>

namespace {

using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;
using zr::test::crossref::fixture;

// What the service tells about each look-up.
class RecordingObserver : public ZRCrossRefOperationObserver {
public:
    void crossRefOperationDidStart(const std::shared_ptr<ZRCrossRefOperation>&) override
    {
        add(QStringLiteral("start"));
    }
    void crossRefOperationDidFinish(const std::shared_ptr<ZRCrossRefOperation>&) override
    {
        add(QStringLiteral("finish"));
    }
    void crossRefOperationDidFail(const std::shared_ptr<ZRCrossRefOperation>&) override { add(QStringLiteral("fail")); }
    // Hands out a copy, so a test can search the list while a callback appends to it.
    QStringList events() const { return zr::lockedValue(m_mutex, m_events); }

private:
    void add(const QString& event)
    {
        const std::lock_guard lock(m_mutex);
        m_events.append(event);
    }
    mutable std::mutex m_mutex;
    QStringList m_events;
};

// Adds a saved publication, a blocking look-up and a count of waiting events to the library
// fixture. The observer only ever gathers events, so a test that runs a second look-up must put a
// new one in place first; otherwise lookUp() would return at once on the old end event.
class CrossRefServiceTest : public zr::test::crossref::CrossRefServiceLibrary {
protected:
    // A stored publication already in the library.
    std::shared_ptr<ZRPublication> stored(const QVariantMap& values)
    {
        auto made = publication(values);
        // Set before save(), so that the date is stored with the row and survives a later
        // revert().
        made->setImported_date(QDateTime::currentDateTimeUtc());
        EXPECT_TRUE(made->save());
        return made;
    }

    // Schedules the look-up and waits until the observer heard its end.
    void lookUp(const std::shared_ptr<ZRPublication>& target)
    {
        // A fatal assertion in here ends only this helper, not the test that called it.
        ASSERT_TRUE(service->scheduleCrossRefOperationForManagedObject(target, observer));
        ASSERT_TRUE(zr::test::runMainLoopUntil(
            [&] {
                // Either end stops the wait; a test that needs a particular one must check the
                // last event itself.
                return observer->events().contains(QStringLiteral("finish"))
                    || observer->events().contains(QStringLiteral("fail"));
            },
            std::chrono::seconds(60)));
    }

    qsizetype waitingEvents() const
    {
        return service->queueController()->queueEventsOfSubtype(ZRCrossRefService::eventSubtype).size();
    }

    std::shared_ptr<RecordingObserver> observer = std::make_shared<RecordingObserver>();
};

TEST_F(CrossRefServiceTest, AStoredPublicationGetsItsRecordLookedUp)
{
    server.setAnswer("/openurl/", RecordedAnswer::text(200, "text/xml", fixture("journal-article")));
    const auto target = stored({{QStringLiteral("doi"), QStringLiteral("10.5555/jpex.2010.12.3.101")}});
    // The operation is kept in hand because its record and DOI are read after it has ended.
    const auto operation = std::dynamic_pointer_cast<ZRCrossRefOperation>(
        service->scheduleCrossRefOperationForPublicationWithUUID(target->uuid(), observer));
    ASSERT_TRUE(operation);
    ASSERT_TRUE(zr::test::runMainLoopUntil(
        [&] { return observer->events().contains(QStringLiteral("finish")); }, std::chrono::seconds(60)));
    // Comparing the whole list also rules out a second start or an extra failure.
    EXPECT_EQ(observer->events(), (QStringList{QStringLiteral("start"), QStringLiteral("finish")}));
    ASSERT_TRUE(operation->crossRefPublication);
    EXPECT_EQ(operation->crossRefPublication->title(), QStringLiteral("Effects of Arabidopsis roots on H2O uptake"));
    EXPECT_TRUE(operation->crossRefPublication->matched());
    EXPECT_EQ(operation->doi, target->doi());
    ASSERT_EQ(server.requests().size(), 1);
    // The query is the part after the '?'. Without one, value(1) yields an empty string and the id
    // check fails instead of the test reading out of range.
    const QUrlQuery query(QString::fromLatin1(server.requests().first().target.split('?').value(1)));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded), QStringLiteral("doi:") + target->doi());
    // The finished work leaves no queue event behind.
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return waitingEvents() == 0; }, std::chrono::seconds(30)));
}

TEST_F(CrossRefServiceTest, TheRecordIsMergedIntoTheStoredPublicationUnderItsQualityAndAnnounced)
{
    // A publication nobody vouched for takes CrossRef's values over its own;
    // one of quality 75 or more only has its gaps filled.
    const struct {
        // The title is the expected one after the merge; both cases start with the same typed
        // title, so the quality alone decides which survives.
        qint64 quality;
        QString title;
    } cases[] = {
        {10, QStringLiteral("Effects of Arabidopsis roots on H2O uptake")},
        {80, QStringLiteral("A title the user typed")},
    };
    server.setAnswer("/openurl/", RecordedAnswer::text(200, "text/xml", fixture("journal-article")));
    for (const auto& test : cases) {
        SCOPED_TRACE(test.quality);
        observer = std::make_shared<RecordingObserver>();
        // Must exist before the look-up starts, or the announcement of the merge would be missed.
        zr::test::publication::UpdateRecorder updates;
        const auto target = stored({{QStringLiteral("doi"), QStringLiteral("10.5555/jpex.2010.12.3.101")},
            {QStringLiteral("title"), QStringLiteral("A title the user typed")},
            {QStringLiteral("quality"), test.quality}});
        lookUp(target);
        // The merge was dispatched before the look-up ended; a later block on
        // the same serial queue runs after it.
        service->postQueue().sync([] {});

        // What the database holds, not only the loaded object.
        const auto reloaded = target;
        // This is the same object under a second name; revert() replaces its loaded values by the
        // stored ones.
        reloaded->revert();
        EXPECT_EQ(reloaded->title(), test.title);
        // Neither publication had a volume, so the gap is filled at both qualities.
        EXPECT_EQ(reloaded->volume(), QStringLiteral("12"));
        // The merge sets the quality whichever title won: 10 is raised to 75 and 80 is lowered to
        // it.
        EXPECT_EQ(reloaded->quality(), 75);
        EXPECT_EQ(reloaded->source(), ZRExternalIDSourceCrossref);
        ASSERT_EQ(reloaded->matches().size(), 1);
        EXPECT_EQ(reloaded->matches().first().toMap().value(QStringLiteral("volume")).toString(), QStringLiteral("12"));
        // The merge does not claim the user's match.
        EXPECT_FALSE(reloaded->matched());

        const auto announced = updates.updatesOf(target->uuid());
        ASSERT_FALSE(announced.isEmpty());
        const QVariantMap info = announced.last().userInfo;
        EXPECT_EQ(info.value(ZRTomelySourceKey).toString(), ZRExternalIDSourceCrossref);
        EXPECT_TRUE(info.value(ZRTomelyPropertyKey).toStringList().contains(QStringLiteral("volume")));
        // Only changed properties are announced: the title is listed for quality 10, where it was
        // replaced, and not for 80, where it was kept.
        EXPECT_EQ(info.value(ZRTomelyPropertyKey).toStringList().contains(QStringLiteral("title")), test.quality < 75);
    }
}

TEST_F(CrossRefServiceTest, AnUnreliableRecordLeavesThePublicationAsItWas)
{
    // The record holds a DOI and nothing else. It parses, so the look-up finishes rather than
    // fails, but it is too thin to count as reliable.
    server.setAnswer("/openurl/",
        RecordedAnswer::text(200, "text/xml",
            "<doi_records><doi_record><crossref><journal><journal_article>"
            "<doi_data><doi>10.5555/thin</doi></doi_data></journal_article></journal></crossref></doi_record></"
            "doi_records>"));
    const auto target = stored({{QStringLiteral("doi"), QStringLiteral("10.5555/thin")},
        {QStringLiteral("title"), QStringLiteral("Kept")}, {QStringLiteral("quality"), 10}});
    // Scheduled by hand instead of through lookUp(), because the operation's record is checked
    // below.
    const auto operation = std::dynamic_pointer_cast<ZRCrossRefOperation>(
        service->scheduleCrossRefOperationForManagedObject(target, observer));
    ASSERT_TRUE(operation);
    ASSERT_TRUE(zr::test::runMainLoopUntil(
        [&] { return observer->events().contains(QStringLiteral("finish")); }, std::chrono::seconds(60)));
    ASSERT_TRUE(operation->crossRefPublication);
    ASSERT_FALSE(operation->crossRefPublication->hasReliableMetadata());
    // Anything dispatched to the post queue has run once a later block there does.
    service->postQueue().sync([] {});
    // Drops the loaded values, so the checks would also notice a merge that was written to the
    // database.
    target->revert();
    EXPECT_EQ(target->title(), QStringLiteral("Kept"));
    EXPECT_EQ(target->quality(), 10);
    EXPECT_TRUE(target->matches().isEmpty());
}

TEST_F(CrossRefServiceTest, MatchedOrEditedPublicationsAreNotLookedUp)
{
    for (const char* flag : {"matched", "marked_edited"}) {
        SCOPED_TRACE(flag);
        observer = std::make_shared<RecordingObserver>();
        // Each flag is tried alone, which shows that either one is enough to stop the look-up.
        const auto target = stored({{QStringLiteral("doi"), QStringLiteral("10.5555/x")}, {QLatin1String(flag), 1}});
        lookUp(target);
        // The operation still runs to an end that the observer hears; it just sends no request.
        EXPECT_TRUE(server.requests().isEmpty());
        // A merge would have left the quality at 75.
        EXPECT_NE(target->quality(), 75);
    }
}

TEST_F(CrossRefServiceTest, ErrorAnswersDropTheWorkAndTooManyRequestsSlowsTheServiceDown)
{
    server.setAnswer("/openurl/", RecordedAnswer::text(200, "text/xml", fixture("error")));
    // The HTTP status is 200 here; the error stands in the body, and the look-up fails because of
    // it.
    lookUp(stored({{QStringLiteral("doi"), QStringLiteral("10.5555/missing.record")}}));
    EXPECT_EQ(observer->events().last(), QStringLiteral("fail"));
    // Error 1001 cannot be cured by retrying: the work is dropped.
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return waitingEvents() == 0; }, std::chrono::seconds(30)));
    // An error about a single record leaves the pace of the service alone.
    EXPECT_DOUBLE_EQ(service->delay(), 1.0);

    observer = std::make_shared<RecordingObserver>();
    server.setAnswer("/openurl/", RecordedAnswer::text(429, "text/plain", "slow down"));
    // A delay far from the starting 1.0 makes the change visible: 600 becomes 1800, three times as
    // much.
    service->setDelay(600);
    lookUp(stored({{QStringLiteral("doi"), QStringLiteral("10.5555/busy")}}));
    EXPECT_EQ(observer->events().last(), QStringLiteral("fail"));
    // While suspended the service does not start the kept work again, so the count below stays
    // put.
    EXPECT_TRUE(service->isSuspended());
    EXPECT_DOUBLE_EQ(service->delay(), 1800);
    // The work stays for a later try.
    EXPECT_EQ(waitingEvents(), 1);
}

} // namespace
