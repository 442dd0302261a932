#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/publications/ZRCrossRefMatchClient.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "tests/platform/dispatch/DispatchTestSupport.h"
#include "tests/publications/PublicationsTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <QHash>

#include <condition_variable>
#include <set>
#include <thread>

namespace zr::test::publications {
namespace {

// CrossRef as a script: the DOIs each reference finds, the records each DOI
// gives, and what was asked.
class ScriptedCrossRef : public ZRCrossRefMatchClient {
public:
    QStringList matchingDOIsForReference(const QString& reference) override
    {
        // Recorded before the lookup, so a reference without a scripted answer still counts as
        // searched; it gets an empty list.
        searched.append(reference);
        return doisByReference.value(reference);
    }
    // Builds new temporary records on each call, so a caller can change one without altering the
    // script. A DOI with no entry gives an empty list, which is also how the FailedRequest case
    // presents a failure.
    QList<std::shared_ptr<ZRPublication>> newPublicationsForDOI(const QString& doi) override
    {
        fetched.append(doi);
        QList<std::shared_ptr<ZRPublication>> records;
        for (const QVariantMap& values : recordsByDOI.value(doi)) {
            auto record = ZRPublicationsController::newTemporaryPublicationOfType(400, 400);
            // setValue takes the value first and the key second, the reverse of the map's order.
            for (auto it = values.cbegin(); it != values.cend(); ++it)
                record->setValue(it.value(), it.key());
            records.append(record);
        }
        return records;
    }
    QHash<QString, QStringList> doisByReference;
    QHash<QString, QList<QVariantMap>> recordsByDOI;
    QStringList searched;
    QStringList fetched;
};

class Matching : public PublicationsLibrary {
protected:
    // The client in place beforehand is kept so that TearDown can put it back. The reference
    // provider dereferences the first publication of the list, so it must not be called with an
    // empty one.
    void SetUp() override
    {
        PublicationsLibrary::SetUp();
        installedClient = ZRPublicationsController::crossRefMatchClient();
        ZRPublicationsController::setCrossRefMatchClient(crossRef);
        // The reference of a publication is its title here.
        ZRPublication::setReferenceStringProvider(
            [](const QList<std::shared_ptr<ZRPublication>>& list) { return list.value(0)->title(); });
    }
    // Clients and providers are set through static functions and would otherwise carry over into
    // later tests. The match source is cleared here even though just one test sets it.
    void TearDown() override
    {
        ZRPublicationsController::setCrossRefMatchClient(installedClient);
        ZRPublicationsController::setMatchSourceProvider({});
        ZRPublication::setReferenceStringProvider({});
    }
    // Leaves the doi key out altogether when none is given, so the batch has to search by
    // reference.
    std::shared_ptr<ZRPublication> titled(const QString& title, const QString& doi = {})
    {
        QVariantMap values{{QStringLiteral("title"), title}};
        if (!doi.isEmpty())
            values.insert(QStringLiteral("doi"), doi);
        return publication(values);
    }
    std::shared_ptr<ScriptedCrossRef> crossRef = std::make_shared<ScriptedCrossRef>();
    std::shared_ptr<ZRCrossRefMatchClient> installedClient;
};

TEST_F(Matching, StoppingLeavesTheRestUnmatched)
{
    const auto first = titled(QStringLiteral("One"), QStringLiteral("10.1000/one"));
    const auto second = titled(QStringLiteral("Two"), QStringLiteral("10.1000/two"));
    const auto third = titled(QStringLiteral("Three"), QStringLiteral("10.1000/three"));
    // All three DOIs have a record, so nothing but the stop can leave Two and Three unmatched.
    for (const QString& doi : {QStringLiteral("10.1000/one"), QStringLiteral("10.1000/two"), QStringLiteral("10.1000/three")})
        crossRef->recordsByDOI.insert(doi, {{{QStringLiteral("volume"), QStringLiteral("12")}}});
    LogCapture log;
    QList<quint64> seen;
    ZRPublicationsController::PublicationList unmatched;
    // The callback runs before a publication is handled: stopping at index 1 means Two is seen but
    // never fetched, and it counts with Three as the 2 unprocessed ones. The batch still returns
    // true because One was matched.
    EXPECT_TRUE(controller->autoMatchPublicationsUsingCrossRef({first, second, third}, &unmatched,
        ZRMergePolicyFillEmpty, [&](const std::shared_ptr<ZRPublication>&, quint64 index, bool* stop) {
            seen.append(index);
            *stop = index == 1;
        }));
    EXPECT_EQ(seen, QList<quint64>({0, 1}));
    EXPECT_EQ(uuidsOf(unmatched), uuidsOf(QList{second, third}));
    EXPECT_EQ(crossRef->fetched, QStringList{QStringLiteral("10.1000/one")});
    EXPECT_EQ(column(first, QStringLiteral("volume")).toString(), QStringLiteral("12"));
    EXPECT_EQ(column(first, QStringLiteral("matched")).toLongLong(), 1);
    EXPECT_EQ(log.count(QStringLiteral("Cancelling batch matching. No. of unprocessed publications: 2")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Batch matching: Couldn't match 2 publication(s): Two, Three")), 1);

    // An empty batch matches nothing and so returns false.
    EXPECT_FALSE(controller->autoMatchPublicationsUsingCrossRef({}, &unmatched, ZRMergePolicyFillEmpty));
}

// One publication through the batch: what CrossRef says, and the outcome.
struct MatchCase {
    const char* name;
    QString doi; // the publication's own
    QString title;
    bool alreadyMatched;
    QStringList found; // DOIs the search finds for the title
    QList<QVariantMap> records; // of the DOI "10.1000/found" or of the own DOI
    bool matched;
    bool searched;
    QString doiAfter;
};

class MatchOne : public Matching, public ::testing::WithParamInterface<MatchCase> { };

// Sends a single publication through the batch, so the return value and the unmatched list must
// agree: true with an empty list, or false with one entry.
TEST_P(MatchOne, OutcomeFollowsTheAnswers)
{
    const MatchCase& c = GetParam();
    const auto work = titled(c.title, c.doi);
    if (c.alreadyMatched) {
        // Has to be saved ahead of the batch, so that the publication enters it already marked.
        work->setMatched(true);
        ASSERT_TRUE(work->save());
    }
    crossRef->doisByReference.insert(c.title, c.found);
    // Records are filed under the DOI the batch should end up asking for: the publication's own,
    // or the one a search would find.
    crossRef->recordsByDOI.insert(c.doi.isEmpty() ? QStringLiteral("10.1000/found") : c.doi, c.records);
    ZRPublicationsController::PublicationList unmatched;
    EXPECT_EQ(controller->autoMatchPublicationsUsingCrossRef({work}, &unmatched, ZRMergePolicyFillEmpty), c.matched);
    EXPECT_EQ(unmatched.size(), c.matched ? 0 : 1);
    EXPECT_EQ(!crossRef->searched.isEmpty(), c.searched);
    EXPECT_EQ(column(work, QStringLiteral("doi")).toString(), c.doiAfter);
}

const QVariantMap volume{{QStringLiteral("volume"), QStringLiteral("7")}};
const QString found = QStringLiteral("10.1000/found");
// A match needs exactly one answer at each step. Two DOIs from a search leave the doi empty, and
// two records or none for the own DOI leave the publication unmatched, with no search as a
// fallback. NoReference has neither DOI nor title, so no search is made. An already matched
// publication counts as a success.
INSTANTIATE_TEST_SUITE_P(Batch, MatchOne,
    ::testing::Values(MatchCase{"OwnDOIIsNotSearched", QStringLiteral("10.1000/own"), QStringLiteral("Own"), false, {found},
                          {volume}, true, false, QStringLiteral("10.1000/own")},
        MatchCase{"SearchFindsOne", {}, QStringLiteral("Lost"), false, {found}, {volume}, true, true, found},
        MatchCase{"SearchFindsTwo", {}, QStringLiteral("Vague"), false, {found, QStringLiteral("10.1000/other")},
            {volume}, false, true, {}},
        MatchCase{"NoReference", {}, {}, false, {found}, {volume}, false, false, {}},
        MatchCase{"SeveralRecords", QStringLiteral("10.1000/own"), QStringLiteral("Own"), false, {}, {volume, volume},
            false, false, QStringLiteral("10.1000/own")},
        MatchCase{"FailedRequest", QStringLiteral("10.1000/own"), QStringLiteral("Own"), false, {}, {}, false, false,
            QStringLiteral("10.1000/own")},
        MatchCase{"AlreadyMatchedCountsWithoutChange", QStringLiteral("10.1000/own"), QStringLiteral("Own"), true, {},
            {{}}, true, false, QStringLiteral("10.1000/own")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Matching, ChosenRecordReplacesValuesButNotTheDOI)
{
    const auto target = titled(QStringLiteral("Old title"), QStringLiteral("10.1000/keep"));
    // Gives the target a stored candidate, so that the check for an empty list after the match
    // means something.
    target->setMatches({QStringLiteral("candidate")});
    ASSERT_TRUE(target->save());
    auto record = ZRPublicationsController::newTemporaryPublicationOfType(400, 400);
    record->setValue(QStringLiteral("New title"), QStringLiteral("title"));
    std::mutex mutex;
    QStringList sources;
    // Its value is never used; its address identifies the observer when adding and removing it.
    int observer = 0;
    ZRNotificationCenter::defaultCenter().addObserver(&observer,
        zr::notificationNameForManagedObject(*target, QStringLiteral("update")), {}, [&](const ZRNotification& note) {
            const std::shared_ptr<ZRManagedObject> object = zr::managedObject(note);
            // Ignores notes that carry no object or a different one. The uuid is compared, so
            // another instance of the same publication would count too.
            if (object && object->uuid() == target->uuid()) {
                const std::lock_guard lock(mutex);
                sources.append(note.userInfo().value(ZRTomelySourceKey).toString());
            }
        });
    QStringList changed;
    // No policy is passed, and the title is replaced although the target already had one.
    EXPECT_TRUE(controller->matchPublication(target, record, &changed));
    EXPECT_TRUE(changed.contains(QStringLiteral("title")));
    EXPECT_EQ(column(target, QStringLiteral("title")).toString(), QStringLiteral("New title"));
    EXPECT_EQ(column(target, QStringLiteral("doi")).toString(), QStringLiteral("10.1000/keep"));
    EXPECT_EQ(column(target, QStringLiteral("matched")).toLongLong(), 1);
    EXPECT_TRUE(target->matches().isEmpty());
    // Copies the list under the lock, so neither the waits nor the checks read it while the
    // handler appends.
    const auto heard = [&] {
        const std::lock_guard lock(mutex);
        return sources;
    };
    // The note may arrive after matchPublication returns, so the main loop has to run. Waiting
    // here, before the second match, keeps the first match's source at index 0.
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return !heard().isEmpty(); }, zr::test::generousTimeout));
    EXPECT_EQ(heard().value(0), ZRExternalIDSourceWeb) << "no search engine stands behind the record";

    // From here on the provider names a source, which must replace the web default in the next
    // note.
    ZRPublicationsController::setMatchSourceProvider([](const ZRPublication&) { return QStringLiteral("engine.x"); });
    record->setValue(QStringLiteral("Newer title"), QStringLiteral("title"));
    EXPECT_TRUE(controller->matchPublication(target, record));
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return heard().size() >= 2; }, zr::test::generousTimeout));
    EXPECT_EQ(heard().value(1), QStringLiteral("engine.x"));
    // The handler holds references to locals of this test, so it must be removed before they go
    // out of scope. The checks since it was added are all EXPECT, which don't return early and
    // skip this.
    ZRNotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(&observer));
}


// Two batches at once, each search held until the other batch searches too:
// every search and request runs on the thread of the batch that asked and
// answers that batch, so neither batch changes how the other is served.
class ConcurrentCrossRef : public ZRCrossRefMatchClient {
public:
    QStringList matchingDOIsForReference(const QString& reference) override
    {
        std::unique_lock lock(mutex);
        // References and DOIs share this map; the 10.1000/ prefix keeps their keys apart.
        threads.insert(reference, std::this_thread::get_id());
        searching.insert(std::this_thread::get_id());
        changed.notify_all();
        // Waiting releases the mutex, which lets the other batch enter and add its thread id. Ids
        // are never removed, so once two are present later searches pass straight through. The
        // timeout keeps a lone batch from hanging, and the || keeps an overlap once seen.
        overlapped = changed.wait_for(lock, zr::test::generousTimeout, [&] { return searching.size() >= 2; }) || overlapped;
        return {QStringLiteral("10.1000/") + reference};
    }
    QList<std::shared_ptr<ZRPublication>> newPublicationsForDOI(const QString& doi) override
    {
        const std::lock_guard lock(mutex);
        threads.insert(doi, std::this_thread::get_id());
        // With no record nothing can be merged, yet the DOI found by the search is still expected
        // on the publication.
        return {};
    }
    // Guards the containers and the flag below, which both batches write.
    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::thread::id> searching;
    QHash<QString, std::thread::id> threads;
    bool overlapped = false;
};

TEST_F(Matching, ConcurrentBatchesEachSearchOnTheirOwnThread)
{
    const auto client = std::make_shared<ConcurrentCrossRef>();
    // Replaces the scripted client from SetUp; TearDown restores the one installed before either.
    ZRPublicationsController::setCrossRefMatchClient(client);
    ZRPublicationsController::PublicationList first;
    ZRPublicationsController::PublicationList second;
    for (int i = 0; i < 3; ++i) {
        first.append(titled(QStringLiteral("first%1").arg(i)));
        second.append(titled(QStringLiteral("second%1").arg(i)));
    }
    std::thread::id otherThread;
    std::thread other([&] {
        // Stored from inside the thread, because after join the thread object no longer reports
        // this id.
        otherThread = std::this_thread::get_id();
        controller->autoMatchPublicationsUsingCrossRef(second, nullptr, ZRMergePolicyFillEmpty);
    });
    // Runs on the test's own thread and must start before the join: the other batch's first search
    // is waiting for a second searcher.
    controller->autoMatchPublicationsUsingCrossRef(first, nullptr, ZRMergePolicyFillEmpty);
    other.join();
    EXPECT_TRUE(client->overlapped);
    // Both batches have ended by now, so the client's fields are read without its mutex. For i =
    // 0, first0 must have been searched on this thread and hold 10.1000/first0, while second0 and
    // the request for 10.1000/second0 belong to the other thread.
    for (int i = 0; i < 3; ++i) {
        const QString a = QStringLiteral("first%1").arg(i);
        const QString b = QStringLiteral("second%1").arg(i);
        EXPECT_EQ(client->threads.value(a), std::this_thread::get_id()) << a.toStdString();
        EXPECT_EQ(client->threads.value(b), otherThread) << b.toStdString();
        // Each batch took the DOI its own search found and asked for its record.
        EXPECT_EQ(column(first.at(i), QStringLiteral("doi")).toString(), QStringLiteral("10.1000/") + a);
        EXPECT_EQ(column(second.at(i), QStringLiteral("doi")).toString(), QStringLiteral("10.1000/") + b);
        EXPECT_EQ(client->threads.value(QStringLiteral("10.1000/") + b), otherThread);
    }
}

} // namespace
} // namespace zr::test::publications
