// tomely_index: the index server. It takes no arguments, serves this user's
// requests on its local socket and exits with status 0 when it quits.
#include "index_server/ZRSearchKitServer.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tomely_index"));
    QCoreApplication::setOrganizationDomain(ZRSearchKitServerBundleIdentifier);
    QCoreApplication::setApplicationVersion(QStringLiteral(TOMELY_VERSION));
    ZRSearchKitServer server(ZRSearchKitServerSettings::fromEnvironment());
    // A second server, or one that cannot listen, leaves at once.
    if (!server.startServer())
        return 0;
    return QCoreApplication::exec();
}
