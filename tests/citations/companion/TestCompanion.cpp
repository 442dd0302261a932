// A stand-in for the companion application in the tests of its control: it
// listens on the session bus like the real one and reads its setting from the
// library database. Settings from the environment:
//   TOMELY_TEST_COMPANION_LIBRARY  the library database file
//   TOMELY_TEST_COMPANION_MODE     "obey" (default): quits when it reads
//                                  "quotivaapp_enabled" off, after writing
//                                  "quit" to TOMELY_TEST_COMPANION_MARKER;
//                                  "ignore": only answers "<prefix>Ignored"
//   TOMELY_TEST_COMPANION_ADD      a publication UUID to announce as added
//   TOMELY_TEST_COMPANION_PREFIX   the prefix of its own notifications
// Once it listens it posts "<prefix>Ready" with its process identifier.
#include "platform/notifications/ZRDistributedNotificationCenter.h"

#include <QCoreApplication>
#include <QFile>

#include <sqlite3.h>

namespace {

bool companionEnabled(const QString& database)
{
    sqlite3* connection = nullptr;
    bool enabled = true;
    if (sqlite3_open_v2(QFile::encodeName(database).constData(), &connection, SQLITE_OPEN_READONLY, nullptr)
        == SQLITE_OK) {
        sqlite3_busy_timeout(connection, 10000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(connection,
                "SELECT value FROM Metadata WHERE key = 'quotivaapp_enabled' ORDER BY ROWID DESC LIMIT 1", -1,
                &statement, nullptr)
            == SQLITE_OK) {
            if (sqlite3_step(statement) == SQLITE_ROW) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
                const QByteArray value(text ? text : "");
                enabled = value == "1" || value == "YES";
            }
            sqlite3_finalize(statement);
        }
    }
    sqlite3_close(connection);
    return enabled;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ZRDistributedNotificationCenter center;
    if (!center.isConnected())
        return 2;
    const QString database = qEnvironmentVariable("TOMELY_TEST_COMPANION_LIBRARY");
    const bool obey = qEnvironmentVariable("TOMELY_TEST_COMPANION_MODE") != QLatin1String("ignore");
    const QString marker = qEnvironmentVariable("TOMELY_TEST_COMPANION_MARKER");
    const QString prefix = qEnvironmentVariable("TOMELY_TEST_COMPANION_PREFIX");
    const QString pid = QString::number(QCoreApplication::applicationPid());

    center.addObserver(nullptr, QStringLiteral("ZRQuotivaApp_SettingsDidChange_Notification"), {},
        [&](const ZRNotification&) {
            if (companionEnabled(database))
                return;
            if (!obey) {
                center.post(prefix + QStringLiteral("Ignored"), pid);
                return;
            }
            QFile file(marker);
            if (file.open(QIODevice::WriteOnly))
                file.write("quit");
            file.close();
            QCoreApplication::exit(0);
        });
    const QString added = qEnvironmentVariable("TOMELY_TEST_COMPANION_ADD");
    if (!added.isEmpty())
        center.post(QStringLiteral("ZRQuotivaApp_DidAddPublication_Notification"), added);
    center.post(prefix + QStringLiteral("Ready"), pid);
    return app.exec();
}
