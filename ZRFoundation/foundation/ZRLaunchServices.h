#pragma once

#include <QHash>
#include <QList>
#include <QUrl>

#include <optional>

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
};
