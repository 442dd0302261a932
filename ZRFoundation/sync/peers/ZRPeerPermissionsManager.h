#pragma once

#include "platform/core/ZRError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class ZRSecretStore;

// One of the two sets of passwords that pairing gives a computer, kept in the
// secret store under one service, one account per paired peer (its peer user
// name): the passwords peers must present here, or those this computer
// presents to them. Beside each peer's password the set keeps the certificate
// that peer presented when the pairing completed (its DER), under the service
// name followed by "Certificates".
//
// The manager keeps no state besides its service name and store: every call
// goes to the store and may come from any thread. Secrets are never logged.
class ZRPeerPermissionsManager {
public:
    static inline const QString localServiceName = QStringLiteral("ZRWifiSyncPeersLocal");
    static inline const QString externalServiceName = QStringLiteral("ZRWifiSyncPeersExternal");

    // Without a store, each call uses the process's default store.
    explicit ZRPeerPermissionsManager(QString serviceName, std::shared_ptr<ZRSecretStore> store = nullptr);

    // The passwords that peers must present when they call this computer.
    static std::shared_ptr<ZRPeerPermissionsManager> permissionsOnThisMachine();
    // The passwords this computer presents when it calls its peers.
    static std::shared_ptr<ZRPeerPermissionsManager> permissionsAtRemotePeers();

    // A new password: a version-4 UUID from the system's random source, as 36
    // upper-case characters in the groups 8-4-4-4-12. Stores nothing.
    static QString generateNewPassword();

    const QString& serviceName() const { return m_serviceName; }

    // The accounts with a password under the service; empty when there are
    // none or the store cannot be reached.
    QStringList allowedAccounts() const;
    // Stores (or replaces) the account's password and answers the accounts
    // then allowed. A store that refuses answers none with an error (domain
    // "ZRPeerPermissionsManager", code 1): a pairing must not go on without
    // its password.
    std::optional<QStringList> addAccount(const QString& userName, const QString& password, ZRError* error);
    std::optional<QString> passwordForAccount(const QString& userName) const;
    // Removes the account's password and certificate when it has a password;
    // a failure is logged, not passed on. Answers the accounts then allowed.
    QStringList removeAccount(const QString& userName);
    bool isAllowedToSyncWithUser(const QString& userName) const;

    // The certificate pinned for the peer; as for passwords, a refusing store
    // answers false with the error.
    bool setPinnedCertificate(const QString& userName, const QByteArray& certificateDER, ZRError* error);
    std::optional<QByteArray> pinnedCertificate(const QString& userName) const;

    // For tests: the shared managers are made again on next use.
    static void resetSharedManagersForTesting();

private:
    std::shared_ptr<ZRSecretStore> store() const;
    QString certificateServiceName() const { return m_serviceName + QStringLiteral("Certificates"); }

    const QString m_serviceName;
    const std::shared_ptr<ZRSecretStore> m_store;
};
