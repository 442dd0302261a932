#include "ZRFoundation/foundation/ZRAppServices.h"

#include "ZRFoundation/foundation/ZRLaunchServices.h"
#include "platform/core/ZRLog.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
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

// The desktop entry a session's launcher started the process from: the
// environment's GIO_LAUNCHED_DESKTOP_FILE, without folder and ".desktop".
// The environment is read up to 256 KiB.
QString launchedDesktopEntry(const QString& environPath)
{
    QFile file(environPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    static const QByteArray key = "GIO_LAUNCHED_DESKTOP_FILE=";
    for (const QByteArray& entry : file.read(256 * 1024).split('\0')) {
        if (!entry.startsWith(key))
            continue;
        QString name = QFileInfo(QString::fromLocal8Bit(entry.mid(key.size()))).fileName();
        if (name.endsWith(QStringLiteral(".desktop")))
            name.chop(8);
        return name;
    }
    return {};
}

// What the program prints within the time; empty when it fails to start,
// fails or takes longer (then it is killed).
QString boundedOutput(const QString& program, const QStringList& arguments, int milliseconds)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(milliseconds))
        return {};
    if (!process.waitForFinished(milliseconds)) {
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    // Answers of a few lines; more is no answer of these programs.
    return QString::fromLocal8Bit(process.readAllStandardOutput().left(64 * 1024));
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
    std::optional<ZRApplicationInfo> app = applicationAt(path, processIdentifier);
    if (app)
        app->desktopEntryIdentifier = launchedDesktopEntry(QString::fromLocal8Bit(entry) + QStringLiteral("/environ"));
    return app;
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

QList<ZRApplicationInfo> ZRAppServices::normalAppsWithBundleIdentifier(const QString& bundleIdentifier) const
{
    QList<ZRApplicationInfo> apps = runningApps();
    apps.removeIf([&](const ZRApplicationInfo& app) {
        return bundleIdentifier.isEmpty()
            || (app.bundleIdentifier != bundleIdentifier && app.desktopEntryIdentifier != bundleIdentifier);
    });
    for (ZRApplicationInfo& app : apps)
        fillPackageVersions(app);
    return apps;
}

std::optional<ZRApplicationInfo> ZRAppServices::frontWindowApp() const
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return std::nullopt;
    const QString root = boundedOutput(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")}, 2000);
    // "_NET_ACTIVE_WINDOW(WINDOW): window id # 0x1a00007"
    static const QRegularExpression windowPattern(QStringLiteral("#\\s*(0x[0-9a-fA-F]+)"));
    const QRegularExpressionMatch window = windowPattern.match(root);
    if (!window.hasMatch() || window.captured(1).toULongLong(nullptr, 16) == 0)
        return std::nullopt;
    const QString properties = boundedOutput(QStringLiteral("xprop"),
        {QStringLiteral("-id"), window.captured(1), QStringLiteral("WM_CLASS"), QStringLiteral("_NET_WM_PID")}, 2000);
    // "_NET_WM_PID(CARDINAL) = 4242" and "WM_CLASS(STRING) = "instance", "Class""
    static const QRegularExpression pidPattern(QStringLiteral("_NET_WM_PID\\(CARDINAL\\) = (\\d+)"));
    static const QRegularExpression classPattern(QStringLiteral("WM_CLASS\\(STRING\\) = \"([^\"]*)\"(?:, \"([^\"]*)\")?"));
    const QRegularExpressionMatch pid = pidPattern.match(properties);
    if (!pid.hasMatch())
        return std::nullopt;
    std::optional<ZRApplicationInfo> app = readProcess(pid.captured(1).toLongLong());
    if (!app)
        return std::nullopt;
    const QRegularExpressionMatch windowClass = classPattern.match(properties);
    if (windowClass.hasMatch())
        app->desktopEntryIdentifier
            = windowClass.captured(2).isEmpty() ? windowClass.captured(1) : windowClass.captured(2);
    fillPackageVersions(*app);
    return app;
}

void ZRAppServices::fillPackageVersions(ZRApplicationInfo& app) const
{
    if (app.path.isEmpty())
        return;
    QStringList paths{app.path};
    // A merged /usr lists its programs under either name.
    if (app.path.startsWith(QStringLiteral("/usr/")))
        paths.append(app.path.mid(4));
    else if (app.path.startsWith(QLatin1Char('/')))
        paths.append(QStringLiteral("/usr") + app.path);
    for (const QString& path : paths) {
        // "sqlite3: /usr/bin/sqlite3", possibly with an architecture.
        const QString owner = boundedOutput(QStringLiteral("dpkg-query"), {QStringLiteral("-S"), path}, 5000);
        for (const QString& line : owner.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (line.startsWith(QStringLiteral("diversion ")) || !line.endsWith(QStringLiteral(": ") + path))
                continue;
            const QString package = line.left(line.size() - path.size() - 2).section(QLatin1Char(','), 0, 0).trimmed();
            const QString version = boundedOutput(QStringLiteral("dpkg-query"),
                {QStringLiteral("-W"), QStringLiteral("-f=${Version}"), package}, 5000)
                                        .trimmed();
            if (version.isEmpty())
                continue;
            app.buildVersion = version;
            app.releaseVersion = upstreamVersion(version);
            return;
        }
    }
}

QString ZRAppServices::upstreamVersion(const QString& debianVersion)
{
    QString version = debianVersion.trimmed();
    const qsizetype colon = version.indexOf(QLatin1Char(':'));
    if (colon >= 0)
        version = version.mid(colon + 1);
    const qsizetype dash = version.lastIndexOf(QLatin1Char('-'));
    if (dash > 0)
        version.truncate(dash);
    return version;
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
