#include "ZRFoundation/foundation/ZRLaunchServices.h"

#include "platform/core/ZRLog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <optional>

namespace {

constexpr qint64 maximumEntrySize = 64 * 1024;

struct AutostartEntry {
    QString file;
    QString executable;
};

// The escapes of a desktop-entry string value.
QString escapeValue(const QString& value)
{
    QString escaped;
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\': escaped += QStringLiteral("\\\\"); break;
        case '\n': escaped += QStringLiteral("\\n"); break;
        case '\t': escaped += QStringLiteral("\\t"); break;
        case '\r': escaped += QStringLiteral("\\r"); break;
        default: escaped += c;
        }
    }
    return escaped;
}

QString unescapeValue(const QString& value)
{
    QString plain;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != QLatin1Char('\\') || i + 1 == value.size()) {
            plain += value[i];
            continue;
        }
        const QChar next = value[++i];
        switch (next.unicode()) {
        case 's': plain += QLatin1Char(' '); break;
        case 'n': plain += QLatin1Char('\n'); break;
        case 't': plain += QLatin1Char('\t'); break;
        case 'r': plain += QLatin1Char('\r'); break;
        default: plain += next;
        }
    }
    return plain;
}

// The Exec value that starts the executable: the path quoted when it holds
// anything but plain path characters, and "%" doubled (field codes).
QString execValue(const QString& path)
{
    static const QString plainCharacters = QStringLiteral("/._-+,");
    bool plain = !path.isEmpty();
    for (const QChar c : path)
        plain = plain && ((c.isLetterOrNumber() && c.unicode() < 128) || plainCharacters.contains(c));
    QString argument = path;
    argument.replace(QLatin1Char('%'), QStringLiteral("%%"));
    if (!plain) {
        QString quoted = QStringLiteral("\"");
        for (const QChar c : argument) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                quoted += QLatin1Char('\\');
            quoted += c;
        }
        argument = quoted + QLatin1Char('"');
    }
    return escapeValue(argument);
}

// The program an Exec value starts: its first argument, unquoted.
QString executableOfExec(const QString& value)
{
    const QString exec = unescapeValue(value).trimmed();
    QString argument;
    if (exec.startsWith(QLatin1Char('"'))) {
        qsizetype i = 1;
        for (; i < exec.size() && exec[i] != QLatin1Char('"'); ++i) {
            if (exec[i] == QLatin1Char('\\') && i + 1 < exec.size())
                ++i;
            argument += exec[i];
        }
        if (i == exec.size())
            return {}; // no closing quote
    } else {
        argument = exec.section(QLatin1Char(' '), 0, 0);
    }
    return argument.replace(QStringLiteral("%%"), QStringLiteral("%"));
}

std::optional<AutostartEntry> readEntry(const QString& file)
{
    const auto values = ZRLaunchServices::desktopEntryValues(file);
    if (!values)
        return std::nullopt;
    const QString executable = executableOfExec(values->value(QStringLiteral("Exec")));
    if (values->value(QStringLiteral("Hidden")) == QLatin1String("true") || !QDir::isAbsolutePath(executable))
        return std::nullopt;
    return AutostartEntry{file, QDir::cleanPath(executable)};
}

QList<AutostartEntry> loginItems()
{
    QList<AutostartEntry> items;
    const QDir folder(ZRLaunchServices::autostartDirectory());
    for (const QString& name : folder.entryList({QStringLiteral("*.desktop")}, QDir::Files)) {
        if (auto item = readEntry(folder.filePath(name)))
            items.append(std::move(*item));
    }
    return items;
}

std::optional<QString> executablePath(const QUrl& fileURL)
{
    if (!fileURL.isLocalFile())
        return std::nullopt;
    return QDir::cleanPath(QFileInfo(fileURL.toLocalFile()).absoluteFilePath());
}

// "<name>-<8 hex digits of the path>.desktop": copies at other paths get
// entries of their own.
QString entryFileName(const QString& path)
{
    QString name = QFileInfo(path).fileName();
    for (QChar& c : name) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-') && c != QLatin1Char('.'))
            c = QLatin1Char('_');
    }
    const QByteArray digest = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha1).toHex().left(8);
    return name + QLatin1Char('-') + QString::fromLatin1(digest) + QStringLiteral(".desktop");
}

} // namespace

QString ZRLaunchServices::executableOfDesktopEntry(const QString& file)
{
    const std::optional<AutostartEntry> entry = readEntry(file);
    return entry ? entry->executable : QString();
}

std::optional<QHash<QString, QString>> ZRLaunchServices::desktopEntryValues(const QString& file)
{
    QFile entry(file);
    if (entry.size() > maximumEntrySize || !entry.open(QIODevice::ReadOnly))
        return std::nullopt;
    QHash<QString, QString> values;
    bool inMainGroup = false;
    for (const QByteArray& rawLine : entry.read(maximumEntrySize).split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        values.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return values;
}

QString ZRLaunchServices::programOfExecValue(const QString& exec)
{
    return executableOfExec(exec);
}

QString ZRLaunchServices::autostartDirectory()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("autostart"));
}

bool ZRLaunchServices::isLoginItemAtURL(const QUrl& fileURL)
{
    const std::optional<QString> path = executablePath(fileURL);
    if (!path)
        return false;
    for (const AutostartEntry& item : loginItems()) {
        if (item.executable == *path)
            return true;
    }
    return false;
}

QList<QUrl> ZRLaunchServices::loginItemURLsWithName(const QString& name)
{
    QList<QUrl> urls;
    for (const AutostartEntry& item : loginItems()) {
        const QUrl url = QUrl::fromLocalFile(item.executable);
        if (QFileInfo(item.executable).fileName() == name && !urls.contains(url))
            urls.append(url);
    }
    return urls;
}

bool ZRLaunchServices::addLoginItemAtURL(const QUrl& fileURL)
{
    const std::optional<QString> path = executablePath(fileURL);
    if (!path)
        return false;
    if (isLoginItemAtURL(fileURL))
        return true;
    const QString folder = autostartDirectory();
    QSaveFile entry(QDir(folder).filePath(entryFileName(*path)));
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\n")
                             .arg(escapeValue(QFileInfo(*path).fileName()), execValue(*path));
    if (!QDir().mkpath(folder) || !entry.open(QIODevice::WriteOnly) || entry.write(text.toUtf8()) < 0
        || !entry.commit()) {
        ZRLogError(QStringLiteral("Could not add the login item %1: %2").arg(*path, entry.errorString()));
        return false;
    }
    return true;
}

bool ZRLaunchServices::removeLoginItemAtURL(const QUrl& fileURL)
{
    const std::optional<QString> path = executablePath(fileURL);
    if (!path)
        return false;
    bool removed = true;
    for (const AutostartEntry& item : loginItems()) {
        if (item.executable == *path && !QFile::remove(item.file)) {
            ZRLogError(QStringLiteral("Could not remove the login item %1").arg(item.file));
            removed = false;
        }
    }
    return removed;
}
