/*
 * Keeps one accessory widget pinned to the window's top right corner: setting it and each resize
 * event both end in placeAccessory, which recomputes the position from the window's current width.
 */
#include "ZRFoundation/controls/bases/ZRAccessoryViewWindow.h"

ZRAccessoryViewWindow::ZRAccessoryViewWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
{ }

void ZRAccessoryViewWindow::setTitlebarAccessoryView(QWidget* view)
{
    if (m_accessory == view)
        return;
    if (m_accessory) {
        m_accessory->hide();
        m_accessory->setParent(nullptr);
        delete m_accessory.data();
    }
    m_accessory = view;
    if (!view)
        return;
    view->setParent(this);
    placeAccessory();
    view->raise();
    view->show();
}

void ZRAccessoryViewWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeAccessory();
}

void ZRAccessoryViewWindow::placeAccessory()
{
    if (!m_accessory)
        return;
    const QSize size = m_accessory->size();
    // A window 500 wide with an accessory 80 wide places it at x = 500 - 80 - 30 = 390.
    m_accessory->setGeometry(width() - size.width() - rightMargin, 0, size.width(), size.height());
}
