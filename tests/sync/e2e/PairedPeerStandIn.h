#pragma once

// The file server's part for one paired peer, for checks and benchmarks that
// serve the shared folder to it: its permissions in a memory store, syncing
// allowed, nothing else asked of it.

#include "ZRFoundation/sync/peers/ZRLibraryPeerHTTPConnection.h"
#include "ZRFoundation/sync/peers/ZRPeerPermissionsManager.h"
#include "platform/secrets/ZRSecretStore.h"

#include <memory>

namespace zr::test::sync {

class PairedPeerStandIn : public ZRLibraryPeerHTTPConnectionDelegate {
public:
    // An empty `onlyPeer` lets every caller sync.
    explicit PairedPeerStandIn(QString onlyPeer = {})
        : permissions(std::make_shared<ZRPeerPermissionsManager>(
              ZRPeerPermissionsManager::localServiceName, std::make_shared<ZRMemorySecretStore>()))
        , m_onlyPeer(std::move(onlyPeer))
    { }
    unsigned permissionRequestReceived(const QString&, const QString&, const QByteArray&) override { return 0; }
    ZRPairingAnswerOutcome permissionRequestApproved(const QString&, const QString&, const QByteArray&, QString*) override
    {
        return ZRPairingAnswerOutcome::NotPending;
    }
    ZRPairingAnswerOutcome permissionRequestDenied(const QString&, const QByteArray&) override
    {
        return ZRPairingAnswerOutcome::NotPending;
    }
    void permissionRequestCancelled(const QString&) override { }
    bool revokePermission(const QString&) override { return false; }
    void peerContacted(const QString&) override { }
    bool canSyncWithPeer(const QString& user) override { return m_onlyPeer.isEmpty() || user == m_onlyPeer; }
    void pullRequested(const QString&) override { }
    void pullCompleted(const QString&, const ZRError&) override { }
    void peerAdvertised(const QVariant&, const QString&, const QString&) override { }
    std::shared_ptr<ZRPeerPermissionsManager> permissionsOnThisMachine() override { return permissions; }
    QSet<QString> localRevisions() override { return {}; }

    std::shared_ptr<ZRPeerPermissionsManager> permissions;

private:
    QString m_onlyPeer;
};

} // namespace zr::test::sync
