/*
 * Lays out publication tokens in bars of chosen widths and checks the tokens, their geometry and
 * the list of publications behind them. Most tests build a bar of fixed height, give its
 * controller some publications and compare the tokens that result; too many for the width bring in
 * an ellipsis token that counts the hidden ones. Further tests take tokens away, step the arrival
 * animation by hand and send mouse presses to see which one asks for deletion. Publications are
 * compared by pointer, so the same objects must come back.
 */
#include "Quotiva/Sources/ZRTokenBar.h"

#include "Quotiva/Sources/ZRActionRouter.h"
#include "Quotiva/Sources/ZRBox.h"
#include "ZRFoundation/foundation/NameComponents.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "tests/support/TestSupport.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>

#include <gtest/gtest.h>

using zr::test::u;

namespace zr::test::tokenbar {
namespace {

// An empty surname or year is left unset instead of stored as empty text, which is how the token
// texts for a missing author or year are reached.
std::shared_ptr<ZRPublication> barPublication(const QString& surname, const QString& year)
{
    auto publication = ZRPublication::temporaryPublication();
    publication->setType(ZRPublicationTypeArticle);
    if (!surname.isEmpty())
        publication->setTempAuthorArray({QVariantMap{{ZRLastNameKey, surname}}});
    if (!year.isEmpty())
        publication->setYear(year);
    return publication;
}

// The index is padded to two digits, Author00 to Author11 for twelve, so the names have equal
// length and the tokens come out about equally wide.
QList<std::shared_ptr<ZRPublication>> barPublications(int count)
{
    QList<std::shared_ptr<ZRPublication>> made;
    for (int index = 0; index < count; ++index)
        made.append(barPublication(QStringLiteral("Author%1").arg(index, 2, 10, QLatin1Char('0')), u("2012")));
    return made;
}

// A controller whose bar is already sized and shown before publications are set. The height of 34
// returns in the checks that tokens are centred.
struct Bar {
    ZRTokenBarController controller;
    explicit Bar(int width)
    {
        controller.tokenBar()->resize(width, 34);
        controller.tokenBar()->show();
    }
    // Gives one entry for each token, the ellipsis included, so the result has the same length and
    // positions as the tokens. Sums over it must take the ellipsis off again.
    QList<std::shared_ptr<ZRPublication>> shownPublications() const
    {
        QList<std::shared_ptr<ZRPublication>> shown;
        for (const auto& token : controller.tokenControllers())
            shown.append(token->representedPublication());
        return shown;
    }
    // The number the ellipsis token gives, -1 without one.
    int hiddenCount() const
    {
        const auto ellipsis = controller.ellipsisToken();
        if (!ellipsis)
            return -1;
        // Text that does not have the expected form gives -2, which tells a malformed ellipsis
        // from a missing one and makes the count checks fail.
        const auto match = QRegularExpression(u("^(\\d+) more\\.\\.\\.$")).match(ellipsis->tokenString());
        return match.hasMatch() ? match.captured(1).toInt() : -2;
    }
};

} // namespace

TEST(TokenBar, TokensThatDoNotFitGiveWayToAMoreTokenBeforeTheLastOne)
{
    const struct {
        int width;
        int publications;
        bool ellipsis;
    } cases[] = {
        {4000, 12, false},
        {4000, 1, false},
        {480, 12, true},
        {480, 4, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " " << c.publications);
        Bar bar(c.width);
        const auto made = barPublications(c.publications);
        bar.controller.setRepresentedPublications(made);
        const auto shown = bar.shownPublications();
        const auto tokens = bar.controller.tokenControllers();
        EXPECT_EQ(bool(bar.controller.ellipsisToken()), c.ellipsis);
        if (!c.ellipsis) {
            EXPECT_EQ(shown, made);
        } else {
            // The shortest crowded bar is a first token, the ellipsis and the last token. The
            // index arithmetic below relies on those three.
            ASSERT_GE(tokens.size(), 3);
            EXPECT_EQ(tokens.at(tokens.size() - 2), bar.controller.ellipsisToken());
            EXPECT_EQ(shown.last(), made.last());
            // Takes the tokens before the ellipsis and compares them with the first publications.
            // With twelve publications and five tokens, these are the first three, the ellipsis
            // and the twelfth.
            EXPECT_EQ(shown.mid(0, shown.size() - 2), made.mid(0, shown.size() - 2));
            // The ellipsis itself is taken off the token count: with five tokens for twelve
            // publications it must say 8, as 8 + 5 - 1 = 12.
            EXPECT_EQ(bar.hiddenCount() + shown.size() - 1, made.size());
        }
        int right = 0;
        for (const auto& token : tokens) {
            const QRect frame = token->tokenBox()->geometry();
            EXPECT_EQ(token->tokenBox()->parentWidget(), bar.controller.tokenBar());
            // QRect's right is the last column inside the frame, so a left edge beyond it means
            // the tokens do not overlap. The start value of 0 also keeps the first token off the
            // bar's left edge.
            EXPECT_GT(frame.left(), right);
            EXPECT_EQ(frame.top(), (34 - frame.height()) / 2);
            right = frame.right();
        }
        // In a bar 480 wide no token may reach past x 470, even when the ellipsis is there.
        EXPECT_LE(right, c.width - 10);
        // Hidden tokens and those of an earlier layout must not stay behind as child widgets of
        // the bar.
        EXPECT_EQ(bar.controller.tokenBar()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), tokens.size());
    }
}

TEST(TokenBar, RemovingATokenRemovesThePublicationItStandsFor)
{
    Bar bar(600);
    const auto made = barPublications(12);
    bar.controller.setRepresentedPublications(made);
    // These two conditions make the later indexes valid: publications are hidden, and the token at
    // index 1 stands for the second publication, not for the ellipsis.
    ASSERT_GE(bar.hiddenCount(), 2);
    ASSERT_NE(bar.controller.tokenControllers().at(1), bar.controller.ellipsisToken());

    // The token after the ellipsis stands for the last publication.
    bar.controller.removeToken(bar.controller.tokenControllers().last().get());
    EXPECT_EQ(bar.controller.representedPublications(), made.mid(0, 11));
    // The tokens are fetched again because the removal before this laid the bar out anew.
    bar.controller.removeToken(bar.controller.tokenControllers().at(1).get());
    auto expected = made.mid(0, 11);
    expected.removeAt(1);
    EXPECT_EQ(bar.controller.representedPublications(), expected);

    // This token stands for a publication that is in the bar but is not one of the bar's own
    // tokens. Removal goes by the token, so nothing changes, and the same holds for the ellipsis.
    const auto stranger = ZRTokenController::tokenControllerWithPublication(made.first());
    bar.controller.removeToken(stranger.get());
    bar.controller.removeToken(bar.controller.ellipsisToken().get());
    EXPECT_EQ(bar.controller.representedPublications(), expected);

    bar.controller.setRepresentedPublications({});
    EXPECT_TRUE(bar.controller.tokenBar()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).isEmpty());
    // Removing from an empty bar must do nothing.
    bar.controller.removeLastToken();
    EXPECT_TRUE(bar.controller.representedPublications().isEmpty());
}

// A surname longer than the limit is cut to ten letters and three dots, so the fourteen letters of
// the last case end after j. A missing surname becomes "Anon.", and a missing year leaves no
// trailing space.
TEST(TokenBar, TokenTextsAndTheEllipsisWidth)
{
    const struct {
        const char* surname;
        const char* year;
        const char* text;
    } cases[] = {
        {"Smith", "2012", "Smith 2012"},
        {"", "2001", "Anon. 2001"},
        {"Smith", "", "Smith"},
        {"Abcdefghijklmn", "1990", "Abcdefghij... 1990"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto token = ZRTokenController::tokenControllerWithPublication(barPublication(u(c.surname), u(c.year)));
        EXPECT_EQ(token->tokenString(), u(c.text));
        EXPECT_EQ(token->tokenLabel()->text(), u(c.text));
        const auto plain = ZRTokenController::tokenControllerWithString(u(c.text));
        // Both tokens carry the same text, so the difference in width is the room kept for the
        // delete image, half a token's height. A token made from a string has no image.
        EXPECT_EQ(token->tokenBox()->width() - plain->tokenBox()->width(), ZRTokenController::tokenHeight / 2);
        EXPECT_FALSE(plain->imageView());
        ASSERT_TRUE(token->imageView());
        // The last column of the box is width - 1, so the image stops one column short of the
        // edge.
        EXPECT_EQ(token->imageView()->geometry().right(), token->tokenBox()->width() - 2);
    }
    // A null string falls back to three dots.
    EXPECT_EQ(ZRTokenController::tokenControllerWithString(QString())->tokenString(), u("..."));
}

TEST(TokenBar, ANewTokenDropsInOrSlidesInFromTheRight)
{
    // The wide bar has room for all three tokens, while the 480 one needs the ellipsis. That
    // choice decides which way the newcomer arrives and whether a neighbour changes width.
    for (const bool crowded : {false, true}) {
        SCOPED_TRACE(crowded);
        Bar bar(crowded ? 480 : 4000);
        bar.controller.setRepresentedPublications(barPublications(crowded ? 11 : 2));
        bar.controller.addTokenForPublication(barPublication(u("Newcomer"), u("2020")));
        ASSERT_EQ(bool(bar.controller.ellipsisToken()), crowded);
        QAbstractAnimation* arrival = bar.controller.arrivalAnimation();
        ASSERT_TRUE(arrival);
        EXPECT_EQ(arrival->duration(), ZRTokenBarController::arrivalMilliseconds);
        const auto tokens = bar.controller.tokenControllers();
        ZRBox* view = tokens.last()->tokenBox();
        ZRBox* before = tokens.at(tokens.size() - 2)->tokenBox();
        ZRBox* ellipsis = crowded ? bar.controller.ellipsisToken()->tokenBox() : nullptr;
        EXPECT_EQ(before == ellipsis, crowded);
        // Pausing lets the test set the animation's time itself, so the start and end states do
        // not depend on the clock.
        arrival->pause();
        arrival->setCurrentTime(0);
        const auto* fade = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
        ASSERT_TRUE(fade);
        EXPECT_EQ(fade->opacity(), 0);
        // At time 0 the token is fully transparent and just outside the bar: past the right edge
        // when crowded, otherwise level with the bottom edge.
        if (crowded) {
            EXPECT_EQ(view->x(), bar.controller.tokenBar()->width());
        } else {
            EXPECT_EQ(view->y(), bar.controller.tokenBar()->height());
        }
        // Has to be read while the animation is still at time 0, because the ellipsis in a crowded
        // bar shrinks as the new token comes in.
        const int startWidth = before->width();
        arrival->setCurrentTime(ZRTokenBarController::arrivalMilliseconds);
        // At the end the token sits where the layout put it: 5 points after
        // the token before it, centred in the bar.
        EXPECT_EQ(view->pos(), QPoint(before->x() + before->width() + 5, (34 - view->height()) / 2));
        EXPECT_EQ(fade->opacity(), 1);
        // The ellipsis started wider by the new token's width.
        EXPECT_EQ(startWidth - before->width(), crowded ? view->width() : 0);
    }
}

TEST(TokenBar, AClickOnTheDeleteImageAsksToDeleteTheToken)
{
    // Takes the bar's delete action and records who sent it. The action table is const, so the
    // handler casts that away to append; this is allowed because the taker itself is not a const
    // object.
    struct DeleteTaker : ZRActionResponder {
        QList<QObject*> senders;
        QHash<QByteArray, Handler> actionTable() const override
        {
            return {{QByteArrayLiteral("deleteToken:"),
                [this](QObject* sender) { const_cast<DeleteTaker*>(this)->senders.append(sender); }}};
        }
    };
    Bar bar(4000);
    DeleteTaker taker;
    ZRActionRouter::setNextResponder(bar.controller.tokenBar(), &taker);
    bar.controller.setRepresentedPublications(barPublications(2));
    const auto token = bar.controller.tokenControllers().first();
    // The label is pressed first and the image second. A single recorded sender therefore shows
    // that the label does not ask for deletion, and that the sender is the token's controller and
    // not the image widget.
    for (QWidget* target : {static_cast<QWidget*>(token->tokenLabel()), static_cast<QWidget*>(token->imageView())}) {
        const QPoint at = target->rect().center();
        QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
            Qt::NoModifier);
        QApplication::sendEvent(target, &press);
    }
    EXPECT_EQ(taker.senders, QList<QObject*>{token.get()});
    // The taker is declared after the bar and so is destroyed first. Clearing the link keeps the
    // bar from pointing at it in between.
    ZRActionRouter::setNextResponder(bar.controller.tokenBar(), nullptr);
}

} // namespace zr::test::tokenbar
