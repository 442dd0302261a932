/*
 * Runs whole manuscript modifications on a test handler, then the repair of citation fields that
 * such a modification can call for. An operation is started on the main thread, its work runs on a
 * worker, and the main loop has to turn until the handler is free again. The run counter, the
 * handler's status text, the test document and the recorded announcements show what happened in
 * between. The repair tests skip the start: they raise the modifying flag themselves, call the
 * repair directly and read which fields the document was told to delete.
 */
#include "tests/manuscripts/engine/TestDocument.h"

#include "ZRFoundation/model/publication/ZRPublication.h"
#include "platform/operations/ZRManualClock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <QProcess>

#include <atomic>
#include <future>

namespace zr::test::manuscripts {
namespace {

using namespace std::chrono_literals;

class ManuscriptModification : public ManuscriptLibrary {
protected:
    // An operation that counts its runs and, when asked, waits for `release`.
    ZRAppHandler::Operation counting(bool wait = false)
    {
        // The work keeps a pointer to the fixture, so a started operation has to end before the
        // fixture goes. The tests see to that by waiting until the handler is free.
        ZRAppHandler::Operation operation;
        operation.name = QStringLiteral("insertBibliography");
        operation.statusText = QStringLiteral("Inserting bibliography...");
        operation.work = [this, wait](ZRAppHandler& worker) {
            // Counted first, so a run that then blocks on the promise is already visible in the
            // count.
            ++runs;
            EXPECT_EQ(worker.modificationStatusString(), QStringLiteral("Inserting bibliography..."));
            // A promise hands out its future once. An operation with `wait` set can therefore run
            // a single time per fixture; a second run would throw from get_future().
            if (wait)
                release.get_future().wait();
        };
        return operation;
    }

    // Turns the main loop while it waits instead of blocking it. The result tells whether the
    // handler became free in time, so callers assert on it before they read anything the run left
    // behind.
    bool waitUntilFree()
    {
        return zr::test::runMainLoopUntil([&] { return !handler->isModifyingManuscript(); });
    }

    // Atomic because the work raises it away from the main thread while the tests read it there.
    std::atomic<int> runs{0};
    std::promise<void> release;
};

TEST_F(ManuscriptModification, ANewDocumentBecomesAPermanentManuscriptAndIsAnnouncedTwice)
{
    ASSERT_TRUE(handler->startManuscriptModification(counting()));
    EXPECT_TRUE(handler->isModifyingManuscript());
    // Starting a modification also raises the flag that asks a running query to stop. Nobody
    // called cancel() here.
    EXPECT_TRUE(handler->cancelQueryingManuscript());
    ASSERT_TRUE(waitUntilFree());
    EXPECT_EQ(runs, 1);
    const auto record = handler->manuscript();
    ASSERT_TRUE(record);
    // A permanent record is no search result; that flag marks the placeholders.
    EXPECT_FALSE(record->searchresult());
    EXPECT_TRUE(record->lastread_date().isValid());
    // The last status text stays after the run; it is not cleared when the handler becomes free.
    EXPECT_EQ(handler->modificationStatusString(), QStringLiteral("Finishing..."));
    // Prepare announces the new record, finalize again while it is newly added.
    ASSERT_TRUE(announcements->waitFor(2));
    EXPECT_EQ(announcements->lines(),
        (QStringList{QStringLiteral("DidAddPublication %1").arg(record->uuid()),
            QStringLiteral("DidAddPublication %1").arg(record->uuid())}));
    // The embedded record was refreshed after the work.
    EXPECT_EQ(document->info, QStringLiteral("<info><style id=\"apa\"/><format class=\"1\"/></info>"));

    // A record no longer newly added gets the update announcement.
    record->setNewly_added(false);
    ASSERT_TRUE(record->save());
    ASSERT_TRUE(handler->startManuscriptModification(counting()));
    ASSERT_TRUE(waitUntilFree());
    // The recorded lines add up over the test: two from the first run, so the second run's line is
    // the third.
    ASSERT_TRUE(announcements->waitFor(3));
    EXPECT_EQ(announcements->lines().last(), QStringLiteral("DidUpdatePublication %1").arg(record->uuid()));
    EXPECT_EQ(runs, 2);
}

TEST_F(ManuscriptModification, ASecondEntryWhileOneRunsIsIgnored)
{
    // The first operation blocks in its work until the promise is set, so the handler is certain
    // to be busy when the second start comes.
    ASSERT_TRUE(handler->startManuscriptModification(counting(true)));
    EXPECT_FALSE(handler->startManuscriptModification(counting()));
    // Has to come before the wait below, since the worker would otherwise stay blocked and the
    // handler would never become free.
    release.set_value();
    ASSERT_TRUE(waitUntilFree());
    // A second operation that had been queued instead of dropped would get its turn in these 50 ms
    // and bring the count to 2.
    zr::test::runMainLoopFor(50ms);
    EXPECT_EQ(runs, 1);
}

TEST_F(ManuscriptModification, NothingRunsOnAFormattedCopy)
{
    // There is no record yet, and the plain operation is refused all the same: its test for a
    // formatted copy does not depend on one.
    handler->setFormattedVersion(true);
    EXPECT_FALSE(handler->startManuscriptModification(counting()));
    EXPECT_FALSE(handler->isModifyingManuscript());
    // The citation entries test it only while there is a record.
    auto citing = counting();
    citing.formattedCopyTestNeedsRecord = true;
    citing.onGlobalQueue = true;
    ASSERT_TRUE(handler->startManuscriptModification(citing));
    ASSERT_TRUE(waitUntilFree());
    EXPECT_EQ(runs, 1);
    // The first run left a record behind, so the very same operation is now refused.
    EXPECT_FALSE(handler->startManuscriptModification(citing));
}

TEST_F(ManuscriptModification, EntriesAreForTheMainThreadOnly)
{
    const zr::test::LogCapture log;
    // The async policy forces another thread; a deferred call would run on the main thread inside
    // get(). The main thread blocks here meanwhile, so the refusal has to come without any turn of
    // the main loop.
    const bool started = std::async(std::launch::async, [&] { return handler->startManuscriptModification(counting()); }).get();
    EXPECT_FALSE(started);
    EXPECT_FALSE(handler->isModifyingManuscript());
    // The logged method name is the operation's `name`, not that of the start method.
    EXPECT_EQ(log.count(QStringLiteral("The method insertBibliography should ONLY be called on the main thread")), 1);
}

TEST_F(ManuscriptModification, CancelWhileAScanRunsEndsTheWaitAndDoesNoWork)
{
    // Time on this clock moves only through advance(), so the test decides when the worker wakes.
    const auto clock = std::make_shared<ZRManualClock>();
    handler->setClock(clock);
    // The flag is set by hand and no scan is behind it, so nothing but cancel() can end the
    // worker's wait.
    handler->setQueryingManuscript(true);
    ASSERT_TRUE(handler->startManuscriptModification(counting()));
    // The worker polls the scan every 0.1 seconds.
    ASSERT_TRUE(clock->waitForSleepers(1, 5s));
    clock->advance(100ms);
    // A sleeper after the advance means that the worker woke, found the scan still running and
    // went back to sleep.
    ASSERT_TRUE(clock->waitForSleepers(1, 5s));
    EXPECT_TRUE(handler->isModifyingManuscript());
    handler->cancel();
    // The worker is asleep when cancel() is called, so one more tick is needed before it can
    // notice.
    clock->advance(100ms);
    ASSERT_TRUE(waitUntilFree());
    EXPECT_EQ(runs, 0);
    // The wait for the scan comes before the record is made, so a cancelled wait leaves no record.
    EXPECT_FALSE(handler->manuscript());
    EXPECT_FALSE(document->info);
    // The host still hears of it from finalize.
    ASSERT_TRUE(announcements->waitFor(1));
    // Without a record the uuid is empty, which leaves the trailing space, and the update name is
    // used.
    EXPECT_EQ(announcements->lines(), QStringList{QStringLiteral("DidUpdatePublication ")});
}

TEST_F(ManuscriptModification, TheAnnouncementsGoOverTheBusUnderTheirNames)
{
    QProcess monitor;
    monitor.start(QStringLiteral("dbus-monitor"),
        {QStringLiteral("--session"),
            QStringLiteral("type='signal',interface='%1'").arg(ZRDistributedNotificationCenter::busInterface)});
    ASSERT_TRUE(monitor.waitForStarted(10000));
    ASSERT_TRUE(center->isConnected());
    // Its match rule is in place once it shows a probe of ours.
    QByteArray seen;
    // Bounds the loop: 100 probes with up to 100 ms of waiting after each, so about 10 seconds at
    // most.
    int probes = 0;
    while (!seen.contains("ZRManuscriptMonitorProbe") && probes < 100) {
        // Posted anew in each round, because a signal sent before the monitor listens is lost to
        // it.
        center->post(QStringLiteral("ZRManuscriptMonitorProbe"));
        ++probes;
        monitor.waitForReadyRead(100);
        seen += monitor.readAll();
    }
    ASSERT_TRUE(seen.contains("ZRManuscriptMonitorProbe"));
    ASSERT_TRUE(handler->startManuscriptModification(counting()));
    ASSERT_TRUE(waitUntilFree());
    const QString uuid = handler->manuscript()->uuid();
    // Makes the second run announce an update, so both names are seen: two additions from the
    // first run, one update from this one.
    handler->manuscript()->setNewly_added(false);
    ASSERT_TRUE(handler->startManuscriptModification(counting()));
    ASSERT_TRUE(waitUntilFree());
    // Other test programs share the bus: the signals that carry this
    // record's uuid, by name.
    const auto ours = [&] {
        QStringList names;
        // Splitting at the start of a signal gives one block per message, so a uuid and a name
        // count together only if the same signal carries both.
        for (const QString& signal : QString::fromUtf8(seen).split(QStringLiteral("\nsignal "))) {
            if (!signal.contains(QStringLiteral("string \"%1\"").arg(uuid)))
                continue;
            // The middle part of the matching name is kept:
            // "ZRQuotivaApp_DidAddPublication_Notification" gives "DidAddPublication".
            for (const QString& name : {QStringLiteral("ZRQuotivaApp_DidAddPublication_Notification"),
                     QStringLiteral("ZRQuotivaApp_DidUpdatePublication_Notification")})
                if (signal.contains(QStringLiteral("string \"%1\"").arg(name)))
                    names.append(name.section(u'_', 1, 1));
        }
        return names;
    };
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] {
        monitor.waitForReadyRead(50);
        seen += monitor.readAll();
        // Three is enough to stop waiting; the exact list is compared after the monitor has ended.
        return ours().size() >= 3;
    }, 10s));
    // The monitor does not end by itself, so it is killed and then waited for.
    monitor.kill();
    monitor.waitForFinished(5000);
    EXPECT_EQ(ours(), (QStringList{QStringLiteral("DidAddPublication"), QStringLiteral("DidAddPublication"),
                          QStringLiteral("DidUpdatePublication")}));
}

// --- The repair of citation fields

class FieldRepair : public ManuscriptLibrary {
protected:
    // The base class comes first, as it provides the handler. An idle handler answers
    // shouldCancel() with true, so a repair called without a started modification needs the flag
    // raised here.
    void SetUp() override
    {
        ManuscriptLibrary::SetUp();
        handler->setModifyingManuscript(true);
    }
};

TEST_F(FieldRepair, OverlappingAndEmptyFieldsAreDeleted)
{
    const auto a = document->addItem(QStringLiteral("A"), QStringLiteral("One "), QStringLiteral("(A 2001)"), QStringLiteral("<citation/>"));
    const auto b = document->addItem(QStringLiteral("B"), QStringLiteral(" two "), QStringLiteral("(B 2002)"), QStringLiteral("<citation/>"));
    // C lies over the end of B.
    auto c = std::make_shared<TestItem>(*b);
    c->name = QStringLiteral("C");
    // "(B 2002)" is 8 characters long. C starts 3 characters in and covers 6, so it ends at 9, one
    // past the end of B.
    c->range = {b->range.location + 3, 6};
    document->items.append(c);
    const auto d = document->addItem(QStringLiteral("D"), QStringLiteral(" three "), QStringLiteral("(D)"), QStringLiteral("<citation/>"));
    // E has no visible text and lies over D: deleted once all the same.
    auto e = std::make_shared<TestItem>(*d);
    e->name = QStringLiteral("E");
    e->visible = QString();
    // "(D)" is 3 characters long and E covers the last two. E is at fault twice, for the overlap
    // and for its missing text, yet must appear once in the deletions.
    e->range = {d->range.location + 1, 2};
    document->items.append(e);
    // G has no visible text.
    document->addItem(QStringLiteral("G"), QStringLiteral(" five "), QString(), QStringLiteral("<citation/>"));
    // A field without metadata is no citation field.
    document->addItem(QStringLiteral("F"), QStringLiteral(" four "), QString(), QString());
    handler->fixMetadataItems();
    // From the back of the text to the front, so a deletion does not shift the fields still to be
    // deleted.
    EXPECT_EQ(document->deleted, (QStringList{QStringLiteral("G"), QStringLiteral("E"), QStringLiteral("C")}));
    // All seven items from A to G are counted, with F, which has no metadata, and the three
    // deleted ones among them.
    EXPECT_EQ(handler->citationCount(), 7u);
    EXPECT_EQ(handler->citedPublicationCount(), ZRAppHandler::pendingCount);
    EXPECT_EQ(handler->modificationStatusString(), QStringLiteral("Adjusting inconsistent citations..."));
    Q_UNUSED(a);
}

TEST_F(FieldRepair, FieldsInNotesAreJudgedByTheirOwnPlace)
{
    // The main text's fields come first from the handler, the notes' after;
    // the note lies between A and the overlapping pair C, D.
    document->addItem(QStringLiteral("A"), QStringLiteral("Start "), QStringLiteral("(A 2001)"), QStringLiteral("<citation/>"));
    document->addNote(QStringLiteral("note 1"), QStringLiteral(" middle"), false,
        {{QStringLiteral("B"), QStringLiteral("(B 2002)"), QStringLiteral("<citation/>")}});
    const auto c = document->addItem(QStringLiteral("C"), QStringLiteral(" end "), QStringLiteral("(C 2003)"), QStringLiteral("<citation/>"));
    auto d = std::make_shared<TestItem>(*c);
    d->name = QStringLiteral("D");
    // D covers characters 2 to 6 of the 8 in "(C 2003)", so it lies wholly inside C.
    d->range = {c->range.location + 2, 4};
    document->items.append(d);
    handler->fixMetadataItems();
    // D overlaps C and goes; the sound field B in the note stays.
    EXPECT_EQ(document->deleted, QStringList{QStringLiteral("D")});
    ASSERT_EQ(document->containers.first()->items.size(), 1);
}

TEST_F(FieldRepair, KnownCountsStayAndACancelledRepairDeletesNothing)
{
    document->addItem(QStringLiteral("A"), QStringLiteral("x "), QString(), QStringLiteral("<citation/>"));
    document->addItem(QStringLiteral("B"), QStringLiteral("y "), QString(), QStringLiteral("<citation/>"));
    handler->setCitationCount(9);
    handler->setCitedPublicationCount(4);
    // Both fields lack visible text and would be deleted, so an empty list below is due to the
    // cancel flag alone.
    handler->setCancelModifyingManuscript(true);
    handler->fixMetadataItems();
    EXPECT_TRUE(document->deleted.isEmpty());
    // Counts that are already known are kept; in the first repair test, where none were set, the
    // field count was filled in.
    EXPECT_EQ(handler->citationCount(), 9u);
    EXPECT_EQ(handler->citedPublicationCount(), 4u);
    handler->setCancelModifyingManuscript(false);
    handler->fixMetadataItems();
    EXPECT_EQ(document->deleted, (QStringList{QStringLiteral("B"), QStringLiteral("A")}));
}

} // namespace
} // namespace zr::test::manuscripts
