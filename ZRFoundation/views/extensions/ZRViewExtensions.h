#pragma once

#include "ZRFoundation/views/extensions/ZRLayoutConstraint.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>

class QPainter;

// What the views, cells and window controllers share of a widget: scrolling to
// an end, pixel alignment, constraints, subview order, drawing a view tree into
// an image, font replacement and observer removal. Main thread.
namespace zr::views {

// --- Scrolling and alignment

// Scrolls the enclosing QScrollArea so that the view's top (bottom) edge is at
// the top (bottom) of its viewport, the horizontal position kept. Nothing for a
// view outside a scroll area.
void scrollToTop(QWidget* view);
void scrollToBottom(QWidget* view);

// How pixelAlignedRect moves each edge onto the device pixel grid.
enum class ZRPixelAlignment { Nearest, Outward, Inward };

// The rectangle with its edges on whole device pixels of the view (its device
// pixel ratio). A side that had a length keeps at least one device pixel. A
// width or height of 0 or less is aligned again as 0.1, so an empty rectangle
// answers one pixel on that side (a hairline rather than nothing).
QRectF pixelAlignedRect(const QWidget* view, const QRectF& rect,
    ZRPixelAlignment alignment = ZRPixelAlignment::Nearest);
// The same at a given device pixel ratio.
QRectF backingAlignedRect(const QRectF& rect, qreal devicePixelRatio, ZRPixelAlignment alignment);

// --- Constraints

// Adds to `view` a constraint holding the subview's attribute equal to the
// view's same attribute (multiplier 1, constant 0).
ZRLayoutConstraint* addEdgeConstraint(QWidget* view, ZRLayoutAttribute attribute, QWidget* subview);
// Makes `subview` a subview of `view` and adds edge constraints for left,
// right, top and bottom, in that order: it then fills the view.
void addSubviewConstrainedToSuperviewEdges(QWidget* view, QWidget* subview);
// A width or height the view keeps (applied as its fixed size), held by the view.
ZRLayoutConstraint* addSizeConstraint(QWidget* view, ZRLayoutAttribute widthOrHeight, qreal constant);

// The first of the view's own constraints whose first item is the view and
// whose first attribute is the one given; null when none.
ZRLayoutConstraint* constraintWithSelfAsFirstItem(const QWidget* view, ZRLayoutAttribute attribute);
ZRLayoutConstraint* widthConstraint(const QWidget* view);
ZRLayoutConstraint* heightConstraint(const QWidget* view);

// The nearest view that is `a` or one of its ancestors and also `b` or one of
// b's ancestors; null when they share none.
QWidget* sharedAncestor(const QWidget* a, const QWidget* b);
// The constraints joining the two views (in either order) with horizontal
// (vertical) attributes on both sides, looked for from their shared ancestor
// up to the top, each holder's in order; nullopt when they share no ancestor.
std::optional<QList<ZRLayoutConstraint*>> horizontalConstraintsWithView(const QWidget* view, const QWidget* other);
std::optional<QList<ZRLayoutConstraint*>> verticalConstraintsWithView(const QWidget* view, const QWidget* other);
ZRLayoutConstraint* horizontalConstraintWithView(const QWidget* view, const QWidget* other);
ZRLayoutConstraint* verticalConstraintWithView(const QWidget* view, const QWidget* other);

// Collapsing: the height (width) constraint's constant becomes 0 and the view
// is hidden; animated, the constant runs down to 0 (the default duration) and
// the view is hidden when that ends. A view without such a constraint is only
// hidden.
void hideSetHeightToZero(QWidget* view, bool animated = false);
void hideSetWidthToZero(QWidget* view, bool animated = false);
// Showing: the view is shown first, then the constant becomes the length
// (animated when asked).
void showSetHeightTo(QWidget* view, qreal height, bool animated = false);
void showSetWidthTo(QWidget* view, qreal width, bool animated = false);
// The duration of the animated forms, in milliseconds.
inline constexpr int defaultAnimationDurationMs = 250;

// The sum of the constants; also writes "Sum of %li constraints is %f: %@" to
// the system log.
double sumOfConstraintConstants(const QList<ZRLayoutConstraint*>& constraints);

// --- Subview order

// The view's subviews (child widgets that are not windows), back to front.
QList<QWidget*> subviews(const QWidget* view);
// Puts `subview` into the view's subviews just after (before) `sibling`; a
// subview already there moves. After a sibling that is absent or last: at the
// end; before a sibling that is absent or first: at the start.
void insertSubviewAfter(QWidget* view, QWidget* subview, QWidget* sibling);
void insertSubviewBefore(QWidget* view, QWidget* subview, QWidget* sibling);

// --- Drawing

// Draws every shown subview whose frame meets `rect` (in the view's
// coordinates), and the trees below them, with the painter.
void drawSubviewsInRect(const QWidget* view, QPainter& painter, const QRectF& rect);
void drawSubviews(const QWidget* view, QPainter& painter);
// An image of the view's size holding only its subviews' drawing.
QImage imageWithSubviews(const QWidget* view);
// An image of the view and its subviews, at most 2048 × 2048 (of the view's
// top-left part); a null image for an empty view.
QImage imageWithViewAndSubviews(const QWidget* view);
inline constexpr int maximumImageSide = 2048;
// What the view shows on its bounds, as it is on screen.
QImage screenshot(QWidget* view);
// The view drawn into a cleared bitmap of its bounds; a view of a hidden
// window is drawn as well and its window stays hidden and where it was.
QImage imageRep(QWidget* view);
// Grows the view's height by `delta`: the top edge stays when fixedTop is
// true, the bottom edge otherwise.
void addFrameHeight(QWidget* view, int delta, bool fixedTop);
// Strokes the view's bounds and both diagonals in red.
void drawBoundsInRedForDebugging(const QWidget* view, QPainter& painter);

// --- Others

// There is no translucent desktop-blending view here: both answer null and
// change nothing.
QWidget* insertVibrancyView(QWidget* view, int blendingMode);
QWidget* insertVibrancySubview(QWidget* view, int blendingMode);

// Throughout the view tree, depth first: a view whose font is of the installed
// family `oldFamily` gets the family `newFamily` at the same size. A family
// that is not installed changes nothing.
void replaceFont(QWidget* view, const QString& oldFamily, const QString& newFamily);

// Removes the observer from the default notification centre for every
// notification whose object is the view.
void stopNotifyingObserver(const QWidget* view, const void* observer);

} // namespace zr::views
