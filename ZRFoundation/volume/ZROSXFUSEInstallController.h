#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QLabel;
class QWidget;
class ZRMinimalProgressIndicator;
class ZROSXFUSEInstallController;

// What puts the file-system driver on the machine. Nothing runs with a shell
// or as root inside our process: an installer either hands the work to
// something outside it or says it was not launched.
class ZRDriverInstaller {
public:
    virtual ~ZRDriverInstaller() = default;
    // Starts installing and returns at once. `didLaunch` follows once (on
    // the main thread); only after a launch does `didFinish` follow, once,
    // with the exit status (0 success).
    virtual void install(std::function<void(bool launched)> didLaunch, std::function<void(int status)> didFinish) = 0;
    // The status line after a refused launch.
    virtual QString notLaunchedText() const;
};

// The distribution's package manager is the user's to run: nothing is
// launched, and the status line names the package and the command.
class ZRDebianDriverInstaller : public ZRDriverInstaller {
public:
    static inline const QString packageName = QStringLiteral("fuse3");
    void install(std::function<void(bool launched)> didLaunch, std::function<void(int status)> didFinish) override;
    QString notLaunchedText() const override;
};

// Told how the installation went.
class ZROSXFUSEInstallControllerDelegate {
public:
    virtual ~ZROSXFUSEInstallControllerDelegate() = default;
    virtual void OSXFUSEInstallControllerDidSucceed(ZROSXFUSEInstallController* controller) = 0;
    virtual void OSXFUSEInstallControllerDidFail(ZROSXFUSEInstallController* controller) = 0;
};

// A status line and a progress bar over one driver installation: idle, asking
// for permission, installing, finished. It installs at most once; on success
// it restarts the program a second later. As its own delegate (the modal
// window) it closes its window 2 seconds after the result.
class ZROSXFUSEInstallController : public QObject, public ZROSXFUSEInstallControllerDelegate {
    Q_OBJECT
public:
    enum class State { Idle, AskingForPermission, Installing, Succeeded, Failed };
    // What starts a program apart from ours; tests put another in place.
    using ProgramStarter = std::function<bool(const QString& program, const QStringList& arguments)>;

    explicit ZROSXFUSEInstallController(
        std::unique_ptr<ZRDriverInstaller> installer = nullptr, QObject* parent = nullptr);
    ~ZROSXFUSEInstallController() override;

    // The modal installer window; returns when it is closed.
    static void installOSXFUSE();

    // The status line and the progress bar (made on first use).
    QWidget* view();
    QString statusText() const { return m_statusText; }
    bool isProgressRunning() const { return m_progressRunning; }
    State state() const { return m_state; }

    // The first call starts the installation; later ones do nothing.
    void installOSXFUSEWithDelegate(ZROSXFUSEInstallControllerDelegate* delegate);
    // Starts our own program anew and quits this one.
    void relaunchApp();
    // Ends the modal window `seconds` later.
    void closeWindowAfterDelay(double seconds);
    void windowDidBecomeKey();

    void OSXFUSEInstallControllerDidSucceed(ZROSXFUSEInstallController* controller) override;
    void OSXFUSEInstallControllerDidFail(ZROSXFUSEInstallController* controller) override;

    void setWindow(QDialog* window) { m_window = window; }
    static void setProgramStarter(ProgramStarter starter);

signals:
    void stateChanged();

private:
    void setStatus(const QString& text, bool progressRunning, State state);
    void didLaunch(bool launched);
    void didFinish(int status);

    std::unique_ptr<ZRDriverInstaller> m_installer;
    bool m_started = false;
    ZROSXFUSEInstallControllerDelegate* m_delegate = nullptr;
    State m_state = State::Idle;
    QString m_statusText;
    bool m_progressRunning = false;
    QPointer<QWidget> m_view;
    QPointer<QLabel> m_textField;
    QPointer<ZRMinimalProgressIndicator> m_progressIndicator;
    QPointer<QDialog> m_window;
};
