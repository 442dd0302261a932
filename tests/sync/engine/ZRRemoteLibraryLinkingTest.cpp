/*
 * Tests how the engine links a remote to the local library: browsing it, finding or adopting a
 * library there, setting up sync, storing the account name and unlinking. The tests pass
 * completions that fill a promise, and awaited runs the event loop until the answer is there. Side
 * effects are then read from the user defaults, the delegate's counters, notification counts and
 * the files in remoteFolder. Tests that need a failing remote or chosen account names use
 * ScriptedRemote, the others the fixture's remote. Observers and starting values have to be in
 * place before the engine is called.
 */
#include "ZRFoundation/sync/engine/ZRRemoteLibraryManager.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/operations/ZROperationQueue.h"
#include "tests/sync/engine/EngineTestSupport.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <future>

namespace {

using namespace zr::test::engine;

// A remote that answers every request with the given error, or with the
// account names in turn.
class ScriptedRemote final : public ZRSymmetricFileAccessController {
public:
    // Handed to the completion of every metadata request, which never carries any metadata,
    // whatever the error is.
    ZRError metadataError;
    QString readingPath = QStringLiteral("/Library");
    // Used up from the front, one name for each request. Once the list is empty, a request is
    // answered with a null name and still no error.
    QStringList accountNames;

    QString identifier() const override { return QStringLiteral("Scripted"); }
    QString remoteLibraryPath() const override { return readingPath; }
    void loadMetadataForRemoteFilePath(const QString&, ZRMetadataCompletion completion) override
    {
        // The completion runs inside the call, before it returns, so code under test sees the
        // answer at once on the same thread.
        completion(std::nullopt, metadataError);
    }
    void loadAccountNameOnCompletion(ZRAccountCompletion completion) override
    {
        completion(accountNames.isEmpty() ? QString() : accountNames.takeFirst(), ZRError());
    }
};

// Counts the calls and ignores the paths it is given. The counters are atomic so that a test can
// read them even if a call comes from another thread.
class CountingDelegate final : public ZRRemoteLibraryManagerDelegate {
public:
    std::atomic<int> none{0};
    std::atomic<int> multiple{0};
    void remoteLibraryManagerFoundMultipleLibrariesAtRemotePaths(ZRRemoteLibraryManager&, const QStringList&) override
    {
        ++multiple;
    }
    void remoteLibraryManagerFoundNoRemoteLibraries(ZRRemoteLibraryManager&) override { ++none; }
};

// Counts the notifications of one name while it lives.
class Posted {
public:
    // The observer is registered under this object's address and the block captures it, so a
    // Posted has to stay where it was built. Only notifications posted after this point are
    // counted.
    explicit Posted(const QString& name)
    {
        ZRNotificationCenter::defaultCenter().addObserver(
            this, name, QVariant(), [this](const ZRNotification&) { ++count; });
    }
    // Without the removal the centre would keep a block that writes to a counter that no longer
    // exists.
    ~Posted() { ZRNotificationCenter::defaultCenter().removeObserver(this); }
    std::atomic<int> count{0};
};

class RemoteLibraryLinkingTest : public EngineFixture {
protected:
    void SetUp() override
    {
        // The base set-up has to run first, because the delegate is attached to its engine below.
        EngineFixture::SetUp();
        defaults = ZRUserDefaults::standardUserDefaults();
        // The standard defaults outlive a single test, so values left by an earlier one, such as
        // the path "/Before", would otherwise decide what the next one sees.
        defaults->removeObjectForKey(ZRRemoteLibraryManagerDropboxRemoteLibraryPathSetting);
        defaults->removeObjectForKey(ZRRemoteLibraryManagerDropboxUsernameSetting);
        defaults->removeObjectForKey(ZRSettingUpSyncKey);
        // Automatic sync is off unless a test asks for it. The test of the first sync turns it on
        // itself.
        defaults->setBool(false, ZRSynchronizesAutomaticallyKey);
        delegate = std::make_shared<CountingDelegate>();
        engine->setDelegate(delegate);
    }
    // Waits for a completion that must come exactly once; events of the main
    // queue are handled meanwhile.
    // A completion that never comes shows as a missing answer after a bounded
    // number of rounds of the event loop, not as a hung test.
    template <class T> static T awaited(std::future<T> future)
    {
        // 3000 rounds of at most 10 ms each bound the waiting at about 30 seconds, plus the time
        // spent handling events.
        for (int round = 0; round < 3000; ++round) {
            if (future.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready)
                return future.get();
            // A completion sent to the main queue can run only while this thread handles events.
            // Blocking on the future alone would keep it from ever arriving.
            QCoreApplication::processEvents();
        }
        ADD_FAILURE() << "the completion was never called";
        // ADD_FAILURE does not stop the test, so the caller goes on with a default-constructed
        // value.
        return T();
    }
    // Overload resolution prefers this plain function to the template for a future<void>. It only
    // waits for the signal and has no value to hand back.
    static void awaited(std::future<void> future)
    {
        for (int round = 0; round < 3000; ++round) {
            if (future.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready)
                return;
            QCoreApplication::processEvents();
        }
        ADD_FAILURE() << "the completion was never called";
    }
    // Queues a marker block on the main queue and handles events until it has run. A test calls
    // this before counting completions, to give a surplus one the chance to show up.
    static void drainMainQueue()
    {
        std::promise<void> done;
        ZRDispatchQueue::main().async([&] { done.set_value(); });
        awaited(done.get_future());
    }

    std::shared_ptr<ZRUserDefaults> defaults;
    std::shared_ptr<CountingDelegate> delegate;
};

TEST_F(RemoteLibraryLinkingTest, BrowsingListsFoldersAndFilesOfTheRemote)
{
    // "Old" lies one level deeper and must not appear in the listing of "/", which names direct
    // children only.
    QDir().mkpath(QDir(remoteFolder).filePath(QStringLiteral("Papers/Old")));
    QDir().mkpath(QDir(remoteFolder).filePath(QStringLiteral("Books")));
    putOnRemote(QStringLiteral("notes.txt"), "n");

    std::promise<std::optional<QStringList>> folders;
    engine->directoriesAtPath(QStringLiteral("/"), remote,
        [&](const std::optional<QStringList>& names, const ZRError&) { folders.set_value(names); });
    std::optional<QStringList> names = awaited(folders.get_future());
    ASSERT_TRUE(names);
    // Sorting makes the comparison independent of the order in which the remote lists its folders.
    names->sort();
    EXPECT_EQ(*names, (QStringList{QStringLiteral("Books"), QStringLiteral("Papers")}));

    std::promise<std::pair<QStringList, QStringList>> both;
    engine->filesAndDirectoriesAtPath(QStringLiteral("/"), remote,
        [&](const std::optional<QStringList>& d, const std::optional<QStringList>& f, const ZRError&) {
            both.set_value({d.value_or(QStringList{QStringLiteral("<none>")}), f.value_or(QStringList{QStringLiteral("<none>")})});
        });
    auto [d, f] = awaited(both.get_future());
    d.sort();
    EXPECT_EQ(d, (QStringList{QStringLiteral("Books"), QStringLiteral("Papers")}));
    EXPECT_TRUE(f.contains(QStringLiteral("notes.txt"))) << f.join(',').toStdString();

    std::promise<std::optional<QStringList>> made;
    engine->createDirectoryAtPath(QStringLiteral("/New"), remote,
        [&](const std::optional<QStringList>& paths, const ZRError&) { made.set_value(paths); });
    // The answer is the remote path of the new folder, "/New", while the next check looks for the
    // folder on disk below remoteFolder.
    EXPECT_EQ(awaited(made.get_future()), QStringList{QStringLiteral("/New")});
    EXPECT_TRUE(QFileInfo(QDir(remoteFolder).filePath(QStringLiteral("New"))).isDir());
}

TEST_F(RemoteLibraryLinkingTest, RefusedAccountsLogTheControllerOut)
{
    // Both calls treat 401 and 403 as a refused account. 400 logs out only when folders alone are
    // listed, and 500 logs out in neither call.
    const struct {
        qint64 code;
        bool foldersLogOut;
        bool filesLogOut;
    } cases[] = {{401, true, true}, {403, true, true}, {400, true, false}, {500, false, false}};
    for (const auto& c : cases) {
        auto scripted = std::make_shared<ScriptedRemote>();
        scripted->metadataError = ZRError(QStringLiteral("Remote"), c.code, QStringLiteral("answer"));
        // Created anew for each code, so the count starts at zero in each round.
        Posted loggedOut(ZRRemoteLibraryManagerLoggedOut);
        std::promise<bool> folders;
        engine->directoriesAtPath(QStringLiteral("/"), scripted,
            [&](const std::optional<QStringList>& names, const ZRError&) { folders.set_value(names.has_value()); });
        // A logout comes with no list at all. For 500 a list is still delivered, although the
        // metadata request failed.
        EXPECT_EQ(awaited(folders.get_future()), !c.foldersLogOut) << c.code;
        EXPECT_EQ(loggedOut.count.load(), c.foldersLogOut ? 1 : 0) << c.code;
        std::promise<bool> files;
        engine->filesAndDirectoriesAtPath(QStringLiteral("/"), scripted,
            [&](const std::optional<QStringList>& d, const std::optional<QStringList>&, const ZRError&) {
                files.set_value(d.has_value());
            });
        EXPECT_EQ(awaited(files.get_future()), !c.filesLogOut) << c.code;
        // The count covers both calls of the round: 401 reaches 1 + 1 = 2, 400 stays at 1 + 0 = 1,
        // and 500 stays at 0.
        EXPECT_EQ(loggedOut.count.load(), (c.foldersLogOut ? 1 : 0) + (c.filesLogOut ? 1 : 0)) << c.code;
    }
}

TEST_F(RemoteLibraryLinkingTest, TheSyncLocationFileNamesTheLibraryToAdopt)
{
    putOnRemote(QStringLiteral(".Tomely3.syncsettings"), "/Libraries/Mine\n");
    Posted setUp(ZRRemoteLibraryManagerSyncSetUp);
    std::promise<QString> found;
    engine->searchRemoteTomelyDatabaseWithFileAccessController(remote, [&](const QString& path) { found.set_value(path); });
    // The newline at the end of the file is not part of the path.
    EXPECT_EQ(awaited(found.get_future()), QStringLiteral("/Libraries/Mine"));
    EXPECT_EQ(defaults->stringForKey(ZRRemoteLibraryManagerDropboxRemoteLibraryPathSetting), QStringLiteral("/Libraries/Mine"));
    // The test wrote only the settings file, so the folder it names has to be created during the
    // search.
    EXPECT_TRUE(QFileInfo(QDir(remoteFolder).filePath(QStringLiteral("Libraries/Mine"))).isDir());
    EXPECT_TRUE(defaults->boolForKey(ZRSettingUpSyncKey));
    EXPECT_EQ(setUp.count.load(), 1);
    // Read, not rewritten.
    EXPECT_EQ(readBytes(QDir(remoteFolder).filePath(QStringLiteral(".Tomely3.syncsettings"))), QByteArray("/Libraries/Mine\n"));
}

TEST_F(RemoteLibraryLinkingTest, ARemoteWithoutLibraryTellsTheDelegateAndAnswersNone)
{
    std::promise<QString> found;
    int calls = 0;
    engine->searchRemoteTomelyDatabaseWithFileAccessController(remote, [&](const QString& path) {
        // Raised before the promise is set, so the plain int can be read once awaited has
        // returned. Setting the promise a second time would throw.
        ++calls;
        found.set_value(path);
    });
    // An empty path means that no library was found. The delegate hears of it separately, and
    // exactly once.
    EXPECT_TRUE(awaited(found.get_future()).isEmpty());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(delegate->none.load(), 1);
    EXPECT_EQ(delegate->multiple.load(), 0);
}

TEST_F(RemoteLibraryLinkingTest, FindingAnswersOnceEvenWhenTheReadingPathCannotBeRead)
{
    const struct {
        qint64 code;
        const char* answer;
    } cases[] = {{500, ""}, {-1009, ""}};
    // Both codes have to end in an empty path. The completion must still be called, since a caller
    // waiting for it would otherwise never go on.
    for (const auto& c : cases) {
        auto scripted = std::make_shared<ScriptedRemote>();
        scripted->metadataError = ZRError(QStringLiteral("Remote"), c.code, QStringLiteral("answer"));
        std::promise<QString> found;
        engine->findRemoteTomelyDatabaseWithFileAccessController(scripted, [&](const QString& path) { found.set_value(path); });
        EXPECT_EQ(awaited(found.get_future()), QString::fromUtf8(c.answer)) << c.code;
    }
    // The shared folder's reading path is there: it is the library at once.
    std::promise<QString> found;
    engine->findRemoteTomelyDatabaseWithFileAccessController(remote, [&](const QString& path) { found.set_value(path); });
    EXPECT_EQ(awaited(found.get_future()), QStringLiteral("/"));
}

TEST_F(RemoteLibraryLinkingTest, AdoptingAFolderStoresAndWritesItsNormalisedPath)
{
    // The first row shows the normalising: "/Shared//Lib/" loses the doubled and the final slash
    // and becomes "/Shared/Lib". The field noneTold is the number of times the delegate should
    // hear that there is no library.
    const struct {
        const char* path;
        const char* stored; // null: nothing stored
        bool writesLocationFile;
        int noneTold;
    } cases[] = {
        {"/Shared//Lib/", "/Shared/Lib", true, 0},
        {"/", nullptr, false, 0}, // the controller's own path: nothing to do
        {"", nullptr, false, 1}, // no path: forgets the stored one
    };
    for (const auto& c : cases) {
        // A known value stored beforehand separates two outcomes: "/Before" is still there when
        // the setting was left alone, and it is gone when the setting was cleared.
        defaults->setString(QStringLiteral("/Before"), ZRRemoteLibraryManagerDropboxRemoteLibraryPathSetting);
        // The file written for the first row would otherwise still be there when the later rows
        // check that none was written.
        QFile::remove(QDir(remoteFolder).filePath(QStringLiteral(".Tomely3.syncsettings")));
        // The delegate lives for the whole test, so its count has to start again for each row.
        delegate->none = 0;
        std::promise<ZRError> adopted;
        int calls = 0;
        engine->useLibraryAtRemotePath(QString::fromUtf8(c.path), remote, [&](const ZRError& error) {
            ++calls;
            adopted.set_value(error);
        });
        EXPECT_TRUE(awaited(adopted.get_future()).isNull()) << c.path;
        // The promise is already filled by the first completion. Letting the main queue run gives
        // a second one time to arrive before calls is checked.
        drainMainQueue();
        EXPECT_EQ(calls, 1) << c.path;
        const QString stored = defaults->stringForKey(ZRRemoteLibraryManagerDropboxRemoteLibraryPathSetting);
        // Three outcomes follow from the row: the normalised path, an empty setting for "", or the
        // untouched "/Before" for "/".
        if (c.stored)
            EXPECT_EQ(stored, QString::fromUtf8(c.stored)) << c.path;
        else if (c.noneTold)
            EXPECT_TRUE(stored.isEmpty()) << c.path;
        else
            EXPECT_EQ(stored, QStringLiteral("/Before")) << c.path;
        // The file holds the normalised path and nothing else, not even a newline. Rows that write
        // no file expect empty bytes.
        EXPECT_EQ(readBytes(QDir(remoteFolder).filePath(QStringLiteral(".Tomely3.syncsettings"))),
            c.writesLocationFile ? QByteArray(c.stored) : QByteArray())
            << c.path;
        EXPECT_EQ(delegate->none.load(), c.noneTold) << c.path;
    }
}

TEST_F(RemoteLibraryLinkingTest, SetUpRunsTheFirstSyncSixtySecondsLater)
{
    // SetUp turned this off, and it has to be on before the set-up call for the sync to be
    // scheduled.
    defaults->setBool(true, ZRSynchronizesAutomaticallyKey);
    std::promise<void> ran;
    std::atomic<int> runs{0};
    // Stands in for the sync of a controller and reports success. Only the first run fills the
    // promise, because filling it twice would throw.
    engine->setControllerSyncRunner([&](const std::shared_ptr<ZRFileAccessController>&) {
        if (++runs == 1)
            ran.set_value();
        return ZRError();
    });
    Posted setUp(ZRRemoteLibraryManagerSyncSetUp);
    engine->setupSyncWithFileAccessController(remote);
    EXPECT_TRUE(defaults->boolForKey(ZRSettingUpSyncKey));
    EXPECT_EQ(setUp.count.load(), 1);
    // Time moves only by hand here: after 59 seconds nothing may have run, and one more second
    // reaches the 60 that are due.
    clock->advance(std::chrono::seconds(59));
    EXPECT_EQ(runs.load(), 0);
    clock->advance(std::chrono::seconds(1));
    // The run need not happen inside advance, so the test waits for it before reading the count.
    awaited(ran.get_future());
    EXPECT_EQ(runs.load(), 1);
    // Undone here because the setting belongs to the shared defaults and not to this test's
    // engine.
    defaults->setBool(false, ZRSynchronizesAutomaticallyKey);
}

TEST_F(RemoteLibraryLinkingTest, TheAccountNameIsStoredOnlyTheFirstTime)
{
    auto scripted = std::make_shared<ScriptedRemote>();
    scripted->accountNames = {QStringLiteral("alice"), QStringLiteral("bob")};
    Posted loggedIn(ZRRemoteLibraryManagerLoggedIn);
    // The first request is answered with "alice" and the second with "bob". The second must
    // neither replace the stored name nor post another login.
    engine->fetchAccountDetailsWithFileAccessController(scripted);
    engine->fetchAccountDetailsWithFileAccessController(scripted);
    EXPECT_EQ(defaults->stringForKey(ZRRemoteLibraryManagerDropboxUsernameSetting), QStringLiteral("alice"));
    EXPECT_EQ(loggedIn.count.load(), 1);
}

TEST_F(RemoteLibraryLinkingTest, UnlinkingIsRefusedWhileSyncingAndOtherwiseCancelsQueuedTransfers)
{
    // Gives the engine a recorded change, so that the test can see it survive the refusal and
    // disappear with the real unlinking.
    engine->noteChangedFile(QStringLiteral("/PDFs/a.pdf"), QStringLiteral("r1"));
    // A suspended queue keeps the download waiting, so it is still there to be cancelled when the
    // unlinking happens.
    engine->operationQueue()->setSuspended(true);
    std::promise<ZRError> transfer;
    engine->downloadFileAtPath(QStringLiteral("/PDFs/a.pdf"), remote,
        [&](const QString&, const ZRError& error, const ZRRemoteLibraryManager::FileDownloadFinish&) {
            transfer.set_value(error);
        },
        {});
    // Watches both attempts: the count stays 0 after the refusal and is 1 at the end.
    Posted unlinked(ZRRemoteLibraryManagerUnlinked);

    // The counter is set by hand to make the engine look busy, without running a sync.
    engine->setSyncCounter(ZRRemoteLibraryManager::SyncStateSyncing);
    std::promise<ZRError> refused;
    engine->unlinkWithFileAccessController(remote, [&](const ZRError& error) { refused.set_value(error); });
    const ZRError error = awaited(refused.get_future());
    EXPECT_EQ(error.domain(), ZRRemoteLibraryManagerErrorDomain);
    EXPECT_EQ(error.code(), 3);
    // A refusal must leave everything as it was, so the recorded change is still there and nothing
    // has been posted.
    EXPECT_EQ(engine->changedFiles().size(), 1);
    EXPECT_EQ(unlinked.count.load(), 0);

    engine->setSyncCounter(ZRRemoteLibraryManager::SyncStateIdle);
    // A valid date has to be stored first, or the check that unlinking clears it would prove
    // nothing.
    remote->setLastSyncDate(QDateTime::currentDateTime());
    std::promise<ZRError> done;
    engine->unlinkWithFileAccessController(remote, [&](const ZRError& e) { done.set_value(e); });
    EXPECT_TRUE(awaited(done.get_future()).isNull());
    // Resumed only after the unlinking, since the download could otherwise start before it is
    // cancelled. The cancelled transfer still calls its completion, with code 6, so its caller is
    // not left waiting.
    engine->operationQueue()->setSuspended(false);
    EXPECT_EQ(awaited(transfer.get_future()).code(), 6);
    EXPECT_TRUE(engine->changedFiles().isEmpty());
    EXPECT_FALSE(remote->lastSyncDate().isValid());
    EXPECT_EQ(unlinked.count.load(), 1);
}

} // namespace
