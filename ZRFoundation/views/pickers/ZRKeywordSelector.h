#pragma once

#include "ZRFoundation/controls/bars/ZRToggleView.h"
#include "ZRFoundation/controls/buttons/ZRSoftButton.h"

#include <QHash>
#include <QLineEdit>
#include <QMessageBox>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <variant>

class QTimer;
class QToolButton;
class ZRKeyword;
class ZRKeywordsController;
class ZRPublication;
class ZRPublicationsController;
class ZRKeywordSelector;

// What the selector tells its long-lived delegate and the observer of one
// showing; every operation is optional. Publications are none in the
// keyword-list mode.
class ZRKeywordSelectorListener {
public:
    using PublicationList = QList<std::shared_ptr<ZRPublication>>;
    virtual ~ZRKeywordSelectorListener();
    virtual void keywordSelectorDidBegin(ZRKeywordSelector*) {}
    virtual void keywordSelectorWillEnd(ZRKeywordSelector*) {}
    virtual void keywordSelectorDidEnd(ZRKeywordSelector*) {}
    virtual void keywordSelectorDidAddKeyword(
        ZRKeywordSelector*, const std::shared_ptr<ZRKeyword>&, const std::optional<PublicationList>&)
    {
    }
    virtual void keywordSelectorDidRemoveKeyword(
        ZRKeywordSelector*, const std::shared_ptr<ZRKeyword>&, const std::optional<PublicationList>&)
    {
    }
    virtual void keywordSelectorDidEditKeywords(ZRKeywordSelector*) {}
    virtual void keywordSelectorDidUpdateKeywords(ZRKeywordSelector*) {}
};

// The frameless window the selector shows in: a tool window of its parent
// window (kept above it), placed with its right edge on a point and centred on
// it vertically. It reports the Alt key going down and up while it has the
// keyboard, Escape, and losing the keyboard.
class ZRKeywordsWindow : public QWidget {
    Q_OBJECT
public:
    ZRKeywordsWindow(QWidget* content, const QPoint& attachedTo, QWidget* parentWindow, double distance);
    // The content outlives the window: it is handed back unparented.
    ~ZRKeywordsWindow() override;
    QPoint attachmentPoint() const { return m_point; }
    void placeAtAttachmentPoint();

signals:
    void alternateKeyChanged(bool pressed);
    void resignedKey();
    // Escape, from anywhere in the window.
    void cancelled();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    QPointer<QWidget> m_content;
    QPoint m_point;
    double m_distance;
};

// The one shared keyword picker: a filter field over a bar of toggles, one per
// keyword, in a small window beside the control that opened it.
// In publications mode the toggles show which tags the displayed publications
// carry (on: all, mixed: some, off: none); switching one tags or untags all of
// them in one transaction, and keywords can be made from the filter text and
// deleted from the library. In keyword-list mode the given keywords start
// selected and switching only reports. Main thread.
class ZRKeywordSelector : public QObject, public ZRToggleViewDelegate {
    Q_OBJECT
public:
    using PublicationList = ZRKeywordSelectorListener::PublicationList;
    using KeywordList = QList<std::shared_ptr<ZRKeyword>>;
    using KeywordOrName = std::variant<std::shared_ptr<ZRKeyword>, QString>;

    static inline const QString displayTypeDefaultsKey = QStringLiteral("keyword_selector_display_type");
    static inline const QString allDisplayType = QStringLiteral("experimental_all");
    static constexpr qint64 tagType = 99;
    static constexpr int filterDelayMs = 100;
    static constexpr int resignDelayMs = 200;
    static constexpr int cleanupDelayMs = 500;

    static ZRKeywordSelector* sharedKeywordSelector();
    ZRKeywordSelector();
    ~ZRKeywordSelector() override;

    // --- Showing

    void showKeywordsForPublications(
        const PublicationList& publications, QWidget* parentWindow, const QRect& rect, ZRKeywordSelectorListener* observer);
    // With the main window as parent.
    void showKeywordsForPublications(
        const PublicationList& publications, const QRect& rect, ZRKeywordSelectorListener* observer);
    // Names are resolved to the first tag of that name; names of no tag drop.
    void showKeywords(const QList<KeywordOrName>& keywords, QWidget* parentWindow, const QRect& rect,
        ZRKeywordSelectorListener* observer);
    void toggleKeywordsWindow();
    void showKeywordsWindow();
    void hideKeywordsWindow();
    void cleanupAfterHiding();
    bool isVisible() const { return m_visible; }
    // The main window's frame 35 points in at top and bottom, as wide as the
    // source rectangle's proportions give, centred; empty for a source of no
    // height.
    QRect previewFrame() const;

    // --- The lists

    void refresh();
    void filterKeywords();
    void controlTextDidChange();
    void triggerFilteredKeywordAction();
    void addClicked();
    void clearFilter();
    // How many displayed publications carry the keyword (keyword-list mode:
    // 1 for a selected one).
    int activeCount(const std::shared_ptr<ZRKeyword>& keyword) const;

    // --- Toggle view

    std::optional<qint64> numberOfItemsInToggleView(ZRToggleView*) override;
    std::optional<QObject*> toggleViewItemAtIndex(ZRToggleView*, qint64 index) override;
    std::optional<int> toggleViewItemStateAtIndex(ZRToggleView*, qint64 index) override;
    bool toggleViewDidSelectItem(ZRToggleView*, qint64 index, bool enabled) override;
    bool toggleViewDidAddItem(ZRToggleView*, const QString& name) override;
    bool toggleViewDidDeleteItem(ZRToggleView*, qint64 index) override;
    bool toggleViewDidSelectReset(ZRToggleView*) override;
    bool toggleViewDidChangePreferredHeight(ZRToggleView*, double height) override;

    void alternateKeyChanged(bool pressed);

    // The question before a used keyword is deleted, while it is open.
    QMessageBox* deletionAlert() const { return m_deletionAlert.data(); }

    // --- Accessors

    ZRKeywordSelectorListener* delegate() const { return m_delegate; }
    void setDelegate(ZRKeywordSelectorListener* delegate) { m_delegate = delegate; }
    ZRKeywordSelectorListener* observer() const { return m_observer; }
    QWidget* selectorView() const { return m_selectorView; }
    ZRToggleView* toggleView() const { return m_toggleView; }
    QLineEdit* searchField() const { return m_searchField; }
    ZRSoftButton* editButton() const { return m_editButton; }
    ZRKeywordsWindow* keywordsWindow() const { return m_keywordsWindow.data(); }
    QWidget* parentWindow() const { return m_parentWindow.data(); }
    QRect sourceRect() const { return m_sourceRect; }
    std::optional<PublicationList> displayedItems() const { return m_displayedItems; }
    KeywordList displayedKeywords() const { return m_displayedKeywords; }
    KeywordList filteredKeywords() const { return m_filteredKeywords; }
    // The one set, else the default library's at the time of asking (the
    // selector may be made before a library is open).
    std::shared_ptr<ZRKeywordsController> keywordsController() const;
    void setKeywordsController(const std::shared_ptr<ZRKeywordsController>& controller) { m_kc = controller; }
    // The window previewFrame and the short form of showing measure against;
    // the active window when none is set.
    QWidget* mainWindow() const;
    void setMainWindow(QWidget* window) { m_mainWindow = window; }

private:
    class CountedKeywords {
    public:
        void add(const std::shared_ptr<ZRKeyword>& keyword);
        void remove(const std::shared_ptr<ZRKeyword>& keyword);
        int count(const ZRKeyword* keyword) const;
        const KeywordList& keywords() const { return m_keywords; }

    private:
        KeywordList m_keywords;
        QHash<QString, int> m_counts;
    };

    void buildSelectorView();
    void prepareShowing(QWidget* parentWindow, const QRect& rect, ZRKeywordSelectorListener* observer);
    std::shared_ptr<ZRPublicationsController> publicationsController() const;
    bool hasDisplayedItems() const { return m_displayedItems && !m_displayedItems->isEmpty(); }
    QString filterText() const;
    QObject* itemForKeyword(const std::shared_ptr<ZRKeyword>& keyword);
    void describeToggles();
    void deleteKeyword(const std::shared_ptr<ZRKeyword>& keyword);
    template <class Report> void report(Report report);

    QPointer<ZRKeywordsWindow> m_keywordsWindow;
    QWidget* m_selectorView = nullptr;
    ZRToggleView* m_toggleView = nullptr;
    QLineEdit* m_searchField = nullptr;
    ZRSoftButton* m_editButton = nullptr;
    QToolButton* m_clearButton = nullptr;
    std::optional<PublicationList> m_displayedItems;
    KeywordList m_displayedKeywords;
    KeywordList m_filteredKeywords;
    CountedKeywords m_activeKeywords;
    std::shared_ptr<ZRKeywordsController> m_kc;
    ZRKeywordSelectorListener* m_delegate = nullptr;
    ZRKeywordSelectorListener* m_observer = nullptr;
    bool m_visible = false;
    bool m_cleaningUp = false;
    bool m_filtering = false;
    QRect m_sourceRect;
    QPointer<QWidget> m_parentWindow;
    QPointer<QWidget> m_mainWindow;
    QTimer* m_filterTimer = nullptr;
    QTimer* m_cleanupTimer = nullptr;
    // The toggle items standing for keywords, by uuid; the toggle view holds
    // them weakly and drops the buttons of items that go.
    QHash<QString, QObject*> m_items;
    QPointer<QMessageBox> m_deletionAlert;
};
