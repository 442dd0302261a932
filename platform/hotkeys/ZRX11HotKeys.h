#pragma once

#include "platform/hotkeys/ZRHotKeyValue.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

class QSocketNotifier;

// The companion's global hot key and the keyboard it listens to on X11,
// through a connection of its own: a passive grab of the key on the root
// window (also with Caps Lock and Num Lock on, which would otherwise make the
// key a different combination), and the raw key events of XInput 2 on the
// root window, which every program may read whichever window has the focus.
class ZRX11HotKeys : public QObject {
    Q_OBJECT
public:
    // Connects to the display (DISPLAY when empty).
    explicit ZRX11HotKeys(const QByteArray& displayName = {}, QObject* parent = nullptr);
    ~ZRX11HotKeys() override;

    bool isConnected() const;

    // Grabs the one hot key, releasing any grabbed before. False when the
    // display has no key for the symbol or another program holds the
    // combination; grabProblem() then says which (and it is logged).
    bool registerHotKey(const zr::hotkeys::X11HotKey& hotKey);
    void unregisterHotKey();
    bool hasHotKey() const;
    // Why the last registration failed; empty after a success.
    QString grabProblem() const;

    // Starts reading raw key events; false without XInput 2.
    bool listenToRawKeys();

signals:
    void hotKeyPressed();
    // The held modifiers changed (stored encoding; 0 while another key is
    // held), at the server's time in seconds.
    void modifiersChanged(double timeSeconds, quint32 flags);
    // A key that is no modifier went down or up.
    void keysChanged();

private:
    void readEvents();
    void trackKey(bool press, std::uint32_t keycode, std::uint32_t time);
    struct Private;
    std::unique_ptr<Private> d;
};
