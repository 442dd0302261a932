/*
 * Supplies the ordered component keys and small readers over a name map; a missing key gives an
 * invalid QVariant, which toString() turns into an empty text.
 */
#include "ZRFoundation/foundation/NameComponents.h"

namespace zr {

const QStringList& nameComponentKeys()
{
    static const QStringList keys{
        ZRLastNameKey, ZRNonDroppingParticleKey, ZRDroppingParticleKey, ZRFirstNameKey, ZRMiddleNamesKey, ZRSuffixKey};
    return keys;
}

NameValueLookup nameValueLookup(const QVariantMap& name)
{
    return [name](const QString& key) { return name.value(key); };
}

QString lastName(const QVariantMap& name)
{
    return name.value(ZRLastNameKey).toString();
}

QString firstName(const QVariantMap& name)
{
    return name.value(ZRFirstNameKey).toString();
}

} // namespace zr
