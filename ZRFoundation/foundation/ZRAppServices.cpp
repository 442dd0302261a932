#include "ZRFoundation/foundation/ZRAppServices.h"

#include "ZRFoundation/foundation/ZRLaunchServices.h"
#include "platform/core/ZRLog.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the kernel appends to the link of an executable replaced or removed
// while it runs; the program is still the one installed at that path.
const QString deletedSuffix = QStringLiteral(" (deleted)");

ZRApplicationInfo applicationAt(const QString& path, qint64 processIdentifier)
{
    return {path, QFileInfo(path).fileName(), processIdentifier};
}

} // namespace

QString ZRApplicationInfo::description() const
{
    return QStringLiteral("%1 (pid %2)").arg(path).arg(processIdentifier);
}

ZRAppServices::ZRAppServices(QString procRoot)
    : m_procRoot(std::move(procRoot))
{ }

ZRAppServices::~ZRAppServices() = default;

std::shared_ptr<ZRAppServices> ZRAppServices::sharedAppServices()
{
    static const std::shared_ptr<ZRAppServices> services = std::make_shared<ZRAppServices>();
    return services;
}

std::optional<ZRApplicationInfo> ZRAppServices::readProcess(qint64 processIdentifier) const
{
    if (processIdentifier <= 0)
        return std::nullopt;
    const QByteArray entry = QFile::encodeName(QStringLiteral("%1/%2").arg(m_procRoot).arg(processIdentifier));
    struct stat info {};
    if (::lstat(entry.constData(), &info) != 0 || info.st_uid != ::geteuid())
        return std::nullopt;
    // Kernel threads and zombies have no executable to read.
    QString path = QFileInfo(QString::fromLocal8Bit(entry) + QStringLiteral("/exe")).symLinkTarget();
    if (path.isEmpty())
        return std::nullopt;
    if (path.endsWith(deletedSuffix))
        path.chop(deletedSuffix.size());
    return applicationAt(path, processIdentifier);
}

std::optional<ZRApplicationInfo> ZRAppServices::appWithProcessIdentifier(qint64 processIdentifier) const
{
    return readProcess(processIdentifier);
}

QList<ZRApplicationInfo> ZRAppServices::runningApps() const
{
    QList<qint64> identifiers;
    for (const QString& name : QDir(m_procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 identifier = name.toLongLong(&number);
        if (number)
            identifiers.append(identifier);
    }
    std::sort(identifiers.begin(), identifiers.end());
    QList<ZRApplicationInfo> apps;
    for (const qint64 identifier : identifiers) {
        if (auto app = readProcess(identifier))
            apps.append(std::move(*app));
    }
    return apps;
}

QList<ZRApplicationInfo> ZRAppServices::runningAppsWithBundleIdentifier(const QString& bundleIdentifier) const
{
    QList<ZRApplicationInfo> apps = runningApps();
    apps.removeIf([&](const ZRApplicationInfo& app) { return app.bundleIdentifier != bundleIdentifier; });
    return apps;
}

std::optional<ZRApplicationInfo> ZRAppServices::appWithBundleURL(const QUrl& url) const
{
    if (!url.isLocalFile())
        return std::nullopt;
    const QString path = QDir::cleanPath(QFileInfo(url.toLocalFile()).absoluteFilePath());
    for (const ZRApplicationInfo& app : runningApps()) {
        if (app.path == path)
            return app;
    }
    const QFileInfo file(path);
    if (!file.isFile() || !file.isExecutable())
        return std::nullopt;
    return applicationAt(path, 0);
}

bool ZRAppServices::openApp(const ZRApplicationInfo& app)
{
    if (app.path.isEmpty() || !QProcess::startDetached(app.path, {})) {
        ZRLogError(QStringLiteral("Could not launch or open application at path %1").arg(app.path));
        return false;
    }
    return true;
}

bool ZRAppServices::launchAppWithIdentifier(const QString& identifier)
{
    const QString entry = identifier.isEmpty() || identifier.contains(QLatin1Char('/'))
        ? QString()
        : QStandardPaths::locate(QStandardPaths::ApplicationsLocation, identifier + QStringLiteral(".desktop"));
    const QString program = entry.isEmpty() ? QString() : ZRLaunchServices::executableOfDesktopEntry(entry);
    if (program.isEmpty()) {
        ZRLogWarning(QStringLiteral("No application is installed as %1").arg(identifier));
        return false;
    }
    return openApp(applicationAt(program, 0));
}

bool ZRAppServices::terminateApp(const ZRApplicationInfo& app)
{
    const std::optional<ZRApplicationInfo> running = readProcess(app.processIdentifier);
    if (!running || running->path != app.path) {
        ZRLogWarning(QStringLiteral("Did not kill %1: the process no longer runs it").arg(app.description()));
        return false;
    }
    ZRLogInfo(QStringLiteral("killing process %1 (%2)").arg(app.processIdentifier).arg(app.path));
    return ::kill(static_cast<pid_t>(app.processIdentifier), SIGKILL) == 0;
}
