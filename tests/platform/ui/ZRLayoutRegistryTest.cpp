/*
 * Checks that a registered factory builds its objects on load, and that these then awaken, with
 * the owner last. Labels and owner write into one shared list, which makes the order visible. An
 * unknown or unregistered name must fail without running a factory or touching the caller's list.
 */
#include "platform/ui/ZRLayoutRegistry.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Points at a list local to the running test. It must be set before a load, as awakeFromLayout
// uses it unchecked, and is reset before that list goes away.
QStringList* awakenings = nullptr;

class AwakeLabel : public QLabel, public ZRLayoutAwakable {
public:
    using QLabel::QLabel;
    void awakeFromLayout() override
    {
        awakenings->append(objectName());
        setText(QStringLiteral("from layout"));
    }
};

class Owner : public QObject, public ZRLayoutAwakable {
public:
    QPointer<QLabel> titleOutlet;
    void awakeFromLayout() override
    {
        // The outlets are set by the time the owner awakens.
        awakenings->append(titleOutlet ? QStringLiteral("owner with outlet") : QStringLiteral("owner"));
    }
};

} // namespace

TEST(LayoutRegistry, BuildsTheLayoutSetsOutletsAndAwakensTheOwnerLast)
{
    QStringList order;
    awakenings = &order;
    ZRLayoutRegistry registry;
    registry.registerLayout(QStringLiteral("Panel"), [](QObject* owner) -> QList<QObject*> {
        auto* panel = new QWidget;
        auto* title = new AwakeLabel(panel);
        title->setObjectName(QStringLiteral("title"));
        // The note is not in the returned list; it awakens because it is a child of the panel.
        auto* note = new AwakeLabel(panel);
        note->setObjectName(QStringLiteral("note"));
        // The cast is unchecked, so this layout must be loaded with an Owner.
        static_cast<Owner*>(owner)->titleOutlet = title;
        return {panel, title}; // the title listed twice awakens once
    });
    Owner owner;
    QList<QObject*> topLevel;
    ASSERT_TRUE(registry.load(QStringLiteral("Panel"), &owner, &topLevel));
    ASSERT_EQ(topLevel.size(), 2);
    // The caller owns the top-level objects. Deleting the panel deletes its child labels too, so
    // the title must not get an owner of its own.
    std::unique_ptr<QObject> panel(topLevel.first());
    EXPECT_EQ(
        order, (QStringList{QStringLiteral("title"), QStringLiteral("note"), QStringLiteral("owner with outlet")}));
    EXPECT_EQ(owner.titleOutlet->text(), QStringLiteral("from layout"));
    // The same class made in code keeps its own defaults.
    AwakeLabel inCode(QStringLiteral("in code"));
    EXPECT_EQ(inCode.text(), QStringLiteral("in code"));
    awakenings = nullptr;
}

TEST(LayoutRegistry, AnUnknownNameBuildsNothing)
{
    ZRLayoutRegistry registry;
    int built = 0;
    registry.registerLayout(QStringLiteral("Known"), [&](QObject*) -> QList<QObject*> {
        ++built;
        return {};
    });
    // One null entry serves as a marker: a failed load must neither clear the list nor add to it.
    QList<QObject*> topLevel{nullptr};
    EXPECT_FALSE(registry.load(QStringLiteral("Unknown"), nullptr, &topLevel));
    EXPECT_EQ(topLevel.size(), 1) << "left as it was";
    EXPECT_EQ(built, 0);
    EXPECT_TRUE(registry.hasLayout(QStringLiteral("Known")));
    registry.unregisterLayout(QStringLiteral("Known"));
    EXPECT_FALSE(registry.load(QStringLiteral("Known"), nullptr));
    EXPECT_EQ(built, 0);
}
