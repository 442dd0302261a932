/*
 * Checks how the authors controller finds, creates, links, merges, counts and deletes authors, and
 * that its in-memory index agrees with the library's rows. A test usually builds its data with the
 * fixture's author(), publication() and link(), acts through authors, then compares both the
 * objects answered and the rows read back by SQL, since either can be right while the other is
 * stale. Rows changed by plain SQL bypass the controller, and resetObjectContext() makes it read
 * them again. Announcements arrive through the main loop, so tests that depend on them run that
 * loop and set up their recorder before the change. Where the number of statements matters, a
 * StatementTrace is opened just before the call it measures.
 */
#include "tests/controllers/authors/AuthorsTestSupport.h"

#include "ZRFoundation/controllers/sync/ZRSyncController.h"
#include "ZRFoundation/model/collections/ZRLibraryOwnerSource.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/object/ZRSyncEvent.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteValues.h"
#include "platform/contacts/ZRContactCard.h"
#include "platform/dispatch/ZRDispatchDrain.h"
#include "platform/plist/GzippedPropertyLists.h"
#include "tests/storage/CoordinatorTestSupport.h"
#include "tests/support/LogCapture.h"

#include <malloc.h>

#include <atomic>
#include <thread>

using namespace zr::test::controllers;

namespace {

using AuthorList = ZRAuthorsController::AuthorList;

// An empty subclass gives these tests a suite name of their own, while the library, the
// controllers and the helpers still come from the shared fixture.
class Authors : public AuthorsLibrary { };

// --- Indexes and roles

TEST_F(Authors, RoleQueriesAnswerLinksInRoleThenPositionOrderAndEachPersonOnce)
{
    // Bob is linked first but at position 1, and Ann second at position 0, so an answer in order
    // of linking would put Bob in front and fail.
    const auto work = publication();
    const auto ann = author(QStringLiteral("Ann Lee"));
    const auto bob = author(QStringLiteral("Bob Ray"));
    link(bob, work, 0, 1);
    link(ann, work, 0, 0);
    link(bob, work, 1, 0);
    // The first pass asks the index as the three link() calls left it, the second asks one rebuilt
    // from the stored rows. Both must answer alike. Names and counts are compared rather than
    // objects, because after the reset the controller may answer with newly read ones.
    for (const bool rebuilt : {false, true}) {
        if (rebuilt)
            authors->resetObjectContext();
        EXPECT_EQ(namesOf(authors->authorsOfType(0, work)), (QStringList{ann->standard_name(), bob->standard_name()}));
        EXPECT_EQ(namesOf(authors->authorsOfType(1, work)), QStringList{bob->standard_name()});
        const auto all = authors->allOrderedAuthorsForPublication(work);
        ASSERT_EQ(all.size(), 3);
        EXPECT_EQ(all.at(2)->type(), 1) << "authors first, then editors";
        // Three links but two people: Bob is author and editor here and must appear once.
        EXPECT_EQ(authors->allAuthorsForPublication(work).size(), 2);
        EXPECT_EQ(authors->allOrderedAuthorsForAuthor(bob).size(), 2) << "rebuilt: " << rebuilt;
    }
    EXPECT_TRUE(authors->authorIsOfType(bob, 1));
    EXPECT_FALSE(authors->authorIsOfType(ann, 1));
    // A role nobody holds and a publication nobody is linked to both give an empty list.
    EXPECT_TRUE(authors->orderedAuthorsOfType(3, work).isEmpty());
    EXPECT_TRUE(authors->orderedAuthorsOfType(0, publication()).isEmpty());
}

// Loading has to cope with rows the controller would not have left this way: two links of the same
// person, role and publication, a link whose author row is gone, and a link with no publication.
// One usable link remains.
TEST_F(Authors, TheIndexIsBuiltFromTheNewestOfDuplicateRowsAndOnlyFromLinksItCanFile)
{
    const auto work = publication();
    const auto ann = author(QStringLiteral("Ann Lee"));
    const auto gone = author(QStringLiteral("Gone Away"));
    const auto older = link(ann, work);
    const auto newer = link(ann, work);
    link(gone, work, 1);
    link(ann, nullptr, 2);
    // Which duplicate is the newest is decided by uuid, so one is given a uuid that is sure to
    // win: 'zzz' sorts after anything that begins with a hex digit.
    ASSERT_TRUE(store->executeSQL(QStringLiteral("UPDATE OrderedAuthor SET uuid = 'zzz' WHERE uuid = ?"), {newer->uuid()}));
    // Deleted by SQL and not through the controller, so that the link to this author stays behind
    // and points at nothing.
    ASSERT_TRUE(store->executeSQL(QStringLiteral("DELETE FROM Author WHERE uuid = ?"), {gone->uuid()}));
    // The capture has to start before the reset, because the messages checked below are written
    // while the links are loaded again.
    zr::test::LogCapture log;
    authors->resetObjectContext();
    const auto links = authors->allOrderedAuthorsForPublication(work);
    ASSERT_EQ(links.size(), 1) << "the link of a deleted author is not loaded";
    EXPECT_EQ(links.first()->uuid(), QStringLiteral("zzz"));
    EXPECT_TRUE(log.lines().join(QLatin1Char('\n')).contains(QStringLiteral("Encountered ZROrderedAuthor w/o object_id")));
    EXPECT_TRUE(log.lines().join(QLatin1Char('\n')).contains(QStringLiteral("Couldn't connect author \"Lee, Ann\"")));

    // A link without author is never filed.
    const auto nobody = link(nullptr, work, 3);
    EXPECT_EQ(authors->allOrderedAuthorsForPublication(work).size(), 1);
    EXPECT_TRUE(log.lines().join(QLatin1Char('\n')).contains(QStringLiteral("but no author_id")));
    static_cast<void>(older);
    static_cast<void>(nobody);
}

// Guards the memory cost of the index's nesting, publication then role then links, where nearly
// every inner table holds a single entry. Containers that reserve room for many entries would
// multiply that cost by the number of publications.
TEST_F(Authors, TheIndexTakesAFewHundredBytesForALinkOfAPublicationWithOnePerson)
{
    // Every publication of an import has a role or two of one to three people:
    // the index holds a small table for each role of each publication.
    constexpr int publications = 2000;
    const auto ann = author(QStringLiteral("Ann Lee"));
    // Makes a link that is neither saved nor filed, so the test can choose the moment at which the
    // index takes it up.
    const auto unfiled = [&](const QString& work) {
        auto made = ZRManagedObject::newObject<ZROrderedAuthor>(store, authors);
        made->setAuthor_id(ann->uuid());
        made->setObject_id(work);
        return made;
    };
    // One link is filed before measuring, so whatever the index sets up once, on first use, is not
    // charged to the 2000 links that follow.
    authors->registerOrderedAuthor(unfiled(QStringLiteral("first")));
    // The link objects are all created before the first reading. Their own memory is thus part of
    // the starting value, and the growth measured is that of the index alone.
    QList<std::shared_ptr<ZROrderedAuthor>> links;
    for (int i = 0; i < publications; ++i)
        links.append(unfiled(QStringLiteral("work-%1").arg(i)));
    // uordblks is the number of bytes malloc currently has handed out. Nothing but the registering
    // loop may run between the two readings, or its allocations would be counted too.
    const size_t before = mallinfo2().uordblks;
    for (const auto& each : std::as_const(links))
        authors->registerOrderedAuthor(each);
    const size_t grown = mallinfo2().uordblks - before;
    // With 2000 links the bound allows just under 2,048,000 bytes in all. The subtraction is
    // unsigned, so a heap that shrank would show up as a huge number and fail as well.
    EXPECT_LT(grown / publications, 1024U) << grown << " bytes for " << publications << " links";
    // 2001 links: the 2000 measured ones and the one filed beforehand.
    EXPECT_EQ(authors->allOrderedAuthorsForAuthor(ann).size(), publications + 1);
    // No role was set on these links, and they are filed under role 0.
    EXPECT_EQ(authors->orderedAuthorsByPublication().value(QStringLiteral("work-7")).value(0).size(), 1);
}

// Ann shares the first publication with Bob, who is its editor, and the second with Cid. Both
// count as coauthors whatever their role, Ann herself is left out, and a person who is alone on a
// publication has none.
TEST_F(Authors, CoauthorsAreThePeopleOfTheAuthorsPublicationsButTheAuthor)
{
    const auto first = publication();
    const auto second = publication();
    const auto ann = author(QStringLiteral("Ann Lee"));
    const auto bob = author(QStringLiteral("Bob Ray"));
    const auto cid = author(QStringLiteral("Cid Moe"));
    const auto solo = author(QStringLiteral("Sol Oh"));
    link(ann, first);
    link(bob, first, 1);
    link(ann, second);
    link(cid, second);
    link(solo, publication());
    // Sorted before comparing, because the order of coauthors is not part of what is checked:
    // "Moe, Cid" then comes before "Ray, Bob".
    QStringList names = namesOf(authors->coauthorsForAuthor(ann));
    names.sort();
    EXPECT_EQ(names, (QStringList{cid->standard_name(), bob->standard_name()}));
    EXPECT_TRUE(authors->coauthorsForAuthor(solo).isEmpty());
}

// While the store is suspended, a true result from deleteObject() means the deletion was accepted,
// not that the row is gone. Resuming does not carry it out either; processDeferredWrites() does,
// and only then do the author and its name variant go, together.
TEST_F(Authors, DeletingWhileSuspendedOnlyDefersAndKeepsTheVariants)
{
    const auto ann = author(QStringLiteral("Ann Lee"));
    store->suspend();
    EXPECT_TRUE(authors->deleteObject(ann));
    EXPECT_TRUE(ann->deletionDeferred());
    store->resume();
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Author")), 1);
    // The variant must outlast the suspension along with its author. If it went early, the author
    // would still be stored but could no longer be found by name.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM NameVariant")), 1);
    EXPECT_TRUE(authors->processDeferredWrites());
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Author")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM NameVariant")), 0);
}

TEST_F(Authors, FlagAndKindAreSavedAndAnnouncedOneProperty)
{
    const auto ann = author(QStringLiteral("Ann Lee"));
    // Listening starts after the author is made, so its creation is not among the four updates
    // expected below, one for each of the four calls.
    AnnouncementRecorder updates({zr::notificationNameForModelType(ZRModelTypeAuthor, QStringLiteral("update"))});
    authors->flagAuthor(ann);
    authors->markAuthorAsInstitutional(ann);
    // The sum is 2 only if both columns were written; a column left NULL would make the whole sum
    // NULL.
    EXPECT_EQ(count(QStringLiteral("SELECT flagged + institutional FROM Author")), 2);
    authors->unflagAuthor(ann);
    authors->markAuthorAsPerson(ann);
    // A cleared mark may be stored as NULL instead of 0, and IFNULL lets both pass as cleared.
    EXPECT_EQ(count(QStringLiteral("SELECT IFNULL(flagged, 0) + IFNULL(institutional, 0) FROM Author")), 0);
    EXPECT_EQ(updates.waitFor(4).size(), 4);
}

// --- Finding and creating

TEST_F(Authors, ADescriptionReusesTheAuthorItsIdentifiersOrItsFoldedNameName)
{
    // The stored name has accents and mixed case, the description has neither, and the very same
    // object must come back instead of a second person.
    const auto first = author(QStringLiteral("José Núñez"));
    const auto second = authors->authorForTemporaryDictionary(zr::parsedName(QStringLiteral("JOSE NUNEZ")));
    EXPECT_EQ(second, first) << "case and diacritics folded";

    // By uuid, whatever the name; only empty columns are filled.
    first->setEmail(QStringLiteral("jose@example.org"));
    ASSERT_TRUE(first->save());
    // The uuid decides even though the last name given is "Other". The stored address stays
    // because its column was already filled, while the empty nickname is taken from the
    // description.
    const auto byUUID = authors->authorForTemporaryDictionary({{QStringLiteral("uuid"), first->uuid()},
        {QStringLiteral("lastName"), QStringLiteral("Other")}, {QStringLiteral("email"), QStringLiteral("x@y.z")},
        {QStringLiteral("nickname"), QStringLiteral("Pepe")}});
    EXPECT_EQ(byUUID, first);
    EXPECT_EQ(first->email(), QStringLiteral("jose@example.org"));
    EXPECT_EQ(first->nickname(), QStringLiteral("Pepe"));

    struct Case {
        const char* what;
        QVariantMap extra;
    };
    // Each case gives the known name plus one identifier that the stored author does not have. The
    // name alone would match, so it is the extra key that must lead to a new author.
    const Case newOnes[] = {
        {"a section the named author lacks", {{QStringLiteral("subsection"), QStringLiteral("online--x")}}},
        {"an online id the named author lacks", {{QStringLiteral("qorva_id"), QStringLiteral("Q1")}}},
    };
    for (const Case& c : newOnes) {
        QVariantMap description = zr::parsedName(QStringLiteral("José Núñez"));
        // Inserting a whole map adds its entries to the parsed name parts, so the description
        // differs from the known author in just that one key.
        description.insert(c.extra);
        const auto made = authors->authorForTemporaryDictionary(description);
        ASSERT_TRUE(made) << c.what;
        EXPECT_NE(made, first) << c.what;
        // Both columns are checked in both cases. A key missing from extra reads as an empty
        // string, so the section case also proves that no online id was set, and the other way
        // round.
        EXPECT_EQ(made->subsection(), c.extra.value(QStringLiteral("subsection")).toString()) << c.what;
        EXPECT_EQ(made->qorvaID(), c.extra.value(QStringLiteral("qorva_id")).toString()) << c.what;
    }
    // The oldest of two namesakes is the one found.
    EXPECT_EQ(authors->authorsWithNameComponents(zr::parsedName(QStringLiteral("José Núñez"))).first(), first);
}

// In an SQL LIKE pattern "_" stands for one character and "%" for any run of them. Used unescaped,
// "O_brien" would match the stored "Oxbrien" and "O%" would match both earlier people, so an
// import would attach its records to a stranger.
TEST_F(Authors, WildcardCharactersInANameNeverReuseAnotherPerson)
{
    const auto plain = author(QStringLiteral("Ann Oxbrien"));
    const auto underscore = authors->authorForTemporaryDictionary(
        {{QStringLiteral("lastName"), QStringLiteral("O_brien")}, {QStringLiteral("firstName"), QStringLiteral("Ann")}});
    const auto percent = authors->authorForTemporaryDictionary(
        {{QStringLiteral("lastName"), QStringLiteral("O%")}, {QStringLiteral("firstName"), QStringLiteral("Ann")}});
    ASSERT_TRUE(underscore && percent);
    EXPECT_NE(underscore, plain);
    EXPECT_NE(percent, plain);
    EXPECT_NE(percent, underscore);
    // Matching keys hold no punctuation: "O_brien" is keyed "o brien".
    EXPECT_EQ(authors->authorsWithNamePrefix(QStringLiteral("O-Bri")), AuthorList{underscore});
    // The prefix above becomes "o bri" and leaves out "Oxbrien", and "oxb" leaves out "O_brien",
    // so neither name is reachable through the other's key.
    EXPECT_EQ(authors->authorsWithNamePrefix(QStringLiteral("oxb")), AuthorList{plain});
    EXPECT_TRUE(authors->authorsWithNamePrefix(QStringLiteral("o")).isEmpty()) << "one letter is too short";
}

TEST_F(Authors, ATextOfNamesGivesItsAuthorsInOrderAndTheSameOnesAgain)
{
    // The line break after the semicolon is only spacing between names. The second call has none
    // and must still yield the same two people.
    const AuthorList made = authors->authorsForNames(QStringLiteral("Smith, J.;\n Doe, A."));
    EXPECT_EQ(namesOf(made), (QStringList{QStringLiteral("Smith, J."), QStringLiteral("Doe, A.")}));
    // The lists hold shared pointers, so equality means the same objects in the same order, not
    // merely equal names.
    EXPECT_EQ(authors->authorsForNames(QStringLiteral("Smith, J.; Doe, A.")), made)
        << "found through variants written with the authors, before any announcement was delivered";
}

// The same object is announced as added on two occasions, so whoever observes additions must cope
// with seeing one uuid twice.
TEST_F(Authors, ANewStoredAuthorIsAnnouncedTwiceTheSecondTimeWithItsName)
{
    QStringList seen;
    // The lambda writes to a local list, which is why the observer has to be removed before the
    // test returns.
    ZRNotificationCenter::defaultCenter().addObserver(this,
        zr::notificationNameForModelType(ZRModelTypeAuthor, QStringLiteral("add")), {},
        [&](const ZRNotification& n) { seen.append(std::dynamic_pointer_cast<ZRAuthor>(zr::managedObject(n))->uuid()); });
    const auto made = authors->newAuthorWithNameComponents(zr::parsedName(QStringLiteral("Ann Lee")), 0, false);
    // The notices are delivered by the main loop, so nothing is seen until it runs. It stops at
    // the second one, or after two seconds if they do not come.
    zr::test::runMainLoopUntil([&] { return seen.size() >= 2; }, std::chrono::seconds(2));
    ZRNotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
    EXPECT_EQ(seen, (QStringList{made->uuid(), made->uuid()}));
    // The last argument decides between a stored author (false, as above) and a temporary one
    // (true).
    const auto temporary = authors->newAuthorWithNameComponents(zr::parsedName(QStringLiteral("Ann Lee")), 0, true);
    EXPECT_TRUE(temporary->temporary());
}

// Eight threads look up the same two people at once, 24 look-ups in all. Finding and creating must
// act as one step: if two threads could both miss the name and then both insert, there would be
// more than two rows.
TEST_F(Authors, ConcurrentImportersOfOnePersonEndWithOneAuthor)
{
    std::vector<std::thread> importers;
    std::atomic<int> started{0};
    QList<std::shared_ptr<ZRAuthor>> found[8];
    for (int i = 0; i < 8; ++i) {
        importers.emplace_back([&, i] {
            ++started;
            // Each thread waits here until all eight have started. Without that the first could
            // finish before the last begins, and the look-ups would hardly overlap.
            while (started.load() < 8)
                std::this_thread::yield();
            // The repeated name shows that a thread finds again what it, or another thread, has
            // just made. Each thread appends to its own list only, so the lists need no lock.
            for (const char* name : {"Grace Hopper", "Alan Turing", "Grace Hopper"})
                found[i].append(authors->authorForTemporaryDictionary(zr::parsedName(QString::fromUtf8(name))));
        });
    }
    // The main thread is blocked in join() and runs no loop meanwhile, so the look-ups must be
    // able to finish without anything being delivered there.
    for (std::thread& importer : importers)
        importer.join();
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Author")), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM NameVariant")), 2);
    // Every thread must hold the same objects as the first one, with the third answer identical to
    // the first, not just authors of equal names.
    for (const auto& list : found)
        EXPECT_EQ(list, (QList<std::shared_ptr<ZRAuthor>>{found[0].at(0), found[0].at(1), found[0].at(0)}));
}

TEST_F(Authors, AStoredCopyTurnsItsTemporaryIdentifiersIntoSyncEvents)
{
    // A temporary author has nowhere to store outside identifiers and carries them in two
    // dictionaries. Making the stored copy turns them into lasting ones and empties the property
    // dictionary.
    const auto temporary = authors->newTemporaryAuthor();
    temporary->setLastName(QStringLiteral("Lee"));
    temporary->setTempPropertyDict({{QStringLiteral("com.example.id"), QStringLiteral("ID-7")}});
    temporary->setTempURLDict({{QStringLiteral("com.example.url"), QStringLiteral("https://example.org/lee")}});
    const auto copy = authors->createPersistentCopy(temporary);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->externalIDForSource(QStringLiteral("com.example.id")), QStringLiteral("ID-7"));
    EXPECT_EQ(copy->externalURLForSource(QStringLiteral("com.example.url")), QStringLiteral("https://example.org/lee"));
    EXPECT_TRUE(copy->tempPropertyDict().isEmpty());
    // The copy already belongs to this library, so asking for its equivalent gives back the copy
    // itself.
    EXPECT_EQ(authors->findOrCreateEquivalent(copy), copy);
}

// The copy's row is written whole by its insert: name parts and the names
// made of them, with no second write to fill them in.
TEST_F(Authors, AStoredCopyWritesItsNamesWithItsInsert)
{
    const auto temporary = authors->newTemporaryAuthor();
    temporary->setLastName(QStringLiteral("Lovelace"));
    temporary->setFirstName(QStringLiteral("Ada"));
    // Opened once the temporary author is complete, so the trace holds just the statements of
    // making the copy.
    zr::test::storage::StatementTrace trace(store->db());
    const auto copy = std::dynamic_pointer_cast<ZRAuthor>(authors->createPersistentCopy(temporary));
    ASSERT_TRUE(copy);
    EXPECT_EQ(trace.count(QStringLiteral("INSERT INTO Author")), 1);
    EXPECT_EQ(trace.count(QStringLiteral("UPDATE Author")), 0) << trace.statements().join(u'\n').toStdString();
    // Checks the row and not only the object: the composed name has to be in the database although
    // no UPDATE was issued.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Author WHERE uuid = '%1' AND surname = 'Lovelace' AND "
                                   "prename = 'Ada' AND standard_name = 'Lovelace, Ada'")
                        .arg(copy->uuid())),
        1);
    EXPECT_EQ(copy->standard_name(), QStringLiteral("Lovelace, Ada"));
}

// A person found for an import's description is made once: its row, one
// name variant registered without looking for one (its uuid is new), and no
// second registration when its add notice arrives, here or on another thread.
TEST_F(Authors, ANewAuthorForADescriptionRegistersItsNameOnceWithoutLookingItUp)
{
    // Each pass uses a name of its own. With one name for both, the second pass would find the
    // first pass's author and never reach the creating path.
    for (const bool elsewhere : {false, true}) {
        SCOPED_TRACE(elsewhere ? "stored on another thread" : "stored on the main thread");
        const QString name = elsewhere ? QStringLiteral("Mary Somerville") : QStringLiteral("Caroline Herschel");
        zr::test::storage::StatementTrace trace(store->db());
        std::shared_ptr<ZRAuthor> made;
        const auto find = [&] { made = authors->authorForTemporaryDictionary(zr::parsedName(name)); };
        if (elsewhere)
            std::thread(find).join();
        else
            find();
        ASSERT_TRUE(made);
        // The add notice is handled later, on the main thread. The counts below mean something
        // only once that has happened, since a second registration would come from there.
        zr::drainDispatch(std::chrono::seconds(5));
        EXPECT_EQ(trace.count(QStringLiteral("INSERT INTO NameVariant")), 1);
        // The text is the beginning of the query that looks for an existing variant. The row count
        // that follows makes sure that leaving the query out did not leave the variant out too.
        EXPECT_EQ(trace.count(QStringLiteral("SELECT * FROM NameVariant WHERE (type = ? AND object_id = ?")), 0)
            << trace.statements().join(u'\n').toStdString();
        EXPECT_EQ(
            count(QStringLiteral("SELECT count(*) FROM NameVariant WHERE object_id = '%1'").arg(made->uuid())), 1);
        // Found again by that name, not made a second time.
        EXPECT_EQ(authors->authorForTemporaryDictionary(zr::parsedName(name)), made);
    }
}

// A copy stored under a uuid made for it has no stored outside identifiers,
// so asking for them reads nothing; one set afterwards is answered. A copy
// under a uuid handed in still finds what is stored for that uuid.
TEST_F(Authors, AFreshCopyKnowsItHasNoStoredIdentifiersUntilOneIsSet)
{
    // No uuid is handed in, so the copy gets a new one, under which nothing can have been stored
    // yet.
    const auto fresh = authors->createPersistentCopy(authors->newTemporaryAuthor());
    ASSERT_TRUE(fresh);
    {
        // Kept in a block of its own, so the trace ends before the later steps, which do read from
        // the library.
        zr::test::storage::StatementTrace trace(store->db());
        EXPECT_TRUE(fresh->externalIDs().isEmpty());
        EXPECT_TRUE(fresh->externalURLs().isEmpty());
        EXPECT_TRUE(fresh->repositoryIDs().isEmpty());
        EXPECT_TRUE(fresh->qorvaID().isEmpty());
        EXPECT_EQ(trace.count(QStringLiteral("SELECT")), 0) << trace.statements().join(u'\n').toStdString();
    }
    // Knowing that nothing is stored must not outlive the first setter, or the value set here
    // would be answered as empty.
    fresh->setExternalID(QStringLiteral("ID-1"), QStringLiteral("com.example.id"));
    EXPECT_EQ(fresh->externalIDForSource(QStringLiteral("com.example.id")), QStringLiteral("ID-1"));
    fresh->setQorvaID(QStringLiteral("Q-7"));
    EXPECT_EQ(fresh->qorvaID(), QStringLiteral("Q-7"));
    // Read from the library again once the caches are gone.
    fresh->clearCaches();
    EXPECT_EQ(fresh->qorvaID(), QStringLiteral("Q-7"));

    // Identifiers left behind under a uuid (its row gone) belong to a copy
    // that is handed that uuid again.
    const QString uuid = fresh->uuid();
    // Removes only the author's row. The identifiers stored under its uuid stay, which is the
    // state the next copy has to recognize.
    ASSERT_TRUE(store->executeSQL(QStringLiteral("DELETE FROM Author WHERE uuid = ?"), {uuid}));
    // The map would otherwise still hold the old object under this uuid.
    authors->objectMap().removeObject(fresh);
    // With a uuid handed in, the shortcut for fresh copies must not apply: the identifiers set
    // above have to be read and answered.
    const auto again = authors->createPersistentCopy(authors->newTemporaryAuthor(), uuid);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->externalIDForSource(QStringLiteral("com.example.id")), QStringLiteral("ID-1"));
    EXPECT_EQ(again->qorvaID(), QStringLiteral("Q-7"));
}

// An author an import makes from a description is stored as the stored copy
// of a temporary author made from it would be: the same row, name forms and
// identifier lists included.
TEST_F(Authors, AnAuthorMadeFromADescriptionHasTheRowOfACopyOfATemporaryOne)
{
    // Lays extra columns over the parsed name parts; where a key is in both, the extra value wins.
    const auto described = [](const QString& name, const QVariantMap& extra) {
        QVariantMap description = zr::parsedName(name);
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            description.insert(it.key(), it.value());
        return description;
    };
    // The names cover what is easily composed differently on two paths: particles, a suffix,
    // initials, the comma form and an institution without a first name. The remaining entries add
    // plain columns, a section and a list of links.
    const QList<QVariantMap> descriptions{
        described(QStringLiteral("Ludwig van Beethoven"), {}),
        described(QStringLiteral("Martin Luther King, Jr."), {}),
        described(QStringLiteral("J. R. R. Tolkien"), {}),
        described(QStringLiteral("de la Fontaine, Jean"), {}),
        {{ZRLastNameKey, QStringLiteral("World Health Organization")}, {ZRInstitutionalKey, true}},
        described(QStringLiteral("Ada Lovelace"),
            {{QStringLiteral("email"), QStringLiteral("ada@example.org")},
                {QStringLiteral("affiliation"), QStringLiteral("Analytical Society")}}),
        described(QStringLiteral("Émilie du Châtelet"), {{QStringLiteral("subsection"), QStringLiteral("lab")}}),
        described(QStringLiteral("Grace Hopper"),
            {{QStringLiteral("tempURLDict"),
                QVariantMap{{QStringLiteral("homepage"), QStringLiteral("https://example.org/g")}}}}),
    };
    // Reads an author's row without the columns that differ between any two rows: row id, uuid and
    // times. Unless exactly one row is found the result is an empty map, which the caller must
    // rule out.
    const auto row = [&](const QString& uuid) {
        const auto rows = store->executeQuery(QStringLiteral("SELECT * FROM Author WHERE uuid = ?"), {uuid});
        QVariantMap values = rows && rows->size() == 1 ? rows->first() : QVariantMap();
        for (const char* key : {"ROWID", "uuid", "created_at", "updated_at"})
            values.remove(QString::fromLatin1(key));
        // No extensible properties are stored as NULL or as an empty map.
        const QString extensible = QStringLiteral("extensible_properties");
        // take() removes the packed bytes from the row, and the unpacked map replaces them if it
        // has entries. The comparison then rests on the properties and not on how they were
        // packed.
        const QVariantMap properties = zr::dictionaryWithGzippedData(values.take(extensible).toByteArray());
        if (!properties.isEmpty())
            values.insert(extensible, properties);
        return values;
    };
    for (const QVariantMap& description : descriptions) {
        SCOPED_TRACE(description.value(ZRLastNameKey).toString().toStdString());
        // Made before the copy is stored. In the other order the look-up by name could answer with
        // the copy, and the row would be compared with itself.
        const auto made = authors->authorForTemporaryDictionary(description);
        ASSERT_TRUE(made);
        const auto temporary = authors->newTemporaryAuthor();
        temporary->setValuesFromDictionaryRepresentation(description);
        const auto copy = std::dynamic_pointer_cast<ZRAuthor>(authors->createPersistentCopy(temporary));
        ASSERT_TRUE(copy);
        ASSERT_NE(made, copy);
        const QVariantMap expected = row(copy->uuid());
        // The loop below would pass without checking anything if the expected row were empty.
        ASSERT_FALSE(expected.isEmpty());
        const QVariantMap got = row(made->uuid());
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            EXPECT_EQ(got.value(it.key()), it.value())
                << it.key().toStdString() << ": " << zr::storage::descriptionOfValue(got.value(it.key())).toStdString()
                << " against " << zr::storage::descriptionOfValue(it.value()).toStdString();
        // The loop goes through the expected columns only; comparing the keys also catches a
        // column that only the made author has.
        EXPECT_EQ(got.keys(), expected.keys());
        // And the same in memory.
        QVariantMap inMemory = made->dictionaryRepresentation();
        QVariantMap copied = copy->dictionaryRepresentation();
        // The loop runs over pointers so that the keys are removed from the two maps themselves
        // and not from copies of them.
        for (QVariantMap* values : {&inMemory, &copied}) {
            for (const char* key : {"ROWID", "uuid", "created_at", "updated_at", "extensible_properties"})
                values->remove(QString::fromLatin1(key));
        }
        EXPECT_EQ(zr::storage::descriptionOfValue(inMemory), zr::storage::descriptionOfValue(copied));
        EXPECT_EQ(made->standard_name(), copy->standard_name());
        EXPECT_EQ(made->externalURLs().size(), copy->externalURLs().size());
    }
}

// A copy that other records are linked to before its row is written: it is in
// the map at once, has no row until its one save, and that save inserts the
// whole row, with what was set meanwhile, without a second write.
TEST_F(Authors, AnUnsavedCopyIsFoundAtOnceAndWrittenWholeByItsOneSave)
{
    const auto temporary = authors->newTemporaryAuthor();
    temporary->setLastName(QStringLiteral("Noether"));
    // One property is set before the copy is made and another after. Finding both in the row shows
    // that the insert writes the state at the time of saving, not the state at the time of
    // copying.
    temporary->setExtensiblePropertyValue(QStringLiteral("kept"), QStringLiteral("kept"));
    const auto copy = authors->unsavedPersistentCopy(temporary);
    ASSERT_TRUE(copy);
    // The copy counts as a stored author already, although it has no row id yet. Code that tells
    // the two kinds apart by temporary() will therefore take it for a stored one.
    EXPECT_FALSE(copy->temporary());
    EXPECT_FALSE(copy->rowUID());
    // The map must answer it before there is a row, so that other records can be linked to it by
    // uuid in the meantime.
    EXPECT_EQ(authors->objectWithUUID(copy->uuid()), copy);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Author WHERE uuid = '%1'").arg(copy->uuid())), 0);
    copy->setExtensiblePropertyValue(QStringLiteral("late"), QStringLiteral("late"));
    {
        zr::test::storage::StatementTrace trace(store->db());
        ASSERT_TRUE(authors->saveUnsavedPersistentCopy(copy));
        EXPECT_EQ(trace.count(QStringLiteral("INSERT INTO Author")), 1);
        EXPECT_EQ(trace.count(QStringLiteral("UPDATE Author")), 0);
    }
    const auto rows = store->executeQuery(
        QStringLiteral("SELECT surname, extensible_properties AS p FROM Author WHERE uuid = ?"), {copy->uuid()});
    ASSERT_TRUE(rows && rows->size() == 1);
    EXPECT_EQ(rows->first().value(QStringLiteral("surname")).toString(), QStringLiteral("Noether"));
    // The flag tells bytes that could not be unpacked from a map that is really empty; both would
    // otherwise look the same.
    bool ok = false;
    const QVariantMap stored
        = zr::dictionaryWithGzippedData(rows->first().value(QStringLiteral("p")).toByteArray(), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(stored.value(QStringLiteral("kept")), QStringLiteral("kept"));
    EXPECT_EQ(stored.value(QStringLiteral("late")), QStringLiteral("late"));
}

TEST_F(Authors, AnAuthorOfAnotherLibraryIsMatchedByNameUnlessItsSectionDiffers)
{
    const auto here = author(QStringLiteral("Ann Lee"));
    // A second library with a file of its own, so the author made in it has a uuid and a row that
    // mean nothing here. Only its name can lead to the local one.
    const auto elsewhere = libraryCoordinator(QStringLiteral("other.db"));
    const auto theirs = controllerOf<ZRAuthorsController>(elsewhere, ZRAuthorsController::controllerClassName)
                            ->newAuthorWithNameComponents(zr::parsedName(QStringLiteral("Ann Lee")), 0, false);
    theirs->setEmail(QStringLiteral("ann@lee.org"));
    // The local Ann Lee is answered, and her empty address is filled from the other object, where
    // it was set without being saved.
    EXPECT_EQ(authors->findOrCreateEquivalent(theirs), here);
    EXPECT_EQ(here->email(), QStringLiteral("ann@lee.org")) << "an empty column filled";
    // Asked for within a section the local namesake is not in, the same person becomes a new
    // author here, with that section and the same name.
    const auto sectioned
        = std::dynamic_pointer_cast<ZRAuthor>(authors->findOrCreateEquivalent(theirs, QStringLiteral("online--s")));
    ASSERT_TRUE(sectioned);
    EXPECT_NE(sectioned, here);
    EXPECT_EQ(sectioned->subsection(), QStringLiteral("online--s"));
    EXPECT_EQ(sectioned->standard_name(), QStringLiteral("Lee, Ann"));
}

// --- Merging

TEST_F(Authors, TheSurvivorIsTheOwnRecordThenMailThenTheLongestNameThenTheOldest)
{
    // Two authors share one name, so that age alone can decide between them. The record that
    // should win over all, the own one, is made last and has a short name and no address, so no
    // lower rule favours it.
    const auto older = author(QStringLiteral("Jan Berg"));
    const auto plain = author(QStringLiteral("Jan Berg"));
    const auto longer = author(QStringLiteral("Jan Hendrik Berg"));
    const auto mailed = author(QStringLiteral("J. Berg"));
    mailed->setEmail(QStringLiteral("j@berg.nl"));
    const auto own = author(QStringLiteral("J. Berg"));
    own->setIs_me(true);
    struct Case {
        AuthorList candidates;
        std::shared_ptr<ZRAuthor> survivor;
    };
    // Each of the first four cases drops the winner of the one before, so the next rule has to
    // decide: own record, then mail address, then longest name, then age. The last two hold the
    // same pair in both orders, so the place in the list cannot matter.
    const Case cases[] = {
        {{plain, own, longer, mailed}, own},
        {{plain, longer, mailed}, mailed},
        {{plain, longer}, longer},
        {{plain, older}, older},
        {{older, plain}, older},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZRAuthorsController::preferredAuthorForMerge(c.candidates), c.survivor)
            << namesOf(c.candidates).join(QLatin1Char('/')).toStdString();
    // No candidates give a null author, which callers have to expect.
    EXPECT_FALSE(ZRAuthorsController::preferredAuthorForMerge({}));
}

TEST_F(Authors, MergingMovesLinksVariantsAndFreeSyncEventsKeepsTheOwnMarkAndCountsDistinctPublications)
{
    const auto shared = publication();
    const auto other = publication();
    // The same person written three ways, through the name parser.
    const AuthorList spellings = authors->authorsForNames(QStringLiteral("van Berg, J.; Jan van Berg; J. van Berg"));
    ASSERT_EQ(spellings.size(), 3);
    ASSERT_EQ(spellings.at(0), spellings.at(2)) << "\"van Berg, J.\" and \"J. van Berg\" are one standard name";
    const auto initial = spellings.at(0);
    const auto full = spellings.at(1);
    ASSERT_NE(initial, full);
    initial->setIs_me(true);
    ASSERT_TRUE(initial->save());
    // After the merge the survivor has three links: author and editor of the shared publication,
    // and author of the other one. Its count must still be 2.
    link(full, shared, 0, 0);
    link(initial, shared, 1, 0);
    link(initial, other, 0, 3);
    // The first source is free on the survivor, so that identifier moves over. The second is taken
    // there, so the survivor keeps "B-2" and "B-1" is not added beside it.
    initial->setExternalID(QStringLiteral("A-1"), QStringLiteral("com.example.a"));
    initial->setExternalID(QStringLiteral("B-1"), QStringLiteral("com.example.b"));
    full->setExternalID(QStringLiteral("B-2"), QStringLiteral("com.example.b"));
    AnnouncementRecorder updated({zr::notificationNameForModelType(ZRModelTypePublication, QStringLiteral("update"))});

    // The survivor is named by the caller here. It therefore wins over the own record, and the
    // mark has to move to it or the library would lose its user.
    const auto survivor = authors->mergeAuthors({initial}, full);
    EXPECT_EQ(survivor, full);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Author")), 1);
    EXPECT_TRUE(full->is_me());
    EXPECT_EQ(full->publication_count(), 2) << "author and editor of one publication count it once";
    EXPECT_EQ(namesOf(authors->authorsOfType(1, shared)), QStringList{full->standard_name()});
    // The moved link keeps its position 3; merging must not reorder the people of a publication.
    EXPECT_EQ(authors->orderedAuthorsOfType(0, other).first()->priority(), 3);
    // The survivor is known by both spellings afterwards, so a later import under either name
    // finds it.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM NameVariant WHERE object_id = '%1'").arg(full->uuid())), 2);
    EXPECT_EQ(full->externalIDForSource(QStringLiteral("com.example.a")), QStringLiteral("A-1"));
    const auto sync = std::dynamic_pointer_cast<ZRSyncController>(store->controllerOfClass(QStringLiteral("ZRSyncController")));
    ASSERT_TRUE(sync);
    EXPECT_EQ(sync->syncEventsForObjectOfSubtype(10, full->uuid(), QStringLiteral("com.example.b"))->size(), 1);
    EXPECT_EQ(sync->syncEventForObjectOfSubtype(10, full->uuid(), QStringLiteral("com.example.b"))->remote_id(),
        QStringLiteral("B-2"));
    updated.waitFor(2);
    // Waiting for two events cannot show that there is no third, so the loop runs a little longer
    // before they are counted.
    zr::test::runMainLoopFor(std::chrono::milliseconds(50));
    EXPECT_EQ(updated.events().size(), 2) << "each touched publication announced once";
}

// With nobody to merge in, the call still recounts. The wrong 7 becomes 1, since one of the two
// publications is marked as deleted, and the row is read to show that the result was saved.
TEST_F(Authors, MergingOneAuthorMovesNothingAndRecountsIt)
{
    const auto ann = author(QStringLiteral("Ann Lee"));
    link(ann, publication());
    link(ann, publication({{QStringLiteral("marked_deleted"), 1}}));
    ann->setPublication_count(7);
    EXPECT_EQ(authors->mergeAuthors({ann}), ann);
    EXPECT_EQ(count(QStringLiteral("SELECT publication_count FROM Author")), 1);
}

// --- Counts, sync replay, clean-ups

// Authors checked together share what they learn of each publication, and
// each still counts only its own links to publications that count.
TEST_F(Authors, AuthorsCheckedTogetherCountTheirSharedPublicationsEachAlike)
{
    const auto live = publication();
    const auto trashed = publication({{QStringLiteral("marked_deleted"), 1}});
    const auto ann = author(QStringLiteral("Ann Lee"));
    const auto bo = author(QStringLiteral("Bo Chen"));
    for (const auto& person : {ann, bo}) {
        link(person, live);
        link(person, trashed);
    }
    link(bo, publication());
    // Both counts start out wrong, and the right ones differ, 1 for Ann and 2 for Bo. An answer
    // shared between the two by mistake would show.
    ann->setPublication_count(9);
    bo->setPublication_count(9);
    EXPECT_EQ(authors->verifyAuthorPublicationCountsForAuthors({ann, bo}), 2);
    EXPECT_EQ(ann->publication_count(), 1);
    EXPECT_EQ(bo->publication_count(), 2);
}

TEST_F(Authors, TrashingAndRestoringAPublicationRecountsItsAuthors)
{
    const auto work = publication();
    const auto ann = author(QStringLiteral("Ann Lee"));
    link(ann, work, 0);
    link(ann, work, 1);
    // Not counted because of its read_status. Ann has three links, yet her count is 1: this one is
    // left out, and the two roles at the other publication count once.
    link(ann, publication({{QStringLiteral("read_status"), 3}}));
    EXPECT_FALSE(authors->verifyAuthorPublicationCount(ann));
    EXPECT_EQ(ann->publication_count(), 1);
    const ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    // First trashed, which takes the count to 0, then restored, which brings it back to 1.
    for (const auto& [trashed, expected] : {std::pair{1, 0}, std::pair{0, 1}}) {
        work->setValue(trashed, QStringLiteral("marked_deleted"));
        ASSERT_TRUE(work->save());
        // The recount is driven by this notice and handled in the main loop. The new mark is saved
        // before it is posted, so that a recount from the rows sees it.
        zr::postNotificationForUpdatingManagedObject(center, work, QStringLiteral("marked_deleted"));
        zr::test::runMainLoopUntil([&] { return ann->publication_count() == expected; }, std::chrono::seconds(2));
        EXPECT_EQ(count(QStringLiteral("SELECT publication_count FROM Author")), expected) << "trashed " << trashed;
    }
    std::vector<float> fractions;
    // With one author the progress function is called once, with 0.0. The fraction is what lies
    // behind, so a caller cannot wait for 1.0 as the sign that the work is done.
    EXPECT_EQ(authors->verifyAuthorPublicationCounts([&](float f) { fractions.push_back(f); }), 1);
    EXPECT_EQ(fractions, std::vector<float>{0.0f});
}

TEST_F(Authors, PublicationsAddedTogetherHaveTheirAuthorsRecountedOnceTheNoticesAreDelivered)
{
    const auto ann = author(QStringLiteral("Ann Lee"));
    const auto bob = author(QStringLiteral("Bob Ray"));
    const auto cid = author(QStringLiteral("Cid Moe"));
    // Three publications to be announced together, the last of them in the trash. Ann is linked to
    // all three and to the first one twice, which makes 2 when counted rightly.
    const QList<std::shared_ptr<ZRPublication>> burst
        = {publication(), publication(), publication({{QStringLiteral("marked_deleted"), 1}})};
    const auto later = publication();
    for (const auto& work : burst)
        link(ann, work);
    link(ann, burst[0], 1);
    link(bob, burst[1], 1);
    link(bob, later);
    link(cid, later);
    link(cid, publication());
    // Whatever the making of these rows announced has been handled; then the
    // stored counts are all made wrong, so only a recount mends one.
    zr::test::runMainLoopFor(std::chrono::milliseconds(100));
    for (const auto& person : {ann, bob, cid}) {
        person->setPublication_count(9);
        ASSERT_TRUE(person->save());
    }
    // Asks the row and not the object, so a count passes only once it has been saved.
    const auto stored = [&](const std::shared_ptr<ZRAuthor>& person) {
        return count(QStringLiteral("SELECT publication_count FROM Author WHERE uuid = '%1'").arg(person->uuid()));
    };
    const ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    for (const auto& work : burst)
        zr::postNotificationForAddingManagedObject(center, work);
    // Waits for Ann alone and then expects Bob to be right as well, since the whole burst is
    // handled by one recount.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return stored(ann) != 9; }, std::chrono::seconds(5)));
    EXPECT_EQ(stored(ann), 2) << "one count per live publication, whatever the roles";
    // One of Bob's two publications has not been announced. An announcement picks the authors to
    // recount, but each is then counted in full.
    EXPECT_EQ(stored(bob), 2);
    zr::test::runMainLoopFor(std::chrono::milliseconds(50));
    EXPECT_EQ(stored(cid), 9) << "none of its publications was announced";

    // A publication added after that recount is counted by the next one.
    zr::postNotificationForAddingManagedObject(center, later);
    // The first recount must not have used up the mechanism: a notice that comes later has to
    // start another one.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return stored(cid) != 9; }, std::chrono::seconds(5)));
    EXPECT_EQ(stored(cid), 2);
}

// During a sync, rows change without passing through this controller. The replay calls correct the
// index one link at a time, and counts and announcements are left until the sync ends, so each
// touched object is refreshed once however many of its links changed.
TEST_F(Authors, ASyncReplaysLinkChangesAndRefreshesWhatTheyTouchedWhenItEnds)
{
    const auto work = publication();
    const auto ann = author(QStringLiteral("Ann Lee"));
    const auto bob = author(QStringLiteral("Bob Ray"));
    const auto annLink = link(ann, work);
    // Asking once makes sure the index is in place before the sync begins, so the replay has to
    // change it and cannot simply rely on a later first load.
    ASSERT_EQ(authors->allOrderedAuthorsForPublication(work).size(), 1);
    ZRNotificationCenter::defaultCenter().post(ZRRemoteLibraryManagerSyncStarted);
    ASSERT_TRUE(authors->isReplayingSync());

    // A row the merge wrote behind the controller's back, then replayed.
    auto merged = ZRManagedObject::newObject<ZROrderedAuthor>(store);
    // Made without a controller, as a row would be that somebody else wrote.
    merged->setAuthor_id(bob->uuid());
    merged->setObject_id(work->uuid());
    merged->setPriority(1);
    // Naming the base class calls its save() directly and skips any override, so the row is
    // written without the link being filed. The next check confirms that the index still knows one
    // link.
    ASSERT_TRUE(merged->ZRManagedObject::save());
    EXPECT_EQ(authors->allOrderedAuthorsForPublication(work).size(), 1);
    authors->ensureMappingRecordCurrent(merged);
    // A deletion replayed for a link the index does not hold must leave everything as it is.
    authors->ensureMappingRecordUUIDNotCached(QStringLiteral("unknown"));
    EXPECT_EQ(namesOf(authors->authorsOfType(0, work)), (QStringList{ann->standard_name(), bob->standard_name()}));
    // The known row read again with another position replaces its entry.
    auto moved = ZRManagedObject::newObject<ZROrderedAuthor>(store, nullptr, annLink->uuid());
    moved->setAuthor_id(ann->uuid());
    moved->setObject_id(work->uuid());
    moved->setPriority(5);
    authors->ensureMappingRecordCurrent(moved);
    EXPECT_EQ(namesOf(authors->authorsOfType(0, work)), (QStringList{bob->standard_name(), ann->standard_name()}));

    // Set up before the sync ends, because the announcements held back until then are the ones to
    // be counted.
    AnnouncementRecorder updates({zr::notificationNameForModelType(ZRModelTypeAuthor, QStringLiteral("update")),
        zr::notificationNameForModelType(ZRModelTypePublication, QStringLiteral("update"))});
    ZRNotificationCenter::defaultCenter().post(ZRRemoteLibraryManagerSyncFinished);
    EXPECT_FALSE(authors->isReplayingSync());
    updates.waitFor(3);
    zr::test::runMainLoopFor(std::chrono::milliseconds(50));
    EXPECT_EQ(updates.events().size(), 3) << "ann, bob and the publication, once each";
    EXPECT_EQ(bob->publication_count(), 1);

    // A replayed deletion outside a sync changes nothing.
    authors->ensureMappingRecordUUIDNotCached(merged->uuid());
    EXPECT_EQ(authors->allOrderedAuthorsForPublication(work).size(), 2);
}

TEST_F(Authors, OnlyOrphansAreCountedAndDeletedAsOrphans)
{
    const auto linked = author(QStringLiteral("Ann Lee"));
    link(linked, publication());
    EXPECT_EQ(authors->countOfOrphanedAuthors(), 0);
    EXPECT_FALSE(authors->countOfOrphanedAuthorsIsGreaterThan(0));
    const auto orphan = author(QStringLiteral("Bob Ray"));
    EXPECT_TRUE(authors->countOfOrphanedAuthorsIsGreaterThan(0));
    EXPECT_FALSE(authors->countOfOrphanedAuthorsIsGreaterThan(1));
    // The largest unsigned limit would turn into -1 if it were passed on as a signed number, and
    // one orphan would then count as more than that.
    EXPECT_FALSE(authors->countOfOrphanedAuthorsIsGreaterThan(std::numeric_limits<quint64>::max()));

    struct Case {
        std::shared_ptr<ZRAuthor> author;
        bool deleted;
        qint64 code;
    };
    // Each refusal has its own code: 2 for an author who still has a link, 1 for a temporary one.
    // The orphan is deleted and leaves the code at 0.
    const Case cases[] = {{linked, false, 2}, {authors->newTemporaryAuthor(), false, 1}, {orphan, true, 0}};
    for (const Case& c : cases) {
        // A new error for each case, so a code left by an earlier refusal cannot be taken for the
        // result of this one.
        ZRError error;
        EXPECT_EQ(authors->deleteOrphanedAuthor(c.author, &error), c.deleted);
        EXPECT_EQ(error.code(), c.code);
        if (c.code) {
            EXPECT_EQ(error.domain(), ZRAuthorsControllerErrorDomain);
        }
    }
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Author")), 1);
}

TEST_F(Authors, DuplicateLinkRowsGoInBatchesKeepingTheNewestOfEach)
{
    const auto work = publication();
    const auto ann = author(QStringLiteral("Ann Lee"));
    link(ann, work, 0);
    link(ann, work, 1);
    // Adds 2500 rows, 1250 for each role. Their uuids begin with "0-", and the hyphen sorts before
    // digits and letters, so the two links saved above stay the newest of their roles.
    ASSERT_TRUE(store->executeSQL(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2500) "
        "INSERT INTO OrderedAuthor (uuid, author_id, object_id, type, priority) "
        "SELECT printf('0-%05d', i), ?, ?, i % 2, 0 FROM n"),
        {ann->uuid(), work->uuid()}));
    // The inserted rows write role 0 as 0, the saved link as no value: one role.
    const QStringList kept = zr::test::storage::rowsOf(*store,
        QStringLiteral("SELECT max(uuid) AS u FROM OrderedAuthor GROUP BY IFNULL(type, 0) ORDER BY IFNULL(type, 0)"),
        {QStringLiteral("u")});
    // Of 2502 rows two are kept and 2500 go, in batches of at most 1024: 1024, 1024 and the
    // remaining 452. The second argument is the pause between batches, none here.
    EXPECT_EQ(authors->deleteRedundantOrderedAuthorRows(1024, std::chrono::milliseconds(0)),
        (QList<qsizetype>{1024, 1024, 452}));
    EXPECT_EQ(zr::test::storage::rowsOf(*store, QStringLiteral("SELECT uuid FROM OrderedAuthor ORDER BY IFNULL(type, 0)"),
                  {QStringLiteral("uuid")}),
        kept);
}

// --- The user's own record

// My Publications finds the user's record through the coordinator's authors controller.
TEST_F(Authors, TheControllerIsTheLibrarysOwnerSourceForMyPublications)
{
    // The controller is fetched by its class name and used only through the owner interface, as a
    // caller would that does not know the controller's own type.
    const auto owner
        = std::dynamic_pointer_cast<ZRLibraryOwnerSource>(store->controllerOfClass(QStringLiteral("ZRAuthorsController")));
    ASSERT_TRUE(owner);
    // me() makes the record when there is none yet, while meIfSet() only answers an existing one.
    // Asking the second afterwards shows that the first has really set it.
    const auto own = owner->me();
    ASSERT_TRUE(own);
    EXPECT_EQ(own, authors->meIfSet());
}

TEST_F(Authors, TheOwnRecordIsMadeOnceAndTheMarkMovesToOneAuthorOnly)
{
    EXPECT_FALSE(authors->meIfSet());
    const auto own = authors->me();
    ASSERT_TRUE(own);
    // A second call answers the record made by the first; the single row read next confirms that
    // no other was stored.
    EXPECT_EQ(authors->me(), own);
    EXPECT_EQ(zr::test::storage::rowsOf(*store, QStringLiteral("SELECT is_me, label FROM Author"),
                  {QStringLiteral("is_me"), QStringLiteral("label")}),
        QStringList{QStringLiteral("1|4")});

    const auto other = author(QStringLiteral("Bea Wu"));
    // Marked as an institution on purpose: the user is a person, so becoming the own record must
    // clear this.
    other->setInstitutional(true);
    authors->setMeAuthor(other);
    EXPECT_EQ(authors->meIfSet(), other);
    EXPECT_FALSE(other->institutional());
    // Rows come in the order they were made, the former own record first. It must have lost both
    // the mark and its label, and the new one must have gained both.
    EXPECT_EQ(zr::test::storage::rowsOf(*store, QStringLiteral("SELECT IFNULL(is_me, 0) AS m, IFNULL(label, 0) AS l FROM Author ORDER BY ROWID"),
                  {QStringLiteral("m"), QStringLiteral("l")}),
        (QStringList{QStringLiteral("0|0"), QStringLiteral("1|4")}));

    // Sets a second mark past setMeAuthor(), which would have taken it from the other author. The
    // clean-up then has to bring the two marked rows back to one.
    own->setIs_me(true);
    ASSERT_TRUE(own->save());
    authors->ensureNoDoppelganger();
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Author WHERE is_me = 1")), 1);
}

TEST_F(Authors, ACardGivesACopyWithItsOrganizationAndWorkAddressAsAffiliation)
{
    struct Case {
        const char* org;
        const char* affiliation;
    };
    // The same card with and without an organization. Without one the affiliation starts at the
    // city, with no leading comma.
    const Case cases[] = {{"ORG:Acme Labs\n", "Acme Labs, Lyon, FR"}, {"", "Lyon, FR"}};
    for (const Case& c : cases) {
        // The home address comes first and is marked as preferred, yet the work address must be
        // used. Only its city and country go into the affiliation, the country in capitals, while
        // the street and the postal code are left out.
        const QByteArray text = QByteArray("BEGIN:VCARD\nVERSION:3.0\nN:Berg;Jan;;Dr.;\nNICKNAME:Janneke\n") + c.org
            + "ADR;TYPE=home,pref:;;1 Home St;Paris;;;fr\nADR;TYPE=work:;;2 Rue;Lyon;;69000;fr\nEND:VCARD\n";
        const std::optional<ZRContactCard> card = zr::contacts::cardFromVCard(text);
        ASSERT_TRUE(card);
        const auto made = authors->newAuthorFromContactCard(*card);
        ASSERT_TRUE(made);
        EXPECT_EQ(made->affiliation(), QString::fromUtf8(c.affiliation));
        EXPECT_EQ(made->pre_title(), QStringLiteral("Dr."));
        EXPECT_EQ(made->standard_name(), QStringLiteral("Berg, Jan"));
    }
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Author")), 3) << "the matched author stays, one copy per card";
}

} // namespace
