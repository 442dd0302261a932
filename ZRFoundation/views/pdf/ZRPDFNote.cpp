/*
 * Draws a note as an icon on the page and runs the small pop-up window in which its text is read
 * and edited. Selecting the note opens the window through beginNoteEdit; losing the selection or
 * the window's focus, or pressing a delete key while reading, leads through commitNoteEdit to
 * hideEditorWindow. m_visible marks an open editor, and m_editorLoaded allows its text to be
 * written, so a commit must come before the hide that clears both. The window reports keys and
 * deactivation back to the note until it is detached. Cite-key completion searches a map built on
 * the main thread and read under a lock, because the search runs on a worker.
 */
#include "ZRFoundation/views/text/ZRCiteKeyTextView.h"
#include "ZRFoundation/views/pdf/ZRPDFNote.h"

#include "ZRFoundation/controls/gradient/ZRGradientView.h"
#include "ZRFoundation/foundation/ColorExtensions.h"
#include "ZRFoundation/foundation/DateExtensions.h"
#include "ZRFoundation/model/annotations/ZRNote.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/views/extensions/ZRWindowExtensions.h"
#include "platform/core/ZRExceptions.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/ZRMainThread.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/ui/ZRTexts.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTextEdit>
#include <QMutex>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr int kNoteEditorWidth = 260;
constexpr int kNoteEditorHeight = 150;
constexpr int kNoteFooterHeight = 20;
// Smallest width and height of a note on the page, so that a tiny or empty rectangle can still be
// seen and clicked.
constexpr qreal kNoteMinimumSide = 20;

// Lets the constructor, forNote and setRepresentedAnnotation refuse a null note before they read
// or store it.
std::shared_ptr<ZRNote> requireNote(const std::shared_ptr<ZRNote>& note)
{
    if (!note)
        throw ZRNilPointerException(QStringLiteral("representedNote is nil"));
    return note;
}

// The note's side of its cite-key text view: completion from the note's
// publications by cite tag, links followed by the note. The search runs on a
// worker; the view's end detaches the note under the lock, so a search in
// flight never reaches a note that is gone.
class ZRPDFNoteCiteKeyDelegate : public ZRCiteKeyTextViewDelegate {
public:
    explicit ZRPDFNoteCiteKeyDelegate(ZRPDFNote* note) : m_note(note) { }

    bool answersPublicationsMatchingPartialWord() const override { return true; }
    ZRCiteKeySuggestionList textViewPublicationsMatchingPartialWord(const ZRCiteKeyTextView*, const QString& partialWord) override
    {
        // Held for the whole search, not just for reading the pointer, so detach() waits until a
        // running search is done with the note.
        QMutexLocker locker(&m_lock);
        ZRCiteKeySuggestionList suggestions;
        if (!m_note)
            return suggestions;
        for (const auto& publication : m_note->publicationsMatchingPartialWord(partialWord)) {
            // Publications for which no suggestion can be made are left out.
            if (auto suggestion = ZRCiteKeySuggestion::forPublication(publication))
                suggestions.append(std::move(suggestion));
        }
        return suggestions;
    }
    bool textViewClickedOnLink(ZRCiteKeyTextView*, const QString& link, qsizetype) override
    {
        // The pointer is copied and the lock let go before the call. clickedOnLink can close the
        // editor, and QMutex is not recursive, so a detach() reached on this thread with the lock
        // still held would block for ever.
        ZRPDFNote* note = nullptr;
        {
            QMutexLocker locker(&m_lock);
            note = m_note;
        }
        return note && note->clickedOnLink(link);
    }
    void detach()
    {
        QMutexLocker locker(&m_lock);
        m_note = nullptr;
    }

private:
    QMutex m_lock;
    // Not owned; null once detached, after which searches come back empty and links count as not
    // handled.
    ZRPDFNote* m_note;
};

// Keeps the delegate for as long as its view lives.
class ZRPDFNoteCiteKeyDelegateHolder : public QObject {
public:
    ZRPDFNoteCiteKeyDelegateHolder(std::shared_ptr<ZRPDFNoteCiteKeyDelegate> delegate, QObject* parent)
        : QObject(parent), m_delegate(std::move(delegate))
    {
    }
    // Runs when the parent view deletes its children. Someone else may still share the delegate
    // then, and will find it without a note.
    ~ZRPDFNoteCiteKeyDelegateHolder() override { m_delegate->detach(); }

private:
    std::shared_ptr<ZRPDFNoteCiteKeyDelegate> m_delegate;
};

QTextEdit* noteCiteKeyTextView(ZRPDFNote& note, QWidget* parent)
{
    auto* view = new ZRCiteKeyTextView(parent);
    auto delegate = std::make_shared<ZRPDFNoteCiteKeyDelegate>(&note);
    view->setTextViewDelegate(delegate);
    // Owned by the view as its child, so the pointer need not be kept.
    new ZRPDFNoteCiteKeyDelegateHolder(delegate, view);
    return view;
}

// One factory shared by all notes. It starts empty, and loadEditorView then makes the cite-key
// view instead.
ZRPDFNote::TextAreaFactory& noteTextAreaFactory()
{
    static ZRPDFNote::TextAreaFactory factory;
    return factory;
}

// The text with each "%@" replaced by the next value.
QString noteFilledFormat(QString format, const QStringList& values)
{
    for (const QString& value : values) {
        const qsizetype at = format.indexOf(QLatin1String("%@"));
        // Surplus values are dropped; with too few values the later marks stay in the text.
        if (at < 0)
            break;
        format.replace(at, 2, value);
    }
    return format;
}

// The note icon, a sheet with a folded corner and three lines of writing, in
// device pixels (y down); kept for the few sizes and colours in use.
QImage noteIconImage(const QColor& fill, const QSize& size)
{
    // An empty or very large size gives a null image, for which drawWithBox paints nothing.
    if (size.isEmpty() || size.width() > 512 || size.height() > 512)
        return QImage();
    // Shared by all notes and without a lock, so icons have to be made on one thread.
    static QHash<QString, QImage> cache;
    const QString key = QStringLiteral("%1 %2 %3").arg(fill.rgba()).arg(size.width()).arg(size.height());
    const auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return *found;
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(QPointF(0, 0), QSizeF(size));
    // A 40 by 40 box gives a sheet 32 wide and 36 high at (4, 2), with a fold of 9.6 cut from its
    // lower right corner.
    const QRectF sheet = box.adjusted(box.width() * 0.1, box.height() * 0.05, -box.width() * 0.1, -box.height() * 0.05);
    const qreal fold = sheet.width() * 0.3;
    QPainterPath outline;
    outline.moveTo(sheet.topLeft());
    outline.lineTo(sheet.topRight());
    outline.lineTo(sheet.right(), sheet.bottom() - fold);
    outline.lineTo(sheet.right() - fold, sheet.bottom());
    outline.lineTo(sheet.bottomLeft());
    outline.closeSubpath();
    // The pen grows with the icon but stays at least one pixel wide: 1 at a width of 24, 2 at 48.
    painter.setPen(QPen(zr::darkerColor(zr::darkerColor(fill)), std::max<qreal>(1, box.width() / 24)));
    painter.setBrush(fill);
    painter.drawPath(outline);
    for (int line = 1; line <= 3; ++line) {
        // Spaced over the part above the fold: in the 40 by 40 box the lines lie at y = 8.6, 15.2
        // and 21.8.
        const qreal y = sheet.top() + (sheet.height() - fold) * line / 4.0;
        painter.drawLine(QPointF(sheet.left() + sheet.width() * 0.15, y), QPointF(sheet.right() - sheet.width() * 0.15, y));
    }
    // Ended before the image is copied into the cache, so that no painter is still active on
    // pixels that are shared.
    painter.end();
    // Emptied as a whole rather than entry by entry; it holds at most 257 icons.
    if (cache.size() > 256)
        cache.clear();
    cache.insert(key, image);
    return image;
}

} // namespace

// --- The editor window

ZRPDFNoteEditorWindow::ZRPDFNoteEditorWindow(ZRPDFNote& note, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
    , m_note(&note)
{
    // The window itself must be able to take focus: while a note is open for reading, keys come to
    // it and not to the text area.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_ShowWithoutActivating, false);
}

void ZRPDFNoteEditorWindow::keyPressEvent(QKeyEvent* event)
{
    if (m_note) {
        // The note gets each key, and those it ignores are not passed on to QWidget.
        m_note->attachedWindowKeyDown(*event);
        return;
    }
    QWidget::keyPressEvent(event);
}

// Deactivation is reported to the note first, and the event still goes on to QWidget.
bool ZRPDFNoteEditorWindow::event(QEvent* event)
{
    if (event->type() == QEvent::WindowDeactivate && m_note)
        m_note->windowDidResignKey(this);
    return QWidget::event(event);
}

void ZRPDFNoteEditorWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setPen(zr::darkerColor(palette().color(QPalette::Window)));
    // One less each way because drawRect with a thin pen covers one pixel beyond the size: a 260
    // wide window needs a width of 259.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// --- The note

ZRPDFNote::ReadingKeyAction ZRPDFNote::readingKeyAction(int key)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Down:
        return ReadingKeyAction::StartEditing;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        // Clears the entire text, not one character; attachedWindowKeyDown then saves the empty
        // note and closes.
        return ReadingKeyAction::EmptyAndClose;
    default:
        return ReadingKeyAction::Ignore;
    }
}

// Takes effect for editors opened afterwards; one already open keeps its text area.
void ZRPDFNote::setTextAreaFactory(TextAreaFactory factory)
{
    noteTextAreaFactory() = std::move(factory);
}

ZRPDFNote::ZRPDFNote(const QRectF& bounds, const std::shared_ptr<ZRNote>& note, ZRPDFNoteEditorDelegate* delegate)
    : m_note(requireNote(note))
    , m_bounds(bounds)
    , m_delegate(delegate)
{
    // Started by windowDidResignKey, so the window is closed a moment after the deactivation event
    // instead of from inside it.
    m_hideTimer.setSingleShot(true);
    m_hideTimer.setInterval(100);
    connect(&m_hideTimer, &QTimer::timeout, this, &ZRPDFNote::hideEditorWindow);
}

ZRPDFNote::~ZRPDFNote()
{
    m_hideTimer.stop();
    if (m_window) {
        // Detached first, since deleting an active window can send a deactivation, which would
        // call into a note that is being destroyed.
        m_window->detachNote();
        delete m_window.data();
    }
}

std::unique_ptr<ZRPDFNote> ZRPDFNote::forNote(const std::shared_ptr<ZRNote>& note, ZRPDFNoteEditorDelegate* delegate)
{
    const QRectF rect = requireNote(note)->rect().value_or(QRectF());
    // Keeps just the position of the stored rectangle; the size is fixed at 20 by 20. Without a
    // rectangle the note sits at the origin.
    auto overlay = std::make_unique<ZRPDFNote>(QRectF(rect.topLeft(), QSizeF(20, 20)), note, delegate);
    overlay->setColor(zr::views::overlayColor(note->color() == 0 ? 1 : note->color(), false));
    return overlay;
}

void ZRPDFNote::setDelegate(ZRPDFAnnotationEditorDelegate* delegate)
{
    // A delegate of another kind becomes null, and the note then works as if it had none.
    m_delegate = dynamic_cast<ZRPDFNoteEditorDelegate*>(delegate);
}

void ZRPDFNote::refreshColor()
{
    // A note without a colour (0) shows the first one.
    setColor(zr::views::overlayColor(m_note->color() == 0 ? 1 : m_note->color(), m_selected));
}

// Each side is raised on its own: 12 by 30 becomes 20 by 30, with the origin unchanged.
QRectF ZRPDFNote::boundingBox() const
{
    return QRectF(m_bounds.x(), m_bounds.y(), std::max(m_bounds.width(), kNoteMinimumSide),
        std::max(m_bounds.height(), kNoteMinimumSide));
}

// Lower edges count and upper ones do not: a box 20 wide at x = 100 takes 100 but not 120.
bool ZRPDFNote::containsPoint(const QPointF& point) const
{
    const QRectF box = boundingBox();
    if (!ZRNSRectIsValid(box))
        return false;
    return point.x() >= box.x() && point.x() < box.x() + box.width() && point.y() >= box.y()
        && point.y() < box.y() + box.height();
}

// Sharing an edge is not enough, and an empty rectangle meets nothing.
bool ZRPDFNote::intersectsWithRect(const QRectF& rect) const
{
    const QRectF box = boundingBox();
    if (!ZRNSRectIsValid(box) || !(rect.width() > 0 && rect.height() > 0))
        return false;
    return box.x() < rect.x() + rect.width() && rect.x() < box.x() + box.width() && box.y() < rect.y() + rect.height()
        && rect.y() < box.y() + box.height();
}

std::shared_ptr<ZRAnnotation> ZRPDFNote::representedAnnotation() const
{
    return m_note;
}

void ZRPDFNote::setRepresentedAnnotation(const std::shared_ptr<ZRAnnotation>& annotation)
{
    // Another kind of annotation casts to null and throws here, before the present note is
    // replaced.
    m_note = requireNote(std::dynamic_pointer_cast<ZRNote>(annotation));
}

// With showEditor false, selecting changes just the colour.
void ZRPDFNote::setIsSelected(bool selected, bool showEditor)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    refreshColor();
    if (m_selected && showEditor && !m_visible)
        beginNoteEdit();
    else if (!m_selected && m_visible) {
        // The text has to be written first: hideEditorWindow drops m_textArea, and a later commit
        // would do nothing.
        commitNoteEdit();
        hideEditorWindow();
    }
}

void ZRPDFNote::drawWithBox(QPainter& painter)
{
    const QRectF box = boundingBox();
    if (!ZRNSRectIsValid(box) || !std::isfinite(box.width()) || !std::isfinite(box.height()))
        return;
    painter.save();
    zr::views::transformContextForBox(*this, painter);
    // The icon's picture at the size it takes on the device, drawn upright.
    const QRectF onDevice = painter.transform().mapRect(box);
    const QColor fill = color().isValid() ? color() : zr::noteEditorBackgroundColor();
    const QImage icon = noteIconImage(fill, onDevice.size().toSize());
    // The box is already mapped to the device, so the page's scale and flip must not apply a
    // second time. At double scale a 20 unit note gets a 40 pixel icon painted one to one.
    painter.resetTransform();
    if (!icon.isNull())
        painter.drawImage(onDevice.topLeft(), icon);
    painter.restore();
}

QString ZRPDFNote::accessibleName() const
{
    const QString creator = m_note->created_by();
    if (creator.isEmpty())
        return zr::ui::localized("Note");
    return noteFilledFormat(zr::ui::localized("Note by %@"), {creator});
}

// The footer's line, made from whichever of creator and date are known; empty when neither is.
QString ZRPDFNote::detailText() const
{
    const QDateTime created = m_note->created_at();
    const QString creator = m_note->created_by();
    const bool hasDate = created.isValid();
    const bool hasCreator = !creator.isEmpty();
    if (hasDate && hasCreator)
        return noteFilledFormat(zr::ui::localized("Created by %@, %@"), {creator, zr::naturalLanguageDate(created)});
    if (hasDate)
        return noteFilledFormat(zr::ui::localized("%@"), {zr::naturalLanguageDate(created)});
    if (hasCreator)
        return noteFilledFormat(zr::ui::localized("Created by %@"), {creator});
    return QString();
}

// --- The editor

bool ZRPDFNote::isEditing() const
{
    // True while the text area holds the window's focus. An editor that is merely open for reading
    // does not count.
    return m_visible && m_textArea && m_window && m_window->focusWidget() == m_textArea.data();
}

bool ZRPDFNote::loadEditorView()
{
    QWidget* parent = m_delegate ? m_delegate->parentWindowForNote(*this) : nullptr;
    auto* window = new ZRPDFNoteEditorWindow(*this, parent ? parent->window() : nullptr);
    window->setAccessibleName(zr::ui::localized("Note editor"));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    // The factory may be missing or may decline with null; both lead to the cite-key view.
    QTextEdit* textArea = noteTextAreaFactory() ? noteTextAreaFactory()(*this, window) : nullptr;
    if (!textArea)
        textArea = noteCiteKeyTextView(*this, window);
    // Puts a factory's view under the window whatever parent it was made with, so that it is
    // deleted along with the window.
    textArea->setParent(window);
    textArea->setFrameShape(QFrame::NoFrame);
    textArea->setAccessibleName(zr::ui::localized("Note text"));
    layout->addWidget(textArea, 1);
    auto* footer = new ZRGradientView(window);
    footer->setFixedHeight(kNoteFooterHeight);
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(6, 0, 6, 0);
    auto* label = new QLabel(footer);
    label->setAlignment(Qt::AlignCenter);
    footerLayout->addWidget(label);
    layout->addWidget(footer);
    window->resize(kNoteEditorWidth, kNoteEditorHeight);
    m_window = window;
    m_textArea = textArea;
    m_footerBar = footer;
    m_footerLabel = label;
    return true;
}

void ZRPDFNote::beginNoteEdit()
{
    ZR_REQUIRE_MAIN_THREAD();
    if (m_visible)
        return;
    // Set before anything is opened, so a second call arriving in the meantime returns at once.
    m_visible = true;
    const QRect screenRect = m_delegate ? m_delegate->screenBoundsForAnnotation(*this) : QRect();
    const QColor editorColor = zr::noteEditorBackgroundColor();

    if (!loadEditorView()) {
        ZRLogInfo(QStringLiteral("Error loading PDF note editor view!"));
        // Nothing was opened: no later commit may write text into the note.
        m_visible = false;
        m_editorLoaded = false;
        return;
    }
    m_editorLoaded = true;

    // Above the middle of the note's top edge, or below the note when the
    // screen has no room above it.
    const QPoint attach(screenRect.x() + screenRect.width() / 2, screenRect.y());
    // For a 20 wide note at (500, 400) the attach point is (510, 400), and a 260 by 150 editor
    // goes to left 380, top 250.
    QRect frame(attach.x() - m_window->width() / 2, attach.y() - m_window->height(), m_window->width(),
        m_window->height());
    QScreen* screen = QGuiApplication::screenAt(attach);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        // If the usable screen starts at y = 300, a top of 250 does not fit, and a note 20 high at
        // y = 400 gets its editor at 420.
        if (frame.top() < area.top())
            frame.moveTop(screenRect.y() + screenRect.height());
        frame = zr::views::fullyExposedFrame(frame, area);
    }
    m_window->setGeometry(frame);

    QPalette palette = m_window->palette();
    palette.setColor(QPalette::Window, editorColor);
    palette.setColor(QPalette::Base, editorColor);
    // Fixed to black because the background is the note's own colour and no longer follows the
    // desktop theme.
    palette.setColor(QPalette::Text, Qt::black);
    m_window->setPalette(palette);
    m_window->setAutoFillBackground(true);
    m_textArea->setPalette(palette);
    m_textArea->setContentsMargins(0, 5, 0, 5);
    m_textArea->document()->setDocumentMargin(0);

    const QString contents = m_note->contents();
    if (!contents.isEmpty())
        m_textArea->setPlainText(contents);
    m_textArea->moveCursor(QTextCursor::End);
    // Done before the user can type, since a completion search finds nothing until the map exists.
    cachePublicationSuggestions();
    m_textArea->setFocus();
    m_textArea->moveCursor(QTextCursor::End);

    const QColor darker = zr::darkerColor(editorColor);
    m_footerBar->drawGradient = true;
    m_footerBar->borderColor = zr::darkerColor(zr::darkerColor(darker));
    m_footerBar->backgroundGradient = QGradientStops{{0.0, darker}, {1.0, editorColor}};
    m_footerBar->update();
    m_footerLabel->setText(detailText());

    // Transparent before it is shown, so the window does not flash up ahead of the fade.
    m_window->setWindowOpacity(0);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    zr::views::fadeInTranslucent(m_window);

    if (m_delegate)
        m_delegate->noteEditorDidBegin(*this);

    // An empty note has nothing to read, so it opens ready for typing.
    if (contents.isEmpty())
        beginEditMode();
    else {
        // Open for reading: keys reach the window until the user edits.
        m_window->setFocus();
    }
}

void ZRPDFNote::beginEditMode()
{
    if (!m_textArea)
        return;
    m_textArea->setFocus();
    QTextCursor cursor = m_textArea->textCursor();
    const int length = int(m_textArea->toPlainText().size());
    // For an empty text length - 1 is -1, which max turns into position 0.
    cursor.setPosition(std::max(0, length - 1));
    m_textArea->setTextCursor(cursor);
}

void ZRPDFNote::commitNoteEdit()
{
    // Only text from an editor that opened is ever written to the note.
    if (!m_editorLoaded || !m_textArea)
        return;
    m_note->setContents(m_textArea->toPlainText());
    // Setting a column does not mark the record changed by itself.
    m_note->setDirty(true);
    ZRError error;
    // A failed save is logged and not reported to the caller.
    if (!m_note->save(&error))
        ZRLogInfo(QStringLiteral("Error saving note %1 after editing").arg(m_note->description()));
    // Sent whether or not the save went through, because the note object already carries the new
    // text.
    zr::postNotificationForUpdatingManagedObject(
        ZRNotificationCenter::defaultCenter(), m_note, QStringList{QStringLiteral("contents")});
}

void ZRPDFNote::hideEditorWindow()
{
    if (!m_visible)
        return;
    // Told before the state changes, so the delegate can still reach the open editor through the
    // note.
    if (m_delegate)
        m_delegate->noteEditorWillEnd(*this);
    m_visible = false;
    m_editorLoaded = false;
    if (m_window) {
        // A separate guarded pointer, since m_window is cleared below while the window lives on
        // for its fade. It turns null if the window is deleted earlier.
        QPointer<ZRPDFNoteEditorWindow> window = m_window;
        // From here on, keys and deactivation of the fading window no longer reach the note.
        window->detachNote();
        if (QWidget* focused = window->focusWidget())
            focused->clearFocus();
        zr::views::fadeOut(window);
        // The window is also the timer's context, so the call is dropped if the window goes first.
        QTimer::singleShot(500, window, [window] {
            if (window) {
                window->hide();
                window->deleteLater();
            }
        });
    }
    // Cleared at once and not after the fade, so a new editor can be opened while the old one
    // disappears.
    m_window = nullptr;
    m_textArea = nullptr;
    m_footerBar = nullptr;
    m_footerLabel = nullptr;
    if (m_delegate)
        m_delegate->noteEditorDidEnd(*this);
    // A pending timer could otherwise fire later and close an editor opened in the meantime.
    m_hideTimer.stop();
}

void ZRPDFNote::windowDidResignKey(QWidget* window)
{
    commitNoteEdit();
    // Just the current editor starts the timer; a window that has been replaced must not close its
    // successor.
    if (window && window == m_window.data())
        m_hideTimer.start();
}

void ZRPDFNote::attachedWindowKeyDown(QKeyEvent& event)
{
    switch (readingKeyAction(event.key())) {
    case ReadingKeyAction::StartEditing:
        if (m_textArea)
            m_textArea->setFocus();
        break;
    case ReadingKeyAction::EmptyAndClose:
        if (m_textArea)
            m_textArea->clear();
        // Stores the text just cleared, so the note ends up empty. It has to come before the hide.
        commitNoteEdit();
        hideEditorWindow();
        break;
    case ReadingKeyAction::Ignore:
        break;
    }
}

// --- Completion and links

void ZRPDFNote::cachePublicationSuggestions()
{
    ZR_REQUIRE_MAIN_THREAD();
    // A map already built is kept, even an empty one: the optional tells "not built yet" from
    // "nothing found".
    if (publicationsByCites())
        return;
    QMap<QString, std::shared_ptr<ZRPublication>> map;
    if (const auto controller = ZRPublicationsController::sharedPublicationsController()) {
        for (const auto& publication : controller->allPublications()) {
            const QString key = publication ? publication->autoCitekey() : QString();
            // Keys are stored in braces, so Smith:2010ab becomes {Smith:2010ab} and a partial word
            // must start with the brace to match. Publications without a key are skipped, and of
            // two with the same key the later one stays.
            if (!key.isEmpty())
                map.insert(QStringLiteral("{%1}").arg(key), publication);
        }
    }
    setPublicationsByCites(map);
}

// Returns a copy taken under the lock, so a worker can go on searching while the main thread sets
// another map. QMap shares its data, which keeps the copy cheap.
std::optional<QMap<QString, std::shared_ptr<ZRPublication>>> ZRPDFNote::publicationsByCites() const
{
    QMutexLocker locker(&m_citesLock);
    return m_publicationsByCites;
}

void ZRPDFNote::setPublicationsByCites(const QMap<QString, std::shared_ptr<ZRPublication>>& map)
{
    QMutexLocker locker(&m_citesLock);
    m_publicationsByCites = map;
}

QList<std::shared_ptr<ZRPublication>> ZRPDFNote::publicationsMatchingPartialWord(const QString& partial) const
{
    QList<std::shared_ptr<ZRPublication>> matches;
    const auto cites = publicationsByCites();
    if (!cites)
        return matches;
    const auto& map = *cites;
    // Keys are sorted, so those sharing a prefix lie together and the walk can stop at the first
    // that differs. With {Adams}, {Smith}, {Smyth} and {Stone}, the word {Sm starts at {Smith},
    // takes two and stops at {Stone}. Case matters, and an empty word matches the whole map.
    for (auto it = map.lowerBound(partial); it != map.end() && it.key().startsWith(partial); ++it)
        matches.append(it.value());
    return matches;
}

bool ZRPDFNote::clickedOnLink(const QString& link)
{
    const QUrl url(link, QUrl::StrictMode);
    // Text without a scheme, such as paper.pdf, is not opened; false tells the view that the link
    // was not handled.
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    // If the system cannot open the address, the editor stays open.
    if (!QDesktopServices::openUrl(url))
        return false;
    hideEditorWindow();
    return true;
}
