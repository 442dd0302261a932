// Names rendering: et-al and delimiter thresholds, "and", name forms and
// orders, initials, editor-translators, labels, sort keys and the error
// literals.
#include "ZRFoundation/citations/ZRCSLFormatter.h"
#include "ZRFoundation/citations/ZRCSLName.h"
#include "tests/citations/CSLTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace csltest;

namespace {

// An item whose authors are A. Aa, B. Bb, ... (as many as asked).
QString itemWithAuthors(int count, const QString& extra = {})
{
    // Each author is a doubled letter with that letter as given name: the first is Aa with A, the
    // second Bb with B. The letter is counted up from A, so a count of at most 26 stays inside the
    // alphabet. A count of 0 gives an empty author list.
    QStringList authors;
    for (int i = 0; i < count; ++i) {
        const QChar letter(u'A' + i);
        authors.append(QStringLiteral(R"({"family": "%1%2", "given": "%1"})").arg(letter).arg(QChar(letter.toLower())));
    }
    // The extra text lands right behind the closing bracket of the authors, so it has to open with
    // a comma of its own.
    return QStringLiteral(R"({"id": "n", "type": "book", "author": [%1]%2})").arg(authors.join(u','), extra);
}

// Takes only the attributes of the name element, as XML with their quotes, and puts further
// children of cs:names after it. The short form leaves given names out, so an expected text shows
// nothing but family names, delimiters and terms.
QString namesCitation(const QString& nameAttributes, int count, const QString& namesChildren = {})
{
    const auto style = layoutStyle(QStringLiteral("<names variable=\"author\"><name form=\"short\" %1/>%2</names>")
                                       .arg(nameAttributes, namesChildren));
    return citationText(style, itemWithAuthors(count)).trimmed();
}

// A short-form name element with these attributes over that many authors.
struct NamesCase {
    const char* what;
    QString attributes;
    int count;
    QString expected;
};

void expectNamesCitations(const std::vector<NamesCase>& cases)
{
    for (const NamesCase& c : cases)
        EXPECT_EQ(namesCitation(c.attributes, c.count), c.expected) << c.what;
}

// A cs:names node over the authors with this name element; the authors are
// the CSL-JSON objects of the list, written out.
std::shared_ptr<const ZRCSLDocument> authorNamesStyle(const QString& nameElement)
{
    // Unlike namesCitation this takes whole child elements, so a case can use the long form or
    // nest name-part elements inside the name.
    return layoutStyle(QStringLiteral("<names variable=\"author\">%1</names>").arg(nameElement));
}

QString authorsItem(const QString& authors)
{
    return QStringLiteral(R"({"id": "a", "type": "book", "author": [%1]})").arg(authors);
}

} // namespace

// Unless an attribute fixes it, the delimiter before the last name depends on the number of names:
// two give "Aa and Bb", three give "Aa, Bb, and Cc". With the attribute at never or always the
// number stops mattering. The name element's own delimiter is used in that place as well, so a
// semicolon gives "Aa; Bb; and Cc".
TEST(ZRCSLNames, JoinsNamesWithDelimitersAndTheAndTerm)
{
    const std::vector<NamesCase> cases = {
        {"two with and", "and=\"text\"", 2, "Aa and Bb"},
        {"three with and", "and=\"text\"", 3, "Aa, Bb, and Cc"},
        {"delimiter never precedes the last", "and=\"text\" delimiter-precedes-last=\"never\"", 3, "Aa, Bb and Cc"},
        {"delimiter always precedes the last", "and=\"text\" delimiter-precedes-last=\"always\"", 2, "Aa, and Bb"},
        {"contextual counts as the default", "and=\"text\" delimiter-precedes-last=\"contextual\"", 2, "Aa and Bb"},
        {"no and", "", 3, "Aa, Bb, Cc"},
        {"symbol", "and=\"symbol\"", 2, "Aa & Bb"},
        {"own delimiter", "delimiter=\"; \" and=\"text\"", 3, "Aa; Bb; and Cc"},
        {"one name", "and=\"text\"", 1, "Aa"},
    };
    expectNamesCitations(cases);
}

// A list is cut when it has at least et-al-min names and et-al-use-first is smaller than the list.
// Four authors with 3 and 1 leave Aa and the term; with a minimum of 5 nothing is cut, and a
// use-first of 4 leaves nobody out, so no term appears. One shown name has a space before the
// term, two or more the delimiter, unless delimiter-precedes-et-al decides.
TEST(ZRCSLNames, CutsListsByTheEtAlRules)
{
    // With use-last an ellipsis stands for the names skipped before the last one. Five authors and
    // a use-first of 2 skip Cc and Dd. Three authors would skip nobody, as the first two and the
    // last are the whole list, so the ordinary et al. form is used. A cut list also loses its
    // "and", in both forms.
    const std::vector<NamesCase> cases = {
        {"one shown name: a space before et al.", "et-al-min=\"3\" et-al-use-first=\"1\"", 4, "Aa et al."},
        {"two shown names: the delimiter", "et-al-min=\"3\" et-al-use-first=\"2\"", 4, "Aa, Bb, et al."},
        {"below the minimum", "et-al-min=\"5\" et-al-use-first=\"1\"", 4, "Aa, Bb, Cc, Dd"},
        {"use-first as many as there are", "et-al-min=\"3\" et-al-use-first=\"4\"", 4, "Aa, Bb, Cc, Dd"},
        {"minimum alone shows that many", "et-al-min=\"3\"", 4, "Aa, Bb, Cc, et al."},
        {"use-first 0: only the term", "et-al-min=\"3\" et-al-use-first=\"0\"", 4, "et al."},
        {"delimiter always before et al.", "et-al-min=\"3\" et-al-use-first=\"1\" delimiter-precedes-et-al=\"always\"",
            4, "Aa, et al."},
        {"delimiter never before et al.", "et-al-min=\"3\" et-al-use-first=\"2\" delimiter-precedes-et-al=\"never\"", 4,
            "Aa, Bb et al."},
        {"no and before et al.", "et-al-min=\"3\" et-al-use-first=\"2\" and=\"text\"", 4, "Aa, Bb, et al."},
        {"use-last: an ellipsis and the last name", "et-al-min=\"3\" et-al-use-first=\"2\" et-al-use-last=\"true\"",
            5, "Aa, Bb, \u2026 Ee"},
        {"use-last with one shown name", "et-al-min=\"3\" et-al-use-first=\"1\" et-al-use-last=\"true\" and=\"symbol\"",
            4, "Aa, \u2026 Dd"},
        {"use-last leaving out no name: et al.", "et-al-min=\"3\" et-al-use-first=\"2\" et-al-use-last=\"true\"", 3,
            "Aa, Bb, et al."},
        {"use-last false", "et-al-min=\"3\" et-al-use-first=\"2\" et-al-use-last=\"false\"", 5, "Aa, Bb, et al."},
    };
    expectNamesCitations(cases);
}

// The affixes of cs:et-al sit around the term only. The space that separates it from the last
// shown name is added outside them, which gives "Aa [and others]".
TEST(ZRCSLNames, RendersTheEtAlNodeWithItsTermAffixesAndFormatting)
{
    EXPECT_EQ(namesCitation(QStringLiteral("et-al-min=\"2\" et-al-use-first=\"1\""), 3,
                  QStringLiteral("<et-al term=\"and others\" prefix=\"[\" suffix=\"]\"/>")),
        QStringLiteral("Aa [and others]"));
    // Plain text carries no formatting, so this half is checked on the HTML. The italics cover the
    // term and leave the space before it outside the tag.
    const auto style = layoutStyle(
        QStringLiteral("<names variable=\"author\"><name form=\"short\" et-al-min=\"2\" et-al-use-first=\"1\"/>"
                       "<et-al font-style=\"italic\"/></names>"));
    EXPECT_EQ(citationHTML(style, itemWithAuthors(3)).trimmed(), QStringLiteral("Aa <i>et al.</i>"));
}

// An institution is an author with a literal instead of family and given name. It counts like a
// person when the delimiter before the last name is chosen: two entries have no comma before the
// "and", three have one.
TEST(ZRCSLNames, GivesAnInstitutionTheAndLikeAnyLastName)
{
    const auto style = layoutStyle(QStringLiteral("<names variable=\"author\"><name and=\"text\"/></names>"));
    const QString item = QStringLiteral(
        R"({"id": "i", "type": "report", "author": [{"family": "Doe", "given": "Jane"}, {"literal": "Acme Corp."}]})");
    EXPECT_EQ(citationText(style, item).trimmed(), QStringLiteral("Jane Doe and Acme Corp."));
    const QString three = QStringLiteral(R"({"id": "i", "type": "report", "author": [{"family": "Doe", "given": "Jane"},
        {"family": "Roe", "given": "Rob"}, {"literal": "Acme Corp."}]})");
    EXPECT_EQ(citationText(style, three).trimmed(), QStringLiteral("Jane Doe, Rob Roe, and Acme Corp."));
    const auto symbol = layoutStyle(
        QStringLiteral("<names variable=\"author\"><name and=\"symbol\" name-as-sort-order=\"all\"/></names>"));
    const QString institutions = QStringLiteral(R"({"id": "i", "type": "report", "author": [
        {"literal": "Australian Productivity Commission"}, {"literal": "New Zealand Productivity Commission"}]})");
    EXPECT_EQ(citationText(symbol, institutions).trimmed(),
        QStringLiteral("Australian Productivity Commission & New Zealand Productivity Commission"));
}

// With after-inverted-name the delimiter depends on the name just before it, not on the number of
// names. When only the first of two is inverted, "Doe, Jane" is followed by a comma before the
// ampersand; when neither is, there is no comma. An institution stays as written even under
// name-as-sort-order all, so it brings no delimiter.
TEST(ZRCSLNames, PutsTheDelimiterBeforeTheLastNameOrEtAlOnlyAfterAnInvertedName)
{
    struct Case {
        const char* what;
        QString name;
        QString authors;
        QString expected;
    };
    const QString people = QStringLiteral(R"({"family": "Doe", "given": "Jane"}, {"family": "Roe", "given": "Rob"})");
    const QString institutions
        = QStringLiteral(R"({"literal": "Acme Corp."}, {"literal": "Global Trust"})");
    const std::vector<Case> cases = {
        {"all inverted: before the last", "name-as-sort-order=\"all\"", people, "Doe, Jane, & Roe, Rob"},
        {"none inverted: no delimiter", "", people, "Jane Doe & Rob Roe"},
        {"first inverted, two names", "name-as-sort-order=\"first\"", people, "Doe, Jane, & Rob Roe"},
        {"an institution is never inverted", "name-as-sort-order=\"all\"", institutions, "Acme Corp. & Global Trust"},
        {"et al. after an inverted name",
            "name-as-sort-order=\"all\" et-al-min=\"2\" et-al-use-first=\"1\" "
            "delimiter-precedes-et-al=\"after-inverted-name\"",
            people, "Doe, Jane, et al."},
        {"et al. after a name in display order",
            "et-al-min=\"2\" et-al-use-first=\"1\" delimiter-precedes-et-al=\"after-inverted-name\"", people,
            "Jane Doe et al."},
    };
    for (const Case& c : cases) {
        const auto names = authorNamesStyle(
            QStringLiteral("<name and=\"symbol\" delimiter-precedes-last=\"after-inverted-name\" %1/>").arg(c.name));
        EXPECT_EQ(citationText(names, authorsItem(c.authors)).trimmed().toStdString(), c.expected.toStdString())
            << c.what;
    }
}

// Where an item is cited decides which pair of limits holds. Four authors are below the first
// minimum of 5 and all appear; at a subsequent position the minimum is 3 and the use-first 1, so
// only Aa remains before the term.
TEST(ZRCSLNames, UsesTheSubsequentEtAlRulesAtSubsequentPositions)
{
    const auto style = layoutStyle(
        QStringLiteral("<names variable=\"author\"><name form=\"short\" et-al-min=\"5\" et-al-use-first=\"3\" "
                       "et-al-subsequent-min=\"3\" et-al-subsequent-use-first=\"1\"/></names>"));
    const auto first = item(style, itemWithAuthors(4));
    EXPECT_EQ(first->citationOutput().string().trimmed(), QStringLiteral("Aa, Bb, Cc, Dd"));
    // A fresh item, so nothing remembered from the first rendering can answer for the second. Its
    // position is set before the output is asked for.
    const auto subsequent = item(style, itemWithAuthors(4));
    subsequent->setPosition(ZRCSLPositionSubsequent);
    EXPECT_EQ(subsequent->citationOutput().string().trimmed(), QStringLiteral("Aa et al."));

    // Without subsequent rules the first ones hold everywhere.
    const auto plain = layoutStyle(QStringLiteral(
        "<names variable=\"author\"><name form=\"short\" et-al-min=\"3\" et-al-use-first=\"2\"/></names>"));
    const auto ibid = item(plain, itemWithAuthors(4));
    ibid->setPosition(ZRCSLPositionIbid);
    EXPECT_EQ(ibid->citationOutput().string().trimmed(), QStringLiteral("Aa, Bb, et al."));
}

TEST(ZRCSLNames, ShowsTheNamesDisambiguationAsksFor)
{
    const auto style = layoutStyle(QStringLiteral(
        "<names variable=\"author\"><name form=\"short\" et-al-min=\"4\" et-al-use-first=\"3\"/></names>"));
    const auto cited = item(style, itemWithAuthors(8));
    // The number is the total to show, not an addition to et-al-use-first: 5 takes the place of
    // the style's 3, so Aa to Ee appear out of eight authors.
    cited->setCountDisambiguateAddNames(5);
    EXPECT_EQ(cited->citationOutput().string().trimmed(), QStringLiteral("Aa, Bb, Cc, Dd, Ee, et al."));
    // The shown names are collected while rendering, so they are counted after the output was
    // asked for. The three authors hidden behind the term are not among them.
    EXPECT_EQ(cited->displayedNames().size(), 5);

    // A use-first of 0 asks for the bare term, and disambiguation does not override it: no name is
    // revealed even though 5 are asked for.
    const auto none = layoutStyle(QStringLiteral(
        "<names variable=\"author\"><name form=\"short\" et-al-min=\"4\" et-al-use-first=\"0\"/></names>"));
    const auto hidden = item(none, itemWithAuthors(8));
    hidden->setCountDisambiguateAddNames(5);
    EXPECT_EQ(hidden->citationOutput().string().trimmed(), QStringLiteral("et al."));
}

TEST(ZRCSLNames, WritesEachNameInItsFormAndOrder)
{
    // The first author has both particles and a suffix, so the display order can be read off the
    // result: given name, dropping particle, non-dropping particle, family name, suffix. The
    // second has two parts only and shows that missing ones leave no stray spaces or separators.
    const QString particles = QStringLiteral(R"({"id": "p", "type": "book", "author": [
        {"family": "Gogh", "given": "Vincent", "non-dropping-particle": "van", "dropping-particle": "de", "suffix": "Jr."},
        {"family": "Roe", "given": "Jane"}]})");
    struct Case {
        const char* what;
        QString name;
        QString expected;
    };
    // What a name-part element reaches differs with the order. In display order the family affixes
    // enclose both particles, the family name and the suffix, as in "(de van Gogh Jr.)"; in sort
    // order they enclose Gogh alone, and the given affixes take in the particles. Text case is
    // narrower: uppercase on the family part turns van into VAN but leaves de and Jr. as they are.
    // Initials are made of the given name only, so the particles stay whole.
    const std::vector<Case> cases = {
        {"display order", "<name/>", "Vincent de van Gogh Jr., Jane Roe"},
        {"short form keeps the non-dropping particle only", "<name form=\"short\"/>", "van Gogh, Roe"},
        {"count form gives the number of names", "<name form=\"count\"/>", "2"},
        {"all inverted", "<name name-as-sort-order=\"all\"/>", "Gogh, Vincent de van, Jr., Roe, Jane"},
        {"first inverted only", "<name name-as-sort-order=\"first\"/>", "Gogh, Vincent de van, Jr., Jane Roe"},
        {"own sort separator", "<name name-as-sort-order=\"all\" sort-separator=\" \" delimiter=\"; \"/>",
            "Gogh Vincent de van Jr.; Roe Jane"},
        {"initials", "<name initialize-with=\". \"/>", "V. de van Gogh Jr., J. Roe"},
        {"initialize false keeps the first name", "<name initialize-with=\".\" initialize=\"false\"/>",
            "Vincent de van Gogh Jr., Jane Roe"},
        {"text case of the parts",
            "<name><name-part name=\"family\" text-case=\"uppercase\"/><name-part name=\"given\" "
            "text-case=\"lowercase\"/></name>",
            "vincent de VAN GOGH Jr., jane ROE"},
        {"affixes of the name parts",
            "<name><name-part name=\"family\" prefix=\"(\" suffix=\")\"/><name-part name=\"given\" prefix=\"[\" "
            "suffix=\"]\"/></name>",
            "[Vincent] (de van Gogh Jr.), [Jane] (Roe)"},
        {"affixes of the name parts in sort order",
            "<name name-as-sort-order=\"all\"><name-part name=\"family\" prefix=\"(\" suffix=\")\"/><name-part "
            "name=\"given\" prefix=\"[\" suffix=\"]\"/></name>",
            "(Gogh), [Vincent de van], Jr., (Roe), [Jane]"},
        {"affixes of the family part in short form",
            "<name form=\"short\"><name-part name=\"family\" prefix=\"(\" suffix=\")\"/></name>",
            "(van Gogh), (Roe)"},
        {"the name's own affixes frame the list", "<name form=\"short\" and=\"text\" prefix=\"by \" suffix=\"!\"/>",
            "by van Gogh and Roe!"},
    };
    for (const Case& c : cases) {
        const auto style = layoutStyle(QStringLiteral("<names variable=\"author\">%1</names>").arg(c.name));
        EXPECT_EQ(citationText(style, particles).trimmed(), c.expected) << c.what;
    }
    // A typewriter apostrophe in a name is the typographic one.
    EXPECT_EQ(citationText(layoutStyle(QStringLiteral("<names variable=\"author\"><name/></names>")),
                  QStringLiteral(R"({"id": "o", "author": [{"family": "O'Brien", "given": "Ann"}]})"))
                  .trimmed(),
        QStringLiteral("Ann O\u2019Brien"));
}

// A particle that ends in an apostrophe or a hyphen has no space before the word after it: d' runs
// into Aubignac and al- into Aswany, while van keeps its space. In sort order the dropping
// particle comes last and has no word to run into, so it simply ends the name.
TEST(ZRCSLNames, RunsAParticleEndingInAnApostropheOrHyphenIntoTheNextWord)
{
    struct Case {
        const char* what;
        QString author;
        QString name;
        QString expected;
    };
    // A raw literal does not translate Unicode escapes, so the JSON parser reads them here, while
    // those in the expected texts are read by the C++ compiler. This particle is written at the
    // end of the given name and has to be split off first; the non-dropping one below comes as a
    // part of its own.
    const QString dropping = QStringLiteral(R"({"family": "Aubignac", "given": "Fran\u00e7ois H\u00e9delin d'"})");
    const QString nonDropping = QStringLiteral(R"({"family": "Aswany", "given": "Alaa", "non-dropping-particle": "al-"})");
    const std::vector<Case> cases = {
        {"dropping particle in display order", dropping, "<name/>", "Fran\u00e7ois H\u00e9delin d\u2019Aubignac"},
        {"inside the family part's affixes", dropping,
            "<name><name-part name=\"family\" prefix=\"(\" suffix=\")\"/></name>",
            "Fran\u00e7ois H\u00e9delin (d\u2019Aubignac)"},
        {"inverted, the particle after the given name", dropping, "<name name-as-sort-order=\"all\"/>",
            "Aubignac, Fran\u00e7ois H\u00e9delin d\u2019"},
        {"non-dropping particle with a hyphen", nonDropping, "<name/>", "Alaa al-Aswany"},
        {"kept before the family name", nonDropping, "<name form=\"short\"/>", "al-Aswany"},
        {"a particle without either keeps its space",
            QStringLiteral(R"({"family": "Gogh", "given": "Vincent", "non-dropping-particle": "van"})"), "<name/>",
            "Vincent van Gogh"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(citationText(authorNamesStyle(c.name), authorsItem(c.author)).trimmed(), c.expected) << c.what;
    }
}

// The family name comes first with nothing between the parts, also when the style asks for sort
// order, and no initials are made. Both parts have to be in these scripts: Taro beside a Japanese
// family name turns the whole name back to given name, space, family name. A non-Latin script
// alone is not enough, as the Greek name shows.
TEST(ZRCSLNames, WritesChineseJapaneseAndKoreanNamesFamilyFirstWithoutASpace)
{
    struct Case {
        const char* what;
        QString author;
        QString name;
        QString expected;
    };
    const QString japanese = QStringLiteral(R"({"family": "\u6211\u59bb", "given": "\u6804"})");
    const QString korean = QStringLiteral(R"({"family": "\ud64d", "given": "\uae38\ub3d9"})");
    const std::vector<Case> cases = {
        {"display order", japanese, "<name/>", "\u6211\u59bb\u6804"},
        {"inverted all the same", japanese, "<name name-as-sort-order=\"all\"/>", "\u6211\u59bb\u6804"},
        {"short form: the family name", japanese, "<name form=\"short\"/>", "\u6211\u59bb"},
        {"initials are not made of it", japanese, "<name initialize-with=\". \"/>", "\u6211\u59bb\u6804"},
        {"Hangul", korean, "<name/>", "\ud64d\uae38\ub3d9"},
        {"each part between its affixes",
            japanese,
            "<name><name-part name=\"family\" prefix=\"[\" suffix=\"]\"/><name-part name=\"given\" prefix=\"(\" "
            "suffix=\")\"/></name>",
            "[\u6211\u59bb](\u6804)"},
        {"a Latin given name keeps the Latin order", QStringLiteral(R"({"family": "\u7530\u4e2d", "given": "Taro"})"),
            "<name/>", "Taro \u7530\u4e2d"},
        {"Greek stays given name first", QStringLiteral(R"({"family": "\u03a0\u03b1\u03c0\u03ac\u03c2", "given": "\u0393\u03b9\u03ac\u03bd\u03bd\u03b7\u03c2"})"),
            "<name/>", "\u0393\u03b9\u03ac\u03bd\u03bd\u03b7\u03c2 \u03a0\u03b1\u03c0\u03ac\u03c2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(citationText(authorNamesStyle(c.name), authorsItem(c.author)).trimmed().toStdString(), c.expected.toStdString()) << c.what;
    }
}

// Tags inside a name part are read as formatting and carried through inversion and the making of
// initials; they do not count as letters. The initial of a bold John is a bold J with its period
// inside the tag, while the hyphen after an italic initial is plain.
TEST(ZRCSLNames, ReadsTheMarkupOfStyledTextInNameParts)
{
    struct Case {
        const char* what;
        QString author;
        QString name;
        QString expected;
    };
    // Italics inside an italic part are turned upright so that they still stand out: with the
    // family part set in italics, Doe loses them and Smith has the part's. The ampersand of the
    // last case is escaped because the output is HTML.
    const std::vector<Case> cases = {
        {"an institution's name", R"({"literal": "Center <sup>for</sup> History"})", "<name/>",
            "Center <sup>for</sup> History"},
        {"a family name in sort order", R"({"family": "<i>Doe</i>", "given": "John"})",
            "<name name-as-sort-order=\"all\"/>", "<i>Doe</i>, John"},
        {"italics inside an italic name part are set upright", R"({"family": "<i>Doe</i> Smith", "given": "John"})",
            "<name><name-part name=\"family\" font-style=\"italic\"/></name>",
            "John Doe <i>Smith</i>"},
        {"initials of the letters, each in the formatting of its word",
            R"({"family": "Doe", "given": "<b>John</b> Quincy"})", "<name initialize-with=\". \"/>",
            "<b>J.</b> Q. Doe"},
        {"a hyphenated initial leaves the hyphen and the next word plain",
            R"({"family": "Doe", "given": "<i>John</i>-Quincy"})", "<name initialize-with=\". \"/>",
            "<i>J.</i>-Q. Doe"},
        {"plain text stays plain", R"({"family": "Doe & Roe", "given": "John"})", "<name/>", "John Doe &amp; Roe"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(citationHTML(authorNamesStyle(c.name), authorsItem(c.author)).trimmed().toStdString(), c.expected.toStdString()) << c.what;
    }
}

// Formatting of a name part is put on each piece of that part separately, so particle and family
// name have a tag each and the space between them has none. The non-dropping particle keeps the
// family formatting even in sort order, where it follows the given name. Formatting on the name
// element goes once around the finished name, separators and suffix included.
TEST(ZRCSLNames, FormatsTheNamePartsAloneAndTheNameAsAWhole)
{
    const QString json = QStringLiteral(R"({"id": "f", "type": "book", "author": [
        {"family": "Doe", "given": "John", "non-dropping-particle": "van", "suffix": "Jr."}]})");
    struct Case {
        const char* what;
        QString name;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"display order", "<name><name-part name=\"family\" font-style=\"italic\"/></name>",
            "John <i>van</i> <i>Doe</i> Jr."},
        {"sort order",
            "<name name-as-sort-order=\"all\"><name-part name=\"family\" font-weight=\"bold\"/><name-part "
            "name=\"given\" font-style=\"italic\"/></name>",
            "<b>Doe</b>, <i>John</i> <b>van</b>, Jr."},
        {"the name's own formatting covers it all", "<name font-variant=\"small-caps\" name-as-sort-order=\"all\"/>",
            "<span style=\"font-variant:small-caps\">Doe, John van, Jr.</span>"},
    };
    for (const Case& c : cases) {
        const QString rendered
            = citationHTML(layoutStyle(QStringLiteral("<names variable=\"author\">%1</names>").arg(c.name)), json)
                  .trimmed();
        EXPECT_EQ(rendered, c.expected) << c.what << ": " << rendered.toStdString();
    }
}

// The count form gives the number of names left after the et-al cut, not the length of the list.
// With a minimum of 4 and a use-first of 3, five authors count as 3, and three authors stay 3. Two
// variables are cut one by one and then added up: 3 authors and both editors make 5.
TEST(ZRCSLNames, CountsTheNamesTheListsWouldShow)
{
    const QString both = QStringLiteral(R"({"id": "b", "type": "book",
        "author": [{"family": "Aa"}, {"family": "Bb"}, {"family": "Cc"}, {"family": "Dd"}, {"family": "Ee"}],
        "editor": [{"family": "Ff"}, {"family": "Gg"}]})");
    struct Case {
        const char* what;
        QString variables;
        QString json;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"a list cut by et-al", "author", both, "[3]"},
        {"a list under et-al-min", "author", itemWithAuthors(3), "[3]"},
        {"one name", "author", itemWithAuthors(1), "[1]"},
        {"the lists of two variables together", "author editor", both, "[5]"},
        {"no names", "author", QStringLiteral(R"({"id": "none", "type": "book"})"), "[]"},
    };
    for (const Case& c : cases) {
        // The bracket texts make an absent count visible: without names the result is a bare pair
        // of brackets and not a 0.
        const auto counting = layoutStyle(QStringLiteral("<text value=\"[\"/><names variable=\"%1\"><name "
                                                         "form=\"count\" et-al-min=\"4\" et-al-use-first=\"3\"/>"
                                                         "</names><text value=\"]\"/>")
                                              .arg(c.variables));
        EXPECT_EQ(citationText(counting, c.json).trimmed(), c.expected) << c.what;
    }
}

// A sort key may bring its own limits, which win over the 9 and 9 of the citation. The last key
// has none and keeps all three authors. In a sort key the names cut off just vanish; no et al. is
// written in their place.
TEST(ZRCSLNames, SortKeysCountNamesByTheirOwnNamesMinAndUseFirst)
{
    const auto sortStyle = style(QStringLiteral(
        "<macro name=\"count\"><names variable=\"author\"><name form=\"count\"/></names></macro>"
        "<macro name=\"names\"><names variable=\"author\"><name/></names></macro>"
        "<citation et-al-min=\"9\" et-al-use-first=\"9\"><sort><key variable=\"author\" names-min=\"2\" "
        "names-use-first=\"1\"/><key macro=\"count\" names-min=\"3\" names-use-first=\"2\"/>"
        "<key macro=\"names\" names-min=\"3\" names-use-first=\"1\"/><key macro=\"names\"/></sort>"
        "<layout><names variable=\"author\"><name/></names></layout></citation>"));
    const QList<const ZRCSLNode*> keys = sortKeys(sortStyle);
    // Asserted, as the keys are taken by index below and a missing one would be read past the end
    // of the list.
    ASSERT_EQ(keys.size(), 4);
    // One macro under two keys that count its names differently.
    const auto macroKeys = item(sortStyle, itemWithAuthors(3));
    // Both keys call the same macro on the same item, one after the other. The result of the first
    // must not be handed out for the second: a use-first of 1 gives "Aa, A", no limit of its own
    // the whole list.
    EXPECT_EQ(macroKeys->sortOutputForKeyElement(keys.at(2)), QStringLiteral("Aa, A"));
    EXPECT_EQ(macroKeys->sortOutputForKeyElement(keys.at(3)), QStringLiteral("Aa, A, Bb, B, Cc, C"));
    const auto three = item(sortStyle, itemWithAuthors(3));
    EXPECT_EQ(three->sortOutputForKeyElement(keys.at(0)), QStringLiteral("Aa, A"));
    // Three authors reach names-min 3 and are cut to 2. The next item gives 2 as well, but because
    // it has two authors, which is below the minimum.
    EXPECT_EQ(three->sortOutputForKeyElement(keys.at(1)), QStringLiteral("2"));
    const auto two = item(sortStyle, itemWithAuthors(2));
    EXPECT_EQ(two->sortOutputForKeyElement(keys.at(1)), QStringLiteral("2"));
    const auto one = item(sortStyle, itemWithAuthors(1));
    EXPECT_EQ(one->sortOutputForKeyElement(keys.at(0)), QStringLiteral("Aa, A"));
    EXPECT_EQ(one->sortOutputForKeyElement(keys.at(1)), QStringLiteral("1"));
}

// The shown name and the sort key are checked side by side because the rule may treat them
// differently. For Vincent van Gogh, never keeps van in front of Gogh in both, display-and-sort
// moves it behind in both, and sort-only keeps it in front when shown while the key reads "Gogh,
// van, Vincent". A dropping particle does not follow the rule: in the key it stands behind the
// family name either way.
TEST(ZRCSLNames, PlacesParticlesAndSuffixesByTheStylesParticleRule)
{
    // Jan van Berg has a dropping particle, Vincent van Gogh a non-dropping
    // one, Gérard de la Martinière both and a suffix.
    const QString berg = QStringLiteral(R"({"family": "Berg", "given": "Jan", "dropping-particle": "van"})");
    const QString gogh = QStringLiteral(R"({"family": "Gogh", "given": "Vincent", "non-dropping-particle": "van"})");
    const QString both = QStringLiteral(R"({"family": "Martinière", "given": "Gérard", "dropping-particle": "de",
        "non-dropping-particle": "la", "suffix": "III"})");
    // The comma-suffix flag matters in display order, where it puts a comma before Jr.; in sort
    // order a separator stands there for a suffix with or without the flag.
    const QString commaSuffix
        = QStringLiteral(R"({"family": "Doe", "given": "John", "suffix": "Jr.", "comma-suffix": true})");
    const QString noGiven = QStringLiteral(R"({"family": "Berg", "dropping-particle": "van"})");
    const QString inverted = QStringLiteral("<name name-as-sort-order=\"all\"/>");
    const QString display = QStringLiteral("<name/>");
    const QString shortInverted = QStringLiteral("<name form=\"short\" name-as-sort-order=\"all\"/>");
    struct Case {
        const char* what;
        QString demote; // the style's demote-non-dropping-particle; empty: not set
        QString name;
        QString author;
        QString shown;
        QString sortKey; // the text of a sort key over the author variable
    };
    // The sort key has a shape of its own, whatever the name element says: family name, particles,
    // given name and suffix, joined by a comma and a space. So a slash as sort separator or the
    // short form changes the shown text and leaves the key alone. In the key a demoted
    // non-dropping particle joins the dropping one, as in "Martinière, de la, Gérard, III".
    const std::vector<Case> cases = {
        {"a dropping particle follows the given name", "display-and-sort", inverted, berg, "Berg, Jan van",
            "Berg, van, Jan"},
        {"whatever the rule", "never", inverted, berg, "Berg, Jan van", "Berg, van, Jan"},
        {"display order", "display-and-sort", display, berg, "Jan van Berg", "Berg, van, Jan"},
        {"without a given name the particle still follows the family name", "display-and-sort", inverted, noGiven,
            "Berg, van", "Berg, van"},
        {"demoted by default", "", inverted, gogh, "Gogh, Vincent van", "Gogh, van, Vincent"},
        {"display-and-sort demotes", "display-and-sort", inverted, gogh, "Gogh, Vincent van", "Gogh, van, Vincent"},
        {"never keeps it with the family name", "never", inverted, gogh, "van Gogh, Vincent", "van Gogh, Vincent"},
        {"sort-only keeps it when shown, demotes it in sort keys", "sort-only", inverted, gogh, "van Gogh, Vincent",
            "Gogh, van, Vincent"},
        {"both particles demoted, the suffix last", "display-and-sort", inverted, both, "Martinière, Gérard de la, III",
            "Martinière, de la, Gérard, III"},
        {"both particles, never", "never", inverted, both, "la Martinière, Gérard de, III",
            "la Martinière, de, Gérard, III"},
        {"both particles, sort-only", "sort-only", inverted, both, "la Martinière, Gérard de, III",
            "Martinière, de la, Gérard, III"},
        {"the style's sort separator", "never", "<name name-as-sort-order=\"all\" sort-separator=\" / \"/>", both,
            "la Martinière / Gérard de / III", "la Martinière, de, Gérard, III"},
        {"display order is never demoted", "display-and-sort", display, both, "Gérard de la Martinière III",
            "Martinière, de la, Gérard, III"},
        {"short form: the non-dropping particle and the family name", "display-and-sort", shortInverted, both,
            "la Martinière", "Martinière, de la, Gérard, III"},
        {"short form drops the dropping particle", "never", QStringLiteral("<name form=\"short\"/>"), berg, "Berg",
            "Berg, van, Jan"},
        {"comma suffix in display order", "", display, commaSuffix, "John Doe, Jr.", "Doe, John, Jr."},
        {"comma suffix inverted: the sort separator as for any suffix", "", inverted, commaSuffix, "Doe, John, Jr.",
            "Doe, John, Jr."},
    };
    for (const Case& c : cases) {
        // An unset rule leaves the attribute out altogether, so such a case tests the default.
        const QString rootAttributes
            = c.demote.isEmpty() ? QString() : QStringLiteral("demote-non-dropping-particle=\"%1\"").arg(c.demote);
        const auto sortStyle = style(QStringLiteral("<citation><sort><key variable=\"author\"/></sort><layout>"
                                                    "<names variable=\"author\">%1</names></layout></citation>")
                                         .arg(c.name),
            rootAttributes);
        const auto source
            = ZRCSLJSONItem::fromJSON(QStringLiteral(R"({"id": "p", "type": "book", "author": [%1]})").arg(c.author));
        // The formatter hands the style's global options to its items.
        const auto run = ZRCSLFormatter::formatterWithCitations({{source}}, sortStyle, sortStyle);
        EXPECT_EQ(run->citationString().string().trimmed(), c.shown) << c.what;
        // The key is computed on the item the formatter built, the first of the first citation, as
        // that one has been given the style's options.
        EXPECT_EQ(run->citations().at(0).at(0)->sortOutputForKeyElement(sortKeys(sortStyle).value(0)), c.sortKey)
            << c.what;
    }
}

TEST(ZRCSLNames, SortsNonDroppingParticlesByTheStylesParticleRule)
{
    const QString gogh = QStringLiteral(
        R"({"id": "g", "type": "book", "author": [{"family": "Gogh", "given": "Vincent", "non-dropping-particle": "van"}]})");
    const QString hals
        = QStringLiteral(R"({"id": "h", "type": "book", "author": [{"family": "Hals", "given": "Frans"}]})");
    struct Case {
        QString demote;
        QString expected;
    };
    // Under "never" van Gogh sorts under V, after Hals; otherwise under G.
    const std::vector<Case> cases = {
        {"never", "Hals, Frans\nvan Gogh, Vincent"},
        {"sort-only", "van Gogh, Vincent\nHals, Frans"},
        {"display-and-sort", "Gogh, Vincent van\nHals, Frans"},
    };
    for (const Case& c : cases) {
        // The citation layout only has to be there; the entries are read from the bibliography,
        // whose sort key and inverted names both follow the particle rule.
        const auto sortStyle = style(QStringLiteral("<citation><layout><text value=\"-\"/></layout></citation>"
                                                    "<bibliography><sort><key variable=\"author\"/></sort><layout>"
                                                    "<names variable=\"author\"><name name-as-sort-order=\"all\"/>"
                                                    "</names></layout></bibliography>"),
            QStringLiteral("demote-non-dropping-particle=\"%1\"").arg(c.demote));
        // Hals is cited first, so van Gogh at the top of the list can only come from sorting.
        // Under sort-only the two uses part: the entry starts with van and is still filed by Gogh.
        const auto run = ZRCSLFormatter::formatterWithCitations(
            {{ZRCSLJSONItem::fromJSON(hals), ZRCSLJSONItem::fromJSON(gogh)}}, sortStyle, sortStyle);
        QStringList entries = run->bibliographyString().string().split(u'\n', Qt::SkipEmptyParts);
        for (QString& entry : entries)
            entry = entry.trimmed();
        EXPECT_EQ(entries.join(u'\n'), c.expected) << c.demote.toStdString();
    }
}

// An option on the name element wins over one on cs:citation, and that one over the style root. A
// symbol "and" on the root gives way to a text "and" on the citation, and this in turn to a symbol
// on the name element.
TEST(ZRCSLNames, TakesTheNameOptionsTheNameElementLeavesFromCitationOrStyle)
{
    const QString item = QStringLiteral(R"({"id": "i", "type": "book", "author": [
        {"family": "Doe", "given": "John-Lee"}, {"family": "Roe", "given": "Ann"}]})");
    struct Case {
        const char* what;
        QString rootAttributes;
        QString citationAttributes;
        QString name;
        QString expected;
    };
    // The initials of John-Lee keep their hyphen by default, as J.-L.; initialize false leaves the
    // given name whole although initialize-with is set beside it.
    const std::vector<Case> cases = {
        {"nothing set", "", "", "<name/>", "John-Lee Doe, Ann Roe"},
        {"initials from the citation", "", "initialize-with=\". \"", "<name/>", "J.-L. Doe, A. Roe"},
        {"initials from the style", "initialize-with=\". \"", "", "<name/>", "J.-L. Doe, A. Roe"},
        {"the name's own wins", "initialize-with=\". \"", "", "<name initialize-with=\"\"/>", "J-L Doe, A Roe"},
        {"initialize false from the citation", "", "initialize-with=\".\" initialize=\"false\"", "<name/>",
            "John-Lee Doe, Ann Roe"},
        {"and from the style", "and=\"symbol\"", "", "<name/>", "John-Lee Doe & Ann Roe"},
        {"and from the citation over the style's", "and=\"symbol\"", "and=\"text\"", "<name/>",
            "John-Lee Doe and Ann Roe"},
        {"the name's own and wins", "", "and=\"text\"", "<name and=\"symbol\"/>", "John-Lee Doe & Ann Roe"},
        {"sort separator from the citation", "", "sort-separator=\" \"",
            "<name name-as-sort-order=\"first\" and=\"text\"/>", "Doe John-Lee and Ann Roe"},
    };
    for (const Case& c : cases) {
        const auto inheriting = style(QStringLiteral("<citation %1><layout><names variable=\"author\">%2</names>"
                                                     "</layout></citation>")
                                          .arg(c.citationAttributes, c.name),
            c.rootAttributes);
        // The formatter hands the citation's and the style's options to its
        // items.
        const auto run
            = ZRCSLFormatter::formatterWithCitations({{ZRCSLJSONItem::fromJSON(item)}}, inheriting, inheriting);
        EXPECT_EQ(run->citationString().string().trimmed(), c.expected) << c.what;
    }
    // The global hyphen option, as a formatter hands it to every item.
    const auto own = layoutStyle(QStringLiteral("<names variable=\"author\"><name initialize-with=\". \"/></names>"));
    // The helper is qualified because the JSON text above is called item too and hides it in this
    // function.
    const auto noHyphen = csltest::item(own, item);
    // Set directly, as no formatter runs for this item. Without the hyphen the whole suffix
    // follows each initial, space included, so John-Lee becomes J. L. here.
    noHyphen->setCitationOptions({{"initialize-with-hyphen", "false"}});
    EXPECT_EQ(noHyphen->citationOutput().string().trimmed(), QStringLiteral("J. L. Doe, A. Roe"));
}

// The two lists are rendered as one when they have the same people in the same number, judged by
// the lenient match: J. Doe agrees with John Doe. The name is then shown as the editor list has
// it.
TEST(ZRCSLNames, RendersEditorsWhoAreTheTranslatorsOnce)
{
    const auto style = layoutStyle(
        QStringLiteral("<names variable=\"editor translator\" delimiter=\", \"><name and=\"text\"/><label "
                       "form=\"short\" prefix=\" (\" suffix=\")\"/></names>"));
    const QString same = QStringLiteral(R"({"id": "e", "type": "book",
        "editor": [{"family": "Doe", "given": "John"}, {"family": "Roe", "given": "Jane"}],
        "translator": [{"family": "Doe", "given": "J."}, {"family": "Roe", "given": "Jane"}]})");
    const QString rendered = citationText(style, same).trimmed();
    EXPECT_TRUE(rendered.startsWith(QStringLiteral("John Doe and Jane Roe ("))) << rendered.toStdString();
    EXPECT_EQ(rendered.count(QStringLiteral("Doe")), 1) << rendered.toStdString();

    // Two editors, three translators sharing the first two: two lists.
    const QString different = QStringLiteral(R"({"id": "e", "type": "book",
        "editor": [{"family": "Doe", "given": "John"}, {"family": "Roe", "given": "Jane"}],
        "translator": [{"family": "Doe", "given": "John"}, {"family": "Roe", "given": "Jane"},
                       {"family": "Poe", "given": "Ed"}]})");
    // The third translator keeps the lists apart, so each gets a label of its own. The delimiter
    // of cs:names comes after the first label, and only the list of three names has a comma before
    // the "and".
    EXPECT_EQ(citationText(style, different).trimmed(),
        QStringLiteral("John Doe and Jane Roe (eds.), John Doe, Jane Roe, and Ed Poe (trans.)"));

    // A style that blanks the joint term keeps both lists with their labels;
    // without a label the names render once whatever the term.
    const QString blank = QStringLiteral("<locale><terms><term name=\"editortranslator\"></term></terms></locale>");
    const QString one = QStringLiteral(R"({"id": "e", "type": "book", "editor": [{"family": "Doe", "given": "John"}],
        "translator": [{"family": "Doe", "given": "John"}]})");
    const auto labelled = csltest::style(QStringLiteral("%1<citation><layout><names variable=\"editor translator\" "
                                               "delimiter=\", \"><name/><label prefix=\" (\" suffix=\")\"/></names>"
                                               "</layout></citation>")
                                    .arg(blank));
    const auto run = ZRCSLFormatter::formatterWithCitations({{ZRCSLJSONItem::fromJSON(one)}}, labelled, labelled);
    EXPECT_EQ(run->citationString().string().trimmed(), QStringLiteral("John Doe (editor), John Doe (translator)"));
    const auto unlabelled = csltest::style(QStringLiteral("%1<citation><layout><names variable=\"editor translator\" "
                                                 "delimiter=\", \"><name/></names></layout></citation>")
                                      .arg(blank));
    const auto plain = ZRCSLFormatter::formatterWithCitations({{ZRCSLJSONItem::fromJSON(one)}}, unlabelled, unlabelled);
    EXPECT_EQ(plain->citationString().string().trimmed(), QStringLiteral("John Doe"));
}

// Two delimiters are at work: that of cs:names stands between the lists of editors and
// translators, that of the name element between the names inside a list. Neither fills in for the
// other: with only the first given, names are still joined by a comma, and with none for the lists
// they meet without a space, as in "eds.Ann".
TEST(ZRCSLNames, JoinsTheListsOfSeveralVariablesWithTheNamesDelimiter)
{
    const QString json = QStringLiteral(R"({"id": "e", "type": "book",
        "editor": [{"family": "Doe", "given": "John"}, {"family": "Roe", "given": "Jane"}, {"family": "Poe",
        "given": "Ed"}], "translator": [{"family": "Lee", "given": "Ann"}]})");
    struct Case {
        const char* what;
        ZRCSLOptions citationOptions;
        QString namesAttributes;
        QString nameAttributes;
        QString expected;
    };
    // The citation options names-delimiter and name-delimiter step in where the element has no
    // delimiter of its own. An inherited name delimiter is used before the last name as well, so a
    // plus sign also precedes the "and".
    const std::vector<Case> cases = {
        {"both delimiters", {}, R"(delimiter="; ")", R"(delimiter=", ")",
            "John Doe, Jane Roe, and Ed Poe, eds.; Ann Lee, tran."},
        {"the names node's delimiter stays between the lists", {}, R"(delimiter="; ")", {},
            "John Doe, Jane Roe, and Ed Poe, eds.; Ann Lee, tran."},
        {"the inherited names-delimiter", {{"names-delimiter", " / "}}, {}, R"(delimiter="; ")",
            "John Doe; Jane Roe; and Ed Poe, eds. / Ann Lee, tran."},
        {"the inherited name-delimiter", {{"name-delimiter", " + "}}, R"(delimiter="; ")", {},
            "John Doe + Jane Roe + and Ed Poe, eds.; Ann Lee, tran."},
        {"no delimiter between the lists", {}, {}, {}, "John Doe, Jane Roe, and Ed Poe, eds.Ann Lee, tran."},
    };
    for (const Case& c : cases) {
        const auto cited = item(layoutStyle(QStringLiteral("<names variable=\"editor translator\" %1><name "
                                                           "and=\"text\" %2/><label form=\"short\" prefix=\", \"/>"
                                                           "</names>")
                                                .arg(c.namesAttributes, c.nameAttributes)),
            json);
        // No formatter runs here to hand these options over, so they are set on the item before
        // its output is asked for.
        cited->setCitationOptions(c.citationOptions);
        const QString rendered = cited->citationOutput().string().trimmed();
        EXPECT_EQ(rendered, c.expected) << c.what << ": " << rendered.toStdString();
    }
}

// The place of the label among the children decides: written ahead of the name element, it comes
// before each list. It agrees in number with its own list, ed. for one editor and trans. for two
// translators, and the delimiter stands between a finished list and the next label.
TEST(ZRCSLNames, PlacesLabelsBeforeOrAfterEachList)
{
    const QString item = QStringLiteral(R"({"id": "e", "type": "book", "editor": [{"family": "Doe", "given": "John"}],
        "translator": [{"family": "Roe", "given": "Jane"}, {"family": "Poe", "given": "Ed"}]})");
    const auto before = layoutStyle(
        QStringLiteral("<names variable=\"editor translator\" delimiter=\"; \"><label form=\"short\" suffix=\" \"/>"
                       "<name form=\"short\" and=\"symbol\"/></names>"));
    EXPECT_EQ(citationText(before, item).trimmed(), QStringLiteral("ed. Doe; trans. Roe & Poe"));
}

// A key on a variable follows neither the layout's name element nor the citation's et-al limits.
// The layout asks for short names and the limits for a single one, yet the key has all three
// authors, each family name followed by its given name.
TEST(ZRCSLNames, RendersEveryNameInvertedAndLongInASortKey)
{
    const auto sortStyle = style(
        QStringLiteral("<citation et-al-min=\"2\" et-al-use-first=\"1\"><sort><key variable=\"author\"/></sort>"
                       "<layout><names variable=\"author\"><name form=\"short\"/></names></layout></citation>"));
    const auto cited = item(sortStyle, itemWithAuthors(3));
    EXPECT_EQ(cited->sortOutputForKeyElement(sortKeys(sortStyle).value(0)), QStringLiteral("Aa, A, Bb, B, Cc, C"));
    // The sort key's rendering leaves the shown names alone.
    EXPECT_TRUE(cited->displayedNames().isEmpty());
}

// Without a name child the defaults apply: long form, display order, a comma between names and no
// "and". In a substitute the missing name is taken from the enclosing element, which is why the
// editors come out short and with an ampersand.
TEST(ZRCSLNames, RendersANamesNodeWithoutNameChildAsWithAnEmptyName)
{
    struct Case {
        const char* what;
        QString layout;
        QString json;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"long form in display order", "<names variable=\"author\"/>", itemWithAuthors(2), "A Aa, B Bb"},
        {"with its label after the names", "<names variable=\"editor\"><label prefix=\" (\" suffix=\")\"/></names>",
            QStringLiteral(R"({"id": "e", "type": "book", "editor": [{"family": "Ee", "given": "E"},
                {"family": "Ff", "given": "F"}]})"),
            "E Ee, F Ff (editors)"},
        // A bare names node in a substitute renders with the name child of
        // the node it stands in for.
        {"substituted names take the name of the node they stand in for",
            "<names variable=\"author\"><name form=\"short\" and=\"symbol\"/><substitute><names "
            "variable=\"editor\"/></substitute></names>",
            QStringLiteral(R"({"id": "e", "type": "book", "editor": [{"family": "Ee", "given": "E"},
                {"family": "Ff", "given": "F"}]})"),
            "Ee & Ff"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(citationText(layoutStyle(c.layout), c.json).trimmed().toStdString(), c.expected.toStdString()) << c.what;
}

TEST(ZRCSLNames, WritesTheErrorLiterals)
{
    const QString empty = QStringLiteral(R"({"id": "x", "type": "book", "author": [{"family": ""}]})");
    EXPECT_EQ(citationText(layoutStyle(QStringLiteral("<names variable=\"author\"><name/></names>")), empty).trimmed(),
        QStringLiteral("undefined author"));
}

// Rendering leaves two kinds of memory behind: one text for the names element as a whole and one
// for each shown name. After a flag of a name is changed, the remembered output has to be dropped
// before the item is rendered again, and then only Aa changes to A Aa while Bb stays short.
TEST(ZRCSLNames, RemembersTheNamesOutputAndEachNamesText)
{
    const auto style
        = layoutStyle(QStringLiteral("<names variable=\"author\"><name form=\"short\" and=\"text\"/></names>"));
    const auto cited = item(style, itemWithAuthors(2));
    EXPECT_EQ(cited->citationOutput().string().trimmed(), QStringLiteral("Aa and Bb"));
    const QList<ZRCSLStyledText> cached = cited->allCachedOutputsForNamesElements();
    ASSERT_EQ(cached.size(), 1);
    EXPECT_EQ(cached.first().string(), QStringLiteral("Aa and Bb"));
    ASSERT_EQ(cited->displayedNames().size(), 2);
    EXPECT_EQ(cited->displayedNames().at(1)->cachedNameOutput(), QStringLiteral("Bb"));

    // A name switched to its long form renders long once its memo is dropped.
    cited->displayedNames().at(0)->setForceLongForm(true);
    cited->invalidateNamesOutputCache();
    EXPECT_EQ(cited->citationOutput().string().trimmed(), QStringLiteral("A Aa and Bb"));

    // Collapsed names render nothing.
    cited->setCollapseName(true);
    EXPECT_EQ(cited->citationOutput().string().trimmed(), QString());
}
