/*
 * Checks how rendered citation text is pieced together, from single joins up to whole entries. The
 * lower tests call appendPrefix, appendSuffix and appendDelimiter directly on a ZRCSLStyledText
 * and check its string, styles and suffix markers. The later ones build a style from a layout
 * snippet, feed it a small JSON item and compare the plain or HTML text of a citation or
 * bibliography entry. Nearly every test is a table of cases run through one loop, and the failure
 * message names the case. The three joining tests share the JoiningNode pair, which the joins read
 * while the text is changed in place.
 */
#include "tests/citations/CSLFixtureRunner.h"
#include "tests/citations/CSLTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace csltest;

namespace {

// Must end in a single closing brace: some tests cut off the last character and append more
// fields. One of them appends a second "title" key, and its expected text needs the later, empty
// value to win.
const QString walden = QStringLiteral(R"({"id": "w", "type": "book", "title": "Walden"})");

// Suffix and Period tell apart periods that look the same in the text but join differently: "abc."
// followed by a comma gives "abc,", while "ed." marked with Period gives "ed.,".
enum Marker { None, Suffix, Period };

// Text whose last character carries the marker.
ZRCSLStyledText target(const QString& text, Marker marker = None)
{
    ZRCSLStyledText styled(text);
    // Suffix needs non-empty text, since the start index would otherwise be -1. Period passes the
    // whole range from 0, not just the last character.
    if (marker == Suffix)
        styled.markSuffix(styled.length() - 1, 1);
    else if (marker == Period)
        styled.markPeriodNotEndOfSentence(0, styled.length());
    return styled;
}

// One join: piece is appended to text, whose marker is set beforehand, and expected is the whole
// string afterwards, not just the added part. The what field is printed on failure.
struct JoinCase {
    const char* what;
    QString text;
    Marker marker;
    QString piece;
    QString expected;
};

// A node whose parent is italic and which is bold itself: affixes take the
// parent's styles, delimiters its own.
struct JoiningNode {
    // Built without XML, so the options set in the constructor are the ones the tests rely on.
    // Holding both pointers here keeps the parent alive as long as the node.
    std::shared_ptr<ZRCSLElement> parent = ZRCSLElement::elementWithXMLElement(nullptr, nullptr, false);
    std::shared_ptr<ZRCSLElement> node = ZRCSLElement::elementWithXMLElement(nullptr, nullptr, false);
    JoiningNode()
    {
        parent->setOptions({{"font-style", "italic"}});
        // Italic is repeated so that the node's own set is italic and bold while the parent's is
        // italic alone. Bold is therefore what shows whose styles a joined piece took.
        node->setOptions({{"font-style", "italic"}, {"font-weight", "bold"}});
        // This links the two. Without it the node would have no parent to take affix styles from.
        parent->replaceChildren({node});
    }
};

} // namespace

// A prefix settles spaces and punctuation at the seam. With ", x" after "abc " the trailing space
// goes and the result is "abc, x". After a period marked as suffix the comma goes instead but its
// space stays, giving "abc. x". A stronger mark wins over a weaker one, so "abc," and "? x" give
// "abc? x".
TEST(ZRCSLOutput, JoinsPrefixes)
{
    const std::vector<JoinCase> cases = {
        {"empty target drops leading space", "", None, " (", "("},
        {"after white space", "abc ", None, " x", "abc x"},
        {"after an opening bracket", "(", None, " x", "(x"},
        {"nothing but space", "abc ", None, "  ", "abc "},
        {"plain word", "abc", None, "x", "abcx"},
        {"separator removes trailing space", "abc ", None, ", x", "abc, x"},
        {"suffix period absorbs separators", "abc.", Suffix, ", x", "abc. x"},
        {"two sentence ends become one", "abc.", None, ". x", "abc. x"},
        {"sentence end replaces separators", "abc,", None, "? x", "abc? x"},
        {"empty prefix", "abc", None, "", "abc"},
    };
    const JoiningNode joining;
    for (const JoinCase& c : cases) {
        // Built anew for each case, because the append call changes the text it is given.
        ZRCSLStyledText text = target(c.text, c.marker);
        joining.node->appendPrefix(c.piece, text);
        EXPECT_EQ(text.string(), c.expected) << c.what;
    }
    // With one character on each side, index 1 is exactly the joined character. It carries the
    // parent's italic without bold, and no suffix marker, so a prefix does not count as a suffix
    // in later joins.
    ZRCSLStyledText text(QStringLiteral("a"));
    joining.node->appendPrefix(QStringLiteral("b"), text);
    EXPECT_EQ(text.stylesAtIndex(1), QSet<QString>{ZRItalicStyleName});
    EXPECT_FALSE(text.hasSuffixMarkerAtIndex(1));
}

// Suffixes treat an unmarked period differently from delimiters: "abc." with "," becomes "abc,",
// whereas a delimiter keeps both. A target of just "," first gives way to the period, and as
// nothing is then left to attach to, the period goes as well. A suffix never stands alone after
// empty text.
TEST(ZRCSLOutput, JoinsSuffixes)
{
    const std::vector<JoinCase> cases = {
        {"period after period is dropped", "abc.", None, ".", "abc."},
        {"period after suffix period is dropped", "abc.", Suffix, ".", "abc."},
        {"suffix period absorbs a leading sentence end", "abc.", Suffix, ". x", "abc. x"},
        {"comma gives way to a period", "abc,", None, ".", "abc."},
        {"comma replaces an unmarked period", "abc.", None, ",", "abc,"},
        {"a marked period stays before a comma", "ed.", Period, ",", "ed.,"},
        {"question mark absorbs separators", "why?", None, ", x", "why? x"},
        {"separator removes trailing space", "abc ", None, ". ", "abc. "},
        {"empty target takes nothing", "", None, ".", ""},
        {"target of only separators vanishes with the suffix", ",", None, ".", ""},
        {"plain suffix", "abc", None, ")", "abc)"},
    };
    const JoiningNode joining;
    for (const JoinCase& c : cases) {
        ZRCSLStyledText text = target(c.text, c.marker);
        joining.node->appendSuffix(c.piece, text);
        EXPECT_EQ(text.string(), c.expected) << c.what;
    }
    ZRCSLStyledText text(QStringLiteral("a"));
    // Two characters are appended in one call to show that the marker covers the whole suffix,
    // indexes 1 and 2, and leaves the content at index 0 unmarked.
    joining.node->appendSuffix(QStringLiteral(")."), text);
    EXPECT_TRUE(text.hasSuffixMarkerAtIndex(1));
    EXPECT_TRUE(text.hasSuffixMarkerAtIndex(2));
    EXPECT_FALSE(text.hasSuffixMarkerAtIndex(0));
    EXPECT_EQ(text.stylesAtIndex(2), QSet<QString>{ZRItalicStyleName});
}

// A delimiter looks at where the period came from. If it belongs to the content, "Title." and ", "
// give "Title., ". If it came from a suffix, the comma is absorbed and its space kept, giving
// "Title. ". After "abc?" the delimiter's period is dropped in the same way, leaving "abc? ".
TEST(ZRCSLOutput, JoinsDelimiters)
{
    const std::vector<JoinCase> cases = {
        {"comma after a period of the content", "Title.", None, ", ", "Title., "},
        {"comma after a suffix period", "Title.", Suffix, ", ", "Title. "},
        {"separator removes trailing space", "abc ", None, ". ", "abc. "},
        {"two sentence ends become one", "abc?", None, ". ", "abc? "},
        {"sentence end replaces separators", "abc,", None, ". ", "abc. "},
        {"space after space", "abc ", None, " x", "abc x"},
        {"empty target takes nothing", "", None, ", ", ""},
    };
    const JoiningNode joining;
    for (const JoinCase& c : cases) {
        ZRCSLStyledText text = target(c.text, c.marker);
        joining.node->appendDelimiter(c.piece, text);
        EXPECT_EQ(text.string(), c.expected) << c.what;
    }
    ZRCSLStyledText text(QStringLiteral("a"));
    joining.node->appendDelimiter(QStringLiteral(";"), text);
    // The outer parentheses are needed: the comma between the two style names would otherwise
    // split the macro's arguments.
    EXPECT_EQ(text.stylesAtIndex(1), (QSet<QString>{ZRItalicStyleName, ZRBoldStyleName}));
    // Delimiters stay unmarked, so the absorbing shown for suffix periods does not start from
    // them.
    EXPECT_FALSE(text.hasSuffixMarkerAtIndex(1));
}

TEST(ZRCSLOutput, TurnsFormattingOptionsIntoStyles)
{
    struct Case {
        ZRCSLOptions options;
        QSet<QString> styles;
    };
    // Values are matched without regard to case, and oblique counts as italic. Values such as
    // normal, light and baseline add no style, and neither do the font-family and display options.
    const std::vector<Case> cases = {
        {{{"font-style", "italic"}}, {ZRItalicStyleName}},
        {{{"font-style", "Oblique"}}, {ZRItalicStyleName}},
        {{{"font-style", "normal"}}, {}},
        {{{"font-variant", "small-caps"}}, {ZRSmallCapsStyleName}},
        {{{"font-weight", "BOLD"}}, {ZRBoldStyleName}},
        {{{"font-weight", "light"}}, {}},
        {{{"text-decoration", "underline"}}, {ZRUnderlineStyleName}},
        {{{"vertical-align", "sup"}}, {ZRSuperscriptStyleName}},
        {{{"vertical-align", "sub"}}, {ZRSubscriptStyleName}},
        {{{"vertical-align", "baseline"}, {"font-family", "serif"}, {"display", "block"}}, {}},
    };
    for (const Case& c : cases) {
        auto node = ZRCSLElement::elementWithXMLElement(nullptr, nullptr, true);
        node->setOptions(c.options);
        // The message takes the first key, so a case needs at least one option; with several, just
        // one of them is named.
        EXPECT_EQ(node->styles(), c.styles) << c.options.firstKey().toStdString();
    }
}

TEST(ZRCSLOutput, ReplacesTypewriterQuotesWithTheLocaleQuotes)
{
    struct Case {
        QString value;
        QString expected;
    };
    // Nesting depth picks the quotes, not the character typed: the outermost pair becomes double
    // even when written with single quotes, as in 'Don't' stop. A single quote inside a word or
    // without a partner, as in '90s, becomes an apostrophe, while a lone double quote stays as it
    // is.
    const std::vector<Case> cases = {
        {"He said \"hi\" there", "He said \u201chi\u201d there"},
        {"\"outer 'inner' text\"", "\u201couter \u2018inner\u2019 text\u201d"},
        {"\"one\" and \"two\"", "\u201cone\u201d and \u201ctwo\u201d"},
        {"Thoreau's cabin", "Thoreau\u2019s cabin"},
        {"'Don't' stop", "\u201cDon\u2019t\u201d stop"},
        {"\"Say 'Don't'\"", "\u201cSay \u2018Don\u2019t\u2019\u201d"},
        {"the '90s", "the \u201990s"},
        {"a \"b", "a \"b"},
        {"\u201calready\u201d", "\u201calready\u201d"},
        {"\"", "\""},
    };
    const auto quoting = layoutStyle(QStringLiteral("<text variable=\"title\"/>"));
    for (const Case& c : cases) {
        const auto source = ZRCSLJSONItem::fromJSON(walden);
        // Setting the value directly lets the cases hold bare double quotes, which would need
        // escaping in JSON text.
        source->setValue(QStringLiteral("title"), c.value);
        const auto item = ZRCSLCitationItem::citationItemWithCitationItemSource(source);
        // Style and locale must both be set before the output is requested, as the layout comes
        // from one and the quote characters from the other.
        item->setCslStyle(quoting);
        item->setCslLocale(english());
        EXPECT_EQ(item->bibliographyOutput().string(), c.expected) << c.value.toStdString();
    }
}

TEST(ZRCSLOutput, QuotesANodeAndTurnsQuotesInsideIntoInnerQuotes)
{
    // The suffix lands outside both the quotes and the italics, because affixes take the parent's
    // styles; hence the period after the closing tag in the HTML below.
    const auto quoting
        = layoutStyle(QStringLiteral("<text variable=\"title\" quotes=\"true\" font-style=\"italic\" suffix=\".\"/>"));
    // In a raw string the backslashes reach the JSON parser, which turns them into plain quotes
    // around the word.
    const QString json = QStringLiteral(R"({"id": "q", "title": "On \"Walden\" today"})");
    EXPECT_EQ(bibliographyText(quoting, json), QStringLiteral("\u201cOn \u2018Walden\u2019 today\u201d."));
    EXPECT_EQ(item(quoting, json)->bibliographyOutput().htmlString(),
        QStringLiteral("<i>\u201cOn \u2018Walden\u2019 today\u201d</i>."));
    // With British quotes the outer pair is single.
    EXPECT_EQ(bibliographyText(quoting, json, ZRCSLLocale::localeWithIdentifier(QStringLiteral("en-GB"))),
        QStringLiteral("\u2018On \u201cWalden\u201d today\u2019."));
    // Nothing rendered, nothing quoted.
    EXPECT_EQ(bibliographyText(layoutStyle(QStringLiteral("<group quotes=\"true\"><text variable=\"title\"/></group>"
                                                          "<text value=\"x\"/>")),
                  walden.left(walden.size() - 1) + QStringLiteral(R"(, "title": ""})")),
        QStringLiteral("x"));
}

TEST(ZRCSLOutput, FramesACiteWithItsOwnPrefixAndSuffix)
{
    struct Case {
        QString cite;
        QString expected;
    };
    // A missing space is supplied but not doubled: "see" and "see " both give "see Walden". A
    // suffix starting with a comma gets no space before it. Without a prefix the text starts with
    // a space. Markup in an affix is read as formatting, so it is absent from the plain text.
    const std::vector<Case> cases = {
        {"", " Walden"},
        {R"({"prefix": "see"})", "see Walden"},
        {R"({"prefix": "see "})", "see Walden"},
        {R"({"suffix": "p. 5"})", " Walden p. 5"},
        {R"({"suffix": ", p. 5"})", " Walden, p. 5"},
        {R"({"prefix": "<i>see</i>", "suffix": "5"})", "see Walden 5"},
    };
    const auto framed = layoutStyle(QStringLiteral("<text variable=\"title\"/>"));
    for (const Case& c : cases)
        EXPECT_EQ(citationText(framed, walden, c.cite), c.expected) << c.cite.toStdString();
    EXPECT_EQ(citationHTML(framed, walden, QStringLiteral(R"({"prefix": "<i>see</i>"})")),
        QStringLiteral("<i>see</i> Walden"));
    // The cite's affixes stand apart from the layout's joining: a marked
    // period of the item's prefix is not taken for a sentence end.
    const auto marked = item(framed, walden, QStringLiteral(R"({"suffix": "ff."})"))->citationOutput();
    // The suffix comes last in the output, so the last index is the period of "ff.".
    EXPECT_TRUE(marked.hasPeriodNotEndOfSentenceMarkerAtIndex(marked.length() - 1));
}

TEST(ZRCSLOutput, DelimitsChildrenThatRenderedSomething)
{
    // The edition is present but empty and the DOI is absent. Both must be skipped without leaving
    // a doubled delimiter such as "a, , b".
    const QString json = walden.left(walden.size() - 1) + QStringLiteral(R"(, "edition": ""})");
    EXPECT_EQ(bibliographyText(layoutStyle(QStringLiteral("<group delimiter=\", \"><text value=\"a\"/>"
                                                          "<text variable=\"edition\"/><text value=\"b\"/>"
                                                          "<text variable=\"DOI\"/><text value=\"c\"/></group>")),
                  json),
        QStringLiteral("a, b, c"));
    // A citation layout's delimiter separates cites, not its children.
    const auto layoutDelimiter
        = layoutStyle(QStringLiteral("<text value=\"a\"/><text value=\"b\"/>"), {}, QStringLiteral("delimiter=\"; \""));
    // The leading space belongs to a cite without a prefix, not to the join of the two children.
    EXPECT_EQ(citationText(layoutDelimiter, walden), QStringLiteral(" ab"));
    EXPECT_EQ(bibliographyText(layoutDelimiter, walden), QStringLiteral("a; b"));
}

TEST(ZRCSLOutput, PutsATabAfterTheFirstFieldOfAnEntry)
{
    struct Case {
        QString layout;
        QString expected;
    };
    // The tab replaces a trailing space of the field, so "1 " becomes "1" and a tab. Affixes count
    // as part of the field, even inside a group: the tab follows the closing bracket of "[1]", not
    // the digit.
    const std::vector<Case> cases = {
        {"<text variable=\"citation-number\" suffix=\" \"/><text variable=\"title\"/>", "1\tWalden"},
        // The tab is white space, so the prefix's space goes.
        {"<text variable=\"citation-number\" suffix=\".\"/><text variable=\"title\" prefix=\" \"/>", "1.\tWalden"},
        {"<group><text variable=\"citation-number\" prefix=\"[\" suffix=\"]\"/></group><text variable=\"title\"/>",
            "[1]\tWalden"},
    };
    for (const Case& c : cases) {
        const auto entry = item(layoutStyle(c.layout), walden);
        entry->setCitationNumber(1);
        entry->setShouldInsertTabAfterFirstField(true);
        EXPECT_EQ(entry->bibliographyOutput().string(), c.expected) << c.layout.toStdString();
        // Rendering the bibliography entry clears the flag. It has to be set again before the
        // citation check, which would otherwise pass without testing anything.
        EXPECT_FALSE(entry->shouldInsertTabAfterFirstField());
        // Only in the bibliography.
        entry->setShouldInsertTabAfterFirstField(true);
        EXPECT_FALSE(entry->citationOutput().string().contains(u'\t'));
    }
}

TEST(ZRCSLOutput, SetsFormattingInsideTheSameBackToNormal)
{
    struct Case {
        const char* layout;
        // Inserted unchanged into a JSON string, so double quotes in a title must be written with
        // a backslash.
        const char* title;
        const char* html; // in the suite's HTML form
    };
    // Each further level of the same formatting switches it. In the three-level title a is italic,
    // b normal and c italic again, so c stands outside the normal span. An italic element counts
    // as a level too: there the title's outer markup turns a normal and the inner one turns b back
    // to italic. Where nothing around is formatted, normal and nodecor produce no span.
    const std::vector<Case> cases = {
        // Markup of the value inside an element of the same formatting.
        {R"(<text variable="title" font-style="italic"/>)", "My <i>Amazing</i> Title",
            R"(<i>My <span style="font-style:normal;">Amazing</span> Title</i>)"},
        {R"(<text variable="title" font-weight="bold"/>)", "Speak <b>friend</b>",
            R"(<b>Speak <span style="font-weight:normal;">friend</span></b>)"},
        {R"(<text variable="title" font-variant="small-caps"/>)", "His <sc>Anonymous</sc> Life",
            R"(<span style="font-variant:small-caps;">His <span style="font-variant:normal;">Anonymous</span> Life</span>)"},
        {R"(<text variable="title" font-variant="small-caps"/>)",
            R"(His <span style=\"font-variant: small-caps;\">Anonymous</span> Life)",
            R"(<span style="font-variant:small-caps;">His <span style="font-variant:normal;">Anonymous</span> Life</span>)"},
        // A style's own value reads markup too.
        {R"(<group font-weight="bold"><text value="Speak, &lt;b&gt;friend&lt;/b&gt;"/></group>)", "",
            R"(<b>Speak, <span style="font-weight:normal;">friend</span></b>)"},
        // Markup nested in the same markup; three levels flip back.
        {R"(<text variable="title"/>)", "<i>One <i>Two</i> Three</i>",
            R"(<i>One <span style="font-style:normal;">Two</span> Three</i>)"},
        {R"(<text variable="title"/>)", "<i>a <i>b <i>c</i></i></i>",
            R"(<i>a <span style="font-style:normal;">b </span>c</i>)"},
        {R"(<text variable="title" font-style="italic"/>)", "<i>a <i>b</i></i>",
            R"(<i><span style="font-style:normal;">a </span>b</i>)"},
        // Text marked to take no formatting.
        {R"(<group font-style="italic"><text variable="title"/></group>)",
            R"(Lessard <span class=\"nodecor\">v.</span> Schmidt)",
            R"(<i>Lessard <span style="font-style:normal;">v.</span> Schmidt</i>)"},
        {R"(<text variable="title"/>)", R"(Lessard <span class=\"nodecor\">v.</span> Schmidt)", "Lessard v. Schmidt"},
        // An element set to normal inside one that is not, and not inside.
        {R"(<group font-style="italic"><group><text variable="title" font-style="normal"/></group></group>)", "Life",
            R"(<i><span style="font-style:normal;">Life</span></i>)"},
        {R"(<group font-weight="bold"><text variable="title" font-weight="normal"/></group>)", "Life",
            R"(<b><span style="font-weight:normal;">Life</span></b>)"},
        {R"(<text variable="title" font-style="normal"/>)", "Life", "Life"},
        // A closing tag of nothing open stays as text.
        {R"(<text variable="title"/>)", "One</i> Two", "One&#60;/i&#62; Two"},
    };
    for (const Case& c : cases) {
        const auto citing = item(layoutStyle(QString::fromUtf8(c.layout)),
            QStringLiteral(R"({"id": "a", "type": "book", "title": "%1"})").arg(QString::fromUtf8(c.title)));
        // Trimming removes the leading space that a cite without a prefix starts with.
        EXPECT_EQ(csl::fixtures::suiteHTML(citing->citationOutput().styledString()).trimmed(), QString::fromUtf8(c.html))
            << c.layout << " " << c.title;
    }
}
