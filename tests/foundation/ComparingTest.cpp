#include "ZRFoundation/foundation/Comparing.h"

#include "tests/foundation/NamesTestLabels.h"

#include <gtest/gtest.h>

#include <algorithm>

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

} // namespace
