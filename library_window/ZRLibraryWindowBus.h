#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

class ZRLibraryWindow;

// What the session bus sees of the running library window: one copy runs per
// user, and a second start hands its "tomely3://" address to it here.
class ZRLibraryWindowBusAdaptor : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.tomely.LibraryWindow")
public:
    static QString serviceName() { return QStringLiteral("org.tomely.LibraryWindow"); }
    static QString objectPath() { return QStringLiteral("/LibraryWindow"); }

    // Owned by the window; exports it at objectPath() on the bus.
    static ZRLibraryWindowBusAdaptor* registerWindow(ZRLibraryWindow* window, QDBusConnection bus);

public Q_SLOTS:
    // An empty address brings the window to the front.
    Q_SCRIPTABLE bool openAddress(const QString& address);

private:
    explicit ZRLibraryWindowBusAdaptor(ZRLibraryWindow* window);
    ZRLibraryWindow* m_window;
};
