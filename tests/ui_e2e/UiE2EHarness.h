#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <QRect>
#include <qwindowdefs.h>

class QWidget;

// What the end-to-end tests share: the private display, screenshots and the
// pixels read back from them.
namespace zr::e2e {

// Empty when the display runs; otherwise why the tests skip.
QString skipReason();

// The geometry the X server gives the window (xwininfo); null when it could
// not be read.
QRect xServerGeometry(WId id);
// xprop's line for one property of the window, trimmed.
QString xProperty(WId id, const QString& property);

// BUILD_DIR/test-artifacts/ui/<suite>.<test>/, made on first use.
QString artifactFolder();

// Shows the window, waits until the server has mapped it, and hands it the
// activation through the window manager (xdotool windowactivate); answers
// whether Qt then sees it active.
bool showAndActivate(QWidget& window);

// `import -window` of the window into <artifact folder>/<name>.png; the path,
// or an empty text when it failed.
QString screenshot(const QWidget& window, const QString& name);

// The screen as a person sees it over the window and every other visible
// window of this program (open menus and popups are windows of their own,
// which a picture of the window alone leaves out), into
// <artifact folder>/<name>.png; the path, or an empty text when it failed.
QString screenshotWithPopups(const QWidget& window, const QString& name);

// convert's %[pixel:p{x,y}] of the file, read as a colour; invalid when it
// could not be read.
QColor pixelAt(const QString& png, int x, int y);

// This process's accessible objects as the lister reads them over the
// accessibility bus ("role<TAB>name<TAB>value" lines), kept in the artifact
// folder as accessible.txt; {"no pyatspi"} when the lister cannot import it.
QStringList accessibleLines();

} // namespace zr::e2e

// Skips the test, with the reason, when the private display does not run.
#define ZR_E2E_SKIP_WITHOUT_DISPLAY()                                                                                  \
    do {                                                                                                               \
        if (!zr::e2e::skipReason().isEmpty())                                                                          \
            GTEST_SKIP() << zr::e2e::skipReason().toStdString();                                                       \
    } while (0)
