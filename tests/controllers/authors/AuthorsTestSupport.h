#pragma once

#include "ZRFoundation/controllers/authors/ZRAuthorsController.h"
#include "ZRFoundation/controllers/authors/ZRNameVariantsController.h"
#include "ZRFoundation/foundation/NameParsing.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/records/ZROrderedAuthor.h"
#include "tests/controllers/LibraryControllerTestSupport.h"

#include <gtest/gtest.h>

#include <ostream>

// Authors in failure messages: the standard name and the start of the uuid.
inline void PrintTo(const std::shared_ptr<ZRAuthor>& author, std::ostream* out)
{
    *out << (author ? (author->standard_name() + QLatin1Char(' ') + author->uuid().left(8)).toStdString() : "null");
}

namespace zr::test::controllers {

// A library with the authors, name-variants and stand-in publications
// controllers, and helpers that store publications, authors and links.
class AuthorsLibrary : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerStandInPublicationsController(); }
    void SetUp() override
    {
        store = libraryCoordinator();
        authors = controllerOf<ZRAuthorsController>(store, ZRAuthorsController::controllerClassName);
        variants = controllerOf<ZRNameVariantsController>(store, ZRNameVariantsController::controllerClassName);
        ASSERT_TRUE(authors && variants);
    }

    std::shared_ptr<ZRPublication> publication(const QVariantMap& values = {})
    {
        return std::dynamic_pointer_cast<ZRPublication>(storedObject(store, QStringLiteral("Publication"), values));
    }

    // A stored author of the parsed name (its name variant registered).
    std::shared_ptr<ZRAuthor> author(const QString& name)
    {
        return authors->newAuthorWithNameComponents(zr::parsedName(name), 0, false);
    }

    std::shared_ptr<ZROrderedAuthor> link(const std::shared_ptr<ZRAuthor>& person,
        const std::shared_ptr<ZRManagedObject>& work, qint64 role = 0, qint64 priority = 0)
    {
        auto made = ZRManagedObject::newObject<ZROrderedAuthor>(store, authors);
        made->setAuthor_id(person ? person->uuid() : QString());
        made->setObject_id(work ? work->uuid() : QString());
        made->setType(role);
        made->setPriority(priority);
        EXPECT_TRUE(made->save());
        return made;
    }

    // The standard names of authors, in order.
    static QStringList namesOf(const ZRAuthorsController::AuthorList& list)
    {
        QStringList names;
        for (const auto& person : list)
            names.append(person->standard_name());
        return names;
    }

    // The first column of the first row; a NULL (a stored 0) reads as 0, no
    // row as -1.
    qint64 count(const QString& sql)
    {
        const auto rows = store->executeQuery(sql);
        if (!rows || rows->isEmpty())
            return -1;
        return rows->first().isEmpty() ? 0 : rows->first().cbegin().value().toLongLong();
    }

    std::shared_ptr<zr::test::storage::TestStoreCoordinator> store;
    std::shared_ptr<ZRAuthorsController> authors;
    std::shared_ptr<ZRNameVariantsController> variants;
};

} // namespace zr::test::controllers
