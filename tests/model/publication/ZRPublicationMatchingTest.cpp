// The orderings of publications (strict weak orders, whatever ties and gaps
// they meet) and the duplicate test on real records that differ only in form.

#include "tests/model/publication/IdentityTestSupport.h"

#include "ZRFoundation/model/object/ModelSupport.h"

#include <QRandomGenerator>
#include <QTimeZone>

#include <algorithm>

using namespace zr::test::publication;

namespace {

using Order = int (ZRPublication::*)(const ZRPublication&) const;

// A null title leaves the field unset while an empty one is really set, so callers can build "no
// title" and "empty title" as two different cases. For the year, null and empty both mean unset.
std::shared_ptr<ZRPublication> article(const QString& title, const QString& year = {})
{
    auto publication = ZRPublication::temporaryPublication();
    publication->setType(ZRPublicationTypeArticle);
    publication->setSubtype(ZRPublicationSubtypeJournalArticle);
    if (!title.isNull())
        publication->setTitle(title);
    if (!year.isEmpty())
        publication->setYear(year);
    return publication;
}

// Every pair answers opposite results both ways, equality only for the same
// object, and the order is transitive over every triple.
void expectStrictWeakOrder(const QList<std::shared_ptr<ZRPublication>>& items, Order order, const char* name)
{
    // The items must be distinct objects, because a and b are compared as pointers. The loops
    // visit every triple, 512 for eight items, so keep the list short.
    for (const auto& a : items) {
        EXPECT_EQ(((*a).*order)(*a), 0) << name;
        for (const auto& b : items) {
            const int ab = ((*a).*order)(*b);
            // The two results must be exact negatives of each other, not just of opposite sign: an
            // order that answered 2 one way and -1 the other would fail.
            EXPECT_EQ(ab, -((*b).*order)(*a)) << name << ": not antisymmetric";
            if (a != b) {
                EXPECT_NE(ab, 0) << name << ": two publications tie";
            }
            for (const auto& c : items) {
                // Only the "less" direction is followed. The "greater" direction needs no check of
                // its own, since the antisymmetry check above makes it the mirror image.
                if (ab < 0 && ((*b).*order)(*c) < 0) {
                    EXPECT_LT(((*a).*order)(*c), 0) << name << ": not transitive";
                }
            }
        }
    }
}

TEST(ZRPublicationOrders, EveryOrderIsStrictWeakWithTiesAndMissingValues)
{
    EnglishLocale english;
    // Equal titles in other cases, no title, an empty title, numbers in
    // titles, equal dates, no date, equal ratings, people and no people.
    QList<std::shared_ptr<ZRPublication>> items;
    // Slots 1, 2 and 7 hold one title in three spellings, slot 3 has no title and slot 4 an empty
    // one. As no two publications may tie, each order needs something beyond its own value to
    // decide such pairs.
    const char* titles[] = {"Chapter 10", "chapter 2", "CHAPTER 2", nullptr, "", "Éclair", "eclair", "Chapter 2"};
    const char* years[] = {"2001", "2001", "", "1999", "", "2001", "2020", ""};
    for (int i = 0; i < 8; ++i) {
        auto publication = article(titles[i] ? QString::fromUtf8(titles[i]) : QString(), QLatin1String(years[i]));
        // Ratings run 0, 1, 2, 0, 1, 2, 0, 1, so each value occurs at least twice and the rating
        // order has to break ties.
        publication->setRating(i % 3);
        // Only odd slots get an import date. Slots 1 and 7 both fall on 2 January, slot 3 on the
        // 1st and slot 5 on the 3rd, which gives one tie among the dates and four gaps.
        if (i % 2)
            publication->setImported_date(QDateTime(QDate(2020, 1, 1 + i % 3), QTime(0, 0), QTimeZone::utc()));
        items.append(publication);
    }
    // The items above are given no people, so the author and translator orders are tested here on
    // how they settle publications that have none.
    for (const auto& [order, name] : std::initializer_list<std::pair<Order, const char*>>{
             {&ZRPublication::compare, "title"}, {&ZRPublication::publicationDateCompare, "date"},
             {&ZRPublication::importedDateCompare, "imported"}, {&ZRPublication::ratingCompare, "rating"},
             {&ZRPublication::authorCompare, "author"}, {&ZRPublication::translatorCompare, "translator"}}) {
        expectStrictWeakOrder(items, order, name);
        // A sort from any starting order ends in the same order.
        for (int round = 0; round < 5; ++round) {
            // One copy is shuffled and the other keeps the order of the list. std::sort is not
            // stable, so both can end up alike only if the order leaves no ties. The lists compare
            // pointers, which means the very same objects must stand in the same places.
            QList<std::shared_ptr<ZRPublication>> a = items;
            QList<std::shared_ptr<ZRPublication>> b = items;
            std::shuffle(a.begin(), a.end(), *QRandomGenerator::global());
            const auto less = [order](const auto& x, const auto& y) { return ((*x).*order)(*y) < 0; };
            std::sort(a.begin(), a.end(), less);
            std::sort(b.begin(), b.end(), less);
            EXPECT_EQ(a, b) << name;
        }
    }
}

// Zeta leads although its title is last, because it has no year. The two from 2015 follow, Alpha
// before Beta by title, and the one from 1990 comes last.
TEST(ZRPublicationOrders, UndatedFirstThenNewestThenByTitle)
{
    const auto undated = article(QStringLiteral("Zeta"));
    const auto older = article(QStringLiteral("Alpha"), QStringLiteral("1990"));
    const auto newer = article(QStringLiteral("Beta"), QStringLiteral("2015"));
    const auto newerToo = article(QStringLiteral("Alpha"), QStringLiteral("2015"));
    QList<std::shared_ptr<ZRPublication>> list{older, newer, undated, newerToo};
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a->publicationDateCompare(*b) < 0; });
    EXPECT_EQ(list, (QList<std::shared_ptr<ZRPublication>>{undated, newerToo, newer, older}));
    // Neither has been given a rating yet. By title Alpha would win, so -1 for Beta shows that
    // equal ratings do not fall straight to the title: the 2015 publication goes before the 1990
    // one. The rating of 4 set next turns the result round.
    EXPECT_EQ(newer->ratingCompare(*older), -1);
    older->setRating(4);
    EXPECT_EQ(older->ratingCompare(*newer), -1) << "the higher rating first";
}

// The setting author_number decides which person gives the sort key, and the key is worked out
// once for each publication and then kept. A change of the setting therefore reaches a publication
// already compared only after its authors cache is cleared.
TEST_F(IdentityLibrary, PeopleOrdersUseTheStoredFirstOrLastPersonOnce)
{
    DisplayLibrary library;
    // Links the people in the order given, with priority counting from 0, so the first surname is
    // the first author. The priority is also part of the link id, which keeps the ids of one
    // publication apart.
    const auto make = [&](std::initializer_list<const char*> surnames) {
        auto publication = savedPublication(coordinator);
        qint64 priority = 0;
        for (const char* surname : surnames) {
            const auto person = zr::test::model::savedAuthor(coordinator, {{ZRLastNameKey, QLatin1String(surname)}});
            // EXPECT and not ASSERT, because a failing ASSERT returns without a value and this
            // lambda has to return a publication.
            EXPECT_TRUE(coordinator->executeSQL(
                QStringLiteral("INSERT INTO OrderedAuthor (uuid, type, priority, author_id, object_id) VALUES (?, 0, ?, ?, ?)"),
                {QStringLiteral("L-%1-%2").arg(publication->uuid()).arg(priority), priority, person->uuid(),
                    publication->uuid()}));
            ++priority;
        }
        return publication;
    };
    const auto nobody = make({});
    const auto adamsZuse = make({"Adams", "Zuse"});
    const auto babbage = make({"Babbage"});
    EXPECT_LT(nobody->authorCompare(*adamsZuse), 0) << "no people sort first";
    EXPECT_LT(adamsZuse->authorCompare(*babbage), 0);

    // Has the same people as adamsZuse but has not been compared yet, so it holds no key from the
    // old setting. Its first comparison uses Zuse, which sorts after Babbage.
    const auto lastNamed = make({"Adams", "Zuse"});
    library.set(QStringLiteral("author_number"), 2);
    EXPECT_GT(lastNamed->authorCompare(*babbage), 0) << "the last author's name";
    // Still sorts by Adams, the key kept from the comparison made before the setting changed.
    // Babbage is an only author, first and last at once, so the setting makes no difference on
    // that side.
    EXPECT_LT(adamsZuse->authorCompare(*babbage), 0) << "a sort key is kept until its slot is emptied";
    adamsZuse->clearAuthorsCache();
    EXPECT_GT(adamsZuse->authorCompare(*babbage), 0);
}

// --- Duplicates

struct Pair {
    // Printed when a check fails. It is the only thing that tells which pair of the table was at
    // fault.
    const char* name;
    QVariantMap own;
    QVariantMap other;
    // The answer expected in both directions, own against other and other against own.
    bool matches;
};

// Starts from an article without a title, so a record that names no title really has none. The
// keys year, url, isbn and date go through setters of their own, and any other key is taken as a
// column name. QVariantMap iterates by sorted key, so the values are not set in the order written
// in the table.
std::shared_ptr<ZRPublication> fromColumns(const QVariantMap& columns)
{
    auto publication = article(QString());
    for (auto it = columns.constBegin(); it != columns.constEnd(); ++it) {
        // The "date" key is no plain column value. Its text becomes part of a composed date with
        // the fixed year 2004, so two such records can differ in the season but not in the year.
        if (it.key() == QLatin1String("year"))
            publication->setYear(it.value().toString());
        else if (it.key() == QLatin1String("url"))
            publication->setUrl(it.value().toString());
        else if (it.key() == QLatin1String("isbn"))
            publication->setIsbn(it.value().toString());
        else if (it.key() == QLatin1String("date"))
            publication->setComposedPublicationDate(ZRComposedDate::composedDateWithYear(
                QStringLiteral("2004"), it.value().toString(), QString()));
        else
            publication->setValue(it.value(), it.key());
    }
    return publication;
}

// Lets the table below be written as literals. If a key is given twice, the later value replaces
// the earlier one.
QVariantMap record(std::initializer_list<std::pair<const char*, QVariant>> values)
{
    QVariantMap map;
    for (const auto& [key, value] : values)
        map.insert(QLatin1String(key), value);
    return map;
}

TEST(ZRPublicationDuplicates, RealRecordsThatDifferOnlyInForm)
{
    EnglishLocale english;
    // Serves the pairs on letter case and on shortened titles. A title that breaks off after "and
    // related structures" still matches the longer one when the start pages agree.
    const QString watsonCrick = QStringLiteral("Molecular structure of nucleic acids: a structure for deoxyribose "
                                               "nucleic acid");
    // With ": Part I" added on one side, an equal year is not enough for a match, but an equal
    // year and an equal volume are. The same title also serves the DOI pairs.
    const QString shannon = QStringLiteral("A Mathematical Theory of Communication");
    // Serves the page pairs. Start pages "269" and "pp. 269" count as different and prevent the
    // match in spite of equal volume and year, while different end pages do not. Letter case in a
    // page, e101 against E101, makes no difference.
    const QString dijkstra = QStringLiteral("A note on two problems in connexion with graphs");
    // DOIs come before titles: two different ones rule a match out even if the titles are equal,
    // and two equal ones make it even if one record has no title. With a DOI on one side only,
    // title and year decide. The season pairs use a title of exactly forty characters, and there a
    // different season prevents the match although both dates carry 2004.
    const Pair pairs[] = {
        {"case only", record({{"title", watsonCrick}, {"bundle_string", "Nature"}, {"volume", "171"}, {"year", "1953"}}),
            record({{"title", watsonCrick.toUpper()}, {"bundle_string", "NATURE"}, {"volume", "171"}, {"year", "1953"}}),
            true},
        {"accents", record({{"title", QStringLiteral("Über formal unentscheidbare Sätze der Principia Mathematica")},
                                {"year", "1931"}}),
            record({{"title", QStringLiteral("Uber formal unentscheidbare Satze der Principia Mathematica")},
                {"year", "1931"}}),
            true},
        {"title cut short by a catalogue",
            record({{"title", watsonCrick + QStringLiteral(" and related structures in biological systems")},
                {"startpage", "737"}}),
            record({{"title", watsonCrick + QStringLiteral(" and related structures")}, {"startpage", "737"}}), true},
        {"subtitle apart", record({{"title", shannon}, {"year", "1948"}}),
            record({{"title", shannon + QStringLiteral(": Part I")}, {"year", "1948"}}), false},
        {"subtitle apart, same volume", record({{"title", shannon}, {"year", "1948"}, {"volume", "27"}}),
            record({{"title", shannon + QStringLiteral(": Part I")}, {"year", "1948"}, {"volume", "27"}}), true},
        {"page form: start pages differ",
            record({{"title", dijkstra}, {"startpage", "269"}, {"volume", "1"}, {"year", "1959"}}),
            record({{"title", dijkstra}, {"startpage", "pp. 269"}, {"volume", "1"}, {"year", "1959"}}), false},
        {"page form: end pages differ",
            record({{"title", dijkstra}, {"endpage", "271"}, {"volume", "1"}, {"year", "1959"}}),
            record({{"title", dijkstra}, {"endpage", "71"}, {"volume", "1"}, {"year", "1959"}}), true},
        {"page case", record({{"title", dijkstra}, {"startpage", "e101"}}),
            record({{"title", dijkstra}, {"startpage", "E101"}}), true},
        {"different DOIs beat equal titles", record({{"title", shannon}, {"doi", "10.1002/j.1538-7305.1948.tb01338.x"}}),
            record({{"title", shannon}, {"doi", "10.1002/j.1538-7305.1948.tb00917.x"}}), false},
        {"DOIs in other case", record({{"doi", "10.1002/J.1538-7305.1948.TB01338.X"}}),
            record({{"title", "x"}, {"doi", "10.1002/j.1538-7305.1948.tb01338.x"}}), true},
        {"one DOI goes on to the title", record({{"title", shannon}, {"doi", "10.1/x"}, {"year", "1948"}}),
            record({{"title", shannon}, {"year", "1948"}}), true},
        {"equal addresses", record({{"url", "https://Example.org/A"}}), record({{"url", "https://example.org/a"}}), true},
        {"equal ISBNs", record({{"isbn", "978-0-201-89683-1"}}), record({{"isbn", "978-0-201-89683-1"}}), true},
        {"same season", record({{"title", QStringLiteral("Forty characters of title, exactly forty")},
                                   {"date", "Spring"}}),
            record({{"title", QStringLiteral("Forty characters of title, exactly forty")}, {"date", "spring"}}), true},
        {"other season", record({{"title", QStringLiteral("Forty characters of title, exactly forty")},
                                    {"date", "Spring"}}),
            record({{"title", QStringLiteral("Forty characters of title, exactly forty")}, {"date", "Autumn"}}),
            false},
    };
    for (const Pair& pair : pairs) {
        const auto own = fromColumns(pair.own);
        const auto other = fromColumns(pair.other);
        EXPECT_EQ(own->matchesPublication(*other), pair.matches) << pair.name;
        // Asked from the other side as well, since the answer must not depend on which record is
        // held against which.
        EXPECT_EQ(other->matchesPublication(*own), pair.matches) << pair.name << " (the other way)";
    }
}

// Long runs of one letter make the title's length the only thing that varies, so the table shows
// how much a title is worth by itself and what the years add or take away.
TEST(ZRPublicationDuplicates, TheTitleScoreAndTheYears)
{
    const QString forty = QStringLiteral("A").repeated(40);
    const QString sixty = QStringLiteral("B").repeated(60);
    struct Case {
        QString ownTitle;
        QString otherTitle;
        const char* ownYear;
        const char* otherYear;
        bool matches;
    };
    // Forty equal characters need an equal year to match, sixty are enough alone. Different years
    // undo even the sixty, also when they are just one apart (2001 and 2002). For a title of 90, a
    // copy cut to 80 still matches and one cut to 70 does not.
    const Case cases[] = {
        {forty, forty, "", "", false},
        {forty, forty, "2001", "2001", true},
        {sixty, sixty, "", "", true},
        {sixty, sixty, "2001", "2003", false},
        {sixty, sixty, "2001", "2002", false},
        {QStringLiteral("C").repeated(90), QStringLiteral("C").repeated(80), "", "", true},
        {QStringLiteral("C").repeated(90), QStringLiteral("C").repeated(70), "", "", false},
    };
    for (const Case& c : cases) {
        const auto own = article(c.ownTitle, QLatin1String(c.ownYear));
        const auto other = article(c.otherTitle, QLatin1String(c.otherYear));
        EXPECT_EQ(own->matchesPublication(*other), c.matches) << c.ownTitle.size() << "/" << c.otherTitle.size();
    }
}

TEST_F(IdentityLibrary, AContainerNeverMatchesAWorkAndARecordNeverItself)
{
    const auto journal = savedPublication(coordinator, {{QStringLiteral("type"), -100}, {QStringLiteral("title"), "Nature"}});
    const auto work = article(QStringLiteral("Nature"));
    // Both get the same DOI on top of the same title, which would make two articles match. The
    // answer is still no, so the container's type outweighs the DOI.
    work->setDoi(QStringLiteral("10.1/n"));
    journal->setDoi(QStringLiteral("10.1/n"));
    EXPECT_FALSE(journal->matchesPublication(*work));
    EXPECT_FALSE(journal->matchesPublication(*journal));
    // The record is fetched again by its uuid. It must not count as its own duplicate, whichever
    // object it is reached through.
    const auto copy = zr::model::objectWithUUID<ZRPublication>(coordinator, journal->uuid());
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->matchesPublication(*journal));
}

// There are two ways to be reliable: a high enough quality value, as for the record with a title
// and nothing more, or enough fields filled in.
TEST(ZRPublicationDuplicates, ReliableMetadata)
{
    const auto bare = article(QStringLiteral("T"));
    EXPECT_FALSE(bare->hasReliableMetadata());
    bare->setQuality(26);
    EXPECT_TRUE(bare->hasReliableMetadata());
    const auto three = publicationWithPeople({personName(QStringLiteral("Claude"), QStringLiteral("Shannon"))});
    three->setVolume(QStringLiteral("27"));
    EXPECT_FALSE(three->hasReliableMetadata());
    // The subtitle is all that changes between the two checks, so this one further field tips the
    // answer.
    three->setSubtitle(QStringLiteral("Part I"));
    EXPECT_TRUE(three->hasReliableMetadata());
}

// An equal title does not make two publications equivalent. Either the list holds the publication
// itself, or one of its entries carries the publication's uuid as its imported_uuid.
TEST(ZRPublicationDuplicates, AListHoldsThePublicationOrItsImportedCopy)
{
    const auto original = article(QStringLiteral("T"));
    const auto imported = article(QStringLiteral("T"));
    EXPECT_FALSE(ZRPublication::containsEquivalentToPublication({}, *original));
    EXPECT_FALSE(ZRPublication::containsEquivalentToPublication({imported}, *original));
    imported->setImported_uuid(original->uuid());
    EXPECT_TRUE(ZRPublication::containsEquivalentToPublication({imported}, *original));
    // The first entry is an unrelated article, so the search has to go on past an entry that does
    // not fit.
    EXPECT_TRUE(ZRPublication::containsEquivalentToPublication({article(QString()), original}, *original));
}

} // namespace
