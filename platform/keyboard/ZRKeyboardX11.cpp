#include "platform/keyboard/ZRKeyboard.h"

#include "platform/core/ZRLog.h"

#include <QByteArray>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

namespace {

struct ContextDeleter {
    void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
struct KeymapDeleter {
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};
struct StateDeleter {
    void operator()(xkb_state* state) const { xkb_state_unref(state); }
};
using Context = std::unique_ptr<xkb_context, ContextDeleter>;
using Keymap = std::unique_ptr<xkb_keymap, KeymapDeleter>;
using State = std::unique_ptr<xkb_state, StateDeleter>;

// What each position types in the layout group, no modifier key held and
// Num Lock on (so the keypad types its digits).
ZRKeyCharacters charactersOfKeymap(xkb_keymap* keymap, xkb_layout_index_t group)
{
    ZRKeyCharacters characters{};
    const State state(xkb_state_new(keymap));
    if (!state)
        return characters;
    xkb_mod_mask_t locked = 0;
    const xkb_mod_index_t numLock = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_NUM);
    if (numLock != XKB_MOD_INVALID)
        locked = xkb_mod_mask_t(1) << numLock;
    xkb_state_update_mask(state.get(), 0, 0, locked, 0, 0, group);
    for (quint16 code = 0; code < characters.size(); ++code) {
        const auto evdev = zr::keys::evdevCodeForKeyCode(code);
        if (!evdev)
            continue;
        const char32_t unit = xkb_state_key_get_utf32(state.get(), xkb_keycode_t(*evdev + 8));
        if (unit == 0)
            continue;
        // The first UTF-16 unit of the character.
        characters[code] = unit > 0xFFFF ? char16_t(0xD800 + ((unit - 0x10000) >> 10)) : char16_t(unit);
    }
    return characters;
}

class X11LayoutSource : public ZRKeyboardLayoutSource {
public:
    std::optional<ZRKeyCharacters> read() override
    {
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        if (!connection || xcb_connection_has_error(connection)) {
            if (connection)
                xcb_disconnect(connection);
            ZRLogError(QStringLiteral("TISCopyCurrentKeyboardLayoutInputSource returned NULL"));
            return std::nullopt;
        }
        std::optional<ZRKeyCharacters> characters;
        const Context context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
        int32_t device = -1;
        if (context && xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                                   XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
            device = xkb_x11_get_core_keyboard_device_id(connection);
        if (device < 0) {
            ZRLogError(QStringLiteral("TISCopyCurrentKeyboardLayoutInputSource returned NULL"));
        } else {
            const Keymap keymap(xkb_x11_keymap_new_from_device(context.get(), connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS));
            const State current(keymap ? xkb_x11_state_new_from_device(keymap.get(), connection, device) : nullptr);
            if (!keymap || !current) {
                ZRLogError(QStringLiteral("TISGetInputSourceProperty returned NULL"));
            } else {
                characters = charactersOfKeymap(keymap.get(),
                                                xkb_state_serialize_layout(current.get(), XKB_STATE_LAYOUT_EFFECTIVE));
            }
        }
        xcb_disconnect(connection);
        return characters;
    }
};

class NamedLayoutSource : public ZRKeyboardLayoutSource {
public:
    NamedLayoutSource(QString layout, QString variant) : m_layout(layout.toUtf8()), m_variant(variant.toUtf8()) { }

    std::optional<ZRKeyCharacters> read() override
    {
        const Context context(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
        if (!context) {
            ZRLogError(QStringLiteral("TISCopyCurrentKeyboardLayoutInputSource returned NULL"));
            return std::nullopt;
        }
        xkb_rule_names names{};
        names.rules = "evdev";
        names.model = "pc105";
        names.layout = m_layout.constData();
        names.variant = m_variant.isEmpty() ? nullptr : m_variant.constData();
        const Keymap keymap(xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
        if (!keymap) {
            ZRLogError(QStringLiteral("TISGetInputSourceProperty returned NULL"));
            return std::nullopt;
        }
        return charactersOfKeymap(keymap.get(), 0);
    }

private:
    const QByteArray m_layout;
    const QByteArray m_variant;
};

// XTest on a connection of its own, one press at a time.
class XTestKeyPoster : public ZRKeyPoster {
public:
    // The connection is left to the end of the process: closing it after
    // the server went away would end the process through Xlib's I/O error
    // handler.
    ~XTestKeyPoster() override = default;

    bool isAvailable(QString* reason) const override
    {
        if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
            || qEnvironmentVariable("XDG_SESSION_TYPE") == QStringLiteral("wayland")) {
            *reason = QStringLiteral("synthesized key presses reach no application under Wayland");
            return false;
        }
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            *reason = QStringLiteral("there is no X display");
            return false;
        }
        return true;
    }

    bool post(quint16 keyCode, quint64 flags) override
    {
        const auto evdev = zr::keys::evdevCodeForKeyCode(keyCode);
        if (!evdev) {
            ZRLogWarning(QStringLiteral("The key code %1 has no key on this keyboard").arg(keyCode));
            return false;
        }
        const std::lock_guard lock(m_mutex);
        if (!m_display) {
            m_display = XOpenDisplay(nullptr);
            int event = 0, error = 0, major = 0, minor = 0;
            if (m_display && !XTestQueryExtension(m_display, &event, &error, &major, &minor)) {
                XCloseDisplay(m_display);
                m_display = nullptr;
                ZRLogError(QStringLiteral("The X server has no XTest extension"));
                return false;
            }
            if (!m_display) {
                ZRLogError(QStringLiteral("Cannot open the X display for key presses"));
                return false;
            }
        }
        // Command is Control here, as shortcuts are.
        QList<unsigned> modifiers;
        if (flags & (zr::keys::commandFlag | zr::keys::controlFlag))
            modifiers.append(29 + 8);
        if (flags & zr::keys::shiftFlag)
            modifiers.append(42 + 8);
        if (flags & zr::keys::optionFlag)
            modifiers.append(56 + 8);
        for (unsigned modifier : modifiers)
            XTestFakeKeyEvent(m_display, modifier, True, CurrentTime);
        XTestFakeKeyEvent(m_display, unsigned(*evdev + 8), True, CurrentTime);
        XTestFakeKeyEvent(m_display, unsigned(*evdev + 8), False, CurrentTime);
        for (auto it = modifiers.crbegin(); it != modifiers.crend(); ++it)
            XTestFakeKeyEvent(m_display, *it, False, CurrentTime);
        XSync(m_display, False);
        return true;
    }

private:
    std::mutex m_mutex;
    Display* m_display = nullptr;
};

} // namespace

std::shared_ptr<ZRKeyboardLayoutSource> ZRKeyboardLayoutSource::x11()
{
    return std::make_shared<X11LayoutSource>();
}

std::shared_ptr<ZRKeyboardLayoutSource> ZRKeyboardLayoutSource::fromNames(const QString& layout, const QString& variant)
{
    return std::make_shared<NamedLayoutSource>(layout, variant);
}

std::shared_ptr<ZRKeyPoster> ZRKeyPoster::xtest()
{
    static const auto poster = std::make_shared<XTestKeyPoster>();
    return poster;
}
