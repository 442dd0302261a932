/*
 * Checks which rows the result list builds from its hits, how folding, selection and chosen
 * publications behave, and which messages stand in for missing hits. Some tests hand the hits over
 * with setResults and are done at once; others index real publications, set a query and run the
 * main loop until searchDone() holds. The list announces changes by notification, and the fixture
 * answers by reloading the rows. Row 0 is the spacer throughout, so hits count from row 1.
 */
#include "Quotiva/Sources/ZRResultListController.h"
#include "Quotiva/Sources/ZRSearchController.h"

#include "ZRFoundation/foundation/ColorExtensions.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"
#include "tests/fulltext/SpotlightLibraryFixture.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QTranslator>

namespace zr::test::publications {
namespace {

// An upper limit and not a delay: the waits that use it watch a condition and go on as soon as it
// is met.
constexpr auto resultListLimit = std::chrono::seconds(60);

// A string table that answers one text for one key.
class OneTextTranslator : public QTranslator {
public:
    OneTextTranslator(QString key, QString text)
        : m_key(std::move(key))
        , m_text(std::move(text))
    {
    }
    // A QTranslator without a loaded file counts as empty, and Qt's installTranslator returns
    // false for an empty one.
    bool isEmpty() const override { return false; }
    // Looks at the source text alone and ignores context, disambiguation and number. A null string
    // for other keys lets Qt go on to its next translator or fall back to the source text.
    QString translate(const char*, const char* sourceText, const char*, int) const override
    {
        return QString::fromUtf8(sourceText) == m_key ? m_text : QString();
    }

private:
    QString m_key;
    QString m_text;
};

// The result list over a library indexed by a real full-text controller; the
// test plays the window, rebuilding the rows whenever the list says so.
class ResultListTest : public SpotlightLibraryFixture {
protected:
    ResultListTest()
        : SpotlightLibraryFixture(QStringLiteral("LIB-RESULTS"))
    {
    }

    void SetUp() override
    {
        SpotlightLibraryFixture::SetUp();
        // A fatal assertion in the base SetUp returns from there and not from here, so the failure
        // has to be asked for before going on.
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(startIndexer(resultListLimit));
        results = std::make_unique<ZRResultListController>(indexer);
        // A fixed size gives the rows a known width, against which their geometry can be checked.
        results->view()->resize(320, 400);
        results->view()->show();
        // Listens to this one list and not to others. Without the reload, the rows would keep
        // showing the state before the change.
        ZRNotificationCenter::defaultCenter().addObserver(this, ZRListContentDidChangeNotification,
            ZRObjectReference::variant(static_cast<ZRListController*>(results.get())),
            [this](const ZRNotification&) { results->reloadData(); });
    }

    void TearDown() override
    {
        // Taken off before the list is destroyed: the default centre outlives the test, and the
        // stored function uses the list.
        ZRNotificationCenter::defaultCenter().removeObserver(this);
        results.reset();
        SpotlightLibraryFixture::TearDown();
    }

    QList<std::shared_ptr<ZRPublication>> publications(int count, const QString& prefix = u("Study"))
    {
        QList<std::shared_ptr<ZRPublication>> made;
        for (int index = 0; index < count; ++index)
            made.append(publication({{u("title"), QStringLiteral("%1 %2").arg(prefix).arg(index, 3, 10, QLatin1Char('0'))}}));
        return made;
    }

    ZRListView& list() { return *results->listView(); }

    // The message of the row after the publications; empty without one.
    QString lastMessage()
    {
        // The cast gives null when the last row is a publication, which becomes the empty text.
        // The list must hold at least one row, since last() may not be called on an empty one.
        const auto last = std::dynamic_pointer_cast<ZRMessageItem>(list().allItems().last());
        return last ? last->messageString() : QString();
    }

    // True once a search exists, neither it nor the list expects more, and both PDF queries have
    // been counted. A search that made no publication query has no PDF queries to wait for. After
    // the field is cleared there is no search, so this stays false.
    bool searchDone() const
    {
        const auto& search = results->searchController();
        return search && !search->expectsMoreResults() && !results->expectMoreResults()
               && (!search->pubsQuery() || search->pdfsQueryCount() == 2);
    }

    std::unique_ptr<ZRResultListController> results;
};

TEST_F(ResultListTest, HitsBeyondSevenFoldBehindAMoreResultsRow)
{
    const auto made = publications(101);
    results->setQueryString(u("q"));
    const struct {
        // Up to seven hits show as they are. With eight, six show and the row says 2, so it does
        // not stand for a single hit; nine give 7 and 2, and 101 give 7 and 94. Unfolded, the list
        // stops at 100 rows, so 101 hits leave one over.
        qsizetype hits;
        // With 3 hits and more to come, the last row tells of the search and cannot be selected.
        // With 9, the count of folded hits takes its place, while the progress indicator still
        // shows.
        bool expectMore;
        bool expanded;
        qsizetype publicationRows;
        const char* message; // of the row after the publications
        bool selectable;
    } cases[] = {
        {3, false, false, 3, "", false},
        {3, true, false, 3, "Searching for 'q'...", false},
        {7, false, false, 7, "", false},
        {8, false, false, 6, "2 More Results for 'q'", true},
        {9, true, false, 7, "2 More Results for 'q'", true},
        {101, false, false, 7, "94 More Results for 'q'", true},
        {101, false, true, 100, "1 More Result", true},
        {8, false, true, 8, "", false},
    };
    for (const auto& testCase : cases) {
        results->setResults(made.mid(0, testCase.hits), testCase.expectMore);
        results->setShowMoreResults(testCase.expanded);
        results->reloadData();
        const auto& rows = list().allItems();
        // One for the spacer and one for the message row, if there is one: 8 folded hits give 1 +
        // 6 + 1 = 8 rows. The test on the first character is false for an empty message.
        const qsizetype expectedRows = 1 + testCase.publicationRows + (*testCase.message ? 1 : 0);
        // Fatal, because the loop below reads rows by index and must not run past the end.
        ASSERT_EQ(rows.size(), expectedRows) << testCase.hits;
        EXPECT_EQ(rows.first(), std::static_pointer_cast<ZRQListItem>(results->spacerItem()));
        for (qsizetype row = 1; row <= testCase.publicationRows; ++row) {
            const auto item = std::dynamic_pointer_cast<ZRPublicationItem>(rows.at(row));
            ASSERT_TRUE(item) << row;
            EXPECT_EQ(item->representedPublication(), made.at(row - 1));
            EXPECT_EQ(item->representedRowIndex(), row);
        }
        if (*testCase.message) {
            EXPECT_EQ(rows.last(), std::static_pointer_cast<ZRQListItem>(results->moreResultsItem()));
            EXPECT_EQ(lastMessage(), u(testCase.message)) << testCase.hits;
            EXPECT_EQ(results->moreResultsItem()->isSelectable(), testCase.selectable) << testCase.hits;
            EXPECT_EQ(results->moreResultsItem()->showsProgressIndicator(), testCase.expectMore);
        }
        // Rows stack at the list's width.
        double y = 0;
        // The heights are added up unrounded and each top is rounded by itself, so errors do not
        // pile up: three rows of 20.4 start at 0, 20 and 41.
        for (const auto& row : rows) {
            EXPECT_EQ(row->view()->geometry(), QRect(0, qRound(y), list().width(), qRound(row->preferredHeight())));
            y += row->preferredHeight();
        }
    }
}

TEST_F(ResultListTest, SelectingTheMoreRowExpandsAndMovingBackNearTheTopFolds)
{
    const auto made = publications(12);
    results->setQueryString(u("q"));
    results->setResults(made, false);
    results->reloadData();
    // The spacer, seven hits and the row for the other five make 9; unfolded, the spacer and all
    // twelve hits make 13.
    ASSERT_EQ(list().allItems().size(), 9);
    list().selectItem(results->moreResultsItem());
    EXPECT_TRUE(results->showMoreResults());
    EXPECT_EQ(list().allItems().size(), 13);
    // The first hit that was folded is now selected.
    const auto selected = std::dynamic_pointer_cast<ZRPublicationItem>(list().selectedItem());
    ASSERT_TRUE(selected);
    // made.at(7) belongs in row 8, exactly where the selected "more" row stood before the list
    // unfolded, so the selection does not jump.
    EXPECT_EQ(selected->representedPublication(), made.at(7));
    // Rows 5 and below keep the list expanded; row 4 folds it (7 shown).
    list().selectItemAtIndex(6);
    EXPECT_TRUE(results->showMoreResults());
    list().selectItemAtIndex(5);
    EXPECT_TRUE(results->showMoreResults());
    // Row 4 is among the seven that stay visible, so folding does not take the selected hit away.
    list().selectItemAtIndex(4);
    EXPECT_FALSE(results->showMoreResults());
    EXPECT_EQ(list().allItems().size(), 9);
}

TEST_F(ResultListTest, ChosenPublicationsAreShownActiveAndCannotBeSelected)
{
    const auto made = publications(3);
    results->setQueryString(u("q"));
    results->setResults(made, false);
    results->setExcludedPublications({made.at(1)});
    // Row 2 holds made.at(1). The pointer is kept so that the last check can ask the same item
    // again.
    const auto chosen = std::dynamic_pointer_cast<ZRPublicationItem>(list().itemAtIndex(2));
    ASSERT_TRUE(chosen);
    EXPECT_TRUE(chosen->isActive());
    EXPECT_FALSE(chosen->isSelectable());
    EXPECT_FALSE(chosen->isDisclosable());
    // Asking for the row directly must fail as well, not just moving to it.
    list().selectItem(chosen);
    EXPECT_NE(list().selectedItem(), std::static_pointer_cast<ZRQListItem>(chosen));
    const auto other = std::dynamic_pointer_cast<ZRPublicationItem>(list().itemAtIndex(1));
    EXPECT_TRUE(other->isSelectable());
    EXPECT_FALSE(other->isActive());
    results->setExcludedPublications({});
    // The item taken before the change answers here, so an item kept by someone else follows the
    // change too.
    EXPECT_TRUE(chosen->isSelectable());
}

TEST_F(ResultListTest, TheSelectionStaysWhileTheQueryOnlyGrowsOrShrinksAtItsEnd)
{
    const auto made = publications(4, u("Cancer"));
    // These two do not match "canc", so four hits show that the search tells the titles apart.
    publications(2, u("Mice"));
    // The publications were made after the indexer had started, so the index is brought up to date
    // before the first query.
    indexer->reindexAllManagedObjects();
    ASSERT_TRUE(indexer->waitUntilIndexed(resultListLimit));
    results->setQueryString(u("canc"));
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return searchDone(); }, resultListLimit));
    ASSERT_EQ(results->results().size(), 4);
    list().selectItemAtIndex(3);
    // Compared by identity further down. That works because a publication has one shared item,
    // which new rows for the same hit use again.
    const auto chosen = list().selectedItem();
    const struct {
        const char* query;
        bool kept;
    } steps[] = {{"cance", true}, {"canc", true}, {"cancer", true}, {"mice", false}};
    // Each query is compared with the one before: "cance" adds a letter, "canc" drops it, "cancer"
    // adds two, and all keep the selection. "mice" shares no beginning with "cancer", so the
    // selection goes.
    for (const auto& step : steps) {
        results->setQueryString(u(step.query));
        ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return searchDone(); }, resultListLimit)) << step.query;
        EXPECT_EQ(list().selectedItem() == chosen, step.kept) << step.query;
    }
    // The cleared field waits for typing and the running search stops.
    const auto search = results->searchController();
    // The search was copied just before, because the list lets go of it here and its query could
    // not be asked afterwards whether it has been told to stop.
    results->setQueryString(QString());
    EXPECT_FALSE(results->searchController());
    EXPECT_TRUE(search->pubsQuery()->shouldStop());
    // The spacer and the row with the message.
    EXPECT_EQ(list().allItems().size(), 2);
    EXPECT_EQ(lastMessage(), u("Start Typing to Search Tomely..."));
    EXPECT_FALSE(results->noResultsItem()->showsProgressIndicator());
}

TEST_F(ResultListTest, ASearchWithoutHitsSaysSoEvenWhenTheTranslationLostItsPlaceholder)
{
    publications(2, u("Cancer"));
    indexer->reindexAllManagedObjects();
    ASSERT_TRUE(indexer->waitUntilIndexed(resultListLimit));
    const struct {
        const char* translation; // of "No result for '%@'"; none: untranslated
        const char* query;
        const char* message;
    } cases[] = {
        {nullptr, "zebra", "No result for 'zebra'"},
        {"Kein Treffer", "zebra", "No result for 'zebra'"},
        {"Kein Treffer f\u00FCr '%@'", "zebra", "Kein Treffer f\u00FCr 'zebra'"},
        // Stop words alone search nothing and say so.
        {nullptr, "the of", "No result for 'the of'"},
    };
    for (const auto& testCase : cases) {
        // Made anew in each turn and installed only where a translation is given. A text without
        // "%@" has no place for the query, so the untranslated sentence is expected in its stead.
        OneTextTranslator translator(u("No result for '%@'"), testCase.translation ? u(testCase.translation) : QString());
        if (testCase.translation)
            QCoreApplication::installTranslator(&translator);
        // The translator is in place before the query is set, so the messages of this search are
        // made with it.
        results->setQueryString(u(testCase.query));
        // Checked before the main loop runs, while the search is still on its way. The table does
        // not know this text, so it stays untranslated in every case.
        EXPECT_EQ(lastMessage(), QStringLiteral("Searching for '%1'...").arg(u(testCase.query)));
        EXPECT_TRUE(results->noResultsItem()->showsProgressIndicator());
        ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return searchDone(); }, resultListLimit));
        EXPECT_EQ(lastMessage(), u(testCase.message)) << testCase.query;
        EXPECT_FALSE(results->noResultsItem()->showsProgressIndicator());
        // Qt returns false for a translator that was not installed, so the call needs no
        // condition.
        QCoreApplication::removeTranslator(&translator);
        // Three cases in a row use "zebra"; clearing the field in between makes each of them a new
        // query.
        results->setQueryString(QString());
    }
}

TEST_F(ResultListTest, PublicationRowsAreSharedAndSummariseAuthorsAndSource)
{
    // Has a text of its own and the title of its book, so the check at the end can tell which of
    // the two the row shows.
    const auto chapter = container(
        -1000, {{u("title"), u("A chapter")}, {u("publication_string"), u("pp. 1-9")}, {u("bundle_string"), u("The Book")}});
    const struct {
        QVariantMap values;
        QStringList texts;
    } cases[] = {
        {{}, {u("No publication details available")}},
        {{{u("author_string"), u("Smith")}}, {u("Smith")}},
    };
    for (const auto& testCase : cases) {
        const auto made = publication(testCase.values);
        const auto item = ZRPublicationItem::publicationItemForPublication(made);
        QStringList texts;
        for (const ZRStyledRun& run : item->referenceString())
            texts.append(run.text);
        // The first run is the author, or the sentence that stands in when nothing is known. With
        // no source in either case, the separator must not appear.
        EXPECT_EQ(texts.first(), testCase.texts.first());
        EXPECT_FALSE(texts.join(QString()).contains(u(" | ")));
    }
    // The author is set before the item is first asked for, so the summary below includes it.
    chapter->setAuthor_string(u("Doe"));
    const auto first = ZRPublicationItem::publicationItemForPublication(chapter);
    EXPECT_EQ(ZRPublicationItem::publicationItemForPublication(chapter), first);
    const QList<ZRStyledRun> runs = first->referenceString();
    // Fatal, because the checks below read both runs by index.
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs.at(0).text, u("Doe"));
    // The author stands out by its colour and a font one point larger than that of the source
    // after it.
    EXPECT_EQ(runs.at(0).color, zr::accentedHighlightColor());
    EXPECT_EQ(runs.at(0).font.pointSizeF(), 12);
    // The separator belongs to the second run, so it takes the font of the source and not that of
    // the author.
    EXPECT_EQ(runs.at(1).text, u(" | pp. 1-9")) << "a chapter shows its own publication text";
    EXPECT_EQ(runs.at(1).font.pointSizeF(), 11);
    // A bare publication, made without the fixture's helpers, gets no item, so callers have to
    // expect null.
    EXPECT_FALSE(ZRPublicationItem::publicationItemForPublication(std::make_shared<ZRPublication>()));
}

} // namespace
} // namespace zr::test::publications
