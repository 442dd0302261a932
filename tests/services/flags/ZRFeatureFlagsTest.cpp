/*
 * Checks how ZRFeatureFlags settles a flag from its default, the process environment and overrides
 * made at run time. The environment is consulted when a store is built, so the tests that depend
 * on it arrange their variables first, build a store of their own and then ask it. ScopedVariable
 * keeps such a variable from leaking into later tests in the same process. The shared store
 * outlives a single test, so its cases start this same binary again through env, with a filter
 * that picks the child test and a variable that lets it run.
 */
#include "ZRFoundation/services/flags/ZRFeatureFlags.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

namespace {

// The flag's name is also the exact name of the environment variable that forces it.
const QString demoFlag = QStringLiteral("org.example.demo.flag");

// Sets an environment variable for the life of the object.
class ScopedVariable {
public:
    ScopedVariable(const QString& name, const QByteArray& value)
        : m_name(name.toUtf8())
    {
        qputenv(m_name.constData(), value);
    }
    // Unsets the variable without bringing back an earlier value, so it suits names the
    // surrounding environment does not use.
    ~ScopedVariable() { qunsetenv(m_name.constData()); }
    // A copy would unset the variable when the first of the two objects dies, while the other
    // still counts on it.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    QByteArray m_name;
};

} // namespace

TEST(FeatureFlags, BooleanReadingOfEnvironmentTexts)
{
    // The table fixes how a text is read: leading blanks, one sign and leading zeros are passed
    // over, and the next character decides. "  +0007" comes down to 7 and is true, "000" leaves
    // nothing and is false, and "--1" fails on its second sign.
    const struct {
        const char* text;
        bool expected;
    } cases[] = {
        {"YES", true}, {"yes", true}, {"true", true}, {"T", true}, {"1", true}, {"9", true}, {"  +0007", true},
        {"-1", true}, {"\t y", true}, {"NO", false}, {"no", false}, {"0", false}, {"000", false}, {"false", false},
        {"", false}, {"   ", false}, {"+", false}, {"on", false}, {"x1", false}, {"--1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZRFeatureFlags::booleanValue(QString::fromUtf8(c.text)), c.expected) << '"' << c.text << '"';
}

TEST(FeatureFlags, OnlineFlagIsTheOneDefaultAndOnWithoutEnvironment)
{
    // A value inherited from the shell would force the flag and hide its default.
    qunsetenv(ZRFeatureFlags::onlineFlag.toUtf8().constData());
    EXPECT_EQ(ZRFeatureFlags::getDefaultFlags(), (ZRFeatureFlags::Table{{ZRFeatureFlags::onlineFlag, true}}));
    const ZRFeatureFlags flags;
    EXPECT_TRUE(flags.isEnabled(ZRFeatureFlags::onlineFlag));
    EXPECT_TRUE(flags.overrides().isEmpty());
}

TEST(FeatureFlags, EnvironmentForcesAFlagWhenTheStoreIsMade)
{
    // The pairs run against the default in both directions. An empty value still counts as set:
    // {"", true, false} turns a default of true off.
    const struct {
        QByteArray value;
        bool defaultValue;
        bool expected;
    } cases[] = {
        {"0", true, false}, {"no", true, false}, {"", true, false}, {"yes", false, true}, {"1", false, true},
        {"true", false, true},
    };
    for (const auto& c : cases) {
        ZRFeatureFlags::Table made;
        {
            // The variable is gone before the expectation below runs, so the table must carry the
            // value taken at construction.
            const ScopedVariable variable(demoFlag, c.value);
            made = ZRFeatureFlags({{demoFlag, c.defaultValue}}).flags();
        }
        EXPECT_EQ(made.value(demoFlag), c.expected) << c.value.constData();
    }
}

TEST(FeatureFlags, EnvironmentIsReadOnceAndAddsNoFlag)
{
    const QString undeclared = QStringLiteral("org.example.undeclared");
    // Set before the store is made, so nothing but the missing declaration keeps this name out of
    // the table.
    const ScopedVariable stray(undeclared, "YES");
    ZRFeatureFlags flags({{demoFlag, true}});
    {
        // Comes after the construction, so the store must go on answering true.
        const ScopedVariable later(demoFlag, "NO");
        EXPECT_TRUE(flags.isEnabled(demoFlag));
    }
    EXPECT_FALSE(flags.flags().contains(undeclared));
    EXPECT_FALSE(flags.isEnabled(undeclared));
}

TEST(FeatureFlags, NameLookupIsCaseSensitive)
{
    // Had the lookup ignored case, this "NO" would turn the flag off.
    const ScopedVariable upper(QStringLiteral("ORG.EXAMPLE.DEMO.FLAG"), "NO");
    EXPECT_TRUE(ZRFeatureFlags({{demoFlag, true}}).isEnabled(demoFlag));
}

TEST(FeatureFlags, OverrideWinsOverDefaultAndEnvironmentUntilRemoved)
{
    const ScopedVariable variable(demoFlag, "NO");
    ZRFeatureFlags flags({{demoFlag, true}});
    // The starting point: the environment's "NO" has already beaten the default of true.
    ASSERT_FALSE(flags.isEnabled(demoFlag));
    flags.override(demoFlag, true);
    EXPECT_TRUE(flags.isEnabled(demoFlag));
    // Repeated overrides of one name replace each other, which is why the size below stays 1.
    flags.override(demoFlag, false);
    flags.override(demoFlag, true);
    EXPECT_TRUE(flags.isEnabled(demoFlag));
    EXPECT_EQ(flags.overrides().size(), 1);
    // Removal falls back to the false read from the environment, not to the declared default of
    // true.
    flags.removeOverride(demoFlag);
    EXPECT_FALSE(flags.isEnabled(demoFlag));
    EXPECT_FALSE(flags.flags().value(demoFlag));
}

TEST(FeatureFlags, OverrideOfAnUnknownNameTurnsItOn)
{
    // The explicit empty table matters, since a store made without arguments declares the online
    // flag.
    ZRFeatureFlags flags(ZRFeatureFlags::Table{});
    const QString unknown = QStringLiteral("org.example.unknown");
    EXPECT_FALSE(flags.isEnabled(unknown));
    flags.override(unknown, true);
    EXPECT_TRUE(flags.isEnabled(unknown));
    flags.removeOverride(unknown);
    EXPECT_FALSE(flags.isEnabled(unknown));
}

TEST(FeatureFlags, UpdateFromURLAnswersNoUpdateBeforeReturningAndChangesNothing)
{
    ZRFeatureFlags flags({{demoFlag, true}});
    flags.override(QStringLiteral("org.example.other"), false);
    const auto tableBefore = flags.flags();
    const auto overridesBefore = flags.overrides();
    int calls = 0;
    // Starts as true so that a false below can come only from the callback.
    bool answer = true;
    flags.updateFlagsFromURL(QUrl(QStringLiteral("https://flags.example.org/x.json")), [&](bool updated) {
        ++calls;
        answer = updated;
    });
    // No event loop runs in between, so the callback must have been called before the update
    // function returned.
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(answer);
    EXPECT_EQ(flags.flags(), tableBefore);
    EXPECT_EQ(flags.overrides(), overridesBefore);
    // An empty URL with an empty callback must be accepted as well; reaching the end of the test
    // is the check.
    flags.updateFlagsFromURL(QUrl(), {});
}

// Run by the next test in a child process: prints the shared store's answer.
TEST(FeatureFlagsChild, PrintsTheSharedOnlineFlag)
{
    // In an ordinary run the test skips itself, because it changes the online flag's variable for
    // the whole process.
    if (!qEnvironmentVariableIsSet("TOMELY_FLAGS_CHILD"))
        GTEST_SKIP() << "runs only as the child of SharedStoreReadsTheProcessEnvironment";
    const bool first = ZRFeatureFlags::sharedFeatureFlags()->isEnabled(ZRFeatureFlags::onlineFlag);
    // Sets the opposite of the first answer. Both numbers printed below still have to agree, as in
    // "online=0,0", because the shared store does not read the environment again.
    qputenv(ZRFeatureFlags::onlineFlag.toUtf8().constData(), first ? "NO" : "YES");
    const bool second = ZRFeatureFlags::sharedFeatureFlags()->isEnabled(ZRFeatureFlags::onlineFlag);
    std::printf("online=%d,%d\n", first ? 1 : 0, second ? 1 : 0);
}

TEST(FeatureFlags, SharedStoreReadsTheProcessEnvironment)
{
    // On Linux this link leads to the running test binary, so the child is the same build.
    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    const struct {
        QStringList environment;
        QByteArray expected;
    } cases[] = {
        {{QStringLiteral("com.halvorsek.tomely.online=0")}, "online=0,0"},
        {{QStringLiteral("com.halvorsek.tomely.online=YES")}, "online=1,1"},
        {{}, "online=1,1"},
    };
    for (const auto& c : cases) {
        QProcess child;
        // env first removes an inherited online flag with -u, then applies the assignments, then
        // runs the program. The case with no assignment of its own therefore sees the default.
        QStringList arguments{QStringLiteral("-u"), ZRFeatureFlags::onlineFlag, QStringLiteral("TOMELY_FLAGS_CHILD=1")};
        arguments += c.environment;
        arguments += {self, QStringLiteral("--gtest_filter=FeatureFlagsChild.*")};
        child.start(QStringLiteral("env"), arguments);
        ASSERT_TRUE(child.waitForFinished(60000));
        EXPECT_EQ(child.exitCode(), 0);
        // Looks for the text inside the output because GoogleTest prints its own lines around it.
        EXPECT_TRUE(child.readAllStandardOutput().contains(c.expected)) << c.environment.join(u' ').toStdString();
    }
}
