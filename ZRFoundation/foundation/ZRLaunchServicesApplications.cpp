#include "ZRFoundation/foundation/ZRLaunchServices.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QMimeDatabase>
#include <QSet>
#include <QStandardPaths>

namespace {

// Desktop entries are small; the association files of a system with many
// programs run to a few hundred KiB. Anything larger is not read.
constexpr qint64 maximumDesktopEntrySize = 64 * 1024;
constexpr qint64 maximumAssociationFileSize = 4 * 1024 * 1024;
// Desktop ids are looked up at most this deep below an "applications" folder.
constexpr int maximumApplicationFolderDepth = 8;

using DesktopGroups = QHash<QString, QHash<QString, QString>>;

// The groups of a key file ("[Group]" lines, "key=value" pairs); comments and
// lines without "=" are skipped. Empty for a file that is too large.
DesktopGroups readKeyFile(const QString& path, qint64 limit)
{
    DesktopGroups groups;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > limit)
        return groups;
    QString group;
    for (const QByteArray& rawLine : file.read(limit).split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            group = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        QHash<QString, QString>& values = groups[group];
        const QString key = line.left(equals).trimmed();
        // The first value of a repeated key counts, as desktop tools read it.
        if (!values.contains(key))
            values.insert(key, line.mid(equals + 1).trimmed());
    }
    return groups;
}

QStringList splitList(const QString& value)
{
    QStringList items;
    for (const QString& item : value.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString trimmed = item.trimmed();
        if (!trimmed.isEmpty())
            items.append(trimmed);
    }
    return items;
}

QString unescapedDesktopString(const QString& value)
{
    QString plain;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != QLatin1Char('\\') || i + 1 == value.size()) {
            plain += value[i];
            continue;
        }
        switch (value[++i].unicode()) {
        case 's': plain += QLatin1Char(' '); break;
        case 'n': plain += QLatin1Char('\n'); break;
        case 't': plain += QLatin1Char('\t'); break;
        case 'r': plain += QLatin1Char('\r'); break;
        default: plain += value[i];
        }
    }
    return plain;
}

// "Name[de_DE]", then "Name[de]", then "Name".
QString localizedDesktopValue(const QHash<QString, QString>& values, const QString& key)
{
    const QString locale = QLocale::system().name();
    for (const QString& candidate : {locale, locale.section(QLatin1Char('_'), 0, 0)}) {
        if (candidate.isEmpty() || candidate == QLatin1String("C"))
            continue;
        const auto found = values.constFind(key + QLatin1Char('[') + candidate + QLatin1Char(']'));
        if (found != values.constEnd())
            return unescapedDesktopString(found.value());
    }
    return unescapedDesktopString(values.value(key));
}

bool programExists(const QString& program)
{
    if (QDir::isAbsolutePath(program))
        return QFileInfo(program).isExecutable();
    return !QStandardPaths::findExecutable(program).isEmpty();
}

QStringList environmentPaths(const char* variable, const QString& fallback)
{
    QStringList paths;
    const QString value = qEnvironmentVariable(variable);
    for (const QString& path : (value.isEmpty() ? fallback : value).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(path))
            paths.append(QDir::cleanPath(path));
    }
    return paths;
}

QString environmentPath(const char* variable, const QString& homeRelative)
{
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::homePath() + QLatin1Char('/') + homeRelative;
}

QStringList dataDirectories()
{
    return QStringList{environmentPath("XDG_DATA_HOME", QStringLiteral(".local/share"))}
        + environmentPaths("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
}

// The mimeapps.list files by precedence: for every configuration directory,
// then every applications folder, the desktop-specific files first.
QStringList associationFiles()
{
    QStringList desktops;
    for (const QString& desktop : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        desktops.append(desktop.toLower());
    const QStringList folders = QStringList{environmentPath("XDG_CONFIG_HOME", QStringLiteral(".config"))}
        + environmentPaths("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg")) + ZRLaunchServices::applicationDirectories();
    QStringList files;
    for (const QString& folder : folders) {
        for (const QString& desktop : desktops)
            files.append(folder + QLatin1Char('/') + desktop + QStringLiteral("-mimeapps.list"));
        files.append(folder + QStringLiteral("/mimeapps.list"));
    }
    return files;
}

// The desktop ids a folder without a mimeinfo.cache offers for each type,
// read from its entries.
QHash<QString, QStringList> scanFolderForTypes(const QString& folder)
{
    QHash<QString, QStringList> byType;
    QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(folder).relativeFilePath(path);
        if (relative.count(QLatin1Char('/')) >= maximumApplicationFolderDepth)
            continue;
        const DesktopGroups groups = readKeyFile(path, maximumDesktopEntrySize);
        const QString id = QString(relative).replace(QLatin1Char('/'), QLatin1Char('-'));
        for (const QString& type : splitList(groups.value(QStringLiteral("Desktop Entry")).value(QStringLiteral("MimeType"))))
            byType[type].append(id);
    }
    for (QStringList& ids : byType)
        ids.sort();
    return byType;
}

// The types a MIME type is looked up under: itself, then its parents, the
// catch-all application/octet-stream left out (every file is one).
QStringList typeAndParents(const QString& mimeType)
{
    QStringList types{mimeType};
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
    if (type.isValid()) {
        if (type.name() != mimeType)
            types.append(type.name()); // an alias
        for (const QString& parent : type.allAncestors()) {
            if (parent != QLatin1String("application/octet-stream") && !types.contains(parent))
                types.append(parent);
        }
    }
    return types;
}

// The entry file of a desktop id: the first applications folder that has it.
// Ids with "-" may stand for a sub-folder ("kde4-viewer.desktop" is
// "kde4/viewer.desktop").
QString pathOfDesktopId(const QString& id)
{
    if (id.isEmpty() || id.contains(QLatin1Char('/')) || id.startsWith(QLatin1Char('.'))
        || !id.endsWith(QLatin1String(".desktop")))
        return {};
    for (const QString& folder : ZRLaunchServices::applicationDirectories()) {
        const QString direct = folder + QLatin1Char('/') + id;
        if (QFileInfo(direct).isFile())
            return direct;
        if (!id.contains(QLatin1Char('-')))
            continue;
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString relative = QDir(folder).relativeFilePath(path);
            if (relative.contains(QLatin1Char('/')) && relative.count(QLatin1Char('/')) < maximumApplicationFolderDepth
                && QString(relative).replace(QLatin1Char('/'), QLatin1Char('-')) == id)
                return path;
        }
    }
    return {};
}

std::optional<ZRDesktopApplication> applicationOfDesktopId(const QString& id)
{
    const QString path = pathOfDesktopId(id);
    if (path.isEmpty())
        return std::nullopt;
    std::optional<ZRDesktopApplication> application = ZRLaunchServices::applicationAtURL(QUrl::fromLocalFile(path));
    if (application)
        application->desktopId = id;
    return application;
}

struct ApplicationList {
    QStringList ids;
    QSet<QString> seen;
    void add(const QString& id)
    {
        if (!seen.contains(id)) {
            seen.insert(id);
            ids.append(id);
        }
    }
};

QStringList desktopIdsForType(const QString& mimeType)
{
    const QStringList types = typeAndParents(mimeType);
    const QStringList files = associationFiles();
    QList<DesktopGroups> lists;
    for (const QString& file : files)
        lists.append(readKeyFile(file, maximumAssociationFileSize));
    ApplicationList result;
    for (const QString& type : types) {
        QSet<QString> removed;
        for (const DesktopGroups& list : lists) {
            for (const QString& id : splitList(list.value(QStringLiteral("Added Associations")).value(type))) {
                if (!removed.contains(id))
                    result.add(id);
            }
            for (const QString& id : splitList(list.value(QStringLiteral("Removed Associations")).value(type)))
                removed.insert(id);
        }
        for (const QString& folder : ZRLaunchServices::applicationDirectories()) {
            QStringList ids;
            const QString cache = folder + QStringLiteral("/mimeinfo.cache");
            if (QFileInfo(cache).isFile())
                ids = splitList(readKeyFile(cache, maximumAssociationFileSize).value(QStringLiteral("MIME Cache")).value(type));
            else
                ids = scanFolderForTypes(folder).value(type);
            for (const QString& id : ids) {
                if (!removed.contains(id))
                    result.add(id);
            }
        }
    }
    return result.ids;
}

} // namespace

QStringList ZRLaunchServices::applicationDirectories()
{
    QStringList folders;
    for (const QString& data : dataDirectories()) {
        const QString folder = data + QStringLiteral("/applications");
        if (!folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}

std::optional<ZRDesktopApplication> ZRLaunchServices::applicationAtURL(const QUrl& applicationURL)
{
    if (!applicationURL.isLocalFile())
        return std::nullopt;
    const QString path = QDir::cleanPath(applicationURL.toLocalFile());
    const QHash<QString, QString> entry = readKeyFile(path, maximumDesktopEntrySize).value(QStringLiteral("Desktop Entry"));
    if (entry.value(QStringLiteral("Type")) != QLatin1String("Application")
        || entry.value(QStringLiteral("Hidden")) == QLatin1String("true"))
        return std::nullopt;
    const QString tryExec = entry.value(QStringLiteral("TryExec"));
    if (!tryExec.isEmpty() && !programExists(unescapedDesktopString(tryExec)))
        return std::nullopt;
    const QString exec = unescapedDesktopString(entry.value(QStringLiteral("Exec")));
    if (exec.isEmpty() && entry.value(QStringLiteral("DBusActivatable")) != QLatin1String("true"))
        return std::nullopt;
    ZRDesktopApplication application;
    application.path = path;
    application.desktopId = QFileInfo(path).fileName();
    for (const QString& folder : applicationDirectories()) {
        if (path.startsWith(folder + QLatin1Char('/'))) {
            application.desktopId = path.mid(folder.size() + 1).replace(QLatin1Char('/'), QLatin1Char('-'));
            break;
        }
    }
    application.name = localizedDesktopValue(entry, QStringLiteral("Name"));
    if (application.name.isEmpty())
        application.name = QFileInfo(path).completeBaseName();
    application.icon = localizedDesktopValue(entry, QStringLiteral("Icon"));
    application.exec = exec;
    application.mimeTypes = splitList(entry.value(QStringLiteral("MimeType")));
    return application;
}

QString ZRLaunchServices::mimeTypeForURL(const QUrl& url)
{
    if (url.isLocalFile())
        return QMimeDatabase().mimeTypeForFile(url.toLocalFile()).name();
    if (url.scheme().isEmpty())
        return {};
    return QStringLiteral("x-scheme-handler/") + url.scheme().toLower();
}

QList<QUrl> ZRLaunchServices::applicationsForMimeType(const QString& mimeType)
{
    QList<QUrl> applications;
    if (mimeType.isEmpty())
        return applications;
    QSet<QString> paths;
    for (const QString& id : desktopIdsForType(mimeType)) {
        const std::optional<ZRDesktopApplication> application = applicationOfDesktopId(id);
        if (application && !paths.contains(application->path)) {
            paths.insert(application->path);
            applications.append(QUrl::fromLocalFile(application->path));
        }
    }
    return applications;
}

QUrl ZRLaunchServices::applicationForMimeType(const QString& mimeType)
{
    if (mimeType.isEmpty())
        return {};
    const QStringList files = associationFiles();
    QList<DesktopGroups> lists;
    for (const QString& file : files)
        lists.append(readKeyFile(file, maximumAssociationFileSize));
    for (const QString& type : typeAndParents(mimeType)) {
        QSet<QString> removed;
        for (const DesktopGroups& list : lists) {
            for (const QString& id : splitList(list.value(QStringLiteral("Removed Associations")).value(type)))
                removed.insert(id);
            for (const QString& id : splitList(list.value(QStringLiteral("Default Applications")).value(type))) {
                if (removed.contains(id))
                    continue;
                if (const std::optional<ZRDesktopApplication> application = applicationOfDesktopId(id))
                    return QUrl::fromLocalFile(application->path);
            }
        }
    }
    const QList<QUrl> all = applicationsForMimeType(mimeType);
    return all.isEmpty() ? QUrl() : all.first();
}

QList<QUrl> ZRLaunchServices::applicationsForURL(const QUrl& url, unsigned)
{
    return applicationsForMimeType(mimeTypeForURL(url));
}

QUrl ZRLaunchServices::applicationForURL(const QUrl& url, unsigned)
{
    return applicationForMimeType(mimeTypeForURL(url));
}

QUrl ZRLaunchServices::defaultEmailClient()
{
    return applicationForURL(QUrl(QStringLiteral("mailto:")));
}
