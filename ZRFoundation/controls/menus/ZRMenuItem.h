#pragma once

#include <QAction>
#include <QByteArray>
#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QString>

#include <type_traits>

// Menu items made with their target in one call. An item's action is the name
// of an invokable method (a slot or Q_INVOKABLE) of its target that takes the
// chosen item, `void addPublicationToCollection(QAction* sender)`; choosing
// the item calls it. Target and action stay readable on the item, and the
// target is held weakly: an item whose target has gone does nothing.
namespace zr::menus {

// A title as a menu shows it: one plain line, "&" shown as itself (never a
// mnemonic) and no tab (which would start the shortcut text), elided in the
// middle to at most 60 characters so that a huge name neither widens
// the menu nor takes long to lay out.
QString plainMenuTitle(const QString& title);

// The target and action name of an item made here (null and empty otherwise).
QObject* targetOf(const QAction* item);
QByteArray actionOf(const QAction* item);

// Sets the item's target and action; the item calls the action when
// triggered. Setting them again replaces the call made here before.
void setTargetAndAction(QAction* item, QObject* target, const char* action);

// The key equivalent as a shortcut: the key with the modifier mask
// (Ctrl alone, the platform's command key, when no mask is given); none for
// an empty key.
QKeySequence shortcutForKeyEquivalent(const QString& keyEquivalent, Qt::KeyboardModifiers mask);

namespace detail {

// The plain item the factory makes when asked for a QAction: it keeps its
// target and action itself (items of other types keep them in a table
// beside them). It adds no meta-object: to Qt it is a QAction.
class BoundAction : public QAction {
public:
    using QAction::QAction;
    QPointer<QObject> target;
    QByteArray action;
    QMetaObject::Connection triggered;
};

} // namespace detail

} // namespace zr::menus

// Makes a new item of the type it is asked for (`ZRMenuItem::make<MyItem>`
// answers a MyItem), with its title (plain, see plainMenuTitle; screen readers
// read it as shown), action, key equivalent and target.
class ZRMenuItem {
public:
    template <class Item = QAction>
    static Item* menuItemWithTitle(
        const QString& title, QObject* target, const char* action, const QString& keyEquivalent)
    {
        return menuItemWithTitle<Item>(title, target, action, keyEquivalent, Qt::ControlModifier);
    }

    template <class Item = QAction>
    static Item* menuItemWithTitle(const QString& title, QObject* target, const char* action,
        const QString& keyEquivalent, Qt::KeyboardModifiers modifierMask)
    {
        static_assert(std::is_base_of_v<QAction, Item>, "menu items are actions");
        Item* item = nullptr;
        if constexpr (std::is_same_v<Item, QAction>)
            item = new zr::menus::detail::BoundAction(nullptr);
        else
            item = new Item(nullptr);
        item->setText(zr::menus::plainMenuTitle(title));
        // A new item has no shortcut: none to set for an empty key.
        if (!keyEquivalent.isEmpty())
            item->setShortcut(zr::menus::shortcutForKeyEquivalent(keyEquivalent, modifierMask));
        zr::menus::setTargetAndAction(item, target, action);
        return item;
    }
};
