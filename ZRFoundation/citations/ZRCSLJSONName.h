#pragma once

#include "ZRFoundation/citations/ZRCSLNameSource.h"

#include <QJsonObject>
#include <QVariantMap>

// A name of a CSL-JSON item: {"family": ..., "given": ...} with optional
// particles and suffix, or {"literal": ...} for an organisation's whole name.
// Particles written into the family or given name ("van Gogh", "Ludwig van")
// are split off as CSL-JSON readers do, unless the name says
// "parse-names": false.
class ZRCSLJSONName : public ZRCSLNameSource {
public:
    ZRCSLJSONName(const QJsonObject& name, int authorNumber, QString identifier = {});
    QVariant valueForCSLNameKey(const QString& key) const override;
    QString nameIdentifier() const override { return m_identifier; }
    // "Family, Given" (or the literal name): how the name reads in a plain
    // list of names.
    QString plainText() const;

private:
    QVariantMap m_parts;
    QString m_identifier;
};
