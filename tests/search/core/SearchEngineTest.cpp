/*
 * These tests drive search engine plug-ins through a scripted engine, from their defaults and sort
 * order to paging, analytics events and error gathering. The fixture owns a recording controller
 * and hands it weakly to every engine it makes. A query or batch started on an engine becomes a
 * scripted operation, and its end reaches a recording observer. Tests therefore wait on the
 * observer's finished list before they read anything the operation wrote, except inside a
 * synchronous run. The icon maker and the default notification center are shared beyond one test,
 * so teardown clears what a test put there.
 */
#include "tests/search/core/SearchEngineTestSupport.h"

#include "ZRFoundation/services/ZRAnalyticsEventNames.h"
#include "platform/notifications/ZRNotificationCenter.h"

#include <gtest/gtest.h>

using namespace zr::test::plugins;
using namespace zr::test::search;
using zr::test::u;

namespace {

class SearchEngines : public LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        m_controller = ZRPluginController::create<RecordingController>();
    }
    // The icon maker is set through a static member and the center is shared, so neither ends with
    // the fixture. Without these resets a later test would still draw icons with this test's
    // maker, and the center would keep a registration under the address of a destroyed fixture.
    void TearDown() override
    {
        ZRSearchEnginePlugin::setIconMaker({});
        ZRNotificationCenter::defaultCenter().removeObserver(this);
        LibraryFixture::TearDown();
    }

    // Leaving the quality out keeps the engine's default instead of setting a value. The engine
    // gets the controller as a weak pointer, so it does not keep its delegate alive.
    std::shared_ptr<ScriptedEngine> engine(const QString& name = u("Scripted"),
        const QString& identifier = u("com.test.scripted"), std::optional<qint64> quality = std::nullopt)
    {
        return ZRPlugin::create<ScriptedEngine>(
            std::weak_ptr<ZRPluginDelegate>(m_controller), name, identifier, quality);
    }

    // The user information of every analytics event posted from here on.
    std::shared_ptr<std::vector<QVariantMap>> recordEvents()
    {
        // The handler holds its own share of the list, so the list lives as long as the
        // registration even when the test has already dropped its pointer.
        auto events = std::make_shared<std::vector<QVariantMap>>();
        ZRNotificationCenter::defaultCenter().addObserver(this, ZRAnalyticsEventNotification, {},
            [events](const ZRNotification& notification) { events->push_back(notification.userInfo()); });
        return events;
    }

    // Engines hold this only weakly; the member keeps the controller alive while a test runs.
    std::shared_ptr<RecordingController> m_controller;
};

TEST_F(SearchEngines, QualityImportanceAndQueueWidthOfNewEngines)
{
    struct Case {
        std::optional<qint64> quality;
        qint64 expectedQuality;
        double expectedImportance;
    };
    // Importance is the quality as a fraction of a hundred: the default of 90 gives 0.9, and 50
    // gives 0.5.
    const Case cases[] = {{std::nullopt, 90, 0.9}, {50, 50, 0.5}, {100, 100, 1.0}};
    for (const Case& c : cases) {
        const auto made = engine(u("Q"), u("com.test.q"), c.quality);
        EXPECT_EQ(made->quality(), c.expectedQuality);
        EXPECT_DOUBLE_EQ(made->importance(), c.expectedImportance);
        // The plug-in base leaves two at once; an engine's batches follow each other.
        EXPECT_EQ(made->operationQueue()->maxConcurrentOperationCount(), 1);
        // The match quality stays at 10 in all three cases, so it does not follow the quality
        // given to the engine.
        EXPECT_EQ(made->matchQuality(), 10);
        EXPECT_FALSE(made->separateMatch());
    }
}

TEST_F(SearchEngines, TheIconIsTheInitialsAvatarOfTheNameAtItsFixedSize)
{
    struct Asked {
        QString text;
        QSize size;
        double font = 0;
        double offset = 0;
    };
    // Shared because the maker stays installed until teardown, after this local is gone.
    auto asked = std::make_shared<Asked>();
    ZRSearchEnginePlugin::setIconMaker([asked](const QString& text, const QSize& size, double font, double offset) {
        *asked = {text, size, font, offset};
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::red);
        return image;
    });
    // The maker has to be installed before this line. The expectations on the recorded request
    // come before the call to icon(), so they hold only if the image is asked for while the engine
    // is being created.
    const auto made = engine(u("Library of Tests"));
    EXPECT_EQ(asked->text, u("Library of Tests"));
    EXPECT_EQ(asked->size, QSize(28, 28));
    EXPECT_EQ(asked->font, 14.0);
    EXPECT_EQ(asked->offset, 4.0);
    EXPECT_EQ(made->icon().size(), QSize(28, 28));
}

TEST_F(SearchEngines, FavouriteFlagsAreStoredPerEngineAndFollowTheEnabledSetting)
{
    const auto made = engine();
    EXPECT_FALSE(made->matchFavorite());
    EXPECT_FALSE(made->recentFavorite());

    // Starting from a disabled engine shows the coupling: marking it as a match favourite switches
    // it back on, so the flag is never set on an engine that stays disabled here.
    made->setEnabled(false);
    made->setMatchFavorite(true);
    EXPECT_TRUE(made->enabled());
    EXPECT_TRUE(made->enabledMatchFavorite());
    // The flag is kept in the library's metadata under the engine's identifier plus a suffix,
    // which is what separates the flags of two engines in one library.
    EXPECT_EQ(library()->metadataValueForKey(u("com.test.scripted_match_favorite")), u("1"));

    made->setRecentFavorite(true);
    made->setFavorite(true);
    // All three flags are on at this point, so the expectations below show that disabling the
    // engine this way makes each of them read false, not just the enabled setting.
    made->setEnabledOther(false);
    EXPECT_FALSE(made->enabled());
    EXPECT_FALSE(made->matchFavorite());
    EXPECT_FALSE(made->recentFavorite());
    EXPECT_FALSE(made->favorite());
}

TEST_F(SearchEngines, SortingPutsTheLocalLibraryFirstAndQualityOrdersByQualityThenName)
{
    // Of low quality: the quality order knows no local rule.
    const auto local = engine(u("Zeta library"), ZRRepositoryIDSourceLOCAL, 10);
    // The two spellings of alpha share a quality of 50, so only the name could tell them apart;
    // both comparisons must give 0, which shows that case is ignored.
    const auto alpha = engine(u("alpha"), u("com.test.a"), 50);
    const auto alphaUpper = engine(u("ALPHA"), u("com.test.b"), 50);
    const auto beta = engine(u("Beta"), u("com.test.c"), 75);

    struct Case {
        const ZRSearchEnginePlugin* left;
        const ZRSearchEnginePlugin* right;
        int compare;
        int qualityCompare;
    };
    // The local library on the left gives -1 even against itself, while the quality order gives 0
    // there. Otherwise compare goes by name and qualityCompare puts the higher quality first:
    // alpha (50) against beta (75) is -1 by name but 1 by quality.
    const Case cases[] = {
        {local.get(), alpha.get(), -1, 1},
        {alpha.get(), local.get(), 1, -1},
        {local.get(), local.get(), -1, 0},
        {alpha.get(), alphaUpper.get(), 0, 0},
        {alpha.get(), beta.get(), -1, 1},
        {beta.get(), alpha.get(), 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left->name().toStdString() + " / " + c.right->name().toStdString());
        EXPECT_EQ(c.left->compare(*c.right), c.compare);
        EXPECT_EQ(c.left->qualityCompare(*c.right), c.qualityCompare);
    }
}

TEST_F(SearchEngines, TheNextBatchTakesQuerySettingsAndPagingFromTheRunDetails)
{
    const auto made = engine();
    // A total of 100 keeps every offset used below inside the result range.
    made->script.total = 100;
    auto observer = std::make_shared<RecordingSearchObserver>();
    const QVariantMap recordedSettings{{u("sort_order"), u("publication_date")}};
    struct Case {
        QVariantMap details;
        qint64 batchNum;
        qint64 batchSize;
        qint64 fetchedOffset;
    };
    // The recorded number is that of the last batch, so the next one is one higher and starts at
    // number times size: recorded 3 gives batch 4, and with a size of 10 the fetch starts at 40.
    // That size is given as text to show that it is converted.
    const Case cases[] = {
        {{{u("query"), u("recorded")}, {u("settings"), recordedSettings}, {u("batch_size"), 25}, {u("batch_number"), 0}},
            1, 25, 25},
        {{{u("query"), u("recorded")}, {u("settings"), recordedSettings}, {u("batch_size"), u("10")},
             {u("batch_number"), 3}},
            4, 10, 40},
        // Without a batch number it is the first batch again.
        {{{u("query"), u("recorded")}, {u("settings"), recordedSettings}, {u("batch_size"), 25}}, 0, 25, 0},
    };
    // One observer serves all the runs and its list only grows, so each wait must ask for one more
    // finished batch than the last. A fixed count would be met by an earlier run.
    size_t expected = 0;
    for (const Case& c : cases) {
        const auto operation = made->fetchNextBatchForQuery(std::nullopt, c.details, std::nullopt, observer);
        ASSERT_TRUE(observer->waitFor(observer->finished, ++expected));
        EXPECT_EQ(operation->query(), u("recorded"));
        EXPECT_EQ(operation->settings(), recordedSettings);
        EXPECT_EQ(operation->sortOrder(), 1);
        EXPECT_EQ(operation->batchNum(), c.batchNum);
        EXPECT_EQ(operation->batchSize(), c.batchSize);
        // The cast holds because the scripted engine makes no other kind of search operation. The
        // offset is written during the fetch, hence the wait above.
        EXPECT_EQ(std::static_pointer_cast<ScriptedEngineOperation>(operation)->fetchedOffset, c.fetchedOffset);
    }
    // A query and settings given replace the recorded ones.
    const auto replaced = made->fetchNextBatchForQuery(u("given"), cases[0].details, QVariantMap{}, observer);
    ASSERT_TRUE(observer->waitFor(observer->finished, ++expected));
    EXPECT_EQ(replaced->query(), u("given"));
    EXPECT_EQ(replaced->sortOrder(), 0);
}

TEST_F(SearchEngines, ASynchronousEngineReturnsOnlyAfterTheObserverHeardTheEndOnTheCallersThread)
{
    const auto made = engine();
    made->script.total = 3;
    auto observer = std::make_shared<RecordingSearchObserver>();
    {
        // While this object lives, performQuery returns after the observer has been told, so the
        // list is read without waiting.
        ZRPlugin::SynchronousRun run(*made);
        made->performQuery(u("anything"), {}, observer);
        ASSERT_EQ(observer->finished.size(), 1u);
        EXPECT_EQ(observer->finishThreads.front(), std::this_thread::get_id());
        EXPECT_EQ(titlesOf(observer->finished.front().results),
            QStringList({u("record 0"), u("record 1"), u("record 2")}));
        ASSERT_EQ(run.results().size(), 1);
    }
    // The controller never heard of it.
    EXPECT_EQ(m_controller->scheduledOperationCount(), 0);
}

TEST_F(SearchEngines, EveryQueryPostsOneSearchEventAndBatchesAndMatchesPostNone)
{
    // Recording has to start before the first query, as events posted earlier would be missed.
    const auto events = recordEvents();
    const auto made = engine(u("Library of Tests"));
    auto observer = std::make_shared<RecordingSearchObserver>();
    made->performQuery(u("climate change"), {}, observer);
    made->performQuery(u("climate change"), {}, observer);
    made->performQuery(u("other words"), {}, observer);
    made->fetchNextBatchForQuery(u("climate change"), {{u("batch_number"), 0}}, std::nullopt, observer);
    EXPECT_EQ(made->performMatch(std::make_shared<ZRPublication>(), {}, observer), nullptr);
    // Four ends are expected, from three queries and one further batch. The match returned null
    // and adds none, so waiting for five would run into the time limit.
    ASSERT_TRUE(observer->waitFor(observer->finished, 4));

    ASSERT_EQ(events->size(), 3u);
    for (const QVariantMap& event : *events) {
        EXPECT_EQ(event.value(ZRAnalyticsEventNameKey).toString(), u("Search"));
        EXPECT_EQ(event.value(ZRAnalyticsProfileNameKey).toString(), u("Search Library of Tests"));
        const QVariantMap properties = event.value(ZRAnalyticsEventPropertiesKey).toMap();
        EXPECT_EQ(properties.value(u("count")).toInt(), 1);
        EXPECT_EQ(properties.value(u("Engines")).toStringList(), QStringList{u("Library of Tests")});
    }
    // The key depends on the query text: the first two events share a text and must share a key,
    // while the third must differ.
    const auto key = [&](size_t index) {
        return events->at(index).value(ZRAnalyticsEventPropertiesKey).toMap().value(u("uniqueKey")).toString();
    };
    EXPECT_FALSE(key(0).isEmpty());
    EXPECT_EQ(key(0), key(1));
    EXPECT_NE(key(0), key(2));
    bool decimal = false;
    // The flag becomes true only if the whole key reads as a decimal number that fits an unsigned
    // 64-bit value.
    key(0).toULongLong(&decimal);
    EXPECT_TRUE(decimal);
}

TEST_F(SearchEngines, WarningsReachTheEngineEachTimeAndErrorsButCancellationsAreGathered)
{
    const auto made = engine();
    auto observer = std::make_shared<RecordingSearchObserver>();
    // The script is copied into an operation when it is made, so it must be filled in before the
    // query starts. The warning stays on for the second query too.
    made->script.warning = true;
    made->script.failure = ZRError(u("test"), 7, u("failed"));
    made->performQuery(u("a"), {}, observer);
    ASSERT_TRUE(observer->waitFor(observer->finished, 1));
    EXPECT_EQ(made->warningsTold.load(), 1);
    ASSERT_EQ(made->lastErrors().size(), 1);
    EXPECT_EQ(made->lastErrors().front().code(), 7);
    EXPECT_EQ(made->lastWarnings().size(), 1);

    made->script.failure = ZRError(u("test"), ZROperationCancelledError, u("cancelled"));
    made->performQuery(u("a"), {}, observer);
    ASSERT_TRUE(observer->waitFor(observer->finished, 2));
    // Empty means two things: the cancellation was not gathered, and the error with code 7 from
    // the first query did not carry over into this one.
    EXPECT_TRUE(made->lastErrors().isEmpty());
}

TEST_F(SearchEngines, AnEngineWithoutAMatchOperationStartsNothingForAMatch)
{
    const auto made = engine();
    auto observer = std::make_shared<RecordingSearchObserver>();
    EXPECT_EQ(made->performMatch(nullptr, {}, observer), nullptr);
    EXPECT_EQ(made->performMatch(std::make_shared<ZRPublication>(), {}, observer), nullptr);
    // The count rises only when a search operation is made, so 0 shows that a match does not fall
    // back to an ordinary search.
    EXPECT_EQ(made->operationsMade.load(), 0);
    EXPECT_EQ(m_controller->scheduledOperationCount(), 0);
}

} // namespace
