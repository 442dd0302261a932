#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

// One application as the application services describe it: the executable's
// path, its identifier and, while it runs, its process.
//
// Linux programs carry no bundle identifier, so an application is identified
// by the file name of its executable ("Quotiva" for the companion): copies
// installed at different paths share the identifier, as copies of one bundle
// do elsewhere.
struct ZRApplicationInfo {
    QString path;
    QString bundleIdentifier;
    // 0 for an application that is not running.
    qint64 processIdentifier = 0;
    // The desktop entry the application was started from, or the class its
    // front window names (WM_CLASS), when known: "org.example.App" for
    // "org.example.App.desktop". Null when unknown.
    QString desktopEntryIdentifier;
    // The versions of the Debian package that installed the executable: the
    // upstream version as release version, the full version as build
    // version. Null when no package owns the executable (or nobody asked).
    QString releaseVersion;
    QString buildVersion;

    bool operator==(const ZRApplicationInfo&) const = default;
    // "<path> (pid <n>)", for logs.
    QString description() const;
};

// The running programs of this user, launching and killing them. Built on
// /proc: a running application is a process of this user (the owner of its
// /proc entry) whose executable can be read; other users' processes, kernel
// threads and zombies are never listed.
class ZRAppServices {
public:
    // `procRoot` is where the process table is read (tests point it at a
    // folder of their own).
    explicit ZRAppServices(QString procRoot = QStringLiteral("/proc"));
    virtual ~ZRAppServices();
    ZRAppServices(const ZRAppServices&) = delete;
    ZRAppServices& operator=(const ZRAppServices&) = delete;

    // The process's one object, made on first use.
    static std::shared_ptr<ZRAppServices> sharedAppServices();

    // The application of the executable at a file URL: the running one whose
    // path is the URL's cleaned path, else one built from the file (not
    // running). Nothing for a URL that is not a file URL or names no
    // executable regular file.
    virtual std::optional<ZRApplicationInfo> appWithBundleURL(const QUrl& url) const;
    // The running application of this user with that process identifier.
    virtual std::optional<ZRApplicationInfo> appWithProcessIdentifier(qint64 processIdentifier) const;
    // This user's running applications, by process identifier (Linux has no
    // window order to give).
    virtual QList<ZRApplicationInfo> runningApps() const;
    QList<ZRApplicationInfo> runningAppsWithBundleIdentifier(const QString& bundleIdentifier) const;
    // The running applications whose executable's name or desktop entry is
    // the identifier, with their package versions.
    virtual QList<ZRApplicationInfo> normalAppsWithBundleIdentifier(const QString& bundleIdentifier) const;
    // The application owning the active window of the X display, its desktop
    // entry identifier from the window's WM_CLASS; none without a display, an
    // active window or a process of this user behind it (asked of `xprop`,
    // each question bounded to 2 seconds).
    virtual std::optional<ZRApplicationInfo> frontWindowApp() const;
    // Sets the versions of the Debian package owning the application's
    // executable (asked of dpkg-query, bounded to 5 seconds); leaves them
    // null when no package owns it. The answer is kept for the process's
    // lifetime while the executable's time and size stay the same.
    virtual void fillPackageVersions(ZRApplicationInfo& app) const;
    // "1:3.46.1-1+b1" gives "3.46.1": the epoch and the Debian revision go.
    static QString upstreamVersion(const QString& debianVersion);

    // Starts the executable detached, without arguments. A failure is logged
    // ("Could not launch or open application at path %1") and answers false.
    virtual bool openApp(const ZRApplicationInfo& app);
    // Launches the application installed under a desktop-entry identifier
    // ("<identifier>.desktop" among the user's and the system's applications)
    // by the program its entry starts. False, logged, when there is none or it
    // does not start.
    virtual bool launchAppWithIdentifier(const QString& identifier);
    // Opens the URLs with the application: a Flatpak application through
    // `flatpak run --file-forwarding <its id>`, a Snap one through `snap run
    // <its name>`, any other by starting its executable with the URLs (file
    // URLs as paths) as arguments. False, logged, when nothing could start.
    virtual bool openURLs(const QList<QUrl>& urls, const ZRApplicationInfo& withApp);
    // Whether the running application is confined: a Flatpak sandbox shows a
    // ".flatpak-info" at the top of the process's own file-system view, a Snap
    // one runs in a "snap." control group. A process whose view or groups
    // cannot be read is logged and counts as not confined.
    virtual bool isSandboxed(const ZRApplicationInfo& app) const;

    // Kills the application's process outright (signal 9), logging
    // "killing process %1 (%2)". Answers false without killing when the
    // process is gone or no longer runs the application's executable (its
    // identifier was reused), or when the kill fails.
    virtual bool terminateApp(const ZRApplicationInfo& app);

private:
    // The Flatpak application id or the snap name of a confined process.
    QString flatpakIdentifier(qint64 processIdentifier) const;
    QString snapName(qint64 processIdentifier) const;
    std::optional<ZRApplicationInfo> readProcess(qint64 processIdentifier) const;
    void lookUpPackageVersions(ZRApplicationInfo& app) const;

    const QString m_procRoot;
};
