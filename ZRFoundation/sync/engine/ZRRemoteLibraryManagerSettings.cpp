// The sync settings: which kinds of sync are on, automatic sync, Wi-Fi only,
// the last sync date and whether any remote is linked.
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "ZRFoundation/sync/engine/ZRRemoteLibraryManager.h"
#include "ZRFoundation/sync/transports/ZRSharedLibraryFileAccessController.h"
#include "platform/core/ZRLog.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"

#include <chrono>

namespace {

// The users below dereference the answer at once, so it must not be null.
std::shared_ptr<ZRUserDefaults> defaults()
{
    return ZRUserDefaults::standardUserDefaults();
}

// Joins two cases, no default coordinator and one whose database is closed, into a single null
// that the callers test.
std::shared_ptr<ZRLibraryStoreCoordinator> openLibrary()
{
    const std::shared_ptr<ZRLibraryStoreCoordinator> library = ZRLibraryStoreCoordinator::defaultCoordinator();
    return library && library->isDatabaseOpen() ? library : nullptr;
}

} // namespace

// Kept in the library's metadata, so without an open library the answer is false whatever was
// chosen before.
bool ZRRemoteLibraryManager::sharedLibrarySyncEnabled() const
{
    const std::shared_ptr<ZRLibraryStoreCoordinator> library = openLibrary();
    return library && library->metadataBoolValueForKey(syncEnabledKey(), true);
}

// Tells "switched off" from "not chosen yet", which sharedLibrarySyncEnabled() both answers with
// false. With no library open this is false too.
bool ZRRemoteLibraryManager::sharedLibrarySyncPreferenceHasBeenSet() const
{
    const std::shared_ptr<ZRLibraryStoreCoordinator> library = openLibrary();
    return library && !library->localMetadataValueForKey(syncEnabledKey()).isNull();
}

// The notification goes out whether or not the value could be stored and does not carry it, so an
// observer has to read the setting again.
void ZRRemoteLibraryManager::setSharedLibrarySyncEnabled(bool enabled)
{
    if (const std::shared_ptr<ZRLibraryStoreCoordinator> library = openLibrary())
        library->setMetadataBoolValue(enabled, syncEnabledKey(), true);
    else
        ZRLogError(QStringLiteral("Cannot store the shared-folder sync setting: no library is open"));
    ZRNotificationCenter::defaultCenter().post(
        ZRRemoteLibraryManagerSyncPrefsUpdatedNotification, ZRObjectReference::variant(this));
}

// Lives in the user defaults, so unlike the shared-folder setting it can be read and changed with
// no library open.
bool ZRRemoteLibraryManager::localNetworkSyncEnabled() const
{
    return defaults()->boolForKey(ZRLibraryFileServerSyncEnabledKey);
}

void ZRRemoteLibraryManager::setLocalNetworkSyncEnabled(bool enabled)
{
    defaults()->setBool(enabled, ZRLibraryFileServerSyncEnabledKey);
    ZRNotificationCenter::defaultCenter().post(
        ZRRemoteLibraryManagerSyncPrefsUpdatedNotification, ZRObjectReference::variant(this));
}

bool ZRRemoteLibraryManager::syncEnabled() const
{
    return sharedLibrarySyncEnabled() || localNetworkSyncEnabled();
}

bool ZRRemoteLibraryManager::synchronizesAutomatically() const
{
    return defaults()->boolForKey(ZRSynchronizesAutomaticallyKey);
}

// The value is stored before the notification is posted, so an observer that reads it back gets
// the new one. Switching off stops the timer at once; switching on waits a moment before the first
// sync.
void ZRRemoteLibraryManager::setSynchronizesAutomatically(bool on)
{
    defaults()->setBool(on, ZRSynchronizesAutomaticallyKey);
    ZRNotificationCenter::defaultCenter().post(
        ZRRemoteLibraryManagerSyncPrefsUpdatedNotification, ZRObjectReference::variant(this));
    if (!on) {
        invalidateSyncTimer();
        return;
    }
    // The waiting block holds the engine weakly: a pending delay does not keep it alive, and if it
    // is gone by then nothing happens. The weak pointer has the base class's type, hence the cast
    // in the block.
    const std::weak_ptr<ZROperationQueueController> weak = weak_from_this();
    // Seconds to whole milliseconds: 1.5 would give 1500, and a fraction of a millisecond is cut
    // off.
    m_clock->after(std::chrono::milliseconds(static_cast<qint64>(automaticSyncSwitchDelay * 1000)),
        ZRDispatchQueue::main(), [weak] {
            if (const auto engine = std::static_pointer_cast<ZRRemoteLibraryManager>(weak.lock()))
                engine->resumeSyncTimerAndSyncImmediately(true);
        });
}

bool ZRRemoteLibraryManager::wifiOnly() const
{
    return defaults()->boolForKey(ZRWifiOnlySyncingKey);
}

void ZRRemoteLibraryManager::setWifiOnly(bool on)
{
    defaults()->setBool(on, ZRWifiOnlySyncingKey);
}

bool ZRRemoteLibraryManager::isOnLocalNetwork() const
{
    const std::shared_ptr<ZRReachability> monitor = reachability();
    return monitor && monitor->isReachableViaLocalNetwork();
}

// The date kept for all remotes wins; the shared folder's own date is asked for when that one is
// missing. An invalid date means that neither is known.
QDateTime ZRRemoteLibraryManager::lastSyncDate() const
{
    const QDateTime acrossAll = defaults()->dateForKey(ZRRemoteLibraryManagerLastSyncDateAcrossAll);
    if (acrossAll.isValid())
        return acrossAll;
    if (const auto shared = ZRSharedLibraryFileAccessController::sharedController())
        return shared->lastSyncDate();
    return QDateTime();
}

bool ZRRemoteLibraryManager::isLinkedWithLibraryPeer() const
{
    const std::shared_ptr<ZRLibraryPeerDirectory> peers = peerDirectory();
    return peers && peers->isLinked();
}

// Counts Dropbox and library peers. A shared folder does not count here, but it does in
// isSetUpWithAnyFileAccessController().
bool ZRRemoteLibraryManager::isLinked() const
{
    return isLinkedWithDropbox() || isLinkedWithLibraryPeer();
}

// Shared-folder sync is enough by itself. Otherwise one linked peer is needed, and an offline one
// will do.
bool ZRRemoteLibraryManager::isSetUpWithAnyFileAccessController() const
{
    if (sharedLibrarySyncEnabled())
        return true;
    const std::shared_ptr<ZRLibraryPeerDirectory> peers = peerDirectory();
    if (!peers)
        return false;
    return peers->linkedOfflinePeerCount() > 0 || peers->linkedPeerCount() > 0;
}
