#pragma once

// Whether the desktop's screen saver is running: asked of the session bus
// (org.freedesktop.ScreenSaver GetActive, at most half a second); false when
// nothing answers.
namespace zr::hotkeys {
bool screenSaverActive();
}
