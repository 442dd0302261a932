/*
 * Passes bus calls on to the window, which as the adaptor's QObject parent also deletes it, so the
 * plain window pointer stays valid.
 */
#include "library_window/ZRLibraryWindowBus.h"

#include "library_window/ZRLibraryWindow.h"

ZRLibraryWindowBusAdaptor::ZRLibraryWindowBusAdaptor(ZRLibraryWindow* window)
    : QObject(window)
    , m_window(window)
{ }

ZRLibraryWindowBusAdaptor* ZRLibraryWindowBusAdaptor::registerWindow(ZRLibraryWindow* window, QDBusConnection bus)
{
    auto* adaptor = new ZRLibraryWindowBusAdaptor(window);
    // Without a bus connection the adaptor is still created and returned, only not exported.
    if (bus.isConnected())
        bus.registerObject(objectPath(), adaptor, QDBusConnection::ExportScriptableSlots);
    return adaptor;
}

bool ZRLibraryWindowBusAdaptor::openAddress(const QString& address)
{
    if (address.isEmpty()) {
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
        return true;
    }
    return m_window->openAddress(address);
}
