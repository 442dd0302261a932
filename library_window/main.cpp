// The library window: the source list and the publication table over the
// library the library manager opens. One copy runs per user: a second start
// hands its "tomely3://" address to the first over the session bus and ends.
// The first also offers the library's objects to scripts on that bus.
#include "library_window/ZRLibraryWindow.h"
#include "library_window/ZRLibraryWindowBus.h"

#include "ZRFoundation/services/scripting/ZRScriptingBus.h"
#include "ZRFoundation/storage/library/ZRLibraryManager.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "ZRFoundation/views/alerts/ZRAlerts.h"
#include "ZRFoundation/storage/library/ZRTransientDatabaseClosing.h"
#include "platform/core/ZRLog.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QTimer>

#include <cstdio>

namespace {

QString addressArgument(const QStringList& arguments)
{
    for (const QString& argument : arguments.mid(1))
        if (argument.startsWith(QLatin1String("tomely3:")))
            return argument;
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("Tomely Library"));
    application.setDesktopFileName(QStringLiteral("tomely-library-window"));
    const QString address = addressArgument(application.arguments());

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && !bus.registerService(ZRLibraryWindowBusAdaptor::serviceName())) {
        QDBusInterface running(ZRLibraryWindowBusAdaptor::serviceName(), ZRLibraryWindowBusAdaptor::objectPath(),
            ZRLibraryWindowBusAdaptor::serviceName(), bus);
        const QDBusReply<bool> reply = running.call(QStringLiteral("openAddress"), address);
        if (reply.isValid())
            return 0;
        std::fprintf(stderr, "tomely-library-window: another copy runs but does not answer\n");
        return 1;
    }

    zr::alerts::installAlertPresenters();
    const auto manager = ZRLibraryManager::create();
    manager->makeDefault();
    manager->setPersistentLibraryStoreCoordinator(ZRLibraryStoreCoordinator::defaultCoordinator());
    if (!manager->openLibrary()) {
        std::fprintf(stderr, "tomely-library-window: the library does not open\n");
        return 1;
    }

    int status = 0;
    {
        // Scripts of the user's own session reach the library's objects.
        ZRScriptingBus scripting(ZRLibraryStoreCoordinator::defaultCoordinator());
        if (bus.isConnected())
            scripting.registerOn(bus);
        ZRLibraryWindow window;
        ZRLibraryWindowBusAdaptor::registerWindow(&window, bus);
        window.show();
        if (!address.isEmpty())
            QTimer::singleShot(0, &window, [&window, address] { window.openAddress(address); });
        status = application.exec();
    }
    manager->closeLibrary();
    // What the library still has queued (saves, index updates, a file's
    // availability) ends before the application and the shared objects go.
    zr::finishBackgroundWorkBeforeQuitting(std::chrono::seconds(30));
    zr::log::flush();
    return status;
}

