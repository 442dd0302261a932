// Copying a collection subtree, and creating or updating one from its
// dictionary form (archives of another library, a collection's own merge).
#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"

#include "ZRFoundation/controllers/sync/ZRSyncController.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionItem.h"
#include "ZRFoundation/model/object/ZRMergePolicy.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "platform/core/ZRLog.h"

#include <QCoreApplication>
#include <QScopeGuard>

namespace {

// Keys that have to match the ones used by whoever wrote the dictionary.
const QString kUUID = QStringLiteral("uuid");
const QString kType = QStringLiteral("type");
const QString kName = QStringLiteral("name");
const QString kSourceID = QStringLiteral("source_id");
const QString kItems = QStringLiteral("items");
const QString kSubcollections = QStringLiteral("subcollections");

// Nesting of the imports running on this thread: a collection's merge imports
// its subcollections through this controller again, so one counter bounds
// both ways down.
thread_local int importDepth = 0;

} // namespace

// A missing publications controller is logged, while a member that is not a ZRPublication is
// passed over silently. The collection must not be null, since the log line reads its uuid.
void ZRCollectionsController::addMember(
    const std::shared_ptr<ZRPublicationProtocol>& member, const std::shared_ptr<ZRCollection>& collection)
{
    const auto editor = std::dynamic_pointer_cast<ZRCollectionMembersEditor>(publicationsController());
    const auto publication = std::dynamic_pointer_cast<ZRPublication>(member);
    if (!editor) {
        ZRLogError(QStringLiteral("No publications controller to file publications into %1").arg(collection->uuid()));
        return;
    }
    if (publication)
        editor->addPublicationToCollection(publication, collection);
}

// Copies depth first: the collection, its members if it is of the manual type, then each child by
// recursion, which calls inTransaction again inside the outer call. Null comes back for a null
// model or when the copy cannot be made.
std::shared_ptr<ZRCollection> ZRCollectionsController::duplicateCollection(const std::shared_ptr<ZRCollection>& model)
{
    if (!model)
        return nullptr;
    // Taken before anything is made: the copies of the children are filed
    // under the model for a moment, and must not be copied in turn.
    const CollectionList children = childrenForCollection(model);
    std::shared_ptr<ZRCollection> copy;
    inTransaction([&] {
        copy = newCollectionOfType(model->type(), false);
        if (!copy)
            return true;
        QStringList changed;
        // The name is set after the merge, so that the merged values cannot replace it: "Physics"
        // becomes "Physics copy" where no translation applies.
        copy->mergeValuesFromManagedObject(*model, ZRMergePolicyOverwrite, &changed);
        copy->setName(QStringLiteral("%1 %2").arg(
            model->name(), QCoreApplication::translate("ZRCollectionsController", "copy")));
        copy->save();
        addCollection(copy, model->parentCollection());
        if (model->type() == ZRCollectionTypeManual) {
            for (const std::shared_ptr<ZRPublicationProtocol>& member : publicationsInCollection(model, false, false))
                addMember(member, copy);
        }
        // The recursive call files the child's copy beside the child, so it is filed again here
        // under the new parent. A child that could not be copied is skipped and the others go on.
        for (const std::shared_ptr<ZRCollection>& child : children) {
            if (const std::shared_ptr<ZRCollection> childCopy = duplicateCollection(child))
                addCollection(childCopy, copy);
        }
        return true;
    });
    return copy;
}

// Ties the local uuid to the remote one for a given source, which is what lets a later import find
// the same collection through objectsWithRemoteID. Without a sync controller no mapping is
// written.
void ZRCollectionsController::writeImportMapping(
    const ZRCollection& collection, const QString& remoteUUID, const QString& source)
{
    if (const auto sync = std::dynamic_pointer_cast<ZRSyncController>(syncController()))
        sync->newSyncEventOfType(ZRModelTypeCollection, ZRSyncEventSubtypeImportMapping, collection.uuid(), remoteUUID, source);
}

// Looks for the collection by uuid, then by import mapping, and creates it if neither finds one;
// members are filed after that. Null means that the dictionary was nested too deeply or malformed,
// or that creation failed.
std::shared_ptr<ZRCollection> ZRCollectionsController::collectionWithDictionaryRepresentation(
    const QVariantMap& dictionary, const std::shared_ptr<ZRCollection>& parent)
{
    // Tested before the increment, so with a limit of 3 the depths 0, 1 and 2 pass and a fourth
    // nested call is refused.
    if (importDepth >= maximumImportDepth) {
        ZRLogError(QStringLiteral("Collection %1 nested deeper than %2 levels: left out")
                .arg(dictionary.value(kUUID).toString())
                .arg(maximumImportDepth));
        return nullptr;
    }
    ++importDepth;
    // Restores the counter on each return below. A refused call has left before this point and so
    // does not lower a count it never raised.
    const auto leave = qScopeGuard([] { --importDepth; });

    const QString uuid = dictionary.value(kUUID).toString();
    const QString name = dictionary.value(kName).toString();
    bool typeIsNumber = false;
    const qint64 type = dictionary.value(kType).toLongLong(&typeIsNumber);
    // A missing name is a null string and is rejected, while an empty one that is present passes.
    // A missing type fails the number conversion.
    if (uuid.isEmpty() || name.isNull() || !typeIsNumber
        || (type != ZRCollectionTypeManual && type != ZRCollectionTypeSmart))
        return nullptr;
    const QString source = dictionary.value(kSourceID).toString();
    const bool hasSource = !source.isEmpty();
    const std::shared_ptr<ZRCollection> under = parent ? parent : collectionsDivider();

    std::shared_ptr<ZRCollection> collection = collectionWithUUID(uuid);
    const bool foundByUUID = collection != nullptr;
    if (!collection && hasSource) {
        const CollectionList mapped
            = collectionsFromObjects(objectsWithRemoteID(uuid, ZRSyncEventSubtypeImportMapping, source));
        if (!mapped.isEmpty())
            collection = mapped.first();
    }
    const bool found = collection != nullptr;
    if (found) {
        // The merge of a collection also brings in its subcollections.
        QStringList changed;
        if (collection->mergeValuesFromDictionaryRepresentation(dictionary, ZRMergePolicyReplaceExisting, &changed))
            collection->setDirty(true);
        // A collection found through its mapping already has one, so just a match by uuid needs a
        // new record.
        if (hasSource && foundByUUID)
            writeImportMapping(*collection, uuid, source);
    } else {
        // The dictionary's uuid is not passed on to the new collection; with a source, the mapping
        // written below is what connects the two.
        collection = newCollectionWithName(name, type, under);
        if (!collection)
            return nullptr;
        registerNewObjectWithContext(collection);
        if (hasSource)
            writeImportMapping(*collection, uuid, source);
    }
    collection->save();

    const std::shared_ptr<ZRManagedObjectsController> publications = publicationsController();
    const QString itemSource = hasSource ? source : QString();
    for (const QVariant& element : dictionary.value(kItems).toList()) {
        const QVariantMap item = element.toMap();
        const CollectionList holders = collectionsFromObjects(objectsWithRemoteID(
            item.value(QStringLiteral("collection_uuid")).toString(), ZRSyncEventSubtypeImportMapping, itemSource));
        const ObjectList members = publications
            ? publications->objectsWithRemoteID(
                  item.value(QStringLiteral("object_uuid")).toString(), ZRSyncEventSubtypeImportMapping, itemSource)
            : ObjectList();
        const auto member = members.isEmpty() ? nullptr : std::dynamic_pointer_cast<ZRPublicationProtocol>(members.first());
        // Both uuids have to resolve through import mappings, and a publication already in the
        // mapped collection is not filed again, so repeating an import does not double its
        // memberships.
        if (holders.isEmpty() || !member || collectionItemForCollection(holders.first(), member))
            continue;
        addMember(member, collection);
    }

    // A collection found was merged above, subcollections included; a second
    // pass would only repeat that work (twice per level, so exponentially in
    // the depth of the tree).
    if (!found) {
        for (const QVariant& element : dictionary.value(kSubcollections).toList()) {
            QVariantMap child = element.toMap();
            // Replaces any source the child carries, so that the whole subtree is mapped under the
            // source of its top collection.
            if (hasSource)
                child.insert(kSourceID, source);
            // The result is not needed: a subcollection that is refused is left out and its
            // siblings are still imported.
            collectionWithDictionaryRepresentation(child, collection);
        }
    }
    return collection;
}
