/*
 * Runs one driver installation as a forward-only sequence of states and shows it as a status line
 * and a progress bar. A start request waits a second, hands the work to the installer object, and
 * the installer's two answers come back as queued calls that move the state on. Each state change
 * goes through one setter that updates fields, widgets and listeners together. A good result
 * restarts the program; either result is reported to the delegate, which in the modal window is
 * the controller itself.
 */
#include "ZRFoundation/volume/ZROSXFUSEInstallController.h"

#include "ZRFoundation/controls/progress/ZRMinimalProgressIndicator.h"
#include "ZRFoundation/views/extensions/ZRLibraryRecoveryOptions.h"
#include "platform/core/ZRLog.h"
#include "platform/ui/ZRTexts.h"

#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QProcess>
#include <QTimer>
#include <QVBoxLayout>

#include <mutex>

namespace {

std::mutex installerStarterLock;

// The function-local static is built on first use. Callers hold installerStarterLock while they
// touch the returned reference.
ZROSXFUSEInstallController::ProgramStarter& installerStarter()
{
    static ZROSXFUSEInstallController::ProgramStarter starter;
    return starter;
}

// Copies the starter under the lock and calls it after the lock is released, so a slow starter, or
// one that calls setProgramStarter, cannot block on it. An empty starter falls back to a detached
// process, which outlives this one.
bool installerStartProgram(const QString& program, const QStringList& arguments)
{
    ZROSXFUSEInstallController::ProgramStarter starter;
    {
        const std::lock_guard lock(installerStarterLock);
        starter = installerStarter();
    }
    if (starter)
        return starter(program, arguments);
    return QProcess::startDetached(program, arguments);
}

} // namespace

QString ZRDriverInstaller::notLaunchedText() const
{
    return zr::ui::localized("Failed to launch FUSE installer.");
}

void ZRDebianDriverInstaller::install(std::function<void(bool)> didLaunch, std::function<void(int)>)
{
    // Installing a package takes the administrator, which is no business of
    // this program: the user is told what to run.
    if (didLaunch)
        didLaunch(false);
}

QString ZRDebianDriverInstaller::notLaunchedText() const
{
    // replace() fills both places in the untranslated text: Install the package "fuse3" with: sudo
    // apt-get install fuse3.
    return zr::ui::localized("Failed to launch FUSE installer.") + QLatin1Char(' ')
        + zr::ui::localized("Install the package \"%1\" with: sudo apt-get install %1").replace(QStringLiteral("%1"), packageName);
}

ZROSXFUSEInstallController::ZROSXFUSEInstallController(std::unique_ptr<ZRDriverInstaller> installer, QObject* parent)
    : QObject(parent), m_installer(installer ? std::move(installer) : std::make_unique<ZRDebianDriverInstaller>())
{
}

ZROSXFUSEInstallController::~ZROSXFUSEInstallController()
{
    // A view placed in a window belongs to that window and is deleted with it; only one that never
    // got a parent is deleted here. The QPointer is null if the view has already gone.
    if (m_view && !m_view->parent())
        delete m_view;
}

void ZROSXFUSEInstallController::setProgramStarter(ProgramStarter starter)
{
    const std::lock_guard lock(installerStarterLock);
    installerStarter() = std::move(starter);
}

QWidget* ZROSXFUSEInstallController::view()
{
    // The widgets start from the stored status and progress, so a view first asked for midway
    // shows the current step. If its owner destroyed it, the next call builds a new one.
    if (!m_view) {
        m_view = new QWidget;
        auto* layout = new QVBoxLayout(m_view);
        m_textField = new QLabel(m_statusText, m_view);
        m_textField->setWordWrap(true);
        m_textField->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_progressIndicator = new ZRMinimalProgressIndicator(m_view);
        m_progressIndicator->setFixedHeight(6);
        layout->addWidget(m_textField);
        layout->addWidget(m_progressIndicator);
        if (m_progressRunning)
            m_progressIndicator->startAnimation();
    }
    return m_view;
}

void ZROSXFUSEInstallController::setStatus(const QString& text, bool progressRunning, State state)
{
    // The fields are set before the signal, so a slot that reads state() or statusText() sees the
    // new values. The widgets may not exist yet, hence the null checks.
    m_statusText = text;
    m_progressRunning = progressRunning;
    m_state = state;
    if (m_textField)
        m_textField->setText(text);
    if (m_progressIndicator) {
        if (progressRunning)
            m_progressIndicator->startAnimation();
        else
            m_progressIndicator->stopAnimation();
    }
    emit stateChanged();
}

void ZROSXFUSEInstallController::installOSXFUSEWithDelegate(ZROSXFUSEInstallControllerDelegate* delegate)
{
    // Never reset, even after a failure: a later call returns here and its delegate is ignored. A
    // new attempt needs a new controller.
    if (m_started)
        return;
    m_started = true;
    // Not owned, and called until the result is reported, so the delegate must live that long.
    m_delegate = delegate;
    setStatus(zr::ui::localized("Asking for installation permission..."), true, State::AskingForPermission);
    QPointer<ZROSXFUSEInstallController> self(this);
    QTimer::singleShot(1000, this, [self] {
        if (!self)
            return;
        // Both answers come back through the event loop, as an installer
        // outside the process would answer.
        self->m_installer->install(
            [self](bool launched) {
                // Queued even when the installer answers from within install(), as the Debian one
                // does, so didLaunch runs only after install() has returned.
                QMetaObject::invokeMethod(
                    self, [self, launched] { if (self) self->didLaunch(launched); }, Qt::QueuedConnection);
            },
            [self](int status) {
                QMetaObject::invokeMethod(
                    self, [self, status] { if (self) self->didFinish(status); }, Qt::QueuedConnection);
            });
    });
}

void ZROSXFUSEInstallController::didLaunch(bool launched)
{
    // Accepts one launch answer; a repeated one finds the state already moved on and is dropped.
    if (m_state != State::AskingForPermission)
        return;
    if (launched) {
        setStatus(zr::ui::localized("Installing FUSE for OS X..."), true, State::Installing);
        return;
    }
    setStatus(m_installer->notLaunchedText(), false, State::Failed);
    if (m_delegate)
        m_delegate->OSXFUSEInstallControllerDidFail(this);
}

void ZROSXFUSEInstallController::didFinish(int status)
{
    // A status counts only after a successful launch, so a refused launch followed by a status
    // stays Failed and is reported once.
    if (m_state != State::Installing)
        return;
    ZRLogSystem(QStringLiteral("OSXFUSE installation task completed with status %1").arg(status));
    if (status != 0) {
        setStatus(zr::ui::localized("Installation failed."), false, State::Failed);
        if (m_delegate)
            m_delegate->OSXFUSEInstallControllerDidFail(this);
        return;
    }
    setStatus(zr::ui::localized("Installation completed successfully. Restarting..."), false, State::Succeeded);
    if (m_delegate)
        m_delegate->OSXFUSEInstallControllerDidSucceed(this);
    QPointer<ZROSXFUSEInstallController> self(this);
    // With the modal window as delegate, this fires at 1 second and the window's close at 2, so
    // the restart is tried while the success text is still showing.
    QTimer::singleShot(1000, this, [self] {
        if (self)
            self->relaunchApp();
    });
}

void ZROSXFUSEInstallController::relaunchApp()
{
    const QString program = QCoreApplication::applicationFilePath();
    // mid(1) drops the program's own name: started as "app --x", the new process gets just "--x".
    // This process quits only once the new one has started; otherwise it logs and keeps running.
    if (program.isEmpty() || !installerStartProgram(program, QCoreApplication::arguments().mid(1))) {
        ZRLogSystem(QStringLiteral("Could not find application to relaunch Tomely at path: %1").arg(program));
        return;
    }
    zr::views::terminateApplication();
}

void ZROSXFUSEInstallController::closeWindowAfterDelay(double seconds)
{
    // Takes the window set at this moment; a later setWindow does not redirect the close. The
    // QPointer covers a window destroyed during the wait.
    QPointer<QDialog> window = m_window;
    QTimer::singleShot(int(seconds * 1000), this, [window] {
        if (window)
            window->done(0);
    });
}

void ZROSXFUSEInstallController::windowDidBecomeKey()
{
    installOSXFUSEWithDelegate(this);
}

void ZROSXFUSEInstallController::OSXFUSEInstallControllerDidSucceed(ZROSXFUSEInstallController*)
{
    closeWindowAfterDelay(2.0);
}

void ZROSXFUSEInstallController::OSXFUSEInstallControllerDidFail(ZROSXFUSEInstallController*)
{
    closeWindowAfterDelay(2.0);
}

void ZROSXFUSEInstallController::installOSXFUSE()
{
    QDialog window;
    window.setWindowTitle(zr::ui::localized("Install FUSE"));
    window.setWindowModality(Qt::ApplicationModal);
    // Declared after the window, so it is destroyed first. Its pending timers end with it, which
    // makes closing the window early harmless to them, and the view, by then a child of the
    // window, is left for the window to delete.
    ZROSXFUSEInstallController controller;
    controller.setWindow(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(controller.view());
    // A zero timer fires only once exec() runs the event loop, so the installation begins with the
    // modal window already up.
    QTimer::singleShot(0, &controller, [&controller] { controller.windowDidBecomeKey(); });
    window.exec();
}
