/*
 * Follows a name through the avatar generator: to an acronym, from the acronym to a colour and a
 * font size that fits, and from those to a square or round image. The text tests work on strings
 * and colours alone, while the drawing tests count light pixels in chosen strips of the image. The
 * font size is also compared with a plain search written out here. The last test covers the form
 * that delivers its image through a callback on another thread.
 */
#include "ZRFoundation/views/drawing/ZRStringAvatarGenerator.h"

#include "tests/support/TestSupport.h"

#include <QFontMetricsF>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace {

QColor avatarRgb(int r, int g, int b)
{
    return QColor::fromRgbF(r / 255.0f, g / 255.0f, b / 255.0f);
}

// Each channel may differ by less than one 8-bit step (about 0.0039). Alpha is compared too, so a
// translucent black does not pass for an opaque one.
bool avatarColorsClose(const QColor& a, const QColor& b)
{
    return std::abs(a.redF() - b.redF()) < 0.003 && std::abs(a.greenF() - b.greenF()) < 0.003
        && std::abs(a.blueF() - b.blueF()) < 0.003 && std::abs(a.alphaF() - b.alphaF()) < 0.003;
}

// Pixels clearly lighter than the avatar's colour: the white text over it.
int whitishPixels(const QImage& image, const QColor& background)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Transparent pixels are left out, since they hold no text. The three channels are
            // summed, so a pixel counts when it is on average more than 30 levels per channel
            // lighter than the background.
            const QColor c = image.pixelColor(x, y);
            count += c.alpha() > 0
                && (c.red() + c.green() + c.blue()) - (background.red() + background.green() + background.blue()) > 90;
        }
    return count;
}

} // namespace

TEST(StringAvatars, AcronymsOfNames)
{
    // The rows cover one rule each: a single word gives its first two letters, but short or
    // mixed-case words keep more; small words such as "of" and "the" are skipped unless they stand
    // alone; a colon ends the name, so "Science: Advances" gives "Sc"; a hyphen splits a word, so
    // "x-ray" gives X and R. Capitals inside a word are kept, as in "PubMed" to "PM", and no
    // result here is longer than five characters.
    const struct {
        const char* name;
        const char* acronym;
    } cases[] = {
        {"Nature", "Na"},
        {"PubMed", "PM"},
        {"Cell", "Cell"},
        {"arXiv", "ArXiv"},
        {"Journal of Biology", "JB"},
        {"The Journal of Chemistry", "JC"},
        {"Science: Advances", "Sc"},
        {"ACM Digital Library", "ACMDL"},
        {"IEEE Transactions on Pattern Analysis", "IEEET"},
        {"PLoS ONE", "P ONE"},
        {"the of and", ""},
        {"x-ray  &  optics", "XRO"},
        {"of", "Of"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZRStringAvatarGenerator::acronymForString(QString::fromUtf8(c.name)), QString::fromUtf8(c.acronym))
            << c.name;
    EXPECT_TRUE(ZRStringAvatarGenerator::acronymForString(QString()).isNull());
    EXPECT_TRUE(ZRStringAvatarGenerator::acronymForString(QStringLiteral("")).isNull());
    // An empty and a null QString compare equal, so the table cannot tell them apart. A name made
    // only of small words must give an empty acronym that is not null, while null or empty input
    // gives null.
    EXPECT_FALSE(ZRStringAvatarGenerator::acronymForString(QStringLiteral("the of and")).isNull());
}

// The colour is folded from left to right, each letter averaged with the result so far, so order
// matters. For "ABC" the red is (0 + 175) / 4 + 146 / 2 = 116.75 and the blue (180 + 102) / 4 + 70
// / 2 = 105.5, on a scale of 255.
TEST(StringAvatars, ColoursFollowTheLettersAsARunningMean)
{
    EXPECT_TRUE(avatarColorsClose(ZRStringAvatarGenerator::colorForString("A"), avatarRgb(0, 0, 180)));
    EXPECT_TRUE(avatarColorsClose(ZRStringAvatarGenerator::colorForString("JB"), avatarRgb(115, 16, 107)));
    // The last letter weighs a half: ABC = ((A + B) / 2 + C) / 2.
    EXPECT_TRUE(avatarColorsClose(ZRStringAvatarGenerator::colorForString("ABC"),
        QColor::fromRgbF((0 + 175) / 4.0f / 255 + 146 / 2.0f / 255, (0 + 13) / 4.0f / 255 + 248 / 2.0f / 255,
            (180 + 102) / 4.0f / 255 + 70 / 2.0f / 255)));
    // Black is the entry of the letter q itself. Characters outside a to z, such as the accented
    // letter and the digit below, get the grey of 204 instead.
    EXPECT_TRUE(avatarColorsClose(ZRStringAvatarGenerator::colorForLetter("q"), avatarRgb(0, 0, 0)));
    EXPECT_TRUE(avatarColorsClose(ZRStringAvatarGenerator::colorForLetter("z"), avatarRgb(63, 25, 12)));
    EXPECT_TRUE(avatarColorsClose(ZRStringAvatarGenerator::colorForLetter(zr::test::u("é")), avatarRgb(204, 204, 204)));
    EXPECT_TRUE(avatarColorsClose(ZRStringAvatarGenerator::colorForLetter("7"), avatarRgb(204, 204, 204)));
    // Null and empty strings take different colours: a black of 15 % opacity for null, an opaque
    // light grey for empty.
    EXPECT_TRUE(avatarColorsClose(ZRStringAvatarGenerator::colorForString(QString()), QColor::fromRgbF(0, 0, 0, 0.15f)));
    EXPECT_EQ(ZRStringAvatarGenerator::colorForString(QStringLiteral("")), QColor(Qt::lightGray));
}

TEST(StringAvatars, SquareAvatarOfAnEngineShrinksItsTextToFit)
{
    const QString fontName = QString::fromLatin1(ZRStringAvatarGenerator::squareFontName);
    // The search starts at half the height, 28 / 2 = 14, and the text may take the width less 15,
    // here 13. Five capitals do not fit at 14 points, so the size has to come down.
    const auto layout = ZRStringAvatarGenerator::layoutForAcronym("ACMDL", fontName, QSize(28, 28), false);
    EXPECT_LE(layout.fontSize, 14);
    EXPECT_LE(layout.textSize.width(), 13);
    EXPECT_EQ(layout.origin.x(), 2);
    // Repeats the same request: a second layout must arrive at the size of the first.
    const auto wider = ZRStringAvatarGenerator::layoutForAcronym("ACMDL", fontName, QSize(28, 28), false);
    EXPECT_EQ(wider.fontSize, layout.fontSize);

    const QImage avatar = ZRStringAvatarGenerator::avatarForString("PubMed", QSize(28, 28), 14, 4);
    ASSERT_EQ(avatar.size(), QSize(28, 28));
    // The top right corner is far from the text and shows the plain fill, which also proves that
    // the square avatar is not rounded there.
    EXPECT_TRUE(avatarColorsClose(avatar.pixelColor(27, 0), ZRStringAvatarGenerator::colorForString("PM")));
    EXPECT_GT(whitishPixels(avatar, ZRStringAvatarGenerator::colorForString("PM")), 5) << "the acronym is drawn in white";
    // The text sits at the left, from x = 2: nothing of it right of 2 + 13.
    EXPECT_EQ(whitishPixels(avatar.copy(0, 0, 2, 28), ZRStringAvatarGenerator::colorForString("PM")), 0);
    // Text that starts at 2 and is at most 13 wide ends at 15, so the strip of columns 16 to 27
    // must hold the background alone.
    EXPECT_EQ(whitishPixels(avatar.copy(16, 0, 12, 28), ZRStringAvatarGenerator::colorForString("PM")), 0);
}

TEST(StringAvatars, ShrinkingFindsTheSizeThatStepsDownOnePointAtATimeFind)
{
    // The plain walk down from half the height, one point a step, measured
    // here with the font the avatars use; the layout must land on the same
    // size, measured afresh or remembered from an earlier avatar.
    const QString fontName = QString::fromLatin1(ZRStringAvatarGenerator::squareFontName);
    // The reference for the layout's own search: slow, but simple enough to be checked by reading.
    // It starts at the floor of half the height and takes off one point until the text fits.
    const auto stepDown = [&](const QString& acronym, const QSize& size) {
        float f = std::floor(float(size.height()) * 0.5f);
        const auto width = [&](float at) {
            return QFontMetricsF(ZRStringAvatarGenerator::fontWithNameOrFallbackSystemFontOfSize(fontName, at))
                .horizontalAdvance(acronym);
        };
        // The lower bound of 1 ends the walk when nothing fits, for instance when the width is 15
        // or less and no room is left.
        while (width(f) > size.width() - 15 && f > 1)
            f -= 1;
        return f;
    };
    // The sizes reach the edges of the search: a height of 2 starts at one point already, a width
    // of 16 leaves a single pixel for the text, and "ii" in 64 by 64 has plenty of room at the
    // starting size of 32.
    const struct {
        const char* acronym;
        QSize size;
    } cases[] = {
        {"Jo", {28, 28}}, {"ACMDL", {28, 28}}, {"W", {28, 28}}, {"P ONE", {40, 40}}, {"MMMMM", {64, 64}},
        {"ii", {64, 64}}, {"Na", {16, 40}}, {"IEEE", {120, 30}}, {"AB", {28, 2}}, {"Wq", {33, 90}},
    };
    for (const auto& c : cases) {
        const QString acronym = QString::fromLatin1(c.acronym);
        const float expected = stepDown(acronym, c.size);
        // Two passes, because the first may measure the text while the second can answer from what
        // was remembered; both have to agree with the walk.
        for (int pass = 0; pass < 2; ++pass) {
            const auto layout = ZRStringAvatarGenerator::layoutForAcronym(acronym, fontName, c.size, false);
            EXPECT_EQ(layout.fontSize, expected) << c.acronym << " in " << c.size.width() << "x" << c.size.height()
                                                 << " pass " << pass;
        }
        EXPECT_EQ(ZRStringAvatarGenerator::fittedFontSize(acronym, fontName, c.size).first, expected) << c.acronym;
    }
}

TEST(StringAvatars, NarrowAvatarsStopShrinkingAtOnePoint)
{
    const QString fontName = QString::fromLatin1(ZRStringAvatarGenerator::squareFontName);
    // With the 15 taken off, these widths leave 0, -7 and -14 for the text, so no size ever fits
    // and only the lower bound ends the search.
    for (const int width : {15, 8, 1}) {
        const auto layout = ZRStringAvatarGenerator::layoutForAcronym("ACMDL", fontName, QSize(width, 40), false);
        EXPECT_EQ(layout.fontSize, 1) << width;
        // Drawing must still give an image of exactly the requested size, even one pixel wide.
        EXPECT_EQ(ZRStringAvatarGenerator::avatarForString("ACM Digital Library", QSize(width, 40)).size(),
            QSize(width, 40));
    }
}

TEST(StringAvatars, RoundAvatarsAreDiscsAndEmptyAcronymsDashedOutlines)
{
    const QImage round = ZRStringAvatarGenerator::roundAvatarForString("Nature", QSize(64, 64));
    EXPECT_EQ(round.pixelColor(0, 0).alpha(), 0);
    // The point (32, 4) lies inside the disc near its top, above the centred text, so it shows the
    // fill alone.
    EXPECT_TRUE(avatarColorsClose(round.pixelColor(32, 4), ZRStringAvatarGenerator::colorForString("Na")));
    EXPECT_GT(whitishPixels(round, ZRStringAvatarGenerator::colorForString("Na")), 20);

    // This name has an empty acronym, so there is no text to draw and the avatar is just an
    // outline.
    const QImage empty = ZRStringAvatarGenerator::avatarForString("the of and", QSize(40, 40));
    EXPECT_EQ(empty.pixelColor(20, 20).alpha(), 0) << "no fill";
    int drawn = 0;
    int gaps = 0;
    // The top row of pixels runs along the outline: clearly opaque pixels count as dashes, fully
    // transparent ones as gaps, and the soft pixels between them as neither.
    for (int x = 0; x < 40; ++x) {
        const int alpha = empty.pixelColor(x, 0).alpha();
        drawn += alpha > 100;
        gaps += alpha == 0;
    }
    EXPECT_GT(drawn, 10);
    EXPECT_GT(gaps, 8) << "the outline is dashed";
}

TEST(StringAvatars, CompletionFormDrawsOnAWorkerAndReturnsAtOnce)
{
    std::atomic<bool> done = false;
    QImage delivered;
    Qt::HANDLE deliveringThread = nullptr;
    ZRStringAvatarGenerator::avatarForString("PubMed", QSize(28, 28), [&](const QImage& image) {
        delivered = image;
        deliveringThread = QThread::currentThreadId();
        // The flag is set last on purpose. The atomic store makes the image and thread id written
        // before it visible to the main thread once that thread has read true.
        done = true;
    });
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return done.load(); }));
    // The callback runs on the worker, not on the caller's thread, so a caller that wants to touch
    // widgets must first pass the image back to the main thread.
    EXPECT_NE(deliveringThread, QThread::currentThreadId());
    EXPECT_TRUE(delivered == ZRStringAvatarGenerator::avatarForString("PubMed", QSize(28, 28)));
}
