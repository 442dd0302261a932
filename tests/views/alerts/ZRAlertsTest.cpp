/*
 * Opens alerts and sheets inside the test process, answers them with synthetic clicks and keys,
 * and checks the code each callback receives. Plain alerts open later, from the main loop, so the
 * tests wait for them; suppressible alerts and sheets are open when the call returns and are
 * looked up at once. The codes are 1 for the default button, 0 for the alternate and -1 for the
 * other one. Suppression answers live in the shared user defaults and presenters are set for the
 * whole process, so what one test leaves there can change how a later one behaves.
 */
#include "ZRFoundation/views/alerts/ZRAlerts.h"

#include "ZRFoundation/controls/bases/ZRViewController.h"
#include "ZRFoundation/import/core/ZRImporter.h"
#include "ZRFoundation/import/oauth/ZROAuthController.h"
#include "ZRFoundation/search/wos/ZRSearchEngineWOS.h"
#include "platform/core/ZRError.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The alert open now, if any.
QMessageBox* openAlertBox()
{
    // Closed boxes may linger until their deferred deletion, so visibility decides and not mere
    // existence.
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box && box->isVisible())
            return box;
    }
    return nullptr;
}

// Runs the main loop until a box is visible, which a plain alert needs in order to open. The
// condition stores what it finds, so the result is null if the wait runs out.
QMessageBox* waitForAlertBox()
{
    QMessageBox* box = nullptr;
    zr::test::runMainLoopUntil([&] { return (box = openAlertBox()) != nullptr; });
    return box;
}

// Compares the whole button text and returns null if none matches, so a caller that clicks the
// result must name a button the alert has.
QAbstractButton* alertButtonTitled(QMessageBox* box, const QString& title)
{
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == title)
            return button;
    }
    return nullptr;
}

// The test loop leaves deferred deletions alone; objects let go with
// deleteLater go here.
bool deferredDeletesRun()
{
    // A null receiver with this event type carries out the pending deletions of all objects in
    // this thread. The function returns true so that it can stand first in a wait condition and
    // run on each pass.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return true;
}

// The events go straight to the widget, so it needs neither the focus nor an active window, and
// its handlers have run when this returns. The widget must survive the press, because the release
// is sent to it as well.
void pressKey(QWidget* widget, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// A visible window for alerts and sheets to attach to; it goes away with the test's scope.
struct AlertParent {
    QWidget window;
    AlertParent()
    {
        window.resize(400, 300);
        window.show();
    }
};

} // namespace

struct AlertAnswerCase {
    const char* press; // a button title, or "Return" / "Escape"
    const char* alternate;
    int expected;
};

// GoogleTest finds this by the type of its argument, so it has to stay in the same namespace as
// the struct. It makes a failing case readable by name.
void PrintTo(const AlertAnswerCase& c, std::ostream* out)
{
    *out << c.press << " with alternate '" << c.alternate << "'";
}

class AlertAnswers : public ::testing::TestWithParam<AlertAnswerCase> {};

// Follows an alert from the returned pointer through its opening and the answer to its deletion.
TEST_P(AlertAnswers, ReportTheCodeOfTheButtonChosen)
{
    const AlertAnswerCase c = GetParam();
    AlertParent parent;
    QList<int> codes;
    QMessageBox* returned = zr::alerts::showAlert(QStringLiteral("Delete the file?"), QStringLiteral("Delete"),
        QString::fromLatin1(c.alternate), QStringLiteral("Keep Both"), QStringLiteral("It goes to the trash."),
        &parent.window, [&](int code) { codes << code; });
    // Returned before it is shown.
    ASSERT_NE(returned, nullptr);
    EXPECT_FALSE(returned->isVisible());
    QMessageBox* box = waitForAlertBox();
    // The box that opens must be the very object that showAlert returned, so a caller can hold on
    // to that pointer from the start.
    ASSERT_EQ(box, returned);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->parentWidget(), &parent.window);
    // Turns null when the box is destroyed, which lets the wait below notice the deletion without
    // touching a dead object.
    QPointer<QMessageBox> guarded(box);
    const QString press = QString::fromLatin1(c.press);
    if (press == QLatin1String("Return"))
        pressKey(box, Qt::Key_Return);
    else if (press == QLatin1String("Escape"))
        pressKey(box, Qt::Key_Escape);
    else
        alertButtonTitled(box, press)->click();
    // Waits for both the answer and the end of the box. The deferred deletions run first in the
    // condition, since otherwise the guarded pointer would never turn null.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return deferredDeletesRun() && !codes.isEmpty() && guarded.isNull(); }));
    // Comparing with a list of one code also shows that the callback ran once.
    EXPECT_EQ(codes, QList<int>{c.expected});
}

// The last case has no alternate button: Escape then reports 1, as the default button does, even
// though a "Keep Both" button with code -1 is there.
INSTANTIATE_TEST_SUITE_P(Cases, AlertAnswers,
    ::testing::Values(AlertAnswerCase{"Delete", "Cancel", 1}, AlertAnswerCase{"Cancel", "Cancel", 0},
        AlertAnswerCase{"Keep Both", "Cancel", -1}, AlertAnswerCase{"Return", "Cancel", 1},
        AlertAnswerCase{"Escape", "Cancel", 0}, AlertAnswerCase{"Escape", "", 1}));

// The texts contain percent signs, format marks and tags, and must appear unchanged: nothing is
// substituted and no markup is rendered.
TEST(Alerts, ShowTheTextsAsTheyStandWithAccessibleButtons)
{
    AlertParent parent;
    zr::alerts::showAlert(QStringLiteral("50% of <b>%@</b> done"), QStringLiteral("OK"), QStringLiteral("Stop"), {},
        QStringLiteral("Still %@ and <i>%d</i> to go"), &parent.window, {});
    QMessageBox* box = waitForAlertBox();
    ASSERT_NE(box, nullptr);
    // These are the object names that QMessageBox gives its own labels. They are needed because
    // the text format that matters is the one on the label.
    auto* message = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_TRUE(message && informative);
    EXPECT_EQ(message->text(), QStringLiteral("50% of <b>%@</b> done"));
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    EXPECT_EQ(informative->text(), QStringLiteral("Still %@ and <i>%d</i> to go"));
    EXPECT_EQ(informative->textFormat(), Qt::PlainText);
    QStringList names;
    for (QAbstractButton* button : box->buttons())
        names << button->accessibleName();
    // The order of the buttons depends on the platform's style, so the names are sorted before
    // they are compared.
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("OK"), QStringLiteral("Stop")}));
    EXPECT_EQ(box->buttons().size(), 2); // no other button asked for
    box->reject();
}

TEST(Alerts, PutTheAccessoryViewBetweenTheTextsAndTheButtons)
{
    AlertParent parent;
    // Made without a parent; the alert takes it into its own widget tree, as isAncestorOf checks
    // below.
    auto* accessory = new QLabel(QStringLiteral("accessory"));
    zr::alerts::showAlert(QStringLiteral("Message"), QStringLiteral("OK"), {}, {}, QStringLiteral("Informative"),
        accessory, &parent.window, {});
    QMessageBox* box = waitForAlertBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isAncestorOf(accessory));
    // Positions mean something only after the box has been laid out, so the test waits until the
    // accessory is visible.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return accessory->isVisible(); }));
    auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    auto* buttons = box->findChild<QDialogButtonBox*>();
    // All three positions are mapped to the box, since the widgets may sit in different parents. y
    // grows downwards, so the accessory must have a larger value than the informative text and a
    // smaller one than the buttons.
    const int accessoryY = accessory->mapTo(box, QPoint(0, 0)).y();
    EXPECT_GT(accessoryY, informative->mapTo(box, QPoint(0, 0)).y());
    EXPECT_LT(accessoryY, buttons->mapTo(box, QPoint(0, 0)).y());
    box->reject();
}

// The error's description becomes the message and its recovery text the informative text; the
// callback gets true for Retry and false for Cancel.
TEST(ErrorAlerts, RetryOnlyForTheRetryButton)
{
    AlertParent parent;
    const ZRError error = ZRError::errorWithSender(QStringLiteral("ZRDownload"), 3,
        QStringLiteral("The download failed."), {}, QStringLiteral("Check the connection."));
    for (const auto& [title, expected] : {std::pair{"Retry", true}, std::pair{"Cancel", false}}) {
        QList<bool> answers;
        zr::alerts::showErrorAlert(error, &parent.window, [&](bool retry) { answers << retry; });
        QMessageBox* box = waitForAlertBox();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), QStringLiteral("The download failed."));
        EXPECT_EQ(box->informativeText(), QStringLiteral("Check the connection."));
        alertButtonTitled(box, QString::fromLatin1(title))->click();
        ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return !answers.isEmpty(); }));
        EXPECT_EQ(answers, QList<bool>{expected}) << title;
        // The old box must be gone before the next round, or waitForAlertBox could return it in
        // place of the new one.
        ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return openAlertBox() == nullptr; }));
    }
}

// Goes through the life of one key: a stored NO still shows the alert, a stored YES answers in its
// place. The key must not hold YES when the test starts.
TEST(SuppressibleAlerts, StoreTheBoxAndAnswerAtOnceOnceSuppressed)
{
    AlertParent parent;
    const QString key = QStringLiteral("zr_test_suppress_delete_alert");
    const auto defaults = ZRUserDefaults::standardUserDefaults();
    QList<int> codes;
    const auto show = [&](bool checked) {
        zr::alerts::showSuppressibleAlert(QStringLiteral("Delete?"), QStringLiteral("Delete"), QStringLiteral("Cancel"),
            {}, QStringLiteral("For good."), &parent.window, key, QStringLiteral("Do not ask again"), checked,
            [&](int code) { codes << code; });
    };

    // Unticked, the alternate button: NO stored, 0 reported. The alert is open
    // when the call returns.
    show(false);
    // Looked up without running the loop, which is how the test shows that this kind of alert
    // opens inside the call.
    QMessageBox* box = openAlertBox();
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->checkBox(), nullptr);
    EXPECT_EQ(box->checkBox()->text(), QStringLiteral("Do not ask again"));
    EXPECT_FALSE(box->checkBox()->isChecked());
    alertButtonTitled(box, QStringLiteral("Cancel"))->click();
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return codes.size() == 1; }));
    EXPECT_EQ(codes.last(), 0);
    // A valid object shows that a value was written at all; the next check shows that this value
    // is NO.
    EXPECT_TRUE(defaults->objectForKey(key).isValid());
    EXPECT_FALSE(defaults->boolForKey(key));

    // Ticked by the user, the default button: YES stored and written out.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return openAlertBox() == nullptr; }));
    show(false);
    box = openAlertBox();
    ASSERT_NE(box, nullptr);
    // The click ticks the box because the alert was shown with it unticked, the stored NO
    // notwithstanding.
    box->checkBox()->click();
    pressKey(box, Qt::Key_Return);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return codes.size() == 2; }));
    EXPECT_EQ(codes.last(), 1);
    // Reads the file through a new object, so a value held just in the shared defaults would not
    // pass.
    EXPECT_TRUE(ZRUserDefaults(ZRUserDefaults::standardUserDefaultsPath()).boolForKey(key));

    // Suppressed: nothing shown, 1 at once.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return openAlertBox() == nullptr; }));
    show(false);
    // The loop has not run since show(), so the third code came from inside the call.
    EXPECT_EQ(codes.size(), 3);
    EXPECT_EQ(codes.last(), 1);
    // A box that had merely been queued would open during this time, so finding none afterwards
    // means that none was on its way.
    zr::test::runMainLoopFor(50ms);
    EXPECT_EQ(openAlertBox(), nullptr);
}

// A box ticked from the start stores YES even when the alert is dismissed with reject(). With an
// empty key, the title and the ticked state are ignored: the alert has no box and opens later,
// like showAlert.
TEST(SuppressibleAlerts, StartTickedWhenAskedAndWithoutAKeyArePlain)
{
    AlertParent parent;
    zr::alerts::showSuppressibleAlert(QStringLiteral("Go?"), QStringLiteral("Go"), {}, {}, {}, &parent.window,
        QStringLiteral("zr_test_ticked"), QStringLiteral("Always"), true, {});
    QMessageBox* box = openAlertBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->checkBox()->isChecked());
    box->reject();
    ASSERT_TRUE(zr::test::runMainLoopUntil([] { return openAlertBox() == nullptr; }));
    EXPECT_TRUE(ZRUserDefaults::standardUserDefaults()->boolForKey(QStringLiteral("zr_test_ticked")));

    QList<int> codes;
    zr::alerts::showSuppressibleAlert(QStringLiteral("Go?"), QStringLiteral("Go"), {}, {}, {}, &parent.window, {},
        QStringLiteral("Always"), true, [&](int code) { codes << code; });
    EXPECT_EQ(openAlertBox(), nullptr); // a plain alert opens from the main loop
    box = waitForAlertBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->checkBox(), nullptr);
    // Just one button title was given, so the first button is the default one and reports 1.
    box->buttons().first()->click();
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return codes == QList<int>{1}; }));
}

// Both callbacks run inside the calls to beginSheet and endSheet, which is why the events are
// checked without running the main loop.
TEST(Sheets, CallTheShowCallbackAtOnceAndTheEndCallbackWithTheCode)
{
    AlertParent parent;
    // Made without a parent or window flags; beginSheet is what turns it into a window-modal
    // window over the parent.
    QWidget* sheet = new QWidget;
    QStringList events;
    zr::alerts::beginSheet(sheet, &parent.window, [&](int code) { events << QStringLiteral("end %1").arg(code); },
        [&] { events << QStringLiteral("shown"); });
    EXPECT_EQ(events, QStringList{QStringLiteral("shown")});
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->isWindow());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(zr::alerts::isSheetRunning(sheet));
    zr::alerts::endSheet(sheet, 7);
    EXPECT_EQ(events, (QStringList{QStringLiteral("shown"), QStringLiteral("end 7")}));
    // The sheet is hidden and no longer running but still exists, so it can be asked about and
    // ended a second time.
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(zr::alerts::isSheetRunning(sheet));
    zr::alerts::endSheet(sheet, 8); // ended already: nothing
    EXPECT_EQ(events.size(), 2);
}

// dialog chooses between a QDialog with its own OK and Cancel buttons and a bare QWidget; expected
// is the code the end callback must get.
struct SheetKeyCase {
    bool dialog;
    int key;
    int expected;
};

void PrintTo(const SheetKeyCase& c, std::ostream* out)
{
    *out << (c.dialog ? "dialog" : "widget") << " key " << c.key;
}

class SheetKeys : public ::testing::TestWithParam<SheetKeyCase> {};

// A QDialog brings its own answer to Return and Escape, a bare QWidget has none. Either way the
// sheet must end with 1 or 0 and be hidden.
TEST_P(SheetKeys, ReturnAndEscapeEndTheSheet)
{
    const SheetKeyCase c = GetParam();
    AlertParent parent;
    QWidget* sheet = nullptr;
    if (c.dialog) {
        auto* dialog = new QDialog;
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
        // A QDialogButtonBox only emits signals, so these connections are what let the buttons end
        // the dialog, with 1 for accept and 0 for reject. The default button is the one that
        // Return presses.
        QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
        buttons->button(QDialogButtonBox::Ok)->setDefault(true);
        sheet = dialog;
    } else {
        sheet = new QWidget;
    }
    QList<int> codes;
    zr::alerts::beginSheet(sheet, &parent.window, [&](int code) { codes << code; });
    pressKey(sheet, c.key);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return !codes.isEmpty(); }));
    EXPECT_EQ(codes, QList<int>{c.expected});
    EXPECT_FALSE(sheet->isVisible());
    // Ending the sheet does not delete it here; the test still owns it.
    delete sheet;
}

// The bare widget is also tried with Qt::Key_Enter, the key on the number pad, which Qt reports
// apart from Key_Return.
INSTANTIATE_TEST_SUITE_P(Cases, SheetKeys,
    ::testing::Values(SheetKeyCase{true, Qt::Key_Return, 1}, SheetKeyCase{true, Qt::Key_Escape, 0},
        SheetKeyCase{false, Qt::Key_Return, 1}, SheetKeyCase{false, Qt::Key_Enter, 1},
        SheetKeyCase{false, Qt::Key_Escape, 0}));

// The caller gives the controller away, so the running sheet has to keep it alive, through the end
// callback, and let it go afterwards.
TEST(Sheets, AControllersSheetKeepsTheControllerUntilItsEnd)
{
    AlertParent parent;
    auto* window = new QWidget;
    auto controller = std::make_unique<ZRWindowController>(window);
    // Taken before the move below, after which the unique_ptr is empty. The raw window pointer
    // stays usable as the handle for endSheet.
    QPointer<ZRWindowController> watched(controller.get());
    QList<int> codes;
    bool controllerAliveAtCallback = false;
    zr::alerts::beginSheetForController(std::move(controller), &parent.window, [&](int code) {
        codes << code;
        controllerAliveAtCallback = !watched.isNull();
    });
    EXPECT_TRUE(window->isVisible());
    // Gives the loop a chance to run, so that a controller dropped after the start of the sheet
    // would be noticed.
    zr::test::runMainLoopFor(20ms);
    EXPECT_FALSE(watched.isNull());
    zr::alerts::endSheet(window, 0);
    EXPECT_EQ(codes, QList<int>{0});
    EXPECT_TRUE(controllerAliveAtCallback);
    // The controller may go by way of deleteLater, so the deferred deletions are run on each pass
    // of the wait.
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return deferredDeletesRun() && watched.isNull(); }));
}

// The keyword question holds its caller until it is answered and returns the answer. The sign-in
// message returns at once and reports its end through a callback.
TEST(AlertPresenters, AnswerTheFrameworksQuestionsThroughAlerts)
{
    AlertParent parent;
    parent.window.activateWindow();
    zr::alerts::installAlertPresenters();
    for (const auto& [title, expected] : {std::pair{"Import", true}, std::pair{"Don't Import", false}}) {
        QString shownMessage;
        // Scheduled before the question is asked, because presentKeywordAlert does not return
        // until a button is clicked; the timer fires in the loop that runs meanwhile. The
        // references stay valid for the same reason, and the title becomes a QString of the
        // lambda's own.
        QTimer::singleShot(0, [&, title = QString::fromLatin1(title)] {
            QMessageBox* box = waitForAlertBox();
            ASSERT_NE(box, nullptr);
            shownMessage = box->text();
            alertButtonTitled(box, title)->click();
        });
        const bool answer = ZRImporter::presentKeywordAlert(QStringLiteral("Import keywords?"),
            QStringLiteral("They become tags."), QStringLiteral("Import"), QStringLiteral("Don't Import"));
        EXPECT_EQ(answer, expected) << title;
        EXPECT_EQ(shownMessage, QStringLiteral("Import keywords?"));
        ASSERT_TRUE(zr::test::runMainLoopUntil([] { return openAlertBox() == nullptr; }));
    }

    bool ended = false;
    ZROAuthController::presentMessage(QStringLiteral("Signed in."), QStringLiteral("Welcome back."), [&] { ended = true; });
    QMessageBox* box = waitForAlertBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->informativeText(), QStringLiteral("Welcome back."));
    // Still false while the box is open: the callback belongs to the answer and not to the
    // showing.
    EXPECT_FALSE(ended);
    pressKey(box, Qt::Key_Return);
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return ended; }));

    // The presenters are static, so they are cleared to keep later tests from opening alerts
    // through them.
    ZRImporter::setKeywordAlertPresenter({});
    ZROAuthController::setMessagePresenter({});
}

TEST(AlertPresenters, TheCitationIndexAccessAlertOffersToStayHidden)
{
    AlertParent parent;
    parent.window.activateWindow();
    zr::alerts::installAlertPresenters();
    const auto defaults = ZRUserDefaults::standardUserDefaults();
    // Clears the stored answer, since a YES left under this key would keep the alert from opening.
    defaults->setObject(QVariant(), ZRWOSWebserviceAccessDisabledKey);
    // Fetched after installAlertPresenters, which is what puts it in place.
    const zr::wos::AccessAlertPresenter presenter = zr::wos::accessAlertPresenter();
    ASSERT_TRUE(presenter);
    const zr::wos::AccessAlert alert{QStringLiteral("Your institution has not configured Web of Science for use with Tomely"),
        QStringLiteral("Ask your librarian."), QStringLiteral("OK"), QStringLiteral("Do not show again")};
    // The alert keeps the box's state itself.
    EXPECT_FALSE(presenter(alert));
    // The presenter has already returned, so its result cannot carry the user's choice; the choice
    // is read from the defaults further down.
    QMessageBox* box = waitForAlertBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), alert.messageText);
    EXPECT_EQ(box->informativeText(), alert.informativeText);
    ASSERT_NE(alertButtonTitled(box, QStringLiteral("OK")), nullptr);
    ASSERT_NE(box->checkBox(), nullptr);
    EXPECT_EQ(box->checkBox()->text(), alert.suppressionTitle);
    EXPECT_FALSE(box->checkBox()->isChecked());
    box->checkBox()->click();
    pressKey(box, Qt::Key_Return);
    // The stored YES is the sign that the answer was taken in, so the test waits for it before it
    // tries the alert again.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return defaults->boolForKey(ZRWOSWebserviceAccessDisabledKey); }));
    ASSERT_TRUE(zr::test::runMainLoopUntil([] { return openAlertBox() == nullptr; }));
    // Suppressed, it is not shown again.
    presenter(alert);
    zr::test::runMainLoopFor(50ms);
    EXPECT_EQ(openAlertBox(), nullptr);
    // Puts the shared key and the presenter back to empty, so that the suppression does not reach
    // other tests.
    defaults->setObject(QVariant(), ZRWOSWebserviceAccessDisabledKey);
    zr::wos::setAccessAlertPresenter({});
}
