/*
 * Holds the stores for secrets to one shared contract: items are kept by service and account, a
 * second write replaces the first, and removal can be repeated. The same helper runs against the
 * memory store and, where a session bus and a secret service answer, against the desktop's
 * keyring. A further test swaps the process-wide default store and puts it back.
 */
#include "platform/secrets/ZRSecretStore.h"

#include "platform/core/ZRLog.h"

#include <gtest/gtest.h>

#include <QUuid>

#include <cstdlib>

namespace {

// The behaviour every store must show, run against each kind.
void expectItemsAreKeptPerServiceAndAccount(ZRSecretStore& store)
{
    // A fresh service name for each run keeps items left in a lasting keyring by an earlier,
    // aborted run out of the account lists checked below.
    const QString service = QStringLiteral("com.halvorsek.tomely.test.") + QUuid::createUuid().toString(QUuid::Id128);
    ASSERT_TRUE(store.setSecret(service, QStringLiteral("alice"), "first", QStringLiteral("label")));
    ASSERT_TRUE(store.setSecret(service, QStringLiteral("bob"), "other", QStringLiteral("label")));
    ASSERT_TRUE(store.setSecret(service, QStringLiteral("alice"), "second", QStringLiteral("label")));

    EXPECT_EQ(store.secret(service, QStringLiteral("alice")), std::optional<QByteArray>("second"));
    EXPECT_EQ(store.secret(service, QStringLiteral("bob")), std::optional<QByteArray>("other"));
    // The longer name shares its beginning with the service, so a store that matched by prefix
    // would fail here and in the account list below.
    EXPECT_FALSE(store.secret(service + QStringLiteral(".x"), QStringLiteral("alice")));
    ASSERT_TRUE(store.setSecret(service + QStringLiteral(".x"), QStringLiteral("carol"), "elsewhere", QStringLiteral("label")));
    // The list is compared in order, and "alice" must appear once although she was written twice.
    EXPECT_EQ(store.accounts(service), (QStringList{QStringLiteral("alice"), QStringLiteral("bob")}));
    EXPECT_TRUE(store.removeSecret(service + QStringLiteral(".x"), QStringLiteral("carol")));

    EXPECT_TRUE(store.removeSecret(service, QStringLiteral("alice")));
    // Removing an item that is already gone still counts as success.
    EXPECT_TRUE(store.removeSecret(service, QStringLiteral("alice")));
    EXPECT_FALSE(store.secret(service, QStringLiteral("alice")));
    EXPECT_EQ(store.accounts(service), QStringList{QStringLiteral("bob")});
    EXPECT_TRUE(store.removeSecret(service, QStringLiteral("bob")));
    EXPECT_TRUE(store.accounts(service).isEmpty());
}

} // namespace

TEST(ZRSecretStore, TheMemoryStoreKeepsItemsPerServiceAndAccount)
{
    ZRMemorySecretStore store;
    expectItemsAreKeptPerServiceAndAccount(store);
}

TEST(ZRSecretStore, TheDefaultStoreCanBeReplacedAndPutBack)
{
    const auto memory = std::make_shared<ZRMemorySecretStore>();
    ZRSecretStore::setDefaultStore(memory);
    EXPECT_EQ(ZRSecretStore::defaultStore(), memory);
    // A null store brings back the secret service store, so later tests do not inherit the memory
    // one.
    ZRSecretStore::setDefaultStore(nullptr);
    EXPECT_NE(dynamic_cast<ZRSecretServiceStore*>(ZRSecretStore::defaultStore().get()), nullptr);
}

// Needs a session bus with a secret service (a desktop keyring); skipped without.
TEST(ZRSecretStore, TheSecretServiceKeepsItemsPerServiceAndAccount)
{
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "no session bus";
    ZRSecretServiceStore store;
    zr::log::setSink([](ZRLogFlag, const QString&) { });
    // A bus can exist without a keyring behind it, so only a real write shows whether the store
    // works. Logging is silenced around it because failure is an expected outcome here.
    const bool usable = store.setSecret(QStringLiteral("com.halvorsek.tomely.test.probe"), QStringLiteral("probe"),
        "probe", QStringLiteral("probe"));
    zr::log::setSink({});
    if (!usable)
        GTEST_SKIP() << "no secret service on the session bus";
    store.removeSecret(QStringLiteral("com.halvorsek.tomely.test.probe"), QStringLiteral("probe"));
    expectItemsAreKeptPerServiceAndAccount(store);
}
