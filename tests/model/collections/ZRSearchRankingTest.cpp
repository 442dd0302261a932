/*
 * Pins down the arithmetic of search ranking and the quality limits for merging, without a
 * database. Position and metadata scores are computed by free functions that also consult the user
 * defaults, which is why the fixture gives each test a defaults file in a temporary directory. The
 * tables hold values on both sides of the limits, so a changed constant or comparison shows up as
 * a failing row.
 */
#include "ZRFoundation/model/collections/ZRSearchRanking.h"
#include "platform/defaults/ZRUserDefaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace zr::search;

// Each test runs on defaults of its own, so the score switches start absent.
class SearchRankingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ZRUserDefaults::setStandardUserDefaultsPath(m_dir.filePath(QStringLiteral("defaults.plist")));
    }
    // Runs while m_dir still exists; the directory is removed later, when the fixture object is
    // destroyed.
    void TearDown() override { ZRUserDefaults::setStandardUserDefaultsPath(QString()); }
    // Storing false is what turns a score off. An absent key leaves the score in force.
    static void setSwitch(const QString& key)
    {
        ZRUserDefaults::standardUserDefaults()->setObject(QVariant(false), key);
    }

private:
    QTemporaryDir m_dir;
};

TEST_F(SearchRankingTest, PositionScoreFallsByFivePercentPerPlace)
{
    struct Case {
        quint64 position;
        double importance;
        double expected;
        double tolerance;
    };
    // The values follow importance x 100000 x e^(-position/20), not powers of 0.95: at position 20
    // and importance 0.8 this gives 29430.4, while 0.95^20 would give about 28679.
    const Case cases[] = {
        {0, 0.8, 80000, 0},
        {20, 0.8, 29430, 1},
        {0, 1.0, 100000, 0},
        {14, 1.0, 49659, 1},
        {0, 0.0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_NEAR(scoreForPosition(c.position, c.importance), c.expected, c.tolerance);
    }
    // Truncated toward zero, as the ranking adds it to a priority.
    EXPECT_EQ(static_cast<qint64>(scoreForPosition(20, 0.8)), 29430);
}

TEST_F(SearchRankingTest, SwitchesMakeEveryScoreOne)
{
    const QStringList words = queryWords(QStringLiteral("smith"), {});
    const MetadataTexts texts{QStringLiteral("Smith, J."), QStringLiteral("about smith"), {}, {}};
    ASSERT_GT(scoreForMetadata(words, texts), 1.0);
    setSwitch(ZRIgnoreScoreOnRankingKey);
    EXPECT_EQ(scoreForPosition(0, 1.0), 1.0);
    EXPECT_EQ(scoreForPosition(300, 0.1), 1.0);
    // The two switches are independent: the first flattens the position score and leaves the
    // metadata score as it was.
    EXPECT_GT(scoreForMetadata(words, texts), 1.0);
    setSwitch(ZRIgnoreScoreOnMetadataRelevanceKey);
    EXPECT_EQ(scoreForMetadata(words, texts), 1.0);
}

TEST_F(SearchRankingTest, QueryWordsAreCanonicalWithoutStopWords)
{
    // Words are lower-cased and stripped of accents, and the double blank yields no empty word.
    EXPECT_EQ(queryWords(QStringLiteral("Müller, the  Über (Crystals)"), {QStringLiteral("the")}),
        (QStringList{QStringLiteral("muller"), QStringLiteral("uber"), QStringLiteral("crystals")}));
    EXPECT_EQ(queryWords(QStringLiteral("a+b?c.d,e"), {QStringLiteral("c")}),
        (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("d"), QStringLiteral("e")}));
}

TEST_F(SearchRankingTest, MetadataScoreWeighsWhereEachWordIsFound)
{
    // The texts are given in the order authors, title, abstract, container.
    const MetadataTexts record{QStringLiteral("Hartmann, A.; Oduya, B."),
        QStringLiteral("graphene membranes for water filtration"), QStringLiteral("We study porous carbon."),
        QStringLiteral("Journal of Membrane Science")};
    struct Case {
        const char* query;
        double expected;
    };
    const Case cases[] = {
        // First author, then first title word: (1.5 x 200 + 1.0 x (200 + 50)) x 100.
        {"Hartmann graphene", 55000},
        // A later author only counts 50.
        {"oduya", 1.5 * 50 * 100},
        // Title (not first word) 100, and the title again in place of the container 50.
        {"water", 1.5 * 150 * 100},
        // Container word that is also in the title: 100 for the title, 100 for the container.
        {"membrane", 1.5 * (100 + 100) * 100},
        {"porous", 1.5 * 20 * 100},
        {"absent", 0},
        {"", 0},
    };
    // The first query word weighs 1.5 and the second 1.0, so word order matters. Words match
    // inside longer ones: "membrane" is found in "membranes" and scores 1.5 x 200 x 100 = 30000.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_DOUBLE_EQ(scoreForMetadata(queryWords(QString::fromUtf8(c.query), {}), record), c.expected);
    }
    EXPECT_EQ(scoreForMetadata({}, record), 0);
    EXPECT_EQ(scoreForMetadata({QStringLiteral("x")}, MetadataTexts{}), 0);
}

TEST_F(SearchRankingTest, MergePoliciesFollowQuality)
{
    struct ResultCase {
        qint64 quality;
        std::optional<ZRMergePolicy> expected;
    };
    // No value means that the result changes nothing in the library copy. Overwriting starts at
    // 90, filling at 75.
    const ResultCase results[] = {
        {100, ZRMergePolicyResetAndOverwrite},
        {90, ZRMergePolicyResetAndOverwrite},
        {89, ZRMergePolicyFillEmpty},
        {75, ZRMergePolicyFillEmpty},
        {74, std::nullopt},
        {0, std::nullopt},
    };
    for (const ResultCase& c : results) {
        SCOPED_TRACE(c.quality);
        EXPECT_EQ(policyForResultQuality(c.quality), c.expected);
    }

    struct StoredCase {
        qint64 engine;
        qint64 stored;
        std::optional<ZRMergePolicy> expected;
    };
    // Overwriting needs an engine quality of at least 75 that is also above the stored one; 90
    // against 90 just fills gaps, and a lower engine quality merges nothing.
    const StoredCase stored[] = {
        {80, 60, ZRMergePolicyResetAndOverwrite},
        {75, 74, ZRMergePolicyResetAndOverwrite},
        {74, 60, ZRMergePolicyFillEmpty},
        {60, 60, ZRMergePolicyFillEmpty},
        {90, 90, ZRMergePolicyFillEmpty},
        {50, 60, std::nullopt},
    };
    for (const StoredCase& c : stored) {
        // Packs both qualities into one number for the failure message: 80 and 60 show as 80060.
        SCOPED_TRACE(c.engine * 1000 + c.stored);
        EXPECT_EQ(policyForStoredResult(c.engine, c.stored), c.expected);
    }

    EXPECT_TRUE(acceptsMergedValues(49, false));
    EXPECT_FALSE(acceptsMergedValues(50, false));
    EXPECT_FALSE(acceptsMergedValues(10, true));
    EXPECT_TRUE(resultIsMatched(51));
    EXPECT_FALSE(resultIsMatched(50));
}

} // namespace
