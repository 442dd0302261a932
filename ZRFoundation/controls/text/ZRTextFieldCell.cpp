/*
 * Draws a cell's value as a single line of plain text or as HTML. Both ways measure the text, let
 * textRectForFrame place that height in the frame and draw inside the result. Plain text uses the
 * application font at the cell's size, HTML the cell's own font as its default.
 */
#include "ZRFoundation/controls/text/ZRTextFieldCell.h"

#include "ZRFoundation/foundation/ColorExtensions.h"
#include "platform/ui/ZRGeometry.h"
#include "platform/ui/ZRTextMeasurer.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>

ZRTextFieldCell::ZRTextFieldCell()
    : m_font(QApplication::font())
    , m_textColor(zr::darkGrayTextColor())
{ }

std::unique_ptr<ZRCell> ZRTextFieldCell::copy() const
{
    return std::make_unique<ZRTextFieldCell>(*this);
}

QColor ZRTextFieldCell::currentTextColor(const ZRCellState& state) const
{
    return state.highlighted ? QColor(Qt::white) : m_textColor;
}

QFont ZRTextFieldCell::currentTextFont() const
{
    QFont system = QApplication::font();
    system.setPointSizeF(m_font.pointSizeF());
    return system;
}

QString ZRTextFieldCell::stringValue() const
{
    return objectValue().toString();
}

QRectF ZRTextFieldCell::textRectForFrame(const QRectF& frame, qreal textHeight)
{
    QRectF rect = zr::ui::insetRect(frame, 2, 1);
    rect.setLeft(rect.left() + 3);
    // Lower text is centred, taller text keeps the full inset height. A 100 by 20 frame at 0,0
    // with text 10 high gives left 5, top 1 + (18 - 10) / 2 = 5, width 93, height 10. The top
    // moves first because the sum needs the old height.
    if (textHeight < rect.height()) {
        rect.moveTop(rect.top() + (rect.height() - textHeight) / 2);
        rect.setHeight(textHeight);
    }
    return zr::ui::integralRect(rect);
}

QRectF ZRTextFieldCell::titleRect(const QRectF& frame) const
{
    return textRectForFrame(frame, zr::ui::textMeasurer().lineHeight(currentTextFont()));
}

void ZRTextFieldCell::drawInterior(QPainter& painter, const QRectF& frame, const ZRCellState& state)
{
    const QFont font = currentTextFont();
    const QString text = stringValue();
    const QRectF rect = textRectForFrame(frame, zr::ui::textMeasurer().sizeOfText(text, font).height());
    painter.save();
    painter.setFont(font);
    painter.setPen(currentTextColor(state));
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
        QFontMetricsF(font).elidedText(text, Qt::ElideRight, rect.width()));
    painter.restore();
}

std::unique_ptr<ZRCell> ZRBasicTextFieldCell::copy() const
{
    // The inherited copy would make a plain text cell, which draws the markup as text.
    return std::make_unique<ZRBasicTextFieldCell>(*this);
}

void ZRBasicTextFieldCell::drawInterior(QPainter& painter, const QRectF& frame, const ZRCellState& state)
{
    QTextDocument document;
    document.setDocumentMargin(0);
    document.setDefaultFont(font());
    document.setHtml(stringValue());
    if (state.highlighted) {
        QTextCursor all(&document);
        all.select(QTextCursor::Document);
        QTextCharFormat white;
        white.setForeground(Qt::white);
        // Merging changes only the colour: bold, italic and sizes from the HTML stay, colours set
        // in it give way to white.
        all.mergeCharFormat(white);
    }
    // The height is taken before a width is set; lines that wrap at the width below fall outside
    // the rect and are clipped.
    const QRectF rect = textRectForFrame(frame, document.size().height());
    document.setTextWidth(rect.width());
    painter.save();
    painter.translate(rect.topLeft());
    painter.setClipRect(QRectF(QPointF(0, 0), rect.size()));
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, textColor());
    document.documentLayout()->draw(&painter, context);
    painter.restore();
}
