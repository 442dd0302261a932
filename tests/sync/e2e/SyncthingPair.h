/*
 * Sets up, runs and tears down a live two-way folder sync for tests. `start` works in passes: it
 * prepares both homes and learns their device ids, writes the two configurations, launches the
 * processes, then sends a probe file through. Tests then write into one `copy` and call `inStep`,
 * which compares digests of the two trees and asks Syncthing nothing. Paths and processes live in
 * two-element arrays, where index 0 goes with copy-1 and index 1 with copy-2. `stop` may be called
 * early, and the destructor calls it in any case.
 */
#pragma once

#include "tests/support/FreeLoopbackPort.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QThread>

#include <memory>

namespace zr::test::sync {

// Two Syncthing instances on 127.0.0.1 keeping two copies of one folder in
// step, as a cloud-drive client keeps a shared folder on two computers: each
// with a home of its own, listening on loopback only, discovery, relays,
// NAT traversal, usage reports and upgrades off, the other instance's address
// given. Files written into one copy reach the other late, after the
// instance's watcher and a transfer, and in no promised order.
class SyncthingPair {
public:
    static bool available() { return !QStandardPaths::findExecutable(QStringLiteral("syncthing")).isEmpty(); }

    ~SyncthingPair() { stop(); }

    // Starts both over `root`/copy-1 and `root`/copy-2; empty when both run and
    // have met, else why not.
    QString start(const QString& root)
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("syncthing"));
        if (program.isEmpty())
            return QStringLiteral("syncthing is not installed");
        QString ids[2];
        quint16 ports[2];
        // Both instances get their ids and ports here, before any configuration is written,
        // because each configuration names both devices and both addresses.
        for (int each = 0; each < 2; ++each) {
            m_homes[each] = QDir(root).filePath(QStringLiteral("syncthing-%1").arg(each + 1));
            m_copies[each] = QDir(root).filePath(QStringLiteral("copy-%1").arg(each + 1));
            QDir().mkpath(m_copies[each]);
            // Syncthing refuses to sync a folder that lacks its marker. Opening for writing is
            // enough to create it, empty.
            QFile marker(QDir(m_copies[each]).filePath(QStringLiteral(".stfolder")));
            marker.open(QIODevice::WriteOnly);
            // What a library writes while it works is never sent half done.
            QFile ignores(QDir(m_copies[each]).filePath(QStringLiteral(".stignore")));
            // With `(?d)` Syncthing may delete an ignored file that stands in the way of removing
            // its folder. Names ignored here must also be skipped in `digestOfTree`, or a
            // temporary present in one copy alone would keep the digests apart.
            if (!ignores.open(QIODevice::WriteOnly) || ignores.write("(?d).*.tomely-partial-*\n(?d)*.tmp\n") < 0)
                return QStringLiteral("cannot write the ignore patterns");
            ignores.close();
            QProcess generate;
            generate.setProcessEnvironment(environment(each));
            // Creates the key and certificate in the home. The device id is derived from that
            // certificate, so this has to finish before the id is asked for.
            generate.start(program, {QStringLiteral("generate"), QStringLiteral("--home=") + m_homes[each],
                                        QStringLiteral("--no-default-folder")});
            if (!generate.waitForFinished(60000) || generate.exitCode() != 0)
                return QStringLiteral("syncthing generate failed: ") + QString::fromUtf8(generate.readAllStandardError());
            QProcess identify;
            identify.setProcessEnvironment(environment(each));
            identify.start(program, {QStringLiteral("--home=") + m_homes[each], QStringLiteral("--device-id")});
            identify.waitForFinished(60000);
            // The id is printed with a line end, which would otherwise land inside the XML
            // attribute. An empty answer also covers a program that failed to start.
            ids[each] = QString::fromUtf8(identify.readAllStandardOutput()).trimmed();
            if (ids[each].isEmpty())
                return QStringLiteral("syncthing gave no device id");
            ports[each] = freeLoopbackPort();
            m_guiPorts[each] = freeLoopbackPort();
        }
        for (int each = 0; each < 2; ++each) {
            QFile config(QDir(m_homes[each]).filePath(QStringLiteral("config.xml")));
            if (!config.open(QIODevice::WriteOnly))
                return QStringLiteral("cannot write syncthing's configuration");
            // The first `arg` call fills %1 to %3 together, and each later one fills the lowest
            // number left. For instance 0, %4 and %7 are both ports[0]: it listens where the other
            // is told to dial. With an hourly rescan, changes travel promptly only through the
            // watcher, which gathers them for a second.
            config.write(QStringLiteral(
                "<configuration version=\"36\">\n"
                "  <folder id=\"library\" label=\"library\" path=\"%1\" type=\"sendreceive\" rescanIntervalS=\"3600\""
                " fsWatcherEnabled=\"true\" fsWatcherDelayS=\"1\">\n"
                "    <device id=\"%2\"></device>\n    <device id=\"%3\"></device>\n  </folder>\n"
                "  <device id=\"%2\" name=\"one\"><address>tcp://127.0.0.1:%4</address></device>\n"
                "  <device id=\"%3\" name=\"two\"><address>tcp://127.0.0.1:%5</address></device>\n"
                "  <gui enabled=\"true\" tls=\"false\"><address>127.0.0.1:%6</address><apikey>e2e-key</apikey></gui>\n"
                "  <options>\n"
                "    <listenAddress>tcp://127.0.0.1:%7</listenAddress>\n"
                "    <globalAnnounceEnabled>false</globalAnnounceEnabled>\n"
                "    <localAnnounceEnabled>false</localAnnounceEnabled>\n"
                "    <relaysEnabled>false</relaysEnabled>\n"
                "    <natEnabled>false</natEnabled>\n"
                "    <startBrowser>false</startBrowser>\n"
                "    <urAccepted>-1</urAccepted>\n"
                "    <autoUpgradeIntervalH>0</autoUpgradeIntervalH>\n"
                "    <crashReportingEnabled>false</crashReportingEnabled>\n"
                "    <reconnectionIntervalS>1</reconnectionIntervalS>\n"
                "    <stunKeepaliveStartS>0</stunKeepaliveStartS>\n"
                "  </options>\n"
                "</configuration>\n")
                             .arg(m_copies[each], ids[0], ids[1])
                             .arg(ports[0])
                             .arg(ports[1])
                             .arg(m_guiPorts[each])
                             .arg(ports[each])
                             .toUtf8());
        }
        for (int each = 0; each < 2; ++each) {
            m_processes[each] = std::make_unique<QProcess>();
            m_processes[each]->setProcessEnvironment(environment(each));
            m_processes[each]->setStandardOutputFile(QDir(m_homes[each]).filePath(QStringLiteral("output.log")));
            // Both streams share one log. Appending keeps the error stream from truncating what
            // standard output has opened.
            m_processes[each]->setStandardErrorFile(QDir(m_homes[each]).filePath(QStringLiteral("output.log")), QIODevice::Append);
            // Without restarts a crashed instance stays down, so the probe loop below can notice
            // it and give up early.
            m_processes[each]->start(program, {QStringLiteral("serve"), QStringLiteral("--home=") + m_homes[each],
                                                 QStringLiteral("--no-browser"), QStringLiteral("--no-restart")});
            if (!m_processes[each]->waitForStarted(30000))
                return QStringLiteral("syncthing did not start");
        }
        // Met once a file written into one copy shows in the other.
        const QString probe = QStringLiteral("probe-%1").arg(QDateTime::currentMSecsSinceEpoch());
        // The time in the name keeps a probe left by an earlier run over the same root from
        // passing for a fresh one.
        QFile written(QDir(m_copies[0]).filePath(probe));
        written.open(QIODevice::WriteOnly);
        written.write("probe");
        written.close();
        // 600 looks, 100 ms apart, make the minute named in the message below.
        for (int look = 0; look < 600; ++look) {
            if (QFile::exists(QDir(m_copies[1]).filePath(probe))) {
                // Removed from the first copy only: the trees match again once Syncthing has
                // carried the deletion across, which `inStep` then waits for.
                QFile::remove(QDir(m_copies[0]).filePath(probe));
                return inStep(60) ? QString() : QStringLiteral("the copies did not settle after the probe");
            }
            for (const auto& process : m_processes)
                if (process->state() == QProcess::NotRunning)
                    return QStringLiteral("syncthing stopped; see %1").arg(m_homes[0]);
            QThread::msleep(100);
        }
        return QStringLiteral("the two syncthing instances did not meet within a minute");
    }

    void stop()
    {
        for (auto& process : m_processes) {
            // The pointer is null if `start` returned before reaching this instance or `stop` has
            // already run, so repeated calls do nothing.
            if (process && process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(10000))
                    process->kill();
                // Collects the process after a kill; after a normal exit it returns at once.
                process->waitForFinished(5000);
            }
            process.reset();
        }
    }

    // `which` is 0 or 1; the path is empty until `start` has set it.
    const QString& copy(int which) const { return m_copies[which]; }

    // Waits until both copies hold the same files with the same bytes (their
    // own markers, ignore patterns and Syncthing's temporaries aside), seen so
    // twice a second and a half apart. Answers whether that happened in time.
    bool inStep(int seconds) const
    {
        const QDateTime until = QDateTime::currentDateTimeUtc().addSecs(seconds);
        QByteArray previous;
        while (QDateTime::currentDateTimeUtc() < until) {
            const QByteArray first = digestOfTree(m_copies[0]);
            if (first == digestOfTree(m_copies[1])) {
                // `previous` is empty unless the last look found the copies equal, and a digest
                // never is, so the first look cannot succeed. If both copies read A, then both B,
                // then both B again, the third look answers true.
                if (first == previous)
                    return true;
                previous = first;
            } else {
                // A difference starts the count afresh: the two equal looks must follow one
                // another.
                previous.clear();
            }
            QThread::msleep(1500);
        }
        return false;
    }

private:
    QProcessEnvironment environment(int each) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A home per instance keeps Syncthing away from the settings of the user running the
        // tests.
        environment.insert(QStringLiteral("HOME"), m_homes[each]);
        environment.insert(QStringLiteral("STNOUPGRADE"), QStringLiteral("1"));
        environment.insert(QStringLiteral("STNODEFAULTFOLDER"), QStringLiteral("1"));
        QDir().mkpath(m_homes[each]);
        return environment;
    }

    static QByteArray digestOfTree(const QString& root)
    {
        // The map sorts by relative path, so the digest does not depend on the order in which the
        // file system lists entries.
        QMap<QString, QByteArray> files;
        // Hidden files count too, but folders do not: an empty folder in one copy alone goes
        // unnoticed.
        QDirIterator walk(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (walk.hasNext()) {
            const QString path = walk.next();
            const QString relative = QDir(root).relativeFilePath(path);
            const QString name = walk.fileName();
            if (name == QLatin1String(".stfolder") || name == QLatin1String(".stignore") || name.startsWith(QLatin1String(".syncthing."))
                || name.contains(QLatin1String(".tomely-partial-")) || name.endsWith(QLatin1String(".tmp")))
                continue;
            QFile file(path);
            QCryptographicHash hash(QCryptographicHash::Sha1);
            // A file that vanished since it was listed is entered with the hash of no bytes.
            if (file.open(QIODevice::ReadOnly))
                hash.addData(&file);
            files.insert(relative, hash.result());
        }
        QCryptographicHash all(QCryptographicHash::Sha1);
        for (auto each = files.cbegin(); each != files.cend(); ++each)
            all.addData(each.key().toUtf8() + '\0' + each.value());
        return all.result();
    }

    QString m_homes[2];
    QString m_copies[2];
    quint16 m_guiPorts[2] = {0, 0};
    // Owned here so that the instances outlive `start`, including one launched before a later step
    // failed.
    std::unique_ptr<QProcess> m_processes[2];
};

} // namespace zr::test::sync
