/*
 * Provides text cells that differ in their point size, and button cells, one of them a flat
 * rectangle with a centred title. The text cells and the assistant button cell each build their
 * font once through assistantFont and share it among their instances. The square button keeps its
 * title colour in its cell, and refreshTextColor carries it over to the button's text colour after
 * a change of title or title colour and on waking from a layout.
 */
#include "ZRFoundation/controls/buttons/ZRAssistantCells.h"

#include "ZRFoundation/controls/text/ZRInterfaceHelpers.h"
#include "ZRFoundation/foundation/ColorExtensions.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>

QFont ZRAssistantTextFieldCell::assistantFont(qreal pointSize)
{
    // When the assistant font is not available, the system's general font takes its place at the
    // same point size.
    if (std::optional<QFont> font = zr::ui::assistantFontAtSize(pointSize))
        return *font;
    QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    system.setPointSizeF(pointSize);
    return system;
}

void ZRAssistantTextFieldCell::drawInterior(QPainter& painter, const QRectF& frame, const ZRCellState& state)
{
    // Saving and restoring keeps this cell's font and pen, white while highlighted whatever
    // m_textColor holds, from reaching whatever the painter draws next.
    painter.save();
    painter.setFont(font());
    painter.setPen(state.highlighted ? QColor(Qt::white) : m_textColor);
    painter.drawText(frame, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, objectValue().toString());
    painter.restore();
}

const QFont& ZRTextFieldDescriptionCell::classFont()
{
    // Built on first use and not at program start, because font lookups need the application
    // object to exist. Later calls return this same font, even if the system font has changed
    // since.
    static const QFont font = assistantFont(15);
    return font;
}

std::unique_ptr<ZRCell> ZRTextFieldDescriptionCell::copy() const
{
    return std::make_unique<ZRTextFieldDescriptionCell>(*this);
}

const QFont& ZRTextFieldLabelCell::classFont()
{
    static const QFont font = assistantFont(17);
    return font;
}

std::unique_ptr<ZRCell> ZRTextFieldLabelCell::copy() const
{
    return std::make_unique<ZRTextFieldLabelCell>(*this);
}

const QFont& ZRTextFieldTitleCell::classFont()
{
    // The half point survives the fallback too, since setPointSizeF takes a fraction where
    // setPointSize takes an int.
    static const QFont font = assistantFont(21.5);
    return font;
}

std::unique_ptr<ZRCell> ZRTextFieldTitleCell::copy() const
{
    return std::make_unique<ZRTextFieldTitleCell>(*this);
}

const QFont& ZRTextFieldSubheadingCell::classFont()
{
    static const QFont font = assistantFont(24);
    return font;
}

std::unique_ptr<ZRCell> ZRTextFieldSubheadingCell::copy() const
{
    return std::make_unique<ZRTextFieldSubheadingCell>(*this);
}

const QFont& ZRAssistantButtonCell::classFont()
{
    static const QFont font = ZRAssistantTextFieldCell::assistantFont(20);
    return font;
}

std::unique_ptr<ZRCell> ZRAssistantButtonCell::copy() const
{
    return std::unique_ptr<ZRCell>(new ZRAssistantButtonCell(*this));
}

std::unique_ptr<ZRCell> ZRSimpleSquareButtonCell::copy() const
{
    return std::unique_ptr<ZRCell>(new ZRSimpleSquareButtonCell(*this));
}

void ZRSimpleSquareButtonCell::drawWithFrame(QPainter& painter, const QRectF& frame, QWidget*)
{
    // The background is filled before the empty title returns, so a button without a title still
    // shows its colour, darkened while highlighted.
    painter.fillRect(frame, isHighlighted() ? zr::darkerColor(m_backgroundColor) : m_backgroundColor);
    if (title().isEmpty())
        return;
    painter.save();
    painter.setFont(font());
    // The title's own colour comes first; without one, the application palette's button text
    // colour is used.
    painter.setPen(attributedTitleColor().value_or(QApplication::palette().color(QPalette::ButtonText)));
    painter.drawText(frame, Qt::AlignCenter | Qt::TextSingleLine, title());
    painter.restore();
}

ZRSimpleSquareButton::ZRSimpleSquareButton(QWidget* parent)
    : ZRButton(std::make_unique<ZRSimpleSquareButtonCell>(), parent)
{
    cell().setImageDimsWhenDisabled(false);
    // Only the cell is told here; the button's text colour follows with the first setTitle,
    // setTitleColor or awakeFromLayout.
    squareCell().setTitleColor(zr::accentedHighlightColor());
    squareCell().setBackgroundColor(Qt::white);
}

void ZRSimpleSquareButton::setTitleColor(const QColor& color)
{
    squareCell().setTitleColor(color);
    refreshTextColor();
}

void ZRSimpleSquareButton::setTitle(const QString& title)
{
    ZRButton::setTitle(title);
    refreshTextColor();
}

void ZRSimpleSquareButton::refreshTextColor()
{
    setTextColor(squareCell().titleColor());
}

void ZRSimpleSquareButton::awakeFromLayout()
{
    refreshTextColor();
}
