#pragma once

#include <QString>

// The numbers that identify each kind of stored object (its table). They are
// stored in databases and named in notification names, so they never change.
enum ZRModelType : qint64 {
    ZRModelTypePublication = 0,
    ZRModelTypeAuthor = 1,
    ZRModelTypeCollection = 2,
    ZRModelTypeKeyword = 3,
    ZRModelTypePDF = 4,
    ZRModelTypeReview = 5,
    ZRModelTypeAnnotation = 6,
    ZRModelTypeBookmark = 7,
    ZRModelTypeCitation = 8,
    ZRModelTypePublicationStyle = 9,
    ZRModelTypeQueueEvent = 40,
    ZRModelTypeSyncEvent = 41,
    ZRModelTypeUsageEvent = 42,
    ZRModelTypeFetchEvent = 43,
    ZRModelTypeOrderedAuthor = 50,
    ZRModelTypeCitationItem = 51,
    ZRModelTypeCollectionItem = 52,
    ZRModelTypeKeywordItem = 53,
    ZRModelTypeCollaborativeProperty = 54,
    ZRModelTypeNameVariant = 55,
};

namespace zr {

// The entity (table) name of a model type ("Publication", "PDF",
// "CollectionItem"); empty for a number that names no entity.
QString entityNameForModelType(qint64 modelType);

// The class name of a model type: "ZR" + the entity name, or "ZRManagedObject"
// for a number that names no entity.
QString classNameForModelType(qint64 modelType);

} // namespace zr
