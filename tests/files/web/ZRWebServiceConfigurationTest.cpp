// Configured values and secrets read from TOMELY_<KEY>: the value in force
// at each call, whatever was read before (the decoded texts are kept beside
// their bytes between calls).

#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"

#include "platform/secrets/ZRSecretStore.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

using ScopedVariable = zr::test::ScopedEnvironmentVariable;

class WebServiceConfigurationTest : public ::testing::Test {
protected:
    void SetUp() override { ZRSecretStore::setDefaultStore(std::make_shared<ZRMemorySecretStore>()); }
    void TearDown() override { ZRSecretStore::setDefaultStore(nullptr); }
};

TEST_F(WebServiceConfigurationTest, EachReadSeesTheEnvironmentAsItIsThen)
{
    const QString key = QStringLiteral("test_config_secret");
    EXPECT_TRUE(zr::web::configuredSecret(key).isEmpty());
    // Changed, changed back, emptied and unset between reads: each read
    // answers the value of that moment, also for values seen before.
    const QString values[] = {QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("first"),
        QStringLiteral("Zoë ünïcode"), QStringLiteral("first")};
    for (const QString& value : values) {
        ScopedVariable variable("TOMELY_TEST_CONFIG_SECRET", value);
        EXPECT_EQ(zr::web::configuredSecret(key), value);
        EXPECT_EQ(zr::web::configuredValue(key), value);
    }
    EXPECT_TRUE(zr::web::configuredSecret(key).isEmpty());
    {
        ScopedVariable empty("TOMELY_TEST_CONFIG_SECRET", QStringLiteral(""));
        EXPECT_TRUE(zr::web::configuredSecret(key).isEmpty());
    }
    // More variables than are kept between calls, read in turn twice.
    std::vector<QByteArray> names;
    std::vector<std::unique_ptr<ScopedVariable>> many;
    for (int i = 0; i < 9; ++i)
        names.push_back("TOMELY_TEST_CONFIG_" + QByteArray::number(i));
    for (int i = 0; i < 9; ++i)
        many.push_back(std::make_unique<ScopedVariable>(names[i].constData(), QString::number(i * 11)));
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(zr::web::configuredSecret(QStringLiteral("test_config_%1").arg(i)), QString::number(i * 11)) << i;
    }
}

TEST_F(WebServiceConfigurationTest, TheKeyIsUpperCasedIntoTheVariableName)
{
    ScopedVariable variable("TOMELY_MIXED_CASE_KEY_9", QStringLiteral("value"));
    EXPECT_EQ(zr::web::configuredSecret(QStringLiteral("Mixed_case_KEY_9")), QStringLiteral("value"));
    EXPECT_EQ(zr::web::configuredSecret(QStringLiteral("mixed_case_key_9")), QStringLiteral("value"));
    EXPECT_TRUE(zr::web::configuredSecret(QStringLiteral("mixed_case_key")).isEmpty());
    // A key too long for the name's buffer is read all the same.
    const QString longKey = QString(200, u'k');
    const QByteArray longName = "TOMELY_" + QByteArray(200, 'K');
    ScopedVariable longVariable(longName.constData(), QStringLiteral("long"));
    EXPECT_EQ(zr::web::configuredSecret(longKey), QStringLiteral("long"));
}

TEST_F(WebServiceConfigurationTest, AnotherThreadReadsTheSameValue)
{
    ScopedVariable variable("TOMELY_TEST_THREAD_SECRET", QStringLiteral("shared"));
    QString onTheOtherThread;
    std::thread reader([&] { onTheOtherThread = zr::web::configuredSecret(QStringLiteral("test_thread_secret")); });
    reader.join();
    EXPECT_EQ(onTheOtherThread, QStringLiteral("shared"));
    EXPECT_EQ(zr::web::configuredSecret(QStringLiteral("test_thread_secret")), QStringLiteral("shared"));
}

} // namespace
