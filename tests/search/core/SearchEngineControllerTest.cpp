/*
 * Tests the search engine plugin controller and the research field service on a fixed set of
 * scripted engines. SearchControllers builds a controller from that registry for each test. The
 * tests then change engine flags or scripts, run queries, and compare engine names or what a
 * recording observer heard. Queries run on the engines' own queues, so a test waits on the
 * observer before it reads their results, and TearDown drains the queues before the library goes.
 * ResearchFields adds a configuration folder, writes lists into it, and checks which engines the
 * service switches on or makes favourites.
 */
#include "tests/search/core/SearchEngineTestSupport.h"

#include "ZRFoundation/model/collections/ZRSearchCollection.h"
#include "ZRFoundation/search/core/ZRResearchFieldService.h"
#include "platform/plist/ZRPropertyList.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace zr::test::plugins;
using namespace zr::test::search;
using zr::test::u;

namespace {

// The engines of the controller tests: a local library whose name sorts last,
// three catalogues of known qualities, the two fallback engines, and a
// registration that is not built.
ZRSearchEnginePluginController::EngineMaker scriptedMaker(
    QString name, QString identifier, std::optional<qint64> quality = std::nullopt, QString shortName = QString())
{
    // Captures by value, because the maker is called later, when the controller builds its
    // engines, and the arguments are gone by then. The delegate is known at that point and not
    // before.
    return [=](const std::weak_ptr<ZRPluginDelegate>& delegate) {
        return ZRPlugin::create<ScriptedEngine>(delegate, name, identifier, quality, shortName);
    };
}

// Eight registrations give seven engines, as NotBuilt has an empty maker. They are not in name
// order, so a sorted list cannot simply be the order of registration. The qualities 100, 90, 75,
// 50 and 10 are what the tests on the best source rely on; PubMed and CrossRef Search have none.
QList<ZRSearchEnginePluginController::EngineRegistration> controllerTestRegistry()
{
    return {
        {u("Local"), scriptedMaker(u("Zeta Library"), ZRRepositoryIDSourceLOCAL, 100)},
        {u("Beta"), scriptedMaker(u("beta catalogue"), u("com.test.beta"), 50, u("Beta"))},
        {u("NotBuilt"), {}},
        {u("Alpha"), scriptedMaker(u("Alpha Catalogue"), u("com.test.alpha"), 90)},
        {u("Gamma"), scriptedMaker(u("gamma catalogue"), u("com.test.gamma"), 75)},
        {u("Low"), scriptedMaker(u("Low catalogue"), u("com.test.low"), 10)},
        {u("Pubmed"), scriptedMaker(u("PubMed"), ZRRepositoryIDSourcePUBMED)},
        {u("CrossrefSearch"), scriptedMaker(u("CrossRef Search"), ZRRepositoryIDSourceCROSSREFSEARCH)},
    };
}

class SearchControllers : public LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        controller = ZRPluginController::create<ZRSearchEnginePluginController>(controllerTestRegistry());
    }
    // The order matters. The shared controller is cleared first, so a test that installed its own
    // leaves nothing behind for the next one. Then every queue is drained, so that no operation
    // still runs when the controller and the library are taken down.
    void TearDown() override
    {
        ZRSearchEngineController::setSharedSearchEngineController(nullptr);
        for (const auto& engine : controller->searchEngines())
            engine->operationQueue()->waitUntilAllOperationsAreFinished();
        controller.reset();
        LibraryFixture::TearDown();
    }

    // Gives the scripted type back, whose script and counters the plugin interface lacks. An
    // identifier without an engine gives null, and callers use the answer unchecked, so pass one
    // from the registry that has a maker.
    std::shared_ptr<ScriptedEngine> scripted(const QString& identifier) const
    {
        return std::dynamic_pointer_cast<ScriptedEngine>(controller->searchEngineWithIdentifier(identifier));
    }
    static QStringList names(const QList<std::shared_ptr<ZRSearchEnginePlugin>>& engines)
    {
        QStringList list;
        for (const auto& engine : engines)
            list.append(engine->name());
        return list;
    }
    // Names the engine behind each operation through the delegate of its batch, in the order of
    // the operations. The caller waits for them to finish first.
    static QStringList engineNames(const QList<std::shared_ptr<ZRSearchEnginePluginOperation>>& operations)
    {
        QStringList list;
        for (const auto& operation : operations)
            list.append(ZRSearchEnginePlugin::finishedBatch(*operation).delegate->name());
        return list;
    }

    std::shared_ptr<ZRSearchEnginePluginController> controller;
};

TEST_F(SearchControllers, EnginesAreSortedWithTheLocalLibraryFirstAndUnbuiltOnesLeftOut)
{
    // The order ignores case: "beta catalogue" stands between "Alpha Catalogue" and "CrossRef
    // Search", where a plain comparison of characters would put the lower-case names after PubMed.
    // The local library leads although its name would sort last.
    const QStringList sorted{u("Zeta Library"), u("Alpha Catalogue"), u("beta catalogue"), u("CrossRef Search"),
        u("gamma catalogue"), u("Low catalogue"), u("PubMed")};
    EXPECT_EQ(names(controller->searchEngines()), sorted);
    EXPECT_EQ(names(controller->enabledSearchEngines()), sorted);
    ASSERT_TRUE(controller->localSearchEngine());
    EXPECT_EQ(controller->localSearchEngine()->identifier(), ZRRepositoryIDSourceLOCAL);
    EXPECT_EQ(controller->actionString(), u("Searching"));
}

TEST_F(SearchControllers, TheLocalLibraryIsSearchedOnceFirstWhenAskedForWhetherEnabledOrNot)
{
    auto observer = std::make_shared<RecordingSearchObserver>();
    struct Case {
        bool localEnabled;
        bool includeLocal;
        qsizetype operations;
        bool localFirst;
    };
    // Six engines are not local. The local one makes seven when it is enabled or asked for, and
    // still seven when both hold, so it is not run twice. With neither, six operations remain and
    // another engine comes first.
    const Case cases[] = {
        {true, true, 7, true},
        {true, false, 7, true},
        {false, true, 7, true},
        {false, false, 6, false},
    };
    // One observer serves all the cases and keeps what it heard, so the number to wait for is a
    // running total: 7, 14, 21, then 27.
    size_t finished = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "enabled " << c.localEnabled << " included " << c.includeLocal);
        const auto local = scripted(ZRRepositoryIDSourceLOCAL);
        local->setEnabled(c.localEnabled);
        // The flag is set first and the plugins are refreshed after it, so that the controller's
        // list of enabled engines follows the change.
        controller->refreshPlugins();
        EXPECT_EQ(controller->enabledSearchEngines().contains(controller->localSearchEngine()), c.localEnabled);
        // The engine's counter also runs on from case to case, so the difference is what this
        // query made.
        const int before = local->operationsMade.load();
        const auto operations = controller->performQuery(u("words"), c.includeLocal, {}, observer);
        finished += size_t(operations.size());
        ASSERT_TRUE(observer->waitFor(observer->finished, finished));
        EXPECT_EQ(operations.size(), c.operations);
        EXPECT_EQ(engineNames(operations).count(u("Zeta Library")), c.localFirst ? 1 : 0);
        EXPECT_EQ(engineNames(operations).front() == u("Zeta Library"), c.localFirst);
        EXPECT_EQ(local->operationsMade.load() - before, c.localFirst ? 1 : 0);
    }
}

TEST_F(SearchControllers, LookUpsByNameShortNameIdentifierAndSource)
{
    // Gamma is switched off so that the lookups below show that a disabled engine can still be
    // found.
    scripted(u("com.test.gamma"))->setEnabled(false);
    controller->refreshPlugins();
    struct Case {
        QString name;
        QString found;
    };
    // "Beta" is found by its short name. "alpha catalogue" is not found, since a name must match
    // in case, unlike in sorting.
    const Case byName[] = {
        {u("Alpha Catalogue"), u("Alpha Catalogue")},
        {u("Beta"), u("beta catalogue")},
        {u("alpha catalogue"), QString()},
        {u("gamma catalogue"), u("gamma catalogue")},
        {u("Nothing"), QString()},
    };
    for (const Case& c : byName) {
        const auto engine = controller->searchEngineWithName(c.name);
        // No engine is written as an empty string, which is what the cases expect for a name that
        // finds nothing.
        EXPECT_EQ(engine ? engine->name() : QString(), c.found) << c.name.toStdString();
    }
    ASSERT_TRUE(controller->searchEngineWithIdentifier(u("com.test.gamma")));
    EXPECT_FALSE(controller->searchEngineWithIdentifier(u("com.test.none")));
    EXPECT_EQ(controller->searchEngineWithRepositoryID({{u("source_id"), u("com.test.beta")}}),
        controller->searchEngineWithIdentifier(u("com.test.beta")));
    // A source that is null and a dictionary without a source both answer no engine.
    EXPECT_FALSE(controller->searchEngineWithRepositoryID({{u("source_id"), QVariant()}}));
    EXPECT_FALSE(controller->searchEngineWithRepositoryID({}));
}

TEST_F(SearchControllers, DefaultEnginesAreTheFavouritesButTheLocalLibraryElseTheFallbacks)
{
    const QStringList fallbacks{u("CrossRef Search"), u("PubMed")};
    EXPECT_EQ(names(controller->defaultEngines()), fallbacks);
    // The local library does not count as a favourite here, so marking it alone leaves the two
    // fallbacks in place.
    scripted(ZRRepositoryIDSourceLOCAL)->setFavorite(true);
    EXPECT_EQ(names(controller->defaultEngines()), fallbacks);
    scripted(u("com.test.gamma"))->setFavorite(true);
    // A single favourite that is not local replaces both fallbacks; they are not added to it.
    EXPECT_EQ(names(controller->defaultEngines()), QStringList{u("gamma catalogue")});

    // The flags for matching and for recent publications are separate: each engine shows up in its
    // own list and not in the other.
    scripted(u("com.test.beta"))->setMatchFavorite(true);
    scripted(u("com.test.alpha"))->setRecentFavorite(true);
    EXPECT_EQ(names(controller->favoriteMatchEngines()), QStringList{u("beta catalogue")});
    EXPECT_EQ(names(controller->favoriteRecentEngines()), QStringList{u("Alpha Catalogue")});
}

TEST_F(SearchControllers, TheHighestQualitySourceIsTheFirstOfTheBestAboveTen)
{
    // The limit is exclusive. Low has quality 10 and is not answered even when it is the one
    // source, and an unknown source gives nothing. Of beta 50, alpha 90 and gamma 75 the answer is
    // alpha; without alpha it is gamma.
    struct Case {
        std::vector<const char*> sources;
        QString expected;
    };
    // A temporary publication lists its sources in the order of their names.
    const Case cases[] = {
        {{}, QString()},
        {{"com.test.low"}, QString()},
        {{"com.test.unknown"}, QString()},
        {{"com.test.beta", "com.test.alpha", "com.test.gamma"}, u("Alpha Catalogue")},
        {{"com.test.beta", "com.test.gamma"}, u("gamma catalogue")},
        {{"com.test.low", "com.test.beta"}, u("beta catalogue")},
    };
    for (const Case& c : cases) {
        // A new publication for each case, or the sources of earlier cases would still be on it.
        ZRPublication publication;
        for (const char* source : c.sources)
            publication.setRepositoryID(u("id"), QString::fromLatin1(source));
        const auto best = controller->highestQualitySourceForPublication(publication);
        EXPECT_EQ(best ? best->name() : QString(), c.expected);
    }

    // Two of equal quality: the first listed wins.
    const auto ties = ZRPluginController::create<ZRSearchEnginePluginController>(
        QList<ZRSearchEnginePluginController::EngineRegistration>{
            {u("B"), scriptedMaker(u("Second"), u("com.test.tie.b"), 75)},
            {u("A"), scriptedMaker(u("First"), u("com.test.tie.a"), 75)},
        });
    // The identifiers are set b first, then a, but they are listed by source name, a before b.
    // With 75 on both sides tie.a is therefore the answer, although it was registered and set
    // last.
    ZRPublication publication;
    publication.setRepositoryID(u("1"), u("com.test.tie.b"));
    publication.setRepositoryID(u("2"), u("com.test.tie.a"));
    ASSERT_TRUE(ties->highestQualitySourceForPublication(publication));
    EXPECT_EQ(ties->highestQualitySourceForPublication(publication)->name(), u("First"));
}

TEST_F(SearchControllers, AnEmptyListOfEnginesStartsNothing)
{
    auto observer = std::make_shared<RecordingSearchObserver>();
    // The list is written with its type because performQuery can also take a flag or a single
    // engine in this place.
    EXPECT_TRUE(controller->performQuery(u("words"), QList<std::shared_ptr<ZRSearchEnginePlugin>>{}, {}, observer)
                    .isEmpty());
    // There is no wait before this check: with no operations made, nothing may be scheduled at
    // all.
    EXPECT_EQ(controller->scheduledOperationCount(), 0);
}

TEST_F(SearchControllers, ASynchronousLocalQueryAnswersTheResultsAndLeavesTheEngineAsItWas)
{
    // The script decides what the engine finds: a total of 2 gives "record 0" and "record 1".
    scripted(ZRRepositoryIDSourceLOCAL)->script.total = 2;
    auto observer = std::make_shared<RecordingSearchObserver>();
    const auto results = controller->performSynchronousLocalQuery(u("words"), {}, observer);
    // Nothing is waited for, as the call returns after the search has run. By then the observer
    // must have heard exactly one finish.
    EXPECT_EQ(titlesOf(results), QStringList({u("record 0"), u("record 1")}));
    EXPECT_EQ(observer->finished.size(), 1u);
    // The synchronous mode holds for the one call. Left on, it would change later queries on the
    // same engine, so the flag must be off again, and no results or operations may remain either.
    EXPECT_FALSE(controller->localSearchEngine()->synchronous());
    EXPECT_TRUE(controller->localSearchEngine()->lastResults().isEmpty());
    EXPECT_EQ(controller->scheduledOperationCount(), 0);
}

TEST_F(SearchControllers, TheObserverHearsRefreshFinishAndSaveAndItsRunDetailsFetchEveryBatch)
{
    const auto alpha = scripted(u("com.test.alpha"));
    // Twelve records in batches of five make three runs, at offsets 0, 5 and 10, with 5, 5 and 2
    // records.
    alpha->script.total = 12;
    alpha->script.reportsIntermediate = true;
    alpha->setPreference(5, u("batch_size"));
    auto observer = std::make_shared<RecordingSearchObserver>();

    controller->performQuery(u("paged words"), alpha, {}, observer);
    QList<qint64> offsets;
    QStringList titles;
    // The batch number is also the count of finishes to wait for. Three rounds are expected; the
    // limit of five ends the test if the engine keeps saying that more can be fetched.
    for (size_t batch = 1; batch <= 5; ++batch) {
        ASSERT_TRUE(observer->waitFor(observer->finished, batch));
        // The last entry belongs to this round, because the next batch is not started until this
        // one has been read.
        const ZRSearchEngineOperation last = observer->snapshot(observer->finished).back();
        offsets.append(last.offset);
        titles += titlesOf(last.results);
        if (!last.canFetchMoreResults)
            break;
        const QVariantMap details = ZRSearchCollection::runDetailsForOperation(last);
        // Both optional arguments are left empty, so the next batch goes on from the run details
        // of the one before it, as a saved search would.
        controller->fetchNextBatchForQuery(std::nullopt, details, alpha, std::nullopt, observer);
    }
    EXPECT_EQ(offsets, QList<qint64>({0, 5, 10}));
    ASSERT_EQ(titles.size(), 12);
    EXPECT_EQ(titles.front(), u("record 0"));
    EXPECT_EQ(titles.back(), u("record 11"));
    // At least one refresh for each batch. The number is not exact because the engine is scripted
    // to report intermediate results as well.
    EXPECT_GE(observer->snapshot(observer->refreshed).size(), 3u);
    // Each batch is a run of its own, saved once it ended.
    ASSERT_TRUE(observer->waitFor(observer->updated, 3));
    // The wait ensures three saves, and this check fails if more than three have been heard by
    // then.
    EXPECT_EQ(observer->snapshot(observer->updated).size(), 3u);
}

TEST_F(SearchControllers, InstalledItIsTheEngineListTheSavedSearchesSee)
{
    scripted(u("com.test.gamma"))->setFavorite(true);
    // From here on the shared controller answers from this one. TearDown clears it again, which a
    // test that installs a controller outside this fixture would have to do itself.
    controller->installAsSharedController();
    const auto shared = ZRSearchEngineController::sharedSearchEngineController();
    ASSERT_TRUE(shared);
    ASSERT_EQ(shared->favoritePlugins().size(), 1);
    EXPECT_EQ(shared->favoritePlugins().front()->identifier(), u("com.test.gamma"));
    // All seven built engines are enabled at the start, the local library included.
    EXPECT_EQ(shared->enabledPlugins().size(), 7);
    EXPECT_TRUE(shared->defaultStopWords().contains(u("the")));
    ZRPublication publication;
    publication.setRepositoryID(u("1"), u("com.test.gamma"));
    ASSERT_TRUE(shared->highestQualitySourceForPublication(publication));
    EXPECT_EQ(shared->highestQualitySourceForPublication(publication)->identifier(), u("com.test.gamma"));
    // The local library's weight is its own.
    EXPECT_DOUBLE_EQ(shared->enabledPlugins().front()->importance(), 1.0);
}

// --- Research fields

class ResearchFields : public SearchControllers {
protected:
    // The base comes first, since it sets up the library and the controller. The folder starts
    // without lists, so each test writes the ones it needs.
    void SetUp() override
    {
        SearchControllers::SetUp();
        folder = zr::test::homePath(u("Configuration"));
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    // Each key is an area, or "All", and its value is a list of engine identifiers. The file is
    // closed when the function returns, so it is complete before the service reads it. A failed
    // ASSERT leaves this helper but not the test that called it.
    void writePlist(const QString& name, const QVariantMap& lists) const
    {
        QFile file(QDir(folder).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ZRError error;
        file.write(ZRPropertyList::write(lists, ZRPropertyList::Format::XML, &error));
    }
    QStringList enabledNames() const { return names(controller->enabledSearchEngines()); }

    QString folder;
};

TEST_F(ResearchFields, AreaNamesAreSortedWithoutRegardToCase)
{
    QFile file(QDir(folder).filePath(u("ResearchFields.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The names come from the keys; the values differ in kind and play no part. Ignoring case puts
    // biology between Astronomy and Chemistry, where a plain comparison would put it last.
    file.write(R"({"Chemistry": {}, "biology": {"x": 1}, "Astronomy": []})");
    // Closing writes the content out before the service reads the file by its path, and lets the
    // same object open it again below.
    file.close();
    EXPECT_EQ(ZRResearchFieldService::researchAreaNamesInFolder(folder),
        QStringList({u("Astronomy"), u("biology"), u("Chemistry")}));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Valid JSON, but an array at the top has no keys, so there are no areas rather than an error.
    file.write(R"(["Chemistry"])");
    file.close();
    EXPECT_TRUE(ZRResearchFieldService::researchAreaNamesInFolder(folder).isEmpty());
    // The shipped list has areas.
    EXPECT_FALSE(ZRResearchFieldService::researchAreaNames().isEmpty());
}

TEST_F(ResearchFields, EnablingForAnAreaSwitchesOffEveryEngineNeitherListNames)
{
    // "All" applies to every area and is joined with the area's own list. The unknown identifier
    // matches no engine and is passed over.
    writePlist(u("EnabledSearchEngines.plist"),
        {{u("All"), QVariantList{ZRRepositoryIDSourceLOCAL, u("com.test.unknown")}},
            {u("Physics"), QVariantList{u("com.test.gamma"), u("com.test.alpha")}}});
    struct Case {
        QString area;
        QStringList enabled;
    };
    // Physics adds gamma and alpha to the local library from "All". The answer is in the
    // controller's order, so alpha precedes gamma although the list names gamma first. A null,
    // empty or unlisted area is left with "All" alone.
    const Case cases[] = {
        {u("Physics"), {u("Zeta Library"), u("Alpha Catalogue"), u("gamma catalogue")}},
        {QString(), {u("Zeta Library")}},
        {u(""), {u("Zeta Library")}},
        {u("Unlisted"), {u("Zeta Library")}},
    };
    for (const Case& c : cases) {
        // Each case starts with every engine on. The service switches engines off, so without this
        // a later case could pass on what an earlier one left.
        for (const auto& engine : controller->searchEngines())
            engine->setEnabled(true);
        const auto enabled = ZRResearchFieldService::enableSearchEnginesForArea(c.area, *controller, folder);
        ASSERT_TRUE(enabled);
        EXPECT_EQ(names(*enabled), c.enabled) << c.area.toStdString();
        // The controller's own list must agree with the answer, without the test refreshing the
        // plugins itself.
        EXPECT_EQ(enabledNames(), c.enabled) << c.area.toStdString();
    }
}

TEST_F(ResearchFields, FavouritesAreAddedInListOrderAndSwitchEnginesOn)
{
    // "All" is taken first, then the area: beta, then gamma and beta. The unknown identifier is
    // passed over, and beta is answered twice because duplicates are kept.
    writePlist(u("DefaultSearchEngines.plist"),
        {{u("All"), QVariantList{u("com.test.beta"), u("com.test.none")}},
            {u("Physics"), QVariantList{u("com.test.gamma"), u("com.test.beta")}}});
    // Gamma is off and alpha is already a favourite, which shows both effects: a new favourite is
    // switched on, and an older one that neither list names keeps its mark.
    scripted(u("com.test.gamma"))->setEnabled(false);
    scripted(u("com.test.alpha"))->setFavorite(true);
    controller->refreshPlugins();
    const auto favourites = ZRResearchFieldService::makeSearchEnginesForAreaFavorite(u("Physics"), *controller, folder);
    ASSERT_TRUE(favourites);
    EXPECT_EQ(names(*favourites), QStringList({u("beta catalogue"), u("gamma catalogue"), u("beta catalogue")}));
    EXPECT_TRUE(scripted(u("com.test.gamma"))->enabled());
    EXPECT_TRUE(enabledNames().contains(u("gamma catalogue")));
    // Favourites are only added.
    EXPECT_TRUE(scripted(u("com.test.alpha"))->favorite());
}

TEST_F(ResearchFields, AMissingOrUnreadableListChangesNothing)
{
    // With one engine off, the list before differs from the one with everything enabled, so a
    // service that switched all engines on would be noticed.
    scripted(u("com.test.beta"))->setEnabled(false);
    controller->refreshPlugins();
    const QStringList before = enabledNames();
    // Three ways to have no usable list: no file at all, XML that breaks off, and a well-formed
    // property list whose top is an array instead of a dictionary.
    const QByteArray unreadable[] = {QByteArray(), QByteArray("<plist><dict><key>All</key>"),
        QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>All</string></array></plist>")};
    for (const QByteArray& content : unreadable) {
        for (const QString& name : {u("EnabledSearchEngines.plist"), u("DefaultSearchEngines.plist")}) {
            // Removes what the round before wrote. A null content then means that the file stays
            // missing, which is why isNull is tested.
            QFile::remove(QDir(folder).filePath(name));
            if (!content.isNull()) {
                QFile file(QDir(folder).filePath(name));
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(content);
            }
        }
        // The empty optional sets this apart from a list that was read and names no engine:
        // callers can tell that nothing was applied.
        EXPECT_FALSE(ZRResearchFieldService::enableSearchEnginesForArea(u("Physics"), *controller, folder));
        EXPECT_FALSE(ZRResearchFieldService::makeSearchEnginesForAreaFavorite(u("Physics"), *controller, folder));
        EXPECT_EQ(enabledNames(), before);
        EXPECT_FALSE(scripted(u("com.test.alpha"))->favorite());
    }
}

TEST_F(ResearchFields, TheShippedListsNameOnlyEnginesOfKnownSources)
{
    // Every identifier of the shipped lists is a source the system knows, so
    // no list silently names an engine that can never exist.
    const QSet<QString> known{
        ZRRepositoryIDSourceLOCAL,
        ZRRepositoryIDSourceACM,
        ZRRepositoryIDSourceADS,
        ZRRepositoryIDSourceALTMETRIC,
        ZRRepositoryIDSourceBOOKMETRIX,
        ZRRepositoryIDSourceAMAZON,
        ZRRepositoryIDSourceARXIV,
        ZRRepositoryIDSourceCBA,
        ZRRepositoryIDSourceCDS,
        ZRRepositoryIDSourceCITESEER,
        ZRRepositoryIDSourceCROSSREF,
        ZRRepositoryIDSourceCROSSREFSEARCH,
        ZRRepositoryIDSourceDBLP,
        ZRRepositoryIDSourceEBSCO,
        ZRRepositoryIDSourceERIC,
        ZRRepositoryIDSourceESPACENET,
        ZRRepositoryIDSourceGBOOKS,
        ZRRepositoryIDSourceGSCHOLAR,
        ZRRepositoryIDSourceGPATENTS,
        ZRRepositoryIDSourceGBERG,
        ZRRepositoryIDSourceHIGHWIRE,
        ZRRepositoryIDSourceIEEE,
        ZRRepositoryIDSourceINSPIRE,
        ZRRepositoryIDSourceJSTOR,
        ZRRepositoryIDSourceLOC,
        ZRRepositoryIDSourceMATHSCINET,
        ZRRepositoryIDSourceNYT,
        ZRRepositoryIDSourceOAISTER,
        ZRRepositoryIDSourceOCA,
        ZRRepositoryIDSourcePMUSE,
        ZRRepositoryIDSourcePUBGET,
        ZRRepositoryIDSourcePUBMED,
        ZRRepositoryIDSourcePMC,
        ZRRepositoryIDSourcePSYCNET,
        ZRRepositoryIDSourceSCIENCEDIRECT,
        ZRRepositoryIDSourceSCOPUS,
        ZRRepositoryIDSourceTEL,
        ZRRepositoryIDSourceWOS,
        ZRRepositoryIDSourceWPEDIA,
        ZRRepositoryIDSourceWCAT,
        ZRRepositoryIDSourceMendeley,
        ZRRepositoryIDSourceSpringerLink,
    };
    const QString shipped = ZRResearchFieldService::configurationFolder();
    const QStringList areas = ZRResearchFieldService::researchAreaNames();
    for (const QString& name : {u("EnabledSearchEngines.plist"), u("DefaultSearchEngines.plist")}) {
        QFile file(QDir(shipped).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        // Content that is not a dictionary becomes an empty map, which the check for "All" then
        // catches.
        const QVariantMap lists = ZRPropertyList::read(file.readAll()).toMap();
        ASSERT_TRUE(lists.contains(u("All")));
        for (auto entry = lists.cbegin(); entry != lists.cend(); ++entry) {
            // Any other key must be a known area, since a list under a misspelt name would not be
            // found when that area is chosen.
            if (entry.key() != u("All"))
                EXPECT_TRUE(areas.contains(entry.key())) << entry.key().toStdString();
            for (const QVariant& identifier : entry.value().toList())
                EXPECT_TRUE(known.contains(identifier.toString()))
                    << identifier.toString().toStdString();
        }
    }
}

} // namespace
