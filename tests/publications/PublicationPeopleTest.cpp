/*
 * Links authors to publications in numbered roles and checks what follows from each change:
 * positions, per-person counts, the stored author string and the answers to "which publications
 * has this person". The fixture provides one publication and four people not linked to it. Role 0
 * is the list of authors in most tests, and role 1 serves as a second, separate list. Some tests
 * write rows by SQL to reach states such as NULL roles and flags, and one long test checks that
 * nothing read earlier survives an edit of the links.
 */
#include "tests/publications/PublicationsTestSupport.h"
#include "tests/support/LogCapture.h"

#include <QSet>
#include <QUuid>

#include <algorithm>
#include <functional>
#include <vector>

namespace zr::test::publications {
namespace {

// Holds one publication and a cast of four whose surnames all differ, because the expected lists
// name people by surname and position only.
class People : public PublicationsLibrary {
protected:
    void SetUp() override
    {
        PublicationsLibrary::SetUp();
        work = publication();
        for (const char* name : {"Ann Alpha", "Ben Beta", "Cy Gamma", "Di Delta"})
            cast.append(author(QString::fromLatin1(name)));
    }
    // The first n people appended as authors.
    void appendAuthors(qsizetype n)
    {
        for (qsizetype i = 0; i < n; ++i)
            ASSERT_TRUE(controller->addAuthor(cast.at(i), 0, work));
    }
    // Reads the stored count and not the object's. IFNULL lets a count that was never written read
    // as 0.
    qint64 countOf(const std::shared_ptr<ZRAuthor>& person)
    {
        return number(
            QStringLiteral("SELECT IFNULL(publication_count, 0) FROM Author WHERE uuid = ?"), {person->uuid()});
    }

    std::shared_ptr<ZRPublication> work;
    QList<std::shared_ptr<ZRAuthor>> cast;
};

TEST_F(People, InsertingAtTheFrontMovesEveryoneDownOnePlace)
{
    appendAuthors(3);
    ASSERT_TRUE(controller->addAuthor(cast.at(3), 0, work, 0));
    // Delta takes 0 and the three others move from 0, 1, 2 to 1, 2, 3. Unlike keyword items,
    // people are listed by position.
    EXPECT_EQ(people(work, 0), (QStringList{"Delta@0", "Alpha@1", "Beta@2", "Gamma@3"}));
    EXPECT_EQ(countOf(cast.at(3)), 1);
    EXPECT_FALSE(work->author_string().isEmpty());
}

TEST_F(People, AppendingSomeoneAlreadyThereIsRefusedAndLogged)
{
    appendAuthors(1);
    // Starts after the first, accepted addition, so only the refused one is captured.
    const LogCapture log;
    EXPECT_FALSE(controller->addAuthor(cast.at(0), 0, work));
    EXPECT_TRUE(
        log.lines().join(QLatin1Char('\n')).contains(QStringLiteral("Publication already contains this author")));
    EXPECT_EQ(people(work, 0), QStringList{"Alpha@0"});
    // Another role is another list.
    EXPECT_TRUE(controller->addAuthor(cast.at(0), 1, work));
}

TEST_F(People, RemovingAtAPositionClosesTheGap)
{
    appendAuthors(4);
    // Index 1 is Beta. Gamma and Delta move from 2 and 3 to 1 and 2, and Beta's only link is gone,
    // so the count falls to 0.
    controller->removeAuthorAtIndex(1, 0, work);
    EXPECT_EQ(people(work, 0), (QStringList{"Alpha@0", "Gamma@1", "Delta@2"}));
    EXPECT_EQ(countOf(cast.at(1)), 0);
    // An index past the end removes nobody and renumbers nothing.
    controller->removeAuthorAtIndex(7, 0, work);
    EXPECT_EQ(people(work, 0).size(), 3);

    controller->removeAuthor(cast.at(0), 0, work);
    EXPECT_EQ(people(work, 0), (QStringList{"Gamma@0", "Delta@1"}));
    // Alpha has just been removed, so the second call finds no link and leaves both others in
    // place.
    controller->removeAuthor(cast.at(0), 0, work);
    EXPECT_EQ(people(work, 0).size(), 2);
}

// One move in a list of Alpha, Beta and Gamma. The person is an index into the cast, where 3 is
// Delta, who is not linked; moved is the expected return value.
struct PeopleMoveCase {
    quint64 person;
    // Unsigned, so a negative index arrives as a very large one and falls outside the list like
    // any other.
    quint64 to;
    bool moved;
    QStringList order;
};

class Moves : public People, public ::testing::WithParamInterface<PeopleMoveCase> { };

TEST_P(Moves, AMoveRenumbersTheRoleAndAnIndexOutsideTheListChangesNothing)
{
    appendAuthors(3);
    const PeopleMoveCase c = GetParam();
    // The from-index is 0 in every case, even where Gamma is moved from position 2, so the move
    // has to go by the person.
    EXPECT_EQ(controller->moveAuthor(cast.at(qsizetype(c.person)), 0, work, 0, c.to), c.moved);
    EXPECT_EQ(people(work, 0), c.order);
}

// Moving Alpha to 2 lets Beta and Gamma close up at 0 and 1 first. With three people the last
// valid index is 2, so 3 is refused; quint64(-1) wraps to the largest value and is refused too.
INSTANTIATE_TEST_SUITE_P(People, Moves,
    ::testing::Values(PeopleMoveCase{2, 0, true, {"Gamma@0", "Alpha@1", "Beta@2"}},
        PeopleMoveCase{0, 2, true, {"Beta@0", "Gamma@1", "Alpha@2"}}, PeopleMoveCase{0, 3, false, {"Alpha@0", "Beta@1", "Gamma@2"}},
        PeopleMoveCase{0, quint64(-1), false, {"Alpha@0", "Beta@1", "Gamma@2"}},
        PeopleMoveCase{3, 0, false, {"Alpha@0", "Beta@1", "Gamma@2"}}));

TEST_F(People, ReplacingARoleStartsItsPositionsAtZeroAndAnEmptyListEmptiesIt)
{
    appendAuthors(2);
    // Positions follow the order of the argument, Delta before Gamma. Alpha and Beta lose their
    // links, which brings Alpha's count back to 0.
    controller->setAuthors({cast.at(3), cast.at(2)}, 0, work);
    EXPECT_EQ(people(work, 0), (QStringList{"Delta@0", "Gamma@1"}));
    EXPECT_EQ(countOf(cast.at(0)), 0);

    controller->setAuthors({}, 0, work);
    EXPECT_TRUE(people(work, 0).isEmpty());
    // The stored string has to be emptied along with the links, or the publication would still
    // show its former authors.
    EXPECT_TRUE(column(work, QStringLiteral("author_string")).toString().isEmpty());
}

TEST_F(People, RemovingEveryoneLowersEachPersonsCountOnce)
{
    appendAuthors(1);
    ASSERT_TRUE(controller->addAuthor(cast.at(0), 1, work));
    // The count goes by links: one person in two roles on one publication counts as 2.
    EXPECT_EQ(countOf(cast.at(0)), 2);
    controller->removeAllAuthorsFromPublication(work);
    // Both links go, but the count falls by one for the person and not by one for each link, so 2
    // becomes 1.
    EXPECT_EQ(countOf(cast.at(0)), 1);
    EXPECT_EQ(number(QStringLiteral("SELECT COUNT(*) FROM OrderedAuthor WHERE object_id = ?"), {work->uuid()}), 0);
    // The author stays, even without links.
    EXPECT_TRUE(exists(cast.at(0)));
}

TEST_F(People, AnAuthorsPublicationsLeaveOutTrashAndManuscriptsAndByRoleArchivedOnes)
{
    const auto archived = publication({{QStringLiteral("read_status"), 3}});
    const auto trashed = publication({{QStringLiteral("marked_deleted"), 1}});
    const auto manuscript = publication({{QStringLiteral("manuscript"), 1}});
    for (const auto& item : {work, archived, trashed, manuscript})
        controller->addAuthor(cast.at(0), 0, item);
    controller->addAuthor(cast.at(0), 1, work);
    // A role 0 stored as no value is still role 0.
    const auto nullRole = publication();
    // addAuthor takes the role as a number, so a link with a NULL role has to be written straight
    // into the table.
    store->executeSQL(QStringLiteral("INSERT INTO OrderedAuthor (uuid, object_id, author_id, type, priority) "
                                     "VALUES (?, ?, ?, NULL, 0)"),
        {QUuid::createUuid().toString(QUuid::WithoutBraces), nullRole->uuid(), cast.at(0)->uuid()});

    EXPECT_EQ(uuidsOf(controller->allPublicationsForAuthor(cast.at(0))).size(), 4);
    // No link here has role 999, yet publications come back, so it is not matched as a role of its
    // own. Archived ones are left out all the same.
    const QStringList anyRole = uuidsOf(controller->publicationsOfAuthor(cast.at(0), 999));
    EXPECT_EQ(anyRole.size(), 3);
    EXPECT_FALSE(anyRole.contains(archived->uuid()));
    const QStringList authored = uuidsOf(controller->publicationsOfAuthor(cast.at(0), 0));
    // Compared as sets, so order does not matter. Of the five publications linked in role 0, the
    // archived, trashed and manuscript ones are missing.
    EXPECT_EQ(QSet<QString>(authored.cbegin(), authored.cend()), (QSet<QString>{work->uuid(), nullRole->uuid()}));
    EXPECT_EQ(uuidsOf(controller->publicationsOfAuthor(cast.at(0), 1)), QStringList{work->uuid()});
}

TEST_F(People, FlagsStoredAsNoValueCountAsFalse)
{
    controller->addAuthor(cast.at(0), 0, work);
    // In SQL a comparison with NULL is never true, so a plain test such as marked_deleted = 0
    // would drop this row from both answers.
    store->executeSQL(QStringLiteral("UPDATE Publication SET marked_deleted = NULL, manuscript = NULL, read_status = "
                                     "NULL WHERE uuid = ?"),
        {work->uuid()});
    EXPECT_EQ(uuidsOf(controller->publicationsOfAuthor(cast.at(0), 0)), QStringList{work->uuid()});
    EXPECT_EQ(uuidsOf(controller->allPublicationsForAuthor(cast.at(0))), QStringList{work->uuid()});
}

TEST_F(People, ALinkWhoseRoleWasStoredAsNoValueMakesItsPersonAnAuthor)
{
    store->executeSQL(QStringLiteral("INSERT INTO OrderedAuthor (uuid, object_id, author_id, type, priority) "
                                     "VALUES (?, ?, ?, NULL, 0)"),
        {QUuid::createUuid().toString(QUuid::WithoutBraces), work->uuid(), cast.at(2)->uuid()});
    // The NULL role has to read as role 0 on the person as well, not only in the query for
    // publications.
    EXPECT_TRUE(cast.at(2)->is_author());
    EXPECT_FALSE(cast.at(2)->is_editor());
    EXPECT_EQ(uuidsOf(controller->publicationsOfAuthor(cast.at(2), 0)), QStringList{work->uuid()});
}

// Each role-0 person of the publication as its readers see it: its surname
// from the list of authors, then its link's position and flag from the
// record dictionary.
QStringList readPeople(const ZRPublication& work)
{
    QStringList out;
    const auto people = work.authors();
    const QVariantList entries = work.dictionaryAuthorsRepresentationForType(0);
    // Runs to the longer of the two lists, so a person without an entry, or an entry without a
    // person, shows up in the result and is not cut off.
    for (qsizetype i = 0; i < std::max(people.size(), entries.size()); ++i) {
        const QVariantMap entry = entries.value(i).toMap();
        // The surname is the part of "Alpha, Ann" before the comma. A missing person prints as
        // "?", a missing entry leaves the position empty, and a star marks the primary flag, as in
        // "Gamma@1*".
        out.append(QStringLiteral("%1@%2%3")
                       .arg(i < people.size() ? people.at(i)->standard_name().section(QLatin1Char(','), 0, 0)
                                              : QStringLiteral("?"),
                           entry.value(QStringLiteral("priority")).toString(),
                           entry.value(QStringLiteral("primary")).toBool() ? QStringLiteral("*") : QString()));
    }
    return out;
}

// One edit of the links with what both ways of reading must give afterwards: the full author
// string and the lines of readPeople.
struct LinkEdit {
    const char* name;
    // The links read for a whole list at once before the edit, rather than
    // by the publication itself.
    bool loadedForTheList;
    std::function<void()> edit;
    QString fullAuthors;
    QStringList people;
};

// The steps form a chain on one publication: each expected list starts from the result of the step
// before, so a step cannot be moved or dropped without working out the later ones again.
TEST_F(People, WhatReadsThePeopleFollowsEveryEditOfTheLinks)
{
    appendAuthors(3);
    // Reads the string once before any edit, so a value kept from here would show as stale in the
    // first step.
    ASSERT_EQ(work->fullAuthorStringForType(0), QStringLiteral("Ann Alpha, Ben Beta, and Cy Gamma"));
    const std::vector<LinkEdit> edits = {
        {"someone inserted at the front", false,
            [this] { ASSERT_TRUE(controller->addAuthor(cast.at(3), 0, work, 0)); },
            "Di Delta, Ann Alpha, Ben Beta, and Cy Gamma", {"Delta@0", "Alpha@1", "Beta@2", "Gamma@3"}},
        {"the first moved to the end", true,
            [this] { ASSERT_TRUE(controller->moveAuthor(cast.at(3), 0, work, 0, 3)); },
            "Ann Alpha, Ben Beta, Cy Gamma, and Di Delta", {"Alpha@0", "Beta@1", "Gamma@2", "Delta@3"}},
        {"one removed", false, [this] { controller->removeAuthor(cast.at(1), 0, work); },
            "Ann Alpha, Cy Gamma, and Di Delta", {"Alpha@0", "Gamma@1", "Delta@2"}},
        {"one merged into someone else", true,
            [this] { authors->mergeAuthors({cast.at(0)}, cast.at(1)); },
            "Ben Beta, Cy Gamma, and Di Delta", {"Beta@0", "Gamma@1", "Delta@2"}},
        {"a flag written behind the objects, then the row reloaded", false,
            [this] {
                // The statement goes past the loaded objects, which cannot notice the new flag by
                // themselves. Cy Gamma is also the only one to get the star in both expected
                // results.
                ASSERT_TRUE(store->executeSQL(
                    QStringLiteral("UPDATE OrderedAuthor SET is_primary = 1 WHERE object_id = ? AND author_id = ?"),
                    {work->uuid(), cast.at(2)->uuid()}));
                // Needed only in this step: the other edits go through a controller and have to
                // refresh the publication on their own.
                work->clearCaches();
            },
            "Ben Beta, Cy Gamma*, and Di Delta", {"Beta@0", "Gamma@1*", "Delta@2"}},
    };
    for (const LinkEdit& step : edits) {
        // Read before the edit, so that whatever is kept of the links is kept.
        if (step.loadedForTheList) {
            // Cleared first, so that the links are read again by the load for a whole list and not
            // left over from an earlier read.
            work->clearAuthorsCache();
            ZRPublication::loadRelationsOfPublications({work});
        }
        // This read and the next are there for their effect: they fill both ways of reading with
        // the old state that the edit must then replace.
        ASSERT_FALSE(readPeople(*work).isEmpty()) << step.name;
        ASSERT_FALSE(work->fullAuthorStringForType(0).isEmpty()) << step.name;
        step.edit();
        EXPECT_EQ(work->fullAuthorStringForType(0), step.fullAuthors) << step.name;
        EXPECT_EQ(readPeople(*work), step.people) << step.name;
    }
}

TEST_F(People, ResettingAuthorStringsRecomputesThemFromTheLinks)
{
    appendAuthors(1);
    const auto other = publication();
    ASSERT_TRUE(controller->addAuthor(cast.at(1), 0, other));
    // No WHERE clause: both publications get the marker, so each later check shows whether that
    // row was recomputed.
    store->executeSQL(QStringLiteral("UPDATE Publication SET author_string = 'stale'"));

    // A list of authors without publications binds an empty list: nothing changes.
    controller->resetAuthorStringsForAuthors({cast.at(3)});
    EXPECT_EQ(column(work, QStringLiteral("author_string")).toString(), QStringLiteral("stale"));

    controller->resetAuthorStringsForAuthors({cast.at(0)});
    EXPECT_NE(column(work, QStringLiteral("author_string")).toString(), QStringLiteral("stale"));
    // The other publication has only Beta, so a reset for Alpha must leave it alone.
    EXPECT_EQ(column(other, QStringLiteral("author_string")).toString(), QStringLiteral("stale"));

    // Without a list of authors the reset covers the whole library and reaches the remaining row.
    controller->resetAuthorStrings();
    EXPECT_NE(column(other, QStringLiteral("author_string")).toString(), QStringLiteral("stale"));
}

} // namespace
} // namespace zr::test::publications
