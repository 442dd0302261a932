#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

// An author name is a QVariantMap under these keys (values are texts, except
// ZRInstitutionalKey, a boolean present only for institutions). The name parser
// makes such maps, the formatter and the string code read them, and every
// importer fills them.
inline const QString ZRLastNameKey = QStringLiteral("lastName");
inline const QString ZRNonDroppingParticleKey = QStringLiteral("nonDroppingParticle");
inline const QString ZRDroppingParticleKey = QStringLiteral("droppingParticle");
inline const QString ZRFirstNameKey = QStringLiteral("firstName");
inline const QString ZRMiddleNamesKey = QStringLiteral("middleNames");
inline const QString ZRSuffixKey = QStringLiteral("suffix");
inline const QString ZRInstitutionalKey = QStringLiteral("institutional");

namespace zr {

// Anything that answers name component keys by key, as a name map or a stored
// author does. Name formatting and string codes take either a map or such a
// lookup; an absent value is an invalid QVariant.
using NameValueLookup = std::function<QVariant(const QString& key)>;

// A lookup over a name map (the map is copied, so the lookup may outlive it).
NameValueLookup nameValueLookup(const QVariantMap& name);

// The six name component keys in the fixed order the name string code numbers
// them: lastName, nonDroppingParticle, droppingParticle, firstName, middleNames,
// suffix.
const QStringList& nameComponentKeys();

// The values under those keys of a name map; empty when absent.
QString lastName(const QVariantMap& name);
QString firstName(const QVariantMap& name);

} // namespace zr
