#pragma once

#include "ZRFoundation/model/object/ZRManagedObject.h"

namespace zr::controllers {

// Hands the temporary URLs, identifiers and repository identifiers (source to
// value) of a freshly stored copy to its sync events. Answers whether it had
// any.
inline bool recordTemporaryIdentifiers(ZRManagedObject& copy)
{
    const QVariantMap urls = copy.tempURLDict();
    for (auto it = urls.cbegin(); it != urls.cend(); ++it)
        copy.setExternalURL(it.value().toString(), it.key());
    const QVariantMap identifiers = copy.tempPropertyDict();
    for (auto it = identifiers.cbegin(); it != identifiers.cend(); ++it)
        copy.setExternalID(it.value().toString(), it.key());
    const QVariantMap repositories = copy.tempRepositoryDict();
    for (auto it = repositories.cbegin(); it != repositories.cend(); ++it)
        copy.setRepositoryID(it.value().toString(), it.key());
    return !urls.isEmpty() || !identifiers.isEmpty() || !repositories.isEmpty();
}

} // namespace zr::controllers
