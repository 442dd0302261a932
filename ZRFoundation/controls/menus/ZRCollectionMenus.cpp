/*
 * Builds the menus that add publications to collections and that show which collections hold a
 * publication. The add menu walks the children of the collections divider and recurses through
 * submenus, using the same filter at each level below the first. The show menu combines
 * collections from the default store and the non-resident store, and repeats the search for the
 * publication an import came from. Items carry the collection's uuid as data along with an action
 * name and target, so nothing is changed here. A menu that would be empty gets one disabled line
 * of text instead.
 */
#include "ZRFoundation/controls/menus/ZRCollectionMenus.h"

#include "ZRFoundation/controls/cells/ZRCellDrawing.h"
#include "ZRFoundation/controls/cells/ZRCollectionCell.h"
#include "ZRFoundation/controls/menus/ZRMenuItem.h"
#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionTypes.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/ui/ZRTexts.h"

#include <QHash>
#include <QIcon>
#include <QMenu>
#include <QPixmap>

namespace zr::menus {

namespace {

// Null covers a missing store, a closed database and a controller that is absent or of another
// type. Callers have to test the result, and they then treat that store as having no collections.
std::shared_ptr<ZRCollectionsController> collectionsOfStore(const std::shared_ptr<ZRLibraryStoreCoordinator>& store)
{
    if (!store || !store->isDatabaseOpen())
        return nullptr;
    return std::dynamic_pointer_cast<ZRCollectionsController>(
        store->controllerOfClass(ZRCollectionsController::controllerClassName));
}

std::shared_ptr<ZRPublicationsController> publicationsOfStore(const std::shared_ptr<ZRLibraryStoreCoordinator>& store)
{
    if (!store || !store->isDatabaseOpen())
        return nullptr;
    return std::dynamic_pointer_cast<ZRPublicationsController>(
        store->controllerOfClass(ZRPublicationsController::controllerClassName));
}

// The collections holding the publication, through the controllers of the
// store it belongs to.
QList<std::shared_ptr<ZRCollection>> collectionsHolding(const std::shared_ptr<ZRPublication>& publication)
{
    if (!publication)
        return {};
    // The publication leads to its own controller and from there to the matching collections
    // controller. A local copy therefore yields local collections and an online copy yields online
    // ones, without naming a store.
    const auto own = publication->controller();
    const auto collections
        = own ? std::dynamic_pointer_cast<ZRCollectionsController>(own->collectionsController()) : nullptr;
    return collections ? collections->collectionsForPublication(publication) : QList<std::shared_ptr<ZRCollection>>();
}

void addMessageItem(QMenu& menu, const char* englishText)
{
    QAction* item = menu.addAction(plainMenuTitle(zr::ui::localized(englishText)));
    // Disabled because it only informs. It still counts as an action, so the tests for an empty
    // menu must run before it is added.
    item->setEnabled(false);
}

bool hasName(const std::shared_ptr<ZRCollection>& collection)
{
    return collection && !collection->name().isEmpty();
}

bool takesPublicationsFromMenu(const ZRCollection& collection)
{
    return collection.isManualCollection() || collection.isQorvaCollection();
}

// Whether any child would get an item of its own in a submenu.
bool hasListedChildren(const std::shared_ptr<ZRCollection>& collection)
{
    // The filter has to match the one in addToCollectionSubmenuForPublications(). If it let more
    // through, submenus without items would be built, and if it let less through, children that
    // deserve an item would be lost.
    for (const auto& child : collection->children())
        if (child && takesPublicationsFromMenu(*child) && hasName(child))
            return true;
    return false;
}

// Menus show the same few pictures on many items: one icon per name.
QIcon menuIconNamed(const QString& imageName)
{
    // Lives as long as the process and has no lock, so it belongs to the GUI thread, as QPixmap
    // does. A missing picture is stored as an empty icon, so it is looked up only once too.
    static QHash<QString, QIcon> icons;
    const auto found = icons.constFind(imageName);
    if (found != icons.constEnd())
        return found.value();
    const QImage image = zr::cells::cachedNamedImage(imageName);
    const QIcon icon = image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
    icons.insert(imageName, icon);
    return icon;
}

} // namespace

namespace {

// The item of a collection whose name was read already.
QAction* namedCollectionMenuItem(const std::shared_ptr<ZRCollection>& collection, const QString& name,
    const char* action, QObject* target, QObject* parent)
{
    // The name comes in as a parameter because the callers have already read it for their empty
    // test. The collection must not be null.
    auto* item = ZRMenuItem::menuItemWithTitle(name, target, action, QString());
    // The parent, normally the menu, deletes the item with itself, since adding an action to a
    // menu does not hand over ownership. addToCollectionSubmenuForPublications() also uses this
    // parent to find the owner of a submenu.
    item->setParent(parent);
    item->setData(collection->uuid());
    const QString imageName = ZRCollectionCell::imageNameForIconName(collection->icon_name(), false);
    if (!imageName.isEmpty())
        item->setIcon(menuIconNamed(imageName));
    return item;
}

} // namespace

QAction* collectionMenuItem(
    const std::shared_ptr<ZRCollection>& collection, const char* action, QObject* target, QObject* parent)
{
    return namedCollectionMenuItem(collection, collection->name(), action, target, parent);
}

// Ownership of the menu goes to the caller, and the items and submenus go with it because they are
// its children.
std::unique_ptr<QMenu> addToCollectionMenuForPublications(const PublicationList& publications, QObject* target)
{
    auto menu = std::make_unique<QMenu>(QStringLiteral("Add to Collection"));
    if (publications.isEmpty()) {
        addMessageItem(*menu, "No Publication Selected");
        return menu;
    }
    const auto collections = collectionsOfStore(ZRLibraryStoreCoordinator::defaultCoordinator());
    const auto divider = collections ? collections->collectionsDivider() : nullptr;
    // Set only for a single publication. A tick answers whether that one is in the collection; for
    // a selection of several there is no single answer, so the items stay without ticks.
    const auto only = publications.size() == 1 ? publications.last() : nullptr;
    if (divider) {
        for (const auto& child : divider->children()) {
            // The top level admits one more kind of collection than the submenus do. Children of
            // that kind are left out further down, where only takesPublicationsFromMenu() decides.
            if (!child || !(takesPublicationsFromMenu(*child) || child->isTomelyOnlineSharedCollection()))
                continue;
            const QString name = child->name();
            if (name.isEmpty())
                continue;
            QAction* item = namedCollectionMenuItem(child, name, addPublicationToCollectionAction, target, menu.get());
            if (only) {
                item->setCheckable(true);
                item->setChecked(child->containsPublication(*only));
            }
            menu->addAction(item);
            // A collection without listed children keeps a plain item; its
            // empty submenu need not be made.
            if (hasListedChildren(child))
                addToCollectionSubmenuForPublications(publications, child, item, target);
        }
    }
    // Reached with no items when the store is closed, when there is no divider and when the filter
    // left nothing, so all three cases end in the same message.
    if (menu->actions().isEmpty())
        addMessageItem(*menu, "No collections available");
    return menu;
}

// Calls itself for children that have listed children, so the menu tree follows the collection
// tree to its full depth. Each inner call hangs its submenu on the item it is given, which is why
// the recursive calls ignore the result. Without a menu item the submenu has no parent and belongs
// to the caller.
QMenu* addToCollectionSubmenuForPublications(const PublicationList& publications,
    const std::shared_ptr<ZRCollection>& collection, QAction* menuItem, QObject* target)
{
    auto* submenu = new QMenu(QStringLiteral("Add to Collection Submenu"));
    const auto only = publications.size() == 1 ? publications.last() : nullptr;
    if (collection) {
        for (const auto& child : collection->children()) {
            if (!child || !takesPublicationsFromMenu(*child))
                continue;
            const QString name = child->name();
            if (name.isEmpty())
                continue;
            QAction* item = namedCollectionMenuItem(child, name, addPublicationToCollectionAction, target, submenu);
            if (only) {
                item->setCheckable(true);
                item->setChecked(child->containsPublication(*only));
            }
            submenu->addAction(item);
            if (hasListedChildren(child))
                addToCollectionSubmenuForPublications(publications, child, item, target);
        }
    }
    // With an item the submenu lives as long as the menu holding the item,
    // attached or not.
    if (auto* owner = menuItem ? qobject_cast<QWidget*>(menuItem->parent()) : nullptr)
        submenu->setParent(owner, submenu->windowFlags());
    // An item with a submenu attached opens it even when it is empty, so a submenu without items
    // is left unattached.
    if (menuItem && !submenu->actions().isEmpty())
        menuItem->setMenu(submenu);
    return submenu;
}

// Appends to whatever the menu already holds, so it can be called for several publications in
// turn. The groups come in a fixed order: reading list, local collections, shared online
// collections.
void addShowInCollectionMenuItemsForPublication(
    const std::shared_ptr<ZRPublication>& publication, QObject* target, QMenu& menu)
{
    if (!publication)
        return;
    const auto nonResident = ZRLibraryStoreCoordinator::nonResidentCoordinator();
    const auto onlineCollections = collectionsOfStore(nonResident);
    const auto readingList
        = onlineCollections ? onlineCollections->collectionOfType(ZRCollectionTypeReadingList) : nullptr;

    // Local collections are looked up through a local copy. An online publication is first matched
    // against the default store and the first match is taken; without one the pointer is null and
    // collectionsHolding() answers an empty list.
    std::shared_ptr<ZRPublication> local = publication;
    if (publication->tomelyOnline()) {
        const auto library = publicationsOfStore(ZRLibraryStoreCoordinator::defaultCoordinator());
        const auto matches = library ? library->publicationsMatchingPublication(publication)
                                     : ZRPublicationsController::PublicationList();
        local = matches.isEmpty() ? nullptr : matches.first();
    }
    const auto onlinePublications = publicationsOfStore(nonResident);
    const auto onlineCopies = onlinePublications ? onlinePublications->publicationsMatchingPublication(publication)
                                                 : ZRPublicationsController::PublicationList();
    const auto localCollections = collectionsHolding(local);

    if (readingList) {
        // One matching online copy in the list is enough. However many copies are in it, the
        // reading list gets a single item.
        bool inReadingList = false;
        for (const auto& copy : onlineCopies)
            inReadingList = inReadingList || (copy && readingList->containsPublication(*copy));
        if (inReadingList) {
            QAction* item = collectionMenuItem(readingList, showPublicationInCollectionAction, target, &menu);
            // Replaces the collection's own name, which may be empty or differ, with a fixed
            // title.
            item->setText(QStringLiteral("Reading List"));
            menu.addAction(item);
            if (!localCollections.isEmpty())
                menu.addSeparator();
        }
    }
    for (const auto& collection : localCollections) {
        if (collection && takesPublicationsFromMenu(*collection) && hasName(collection))
            menu.addAction(collectionMenuItem(collection, showPublicationInCollectionAction, target, &menu));
    }
    bool separated = false;
    for (const auto& copy : onlineCopies) {
        if (!copy || !copy->tomelyOnline())
            continue;
        const auto holding = collectionsHolding(copy);
        // Only the first collection of each online copy is considered. A copy whose first
        // collection is of another type adds nothing, even if a shared one follows.
        const auto first = holding.isEmpty() ? nullptr : holding.first();
        if (!first || first->type() != ZRCollectionTypeTomelyOnlineShared)
            continue;
        if (!separated && !menu.actions().isEmpty()) {
            menu.addSeparator();
            separated = true;
        }
        if (hasName(first))
            menu.addAction(collectionMenuItem(first, showPublicationInCollectionAction, target, &menu));
    }
}

std::unique_ptr<QMenu> showInCollectionMenuForPublication(
    const std::shared_ptr<ZRPublication>& publication, QObject* target)
{
    auto menu = std::make_unique<QMenu>(plainMenuTitle(zr::ui::localized("Show In Collection")));
    if (!publication) {
        addMessageItem(*menu, "No Publication Selected");
        return menu;
    }
    addShowInCollectionMenuItemsForPublication(publication, target, *menu);
    // An imported publication remembers the uuid of its source, and the source may sit in
    // collections of its own. Those are appended to the same menu.
    const QString sourceUUID = publication->imported_uuid();
    if (!sourceUUID.isEmpty()) {
        const auto source = std::dynamic_pointer_cast<ZRPublication>(
            ZRLibraryStoreCoordinator::objectWithUUID(sourceUUID, ZRPublicationsController::controllerClassName));
        // A uuid that leads back to the same object would list its collections twice. A uuid that
        // finds nothing gives null and is skipped.
        if (source && source != publication)
            addShowInCollectionMenuItemsForPublication(source, target, *menu);
    }
    // Tested only after both searches, so the message appears when neither the publication nor its
    // source produced an item.
    if (menu->actions().isEmpty())
        addMessageItem(*menu, "Not present in any collection");
    return menu;
}

} // namespace zr::menus
