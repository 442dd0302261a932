/*
 * Checks how a filter text and a sort key turn into an ordered list of publications. The text is
 * split into words, each word becomes bound LIKE patterns over several columns, and the resulting
 * condition is combined with a criterion or a list of uuids. Small tests look at the words, the
 * condition and the sort commands on their own, while FilteredLists runs whole queries against
 * rows with exactly known texts. A predicate for publications in memory is checked as well, since
 * it has to match words without the database.
 */
#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/object/ZRFetchingArray.h"
#include "tests/publications/PublicationsTestSupport.h"

#include <QUuid>

namespace zr::test::publications {
namespace {

using Filtering = PublicationsLibrary;

// One parameter set: a filter text and the words expected from it, empty ones included.
struct SplitCase {
    QString filter;
    QStringList words;
};

class FilterWords : public ::testing::TestWithParam<SplitCase> { };

// Every separator makes a cut, so two in a row leave an empty word between them: "cell, biology"
// gives "cell", an empty word and "biology".
TEST_P(FilterWords, SplitAtWhitespaceLineBreaksAndCommasKeepingEmptyWords)
{
    EXPECT_EQ(ZRPublicationsController::filterStringComponents(GetParam().filter), GetParam().words);
}

// A lone comma gives two empty words. Quotation marks do not hold a phrase together but stay as
// characters of the words they touch.
INSTANTIATE_TEST_SUITE_P(Filtering, FilterWords,
    ::testing::Values(SplitCase{QStringLiteral("cell"), {QStringLiteral("cell")}},
        SplitCase{QStringLiteral("cell, biology"), {QStringLiteral("cell"), QString(), QStringLiteral("biology")}},
        SplitCase{QStringLiteral(","), {QString(), QString()}},
        SplitCase{QStringLiteral("a\nb\tc"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        SplitCase{QStringLiteral("\"quoted words\""), {QStringLiteral("\"quoted"), QStringLiteral("words\"")}}));

// Two words against eight columns make 16 bound values, in the order of the words: 0 to 7 belong
// to "O'Brien" and 8 to 15 to "5%".
TEST(FilterCondition, EveryWordIsBoundAgainstEveryColumnNeverWrittenIntoTheText)
{
    EXPECT_FALSE(ZRPublicationsController::filterConditionForFilterString({}));
    const auto condition = ZRPublicationsController::filterConditionForFilterString(QStringLiteral("O'Brien 5%"));
    ASSERT_TRUE(condition);
    EXPECT_FALSE(condition->sql.contains(QStringLiteral("Brien")));
    EXPECT_TRUE(condition->sql.startsWith(QStringLiteral("(((Publication.attributed_title LIKE ? ESCAPE '\\')")));
    // One AND for two words: every word has to match, though each may do so in any column.
    EXPECT_EQ(condition->sql.count(QStringLiteral(" AND ")), 1);
    ASSERT_EQ(condition->values.size(), 16);
    EXPECT_EQ(condition->values.at(0), QStringLiteral("%O'Brien%"));
    // The percent sign typed by the user is escaped with a backslash, while the outer two remain
    // wildcards.
    EXPECT_EQ(condition->values.at(8), QStringLiteral("%5\\%%"));
}

TEST(SortKeys, CommandsNameTheColumnAndDirection)
{
    EXPECT_EQ(ZRPublicationsController::sortCommandForSortDescriptor(ZRPublicationSortKeyTitle, true),
        QStringLiteral("title ASC"));
    EXPECT_EQ(ZRPublicationsController::sortCommandForSortDescriptor(ZRPublicationSortKeyImported, false),
        QStringLiteral("imported_date DESC"));
    // An unknown key gives a null text, which stands for no ordering at all.
    EXPECT_TRUE(ZRPublicationsController::sortCommandForSortDescriptor(0, true).isNull());
    EXPECT_EQ(
        ZRPublicationsController::sortLabels().value(ZRPublicationSortKeyLastRead), QStringLiteral("by last read"));
    EXPECT_EQ(ZRPublicationsController::sortDescriptors().size(), 8);
}

// Rows written directly, so that the stored strings are exactly these.
class FilteredLists : public PublicationsLibrary {
protected:
    // Creates a publication and then overwrites its text columns, so nothing the controller
    // derived can match a filter by accident. Parts left out become NULL, and the author text goes
    // into both author columns. Titles must differ within a test, because they are the keys of
    // uuidsByTitle.
    QString row(const QString& title, const QString& summary = {}, const QString& authorString = {})
    {
        const auto work = publication();
        store->executeSQL(QStringLiteral("UPDATE Publication SET title = ?, attributed_title = NULL, summary = ?, "
                                         "author_string = ?, full_author_string = ?, keyword_string = NULL, "
                                         "bundle_string = NULL WHERE uuid = ?"),
            {title, summary.isNull() ? QVariant() : summary, authorString.isNull() ? QVariant() : authorString,
                authorString.isNull() ? QVariant() : authorString, work->uuid()});
        uuidsByTitle.insert(title, work->uuid());
        return work->uuid();
    }
    // Translates uuids back to titles in the given order. A uuid that row() did not register
    // becomes an empty string and so shows up in the comparison.
    QStringList titles(const QStringList& uuids)
    {
        QStringList out;
        for (const QString& uuid : uuids)
            out.append(uuidsByTitle.key(uuid));
        return out;
    }
    // Runs the query under test over everything that is not trashed, so filter, key and direction
    // are all that vary.
    QStringList list(const QString& filter, quint64 key = ZRPublicationSortKeyTitle, bool ascending = true)
    {
        return titles(controller->orderedPublicationUUIDsForCriterium(
            QStringLiteral("Publication.marked_deleted == 0"), {}, filter, ascending, key));
    }
    QHash<QString, QString> uuidsByTitle;
};

TEST_F(FilteredLists, WordsMatchLiterallyWhateverTheirQuotesAndWildcards)
{
    row(QStringLiteral("O'Brien on cells"));
    row(QStringLiteral("100% yield"));
    row(QStringLiteral("100 percent"));
    row(QStringLiteral("snake_case names"));
    row(QStringLiteral("snakeXcase names"));
    row(QStringLiteral("back\\slash"));

    // Case is ignored, and the apostrophe must neither end the SQL text nor be dropped.
    EXPECT_EQ(list(QStringLiteral("o'brien")), QStringList{QStringLiteral("O'Brien on cells")});
    // If the percent sign acted as a wildcard, "100 percent" would match as well.
    EXPECT_EQ(list(QStringLiteral("100%")), QStringList{QStringLiteral("100% yield")});
    // An underscore matches any single character in LIKE, so without escaping the row with the X
    // would be found too.
    EXPECT_EQ(list(QStringLiteral("snake_case")), QStringList{QStringLiteral("snake_case names")});
    // The backslash is the escape character of the pattern and must itself be escaped to be found.
    EXPECT_EQ(list(QStringLiteral("k\\s")), QStringList{QStringLiteral("back\\slash")});
    // Each word occurs in some title, but no publication has both. The next check shows that the
    // order of the words does not matter.
    EXPECT_EQ(list(QStringLiteral("100 names")), QStringList());
    EXPECT_EQ(list(QStringLiteral("names snake")).size(), 2);
}

// One word is found in the title and the other in the summary. The empty word between comma and
// space must not exclude anything, and the second row fails for lack of "energy".
TEST_F(FilteredLists, TwoWordsMayMatchInDifferentColumns)
{
    row(QStringLiteral("Mitochondria"), QStringLiteral("energy in the cell"));
    row(QStringLiteral("Mitochondria again"));
    EXPECT_EQ(list(QStringLiteral("mitochondria, energy")), QStringList{QStringLiteral("Mitochondria")});
}

TEST_F(FilteredLists, SortKeysOrderTheListAndAnUnknownKeyLeavesItUnordered)
{
    row(QStringLiteral("b"));
    row(QStringLiteral("c"));
    row(QStringLiteral("a"));
    EXPECT_EQ(list({}, ZRPublicationSortKeyTitle, true), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(list({}, ZRPublicationSortKeyTitle, false), (QStringList{"c", "b", "a"}));
    // With key 0 no order is promised, so only the number of rows is checked.
    EXPECT_EQ(list({}, 0).size(), 3);
}

// Editors count when there is no author, and publications without people come last in both
// directions, sorted by title in the direction asked for.
TEST_F(FilteredLists, TheAuthorSortPlacesEachPublicationByItsFirstPersonThenTheUnauthoredByTitle)
{
    const QString both = row(QStringLiteral("both"), {}, QStringLiteral("Adams, Young"));
    const QString middle = row(QStringLiteral("middle"), {}, QStringLiteral("Miller"));
    const QString edited = row(QStringLiteral("edited only"));
    row(QStringLiteral("z no people"));
    row(QStringLiteral("a no people"));
    // Links are written directly with priority 0 for everyone, so position cannot decide between
    // two authors of one work.
    const auto link = [&](const QString& name, const QString& work, qint64 role) {
        const auto person = author(name);
        store->executeSQL(QStringLiteral("INSERT INTO OrderedAuthor (uuid, object_id, author_id, type, priority) "
                                         "VALUES (?, ?, ?, ?, 0)"),
            {QUuid::createUuid().toString(QUuid::WithoutBraces), work, person->uuid(), role});
    };
    link(QStringLiteral("Adams"), both, 0);
    link(QStringLiteral("Young"), both, 0);
    link(QStringLiteral("Miller"), middle, 0);
    link(QStringLiteral("Baker"), edited, 1);

    // Ascending, "both" is placed by Adams, before Baker and Miller. Descending, it is placed by
    // Young and so leads again, because its last name in the alphabet now comes first.
    EXPECT_EQ(list({}, ZRPublicationSortKeyAuthor, true),
        (QStringList{"both", "edited only", "middle", "a no people", "z no people"}));
    EXPECT_EQ(list({}, ZRPublicationSortKeyAuthor, false),
        (QStringList{"both", "middle", "edited only", "z no people", "a no people"}));
    // Filter and author order work together: only the two titles containing "people" remain.
    EXPECT_EQ(
        list(QStringLiteral("people"), ZRPublicationSortKeyAuthor, true), (QStringList{"a no people", "z no people"}));
}

// A list of 450 publications knows its length at once but loads objects in groups of 200, so index
// 449 lies in the third group.
TEST_F(FilteredLists, TheListLoadsPublicationsInBatchesThroughTheController)
{
    // The recursion runs from 0 to 449. Padding the numbers to three digits makes the order of the
    // titles the same as the order of the numbers.
    ASSERT_TRUE(store->executeSQL(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 449) INSERT INTO Publication "
        "(uuid, type, subtype, title, marked_deleted) SELECT printf('B-%03d', i), 400, 400, printf('t%03d', i), 0 "
        "FROM n;")));
    const auto array = controller->orderedPublicationsForCriterium(
        QStringLiteral("Publication.marked_deleted == 0"), {}, {}, true, ZRPublicationSortKeyTitle);
    ASSERT_TRUE(array);
    EXPECT_EQ(array->count(), 450);
    EXPECT_EQ(array->batchSize(), 200u);
    const auto last = std::dynamic_pointer_cast<ZRPublication>(array->objectAtIndex(449));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->title(), QStringLiteral("t449"));
    // The array must hand out the very object the controller has cached, or two copies of one
    // publication could drift apart.
    EXPECT_EQ(controller->cachedObjectWithUUID(last->uuid()), last);
}

TEST_F(FilteredLists, AListOfUUIDsOfAnyLengthIsBoundAsOneValue)
{
    row(QStringLiteral("kept b"));
    row(QStringLiteral("kept a"));
    row(QStringLiteral("outside"));
    // Far more uuids than SQLite takes bound values, most naming nothing.
    QStringList uuids{uuidsByTitle.value(QStringLiteral("kept b")), uuidsByTitle.value(QStringLiteral("kept a"))};
    for (int i = 0; i < 40000; ++i)
        uuids.append(QStringLiteral("missing-%1").arg(i));
    // An entry with a quote must remain plain data. Written into the statement, its OR 1=1 would
    // let "outside" into the list.
    uuids.append(QStringLiteral("x') OR 1=1 --"));

    const auto array = controller->orderedPublicationsWithUUIDs(uuids, {}, true, ZRPublicationSortKeyTitle);
    ASSERT_TRUE(array);
    // The order comes from the sort key and not from the uuid list, where "kept b" stands first.
    EXPECT_EQ(titles(array->uuids()), (QStringList{"kept a", "kept b"}));
    const auto filtered = controller->orderedPublicationsWithUUIDs(uuids, QStringLiteral("B"), false, 0);
    EXPECT_EQ(titles(filtered->uuids()), QStringList{"kept b"});
}

TEST_F(FilteredLists, AFilterOfThousandsOfWordsKeepsThePublicationsHoldingEveryOne)
{
    // All words have the same width, so none is part of another. Without the padding, w1 would
    // also be found inside w10.
    const auto words = [](int from, int to) {
        QStringList list;
        for (int i = from; i <= to; ++i)
            list.append(QStringLiteral("w%1").arg(i, 4, 10, QLatin1Char('0')));
        return list;
    };
    row(QStringLiteral("every word"), words(1, 2000).join(QLatin1Char(' ')));
    row(QStringLiteral("first words"), words(1, 500).join(QLatin1Char(' ')));
    row(QStringLiteral("other"), QStringLiteral("nothing of the kind"));
    struct Case {
        QStringList filter;
        QStringList titles;
    };
    // Expected titles are in alphabetical order, as the list is sorted by title. Repeated words,
    // as in the last case, must not change the result.
    const Case cases[] = {
        {words(1, 1), {QStringLiteral("every word"), QStringLiteral("first words")}},
        {words(1, 998), {QStringLiteral("every word")}},
        {words(1, 999), {QStringLiteral("every word")}},
        {words(1, 2000), {QStringLiteral("every word")}},
        // Past the words SQLite could take in one statement, and a word only
        // the first publications hold.
        {words(1, 1999) + QStringList{QStringLiteral("absent")}, {}},
        {words(1, 499) + words(1, 2000), {QStringLiteral("every word")}},
    };
    // The last case has 2499 words, and "first words" holds the first 999 of them, 499 and then
    // 500. Only the next word, w0501, rules it out, so stopping early would give a wrong list.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.filter.size() << " words, last " << c.filter.last().toStdString());
        const QString filter = c.filter.join(QLatin1Char(' '));
        EXPECT_EQ(list(filter), c.titles);
        // Neither publication has people, so the author order falls back to the title and the same
        // expectation holds.
        EXPECT_EQ(list(filter, ZRPublicationSortKeyAuthor), c.titles);
    }
}

// The character must not cut the word short. If "b", NUL, "c" ended at the NUL, plain "b" would
// also find "abXcd" and "ab", and a filter of NUL alone would match everything.
TEST_F(FilteredLists, ANulInAFilterWordIsLookedForAsAnOrdinaryCharacter)
{
    const QString nul(QChar(u'\0'));
    row(QStringLiteral("ab") + nul + QStringLiteral("cd"));
    row(QStringLiteral("AB") + nul + QStringLiteral("CD again"));
    row(QStringLiteral("abXcd"));
    row(QStringLiteral("ab"));
    row(QStringLiteral("zz"), QStringLiteral("summary ") + nul);
    struct Case {
        QString filter;
        QStringList titles;
    };
    const Case cases[] = {
        {QStringLiteral("b") + nul + QStringLiteral("c"),
            {QStringLiteral("ab") + nul + QStringLiteral("cd"),
                QStringLiteral("AB") + nul + QStringLiteral("CD again")}},
        {nul,
            {QStringLiteral("ab") + nul + QStringLiteral("cd"), QStringLiteral("AB") + nul + QStringLiteral("CD again"),
                QStringLiteral("zz")}},
        {QStringLiteral("aB, b") + nul + QStringLiteral("C"),
            {QStringLiteral("ab") + nul + QStringLiteral("cd"),
                QStringLiteral("AB") + nul + QStringLiteral("CD again")}},
        {QStringLiteral("X") + nul, {}},
    };
    for (const Case& c : cases) {
        // Percent encoding makes the NUL visible in the failure message, where a C string would
        // end at it.
        SCOPED_TRACE(c.filter.toUtf8().toPercentEncoding().toStdString());
        QStringList found = list(c.filter);
        // Both sides are sorted because only the matches are of interest here, not how titles with
        // a NUL are ordered.
        found.sort();
        QStringList expected = c.titles;
        expected.sort();
        EXPECT_EQ(found, expected);
    }
}

// A collection with nothing in it gives a null array and not an empty one, and so does a null
// collection. Callers have to check the pointer before using it.
TEST_F(FilteredLists, ACollectionWithoutPublicationsHasNoList)
{
    const auto collections = zr::test::controllers::controllerOf<ZRCollectionsController>(
        store, ZRCollectionsController::controllerClassName);
    ASSERT_TRUE(collections);
    EXPECT_FALSE(controller->orderedPublicationsInCollection(
        collections->newCollectionWithName(QStringLiteral("Empty"), 0, nullptr), {}, true, 0));
    EXPECT_FALSE(controller->orderedPublicationsInCollection(nullptr, {}, true, 0));
}

// Works on a temporary publication without a store, so the matching happens in code. "STADTE
// économie" matches in the other word order and with different accents, while "economie paris"
// fails because every word is required.
TEST(FilterPredicate, WordsMatchIgnoringCaseAndDiacritics)
{
    const auto work = ZRPublicationsController::newTemporaryPublication();
    work->setTitle(QStringLiteral("Économie des Städte"));
    work->setSummary(QStringLiteral("東京の都市"));
    struct Case {
        QString filter;
        bool matches;
    };
    for (const Case& c : {Case{QStringLiteral("economie"), true}, Case{QStringLiteral("STADTE économie"), true},
             Case{QStringLiteral("東京"), true}, Case{QStringLiteral("economie paris"), false}}) {
        const auto predicate = ZRPublicationsController::predicateForFilterString(c.filter);
        ASSERT_TRUE(predicate);
        EXPECT_EQ(predicate(*work), c.matches) << c.filter.toStdString();
    }
    // An empty filter gives an empty predicate, which must be tested before it is called.
    EXPECT_FALSE(ZRPublicationsController::predicateForFilterString({}));
}

} // namespace
} // namespace zr::test::publications
