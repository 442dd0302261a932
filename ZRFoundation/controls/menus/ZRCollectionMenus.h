#pragma once

#include <QList>
#include <QString>

#include <memory>

class QAction;
class QMenu;
class QObject;
class ZRCollection;
class ZRPublication;

// The menus a library window offers for publications: "Add to Collection"
// (a submenu under each collection with subcollections) and "Show In
// Collection" (the reading list, the collections holding the publication and
// the shared online collections of its online copies). They only build
// menus: each collection item carries its collection's uuid (QAction::data),
// the target and an action the target carries out when it is chosen,
// `addPublicationToCollection(QAction*)` or
// `showPublicationInCollection(QAction*)`. Every call builds new menus,
// owned by the caller. Main thread.
namespace zr::menus {

inline constexpr const char* addPublicationToCollectionAction = "addPublicationToCollection";
inline constexpr const char* showPublicationInCollectionAction = "showPublicationInCollection";

using PublicationList = QList<std::shared_ptr<ZRPublication>>;

// The user's manual, qorva and shared collections under the collections
// divider of the library store; with exactly one publication each item is
// checked when its collection holds it.
std::unique_ptr<QMenu> addToCollectionMenuForPublications(const PublicationList& publications, QObject* target);
// The menu of the collection's manual and qorva children, recursively; it
// becomes the item's submenu when it has items, and is answered either way.
// With an item the menu holding the item owns it, without one the caller.
QMenu* addToCollectionSubmenuForPublications(const PublicationList& publications,
    const std::shared_ptr<ZRCollection>& collection, QAction* menuItem, QObject* target);
void addShowInCollectionMenuItemsForPublication(
    const std::shared_ptr<ZRPublication>& publication, QObject* target, QMenu& menu);
std::unique_ptr<QMenu> showInCollectionMenuForPublication(
    const std::shared_ptr<ZRPublication>& publication, QObject* target);

// A collection's item as these menus make it: its name, no key, the action,
// the image set's picture of its icon name, its uuid and the target.
QAction* collectionMenuItem(const std::shared_ptr<ZRCollection>& collection, const char* action, QObject* target,
    QObject* parent);

} // namespace zr::menus
