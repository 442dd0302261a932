#pragma once

#include "ZRFoundation/model/object/ZRManagedObjectObserver.h"
#include "ZRFoundation/services/ZRAnalyticsEventNames.h"
#include "ZRFoundation/services/analytics/ZRMixPanel.h"

#include <QSet>
#include <QString>
#include <QVariantMap>

#include <memory>

class ZRManagedObject;
class ZRNotificationCenter;
class ZRUserDefaults;

// The user default of the library browser's last mode (0 to 3, 99).
inline const QString ZRLastSelectedBrowserModeKey = QStringLiteral("zr_last_selected_browser_mode");
// The user default of the last sync of any kind.
inline const QString ZRLastSyncDateAcrossAllKey = QStringLiteral("lastSyncDateAcrossAll");

// Turns what happens in the library into usage events and a profile of
// library statistics for the analytics client, and relays the events other
// parts post as ZRAnalyticsEventNotification.
//
// Usage analytics is the user's choice: zr_analytics is registered off, and
// while it is off nothing is built, recorded or sent. The host asks the user;
// nothing here turns it on. The profile holds counts and settings only, never
// the user's name or e-mail address.
class ZRAnalytics : public ZRManagedObjectObserver, public std::enable_shared_from_this<ZRAnalytics> {
public:
    struct Environment {
        std::shared_ptr<ZRMixPanel> mixPanel;
        // Where events are relayed from and model changes observed; the
        // default centre when null.
        ZRNotificationCenter* center = nullptr;
        std::shared_ptr<ZRUserDefaults> defaults;
    };

    // The recorder of the process, made on first use with the shared client.
    static std::shared_ptr<ZRAnalytics> sharedInstance();
    // Registers observers, then the defaults.
    static std::shared_ptr<ZRAnalytics> create(Environment environment);
    ~ZRAnalytics() override;

    // The named event, without properties, through the shared recorder.
    static void trackEventInBackground(const QString& name);
    // "major.minor.patch" of the running system's version.
    static QString osVersionString();
    // What init registers (the user's stored values win).
    static QVariantMap registeredDefaults();

    std::shared_ptr<ZRMixPanel> mixPanel() const { return m_mixPanel; }

    // Builds the profile on this thread and sends it with the identity; once
    // that is answered, "Start" is relayed with the profile.
    void postProfile();
    // The profile postProfile sends.
    QVariantMap profile() const;
    void postEvent(const ZRNotification& notification);

    bool shouldRespondToManagedObject(const std::shared_ptr<ZRManagedObject>& object) const;
    static QSet<QString> reportablePropertiesForManagedObject(const ZRManagedObject& object);
    static QSet<QString> anonymousReportablePropertiesForManagedObject(const ZRManagedObject& object);
    // "Update <display name> - <Property name>", "_" turned to spaces.
    static QString updateCounterName(const QString& displayName, const QString& property);

    void didAddManagedObject(const ZRNotification& notification) override;
    void willDeleteManagedObject(const ZRNotification& notification) override;
    void didUpdateManagedObject(const ZRNotification& notification) override;

private:
    explicit ZRAnalytics(Environment environment);
    void start();
    bool recording() const;
    void didFinishSync(const ZRNotification& notification);
    void quotivaSettingsDidChange();

    const std::shared_ptr<ZRMixPanel> m_mixPanel;
    ZRNotificationCenter& m_center;
    const std::shared_ptr<ZRUserDefaults> m_defaults;
};
