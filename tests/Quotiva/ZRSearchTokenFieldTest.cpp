/*
 * Tests query tokens and the search field that shows them together with its controller. In the
 * text a rounded token is one object replacement character, while the active token is the plain
 * text being typed, so positions in these tests count characters of both kinds. The controller
 * holds the active token and the publication chosen for it; the field turns typing, deletion and
 * clicks into changes of its token list and into notifications. Most tests open a window and take
 * focus first, because a field that is not being edited reports no selected strings.
 */
#include "Quotiva/Sources/ZRSearchTokenField.h"

#include "Quotiva/Sources/ZRActionRouter.h"
#include "ZRFoundation/foundation/NameComponents.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

using zr::test::u;

namespace zr::test::tokenfield {
namespace {

// An empty surname or year is left unset and not stored as empty text, which gives the "Anon." and
// year-less rows below. The first name does not appear in a displayed string.
std::shared_ptr<ZRPublication> authoredPublication(const QString& surname, const QString& year)
{
    auto publication = ZRPublication::temporaryPublication();
    publication->setType(ZRPublicationTypeArticle);
    if (!surname.isEmpty())
        publication->setTempAuthorArray({QVariantMap{{ZRLastNameKey, surname}, {ZRFirstNameKey, u("Ann")}}});
    if (!year.isEmpty())
        publication->setYear(year);
    return publication;
}

// A field in a shown, active window, its controller installed the way the
// citation window installs it (plain text for the token being typed).
struct TokenFieldWindow {
    // Comes first because the field and the other widget are created with it as parent. It owns
    // and deletes them, so their raw pointers need no delete here.
    QWidget window;
    ZRSearchTokenField* field = new ZRSearchTokenField(&window);
    // Somewhere for the focus to go when a test needs a field that is not being edited.
    QWidget* other = new QWidget(&window);
    ZRQueryTokenController controller;

    TokenFieldWindow()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        layout->addWidget(other);
        other->setFocusPolicy(Qt::StrongFocus);
        field->setFixedSize(300, 30);
        // The link is made in both directions: the field gets the controller as its delegate, and
        // the controller gets the field it works on.
        field->setCellDelegate(&controller);
        controller.setTokenField(field);
        controller.setStyleForActiveToken(ZRTokenStyleNone);
        window.show();
        window.activateWindow();
        // Exposure comes through the event loop, so the constructor waits for it before a test
        // asks for focus.
        zr::test::runMainLoopUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); });
    }

    // Focus may arrive later than the call that asks for it. The result says whether it came in
    // time, and callers assert it before they type or select.
    bool focus()
    {
        field->setFocus();
        return zr::test::runMainLoopUntil([&] { return field->hasFocus(); });
    }

    // Rounded tokens, then the active one typed as plain text.
    std::shared_ptr<ZRQueryToken> fill(const QList<std::shared_ptr<ZRQueryToken>>& rounded, const QString& typed)
    {
        auto active = ZRQueryToken::tokenWithQueryString(typed, nullptr);
        // Named before the field gets its value, so that the controller already knows the active
        // token when the field shows its list.
        controller.setActiveToken(active);
        // Appends to a copy, so the caller's list keeps only the rounded tokens. The active token
        // stands last.
        field->setObjectValue(QList<std::shared_ptr<ZRQueryToken>>(rounded) << active);
        return active;
    }

    // The start is the anchor and the end the caret. A rounded token counts as one position.
    void select(int start, int end)
    {
        QTextCursor cursor = field->textCursor();
        cursor.setPosition(start);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        field->setTextCursor(cursor);
    }

    // Sent straight to the field, without the window system. Letters need their text as well as a
    // key; Backspace and Delete work by the key alone.
    void key(Qt::Key key, const QString& text = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(field, &press);
    }

    // The smaller position comes first, whichever end the caret is at.
    QPair<int, int> selection() const
    {
        const QTextCursor cursor = field->textCursor();
        return {cursor.selectionStart(), cursor.selectionEnd()};
    }
};

// Counts one notification's posts for one field.
struct PostCounter {
    int posts = 0;
    PostCounter(const QString& name, ZRSearchTokenField* field)
    {
        ZRNotificationCenter::defaultCenter().addObserver(this, name, ZRObjectReference::variant(field),
            [this](const ZRNotification&) { ++posts; });
    }
    // The observer captures this object, so it must go with it. Tests declare the counter after
    // the window, so it is removed while the field still exists.
    ~PostCounter() { ZRNotificationCenter::defaultCenter().removeObserver(this); }
};

} // namespace

// A surname of 13 letters stays whole; one of 14 is cut to its first 10 and three dots, which
// makes 13 again. A token without a publication shows the same "Anon." as one whose publication
// has no author.
TEST(QueryToken, DisplayedStringNamesTheFirstAuthorShortenedAndTheYear)
{
    const struct {
        const char* surname;
        const char* year;
        bool publication;
        const char* displayed;
    } cases[] = {
        {"Abcdefghijklmn", "2012", true, "Abcdefghij... 2012"},
        {"Abcdefghijklm", "2012", true, "Abcdefghijklm 2012"},
        {"Smith", "", true, "Smith"},
        {"", "", true, "Anon."},
        {"", "1999", true, "Anon. 1999"},
        {"", "", false, "Anon."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.surname);
        const auto token = ZRQueryToken::tokenWithQueryString(
            u("q"), c.publication ? authoredPublication(u(c.surname), u(c.year)) : nullptr);
        EXPECT_EQ(token->displayedString(), u(c.displayed));
        EXPECT_EQ(token->displayedStringExpanded(), u(c.displayed));
        EXPECT_EQ(token->tokenStyle(), unsigned(ZRTokenStyleNone));
        // A copy must show the same text as its source, and so has to carry the publication along.
        EXPECT_EQ(token->copy()->displayedString(), u(c.displayed));
    }
}

// The text has seven positions: 0 is Smith, 1 the unnamed token, and 2 to 6 the letters of
// "jones".
TEST(SearchTokenField, RoundedTokensTakeOneCharacterAndSelectedStringsFollowTheSelection)
{
    TokenFieldWindow shown;
    auto smith = ZRQueryToken::tokenWithQueryString(u("smi"), authoredPublication(u("Smith"), u("2012")));
    auto unnamed = ZRQueryToken::tokenWithQueryString(u("xyz"), nullptr);
    const auto active = shown.fill({smith, unnamed}, u("jones"));
    EXPECT_EQ(shown.field->toPlainText(), QString(QChar::ObjectReplacementCharacter).repeated(2) + u("jones"));
    EXPECT_EQ(smith->tokenStyle(), unsigned(ZRTokenStyleRounded));

    // Not edited: nothing is selected.
    shown.other->setFocus();
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return shown.other->hasFocus(); }));
    shown.select(0, 7);
    EXPECT_EQ(shown.controller.selectedStrings(), QStringList());
    ASSERT_TRUE(shown.focus());

    // From 0 to 5 both rounded tokens are covered, and the letters at 2, 3 and 4, "jon". A caret
    // inside the typed word gives one empty string, but a caret at either end of the text gives no
    // string at all.
    const struct {
        int start;
        int end;
        QStringList strings;
    } cases[] = {
        {0, 5, {u("Smith 2012"), u("Anon."), u("jon")}},
        {1, 5, {u("Anon."), u("jon")}},
        {4, 4, {u("")}},
        {3, 5, {u("on")}},
        {0, 7, {u("Smith 2012"), u("Anon."), u("jones")}},
        {2, 7, {u("jones")}},
        {0, 0, {}},
        {7, 7, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << "-" << c.end);
        shown.select(c.start, c.end);
        EXPECT_EQ(shown.controller.selectedStrings(), c.strings);
    }

    const auto chosen = authoredPublication(u("Jones"), u("2001"));
    shown.controller.setPublicationForActiveToken(chosen);
    const auto publications = shown.controller.tokenizedPublications();
    // Fatal, because reading by index past the end of a shorter list would abort the program.
    ASSERT_EQ(publications.size(), 3);
    EXPECT_EQ(publications.at(0), smith->selectedPublication());
    // A token without a publication keeps its place as null, so the list stays in step with the
    // tokens.
    EXPECT_EQ(publications.at(1), nullptr);
    EXPECT_EQ(publications.at(2), chosen);
    EXPECT_EQ(shown.controller.activeToken(), active);
}

TEST(SearchTokenField, RerenderingKeepsTheSelectionClampedToTheNewTokenLengths)
{
    // Before the change "a" takes position 0 and "smith" 1 to 5, so the end is 6. Once the query
    // is rounded the text is two characters long, and an end at 4 is pulled back to 2.
    const struct {
        unsigned styleAfter;
        int start;
        int end;
        int newStart;
        int newEnd;
    } cases[] = {
        {ZRTokenStyleNone, 2, 4, 2, 4},    // nothing changes length
        {ZRTokenStyleDefault, 2, 4, 2, 2}, // the typed query became rounded
        {ZRTokenStyleDefault, 0, 3, 0, 2}, // from the rounded token into the query
        {ZRTokenStyleDefault, 6, 6, 2, 2}, // at the very end: moved right
        {ZRTokenStyleNone, 1, 6, 6, 6},    // to the end: the selection collapses past it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.styleAfter << " " << c.start << "-" << c.end);
        // A new window for each case, since style and selection would carry over.
        TokenFieldWindow shown;
        shown.fill({ZRQueryToken::tokenWithQueryString(u("a"), nullptr)}, u("smith"));
        ASSERT_TRUE(shown.focus());
        shown.select(c.start, c.end);
        shown.controller.setStyleForActiveToken(c.styleAfter);
        shown.controller.refreshTokenFieldDisplay();
        EXPECT_EQ(shown.selection(), qMakePair(c.newStart, c.newEnd));
    }
}

// Once the typed token is gone, the last rounded one takes over as active and one notification is
// posted. With no token left there is no active one, and no post either.
TEST(SearchTokenField, DeletingTheActiveTokenMakesTheLastTokenActive)
{
    const struct {
        int rounded;
        int expectedActive; // index among the rounded tokens, -1 for none
        int expectedPosts;
    } cases[] = {
        {2, 1, 1},
        {0, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rounded);
        TokenFieldWindow shown;
        QList<std::shared_ptr<ZRQueryToken>> rounded;
        for (int index = 0; index < c.rounded; ++index)
            rounded.append(ZRQueryToken::tokenWithQueryString(QStringLiteral("t%1").arg(index), nullptr));
        shown.fill(rounded, u("jo"));
        ASSERT_TRUE(shown.focus());
        // Counts from after the field was filled, so only the deletion can add a post.
        PostCounter deleted(ZRTokenFieldDidDeleteActiveTokenNotification, shown.field);
        shown.key(Qt::Key_Backspace);
        // The first Backspace leaves "j"; this one removes the last letter and with it the token.
        shown.key(Qt::Key_Backspace);
        EXPECT_EQ(shown.controller.activeToken(), c.expectedActive < 0 ? nullptr : rounded.at(c.expectedActive));
        EXPECT_EQ(deleted.posts, c.expectedPosts);
        EXPECT_EQ(shown.field->objectValue().size(), c.rounded);
    }
}

TEST(SearchTokenField, TypingMakesTheActiveTokenAndTheSameQueryKeepsIt)
{
    TokenFieldWindow shown;
    const auto first = authoredPublication(u("Smith"), u("2012"));
    // Chosen while there is no active token yet. The controller keeps it and gives it to the token
    // that typing creates.
    shown.controller.setPublicationForActiveToken(first);
    const auto rounded = ZRQueryToken::tokenWithQueryString(u("x"), nullptr);
    shown.field->setObjectValue({rounded});
    ASSERT_TRUE(shown.focus());
    // The key code is the same for all three letters; what gets inserted is the text carried by
    // the event.
    for (const char* letter : {"s", "m", "i"})
        shown.key(Qt::Key_A, u(letter));
    const auto typed = shown.controller.activeToken();
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->queryString(), u("smi"));
    EXPECT_EQ(typed->selectedPublication(), first);
    EXPECT_EQ(shown.field->objectValue(), (QList<std::shared_ptr<ZRQueryToken>>{rounded, typed}));
    // One position for the rounded token and three for "smi" put the caret at 4.
    EXPECT_EQ(shown.selection(), qMakePair(4, 4));

    // Removing the rounded token leaves the same query: the same token, given
    // the publication now chosen.
    const auto second = authoredPublication(u("Jones"), u("2001"));
    shown.controller.setPublicationForActiveToken(second);
    shown.select(0, 0);
    // With the caret at 0 this deletes the single character that stands for the rounded token.
    shown.key(Qt::Key_Delete);
    EXPECT_EQ(shown.field->objectValue(), (QList<std::shared_ptr<ZRQueryToken>>{typed}));
    // The same object, not a new token with an equal query; otherwise whoever holds the active
    // token would be left with a stale one.
    EXPECT_EQ(shown.controller.activeToken(), typed);
    EXPECT_EQ(typed->selectedPublication(), second);

    shown.controller.selectActiveToken(nullptr);
    // The active token now begins at 0, so selecting it covers its three letters.
    EXPECT_EQ(shown.selection(), qMakePair(0, 3));
}

TEST(SearchTokenField, TheCancelButtonResetsOnlyAFieldWithText)
{
    // The delegate is counted beside the notification, as a reset must reach both exactly once.
    struct ResetDelegate : ZRSearchTokenFieldDelegate {
        int resets = 0;
        void searchTokenFieldDidReset(const ZRNotification&) override { ++resets; }
    };
    for (const bool withText : {false, true}) {
        SCOPED_TRACE(withText);
        TokenFieldWindow shown;
        ResetDelegate delegate;
        shown.field->setDelegate(&delegate);
        if (withText)
            shown.fill({ZRQueryToken::tokenWithQueryString(u("a"), nullptr)}, u("smith"));
        // Made after the filling, so only the click can add to it.
        PostCounter reset(ZRSearchTokenFieldDidResetNotification, shown.field);
        // Taken from the field's own frame, so the click hits the button wherever the layout puts
        // it.
        const QPoint at = shown.field->cancelButtonFrame().center();
        QMouseEvent press(QEvent::MouseButtonPress, at, shown.field->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
            Qt::NoModifier);
        QApplication::sendEvent(shown.field, &press);
        EXPECT_EQ(reset.posts, withText ? 1 : 0);
        EXPECT_EQ(delegate.resets, withText ? 1 : 0);
        EXPECT_TRUE(shown.field->isEmpty());
        EXPECT_TRUE(shown.field->objectValue().isEmpty());
    }
}

TEST(SearchTokenField, TheMagnifierSelectsTheTextAndOpensTheFieldMenu)
{
    TokenFieldWindow shown;
    QMenu menu;
    menu.addAction(u("Titles"));
    shown.field->setFieldMenu(&menu);
    shown.fill({ZRQueryToken::tokenWithQueryString(u("a"), nullptr)}, u("smith"));
    ASSERT_TRUE(shown.focus());
    // Puts the caret at the end with nothing selected, so the full selection found later comes
    // from the click.
    shown.select(6, 6);
    const QPoint at = shown.field->modeSelectorFrame().center();
    QMouseEvent press(QEvent::MouseButtonPress, at, shown.field->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
        Qt::NoModifier);
    QApplication::sendEvent(shown.field, &press);
    EXPECT_EQ(shown.selection(), qMakePair(0, 6));
    EXPECT_TRUE(menu.isVisible());
    // The menu opens 5 to the right of the field's left edge and 4 below its bottom; with the
    // fixed height of 30 that is (5, 34) in the field.
    EXPECT_EQ(menu.pos(), shown.field->mapToGlobal(QPoint(5, shown.field->height() + 4)));
    // Closes the popup before the menu and the window are destroyed.
    menu.hide();
}

TEST(SearchTokenField, TextStaysBetweenTheMagnifierAndTheCancelButton)
{
    // The text keeps 30 free on each side and 5 above and below: 300 wide gives 240, 30 high gives
    // 20. The cancel button starts 22 from the right edge, 300 - 22 = 278, and 8 from the top at
    // both heights.
    const struct {
        QSize size;
        QRect text;
        QRect modeSelector;
        QPoint cancelOrigin;
    } cases[] = {
        {{300, 30}, {30, 5, 240, 20}, {0, 0, 30, 30}, {278, 8}},
        {{180, 24}, {30, 5, 120, 14}, {0, 0, 30, 24}, {158, 8}},
    };
    for (const auto& c : cases) {
        ZRSearchTokenField field;
        field.resize(c.size);
        field.show();
        EXPECT_EQ(field.textFrame(), c.text);
        EXPECT_EQ(field.viewport()->geometry(), c.text);
        EXPECT_EQ(field.modeSelectorFrame(), c.modeSelector);
        EXPECT_EQ(field.cancelButtonFrame(), QRect(c.cancelOrigin, field.cancelImage().size()));
        // The rectangle's own origin must not matter: with (7, 9) the result is the same as for
        // the field itself.
        EXPECT_EQ(ZRSearchTokenField::adjustedFrameWithFrame(QRect(QPoint(7, 9), c.size)), c.text);
        EXPECT_EQ(field.backgroundImage().size(), c.size);
        EXPECT_EQ(field.font().pixelSize(), 13);
    }
}

// Copying is an action that a responder behind the window may take. If one does, the editor must
// leave the clipboard alone; if none does, the editor copies the selected text itself.
TEST(SearchTokenField, CopyIsOfferedToTheWindowBeforeTheEditorCopies)
{
    struct CopyTaker : ZRActionResponder {
        QList<QObject*> senders;
        // The table is asked for through a const method but the handler has to record the sender,
        // hence the cast.
        QHash<QByteArray, Handler> actionTable() const override
        {
            return {{QByteArrayLiteral("copyFromTokenField:"),
                [this](QObject* sender) { const_cast<CopyTaker*>(this)->senders.append(sender); }}};
        }
    };
    for (const bool taken : {true, false}) {
        SCOPED_TRACE(taken);
        TokenFieldWindow shown;
        CopyTaker taker;
        if (taken)
            ZRActionRouter::setNextResponder(&shown.window, &taker);
        shown.fill({}, u("smith"));
        ASSERT_TRUE(shown.focus());
        // A known text beforehand tells an untouched clipboard from one the editor has written to.
        QApplication::clipboard()->setText(u("before"));
        // There is no rounded token here, so positions 1 to 4 of "smith" are "mit".
        shown.select(1, 4);
        shown.key(Qt::Key_C, u("c"), Qt::ControlModifier);
        EXPECT_EQ(taker.senders, taken ? QList<QObject*>{shown.field} : QList<QObject*>{});
        EXPECT_EQ(QApplication::clipboard()->text(), taken ? u("before") : u("mit"));
        // Unlinks the responder while both objects exist, since the taker is destroyed before the
        // window.
        ZRActionRouter::setNextResponder(&shown.window, nullptr);
    }
}

} // namespace zr::test::tokenfield
