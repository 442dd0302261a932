#include "platform/hotkeys/ZRScreenSaver.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>

namespace zr::hotkeys {

bool screenSaverActive()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
        QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("org.freedesktop.ScreenSaver"),
        QStringLiteral("GetActive"));
    const QDBusReply<bool> reply = bus.call(call, QDBus::Block, 500);
    return reply.isValid() && reply.value();
}

} // namespace zr::hotkeys
