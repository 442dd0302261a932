/*
 * Renders a 300 by 24 labelled bar into an image and probes single pixels, which pins where each
 * side, the splitter and the rounded ends fall. Another test checks the widths and colours that
 * awakeFromLayout leaves behind, both for colours set beforehand and for none. The last test
 * compares the standard shadows with the Qt effects they make, whose vertical offset has the
 * opposite sign.
 */
#include "ZRFoundation/views/drawing/ZRLabeledBackgroundView.h"

#include "ZRFoundation/foundation/ColorExtensions.h"
#include "tests/support/TestSupport.h"

#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

QImage renderedLabeledBar(ZRLabeledBackgroundView& view)
{
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren alone leaves out the window background, so pixels the view does not paint stay
    // transparent and the alpha checks at the corners can see the rounding.
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

TEST(LabeledBackgroundView, FromALayoutTheLabelSideIs90AndTheColoursDefault)
{
    ZRLabeledBackgroundView view;
    view.resize(300, 24);
    // This 40 does not survive loading: awakeFromLayout puts the left side at 90, which leaves 300
    // - 90 = 210 for the right.
    view.setLeftSideWidth(40);
    view.setRightSideBackgroundColor(Qt::green);
    view.awakeFromLayout();
    EXPECT_EQ(view.leftSideWidth(), 90.0);
    EXPECT_EQ(view.rightSideWidth(), 210.0);
    EXPECT_EQ(view.leftSideBackgroundColor(), zr::accentedHighlightColor());
    EXPECT_EQ(view.rightSideBackgroundColor(), QColor(Qt::green)) << "a colour set before loading stays";
    EXPECT_EQ(view.splitterBackgroundColor(), QColor(Qt::white));

    ZRLabeledBackgroundView plain;
    plain.awakeFromLayout();
    EXPECT_EQ(plain.rightSideBackgroundColor(), QColor::fromRgbF(0.88f, 0.88f, 0.88f));
}

TEST(LabeledBackgroundView, DrawsTwoSidesASplitterAndRoundedEnds)
{
    ZRLabeledBackgroundView view;
    view.resize(300, 24);
    view.setLeftSideBackgroundColor(Qt::blue);
    view.setRightSideBackgroundColor(Qt::green);
    view.setSplitterBackgroundColor(Qt::red);
    view.awakeFromLayout();
    const QImage bar = renderedLabeledBar(view);
    EXPECT_EQ(bar.pixelColor(45, 12), QColor(Qt::blue));
    EXPECT_EQ(bar.pixelColor(89, 12), QColor(Qt::blue));
    EXPECT_EQ(bar.pixelColor(90, 12), QColor(Qt::red)) << "the splitter is the column from 90 to 91";
    EXPECT_EQ(bar.pixelColor(91, 12), QColor(Qt::green));
    EXPECT_EQ(bar.pixelColor(91, 0), QColor(Qt::green)) << "the right side covers the left side's rounding";
    EXPECT_EQ(bar.pixelColor(299, 12), QColor(Qt::green));
    EXPECT_EQ(bar.pixelColor(0, 0).alpha(), 0) << "rounded at the left end";
    EXPECT_EQ(bar.pixelColor(299, 0).alpha(), 0) << "rounded at the right end";
    EXPECT_EQ(bar.pixelColor(299, 23).alpha(), 0);
}

TEST(DropShadows, StandardShadowsAndTheirEffects)
{
    const struct {
        ZRShadow shadow;
        QColor color;
    } cases[] = {
        {ZRShadow::lightDropShadow(), QColor::fromRgbF(1, 1, 1, 0.8f)},
        {ZRShadow::darkDropShadow(), QColor::fromRgbF(0, 0, 0, 0.8f)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.shadow.color, c.color);
        // The shadow counts y upwards, so -1 means below; the effect made from it counts y
        // downwards and holds +1.
        EXPECT_EQ(c.shadow.offset, QPointF(0, -1));
        EXPECT_EQ(c.shadow.blurRadius, 1.0);
        QObject owner;
        QGraphicsDropShadowEffect* effect = c.shadow.makeEffect(&owner);
        EXPECT_EQ(effect->offset(), QPointF(0, 1)) << "one point below on screen";
        EXPECT_EQ(effect->color(), c.color);
        EXPECT_EQ(effect->blurRadius(), 1.0);
    }
    const ZRShadow made = ZRShadow::shadowWithColor(Qt::red, QPointF(2, 3), 4);
    // Only y changes sign: (2, 3) becomes (2, -3).
    EXPECT_EQ(made.widgetOffset(), QPointF(2, -3));
}
