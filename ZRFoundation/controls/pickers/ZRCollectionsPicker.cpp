/*
 * Shows the user's manual collections as a tree and edits which publications they hold. The tree
 * is read level by level from the collections divider of m_store, while matching looks through
 * everything below a row, so a parent is found by the name of a collection deep inside it. Adding
 * and removing each run as one transaction on m_store and post one update notification per
 * publication. Collections of the online service go through its client, whose errors return by way
 * of presentError; the others go through a publications controller. Without a store the tree is
 * empty and edits do nothing.
 */
#include "ZRFoundation/controls/pickers/ZRCollectionsPicker.h"

#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/controls/pickers/ZRPickerSupport.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRTomelyOnlineDivider.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/online/records/ZRTomelyOnlineExtensions.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "ZRFoundation/views/alerts/ZRAlerts.h"
#include "platform/core/ZRLog.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/ui/ZRTexts.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

std::shared_ptr<ZRCollection> collectionOf(const ZRRelatableObject& object)
{
    return std::dynamic_pointer_cast<ZRCollection>(object);
}

// Applied anew at each level of the tree, so a manual collection that sits under one of another
// type is not listed: its parent is dropped here and its children are never asked for. Null
// entries are dropped too.
ZRRelatableObjectList manualOnly(const QList<std::shared_ptr<ZRCollection>>& collections)
{
    ZRRelatableObjectList manual;
    for (const auto& collection : collections)
        if (collection && collection->isManualCollection())
            manual.append(collection);
    return manual;
}

} // namespace

const QStringList& ZRCollectionsPicker::updatedPropertyKeys()
{
    static const QStringList keys{QStringLiteral("collection_string")};
    return keys;
}

ZRCollectionsPicker* ZRCollectionsPicker::sharedCollectionsPicker()
{
    static ZRCollectionsPicker* const shared = zr::pickers::makeSharedPicker<ZRCollectionsPicker>();
    return shared;
}

void ZRCollectionsPicker::pickManualCollectionsForPublications(const ZRRelatableObjectList& publications,
    QWidget* view, unsigned position, PickHandler pickHandler, CompletionHandler completionHandler)
{
    pickObjectsRelatedToObjects(publications, view, position, zr::ui::localized("Collection:"), std::move(pickHandler),
        std::move(completionHandler));
}

QString ZRCollectionsPicker::collectionNameFromUserInput() const
{
    return zr::pickers::nameFromUserInput(userInput());
}

std::shared_ptr<ZRCollectionsController> ZRCollectionsPicker::collectionsController() const
{
    // The controller is fetched on each call, not kept, because the store can be replaced or
    // closed between picks. Callers take null as "nothing to list and nothing to make".
    if (!m_store || !m_store->isDatabaseOpen())
        return nullptr;
    return std::dynamic_pointer_cast<ZRCollectionsController>(
        m_store->controllerOfClass(ZRCollectionsController::controllerClassName));
}

ZRRelatableObjectList ZRCollectionsPicker::allChildrenOfRelatableObject(const ZRRelatableObject& item)
{
    // A null item asks for the top level, which is the divider's children. An item that is not a
    // collection has no children; it does not fall back to the top level.
    if (item) {
        const auto collection = collectionOf(item);
        return collection ? manualOnly(collection->children()) : ZRRelatableObjectList();
    }
    const auto collections = collectionsController();
    const auto divider = collections ? collections->collectionsDivider() : nullptr;
    return divider ? manualOnly(divider->children()) : ZRRelatableObjectList();
}

ZRRelatedObjectsPicker::Comparator ZRCollectionsPicker::relatableObjectComparator()
{
    return zr::pickers::comparatorByName([](const ZRRelatableObject& object) {
        const auto collection = collectionOf(object);
        return collection ? collection->name() : QString();
    });
}

bool ZRCollectionsPicker::anyBelowMatches(
    const ZRRelatableObject& candidate, const std::function<bool(const QString&)>& test)
{
    const auto collection = collectionOf(candidate);
    if (!collection)
        return false;
    // The candidate's own name is tested before its children are read, so a direct hit costs no
    // walk through the tree.
    if (test(collection->name()))
        return true;
    if (!collection->hasChildren())
        return false;
    // Depth first over every collection below, of any type.
    QList<std::shared_ptr<ZRCollection>> work = collection->children();
    // Holds the candidate from the start, so a collection reachable twice, or a loop leading back
    // to the candidate, is tested once and the walk ends.
    QSet<const ZRCollection*> seen{collection.get()};
    while (!work.isEmpty()) {
        const auto next = work.takeFirst();
        if (!next || seen.contains(next.get()))
            continue;
        seen.insert(next.get());
        if (test(next->name()))
            return true;
        // Children go in front of the waiting siblings, which makes the walk depth first. With B
        // and C waiting and D and E below B, taking B leaves C, and the list becomes D, E, C.
        if (next->hasChildren())
            work = next->children() + work;
    }
    return false;
}

bool ZRCollectionsPicker::relatableObjectMatchesUserInput(const ZRRelatableObject& candidate)
{
    const QString input = userInput();
    // Empty text lets every candidate through here, but makes none an exact match in
    // relatableObjectExactlyMatchesUserInput.
    if (input.isEmpty())
        return true;
    return anyBelowMatches(
        candidate, [&input](const QString& name) { return zr::zr_localizedCaseInsensitiveContainsString(name, input); });
}

bool ZRCollectionsPicker::relatableObjectExactlyMatchesUserInput(const ZRRelatableObject& candidate)
{
    const QString input = userInput();
    if (input.isEmpty())
        return false;
    // The exact test also covers the levels below: typing "Optics" makes the parent "Physics" an
    // exact match when a collection "optics" lies anywhere under it.
    return anyBelowMatches(
        candidate, [&input](const QString& name) { return zr::pickers::isEqualIgnoringCase(name, input); });
}

bool ZRCollectionsPicker::relatableObjectIsRelatedToObject(
    const ZRRelatableObject& candidate, const ZRRelatableObject& object)
{
    const auto collection = collectionOf(candidate);
    const auto publication = zr::pickers::publicationOf(object);
    if (!collection || !publication)
        return false;
    bool contains = false;
    // An online publication is looked up through its equivalents in the library, and one
    // equivalent in the collection is enough. Once one is found, the remaining ones are no longer
    // checked against the collection. A publication of the library is checked directly.
    if (publication->tomelyOnline()) {
        for (const auto& equivalent : zr::online::equivalentPublicationsInLibrary(publication, m_store))
            contains = contains || (equivalent && collection->containsPublication(*equivalent));
    } else {
        contains = collection->containsPublication(*publication);
    }
    ZRLogInfo(QStringLiteral("Collection '%1' %2 publication '%3'")
                  .arg(collection->name(), contains ? QStringLiteral("DOES contain") : QStringLiteral("does NOT contain"),
                      publication->title()));
    return contains;
}

QString ZRCollectionsPicker::titleForRelatableObject(const ZRRelatableObject& candidate)
{
    const auto collection = collectionOf(candidate);
    return collection ? collection->name() : QString();
}

void ZRCollectionsPicker::presentError(const ZRError& error)
{
    // The client may call back on any thread; the user sees the error on the
    // main one.
    QPointer<ZRCollectionsPicker> picker(this);
    // Queued even when the caller is already on the main thread, so presentError returns before
    // the error is shown; addRelatedObjects calls it inside its transaction. The error is captured
    // by value because the caller's reference may be gone by then, and the picker is tested again
    // at that later moment.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [picker, error] {
            if (!picker)
                return;
            if (picker->m_errorPresenter)
                picker->m_errorPresenter(error);
            else
                zr::alerts::showErrorAlert(error, nullptr, {});
        },
        Qt::QueuedConnection);
}

void ZRCollectionsPicker::addRelatedObjects(const ZRRelatableObjectList& candidates)
{
    if (!m_store)
        return;
    ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    // One transaction covers all pairs of publication and collection. A pair that cannot be
    // handled is skipped without stopping the others, and the block returns true in any case.
    m_store->transaction([&] {
        for (const ZRRelatableObject& object : objects()) {
            const auto publication = zr::pickers::publicationOf(object);
            if (!publication)
                continue;
            for (const ZRRelatableObject& candidate : candidates) {
                const auto collection = collectionOf(candidate);
                if (!collection)
                    continue;
                if (collection->tomelyOnline()) {
                    const auto client = ZRTomelyOnlineAPI::sharedInstance();
                    if (!client) {
                        presentError(ZRError(QStringLiteral("ZRCollectionsPicker"), 401,
                            zr::ui::localized("You are not signed in.")));
                        continue;
                    }
                    // The answer may arrive after the picker is gone, so the callback holds a
                    // guarded pointer and drops the error in that case. The loop goes on without
                    // looking at the outcome.
                    QPointer<ZRCollectionsPicker> picker(this);
                    client->addPublicationToCollection(publication, collection, [picker](const ZRError& error) {
                        if (error && picker)
                            picker->presentError(error);
                    });
                    continue;
                }
                const auto publications = zr::pickers::publicationsControllerOf(collection);
                // The collection's library may differ from the publication's. The publication is
                // therefore found or created in the library of the collection, and that equivalent
                // is added by its own controller. If either step gives null, this pair is left
                // out.
                const auto equivalent = publications
                    ? zr::online::findOrCreateEquivalentOfPublication(publications, publication, true)
                    : nullptr;
                const auto ownController = zr::pickers::publicationsControllerOf(equivalent);
                if (equivalent && ownController)
                    ownController->addPublicationToCollection(equivalent, collection);
            }
            // Posted after all candidates of this publication, and for the picked publication
            // itself, not for an equivalent made above.
            zr::postNotificationForUpdatingManagedObject(center, publication, updatedPropertyKeys());
        }
        return true;
    });
}

void ZRCollectionsPicker::removeRelatedObjects(const ZRRelatableObjectList& candidates)
{
    if (!m_store)
        return;
    ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    m_store->transaction([&] {
        for (const ZRRelatableObject& object : objects()) {
            const auto publication = zr::pickers::publicationOf(object);
            if (!publication)
                continue;
            for (const ZRRelatableObject& candidate : candidates) {
                const auto collection = collectionOf(candidate);
                const auto store = zr::pickers::storeOf(collection);
                const auto publications = store ? std::dynamic_pointer_cast<ZRPublicationsController>(
                                                      store->controllerOfClass(ZRPublicationsController::controllerClassName))
                                                : nullptr;
                // This one check also covers a candidate that is not a collection: storeOf gives
                // null for a null object, and without a store there is no controller. The
                // controller comes from the collection's store; m_store supplies the transaction.
                if (publications)
                    publications->removePublicationFromCollection(publication, collection);
            }
            zr::postNotificationForUpdatingManagedObject(center, publication, updatedPropertyKeys());
        }
        return true;
    });
}

ZRRelatableObjectList ZRCollectionsPicker::makeNewRelatableObjectsFromUserInput()
{
    const QString name = collectionNameFromUserInput();
    const auto collections = collectionsController();
    // Text that cleans to nothing would make a collection without a name.
    if (name.isEmpty() || !collections)
        return {};
    const auto made = collections->newCollectionWithName(name, 0, nullptr);
    if (!made)
        return {};
    // A new collection that already names a parent is also registered with it; one without a
    // parent is returned as made.
    if (const auto parent = made->parentCollection())
        collections->addCollection(made, parent);
    return {made};
}

bool ZRCollectionsPicker::validateUserInputForMakingNewRelatableObjects()
{
    const QString name = collectionNameFromUserInput();
    if (name.isEmpty())
        return false;
    const auto collections = collectionsController();
    const auto divider = collections ? collections->collectionsDivider() : nullptr;
    // With no divider there is no name to clash with, so the name counts as free. Making the
    // collection still yields nothing if the controller itself is missing.
    if (!divider)
        return true;
    // Compares with the divider's direct children of any type, not just the manual ones shown.
    // With "Physics" at the top level, "  physics " is refused, since it cleans to "physics"; a
    // "Physics" nested deeper does not block it.
    for (const auto& child : divider->children())
        if (child && child->name().compare(name, Qt::CaseInsensitive) == 0)
            return false;
    return true;
}
