#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// The roles an application may take for an item. Desktop entries carry no
// roles, so every mask gives the same applications.
enum ZRLSRolesMask : unsigned {
    ZRLSRolesNone = 0x1,
    ZRLSRolesViewer = 0x2,
    ZRLSRolesEditor = 0x4,
    ZRLSRolesShell = 0x8,
    ZRLSRolesAll = 0xFFFFFFFFu,
};

// An installed application: a desktop entry of type Application found under
// the "applications" folder of a data directory.
struct ZRDesktopApplication {
    // The desktop id: the entry's path below its "applications" folder with
    // "/" turned into "-" ("org.example.Viewer.desktop").
    QString desktopId;
    QString path;
    // Name in the user's language where the entry has one.
    QString name;
    // The Icon value: a theme icon name or an absolute image path.
    QString icon;
    QString exec;
    QStringList mimeTypes;
};

// Questions about items that the desktop answers on other systems.
class ZRLaunchServices {
public:
    // True when the item at the file URL is a package: a folder that is shown
    // and handled as one document. Linux has no package flag, so a folder
    // counts as one when its extension (any case) is a package extension:
    // "tomely3" (a library folder), "app", "bundle", "framework", "plugin",
    // "rtfd", "pages", "numbers" or "key". Links are followed.
    static bool isPackageAtURL(const QUrl& fileURL);

    // --- Login items: programs started when the user logs in, kept as
    // desktop autostart entries in "autostart" of the user's configuration
    // folder (XDG_CONFIG_HOME, else ~/.config). An entry is a login item for
    // the executable its Exec line starts; entries the user hid
    // ("Hidden=true") are none. Entries larger than 64 KiB are not read.

    static QString autostartDirectory();
    // Writes an entry that starts the executable at the file URL (named after
    // its file name); YES when one exists already. NO for a URL that is not a
    // file URL or an entry that cannot be written (logged).
    static bool addLoginItemAtURL(const QUrl& fileURL);
    // Removes every entry of the user's that starts that executable; YES when
    // none is left.
    static bool removeLoginItemAtURL(const QUrl& fileURL);
    static bool isLoginItemAtURL(const QUrl& fileURL);
    // The file URLs of the login items whose file name equals `name`.
    static QList<QUrl> loginItemURLsWithName(const QString& name);

    // The absolute path of the program a desktop entry's Exec line starts;
    // empty for a hidden, oversized or unreadable entry or a relative program.
    static QString executableOfDesktopEntry(const QString& file);
    // The keys and raw values of a desktop entry's main group ("[Desktop
    // Entry]"), the last of a repeated key; none for an entry over 64 KiB or
    // one that cannot be read.
    static std::optional<QHash<QString, QString>> desktopEntryValues(const QString& file);
    // The program an Exec value starts: its first argument, unescaped and
    // unquoted ("%%" a lone "%"); empty for a quote that is never closed.
    static QString programOfExecValue(const QString& exec);

    // --- Applications for items, from the desktop entries of the data
    // directories (XDG_DATA_HOME, then XDG_DATA_DIRS) and the mimeapps.list
    // files of the configuration and data directories, in that precedence.
    // An application is named by the file URL of its desktop entry.

    // The MIME type the applications of an item are looked up by: the shared
    // MIME database's type of a local file (by content and name), else
    // "x-scheme-handler/<scheme>" ("mailto:" gives "x-scheme-handler/mailto").
    static QString mimeTypeForURL(const QUrl& url);
    // Every application able to open the item, most preferred first: those
    // the user associated in mimeapps.list, then those whose entries list the
    // type (mimeinfo.cache, or the entries themselves where a folder has no
    // cache), then those of the type's parents; associations removed in a
    // file hide the entry from that file and every later one. No entry twice.
    static QList<QUrl> applicationsForURL(const QUrl& url, unsigned roles = ZRLSRolesAll);
    // The default application: the first installed entry of "Default
    // Applications" for the type (then for its parents) in precedence order,
    // else the first of applicationsForURL(); an empty URL when there is none.
    static QUrl applicationForURL(const QUrl& url, unsigned roles = ZRLSRolesAll);
    // The application that writes e-mail: the default one for "mailto:".
    static QUrl defaultEmailClient();
    static QList<QUrl> applicationsForMimeType(const QString& mimeType);
    static QUrl applicationForMimeType(const QString& mimeType);
    // The installed application an URL from the calls above names; none for
    // an entry that is hidden, no application, oversized or unreadable.
    static std::optional<ZRDesktopApplication> applicationAtURL(const QUrl& applicationURL);
    // The "applications" folders searched, most important first.
    static QStringList applicationDirectories();
};
