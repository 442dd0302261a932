/*
 * Checks rectangle helpers, text measuring, text lookup and modifier bits against fixed expected
 * values. The geometry and modifier cases run from tables. The text measurer and the installed
 * translators are shared by the whole process, so a test that replaces one puts the former
 * behaviour back before it ends.
 */
#include "platform/ui/ZRGeometry.h"
#include "platform/ui/ZRModifierState.h"
#include "platform/ui/ZRTextMeasurer.h"
#include "platform/ui/ZRTexts.h"

#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

using namespace zr::ui;

TEST(Geometry, IntegralRectRoundsOutward)
{
    // Left and top edges round down, right and bottom edges round up. In the second case the right
    // edge 4.3 becomes 5 and the bottom 2.9 becomes 3, hence 4 by 1 from (1, 2).
    const struct {
        QRectF in, out;
    } cases[] = {
        {QRectF(0.5, 0.5, 10, 10), QRectF(0, 0, 11, 11)},
        {QRectF(1.2, 2.7, 3.1, 0.2), QRectF(1, 2, 4, 1)},
        {QRectF(-0.5, -1.5, 1, 1), QRectF(-1, -2, 2, 2)},
        {QRectF(3, 4, 5, 6), QRectF(3, 4, 5, 6)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(integralRect(c.in), c.out) << c.in.x() << "," << c.in.y();
    // Rounding would turn this strip of no width into one 1 wide and 5 high.
    EXPECT_EQ(integralRect(QRectF(1.5, 1.5, 0, 4)), QRectF(1.5, 1.5, 0, 4)) << "an empty rectangle stays";
}

TEST(Geometry, InsetDivideAndHalfPoints)
{
    // An inset applies to both sides, so the width is 100 - 2 * 2 = 96; negative values grow the
    // rectangle.
    EXPECT_EQ(insetRect(QRectF(0, 0, 100, 20), 2, 1), QRectF(2, 1, 96, 18));
    EXPECT_EQ(insetRect(QRectF(10, 10, 4, 4), -1, -2), QRectF(9, 8, 6, 8));

    const QRectF r(10, 20, 100, 40);
    // The amount is clamped to the side being cut: 500 takes all 100 and leaves an empty remainder
    // at x 110, while -5 gives an empty slice and leaves the whole.
    const struct {
        ZRRectEdge edge;
        qreal amount;
        QRectF slice, remainder;
    } cases[] = {
        {ZRRectEdge::MinX, 30, QRectF(10, 20, 30, 40), QRectF(40, 20, 70, 40)},
        {ZRRectEdge::MaxX, 30, QRectF(80, 20, 30, 40), QRectF(10, 20, 70, 40)},
        {ZRRectEdge::MinY, 10, QRectF(10, 20, 100, 10), QRectF(10, 30, 100, 30)},
        {ZRRectEdge::MaxY, 10, QRectF(10, 50, 100, 10), QRectF(10, 20, 100, 30)},
        {ZRRectEdge::MinX, 500, QRectF(10, 20, 100, 40), QRectF(110, 20, 0, 40)},
        {ZRRectEdge::MinY, -5, QRectF(10, 20, 100, 0), QRectF(10, 20, 100, 40)},
    };
    for (const auto& c : cases) {
        const auto [slice, remainder] = divideRect(r, c.amount, c.edge);
        EXPECT_EQ(slice, c.slice) << int(c.edge) << " " << c.amount;
        EXPECT_EQ(remainder, c.remainder) << int(c.edge) << " " << c.amount;
    }
    // The result is the floor plus one half: -0.2 gives -1 + 0.5, where dropping the fraction
    // would give 0.5.
    EXPECT_EQ(halfPointSnapped(3.0), 3.5);
    EXPECT_EQ(halfPointSnapped(3.9), 3.5);
    EXPECT_EQ(halfPointSnapped(-0.2), -0.5);
}

TEST(TextMeasurer, FixedMetricsReplaceTheFontsAndCanBePutBack)
{
    const QFont font(QStringLiteral("DejaVu Sans"), 12);
    const QSizeF real = textMeasurer().sizeOfText(QStringLiteral("Tomely"), font);
    EXPECT_GT(real.width(), 0);
    setTextMeasurer(std::make_shared<ZRFixedTextMeasurer>(7, 15));
    // Six characters at 7 each make 42, whatever the font.
    EXPECT_EQ(textMeasurer().sizeOfText(QStringLiteral("Tomely"), font), QSizeF(42, 15));
    EXPECT_EQ(textMeasurer().lineHeight(font), 15);
    setTextMeasurer(nullptr);
    EXPECT_EQ(textMeasurer().sizeOfText(QStringLiteral("Tomely"), font), real);
}

namespace {

class GermanTranslator : public QTranslator {
public:
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        if (QByteArray(context) == "Tomely" && QByteArray(source) == "Contact Support")
            return QStringLiteral("Support kontaktieren");
        // A null string means no translation, so the lookup falls back to the source text, as for
        // OK below.
        return {};
    }
    // A QTranslator without a loaded catalogue counts as empty, and installTranslator returns
    // false for it; this one answers from code.
    bool isEmpty() const override { return false; }
};

} // namespace

TEST(Texts, TheEnglishTextIsTheKeyAndShowsWithoutATranslation)
{
    EXPECT_EQ(localized("Contact Support"), QStringLiteral("Contact Support"));
    GermanTranslator translator;
    QCoreApplication::installTranslator(&translator);
    EXPECT_EQ(localized("Contact Support"), QStringLiteral("Support kontaktieren"));
    EXPECT_EQ(localized("OK"), QStringLiteral("OK"));
    QCoreApplication::removeTranslator(&translator);
}

TEST(ModifierState, OptionIsAltAndCommandIsSuper)
{
    // Combined modifiers are the bitwise or of their flags: Alt, Meta and Shift give 0x1A0000.
    const struct {
        Qt::KeyboardModifiers modifiers;
        std::uint32_t flags;
    } cases[] = {
        {Qt::NoModifier, 0},
        {Qt::ShiftModifier, 1u << 17},
        {Qt::ControlModifier, 1u << 18},
        {Qt::AltModifier, 1u << 19},
        {Qt::MetaModifier, 1u << 20},
        {Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier, (1u << 19) | (1u << 20) | (1u << 17)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(modifierFlags(c.modifiers), c.flags) << c.modifiers.toInt();
}
