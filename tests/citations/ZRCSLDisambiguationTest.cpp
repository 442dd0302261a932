// Disambiguation: year suffixes, given names (global and by cite), added names,
// and what the passes leave behind.
#include "ZRFoundation/citations/ZRCSLFormatter.h"
#include "ZRFoundation/citations/ZRCSLName.h"
#include "tests/citations/CSLTestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace csltest;

namespace {

// Titles default to "Title " plus the id, so work("c", doe, 2001) is titled "Title c" and two
// works with different ids keep different titles. The year is always written to "issued"; a test
// that needs an undated work removes that key from the result.
QJsonObject work(const QString& id, const QJsonArray& authors, int year, const QString& title = {})
{
    return QJsonObject{{"id", id}, {"type", "book"},
        {"title", title.isEmpty() ? QStringLiteral("Title %1").arg(id) : title}, {"author", authors},
        {"issued", QJsonObject{{"date-parts", QJsonArray{QJsonArray{year}}}}}};
}

QJsonObject person(const QString& family, const QString& given)
{
    return QJsonObject{{"family", family}, {"given", given}};
}

// Wraps the bare JSON without cite modifiers. Each call makes a new source object, so citing one
// work several times gives several sources that agree only in content, as b does in the first
// test. A test that needs a prefix or a suppressed author builds the ZRCSLJSONItem itself.
std::shared_ptr<const ZRCSLCitationItemSource> sourceOf(const QJsonObject& item)
{
    return std::make_shared<ZRCSLJSONItem>(item);
}

// An author-date style: "<names> <year>", cites joined by "; ".
std::shared_ptr<const ZRCSLDocument> authorDate(const QString& citationAttributes, const QString& nameAttributes = {},
    const QString& bibliography = QStringLiteral("<layout><text variable=\"title\"/></layout>"))
{
    // The short name form and the year-only date make clashes easy: works by one family name in
    // one year render alike whatever their given names or titles. Et-al limits are passed with the
    // citation attributes and apply to the name element by inheritance. The three-argument arg()
    // fills all places in one pass, so a percent sign inside an argument is not expanded again.
    return style(QStringLiteral("<citation %1><layout delimiter=\"; \"><group delimiter=\" \"><names "
                                "variable=\"author\"><name form=\"short\" and=\"text\" %2/></names><date "
                                "variable=\"issued\"><date-part name=\"year\"/></date></group></layout></citation>"
                                "<bibliography>%3</bibliography>")
                     .arg(citationAttributes, nameAttributes, bibliography));
}

// Formats all citations in one run before reading any text, so a cite can be changed by one in
// another citation. The result has one string per citation, in input order. Inside this function
// the parameter hides the helper function style().
QStringList citationTexts(
    const std::shared_ptr<const ZRCSLDocument>& style, const QList<ZRCSLFormatter::SourceList>& citations)
{
    const auto run = ZRCSLFormatter::formatterWithCitations(citations, style, style);
    QStringList texts;
    for (qsizetype i = 0; i < citations.size(); ++i)
        texts.append(run->citationStringForCitationIndex(i).string());
    return texts;
}

} // namespace

// A suffix belongs to the work, not to the cite: b is cited three times, twice alone in its
// citation, and shows "2000b" each time. The 2001 work has no twin in its year and so gets no
// letter.
TEST(ZRCSLDisambiguation, GivesYearSuffixesInBibliographyOrder)
{
    const QJsonArray doe = {person("Doe", "John")};
    const QJsonObject b = work("b", doe, 2000, "Beta");
    const QJsonObject a = work("a", doe, 2000, "Alpha");
    const QJsonObject later = work("c", doe, 2001);
    // The title sort key is what separates bibliography order from citing order here. The default
    // bibliography has no sort, so with it this test could not tell the two orders apart.
    const auto sorted = authorDate(QStringLiteral("disambiguate-add-year-suffix=\"true\""), {},
        QStringLiteral("<sort><key variable=\"title\"/></sort><layout><text variable=\"title\"/></layout>"));
    // Cited b first, but the bibliography puts Alpha first: it gets "a".
    EXPECT_EQ(citationTexts(sorted, {{sourceOf(b), sourceOf(a), sourceOf(later)}, {sourceOf(b)}, {sourceOf(b)}}),
        (QStringList{"Doe 2000b; Doe 2000a; Doe 2001", "Doe 2000b", "Doe 2000b"}));
    // Off: no suffixes.
    EXPECT_EQ(citationTexts(authorDate({}), {{sourceOf(b), sourceOf(a)}}), QStringList{"Doe 2000; Doe 2000"});
}

// Both cites render "2000", but the undated one prints it as fixed text, not as a date. Only one
// cite has a rendered year that could carry a letter, and a lone "a" would point to no partner, so
// both stay bare.
TEST(ZRCSLDisambiguation, GivesNoSuffixWhenOnlyOneCiteRendersAYear)
{
    const auto titles = style(QStringLiteral(
        "<citation disambiguate-add-year-suffix=\"true\"><layout delimiter=\"; \"><choose><if variable=\"issued\">"
        "<date variable=\"issued\"><date-part name=\"year\"/></date></if><else><text value=\"2000\"/></else></choose>"
        "</layout></citation>"));
    QJsonObject undated = work("u", {person("Doe", "John")}, 2000);
    // Takes the work into the else branch of the style; the year given to work() just above is
    // thrown away.
    undated.remove("issued");
    EXPECT_EQ(citationTexts(titles, {{sourceOf(work("d", {person("Doe", "John")}, 2000)), sourceOf(undated)}}),
        QStringList{"2000; 2000"});
}

TEST(ZRCSLDisambiguation, GivesSuffixesToAlikeUndatedCitesWhereTheStylePlacesThem)
{
    // An undated cite renders no date to hang a letter on, so the style names the place itself
    // with the year-suffix variable in the else branch. The hyphen is that element's prefix and
    // shows only together with a letter: "n.d.-a" with one, plain "n.d." without.
    const QString undatedLayout = QStringLiteral(
        "<group delimiter=\" \"><names variable=\"author\"><name form=\"short\"/></names><choose><if "
        "variable=\"issued\"><date variable=\"issued\"><date-part name=\"year\"/></date></if><else><text "
        "term=\"no date\" form=\"short\"/><text variable=\"year-suffix\" prefix=\"-\"/></else></choose></group>");
    QJsonObject first = work("u", {person("Doe", "John")}, 2000);
    first.remove("issued");
    QJsonObject second = work("v", {person("Doe", "John")}, 2000);
    second.remove("issued");
    // In the citation's own layout, or in a macro it calls.
    const auto placed = style(QStringLiteral("<citation disambiguate-add-year-suffix=\"true\"><layout "
                                             "delimiter=\"; \">%1</layout></citation>")
                                  .arg(undatedLayout));
    // Here the citation layout holds only a macro call, so the year-suffix variable can be found
    // only by following the call. The macro holds the same layout as the direct style, so both
    // must give the same text.
    const auto viaMacro = style(QStringLiteral("<macro name=\"date\">%1</macro><citation "
                                               "disambiguate-add-year-suffix=\"true\"><layout delimiter=\"; \"><text "
                                               "macro=\"date\"/></layout></citation>")
                                    .arg(undatedLayout));
    for (const auto& placing : {placed, viaMacro})
        EXPECT_EQ(citationTexts(placing, {{sourceOf(first), sourceOf(second)}}),
            QStringList{"Doe n.d.-a; Doe n.d.-b"});
    // Cites that differ need no suffix.
    QJsonObject other = work("w", {person("Roe", "Jane")}, 2000);
    other.remove("issued");
    EXPECT_EQ(citationTexts(placed, {{sourceOf(first), sourceOf(other)}}), QStringList{"Doe n.d.; Roe n.d."});
}

TEST(ZRCSLDisambiguation, GivesSuffixesWhenOnlySubsequentFormsAreAlike)
{
    // With three authors, a first cite stays below et-al-min 5 and lists everyone, so the two
    // differ. A later cite reaches et-al-subsequent-min 3 and shrinks to "Doe et al. 1990" for
    // both works. That hidden clash alone calls for letters, and they must already show in the
    // first cites, the only ones rendered here.
    const QJsonArray first = {person("Doe", "John"), person("Roe", "Jane"), person("Poe", "Ed")};
    const QJsonArray second = {person("Doe", "John"), person("Moe", "Max"), person("Zoe", "Zed")};
    const auto subsequent = authorDate(QStringLiteral("disambiguate-add-year-suffix=\"true\" et-al-min=\"5\" "
                                                      "et-al-use-first=\"3\" et-al-subsequent-min=\"3\" "
                                                      "et-al-subsequent-use-first=\"1\""));
    const QStringList texts
        = citationTexts(subsequent, {{sourceOf(work("x", first, 1990)), sourceOf(work("y", second, 1990))}});
    EXPECT_EQ(texts, QStringList{"Doe, Roe, and Poe 1990a; Doe, Moe, and Zoe 1990b"});
}

TEST(ZRCSLDisambiguation, AddsGivenNamesByTheGlobalRules)
{
    const QJsonObject john = work("j", {person("Smith", "John")}, 2000);
    const QJsonObject jane = work("k", {person("Smith", "Jane")}, 2001);
    const QJsonObject karl = work("l", {person("Smith", "Karl")}, 2002);
    // The years differ in every case, so no two cites are alike. A global rule still expands
    // names, because it compares the people shown as "Smith" and not the whole cites. Under
    // by-cite the same input would stay short.
    struct Case {
        const char* what;
        QString rule;
        QString nameAttributes;
        QList<QJsonObject> items;
        QString expected;
    };
    // Initials are tried before full given names. John and Karl differ as "J." and "K." and stop
    // there; John and Jane share "J." and go on to full names, unless the rule allows initials
    // only, when the useless initial is not shown either. With no initialize-with there is no
    // initial form to try, so John and Karl appear in full.
    const std::vector<Case> cases = {
        {"same initials: full given names", "all-names", "initialize-with=\". \"", {john, jane},
            "John Smith 2000; Jane Smith 2001"},
        {"same initials, initials only: unchanged", "all-names-with-initials", "initialize-with=\". \"", {john, jane},
            "Smith 2000; Smith 2001"},
        {"different initials: the long form initialised", "all-names", "initialize-with=\". \"", {john, karl},
            "J. Smith 2000; K. Smith 2002"},
        {"different initials without initialising", "all-names", "", {john, karl}, "John Smith 2000; Karl Smith 2002"},
        {"unknown rule counts as all-names", "whatever", "initialize-with=\". \"", {john, jane},
            "John Smith 2000; Jane Smith 2001"},
    };
    for (const Case& c : cases) {
        ZRCSLFormatter::SourceList sources;
        for (const QJsonObject& item : c.items)
            sources.append(sourceOf(item));
        const auto givenStyle = authorDate(
            QStringLiteral("disambiguate-add-givenname=\"true\" givenname-disambiguation-rule=\"%1\"").arg(c.rule),
            c.nameAttributes);
        EXPECT_EQ(citationTexts(givenStyle, {sources}), QStringList{c.expected}) << c.what;
    }
}

TEST(ZRCSLDisambiguation, ChangesOnlyFirstNamesUnderAPrimaryNameRule)
{
    // Both name positions clash: Smith with John and Jane, Brown with Bob and Bill. Only the first
    // position may change under this rule, so "Brown" stays short although it stands for two
    // people.
    const QJsonObject first = work("a", {person("Smith", "John"), person("Brown", "Bob")}, 1980);
    const QJsonObject second = work("b", {person("Smith", "Jane"), person("Brown", "Bill")}, 1995);
    const auto primary = authorDate(
        QStringLiteral("disambiguate-add-givenname=\"true\" givenname-disambiguation-rule=\"primary-name\""));
    EXPECT_EQ(citationTexts(primary, {{sourceOf(first), sourceOf(second)}}),
        QStringList{"John Smith and Brown 1980; Jane Smith and Brown 1995"});
}

TEST(ZRCSLDisambiguation, AddsNamesOneAtATimeUntilTheCitesDiffer)
{
    // All three cites start as "Doe et al. 1990". A second name gives "Doe, Roe" twice and "Doe,
    // Low" once, so the third cite is finished and keeps its "et al.". The first two go on to
    // their third names, Poe and Moe.
    const QJsonArray first = {person("Doe", "John"), person("Roe", "Jane"), person("Poe", "Ed")};
    const QJsonArray second = {person("Doe", "John"), person("Roe", "Jane"), person("Moe", "Max")};
    const QJsonArray third = {person("Doe", "John"), person("Low", "Lou"), person("Moe", "Max")};
    const auto names
        = authorDate(QStringLiteral("disambiguate-add-names=\"true\" et-al-min=\"3\" et-al-use-first=\"1\""));
    const auto run = ZRCSLFormatter::formatterWithCitations(
        {{sourceOf(work("a", first, 1990)), sourceOf(work("b", second, 1990)), sourceOf(work("c", third, 1990))}}, names, names);
    // Two names tell the third apart; the first two need all three.
    EXPECT_EQ(run->citationString().string(),
        QStringLiteral("Doe, Roe, and Poe 1990; Doe, Roe, and Moe 1990; Doe, Low, et al. 1990"));
    // The style asks for added names but not for given names, so there is no given-name rule to
    // report. A style that asks for them without naming a rule reports "by-cite" instead.
    EXPECT_TRUE(run->givenDisambiguationRule().isNull());
    EXPECT_TRUE(run->didApplyDisambiguation());

    // Authors who all differ at the second name need only two.
    const auto two = ZRCSLFormatter::formatterWithCitations(
        {{sourceOf(work("a", first, 1990)), sourceOf(work("c", third, 1990))}}, names, names);
    EXPECT_EQ(two->citationString().string(), QStringLiteral("Doe, Roe, et al. 1990; Doe, Low, et al. 1990"));
}

TEST(ZRCSLDisambiguation, TakesBackNamesThatTellNothingApart)
{
    // Works a and b have identical author lists, so every length of the list renders them alike.
    // This style has neither given names nor year suffixes to fall back on, so they stay alike to
    // the end, and the test checks how many names are left showing.
    const QJsonArray same = {person("Doe", "John"), person("Roe", "Jane"), person("Poe", "Ed")};
    const QJsonArray other = {person("Doe", "John"), person("Low", "Lou"), person("Moe", "Max")};
    const auto names
        = authorDate(QStringLiteral("disambiguate-add-names=\"true\" et-al-min=\"3\" et-al-use-first=\"1\""));
    struct Case {
        const char* what;
        ZRCSLFormatter::SourceList cites;
        QString expected;
    };
    const std::vector<Case> cases = {
        // Two references by the same three authors in one year: no name
        // tells them apart, so none is added.
        {"alike", {sourceOf(work("a", same, 1990)), sourceOf(work("b", same, 1990))},
            "Doe et al. 1990; Doe et al. 1990"},
        // The second name tells them from a third; the third name tells
        // nothing more, and is taken back.
        {"alike beside another",
            {sourceOf(work("a", same, 1990)), sourceOf(work("b", same, 1990)), sourceOf(work("c", other, 1990))},
            "Doe, Roe, et al. 1990; Doe, Roe, et al. 1990; Doe, Low, et al. 1990"},
    };
    for (const Case& c : cases) {
        const auto run = ZRCSLFormatter::formatterWithCitations({c.cites}, names, names);
        EXPECT_EQ(run->citationString().string(), c.expected) << c.what;
    }
}

TEST(ZRCSLDisambiguation, TriesGivenNamesWhileAddingNames)
{
    // Neither step is enough alone. Both cites start as "Doe et al. 1990"; the second name only
    // turns them into "Doe and Roe 1990" twice, and given names alone could act only on the John
    // Doe they share. Together they give "J. Roe" and "R. Roe", while Doe stays short.
    const QJsonArray first = {person("Doe", "John"), person("Roe", "Jane")};
    const QJsonArray second = {person("Doe", "John"), person("Roe", "Rob")};
    const auto both = authorDate(QStringLiteral("disambiguate-add-names=\"true\" disambiguate-add-givenname=\"true\" "
                                                "et-al-min=\"2\" et-al-use-first=\"1\""),
        QStringLiteral("initialize-with=\".\""));
    EXPECT_EQ(citationTexts(both, {{sourceOf(work("a", first, 1990)), sourceOf(work("b", second, 1990))}}),
        QStringList{"Doe and J. Roe 1990; Doe and R. Roe 1990"});
}

TEST(ZRCSLDisambiguation, GivenNamesAddedWithNamesReachCitesOutsideTheAlikeGroup)
{
    // Adding names to the two alike Doe cites brings out two Roes. Under a
    // global rule the person gets one form wherever cited, and every person
    // showing as "Roe" anywhere counts when the forms are chosen.
    const auto both = authorDate(QStringLiteral("disambiguate-add-names=\"true\" disambiguate-add-givenname=\"true\" "
                                                "givenname-disambiguation-rule=\"all-names\" et-al-min=\"2\" "
                                                "et-al-use-first=\"1\""),
        QStringLiteral("initialize-with=\".\""));
    const QJsonArray jane = {person("Doe", "John"), person("Roe", "Jane")};
    const QJsonArray rob = {person("Doe", "John"), person("Roe", "Rob")};
    struct Case {
        const char* what;
        QJsonArray other;
        QString expected;
    };
    // In the first case Jane and Rob are the only Roes, and initials part them; the cite from 2005
    // becomes "J. Roe" although its year already set it apart. In the second, Jane and Jim share
    // "J." and both need full names, while Rob stays at "R.". The unrelated Poe cite stands
    // between the two alike ones, so they are not neighbours.
    const std::vector<Case> cases = {
        {"the same person cited alone changes with her cite in the group", {person("Roe", "Jane")},
            "Doe and J. Roe 1990; Poe 1995; Doe and R. Roe 1990; J. Roe 2005"},
        {"another person cited alone under that name takes part", {person("Roe", "Jim")},
            "Doe and Jane Roe 1990; Poe 1995; Doe and R. Roe 1990; Jim Roe 2005"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(citationTexts(both,
                      {{sourceOf(work("a", jane, 1990)), sourceOf(work("x", {person("Poe", "Ed")}, 1995)),
                          sourceOf(work("b", rob, 1990)), sourceOf(work("c", c.other, 2005))}}),
            QStringList{c.expected})
            << c.what;
    }
}

TEST(ZRCSLDisambiguation, AddsGivenNamesByCite)
{
    // Jane and Josephine share an initial, so "Doe and J. Roe 1990" would still appear twice and
    // the full given names are needed. John Doe is the same person in both cites, so expanding him
    // would tell nothing apart.
    const QJsonArray first = {person("Doe", "John"), person("Roe", "Jane")};
    const QJsonArray second = {person("Doe", "John"), person("Roe", "Josephine")};
    const auto byCite = authorDate(QStringLiteral("disambiguate-add-givenname=\"true\" "
                                                  "givenname-disambiguation-rule=\"by-cite\""),
        QStringLiteral("initialize-with=\". \""));
    EXPECT_EQ(citationTexts(byCite, {{sourceOf(work("a", first, 1990)), sourceOf(work("b", second, 1990))}}),
        QStringList{"Doe and Jane Roe 1990; Doe and Josephine Roe 1990"});
}

// Names that would render alike but differ once initials, given names or
// suffixes show are different people: showing those tells their cites apart,
// and only the cites of one person are left to year suffixes.
TEST(ZRCSLDisambiguation, TellsApartNamesThatOnlyAgree)
{
    // Year suffixes are switched on here as a last resort, so a letter in the output shows that
    // names failed to part the cites. The other style has none and must succeed by names alone.
    const auto byCite = authorDate(QStringLiteral("disambiguate-add-givenname=\"true\" "
                                                  "disambiguate-add-year-suffix=\"true\""),
        QStringLiteral("initialize-with=\". \""));
    const auto allNames = authorDate(QStringLiteral("disambiguate-add-givenname=\"true\" "
                                                    "givenname-disambiguation-rule=\"all-names\""),
        QStringLiteral("initialize-with=\". \""));
    struct Case {
        const char* what;
        std::shared_ptr<const ZRCSLDocument> style;
        QJsonObject first;
        QJsonObject second;
        QString expected;
    };
    // "J. R." and Jane already differ as "J. R." and "J.". "J." and Jane share the initial, so
    // Jane is written out, while the other has nothing longer to show. The two Suzukis share "C.",
    // but "Jr." appears once the given-name form is used. Two identical Jane Hoffmanns agree in
    // every form, so their names stay short and they take "a" and "b".
    const std::vector<Case> cases = {
        {"initials and a given name they begin: the initials differ", byCite,
            QJsonObject{{"family", "Hoffmann"}, {"given", "J. R."}}, person("Hoffmann", "Jane"),
            "J. R. Hoffmann 1991; J. Hoffmann 1991"},
        {"an initial and a given name: the given names differ", byCite, person("Hoffmann", "J."),
            person("Hoffmann", "Jane"), "J. Hoffmann 1991; Jane Hoffmann 1991"},
        {"a suffix only one has", byCite, QJsonObject{{"family", "Suzuki"}, {"given", "Charles"}, {"suffix", "Jr."}},
            person("Suzuki", "Charles"), "C. Suzuki Jr. 1991; C. Suzuki 1991"},
        {"the same name twice: one person, year suffixes", byCite, person("Hoffmann", "Jane"),
            person("Hoffmann", "Jane"), "Hoffmann 1991a; Hoffmann 1991b"},
        {"an initial and a given name under a global rule", allNames, person("Hoffmann", "J."),
            person("Hoffmann", "Jane"), "J. Hoffmann 1991; Jane Hoffmann 1991"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(citationTexts(c.style,
                      {{sourceOf(work("a", {c.first}, 1991, "Alpha")), sourceOf(work("b", {c.second}, 1991, "Beta"))}}),
            QStringList{c.expected})
            << c.what;
    }
}

TEST(ZRCSLDisambiguation, LeavesNoComparisonFlagsBehind)
{
    const QJsonArray doe = {person("Doe", "John")};
    const auto yearSuffix = authorDate(QStringLiteral("disambiguate-add-year-suffix=\"true\""));
    QJsonObject suppressed = work("a", doe, 2000);
    // The modifiers belong to the cite, not to the work. Compared as written, "see 2000" and "Doe
    // 2000" would already differ and get no letters, so the expected "2000a" and "2000b" show that
    // the comparison left them out. The locator never appears in the text because this style's
    // layout does not render one.
    const auto withModifiers = std::make_shared<ZRCSLJSONItem>(
        suppressed, QJsonObject{{"suppress-author", true}, {"locator", "12"}, {"prefix", "see"}});
    const auto run
        = ZRCSLFormatter::formatterWithCitations({{withModifiers, sourceOf(work("b", doe, 2000))}}, yearSuffix, yearSuffix);
    // The cites were compared with authors and without modifiers...
    EXPECT_EQ(run->citationString().string(), QStringLiteral("see 2000a; Doe 2000b"));
    // ...and render with their own suppression and modifiers afterwards.
    for (const std::shared_ptr<ZRCSLCitationItem>& item : run->citations().first()) {
        // Checked for both cites, and after the citation has been rendered, so a flag set during
        // either disambiguation or rendering would be noticed.
        EXPECT_FALSE(item->ignoreManualSuppression());
        EXPECT_FALSE(item->ignoreModifiers());
    }
}

TEST(ZRCSLDisambiguation, ExpandsGivenNamesOnlyInAmbiguousCitesWhenTheStyleNamesNoRule)
{
    const QJsonArray john = {person("Smith", "John")};
    const QJsonArray jane = {person("Smith", "Jane")};
    const auto noRule = authorDate(QStringLiteral("disambiguate-add-givenname=\"true\""),
        QStringLiteral("initialize-with=\". \""));
    // Only Jane's year varies, so the year alone decides whether the cites are alike. The first
    // case has the same people and years as a global-rule case above that expands to "John Smith
    // 2000; Jane Smith 2001"; here the names stay short.
    struct Case {
        const char* what;
        int janesYear;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"cites that differ by year keep the short form", 2001, "Smith 2000; Smith 2001"},
        {"cites alike get the given names that tell them apart", 2000, "John Smith 2000; Jane Smith 2000"},
    };
    for (const Case& c : cases) {
        const auto run = ZRCSLFormatter::formatterWithCitations(
            {{sourceOf(work("a", john, 2000)), sourceOf(work("b", jane, c.janesYear))}}, noRule, noRule);
        EXPECT_EQ(run->citationString().string(), c.expected) << c.what;
        // The rule is expected in both cases, even where no name was expanded: it tells what the
        // style asks for, not whether anything changed.
        EXPECT_EQ(run->givenDisambiguationRule(), QStringLiteral("by-cite")) << c.what;
    }
}

TEST(ZRCSLDisambiguation, ExpandsEachNameByCiteOnlyAsFarAsItNeeds)
{
    const auto byCite = authorDate(
        QStringLiteral("disambiguate-add-givenname=\"true\" givenname-disambiguation-rule=\"by-cite\""),
        QStringLiteral("initialize-with=\". \""));
    // John and Jane share an initial, Karl does not: he needs no more than it.
    EXPECT_EQ(citationTexts(byCite,
                  {{sourceOf(work("a", {person("Smith", "John")}, 2000)), sourceOf(work("b", {person("Smith", "Jane")}, 2000)),
                      sourceOf(work("c", {person("Smith", "Karl")}, 2000))}}),
        QStringList{"John Smith 2000; Jane Smith 2000; K. Smith 2000"});
}

TEST(ZRCSLDisambiguation, BibliographyEntriesKeepTheNamesTheirCitesNeeded)
{
    // The bibliography initialises given names and lists the editors too.
    const QString bibliography = QStringLiteral(
        "<layout><group delimiter=\". \"><names variable=\"author\"><name initialize-with=\". \" "
        "name-as-sort-order=\"all\" and=\"text\" et-al-min=\"3\" et-al-use-first=\"1\"/></names><names "
        "variable=\"editor\"><name initialize-with=\". \" and=\"text\" et-al-min=\"3\" et-al-use-first=\"1\"/>"
        "</names></group></layout>");
    const auto both = authorDate(QStringLiteral("disambiguate-add-givenname=\"true\" disambiguate-add-names=\"true\" "
                                                "et-al-min=\"3\" et-al-use-first=\"1\""),
        QStringLiteral("initialize-with=\". \""), bibliography);
    const QJsonArray editors = {person("Eve", "Ann"), person("Fox", "Bob"), person("Gay", "Cy")};
    // Takes the work by value and returns the changed copy, so it can wrap a work() call inside
    // the table. Three editors are enough to reach et-al-min 3 and be cut to one name.
    auto edited = [&editors](QJsonObject item) {
        item.insert("editor", editors);
        return item;
    };
    struct Case {
        const char* what;
        QList<QJsonObject> items;
        QString citations;
        QString bibliography;
    };
    // By its own limits the bibliography would write "Smith, J." and "Doe, J., et al.". Where the
    // cites needed more, the entry follows: "Smith, John", or a second author. Karl needed only
    // his initial, so his entry looks as it would anyway. The editors stay at "A. Eve et al."
    // because the cites render authors only.
    const std::vector<Case> cases = {
        {"full given names where the cites needed them, initials where those were enough",
            {work("a", {person("Smith", "John")}, 2000), work("b", {person("Smith", "Jane")}, 2000),
                work("c", {person("Smith", "Karl")}, 2000)},
            "John Smith 2000; Jane Smith 2000; K. Smith 2000", "Smith, John\nSmith, Jane\nSmith, K."},
        {"cites that differed anyway leave the entries as the style writes them",
            {work("a", {person("Smith", "John")}, 2000), work("b", {person("Smith", "Jane")}, 2001)},
            "Smith 2000; Smith 2001", "Smith, J.\nSmith, J."},
        {"names added to the cites show in the author list, not in the editors",
            {edited(work("a", {person("Doe", "Jo"), person("Roe", "Al"), person("Poe", "Ed")}, 1990)),
                edited(work("b", {person("Doe", "Jo"), person("Low", "Lu"), person("Moe", "Mo")}, 1990))},
            "Doe, Roe, et al. 1990; Doe, Low, et al. 1990",
            "Doe, J., Roe, A., et al. A. Eve et al.\nDoe, J., Low, L., et al. A. Eve et al."},
    };
    for (const Case& c : cases) {
        ZRCSLFormatter::SourceList sources;
        for (const QJsonObject& item : c.items)
            sources.append(sourceOf(item));
        const auto run = ZRCSLFormatter::formatterWithCitations({sources}, both, both);
        EXPECT_EQ(run->citationString().string(), c.citations) << c.what;
        // The entries come one per line in citing order, since this bibliography has no sort key.
        EXPECT_EQ(run->bibliographyString().string(), c.bibliography) << c.what;
    }
}

TEST(ZRCSLDisambiguation, TellsApartEveryGroupOfALargeDocumentByCite)
{
    // More groups of cites that render alike than the bound of one group's
    // work: each group still gets its given names.
    const auto byCite = authorDate(
        QStringLiteral("disambiguate-add-givenname=\"true\" givenname-disambiguation-rule=\"by-cite\""),
        QStringLiteral("initialize-with=\". \""));
    ZRCSLFormatter::SourceList sources;
    QStringList expected;
    // Makes 120 separate pairs, Smith0 to Smith119, in a single citation of 240 cites. John and
    // Jane share an initial, so each pair needs full given names, and no pair clashes with another
    // because the family names differ.
    for (int i = 0; i < 120; ++i) {
        const QString family = QStringLiteral("Smith%1").arg(i);
        sources.append(sourceOf(work(QStringLiteral("a%1").arg(i), {person(family, "John")}, 2000)));
        sources.append(sourceOf(work(QStringLiteral("b%1").arg(i), {person(family, "Jane")}, 2000)));
        expected.append(QStringLiteral("John %1 2000; Jane %1 2000").arg(family));
    }
    // Must exist before the formatter runs, so that messages logged during the run are there to be
    // counted.
    CapturedLog log;
    EXPECT_EQ(citationTexts(byCite, {sources}), QStringList{expected.join(QStringLiteral("; "))});
    // The bound on work is meant for one group of alike cites. If it were counted over the whole
    // document, later pairs could be left alike, and this message would show that the pass had
    // stopped early.
    EXPECT_EQ(log.count(QStringLiteral("giving up on 'by-cite'")), 0);
}
