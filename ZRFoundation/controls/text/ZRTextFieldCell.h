#pragma once

#include "platform/ui/ZRCell.h"

#include <QColor>
#include <QFont>

// Text cells that draw their text in the vertical middle of the frame, inset
// by 2 points left and right and 1 point top and bottom and 3 more points on
// the left, white while highlighted and truncated at the tail.
class ZRTextFieldCell : public ZRCell {
public:
    ZRTextFieldCell();
    std::unique_ptr<ZRCell> copy() const override;

    QFont font() const { return m_font; }
    void setFont(const QFont& font) { m_font = font; }
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor& color) { m_textColor = color; }

    // White while highlighted, else the text colour.
    QColor currentTextColor(const ZRCellState& state) const;
    // The system font at the point size of the cell's font.
    QFont currentTextFont() const;

    // Where text of that height goes in the frame (integral).
    static QRectF textRectForFrame(const QRectF& frame, qreal textHeight);

    void drawInterior(QPainter& painter, const QRectF& frame, const ZRCellState& state) override;
    QRectF titleRect(const QRectF& frame) const override;

protected:
    QString stringValue() const;

private:
    QFont m_font;
    QColor m_textColor;
};

// A text cell whose value is styled text (HTML): drawn as it is, all in white
// while highlighted.
class ZRBasicTextFieldCell : public ZRTextFieldCell {
public:
    std::unique_ptr<ZRCell> copy() const override;
    void drawInterior(QPainter& painter, const QRectF& frame, const ZRCellState& state) override;
};
