/*
 * Checks the stateless functions that turn a record's values into BibTeX text, without a
 * publication or an operation. They form a chain: a subtype picks an entry type, the type and a
 * depth pick the field names, and each value is escaped, perhaps cut, and set as one line of an
 * entry. Depth 0 is the minimum list, 1 the standard and 2 the complete one. Most expectations are
 * exact strings or ordered lists, so a changed field order fails here just as a missing field
 * does.
 */
#include "ZRFoundation/export/bibtex/ZRBibTeXWriter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace ZRBibTeXWriter;

namespace {

using zr::test::u;

TEST(ZRBibTeXWriter, FieldListsOfEveryDepth)
{
    EXPECT_EQ(entryTypeForBibTeXType(0), u("article"));
    EXPECT_EQ(entryTypeForBibTeXType(7), u("article"));
    EXPECT_EQ(entryTypeForBibTeXType(22), u("patent"));
    // Types run from 0 to 22. A number past the end falls back to article, as 23 does here.
    EXPECT_EQ(entryTypeForBibTeXType(23), u("article"));
    // The second argument is the name under which notes are written, and it takes its place inside
    // the list: last for type 21, between month and doi for an article.
    EXPECT_EQ(minimumFieldsForBibTeXType(21, u("note")), (QStringList{u("author"), u("title"), u("note")}));
    EXPECT_EQ(standardFieldsForBibTeXType(0, u("annote")),
        (QStringList{u("author"), u("title"), u("journal"), u("year"), u("volume"), u("number"), u("pages"), u("month"),
            u("annote"), u("doi"), u("keywords")}));
    EXPECT_TRUE(standardFieldsForBibTeXType(2, u("annote")).contains(u("pages"))) << "a book's page count";
    // The standard lists hold keywords and doi already.
    const QStringList common{u("affiliation"), u("pmid"), u("pmcid"), u("isbn"), u("issn"), u("language"), u("read"),
        u("rating"), u("date-added"), u("date-modified"), u("abstract")};
    // A book lists address and publisher already; a web page lists its url.
    const QStringList bookTail{u("url"), u("local-url"), u("file"), u("uri")};
    // Then what the record holds beyond its type's list, each field once.
    const QStringList bookHoldings{u("number"), u("date"), u("pubstate"), u("entrysubtype")};
    // The complete list is the standard one with further groups appended. The order of the sum
    // matters, because lists are compared element by element.
    EXPECT_EQ(completeFieldsForBibTeXType(2, u("annote")),
        standardFieldsForBibTeXType(2, u("annote")) + common + bookTail + bookHoldings);
    const QStringList pageMiddle{u("address"), u("publisher")};
    const QStringList pageTail{u("local-url"), u("file"), u("uri")};
    const QStringList pageHoldings{u("editor"), u("volume"), u("number"), u("pages"), u("series"), u("edition"),
        u("date"), u("pubstate"), u("entrysubtype")};
    EXPECT_EQ(completeFieldsForBibTeXType(18, u("annote")),
        standardFieldsForBibTeXType(18, u("annote")) + pageMiddle + common + pageTail + pageHoldings);
    // An article names its journal's short title; a chapter's number is its
    // chapter and a preprint's volume its class, written once.
    EXPECT_TRUE(completeFieldsForBibTeXType(0, u("annote")).contains(u("shortjournal")));
    EXPECT_FALSE(completeFieldsForBibTeXType(8, u("annote")).contains(u("number")));
    EXPECT_FALSE(completeFieldsForBibTeXType(7, u("annote")).contains(u("volume")));
    EXPECT_EQ(fieldsForRecordType(16, 0, u("n")), QStringList{u("title")});
    // A depth that does not exist gives an empty list rather than falling back to the standard
    // one.
    EXPECT_TRUE(fieldsForRecordType(16, 3, u("n")).isEmpty());
    for (ZRBibTeXType type = 0; type < 23; ++type)
        EXPECT_EQ(fieldsForRecordType(type, 1, u("n")), standardFieldsForBibTeXType(type, u("n")));
}

// One row of the mapping. The three flags matter for a few subtypes: 10 becomes 12 with masters
// set and 14 without, and 420 becomes 10 inside a container and 17 outside one.
struct SubtypeCase {
    qint64 subtype;
    bool hasTitle;
    bool masters;
    bool container;
    ZRBibTeXType type;
};

class SubtypeMap : public testing::TestWithParam<SubtypeCase> { };

TEST_P(SubtypeMap, ChoosesTheEntryType)
{
    const SubtypeCase& c = GetParam();
    EXPECT_EQ(bibTeXTypeForSubtype(c.subtype, c.hasTitle, c.masters, c.container), c.type) << c.subtype;
}

// Different subtypes may share an entry type: -300 and 403 both give 18. The rows ending in 0,
// such as 341, 721 and -1099, come out as plain articles.
INSTANTIATE_TEST_SUITE_P(ZRBibTeXWriter, SubtypeMap,
    testing::Values(SubtypeCase{-1000, true, false, false, 9}, SubtypeCase{-1010, false, false, false, 8},
        SubtypeCase{-300, true, false, false, 18}, SubtypeCase{403, true, false, false, 18},
        SubtypeCase{-203, true, false, false, 5}, SubtypeCase{-206, true, false, false, 0},
        SubtypeCase{-100, true, false, false, 13}, SubtypeCase{40, true, false, false, 2},
        SubtypeCase{1, true, false, false, 3}, SubtypeCase{10, true, true, false, 12}, SubtypeCase{10, true, false, false, 14},
        SubtypeCase{799, true, false, false, 21}, SubtypeCase{345, true, false, false, 16},
        SubtypeCase{331, true, false, false, 6}, SubtypeCase{420, true, false, true, 10},
        SubtypeCase{420, true, false, false, 17}, SubtypeCase{415, true, false, false, 7},
        SubtypeCase{500, true, false, false, 22}, SubtypeCase{702, true, false, false, 1},
        SubtypeCase{710, true, false, false, 11}, SubtypeCase{716, true, false, false, 16},
        SubtypeCase{400, true, false, false, 0}, SubtypeCase{341, true, false, false, 0},
        SubtypeCase{721, true, false, false, 0}, SubtypeCase{-1099, true, false, false, 0}));

TEST(ZRBibTeXWriter, MonthsBecomeMacrosWhereTheyCan)
{
    EXPECT_EQ(bibTeXStringForMonth(u("3")), u("mar"));
    EXPECT_EQ(bibTeXStringForMonth(u("03")), u("mar"));
    EXPECT_EQ(bibTeXStringForMonth(u("March")), u("mar"));
    EXPECT_EQ(bibTeXStringForMonth(u("10")), u("oct"));
    EXPECT_EQ(bibTeXStringForMonth(u("DECEMBER")), u("dec"));
    // Text that is no month is kept, but it still goes through the TeX escaping, so the umlaut
    // becomes an accent command in a group.
    EXPECT_EQ(bibTeXStringForMonth(u("Sp\u00e4tsommer")), u("Sp{\\\"a}tsommer"));
    // A month that is no macro is written in braces, so it reads back as text.
    EXPECT_EQ(fieldLine(u("month"), u("mar"), 1), u("month = mar,\n"));
    EXPECT_EQ(fieldLine(u("month"), bibTeXStringForMonth(u("Summer")), 1), u("month = {Summer},\n"));
    EXPECT_EQ(fieldLine(u("month"), bibTeXStringForMonth(u("Mai")), 1), u("month = {Mai},\n"));
}

TEST(ZRBibTeXWriter, UnbalancedBracesAreEscapedAndGroupsStay)
{
    EXPECT_EQ(escapingUnbalancedBraces(u("The {DNA} of {E. coli}")), u("The {DNA} of {E. coli}"));
    // The first brace closes nothing and the second is never closed, so both become commands; the
    // pair around d matches and stays.
    EXPECT_EQ(escapingUnbalancedBraces(u("a } b { c {d}")), u("a {\\textbraceright} b {\\textbraceleft} c {d}"));
    // Equal numbers of opening and closing braces are not enough: here the closing one comes
    // first, so neither has a partner.
    EXPECT_EQ(escapingUnbalancedBraces(u("}{")), u("{\\textbraceright}{\\textbraceleft}"));
    // fieldLine does the escaping itself. A lone brace left in the value would make a reader look
    // for the end of the field far beyond this line.
    EXPECT_EQ(fieldLine(u("note"), u("set {x"), 1), u("note = {set {\\textbraceleft}x},\n"));
}

class Cutting : public testing::TestWithParam<std::pair<const char*, const char*>> { };

TEST_P(Cutting, CutsWhereGroupsAreClosedAndNoCommandIsSplit)
{
    // The limit of 10 counts the value without the three dots, so a cut result can be up to 13
    // characters long.
    EXPECT_EQ(cuttingValue(u(GetParam().first), 10), u(GetParam().second));
}

// In "abcd {efghij} k" the tenth character lies inside the group, so the cut moves back before it
// and drops the space too. The two backslashes in "abcdefgh\\\\x" are characters 9 and 10 and stay
// together, while "abcdefghi\\&x" would be split after its backslash and loses the whole command.
// A value that is one long group leaves nothing but the dots.
INSTANTIATE_TEST_SUITE_P(ZRBibTeXWriter, Cutting,
    testing::Values(std::pair{"short", "short"}, std::pair{"0123456789", "0123456789"},
        std::pair{"0123456789abc", "0123456789..."}, std::pair{"0123 56789abc", "0123 56789..."},
        std::pair{"abcd {efghij} k", "abcd..."}, std::pair{"ab {\\'e}{\\'e}xyz", "ab {\\'e}..."},
        std::pair{"abcde \\alpha x", "abcde..."}, std::pair{"abcdefghi\\&x", "abcdefghi..."},
        std::pair{"abcdefgh\\\\x", "abcdefgh\\\\..."}, std::pair{"{abcdefghijklm}", "..."}));

TEST(ZRBibTeXWriter, LongValuesAreCutOnlyBelowTheCompleteDepth)
{
    // The 4740 letters place the second accent group at characters 4748 to 4752, across the limit.
    // Another length would move the limit off the group and test something else.
    const QString abstract = QString(4740, QLatin1Char('a')) + u(" {\\'e}t{\\'e} and more words");
    const QString cut = fieldLine(u("abstract"), abstract, 1);
    // The limit falls inside the second accent group: the cut comes before it.
    EXPECT_EQ(cut, u("abstract = {") + QString(4740, QLatin1Char('a')) + u(" {\\'e}t...},\n"));
    EXPECT_EQ(fieldLine(u("abstract"), abstract, 2), u("abstract = {") + abstract + u("},\n"));
}

TEST(ZRBibTeXWriter, EntriesDropTheLastCommaAndEmptyValues)
{
    // The empty journal is dropped, month stays a bare macro and the uri is wrapped in a url
    // command. The title brings its own braces and gets the field's pair as well. The last line
    // that is written loses its comma, whichever field that is.
    EXPECT_EQ(entryText(0, u("Smith2001"),
                  {{u("author"), u("Smith, Anne")}, {u("title"), u("{A Title}")}, {u("journal"), QString()},
                      {u("month"), u("mar")}, {u("uri"), u("tomely://publication/1")}},
                  1),
        u("@article{Smith2001,\nauthor = {Smith, Anne},\ntitle = {{A Title}},\nmonth = mar,\n"
          "uri = {\\url{tomely://publication/1}}\n}\n\n"));
    // Readers refuse an entry without fields, and some lose the next one.
    EXPECT_EQ(entryText(16, u("empty"), {{u("title"), QString()}, {u("year"), QString()}}, 1),
        u("@misc{empty,\ntitle = {}\n}\n\n"));
    EXPECT_EQ(entryText(16, u("none"), {}, 7), u("@misc{none,\ntitle = {}\n}\n\n"));
}

TEST(ZRBibTeXWriter, HeaderNamesTheDay)
{
    // A fixed UTC time keeps the expected day independent of the clock and time zone of the
    // machine.
    const QDateTime date(QDate(2013, 1, 2), QTime(10, 0), Qt::UTC);
    EXPECT_EQ(headerForDate(date), u("%% Created using Tomely on Wed, 02 Jan 2013.\n%% https://tomely.app\n\n"));
}

} // namespace
