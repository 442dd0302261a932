#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <optional>

// Layout attributes, numbered as stored layouts number them.
enum class ZRLayoutAttribute {
    NotAnAttribute = 0,
    Left = 1,
    Right = 2,
    Top = 3,
    Bottom = 4,
    Leading = 5,
    Trailing = 6,
    Width = 7,
    Height = 8,
    CenterX = 9,
    CenterY = 10,
    Baseline = 11,
};

bool isHorizontalLayoutAttribute(ZRLayoutAttribute attribute);
bool isVerticalLayoutAttribute(ZRLayoutAttribute attribute);

// One relation between two views' attributes: first.attribute = second.attribute
// × multiplier + constant, held by a view (the nearest view holding both). Qt's
// layouts do the placing; a relation is applied only where a layout can carry
// it: a width or height of one view (no second item) becomes the view's fixed
// width or height, and a view with its four edges held equal to its holder's
// fills the holder through a layout without margins. Other relations are kept
// for the searches of zr::views (horizontalConstraintWithView and the rest).
class ZRLayoutConstraint : public QObject {
    Q_OBJECT
    Q_PROPERTY(qreal constant READ constant WRITE setConstant)
public:
    ZRLayoutConstraint(QWidget* firstItem, ZRLayoutAttribute firstAttribute, QWidget* secondItem,
        ZRLayoutAttribute secondAttribute, qreal multiplier, qreal constant);

    QWidget* firstItem() const { return m_firstItem.data(); }
    ZRLayoutAttribute firstAttribute() const { return m_firstAttribute; }
    QWidget* secondItem() const { return m_secondItem.data(); }
    ZRLayoutAttribute secondAttribute() const { return m_secondAttribute; }
    qreal multiplier() const { return m_multiplier; }
    qreal constant() const { return m_constant; }
    // Applies the new constant at once where the constraint is applied.
    void setConstant(qreal constant);

    // The view holding the constraint; null before it is added.
    QWidget* holder() const;

    // Adds the constraint to the view (which takes it over and applies it).
    static void add(QWidget* holder, ZRLayoutConstraint* constraint);
    // The view's own constraints, in the order they were added.
    static QList<ZRLayoutConstraint*> constraintsOf(const QWidget* holder);

private:
    void apply();

    QPointer<QWidget> m_firstItem;
    ZRLayoutAttribute m_firstAttribute;
    QPointer<QWidget> m_secondItem;
    ZRLayoutAttribute m_secondAttribute;
    qreal m_multiplier;
    qreal m_constant;
};
