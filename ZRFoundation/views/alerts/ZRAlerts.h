#pragma once

#include <QString>

#include <functional>
#include <memory>

class QMessageBox;
class QWidget;
class ZRError;
class ZRWindowController;

// Alerts and sheets that report their end to a completion callback. Both are
// window-modal over the window given (application-modal without one), and
// Return and Escape answer them as the buttons say. Main thread.
namespace zr::alerts {

// The codes a callback receives: the default button, the alternate button, the
// other button. A sheet reports whatever code ended it.
enum ZRAlertReturnCode : int {
    ZRAlertDefaultReturn = 1,
    ZRAlertAlternateReturn = 0,
    ZRAlertOtherReturn = -1,
};

using Completion = std::function<void(int returnCode)>;

// The alert's message, up to three buttons (an empty title leaves that button
// out; with none at all there is one "OK" as the default) and its informative
// text, shown as it stands (a "%@" or a "<b>" stays as typed). Return answers
// the default button; Escape the alternate one (the default one when there is
// no alternate). The alert is opened from the main loop: it is returned at
// once, not yet shown. The callback runs once, with the code of the button
// chosen, and the alert goes after it.
QMessageBox* showAlert(const QString& messageText, const QString& defaultButton, const QString& alternateButton,
    const QString& otherButton, const QString& informativeText, QWidget* window, Completion completion);
// The same with a widget of the caller's under the texts (the alert takes it).
QMessageBox* showAlert(const QString& messageText, const QString& defaultButton, const QString& alternateButton,
    const QString& otherButton, const QString& informativeText, QWidget* accessoryView, QWidget* window,
    Completion completion);

// An alert with a box that suppresses it from then on: when the standard user
// defaults hold YES under the key the alert is not shown and the callback gets
// 1 at once. Otherwise the alert is open when this returns; at its end the
// box's state is stored as a boolean under the key (and written out), then the
// callback runs. Without a key it is a plain alert.
void showSuppressibleAlert(const QString& messageText, const QString& defaultButton, const QString& alternateButton,
    const QString& otherButton, const QString& informativeText, QWidget* window, const QString& suppressionDefaultsKey,
    const QString& suppressionText, bool suppressionChecked, Completion completion);

// The error's description and recovery suggestion with "Retry" and "Cancel";
// `didRetry` hears YES for "Retry" only.
QMessageBox* showErrorAlert(const ZRError& error, QWidget* window, std::function<void(bool retry)> didRetry);

// Sheets: the sheet window is shown window-modal over the parent. `didShow`
// runs as soon as it is shown, before this returns; `didEnd` when endSheet ends
// it (a QDialog also ends when it finishes: accepted 1, rejected 0; another
// widget ends with 1 on Return and 0 on Escape). The sheet is hidden at its end.
void beginSheet(QWidget* sheet, QWidget* parent, Completion didEnd, std::function<void()> didShow = {});
// The controller's window is the sheet; the sheet keeps the controller until
// its end, calls the callback and then lets the controller go.
void beginSheetForController(std::unique_ptr<ZRWindowController> controller, QWidget* parent, Completion didEnd);
// Ends a sheet begun here with the code; nothing for another widget.
void endSheet(QWidget* sheet, int returnCode);
bool isSheetRunning(const QWidget* sheet);

// Fills the alert hooks the framework leaves to the application (watched
// folders, the network alert, failed migrations, switching library copies,
// integrity checks, OAuth errors and messages, the previous-version library
// and the keyword question) with these alerts, over the active window. Hooks
// that need an answer at once wait for it in a local event loop. Programs with
// windows call it once at start.
void installAlertPresenters();

} // namespace zr::alerts
