/*
 * Checks a plug-in by itself: its settings, its queue, what it collects from ended operations, its
 * views and its lookup of rule files and host rules. Settings go through the library that the
 * fixture opens, under the plug-in's identifier, an underscore and the key, so tests can write or
 * read them behind the plug-in's back. Most plug-ins here report to a recording controller that
 * never registered them. Operations run on the plug-in's queue unless a synchronous run is alive
 * on the calling thread; after queued ones, a test waits for the queue before it reads what was
 * collected.
 */
#include "tests/plugins/PluginTestSupport.h"

#include "ZRFoundation/foundation/ZRBundle.h"
#include "platform/core/ZRExceptions.h"

#include <QFile>

#include <sys/stat.h>
#include <sys/time.h>

#include <thread>
#include <vector>

using namespace zr::test::plugins;

namespace {

class Plugins : public LibraryFixture {
protected:
    // A plug-in whose delegate is the recording controller.
    std::shared_ptr<TestPlugin> plugin()
    {
        // Made on first use and shared by the test's later plug-ins, so controller() is null until
        // plugin() has been called.
        if (!m_controller)
            m_controller = ZRPluginController::create<RecordingController>();
        return ZRPlugin::create<TestPlugin>(std::weak_ptr<ZRPluginDelegate>(m_controller));
    }
    std::shared_ptr<RecordingController> controller() const { return m_controller; }

    // Reads the library directly, so a test sees the stored text itself and not the plug-in's
    // reading of it.
    QString stored(const QString& key) const { return library()->metadataValueForKey(key); }

private:
    // Owns the controller. The plug-ins are given a weak pointer, so without this one the
    // controller would be gone at once.
    std::shared_ptr<RecordingController> m_controller;
};

TEST_F(Plugins, WithoutStoredSettingsAPluginIsEnabledAndNotAFavorite)
{
    const auto made = plugin();
    EXPECT_TRUE(made->enabled());
    EXPECT_FALSE(made->favorite());
    // "Other" means enabled but not a favourite.
    EXPECT_TRUE(made->enabledOther());
    EXPECT_FALSE(made->enabledFavorite());
}

TEST_F(Plugins, EnabledReadsAnyTruthTextAndFavoriteOnlyOneOrYES)
{
    struct Case {
        const char* text;
        bool enabled;
        bool favorite;
    };
    // Enabled follows the text's start: blanks, a sign and leading zeros are passed over, so "
    // 007" is true by its 7 and "-1" by its 1, while "  0" has nothing left and is false.
    // Favourite compares the whole text, so "yes" enables a plug-in without making it a favourite.
    const Case cases[] = {
        {"1", true, true}, {"YES", true, true}, {"yes", true, false}, {"true", true, false}, {"  007", true, false},
        {"0", false, false}, {"NO", false, false}, {"", true, false}, {"  0", false, false}, {"-1", true, false},
    };
    const auto made = plugin();
    for (const Case& c : cases) {
        // Written past the plug-in's setters to get texts of other forms into the library. One
        // plug-in serves all cases, which shows that it reads the setting afresh and keeps no
        // copy.
        library()->setMetadataValue(QString::fromLatin1(c.text), QStringLiteral("com.test.plugin_enabled"));
        library()->setMetadataValue(QString::fromLatin1(c.text), QStringLiteral("com.test.plugin_favorite"));
        EXPECT_EQ(made->enabled(), c.enabled) << c.text;
        EXPECT_EQ(made->favorite(), c.favorite) << c.text;
    }
}

TEST_F(Plugins, FavoriteAndOtherSettersKeepEnabledAndFavoriteConsistent)
{
    const auto made = plugin();
    made->setEnabled(false);
    EXPECT_EQ(stored(QStringLiteral("com.test.plugin_enabled")), QStringLiteral("0"));
    // Starts from a disabled plug-in: making it a favourite also enables it, and taking the
    // favourite back does not restore the earlier disabled state.
    made->setFavorite(true);
    EXPECT_TRUE(made->enabled()) << "a favourite is enabled";
    EXPECT_TRUE(made->enabledFavorite());
    made->setFavorite(false);
    EXPECT_TRUE(made->enabled()) << "no longer a favourite, still enabled";
    EXPECT_EQ(stored(QStringLiteral("com.test.plugin_favorite")), QStringLiteral("0"));

    made->setFavorite(true);
    // Enabling as "other" takes the favourite away, since the two exclude each other.
    made->setEnabledOther(true);
    EXPECT_TRUE(made->enabled());
    EXPECT_FALSE(made->favorite());
    EXPECT_TRUE(made->enabledOther());
    made->setEnabledFavorite(true);
    EXPECT_TRUE(made->enabledFavorite());
}

TEST_F(Plugins, PreferencesStoreNumbersAsIntegersAndTextsAsTheyAre)
{
    const auto made = plugin();
    // Fractions are cut off towards zero, 3.7 to 3 and below -2.9 to -2, where rounding down would
    // give -3.
    made->setPreference(3.7, QStringLiteral("limit"));
    EXPECT_EQ(stored(QStringLiteral("com.test.plugin_limit")), QStringLiteral("3"));
    const QString read = made->preferenceForKey(QStringLiteral("limit"));
    EXPECT_EQ(read, QStringLiteral("3"));
    // Wraps without an error: 5000000000 - 4294967296 = 705032704.
    made->setPreference(qint64(5000000000LL), QStringLiteral("big"));
    EXPECT_EQ(made->preferenceForKey(QStringLiteral("big")), QStringLiteral("705032704")) << "its low 32 bits";
    made->setPreference(-2.9, QStringLiteral("negative"));
    EXPECT_EQ(made->preferenceForKey(QStringLiteral("negative")), QStringLiteral("-2"));
    made->setPreference(true, QStringLiteral("flag"));
    EXPECT_EQ(made->preferenceForKey(QStringLiteral("flag")), QStringLiteral("1"));
    made->setPreference(QStringLiteral("journal.example.org"), QStringLiteral("host"));
    EXPECT_EQ(made->preferenceForKey(QStringLiteral("host")), QStringLiteral("journal.example.org"));
    // A null text or an invalid variant removes the setting; reading it then gives null, just as
    // for a key that was never set.
    made->setPreference(QString(), QStringLiteral("host"));
    EXPECT_TRUE(made->preferenceForKey(QStringLiteral("host")).isNull());
    made->setPreference(QVariant(), QStringLiteral("limit"));
    EXPECT_TRUE(made->preferenceForKey(QStringLiteral("limit")).isNull());
    EXPECT_TRUE(made->preferenceForKey(QStringLiteral("never")).isNull());
}

TEST_F(Plugins, TheQueueRunsTwoAtOnceWhateverTheSubclassAsks)
{
    // Asks for 7 and gets 2. Other tests build on this limit when they hold two operations at
    // their gates.
    const auto greedy = ZRPlugin::create<TestPlugin>({}, QStringLiteral("Greedy"), QStringLiteral("g"), 7);
    EXPECT_EQ(greedy->operationQueue()->maxConcurrentOperationCount(), 2);
    EXPECT_EQ(greedy->operationQueue()->name(), QStringLiteral("TestPlugin"));
}

TEST_F(Plugins, APluginWithoutANameRaisesWhenAsked)
{
    const auto nameless = ZRPlugin::create<NamelessPlugin>({});
    EXPECT_THROW(static_cast<void>(nameless->name()), ZRAbstractMethodException);
    EXPECT_THROW(static_cast<void>(nameless->dialogName()), ZRAbstractMethodException);
    const auto named = plugin();
    // Comparing needs both names, so it raises although the plug-in it is called on has one.
    EXPECT_THROW(static_cast<void>(named->compare(*nameless)), ZRAbstractMethodException);
    EXPECT_EQ(named->dialogName(), QStringLiteral("Test"));
}

TEST_F(Plugins, TheInterfaceComesFromTheAppLayersLoaderAndTheSettingsViewIsAskedForAgain)
{
    const auto made = plugin();
    EXPECT_EQ(made->accessoryView(), nullptr);
    EXPECT_EQ(made->settingsView(), nullptr) << "no loader, no views";
    QStringList asked;
    auto view = std::make_shared<ZRPluginView>();
    // The loader is shared by all plug-ins, not set on one. It captures locals of this test by
    // reference, so it has to be taken out again before the test returns.
    ZRPlugin::setInterfaceLoader([&](ZRPlugin& owner) {
        asked.append(owner.className());
        return ZRPluginInterface{view, view};
    });
    // The same plug-in found no view a moment ago; that result isn't remembered, and the new
    // loader is asked.
    EXPECT_EQ(made->settingsView(), view);
    EXPECT_EQ(made->accessoryView(), view) << "the loading connects both";
    // Two views were fetched but the loader ran once: loading for the settings view set the
    // accessory view too.
    EXPECT_EQ(asked, QStringList{QStringLiteral("TestPlugin")});
    const auto later = plugin();
    EXPECT_EQ(later->accessoryView(), view) << "made while a loader is installed";
    ZRPlugin::setInterfaceLoader({});
}

// --- End of an operation

TEST_F(Plugins, ErrorsAreCollectedExceptCancellationsAndTheDelegateHearsOfEveryQueuedOperation)
{
    const auto made = plugin();
    made->run([](TestOperation& op) {
        op.setError(ZRError(QStringLiteral("Test"), 42, QStringLiteral("broken")));
        op.setWarnings({QStringLiteral("first"), QStringLiteral("second")});
    });
    // The domain is an ordinary one, so the code alone marks this error as a cancellation and
    // keeps it out of lastErrors().
    made->run([](TestOperation& op) { op.setError(ZRError(QStringLiteral("Test"), ZROperationCancelledError)); });
    made->run([](TestOperation& op) { op.setResult(QStringLiteral("not collected from the queue")); });
    made->operationQueue()->waitUntilAllOperationsAreFinished();
    // Asks for at least one final, as the number of runs isn't fixed: an operation may end before
    // the next is handed on, which closes its run.
    ASSERT_TRUE(controller()->waitForFinals(1));
    ASSERT_EQ(made->lastErrors().size(), 1);
    EXPECT_EQ(made->lastErrors().constFirst().code(), 42);
    EXPECT_EQ(made->lastWarnings(), (QVariantList{QStringLiteral("first"), QStringLiteral("second")}));
    EXPECT_TRUE(made->lastResults().isEmpty()) << "results of queued operations are not collected";
    made->resetPlugin();
    EXPECT_TRUE(made->lastErrors().isEmpty());
    EXPECT_TRUE(made->lastWarnings().isEmpty());
}

TEST_F(Plugins, ASynchronousRunKeepsResultsFromTheDelegateButReportsOperationsWithout)
{
    const auto made = plugin();
    QVariantList results;
    std::thread::id ranOn;
    {
        // Synchronous for as long as this object lives; the block's end puts the plug-in back to
        // queued operations.
        const ZRPlugin::SynchronousRun run(*made);
        EXPECT_TRUE(made->synchronous());
        made->run([&](TestOperation& op) {
            ranOn = std::this_thread::get_id();
            op.setResult(QStringLiteral("text"));
        });
        // Has an error but no result, so it is the one that is reported to the delegate.
        made->run([](TestOperation& op) { op.setError(ZRError(QStringLiteral("Test"), 7)); });
        // Read inside the block, because the run object is gone after it; the plug-in's own
        // lastResults() keeps the text beyond that.
        results = run.results();
    }
    EXPECT_FALSE(made->synchronous());
    EXPECT_EQ(ranOn, std::this_thread::get_id()) << "on the caller's thread, before the call returned";
    EXPECT_EQ(results, QVariantList{QStringLiteral("text")});
    EXPECT_EQ(made->lastResults(), QVariantList{QStringLiteral("text")});
    EXPECT_EQ(made->lastErrors().size(), 1);
    // The operation without a result went to the controller, which did not
    // schedule it and so changed nothing.
    EXPECT_TRUE(controller()->scheduledOperations().isEmpty());
    EXPECT_TRUE(controller()->finishedOperations().isEmpty());
    EXPECT_TRUE(controller()->finals.isEmpty());
}

TEST_F(Plugins, ASynchronousRunOnOneThreadLeavesOtherThreadsQueued)
{
    const auto made = plugin();
    const ZRPlugin::SynchronousRun run(*made);
    // Starts as true, so the check below passes only if the other thread really read false. The
    // join makes the value ready to read.
    bool elsewhereSynchronous = true;
    std::thread([&] { elsewhereSynchronous = made->synchronous(); }).join();
    EXPECT_FALSE(elsewhereSynchronous);
    EXPECT_TRUE(made->synchronous());
}

TEST_F(Plugins, OperationsEndingTogetherLoseNoError)
{
    const auto made = ZRPlugin::create<TestPlugin>({});
    constexpr int count = 400;
    // The plug-in has two operations going at once, so their errors arrive from different threads.
    // An addition lost between them would leave fewer than 400.
    for (int i = 0; i < count; ++i)
        made->run([i](TestOperation& op) { op.setError(ZRError(QStringLiteral("Test"), 100 + i)); });
    made->operationQueue()->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(made->lastErrors().size(), count);
}

// --- Rule files

void setModificationTime(const QString& path, const QDateTime& date)
{
    // Access time first, then modification time. The microseconds are zero, so two files given the
    // same second compare as equal.
    const struct timeval times[2] = {{date.toSecsSinceEpoch(), 0}, {date.toSecsSinceEpoch(), 0}};
    ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), times), 0) << path.toStdString();
}

TEST_F(Plugins, TheNewerOfTheCachedAndBundledRuleFileIsUsedAndEqualDatesKeepTheCache)
{
    // EZProxies.plist is a rule file of the resources; a copy in the support
    // folder stands for the downloaded one.
    const QString bundled = ZRBundle::resourcesBundle()->pathForResource(
        QStringLiteral("EZProxies"), QStringLiteral("plist"), QStringLiteral("Data"));
    ASSERT_FALSE(bundled.isEmpty());
    const QDateTime bundledDate = QFileInfo(bundled).lastModified().toUTC();
    const auto made = plugin();
    EXPECT_EQ(made->pathOfLocalPluginConfigFile(QStringLiteral("EZProxies")), bundled) << "no cached copy";

    const QString support = ZRLibraryLocations::supportDirectory();
    ASSERT_TRUE(QDir().mkpath(support));
    const QString cached = QDir(support).filePath(QStringLiteral("EZProxies.plist"));
    // QFile::copy never overwrites, so this also fails if a cached copy already exists.
    ASSERT_TRUE(QFile::copy(bundled, cached));
    struct Case {
        qint64 offsetSeconds;
        QString expected;
    };
    // A cached copy 60 s older than the bundled file loses to it; one of the same second or 60 s
    // newer is used.
    const Case cases[] = {{-60, bundled}, {0, cached}, {60, cached}};
    for (const Case& c : cases) {
        setModificationTime(cached, QDateTime::fromSecsSinceEpoch(bundledDate.toSecsSinceEpoch() + c.offsetSeconds));
        // Whole seconds on both sides, so "equal" is equal.
        setModificationTime(bundled, QDateTime::fromSecsSinceEpoch(bundledDate.toSecsSinceEpoch()));
        EXPECT_EQ(made->pathOfLocalPluginConfigFile(QStringLiteral("EZProxies")), c.expected) << c.offsetSeconds;
    }

    // The content is that of another rule file, which doesn't matter here: the lookup is checked
    // for the path alone.
    const QString onlyCached = QDir(support).filePath(QStringLiteral("DataFetcherExclusions.plist"));
    ASSERT_TRUE(QFile::copy(bundled, onlyCached));
    EXPECT_EQ(made->pathOfLocalPluginConfigFile(QStringLiteral("DataFetcherExclusions")), onlyCached);
    EXPECT_TRUE(made->pathOfLocalPluginConfigFile(QStringLiteral("Nowhere")).isNull());
    EXPECT_TRUE(made->pathOfLocalPluginConfigFile(QString()).isNull());
}

TEST_F(Plugins, AHostFallsBackToShorterNamesButNeverToOneLabel)
{
    // The rules for "org" and "com" are there to be missed: they would show up if a longer host
    // were ever shortened to one label.
    const QVariantMap rules{
        {QStringLiteral("example.org"), QVariantList{QStringLiteral("org-rule")}},
        {QStringLiteral("www.example.com"), QVariantMap{{QStringLiteral("skip"), true}}},
        {QStringLiteral("empty.example.com"), QString()},
        {QStringLiteral("count.example.net"), 0},
        {QStringLiteral("org"), QStringLiteral("never")},
        {QStringLiteral("com"), QStringLiteral("never")},
    };
    struct Case {
        const char* host;
        QVariant expected;
    };
    // The full host is tried first, then labels drop off the front: "a.b.example.org",
    // "b.example.org", "example.org", which has a rule. "other.com" would leave only "com", so it
    // gets nothing, while "org" given as the host itself matches directly. A rule of 0 is still a
    // rule and is returned. Dots at the end are kept, so no shortened form of "..example.org.."
    // equals "example.org".
    const Case cases[] = {
        {"example.org", QVariantList{QStringLiteral("org-rule")}},
        {"a.b.example.org", QVariantList{QStringLiteral("org-rule")}},
        {"www.example.com", QVariantMap{{QStringLiteral("skip"), true}}},
        {"count.example.net", 0},
        {"other.com", QVariant()},
        {"x.empty.example.com", QVariant()},
        {"org", QStringLiteral("never")},
        {"..example.org..", QVariant()},
    };
    const auto made = plugin();
    for (const Case& c : cases) {
        EXPECT_EQ(made->itemsFromPluginConfigDict(rules, QString::fromLatin1(c.host)), c.expected) << c.host;
    }
    EXPECT_FALSE(made->itemsFromPluginConfigDict({}, QStringLiteral("example.org")).isValid());
    EXPECT_FALSE(made->itemsFromPluginConfigDict(rules, QString()).isValid());
}

} // namespace
