#include "ZRFoundation/sync/peers/ZRPeerPermissionsManager.h"
#include "platform/core/ZRLog.h"
#include "platform/secrets/ZRSecretStore.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// A store that takes nothing, as a locked or missing keyring does.
class RefusingSecretStore : public ZRMemorySecretStore {
public:
    bool setSecret(const QString&, const QString&, const QByteArray&, const QString&) override { return false; }
};

// A store whose removals fail.
class StickySecretStore : public ZRMemorySecretStore {
public:
    bool removeSecret(const QString&, const QString&) override { return false; }
};

const QString peerA = QStringLiteral("_tomely3-sync._tcp___LIBRARY-A");
const QString peerB = QStringLiteral("_tomely3-sync._tcp___LIBRARY-B");

TEST(PeerPermissions, AccountsAreAddedReplacedAndRemovedPerService)
{
    auto store = std::make_shared<ZRMemorySecretStore>();
    ZRPeerPermissionsManager local(ZRPeerPermissionsManager::localServiceName, store);
    ZRPeerPermissionsManager external(ZRPeerPermissionsManager::externalServiceName, store);
    EXPECT_FALSE(local.isAllowedToSyncWithUser(peerA));
    EXPECT_TRUE(local.allowedAccounts().isEmpty());

    ZRError error;
    EXPECT_EQ(local.addAccount(peerA, QStringLiteral("first"), &error), QStringList{peerA});
    EXPECT_EQ(local.addAccount(peerA, QStringLiteral("second"), &error), QStringList{peerA});
    EXPECT_EQ(local.passwordForAccount(peerA), QStringLiteral("second"));
    EXPECT_TRUE(local.isAllowedToSyncWithUser(peerA));
    // The names are compared whole.
    EXPECT_FALSE(local.isAllowedToSyncWithUser(peerA.left(peerA.size() - 1)));
    EXPECT_FALSE(external.isAllowedToSyncWithUser(peerA));

    ASSERT_TRUE(local.setPinnedCertificate(peerA, QByteArray("\x30\x82\x01\x0a", 4), &error));
    EXPECT_EQ(local.pinnedCertificate(peerA), QByteArray("\x30\x82\x01\x0a", 4));
    // The certificates are no accounts.
    EXPECT_EQ(local.allowedAccounts(), QStringList{peerA});

    // Removing an account without a password changes nothing.
    EXPECT_EQ(local.removeAccount(peerB), QStringList{peerA});
    EXPECT_TRUE(local.removeAccount(peerA).isEmpty());
    EXPECT_FALSE(local.passwordForAccount(peerA));
    EXPECT_FALSE(local.pinnedCertificate(peerA));
}

TEST(PeerPermissions, AStoreThatRefusesIsReportedAndAllowsNothing)
{
    ZRPeerPermissionsManager local(ZRPeerPermissionsManager::localServiceName, std::make_shared<RefusingSecretStore>());
    ZRError error;
    EXPECT_FALSE(local.addAccount(peerA, ZRPeerPermissionsManager::generateNewPassword(), &error));
    EXPECT_EQ(error.domain(), QStringLiteral("ZRPeerPermissionsManager"));
    EXPECT_FALSE(local.isAllowedToSyncWithUser(peerA));
    ZRError pinError;
    EXPECT_FALSE(local.setPinnedCertificate(peerA, "DER", &pinError));
    EXPECT_FALSE(pinError.isNull());

    // A failed removal is logged and the account stays.
    auto sticky = std::make_shared<StickySecretStore>();
    ZRPeerPermissionsManager kept(ZRPeerPermissionsManager::localServiceName, sticky);
    ASSERT_TRUE(kept.addAccount(peerA, QStringLiteral("secret value"), nullptr));
    QStringList logged;
    zr::log::setSink([&](ZRLogFlag, const QString& line) { logged.append(line); });
    EXPECT_EQ(kept.removeAccount(peerA), QStringList{peerA});
    zr::log::setSink({});
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged.first().contains(peerA));
    EXPECT_FALSE(logged.first().contains(QStringLiteral("secret value")));
}

TEST(PeerPermissions, NewPasswordsAreDistinctRandomUUIDTexts)
{
    const QRegularExpression form(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"));
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString password = ZRPeerPermissionsManager::generateNewPassword();
        EXPECT_TRUE(form.match(password).hasMatch()) << password.toStdString();
        seen.insert(password);
    }
    EXPECT_EQ(seen.size(), 200);
}

// Under scripts/with-secret-service: secret-tool, the desktop's own client,
// finds the account and its password under the service attribute.
TEST(PeerPermissions, TheSecretServiceHoldsTheAccountsWhereSecretToolFindsThem)
{
    if (!std::getenv("TOMELY_TEST_SECRET_SERVICE") || QStandardPaths::findExecutable(QStringLiteral("secret-tool")).isEmpty())
        GTEST_SKIP() << "no unlocked secret service";
    auto store = std::make_shared<ZRSecretServiceStore>();
    const QString service = QStringLiteral("ZRWifiSyncPeersLocalTest%1").arg(QCoreApplication::applicationPid());
    ZRPeerPermissionsManager local(service, store);
    const QString password = ZRPeerPermissionsManager::generateNewPassword();
    ZRError error;
    ASSERT_TRUE(local.addAccount(peerA, password, &error)) << error.debugDescription().toStdString();
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStandardPaths::findExecutable(QStringLiteral("secret-tool")),
        {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("service"), service});
    ASSERT_TRUE(tool.waitForFinished(30000));
    const QString found = QString::fromUtf8(tool.readAllStandardOutput());
    EXPECT_TRUE(found.contains(QStringLiteral("attribute.account = ") + peerA)) << found.toStdString();
    EXPECT_TRUE(found.contains(QStringLiteral("secret = ") + password)) << found.toStdString();
    EXPECT_EQ(local.allowedAccounts(), QStringList{peerA});
    EXPECT_TRUE(local.removeAccount(peerA).isEmpty());
    tool.start(QStandardPaths::findExecutable(QStringLiteral("secret-tool")),
        {QStringLiteral("lookup"), QStringLiteral("service"), service, QStringLiteral("account"), peerA});
    ASSERT_TRUE(tool.waitForFinished(30000));
    EXPECT_TRUE(tool.readAllStandardOutput().isEmpty());
}

} // namespace
