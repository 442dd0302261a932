/*
 * Checks the cite key text view in a shown window, with simulated keys, clicks and pastes and a
 * scripted delegate that supplies the suggestions. Edits are followed from the text to the link
 * marks in the document, and typed words from the search on a worker thread to the completion list
 * and back into the text. The fixture counts searches started and answered, so a test can wait
 * until none is pending; tests that use those counts must call countSearches before typing. Tests
 * about marks, pasting or links switch searching off, so no completion list gets in the way.
 */
#include "ZRFoundation/views/text/ZRCiteKeyTextView.h"

#include "ZRFoundation/views/pasteboard/ZRPasteboardTypes.h"
#include "tests/support/TestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>
#include <QTextBlock>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace zr::test::citekeyview {
namespace {

using zr::test::u;

// Keeps the automatic and the stored key apart, so the text in the view shows which of them was
// written. Asking for the stored key is counted, because it should happen on a choice and not
// while moving through the list.
class Suggestion : public ZRCiteKeySuggestion {
public:
    Suggestion(QString title, QString automatic, QString stored)
        : m_title(std::move(title))
        , m_auto(std::move(automatic))
        , m_stored(std::move(stored))
    {
    }
    QString title() const override { return m_title; }
    QString autoCitekey() const override { return m_auto; }
    QString forcedCitekey() override
    {
        ++forced;
        return m_stored;
    }
    int forced = 0;

private:
    QString m_title;
    QString m_auto;
    QString m_stored;
};

// Answers every word with its suggestions, recording the words and whether
// it was asked off the main thread.
class Delegate : public ZRCiteKeyTextViewDelegate {
public:
    bool answersPublicationsMatchingPartialWord() const override { return answersSearch; }
    ZRCiteKeySuggestionList textViewPublicationsMatchingPartialWord(const ZRCiteKeyTextView*, const QString& word) override
    {
        // The search calls this from a worker thread while the test may be reading the words, so
        // both sides take the lock. The suggestions have no lock: tests fill them before they
        // type.
        const std::lock_guard lock(mutex);
        words.append(word);
        // Once set, the flag stays set, so a single call on the main thread among many is still
        // noticed. It is atomic because the test reads it without the lock.
        if (QThread::currentThread() == qApp->thread())
            onMainThread = true;
        return suggestions;
    }
    bool answersShouldChangeText() const override { return answersChange; }
    bool textViewShouldChangeTextInRange(ZRCiteKeyTextView*, qsizetype, qsizetype, const QString& replacement) override
    {
        // Refuses a replacement containing an "x" and accepts the rest, which gives a test one
        // simple letter for each outcome.
        return !replacement.contains(QLatin1Char('x'));
    }
    bool textViewClickedOnLink(ZRCiteKeyTextView*, const QString& link, qsizetype index) override
    {
        clicked.append({link, index});
        return true;
    }
    QStringList asked()
    {
        // Returns a copy made under the lock, so the caller can inspect it while later searches go
        // on adding words.
        const std::lock_guard lock(mutex);
        return words;
    }

    bool answersSearch = true;
    bool answersChange = false;
    std::atomic<bool> onMainThread = false;
    ZRCiteKeySuggestionList suggestions;
    QList<std::pair<QString, qsizetype>> clicked;

private:
    std::mutex mutex;
    QStringList words;
};

// The end is exclusive: in "See {Smith:2001}." the tag starts at 4 and is 12 characters long with
// its braces, so the link is 4 to 16.
struct Link {
    int start;
    int end;
    QString href;
    bool operator==(const Link&) const = default;
};

// GoogleTest uses this operator to print links when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Link& link)
{
    return out << link.start << "-" << link.end << " " << link.href.toStdString();
}

// The anchors of the view's text, one per run of one address.
QList<Link> linksOf(const ZRCiteKeyTextView& view)
{
    QList<Link> links;
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isAnchor())
                continue;
            const int start = it.fragment().position();
            const int end = start + it.fragment().length();
            // Qt splits a run of text into fragments wherever the format changes, so one tag may
            // come in several pieces. A piece that starts where the last link ended and has the
            // same address extends that link.
            if (!links.isEmpty() && links.last().end == start && links.last().href == format.anchorHref())
                links.last().end = end;
            else
                links.append({start, end, format.anchorHref()});
        }
    }
    return links;
}

// The keys go in unescaped, so the address of a tag with two keys keeps the comma and the space
// between them.
QString linkTo(const QString& keys)
{
    return u("tomely3://publication/citekey/") + keys;
}

class CiteKeyTextViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fixture keeps its own reference to the delegate, so a test can change the answers or
        // read the records after the view has been given it.
        delegate = std::make_shared<Delegate>();
        view = std::make_unique<ZRCiteKeyTextView>();
        view->setTextViewDelegate(delegate);
        view->resize(480, 240);
        view->show();
        // Key and mouse input needs a window that is really on screen, so a test ends here if the
        // window does not appear.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    // Sends one key at a time, so every character is an edit of its own and may start a search,
    // unlike setString, which replaces the whole text.
    void type(const QString& text) { QTest::keyClicks(view.get(), text); }

    // Runs the main loop until every search started has answered.
    bool searchesSettle()
    {
        // With nothing started both counts are 0 and this returns at once, so it proves something
        // only after a search is known to have begun.
        return runMainLoopUntil([&] { return answered == started; });
    }

    void countSearches()
    {
        QObject::connect(view.get(), &ZRCiteKeyTextView::searchStarted, [this](const QString&) { ++started; });
        QObject::connect(view.get(), &ZRCiteKeyTextView::searchFinished, [this](int) { ++answered; });
    }

    bool listOpen() const { return view->completer()->popup()->isVisible(); }

    std::shared_ptr<Delegate> delegate;
    std::unique_ptr<ZRCiteKeyTextView> view;
    int started = 0;
    int answered = 0;
};

TEST_F(CiteKeyTextViewTest, EveryCiteTagAndNothingElseIsALinkToItsKeys)
{
    struct Case {
        const char* text;
        QList<Link> links;
    };
    // The second tag text follows from the first: the tag with two keys is 22 characters long and
    // makes one link, not two, then " and " takes 5, so the next link starts at 27 and ends at 34.
    // An opening brace without a closing one makes no link.
    const QList<Case> table{
        {"No tags here.", {}},
        {"See {Smith:2001}.", {{4, 16, linkTo(u("Smith:2001"))}}},
        {"{Jones:1999, Doe:2000} and {Roe:1}", {{0, 22, linkTo(u("Jones:1999, Doe:2000"))}, {27, 34, linkTo(u("Roe:1"))}}},
        {"Half {open:1 and alone", {}},
        {"Back to plain text", {}},
    };
    for (const Case& c : table) {
        // The same view is reused on purpose: a text without tags that follows one with tags also
        // shows that old links are cleared.
        view->setString(u(c.text));
        EXPECT_EQ(linksOf(*view), c.links) << c.text;
    }
}

TEST_F(CiteKeyTextViewTest, EditingATagAwayRemovesItsLinkAndTheSelectionStays)
{
    countSearches();
    delegate->answersSearch = false;
    view->setString(u("See {Smith:2001} now"));
    QTextCursor cursor = view->textCursor();
    cursor.setPosition(16); // after the closing brace
    view->setTextCursor(cursor);
    // Removes the closing brace at index 15. Without it the tag is incomplete, so the whole link
    // goes, and the caret stays at 15 although the formats were changed around it.
    QTest::keyClick(view.get(), Qt::Key_Backspace);
    EXPECT_EQ(view->string(), u("See {Smith:2001 now"));
    EXPECT_TRUE(linksOf(*view).isEmpty());
    EXPECT_EQ(view->textCursor().position(), 15);

    type(u("}"));
    EXPECT_EQ(linksOf(*view), (QList<Link>{{4, 16, linkTo(u("Smith:2001"))}}));
    // Typed text normally takes the format of the character before it, so without care the link
    // would grow past 16 to cover the new characters.
    type(u(" x"));
    EXPECT_EQ(linksOf(*view), (QList<Link>{{4, 16, linkTo(u("Smith:2001"))}})) << "text typed after a tag is not a link";

    // Selects "See" and marks again without an edit. Marking changes the formats of the document
    // but must not move or drop the user's selection.
    cursor.setPosition(0);
    cursor.setPosition(3, QTextCursor::KeepAnchor);
    view->setTextCursor(cursor);
    view->markupCiteKeys();
    EXPECT_EQ(view->textCursor().selectionStart(), 0);
    EXPECT_EQ(view->textCursor().selectionEnd(), 3);
}

// Marks kept from the last pass for tags an edit did not touch always equal
// what a view marking the same text afresh gives: edits before, inside,
// right next to and between tags, several at once, and undone.
TEST_F(CiteKeyTextViewTest, EditsAnywhereLeaveTheMarksOfAFreshView)
{
    delegate->answersSearch = false;
    const QString note = u("A {Smith:2001} b {Jones:1999, Doe:2000} c {Roe:1} d");
    const struct {
        const char* name;
        int position;
        int removed;
        const char* inserted;
    } edits[] = {
        {"before every tag", 0, 0, "x"},
        {"inside a key", 10, 0, "9"},
        {"a key's letter replaced in place", 3, 1, "Z"},
        {"right after a closing brace", 14, 0, "q"},
        {"right before an opening brace", 17, 0, "p"},
        {"a brace removed", 17, 1, ""},
        {"a tag typed between two", 41, 0, "{New:7}"},
        {"two tags joined", 13, 4, ""},
        {"everything after the first tag", 14, 40, " end"},
    };
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.name);
        view->setString(note);
        QTextCursor cursor(view->document());
        cursor.setPosition(edit.position);
        // The last case asks for 14 + 40 = 54, but the note is 51 characters long, so the end is
        // held to the text; a cursor cannot be set beyond it.
        cursor.setPosition(std::min(edit.position + edit.removed, int(note.size())), QTextCursor::KeepAnchor);
        cursor.insertText(u(edit.inserted));
        // A new view has no marks from earlier passes, so its links are the reference for the
        // edited view.
        ZRCiteKeyTextView fresh;
        fresh.setString(view->string());
        EXPECT_EQ(linksOf(*view), linksOf(fresh)) << view->string().toStdString();
        // Two edits before the next pass, then both undone.
        QTextCursor other(view->document());
        // The edit block joins both insertions into one undo step, so the single undo below takes
        // back both. The first shifts every existing tag by 3 and the second adds a new tag at the
        // end.
        other.beginEditBlock();
        other.setPosition(0);
        other.insertText(u("zz "));
        other.movePosition(QTextCursor::End);
        other.insertText(u(" {Tail:1}"));
        other.endEditBlock();
        fresh.setString(view->string());
        EXPECT_EQ(linksOf(*view), linksOf(fresh)) << view->string().toStdString();
        view->undo();
        fresh.setString(view->string());
        EXPECT_EQ(linksOf(*view), linksOf(fresh)) << "undone: " << view->string().toStdString();
    }
}

TEST_F(CiteKeyTextViewTest, TheCompletionRangeTakesTheBraceAndAKeyWithAColon)
{
    struct Case {
        const char* text;
        int cursor;
        std::pair<qsizetype, qsizetype> range;
        const char* word; // null: none
    };
    // Ranges are start and length. After an open brace the word reaches back to the brace and
    // across a colon: "{Smith:20" is 4 and 9. Without a brace the colon ends the word, so
    // "Smith:20" gives just "20". In "a {b c:1" a space lies between the brace and the word, so
    // the brace no longer counts and "1" remains. At a space or in empty text the length is 0.
    const QList<Case> table{
        {"{Sm", 3, {0, 3}, "{Sm"},
        {"see {", 5, {4, 1}, "{"},
        {"see {Smith:20", 13, {4, 9}, "{Smith:20"},
        {"see {Smith:", 11, {4, 7}, "{Smith:"},
        {"see Smith:20", 12, {10, 2}, "20"},
        {"a {b c:1", 8, {7, 1}, "1"},
        {"Smith:20", 8, {6, 2}, "20"},
        {"plain", 5, {0, 5}, "plain"},
        {"", 0, {0, 0}, nullptr},
        {"ends with space ", 16, {16, 0}, nullptr},
    };
    for (const Case& c : table) {
        view->setString(u(c.text));
        QTextCursor cursor = view->textCursor();
        cursor.setPosition(c.cursor);
        view->setTextCursor(cursor);
        EXPECT_EQ(view->rangeForUserCompletion(), c.range) << c.text;
        EXPECT_EQ(view->currentWord(), c.word ? u(c.word) : QString()) << c.text;
    }
}

TEST_F(CiteKeyTextViewTest, BrowsingWritesAutomaticKeysAndChoosingWritesTheStoredKeyOnce)
{
    countSearches();
    const auto smith = std::make_shared<Suggestion>(u("Smith on Stars"), u("Smith:2001auto"), u("Smith:2001ab"));
    const auto untitled = std::make_shared<Suggestion>(QString(), u("Anon:1999"), u("Anon:1999xy"));
    delegate->suggestions = {smith, untitled};
    // Eight keys start seven searches, because the space after "Note" ends a word and leaves
    // nothing to look up.
    type(u("Note {Sm"));
    EXPECT_EQ(started, 7) << "a search for each word: N, No, Not, Note, {, {S, {Sm";
    ASSERT_TRUE(searchesSettle());
    EXPECT_FALSE(delegate->onMainThread) << "the search runs on a worker";
    EXPECT_TRUE(delegate->asked().contains(u("{Sm")));
    EXPECT_TRUE(delegate->asked().contains(u("{")));
    // Waits for the list separately, since the answer having arrived does not by itself mean that
    // the list is already on screen.
    ASSERT_TRUE(runMainLoopUntil([&] { return listOpen(); }));
    EXPECT_EQ(view->completions(), (QStringList{u("Smith on Stars"), u("Anon:1999")})) << "an untitled one by its key";

    const int before = started;
    // The open list has the keyboard, so the keys go to it. Moving to an entry replaces the typed
    // "{Sm" with that entry's tag and adds the closing brace; the next move replaces that tag
    // again instead of adding a second one.
    QTest::keyClick(view->completer()->popup(), Qt::Key_Down);
    EXPECT_EQ(view->string(), u("Note {Smith:2001auto}"));
    QTest::keyClick(view->completer()->popup(), Qt::Key_Down);
    EXPECT_EQ(view->string(), u("Note {Anon:1999}"));
    QTest::keyClick(view->completer()->popup(), Qt::Key_Up);
    EXPECT_EQ(view->string(), u("Note {Smith:2001auto}"));
    EXPECT_EQ(smith->forced + untitled->forced, 0) << "browsing stores nothing";

    // Choosing swaps the automatic key that browsing left in the text for the stored one, and asks
    // for the stored one exactly once.
    QTest::keyClick(view->completer()->popup(), Qt::Key_Return);
    EXPECT_EQ(view->string(), u("Note {Smith:2001ab}")) << "the tag is written once with both braces";
    EXPECT_EQ(smith->forced, 1);
    EXPECT_FALSE(listOpen());
    EXPECT_TRUE(runMainLoopUntil([&] { return view->suggestedPublications().isEmpty(); }))
        << "the suggestions live as long as the list";
    EXPECT_EQ(view->string(), u("Note {Smith:2001ab}"));
    // The tag starts at 5 and "{Smith:2001ab}" has 14 characters, so the link ends at 19. The
    // written completion is marked just like typed text.
    EXPECT_EQ(linksOf(*view), (QList<Link>{{5, 19, linkTo(u("Smith:2001ab"))}}));
    EXPECT_EQ(started, before) << "writing a completion offers nothing";
}

TEST_F(CiteKeyTextViewTest, ACancelledListGivesBackTheTypedWordAndDeletingOffersNothing)
{
    countSearches();
    delegate->suggestions = {std::make_shared<Suggestion>(u("Jones Survey"), u("Jones:1999"), u("Jones:1999cd"))};
    type(u("{Jo"));
    ASSERT_TRUE(searchesSettle());
    ASSERT_TRUE(runMainLoopUntil([&] { return listOpen(); }));
    QTest::keyClick(view->completer()->popup(), Qt::Key_Down);
    EXPECT_EQ(view->string(), u("{Jones:1999}"));
    QTest::keyClick(view->completer()->popup(), Qt::Key_Escape);
    EXPECT_FALSE(listOpen());
    // The typed word may come back only after the main loop has run, so this waits for it instead
    // of checking straight away.
    EXPECT_TRUE(runMainLoopUntil([&] { return view->string() == u("{Jo"); })) << view->string().toStdString();

    const int before = started;
    QTest::keyClick(view.get(), Qt::Key_Backspace);
    EXPECT_EQ(view->string(), u("{J"));
    EXPECT_TRUE(view->isDeleting());
    EXPECT_EQ(started, before) << "a deletion offers nothing";
    // Puts back the letter just deleted. The word is one that was searched before, yet a new
    // search starts, so an insertion is enough to end the deleting state.
    type(u("o"));
    EXPECT_FALSE(view->isDeleting());
    EXPECT_EQ(started, before + 1) << "typing again does";
}

TEST_F(CiteKeyTextViewTest, NoAnswerOrAnEmptyAnswerOpensNoList)
{
    countSearches();
    delegate->answersSearch = false;
    type(u("{Ab"));
    EXPECT_EQ(started, 0) << "a delegate that does not answer is not asked";

    delegate->answersSearch = true;
    // Switching the answers on does nothing by itself; the next edit starts one search, and it
    // asks for the whole word "{Abc" and not just the new letter.
    type(u("c"));
    EXPECT_EQ(started, 1);
    ASSERT_TRUE(searchesSettle());
    EXPECT_EQ(delegate->asked(), QStringList{u("{Abc")});
    EXPECT_FALSE(listOpen());
}

TEST_F(CiteKeyTextViewTest, CiteKeysPasteAsTypedTextAndOtherTypesAsInAPlainView)
{
    delegate->answersSearch = false;
    // Each paste goes in at the caret, which stays behind the text pasted before, so the expected
    // strings grow from call to call. A null argument leaves that type off the clipboard, whereas
    // an empty but non-null one puts the type there with no bytes.
    const auto pasted = [&](const QByteArray& keys, const QString& text) {
        auto* data = new QMimeData;
        if (!keys.isNull())
            data->setData(ZRCiteKeyPasteboardType, keys);
        if (!text.isNull())
            data->setText(text);
        QGuiApplication::clipboard()->setMimeData(data);
        view->paste();
        return view->string();
    };
    // Both forms are on the clipboard here and the cite keys win over the plain text.
    EXPECT_EQ(pasted("{Smith:2001} {Doe:2} ", u("the plain form")), u("{Smith:2001} {Doe:2} "));
    EXPECT_EQ(linksOf(*view).size(), 2) << "pasted tags are marked";
    EXPECT_EQ(pasted(QByteArray(), u("and text")), u("{Smith:2001} {Doe:2} and text"));
    // Two mebibytes of keys are over the limit, and with no plain text to fall back on the view
    // stays as it was.
    EXPECT_EQ(pasted(QByteArray(2 * 1024 * 1024, 'k'), QString()), u("{Smith:2001} {Doe:2} and text"))
        << "outsized keys are not read";
    EXPECT_EQ(pasted(QByteArray(""), u(" then plain")), u("{Smith:2001} {Doe:2} and text then plain"))
        << "empty keys: the plain form";
}

TEST_F(CiteKeyTextViewTest, TheDelegateMayRefuseAChangeAndHearsLinkClicks)
{
    delegate->answersSearch = false;
    delegate->answersChange = true;
    type(u("ab"));
    type(u("x"));
    EXPECT_EQ(view->string(), u("ab")) << "the delegate refused the x";

    view->setString(u("See {Smith:2001} now"));
    QTextCursor at = view->textCursor();
    // Position 8 lies inside the tag, which covers 4 to 16, and cursorRect answers in viewport
    // coordinates, which is where the click is sent.
    at.setPosition(8);
    const QPoint point = view->cursorRect(at).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, point);
    ASSERT_EQ(delegate->clicked.size(), 1);
    EXPECT_EQ(delegate->clicked.first().first, linkTo(u("Smith:2001")));
    // The click lands on the boundary between two characters, so the reported index may fall on
    // either side of it. A range of 7 to 9 keeps the check independent of font and rounding.
    EXPECT_GE(delegate->clicked.first().second, 7);
    EXPECT_LE(delegate->clicked.first().second, 9);
    EXPECT_FALSE(view->accessibleName().isEmpty());
}

} // namespace
} // namespace zr::test::citekeyview
