/*
 * Maps model type numbers to names in two steps: a switch yields the entity name, and the class
 * name is built from that result, so a new type needs its name entered just once.
 */
#include "ZRFoundation/model/object/ZRModelType.h"

namespace zr {

QString entityNameForModelType(qint64 modelType)
{
    // The switch runs over a plain qint64, so compilers don't warn about an enumerator that lacks
    // a case; a new type has to be added here by hand.
    switch (modelType) {
    case ZRModelTypePublication:
        return QStringLiteral("Publication");
    case ZRModelTypeAuthor:
        return QStringLiteral("Author");
    case ZRModelTypeCollection:
        return QStringLiteral("Collection");
    case ZRModelTypeKeyword:
        return QStringLiteral("Keyword");
    case ZRModelTypePDF:
        return QStringLiteral("PDF");
    case ZRModelTypeReview:
        return QStringLiteral("Review");
    case ZRModelTypeAnnotation:
        return QStringLiteral("Annotation");
    case ZRModelTypeBookmark:
        return QStringLiteral("Bookmark");
    case ZRModelTypeCitation:
        return QStringLiteral("Citation");
    case ZRModelTypePublicationStyle:
        return QStringLiteral("PublicationStyle");
    case ZRModelTypeQueueEvent:
        return QStringLiteral("QueueEvent");
    case ZRModelTypeSyncEvent:
        return QStringLiteral("SyncEvent");
    case ZRModelTypeUsageEvent:
        return QStringLiteral("UsageEvent");
    case ZRModelTypeFetchEvent:
        return QStringLiteral("FetchEvent");
    case ZRModelTypeOrderedAuthor:
        return QStringLiteral("OrderedAuthor");
    case ZRModelTypeCitationItem:
        return QStringLiteral("CitationItem");
    case ZRModelTypeCollectionItem:
        return QStringLiteral("CollectionItem");
    case ZRModelTypeKeywordItem:
        return QStringLiteral("KeywordItem");
    case ZRModelTypeCollaborativeProperty:
        return QStringLiteral("CollaborativeProperty");
    case ZRModelTypeNameVariant:
        return QStringLiteral("NameVariant");
    }
    // Numbers without a case, such as 10 in the gap between 9 and 40, end here with a null string,
    // whose isEmpty() is true.
    return {};
}

QString classNameForModelType(qint64 modelType)
{
    const QString entity = entityNameForModelType(modelType);
    // 5 gives "Review" and so "ZRReview"; 10 gives no entity and so falls back to the base class
    // name.
    return entity.isEmpty() ? QStringLiteral("ZRManagedObject") : QStringLiteral("ZR") + entity;
}

} // namespace zr
