/*
 * Exercises a registry in which each class name has one parent name, and the query that lists all
 * descendants of a class. The calls share one registry, so what a test registers can still be
 * there in the next. Tests that need the family therefore call registerFamily first, which puts
 * moved or removed classes back in place.
 */
#include "ZRFoundation/foundation/ClassRegistry.h"

#include "platform/core/ZRExceptions.h"

#include <gtest/gtest.h>

namespace {

// A small controller family as entity controllers register it.
void registerFamily()
{
    // An empty parent name makes a root. TOther is a second root, for moving a branch to.
    zr::registerClass(QStringLiteral("TBase"), {});
    zr::registerClass(QStringLiteral("TAuthors"), QStringLiteral("TBase"));
    zr::registerClass(QStringLiteral("TStyles"), QStringLiteral("TBase"));
    zr::registerClass(QStringLiteral("TQueue"), QStringLiteral("TBase"));
    zr::registerClass(QStringLiteral("TFetchQueue"), QStringLiteral("TQueue"));
    zr::registerClass(QStringLiteral("TOther"), {});
}

} // namespace

TEST(ClassRegistry, SubclassesIncludeIndirectDescendantsButNotTheClassItself)
{
    registerFamily();
    // The result is sorted by name, not by depth: TFetchQueue stands before its own parent TQueue.
    EXPECT_EQ(
        zr::subclassesForClass(QStringLiteral("TBase")), (QStringList{"TAuthors", "TFetchQueue", "TQueue", "TStyles"}));
    EXPECT_EQ(zr::subclassesForClass(QStringLiteral("TQueue")), QStringList{"TFetchQueue"});
    EXPECT_TRUE(zr::subclassesForClass(QStringLiteral("TFetchQueue")).isEmpty());
    EXPECT_TRUE(zr::subclassesForClass(QStringLiteral("TUnknown")).isEmpty());
}

TEST(ClassRegistry, ReRegisteringMovesAClassAndUnregisteringCutsItsBranch)
{
    registerFamily();
    // TFetchQueue moves along without being registered again, because it is tied only to the name
    // TQueue.
    zr::registerClass(QStringLiteral("TQueue"), QStringLiteral("TOther"));
    EXPECT_EQ(zr::subclassesForClass(QStringLiteral("TBase")), (QStringList{"TAuthors", "TStyles"}));
    EXPECT_EQ(zr::subclassesForClass(QStringLiteral("TOther")), (QStringList{"TFetchQueue", "TQueue"}));

    zr::unregisterClass(QStringLiteral("TQueue"));
    // The grandchild still names the removed class, which no longer leads anywhere.
    EXPECT_TRUE(zr::subclassesForClass(QStringLiteral("TOther")).isEmpty());
    EXPECT_EQ(zr::subclassesForClass(QStringLiteral("TQueue")), QStringList{"TFetchQueue"});
}

TEST(ClassRegistry, CyclicRegistrationsDoNotHangTheWalk)
{
    // The parent TCycleB is not registered yet, which is allowed. Once the cycle closes, TCycleA
    // is its own ancestor but must still not be listed among its subclasses.
    zr::registerClass(QStringLiteral("TCycleA"), QStringLiteral("TCycleB"));
    zr::registerClass(QStringLiteral("TCycleB"), QStringLiteral("TCycleA"));
    zr::registerClass(QStringLiteral("TCycleLeaf"), QStringLiteral("TCycleA"));
    EXPECT_EQ(zr::subclassesForClass(QStringLiteral("TCycleA")), (QStringList{"TCycleB", "TCycleLeaf"}));
    // Climbing from a class in the cycle meets neither a root nor this name, so the walk needs a
    // stop of its own.
    EXPECT_TRUE(zr::subclassesForClass(QStringLiteral("TNotThere")).isEmpty());
}

TEST(ClassRegistry, RejectsEmptyAndSelfParentedNames)
{
    EXPECT_THROW(zr::registerClass(QString(), QStringLiteral("TBase")), ZRInvalidArgumentException);
    EXPECT_THROW(zr::registerClass(QStringLiteral("TSelf"), QStringLiteral("TSelf")), ZRInvalidArgumentException);
    // The rejected call must leave nothing behind in the registry.
    EXPECT_TRUE(zr::subclassesForClass(QStringLiteral("TSelf")).isEmpty());
}
