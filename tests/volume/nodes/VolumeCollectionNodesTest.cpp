// Collections, sources and labels as folders of the library volume, read
// through the node tree of the shipped configuration.

#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionTypes.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/volume/nodes/ZRLibraryFileSystemCollectionNodes.h"
#include "ZRFoundation/volume/nodes/ZRLibraryFileSystemIcons.h"
#include "tests/volume/nodes/VolumeTreeTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSet>

#include <atomic>
#include <thread>

using namespace zr::test::volume;

namespace {

// Fixture for the tests of collection, source and label folders. It adds the shared collections
// controller to the library that VolumeLibrary sets up, plus helpers for making and filling
// collections. A test builds its data through the controllers, fetches a node by its path with
// at(), and compares the child names that listing() or files() returns. Since folders keep what
// they have built, a test that changes data after reading must drop the node's caches before
// reading again.
class VolumeCollections : public VolumeLibrary {
protected:
    void SetUp() override
    {
        VolumeLibrary::SetUp();
        // A fatal assertion in the base SetUp returns from that function only, so without this
        // check the code below would run on a library that was not set up.
        if (HasFatalFailure())
            return;
        collections = ZRCollectionsController::sharedCollectionsController();
        ASSERT_TRUE(collections);
        // The limit is set through a free function and is not tied to one fixture object, so it is
        // put back to a known value before each test here. Ten seconds leaves ample room for the
        // 300 ms reload simulated below.
        zr::volume::setSmartCollectionWaitLimit(std::chrono::seconds(10));
    }

    void TearDown() override
    {
        // Undoes the limit a test may have set, such as the 150 ms of the stalled case, so that
        // later tests in the same process do not inherit it.
        zr::volume::setSmartCollectionWaitLimit(std::chrono::seconds(10));
        VolumeLibrary::TearDown();
    }

    // With no parent given, the collection turns up directly under Library/Collections. With one,
    // its folder is nested in the parent's folder. The result is not checked here.
    std::shared_ptr<ZRCollection> manual(const QString& name, const std::shared_ptr<ZRCollection>& parent = nullptr)
    {
        return collections->newCollectionWithName(name, ZRCollectionTypeManual, parent);
    }

    // Puts a publication in a collection and marks the collection for reload, so that folders
    // built afterwards see the new member. The ASSERT ends only this helper: after a failure the
    // calling test carries on.
    void file(const std::shared_ptr<ZRPublication>& publication, const std::shared_ptr<ZRCollection>& collection)
    {
        ASSERT_TRUE(publications->addPublication(publication, collection));
        collection->setNeedsReload();
    }

    // The names of a folder's files, export folder left out.
    static QStringList files(const ZRLibraryFileSystemNode::NodePointer& node)
    {
        QStringList names;
        // A missing node yields a marker instead of an empty list. A wrong path therefore fails
        // even where the test expects no files, as for Colours/Blue.
        if (!node)
            return {QStringLiteral("<no node>")};
        for (const auto& child : node->childNodes()) {
            if (!child->isDirectory())
                names.append(child->name());
        }
        // Comparisons do not depend on the order of childNodes(), but expected lists must
        // themselves be written in sorted order.
        names.sort();
        return names;
    }

    std::shared_ptr<ZRCollectionsController> collections;
};

TEST_F(VolumeCollections, TheLibraryPlacesCollectionsSourcesAndLabels)
{
    EXPECT_EQ(listing(at(QStringLiteral("Library"))),
        (QStringList {QStringLiteral("All Publications"), QStringLiteral("Authors"), QStringLiteral("Collections"),
            QStringLiteral("Keywords"), QStringLiteral("Labels"), QStringLiteral("Last Import"),
            QStringLiteral("Last Read"), QStringLiteral("Sources")}));
    EXPECT_EQ(listing(at(QStringLiteral("Library/Labels"))),
        (QStringList {QStringLiteral("Colours"), QStringLiteral("Flags"), QStringLiteral("Stars")}));
    // Every class the configuration names is known: each folder is there.
    EXPECT_EQ(listing(at(QStringLiteral("Library/Labels/Colours"))).size(), 8);
    // Six folders match the ratings 0 to 5, with No Stars for 0. The eight colour folders above
    // likewise match the labels 0 to 7 that the label test reloads.
    EXPECT_EQ(listing(at(QStringLiteral("Library/Labels/Stars"))).size(), 6);
    EXPECT_EQ(listing(at(QStringLiteral("Library/Sources"))),
        (QStringList {QStringLiteral("Conferences"), QStringLiteral("Periodicals"), QStringLiteral("Websites")}));
    const auto red = at(QStringLiteral("Library/Labels/Colours/Red"));
    ASSERT_TRUE(red);
    EXPECT_EQ(red->iconName(), QStringLiteral("L-Source-Sub-RedColour-N@2x"));
    EXPECT_EQ(at(QStringLiteral("Library/Labels/Stars/No Stars"))->iconName(), QStringLiteral("L-Source-Sub-NoStar-N@2x"));
}

TEST_F(VolumeCollections, CollectionFoldersNestAndHoldTheFilesOfTheirPublications)
{
    const auto topics = manual(QStringLiteral("Topics"));
    const auto genes = manual(QStringLiteral("Genes"), topics);
    const auto withFile = work(QStringLiteral("Alleles"), QStringLiteral("2001"), {QStringLiteral("Smith, Ann")});
    // The last argument, false, makes a publication without an attached file. It is filed in Genes
    // below, yet must not appear in that folder's listing.
    const auto withoutFile = work(QStringLiteral("Loci"), QStringLiteral("2002"), {}, false);
    file(withFile, genes);
    file(withoutFile, genes);
    // The same publication now belongs to the parent and the child collection, and its file is
    // expected in both folders.
    file(withFile, topics);
    // A built-in list among the divider's children gets no folder.
    ASSERT_TRUE(collections->collectionsDivider());

    const auto all = at(QStringLiteral("Library/Collections"));
    EXPECT_EQ(listing(all), QStringList {QStringLiteral("Topics")}) << "no export folder at this level";
    const auto topicsFolder = at(QStringLiteral("Library/Collections/Topics"));
    ASSERT_TRUE(topicsFolder);
    EXPECT_EQ(topicsFolder->className(), QStringLiteral("ZRLibraryFileSystemNodeManualCollection"));
    // A collection folder mixes three kinds of children: sub-collections, files and the export
    // folder. The file name is built from the family name, year and title given to work(), so
    // "Smith, Ann", 2001 and "Alleles" give "Smith 2001 - Alleles.pdf".
    EXPECT_EQ(listing(topicsFolder),
        (QStringList {QStringLiteral("Genes"), QStringLiteral("Smith 2001 - Alleles.pdf"), ZRLibraryFileSystemDirectoryNameExport}));
    EXPECT_EQ(files(at(QStringLiteral("Library/Collections/Topics/Genes"))),
        QStringList {QStringLiteral("Smith 2001 - Alleles.pdf")});
    EXPECT_TRUE(at(QStringLiteral("Library/Collections/topics/genes"))) << "names are looked up ignoring case";
}

TEST_F(VolumeCollections, SubCollectionsWhoseFolderNamesClashAreNumberedInUuidOrder)
{
    const auto parent = manual(QStringLiteral("Reading"));
    // The two names differ only in the case of the first letter and in ':' against '?'. Once
    // turned into directory names they are equal apart from case, which is checked below.
    const auto first = manual(QStringLiteral("Notes: week 1"), parent);
    const auto second = manual(QStringLiteral("notes? week 1"), parent);
    const auto smart = collections->newCollectionWithName(QStringLiteral("Recent"), ZRCollectionTypeSmart, parent);
    ASSERT_TRUE(first && second && smart);
    const auto folder = std::dynamic_pointer_cast<ZRLibraryFileSystemNodeDynamic>(at(QStringLiteral("Library/Collections/Reading")));
    ASSERT_TRUE(folder);
    const auto folders = folder->subdirectoryNodes();
    // Both clashing collections and the smart one need an entry of their own. If one clashing
    // folder replaced the other, only two would be left.
    ASSERT_EQ(folders.size(), 3);
    // The uuids are not chosen by the test, so which collection comes first has to be worked out
    // at run time.
    const bool firstIsEarlier = first->uuid() < second->uuid();
    const QString plain = ZRLibraryFileSystemNode::directoryNameForString(first->name());
    ASSERT_EQ(plain.toLower(), ZRLibraryFileSystemNode::directoryNameForString(second->name()).toLower());
    // The map's keys are lower-case directory names. The collection with the smaller uuid holds
    // the plain key, and the other one the same key with "-1" appended.
    EXPECT_EQ(folders.value(plain.toLower())->objectIdentifier(), firstIsEarlier ? first->uuid() : second->uuid());
    EXPECT_EQ(folders.value(plain.toLower() + QStringLiteral("-1"))->objectIdentifier(),
        firstIsEarlier ? second->uuid() : first->uuid());
    EXPECT_EQ(folders.value(QStringLiteral("recent"))->className(), QStringLiteral("ZRLibraryFileSystemNodeSmartCollection"));
}

TEST_F(VolumeCollections, AFolderShowsARenameOrDeletionOnceItsCachesAreDropped)
{
    const auto topics = manual(QStringLiteral("Topics"));
    const auto all = at(QStringLiteral("Library/Collections"));
    ASSERT_EQ(listing(all), QStringList {QStringLiteral("Topics")});
    topics->setName(QStringLiteral("Subjects"));
    ASSERT_TRUE(topics->save());
    EXPECT_EQ(listing(all), QStringList {QStringLiteral("Topics")}) << "folders hold what they built until dropped";
    all->invalidateChildNodes();
    EXPECT_EQ(listing(all), QStringList {QStringLiteral("Subjects")});
    // The lookup uses the new name, so path resolution must follow the rename as well as the
    // listing does.
    const auto folder = at(QStringLiteral("Library/Collections/Subjects"));
    ASSERT_TRUE(collections->deleteObject(topics));
    folder->invalidateChildNodes();
    // The node is still held here after its collection was deleted. It may list nothing or just
    // the export folder; what it must not show is content of the deleted collection.
    EXPECT_TRUE(listing(folder).isEmpty() || listing(folder) == QStringList {ZRLibraryFileSystemDirectoryNameExport});
}

// A smart collection still finding its publications, with none yet: its
// folder waits for the reload, however the reload's end is learnt.
struct WaitCase {
    const char* name;
    bool notify;        // the reload notification is posted
    bool clearFlag;     // processing ends
    int limitMs;        // the wait's limit
    bool listsTheFile;  // the listing holds the publication found meanwhile
};

// Runs the wait test once per WaitCase on the same library fixture. The inherited TearDown
// restores the limit that each case changes.
class VolumeSmartWait : public VolumeCollections, public testing::WithParamInterface<WaitCase> { };

TEST_P(VolumeSmartWait, AListingWaitsForTheReloadAtMostTheLimit)
{
    const WaitCase c = GetParam();
    zr::volume::setSmartCollectionWaitLimit(std::chrono::milliseconds(c.limitMs));
    const auto smart = collections->newCollectionWithName(QStringLiteral("Recent"), ZRCollectionTypeSmart, nullptr);
    ASSERT_TRUE(smart);
    const auto found = work(QStringLiteral("Alleles"), QStringLiteral("2001"), {QStringLiteral("Smith, Ann")});
    // The publication exists, but the collection has not found it yet. An empty result and the
    // processing flag together make the folder wait: the test after this suite shows that an empty
    // collection which has finished does not.
    FoundMembers::set(*smart, {});
    smart->setProcessing(true);
    const auto folder = at(QStringLiteral("Library/Collections/Recent"));
    ASSERT_TRUE(folder);
    // Guards the premise of the test. If the folder did not have to wait, the listing could return
    // at once and the cases would prove nothing about waiting.
    ASSERT_TRUE(folder->listingMustWait());

    std::thread reload([&] {
        // The delay lies between the limits of the cases. With 10000 ms the listing is still
        // waiting when the publication arrives at 300 ms; with 150 ms it has already given up, so
        // its result stays empty.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The members are set before the flag is cleared or the notification is posted, so a
        // listing woken by either one finds the publication.
        FoundMembers::set(*smart, {{found->uuid(), found}});
        if (c.clearFlag)
            smart->setProcessing(false);
        if (c.notify)
            zr::postNotificationForReloadingManagedObject(ZRNotificationCenter::defaultCenter(), smart);
    });
    QElapsedTimer timer;
    timer.start();
    QStringList names;
    std::atomic<bool> done {false};
    // The reload notification is delivered on the main thread; the listing
    // runs on another, as the file system's threads do, while this one
    // delivers it.
    std::thread listing([&] {
        names = files(folder);
        // Set after names is written. The main thread polls only this atomic flag and reads names
        // after joining the thread.
        done = true;
    });
    // Events must be processed while the listing waits: going straight to join() would block the
    // main thread and hold the notification back. The bound is the limit plus five seconds, so
    // 5150 ms in the stalled case, and it ends only this loop, since join() still waits for the
    // thread.
    while (!done && timer.elapsed() < c.limitMs + 5000) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    listing.join();
    // The reload thread uses this test's locals by reference, so it must end before they go out of
    // scope.
    reload.join();
    if (c.listsTheFile)
        EXPECT_EQ(names, QStringList {QStringLiteral("Smith 2001 - Alleles.pdf")});
    else
        EXPECT_TRUE(names.isEmpty());
    EXPECT_FALSE(folder->listingMustWait()) << "a folder that waited builds without waiting again";
    // Matters for the stalled case, where nothing else has cleared the flag. The other cases
    // cleared it in the reload thread.
    smart->setProcessing(false);
}

INSTANTIATE_TEST_SUITE_P(Reloads, VolumeSmartWait,
    testing::Values(WaitCase {"notified", true, true, 10000, true},
        // The notification waits behind a busy main thread, or never comes:
        // the processing flag is seen cleared.
        WaitCase {"flag cleared without a notification", false, true, 10000, true},
        // The reload never ends: the listing gives up at the limit.
        WaitCase {"stalled", false, false, 150, false}),
    [](const testing::TestParamInfo<WaitCase>& info) {
        // Test names may not contain spaces, so each character that is not alphanumeric becomes an
        // underscore: "flag cleared without a notification" turns into
        // "flag_cleared_without_a_notification".
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST_F(VolumeCollections, ASmartCollectionThatFinishedListsAtOnceEvenWhenEmpty)
{
    const auto smart = collections->newCollectionWithName(QStringLiteral("Recent"), ZRCollectionTypeSmart, nullptr);
    ASSERT_TRUE(smart);
    FoundMembers::set(*smart, {});
    smart->setProcessing(false);
    const auto folder = at(QStringLiteral("Library/Collections/Recent"));
    ASSERT_TRUE(folder);
    EXPECT_FALSE(folder->listingMustWait());
    EXPECT_TRUE(files(folder).isEmpty());
}

TEST_F(VolumeCollections, SourceFoldersShowContainersWithAFileOnly)
{
    const auto withFile = work(QStringLiteral("Genes"), QStringLiteral("2001"), {QStringLiteral("Smith, Ann")});
    const auto withoutFile = work(QStringLiteral("Cells"), QStringLiteral("2002"), {}, false);
    // Makes a container publication of the given type and puts the member in it. Both sides drop
    // their caches afterwards, because the new link concerns the member as well as the container.
    const auto container = [&](const QString& title, qint64 type, const std::shared_ptr<ZRPublication>& member) {
        auto made = publications->newPublicationOfType(type, type, false);
        made->setAttributedTitle(ZRMutableStyledString::styledStringFromHTML(title));
        // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void and
        // this lambda returns the container.
        EXPECT_TRUE(made->save());
        publications->addPublicationToBundle(member, made);
        member->clearCaches();
        made->clearCaches();
        return made;
    };
    container(QStringLiteral("Nature"), -100, withFile);
    // This journal does have a member, but one without a file. Its absence from Periodicals below
    // shows that the file decides, not the membership.
    container(QStringLiteral("Empty Journal"), -100, withoutFile);
    const auto proceedings = work(QStringLiteral("Talk"), QStringLiteral("2003"), {QStringLiteral("Jones, Bo")});
    container(QStringLiteral("Proc. Biology"), -200, proceedings);
    for (qint64 type : {ZRCollectionTypePeriodicals, ZRCollectionTypeConferences, ZRCollectionTypeWebsites})
        if (const auto list = collections->collectionOfType(type))
            list->setNeedsReload();

    EXPECT_EQ(listing(at(QStringLiteral("Library/Sources/Periodicals"))),
        (QStringList {QStringLiteral("Nature"), ZRLibraryFileSystemDirectoryNameExport}));
    const auto nature = at(QStringLiteral("Library/Sources/Periodicals/Nature"));
    ASSERT_TRUE(nature);
    EXPECT_EQ(nature->className(), QStringLiteral("ZRLibraryFileSystemNodeBundlePublicationPeriodical"));
    EXPECT_EQ(files(nature), QStringList {QStringLiteral("Smith 2001 - Genes.pdf")});
    EXPECT_EQ(files(at(QStringLiteral("Library/Sources/Conferences/Proc. Biology"))),
        QStringList {QStringLiteral("Jones 2003 - Talk.pdf")});
    // No website container was made, yet the folder is not empty: the export folder is there
    // regardless.
    EXPECT_EQ(listing(at(QStringLiteral("Library/Sources/Websites"))), QStringList {ZRLibraryFileSystemDirectoryNameExport});
}

TEST_F(VolumeCollections, EveryFolderAndFileOfTheVolumeHasIconArt)
{
    // One of each kind the tree makes: collections (manual, smart), a journal
    // with a file, a publication without authors (an "Unknown" group), labels.
    const auto shelf = manual(QStringLiteral("Shelf"));
    const auto paper = work(QStringLiteral("Genes"), QStringLiteral("2001"), {QStringLiteral("Smith, Ann")});
    file(paper, shelf);
    work(QStringLiteral("Anonymous"), QStringLiteral("1999"));
    auto journal = publications->newPublicationOfType(-100, -100, false);
    journal->setAttributedTitle(ZRMutableStyledString::styledStringFromHTML(QStringLiteral("Nature")));
    ASSERT_TRUE(journal->save());
    publications->addPublicationToBundle(paper, journal);
    paper->clearCaches();
    collections->newCollectionWithName(QStringLiteral("Smart"), ZRCollectionTypeSmart, nullptr);
    collections->collectionOfType(ZRCollectionTypePeriodicals)->setNeedsReload();

    ZRLibraryFileSystemIcons icons;
    QSet<QString> names;
    QStringList missing;
    // Queue for a breadth-first walk, pairing each node with its depth below Library. Nodes down
    // to depth 4 are expanded; those at depth 5 still have their icon checked but are not opened.
    QList<std::pair<ZRLibraryFileSystemNode::NodePointer, int>> pending {{at(QStringLiteral("Library")), 0}};
    while (!pending.isEmpty()) {
        const auto [node, depth] = pending.takeFirst();
        ASSERT_TRUE(node);
        const QString name = node->iconName();
        // A node without an icon name (an attached file) claims no custom icon.
        if (!name.isEmpty() && !names.contains(name)) {
            // Each icon name is looked up once, however many nodes share it, so a missing icon is
            // reported with the class of the first node that carried it.
            names.insert(name);
            if (!icons.iconNamed(name))
                missing.append(node->className() + QStringLiteral(": ") + name);
        }
        // Deep enough for every kind; a smart collection still finding its
        // publications is not waited for.
        if (node->isDirectory() && depth < 5 && !node->listingMustWait()) {
            for (const auto& child : node->childNodes())
                pending.append({child, depth + 1});
        }
    }
    // Missing icons are gathered and reported together instead of stopping at the first. The list
    // would also be empty if the walk had ended early, which is why the names below must have been
    // met.
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QLatin1Char('\n')).toStdString();
    // The walk reached the kinds that bring their own icon names.
    for (const char* expected : {"L-Source-ManualCollection-N@2x", "L-Source-Me-N@2x", "S-Source-File-N@2x",
             "L-SourcesSelector-Periodicals-Template@2x", "L-Source-Sub-GrayColour-N@2x", "L-Source-Unflagged-N@2x"})
        EXPECT_TRUE(names.contains(QLatin1String(expected))) << expected;
}

TEST_F(VolumeCollections, LastImportTakesTheCurrentCollectionsUuidOnceAndKeepsIt)
{
    const auto folder = std::dynamic_pointer_cast<ZRLibraryFileSystemNodeLastImportCollection>(at(QStringLiteral("Library/Last Import")));
    ASSERT_TRUE(folder);
    const auto current = collections->collectionOfType(ZRCollectionTypeLastImport);
    ASSERT_TRUE(current);
    EXPECT_EQ(folder->collection(), current);
    EXPECT_EQ(folder->objectIdentifier(), current->uuid());
    // Only the effect of asking a second time counts, so the result is dropped: the identifier
    // must still be the uuid taken before.
    folder->collection();
    EXPECT_EQ(folder->objectIdentifier(), current->uuid());
}

TEST_F(VolumeCollections, LabelFoldersListTheFilesOfTheirFlagColourAndRating)
{
    const auto flagged = work(QStringLiteral("Flagged"), QStringLiteral("2001"), {QStringLiteral("Ames, A")});
    const auto red = work(QStringLiteral("Red"), QStringLiteral("2002"), {QStringLiteral("Bell, B")});
    const auto rated = work(QStringLiteral("Rated"), QStringLiteral("2003"), {QStringLiteral("Cole, C")});
    // Without a flag, colour or rating this one would fit Unflagged, No Colour and No Stars, but
    // having no file it must show up in none of them.
    work(QStringLiteral("Unfiled"), QStringLiteral("2004"), {QStringLiteral("Dunn, D")}, false);
    // Each publication gets exactly one kind of mark, so it also tests the unmarked folders of the
    // other two kinds. The one with label 1 is expected in Colours/Red, and also in
    // Flags/Unflagged and Stars/No Stars.
    flagged->setFlagged(true);
    red->setLabel(1);
    rated->setRating(4);
    for (const auto& p : {flagged, red, rated})
        ASSERT_TRUE(p->save());
    // Reloads the collections on both sides of a change, since a publication that gains a mark has
    // to leave one collection as well as enter another.
    const auto reloadAll = [&] {
        for (qint64 n = 0; n <= 7; ++n)
            collections->colorCollectionForLabel(n)->setNeedsReload();
        for (qint64 n = 0; n <= 5; ++n)
            collections->ratingCollectionForRating(n)->setNeedsReload();
        collections->collectionOfType(ZRCollectionTypeFlagged)->setNeedsReload();
        collections->collectionOfType(ZRCollectionTypeUnflagged)->setNeedsReload();
    };
    reloadAll();

    struct Expected {
        const char* path;
        QStringList files;
    };
    const QString f = QStringLiteral("Ames 2001 - Flagged.pdf");
    const QString r = QStringLiteral("Bell 2002 - Red.pdf");
    const QString s = QStringLiteral("Cole 2003 - Rated.pdf");
    const Expected table[] = {
        {"Flags/Flagged", {f}},
        {"Flags/Unflagged", {r, s}},
        {"Colours/Red", {r}},
        {"Colours/No Colour", {f, s}},
        {"Colours/Blue", {}},
        {"Stars/4 Stars", {s}},
        {"Stars/No Stars", {f, r}},
        {"Stars/5 Stars", {}},
    };
    for (const Expected& e : table) {
        // Adds the folder's path to any failure message, as all rows share the same assertions.
        SCOPED_TRACE(e.path);
        const auto folder = at(QStringLiteral("Library/Labels/") + QString::fromLatin1(e.path));
        EXPECT_EQ(files(folder), e.files);
        // The export folder is expected even where no file matches, as in Colours/Blue and Stars/5
        // Stars.
        EXPECT_TRUE(listing(folder).contains(ZRLibraryFileSystemDirectoryNameExport));
    }

    // A flag gained moves the file once the caches are dropped and the
    // collections reload.
    red->setFlagged(true);
    ASSERT_TRUE(red->save());
    // Both layers must be refreshed: the collections, which hold the members, and the folder
    // nodes, which hold the children they have built.
    reloadAll();
    const auto labels = at(QStringLiteral("Library/Labels"));
    labels->invalidateChildNodes();
    // The two flag folders are dropped directly too, so the result does not depend on whether
    // dropping Labels reaches folders nested below it.
    for (const auto& folder : {at(QStringLiteral("Library/Labels/Flags/Flagged")), at(QStringLiteral("Library/Labels/Flags/Unflagged"))})
        folder->invalidateChildNodes();
    // The second publication has joined the first under Flagged while keeping its colour, which
    // leaves only the rated one under Unflagged.
    EXPECT_EQ(files(at(QStringLiteral("Library/Labels/Flags/Flagged"))), (QStringList {f, r}));
    EXPECT_EQ(files(at(QStringLiteral("Library/Labels/Flags/Unflagged"))), QStringList {s});
}

} // namespace
