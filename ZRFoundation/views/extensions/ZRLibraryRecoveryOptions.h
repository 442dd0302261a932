#pragma once

#include "ZRFoundation/controls/bases/ZRErrorRecoveryOptions.h"

#include <QDBusConnection>
#include <QString>

#include <functional>

// Recovery options that leave the program or show the library's folder.
namespace zr::views {

// "Quit": ends the program and answers true.
void addQuitApplicationOption(ZRErrorRecoveryOptions& options);
// "Quit and Reveal Library" when `terminate` is set, else "Reveal Library":
// shows the library folder (ZRLibraryLocations::sharedLibraryDBDirectory())
// in the file manager when there is one, then ends the program when asked;
// answers true.
void addRevealLibraryOption(ZRErrorRecoveryOptions& options, bool terminate);

// Shows the folder selected in the desktop's file manager
// (org.freedesktop.FileManager1.ShowItems on the session bus), or, with no
// such service, opens the folder itself (ZRErrorRecoveryOptions::openURL).
// Answers whether either was asked.
bool revealInFileManager(const QString& path);

// Ends the program through the terminator in place.
void terminateApplication();
// What ends the program (QCoreApplication::quit by default); tests put another
// in place, an empty one puts the default back.
void setApplicationTerminator(std::function<void()> terminator);
// The bus the file manager is asked on; the session bus when none is set.
void setFileManagerBus(std::function<QDBusConnection()> bus);

} // namespace zr::views
