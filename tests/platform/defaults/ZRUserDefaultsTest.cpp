/*
 * Runs the user defaults store against real property list files, covering typed values, registered
 * fallbacks, observers, the shared standard instance and the log level it drives. Many tests write
 * through one instance and then check through a second one or by parsing the file with readFile(),
 * so a value that lives in memory alone does not pass. The path override, the shared instance and
 * the verbose flag belong to the whole process, and the fixture resets them after each test. Tests
 * that change environment variables put those back themselves.
 */
#include "platform/defaults/ZRUserDefaults.h"

#include "platform/core/ZRLog.h"
#include "platform/plist/ZRPropertyList.h"
#include "tests/support/TestSupport.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTime>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace {

// Collects error lines from the log for as long as it lives. The mutex keeps a sink call on
// another thread from racing take().
struct CapturedErrors {
    std::mutex mutex;
    QStringList lines;
    CapturedErrors()
    {
        // The sink holds a pointer to this object, so the object must stay where it is until the
        // destructor takes the sink out again.
        zr::log::setSink([this](ZRLogFlag flag, const QString& line) {
            std::lock_guard lock(mutex);
            if (flag == ZRLogFlagError)
                lines.append(line);
        });
    }
    // Without this the log would go on calling into a destroyed object.
    ~CapturedErrors() { zr::log::setSink({}); }
    QStringList take()
    {
        // Flush before locking: the sink takes the same mutex, so waiting for pending lines while
        // holding it could deadlock.
        zr::log::flush();
        std::lock_guard lock(mutex);
        // Leaves an empty list behind, so a second take() gives just the lines logged since the
        // first.
        return std::exchange(lines, {});
    }
};

// Every test leaves the shared state as it found it.
class ZRUserDefaultsTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The override goes first and the instance after it, so the next test builds its shared
        // instance from the usual location. The verbose flag is reset separately because a test
        // may end with it on, and others expect the default level at their start.
        ZRUserDefaults::setStandardUserDefaultsPath({});
        ZRUserDefaults::resetStandardUserDefaults();
        zr::log::setVerboseLogging(false);
    }
    QString path(const char* name = "defaults.plist") const
    {
        return zr::test::testHomePath() + QLatin1Char('/') + QLatin1String(name);
    }
};

// Reads the file without going through ZRUserDefaults, so its contents can be compared with what
// an instance claims. A file that cannot be opened gives an invalid QVariant, whose toMap() is
// empty.
QVariant readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return ZRPropertyList::read(file.readAll());
}

// The 678 milliseconds are there on purpose: equality after a round trip fails if the stored form
// drops fractions of a second.
const QDateTime when(QDate(2024, 2, 29), QTime(13, 14, 15, 678), Qt::UTC);
// Puts a list and a map inside a map, with a bool and a date two levels down, so types must
// survive at depth and not just at the top.
const QVariantMap nested{
    {"list", QVariantList{qint64(1), QStringLiteral("two"), QVariantMap{{"three", 3.5}}}},
    {"map", QVariantMap{{"deep", QVariantMap{{"flag", true}, {"when", when}}}}},
};

TEST_F(ZRUserDefaultsTest, ValuesOfEveryKindPersistAcrossInstancesWithTheirTypes)
{
    {
        ZRUserDefaults defaults(path());
        defaults.setString(QString::fromUtf8("Bibliothèque 😀"), "string");
        defaults.setBool(true, "bool");
        // This is -(2^53 + 1), which a double cannot hold: passing through one would bring back
        // -9007199254740992.
        defaults.setInteger(-9007199254740993LL, "integer");
        defaults.setDouble(0.1, "double");
        defaults.setDate(when, "date");
        // The length is given because the first byte is zero; taken as a C string the data would
        // be empty.
        defaults.setData(QByteArray("\x00\x01\xff", 3), "data");
        defaults.setArray({QStringLiteral("a"), QVariantList{qint64(1), qint64(2)}}, "array");
        defaults.setDictionary(nested, "dictionary");
        defaults.setObject(QVariant(7), "object"); // an int is kept as the integer it reads back as
    }
    const ZRUserDefaults reopened(path());
    const std::pair<const char*, QVariant> expected[] = {
        {"string", QString::fromUtf8("Bibliothèque 😀")},
        {"bool", true},
        {"integer", qint64(-9007199254740993LL)},
        {"double", 0.1},
        {"date", when},
        {"data", QByteArray("\x00\x01\xff", 3)},
        {"array", QVariantList{QStringLiteral("a"), QVariantList{qint64(1), qint64(2)}}},
        {"dictionary", nested},
        {"object", qint64(7)},
    };
    // Instances in one process share what QSettings has read, so the file itself
    // is read too: it is an ordinary property list of the stored values.
    const QVariantMap file = readFile(path()).toMap();
    // An exact count also shows that the store adds no keys of its own to the file.
    EXPECT_EQ(file.size(), qsizetype(std::size(expected)));
    for (const auto& [key, value] : expected) {
        for (const QVariant& stored : {reopened.objectForKey(key), file.value(key)}) {
            // The type is compared on its own because QVariant equality converts between numeric
            // types: an int 7 equals a qint64 7, so the next check would not notice a changed
            // type.
            EXPECT_EQ(stored.metaType(), value.metaType()) << key;
            EXPECT_EQ(stored, value) << key;
        }
    }
    EXPECT_EQ(reopened.dictionaryForKey("dictionary"), nested);
    EXPECT_EQ(reopened.dateForKey("date"), when);
    EXPECT_EQ(reopened.dataForKey("data"), QByteArray("\x00\x01\xff", 3));
}

TEST_F(ZRUserDefaultsTest, ValuesAreWrittenWhenSetWithoutSynchronize)
{
    ZRUserDefaults defaults(path());
    defaults.setInteger(5, "count");
    // The instance is still alive and synchronize() was not called, so the value can be in the
    // file only because the setter wrote it. The removal below is checked in the same way.
    EXPECT_EQ(readFile(path()).toMap().value("count"), qint64(5));
    defaults.removeObjectForKey("count");
    EXPECT_FALSE(readFile(path()).toMap().contains("count"));
}

TEST_F(ZRUserDefaultsTest, TypedGettersConvertLikeTheirPlatformCounterparts)
{
    ZRUserDefaults defaults(path());
    defaults.setObject(QStringLiteral("YES"), "yes");
    defaults.setObject(QStringLiteral("true"), "trueText");
    defaults.setObject(QStringLiteral("12"), "twelveText");
    defaults.setObject(QStringLiteral("2.5"), "realText");
    defaults.setObject(QStringLiteral("no"), "noText");
    defaults.setObject(qint64(42), "number");
    defaults.setObject(2.75, "real");
    defaults.setObject(true, "flag");
    defaults.setObject(QVariantList{1}, "list");

    struct Case {
        const char* key;
        QString string;
        bool boolean;
        qint64 integer;
        double real;
    };
    // Each getter reads text by its own rule. "YES" and "true" are true but count as 0, "12" is
    // true and 12, while "2.5" is false although its integer reading is 2. A stored real of 2.75
    // is true and is cut to 2, not rounded to 3. A list and a missing key give the same empty
    // answers.
    const Case cases[] = {
        {"yes", "YES", true, 0, 0},
        {"trueText", "true", true, 0, 0},
        {"twelveText", "12", true, 12, 12},
        {"realText", "2.5", false, 2, 2.5},
        {"noText", "no", false, 0, 0},
        {"number", "42", true, 42, 42},
        {"real", "2.75", true, 2, 2.75},
        {"flag", "1", true, 1, 1},
        {"list", QString(), false, 0, 0},
        {"missing", QString(), false, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(defaults.stringForKey(c.key), c.string) << c.key;
        EXPECT_EQ(defaults.boolForKey(c.key), c.boolean) << c.key;
        EXPECT_EQ(defaults.integerForKey(c.key), c.integer) << c.key;
        EXPECT_DOUBLE_EQ(defaults.doubleForKey(c.key), c.real) << c.key;
    }
    // Getters for containers, dates and data answer nothing for other kinds.
    EXPECT_TRUE(defaults.arrayForKey("number").isEmpty());
    EXPECT_TRUE(defaults.dictionaryForKey("list").isEmpty());
    EXPECT_FALSE(defaults.dateForKey("number").isValid());
    EXPECT_TRUE(defaults.dataForKey("yes").isEmpty());
    // The matching getter does return the list, so the empty answers above come from the mismatch
    // of kinds and not from a failed store.
    EXPECT_EQ(defaults.arrayForKey("list"), QVariantList{qint64(1)});
    // An invalid QVariant is how a caller tells a missing key from a stored 0 or false, which the
    // typed getters cannot show.
    EXPECT_FALSE(defaults.objectForKey("missing").isValid());
}

TEST_F(ZRUserDefaultsTest, RegisteredDefaultsAnswerOnlyWhileNothingIsStored)
{
    ZRUserDefaults defaults(path());
    defaults.registerDefaults({{"synchronizesAutomatically", true}, {"limit", qint64(10)}});
    EXPECT_TRUE(defaults.boolForKey("synchronizesAutomatically"));
    EXPECT_EQ(defaults.integerForKey("limit"), 10);

    // The stored false must win over the registered true: what counts is whether a value is
    // stored, not whether it is true. Removing it lets the registered value answer again.
    defaults.setBool(false, "synchronizesAutomatically");
    EXPECT_FALSE(defaults.boolForKey("synchronizesAutomatically"));
    defaults.removeObjectForKey("synchronizesAutomatically");
    EXPECT_TRUE(defaults.boolForKey("synchronizesAutomatically"));

    // A later registration replaces an earlier one of the same key.
    defaults.registerDefaults({{"limit", qint64(20)}});
    EXPECT_EQ(defaults.integerForKey("limit"), 20);

    // Registered values are never written, and a new instance has none.
    defaults.setInteger(1, "written");
    // The integer stored just before makes sure there is a file to read; with no file the map
    // would be empty and the two checks below would pass without proving anything.
    const QVariantMap file = readFile(path()).toMap();
    EXPECT_FALSE(file.contains("limit"));
    EXPECT_FALSE(file.contains("synchronizesAutomatically"));
    // This second instance opens the same file, so its invalid answer shows that registrations
    // belong to one instance and not to the path.
    EXPECT_FALSE(ZRUserDefaults(path()).objectForKey("limit").isValid());
}

TEST_F(ZRUserDefaultsTest, StoringNothingRemovesTheKey)
{
    ZRUserDefaults defaults(path());
    defaults.registerDefaults({{"name", QStringLiteral("registered")}});
    defaults.setString(QStringLiteral("stored"), "name");
    // The registered value makes removal visible: had an empty value been stored instead,
    // stringForKey() would not fall back to "registered".
    defaults.setObject(QVariant(), "name");
    EXPECT_EQ(defaults.stringForKey("name"), QStringLiteral("registered"));
    // Stored again so that the invalid date has something to remove; otherwise the last check
    // would repeat the earlier result.
    defaults.setString(QStringLiteral("stored"), "name");
    defaults.setDate(QDateTime(), "name");
    EXPECT_EQ(defaults.stringForKey("name"), QStringLiteral("registered"));
}

TEST_F(ZRUserDefaultsTest, ValuesThatAreNoPropertyListAreRefusedAndTheFileStaysGood)
{
    CapturedErrors errors;
    ZRUserDefaults defaults(path());
    defaults.setString(QStringLiteral("kept"), "key");
    // A QUrl is not a property list type. The refusal must leave the earlier "kept" in place
    // rather than remove the key, unlike storing an invalid QVariant directly.
    defaults.setObject(QUrl(QStringLiteral("https://example.org")), "key");
    // One unstorable value inside a map refuses the whole map, so "other" stays absent. The logged
    // line gives the path to the culprit, "/inner".
    defaults.setObject(QVariantMap{{"inner", QVariant()}}, "other");
    const QStringList lines = errors.take();
    // Must be fatal, since the next lines index the list.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains("Refusing to store user default \"key\"")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains("/inner")) << lines[1].toStdString();

    EXPECT_EQ(defaults.stringForKey("key"), QStringLiteral("kept"));
    EXPECT_FALSE(defaults.objectForKey("other").isValid());
    // A second instance confirms that the refused writes left the stored value alone.
    EXPECT_EQ(ZRUserDefaults(path()).stringForKey("key"), QStringLiteral("kept"));
}

TEST_F(ZRUserDefaultsTest, DamagedFileIsMovedAsideAndDefaultsWorkAgain)
{
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Cut off in the middle of a key, as an interrupted write would leave it, so the parser
        // cannot finish the document.
        file.write("<plist version=\"1.0\"><dict><key>cut");
    }
    // Installed before the defaults are made because the damage is reported while the constructor
    // reads the file.
    CapturedErrors errors;
    ZRUserDefaults defaults(path());
    EXPECT_FALSE(errors.take().isEmpty());
    // The unreadable bytes stay available under a new name, which frees the original path for the
    // write that follows.
    EXPECT_TRUE(QFile::exists(path() + ".damaged"));
    defaults.setString(QStringLiteral("fresh"), "key");
    EXPECT_EQ(ZRUserDefaults(path()).stringForKey("key"), QStringLiteral("fresh"));
}

TEST_F(ZRUserDefaultsTest, ObserversHearChangesOfTheirKeys)
{
    ZRUserDefaults defaults(path());
    std::vector<std::pair<QString, QVariant>> all;
    std::vector<QVariant> limitOnly;
    // An empty key subscribes to changes of every key. The token is kept because this observer is
    // removed partway through.
    const auto allToken
        = defaults.addObserver({}, [&](const QString& key, const QVariant& value) { all.emplace_back(key, value); });
    defaults.addObserver("limit", [&](const QString&, const QVariant& value) {
        limitOnly.push_back(value);
        // A callback may use the defaults without deadlocking.
        EXPECT_EQ(defaults.objectForKey("limit"), value);
    });

    // Observers follow the value a getter would return, not the calls made. Here "limit" goes from
    // nothing to 1, and storing 1 again is silent.
    defaults.setInteger(1, "limit");
    defaults.setInteger(1, "limit"); // same value: no change
    defaults.setString(QStringLiteral("x"), "name");
    defaults.registerDefaults({{"limit", qint64(5)}}); // stored value still answers: no change
    // The observer receives 5, the value that now answers, rather than an invalid one for the
    // removal.
    defaults.removeObjectForKey("limit"); // falls back to the registered 5
    // Nothing is stored or registered under this key, so its answer stays the same and nobody is
    // told.
    defaults.removeObjectForKey("absent");
    defaults.removeObserver(allToken);
    // Only the "limit" observer is left to hear the 2, which is why the two expected lists differ
    // at their ends.
    defaults.setInteger(2, "limit");

    const std::vector<std::pair<QString, QVariant>> expectedAll{
        {"limit", qint64(1)}, {"name", QStringLiteral("x")}, {"limit", qint64(5)}};
    EXPECT_EQ(all, expectedAll);
    const std::vector<QVariant> expectedLimit{qint64(1), qint64(5), qint64(2)};
    EXPECT_EQ(limitOnly, expectedLimit);
}

TEST_F(ZRUserDefaultsTest, StandardDefaultsLiveInTheUsersConfigFolder)
{
    const QString expected = zr::test::testHomePath() + "/.config/halvorsek/tomely.plist";
    EXPECT_EQ(ZRUserDefaults::standardUserDefaultsPath(), expected);
    const auto defaults = ZRUserDefaults::standardUserDefaults();
    EXPECT_EQ(defaults->filePath(), expected);
    EXPECT_EQ(ZRUserDefaults::standardUserDefaults(), defaults); // one shared instance
    defaults->setString(QStringLiteral("value"), "key");
    // Reading the file itself shows that the shared instance writes to the path it reports.
    EXPECT_EQ(readFile(expected).toMap().value("key"), QStringLiteral("value"));
}

TEST_F(ZRUserDefaultsTest, StandardDefaultsFollowAChangedHomeAndTheOverride)
{
    const auto first = ZRUserDefaults::standardUserDefaults();
    first->setString(QStringLiteral("first home"), "key");

    // Another home, as the next test gets: nothing of the first is seen.
    QTemporaryDir otherHome;
    // The variable is changed for a single call and put back at once. That is enough, because an
    // instance keeps the path it was made with: "second" still reports the other home afterwards.
    const QByteArray savedConfigHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", (otherHome.path() + "/.config").toLocal8Bit());
    const auto second = ZRUserDefaults::standardUserDefaults();
    qputenv("XDG_CONFIG_HOME", savedConfigHome);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->filePath(), otherHome.path() + "/.config/halvorsek/tomely.plist");
    EXPECT_FALSE(second->objectForKey("key").isValid());
    // The earlier instance still works on its own file.
    EXPECT_EQ(first->stringForKey("key"), QStringLiteral("first home"));

    // The override takes effect on the next request for the standard defaults, with no reset in
    // between.
    ZRUserDefaults::setStandardUserDefaultsPath(path("override.plist"));
    const auto overridden = ZRUserDefaults::standardUserDefaults();
    EXPECT_EQ(overridden->filePath(), path("override.plist"));
    EXPECT_FALSE(overridden->objectForKey("key").isValid());

    // An empty path lifts the override. The usual location answers again, and what was stored
    // there before is still found.
    ZRUserDefaults::setStandardUserDefaultsPath({});
    EXPECT_EQ(ZRUserDefaults::standardUserDefaults()->stringForKey("key"), QStringLiteral("first home"));
}

// The location is remembered between calls; each variable it depends on must
// still move it, alone and in either order.
TEST_F(ZRUserDefaultsTest, TheStandardLocationFollowsEachOfHomeAndConfigHome)
{
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedConfigHome = qgetenv("XDG_CONFIG_HOME");
    // qgetenv() gives an empty array both for an unset variable and for an empty one, so whether
    // it was set is remembered separately for the restore below.
    const bool hadConfigHome = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    QTemporaryDir firstHome;
    QTemporaryDir secondHome;
    const QString suffix = QStringLiteral("/.config/halvorsek/tomely.plist");

    qunsetenv("XDG_CONFIG_HOME");
    qputenv("HOME", firstHome.path().toLocal8Bit());
    const QString first = ZRUserDefaults::standardUserDefaultsPath();
    qputenv("HOME", secondHome.path().toLocal8Bit());
    // HOME alone changed since the first answer, so a remembered path would show up here as the
    // first home.
    const QString second = ZRUserDefaults::standardUserDefaultsPath();
    // A relative config home is ignored, so HOME still decides.
    qputenv("XDG_CONFIG_HOME", "relative/config");
    const QString relative = ZRUserDefaults::standardUserDefaultsPath();
    qputenv("XDG_CONFIG_HOME", (firstHome.path() + "/elsewhere").toLocal8Bit());
    const QString configured = ZRUserDefaults::standardUserDefaultsPath();
    // HOME moves while an absolute config home is in force, so the path must stay put. Once the
    // config home is unset, the answer has to use this newer HOME and not the second home it last
    // followed.
    qputenv("HOME", firstHome.path().toLocal8Bit());
    const QString configuredAfterHome = ZRUserDefaults::standardUserDefaultsPath();
    qunsetenv("XDG_CONFIG_HOME");
    const QString backToHome = ZRUserDefaults::standardUserDefaultsPath();

    qputenv("HOME", savedHome);
    if (hadConfigHome)
        qputenv("XDG_CONFIG_HOME", savedConfigHome);
    else
        qunsetenv("XDG_CONFIG_HOME");

    // The answers were collected first and the environment restored before any check, so the last
    // expectation below runs against the test's own home again.
    EXPECT_EQ(first, firstHome.path() + suffix);
    EXPECT_EQ(second, secondHome.path() + suffix);
    EXPECT_EQ(relative, secondHome.path() + suffix);
    // A config home replaces the whole HOME/.config part, which is why this path has no ".config"
    // in it.
    EXPECT_EQ(configured, firstHome.path() + "/elsewhere/halvorsek/tomely.plist");
    EXPECT_EQ(configuredAfterHome, configured);
    EXPECT_EQ(backToHome, firstHome.path() + suffix);
    EXPECT_EQ(ZRUserDefaults::standardUserDefaultsPath(), zr::test::testHomePath() + suffix);
}

TEST_F(ZRUserDefaultsTest, ResetMakesTheStandardDefaultsReadTheirFileAgain)
{
    const auto before = ZRUserDefaults::standardUserDefaults();
    // A separate temporary instance writes to the same file, standing in for a change made behind
    // the shared instance's back.
    ZRUserDefaults(ZRUserDefaults::standardUserDefaultsPath()).setInteger(3, "fromElsewhere");
    ZRUserDefaults::resetStandardUserDefaults();
    const auto after = ZRUserDefaults::standardUserDefaults();
    // Reset does not refresh the old object: callers that kept it hold a different instance from
    // the one handed out from now on.
    EXPECT_NE(after, before);
    EXPECT_EQ(after->integerForKey("fromElsewhere"), 3);
}

// Background blocks still running at exit, and static objects of other
// libraries, may ask for the defaults after the statics made later than theirs
// were destroyed.
TEST_F(ZRUserDefaultsTest, StandardDefaultsStillAnswerWhileTheProcessExits)
{
    QProcess helper;
    // The helper reports on stderr; merging the channels lets readAll() show that text when the
    // exit code is wrong.
    helper.setProcessChannelMode(QProcess::MergedChannels);
    helper.start(QStringLiteral(ZR_DEFAULTS_EXIT_HELPER), {path()});
    ASSERT_TRUE(helper.waitForFinished(20000));
    // Checked apart from the code, because an exit code means nothing after a crash, and a crash
    // during static destruction is one of the failures looked for.
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    // Code 3 means the value did not read back; 2 would mean the helper was started with the wrong
    // number of arguments.
    EXPECT_EQ(helper.exitCode(), 0) << helper.readAll().toStdString();
}

TEST_F(ZRUserDefaultsTest, VerboseLoggingFollowsTheStandardDefaults)
{
    EXPECT_EQ(zrLogLevel.load(), zr::log::defaultLevel);
    const auto defaults = ZRUserDefaults::standardUserDefaults();
    defaults->setBool(true, ZRVerboseLoggingDefaultsKey);
    EXPECT_EQ(zrLogLevel.load(), zr::log::verboseLevel);
    defaults->setBool(false, ZRVerboseLoggingDefaultsKey);
    EXPECT_EQ(zrLogLevel.load(), zr::log::defaultLevel);
    // Registering changes the level only if it changes what the key answers, so the stored false
    // keeps it at the default until removed.
    defaults->registerDefaults({{ZRVerboseLoggingDefaultsKey, true}});
    EXPECT_EQ(zrLogLevel.load(), zr::log::defaultLevel); // the stored NO still answers
    defaults->removeObjectForKey(ZRVerboseLoggingDefaultsKey);
    EXPECT_EQ(zrLogLevel.load(), zr::log::verboseLevel); // now the registered YES does

    // Other defaults files leave the log alone.
    zr::log::setVerboseLogging(false);
    // The level was put back to the default just before, so it would visibly turn verbose if this
    // file drove the log too.
    ZRUserDefaults(path()).setBool(true, ZRVerboseLoggingDefaultsKey);
    EXPECT_EQ(zrLogLevel.load(), zr::log::defaultLevel);
}

TEST_F(ZRUserDefaultsTest, StoredVerboseLoggingIsAppliedWhenTheStandardDefaultsAreMade)
{
    // Written through an ordinary instance on the standard path, so the flag is in the file while
    // no shared instance exists yet. The next line checks that this alone leaves the level as it
    // was.
    ZRUserDefaults(ZRUserDefaults::standardUserDefaultsPath()).setBool(true, ZRVerboseLoggingDefaultsKey);
    EXPECT_EQ(zrLogLevel.load(), zr::log::defaultLevel);
    // Called for its side effect: making the shared instance reads the stored flag and applies it,
    // without any setter or observer call from the test.
    ZRUserDefaults::standardUserDefaults();
    EXPECT_EQ(zrLogLevel.load(), zr::log::verboseLevel);
}

TEST_F(ZRUserDefaultsTest, SynchronizeReadsWhatAnotherProcessWrote)
{
    ZRUserDefaults defaults(path());
    defaults.setString(QStringLiteral("mine"), "key");
    // Another program rewrites the file (a size of its own, so the change shows).
    const QByteArray other
        = ZRPropertyList::write(QVariantMap{{"key", QStringLiteral("theirs, and longer")}, {"new", qint64(1)}});
    {
        // The inner scope closes the file, so the bytes are written out before synchronize() looks
        // at it.
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(other);
    }
    EXPECT_TRUE(defaults.synchronize());
    // The outside value wins over the "mine" this instance wrote earlier, and a key it has never
    // seen turns up as well.
    EXPECT_EQ(defaults.stringForKey("key"), QStringLiteral("theirs, and longer"));
    EXPECT_EQ(defaults.integerForKey("new"), 1);
}

TEST_F(ZRUserDefaultsTest, ConcurrentWritersAndReadersLoseNothing)
{
    ZRUserDefaults defaults(path());
    // Atomic because four threads may add to it; failures are counted there and checked once after
    // the join.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&defaults, &wrong, t] {
            for (int i = 0; i < 25; ++i) {
                // No two threads share a key: 4 threads with 25 keys each write 100 different
                // ones. A wrong value is therefore a lost or mixed-up write, not another thread's
                // later one.
                const QString key = QStringLiteral("k%1_%2").arg(t).arg(i);
                defaults.setInteger(i, key);
                if (defaults.integerForKey(key) != i)
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    // Reading back after the join catches a write that its own thread saw but that a later one
    // dropped.
    const ZRUserDefaults reopened(path());
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 25; ++i)
            EXPECT_EQ(reopened.integerForKey(QStringLiteral("k%1_%2").arg(t).arg(i)), i);
    }
}

} // namespace
