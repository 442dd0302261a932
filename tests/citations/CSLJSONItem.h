#pragma once

#include "ZRFoundation/citations/ZRCSLCitationItemSource.h"

#include <QJsonObject>
#include <QVariantMap>

#include <memory>

// A name of a CSL-JSON item ({"family": ..., "given": ...} or {"literal": ...}).
class CSLJSONName : public ZRCSLNameSource {
public:
    CSLJSONName(const QJsonObject& name, int authorNumber, QString identifier = {});
    QVariant valueForCSLNameKey(const QString& key) const override;
    QString nameIdentifier() const override { return m_identifier; }

private:
    QVariantMap m_parts;
    QString m_identifier;
};

// A cited item read from CSL-JSON: the item's own fields, overlaid by the
// fields of the cite (locator, label, prefix, suffix, suppress-author...).
// Dates ("date-parts", "season", "circa") become composed-date string codes,
// strings holding markup become styled text, and "xxx-short" answers the
// short form of "xxx".
class CSLJSONItem : public ZRCSLCitationItemSource {
public:
    explicit CSLJSONItem(const QJsonObject& item, const QJsonObject& cite = {});
    // Parses a JSON object text; throws std::invalid_argument when it is not one.
    static std::shared_ptr<CSLJSONItem> fromJSON(const QString& json, const QString& citeJSON = {});

    QVariant referenceIdentifier() const override;
    QVariant valueForCSLVariableKey(const QString& key) const override;
    QVariant valueForCSLVariableKey(const QString& key, const QString& form) const override;
    std::optional<ZRCSLNameSourceList> namesForCSLVariableKey(const QString& key) const override;
    QString sortStringForCSLVariableKey(const QString& key) const override;
    bool conformsToCSLPublicationType(const QString& type) const override;

    // Tests change fields between renderings.
    void setValue(const QString& key, const QVariant& value) { m_values.insert(key, value); }
    void removeValue(const QString& key) { m_values.remove(key); }

private:
    QVariantMap m_values;
    QMap<QString, ZRCSLNameSourceList> m_names;
    QString m_type;
};
