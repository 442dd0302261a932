/*
 * Shows one line of elided plain text and computes how tall the label would have to be if the same
 * text were wrapped. Painting shortens only a copy of the string, so the measuring methods still
 * work on the whole text. The control size sets the font and also the floor under the measured
 * height, so it should be set before measuring.
 */
#include "ZRFoundation/views/extensions/ZRLabelField.h"

#include <QApplication>
#include <QPainter>
#include <QTextDocument>

#include <cmath>

ZRLabelField::ZRLabelField(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setWordWrap(false);
    setAutoFillBackground(false);
}

ZRLabelField* ZRLabelField::labelWithText(const QString& text, ZRControlSize controlSize, const QColor& textColor)
{
    auto* field = new ZRLabelField;
    field->setText(text);
    field->setControlSize(controlSize);
    QPalette palette = field->palette();
    palette.setColor(QPalette::WindowText, textColor);
    field->setPalette(palette);
    // The label has no parent yet, so the caller owns it. This geometry holds until a layout takes
    // over: the Ignored policy then accepts any width, and the Fixed one takes the height from the
    // size hint.
    field->setGeometry(0, 0, QWIDGETSIZE_MAX, 21);
    field->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return field;
}

void ZRLabelField::setControlSize(ZRControlSize size)
{
    m_controlSize = size;
    setFont(fontForControlSize(size));
}

QFont ZRLabelField::fontForControlSize(ZRControlSize size)
{
    QFont font = QApplication::font();
    // pointSizeF is -1 for a font sized in pixels, hence the 10. From 13 points Small gets 11 and
    // Mini 9.
    const qreal regular = font.pointSizeF() > 0 ? font.pointSizeF() : 10;
    // The regular, small and mini system sizes stand as 13 : 11 : 9.
    switch (size) {
    case ZRControlSize::Regular:
    case ZRControlSize::Large:
        break;
    case ZRControlSize::Small:
        font.setPointSizeF(regular * 11.0 / 13.0);
        break;
    case ZRControlSize::Mini:
        font.setPointSizeF(regular * 9.0 / 13.0);
        break;
    }
    return font;
}

qreal ZRLabelField::minimumHeightForControlSize(ZRControlSize size)
{
    switch (size) {
    case ZRControlSize::Regular:
    case ZRControlSize::Large:
        return 20;
    case ZRControlSize::Small:
        return 18;
    case ZRControlSize::Mini:
        break;
    }
    return 16;
}

qreal ZRLabelField::optimalTextHeight(const QString& text, const QFont& font, qreal width, const QMargins& insets)
{
    QTextDocument document;
    // The document's default margin would otherwise be added to the height.
    document.setDocumentMargin(0);
    document.setDefaultFont(font);
    document.setPlainText(text);
    // A negative text width would turn wrapping off, so insets wider than the label leave 1.
    document.setTextWidth(std::max<qreal>(1, width - insets.left() - insets.right()));
    return std::ceil(document.size().height()) + insets.top() + insets.bottom();
}

qreal ZRLabelField::optimalHeightForCurrentFrameWidth() const
{
    return optimalHeightForMaximumFrameWidth(width());
}

qreal ZRLabelField::optimalHeightForMaximumFrameWidth(qreal width) const
{
    const QString measured = !text().isEmpty() ? text() : m_placeholderText;
    const qreal height = measured.isEmpty() ? 16 : optimalTextHeight(measured, font(), width, contentsMargins());
    // With neither text nor placeholder, the 16 is raised to 20 for Regular and 18 for Small.
    return std::max(height, minimumHeightForControlSize(m_controlSize));
}

void ZRLabelField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    painter.setPen(palette().color(QPalette::WindowText));
    // TextSingleLine draws line breaks in the text as spaces.
    painter.drawText(area, static_cast<int>(alignment() | Qt::TextSingleLine), shown);
}
