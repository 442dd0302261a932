/*
 * Gives peer tests a controller that does no networking: it answers with values the test has set
 * and keeps what it was asked. Advertising and permission requests call their completion before
 * they return, so a test can check the outcome at once. The remaining requests that take a
 * completion never call it, so nothing may wait for them.
 */
#pragma once

#include "ZRFoundation/sync/peers/ZRLibraryPeer.h"

#include <QString>
#include <QVariantMap>

#include <atomic>
#include <optional>

namespace zr::test::peers {

inline const QString serviceType = QStringLiteral("_tomely3-sync._tcp.");

// The controller a peer makes, with answers the test chooses.
class StandInController : public ZRLibraryPeerController {
public:
    std::shared_ptr<ZRFileAccessController> fileAccess() override { return nullptr; }
    void sendSyncPermissionAnswer(bool, const QString&, std::function<void(const QVariantMap&, const ZRError&)>) override { }
    void updateClientWithUsernameAndPasswordIfExists() override { ++credentialRefreshes; }
    // Refusing keeps a sync from going further, while the counter shows that the question was put.
    bool canSync() override
    {
        ++canSyncAsked;
        return false;
    }
    void initiateRemoteSync(std::function<void(const ZRError&)>) override { }
    void informRemotePeerPullComplete(const ZRError&, std::function<void(const ZRError&)>) override { }
    void didCompleteRemoteSync(const ZRError&) override { }

    void advertiseLocalPeer(const QVariantMap& dictionary, AnswerCompletion completion) override
    {
        advertised = dictionary;
        ++advertisements;
        completion({}, advertisementError);
    }
    void sendSyncPermissionRequest(const QString& screenCode, RequestCompletion completion) override
    {
        sentCode = screenCode;
        completion(requestAccepted, {}, requestError);
    }

    std::optional<QVariantMap> advertised;
    ZRError advertisementError;
    std::optional<QString> sentCode;
    bool requestAccepted = true;
    ZRError requestError;
    int credentialRefreshes = 0;
    int advertisements = 0;
    // Atomic, unlike the other counters, so canSync() may be asked on another thread while the
    // test reads the number.
    std::atomic<int> canSyncAsked{0};
};

} // namespace zr::test::peers
