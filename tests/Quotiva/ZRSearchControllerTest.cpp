/*
 * Checks how typed text turns into an index query and scoring words, how hits are scored and
 * ranked, and what a search does when it is run, replaced or stopped. The query tests need only
 * text. The library tests save publications and PDFs, have the indexer take them in, then start a
 * search and run the main loop until it is complete. Reports reach the tests through notifications
 * and delegates on the main loop, so a result is read after a wait and not straight after a start.
 * Several tests start work from a second thread to fix the order between a start, a stop and the
 * main loop.
 */
#include "Quotiva/Sources/ZRSearchController.h"

#include "ZRFoundation/foundation/FileManagerExtensions.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"
#include "tests/fulltext/SpotlightLibraryFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TextPDF.h"

#include <QDir>
#include <QFileInfo>

#include <thread>

namespace zr::test::publications {
namespace {

// Upper bound for one wait on the indexer or the main loop, not for a whole test. A test with
// several waits may take several times as long before it fails.
constexpr auto librarySearchLimit = std::chrono::seconds(60);

// One text gives two results: the prepared string asks the index, the words score the hits. "the
// p53 AND apoptosis" loses "the" in the query but keeps it among the words, while AND is gone from
// both. The words are in lower case; the query keeps the case as typed.
TEST(ZRSearchControllerQueryTest, TypedTextBecomesPlainPrefixTermsAndScoringWords)
{
    // Removed punctuation leaves no space behind: "a*b" closes up to the one term ab*, and
    // "NEAR(field" to NEARfield*, which no longer holds NEAR as a word of its own. Curly double
    // quotes leave the query but stay in the scoring words. What remains is joined with AND, even
    // where OR was typed.
    const struct {
        const char* typed;
        const char* prepared;
        QStringList words;
    } cases[] = {
        {"Smith cancer", "Smith* AND cancer*", {u("smith"), u("cancer")}},
        {"the p53 AND apoptosis", "p53* AND apoptosis*", {u("the"), u("p53"), u("apoptosis")}},
        // Stop words go by exact comparison.
        {"The lung", "The* AND lung*", {u("the"), u("lung")}},
        // Operators go as whole words only.
        {"ORGAN OR transplant", "ORGAN* AND transplant*", {u("organ"), u("transplant")}},
        {"ANDROGEN CORE", "ANDROGEN* AND CORE*", {u("androgen"), u("core")}},
        // The query language's punctuation is no syntax of the user's.
        {"(lung OR liver) \"cancer\"", "lung* AND liver* AND cancer*", {u("lung"), u("liver"), u("cancer")}},
        {"canc* *cell a*b", "canc* AND cell* AND ab*", {u("canc"), u("cell"), u("ab")}},
        {"\u201Ctumour growth\u201D", "tumour* AND growth*", {u("\u201Ctumour"), u("growth\u201D")}},
        {"NEAR(field", "NEARfield*", {u("nearfield")}},
        {"cancer: -apoptosis", "cancer:* AND -apoptosis*", {u("cancer:"), u("-apoptosis")}},
        // An apostrophe: the word as the metadata text holds it, or as typed.
        {"O'Brien cancer", "(OBrien* OR O'Brien*) AND cancer*", {u("o'brien"), u("cancer")}},
        {"l’eau", "(leau* OR l’eau*)", {u("l’eau")}},
        {"' cancer ’", "cancer*", {u("'"), u("cancer"), u("’")}},
        // Nothing left to ask for.
        {"the of and", "", {u("the"), u("of"), u("and")}},
        {"* () \"", "", {}},
        {"", "", {}},
    };
    for (const auto& testCase : cases) {
        // Built without an indexer and never started: both values must be there from the text
        // alone.
        const auto search = ZRSearchController::searchControllerWithQueryString(u(testCase.typed));
        EXPECT_EQ(search->preparedQueryString(), u(testCase.prepared)) << testCase.typed;
        EXPECT_EQ(search->queryWords(), testCase.words) << testCase.typed;
    }
}

// The set holds lower-case words and is matched exactly, which is why "The lung" above still asks
// for The* while "the p53" drops its first word.
TEST(ZRSearchControllerQueryTest, TheStopWordsAreTheFixedEnglishSet)
{
    const QSet<QString>& words = ZRSearchController::quotivaCachedStopWords();
    // Pins the size, so that a word added or lost shows even if it is not among the samples below.
    EXPECT_EQ(words.size(), 132);
    for (const char* word : {"a", "about", "which", "significantly", "kg", "theirs", "etc"})
        EXPECT_TRUE(words.contains(u(word))) << word;
    EXPECT_FALSE(words.contains(u("The")));
    // Compares addresses, not contents: both calls must hand out the same cached set and not build
    // a second one.
    EXPECT_EQ(&words, &ZRSearchController::quotivaCachedStopWords());
}

// Fixture with a running indexer and a count of the search's update notifications. A test makes
// its publications, calls indexLibrary(), then searchFor(), and waits with completed().
class LibrarySearchTest : public SpotlightLibraryFixture {
protected:
    LibrarySearchTest()
        : SpotlightLibraryFixture(QStringLiteral("LIB-SEARCH"))
    {
    }

    void SetUp() override
    {
        SpotlightLibraryFixture::SetUp();
        // A fatal failure in the base set-up returns only from that function, so it has to be
        // asked for here before an indexer is started on a half-made library.
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(startIndexer(librarySearchLimit));
    }

    void TearDown() override
    {
        // The observers count into this object, so they go before the base takes the fixture down.
        // Searches register under the same observer, and this one call removes them together.
        ZRNotificationCenter::defaultCenter().removeObserver(this);
        SpotlightLibraryFixture::TearDown();
    }

    // A stored primary PDF of the publication showing the text.
    std::shared_ptr<ZRPDF> attachedPDF(const std::shared_ptr<ZRPublication>& owner, const QString& name,
        const QString& text)
    {
        const QString path = zr::test::homePath(QStringLiteral("Files/") + name);
        // The Files folder may not exist yet, and writing the PDF needs it.
        QDir().mkpath(QFileInfo(path).path());
        // An EXPECT and not an ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. On failure the helper goes on and still returns a file.
        EXPECT_TRUE(zr::test::writeTextPDF(path, {{zr::test::TextLine{text}}}));
        auto file = files->newPDFWithOriginalPath(path, false);
        // Ties the file to its owner. A hit in the PDF index is listed as the publication, so
        // without this link the PDF could not lead to a title in the results.
        file->setObject_id(owner->uuid());
        file->setIs_primary(true);
        EXPECT_TRUE(file->save());
        return file;
    }

    // Call it after the last save: the tests expect what they stored to be in the index once it
    // returns. A timeout is recorded as a failure but ends only this helper, not the calling test.
    void indexLibrary()
    {
        indexer->reindexAllManagedObjects();
        ASSERT_TRUE(indexer->waitUntilIndexed(librarySearchLimit));
    }

    // Starts a search whose reports are counted. The count is not reset here, so a test that calls
    // this in a loop adds up the reports of its searches.
    std::shared_ptr<ZRSearchController> searchFor(const QString& text)
    {
        auto search = ZRSearchController::searchControllerWithQueryString(text, indexer);
        // Registered before the start, so that the first report is counted too, and limited to
        // this search object, so that another search does not add to the count.
        ZRNotificationCenter::defaultCenter().addObserver(this, ZRSearchControllerDidUpdateResultsNotification,
            ZRObjectReference::variant(search.get()), [this](const ZRNotification&) { ++updates; });
        search->startQuery();
        return search;
    }

    // Until both queries, and the PDF query made after the publication query
    // ended, have finished.
    static bool completed(const ZRSearchController& search)
    {
        // Stop words alone make no publication query, and then the first condition is enough.
        // Otherwise the count of two matters: between the end of the first PDF query and the
        // making of the second there may be a moment when nothing is expected, which must not pass
        // for the end.
        return !search.expectsMoreResults() && (!search.pubsQuery() || search.pdfsQueryCount() == 2);
    }

    // Keeps the order of the list, so comparing titles checks the ranking as well as the members.
    static QStringList titles(const QList<std::shared_ptr<ZRPublication>>& publications)
    {
        QStringList list;
        for (const auto& publication : publications)
            list.append(publication->title());
        return list;
    }

    // Reports counted since the test began or since it last set this to zero.
    int updates = 0;
};

TEST_F(LibrarySearchTest, IndexFilesAreNamedByTheirTypeInTheLibrarysSpotlightFolder)
{
    // Asked before a root directory is set: the answer is an empty URL, not a path relative to
    // nowhere.
    EXPECT_EQ(ZRSearchController::indexURLForIndexType(ZRSpotlightIndexTypePublication), QUrl())
        << "no library, no folder";
    const QString root = zr::applicationSupportFolder() + u("/Tomely3/Library_Data/L__S");
    ZRLibraryLocations::setLocalLibraryRootDirectory(root);
    const QString folder = root + u("/Spotlight");
    // The types 3 and -1 lie outside the known ones and must give an empty URL; a null file name
    // marks those rows.
    const struct {
        qint64 type;
        const char* file;
    } cases[] = {{ZRSpotlightIndexTypePublication, "All.spotlightIndex"}, {ZRSpotlightIndexTypePDF, "PDF.spotlightIndex"},
        {ZRSpotlightIndexTypeAuthor, "Author.spotlightIndex"}, {3, nullptr}, {-1, nullptr}};
    for (const auto& testCase : cases) {
        const QUrl url = ZRSearchController::indexURLForIndexType(testCase.type);
        EXPECT_EQ(url, testCase.file ? QUrl::fromLocalFile(QDir(folder).filePath(u(testCase.file))) : QUrl())
            << testCase.type;
    }
    // The root is set through a static call and outlives this test, so it is cleared for the ones
    // that follow.
    ZRLibraryLocations::setLocalLibraryRootDirectory({});
}

// The score is the sum over the typed words times a weight from the rating, and the first typed
// word counts one and a half times. Row one: (300 + 250) × 21 = 11550. Ratings 5 and 1 weigh 24
// and 20; no rating weighs 21.
TEST_F(LibrarySearchTest, MetadataScoreWeighsWhereEachWordStandsAndTheRating)
{
    // In the third row the title is the single word "Cancer": with 40 for the keywords and 100 for
    // the bundle, 340 leaves 200 for the title, without the further 50. In the phrase rows "lung"
    // at the title's start gives 250 × 1.5 = 375, and later in the title 150 × 1.5 = 225.
    const struct {
        const char* query;
        QVariantMap values;
        float score;
    } cases[] = {
        // smith: first author 200 × 1.5; cancer: title start 200 + title 50.
        {"smith cancer",
            {{u("title"), u("Cancer in mice")}, {u("full_author_string"), u("Jane Smith, Karl Doe")}},
            (300.0f + 250.0f) * 21},
        // A later author 50 × 1.5; the word later in the title 100 + 50; rated 5.
        {"smith cancer",
            {{u("title"), u("Mice with cancer")}, {u("full_author_string"), u("Karl Doe, Jane Smith")},
                {u("rating"), 5}},
            (75.0f + 150.0f) * 24},
        // Summary and notes 20 each; keywords 40 and the bundle 100; rated 1.
        {"smith cancer",
            {{u("title"), u("Cancer")}, {u("summary"), u("by smith")}, {u("notes"), u("Smith's")},
                {u("keyword_string"), u("cancer")}, {u("bundle_string"), u("Cancer Research")}, {u("rating"), 1}},
            (40.0f * 1.5f + 340.0f) * 20},
        // Three words typed as a phrase of the title: 100 per word more.
        {"lung cancer cells", {{u("title"), u("Lung cancer cells in culture")}}, (375.0f + 150 + 150 + 300) * 21},
        {"lung cancer cells", {{u("title"), u("Cells of lung cancer")}}, (225.0f + 150 + 250) * 21},
        // Two words get no phrase bonus; a rating out of range weighs 21.
        {"lung cancer", {{u("title"), u("Lung cancer")}, {u("rating"), 9}}, (375.0f + 150) * 21},
        {"zebra", {{u("title"), u("Lung cancer")}}, 0.0f},
        // Containment ignores case by full folding: "Straße" holds "STRASSE".
        {"STRASSE", {{u("title"), u("Die Straße")}}, (150.0f * 1.5f) * 21},
    };
    for (const auto& testCase : cases) {
        const auto made = publication(testCase.values);
        // The search is not started and the library not indexed: the score comes from the query
        // words and the publication's own values.
        const auto search = ZRSearchController::searchControllerWithQueryString(u(testCase.query), indexer);
        // Exact comparison of floats works here because the expected products are whole numbers
        // that a float holds exactly.
        EXPECT_EQ(search->metadataScoreForPublication(*made), testCase.score)
            << testCase.query << " " << made->title().toStdString();
    }
}

// Merges the two indexes' hits. The search must list a publication once however it was found, and
// leave out deleted, archived and manuscript ones.
TEST_F(LibrarySearchTest, HitsOfBothIndexesBecomeOneRankedListWithoutExcludedPublications)
{
    const auto first = publication({{u("title"), u("Cancer in mice")}});
    const auto rated = publication({{u("title"), u("Mice with cancer")}, {u("rating"), 5}});
    const auto plain = publication({{u("title"), u("Rats with cancer")}});
    // Found through its PDF only, like the next one. This one is made first but sorts last, so the
    // expected order cannot come from the order of creation.
    const auto onlyPDF = publication({{u("title"), u("Zoology of burrows")}});
    const auto otherPDF = publication({{u("title"), u("Aardvark digging")}});
    attachedPDF(first, u("first.pdf"), u("cancer cells everywhere"));
    attachedPDF(onlyPDF, u("zoology.pdf"), u("a cancer of the burrow"));
    attachedPDF(otherPDF, u("aardvark.pdf"), u("cancer again"));
    const auto trashed = publication({{u("title"), u("Cancer in the trash")}});
    trashed->setMarked_deleted(true);
    ASSERT_TRUE(trashed->save());
    const auto archived = publication({{u("title"), u("Cancer archived")}});
    archived->setArchived(true);
    ASSERT_TRUE(archived->save());
    const auto manuscript = publication({{u("title"), u("Cancer manuscript")}, {u("manuscript"), 1}});
    // Puts the deleted publication in reach of the PDF index too, so that leaving it out is
    // checked for both kinds of hit.
    attachedPDF(trashed, u("trashed.pdf"), u("cancer"));
    indexLibrary();

    // Starts after the indexing, so that the log holds what the search itself writes.
    LogCapture log;
    const auto search = searchFor(u("cancer"));
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return completed(*search); }, librarySearchLimit));
    // Publication-index hits by score (first 375 × 21 = 7875, rated 225 × 24 =
    // 5400, plain 225 × 21 = 4725), then the PDF-only ones by title; the
    // publication found through both is listed once, with its score.
    EXPECT_EQ(titles(search->allResults()),
        (QStringList{u("Cancer in mice"), u("Mice with cancer"), u("Rats with cancer"), u("Aardvark digging"),
            u("Zoology of burrows")}));
    EXPECT_EQ(search->storedScoreForPublication(*first), 7875.0f);
    EXPECT_FALSE(search->storedScoreForPublication(*onlyPDF)) << "PDF hits are not scored";
    // This list holds the three publications hit through a PDF, by title, including the one also
    // found by its own title. Only the joined list drops that repeat.
    EXPECT_EQ(titles(search->leastRelevantResults()),
        (QStringList{u("Aardvark digging"), u("Cancer in mice"), u("Zoology of burrows")}));
    // Five in all are three scored hits and two that only a PDF gave. The width of the gaps is
    // part of the expected text.
    EXPECT_EQ(log.count(u("All results for query 'cancer':   5   =  3   +  2")), 1);
    // A lower bound, since the number of reports depends on how the batches fall.
    EXPECT_GE(updates, 2);
    EXPECT_EQ(search->pubsQuery()->searchIndex(), indexer->publicationIndex());
    EXPECT_EQ(search->pdfsQuery()->searchIndex(), indexer->pdfIndex());
}

// The same syntax as in the query test, here run against an index, where a character left in place
// could change what is found.
TEST_F(LibrarySearchTest, TypedQuerySyntaxIsSearchedAsPlainWords)
{
    publication({{u("title"), u("Cancer in mice")}});
    publication({{u("title"), u("Organ transplant outcomes")}});
    publication({{u("title"), u("Gantry cranes")}});
    publication({{u("title"), u("Near-field optics")}});
    publication({{u("title"), u("O'Brien's law")}});
    indexLibrary();
    // "cancer OR gantry" finds nothing because the two words are joined with AND and no title
    // holds both. "NEAR(field)" closes up to one word that no title begins a word with, while
    // "NEAR field" finds "Near-field optics".
    const struct {
        const char* typed;
        QStringList found;
    } cases[] = {
        {"\"cancer\"", {u("Cancer in mice")}},
        {"(cancer)", {u("Cancer in mice")}},
        {"canc*", {u("Cancer in mice")}},
        {"*cancer", {u("Cancer in mice")}},
        {"cancer:", {u("Cancer in mice")}},
        {"-cancer", {u("Cancer in mice")}},
        {"\u201Ccancer mice\u201D", {u("Cancer in mice")}},
        {"NEAR field", {u("Near-field optics")}},
        {"NEAR(field)", {}},
        {"ORGAN", {u("Organ transplant outcomes")}},
        {"cancer OR gantry", {}},
        {"mice NOT cancer", {}},
        {"cancer AND mice", {u("Cancer in mice")}},
        {"O'Brien", {u("O'Brien's law")}},
        {"o’brien law", {u("O'Brien's law")}},
    };
    for (const auto& testCase : cases) {
        const auto search = searchFor(u(testCase.typed));
        ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return completed(*search); }, librarySearchLimit))
            << testCase.typed;
        EXPECT_EQ(titles(search->allResults()), testCase.found) << testCase.typed;
    }
}

// A query with nothing left in it must still end: no query object is made, yet one report comes,
// so a listener is not left waiting for results.
TEST_F(LibrarySearchTest, StopWordsAloneSearchNothing)
{
    publication({{u("title"), u("The use of these")}});
    indexLibrary();
    const auto search = searchFor(u("the use of"));
    // Waits for the report and not for completed(), which would already hold here without a
    // report.
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return updates > 0; }, librarySearchLimit));
    EXPECT_FALSE(search->expectsMoreResults());
    EXPECT_FALSE(search->pubsQuery());
    EXPECT_FALSE(search->pdfsQuery());
    EXPECT_TRUE(search->allResults().isEmpty());
    EXPECT_EQ(updates, 1);
}

TEST_F(LibrarySearchTest, AReplacedPDFQueryStopsAndAStoppedSearchStartsNoQuery)
{
    const auto owner = publication({{u("title"), u("Cancer in mice")}});
    attachedPDF(owner, u("first.pdf"), u("cancer cells"));
    indexLibrary();
    const auto search = searchFor(u("cancer"));
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return completed(*search); }, librarySearchLimit));
    // Kept so that the old query can still be looked at after the search has let go of it.
    const auto replaced = search->pdfsQuery();
    // The join lets the new query be read at once, while the main loop has not run in between.
    std::thread([&] { search->startPDFsQuery(); }).join();
    const auto replacement = search->pdfsQuery();
    ASSERT_NE(replacement, replaced);
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return replacement->finished(); }, librarySearchLimit));
    // The replaced query is told to stop and loses its delegate, so hits that it still finds
    // cannot reach the search.
    EXPECT_TRUE(replaced->shouldStop());
    EXPECT_FALSE(replaced->delegate());
    EXPECT_EQ(replacement->delegate().get(), search.get());
    EXPECT_EQ(titles(search->allResults()), QStringList{u("Cancer in mice")});

    // From here on only the reports of the stop are to be counted.
    updates = 0;
    search->stopQuery();
    EXPECT_TRUE(search->pdfsQuery()->shouldStop());
    EXPECT_TRUE(search->pubsQuery()->shouldStop());
    // Both starts come after the stop and from another thread; neither may make a new query
    // object.
    std::thread([&] {
        search->startPDFsQuery();
        search->startPubsQuery();
    }).join();
    EXPECT_EQ(search->pdfsQuery(), replacement) << "a stopped search makes no later query";
    // Two PDF queries of the normal search and the replacement made above.
    EXPECT_EQ(search->pdfsQueryCount(), 3);
    // Two reports of the stop, one for each query.
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return updates == 2; }, librarySearchLimit));
    // Replaced and stopped queries included, none may still hold a lock on the index.
    EXPECT_EQ(indexer->pdfIndex()->lockCount(), 0u);
}

TEST_F(LibrarySearchTest, AQueryStoppedBeforeItsStartOnTheMainThreadNeverRuns)
{
    publication({{u("title"), u("Cancer in mice")}});
    indexLibrary();
    const auto search = ZRSearchController::searchControllerWithQueryString(u("cancer"), indexer);
    // Registered by hand, because searchFor() would start the search at once.
    ZRNotificationCenter::defaultCenter().addObserver(this, ZRSearchControllerDidUpdateResultsNotification,
        ZRObjectReference::variant(search.get()), [this](const ZRNotification&) { ++updates; });
    // The start is only queued, as the main loop is not running at this moment. That lets the stop
    // below come first.
    std::thread([&] { search->startPubsQuery(); }).join();
    const auto pubs = search->pubsQuery();
    ASSERT_TRUE(pubs);
    search->stopQuery();
    // The start queued on the main thread runs before the stop's reports.
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return updates == 2; }, librarySearchLimit));
    EXPECT_FALSE(pubs->started());
    EXPECT_EQ(pubs->batchCount(), 0);
    std::thread([&] { search->startPDFsQuery(); }).join();
    EXPECT_FALSE(search->pdfsQuery()) << "a stopped search makes no later query";
}

TEST_F(LibrarySearchTest, AQueryRunOnAPoolThreadRunsOnceAndKeepsAStopThatCameFirst)
{
    // Seventy hits are more than one batch holds, so a second run would show as extra batches or
    // repeated results.
    for (int number = 0; number < 70; ++number)
        publication({{u("title"), QStringLiteral("Drumlin number %1").arg(number)}});
    indexLibrary();
    const struct {
        const char* name;
        bool stoppedFirst;
        int expectedBatches;
        qsizetype expectedResults;
    } cases[] = {
        {"run at once", false, 2, 70},
        {"stopped before it ran", true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto query = ZRSearchKitQuery::searchKitQueryWithIndex(indexer->publicationIndex(), u("drumlin*"));
        if (c.stoppedFirst)
            query->stopQuery();
        // Two runs asked from two pool threads, then a start on the main
        // thread: only the first runs.
        std::thread([&] { query->runQueryOnCallingThread(); }).join();
        // The joined thread has done the whole run, so this holds without the main loop. A query
        // stopped beforehand also counts as started and finished, only with no batches.
        ASSERT_TRUE(query->started());
        ASSERT_TRUE(query->finished());
        std::thread([&] { query->runQueryOnCallingThread(); }).join();
        query->startQuery();
        // A fixed time, because the point is that nothing happens: there is no condition to wait
        // for.
        zr::test::runMainLoopFor(std::chrono::milliseconds(100));
        EXPECT_EQ(query->batchCount(), c.expectedBatches);
        EXPECT_EQ(query->results().size(), c.expectedResults);
    }
}

TEST_F(LibrarySearchTest, AQueryReportsItsFinishOnceThoughBatchReportsWereStillQueuedWhenItEnded)
{
    for (int number = 0; number < 120; ++number)
        publication({{u("title"), QStringLiteral("Glacier number %1").arg(number)}});
    indexLibrary();
    // Counts the two kinds of report apart, so that a finish reported twice is not hidden among
    // updates.
    struct Reports : ZRSearchKitQueryDelegate {
        int updates = 0;
        int finishes = 0;
        void searchKitQueryDidUpdate(ZRSearchKitQuery&) override { ++updates; }
        void searchKitQueryDidFinish(ZRSearchKitQuery&) override { ++finishes; }
    };
    const auto reports = std::make_shared<Reports>();
    const auto query = ZRSearchKitQuery::searchKitQueryWithIndex(indexer->publicationIndex(), u("glacier*"));
    query->setDelegate(reports);
    query->startQuery();
    // The main loop is kept waiting until the run is over, so the reports of
    // its three batches and of its end are all queued.
    const auto deadline = std::chrono::steady_clock::now() + librarySearchLimit;
    // Sleeps instead of running the main loop, which would deliver the batch reports one by one
    // and lose the case under test.
    while (!query->finished() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(query->finished());
    EXPECT_EQ(query->results().size(), 120);
    EXPECT_EQ(query->batchCount(), 3);
    // Now the queued reports are delivered, with time left over for a second finish to show
    // itself.
    zr::test::runMainLoopFor(std::chrono::milliseconds(300));
    EXPECT_EQ(reports->finishes, 1);
    EXPECT_EQ(reports->updates, 0) << "batch reports that come after the end add nothing";
}

// One PDF query belongs to the start and one to the end of the publication query; the batches in
// between must not add more.
TEST_F(LibrarySearchTest, ThePDFIndexIsAskedTwiceHoweverManyBatchesThePublicationIndexGives)
{
    for (int number = 0; number < 160; ++number)
        publication({{u("title"), QStringLiteral("Moraine number %1").arg(number)}});
    indexLibrary();
    const auto search = searchFor(u("moraine"));
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return completed(*search); }, librarySearchLimit));
    // Goes on after completion, so that a further PDF query made late would still be counted.
    zr::test::runMainLoopFor(std::chrono::milliseconds(700));
    EXPECT_EQ(search->pdfsQueryCount(), 2);
    EXPECT_EQ(search->allResults().size(), 160);
}

TEST_F(LibrarySearchTest, ResultsReadWhileHitsArriveKeepTheOrderOfAFullSort)
{
    // Scores in a few tiers (where the word stands, the rating) and titles
    // that tie within a tier, over several batches read one by one.
    QList<std::shared_ptr<ZRPublication>> made;
    // Numbers 0 and 84 get the same title and the same rating, so some entries tie on both sort
    // keys.
    for (int number = 0; number < 230; ++number) {
        const QString title = number % 3 == 0 ? QStringLiteral("Lichen %1").arg(number % 7)
                                              : QStringLiteral("On lichen %1").arg(number % 5);
        made.append(publication({{u("title"), title}, {u("rating"), number % 4}}));
    }
    indexLibrary();
    const auto search = ZRSearchController::searchControllerWithQueryString(u("lichen"), indexer);
    QList<qsizetype> sizes;
    // Reading the whole list at each report makes the search order its hits several times while
    // more arrive, instead of once at the end.
    ZRNotificationCenter::defaultCenter().addObserver(this, ZRSearchControllerDidUpdateResultsNotification,
        ZRObjectReference::variant(search.get()), [&](const ZRNotification&) { sizes.append(search->allResults().size()); });
    search->startQuery();
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return completed(*search); }, librarySearchLimit));
    const QList<std::shared_ptr<ZRPublication>> listed = search->allResults();
    ASSERT_EQ(listed.size(), 230);
    EXPECT_GE(sizes.size(), 2) << "the list was read while the hits arrived";
    for (qsizetype index = 1; index < listed.size(); ++index) {
        // A score is there for each entry because the titles all match and no PDF is attached; a
        // hit from a PDF alone would have none to dereference.
        const float before = *search->storedScoreForPublication(*listed.at(index - 1));
        const float after = *search->storedScoreForPublication(*listed.at(index));
        // Falling score, then rising title. Equal titles are allowed, since the data holds full
        // ties.
        EXPECT_TRUE(before > after || (before == after && listed.at(index - 1)->canonical_title() <= listed.at(index)->canonical_title()))
            << index;
    }
    // Read again without new hits: the same list.
    EXPECT_EQ(search->allResults(), listed);
}

} // namespace
} // namespace zr::test::publications
