/*
 * Checks what number, label, text and date nodes of a CSL layout write for an item given as JSON.
 * Most tests hold a table of rows: a row's layout is wrapped into a style by layoutStyle(), joined
 * with the JSON by item(), and the bibliography output is compared with the expected text. entry()
 * and jsonWith() carry that path for the plain cases. Tests that need a locale, markup or a bare
 * element call item() or ZRCSLElement themselves. Items are built anew for the rows, so the order
 * of tests and rows does not matter.
 */
#include "tests/citations/CSLTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace csltest;

namespace {

// Gives the plain string of the bibliography output, so italics and other markup drop out of the
// comparison; tests that care about markup ask for htmlString() instead. The cite JSON is what
// supplies a locator and its label, which are not fields of the item.
QString entry(const QString& layout, const QString& json, const ZRCSLOptions& options = {}, const QString& cite = {})
{
    const auto made = item(layoutStyle(layout), json, cite);
    // The options must be in place before the output is asked for, since the page range rows
    // depend on them.
    made->setBibliographyOptions(options);
    return made->bibliographyOutput().string();
}

// The value goes in as raw JSON and nothing is escaped, so a text must bring its own quotes:
// "\"2\"" gives a string, 12 gives a number. The id and type are fixed here, so passing either as
// the key would put it into the object twice.
QString jsonWith(const QString& key, const QString& jsonValue)
{
    // Both places are filled by one arg() call, so a percent sign followed by a digit inside the
    // value is not taken for a further place.
    return QStringLiteral(R"({"id": "x", "type": "book", "%1": %2})").arg(key, jsonValue);
}

} // namespace

// Runs one number node on the edition field for each row. The unquoted rows show that JSON numbers
// take the same path as strings: 12 in roman gives "xii" and 23 as ordinal gives "23rd".
TEST(ZRCSLTextRendering, WritesNumbersInTheirForms)
{
    struct Case {
        QString value; // JSON
        QString form;
        QString expected;
    };
    // Digits stay where a form has no result for them: 0 and 6000 in roman come out unchanged. An
    // unknown form also leaves the text alone. In "L2d-5" the two sides are judged apart: "L2d"
    // has letters around its digit and stays, while 5 becomes "5th".
    const std::vector<Case> cases = {
        // A text that is more than numbers is written as it stands.
        {"\"2nd ed.\"", "ordinal", "2nd ed."},
        {"\"2nd ed.\"", "roman", "2nd ed."},
        {"\"version 2\"", "", "version 2"},
        {"\"2\"", "ordinal", "2nd"},
        {"\"2\"", "long-ordinal", "second"},
        {"\"2\"", "roman", "ii"},
        // Each number of a list or range in the form; the separators as
        // written; a number with an affix as it is.
        {"\"12-15\"", "numeric", "12-15"},
        {"\"2, 3\"", "ordinal", "2nd, 3rd"},
        {"\"2 & 4\"", "roman", "ii & iv"},
        {"\"2E\"", "ordinal", "2E"},
        {"\"L2d-5\"", "ordinal", "L2d-5th"},
        {"12", "roman", "xii"},
        {"0", "roman", "0"},
        {"6000", "roman", "6000"},
        {"-5", "", "5"},
        {"\"second\"", "ordinal", "second"},
        {"\"vol. 3\"", "unknown", "vol. 3"},
        {"23", "ordinal", "23rd"},
    };
    for (const Case& c : cases) {
        // An empty form leaves the attribute out altogether, which is a different layout from one
        // that says form="".
        const QString form = c.form.isEmpty() ? QString() : QStringLiteral(" form=\"%1\"").arg(c.form);
        EXPECT_EQ(entry(QStringLiteral("<number variable=\"edition\"%1/>").arg(form), jsonWith("edition", c.value)),
            c.expected)
            << c.value.toStdString() << " " << c.form.toStdString();
    }
    // A value of another kind: the number node says so.
    const auto made = item(layoutStyle(QStringLiteral("<number variable=\"issued\"/>")),
        jsonWith("issued", QStringLiteral(R"({"date-parts": [[2001]]})")));
    // The expected text is taken from the item itself rather than written out, so the test holds
    // the number node to the item's own value without fixing how a date is coded.
    EXPECT_EQ(made->bibliographyOutput().string(), made->valueForCSLVariableKey(QStringLiteral("issued")).toString())
        << "a date code is text and passes as is";
}

// The ordinal suffix follows the gender that the locale gives to the term named like the variable,
// so the same value 1 must come out differently for edition and volume.
TEST(ZRCSLTextRendering, OrdinalsAgreeWithTheGenderOfTheirTerm)
{
    const auto french = ZRCSLLocale::localeWithIdentifier(QStringLiteral("fr-FR"));
    // Stops here if the locale cannot be loaded; the rows below would otherwise run without French
    // and fail for a misleading reason.
    ASSERT_TRUE(french);
    struct Case {
        const char* variable;
        const char* value;
        QString expected;
    };
    // In French "édition" is feminine and "volume" masculine, so 1 gives a raised "re" for the
    // first and a raised "er" for the second. For 2 the suffix is a raised "e".
    const std::vector<Case> cases = {
        {"edition", "1", "1\u02B3\u1D49"},
        {"volume", "1", "1\u1D49\u02B3"},
        {"edition", "2", "2\u1D49"},
    };
    for (const Case& c : cases) {
        // Calls item() directly because entry() has no place for a locale. The empty braces stand
        // for the cite JSON, which these rows do not need.
        const auto made = item(layoutStyle(QStringLiteral("<number variable=\"%1\" form=\"ordinal\"/>").arg(c.variable)),
            jsonWith(c.variable, QStringLiteral("\"%1\"").arg(c.value)), {}, french);
        EXPECT_EQ(made->bibliographyOutput().string(), c.expected) << c.variable << " " << c.value;
    }
}

// Covers the three things that settle a label's number: the value of a page or locator, the plural
// attribute, which overrides the value, and the kind of variable. A label whose variable has no
// value writes nothing at all.
TEST(ZRCSLTextRendering, ChoosesSingularOrPluralLabels)
{
    struct Case {
        QString layout;
        QString json;
        // Filled only for locator rows, where both the value and the term to print ("page" or
        // "chapter") come from the cite; the item then just needs some field, here a title.
        QString cite;
        QString expected;
    };
    // A range, a comma, "&" or "and" makes pages plural, whether joined by a hyphen or an en dash.
    // Merely containing the letters "and" does not: "Anderson" stays singular, so the word must be
    // matched as a whole. With plural="never" the value "12-15" still gives "page", and with
    // plural="always" the value "12" gives "pages".
    const std::vector<Case> cases = {
        {"<label variable=\"page\"/>", jsonWith("page", "\"12-15\""), {}, "pages"},
        {"<label variable=\"page\"/>", jsonWith("page", "\"12\""), {}, "page"},
        {"<label variable=\"page\"/>", jsonWith("page", "\"12, 15\""), {}, "pages"},
        {"<label variable=\"page\" form=\"short\"/>", jsonWith("page", "\"12\u201315\""), {}, "pp."},
        {"<label variable=\"page\"/>", jsonWith("title", "\"x\""), {}, ""},
        {"<label variable=\"locator\" form=\"short\"/>", jsonWith("title", "\"x\""),
            R"({"locator": "3-4", "label": "page"})", "pp."},
        {"<label variable=\"locator\"/>", jsonWith("title", "\"x\""), R"({"locator": "3", "label": "chapter"})",
            "chapter"},
        {"<label variable=\"locator\"/>", jsonWith("title", "\"x\""), {}, ""},
        // Other numbers always take the singular.
        {"<label variable=\"volume\"/>", jsonWith("volume", "\"1-3\""), {}, "volume"},
        // Pages joined by "&" or "and" are several.
        {"<label variable=\"page\"/>", jsonWith("page", "\"1 & 2\""), {}, "pages"},
        {"<label variable=\"locator\"/>", jsonWith("title", "\"x\""), R"({"locator": "213 and 235", "label": "page"})",
            "pages"},
        {"<label variable=\"page\"/>", jsonWith("page", "\"Anderson\""), {}, "page"},
        // The label's plural attribute fixes the number.
        {"<label variable=\"page\" plural=\"never\"/>", jsonWith("page", "\"12-15\""), {}, "page"},
        {"<label variable=\"page\" plural=\"always\"/>", jsonWith("page", "\"12\""), {}, "pages"},
        {"<label variable=\"page\" plural=\"contextual\"/>", jsonWith("page", "\"12\""), {}, "page"},
        {"<label variable=\"locator\" form=\"short\" plural=\"never\"/>", jsonWith("title", "\"x\""),
            R"({"locator": "3-4", "label": "page"})", "p."},
        {"<label variable=\"editor\" form=\"short\" plural=\"always\"/>", jsonWith("editor", R"([{"family": "A"}])"),
            {}, "eds."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(entry(c.layout, c.json, {}, c.cite), c.expected)
            << c.layout.toStdString() << " " << c.json.toStdString();
}

// Asks an element for its term directly, without rendering a layout. Both elements share one label
// node and differ only in the item, so the count of editors is the sole cause of "eds." against
// "ed.".
TEST(ZRCSLTextRendering, CountsTheNamesOfANameVariableForItsTerm)
{
    const auto labels = layoutStyle(QStringLiteral("<label variable=\"editor\" form=\"short\"/>"));
    // Walks down to the label through the citation part of the style, so layoutStyle() has to
    // place the layout there for this chain to reach a node.
    const auto label = labels->rootElement()
                           ->elementForName(QStringLiteral("citation"))
                           ->elementForName(QStringLiteral("layout"))
                           ->elementForName(QStringLiteral("label"));
    const auto two = item(labels, jsonWith("editor", R"([{"family": "A"}, {"family": "B"}])"));
    const auto one = item(labels, jsonWith("editor", R"([{"family": "A"}])"));
    EXPECT_EQ(ZRCSLElement::elementWithXMLElement(label, two.get(), true)->termWithName(QStringLiteral("editor")),
        QStringLiteral("eds."));
    EXPECT_EQ(ZRCSLElement::elementWithXMLElement(label, one.get(), true)->termWithName(QStringLiteral("editor")),
        QStringLiteral("ed."));
}

// Covers the sources a text node can draw on, namely a term, a literal value or a variable, and
// what is written when the node names no source or the layout holds an unknown node.
TEST(ZRCSLTextRendering, RendersTextFromTermsValuesAndVariables)
{
    // The volume is a JSON number here, which must print like a text. The short title is a field
    // of its own and is what form="short" picks.
    const QString json = QStringLiteral(R"({"id": "x", "title": "A <i>Homo</i> study", "title-short": "Homo",
        "volume": 4})");
    struct Case {
        QString layout;
        QString html;
    };
    // Bold laid over a title with an italic word gives three runs, because the middle one must
    // keep its italics as well. A text node without a source writes ERROR_TEXT, and an unknown
    // node inside a group leaves its neighbour "x" in place.
    const std::vector<Case> cases = {
        {"<text term=\"no date\" form=\"short\"/>", "n.d."},
        {"<text term=\"and\"/>", "and"},
        {"<text value=\"Literal &amp; so\"/>", "Literal &amp; so"},
        {"<text variable=\"title\"/>", "A <i>Homo</i> study"},
        {"<text variable=\"title\" form=\"short\"/>", "Homo"},
        {"<text variable=\"volume\"/>", "4"},
        {"<text variable=\"title\" font-weight=\"bold\"/>", "<b>A </b><b><i>Homo</i></b><b> study</b>"},
        {"<text/>", "ERROR_TEXT"},
        {"<group><text value=\"x\"/><unknown/></group>", "xERROR_TEXT_LABEL"},
    };
    for (const Case& c : cases) {
        // The expected HTML is read into a styled string and written out again, so both sides come
        // from the same writer and differ only if the styled text does.
        EXPECT_EQ(item(layoutStyle(c.layout), json)->bibliographyOutput().htmlString(),
            ZRMutableStyledString::styledStringFromHTML(c.html).htmlString())
            << c.layout.toStdString();
    }
    // A term's period is its own: a following separator does not replace it.
    EXPECT_EQ(
        entry(QStringLiteral("<text term=\"no date\" form=\"short\" suffix=\",\"/>"), json), QStringLiteral("n.d.,"));
    // The same letters as a literal value do give way: the comma takes the place of the last
    // period, so "n.d." becomes "n.d,".
    EXPECT_EQ(entry(QStringLiteral("<text value=\"n.d.\" suffix=\",\"/>"), json), QStringLiteral("n.d,"));
}

// A term is left out when the cite suppresses the year or when the item lacks the field the label
// belongs to. The "!" that follows shows that the rest of the layout is still written.
TEST(ZRCSLTextRendering, HidesTermsThatDoNotApply)
{
    const auto noDate = layoutStyle(QStringLiteral("<text term=\"no date\"/><text value=\"!\"/>"));
    const QString json = QStringLiteral(R"({"id": "x"})");
    // The citation text starts with a space in both of these results, so the space is part of what
    // is compared and remains when the term is gone.
    EXPECT_EQ(citationText(noDate, json), QStringLiteral(" no date!"));
    EXPECT_EQ(citationText(noDate, json, QStringLiteral(R"({"suppress-year": true})")), QStringLiteral(" !"));
    EXPECT_EQ(entry(QStringLiteral("<label variable=\"accessed\"/><text value=\"!\"/>"), json), QStringLiteral("!"));
}

// Runs page values through the page-range-format option. Besides shortening or filling up the
// second number, a recognised range gets an en dash and tidy separators.
TEST(ZRCSLTextRendering, FormatsPageRanges)
{
    struct Case {
        // "expanded" fills up the second number, so 321-8 becomes 321–328. "minimal" keeps only
        // the digits that change, giving 321–8, and "minimal-two" keeps two of them, 321–28,
        // unless the number has just one. "chicago" writes 1496–1504 in full, where "chicago-16"
        // shortens it to 1496–504. Both keep 1100–1113 whole because the first number ends in two
        // zeros.
        QString format;
        // A shared letter prefix is allowed: e101-e109 is a range. Differing prefixes (A1-B2,
        // A12-15), falling numbers (15-12), roman numerals and more than one hyphen (1-2-3) are no
        // range.
        QString page;
        // The dash tells the two outcomes apart: an en dash where the value was read as a range,
        // the plain hyphen where it was left as written.
        QString expected;
    };
    // Parts of a list are handled one by one, and their separators are evened out: a comma gains a
    // space after it, "&" a space on both sides. So "142-145&235-238" gives "142–45 & 235–38",
    // while a single page such as 235 passes through.
    const std::vector<Case> cases = {
        {"expanded", "321-8", "321\u2013328"},
        {"expanded", "321-328", "321\u2013328"},
        {"minimal", "321-328", "321\u20138"},
        {"minimal", "e101-e109", "e101\u20139"},
        {"expanded", "e101-e109", "e101\u2013e109"},
        {"expanded", "N12-N15", "N12\u2013N15"},
        {"expanded", "A12-15", "A12-15"},
        {"expanded", "110-N6", "110-N6"},
        {"minimal", "123N110-N5", "123N110-N5"},
        {"minimal", "12-45", "12\u201345"},
        {"minimal", "N110-N115", "N110\u20135"},
        {"minimal", "101-100", "101-100"},
        {"chicago", "71-72", "71\u201372"},
        {"chicago", "101-108", "101\u20138"},
        {"chicago", "321-328", "321\u201328"},
        {"chicago", "1496-1504", "1496\u20131504"},
        {"chicago", "498-532", "498\u2013532"},
        {"chicago", "109-115", "109\u201315"},
        {"chicago-15", "1496-1504", "1496\u20131504"},
        {"chicago-16", "1496-1504", "1496\u2013504"},
        {"chicago-16", "2787-2816", "2787\u2013816"},
        {"chicago-16", "321-328", "321\u201328"},
        {"chicago-16", "107-108", "107\u20138"},
        {"chicago-16", "1100-1113", "1100\u20131113"},
        {"chicago", "1100-1113", "1100\u20131113"},
        {"expanded", "12-15,17-19", "12\u201315, 17\u201319"},
        {"expanded", "12 - 15; 3", "12\u201315; 3"},
        {"chicago", "142-145 & 235", "142\u201345 & 235"},
        {"chicago", "142-145&235-238", "142\u201345 & 235\u201338"},
        {"expanded", "15-12", "15-12"},
        {"expanded", "1-2-3", "1-2-3"},
        {"expanded", "xii-xiv", "xii-xiv"},
        {"expanded", "A1-B2", "A1-B2"},
        {"minimal-two", "321-328", "321\u201328"},
        {"minimal-two", "42-45", "42\u201345"},
        {"minimal-two", "2787-2816", "2787\u2013816"},
        {"minimal-two", "5-8", "5\u20138"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(entry(QStringLiteral("<text variable=\"page\"/>"),
                      jsonWith("page", QStringLiteral("\"%1\"").arg(c.page)), {{"page-range-format", c.format}}),
            c.expected)
            << c.format.toStdString() << " " << c.page.toStdString();
    }
    // Without the option nothing is touched, spaces and hyphens included.
    EXPECT_EQ(
        entry(QStringLiteral("<text variable=\"page\"/>"), jsonWith("page", "\"12 - 15\"")), QStringLiteral("12 - 15"));
}

// The en dash is only the default: a locale that defines the page-range-delimiter term replaces
// it, so 3-9 is written 3/9.
TEST(ZRCSLTextRendering, TakesTheRangeDelimiterFromTheLocale)
{
    const auto made = item(layoutStyle(QStringLiteral("<text variable=\"page\"/>")), jsonWith("page", "\"3-9\""), {},
        locale(QStringLiteral("<terms><term name=\"page-range-delimiter\">/</term></terms>")));
    // The format has to be set for the delimiter to be used, as a page value is left untouched
    // without it.
    made->setBibliographyOptions({{"page-range-format", "expanded"}});
    EXPECT_EQ(made->bibliographyOutput().string(), QStringLiteral("3/9"));
}

// Applies each text-case value to one title that holds a nocase span, small words and an acronym,
// so that a single text shows where the conversions differ.
TEST(ZRCSLTextRendering, ChangesTextCase)
{
    // In the raw string the backslashes reach the JSON, where they escape the quotes of the class
    // attribute.
    const QString json
        = jsonWith("title", QStringLiteral(R"("the <span class=\"nocase\">iPhone</span> and the rise of DNA")"));
    struct Case {
        QString textCase;
        QString expected;
    };
    // "iPhone" survives every row because of its nocase span. "lowercase" does turn DNA into
    // "dna". "title" leaves "and", "the" and "of" small inside the text, where "capitalize-all"
    // raises them too. An unknown value changes nothing.
    const std::vector<Case> cases = {
        {"lowercase", "the iPhone and the rise of dna"},
        {"uppercase", "THE iPhone AND THE RISE OF DNA"},
        {"capitalize-first", "The iPhone and the rise of DNA"},
        {"sentence", "The iPhone and the rise of DNA"},
        {"capitalize-all", "The iPhone And The Rise Of DNA"},
        {"title", "The iPhone and the Rise of DNA"},
        {"shouting", "the iPhone and the rise of DNA"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            entry(QStringLiteral("<text variable=\"title\" text-case=\"%1\"/>").arg(c.textCase), json), c.expected)
            << c.textCase.toStdString();
    }
    // Created after the loop, so that the "shouting" row of the table does not add to the count;
    // one rendering must log exactly one message.
    CapturedLog log;
    (void)entry(QStringLiteral("<text variable=\"title\" text-case=\"shouting\"/>"), json);
    EXPECT_EQ(log.count(QStringLiteral("Unsupported text-case conversion:shouting")), 1);
    // A nocase text at the start keeps its case.
    EXPECT_EQ(entry(QStringLiteral("<text variable=\"title\" text-case=\"capitalize-first\"/>"),
                  jsonWith("title", QStringLiteral(R"("<span class=\"nocase\">iPhone</span> review")"))),
        QStringLiteral("iPhone review"));
}

// Title case is an English habit, so it applies to a variable only if the item is English. The
// item's language decides first, and the locale is asked only when the item names none.
TEST(ZRCSLTextRendering, TitleCasesEnglishItemsAlone)
{
    const auto german = ZRCSLLocale::localeWithIdentifier(QStringLiteral("de-DE"));
    ASSERT_TRUE(german);
    struct Case {
        const char* what;
        QString language; // none when empty
        std::shared_ptr<ZRCSLLocale> locale;
        QString expected;
    };
    // The language is judged by how it starts: "en-GB" and even "en--other stuff" count as
    // English, while "french language" does not and is not replaced by the English locale. In the
    // last row an English item keeps title case under a German locale.
    const std::vector<Case> cases = {
        {"no language, English locale", "", english(), "His Anonymous Life"},
        {"English item", "en-GB", english(), "His Anonymous Life"},
        {"language that starts as English", "en--other stuff", english(), "His Anonymous Life"},
        {"German item", "de", english(), "His anonymous life"},
        {"unreadable language", "french language", english(), "His anonymous life"},
        {"no language, German locale", "", german, "His anonymous life"},
        {"English item, German locale", "en", german, "His Anonymous Life"},
    };
    for (const Case& c : cases) {
        // No language means that the field is missing from the JSON, not that it is an empty
        // string.
        const QString json = c.language.isEmpty()
            ? jsonWith("title", "\"His anonymous life\"")
            : QStringLiteral(R"({"id": "x", "type": "book", "title": "His anonymous life", "language": "%1"})")
                  .arg(c.language);
        const auto made = item(layoutStyle(QStringLiteral("<text variable=\"title\" text-case=\"title\"/>")), json,
            {}, c.locale);
        EXPECT_EQ(made->bibliographyOutput().string(), c.expected) << c.what;
    }
    // A style's own text is cased as the style asks, whatever the item's
    // language.
    EXPECT_EQ(entry(QStringLiteral("<text value=\"in the press\" text-case=\"title\"/>"),
                  QStringLiteral(R"({"id": "x", "type": "book", "title": "Leben", "language": "de"})")),
        QStringLiteral("In the Press"));
    // Other case conversions are no rule of one language.
    EXPECT_EQ(entry(QStringLiteral("<text variable=\"title\" text-case=\"uppercase\"/>"),
                  QStringLiteral(R"({"id": "x", "type": "book", "title": "Leben", "language": "de"})")),
        QStringLiteral("LEBEN"));
}

// Covers capitalising when the text already has capitals: a first word with one anywhere in it,
// such as "eBay", is left alone.
TEST(ZRCSLTextRendering, CapitalisesTheFirstWordOnlyWhenItHasNoCapital)
{
    struct Case {
        // Put between quotes without escaping, so a title here must not hold a straight quote or a
        // backslash; curly quotes are fine.
        QString title;
        QString textCase;
        QString expected;
    };
    // An opening quotation mark is passed over to reach the first letter, so “the” becomes “The”.
    // Sentence case lowers a text that is all capitals, acronyms included, hence "Dna"; one small
    // letter, as in "A Mixed Title", is enough to prevent that. Title case leaves "UK" as it is.
    const std::vector<Case> cases = {
        {"the rise of DNA", "capitalize-first", "The rise of DNA"},
        {"eBay and its sellers", "capitalize-first", "eBay and its sellers"},
        {"eBay and its sellers", "sentence", "eBay and its sellers"},
        {"\u201Cthe\u201D quoted", "capitalize-first", "\u201CThe\u201D quoted"},
        // A text all in capitals is set in sentence case; capitalize-first
        // leaves it as it is.
        {"DNA REPAIR IN YEAST", "sentence", "Dna repair in yeast"},
        {"DNA REPAIR IN YEAST", "capitalize-first", "DNA REPAIR IN YEAST"},
        {"A Mixed Title", "sentence", "A Mixed Title"},
        {"UK", "title", "UK"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(entry(QStringLiteral("<text variable=\"title\" text-case=\"%1\"/>").arg(c.textCase),
                      jsonWith("title", u'"' + c.title + u'"')),
            c.expected)
            << c.title.toStdString() << " " << c.textCase.toStdString();
    }
    // Plain texts (a date part, a term) follow the same rules.
    EXPECT_EQ(entry(QStringLiteral("<date variable=\"issued\"><date-part name=\"month\" text-case=\"sentence\"/>"
                                   "</date>"),
                  QStringLiteral(R"({"id": "x", "type": "book", "issued": {"date-parts": [[2001, 3]]}})")),
        QStringLiteral("March"));
}

// The periods go only when the attribute on the text node itself is "true"; its mere presence, or
// the attribute on a group around the node, has no effect.
TEST(ZRCSLTextRendering, StripsPeriodsWhereTheNodeAsks)
{
    const QString json = jsonWith("container-title", QStringLiteral(R"("<i>J.</i> Am. Chem. Soc.")"));
    // Compared as HTML to show that the period inside the italic run is removed too and that the
    // italics outlast the change.
    EXPECT_EQ(item(layoutStyle(QStringLiteral("<text variable=\"container-title\" strip-periods=\"true\"/>")), json)
                  ->bibliographyOutput()
                  .htmlString(),
        QStringLiteral("<i>J</i> Am Chem Soc"));
    EXPECT_EQ(entry(QStringLiteral("<text variable=\"container-title\" strip-periods=\"false\"/>"), json),
        QStringLiteral("J. Am. Chem. Soc."));
    // Not inherited.
    EXPECT_EQ(entry(QStringLiteral("<group strip-periods=\"true\"><text variable=\"container-title\"/></group>"), json),
        QStringLiteral("J. Am. Chem. Soc."));
}

// Calls the element's string functions without a layout, to show that plain strings get the same
// treatment as styled ones.
TEST(ZRCSLTextRendering, ConvertsPlainTextLikeStyledText)
{
    // With neither an XML node nor an item, the options set by hand are all the element has to go
    // by.
    const auto tree = ZRCSLElement::elementWithXMLElement(nullptr, nullptr, false);
    tree->setOptions({{"text-case", "uppercase"}});
    EXPECT_EQ(tree->stringByApplyingTextCaseToString(QStringLiteral("walden")), QStringLiteral("WALDEN"));
    tree->setOptions({{"text-case", "title"}});
    // The word after the colon starts a new part and is raised although "a" is a small word: "A
    // Study of the Pond".
    EXPECT_EQ(tree->stringByApplyingTextCaseToString(QStringLiteral("a walk in the woods: a study of the pond")),
        QStringLiteral("A Walk in the Woods: A Study of the Pond"));
    // The options hold no strip-periods entry at this point, so the text must come back with its
    // periods.
    EXPECT_EQ(tree->stringByApplyingStripPeriodsToString(QStringLiteral("a.b.")), QStringLiteral("a.b."));
    // A slash or a trailing plus also stands for more than one page, while a lone roman numeral is
    // a single page.
    EXPECT_TRUE(ZRCSLElement::pageValueIsPlural(QStringLiteral("3/4")));
    EXPECT_TRUE(ZRCSLElement::pageValueIsPlural(QStringLiteral("3+")));
    EXPECT_FALSE(ZRCSLElement::pageValueIsPlural(QStringLiteral("iv")));
}
