/*
 * These tests call search operations directly on the test's own thread, with no engine plug-in or
 * queue between. A small delegate supplies the preferences and counts what it is told, while a
 * scripted operation replaces the fetching, parsing and term translation hooks. For translation
 * the order matters: parseQuery() builds the tree, encodedQuery() translates it, and query() then
 * holds the translated text. Other tests cover the paging arithmetic, the warnings, the points
 * where performOperation() stops, and the operation for matches.
 */
#include "ZRFoundation/model/collections/ZRSearchCollection.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginOperation.h"
#include "ZRFoundation/search/query/ZRQueryParser.h"
#include "ZRFoundation/search/query/ZRQueryTerm.h"
#include "platform/core/ZRExceptions.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QStringList>

using zr::test::u;

namespace {

// An engine as the operations see it: preferences, quality, and what it hears.
class OperationTestEngine : public ZRSearchEngineOperationDelegate {
public:
    std::shared_ptr<ZRLibraryStoreCoordinator> persistentLibraryStoreCoordinator() const override { return nullptr; }
    void didBeginOperation(const std::shared_ptr<ZROperation>&) override { ++begun; }
    void didFinishOperation(const std::shared_ptr<ZROperation>&) override { ++finished; }
    void didUpdateOperation(const std::shared_ptr<ZROperation>&) override { ++updates; }
    // A key that was not set gives an invalid variant, which leaves the operation to its own
    // default, such as a batch size of 30.
    QVariant preferenceForKey(const QString& key) const override { return preferences.value(key); }
    void setPreference(const QVariant& value, const QString& key) override { preferences.insert(key, value); }
    qint64 quality() const override { return 42; }
    QString identifier() const override { return u("test.engine"); }
    void operationDidGenerateWarning(const std::shared_ptr<ZRSearchEnginePluginOperation>&) override { ++warningsTold; }

    QVariantMap preferences;
    // Plain integers are enough because the tests call the operations on their own thread.
    int begun = 0;
    int finished = 0;
    int updates = 0;
    int warningsTold = 0;
};

// A member whose fetch answers scripted records (texts, one publication
// each), whose operands starting with "x" move out of the query text, and
// that cancels itself after a given number of parsed records.
class ScriptedSearchOperation : public ZRSearchEnginePluginOperation {
public:
    using ZRSearchEnginePluginOperation::ZRSearchEnginePluginOperation;

    QVariant fetchInfoForQuery() override
    {
        ++fetches;
        if (scriptedTotal)
            setTotalResultCount(*scriptedTotal);
        // The records are still returned after cancelling. An empty result therefore shows that
        // the caller checks for cancellation after the fetch, not that there was nothing to parse.
        if (cancelAfterFetch)
            cancel();
        return scriptedRecords;
    }
    QString searchTermForTerm(const std::shared_ptr<ZRQueryTerm>& term) override
    {
        // A null string tells the translation to leave the operand out. The test is on the term's
        // raw text, before any normalising.
        if (term->leftString().startsWith(QLatin1Char('x')))
            return QString();
        // Skips the base translation, which folds accents and replaces punctuation, so that such
        // characters reach the escaping step.
        if (rawWords)
            return term->leftString();
        return ZRSearchEnginePluginOperation::searchTermForTerm(term);
    }
    QList<std::shared_ptr<ZRPublication>> parseResultRecordsWithQuality(
        const QVariant& records, qint64 assumedQuality, const ParsingCallback& shouldContinue) override
    {
        QList<std::shared_ptr<ZRPublication>> parsed;
        qint64 index = 0;
        for (const QVariant& record : records.toList()) {
            auto publication = std::make_shared<ZRPublication>();
            // Only the number of records counts here; their texts and the quality are not used.
            static_cast<void>(record);
            static_cast<void>(assumedQuality);
            // Cancelling comes just before the callback is asked, so the record at this index is
            // the first one refused. With a value of 2, the records at 0 and 1 are kept and the
            // third is dropped.
            if (cancelAfterRecords >= 0 && index == cancelAfterRecords)
                cancel();
            if (!shouldContinue(publication, index))
                break;
            parsed.append(publication);
            ++index;
        }
        return parsed;
    }

    QVariant scriptedRecords;
    // Left empty, no total is reported and the operation's total stays unknown.
    std::optional<qint64> scriptedTotal;
    bool cancelAfterFetch = false;
    // A negative value never cancels during parsing.
    qint64 cancelAfterRecords = -1;
    int fetches = 0;
    bool rawWords = false;
};

// The observer is an empty weak pointer, so tests read the outcome from the operation itself or
// from the engine's counters.
std::shared_ptr<ScriptedSearchOperation> makeScriptedOperation(const std::shared_ptr<OperationTestEngine>& engine,
    const QString& query = QString(), const QVariantMap& settings = {})
{
    return std::make_shared<ScriptedSearchOperation>(query, settings, engine, std::weak_ptr<ZROperationObserver>());
}

// The publications are blank but distinct objects; the tests use only their number and identity.
QList<std::shared_ptr<ZRPublication>> somePublications(int count)
{
    QList<std::shared_ptr<ZRPublication>> list;
    for (int i = 0; i < count; ++i)
        list.append(std::make_shared<ZRPublication>());
    return list;
}

TEST(SearchOperationPaging, NewOperationAsksForOneWholeBatchOfThirty)
{
    const auto engine = std::make_shared<OperationTestEngine>();
    const auto operation = makeScriptedOperation(engine, u("a"));
    // A total of -1 means unknown, and as long as it is unknown more results may be asked for.
    EXPECT_EQ(operation->totalResultCount(), -1);
    EXPECT_TRUE(operation->canFetchMoreResults());
    EXPECT_EQ(operation->resultCount(), 0u);
    EXPECT_EQ(operation->offset(), 0u);
    EXPECT_EQ(operation->batchSize(), 30);
    EXPECT_EQ(operation->batchNum(), 0);
    EXPECT_EQ(operation->itemsToRetrieve(), 30u);

    // The preference is read for an operation made after it was set, hence the new operation here.
    engine->preferences.insert(u("batch_size"), 5);
    EXPECT_EQ(makeScriptedOperation(engine, u("a"))->batchSize(), 5);
}

TEST(SearchOperationPaging, ValuesOfALaterBatchStopAtTheTotal)
{
    struct Case {
        qint64 total;
        int results;
        quint64 offset;
        bool canFetchMore;
        quint64 totalItems;
        quint64 items;
    };
    // Batch 2 of size 30 starts at offset 60, and 12 results move the position to 72. A total of
    // 100 leaves 28 items, but only 30 - 12 = 18 fit in this batch. A total of 73 leaves 1, and 72
    // leaves none. For 70 the difference would be negative, and as the counts are unsigned it must
    // be held at 0 instead of wrapping round to a huge number.
    const Case cases[] = {
        {100, 12, 60, true, 28, 18},
        // Past the total nothing is left to ask for.
        {70, 12, 60, false, 0, 0},
        {72, 12, 60, false, 0, 0},
        {73, 12, 60, true, 1, 1},
        {0, 0, 60, false, 0, 0},
    };
    const auto engine = std::make_shared<OperationTestEngine>();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "total " << c.total << " results " << c.results);
        const auto operation = makeScriptedOperation(engine, u("a"));
        operation->setBatchSize(30);
        operation->setBatchNum(2);
        operation->setResults(somePublications(c.results));
        operation->setTotalResultCount(c.total);
        EXPECT_EQ(operation->offset(), c.offset);
        // The pair is offset and length, not offset and end; the length stays a whole batch even
        // when fewer items are left.
        EXPECT_EQ(operation->currentBatch(), std::make_pair(c.offset, quint64(30)));
        EXPECT_EQ(operation->canFetchMoreResults(), c.canFetchMore);
        EXPECT_EQ(operation->totalItemsToRetrieve(), c.totalItems);
        EXPECT_EQ(operation->itemsToRetrieve(), c.items);
    }
}

TEST(SearchOperationPaging, OnlyPublicationDateAsksForDateOrder)
{
    // The comparison is exact, including case, and any other value means order 0.
    const std::pair<QVariant, int> cases[] = {
        {u("publication_date"), 1},
        {u("relevance"), 0},
        {QVariant(), 0},
        {u("Publication_Date"), 0},
    };
    const auto engine = std::make_shared<OperationTestEngine>();
    for (const auto& [value, order] : cases) {
        QVariantMap settings;
        // An invalid value stands for settings that lack the key altogether.
        if (value.isValid())
            settings.insert(ZRSearchEngineSettingSortOrderKey, value);
        EXPECT_EQ(makeScriptedOperation(engine, u("a"), settings)->sortOrder(), order) << value.toString().toStdString();
    }
}

TEST(SearchOperationTranslation, BracketFormsAndEmptyOperands)
{
    // OR binds tighter than AND, so "a AND b OR c" becomes "a AND (b OR c)", and a bracket
    // followed by a word is joined with AND. The doubled spaces around NOT are part of the
    // expected text.
    const std::pair<const char*, const char*> cases[] = {
        {"a AND b", "a AND b"},
        {"(a OR b) c", "(a OR b) AND c"},
        {"a AND b OR c", "a AND (b OR c)"},
        {"NOT a", " NOT  a"},
        {"NOT (a OR b)", " NOT  (a OR b)"},
        // Operands the member moves elsewhere drop out with their operator.
        {"a AND xb", "a"},
        {"xa AND b", "b"},
        {"xa AND xb", ""},
        {"(xa OR xb) AND c", "c"},
        {"(a OR xb) AND c", "(a) AND c"},
        {"xa AND b OR c", "(b OR c)"},
    };
    const auto engine = std::make_shared<OperationTestEngine>();
    for (const auto& [text, expected] : cases) {
        const auto operation = makeScriptedOperation(engine, u(text));
        // The tree must exist before it can be translated. The escaped return value of
        // encodedQuery() is ignored here because the call is made for its effect on query().
        operation->parseQuery();
        operation->encodedQuery();
        EXPECT_EQ(operation->query(), u(expected)) << text;
    }
}

TEST(SearchOperationTranslation, AuthorsInStandardFormUnlessQuotedOtherWordsKeepTheirCase)
{
    const auto engine = std::make_shared<OperationTestEngine>();
    const auto operation = makeScriptedOperation(engine);
    // An unquoted author is turned into "last, first", while a quoted one is left exactly as
    // typed. Other words lose their accents, ß becomes ss and a hyphen becomes a space, but
    // capitals stay.
    const std::pair<ZRQueryExpression, const char*> cases[] = {
        {u("au:John Smith"), "Smith, John"},
        {u("au:\"John Smith\""), "\"John Smith\""},
        {u("Über Straße-Bahn"), "Uber Straße Bahn"},
    };
    for (const auto& [word, expected] : cases) {
        const auto term = ZRQueryTerm::create(word);
        // The expression is a variant; std::get works for the message because every case holds a
        // string, and would throw for any other alternative.
        EXPECT_EQ(operation->searchTermForTerm(term), u(expected)) << std::get<QString>(word).toStdString()
                                                                   << " code " << term->fieldCode().toStdString();
    }
    // An opening quote alone is enough to keep the text as it is, even without a closing one.
    EXPECT_EQ(operation->authorTermForString(u("\"Smith")), u("\"Smith"));
}

TEST(SearchOperationTranslation, EncodedQueryEscapesButKeepsReservedCharacters)
{
    const auto engine = std::make_shared<OperationTestEngine>();
    const auto operation = makeScriptedOperation(engine, u("a&b=c?d/e é"));
    // The base translation would fold é to e, and the escaping of a non-ASCII character would then
    // go untested.
    operation->rawWords = true;
    operation->parseQuery();
    // The space becomes %20 and é becomes the two bytes of its UTF-8 form, %C3%A9, while & = ? and
    // / stay as they are. The two words remain one term, so no AND appears between them.
    EXPECT_EQ(operation->encodedQuery(), u("a&b=c?d/e%20%C3%A9"));
    // The translated text, not the escaped one, is kept as the query.
    EXPECT_EQ(operation->query(), u("a&b=c?d/e é"));
    const auto spaced = makeScriptedOperation(engine, u("\"a b\""));
    spaced->rawWords = true;
    spaced->parseQuery();
    // Double quotes are not among the characters kept: they come out as %22.
    EXPECT_EQ(spaced->encodedQuery(), u("%22a%20b%22"));
}

TEST(SearchOperationSettings, AParsedQueryHandedInIsUsedInsteadOfTheText)
{
    const auto engine = std::make_shared<OperationTestEngine>();
    ZRQueryParser parser;
    const auto tree = parser.parseQueryString(u("alpha OR beta"));
    const auto operation = makeScriptedOperation(engine, u("ignored words"),
        {{ZRTomelyParsedQueryKey, QVariant::fromValue(tree)}, {u("member_key"), 7}});
    // The same tree object is used, not one parsed from the text, and the other settings stay
    // readable beside it.
    EXPECT_EQ(operation->parsedQuery(), tree);
    EXPECT_EQ(operation->settings().value(u("member_key")).toInt(), 7);
    // Parsing must not replace the tree that was handed in; otherwise the query below would come
    // from "ignored words".
    operation->parseQuery();
    operation->encodedQuery();
    EXPECT_EQ(operation->query(), u("alpha OR beta"));

    // New settings without the key also drop the tree taken from the old ones, so a stale query
    // cannot outlive its settings.
    operation->setSettings({});
    EXPECT_EQ(operation->parsedQuery(), nullptr);
}

TEST(SearchOperationWarnings, RepeatedWarningKeptOnceButToldEachTime)
{
    const auto engine = std::make_shared<OperationTestEngine>();
    const auto operation = makeScriptedOperation(engine, u("a"));
    operation->registerWarning(u("one"));
    operation->registerWarning(u("one"));
    operation->registerWarning(u("two"));
    // The list keeps the order of first appearance and holds "one" once, yet the engine is told on
    // all three calls.
    EXPECT_EQ(operation->warnings(), (QVariantList {u("one"), u("two")}));
    EXPECT_EQ(engine->warningsTold, 3);

    const auto term = ZRQueryTerm::create(u("au:smith"));
    operation->registerAuthorWarningForFieldCode(term);
    ASSERT_EQ(operation->warnings().size(), 3);
    // The message names the field code in capitals although the term was typed as "au:". Only the
    // ending is checked, so the text before it may vary.
    EXPECT_TRUE(operation->warnings().last().toString().endsWith(
        u("(AU), searching all authors instead.")))
        << operation->warnings().last().toString().toStdString();

    operation->reportIntermediateResults();
    // The report reaches the engine as an update, and the warnings registered before it did not
    // count as updates.
    EXPECT_EQ(engine->updates, 1);
}

TEST(SearchOperationRun, StopRulesOfTheTemplate)
{
    struct Case {
        const char* name;
        std::optional<qint64> total;
        bool cancelAfterFetch;
        qint64 cancelAfterRecords;
        qsizetype expectedResults;
    };
    // Three records are scripted in each case, so a smaller result comes from a stop rule. An
    // unknown total does not prevent parsing, but a total of 0 does, even though records were
    // returned.
    const Case cases[] = {
        {"total unknown still parses", std::nullopt, false, -1, 3},
        {"total given", 3, false, -1, 3},
        {"total zero parses nothing", 0, false, -1, 0},
        {"cancelled after the fetch", std::nullopt, true, -1, 0},
        {"cancelled while parsing keeps the earlier records", std::nullopt, false, 2, 2},
    };
    const auto engine = std::make_shared<OperationTestEngine>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto operation = makeScriptedOperation(engine, u("a OR b"));
        operation->scriptedRecords = QVariantList {u("r1"), u("r2"), u("r3")};
        operation->scriptedTotal = c.total;
        operation->cancelAfterFetch = c.cancelAfterFetch;
        operation->cancelAfterRecords = c.cancelAfterRecords;
        operation->performOperation();
        EXPECT_EQ(operation->fetches, 1);
        // The run parses the query by itself, without an earlier parseQuery() call, and the tree
        // is there even when the run was cancelled.
        EXPECT_NE(operation->parsedQuery(), nullptr);
        EXPECT_EQ(operation->results().size(), c.expectedResults);
    }
}

TEST(SearchOperationRun, HooksAMemberMustSupplyRaise)
{
    // The base class is created directly, so none of the hooks a member would override is in
    // place.
    const auto engine = std::make_shared<OperationTestEngine>();
    const auto operation = std::make_shared<ZRSearchEnginePluginOperation>(
        u("a"), QVariantMap(), engine, std::weak_ptr<ZROperationObserver>());
    EXPECT_THROW(operation->performOperation(), ZRUnimplementedMethodException);
    EXPECT_THROW(operation->fetchQueryRange({0, 5}), ZRUnimplementedMethodException);
    EXPECT_THROW(operation->parseResultRecords(QVariantList {u("r")}), ZRUnimplementedMethodException);
    EXPECT_THROW(operation->parseResultRecordWithQuality(u("r"), 1), ZRUnimplementedMethodException);
    // Unlike the variant with a quality, this one answers null instead of raising, so a member
    // that leaves it out gets no exception.
    EXPECT_EQ(operation->parseResultRecord(u("r")), nullptr);
    // No records: nothing to parse, nothing raised.
    operation->parseResultRecords(QVariant());
    EXPECT_EQ(operation->resultCount(), 0u);
}

TEST(SearchMatchOperation, WithoutResultsNothingMatched)
{
    const auto engine = std::make_shared<OperationTestEngine>();
    const auto subject = std::make_shared<ZRPublication>();
    const auto operation = std::make_shared<ZRSearchEngineMatchOperation>(
        subject, QVariantMap(), engine, std::weak_ptr<ZROperationObserver>());
    // Asking before any results are set must give null, not read the first entry of an empty list.
    EXPECT_EQ(operation->matchedPublication(), nullptr);
    EXPECT_EQ(operation->batchSize(), 0);
    EXPECT_TRUE(operation->query().isNull());
    const auto found = somePublications(2);
    operation->setResults(found);
    // The first result counts as the match; the second one is there to show that later results are
    // not chosen.
    EXPECT_EQ(operation->matchedPublication(), found.first());
}

} // namespace
