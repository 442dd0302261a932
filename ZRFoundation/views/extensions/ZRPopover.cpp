/*
 * Opens a popup frame against a rectangle of a widget, and introduces view controllers to the
 * pop-over or window that displays them. Each show call that opens the pop-over passes through
 * showRelativeToRect, which records the anchor in global coordinates, works out the size, places
 * the frame with frameAgainst and slides it with keptOnScreen before showing it. Qt's show and
 * hide events then carry the news to the delegate. The linking functions also hand over ownership:
 * a controller becomes the child of the pop-over or window controller it fills.
 */
#include "ZRFoundation/views/extensions/ZRPopover.h"

#include "ZRFoundation/views/extensions/ZRViewExtensions.h"
#include "platform/core/ZRLog.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QScreen>

ZRPopoverDelegate::~ZRPopoverDelegate() = default;
// The default bodies are empty, so a delegate overrides just the notifications it needs.
void ZRPopoverDelegate::popoverDidShow(ZRPopover*) { }
void ZRPopoverDelegate::popoverDidClose(ZRPopover*) { }
ZRPopoverController::~ZRPopoverController() = default;
ZRContentViewOwningWindowController::~ZRContentViewOwningWindowController() = default;
ZRWindowContentViewController::~ZRWindowContentViewController() = default;

namespace {

// Names a widget for the log by class and object name, as in QLabel(title); without an object name
// the address takes its place, so two unnamed widgets can still be told apart.
QString describeView(const QWidget* view)
{
    if (!view)
        return QStringLiteral("(null)");
    const QString name = view->objectName();
    return QString::fromLatin1(view->metaObject()->className())
        + (name.isEmpty() ? QString::asprintf("(%p)", static_cast<const void*>(view))
                          : QLatin1Char('(') + name + QLatin1Char(')'));
}

} // namespace

// Qt::Popup makes this a window of its own even when it has a parent, so its geometry is in global
// coordinates, as showRelativeToRect requires.
ZRPopover::ZRPopover(QWidget* parent)
    : QFrame(parent, Qt::Popup)
{
    setFrameShape(QFrame::StyledPanel);
    // A default for screen readers, replaced once a content view brings a non-empty accessible
    // name of its own.
    setAccessibleName(QStringLiteral("Pop-over"));
}

ZRPopover::~ZRPopover() = default;

void ZRPopover::setContentViewController(ZRViewController* controller)
{
    // Held by a QPointer, so it reads null if the controller is destroyed before the pop-over.
    m_contentViewController = controller;
    if (!controller)
        return;
    controller->setParent(this);
    if (QWidget* view = controller->view()) {
        zr::views::addSubviewConstrainedToSuperviewEdges(this, view);
        if (!view->accessibleName().isEmpty())
            setAccessibleName(view->accessibleName());
    }
}

// The two interfaces are not bases of ZRViewController, so dynamic_cast looks across the
// controller's actual class and gives null when it does not implement them. A controller may
// implement both, one or neither.
void ZRPopover::linkPopover(ZRPopover* popover, ZRViewController* controller)
{
    if (!popover || !controller)
        return;
    if (auto* delegate = dynamic_cast<ZRPopoverDelegate*>(controller))
        popover->setDelegate(delegate);
    // The content goes in before setPopover is called, so a controller reacting there already
    // finds itself as contentViewController().
    popover->setContentViewController(controller);
    if (auto* listener = dynamic_cast<ZRPopoverController*>(controller))
        listener->setPopover(popover);
}

// The pop-over is created without a parent, so the caller owns it. A null controller still gives a
// pop-over, an empty one.
ZRPopover* ZRPopover::popoverWithContentViewController(ZRViewController* controller)
{
    auto* popover = new ZRPopover;
    linkPopover(popover, controller);
    return popover;
}

// For an anchor at (100, 200) of 40 × 20 and a size of 100 × 60, MaxY gives the origin (70, 140),
// MinY (70, 220), MinX (0, 180) and MaxX (140, 180). The frame touches the anchor without
// overlapping it.
QRect ZRPopover::frameAgainst(const QRect& anchor, const QSize& size, ZRPopoverEdge edge)
{
    const int centredX = anchor.x() + (anchor.width() - size.width()) / 2;
    const int centredY = anchor.y() + (anchor.height() - size.height()) / 2;
    switch (edge) {
    case ZRPopoverEdge::MaxY:
        return {QPoint(centredX, anchor.y() - size.height()), size};
    case ZRPopoverEdge::MinY:
        return {QPoint(centredX, anchor.y() + anchor.height()), size};
    case ZRPopoverEdge::MinX:
        return {QPoint(anchor.x() - size.width(), centredY), size};
    case ZRPopoverEdge::MaxX:
        break;
    }
    return {QPoint(anchor.x() + anchor.width(), centredY), size};
}

QRect ZRPopover::keptOnScreen(const QRect& frame, const QRect& anchor)
{
    // screenAt gives null when the anchor's centre lies on no screen, for instance in a gap
    // between monitors.
    QScreen* screen = QGuiApplication::screenAt(anchor.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return frame;
    // Slid along its edge, never shrunk: a pop-over wider than the screen
    // keeps its left edge on it.
    const QRect room = screen->availableGeometry();
    QRect kept = frame;
    // Right and bottom are corrected before left and top, so the later tests win when the frame is
    // larger than the room, and its top left corner stays visible. With room up to x = 1919, a
    // frame 100 wide at 1900 moves to 1820. It is not flipped to the other side, so it may come to
    // cover the anchor.
    if (kept.right() > room.right())
        kept.moveRight(room.right());
    if (kept.left() < room.left())
        kept.moveLeft(room.left());
    if (kept.bottom() > room.bottom())
        kept.moveBottom(room.bottom());
    if (kept.top() < room.top())
        kept.moveTop(room.top());
    return kept;
}

ZRPopover::Anchor ZRPopover::cornerAnchor(unsigned position, const QRect& rect, bool flipped)
{
    const int left = rect.x();
    // The corner is the last pixel inside the rectangle: for x = 10 and a width of 30 that is 39,
    // not 40.
    const int right = rect.x() + rect.width() - 1;
    const int first = rect.y();
    const int last = rect.y() + rect.height() - 1;
    const ZRPopoverEdge edge = position == ZRPopoverTopRightCorner || position == ZRPopoverBottomRightCorner
        ? ZRPopoverEdge::MaxX
        : ZRPopoverEdge::MinX;
    switch (position) {
    case ZRPopoverTopLeftCorner:
        return {QPoint(left, flipped ? first : last), edge};
    case ZRPopoverTopRightCorner:
        return {QPoint(right, flipped ? first : last), edge};
    case ZRPopoverBottomLeftCorner:
        return {QPoint(left, flipped ? last : first), edge};
    case ZRPopoverBottomRightCorner:
        return {QPoint(right, flipped ? last : first), edge};
    default:
        return {QPoint(0, 0), edge};
    }
}

void ZRPopover::showRelativeToRect(const QRect& rect, QWidget* view, ZRPopoverEdge edge)
{
    if (!view)
        return;
    // Just the top left corner is mapped; the size carries over unchanged.
    m_anchor = QRect(view->mapToGlobal(rect.topLeft()), rect.size());
    // A widget not shown yet may lack its style and have a stale layout, and either would make the
    // size hint below wrong.
    ensurePolished();
    if (QLayout* own = layout())
        own->activate();
    // The maximum is applied last, so it wins over the hint and both minimums.
    const QSize size = sizeHint().expandedTo(minimumSizeHint()).expandedTo(minimumSize()).boundedTo(maximumSize());
    // Placed before show(), so the window does not appear elsewhere first and the delegate finds
    // the final geometry.
    setGeometry(keptOnScreen(frameAgainst(m_anchor, size, edge), m_anchor));
    show();
    raise();
}

void ZRPopover::showRelativeToView(QWidget* view, ZRPopoverEdge edge)
{
    if (view)
        showRelativeToRect(view->rect(), view, edge);
}

void ZRPopover::showAboveRect(const QRect& rect, QWidget* view)
{
    // isVisible() is also false when an ancestor is hidden. The anchor of the last showing is kept
    // in that case.
    if (!view || !view->isVisible()) {
        QApplication::beep();
        ZRLogWarning(QStringLiteral("WARNING! Attempting to show popover for view %1 with no window in place")
                         .arg(describeView(view)));
        return;
    }
    showRelativeToRect(rect, view, ZRPopoverEdge::MaxY);
}

void ZRPopover::showBelowRect(const QRect& rect, QWidget* view)
{
    showRelativeToRect(rect, view, ZRPopoverEdge::MinY);
}

void ZRPopover::showToTheLeftOfRect(const QRect& rect, QWidget* view)
{
    showRelativeToRect(rect, view, ZRPopoverEdge::MinX);
}

void ZRPopover::showToTheRightOfRect(const QRect& rect, QWidget* view)
{
    showRelativeToRect(rect, view, ZRPopoverEdge::MaxX);
}

void ZRPopover::showAboveView(QWidget* view)
{
    showRelativeToView(view, ZRPopoverEdge::MaxY);
}

void ZRPopover::showBelowView(QWidget* view)
{
    showRelativeToView(view, ZRPopoverEdge::MinY);
}

void ZRPopover::showToTheLeftOfView(QWidget* view)
{
    showRelativeToView(view, ZRPopoverEdge::MinX);
}

void ZRPopover::showToTheRightOfView(QWidget* view)
{
    showRelativeToView(view, ZRPopoverEdge::MaxX);
}

// Goes through the named methods, so the Above code keeps the beep and the warning of
// showAboveRect.
void ZRPopover::showPositionedAt(unsigned position, const QRect& rect, QWidget* view)
{
    switch (position) {
    case ZRPopoverAbove:
        showAboveRect(rect, view);
        break;
    case ZRPopoverBelow:
        showBelowRect(rect, view);
        break;
    case ZRPopoverRight:
        showToTheRightOfRect(rect, view);
        break;
    case ZRPopoverLeft:
        showToTheLeftOfRect(rect, view);
        break;
    case ZRPopoverTopLeftCorner:
    case ZRPopoverTopRightCorner:
    case ZRPopoverBottomLeftCorner:
    case ZRPopoverBottomRightCorner:
        showAtCorner(position, rect, view);
        break;
    default:
        break;
    }
}

void ZRPopover::showPositionedAt(unsigned position, QWidget* view)
{
    switch (position) {
    case ZRPopoverAbove:
        showAboveView(view);
        break;
    case ZRPopoverBelow:
        showBelowView(view);
        break;
    case ZRPopoverRight:
        showToTheRightOfView(view);
        break;
    case ZRPopoverLeft:
        showToTheLeftOfView(view);
        break;
    case ZRPopoverTopLeftCorner:
    case ZRPopoverTopRightCorner:
    case ZRPopoverBottomLeftCorner:
    case ZRPopoverBottomRightCorner:
        showAtCorner(position, view);
        break;
    default:
        break;
    }
}

void ZRPopover::showAtCorner(unsigned position, const QRect& rect, QWidget* view)
{
    // Widgets count y downwards, hence the flipped form. The 1 × 1 anchor then makes frameAgainst
    // centre the pop-over vertically on the corner point.
    const Anchor anchor = cornerAnchor(position, rect, true);
    showRelativeToRect(QRect(anchor.point, QSize(1, 1)), view, anchor.edge);
}

void ZRPopover::showAtCorner(unsigned position, QWidget* view)
{
    if (view)
        showAtCorner(position, view->rect(), view);
}

void ZRPopover::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    if (m_delegate)
        m_delegate->popoverDidShow(this);
}

void ZRPopover::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    // Reported from the event, so a close by an outside click reaches the delegate just as close()
    // does. The delegate is a plain pointer and must stay alive while it is set.
    if (m_delegate)
        m_delegate->popoverDidClose(this);
}

namespace zr::views {

// Each direction is tested by itself, so one side can learn of the other even when the other does
// not listen.
void linkWindowController(ZRWindowController* windowController, ZRViewController* viewController)
{
    if (!windowController || !viewController)
        return;
    if (auto* owner = dynamic_cast<ZRContentViewOwningWindowController*>(windowController))
        owner->setContentViewController(viewController);
    if (auto* content = dynamic_cast<ZRWindowContentViewController*>(viewController))
        content->setWindowController(windowController);
}

ZRWindowController* windowControllerWithContentViewController(
    ZRWindowController* windowController, ZRViewController* viewController)
{
    if (!windowController || !viewController)
        return nullptr;
    QWidget* window = windowController->window();
    QWidget* view = viewController->view();
    // Nothing has been reparented yet, so on null the caller still owns both controllers;
    // windowControllerOfClass relies on this when it deletes them.
    if (!window || !view)
        return nullptr;
    QWidget* content = window;
    // A main window lays out its centre through the central widget, so the view goes in there; an
    // empty one is made if needed, and the window owns it.
    if (auto* main = qobject_cast<QMainWindow*>(window)) {
        if (!main->centralWidget())
            main->setCentralWidget(new QWidget);
        content = main->centralWidget();
    }
    viewController->setParent(windowController);
    addSubviewConstrainedToSuperviewEdges(content, view);
    // Linked last, so both sides are told once the view is in the window.
    linkWindowController(windowController, viewController);
    return windowController;
}

} // namespace zr::views
