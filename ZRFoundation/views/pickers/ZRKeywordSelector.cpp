/*
 * Runs a small tool window in which keywords are toggled, filtered, added and deleted, either for
 * a set of publications or as a plain selection. One selector view is built once and moves in and
 * out of a new window at each showing. refresh is the centre: it derives the shown, active and
 * filtered lists and then reloads the toggle bar, which calls back into the toggleView methods for
 * its items and states. User actions change the store or the selection, tell the delegate and then
 * the observer, and refresh. Two timers delay the filtering and the clean-up after a fade-out.
 */
#include "ZRFoundation/views/pickers/ZRKeywordSelector.h"

#include "ZRFoundation/controllers/keywords/ZRKeywordsController.h"
#include "ZRFoundation/controls/buttons/ZRSoftButton.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/Filtering.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "ZRFoundation/views/alerts/ZRAlerts.h"
#include "ZRFoundation/views/extensions/ZRWindowExtensions.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/ui/ZRTexts.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Stands for one keyword in the toggle bar, which titles a button with the
// item's "name".
QObject* makeKeywordToggleItem(const std::shared_ptr<ZRKeyword>& keyword, QObject* parent)
{
    auto* item = new QObject(parent);
    // A copy of the name at this moment; itemForKeyword compares it later to notice a renamed
    // keyword.
    item->setProperty("name", keyword->name());
    return item;
}

QString keywordIdentity(const ZRKeyword* keyword)
{
    // The key under which counts and toggle items are kept. A keyword without a uuid is known by
    // its address, which is distinct as long as the object lives; null gives an empty string.
    if (!keyword)
        return QString();
    const QString uuid = keyword->uuid();
    return uuid.isEmpty() ? QString::number(quintptr(keyword), 16) : uuid;
}

bool containsKeyword(const ZRKeywordSelector::KeywordList& list, const ZRKeyword* keyword)
{
    // Compares identities, not pointers, so two objects with the same uuid count as one keyword.
    const QString identity = keywordIdentity(keyword);
    return std::any_of(list.begin(), list.end(), [&](const auto& each) { return keywordIdentity(each.get()) == identity; });
}

bool selectorKeywordPassesFilter(const ZRKeyword& keyword, const QString& filter, qsizetype words)
{
    const QString name = keyword.canonical_name();
    // A single word has to begin one of the name's words: "net" finds "neural networks" but not
    // "ethernet". startsWith is case-sensitive, so this relies on refresh passing a canonical
    // filter.
    if (words == 1) {
        const QStringList parts = name.split(QLatin1Char(' '));
        return std::any_of(parts.begin(), parts.end(), [&](const QString& part) { return part.startsWith(filter); });
    }
    // Several words are looked for as one piece of text anywhere in the name, so "al net" finds
    // "neural networks" although no word begins with "al".
    return zr::zr_localizedCaseInsensitiveContainsString(name, filter);
}

} // namespace

ZRKeywordSelectorListener::~ZRKeywordSelectorListener() = default;

// --- The window

ZRKeywordsWindow::ZRKeywordsWindow(QWidget* content, const QPoint& attachedTo, QWidget* parentWindow, double distance)
    : QWidget(parentWindow, Qt::Tool | Qt::FramelessWindowHint)
    , m_content(content)
    , m_point(attachedTo)
    , m_distance(distance)
{
    // Closing must not delete the window; the selector decides when it goes and detaches the
    // reusable view first.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setObjectName(QStringLiteral("keywordsWindow"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    content->setParent(this);
    layout->addWidget(content);
    // Giving a widget a new parent hides it, so the content has to be shown explicitly.
    content->show();
    resize(content->size());
    // Comes after the resize, because the position is worked out from the window's final width and
    // height.
    placeAtAttachmentPoint();
}

ZRKeywordsWindow::~ZRKeywordsWindow()
{
    // Hands the content back before the base destructor deletes the children; the selector view
    // outlives this window. Content that has already moved to another parent is left alone.
    if (m_content && m_content->parent() == this) {
        m_content->hide();
        m_content->setParent(nullptr);
    }
}

// The window lies to the left of its point, centred on it vertically.
void ZRKeywordsWindow::placeAtAttachmentPoint()
{
    // With the point at 500, 300, no distance and a window of 420 by 200, the top left corner goes
    // to 80, 200.
    move(m_point.x() - int(m_distance) - width(), m_point.y() - height() / 2);
}

bool ZRKeywordsWindow::event(QEvent* event)
{
    // Only announces the loss of activation and lets normal handling continue; the selector
    // decides after a delay whether to hide.
    if (event->type() == QEvent::WindowDeactivate)
        emit resignedKey();
    return QWidget::event(event);
}

void ZRKeywordsWindow::keyPressEvent(QKeyEvent* event)
{
    // There is no return here: the Alt key is reported and still goes on to the base class, unlike
    // Escape, which ends in this method.
    if (event->key() == Qt::Key_Alt)
        emit alternateKeyChanged(true);
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        emit cancelled();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ZRKeywordsWindow::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Alt)
        emit alternateKeyChanged(false);
    QWidget::keyReleaseEvent(event);
}

// --- Counted keywords

void ZRKeywordSelector::CountedKeywords::add(const std::shared_ptr<ZRKeyword>& keyword)
{
    // Null is refused here, so the empty identity never enters the counts, and asking for the
    // count of a null keyword gives 0.
    if (!keyword)
        return;
    const QString identity = keywordIdentity(keyword.get());
    // The list holds each keyword once, in the order of first appearance, while the count says how
    // many times it was added. Both have to change together.
    if (m_counts.value(identity) == 0)
        m_keywords.append(keyword);
    ++m_counts[identity];
}

void ZRKeywordSelector::CountedKeywords::remove(const std::shared_ptr<ZRKeyword>& keyword)
{
    const QString identity = keywordIdentity(keyword.get());
    const auto found = m_counts.find(identity);
    if (found == m_counts.end())
        return;
    // A keyword added three times stays in the list through two removals and leaves it with the
    // third.
    if (--found.value() > 0)
        return;
    m_counts.erase(found);
    m_keywords.removeIf([&](const auto& each) { return keywordIdentity(each.get()) == identity; });
}

int ZRKeywordSelector::CountedKeywords::count(const ZRKeyword* keyword) const
{
    // value() does not insert, so asking about an unknown keyword gives 0 and leaves the counts as
    // they are.
    return m_counts.value(keywordIdentity(keyword));
}

// --- Creation

ZRKeywordSelector* ZRKeywordSelector::sharedKeywordSelector()
{
    // Created on first use and not deleted here, so pointers to the shared selector stay valid
    // while the program runs.
    static ZRKeywordSelector* const shared = new ZRKeywordSelector();
    return shared;
}

ZRKeywordSelector::ZRKeywordSelector()
{
    m_filterTimer = new QTimer(this);
    // Single-shot, and started anew at each text change, so the filter runs once typing has paused
    // rather than at every letter.
    m_filterTimer->setSingleShot(true);
    m_filterTimer->setInterval(filterDelayMs);
    connect(m_filterTimer, &QTimer::timeout, this, [this] { filterKeywords(); });
    m_cleanupTimer = new QTimer(this);
    m_cleanupTimer->setSingleShot(true);
    m_cleanupTimer->setInterval(cleanupDelayMs);
    connect(m_cleanupTimer, &QTimer::timeout, this, [this] { cleanupAfterHiding(); });
    buildSelectorView();
}

ZRKeywordSelector::~ZRKeywordSelector()
{
    // Both listeners are forgotten first, so nothing that happens during the teardown is reported
    // to them.
    m_delegate = nullptr;
    m_observer = nullptr;
    if (m_toggleView)
        m_toggleView->setDelegate(nullptr);
    if (m_keywordsWindow) {
        // Takes the view out of the window before the window is deleted; otherwise the view would
        // go as its child and be deleted a second time below.
        m_selectorView->setParent(nullptr);
        delete m_keywordsWindow.data();
    }
    delete m_selectorView;
}

void ZRKeywordSelector::buildSelectorView()
{
    m_selectorView = new QWidget();
    m_selectorView->setObjectName(QStringLiteral("keywordSelectorView"));
    m_selectorView->resize(420, 200);
    auto* layout = new QVBoxLayout(m_selectorView);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    // The bar is made first so that it goes first: it looks at the edit
    // button it was given as it goes.
    m_toggleView = new ZRToggleView(m_selectorView);
    auto* top = new QHBoxLayout();
    m_searchField = new QLineEdit(m_selectorView);
    m_searchField->setPlaceholderText(zr::ui::localized("Filter Keywords"));
    m_searchField->setAccessibleName(zr::ui::localized("Filter keywords"));
    m_clearButton = new QToolButton(m_selectorView);
    m_clearButton->setText(QStringLiteral("\u00d7"));
    m_clearButton->setAccessibleName(zr::ui::localized("Clear filter"));
    m_clearButton->setAutoRaise(true);
    m_editButton = new ZRSoftButton(m_selectorView);
    m_editButton->setTitle(zr::ui::localized("Edit"));
    m_editButton->setFixedSize(64, 22);
    auto* addButton = new ZRSoftButton(m_selectorView);
    addButton->setTitle(QStringLiteral("+"));
    addButton->setAccessibleName(zr::ui::localized("New keyword"));
    addButton->setFixedSize(80, 22);
    // Starts hidden. The edit button takes over adding when setEditButtonActsAsAddButton switches
    // it.
    addButton->hide();
    top->addWidget(m_searchField, 1);
    top->addWidget(m_clearButton);
    top->addWidget(addButton);
    top->addWidget(m_editButton);
    layout->addLayout(top);
    m_toggleView->setObjectName(QStringLiteral("keywordToggles"));
    m_toggleView->setAccessibleName(zr::ui::localized("Keywords"));
    m_toggleView->setMinimumHeight(150);
    layout->addWidget(m_toggleView, 1);

    // The delegate is set after the search field exists, since the answers given to the bar depend
    // on lists that refresh filters by that field's text.
    m_toggleView->setDelegate(this);
    m_toggleView->setEditButton(m_editButton);
    m_toggleView->setAddButton(addButton);
    m_toggleView->showAllButton = false;
    m_toggleView->showFavoritesButton = false;
    m_toggleView->showEditButton = false;
    m_toggleView->showResetButton = false;
    m_toggleView->toggleWidth = 80;
    m_toggleView->toggleHeight = 20;
    m_toggleView->animates = true;
    m_toggleView->autoresizes = true;
    m_toggleView->drawBackground = false;
    m_toggleView->setEditButtonActsAsAddButton(false);
    // The bar is the context object, so the connection ends with the bar and the lambda cannot run
    // after it has gone.
    connect(addButton, &QAbstractButton::clicked, m_toggleView, [this] { m_toggleView->addClicked(); });

    // textChanged also fires when the text is set by the program, which is why the places that
    // reset the field block its signals.
    connect(m_searchField, &QLineEdit::textChanged, this, [this] { controlTextDidChange(); });
    connect(m_searchField, &QLineEdit::returnPressed, this, [this] { triggerFilteredKeywordAction(); });
    connect(m_clearButton, &QToolButton::clicked, this, [this] { clearFilter(); });
}

std::shared_ptr<ZRKeywordsController> ZRKeywordSelector::keywordsController() const
{
    // A controller set on the selector wins over the shared one. Callers still test the result for
    // null.
    return m_kc ? m_kc : ZRKeywordsController::sharedKeywordsController();
}

QWidget* ZRKeywordSelector::mainWindow() const
{
    if (m_mainWindow)
        return m_mainWindow.data();
    QWidget* active = QApplication::activeWindow();
    // The selector's own window is not accepted as main window; otherwise it could become its own
    // parent or the frame that a preview is measured against.
    return active && active != m_keywordsWindow.data() ? active : nullptr;
}

// --- Showing

void ZRKeywordSelector::prepareShowing(QWidget* parentWindow, const QRect& rect, ZRKeywordSelectorListener* observer)
{
    // Common end of all ways to show. The keywords or publications have to be in place before
    // this, because refresh reads them. The last step toggles, so a call made while the window is
    // visible hides it.
    m_observer = observer;
    m_parentWindow = parentWindow;
    m_sourceRect = rect;
    {
        // Without the blocker, clearing the field would start the filter timer and cause a second
        // refresh shortly after the one below.
        const QSignalBlocker quiet(m_searchField);
        m_searchField->clear();
    }
    m_toggleView->endEditing();
    refresh();
    toggleKeywordsWindow();
}

void ZRKeywordSelector::showKeywordsForPublications(
    const PublicationList& publications, QWidget* parentWindow, const QRect& rect, ZRKeywordSelectorListener* observer)
{
    // With publications set, refresh derives the active keywords from them and replaces any
    // earlier selection.
    m_displayedItems = publications;
    prepareShowing(parentWindow, rect, observer);
}

void ZRKeywordSelector::showKeywordsForPublications(
    const PublicationList& publications, const QRect& rect, ZRKeywordSelectorListener* observer)
{
    showKeywordsForPublications(publications, mainWindow(), rect, observer);
}

void ZRKeywordSelector::showKeywords(const QList<KeywordOrName>& keywords, QWidget* parentWindow, const QRect& rect,
    ZRKeywordSelectorListener* observer)
{
    // Selection without publications. Each keyword is added once at most, so its count is 1 and
    // removing it once deselects it.
    CountedKeywords selection;
    for (const KeywordOrName& entry : keywords) {
        if (const auto* keyword = std::get_if<std::shared_ptr<ZRKeyword>>(&entry)) {
            if (*keyword && selection.count(keyword->get()) == 0)
                selection.add(*keyword);
        } else if (const auto kc = keywordsController()) {
            // A name stands for the first tag the controller finds for it; a name without a tag is
            // skipped and no keyword is made.
            const KeywordList tags = kc->tagsWithName(std::get<QString>(entry));
            if (!tags.isEmpty() && tags.first() && selection.count(tags.first().get()) == 0)
                selection.add(tags.first());
        }
    }
    m_activeKeywords = selection;
    // Unset, not empty: this tells refresh to keep the selection just stored, and the state method
    // to show it as on or off only.
    m_displayedItems.reset();
    prepareShowing(parentWindow, rect, observer);
}

void ZRKeywordSelector::toggleKeywordsWindow()
{
    if (m_visible)
        hideKeywordsWindow();
    else
        showKeywordsWindow();
}

void ZRKeywordSelector::showKeywordsWindow()
{
    if (m_visible)
        return;
    // A window still fading out from the last showing goes at once, so its
    // pending clean-up cannot take the new one away.
    if (m_cleanupTimer->isActive()) {
        m_cleanupTimer->stop();
        cleanupAfterHiding();
    }
    m_visible = true;
    QScreen* screen = m_parentWindow ? m_parentWindow->screen() : nullptr;
    // Without a parent window there is no screen to ask, and an empty frame at the origin serves
    // as the lower bound for the position.
    const QRect screenFrame = screen ? screen->geometry() : QRect(0, 0, 0, 0);
    const QSize view = m_selectorView->size();
    // Top-down: the point keeps 0.6 of the view's height below the screen's
    // top, and room for the whole view to its left.
    const int x = std::max(m_sourceRect.left() + 10, screenFrame.left() + view.width() + 40);
    // For a view of 420 by 200 on a screen at 0, 0 and a source at 100, 50 that is 20 high, x is
    // the larger of 110 and 460, and y the larger of 60 and 120. The window then starts at 40, 20.
    const int y = std::max(m_sourceRect.top() + m_sourceRect.height() / 2, screenFrame.top() + int(0.6 * view.height()));
    if (m_keywordsWindow) {
        // The view has to leave the old window before that is deleted, or it would be deleted with
        // it.
        m_selectorView->setParent(nullptr);
        m_keywordsWindow->deleteLater();
    }
    auto* window = new ZRKeywordsWindow(m_selectorView, QPoint(x, y), m_parentWindow.data(), 0);
    m_keywordsWindow = window;
    // A parent window that closes takes the attached window with it: the
    // showing ends there, and its observer is not told anything more.
    connect(window, &QObject::destroyed, this, [this] {
        // When a replaced window is destroyed, m_keywordsWindow already refers to the next one and
        // nothing happens. Only the loss of the current window while it is showing ends the
        // showing.
        if (!m_keywordsWindow && m_visible) {
            m_visible = false;
            m_observer = nullptr;
            m_parentWindow = nullptr;
        }
    });
    // This handler and the two below compare the sender with the current window, so late signals
    // from a replaced one are ignored.
    connect(window, &ZRKeywordsWindow::cancelled, this, [this, window] {
        if (window == m_keywordsWindow)
            hideKeywordsWindow();
    });
    connect(window, &ZRKeywordsWindow::alternateKeyChanged, this, [this, window](bool pressed) {
        if (window == m_keywordsWindow)
            alternateKeyChanged(pressed);
    });
    connect(window, &ZRKeywordsWindow::resignedKey, this, [this, window] {
        // Waits before judging, because activation can come straight back. The comparison with
        // m_keywordsWindow stands first, so the captured pointer is used only while it still is
        // the current window.
        QTimer::singleShot(resignDelayMs, this, [this, window] {
            // An open deletion question holds the keyboard for the selector.
            if (window == m_keywordsWindow && !m_deletionAlert && !window->isActiveWindow())
                hideKeywordsWindow();
        });
    });
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, QColor::fromRgbF(0.91f, 0.91f, 0.91f, 1.0f));
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    // Fully transparent before show(), so the window does not flash up before the fade begins.
    window->setWindowOpacity(0);
    window->show();
    window->raise();
    window->activateWindow();
    zr::views::fadeIn(window);
    m_searchField->setFocus(Qt::PopupFocusReason);
    // Reported last, when the window is visible and the search field has the focus, so a listener
    // may already act on the selector.
    report([this](ZRKeywordSelectorListener* listener) { listener->keywordSelectorDidBegin(this); });
}

void ZRKeywordSelector::hideKeywordsWindow()
{
    // With nothing showing, the call only drops both listeners, without any report. The normal
    // path below drops the observer and keeps the delegate.
    if (!m_visible) {
        m_delegate = nullptr;
        m_observer = nullptr;
        return;
    }
    // Told while m_visible is still true and the lists and the window are untouched, so a listener
    // can still read the final selection.
    report([this](ZRKeywordSelectorListener* listener) { listener->keywordSelectorWillEnd(this); });
    m_visible = false;
    m_toggleView->endEditing();
    if (m_keywordsWindow)
        zr::views::fadeOut(m_keywordsWindow.data());
    // The window has to outlive the fade, so it is removed by the timer and not here. m_visible is
    // already false, and showKeywordsWindow finishes a pending clean-up itself.
    m_cleanupTimer->start();
    report([this](ZRKeywordSelectorListener* listener) { listener->keywordSelectorDidEnd(this); });
    // Cleared only after the final report, so the observer hears the end and nothing afterwards.
    m_observer = nullptr;
}

void ZRKeywordSelector::cleanupAfterHiding()
{
    // Guards against being entered again while hiding or detaching widgets sets off further
    // events.
    if (m_cleaningUp)
        return;
    m_cleaningUp = true;
    m_parentWindow = nullptr;
    {
        const QSignalBlocker quiet(m_searchField);
        m_searchField->clear();
    }
    if (m_keywordsWindow) {
        m_keywordsWindow->hide();
        // Detached before deleteLater, so the view is ready for the next window when the old one
        // is really deleted.
        m_selectorView->setParent(nullptr);
        m_keywordsWindow->deleteLater();
        m_keywordsWindow = nullptr;
    }
    m_cleaningUp = false;
}

QRect ZRKeywordSelector::previewFrame() const
{
    // A source of no height has no proportions to keep.
    if (m_sourceRect.height() <= 0)
        return QRect();
    const QWidget* window = mainWindow();
    const QRect frame = window ? window->frameGeometry() : QRect(0, 0, 0, 0);
    // Leaves 35 points free above and below, then fits the source's proportions to that height. A
    // source of 50 by 100 in a window of 1000 by 770 at the origin gives 350 by 700 at 325, 35.
    const QRectF inset = QRectF(frame).adjusted(0, 35, 0, -35);
    const double width = inset.height() * (double(m_sourceRect.width()) / double(m_sourceRect.height()));
    // Centred on the window horizontally. The width follows from the height alone and is not
    // limited, so a wide source can reach beyond the window.
    const QRectF preview(QRectF(frame).center().x() - width / 2, inset.top(), width, inset.height());
    return preview.toAlignedRect();
}

// --- The lists

QString ZRKeywordSelector::filterText() const
{
    return m_searchField->text();
}

// Rebuilds everything shown, in a fixed order: displayed keywords, active counts, filtered list,
// toggle items, bar. Each step reads the result of those before it.
void ZRKeywordSelector::refresh()
{
    const auto defaults = ZRUserDefaults::standardUserDefaults();
    const bool allDisplay = defaults && defaults->stringForKey(displayTypeDefaultsKey) == allDisplayType;
    m_displayedKeywords.clear();
    const auto kc = keywordsController();
    if (kc) {
        // Every keyword is listed only in the all-display mode without publications. With
        // publications the list starts from the tags, and their other keywords are added further
        // down.
        if (!allDisplay || hasDisplayedItems()) {
            m_displayedKeywords = kc->allTags();
        } else {
            for (const auto& object : kc->allObjects())
                if (auto keyword = std::dynamic_pointer_cast<ZRKeyword>(object))
                    m_displayedKeywords.append(keyword);
        }
    }
    // The counts are rebuilt from the publications and replace what the toggle methods added or
    // removed in the meantime. Without publications the selection is the only record and is kept.
    if (m_displayedItems) {
        CountedKeywords active;
        for (const auto& publication : *m_displayedItems) {
            if (!publication || !kc)
                continue;
            const KeywordList carried
                = allDisplay ? kc->allKeywordsForPublication(publication) : kc->tagsForPublication(publication);
            // A keyword counts once per publication even if the controller lists it twice;
            // otherwise its count could reach the number of publications while some of them lack
            // it.
            KeywordList once;
            for (const auto& keyword : carried)
                if (keyword && !containsKeyword(once, keyword.get()))
                    once.append(keyword);
            for (const auto& keyword : once)
                active.add(keyword);
        }
        m_activeKeywords = active;
    }
    if (allDisplay) {
        // Adds carried or selected keywords that are missing from the list, so that they can be
        // switched off here, and then sorts the whole. In the other mode the controller's order is
        // kept.
        for (const auto& keyword : m_activeKeywords.keywords())
            if (!containsKeyword(m_displayedKeywords, keyword.get()))
                m_displayedKeywords.append(keyword);
        std::stable_sort(m_displayedKeywords.begin(), m_displayedKeywords.end(),
            [](const auto& a, const auto& b) { return a->canonical_name() < b->canonical_name(); });
    }

    const QString filter = zr::canonicalStringValue(filterText());
    m_filteredKeywords.clear();
    if (zr::hasContent(filter)) {
        // The number of words selects the matching rule: one word matches at the start of a word,
        // several match as one text.
        const qsizetype words = filter.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).size();
        for (const auto& keyword : m_displayedKeywords)
            if (keyword && selectorKeywordPassesFilter(*keyword, filter, words)
                && !containsKeyword(m_filteredKeywords, keyword.get()))
                m_filteredKeywords.append(keyword);
    } else {
        m_filteredKeywords = m_displayedKeywords;
    }

    // Items of keywords no longer shown go, and their buttons with them.
    QHash<QString, QObject*> kept;
    for (const auto& keyword : m_filteredKeywords) {
        const QString identity = keywordIdentity(keyword.get());
        // take() moves the item out of the old table, so what is left there afterwards is exactly
        // the items no longer shown.
        if (QObject* item = m_items.take(identity))
            kept.insert(identity, item);
    }
    qDeleteAll(m_items);
    m_items = kept;

    // The toggleView methods answer from m_filteredKeywords, so that list has to be final before
    // the bar reloads, and the descriptions are set once the buttons are up to date.
    m_toggleView->reloadData();
    describeToggles();
    // Adding is offered in place of editing when the filter has content and finds nothing, that
    // is, when the typed name could become a new keyword.
    m_toggleView->setEditButtonActsAsAddButton(
        m_filteredKeywords.isEmpty() && zr::hasContent(filter), [this] { addClicked(); });
}

QObject* ZRKeywordSelector::itemForKeyword(const std::shared_ptr<ZRKeyword>& keyword)
{
    const QString identity = keywordIdentity(keyword.get());
    // A reference into the table, so assigning to it below also stores the new item. A missing
    // entry is created as null and filled at once.
    QObject*& item = m_items[identity];
    // The item carries a copy of the name, so a renamed keyword needs a new one; otherwise the
    // existing item is reused across refreshes.
    if (!item || item->property("name").toString() != keyword->name()) {
        delete item;
        item = makeKeywordToggleItem(keyword, this);
    }
    return item;
}

// Screen readers hear each toggle's keyword and whether the displayed
// publications carry it: all, some or none.
void ZRKeywordSelector::describeToggles()
{
    const auto& buttons = m_toggleView->toggleButtons();
    // Button and keyword are matched by position, and the loop ends with the shorter list in case
    // the bar has a different number of buttons.
    for (qsizetype index = 0; index < buttons.size() && index < m_filteredKeywords.size(); ++index) {
        const auto state = toggleViewItemStateAtIndex(m_toggleView, index);
        QWidget* button = buttons.at(index);
        // Set only when changed: each change is announced to screen readers.
        const QString name = m_filteredKeywords.at(index)->name();
        if (button->accessibleName() != name)
            button->setAccessibleName(name);
        const QString description = state == 1 ? zr::ui::localized("on")
            : state == -1                      ? zr::ui::localized("mixed")
                                               : zr::ui::localized("off");
        if (button->accessibleDescription() != description)
            button->setAccessibleDescription(description);
    }
}

void ZRKeywordSelector::controlTextDidChange()
{
    // Starting a running timer sets it back, so only the last change in a burst leads to a
    // refresh.
    m_filterTimer->start();
}

void ZRKeywordSelector::filterKeywords()
{
    // Keeps a filter run from starting inside another one, should the reload lead back here.
    if (m_filtering)
        return;
    m_filtering = true;
    refresh();
    m_filtering = false;
}

void ZRKeywordSelector::triggerFilteredKeywordAction()
{
    // Return acts only when the filter has content and leaves exactly one keyword, so there is no
    // doubt which one is meant.
    if (!zr::hasContent(zr::stringByTrimmingWhitespace(filterText())) || m_filteredKeywords.size() != 1)
        return;
    // Any count above 0 means switch off, so a keyword that only some of the publications carry is
    // removed from them, not added to the rest.
    const bool enabled = m_activeKeywords.count(m_filteredKeywords.first().get()) == 0;
    toggleViewDidSelectItem(m_toggleView, 0, enabled);
    QTimer::singleShot(filterDelayMs, this, [this] { refresh(); });
}

void ZRKeywordSelector::addClicked()
{
    if (zr::hasContent(zr::stringByTrimmingWhitespace(filterText())))
        toggleViewDidAddItem(m_toggleView, filterText());
}

void ZRKeywordSelector::clearFilter()
{
    m_searchField->clear();
    // Filters at once instead of waiting for the timer that clearing the field has just started.
    filterKeywords();
}

int ZRKeywordSelector::activeCount(const std::shared_ptr<ZRKeyword>& keyword) const
{
    return m_activeKeywords.count(keyword.get());
}

// --- Toggle view

std::optional<qint64> ZRKeywordSelector::numberOfItemsInToggleView(ZRToggleView*)
{
    return qint64(m_filteredKeywords.size());
}

std::optional<QObject*> ZRKeywordSelector::toggleViewItemAtIndex(ZRToggleView*, qint64 index)
{
    if (index < 0 || index >= m_filteredKeywords.size())
        return nullptr;
    return itemForKeyword(m_filteredKeywords.at(index));
}

std::optional<int> ZRKeywordSelector::toggleViewItemStateAtIndex(ZRToggleView*, qint64 index)
{
    // The bar may ask with an index from before the last refresh; such a position counts as off.
    if (index < 0 || index >= m_filteredKeywords.size())
        return 0;
    const int count = m_activeKeywords.count(m_filteredKeywords.at(index).get());
    // Without publications a selected keyword is on: shown as mixed it would
    // switch on again at every click and could never be deselected.
    if (!m_displayedItems)
        return count > 0 ? 1 : 0;
    // For three publications, a count of 3 gives on, 1 or 2 mixed and 0 off. The first test
    // matters for an empty list, where a count of 0 would equal the size and show every keyword as
    // on.
    if (hasDisplayedItems() && count == m_displayedItems->size())
        return 1;
    return count > 0 ? -1 : 0;
}

std::shared_ptr<ZRPublicationsController> ZRKeywordSelector::publicationsController() const
{
    if (!hasDisplayedItems())
        return nullptr;
    // The first publication's controller serves the whole set. Null without publications, and the
    // toggle methods then change only the selection.
    const auto controller = m_displayedItems->first()->controller();
    return controller ? std::dynamic_pointer_cast<ZRPublicationsController>(controller->publicationsController()) : nullptr;
}

template <class Report> void ZRKeywordSelector::report(Report report)
{
    // The delegate hears first. The observer is tested after that call, so if the delegate's
    // reaction hides the selector and clears the observer, it is not called.
    if (m_delegate)
        report(m_delegate);
    if (m_observer)
        report(m_observer);
}

bool ZRKeywordSelector::toggleViewDidSelectItem(ZRToggleView*, qint64 index, bool enabled)
{
    if (index < 0 || index >= m_filteredKeywords.size())
        return false;
    // Holds its own reference, because refresh replaces m_filteredKeywords and the keyword is
    // still needed for the reports.
    const std::shared_ptr<ZRKeyword> keyword = m_filteredKeywords.at(index);
    const auto pc = publicationsController();
    if (enabled) {
        if (pc)
            pc->addKeywordWithName(keyword->name(), tagType, *m_displayedItems);
        // Changes the count by one so that listeners asking for it during the report see a
        // difference. With publications, the refresh at the end replaces it with the true count.
        m_activeKeywords.add(keyword);
        report([&](ZRKeywordSelectorListener* l) { l->keywordSelectorDidAddKeyword(this, keyword, m_displayedItems); });
    } else {
        if (pc)
            pc->removeKeyword(keyword, tagType, *m_displayedItems);
        m_activeKeywords.remove(keyword);
        report([&](ZRKeywordSelectorListener* l) { l->keywordSelectorDidRemoveKeyword(this, keyword, m_displayedItems); });
    }
    report([this](ZRKeywordSelectorListener* l) { l->keywordSelectorDidUpdateKeywords(this); });
    // Comes after the reports, so whatever the listeners changed is included in the lists.
    refresh();
    return true;
}

bool ZRKeywordSelector::toggleViewDidAddItem(ZRToggleView*, const QString& name)
{
    // A name of nothing but blanks would make a keyword nobody can see.
    if (!keywordsController() || !zr::hasContent(zr::stringByTrimmingWhitespace(name)))
        return false;
    const std::shared_ptr<ZRKeyword> keyword = keywordsController()->newKeywordWithName(name, 0, false);
    if (!keyword)
        return false;
    // Recorded as selected even without publications; in that mode this is all that marks the new
    // keyword as on.
    m_activeKeywords.add(keyword);
    // The keyword just made, not an older one of the same name.
    if (const auto pc = publicationsController())
        pc->addKeyword(keyword, tagType, *m_displayedItems);
    report([&](ZRKeywordSelectorListener* l) { l->keywordSelectorDidAddKeyword(this, keyword, m_displayedItems); });
    // Adding and deleting also report an edit, because the set of keywords itself has changed and
    // not just who carries them. Plain toggling does not.
    report([this](ZRKeywordSelectorListener* l) { l->keywordSelectorDidEditKeywords(this); });
    report([this](ZRKeywordSelectorListener* l) { l->keywordSelectorDidUpdateKeywords(this); });
    // Put off until control returns to the event loop, so the bar's buttons are not rebuilt while
    // the bar is still inside this call.
    QTimer::singleShot(0, this, [this] { refresh(); });
    if (m_toggleView->isEditing())
        m_toggleView->toggleEditing();
    return true;
}

bool ZRKeywordSelector::toggleViewDidDeleteItem(ZRToggleView*, qint64 index)
{
    // True means the keyword is gone. False means that nothing was deleted yet: the index or
    // controller is missing, or the question is still open.
    if (index < 0 || index >= m_filteredKeywords.size() || !keywordsController())
        return false;
    const std::shared_ptr<ZRKeyword> keyword = m_filteredKeywords.at(index);
    // Drops the cached list first, so the test for use does not rest on publications remembered
    // from earlier.
    keyword->clearPublicationsCache();
    if (keyword->publications().isEmpty()) {
        deleteKeyword(keyword);
        return true;
    }
    // One question at a time; another request while it is open is refused without a second alert.
    if (m_deletionAlert)
        return false;
    // The answer arrives later, so the callback holds the keyword itself and not its index, which
    // a refresh may give to another keyword.
    QMessageBox* alert = zr::alerts::showAlert(zr::ui::localized("Delete selected Keyword?"),
        zr::ui::localized("Delete"), zr::ui::localized("Cancel"), QString(),
        zr::ui::localized("Are you sure you wish to delete the selected keyword and remove it from all tagged "
                          "publications? This action cannot be undone."),
        m_keywordsWindow.data(), [this, keyword](int returnCode) {
            if (returnCode == zr::alerts::ZRAlertDefaultReturn)
                deleteKeyword(keyword);
        });
    alert->setIcon(QMessageBox::Critical);
    // While this is set, the window does not hide although the alert has taken the activation from
    // it.
    m_deletionAlert = alert;
    return false;
}

void ZRKeywordSelector::deleteKeyword(const std::shared_ptr<ZRKeyword>& keyword)
{
    keywordsController()->deleteObject(keyword);
    // Here the refresh comes before the reports, so listeners find lists without the deleted
    // keyword. The shared pointer passed in keeps the object usable for them.
    refresh();
    report([&](ZRKeywordSelectorListener* l) { l->keywordSelectorDidRemoveKeyword(this, keyword, m_displayedItems); });
    report([this](ZRKeywordSelectorListener* l) { l->keywordSelectorDidEditKeywords(this); });
    report([this](ZRKeywordSelectorListener* l) { l->keywordSelectorDidUpdateKeywords(this); });
}

bool ZRKeywordSelector::toggleViewDidSelectReset(ZRToggleView*)
{
    const auto pc = publicationsController();
    const auto store = pc ? pc->persistentStoreCoordinator() : nullptr;
    if (store) {
        // A copy, so a listener that changes the selection during the loop does not disturb the
        // iteration.
        const KeywordList active = m_activeKeywords.keywords();
        // All removals form one transaction. The counts are not changed here; the refresh
        // afterwards derives them anew from the publications.
        store->transaction([&] {
            for (const auto& keyword : active) {
                pc->removeKeyword(keyword, tagType, *m_displayedItems);
                report([&](ZRKeywordSelectorListener* l) {
                    l->keywordSelectorDidRemoveKeyword(this, keyword, m_displayedItems);
                });
            }
            return true;
        });
    }
    refresh();
    report([this](ZRKeywordSelectorListener* l) { l->keywordSelectorDidUpdateKeywords(this); });
    return true;
}

bool ZRKeywordSelector::toggleViewDidChangePreferredHeight(ZRToggleView* view, double height)
{
    if (!view)
        return false;
    const int toggles = int(std::max(height, 150.0));
    // The bar's top edge within the view, which is the space taken by the search row. The 8 added
    // to the window's height below matches the layout's bottom margin.
    const int above = m_toggleView->geometry().top();
    m_toggleView->setMinimumHeight(toggles);
    if (m_keywordsWindow) {
        // The top edge stays where it is; the bar shows at most 300 points.
        const int windowHeight = above + int(std::min(height, 300.0)) + 8;
        m_keywordsWindow->resize(m_keywordsWindow->width(), std::max(windowHeight, m_keywordsWindow->minimumHeight()));
        m_keywordsWindow->update();
    }
    return true;
}

void ZRKeywordSelector::alternateKeyChanged(bool pressed)
{
    // While Alt is held with a filter typed, the edit button adds even if other keywords match;
    // letting go gives it back its normal role. During editing or with a blank filter the key
    // changes nothing.
    if (m_toggleView->isEditing() || !zr::hasContent(zr::stringByTrimmingWhitespace(filterText())))
        return;
    m_toggleView->setEditButtonActsAsAddButton(pressed, [this] { addClicked(); });
}

