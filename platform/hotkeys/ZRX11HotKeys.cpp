#include "platform/hotkeys/ZRX11HotKeys.h"

#include "platform/core/ZRLog.h"
#include "platform/hotkeys/ZRDoubleControlGesture.h"

#include <QSocketNotifier>
#include <QTimer>
#include <QVector>

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xinput.h>

#include <cstdlib>

using namespace zr::hotkeys;

struct ZRX11HotKeys::Private {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    xcb_key_symbols_t* symbols = nullptr;
    QSocketNotifier* notifier = nullptr;
    std::uint8_t xinputOpcode = 0;
    bool rawKeys = false;

    bool grabbed = false;
    X11HotKey hotKey;
    QVector<xcb_keycode_t> grabbedKeycodes;
    std::uint16_t numLockMask = X11Mod2;
    QString grabProblem;
    xcb_timestamp_t lastReleaseTime = 0;
    bool hotKeyDown = false;

    ModifierTracker tracker;
    std::uint8_t lastRawType = 0;
    std::uint32_t lastRawKeycode = 0;
    std::uint32_t lastRawTime = 0;
};

namespace {

std::uint16_t findNumLockMask(xcb_connection_t* c, xcb_key_symbols_t* symbols)
{
    std::uint16_t mask = 0;
    xcb_keycode_t* numLock = xcb_key_symbols_get_keycode(symbols, XK_Num_Lock);
    xcb_get_modifier_mapping_reply_t* mapping
        = xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
    if (mapping && numLock) {
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mapping);
        const int perModifier = mapping->keycodes_per_modifier;
        for (int modifier = 0; modifier < 8 && !mask; ++modifier) {
            for (int i = 0; i < perModifier && !mask; ++i) {
                const xcb_keycode_t code = codes[modifier * perModifier + i];
                for (xcb_keycode_t* n = numLock; code != 0 && *n != XCB_NO_SYMBOL; ++n) {
                    if (*n == code)
                        mask = static_cast<std::uint16_t>(1u << modifier);
                }
            }
        }
    }
    std::free(numLock);
    std::free(mapping);
    return mask ? mask : static_cast<std::uint16_t>(X11Mod2);
}

} // namespace

ZRX11HotKeys::ZRX11HotKeys(const QByteArray& displayName, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    int screen = 0;
    d->connection = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screen);
    if (xcb_connection_has_error(d->connection)) {
        ZRLogWarning(QStringLiteral("hot keys: the X display cannot be reached"));
        xcb_disconnect(d->connection);
        d->connection = nullptr;
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(d->connection));
    for (int i = 0; i < screen && it.rem; ++i)
        xcb_screen_next(&it);
    d->root = it.data->root;
    d->symbols = xcb_key_symbols_alloc(d->connection);
    d->numLockMask = findNumLockMask(d->connection, d->symbols);
    d->notifier = new QSocketNotifier(xcb_get_file_descriptor(d->connection), QSocketNotifier::Read, this);
    connect(d->notifier, &QSocketNotifier::activated, this, &ZRX11HotKeys::readEvents);
}

ZRX11HotKeys::~ZRX11HotKeys()
{
    if (!d->connection)
        return;
    unregisterHotKey();
    if (d->symbols)
        xcb_key_symbols_free(d->symbols);
    xcb_disconnect(d->connection);
}

bool ZRX11HotKeys::isConnected() const
{
    return d->connection != nullptr;
}

bool ZRX11HotKeys::hasHotKey() const
{
    return d->grabbed;
}

QString ZRX11HotKeys::grabProblem() const
{
    return d->grabProblem;
}

bool ZRX11HotKeys::registerHotKey(const X11HotKey& hotKey)
{
    unregisterHotKey();
    d->grabProblem.clear();
    if (!d->connection) {
        d->grabProblem = QStringLiteral("no X display");
        return false;
    }
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(d->symbols, hotKey.keysym);
    QVector<xcb_keycode_t> keycodes;
    for (xcb_keycode_t* c = codes; c && *c != XCB_NO_SYMBOL; ++c)
        keycodes.append(*c);
    std::free(codes);
    if (keycodes.isEmpty()) {
        d->grabProblem = QStringLiteral("the keyboard has no key for the hot key");
        ZRLogWarning(QStringLiteral("hot key not registered: %1").arg(d->grabProblem));
        return false;
    }
    const std::uint16_t extras[] = {0, X11Lock, d->numLockMask, static_cast<std::uint16_t>(X11Lock | d->numLockMask)};
    QVector<xcb_void_cookie_t> cookies;
    for (xcb_keycode_t keycode : keycodes) {
        for (std::uint16_t extra : extras)
            cookies.append(xcb_grab_key_checked(d->connection, 1, d->root, hotKey.modifiers | extra, keycode,
                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    bool held = false;
    bool failed = false;
    for (const xcb_void_cookie_t& cookie : cookies) {
        if (xcb_generic_error_t* error = xcb_request_check(d->connection, cookie)) {
            failed = true;
            held = held || error->error_code == XCB_ACCESS;
            std::free(error);
        }
    }
    d->hotKey = hotKey;
    d->grabbedKeycodes = keycodes;
    d->grabbed = true;
    if (failed) {
        unregisterHotKey();
        d->grabProblem = held ? QStringLiteral("another program holds the hot key")
                              : QStringLiteral("the X server refused the hot key");
        ZRLogWarning(QStringLiteral("hot key not registered: %1").arg(d->grabProblem));
        return false;
    }
    xcb_flush(d->connection);
    // Replies waited for above may have queued events.
    QTimer::singleShot(0, this, &ZRX11HotKeys::readEvents);
    return true;
}

void ZRX11HotKeys::unregisterHotKey()
{
    if (!d->grabbed || !d->connection)
        return;
    const std::uint16_t extras[] = {0, X11Lock, d->numLockMask, static_cast<std::uint16_t>(X11Lock | d->numLockMask)};
    for (xcb_keycode_t keycode : d->grabbedKeycodes) {
        for (std::uint16_t extra : extras)
            xcb_ungrab_key(d->connection, keycode, d->root, d->hotKey.modifiers | extra);
    }
    xcb_flush(d->connection);
    d->grabbed = false;
    d->grabbedKeycodes.clear();
    d->hotKeyDown = false;
}

bool ZRX11HotKeys::listenToRawKeys()
{
    if (!d->connection)
        return false;
    if (d->rawKeys)
        return true;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(d->connection, &xcb_input_id);
    if (!extension || !extension->present) {
        ZRLogWarning(QStringLiteral("hot keys: the X server has no XInput extension"));
        return false;
    }
    d->xinputOpcode = extension->major_opcode;
    xcb_input_xi_query_version_reply_t* version = xcb_input_xi_query_version_reply(
        d->connection, xcb_input_xi_query_version(d->connection, 2, 2), nullptr);
    // Announced as 2.1 or later, raw events arrive also while another client
    // (or our own hot key) grabs the keyboard; a 2.0 client misses them, and
    // with them the releases that end a combination.
    const bool hasVersion2 = version && version->major_version >= 2;
    std::free(version);
    if (!hasVersion2) {
        ZRLogWarning(QStringLiteral("hot keys: the X server has no XInput 2"));
        return false;
    }
    struct {
        xcb_input_event_mask_t header;
        std::uint32_t mask;
    } selection;
    selection.header.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
    selection.header.mask_len = 1;
    selection.mask = XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE;
    xcb_generic_error_t* error
        = xcb_request_check(d->connection, xcb_input_xi_select_events_checked(d->connection, d->root, 1, &selection.header));
    if (error) {
        std::free(error);
        ZRLogWarning(QStringLiteral("hot keys: the raw key events cannot be read"));
        return false;
    }
    d->rawKeys = true;
    QTimer::singleShot(0, this, &ZRX11HotKeys::readEvents);
    return true;
}

void ZRX11HotKeys::trackKey(bool press, std::uint32_t keycode, std::uint32_t time)
{
    const std::uint32_t keysym = xcb_key_symbols_get_keysym(d->symbols, static_cast<xcb_keycode_t>(keycode), 0);
    const ModifierTracker::Change change = press ? d->tracker.press(keycode, keysym) : d->tracker.release(keycode, keysym);
    if (change == ModifierTracker::Change::Modifiers)
        emit modifiersChanged(time / 1000.0, d->tracker.flags());
    else if (change == ModifierTracker::Change::Keys)
        emit keysChanged();
}

void ZRX11HotKeys::readEvents()
{
    if (!d->connection)
        return;
    while (xcb_generic_event_t* event = xcb_poll_for_event(d->connection)) {
        const std::uint8_t type = event->response_type & 0x7F;
        // While the hot key's grab is active the server withholds the raw
        // events of the keyboard and sends the grabbing client (this one)
        // core events instead: they count as the raw ones would.
        if ((type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) && d->rawKeys) {
            auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
            trackKey(type == XCB_KEY_PRESS, key->detail, key->time);
        }
        if (type == XCB_KEY_PRESS && d->grabbed) {
            auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
            const std::uint16_t relevant = press->state & ~(X11Lock | d->numLockMask) & 0xFF;
            const bool repeat = press->time == d->lastReleaseTime;
            if (d->grabbedKeycodes.contains(press->detail) && relevant == d->hotKey.modifiers) {
                if (!d->hotKeyDown && !repeat) {
                    d->hotKeyDown = true;
                    emit hotKeyPressed();
                } else {
                    d->hotKeyDown = true;
                }
            }
        } else if (type == XCB_KEY_RELEASE && d->grabbed) {
            auto* release = reinterpret_cast<xcb_key_release_event_t*>(event);
            if (d->grabbedKeycodes.contains(release->detail)) {
                d->hotKeyDown = false;
                d->lastReleaseTime = release->time;
            }
        } else if (type == XCB_MAPPING_NOTIFY) {
            xcb_refresh_keyboard_mapping(d->symbols, reinterpret_cast<xcb_mapping_notify_event_t*>(event));
        } else if (type == XCB_GE_GENERIC && d->rawKeys) {
            auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(event);
            if (generic->extension == d->xinputOpcode
                && (generic->event_type == XCB_INPUT_RAW_KEY_PRESS || generic->event_type == XCB_INPUT_RAW_KEY_RELEASE)) {
                auto* raw = reinterpret_cast<xcb_input_raw_key_press_event_t*>(event);
                const auto keycode = static_cast<xcb_keycode_t>(raw->detail);
                // The same event may come from the device and from the master
                // it is attached to.
                const bool duplicate = generic->event_type == d->lastRawType && keycode == d->lastRawKeycode
                    && raw->time == d->lastRawTime;
                d->lastRawType = generic->event_type;
                d->lastRawKeycode = keycode;
                d->lastRawTime = raw->time;
                if (duplicate) {
                    std::free(event);
                    continue;
                }
                trackKey(generic->event_type == XCB_INPUT_RAW_KEY_PRESS, keycode, raw->time);
            }
        }
        std::free(event);
    }
}
