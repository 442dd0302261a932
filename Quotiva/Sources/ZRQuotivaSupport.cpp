/*
 * Gives the companion its surroundings: the host's settings file, a one-copy lock, a crash marker
 * and the application behind the front window. The host's file is read afresh at each lookup, and
 * its library locations are mirrored into the companion's own defaults. The lock lives in an open
 * descriptor, the crash marker in the mere existence of a file. The window tracker must be told of
 * the active window before the panel takes the focus; later questions about the front window fall
 * back on that stored window, whose id is atomic because worker threads read it.
 */
#include "Quotiva/Sources/ZRQuotivaSupport.h"

#include "ZRFoundation/storage/library/ZRLibraryManagerDefines.h"
#include "platform/core/ZRLog.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/x11/ZRX11Windows.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Gives the folder in `variable` if it is an absolute path, else the fallback below the home
// folder. With a home of /home/user, an unset, empty or relative XDG_CONFIG_HOME gives
// /home/user/.config.
QString xdgFolder(const char* variable, const QString& fallbackBelowHome)
{
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return value;
    return QDir::homePath() + QLatin1Char('/') + fallbackBelowHome;
}

} // namespace

ZRTomelyDefaults& ZRTomelyDefaults::tomelyDefaults()
{
    static ZRTomelyDefaults defaults;
    return defaults;
}

QString ZRTomelyDefaults::defaultsFilePath(const QString& name)
{
    return xdgFolder("XDG_CONFIG_HOME", QStringLiteral(".config")) + QStringLiteral("/halvorsek/") + name
        + QStringLiteral(".plist");
}

QString ZRTomelyDefaults::filePath() const
{
    return m_path.isEmpty() ? defaultsFilePath(QStringLiteral("tomely")) : m_path;
}

QVariant ZRTomelyDefaults::objectForKey(const QString& key) const
{
    const QString path = filePath();
    // A missing file gives an invalid QVariant, which callers take as "the host has no value".
    if (!QFileInfo::exists(path))
        return {};
    // A fresh reader each time: the host may have written since.
    ZRUserDefaults host(path);
    return host.objectForKey(key);
}

QStringList ZRQuotivaLibraryLocationKeys()
{
    return {ZRUserDefaultsLocalLibraryLocationKey, ZRUserDefaultsLegacySharedLocationKey,
        ZRUserDefaultsLegacySharedURLKey, ZRUserDefaultsFullSharedLocationKey, ZRUserDefaultsFullSharedURLKey};
}

// Removing a key matters as much as setting one: a location the host has dropped would otherwise
// live on in the companion's defaults and point it to an old library.
void ZRQuotivaCopyLibraryLocations(const ZRTomelyDefaults& host)
{
    const auto own = ZRUserDefaults::standardUserDefaults();
    for (const QString& key : ZRQuotivaLibraryLocationKeys()) {
        const QVariant value = host.objectForKey(key);
        if (value.isValid())
            own->setObject(value, key);
        else
            own->removeObjectForKey(key);
    }
}

QString ZRSingleInstanceLock::defaultPath()
{
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime + QStringLiteral("/quotiva.lock");
}

ZRSingleInstanceLock::ZRSingleInstanceLock(QString path)
    : m_path(std::move(path))
{
}

ZRSingleInstanceLock::~ZRSingleInstanceLock()
{
    // Closing the descriptor gives up the lock; the file itself stays and its presence means
    // nothing.
    if (m_fd >= 0)
        ::close(m_fd);
}

ZRSingleInstanceLock::Result ZRSingleInstanceLock::acquire()
{
    // A second call on a held lock must not open the file again: flock treats a new descriptor as
    // another holder, so the object would be refused by its own lock.
    if (m_fd >= 0)
        return Result::Acquired;
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    const QByteArray path = QFile::encodeName(m_path);
    // O_CLOEXEC keeps programs started by the companion from inheriting the descriptor, which
    // would hold the lock after the companion has ended.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        ZRLogWarning(QStringLiteral("Could not open the lock file %1").arg(m_path));
        return Result::Unavailable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return errno == EWOULDBLOCK ? Result::HeldByAnother : Result::Unavailable;
    }
    m_fd = fd;
    return Result::Acquired;
}

QString ZRCrashMarker::defaultPath()
{
    return xdgFolder("XDG_STATE_HOME", QStringLiteral(".local/state")) + QStringLiteral("/halvorsek/quotiva.running");
}

ZRCrashMarker::ZRCrashMarker(QString path)
    : m_path(std::move(path))
{
}

void ZRCrashMarker::start()
{
    // The old marker has to be looked for before this run writes its own, or each start would seem
    // to follow a crash.
    m_crashed = QFileInfo::exists(m_path);
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QFile marker(m_path);
    if (marker.open(QIODevice::WriteOnly | QIODevice::Truncate))
        marker.write(QByteArray::number(QCoreApplication::applicationPid()) + '\n');
    else
        ZRLogWarning(QStringLiteral("Could not write %1").arg(m_path));
}

void ZRCrashMarker::finish()
{
    QFile::remove(m_path);
}

void ZRFrontWindowTracker::rememberFrontWindow()
{
    const zr::x11::Connection* connection = zr::x11::Connection::shared();
    if (!connection)
        return;
    const auto active = zr::x11::activeWindow(*connection);
    if (!active)
        return;
    // A window that tells no process id compares unequal to ours and is remembered too;
    // appForFrontWindow then gives nothing for it.
    if (zr::x11::windowPid(*connection, *active) == QCoreApplication::applicationPid())
        return;
    m_remembered.store(*active);
}

std::optional<ZRApplicationInfo> ZRFrontWindowTracker::appForFrontWindow(const ZRAppServices& services) const
{
    const zr::x11::Connection* connection = zr::x11::Connection::shared();
    if (!connection)
        return std::nullopt;
    std::optional<zr::x11::Window> window = zr::x11::activeWindow(*connection);
    std::optional<qint64> pid = window ? zr::x11::windowPid(*connection, *window) : std::nullopt;
    // The remembered window steps in when no window is active or the active one is ours. An active
    // foreign window without a process id is not replaced by it, and ends in no answer below.
    if (!window || pid == QCoreApplication::applicationPid()) {
        window = rememberedWindow();
        pid = window ? zr::x11::windowPid(*connection, *window) : std::nullopt;
    }
    // The process id is checked once more since the remembered window may have closed in the
    // meantime, leaving no id to ask for.
    if (!window || !pid || *pid == QCoreApplication::applicationPid())
        return std::nullopt;
    std::optional<ZRApplicationInfo> app = services.appWithProcessIdentifier(*pid);
    if (!app)
        return std::nullopt;
    // Without a window class the application is still returned, with the desktop entry the
    // services gave it.
    if (const auto windowClass = zr::x11::windowClass(*connection, *window))
        app->desktopEntryIdentifier = zr::x11::desktopEntryIdentifier(*windowClass);
    // Handler classes of one version of an application declare it by the
    // version of the package that installed it.
    services.fillPackageVersions(*app);
    return app;
}

bool ZRFrontWindowTracker::reactivateRememberedWindow() const
{
    const std::optional<quint32> remembered = rememberedWindow();
    if (!remembered)
        return false;
    const zr::x11::Connection* connection = zr::x11::Connection::shared();
    return connection && zr::x11::activateWindow(*connection, *remembered);
}

ZRCompanionAppServices::ZRCompanionAppServices(std::shared_ptr<const ZRFrontWindowTracker> tracker)
    : m_tracker(std::move(tracker))
{
}

std::optional<ZRApplicationInfo> ZRCompanionAppServices::frontWindowApp() const
{
    return m_tracker ? m_tracker->appForFrontWindow(*this) : ZRAppServices::frontWindowApp();
}

bool ZRHostLinkHandlerInstalled()
{
    QProcess query;
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                                QStringLiteral("x-scheme-handler/tomely3")});
    // A query that did not start fails here as well. After the kill, the second wait lets the
    // process be collected before QProcess is destroyed.
    if (!query.waitForFinished(2000)) {
        query.kill();
        query.waitForFinished(1000);
        return false;
    }
    return query.exitCode() == 0 && !query.readAllStandardOutput().trimmed().isEmpty();
}
