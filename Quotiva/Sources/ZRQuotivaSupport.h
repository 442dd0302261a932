#pragma once

#include "ZRFoundation/foundation/ZRAppServices.h"
#include "ZRFoundation/volume/ZRLibraryFileSystemManager.h"
#include "platform/x11/ZRX11Windows.h"

#include <QString>
#include <QVariant>

#include <atomic>
#include <memory>
#include <optional>

// What the companion's shell stands on besides the framework: the host's
// defaults, one running copy, the crash marker, the library volume's stand-in
// and the application of the front window.

// The host's user defaults, read-only: the file the host writes
// ($XDG_CONFIG_HOME/halvorsek/tomely.plist), read again at every call.
class ZRTomelyDefaults {
public:
    static ZRTomelyDefaults& tomelyDefaults();
    // The host's value, or an invalid QVariant when it has none.
    QVariant objectForKey(const QString& key) const;
    // The file read; settable for tests.
    QString filePath() const;
    void setFilePath(const QString& path) { m_path = path; }
    // $XDG_CONFIG_HOME (else ~/.config) joined with "halvorsek/<name>.plist".
    static QString defaultsFilePath(const QString& name);

private:
    QString m_path;
};

// The five keys that tell where the library lives.
QStringList ZRQuotivaLibraryLocationKeys();
// Copies them from the host's defaults into the companion's own standard
// defaults; a key the host lacks is removed.
void ZRQuotivaCopyLibraryLocations(const ZRTomelyDefaults& host);

// One running copy per user: an exclusive lock on a file of the runtime
// folder, held until the process ends (also when it crashes: the system drops
// it then).
class ZRSingleInstanceLock {
public:
    // $XDG_RUNTIME_DIR/quotiva.lock (Qt's runtime folder when unset).
    static QString defaultPath();
    explicit ZRSingleInstanceLock(QString path = defaultPath());
    ~ZRSingleInstanceLock();
    ZRSingleInstanceLock(const ZRSingleInstanceLock&) = delete;
    ZRSingleInstanceLock& operator=(const ZRSingleInstanceLock&) = delete;
    enum class Result { Acquired, HeldByAnother, Unavailable };
    Result acquire();
    bool isHeld() const { return m_fd >= 0; }

private:
    QString m_path;
    int m_fd = -1;
};

// Tells whether the last run ended without a clean exit: a marker file made
// at start-up and removed at a clean exit. Nothing leaves the machine.
class ZRCrashMarker {
public:
    // $XDG_STATE_HOME (else ~/.local/state)/halvorsek/quotiva.running.
    static QString defaultPath();
    explicit ZRCrashMarker(QString path = defaultPath());
    // Reads whether a marker was left, then writes this run's.
    void start();
    bool previousRunCrashed() const { return m_crashed; }
    // The clean exit.
    void finish();

private:
    QString m_path;
    bool m_crashed = false;
};

// The application of the front window on X11, the companion's own windows
// never counting: while one of them is active, the window that was active
// when the panel showed (rememberFrontWindow) answers.
class ZRFrontWindowTracker {
public:
    // Remembers the active window unless it is one of the companion's.
    void rememberFrontWindow();
    std::optional<quint32> rememberedWindow() const
    {
        const quint32 window = m_remembered.load();
        return window ? std::optional<quint32>(window) : std::nullopt;
    }
    // The application behind the active window (or the remembered one), with
    // its desktop entry from the window's class and its package's versions.
    // Handlers ask it from their worker threads too.
    std::optional<ZRApplicationInfo> appForFrontWindow(const ZRAppServices& services) const;
    // Activates the remembered window again; false when there is none or no display.
    bool reactivateRememberedWindow() const;

private:
    // 0 (X's None) while no window is remembered.
    std::atomic<quint32> m_remembered{0};
};

// The application services the companion gives its handlers: while the
// citation window has the focus, the front window is the one that was active
// before it took it, so the generic handler serves that application rather
// than the companion itself.
class ZRCompanionAppServices : public ZRAppServices {
public:
    explicit ZRCompanionAppServices(std::shared_ptr<const ZRFrontWindowTracker> tracker);
    std::optional<ZRApplicationInfo> frontWindowApp() const override;

private:
    std::shared_ptr<const ZRFrontWindowTracker> m_tracker;
};

// Whether anything handles the host's "tomely3:" links (asked of xdg-mime,
// at most 2 seconds).
bool ZRHostLinkHandlerInstalled();
