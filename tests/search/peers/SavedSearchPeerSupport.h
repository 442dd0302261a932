#pragma once

// A library whose saved searches run through the controller of the built-in
// engines, for the peer tests that follow a search from a loopback service to
// stored publications.

#include "tests/publications/CollectionMembershipSupport.h"
#include "tests/search/core/SearchEngineTestSupport.h"

#include "ZRFoundation/model/collections/ZRCollectionItem.h"
#include "ZRFoundation/model/collections/ZRSearchCollection.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginController.h"

namespace zr::test::search {

class SavedSearchLibrary : public zr::test::publications::MembershipLibrary {
protected:
    // Makes the controller of the built-in engines the shared one.
    void installBuiltInEngines()
    {
        m_engines = ZRPluginController::create<ZRSearchEnginePluginController>(
            ZRSearchEnginePluginController::builtInEngines());
        m_engines->installAsSharedController();
    }

    // The stored publications a saved search on the engine ends with.
    QList<std::shared_ptr<ZRPublication>> savedSearch(
        const QString& text, const std::shared_ptr<ZRSearchEnginePlugin>& engine)
    {
        const auto made = stored(text, ZRCollectionTypeSearchCollection);
        const auto search = std::dynamic_pointer_cast<ZRSearchCollection>(collections->collectionForFetchedObject(made));
        EXPECT_TRUE(search);
        if (!search)
            return {};
        search->setQuery(text);
        EXPECT_TRUE(search->save());
        auto relay = std::make_shared<SavedSearchRelay>(search);
        m_engines->performQuery(search->query(), QList{engine}, {}, relay);
        EXPECT_TRUE(relay->waitFor(relay->finished, 1));
        search->mergeQueue().sync([] { });
        QList<std::shared_ptr<ZRPublication>> found;
        for (const auto& link : collections->collectionItemsForCollection(search))
            if (const auto publication = std::dynamic_pointer_cast<ZRPublication>(link->publication()))
                found.append(publication);
        return found;
    }

    std::shared_ptr<ZRSearchEnginePluginController> m_engines;
};

} // namespace zr::test::search
