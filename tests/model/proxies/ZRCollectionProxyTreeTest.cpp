/*
 * Checks publication proxies, collection proxies and the trees that index them. Most tests build
 * loose collections with node(), hand them to ZRCollectionProxyTree::create, add publications
 * through the tree or a collection, and then compare flags, lookups by identifier and registration
 * counts. The tree is the shared state: a change made through a registered proxy has to show in
 * its indexes. Tests that expect a warning create a LogCapture before the call that logs it and
 * search its lines afterwards.
 */
#include "ZRFoundation/foundation/FileManagerExtensions.h"
#include "ZRFoundation/model/proxies/ZRCollectionProxyTree.h"
#include "tests/model/proxies/ProxyTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using zr::test::LogCapture;
using zr::test::proxies::MapLibrary;
using zr::test::proxies::namesOf;
using zr::test::proxies::shapeOf;

namespace {

using Collection = std::shared_ptr<ZRCollectionProxy>;

// Builds a collection that belongs to no tree yet. Taking the children as an argument lets a whole
// subtree be nested in one expression. Tests can keep a pointer to a nested node and look at it
// later, because the parent holds that same proxy.
Collection node(const QString& name, const QString& local = {}, const QString& remote = {},
    const ZRCollectionProxy::List& children = {})
{
    auto proxy = ZRCollectionProxy::create(name, local, remote);
    proxy->setChildren(children);
    return proxy;
}

// Searches for a part of a line, so whatever the log puts before or after the message does not
// matter.
bool logged(const LogCapture& log, const QString& text)
{
    const QStringList lines = log.lines();
    return std::any_of(lines.cbegin(), lines.cend(), [&](const QString& line) { return line.contains(text); });
}

} // namespace

// --- Publication proxies

TEST(ZRPublicationProxyTest, CopyCarriesIdentifiersAndFlagsButNotTreeOrDeletion)
{
    // The original stays registered under L1, so the last check can tell whether setting up the
    // copy disturbed the index.
    const auto tree = ZRCollectionProxyTree::create();
    const auto original = tree->addPublication(QStringLiteral("Paper"), QStringLiteral("L1"), QStringLiteral("R1"));
    original->setShouldSend(true);
    original->setShouldReceivePDF(true);
    original->setShouldDeletePDF(true);
    original->setShouldDeleteRemotely(true);
    original->setUserData(42);

    const auto copy = original->copy();
    EXPECT_EQ(copy->name(), QStringLiteral("Paper"));
    EXPECT_EQ(copy->localUID(), QStringLiteral("L1"));
    EXPECT_EQ(copy->remoteUID(), QStringLiteral("R1"));
    EXPECT_TRUE(copy->shouldSend());
    EXPECT_TRUE(copy->shouldReceivePDF());
    EXPECT_TRUE(copy->shouldDeletePDF());
    // Of the four marks set above, the remote deletion is the one a copy starts without.
    EXPECT_FALSE(copy->shouldDeleteRemotely());
    EXPECT_EQ(copy->userData().toInt(), 42);
    // A copy starts with its own count of 1 and without a tree, whatever the count of the original
    // is.
    EXPECT_EQ(copy->registrationCount(), 1);
    EXPECT_EQ(copy->tree(), nullptr);
    // The copy's setters did no index work: the tree still names the original.
    EXPECT_EQ(tree->publicationWithLocalUID(QStringLiteral("L1")), original);
}

TEST(ZRPublicationProxyTest, DescriptionShortensIdentifiers)
{
    struct Case {
        QString local, remote, expected;
    };
    // At most six characters of an identifier are shown: "ABCDEFGHIJ" becomes "ABCDEF", "xyz"
    // stays whole, and an empty identifier is written as "(null)".
    const Case cases[] = {
        {QStringLiteral("ABCDEFGHIJ"), QStringLiteral("xyz"),
            QStringLiteral("[localUID:ABCDEF remoteUID:xyz name:N%1 registrations:0 shouldSend:1 shouldSendPDF:0 "
                           "shouldReceivePDF:0]")},
        {QString(), QStringLiteral("123456789"),
            QStringLiteral("[localUID:(null) remoteUID:123456 name:N%1 registrations:0 shouldSend:1 shouldSendPDF:0 "
                           "shouldReceivePDF:0]")},
    };
    for (const Case& c : cases) {
        // "%1" in a name stays as written.
        const auto proxy = ZRPublicationProxy::create(QStringLiteral("N%1"), c.local, c.remote);
        proxy->setShouldSend(true);
        EXPECT_EQ(proxy->description(), c.expected);
    }
}

TEST(ZRPublicationProxyTest, DigestsOfAMissingFileAreLookedForAgain)
{
    // The name of the proxy serves as the path of its file. Nothing lies there yet, so both
    // digests are empty, and that empty answer must not be remembered as the final one.
    const QString path = QDir(zr::test::testHomePath()).filePath(QStringLiteral("later.pdf"));
    const auto proxy = ZRPublicationProxy::create(path);
    EXPECT_TRUE(proxy->md5().isEmpty());
    EXPECT_TRUE(proxy->fingerprint().isEmpty());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a pdf at all");
    // Closing writes out the buffered bytes; without it the digests below could be taken from an
    // incomplete file.
    file.close();
    EXPECT_EQ(proxy->md5(), zr::md5DigestStringAtPath(path));
    EXPECT_FALSE(proxy->md5().isEmpty());
    // The content is no PDF, yet a fingerprint is still expected for it.
    EXPECT_FALSE(proxy->fingerprint().isEmpty());
}

TEST(ZRPublicationProxyTest, IdentifierChangesFollowTheTreeIndexes)
{
    const auto tree = ZRCollectionProxyTree::create();
    const auto proxy = tree->addPublication(QStringLiteral("P"), QStringLiteral("L"), QStringLiteral("R"));
    // Both identifiers change at once. The tree must enter the new pair and also drop the old one,
    // which is why the lookups of L as local and R as remote have to come back null.
    proxy->swapLocalAndRemoteUIDs();
    EXPECT_EQ(tree->publicationWithLocalUID(QStringLiteral("R")), proxy);
    EXPECT_EQ(tree->publicationWithRemoteUID(QStringLiteral("L")), proxy);
    EXPECT_EQ(tree->publicationWithLocalUID(QStringLiteral("L")), nullptr);
    EXPECT_EQ(tree->publicationWithRemoteUID(QStringLiteral("R")), nullptr);

    // An unregistered proxy only stores its identifiers.
    const auto loose = ZRPublicationProxy::create(QStringLiteral("Q"));
    // R is the local identifier of the registered proxy by now. The loose one may carry the same
    // value without pushing it out of the index, because it has no tree to tell.
    loose->setLocalUID(QStringLiteral("R"));
    EXPECT_EQ(tree->publicationWithLocalUID(QStringLiteral("R")), proxy);
}

TEST(ZRPublicationProxyTest, TakingAnIdentifierOfAnotherProxyTakesItsPlaceInCollections)
{
    const auto a = node(QStringLiteral("A"), QStringLiteral("CA"));
    const auto b = node(QStringLiteral("B"), QStringLiteral("CB"));
    const auto tree = ZRCollectionProxyTree::create({a, b});
    // The first proxy is held by both collections, while the second one, added below, has only a
    // remote identifier and is in neither.
    const auto first = tree->addPublication(QStringLiteral("first"), QStringLiteral("P1"), QStringLiteral("X1"));
    a->addPublication(first);
    b->addPublication(first);
    const auto second = tree->addPublication(QStringLiteral("second"), QString(), QStringLiteral("X2"));

    // P1 belongs to the first proxy at this point. Taking it moves the index entry to the second
    // proxy and also swaps the second in for the first in A and B, so no collection is left with a
    // proxy that has lost its identifier.
    second->setLocalUID(QStringLiteral("P1"));

    EXPECT_EQ(tree->publicationWithLocalUID(QStringLiteral("P1")), second);
    EXPECT_TRUE(a->publications().contains(second.get()));
    EXPECT_TRUE(b->publications().contains(second.get()));
    EXPECT_FALSE(a->publications().contains(first.get()));
    EXPECT_FALSE(b->publications().contains(first.get()));

    // On the remote side the other proxy also leaves the tree.
    const auto third = tree->addPublication(QStringLiteral("third"), QString(), QStringLiteral("X3"));
    a->addPublication(third);
    // The second proxy gives up X2 and takes X3 from the third. Collection A holds both before the
    // call, so afterwards it must have lost the third and still contain the second.
    second->setRemoteUID(QStringLiteral("X3"));
    EXPECT_EQ(tree->publicationWithRemoteUID(QStringLiteral("X3")), second);
    EXPECT_EQ(tree->publicationWithRemoteUID(QStringLiteral("X2")), nullptr);
    EXPECT_FALSE(tree->allPublications().contains(third.get()));
    EXPECT_FALSE(a->publications().contains(third.get()));
    EXPECT_TRUE(a->publications().contains(second.get()));
}

// --- Collection proxies

TEST(ZRCollectionProxyTest, Equality)
{
    struct Case {
        const char* what;
        Collection a, b;
        bool equal;
    };
    // When both sides have a local identifier, it alone decides and names do not count. Otherwise
    // the names must be equal and not empty, and the children of one side must be found among
    // those of the other: {c2} lies within {c1, c2}, but {c1} and {c2} do not nest. The relation
    // is not transitive: X without an identifier equals X with U1 and X with U2, which differ from
    // each other.
    const Case cases[] = {
        {"same local identifier, other names", node("X", "U1"), node("Y", "U1"), true},
        {"other local identifiers, same names", node("X", "U1"), node("X", "U2"), false},
        {"one without identifier, same name", node("X", "U1"), node("X"), true},
        {"same name, children nested", node("X", {}, {}, {node("c1"), node("c2")}), node("X", {}, {}, {node("c2")}),
            true},
        {"same name, children not nested", node("X", {}, {}, {node("c1")}), node("X", {}, {}, {node("c2")}), false},
        {"empty names", node(""), node(""), false},
        {"other names", node("X"), node("Y"), false},
    };
    // Each pair is compared both ways, since the answer must not depend on which side has the
    // identifier or the larger set of children.
    for (const Case& c : cases) {
        EXPECT_EQ(c.a->isEqualToCollectionProxy(*c.b), c.equal) << c.what;
        EXPECT_EQ(c.b->isEqualToCollectionProxy(*c.a), c.equal) << c.what;
    }
}

TEST(ZRCollectionProxyTest, AChildStaysFoundAfterItsNameChanges)
{
    // With a hash by name, a renamed member was lost to its set. Children are
    // searched by equality now, so renaming changes nothing about membership.
    const auto parent = node(QStringLiteral("P"), QStringLiteral("UP"));
    const auto tree = ZRCollectionProxyTree::create({parent});
    const auto child = parent->addChildCollection(node(QStringLiteral("Old"), QStringLiteral("UC")));
    child->setName(QStringLiteral("New"));
    // The probe has another name but the same local identifier UC, so it can only be found through
    // the identifier.
    EXPECT_EQ(parent->childEqualTo(*node(QStringLiteral("Other"), QStringLiteral("UC"))), child);
    parent->removeChild(child);
    EXPECT_EQ(parent->childCount(), 0);
    // Removing the child from its parent also takes it out of the tree's register.
    EXPECT_FALSE(tree->allCollections().contains(child.get()));
}

TEST(ZRCollectionProxyTest, AddingAnEqualChildKeepsTheMemberButRegistersTheCopy)
{
    const auto parent = node(QStringLiteral("P"), QStringLiteral("UP"));
    const auto tree = ZRCollectionProxyTree::create({parent});
    const auto present = parent->addChildCollection(node(QStringLiteral("C"), QStringLiteral("UC")));
    // Equal to the present child through UC in spite of the other name, and it brings a child G
    // that has no local identifier.
    const auto source = node(QStringLiteral("C2"), QStringLiteral("UC"), {}, {node(QStringLiteral("G"))});
    LogCapture log;
    // The parent keeps the member it had, and the call returns a copy which the tree registers
    // although the parent does not hold it. Code that goes on with the returned collection is
    // therefore not working on one of parent->children().
    const auto answered = parent->addChildCollection(source);
    EXPECT_TRUE(logged(log, QStringLiteral("Child collection 'C2' already contained by P")));
    ASSERT_EQ(parent->childCount(), 1);
    EXPECT_EQ(parent->children().first(), present);
    EXPECT_NE(answered, present);
    EXPECT_TRUE(tree->allCollections().contains(answered.get()));
    EXPECT_EQ(namesOf(answered->children()), QStringList{QStringLiteral("G")});
    // G came without a local identifier and was given one when the copy was registered.
    EXPECT_FALSE(answered->children().first()->localUID().isEmpty());
}

TEST(ZRCollectionProxyTest, AllPublicationsCacheKeepsItsAnswerUntilCleared)
{
    const auto root = node(QStringLiteral("R"), QStringLiteral("UR"));
    const auto tree = ZRCollectionProxyTree::create({root});
    const auto child = root->addChildCollection(node(QStringLiteral("C")));
    child->addPublication(ZRPublicationProxy::create(QStringLiteral("p1")));
    // This first call fills the cache of the root with p1 alone.
    EXPECT_EQ(namesOf(root->allPublications()), QStringList{QStringLiteral("p1")});
    child->addPublication(ZRPublicationProxy::create(QStringLiteral("p2")));
    // The answer still has one entry although the child now holds two publications. Adding below a
    // collection does not reset the cache of its ancestors, so whoever needs a current answer has
    // to clear it first.
    EXPECT_EQ(root->allPublications().size(), 1);
    root->clearCachedPublications();
    EXPECT_EQ(namesOf(root->allPublications()), (QStringList{QStringLiteral("p1"), QStringLiteral("p2")}));
}

TEST(ZRCollectionProxyTest, RemovingAnAbsentPublicationWarnsOnlyWhenNotRecursive)
{
    const auto root = node(QStringLiteral("R"), QStringLiteral("UR"));
    const auto tree = ZRCollectionProxyTree::create({root});
    const auto absent = ZRPublicationProxy::create(QStringLiteral("absent"));
    {
        // This capture ends with its block, so the recursive and the plain removal are judged on
        // separate logs. A recursive removal passes over a collection that lacks the publication
        // without a word.
        LogCapture log;
        root->removePublication(absent, true);
        EXPECT_FALSE(logged(log, QStringLiteral("not contained in collection")));
    }
    LogCapture log;
    root->removePublication(absent);
    EXPECT_TRUE(logged(log, QStringLiteral("not contained in collection R")));
}

TEST(ZRCollectionProxyTest, AncestryPaths)
{
    const auto root = node(QStringLiteral("R"), QStringLiteral("UR"));
    const auto tree = ZRCollectionProxyTree::create({root});
    const auto child = root->addChildCollection(node(QStringLiteral("C")));
    const auto grandchild = child->addChildCollection(node(QStringLiteral("G")));
    // trailToRoot leaves the root out and pathFromRoot includes it: for the child they give {C}
    // and {R, C}. The root is the exception, as its own trail is {R} and not empty.
    EXPECT_EQ(namesOf(child->trailToRoot()), QStringList{QStringLiteral("C")});
    EXPECT_EQ(child->pathFromRoot(), (ZRCollectionProxy::List{root, child}));
    EXPECT_EQ(grandchild->trailToRoot(), (ZRCollectionProxy::List{child, grandchild}));
    EXPECT_EQ(root->trailToRoot(), ZRCollectionProxy::List{root});
    EXPECT_EQ(grandchild->rootNode(), root);
}

TEST(ZRCollectionProxyTest, OrderPutsOtherKindsFirstThenSmartThenManual)
{
    // The names are chosen against the expected order: by name alone "a manual" would come first
    // and "zz other" last. Within one kind the case of letters is ignored, because by character
    // code "B manual" would come before "a manual".
    auto manual = node(QStringLiteral("a manual"));
    auto smart = node(QStringLiteral("z smart"));
    smart->setType(ZRCollectionProxyTypeSmart);
    auto other = node(QStringLiteral("zz other"));
    other->setType(ZRCollectionProxyTypeOther);
    auto manual2 = node(QStringLiteral("B manual"));
    const auto root = node(QStringLiteral("R"), QStringLiteral("UR"), {}, {manual, smart, other, manual2});
    EXPECT_EQ(root->orderedChildren(), (ZRCollectionProxy::List{other, smart, manual, manual2}));
}

TEST(ZRCollectionProxyTest, MergeTakesTheRemoteIdentifierEvenWhenEmpty)
{
    const auto mine = node(QStringLiteral("X"), QStringLiteral("L"), QStringLiteral("R"));
    const auto tree = ZRCollectionProxyTree::create({mine});
    // The other collection has no remote identifier, and its empty value replaces R instead of
    // being skipped.
    mine->mergeWithCollection(node(QStringLiteral("X")));
    EXPECT_TRUE(mine->remoteUID().isEmpty());
    EXPECT_TRUE(mine->isMerged());
}

TEST(ZRCollectionProxyTest, MarkingSkipsOtherKindsAndMarksRemoteOnlyCollections)
{
    // A remote identifier without a local one is what makes a collection count as unmatched here.
    const auto remoteOnly = node(QStringLiteral("remote"), {}, QStringLiteral("R1"));
    remoteOnly->addPublication(ZRPublicationProxy::create(QStringLiteral("p")));
    const auto skipped = node(QStringLiteral("below other"), {}, QStringLiteral("R2"));
    const auto other = node(QStringLiteral("other"), {}, QStringLiteral("R3"), {skipped});
    other->setType(ZRCollectionProxyTypeOther);
    const auto root = node(QStringLiteral("root"), QStringLiteral("L"), {}, {remoteOnly, other});
    // The root has a local identifier, so it stays unmarked, but the walk still goes on to its
    // children. The collection of the other kind and the one below it are remote-only as well, so
    // only the type keeps them from being marked, and it ends the walk for that branch.
    root->markUnmatchedCollectionsToBeSent();
    EXPECT_FALSE(root->shouldSend());
    EXPECT_TRUE(remoteOnly->shouldSend());
    EXPECT_TRUE(remoteOnly->publications().values().first()->shouldSend());
    EXPECT_FALSE(other->shouldSend());
    EXPECT_FALSE(skipped->shouldSend());
}

// --- Trees

TEST(ZRCollectionProxyTreeTest, RegistrationCountsFollowTheCollectionsHoldingAPublication)
{
    const auto first = node(QStringLiteral("A"), QStringLiteral("CA"));
    const auto second = node(QStringLiteral("B"), QStringLiteral("CB"));
    const auto tree = ZRCollectionProxyTree::create({first, second});
    EXPECT_TRUE(tree->unfiledPublications().isEmpty());

    const auto p = tree->addPublication(QStringLiteral("P"), QStringLiteral("L"), QStringLiteral("R"));
    // A publication added through the tree starts with a count of 2 while no collection holds it,
    // and it is listed as unfiled.
    EXPECT_EQ(p->registrationCount(), 2);
    EXPECT_TRUE(tree->unfiledPublications().contains(p.get()));

    first->addOrMergePublication(p);
    second->addOrMergePublication(p);
    // The number is the same as before, but now it stands for the two collections, and the
    // publication is no longer unfiled.
    EXPECT_EQ(p->registrationCount(), 2);
    EXPECT_FALSE(tree->unfiledPublications().contains(p.get()));

    first->removePublication(p);
    EXPECT_EQ(p->registrationCount(), 1);
    // The proxy no longer names its tree after leaving one collection, yet the tree still lists it
    // and finds it by identifier, because the second collection holds it. A null tree() therefore
    // does not mean that the proxy has left the tree.
    EXPECT_EQ(p->tree(), nullptr);
    EXPECT_TRUE(tree->allPublications().contains(p.get()));
    EXPECT_EQ(tree->publicationWithLocalUID(QStringLiteral("L")), p);
    EXPECT_TRUE(second->publications().contains(p.get()));

    second->removePublication(p);
    // Only when the count reaches zero do the listing and both index entries go.
    EXPECT_EQ(p->registrationCount(), 0);
    EXPECT_FALSE(tree->allPublications().contains(p.get()));
    EXPECT_EQ(tree->publicationWithLocalUID(QStringLiteral("L")), nullptr);
    EXPECT_EQ(tree->publicationWithRemoteUID(QStringLiteral("R")), nullptr);
}

TEST(ZRCollectionProxyTreeTest, APublicationAddedAsACopyIsCountedThreeTimes)
{
    const auto root = node(QStringLiteral("A"), QStringLiteral("CA"));
    const auto tree = ZRCollectionProxyTree::create({root});
    // This proxy was made outside the tree. It ends with a count of 3, where one that was added
    // through the tree and then filed in two collections has 2, so the count is not simply the
    // number of holders.
    root->addOrMergePublication(ZRPublicationProxy::create(QStringLiteral("P")));
    ASSERT_EQ(root->publications().size(), 1);
    EXPECT_EQ(root->publications().values().first()->registrationCount(), 3);
}

TEST(ZRCollectionProxyTreeTest, RegisteredCollectionsGetALocalIdentifierButRootsKeepNone)
{
    // Being registered as a root does not give a collection a local identifier, while a child
    // added below it gets one and can be found by it at once.
    const auto root = node(QStringLiteral("R"));
    const auto tree = ZRCollectionProxyTree::create({root});
    EXPECT_TRUE(root->localUID().isEmpty());
    const auto child = root->addChildCollection(node(QStringLiteral("C")));
    EXPECT_FALSE(child->localUID().isEmpty());
    EXPECT_EQ(tree->collectionWithLocalUID(child->localUID()), child);
    EXPECT_EQ(child->tree(), tree);

    // The flag is set on the collection, but the tree keeps the set of those being updated, so
    // both changes must reach it.
    child->setIsUpdating(true);
    EXPECT_TRUE(tree->collectionsBeingUpdated().contains(child.get()));
    child->setIsUpdating(false);
    EXPECT_TRUE(tree->collectionsBeingUpdated().isEmpty());
}

TEST(ZRCollectionProxyTreeTest, StrategyOnePassesTheOtherSidesSendMarkDown)
{
    // A1 and the publication placed in it exist only in the receiving tree; the other side knows
    // nothing but the root with the identifier UA.
    const auto mine = node(QStringLiteral("A"), QStringLiteral("UA"), {}, {node(QStringLiteral("A1"), QStringLiteral("UA1"))});
    const auto receiving = ZRCollectionProxyTree::create({mine});
    const auto p = receiving->addPublication(QStringLiteral("p"), QStringLiteral("P"), {});
    mine->children().first()->addPublication(p);
    const auto theirs = node(QStringLiteral("A"), QStringLiteral("UA"), QStringLiteral("RA"));
    theirs->setShouldSend(true);
    // The roots match through UA. The receiving root takes over RA and the send mark, and strategy
    // 1 then hands the mark down to A1 and its publication, although neither has a counterpart in
    // the other tree.
    ZRCollectionProxyTree::merge(receiving, ZRCollectionProxyTree::create({theirs}), 1);
    EXPECT_EQ(mine->remoteUID(), QStringLiteral("RA"));
    EXPECT_TRUE(mine->shouldSend());
    EXPECT_TRUE(mine->children().first()->shouldSend());
    EXPECT_TRUE(p->shouldSend());
}

TEST(ZRCollectionProxyTreeTest, MergingIntoAnEmptyTreeCopiesEveryRootAndEmptiesTheOther)
{
    const auto receiving = ZRCollectionProxyTree::create();
    const auto mergedIn = ZRCollectionProxyTree::create({node(QStringLiteral("A"), {}, QStringLiteral("RA")),
        node(QStringLiteral("B"), {}, QStringLiteral("RB"), {node(QStringLiteral("B1"))})});
    ZRCollectionProxyTree::merge(receiving, mergedIn, 0);
    EXPECT_TRUE(mergedIn->rootNodes().isEmpty());
    // shapeOf sorts the roots, so this shows which ones arrived and how they are nested but not
    // their order. The next check looks at the first root alone for that.
    EXPECT_EQ(shapeOf(*receiving), QStringLiteral("A;B[B1]"));
    // Copies come last in sorted order first.
    EXPECT_EQ(namesOf(receiving->rootNodes().mid(0, 1)), QStringList{QStringLiteral("B")});
    EXPECT_EQ(receiving->collectionWithRemoteUID(QStringLiteral("RA"))->name(), QStringLiteral("A"));

    // Two equal roots of the other tree end as one.
    const auto into = ZRCollectionProxyTree::create();
    // Both roots carry the local identifier U, so they are equal in spite of R1 and R2. One is
    // copied into the empty tree and the other is then merged into that copy, which is what
    // isMerged shows.
    const auto twin = ZRCollectionProxyTree::create({node(QStringLiteral("T"), QStringLiteral("U"), QStringLiteral("R1")),
        node(QStringLiteral("T"), QStringLiteral("U"), QStringLiteral("R2"))});
    ZRCollectionProxyTree::merge(into, twin, 0);
    EXPECT_EQ(into->rootNodes().size(), 1);
    EXPECT_TRUE(into->rootNodes().first()->isMerged());
}

TEST(ZRCollectionProxyTreeTest, StrategyOneCopiesARootMatchedOnlyThroughItsChild)
{
    // Both strategies get the same input. The trees are built anew in each round, because a merge
    // changes the receiving tree and empties the other one.
    for (const qint32 strategy : {1, 0}) {
        SCOPED_TRACE(strategy);
        const auto receiving = ZRCollectionProxyTree::create({node(QStringLiteral("Shared"), QStringLiteral("S1"))});
        // The child has no identifier, so it can match the receiving root only by its name; its
        // parent Top matches nothing.
        const auto mergedIn = ZRCollectionProxyTree::create(
            {node(QStringLiteral("Top"), QStringLiteral("T2"), {}, {node(QStringLiteral("Shared"))})});
        ZRCollectionProxyTree::merge(receiving, mergedIn, strategy);
        EXPECT_TRUE(mergedIn->rootNodes().isEmpty());
        // With strategy 1 Top arrives together with its child, so Shared stands in the tree twice,
        // once as a root and once below Top. With strategy 0 Top arrives alone and Shared remains
        // a root only.
        if (strategy == 1)
            EXPECT_EQ(shapeOf(*receiving), QStringLiteral("Shared;Top[Shared]"));
        else
            EXPECT_EQ(shapeOf(*receiving), QStringLiteral("Shared;Top"));
    }
}

TEST(ZRCollectionProxyTreeTest, MarkingByIdentifierFindsRemoteOnlyCollections)
{
    const auto target = node(QStringLiteral("T"), {}, QStringLiteral("REMOTE"));
    const auto tree = ZRCollectionProxyTree::create({node(QStringLiteral("R"), QStringLiteral("UR"), {}, {target})});
    target->addPublication(ZRPublicationProxy::create(QStringLiteral("p")));
    // The list may hold remote identifiers as well as ones the tree does not know; an unknown one
    // does not stop the rest from being marked. The mark reaches the publications of the target
    // but does not climb to its parent.
    tree->markCollectionsToBeSent({QStringLiteral("REMOTE"), QStringLiteral("unknown")});
    EXPECT_TRUE(target->shouldSend());
    EXPECT_TRUE(target->publications().values().first()->shouldSend());
    EXPECT_FALSE(tree->rootNodes().first()->shouldSend());
}

TEST(ZRCollectionProxyTreeTest, CopyHasTheSameRootsAndUnfiledPublicationsButNoIdentity)
{
    const auto tree = ZRCollectionProxyTree::create(
        {node(QStringLiteral("A"), QStringLiteral("UA"), {}, {node(QStringLiteral("A1"), QStringLiteral("UA1"))})},
        QStringLiteral("Name"), QStringLiteral("Identity"));
    // This publication is in no collection, so copying the roots alone would lose it.
    tree->addPublication(QStringLiteral("loose"), QStringLiteral("PL"), {});
    const auto copy = tree->copy();
    EXPECT_EQ(shapeOf(*copy), shapeOf(*tree));
    EXPECT_EQ(namesOf(copy->unfiledPublications()), QStringList{QStringLiteral("loose")});
    EXPECT_TRUE(copy->name().isEmpty());
    EXPECT_TRUE(copy->uuid().isEmpty());
    // The copied collections are new proxies that keep their identifiers, so UA1 is found in the
    // copy as well.
    EXPECT_NE(copy->rootNodes().first(), tree->rootNodes().first());
    EXPECT_EQ(copy->collectionWithLocalUID(QStringLiteral("UA1"))->name(), QStringLiteral("A1"));
}

TEST(ZRCollectionProxyTreeTest, SwappingTwiceRestoresTheTree)
{
    const auto child = node(QStringLiteral("C"), QStringLiteral("LC"), QStringLiteral("RC"));
    const auto root = node(QStringLiteral("R"), QStringLiteral("LR"), QStringLiteral("RR"), {child});
    const auto tree = ZRCollectionProxyTree::create({root});
    const auto p = tree->addPublication(QStringLiteral("P"), QStringLiteral("LP"), QStringLiteral("RP"));
    child->addPublication(p);

    // The root, the child and the publication each have both identifiers, so a swap loses nothing
    // and a second one can restore the start. The lookups have to follow: after the first swap RC
    // finds the child as a local identifier.
    tree->swapLocalAndRemoteUIDs();
    EXPECT_EQ(child->localUID(), QStringLiteral("RC"));
    EXPECT_EQ(tree->collectionWithLocalUID(QStringLiteral("RC")), child);
    EXPECT_EQ(tree->publicationWithLocalUID(QStringLiteral("RP")), p);
    EXPECT_EQ(tree->publicationWithRemoteUID(QStringLiteral("LP")), p);

    tree->swapLocalAndRemoteUIDs();
    EXPECT_EQ(child->localUID(), QStringLiteral("LC"));
    EXPECT_EQ(root->remoteUID(), QStringLiteral("RR"));
    EXPECT_EQ(tree->collectionWithLocalUID(QStringLiteral("LR")), root);
    EXPECT_EQ(tree->publicationWithLocalUID(QStringLiteral("LP")), p);
    EXPECT_EQ(tree->publicationWithRemoteUID(QStringLiteral("RP")), p);
}

TEST(ZRCollectionProxyTreeTest, PDFsAreSentOnlyForIntactFilesOfMoreThanEightBytes)
{
    const QDir home(zr::test::testHomePath());
    // The file is closed when the lambda returns, so its bytes are on disk before a digest is
    // taken. EXPECT_TRUE is used because ASSERT_TRUE cannot stand in a function that returns a
    // value.
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(home.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return home.filePath(name);
    };
    auto library = std::make_shared<MapLibrary>();
    const QString intact = write(QStringLiteral("intact.pdf"), "%PDF-1.4 enough bytes");
    // Exactly eight bytes and, below, a correct digest, so only the size keeps this file out.
    const QString tiny = write(QStringLiteral("tiny.pdf"), "12345678");
    const QString changed = write(QStringLiteral("changed.pdf"), "%PDF-1.4 changed since");
    // The digest is stored in upper case to show that the comparison ignores case.
    library->files.insert(QStringLiteral("intact"), {intact, zr::md5DigestStringAtPath(intact).toUpper()});
    library->files.insert(QStringLiteral("tiny"), {tiny, zr::md5DigestStringAtPath(tiny)});
    // This file exists and is large enough, but the stored digest does not belong to its content.
    library->files.insert(QStringLiteral("changed"), {changed, QStringLiteral("0123456789abcdef0123456789abcdef")});
    library->files.insert(QStringLiteral("gone"), {home.filePath(QStringLiteral("gone.pdf")), QString()});

    const auto tree = ZRCollectionProxyTree::create();
    tree->setLibrary(library);
    // The identifier "unknown" has no entry in the library at all, so the library answers it with
    // nullopt. All five carry both marks, which leaves the state of the file as the only
    // difference.
    for (const QString& uid : {QStringLiteral("intact"), QStringLiteral("tiny"), QStringLiteral("changed"),
             QStringLiteral("gone"), QStringLiteral("unknown")}) {
        const auto p = tree->addPublication(uid, uid, {});
        p->setShouldSend(true);
        p->setShouldSendPDF(true);
    }
    tree->addPublication(QStringLiteral("not marked"), QStringLiteral("intact2"), {});
    EXPECT_EQ(namesOf(tree->publicationsToSendPDFsFor()), QStringList{QStringLiteral("intact")});
}

TEST(ZRCollectionProxyTreeTest, PublicationsOfCollectionsToSendAreMarkedAndTheirPDFsListed)
{
    const auto inner = node(QStringLiteral("Inner"), QStringLiteral("UI"));
    const auto sent = node(QStringLiteral("Sent"), QStringLiteral("US"), {}, {inner});
    const auto kept = node(QStringLiteral("Kept"), QStringLiteral("UK"));
    const auto tree = ZRCollectionProxyTree::create({sent, kept});
    const auto below = tree->addPublication(QStringLiteral("below"), QStringLiteral("P1"), {});
    const auto elsewhere = tree->addPublication(QStringLiteral("elsewhere"), QStringLiteral("P2"), {});
    inner->addPublication(below);
    kept->addPublication(elsewhere);
    // Both publications want their PDF, so what separates them below is only whether a collection
    // above them is to be sent.
    below->setShouldReceivePDF(true);
    elsewhere->setShouldReceivePDF(true);
    sent->setShouldSend(true);

    // Neither publication has the send mark before this call. It goes from Sent through Inner to
    // the publication below, and the lists that follow depend on it, so the marking has to come
    // first.
    tree->markPublicationsToBeSentByCollection();
    EXPECT_TRUE(below->shouldSend());
    EXPECT_FALSE(elsewhere->shouldSend());
    EXPECT_EQ(namesOf(tree->publicationsToReceivePDFsFor()), QStringList{QStringLiteral("below")});
    // A collection can be asked as well as the tree, and it answers for its own publications.
    EXPECT_EQ(namesOf(inner->publicationsToReceivePDFsFor()), QStringList{QStringLiteral("below")});
    EXPECT_TRUE(kept->publicationsToReceivePDFsFor().isEmpty());
}
