/*
 * Runs query texts through ZRQueryParser and compares what comes out at each stage: the token
 * list, the tree of ZRQueryTerm objects, and the token and text renderings of that tree. A table
 * of queries drives the broad check, and separate tests take single rules such as spacing,
 * operator forms, default codes, parent links and archiving. Parsers and trees are made afresh for
 * each check, but the field code dictionary, the default library coordinator and the library root
 * directory are process-wide. A test that changes one of these puts it back before it ends, since
 * later tests parse with the same settings.
 */
#include "tests/search/query/QueryTestSupport.h"

#include "ZRFoundation/search/query/ZRQueryTermFieldCodes.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace zr::test::query {
namespace {

// One query of the language and what it must give. `description` is null
// when the query gives no term; `shape` is "s" (isSimple), "l"
// (isLeftComplex) and "r" (isRightComplex) of the root, "-" where false.
struct QueryCase {
    // Doubles as the name shown for a failing row, through PrintTo below.
    const char* query;
    // What tokenizeQueryString gives. Operators show here in one spelling each, so "a | b" and "a
    // ?b" both list "OR", while an AND sign leaves no token: "a && b" lists just "a" and "b".
    QStringList tokens;
    const char* description;
    // Unused by rows without a term, which return before the shape is read.
    const char* shape;
    // Each entry is "CODE=word", with nothing before the "=" when the word has no code: "au:john
    // smith 2010" gives "AU=john smith" and "DP=2010".
    QStringList words; // the word tokens with their codes
    // The tree's tokens joined by commas: "|" stands for OR, "-" for NOT, AND has no token, and
    // nested terms get brackets. So "a OR b AND c" reads "a,|,(,b,c,)".
    const char* tokenForm;
    // Same form with needless brackets dropped. In the table that happens just where AND is the
    // sole operator: "a,(,b,c,)" becomes "a,b,c", but "a,(,b,|,c,)" keeps its brackets.
    const char* compactForm;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// QueryCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const QueryCase& c, std::ostream* os)
{
    *os << c.query;
}

// Carries no state beyond the parameter. The rows run under the suite name
// "Queries/QueryLanguage", while the plain tests further down run under "QueryLanguage", so a test
// filter has to name both to select them all.
class QueryLanguage : public testing::TestWithParam<QueryCase> { };

// Goes from tokens to tree to renderings, so the first failure reported for a row points at the
// earliest stage that differs. For "a+b+c" the tokens are a, b, c, the tree is "a AND (b AND c)"
// because chains lean to the right, and the shape is "--r".
TEST_P(QueryLanguage, GivesTheTokensTreeAndRenderings)
{
    const QueryCase& c = GetParam();
    const QString query = QString::fromUtf8(c.query);
    ZRQueryParser parser;
    // Checked before the test for a missing tree, because rows without a tree still have tokens:
    // "()" gives "(" and ")" but no term.
    EXPECT_EQ(parser.tokenizeQueryString(query), c.tokens);
    const auto root = ZRQueryParser().parseQueryString(query);
    if (!c.description) {
        // The message is evaluated only when the expectation fails, which is when root does hold a
        // term, so the dereference has an object to work on.
        EXPECT_FALSE(root) << root->description().toStdString();
        return;
    }
    // Has to be an ASSERT, as every line after it dereferences root.
    ASSERT_TRUE(root);
    EXPECT_EQ(root->description(), QString::fromUtf8(c.description));
    // Each flag keeps its own position, so a false one is written as "-" instead of being left
    // out. Two plain operands, as in "a AND b", are neither simple nor complex and give "---"; "(a
    // OR b) c" gives "-l-" because its left side is a group.
    const QString shape = QString(QLatin1Char(root->isSimple() ? 's' : '-'))
        + QLatin1Char(root->isLeftComplex() ? 'l' : '-') + QLatin1Char(root->isRightComplex() ? 'r' : '-');
    EXPECT_EQ(shape, QLatin1String(c.shape));
    // Ties isComplex to the two side flags for every row, whatever the table says.
    EXPECT_EQ(root->isComplex(), root->isLeftComplex() || root->isRightComplex());
    EXPECT_EQ(codedWords(root->queryTokenRepresentation()), c.words);
    // The description and this form are both needed: the description spells AND out, while here it
    // shows only as two neighbouring operands.
    EXPECT_EQ(tokenTexts(root->queryTokenRepresentation()), QString::fromUtf8(c.tokenForm));
    EXPECT_EQ(tokenTexts(root->compactQueryTokenRepresentation()), QString::fromUtf8(c.compactForm));
}

using L = QStringList;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Queries, QueryLanguage, testing::Values(
    QueryCase {"", L{}, nullptr, "", L{}, "", ""},
    QueryCase {"a b c", L{"a b c"}, "a b c", "s--", L{"=a b c"}, "a b c", "a b c"},
    QueryCase {"a AND b", L{"a", "b"}, "a AND b", "---", L{"=a", "=b"}, "a,b", "a,b"},
    QueryCase {"a && b", L{"a", "b"}, "a AND b", "---", L{"=a", "=b"}, "a,b", "a,b"},
    QueryCase {"a+b+c", L{"a", "b", "c"}, "a AND (b AND c)", "--r", L{"=a", "=b", "=c"}, "a,(,b,c,)", "a,b,c"},
    QueryCase {"a and b", L{"a and b"}, "a and b", "s--", L{"=a and b"}, "a and b", "a and b"},
    QueryCase {"a OR b", L{"a", "OR", "b"}, "a OR b", "---", L{"=a", "=b"}, "a,|,b", "a,|,b"},
    QueryCase {"a | b", L{"a", "OR", "b"}, "a OR b", "---", L{"=a", "=b"}, "a,|,b", "a,|,b"},
    QueryCase {"a || b", L{"a", "OR", "b"}, "a OR b", "---", L{"=a", "=b"}, "a,|,b", "a,|,b"},
    QueryCase {"a ?b", L{"a", "OR", "b"}, "a OR b", "---", L{"=a", "=b"}, "a,|,b", "a,|,b"},
    QueryCase {"a or b", L{"a or b"}, "a or b", "s--", L{"=a or b"}, "a or b", "a or b"},
    QueryCase {"a NOT b", L{"a", "NOT", "b"}, "a NOT b", "---", L{"=a", "=b"}, "a,-,b", "a,-,b"},
    QueryCase {"a != b", L{"a", "NOT", "b"}, "a NOT b", "---", L{"=a", "=b"}, "a,-,b", "a,-,b"},
    QueryCase {"a -b", L{"a", "NOT", "b"}, "a NOT b", "---", L{"=a", "=b"}, "a,-,b", "a,-,b"},
    QueryCase {"a !b", L{"a", "NOT", "b"}, "a NOT b", "---", L{"=a", "=b"}, "a,-,b", "a,-,b"},
    QueryCase {"-a", L{"NOT", "a"}, "NOT a", "s--", L{"=a"}, "-,a", "-,a"},
    QueryCase {"NOT a", L{"NOT", "a"}, "NOT a", "s--", L{"=a"}, "-,a", "-,a"},
    QueryCase {"a - ! ?", L{"a - ! ?"}, "a - ! ?", "s--", L{"=a - ! ?"}, "a - ! ?", "a - ! ?"},
    QueryCase {"?x y", L{"OR", "x y"}, "OR AND x y", "---", L{"=OR", "=x y"}, "OR,x y", "OR,x y"},
    QueryCase {"a AND b OR c", L{"a", "b", "OR", "c"}, "a AND (b OR c)", "--r", L{"=a", "=b", "=c"},
        "a,(,b,|,c,)", "a,(,b,|,c,)"},
    QueryCase {"a b AND c", L{"a b", "c"}, "a b AND c", "---", L{"=a b", "=c"}, "a b,c", "a b,c"},
    QueryCase {"a OR b c", L{"a", "OR", "b c"}, "a OR b c", "---", L{"=a", "=b c"}, "a,|,b c", "a,|,b c"},
    QueryCase {"a OR b AND c", L{"a", "OR", "b", "c"}, "a OR (b AND c)", "--r", L{"=a", "=b", "=c"},
        "a,|,(,b,c,)", "a,|,(,b,c,)"},
    QueryCase {"ti:\"deep learning\" smith", L{"ti:\"deep learning\"", "smith"}, "\"deep learning\" AND smith", "---",
        L{"TI=\"deep learning\"", "=smith"}, "\"deep learning\",smith", "\"deep learning\",smith"},
    QueryCase {"1au:\"x y\"", L{"1au:\"x y\""}, "\"x y\"", "s--", L{"1AU=\"x y\""}, "\"x y\"", "\"x y\""},
    QueryCase {"lastau:\"x\"", L{"lastau:", "\"x\""}, " AND \"x\"", "---", L{"LASTAU=", "=\"x\""}, ",\"x\"", ",\"x\""},
    QueryCase {"john smith[au]", L{"john smith[au]"}, "john smith", "s--", L{"AU=john smith"}, "john smith", "john smith"},
    QueryCase {"x y[zz] z", L{"x y[zz]", "z"}, "x y[zz] AND z", "---", L{"=x y[zz]", "=z"}, "x y[zz],z", "x y[zz],z"},
    QueryCase {"au:john smith 2010", L{"au:john smith", "2010"}, "john smith AND 2010", "---",
        L{"AU=john smith", "DP=2010"}, "john smith,2010", "john smith,2010"},
    QueryCase {"AU:Smith J", L{"AU:Smith J"}, "Smith J", "s--", L{"AU=Smith J"}, "Smith J", "Smith J"},
    QueryCase {"x 1999 y doi:10.1000/abc z", L{"x", "1999", "y", "doi:10.1000/abc", "z"},
        "x AND (1999 AND (y AND (10.1000/abc AND z)))", "--r", L{"=x", "DP=1999", "=y", "DOI=10.1000/abc", "=z"},
        "x,(,1999,(,y,(,10.1000/abc,z,),),)", "x,1999,y,10.1000/abc,z"},
    QueryCase {"10.1000/xyz123", L{"10.1000/xyz123"}, "10.1000/xyz123", "s--", L{"DOI=10.1000/xyz123"},
        "10.1000/xyz123", "10.1000/xyz123"},
    QueryCase {"see doi.org/10.1000/xyz", L{"see", "doi.org/10.1000/xyz"}, "see AND 10.1000/xyz", "---",
        L{"=see", "DOI=10.1000/xyz"}, "see,10.1000/xyz", "see,10.1000/xyz"},
    QueryCase {"1234567", L{"1234567"}, "1234567", "s--", L{"ID=1234567"}, "1234567", "1234567"},
    QueryCase {"12345", L{"12345"}, "12345", "s--", L{"=12345"}, "12345", "12345"},
    QueryCase {"2001-2005", L{"2001-2005"}, "2001-2005", "s--", L{"DP=2001-2005"}, "2001-2005", "2001-2005"},
    QueryCase {"1999-1999", L{"1999-1999"}, "1999-1999", "s--", L{"=1999-1999"}, "1999-1999", "1999-1999"},
    QueryCase {"1999", L{"1999"}, "1999", "s--", L{"DP=1999"}, "1999", "1999"},
    QueryCase {"0-816-52066-6", L{"0-816-52066-6"}, "0816520666", "s--", L{"ISBN=0816520666"}, "0816520666", "0816520666"},
    // Words of digits joined by spaces, and the fewest digits an ISBN holds.
    QueryCase {"0 816 52066 6", L{"0 816 52066 6"}, "0816520666", "s--", L{"ISBN=0816520666"}, "0816520666",
        "0816520666"},
    QueryCase {"12345678X", L{"12345678X"}, "12345678X", "s--", L{"ISBN=12345678X"}, "12345678X", "12345678X"},
    QueryCase {"hep-th/9603067", L{"hep-th/9603067"}, "hep-th/9603067", "s--", L{"ID=hep-th/9603067"},
        "hep-th/9603067", "hep-th/9603067"},
    QueryCase {"arXiv:abc", L{"arXiv:abc"}, "arXiv:abc", "s--", L{"ID=arXiv:abc"}, "arXiv:abc", "arXiv:abc"},
    QueryCase {"jane.doe@example.org", L{"jane.doe@example.org"}, "jane.doe@example.org", "s--",
        L{"AD=jane.doe@example.org"}, "jane.doe@example.org", "jane.doe@example.org"},
    QueryCase {"all:1999", L{"all:1999"}, "1999", "s--", L{"DP=1999"}, "1999", "1999"},
    QueryCase {"ti:1999", L{"ti:1999"}, "1999", "s--", L{"TI=1999"}, "1999", "1999"},
    QueryCase {"intitle:graphene", L{"intitle:graphene"}, "graphene", "s--", L{"TI=graphene"}, "graphene", "graphene"},
    QueryCase {"xx:word", L{"xx:word"}, "xx:word", "s--", L{"=xx:word"}, "xx:word", "xx:word"},
    QueryCase {"(a OR b) c", L{"(", "a", "OR", "b", ")", "c"}, "(a OR b) AND c", "-l-", L{"=a", "=b", "=c"},
        "(,a,|,b,),c", "(,a,|,b,),c"},
    QueryCase {"NOT (a OR b)", L{"NOT", "(", "a", "OR", "b", ")"}, "NOT (a OR b)", "-l-", L{"=a", "=b"},
        "-,(,a,|,b,)", "-,(,a,|,b,)"},
    QueryCase {"(a b) c", L{"(", "a b", ")", "c"}, "(a b) AND c", "-l-", L{"=a b", "=c"}, "(,a b,),c", "a b,c"},
    QueryCase {"((a) (b OR c))", L{"(", "(", "a", ")", "(", "b", "OR", "c", ")", ")"}, "((a) AND (b OR c))", "-l-",
        L{"=a", "=b", "=c"}, "(,(,a,),(,b,|,c,),)", "(,(,a,),(,b,|,c,),)"},
    QueryCase {"(a b", L{"(", "a b"}, "a b", "s--", L{"=a b"}, "a b", "a b"},
    QueryCase {"()", L{"(", ")"}, nullptr, "", L{}, "", ""},
    QueryCase {"a) b", L{"a", ")", "b"}, "a", "s--", L{"=a"}, "a", "a"},
    QueryCase {") (a) b", L{")", "(", "a", ")", "b"}, nullptr, "", L{}, "", ""},
    // A negated operand joined to more operands is a group of its own.
    QueryCase {"NOT a OR b", L{"NOT", "a", "OR", "b"}, "(NOT a) OR b", "-l-", L{"=a", "=b"}, "(,-,a,),|,b",
        "(,-,a,),|,b"},
    QueryCase {"NOT a b AND c", L{"NOT", "a b", "c"}, "(NOT a b) AND c", "-l-", L{"=a b", "=c"}, "(,-,a b,),c",
        "(,-,a b,),c"},
    QueryCase {"NOT NOT a", L{"NOT", "NOT", "a"}, "NOT a", "s--", L{"=a"}, "-,a", "-,a"},
    QueryCase {"x OR NOT au:y 1999", L{"x", "OR", "NOT", "au:y", "1999"}, "x OR ((NOT y) AND 1999)", "--r",
        L{"=x", "AU=y", "DP=1999"}, "x,|,(,(,-,y,),1999,)", "x,|,(,(,-,y,),1999,)"},
    // An empty phrase followed by text is «""», its closing quote passed.
    QueryCase {"\"\"x", L{"\"\"", "x"}, "\"\" AND x", "---", L{"=\"\"", "=x"}, "\"\",x", "\"\",x"},
    QueryCase {"a \"", L{"a ", "\"\""}, "a AND \"\"", "---", L{"=a", "=\"\""}, "a,\"\"", "a,\"\""},
    QueryCase {"\"open phrase", L{"\"open phrase\""}, "\"open phrase\"", "s--", L{"=\"open phrase\""},
        "\"open phrase\"", "\"open phrase\""},
    QueryCase {"a  b\nc", L{"a  b", "c"}, "a  b AND c", "---", L{"=a  b", "=c"}, "a  b,c", "a  b,c"}));
// clang-format on

// Line breaks of every kind part tokens; the characters next to them in
// Unicode, and the delimiters' neighbours, are part of the word.
TEST(QueryLanguage, EveryLineBreakPartsTokensAndItsNeighboursDoNot)
{
    // The list covers the ASCII breaks from line feed to carriage return as well as next line,
    // line separator and paragraph separator.
    for (const char16_t lineBreak : {u'\n', u'\v', u'\f', u'\r', u'\u0085', u'\u2028', u'\u2029'}) {
        const QString query = QStringLiteral("ab") + QChar(lineBreak) + QStringLiteral("cd");
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments. The character is reported as a number because it would not be readable in the
        // output.
        EXPECT_EQ(ZRQueryParser().tokenizeQueryString(query), (QStringList{"ab", "cd"})) << int(lineBreak);
    }
    // These sit right beside characters that do part tokens: tab comes before line feed, U+0084
    // and U+0086 surround U+0085, U+2027 and U+202A surround the two Unicode separators, and the
    // apostrophe and asterisk surround the round brackets. A range test that is off by one at
    // these ends would split the word.
    for (const char16_t other : {u'\t', u'\'', u'*', u'\u0084', u'\u0086', u'\u2027', u'\u202A', u'\u0000'}) {
        const QString query = QStringLiteral("ab") + QChar(other) + QStringLiteral("cd");
        // The whole text is the one expected token. This holds for U+0000 too, since a QString
        // keeps its length and does not end at a null character.
        EXPECT_EQ(ZRQueryParser().tokenizeQueryString(query), QStringList{query}) << int(other);
    }
}

// Words between operators make one token as typed, spaces and all: the
// spaces a run of words holds (doubled, trailing, before a "+"), but none
// before its first word, and none after a word that stands alone. The parse
// reads the same tokens.
TEST(QueryLanguage, RunsOfWordsKeepTheirSpacesButNoneBeforeTheFirstWord)
{
    // Each pair is a text and its tokens. In "a  -b c" one of the two spaces stays with "a" and
    // the other goes with the operator, giving "a ", whereas "1999  x" keeps no space because a
    // year stands alone as a token.
    const std::pair<const char*, QStringList> cases[] = {
        {" a", {"a"}},
        {"   a", {"a"}},
        {"a  b", {"a  b"}},
        {"  a  ", {"a  "}},
        {"a +b", {"a ", "b"}},
        {"a+ b", {"a", "b"}},
        {"au:x  y", {"au:x  y"}},
        {"x au:y z", {"x", "au:y z"}},
        {"?a  b", {"OR", "a  b"}},
        {"a  -b c", {"a ", "NOT", "b c"}},
        {" [au]", {"[au]"}},
        {"x  y[au] z", {"x  y[au]", "z"}},
        {"a OR  b", {"a", "OR", "b"}},
        {"1999  x", {"1999", "x"}},
        {"x 10.1000/xyz123 y", {"x", "10.1000/xyz123", "y"}},
    };
    for (const auto& [text, tokens] : cases) {
        const QString query = QString::fromUtf8(text);
        EXPECT_EQ(ZRQueryParser().tokenizeQueryString(query), tokens) << text;
        // Needs a name, unlike the temporary parsers elsewhere, because inputArray is read from it
        // after the parse has finished.
        ZRQueryParser parser;
        ASSERT_TRUE(parser.parseQueryString(query)) << text;
        QStringList parsed;
        // Collects the tokens the parse itself worked on, to compare them with those of
        // tokenizeQueryString. std::get throws if an entry holds something other than text, so
        // this also requires a flat list of strings.
        for (const ZRQueryExpression& token : parser.inputArray())
            parsed.append(std::get<QString>(token));
        EXPECT_EQ(parsed, tokens) << text;
    }
}

// Token lists from elsewhere may hold every written form of the operators
// between operands; words that merely look like them are operands.
TEST(QueryLanguage, TokenListsJoinOperandsByEveryFormOfTheOperators)
{
    // Operators count only as whole tokens in the exact case shown. "ANDY", "N" and "or" therefore
    // become operands, joined by the implied AND: a, or, b reads "a AND (or AND b)". The last row
    // shows that there is no precedence; the chain just nests to the right.
    const std::pair<QStringList, const char*> cases[] = {
        {{"a", "AND", "b"}, "a AND b"},
        {{"a", "&&", "b"}, "a AND b"},
        {{"a", "+", "b"}, "a AND b"},
        {{"a", "OR", "b"}, "a OR b"},
        {{"a", "||", "b"}, "a OR b"},
        {{"a", "|", "b"}, "a OR b"},
        {{"a", "NOT", "b"}, "a NOT b"},
        {{"a", "-", "b"}, "a NOT b"},
        {{"a", "ANDY", "b"}, "a AND (ANDY AND b)"},
        {{"a", "N", "b"}, "a AND (N AND b)"},
        {{"a", "or", "b"}, "a AND (or AND b)"},
        {{"a", "OR", "b", "+", "c"}, "a OR (b AND c)"},
    };
    for (const auto& [texts, description] : cases) {
        // parseTokens takes the list as it stands, without splitting text, so "+" or "&&" reaches
        // it as a token of its own, a form the tokenizer does not hand out.
        QList<ZRQueryExpression> tokens;
        for (const QString& text : texts)
            tokens.append(text);
        const auto root = ZRQueryParser().parseTokens(tokens);
        ASSERT_TRUE(root) << texts.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(root->description(), QString::fromUtf8(description)) << texts.join(QLatin1Char(' ')).toStdString();
    }
}

// The parser hands its terms what its tokenizer already detected in a word;
// the tree must be the one the tokens give when each term detects afresh.
TEST(QueryLanguage, ParsingTheTextGivesTheTreeOfItsTokens)
{
    // The queries mix words with a code by prefix, by tag and by their shape, next to tabs,
    // doubled spaces, brackets and operators. For "au:john smith 2010" both routes must end in
    // "AU=john smith" and "DP=2010", though the second sees only the two finished tokens.
    QStringList queries{QStringLiteral("10.1000/xyz123 smith"), QStringLiteral("au:john smith 2010"),
        QStringLiteral("au:smith"), QStringLiteral("smith au:jones 1999 ti:x"), QStringLiteral("1999\t ab"),
        QStringLiteral("a\tb 2001-2005 (x 1234567)"), QStringLiteral("?1999 -10.1000/x |au:y"),
        QStringLiteral("john smith[au] 0-816-52066-6 jane.doe@example.org"), QStringLiteral("0 816 52066 6"),
        QStringLiteral("ti:\"deep learning\" 1999 ti:"), QStringLiteral("a+1999+b au:x+y"),
        QStringLiteral("x  1999  y"), QStringLiteral("arxiv:1008.2849 hep-th/9603067 1008.2849v1")};
    // Long enough that the parser looks its words up another way.
    QString longQuery;
    // "(x" and "y)" are neighbours in the cycle, so each round of eight opens one bracket and
    // closes it again. 120 is 15 full rounds, which leaves the brackets balanced.
    const char* const operands[] = {"1999", "au:smith", "word", "10.1000/a", "(x", "y)", "2001-2005", "1234567"};
    // Remainder 2 picks "word", which gets the counter appended: word2, word10 and so on, 15
    // different words among operands that repeat.
    for (int i = 0; i < 120; ++i) {
        longQuery += QString::fromUtf8(operands[i % 8]);
        if (i % 8 == 2)
            longQuery += QString::number(i); // words of their own
        // Every third operand, starting with the first, is followed by OR and the others by a
        // space. The last index, 119, leaves remainder 2, so the text does not end in an operator.
        longQuery += QLatin1String(i % 3 ? " " : " OR ");
    }
    queries.append(longQuery);
    for (const QString& query : queries) {
        const auto parsed = ZRQueryParser().parseQueryString(query);
        QList<ZRQueryExpression> tokens;
        for (const QString& token : ZRQueryParser().tokenizeQueryString(query))
            tokens.append(token);
        // Second route to the tree: the text is tokenized by one parser and the tokens are parsed
        // by another, so nothing noted during tokenizing can reach the terms.
        const auto rebuilt = ZRQueryParser().parseTokens(tokens);
        ASSERT_TRUE(parsed && rebuilt) << query.toStdString();
        // The query text is compared, not the description, because the description leaves the
        // codes out: "au:smith" is described as "smith", and a lost code would go unnoticed.
        EXPECT_EQ(parsed->queryText(), rebuilt->queryText()) << query.toStdString();
        EXPECT_EQ(codedWords(parsed->queryTokenRepresentation()), codedWords(rebuilt->queryTokenRepresentation()))
            << query.toStdString();
    }
    // And what that tree holds, for a few.
    const auto root = ZRQueryParser().parseQueryString(QStringLiteral("1999\t ab au:x 10.1000/xyz123"));
    ASSERT_TRUE(root);
    // Comparing two routes would not notice the same mistake in both, so this pins the actual
    // result. The tab and the space after 1999 belong to neither word.
    EXPECT_EQ(
        codedWords(root->queryTokenRepresentation()), (QStringList{"DP=1999", "=ab", "AU=x", "DOI=10.1000/xyz123"}));
}

// The default fills in just the operands that have no code. "au:y" keeps AU, and the explicit
// "all:w" counts as a code as well and stays ALL; the z inside the brackets is reached like the x
// outside.
TEST(QueryTerms, DefaultFieldCodeGoesToOperandsWithoutCodeInGroupsToo)
{
    const auto root = ZRQueryParser().parseQueryString(QStringLiteral("x au:y (z OR all:w)"));
    ASSERT_TRUE(root);
    root->setDefaultFieldCode(ZRQueryTermFieldCodeTitle);
    EXPECT_EQ(codedWords(root->queryTokenRepresentation()), (QStringList{"TI=x", "AU=y", "TI=z", "ALL=w"}));

    // The all-fields code, in either case, and an empty code are no default at all: x stays
    // without a code and does not become "ALL=x". Each round parses again because
    // setDefaultFieldCode changes the tree in place.
    for (const char* code : {"ALL", "all", ""}) {
        const auto other = ZRQueryParser().parseQueryString(QStringLiteral("x au:y"));
        other->setDefaultFieldCode(QString::fromUtf8(code));
        EXPECT_EQ(codedWords(other->queryTokenRepresentation()), (QStringList{"=x", "AU=y"})) << code;
    }
}

// A term stores the operator that follows it, joining it to its right expression. Its mark is put
// before the term for display, so in "au:smith OR ..." it is the first term that shows "? ".
TEST(QueryTerms, SearchTermAndDisplayStringShowCodesAndOperators)
{
    const auto root = ZRQueryParser().parseQueryString(QStringLiteral("au:smith OR ti:\"a\tb\" NOT (c d)"));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->searchTerm(), QStringLiteral("au:smith"));
    EXPECT_EQ(root->displayString(), QStringLiteral("? au:smith"));
    const auto second = root->rightExpression();
    ASSERT_TRUE(second);
    // The search term keeps the tab typed inside the phrase, while the display string on the next
    // line turns it into a space.
    EXPECT_EQ(second->searchTerm(), QStringLiteral("ti:\"a\tb\""));
    EXPECT_EQ(second->displayString(), QStringLiteral("- ti:\"a b\""));
    const auto group = second->rightExpression();
    // The bracketed operand is a term whose left side is the group. Its search term is the text of
    // the contents, without the brackets.
    ASSERT_TRUE(group && group->isLeftComplex());
    EXPECT_EQ(group->searchTerm(), QStringLiteral("c d"));
    EXPECT_EQ(group->displayString(), QStringLiteral("c d"));

    EXPECT_EQ(root->operatorString(), QStringLiteral("OR"));
    EXPECT_EQ(root->operatorCode(), QStringLiteral("Optional"));
    EXPECT_EQ(second->operatorCode(), QStringLiteral("Exclude"));
    // The group is last and has no operator after it; it reports the code of AND, so Include is
    // also what a missing operator means.
    EXPECT_EQ(group->operatorCode(), QStringLiteral("Include"));
}

TEST(QueryTerms, CodesTellTheirNamesPredefinedSearchesAndWhetherToCanonicalize)
{
    struct Expectation {
        const char* query;
        const char* name;
        bool predefined;
        bool canonicalize;
    };
    // The DOI and the eight-digit identifier get their codes from their shape, "smith" has none,
    // and the rest name theirs by prefix. Names and topics are canonicalized, but identifiers,
    // numbers and classifications must be searched exactly as written.
    for (const Expectation& e :
        {Expectation{"au:smith", "Author", false, true}, Expectation{"smith", "All Fields", false, true},
            Expectation{"pd:recent", "Predefined Search", true, true}, Expectation{"10.1000/abc", "DOI", false, false},
            Expectation{"12345678", "Identifier", false, false}, Expectation{"pat:EP123", "Patent", false, false},
            Expectation{"intl:A61K", "International Classification", false, false},
            Expectation{"issn:1234-5678", "ISSN", false, false}}) {
        const auto term = ZRQueryParser().parseQueryString(QString::fromUtf8(e.query));
        ASSERT_TRUE(term) << e.query;
        EXPECT_EQ(term->fieldCodeDescription(), QString::fromUtf8(e.name)) << e.query;
        EXPECT_EQ(term->predefined(), e.predefined) << e.query;
        EXPECT_EQ(term->shouldCanonicalizeSearchTerm(), e.canonicalize) << e.query;
    }
}

TEST(QueryTerms, ParentsAreWeakAndLeadToTheRoot)
{
    auto root = ZRQueryParser().parseQueryString(QStringLiteral("(a OR b) c d"));
    ASSERT_TRUE(root && root->isLeftComplex());
    // The top term reports no root instead of itself, so a caller has to handle null there.
    EXPECT_FALSE(root->rootTerm());
    // Here the root's left term is "a", the head of the group, and its right expression is "b".
    // Only "b" is kept in a variable; holding the left term too would keep the parent alive past
    // the reset below.
    const auto inner = root->leftTerm()->rightExpression();
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->rootTerm(), root);
    EXPECT_EQ(inner->parent(), root->leftTerm());
    const std::weak_ptr<ZRQueryTerm> watched = root;
    root.reset();
    // Expiry proves that no child owns its parent. With owning links in both directions the tree
    // would never be released.
    EXPECT_TRUE(watched.expired());
    // The test's own pointer keeps "b" alive after its tree is gone. Its parent then reads as
    // null, and its text can still be rendered.
    EXPECT_FALSE(inner->parent());
    EXPECT_EQ(inner->description(), QStringLiteral("b"));
}

TEST(QueryTerms, EveryFieldCodeConstantHasADisplayNameInTheDictionary)
{
    // This list is kept by hand. A code added to the dictionary has to be added here as well, or
    // the count below no longer agrees.
    const QStringList constants{ZRQueryTermFieldCodeAll, ZRQueryTermFieldCodeTitle, ZRQueryTermFieldCodeSummary,
        ZRQueryTermFieldCodeAuthor, ZRQueryTermFieldCodeFirstAuthor, ZRQueryTermFieldCodeLastAuthor,
        ZRQueryTermFieldCodeEditor, ZRQueryTermFieldCodeAffiliation, ZRQueryTermFieldCodeSource,
        ZRQueryTermFieldCodePublisher, ZRQueryTermFieldCodeVolume, ZRQueryTermFieldCodeNumber,
        ZRQueryTermFieldCodePages, ZRQueryTermFieldCodeDatePublished, ZRQueryTermFieldCodePublicationType,
        ZRQueryTermFieldCodeLanguage, ZRQueryTermFieldCodeKeyword, ZRQueryTermFieldCodeIdentifier,
        ZRQueryTermFieldCodeDOI, ZRQueryTermFieldCodeISBN, ZRQueryTermFieldCodeTitleAbstract,
        ZRQueryTermFieldCodeJournal, ZRQueryTermFieldCodeVolumeAlternative, ZRQueryTermFieldCodeIssue,
        ZRQueryTermFieldCodeYear, ZRQueryTermFieldCodePublishedYear, ZRQueryTermFieldCodeMajorSubjectHeading,
        ZRQueryTermFieldCodeMeSHHeading, ZRQueryTermFieldCodeSubject, ZRQueryTermFieldCodePMID,
        ZRQueryTermFieldCodePredefined, ZRQueryTermFieldCodePDF, ZRQueryTermFieldCodeReview, ZRQueryTermFieldCodeNotes,
        ZRQueryTermFieldCodeRating, ZRQueryTermFieldCodeTextWords, ZRQueryTermFieldCodeISSN,
        ZRQueryTermFieldCodeSupplementalFiles, ZRQueryTermFieldCodeGrantNumber,
        ZRQueryTermFieldCodeLastAuthorAlternative, ZRQueryTermFieldCodeCorporateAuthor, ZRQueryTermFieldCodeConference,
        ZRQueryTermFieldCodePatent, ZRQueryTermFieldCodeChemicalName, ZRQueryTermFieldCodeAccessionNumber,
        ZRQueryTermFieldCodeCASNumber, ZRQueryTermFieldCodeCODEN, ZRQueryTermFieldCodePhotographer,
        ZRQueryTermFieldCodeReviewer, ZRQueryTermFieldCodeAdvisor, ZRQueryTermFieldCodeTranslator,
        ZRQueryTermFieldCodeConferenceLocation, ZRQueryTermFieldCodeConferenceSponsor,
        ZRQueryTermFieldCodeConferenceYear, ZRQueryTermFieldCodeObject, ZRQueryTermFieldCodePosition,
        ZRQueryTermFieldCodeBibCode, ZRQueryTermFieldCodeSubjectCategory, ZRQueryTermFieldCodeReportNumber,
        ZRQueryTermFieldCodeComment, ZRQueryTermFieldCodeAssignee, ZRQueryTermFieldCodeInventor,
        ZRQueryTermFieldCodeClassification, ZRQueryTermFieldCodeInternationalClassification,
        ZRQueryTermFieldCodeCatalogNumber, ZRQueryTermFieldCodePartNumber, ZRQueryTermFieldCodeStandardNumber,
        ZRQueryTermFieldCodePACSNumber, ZRQueryTermFieldCodeAuthorReviewed, ZRQueryTermFieldCodeTitleReviewed,
        ZRQueryTermFieldCodeInstitutionCode, ZRQueryTermFieldCodeMRCode, ZRQueryTermFieldCodeMSCPrimarySecondary,
        ZRQueryTermFieldCodeSeries, ZRQueryTermFieldCodeTopic, ZRQueryTermFieldCodeGroupAuthor,
        ZRQueryTermFieldCodeOrganization, ZRQueryTermFieldCodeSubOrganization, ZRQueryTermFieldCodeCity,
        ZRQueryTermFieldCodeCountry, ZRQueryTermFieldCodeWOSID, ZRQueryTermFieldCodeVenue, ZRQueryTermFieldCodeCitekey,
        ZRQueryTermFieldCodeOpenAccess, ZRQueryTermFieldCodeLatest};
    // A set drops duplicates, so equal sizes mean no two constants share a code. Together with the
    // equal count and the lookups below, this shows that the dictionary holds exactly these codes.
    EXPECT_EQ(QSet<QString>(constants.cbegin(), constants.cend()).size(), constants.size());
    QStringList codes = ZRQueryTerm::fieldCodes();
    EXPECT_EQ(codes.size(), constants.size());
    for (const QString& code : constants) {
        EXPECT_TRUE(codes.contains(code)) << code.toStdString();
        // Written in lower case to show that prefixes match regardless of case, with the code
        // coming back in its own spelling. The operand is a plain word, so no detection by shape
        // can interfere.
        const auto term = ZRQueryParser().parseQueryString(code.toLower() + QStringLiteral(":word"));
        ASSERT_TRUE(term);
        EXPECT_EQ(term->fieldCode(), code);
        // "All Fields" is also the name given when a term has no code, so for any other code it
        // would mean the name was not found.
        if (code != ZRQueryTermFieldCodeAll) {
            EXPECT_NE(term->fieldCodeDescription(), QStringLiteral("All Fields")) << code.toStdString();
        }
    }
    // The dictionary maps display names to codes, not the reverse. If "fields" were missing, toMap
    // would give an empty map and the check would fail cleanly.
    EXPECT_TRUE(
        ZRQueryTerm::fieldCodeDictionary().value(QStringLiteral("fields")).toMap().contains(QStringLiteral("Author")));
}

// Without a usable dictionary only codes written as prefixes or tags are
// lost; the built-in prefixes and the detections go on.
TEST(QueryTerms, AMissingOrBrokenDictionaryDisablesOnlyPrefixesAndTags)
{
    const QString folder = zr::test::testHomePath();
    QFile broken(folder + QStringLiteral("/broken.json"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // Cut off before the closing braces, so it starts like a real dictionary but is not valid
    // JSON.
    broken.write("{\"fields\": {\"Author\": \"AU\",");
    // Closing writes the buffered bytes out before the dictionary is read by path.
    broken.close();
    for (const QString& path : {folder + QStringLiteral("/missing.json"), broken.fileName()}) {
        ZRQueryTerm::useFieldCodeDictionaryAtPath(path);
        EXPECT_TRUE(ZRQueryTerm::fieldCodes().isEmpty());
        const auto root = ZRQueryParser().parseQueryString(
            QStringLiteral("au:smith OR smith[au] OR intitle:graphene OR 1999 OR 10.1000/xy"));
        ASSERT_TRUE(root);
        // Without codes "au:smith" and "smith[au]" stay whole, prefix and tag included, as plain
        // words. "intitle:", the year and the DOI are recognized without the dictionary.
        EXPECT_EQ(codedWords(root->queryTokenRepresentation()),
            (QStringList{"=au:smith", "=smith[au]", "TI=graphene", "DP=1999", "DOI=10.1000/xy"}))
            << path.toStdString();
        EXPECT_EQ(root->fieldCodeDescription(), QStringLiteral("All Fields"));
    }
    // An empty path brings the usual dictionary back. The setting is static, so without this the
    // tests that run later would find no codes.
    ZRQueryTerm::useFieldCodeDictionaryAtPath({});
    EXPECT_FALSE(ZRQueryTerm::fieldCodes().isEmpty());
    EXPECT_EQ(ZRQueryParser().parseQueryString(QStringLiteral("au:smith"))->fieldCode(), ZRQueryTermFieldCodeAuthor);
}

// Of a tag and a prefix naming two codes, the code first in the dictionary
// wins.
TEST(QueryTerms, TagAndPrefixTogetherFollowTheDictionaryOrder)
{
    const QString path = zr::test::testHomePath() + QStringLiteral("/codes.json");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // TI comes first both in the order written and in the order of the names, so the result does
    // not depend on whether reading the JSON sorts its keys.
    file.write("{\"fields\": {\"A Title\": \"TI\", \"B Author\": \"AU\"}}");
    file.close();
    ZRQueryTerm::useFieldCodeDictionaryAtPath(path);
    EXPECT_EQ(ZRQueryTerm::fieldCodes(), (QStringList{"TI", "AU"}));
    const auto first = ZRQueryParser().parseQueryString(QStringLiteral("au:x[ti]"));
    const auto second = ZRQueryParser().parseQueryString(QStringLiteral("ti:x[au]"));
    // Restored before the assertion, since a failing ASSERT leaves the test at once and would
    // leave this two-code dictionary in place for later tests.
    ZRQueryTerm::useFieldCodeDictionaryAtPath({});
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->fieldCode(), ZRQueryTermFieldCodeTitle);
    // Only the winning mark is taken off the text. In "au:x[ti]" the tag wins and "au:" stays in
    // the word; in "ti:x[au]" the prefix wins and "[au]" stays.
    EXPECT_EQ(first->leftString(), QStringLiteral("au:x"));
    EXPECT_EQ(second->fieldCode(), ZRQueryTermFieldCodeTitle);
    EXPECT_EQ(second->leftString(), QStringLiteral("x[au]"));
}

TEST(QueryTermTokens, CopiesShareTheTermAndArchivesKeepTokenTermAndType)
{
    const auto root = ZRQueryParser().parseQueryString(QStringLiteral("au:smith OR ti:\"deep learning\" 1999"));
    ASSERT_TRUE(root);
    const QList<ZRQueryTermToken> tokens = root->queryTokenRepresentation();
    // An ASSERT because the lines below pick tokens by index.
    ASSERT_EQ(tokenTexts(tokens), QStringLiteral("smith,|,(,\"deep learning\",1999,)"));
    const ZRQueryTermToken copy = tokens.at(0);
    EXPECT_EQ(copy.term(), tokens.at(0).term());
    // The token for an operand points at the very term of the tree, not at a copy, and so shows
    // the bare "smith" while its search term has the code.
    EXPECT_EQ(copy.term(), root);
    EXPECT_EQ(copy.searchTerm(), QStringLiteral("au:smith"));
    EXPECT_EQ(copy.fieldCodeDescription(), QStringLiteral("Author"));
    EXPECT_EQ(tokens.at(1).searchTerm(), QStringLiteral("|"));

    for (const ZRQueryTermToken& token : tokens) {
        const auto back = ZRQueryTermToken::fromArchivedData(token.archivedData());
        ASSERT_TRUE(back) << token.token().toStdString();
        EXPECT_EQ(back->token(), token.token());
        EXPECT_EQ(back->type(), token.type());
        // Bracket and operator tokens carry a term too, so this holds for every token in the list,
        // not just for words.
        ASSERT_TRUE(back->term());
        EXPECT_EQ(back->term()->description(), token.term()->description());
        EXPECT_EQ(back->fieldCode(), token.fieldCode());
        // The description would not reveal a lost field code inside the archived term, so the
        // coded words are compared as well.
        EXPECT_EQ(
            codedWords(back->term()->queryTokenRepresentation()), codedWords(token.term()->queryTokenRepresentation()));
    }
    // A token may have no term, and the archive must keep that apart from an empty one. The type
    // is passed as the plain number 2 and has to come back as Bracket, which fixes the numbering.
    const auto bare
        = ZRQueryTermToken::fromArchivedData(ZRQueryTermToken(QStringLiteral("("), nullptr, 2).archivedData());
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->token(), QStringLiteral("("));
    EXPECT_EQ(bare->type(), ZRQueryTermToken::Bracket);
    EXPECT_FALSE(bare->term());
    // Bytes that cannot be read as an archive give an empty result, so callers have to test it
    // before use.
    EXPECT_FALSE(ZRQueryTermToken::fromArchivedData(QByteArray("not an archive")));
}

// The field codes show as "word[CODE]" while the library says so.
TEST(QueryTerms, SearchTermFollowsTheLibrarysFieldCodeFormat)
{
    // The order matters: the shared coordinator is dropped first, then the root directory is set
    // and its database folder created, and only then is the default coordinator fetched and
    // opened.
    ZRLibraryStoreCoordinator::resetDefaultCoordinator();
    ZRLibraryLocations::setLocalLibraryRootDirectory(QStringLiteral("Tomely3/Library_Data/HOST__LOCAL"));
    ASSERT_TRUE(QDir().mkpath(ZRLibraryLocations::localLibraryDBDirectoryPath()));
    const auto library = ZRLibraryStoreCoordinator::defaultCoordinator();
    ZRError error;
    ASSERT_TRUE(library->openDatabaseWithError(&error)) << error.debugDescription().toStdString();
    const auto term = ZRQueryParser().parseQueryString(QStringLiteral("au:smith"));
    ASSERT_TRUE(term);
    EXPECT_EQ(term->searchTerm(), QStringLiteral("au:smith"));
    // The term already exists when the setting changes, and the same object must show the new
    // form. The format is thus looked up on each call and not stored in the term at parse time.
    ASSERT_TRUE(library->setMetadataBoolValue(true, QStringLiteral("display_fieldcodes_in_pubmedformat")));
    EXPECT_EQ(term->searchTerm(), QStringLiteral("smith[AU]"));
    EXPECT_EQ(term->displayString(), QStringLiteral("smith[AU]"));
    ASSERT_TRUE(library->setMetadataBoolValue(false, QStringLiteral("display_fieldcodes_in_pubmedformat")));
    EXPECT_EQ(term->searchTerm(), QStringLiteral("au:smith"));
    // Closing the database, dropping the coordinator and clearing the root directory undo the
    // setup, so that later tests do not meet this library or its format setting.
    library->closeDatabase();
    ZRLibraryStoreCoordinator::resetDefaultCoordinator();
    ZRLibraryLocations::setLocalLibraryRootDirectory({});
}

} // namespace
} // namespace zr::test::query
