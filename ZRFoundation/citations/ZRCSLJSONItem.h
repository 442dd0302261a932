#pragma once

#include "ZRFoundation/citations/ZRCSLCitationItemSource.h"

#include <QHash>
#include <QJsonObject>
#include <QVariantMap>

#include <memory>
#include <utility>
#include <vector>

// A cited item read from CSL-JSON, the exchange form of CSL items: the item's
// own fields, overlaid by the fields of the cite (locator, label, prefix,
// suffix, suppress-author...). Dates ("date-parts" or "raw", with "season" and
// "circa") become composed-date string codes, the first date of a range
// standing for it; strings holding markup become styled text; "xxx-short" (and
// "shortTitle", "journalAbbreviation") answers the short form of "xxx"; name
// variables answer their names, and as a variable value the names as plain
// text. A locator without label is a page locator.
//
// Abbreviations, when given, are the short forms of values: variable name ->
// full value -> abbreviation.
class ZRCSLJSONItem : public ZRCSLCitationItemSource {
public:
    using Abbreviations = QHash<QString, QHash<QString, QString>>;

    explicit ZRCSLJSONItem(const QJsonObject& item, const QJsonObject& cite = {}, Abbreviations abbreviations = {});
    // Parses a JSON object text; throws std::invalid_argument when it is not one.
    static std::shared_ptr<ZRCSLJSONItem> fromJSON(const QString& json, const QString& citeJSON = {});

    QVariant referenceIdentifier() const override;
    QVariant valueForCSLVariableKey(const QString& key) const override;
    QVariant valueForCSLVariableKey(const QString& key, const QString& form) const override;
    std::optional<ZRCSLNameSourceList> namesForCSLVariableKey(const QString& key) const override;
    QString sortStringForCSLVariableKey(const QString& key) const override;
    bool conformsToCSLPublicationType(const QString& type) const override;

    // Tests change fields between renderings. A value set for a name
    // variable stands in for its names' text.
    void setValue(const QString& key, const QVariant& value);
    void removeValue(const QString& key);

private:
    QVariant value(const QString& key) const;

    // Flat lists sorted by key: an item holds a dozen fields, which a map
    // would keep in a node each. A name variable's text is joined from its
    // names when asked, not kept beside them.
    std::vector<std::pair<QString, QVariant>> m_values;
    std::vector<std::pair<QString, ZRCSLNameSourceList>> m_names;
    QString m_type;
    Abbreviations m_abbreviations;
};
