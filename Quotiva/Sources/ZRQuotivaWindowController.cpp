/*
 * Runs the citation search window: opening and hiding it, its search field, its stack of lists,
 * its status bars, and the actions sent to the document's handler. Opening is split in two:
 * showSearchWindow reopens the indexes on a worker thread, then finishShowingSearchWindow picks
 * the handler and the first list on the main thread. Typed text, list notifications and handler
 * changes meet in updateCurrentList, which reloads the current list and fits the window to it.
 * Keys become command names and then handle methods; row actions arrive through actionTable. The
 * current list must be in the stack before it is made current, because the layout counts positions
 * from it.
 */
#include "Quotiva/Sources/ZRQuotivaWindowController.h"

#include "Quotiva/Sources/ZRActionListController.h"
#include "Quotiva/Sources/ZRBox.h"
#include "Quotiva/Sources/ZRDocActionListController.h"
#include "Quotiva/Sources/ZRListController.h"
#include "Quotiva/Sources/ZRPanel.h"
#include "Quotiva/Sources/ZRQListItem.h"
#include "Quotiva/Sources/ZRResultListController.h"
#include "Quotiva/Sources/ZRTokenBar.h"

#include "ZRFoundation/citations/styles/ZRCitationFormatter.h"
#include "ZRFoundation/citations/styles/ZRPublicationStyle.h"
#include "ZRFoundation/fulltext/ZRSpotlightController.h"
#include "ZRFoundation/manuscripts/engine/ZRAppHandler.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRBookmark.h"
#include "ZRFoundation/views/extensions/ZRLibraryRecoveryOptions.h"
#include "ZRFoundation/views/pasteboard/ZRPasteboardWriters.h"
#include "platform/core/ZRLog.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"
#include "platform/pasteboard/ZRPasteboard.h"
#include "platform/pdf/ZRPDFPageImage.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextCursor>

namespace {

// The saved top-left corner; none for a text that is no point or lies
// beyond any desktop (the defaults file may come from anywhere).
std::optional<QPoint> quotivaSavedTopLeft(const QString& text)
{
    // The distance check comes before the conversion to whole pixels, so a point with an x of
    // 2000000 is refused instead of placing the window far away.
    const std::optional<QPointF> point = ZRBookmark::pointFromString(text);
    constexpr double farthest = 1e6;
    if (!point || std::abs(point->x()) > farthest || std::abs(point->y()) > farthest)
        return std::nullopt;
    return point->toPoint();
}

QList<QRect> quotivaAvailableAreas()
{
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens())
        areas.append(screen->availableGeometry());
    return areas;
}

// Fades a view in from transparent, as a list appears in the list box.
// A list's rows draw on the list box's white: the panel is translucent, so
// what no widget fills stays see-through.
void quotivaPrepareListView(ZRListController* list)
{
    ZRListView* rows = list->listView();
    QPalette palette = rows->palette();
    palette.setColor(QPalette::Window, Qt::white);
    rows->setPalette(palette);
    rows->setAutoFillBackground(true);
    // A scroll area paints through its viewport, a widget of its own, so the rows' white alone
    // would leave the space below a short list see-through.
    if (auto* area = qobject_cast<QScrollArea*>(list->view())) {
        area->viewport()->setPalette(palette);
        area->viewport()->setAutoFillBackground(true);
    }
}

void quotivaFadeIn(QWidget* view)
{
    auto* effect = new QGraphicsOpacityEffect(view);
    effect->setOpacity(0);
    view->setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", view);
    fade->setDuration(200);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    // The effect is taken off at the end because a view with a graphics effect is drawn through an
    // off-screen picture at each repaint. Setting none also deletes the effect, which the view
    // owns.
    QObject::connect(fade, &QPropertyAnimation::finished, view, [view] { view->setGraphicsEffect(nullptr); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

using ZRWindowCommandHandler = bool (ZRQuotivaWindowController::*)();

// Handlers by name: "handle" and the command without its colon, first letter
// in upper case.
const QHash<QByteArray, ZRWindowCommandHandler>& quotivaCommandHandlers()
{
    // Built once, on the first command, and shared afterwards. A command without an entry here is
    // reported as not handled.
    static const QHash<QByteArray, ZRWindowCommandHandler> handlers = {
        {"handleMoveUp", &ZRQuotivaWindowController::handleMoveUp},
        {"handleMoveDown", &ZRQuotivaWindowController::handleMoveDown},
        {"handleMoveLeft", &ZRQuotivaWindowController::handleMoveLeft},
        {"handleMoveRight", &ZRQuotivaWindowController::handleMoveRight},
        {"handleInsertNewline", &ZRQuotivaWindowController::handleInsertNewline},
        {"handleInsertNewlineIgnoringFieldEditor", &ZRQuotivaWindowController::handleInsertNewlineIgnoringFieldEditor},
        {"handleCancelOperation", &ZRQuotivaWindowController::handleCancelOperation},
    };
    return handlers;
}

} // namespace

// --- ZRAppHandlerObserver

ZRAppHandlerObserver::ZRAppHandlerObserver(std::shared_ptr<ZRAppHandler> handler, QObject* parent)
    : QObject(parent)
    , m_handler(std::move(handler))
{
    // Without a handler the object stays idle: no observer is registered and the signal is not
    // sent.
    if (!m_handler)
        return;
    // The handler sets its properties on its own threads; the change reaches
    // the window on the main thread, queued.
    m_identifier = m_handler->addActivityObserver([this](const QString& keyPath) {
        // The status text is the document action list's to follow.
        if (keyPath == QLatin1String("modificationStatusString"))
            return;
        // Posting to this object also ties the call to its life: Qt drops queued calls whose
        // receiver has been destroyed, so a change reported by a former handler does not reach a
        // window that has moved on to the next one.
        QMetaObject::invokeMethod(
            this, [this, keyPath] { emit appHandlerActivityDidChange(keyPath); }, Qt::QueuedConnection);
    });
}

ZRAppHandlerObserver::~ZRAppHandlerObserver()
{
    invalidate();
}

void ZRAppHandlerObserver::invalidate()
{
    // Can be called repeatedly: the identifier goes to 0 and the handler is released, so the
    // destructor finds nothing left to remove after an earlier call.
    if (m_handler && m_identifier)
        m_handler->removeActivityObserver(m_identifier);
    m_identifier = 0;
    m_handler.reset();
}

// --- ZRQuickLookPanel

ZRQuickLookPanel::ZRQuickLookPanel()
    : QLabel(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("QuotivaQuickLook"));
    setWindowTitle(QStringLiteral("Quotiva Preview"));
    setAlignment(Qt::AlignCenter);
    setFixedSize(pageWidth, pageHeight);
    setStyleSheet(QStringLiteral("background: #505050; color: white;"));
}

void ZRQuickLookPanel::setDisplayedPublication(const std::shared_ptr<ZRPublication>& publication)
{
    // Stores the publication only; the page on show changes at the next reloadData.
    m_publication = publication;
}

void ZRQuickLookPanel::reloadData()
{
    // The flag is cleared first, so it is true only after a page has really been drawn. A
    // publication without a file, or a file that gives no page, shows the "No preview" text;
    // without a publication the panel stays blank.
    m_hasPage = false;
    const QString path = m_publication ? m_publication->primaryFileFullPath() : QString();
    // The file is the user's, but its content is not to be trusted: the
    // renderer bounds the time and the image size.
    const QImage page = path.isEmpty() ? QImage() : zr::pdf::renderPageToFit(path, 0, QSizeF(pageWidth, pageHeight));
    if (!page.isNull()) {
        m_hasPage = true;
        setPixmap(QPixmap::fromImage(page));
    } else {
        setPixmap({});
        setText(m_publication ? tr("No preview") : QString());
    }
}

void ZRQuickLookPanel::togglePanel()
{
    if (isVisible()) {
        hide();
        return;
    }
    reloadData();
    // The panel is centred over the start rectangle and raised by a quarter of its height, but not
    // above y 0. With a top of 100 and a panel 800 high, 100 - 200 is negative and gives 0.
    // Without a start rectangle the panel keeps its place.
    if (!m_startRect.isNull())
        move(m_startRect.center().x() - width() / 2, std::max(0, m_startRect.top() - height() / 4));
    show();
    raise();
}

// --- ZRQuotivaWindowController: creation

ZRQuotivaWindowController::ZRQuotivaWindowController(ZRQuotivaWindowServices services)
    : m_services(std::move(services))
    , m_queryTokenController(std::make_unique<ZRQueryTokenController>())
{
    // These two services get defaults here, so the opening can call them without a check. The
    // other optional services stay empty when not given and are tested at each use.
    if (!m_services.resetAppHandlers)
        m_services.resetAppHandlers = [] { ZRAppHandler::resetAppHandlers(); };
    if (!m_services.appHandlerForApp)
        m_services.appHandlerForApp = [](const ZRApplicationInfo& app) { return ZRAppHandler::appHandlerForAppDictionary(app); };
}

ZRQuotivaWindowController::~ZRQuotivaWindowController()
{
    // The worker posts to this object when it is done, so it has to end before any member goes.
    // The destructor therefore waits as long as an index reopening still lasts.
    if (m_preparation.joinable())
        m_preparation.join();
    ZRNotificationCenter::defaultCenter().removeObserver(this);
    // The sources of callbacks are cut off before the lists and the window they would touch are
    // taken down.
    m_appHandlerObserver.reset();
    if (m_searchField) {
        m_searchField->setCellDelegate(nullptr);
        m_searchField->removeEventFilter(this);
    }
    m_queryTokenController->setTokenField(nullptr);
    // The list views live in the list box; their controllers go first.
    m_listStack.clear();
    // The stack and the current list are plain pointers into the list controllers owned below;
    // they are cleared first so that nothing is left pointing at a deleted list.
    m_currentList = nullptr;
    m_noList.reset();
    m_resultList.reset();
    m_actionList.reset();
    m_docActionList.reset();
    m_styleList.reset();
    m_problemList.reset();
    m_citekeyActionList.reset();
    // The bar is taken out of the window, since deleting the window deletes its child widgets too;
    // the bar has to last until its controller is released at the end.
    if (m_tokenBarController && m_tokenBarController->tokenBar())
        m_tokenBarController->tokenBar()->setParent(nullptr);
    // While the bar is not on show it has no parent, and nobody else would delete it. On show it
    // is a child of the list box and goes with the window.
    if (m_genericStatusBar && !m_genericStatusBar->parent())
        delete m_genericStatusBar.data();
    // Deleting widgets still sends events; without the filter they cannot call back into a
    // controller that is half destroyed.
    if (m_window)
        m_window->removeEventFilter(this);
    if (m_thumbnailView)
        m_thumbnailView->removeEventFilter(this);
    delete m_window.data();
    m_tokenBarController.reset();
}

ZRPanel* ZRQuotivaWindowController::searchWindow()
{
    // The window is built on first use and then kept, so hiding and showing it again preserves the
    // lists and the typed text.
    if (!m_window)
        loadWindow();
    return m_window;
}

ZRQuickLookPanel* ZRQuotivaWindowController::quickLookPanel()
{
    if (!m_quickLook)
        m_quickLook = std::make_unique<ZRQuickLookPanel>();
    return m_quickLook.get();
}

void ZRQuotivaWindowController::loadWindow()
{
    auto* window = new ZRPanel;
    window->setObjectName(QStringLiteral("QuotivaPanel"));
    window->setWindowTitle(QStringLiteral("Quotiva Search"));
    // The window starts as the search area plus a list box 2 high. setListHeight later works with
    // the difference between the window and the list box, so the two have to agree from the
    // beginning.
    window->resize(windowWidth, searchAreaHeight + 2);
    m_window = window;
    ZRActionRouter::setWindowController(window, this);

    auto* shadow = new ZRShadowView(window);
    shadow->setGeometry(0, 0, windowWidth, searchAreaHeight);
    m_searchBackgroundView = shadow;
    auto* searchBox = new ZRSearchBox(shadow);
    searchBox->setGeometry(0, 0, windowWidth, searchAreaHeight);
    shadow->setMainView(searchBox);

    m_thumbnailView = new ZRDraggableImageView(searchBox);
    // The thumbnail ends at 10 + 48 = 58, so the field starts at 68 with a gap of 10. On the right
    // the field ends 40 before the window's edge, and the menu button starts 34 before it, which
    // leaves 6 between them.
    m_thumbnailView->setGeometry(10, 8, 48, 48);
    m_thumbnailView->setScaledContents(true);
    m_thumbnailView->installEventFilter(this);

    m_searchField = new ZRSearchTokenField(searchBox);
    m_searchField->setObjectName(QStringLiteral("QuotivaSearchField"));
    m_searchField->setGeometry(68, 18, windowWidth - 68 - 40, 28);
    m_searchField->installEventFilter(this);

    m_menuButton = new ZRMenuButton(searchBox);
    m_menuButton->setText(QStringLiteral("\u25BE"));
    m_menuButton->setGeometry(windowWidth - 34, 20, 24, 24);
    if (m_services.statusMenu)
        m_menuButton->setMenu(m_services.statusMenu());

    m_indicator = new ZRProgressIndicator(searchBox);
    m_indicator->setGeometry(68, 50, windowWidth - 68 - 40, 4);

    m_listBox = new ZRListBox(window);
    m_listBox->setGeometry(0, searchAreaHeight, windowWidth, 2);

    // Creation: the token bar, the status bar, the field and its token
    // controller, the notifications, the list box hidden.
    m_tokenBarController = std::make_unique<ZRTokenBarController>();
    // The status bar is made without a parent; showStatusBar puts it into the list box and takes
    // it out again.
    m_genericStatusBar = new ZRStatusBar;
    m_genericStatusBar->setObjectName(QStringLiteral("QuotivaGenericStatusBar"));
    m_statusTextField = new QLabel(m_genericStatusBar);
    m_statusTextField->setGeometry(10, 8, windowWidth - 20, 18);
    m_queryTokenController->setTokenField(m_searchField);
    m_searchField->setCellDelegate(m_queryTokenController.get());
    m_queryTokenController->setStyleForActiveToken(ZRTokenStyleNone);
    connect(m_searchField, &ZRSearchTokenField::controlTextDidChange, this, &ZRQuotivaWindowController::controlTextDidChange);
    // The content and selection notifications are observed for every sender, so their handlers
    // compare the sender with the current list. The reset notification is bound to this window's
    // field.
    auto& center = ZRNotificationCenter::defaultCenter();
    center.addObserver(this, ZRListContentDidChangeNotification, {},
        [this](const ZRNotification& notification) { listContentDidChange(notification); });
    center.addObserver(this, ZRListViewSelectionDidChange, {},
        [this](const ZRNotification& notification) { listViewSelectionDidChangeWithNotification(notification); });
    center.addObserver(this, ZRSearchTokenFieldDidResetNotification, ZRObjectReference::variant(m_searchField.data()),
        [this](const ZRNotification&) { searchTokenFieldDidReset(); });
    m_listBox->hide();
    // The filter sees moves and resizes from here on, but they are stored only while the window is
    // visible, so restoring the position below does not write it back.
    window->installEventFilter(this);
    connect(window, &ZRPanel::applicationShouldHide, this, [this] { m_slides.clear(); });

    // The saved position, same size.
    if (const auto topLeft = quotivaSavedTopLeft(ZRUserDefaults::standardUserDefaults()->stringForKey(windowTopLeftKey)))
        window->move(*topLeft);
}

// --- Toggling, opening, closing

void ZRQuotivaWindowController::hitHotKey(QObject* sender)
{
    // X11 has no captured screens; nothing is refused for that.
    if (m_window && !m_window->hiding())
        hideSearchWindow(sender);
    else
        showSearchWindow(sender);
}

void ZRQuotivaWindowController::showSearchWindow(QObject* sender)
{
    // A window already on show is left alone. One that is fading out or hidden passes, which makes
    // the hot key bring it back.
    if (m_window && !m_window->hiding())
        return;
    // This can happen only after a first pass has built the window, so it needs no check. Only the
    // window is brought back: the worker that is still running will complete the opening, and a
    // second one would close the indexes under it.
    if (m_preparing) {
        // The hot key again while the indexes are still being reopened.
        m_window->fadeInAndOrderFront();
        return;
    }
    // 1. The previous handler goes.
    m_appHandlerObserver.reset();
    m_appHandler.reset();

    // 7-9 while the worker reopens the indexes: the window fades in, its
    // field disabled until the opening is complete.
    ZRPanel* window = searchWindow();
    placeWindow(quotivaAvailableAreas());
    // Keys typed during the wait go to the window, where Escape can still hide it, while the field
    // takes no text that the unfinished opening could not search for.
    setSearchFieldEnabled(false);
    window->fadeInAndOrderFront();
    window->activateWindow();

    // 2-3 on a worker: a query or a host write holding an index makes the
    // wait as long as it lasts, and the window has to stay responsive.
    m_preparing = true;
    // Assigning to a std::thread that is still joinable ends the program, so an earlier worker is
    // joined first.
    if (m_preparation.joinable())
        m_preparation.join();
    QPointer<QObject> senderObject(sender);
    // The services the worker needs are copied into it, and the sender is held by a guarded
    // pointer, as it may be deleted during the wait. The controller itself is used only to post
    // the completion back to the main thread.
    m_preparation = std::thread([this, senderObject, given = m_services.spotlight, reset = m_services.resetAppHandlers] {
        reset();
        // The shared controller is made on first use, once the companion
        // has copied where the library is.
        const auto spotlight = given ? given : ZRSpotlightController::sharedInstance();
        if (spotlight) {
            // Closing and reopening is what lets the search see what has been written to the
            // indexes since the last opening.
            spotlight->closeIndexesAndWaitUntilDone();
            spotlight->openIndexesAndWaitUntilDone();
        }
        QMetaObject::invokeMethod(
            this, [this, senderObject] { finishShowingSearchWindow(senderObject.data()); }, Qt::QueuedConnection);
    });
}

void ZRQuotivaWindowController::finishShowingSearchWindow(QObject* sender)
{
    // The worker posts this call as its last step, so the wait is short.
    if (m_preparation.joinable())
        m_preparation.join();
    m_preparing = false;
    // m_preparing is already false here, so the next hot key starts a complete opening. Nothing
    // else has to be undone: the handler was released at the start and the database has not been
    // opened.
    if (!m_window || m_window->hiding()) {
        // Hidden again while the indexes were being reopened.
        return;
    }
    // 4. The database; its alert has been shown when it does not open.
    if (!m_services.openDatabase || !m_services.openDatabase()) {
        m_window->orderOut();
        return;
    }
    // 5-6.
    if (m_services.hideFirstRunWindow)
        m_services.hideFirstRunWindow();
    if (m_services.shouldTerminate && m_services.shouldTerminate()) {
        m_window->orderOut();
        if (m_services.terminateAfterDelay)
            m_services.terminateAfterDelay();
        return;
    }
    m_window->raise();
    // 10-11.
    m_indicator->stopAnimation();
    const std::optional<ZRApplicationInfo> app = m_services.appForFrontWindow ? m_services.appForFrontWindow()
                                                                              : std::optional<ZRApplicationInfo>();
    // When no application can be told, as without an X11 display, the generic handler serves, so
    // the lists below can be filled all the same.
    m_appHandler = app ? m_services.appHandlerForApp(*app) : ZRAppHandler::genericAppHandler();
    // 12. The handler reads on a thread of its own and reports through its
    // properties.
    if (m_appHandler)
        m_appHandler->refreshManuscriptInfo();
    // 13.
    docActionList()->setAppHandler(m_appHandler);
    actionList()->setAppHandler(m_appHandler);
    for (ZRListController* list : {static_cast<ZRListController*>(m_docActionList.get()),
             static_cast<ZRListController*>(m_actionList.get())}) {
        if (list) {
            list->reloadData();
            list->selectDefaultItem();
        }
    }
    // 14-15.
    m_appHandlerObserver = std::make_unique<ZRAppHandlerObserver>(m_appHandler);
    connect(m_appHandlerObserver.get(), &ZRAppHandlerObserver::appHandlerActivityDidChange, this,
        &ZRQuotivaWindowController::appHandlerActivityDidChangeWithKey);
    // The handler may have begun reading before the observer was attached, and that change would
    // have gone unnoticed. Calling this by hand takes over the state as it is now.
    queryingManuscriptDidChange();
    // 16-17.
    if (m_shouldResetSearchField) {
        m_searchField->setObjectValue({});
        m_tokenBarController->setRepresentedPublications({});
        m_shouldResetSearchField = false;
    }
    m_forceShowDocActionList = false;
    // 18.
    const bool keep = (m_currentList == resultList() || m_currentList == actionList())
                      && (!m_searchField->isEmpty() || !m_tokenBarController->representedPublications().isEmpty());
    if (!keep)
        resetStackWithList(docActionList());
    // 19.
    setListHeight(m_currentList == noList() ? 2 : clampedListHeight(m_currentList), false);
    // 20.
    updateCurrentList();
    updateSearch();
    updateThumbnailImage();
    // 21-22.
    if (m_services.makeFrontProcess)
        m_services.makeFrontProcess();
    // The window may have lost the focus during the wait, so it is activated again before the
    // field takes the keys. The insertion point goes behind any text that was kept.
    m_window->activateWindow();
    m_searchField->setEnabled(true);
    m_searchField->setPlaceholderText(tr("Search"));
    m_searchField->setFocus(Qt::OtherFocusReason);
    m_searchField->moveCursor(QTextCursor::End);
    Q_UNUSED(sender);
}

void ZRQuotivaWindowController::hideSearchWindow(QObject*)
{
    if (!m_window || m_window->hiding())
        return;
    if (m_services.hideFirstRunWindow)
        m_services.hideFirstRunWindow();
    // A handler at work on the manuscript must not lose its window. The request is dropped, not
    // kept; when the modification ends, modifyingManuscriptDidChange asks for the hiding again.
    if (m_appHandler && m_appHandler->isModifyingManuscript()) {
        ZRLogInfo(QStringLiteral("Cannot hide search window while modifying manuscript"));
        return;
    }
    // The flag stops a second hiding that the steps below might set off, and it also refuses
    // hiding for the time showCitekey needs.
    if (m_shouldIgnoreHideAction)
        return;
    m_shouldIgnoreHideAction = true;
    if (m_quickLook)
        m_quickLook->hide();
    m_window->fadeOutAndOrderOut();
    if (m_appHandler)
        m_appHandler->cancel();
    // The database is given up last, after the handler has been told to cancel.
    if (m_services.scheduleDatabaseToClose)
        m_services.scheduleDatabaseToClose();
    m_shouldIgnoreHideAction = false;
}

void ZRQuotivaWindowController::cancel(QObject*)
{
    // The handler may take a while to stop. If it is still active, the program does not end here;
    // appHandlerActivityDidChangeWithKey repeats the test at each change and ends it then.
    if (m_appHandler)
        m_appHandler->cancel();
    if (m_services.shouldTerminate && m_services.shouldTerminate() && (!m_appHandler || !m_appHandler->isActive())
        && m_services.terminateNow)
        m_services.terminateNow();
}

// --- Position

bool ZRQuotivaWindowController::topLeftIsOnScreens(const QPoint& topLeft, const QList<QRect>& availableAreas)
{
    for (const QRect& area : availableAreas) {
        // The corner has to lie at least 100 from the right and bottom edges, so that a part of
        // the window large enough to grab stays on the screen. On an area of 1920 by 1080 at the
        // origin, x may be 0 to 1819 and y 0 to 979; 1820 is refused.
        const QRect allowed(area.left(), area.top(), area.width() - 100, area.height() - 100);
        if (allowed.contains(topLeft))
            return true;
    }
    return false;
}

void ZRQuotivaWindowController::placeWindow(const QList<QRect>& availableAreas)
{
    ZRPanel* window = searchWindow();
    // A stored position counts only while a screen covers it; after a monitor has been unplugged
    // the window comes back to the middle of the primary screen.
    if (topLeftIsOnScreens(window->pos(), availableAreas))
        return;
    const QScreen* primary = QGuiApplication::primaryScreen();
    // Without a primary screen the first given area is used, and an empty rectangle when there is
    // none.
    const QRect area = primary ? primary->availableGeometry() : (availableAreas.isEmpty() ? QRect() : availableAreas.first());
    window->move(area.center().x() - window->width() / 2, area.center().y() - window->height() / 2);
}

void ZRQuotivaWindowController::saveQuotivaWindowPosition()
{
    if (!m_window)
        return;
    // A resize that keeps the top-left corner (the list growing or shrinking
    // at each update of the results) leaves the stored position as it is,
    // and the defaults file is not written again for it.
    const QString position = ZRBookmark::stringFromPoint(m_window->pos());
    const auto defaults = ZRUserDefaults::standardUserDefaults();
    if (defaults->stringForKey(windowTopLeftKey) != position)
        defaults->setString(position, windowTopLeftKey);
}

// --- Handler activity

void ZRQuotivaWindowController::appHandlerActivityDidChangeWithKey(const QString& keyPath)
{
    // An ending that had to wait for a busy handler happens here, at the first change after the
    // handler has become inactive. Nothing below may run after it.
    if (m_services.shouldTerminate && m_services.shouldTerminate() && (!m_appHandler || !m_appHandler->isActive())
        && m_services.terminateNow) {
        m_services.terminateNow();
        return;
    }
    // The two groups of properties lead to different work: a modification takes over the window,
    // while reading the manuscript or a new citation count refreshes the document's list and the
    // indicator. The status text is brought up to date for other properties as well.
    if (keyPath == QLatin1String("modifyingManuscript"))
        modifyingManuscriptDidChange();
    else if (keyPath == QLatin1String("queryingManuscript") || keyPath == QLatin1String("citationCount"))
        queryingManuscriptDidChange();
    updateTextOfGenericStatusBar();
}

void ZRQuotivaWindowController::modifyingManuscriptDidChange()
{
    // Called at the start and at the end of a modification. At the start the document's list is
    // shown with its progress; resetStackWithList accepts it even for an empty manuscript, as
    // docActionListHasSomethingToOffer is true while modifying.
    if (m_appHandler && m_appHandler->isModifyingManuscript()) {
        m_minimumHeightForLists = docActionMinimumHeightForLists;
        if (m_currentList == docActionList())
            updateCurrentList();
        else
            resetStackWithList(docActionList());
        m_searchField->setPlaceholderText(QString());
        m_searchField->setEnabled(false);
        // A disabled field takes no keys, so the window gets them and passes them on through the
        // event filter.
        makeControllerFirstResponder();
        m_indicator->stopAnimation();
        return;
    }
    m_minimumHeightForLists = defaultMinimumHeightForLists;
    // The end of the modification is what finally hides the window; hideSearchWindow has refused
    // until now.
    resetAfterActionTrigger(this);
}

void ZRQuotivaWindowController::queryingManuscriptDidChange()
{
    // The handler may have found something to offer since the empty list was chosen, so the
    // document's list is tried again. If there is still nothing, the reset falls back to the empty
    // list and returns at once. If there is, the reset calls this method again, now with the
    // document's list current, so the calls end.
    if (m_currentList && m_currentList == m_noList.get())
        resetStackWithList(docActionList());
    if (m_currentList && m_currentList == m_docActionList.get())
        updateCurrentList();
    if (m_indicator && m_indicator->window()) {
        // The indicator shows reading only; a modification reports its progress in the document's
        // list.
        if (m_appHandler && m_appHandler->isQueryingManuscript() && !m_appHandler->isModifyingManuscript())
            m_indicator->startAnimation();
        else
            m_indicator->stopAnimation();
    }
}

void ZRQuotivaWindowController::resetAfterActionTrigger(QObject*)
{
    // The delay leaves the window up for a moment after the action. If the handler has begun a
    // modification by then, the hiding is refused, and this method runs once more when the
    // modification ends.
    QTimer::singleShot(hideDelayMs, this, [this] { hideSearchWindow(this); });
    m_shouldResetSearchField = true;
}

// --- Status bars

ZRBox* ZRQuotivaWindowController::citationStatusBar() const
{
    return m_tokenBarController ? m_tokenBarController->tokenBar() : nullptr;
}

QRect ZRQuotivaWindowController::statusBarFrameNormal() const
{
    const int width = m_listBox ? m_listBox->width() : windowWidth;
    const int height = m_listBox ? m_listBox->height() : int(statusBarNormalHeight);
    // The bar lies along the bottom of the list box. In a box 300 high, a bar of 30 would start at
    // 270. While the box is still smaller than the bar the top is negative; setListHeight places
    // the bar anew after it has changed the box.
    return {0, height - int(statusBarNormalHeight), width, int(statusBarNormalHeight)};
}

double ZRQuotivaWindowController::statusBarHeight() const
{
    if (!m_currentStatusBar)
        return 0;
    if (m_currentStatusBar == m_genericStatusBar)
        return statusBarNormalHeight;
    // A token bar without publications takes no room even while it is the current bar, so the list
    // gets the full box.
    if (m_currentStatusBar == citationStatusBar())
        return m_tokenBarController->representedPublications().isEmpty() ? 0 : statusBarNormalHeight;
    return 0;
}

void ZRQuotivaWindowController::showStatusBar(ZRBox* bar)
{
    // Both bars are taken out before one is put in, so at most one is in the list box. Without a
    // parent they survive the list box being emptied; passing no bar just leaves the box without
    // one.
    for (QWidget* shown : {static_cast<QWidget*>(m_genericStatusBar.data()), static_cast<QWidget*>(citationStatusBar())}) {
        if (shown) {
            shown->hide();
            shown->setParent(nullptr);
        }
    }
    if (bar) {
        bar->setParent(m_listBox);
        bar->setGeometry(statusBarFrameNormal());
        bar->setFillColorTop(QColor::fromRgbF(0.95, 0.95, 0.95, 0.98));
        bar->setFillColorBottom(QColor::fromRgbF(0.9, 0.9, 0.9, 0.98));
        bar->show();
        bar->raise();
        // The fade is for the change from the generic bar to the token bar. resetStackWithList
        // clears the current bar beforehand, so there the bar appears at once.
        if (bar != m_currentStatusBar && m_currentStatusBar == m_genericStatusBar)
            quotivaFadeIn(bar);
        bar->update();
    }
    m_currentStatusBar = bar;
}

void ZRQuotivaWindowController::updateTextOfGenericStatusBar()
{
    if (!m_currentStatusBar || !m_currentList || m_currentStatusBar != m_genericStatusBar)
        return;
    // A null text means that the list has nothing to say and the previous text stays; an empty
    // text that is not null clears the line.
    const QString text = docActionList()->statusString();
    if (!text.isNull())
        m_statusTextField->setText(text);
}

// --- Thumbnail and preview

void ZRQuotivaWindowController::updateThumbnailImage()
{
    if (!m_thumbnailView)
        return;
    QImage image;
    if (m_currentList && m_currentList->view()) {
        // Rows without an image of their own, and lists without a selected row, fall through to
        // the application's icon below.
        if (const auto item = m_currentList->listView()->selectedItem())
            image = item->imageWithBadge();
    }
    if (image.isNull())
        image = QImage(QStringLiteral(":/images/tomely_icon_100.png"));
    m_thumbnailView->setPixmap(QPixmap::fromImage(image));
}

std::shared_ptr<ZRPublication> ZRQuotivaWindowController::selectedPublication()
{
    // The answer comes from the result list even while the action list lies over it, so the
    // preview keeps working there. The list is not created just to be asked.
    if (!m_resultList)
        return nullptr;
    const auto item = std::dynamic_pointer_cast<ZRPublicationItem>(m_resultList->listView()->selectedItem());
    return item ? item->representedPublication() : nullptr;
}

void ZRQuotivaWindowController::listViewSelectionDidChangeWithNotification(const ZRNotification& notification)
{
    // The lists further down the stack send this too; their selection must change neither the
    // token nor the thumbnail of the list on show.
    if (!m_currentList || notification.objectPointer<ZRListView>() != m_currentList->listView())
        return;
    if (const auto item = std::dynamic_pointer_cast<ZRPublicationItem>(m_currentList->listView()->selectedItem())) {
        // The active token takes the highlighted publication, so what an action will later use as
        // the chosen publication follows the arrow keys without a separate confirmation.
        m_queryTokenController->setPublicationForActiveToken(item->representedPublication());
        if (m_quickLook && m_quickLook->isVisible()) {
            updateQuickLook();
            m_quickLook->reloadData();
        }
    }
    updateThumbnailImage();
}

void ZRQuotivaWindowController::updateQuickLook()
{
    ZRQuickLookPanel* panel = quickLookPanel();
    // The thumbnail's place is given in screen coordinates because the preview is a window of its
    // own.
    if (m_thumbnailView)
        panel->setStartRect(QRect(m_thumbnailView->mapToGlobal(QPoint(0, 0)), m_thumbnailView->size()));
    panel->setDisplayedPublication(selectedPublication());
}

void ZRQuotivaWindowController::toggleQuickLook(QObject*)
{
    // The publication and the start rectangle are set first, since opening the panel draws the
    // page and places the panel from them.
    updateQuickLook();
    quickLookPanel()->togglePanel();
}

void ZRQuotivaWindowController::mouseDown(QMouseEvent* event)
{
    m_window->activateWindow();
    m_window->raise();
    // Double clicks arrive here through the same event filter as single ones; without a selected
    // publication a double click only brings the window forward.
    if (event->type() == QEvent::MouseButtonDblClick && selectedPublication())
        toggleQuickLook(this);
}

void ZRQuotivaWindowController::flagsChanged()
{
    // The action list is filled again when the Alt key goes down or up while it is on show, so its
    // rows can follow the key.
    if (m_actionList && m_currentList == m_actionList.get())
        m_actionList->reloadData();
}

// --- The lists

ZRListController* ZRQuotivaWindowController::noList()
{
    // The lists are made on first use. Code that only wants to compare uses the member, which may
    // still be null, and therefore tests m_currentList as well: two null pointers would otherwise
    // count as a match.
    if (!m_noList)
        m_noList = std::make_unique<ZRListController>();
    return m_noList.get();
}

ZRResultListController* ZRQuotivaWindowController::resultList()
{
    if (!m_resultList)
        m_resultList = std::make_unique<ZRResultListController>(m_services.spotlight);
    return m_resultList.get();
}

ZRActionListController* ZRQuotivaWindowController::actionList()
{
    if (!m_actionList) {
        m_actionList = std::make_unique<ZRActionListController>(m_services.listEnvironment);
        // The handler is passed on here because the list may be made in the middle of a session;
        // lists that already exist get it at each opening.
        m_actionList->setAppHandler(m_appHandler);
    }
    return m_actionList.get();
}

ZRDocActionListController* ZRQuotivaWindowController::docActionList()
{
    if (!m_docActionList) {
        m_docActionList = std::make_unique<ZRDocActionListController>();
        m_docActionList->setAppHandler(m_appHandler);
    }
    return m_docActionList.get();
}

ZRStyleListController* ZRQuotivaWindowController::styleList()
{
    if (!m_styleList)
        m_styleList = std::make_unique<ZRStyleListController>(m_services.styleSource);
    return m_styleList.get();
}

ZRProblemListController* ZRQuotivaWindowController::problemList()
{
    if (!m_problemList)
        m_problemList = std::make_unique<ZRProblemListController>();
    return m_problemList.get();
}

ZRCitekeyActionListController* ZRQuotivaWindowController::citekeyActionList()
{
    if (!m_citekeyActionList)
        m_citekeyActionList = std::make_unique<ZRCitekeyActionListController>(m_services.citekeyCandidates);
    return m_citekeyActionList.get();
}

double ZRQuotivaWindowController::clampedListHeight(ZRListController* list) const
{
    const double preferred = list->listView()->preferredHeight();
    // The 10 is added after the minimum and before the maximum. If the minimum were 100 and the
    // maximum 500, a preferred 60 would give 110, and 495 would give 500 instead of 505.
    return std::min(std::max(preferred, m_minimumHeightForLists) + 10, m_maximumHeightForLists);
}

bool ZRQuotivaWindowController::docActionListHasSomethingToOffer() const
{
    if (!m_appHandler)
        return false;
    const bool formats = m_appHandler->supportsFormattingOfManuscript();
    const bool modifying = m_appHandler->isModifyingManuscript();
    // A manuscript counts as empty only when citations, bibliography and unresolved citekeys are
    // all missing. With 0 citations and one unresolved citekey the list still has something to
    // offer, provided the handler can format.
    const bool empty = m_appHandler->citationCount() == 0 && !m_appHandler->hasBibliography()
                       && m_appHandler->unresolvedCitekeys().isEmpty();
    return modifying || (formats && !empty);
}

QRect ZRQuotivaWindowController::listFrameCenteredInListBox() const
{
    if (!m_listBox)
        return {};
    const int bar = int(statusBarHeight());
    // One pixel stays free on the left and right for the box's border, and the status bar is taken
    // off the height. A box of 600 by 300 with a bar of 30 gives a list of 598 by 270 at x 1.
    return {1, 0, m_listBox->width() - 2, std::max(0, m_listBox->height() - bar)};
}

void ZRQuotivaWindowController::resetStackWithList(ZRListController* list)
{
    if (!list)
        return;
    // Only these three lists can stand at the bottom of the stack. The others depend on a choice
    // made in a list below them and would have nowhere to go back to.
    if (list != docActionList() && list != resultList() && list != noList()) {
        ZRLogWarning(QStringLiteral("WARNING: the root list of the stack cannot be %1")
                         .arg(QString::fromLatin1(list->metaObject()->className())));
        return;
    }
    // Tested before the comparison with the current list, so asking for the document's actions
    // while the empty list is on show and nothing is offered changes nothing. The force flag comes
    // from pressing Down on the empty list.
    if (list == m_docActionList.get() && !m_forceShowDocActionList && !docActionListHasSomethingToOffer())
        list = noList();
    if (list == m_currentList)
        return;
    searchWindow();
    m_indicator->stopAnimation();
    QWidget* view = list == m_noList.get() ? nullptr : list->view();

    ZRBox* bar = nullptr;
    if (list == m_docActionList.get())
        bar = m_genericStatusBar;
    else if (list == m_resultList.get() && !m_tokenBarController->representedPublications().isEmpty())
        bar = citationStatusBar();
    for (QObject* child : m_listBox->children()) {
        if (auto* widget = qobject_cast<QWidget*>(child)) {
            widget->hide();
            widget->setParent(nullptr);
        }
    }
    // Cleared so that showStatusBar puts the new bar in without a fade.
    m_currentStatusBar = nullptr;
    showStatusBar(bar);
    // The height is set after the bar, because setListHeight adds the bar's height. The minimum
    // used here is still that of the previous list; setCurrentList installs the new one and fits
    // the height again.
    setListHeight(view ? clampedListHeight(list) : 10, false);
    m_listBox->setVisible(view != nullptr);
    if (view) {
        quotivaPrepareListView(list);
        view->setParent(m_listBox);
        view->setGeometry(listFrameCenteredInListBox());
        view->show();
        quotivaFadeIn(view);
    }
    // The stack comes before the current list: setCurrentList lays the stack out, and a current
    // list missing from it would have the index -1, which moves the list one width to the right,
    // out of sight.
    m_listStack = {list};
    setCurrentList(list);
    queryingManuscriptDidChange();
}

void ZRQuotivaWindowController::expandStackWithList(ZRListController* list)
{
    if (!list)
        return;
    // New lists go on top of the current one, so the current one has to have a place in the stack.
    const qsizetype current = m_listStack.indexOf(m_currentList);
    if (current < 0) {
        ZRLogError(QStringLiteral("ERROR: cannot add list %1 to the stack, because the currentList in not in the stack")
                       .arg(QString::fromLatin1(list->metaObject()->className())));
        return;
    }
    const qsizetype found = m_listStack.indexOf(list);
    // A list has one view and can stand at one place only. A list to the right of the current one
    // is allowed: it was left there by unstackCurrentList and is cut off below before it is added
    // again.
    if (found >= 0 && found <= current) {
        ZRLogWarning(QStringLiteral("WARNING: cannot add list %1 to the stack, because it is already an ancestor in the stack")
                         .arg(QString::fromLatin1(list->metaObject()->className())));
        return;
    }
    QList<ZRListController*> stack = m_listStack.mid(0, current + 1);
    stack.append(list);
    QWidget* view = list->view();
    quotivaPrepareListView(list);
    const QRect from = m_currentList->view()->geometry();
    view->setParent(m_listBox);
    // The new view starts just to the right of the current one, from where the layout slides it
    // in.
    view->setGeometry(from.translated(from.width(), 0));
    view->show();
    m_listStack = stack;
    setCurrentList(list);
    m_listBox->show();
    // Called once more because setListHeight skips the layout when the height does not change, and
    // the new list would then stay outside the box.
    repositionListStack();
}

void ZRQuotivaWindowController::unstackCurrentList()
{
    const qsizetype current = m_listStack.indexOf(m_currentList);
    // The bottom list has nothing below it, so going back from there does nothing. Callers notice
    // that by comparing the current list before and after.
    if (current == 0)
        return;
    if (current < 0) {
        ZRLogError(QStringLiteral("ERROR: cannot perform `unstackCurrentList`, because the currentList in not in the stack"));
        return;
    }
    // The list that is left stays in the stack and slides out to the right; the next
    // expandStackWithList drops it.
    setCurrentList(m_listStack.at(current - 1));
    m_listBox->show();
    repositionListStack();
}

void ZRQuotivaWindowController::setCurrentList(ZRListController* list)
{
    if (!list || list == m_currentList)
        return;
    m_currentList = list;
    // The minimum goes back to the default first, so the larger or smaller one of the document's
    // list does not carry over to the next list.
    m_minimumHeightForLists = defaultMinimumHeightForLists;
    if (list == m_resultList.get()) {
        m_queryTokenController->setStyleForActiveToken(ZRTokenStyleNone);
        m_queryTokenController->refreshTokenFieldDisplay();
    } else if (list == m_actionList.get()) {
        // The action list works on a chosen publication, so the field draws it as a rounded token.
        // In the result list the same text is still a query and stays plain.
        m_queryTokenController->setStyleForActiveToken(ZRTokenStyleRounded);
        m_queryTokenController->refreshTokenFieldDisplay();
    } else if (list == m_docActionList.get()) {
        m_minimumHeightForLists = docActionMinimumHeightForLists;
    } else if (list == m_styleList.get()) {
        // What is typed there is a style's name, never a publication.
        m_queryTokenController->setStyleForActiveToken(ZRTokenStyleNone);
        m_queryTokenController->refreshTokenFieldDisplay();
    }
    updateCurrentList();
    updateThumbnailImage();
    updateTextOfGenericStatusBar();
    // The default row is chosen after the reload, when the list's rows exist.
    list->selectDefaultItem();
    const bool enable = !(m_appHandler && m_appHandler->isModifyingManuscript());
    // While the indexes are being reopened the field stays disabled whatever list becomes current;
    // finishShowingSearchWindow enables it.
    if (enable != m_searchField->isEnabled() && !m_preparing)
        setSearchFieldEnabled(enable);
}

void ZRQuotivaWindowController::setSearchFieldEnabled(bool enabled)
{
    if (enabled) {
        m_searchField->setEnabled(true);
        m_searchField->setFocus(Qt::OtherFocusReason);
        m_searchField->moveCursor(QTextCursor::End);
    } else {
        // The window takes the focus before the field is disabled; otherwise Qt would choose the
        // next widget, and the keys would miss the event filter.
        makeControllerFirstResponder();
        m_searchField->setEnabled(false);
        m_searchField->setPlaceholderText(QString());
    }
}

void ZRQuotivaWindowController::makeControllerFirstResponder()
{
    // The window itself takes the keys, and hands them to the controller.
    if (m_window) {
        m_window->setFocusPolicy(Qt::StrongFocus);
        m_window->setFocus(Qt::OtherFocusReason);
    }
}

void ZRQuotivaWindowController::updateCurrentList()
{
    if (!m_currentList)
        return;
    // The result list reloads when it is given other chosen publications;
    // it is not reloaded a second time then.
    bool reloaded = false;
    if (m_currentList == m_resultList.get()) {
        const QList<std::shared_ptr<ZRPublication>> chosen = m_tokenBarController->representedPublications();
        // The publications already in the token bar must not be offered again as results.
        // Comparing first avoids a new search when the token bar has not changed.
        if (chosen != m_resultList->excludedPublications()) {
            m_resultList->setExcludedPublications(chosen);
            reloaded = true;
        }
    }
    if (!reloaded)
        m_currentList->reloadData();
    updateTextOfGenericStatusBar();
    ZRListView* listView = m_currentList->listView();
    // A reload may have removed the selected row. A selection that survived is kept, so new
    // results do not move the user's choice.
    if (!listView->selectedItem())
        m_currentList->selectDefaultItem();
    // Here the 10 is added before the minimum is applied, unlike in clampedListHeight: with a
    // minimum of 100, a preferred 60 gives 100, and 95 gives 105.
    const double preferred = listView->preferredHeight() + 10;
    double target = preferred;
    if (m_currentList != m_noList.get())
        target = std::max(target, m_minimumHeightForLists);
    target = std::min(target, m_maximumHeightForLists);
    QWidget* view = m_currentList == m_noList.get() ? nullptr : m_currentList->view();
    const double difference = target - (view ? view->height() : 0);
    const bool isResults = m_currentList == m_resultList.get();
    const bool modifying = m_appHandler && m_appHandler->isModifyingManuscript();
    // The empty list has no view to make room for: its height is the one
    // its reset or the opening gave it.
    if (view && (difference > 0 || isResults || modifying)) {
        const bool animate = (isResults && view && view->height() >= m_minimumHeightForLists && std::abs(difference) > 50)
                             || modifying;
        setListHeight(target, animate);
    }
    if (auto* area = qobject_cast<QScrollArea*>(view)) {
        const bool show = preferred > target;
        // The bar is shown only when the rows are higher than the room they were given; a list
        // that fits never shows an idle one.
        area->setVerticalScrollBarPolicy(show ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        if (show && !m_scrollerShown && isResults)
            area->ensureVisible(50, int(target + 350 + 25), 50, 25);
        m_scrollerShown = show;
    }
}

void ZRQuotivaWindowController::setListHeight(double height, bool)
{
    if (!m_window)
        return;
    // Everything above the list box keeps its height; only the box's part is exchanged. At
    // creation the box is 2 high without a bar, so asking for 2 gives the height the window
    // already has, and asking for 100 makes the window 98 higher.
    const double newHeight = m_window->height() - m_listBox->height() + statusBarHeight() + height;
    // Changes below one pixel are left out, which also avoids a needless resize event. The bar and
    // the lists are not laid out in that case.
    if (std::abs(newHeight - m_window->height()) < 1)
        return;
    // The top edge stays: Qt's origin is the top-left corner.
    m_window->resize(m_window->width(), qRound(newHeight));
    // The list box takes what the rounded window height leaves, so no gap of a pixel can open at
    // the bottom.
    m_listBox->setGeometry(0, searchAreaHeight, m_window->width(), qRound(newHeight) - searchAreaHeight);
    if (m_currentStatusBar)
        m_currentStatusBar->setGeometry(statusBarFrameNormal());
    repositionListStack();
}

void ZRQuotivaWindowController::repositionListStack()
{
    const QRect frame = listFrameCenteredInListBox();
    const int width = frame.width();
    const qsizetype current = m_listStack.indexOf(m_currentList);
    for (const auto& slide : m_slides) {
        // Slides still under way are stopped where they are. The new ones have no start value and
        // so begin at the view's present place, which avoids a jump when the user moves on
        // quickly.
        if (slide)
            slide->stop();
    }
    m_slides.clear();
    for (qsizetype index = 0; index < m_listStack.size(); ++index) {
        ZRListController* list = m_listStack.at(index);
        if (list == m_noList.get())
            continue;
        QWidget* view = list->view();
        // The height is corrected at once while x stays as it is, since the way across is the
        // slide's part.
        if (std::abs(view->geometry().bottom() - frame.bottom()) > 0 || view->height() != frame.height())
            view->setGeometry(view->x(), frame.top(), width, frame.height());
        // The lists stand side by side, one width apart, with the current one at x 1. With a width
        // of 598 and the second list current, the first goes to -597, the second to 1 and a third
        // to 599.
        const int targetX = int(1 + (index - current) * width);
        if (view->x() == targetX)
            continue;
        auto* slide = new QPropertyAnimation(view, "pos", view);
        // A view that has most of its way behind it gets 100 ms for the rest; a full step keeps
        // Qt's default of 250 ms. With a width of 598 the limit is 448.5.
        if (std::abs(view->x() - targetX) <= 0.75 * width) {
            slide->setDuration(100);
            slide->setEasingCurve(QEasingCurve::Linear);
        }
        slide->setEndValue(QPoint(targetX, view->y()));
        slide->start(QAbstractAnimation::DeleteWhenStopped);
        m_slides.append(slide);
    }
}

void ZRQuotivaWindowController::listContentDidChange(const ZRNotification& notification)
{
    // Lists below the current one may finish loading late; they are reloaded when they become
    // current, so their notice is ignored here.
    if (m_currentList && notification.objectPointer<ZRListController>() == m_currentList)
        updateCurrentList();
}

// --- The search text

void ZRQuotivaWindowController::controlTextDidChange()
{
    const bool empty = m_searchField->isEmpty();
    const qsizetype barCount = m_tokenBarController->representedPublications().size();
    // Neither text nor chosen publications are left, so the window goes back to what it shows at
    // the start, whichever list was on show.
    if (empty && barCount == 0) {
        m_queryTokenController->refreshTokenFieldDisplay();
        resetStackWithList(docActionList());
        return;
    }
    if (m_currentList && m_currentList == m_actionList.get()) {
        // Typing over the action list means that another publication is wanted. With an empty
        // token bar the publication still sits in the field, so it is moved to the bar before the
        // typed text becomes the next query.
        if (barCount == 0) {
            moveActiveTokenToTokenBar();
            resultList()->setQueryString(QString());
            resultList()->setWaitingForSearchString(true);
        }
        unstackCurrentList();
    } else if (m_currentList && m_currentList == m_styleList.get()) {
        updateSearch();
        return;
    } else if (m_currentList && m_currentList == m_resultList.get()) {
        // The text was deleted but the token bar still holds publications, so their actions are
        // offered. updateSearch below then does nothing, since the result list is no longer
        // current.
        if (empty) {
            expandStackWithList(actionList());
            resultList()->setQueryString(QString());
            resultList()->setWaitingForSearchString(true);
        }
    } else {
        // Typing over the remaining lists, such as the document's actions or the empty list,
        // begins a new search.
        resetStackWithList(resultList());
    }
    updateSearch();
    m_queryTokenController->setStyleForActiveToken(ZRTokenStyleNone);
}

void ZRQuotivaWindowController::searchTokenFieldDidReset()
{
    controlTextDidChange();
}

void ZRQuotivaWindowController::updateSearch()
{
    // The style list filters what it has at once; only the publication search is delayed.
    if (m_currentList && m_currentList == m_styleList.get()) {
        const auto token = m_queryTokenController->activeToken();
        m_styleList->setQueryString(token ? token->queryString() : QStringLiteral(""));
        return;
    }
    if (!m_currentList || m_currentList != m_resultList.get())
        return;
    if (m_searchField->isEmpty())
        m_queryTokenController->refreshTokenFieldDisplay();
    const auto token = m_queryTokenController->activeToken();
    const QString query = token ? token->queryString() : QString();
    // The search runs now in two cases: for an empty query, and when the stored timer has already
    // fired. A stored timer that has stopped is thus the sign that the delay is over.
    if (query.isEmpty() || (m_delayedSearch && !m_delayedSearch->isActive())) {
        if (m_delayedSearch) {
            m_delayedSearch->stop();
            m_delayedSearch->deleteLater();
            m_delayedSearch = nullptr;
        }
        m_resultList->setQueryString(query);
        return;
    }
    // Each change of the text replaces the waiting timer, so a quickly typed word causes one
    // search, searchDelayMs after its last letter, and not one for every letter.
    if (m_delayedSearch) {
        m_delayedSearch->stop();
        m_delayedSearch->deleteLater();
    }
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(searchDelayMs);
    connect(timer, &QTimer::timeout, this, &ZRQuotivaWindowController::updateSearchWithTimer);
    timer->start();
    m_delayedSearch = timer;
}

void ZRQuotivaWindowController::updateSearchWithTimer()
{
    // The stored timer has stopped, so the search runs now with the text as
    // it is.
    if (m_delayedSearch)
        m_delayedSearch->stop();
    updateSearch();
    // updateSearch leaves early when another list has become current during the delay and then
    // does not remove the timer. Left in place, the stopped timer would make the next typed letter
    // search without a delay.
    if (m_delayedSearch) {
        m_delayedSearch->deleteLater();
        m_delayedSearch = nullptr;
    }
}

void ZRQuotivaWindowController::moveActiveTokenToTokenBar()
{
    // The chosen publications are read before the field is changed, as the field is where they
    // come from.
    const auto chosen = m_queryTokenController->tokenizedPublications();
    if (!chosen.isEmpty() && chosen.first())
        m_tokenBarController->addTokenForPublication(chosen.first());
    // With fewer than two entries the field held just the moved publication and is emptied. With
    // more, the text of the active token stays, as it is the next query already begun.
    if (chosen.size() < 2) {
        m_searchField->setObjectValue({});
    } else {
        const auto token = m_queryTokenController->activeToken();
        m_searchField->setStringValue(token ? token->queryString() : QString());
        // Typing goes on after the text.
        m_searchField->moveCursor(QTextCursor::End);
    }
    // The bar is shown only if it is not in the window yet. The lists are laid out again because
    // the bar takes some of their height.
    if (!m_tokenBarController->representedPublications().isEmpty() && citationStatusBar()
        && !citationStatusBar()->parentWidget()) {
        showStatusBar(citationStatusBar());
        repositionListStack();
    }
}

QList<std::shared_ptr<ZRPublication>> ZRQuotivaWindowController::tokenizedPublications()
{
    // The token bar takes precedence: once it holds publications, the text in the field is only a
    // query and does not count as a choice.
    const auto bar = m_tokenBarController->representedPublications();
    if (!bar.isEmpty())
        return bar;
    return m_queryTokenController->tokenizedPublications();
}

// --- The keyboard

QByteArray ZRQuotivaWindowController::commandForKey(int key, Qt::KeyboardModifiers modifiers)
{
    // The keypad flag is ignored, so Enter and the arrows of the keypad act like the main ones.
    // With another modifier, such as Shift with an arrow, no command results and the field handles
    // the key itself.
    const Qt::KeyboardModifiers relevant = modifiers & ~Qt::KeypadModifier;
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (relevant == Qt::AltModifier)
            return QByteArrayLiteral("insertNewlineIgnoringFieldEditor:");
        return relevant == Qt::NoModifier ? QByteArrayLiteral("insertNewline:") : QByteArray();
    }
    if (relevant != Qt::NoModifier)
        return {};
    switch (key) {
    case Qt::Key_Up:
        return QByteArrayLiteral("moveUp:");
    case Qt::Key_Down:
        return QByteArrayLiteral("moveDown:");
    case Qt::Key_Left:
        return QByteArrayLiteral("moveLeft:");
    case Qt::Key_Right:
        return QByteArrayLiteral("moveRight:");
    case Qt::Key_Escape:
        return QByteArrayLiteral("cancelOperation:");
    default:
        return {};
    }
}

bool ZRQuotivaWindowController::controlTextViewDoCommandBySelector(const QByteArray& command)
{
    const bool right = command == "moveRight:";
    const bool left = command == "moveLeft:";
    // In the action list Left goes straight back to the results; there the field shows a chosen
    // publication, and moving through its text has no use.
    if (right || (left && m_currentList != m_actionList.get())) {
        // The arrow moves the insertion point first; it acts only at an end.
        QTextCursor cursor = m_searchField->textCursor();
        const int position = cursor.position();
        const int anchor = cursor.anchor();
        // A selection is first collapsed to the side the arrow points to, and that alone uses up
        // the key press.
        if (cursor.hasSelection()) {
            const int end = right ? cursor.selectionEnd() : cursor.selectionStart();
            cursor.setPosition(end);
        } else {
            cursor.movePosition(right ? QTextCursor::Right : QTextCursor::Left);
        }
        m_searchField->setTextCursor(cursor);
        // With "abc" and the insertion point at 1, Right moves it to 2 and ends here. At 3 it
        // cannot move, nothing differs, and the command goes on to open the next list.
        if (cursor.position() != position || cursor.anchor() != anchor)
            return true;
    }
    if (handleCommandBySelector(command))
        return true;
    // Up and Down belong to the list even when its selection cannot move further; letting them
    // through would make the insertion point jump in the field.
    return command == "moveUp:" || command == "moveDown:";
}

void ZRQuotivaWindowController::doCommandBySelector(const QByteArray& command)
{
    // Used when the window itself has the keys. There is no text field to fall back on, so a
    // command nobody takes is reported.
    if (!handleCommandBySelector(command))
        emit commandNotHandled(command);
}

bool ZRQuotivaWindowController::handleCommandBySelector(const QByteArray& command)
{
    if (command.size() <= 1)
        return false;
    // "moveUp:" loses its colon, becomes "MoveUp" and is looked up as "handleMoveUp".
    QByteArray name = command;
    if (name.endsWith(':'))
        name.chop(1);
    if (name.isEmpty())
        return false;
    name[0] = QChar::toUpper(name[0]);
    const auto found = quotivaCommandHandlers().constFind(QByteArrayLiteral("handle") + name);
    if (found == quotivaCommandHandlers().constEnd())
        return false;
    return (this->*found.value())();
}

bool ZRQuotivaWindowController::handleMoveUp()
{
    if (!m_currentList || m_currentList == m_noList.get())
        return false;
    ZRListView* listView = m_currentList->listView();
    const auto before = listView->selectedItem();
    listView->selectPreviousItem();
    updateCurrentList();
    // False at the top row, where the selection stays; the caller decides what that means.
    return listView->selectedItem() != before;
}

bool ZRQuotivaWindowController::handleMoveDown()
{
    if (!m_currentList)
        return false;
    if (m_currentList == m_noList.get()) {
        // Down on the empty list asks for the document's actions even if there is little to offer.
        // The flag lasts until the next opening clears it.
        m_forceShowDocActionList = true;
        resetStackWithList(docActionList());
        return true;
    }
    ZRListView* listView = m_currentList->listView();
    const auto before = listView->selectedItem();
    listView->selectNextItem();
    updateCurrentList();
    return listView->selectedItem() != before;
}

bool ZRQuotivaWindowController::handleMoveLeft()
{
    ZRListController* before = m_currentList;
    if (m_currentList && m_currentList == m_actionList.get()
        && m_tokenBarController->representedPublications().size() >= 2) {
        // Going back from several publications takes the last one out of the token bar and puts
        // the query it was found with into the field again, so that the choice can be changed.
        // With one publication the bar is left alone.
        m_tokenBarController->removeLastToken();
        m_searchField->setStringValue(resultList()->queryString());
        m_searchField->moveCursor(QTextCursor::End);
    }
    unstackCurrentList();
    return m_currentList != before;
}

bool ZRQuotivaWindowController::handleMoveRight()
{
    ZRListController* before = m_currentList;
    // The result list waits for a query although publications have been chosen, so Right means
    // going on with those and not opening a result row.
    if (m_currentList && m_currentList == m_resultList.get() && m_resultList->waitingForSearchString()) {
        // The action list offers what can be done with the token bar's
        // publications; its rows say so when there are several.
        actionList()->setMultiplePublications(m_tokenBarController->representedPublications().size() > 1);
        actionList()->reloadData();
        expandStackWithList(actionList());
        return true;
    }
    if (!m_currentList || m_currentList == m_noList.get())
        return false;
    const auto item = m_currentList->listView()->selectedItem();
    if (!item || !item->isDisclosable())
        return false;
    // The row's action runs within this call, so comparing the lists afterwards tells whether it
    // opened something.
    item->performDoubleClick();
    return m_currentList != before;
}

bool ZRQuotivaWindowController::handleInsertNewline()
{
    // Return on a result does the same as Right: it opens the actions for the publication instead
    // of running one.
    if (m_currentList && m_currentList == m_resultList.get())
        return handleMoveRight();
    if (!m_currentList || m_currentList == m_noList.get())
        return false;
    const auto item = m_currentList->listView()->selectedItem();
    return item && item->performActionSelector(item->doubleAction());
}

bool ZRQuotivaWindowController::handleInsertNewlineIgnoringFieldEditor()
{
    return handleInsertNewline();
}

bool ZRQuotivaWindowController::handleCancelOperation()
{
    // Escape works in two steps: the first press empties the field, the next one hides the window.
    // With publications in the token bar the list stays, as their actions are still wanted.
    if (m_searchField->isEnabled() && !m_searchField->isEmpty()) {
        m_searchField->reset(this);
        if (m_tokenBarController->representedPublications().isEmpty())
            resetStackWithList(docActionList());
    } else {
        hideSearchWindow(this);
    }
    return true;
}

QHash<QByteArray, ZRActionResponder::Handler> ZRQuotivaWindowController::actionTable() const
{
    // The table is asked for through a const method, but its actions change the controller. The
    // entries hold a plain pointer, so a table must not be used after the controller is gone.
    auto* self = const_cast<ZRQuotivaWindowController*>(this);
    const auto bind = [self](void (ZRQuotivaWindowController::*action)(QObject*)) {
        return [self, action](QObject* sender) { (self->*action)(sender); };
    };
    return {
        {QByteArrayLiteral("cancel:"), bind(&ZRQuotivaWindowController::cancel)},
        {QByteArrayLiteral("toggleQuickLook:"), bind(&ZRQuotivaWindowController::toggleQuickLook)},
        {QByteArrayLiteral("hideSearchWindow:"), bind(&ZRQuotivaWindowController::hideSearchWindow)},
        {QByteArrayLiteral("doubleClickPublicationItem:"), bind(&ZRQuotivaWindowController::doubleClickPublicationItem)},
        {QByteArrayLiteral("doubleClickStyleItem:"), bind(&ZRQuotivaWindowController::doubleClickStyleItem)},
        {QByteArrayLiteral("doubleClickCitekeyItem:"), bind(&ZRQuotivaWindowController::doubleClickCitekeyItem)},
        {QByteArrayLiteral("clickListItem:"), bind(&ZRQuotivaWindowController::clickListItem)},
        {QByteArrayLiteral("deleteToken:"), bind(&ZRQuotivaWindowController::deleteToken)},
        {QByteArrayLiteral("insertCitation:"), [self](QObject*) { self->insertCitationWithFormat(21); }},
        {QByteArrayLiteral("insertCitekey:"), [self](QObject*) { self->insertCitationWithFormat(21); }},
        {QByteArrayLiteral("insertFootnote:"), [self](QObject*) { self->insertCitationWithFormat(22); }},
        {QByteArrayLiteral("insertEndnote:"), [self](QObject*) { self->insertCitationWithFormat(23); }},
        {QByteArrayLiteral("insertReference:"), bind(&ZRQuotivaWindowController::insertReference)},
        {QByteArrayLiteral("insertBibliography:"), bind(&ZRQuotivaWindowController::insertBibliography)},
        {QByteArrayLiteral("formatManuscript:"), bind(&ZRQuotivaWindowController::formatManuscript)},
        {QByteArrayLiteral("unformatManuscript:"), bind(&ZRQuotivaWindowController::unformatManuscript)},
        {QByteArrayLiteral("toggleCitenotes:"), bind(&ZRQuotivaWindowController::toggleCitenotes)},
        {QByteArrayLiteral("showUnformattedManuscript:"), bind(&ZRQuotivaWindowController::showUnformattedManuscript)},
        {QByteArrayLiteral("addManuscriptToTomely:"), bind(&ZRQuotivaWindowController::addManuscriptToTomely)},
        {QByteArrayLiteral("showManuscriptInTomely:"), bind(&ZRQuotivaWindowController::showManuscriptInTomely)},
        {QByteArrayLiteral("showInTomely:"), bind(&ZRQuotivaWindowController::showInTomely)},
        {QByteArrayLiteral("showInFinder:"), bind(&ZRQuotivaWindowController::showInFinder)},
        {QByteArrayLiteral("copyCitation:"), bind(&ZRQuotivaWindowController::copyCitation)},
        {QByteArrayLiteral("copyFromTokenField:"), bind(&ZRQuotivaWindowController::copyFromTokenField)},
        {QByteArrayLiteral("selectCitationStyle:"), bind(&ZRQuotivaWindowController::selectCitationStyle)},
        {QByteArrayLiteral("selectManuscriptStyle:"), bind(&ZRQuotivaWindowController::selectManuscriptStyle)},
        {QByteArrayLiteral("searchTomely:"), bind(&ZRQuotivaWindowController::searchTomely)},
        {QByteArrayLiteral("searchMorePublications:"), bind(&ZRQuotivaWindowController::searchMorePublications)},
        {QByteArrayLiteral("showProblems:"), bind(&ZRQuotivaWindowController::showProblems)},
        {QByteArrayLiteral("addMissingPublications:"), bind(&ZRQuotivaWindowController::addMissingPublications)},
        {QByteArrayLiteral("ignoreCitekey:"), bind(&ZRQuotivaWindowController::ignoreCitekey)},
        {QByteArrayLiteral("showCitekey:"), bind(&ZRQuotivaWindowController::showCitekey)},
        {QByteArrayLiteral("moveLeft:"), [self](QObject*) { self->handleMoveLeft(); }},
    };
}

void ZRQuotivaWindowController::makeWindowKeyAndFront()
{
    if (m_window) {
        m_window->activateWindow();
        m_window->raise();
    }
}

std::shared_ptr<ZRPasteboard> ZRQuotivaWindowController::generalPasteboard() const
{
    return m_services.pasteboard ? m_services.pasteboard : ZRClipboardPasteboard::general();
}

void ZRQuotivaWindowController::insertCitationWithFormat(std::optional<quint32> format)
{
    // Handlers without metadata keep the format the manuscript has.
    if (m_appHandler && format && m_appHandler->supportsInsertionOfMetadata())
        m_appHandler->setManuscriptCitekeyFormat(*format);
    // The format is set before the insertion, so the new citation is already written in it.
    insertCite();
}

void ZRQuotivaWindowController::insertCite()
{
    const auto chosen = tokenizedPublications();
    // Without a chosen publication or a handler nothing is inserted and the window stays open, so
    // the user can still choose.
    if (chosen.isEmpty() || !m_appHandler)
        return;
    m_appHandler->insertCitationForPublications(ZRAppHandler::PublicationList(chosen.cbegin(), chosen.cend()));
    resetAfterActionTrigger(this);
}

void ZRQuotivaWindowController::insertReference(QObject*)
{
    const auto chosen = tokenizedPublications();
    if (chosen.isEmpty() || !m_appHandler)
        return;
    m_appHandler->insertFormattedReferencesForPublications(ZRAppHandler::PublicationList(chosen.cbegin(), chosen.cend()));
    resetAfterActionTrigger(this);
}

void ZRQuotivaWindowController::insertBibliography(QObject*)
{
    if (!m_appHandler)
        return;
    m_appHandler->insertBibliography();
    resetAfterActionTrigger(this);
}

void ZRQuotivaWindowController::formatManuscript(QObject*)
{
    // The window hides when the modification ends.
    if (m_appHandler && m_appHandler->supportsFormattingOfManuscript())
        m_appHandler->formatManuscript();
}

void ZRQuotivaWindowController::unformatManuscript(QObject*)
{
    // Returning to citekeys is tied to the same ability as changing their format; a handler
    // without it ignores the action.
    if (m_appHandler && m_appHandler->supportsInsertionOfMetadata())
        m_appHandler->unformatManuscript();
}

void ZRQuotivaWindowController::toggleCitenotes(QObject*)
{
    if (!m_appHandler)
        return;
    m_appHandler->toggleCitenotes();
    resetAfterActionTrigger(this);
}

void ZRQuotivaWindowController::showUnformattedManuscript(QObject*)
{
    if (!m_appHandler)
        return;
    m_appHandler->showUnformattedManuscript();
    resetAfterActionTrigger(this);
}

void ZRQuotivaWindowController::addManuscriptToTomely(QObject*)
{
    if (!m_appHandler)
        return;
    m_appHandler->addManuscriptToTomely();
    resetAfterActionTrigger(this);
}

void ZRQuotivaWindowController::showManuscriptInTomely(QObject*)
{
    const auto manuscript = m_appHandler ? m_appHandler->manuscript() : nullptr;
    const QUrl uri = manuscript ? manuscript->managedObjectURI() : QUrl();
    // A manuscript that has no address in the library cannot be shown there; the window then stays
    // as it is.
    if (uri.isEmpty())
        return;
    openURLsInTomely({uri});
    resetAfterActionTrigger(this);
}

void ZRQuotivaWindowController::showInTomely(QObject*)
{
    QList<QUrl> uris;
    for (const auto& publication : tokenizedPublications()) {
        const QUrl uri = publication ? publication->managedObjectURI() : QUrl();
        // Publications without an address are left out, and the others are still shown. Only when
        // none is left does the action end without hiding the window.
        if (!uri.isEmpty())
            uris.append(uri);
    }
    if (uris.isEmpty())
        return;
    openURLsInTomely(uris);
    resetAfterActionTrigger(this);
}

void ZRQuotivaWindowController::openURLsInTomely(const QList<QUrl>& urls)
{
    if (m_services.openURLsInHost) {
        m_services.openURLsInHost(urls);
        return;
    }
    // The desktop entry registered for "tomely3:" addresses is the host.
    for (const QUrl& url : urls) {
        // A link that cannot be opened is logged, and the next one is still tried.
        if (!QDesktopServices::openUrl(url))
            ZRLogError(QStringLiteral("Could not open %1 in the library").arg(url.toString()));
    }
}

void ZRQuotivaWindowController::showInFinder(QObject*)
{
    QStringList paths;
    for (const auto& publication : tokenizedPublications()) {
        const auto file = publication ? std::dynamic_pointer_cast<ZRPDF>(publication->pdf()) : nullptr;
        const QString path = file ? file->full_path() : QString();
        // Paths whose file is missing on disk are passed over. Unlike showInTomely, the window
        // hides here even if no file was found.
        if (!path.isEmpty() && QFileInfo(path).isFile())
            paths.append(path);
    }
    if (!paths.isEmpty()) {
        if (m_services.revealFiles) {
            m_services.revealFiles(paths);
        } else {
            for (const QString& path : paths)
                zr::views::revealInFileManager(path);
        }
    }
    resetAfterActionTrigger(this);
}

void ZRQuotivaWindowController::copyCitation(QObject*)
{
    const auto chosen = tokenizedPublications();
    const auto pasteboard = generalPasteboard();
    // With a manuscript style the references are copied as that style formats them; without one
    // the form follows the preference for dragged publications.
    const auto style = m_appHandler ? m_appHandler->manuscriptStyle() : nullptr;
    if (style) {
        const auto formatter = ZRCitationFormatter::formatterWithPublicationStyle(style);
        const QString text
            = formatter->styledBibliographyForPublications(ZRCitationFormatter::PublicationList(chosen.cbegin(), chosen.cend()))
                  .string();
        // An empty result leaves the clipboard as it was.
        if (!text.isEmpty())
            pasteboard->setPlainText(text);
    } else {
        const qint64 preference = m_services.listEnvironment.metadataInteger(QStringLiteral("dragged_publications_preference"));
        zr::pasteboard::writePublicationsInForm(*pasteboard, chosen, preference);
    }
    resetAfterActionTrigger(this);
}

void ZRQuotivaWindowController::copyFromTokenField(QObject*)
{
    const QString text = m_queryTokenController->selectedStrings().join(QStringLiteral(", "));
    // Nothing selected means nothing to copy; writing would wipe the clipboard.
    if (text.isEmpty())
        return;
    const QByteArray data = text.toUtf8();
    // The same bytes go in under two type names, so readers of either one find the text.
    generalPasteboard()->setContents({{ZRPasteboard::plainTextType, data}, {QStringLiteral("text/plain"), data}});
}

void ZRQuotivaWindowController::pushStyleList()
{
    ZRStyleListController* list = styleList();
    // The handler and the active style are set before the list opens, so its first display can
    // mark the style in use.
    list->setAppHandler(m_appHandler);
    list->setActiveStyle(m_appHandler ? m_appHandler->manuscriptStyle() : nullptr);
    list->setQueryString(QStringLiteral(""));
    expandStackWithList(list);
}

void ZRQuotivaWindowController::selectCitationStyle(QObject*)
{
    // The field is about to be used for the style's name, so the chosen publication moves to the
    // token bar first, where it also stays for the action after the choice.
    moveActiveTokenToTokenBar();
    m_queryTokenController->setStyleForActiveToken(ZRTokenStyleNone);
    m_queryTokenController->refreshTokenFieldDisplay();
    pushStyleList();
    // Runs after the style list has become current: updateSearch then hands it the text left in
    // the field.
    updateSearch();
}

void ZRQuotivaWindowController::selectManuscriptStyle(QObject*)
{
    // Here the style is for the whole manuscript, so no publication has to be saved from the
    // field.
    pushStyleList();
    updateSearch();
}

void ZRQuotivaWindowController::searchTomely(QObject*)
{
    resetStackWithList(resultList());
    updateSearch();
}

void ZRQuotivaWindowController::searchMorePublications(QObject*)
{
    // The present choice is kept in the token bar, and the result list is then emptied to wait for
    // the next query. While it waits, Right or Return leads back to the actions.
    moveActiveTokenToTokenBar();
    m_queryTokenController->setStyleForActiveToken(ZRTokenStyleNone);
    m_queryTokenController->refreshTokenFieldDisplay();
    resultList()->setQueryString(QString());
    resultList()->setWaitingForSearchString(true);
    unstackCurrentList();
}

void ZRQuotivaWindowController::showProblems(QObject*)
{
    // The list is filled before it is opened, so that its height is known when it slides in.
    problemList()->setAppHandler(m_appHandler);
    problemList()->reloadData();
    expandStackWithList(problemList());
}

void ZRQuotivaWindowController::addMissingPublications(QObject*)
{
    if (m_appHandler)
        m_appHandler->resolveAllMissingPublications();
    // Both lists are brought up to date, since going back may lead to the one that names the
    // citekeys just resolved.
    citekeyActionList()->reloadData();
    problemList()->reloadData();
    unstackCurrentList();
}

void ZRQuotivaWindowController::ignoreCitekey(QObject*)
{
    if (m_appHandler)
        m_appHandler->ignoreCitekey(citekeyActionList()->citekey());
    citekeyActionList()->reloadData();
    unstackCurrentList();
}

void ZRQuotivaWindowController::showCitekey(QObject*)
{
    // A second request during the waiting time is dropped; otherwise the first timer would lift
    // the guard while the second request still needs it.
    if (m_shouldIgnoreHideAction)
        return;
    m_shouldIgnoreHideAction = true;
    if (m_appHandler)
        m_appHandler->showCitekey(citekeyActionList()->citekey());
    QTimer::singleShot(showCitekeyGuardMs, this, &ZRQuotivaWindowController::doneWithShowCitekey);
}

void ZRQuotivaWindowController::doneWithShowCitekey()
{
    // The guard is lifted first, then the window is brought back to the front, so it can be hidden
    // normally from that moment on.
    m_shouldIgnoreHideAction = false;
    makeWindowKeyAndFront();
    if (m_services.makeFrontProcess)
        m_services.makeFrontProcess();
}

void ZRQuotivaWindowController::clickListItem(QObject* sender)
{
    auto* item = dynamic_cast<ZRQListItem*>(sender);
    if (item && m_currentList) {
        ZRListView* listView = m_currentList->listView();
        // The row is looked up among the current list's rows, because the selection needs the
        // list's own shared pointer. A click on a row of another list only brings the window
        // forward.
        for (const auto& row : listView->allItems()) {
            if (row.get() == item) {
                listView->selectItem(row);
                break;
            }
        }
    }
    makeWindowKeyAndFront();
}

void ZRQuotivaWindowController::doubleClickPublicationItem(QObject* sender)
{
    auto* item = dynamic_cast<ZRPublicationItem*>(sender);
    if (!item) {
        ZRLogError(QStringLiteral("The %1 action should be sent by an ZRPublicationItem instance")
                       .arg(QStringLiteral("doubleClickPublicationItem:")));
        return;
    }
    // An active row has been dealt with already, so a second double click must not resolve it
    // again.
    if (item->isActive())
        return;
    if (m_currentList && m_currentList == m_resultList.get()) {
        // With publications in the token bar the new one joins them, the field is emptied, and the
        // actions speak of several. With an empty bar the publication stays in the field as its
        // token, and the actions speak of one.
        if (!m_tokenBarController->representedPublications().isEmpty()) {
            m_tokenBarController->addTokenForPublication(item->representedPublication());
            m_searchField->setObjectValue({});
            m_queryTokenController->refreshTokenFieldDisplay();
            actionList()->setMultiplePublications(true);
        } else {
            actionList()->setMultiplePublications(false);
        }
        actionList()->reloadData();
        expandStackWithList(actionList());
    } else if (m_currentList && m_currentList == m_problemList.get()) {
        if (m_appHandler)
            m_appHandler->resolvePublication(item->representedPublication());
        m_problemList->reloadData();
        updateTextOfGenericStatusBar();
    } else if (m_currentList && m_currentList == m_citekeyActionList.get()) {
        if (m_appHandler)
            m_appHandler->resolveCitekey(m_citekeyActionList->citekey(), item->representedPublication());
        // The row is marked before the reload and before going back, so further double clicks on
        // it are ignored.
        item->setActive(true);
        m_citekeyActionList->reloadData();
        unstackCurrentList();
    }
    makeWindowKeyAndFront();
}

void ZRQuotivaWindowController::doubleClickStyleItem(QObject* sender)
{
    auto* item = dynamic_cast<ZRStyleItem*>(sender);
    if (!item) {
        ZRLogError(QStringLiteral("The %1 action should be sent by an ZRStyleItem instance")
                       .arg(QStringLiteral("doubleClickStyleItem:")));
        return;
    }
    if (!m_currentList || m_currentList != m_styleList.get())
        return;
    // Read before the new style is set, since the comparison below has to tell whether the style
    // really changed.
    const auto previous = m_appHandler ? m_appHandler->manuscriptStyle() : nullptr;
    const auto chosen = item->representedStyle();
    m_styleList->setActiveStyle(chosen);
    if (m_appHandler)
        m_appHandler->setManuscriptStyle(chosen);
    m_searchField->reset(this);
    // What follows depends on where the style list was opened from. From the document's actions a
    // changed style formats the manuscript at once, while the same style, or none, just goes back.
    // From the results the user returns to the actions for the chosen publications.
    if (rootList() == m_docActionList.get()) {
        if (chosen && chosen != previous && m_appHandler)
            m_appHandler->formatManuscript();
        else
            unstackCurrentList();
    } else if (rootList() == m_resultList.get()) {
        unstackCurrentList();
    }
    makeWindowKeyAndFront();
}

void ZRQuotivaWindowController::doubleClickCitekeyItem(QObject* sender)
{
    auto* item = dynamic_cast<ZRCitekeyItem*>(sender);
    if (!item) {
        ZRLogError(QStringLiteral("The %1 action should be sent by an ZRCitekeyItem instance")
                       .arg(QStringLiteral("doubleClickCitekeyItem:")));
        return;
    }
    ZRCitekeyActionListController* list = citekeyActionList();
    list->setAppHandler(m_appHandler);
    // The citekey is set before the reload, as the rows are made for it.
    list->setCitekey(item->citekey());
    list->reloadData();
    expandStackWithList(list);
    // The citekey is put into the field as well, where it can serve as the text of a search.
    m_searchField->setStringValue(item->citekey());
    m_searchField->moveCursor(QTextCursor::End);
    makeWindowKeyAndFront();
}

void ZRQuotivaWindowController::deleteToken(QObject* sender)
{
    auto* token = dynamic_cast<ZRTokenController*>(sender);
    if (!token)
        return;
    m_tokenBarController->removeToken(token);
    const qsizetype left = m_tokenBarController->representedPublications().size();
    // When the last publication goes and no text is left, nothing remains to act on, so the
    // document's list returns.
    if (left == 0 && m_searchField->isEmpty())
        resetStackWithList(docActionList());
    // Going from three to two keeps the wording for several publications; from two to one the
    // action list has to be filled again for a single one.
    if (left >= 2)
        return;
    if (m_currentList && m_currentList == m_actionList.get()) {
        m_actionList->setMultiplePublications(false);
        m_actionList->reloadData();
    }
}

bool ZRQuotivaWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // The thumbnail gets its filter while the window is being built, before the field exists, so
    // events can arrive this early.
    if (!m_window || !m_searchField)
        return false;
    const auto type = event->type();
    // While the field is enabled it is the editor of the keys: what it lets
    // through to the window has been offered already.
    const bool windowTakesKeys = watched == m_window && !m_searchField->isEnabled();
    if (type == QEvent::KeyPress && (watched == m_searchField || windowTakesKeys)) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QByteArray command = commandForKey(key->key(), key->modifiers());
        if (command.isEmpty())
            return false;
        // The field needs the answer: true swallows the key, false lets the field edit as usual.
        // The window, taking the keys for a disabled field, has nothing to edit and swallows every
        // command.
        if (watched == m_searchField && m_searchField->isEnabled())
            return controlTextViewDoCommandBySelector(command);
        doCommandBySelector(command);
        return true;
    }
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && watched == m_window) {
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Alt)
            flagsChanged();
    }
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && watched == m_searchField
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Alt) {
        flagsChanged();
    }
    if (watched == m_window && (type == QEvent::Move || type == QEvent::Resize)) {
        // Moves of a hidden window, as when placeWindow centres it before the opening, are not the
        // user's and are not stored here.
        if (m_window->isVisible())
            saveQuotivaWindowPosition();
    }
    if (watched == m_thumbnailView && (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick))
        mouseDown(static_cast<QMouseEvent*>(event));
    // The thumbnail's press goes on to the view after mouseDown, so the view still sees it for its
    // own handling.
    return false;
}
