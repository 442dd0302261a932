#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

// A private X display for the end-to-end tests of what a person sees: Xvfb on
// a display number it picks itself (-displayfd), reachable only through its
// local socket (-nolisten tcp), with openbox as the window manager so windows
// get focus and activation as on a desktop. Start it before the QApplication
// and point Qt at it (QT_QPA_PLATFORM=xcb); when it cannot start, reason()
// says why and the tests skip with it.
class ZRXvfbSession {
public:
    ZRXvfbSession() = default;
    ~ZRXvfbSession();
    ZRXvfbSession(const ZRXvfbSession&) = delete;
    ZRXvfbSession& operator=(const ZRXvfbSession&) = delete;

    // Starts the server and the window manager and sets DISPLAY; answers
    // whether both run.
    bool start();
    void stop();

    bool isRunning() const { return m_serverPid > 0; }
    QString display() const { return m_display; }
    QString reason() const { return m_reason; }

    // Runs a helper program on the display, waiting at most `timeoutMs`; its
    // standard output, or a null text when it failed or did not end in time.
    static QString run(const QString& program, const QStringList& arguments, int timeoutMs = 20000,
        int* exitCode = nullptr, QString* errorOutput = nullptr);

private:
    bool waitForWindowManager();

    pid_t m_serverPid = -1;
    pid_t m_managerPid = -1;
    QString m_display;
    QString m_reason;
};
