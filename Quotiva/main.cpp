// Quotiva: the companion that cites from the library in any application.
#include "Quotiva/Sources/QuotivaAppDelegate.h"
#include "Quotiva/Sources/ZRQuotivaSupport.h"

#include "ZRFoundation/foundation/ZRBundle.h"
#include "platform/core/ZRLog.h"
#include "platform/defaults/ZRUserDefaults.h"

#include <QApplication>
#include <QTimer>

#include <cstdlib>
#include <ctime>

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

    ZRCrashMarker marker;
    marker.start();
    int status = 0;
    {
        QuotivaAppDelegate delegate(locked == ZRSingleInstanceLock::Result::Acquired, marker.previousRunCrashed());
        QTimer::singleShot(0, &delegate, &QuotivaAppDelegate::applicationDidFinishLaunching);
        status = application.exec();
    }
    marker.finish();
    zr::log::flush();
    return status;
}
