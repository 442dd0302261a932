/*
 * Checks the overlay for a sticky note on a PDF page together with its pop-up editor. Selecting a
 * note with the editor opens it for editing when empty and for reading when it has text; keys,
 * deselection, loss of the keyboard and followed links then move it on towards saving and closing.
 * A recording delegate stands in for the page view and supplies the screen position and parent
 * window. Tests that need stored rows open a fresh default library first, and the others use notes
 * without one, which also makes a save fail on purpose.
 */
#include "ZRFoundation/views/pdf/ZRPDFNote.h"

#include "ZRFoundation/model/annotations/ZRAnnotationColors.h"
#include "ZRFoundation/model/annotations/ZRNote.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "platform/core/ZRExceptions.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "tests/support/LogCapture.h"
#include "tests/views/DefaultLibraryTestSupport.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QTextEdit>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Overlays hold a raw pointer to this delegate and their editor windows are children of its
// widget, so each test declares the delegate before the overlay and it outlives it. The events
// list keeps the order of the callbacks, which some tests compare as a whole.
class NoteDelegate : public ZRPDFNoteEditorDelegate {
public:
    // The fixed rectangle gives the editor a known anchor: its middle is at x 310 and its top edge
    // at y 400.
    QRect screenBoundsForAnnotation(const ZRPDFNote&) override { return QRect(300, 400, 20, 20); }
    QWidget* parentWindowForNote(const ZRPDFNote&) override { return &parent; }
    void noteEditorDidBegin(ZRPDFNote&) override { events << QStringLiteral("began"); }
    void noteEditorWillEnd(ZRPDFNote&) override { events << QStringLiteral("will end"); }
    void noteEditorDidEnd(ZRPDFNote&) override { events << QStringLiteral("ended"); }
    QWidget parent;
    QStringList events;
};

// An editor whose views cannot be made.
class UnloadableNote : public ZRPDFNote {
public:
    using ZRPDFNote::ZRPDFNote;

protected:
    bool loadEditorView() override { return false; }
};

// sendEvent delivers straight to the widget and returns after it was handled, so no focus or event
// loop is needed and the effect can be checked on the next line.
void pressKey(QWidget* widget, int key, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
}

// Runs the main loop until the condition holds; NO when it never did.
template <typename Condition> bool spinUntil(Condition condition)
{
    QDeadlineTimer deadline(10000);
    // The condition is tested before events are processed, so one that already holds returns at
    // once. The deadline of 10,000 ms bounds the wait when it never comes true.
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more, so a condition met during the last round before the deadline still counts.
    return condition();
}

// The save is checked with EXPECT_TRUE because the fatal ASSERT macros need a function that
// returns void. Callers get the note back even when saving failed, with the failure recorded.
std::shared_ptr<ZRNote> storedNoteIn(
    const std::shared_ptr<ZRLibraryStoreCoordinator>& library, const QString& contents)
{
    const auto note = ZRManagedObject::newObject<ZRNote>(library);
    note->setRect(QRectF(100, 200, 10, 8));
    note->setContents(contents);
    note->setCreated_by(QStringLiteral("Ada"));
    EXPECT_TRUE(note->save());
    return note;
}

// The contents as the library database holds them now.
QString storedContents(const std::shared_ptr<ZRLibraryStoreCoordinator>& library, const ZRNote& note)
{
    // The marker tells a missing row from a row with empty contents, which would otherwise both
    // read as an empty string. The query goes to the database itself, so text held only by the
    // note object cannot pass as saved.
    QString contents = QStringLiteral("<no row>");
    const auto rows = library->db()->executeQuery(
        QStringLiteral("SELECT contents FROM Annotation WHERE uuid = ?"), {note.uuid()});
    if (rows && rows->hasContent())
        contents = rows->firstResult().value(QStringLiteral("contents")).toString();
    return contents;
}

} // namespace

// A rectangle of 10 by 8 grows to 20 by 20 from the same origin. The point at x 115 hits only
// thanks to that growth, since the given rectangle ends at 110, while 121 lies past the grown edge
// at 120. A larger rectangle is kept as it is.
TEST(PDFNote, TheBoxIsAtLeastTwentySquareAtTheSameOrigin)
{
    const auto note = std::make_shared<ZRNote>();
    ZRPDFNote overlay(QRectF(100, 200, 10, 8), note, nullptr);
    EXPECT_EQ(overlay.boundingBox(), QRectF(100, 200, 20, 20));
    EXPECT_TRUE(overlay.containsPoint(QPointF(115, 205)));
    EXPECT_FALSE(overlay.containsPoint(QPointF(121, 205)));
    EXPECT_TRUE(overlay.intersectsWithRect(QRectF(118, 218, 5, 5)));
    EXPECT_FALSE(overlay.intersectsWithRect(QRectF(121, 205, 5, 5)));
    ZRPDFNote wide(QRectF(0, 0, 40, 30), note, nullptr);
    EXPECT_EQ(wide.boundingBox(), QRectF(0, 0, 40, 30));
    EXPECT_THROW(ZRPDFNote(QRectF(), nullptr, nullptr), ZRNilPointerException);

    // A new note has no position or colour set, yet it still gets the smallest box at the origin
    // and the colour of index 1.
    const auto made = ZRPDFNote::forNote(std::make_shared<ZRNote>());
    EXPECT_EQ(made->bounds(), QRectF(0, 0, 20, 20));
    EXPECT_EQ(made->color(), zr::annotations::colorForAnnotationColor(1));
}

// The decision is a static function of the key alone, so it can be checked without opening an
// editor. Down starts editing but Up does not.
TEST(PDFNote, ReadingKeysStartEditingOrEmptyTheNote)
{
    struct Case {
        int key;
        ZRPDFNote::ReadingKeyAction action;
    };
    const Case cases[] = {
        {Qt::Key_Return, ZRPDFNote::ReadingKeyAction::StartEditing},
        {Qt::Key_Enter, ZRPDFNote::ReadingKeyAction::StartEditing},
        {Qt::Key_Down, ZRPDFNote::ReadingKeyAction::StartEditing},
        {Qt::Key_Backspace, ZRPDFNote::ReadingKeyAction::EmptyAndClose},
        {Qt::Key_Delete, ZRPDFNote::ReadingKeyAction::EmptyAndClose},
        {Qt::Key_A, ZRPDFNote::ReadingKeyAction::Ignore},
        {Qt::Key_Up, ZRPDFNote::ReadingKeyAction::Ignore},
        {Qt::Key_Space, ZRPDFNote::ReadingKeyAction::Ignore},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZRPDFNote::readingKeyAction(c.key), c.action) << c.key;
}

TEST(PDFNote, AnEmptyNoteOpensForEditingAndOneWithTextForReading)
{
    NoteDelegate delegate;
    const auto empty = std::make_shared<ZRNote>();
    ZRPDFNote emptyOverlay(QRectF(0, 0, 20, 20), empty, &delegate);
    emptyOverlay.setIsSelectedAndShowEditor(true);
    ASSERT_TRUE(emptyOverlay.isVisible());
    EXPECT_TRUE(emptyOverlay.isEditing());
    // Checked before the second overlay opens, because both report to the same delegate.
    EXPECT_EQ(delegate.events, QStringList{QStringLiteral("began")});
    ASSERT_NE(emptyOverlay.editorWindow(), nullptr);
    EXPECT_EQ(emptyOverlay.editorWindow()->parentWidget(), &delegate.parent) << "kept above its parent";
    EXPECT_EQ(emptyOverlay.editorWindow()->palette().color(QPalette::Window), QColor::fromRgbF(1.0f, 0.918f, 0.502f));
    // Centred over the top edge of the note on the screen.
    const QRect frame = emptyOverlay.editorWindow()->geometry();
    // The anchor starts at x 300 and is 20 wide, so its middle is 310. QRect::bottom() is y plus
    // height minus one, so one is added to compare the true lower edge with the note's top at 400.
    EXPECT_EQ(frame.x() + frame.width() / 2, 310);
    EXPECT_EQ(frame.bottom() + 1, 400);

    const auto written = std::make_shared<ZRNote>();
    written->setContents(QStringLiteral("first thoughts"));
    ZRPDFNote overlay(QRectF(0, 0, 20, 20), written, &delegate);
    overlay.setIsSelectedAndShowEditor(true);
    ASSERT_TRUE(overlay.isVisible());
    EXPECT_FALSE(overlay.isEditing());
    EXPECT_EQ(overlay.editorTextArea()->toPlainText(), QStringLiteral("first thoughts"));
    pressKey(overlay.editorWindow(), Qt::Key_A, QStringLiteral("a"));
    EXPECT_FALSE(overlay.isEditing()) << "other keys are ignored while reading";
    pressKey(overlay.editorWindow(), Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_TRUE(overlay.isEditing());
    // The Return that switches to editing is used up by the switch; its "\r" must not reach the
    // text.
    EXPECT_EQ(overlay.editorTextArea()->toPlainText(), QStringLiteral("first thoughts"));
}

TEST(PDFNote, SelectingAnAlreadySelectedNoteChangesNothing)
{
    NoteDelegate delegate;
    ZRPDFNote overlay(QRectF(0, 0, 20, 20), std::make_shared<ZRNote>(), &delegate);
    // Plain selection changes the colour but leaves the editor closed. The next call then finds
    // the selected state unchanged and stops before opening anything, so a caller who wants the
    // editor has to deselect first.
    overlay.setIsSelected(true);
    EXPECT_EQ(overlay.color(), zr::annotations::colorForAnnotationColor(1, true));
    overlay.setIsSelectedAndShowEditor(true);
    EXPECT_FALSE(overlay.isVisible()) << "already selected: the editor stays closed";
    EXPECT_TRUE(delegate.events.isEmpty());
}

TEST(PDFNote, DeleteWhileReadingEmptiesTheStoredNoteAndCloses)
{
    const auto library = zr::test::openFreshDefaultLibrary();
    ASSERT_NE(library, nullptr);
    NoteDelegate delegate;
    const auto note = storedNoteIn(library, QStringLiteral("to be removed"));
    QList<QVariant> changed;
    // The observer collects the list of changed properties from each update of this note. It
    // writes into a local list and so must be removed before the test ends.
    const auto token = ZRNotificationCenter::defaultCenter().addObserver(&changed,
        zr::notificationNameForManagedObject(*note, QStringLiteral("update")), {},
        [&](const ZRNotification& notification) { changed.append(notification.userInfo().value(ZRTomelyPropertyKey)); });
    ZRPDFNote overlay(QRectF(0, 0, 20, 20), note, &delegate);
    overlay.setIsSelectedAndShowEditor(true);
    ASSERT_FALSE(overlay.isEditing());
    pressKey(overlay.editorWindow(), Qt::Key_Delete);
    EXPECT_FALSE(overlay.isVisible());
    EXPECT_EQ(note->contents(), QString());
    EXPECT_EQ(storedContents(library, *note), QString());
    // The notification may arrive through the event loop, so the loop runs until it does. The
    // result is not used here, because the size check below reports a timeout as well.
    spinUntil([&] { return !changed.isEmpty(); });
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.first().toStringList(), QStringList{QStringLiteral("contents")});
    // Emptying the note by key goes through the same closing callbacks in the same order: will
    // end, then ended.
    EXPECT_EQ(delegate.events, (QStringList{QStringLiteral("began"), QStringLiteral("will end"), QStringLiteral("ended")}));
    ZRNotificationCenter::defaultCenter().removeObserver(token);
}

TEST(PDFNote, DeselectingSavesTheTextAndLosingTheKeyboardCommitsThenHides)
{
    const auto library = zr::test::openFreshDefaultLibrary();
    ASSERT_NE(library, nullptr);
    NoteDelegate delegate;
    const auto note = storedNoteIn(library, QString());
    ZRPDFNote overlay(QRectF(0, 0, 20, 20), note, &delegate);
    overlay.setIsSelectedAndShowEditor(true);
    ASSERT_TRUE(overlay.isEditing());
    overlay.editorTextArea()->setPlainText(QStringLiteral("see the appendix"));
    // Deselecting is enough to store the text and close the editor; no separate commit is made
    // here.
    overlay.setIsSelected(false);
    EXPECT_FALSE(overlay.isVisible());
    EXPECT_EQ(storedContents(library, *note), QStringLiteral("see the appendix"));

    overlay.setIsSelectedAndShowEditor(true);
    ASSERT_TRUE(overlay.isVisible());
    // The note now has text, so it reopened for reading, and Down is needed to get back to editing
    // before the text is replaced.
    pressKey(overlay.editorWindow(), Qt::Key_Down);
    overlay.editorTextArea()->setPlainText(QStringLiteral("second draft"));
    // Losing the keyboard happens in two steps: the text is stored before the call returns, while
    // hiding only becomes pending and is done later from the event loop. Hence the window is still
    // visible right after the call.
    overlay.windowDidResignKey(overlay.editorWindow());
    EXPECT_EQ(storedContents(library, *note), QStringLiteral("second draft")) << "committed at once";
    EXPECT_TRUE(overlay.isVisible());
    EXPECT_TRUE(overlay.hidePending());
    EXPECT_TRUE(spinUntil([&] { return !overlay.isVisible(); }));
}

TEST(PDFNote, AnEditorThatFailedToLoadOpensNothingAndNeverCommits)
{
    zr::test::LogCapture log;
    NoteDelegate delegate;
    const auto note = std::make_shared<ZRNote>();
    note->setContents(QStringLiteral("keep me"));
    // The override makes loading the editor view fail, which leads the overlay into its error
    // path. Without a text area there is no edited text, so a commit that went ahead could replace
    // the contents with nothing.
    UnloadableNote overlay(QRectF(0, 0, 20, 20), note, &delegate);
    overlay.setIsSelectedAndShowEditor(true);
    EXPECT_FALSE(overlay.isVisible());
    EXPECT_EQ(overlay.editorWindow(), nullptr);
    EXPECT_EQ(log.count(QStringLiteral("Error loading PDF note editor view!")), 1);
    // All three ways that normally commit are tried in turn, and the note must keep its text with
    // no callback sent to the delegate.
    overlay.commitNoteEdit();
    overlay.setIsSelected(false);
    overlay.windowDidResignKey(nullptr);
    EXPECT_EQ(note->contents(), QStringLiteral("keep me"));
    EXPECT_TRUE(delegate.events.isEmpty());
}

// A failed save loses nothing: the edited text is put into the note object, the failure is logged
// once, and the contents are not rolled back.
TEST(PDFNote, AFailedSaveIsLoggedAndTheTextStaysInTheNote)
{
    zr::test::LogCapture log;
    NoteDelegate delegate;
    const auto note = std::make_shared<ZRNote>(); // no library to save into
    ZRPDFNote overlay(QRectF(0, 0, 20, 20), note, &delegate);
    overlay.setIsSelectedAndShowEditor(true);
    overlay.editorTextArea()->setPlainText(QStringLiteral("unsaved"));
    overlay.commitNoteEdit();
    EXPECT_EQ(note->contents(), QStringLiteral("unsaved"));
    EXPECT_EQ(log.count(QStringLiteral("after editing")), 1);
}

TEST(PDFNote, CompletionMatchesCiteTagsByCaseSensitivePrefixFromAMapBuiltOnce)
{
    const auto library = zr::test::openFreshDefaultLibrary();
    ASSERT_NE(library, nullptr);
    // Saved out of order and differing in case, so the results below show both sorting and
    // case-sensitive matching. Each title equals its cite key, which lets the matches be compared
    // as plain strings.
    for (const char* key : {"Smith2021a", "Smith2020", "smith2019", "Jones1999"}) {
        const auto publication = ZRManagedObject::newObject<ZRPublication>(library);
        publication->setTitle(QString::fromLatin1(key));
        publication->setCitekey(QString::fromLatin1(key));
        ASSERT_TRUE(publication->save());
    }
    NoteDelegate delegate;
    ZRPDFNote overlay(QRectF(0, 0, 20, 20), std::make_shared<ZRNote>(), &delegate);
    // The map is filled when the editor opens, so a lookup before that finds nothing even though
    // the publications are already stored.
    EXPECT_TRUE(overlay.publicationsMatchingPartialWord(QStringLiteral("{")).isEmpty()) << "nothing before opening";
    overlay.setIsSelectedAndShowEditor(true);
    ASSERT_TRUE(overlay.publicationsByCites());
    struct Case {
        QString partial;
        QStringList titles;
    };
    // A partial word has to start with the brace of a cite tag: "{Smith" finds two keys, "Smith"
    // none. "{s" skips the capitalised keys, and a tag that is already closed still matches its
    // own publication.
    const Case cases[] = {
        {QStringLiteral("{Smith"), {QStringLiteral("Smith2020"), QStringLiteral("Smith2021a")}},
        {QStringLiteral("{s"), {QStringLiteral("smith2019")}},
        {QStringLiteral("{Jones1999}"), {QStringLiteral("Jones1999")}},
        {QStringLiteral("Smith"), {}},
        {QStringLiteral("{Zed"), {}},
    };
    for (const Case& c : cases) {
        QStringList titles;
        for (const auto& publication : overlay.publicationsMatchingPartialWord(c.partial))
            titles << publication->title();
        EXPECT_EQ(titles, c.titles) << c.partial.toStdString();
    }
    const auto later = ZRManagedObject::newObject<ZRPublication>(library);
    later->setCitekey(QStringLiteral("Smith2022"));
    ASSERT_TRUE(later->save());
    // A second call keeps the map it has, so Smith2022 stays unknown to this overlay and the count
    // remains 2.
    overlay.cachePublicationSuggestions();
    EXPECT_EQ(overlay.publicationsMatchingPartialWord(QStringLiteral("{Smith")).size(), 2) << "built once per note";
}

TEST(PDFNote, TheFooterNamesTheCreatorAndWhen)
{
    const auto note = std::make_shared<ZRNote>();
    ZRPDFNote overlay(QRectF(0, 0, 20, 20), note, nullptr);
    // The text is worked out from the note on each call: the creator set after the overlay was
    // made shows up in the next answer. With neither a creator nor a date it is empty.
    EXPECT_EQ(overlay.detailText(), QString()) << "neither";
    note->setCreated_by(QStringLiteral("Ada"));
    EXPECT_EQ(overlay.detailText(), QStringLiteral("Created by Ada"));
    EXPECT_EQ(overlay.accessibleName(), QStringLiteral("Note by Ada"));

    const auto library = zr::test::openFreshDefaultLibrary();
    ASSERT_NE(library, nullptr);
    const auto stored = storedNoteIn(library, QStringLiteral("x"));
    ASSERT_TRUE(stored->created_at().isValid());
    NoteDelegate delegate;
    ZRPDFNote dated(QRectF(0, 0, 20, 20), stored, &delegate);
    // "Just now" depends on the note having been created moments before, so the stored note is
    // made directly ahead of the check.
    EXPECT_EQ(dated.detailText(), QStringLiteral("Created by Ada, Just now"));
    dated.setIsSelectedAndShowEditor(true);
    ASSERT_NE(dated.footerLabel(), nullptr);
    EXPECT_EQ(dated.footerLabel()->text(), QStringLiteral("Created by Ada, Just now"));
}

// QDesktopServices calls the handler by the name of its slot, so this class needs Q_OBJECT and the
// generated moc file included at the end. Renaming open() would also mean changing the string
// passed to setUrlHandler.
class LinkCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened << url; }
};

TEST(PDFNote, AFollowedLinkOpensThroughTheDesktopAndClosesTheEditor)
{
    LinkCatcher catcher;
    // While the handler is set, links with this scheme reach the catcher instead of the desktop.
    QDesktopServices::setUrlHandler(QStringLiteral("tomely3"), &catcher, "open");
    NoteDelegate delegate;
    const auto note = std::make_shared<ZRNote>();
    note->setContents(QStringLiteral("see {Smith2020}"));
    ZRPDFNote overlay(QRectF(0, 0, 20, 20), note, &delegate);
    overlay.setIsSelectedAndShowEditor(true);
    // Text without a scheme and a link with broken percent-encoding are both refused, and a
    // refused link leaves the editor open.
    EXPECT_FALSE(overlay.clickedOnLink(QStringLiteral("no scheme at all")));
    EXPECT_FALSE(overlay.clickedOnLink(QStringLiteral("tomely3://publication/%%zz")));
    EXPECT_TRUE(overlay.isVisible());
    EXPECT_TRUE(overlay.clickedOnLink(QStringLiteral("tomely3://publication/citekey/Smith2020")));
    EXPECT_EQ(catcher.opened, QList<QUrl>{QUrl(QStringLiteral("tomely3://publication/citekey/Smith2020"))});
    EXPECT_FALSE(overlay.isVisible());
    // The registration is global to the process and points to a local object, so it has to go
    // before the catcher does.
    QDesktopServices::unsetUrlHandler(QStringLiteral("tomely3"));
}

// The contents are 10,485,760 characters and the creator's name 100,000, and drawing and hit
// testing must still work with both. The box grows to 20 by 20 from (5, 5), so (15, 15) is its
// middle, where the icon must have changed the white ground.
TEST(PDFNote, AHugeNoteIsDrawnAndHitTested)
{
    const auto note = std::make_shared<ZRNote>();
    note->setContents(QString(10 * 1024 * 1024, QLatin1Char('w')));
    note->setCreated_by(QString(100000, QLatin1Char('n')));
    ZRPDFNote overlay(QRectF(5, 5, 10, 10), note, nullptr);
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    overlay.refreshColor();
    overlay.drawWithBox(painter);
    painter.end();
    EXPECT_NE(image.pixelColor(15, 15), QColor(Qt::white)) << "the icon is drawn";
    EXPECT_TRUE(overlay.containsPoint(QPointF(10, 10)));
    // An origin that is not a number makes the box useless, and the hit test must then answer no.
    EXPECT_FALSE(ZRPDFNote(QRectF(std::nan(""), 0, 1, 1), note, nullptr).containsPoint(QPointF(0, 0)));
}

#include "ZRPDFNoteTest.moc"
