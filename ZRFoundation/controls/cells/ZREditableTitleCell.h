#pragma once

#include "ZRFoundation/controls/cells/ZRCellDrawing.h"
#include "platform/ui/ZRCell.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

// The base of the source-list cells that edit their title in place: a title
// and an icon, the font size and colours, and the geometry the field editor
// follows. The text is centred vertically except while an edit is being set
// up, and the editor covers the title, never the icon. The base text cell's
// own rectangles are the bounds inset by 2 points horizontally, and its size
// the title's plus that inset.
class ZREditableTitleCell : public ZRCell {
public:
    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    QImage icon() const { return m_icon; }
    void setIcon(const QImage& icon) { m_icon = icon; }
    bool isEditingOrSelecting() const { return m_editingOrSelecting; }

    // The cell's font size (p) and colours.
    qreal fontPointSize() const { return m_fontPointSize; }
    void setFontPointSize(qreal size) { m_fontPointSize = size; }
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor& color) { m_textColor = color; }
    bool drawsBackground() const { return m_drawsBackground; }
    void setDrawsBackground(bool on) { m_drawsBackground = on; }
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color) { m_backgroundColor = color; }
    // The state layout and attributes are computed for outside a drawing;
    // a drawing sets it from the row.
    const ZRCellState& cellState() const { return m_state; }
    void setCellState(const ZRCellState& state) { m_state = state; }

    virtual ZRTextAttributes currentTextAttributes() const = 0;

    QRectF drawingRectForBounds(const QRectF& bounds) const;
    QSizeF cellSizeForBounds(const QRectF& bounds) const;
    // The text's size with the icon's width + 3 added (3 without an icon).
    QSizeF cellSize() const;
    // Where the field editor goes for the frame: the centred drawing
    // rectangle less the icon's width + 6 at the left (6 without an icon).
    QRectF editingFrame(const QRectF& frame);
    QRectF titleRect(const QRectF& frame) const override;

protected:
    ZREditableTitleCell() = default;
    // A copy never shares the title and is never in the middle of an edit.
    ZREditableTitleCell(const ZREditableTitleCell& other);

    // Cuts a slice of the width off the frame's left or right side (the
    // frame keeps the rest), filled with the background when asked and the
    // cell draws one.
    QRectF cutSlice(QPainter* painter, QRectF& frame, qreal width, bool fromLeft, bool fill) const;
    // The y that centres an item of the height in a slice of the frame.
    static qreal centredY(const QRectF& slice, const QRectF& frame, qreal height);
    // The rectangle lowered and shortened to the title's height when taller.
    QRectF centredOnTitle(const QRectF& rect, const QString& title, const ZRTextAttributes& attributes) const;
    void setDrawingState(const ZRCellState& state) { m_state = state; }

private:
    QSizeF textCellSize() const;

    QString m_name;
    QImage m_icon;
    bool m_editingOrSelecting = false;
    qreal m_fontPointSize = 13;
    QColor m_textColor = Qt::black;
    bool m_drawsBackground = false;
    QColor m_backgroundColor = Qt::white;
    ZRCellState m_state;
};
