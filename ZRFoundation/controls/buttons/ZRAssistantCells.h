#pragma once

#include "ZRFoundation/controls/buttons/ZRButtonCell.h"
#include "platform/ui/ZRLayoutRegistry.h"

// Text cells of assistant windows: each draws its text in the assistant
// typeface at the size of its role, whatever font is set on it. The font of a
// role is made once, on first use, and shared by all its cells.
class ZRAssistantTextFieldCell : public ZRCell {
public:
    // The font drawn with: the role's.
    virtual QFont font() const = 0;
    // Kept, never drawn with.
    QFont assignedFont() const { return m_assignedFont; }
    void setFont(const QFont& font) { m_assignedFont = font; }
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor& color) { m_textColor = color; }

    // The text from the top left, wrapped at the frame's width.
    void drawInterior(QPainter& painter, const QRectF& frame, const ZRCellState& state) override;

    // The assistant typeface at the size; the system font at that size where
    // the typeface is not installed.
    static QFont assistantFont(qreal pointSize);

private:
    QFont m_assignedFont;
    QColor m_textColor = Qt::black;
};

class ZRTextFieldDescriptionCell : public ZRAssistantTextFieldCell {
public:
    static const QFont& classFont(); // 15 points
    QFont font() const override { return classFont(); }
    std::unique_ptr<ZRCell> copy() const override;
};

class ZRTextFieldLabelCell : public ZRAssistantTextFieldCell {
public:
    static const QFont& classFont(); // 17 points
    QFont font() const override { return classFont(); }
    std::unique_ptr<ZRCell> copy() const override;
};

class ZRTextFieldTitleCell : public ZRAssistantTextFieldCell {
public:
    static const QFont& classFont(); // 21.5 points
    QFont font() const override { return classFont(); }
    std::unique_ptr<ZRCell> copy() const override;
};

class ZRTextFieldSubheadingCell : public ZRAssistantTextFieldCell {
public:
    static const QFont& classFont(); // 24 points
    QFont font() const override { return classFont(); }
    std::unique_ptr<ZRCell> copy() const override;
};

// The button cell of assistant windows, titled at 20 points.
class ZRAssistantButtonCell : public ZRButtonCell {
public:
    static const QFont& classFont();
    QFont font() const override { return classFont(); }
    std::unique_ptr<ZRCell> copy() const override;
};

// A flat square button cell: its frame filled with the background colour
// (darker while pressed) and its title in the title's own colour.
class ZRSimpleSquareButtonCell : public ZRButtonCell {
public:
    std::unique_ptr<ZRCell> copy() const override;
    QColor titleColor() const { return m_titleColor; }
    void setTitleColor(const QColor& color) { m_titleColor = color; }
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color) { m_backgroundColor = color; }
    void drawWithFrame(QPainter& painter, const QRectF& frame, QWidget* view) override;

private:
    QColor m_titleColor;
    QColor m_backgroundColor;
};

// The square button: accent title on white by default. Changing the title
// colour recolours the title at once; the background colour shows at the next
// drawing.
class ZRSimpleSquareButton : public ZRButton, public ZRLayoutAwakable {
    Q_OBJECT
public:
    explicit ZRSimpleSquareButton(QWidget* parent = nullptr);

    ZRSimpleSquareButtonCell& squareCell() const { return static_cast<ZRSimpleSquareButtonCell&>(cell()); }
    QColor titleColor() const { return squareCell().titleColor(); }
    void setTitleColor(const QColor& color);
    QColor backgroundColor() const { return squareCell().backgroundColor(); }
    void setBackgroundColor(const QColor& color) { squareCell().setBackgroundColor(color); }
    void setTitle(const QString& title) override;
    // The title keeps its text and font and takes the title colour.
    void refreshTextColor();
    void awakeFromLayout() override;
};
