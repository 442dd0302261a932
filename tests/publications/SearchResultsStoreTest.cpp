/*
 * Drives the publications controller through ZRSearchResultsStore, the interface a search
 * collection's merge uses. The tests build unsaved publications with result() or stored ones with
 * publication(), pass them to the store, and read the outcome back through the controller, the
 * object map or plain SQL, so an answer is checked against what the library holds. They follow the
 * steps of a merge: look a result up, make a stored copy, overwrite an existing record, file it in
 * a collection. The last test makes the database refuse inserts and covers three controllers, not
 * just the one for publications.
 */
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/model/collections/ZRSearchCollection.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "tests/publications/CollectionMembershipSupport.h"

#include <QUuid>

#include <functional>

namespace zr::test::publications {
namespace {

// The publications controller as a search collection's merge sees it: found
// under its class name in the library and reached only through the store
// interface.
class SearchResultsStore : public MembershipLibrary {
protected:
    // A failed lookup or cast is reported by EXPECT, since ASSERT cannot be used in a function
    // that returns a value. The fixture's own controller then stands in, so the returned reference
    // is valid either way and the test can run on.
    ZRSearchResultsStore& results()
    {
        auto found = std::dynamic_pointer_cast<ZRSearchResultsStore>(
            store->controllerOfClass(ZRPublicationsController::controllerClassName));
        EXPECT_TRUE(found);
        return found ? *found : *controller;
    }
    // The type is derived from the subtype, so the two agree from the start. The values are set
    // afterwards, one by one, and so win over whatever the new publication was given for the same
    // keys. Note that setValue takes the value first and the key second.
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
    // Differs from the stored record in its DOI, so a lookup that answered any publication at all
    // would fail the last check.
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
    // The copy is an object of its own: it has a new identifier and is no longer temporary, while
    // the DOI and the subtype are carried over.
    EXPECT_NE(copy->uuid(), book->uuid());
    EXPECT_FALSE(copy->temporary());
    EXPECT_EQ(column(copy, QStringLiteral("doi")).toString(), QStringLiteral("10.1000/book.3"));
    EXPECT_EQ(column(copy, QStringLiteral("subtype")).toLongLong(), 0);
    // A null result gives a null copy, not an empty record.
    EXPECT_FALSE(results().createPersistentCopy(nullptr));
}

// A stored result keeps its people, in their order, and its identifiers, as
// any stored temporary record does.
TEST_F(SearchResultsStore, AStoredResultKeepsItsPeopleAndIdentifiers)
{
    auto found = result({{QStringLiteral("title"), QStringLiteral("Found")}});
    found->setTempAuthorArray({zr::parsedName(QStringLiteral("Ada Lovelace")), zr::parsedName(QStringLiteral("Alan Turing"))});
    found->setTempRepositoryDict({{QStringLiteral("org.example.catalogue"), QStringLiteral("C-1")}});
    const auto copy = results().createPersistentCopy(found);
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->temporary());
    // Each entry is the family name and the position, counted from 0, so both the names and their
    // order are compared.
    EXPECT_EQ(people(copy, 0), (QStringList{QStringLiteral("Lovelace@0"), QStringLiteral("Turing@1")}));
    EXPECT_EQ(copy->repositoryIDForSource(QStringLiteral("org.example.catalogue")), QStringLiteral("C-1"));
}

// A result good enough to reset a library publication replaces its people
// with the result's through the controller, as every merge of the library does.
TEST_F(SearchResultsStore, AResettingMergeReplacesTheLibraryPublicationsPeopleWithTheResults)
{
    auto draft = result({{QStringLiteral("title"), QStringLiteral("Kept")}});
    draft->setTempAuthorArray({zr::parsedName(QStringLiteral("Ada Lovelace"))});
    const auto stored = controller->addPublicationToLibrary(draft);
    ASSERT_TRUE(stored);
    // The starting point must hold, or the later check could not tell a replacement from a first
    // assignment.
    ASSERT_EQ(people(stored, 0), QStringList{QStringLiteral("Lovelace@0")});

    const auto better = result({{QStringLiteral("title"), QStringLiteral("Kept, corrected")}});
    better->setTempAuthorArray({zr::parsedName(QStringLiteral("Alan Turing")), zr::parsedName(QStringLiteral("Grace Hopper"))});
    // The answer lists the keys that were changed. The title must be among them, because "Kept"
    // gives way to "Kept, corrected".
    const QStringList changed = results().applyMergedValuesToPublication(stored, *better, ZRMergePolicyResetAndOverwrite);
    EXPECT_TRUE(changed.contains(QStringLiteral("title"))) << changed.join(',').toStdString();
    EXPECT_EQ(column(stored, QStringLiteral("title")).toString(), QStringLiteral("Kept, corrected"));
    // Lovelace is gone rather than pushed down, and the positions start again at 0: Turing@0,
    // Hopper@1.
    EXPECT_EQ(people(stored, 0), (QStringList{QStringLiteral("Turing@0"), QStringLiteral("Hopper@1")}));
}

TEST_F(SearchResultsStore, ItemsOfAResultInACollection)
{
    const auto collection = stored(QStringLiteral("Search"));
    const auto work = publication({{QStringLiteral("title"), QStringLiteral("A result kept")}});
    EXPECT_FALSE(results().collectionItemForCollection(collection, work));
    // Removing a publication that is not a member answers false; the same holds after the removal
    // at the end.
    EXPECT_FALSE(results().removePublicationFromCollection(work, collection)) << "not a member yet";

    const auto item = results().addPublicationToCollection(work, collection);
    ASSERT_TRUE(item);
    // Adding twice answers no item and so makes no second membership to return. The lookup below
    // must still find the first item, which is why the identifiers are compared.
    EXPECT_FALSE(results().addPublicationToCollection(work, collection)) << "a member already";
    const auto found = results().collectionItemForCollection(collection, work);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->uuid(), item->uuid());

    EXPECT_TRUE(results().removePublicationFromCollection(work, collection));
    EXPECT_FALSE(results().collectionItemForCollection(collection, work));
    EXPECT_FALSE(filedIn(work).contains(collection->uuid()));
    EXPECT_FALSE(results().removePublicationFromCollection(work, collection));
}

// A copy whose insert the library refuses (here a trigger) is no stored
// object: it is not answered, not registered, and leaves no row; the same
// copy once the refusal is gone is all three.
TEST_F(SearchResultsStore, ACopyTheLibraryRefusesIsNeitherAnsweredNorRegistered)
{
    const auto files = zr::test::controllers::controllerOf<ZRPDFsController>(store, ZRPDFsController::controllerClassName);
    ASSERT_TRUE(files);
    // The draft is a function because each case needs two of them: one for the refused copy and a
    // fresh one for the copy that succeeds.
    const struct {
        const char* table;
        std::shared_ptr<ZRManagedObjectsController> controller;
        std::function<std::shared_ptr<ZRManagedObject>()> draft;
    } cases[] = {
        {"Publication", controller, [&] { return result({{QStringLiteral("doi"), QStringLiteral("10.1000/r.1")}}); }},
        {"PDF", files, [&] { return files->newPDFWithOriginalPath(QStringLiteral("/refused.pdf"), true); }},
        {"Author", authors, [&] { return std::static_pointer_cast<ZRManagedObject>(authors->newTemporaryAuthor()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        const QString table = QString::fromLatin1(c.table);
        // The table name is spliced into the SQL because a placeholder can stand for a value but
        // not for a table; the identifier is bound.
        const auto rows = [&](const QString& uuid) {
            return number(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE uuid = ?").arg(table), {uuid});
        };
        ASSERT_TRUE(store->executeSQL(QStringLiteral("CREATE TRIGGER refuse_copy BEFORE INSERT ON %1 "
                                                     "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;")
                                          .arg(table)));
        // The identifier is chosen here, since a refused copy answers null and there would be
        // nothing to look up afterwards.
        const QString refusedUUID = QUuid::createUuid().toString(QUuid::WithoutBraces);
        ZRError error;
        EXPECT_FALSE(c.controller->createPersistentCopy(c.draft(), refusedUUID, &error));
        EXPECT_TRUE(error.debugDescription().contains(QStringLiteral("refused by the test")))
            << error.debugDescription().toStdString();
        EXPECT_FALSE(c.controller->objectMap().objectWithUUID(refusedUUID));
        EXPECT_EQ(rows(refusedUUID), 0);
        // The failed insert must not leave a transaction open, or the statements that follow would
        // run inside it.
        EXPECT_EQ(store->transactionLevel(), 0);

        // Dropping the trigger lets this case's second copy through and also frees the name, which
        // the next case uses again on another table.
        ASSERT_TRUE(store->executeSQL(QStringLiteral("DROP TRIGGER refuse_copy;")));
        const QString storedUUID = QUuid::createUuid().toString(QUuid::WithoutBraces);
        ZRError none;
        const auto copy = c.controller->createPersistentCopy(c.draft(), storedUUID, &none);
        ASSERT_TRUE(copy);
        EXPECT_TRUE(none.isNull()) << none.debugDescription().toStdString();
        // Compares pointers: the object map must hold the very object that was answered, not
        // another one with the same identifier.
        EXPECT_EQ(c.controller->objectMap().objectWithUUID(storedUUID), copy);
        EXPECT_EQ(rows(storedUUID), 1);
    }
    // The search results' store says the same: no copy, no publication.
    ASSERT_TRUE(store->executeSQL(QStringLiteral(
        "CREATE TRIGGER refuse_copy BEFORE INSERT ON Publication BEGIN SELECT RAISE(ABORT, 'refused'); END;")));
    // No identifier or error is passed through this interface, so the null answer is checked
    // together with a search by DOI, which must find nothing stored.
    EXPECT_FALSE(results().createPersistentCopy(result({{QStringLiteral("doi"), QStringLiteral("10.1000/r.2")}})));
    EXPECT_TRUE(controller->publicationsWithDOI(QStringLiteral("10.1000/r.2")).isEmpty());
}

} // namespace
} // namespace zr::test::publications
