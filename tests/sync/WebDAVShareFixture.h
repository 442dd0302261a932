/*
 * Runs a real lighttpd process as a WebDAV server for one test. start() writes the certificate,
 * the user file and the configuration into a work folder, launches the server on a free loopback
 * port and connects to that port until it accepts. The port and TLS flag it records make up url(),
 * so the address is of use only once start() has returned true. stop() ends the process, and the
 * destructor calls it too.
 */
#pragma once

#include "tests/support/FreeLoopbackPort.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace zr::test::sync {

// How a share is served: over TLS with a self-signed certificate made by
// `openssl req`, and behind Basic authentication of one user.
struct WebDAVShareOptions {
    bool tls = false;
    // An empty user leaves the share open without authentication, and the password is then
    // ignored.
    QString user;
    QString password;
};

// A WebDAV share served by lighttpd on 127.0.0.1 on a free port, over a
// folder of the test's own; stopped (by its process) when the fixture goes.
class WebDAVShare {
public:
    // The search covers only serverFolders(), not PATH, because a user's PATH often lacks the sbin
    // folders.
    static bool available() { return !QStandardPaths::findExecutable(QStringLiteral("lighttpd"), serverFolders()).isEmpty(); }
    // Whether lighttpd can serve TLS here (its module and openssl are there).
    static bool tlsAvailable()
    {
        // The module is looked for at this one path, so a system that keeps lighttpd's modules
        // elsewhere answers false.
        return available() && QFile::exists(QStringLiteral("/usr/lib/lighttpd/mod_openssl.so"))
            && !QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty();
    }

    // Makes a self-signed certificate for 127.0.0.1 and its key as PEM files;
    // the address is in its alternative names too, as clients that ignore
    // the common name (Go's, rclone's) require.
    static bool makeCertificate(const QString& certificatePath, const QString& keyPath)
    {
        QProcess openssl;
        // With -nodes the key is stored unencrypted, so nothing stops to ask for a passphrase. The
        // certificate lasts 2 days.
        openssl.start(QStandardPaths::findExecutable(QStringLiteral("openssl")),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"),
                certificatePath});
        // The wait also fails when openssl could not be started. The exit status comes before the
        // exit code, which means nothing after a crash.
        return openssl.waitForFinished(60000) && openssl.exitStatus() == QProcess::NormalExit
            && openssl.exitCode() == 0 && QFile::exists(certificatePath);
    }

    // Starts the server over `folder` (made when missing), keeping its files in
    // `workFolder`. Answers whether it serves.
    bool start(const QString& folder, const QString& workFolder, const WebDAVShareOptions& options = {})
    {
        QDir().mkpath(folder);
        QDir().mkpath(workFolder);
        m_folder = folder;
        m_tls = options.tls;
        // Optional configuration, joined after the base text: the `server.modules =` there has to
        // come first for the `+=` lines here to extend it.
        QString extra;
        if (options.tls) {
            const QString certificate = workFolder + QStringLiteral("/server.pem");
            const QString key = workFolder + QStringLiteral("/server.key");
            if (!makeCertificate(certificate, key))
                return false;
            QFile pem(certificate);
            if (!pem.open(QIODevice::ReadOnly))
                return false;
            m_certificate = pem.readAll();
            extra += QStringLiteral("server.modules += (\"mod_openssl\")\n"
                                    "ssl.engine = \"enable\"\n"
                                    "ssl.pemfile = \"%1\"\n"
                                    "ssl.privkey = \"%2\"\n")
                         .arg(certificate, key);
        }
        if (!options.user.isEmpty()) {
            const QString users = workFolder + QStringLiteral("/users");
            QFile file(users);
            if (!file.open(QIODevice::WriteOnly))
                return false;
            // One user:password line in plain text, as the "plain" backend reads it; the user name
            // must not hold a colon, which ends it.
            file.write((options.user + QLatin1Char(':') + options.password + QLatin1Char('\n')).toUtf8());
            file.close();
            extra += QStringLiteral("server.modules += (\"mod_auth\", \"mod_authn_file\")\n"
                                    "auth.backend = \"plain\"\n"
                                    "auth.backend.plain.userfile = \"%1\"\n"
                                    "auth.require = (\"/\" => (\"method\" => \"basic\", \"realm\" => \"share\", "
                                    "\"require\" => \"valid-user\"))\n")
                         .arg(users);
        }
        // A port is free only at the moment it is asked for, and another process may take it
        // before lighttpd binds it. Each attempt therefore asks for a port anew and rewrites the
        // configuration with it.
        for (int attempt = 0; attempt < 3; ++attempt) {
            m_port = zr::test::freeLoopbackPort();
            if (m_port == 0)
                return false;
            const QString config = workFolder + QStringLiteral("/lighttpd.conf");
            QFile file(config);
            if (!file.open(QIODevice::WriteOnly))
                return false;
            // The optional part is added after the placeholders are filled, so a percent sign in
            // its text is not taken for one.
            file.write(QStringLiteral("server.modules = (\"mod_webdav\")\n"
                                      "server.document-root = \"%1\"\n"
                                      "server.bind = \"127.0.0.1\"\n"
                                      "server.port = %2\n"
                                      "server.errorlog = \"%3/error.log\"\n"
                                      "webdav.activate = \"enable\"\n"
                                      "webdav.is-readonly = \"disable\"\n"
                                      "webdav.sqlite-db-name = \"%3/webdav.db\"\n")
                           .arg(folder)
                           .arg(m_port)
                           .arg(workFolder)
                           .toUtf8()
                + extra.toUtf8());
            // Closing flushes the text to the file, which has to happen before lighttpd reads it.
            file.close();
            m_server = std::make_unique<QProcess>();
            // -D keeps lighttpd in the foreground. Without it the server would detach, and stop()
            // would have no process of its own to terminate.
            m_server->start(QStandardPaths::findExecutable(QStringLiteral("lighttpd"), serverFolders()),
                {QStringLiteral("-D"), QStringLiteral("-f"), config});
            if (!m_server->waitForStarted(5000))
                return false;
            // Up to 200 tries of 10 ms for the server to accept.
            for (int look = 0; look < 200; ++look) {
                // A started process is not yet a listening one, so only a connection counts as
                // serving. The pauses add up to about 2 seconds an attempt, or 6 for all three.
                if (accepts(m_port))
                    return true;
                if (m_server->state() == QProcess::NotRunning)
                    break;
                ::usleep(10000);
            }
            stop();
        }
        return false;
    }

    // Does nothing without a running server, so it can follow a failed start and be called again
    // by the destructor.
    void stop()
    {
        if (m_server && m_server->state() != QProcess::NotRunning) {
            // lighttpd is first asked to end and gets 5 seconds; only then is it killed. The last
            // wait collects a killed process, and returns at once when it has already ended.
            m_server->terminate();
            if (!m_server->waitForFinished(5000))
                m_server->kill();
            m_server->waitForFinished(5000);
        }
        m_server.reset();
    }

    ~WebDAVShare() { stop(); }

    quint16 port() const { return m_port; }
    QString url() const { return QStringLiteral("%1://127.0.0.1:%2/").arg(m_tls ? QStringLiteral("https") : QStringLiteral("http")).arg(m_port); }
    // The PEM of the server's certificate, when it serves TLS.
    const QByteArray& certificate() const { return m_certificate; }
    const QString& folder() const { return m_folder; }

private:
    static QStringList serverFolders()
    {
        return {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/sbin")};
    }

    // Makes a TCP connection and drops it at once, without speaking HTTP or TLS, so one check
    // serves both kinds of share.
    static bool accepts(quint16 port)
    {
        const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
        if (socket < 0)
            return false;
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A loopback port without a listener refuses at once, so this blocking call does not hold
        // up the polling in start().
        const bool connected = ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        ::close(socket);
        return connected;
    }

    // Null before the first launch and after stop().
    std::unique_ptr<QProcess> m_server;
    // Zero until start() asks for a port; stop() leaves the last one in place.
    quint16 m_port = 0;
    QString m_folder;
    bool m_tls = false;
    QByteArray m_certificate;
};

} // namespace zr::test::sync
