#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class ZRNotification;
class ZRUserDefaults;

inline const QString ZRSyncAvailabilityServicePeersUpdated = QStringLiteral("ZRSyncAvailabilityServicePeersUpdated");

// Sums up for the user interface whether library sync can run and whether it
// runs: local-network sync with paired computers, shared-library sync through
// a cloud folder, both together, the syncing state and the latest status
// text. The values are recomputed when the engine, the file server and the
// peers post their notifications (on the posting thread), never polled; each
// change is announced to the observers on that thread.
class ZRSyncAvailabilityService : public std::enable_shared_from_this<ZRSyncAvailabilityService> {
public:
    // Where the values come from: the sync engine and the peer browser.
    struct Sources {
        std::function<bool()> localNetworkSyncEnabled;
        std::function<bool()> sharedLibrarySyncEnabled;
        // 0 idle, 1 finishing, 2 syncing.
        std::function<int()> engineSyncState;
        std::function<bool()> hasLinkedOnlinePeers;
        std::function<bool()> hasLinkedOfflinePeers;
        std::function<bool()> peersAreSyncing;
        // Whose "ZRLibraryFileServerSyncEnabled" is followed; null: the
        // standard user defaults.
        std::shared_ptr<ZRUserDefaults> defaults;
    };

    // Registers for the notifications and computes the values without
    // announcing them.
    static std::shared_ptr<ZRSyncAvailabilityService> create(Sources sources);
    // The service of the process, made on first call over the sync engine
    // and the shared peer browser (so make it once the library is open) and
    // kept to the end; null in the companion application.
    static std::shared_ptr<ZRSyncAvailabilityService> sharedInstance();
    ~ZRSyncAvailabilityService();

    // 0 off; 1 on, no paired computer; 2 on, one online; 3 on, all offline.
    quint64 localSyncAvailability() const;
    // 1 on, 0 off.
    quint64 sharedLibrarySyncAvailability() const;
    // 0 available; 1 only offline paired computers; 2 nothing to sync with.
    quint64 syncAvailability() const;
    // 1 a sync runs.
    quint64 syncingState() const;
    QString remoteLibraryManagerStatus() const;
    // The status text while syncing ("Syncing" without one), else "Not Syncing".
    QString syncingStateDescription() const;

    // Each setter announces only a real change; the status text is announced
    // on every assignment, with the description.
    void setLocalSyncAvailability(quint64 value);
    void setSharedLibrarySyncAvailability(quint64 value);
    void setSyncAvailability(quint64 value);
    void setSyncingState(quint64 value);
    void setRemoteLibraryManagerStatus(const QString& status);

    quint64 currentLocalSyncAvailability() const;
    quint64 currentSharedLibrarySyncAvailability() const;
    // From the stored values.
    quint64 currentSyncAvailability() const;
    quint64 currentSyncingState() const;
    // Stores all four, the overall availability last.
    void updateAvailability();
    void pullStatusFromNotification(const ZRNotification& notification);

    // `changed` gets the property's name after each announced change.
    using Observer = std::function<void(const QString& property)>;
    quint64 addObserver(Observer changed);
    void removeObserver(quint64 token);

private:
    explicit ZRSyncAvailabilityService(Sources sources);
    void registerForNotifications();
    void announce(const QString& property) const;
    void peersChanged(const ZRNotification& notification);

    const Sources m_sources;
    mutable std::mutex m_lock;
    quint64 m_localSyncAvailability = 0;
    quint64 m_sharedLibrarySyncAvailability = 0;
    quint64 m_syncAvailability = 0;
    quint64 m_syncingState = 0;
    QString m_status;
    std::vector<std::pair<quint64, std::shared_ptr<const Observer>>> m_observers;
    quint64 m_nextToken = 1;
    quint64 m_defaultsObservation = 0;
};
