/*
 * Reads the research areas and the engine lists from a configuration folder and applies the lists
 * to a controller's engines. The forms that take only an area pass the shared controller and the
 * shipped folder on to the forms that do the work. Those first read their list and leave the
 * engines alone when it cannot be used; then they change the engines and call refreshPlugins once,
 * after the last change. Enabling decides on or off for each engine the controller holds, while
 * making favourites only adds and clears no earlier favourite.
 */
#include "ZRFoundation/search/core/ZRResearchFieldService.h"

#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginController.h"
#include "platform/core/ZRLog.h"
#include "platform/plist/ZRPropertyList.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

// Far above any list of areas or engines; a larger file is not read.
constexpr qint64 maximumConfigurationFileSize = qint64(1) << 20;

// found tells only whether the file exists and opens. An oversized file gives found = true with no
// bytes, so callers meet it as content that cannot be parsed, not as a missing file.
QByteArray readSmallFile(const QString& path, bool* found)
{
    QFile file(path);
    *found = QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly);
    if (!*found || file.size() > maximumConfigurationFileSize)
        return {};
    // Bounded again, so that a file that grows after the size check still cannot exceed the limit.
    return file.read(maximumConfigurationFileSize);
}

// The dictionary of engine lists; none when the file is missing or holds no
// dictionary (logged).
std::optional<QVariantMap> engineLists(const QString& folder, const QString& fileName)
{
    bool found = false;
    const QByteArray data = readSmallFile(QDir(folder).filePath(fileName), &found);
    if (!found) {
        ZRLogError(QStringLiteral("Failed to find Configuration/%1 from resources bundle.").arg(fileName));
        return std::nullopt;
    }
    // A list that cannot be read is no list: it must not switch every engine off.
    const QVariant lists = ZRPropertyList::read(data);
    // toMap() on a variant of another type would quietly give an empty map, which
    // enableSearchEnginesForArea would take as a list that names no engine.
    if (lists.typeId() != QMetaType::QVariantMap) {
        ZRLogError(QStringLiteral("Failed to read Configuration/%1 from resources bundle.").arg(fileName));
        return std::nullopt;
    }
    return lists.toMap();
}

QStringList identifiers(const QVariantMap& lists, const QString& key)
{
    // An empty area has no list of its own, so only "All" counts for it. An area the map does not
    // hold ends the same way: value() gives an invalid variant, whose list is empty.
    if (key.isEmpty())
        return {};
    QStringList found;
    for (const QVariant& value : lists.value(key).toList())
        found.append(value.toString());
    return found;
}

} // namespace

QString ZRResearchFieldService::configurationFolder()
{
    return QDir(ZRBundle::resourcesBundle()->resourcePath()).filePath(QStringLiteral("Configuration"));
}

QStringList ZRResearchFieldService::researchAreaNamesInFolder(const QString& folder)
{
    bool found = false;
    const QByteArray data = readSmallFile(QDir(folder).filePath(QStringLiteral("ResearchFields.json")), &found);
    const QJsonDocument document = QJsonDocument::fromJson(data);
    // Parsing empty bytes gives a null document, so an oversized file ends here as well.
    if (!found || !document.isObject())
        return {};
    QStringList names = document.object().keys();
    // The keys come sorted by character code, which puts "Zoology" before "biology"; the collator
    // puts "biology" first.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(names.begin(), names.end(),
        [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    return names;
}

QStringList ZRResearchFieldService::researchAreaNames()
{
    // The first call reads the file and later calls reuse its answer, even an empty one.
    // Initialising a local static is thread-safe, so concurrent first calls read it once.
    static const QStringList names = researchAreaNamesInFolder(configurationFolder());
    return names;
}

std::optional<QList<std::shared_ptr<ZRSearchEnginePlugin>>> ZRResearchFieldService::enableSearchEnginesForArea(
    const QString& area)
{
    return enableSearchEnginesForArea(
        area, *ZRSearchEnginePluginController::sharedSearchEngineController(), configurationFolder());
}

std::optional<QList<std::shared_ptr<ZRSearchEnginePlugin>>> ZRResearchFieldService::enableSearchEnginesForArea(
    const QString& area, ZRSearchEnginePluginController& controller, const QString& folder)
{
    const auto lists = engineLists(folder, QStringLiteral("EnabledSearchEngines.plist"));
    if (!lists)
        return std::nullopt;
    const QStringList common = identifiers(*lists, QStringLiteral("All"));
    const QStringList own = identifiers(*lists, area);
    QList<std::shared_ptr<ZRSearchEnginePlugin>> enabled;
    for (const auto& engine : controller.searchEngines()) {
        const bool on = common.contains(engine->identifier()) || own.contains(engine->identifier());
        // Set for both outcomes. With "All" naming a and b and the area naming c, those three go
        // on and every other engine goes off, whatever it was before.
        engine->setEnabled(on);
        if (on)
            enabled.append(engine);
    }
    controller.refreshPlugins();
    return enabled;
}

std::optional<QList<std::shared_ptr<ZRSearchEnginePlugin>>> ZRResearchFieldService::makeSearchEnginesForAreaFavorite(
    const QString& area)
{
    return makeSearchEnginesForAreaFavorite(
        area, *ZRSearchEnginePluginController::sharedSearchEngineController(), configurationFolder());
}

std::optional<QList<std::shared_ptr<ZRSearchEnginePlugin>>> ZRResearchFieldService::makeSearchEnginesForAreaFavorite(
    const QString& area, ZRSearchEnginePluginController& controller, const QString& folder)
{
    const auto lists = engineLists(folder, QStringLiteral("DefaultSearchEngines.plist"));
    if (!lists)
        return std::nullopt;
    QList<std::shared_ptr<ZRSearchEnginePlugin>> favourites;
    for (const QString& identifier : identifiers(*lists, QStringLiteral("All")) + identifiers(*lists, area)) {
        // An identifier that no engine of the controller has is passed over.
        if (const auto engine = controller.searchEngineWithIdentifier(identifier)) {
            engine->setFavorite(true);
            favourites.append(engine);
        }
    }
    controller.refreshPlugins();
    return favourites;
}
