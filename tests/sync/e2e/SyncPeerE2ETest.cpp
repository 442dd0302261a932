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
// Avahi ignores the loopback interface; the browser against a real daemon in
// a network namespace is the sync_peers_avahi_tests check. Here the
// processes know each other only from what they send.
//
// Each run prints its seed (TOMELY_PEER_E2E_SEED replays the edits' words;
// a failing run leaves the computers' homes in TOMELY_PEER_E2E_KEEP when set),
// is bounded to two minutes, and ends its processes by their pids.
#include "tests/support/FreeLoopbackPort.h"
#include "tests/sync/e2e/PrivateHome.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <arpa/inet.h>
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
    PeerProcess(const QString& program, const QString& home, const QString& id, const QString& globalID, bool keyring)
        : home(home)
    {
        // The Secret Service variant shares the session's bus; the others
        // keep their runtime folder to themselves.
        QProcessEnvironment environment = zr::test::privateHomeEnvironment(home, !keyring);
        if (keyring)
            environment.insert(QStringLiteral("TOMELY_PEER_E2E_KEYRING"), QStringLiteral("1"));
        environment.insert(QStringLiteral("TOMELY_PEER_E2E_PORT"), QString::number(zr::test::freeLoopbackPort()));
        process.setProcessEnvironment(environment);
        process.setStandardErrorFile(QDir(home).filePath(QStringLiteral("stderr.log")));
        process.start(program, {id, globalID});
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

} // namespace peer_e2e
} // namespace
