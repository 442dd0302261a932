#pragma once

#include "Quotiva/Sources/ZRActionListController.h"
#include "Quotiva/Sources/ZRActionRouter.h"
#include "Quotiva/Sources/ZRDocActionListController.h"
#include "Quotiva/Sources/ZRListEnvironment.h"
#include "Quotiva/Sources/ZRProblemListController.h"
#include "Quotiva/Sources/ZRSearchTokenField.h"
#include "Quotiva/Sources/ZRStyleListController.h"

#include "ZRFoundation/foundation/ZRAppServices.h"

#include <QLabel>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

class QMenu;
class ZRAppHandler;
class ZRPasteboard;
class ZRBox;
class ZRDraggableImageView;
class ZRListBox;
class ZRListController;
class ZRMenuButton;
class ZRNotification;
class ZRPanel;
class ZRProgressIndicator;
class ZRPublication;
class ZRResultListController;
class ZRShadowView;
class ZRSpotlightController;
class ZRTokenBarController;

// What the citation window asks of the companion around it. Empty parts do
// nothing (or answer no), except the two registry parts, which default to
// the handler registry, and `spotlight`, which defaults to the shared
// full-text controller (made at the first opening, not before).
struct ZRQuotivaWindowServices {
    std::function<bool()> openDatabase;
    std::function<bool()> shouldTerminate;
    std::function<void()> terminateAfterDelay;
    std::function<void()> terminateNow;
    // The application of the window that was in front before the panel.
    std::function<std::optional<ZRApplicationInfo>()> appForFrontWindow;
    std::function<void()> resetAppHandlers;
    std::function<std::shared_ptr<ZRAppHandler>(const ZRApplicationInfo&)> appHandlerForApp;
    std::function<void()> makeFrontProcess;
    std::function<void()> scheduleDatabaseToClose;
    std::function<void()> hideFirstRunWindow;
    // The status menu without the search item, for the menu button.
    std::function<QMenu*()> statusMenu;
    std::shared_ptr<ZRSpotlightController> spotlight;
    // The general pasteboard; the desktop's clipboard unless set.
    std::shared_ptr<ZRPasteboard> pasteboard;
    // Shows the files in the file manager; unless set, each is asked of
    // org.freedesktop.FileManager1 (ShowItems) on the session bus.
    std::function<bool(const QStringList& paths)> revealFiles;
    // Hands "tomely3:" addresses to the host; unless set, to the desktop
    // entry that handles them.
    std::function<bool(const QList<QUrl>& urls)> openURLsInHost;
    // What the lists read besides the handler.
    ZRListEnvironment listEnvironment;
    ZRStyleListSource styleSource;
    ZRCitekeyActionListController::CandidateSource citekeyCandidates;
};

// Hands the three watched properties of a handler to the main thread as a
// queued signal; it stops watching when destroyed.
class ZRAppHandlerObserver : public QObject {
    Q_OBJECT
public:
    explicit ZRAppHandlerObserver(std::shared_ptr<ZRAppHandler> handler, QObject* parent = nullptr);
    ~ZRAppHandlerObserver() override;
    void invalidate();

signals:
    void appHandlerActivityDidChange(const QString& keyPath);

private:
    std::shared_ptr<ZRAppHandler> m_handler;
    quint64 m_identifier = 0;
};

// The first page of the selected publication's file in a window of its own.
class ZRQuickLookPanel : public QLabel {
    Q_OBJECT
public:
    static constexpr int pageWidth = 420;
    static constexpr int pageHeight = 560;
    ZRQuickLookPanel();
    void setStartRect(const QRect& rect) { m_startRect = rect; }
    QRect startRect() const { return m_startRect; }
    // The publication shown (none clears the panel).
    void setDisplayedPublication(const std::shared_ptr<ZRPublication>& publication);
    std::shared_ptr<ZRPublication> displayedPublication() const { return m_publication; }
    void reloadData();
    void togglePanel();
    bool hasPage() const { return m_hasPage; }

private:
    QRect m_startRect;
    std::shared_ptr<ZRPublication> m_publication;
    bool m_hasPage = false;
};

// The floating citation window the hot key toggles: it refreshes the
// indexes and opens the library each time it opens, picks the handler of
// the front application, shows one list at a time from a stack of lists
// under a search field with query tokens, a token bar and a status bar, and
// is driven from the keyboard.
class ZRQuotivaWindowController : public QObject, public ZRActionResponder {
    Q_OBJECT
public:
    static constexpr double defaultMinimumHeightForLists = 260;
    static constexpr double docActionMinimumHeightForLists = 60;
    static constexpr double defaultMaximumHeightForLists = 450;
    static constexpr int windowWidth = 520;
    static constexpr int searchAreaHeight = 64;
    static constexpr double statusBarNormalHeight = 34;
    static constexpr int searchDelayMs = 100;
    static constexpr int hideDelayMs = 200;
    static inline const QString windowTopLeftKey = QStringLiteral("QuotivaWindowTopLeft");

    explicit ZRQuotivaWindowController(ZRQuotivaWindowServices services = {});
    ~ZRQuotivaWindowController() override;

    // The window, made on first use (the position saved last applies then).
    ZRPanel* searchWindow();
    bool isWindowLoaded() const { return m_window != nullptr; }
    ZRSearchTokenField* searchField() const { return m_searchField; }
    ZRQueryTokenController* queryTokenController() const { return m_queryTokenController.get(); }
    ZRTokenBarController* tokenBarController() const { return m_tokenBarController.get(); }
    ZRListBox* listBox() const { return m_listBox; }
    ZRDraggableImageView* thumbnailView() const { return m_thumbnailView; }
    ZRProgressIndicator* indicatorForQueryingManuscript() const { return m_indicator; }
    ZRMenuButton* popupMenuButton() const { return m_menuButton; }
    ZRBox* genericStatusBar() const { return m_genericStatusBar; }
    QLabel* statusTextField() const { return m_statusTextField; }
    ZRQuickLookPanel* quickLookPanel();

    // Toggling and opening: indexes are closed and reopened on a worker
    // while the window fades in with its search field disabled; the rest of
    // the opening runs when the worker is done.
    void hitHotKey(QObject* sender = nullptr);
    void showSearchWindow(QObject* sender = nullptr);
    void hideSearchWindow(QObject* sender = nullptr);
    void cancel(QObject* sender = nullptr);
    bool isPreparingToShow() const { return m_preparing; }

    void saveQuotivaWindowPosition();
    // The window's top-left corner stays when it lies in a screen's
    // rectangle (the available area less 100 at the right and the bottom);
    // otherwise the window is centred on the primary screen.
    static bool topLeftIsOnScreens(const QPoint& topLeft, const QList<QRect>& availableAreas);
    void placeWindow(const QList<QRect>& availableAreas);

    std::shared_ptr<ZRAppHandler> appHandler() const { return m_appHandler; }
    void appHandlerActivityDidChangeWithKey(const QString& keyPath);
    void modifyingManuscriptDidChange();
    void queryingManuscriptDidChange();

    // Status bars.
    ZRBox* currentStatusBar() const { return m_currentStatusBar; }
    ZRBox* citationStatusBar() const;
    void showStatusBar(ZRBox* bar);
    void updateTextOfGenericStatusBar();
    double statusBarHeight() const;
    QRect statusBarFrameNormal() const;

    // Thumbnail and preview.
    void updateThumbnailImage();
    void updateQuickLook();
    void toggleQuickLook(QObject* sender = nullptr);
    void listViewSelectionDidChangeWithNotification(const ZRNotification& notification);
    std::shared_ptr<ZRPublication> selectedPublication();
    // The Alt key went down or up while the window is key.
    void flagsChanged();
    void resetAfterActionTrigger(QObject* sender = nullptr);

    // The lists, made on first use.
    ZRListController* noList();
    ZRResultListController* resultList();
    ZRActionListController* actionList();
    ZRDocActionListController* docActionList();
    ZRStyleListController* styleList();
    ZRProblemListController* problemList();
    ZRCitekeyActionListController* citekeyActionList();
    ZRListController* rootList() const { return m_listStack.isEmpty() ? nullptr : m_listStack.first(); }
    ZRListController* currentList() const { return m_currentList; }
    const QList<ZRListController*>& listStack() const { return m_listStack; }
    double minimumHeightForLists() const { return m_minimumHeightForLists; }
    double maximumHeightForLists() const { return m_maximumHeightForLists; }
    bool forceShowDocActionList() const { return m_forceShowDocActionList; }
    bool shouldResetSearchField() const { return m_shouldResetSearchField; }

    // The list stack and its sizing.
    void resetStackWithList(ZRListController* list);
    void expandStackWithList(ZRListController* list);
    void unstackCurrentList();
    void setCurrentList(ZRListController* list);
    void updateCurrentList();
    void setListHeight(double height, bool animating);
    void repositionListStack();
    QRect listFrameCenteredInListBox() const;
    void listContentDidChange(const ZRNotification& notification);
    // The slides the last layout started.
    const QList<QPointer<QPropertyAnimation>>& slideAnimations() const { return m_slides; }

    // The search text and the keyboard.
    void controlTextDidChange();
    void searchTokenFieldDidReset();
    void updateSearch();
    void updateSearchWithTimer();
    QTimer* delayedSearch() const { return m_delayedSearch; }
    void moveActiveTokenToTokenBar();
    QList<std::shared_ptr<ZRPublication>> tokenizedPublications();
    bool controlTextViewDoCommandBySelector(const QByteArray& command);
    void doCommandBySelector(const QByteArray& command);
    bool handleCommandBySelector(const QByteArray& command);
    // The command of a key press, empty for other keys.
    static QByteArray commandForKey(int key, Qt::KeyboardModifiers modifiers);

    bool handleMoveUp();
    bool handleMoveDown();
    bool handleMoveLeft();
    bool handleMoveRight();
    bool handleInsertNewline();
    bool handleInsertNewlineIgnoringFieldEditor();
    bool handleCancelOperation();

    // A publication row chosen in the result list: it goes to the token bar
    // when that holds publications already, and the action list opens.
    void doubleClickPublicationItem(QObject* sender);

    // The actions the rows send (each takes the sending row).
    void insertCitationWithFormat(std::optional<quint32> format);
    void insertCite();
    void insertReference(QObject* sender = nullptr);
    void insertBibliography(QObject* sender = nullptr);
    void formatManuscript(QObject* sender = nullptr);
    void unformatManuscript(QObject* sender = nullptr);
    void toggleCitenotes(QObject* sender = nullptr);
    void showUnformattedManuscript(QObject* sender = nullptr);
    void addManuscriptToTomely(QObject* sender = nullptr);
    void showManuscriptInTomely(QObject* sender = nullptr);
    void showInTomely(QObject* sender = nullptr);
    void openURLsInTomely(const QList<QUrl>& urls);
    void showInFinder(QObject* sender = nullptr);
    void copyCitation(QObject* sender = nullptr);
    void copyFromTokenField(QObject* sender = nullptr);
    void selectCitationStyle(QObject* sender = nullptr);
    void selectManuscriptStyle(QObject* sender = nullptr);
    void searchTomely(QObject* sender = nullptr);
    void searchMorePublications(QObject* sender = nullptr);
    void showProblems(QObject* sender = nullptr);
    void addMissingPublications(QObject* sender = nullptr);
    void ignoreCitekey(QObject* sender = nullptr);
    void showCitekey(QObject* sender = nullptr);
    void doneWithShowCitekey();
    bool shouldIgnoreHideAction() const { return m_shouldIgnoreHideAction; }
    void clickListItem(QObject* sender);
    void doubleClickStyleItem(QObject* sender);
    void doubleClickCitekeyItem(QObject* sender);
    void deleteToken(QObject* sender);
    static constexpr int showCitekeyGuardMs = 500;
    std::shared_ptr<ZRPasteboard> generalPasteboard() const;

    QHash<QByteArray, Handler> actionTable() const override;

signals:
    // A command nobody in the window took goes on to the window's owner.
    void commandNotHandled(const QByteArray& command);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadWindow();
    void finishShowingSearchWindow(QObject* sender);
    void setSearchFieldEnabled(bool enabled);
    void makeControllerFirstResponder();
    void makeWindowKeyAndFront();
    void pushStyleList();
    double clampedListHeight(ZRListController* list) const;
    bool docActionListHasSomethingToOffer() const;
    void mouseDown(QMouseEvent* event);

    ZRQuotivaWindowServices m_services;
    QPointer<ZRPanel> m_window;
    QPointer<ZRShadowView> m_searchBackgroundView;
    QPointer<ZRDraggableImageView> m_thumbnailView;
    QPointer<ZRSearchTokenField> m_searchField;
    QPointer<ZRMenuButton> m_menuButton;
    QPointer<ZRListBox> m_listBox;
    QPointer<ZRBox> m_genericStatusBar;
    QPointer<QLabel> m_statusTextField;
    QPointer<ZRProgressIndicator> m_indicator;
    std::unique_ptr<ZRQueryTokenController> m_queryTokenController;
    std::unique_ptr<ZRTokenBarController> m_tokenBarController;
    std::unique_ptr<ZRQuickLookPanel> m_quickLook;

    std::shared_ptr<ZRAppHandler> m_appHandler;
    std::unique_ptr<ZRAppHandlerObserver> m_appHandlerObserver;
    QPointer<QTimer> m_delayedSearch;

    QList<ZRListController*> m_listStack;
    ZRListController* m_currentList = nullptr;
    std::unique_ptr<ZRListController> m_noList;
    std::unique_ptr<ZRResultListController> m_resultList;
    std::unique_ptr<ZRActionListController> m_actionList;
    std::unique_ptr<ZRDocActionListController> m_docActionList;
    std::unique_ptr<ZRStyleListController> m_styleList;
    std::unique_ptr<ZRProblemListController> m_problemList;
    std::unique_ptr<ZRCitekeyActionListController> m_citekeyActionList;
    QList<QPointer<QPropertyAnimation>> m_slides;
    bool m_scrollerShown = false;

    double m_minimumHeightForLists = defaultMinimumHeightForLists;
    double m_maximumHeightForLists = defaultMaximumHeightForLists;
    QPointer<ZRBox> m_currentStatusBar;
    bool m_shouldIgnoreHideAction = false;
    bool m_shouldResetSearchField = false;
    bool m_forceShowDocActionList = false;

    std::atomic<bool> m_preparing{false};
    std::thread m_preparation;
};
