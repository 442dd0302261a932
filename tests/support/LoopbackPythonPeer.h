#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace zr::test {

// A Python program of the tests' own serving on a loopback port: it prints
// its port on its first line and ends with status 77 when a module it needs
// is missing. It ends (its input closed, killed when it lingers) with the
// object or at finish().
class LoopbackPythonPeer {
public:
    LoopbackPythonPeer(const QString& script, const QStringList& arguments)
    {
        m_process.start(QStringLiteral("/usr/bin/python3"), QStringList{script} + arguments);
        if (!m_process.waitForStarted(5000))
            return;
        m_started = true;
        for (int waited = 0; waited < 60 && !m_process.canReadLine() && m_process.state() == QProcess::Running; ++waited)
            m_process.waitForReadyRead(1000);
        m_missingModule = m_process.state() != QProcess::Running && m_process.exitCode() == 77;
        m_port = m_process.readLine().trimmed().toInt();
    }
    ~LoopbackPythonPeer() { finish(); }
    LoopbackPythonPeer(const LoopbackPythonPeer&) = delete;
    LoopbackPythonPeer& operator=(const LoopbackPythonPeer&) = delete;

    bool started() const { return m_started; }
    bool missingModule() const { return m_missingModule; }
    bool unavailable() const { return !m_started || m_missingModule || m_port <= 0; }
    int port() const { return m_port; }
    QUrl baseURL() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)); }
    QProcess& process() { return m_process; }

    // Ends the program; answers all it wrote on its error output.
    QByteArray finish()
    {
        if (m_process.state() == QProcess::Running) {
            m_process.closeWriteChannel();
            if (!m_process.waitForFinished(10000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
        m_complaints += m_process.readAllStandardError();
        return m_complaints;
    }

private:
    QProcess m_process;
    QByteArray m_complaints;
    bool m_started = false;
    bool m_missingModule = false;
    int m_port = 0;
};

} // namespace zr::test
