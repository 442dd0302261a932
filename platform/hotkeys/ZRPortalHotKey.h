#pragma once

#include "platform/hotkeys/ZRHotKeyValue.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace zr::hotkeys {

// The hot key as the desktop portal's global shortcuts name a trigger: the
// modifiers by the names of the shortcut text ("CTRL", "ALT", "SHIFT",
// "LOGO"), then the key symbol's own name, joined by "+" ("CTRL+m"). Empty
// for a key symbol without a name.
QString portalTriggerForHotKey(const X11HotKey& hotKey);

} // namespace zr::hotkeys

// The companion's hot key where no program may grab keys (Wayland): asked
// of the desktop through the GlobalShortcuts portal on the session bus, in a
// session of its own. The desktop decides the key in the end (it may let the
// user choose another, or refuse); the stored key is only its preferred
// trigger. Everything arrives later, on the main loop: the registration's
// answer as registrationFinished, each use as hotKeyPressed.
class ZRPortalHotKey : public QObject {
    Q_OBJECT
public:
    static inline const QString shortcutIdentifier = QStringLiteral("TomelyQuotivaHotKey");

    explicit ZRPortalHotKey(const QDBusConnection& bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~ZRPortalHotKey() override;

    // Asks for the one hot key, closing any session asked for before.
    void registerHotKey(const zr::hotkeys::X11HotKey& hotKey);
    // Closes the session: the desktop forgets the shortcut's use for it.
    void unregisterHotKey();
    bool hasHotKey() const { return m_bound; }
    // Why the last registration failed; empty after a success or while one
    // is under way.
    QString grabProblem() const { return m_problem; }
    // The trigger as the desktop describes it, once bound.
    QString triggerDescription() const { return m_triggerDescription; }

signals:
    void hotKeyPressed();
    void registrationFinished(bool bound);

private slots:
    void sessionCreated(uint response, const QVariantMap& results, const QDBusMessage& message);
    void shortcutsBound(uint response, const QVariantMap& results, const QDBusMessage& message);
    void shortcutActivated(const QDBusObjectPath& session, const QString& identifier, qulonglong timestamp,
        const QVariantMap& options);

private:
    // Each request's answer comes as a Response signal on an object whose
    // path the caller knows from its own bus name and the token it gave.
    QString expectRequest(const char* answerSlot);
    void stopExpectingRequest();
    void fail(const QString& problem);

    QDBusConnection m_bus;
    QString m_trigger;
    QString m_sessionPath;
    QString m_requestPath;
    QString m_answerSlot;
    quint64 m_tokens = 0;
    bool m_bound = false;
    QString m_problem;
    QString m_triggerDescription;
};
