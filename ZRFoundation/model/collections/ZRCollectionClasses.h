#pragma once

#include "ZRFoundation/model/object/ZRManagedObjectClass.h"
#include "ZRFoundation/model/object/ZRModelType.h"

#include <QString>

#include <memory>

namespace zr::collections {

// The class description of a collection class: rows of the Collection table
// (model type 2) managed by the collections controller, saving only changed
// columns, with the queues and columns of its superclass.
template <class T> ZRManagedObjectClass::Description collectionClassDescription(
    const QString& className, const ZRManagedObjectClass& superclass)
{
    return {
        .className = className,
        .entityName = QStringLiteral("Collection"),
        .modelType = ZRModelTypeCollection,
        .superclass = &superclass,
        .factory = [] { return std::make_shared<T>(); },
        .managedObjectsController = QStringLiteral("ZRCollectionsController"),
        .classForType = {},
        .updatesChangedFields = true,
        .properties = {},
        .ownQueues = 0,
        .unacceptableArchiveKeys = {},
    };
}

} // namespace zr::collections
