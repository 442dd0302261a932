// Two computers, each a process of sync_e2e_peer with its own home, library,
// TLS identity, password stores and file server on 127.0.0.1, find each other
// through the direct-address backend (each tells the other of itself by an
// advertisement to its port), pair through the screen code with the host's
// approval scripted, sync both ways, revoke and pair again. A third process
// under the paired computer's name, with a certificate of its own, sends a
// forged advertisement and a forged approval and is met as that computer:
// nothing of the pairing changes, no password goes to it, and a sync that
// reaches it fails on the pinned certificate.
//
// Avahi ignores the loopback interface, so most checks here know each other
// only from what they send; one runs two computers inside a private Avahi
// daemon's network namespace, where they find each other through it.
//
// Each run prints its seed (TOMELY_PEER_E2E_SEED replays the edits' words;
// a failing run leaves the computers' homes in TOMELY_PEER_E2E_KEEP when set),
// is bounded to two minutes, and ends its processes by their pids.
#include "tests/support/FreeLoopbackPort.h"
#include "tests/support/PrivateAvahiDaemon.h"
#include "tests/sync/e2e/PrivateHome.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <iostream>
#include <memory>

namespace {
namespace peer_e2e {

// One computer's process and the lines it printed.
class PeerProcess {
public:
    // An empty `globalID` opens the library the home already holds; a
    // `wantedPort` of 0 takes a free one; `lasting` keeps the passwords in a
    // file of the home, so that the computer started again knows its pairings.
    // `launcher` runs the program (its words come first), `extra` joins its
    // environment.
    PeerProcess(const QString& program, const QString& home, const QString& id, const QString& globalID, bool keyring,
        int wantedPort = 0, bool lasting = false, const QStringList& launcher = {},
        const QProcessEnvironment& extra = {})
        : home(home)
    {
        // The Secret Service variant shares the session's bus; the others
        // keep their runtime folder to themselves.
        QProcessEnvironment environment = zr::test::privateHomeEnvironment(home, !keyring);
        if (keyring)
            environment.insert(QStringLiteral("TOMELY_PEER_E2E_KEYRING"), QStringLiteral("1"));
        if (lasting)
            environment.insert(QStringLiteral("TOMELY_PEER_E2E_LASTING"), QStringLiteral("1"));
        environment.insert(QStringLiteral("TOMELY_PEER_E2E_PORT"),
            QString::number(wantedPort > 0 ? wantedPort : zr::test::freeLoopbackPort()));
        for (const QString& name : extra.keys())
            environment.insert(name, extra.value(name));
        process.setProcessEnvironment(environment);
        // Appended: a computer started again keeps the log of its earlier runs.
        process.setStandardErrorFile(QDir(home).filePath(QStringLiteral("stderr.log")), QIODevice::Append);
        const QStringList arguments = globalID.isEmpty() ? QStringList{id} : QStringList{id, globalID};
        if (launcher.isEmpty())
            process.start(program, arguments);
        else
            process.start(launcher.first(), launcher.mid(1) + QStringList{program} + arguments);
        ready = process.waitForStarted(30000);
        if (ready) {
            const QString line = expect(QStringLiteral("ready "));
            port = line.section(QLatin1Char(' '), 1, 1).toInt();
            database = line.section(QLatin1Char(' '), 2);
            ready = port > 0;
        }
    }
    ~PeerProcess() { stop(); }

    void stop()
    {
        if (process.state() == QProcess::NotRunning) {
            // A computer that ended before it was told to is a fault.
            EXPECT_TRUE(stopped) << home.toStdString() << " ended by itself, status " << process.exitCode() << " "
                                 << (process.exitStatus() == QProcess::CrashExit ? "(crashed)" : "");
            stopped = true;
            return;
        }
        stopped = true;
        process.closeWriteChannel();
        if (!process.waitForFinished(10000)) {
            ::kill(pid_t(process.processId()), SIGKILL);
            process.waitForFinished(10000);
        }
    }

    // SIGKILL, wherever the computer is.
    void kill()
    {
        stopped = true;
        ::kill(pid_t(process.processId()), SIGKILL);
        process.waitForFinished(10000);
    }

    void send(const QString& command)
    {
        process.write(command.toUtf8() + '\n');
        process.waitForBytesWritten(5000);
    }

    // The first line not yet taken that starts with `prefix`, waiting for it
    // up to `seconds`; empty when none came.
    QString expect(const QString& prefix, int seconds = 60)
    {
        QElapsedTimer timer;
        timer.start();
        while (true) {
            for (qsizetype at = 0; at < lines.size(); ++at)
                if (lines.at(at).startsWith(prefix))
                    return lines.takeAt(at);
            if (timer.elapsed() > seconds * 1000 || process.state() == QProcess::NotRunning)
                return {};
            process.waitForReadyRead(200);
            while (process.canReadLine())
                lines.append(QString::fromUtf8(process.readLine()).trimmed());
        }
    }

    QString ask(const QString& command, const QString& answerPrefix, int seconds = 60)
    {
        send(command);
        return expect(answerPrefix, seconds);
    }

    QString databasePath() const { return database; }

    QString home;
    QProcess process;
    bool ready = false;
    bool stopped = false;
    int port = 0;
    QString database;
    QStringList lines;
};

// A field of a "state" answer ("name=value").
QString field(const QString& state, const QString& name)
{
    const QRegularExpression pattern(QStringLiteral("\\b%1=(\\S*)").arg(name));
    return pattern.match(state).captured(1);
}

QString sqlite3(const QString& database, const QString& query)
{
    QProcess process;
    process.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), database, query});
    process.waitForFinished(30000);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

class PeerSyncE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("sync_e2e_peer"));
        ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
        root = zr::test::homePath(QStringLiteral("peer-e2e"));
        ASSERT_TRUE(QDir().mkpath(root));
        bool replayed = false;
        // Seeds above 2^31 are printed too: read back as unsigned.
        const quint32 given = qEnvironmentVariable("TOMELY_PEER_E2E_SEED").toUInt(&replayed);
        seed = replayed ? given : QRandomGenerator::global()->generate();
        std::cout << "TOMELY_PEER_E2E_SEED=" << seed << std::endl;
        RecordProperty("seed", std::to_string(seed));
        clock.start();
    }
    void TearDown() override
    {
        for (const auto& peer : peers)
            peer->stop();
        if (HasFailure() && !qEnvironmentVariableIsEmpty("TOMELY_PEER_E2E_KEEP")) {
            QProcess copy;
            copy.start(QStringLiteral("cp"), {QStringLiteral("-a"), root, qEnvironmentVariable("TOMELY_PEER_E2E_KEEP")});
            copy.waitForFinished(60000);
        }
        EXPECT_LT(clock.elapsed(), 120000) << "the run took longer than two minutes";
    }

    PeerProcess& start(const QString& id, const QString& homeName, const QString& globalID, bool keyring = false)
    {
        peers.push_back(std::make_unique<PeerProcess>(program, QDir(root).filePath(homeName), id, globalID, keyring));
        return *peers.back();
    }

    // The publications' synchronised columns, as sqlite3 reads them.
    static QString publications(const PeerProcess& peer)
    {
        return sqlite3(peer.databasePath(), QStringLiteral("SELECT uuid, title, publication_date FROM Publication ORDER BY uuid"));
    }

    // One seeded batch of edits: new publications and a retitled one.
    QStringList edits(const QString& who, int count)
    {
        QRandomGenerator random(seed ^ qHash(who));
        QStringList made;
        for (int step = 0; step < count; ++step) {
            const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            const QString title = QStringLiteral("%1 title %2").arg(who).arg(random.bounded(100000));
            made.append(QStringLiteral("sql INSERT INTO Publication (uuid, title, publication_date, type, subtype) "
                                       "VALUES ('%1', '%2', '%3', 400, 400)")
                            .arg(uuid, title)
                            .arg(1950 + random.bounded(75)));
        }
        return made;
    }

    void apply(PeerProcess& peer, const QStringList& statements)
    {
        for (const QString& statement : statements)
            ASSERT_EQ(peer.ask(statement, QStringLiteral("sql ")), QStringLiteral("sql 0")) << statement.toStdString();
    }

    // A pairs with B through the screen code B's user approves.
    void pair(PeerProcess& a, PeerProcess& b, const QString& aName = QStringLiteral("A"), const QString& bName = QStringLiteral("B"))
    {
        ASSERT_EQ(b.ask(QStringLiteral("host approve"), QStringLiteral("host ")), QStringLiteral("host approve"));
        const QString code = a.ask(QStringLiteral("link ") + bName, QStringLiteral("code "));
        ASSERT_TRUE(QRegularExpression(QStringLiteral("^code \\d{4}$")).match(code).hasMatch()) << code.toStdString();
        // B's user saw the very code A's screen shows.
        const QString asked = b.expect(QStringLiteral("asked "));
        EXPECT_TRUE(asked.endsWith(QLatin1Char(' ') + code.section(QLatin1Char(' '), 1))) << asked.toStdString();
        EXPECT_TRUE(asked.contains(QStringLiteral("___%1 ").arg(aName))) << asked.toStdString();
        const QString linked = a.expect(QStringLiteral("linked %1 ").arg(bName));
        ASSERT_TRUE(linked.startsWith(QStringLiteral("linked %1 1").arg(bName))) << linked.toStdString();
        // B completes its side once A's answer to its approval is back.
        QString aAtB;
        for (int attempt = 0; attempt < 100 && field(aAtB, QStringLiteral("link")) != QLatin1String("3"); ++attempt) {
            aAtB = b.ask(QStringLiteral("state ") + aName, QStringLiteral("state ") + aName);
            QThread::msleep(100);
        }
        ASSERT_EQ(field(aAtB, QStringLiteral("link")), QStringLiteral("3")) << aAtB.toStdString();
    }

    QString program;
    QString root;
    quint32 seed = 0;
    QElapsedTimer clock;
    std::vector<std::unique_ptr<PeerProcess>> peers;
};

TEST_F(PeerSyncE2E, TwoComputersPairSyncBothWaysRevokeAndPairAgainAndAForgerChangesNothing)
{
    const QString globalID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    PeerProcess& a = start(QStringLiteral("A"), QStringLiteral("A"), globalID);
    PeerProcess& b = start(QStringLiteral("B"), QStringLiteral("B"), globalID);
    ASSERT_TRUE(a.ready && b.ready);

    // A is told B's address; A's advertisement tells B of A.
    ASSERT_TRUE(a.ask(QStringLiteral("meet B %1").arg(b.port), QStringLiteral("met ")).endsWith(QStringLiteral("___B")));
    QString aAtB;
    for (int attempt = 0; attempt < 50 && field(aAtB, QStringLiteral("port")) != QString::number(a.port); ++attempt) {
        aAtB = b.ask(QStringLiteral("state A"), QStringLiteral("state A"));
        QThread::msleep(100);
    }
    ASSERT_EQ(field(aAtB, QStringLiteral("port")), QString::number(a.port)) << aAtB.toStdString();
    EXPECT_EQ(field(aAtB, QStringLiteral("link")), QStringLiteral("0"));

    pair(a, b);
    const QString bAtA = a.ask(QStringLiteral("state B"), QStringLiteral("state B"));
    aAtB = b.ask(QStringLiteral("state A"), QStringLiteral("state A"));
    EXPECT_EQ(field(bAtA, QStringLiteral("link")), QStringLiteral("3")) << bAtA.toStdString();
    EXPECT_EQ(field(aAtB, QStringLiteral("link")), QStringLiteral("3")) << aAtB.toStdString();
    // Each holds the password the other issued, and the other's certificate.
    EXPECT_NE(field(bAtA, QStringLiteral("there")), QStringLiteral("-"));
    EXPECT_EQ(field(bAtA, QStringLiteral("there")), field(aAtB, QStringLiteral("here")));
    EXPECT_EQ(field(bAtA, QStringLiteral("here")), field(aAtB, QStringLiteral("there")));
    EXPECT_NE(field(bAtA, QStringLiteral("pin")), QStringLiteral("-"));
    EXPECT_NE(field(bAtA, QStringLiteral("pin")), field(aAtB, QStringLiteral("pin")));

    // Edits in each library; a sync from A (with B's pull) brings both together.
    apply(a, edits(QStringLiteral("A"), 6));
    apply(b, edits(QStringLiteral("B"), 4));
    const QString synced = a.ask(QStringLiteral("sync B"), QStringLiteral("synced B"), 100);
    EXPECT_EQ(synced, QStringLiteral("synced B 0 -"));
    QString inA = publications(a);
    QString inB = publications(b);
    EXPECT_EQ(inA.count(QLatin1Char('\n')), 10) << inA.toStdString();
    EXPECT_EQ(inA, inB);

    // An edit each way, now started from B.
    ASSERT_EQ(a.ask(QStringLiteral("sql UPDATE Publication SET title = 'Changed at A' WHERE title LIKE 'B title%' "
                                   "AND uuid = (SELECT min(uuid) FROM Publication WHERE title LIKE 'B title%')"),
                  QStringLiteral("sql ")),
        QStringLiteral("sql 0"));
    apply(b, edits(QStringLiteral("B again"), 2));
    EXPECT_EQ(b.ask(QStringLiteral("sync A"), QStringLiteral("synced A"), 100), QStringLiteral("synced A 0 -"));
    inA = publications(a);
    inB = publications(b);
    EXPECT_EQ(inB.count(QLatin1Char('\n')), 12) << inB.toStdString();
    EXPECT_TRUE(inB.contains(QStringLiteral("Changed at A"))) << inB.toStdString();
    EXPECT_EQ(inA, inB);

    // A forger under B's name, with a certificate of its own.
    PeerProcess& forger = start(QStringLiteral("B"), QStringLiteral("forger"), globalID);
    ASSERT_TRUE(forger.ready);
    // Its advertisement would move B to the forger's port.
    ASSERT_TRUE(forger.ask(QStringLiteral("meet A %1").arg(a.port), QStringLiteral("met ")).endsWith(QStringLiteral("___A")));
    // An approval nobody asked for, from the forger's certificate.
    const QString answered = forger.ask(QStringLiteral("answer A"), QStringLiteral("answered A"));
    EXPECT_FALSE(answered.contains(QStringLiteral("answered A -"))) << answered.toStdString();
    QThread::msleep(500);
    const QString bAtAAfterForgery = a.ask(QStringLiteral("state B"), QStringLiteral("state B"));
    EXPECT_EQ(field(bAtAAfterForgery, QStringLiteral("port")), QString::number(b.port)) << bAtAAfterForgery.toStdString();
    EXPECT_EQ(field(bAtAAfterForgery, QStringLiteral("link")), QStringLiteral("3"));
    EXPECT_EQ(field(bAtAAfterForgery, QStringLiteral("there")), field(bAtA, QStringLiteral("there")));
    EXPECT_EQ(field(bAtAAfterForgery, QStringLiteral("here")), field(bAtA, QStringLiteral("here")));
    EXPECT_EQ(field(bAtAAfterForgery, QStringLiteral("pin")), field(bAtA, QStringLiteral("pin")));
    // The forger holds no password of A's (only the one it made up itself).
    const QString aAtForger = forger.ask(QStringLiteral("state A"), QStringLiteral("state A"));
    EXPECT_EQ(field(aAtForger, QStringLiteral("there")), QStringLiteral("-")) << aAtForger.toStdString();
    // Still in sync with the real B.
    EXPECT_EQ(a.ask(QStringLiteral("sync B"), QStringLiteral("synced B"), 100), QStringLiteral("synced B 0 -"));

    // Found again at the forger's port (as a browser would report it): the
    // certificate there is not the pinned one, and the sync fails.
    a.ask(QStringLiteral("move B %1").arg(forger.port), QStringLiteral("moved "));
    const QString refused = a.ask(QStringLiteral("sync B"), QStringLiteral("synced B"), 100);
    EXPECT_FALSE(refused.endsWith(QStringLiteral(" -"))) << refused.toStdString();
    const QString afterRefusal = a.ask(QStringLiteral("state B"), QStringLiteral("state B"));
    EXPECT_TRUE(afterRefusal.contains(QStringLiteral("ertificate"))) << afterRefusal.toStdString();
    EXPECT_EQ(field(afterRefusal, QStringLiteral("pin")), field(bAtA, QStringLiteral("pin")));
    EXPECT_EQ(field(forger.ask(QStringLiteral("state A"), QStringLiteral("state A")), QStringLiteral("there")),
        QStringLiteral("-"));
    forger.stop();
    a.ask(QStringLiteral("move B %1").arg(b.port), QStringLiteral("moved "));

    // Revoked: B forgets A; A's next check finds itself unknown and unlinks.
    EXPECT_EQ(a.ask(QStringLiteral("revoke B"), QStringLiteral("revoked B")), QStringLiteral("revoked B -"));
    QString revokedAtB;
    for (int attempt = 0; attempt < 50; ++attempt) {
        revokedAtB = b.ask(QStringLiteral("state A"), QStringLiteral("state A"));
        if (field(revokedAtB, QStringLiteral("here")) == QLatin1String("-"))
            break;
        QThread::msleep(100);
    }
    EXPECT_EQ(field(revokedAtB, QStringLiteral("here")), QStringLiteral("-")) << revokedAtB.toStdString();
    const QString afterRevoke = a.ask(QStringLiteral("sync B"), QStringLiteral("synced B"), 100);
    EXPECT_FALSE(afterRevoke.endsWith(QStringLiteral(" -"))) << afterRevoke.toStdString();

    // Paired again: fresh passwords, and syncing works as before.
    pair(a, b);
    const QString repaired = a.ask(QStringLiteral("state B"), QStringLiteral("state B"));
    EXPECT_EQ(field(repaired, QStringLiteral("link")), QStringLiteral("3")) << repaired.toStdString();
    EXPECT_NE(field(repaired, QStringLiteral("there")), field(bAtA, QStringLiteral("there")));
    EXPECT_EQ(field(repaired, QStringLiteral("pin")), field(bAtA, QStringLiteral("pin")));
    apply(b, edits(QStringLiteral("B third"), 3));
    EXPECT_EQ(a.ask(QStringLiteral("sync B"), QStringLiteral("synced B"), 100), QStringLiteral("synced B 0 -"));
    inA = publications(a);
    EXPECT_EQ(inA.count(QLatin1Char('\n')), 15) << inA.toStdString();
    EXPECT_EQ(inA, publications(b));
}

// B is killed while it pulls the changes A's sync asked it to pull, so A
// never hears how that pull ended; B started again is asked again by A's
// next sync, which ends the pull A still waited for and itself succeeds,
// both libraries alike after it.
TEST_F(PeerSyncE2E, APullCutShortByAKillIsEndedByTheNextSyncWhichSucceeds)
{
    const QString globalID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    peers.push_back(std::make_unique<PeerProcess>(program, QDir(root).filePath(QStringLiteral("cut-A")), QStringLiteral("A"),
        globalID, false, 0, true));
    peers.push_back(std::make_unique<PeerProcess>(program, QDir(root).filePath(QStringLiteral("cut-B")), QStringLiteral("B"),
        globalID, false, 0, true));
    PeerProcess& a = *peers.at(0);
    ASSERT_TRUE(a.ready && peers.at(1)->ready);
    const int portB = peers.at(1)->port;
    ASSERT_TRUE(a.ask(QStringLiteral("meet B %1").arg(portB), QStringLiteral("met ")).endsWith(QStringLiteral("___B")));
    QString aAtB;
    for (int attempt = 0; attempt < 50 && field(aAtB, QStringLiteral("port")) != QString::number(a.port); ++attempt) {
        aAtB = peers.at(1)->ask(QStringLiteral("state A"), QStringLiteral("state A"));
        QThread::msleep(100);
    }
    pair(a, *peers.at(1));
    // Enough to pull that the pull is caught under way.
    apply(a, edits(QStringLiteral("A"), 60));

    a.send(QStringLiteral("sync B first"));
    bool pulling = false;
    QElapsedTimer waited;
    waited.start();
    while (!pulling && waited.elapsed() < 60000)
        pulling = field(peers.at(1)->ask(QStringLiteral("state A"), QStringLiteral("state A")), QStringLiteral("sync"))
            == QLatin1String("5");
    ASSERT_TRUE(pulling) << "B was never seen pulling";
    peers.at(1)->kill();
    peers.at(1) = std::make_unique<PeerProcess>(program, QDir(root).filePath(QStringLiteral("cut-B")), QStringLiteral("B"),
        QString(), false, portB, true);
    PeerProcess& b = *peers.at(1);
    ASSERT_TRUE(b.ready);
    ASSERT_EQ(b.port, portB);
    ASSERT_TRUE(b.ask(QStringLiteral("meet A %1").arg(a.port), QStringLiteral("met ")).endsWith(QStringLiteral("___A")));
    QString linked;
    for (int attempt = 0; attempt < 100 && field(linked, QStringLiteral("link")) != QLatin1String("3"); ++attempt) {
        linked = b.ask(QStringLiteral("state A"), QStringLiteral("state A"));
        QThread::msleep(100);
    }
    ASSERT_EQ(field(linked, QStringLiteral("link")), QStringLiteral("3")) << linked.toStdString();

    EXPECT_EQ(a.ask(QStringLiteral("sync B second"), QStringLiteral("second synced B"), 100), QStringLiteral("second synced B 0 -"));
    // Nothing of the first sync is left running.
    EXPECT_FALSE(a.expect(QStringLiteral("first synced B"), 10).isEmpty());
    EXPECT_EQ(field(a.ask(QStringLiteral("state B"), QStringLiteral("state B")), QStringLiteral("sync")), QStringLiteral("0"));
    const QString inA = publications(a);
    EXPECT_GT(inA.count(QLatin1Char('\n')), 5) << inA.toStdString();
    EXPECT_EQ(inA, publications(b));
}

// The synchronised rows a convergence check compares while the computers
// run, as sqlite3 reads them.
QString libraryRows(const PeerProcess& peer)
{
    return sqlite3(peer.databasePath(),
        QStringLiteral("SELECT uuid, title, publication_date FROM Publication ORDER BY uuid;"
                       "SELECT uuid, surname, prename FROM Author ORDER BY uuid;"
                       "SELECT uuid, author_id, object_id, priority FROM OrderedAuthor ORDER BY uuid;"
                       "SELECT uuid, name FROM Collection ORDER BY uuid;"
                       "SELECT uuid, collection, object_id FROM CollectionItem ORDER BY uuid;"
                       "SELECT uuid, name FROM Keyword ORDER BY uuid;"
                       "SELECT uuid, keyword_id, object_id FROM KeywordItem ORDER BY uuid;"));
}

// One run of the library check's program on a stopped computer's home.
QByteArray libraryProgram(const QString& home, const QStringList& arguments, int* exitCode)
{
    QProcess process;
    process.setProcessEnvironment(zr::test::privateHomeEnvironment(home));
    // A WebDAV address: no library folder, and nothing here is sent.
    process.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("sync_e2e_library")),
        QStringList{QStringLiteral("http://127.0.0.1:9/")} + arguments);
    process.waitForFinished(60000);
    *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAllStandardOutput();
}

// Three computers, each paired with the other two, edit and sync pairwise in
// a seeded random order; now and then one of the two in a sync is killed
// (SIGKILL) while its sync or the other's pull runs, and is started again
// from its home, where its pairings lasted; ties are made on purpose (two
// computers give one publication two titles stamped with one moment). A
// pairing is cut short first: the computer asking is killed while the other's
// user has not answered, and the late approval pairs nobody. Once the edits
// stop, rounds of syncs over the three pairs run until a round leaves every
// library as the one before; then all three hold the same rows in every
// synchronised table and pass SQLite's integrity check.
// TOMELY_PEER_E2E_NO_KILLS and _NO_TIES leave out the kills and the ties.
TEST_F(PeerSyncE2E, ThreeComputersPairedWithEachOtherWithKilledRunsAndTiesEndAlike)
{
    const QString globalID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QStringList ids{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    QList<int> ports{0, 0, 0};
    QList<size_t> places;
    const auto at = [this, &places](int computer) -> PeerProcess& { return *peers.at(places.at(computer)); };
    const auto homeOf = [this, &ids](int computer) { return QDir(root).filePath(QStringLiteral("three-") + ids.at(computer)); };
    // Started, or started again from its home at the port it had.
    const auto launch = [&](int computer, const QString& global) {
        auto process = std::make_unique<PeerProcess>(program, homeOf(computer), ids.at(computer), global, false,
            ports.at(computer), true);
        if (places.size() > computer) {
            peers.at(places.at(computer)) = std::move(process);
        } else {
            places.append(peers.size());
            peers.push_back(std::move(process));
        }
        return at(computer).ready;
    };
    const auto linkOf = [&](int computer, int other) {
        return field(at(computer).ask(QStringLiteral("state ") + ids.at(other), QStringLiteral("state ") + ids.at(other)),
            QStringLiteral("link"));
    };
    const auto waitForLink = [&](int computer, int other, const QString& link) {
        QString seen;
        for (int attempt = 0; attempt < 100 && seen != link; ++attempt) {
            seen = linkOf(computer, other);
            if (seen != link)
                QThread::msleep(100);
        }
        return seen;
    };
    // The computer tells the others where it is; paired ones become linked
    // again on both sides.
    const auto introduce = [&](int computer, bool paired) {
        for (int other = 0; other < 3; ++other) {
            if (other == computer)
                continue;
            const QString met = at(computer).ask(
                QStringLiteral("meet %1 %2").arg(ids.at(other)).arg(ports.at(other)), QStringLiteral("met "));
            ASSERT_TRUE(met.endsWith(QStringLiteral("___") + ids.at(other))) << met.toStdString();
            if (at(computer).port != ports.at(computer))
                at(other).ask(QStringLiteral("move %1 %2").arg(ids.at(computer)).arg(at(computer).port), QStringLiteral("moved "));
            if (paired) {
                ASSERT_EQ(waitForLink(computer, other, QStringLiteral("3")), QStringLiteral("3"))
                    << ids.at(computer).toStdString() << " does not see " << ids.at(other).toStdString() << " as paired";
                ASSERT_EQ(waitForLink(other, computer, QStringLiteral("3")), QStringLiteral("3"))
                    << ids.at(other).toStdString() << " does not see " << ids.at(computer).toStdString() << " as paired";
            } else {
                QString seen;
                for (int attempt = 0; attempt < 50 && field(seen, QStringLiteral("port")) != QString::number(at(computer).port);
                     ++attempt) {
                    seen = at(other).ask(QStringLiteral("state ") + ids.at(computer), QStringLiteral("state ") + ids.at(computer));
                    QThread::msleep(100);
                }
                ASSERT_EQ(field(seen, QStringLiteral("port")), QString::number(at(computer).port)) << seen.toStdString();
            }
        }
        ports[computer] = at(computer).port;
    };
    const auto restart = [&](int computer, bool paired) {
        at(computer).kill();
        ASSERT_TRUE(launch(computer, QString())) << ids.at(computer).toStdString() << " does not start again";
        introduce(computer, paired);
    };

    for (int computer = 0; computer < 3; ++computer) {
        ASSERT_TRUE(launch(computer, globalID));
        ports[computer] = at(computer).port;
    }
    for (int computer = 0; computer < 3; ++computer)
        introduce(computer, false);

    // A asks C to pair and is killed before C's user answers; C's approval
    // then reaches an A that asked nothing, and pairs nobody.
    ASSERT_EQ(at(2).ask(QStringLiteral("host hold"), QStringLiteral("host ")), QStringLiteral("host hold"));
    const QString code = at(0).ask(QStringLiteral("link C"), QStringLiteral("code "));
    ASSERT_TRUE(QRegularExpression(QStringLiteral("^code \\d{4}$")).match(code).hasMatch()) << code.toStdString();
    ASSERT_FALSE(at(2).expect(QStringLiteral("asked ")).isEmpty());
    restart(0, false);
    ASSERT_EQ(at(2).ask(QStringLiteral("host approve"), QStringLiteral("host ")), QStringLiteral("host approve"));
    QThread::msleep(1000);
    const QString cAtA = at(0).ask(QStringLiteral("state C"), QStringLiteral("state C"));
    EXPECT_EQ(field(cAtA, QStringLiteral("link")), QStringLiteral("0")) << cAtA.toStdString();
    EXPECT_EQ(field(cAtA, QStringLiteral("there")), QStringLiteral("-")) << cAtA.toStdString();
    EXPECT_EQ(field(cAtA, QStringLiteral("pin")), QStringLiteral("-")) << cAtA.toStdString();
    const QString aAtC = at(2).ask(QStringLiteral("state A"), QStringLiteral("state A"));
    EXPECT_NE(field(aAtC, QStringLiteral("link")), QStringLiteral("3")) << aAtC.toStdString();

    // Each pair, through the screen code, that one included.
    pair(at(0), at(1), ids.at(0), ids.at(1));
    pair(at(0), at(2), ids.at(0), ids.at(2));
    pair(at(1), at(2), ids.at(1), ids.at(2));
    for (int computer = 0; computer < 3; ++computer)
        for (int other = 0; other < 3; ++other)
            if (other != computer)
                ASSERT_EQ(linkOf(computer, other), QStringLiteral("3"));

    QRandomGenerator random(seed);
    int syncs = 0;
    int kills = 0;
    int ties = 0;
    int tag = 0;
    for (int step = 0; step < 30; ++step) {
        const int computer = int(random.bounded(3U));
        const int other = (computer + 1 + int(random.bounded(2U))) % 3;
        const quint32 action = random.bounded(100U);
        const QString otherID = ids.at(other);
        SCOPED_TRACE("step " + std::to_string(step) + " of " + ids.at(computer).toStdString() + " with "
            + otherID.toStdString());
        if (action < 10 && !qEnvironmentVariableIsSet("TOMELY_PEER_E2E_NO_TIES")) {
            // A tie: the same column of the same row, the same moment, two values.
            const QString query = QStringLiteral("SELECT uuid FROM Publication ORDER BY uuid");
            const QStringList mine = sqlite3(at(computer).databasePath(), query).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            const QStringList theirs = sqlite3(at(other).databasePath(), query).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            QStringList shared;
            for (const QString& uuid : mine)
                if (theirs.contains(uuid))
                    shared.append(uuid);
            if (shared.isEmpty())
                continue;
            const QString uuid = shared.at(int(random.bounded(quint32(shared.size()))));
            const qint64 moment = QDateTime::currentMSecsSinceEpoch() + 1500;
            for (const int each : {computer, other})
                ASSERT_EQ(at(each).ask(QStringLiteral("retitle %1 Tied by %2 in tie %3 %4")
                                           .arg(uuid, ids.at(each))
                                           .arg(ties)
                                           .arg(double(moment) / 1000.0, 0, 'f', 3),
                              QStringLiteral("retitled ")),
                    QStringLiteral("retitled 0"));
            while (QDateTime::currentMSecsSinceEpoch() <= moment + 5)
                QThread::msleep(20);
            ++ties;
        } else if (action < 45) {
            ASSERT_EQ(at(computer).ask(QStringLiteral("edit %1 %2").arg(random.generate()).arg(1 + random.bounded(12U)),
                          QStringLiteral("edited ")),
                QStringLiteral("edited 0"));
        } else if (action < 80 || qEnvironmentVariableIsSet("TOMELY_PEER_E2E_NO_KILLS")) {
            const QString mark = QStringLiteral("t%1").arg(++tag);
            ++syncs;
            EXPECT_EQ(at(computer).ask(QStringLiteral("sync %1 %2").arg(otherID, mark), mark + QStringLiteral(" synced "), 100),
                QStringLiteral("%1 synced %2 0 -").arg(mark, otherID));
        } else {
            // Killed at whatever moment the delay falls on: while it syncs,
            // while the other pulls from it or it pulls, or after.
            const int victim = random.bounded(2U) == 0 ? computer : other;
            const QString mark = QStringLiteral("t%1").arg(++tag);
            at(computer).send(QStringLiteral("sync %1 %2").arg(otherID, mark));
            QThread::msleep(5 + random.bounded(1500U));
            restart(victim, true);
            ++kills;
        }
    }

    // No more edits: rounds of syncs over the three pairs until a round in
    // which every sync succeeded leaves the three libraries alike and as
    // the round before left them.
    QStringList before;
    int rounds = 0;
    bool quiet = false;
    while (!quiet && rounds < 8) {
        bool failed = false;
        for (const auto& [computer, other] : {std::pair{0, 1}, std::pair{0, 2}, std::pair{1, 2}}) {
            const QString mark = QStringLiteral("f%1").arg(++tag);
            const QString answer = at(computer).ask(QStringLiteral("sync %1 %2").arg(ids.at(other), mark),
                mark + QStringLiteral(" synced "), 100);
            failed = failed || answer != QStringLiteral("%1 synced %2 0 -").arg(mark, ids.at(other));
            EXPECT_EQ(answer, QStringLiteral("%1 synced %2 0 -").arg(mark, ids.at(other))) << "final round " << rounds;
        }
        const QStringList now{libraryRows(at(0)), libraryRows(at(1)), libraryRows(at(2))};
        quiet = !failed && now.at(0) == now.at(1) && now.at(1) == now.at(2) && now == before;
        before = now;
        ++rounds;
    }
    EXPECT_TRUE(quiet) << "the libraries did not come alike in " << rounds << " rounds";

    // Every synchronised row, from the stopped computers' libraries.
    for (int computer = 0; computer < 3; ++computer)
        at(computer).stop();
    QList<QByteArray> dumps;
    for (int computer = 0; computer < 3; ++computer) {
        int status = -1;
        dumps.append(libraryProgram(homeOf(computer), {QStringLiteral("dump")}, &status));
        ASSERT_EQ(status, 0);
        const QByteArray checked = libraryProgram(homeOf(computer), {QStringLiteral("check")}, &status);
        EXPECT_EQ(status, 0) << checked.toStdString();
    }
    // Some rows at least: a run whose edits all failed proves nothing.
    EXPECT_GT(dumps.first().count('\n'), 10);
    for (int computer = 1; computer < 3; ++computer) {
        if (dumps.at(computer) == dumps.first())
            continue;
        QByteArrayList onlyFirst;
        QByteArrayList onlyOther;
        const QByteArrayList first = dumps.first().split('\n');
        const QByteArrayList other = dumps.at(computer).split('\n');
        for (const QByteArray& line : first)
            if (!other.contains(line))
                onlyFirst.append(line);
        for (const QByteArray& line : other)
            if (!first.contains(line))
                onlyOther.append(line);
        ADD_FAILURE() << ids.at(computer).toStdString() << " differs from A (seed " << seed << ")\nonly in A:\n"
                      << onlyFirst.mid(0, 10).join('\n').toStdString() << "\nonly in " << ids.at(computer).toStdString()
                      << ":\n" << onlyOther.mid(0, 10).join('\n').toStdString();
    }
    std::cout << "syncs " << syncs << ", killed " << kills << ", ties " << ties << ", final rounds " << rounds << std::endl;
}

// The same pairing with the passwords in the Secret Service
// (gnome-keyring-daemon, as scripts/with-secret-service runs it).
TEST_F(PeerSyncE2E, WithThePasswordsInTheSecretServiceTwoComputersPairAndSyncBothWays)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "no session bus: run under scripts/with-secret-service";
    const QString globalID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // The session's keyring outlives the run: names of this run's own, so
    // that nothing another run left there is met.
    const QString run = QString::number(seed, 16).toUpper();
    const QString nameA = QStringLiteral("A") + run;
    const QString nameB = QStringLiteral("B") + run;
    PeerProcess& a = start(nameA, QStringLiteral("keyring-A"), globalID, true);
    PeerProcess& b = start(nameB, QStringLiteral("keyring-B"), globalID, true);
    ASSERT_TRUE(a.ready && b.ready);
    ASSERT_TRUE(a.ask(QStringLiteral("meet %1 %2").arg(nameB).arg(b.port), QStringLiteral("met ")).endsWith(QStringLiteral("___") + nameB));
    QString aAtB;
    for (int attempt = 0; attempt < 50 && field(aAtB, QStringLiteral("port")) != QString::number(a.port); ++attempt) {
        aAtB = b.ask(QStringLiteral("state ") + nameA, QStringLiteral("state ") + nameA);
        QThread::msleep(100);
    }
    pair(a, b, nameA, nameB);
    const QString bAtA = a.ask(QStringLiteral("state ") + nameB, QStringLiteral("state ") + nameB);
    aAtB = b.ask(QStringLiteral("state ") + nameA, QStringLiteral("state ") + nameA);
    EXPECT_NE(field(bAtA, QStringLiteral("there")), QStringLiteral("-"));
    EXPECT_EQ(field(bAtA, QStringLiteral("there")), field(aAtB, QStringLiteral("here")));
    apply(a, edits(QStringLiteral("A"), 3));
    apply(b, edits(QStringLiteral("B"), 2));
    EXPECT_EQ(a.ask(QStringLiteral("sync ") + nameB, QStringLiteral("synced ") + nameB, 100), QStringLiteral("synced %1 0 -").arg(nameB));
    const QString inA = publications(a);
    EXPECT_EQ(inA.count(QLatin1Char('\n')), 5) << inA.toStdString();
    EXPECT_EQ(inA, publications(b));
    // Unpaired again, so that the session's keyring keeps nothing of this run.
    EXPECT_EQ(a.ask(QStringLiteral("revoke ") + nameB, QStringLiteral("revoked ") + nameB), QStringLiteral("revoked %1 -").arg(nameB));
}

// Two computers on a network of their own (the private Avahi daemon's
// namespace), found by each other only through Avahi: each is known by the
// ".local" name and the addresses the daemon resolved, and this computer's
// resolver has no multicast DNS, so only those addresses lead to the other.
// They pair and sync both ways.
TEST_F(PeerSyncE2E, TwoComputersFoundThroughAvahiPairAndSyncAtTheAddressesTheyResolvedTo)
{
    zr::test::PrivateAvahiDaemon daemon;
    if (const QString whyNot = daemon.start(); !whyNot.isEmpty())
        GTEST_SKIP() << whyNot.toStdString();
    const QString nsenter = QStandardPaths::findExecutable(QStringLiteral("nsenter"),
        {QStringLiteral("/usr/bin"), QStringLiteral("/bin"), QStringLiteral("/usr/sbin")});
    if (nsenter.isEmpty())
        GTEST_SKIP() << "nsenter is not installed";
    const QStringList launcher{nsenter, QStringLiteral("--net=") + daemon.networkNamespace(), QStringLiteral("--")};
    QProcessEnvironment overAvahi;
    overAvahi.insert(QStringLiteral("TOMELY_PEER_E2E_AVAHI"), QStringLiteral("1"));
    overAvahi.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), daemon.busAddress());
    const QString globalID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    for (const char* id : {"A", "B"})
        peers.push_back(std::make_unique<PeerProcess>(program, QDir(root).filePath(QStringLiteral("avahi-") + QLatin1String(id)),
            QString::fromLatin1(id), globalID, false, 0, false, launcher, overAvahi));
    PeerProcess& a = *peers.at(0);
    PeerProcess& b = *peers.at(1);
    ASSERT_TRUE(a.ready && b.ready);

    // Nobody is told where the other is: each browser finds it.
    const auto found = [](PeerProcess& at, const QString& other, int port) {
        QString state;
        for (int attempt = 0; attempt < 150 && field(state, QStringLiteral("port")) != QString::number(port); ++attempt) {
            state = at.ask(QStringLiteral("state ") + other, QStringLiteral("state ") + other);
            QThread::msleep(100);
        }
        return state;
    };
    const QString bAtA = found(a, QStringLiteral("B"), b.port);
    const QString aAtB = found(b, QStringLiteral("A"), a.port);
    ASSERT_EQ(field(bAtA, QStringLiteral("port")), QString::number(b.port)) << bAtA.toStdString();
    ASSERT_EQ(field(aAtB, QStringLiteral("port")), QString::number(a.port)) << aAtB.toStdString();
    // Avahi's host name, with or without the trailing dot.
    QString host = field(bAtA, QStringLiteral("host"));
    if (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    EXPECT_TRUE(host.endsWith(QStringLiteral(".local"))) << bAtA.toStdString();
    // The last resolution's address: IPv4 on the veth pair, or IPv6
    // link-local with the interface as its zone.
    const QString addresses = field(bAtA, QStringLiteral("addresses"));
    EXPECT_TRUE(addresses.contains(QStringLiteral("10.77.0.")) || addresses.contains(QStringLiteral("%zrv")))
        << bAtA.toStdString();
    addrinfo* resolved = nullptr;
    const bool nameResolves = ::getaddrinfo(host.toUtf8().constData(), nullptr, nullptr, &resolved) == 0;
    if (resolved)
        ::freeaddrinfo(resolved);
    std::cout << host.toStdString() << (nameResolves ? " resolves here" : " does not resolve here") << std::endl;

    pair(a, b);
    apply(a, edits(QStringLiteral("A"), 4));
    apply(b, edits(QStringLiteral("B"), 3));
    EXPECT_EQ(a.ask(QStringLiteral("sync B"), QStringLiteral("synced B"), 100), QStringLiteral("synced B 0 -"));
    apply(b, edits(QStringLiteral("B again"), 2));
    EXPECT_EQ(b.ask(QStringLiteral("sync A"), QStringLiteral("synced A"), 100), QStringLiteral("synced A 0 -"));
    const QString inA = publications(a);
    EXPECT_EQ(inA.count(QLatin1Char('\n')), 9) << inA.toStdString();
    EXPECT_EQ(inA, publications(b));
}

} // namespace peer_e2e
} // namespace
