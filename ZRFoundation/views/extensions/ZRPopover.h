#pragma once

#include "ZRFoundation/controls/bases/ZRViewController.h"

#include <QFrame>
#include <QPointer>
#include <QRect>

class ZRPopover;

// What a pop-over's content controller may hear of the pop-over showing it.
class ZRPopoverDelegate {
public:
    virtual ~ZRPopoverDelegate();
    virtual void popoverDidShow(ZRPopover* popover);
    virtual void popoverDidClose(ZRPopover* popover);
};

// A view controller that knows the pop-over showing it.
class ZRPopoverController {
public:
    virtual ~ZRPopoverController();
    virtual ZRPopover* popover() const = 0;
    virtual void setPopover(ZRPopover* popover) = 0;
};

// The edges of a rectangle a pop-over is put against, numbered as stored
// positions number them.
enum class ZRPopoverEdge { MinX = 0, MinY = 1, MaxX = 2, MaxY = 3 };

// The positions the pickers ask for.
enum ZRPopoverPosition : unsigned {
    ZRPopoverAbove = 1,
    ZRPopoverBelow = 2,
    ZRPopoverRight = 3,
    ZRPopoverLeft = 4,
    ZRPopoverTopLeftCorner = 5,
    ZRPopoverTopRightCorner = 6,
    ZRPopoverBottomLeftCorner = 7,
    ZRPopoverBottomRightCorner = 8,
};

// A small window that closes when the user clicks elsewhere or presses Escape
// (a Qt::Popup frame), showing its content controller's view against a
// rectangle of a view. Edges are those of the screen as the user sees it:
// MaxY puts the pop-over above the rectangle, MinY below it, MinX to its
// left and MaxX to its right, centred along that side.
class ZRPopover : public QFrame {
    Q_OBJECT
public:
    explicit ZRPopover(QWidget* parent = nullptr);
    ~ZRPopover() override;

    ZRViewController* contentViewController() const { return m_contentViewController.data(); }
    void setContentViewController(ZRViewController* controller);
    ZRPopoverDelegate* delegate() const { return m_delegate; }
    void setDelegate(ZRPopoverDelegate* delegate) { m_delegate = delegate; }

    // The controller's view fills the pop-over; a controller that is a
    // ZRPopoverDelegate becomes the delegate, one that is a ZRPopoverController
    // is told the pop-over. The pop-over takes the controller over.
    static void linkPopover(ZRPopover* popover, ZRViewController* controller);
    static ZRPopover* popoverWithContentViewController(ZRViewController* controller);
    // A pop-over of a new controller of the class, loaded from the layout of
    // that name (the class's name when none is given).
    template <class Controller> static ZRPopover* popoverWithContentViewControllerOfClass(const QString& layoutName = {})
    {
        return popoverWithContentViewController(new Controller(nullptr,
            layoutName.isEmpty() ? QString::fromLatin1(Controller::staticMetaObject.className()) : layoutName));
    }

    void showRelativeToRect(const QRect& rect, QWidget* view, ZRPopoverEdge edge);
    void showRelativeToView(QWidget* view, ZRPopoverEdge edge);
    // Only showing above checks that the view is on screen in a window: when it
    // is not, it beeps and logs a warning instead of showing.
    void showAboveRect(const QRect& rect, QWidget* view);
    void showBelowRect(const QRect& rect, QWidget* view);
    void showToTheLeftOfRect(const QRect& rect, QWidget* view);
    void showToTheRightOfRect(const QRect& rect, QWidget* view);
    void showAboveView(QWidget* view);
    void showBelowView(QWidget* view);
    void showToTheLeftOfView(QWidget* view);
    void showToTheRightOfView(QWidget* view);
    // By position code; 0 and codes above 8 show nothing.
    void showPositionedAt(unsigned position, const QRect& rect, QWidget* view);
    void showPositionedAt(unsigned position, QWidget* view);
    // Against a 1 × 1 rectangle at the corner of the code (cornerAnchor).
    void showAtCorner(unsigned position, const QRect& rect, QWidget* view);
    void showAtCorner(unsigned position, QWidget* view);

    // The corner point of a corner code and the edge the pop-over opens
    // towards: x for the left corners (5, 7), x + w − 1 for the right ones
    // (6, 8); in a flipped view (y counting down, as widgets do) y for the top
    // corners and y + h − 1 for the bottom ones, the other way round in an
    // unflipped one; MaxX for 6 and 8, MinX otherwise. Other codes give (0, 0).
    struct Anchor {
        QPoint point;
        ZRPopoverEdge edge;
    };
    static Anchor cornerAnchor(unsigned position, const QRect& rect, bool flipped = true);
    // Where a pop-over of `size` goes against `anchor` (global coordinates).
    static QRect frameAgainst(const QRect& anchor, const QSize& size, ZRPopoverEdge edge);
    // The frame moved just enough to lie on the available part of the
    // anchor's screen (a pop-over centred on a control near a screen edge
    // would otherwise hang off it).
    static QRect keptOnScreen(const QRect& frame, const QRect& anchor);

    // The rectangle (in global coordinates) it was last shown against.
    QRect anchorRect() const { return m_anchor; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QPointer<ZRViewController> m_contentViewController;
    ZRPopoverDelegate* m_delegate = nullptr;
    QRect m_anchor;
};

// The linking of window controllers and the view controllers filling their
// windows.
class ZRContentViewOwningWindowController {
public:
    virtual ~ZRContentViewOwningWindowController();
    virtual ZRViewController* contentViewController() const = 0;
    virtual void setContentViewController(ZRViewController* controller) = 0;
};

class ZRWindowContentViewController {
public:
    virtual ~ZRWindowContentViewController();
    virtual ZRWindowController* windowController() const = 0;
    virtual void setWindowController(ZRWindowController* controller) = 0;
};

namespace zr::views {

// Tells each of the two about the other, when it is of a kind that listens.
void linkWindowController(ZRWindowController* windowController, ZRViewController* viewController);

// The view controller fills the window controller's window (its central
// widget for a main window), held to its four edges, and the two are linked.
// The window controller takes the view controller over. Null when the window's
// layout is missing.
ZRWindowController* windowControllerWithContentViewController(
    ZRWindowController* windowController, ZRViewController* viewController);

// New controllers of the classes from the layouts of those names (the classes'
// names when none are given).
template <class Controller> Controller* viewControllerOfClass(const QString& layoutName = {})
{
    return new Controller(
        nullptr, layoutName.isEmpty() ? QString::fromLatin1(Controller::staticMetaObject.className()) : layoutName);
}

template <class WindowControllerClass, class ViewControllerClass>
WindowControllerClass* windowControllerOfClass(const QString& windowLayoutName = {}, const QString& viewLayoutName = {})
{
    auto* windowController = new WindowControllerClass(nullptr,
        windowLayoutName.isEmpty() ? QString::fromLatin1(WindowControllerClass::staticMetaObject.className())
                                   : windowLayoutName);
    auto* viewController = viewControllerOfClass<ViewControllerClass>(viewLayoutName);
    if (!windowControllerWithContentViewController(windowController, viewController)) {
        delete viewController;
        delete windowController;
        return nullptr;
    }
    return windowController;
}

template <class WindowControllerClass>
WindowControllerClass* windowControllerOfClass(const QString& windowLayoutName, ZRViewController* viewController)
{
    auto* windowController = new WindowControllerClass(nullptr,
        windowLayoutName.isEmpty() ? QString::fromLatin1(WindowControllerClass::staticMetaObject.className())
                                   : windowLayoutName);
    if (!windowControllerWithContentViewController(windowController, viewController)) {
        delete windowController;
        return nullptr;
    }
    return windowController;
}

} // namespace zr::views
