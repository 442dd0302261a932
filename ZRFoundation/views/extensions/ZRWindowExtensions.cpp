#include "ZRFoundation/views/extensions/ZRWindowExtensions.h"

#include "ZRFoundation/views/extensions/ZRViewAnimation.h"

#include <QGuiApplication>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QVariantAnimation>
#include <QWidget>

namespace zr::views {

namespace {

// One running animation of each kind per window: a new one stops the old.
QAbstractAnimation* replaceAnimation(QWidget* window, const char* kind, QAbstractAnimation* animation)
{
    const QString name = QString::fromLatin1(kind);
    for (auto* running : window->findChildren<QAbstractAnimation*>(name, Qt::FindDirectChildrenOnly)) {
        running->stop();
        delete running;
    }
    animation->setParent(window);
    animation->setObjectName(name);
    return animation;
}

QAbstractAnimation* fadeTo(QWidget* window, qreal opacity, int durationMs)
{
    if (!window)
        return nullptr;
    auto* animation = new QPropertyAnimation(window, "windowOpacity");
    animation->setDuration(durationMs);
    animation->setStartValue(window->windowOpacity());
    animation->setEndValue(opacity);
    replaceAnimation(window, "zr-fade", animation);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}

ZRScreenEdge edgeOf(ZRScreenEdge edge)
{
    switch (edge) {
    case ZRScreenEdge::Left:
    case ZRScreenEdge::Right:
    case ZRScreenEdge::Top:
        return edge;
    default:
        return ZRScreenEdge::Bottom;
    }
}

QScreen* screenOf(const QWidget* window)
{
    return window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
}

} // namespace

bool isFullScreen(const QWidget* window)
{
    return window && window->windowState().testFlag(Qt::WindowFullScreen);
}

bool inFullScreenMode(const QWidget* window)
{
    return isFullScreen(window);
}

bool screenIsCaptured(const QWidget*)
{
    return false;
}

QRect fullyExposedFrame(const QRect& frame, const QRect& area)
{
    if (area.contains(frame))
        return frame;
    QRect f = frame;
    // Bottom, right, left, top, in that order: the left and top edges win for
    // a frame larger than the area.
    if (f.y() + f.height() > area.y() + area.height())
        f.moveTop(area.y() + area.height() - f.height());
    if (f.x() + f.width() > area.x() + area.width())
        f.moveLeft(area.x() + area.width() - f.width());
    if (f.x() < area.x())
        f.moveLeft(area.x());
    if (f.y() < area.y())
        f.moveTop(area.y());
    return f;
}

QRect fullyExposedFrame(const QWidget* window, bool respectDock, QScreen* screen)
{
    if (!window)
        return {};
    QScreen* target = screen ? screen : QGuiApplication::primaryScreen();
    if (!target)
        return window->frameGeometry();
    return fullyExposedFrame(window->frameGeometry(), respectDock ? target->availableGeometry() : target->geometry());
}

QRect slideTarget(const QRect& s, const QRect& w, ZRScreenEdge edge, bool visible)
{
    switch (edgeOf(edge)) {
    case ZRScreenEdge::Left:
        return visible ? QRect(s.x(), s.y(), w.width(), s.height())
                       : QRect(s.x() - w.width() + 2, s.y(), w.width(), s.height());
    case ZRScreenEdge::Right:
        return visible ? QRect(s.x() + s.width() - w.width(), s.y(), w.width(), s.height())
                       : QRect(s.x() + s.width() - 2, s.y(), w.width(), s.height());
    case ZRScreenEdge::Top:
        return visible ? QRect(s.x(), s.y(), s.width(), w.height())
                       : QRect(s.x(), s.y() - w.height() + 2, s.width(), w.height());
    case ZRScreenEdge::Bottom:
        break;
    }
    return visible ? QRect(s.x(), s.y() + s.height() - w.height(), s.width(), w.height())
                   : QRect(s.x(), s.y() + s.height() - 2, s.width(), w.height());
}

void setWindowFrame(QWidget* window, const QRect& frame)
{
    if (!window)
        return;
    const QRect outer = window->frameGeometry();
    const QRect inner = window->geometry();
    const QSize decorations = outer.size() - inner.size();
    window->move(frame.topLeft());
    window->resize((frame.size() - decorations).expandedTo(QSize(1, 1)));
}

QAbstractAnimation* setVisible(QWidget* window, bool visible, bool animate, ZRScreenEdge edge)
{
    if (!window)
        return nullptr;
    QScreen* screen = screenOf(window);
    const QRect screenFrame = screen ? screen->geometry() : QRect();
    const QRect target = slideTarget(screenFrame, window->frameGeometry(), edge, visible);
    if (visible)
        window->setWindowOpacity(1.0);
    if (!animate) {
        setWindowFrame(window, target);
        if (!visible)
            window->setWindowOpacity(0.0);
        return nullptr;
    }
    auto* slide = new QVariantAnimation;
    slide->setDuration(slideDurationMs);
    slide->setStartValue(window->frameGeometry());
    slide->setEndValue(target);
    QPointer<QWidget> guarded(window);
    QObject::connect(slide, &QVariantAnimation::valueChanged, window,
        [guarded](const QVariant& frame) { setWindowFrame(guarded, frame.toRect()); });
    if (!visible) {
        QObject::connect(slide, &QVariantAnimation::finished, window, [guarded] {
            if (guarded)
                guarded->setWindowOpacity(0.0);
        });
    }
    replaceAnimation(window, "zr-slide", slide);
    slide->start(QAbstractAnimation::DeleteWhenStopped);
    return slide;
}

QAbstractAnimation* animateInFromEdge(QWidget* window, ZRScreenEdge edge)
{
    return setVisible(window, true, true, edge);
}

QAbstractAnimation* animateOutToEdge(QWidget* window, ZRScreenEdge edge)
{
    return setVisible(window, false, true, edge);
}

QAbstractAnimation* fadeInTranslucent(QWidget* window)
{
    return fadeTo(window, 0.97, fadeDurationMs);
}

QAbstractAnimation* fadeIn(QWidget* window)
{
    return fadeTo(window, 1.0, fadeDurationMs);
}

QAbstractAnimation* fadeOut(QWidget* window)
{
    return fadeTo(window, 0.0, fadeDurationMs);
}

QAbstractAnimation* shake(QWidget* window)
{
    if (!window)
        return nullptr;
    return shakeAlong(window, QRectF(window->frameGeometry()));
}

QAbstractAnimation* shakeAlong(QWidget* window, const QRectF& rect)
{
    if (!window)
        return nullptr;
    const ZRViewAnimation::KeyFramePath path = ZRViewAnimation::shakeAnimation(rect);
    auto* animation = new QPropertyAnimation(window, "pos");
    animation->setDuration(path.durationMs);
    const qsizetype last = path.points.size() - 1;
    for (qsizetype i = 0; i <= last; ++i)
        animation->setKeyValueAt(static_cast<qreal>(i) / static_cast<qreal>(last), path.points[i].toPoint());
    replaceAnimation(window, "zr-shake", animation);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}

QAbstractAnimation* transition(QWidget* window, int, int, double duration, bool orderOut)
{
    if (!window)
        return nullptr;
    window->show();
    window->raise();
    auto* fade = new QPropertyAnimation(window, "windowOpacity");
    fade->setDuration(static_cast<int>(std::max(0.0, duration) * 1000));
    fade->setStartValue(orderOut ? window->windowOpacity() : 0.0);
    fade->setEndValue(orderOut ? 0.0 : 1.0);
    QPointer<QWidget> guarded(window);
    QObject::connect(fade, &QPropertyAnimation::finished, window, [guarded, orderOut] {
        if (!guarded)
            return;
        if (orderOut) {
            guarded->hide();
            guarded->setWindowOpacity(1.0);
        } else {
            guarded->raise();
            guarded->activateWindow();
        }
    });
    replaceAnimation(window, "zr-fade", fade);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    return fade;
}

QPoint convertPointFromScreen(const QWidget* window, const QPoint& point)
{
    return window ? window->mapFromGlobal(point) : point;
}

QPoint convertPointToScreen(const QWidget* window, const QPoint& point)
{
    return window ? window->mapToGlobal(point) : point;
}

} // namespace zr::views
