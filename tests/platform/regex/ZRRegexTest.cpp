/*
 * Checks ZRRegex, a regular expression class over ICU, through its searches, captures, replacing,
 * splitting, caching and error reports. A table of patterns drives the first-match tests, and the
 * tests after it take one operation each, often with a small local table. Patterns and subjects
 * are mostly written as UTF-8 literals and converted by q, while every expected offset counts
 * UTF-16 units, as QString indexes do. Later tests use cached and copied expressions from several
 * threads and stop a runaway search by its limit.
 */
#include "platform/regex/ZRRegex.h"

#include <unicode/utypes.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Literals with characters outside ASCII pass through here, so offsets are taken from the
// converted string and not from the bytes of the source: "😀" is four bytes but two units.
QString q(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// One search from the beginning of the subject. When expected is nullptr the start is not looked
// at, and those rows give 0.
struct FirstMatchCase {
    const char* name;
    const char* pattern;
    ZRRegex::Options options;
    const char* subject;
    const char* expected; // nullptr: no match
    qsizetype start;
};

// Lets googletest show the name of the case instead of the bytes of the struct.
void PrintTo(const FirstMatchCase& c, std::ostream* os)
{
    *os << c.name;
}

class ZRRegexFirstMatch : public ::testing::TestWithParam<FirstMatchCase> { };

TEST_P(ZRRegexFirstMatch, FindsExpectedTextAndOffset)
{
    const FirstMatchCase& c = GetParam();
    ZRError error;
    const ZRRegex regex(q(c.pattern), c.options, &error);
    ASSERT_TRUE(regex.isValid()) << error.localizedDescription().toStdString();
    const ZRRegexMatch match = regex.match(q(c.subject));
    // Both ways of asking must agree that nothing matches. The return keeps the null pointer away
    // from the comparisons below.
    if (!c.expected) {
        EXPECT_FALSE(match.hasMatch()) << match.captured().toStdString();
        EXPECT_FALSE(regex.isMatchedBy(q(c.subject)));
        return;
    }
    ASSERT_TRUE(match.hasMatch());
    EXPECT_TRUE(regex.isMatchedBy(q(c.subject)));
    EXPECT_EQ(match.captured(), q(c.expected));
    EXPECT_EQ(match.capturedStart(), c.start);
    // The length is measured on the converted text: "Ærøskøbing" has 10 units but 13 bytes in
    // UTF-8.
    EXPECT_EQ(match.capturedLength(), q(c.expected).size());
}

// Some rows depend on backtracking. In LazyQuantifier the first ")" is followed by another ")",
// which none of the alternatives accept, so the lazy group grows to the second one. In DoiPattern
// \S+ first takes the final full stop too, then gives it back because the closing class does not
// contain it. In WordBoundaryAroundEmoji "cat" starts at 2 since the emoji before it fills units 0
// and 1.
INSTANTIATE_TEST_SUITE_P(Syntax, ZRRegexFirstMatch,
    ::testing::Values(
        FirstMatchCase{"UnicodePropertyLetters", "\\p{L}+", ZRRegex::NoOptions, "12 Ærøskøbing!", "Ærøskøbing", 3},
        FirstMatchCase{"Lookbehind", "(?<=\\$)\\d+", ZRRegex::NoOptions, "cost 12 or $34", "34", 12},
        FirstMatchCase{"NegativeLookbehind", "(?<!-)\\b\\d+", ZRRegex::NoOptions, "-5 and 7", "7", 7},
        FirstMatchCase{"CaseSensitiveByDefault", "tomelydb", ZRRegex::NoOptions, "Database.TOMELYDB", nullptr, 0},
        FirstMatchCase{
            "CaseInsensitiveOption", "tomelydb", ZRRegex::CaseInsensitive, "Database.TOMELYDB", "TOMELYDB", 9},
        FirstMatchCase{"InlineCaseFlag", "(?i)(\\d+)(st|nd|rd|th)? edition\\W*$", ZRRegex::NoOptions,
            "Physics, 3RD Edition.", "3RD Edition.", 9},
        // ICU folds case fully: "ß" matches "SS".
        FirstMatchCase{"CaseInsensitiveFullFolding", "straße", ZRRegex::CaseInsensitive, "die STRASSE", "STRASSE", 4},
        FirstMatchCase{"EndOfTextAnchor", "\\b(MR[0-9]*\\z)", ZRRegex::NoOptions, "see MR12 MR345", "MR345", 9},
        FirstMatchCase{
            "EndOfTextAnchorRejectsTrailingNewline", "MR[0-9]*\\z", ZRRegex::NoOptions, "MR345\n", nullptr, 0},
        FirstMatchCase{"LineAnchorsNeedMultiline", "^b$", ZRRegex::NoOptions, "a\nb\nc", nullptr, 0},
        FirstMatchCase{"MultilineOption", "^b$", ZRRegex::Multiline, "a\nb\nc", "b", 2},
        FirstMatchCase{"DotStopsAtLineEnd", "a.b", ZRRegex::NoOptions, "a\nb", nullptr, 0},
        FirstMatchCase{"DotAllOption", "a.b", ZRRegex::DotAll, "a\nb", "a\nb", 0},
        FirstMatchCase{"CommentsOption", "\\d+  # digits\n - \\d+", ZRRegex::Comments, "pp. 12-19", "12-19", 4},
        FirstMatchCase{"LazyQuantifier", "AA\\((.*?)\\)($|, AB|; AB)", ZRRegex::NoOptions, "AA(Univ. (Oslo)), AB(x)",
            "AA(Univ. (Oslo)), AB", 0},
        FirstMatchCase{"DoiPattern", "\\b(10\\.\\d{4,5}(\\.[\\.\\w]+)*\\/\\S+[\\w\\d\\)>#])", ZRRegex::NoOptions,
            "doi: 10.1000/xyz123.", "10.1000/xyz123", 5},
        FirstMatchCase{"WordBoundaryAroundEmoji", "\\bcat\\b", ZRRegex::NoOptions, "😀cat😀", "cat", 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ZRRegex, OffsetsCountUtf16UnitsAroundCharactersOutsideTheBasicPlane)
{
    // Each emoji is two UTF-16 units; QString indexes must line up with the match.
    const QString subject = q("😀a😀bb 𝔘x");
    // The units are 0-1 emoji, 2 "a", 3-4 emoji, 5-6 "bb", 7 space, 8-9 "𝔘" and 10 "x". The emoji
    // and the space are no letters, so they separate three matches.
    const ZRRegex regex(QStringLiteral("(\\p{L}+)"));
    const QList<ZRRegexMatch> matches = regex.matchAll(subject);
    ASSERT_EQ(matches.size(), 3);
    const std::vector<std::pair<QString, qsizetype>> expected{
        {q("a"), 2}, {q("bb"), 5}, {q("𝔘x"), 8}, // U+1D518 is a letter of two units
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(matches[qsizetype(i)].captured(1), expected[i].first);
        EXPECT_EQ(matches[qsizetype(i)].capturedStart(1), expected[i].second);
        // The group spans the whole pattern, so cutting the subject at the offsets of the whole
        // match must give the text of group 1.
        EXPECT_EQ(subject.mid(matches[qsizetype(i)].capturedStart(), matches[qsizetype(i)].capturedLength()),
            expected[i].first);
    }
    // The dot takes a whole code point, that is two units.
    const ZRRegexMatch dot = ZRRegex(QStringLiteral("a.b")).match(q("xa😀b"));
    ASSERT_TRUE(dot.hasMatch());
    EXPECT_EQ(dot.capturedStart(), 1);
    // One unit for "a", two for the emoji and one for "b".
    EXPECT_EQ(dot.capturedLength(), 4);
}

TEST(ZRRegex, CaptureGroupsAndTheirRanges)
{
    // Groups are numbered by their opening parenthesis: 1 is the first year, 2 its leading two
    // digits, 3 the separator, 4 the second year and 5 its leading two digits.
    const ZRRegex regex(QStringLiteral("\\b((14|15|16|17|18|19|20)\\d{2})([-:]*)\\b((14|15|16|17|18|19|20)\\d{2})*"));
    ASSERT_EQ(regex.captureCount(), 5);

    const ZRRegexMatch range = regex.match(QStringLiteral("years 1998-2004."));
    ASSERT_TRUE(range.hasMatch());
    EXPECT_EQ(range.lastCapturedIndex(), 5);
    EXPECT_EQ(range.captured(1), QStringLiteral("1998"));
    EXPECT_EQ(range.capturedStart(1), 6);
    EXPECT_EQ(range.captured(3), QStringLiteral("-"));
    EXPECT_EQ(range.captured(4), QStringLiteral("2004"));
    EXPECT_EQ(range.capturedStart(4), 11);
    // The end is exclusive: the second year starts at 11 and has 4 units, so it ends at 15.
    EXPECT_EQ(range.capturedEnd(4), 15);

    // The optional second year takes no part: start -1, null text.
    const ZRRegexMatch single = regex.match(QStringLiteral("in 1998 only"));
    ASSERT_TRUE(single.hasMatch());
    EXPECT_EQ(single.capturedStart(4), -1);
    EXPECT_EQ(single.capturedLength(4), 0);
    EXPECT_TRUE(single.captured(4).isNull());
    // Unlike group 4, group 3 does take part here and matches nothing. QString compares null and
    // empty text as equal, so this line does not tell the two apart.
    EXPECT_EQ(single.captured(3), QString());
    // Asking for a group past the end answers as "no part".
    EXPECT_EQ(single.capturedStart(9), -1);
    // A negative index is answered like one past the last group, with null text and no failure.
    EXPECT_TRUE(single.captured(-1).isNull());
}

TEST(ZRRegex, NamedGroups)
{
    const ZRRegex regex(QStringLiteral("(?<first>\\d+)-(?<last>\\d+)"));
    const ZRRegexMatch match = regex.match(QStringLiteral("pp. 12-19"));
    ASSERT_TRUE(match.hasMatch());
    EXPECT_EQ(match.captured(QStringLiteral("first")), QStringLiteral("12"));
    EXPECT_EQ(match.captured(QStringLiteral("last")), QStringLiteral("19"));
    EXPECT_EQ(match.capturedStart(QStringLiteral("last")), 7);
    EXPECT_EQ(match.capturedLength(QStringLiteral("last")), 2);
    // A name the pattern does not define behaves like a group that took no part: null text and
    // start -1.
    EXPECT_TRUE(match.captured(QStringLiteral("middle")).isNull());
    EXPECT_EQ(match.capturedStart(QStringLiteral("middle")), -1);
}

TEST(ZRRegex, MatchFromAnOffset)
{
    const ZRRegex regex(QStringLiteral("\\d+"));
    const QString subject = QStringLiteral("a1 b22 c333");
    // The search may begin before the match, so from 2 it finds the "22" at 4. From 5 it begins
    // inside that number and finds only its second digit.
    EXPECT_EQ(regex.match(subject, 2).captured(), QStringLiteral("22"));
    EXPECT_EQ(regex.match(subject, 5).captured(), QStringLiteral("2"));
    // The subject is 11 units long, so 11 is its end, where \d+ has nothing left to match. An
    // offset of 12 or -1 lies outside the subject and gives no match; a negative one is not
    // counted from the end.
    EXPECT_FALSE(regex.match(subject, 11).hasMatch());
    EXPECT_FALSE(regex.match(subject, 12).hasMatch());
    EXPECT_FALSE(regex.match(subject, -1).hasMatch());
}

TEST(ZRRegex, CaptureComponentsAreWholeMatchThenGroups)
{
    const ZRRegex regex(QStringLiteral("/Application Support/(.*)"));
    // The first component is the matched text, not the subject, so "/home/u" is missing from it.
    EXPECT_EQ(regex.captureComponents(QStringLiteral("/home/u/Application Support/Tomely/x")),
        (QStringList{QStringLiteral("/Application Support/Tomely/x"), QStringLiteral("Tomely/x")}));
    EXPECT_TRUE(regex.captureComponents(QStringLiteral("/home/u/Library")).isEmpty());
}

TEST(ZRRegex, ComponentsMatchedPerGroup)
{
    const ZRRegex regex(QStringLiteral("(\\w)(\\d)?"));
    const QString subject = QStringLiteral("a1 b c3");
    EXPECT_EQ(regex.componentsMatched(subject), (QStringList{"a1", "b", "c3"}));
    // The match "b" has no digit, yet it still adds an empty string, so entry i of this list
    // belongs to match i of the whole-match list above.
    EXPECT_EQ(regex.componentsMatched(subject, 2), (QStringList{"1", "", "3"}));
    // The pattern has two groups. Asking for a third gives an empty list, not one empty string per
    // match.
    EXPECT_TRUE(regex.componentsMatched(subject, 3).isEmpty());
}

TEST(ZRRegex, EmptyMatchesAdvance)
{
    const QList<ZRRegexMatch> matches = ZRRegex(QStringLiteral("x*")).matchAll(QStringLiteral("axxb"));
    std::vector<std::pair<qsizetype, qsizetype>> ranges;
    for (const ZRRegexMatch& match : matches)
        ranges.emplace_back(match.capturedStart(), match.capturedLength());
    // At 0 the "a" allows only an empty match, then "xx" is taken from 1 to 3. Empty matches
    // follow at 3, before the "b", and at 4, the end of the subject. After an empty match the
    // search has to move on, or it would find the same one forever.
    const std::vector<std::pair<qsizetype, qsizetype>> expected{{0, 0}, {1, 2}, {3, 0}, {4, 0}};
    EXPECT_EQ(ranges, expected);
}

TEST(ZRRegex, MatchesEntirely)
{
    struct Case {
        const char* pattern;
        ZRRegex::Options options;
        const char* subject;
        bool expected;
    };
    // The dot before "tomelydb" is not escaped and stands for any character. [0-9]* also accepts
    // no digits, so a name ending in the hyphen matches, while "-wal" after the digits is left
    // over and makes the whole match fail.
    const Case cases[] = {
        {"^Database.tomelydb-[0-9]*$", ZRRegex::CaseInsensitive, "database.TOMELYDB-12", true},
        {"^Database.tomelydb-[0-9]*$", ZRRegex::CaseInsensitive, "Database.tomelydb-", true},
        {"^Database.tomelydb-[0-9]*$", ZRRegex::CaseInsensitive, "Database.tomelydb-12-wal", false},
        {".*Database.tomelydb-\\d+", ZRRegex::NoOptions, "/x/Database.tomelydb-3", true},
        // Matching as a whole differs from finding: a prefix is not enough.
        {"\\d+", ZRRegex::NoOptions, "12a", false},
        {"^\\s+$", ZRRegex::NoOptions, " \t\n", true},
        {"^\\s+$", ZRRegex::NoOptions, "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZRRegex(q(c.pattern), c.options).matchesEntirely(q(c.subject)), c.expected)
            << c.pattern << " on " << c.subject;
    }
    // The same pattern and subject that fail as a whole are found by a search, which accepts the
    // "12" at the front.
    EXPECT_TRUE(ZRRegex(QStringLiteral("\\d+")).isMatchedBy(QStringLiteral("12a")));
}

TEST(ZRRegex, ReplaceAllWithTemplates)
{
    struct Case {
        const char* pattern;
        const char* subject;
        const char* replacement;
        const char* expected;
    };
    // In a template $1 is a numbered group, ${user} a named one, and a backslash makes the next
    // character literal, so \$ writes a dollar sign. In the second row the lazy group leaves "v2"
    // to the rest of the pattern, and the replacement keeps only what stands before it.
    const Case cases[] = {
        {"^\\d+:(.+)", "123:Doe, Jane", "$1", "Doe, Jane"},
        {"^(.+?)v\\d+$", "1234.5678v2", "$1", "1234.5678"},
        {"(\\w+)@(\\w+)", "a@b c@d", "$2 at $1", "b at a d at c"},
        {"(?<user>\\w+)@", "me@host", "${user} on ", "me on host"},
        {"\\d", "a1b2", "\\$", "a$b$"},
        {"<[^>]+>", "<p>Hello <b>world</b></p>", "", "Hello world"},
        {".*<h3 .*>Abstract</h3>", "<div><h3 class=\"x\">Abstract</h3>Text", "", "Text"},
        {".tmly-tmp$", "/a/b.tmly-tmp", ".tmly", "/a/b.tmly"},
        {"x", "no match here", "y", "no match here"},
        {"😀", "a😀b😀", "-", "a-b-"},
    };
    for (const Case& c : cases) {
        ZRError error;
        const QString result = ZRRegex(q(c.pattern)).replaceAll(q(c.subject), q(c.replacement), &error);
        // A pattern that is not found is no error: the subject comes back unchanged and the error
        // stays null.
        EXPECT_TRUE(error.isNull()) << c.pattern << ": " << error.localizedDescription().toStdString();
        EXPECT_EQ(result, q(c.expected)) << c.pattern;
    }
}

TEST(ZRRegex, ReplaceAllWithTemplateNamingMissingGroupFails)
{
    ZRError error;
    const QString result
        = ZRRegex(QStringLiteral("(a)")).replaceAll(QStringLiteral("abc"), QStringLiteral("$2"), &error);
    // The pattern has one group, so $2 names none. The result is null, which a caller can tell
    // from an empty but successful replacement.
    EXPECT_TRUE(result.isNull());
    ASSERT_FALSE(error.isNull());
    EXPECT_EQ(error.domain(), QStringLiteral("ZRRegex"));
    EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("$2")))
        << error.localizedDescription().toStdString();
}

TEST(ZRRegex, Split)
{
    struct Case {
        const char* pattern;
        const char* subject;
        QStringList expected;
    };
    // Every separator adds a piece, so ",a,,b" with three commas gives four, and a separator at
    // the end leaves an empty last piece. The lookahead only tests what follows and takes nothing
    // away, so the word it looks for stays in the second piece. An empty subject is one empty
    // piece, not an empty list.
    const Case cases[] = {
        {";\n", "CREATE a;\nCREATE b;\n", {"CREATE a", "CREATE b", ""}},
        {"[\\&,\\?]", "a=1&b=2,c?d", {"a=1", "b=2", "c", "d"}},
        {" *, +(?=IEEE)", "Robotics, IEEE Transactions on", {"Robotics", "IEEE Transactions on"}},
        {" *, +(?=IEEE)", "Robotics, Journal of", {"Robotics, Journal of"}},
        {",", ",a,,b", {"", "a", "", "b"}},
        {",", "", {""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZRRegex(q(c.pattern)).split(q(c.subject)), c.expected) << c.pattern << " on " << c.subject;
}

TEST(ZRRegex, BadPatternGivesIcuErrorAndOffset)
{
    struct Case {
        const char* pattern;
        const char* icuName;
        qsizetype offset;
    };
    // In the last row the pattern has four units, counting the line break, and the error is at its
    // end, so the offset is 4. Counted within the second line it would be 2.
    const Case cases[] = {
        {"(abc", "U_REGEX_MISMATCHED_PAREN", 4}, {"ab[c", "U_REGEX_MISSING_CLOSE_BRACKET", 4},
        {"a{2,1}", "U_REGEX_MAX_LT_MIN", 6}, {"\\p{NoSuchProperty}", "U_REGEX_PROPERTY_SYNTAX", 18},
        {"a\n(b", "U_REGEX_MISMATCHED_PAREN", 4}, // offset counted from the start, across lines
    };
    for (const Case& c : cases) {
        ZRError error;
        const ZRRegex regex(q(c.pattern), ZRRegex::NoOptions, &error);
        EXPECT_FALSE(regex.isValid()) << c.pattern;
        ASSERT_FALSE(error.isNull()) << c.pattern;
        EXPECT_EQ(error.domain(), QStringLiteral("ZRRegex"));
        EXPECT_EQ(error.localizedFailureReason(), QLatin1String(c.icuName)) << c.pattern;
        EXPECT_EQ(regex.errorOffset(), c.offset) << c.pattern;
        EXPECT_EQ(error.userInfo().value(QStringLiteral("offset")).toLongLong(), c.offset) << c.pattern;
        // The expression keeps its error after construction, so a caller that passed no ZRError
        // can still ask for the same text.
        EXPECT_EQ(regex.errorString(), error.localizedDescription());
        EXPECT_TRUE(error.localizedDescription().contains(QLatin1String(c.icuName)));
        EXPECT_TRUE(error.localizedDescription().contains(q(c.pattern)));
        EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("offset %1").arg(c.offset)));

        // An invalid expression matches nothing and refuses to replace.
        EXPECT_FALSE(regex.match(QStringLiteral("(abc")).hasMatch());
        EXPECT_FALSE(regex.matchesEntirely(q(c.pattern)));
        EXPECT_TRUE(regex.matchAll(QStringLiteral("abc")).isEmpty());
        ZRError replaceError;
        EXPECT_TRUE(regex.replaceAll(QStringLiteral("abc"), QStringLiteral("x"), &replaceError).isNull());
        // Replacing with an invalid expression hands out the error from its construction again, so
        // the cause is not hidden behind a second message.
        EXPECT_EQ(replaceError, error);
    }
}

TEST(ZRRegex, DefaultConstructedIsInvalid)
{
    // An expression without a pattern counts as invalid and not as an empty pattern, which would
    // match any subject, even the empty one below.
    const ZRRegex regex;
    EXPECT_FALSE(regex.isValid());
    EXPECT_FALSE(regex.errorString().isEmpty());
    EXPECT_FALSE(regex.isMatchedBy(QString()));
    ZRError error;
    EXPECT_TRUE(regex.replaceAll(QStringLiteral("a"), QStringLiteral("b"), &error).isNull());
    EXPECT_FALSE(error.isNull());
}

TEST(ZRRegex, CacheSharesCompiledPatternsPerPatternAndOptions)
{
    const ZRRegex a = ZRRegex::cached(QStringLiteral("ab+c"));
    // Same pattern text, other options. If the cache looked entries up by pattern alone, this call
    // would return the case-sensitive expression stored just before and fail on "ABBC".
    const ZRRegex b = ZRRegex::cached(QStringLiteral("ab+c"), ZRRegex::CaseInsensitive);
    EXPECT_TRUE(a.isMatchedBy(QStringLiteral("xabbc")));
    EXPECT_FALSE(a.isMatchedBy(QStringLiteral("ABBC")));
    EXPECT_TRUE(b.isMatchedBy(QStringLiteral("ABBC")));
    EXPECT_EQ(b.options(), ZRRegex::Options(ZRRegex::CaseInsensitive));

    // A bad pattern from the cache still reports its error each time.
    for (int i = 0; i < 2; ++i) {
        // A new error object in each round, so the second lookup has to fill it again and cannot
        // pass on what the first one left behind.
        ZRError error;
        EXPECT_FALSE(ZRRegex::cached(QStringLiteral("(x"), ZRRegex::NoOptions, &error).isValid());
        EXPECT_EQ(error.localizedFailureReason(), QStringLiteral("U_REGEX_MISMATCHED_PAREN"));
    }
}

TEST(ZRRegex, CachedPatternsAreUsableFromManyThreads)
{
    // Each thread looks up the same few patterns and matches with them; wrong
    // results or crashes show shared matcher state.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The counter is shared by reference and outlives the threads, which are joined below. The
        // thread number is copied because the loop variable changes while they run.
        threads.emplace_back([&wrong, t] {
            for (int i = 0; i < 300; ++i) {
                // There are 20 patterns, and the thread number shifts the order, so at the same
                // step the eight threads ask for different ones while all of them use the same
                // set. With t = 3 and i = 18, n is 1: "(\d+)-1" runs on "x 18-1 y", captures "18",
                // and the replacement gives "x <18> y".
                const int n = (i + t) % 20;
                const ZRRegex regex = ZRRegex::cached(QStringLiteral("(\\d+)-%1").arg(n));
                const QString subject = QStringLiteral("x %1-%2 y").arg(i).arg(n);
                const ZRRegexMatch match = regex.match(subject);
                if (!match.hasMatch() || match.captured(1) != QString::number(i))
                    ++wrong;
                if (regex.replaceAll(subject, QStringLiteral("<$1>")) != QStringLiteral("x <%1> y").arg(i))
                    ++wrong;
            }
        });
    }
    // A std::thread that is still joinable when destroyed ends the process, and the counter is
    // final only after all have finished.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(ZRRegex, CopiesShareOneCompiledPatternAcrossThreads)
{
    const ZRRegex regex(QStringLiteral("\\b([0-9X]{4}-[0-9X]{4})"));
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        // The expression is captured by value, so each thread works with its own copy, made from
        // one construction and without the cache used in the test above.
        threads.emplace_back([&wrong, regex] {
            for (int i = 0; i < 500; ++i) {
                if (regex.match(QStringLiteral("ISSN 1234-567X")).captured(1) != QStringLiteral("1234-567X"))
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(ZRRegex, MatchKeepsItsSubjectAlive)
{
    // Declared outside the block, so that the subject and the unnamed expression are both gone
    // when the text is read from the match.
    ZRRegexMatch match;
    {
        const QString subject = QStringLiteral("temporary 42 text");
        match = ZRRegex(QStringLiteral("\\d+")).match(subject);
    }
    EXPECT_EQ(match.captured(), QStringLiteral("42"));
}

} // namespace

namespace {

TEST(ZRRegex, TimeLimitedMatchStopsOnCatastrophicBacktracking)
{
    // Nested quantifiers against a subject that almost matches backtrack
    // exponentially; only the step limit ends the search.
    const QString subject = QString(10000, QLatin1Char('a')) + QLatin1Char('b');
    // Each "a" can extend the inner repetition or start a new round of the outer one, so the ways
    // to divide a run of them double with every character. The subject has 10,000.
    const ZRRegex limited(QStringLiteral("(a+)+$"), ZRRegex::TimeLimited);
    ASSERT_TRUE(limited.isValid());
    ZRError error;
    // The subject ends in "b", so a search run to its end would also find nothing. Only the error
    // shows that this one was cut short.
    EXPECT_FALSE(limited.match(subject, 0, &error).hasMatch());
    EXPECT_EQ(error.domain(), ZRRegexErrorDomain);
    EXPECT_EQ(error.code(), U_REGEX_TIME_OUT);
    // No error is passed here, so a search that was stopped looks the same as one without a match.
    // Callers that need the difference must use match with an error.
    EXPECT_FALSE(limited.isMatchedBy(subject));

    // An ordinary subject still matches within the limit, without an error.
    ZRError none;
    // The same expression is used again after a search was cut off, so the limit must not leave it
    // unable to match.
    const ZRRegexMatch found = limited.match(QStringLiteral("xaaa"), 0, &none);
    ASSERT_TRUE(found.hasMatch());
    EXPECT_EQ(found.captured(0), QStringLiteral("aaa"));
    EXPECT_TRUE(none.isNull());
}

} // namespace
