// Dates rendering: year forms and eras, localized dates merged with the
// locale, seasons and quarters, year suffixes, collapsed and suppressed years,
// and the sortable text of a sort key.
#include "ZRFoundation/citations/CSLTextSupport.h"
#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "tests/citations/CSLTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace csltest;

namespace {

// The parts go inside the inner pair of brackets, so a caller can close and reopen them: "1999],
// [2000" gives two lists, which is a range. The extra text lands inside the issued object, after
// its date-parts.
QString dated(const QString& dateParts, const QString& extra = {})
{
    return QStringLiteral(R"({"id": "d", "type": "book", "title": "T", "issued": {"date-parts": [[%1]]%2}})")
        .arg(dateParts, extra);
}

// Trims the space that citation output starts with, so a test using this helper can't see blanks
// at either end of the result.
QString render(const QString& date, const QString& item, const QString& cite = {})
{
    return citationText(layoutStyle(date), item, cite).trimmed();
}

const QString yearOnly = QStringLiteral("<date variable=\"issued\"><date-part name=\"year\"/></date>");

} // namespace

TEST(ZRCSLDates, WritesYearsInTheirForms)
{
    struct Case {
        const char* what;
        QString part;
        QString year;
        QString expected;
    };
    // The short form keeps its leading zero, so 2005 gives "05". The era is joined to the number
    // without a space, and -44 loses its sign: "44BC". The year 800 gets "AD" while 2005 gets
    // none. The roman 1999 is M (1000), CM (900), XC (90) and IX (9).
    const std::vector<Case> cases = {
        {"long", "<date-part name=\"year\"/>", "2005", "2005"},
        {"short 2005", "<date-part name=\"year\" form=\"short\"/>", "2005", "05"},
        {"short 2012", "<date-part name=\"year\" form=\"short\"/>", "2012", "12"},
        {"before the common era", "<date-part name=\"year\"/>", "-44", "44BC"},
        {"early common era", "<date-part name=\"year\"/>", "800", "800AD"},
        {"roman", "<date-part name=\"year\" form=\"roman\"/>", "1999", "MCMXCIX"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(render(QStringLiteral("<date variable=\"issued\">%1</date>").arg(c.part), dated(c.year)), c.expected)
            << c.what;
    }
}

TEST(ZRCSLDates, WritesMonthsAndDaysInTheirForms)
{
    struct Case {
        const char* what;
        QString parts;
        QString expected;
    };
    // The date element has a slash as delimiter, but it appears only between parts, so the cases
    // with one part show none. Affixes stay outside the text case, as "[MARCH]" shows, and
    // stripping periods turns "Mar." into "Mar".
    const std::vector<Case> cases = {
        {"long month", "<date-part name=\"month\"/>", "March"},
        {"short month", "<date-part name=\"month\" form=\"short\"/>", "Mar."},
        {"numeric month", "<date-part name=\"month\" form=\"numeric\"/>", "3"},
        {"leading zeros", "<date-part name=\"month\" form=\"numeric-leading-zeros\"/>", "03"},
        {"ordinal day", "<date-part name=\"day\" form=\"ordinal\"/>", "1st"},
        {"day with leading zero", "<date-part name=\"day\" form=\"numeric-leading-zeros\"/>", "01"},
        {"delimited parts", "<date-part name=\"day\"/><date-part name=\"month\"/><date-part name=\"year\"/>",
            "1/March/2005"},
        {"affixes and case", "<date-part name=\"month\" prefix=\"[\" suffix=\"]\" text-case=\"uppercase\"/>",
            "[MARCH]"},
        {"stripped periods", "<date-part name=\"month\" form=\"short\" strip-periods=\"true\"/>", "Mar"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(render(QStringLiteral("<date variable=\"issued\" delimiter=\"/\">%1</date>").arg(c.parts),
                      dated(QStringLiteral("2005, 3, 1"))),
            c.expected)
            << c.what;
    }
}

TEST(ZRCSLDates, MergesALocalizedDateWithTheLocale)
{
    const QString full = dated(QStringLiteral("2005, 3, 1"));
    // United States English writes the text form "March 1, 2005".
    EXPECT_EQ(
        render(QStringLiteral("<date variable=\"issued\" form=\"text\"/>"), full), QStringLiteral("March 1, 2005"));
    // The style's month part takes the locale part's place and affixes.
    EXPECT_EQ(render(QStringLiteral("<date variable=\"issued\" form=\"text\"><date-part name=\"month\" "
                                    "form=\"short\"/></date>"),
                  full),
        QStringLiteral("Mar. 1, 2005"));
    // Leaving out parts must also take away their affixes: without the day, the comma that follows
    // it in "March 1, 2005" is gone, which gives "March 2005".
    EXPECT_EQ(render(QStringLiteral("<date variable=\"issued\" form=\"text\" date-parts=\"year\"/>"), full),
        QStringLiteral("2005"));
    EXPECT_EQ(render(QStringLiteral("<date variable=\"issued\" form=\"text\" date-parts=\"year-month\"/>"), full),
        QStringLiteral("March 2005"));
    // A year alone: none of the month's or day's affixes.
    EXPECT_EQ(render(QStringLiteral("<date variable=\"issued\" form=\"text\"/>"), dated(QStringLiteral("2005"))),
        QStringLiteral("2005"));
    // The style's own attributes join the locale's parts.
    EXPECT_EQ(render(QStringLiteral("<date variable=\"issued\" form=\"numeric\" prefix=\"[\" suffix=\"]\"/>"), full),
        QStringLiteral("[03/01/2005]"));
}

TEST(ZRCSLDates, WritesSeasonsAndQuarters)
{
    const QString date = QStringLiteral("<date variable=\"issued\" delimiter=\" \"><date-part name=\"month\"/>"
                                        "<date-part name=\"year\"/></date>");
    EXPECT_EQ(
        render(date, dated(QStringLiteral("1999"), QStringLiteral(R"(, "season": 1)"))), QStringLiteral("Spring 1999"));
    // A season can also be given as a month number above 12: 15 - 12 = 3, the third season,
    // Autumn. The case above gives it as a season field instead.
    EXPECT_EQ(render(date, dated(QStringLiteral("1999, 15"))), QStringLiteral("Autumn 1999"));
    // A quarter is no season: its display name.
    const auto quarter = ZRComposedDate::composedDateWithYear(QStringLiteral("1999"), QStringLiteral("Q2"), {});
    ASSERT_EQ(quarter.fuzzyComponent(), ZRMonthSecondQuarter);
    const auto source = ZRCSLJSONItem::fromJSON(dated(QStringLiteral("1999")));
    // The quarter is put into the source as the composed date's string code, replacing the issued
    // date read from the JSON. The item is then built by hand because the helpers start from JSON
    // text.
    source->setValue(QStringLiteral("issued"), quarter.stringCode());
    const auto quarterItem = ZRCSLCitationItem::citationItemWithCitationItemSource(source);
    quarterItem->setCslStyle(layoutStyle(date));
    quarterItem->setCslLocale(english());
    // The expected text is taken from the date itself, so the check doesn't depend on how the
    // running locale names a quarter.
    EXPECT_EQ(quarterItem->citationOutput().string().trimmed(), quarter.monthNameLocalized() + QStringLiteral(" 1999"));
}

TEST(ZRCSLDates, AddsTheYearSuffixUnlessTheLayoutRendersIt)
{
    // The layout doesn't mention the suffix, so the year adds it itself: 2 is "b", giving "2000b".
    // The recorded year is still the plain number 2000.
    const auto cited = item(layoutStyle(yearOnly), dated(QStringLiteral("2000")));
    cited->setYearSuffixInteger(2);
    EXPECT_EQ(cited->citationOutput().string().trimmed(), QStringLiteral("2000b"));
    EXPECT_EQ(cited->yearOutput(), 2000);

    const auto explicitSuffix
        = item(layoutStyle(yearOnly + QStringLiteral("<text variable=\"year-suffix\" prefix=\"/\"/>")),
            dated(QStringLiteral("2000")));
    // Here the layout prints the year-suffix variable, so the year must leave it off; otherwise
    // the result would be "2000b/b".
    explicitSuffix->setYearSuffixInteger(2);
    EXPECT_EQ(explicitSuffix->citationOutput().string().trimmed(), QStringLiteral("2000/b"));

    // A collapsed year leaves its suffix.
    cited->setCollapseYear(true);
    // The item has already been rendered, so this also relies on setCollapseYear() dropping the
    // remembered output. Only the year's own text goes.
    EXPECT_EQ(cited->citationOutput().string().trimmed(), QStringLiteral("b"));
}

TEST(ZRCSLDates, SuppressYearRemovesEveryDate)
{
    const QString dates = yearOnly
        + QStringLiteral("<text value=\" seen \"/><date variable=\"accessed\"><date-part name=\"year\"/></date>");
    // The extra text closes the issued object and opens an accessed one, whose closing brace comes
    // from the helper's template. The item thus gets two dates, 2000 and 2010.
    const QString item = dated(QStringLiteral("2000"), QStringLiteral(R"(}, "accessed": {"date-parts": [[2010]])"));
    EXPECT_EQ(render(dates, item), QStringLiteral("2000 seen 2010"));
    // Suppression reaches the accessed date as well as the issued one. The fixed text stays, and
    // the blanks around it are trimmed by the helper.
    EXPECT_EQ(render(dates, item, QStringLiteral(R"({"suppress-year": true})")), QStringLiteral("seen"));
}

TEST(ZRCSLDates, RendersASortableTextInASortKey)
{
    const auto sortStyle = style(QStringLiteral(
        "<macro name=\"date\"><date variable=\"issued\" delimiter=\"/\"><date-part name=\"year\" prefix=\"(\"/>"
        "<date-part name=\"month\" form=\"short\"/><date-part name=\"day\"/></date></macro>"
        "<citation><sort><key macro=\"date\"/></sort><layout><text macro=\"date\"/></layout></citation>"));
    // A sort key ignores the date's delimiter, prefix and short month form. The year is added to
    // 9000000 and the month and day follow with two digits each: 9002005, 03 and 07 make
    // "90020050307". Parts that are absent add nothing, so the year alone is "9002005".
    const ZRCSLNode* key = sortKeys(sortStyle).value(0);
    EXPECT_EQ(item(sortStyle, dated(QStringLiteral("2005, 3, 7")))->sortOutputForKeyElement(key),
        QStringLiteral("90020050307"));
    EXPECT_EQ(item(sortStyle, dated(QStringLiteral("2005")))->sortOutputForKeyElement(key), QStringLiteral("9002005"));
    // The offset keeps years before the common era in order as plain text: 9000000 - 44 = 8999956,
    // which sorts below 9000800 for the year 800. A minus sign would break that comparison.
    const QString bc = item(sortStyle, dated(QStringLiteral("-44")))->sortOutputForKeyElement(key);
    EXPECT_EQ(bc, QStringLiteral("8999956"));
    EXPECT_LT(bc, QStringLiteral("9000800"));
    // The year a sort key renders is not one the cite shows.
    const auto cited = item(sortStyle, dated(QStringLiteral("2005")));
    // Rendering a sort key must not leave a recorded year behind, or the item would seem to have
    // printed a year before its cite was rendered.
    cited->sortOutputForKeyElement(key);
    EXPECT_FALSE(cited->didOutputYear());
}

TEST(ZRCSLDates, RendersARangeWithThePartsThatDiffer)
{
    // The placeholder takes an optional range-delimiter attribute for the day, and most cases fill
    // it with nothing.
    const QString dayFirst = QStringLiteral("<date variable=\"issued\"><date-part name=\"day\" suffix=\" \"%1/>"
                                            "<date-part name=\"month\" suffix=\" \"/><date-part name=\"year\"/></date>");
    const QString monthFirst = QStringLiteral("<date variable=\"issued\"><date-part name=\"month\" suffix=\" \"/>"
                                              "<date-part name=\"day\" suffix=\", \"/><date-part name=\"year\"/></date>");
    struct Case {
        const char* what;
        QString date;
        QString dateParts;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"days of one month", dayFirst.arg(QString()), "2003, 8, 10], [2003, 8, 23", "10\u201323 August 2003"},
        {"months of one year", dayFirst.arg(QString()), "2003, 8, 3], [2003, 10, 23",
            "3 August\u201323 October 2003"},
        {"years", dayFirst.arg(QString()), "2003, 8, 3], [2004, 10, 23", "3 August 2003\u201323 October 2004"},
        {"an open range", dayFirst.arg(QString()), "1987], [0", "1987\u2013"},
        {"the same date twice", dayFirst.arg(QString()), "2003, 8, 10], [2003, 8, 10", "10 August 2003"},
        {"the month first", monthFirst, "2003, 8, 10], [2003, 8, 23", "August 10\u201323, 2003"},
        {"the part's own range delimiter", dayFirst.arg(QStringLiteral(" range-delimiter=\"/\"")),
            "2003, 8, 10], [2003, 8, 23", "10/23 August 2003"},
        {"seasons", yearOnly, "1999, 21], [2001, 22", "1999\u20132001"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(render(c.date, dated(c.dateParts)), c.expected) << c.what;

    // The year suffix follows the range's last year.
    const auto suffixed = item(layoutStyle(yearOnly), dated(QStringLiteral("1999], [2000")));
    suffixed->setYearSuffixInteger(1);
    EXPECT_EQ(suffixed->citationOutput().string().trimmed(), QStringLiteral("1999\u20132000a"));

    // A sort key orders ranges of one start by their ends, after the date alone.
    const auto sortStyle = style(QStringLiteral(
        "<citation><sort><key variable=\"issued\"/></sort><layout><text value=\"x\"/></layout></citation>"));
    const ZRCSLNode* key = sortKeys(sortStyle).value(0);
    // All three dates start in May 2000, so only the end can decide. A missing end comes first,
    // then September 2000, then May 2001.
    const QString alone = item(sortStyle, dated(QStringLiteral("2000, 5")))->sortOutputForKeyElement(key);
    const QString earlierEnd = item(sortStyle, dated(QStringLiteral("2000, 5], [2000, 9")))->sortOutputForKeyElement(key);
    const QString laterEnd = item(sortStyle, dated(QStringLiteral("2000, 5], [2001, 5")))->sortOutputForKeyElement(key);
    EXPECT_LT(zr::csl::compareSortTexts(alone, earlierEnd), 0);
    EXPECT_LT(zr::csl::compareSortTexts(earlierEnd, laterEnd), 0);
}

TEST(ZRCSLDates, RendersNothingOfAnAbsentOrPartialDate)
{
    // The item has no day, so the day's blank suffix must go with it: "(2005)" and not "( 2005)".
    // With no issued date at all, the date's parentheses vanish too, which is why the next case
    // gives just "x".
    const QString parts = QStringLiteral("<date variable=\"issued\" prefix=\"(\" suffix=\")\"><date-part name=\"day\" "
                                         "suffix=\" \"/><date-part name=\"year\"/></date>");
    EXPECT_EQ(render(parts, dated(QStringLiteral("2005"))), QStringLiteral("(2005)"));
    EXPECT_EQ(render(QStringLiteral("<text value=\"x\"/>") + parts,
                  QStringLiteral(R"({"id": "d", "type": "book", "title": "T"})")),
        QStringLiteral("x"));
    // Neither form nor parts: only the date's own affixes.
    EXPECT_EQ(
        render(QStringLiteral("<date variable=\"issued\" prefix=\"[\" suffix=\"]\"/>"), dated(QStringLiteral("2005"))),
        QStringLiteral("[]"));
}

TEST(ZRCSLDates, WritesADateGivenAsTextAsItStands)
{
    struct Case {
        const char* what;
        QString issued; // JSON
        QString expected;
    };
    const QString parts = QStringLiteral("<date variable=\"issued\" prefix=\"(\" suffix=\")\"><date-part "
                                         "name=\"month\" suffix=\" \"/><date-part name=\"year\"/></date>");
    // Text that can't be read as a date is written whole inside the date's own affixes, while the
    // month's suffix isn't used. A raw text that does parse is rendered by its parts, so "2005-03"
    // gives "March 2005". Empty date-parts don't count as parts and let the literal through.
    const std::vector<Case> cases = {
        {"a literal", R"({"literal": "in press"})", "(in press)"},
        {"a literal beside empty parts", R"({"date-parts": [], "literal": "maybe around 2000bc?"})",
            "(maybe around 2000bc?)"},
        {"a raw text that is no date", R"({"raw": "Bogus Date"})", "(Bogus Date)"},
        {"a raw text that is a date", R"({"raw": "2005-03"})", "(March 2005)"},
        {"a plain text", R"("forthcoming")", "(forthcoming)"},
        {"parts win over a literal", R"({"date-parts": [[1999]], "literal": "soon"})", "(1999)"},
        // No text: no date, and none of its affixes.
        {"an empty literal", R"({"literal": "  "})", ""},
    };
    for (const Case& c : cases) {
        // The case supplies a complete JSON value, so it may be an object or a plain quoted
        // string.
        const QString json = QStringLiteral(R"({"id": "d", "type": "book", "issued": %1})").arg(c.issued);
        EXPECT_EQ(render(parts, json), c.expected) << c.what;
    }
    // A localized date of the year alone writes the literal whole.
    EXPECT_EQ(render(QStringLiteral("<date variable=\"issued\" form=\"text\" date-parts=\"year\"/>"),
                  QStringLiteral(R"j({"id": "d", "type": "book", "issued": {"literal": "n.d. (c. 1850)"}})j")),
        QStringLiteral("n.d. (c. 1850)"));
}

TEST(ZRCSLDates, LimitsDayOrdinalsToTheFirstWhereTheLocaleSaysSo)
{
    const QString day = QStringLiteral("<date variable=\"issued\"><date-part name=\"day\" form=\"ordinal\"/></date>");
    // Adds the limiting option on top of the English locale, so the limited and unlimited cases
    // differ in nothing else.
    const auto limited
        = locale(QStringLiteral("<style-options limit-day-ordinals-to-day-1=\"true\"/>"), english());
    const auto french = ZRCSLLocale::localeWithIdentifier(QStringLiteral("fr-FR"));
    ASSERT_TRUE(french);
    struct Case {
        QString date;
        std::shared_ptr<ZRCSLLocale> locale;
        QString expected;
    };
    // Day 21 matters because its ordinal also ends in "st": the limit must look for day 1 itself,
    // not for a number ending in 1. With the limit on, other days fall back to the plain number.
    const std::vector<Case> cases = {
        {"1965, 6, 1", limited, "1st"},
        {"1965, 6, 2", limited, "2"},
        {"1965, 6, 21", limited, "21"},
        {"1965, 6, 2", english(), "2nd"},
        {"1965, 6, 21", english(), "21st"},
        // French limits them so, and the first agrees with the month's
        // gender: "1er".
        {"2004, 10, 1", french, "1\u1D49\u02B3"},
        {"2004, 10, 2", french, "2"},
    };
    for (const Case& c : cases) {
        // The locale is passed explicitly with an empty cite, so each case renders the same layout
        // and only the date and locale vary.
        EXPECT_EQ(citationText(layoutStyle(day), dated(c.date), {}, c.locale).trimmed(), c.expected)
            << c.date.toStdString();
    }
}
