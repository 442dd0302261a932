// The other process of the distributed notification tests.
//
//   notification_echo_helper PREFIX
//       Listens on the session bus. Answers "<PREFIX>Ping" with "<PREFIX>Pong",
//       carrying the ping's object and user information back unchanged, and ends
//       on "<PREFIX>Quit". Posts "<PREFIX>Ready" once it listens.
//
//   notification_echo_helper --without-bus NAME
//       For a process that has no bus: posts NAME to itself and exits 0 when the
//       post reported the missing bus and the process still received it once.

#include "platform/notifications/ZRDistributedNotificationCenter.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace {

int echo(const QString& prefix)
{
    ZRDistributedNotificationCenter& center = ZRDistributedNotificationCenter::defaultCenter();
    if (!center.isConnected()) {
        std::fprintf(stderr, "notification_echo_helper: not connected to the session bus\n");
        return 3;
    }
    const QString pong = prefix + QStringLiteral("Pong");
    center.addObserver(nullptr, prefix + QStringLiteral("Ping"), {},
        [&center, pong](const ZRNotification& ping) { center.post(pong, ping.object().toString(), ping.userInfo()); });
    center.addObserver(
        nullptr, prefix + QStringLiteral("Quit"), {}, [](const ZRNotification&) { QCoreApplication::quit(); });
    center.post(prefix + QStringLiteral("Ready"));
    return QCoreApplication::exec();
}

int withoutBus(const QString& name)
{
    ZRDistributedNotificationCenter center;
    if (center.isConnected()) {
        std::fprintf(stderr, "notification_echo_helper: unexpectedly connected to a bus\n");
        return 4;
    }
    int received = 0;
    center.addObserver(nullptr, name, QStringLiteral("self"), [&](const ZRNotification&) { ++received; });
    ZRError error;
    if (center.post(name, QStringLiteral("self"), {}, &error) || error.isNull()) {
        std::fprintf(stderr, "notification_echo_helper: the post did not report the missing bus\n");
        return 5;
    }
    // Let the main loop turn a few times, so a second delivery would show.
    QTimer::singleShot(200, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    if (received != 1) {
        std::fprintf(stderr, "notification_echo_helper: received own post %d times\n", received);
        return 6;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 2)
        return echo(arguments.at(1));
    if (arguments.size() == 3 && arguments.at(1) == QStringLiteral("--without-bus"))
        return withoutBus(arguments.at(2));
    std::fprintf(stderr, "usage: notification_echo_helper PREFIX | --without-bus NAME\n");
    return 2;
}
