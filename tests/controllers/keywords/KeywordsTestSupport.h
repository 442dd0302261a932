/*
 * Gives keyword tests a stored library, its keywords controller and a short way to file a keyword
 * under a publication.
 */
#pragma once

#include "ZRFoundation/controllers/keywords/ZRKeywordsController.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "ZRFoundation/model/records/ZRKeywordItem.h"
#include "tests/controllers/StoredLibraryTest.h"

#include <gtest/gtest.h>

namespace zr::test::controllers {

// A new library with its keywords controller, and links made through it.
class KeywordsFixture : public StoredLibraryTest {
protected:
    void SetUp() override
    {
        StoredLibraryTest::SetUp();
        // The base set-up has to come first, since the controller is fetched from the store.
        keywords = controllerOf<ZRKeywordsController>(store, ZRKeywordsController::controllerClassName);
        ASSERT_TRUE(keywords);
    }

    std::shared_ptr<ZRKeywordItem> link(const std::shared_ptr<ZRKeyword>& keyword,
        const std::shared_ptr<ZRManagedObject>& work, qint64 type, qint64 priority = 0)
    {
        // The item names its keyword and publication by uuid and is saved at once, so both must
        // already have theirs. A failed save marks the test as failed but still returns the item.
        auto item = ZRManagedObject::newObject<ZRKeywordItem>(store, keywords);
        item->setType(type);
        item->setKeyword_id(keyword->uuid());
        item->setObject_id(work->uuid());
        item->setPriority(priority);
        EXPECT_TRUE(item->save());
        return item;
    }

    std::shared_ptr<ZRKeywordsController> keywords;
};

} // namespace zr::test::controllers
