#include "ZRFoundation/controls/buttons/ZRButtonCell.h"

#include "platform/ui/ZRTextMeasurer.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QRegularExpression>

ZRButtonCell::ZRButtonCell()
    : m_font(QApplication::font())
{ }

ZRButtonCell::~ZRButtonCell() = default;

std::unique_ptr<ZRCell> ZRButtonCell::copy() const
{
    return std::unique_ptr<ZRCell>(new ZRButtonCell(*this));
}

void ZRButtonCell::setTitle(const QString& title)
{
    m_title = title;
    m_titleColor.reset();
}

void ZRButtonCell::setAttributedTitle(const QString& title, const std::optional<QColor>& color)
{
    m_title = title;
    m_titleColor = color;
}

void ZRButtonCell::drawWithFrame(QPainter& painter, const QRectF& frame, QWidget* view)
{
    drawInteriorWithFrame(painter, frame, view);
}

void ZRButtonCell::drawInteriorWithFrame(QPainter& painter, const QRectF& frame, QWidget*)
{
    painter.save();
    if (!m_image.isNull()) {
        const QSizeF size = m_image.deviceIndependentSize();
        if (!m_enabled && m_imageDimsWhenDisabled)
            painter.setOpacity(painter.opacity() * 0.5);
        painter.drawImage(
            QPointF(frame.center().x() - size.width() / 2, frame.center().y() - size.height() / 2), m_image);
        painter.setOpacity(1.0);
    }
    if (!m_title.isEmpty()) {
        painter.setFont(font());
        painter.setPen(m_titleColor.value_or(
            QApplication::palette().color(m_enabled ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText)));
        painter.drawText(frame, Qt::AlignCenter | Qt::TextWordWrap, m_title);
    }
    painter.restore();
}

QSizeF ZRButtonCell::cellSize() const
{
    const QSizeF text = m_title.isEmpty() ? QSizeF() : zr::ui::textMeasurer().sizeOfText(m_title, m_font);
    const QSizeF image = m_image.deviceIndependentSize();
    return QSizeF(text.width() + image.width() + 8, std::max(text.height(), image.height()) + 4);
}

void ZRButtonCell::drawInterior(QPainter& painter, const QRectF& frame, const ZRCellState& state)
{
    setHighlighted(state.highlighted);
    setEnabled(state.enabled);
    drawWithFrame(painter, frame, nullptr);
}

ZRButton::ZRButton(std::unique_ptr<ZRButtonCell> cell, QWidget* parent)
    : QAbstractButton(parent)
    , m_cell(std::move(cell))
{
    m_cell->setControlView(this);
    setFocusPolicy(Qt::StrongFocus);
}

ZRButton::~ZRButton() = default;

void ZRButton::setCell(std::unique_ptr<ZRButtonCell> cell)
{
    m_cell = std::move(cell);
    m_cell->setControlView(this);
    refreshAccessibleName();
    updateGeometry();
    update();
}

void ZRButton::setTitle(const QString& title)
{
    m_cell->setTitle(title);
    setText(title);
    refreshAccessibleName();
    updateGeometry();
    update();
}

void ZRButton::setImage(const QImage& image, const QString& name)
{
    m_cell->setImage(image);
    m_imageName = name;
    refreshAccessibleName();
    updateGeometry();
    update();
}

std::optional<QColor> ZRButton::textColor() const
{
    if (m_cell->title().isEmpty())
        return QApplication::palette().color(QPalette::ButtonText);
    return m_cell->attributedTitleColor();
}

void ZRButton::setTextColor(const QColor& color)
{
    m_cell->setAttributedTitle(m_cell->title(), color);
    update();
}

void ZRButton::setAlphaValue(qreal alpha)
{
    m_alpha = alpha;
    update();
}

QSize ZRButton::sizeHint() const
{
    return m_cell->cellSize().toSize();
}

QString ZRButton::wordsOfImageName(const QString& name)
{
    QString spaced = name;
    spaced.replace(QRegularExpression(QStringLiteral("([a-z0-9])([A-Z])")), QStringLiteral("\\1 \\2"));
    spaced.replace(QRegularExpression(QStringLiteral("[-_.]+")), QStringLiteral(" "));
    QStringList words = spaced.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // A leading one-letter word is a prefix of the image set, no word.
    if (words.size() > 1 && words.first().size() == 1)
        words.removeFirst();
    QString text = words.join(QLatin1Char(' ')).toLower();
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

void ZRButton::refreshAccessibleName()
{
    if (!m_cell->title().isEmpty())
        setAccessibleName(m_cell->title());
    else if (!toolTip().isEmpty())
        setAccessibleName(toolTip());
    else
        setAccessibleName(wordsOfImageName(m_imageName));
}

bool ZRButton::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTipChange)
        refreshAccessibleName();
    return QAbstractButton::event(event);
}

void ZRButton::syncCell()
{
    m_cell->setHighlighted(isDown());
    if (isCheckable())
        m_cell->setState(isChecked() ? 1 : 0);
    m_cell->setEnabled(isEnabled());
}

void ZRButton::paintEvent(QPaintEvent*)
{
    syncCell();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_alpha);
    m_cell->drawWithFrame(painter, QRectF(rect()), this);
}

void ZRButton::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
        event->accept();
        animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void configureFactoryButton(ZRButton& button, const ZRButtonFactoryOptions& options)
{
    ZRButtonCell& cell = button.cell();
    cell.setControlSize(options.controlSize);
    cell.setRepresentedObject(options.representedObject);
    cell.setState(0);
    cell.setBordered(true);
    if (options.action)
        QObject::connect(&button, &QAbstractButton::clicked, &button, [action = options.action] { action(); });
    button.setImage(options.image);
    if (!options.title.isNull() && options.textColor) {
        cell.setFont(ZRLabelField::fontForControlSize(options.controlSize));
        button.setTitle(options.title);
        cell.setAttributedTitle(options.title, options.textColor);
    } else {
        button.setTitle(options.title);
    }
}
