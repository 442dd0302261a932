#pragma once

#include "ZRFoundation/model/collections/ZRCollection.h"

namespace zr::collections {

// The row the collection was read from as a new object of the class, with the
// collection's identity, values, type and hydration and no changes pending;
// not yet woken up. Null when the object cannot be made.
std::shared_ptr<ZRCollection> reclassedCollection(
    const ZRManagedObjectClass& objectClass, const std::shared_ptr<ZRCollection>& collection);

} // namespace zr::collections
