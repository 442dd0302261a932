#include "ZRFoundation/model/collections/ZRSearchCollection.h"
#include "tests/model/collections/CollectionFixture.h"

namespace zr::test::collections {
namespace {

class FakeEngine : public ZRSearchEngine {
public:
    FakeEngine(QString identifier, qint64 quality) : m_identifier(std::move(identifier)), m_quality(quality) { }
    QString identifier() const override { return m_identifier; }
    QString name() const override { return m_identifier; }
    qint64 quality() const override { return m_quality; }

private:
    QString m_identifier;
    qint64 m_quality;
};

class SearchCollectionTest : public CollectionFixture {
protected:
    std::shared_ptr<ZRSearchCollection> newSearch()
    {
        auto search = ZRManagedObject::newObject<ZRSearchCollection>(store);
        search->setName(QStringLiteral("graphene"));
        search->setQuery(QStringLiteral("graphene membranes"));
        EXPECT_TRUE(search->save());
        collectionsController->objectForFetchedObject(search);
        return search;
    }
    QString linkedPublication(const std::shared_ptr<ZRCollection>& collection, const QString& doi)
    {
        auto publication = ZRManagedObject::newObject<ZRPublication>(store);
        publication->setTitle(QStringLiteral("Result ") + doi);
        publication->setDoi(doi);
        EXPECT_TRUE(publication->save());
        return linked(collection, publication);
    }
    // Links the record and lets the test controller answer it for its uuid.
    QString linked(const std::shared_ptr<ZRCollection>& collection, const std::shared_ptr<ZRPublication>& publication)
    {
        {
            const std::lock_guard lock(publicationsController->mutex);
            publicationsController->publications.insert(publication->uuid(), publication);
        }
        item(collection, publication->uuid());
        return publication->uuid();
    }
    // The members once the visibility pass queued by the last change has run.
    static QStringList visibleAfterPass(ZRSearchCollection& search)
    {
        search.updateQueue().sync([] { });
        return uuidsOf(search.publications());
    }

    std::shared_ptr<FakeEngine> local = std::make_shared<FakeEngine>(ZRRepositoryIDSourceLOCAL, 100);
    std::shared_ptr<FakeEngine> doiResolver = std::make_shared<FakeEngine>(ZRRepositoryIDSourceCROSSREF, 90);
    std::shared_ptr<FakeEngine> catalogue = std::make_shared<FakeEngine>(QStringLiteral("org.example.catalogue"), 60);
};

TEST_F(SearchCollectionTest, ANewSearchIsAnEditableTypeThousandWithItsQueues)
{
    const auto search = newSearch();
    EXPECT_EQ(search->type(), ZRCollectionTypeSearchCollection);
    EXPECT_TRUE(search->editable());
    EXPECT_TRUE(search->checkForExistingPublications());
    EXPECT_TRUE(search->mergeQueue());
    EXPECT_TRUE(search->updateQueue());
    search->setCachedQueryWords({QStringLiteral("old")});
    search->setQuery(QStringLiteral("new words"));
    EXPECT_TRUE(search->cachedQueryWords().isEmpty());

    // A row read back as a plain collection becomes a saved search with its values.
    auto row = std::dynamic_pointer_cast<ZRCollection>(
        ZRManagedObject::objectForRow(ZRCollection::staticClass(), search->db(), search->rowUID(), nullptr));
    ASSERT_TRUE(row);
    const auto corrected = std::dynamic_pointer_cast<ZRSearchCollection>(ZRSearchCollection::correctClassForCollection(row));
    ASSERT_TRUE(corrected);
    EXPECT_EQ(corrected->uuid(), search->uuid());
    EXPECT_EQ(corrected->query(), QStringLiteral("graphene membranes"));
    // Its queues are named after the name it had when it was loaded.
    EXPECT_EQ(corrected->mergeQueue().label(), QStringLiteral("com.halvorsek.search.merge.graphene"));
    EXPECT_EQ(corrected->updateQueue().label(), QStringLiteral("com.halvorsek.search.update.graphene"));
}

TEST_F(SearchCollectionTest, RunDetailsReplaceOnlyTheirOwnEnginesAndDropTheParsedQuery)
{
    const auto search = newSearch();
    EXPECT_TRUE(search->canFetchMoreResultsForSearchEngine(*catalogue));
    EXPECT_FALSE(search->containsResultsForSearchEngine(*catalogue));

    ZRSearchEngineOperation first{.delegate = catalogue, .results = {}, .offset = 0, .batchNum = 0, .batchSize = 20,
        .totalResultCount = 45, .canFetchMoreResults = true, .query = QStringLiteral("graphene"),
        .settings = QVariantMap{{QStringLiteral("field"), QStringLiteral("title")},
            {ZRTomelyParsedQueryKey, QStringLiteral("tree")}}};
    search->recordFinishedOperation(first);
    ZRSearchEngineOperation other{.delegate = doiResolver, .results = {}, .offset = 0, .batchNum = 0, .batchSize = 10,
        .totalResultCount = 3, .canFetchMoreResults = false, .query = {}, .settings = std::nullopt};
    search->recordFinishedOperation(other);
    ZRSearchEngineOperation second = first;
    second.offset = 20;
    second.batchNum = 1;
    second.canFetchMoreResults = false;
    search->recordFinishedOperation(second);
    EXPECT_TRUE(search->lastQueryDate().isValid());
    ASSERT_TRUE(search->save());

    const auto reread = std::dynamic_pointer_cast<ZRSearchCollection>(ZRSearchCollection::correctClassForCollection(
        std::dynamic_pointer_cast<ZRCollection>(
            ZRManagedObject::objectForRow(ZRCollection::staticClass(), search->db(), search->rowUID(), nullptr))));
    ASSERT_TRUE(reread);
    const QVariantMap details = reread->previousQueryDetailsForSearchEngine(*catalogue);
    EXPECT_EQ(details.value(QStringLiteral("batch_number")).toLongLong(), 1);
    EXPECT_EQ(details.value(QStringLiteral("batch_size")).toLongLong(), 20);
    EXPECT_EQ(details.value(QStringLiteral("total_result_count")).toLongLong(), 45);
    EXPECT_FLOAT_EQ(details.value(QStringLiteral("importance")).toFloat(), 0.6f);
    EXPECT_EQ(details.value(QStringLiteral("query")).toString(), QStringLiteral("graphene"));
    EXPECT_EQ(details.value(QStringLiteral("settings")).toMap(),
        (QVariantMap{{QStringLiteral("field"), QStringLiteral("title")}}));
    EXPECT_FALSE(reread->canFetchMoreResultsForSearchEngine(*catalogue));
    const QVariantMap resolver = reread->previousQueryDetailsForSearchEngine(*doiResolver);
    EXPECT_EQ(resolver.value(QStringLiteral("batch_size")).toLongLong(), 10);
    EXPECT_FALSE(resolver.contains(QStringLiteral("query")));
    EXPECT_FALSE(resolver.contains(QStringLiteral("settings")));
}

TEST_F(SearchCollectionTest, OnlyPublicationsAShownEngineAcceptsAreVisible)
{
    const auto search = newSearch();
    const QString withDOI = linkedPublication(search, QStringLiteral("10.1000/a"));
    const QString withoutDOI = linkedPublication(search, QString());
    // A temporary result the catalogue found.
    const auto found = ZRManagedObject::newObject<ZRPublication>(nullptr);
    found->setTempRepositoryDict({{catalogue->identifier(), QStringLiteral("C-17")}});
    const QString fromCatalogue = linked(search, found);
    const auto sorted = [](QStringList uuids) {
        uuids.sort();
        return uuids;
    };

    EXPECT_TRUE(visibleAfterPass(*search).isEmpty());
    search->showSearchEngineResults(*doiResolver);
    EXPECT_EQ(visibleAfterPass(*search), QStringList{withDOI});
    search->showSearchEngineResults(*doiResolver);
    EXPECT_EQ(search->shownSearchEngines().size(), 1);
    search->showSearchEngineResults(*catalogue);
    EXPECT_EQ(visibleAfterPass(*search), sorted({withDOI, fromCatalogue}));
    search->showSearchEngineResults(*local);
    EXPECT_EQ(visibleAfterPass(*search), sorted({withDOI, withoutDOI, fromCatalogue}));
    search->hideSearchEngineResults(*local);
    search->hideSearchEngineResults(*local);
    search->hideSearchEngineResults(*doiResolver);
    EXPECT_EQ(visibleAfterPass(*search), QStringList{fromCatalogue});

    // The shown engines were saved with the collection.
    auto row = std::dynamic_pointer_cast<ZRCollection>(
        ZRManagedObject::objectForRow(ZRCollection::staticClass(), search->db(), search->rowUID(), nullptr));
    EXPECT_EQ(row->configuration().value(ZRSearchCollectionShownSearchEnginesKey).toList(), QVariantList{catalogue->identifier()});
}

} // namespace
} // namespace zr::test::collections
