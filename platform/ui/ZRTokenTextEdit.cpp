/*
 * Edits a line in which each finished token is a single object character whose id and text travel
 * in its character format. insertToken writes those properties, the object handler reads the text
 * back to size and draw the box, and pieces reads both to split the document into tokens and plain
 * runs. Key and paste handling keep line breaks out of the text.
 */
#include "platform/ui/ZRTokenTextEdit.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>

#include <cmath>

namespace {

const QColor tokenEditFillColor = QColor::fromRgbF(0.849f, 0.886f, 0.955f);
const QColor tokenEditBorderColor = QColor::fromRgbF(0.593f, 0.698f, 0.888f);

} // namespace

QSizeF ZRTokenObjectHandler::intrinsicSize(QTextDocument* document, int, const QTextFormat& format)
{
    const QFontMetricsF metrics(document->defaultFont());
    const double height = metrics.height();
    // The added height leaves half a height on either side of the text for the round ends: a text
    // 40.6 wide at height 16 gives 40 + 16 = 56.
    return {std::floor(metrics.horizontalAdvance(format.property(textProperty).toString())) + height, height};
}

void ZRTokenObjectHandler::drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int,
    const QTextFormat& format)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Moved in by half the pen's width, so the border stays inside the rectangle.
    const QRectF box = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    painter->setPen(QPen(tokenEditBorderColor, 1));
    painter->setBrush(tokenEditFillColor);
    painter->drawRoundedRect(box, box.height() * 0.5, box.height() * 0.5);
    painter->setFont(document->defaultFont());
    painter->setPen(Qt::black);
    painter->drawText(rect, Qt::AlignCenter, format.property(textProperty).toString());
    painter->restore();
}

ZRTokenTextEdit::ZRTokenTextEdit(QWidget* parent)
    : QTextEdit(parent)
    , m_tokenHandler(new ZRTokenObjectHandler)
{
    // The editor deletes the handler as its child; registerHandler below does not take it over.
    m_tokenHandler->setParent(this);
    setAcceptRichText(false);
    setUndoRedoEnabled(false);
    setLineWrapMode(QTextEdit::NoWrap);
    setWordWrapMode(QTextOption::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setTabChangesFocus(true);
    document()->setDocumentMargin(1);
    // The registration belongs to this document's layout; without it the object characters would
    // have no size and no drawing.
    document()->documentLayout()->registerHandler(tokenObjectType, m_tokenHandler);
}

void ZRTokenTextEdit::insertToken(QTextCursor& cursor, quint64 id, const QString& text)
{
    QTextCharFormat format;
    format.setObjectType(tokenObjectType);
    format.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    format.setProperty(ZRTokenObjectHandler::idProperty, id);
    format.setProperty(ZRTokenObjectHandler::textProperty, text);
    cursor.insertText(QString(QChar::ObjectReplacementCharacter), format);
}

QList<ZRTokenTextEdit::Piece> ZRTokenTextEdit::pieces() const
{
    QList<Piece> result;
    QString run;
    const auto flush = [&] {
        if (!run.isEmpty())
            result.append(Piece{0, run});
        run.clear();
    };
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextFragment piece = fragment.fragment();
            const QTextCharFormat format = piece.charFormat();
            const bool tokenFormat = format.objectType() == tokenObjectType;
            // Neighbouring characters of equal format can share a fragment, so each object
            // character is looked at on its own.
            for (const QChar character : piece.text()) {
                if (character != QChar::ObjectReplacementCharacter) {
                    run.append(character);
                    continue;
                }
                // Plain text gathered so far goes out first, to keep the order. An object
                // character that is then dropped still ends the run, so the text around it becomes
                // two pieces.
                flush();
                // A missing property reads as 0, which is why 0 cannot serve as a token's id.
                const quint64 id = format.property(ZRTokenObjectHandler::idProperty).toULongLong();
                if (tokenFormat && id != 0)
                    result.append(Piece{id, format.property(ZRTokenObjectHandler::textProperty).toString()});
            }
        }
    }
    flush();
    return result;
}

QList<int> ZRTokenTextEdit::pieceStarts() const
{
    QList<int> starts;
    int position = 0;
    for (const Piece& piece : pieces()) {
        starts.append(position);
        // A token takes one position however long its text is: the pieces "ab", a token and "cd"
        // start at 0, 2 and 3.
        position += piece.isToken() ? 1 : int(piece.text.size());
    }
    return starts;
}

void ZRTokenTextEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // An ignored key event goes on to the parent widget.
        event->ignore();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

bool ZRTokenTextEdit::canInsertFromMimeData(const QMimeData* source) const
{
    return source->hasText();
}

void ZRTokenTextEdit::insertFromMimeData(const QMimeData* source)
{
    QString text = source->text();
    // Each break character becomes a space of its own, so a CR LF pair leaves two.
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.remove(QChar::ObjectReplacementCharacter);
    // The empty format keeps the pasted text from taking on the object type and id of a token next
    // to the cursor.
    textCursor().insertText(text, QTextCharFormat());
}
