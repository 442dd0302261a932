/*
 * Finds the user's running programs in a process table laid out like /proc, and opens, launches or
 * kills programs. Every description of a running process comes from readProcess, which the
 * listing, the front window lookup and the kill check all go through. Package versions are added
 * afterwards by fillPackageVersions, only for the lookups that need them, since they cost a run of
 * dpkg-query; their cache is shared by all instances and guarded by one mutex. Outside programs
 * asked for an answer run through boundedOutput, so a hanging one cannot block a caller for good.
 */
#include "ZRFoundation/foundation/ZRAppServices.h"

#include "ZRFoundation/foundation/ZRLaunchServices.h"
#include "platform/core/ZRLog.h"

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the kernel appends to the link of an executable replaced or removed
// while it runs; the program is still the one installed at that path.
const QString deletedSuffix = QStringLiteral(" (deleted)");

// A process identifier of 0 marks a program known only by its path, not by a running process.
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
    // Entries are separated by NUL bytes. The key includes the "=", so a variable whose name
    // merely begins alike does not match. A value ending in "/org.example.Viewer.desktop" gives
    // "org.example.Viewer".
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
    // A program that reads its standard input meets the end at once instead of waiting for it.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(milliseconds))
        return {};
    // Starting and finishing each have the full time, so a call can take about twice
    // `milliseconds`, plus up to a second for the killed process to go.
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

// Every path into the process table is built from this root, so another folder of the same layout
// can be read in its place.
ZRAppServices::ZRAppServices(QString procRoot)
    : m_procRoot(std::move(procRoot))
{ }

ZRAppServices::~ZRAppServices() = default;

std::shared_ptr<ZRAppServices> ZRAppServices::sharedAppServices()
{
    // Built once, at the first call, and shared by all callers from then on.
    static const std::shared_ptr<ZRAppServices> services = std::make_shared<ZRAppServices>();
    return services;
}

// Gives nothing for a process that is gone, belongs to another user or has no readable executable
// link, so callers treat all of these alike.
std::optional<ZRApplicationInfo> ZRAppServices::readProcess(qint64 processIdentifier) const
{
    if (processIdentifier <= 0)
        return std::nullopt;
    const QByteArray entry = QFile::encodeName(QStringLiteral("%1/%2").arg(m_procRoot).arg(processIdentifier));
    struct stat info {};
    // The owner of the process's folder is compared with the effective user; other users'
    // processes are left out here for every caller.
    if (::lstat(entry.constData(), &info) != 0 || info.st_uid != ::geteuid())
        return std::nullopt;
    // Kernel threads and zombies have no executable to read.
    QString path = QFileInfo(QString::fromLocal8Bit(entry) + QStringLiteral("/exe")).symLinkTarget();
    if (path.isEmpty())
        return std::nullopt;
    // Without this cut the path would not equal the installed one, which appWithBundleURL and
    // terminateApp compare as text.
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
        // The table also holds folders that are not processes; only names that read wholly as a
        // number are kept.
        bool number = false;
        const qint64 identifier = name.toLongLong(&number);
        if (number)
            identifiers.append(identifier);
    }
    // Names sort as text, with "10" before "9"; sorting the numbers gives ascending process
    // identifiers.
    std::sort(identifiers.begin(), identifiers.end());
    QList<ZRApplicationInfo> apps;
    for (const qint64 identifier : identifiers) {
        // A process can end between the listing and this read; it is then simply left out.
        if (auto app = readProcess(identifier))
            apps.append(std::move(*app));
    }
    return apps;
}

QList<ZRApplicationInfo> ZRAppServices::normalAppsWithBundleIdentifier(const QString& bundleIdentifier) const
{
    // No identifier names no application: the process table is not read.
    if (bundleIdentifier.isEmpty())
        return {};
    QList<ZRApplicationInfo> apps = runningApps();
    // Either identity is enough: the bundle identifier or the desktop entry the process was
    // launched from.
    apps.removeIf([&](const ZRApplicationInfo& app) {
        return bundleIdentifier.isEmpty()
            || (app.bundleIdentifier != bundleIdentifier && app.desktopEntryIdentifier != bundleIdentifier);
    });
    // Done after the filter, because each executable not yet in the cache costs at least one run
    // of dpkg-query.
    for (ZRApplicationInfo& app : apps)
        fillPackageVersions(app);
    return apps;
}

// Works in two questions to the X server: the root window names the active window, then that
// window names its process and class. Any missing answer ends the search with nothing. The process
// is read through readProcess, so a window of another user's process gives nothing either.
std::optional<ZRApplicationInfo> ZRAppServices::frontWindowApp() const
{
    // xprop needs a display to connect to, so without one it is not started.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return std::nullopt;
    const QString root = boundedOutput(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")}, 2000);
    // "_NET_ACTIVE_WINDOW(WINDOW): window id # 0x1a00007"
    static const QRegularExpression windowPattern(QStringLiteral("#\\s*(0x[0-9a-fA-F]+)"));
    const QRegularExpressionMatch window = windowPattern.match(root);
    // Window id 0 means that no window is active.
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
    // The class, the second text, is preferred, and the instance is used when there is none.
    // Either replaces the entry name read from the environment.
    if (windowClass.hasMatch())
        app->desktopEntryIdentifier
            = windowClass.captured(2).isEmpty() ? windowClass.captured(1) : windowClass.captured(2);
    fillPackageVersions(*app);
    return app;
}

namespace {

// What dpkg-query answered for one executable, as the file was then: asking
// it again takes a scan of every package's file list (a quarter of a second
// or more), and the front window's application is asked for at every turn of
// the citation window.
struct PackageVersions {
    // Time and size together identify the file that was asked about. A cached answer counts only
    // while both are unchanged, so an upgraded program is looked up again.
    QDateTime modified;
    qint64 size = -1;
    // The full package version; `release` is the upstream part of it. An answer without versions
    // is remembered as well, which spares programs outside any package a new scan each time.
    QString build;
    QString release;
};

std::mutex& packageVersionsMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Hold packageVersionsMutex() for as long as the reference, or an iterator from it, is in use.
QHash<QString, PackageVersions>& packageVersionsByPath()
{
    static QHash<QString, PackageVersions> cache;
    return cache;
}

} // namespace

void ZRAppServices::fillPackageVersions(ZRApplicationInfo& app) const
{
    if (app.path.isEmpty())
        return;
    const QFileInfo executable(app.path);
    // Taken before the lookup: if the file is replaced while dpkg-query runs, the stored time or
    // size no longer fits and the next call asks again.
    const QDateTime modified = executable.lastModified();
    const qint64 size = executable.size();
    {
        const std::lock_guard lock(packageVersionsMutex());
        const auto found = packageVersionsByPath().constFind(app.path);
        if (found != packageVersionsByPath().constEnd() && found->modified == modified && found->size == size) {
            app.buildVersion = found->build;
            app.releaseVersion = found->release;
            return;
        }
    }
    // Runs without the lock, since it can take seconds and would hold up every other caller. Two
    // threads may then look up the same path, and the later insert replaces the earlier one.
    lookUpPackageVersions(app);
    const std::lock_guard lock(packageVersionsMutex());
    QHash<QString, PackageVersions>& cache = packageVersionsByPath();
    // Bounded: one entry per executable ever asked about, and a machine runs
    // few hundred of them; a runaway caller starts over rather than grows.
    if (cache.size() >= 4096)
        cache.clear();
    cache.insert(app.path, PackageVersions{modified, size, app.buildVersion, app.releaseVersion});
}

void ZRAppServices::lookUpPackageVersions(ZRApplicationInfo& app) const
{
    // The path as it stands is tried first, then its twin: "/usr/bin/tool" also as "/bin/tool",
    // and "/bin/tool" also as "/usr/bin/tool". The first package that gives a version ends the
    // search; when none does, `app` is left as it was.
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
            // Only a line about exactly this path names its owner; notes on diversions do not.
            if (line.startsWith(QStringLiteral("diversion ")) || !line.endsWith(QStringLiteral(": ") + path))
                continue;
            // Cuts off the path and the ": " before it, then keeps the first of several owners:
            // "sqlite3: /usr/bin/sqlite3" loses 16 + 2 characters and leaves "sqlite3".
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

// Drops the epoch before the first colon and the revision after the last dash. "1:2.38.1-5" gives
// "2.38.1", and "1.0-rc1-3" keeps its inner dash as "1.0-rc1".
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

// Compares the bundle identifier alone and leaves the package versions unfilled, unlike
// normalAppsWithBundleIdentifier.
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
    // A running process is preferred because its answer carries a process identifier; with
    // several, the lowest one is taken.
    for (const ZRApplicationInfo& app : runningApps()) {
        if (app.path == path)
            return app;
    }
    const QFileInfo file(path);
    // Nothing runs from this path, so it must at least be an executable file; the answer then has
    // process identifier 0.
    if (!file.isFile() || !file.isExecutable())
        return std::nullopt;
    return applicationAt(path, 0);
}

bool ZRAppServices::openApp(const ZRApplicationInfo& app)
{
    // Success means that the program was started, not that it kept running. It is detached, so it
    // outlives this process.
    if (app.path.isEmpty() || !QProcess::startDetached(app.path, {})) {
        ZRLogError(QStringLiteral("Could not launch or open application at path %1").arg(app.path));
        return false;
    }
    return true;
}

bool ZRAppServices::launchAppWithIdentifier(const QString& identifier)
{
    // The identifier becomes a file name to look for in the applications folders. One with a slash
    // could lead into another folder, so it is treated like an empty one and finds nothing.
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

// Has three kinds of answer: empty when the process's root has no such file that can be opened,
// "." when the file is there but gives no id, and otherwise the id. Callers must tell "." from a
// real id before running it.
QString ZRAppServices::flatpakIdentifier(qint64 processIdentifier) const
{
    QFile info(QStringLiteral("%1/%2/root/.flatpak-info").arg(m_procRoot).arg(processIdentifier));
    if (!info.open(QIODevice::ReadOnly))
        return {};
    // A key file of a few lines; its [Application] group names the id.
    const QList<QByteArray> lines = info.read(64 * 1024).split('\n');
    // Tracks the current group, so a "name=" line in another group is not taken for the id.
    bool inApplication = false;
    for (const QByteArray& raw : lines) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('['))
            inApplication = line == "[Application]";
        else if (inApplication && line.startsWith("name="))
            return QString::fromUtf8(line.mid(5)).trimmed();
    }
    // Confined, though its id cannot be told.
    return QStringLiteral(".");
}

QString ZRAppServices::snapName(qint64 processIdentifier) const
{
    QFile groups(QStringLiteral("%1/%2/cgroup").arg(m_procRoot).arg(processIdentifier));
    if (!groups.open(QIODevice::ReadOnly))
        return {};
    // "0::/user.slice/.../snap.firefox.firefox-1234.scope": the snap's name
    // follows "snap." in the last part of a group's path.
    for (const QByteArray& line : groups.read(64 * 1024).split('\n')) {
        // A line without a slash is taken whole, as lastIndexOf then gives -1 and the cut starts
        // at 0.
        const QByteArray last = line.mid(line.lastIndexOf('/') + 1);
        if (last.startsWith("snap.")) {
            const QByteArray rest = last.mid(5);
            const qsizetype dot = rest.indexOf('.');
            return QString::fromUtf8(dot > 0 ? rest.left(dot) : rest);
        }
    }
    return {};
}

// A Flatpak process is recognized first, and even the "." answer counts. A process that is not
// running, or whose groups cannot be read, is logged and answered as not sandboxed.
bool ZRAppServices::isSandboxed(const ZRApplicationInfo& app) const
{
    const QString process = QStringLiteral("%1/%2").arg(m_procRoot).arg(app.processIdentifier);
    if (app.processIdentifier <= 0 || !QFileInfo(process).isDir()) {
        ZRLogError(QStringLiteral("Failed to create code object for app at %1 (OSStatus: %2). Assuming app not sandboxed.")
                       .arg(app.path)
                       .arg(ENOENT));
        return false;
    }
    if (!flatpakIdentifier(app.processIdentifier).isEmpty())
        return true;
    // Checked apart because snapName answers empty both for an unreadable file and for a process
    // outside any snap; only the first is an error to log.
    if (!QFileInfo(process + QStringLiteral("/cgroup")).isReadable()) {
        ZRLogError(QStringLiteral("Failed to get signing info for app at %1 (OSStatus: %2). Assuming app not sandboxed.")
                       .arg(app.path)
                       .arg(EACCES));
        return false;
    }
    return !snapName(app.processIdentifier).isEmpty();
}

bool ZRAppServices::openURLs(const QList<QUrl>& urls, const ZRApplicationInfo& withApp)
{
    QStringList arguments;
    for (const QUrl& url : urls)
        arguments.append(url.isLocalFile() ? url.toLocalFile() : url.toString());
    QString program = withApp.path;
    // Only a running application can be asked for its sandbox; one with identifier 0 is started by
    // its path.
    const QString flatpak = withApp.processIdentifier > 0 ? flatpakIdentifier(withApp.processIdentifier) : QString();
    const QString snap = withApp.processIdentifier > 0 && flatpak.isEmpty() ? snapName(withApp.processIdentifier) : QString();
    // A sandboxed application is started through its own launcher instead of the path seen in the
    // process table. "." names nothing that could be run, so the path stays in use there.
    if (!flatpak.isEmpty() && flatpak != QStringLiteral(".")) {
        program = QStringLiteral("flatpak");
        // The forwarded files are made readable inside the sandbox.
        arguments = QStringList{QStringLiteral("run"), QStringLiteral("--file-forwarding"), flatpak,
                                QStringLiteral("@@u")}
            + arguments + QStringList{QStringLiteral("@@u")};
    } else if (!snap.isEmpty()) {
        program = QStringLiteral("snap");
        arguments = QStringList{QStringLiteral("run"), snap} + arguments;
    }
    if (program.isEmpty() || !QProcess::startDetached(program, arguments)) {
        ZRLogError(QStringLiteral("Could not open %1 with the application at path %2")
                       .arg(arguments.join(QLatin1Char(' ')), withApp.path));
        return false;
    }
    return true;
}

bool ZRAppServices::terminateApp(const ZRApplicationInfo& app)
{
    // The system reuses process identifiers, so the process is read afresh and must still run the
    // same executable. This also stops identifiers of 0 and below, which kill() would take as
    // whole groups of processes.
    const std::optional<ZRApplicationInfo> running = readProcess(app.processIdentifier);
    if (!running || running->path != app.path) {
        ZRLogWarning(QStringLiteral("Did not kill %1: the process no longer runs it").arg(app.description()));
        return false;
    }
    ZRLogInfo(QStringLiteral("killing process %1 (%2)").arg(app.processIdentifier).arg(app.path));
    // SIGKILL cannot be caught, so the program gets no chance to save or clean up. True means that
    // the signal was sent, not that the process is already gone.
    return ::kill(static_cast<pid_t>(app.processIdentifier), SIGKILL) == 0;
}
