// Quotiva: the companion that cites from the library in any application.
#include "Quotiva/Sources/QuotivaAppDelegate.h"
#include "Quotiva/Sources/ZRQuotivaSupport.h"

#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/storage/library/ZRTransientDatabaseClosing.h"
#include "platform/core/ZRLog.h"
#include "platform/defaults/ZRUserDefaults.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdlib>
#include <ctime>

#include <sys/socket.h>
#include <unistd.h>

namespace {

int terminationPipe[2] = {-1, -1};

void askToQuit(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(terminationPipe[0], &byte, 1);
}

// SIGTERM and SIGINT (the session ending, Ctrl-C) end the run cleanly, through
// the event loop, so they are not taken for a crash at the next start.
void quitCleanlyOnTermination(QApplication& application)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, terminationPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(terminationPipe[1], QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, &application, [] {
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(terminationPipe[1], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = askToQuit;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    ZRBundle::setMainBundleIdentifier(ZRQuotivaBundleIdentifier);
    ZRUserDefaults::setStandardUserDefaultsPath(ZRTomelyDefaults::defaultsFilePath(QStringLiteral("quotiva")));

    // One copy per user: a second one leaves at once and the first stays.
    ZRSingleInstanceLock lock;
    const ZRSingleInstanceLock::Result locked = lock.acquire();
    if (locked == ZRSingleInstanceLock::Result::HeldByAnother) {
        ZRLogWarning(QStringLiteral("Another copy of Quotiva is running; this one quits"));
        zr::log::flush();
        return 0;
    }

    QApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("Quotiva"));
    application.setQuitOnLastWindowClosed(false);
    quitCleanlyOnTermination(application);

    ZRCrashMarker marker;
    marker.start();
    int status = 0;
    {
        QuotivaAppDelegate delegate(locked == ZRSingleInstanceLock::Result::Acquired, marker.previousRunCrashed());
        QTimer::singleShot(0, &delegate, &QuotivaAppDelegate::applicationDidFinishLaunching);
        status = application.exec();
    }
    zr::finishBackgroundWorkBeforeQuitting(std::chrono::seconds(10));
    marker.finish();
    zr::log::flush();
    return status;
}
