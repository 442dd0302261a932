/*
 * Checks how the editor's document reads back as pieces, what a paste leaves in it, and which keys
 * it passes on. A piece pairs a number with a text; plain runs have the number 0. Tokens go in
 * through a cursor, pasted text through the same mime data functions the clipboard uses.
 */
#include "platform/ui/ZRTokenTextEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>

#include <gtest/gtest.h>

namespace {

using Piece = ZRTokenTextEdit::Piece;

// Exposes the paste path the editor takes from the clipboard and drops.
class PastingEdit : public ZRTokenTextEdit {
public:
    using ZRTokenTextEdit::canInsertFromMimeData;
    using ZRTokenTextEdit::insertFromMimeData;
};

TEST(ZRTokenTextEdit, TheTextReadsAsTokensAndPlainRuns)
{
    PastingEdit edit;
    QTextCursor cursor(edit.document());
    cursor.insertText(QStringLiteral("ab"));
    ZRTokenTextEdit::insertToken(cursor, 7, QStringLiteral("first"));
    ZRTokenTextEdit::insertToken(cursor, 9, QStringLiteral("second"));
    cursor.insertText(QStringLiteral("cd"));
    // An object character that no token carries is no piece.
    cursor.insertText(QString(QChar::ObjectReplacementCharacter));
    cursor.insertText(QStringLiteral("e"));
    EXPECT_EQ(edit.pieces(),
        (QList<Piece>{{0, QStringLiteral("ab")}, {7, QStringLiteral("first")}, {9, QStringLiteral("second")},
            {0, QStringLiteral("cd")}, {0, QStringLiteral("e")}}));
    // A token takes one position however long its text, so the starts run 0, 2, 3, 4. The last run
    // is reported at 6, the position of the stray character before it.
    EXPECT_EQ(edit.pieceStarts(), (QList<int>{0, 2, 3, 4, 6}));
    edit.clear();
    EXPECT_TRUE(edit.pieces().isEmpty());
}

TEST(ZRTokenTextEdit, PastedTextIsOneLineWithoutObjectCharacters)
{
    // Each line break character becomes its own space, so a carriage return with a line feed
    // leaves two. Object characters are dropped, since they would read as tokens without data.
    const struct {
        QString pasted;
        QString text;
    } cases[] = {
        {QStringLiteral("smith\njones"), QStringLiteral("smith jones")},
        {QStringLiteral("a\r\nb"), QStringLiteral("a  b")},
        {QStringLiteral("x") + QChar(QChar::ObjectReplacementCharacter) + QStringLiteral("y"), QStringLiteral("xy")},
    };
    for (const auto& c : cases) {
        PastingEdit edit;
        QMimeData data;
        data.setText(c.pasted);
        ASSERT_TRUE(edit.canInsertFromMimeData(&data));
        edit.insertFromMimeData(&data);
        EXPECT_EQ(edit.toPlainText(), c.text);
        EXPECT_EQ(edit.pieces(), (QList<Piece>{Piece{0, c.text}}));
    }
    PastingEdit edit;
    QMimeData image;
    // Image data alone offers no text and must be turned down.
    image.setImageData(QImage(2, 2, QImage::Format_ARGB32));
    EXPECT_FALSE(edit.canInsertFromMimeData(&image));
}

TEST(ZRTokenTextEdit, ReturnBelongsToTheWindow)
{
    ZRTokenTextEdit edit;
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        // The event carries text that an editor could insert. Leaving it unaccepted is what lets
        // Qt offer the key to a parent widget.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(&edit, &press);
        EXPECT_FALSE(press.isAccepted());
    }
    EXPECT_EQ(edit.toPlainText(), QString());
    // A swallowed return could still have split the paragraph, which the block count would show.
    EXPECT_EQ(edit.document()->blockCount(), 1);
}

} // namespace
