/*
 * Checks saved searches against a database: how a search is stored and read back, what it records
 * about an engine's last run, which publications it shows, and how batches of results are merged
 * and scored. The fixture supplies the search, the engines and the store. Where storage matters, a
 * test loads the row again as a plain collection, so it sees what reached the database and not
 * what the object holds in memory. The merge tests pass batches to mergeResultsOfOperation
 * together with a LibraryResultsStore, then read the outcome from the library copies, the links of
 * the search and the table counts.
 */
#include "tests/model/collections/SearchCollectionFixture.h"

namespace zr::test::collections {
namespace {

TEST_F(SearchCollectionTest, ANewSearchIsAnEditableTypeThousandWithItsQueues)
{
    const auto search = newSearch();
    EXPECT_EQ(search->type(), ZRCollectionTypeSearchCollection);
    EXPECT_TRUE(search->editable());
    EXPECT_TRUE(search->checkForExistingPublications());
    EXPECT_TRUE(search->mergeQueue());
    EXPECT_TRUE(search->updateQueue());
    // A new query must drop the words cached for the old one, or ranking could go on scoring
    // against words that are no longer asked for.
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
    // The change to "new words" above was not saved, so the row still holds the earlier query.
    // Getting that one back shows that the values come from the database.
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
    // Before this call the engine has no recorded run, which counts as "more can be fetched" but
    // "no results yet", as the two checks above show.
    search->recordFinishedOperation(first);
    ZRSearchEngineOperation other{.delegate = doiResolver, .results = {}, .offset = 0, .batchNum = 0, .batchSize = 10,
        .totalResultCount = 3, .canFetchMoreResults = false, .query = {}, .settings = std::nullopt};
    search->recordFinishedOperation(other);
    // The copy keeps the total of 45, the query and the settings with the parsed tree; just the
    // offset, the batch number and the fetch flag differ. The run of the other engine was recorded
    // in between, so replacing the catalogue's details must leave that entry alone.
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
    // Importance is the engine's quality as a fraction: 60 becomes 0.6. It is compared as a float
    // because 0.6 has no exact binary form.
    EXPECT_FLOAT_EQ(details.value(QStringLiteral("importance")).toFloat(), 0.6f);
    EXPECT_EQ(details.value(QStringLiteral("query")).toString(), QStringLiteral("graphene"));
    EXPECT_EQ(details.value(QStringLiteral("settings")).toMap(),
        (QVariantMap{{QStringLiteral("field"), QStringLiteral("title")}}));
    EXPECT_FALSE(reread->canFetchMoreResultsForSearchEngine(*catalogue));
    const QVariantMap resolver = reread->previousQueryDetailsForSearchEngine(*doiResolver);
    EXPECT_EQ(resolver.value(QStringLiteral("batch_size")).toLongLong(), 10);
    // A run without query or settings leaves these keys out altogether instead of storing empty
    // values.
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
    // List equality depends on order, so expected lists of several uuids are put in ascending
    // order before they are compared.
    const auto sorted = [](QStringList uuids) {
        uuids.sort();
        return uuids;
    };

    EXPECT_TRUE(visibleAfterPass(*search).isEmpty());
    search->showSearchEngineResults(*doiResolver);
    EXPECT_EQ(visibleAfterPass(*search), QStringList{withDOI});
    // Showing an engine twice must not list it twice, or a single hide would leave one entry
    // behind.
    search->showSearchEngineResults(*doiResolver);
    EXPECT_EQ(search->shownSearchEngines().size(), 1);
    search->showSearchEngineResults(*catalogue);
    EXPECT_EQ(visibleAfterPass(*search), sorted({withDOI, fromCatalogue}));
    search->showSearchEngineResults(*local);
    // A publication is visible as soon as one shown engine accepts it. The one without DOI and
    // without catalogue identifier appears only now, through the local engine.
    EXPECT_EQ(visibleAfterPass(*search), sorted({withDOI, withoutDOI, fromCatalogue}));
    search->hideSearchEngineResults(*local);
    search->hideSearchEngineResults(*local);
    search->hideSearchEngineResults(*doiResolver);
    // The second hide of the local engine changes nothing. With the resolver gone too, the
    // publication with a DOI disappears, because it carries no catalogue identifier.
    EXPECT_EQ(visibleAfterPass(*search), QStringList{fromCatalogue});

    // The shown engines were saved with the collection.
    auto row = std::dynamic_pointer_cast<ZRCollection>(
        ZRManagedObject::objectForRow(ZRCollection::staticClass(), search->db(), search->rowUID(), nullptr));
    // The row holds engine identifiers, not engines. The test itself calls no save() on the search
    // after showing or hiding.
    EXPECT_EQ(row->configuration().value(ZRSearchCollectionShownSearchEnginesKey).toList(), QVariantList{catalogue->identifier()});
}


// Builds a result that belongs to no database, as an engine would deliver it. The catalogue
// identifier is derived from the DOI ("10.1/lib" gives "C-10.1/lib"), so tests can tell which
// result an identifier came from.
std::shared_ptr<ZRPublication> temporaryResult(const char* doi, const char* title, qint64 quality)
{
    auto result = ZRManagedObject::newObject<ZRPublication>(nullptr);
    result->setDoi(QString::fromLatin1(doi));
    result->setTitle(QString::fromLatin1(title));
    result->setQuality(quality);
    result->setTempRepositoryDict({{QStringLiteral("org.example.catalogue"), QStringLiteral("C-") + QString::fromLatin1(doi)}});
    return result;
}

TEST_F(SearchCollectionTest, BatchesAreMergedRankedAndAccumulateAcrossBatches)
{
    const auto search = newSearch();
    LibraryResultsStore results(*this);
    auto copy = ZRManagedObject::newObject<ZRPublication>(store);
    copy->setDoi(QStringLiteral("10.1/lib"));
    // Quality 40 is below the limit of 50 under which an unedited publication accepts merged
    // values.
    copy->setQuality(40);
    ASSERT_TRUE(copy->save());
    results.library.append(copy);
    auto edited = ZRManagedObject::newObject<ZRPublication>(store);
    edited->setDoi(QStringLiteral("10.1/edited"));
    edited->setTitle(QStringLiteral("Mine"));
    // The edited mark has to outweigh quality: the result for this DOI has quality 95, enough to
    // overwrite an unedited copy of low quality.
    edited->setMarked_edited(true);
    ASSERT_TRUE(edited->save());
    results.library.append(edited);

    ZRSearchEngineOperation first{.delegate = catalogue, .results = {temporaryResult("10.1/lib", "Found title", 80),
                                      temporaryResult("10.1/new", "New one", 0),
                                      temporaryResult("10.1/edited", "Theirs", 95)},
        .offset = 0, .batchNum = 0, .batchSize = 3, .totalResultCount = 40, .canFetchMoreResults = true,
        .query = {}, .settings = std::nullopt};
    ASSERT_TRUE(search->mergeResultsOfOperation(first, results));

    // The library copies took what they lacked (a result of quality 80 fills
    // empty values), only where not edited; identifiers reach both.
    EXPECT_EQ(copy->title(), QStringLiteral("Found title"));
    EXPECT_EQ(copy->repositoryIDForSource(QStringLiteral("org.example.catalogue")), QStringLiteral("C-10.1/lib"));
    EXPECT_EQ(edited->title(), QStringLiteral("Mine"));
    EXPECT_EQ(edited->repositoryIDForSource(QStringLiteral("org.example.catalogue")), QStringLiteral("C-10.1/edited"));
    EXPECT_EQ(first.results.first()->imported_uuid(), copy->uuid());

    // Each stored result has the engine's quality (60: matched) and its position score.
    QMap<QString, qint64> priorities;
    for (const auto& link : collectionsController->collectionItemsForCollection(search)) {
        const auto stored = std::dynamic_pointer_cast<ZRPublication>(link->publication());
        ASSERT_TRUE(stored);
        // The results came with qualities 80, 0 and 95, yet all are stored with the engine's 60.
        // The library copy of quality 40 is a separate object.
        EXPECT_EQ(stored->quality(), 60);
        EXPECT_TRUE(stored->matched());
        priorities.insert(stored->doi(), link->priority());
    }
    // Scores are 60000 x e^(-position/20), cut to whole numbers: position 1 gives 57073.8, so
    // 57073, and position 2 gives 54290.
    EXPECT_EQ(priorities, (QMap<QString, qint64>{{QStringLiteral("10.1/lib"), 60000},
                              {QStringLiteral("10.1/new"), 57073}, {QStringLiteral("10.1/edited"), 54290}}));

    // The next batch finds the new result again at position 20: its score adds up.
    ZRSearchEngineOperation second = first;
    // The position is the offset plus the index in the batch, here 20 + 0, and 60000 x e^(-1) is
    // cut to 22072.
    second.offset = 20;
    second.batchNum = 1;
    second.results = {temporaryResult("10.1/new", "New one", 0)};
    ASSERT_TRUE(search->mergeResultsOfOperation(second, results));
    qint64 again = 0;
    for (const auto& link : collectionsController->collectionItemsForCollection(search)) {
        if (std::dynamic_pointer_cast<ZRPublication>(link->publication())->doi() == QStringLiteral("10.1/new"))
            again = link->priority();
    }
    // Each score is cut before it is added: 57073 + 22072 = 79145, whereas adding the uncut scores
    // would give 79146.
    EXPECT_EQ(again, 57073 + 22072);
    EXPECT_EQ(collectionsController->collectionItemsForCollection(search).size(), 3);
}

TEST_F(SearchCollectionTest, AFailingStepLeavesNoHalfMergedBatch)
{
    const auto search = newSearch();
    LibraryResultsStore results(*this);
    // Counts rows in the tables themselves, so a publication left behind without a link to the
    // search would show up too.
    const auto rows = [&](const char* table) {
        return store->executeQuery(QStringLiteral("SELECT COUNT(*) AS n FROM %1").arg(QLatin1String(table)))
            ->first()
            .value(QStringLiteral("n"))
            .toInt();
    };
    const int items = rows("CollectionItem");
    const int publications = rows("Publication");
    // The failure hits the second result, so work already done for "10.1/a" has to be undone as
    // well.
    results.failCopyOf = QStringLiteral("10.1/b");
    ZRSearchEngineOperation batch{.delegate = catalogue,
        .results = {temporaryResult("10.1/a", "A", 0), temporaryResult("10.1/b", "B", 0)}, .offset = 0, .batchNum = 0,
        .batchSize = 2, .totalResultCount = 2, .canFetchMoreResults = false, .query = {}, .settings = std::nullopt};
    EXPECT_FALSE(search->mergeResultsOfOperation(batch, results));
    EXPECT_EQ(rows("CollectionItem"), items);
    EXPECT_EQ(rows("Publication"), publications);
}

} // namespace
} // namespace zr::test::collections
