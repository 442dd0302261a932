/*
 * Registers one global hot key through the desktop portal over D-Bus and reports its presses.
 * Registration is a chain of asynchronous steps: registerHotKey asks for a session, sessionCreated
 * takes its handle and asks to bind the shortcut, and shortcutsBound checks the result. Each step
 * first calls expectRequest, which makes m_requestPath the one request being waited for; answers
 * for another path are dropped. The chain ends in registrationFinished, with true from
 * shortcutsBound or false from fail. After that, shortcutActivated passes on presses that belong
 * to the bound session.
 */
#include "platform/hotkeys/ZRPortalHotKey.h"

#include "platform/core/ZRLog.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QList>
#include <QRandomGenerator>

#include <xkbcommon/xkbcommon.h>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

// One entry of the portal's a(sa{sv}) lists of shortcuts.
struct PortalShortcut {
    QString identifier;
    QVariantMap properties;
};

// Writes the D-Bus structure (sa{sv}). The reading operator below must take the fields in the same
// order.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.identifier << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.identifier >> shortcut.properties;
    argument.endStructure();
    return argument;
}

} // namespace

// Lets the type travel in a QVariant, as the BindShortcuts arguments need. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(PortalShortcut)

namespace zr::hotkeys {

QString portalTriggerForHotKey(const X11HotKey& hotKey)
{
    // A symbol without a name is written as its number ("0x1fffffff"),
    // which names no key in a trigger.
    char name[64] = {};
    if (xkb_keysym_get_name(hotKey.keysym, name, sizeof name) <= 0 || qstrncmp(name, "0x", 2) == 0)
        return {};
    QStringList parts;
    const std::pair<std::uint16_t, const char*> modifiers[] = {
        {X11Control, "CTRL"}, {X11Mod1, "ALT"}, {X11Shift, "SHIFT"}, {X11Mod4, "LOGO"}};
    // The order of the table is the order in the text: Control and Alt with XK_m give
    // "CTRL+ALT+m". Mask bits not listed are left out.
    for (const auto& [mask, text] : modifiers) {
        if (hotKey.modifiers & mask)
            parts.append(QLatin1String(text));
    }
    parts.append(QString::fromLatin1(name));
    return parts.join(QLatin1Char('+'));
}

} // namespace zr::hotkeys

ZRPortalHotKey::ZRPortalHotKey(const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , m_bus(bus)
{
    // Qt D-Bus can only marshal the structure and its list once both are registered, so this comes
    // before any call that carries them.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    m_bus.connect(portalService, portalPath, shortcutsInterface, QStringLiteral("Activated"), this,
        SLOT(shortcutActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
}

ZRPortalHotKey::~ZRPortalHotKey()
{
    unregisterHotKey();
}

// Works out the object path the portal will answer on, from this connection's unique name and a
// fresh token: ":1.42" becomes "1_42", followed by the token. The caller must send the returned
// token as handle_token, or the answer arrives on another path. A request still being waited for
// is given up first.
QString ZRPortalHotKey::expectRequest(const char* answerSlot)
{
    stopExpectingRequest();
    const QString token = QStringLiteral("quotiva%1_%2").arg(++m_tokens).arg(QRandomGenerator::global()->generate());
    QString sender = m_bus.baseService();
    sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
    m_requestPath = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    m_answerSlot = QLatin1String(answerSlot);
    // Listening before asking: the answer may come before the call returns.
    m_bus.connect(portalService, m_requestPath, requestInterface, QStringLiteral("Response"), this, answerSlot);
    return token;
}

// Clearing the path is also what makes late answers and replies fail their comparison with
// m_requestPath. Does nothing when no request is awaited, so it can be called repeatedly.
void ZRPortalHotKey::stopExpectingRequest()
{
    if (m_requestPath.isEmpty())
        return;
    // The disconnect must name the same slot as the connect did, which is why expectRequest keeps
    // it in m_answerSlot.
    m_bus.disconnect(portalService, m_requestPath, requestInterface, QStringLiteral("Response"), this,
        m_answerSlot.toLatin1().constData());
    m_requestPath.clear();
}

// Replaces any earlier registration. The outcome comes through registrationFinished, which for a
// nameless key or a missing bus is emitted before this method returns.
void ZRPortalHotKey::registerHotKey(const zr::hotkeys::X11HotKey& hotKey)
{
    unregisterHotKey();
    m_trigger = zr::hotkeys::portalTriggerForHotKey(hotKey);
    if (m_trigger.isEmpty()) {
        fail(QStringLiteral("the key has no name the desktop knows"));
        return;
    }
    // Checked before expectRequest, which needs the connection's unique name to build the path.
    if (!m_bus.isConnected()) {
        fail(QStringLiteral("there is no session bus"));
        return;
    }
    const QString token = expectRequest(SLOT(sessionCreated(uint, QVariantMap, QDBusMessage)));
    // Read after expectRequest has raised the counter, so each attempt names a new session: if the
    // first one got as far as binding, 1 and 2 are used up and the next session is 3.
    const QString sessionToken = QStringLiteral("quotiva_session%1").arg(m_tokens);
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, shortcutsInterface, QStringLiteral("CreateSession"));
    call << QVariantMap{{QStringLiteral("handle_token"), token}, {QStringLiteral("session_handle_token"), sessionToken}};
    // Copied because m_requestPath may have moved on by the time the reply arrives, to the binding
    // step or to a newer registration. An error then no longer concerns the current request.
    const QString expected = m_requestPath;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, expected] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (expected != m_requestPath)
            return;
        // Only an error ends the registration here; the session itself comes with the Response
        // signal.
        if (reply.isError())
            fail(QStringLiteral("the desktop offers no global shortcuts (%1)").arg(reply.error().message()));
    });
}

void ZRPortalHotKey::sessionCreated(uint response, const QVariantMap& results, const QDBusMessage& message)
{
    // A Response already queued for an abandoned request can still be delivered after the
    // disconnect.
    if (message.path() != m_requestPath)
        return;
    stopExpectingRequest();
    if (response != 0) {
        fail(QStringLiteral("the desktop refused a session for global shortcuts"));
        return;
    }
    // The handle is accepted as an object path or as a string.
    const QVariant handle = results.value(QStringLiteral("session_handle"));
    m_sessionPath = handle.metaType() == QMetaType::fromType<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path()
                                                                                 : handle.toString();
    if (m_sessionPath.isEmpty()) {
        fail(QStringLiteral("the desktop answered no session"));
        return;
    }
    const QString token = expectRequest(SLOT(shortcutsBound(uint, QVariantMap, QDBusMessage)));
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, shortcutsInterface, QStringLiteral("BindShortcuts"));
    // The trigger is only a preference: the desktop may assign another, which shortcutsBound reads
    // from trigger_description.
    const QList<PortalShortcut> shortcuts{{shortcutIdentifier,
        {{QStringLiteral("description"), QStringLiteral("Show the Quotiva citation window")},
            {QStringLiteral("preferred_trigger"), m_trigger}}}};
    call << QVariant::fromValue(QDBusObjectPath(m_sessionPath)) << QVariant::fromValue(shortcuts) << QString()
         << QVariantMap{{QStringLiteral("handle_token"), token}};
    const QString expected = m_requestPath;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, expected] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (expected == m_requestPath && reply.isError())
            fail(QStringLiteral("the desktop did not take the shortcut (%1)").arg(reply.error().message()));
    });
}

void ZRPortalHotKey::shortcutsBound(uint response, const QVariantMap& results, const QDBusMessage& message)
{
    if (message.path() != m_requestPath)
        return;
    stopExpectingRequest();
    if (response != 0) {
        fail(response == 1 ? QStringLiteral("the shortcut was declined") : QStringLiteral("the desktop refused the shortcut"));
        return;
    }
    QList<PortalShortcut> bound;
    // The list arrives still marshalled inside the variant and is read with the operator above. If
    // it is absent, `bound` stays empty and the method ends in fail.
    const QVariant value = results.value(QStringLiteral("shortcuts"));
    if (value.canConvert<QDBusArgument>())
        value.value<QDBusArgument>() >> bound;
    // A response of 0 is not enough: the registration counts only if our own identifier is among
    // the bound shortcuts.
    for (const PortalShortcut& shortcut : std::as_const(bound)) {
        if (shortcut.identifier != shortcutIdentifier)
            continue;
        m_bound = true;
        m_problem.clear();
        m_triggerDescription = shortcut.properties.value(QStringLiteral("trigger_description")).toString();
        ZRLogInfo(QStringLiteral("The desktop bound the hot key (preferred %1, given \"%2\")").arg(m_trigger, m_triggerDescription));
        emit registrationFinished(true);
        return;
    }
    fail(QStringLiteral("the desktop bound no shortcut"));
}

void ZRPortalHotKey::shortcutActivated(const QDBusObjectPath& session, const QString& identifier, qulonglong, const QVariantMap&)
{
    // The signal is subscribed to for the object's whole life, so activations from before binding
    // or from another session are filtered out here.
    if (m_bound && session.path() == m_sessionPath && identifier == shortcutIdentifier)
        emit hotKeyPressed();
}

// Also runs before each registration and on destruction, so it copes with nothing being
// registered. Emits no signal, and sends Close without waiting for its reply.
void ZRPortalHotKey::unregisterHotKey()
{
    stopExpectingRequest();
    if (!m_sessionPath.isEmpty()) {
        m_bus.asyncCall(QDBusMessage::createMethodCall(
            portalService, m_sessionPath, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Close")));
    }
    m_sessionPath.clear();
    m_bound = false;
    m_problem.clear();
    m_triggerDescription.clear();
}

// Ends a registration at whichever step it failed. A session already opened stays in m_sessionPath
// until unregisterHotKey closes it. The signal comes last, when the state is settled, since a
// connected slot may start a new registration at once.
void ZRPortalHotKey::fail(const QString& problem)
{
    stopExpectingRequest();
    m_bound = false;
    m_problem = problem;
    ZRLogWarning(QStringLiteral("The hot key is not registered: %1").arg(problem));
    emit registrationFinished(false);
}
