// Rules of smart collections as SQL: the clause of every operator, the
// statements of each group, refused rules, and every statement prepared and
// run by SQLite on a library, hostile values included.

#include "tests/model/collections/SmartLibraryFixture.h"

#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/ZRComposedDate.h"

#include <QTimeZone>

using namespace zr::test::collections;
using zr::test::runMainLoopUntil;

namespace {

// The filter that statements for the "all" and "any" conditions carry when the last argument of
// queriesForRules is false. Expected texts take it through %1; the "none" statement has no such
// filter, and the missing-file statement spells out the same four tests at its end.
const QString live = QStringLiteral(
    "(Publication.marked_deleted == 0 AND Publication.searchresult == 0 AND Publication.manuscript == 0 AND "
    "Publication.read_status != 3)");

// Without a valid `value2` the key stays absent, whereas an empty string is valid and is stored.
// The page rules rely on this: an empty second page is a value the rule holds, and it drops the
// end-page test from the clause.
QVariantMap withType(QVariantMap map, qint64 valueType, const QVariant& value2 = {})
{
    map.insert(QStringLiteral("value_type"), valueType);
    if (value2.isValid())
        map.insert(QStringLiteral("value2"), value2);
    return map;
}

TEST(SmartCollectionRules, TheWorkedExampleKeepsItsShapeWithTheValueBound)
{
    // An entity type of 400 becomes a range over its hundred, 400 to 499, written as > 399 and <
    // 500. The value itself never enters the SQL text: "cell" is bound as "%cell%", and the
    // wildcards belong to the argument.
    const auto statements = ZRSmartCollection::queriesForRules(
        {rule("Publication", "title", "contains", "cell", {{"entity_type", 400}})}, ZRSmartRuleConditionAll, false);
    ASSERT_EQ(statements.size(), 1);
    EXPECT_EQ(statements[0].sql,
        "SELECT * FROM Publication WHERE (Publication.marked_deleted == 0 AND Publication.searchresult == 0 AND "
        "Publication.manuscript == 0 AND Publication.read_status != 3) AND (((Publication.type > 399 AND "
        "Publication.type < 500) AND (Publication.title LIKE ? ESCAPE '\\')));");
    EXPECT_EQ(statements[0].arguments, QVariantList{"%cell%"});
}

// Tests the translation of a single rule before any grouping. Clauses on Keyword, Review or
// SyncEvent name tables that the clause alone does not join; the statement around it has to supply
// them.
TEST(SmartCollectionRules, EachOperatorBecomesItsClause)
{
    // For pdf, supplements and collection rules the expected `sql` is a bare number, such as 4 for
    // a missing PDF, and not a condition on a column. queriesForRules turns such a rule into a
    // complete statement of its own, so this text must not be read as a filter.
    struct Case {
        QVariantMap rule;
        QString sql;
        QVariantList arguments;
    };
    // LIKE values have %, _ and the backslash escaped before the outer wildcards are added, so
    // a%b_c is bound as %a\%b\_c%. Equality binds the text without that escaping. Numbers are
    // bound as text, 2.5 as "2.5". An empty value binds nothing, because it has to cover NULL as
    // well as the empty string. Keywords and canonical titles are normalized first: "The  Cell!"
    // loses its capitals, its double space and its punctuation.
    const Case cases[] = {
        {rule("Publication", "title", "does not contain", "a%b_c"), "Publication.title NOT LIKE ? ESCAPE '\\'",
            {"%a\\%b\\_c%"}},
        {rule("Publication", "title", "starts with", "Ce\\ll"), "Publication.title LIKE ? ESCAPE '\\'", {"Ce\\\\ll%"}},
        {rule("Publication", "title", "ends with", "cell"), "Publication.title LIKE ? ESCAPE '\\'", {"%cell"}},
        {rule("Publication", "rating", "is greater than", 3), "Publication.rating > ?", {"3"}},
        {rule("Publication", "rating", "is less than", 2.5), "Publication.rating < ?", {"2.5"}},
        {rule("Publication", "volume", "is", "12"), "Publication.volume == ?", {"12"}},
        {rule("Publication", "volume", "is", ""), "(Publication.volume IS NULL OR Publication.volume == \"\")", {}},
        {rule("Publication", "volume", "is not", ""),
            "(Publication.volume IS NOT NULL AND Publication.volume != \"\")", {}},
        {rule("Publication", "volume", "is not", "7"), "Publication.volume != ?", {"7"}},
        {withType(rule("Publication", "pages", "is", "10"), 6, "20"),
            "Publication.startpage == ? AND Publication.endpage == ?", {"10", "20"}},
        {withType(rule("Publication", "pages", "is", "10"), 6, ""), "Publication.startpage == ?", {"10"}},
        {withType(rule("Publication", "pages", "is not", "10"), 6, "20"),
            "Publication.startpage != ? AND Publication.endpage != ?", {"10", "20"}},
        {withType(rule("Publication", "keyword", "includes", QVariantList{"Cell Biology"}), 10),
            "(Keyword.canonical_name == ?)", {"cell biology"}},
        {withType(rule("Publication", "keyword", "does not include", QVariantList{"A", "B"}), 10),
            "(Keyword.canonical_name != ? OR Keyword.canonical_name != ?)", {"a", "b"}},
        {rule("Publication", "canonical_title", "is", "The  Cell!"), "Publication.canonical_title == ?", {"the cell"}},
        {rule("Publication", "review", "contains", "good"), "Review.content LIKE ? ESCAPE '\\'", {"%good%"}},
        {rule("Publication", "repository", "is", "pubmed"), "SyncEvent.source_id == ?", {"pubmed"}},
        {rule("Publication", "isbn", "is", "123"),
            "SyncEvent.source_id = \"org.iso.isbn\" AND SyncEvent.remote_id == ?", {"123"}},
        {rule("Publication", "pmcid", "contains", "PMC1"),
            "SyncEvent.source_id = \"gov.nih.nlm.ncbi.pmc\" AND SyncEvent.remote_id LIKE ? ESCAPE '\\'", {"%PMC1%"}},
        {rule("Publication", "url", "starts with", "http"),
            "SyncEvent.subtype = 20 AND SyncEvent.remote_id LIKE ? ESCAPE '\\'", {"http%"}},
        {rule("Publication", "times_read", "YES"), "Publication.lastread_date IS NOT NULL", {}},
        {rule("Publication", "times_read", "NO"), "Publication.lastread_date IS NULL", {}},
        {rule("Publication", "printed", "YES"), "Publication.printed_date IS NOT NULL", {}},
        {rule("Publication", "printed", "NO"), "Publication.printed_date IS NULL", {}},
        {rule("Publication", "flagged", "YES"), "Publication.flagged == \"1\"", {}},
        {rule("Publication", "flagged", "NO"), "Publication.flagged == \"0\"", {}},
        {rule("Publication", "open_access", "is open"), "Publication.open_access == \"2\"", {}},
        {rule("Publication", "open_access", "is free"), "Publication.open_access == \"1\"", {}},
        {rule("Publication", "open_access", "is closed"), "Publication.open_access == \"0\"", {}},
        {rule("Publication", "collection", "in collection"), "1", {}},
        {rule("Publication", "collection", "not in collection"), "0", {}},
        {rule("Publication", "pdf", "attached"), "1", {}},
        {rule("Publication", "supplements", "attached"), "3", {}},
        {rule("Publication", "pdf", "not attached"), "0", {}},
        {rule("Publication", "supplements", "not attached"), "2", {}},
        {rule("Publication", "pdf", "is missing"), "4", {}},
        {rule("Author", "institutional", "person"), "Author.institutional == \"0\"", {}},
        {rule("Author", "institutional", "institutional"), "Author.institutional == \"1\"", {}},
        {rule("Author", "name_string", "contains", "Curie"), "Author.name_string LIKE ? ESCAPE '\\'", {"%Curie%"}},
        {rule("Bundle", "title", "source", "Nature"), "Publication.title == ?", {"Nature"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.rule.value("operator").toString().toStdString() + " "
            + test.rule.value("attribute_property").toString().toStdString());
        const ZRSmartCollectionQuery clause = ZRSmartCollection::expressionForRule(test.rule);
        EXPECT_TRUE(clause.isValid()) << clause.error.debugDescription().toStdString();
        EXPECT_EQ(clause.sql, test.sql);
        EXPECT_EQ(clause.arguments, test.arguments);
    }
}

TEST(SmartCollectionRules, DateOperatorsCompareWithTheBoundsOfTheDay)
{
    const QDateTime afternoon(QDate(2024, 3, 5), QTime(15, 30));
    // Plain date columns are compared as seconds since the epoch, written with six decimals. The
    // day is taken in local time, so the bounds are computed here; fixed numbers would hold in one
    // time zone only. The time of 15:30 must not influence either bound.
    const QString start = QString::number(QDateTime(QDate(2024, 3, 5), QTime(0, 0)).toSecsSinceEpoch(), 'f', 6);
    const QString end = QString::number(QDateTime(QDate(2024, 3, 5), QTime(23, 59, 59)).toSecsSinceEpoch(), 'f', 6);
    struct Case {
        const char* op;
        QString sql;
        QVariantList arguments;
    };
    // "after" uses the end of the day and "before" its start, so neither matches a moment in the
    // afternoon of the day itself. "at" and "not at" use the same two bounds with the comparisons
    // turned round.
    const Case cases[] = {
        {"at", "Publication.imported_date > ? AND Publication.imported_date < ?", {start, end}},
        {"not at", "Publication.imported_date < ? OR Publication.imported_date > ?", {start, end}},
        {"after", "Publication.imported_date > ?", {end}},
        {"before", "Publication.imported_date < ?", {start}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.op);
        const auto clause = ZRSmartCollection::expressionForRule(rule("Publication", "imported_date", test.op, afternoon));
        EXPECT_EQ(clause.sql, test.sql);
        EXPECT_EQ(clause.arguments, test.arguments);
    }

    // Composed columns compare with composed-date codes of the same day.
    const auto composed = [&](const char* op) {
        // The attribute type in the rule, not the column name, asks for composed-date codes in
        // place of epoch seconds.
        return ZRSmartCollection::expressionForRule(
            rule("Publication", "publication_date", op, afternoon, {{"attribute_type", "COMPOSED_DATE"}}));
    };
    const auto at = composed("at");
    ASSERT_EQ(at.arguments.size(), 2);
    // The arguments are decoded and compared part by part, so this test does not depend on how a
    // code is spelled.
    const auto from = ZRComposedDate::composedDateWithStringCode(at.arguments[0].toString());
    const auto to = ZRComposedDate::composedDateWithStringCode(at.arguments[1].toString());
    ASSERT_TRUE(from && to);
    EXPECT_EQ(std::tuple(from->year(), from->month(), from->day(), from->hour()), std::tuple(2024, 3, 5, 0));
    // The fifth value is the second, not the minute: the end of the day is expected at hour 23 and
    // second 59.
    EXPECT_EQ(std::tuple(to->year(), to->month(), to->day(), to->hour(), to->second()), std::tuple(2024, 3, 5, 23, 59));
    // "before" is the day before, with no time.
    const auto before = ZRComposedDate::composedDateWithStringCode(composed("before").arguments.value(0).toString());
    ASSERT_TRUE(before);
    EXPECT_EQ(std::tuple(before->year(), before->month(), before->day()), std::tuple(2024, 3, 4));
    EXPECT_EQ(before->hour(), ZRComposedDate::undefinedComponent);

    // Two weeks back, the end of that day.
    const auto last = ZRSmartCollection::expressionForRule(
        rule("Publication", "imported_date", "in the last", 2, {{"value2", 1}}));
    const QDateTime twoWeeks(QDate::currentDate().addDays(-14), QTime(23, 59, 59));
    EXPECT_EQ(last.sql, "Publication.imported_date > ?");
    EXPECT_EQ(last.arguments, QVariantList{QString::number(twoWeeks.toSecsSinceEpoch(), 'f', 6)});
    // `value2` chooses the unit: 1 counted weeks above, so 2 meant 14 days, and 2 counts months
    // here. The negated form takes midnight at the start of the day three months back, where "in
    // the last" took the end of its day.
    const auto notLast = ZRSmartCollection::expressionForRule(
        rule("Publication", "imported_date", "not in the last", 3, {{"value2", 2}}));
    const QDateTime threeMonths(QDate::currentDate().addMonths(-3), QTime(0, 0));
    EXPECT_EQ(notLast.arguments, QVariantList{QString::number(threeMonths.toSecsSinceEpoch(), 'f', 6)});
}

TEST(SmartCollectionRules, GroupsBecomeTheirStatements)
{
    const auto title = [](const char* text) { return rule("Publication", "title", "contains", text); };
    const auto author = [](const char* text) { return rule("Author", "name_string", "contains", text); };
    // The rule reaches a publication through OrderedAuthor, whose object_id holds the
    // publication's uuid. Texts are compared whole, so the two spaces after AND are part of what
    // is expected.
    const QString authorStatement = QStringLiteral(
        "SELECT Publication.* FROM Publication WHERE %1 AND  Publication.uuid IN (SELECT OrderedAuthor.object_id "
        "FROM OrderedAuthor INNER JOIN Author ON Author.uuid = OrderedAuthor.author_id WHERE ((Author.name_string "
        "LIKE ? ESCAPE '\\')));");
    const QString keywordStatement = QStringLiteral(
        "SELECT Publication.* FROM Publication WHERE %1 AND  Publication.uuid IN (SELECT KeywordItem.object_id FROM "
        "KeywordItem INNER JOIN Keyword ON Keyword.uuid = KeywordItem.keyword_id WHERE ((KeywordItem.type == 99 AND "
        "Keyword.searchresult == 0) AND ((Keyword.canonical_name == ?))));");
    // Stands in when a rule names no entity type. It admits types from 0 upwards and from -1000
    // downwards, which leaves out everything from -999 to -1.
    const QString anyType = QStringLiteral("(Publication.type > -1 OR Publication.type < -999)");
    struct Case {
        const char* name;
        QVariantList rules;
        qint64 condition;
        QStringList statements;
        // One list for each statement, in the order of its placeholders. An entry of {{}}
        // therefore means one statement without arguments, while {} means no statement at all.
        QList<QVariantList> arguments;
    };
    // Later rules come first: titles a and b under "any" share one statement whose arguments are
    // "%b%", "%a%", and two author rules under "all" give y before x. Keyword values X and Y are
    // split as well, since a single joined Keyword row holds one name and could not equal both. An
    // empty keyword list tests the tag string instead. When both collection rules are present, the
    // unfiled query is the one that remains.
    const Case cases[] = {
        {"any: two titles, the second first", {title("a"), title("b")}, ZRSmartRuleConditionAny,
            {QStringLiteral("SELECT * FROM Publication WHERE %1 AND ((%2 AND (Publication.title LIKE ? ESCAPE "
                            "'\\')) OR (%2 AND (Publication.title LIKE ? ESCAPE '\\')));")
                    .arg(live, anyType)},
            {{"%b%", "%a%"}}},
        {"all: one statement per author rule", {author("x"), author("y")}, ZRSmartRuleConditionAll,
            {authorStatement.arg(live), authorStatement.arg(live)}, {{"%y%"}, {"%x%"}}},
        {"none: the bare clause", {title("a")}, ZRSmartRuleConditionNone,
            {QStringLiteral("SELECT * FROM Publication WHERE (%1 AND (Publication.title LIKE ? ESCAPE '\\'));")
                    .arg(anyType)},
            {{"%a%"}}},
        {"keyword values split", {withType(rule("Publication", "keyword", "includes", QVariantList{"X", "Y"}), 10)},
            ZRSmartRuleConditionAll, {keywordStatement.arg(live), keywordStatement.arg(live)}, {{"y"}, {"x"}}},
        {"no keywords tests the tag string",
            {withType(rule("Publication", "keyword", "includes", QVariantList{}), 10)}, ZRSmartRuleConditionAll,
            {QStringLiteral("SELECT * FROM Publication WHERE %1 AND ((%2 AND ((Publication.tag_string IS NULL OR "
                            "Publication.tag_string == \"\"))));")
                    .arg(live, anyType)},
            {{}}},
        {"in collection", {rule("Publication", "collection", "in collection")}, ZRSmartRuleConditionAll,
            {ZRSmartCollection::filedPublicationsQueryIncludingArchive(false)}, {{}}},
        {"not in collection", {rule("Publication", "collection", "not in collection")}, ZRSmartRuleConditionAll,
            {ZRSmartCollection::unfiledPublicationsQueryIncludingArchive(false)}, {{}}},
        {"both collection rules",
            {rule("Publication", "collection", "in collection"), rule("Publication", "collection", "not in collection")},
            ZRSmartRuleConditionAll, {ZRSmartCollection::unfiledPublicationsQueryIncludingArchive(false)}, {{}}},
        {"missing file",
            {rule("Publication", "pdf", "is missing")}, ZRSmartRuleConditionAll,
            {"SELECT Publication.* FROM Publication LEFT JOIN PDF ON Publication.uuid = PDF.object_id WHERE ((PDF.ROWID "
             "IS NOT NULL) AND (PDF.missing = 1) AND (PDF.is_primary = 1) AND (Publication.type > -1 OR "
             "Publication.type < -999) AND Publication.marked_deleted == 0 AND Publication.searchresult == 0 AND "
             "Publication.manuscript == 0 AND Publication.read_status != 3);"},
            {{}}},
        {"two file rules give nothing", {rule("Publication", "pdf", "attached"), rule("Publication", "pdf", "is missing")},
            ZRSmartRuleConditionAll, {}, {}},
        {"container issn and unknown tables give nothing",
            {rule("Bundle", "issn", "is", "1234"), rule("Elsewhere", "x", "is", "y")}, ZRSmartRuleConditionAll, {}, {}},
        {"no rules", {}, ZRSmartRuleConditionAll, {}, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Rules that lead to nothing, such as two file rules together or an unknown table, give an
        // empty list. That differs from a refused rule, which gives a statement that is present
        // but invalid.
        const auto statements = ZRSmartCollection::queriesForRules(test.rules, test.condition, false);
        QStringList texts;
        QList<QVariantList> arguments;
        for (const auto& statement : statements) {
            EXPECT_TRUE(statement.isValid());
            texts.append(statement.sql);
            arguments.append(statement.arguments);
        }
        EXPECT_EQ(texts, test.statements);
        EXPECT_EQ(arguments, test.arguments);
    }
}

TEST(SmartCollectionRules, RulesThatCannotBeTranslatedSafelyAreRefused)
{
    // Values can be bound as arguments, but a property name has to become part of the SQL text, so
    // a name holding brackets or quotes is turned down instead of being quoted. The other rows
    // cover an operator with no translation, a text that is no date, and a list given to an
    // operator that takes one value.
    const QVariantMap refusedRules[] = {
        rule("Publication", "title", "matches", "x"),
        rule("Publication", "title) OR 1=1 --", "contains", "x"),
        rule("Publication", "title\" OR \"1\"=\"1", "is", "x"),
        rule("Author", "order", "is", "1"),
        rule("Publication", "imported_date", "after", "not a date"),
        rule("Publication", "title", "is", QVariantList{"a", "b"}),
    };
    for (const QVariantMap& refused : refusedRules) {
        SCOPED_TRACE(refused.value("attribute_property").toString().toStdString());
        const auto statements = ZRSmartCollection::queriesForRules({refused}, ZRSmartRuleConditionAny, false);
        // A refusal must come back as one statement carrying an error and no SQL. An empty list
        // would look the same as rules that select nothing. The assertion also protects the index
        // below.
        ASSERT_EQ(statements.size(), 1);
        EXPECT_FALSE(statements[0].isValid());
        EXPECT_TRUE(statements[0].sql.isEmpty());
        EXPECT_FALSE(statements[0].error.localizedDescription().isEmpty());
    }
    // A refused rule refuses the statement of its group, not the others.
    const auto mixed = ZRSmartCollection::queriesForRules({rule("Publication", "volume", "is", "1"),
        rule("Publication", "title", "matches", "x"), rule("Author", "name_string", "is", "x")},
        ZRSmartRuleConditionAny, false);
    ASSERT_EQ(mixed.size(), 2);
    // The volume and title rules both concern Publication and share this statement, so the unknown
    // operator takes the valid volume rule down with it. The author rule has its own statement and
    // stays valid.
    EXPECT_FALSE(mixed[0].isValid());
    EXPECT_TRUE(mixed[1].isValid());
}

// Runs translated rules on the fixture's store, so that the tests can judge a rule by the
// publications it finds and not only by its text.
class SmartCollectionRulesOnALibrary : public SmartLibraryFixture {
protected:
    // The titles, sorted, of the publications (`uuids`, made with `titles`)
    // that the rule's statements answer.
    QStringList titlesMatching(const QVariantMap& one, const QStringList& titles, const QStringList& uuids)
    {
        QStringList found;
        // A rule may split into several statements, as keyword rules do. Their answers are
        // appended one after another, so a publication that two of them find is listed twice.
        for (const auto& statement : ZRSmartCollection::queriesForRules({one}, ZRSmartRuleConditionAll, false)) {
            EXPECT_TRUE(statement.isValid()) << statement.error.localizedDescription().toStdString();
            // A failed query counts as no rows and shows up only as missing titles. The lookup
            // needs `titles` and `uuids` in the same order, and each row found must be one of
            // these publications, since an unknown uuid would give the index -1.
            for (const QVariantMap& row : store->executeQuery(statement.sql, statement.arguments).value_or(QList<QVariantMap>()))
                found.append(titles.at(uuids.indexOf(row.value("uuid").toString())));
        }
        // The statements for text rules set no order, so the result is sorted. Expected lists have
        // to be written in sorted order too.
        found.sort();
        return found;
    }
};

TEST_F(SmartCollectionRulesOnALibrary, EveryStatementIsPreparedAndRun)
{
    const QDateTime day(QDate(2023, 6, 1), QTime(12, 0));
    const QVariantList rules{
        rule("Publication", "title", "contains", "x", {{"entity_type", 0}}),
        rule("Publication", "imported_date", "in the last", 3, {{"value2", 2}}),
        rule("Publication", "publication_date", "at", day, {{"attribute_type", "COMPOSED_DATE"}}),
        withType(rule("Publication", "pages", "is not", "3"), 6, "9"),
        rule("Publication", "review", "contains", "fine"),
        withType(rule("Publication", "keyword", "includes", QVariantList{"a", "b"}), 10),
        withType(rule("Publication", "keyword", "does not include", QVariantList{}), 10),
        rule("Publication", "pmcid", "is", "PMC9"),
        rule("Publication", "url", "ends with", ".org"),
        rule("Publication", "printed", "NO"),
        rule("Bundle", "title", "source", "Nature", {{"entity_type", -100}}),
        rule("Author", "institutional", "person"),
        rule("Author", "name_string", "starts with", "Cu"),
    };
    // Each of these runs in a group of its own, because two file rules in one group produce no
    // statements and would leave nothing to prepare.
    const QVariantList fileRules[] = {{rule("Publication", "pdf", "attached")}, {rule("Publication", "pdf", "not attached")},
        {rule("Publication", "supplements", "attached")}, {rule("Publication", "supplements", "not attached")},
        {rule("Publication", "pdf", "is missing")}, {rule("Publication", "collection", "in collection")},
        {rule("Publication", "collection", "not in collection")}};
    int statementsRun = 0;
    for (qint64 condition : {ZRSmartRuleConditionAll, ZRSmartRuleConditionAny, ZRSmartRuleConditionNone}) {
        for (bool archive : {false, true}) {
            QList<ZRSmartCollectionQuery> statements = ZRSmartCollection::queriesForRules(rules, condition, archive);
            for (const QVariantList& single : fileRules)
                statements.append(ZRSmartCollection::queriesForRules(single, condition, archive));
            for (const auto& statement : statements) {
                ZRError error;
                // Only success matters here: an empty answer passes, while a misspelled table or
                // column, or a wrong number of arguments, fails.
                EXPECT_TRUE(store->executeQuery(statement.sql, statement.arguments, &error).has_value())
                    << statement.sql.toStdString() << "\n"
                    << error.debugDescription().toStdString();
                ++statementsRun;
            }
        }
    }
    // Three conditions times two archive settings make six rounds, so more than 84 statements must
    // have run. Without this bound the test would also pass if the translation returned empty
    // lists.
    EXPECT_GT(statementsRun, 6 * 14);
}

TEST_F(SmartCollectionRulesOnALibrary, AHostileValueMatchesExactlyWhatItSays)
{
    // Combines both kinds of quote, both LIKE wildcards, a comment mark, a second statement and a
    // final backslash, so that one value exercises the binding and the LIKE escaping together.
    const QString hostile = QStringLiteral("a\"b'%_c -- '; DROP TABLE Publication; --\\");
    const QStringList titles{hostile, QStringLiteral("a\"b'%_c -- '; DROP TABLE Publication; --\\ and more"),
        QStringLiteral("aXb'YYc -- '; DROP TABLE Publication; --\\"), QStringLiteral("100% sure"),
        QStringLiteral("100 percent"), QStringLiteral("snake_case"), QStringLiteral("snakeXcase"),
        QStringLiteral("plain")};
    QList<QVariantMap> rows;
    for (const QString& title : titles)
        rows.append({{"title", title}, {"type", 400}});
    const QStringList uuids = addPublications(rows);
    const auto matches = [&](const QVariantMap& one) { return titlesMatching(one, titles, uuids); };
    EXPECT_EQ(matches(rule("Publication", "title", "is", hostile)), QStringList{hostile});
    EXPECT_EQ(matches(rule("Publication", "title", "contains", hostile)), (QStringList{titles[0], titles[1]}));
    // "100 percent" stays out because the typed % is matched literally and only the one added
    // after it is a wildcard.
    EXPECT_EQ(matches(rule("Publication", "title", "starts with", "100%")), QStringList{"100% sure"});
    // As a wildcard, _ would match any title with at least one character. Escaped, it leaves the
    // three titles that contain it, and snakeXcase is not among them.
    EXPECT_EQ(matches(rule("Publication", "title", "contains", "_")), (QStringList{hostile, titles[1], "snake_case"}));
    // The typed backslash is LIKE's escape character here and has to be doubled, or it would not
    // stand for itself at the end of the pattern.
    EXPECT_EQ(matches(rule("Publication", "title", "ends with", "\\")), (QStringList{hostile, titles[2]}));
    // Three of the eight titles contain a percent sign: the hostile one, its longer form and "100%
    // sure". That leaves five.
    EXPECT_EQ(matches(rule("Publication", "title", "does not contain", "%")).size(), 5);
    // The count shows that the DROP TABLE inside the bound value was never run as a statement: all
    // eight rows are still there.
    EXPECT_EQ(store->executeQuery("SELECT COUNT(*) AS n FROM Publication")->first().value("n").toInt(), titles.size());
}

TEST_F(SmartCollectionRulesOnALibrary, TextsStoredByTheRuleEditorMatchWhatWasTyped)
{
    // Titles come in pairs that differ in one kind of character: an apostrophe, double quotes, a
    // semicolon or a backslash. If the stored form lost that character on its way back, the rule
    // would find the other title of the pair.
    const QStringList titles{QStringLiteral("O'Brien on cells"), QStringLiteral("OBrien on cells"),
        QStringLiteral("the \"best\" model"), QStringLiteral("the best model"), QStringLiteral("alpha beta"),
        QStringLiteral("alpha;beta"), QStringLiteral("C:\\dir"), QStringLiteral("C:dir")};
    QList<QVariantMap> rows;
    for (const QString& title : titles)
        rows.append({{"title", title}, {"type", 400}});
    const QStringList uuids = addPublications(rows);
    const auto matches = [&](const QVariantMap& one) { return titlesMatching(one, titles, uuids); };
    struct Case {
        const char* op;
        QString typed;
        QStringList titles;
    };
    const Case cases[] = {
        {"starts with", QStringLiteral("O'Brien"), {titles[0]}},
        {"is", QStringLiteral("O'Brien on cells"), {titles[0]}},
        {"contains", QStringLiteral("\"best\""), {titles[2]}},
        // The stored form has a space where the semicolon was.
        {"is", QStringLiteral("alpha;beta"), {titles[4]}},
        {"ends with", QStringLiteral(":\\dir"), {titles[6]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // The rule holds the escaped form of the text, as the editor stores it, while the expected
        // titles follow what was typed. Translation therefore has to undo the escaping before it
        // binds the value.
        QVariantMap stored = withType(rule("Publication", "title", c.op, zr::sqlEscapedString(c.typed)), 0);
        stored.insert(QStringLiteral("attribute_type"), QStringLiteral("TEXT"));
        EXPECT_EQ(matches(stored), c.titles);
    }
}

TEST_F(SmartCollectionRulesOnALibrary, ASubtypeRuleMatchesTheChosenSubtype)
{
    const QStringList uuids = addPublications({{{"title", "journal"}, {"type", 400}, {"subtype", 400}},
        {{"title", "magazine"}, {"type", 400}, {"subtype", 401}}, {{"title", "book"}, {"type", 0}, {"subtype", 0}}});
    const auto subtypeRule = [](const QVariant& entityType, const QString& subtype) {
        // The chosen subtype travels in the place of the operator, not in the value. The {} is an
        // invalid variant, so no `value2` is stored.
        QVariantMap one = withType(rule("Publication", "subtype", subtype), 1, {});
        one.insert("entity_type", entityType);
        one.insert("attribute_type", "TYPE_POPUP");
        return one;
    };
    struct Case {
        QVariant entityType;
        const char* subtype;
        QStringList titles;
    };
    // The entity type may arrive as text or as a number, and both must work. Type and subtype have
    // to match together: 400 with subtype 0 finds nothing, although the book has subtype 0,
    // because its type is 0.
    const Case cases[] = {{"400", "401", {"magazine"}}, {400, "400", {"journal"}}, {"0", "0", {"book"}},
        {"400", "0", {}}};
    const QStringList titles{"journal", "magazine", "book"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subtype);
        EXPECT_EQ(titlesMatching(subtypeRule(c.entityType, c.subtype), titles, uuids), c.titles);
    }
    // A subtype that is no number, or a column the model lacks, is refused.
    for (const QVariantMap& refused : {subtypeRule("400", "journal"), [&] {
             QVariantMap other = subtypeRule("400", "400");
             // Pasted into the SQL, this name would close the bracket early and add a condition
             // that is true for every row. It has to be refused as a column name even though the
             // subtype beside it is a valid number.
             other.insert("attribute_property", "subtype) OR (1");
             return other;
         }()}) {
        const auto statements = ZRSmartCollection::queriesForRules({refused}, ZRSmartRuleConditionAll, false);
        ASSERT_EQ(statements.size(), 1);
        EXPECT_FALSE(statements[0].isValid());
    }
}

TEST_F(SmartCollectionRulesOnALibrary, AValueHoldingANulMatchesItAsAnOrdinaryCharacter)
{
    const QString nul(QChar(u'\0'));
    const QString inner = QStringLiteral("ab") + nul + QStringLiteral("cd");
    const QString upper = QStringLiteral("AB") + nul + QStringLiteral("CD");
    const QString last = QStringLiteral("zz") + nul;
    // "ab" and "cd" are what would remain if a text were cut at the NUL, and "abXcd" has another
    // character in its place. Matching one of them by mistake shows that the NUL was dropped or
    // treated as a wildcard. The upper-case title checks that letters are still compared without
    // regard to case.
    const QStringList titles{inner, upper, last, QStringLiteral("abXcd"), QStringLiteral("ab"), QStringLiteral("cd"),
        QStringLiteral("plain")};
    QList<QVariantMap> rows;
    for (const QString& title : titles)
        rows.append({{"title", title}, {"type", 400}});
    const QStringList uuids = addPublications(rows);
    const auto matches = [&](const QVariantMap& one) {
        QStringList found;
        for (const auto& statement : ZRSmartCollection::queriesForRules({one}, ZRSmartRuleConditionAll, false)) {
            ZRError error;
            const auto answered = store->executeQuery(statement.sql, statement.arguments, &error);
            // A failed query is reported here, unlike in titlesMatching. The last checks of this
            // test expect no titles, and a query that failed would otherwise satisfy them.
            EXPECT_TRUE(answered.has_value()) << statement.sql.toStdString() << "\n"
                                              << error.debugDescription().toStdString();
            for (const QVariantMap& row : answered.value_or(QList<QVariantMap>()))
                found.append(titles.at(uuids.indexOf(row.value("uuid").toString())));
        }
        found.sort();
        return found;
    };
    struct Case {
        const char* op;
        QString value;
        QStringList titles;
    };
    const QStringList withoutNul{
        QStringLiteral("abXcd"), QStringLiteral("ab"), QStringLiteral("cd"), QStringLiteral("plain")};
    // The negated rows are complements within the seven titles: "b", NUL, "c" occurs in two, so
    // the other five are expected; a NUL alone occurs in three, which leaves four. "ends with" a
    // NUL must find only the title whose last character it is.
    const Case cases[] = {
        {"contains", QStringLiteral("b") + nul + QStringLiteral("c"), {inner, upper}},
        {"does not contain", QStringLiteral("b") + nul + QStringLiteral("c"), QStringList{last} + withoutNul},
        {"contains", nul, {inner, upper, last}},
        {"does not contain", nul, withoutNul},
        {"starts with", QStringLiteral("Ab") + nul, {inner, upper}},
        {"ends with", nul + QStringLiteral("cD"), {inner, upper}},
        {"ends with", nul, {last}},
    };
    for (const Case& c : cases) {
        // Percent-encoding keeps the value readable in the trace: a NUL prints as %00, where the
        // raw character would end the C string early.
        SCOPED_TRACE(testing::Message() << c.op << " " << c.value.toUtf8().toPercentEncoding().constData());
        QStringList expected = c.titles;
        expected.sort();
        EXPECT_EQ(matches(rule("Publication", "title", c.op, c.value)), expected);
    }
    // A sync-event column holds under its event's kind: the test stays behind it.
    EXPECT_EQ(matches(rule("Publication", "url", "contains", nul)), QStringList());
    // Even the negated rule finds nothing. Its clause first asks for a sync event with the ISBN
    // source, and these publications were added with a title and a type alone.
    EXPECT_EQ(matches(rule("Publication", "isbn", "does not contain", nul)), QStringList());
}

} // namespace
