/*
 * Scrolls, aligns, constrains, reorders, draws and refonts plain widgets through free functions
 * that keep no state of their own: what they change lives in the widgets, their constraints and
 * the scroll bars. The public functions are mostly thin fronts over the file-local helpers.
 * Collapsing and showing look up the view's own width or height constraint and drive its constant,
 * at once or through a named animation that is a child of the constraint, so a later call can find
 * and stop it. Reordering works on the list from subviews() and writes it back by raising widgets
 * in turn. The drawing functions fill a transparent image at the view's device pixel ratio.
 */
#include "ZRFoundation/views/extensions/ZRViewExtensions.h"

#include "platform/core/ZRLog.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QLayout>
#include <QPainter>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace zr::views {

namespace {

// Walks up the parents and accepts a scroll area only when its document is the view or holds it. A
// scroll area's own scroll bar is therefore not matched to that area, and the walk goes on to an
// outer one.
QScrollArea* enclosingScrollArea(const QWidget* view)
{
    for (QWidget* ancestor = view ? view->parentWidget() : nullptr; ancestor; ancestor = ancestor->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(ancestor)) {
            QWidget* document = area->widget();
            if (document && (document == view || document->isAncestorOf(view)))
                return area;
        }
    }
    return nullptr;
}

// Works in the document's coordinates. With the view at y 500 and 100 high in a viewport 300 high,
// the top form sets 500 and the bottom form 500 + 100 - 300 = 300. The scroll bar clamps values
// outside its range, so a view near the start that gives a negative value ends at the minimum.
void scrollToEdge(QWidget* view, bool bottom)
{
    QScrollArea* area = enclosingScrollArea(view);
    if (!area)
        return;
    // mapTo needs the target to be the view or one of its ancestors, which enclosingScrollArea has
    // checked.
    const int top = view->mapTo(area->widget(), QPoint(0, 0)).y();
    const int value = bottom ? top + view->height() - area->viewport()->height() : top;
    area->verticalScrollBar()->setValue(value);
}

// One side's edges on the device pixel grid.
std::pair<qreal, qreal> alignSide(qreal start, qreal length, qreal ratio, ZRPixelAlignment alignment)
{
    // Both edges are scaled and rounded separately, and the length is taken from the rounded
    // edges. Start 10.3 and length 5 at ratio 2 give 20.6 and 30.6: Nearest makes 21 and 31 (10.5,
    // length 5), Outward 20 and 31, Inward 21 and 30.
    const qreal low = start * ratio;
    const qreal high = (start + length) * ratio;
    qreal alignedLow = 0;
    qreal alignedHigh = 0;
    switch (alignment) {
    case ZRPixelAlignment::Nearest:
        // floor(x + 0.5) rounds halves upwards on both sides of zero, so moving a rectangle by
        // whole pixels does not change how its edges round.
        alignedLow = std::floor(low + 0.5);
        alignedHigh = std::floor(high + 0.5);
        break;
    case ZRPixelAlignment::Outward:
        alignedLow = std::floor(low);
        alignedHigh = std::ceil(high);
        break;
    case ZRPixelAlignment::Inward:
        alignedLow = std::ceil(low);
        alignedHigh = std::floor(high);
        break;
    }
    // An empty side becomes exactly 0 long, while a side with a length keeps one pixel. Inward can
    // even cross the edges: 0.2 to 0.8 becomes 1 and 0, and the high edge is then set to 2.
    if (length <= 0)
        alignedHigh = alignedLow;
    else if (alignedHigh - alignedLow < 1)
        alignedHigh = alignedLow + 1;
    return {alignedLow / ratio, (alignedHigh - alignedLow) / ratio};
}

// Two outcomes are kept apart: nullopt when the views share no ancestor (or one is null), an empty
// list when they do but nothing joins them.
std::optional<QList<ZRLayoutConstraint*>> constraintsBetween(
    const QWidget* view, const QWidget* other, bool (*inFamily)(ZRLayoutAttribute), bool firstOnly)
{
    const QWidget* holder = sharedAncestor(view, other);
    if (!holder)
        return std::nullopt;
    QList<ZRLayoutConstraint*> found;
    // The walk starts at the shared ancestor and goes up, so with firstOnly the constraint held
    // nearest to the two views wins.
    for (; holder; holder = holder->parentWidget()) {
        for (ZRLayoutConstraint* constraint : ZRLayoutConstraint::constraintsOf(holder)) {
            const QWidget* first = constraint->firstItem();
            const QWidget* second = constraint->secondItem();
            const bool joins = (first == view && second == other) || (first == other && second == view);
            if (joins && inFamily(constraint->firstAttribute()) && inFamily(constraint->secondAttribute())) {
                found.append(constraint);
                if (firstOnly)
                    return found;
            }
        }
    }
    return found;
}

// The object name marks the constant's animations, so that stopConstantAnimation picks out these
// and leaves other children of the constraint alone.
const char* const collapseAnimationName = "zr-constant-animation";

// Stopping a run part-way does not emit finished, so the hide that collapse attached to it does
// not happen. The constant stays where the run had brought it.
void stopConstantAnimation(ZRLayoutConstraint* constraint)
{
    for (auto* running : constraint->findChildren<QPropertyAnimation*>(
             QString::fromLatin1(collapseAnimationName), Qt::FindDirectChildrenOnly)) {
        running->stop();
        // Deleted at once, not left to the deferred deletion that stop() asks for, so the next
        // search by name no longer finds it.
        delete running;
    }
}

// Runs the constant to `target` over the default duration; a run already going
// on the constraint stops first, so a show never finds its view hidden by a
// collapse that ends after it.
void animateConstant(ZRLayoutConstraint* constraint, qreal target, std::function<void()> done)
{
    stopConstantAnimation(constraint);
    auto* animation = new QPropertyAnimation(constraint, "constant", constraint);
    animation->setObjectName(QString::fromLatin1(collapseAnimationName));
    animation->setDuration(defaultAnimationDurationMs);
    // Starts from the present constant, so a reversed run goes on without a jump: a collapse from
    // 100 stopped at 40 grows again from 40.
    animation->setStartValue(constraint->constant());
    animation->setEndValue(target);
    // The constraint is both the animation's parent and the connection's context, so destroying it
    // ends the run and `done` is not called afterwards.
    if (done)
        QObject::connect(animation, &QPropertyAnimation::finished, constraint, std::move(done));
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// The former length is not stored anywhere, which is why expand takes the length from its caller.
void collapse(QWidget* view, ZRLayoutConstraint* constraint, bool animated)
{
    if (!view)
        return;
    if (!constraint) {
        view->hide();
        return;
    }
    if (!animated) {
        // A run still going would overwrite the 0 with its next step.
        stopConstantAnimation(constraint);
        constraint->setConstant(0);
        view->hide();
        return;
    }
    // The view may be destroyed while the constant runs down, so the handler holds a guarded
    // pointer and checks it.
    QPointer<QWidget> guarded(view);
    animateConstant(constraint, 0, [guarded] {
        if (guarded)
            guarded->hide();
    });
}

// Without a constraint the view is only shown and the length is ignored.
void expand(QWidget* view, ZRLayoutConstraint* constraint, qreal length, bool animated)
{
    if (!view)
        return;
    view->show();
    if (!constraint)
        return;
    if (animated) {
        animateConstant(constraint, length, {});
    } else {
        // Ends a collapse still under way, which would otherwise pull the constant back to 0 and
        // hide the view again.
        stopConstantAnimation(constraint);
        constraint->setConstant(length);
    }
}

QString attributeName(ZRLayoutAttribute attribute)
{
    // Indexed by the attribute's number, so the names must stay in the order of the enum's values.
    static const char* const names[] = {"notAnAttribute", "left", "right", "top", "bottom", "leading", "trailing",
        "width", "height", "centerX", "centerY", "baseline"};
    const int index = static_cast<int>(attribute);
    return QString::fromLatin1(index >= 0 && index <= 11 ? names[index] : "?");
}

// Gives "QWidget(box)" for a widget with an object name and the address in its place for one
// without. A null item, such as the second item of a size constraint, gives "nil".
QString itemName(const QWidget* item)
{
    if (!item)
        return QStringLiteral("nil");
    const QString name = item->objectName();
    return QString::fromLatin1(item->metaObject()->className())
        + (name.isEmpty() ? QString::asprintf("(%p)", static_cast<const void*>(item)) : QLatin1Char('(') + name + QLatin1Char(')'));
}

// A width of 120 on a widget named box reads "(QWidget(box).width == nil.notAnAttribute * 1 +
// 120)"; an empty list reads "()".
QString describe(const QList<ZRLayoutConstraint*>& constraints)
{
    QStringList lines;
    for (const ZRLayoutConstraint* c : constraints) {
        lines << QStringLiteral("%1.%2 == %3.%4 * %5 + %6")
                     .arg(itemName(c->firstItem()), attributeName(c->firstAttribute()), itemName(c->secondItem()),
                         attributeName(c->secondAttribute()))
                     .arg(c->multiplier())
                     .arg(c->constant());
    }
    return QLatin1Char('(') + lines.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// Adopts the widgets that have another parent, then raises every one, so children missing from the
// list end up below those in it.
void setSubviews(QWidget* view, const QList<QWidget*>& ordered)
{
    for (QWidget* subview : ordered) {
        if (subview->parentWidget() != view) {
            // Must be read before setParent, which hides the widget itself. The attribute tells a
            // widget hidden on purpose, which stays hidden, from one that was never shown, which
            // is shown now.
            const bool keptHidden = subview->isHidden() && subview->testAttribute(Qt::WA_WState_ExplicitShowHide);
            subview->setParent(view);
            if (!keptHidden)
                subview->show();
        }
    }
    // Raising each in turn leaves the parent's children in the list's order.
    for (QWidget* subview : ordered)
        subview->raise();
}

void insertSubview(QWidget* view, QWidget* subview, QWidget* sibling, bool after)
{
    if (!view || !subview || subview == view || subview == sibling)
        return;
    QList<QWidget*> list = subviews(view);
    // The subview is taken out before the sibling's index is looked up, so the index fits the
    // shortened list. Moving A after B in [A, B, C] leaves [B, C], finds B at 0 and inserts at 1:
    // [B, A, C].
    list.removeAll(subview);
    const qsizetype index = sibling ? list.indexOf(sibling) : -1;
    if (after) {
        if (index < 0 || index == list.size() - 1)
            list.append(subview);
        else
            list.insert(index + 1, subview);
    } else {
        // At the sibling's own index, so the view lands right before it.
        list.insert(index < 0 ? 0 : index, subview);
    }
    setSubviews(view, list);
}

// The size is in the view's units: 100 × 50 at ratio 2 gives 200 × 100 pixels, and a painter on
// the image still works in view coordinates. The fill is needed because a new QImage holds
// undefined pixels.
QImage blankImage(const QWidget* view, const QSize& size)
{
    const qreal ratio = view->devicePixelRatioF();
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    return image;
}

// Applies a pending layout now, since a window that has not been shown may not have placed its
// children yet.
void activateLayouts(QWidget* window)
{
    if (QLayout* layout = window->layout())
        layout->activate();
}

bool fontFamilyInstalled(const QString& family)
{
    const QStringList families = QFontDatabase::families();
    return std::any_of(families.begin(), families.end(),
        [&](const QString& installed) { return installed.compare(family, Qt::CaseInsensitive) == 0; });
}

// Parents are changed before their children. A child that inherits its font has then already taken
// the new family and fails the test, so only children with a family of their own get an explicit
// font.
void replaceFontIn(QWidget* view, const QString& resolvedOldFamily, const QString& newFamily)
{
    // Compares the family actually used for drawing, not the requested name, which may be an alias
    // or have been substituted.
    if (QFontInfo(view->font()).family() == resolvedOldFamily) {
        QFont font = view->font();
        font.setFamily(newFamily);
        view->setFont(font);
    }
    for (QWidget* child : view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        replaceFontIn(child, resolvedOldFamily, newFamily);
}

} // namespace

void scrollToTop(QWidget* view)
{
    scrollToEdge(view, false);
}

void scrollToBottom(QWidget* view)
{
    scrollToEdge(view, true);
}

QRectF backingAlignedRect(const QRectF& rect, qreal devicePixelRatio, ZRPixelAlignment alignment)
{
    // A ratio of 0 or less counts as 1, which also keeps alignSide from dividing by zero.
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const auto [x, width] = alignSide(rect.x(), rect.width(), ratio, alignment);
    const auto [y, height] = alignSide(rect.y(), rect.height(), ratio, alignment);
    return {x, y, width, height};
}

QRectF pixelAlignedRect(const QWidget* view, const QRectF& rect, ZRPixelAlignment alignment)
{
    const qreal ratio = view ? view->devicePixelRatioF() : 1.0;
    if (rect.width() > 0 && rect.height() > 0)
        return backingAlignedRect(rect, ratio, alignment);
    // alignSide answers length 0 for an empty side, so the small length is what triggers its
    // one-pixel minimum. At ratio 2, x 5 and width 0 become 10 and 10.2, both round to 10, and the
    // result is one pixel, 0.5 wide.
    QRectF retry = rect;
    if (retry.width() <= 0)
        retry.setWidth(0.1);
    if (retry.height() <= 0)
        retry.setHeight(0.1);
    // The answer is in the view's own coordinates already: no conversion.
    return backingAlignedRect(retry, ratio, alignment);
}

ZRLayoutConstraint* addEdgeConstraint(QWidget* view, ZRLayoutAttribute attribute, QWidget* subview)
{
    if (!view || !subview)
        return nullptr;
    // The subview is the first item but the view holds the constraint, so it is found through
    // constraintsOf(view).
    auto* constraint = new ZRLayoutConstraint(subview, attribute, view, attribute, 1.0, 0.0);
    ZRLayoutConstraint::add(view, constraint);
    return constraint;
}

void addSubviewConstrainedToSuperviewEdges(QWidget* view, QWidget* subview)
{
    if (!view || !subview)
        return;
    // setParent hides a widget, hence the show. A subview already in place keeps its visibility.
    if (subview->parentWidget() != view) {
        subview->setParent(view);
        subview->show();
    }
    for (ZRLayoutAttribute edge :
        {ZRLayoutAttribute::Left, ZRLayoutAttribute::Right, ZRLayoutAttribute::Top, ZRLayoutAttribute::Bottom})
        addEdgeConstraint(view, edge, subview);
}

ZRLayoutConstraint* addSizeConstraint(QWidget* view, ZRLayoutAttribute widthOrHeight, qreal constant)
{
    if (!view || (widthOrHeight != ZRLayoutAttribute::Width && widthOrHeight != ZRLayoutAttribute::Height))
        return nullptr;
    // The view is both first item and holder, which is the form widthConstraint and
    // heightConstraint look for, so such a view can be collapsed and shown again.
    auto* constraint
        = new ZRLayoutConstraint(view, widthOrHeight, nullptr, ZRLayoutAttribute::NotAnAttribute, 1.0, constant);
    ZRLayoutConstraint::add(view, constraint);
    return constraint;
}

ZRLayoutConstraint* constraintWithSelfAsFirstItem(const QWidget* view, ZRLayoutAttribute attribute)
{
    for (ZRLayoutConstraint* constraint : ZRLayoutConstraint::constraintsOf(view)) {
        // The second item is not looked at, so a width tied to another view matches as well.
        if (constraint->firstItem() == view && constraint->firstAttribute() == attribute)
            return constraint;
    }
    return nullptr;
}

ZRLayoutConstraint* widthConstraint(const QWidget* view)
{
    return constraintWithSelfAsFirstItem(view, ZRLayoutAttribute::Width);
}

ZRLayoutConstraint* heightConstraint(const QWidget* view)
{
    return constraintWithSelfAsFirstItem(view, ZRLayoutAttribute::Height);
}

QWidget* sharedAncestor(const QWidget* a, const QWidget* b)
{
    if (!a || !b)
        return nullptr;
    for (const QWidget* candidate = a; candidate; candidate = candidate->parentWidget()) {
        // The equality test is needed because a widget is not its own ancestor: with `a` inside
        // `b` the answer is `b`. isAncestorOf does not look past a window, so a view and one in a
        // child dialog share nothing.
        if (candidate == b || candidate->isAncestorOf(b))
            return const_cast<QWidget*>(candidate);
    }
    return nullptr;
}

std::optional<QList<ZRLayoutConstraint*>> horizontalConstraintsWithView(const QWidget* view, const QWidget* other)
{
    return constraintsBetween(view, other, &isHorizontalLayoutAttribute, false);
}

std::optional<QList<ZRLayoutConstraint*>> verticalConstraintsWithView(const QWidget* view, const QWidget* other)
{
    return constraintsBetween(view, other, &isVerticalLayoutAttribute, false);
}

ZRLayoutConstraint* horizontalConstraintWithView(const QWidget* view, const QWidget* other)
{
    const auto found = constraintsBetween(view, other, &isHorizontalLayoutAttribute, true);
    // No shared ancestor and no match both answer null here.
    return found && !found->isEmpty() ? found->first() : nullptr;
}

ZRLayoutConstraint* verticalConstraintWithView(const QWidget* view, const QWidget* other)
{
    const auto found = constraintsBetween(view, other, &isVerticalLayoutAttribute, true);
    return found && !found->isEmpty() ? found->first() : nullptr;
}

void hideSetHeightToZero(QWidget* view, bool animated)
{
    collapse(view, heightConstraint(view), animated);
}

void hideSetWidthToZero(QWidget* view, bool animated)
{
    collapse(view, widthConstraint(view), animated);
}

void showSetHeightTo(QWidget* view, qreal height, bool animated)
{
    expand(view, heightConstraint(view), height, animated);
}

void showSetWidthTo(QWidget* view, qreal width, bool animated)
{
    expand(view, widthConstraint(view), width, animated);
}

double sumOfConstraintConstants(const QList<ZRLayoutConstraint*>& constraints)
{
    double sum = 0;
    for (const ZRLayoutConstraint* constraint : constraints)
        sum += constraint->constant();
    // The description goes in last, so a percent sign in an object name is not taken for a place
    // marker.
    ZRLogSystem(QStringLiteral("Sum of %1 constraints is %2: %3")
                    .arg(constraints.size())
                    .arg(sum, 0, 'f', 6)
                    .arg(describe(constraints)));
    return sum;
}

QList<QWidget*> subviews(const QWidget* view)
{
    QList<QWidget*> list;
    if (!view)
        return list;
    // Qt keeps child widgets in stacking order and raise() moves one to the end, which is what
    // setSubviews relies on.
    for (QObject* child : view->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && !widget->isWindow())
            list.append(widget);
    }
    return list;
}

void insertSubviewAfter(QWidget* view, QWidget* subview, QWidget* sibling)
{
    insertSubview(view, subview, sibling, true);
}

void insertSubviewBefore(QWidget* view, QWidget* subview, QWidget* sibling)
{
    insertSubview(view, subview, sibling, false);
}

void drawSubviewsInRect(const QWidget* view, QPainter& painter, const QRectF& rect)
{
    for (QWidget* subview : subviews(view)) {
        // isHidden rather than a visibility test, so subviews of a window that is not on screen
        // are still drawn.
        if (subview->isHidden())
            continue;
        const QRectF frame = subview->geometry();
        if (!frame.intersects(rect))
            continue;
        // The part to draw in the subview's own coordinates: frame (20, 10, 100 × 50) and rect (0,
        // 0, 50 × 50) meet in 30 × 40, which becomes (0, 0, 30 × 40).
        const QRectF local = (rect & frame).translated(-frame.topLeft());
        painter.save();
        painter.translate(frame.topLeft());
        // The empty flags leave out the children, which the recursion draws next; with
        // DrawChildren they would be painted twice.
        subview->render(&painter, QPoint(), QRegion(local.toAlignedRect()), QWidget::RenderFlags());
        drawSubviewsInRect(subview, painter, local);
        painter.restore();
    }
}

void drawSubviews(const QWidget* view, QPainter& painter)
{
    drawSubviewsInRect(view, painter, QRectF(view->rect()));
}

QImage imageWithSubviews(const QWidget* view)
{
    if (!view || view->rect().isEmpty())
        return {};
    QImage image = blankImage(view, view->size());
    QPainter painter(&image);
    drawSubviews(view, painter);
    return image;
}

QImage imageWithViewAndSubviews(const QWidget* view)
{
    if (!view || view->rect().isEmpty())
        return {};
    // Widgets count down from the top, so the first 2048 rows are the top part.
    const QRect area(0, 0, std::min(view->width(), maximumImageSide), std::min(view->height(), maximumImageSide));
    // The limit counts view units, not pixels: a view 3000 × 1000 gives 2048 × 1000, which at
    // ratio 2 is 4096 × 2000 pixels.
    QImage image = blankImage(view, area.size());
    QPainter painter(&image);
    // The view and the tree below it in one pass: what drawing the view and
    // then drawSubviewsInRect would give, without a painter set up per widget.
    const_cast<QWidget*>(view)->render(
        &painter, QPoint(), QRegion(area), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return image;
}

QImage screenshot(QWidget* view)
{
    if (!view)
        return {};
    return view->grab(view->rect()).toImage();
}

QImage imageRep(QWidget* view)
{
    if (!view || view->rect().isEmpty())
        return {};
    // Drawing into a bitmap needs no mapped window: a hidden window is drawn
    // where it is and never shown.
    activateLayouts(view->window());
    QImage image = blankImage(view, view->size());
    QPainter painter(&image);
    // An empty region stands for the whole widget.
    view->render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return image;
}

// With top 100, height 50 and delta 20, fixedTop gives top 100 and height 70; otherwise top 80 and
// height 70, as y grows downwards and setTop moves that edge alone. A negative delta shrinks the
// view.
void addFrameHeight(QWidget* view, int delta, bool fixedTop)
{
    if (!view)
        return;
    QRect frame = view->geometry();
    if (fixedTop)
        frame.setHeight(frame.height() + delta);
    else
        frame.setTop(frame.top() - delta);
    view->setGeometry(frame);
}

void drawBoundsInRedForDebugging(const QWidget* view, QPainter& painter)
{
    if (!view)
        return;
    painter.save();
    painter.setPen(QPen(Qt::red, 1));
    painter.setBrush(Qt::NoBrush);
    // Half a unit in, the one-wide pen lies wholly inside the bounds: a 100 × 50 view is stroked
    // from (0.5, 0.5) to (99.5, 49.5).
    const QRectF bounds = QRectF(view->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRect(bounds);
    painter.drawLine(bounds.topLeft(), bounds.bottomRight());
    painter.drawLine(bounds.bottomLeft(), bounds.topRight());
    painter.restore();
}

QWidget* insertVibrancyView(QWidget*, int)
{
    return nullptr;
}

QWidget* insertVibrancySubview(QWidget*, int)
{
    return nullptr;
}

void replaceFont(QWidget* view, const QString& oldFamily, const QString& newFamily)
{
    // Without this check Qt would resolve a missing family to a fallback, and views that really
    // use the fallback would be changed.
    if (!view || !fontFamilyInstalled(oldFamily))
        return;
    replaceFontIn(view, QFontInfo(QFont(oldFamily, 10)).family(), newFamily);
}

void stopNotifyingObserver(const QWidget* view, const void* observer)
{
    if (!view || !observer)
        return;
    ZRNotificationCenter::defaultCenter().removeObserver(observer, QString(), ZRObjectReference::variant(view));
}

} // namespace zr::views
