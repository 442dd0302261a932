/*
 * Drives a real index server process through ZRSearchKitClient and, where a client would not send
 * such bytes, through a raw socket. The fixture copies the server program into a temporary folder
 * and names it, its runtime folder and its short time limits in the environment, which the client
 * and the servers it launches read. Requests go out on threads of their own, and the tests then
 * look at the result, the log, the running processes and the index files. Tests stop or kill
 * servers to reach the timeout and replacement paths, and TearDown kills whatever is still
 * running.
 */
#include "ZRFoundation/fulltext/ZRSearchKitClient.h"
#include "platform/searchindex/ZRFullTextIndex.h"
#include "platform/searchindex/ZRSearchKitProtocol.h"
#include "tests/support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <thread>

using namespace zr::searchindex;
using namespace std::chrono_literals;

namespace {

const QString indexName = QStringLiteral("Tomely Library Spotlight Index");

// Each test runs its own copy of the server program with short tunables in
// a runtime folder of its own, so tests running side by side never see, or
// end, each other's servers.
class ZRSearchKitClientTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        // Asked before the environment names the copy, because this has to find the program that
        // was built.
        const QString built = ZRSearchKitClient::serverProgramPath();
        ASSERT_TRUE(QFileInfo(built).isExecutable()) << "no server program beside the library: " << built.toStdString();
        m_program = m_folder.filePath(QStringLiteral("bin/tomely_index"));
        QDir().mkpath(QFileInfo(m_program).absolutePath());
        ASSERT_TRUE(QFile::copy(built, m_program));
        QFile::setPermissions(m_program, QFileDevice::ExeOwner | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QDir().mkpath(m_folder.filePath(QStringLiteral("runtime")));
        QFile::setPermissions(m_folder.filePath(QStringLiteral("runtime")),
                              QFileDevice::ExeOwner | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // Read before the variables are overwritten; TearDown puts them back in this order,
        // runtime folder first.
        m_saved = {qgetenv("XDG_RUNTIME_DIR"), qgetenv("TOMELY_INDEX_SERVER")};
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_folder.filePath(QStringLiteral("runtime"))));
        qputenv("TOMELY_INDEX_SERVER", QFile::encodeName(m_program));
        // Servers take these settings from the environment they inherit, so a test that wants
        // another idle time must set it before it starts one.
        qputenv("TOMELY_INDEX_AUTOQUIT_INTERVAL", "2");
        qputenv("TOMELY_INDEX_EXIT_DELAY", "0.2");
        ZRSearchKitTimeoutTimeInterval = 2.0;
        ZRSearchKitDenialWaitTimeInterval = 0.3;
        ZRSearchKitKillWaitTimeInterval = 0.3;
        ZRSearchKitPingWaitTimeInterval = 0.2;
        // The default client lives as long as the process and may still trust a server of the test
        // before. This makes it look for one again at the next request.
        ZRSearchKitClient::defaultClient().serverTaskDidTerminate();
        m_library = m_folder.filePath(QStringLiteral("Library/Spotlight"));
    }

    void TearDown() override
    {
        // The servers are listed while the environment still names this test's copy, since the
        // list holds only processes of that program. Restoring the variables first would leave
        // them running.
        for (const qint64 process : ZRSearchKitClient::serverProcesses())
            ::kill(pid_t(process), SIGKILL);
        qputenv("XDG_RUNTIME_DIR", m_saved.first);
        qputenv("TOMELY_INDEX_SERVER", m_saved.second);
        ZRSearchKitClient::defaultClient().serverTaskDidTerminate();
    }

    QString textFile(const QString& name, const QString& text)
    {
        const QString path = m_folder.filePath(name);
        // Opening for writing empties a file of the same name, and the file is closed on return,
        // so a server reading the path finds the whole text.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        return path;
    }

    QVariantMap addRequest(const QString& index, const QString& document, const QString& textPath = {})
    {
        // Without a text path the server reads the text from the document itself. With one, the
        // words come from that file but are filed under the document's path.
        QVariantMap request{{ZRSearchKitOperationInfoTypeKey, ZRSearchKitOperationTypeAdd},
                            {ZRSearchKitOperationInfoIndexPathKey, index},
                            {ZRSearchKitOperationInfoIndexNameKey, indexName},
                            {ZRSearchKitOperationInfoDocumentPathKey, document}};
        if (!textPath.isEmpty())
            request.insert(ZRSearchKitOperationInfoTextFilePathKey, textPath);
        return request;
    }

    // Runs on a thread of its own: the client refuses the main thread.
    static bool run(const QVariantMap& request)
    {
        bool result = false;
        // The thread is joined within the same statement, so the result is written before it is
        // read and the captured references stay valid.
        std::thread([&] { result = ZRSearchKitClient::defaultClient().runIndexOperationWithInfo(request); }).join();
        return result;
    }

    // Waits (a bounded number of rounds) until the processes of the server
    // number `count`.
    static bool waitForServers(qsizetype count)
    {
        // 200 rounds of 50 ms give the processes about 10 s to start or to go away.
        for (int round = 0; round < 200; ++round) {
            if (ZRSearchKitClient::serverProcesses().size() == count)
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    QTemporaryDir m_folder;
    QString m_program;
    QString m_library;
    std::pair<QByteArray, QByteArray> m_saved;
};

// A raw connection to the server, for what a client never sends.
struct RawConnection {
    QLocalSocket socket;
    // Keeps bytes that are not yet a whole frame between calls, and also the rest when one read
    // brings several messages.
    FrameReader reader;

    bool open()
    {
        socket.connectToServer(serverSocketPath(serverFolder()));
        return socket.waitForConnected(5000);
    }
    void write(const QByteArray& bytes)
    {
        socket.write(bytes);
        // No event loop runs in these tests, so the bytes are pushed out by waiting here.
        socket.waitForBytesWritten(5000);
    }
    void send(const Message& message) { write(*encodedFrame(message)); }
    // The next message, or none when the connection closes first.
    std::optional<Message> next()
    {
        Message message;
        for (int round = 0; round < 100; ++round) {
            // The buffer is tried before the socket, so a message that has already arrived is
            // returned even if the server has closed the connection since. With nothing to read,
            // the loop gives up after 100 waits of 100 ms, about 10 s.
            const FrameReader::Result result = reader.next(&message);
            if (result == FrameReader::Read)
                return message;
            if (result == FrameReader::Invalid || socket.state() != QLocalSocket::ConnectedState)
                return std::nullopt;
            if (socket.waitForReadyRead(100))
                reader.append(socket.readAll());
        }
        return std::nullopt;
    }
    bool closedByServer()
    {
        for (int round = 0; round < 100 && socket.state() == QLocalSocket::ConnectedState; ++round) {
            // Answers are read and dropped; only the end of the connection counts.
            if (socket.waitForReadyRead(100))
                socket.readAll();
        }
        return socket.state() != QLocalSocket::ConnectedState;
    }
};

qint64 onlyServer()
{
    const QList<qint64> processes = ZRSearchKitClient::serverProcesses();
    // Answers 0 both for no server and for several, so a test that expects a value other than 0
    // also checks that there is exactly one.
    return processes.size() == 1 ? processes.first() : 0;
}

} // namespace

TEST_F(ZRSearchKitClientTest, TheServerIsFoundBesideTheLibraryAndLaunchedAndPinged)
{
    // With the variable gone, the path has to come from the place of the library. It is set again
    // before anything is launched, so that the server which runs is this test's copy.
    qunsetenv("TOMELY_INDEX_SERVER");
    EXPECT_EQ(QFileInfo(ZRSearchKitClient::serverProgramPath()).fileName(), QStringLiteral("tomely_index"));
    qputenv("TOMELY_INDEX_SERVER", QFile::encodeName(m_program));
    EXPECT_TRUE(ZRSearchKitClient::serverProcesses().isEmpty());
    bool prepared = false, pinged = false;
    std::thread([&] {
        prepared = ZRSearchKitClient::defaultClient().prepareServer();
        pinged = ZRSearchKitClient::defaultClient().pingServer();
    }).join();
    EXPECT_TRUE(prepared);
    EXPECT_TRUE(pinged);
    EXPECT_TRUE(ZRSearchKitClient::defaultClient().serverDidPingBack());
    EXPECT_NE(onlyServer(), 0);

    // On the main thread nothing runs.
    zr::test::LogCapture log;
    // A server is running and would answer, so the refusal comes from the calling thread alone.
    EXPECT_FALSE(ZRSearchKitClient::defaultClient().pingServer());
    EXPECT_EQ(log.count(QStringLiteral("should NOT be called on the main thread")), 1);
}

TEST_F(ZRSearchKitClientTest, RequestsForOneFileRunInOrderAndTwoFilesSideBySide)
{
    const QString first = m_library + QStringLiteral("/All.spotlightIndex");
    const QString second = m_library + QStringLiteral("/PDF.spotlightIndex");
    const QString document = textFile(QStringLiteral("doc.txt"), QStringLiteral("unused"));
    // Both threads may count a failure at the same time. An EXPECT inside the threads would not
    // give the single total checked below.
    std::atomic<int> failures{0};
    auto work = [&](const QString& index, const QString& word) {
        for (int round = 0; round < 5; ++round) {
            const QString text = textFile(QStringLiteral("%1-%2.txt").arg(word).arg(round),
                                          QStringLiteral("%1 round%2").arg(word).arg(round));
            QVariantMap request = addRequest(index, document, text);
            // Only the last of the five rounds asks for a flush.
            request.insert(ZRSearchKitOperationInfoFlushKey, round == 4);
            if (!ZRSearchKitClient::defaultClient().runIndexOperationWithInfo(request))
                ++failures;
        }
    };
    std::thread a(work, first, QStringLiteral("alpha"));
    std::thread b(work, second, QStringLiteral("beta"));
    a.join();
    b.join();
    EXPECT_EQ(failures, 0);
    // The last add of each file won: they ran in the order they were sent.
    for (const auto& [path, word] : {std::pair{first, QStringLiteral("alpha")}, std::pair{second, QStringLiteral("beta")}}) {
        const std::unique_ptr<Index> index = Index::open(path, indexName);
        ASSERT_TRUE(index) << path.toStdString();
        // All five adds name the same document, so each replaces the one before it. The search for
        // \"round4\" with the word finds it only if the last text sent was also the last one
        // stored.
        EXPECT_EQ(index->documentCount(), 1);
        EXPECT_EQ(index->properties().stopWords, englishStopWords());
        const std::unique_ptr<Search> search = index->search(QStringLiteral("round4 ") + word);
        QList<qint64> ids;
        search->findMatches(10, 10s, &ids);
        EXPECT_EQ(ids, QList<qint64>{index->documentID(QUrl::fromLocalFile(document))});
    }
    EXPECT_NE(onlyServer(), 0);

    // The helper builds an add request; inserting the type again overwrites it and leaves the
    // other keys as they are.
    QVariantMap removal = addRequest(first, document);
    removal.insert(ZRSearchKitOperationInfoTypeKey, ZRSearchKitOperationTypeRemove);
    EXPECT_TRUE(run(removal));
    // An ID of 0 means that the document is not in the index.
    EXPECT_EQ(Index::open(first, indexName)->documentID(QUrl::fromLocalFile(document)), 0);
    // Removing what is not there fails.
    EXPECT_FALSE(run(removal));
}

TEST_F(ZRSearchKitClientTest, ADocumentIsAddedByURLAndASecondRequestSoonAfterTrustsTheServer)
{
    zr::test::LogCapture log;
    const QString index = m_library + QStringLiteral("/All.spotlightIndex");
    const QString document = textFile(QStringLiteral("paper.txt"), QStringLiteral("myocardial infarction"));
    bool first = false, second = false;
    // Both calls run directly after each other on one thread, so the second falls within the time
    // in which the client trusts the server without a new check.
    std::thread([&] {
        first = ZRSearchKitClient::defaultClient().indexDocumentAtURL(QUrl::fromLocalFile(document),
                                                                     QUrl::fromLocalFile(index), indexName);
        second = ZRSearchKitClient::defaultClient().indexDocumentAtURL(QUrl::fromLocalFile(document),
                                                                      QUrl::fromLocalFile(index), indexName);
    }).join();
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    // Only the first request looked for a server and pinged it.
    EXPECT_EQ(log.count(QStringLiteral("check server status")), 1);
    EXPECT_EQ(log.count(QStringLiteral("launch server")), 1);
    EXPECT_EQ(log.count(QStringLiteral("client finished index operation: : ") + document + QStringLiteral(" --> YES")), 2);
    const std::unique_ptr<Index> opened = Index::open(index, indexName);
    ASSERT_TRUE(opened);
    // No text file was given, so a hit for this prefix of \"myocardial\" shows that the server
    // read the document itself.
    const std::unique_ptr<Search> search = opened->search(QStringLiteral("myocard*"));
    QList<qint64> ids;
    search->findMatches(10, 10s, &ids);
    EXPECT_EQ(ids, QList<qint64>{opened->documentID(QUrl::fromLocalFile(document))});
}

TEST_F(ZRSearchKitClientTest, AServerQuitsWhenIdleWithStatusZero)
{
    // Replaces the fixture's 2 s before the start. The server is started directly, not through the
    // client, so that its exit status can be read.
    qputenv("TOMELY_INDEX_AUTOQUIT_INTERVAL", "0.3");
    QProcess server;
    server.start(m_program, {});
    ASSERT_TRUE(server.waitForStarted());
    ASSERT_TRUE(server.waitForFinished(20000));
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.exitCode(), 0);
}

TEST_F(ZRSearchKitClientTest, ASecondServerLeavesAtOnceAndTheFirstServesOn)
{
    // With 60 s of idle time neither server can leave for lack of work during the test, so the
    // second one's exit within 10 s must have another cause.
    qputenv("TOMELY_INDEX_AUTOQUIT_INTERVAL", "60");
    QProcess first;
    first.start(m_program, {});
    ASSERT_TRUE(first.waitForStarted());
    RawConnection before;
    // The process has started but may not listen yet, so the connection is tried for up to about 5
    // s. The assertion after the loop tells success from running out of rounds.
    for (int round = 0; round < 100 && !before.open(); ++round)
        std::this_thread::sleep_for(50ms);
    ASSERT_EQ(before.socket.state(), QLocalSocket::ConnectedState);
    // The second finds the lock taken: it leaves long before its idle time.
    QProcess second;
    second.start(m_program, {});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    // The first one's socket is still in place for new clients.
    RawConnection after;
    // A new connection shows that the second server did not remove or take over the socket on its
    // way out.
    ASSERT_TRUE(after.open());
    after.send({ZRSearchKitPingNotificationName, {}, {}});
    const std::optional<Message> answer = after.next();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->name, ZRSearchKitPingBackNotificationName);
    first.kill();
    first.waitForFinished();
}

TEST_F(ZRSearchKitClientTest, ADeniedRequestGoesToANewServer)
{
    zr::test::LogCapture log;
    const QString index = m_library + QStringLiteral("/All.spotlightIndex");
    const QString document = textFile(QStringLiteral("doc.txt"), QStringLiteral("heart"));
    QVariantMap first = addRequest(index, document);
    // A limit of 1 is used up by this very request, so the server that served it turns the next
    // one away.
    first.insert(ZRSearchKitOperationInfoAutoquitIntervalKey, 1u);
    ASSERT_TRUE(run(first));
    const qint64 server = onlyServer();
    ASSERT_NE(server, 0);
    // Within the trust window the client sends at once; the server denies.
    EXPECT_TRUE(run(addRequest(index, textFile(QStringLiteral("other.txt"), QStringLiteral("lung")))));
    EXPECT_EQ(log.count(QStringLiteral("index operation denied: ")), 1);
    EXPECT_EQ(log.count(QStringLiteral("wait for server because operation denied: ")), 1);
    const qint64 next = onlyServer();
    EXPECT_NE(next, 0);
    EXPECT_NE(next, server);
    // Both documents are in one file: the new server went on with the index that the first had
    // written.
    EXPECT_EQ(Index::open(index, indexName)->documentCount(), 2);
}

TEST_F(ZRSearchKitClientTest, AServerThatAlwaysDeniesFailsTheRequestAfterThreeResends)
{
    zr::test::LogCapture log;
    const QString index = m_library + QStringLiteral("/All.spotlightIndex");
    const QString document = textFile(QStringLiteral("doc.txt"), QStringLiteral("heart"));
    // With a limit of 0 every request is past the limit: each server denies it.
    QVariantMap request = addRequest(index, document);
    request.insert(ZRSearchKitOperationInfoAutoquitIntervalKey, 0u);
    const auto operation = ZRSearchKitClientOperation::clientOperationWithNotificationObject(request, 3.0);
    std::thread worker([&] {
        // A server must be there before the operation starts, because the operation is started
        // directly here and not by the client's own request method.
        ASSERT_TRUE(ZRSearchKitClient::defaultClient().prepareServer());
        operation->start();
    });
    // Bounded by denials, not time: a client that resends for ever is
    // cancelled once it has gone past the limit.
    while (!operation->isFinished() && operation->denialCount() <= ZRSearchKitMaximumResends + 1)
        std::this_thread::sleep_for(20ms);
    // Three resends after the first sending make four denials, and the loop above lets go only at
    // a fifth or at the end of the operation. This is read before the cancel below, which could
    // otherwise pass for an end of its own.
    const bool finishedByItself = operation->isFinished() && operation->denialCount() == ZRSearchKitMaximumResends + 1;
    if (!operation->isFinished())
        operation->cancel();
    worker.join();
    EXPECT_TRUE(finishedByItself) << "denials: " << operation->denialCount();
    EXPECT_FALSE(operation->successful());
    // One less than the denials: after the last one the operation fails without waiting for
    // another server.
    EXPECT_EQ(log.count(QStringLiteral("wait for server because operation denied: ")), ZRSearchKitMaximumResends);
}

TEST_F(ZRSearchKitClientTest, AKilledServerTimesOutItsRequestAndANewOneServesTheNext)
{
    zr::test::LogCapture log;
    const QString index = m_library + QStringLiteral("/All.spotlightIndex");
    const QString document = textFile(QStringLiteral("doc.txt"), QStringLiteral("heart"));
    ASSERT_TRUE(run(addRequest(index, document)));
    const qint64 server = onlyServer();
    ASSERT_NE(server, 0);
    // Stopped, it takes the request and never answers; then it is killed.
    ::kill(pid_t(server), SIGSTOP);
    // Starts as true so that the false checked below can only come from the request.
    bool result = true;
    std::thread request([&] { result = ZRSearchKitClient::defaultClient().runIndexOperationWithInfo(addRequest(index, document)); });
    // Gives the request time to reach the stopped server. The kill then comes well within the 2 s
    // the client waits for an answer.
    std::this_thread::sleep_for(300ms);
    ::kill(pid_t(server), SIGKILL);
    request.join();
    EXPECT_FALSE(result);
    EXPECT_EQ(log.count(QStringLiteral("index operation timeout: ") + document), 1);
    // The killed process has to be gone first, so that the next request cannot count on it and the
    // list shows only its successor.
    EXPECT_TRUE(waitForServers(0));
    EXPECT_TRUE(run(addRequest(index, document)));
    EXPECT_NE(onlyServer(), 0);
    EXPECT_NE(onlyServer(), server);
}

TEST_F(ZRSearchKitClientTest, AnUnresponsiveServerIsEndedAndReplaced)
{
    ASSERT_TRUE(run(addRequest(m_library + QStringLiteral("/All.spotlightIndex"), textFile("a.txt", "heart"))));
    const qint64 server = onlyServer();
    ::kill(pid_t(server), SIGSTOP);
    // Past the trust window the client checks, pings in vain, ends it and
    // launches another.
    ZRSearchKitClient::defaultClient().serverTaskDidTerminate();
    // A stopped process keeps its listening socket, so connecting can still succeed; it is the
    // missing answer to the ping that gives it away. Another process ID afterwards shows that it
    // was replaced and not woken.
    EXPECT_TRUE(run(addRequest(m_library + QStringLiteral("/All.spotlightIndex"), textFile("b.txt", "lung"))));
    const qint64 next = onlyServer();
    EXPECT_NE(next, 0);
    EXPECT_NE(next, server);
}

TEST_F(ZRSearchKitClientTest, OnlyServersOfOurProgramAreEnded)
{
    // Another program of the same name, and a second copy of ours running in
    // another runtime folder: the client ends only the copies of its program.
    const QString sleeper = m_folder.filePath(QStringLiteral("other/tomely_index"));
    QDir().mkpath(QFileInfo(sleeper).absolutePath());
    // The sleep program under the server's file name: a search by name alone would take it for a
    // server.
    ASSERT_TRUE(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), sleeper));
    QFile::setPermissions(sleeper, QFileDevice::ExeOwner | QFileDevice::ReadOwner);
    QProcess stranger;
    stranger.start(sleeper, {QStringLiteral("60")});
    ASSERT_TRUE(stranger.waitForStarted());

    QTemporaryDir otherRuntime;
    QFile::setPermissions(otherRuntime.path(), QFileDevice::ExeOwner | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QProcess duplicate;
    // The other runtime folder goes only into this child's environment. The client goes on looking
    // in the fixture's folder and so cannot reach the duplicate's socket.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), otherRuntime.path());
    environment.insert(QStringLiteral("TOMELY_INDEX_AUTOQUIT_INTERVAL"), QStringLiteral("60"));
    duplicate.setProcessEnvironment(environment);
    duplicate.start(m_program, {});
    ASSERT_TRUE(duplicate.waitForStarted());
    // Two processes bear the name but one is counted, which shows that the list goes by the
    // program and not by its file name.
    ASSERT_TRUE(waitForServers(1));

    zr::test::LogCapture log;
    std::thread([&] { EXPECT_TRUE(ZRSearchKitClient::defaultClient().prepareServer()); }).join();
    // Pinging the one found fails (it listens elsewhere), so it is ended and
    // a new one is launched here.
    EXPECT_TRUE(duplicate.waitForFinished(10000));
    EXPECT_EQ(stranger.state(), QProcess::Running);
    EXPECT_NE(onlyServer(), 0);
    stranger.kill();
    stranger.waitForFinished();
}

TEST_F(ZRSearchKitClientTest, AnIncompleteOrRefusedRequestFailsAtOnce)
{
    zr::test::LogCapture log;
    const QString index = m_library + QStringLiteral("/All.spotlightIndex");
    const QString document = textFile(QStringLiteral("doc.txt"), QStringLiteral("heart"));
    const QString outside = m_folder.filePath(QStringLiteral("Elsewhere/All.spotlightIndex"));
    QVariantMap missing = addRequest(index, document);
    missing.remove(ZRSearchKitOperationInfoDocumentPathKey);
    QVariantMap wrongType = addRequest(index, document);
    wrongType.insert(ZRSearchKitOperationInfoIndexPathKey, 42);
    QVariantMap unknownType = addRequest(index, document);
    unknownType.insert(ZRSearchKitOperationInfoTypeKey, QStringLiteral("Delete"));
    // In order: no document path, a number for the index path, an unknown type, an index outside a
    // Library/Spotlight folder, a path with \"..\" although it leads back to the permitted file, a
    // wrong folder and suffix, a folder as the document, a missing document, and two text paths
    // that are refused for \"..\" and for being a folder.
    const QList<QVariantMap> refused{
        missing,
        wrongType,
        unknownType,
        addRequest(outside, document),
        addRequest(m_library + QStringLiteral("/../Spotlight/All.spotlightIndex"), document),
        addRequest(m_folder.filePath(QStringLiteral("Spotlight/x.sqlite")), document),
        addRequest(index, m_folder.path()),
        addRequest(index, m_folder.filePath(QStringLiteral("missing.txt"))),
        addRequest(index, document, QStringLiteral("/etc/../etc/passwd")),
        addRequest(index, document, m_folder.path()),
    };
    for (const QVariantMap& request : refused)
        EXPECT_FALSE(run(request)) << QVariant(request).toString().toStdString();
    // Each was answered with a failure, none waited out its time.
    EXPECT_EQ(log.count(QStringLiteral("index operation timeout")), 0);
    // A refusal must come before anything is created: neither the outside file nor its folder may
    // exist, nor the index at the permitted path, since no request for it was complete.
    EXPECT_FALSE(QFile::exists(outside));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(outside).absolutePath()));
    EXPECT_FALSE(QFile::exists(index));
}

TEST_F(ZRSearchKitClientTest, HostileMessagesCloseTheirConnectionAndTheServerServesOn)
{
    // A served request first, so that a server is known to be running and listening for the raw
    // connections.
    ASSERT_TRUE(run(addRequest(m_library + QStringLiteral("/All.spotlightIndex"), textFile("a.txt", "heart"))));
    QByteArray oversized(4, Qt::Uninitialized);
    // A frame starts with its length as four bytes, highest first. This one announces a single
    // byte more than allowed and sends no body, so the server has to refuse on the length alone
    // instead of waiting for the rest.
    qToBigEndian<quint32>(quint32(maximumFrameSize + 1), oversized.data());
    QByteArray garbage(4, Qt::Uninitialized);
    // The length of 6 matches the six bytes that follow, so the frame is complete and only its
    // content is wrong. The third message in the list is well formed but has a name the server
    // does not know.
    qToBigEndian<quint32>(6, garbage.data());
    garbage.append("\x01\x77zzzz");
    const QList<QByteArray> hostile{
        oversized,
        garbage,
        *encodedFrame({QStringLiteral("ZRSomethingElse"), {}, {}}),
    };
    for (const QByteArray& bytes : hostile) {
        // Each message needs a connection of its own, because the server closes the one it came
        // on.
        RawConnection connection;
        ASSERT_TRUE(connection.open());
        connection.write(bytes);
        EXPECT_TRUE(connection.closedByServer());
    }
    // A request without an identifier is not answered; the next one is.
    RawConnection connection;
    ASSERT_TRUE(connection.open());
    connection.send({ZRSearchKitIndexRequestNotificationName, {}, {{ZRSearchKitOperationInfoTypeKey, 1}}});
    // Differs from the request before it only in having an identifier. As the first answer to
    // arrive carries ID-1, the other one was passed over without an answer and without closing the
    // connection.
    connection.send({ZRSearchKitIndexRequestNotificationName, QStringLiteral("ID-1"), {{ZRSearchKitOperationInfoTypeKey, 1}}});
    const std::optional<Message> answer = connection.next();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->name, ZRSearchKitServerDidFailNotificationName);
    EXPECT_EQ(answer->object, QStringLiteral("ID-1"));
    // The request had a single entry, but the answer holds all eight: those left out are filled
    // in, the flush flag with false.
    EXPECT_EQ(answer->userInfo.size(), 8);
    EXPECT_EQ(answer->userInfo.value(ZRSearchKitOperationInfoTextFilePathKey), QString());
    EXPECT_EQ(answer->userInfo.value(ZRSearchKitOperationInfoFlushKey), false);
    // A failed request does not cost the client its connection; the ping on the same one is still
    // answered.
    connection.send({ZRSearchKitPingNotificationName, {}, {}});
    const std::optional<Message> pingBack = connection.next();
    ASSERT_TRUE(pingBack);
    EXPECT_EQ(pingBack->name, ZRSearchKitPingBackNotificationName);
}

TEST_F(ZRSearchKitClientTest, AnotherUsersClientIsRefused)
{
    // Only root may start a process as another user, so elsewhere the test is skipped and not
    // failed.
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to run a client as another user (setpriv --reuid nobody)";
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    // The system's interpreter: one under root's home is out of the other user's reach.
    const QString python = QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable() ? QStringLiteral("/usr/bin/python3")
                                                                                        : QString();
    if (setpriv.isEmpty() || python.isEmpty())
        GTEST_SKIP() << "setpriv (util-linux) or python3 is missing";
    ASSERT_TRUE(run(addRequest(m_library + QStringLiteral("/All.spotlightIndex"), textFile("a.txt", "heart"))));
    // Open the way to the socket for the other user; only the peer check is left.
    const QString socketPath = serverSocketPath(serverFolder());
    if (!(QFile::permissions(QFileInfo(m_folder.path()).absolutePath()) & QFileDevice::ExeOther))
        GTEST_SKIP() << "the temporary folder is closed to other users";
    // Climbs from the socket's folder to the temporary folder itself and lets others pass through
    // each. The loop ends at the first path outside; that parent was checked above and is not
    // changed.
    for (QString path = QFileInfo(socketPath).absolutePath(); path.startsWith(m_folder.path());
         path = QFileInfo(path).absolutePath())
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOther);
    // Connecting to a Unix socket needs write permission on it, so without this the file system
    // would refuse the client before the server could.
    QFile::setPermissions(socketPath, QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ReadOwner
                                          | QFileDevice::WriteOwner);
    // The frame is binary and can hold zero bytes, so it is passed on the command line as hex.
    const QByteArray ping = encodedFrame({ZRSearchKitPingNotificationName, {}, {}})->toHex();
    // Only a reset, a broken pipe or an empty read prints \"closed\". A failed connect or a
    // timeout after 5 s raises an error that is not caught, and the exit code checked below then
    // fails the test instead of passing for a refusal.
    const QString script = QStringLiteral(
        "import socket,sys\n"
        "s=socket.socket(socket.AF_UNIX)\n"
        "s.connect(sys.argv[1])\n"
        "try:\n"
        "    s.sendall(bytes.fromhex(sys.argv[2]))\n"
        "    s.settimeout(5)\n"
        "    data=s.recv(100)\n"
        "except (BrokenPipeError, ConnectionResetError):\n"
        "    data=b''\n"
        "print('answered' if data else 'closed')\n");
    QProcess client;
    client.start(setpriv, {QStringLiteral("--reuid"), QStringLiteral("nobody"), QStringLiteral("--regid"),
                           QStringLiteral("nogroup"), QStringLiteral("--clear-groups"), python, QStringLiteral("-c"),
                           script, socketPath, QString::fromLatin1(ping)});
    ASSERT_TRUE(client.waitForFinished(20000));
    const QString output = QString::fromUtf8(client.readAllStandardOutput()).trimmed();
    ASSERT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
    EXPECT_EQ(output, QStringLiteral("closed"));
    // This user's own ping is still answered, once the folder is private again.
    QFile::setPermissions(QFileInfo(socketPath).absolutePath(),
                          QFileDevice::ExeOwner | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    bool pinged = false;
    std::thread([&] { pinged = ZRSearchKitClient::defaultClient().pingServer(); }).join();
    EXPECT_TRUE(pinged);
}

TEST_F(ZRSearchKitClientTest, AnIndexFileBothProcessesWroteSurvivesAKillDuringWrites)
{
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty())
        GTEST_SKIP() << "sqlite3 (Debian package sqlite3) is not installed";
    const QString path = m_library + QStringLiteral("/PDF.spotlightIndex");
    QDir().mkpath(m_library);
    {
        // The index lives only within these braces, so this process has let go of the file before
        // the server writes to it.
        const std::unique_ptr<Index> index = Index::create(path, indexName, {2, englishStopWords()});
        ASSERT_TRUE(index);
        ASSERT_TRUE(index->addText(QUrl(QStringLiteral("x-test:in-process")), QStringLiteral("the heart of it")));
    }
    ASSERT_TRUE(run(addRequest(path, textFile("a.txt", "heart and lungs"))));
    const qint64 server = onlyServer();
    ASSERT_NE(server, 0);
    // Many adds in flight on one connection, and the server killed while it writes.
    RawConnection connection;
    ASSERT_TRUE(connection.open());
    // 20 characters repeated 20000 times make 400,000 for each add, so that the server is kept
    // busy long enough to be killed in the middle of the work.
    const QString big = textFile(QStringLiteral("big.txt"), QStringLiteral("heart muscle tissue ").repeated(20000));
    QByteArray frames;
    for (int number = 0; number < 200; ++number) {
        const QString document = textFile(QStringLiteral("d%1.txt").arg(number), QStringLiteral("x"));
        // The frames are collected and sent as one block, so that requests are waiting at the
        // server while it writes.
        frames += *encodedFrame({ZRSearchKitIndexRequestNotificationName, QStringLiteral("ID-%1").arg(number),
                                 addRequest(path, document, big)});
    }
    connection.write(frames);
    int answered = 0;
    // Five answers prove that at least five adds are done. The kill follows at once, with up to
    // 195 still outstanding.
    while (answered < 5 && connection.next())
        ++answered;
    ASSERT_EQ(answered, 5);
    ::kill(pid_t(server), SIGKILL);
    ASSERT_TRUE(waitForServers(0));

    QProcess check;
    // The INSERT stores no row: it is the command by which SQLite's full-text table checks itself,
    // and it fails with an error if the index does not agree with the stored text. The count
    // follows in the same run.
    check.start(shell, {path, QStringLiteral("INSERT INTO terms(terms, rank) VALUES('integrity-check', 1); "
                                             "SELECT count(*) FROM documents;")});
    ASSERT_TRUE(check.waitForFinished(60000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardError().toStdString();
    const qint64 shellCount = check.readAllStandardOutput().trimmed().toLongLong();
    // Two documents were there before the block, one added in this process and one by the server,
    // and five adds were answered. The server may have stored more before the kill reached it, so
    // this is a lower bound.
    EXPECT_GE(shellCount, 2 + 5);

    // The same hits for the same filtered query, here and in the shell.
    const std::unique_ptr<Index> index = Index::open(path, indexName);
    ASSERT_TRUE(index);
    const std::unique_ptr<Search> search = index->search(QStringLiteral("heart lung*"));
    QList<qint64> ids;
    // Each call adds up to 50 hits to the list and answers whether there may be more, so the empty
    // loop collects them all.
    while (search->findMatches(50, 10s, &ids)) { }
    QProcess query;
    // Uses the match expression that the search itself built, so both sides run the same query.
    // The comparison also checks the order, by row ID.
    query.start(shell, {path, QStringLiteral("SELECT rowid FROM terms WHERE terms MATCH '%1' ORDER BY rowid;")
                                  .arg(search->match())});
    ASSERT_TRUE(query.waitForFinished(60000));
    QList<qint64> shellIDs;
    for (const QByteArray& line : query.readAllStandardOutput().split('\n')) {
        // The output ends with a newline, so the split leaves an empty last piece that would
        // otherwise be read as the ID 0.
        if (!line.trimmed().isEmpty())
            shellIDs.append(line.trimmed().toLongLong());
    }
    EXPECT_EQ(shellIDs, ids);
    // Only a.txt, with \"heart and lungs\", has both words. The first document and the large ones
    // contain \"heart\" but nothing that starts with \"lung\".
    EXPECT_EQ(ids.size(), 1);
}
