/*
 * Checks that the zr::fetch posting functions turn a fetch result into one notification with the
 * right name and entries, or into none. A recorder listens on the default centre while a table of
 * calls is run one by one, and each call is compared with what it should have posted. Two further
 * tests cover delivery to the main thread and the observer interface for PDF fetches. The centre
 * is shared by the whole process, so both listeners remove themselves when destroyed.
 */
#include "ZRFoundation/fetch/core/ZRDataFetcherNotifications.h"

#include "ZRFoundation/files/library/ZRFileController.h"
#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "ZRFoundation/model/object/ZRQueueEvent.h"
#include "platform/dispatch/ZRMainThread.h"
#include "platform/notifications/ZRNotification.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

// One notification as it was at delivery. The thread flag has to be taken inside the handler,
// since asking later would only tell which thread the test runs on.
struct Seen {
    QString name;
    QVariant object;
    QVariantMap userInfo;
    bool onMainThread = false;
};

// Records every notification posted while it lives.
class NoteRecorder {
public:
    NoteRecorder()
    {
        // The empty name and object subscribe to everything, and the prefix test then keeps only
        // fetch notifications. A count of 1 therefore means one fetch notification, whatever else
        // was posted meanwhile.
        ZRNotificationCenter::defaultCenter().addObserver(this, QString(), {}, [this](const ZRNotification& note) {
            if (note.name().startsWith(QLatin1String("ZR_Tomely_Fetch")))
                seen.append({note.name(), note.object(), note.userInfo(), zr::isMainThread()});
        });
    }
    // The handler holds a pointer to this recorder, so it must be removed before the object is
    // gone. For the same reason a recorder has to stay at the address where it was made.
    ~NoteRecorder() { ZRNotificationCenter::defaultCenter().removeObserver(this); }
    QList<Seen> seen;
};

std::shared_ptr<ZRManagedObject> notePublication()
{
    return ZRManagedObject::newObject(*ZRManagedObject::classForEntity(QStringLiteral("Publication")));
}

// A success or progress call without data posts nothing, while a failure is posted even without
// data. An entry whose value is missing is left out: no object means no uuid, no error means no
// error entry, and an empty source means no source entry. An empty list still counts as data for
// related articles, and an empty name suppresses the post altogether.
TEST(DataFetcherNotificationsTest, EachFormPostsItsNameWithTheDataAndTheEntriesGiven)
{
    const auto item = notePublication();
    const ZRError failure(QStringLiteral("ZRDataFetcherPDF"), -500, QStringLiteral("down"));
    // The content does not matter, only that the variant is valid; an empty variant in the table
    // stands for no data.
    const QVariant record = QStringLiteral("file record");
    const struct {
        const char* name;
        // The calls capture the locals above by reference and run later in the loop, so those
        // locals must stay alive until the loop is done.
        std::function<void()> post;
        const char* expectedName; // null: nothing posted
        // The exact set of entries expected, not a minimum: an extra key fails the case as much as
        // a missing one.
        QStringList keys;
    } cases[] = {
        {"CrossRef failure", [&] { zr::fetch::postDownloadFailureNotificationForCrossRefData({}, item.get(), failure); },
         "ZR_Tomely_FetchCrossRefDataDidFail_Notification", {ZRTomelyUUIDKey, ZRTomelyErrorKey}},
        {"CrossRef success", [&] { zr::fetch::postDownloadSuccessNotificationForCrossRefData(record, item.get()); },
         "ZR_Tomely_FetchCrossRefDataDidSucceed_Notification", {ZRTomelyUUIDKey}},
        {"success without data", [&] { zr::fetch::postDownloadSuccessNotificationForCrossRefData({}, item.get()); },
         nullptr, {}},
        {"search success", [&] { zr::fetch::postDownloadSuccessNotificationForCrossRefSearchData(QVariantList{1}, nullptr); },
         "ZR_Tomely_FetchCrossRefSearchDataDidSucceed_Notification", {}},
        {"PDF failure without error or object", [&] { zr::fetch::postDownloadFailureNotificationForPDF(record, nullptr, {}); },
         "ZR_Tomely_FetchPDFDidFail_Notification", {}},
        {"HTML failure", [&] { zr::fetch::postDownloadFailureNotificationForHTML({}, item.get(), failure); },
         "ZR_Tomely_FetchHTMLDidFail_Notification", {ZRTomelyUUIDKey, ZRTomelyErrorKey}},
        {"web archive failure", [&] { zr::fetch::postDownloadFailureNotificationForWebarchive(record, nullptr, failure); },
         "ZR_Tomely_FetchWebarchiveDidFail_Notification", {ZRTomelyErrorKey}},
        {"PDF progress", [&] { zr::fetch::postDownloadProgressNotificationForPDF(record, item.get(), 100, 40); },
         "ZR_Tomely_FetchPDFDidProgres_Notification",
         {ZRTomelyUUIDKey, ZRTomelyProgressExpectedContentLengthKey, ZRTomelyProgressReceivedContentLengthKey}},
        {"HTML progress", [&] { zr::fetch::postDownloadProgressNotificationForHTML(record, nullptr, 10, 1); },
         "ZR_Tomely_FetchHTMLDidProgres_Notification",
         {ZRTomelyProgressExpectedContentLengthKey, ZRTomelyProgressReceivedContentLengthKey}},
        {"progress without a file", [&] { zr::fetch::postDownloadProgressNotificationForPDF({}, item.get(), 1, 1); },
         nullptr, {}},
        {"PDF success", [&] { zr::fetch::postDownloadSuccessNotificationForPDF(record, item.get()); },
         "ZR_Tomely_FetchPDFDidSucceed_Notification", {ZRTomelyUUIDKey}},
        {"HTML success", [&] { zr::fetch::postDownloadSuccessNotificationForHTML(record, nullptr); },
         "ZR_Tomely_FetchHTMLDidSucceed_Notification", {}},
        {"web archive success without a file", [&] { zr::fetch::postDownloadSuccessNotificationForWebarchive({}, nullptr); },
         nullptr, {}},
        {"metrics failure", [&] { zr::fetch::postDownloadFailureNotificationForAltmetricsData({}, item.get(), failure); },
         "ZR_Tomely_FetchAltmetricsDataDidFail_Notification", {ZRTomelyUUIDKey, ZRTomelyErrorKey}},
        {"metrics success without a record", [&] { zr::fetch::postDownloadSuccessNotificationForAltmetricsData({}, item.get()); },
         nullptr, {}},
        {"an empty name", [&] { zr::fetch::postDownloadFailureNotification(QString(), record, item.get(), failure); },
         nullptr, {}},
        {"related articles", [&] { zr::fetch::postSuccessNotificationForFetchingRelatedArticles(item.get(), QVariantList{}, true, QStringLiteral("gov.nih.nlm.ncbi.pubmed")); },
         "ZR_Tomely_FetchRelatedArticlesDidSucceed_Notification",
         {ZRTomelyDataRetrievedFromCacheKey, ZRTomelyOperationSourceKey, ZRTomelyUUIDKey}},
        {"related articles failure without a source", [&] { zr::fetch::postFailureNotificationForFetchingRelatedArticles(item.get(), {}, false, QString(), failure); },
         "ZR_Tomely_FetchRelatedArticlesDidFail_Notification",
         {ZRTomelyDataRetrievedFromCacheKey, ZRTomelyErrorKey, ZRTomelyUUIDKey}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new recorder for each case starts with an empty list, so posts from earlier cases
        // cannot be counted here. It must exist before the call, as a notification is not repeated
        // for late listeners.
        NoteRecorder recorder;
        c.post();
        if (!c.expectedName) {
            EXPECT_TRUE(recorder.seen.isEmpty());
            continue;
        }
        // The count is read straight after the call, without running the main loop, so a post made
        // on the main thread has to be delivered before it returns. Stopping on a mismatch also
        // keeps first() off an empty list.
        ASSERT_EQ(recorder.seen.size(), 1);
        const Seen& seen = recorder.seen.first();
        // Names are compared letter by letter, including DidProgres with a single s, so respelling
        // one in the posting code fails here.
        EXPECT_EQ(seen.name, QString::fromLatin1(c.expectedName));
        QStringList keys = seen.userInfo.keys();
        QStringList expected = c.keys;
        // Sorting both sides lets the table give its keys in any order.
        keys.sort();
        expected.sort();
        EXPECT_EQ(keys, expected);
        // Whether the entry should be there was settled by the key comparison; this checks only
        // its value.
        if (seen.userInfo.contains(ZRTomelyUUIDKey))
            EXPECT_EQ(seen.userInfo.value(ZRTomelyUUIDKey).toString(), item->uuid());
        if (seen.userInfo.contains(ZRTomelyErrorKey))
            EXPECT_EQ(seen.userInfo.value(ZRTomelyErrorKey).value<ZRError>(), failure);
    }
}

TEST(DataFetcherNotificationsTest, APostFromAnotherThreadArrivesOnTheMainThread)
{
    NoteRecorder recorder;
    std::thread poster([] {
        zr::fetch::postDownloadProgressNotificationForPDF(QStringLiteral("file"), nullptr, 1000, 250);
    });
    // The main thread is blocked in this join, so the posting call must not wait for delivery, or
    // neither thread could go on.
    poster.join();
    // After the join the notification may still be waiting for the main loop, so the loop is run
    // until it arrives. The handler then runs on this thread, which is why the list needs no lock.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return !recorder.seen.isEmpty(); }));
    EXPECT_TRUE(recorder.seen.first().onMainThread);
    EXPECT_EQ(recorder.seen.first().userInfo.value(ZRTomelyProgressReceivedContentLengthKey).toLongLong(), 250);
}

class PDFWatcher : public ZRPDFFetcherNotificationObserver {
public:
    // The watcher is registered by its address, so the registration must end before the object
    // does.
    ~PDFWatcher() override { ZRNotificationCenter::defaultCenter().removeObserver(this); }
    void didFailToFetchPDF(const ZRNotification&) override { calls.append(QStringLiteral("fail")); }
    void didProgressToFetchPDF(const ZRNotification&) override { calls.append(QStringLiteral("progress")); }
    void didSucceedToFetchPDF(const ZRNotification&) override { calls.append(QStringLiteral("succeed")); }
    QStringList calls;
};

TEST(DataFetcherNotificationsTest, AnObserverHearsItsKindsNotifications)
{
    PDFWatcher watcher;
    zr::fetch::addPDFFetcherObserver(&watcher);
    const QVariant file = QStringLiteral("file");
    zr::fetch::postDownloadProgressNotificationForPDF(file, nullptr, 2, 1);
    // This carries the same file but belongs to HTML, so the PDF watcher must not hear it. Four
    // posts therefore give three calls, in the order posted.
    zr::fetch::postDownloadSuccessNotificationForHTML(file, nullptr);
    zr::fetch::postDownloadSuccessNotificationForPDF(file, nullptr);
    zr::fetch::postDownloadFailureNotificationForPDF(file, nullptr, {});
    EXPECT_EQ(watcher.calls, (QStringList{QStringLiteral("progress"), QStringLiteral("succeed"), QStringLiteral("fail")}));
}

} // namespace
