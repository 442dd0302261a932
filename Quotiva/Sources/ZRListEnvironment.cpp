#include "Quotiva/Sources/ZRListEnvironment.h"

#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/manuscripts/engine/ZRAppHandler.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/ui/ZRModifierState.h"

#include <QCoreApplication>
#include <QProcess>

bool ZRListEnvironment::isOptionKeyDown() const
{
    return optionKeyDown ? optionKeyDown() : zr::ui::optionKeyDown();
}

QString ZRListEnvironment::defaultFileManager() const
{
    if (fileManagerIdentifier)
        return fileManagerIdentifier();
    QProcess query;
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                                QStringLiteral("inode/directory")});
    if (!query.waitForFinished(2000)) {
        query.kill();
        query.waitForFinished(1000);
        return {};
    }
    QString entry = QString::fromUtf8(query.readAllStandardOutput()).trimmed();
    if (entry.endsWith(QLatin1String(".desktop")))
        entry.chop(8);
    return query.exitCode() == 0 ? entry : QString();
}

QString ZRListEnvironment::host() const
{
    if (hostIdentifier)
        return hostIdentifier();
    const auto bundle = ZRBundle::appBundle();
    return bundle ? bundle->bundleIdentifier() : QString();
}

bool ZRListEnvironment::metadataBool(const QString& key) const
{
    if (libraryMetadataBool)
        return libraryMetadataBool(key);
    return ZRLibraryStoreCoordinator::defaultCoordinator()->metadataBoolValueForKey(key);
}

qint64 ZRListEnvironment::metadataInteger(const QString& key) const
{
    if (libraryMetadataInteger)
        return libraryMetadataInteger(key);
    return ZRLibraryStoreCoordinator::defaultCoordinator()->metadataIntegerValueForKey(key);
}

bool ZRListEnvironment::isFileManager(const ZRApplicationInfo& app) const
{
    if (app.desktopEntryIdentifier.isEmpty())
        return false;
    const QString manager = defaultFileManager();
    return !manager.isEmpty() && app.desktopEntryIdentifier.compare(manager, Qt::CaseInsensitive) == 0;
}

bool ZRListEnvironment::isHost(const ZRApplicationInfo& app) const
{
    const QString identifier = host();
    return !identifier.isEmpty() && (app.bundleIdentifier == identifier || app.desktopEntryIdentifier == identifier);
}

QString ZRQuotivaListText(const char* english, const QStringList& arguments)
{
    QString text = QCoreApplication::translate("Quotiva", english);
    qsizetype from = 0;
    for (const QString& argument : arguments) {
        qsizetype best = -1;
        qsizetype length = 0;
        for (const QLatin1String placeholder : {QLatin1String("%@"), QLatin1String("%ld"), QLatin1String("%lu")}) {
            const qsizetype at = text.indexOf(placeholder, from);
            if (at >= 0 && (best < 0 || at < best)) {
                best = at;
                length = placeholder.size();
            }
        }
        if (best < 0)
            break;
        text.replace(best, length, argument);
        from = best + argument.size();
    }
    return text;
}

QString ZRQuotivaDocumentName(const QString& title, const QString& prefix)
{
    if (title.isEmpty())
        return ZRQuotivaListText("this document");
    const QString shown = title.size() >= 24 ? ZRQuotivaListText("%@...", {title.left(20)}) : title;
    return prefix + QLatin1Char('"') + shown + QLatin1Char('"');
}

QString ZRHandlerClassName(const ZRAppHandler& handler)
{
    return handler.appHandlerClass().name;
}

bool ZRHandlerIsKindOfPagesHandler(const ZRAppHandler& handler)
{
    const QString name = ZRHandlerClassName(handler);
    return name.startsWith(QLatin1String("ZRPG")) && name.endsWith(QLatin1String("Handler"));
}

QString ZRHandlerApplicationPath(const ZRAppHandler& handler)
{
    const auto app = handler.appDictionary();
    return app ? app->path : QString();
}
