/*
 * Builds message boxes and sheets whose end reaches one callback as a number, and lends the alerts
 * to framework classes through presenter hooks. An alert goes from buildAlert, which gives each
 * button a code, to whenAlertEnds, which turns the click back into that code. A sheet's state
 * lives in a session object that is a child of the sheet: begin creates it, endSheet removes it,
 * and a sheet counts as running exactly while it has one. askAndWait and tell reach the GUI thread
 * through onMainThread; the first blocks until the user answers, the second does not wait for an
 * answer.
 */
#include "ZRFoundation/views/alerts/ZRAlerts.h"

#include "ZRFoundation/controls/bases/ZRViewController.h"
#include "ZRFoundation/files/ZRNetworkStatusController.h"
#include "ZRFoundation/files/watched/ZRWatchedFolderController.h"
#include "ZRFoundation/import/core/ZRImporter.h"
#include "ZRFoundation/import/migration/ZRImporterTomely2Library.h"
#include "ZRFoundation/import/oauth/ZROAuthController.h"
#include "ZRFoundation/search/wos/ZRSearchEngineWOS.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/library/ZRSimpleLibraryStoreCoordinator.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "platform/core/ZRError.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/ui/ZRTexts.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QGridLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QThread>

namespace zr::alerts {

namespace {

// What a suppressible alert's end needs: the key its box is stored under and
// the caller's callback.
struct ZRAlertReturnValue {
    QString suppressionDefaultKey;
    Completion block;
};

// Built from the texts; the buttons' codes are kept on the box.
QMessageBox* buildAlert(const QString& messageText, const QString& defaultButton, const QString& alternateButton,
    const QString& otherButton, const QString& informativeText, QWidget* window, QHash<QAbstractButton*, int>& codes,
    int& escapeCode)
{
    // `codes` and `escapeCode` are results for the caller, which passes both to whenAlertEnds. The
    // box is a child of `window` when there is one, so it is destroyed along with it.
    auto* box = new QMessageBox(window);
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setText(messageText);
    box->setInformativeText(informativeText);
    // The label exists only after setInformativeText has been given some text, so this lookup has
    // to follow that call and finds nothing when the text is empty.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    box->setAccessibleName(messageText);
    const auto add = [&](const QString& title, QMessageBox::ButtonRole role, int code) -> QPushButton* {
        if (title.isEmpty())
            return nullptr;
        QPushButton* button = box->addButton(title, role);
        button->setAccessibleName(title);
        codes.insert(button, code);
        return button;
    };
    // The "OK" title steps in only when all three titles are empty. With an empty default title
    // and "Cancel" as the alternate, no primary button is made and `primary` stays null.
    QPushButton* primary = add(defaultButton.isEmpty() && alternateButton.isEmpty() && otherButton.isEmpty()
            ? ui::localized("OK")
            : defaultButton,
        QMessageBox::AcceptRole, ZRAlertDefaultReturn);
    QPushButton* alternate = add(alternateButton, QMessageBox::RejectRole, ZRAlertAlternateReturn);
    add(otherButton, QMessageBox::DestructiveRole, ZRAlertOtherReturn);
    if (primary)
        box->setDefaultButton(primary);
    // Escape goes to the alternate button, else to the default one. `escapeCode` follows the same
    // choice, so an end without a clicked button reports what Escape would: 0 with "Retry" and
    // "Cancel", 1 with a lone "OK", -1 with just the other button.
    if (alternate) {
        box->setEscapeButton(alternate);
        escapeCode = ZRAlertAlternateReturn;
    } else if (primary) {
        box->setEscapeButton(primary);
        escapeCode = ZRAlertDefaultReturn;
    } else {
        escapeCode = ZRAlertOtherReturn;
    }
    return box;
}

// At the alert's end: `beforeCallback`, then the callback with the code of the
// button chosen; the alert goes afterwards.
void whenAlertEnds(QMessageBox* box, QHash<QAbstractButton*, int> codes, int escapeCode,
    std::function<void(int)> ended)
{
    // The box is also the context of the connection: if it is destroyed before it finishes, the
    // callback is dropped with it and does not run.
    QObject::connect(box, &QMessageBox::finished, box,
        [box, codes = std::move(codes), escapeCode, ended = std::move(ended)](int) {
            // clickedButton() is null when the box was ended from code instead of by a button; the
            // lookup then misses and `escapeCode` is reported.
            const int code = codes.value(box->clickedButton(), escapeCode);
            // Only schedules the deletion. The box and its children are still alive while the
            // callback runs, which the suppressible alert needs to read its check box.
            box->deleteLater();
            if (ended)
                ended(code);
        });
}

// Puts the caller's widget between the texts and the buttons.
void setAccessoryView(QMessageBox* box, QWidget* accessoryView)
{
    // Relies on QMessageBox arranging its parts in a grid. If the grid or the button row is not
    // found, the widget just becomes a child of the box, without a place in the layout.
    auto* grid = qobject_cast<QGridLayout*>(box->layout());
    auto* buttons = box->findChild<QDialogButtonBox*>();
    if (!grid || !buttons) {
        accessoryView->setParent(box);
        return;
    }
    int row = 0;
    int column = 0;
    int rowSpan = 0;
    int columnSpan = 0;
    // The accessory takes over the row of the buttons and they move one row down: buttons found in
    // row 3 end in row 4. The accessory starts at column 1, leaving column 0 to the icon, and
    // spans the rest, so 2 columns of a grid of 3.
    grid->getItemPosition(grid->indexOf(buttons), &row, &column, &rowSpan, &columnSpan);
    grid->removeWidget(buttons);
    grid->addWidget(accessoryView, row, 1, 1, std::max(1, grid->columnCount() - 1));
    grid->addWidget(buttons, row + 1, column, rowSpan, columnSpan);
}

// The sheet's state from its beginning to its end.
class ZRSheetSession : public QObject {
public:
    // Being a child of the sheet ties the session to it: a sheet destroyed while running takes the
    // session along, and the end callback is not called.
    ZRSheetSession(QWidget* sheet, Completion block, std::unique_ptr<ZRWindowController> controller)
        : QObject(sheet)
        , m_block(std::move(block))
        , m_sheetController(std::move(controller))
    {
        // sessionOf finds the session by this name, so both must match. The class has no Q_OBJECT,
        // hence the name and not the type tells it from the sheet's other children.
        setObjectName(QStringLiteral("zr-sheet-session"));
    }

    // Both take methods empty the session for endSheet, which deletes it right after; they are not
    // meant to be called twice.
    Completion takeBlock() { return std::move(m_block); }
    std::unique_ptr<ZRWindowController> takeController() { return std::move(m_sheetController); }

protected:
    // Installed by begin on sheets that are not a QDialog. A key reaches the sheet only if the
    // focused child did not accept it, so Return in a multi-line editor stays a line break.
    // endSheet deletes this very session, so no member may be touched after calling it.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || watched != parent())
            return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape) {
            endSheet(static_cast<QWidget*>(parent()), 0);
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            endSheet(static_cast<QWidget*>(parent()), 1);
            return true;
        }
        return false;
    }

private:
    Completion m_block;
    std::unique_ptr<ZRWindowController> m_sheetController;
};

// Looks at direct children only: a sheet opened over another sheet is its child, and its session
// must not be taken for that of the outer one.
ZRSheetSession* sessionOf(const QWidget* sheet)
{
    return sheet ? sheet->findChild<ZRSheetSession*>(QStringLiteral("zr-sheet-session"), Qt::FindDirectChildrenOnly)
                 : nullptr;
}

void begin(QWidget* sheet, QWidget* parent, Completion didEnd, std::function<void()> didShow,
    std::unique_ptr<ZRWindowController> controller)
{
    // A sheet already running is left as it is. The new callbacks are then dropped uncalled, and a
    // controller passed in is destroyed here.
    if (!sheet || sessionOf(sheet))
        return;
    // Reparenting replaces the window flags, so the old ones are passed on with Qt::Dialog added;
    // without it the sheet would be embedded in the parent instead of standing as a window of its
    // own. It also hides the widget, as does changing flags, so show() comes later.
    if (parent && sheet->parentWidget() != parent)
        sheet->setParent(parent, sheet->windowFlags() | Qt::Dialog);
    else if (!sheet->isWindow())
        sheet->setWindowFlags(sheet->windowFlags() | Qt::Dialog);
    // Modality takes effect when a window is shown, so it has to be set before show().
    sheet->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    auto* session = new ZRSheetSession(sheet, std::move(didEnd), std::move(controller));
    // A QDialog handles Return and Escape itself and reports through finished(), so it gets no
    // event filter. Any result other than Accepted ends the sheet with 0.
    if (auto* dialog = qobject_cast<QDialog*>(sheet)) {
        QObject::connect(dialog, &QDialog::finished, session, [dialog](int result) {
            endSheet(dialog, result == QDialog::Accepted ? 1 : 0);
        });
    } else {
        sheet->installEventFilter(session);
    }
    sheet->show();
    sheet->raise();
    sheet->activateWindow();
    if (didShow)
        didShow();
}

// Null when no window of the program is active, which makes the alert application-modal.
QWidget* alertWindow()
{
    QWidget* window = QApplication::activeWindow();
    return window && window->isVisible() ? window : nullptr;
}

// Runs on the main thread: at once there, queued from elsewhere (waiting for
// it when `wait` is set).
void onMainThread(std::function<void()> work, bool wait)
{
    // The thread check is also what keeps a waiting call from the main thread from deadlocking: a
    // blocking queued call to one's own thread would wait for itself.
    if (!qApp || QThread::currentThread() == qApp->thread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(qApp, std::move(work), wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

// Shows the alert over the active window and answers its code, the main loop
// running meanwhile.
int askAndWait(const QString& message, const QString& defaultButton, const QString& alternateButton,
    const QString& informativeText)
{
    // Starts as the alternate answer, so if no answer arrives the caller reads it as a refusal.
    int code = ZRAlertAlternateReturn;
    onMainThread(
        [&] {
            QEventLoop loop;
            // Quitting a loop that has not started has no effect, so an answer given before exec()
            // must skip it or the wait would not end. Capturing by reference works because
            // onMainThread returns here only after the work is done.
            bool ended = false;
            showAlert(message, defaultButton, alternateButton, {}, informativeText, alertWindow(), [&](int answer) {
                code = answer;
                ended = true;
                loop.quit();
            });
            if (!ended)
                loop.exec();
        },
        true);
    return code;
}

void tell(const QString& message, const QString& informativeText, const QString& button,
    std::function<void()> didEnd = {})
{
    // Captures by value: called from another thread, this function returns before the alert is
    // built, and its arguments are gone by then.
    onMainThread(
        [=] {
            showAlert(message, button.isEmpty() ? ui::localized("OK") : button, {}, {}, informativeText, alertWindow(),
                [didEnd](int) {
                    if (didEnd)
                        didEnd();
                });
        },
        false);
}

} // namespace

QMessageBox* showAlert(const QString& messageText, const QString& defaultButton, const QString& alternateButton,
    const QString& otherButton, const QString& informativeText, QWidget* window, Completion completion)
{
    return showAlert(messageText, defaultButton, alternateButton, otherButton, informativeText, nullptr, window,
        std::move(completion));
}

QMessageBox* showAlert(const QString& messageText, const QString& defaultButton, const QString& alternateButton,
    const QString& otherButton, const QString& informativeText, QWidget* accessoryView, QWidget* window,
    Completion completion)
{
    QHash<QAbstractButton*, int> codes;
    int escapeCode = 0;
    QMessageBox* box
        = buildAlert(messageText, defaultButton, alternateButton, otherButton, informativeText, window, codes, escapeCode);
    if (accessoryView)
        setAccessoryView(box, accessoryView);
    whenAlertEnds(box, std::move(codes), escapeCode, std::move(completion));
    // Opening waits for the main loop, so the completion cannot run before the caller has the
    // returned box. If the box is destroyed in the meantime, nothing is opened.
    QPointer<QMessageBox> guarded(box);
    QMetaObject::invokeMethod(
        box,
        [guarded] {
            if (guarded)
                guarded->open();
        },
        Qt::QueuedConnection);
    return box;
}

void showSuppressibleAlert(const QString& messageText, const QString& defaultButton, const QString& alternateButton,
    const QString& otherButton, const QString& informativeText, QWidget* window, const QString& suppressionDefaultsKey,
    const QString& suppressionText, bool suppressionChecked, Completion completion)
{
    if (suppressionDefaultsKey.isEmpty()) {
        showAlert(messageText, defaultButton, alternateButton, otherButton, informativeText, window,
            std::move(completion));
        return;
    }
    const auto defaults = ZRUserDefaults::standardUserDefaults();
    // A suppressed alert answers as the default button, on the calling thread and before this
    // function returns, whichever button was clicked when it was suppressed.
    if (defaults->boolForKey(suppressionDefaultsKey)) {
        if (completion)
            completion(ZRAlertDefaultReturn);
        return;
    }
    QHash<QAbstractButton*, int> codes;
    int escapeCode = 0;
    QMessageBox* box
        = buildAlert(messageText, defaultButton, alternateButton, otherButton, informativeText, window, codes, escapeCode);
    auto* suppressionBox = new QCheckBox(suppressionText);
    suppressionBox->setAccessibleName(suppressionText);
    suppressionBox->setChecked(suppressionChecked);
    box->setCheckBox(suppressionBox);
    ZRAlertReturnValue context{suppressionDefaultsKey, std::move(completion)};
    QPointer<QCheckBox> check(suppressionBox);
    // The box state is saved whatever the button, unchecked included, and before the callback,
    // which therefore already sees the new value. Starting with `suppressionChecked` true and
    // clicking the alternate button reports 0 now and 1 at once on the next call.
    whenAlertEnds(box, std::move(codes), escapeCode, [context = std::move(context), check](int code) {
        const auto standard = ZRUserDefaults::standardUserDefaults();
        standard->setBool(check && check->isChecked(), context.suppressionDefaultKey);
        standard->synchronize();
        if (context.block)
            context.block(code);
    });
    box->open();
}

QMessageBox* showErrorAlert(const ZRError& error, QWidget* window, std::function<void(bool retry)> didRetry)
{
    return showAlert(error.localizedDescription(), ui::localized("Retry"), ui::localized("Cancel"), {},
        error.localizedRecoverySuggestion(), window, [didRetry = std::move(didRetry)](int code) {
            if (didRetry)
                didRetry(code == ZRAlertDefaultReturn);
        });
}

void beginSheet(QWidget* sheet, QWidget* parent, Completion didEnd, std::function<void()> didShow)
{
    begin(sheet, parent, std::move(didEnd), std::move(didShow), nullptr);
}

void beginSheetForController(std::unique_ptr<ZRWindowController> controller, QWidget* parent, Completion didEnd)
{
    if (!controller)
        return;
    // Taken before the controller is moved into begin, since the pointer is empty afterwards. A
    // controller without a window is destroyed here and `didEnd` is not called.
    QWidget* sheet = controller->window();
    if (!sheet)
        return;
    begin(sheet, parent, std::move(didEnd), {}, std::move(controller));
}

void endSheet(QWidget* sheet, int returnCode)
{
    ZRSheetSession* session = sessionOf(sheet);
    if (!session)
        return;
    // The session is emptied and deleted before anything else happens. A nested endSheet, from
    // hiding or from the callback, finds no session and does nothing, so the callback runs once
    // and isSheetRunning is already false inside it.
    Completion block = session->takeBlock();
    std::unique_ptr<ZRWindowController> controller = session->takeController();
    sheet->removeEventFilter(session);
    delete session;
    sheet->hide();
    if (block)
        block(returnCode);
    // The controller may own the sheet, which may be the sender of the signal
    // that ended it: it goes once the main loop is back.
    if (controller)
        controller.release()->deleteLater();
}

bool isSheetRunning(const QWidget* sheet)
{
    return sessionOf(sheet) != nullptr;
}

void installAlertPresenters()
{
    // Mind the order of the strings: the hooks pass the informative text second, askAndWait takes
    // it last. Only the default button counts as yes; Escape counts as no if there is an alternate
    // button.
    const auto yes = [](const QString& message, const QString& informativeText, const QString& defaultButton,
                         const QString& alternateButton) {
        return askAndWait(message, defaultButton, alternateButton, informativeText) == ZRAlertDefaultReturn;
    };
    ZRWatchedFolderController::setAlertPresenter(yes);
    ZRImporter::setKeywordAlertPresenter(yes);
    ZRLibraryLocations::setSwitchAlertPresenter([yes](const ZRLibraryLocations::SwitchAlert& alert) {
        return yes(alert.messageText, alert.informativeText, alert.defaultButtonTitle, alert.alternateButtonTitle);
    });
    ZRNetworkStatusController::setAlertPresenter(
        [](const QString& message, const QString& informativeText) { tell(message, informativeText, {}); });
    ZRSimpleLibraryStoreCoordinator::setMigrationAlertPresenter(
        [](const QString& message, const QString& informativeText, const QString& button) {
            tell(message, informativeText, button);
        });
    ZRSQLiteDatabase::setIntegrityAlertPresenter(
        [](const QString& message, const QString& informativeText, const QString& button) {
            tell(message, informativeText, button);
        });
    ZROAuthController::setErrorAlertPresenter([](const ZRError& error) {
        tell(error.localizedDescription(), error.localizedRecoverySuggestion(), {});
    });
    ZROAuthController::setMessagePresenter(
        [](const QString& message, const QString& informativeText, std::function<void()> didEnd) {
            tell(message, informativeText, {}, std::move(didEnd));
        });
    // The alert stores the state of its box itself.
    zr::wos::setAccessAlertPresenter([](const zr::wos::AccessAlert& alert) {
        showSuppressibleAlert(alert.messageText, alert.buttonTitle, {}, {}, alert.informativeText, alertWindow(),
            ZRWOSWebserviceAccessDisabledKey, alert.suppressionTitle, false, {});
        return false;
    });
    // Does not block the importer: the answer comes later through `dismissed`, which gets true for
    // the alternate button and so for Escape too when that button exists.
    ZRImporterTomely2Library::setAlertPresenter(
        [](const ZRTomely2LibraryAlert& alert, std::function<void(bool alternate)> dismissed) {
            onMainThread(
                [=] {
                    showAlert(alert.message, alert.defaultButton, alert.alternateButton, {}, alert.informativeText,
                        alertWindow(), [dismissed](int code) {
                            if (dismissed)
                                dismissed(code == ZRAlertAlternateReturn);
                        });
                },
                false);
        });
}

} // namespace zr::alerts
