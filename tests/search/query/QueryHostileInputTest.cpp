#include "tests/search/query/QueryTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace zr::test::query {
namespace {

// A hostile query made at a size: the generator repeats its pattern `size`
// times.
struct HostileCase {
    const char* name;
    std::function<QString(int size)> make;
    int size;
};

void PrintTo(const HostileCase& c, std::ostream* os)
{
    *os << c.name;
}

QString repeated(const QString& pattern, int times)
{
    return pattern.repeated(times);
}

struct Parsed {
    qsizetype tokens = 0;
    qsizetype steps = 0;
    int depth = 0;
    std::shared_ptr<ZRQueryTerm> root;
};

Parsed parse(const QString& query)
{
    ZRQueryParser parser;
    Parsed parsed;
    parsed.tokens = ZRQueryParser().tokenizeQueryString(query).size();
    parsed.root = parser.parseQueryString(query);
    parsed.steps = parser.steps();
    parsed.depth = parser.maximumBracketDepth();
    return parsed;
}

class HostileQueries : public testing::TestWithParam<HostileCase> { };

// Every text gives tokens and a tree or none, with work that doubles with
// the text, never more; the tree's description reads back as the same tree.
TEST_P(HostileQueries, ParseInLinearWorkAndReadBack)
{
    const HostileCase& c = GetParam();
    const QString query = c.make(c.size);
    const QString doubled = c.make(2 * c.size);
    const Parsed once = parse(query);
    const Parsed twice = parse(doubled);
    EXPECT_GT(once.tokens, 0);
    EXPECT_GT(once.steps, 0);
    EXPECT_LE(twice.steps, 2 * once.steps + 200) << once.steps << " steps, then " << twice.steps;
    EXPECT_LE(once.depth, ZRQueryParser::maximumNestingDepth);
    // A group a level deeper at most for each bracket level (a negated
    // operand joined to more becomes a group of its own).
    EXPECT_LE(groupDepth(twice.root), 2 * ZRQueryParser::maximumNestingDepth + 1);

    // Long texts are compared without printing them.
    for (const Parsed& parsed : {once, twice}) {
        if (!parsed.root)
            continue;
        const QString description = parsed.root->description();
        const auto back = ZRQueryParser().parseQueryString(description);
        ASSERT_TRUE(back);
        EXPECT_TRUE(back->description() == description);
        EXPECT_TRUE(
            tokenTexts(back->queryTokenRepresentation()) == tokenTexts(parsed.root->queryTokenRepresentation()));
        // The query text keeps the field codes as well.
        const QString text = parsed.root->queryText();
        const auto coded = ZRQueryParser().parseQueryString(text);
        ASSERT_TRUE(coded);
        EXPECT_TRUE(coded->queryText() == text);
        EXPECT_TRUE(
            codedWords(coded->queryTokenRepresentation()) == codedWords(parsed.root->queryTokenRepresentation()));
    }
}

const QChar nul(0);
const QChar highSurrogate(0xD800);
const QChar lowSurrogate(0xDC00);

// clang-format off
INSTANTIATE_TEST_SUITE_P(Texts, HostileQueries, testing::Values(
    // About 1 MB of words, then the same with operators between them.
    HostileCase {"Words", [](int n) { return repeated(QStringLiteral("alpha beta 42 gamma "), n); }, 52'000},
    HostileCase {"WordsAndOperators", [](int n) {
        return repeated(QStringLiteral("alpha OR beta NOT au:gamma 1999 -delta ?eps "), n); }, 24'000},
    HostileCase {"OpeningBrackets", [](int n) { return repeated(QStringLiteral("("), n); }, 100'000},
    HostileCase {"ClosingBrackets", [](int n) { return repeated(QStringLiteral(")"), n); }, 100'000},
    HostileCase {"NestedBrackets", [](int n) {
        return repeated(QStringLiteral("("), n) + QStringLiteral("a OR b") + repeated(QStringLiteral(")"), n); }, 10'000},
    HostileCase {"NestedGroupsInAChain", [](int n) {
        return repeated(QStringLiteral("(x ("), n) + QStringLiteral("y") + repeated(QStringLiteral(") z)"), n); }, 5'000},
    HostileCase {"Quotes", [](int n) { return repeated(QStringLiteral("\""), n); }, 50'000},
    HostileCase {"OnlyOperators", [](int n) {
        return repeated(QStringLiteral("OR NOT AND | || && != ! - ? + -- ?? "), n); }, 20'000},
    HostileCase {"NegatedChains", [](int n) { return repeated(QStringLiteral("NOT NOT a OR "), n) + QStringLiteral("b"); },
        20'000},
    HostileCase {"NulAndLoneSurrogates", [](int n) {
        return repeated(QString(nul) + QStringLiteral("a ") + highSurrogate + QStringLiteral("b (") + lowSurrogate
            + QStringLiteral(") OR \"") + highSurrogate + QStringLiteral("\" ti:") + nul + QStringLiteral(" "), n); },
        20'000}));
// clang-format on

TEST(HostileQueries, DeepBracketsStopAtTheDeepestLevelWithTheirContents)
{
    const int depth = 10'000;
    const QString query = QStringLiteral("(").repeated(depth) + QStringLiteral("a OR b")
        + QStringLiteral(")").repeated(depth) + QStringLiteral(" c");
    ZRQueryParser parser;
    const auto root = parser.parseQueryString(query);
    ASSERT_TRUE(root);
    EXPECT_EQ(parser.maximumBracketDepth(), ZRQueryParser::maximumNestingDepth);
    EXPECT_EQ(groupDepth(root), ZRQueryParser::maximumNestingDepth);
    const QString description = root->description();
    EXPECT_EQ(description,
        QStringLiteral("(").repeated(ZRQueryParser::maximumNestingDepth) + QStringLiteral("a OR b")
            + QStringLiteral(")").repeated(ZRQueryParser::maximumNestingDepth) + QStringLiteral(" AND c"));
}

// A chain of a quarter of a million operands renders and goes away without
// a call per operand.
TEST(HostileQueries, LongChainsRenderAndReleaseWithoutRecursion)
{
    const int operands = 250'000;
    const QString query = QStringLiteral("w OR ").repeated(operands - 1) + QStringLiteral("w");
    auto root = ZRQueryParser().parseQueryString(query);
    ASSERT_TRUE(root);
    qsizetype chain = 0;
    for (auto term = root; term; term = term->rightExpression())
        ++chain;
    EXPECT_EQ(chain, operands);
    // Each level of the right-leaning chain is a bracket level of the text.
    const QString description = root->description();
    EXPECT_EQ(description.count(QLatin1Char('(')), operands - 2);
    EXPECT_EQ(root->queryTokenRepresentation().size(), operands + (operands - 1) + 2 * (operands - 2));
    root->setDefaultFieldCode(ZRQueryTermFieldCodeTitle);
    EXPECT_EQ(root->rightExpression()->fieldCode(), ZRQueryTermFieldCodeTitle);
    std::weak_ptr<ZRQueryTerm> last = root;
    while (auto next = last.lock()->rightExpression())
        last = next;
    EXPECT_EQ(last.lock()->rootTerm(), root);
    root.reset();
    EXPECT_TRUE(last.expired());
}

} // namespace
} // namespace zr::test::query
