/*
 * Checks an identity map that files are entered into and then found by uuid, by row id or through
 * the uuid of their owner. A map answers nothing until its first resetObjectContext, so the tests
 * begin with that call, except where the state before it is the subject. The IdentityMap tests run
 * twice, for a map that keeps its objects alive and for one that merely watches them. The
 * remaining tests cover where the two kinds differ: what survives the last outside reference, and
 * what releaseUnsharedObjects lets go of.
 */
#include "ZRFoundation/controllers/ZRManagedObjectMap.h"

#include "ZRFoundation/model/files/ZRPDF.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// An attached file (a referring object) with a row id and an owner.
std::shared_ptr<ZRPDF> file(qint64 rowUID, const QString& uuid, const QString& owner = {})
{
    auto pdf = ZRManagedObject::newObject<ZRPDF>(nullptr, nullptr, uuid);
    pdf->setRowUID(rowUID);
    // Without an owner the object id stays unset, which is what keeps a file out of the owner
    // lists.
    if (!owner.isEmpty())
        pdf->setObject_id(owner);
    return pdf;
}

// The parameter goes straight to the map's constructor: true makes a strong map, false a weak one.
// Tests here hold their files in local variables, so both kinds must give the same answers.
class IdentityMap : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { map.resetObjectContext(); }
    ZRManagedObjectMap map{GetParam()};
};

TEST(IdentityMapBeforeReset, AnswersNothingAndEntersNothing)
{
    ZRManagedObjectMap map(true);
    const auto pdf = file(1, QStringLiteral("A"), QStringLiteral("P"));
    // This add is lost rather than queued: the same file has to be added again after the reset
    // before it is found.
    map.addObject(pdf);
    EXPECT_FALSE(map.objectWithUUID(QStringLiteral("A")));
    EXPECT_FALSE(map.objectWithRowUID(1));
    EXPECT_FALSE(map.childrenForParentUUID(QStringLiteral("P")));
    map.resetObjectContext();
    map.addObject(pdf);
    EXPECT_EQ(map.objectWithUUID(QStringLiteral("A")), pdf);
}

TEST_P(IdentityMap, FindsAnObjectByRowIdAndUuidButNotByNothing)
{
    const auto pdf = file(7, QStringLiteral("A"));
    map.addObject(pdf);
    EXPECT_EQ(map.objectWithUUID(QStringLiteral("A")), pdf);
    EXPECT_EQ(map.objectWithRowUID(7), pdf);
    // A null and an empty uuid are both tried, as is a missing row id; none of them may match the
    // entry.
    EXPECT_FALSE(map.objectWithUUID(QString()));
    EXPECT_FALSE(map.objectWithUUID(QStringLiteral("")));
    EXPECT_FALSE(map.objectWithRowUID(std::nullopt));
    EXPECT_EQ(map.allRowUIDs(), QList<qint64>{7});
    EXPECT_EQ(map.allUUIDs(), QList<QString>{QStringLiteral("A")});
}

TEST_P(IdentityMap, RemovingAStaleInstanceLeavesTheOneThatReplacedIt)
{
    const auto first = file(7, QStringLiteral("A"));
    // Two instances share row 7 and uuid A, so the second add takes over both keys.
    const auto second = file(7, QStringLiteral("A"));
    map.addObject(first);
    map.addObject(second);
    EXPECT_EQ(map.objectWithUUID(QStringLiteral("A")), second);
    // Removal has to compare the instance and not just its keys. Going by uuid A or row 7 alone
    // would throw out the second file, which is the live one.
    map.removeObject(first);
    EXPECT_EQ(map.objectWithUUID(QStringLiteral("A")), second);
    EXPECT_EQ(map.objectWithRowUID(7), second);
    map.removeObject(second);
    EXPECT_FALSE(map.objectWithUUID(QStringLiteral("A")));
    EXPECT_FALSE(map.objectWithRowUID(7));
}

TEST_P(IdentityMap, OwnerListsHoldEachFileOnceAndStayWhenEmptied)
{
    const auto pdf = file(1, QStringLiteral("F"), QStringLiteral("P"));
    const auto orphan = file(2, QStringLiteral("G"));
    map.addObject(pdf);
    // The repeated add must not lengthen P's list: it still holds one entry, not two.
    map.addObject(pdf);
    map.addObject(orphan);
    ASSERT_TRUE(map.childrenForParentUUID(QStringLiteral("P")));
    EXPECT_EQ(*map.childrenForParentUUID(QStringLiteral("P")), QList<ZRManagedObjectMap::ObjectPointer>{pdf});
    EXPECT_EQ(map.objectWithUUID(QStringLiteral("G")), orphan) << "a file without owner is in no list";
    EXPECT_EQ(map.allObjectsByParentUUID().size(), 1);

    map.removeObject(pdf);
    // An empty list and no list are different answers. Empty says the owner is known to have no
    // files left; a null answer says nothing is known about the owner.
    const auto children = map.childrenForParentUUID(QStringLiteral("P"));
    ASSERT_TRUE(children) << "the list stays";
    EXPECT_TRUE(children->isEmpty());
}

TEST_P(IdentityMap, DroppingAnOwnerKeepsItsFilesFindable)
{
    const auto pdf = file(1, QStringLiteral("F"), QStringLiteral("P"));
    map.addObject(pdf);
    // Only the list under P goes. The entries by uuid and row id are separate, and
    // cacheReferringObject can later start the list again from the file.
    map.dropReferringObjectsWithReferrableObjectUUID(QStringLiteral("P"));
    EXPECT_FALSE(map.childrenForParentUUID(QStringLiteral("P")));
    EXPECT_EQ(map.objectWithUUID(QStringLiteral("F")), pdf);
    EXPECT_EQ(map.objectWithRowUID(1), pdf);
    map.cacheReferringObject(pdf);
    EXPECT_TRUE(map.childrenForParentUUID(QStringLiteral("P")));
}

TEST_P(IdentityMap, NestedUseFromAStepOnItsOwnQueueRunsInline)
{
    const auto pdf = file(1, QStringLiteral("F"));
    std::shared_ptr<ZRManagedObject> found;
    // The map's calls are made from a step already on the map's own queue. If they waited for that
    // queue to become free, this test would hang.
    map.objectContextQueue().sync([&] {
        map.addObject(pdf);
        found = map.objectWithUUID(QStringLiteral("F"));
    });
    EXPECT_EQ(found, pdf);
}

INSTANTIATE_TEST_SUITE_P(StrongAndWeak, IdentityMap, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Strong" : "Weak"; });

TEST(IdentityMapStrength, AStrongMapKeepsObjectsAliveUntilResetAWeakOneDoesNot)
{
    ZRManagedObjectMap strong(true);
    ZRManagedObjectMap weak(false);
    strong.resetObjectContext();
    weak.resetObjectContext();
    auto kept = file(1, QStringLiteral("S"), QStringLiteral("P"));
    auto dropped = file(2, QStringLiteral("W"), QStringLiteral("P"));
    const std::weak_ptr<ZRManagedObject> keptWatch = kept;
    strong.addObject(kept);
    weak.addObject(dropped);
    // From here the maps hold the only references to look at: S lives on through the strong map,
    // while W is destroyed and drops out of P's list in the weak one.
    kept.reset();
    dropped.reset();
    EXPECT_TRUE(strong.objectWithUUID(QStringLiteral("S")));
    EXPECT_FALSE(weak.objectWithUUID(QStringLiteral("W")));
    EXPECT_TRUE(weak.childrenForParentUUID(QStringLiteral("P"))->isEmpty());

    auto held = strong.objectWithUUID(QStringLiteral("S"));
    strong.resetObjectContext();
    EXPECT_FALSE(strong.objectWithUUID(QStringLiteral("S")));
    EXPECT_EQ(held->uuid(), QStringLiteral("S")) << "a caller's object stays valid";
    // The reset took the map's reference, so this local one is the last and the watch must expire
    // with it.
    held.reset();
    EXPECT_TRUE(keptWatch.expired()) << "released once the map let go";
}

// A file only the map holds, with nothing unsaved, is let go of: it is found
// neither by uuid nor by row id and is destroyed. Every other file stays:
// one held elsewhere, one with an unsaved change, one whose save or
// deletion waits for a merge.
TEST(IdentityMapRelease, LetsGoOfTheCleanObjectsNobodyElseHolds)
{
    struct Case {
        const char* name;
        bool heldElsewhere;
        std::function<void(ZRManagedObject&)> state;
        bool released;
    };
    const QList<Case> cases{
        {"clean, held by the map alone", false, [](ZRManagedObject&) {}, true},
        {"held by a caller too", true, [](ZRManagedObject&) {}, false},
        {"with an unsaved change", false, [](ZRManagedObject& object) { object.setDirty(true); }, false},
        {"with a deferred save", false, [](ZRManagedObject& object) { object.setSaveDeferred(true); }, false},
        {"with a deferred deletion", false, [](ZRManagedObject& object) { object.setDeletionDeferred(true); }, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ZRManagedObjectMap map(true);
        map.resetObjectContext();
        auto pdf = file(5, QStringLiteral("A"));
        // The dirty mark is cleared before the case sets its state, so that state alone decides
        // whether the file may go.
        pdf->setDirty(false);
        test.state(*pdf);
        // A weak pointer observes destruction without counting as a holder, which would change the
        // result.
        const std::weak_ptr<ZRManagedObject> watch = pdf;
        map.addObject(pdf);
        if (!test.heldElsewhere)
            pdf.reset();
        EXPECT_EQ(map.releaseUnsharedObjects(), test.released ? 1 : 0);
        EXPECT_EQ(!map.objectWithUUID(QStringLiteral("A")), test.released);
        EXPECT_EQ(!map.objectWithRowUID(5), test.released);
        EXPECT_EQ(watch.expired(), test.released);
    }
}

// An owner's list answers for all of its files, so a list that lost one is
// forgotten whole (the next look-up asks the database) while the files
// someone holds stay findable by uuid.
TEST(IdentityMapRelease, AFileLetGoOfTakesItsOwnersListAlong)
{
    ZRManagedObjectMap map(true);
    map.resetObjectContext();
    auto unshared = file(1, QStringLiteral("F"), QStringLiteral("P"));
    const auto held = file(2, QStringLiteral("G"), QStringLiteral("P"));
    const auto elsewhere = file(3, QStringLiteral("H"), QStringLiteral("Q"));
    // The braced list holds its own copies of the three pointers. They end with the loop, so the
    // reset below really leaves the map as the sole holder of F.
    for (const auto& pdf : {unshared, held, elsewhere}) {
        pdf->setDirty(false);
        map.addObject(pdf);
    }
    unshared.reset();
    EXPECT_EQ(map.releaseUnsharedObjects(), 1);
    EXPECT_FALSE(map.childrenForParentUUID(QStringLiteral("P")));
    EXPECT_EQ(map.objectWithUUID(QStringLiteral("G")), held);
    EXPECT_EQ(map.objectWithRowUID(2), held);
    ASSERT_TRUE(map.childrenForParentUUID(QStringLiteral("Q")));
    EXPECT_EQ(*map.childrenForParentUUID(QStringLiteral("Q")), QList<ZRManagedObjectMap::ObjectPointer>{elsewhere});
    // The forgotten list starts afresh with the file added now, so P answers G alone.
    map.addObject(held);
    EXPECT_EQ(*map.childrenForParentUUID(QStringLiteral("P")), QList<ZRManagedObjectMap::ObjectPointer>{held});
}

TEST(IdentityMapRelease, AWeakMapHasNothingToLetGo)
{
    ZRManagedObjectMap map(false);
    map.resetObjectContext();
    const auto pdf = file(1, QStringLiteral("A"));
    pdf->setDirty(false);
    map.addObject(pdf);
    EXPECT_EQ(map.releaseUnsharedObjects(), 0);
    EXPECT_EQ(map.objectWithUUID(QStringLiteral("A")), pdf);
}

} // namespace
