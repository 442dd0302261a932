// People strings: every short-string mode over lists of 1, 2, 3, 7 and 30
// people, full strings with their role labels, names with particles,
// suffixes and institutions, and stored people with their links.

#include "tests/model/publication/DisplayTestSupport.h"

#include "ZRFoundation/model/records/ZRAuthor.h"

using namespace zr::test::publication;

namespace {

// Thirty scientists, first and last name.
const char* const scientists[][2] = {{"Ada", "Lovelace"}, {"Alan", "Turing"}, {"Grace", "Hopper"},
    {"Claude", "Shannon"}, {"John", "Neumann"}, {"Emmy", "Noether"}, {"Kurt", "Godel"}, {"Barbara", "Liskov"},
    {"Edsger", "Dijkstra"}, {"Donald", "Knuth"}, {"Frances", "Allen"}, {"Tony", "Hoare"}, {"Leslie", "Lamport"},
    {"Niklaus", "Wirth"}, {"Dennis", "Ritchie"}, {"Ken", "Thompson"}, {"Margaret", "Hamilton"}, {"John", "McCarthy"},
    {"Marvin", "Minsky"}, {"Robin", "Milner"}, {"Jim", "Gray"}, {"Edgar", "Codd"}, {"Peter", "Naur"},
    {"John", "Backus"}, {"Alonzo", "Church"}, {"Stephen", "Kleene"}, {"Haskell", "Curry"}, {"Dana", "Scott"},
    {"Michael", "Rabin"}, {"Judea", "Pearl"}};

// Takes the first people from the table in its order, so people(3) is Lovelace, Turing and Hopper,
// and the expected strings depend on that order. The count must not exceed 30, the length of the
// table, as the loop does not check it.
QVariantList people(int count)
{
    QVariantList list;
    for (int i = 0; i < count; ++i)
        list.append(personName(QLatin1String(scientists[i][0]), QLatin1String(scientists[i][1])));
    return list;
}

// The mode is the value given to the library's author_number setting, and the count is passed to
// people().
struct ModeCase {
    qint64 mode;
    int count;
    QString expected;
};

class PeopleModes : public ::testing::Test {
protected:
    // Holds the display settings the strings are built from. Google Test creates a new fixture for
    // each test, so every test starts with its own object.
    DisplayLibrary library;
};

TEST_F(PeopleModes, ShortStringsInEveryModeForOneToThirtyPeople)
{
    // Mode 0 names up to two people and shortens from three on. Mode 1 names everybody up to four
    // and cuts to three from five on, so "et al." never stands for a single person. Mode 2 gives
    // the last person, and mode 3 the first and last, with dots only when somebody is left out
    // between them. Mode -1 lists everyone.
    const ModeCase cases[] = {
        {0, 1, QStringLiteral("Ada Lovelace")},
        {0, 2, QStringLiteral("Ada Lovelace and Alan Turing")},
        {0, 3, QStringLiteral("Ada Lovelace et al.")},
        {0, 7, QStringLiteral("Ada Lovelace et al.")},
        {0, 30, QStringLiteral("Ada Lovelace et al.")},
        {1, 1, QStringLiteral("Ada Lovelace")},
        {1, 2, QStringLiteral("Ada Lovelace and Alan Turing")},
        {1, 3, QStringLiteral("Ada Lovelace, Alan Turing, and Grace Hopper")},
        {1, 4, QStringLiteral("Ada Lovelace, Alan Turing, Grace Hopper, and Claude Shannon")},
        {1, 5, QStringLiteral("Ada Lovelace, Alan Turing, Grace Hopper et al.")},
        {1, 30, QStringLiteral("Ada Lovelace, Alan Turing, Grace Hopper et al.")},
        {2, 1, QStringLiteral("Ada Lovelace")},
        {2, 7, QStringLiteral("Kurt Godel")},
        {2, 30, QStringLiteral("Judea Pearl")},
        {3, 1, QStringLiteral("Ada Lovelace")},
        {3, 2, QStringLiteral("Ada Lovelace and Alan Turing")},
        {3, 3, QStringLiteral("Ada Lovelace ... Grace Hopper")},
        {3, 30, QStringLiteral("Ada Lovelace ... Judea Pearl")},
        {4, 1, QStringLiteral("Ada Lovelace")},
        {4, 2, QStringLiteral("Ada Lovelace and Alan Turing")},
        {4, 3, QStringLiteral("Ada Lovelace, Alan Turing, and Grace Hopper")},
        {-1, 7,
            QStringLiteral("Ada Lovelace, Alan Turing, Grace Hopper, Claude Shannon, John Neumann, Emmy Noether, "
                           "and Kurt Godel")},
    };
    for (const ModeCase& c : cases) {
        // The setting is made before the string is read, and each case gets a new publication,
        // because a string that has already been built would be returned as it is.
        library.set(QStringLiteral("author_number"), c.mode);
        const auto publication = publicationWithPeople(people(c.count));
        EXPECT_EQ(publication->author_string(), c.expected) << "mode " << c.mode << ", " << c.count << " people";
    }
}

TEST_F(PeopleModes, AllThirtyJoinedWithASerialAnd)
{
    // Like -1 in the table above, 99 lists everyone.
    library.set(QStringLiteral("author_number"), 99);
    const QString all = publicationWithPeople(people(30))->author_string();
    EXPECT_TRUE(all.startsWith(QStringLiteral("Ada Lovelace, Alan Turing, ")));
    EXPECT_TRUE(all.endsWith(QStringLiteral("Michael Rabin, and Judea Pearl")));
    // Thirty names need 29 separators, and the last one counts too because ", and " begins with a
    // comma and a blank.
    EXPECT_EQ(all.count(QStringLiteral(", ")), 29);
}

TEST_F(PeopleModes, FirstNOfOneAndAFormatFromTheLibrary)
{
    library.set(QStringLiteral("author_number"), 1);
    // The first N sets where mode 1 cuts, and a list one longer than N is still given in full.
    // With N = 1, two people are both named and three become the first and "et al."; the table
    // above shows the same step with three, at four and five people.
    library.set(QStringLiteral("first_author_number"), 1);
    EXPECT_EQ(publicationWithPeople(people(2))->author_string(), QStringLiteral("Ada Lovelace and Alan Turing"));
    EXPECT_EQ(publicationWithPeople(people(3))->author_string(), QStringLiteral("Ada Lovelace et al."));
    library.set(QStringLiteral("first_author_number"), 0);
    EXPECT_EQ(publicationWithPeople(people(1))->author_string(), QStringLiteral("Ada Lovelace"))
        << "a first N below one still leads with a name";
    // The format governs how each single name is written, while the mode governs how many appear.
    // Format 3 puts the surname first.
    library.set(QStringLiteral("author_format"), 3);
    EXPECT_EQ(publicationWithPeople(people(1))->author_string(), QStringLiteral("Lovelace, Ada"));
}

// A person's own preferred name follows the same library setting as the
// people strings of publications.
TEST_F(PeopleModes, APersonsPreferredNameFollowsTheLibrarysFormat)
{
    // The person belongs to no publication, so the format can only come from the library. The same
    // object is read before and after the change, so a name kept from the first read would fail
    // the second check.
    auto person = ZRManagedObject::newObject<ZRAuthor>();
    person->setLastName(QStringLiteral("Lovelace"));
    person->setFirstName(QStringLiteral("Ada"));
    EXPECT_EQ(person->preferred_name(), QStringLiteral("Ada Lovelace"));
    library.set(QStringLiteral("author_format"), 3);
    EXPECT_EQ(person->preferred_name(), QStringLiteral("Lovelace, Ada"));
}

TEST(ZRPublicationPeople, NamesWithParticlesSuffixesAndInstitutions)
{
    // The particle goes between first name and surname, and the suffix follows the surname without
    // a comma. The institution has only a surname entry and the institutional flag, and is written
    // as it stands.
    const auto publication = publicationWithPeople(
        {personName(QStringLiteral("Ludwig"), QStringLiteral("Beethoven"), {}, QStringLiteral("van")),
            personName(QStringLiteral("Martin Luther"), QStringLiteral("King"), {}, {}, QStringLiteral("Jr.")),
            QVariantMap{{ZRLastNameKey, QStringLiteral("World Health Organization")}, {ZRInstitutionalKey, true}}});
    EXPECT_EQ(publication->full_author_string(),
        QStringLiteral("Ludwig van Beethoven, Martin Luther King Jr., and World Health Organization"));
    // The particle counts as part of the surname, here and in the label two lines below. That
    // label has no parentheses because no year is set.
    EXPECT_EQ(publication->firstAuthorLastName(), QStringLiteral("van Beethoven"));
    EXPECT_EQ(publication->lastAuthorLastName(), QStringLiteral("World Health Organization"));
    EXPECT_EQ(publication->author_year_string(), QStringLiteral("van Beethoven et al."));
}

TEST(ZRPublicationPeople, TwoTemporaryAuthorsAndAYear)
{
    const auto publication = publicationWithPeople(people(2));
    publication->setYear(QStringLiteral("1936"));
    EXPECT_EQ(publication->author_string(), QStringLiteral("Ada Lovelace and Alan Turing"));
    EXPECT_EQ(publication->full_author_string(), QStringLiteral("Ada Lovelace and Alan Turing"));
    // The label shortens as soon as there is a second author, although the author string names
    // both.
    EXPECT_EQ(publication->author_year_string(), QStringLiteral("Lovelace et al. (1936)"));
    EXPECT_EQ(publication->editor_string(), QStringLiteral("")) << "an empty role gives the empty text";
    // Comparing QStrings treats null and empty as equal, so only a check like this one shows that
    // an empty role gives a text that is empty but not null.
    EXPECT_FALSE(publication->full_editor_string().isNull());
}

TEST(ZRPublicationPeople, TheLabelFallsBackToEditorsThenToAnon)
{
    // The only person with a surname is the editor, role 1. The author entry has just a first
    // name, so there is an author but no surname to use, and the label moves on to the editors.
    auto edited = publicationWithPeople({personName(QStringLiteral("Tony"), QStringLiteral("Hoare"))}, 1);
    edited->setTempAuthorArray({QVariantMap{{ZRFirstNameKey, QStringLiteral("Nobody")}}});
    EXPECT_EQ(edited->author_year_string(), QStringLiteral("Hoare")) << "an empty first surname gives way";
    auto nobody = ZRPublication::temporaryPublication();
    nobody->setYear(QStringLiteral("1066"));
    // The two labels differ only in how they attach the year: the column puts it in parentheses,
    // the method on the next lines simply adds it after a blank.
    EXPECT_EQ(nobody->author_year_string(), QStringLiteral("Anon. (1066)"));
    EXPECT_EQ(nobody->authorYearString(), QStringLiteral("Anon. 1066"));
}

TEST(ZRPublicationPeople, RoleLabels)
{
    struct Case {
        qint64 type, subtype, role;
        QString label;
    };
    // The label depends on type, subtype and role together. For role 1, type 500 gives one label
    // with subtype 599 and another with 500; for role 2, type 300 has none with subtype 325 but
    // has one with 399. Role 0 and the unknown role 7 get no label.
    const Case cases[] = {
        {0, 10, 1, QStringLiteral("Supervised by:")},
        {-200, -200, 1, QStringLiteral("Organized by:")},
        {500, 599, 1, QStringLiteral("Committee members:")},
        {500, 500, 1, QStringLiteral("Assigned to:")},
        {400, 400, 1, QStringLiteral("Edited by:")},
        {0, 0, 2, QStringLiteral("Illustrated by:")},
        {0, 10, 2, QStringLiteral("Committee members:")},
        {300, 325, 2, QString()},
        {300, 399, 2, QStringLiteral("Designed by:")},
        {700, 799, 2, QStringLiteral("Illustrated by:")},
        {400, 400, 2, QStringLiteral("Photographed by:")},
        {400, 400, 3, QStringLiteral("Translated by:")},
        {300, 329, 3, QStringLiteral("Guests:")},
        {-200, -200, 3, QStringLiteral("Sponsored by:")},
        {400, 400, 0, QString()},
        {400, 400, 7, QString()},
    };
    for (const Case& c : cases) {
        auto publication = ZRPublication::temporaryPublication();
        publication->setType(c.type);
        publication->setSubtype(c.subtype);
        EXPECT_EQ(publication->prefixForAuthorType(c.role), c.label.isNull() ? QStringLiteral("") : c.label)
            << c.type << "/" << c.subtype << " role " << c.role;
    }
    // This combination has no label in the table above. Where there is one, a blank separates it
    // from the names, and that blank must go along with the label.
    auto photo = publicationWithPeople(people(1), 2);
    photo->setType(300);
    photo->setSubtype(325);
    EXPECT_EQ(photo->full_photographer_string(), QStringLiteral("Ada Lovelace")) << "no label, no leading blank";
}

class StoredPeople : public ::testing::Test {
protected:
    // Writes the link directly with SQL. The row's uuid is built from role and priority, as in
    // "L-0-1", so within a test each pair should be used once. The tests add all their links
    // before they read any people string.
    void addLink(const std::shared_ptr<ZRPublication>& publication, const std::shared_ptr<ZRAuthor>& author,
        qint64 role, qint64 priority, bool primary = false)
    {
        ASSERT_TRUE(coordinator->executeSQL(
            QStringLiteral("INSERT INTO OrderedAuthor (uuid, type, priority, is_primary, author_id, object_id) "
                           "VALUES (?, ?, ?, ?, ?, ?)"),
            {QStringLiteral("L-%1-%2").arg(role).arg(priority), role, priority, primary ? 1 : 0, author->uuid(),
                publication->uuid()}));
    }
    std::shared_ptr<ZRAuthor> author(const char* first, const char* last)
    {
        return savedAuthor(coordinator,
            {{ZRFirstNameKey, QLatin1String(first)}, {ZRLastNameKey, QLatin1String(last)}});
    }

    std::shared_ptr<TestCoordinator> coordinator = TestCoordinator::library();
};

TEST_F(StoredPeople, APrimaryAuthorIsStarredAndARefreshWritesWithTheNextSave)
{
    const auto article = savedPublication(coordinator);
    addLink(article, author("Rosalind", "Franklin"), 0, 0, true);
    addLink(article, author("Raymond", "Gosling"), 0, 1);
    addLink(article, author("Aaron", "Klug"), 1, 0);
    // The star marks the primary author in the full string only; the author string stored below
    // has none.
    EXPECT_EQ(article->full_author_string(), QStringLiteral("Rosalind Franklin* and Raymond Gosling"));
    EXPECT_EQ(article->full_editor_string(), QStringLiteral("Edited by: Aaron Klug"));
    // Reading the strings above refreshed them in memory, which makes the article dirty, but
    // nothing is written yet. The stored row receives the author string only with the save, even
    // though this test never asks for that string itself.
    EXPECT_TRUE(article->dirty());
    EXPECT_FALSE(storedRow(coordinator, article->uuid()).contains(QStringLiteral("author_string")));
    ASSERT_TRUE(article->save());
    EXPECT_EQ(storedRow(coordinator, article->uuid()).value(QStringLiteral("author_string")),
        QStringLiteral("Rosalind Franklin and Raymond Gosling"));
}

TEST_F(StoredPeople, StoredPeopleWinOverTheTemporaryListOnlyWhenThereAreAny)
{
    const auto article = savedPublication(coordinator);
    // Both temporary lists begin with Lovelace, so "Capa" can only come from the stored link. The
    // choice is made for each role: role 3 has no link and keeps its temporary list of two,
    // although role 2 has one.
    article->setTempPhotographerArray(people(1));
    article->setTempTranslatorArray(people(2));
    addLink(article, author("Robert", "Capa"), 2, 0);
    EXPECT_EQ(article->firstPhotographerLastName(), QStringLiteral("Capa"));
    EXPECT_EQ(article->firstTranslatorLastName(), QStringLiteral("Lovelace"));
    EXPECT_EQ(article->authorArrayForType(3).size(), 2);
}

TEST_F(StoredPeople, ALinkWhoseAuthorIsGoneDoesNotShiftTheStars)
{
    const auto article = savedPublication(coordinator);
    // Inserted by hand because addLink() needs an existing author. This link comes first and is
    // primary, so the flags in order are 1, 0, 1 while only Meitner and Hahn can be loaded.
    // Matching flags to people by position would star Meitner and not Hahn; each flag has to stay
    // with its own link.
    ASSERT_TRUE(coordinator->executeSQL(
        QStringLiteral("INSERT INTO OrderedAuthor (uuid, type, priority, is_primary, author_id, object_id) "
                       "VALUES ('L-gone', 0, 0, 1, 'NO-SUCH-AUTHOR', ?)"),
        {article->uuid()}));
    addLink(article, author("Lise", "Meitner"), 0, 1);
    addLink(article, author("Otto", "Hahn"), 0, 2, true);
    EXPECT_EQ(article->full_author_string(), QStringLiteral("Lise Meitner and Otto Hahn*"));
}

} // namespace
