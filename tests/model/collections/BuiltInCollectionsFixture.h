/*
 * Gives tests a library whose store hands out controllers for collections, authors and keywords
 * under the class names ZRCollectionsController, ZRAuthorsController and ZRKeywordsController. The
 * fixture's constructor registers a factory for each name, and the store is then asked for a
 * controller by name. The collections controller makes its collections on first request and keeps
 * them, while the other two query the store on each call.
 */
#pragma once

#include "ZRFoundation/model/collections/ZRCollectionDividers.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "tests/model/collections/SmartLibraryFixture.h"

namespace zr::test::collections {

// The collections controller of a test library with its built-in collections:
// each made once and kept, under its type or "ZRCollectionTypeColorLabel - %ld"
// and "ZRCollectionTypeRating - %ld", as the real controller keeps them.
class BuiltInCollectionsController : public StoreCollectionsController, public ZRBuiltInCollectionsSource {
public:
    using StoreCollectionsController::StoreCollectionsController;

    std::shared_ptr<ZRCollection> virtualCollectionOfType(qint64 type) override
    {
        // The lambda captures by reference, which is fine because kept runs it before returning
        // and does not store it. The key is the bare number, so it cannot collide with the
        // prefixed keys of labels and ratings.
        return kept(QString::number(type), [&] { return ZRVirtualCollection::newCollectionOfType(type, coordinator()); });
    }
    std::shared_ptr<ZRCollection> colorCollectionForLabel(qint64 label) override
    {
        return kept(QStringLiteral("ZRCollectionTypeColorLabel - %1").arg(label),
            [&] { return ZRColorLabelCollection::newCollectionWithLabel(coordinator(), label); });
    }
    std::shared_ptr<ZRCollection> ratingCollectionForRating(qint64 rating) override
    {
        return kept(QStringLiteral("ZRCollectionTypeRating - %1").arg(rating),
            [&] { return ZRRatingCollection::newCollectionWithRating(coordinator(), rating); });
    }
    std::shared_ptr<ZRCollection> collectionsDivider() override { return divider; }

    // Null until a test sets it; collectionsDivider hands out whatever is here.
    std::shared_ptr<ZRCollection> divider;

private:
    std::shared_ptr<ZRPersistentStoreCoordinator> coordinator() const { return persistentStoreCoordinator(); }
    // Returns the same object for the same key on every call once make has given one. The lock is
    // held while make runs, so two threads cannot build the same collection twice, but make must
    // not come back into this function, as the mutex is not recursive. A null result is not
    // remembered as final: the next call tries again.
    std::shared_ptr<ZRCollection> kept(const QString& key, const std::function<std::shared_ptr<ZRCollection>()>& make)
    {
        const std::lock_guard lock(m_cacheLock);
        auto& slot = m_virtual[key];
        if (!slot)
            slot = make();
        return slot;
    }

    std::mutex m_cacheLock;
    QHash<QString, std::shared_ptr<ZRCollection>> m_virtual;
};

// The controller of authors of a test library: authors of the store, and the
// user's own author row.
class LibraryAuthorsController : public ZRManagedObjectsController, public ZRLibraryOwnerSource {
public:
    // The flag from the factory is accepted to fit its signature and then ignored; the base class
    // is given false in either case.
    LibraryAuthorsController(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool)
        : ZRManagedObjectsController(coordinator, &ZRAuthor::staticClass(), false)
    { }
    QString className() const override { return QStringLiteral("ZRAuthorsController"); }
    // Null if no author row is marked as the user's own. If several are, the first one found is
    // taken.
    std::shared_ptr<ZRAuthor> me() override
    {
        const auto found = objectsForCriterium(QStringLiteral("is_me = 1"));
        return found.isEmpty() ? nullptr : std::dynamic_pointer_cast<ZRAuthor>(found.first());
    }
};

// The controller of keywords of a test library: the tags of the store that
// have items, by canonical name.
class LibraryKeywordsController : public ZRManagedObjectsController, public ZRTagListSource {
public:
    LibraryKeywordsController(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool)
        : ZRManagedObjectsController(coordinator, &ZRKeyword::staticClass(), false)
    { }
    QString className() const override { return QStringLiteral("ZRKeywordsController"); }
    QList<std::shared_ptr<ZRKeyword>> allTags() override { return tagsContainingString({}); }
    // The join yields a row for each item of a keyword, and DISTINCT folds them back into one, so
    // a tag on three items is listed once. instr compares plainly, so a % or _ in the text is not
    // a wildcard as it would be with LIKE. Only the search text is put in lower case here.
    QList<std::shared_ptr<ZRKeyword>> tagsContainingString(const QString& text) override
    {
        ++lookups;
        QList<std::shared_ptr<ZRKeyword>> tags;
        for (const auto& object : objectsForSQL(
                 QStringLiteral("SELECT DISTINCT Keyword.* FROM Keyword JOIN KeywordItem ON KeywordItem.keyword_id = "
                                "Keyword.uuid WHERE KeywordItem.type = 99 AND instr(Keyword.canonical_name, ?) > 0 "
                                "ORDER BY Keyword.canonical_name"),
                 {text.toLower()}))
            tags.append(std::dynamic_pointer_cast<ZRKeyword>(object));
        return tags;
    }
    // Counts calls of tagsContainingString, including those made through allTags. It is atomic so
    // that calls from several threads are all counted.
    std::atomic<int> lookups{0};
};

// A library with the built-in collections' controllers.
class BuiltInCollectionsFixture : public SmartLibraryFixture {
protected:
    // Runs after the SmartLibraryFixture constructor and before the test body, so controllers the
    // body asks for by these names come from the factories below.
    BuiltInCollectionsFixture()
    {
        ZRManagedObjectsController::registerControllerClass(QStringLiteral("ZRCollectionsController"),
            [](const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool) {
                return std::make_shared<BuiltInCollectionsController>(coordinator);
            });
        ZRManagedObjectsController::registerControllerClass(QStringLiteral("ZRAuthorsController"),
            [](const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool notify) {
                return std::make_shared<LibraryAuthorsController>(coordinator, notify);
            });
        ZRManagedObjectsController::registerControllerClass(QStringLiteral("ZRKeywordsController"),
            [](const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool notify) {
                return std::make_shared<LibraryKeywordsController>(coordinator, notify);
            });
    }
    ~BuiltInCollectionsFixture() override
    {
        ZRManagedObjectsController::unregisterControllerClass(QStringLiteral("ZRAuthorsController"));
        ZRManagedObjectsController::unregisterControllerClass(QStringLiteral("ZRKeywordsController"));
    }

    std::shared_ptr<BuiltInCollectionsController> collections()
    {
        return std::dynamic_pointer_cast<BuiltInCollectionsController>(
            store->controllerOfClass(QStringLiteral("ZRCollectionsController")));
    }

    // Null if the collection of this type is not a T, so callers should check the result before
    // using it.
    template <class T> std::shared_ptr<T> builtIn(qint64 type)
    {
        return std::dynamic_pointer_cast<T>(collections()->virtualCollectionOfType(type));
    }

    // Runs the one statement once per entry, binding that entry's values, all inside a single
    // transaction. It stops at the first row that fails and reports false to the transaction, so
    // later rows are not tried.
    bool rows(const QString& sql, const QList<QVariantList>& values)
    {
        return store->transaction([&] {
            for (const QVariantList& row : values) {
                if (!store->executeSQL(sql, row))
                    return false;
            }
            return true;
        });
    }
};

} // namespace zr::test::collections
