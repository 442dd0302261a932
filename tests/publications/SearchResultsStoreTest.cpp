#include "ZRFoundation/model/collections/ZRSearchCollection.h"
#include "tests/publications/CollectionMembershipSupport.h"

namespace zr::test::publications {
namespace {

// The publications controller as a search collection's merge sees it: found
// under its class name in the library and reached only through the store
// interface.
class SearchResultsStore : public MembershipLibrary {
protected:
    ZRSearchResultsStore& results()
    {
        auto found = std::dynamic_pointer_cast<ZRSearchResultsStore>(
            store->controllerOfClass(ZRPublicationsController::controllerClassName));
        EXPECT_TRUE(found);
        return found ? *found : *controller;
    }
    std::shared_ptr<ZRPublication> result(const QVariantMap& values, qint64 subtype = 400)
    {
        auto made = ZRPublicationsController::newTemporaryPublicationOfType(
            ZRPublication::publicationTypeForPublicationSubtype(subtype), subtype);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            made->setValue(it.value(), it.key());
        return made;
    }
};

TEST_F(SearchResultsStore, ResultIsFoundInTheLibraryByItsDOI)
{
    const auto stored = publication({{QStringLiteral("doi"), QStringLiteral("10.1000/kept.1")}});
    const auto same = result({{QStringLiteral("doi"), QStringLiteral("10.1000/kept.1")}});
    const auto other = result({{QStringLiteral("doi"), QStringLiteral("10.1000/other.2")}});
    const auto found = results().searchResultAlreadyPresentInLibrary(*same);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->uuid(), stored->uuid());
    EXPECT_FALSE(results().searchResultAlreadyPresentInLibrary(*other));
}

TEST_F(SearchResultsStore, TemporaryResultGetsAStoredCopyOfItsKind)
{
    // A book is subtype 0, which a plain copy would lose to the defaults.
    const auto book = result({{QStringLiteral("doi"), QStringLiteral("10.1000/book.3")}}, 0);
    const auto copy = results().createPersistentCopy(book);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->uuid(), book->uuid());
    EXPECT_FALSE(copy->temporary());
    EXPECT_EQ(column(copy, QStringLiteral("doi")).toString(), QStringLiteral("10.1000/book.3"));
    EXPECT_EQ(column(copy, QStringLiteral("subtype")).toLongLong(), 0);
    EXPECT_FALSE(results().createPersistentCopy(nullptr));
}

TEST_F(SearchResultsStore, ItemsOfAResultInACollection)
{
    const auto collection = stored(QStringLiteral("Search"));
    const auto work = publication({{QStringLiteral("title"), QStringLiteral("A result kept")}});
    EXPECT_FALSE(results().collectionItemForCollection(collection, work));
    EXPECT_FALSE(results().removePublicationFromCollection(work, collection)) << "not a member yet";

    const auto item = results().addPublicationToCollection(work, collection);
    ASSERT_TRUE(item);
    EXPECT_FALSE(results().addPublicationToCollection(work, collection)) << "a member already";
    const auto found = results().collectionItemForCollection(collection, work);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->uuid(), item->uuid());

    EXPECT_TRUE(results().removePublicationFromCollection(work, collection));
    EXPECT_FALSE(results().collectionItemForCollection(collection, work));
    EXPECT_FALSE(filedIn(work).contains(collection->uuid()));
    EXPECT_FALSE(results().removePublicationFromCollection(work, collection));
}

} // namespace
} // namespace zr::test::publications
