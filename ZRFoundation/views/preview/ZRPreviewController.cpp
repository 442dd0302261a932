/*
 * Keeps the items for the preview window and picks the object that controls it. A request stores
 * items, start rectangle and observer in the shared controller, then opens the window, which calls
 * back for a panel control, the item count and the item at its index. Asking whether the window
 * shows, or hiding it, does not create it; opening does.
 */
#include "ZRFoundation/views/preview/ZRPreviewController.h"

#include "ZRFoundation/views/preview/ZRPreviewWindow.h"

#include <QWidget>

ZRPreviewItem::~ZRPreviewItem() = default;
ZRPreviewPanelControl::~ZRPreviewPanelControl() = default;

namespace {

// Both accessors read this one slot. The QPointer turns null when the window is destroyed, so the
// next sharedPreviewWindow() makes a new one.
QPointer<ZRPreviewWindow>& sharedPreviewWindowSlot()
{
    static QPointer<ZRPreviewWindow> window;
    return window;
}

} // namespace

ZRPreviewController& ZRPreviewController::sharedQuickLookController()
{
    // Lives for the process, as the window it controls does.
    static ZRPreviewController* controller = new ZRPreviewController;
    return *controller;
}

ZRPreviewWindow* ZRPreviewController::sharedPreviewWindowIfMade()
{
    return sharedPreviewWindowSlot();
}

ZRPreviewWindow* ZRPreviewController::sharedPreviewWindow()
{
    QPointer<ZRPreviewWindow>& slot = sharedPreviewWindowSlot();
    if (!slot)
        slot = new ZRPreviewWindow;
    return slot;
}

ZRPreviewPanelControl* ZRPreviewController::panelControlForWidget(QWidget* focus, ZRPreviewWindow* window)
{
    for (QWidget* widget = focus; widget; widget = widget->parentWidget()) {
        // A cross-cast: the widget's class must inherit both QWidget and ZRPreviewPanelControl.
        // One that declines does not end the walk.
        if (auto* control = dynamic_cast<ZRPreviewPanelControl*>(widget)) {
            if (control->acceptsPreviewPanelControl(window))
                return control;
        }
    }
    return &sharedQuickLookController();
}

bool ZRPreviewController::quickLookPanelVisible() const
{
    ZRPreviewWindow* window = sharedPreviewWindowIfMade();
    return window && window->isOpen();
}

void ZRPreviewController::reloadData()
{
    sharedPreviewWindow()->reloadData();
}

void ZRPreviewController::setDisplayedItems(const ZRPreviewItems& items)
{
    m_displayedItems = items;
    // Set only while this object has control. A closed window needs no reload here, since
    // openInFront() loads the items itself.
    if (m_previewPanel)
        m_previewPanel->reloadData();
}

void ZRPreviewController::toggleQuickLookPanel()
{
    if (quickLookPanelVisible())
        sharedPreviewWindow()->closePanel();
    else
        sharedPreviewWindow()->openInFront();
}

void ZRPreviewController::hideQuickLookPanel()
{
    if (ZRPreviewWindow* window = sharedPreviewWindowIfMade())
        window->closePanel();
}

void ZRPreviewController::showQuickLookPanel()
{
    sharedPreviewWindow()->openInFront();
}

void ZRPreviewController::quickLookItem(
    const std::shared_ptr<const ZRPreviewItem>& item, const QRect& fromRect, QObject* observer)
{
    quickLookItems(item ? ZRPreviewItems{item} : ZRPreviewItems{}, fromRect, observer);
}

void ZRPreviewController::quickLookItems(const ZRPreviewItems& items, const QRect& fromRect, QObject* observer)
{
    // A window still zooming shut no longer counts as open, so a request then shows the new items.
    // These and the rectangle are set before opening because openInFront() reads both.
    if (quickLookPanelVisible()) {
        sharedPreviewWindow()->closePanel();
        return;
    }
    setDisplayedItems(items);
    setStartRect(fromRect);
    setObserver(observer);
    showQuickLookPanel();
}

bool ZRPreviewController::acceptsPreviewPanelControl(ZRPreviewWindow*)
{
    return true;
}

void ZRPreviewController::beginPreviewPanelControl(ZRPreviewWindow* window)
{
    m_previewPanel = window;
}

void ZRPreviewController::endPreviewPanelControl(ZRPreviewWindow*)
{
    m_previewPanel = nullptr;
}

std::shared_ptr<const ZRPreviewItem> ZRPreviewController::previewItemAtIndex(int index) const
{
    // With two items, 0 and 1 give an item, -1 and 2 give null. The window relies on this for an
    // empty list, where it asks for index 0.
    if (index < 0 || index >= m_displayedItems.size())
        return nullptr;
    return m_displayedItems.at(index);
}

QImage ZRPreviewController::transitionImageForPreviewItem(const ZRPreviewItem* item) const
{
    return item ? item->previewTransitionImage() : QImage();
}

ZRPreviewWindow* ZRPreviewController::previewPanel() const
{
    return m_previewPanel;
}
