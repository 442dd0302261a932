/*
 * Checks the helpers that tie library publications to their online copies: reading the links,
 * registering a copy, finding equivalents and importing a publication that has none. A link can be
 * written as a sync event on the library publication, holding the copy's public UUID and its
 * collection; the tests write such events through the sync controller or call the register helper.
 * The controllers share one store, and row counts from the base fixture show whether a call added
 * a publication. The last test needs no library and looks at errors alone.
 */
#include "ZRFoundation/online/records/ZRTomelyOnlineExtensions.h"

#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/controllers/sync/ZRSyncController.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "platform/core/ZRRecoveryAttempter.h"
#include "tests/online/records/OnlineRecordsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QSet>

namespace zr::test::online {
namespace {

class OnlineExtensionsLibrary : public OnlineRecordLibrary {
protected:
    void SetUp() override
    {
        // The base has to run first: it creates the store that both controllers below are fetched
        // from.
        OnlineRecordLibrary::SetUp();
        collections = zr::test::controllers::controllerOf<ZRCollectionsController>(
            store, ZRCollectionsController::controllerClassName);
        sync = zr::test::controllers::controllerOf<ZRSyncController>(store, ZRSyncController::controllerClassName);
        ASSERT_TRUE(collections && sync);
    }
    // Saves the publication before a DOI is attached, so the external ID goes to a publication
    // that is already stored. With no DOI given, the title is its one distinguishing value.
    std::shared_ptr<ZRPublication> stored(const QString& title, const QString& doi = {})
    {
        auto made = publications->newPublicationOfType(400, 400, false);
        made->setTitle(title);
        EXPECT_TRUE(made->save());
        if (!doi.isEmpty())
            made->setExternalID(doi, QStringLiteral("doi"), false);
        return made;
    }
    // The set drops order and repeats. A test that cares about a publication listed twice must
    // also check the size of the list.
    static QSet<QString> uuidsOf(const QList<std::shared_ptr<ZRPublication>>& list)
    {
        QSet<QString> uuids;
        for (const auto& entry : list)
            uuids.insert(entry->uuid());
        return uuids;
    }

    std::shared_ptr<ZRCollectionsController> collections;
    std::shared_ptr<ZRSyncController> sync;
};

TEST_F(OnlineExtensionsLibrary, OfTwoLinksForOneCollectionTheNewestNamesTheCopy)
{
    const auto publication = stored("Linked");
    // The first two events differ in the copy's UUID alone and name the same collection, so the
    // later one has to win. The third has another collection and must survive beside them, which
    // leaves two map entries from three events.
    sync->newSyncEventOfType(ZRModelTypePublication, ZRSyncEventSubtypeQorvaCopy, publication->uuid(), "replaced-copy", "readinglist");
    sync->newSyncEventOfType(ZRModelTypePublication, ZRSyncEventSubtypeQorvaCopy, publication->uuid(), "current-copy", "readinglist");
    sync->newSyncEventOfType(ZRModelTypePublication, ZRSyncEventSubtypeQorvaCopy, publication->uuid(), "shared-copy", "col-1");
    const QMap<QString, QString> expected {{"readinglist", "current-copy"}, {"col-1", "shared-copy"}};
    EXPECT_EQ(zr::online::tomelyOnlineCopies(publication), expected);
}

TEST_F(OnlineExtensionsLibrary, RegisteringACopyInTheReadingListLinksItAndRebuildsTheCache)
{
    const auto publication = stored("Library paper");
    // Asking before the registration matters: if this empty answer were kept, the same question
    // after registering would still come back empty.
    EXPECT_TRUE(zr::online::tomelyOnlineCopies(publication).isEmpty());

    const auto readingList = collections->tomelyOnlineReadingListDividerCollection();
    ASSERT_TRUE(readingList);
    const auto copy = stored("Online copy");
    copy->setTomelyOnlineUUID("pub-77");
    copy->setSubsection("online--readinglist");
    ASSERT_TRUE(copy->save());
    ASSERT_TRUE(publications->addPublication(copy, readingList));

    zr::online::registerTomelyOnlineCopy(publication, copy);
    EXPECT_EQ(zr::online::tomelyOnlineCopies(publication), (QMap<QString, QString> {{"readinglist", "pub-77"}}));

    // A copy without public UUID is not linked.
    const auto anonymous = stored("No UUID");
    ASSERT_TRUE(publications->addPublication(anonymous, readingList));
    // A fresh publication is used because the first one already has a link, which would hide
    // whether the copy without UUID added one.
    const auto other = stored("Other");
    zr::online::registerTomelyOnlineCopy(other, anonymous);
    EXPECT_TRUE(zr::online::tomelyOnlineCopies(other).isEmpty());
}

TEST_F(OnlineExtensionsLibrary, EquivalentsAreTheLiveLinkedPublicationsAndTheDuplicates)
{
    // With no link and no duplicate, a library publication is still its own equivalent, so the
    // answer has one entry and is not empty.
    const auto plain = stored("Plain");
    EXPECT_EQ(uuidsOf(zr::online::equivalentPublicationsInLibrary(plain, store)), QSet<QString> {plain->uuid()});

    // The copy stays outside the library and can be matched in two ways: by its online UUID and
    // collection, or by title and DOI. "Linked one" shares neither title nor DOI, so its link
    // alone must find it.
    const auto copy = ZRPublicationsController::newTemporaryPublication();
    copy->setTitle("Shared work");
    copy->setTomelyOnlineUUID("pub-5");
    copy->setSubsection("online--col-1");
    copy->setExternalID("10.1000/shared", "doi", false);
    const auto linked = stored("Linked one");
    const auto gone = stored("Linked and deleted");
    const auto duplicate = stored("Shared work", "10.1000/shared");
    for (const auto& owner : {linked, gone, duplicate})
        sync->newSyncEventOfType(ZRModelTypePublication, ZRSyncEventSubtypeQorvaCopy, owner->uuid(), "pub-5", "col-1");
    // Deleted after its event was written, so that a link to it was made and the deletion is what
    // must keep it out.
    gone->setDeleted(true);

    const auto equivalents = zr::online::equivalentPublicationsInLibrary(copy, store);
    EXPECT_EQ(uuidsOf(equivalents), (QSet<QString> {linked->uuid(), duplicate->uuid()}));
    EXPECT_EQ(equivalents.size(), 2); // the duplicate that is also linked comes once
}

TEST_F(OnlineExtensionsLibrary, FindOrCreateAnswersLibraryPublicationsAndImportsOnlyOnce)
{
    // A publication that is already in the library comes back as itself, and the count stays at
    // one.
    const auto library = stored("In the library");
    EXPECT_EQ(zr::online::findOrCreateEquivalentOfPublication(publications, library, true), library);
    EXPECT_EQ(publicationCount(), 1);

    const auto result = ZRPublicationsController::newTemporaryPublication();
    result->setTitle("Found by a search");
    // The first call imports the temporary result and takes the count from one to two. The second
    // call with the same result must return the very same object, since comparing shared pointers
    // compares addresses, and must leave the count at two.
    const auto imported = zr::online::findOrCreateEquivalentOfPublication(publications, result, false);
    ASSERT_TRUE(imported);
    EXPECT_FALSE(imported->temporary());
    EXPECT_EQ(publicationCount(), 2);
    EXPECT_EQ(zr::online::findOrCreateEquivalentOfPublication(publications, result, false), imported);
    EXPECT_EQ(publicationCount(), 2);

    // An online copy with no equivalent is not imported: the answer is null without a callback,
    // and whatever the callback returns when one is passed. Neither call adds a row.
    const auto onlineCopy = ZRPublicationsController::newTemporaryPublication();
    onlineCopy->setSubsection("online--readinglist");
    EXPECT_EQ(zr::online::findOrCreateEquivalentOfPublication(publications, onlineCopy, false), nullptr);
    EXPECT_EQ(zr::online::findOrCreateEquivalentOfPublication(publications, onlineCopy, false,
                  [&](const std::shared_ptr<ZRPublication>&) { return library; }),
        library);
    EXPECT_EQ(publicationCount(), 2);
}

TEST(OnlineErrors, RecoverableOnlyWithAnAttempter)
{
    ZRError plain(QStringLiteral("com.halvorsek.tomely.online"), 1);
    EXPECT_FALSE(zr::online::isRecoverable(plain));
    // The same error is asked twice, so the attached attempter is the one thing that can change
    // the answer.
    auto attempter = std::make_shared<ZRRecoveryAttempter>();
    attempter->addOKOption();
    ZRRecoveryAttempter::attach(plain, attempter);
    EXPECT_TRUE(zr::online::isRecoverable(plain));
}

} // namespace
} // namespace zr::test::online
