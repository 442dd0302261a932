#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

class QWidget;

// What the end-to-end tests share: the private display, screenshots and the
// pixels read back from them.
namespace zr::e2e {

// Empty when the display runs; otherwise why the tests skip.
QString skipReason();

// BUILD_DIR/test-artifacts/ui/<suite>.<test>/, made on first use.
QString artifactFolder();

// Shows the window, waits until the server has mapped it, and hands it the
// activation through the window manager (xdotool windowactivate); answers
// whether Qt then sees it active.
bool showAndActivate(QWidget& window);

// `import -window` of the window into <artifact folder>/<name>.png; the path,
// or an empty text when it failed.
QString screenshot(const QWidget& window, const QString& name);

// convert's %[pixel:p{x,y}] of the file, read as a colour; invalid when it
// could not be read.
QColor pixelAt(const QString& png, int x, int y);

} // namespace zr::e2e
