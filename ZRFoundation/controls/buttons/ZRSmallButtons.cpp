#include "ZRFoundation/controls/buttons/ZRSmallButtons.h"

#include "ZRFoundation/controls/progress/ZRMinimalProgressIndicator.h"
#include "ZRFoundation/foundation/ColorExtensions.h"
#include "ZRFoundation/views/drawing/ZRImageExtensions.h"
#include "ZRFoundation/views/extensions/ZRPathExtensions.h"
#include "platform/core/ZRLog.h"
#include "platform/ui/ZRGeometry.h"
#include "platform/ui/ZRImageStore.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

std::unique_ptr<ZRCell> ZRRolloverButtonCell::copy() const
{
    return std::unique_ptr<ZRCell>(new ZRRolloverButtonCell(*this));
}

void ZRRolloverButtonCell::setImage(const QImage& image)
{
    if (image.cacheKey() == this->image().cacheKey() || !alternateImage().isNull())
        return;
    // The silhouette on an 18 × 18 canvas, the image at its top-left corner.
    QImage silhouette(18, 18, QImage::Format_ARGB32_Premultiplied);
    silhouette.fill(Qt::transparent);
    {
        QPainter painter(&silhouette);
        painter.drawImage(QPointF(0, 0), zr::ui::silhouetteImage(image, Qt::white));
    }
    ZRButtonCell::setImage(image);
    setAlternateImage(silhouette);
}

void ZRRolloverButtonCell::drawWithFrame(QPainter& painter, const QRectF& frame, QWidget* view)
{
    painter.save();
    if (m_mouseInside) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(isHighlighted() ? QColor(Qt::white) : QColor::fromRgbF(0, 0, 0, 0.5f));
        painter.drawEllipse(frame);
    }
    drawInteriorWithFrame(painter, frame, view);
    painter.restore();
}

void ZRRolloverButtonCell::drawInteriorWithFrame(QPainter& painter, const QRectF& frame, QWidget*)
{
    const QImage& shown = (m_mouseInside != isHighlighted()) ? alternateImage() : image();
    if (shown.isNull())
        return;
    // Widgets draw top-down: the image hangs from the cell's height.
    const qreal y = frame.y() + cellSize().height() - shown.deviceIndependentSize().height();
    painter.drawImage(QPointF(frame.x(), y), shown);
}

QSizeF ZRRolloverButtonCell::cellSize() const
{
    return image().deviceIndependentSize();
}

bool ZRRolloverButtonCell::startTracking(const QPointF&, const QRectF&)
{
    return isContinuous();
}

bool ZRRolloverButtonCell::continueTracking(const QPointF&, const QPointF&, const QRectF&)
{
    return isContinuous();
}

ZRRolloverButton::ZRRolloverButton(QWidget* parent)
    : ZRRolloverButton(std::make_unique<ZRRolloverButtonCell>(), parent)
{ }

ZRRolloverButton::ZRRolloverButton(std::unique_ptr<ZRButtonCell> cell, QWidget* parent)
    : ZRButton(std::move(cell), parent)
{
    this->cell().setBordered(false);
    setTitle(QString(""));
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
}

ZRRolloverButtonCell* ZRRolloverButton::rolloverCell() const
{
    return dynamic_cast<ZRRolloverButtonCell*>(&cell());
}

void ZRRolloverButton::setHighlighted(bool on)
{
    cell().setHighlighted(on);
    update();
}

void ZRRolloverButton::syncCell()
{
    cell().setEnabled(isEnabled());
}

void ZRRolloverButton::enterEvent(QEnterEvent* event)
{
    if (ZRRolloverButtonCell* rollover = rolloverCell())
        rollover->setMouseInside(true);
    update();
    ZRButton::enterEvent(event);
}

void ZRRolloverButton::leaveEvent(QEvent* event)
{
    if (ZRRolloverButtonCell* rollover = rolloverCell())
        rollover->setMouseInside(false);
    update();
    ZRButton::leaveEvent(event);
}

void ZRRolloverButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isEnabled() || !rolloverCell()) {
        event->ignore();
        return;
    }
    event->accept();
    setHighlighted(true);
    m_tracking = true;
    m_trackingStopped = false;
    m_lastPoint = event->position();
    m_startAnswer = cell().startTracking(m_lastPoint, QRectF(rect()));
}

void ZRRolloverButton::mouseMoveEvent(QMouseEvent* event)
{
    if (m_tracking && event->buttons().testFlag(Qt::LeftButton))
        trackingEvent(event->position(), false);
}

void ZRRolloverButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_tracking && event->button() == Qt::LeftButton)
        trackingEvent(event->position(), true);
}

void ZRRolloverButton::trackingEvent(const QPointF& point, bool mouseUp)
{
    ZRRolloverButtonCell& rollover = *rolloverCell();
    const QRectF frame(rect());
    if (m_startAnswer && !m_trackingStopped) {
        if (!rollover.continueTracking(m_lastPoint, point, frame)) {
            rollover.stopTracking(m_lastPoint, point, frame, false);
            m_trackingStopped = true;
        }
        if (rollover.isContinuous())
            sendAction();
    }
    const bool inside = frame.contains(point);
    rollover.setMouseInside(inside);
    if (!inside) {
        endTracking();
        return;
    }
    if ((mouseUp || m_trackingStopped) && !rollover.isContinuous())
        sendAction();
    if (mouseUp || m_trackingStopped)
        endTracking();
    else
        m_lastPoint = point;
    update();
}

void ZRRolloverButton::endTracking()
{
    m_tracking = false;
    setHighlighted(false);
}

void ZRRolloverButton::sendAction()
{
    emit clicked(isChecked());
}

ZRSimpleRolloverButton::ZRSimpleRolloverButton(QWidget* parent)
    : ZRRolloverButton(std::make_unique<ZRButtonCell>(), parent)
{ }

void ZRSimpleRolloverButton::syncCell()
{
    ZRButton::syncCell();
}

void ZRSimpleRolloverButton::enterEvent(QEnterEvent* event)
{
    if (!cell().alternateImage().isNull()) {
        if (m_defaultImage.isNull())
            m_defaultImage = cell().image();
        cell().setImage(cell().alternateImage());
        update();
    }
    ZRButton::enterEvent(event);
}

void ZRSimpleRolloverButton::leaveEvent(QEvent* event)
{
    if (!cell().alternateImage().isNull()) {
        cell().setImage(m_defaultImage);
        update();
    }
    ZRButton::leaveEvent(event);
}

void ZRSimpleRolloverButton::mousePressEvent(QMouseEvent* event)
{
    ZRButton::mousePressEvent(event);
}

void ZRSimpleRolloverButton::mouseMoveEvent(QMouseEvent* event)
{
    ZRButton::mouseMoveEvent(event);
}

void ZRSimpleRolloverButton::mouseReleaseEvent(QMouseEvent* event)
{
    ZRButton::mouseReleaseEvent(event);
}

std::unique_ptr<ZRCell> ZRBatchButtonCell::copy() const
{
    return std::unique_ptr<ZRCell>(new ZRBatchButtonCell(*this));
}

QColor ZRBatchButtonCell::titleDrawingColor() const
{
    return isEnabled() ? QColor(Qt::white) : QColor::fromRgbF(0.85f, 0.85f, 0.85f);
}

void ZRBatchButtonCell::drawInteriorWithFrame(QPainter& painter, const QRectF& frame, QWidget*)
{
    const QRectF inset = zr::ui::insetRect(frame, 2, 2);
    QColor fill;
    if (!isEnabled())
        fill = QColor::fromRgbF(2.0f / 3, 2.0f / 3, 2.0f / 3); // the platform's light grey
    else if (state() == 1)
        fill = zr::accentedHighlightColor();
    else
        fill = QColor::fromRgbF(1.0f / 3, 1.0f / 3, 1.0f / 3); // the platform's dark grey
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    zr::views::fillRoundRect(painter, inset, inset.height() / 5);
    painter.restore();
    if (title().isEmpty())
        return;
    painter.save();
    painter.setFont(font());
    painter.setPen(titleDrawingColor());
    painter.drawText(inset, Qt::AlignCenter | Qt::TextSingleLine, title());
    painter.restore();
}

ZRBatchButton::ZRBatchButton(QWidget* parent)
    : ZRButton(std::make_unique<ZRBatchButtonCell>(), parent)
{
    cell().setImageDimsWhenDisabled(false);
}

ZRCheckBoxButtonCell::ZRCheckBoxButtonCell()
{
    setBordered(false);
}

std::unique_ptr<ZRCell> ZRCheckBoxButtonCell::copy() const
{
    return std::unique_ptr<ZRCell>(new ZRCheckBoxButtonCell(*this));
}

bool ZRCheckBoxButtonCell::tracksMouse() const
{
    if (m_table)
        return !m_table->lastClickWasInNewRow();
    return isEditable();
}

int ZRCheckBoxButtonCell::hitTest(const QPointF& point, const QRectF& frame) const
{
    return frame.contains(point) ? ZRCellHit::TrackableArea | ZRCellHit::ContentArea : ZRCellHit::None;
}

bool ZRCheckBoxButtonCell::startTracking(const QPointF&, const QRectF&)
{
    return tracksMouse();
}

void ZRCheckBoxButtonCell::stopTracking(const QPointF&, const QPointF& stop, const QRectF& frame, bool mouseIsUp)
{
    if (!mouseIsUp || !frame.contains(stop))
        return;
    const int next = objectValue().toInt() == 1 ? 0 : 1;
    setState(next);
    setObjectValue(next);
}

void ZRCheckBoxButtonCell::drawWithFrame(QPainter& painter, const QRectF& frame, QWidget* view)
{
    if (objectValue().isValid())
        setState(objectValue().toInt());
    if (!image().isNull()) {
        ZRButtonCell::drawWithFrame(painter, frame, view);
        return;
    }
    // Without an image of its own the box is drawn as a square with a tick.
    const qreal side = std::min<qreal>(14, std::min(frame.width(), frame.height()) - 2);
    const QRectF box(frame.center().x() - side / 2, frame.center().y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(isEnabled() ? zr::darkGrayTextColor() : zr::lightGrayTextColor(), 1));
    painter.setBrush(state() == 1 ? zr::accentedHighlightColor() : QColor(Qt::white));
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    if (state() == 1) {
        painter.setPen(QPen(Qt::white, 2));
        painter.drawPolyline(QPolygonF({box.topLeft() + QPointF(side * 0.22, side * 0.5),
            box.topLeft() + QPointF(side * 0.42, side * 0.72), box.topLeft() + QPointF(side * 0.78, side * 0.28)}));
    }
    painter.restore();
}

std::unique_ptr<ZRCell> ZRCheckMarkButtonCell::copy() const
{
    return std::unique_ptr<ZRCell>(new ZRCheckMarkButtonCell(*this));
}

ZRCheckMarkButton::ZRCheckMarkButton(QWidget* parent)
    : ZRButton(std::make_unique<ZRCheckMarkButtonCell>(), parent)
{
    setCheckable(true);
}

ZRAnimatingButton::ZRAnimatingButton(QWidget* parent)
    : ZRButton(std::make_unique<ZRButtonCell>(), parent)
{
    cell().setBordered(false);
}

ZRAnimatingButton::~ZRAnimatingButton()
{
    if (m_timer)
        m_timer->stop();
}

void ZRAnimatingButton::setDisplayedWhenStopped(bool on)
{
    m_displayedWhenStopped = on;
    if (!isAnimating())
        setVisible(on);
}

void ZRAnimatingButton::startAnimation()
{
    if (m_images.isEmpty()) {
        ZRLogSystem(QStringLiteral("No animation images set, ignoring start of animation"));
        return;
    }
    if (!parentWidget()) {
        logActionIgnoredOutsideWindow(QStringLiteral("startAnimation:"), this, "ZRAnimatingButton");
        return;
    }
    if (!m_displayedWhenStopped)
        setVisible(true);
    if (isAnimating())
        return;
    m_timer = new QTimer(this);
    m_timer->setInterval(int(1000.0 / std::max(m_framesPerSecond, 0.001)));
    connect(m_timer, &QTimer::timeout, this, &ZRAnimatingButton::progressAnimation);
    m_timer->start();
}

void ZRAnimatingButton::progressAnimation()
{
    if (m_images.isEmpty())
        return;
    ++m_currentFrame;
    if (m_currentFrame >= m_images.size() || m_currentFrame < 0)
        m_currentFrame = 0;
    QImage frame = m_images.at(m_currentFrame);
    if (m_highlightColor.isValid())
        frame = zr::views::imageByAddingColor(frame, m_highlightColor);
    cell().setImage(frame);
    update();
}

void ZRAnimatingButton::stopAnimation()
{
    if (m_timer) {
        m_timer->stop();
        m_timer->deleteLater();
        m_timer = nullptr;
    }
    if (m_displayedWhenStopped) {
        if (m_indexOfPosterFrame >= 0 && !m_images.isEmpty()) {
            if (m_indexOfPosterFrame >= m_images.size())
                m_indexOfPosterFrame = int(m_images.size()) - 1;
            cell().setImage(m_images.at(m_indexOfPosterFrame));
        } else if (m_highlightColor.isValid() && !m_images.isEmpty()) {
            cell().setImage(m_images.at(std::clamp<int>(m_currentFrame, 0, int(m_images.size()) - 1)));
        }
    } else {
        setVisible(false);
    }
    update();
}
