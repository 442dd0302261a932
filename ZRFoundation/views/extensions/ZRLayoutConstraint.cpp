/*
 * Stores relations between widgets as child objects of the widget that holds them, and carries out
 * the two kinds Qt can express directly. Adding a constraint sets its parent and then applies it;
 * changing the constant applies it again. The child list doubles as the record of constraints, so
 * applying an edge looks through its siblings to see whether all four edges are present.
 */
#include "ZRFoundation/views/extensions/ZRLayoutConstraint.h"

#include <QGridLayout>

#include <cmath>

namespace {

// The layout through which edge constraints make a subview fill its holder.
const char* const edgeLayoutName = "zr-edge-layout";

// Matches one exact form: subview first, holder second, the same attribute on both, multiplier 1
// and constant 0. Leading and Trailing do not stand in for Left and Right.
bool isEdgeToHolder(const ZRLayoutConstraint* constraint, const QWidget* holder, const QWidget* subview,
    ZRLayoutAttribute attribute)
{
    return constraint->firstItem() == subview && constraint->secondItem() == holder
        && constraint->firstAttribute() == attribute && constraint->secondAttribute() == attribute
        && constraint->multiplier() == 1.0 && constraint->constant() == 0.0;
}

} // namespace

// Width, Height and NotAnAttribute are neither horizontal nor vertical here.
bool isHorizontalLayoutAttribute(ZRLayoutAttribute attribute)
{
    switch (attribute) {
    case ZRLayoutAttribute::Left:
    case ZRLayoutAttribute::Right:
    case ZRLayoutAttribute::Leading:
    case ZRLayoutAttribute::Trailing:
    case ZRLayoutAttribute::CenterX:
        return true;
    default:
        return false;
    }
}

bool isVerticalLayoutAttribute(ZRLayoutAttribute attribute)
{
    switch (attribute) {
    case ZRLayoutAttribute::Top:
    case ZRLayoutAttribute::Bottom:
    case ZRLayoutAttribute::CenterY:
    case ZRLayoutAttribute::Baseline:
        return true;
    default:
        return false;
    }
}

ZRLayoutConstraint::ZRLayoutConstraint(QWidget* firstItem, ZRLayoutAttribute firstAttribute, QWidget* secondItem,
    ZRLayoutAttribute secondAttribute, qreal multiplier, qreal constant)
    : m_firstItem(firstItem)
    , m_firstAttribute(firstAttribute)
    , m_secondItem(secondItem)
    , m_secondAttribute(secondAttribute)
    , m_multiplier(multiplier)
    , m_constant(constant)
{
}

void ZRLayoutConstraint::setConstant(qreal constant)
{
    m_constant = constant;
    apply();
}

QWidget* ZRLayoutConstraint::holder() const
{
    return qobject_cast<QWidget*>(parent());
}

void ZRLayoutConstraint::add(QWidget* holder, ZRLayoutConstraint* constraint)
{
    if (!holder || !constraint)
        return;
    // Parenting comes first because apply finds the holder through parent(). It also hands over
    // ownership, so the constraint is deleted with its holder.
    constraint->setParent(holder);
    constraint->apply();
}

QList<ZRLayoutConstraint*> ZRLayoutConstraint::constraintsOf(const QWidget* holder)
{
    if (!holder)
        return {};
    return holder->findChildren<ZRLayoutConstraint*>(Qt::FindDirectChildrenOnly);
}

void ZRLayoutConstraint::apply()
{
    QWidget* holderView = holder();
    QWidget* first = firstItem();
    if (!holderView || !first)
        return;
    // The item pointer also turns null when the second view is destroyed; the attribute test keeps
    // such a relation from being taken for a fixed length.
    if (!m_secondItem && m_secondAttribute == ZRLayoutAttribute::NotAnAttribute) {
        // Rounds to whole pixels and stops at 0: 21.5 gives 22, -3 gives 0.
        const int length = std::max(0, static_cast<int>(std::lround(m_constant)));
        if (m_firstAttribute == ZRLayoutAttribute::Width)
            first->setFixedWidth(length);
        else if (m_firstAttribute == ZRLayoutAttribute::Height)
            first->setFixedHeight(length);
        return;
    }
    if (m_secondItem != holderView || first->parentWidget() != holderView)
        return;
    // Four edges held to the holder's: the subview fills it.
    const QList<ZRLayoutConstraint*> held = constraintsOf(holderView);
    // Edges may be added in any order: the first three stop here, and the one that completes the
    // set goes on.
    for (ZRLayoutAttribute edge : {ZRLayoutAttribute::Left, ZRLayoutAttribute::Right, ZRLayoutAttribute::Top,
             ZRLayoutAttribute::Bottom}) {
        if (std::none_of(held.begin(), held.end(),
                [&](const ZRLayoutConstraint* c) { return isEdgeToHolder(c, holderView, first, edge); }))
            return;
    }
    auto* layout = qobject_cast<QGridLayout*>(holderView->layout());
    if (!layout) {
        if (holderView->layout())
            return; // another layout places the holder's subviews
        layout = new QGridLayout(holderView);
        layout->setObjectName(QString::fromLatin1(edgeLayoutName));
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    // The name tells this grid from one set up by other code. The index test keeps a repeated
    // apply from adding the view twice.
    if (layout->objectName() != QLatin1String(edgeLayoutName) || layout->indexOf(first) >= 0)
        return;
    // Subviews filling the same holder share this one cell and so overlap, each at full size.
    layout->addWidget(first, 0, 0);
}
