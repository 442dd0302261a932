#pragma once

#include "ZRFoundation/search/core/ZRSearchEnginePlugin.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class ZRSearchEnginePluginController;

// Tailors the search engines to a research area: lists the areas, switches on
// the engines that suit one (and off all others) and makes the area's default
// engines favourites. The areas and engine lists come from the shipped
// configuration ("ResearchFields.json", "EnabledSearchEngines.plist",
// "DefaultSearchEngines.plist" in "Configuration"); the changes are the
// engines' own settings, after which the controller refreshes its list.
//
// The forms with a controller and a folder read that folder instead of the
// shipped one and change that controller's engines.
class ZRResearchFieldService {
public:
    // Sorted without regard to case; read once. Empty when the file is
    // missing, unreadable or holds no JSON object.
    static QStringList researchAreaNames();
    static QStringList researchAreaNamesInFolder(const QString& folder);

    // The engines now switched on, in the controller's order; none (logged,
    // nothing changed) when the list is missing or unreadable.
    static std::optional<QList<std::shared_ptr<ZRSearchEnginePlugin>>> enableSearchEnginesForArea(const QString& area);
    static std::optional<QList<std::shared_ptr<ZRSearchEnginePlugin>>> enableSearchEnginesForArea(
        const QString& area, ZRSearchEnginePluginController& controller, const QString& folder);

    // The engines made favourites, in the order of the lists ("All" first, an
    // engine named in both twice); none (logged) when the list is missing.
    static std::optional<QList<std::shared_ptr<ZRSearchEnginePlugin>>> makeSearchEnginesForAreaFavorite(
        const QString& area);
    static std::optional<QList<std::shared_ptr<ZRSearchEnginePlugin>>> makeSearchEnginesForAreaFavorite(
        const QString& area, ZRSearchEnginePluginController& controller, const QString& folder);

    // The shipped "Configuration" folder.
    static QString configurationFolder();
};
