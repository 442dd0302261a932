/*
 * Checks what deleting a publication takes along and what it leaves behind. Each test builds a
 * small library through the controller or by direct SQL, calls deleteObject(), and then counts the
 * remaining rows, so the result is judged by the tables and not by the objects in memory. The
 * cases cover dependent rows, authors, journals and books, a suspended library in which the
 * deletion is finished later, and the notices sent to observers.
 */
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "tests/controllers/LibraryControllerTestSupport.h"
#include "tests/publications/PublicationsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QUuid>

namespace zr::test::publications {
namespace {

using zr::test::controllers::storedObject;

class Deletion : public PublicationsLibrary {
protected:
    // Counts the rows that refer to owner. Table and column names cannot be bound in SQL, so they
    // are put into the text and must be plain identifiers from the test. Only the uuid is bound.
    qint64 rowsOf(const QString& table, const QString& column, const std::shared_ptr<ZRManagedObject>& owner)
    {
        return number(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ?").arg(table, column), {owner->uuid()});
    }
    // Reads the number stored with the container, which the controller has to keep up to date. It
    // is not a count of the rows that exist.
    qint64 count(const std::shared_ptr<ZRPublication>& bundle)
    {
        return column(bundle, QStringLiteral("publication_count")).toLongLong();
    }
    // Puts a fresh uuid in front of the given values, so the first placeholder of every statement
    // passed in must be the one for the uuid column. A failed insert ends only this helper, and
    // the calling test runs on.
    void row(const QString& sql, const QVariantList& values)
    {
        ASSERT_TRUE(store->executeSQL(sql, QVariantList{QUuid::createUuid().toString(QUuid::WithoutBraces)} + values))
            << sql.toStdString();
    }
};

TEST_F(Deletion, EveryRowThatHangsOnThePublicationGoesWithIt)
{
    // It has to be a manuscript, because the Citation row below would otherwise stay behind.
    const auto work = publication({{QStringLiteral("manuscript"), 1}});
    const auto shared = author(QStringLiteral("Sam Shared"));
    const auto sole = author(QStringLiteral("Olga Only"));
    controller->addAuthor(shared, 0, work);
    controller->addAuthor(sole, 0, work);
    // Gives the shared author a second publication, which is what keeps that author alive when
    // work is deleted.
    controller->addAuthor(shared, 0, publication());
    row(QStringLiteral("INSERT INTO CollectionItem (uuid, collection, object_id) VALUES (?, 'C-1', ?)"),
        {work->uuid()});
    // The keyword must exist before the next insert, whose inner SELECT takes its uuid.
    row(QStringLiteral("INSERT INTO Keyword (uuid, name, canonical_name, type) VALUES (?, 'k', 'k', 0)"), {});
    row(QStringLiteral("INSERT INTO KeywordItem (uuid, object_id, keyword_id, type) VALUES (?, ?, "
                       "(SELECT uuid FROM Keyword LIMIT 1), 99)"),
        {work->uuid()});
    row(QStringLiteral("INSERT INTO Review (uuid, object_id, is_mine) VALUES (?, ?, 1)"), {work->uuid()});
    row(QStringLiteral("INSERT INTO Citation (uuid, object_id) VALUES (?, ?)"), {work->uuid()});
    row(QStringLiteral("INSERT INTO PDF (uuid, object_id) VALUES (?, ?)"), {work->uuid()});
    row(QStringLiteral("INSERT INTO NameVariant (uuid, type, object_id, canonical_name) VALUES (?, 0, ?, 'w')"),
        {work->uuid()});

    EXPECT_TRUE(controller->deleteObject(work));

    EXPECT_FALSE(exists(work));
    // The literals differ in length, but std::pair stores them as plain pointers, so all pairs
    // have one type and fit in one list. A new dependent table can be added here together with an
    // insert above.
    for (const auto& [table, column] :
        {std::pair{"CollectionItem", "object_id"}, std::pair{"OrderedAuthor", "object_id"},
            std::pair{"KeywordItem", "object_id"}, std::pair{"Review", "object_id"}, std::pair{"Citation", "object_id"},
            std::pair{"PDF", "object_id"}, std::pair{"NameVariant", "object_id"}})
        EXPECT_EQ(rowsOf(QString::fromLatin1(table), QString::fromLatin1(column), work), 0) << table;
    // An author goes when the last publication naming them goes, and stays while another one
    // remains.
    EXPECT_FALSE(exists(sole));
    EXPECT_TRUE(exists(shared));
    // The controller must forget the object too, or a lookup by uuid would return a publication
    // without a row.
    EXPECT_FALSE(controller->cachedObjectWithUUID(work->uuid()));
}

// The same Citation row as in the manuscript case, but on an ordinary publication, where it has to
// survive.
TEST_F(Deletion, CitationsGoOnlyWithAManuscript)
{
    const auto work = publication();
    row(QStringLiteral("INSERT INTO Citation (uuid, object_id) VALUES (?, ?)"), {work->uuid()});
    EXPECT_TRUE(controller->deleteObject(work));
    EXPECT_EQ(rowsOf(QStringLiteral("Citation"), QStringLiteral("object_id"), work), 1);
}

// The two containers behave differently when they become empty: the journal is deleted with its
// last article, while the book stays and its stored count falls back to 0.
TEST_F(Deletion, TheLastArticleTakesItsJournalButTheLastChapterLeavesItsBook)
{
    const auto journal = container(-100);
    const auto article = publication();
    controller->addPublicationToBundle(article, journal);
    EXPECT_TRUE(controller->deleteObject(article));
    EXPECT_FALSE(exists(journal));

    const auto book = container(0);
    const auto chapter = publication({}, -1000);
    controller->addChapterToPublication(chapter, book);
    EXPECT_TRUE(controller->deleteObject(chapter));
    EXPECT_TRUE(exists(book));
    EXPECT_EQ(count(book), 0);
}

// All chapters must go, whatever their state. A lookup that lists only ordinary works would leave
// the archived and manuscript chapters pointing at a book that no longer exists.
TEST_F(Deletion, ABookTakesEveryChapterWithItArchivedAndManuscriptsIncluded)
{
    const auto book = container(0);
    const auto live = publication({}, -1000);
    const auto archived = publication({}, -1000);
    const auto manuscript = publication({}, -1000);
    for (const auto& chapter : {live, archived, manuscript})
        controller->addChapterToPublication(chapter, book);
    // The states are set after the chapters have joined the book and are saved at once, so the
    // deletion finds them in the store.
    archived->setRead_status(3);
    archived->save();
    manuscript->setManuscript(true);
    manuscript->save();
    // A chapter without a book. It must survive, which shows that chapters are chosen by their
    // book and not by their type alone.
    const auto outside = publication({}, -1000);
    ASSERT_EQ(column(book, QStringLiteral("type")).toLongLong(), 0);

    EXPECT_TRUE(controller->deleteObject(book));
    for (const auto& gone : {book, live, archived, manuscript})
        EXPECT_FALSE(exists(gone));
    EXPECT_TRUE(exists(outside));
    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM Publication WHERE bundle = ?"), {book->uuid()}), 0);
}

// While the store is suspended, deleteObject() still reports success but only marks the object.
// The row and its author link stay until processDeferredWrites() carries the deletion out.
TEST_F(Deletion, ASuspendedLibraryOnlyMarksTheDeletion)
{
    const auto work = publication();
    controller->addAuthor(author(QStringLiteral("Kept Person")), 0, work);
    store->setIsSuspended(true);
    EXPECT_TRUE(controller->deleteObject(work));
    // Ending the suspension does not finish the deletion by itself: the checks that follow still
    // find the publication.
    store->setIsSuspended(false);
    EXPECT_TRUE(work->deletionDeferred());
    EXPECT_TRUE(exists(work));
    EXPECT_EQ(rowsOf(QStringLiteral("OrderedAuthor"), QStringLiteral("object_id"), work), 1);

    EXPECT_TRUE(controller->processDeferredWrites());
    EXPECT_FALSE(exists(work));
    EXPECT_EQ(rowsOf(QStringLiteral("OrderedAuthor"), QStringLiteral("object_id"), work), 0);
}

TEST_F(Deletion, ObserversHearOfTheDeletionTwice)
{
    const auto work = publication();
    std::atomic<int> heard{0};
    // Copied before the deletion, so the observer can recognise its publication without asking the
    // deleted object.
    const QString uuid = work->uuid();
    ZRNotificationCenter::defaultCenter().addObserver(this,
        zr::notificationNameForModelType(ZRModelTypePublication, QStringLiteral("delete")), {},
        [&](const ZRNotification& n) {
            const auto object = zr::managedObject(n);
            if (object && object->uuid() == uuid)
                ++heard;
        });
    EXPECT_TRUE(controller->deleteObject(work));
    // Waits up to ten seconds for two notices. The exact comparison further down then fails if
    // more than two were heard by that time.
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return heard.load() >= 2; }, std::chrono::seconds(10)));
    // The observer refers to local variables of this test, so it has to be removed before they go
    // out of scope. The address is the one it was registered with.
    ZRNotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
    EXPECT_EQ(heard.load(), 2);
}

} // namespace
} // namespace zr::test::publications
