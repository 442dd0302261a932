#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

// Mouse events of the left button for the controls' tests.
namespace zr::test {

// The button held at a press, double click or move, released at a release.
inline QMouseEvent leftMouseEvent(QEvent::Type type, const QPointF& point)
{
    return QMouseEvent(type, point, point, Qt::LeftButton,
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
}

inline void sendLeftMouse(QWidget& widget, QEvent::Type type, const QPointF& point)
{
    QMouseEvent event(type, point, widget.mapToGlobal(point), Qt::LeftButton,
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

} // namespace zr::test
