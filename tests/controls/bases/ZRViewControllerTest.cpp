/*
 * Exercises the controllers that build their views from registered layouts, along with the
 * titlebar accessory window, cell views taken from layouts and error recovery options. A
 * controller derives a layout name from its class name, asks the shared registry for the objects
 * on the first view() call, keeps them, and then runs its two loading hooks. The registry, the
 * notification center, the URL opener and the environment are shared by the whole process, so a
 * test that changes one of them undoes it before it ends.
 */
#include "ZRFoundation/controls/bases/ZRViewController.h"
#include "ZRFoundation/controls/bases/ZRAccessoryViewWindow.h"
#include "ZRFoundation/controls/bases/ZRCellViewLoading.h"
#include "ZRFoundation/controls/bases/ZRErrorRecoveryOptions.h"

#include "platform/notifications/ZRNotificationCenter.h"
#include "tests/support/TestSupport.h"

#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Records the loading hooks in the order they run. Q_OBJECT on classes declared in a .cpp file
// needs the .moc include at the end of the file.
class ZRPredicateEditor : public ZRViewController {
    Q_OBJECT
public:
    QStringList calls;
    using ZRViewController::ZRViewController;
    void registerForNotifications() override { calls.append(QStringLiteral("notifications")); }
    void restoreStateFromPreferences() override { calls.append(QStringLiteral("restore")); }
};

// Has the marker word in capitals and in the middle of the name, to show that the cut ignores case
// and drops what follows.
class ZRRulesCONTROLLERWindow : public ZRViewController {
    Q_OBJECT
public:
    using ZRViewController::ZRViewController;
};

class ZRLabelPickerController : public ZRWindowController {
    Q_OBJECT
public:
    using ZRWindowController::ZRWindowController;
};

// A subclass of QLabel, so that a search for QLabel may accept it while a search for this class
// must refuse a plain QLabel.
class ZRTitleCellView : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
};

} // namespace

TEST(ViewController, TheLayoutNameIsTheClassNameCutBeforeController)
{
    // The name is cut where "controller" starts, in any case, and the rest goes too:
    // ZRRulesCONTROLLERWindow gives ZRRules, without Window. A name without the word stays whole,
    // and one that is nothing but the word gives an empty name.
    const struct {
        const char* className;
        const char* nib;
    } cases[] = {
        {"ZRPredicateEditor", "ZRPredicateEditor"},
        {"ZRPredicateEditorController", "ZRPredicateEditor"},
        {"ZRRulesCONTROLLERWindow", "ZRRules"},
        {"ZRcontrollerThing", "ZR"},
        {"Controller", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZRViewController::nibNameForClassName(QLatin1String(c.className)), QLatin1String(c.nib))
            << c.className;
    EXPECT_EQ(ZRPredicateEditor().defaultNibName(), QStringLiteral("ZRPredicateEditor"));
    EXPECT_EQ(ZRRulesCONTROLLERWindow().defaultNibName(), QStringLiteral("ZRRules"));
    EXPECT_EQ(ZRLabelPickerController().defaultNibName(), QStringLiteral("ZRLabelPicker"));
}

TEST(ViewController, LoadingTheLayoutRegistersForNotificationsThenRestoresState)
{
    // Registered under the editor's default name, so the editor finds it without being told a
    // layout name.
    ZRLayoutRegistry::shared().registerLayout(QStringLiteral("ZRPredicateEditor"),
        [](QObject*) -> QList<QObject*> { return {new QLabel(QStringLiteral("rules"))}; });
    ZRPredicateEditor editor;
    EXPECT_FALSE(editor.isViewLoaded());
    // The first view() call does the loading; until then isViewLoaded() is false. Both hooks have
    // run by the time it returns, and a second call gives the same label without running them
    // again.
    auto* view = qobject_cast<QLabel*>(editor.view());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->text(), QStringLiteral("rules"));
    EXPECT_EQ(editor.calls, (QStringList{QStringLiteral("notifications"), QStringLiteral("restore")}));
    EXPECT_EQ(editor.view(), view) << "built once";
    EXPECT_EQ(editor.calls.size(), 2);
    ZRLayoutRegistry::shared().unregisterLayout(QStringLiteral("ZRPredicateEditor"));

    // With no such layout there is no view, and the hooks must not run, since they would work on
    // views that were never built.
    ZRPredicateEditor other(nullptr, QStringLiteral("NoSuchLayout"));
    EXPECT_EQ(other.view(), nullptr);
    EXPECT_TRUE(other.calls.isEmpty());
}

TEST(ViewController, TheControllerKeepsWhatItsLayoutBuilt)
{
    QPointer<QWidget> view, extra;
    QPointer<QObject> helper;
    // The factory stores what it builds in QPointers, which turn null when an object is deleted,
    // so the test can follow each lifetime. The plain QObject comes first in the list, so the view
    // is the first widget and not the first object.
    ZRLayoutRegistry::shared().registerLayout(QStringLiteral("Picker"), [&](QObject*) -> QList<QObject*> {
        helper = new QObject;
        view = new QLabel(QStringLiteral("view"));
        extra = new QLabel(QStringLiteral("extra"));
        return {helper, view, extra};
    });
    // Lives outside the scope below, so the view's new parent outlasts the controller.
    QWidget window;
    {
        ZRViewController controller(nullptr, QStringLiteral("Picker"));
        EXPECT_EQ(controller.view(), view);
        EXPECT_EQ(helper->parent(), &controller);
        // Reparenting is what passes ownership on: the controller must leave a view with a parent
        // window alone, or the window would lose its content.
        view->setParent(&window); // shown in a window, which owns it now
    }
    EXPECT_TRUE(helper.isNull());
    EXPECT_TRUE(extra.isNull()) << "the layout's other widget went with the controller";
    EXPECT_FALSE(view.isNull()) << "the window keeps the view it holds";
    {
        // The factory runs again and points the same QPointers at new objects. This view is never
        // put in a window, so the controller has to delete it.
        ZRViewController controller(nullptr, QStringLiteral("Picker"));
        ASSERT_NE(controller.view(), nullptr);
    }
    EXPECT_TRUE(view.isNull()) << "a view in no window goes with its controller";
    ZRLayoutRegistry::shared().unregisterLayout(QStringLiteral("Picker"));
}

TEST(ViewController, TheDelegateIsWeakInViewControllersAndPlainInWindowControllers)
{
    auto* delegate = new QObject;
    ZRViewController view(delegate);
    ZRWindowController window(delegate);
    EXPECT_EQ(view.delegate(), delegate);
    delete delegate;
    EXPECT_EQ(view.delegate(), nullptr);
    // Only the pointer's value is compared; the deleted object is not touched.
    EXPECT_NE(window.delegate(), nullptr) << "an unretained delegate is not cleared when it goes";
    // Cleared by hand so that the window controller is not destroyed while holding a dead address.
    window.setDelegate(nullptr);
}

TEST(ViewController, TeardownRemovesObserversAndCancelsDelayedCalls)
{
    int notified = 0;
    int delayed = 0;
    const QString name = QStringLiteral("ZRTestViewControllerNotification");
    {
        ZRViewController controller;
        ZRNotificationCenter::defaultCenter().addObserver(
            &controller, name, {}, [&](const ZRNotification&) { ++notified; });
        controller.delayedCalls().perform(0.01, [&] { ++delayed; });
        controller.delayedCalls().perform(0.02, [&] { ++delayed; });
        EXPECT_EQ(controller.delayedCalls().pendingCount(), 2);
        // Delivery happens inside post(), so the count can be checked without running the main
        // loop.
        ZRNotificationCenter::defaultCenter().post(name);
        EXPECT_EQ(notified, 1);
    }
    // From here on the controller is gone. An observer left registered would raise notified to 2,
    // and a delayed call left pending could run during the 100 ms of main loop.
    ZRNotificationCenter::defaultCenter().post(name);
    zr::test::runMainLoopFor(100ms);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(delayed, 0);

    ZRWindowController window(new QWidget);
    // Neither cancelled call has counted, so delayed can reach 1 only through this one. It shows
    // that window controllers offer delayed calls too.
    window.delayedCalls().perform(0, [&] { ++delayed; });
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return delayed == 1; }));
}

TEST(AccessoryViewWindow, TheAccessorySitsAtTheTopRightAndIsReplaced)
{
    ZRAccessoryViewWindow window;
    window.resize(400, 300);
    // Qt holds back the resize event of a hidden widget until it is shown, so the window is shown
    // before the later resize is checked.
    window.show();
    auto* first = new QLabel(QStringLiteral("first"));
    first->resize(80, 20);
    window.setTitlebarAccessoryView(first);
    EXPECT_EQ(first->parentWidget(), &window);
    // The accessory keeps its size and ends 30 points short of the right edge: x is 290 in a
    // window 400 wide, and 390 once it is 500 wide.
    EXPECT_EQ(first->geometry(), QRect(400 - 80 - 30, 0, 80, 20));
    window.resize(500, 300);
    EXPECT_EQ(first->geometry(), QRect(500 - 80 - 30, 0, 80, 20)) << "it follows the window's width";

    // A QPointer, because the window deletes the old accessory during the replacing call; the
    // plain pointer must not be used after that.
    QPointer<QLabel> replaced = first;
    auto* second = new QLabel(QStringLiteral("second"));
    second->resize(40, 10);
    window.setTitlebarAccessoryView(second);
    EXPECT_TRUE(replaced.isNull()) << "the old accessory left the window";
    EXPECT_EQ(window.titlebarAccessoryView(), second);
    EXPECT_EQ(second->geometry(), QRect(500 - 40 - 30, 0, 40, 10));

    QPointer<QLabel> last = second;
    // Passing null takes the accessory away and deletes it, leaving no label among the window's
    // children.
    window.setTitlebarAccessoryView(nullptr);
    EXPECT_TRUE(last.isNull());
    EXPECT_EQ(window.titlebarAccessoryView(), nullptr);
    EXPECT_TRUE(window.findChildren<QLabel*>().isEmpty());
}

TEST(CellViewLoading, TheFirstObjectOfTheClassIsTheCellView)
{
    // The plain QObject must be skipped and "one" chosen over "two", so list order decides between
    // objects that match.
    ZRLayoutRegistry::shared().registerLayout(QStringLiteral("TitleCell"), [](QObject*) -> QList<QObject*> {
        return {new QObject, new ZRTitleCellView(QStringLiteral("one")), new ZRTitleCellView(QStringLiteral("two"))};
    });
    ZRLayoutRegistry::shared().registerLayout(
        QStringLiteral("PlainCell"), [](QObject*) -> QList<QObject*> { return {new QLabel(QStringLiteral("plain"))}; });
    // The caller owns the returned cell view, hence the unique_ptr.
    std::unique_ptr<ZRTitleCellView> cell(cellViewFromLayout<ZRTitleCellView>(QStringLiteral("TitleCell"), nullptr));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text(), QStringLiteral("one"));
    std::unique_ptr<QLabel> label(cellViewFromLayout<QLabel>(QStringLiteral("TitleCell"), nullptr));
    ASSERT_NE(label, nullptr) << "a subclass counts";
    // A plain QLabel is not a ZRTitleCellView, so a layout without a match gives null, just like a
    // layout name that is not registered.
    EXPECT_EQ(cellViewFromLayout<ZRTitleCellView>(QStringLiteral("PlainCell"), nullptr), nullptr);
    EXPECT_EQ(cellViewFromLayout<ZRTitleCellView>(QStringLiteral("Missing"), nullptr), nullptr);
    ZRLayoutRegistry::shared().unregisterLayout(QStringLiteral("TitleCell"));
    ZRLayoutRegistry::shared().unregisterLayout(QStringLiteral("PlainCell"));
}

TEST(ErrorRecoveryOptions, OKDoesNothingAndAnEmptyTitleAddsNone)
{
    ZRErrorRecoveryOptions options;
    // A null and an empty title are both refused, so no blank button can appear in titles().
    options.addOKOptionWithTitle(QString());
    options.addOKOptionWithTitle(QStringLiteral(""));
    EXPECT_EQ(options.count(), 0);
    options.addOKOption();
    EXPECT_EQ(options.titles(), QStringList{QStringLiteral("OK")});
    EXPECT_FALSE(options.attemptRecovery(0)) << "nothing was recovered";
    // With one option in the list, index 5 is out of range; it reports failure like the OK option
    // does.
    EXPECT_FALSE(options.attemptRecovery(5));
}

TEST(ErrorRecoveryOptions, ContactSupportMailsTheConfiguredAddress)
{
    QList<QUrl> opened;
    bool answer = true;
    // The opener replaces the real one for the whole process. It records each URL and returns the
    // answer that attemptRecovery() passes on as its result.
    ZRErrorRecoveryOptions::setOpener([&](const QUrl& url) {
        opened.append(url);
        return answer;
    });
    qputenv("TOMELY_SUPPORT_EMAIL", "help@example.org");
    ZRErrorRecoveryOptions options;
    options.addContactSupportOption();
    EXPECT_EQ(options.titles(), QStringList{QStringLiteral("Contact Support")});
    EXPECT_TRUE(options.attemptRecovery(0));
    // The second attempt still calls the opener, which is why two equal URLs are expected although
    // only the first attempt succeeded.
    answer = false;
    EXPECT_FALSE(options.attemptRecovery(0)) << "the desktop could not open it";
    EXPECT_EQ(opened,
        (QList<QUrl>{
            QUrl(QStringLiteral("mailto:help@example.org")), QUrl(QStringLiteral("mailto:help@example.org"))}));
    qunsetenv("TOMELY_SUPPORT_EMAIL");
    // The lambda refers to locals of this test, so it has to be dropped before they go out of
    // scope.
    ZRErrorRecoveryOptions::setOpener({});
}

#include "ZRViewControllerTest.moc"
