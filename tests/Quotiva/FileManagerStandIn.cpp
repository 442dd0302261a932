// A file manager as far as the desktop's session bus sees one: a window of
// its own and the name org.freedesktop.FileManager1 with its three methods.
// Asked to show items, it lists their addresses in its window (and on its
// standard output); it runs until it is killed. It prints "ready" once it
// owns the name, and exits with 1 when the bus or the name cannot be had.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFileInfo>
#include <QLabel>
#include <QObject>
#include <QStringList>
#include <QTextStream>

#include <cstdio>

namespace {

class StandInFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    explicit StandInFileManager(QLabel* shown)
        : m_shown(shown)
    {
    }

public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString& startupId) { show(QStringLiteral("items"), uris, startupId); }
    void ShowFolders(const QStringList& uris, const QString& startupId) { show(QStringLiteral("folders"), uris, startupId); }
    void ShowItemProperties(const QStringList& uris, const QString& startupId)
    {
        show(QStringLiteral("properties"), uris, startupId);
    }

private:
    void show(const QString& what, const QStringList& uris, const QString&)
    {
        m_shown->setText(QStringLiteral("Shown %1:\n%2").arg(what, uris.join(QLatin1Char('\n'))));
        QTextStream(stdout) << what << ' ' << uris.join(QLatin1Char(' ')) << Qt::endl;
    }

    QLabel* m_shown;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // The desktop knows a program's windows by their class, which Qt takes
    // from the application's name: the desktop entry it was started from.
    QString entry = QFileInfo(qEnvironmentVariable("GIO_LAUNCHED_DESKTOP_FILE")).fileName();
    if (entry.endsWith(QLatin1String(".desktop"))) {
        entry.chop(8);
        QCoreApplication::setApplicationName(entry);
    }
    QLabel window(QStringLiteral("Nothing shown yet"));
    window.setWindowTitle(QStringLiteral("Stand-in Files"));
    window.setMargin(24);
    window.resize(520, 200);
    StandInFileManager manager(&window);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "no session bus\n");
        return 1;
    }
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager, QDBusConnection::ExportAllSlots)
        || !bus.registerService(QStringLiteral("org.freedesktop.FileManager1"))) {
        std::fprintf(stderr, "the file manager's name is taken\n");
        return 1;
    }
    window.show();
    std::printf("ready\n");
    std::fflush(stdout);
    return application.exec();
}

#include "FileManagerStandIn.moc"
