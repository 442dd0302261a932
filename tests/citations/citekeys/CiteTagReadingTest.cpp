/*
 * Checks which cite tags are found in a manuscript text and how they are taken apart into key,
 * prefix, suffix, locator and flags. A large table drives the main test: a row either names one
 * format's reader or asks for detection, which tries the formats together and reports the one it
 * decides on. groupsMismatch() compares the groups found with those expected and returns an empty
 * string when they agree. Two further tests cover detection inside a container and the reading of
 * a string that is itself a single tag.
 */
#include "ZRFoundation/citations/citekeys/ZRCitekeyFormatter.h"
#include "tests/citations/citekeys/CitekeyTestSupport.h"

#include <gtest/gtest.h>

using namespace citekeytest;

namespace {

// Lies outside the format codes used in the table, so it cannot be mistaken for a reader. It is
// also handed to groupsMismatch() for detection rows, whose expected groups name their own format
// because one text may mix several.
constexpr int Detect = -1;

// One text with the groups to be found in it. The rows fill the members by position, so their
// order here must not change without changing the table.
struct ReadingRow {
    // Becomes part of the test's name, so GoogleTest wants it unique and made of letters, digits
    // and underscores only.
    const char* name;
    // Read as UTF-8, which lets rows hold curly quotes and characters beyond the basic plane.
    const char* text;
    // In the rows, 0 and 1 read braces; 100 and 101 read braces too, but split at semicolons. 200
    // and 201 read LaTeX cite commands, 300 to 302 the "[#key]" form, 400 the "[@key]" form and
    // 500 cite commands with square brackets.
    int format; // a format code, or Detect for the format detection
    // Given in text order: the tag as it stands in the text, its cites, then for some rows a
    // bibliography mark and a format. Tags that touch are one group in most syntaxes:
    // "{Adams:2000ab}{Brown:2001cd}" is a single group with two cites, while a space between tags
    // keeps them apart. Format 101 does not merge, so "{a}{b}" gives two groups, and a
    // bibliography tag stays a group of its own.
    std::vector<ExpectedGroup> groups;
    // Read only for detection rows, which must therefore set it. The format with the most tags
    // wins: two "[@…]" tags against one in braces give 400. With one tag for each of five formats
    // the default, 0, wins. Without any tag the code is 9999, unless the text is a LaTeX document,
    // which gives 200.
    int decision = -1; // what the detection decides
};

// Short form for a cite that has nothing but a key and a page locator; rows with a prefix, a
// suffix or flags write the members out.
const ExpectedCite page(const char* key, const char* locator)
{
    return {.key = key, .locator = locator, .locatorType = ZRCite::PageLocatorType};
}

// In the default syntax a quoted word is the key, else a word with a colon inside, else the last
// word. So "{note: 'Smith:2010ab'}" has the prefix "note:". An asterisk before the key drops the
// author, one after it the year. Commas part the cites, and a doubled comma stands for a real one:
// "p. 5,,7" is the locator "5,7". A line break ends a tag that is still open, but a later tag can
// still be read.
const std::vector<ReadingRow> rows = {
    // The default syntax.
    {"PrefixLocatorSuffix", "Text {see Smith:2010ab p. 23-25 for details} more.", 0,
        {{"{see Smith:2010ab p. 23-25 for details}",
            {{.key = "Smith:2010ab",
                .prefix = "see",
                .suffix = "for details",
                .locator = "23-25",
                .locatorType = 0}}}}},
    {"QuotedKeyAndFlags", "{see Smith:2010ab p. 5, '*jones2011'}", 0,
        {{"{see Smith:2010ab p. 5, '*jones2011'}",
            {{.key = "Smith:2010ab", .prefix = "see", .locator = "5", .locatorType = 0},
                {.key = "jones2011", .suppressAuthor = true}}}}},
    {"YearSuppressedInQuotes", "{'smith2010*'}", 0, {{"{'smith2010*'}", {{.key = "smith2010", .suppressYear = true}}}}},
    {"BothSuppressed", "{*Smith:2010ab*}", 0,
        {{"{*Smith:2010ab*}", {{.key = "Smith:2010ab", .suppressAuthor = true, .suppressYear = true}}}}},
    {"EscapedCommaInPrefix", "{cf. Brown,, Green Smith:2010ab}", 0,
        {{"{cf. Brown,, Green Smith:2010ab}", {{.key = "Smith:2010ab", .prefix = "cf. Brown, Green"}}}}},
    {"QuotedWordWinsOverTwoColons", "{note: 'Smith:2010ab'}", 0,
        {{"{note: 'Smith:2010ab'}", {{.key = "Smith:2010ab", .prefix = "note:"}}}}},
    {"LastWordWithColon", "{see: Smith:2010ab}", 0,
        {{"{see: Smith:2010ab}", {{.key = "Smith:2010ab", .prefix = "see:"}}}}},
    {"CurlyQuotesAndSlashes", "{see \u201cSmith 2010\u201d} {cf. /smith2010/ and \u2018x\u2019}", 0,
        // "Smith 2010" is two words, so neither is quoted; the last word is the key.
        {{"{see \u201cSmith 2010\u201d}", {{.key = "2010\u201d", .prefix = "see \u201cSmith"}}},
            {"{cf. /smith2010/ and \u2018x\u2019}",
                {{.key = "smith2010", .prefix = "cf.", .suffix = "and \u2018x\u2019"}}}}},
    {"PageLocatorForms", "{Smith:2010ab p.7} {Smith:2010ab pp. 3\u20135} {Smith:2010ab P. 9} {Smith:2010ab p 5}", 0,
        {{"{Smith:2010ab p.7}", {page("Smith:2010ab", "7")}},
            {"{Smith:2010ab pp. 3\u20135}", {page("Smith:2010ab", "3\u20135")}},
            {"{Smith:2010ab P. 9}", {page("Smith:2010ab", "9")}}, {"{Smith:2010ab p 5}", {page("Smith:2010ab", "5")}}}},
    {"WordsThatAreNoLocator", "{Smith:2010ab page 5} {Smith:2010ab emphasis added}", 0,
        {{"{Smith:2010ab page 5}", {{.key = "Smith:2010ab", .suffix = "page 5"}}},
            {"{Smith:2010ab emphasis added}", {{.key = "Smith:2010ab", .suffix = "emphasis added"}}}}},
    {"LocatorInsideSuffix", "{Smith:2010ab see  p. 12 and  more}", 0,
        {{"{Smith:2010ab see  p. 12 and  more}",
            {{.key = "Smith:2010ab", .suffix = "see and more", .locator = "12", .locatorType = 0}}}}},
    {"EscapedCommaInLocator", "{Smith:2010ab p. 5,,7}", 0, {{"{Smith:2010ab p. 5,,7}", {page("Smith:2010ab", "5,7")}}}},
    {"TrailingSeparatorGivesEmptyKey", "{Smith:2010ab,}", 0,
        {{"{Smith:2010ab,}", {{.key = "Smith:2010ab"}, {.key = ""}}}}},
    {"BibliographyTag", "References:\n{tomely2_bibliography}", 0, {{"{tomely2_bibliography}", {}, true}}},
    {"BibliographyKeyAmongOthers", "{tomely2_bibliography, Smith:2010ab}", 0,
        {{"{tomely2_bibliography, Smith:2010ab}", {{.key = "tomely2_bibliography"}, {.key = "Smith:2010ab"}}}}},
    {"LineBreakInsideATag", "{Smith:2010ab and\n{Jones:2011cd}", 0, {{"{Jones:2011cd}", {{.key = "Jones:2011cd"}}}}},
    {"LaTeXDocument", "\\documentclass{article}\n{Smith:2010ab}", 0, {}},
    {"LaTeXDocumentBegin", "{Smith:2010ab} \\begin{abstract}", 0, {}},
    {"LaTeXModeDropsMarkup", "\\cite{x} and {Smith:2010ab} but not $x^{2}$ nor \\emph{word}", 0,
        {{"{Smith:2010ab}", {{.key = "Smith:2010ab"}}}}},
    {"WithoutLaTeXModeMarkupBracesAreTags", "$x^{2}$ and \\emph{word}", 0,
        {{"{2}", {{.key = "2"}}}, {"{word}", {{.key = "word"}}}}},
    {"FencedCodeAttributes", "```{.python}\n``` {#id}\n~~~{.c}\n~~~ {.c}\n{Smith:2010ab}", 0,
        {{"{Smith:2010ab}", {{.key = "Smith:2010ab"}}}}},
    {"EmptyAndUnclosedBraces", "{} and { } and {", 0, {{"{ }", {{.key = ""}}}}},
    {"TouchingTagsMerge", "{Adams:2000ab}{Brown:2001cd} and {Clark:2002ef} {Davis:2003gh}", 0,
        {{"{Adams:2000ab}{Brown:2001cd}", {{.key = "Adams:2000ab"}, {.key = "Brown:2001cd"}}},
            {"{Clark:2002ef}", {{.key = "Clark:2002ef"}}}, {"{Davis:2003gh}", {{.key = "Davis:2003gh"}}}}},
    {"TouchingBibliographyStaysApart", "{Adams:2000ab}{tomely2_bibliography}", 0,
        {{"{Adams:2000ab}", {{.key = "Adams:2000ab"}}}, {"{tomely2_bibliography}", {}, true}}},
    {"FieldFormatReadsTheSameSyntax", "{see Smith:2010ab p. 5}", 1,
        {{"{see Smith:2010ab p. 5}", {{.key = "Smith:2010ab", .prefix = "see", .locator = "5", .locatorType = 0}}}}},
    {"UTF16Ranges", "\U0001F4DA \u00e9t\u00e9 {Smith:2010ab}", 0, {{"{Smith:2010ab}", {{.key = "Smith:2010ab"}}}}},

    // The generic syntax of the EndNote formats.
    {"EndNoteSplitsAtSemicolons", "{Adams; Brown}", 100, {{"{Adams; Brown}", {{.key = "Adams"}, {.key = "Brown"}}}}},
    {"EndNoteBlankIsTheBibliography", "{} then { }", 100, {{"{ }", {}, true}}},
    {"EndNoteDoesNotMerge", "{a}{b}", 101, {{"{a}", {{.key = "a"}}}, {"{b}", {{.key = "b"}}}}},
    {"EndNoteLineBreak", "{a\nb} {c}", 100, {{"{c}", {{.key = "c"}}}}},

    // LaTeX cite commands.
    {"BibTeXTwoKeys", "As \\cite{Adams:2001xy,Brown:2002zw} show", 200,
        {{"\\cite{Adams:2001xy,Brown:2002zw}", {{.key = "Adams:2001xy"}, {.key = "Brown:2002zw"}}}}},
    {"BibTeXTouchingMerge", "\\cite{a}\\cite{b} and \\cite{c} \\cite{d}", 200,
        {{"\\cite{a}\\cite{b}", {{.key = "a"}, {.key = "b"}}}, {"\\cite{c}", {{.key = "c"}}},
            {"\\cite{d}", {{.key = "d"}}}}},
    {"BibTeXOptionalArguments", "\\citep[see][p. 5]{Adams:2001xy}", 201,
        {{"\\citep[see][p. 5]{Adams:2001xy}", {{.key = "Adams:2001xy", .prefix = "see", .locator = "5", .locatorType = 0}}}}},
    // One argument is the postnote, of the last key; a bare number is a page.
    {"BibTeXPostnotes", "\\cite[12]{a,b} \\citet[chap. 2]{c} \\citep[e.g.][]{d} \\cite[pp. 3--5, fig. 2]{e}", 200,
        {{"\\cite[12]{a,b}", {{.key = "a"}, page("b", "12")}},
            {"\\citet[chap. 2]{c}", {{.key = "c", .suffix = "chap. 2"}}},
            {"\\citep[e.g.][]{d}", {{.key = "d", .prefix = "e.g."}}},
            {"\\cite[pp. 3--5, fig. 2]{e}", {{.key = "e", .suffix = "fig. 2", .locator = "3--5", .locatorType = 0}}}}},
    {"BibTeXCommandTails", "\\citeauthor{w} \\citeyearpar{x} \\Citet{y} \\cite*{z} \\CITE{v}", 200,
        {{"\\citeauthor{w}", {{.key = "w"}}}, {"\\citeyearpar{x}", {{.key = "x"}}}, {"\\Citet{y}", {{.key = "y"}}},
            {"\\cite*{z}", {{.key = "z"}}}, {"\\CITE{v}", {{.key = "v"}}}}},
    {"BibTeXTailsNotTaken", "\\citep {x} \\nocite{y} \\cite{} \\citeabcdefghijk{z} \\cite[x{w}", 200, {}},
    {"BibTeXTenCharacterTail", "\\citeabcdefghij{z}", 200, {{"\\citeabcdefghij{z}", {{.key = "z"}}}}},
    {"BibTeXTagAfterAnUntakenOne", "\\citep {x}\\cite{y}", 200, {{"\\cite{y}", {{.key = "y"}}}}},
    {"BibTeXLineBreak", "\\cite{a\nb} \\cite{c}", 200, {{"\\cite{c}", {{.key = "c"}}}}},
    {"BibTeXComments", "% \\cite{hidden}\nText \\cite{shown} at 50% \\cite{also}\n%\\cite{gone}", 200,
        {{"\\cite{shown}", {{.key = "shown"}}}, {"\\cite{also}", {{.key = "also"}}}}},
    {"BibTeXCommentsOnlyWithPercentAtLineStart", "  % \\cite{kept}", 200, {{"\\cite{kept}", {{.key = "kept"}}}}},
    {"BibTeXBibliographyAfter", "\\cite{a} text\n\\bibliography{refs}", 200,
        {{"\\cite{a}", {{.key = "a"}}}, {"\\bibliography{refs}", {}, true}}},
    {"BibTeXBibliographyBefore", "\\bibliography{refs} \\cite{a}", 200,
        {{"\\bibliography{refs}", {}, true}, {"\\cite{a}", {{.key = "a"}}}}},
    {"BibTeXBibliographyBetween", "\\cite{a} \\bibliography{refs} \\cite{b}", 200,
        {{"\\cite{a}", {{.key = "a"}}}, {"\\bibliography{refs}", {}, true}, {"\\cite{b}", {{.key = "b"}}}}},
    {"BibTeXUnclosedBibliography", "\\cite{a} \\bibliography{refs", 200, {{"\\cite{a}", {{.key = "a"}}}}},
    {"BibTeXSpacesAroundKeys", "\\cite{ a , b }", 201, {{"\\cite{ a , b }", {{.key = "a"}, {.key = "b"}}}}},

    {"ConTeXtKeys", "\\cite[a,b]", 500, {{"\\cite[a,b]", {{.key = "a"}, {.key = "b"}}}}},
    {"ConTeXtSecondBracketHoldsKeys", "\\cite[authoryear][a] and \\cite[a][]", 500,
        {{"\\cite[authoryear][a]", {{.key = "a"}}}, {"\\cite[a][]", {{.key = "a"}}}}},
    {"ConTeXtUnclosedSecondBracket", "\\cite[a][b", 500, {{"\\cite[a]", {{.key = "a"}}}}},
    {"ConTeXtInvalidTailStopsTheReader", "\\cite{a} before \\cite[b]", 500, {}},
    {"ConTeXtInvalidTailStopsLaterTagsToo", "\\cite[a] then \\cite{b} and \\cite[c]", 500,
        {{"\\cite[a]", {{.key = "a"}}}}},
    {"ConTeXtLineBreak", "\\cite[a\nb] \\cite[c]", 500, {{"\\cite[c]", {{.key = "c"}}}}},
    {"ConTeXtTouchingAndBibliography", "\\cite[a]\\cite[b]\n\\bibliography[refs]", 500,
        {{"\\cite[a]\\cite[b]", {{.key = "a"}, {.key = "b"}}}, {"\\bibliography[refs]", {}, true}}},

    {"MMDRun", "[#a][#b]", 300, {{"[#a][#b]", {{.key = "a"}, {.key = "b"}}}}},
    {"MMDLocatorFirst", "see [p. 23][#a].", 301, {{"[p. 23][#a]", {{.key = "a"}}}}},
    {"MMDSemicolon", "[#a;]", 302, {{"[#a;]", {{.key = "a"}}}}},
    {"MMDNothing", "[#] and [p. 5] and [#\nb]", 300, {}},
    {"MMDApart", "[#a] [#b]", 300, {{"[#a]", {{.key = "a"}}}, {"[#b]", {{.key = "b"}}}}},
    {"MMDBibliography", "[#bibliography]", 300, {{"[#bibliography]", {}, true}}},
    {"MMDLineBreakEndsTheRun", "[#a][#b\nc] [#d]", 300, {{"[#a]", {{.key = "a"}}}, {"[#d]", {{.key = "d"}}}}},

    {"PandocBracketed", "[@a; @b]", 400, {{"[@a; @b]", {{.key = "a"}, {.key = "b"}}}}},
    {"PandocPrefixAndLocator", "[see @Adams:2001xy, p. 33; @Brown:2002zw]", 400,
        {{"[see @Adams:2001xy, p. 33; @Brown:2002zw]",
            {{.key = "Adams:2001xy", .prefix = "see", .locator = "33", .locatorType = 0}, {.key = "Brown:2002zw"}}}}},
    {"PandocSuffixesAndLocators", "[@a, pp. 33-35 and passim; also @b, chap. 2; @c 7; @d, emphasis added]", 400,
        {{"[@a, pp. 33-35 and passim; also @b, chap. 2; @c 7; @d, emphasis added]",
            {{.key = "a", .suffix = "and passim", .locator = "33-35", .locatorType = 0},
                {.key = "b", .prefix = "also", .suffix = "chap. 2"}, page("c", "7"),
                {.key = "d", .suffix = "emphasis added"}}}}},
    {"PandocSuppressedAuthor", "[-@a] and [see -@b, p. 4]", 400,
        {{"[-@a]", {{.key = "a", .suppressAuthor = true}}},
            {"[see -@b, p. 4]", {{.key = "b", .prefix = "see", .locator = "4", .locatorType = 0, .suppressAuthor = true}}}}},
    {"PandocInText", "@Adams:2001xy says so", 400, {{"@Adams:2001xy", {{.key = "Adams:2001xy"}}}}},
    {"PandocInTextFullStop", "as shown by @Adams:2001xy.", 400, {{"@Adams:2001xy", {{.key = "Adams:2001xy"}}}}},
    {"PandocNothing", "mail john@example.com, \\@a, @2010 and @ alone", 400, {}},
    // The bracket after an in-text key holds its locator, unless it cites.
    {"PandocInTextBeforeBracket", "@a [p. 33] and @b [@c]", 400,
        {{"@a [p. 33]", {page("a", "33")}}, {"@b", {{.key = "b"}}}, {"[@c]", {{.key = "c"}}}}},
    {"PandocBibliography", "[@bibliography]", 400, {{"[@bibliography]", {}, true}}},
    {"PandocLineBreakInBracket", "[see\n@a] [@b]", 400, {{"@a", {{.key = "a"}}}, {"[@b]", {{.key = "b"}}}}},

    // Detection.
    {"DetectPandocMajority", "{Adams:2001xy} then [@Brown:2002zw] and [@Brown:2002zw]", Detect,
        {{"{Adams:2001xy}", {{.key = "Adams:2001xy"}}, false, 0},
            {"[@Brown:2002zw]", {{.key = "Brown:2002zw"}}, false, 400},
            {"[@Brown:2002zw]", {{.key = "Brown:2002zw"}}, false, 400}},
        400},
    {"DetectTieGoesToTheDefault", "\\cite[e] {Adams:2001xy} \\cite{b} [@c] [#d]", Detect,
        {{"\\cite[e]", {{.key = "e"}}, false, 500}, {"{Adams:2001xy}", {{.key = "Adams:2001xy"}}, false, 0},
            {"\\cite{b}", {{.key = "b"}}, false, 200}, {"[@c]", {{.key = "c"}}, false, 400},
            {"[#d]", {{.key = "d"}}, false, 300}},
        0},
    {"DetectLaTeXDocumentWithoutTags", "No tag \\begin{document}", Detect, {}, 200},
    {"DetectNothing", "Plain prose without a single tag.", Detect, {}, 9999},
    {"DetectSamePlaceBibTeXFirst", "\\cite[p. 5]{Adams:2001xy}", Detect,
        {{"\\cite[p. 5]{Adams:2001xy}", {page("Adams:2001xy", "5")}, false, 200}}, 200},
    {"DetectKeepsTheDecidedBibliography", "\\cite{a} {tomely2_bibliography} \\bibliography{refs}", Detect,
        {{"\\cite{a}", {{.key = "a"}}, false, 200}, {"\\bibliography{refs}", {}, true, 200}}, 200},
    {"DetectOtherwiseTheLastBibliography", "[#bibliography] {tomely2_bibliography} [@a]", Detect,
        {{"{tomely2_bibliography}", {}, true, 0}, {"[@a]", {{.key = "a"}}, false, 400}}, 400},
    {"DetectDropsOverlaps", "[@a; {b}]", Detect, {{"[@a; {b}]", {{.key = "a"}}, false, 400}}, 400},
};

// GoogleTest finds this by its name and by the namespace of its argument, so it must stay beside
// ReadingRow. Without it, a failing row would be shown as raw bytes.
void PrintTo(const ReadingRow& row, std::ostream* out)
{
    *out << row.name;
}

// Carries nothing but the parameter type. The plain tests further down may use the same suite name
// because the rows run under the prefix "Rows/".
class CiteTagReading : public testing::TestWithParam<ReadingRow> { };

} // namespace

// A detection row is checked once, for the decision and the groups. Any other row is read twice by
// its formatter, first alone and then with a container, against the same expected groups.
TEST_P(CiteTagReading, FindsTheGroups)
{
    const ReadingRow& row = GetParam();
    const QString text = QString::fromUtf8(row.text);
    if (row.format == Detect) {
        // Starts with a number that no row expects, so a detection that leaves it unwritten fails
        // the next check.
        qint32 decision = -12345;
        const QList<ZRCiteGroup> groups = ZRCitekeyFormatter::citeGroupsForString(text, &decision);
        EXPECT_EQ(decision, row.decision);
        const QString mismatch = groupsMismatch(text, groups, row.groups, row.format);
        EXPECT_TRUE(mismatch.isEmpty()) << mismatch.toStdString();
        // Detection in a container has its own test below, so these rows end here.
        return;
    }
    // The two EndNote readers are fetched through functions of their own; the other codes go
    // through the general lookup.
    const ZRCitekeyFormatter& formatter = row.format == 100 ? ZRCitekeyFormatter::endnoteCitekeyFormatter()
        : row.format == 101                                 ? ZRCitekeyFormatter::endnoteFieldCitekeyFormatter()
                            : ZRCitekeyFormatter::formatterWithCitekeyFormat(row.format);
    // Makes sure that the lookup gave the reader asked for. Had it handed back another one, the
    // mismatches below would blame the reading instead of the choice.
    ASSERT_EQ(formatter.citekeyFormat(), row.format);
    const QString mismatch = groupsMismatch(text, formatter.citeGroupsForString(text), row.groups, row.format);
    // The mismatch text goes into the message, so a failing row tells what differs and not merely
    // that something does.
    EXPECT_TRUE(mismatch.isEmpty()) << mismatch.toStdString();

    // In a container the same tags are found, each recording the container.
    const ZRCiteRange container{40, quint64(text.size())};
    const QString inContainer
        = groupsMismatch(text, formatter.citeGroupsForString(text, container), row.groups, row.format, container);
    EXPECT_TRUE(inContainer.isEmpty()) << inContainer.toStdString();
}

// Names the tests after their rows, which lets a filter pick one, such as
// Rows/CiteTagReading.FindsTheGroups/PandocNothing. By default they would be numbered, and
// inserting a row would shift the numbers of those after it.
INSTANTIATE_TEST_SUITE_P(Rows, CiteTagReading, testing::ValuesIn(rows),
    [](const testing::TestParamInfo<ReadingRow>& info) { return std::string(info.param.name); });

// Detection puts together groups from several readers, so this checks that the container reaches
// the groups of both formats in the text, not just those of the format decided on.
TEST(CiteTagReading, DetectionRecordsTheContainer)
{
    const QString text = QStringLiteral("[@a] and {b:1}");
    // Longer than the text on purpose or not, the range is only recorded: the two tags must be
    // found just as they would be without it.
    const ZRCiteRange container{7, 300};
    qint32 decision = 0;
    const QList<ZRCiteGroup> groups = ZRCitekeyFormatter::citeGroupsForString(text, container, &decision);
    // The last value of each expected group is its own format, 400 for the first and 0 for the
    // second, since the two readers found one tag each.
    const QString mismatch = groupsMismatch(
        text, groups, {{"[@a]", {{.key = "a"}}, false, 400}, {"{b:1}", {{.key = "b:1"}}, false, 0}}, Detect, container);
    EXPECT_TRUE(mismatch.isEmpty()) << mismatch.toStdString();
    // A tie between the default format and Pandoc goes to the default format.
    EXPECT_EQ(decision, 0);
    // The place for the code may be left out.
    EXPECT_EQ(ZRCitekeyFormatter::citeGroupsForString(text, container, nullptr).size(), 2);
}

// Here the whole string has to be one tag. Anything else, be it plain text, empty braces or two
// tags, gives no group, while the table above looks for tags anywhere in a longer text.
TEST(CiteTagReading, SingleTags)
{
    struct Case {
        const char* tag;
        int format;
        // When false, the optional must be empty, and the cites and the length of the row are not
        // looked at.
        bool found;
        std::vector<ExpectedCite> cites;
        // Length of the tag in UTF-16 units without the white space around it; the not-found rows
        // leave it at 0.
        quint64 tagLength = 0;
    };
    // The row with a space, a tab and a no-break space around the tag expects the range to start
    // at 0 with length 37, so it is counted on the trimmed tag. "{a}" is refused here, although a
    // one-character key such as "{2}" is taken when a longer text is read.
    const std::vector<Case> cases = {
        {"{ab}", 0, true, {{.key = "ab"}}, 4},
        {"{a}", 0, false, {}},
        {"{}", 0, false, {}},
        {"ab", 0, false, {}},
        {" \t{see Smith:2010ab p. 5, Jones:2011cd}\u00a0", 1, true,
            {{.key = "Smith:2010ab", .prefix = "see", .locator = "5", .locatorType = 0}, {.key = "Jones:2011cd"}}, 37},
        // Not the bibliography here: an ordinary cite with the bibliography key.
        {"{tomely2_bibliography}", 0, true, {{.key = "tomely2_bibliography"}}, 22},
        // The generic form reads the text and wants exactly one group.
        {"{Adams; Brown}", 100, true, {{.key = "Adams"}, {.key = "Brown"}}, 14},
        {"{a} {b}", 100, false, {}},
        {"\\cite{a,b}", 200, true, {{.key = "a"}, {.key = "b"}}, 10},
        {"[@a] [@b]", 400, false, {}},
    };
    // Shorter than several of the tags, which is fine: the container is passed on to the group as
    // given, and the tag's length is not measured against it.
    const ZRCiteRange container{3, 9};
    for (const Case& c : cases) {
        // Only code 100 needs its own function, as the table has no row for 101.
        const ZRCitekeyFormatter& formatter = c.format == 100
            ? ZRCitekeyFormatter::endnoteCitekeyFormatter()
            : ZRCitekeyFormatter::formatterWithCitekeyFormat(c.format);
        const std::optional<ZRCiteGroup> group = formatter.citeGroupWithTag(QString::fromUtf8(c.tag), container);
        // Has to stop the test on a difference, because the lines below look into the group. Rows
        // that rightly have none are skipped next.
        ASSERT_EQ(group.has_value(), c.found) << c.tag;
        if (!group)
            continue;
        // Holds for the row with the bibliography key as well: read as a single tag it is a cite,
        // where the table above expects a bibliography group for the same text.
        EXPECT_FALSE(group->isBibliography()) << c.tag;
        EXPECT_EQ(group->citekeyFormat(), c.format) << c.tag;
        // The parentheses around the range are needed: the preprocessor does not treat braces as
        // grouping, and the comma would split the macro's arguments.
        EXPECT_EQ(group->tagRange(), (ZRCiteRange{0, c.tagLength})) << c.tag;
        EXPECT_EQ(group->containerRange(), container) << c.tag;
        // Must end the test when the counts differ, since the loop uses the expected count to
        // index the cites that were found and could run past their end.
        ASSERT_EQ(group->cites().size(), qsizetype(c.cites.size())) << c.tag;
        for (std::size_t i = 0; i < c.cites.size(); ++i) {
            const QString mismatch = citeMismatch(group->cites()[qsizetype(i)], c.cites[i]);
            EXPECT_TRUE(mismatch.isEmpty()) << c.tag << ": " << mismatch.toStdString();
        }
    }
    // A null string is no tag either and must give an empty result.
    EXPECT_FALSE(ZRCitekeyFormatter::tomelyCitekeyFormatter().citeGroupWithTag(QString()).has_value());
}
