/*
 * Checks how the sync controller keeps identifiers, URLs and subsections as SyncEvent rows, and
 * how objects are found by them. Values go in through the objects' setters or through the
 * controller; a test then reads the rows by SQL, or asks the publications controller which object
 * owns an identifier. Objects also cache their rows, so several tests write behind a cache to see
 * when it is used and when it is refreshed. The last groups cover removal with the owner and the
 * mapping between source ids and property names.
 */
#include "ZRFoundation/controllers/sync/ZRSyncController.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/model/object/ZRSyncEvent.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "tests/controllers/LibraryControllerTestSupport.h"

#include <gtest/gtest.h>

using namespace zr::test::controllers;
using namespace zr::test::storage;

namespace {

// Holds a fresh library with its sync controller and its publications controller. Both work on the
// same store, so rows written through one can be found through the other.
class SyncEvents : public ::testing::Test {
protected:
    // Runs once before the tests of the suite, so that the class is registered by the time SetUp()
    // asks the store for it by name.
    static void SetUpTestSuite() { registerStandInPublicationsController(); }
    void SetUp() override
    {
        store = libraryCoordinator();
        sync = controllerOf<ZRSyncController>(store, QStringLiteral("ZRSyncController"));
        publications = store->controllerOfClass(QStringLiteral("ZRPublicationsController"));
        ASSERT_TRUE(sync && publications);
    }

    // Rows of an owner as "remote_id|source_id", newest first.
    QStringList rowsOf(const QString& owner)
    {
        // The qualified name is needed: inside the class a plain rowsOf would mean this method,
        // which takes a single argument. Sorting by ROWID descending puts the newest row first.
        return zr::test::storage::rowsOf(*store,
            QStringLiteral("SELECT remote_id, source_id FROM SyncEvent WHERE device_id = '%1' ORDER BY ROWID DESC")
                .arg(owner),
            {QStringLiteral("remote_id"), QStringLiteral("source_id")});
    }

    std::shared_ptr<TestStoreCoordinator> store;
    std::shared_ptr<ZRSyncController> sync;
    std::shared_ptr<ZRManagedObjectsController> publications;
};

// --- The registration rule of each subtype

struct RegisterCase {
    // One run of writes for a single owner, with the rows it must leave. The name becomes part of
    // the test's name, so it has to be unique and made of letters and digits.
    const char* name;
    qint32 subtype;
    // Writes in order, each "value|source" ("" for an empty value).
    std::vector<std::pair<const char*, const char*>> writes;
    // The rows afterwards, newest first.
    QStringList rows;
    // Whether the surviving row is the first write's row (same uuid).
    bool sameRow;
};

// Takes the library from the fixture and the case from the parameter interface, so each case
// starts with an empty store of its own.
class RegistrationRule : public SyncEvents, public ::testing::WithParamInterface<RegisterCase> { };

TEST_P(RegistrationRule, KeepsTheRowsTheSubtypeAllows)
{
    const RegisterCase& c = GetParam();
    QString firstUUID;
    std::shared_ptr<ZRSyncEvent> last;
    // last keeps the answer of the final write, which is null if that write deleted the row or had
    // nothing to write. firstUUID keeps the first row made, to tell a changed row from a replaced
    // one.
    for (const auto& [value, source] : c.writes) {
        last = sync->registerSyncEventOfType(
            0, c.subtype, QStringLiteral("OWNER"), QString::fromUtf8(value), QString::fromUtf8(source));
        if (firstUUID.isEmpty() && last)
            firstUUID = last->uuid();
    }
    EXPECT_EQ(rowsOf(QStringLiteral("OWNER")), c.rows);
    // With no row left there is nothing to compare, so sameRow is not read in these cases.
    if (c.rows.isEmpty()) {
        EXPECT_FALSE(last);
        return;
    }
    ASSERT_TRUE(last);
    // Subtype 10 written with a and then b keeps its uuid, so this is true. Subtype 150 written
    // with U1 and then U2 also leaves one row, but a new one, so it is false.
    EXPECT_EQ(last->uuid() == firstUUID, c.sameRow);
}

// The subtypes differ in what counts as the same entry. Under 10 a second source adds a row, under
// 300 it takes the row over, and under 400 even an identical write replaces the row by a new one.
INSTANTIATE_TEST_SUITE_P(Subtypes, RegistrationRule,
    ::testing::Values(RegisterCase{"SameURLTwiceKeepsOneRow", 20, {{"u", "s"}, {"u", "s"}}, {"u|s"}, true},
        RegisterCase{"AnotherValueChangesTheSameRow", 10, {{"a", "s"}, {"b", "s"}}, {"b|s"}, true},
        RegisterCase{"AnEmptyValueDeletesTheRow", 0, {{"a", "s"}, {"", "s"}}, {}, false},
        RegisterCase{"AnEmptyValueWithoutARowWritesNothing", 20, {{"", "s"}}, {}, false},
        RegisterCase{"EachSourceHasItsOwnRow", 10, {{"a", "s"}, {"a", "t"}}, {"a|t", "a|s"}, false},
        RegisterCase{"TheOnlineIdFollowsItsNewSource", 300, {{"x", "s"}, {"x", "t"}}, {"x|t"}, true},
        RegisterCase{"TheOnlineIdIsOneRowWhateverTheSource", 300, {{"x", "s"}, {"y", "t"}}, {"y|t"}, true},
        RegisterCase{"ASubsectionWriteReplacesTheRow", 400,
            {{"online--readinglist", "com.halvorsek.subsection"}, {"online--readinglist", "com.halvorsek.subsection"}},
            {"online--readinglist|com.halvorsek.subsection"}, false},
        RegisterCase{"AnImportMappingReplacesTheNewestRow", 150, {{"U1", "L"}, {"U2", "L"}}, {"U2|L"}, false}),
    [](const ::testing::TestParamInfo<RegisterCase>& info) { return info.param.name; });

TEST_F(SyncEvents, ASubsectionRewriteIsANewRowAfterTheOthers)
{
    // A row of another subtype for the same owner, which the subsection writes must not touch or
    // answer.
    sync->newSyncEventOfType(0, 10, QStringLiteral("O"), QStringLiteral("isbn"), ZRExternalIDSourceISBN);
    const auto first = sync->registerSyncEventOfType(0, 400, QStringLiteral("O"), QStringLiteral("a"), {});
    const auto second = sync->registerSyncEventOfType(0, 400, QStringLiteral("O"), QStringLiteral("a"), {});
    ASSERT_TRUE(first && second);
    EXPECT_NE(second->uuid(), first->uuid());
    // The object of the replaced row may still be held by a caller; it has to say that it is
    // deleted.
    EXPECT_TRUE(first->deleted());
    EXPECT_EQ(sync->syncEventForObjectOfSubtype(400, QStringLiteral("O")), second);
}

// --- The stored road of an object's identifiers

TEST_F(SyncEvents, AStoredPublicationKeepsItsIdentifiersAsRowsAndIsFoundByThem)
{
    const auto publication = storedObject(store, QStringLiteral("Publication"));
    publication->setExternalID(QStringLiteral("978-0-262-03384-8"), ZRExternalIDSourceISBN);
    publication->setRepositoryID(QStringLiteral("12345678"), ZRRepositoryIDSourcePUBMED);
    publication->setExternalURL(QStringLiteral("https://example.org/a"), ZRExternalURLSourcePublisher);
    publication->setQorvaID(QStringLiteral("Q-1"));

    // Newest first, so the reverse of the setters above. The online id is stored with the entity
    // in front, "Publication.Q-1", while qorvaID() below gives back the bare "Q-1".
    EXPECT_EQ(rowsOf(publication->uuid()),
        (QStringList{QStringLiteral("Publication.Q-1|net.qorva"),
            QStringLiteral("https://example.org/a|com.halvorsek.tomely2.publisher"),
            QStringLiteral("12345678|gov.nih.nlm.ncbi.pubmed"), QStringLiteral("978-0-262-03384-8|org.iso.isbn")}));
    EXPECT_EQ(publication->externalIDForSource(ZRExternalIDSourceISBN), QStringLiteral("978-0-262-03384-8"));
    EXPECT_EQ(publication->repositoryIDForSource(ZRRepositoryIDSourcePUBMED), QStringLiteral("12345678"));
    EXPECT_EQ(publication->qorvaID(), QStringLiteral("Q-1"));

    EXPECT_EQ(publications->objectWithExternalID(QStringLiteral("978-0-262-03384-8")), publication);
    EXPECT_EQ(publications->objectWithRepositoryID(QStringLiteral("12345678"), ZRRepositoryIDSourcePUBMED), publication);
    // The value exists, but under the PUBMED source; a repository id matches together with its
    // source.
    EXPECT_FALSE(publications->objectWithRepositoryID(QStringLiteral("12345678"), ZRRepositoryIDSourcePMC));
    EXPECT_EQ(publications->objectsWithExternalURL(QStringLiteral("https://example.org/a")).size(), 1);
    EXPECT_EQ(publications->objectWithQorvaID(QStringLiteral("Q-1")), publication);
    EXPECT_TRUE(publications->objectExistsWithQorvaID(QStringLiteral("Q-1")));
    EXPECT_FALSE(publications->objectWithQorvaID(QString()));
}

// One pass fills every publication's ISSN from the rows: afterwards the
// answers come from the cache (rows written behind it are not read), the
// newest row of a publication wins, and one without a row caches "none".
TEST_F(SyncEvents, TheISSNCacheIsFilledForEveryPublicationInOnePass)
{
    const auto journal = std::dynamic_pointer_cast<ZRPublication>(storedObject(store, QStringLiteral("Publication")));
    const auto other = std::dynamic_pointer_cast<ZRPublication>(storedObject(store, QStringLiteral("Publication")));
    ASSERT_TRUE(journal && other);
    sync->newSyncEventOfType(0, ZRSyncEventSubtypeExternalID, journal->uuid(), QStringLiteral("0000-0001"),
        ZRExternalIDSourceISSN);
    // Inserted by SQL so that no object hears of it: 0000-0002 can reach the journal only if the
    // pass reads the rows.
    ASSERT_TRUE(store->executeSQL(QStringLiteral("INSERT INTO SyncEvent (uuid, type, subtype, device_id, remote_id, "
                                                 "source_id) VALUES ('S-newer', 0, ?, ?, '0000-0002', ?)"),
        {ZRSyncEventSubtypeExternalID, journal->uuid(), ZRExternalIDSourceISSN}));

    sync->cacheISSNForAllPublications();
    // From here on the rows contradict the cache: other gains an ISSN and the journal loses both
    // of its own. The answers below must still be those of the moment of the pass.
    ASSERT_TRUE(store->executeSQL(QStringLiteral("INSERT INTO SyncEvent (uuid, type, subtype, device_id, remote_id, "
                                                 "source_id) VALUES ('S-late', 0, ?, ?, '9999-9999', ?)"),
        {ZRSyncEventSubtypeExternalID, other->uuid(), ZRExternalIDSourceISSN}));
    ASSERT_TRUE(store->executeSQL(QStringLiteral("DELETE FROM SyncEvent WHERE device_id = ?"), {journal->uuid()}));
    EXPECT_EQ(journal->issn(), QStringLiteral("0000-0002"));
    EXPECT_TRUE(other->issn().isNull()) << "cached as none before its row was written";
}

TEST_F(SyncEvents, AForcedIdentifierAddsARowAndTheNewerOneAnswers)
{
    const auto publication = storedObject(store, QStringLiteral("Publication"));
    publication->setExternalID(QStringLiteral("old"), ZRExternalIDSourcePII);
    // The last argument forces a new row for a source that already has one, so two rows stay and
    // the look-up has to pick the newer.
    publication->setExternalID(QStringLiteral("new"), ZRExternalIDSourcePII, true);
    EXPECT_EQ(rowsOf(publication->uuid()).size(), 2);
    EXPECT_EQ(sync->externalIDForObject(publication, ZRExternalIDSourcePII), QStringLiteral("new"));
}

TEST_F(SyncEvents, AMissingIdentifierIsRefusedWithAWarning)
{
    const auto publication = storedObject(store, QStringLiteral("Publication"));
    // Must be in place before the call, since it has to catch what the call logs. The null
    // identifier shows up in the expected text as nothing between the equals sign and the comma.
    CapturedLog log;
    sync->setExternalID(QString(), ZRExternalIDSourceISBN, publication, false);
    EXPECT_TRUE(log.contains(QStringLiteral("WARNING! Unexpected ext_id = , src_id = org.iso.isbn")));
    EXPECT_TRUE(rowsOf(publication->uuid()).isEmpty());
}

TEST_F(SyncEvents, URLsAndSubsectionsOfAnObjectThatIsNotLoadedAreNotWritten)
{
    const auto publication = storedObject(store, QStringLiteral("Publication"));
    // After this the URL and the subsection are dropped, while the repository id is still written.
    // That is why exactly one row is expected, and why a caller must load the object before
    // setting the first two.
    publication->dehydrate();
    sync->setExternalURL(QStringLiteral("https://x"), ZRExternalURLSourceHomepage, publication);
    sync->setSubsection(QStringLiteral("online--readinglist"), publication);
    sync->setRepositoryID(QStringLiteral("r"), ZRRepositoryIDSourceARXIV, publication);
    EXPECT_EQ(rowsOf(publication->uuid()), QStringList{QStringLiteral("r|org.arxiv")});
}

TEST_F(SyncEvents, OnlineIdsAreFoundOnlyInTheirStoredFormAndWithTheOwnersType)
{
    const auto publication = storedObject(store, QStringLiteral("Publication"));
    // Written straight through the controller, so it lacks the "Publication." prefix that the
    // object's setter adds and the look-up expects.
    sync->newSyncEventOfType(0, 300, publication->uuid(), QStringLiteral("BARE"), ZRExternalIDSourceQorva);
    EXPECT_FALSE(publications->objectWithQorvaID(QStringLiteral("BARE")));
    // Has the prefix but type 1 in place of 0. The two look-ups disagree on such a row, so one
    // cannot stand in for the other.
    sync->newSyncEventOfType(1, 300, publication->uuid(), QStringLiteral("Publication.T"), ZRExternalIDSourceQorva);
    EXPECT_EQ(publications->objectWithQorvaID(QStringLiteral("T")), publication) << "the join ignores the type";
    EXPECT_FALSE(publications->objectExistsWithQorvaID(QStringLiteral("T"))) << "the count requires it";
}

TEST_F(SyncEvents, JoinsWithoutASourceAnswerOneObjectPerMatchingRow)
{
    const auto publication = storedObject(store, QStringLiteral("Publication"));
    publication->setExternalID(QStringLiteral("same"), ZRExternalIDSourcePII);
    publication->setExternalID(QStringLiteral("same"), ZRExternalIDSourceCAS);
    // Both rows belong to the same publication, so it is answered twice; naming a source brings it
    // down to one. Callers that want distinct objects have to name a source or remove the repeats.
    EXPECT_EQ(publications->objectsWithExternalID(QStringLiteral("same")).size(), 2);
    EXPECT_EQ(publications->objectsWithExternalID(QStringLiteral("same"), ZRExternalIDSourceCAS).size(), 1);
    EXPECT_TRUE(publications->objectsWithExternalID(QString()).isEmpty());
}

TEST_F(SyncEvents, TheExternalIDMapOfASourceNamesTheFirstOwnerOfTheEntityForEachIdentifier)
{
    const auto first = storedObject(store, QStringLiteral("Publication"));
    const auto second = storedObject(store, QStringLiteral("Publication"));
    first->setExternalID(QStringLiteral("shared"), ZRExternalIDSourcePII);
    // Forced, as the other later PII values are, so that it is added beside "shared" and does not
    // take its place.
    first->setExternalID(QStringLiteral("older"), ZRExternalIDSourcePII, true);
    second->setExternalID(QStringLiteral("shared"), ZRExternalIDSourcePII, true);
    second->setExternalID(QStringLiteral("own"), ZRExternalIDSourcePII, true);
    second->setExternalID(QStringLiteral("elsewhere"), ZRExternalIDSourceCAS);
    // An owner that is no publication, and an identifier whose owner is gone.
    const auto collection = storedObject(store, QStringLiteral("Collection"));
    collection->setExternalID(QStringLiteral("filed"), ZRExternalIDSourcePII);
    sync->newSyncEventOfType(0, ZRSyncEventSubtypeExternalID, QStringLiteral("GONE"), QStringLiteral("orphan"),
        ZRExternalIDSourcePII);

    const QHash<QString, QString> map = publications->uuidsByExternalID(ZRExternalIDSourcePII);

    // "shared" has two owners and goes to first, whose row is older. The CAS value, the
    // collection's and the one whose owner does not exist are all left out.
    EXPECT_EQ(map,
        (QHash<QString, QString>{{QStringLiteral("shared"), first->uuid()}, {QStringLiteral("older"), first->uuid()},
            {QStringLiteral("own"), second->uuid()}}));
    EXPECT_TRUE(publications->uuidsByExternalID(QStringLiteral("org.example.none")).isEmpty());
}

TEST_F(SyncEvents, ObjectsWithoutAnOnlineIdLeaveOutPrivateOnes)
{
    const auto plain = storedObject(store, QStringLiteral("Publication"));
    const auto online = storedObject(store, QStringLiteral("Publication"));
    // Has no online id either, so its privacy level of 999 is the one thing that can keep it out
    // of the answer.
    const auto hidden = storedObject(store, QStringLiteral("Publication"), {{QStringLiteral("privacy_level"), 999}});
    online->setQorvaID(QStringLiteral("O"));
    EXPECT_EQ(publications->objectsWithoutQorvaID(), ZRManagedObjectsController::ObjectList{plain});
}

TEST_F(SyncEvents, RefreshingGivesEachOwnerItsRowsAndLeavesOwnersWithoutRowsAlone)
{
    const auto publication = storedObject(store, QStringLiteral("Publication"));
    publication->setExternalID(QStringLiteral("1"), ZRExternalIDSourceISSN);
    // This first read fills the object's cache, which the rest of the test relies on.
    EXPECT_EQ(publication->externalIDs().size(), 1);
    // Written behind the object's back: its cache does not know.
    sync->newSyncEventOfType(0, 10, publication->uuid(), QStringLiteral("2"), ZRExternalIDSourceEAN);
    EXPECT_EQ(publication->externalIDs().size(), 1);

    StatementTrace trace(store->db());
    publications->refreshCachedExternalIDs();
    // Counted after the refresh and before the reads, so that any statement run by externalIDs()
    // would raise the number compared below.
    const qsizetype statements = trace.statements().size();
    EXPECT_EQ(publication->externalIDs().size(), 2);
    // The cache lists the newest row first: "2" was written after "1".
    EXPECT_EQ(publication->externalIDs().first().value(QStringLiteral("remote_id")).toString(), QStringLiteral("2"));
    EXPECT_EQ(trace.statements().size(), statements) << "the refreshed cache answers without a query";

    ASSERT_TRUE(store->executeSQL(QStringLiteral("DELETE FROM SyncEvent")));
    // With the table empty the refresh finds no owner to update, so the two old entries stay. A
    // refresh cannot be used to clear a cache.
    publications->refreshCachedExternalIDs();
    EXPECT_EQ(publication->externalIDs().size(), 2) << "an owner without rows keeps its cache";
}

TEST_F(SyncEvents, RefreshingAnotherSubtypeIsAProgrammingError)
{
    // Caught by hand and not with EXPECT_THROW, because the message has to be read: it must name
    // the subtype that was refused.
    try {
        publications->refreshCachedSyncEventsOfSubtype(30);
        FAIL() << "no exception";
    } catch (const ZRUnexpectedSyncEventSubtypeException& e) {
        EXPECT_NE(QString::fromUtf8(e.what()).indexOf(QStringLiteral("Did not expect 30")), -1);
    }
}

TEST_F(SyncEvents, ListingSinceADateFollowsTheTypeAndCreationOrder)
{
    sync->newSyncEventOfType(0, 10, QStringLiteral("A"), QStringLiteral("first"), QStringLiteral("s"));
    sync->newSyncEventOfType(1, 10, QStringLiteral("B"), QStringLiteral("second"), QStringLiteral("s"));
    sync->newSyncEventOfType(1, 20, QStringLiteral("B"), QStringLiteral("url"), QStringLiteral("s"));
    QStringList values;
    // A type of -1 means any type, and an empty date sets no limit. Subtype 20 is left out, and
    // the oldest event comes first, the opposite of rowsOf().
    for (const auto& event : sync->syncEventsOfType(-1, 10, {}))
        values.append(event->remote_id());
    EXPECT_EQ(values, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    EXPECT_EQ(sync->syncEventsOfType(1, 10, {}).size(), 1);
    // A start date of tomorrow lies after both events and one of yesterday before them, so the
    // first finds none and the second finds 2.
    EXPECT_TRUE(sync->syncEventsOfType(-1, 10, QDateTime::currentDateTimeUtc().addDays(1)).isEmpty());
    EXPECT_EQ(sync->syncEventsOfType(-1, 10, QDateTime::currentDateTimeUtc().addDays(-1)).size(), 2);
}

TEST_F(SyncEvents, NullKeysAnswerNothingRatherThanAnEmptyList)
{
    EXPECT_FALSE(sync->syncEventsForObjectOfSubtype(10, QString()));
    EXPECT_FALSE(sync->syncEventsForObjectOfSubtype(10, QStringLiteral("D"), QString()));
    EXPECT_FALSE(sync->syncEventsForObjectOfSubtypeWithRemoteID(10, QString()));
    // A key without rows gives a list that is there but empty, while a null key gives no list at
    // all. Callers therefore have to test the pointer before they use the list, as this line does.
    ASSERT_TRUE(sync->syncEventsForObjectOfSubtype(10, QStringLiteral("D")));
    EXPECT_TRUE(sync->syncEventsForObjectOfSubtype(10, QStringLiteral("D"))->isEmpty());
}

TEST_F(SyncEvents, RowsAreAnnouncedNeverAndKeptThroughDatabaseChanges)
{
    AnnouncementRecorder recorder({zr::notificationNameForModelType(ZRModelTypeSyncEvent, QStringLiteral("add"))});
    const auto event = sync->newSyncEventOfType(0, 10, QStringLiteral("D"), QStringLiteral("v"), QStringLiteral("s"));
    sync->databaseWillChange(ZRNotification(QStringLiteral("x")));
    // Announcements may arrive through the main loop, so it is given time to deliver one before
    // the recorder is expected to be empty.
    zr::test::runMainLoopFor(std::chrono::milliseconds(30));
    EXPECT_TRUE(recorder.events().isEmpty());
    // Compares pointers: the same object must still be in the cache, not one read again from its
    // row.
    EXPECT_EQ(sync->cachedObjectWithUUID(event->uuid()), event);
}

// --- Removal with the owner

TEST_F(SyncEvents, DeletingAnOwnerRemovesAllItsRowsButAKeywordsStay)
{
    const auto publication = storedObject(store, QStringLiteral("Publication"));
    publication->setExternalID(QStringLiteral("x"), ZRExternalIDSourcePII);
    publication->setQorvaID(QStringLiteral("q"));
    // A row with another type and another owner, which must outlive the publication's rows.
    sync->newSyncEventOfType(3, 10, QStringLiteral("KEYWORD"), QStringLiteral("k"), QStringLiteral("s"));

    ASSERT_TRUE(publications->deleteObject(publication));
    // The rows do not have to be gone when deleteObject() returns. The loop keeps delivering
    // events and waiting for the controller's pending work until they are, for 3 seconds at most.
    zr::test::runMainLoopUntil([&] {
        sync->waitUntilClean();
        return rowsOf(publication->uuid()).isEmpty();
    }, std::chrono::seconds(3));
    // Asked again because the loop may also end on its time limit, and its outcome is not looked
    // at.
    EXPECT_TRUE(rowsOf(publication->uuid()).isEmpty());
    EXPECT_EQ(rowsOf(QStringLiteral("KEYWORD")).size(), 1);
}

TEST_F(SyncEvents, AnOwnerOfAnotherStoreIsIgnored)
{
    const auto other = libraryCoordinator(QStringLiteral("other.db"));
    const auto foreign = storedObject(other, QStringLiteral("Publication"));
    // Stored in this library under the uuid of an object in the other one. If owners were matched
    // by uuid alone, deleting that object would remove this row.
    sync->newSyncEventOfType(0, 10, foreign->uuid(), QStringLiteral("v"), QStringLiteral("s"));
    ASSERT_TRUE(other->controllerOfClass(QStringLiteral("ZRPublicationsController"))->deleteObject(foreign));
    // Nothing is expected to happen, so there is no condition to wait for. A fixed time lets a
    // wrong removal show itself before the row is counted.
    zr::test::runMainLoopFor(std::chrono::milliseconds(50));
    sync->waitUntilClean();
    EXPECT_EQ(rowsOf(foreign->uuid()).size(), 1);
}

// --- Source names

TEST(SyncEventSources, NamedSourcesMapBothWaysAndOthersAreUnknown)
{
    EXPECT_EQ(ZRSyncController::sourceIDForPropertyName(QStringLiteral("pmcid")), QStringLiteral("gov.nih.nlm.ncbi.pmc"));
    EXPECT_EQ(ZRSyncController::sourceIDForPropertyName(QStringLiteral("congress")), QStringLiteral("gov.loc"));
    EXPECT_EQ(ZRSyncController::descriptiveNameForSourceID(ZRExternalIDSourceISBN),
        QStringLiteral("International Standard Book Number"));
    // A source without a name gets a fixed text as its description but a null property name, so
    // the null is what tells code that a source is unknown.
    EXPECT_EQ(ZRSyncController::descriptiveNameForSourceID(ZRExternalIDSourceQorva), QStringLiteral("Unknown Identifier"));
    EXPECT_TRUE(ZRSyncController::propertyNameForSourceID(ZRExternalIDSourceQorva).isNull());
    EXPECT_TRUE(ZRSyncController::sourceIDForPropertyName(QStringLiteral("nothing")).isNull());
    // Going from source to property name and back must end at the same source, which fails if two
    // sources share a name.
    const QStringList named{ZRExternalURLSourceUserDefined, ZRExternalURLSourceSupplement, ZRExternalIDSourceEAN,
        ZRRepositoryIDSourceWCAT, ZRRepositoryIDSourceACM, ZRRepositoryIDSourcePMC};
    for (const QString& source : named)
        EXPECT_EQ(ZRSyncController::sourceIDForPropertyName(ZRSyncController::propertyNameForSourceID(source)), source);
}

} // namespace
