/*
 * Checks that deleting publications in batches ends in the same state as deleting them one by one,
 * and that a batch that fails changes nothing. Each test builds a Library, which runs one fixed
 * script into a store and fills the controllers' lists before anything is deleted. State is then
 * compared as text: table rows and change log, what the controllers hold in memory, and the
 * deletions an observer has heard of. The comparison test empties two equal libraries in the two
 * ways, while the failure tests use a trigger that refuses one deletion.
 */
#include "ZRFoundation/controllers/keywords/ZRKeywordsController.h"
#include "ZRFoundation/controllers/sync/ZRSyncController.h"
#include "ZRFoundation/model/annotations/ZRAnnotation.h"
#include "ZRFoundation/model/annotations/ZRReview.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ZRBatchDeletionNotification.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "tests/publications/CollectionMembershipSupport.h"
#include "tests/storage/LibraryStoreTestSupport.h"

#include <QSet>

#include <algorithm>
#include <mutex>

namespace zr::test::publications {
namespace {

using zr::test::controllers::controllerOf;
using zr::test::storage::TestLibraryStore;

// One generated library: 60 works in four journals (one emptied by the trash,
// one left with 5 of 20, one whose stored count runs out before its last
// trashed member, one untouched), a trashed book with a kept and a trashed
// chapter, a trashed chapter whose book stays, a trashed manuscript with a
// citation, people (own, shared, one with a kept work), keywords and tags
// and an unrelated keyword link, collection items, reviews, files with
// annotations and a bookmark, name variants and identifier rows.
const char* const libraryScript[] = {
    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 59) "
    "INSERT INTO Publication (uuid, type, subtype, title, bundle, marked_deleted, manuscript, read_status) "
    "SELECT printf('G-%02d', i), 400, 400, 'Work ' || i, printf('J-%d', i / 15), i < 45, 0, 0 FROM n;",
    "INSERT INTO Publication (uuid, type, subtype, title, publication_count) VALUES ('J-0', -100, -100, 'J0', 15), "
    "('J-1', -100, -100, 'J1', 20), ('J-2', -100, -100, 'J2', 10), ('J-3', -100, -100, 'J3', 15);",
    "INSERT INTO Publication (uuid, type, subtype, title, bundle, marked_deleted, publication_count) VALUES "
    "('B-1', 0, 0, 'Book', NULL, 1, 2), ('CH-1', -1000, -1000, 'Kept chapter', 'B-1', 0, 0), "
    "('CH-2', -1000, -1000, 'Trashed chapter', 'B-1', 1, 0), ('B-2', 0, 0, 'Other book', NULL, 0, 1), "
    "('CH-9', -1000, -1000, 'Last chapter', 'B-2', 1, 0);",
    "INSERT INTO Publication (uuid, type, subtype, title, marked_deleted, manuscript) VALUES "
    "('M-1', 400, 40, 'Manuscript', 1, 1), ('M-2', 400, 400, 'Cited', 0, 0);",
    "INSERT INTO Author (uuid, name_string, standard_name, type) SELECT printf('A-%02d', CAST(substr(uuid, 3) AS "
    "INTEGER)), 'Person', 'Person', 0 FROM Publication WHERE uuid LIKE 'G-%';",
    "INSERT INTO Author (uuid, name_string, standard_name, type) VALUES ('A-S', 'Shared', 'Shared', 0), "
    "('A-B', 'Book', 'Book', 0);",
    "INSERT INTO OrderedAuthor (uuid, object_id, author_id, type, priority) SELECT 'OA1-' || uuid, uuid, "
    "printf('A-%02d', CAST(substr(uuid, 3) AS INTEGER)), 0, 0 FROM Publication WHERE uuid LIKE 'G-%';",
    "INSERT INTO OrderedAuthor (uuid, object_id, author_id, type, priority) SELECT 'OA2-' || uuid, uuid, 'A-S', 1, 1 "
    "FROM Publication WHERE uuid LIKE 'G-%' OR uuid IN ('B-1', 'CH-2', 'M-1');",
    "INSERT INTO OrderedAuthor (uuid, object_id, author_id, type, priority) VALUES ('OA-B1', 'B-1', 'A-B', 0, 0), "
    "('OA-CH1', 'CH-1', 'A-B', 0, 0), ('OA-K', 'G-50', 'A-03', 0, 1);",
    "INSERT INTO NameVariant (uuid, type, object_id, name) SELECT 'NV-' || uuid, 1, uuid, 'Variant' FROM Author;",
    "INSERT INTO NameVariant (uuid, type, object_id, name) SELECT 'NP-' || uuid, 0, uuid, 'Title variant' FROM "
    "Publication WHERE uuid LIKE 'G-1%';",
    "INSERT INTO Keyword (uuid, name, canonical_name, type) VALUES ('K-1', 'one', 'one', 0), ('K-2', 'two', 'two', 0);",
    "INSERT INTO KeywordItem (uuid, object_id, keyword_id, type, priority) SELECT 'KI-' || k.uuid || '-' || p.uuid, "
    "p.uuid, k.uuid, CASE k.uuid WHEN 'K-1' THEN 99 ELSE 0 END, 0 FROM Publication AS p, Keyword AS k WHERE p.type "
    ">= 0 OR p.type = -1000;",
    "INSERT INTO KeywordItem (uuid, object_id, keyword_id, type, priority) VALUES ('KI-other', 'G-01', 'K-1', 5, 0);",
    "INSERT INTO Collection (uuid, name, type) VALUES ('C-1', 'Reading', 0);",
    "INSERT INTO CollectionItem (uuid, collection, object_id) SELECT 'CI-' || uuid, 'C-1', uuid FROM Publication "
    "WHERE type >= 0 OR type = -1000;",
    "INSERT INTO Review (uuid, object_id, is_mine) SELECT 'R-' || uuid, uuid, 1 FROM Publication WHERE uuid LIKE "
    "'G-0%' OR uuid = 'G-50';",
    "INSERT INTO Citation (uuid, object_id, priority) VALUES ('CT-1', 'M-1', 0);",
    "INSERT INTO CitationItem (uuid, citation, object_id, priority) VALUES ('CTI-1', 'CT-1', 'M-2', 0);",
    "INSERT INTO PDF (uuid, object_id, md5, is_primary) SELECT 'F-' || uuid, uuid, uuid, 1 FROM Publication WHERE "
    "type >= 0 OR type = -1000;",
    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1) "
    "INSERT INTO Annotation (uuid, object_id, type, page_nr, text) SELECT 'AN-' || n.i || '-' || PDF.uuid, "
    "PDF.uuid, 2, n.i, 'marked' FROM PDF, n;",
    "INSERT INTO Bookmark (uuid, pdf_id, page_nr) SELECT 'BM-' || uuid, uuid, 1 FROM PDF WHERE uuid LIKE 'F-G-0%';",
    "INSERT INTO SyncEvent (uuid, type, subtype, device_id, remote_id, source_id) SELECT 'SE-' || uuid, 0, 10, uuid, "
    "'id-' || uuid, 1 FROM Publication WHERE uuid LIKE 'G-%';",
    "INSERT INTO SyncEvent (uuid, type, subtype, device_id, remote_id, source_id) SELECT 'SE-' || uuid, 4, 150, uuid, "
    "'id-' || uuid, 1 FROM PDF WHERE uuid LIKE 'F-G-2%';",
    "INSERT INTO SyncEvent (uuid, type, subtype, device_id, remote_id, source_id) SELECT 'SE-' || uuid, 1, 10, uuid, "
    "'id-' || uuid, 1 FROM Author;",
    "INSERT INTO SyncEvent (uuid, type, subtype, device_id, remote_id, source_id) SELECT 'SE-' || uuid, 6, 150, uuid, "
    "'id-' || uuid, 1 FROM Annotation WHERE uuid LIKE 'AN-0-F-G-1%';",
};

// Follows every deletion of the model types that hang on a publication, for
// objects of one store.
class DeletionObserver : public ZRManagedObjectObserver {
public:
    // registered() subscribes to the types listed here, so deletions of a type that is left out
    // are heard of in neither library and only the dumps can compare them.
    static constexpr qint64 types[] = {ZRModelTypePublication, ZRModelTypeAuthor, ZRModelTypePDF, ZRModelTypeReview,
        ZRModelTypeAnnotation, ZRModelTypeBookmark, ZRModelTypeCitation, ZRModelTypeOrderedAuthor,
        ZRModelTypeCollectionItem, ZRModelTypeKeywordItem};

    explicit DeletionObserver(std::shared_ptr<ZRPersistentStoreCoordinator> store)
        : m_store(std::move(store))
    { }

    // A factory, because the notification centre takes a shared pointer to the observer, which
    // does not exist yet while the constructor runs. Each type is registered twice, once with
    // addObserver and once with addAnnouncementObserver.
    static std::shared_ptr<DeletionObserver> registered(const std::shared_ptr<ZRPersistentStoreCoordinator>& store)
    {
        auto observer = std::make_shared<DeletionObserver>(store);
        for (const qint64 type : types) {
            zr::addObserver(ZRNotificationCenter::defaultCenter(), observer, type, QStringLiteral("delete"));
            zr::addAnnouncementObserver(ZRNotificationCenter::defaultCenter(), observer, type, QStringLiteral("delete"));
        }
        return observer;
    }

    void didDeleteManagedObject(const ZRNotification& n) override { note(n, m_did); }
    void willDeleteManagedObject(const ZRNotification& n) override { note(n, m_will); }

    // Returns a copy made under the lock, so a test can sort and compare it while callbacks may
    // still be adding to the set.
    QSet<QString> did() const
    {
        const std::lock_guard lock(m_mutex);
        return m_did;
    }
    QSet<QString> will() const
    {
        const std::lock_guard lock(m_mutex);
        return m_will;
    }

private:
    void note(const ZRNotification& n, QSet<QString>& into)
    {
        const auto object = zr::managedObject(n);
        // The default centre serves more than one store, and two libraries made by the same script
        // hold objects with the same uuids. Without this check a deletion in one library could be
        // recorded by the observer of the other, and comparing the two sets would prove nothing.
        if (!object || object->persistentLibraryStoreCoordinator() != m_store)
            return;
        const std::lock_guard lock(m_mutex);
        // The entity name keeps objects of different types apart. As the target is a set, hearing
        // of the same object twice leaves one entry.
        into.insert(object->entityName() + QLatin1Char(' ') + object->uuid());
    }

    std::shared_ptr<ZRPersistentStoreCoordinator> m_store;
    mutable std::mutex m_mutex;
    QSet<QString> m_did;
    QSet<QString> m_will;
};

// The lines only one of the dumps holds, marked "-" (only in the first) or
// "+"; empty when they hold the same.
QStringList differences(const QStringList& expected, const QStringList& actual)
{
    // Looking lines up in sets makes the comparison independent of their order, while the loops
    // below go through the lists, so the reported lines keep the order they came in.
    const QSet<QString> left(expected.cbegin(), expected.cend());
    const QSet<QString> right(actual.cbegin(), actual.cend());
    QStringList lines;
    for (const QString& line : expected) {
        if (!right.contains(line))
            lines.append(QLatin1Char('-') + line);
    }
    for (const QString& line : actual) {
        if (!left.contains(line))
            lines.append(QLatin1Char('+') + line);
    }
    // A line repeated on one side is still found in both sets: a, a, b against a, b gives no
    // marked line, and only the lengths, 3 against 2, tell the two apart.
    if (lines.isEmpty() && expected.size() != actual.size())
        lines.append(QStringLiteral("same lines, other counts"));
    // The cut keeps the message of a large mismatch readable. It cannot turn a difference into an
    // empty result.
    return lines.mid(0, 40);
}

// A generated library in a store of its own, with its controllers loaded
// and their in-memory lists filled, as a running library has them.
struct Library {
    std::shared_ptr<TestLibraryStore> store;
    std::shared_ptr<ZRPublicationsController> publications;
    std::shared_ptr<ZRAuthorsController> authors;
    std::shared_ptr<ZRCollectionsController> collections;
    std::shared_ptr<ZRKeywordsController> keywords;
    std::shared_ptr<ZRSyncController> sync;
    std::shared_ptr<DeletionObserver> observer;
    std::shared_ptr<ZRCollection> reading;

    // The script has to run in its own order, since later statements select from the rows of
    // earlier ones: authors from publications, annotations from files. The checks are EXPECT and
    // not ASSERT because GoogleTest's fatal assertions cannot be used in a constructor.
    explicit Library(const QString& name)
    {
        store = zr::test::storage::openedLibrary(zr::test::storage::libraryFolder(name));
        for (const char* sql : libraryScript)
            EXPECT_TRUE(store->executeSQL(QString::fromUtf8(sql))) << sql;
        publications = controllerOf<ZRPublicationsController>(store, ZRPublicationsController::controllerClassName);
        authors = controllerOf<ZRAuthorsController>(store, ZRAuthorsController::controllerClassName);
        collections = controllerOf<ZRCollectionsController>(store, ZRCollectionsController::controllerClassName);
        keywords = controllerOf<ZRKeywordsController>(store, ZRKeywordsController::controllerClassName);
        sync = controllerOf<ZRSyncController>(store, ZRSyncController::controllerClassName);
        // Registered before a test can delete anything, so no deletion made by a test comes too
        // early to be heard.
        observer = DeletionObserver::registered(store);
        reading = collections->collectionWithUUID(QStringLiteral("C-1"));
        EXPECT_TRUE(reading);
        // These reads are what fills the lists of members, people and tags. Without them memory()
        // could read everything fresh after the deletions and would not show an entry that was
        // left behind.
        if (reading) {
            EXPECT_FALSE(publications->publicationsForCollection(reading).isEmpty());
        }
        EXPECT_FALSE(authors->orderedAuthorsByPublication().isEmpty());
        EXPECT_EQ(keywords->allTags().size(), 1);
    }

    ZRPublicationsController::PublicationList trashed()
    {
        ZRPublicationsController::PublicationList list;
        for (const auto& object : publications->objectsForCriterium(QStringLiteral("marked_deleted = ?"), {1}))
            list.append(std::dynamic_pointer_cast<ZRPublication>(object));
        return list;
    }

    // Every row of the tables a deletion can reach, in a stable order, without
    // the times of the last change. The change log holds every deletion and,
    // of the changes of rows that are left, the last value of each column:
    // how often a container's count was written on the way does not matter.
    QStringList dump()
    {
        static const QStringList tables{QStringLiteral("Publication"), QStringLiteral("Author"),
            QStringLiteral("OrderedAuthor"), QStringLiteral("NameVariant"), QStringLiteral("Keyword"),
            QStringLiteral("KeywordItem"), QStringLiteral("CollectionItem"), QStringLiteral("Citation"),
            QStringLiteral("CitationItem"), QStringLiteral("Annotation"), QStringLiteral("PDF"),
            QStringLiteral("Bookmark"), QStringLiteral("Review"), QStringLiteral("SyncEvent")};
        QStringList lines;
        for (const QString& name : tables) {
            // The column names are read from the store itself, so a column added to one of these
            // tables is compared without a change here.
            QStringList columns;
            for (const QVariantMap& column :
                store->executeQuery(QStringLiteral("PRAGMA table_info(%1)").arg(name)).value_or(QList<QVariantMap>())) {
                const QString columnName = column.value(QStringLiteral("name")).toString();
                if (columnName != QLatin1String("updated_at"))
                    columns.append(columnName);
            }
            EXPECT_FALSE(columns.isEmpty()) << name.toStdString();
            lines += rows(name, QStringLiteral("SELECT %1 FROM %2").arg(columns.join(QLatin1Char(',')), name), columns);
        }
        // Rows whose modType is not 2 are all taken. Of the others, the inner query keeps the one
        // with the highest ROWID for each uuid, table and column, so a count written as 19, 18 and
        // 17 appears only as 17. IS compares modColumn because it matches NULL with NULL, which
        // the equals sign does not. A logged time becomes the word time, so the row is compared
        // without its value.
        lines += rows(QStringLiteral("changeLog"),
            QStringLiteral("SELECT modTable, modUUID, modType, modColumn, CASE WHEN modColumn = 'updated_at' THEN "
                           "'time' ELSE modValue END AS modValue FROM changeLog AS c WHERE modType != 2 OR (ROWID = "
                           "(SELECT MAX(ROWID) FROM changeLog AS d WHERE d.modUUID = c.modUUID AND d.modTable = "
                           "c.modTable AND d.modType = 2 AND d.modColumn IS c.modColumn) AND modUUID IN (SELECT uuid "
                           "FROM Publication))"),
            {QStringLiteral("modTable"), QStringLiteral("modUUID"), QStringLiteral("modType"),
                QStringLiteral("modColumn"), QStringLiteral("modValue")});
        return lines;
    }

    QStringList rows(const QString& label, const QString& sql, const QStringList& columns)
    {
        // Sorting removes the influence of the order in which SQLite returns the rows. The label
        // keeps equal rows of different tables apart once differences() puts all lines into one
        // set.
        QStringList lines = zr::test::storage::rowsOf(*store, sql, columns);
        std::sort(lines.begin(), lines.end());
        for (QString& line : lines)
            line.prepend(label + QLatin1Char(' '));
        return lines;
    }

    qint64 count(const QString& sql)
    {
        // Meant for queries that select one column. The result is -1 when the query fails or finds
        // no row, so a check for 0 on the count of B-2 also proves that its row is still there.
        const auto rows = store->executeQuery(sql);
        return rows && !rows->isEmpty() ? rows->first().cbegin().value().toLongLong() : -1;
    }

    // What the controllers hold in memory about what is left.
    QStringList memory()
    {
        QStringList state;
        QStringList members;
        for (const auto& publication : publications->publicationsForCollection(reading))
            members.append(publication->uuid());
        members.sort();
        state.append(QStringLiteral("collection ") + members.join(QLatin1Char(',')));
        QStringList linked = authors->orderedAuthorsByPublication().keys();
        linked.sort();
        state.append(QStringLiteral("people of ") + linked.join(QLatin1Char(',')));
        // Each keyword gives one line for each of the two item types, even when no publication is
        // linked to it, so a link left in memory shows as a different number.
        for (const qint64 type : {ZRKeywordsController::tagItemType, ZRKeywordsController::repositoryItemType}) {
            for (const auto& keyword : keywords->allKeywords()) {
                state.append(QStringLiteral("keyword %1 %2 %3")
                                 .arg(type)
                                 .arg(keyword->uuid())
                                 .arg(keywords->publicationsForKeyword(keyword, type).size()));
            }
        }
        return state;
    }
};

TEST(BatchDeletion, EmptyingTheTrashLeavesTheStoreAndMemoryAsDeletingEachPublicationDoes)
{
    Library single(QStringLiteral("Single.tomely3"));
    Library batch(QStringLiteral("Batch.tomely3"));
    // Both libraries must start equal, or a later difference could not be put down to the way of
    // deleting. Comparing the joined lines with an empty string makes GoogleTest print the lines
    // that differ.
    ASSERT_EQ(differences(single.dump(), batch.dump()).join(QLatin1Char('\n')).toStdString(), "");
    const auto singles = single.trashed();
    // The 45 works G-00 to G-44, the book B-1, the chapters CH-2 and CH-9 and the manuscript M-1
    // are trashed, which makes 49. CH-1 is not among them, although its book is.
    ASSERT_EQ(singles.size(), 49);

    // One publication at a time, in the trash's batches of 20.
    for (qsizetype start = 0; start < singles.size(); start += ZRPublicationsController::emptyTrashBatchSize) {
        // mid() shortens the last slice, so the starts 0, 20 and 40 give 20, 20 and 9
        // publications.
        ASSERT_TRUE(single.store->immediateWriteTransaction([&] {
            for (const auto& publication : singles.mid(start, ZRPublicationsController::emptyTrashBatchSize))
                single.publications->deleteObject(publication);
            return true;
        }));
    }
    // The identifiers of deleted owners go once the sync controller has heard
    // of each deletion.
    const QString ownedEvents = QStringLiteral(
        "SELECT COUNT(*) FROM SyncEvent WHERE device_id NOT IN (SELECT uuid FROM Publication UNION SELECT uuid FROM "
        "Author UNION SELECT uuid FROM PDF UNION SELECT uuid FROM Annotation)");
    // SyncEvent is one of the dumped tables, so this library has to settle before it is compared.
    // The main loop runs meanwhile, and each try waits for the sync controller and then counts
    // again the events whose owner is gone, for at most 60 seconds.
    ASSERT_TRUE(zr::test::runMainLoopUntil(
        [&] {
            single.sync->waitUntilClean();
            return single.count(ownedEvents) == 0;
        },
        std::chrono::seconds(60)));

    zr::test::storage::NotificationCounter batches(ZRTomelyDidDeleteManagedObjectsNotification);
    // Holding the objects here keeps them alive after the controllers have let go of them, so that
    // deleted() can still be asked at the end.
    const auto doomed = batch.trashed();
    const auto file = std::dynamic_pointer_cast<ZRPDF>(
        ZRManagedObjectsController::controllerForEntity(QStringLiteral("PDF"), batch.store)
            ->objectWithUUID(QStringLiteral("F-G-00")));
    // A file shown while the trash empties holds its annotations in memory.
    ASSERT_TRUE(file);
    // The script gives each file two annotations, here AN-0-F-G-00 and AN-1-F-G-00. Asking for
    // them now puts the list into the file object, so the later check for an empty list tests that
    // object and not a fresh read.
    ASSERT_EQ(file->annotations().size(), 2);
    const auto result = emptyTrashAndWait(batch.publications);
    // The kept chapter CH-1 goes together with its book but was not in the trash itself, so it
    // does not add to the 49.
    EXPECT_EQ(result.deleted, 49U);
    EXPECT_EQ(result.kept, 0U);
    // Unlike the single run there is no waiting here: the identifiers of deleted owners must be
    // gone by the time emptying the trash reports its result.
    EXPECT_EQ(batch.count(ownedEvents), 0);

    EXPECT_EQ(differences(single.dump(), batch.dump()).join(QLatin1Char('\n')).toStdString(), "");
    // The cases the library was made for.
    EXPECT_EQ(batch.count(QStringLiteral("SELECT COUNT(*) FROM Publication WHERE uuid IN ('J-0', 'J-2', 'B-1', "
                                         "'CH-1', 'CH-2', 'M-1')")),
        0);
    // J-1 starts with 20 and loses the 15 works G-15 to G-29, which leaves 5. J-0 goes from 15 to
    // 0, and J-2 has a stored count of 10 for 15 trashed works, so it reaches 0 early; the check
    // above expects both rows to be gone.
    EXPECT_EQ(batch.count(QStringLiteral("SELECT publication_count FROM Publication WHERE uuid = 'J-1'")), 5);
    // A book does not go the way an emptied journal does: B-2 loses CH-9, its one chapter, and
    // stays with a count of 0.
    EXPECT_EQ(batch.count(QStringLiteral("SELECT publication_count FROM Publication WHERE uuid = 'B-2'")), 0);
    // A-03 belongs to the trashed G-03, but OA-K links it to the kept G-50 as well. A-S is shared
    // with the kept works and A-50 belongs to G-50, so all three must outlive the trash.
    EXPECT_EQ(batch.count(QStringLiteral("SELECT COUNT(*) FROM Author WHERE uuid IN ('A-03', 'A-S', 'A-50')")), 3);
    // This link names the deleted G-01, but its type is 5, where the other keyword links have 99
    // or 0. It has to survive, so a deletion must not select links by object_id alone.
    EXPECT_EQ(batch.count(QStringLiteral("SELECT COUNT(*) FROM KeywordItem WHERE uuid = 'KI-other'")), 1);

    EXPECT_EQ(batch.memory(), single.memory());
    // 49 publications in batches of 20 make 20, 20 and 9, hence three notices.
    EXPECT_EQ(batches.count(), 3) << "one notice per batch";
    for (const auto& publication : doomed) {
        EXPECT_TRUE(publication->deleted());
        EXPECT_FALSE(batch.publications->objectMap().objectWithUUID(publication->uuid())) << publication->uuid().toStdString();
    }
    EXPECT_TRUE(file->deleted());
    EXPECT_TRUE(file->annotations().isEmpty()) << "the deleted file still lists its deleted annotations";
    EXPECT_TRUE(batch.publications->publicationsForCollection(batch.collections->trashCollection()).isEmpty());

    // Observers of single deletions heard of every deleted object.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return batch.observer->did().size() >= single.observer->did().size(); }));
    // A QSet has no fixed order and differences() keeps the order it is given, so sorting makes
    // the reported lines stable.
    const auto sorted = [](const QSet<QString>& set) {
        QStringList list(set.cbegin(), set.cend());
        list.sort();
        return list;
    };
    // The wait above also ends when the batch side has heard of more objects than the single side,
    // so a surplus is reported here as well as a missing one.
    EXPECT_EQ(differences(sorted(single.observer->did()), sorted(batch.observer->did())).join(QLatin1Char('\n')).toStdString(), "");
    // For the notices sent before a deletion a superset is enough: the batch may announce further
    // objects but must not leave out one that single deletion announces.
    EXPECT_TRUE(batch.observer->will().contains(single.observer->will()));
}

} // namespace
} // namespace zr::test::publications

namespace zr::test::publications {
namespace {

// In SQLite, RAISE(ABORT) takes back the statement that fired the trigger but not the earlier
// statements of the transaction. Rows and counts the batch has already changed therefore return
// only if the whole batch is rolled back.
TEST(BatchDeletion, AFailedBatchLeavesTheStoreTheCountsAndTheObjectsAsTheyWere)
{
    Library library(QStringLiteral("Failing.tomely3"));
    ASSERT_TRUE(library.store->executeSQL(QStringLiteral(
        "CREATE TRIGGER keep_one BEFORE DELETE ON Publication WHEN OLD.uuid = 'G-05' BEGIN SELECT RAISE(ABORT, "
        "'kept'); END;")));
    // The journal is read before the batch runs, so the count checked below belongs to an object
    // that was already in memory. The script stores 15 for it, and trashed works of the batch are
    // among its members.
    const auto journal
        = std::dynamic_pointer_cast<ZRPublication>(library.publications->objectWithUUID(QStringLiteral("J-0")));
    ASSERT_TRUE(journal);
    const QStringList before = library.dump();
    zr::test::storage::NotificationCounter batches(ZRTomelyDidDeleteManagedObjectsNotification);

    // Called on the main thread, where a batch would be announced at once.
    const auto batch = library.trashed().mid(0, ZRPublicationsController::emptyTrashBatchSize);
    // The trigger fires only for G-05, so the failure depends on that work being among the first
    // 20 trashed publications.
    EXPECT_FALSE(library.publications->deletePublicationsInBatch(batch));

    EXPECT_EQ(differences(before, library.dump()).join(QLatin1Char('\n')).toStdString(), "");
    EXPECT_EQ(journal->publication_count(), 15) << "the count in memory is the stored one";
    EXPECT_FALSE(journal->dirty());
    for (const auto& publication : batch) {
        EXPECT_FALSE(publication->deleted());
        // This compares pointers: the map must still hold this very object, not a second one read
        // again from the same row.
        EXPECT_EQ(library.publications->objectMap().objectWithUUID(publication->uuid()), publication);
    }
    EXPECT_EQ(batches.count(), 0);
}

// The rows a batch reads with only their link columns leave memory with its
// rollback: a later look-up reads them whole.
TEST(BatchDeletion, AFailedBatchLeavesNoPartlyReadReviewOrAnnotationBehind)
{
    Library library(QStringLiteral("FailingPartly.tomely3"));
    ASSERT_TRUE(library.store->executeSQL(QStringLiteral(
        "CREATE TRIGGER keep_one BEFORE DELETE ON Publication WHEN OLD.uuid = 'G-05' BEGIN SELECT RAISE(ABORT, "
        "'kept'); END;")));
    const auto reviews = ZRManagedObjectsController::controllerForEntity(QStringLiteral("Review"), library.store);
    const auto annotations
        = ZRManagedObjectsController::controllerForEntity(QStringLiteral("Annotation"), library.store);
    ASSERT_TRUE(reviews && annotations);
    // Both rows hang on G-01, the review directly and the annotation through the file F-G-01, so
    // the batch comes across them when it gathers what has to go with that work.
    const QString review = QStringLiteral("R-G-01");
    const QString annotation = QStringLiteral("AN-1-F-G-01");
    // The look-up is made in the cache only. objectWithUUID() would read the row whole at this
    // point and so hide a partly filled object that the batch might leave behind.
    ASSERT_FALSE(reviews->cachedObjectWithUUID(review)) << "the review must be read by the batch first";
    ASSERT_FALSE(annotations->cachedObjectWithUUID(annotation));

    EXPECT_FALSE(library.publications->deletePublicationsInBatch(
        library.trashed().mid(0, ZRPublicationsController::emptyTrashBatchSize)));

    const auto readReview = std::dynamic_pointer_cast<ZRReview>(reviews->objectWithUUID(review));
    ASSERT_TRUE(readReview);
    // The script sets is_mine to 1 for each review, and this is the telling check: object_id is a
    // link column and would be right even in a partly read review.
    EXPECT_TRUE(readReview->is_mine());
    EXPECT_EQ(readReview->object_id(), QStringLiteral("G-01"));
    const auto readAnnotation = std::dynamic_pointer_cast<ZRAnnotation>(annotations->objectWithUUID(annotation));
    ASSERT_TRUE(readAnnotation);
    // Each annotation has the text marked, and its page is the number after AN in its uuid, here
    // 1. Neither value links it to its file, so both show that the row was read whole.
    EXPECT_EQ(readAnnotation->text(), QStringLiteral("marked"));
    EXPECT_EQ(readAnnotation->page_nr(), 1);
    EXPECT_TRUE(readAnnotation->rowUID());
}

} // namespace
} // namespace zr::test::publications
