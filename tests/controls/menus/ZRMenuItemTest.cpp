/*
 * Tests the making of menu items from a title, a target, a method name and a key, and the later
 * exchange of that target. Triggering an item calls the named method on the target with the item
 * as argument, which ItemReceiver records. The remaining tests cover a target that is destroyed,
 * connections made by others, and titles that could be misread as mnemonics or shortcuts.
 */
#include "ZRFoundation/controls/menus/ZRMenuItem.h"

#include "tests/support/TestSupport.h"

#include <QMenu>

#include <gtest/gtest.h>

using zr::test::u;

namespace {

// Records the items that reached it.
class ItemReceiver : public QObject {
    Q_OBJECT
public:
    QList<QAction*> chosen;
    Q_INVOKABLE void choose(QAction* sender) { chosen << sender; }
};

// A type of its own, to show that the template makes the asked type and that the binding also
// works on an item that is not the default kind.
class OwnItem : public QAction {
    Q_OBJECT
public:
    using QAction::QAction;
};

} // namespace

TEST(ZRMenuItem, MakesItemsOfTheAskedTypeWithTargetActionAndKey)
{
    ItemReceiver receiver;
    std::unique_ptr<OwnItem> own(
        ZRMenuItem::menuItemWithTitle<OwnItem>(u("Open"), &receiver, "choose", u("o")));
    // The asked type must come back without a cast by the caller; this is settled when compiling.
    static_assert(std::is_same_v<decltype(own.get()), OwnItem*>);
    ASSERT_TRUE(qobject_cast<OwnItem*>(own.get()));
    EXPECT_EQ(own->text(), u("Open"));
    EXPECT_EQ(zr::menus::targetOf(own.get()), &receiver);
    EXPECT_EQ(zr::menus::actionOf(own.get()), QByteArray("choose"));
    // With no modifiers given, the key "o" means Ctrl+O; the lower case letter adds no Shift.
    EXPECT_EQ(own->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));

    std::unique_ptr<QAction> masked(ZRMenuItem::menuItemWithTitle(
        u("Find"), &receiver, "choose", u("f"), Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier));
    EXPECT_EQ(masked->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_F));
    std::unique_ptr<QAction> keyless(ZRMenuItem::menuItemWithTitle(u("Plain"), &receiver, "choose", QString()));
    EXPECT_TRUE(keyless->shortcut().isEmpty());

    own->trigger();
    masked->trigger();
    // In the order triggered, each item passed as its own sender.
    EXPECT_EQ(receiver.chosen, (QList<QAction*> {own.get(), masked.get()}));
}

TEST(ZRMenuItem, AnItemWhoseTargetWentDoesNothing)
{
    auto receiver = std::make_unique<ItemReceiver>();
    std::unique_ptr<QAction> item(ZRMenuItem::menuItemWithTitle(u("Gone"), receiver.get(), "choose", QString()));
    // The item outlives its target here. It must report a null target and make no call, since the
    // object is gone.
    receiver.reset();
    EXPECT_EQ(zr::menus::targetOf(item.get()), nullptr);
    item->trigger();
    std::unique_ptr<QAction> noAction(ZRMenuItem::menuItemWithTitle(u("Idle"), nullptr, nullptr, QString()));
    noAction->trigger();
    EXPECT_TRUE(zr::menus::actionOf(noAction.get()).isEmpty());
}

TEST(ZRMenuItem, ANewTargetReplacesTheItemsCallAndKeepsOthersConnections)
{
    // The plain item keeps its binding itself, other types beside them.
    for (const bool ownType : {false, true}) {
        SCOPED_TRACE(ownType ? "an item of its own type" : "a plain item");
        ItemReceiver first;
        ItemReceiver second;
        std::unique_ptr<QAction> item(ownType
                ? ZRMenuItem::menuItemWithTitle<OwnItem>(u("Move"), &first, "choose", QString())
                : ZRMenuItem::menuItemWithTitle(u("Move"), &first, "choose", QString()));
        int heard = 0;
        // A listener outside the binding. Replacing the target must cut only the item's own call,
        // so disconnecting the whole signal would be wrong.
        QObject::connect(item.get(), &QAction::triggered, [&heard] { ++heard; });
        zr::menus::setTargetAndAction(item.get(), &second, "choose");
        EXPECT_EQ(zr::menus::targetOf(item.get()), &second);
        item->trigger();
        EXPECT_TRUE(first.chosen.isEmpty());
        EXPECT_EQ(second.chosen, QList<QAction*>{item.get()}) << "called once, by the new target alone";
        EXPECT_EQ(heard, 1) << "a connection made by someone else stays";
        // Null clears the binding: the next trigger leaves second at one call while the outside
        // listener counts to two.
        zr::menus::setTargetAndAction(item.get(), nullptr, nullptr);
        item->trigger();
        EXPECT_EQ(second.chosen.size(), 1);
        EXPECT_EQ(heard, 2);
        EXPECT_EQ(zr::menus::actionOf(item.get()), QByteArray());
    }
    QAction plain;
    EXPECT_EQ(zr::menus::targetOf(&plain), nullptr) << "an item made elsewhere has no target";
}

TEST(ZRMenuItem, TitlesArePlainBoundedLines)
{
    const QString huge(100000, QLatin1Char('n'));
    struct Case {
        QString title;
        QString shown; // as the item's text; "&&" shows one "&"
    };
    // The last case gives 30 characters, an ellipsis and 29 more, 60 in all. The one before it
    // expects the invisible direction override to be dropped, not replaced by a space.
    const Case cases[] = {
        {u("Smith & Jones"), u("Smith && Jones")},
        {u("&Mnemonic"), u("&&Mnemonic")},
        {u("Tab\tShortcut"), u("Tab Shortcut")},
        {u("Two\nlines"), u("Two lines")},
        {u("<i>not italic</i>"), u("<i>not italic</i>")},
        {u("a\u202Eevil"), u("aevil")},
        {huge, huge.left(30) + QChar(0x2026) + huge.left(29)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.left(30).toStdString());
        std::unique_ptr<QAction> item(ZRMenuItem::menuItemWithTitle(c.title, nullptr, nullptr, QString()));
        EXPECT_EQ(item->text(), c.shown);
        // Twice 60, because each of the 60 characters kept could be an ampersand that is doubled.
        EXPECT_LE(item->text().size(), 2 * 60);
    }
    // A menu shows the ampersand as itself, with no mnemonic.
    QMenu menu;
    QAction* item = ZRMenuItem::menuItemWithTitle(u("R&D"), nullptr, nullptr, QString());
    // addAction() does not take ownership of an existing action, so the parent is what gets the
    // item deleted with the menu.
    item->setParent(&menu);
    menu.addAction(item);
    EXPECT_TRUE(QKeySequence::mnemonic(item->text()).isEmpty());
}

#include "ZRMenuItemTest.moc"
