/*
 * Checks how styled text moves between a small HTML subset, runs of text with style sets, and
 * display attributes. Expected strings are put together from pieces, and strings are compared in a
 * flattened text form that reads well in a failure. Many tests go there and back: HTML is read,
 * written and read again, or styles become attributes and return as styles. The last test covers
 * the attributed string by itself, because the display conversions depend on its merging of runs
 * and its lookup by index.
 */
#include "ZRFoundation/foundation/ZRMutableStyledString.h"
#include "ZRFoundation/foundation/ZRAttributedString.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using Styles = QSet<QString>;

// One stretch of text with the styles it should carry; a list of pieces describes a whole string
// in the tables.
struct Piece {
    QString text;
    Styles styles;
};

// Builds through appendString, so neighbouring pieces with equal styles merge and empty pieces add
// no run. A table can therefore split its text freely, and an empty list gives an empty string.
ZRMutableStyledString build(const std::vector<Piece>& pieces)
{
    ZRMutableStyledString styled;
    for (const Piece& piece : pieces)
        styled.appendString(piece.text, piece.styles);
    return styled;
}

// Flattens the runs to text, one bracket for each run with its characters, a bar and its style
// names. Run boundaries show up in the result, so two strings with the same characters but
// differently split runs compare as different.
std::string describe(const ZRMutableStyledString& styled)
{
    std::string out;
    for (const ZRMutableStyledString::Run& run : styled.runs()) {
        QStringList names = run.styles.values();
        // A QSet has no fixed iteration order; without sorting, equal style sets could print
        // differently and fail the comparison.
        names.sort();
        out += "[" + styled.string().mid(run.location, run.length).toStdString() + "|"
            + names.join(QLatin1Char(',')).toStdString() + "]";
    }
    return out;
}

const Styles none;
const Styles italic{ZRItalicStyleName};
const Styles bold{ZRBoldStyleName};
const Styles boldItalic{ZRBoldStyleName, ZRItalicStyleName};

TEST(ZRMutableStyledString, ReadsTheHTMLSubset)
{
    struct Case {
        const char* what;
        QString html;
        // Recognised tags become styles and vanish from the text, while other tags stay as plain
        // characters. A closing tag ends its own style even when another was opened later: in the
        // overlapping case "a" is bold, "b" is bold and italic, and "c" is italic only.
        std::vector<Piece> expected;
        // The writer's form, which may differ from the input. Overlapping styles have to be
        // nested, so italic is closed together with bold and opened again for "c". The strike tag
        // comes back as its short form, and the text's own ampersands and angle brackets are
        // escaped, though quotes are not.
        QString written;
    };
    // References that name no valid character stay in the text as typed. That covers zero, the
    // surrogate D800 and 1114112, which is hexadecimal 110000, one past the last Unicode code
    // point. An opening style tag without an end styles the rest of the text, whereas a stray
    // closing style tag disappears. A stray closing span stays, as an unrecognised span does, and
    // a span left in the text keeps its own closing tag from ending the style span around it.
    const std::vector<Case> cases = {
        {"plain", "Plain title", {{"Plain title", none}}, "Plain title"},
        {"italic and bold", "<i>Homo sapiens</i> in <b>Europe</b>",
            {{"Homo sapiens", italic}, {" in ", none}, {"Europe", bold}}, "<i>Homo sapiens</i> in <b>Europe</b>"},
        {"nested", "<b>a<i>b</i>c</b>", {{"a", bold}, {"b", boldItalic}, {"c", bold}}, "<b>a<i>b</i>c</b>"},
        {"overlapping", "<b>a<i>b</b>c</i>", {{"a", bold}, {"b", boldItalic}, {"c", italic}},
            "<b>a<i>b</i></b><i>c</i>"},
        {"same style twice", "<i>a<i>b</i>c</i>d", {{"abc", italic}, {"d", none}}, "<i>abc</i>d"},
        {"sub and sup", "H<sub>2</sub>O, mc<sup>2</sup>",
            {{"H", none}, {"2", {ZRSubscriptStyleName}}, {"O, mc", none}, {"2", {ZRSuperscriptStyleName}}},
            "H<sub>2</sub>O, mc<sup>2</sup>"},
        {"underline and strike", "<u>u</u><s>s</s><strike>t</strike>",
            {{"u", {ZRUnderlineStyleName}}, {"st", {ZRStrikeThroughStyleName}}}, "<u>u</u><s>st</s>"},
        {"small caps", "<span style=\"font-variant: small-caps\">Sc</span>", {{"Sc", {ZRSmallCapsStyleName}}},
            "<span style=\"font-variant:small-caps\">Sc</span>"},
        {"nocase", "the <span class='nocase'>DNA</span> of",
            {{"the ", none}, {"DNA", {ZRNocaseStyleName}}, {" of", none}}, "the <span class=\"nocase\">DNA</span> of"},
        {"both span styles", "<span class=\"nocase x\" style=\"color:red; font-variant:small-caps\">Q</span>",
            {{"Q", {ZRNocaseStyleName, ZRSmallCapsStyleName}}},
            "<span style=\"font-variant:small-caps\"><span class=\"nocase\">Q</span></span>"},
        {"upper-case tags", "<I>x</I><B CLASS=\"t\">y</B>", {{"x", italic}, {"y", bold}}, "<i>x</i><b>y</b>"},
        {"entities", "&lt;b&gt; &amp; &quot;q&quot; &apos;&#233;&#xE9;&#X1F600;&nbsp;&ndash;&hellip;",
            {{QString::fromUtf8("<b> & \"q\" 'éé😀\u00A0–…"), none}},
            QString::fromUtf8("&lt;b&gt; &amp; \"q\" 'éé😀\u00A0–…")},
        {"entity inside a style", "<i>A &amp; B</i>", {{"A & B", italic}}, "<i>A &amp; B</i>"},
        {"unknown references stay", "&foo; &amp &#xZZ; &#0; &#xD800; &#1114112; & ;",
            {{"&foo; &amp &#xZZ; &#0; &#xD800; &#1114112; & ;", none}},
            "&amp;foo; &amp;amp &amp;#xZZ; &amp;#0; &amp;#xD800; &amp;#1114112; &amp; ;"},
        {"other tags stay in the text", "<em>x</em> <br/> <p class=\"a\">",
            {{"<em>x</em> <br/> <p class=\"a\">", none}}, "&lt;em&gt;x&lt;/em&gt; &lt;br/&gt; &lt;p class=\"a\"&gt;"},
        {"other span stays", "<span id=\"x\">a</span>", {{"<span id=\"x\">a</span>", none}},
            "&lt;span id=\"x\"&gt;a&lt;/span&gt;"},
        {"other span inside a style span", "<span class=\"nocase\">a<span id=\"y\">b</span>c</span>d",
            {{"a<span id=\"y\">b</span>c", {ZRNocaseStyleName}}, {"d", none}},
            "<span class=\"nocase\">a&lt;span id=\"y\"&gt;b&lt;/span&gt;c</span>d"},
        {"comparison signs", "a < b > c", {{"a < b > c", none}}, "a &lt; b &gt; c"},
        {"unclosed style runs to the end", "x<i>unclosed", {{"x", none}, {"unclosed", italic}}, "x<i>unclosed</i>"},
        {"stray closing tag dropped", "stray</i>x", {{"strayx", none}}, "strayx"},
        {"stray closing span stays", "a</span>", {{"a</span>", none}}, "a&lt;/span&gt;"},
        {"self-closing style tag", "<i/>x", {{"x", none}}, "x"},
        {"unfinished tag", "a <i", {{"a <i", none}}, "a &lt;i"},
        {"tag inside a tag", "<<i>>", {{"<", none}, {">", italic}}, "&lt;<i>&gt;</i>"},
        {"line breaks stay", "a\n<i>b\nc</i>", {{"a\n", none}, {"b\nc", italic}}, "a\n<i>b\nc</i>"},
        {"empty", "", {}, ""},
    };
    for (const Case& c : cases) {
        // Names the table row in a failure, since the rows share the same checks.
        SCOPED_TRACE(c.what);
        const ZRMutableStyledString styled = ZRMutableStyledString::styledStringFromHTML(c.html);
        EXPECT_EQ(describe(styled), describe(build(c.expected)));
        EXPECT_EQ(styled.htmlString(), c.written);
        // Reading the written form has to give an equal string, so text normalised once doesn't
        // change again on later saves.
        EXPECT_EQ(ZRMutableStyledString::styledStringFromHTML(styled.htmlString()), styled);
    }
    // A null string, unlike the empty one in the table, goes through the same path and also gives
    // no text.
    EXPECT_TRUE(ZRMutableStyledString::styledStringFromHTML(QString()).isEmpty());
}

TEST(ZRMutableStyledString, WrittenHTMLReadsBackToTheSameRuns)
{
    // The eight styles that have an HTML form. Putting them on one run makes the writer nest eight
    // tags and the reader undo them.
    const Styles all{ZRItalicStyleName, ZRBoldStyleName, ZRSubscriptStyleName, ZRSuperscriptStyleName,
        ZRUnderlineStyleName, ZRStrikeThroughStyleName, ZRSmallCapsStyleName, ZRNocaseStyleName};
    // These strings are built directly, so their text can hold characters that look like tags or
    // references. Unless the writer escapes them, the reader would turn them into styles or other
    // characters. Other rows change from one style set to a partly shared one, where the writer
    // has to close some tags and keep or reopen others.
    const std::vector<std::vector<Piece>> cases = {
        {{"x < y && y > z", italic}, {" \"quoted\" ", none}, {"&amp; literally", bold}},
        {{"all", all}, {"fewer", {ZRSmallCapsStyleName, ZRNocaseStyleName}}, {"then", {ZRUnderlineStyleName}}},
        {{"a", {ZRNocaseStyleName}}, {"b", {ZRNocaseStyleName, ZRSmallCapsStyleName}}, {"c", {ZRSmallCapsStyleName}}},
        {{"outer", boldItalic}, {"inner", italic}, {"again", boldItalic}, {"end", bold}},
        {{QString::fromUtf8("😀 Ünïcødé\n"), {ZRSuperscriptStyleName}}, {"\tline\r\n", {ZRSubscriptStyleName}}},
        {{"<i>not a tag</i>", none}, {"<span class=\"nocase\">", {ZRNocaseStyleName}}},
    };
    for (const std::vector<Piece>& pieces : cases) {
        const ZRMutableStyledString styled = build(pieces);
        // Shows the written HTML in a failure, as these rows have no label.
        SCOPED_TRACE(styled.htmlString().toStdString());
        EXPECT_EQ(describe(ZRMutableStyledString::styledStringFromHTML(styled.htmlString())), describe(styled));
    }
}

TEST(ZRMutableStyledString, RangeAndUnknownStylesAreNotStored)
{
    // The dash carries the range style together with italic, and just italic reaches the HTML. A
    // style name the writer doesn't know, such as "custom", is left out in the same way while its
    // text stays.
    const ZRMutableStyledString styled
        = build({{"12", none}, {QString::fromUtf8("–"), {ZRRangeStyleName, ZRItalicStyleName}}, {"19", {"custom"}}});
    EXPECT_EQ(styled.htmlString(), QString::fromUtf8("12<i>–</i>19"));
    EXPECT_EQ(describe(ZRMutableStyledString::styledStringFromHTML(styled.htmlString())),
        describe(build({{"12", none}, {QString::fromUtf8("–"), italic}, {"19", none}})));
}

TEST(ZRMutableStyledString, MalformedMarkupNeverBreaksReading)
{
    // Broken or half-finished markup. No exact text is expected for these inputs, only the rules
    // checked in the loop below.
    const std::vector<QString> inputs = {
        "<",
        ">",
        "&",
        "&#;",
        "&#x;",
        "</span></span>",
        "<span",
        "<span class=\"nocase\"",
        "<<<<",
        "&&&;;",
        "<i><b><u></i></b></u>x",
        "<span class=nocase><i>a</span>b</i>",
        "<i\n>a</i\n>",
        "<b attr='>'>t</b>",
        "<1>",
        "</>",
        "<>",
        "&#99999999999;",
        "<sub><sup>x</sub>y",
    };
    for (const QString& input : inputs) {
        SCOPED_TRACE(input.toStdString());
        const ZRMutableStyledString styled = ZRMutableStyledString::styledStringFromHTML(input);
        // Reading can't lengthen text: a tag is either dropped or kept as typed, and a decoded
        // reference is longer in its written form than the character it stands for.
        EXPECT_LE(styled.length(), input.size());
        // Runs have to cover the text without gaps or overlaps: the first starts at 0, each later
        // one starts where the one before ended, none is empty, and the lengths add up to the
        // whole.
        qsizetype covered = 0;
        for (const ZRMutableStyledString::Run& run : styled.runs()) {
            EXPECT_EQ(run.location, covered);
            EXPECT_GT(run.length, 0);
            covered += run.length;
        }
        EXPECT_EQ(covered, styled.length());
        EXPECT_EQ(ZRMutableStyledString::styledStringFromHTML(styled.htmlString()), styled);
    }
}

TEST(ZRMutableStyledString, AppendingMergesRunsAndCountsUTF16Units)
{
    ZRMutableStyledString styled;
    // This emoji lies outside the basic plane and takes two UTF-16 units, so together with "a" the
    // italic run has length 3 and "b" starts at 3.
    styled.appendString(QString::fromUtf8("😀"), italic);
    // Empty text adds no run even with a new style; otherwise the italic text on both sides could
    // not merge.
    styled.appendString(QString(), bold);
    styled.appendString(QStringLiteral("a"), italic);
    styled.appendString(QStringLiteral("b"), bold);
    styled.appendString(QStringLiteral("c"));
    ASSERT_EQ(styled.runs().size(), 3);
    EXPECT_EQ(styled.runs().at(0), (ZRMutableStyledString::Run{0, 3, italic}));
    EXPECT_EQ(styled.runs().at(1), (ZRMutableStyledString::Run{3, 1, bold}));
    EXPECT_EQ(styled.runs().at(2), (ZRMutableStyledString::Run{4, 1, none}));
    EXPECT_EQ(styled.length(), 5);
    // Index 1 is the second half of the emoji's surrogate pair and still belongs to the italic
    // run.
    EXPECT_EQ(styled.stylesAtIndex(1), italic);
    EXPECT_EQ(styled.stylesAtIndex(3), bold);
    EXPECT_TRUE(styled.stylesAtIndex(4).isEmpty());
    // Valid indexes are 0 to 4. The length itself and a negative index give an empty set instead
    // of failing.
    EXPECT_TRUE(styled.stylesAtIndex(5).isEmpty());
    EXPECT_TRUE(styled.stylesAtIndex(-1).isEmpty());
}

TEST(ZRMutableStyledString, RemoveStyleOverTheWholeText)
{
    ZRMutableStyledString styled = ZRMutableStyledString::styledStringFromHTML(QStringLiteral("<b>a<i>b</i>c</b>d"));
    // Without bold, "c" and "d" have equal styles and have to become one run, while "b" keeps
    // italic and stays apart: four runs become three.
    styled.removeStyle(ZRBoldStyleName);
    EXPECT_EQ(describe(styled), describe(build({{"a", none}, {"b", italic}, {"cd", none}})));
    EXPECT_EQ(styled.htmlString(), QStringLiteral("a<i>b</i>cd"));
    // Removing a style that no run carries leaves the runs as they are.
    styled.removeStyle(ZRUnderlineStyleName);
    EXPECT_EQ(styled.runs().size(), 3);
    // With italic gone the three runs are equal and collapse into one run of length 4.
    styled.removeStyle(ZRItalicStyleName);
    ASSERT_EQ(styled.runs().size(), 1);
    EXPECT_EQ(styled.runs().first(), (ZRMutableStyledString::Run{0, 4, none}));
}

TEST(ZRMutableStyledString, DisplayAttributesOnTopOfTheDefaults)
{
    // Bold is present here as false, so a bold run has to replace that value and not merely add a
    // missing key.
    const QVariantMap defaults{{ZRFontAttributeName, QStringLiteral("Helvetica 12")},
        {ZRForegroundColorAttributeName, QStringLiteral("black")}, {ZRBoldAttributeName, false}};
    // One character for each style, so an index in the displayed text picks out exactly one style,
    // from "p" at 0 to "k" at 8.
    const ZRMutableStyledString styled = ZRMutableStyledString::styledStringFromHTML(
        QStringLiteral("p<b>B</b><i>I</i><sup>2</sup><sub>x</sub><u>u</u><s>s</s><span class=\"nocase\">n</span>"
                       "<span style=\"font-variant:small-caps\">k</span>"));
    const ZRAttributedString display = styled.attributedStringWithDefaultAttributes(defaults);
    EXPECT_EQ(display.string(), QStringLiteral("pBI2xusnk"));

    // The defaults with one attribute set. Inserting into a QVariantMap replaces an existing key,
    // which is what the bold case needs.
    const auto with = [&](const QString& key, const QVariant& value) {
        QVariantMap attributes = defaults;
        attributes.insert(key, value);
        return attributes;
    };
    struct Case {
        qsizetype index;
        QVariantMap expected;
    };
    // Superscript and subscript share one attribute and differ by sign, 1 against -1. The no-case
    // and small-caps styles have no display attribute, so indexes 7 and 8 show the plain defaults.
    const std::vector<Case> cases = {
        {0, defaults},
        {1, with(ZRBoldAttributeName, true)},
        {2, with(ZRItalicAttributeName, true)},
        {3, with(ZRSuperscriptAttributeName, 1)},
        {4, with(ZRSuperscriptAttributeName, -1)},
        {5, with(ZRUnderlineAttributeName, 1)},
        {6, with(ZRStrikethroughAttributeName, 1)},
        {7, defaults},
        {8, defaults},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(display.attributesAtIndex(c.index), c.expected);
    }
    // The plain, no-case and small-caps runs share the defaults and merge.
    EXPECT_EQ(display.runs().last().text, QStringLiteral("nk"));

    // With no defaults given, a run carries just what its styles add: nothing for "p" and a single
    // entry for "B".
    const ZRAttributedString bare = styled.attributedStringWithDefaultAttributes();
    EXPECT_TRUE(bare.attributesAtIndex(0).isEmpty());
    EXPECT_EQ(bare.attributesAtIndex(1), (QVariantMap{{ZRBoldAttributeName, true}}));
}

TEST(ZRMutableStyledString, StylesReadFromDisplayAttributes)
{
    ZRAttributedString display;
    display.append(QStringLiteral("plain "), {{ZRFontAttributeName, QStringLiteral("Times")}});
    display.append(
        QStringLiteral("bold"), {{ZRBoldAttributeName, true}, {ZRFontAttributeName, QStringLiteral("Times")}});
    // The sign decides, not the size: 1 reads as superscript and -2 as subscript. Going back to
    // attributes would therefore give -1, not -2.
    display.append(QStringLiteral("up"), {{ZRSuperscriptAttributeName, 1}});
    display.append(QStringLiteral("down"), {{ZRSuperscriptAttributeName, -2}});
    display.append(QStringLiteral("lines"), {{ZRUnderlineAttributeName, 1}, {ZRStrikethroughAttributeName, 1}});
    // An attribute that is present but zero or false counts as switched off, so this text reads as
    // plain.
    display.append(QStringLiteral("off"), {{ZRUnderlineAttributeName, 0}, {ZRItalicAttributeName, false}});
    display.append(QStringLiteral("slanted"), {{ZRItalicAttributeName, true}});
    const ZRMutableStyledString styled = ZRMutableStyledString::styledStringFromAttributedString(display);
    EXPECT_EQ(describe(styled),
        describe(
            build({{"plain ", none}, {"bold", bold}, {"up", {ZRSuperscriptStyleName}}, {"down", {ZRSubscriptStyleName}},
                {"lines", {ZRUnderlineStyleName, ZRStrikeThroughStyleName}}, {"off", none}, {"slanted", italic}})));
    EXPECT_TRUE(ZRMutableStyledString::styledStringFromAttributedString(ZRAttributedString()).isEmpty());

    // Styles that have display attributes survive the way there and back.
    const ZRMutableStyledString original = ZRMutableStyledString::styledStringFromHTML(
        QStringLiteral("a<b>b<i>c</i></b><sup>d</sup><sub>e</sub><u><s>f</s></u>"));
    // The default font has no matching style and drops out on the way back, so it can't disturb
    // the comparison with the original.
    const ZRAttributedString shown
        = original.attributedStringWithDefaultAttributes({{ZRFontAttributeName, QStringLiteral("Helvetica")}});
    EXPECT_EQ(ZRMutableStyledString::styledStringFromAttributedString(shown), original);
}

TEST(ZRAttributedString, MergesEqualRunsAndFindsAttributesByIndex)
{
    ZRAttributedString text(QStringLiteral("ab"), {{ZRBoldAttributeName, true}});
    text.append(QStringLiteral("c"), {{ZRBoldAttributeName, true}});
    // Empty text leaves no run behind, so its italic attribute appears nowhere.
    text.append(QString(), {{ZRItalicAttributeName, true}});
    // Empty attributes differ from bold, so a second run starts. The emoji adds two units to
    // "abc", which makes the length 5.
    text.append(QString::fromUtf8("😀"), {});
    ASSERT_EQ(text.runs().size(), 2);
    EXPECT_EQ(text.runs().first().text, QStringLiteral("abc"));
    EXPECT_EQ(text.length(), 5);
    EXPECT_EQ(text.string(), QString::fromUtf8("abc😀"));
    EXPECT_TRUE(text.attributesAtIndex(2).value(ZRBoldAttributeName).toBool());
    // Index 4 is the emoji's second unit, the last valid one; 5 and -1 lie outside and give an
    // empty map.
    EXPECT_TRUE(text.attributesAtIndex(4).isEmpty());
    EXPECT_TRUE(text.attributesAtIndex(5).isEmpty());
    EXPECT_TRUE(text.attributesAtIndex(-1).isEmpty());
}

} // namespace
