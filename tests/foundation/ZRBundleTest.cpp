/*
 * Checks how ZRBundle finds its resources folder and files, tells programs apart by identifier,
 * and hands out the main, host and resources bundles. The answers hang on process-wide state, the
 * TOMELY_RESOURCES_DIR variable and the main bundle identifier, so a test sets what it needs
 * before it asks. makeResources() puts a small folder on disk for the tests that need real files.
 * The fixture saves the variable beforehand and puts both settings back afterwards, which keeps
 * the tests independent of their order.
 */
#include "ZRFoundation/foundation/ZRBundle.h"

#include "tests/foundation/FilesTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace files_test;

namespace {

// Restores the program identity and the resources override after each test.
class BundleTest : public ::testing::Test {
protected:
    // qgetenv() gives a null array for an unset variable but an empty one for a variable set to
    // nothing, so the saved value tells TearDown() which of the two to restore.
    void SetUp() override { m_override = qgetenv("TOMELY_RESOURCES_DIR"); }
    void TearDown() override
    {
        if (m_override.isNull())
            qunsetenv("TOMELY_RESOURCES_DIR");
        else
            qputenv("TOMELY_RESOURCES_DIR", m_override);
        // The identifier is static and outlives the fixture; without this, a test run after the
        // companion ones in the same process would start as Quotiva.
        ZRBundle::setMainBundleIdentifier(ZRTomelyBundleIdentifier);
    }
    QString makeResources()
    {
        const QString folder = zr::test::testHomePath() + QStringLiteral("/resources");
        writeFile(folder + QStringLiteral("/Data/Migration1.sql"), "CREATE TABLE a(b);");
        writeFile(folder + QStringLiteral("/Data/Triggers.sql"), "-- triggers");
        writeFile(folder + QStringLiteral("/stopwords"), "the");
        // A directory named like a file, so that a lookup testing mere existence would wrongly
        // find Folder.sql.
        QDir().mkpath(folder + QStringLiteral("/Data/Folder.sql"));
        return folder;
    }

private:
    QByteArray m_override;
};

TEST_F(BundleTest, ResourcesFolderComesFromTheOverrideElseFromTheBuild)
{
    const QString folder = makeResources();
    // The slash added here must not come back: "x/resources/" is expected as "x/resources", which
    // keeps joined paths free of double slashes.
    qputenv("TOMELY_RESOURCES_DIR", QFile::encodeName(folder + QLatin1Char('/')));
    EXPECT_EQ(ZRBundle::locateResourcesFolder(), folder);
    qunsetenv("TOMELY_RESOURCES_DIR");
    // A test executable is not installed, so nothing lies beside it.
    EXPECT_EQ(ZRBundle::locateResourcesFolder(), QStringLiteral(TOMELY_SOURCE_DIR "/resources"));
}

TEST_F(BundleTest, PathForResourceFindsFilesByNameTypeAndSubfolder)
{
    const ZRBundle bundle(makeResources(), ZRTomelyBundleIdentifier, QStringLiteral("1"));
    const QString root = bundle.resourcePath();
    // An empty expected path means "not found". The type may carry its dot, so "sql" and ".sql"
    // are equal, and "stopwords" needs no type at all. The subfolder is taken literally:
    // Migration1.sql lies in Data and is not found from the root.
    const struct {
        const char* name;
        const char* type;
        const char* subfolder;
        QString expected;
    } cases[] = {
        {"Migration1", "sql", "Data", root + QStringLiteral("/Data/Migration1.sql")},
        {"Triggers", ".sql", "Data", root + QStringLiteral("/Data/Triggers.sql")},
        {"stopwords", "", "", root + QStringLiteral("/stopwords")},
        {"Migration2", "sql", "Data", QString()},
        {"Migration1", "sql", "", QString()},
        {"Migration1", "sql", "Missing", QString()},
        {"Folder", "sql", "Data", QString()},
        {"", "sql", "Data", QString()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bundle.pathForResource(
                      QString::fromUtf8(c.name), QString::fromUtf8(c.type), QString::fromUtf8(c.subfolder)),
            c.expected)
            << c.name << "." << c.type << " in " << c.subfolder;
    }
}

TEST_F(BundleTest, IdentifiersTellTestsAndTheCompanionApart)
{
    // The test mark must be a whole last part: ".test" counts, ".testing" does not. The two
    // answers are independent, so "com.halvorsek.quotiva.test" is both, and a capital Q makes no
    // difference.
    const struct {
        const char* identifier;
        bool test;
        bool quotiva;
    } cases[] = {
        {"com.halvorsek.tomely3", false, false},
        {"com.halvorsek.tomely3.test", true, false},
        {"com.halvorsek.quotiva", false, true},
        {"com.halvorsek.Quotiva", false, true},
        {"com.halvorsek.quotiva.test", true, true},
        {"com.halvorsek.tomely3.testing", false, false},
    };
    for (const auto& c : cases) {
        const ZRBundle bundle(QString(), QString::fromUtf8(c.identifier), QString());
        EXPECT_EQ(bundle.isTestContainer(), c.test) << c.identifier;
        EXPECT_EQ(bundle.isQuotivaBundle(), c.quotiva) << c.identifier;
    }
}

TEST_F(BundleTest, TheHostApplicationIsTheMainBundleForTheLibraryApplication)
{
    ZRBundle::setMainBundleIdentifier(QStringLiteral("com.halvorsek.tomely3.test"));
    const auto app = ZRBundle::appBundle();
    ASSERT_TRUE(app);
    // Compares the handles themselves, so an equal but separate bundle would fail.
    EXPECT_EQ(app, ZRBundle::mainBundle());
    EXPECT_EQ(app, ZRBundle::appBundle()) << "made once";
    EXPECT_TRUE(app->isTestContainer());
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$")).match(app->bundleVersionString()).hasMatch());
}

TEST_F(BundleTest, TheCompanionFindsTheHostThroughItsInstallation)
{
    const QString folder = makeResources();
    // Set before the host is asked for, since the companion reaches the host through this folder.
    qputenv("TOMELY_RESOURCES_DIR", QFile::encodeName(folder));
    ZRBundle::setMainBundleIdentifier(ZRQuotivaBundleIdentifier);
    EXPECT_TRUE(ZRBundle::mainBundle()->isQuotivaBundle());
    const auto app = ZRBundle::appBundle();
    ASSERT_TRUE(app);
    // The host keeps its own identifier while the main bundle is still the companion, so two
    // distinct bundles exist here.
    EXPECT_EQ(app->bundleIdentifier(), ZRTomelyBundleIdentifier);
    EXPECT_EQ(app->resourcePath(), folder);
    EXPECT_FALSE(
        app->pathForResource(QStringLiteral("Migration1"), QStringLiteral("sql"), QStringLiteral("Data")).isEmpty());
}

TEST_F(BundleTest, TheCompanionWithoutAnInstallationHasNoHost)
{
    // Never created on disk, so the override names a folder that cannot be found.
    const QString missing = zr::test::testHomePath() + QStringLiteral("/not-installed");
    qputenv("TOMELY_RESOURCES_DIR", QFile::encodeName(missing));
    ZRBundle::setMainBundleIdentifier(ZRQuotivaBundleIdentifier);
    // Must exist before appBundle() runs, or the message would be logged with nobody listening.
    CapturedLog log;
    EXPECT_FALSE(ZRBundle::appBundle());
    EXPECT_TRUE(log.contains(QStringLiteral("Could not find Tomely3.app bundle at path %1").arg(missing)))
        << log.lines().join('\n').toStdString();
}

TEST_F(BundleTest, TheResourcesBundleIsMadeOnce)
{
    const auto resources = ZRBundle::resourcesBundle();
    ASSERT_TRUE(resources);
    EXPECT_EQ(resources, ZRBundle::resourcesBundle());
    EXPECT_FALSE(resources->resourcePath().isEmpty());
}

} // namespace
