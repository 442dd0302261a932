#pragma once

#include "platform/dispatch/ZRDispatchSemaphore.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>

class ZRCollection;
class ZRCollectionItem;
class ZRPublication;
class ZRPublicationProtocol;

// What collections and collection items ask of the controller of collections:
// the tree (parents and children), the ordered item caches, the throttle of
// background reloads and the reading back of dictionary forms. The entity
// controller of collections implements it; objects find it as their
// controller, or as the coordinator's controller of class
// "ZRCollectionsController".
class ZRCollectionsControllerInterface {
public:
    virtual ~ZRCollectionsControllerInterface() = default;

    // The collection with that uuid (the live one, else the stored row, of the
    // class that fits its type); null for none.
    virtual std::shared_ptr<ZRCollection> collectionWithUUID(const QString& uuid) = 0;
    // The online divider for a shared online collection, else the collection
    // the stored parent uuid names; null for none.
    virtual std::shared_ptr<ZRCollection> parentForCollection(const std::shared_ptr<ZRCollection>& collection) = 0;
    // The collections whose parent is the collection, in source-list order.
    virtual QList<std::shared_ptr<ZRCollection>> childrenForCollection(
        const std::shared_ptr<ZRCollection>& collection)
        = 0;
    // The collection's items in the controller's item order.
    virtual QList<std::shared_ptr<ZRCollectionItem>> collectionItemsForCollection(
        const std::shared_ptr<ZRCollection>& collection)
        = 0;
    // The publications of the collection's items that are members (no
    // containers, deleted, archived or manuscripts), in item order, or sorted
    // by the items' order and reversed when `descending`.
    virtual QList<std::shared_ptr<ZRPublicationProtocol>> publicationsInCollection(
        const std::shared_ptr<ZRCollection>& collection, bool sorted, bool descending)
        = 0;
    // Enter an item into / take it out of the item caches by collection and by
    // publication.
    virtual void registerCollectionItem(const std::shared_ptr<ZRCollectionItem>& item) = 0;
    virtual void unregisterCollectionItem(const std::shared_ptr<ZRCollectionItem>& item) = 0;
    // The counting semaphore (16 slots) that limits background reloads started
    // off the main thread; one per controller.
    virtual ZRDispatchSemaphore collectionRefreshThrottle() = 0;
    // Creates or updates the collection a dictionary form describes under the
    // parent, with its items and subcollections; null for a dictionary that
    // describes no collection.
    virtual std::shared_ptr<ZRCollection> collectionWithDictionaryRepresentation(
        const QVariantMap& dictionary, const std::shared_ptr<ZRCollection>& parent)
        = 0;
};

// What a collection asks of the publications controller for its contents. The
// publications controller implements it; collections find it as their
// coordinator's controller of class "ZRPublicationsController" (the default
// store coordinator's for a collection without one).
class ZRCollectionContentsSource {
public:
    virtual ~ZRCollectionContentsSource() = default;

    // The rows the collection's type selects, or the publications of its
    // items; empty for smart collections, saved searches and dividers.
    virtual QList<std::shared_ptr<ZRPublicationProtocol>> publicationsForCollection(
        const std::shared_ptr<ZRCollection>& collection)
        = 0;
};

// What the collections controller asks of the publications controller
// ("ZRPublicationsController" of its coordinator) when it copies or imports
// collection trees and cleans up saved searches.
class ZRCollectionMembersEditor {
public:
    virtual ~ZRCollectionMembersEditor() = default;

    // Files the publication into the collection; the new item, or null when it
    // is a member already.
    virtual std::shared_ptr<ZRCollectionItem> addPublicationToCollection(
        const std::shared_ptr<ZRPublication>& publication, const std::shared_ptr<ZRCollection>& collection)
        = 0;
    // Deletes the publication with everything that hangs on it (its collection
    // and keyword items, author links, files, reviews, citations and name
    // variants, an emptied container, the counts) in one transaction, which
    // joins an open one; answers whether its row is gone.
    virtual bool deletePublication(const std::shared_ptr<ZRPublication>& publication) = 0;
};
