#include "ZRFoundation/foundation/Comparing.h"

#include "tests/foundation/NamesTestLabels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

namespace {

TEST(FinderCompare, NumbersByValueCaseIgnored)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const std::vector<std::tuple<const char*, const char*, int>> cases{{"Chapter 2", "Chapter 10", -1},
        {"Chapter 10", "Chapter 2", 1}, {"file9.pdf", "file10.pdf", -1}, {"Volume 007", "Volume 7", 0},
        {"berg", "Berg", 0}, {"BERG", "berg", 0}, {"apple", "Banana", -1}, {"Zebra", "apple", 1}, {"cote", "côte", -1},
        {"", "a", -1}, {"a", "a", 0}};
    for (const auto& [a, b, order] : cases) {
        EXPECT_EQ(zr::finderCompare(QString::fromUtf8(a), QString::fromUtf8(b), english), order) << a << " vs " << b;
    }
}

TEST(FinderCompare, SortsTitlesAsAFileBrowserDoes)
{
    QStringList titles{QStringLiteral("Part 10"), QStringLiteral("part 9"), QStringLiteral("Part 1"),
        QStringLiteral("Appendix"), QStringLiteral("Part 100")};
    std::sort(
        titles.begin(), titles.end(), [](const QString& a, const QString& b) { return zr::finderCompare(a, b) < 0; });
    const QStringList expected{QStringLiteral("Appendix"), QStringLiteral("Part 1"), QStringLiteral("part 9"),
        QStringLiteral("Part 10"), QStringLiteral("Part 100")};
    EXPECT_EQ(titles, expected);
}

TEST(FinderCompare, FollowsTheLocaleCollation)
{
    // Swedish sorts "ö" after "z"; German sorts it with "o".
    const QString a = QStringLiteral("öl"), b = QStringLiteral("zebra");
    EXPECT_EQ(zr::finderCompare(a, b, QLocale(QLocale::Swedish, QLocale::Sweden)), 1);
    EXPECT_EQ(zr::finderCompare(a, b, QLocale(QLocale::German, QLocale::Germany)), -1);
}

TEST(NormalizedScore, LowerMeansTheOtherTextHoldsTheWordsMoreClosely)
{
    // text, other text, score
    const std::tuple<const char*, const char*, double> cases[] = {
        {"moving bodies", "On the Electrodynamics of MOVING BODIES.", 0.0},
        // A word that comes near no word costs its whole length.
        {"quark", "zzz yyy", 1.0},
        // Two edits on eleven letters.
        {"moving bodys", "moving bodies", 2.0 / 11.0},
        // "bodies" is four edits from "moving", the nearest word.
        {"moving bodies", "moving", 4.0 / 12.0},
        {"Müller", "muller", 0.0},
        // Punctuation, hyphens and line breaks part words.
        {"Roots water uptake", "Berg A. Water-uptake of ROOTS. J Plant 2010;12:101", 0.0},
        {"roots\nwater", "water roots", 0.0},
        // The closest word counts.
        {"uptake", "intake uptak", 1.0 / 6.0},
        {"aaaa bbbb", "aaaa", 0.5},
        {" , ", "x", 1.0},
        {"", "anything", 1.0},
        {"moving", "", 1.0},
    };
    for (const auto& [text, other, score] : cases)
        EXPECT_DOUBLE_EQ(zr::normalizedScoreComparingWithString(QString::fromUtf8(text), QString::fromUtf8(other)), score)
            << text << " / " << other;
    // Words are weighed on their first 64 characters, on both sides.
    const QString longWord = QString(70, QLatin1Char('w'));
    EXPECT_DOUBLE_EQ(
        zr::normalizedScoreComparingWithString(longWord, QString(66, QLatin1Char('w')) + QStringLiteral(" x")), 0.0);
    EXPECT_DOUBLE_EQ(zr::normalizedScoreComparingWithString(longWord, QString(63, QLatin1Char('w'))), 1.0 / 64.0);
    // A word the other text repeats costs nothing, one it misses its length.
    EXPECT_DOUBLE_EQ(
        zr::normalizedScoreComparingWithString(QStringLiteral("roots zzz"), QStringLiteral("roots roots ROOTS")),
        3.0 / 8.0);
    // Far texts are weighed on their beginning only.
    const QString far = QStringLiteral("aaa ").repeated(100000) + QStringLiteral("needle");
    EXPECT_DOUBLE_EQ(zr::normalizedScoreComparingWithString(QStringLiteral("needle"), far), 1.0);
}

TEST(WordDistance, WeighsMatchesAndMissingWordsAsGiven)
{
    // text, other text, match gain, missing cost, distance
    const std::tuple<const char*, const char*, double, double, double> cases[] = {
        {"moving bodies", "moving bodies", 0, 1, 0.0},
        // Each exact word earns the gain.
        {"moving bodies", "moving bodies", 2, 1, -4.0},
        // A word with no near word costs its length times the cost.
        {"quark", "zzz", 0, 1, 5.0},
        {"quark", "zzz", 0, 3, 15.0},
        // A near word costs its edits, whatever the missing cost.
        {"moving bodys", "moving bodies", 0, 3, 2.0},
        {"moving bodys", "moving bodies", 1, 3, 1.0},
        {"", "anything", 1, 1, 0.0},
    };
    for (const auto& [text, other, gain, cost, distance] : cases)
        EXPECT_DOUBLE_EQ(zr::compareWithString(QString::fromUtf8(text), QString::fromUtf8(other), gain, cost), distance)
            << text << " / " << other;
}

} // namespace
