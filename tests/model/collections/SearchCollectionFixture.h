/*
 * Prepares search collections whose results are merged into a real test library.
 * SearchCollectionTest supplies the search, linked publications and engines of fixed quality,
 * while LibraryResultsStore carries out the merge's requests for copies and links on the same
 * store. Both put real publication records into the publications controller's map, because a
 * lookup by uuid would otherwise make a fake for them.
 */
#pragma once

#include "ZRFoundation/model/collections/ZRCollectionItem.h"
#include "ZRFoundation/model/collections/ZRSearchCollection.h"
#include "tests/model/collections/CollectionFixture.h"

#include <functional>

namespace zr::test::collections {

// An engine reduced to its identity and quality; the identifier also serves as its name.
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
    // Lets the results store reach the protected store, controllers and item() helper through its
    // reference to the test.
    friend class LibraryResultsStore;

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
            // The block ends the lock before item() saves the link, since a lookup through
            // publicationWithUUID takes this same mutex.
            const std::lock_guard lock(publicationsController->mutex);
            publicationsController->publications.insert(publication->uuid(), publication);
        }
        item(collection, publication->uuid());
        return publication->uuid();
    }
    // The members once the visibility pass queued by the last change has run.
    static QStringList visibleAfterPass(ZRSearchCollection& search)
    {
        // The empty block waits its turn behind the work already queued, so the members are read
        // after that work. Changes made later need another call.
        search.updateQueue().sync([] { });
        return uuidsOf(search.publications());
    }

    // The qualities 100, 90 and 60 all differ, so the three engines have a definite order.
    std::shared_ptr<FakeEngine> local = std::make_shared<FakeEngine>(ZRRepositoryIDSourceLOCAL, 100);
    std::shared_ptr<FakeEngine> doiResolver = std::make_shared<FakeEngine>(ZRRepositoryIDSourceCROSSREF, 90);
    std::shared_ptr<FakeEngine> catalogue = std::make_shared<FakeEngine>(QStringLiteral("org.example.catalogue"), 60);
};

// The publications controller's part in a merge, on the test library: the
// library copies are found by `sameWork`; stored copies and items are real rows.
class LibraryResultsStore : public ZRSearchResultsStore {
public:
    // Only a reference is kept, so the test object must outlive this store.
    LibraryResultsStore(SearchCollectionTest& test) : m_test(test) { }

    std::shared_ptr<ZRPublication> searchResultAlreadyPresentInLibrary(const ZRPublication& result) override
    {
        // The first match in list order wins. The test fills `library` itself; copies made by
        // createPersistentCopy are not added to it.
        for (const auto& publication : library) {
            if (sameWork(result, *publication))
                return publication;
        }
        return nullptr;
    }
    std::shared_ptr<ZRPublication> createPersistentCopy(const std::shared_ptr<ZRPublication>& result) override
    {
        // Simulates a failed copy for one chosen DOI. The check for an empty setting matters:
        // without it, results that have no DOI would fail whenever no failure was asked for.
        if (!failCopyOf.isEmpty() && failCopyOf == result->doi())
            return nullptr;
        auto copy = ZRManagedObject::newObject<ZRPublication>(m_test.store);
        copy->mergeValuesFromManagedObject(*result, ZRMergePolicyOverwrite, nullptr);
        // These three values are set after the merge, so the copy carries the result's own values
        // whatever the merge did with them.
        copy->setTempRepositoryDict(result->tempRepositoryDict());
        copy->setQuality(result->quality());
        copy->setMatched(result->matched());
        if (!copy->save())
            return nullptr;
        // Reached only after a successful save, so the controller never answers a copy that has no
        // row.
        const std::lock_guard lock(m_test.publicationsController->mutex);
        m_test.publicationsController->publications.insert(copy->uuid(), copy);
        return copy;
    }
    std::shared_ptr<ZRCollectionItem> addPublicationToCollection(
        const std::shared_ptr<ZRPublication>& publication, const std::shared_ptr<ZRCollection>& collection) override
    {
        // Null here means already linked, and no second item row is written for the same
        // publication.
        if (collectionItemForCollection(collection, publication))
            return nullptr;
        return m_test.item(collection, publication->uuid());
    }
    bool removePublicationFromCollection(
        const std::shared_ptr<ZRPublication>& publication, const std::shared_ptr<ZRCollection>& collection) override
    {
        const auto link = collectionItemForCollection(collection, publication);
        // False both when there is no link to remove and when the deletion itself fails.
        return link && m_test.collectionsController->deleteObject(link);
    }
    std::shared_ptr<ZRCollectionItem> collectionItemForCollection(
        const std::shared_ptr<ZRCollection>& collection, const std::shared_ptr<ZRPublication>& publication) override
    {
        // Searches the controller's cached items rather than the table, so an item counts as soon
        // as it is registered and stops counting once unregistered.
        for (const auto& link : m_test.collectionsController->collectionItemsForCollection(collection)) {
            if (link->object_id() == publication->uuid())
                return link;
        }
        return nullptr;
    }

    QList<std::shared_ptr<ZRPublication>> library;
    QString failCopyOf;
    // How a library copy is recognised; by DOI unless a test says otherwise.
    std::function<bool(const ZRPublication& result, const ZRPublication& library)> sameWork =
        [](const ZRPublication& result, const ZRPublication& library) {
            // An empty DOI matches nothing; otherwise any two records without a DOI would pass as
            // the same work.
            return !result.doi().isEmpty() && library.doi() == result.doi();
        };

private:
    SearchCollectionTest& m_test;
};

} // namespace zr::test::collections
