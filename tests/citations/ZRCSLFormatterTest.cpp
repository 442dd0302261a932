// The formatter: numbering and positions, sorting, the collapse modes,
// joining items into a citation, punctuation in quotes, and the bibliography
// with its paragraph settings.
#include "ZRFoundation/citations/ZRCSLFormatter.h"
#include "tests/citations/CSLTestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace csltest;

namespace {

// Books "A" to "F" by different authors, and the same by one author in one year.
QJsonObject book(const QString& id, const QString& family = {}, int year = 2000)
{
    // With no family given, the author's name is made from the id, so book("A") is by AuthorA and
    // book("B") by AuthorB and their names never clash. Tests that need one author for several
    // books pass the family, for example book("B", "Smith", 2000). The year sits in an array
    // within an array because date-parts holds a list of dates, each a list of parts.
    return QJsonObject{{"id", id}, {"type", "book"}, {"title", QStringLiteral("Book %1").arg(id)},
        {"author",
            QJsonArray{QJsonObject{
                {"family", family.isEmpty() ? QStringLiteral("Author%1").arg(id) : family}, {"given", "Ann"}}}},
        {"issued", QJsonObject{{"date-parts", QJsonArray{QJsonArray{year}}}}}};
}

// Pairs a reference's data with the fields that belong to this one cite, such as locator, prefix
// and suffix. Without text, or with text that does not parse, Qt yields a null document whose
// object is empty. A slip in a test's JSON therefore shows up as a missing modifier, not as a
// parse error.
std::shared_ptr<const ZRCSLCitationItemSource> cite(const QJsonObject& item, const QString& citeJSON = {})
{
    return std::make_shared<ZRCSLJSONItem>(item, QJsonDocument::fromJson(citeJSON.toUtf8()).object());
}

// The outer list holds the citations, each inner list the cites of one citation. The same style is
// passed for both style arguments, so a test can define citation and bibliography in one style. No
// notes are passed; tests that need them call the overload with a list of note numbers themselves.
std::shared_ptr<ZRCSLFormatter> formatter(
    const std::shared_ptr<const ZRCSLDocument>& style, const QList<ZRCSLFormatter::SourceList>& citations)
{
    return ZRCSLFormatter::formatterWithCitations(citations, style, style);
}

// Gives the characters alone and drops the formatting. Tests where italics or superscripts matter
// compare htmlString() instead.
QString text(const ZRMutableStyledString& styled)
{
    return styled.string();
}

// Renders the citation number and nothing else, so tests of numbers, positions and collapsing do
// not depend on names, titles or dates. Some tests put it into a larger style through %1.
const QString numberLayout = QStringLiteral("<text variable=\"citation-number\"/>");

} // namespace

// Numbers follow the order of first citation: A is 1, and B, first cited in the third citation, is
// 2. Without a list of notes, a citation's place counted from 1 serves as its note number, which
// is why B's first note is 3.
TEST(ZRCSLFormatter, NumbersReferencesAndGivesPositions)
{
    const QJsonObject a = book("A");
    const QJsonObject b = book("B");
    const auto run = formatter(layoutStyle(numberLayout),
        {{cite(a)}, {cite(a)}, {cite(b), cite(a)}, {cite(a, QStringLiteral(R"({"locator": "5"})"))}});
    const QList<ZRCSLFormatter::ItemList>& citations = run->citations();
    // Citation and index count from 0, since they address the lists, while number and note count
    // from 1.
    struct Expected {
        qsizetype citation;
        qsizetype index;
        qint32 position;
        quint64 number;
        quint64 note;
    };
    // In the third citation A follows B, so the cite directly before it is another reference and A
    // is merely subsequent. Its number and first note stay those of its first occurrence, 1 and 1.
    const std::vector<Expected> expected = {
        {0, 0, ZRCSLPositionFirst, 1, 1},
        {1, 0, ZRCSLPositionIbid, 1, 1},
        {2, 0, ZRCSLPositionFirst, 2, 3},
        {2, 1, ZRCSLPositionSubsequent, 1, 1},
        // The citation before holds two cites: ibid could point to either.
        {3, 0, ZRCSLPositionSubsequent, 1, 1},
    };
    for (const Expected& e : expected) {
        const auto& item = citations.at(e.citation).at(e.index);
        EXPECT_EQ(item->position(), e.position) << e.citation << "." << e.index;
        EXPECT_EQ(item->citationNumber(), e.number) << e.citation << "." << e.index;
        EXPECT_EQ(item->firstReferenceNoteNumber(), e.note) << e.citation << "." << e.index;
        EXPECT_EQ(item->indexInCitation(), quint64(e.index));
    }
    // The next check reads entry 1, so a wrong size has to end the test here. The five cites name
    // only two references and give two entries.
    ASSERT_EQ(run->bibliography().size(), 2);
    // Compares the items themselves and not their contents: the entry for B is the same object as
    // B's first occurrence in the citations.
    EXPECT_EQ(run->bibliography().at(1), citations.at(2).at(0));
}

// Of the four cites, 7 and "7" share number 1, while the cites without id take 2 and 3 in the
// order they occur. That leaves three references for the bibliography.
TEST(ZRCSLFormatter, GroupsOccurrencesByTheirReferencesIdentifier)
{
    // A number and a text of the same digits name one reference; cites
    // without identifier are a reference each.
    QJsonObject number = book("A");
    // Inserted as a JSON number, while the other book gets the same digit as a JSON string. The
    // titles and authors differ, so only the id can bring the two together.
    number.insert("id", 7);
    QJsonObject text = book("B");
    text.insert("id", "7");
    QJsonObject anonymous = book("C");
    anonymous.remove("id");
    const auto run
        = formatter(layoutStyle(numberLayout), {{cite(number), cite(anonymous)}, {cite(text), cite(anonymous)}});
    const QList<ZRCSLFormatter::ItemList>& citations = run->citations();
    EXPECT_EQ(run->bibliography().size(), 3);
    EXPECT_EQ(citations.at(1).at(0)->citationNumber(), 1u);
    // Not ibid, although the reference is the same: the citation before holds two cites.
    EXPECT_EQ(citations.at(1).at(0)->position(), ZRCSLPositionSubsequent);
    const ZRCSLCitationItem& first = *citations.at(0).at(1);
    const ZRCSLCitationItem& second = *citations.at(1).at(1);
    EXPECT_EQ(first.citationNumber(), 2u);
    EXPECT_EQ(second.citationNumber(), 3u);
    EXPECT_EQ(ZRCSLFormatter::referenceKeyForItem(*citations.at(0).at(0)), QStringLiteral("7"));
    // Both cites are built from the same JSON object, so the keys cannot come from the item's data
    // alone. Equal keys would merge the two into one reference.
    EXPECT_NE(ZRCSLFormatter::referenceKeyForItem(first), ZRCSLFormatter::referenceKeyForItem(second));
}

// Ibid sends the reader to the cite just before, so it needs one unambiguous cite there with the
// same reference. Locators then decide between plain ibid, ibid with locator and subsequent.
TEST(ZRCSLFormatter, GivesIbidOnlyWhereItPointsToTheOneCiteBefore)
{
    const QJsonObject a = book("A");
    const QJsonObject b = book("B");
    const QString page5 = QStringLiteral(R"({"locator": "5"})");
    const QString page6 = QStringLiteral(R"({"locator": "6"})");
    struct Case {
        const char* what;
        QList<ZRCSLFormatter::SourceList> citations;
        qint32 position; // of the last cite
    };
    // The locator cases form a small table of before and now. None then 5, or 5 then 6, gives ibid
    // with locator; 5 then 5 gives plain ibid. With 5 then none the result is subsequent, because
    // a bare ibid would be read as page 5 again.
    const std::vector<Case> cases = {
        {"after a citation of this reference alone", {{cite(a)}, {cite(a)}}, ZRCSLPositionIbid},
        {"after a citation of two cites", {{cite(a), cite(b)}, {cite(b)}}, ZRCSLPositionSubsequent},
        {"after the same reference in its citation", {{cite(b), cite(a), cite(a)}}, ZRCSLPositionIbid},
        {"with a locator", {{cite(a)}, {cite(a, page5)}}, ZRCSLPositionIbidWithLocator},
        {"with another locator", {{cite(a, page5)}, {cite(a, page6)}}, ZRCSLPositionIbidWithLocator},
        {"with the same locator", {{cite(a, page5)}, {cite(a, page5)}}, ZRCSLPositionIbid},
        {"without the locator the cite before had", {{cite(a, page5)}, {cite(a)}}, ZRCSLPositionSubsequent},
    };
    for (const Case& c : cases) {
        const auto run = formatter(layoutStyle(numberLayout), c.citations);
        // Reads the last cite of the last citation, so a new case must end with a citation that is
        // not empty. The cites before it only set the scene.
        EXPECT_EQ(run->citations().last().last()->position(), c.position) << c.what;
    }
}

// Several citations can share one note, and then they count as one when it is decided whether ibid
// is clear. The notes list runs parallel to the citations, one number for each.
TEST(ZRCSLFormatter, TakesTheCitationsOfOneNoteTogether)
{
    const QJsonObject a = book("A");
    const QJsonObject b = book("B");
    struct Case {
        const char* what;
        QList<ZRCSLFormatter::SourceList> citations;
        QList<quint64> notes;
        qint32 position; // of the last cite
        quint64 firstNote; // of the last cite's reference
    };
    // With notes 1, 1, 2, note 1 holds both B and A, so the A in note 2 is only subsequent. With
    // 1, 2, 2, the second A follows the first within note 2 and is ibid. Zero marks a citation in
    // the text: with 0, 3, 0 the B in note 3 does not come between the two cites of A. With 4, 7,
    // 9, 12 the first note of A is 7, the number given and not its place in the list.
    const std::vector<Case> cases = {
        {"after a note of two citations", {{cite(b)}, {cite(a)}, {cite(a)}}, {1, 1, 2}, ZRCSLPositionSubsequent, 1},
        {"after the same reference in its note", {{cite(b)}, {cite(a)}, {cite(a)}}, {1, 2, 2}, ZRCSLPositionIbid, 2},
        {"in the text after a note between", {{cite(a)}, {cite(b)}, {cite(a)}}, {0, 3, 0}, ZRCSLPositionIbid, 0},
        {"numbered by its notes", {{cite(b)}, {cite(a)}, {cite(b)}, {cite(a)}}, {4, 7, 9, 12},
            ZRCSLPositionSubsequent, 7},
    };
    for (const Case& c : cases) {
        // Calls the overload with note numbers directly, since the helper above has no parameter
        // for them.
        const auto run = ZRCSLFormatter::formatterWithCitations(
            c.citations, c.notes, layoutStyle(numberLayout), layoutStyle(numberLayout));
        const auto& last = run->citations().last().last();
        EXPECT_EQ(last->position(), c.position) << c.what;
        EXPECT_EQ(last->firstReferenceNoteNumber(), c.firstNote) << c.what;
    }
}

// Without citations the formatter still holds one citation, which is empty, so asking for the
// current citation stays valid. The layout has a prefix and a suffix to show that they are left
// out too: the result is empty and not "()".
TEST(ZRCSLFormatter, AnswersAnEmptyTextWithoutCitations)
{
    const auto run = formatter(layoutStyle(numberLayout, {}, QStringLiteral("prefix=\"(\" suffix=\")\"")), {});
    // The next line takes the first citation, which would be out of range in an empty list.
    ASSERT_EQ(run->citations().size(), 1);
    EXPECT_TRUE(run->citations().first().isEmpty());
    EXPECT_TRUE(run->citationString().isEmpty());
    EXPECT_TRUE(run->bibliographyString().isEmpty());
}

TEST(ZRCSLFormatter, JoinsItemsWithTheLayoutsAffixesAndDelimiter)
{
    const auto layout = layoutStyle(
        QStringLiteral("<text variable=\"title\"/>"), {}, QStringLiteral("prefix=\"(\" suffix=\")\" delimiter=\"; \""));
    // The prefix "see" has no space at its end, yet the result reads "see Book B": the formatter
    // adds the space between a cite's prefix and its text.
    const auto run = formatter(layout, {{cite(book("A")), cite(book("B"), QStringLiteral(R"({"prefix": "see"})"))}});
    EXPECT_EQ(text(run->citationString()), QStringLiteral("(Book A; see Book B)"));
    // An item's output that already ends with the delimiter gets no second one,
    // and a trailing delimiter goes before the suffix.
    const auto ending = layoutStyle(QStringLiteral("<text variable=\"title\" suffix=\"; \"/>"), {},
        QStringLiteral("prefix=\"(\" suffix=\")\" delimiter=\"; \""));
    // Each item renders with its own "; " at the end, so plain joining would give "(Book A; ; Book
    // B; )". The delimiter appears once between the items and is gone before the closing bracket.
    EXPECT_EQ(text(formatter(ending, {{cite(book("A")), cite(book("B"))}})->citationString()),
        QStringLiteral("(Book A; Book B)"));
}

// A cite's prefix or suffix may bring the punctuation that separates it from its neighbour. The
// layout's "; " then gives way, or the result would read "Book A; , cited in Book B".
TEST(ZRCSLFormatter, LetsACitesOwnPunctuationTakeTheLayoutDelimitersPlace)
{
    const auto layout = layoutStyle(
        QStringLiteral("<text variable=\"title\"/>"), {}, QStringLiteral("prefix=\"(\" suffix=\")\" delimiter=\"; \""));
    struct Case {
        const char* what;
        QString first;
        QString second;
        QString expected;
    };
    // Start and end are treated differently. A period that starts a prefix replaces the delimiter,
    // but one that ends a suffix does not, since it may close an abbreviation: " ff." gives "ff.;
    // Book B". After the suffix " is one source," only the semicolon goes and its space stays, or
    // the comma would touch "Book B".
    const std::vector<Case> cases = {
        {"a prefix starting with a comma", "", R"({"prefix": ", cited in "})", "(Book A, cited in Book B)"},
        {"a prefix starting with a period", "", R"({"prefix": ". See also "})", "(Book A. See also Book B)"},
        {"a suffix ending with a comma keeps the spaces", R"({"suffix": " is one source,"})", "",
            "(Book A is one source, Book B)"},
        {"a prefix of words keeps the delimiter", "", R"({"prefix": "see "})", "(Book A; see Book B)"},
        {"a suffix of words keeps the delimiter", R"({"suffix": " and more"})", "", "(Book A and more; Book B)"},
        {"a suffix ending in an abbreviation keeps the delimiter", R"({"suffix": " ff."})", "", "(Book A ff.; Book B)"},
    };
    for (const Case& c : cases) {
        const auto run = formatter(layout, {{cite(book("A"), c.first), cite(book("B"), c.second)}});
        EXPECT_EQ(text(run->citationString()).toStdString(), c.expected.toStdString()) << c.what;
    }
}

// Three or more numbers in a row become a range joined by an en dash, while two are written out.
// Gaps, and cites that carry something of their own, end a range.
TEST(ZRCSLFormatter, CollapsesCitationNumbersIntoRanges)
{
    const auto collapsing = style(QStringLiteral("<citation collapse=\"citation-number\"><sort><key "
                                                 "variable=\"citation-number\"/></sort><layout delimiter=\", \">%1"
                                                 "</layout></citation>")
                                      .arg(numberLayout));
    QList<QJsonObject> books;
    for (const char* id : {"A", "B", "C", "D", "E"})
        books.append(book(QString::fromLatin1(id)));
    struct Case {
        const char* what;
        // Places in the list of books, counted from 0. The printed numbers come from the order of
        // citing: 3, 1, 0, 2 cites D, B, A, C, which become 1, 2, 3, 4 and so the range 1–4.
        QList<int> cited;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"two stay apart", {0, 1}, "1, 2"},
        {"three", {0, 1, 2}, "1\u20133"},
        {"four", {3, 1, 0, 2}, "1\u20134"},
    };
    for (const Case& c : cases) {
        ZRCSLFormatter::SourceList sources;
        for (int index : c.cited)
            sources.append(cite(books.at(index)));
        EXPECT_EQ(text(formatter(collapsing, {sources})->citationString()), c.expected) << c.what;
    }
    // The first citation numbers the books 1 to 5; the second cites 1, 2, 3
    // and 5.
    const auto run = formatter(collapsing,
        {{cite(books.at(0)), cite(books.at(1)), cite(books.at(2)), cite(books.at(3)), cite(books.at(4))},
            {cite(books.at(0)), cite(books.at(1)), cite(books.at(2)), cite(books.at(4))}});
    // Index 1 is the second citation. Its numbers keep what the first citation assigned, so the
    // last book is 5 and not 4; the gap keeps it out of the range.
    EXPECT_EQ(text(run->citationStringForCitationIndex(1)), QStringLiteral("1\u20133, 5"));
    // A cite with a locator, prefix or suffix is no part of a range: a range
    // would drop what it adds.
    const auto located = style(QStringLiteral("<citation collapse=\"citation-number\"><layout delimiter=\", \">"
                                              "<group delimiter=\" \">%1<text variable=\"locator\"/></group>"
                                              "</layout></citation>")
                                   .arg(numberLayout));
    // The second of four cites carries the modifier. What is left on its sides is 1 alone and the
    // pair 3, 4, too short for a range, so no number collapses.
    const std::vector<std::pair<QString, QString>> modifiers = {
        {R"({"locator": "23"})", "1, 2 23, 3, 4"},
        {R"({"prefix": "see "})", "1, see 2, 3, 4"},
        {R"({"suffix": " ff."})", "1, 2 ff., 3, 4"},
    };
    for (const auto& [modifier, expected] : modifiers) {
        const auto modified = formatter(located,
            {{cite(books.at(0)), cite(books.at(1), modifier), cite(books.at(2)), cite(books.at(3))}});
        EXPECT_EQ(text(modified->citationString()), expected) << modifier.toStdString();
    }
    // With the locator on the last cite, the three before it still form a range. The modified cite
    // only ends the range and does not stop the collapsing of the whole citation.
    const auto after = formatter(located,
        {{cite(books.at(0)), cite(books.at(1)), cite(books.at(2)), cite(books.at(3), R"({"locator": "9"})")}});
    EXPECT_EQ(text(after->citationString()), QStringLiteral("1\u20133, 4 9"));
}

// Smith's three books of 2000 need the suffixes a, b and c; the book of 2001 is alone in its year
// and gets none. The collapse modes differ in how much of the repeated text they drop: the name,
// the name and the year, or also the suffixes inside a range.
TEST(ZRCSLFormatter, CollapsesYearsAndYearSuffixes)
{
    const QString macros = QStringLiteral("<macro name=\"author\"><names variable=\"author\"><name form=\"short\"/>"
                                          "</names></macro><macro name=\"year\"><date variable=\"issued\">"
                                          "<date-part name=\"year\"/></date></macro>");
    // Takes the attributes of the citation element as text, so one style serves each collapse
    // mode. Both values go into one arg() call, which fills the places in a single pass and does
    // not search the inserted text for further place marks.
    auto collapseStyle = [&macros](const QString& attributes) {
        return style(QStringLiteral("%1<citation disambiguate-add-year-suffix=\"true\" %2><layout prefix=\"(\" "
                                    "suffix=\")\" delimiter=\"; \"><group delimiter=\" \"><text macro=\"author\"/>"
                                    "<text macro=\"year\"/></group></layout></citation>")
                         .arg(macros, attributes));
    };
    const QJsonObject a = book("A", "Smith", 2000);
    const QJsonObject b = book("B", "Smith", 2000);
    const QJsonObject c = book("C", "Smith", 2000);
    const QJsonObject d = book("D", "Smith", 2001);
    const QJsonObject e = book("E", "Jones", 2001);
    struct Case {
        const char* what;
        QString attributes;
        QString expected;
    };
    // The cites of one author's group are joined by the cite-group
    // delimiter, ", " unless the style sets one; year suffixes by the
    // year-suffix delimiter, the layout's unless the style sets one.
    const std::vector<Case> cases = {
        {"year", "collapse=\"year\"", "(Smith 2000a, 2000b, 2000c, 2001; Jones 2001)"},
        {"year suffix", "collapse=\"year-suffix\"", "(Smith 2000a; b; c, 2001; Jones 2001)"},
        {"year-suffix delimiter", "collapse=\"year-suffix\" year-suffix-delimiter=\",\"",
            "(Smith 2000a,b,c, 2001; Jones 2001)"},
        {"after-collapse delimiter", "collapse=\"year\" after-collapse-delimiter=\" | \"",
            "(Smith 2000a, 2000b, 2000c, 2001 | Jones 2001)"},
        {"ranged year suffix", "collapse=\"year-suffix-ranged\"", "(Smith 2000a\u2013c, 2001; Jones 2001)"},
        {"no collapse", "", "(Smith 2000a; Smith 2000b; Smith 2000c; Smith 2001; Jones 2001)"},
    };
    for (const Case& testCase : cases) {
        const auto run = formatter(collapseStyle(testCase.attributes), {{cite(a), cite(b), cite(c), cite(d), cite(e)}});
        EXPECT_EQ(text(run->citationString()), testCase.expected) << testCase.what;
    }
}

TEST(ZRCSLFormatter, MovesPunctuationInsideClosingQuotes)
{
    struct Case {
        const char* what;
        QString suffix;
        QString expected;
    };
    // United States English puts punctuation in quotes.
    for (const Case& c : std::vector<Case>{{"period", ".", "\u201CBook A.\u201Dx"},
             {"comma", ",", "\u201CBook A,\u201Dx"}, {"colon stays", ":", "\u201CBook A\u201D:x"},
             // Other marks belong to the sentence around the quotation.
             {"semicolon stays", ";", "\u201CBook A\u201D;x"}, {"question mark stays", "?", "\u201CBook A\u201D?x"},
             {"exclamation mark stays", "!", "\u201CBook A\u201D!x"}}) {
        const auto layout
            = layoutStyle(QStringLiteral("<text variable=\"title\" quotes=\"true\" suffix=\"%1\"/><text value=\"x\"/>")
                              .arg(c.suffix));
        EXPECT_EQ(text(formatter(layout, {{cite(book("A"))}})->citationString()), c.expected) << c.what;
    }
    // With no punctuation after the title there is nothing to move, and the closing quote must
    // stay the last character.
    const auto last = layoutStyle(QStringLiteral("<text variable=\"title\" quotes=\"true\"/>"));
    EXPECT_EQ(text(formatter(last, {{cite(book("A"))}})->citationString()), QStringLiteral("\u201CBook A\u201D"));
}

// Where an inner quotation ends together with the outer one, the period passes both closing marks:
// ‘The One.’” and not ‘The One’.”
TEST(ZRCSLFormatter, MovesPunctuationInsideEveryQuotationThatClosesThere)
{
    struct Case {
        const char* what;
        QString title;
        QString layout;
        QString expected; // HTML
    };
    const QString suffixed = QStringLiteral("<text variable=\"title\" quotes=\"true\" suffix=\".\"/>");
    // The apostrophe of "students’" is the same character as a closing single quote but closes no
    // quotation, so the period stays after it. In the italic case the prefix ". " is split: the
    // period moves into the italic quotation and the space remains outside the formatting.
    const std::vector<Case> cases = {
        {"an inner quotation closing with the outer one", "This is 'The One'", suffixed,
            "\u201CThis is \u2018The One.\u2019\u201D"},
        {"an apostrophe before the closing quote", "Of the students\u2019", suffixed,
            "\u201COf the students\u2019.\u201D"},
        {"an inner quotation closed before", "The 'One' and others", suffixed,
            "\u201CThe \u2018One\u2019 and others.\u201D"},
        // The mark stands inside the quote, so in the quote's formatting.
        {"an italic quotation", "Book A",
            "<group font-style=\"italic\"><text variable=\"title\" quotes=\"true\"/></group>"
            "<text value=\"x\" prefix=\". \"/>",
            "<i>\u201CBook A.\u201D</i> x"},
    };
    for (const Case& c : cases) {
        QJsonObject titled = book("A");
        titled.insert("title", c.title);
        // Compares HTML because the place of the mark relative to the italic run is part of what
        // is tested; plain text would not show it.
        EXPECT_EQ(formatter(layoutStyle(c.layout), {{cite(titled)}})->citationString().htmlString(), c.expected)
            << c.what;
    }
}

// Titles may hold superscripts as single characters and guillemets with ordinary spaces. The
// output uses normal letters in superscript formatting, and spaces at which a line cannot break.
TEST(ZRCSLFormatter, SetsSuperscriptCharactersAndGuillemetsAsTypeset)
{
    struct Case {
        const char* what;
        QString title;
        QString expected; // HTML
    };
    // Neighbouring superscript characters share one run: "1ʳᵉ" becomes 1<sup>re</sup> and not two
    // tags. One character may also become two letters, as ™ does, so the text can grow. Ordinary
    // spaces inside guillemets turn into U+202F, while a U+00A0 that is already there is kept, as
    // it does not break either.
    const std::vector<Case> cases = {
        {"superscript letters and digits", "N\u1D52 5, 1\u02B3\u1D49, x\u00B2", "N<sup>o</sup> 5, 1<sup>re</sup>, x<sup>2</sup>"},
        {"a superscript of two letters", "Brand\u2122", "Brand<sup>TM</sup>"},
        {"a modifier letter without a decomposition", "\u02C0a", "<sup>\u0294</sup>a"},
        {"breaking spaces inside guillemets", "His \u00AB Anonymous \u00BB Life",
            "His \u00AB\u202FAnonymous\u202F\u00BB Life"},
        {"a no-break space inside guillemets stays", "\u00AB\u00A0Oui\u00A0\u00BB", "\u00AB\u00A0Oui\u00A0\u00BB"},
        {"only the spaces next to the marks change", "one two \u00AB three four \u00BB five",
            "one two \u00AB\u202Fthree four\u202F\u00BB five"},
    };
    const auto layout = layoutStyle(QStringLiteral("<text variable=\"title\"/>"));
    for (const Case& c : cases) {
        QJsonObject titled = book("A");
        titled.insert("title", c.title);
        EXPECT_EQ(formatter(layout, {{cite(titled)}})->citationString().htmlString(), c.expected) << c.what;
    }
}

// The same rule as with brackets around the citation, here in a layout that has only a delimiter.
// An opening bracket is no separating punctuation, so "[2] " keeps the "; " before it.
TEST(ZRCSLFormatter, LetsACitesOwnPunctuationStandForTheDelimiter)
{
    const auto joined
        = layoutStyle(QStringLiteral("<text variable=\"title\"/>"), {}, QStringLiteral("delimiter=\"; \""));
    struct Case {
        const char* what;
        QString first; // the cites' own fields (JSON)
        QString second;
        QString expected;
    };
    // An empty pair of braces gives a null string, which leaves the cite without fields of its
    // own. The first case shows the plain delimiter that the other cases are measured against.
    const std::vector<Case> cases = {
        {"no affixes", {}, {}, "Book A; Book B"},
        {"a prefix that starts with a comma", {}, R"({"prefix": ", cited in "})", "Book A, cited in Book B"},
        {"a prefix that starts with a bracket", {}, R"({"prefix": "[2] "})", "Book A; [2] Book B"},
        {"a prefix that starts with a word", {}, R"({"prefix": "see "})", "Book A; see Book B"},
        {"a suffix that ends in a comma", R"({"suffix": " is one source,"})", {}, "Book A is one source, Book B"},
        {"a suffix that ends in a word", R"({"suffix": " here"})", {}, "Book A here; Book B"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(formatter(joined, {{cite(book("A"), c.first), cite(book("B"), c.second)}})->citationString()),
            c.expected)
            << c.what;
    }
}

// The layout prints only the note, so a book without one has an empty entry. These entries show
// how lines are joined and which white space is trimmed.
TEST(ZRCSLFormatter, JoinsBibliographyEntriesByLines)
{
    const auto entries
        = style(QStringLiteral("<citation><layout><text variable=\"title\"/></layout></citation>"
                               "<bibliography><layout><text variable=\"note\"/></layout></bibliography>"));
    QJsonObject a = book("A");
    a.insert("note", "first");
    QJsonObject c = book("C");
    c.insert("note", "third");
    // Book B has no note. Between two entries its empty line stays, which gives two line feeds in
    // a row.
    EXPECT_EQ(text(formatter(entries, {{cite(a), cite(book("B")), cite(c)}})->bibliographyString()),
        QStringLiteral("first\n\nthird"));
    // Here the empty entry comes first and leaves no line feed at the start.
    EXPECT_EQ(text(formatter(entries, {{cite(book("B")), cite(a)}})->bibliographyString()), QStringLiteral("first"));
    // A suffix's space at the end of an entry is dropped, not one inside it.
    const auto spaced = style(QStringLiteral("<citation><layout><text variable=\"title\"/></layout></citation>"
                                             "<bibliography><layout><text variable=\"title\" suffix=\". \"/>"
                                             "<text variable=\"note\" suffix=\". \"/></layout></bibliography>"));
    // Book A renders as "Book A. first. " and loses only its last space. Book B has no note, so
    // its entry ends with the space after the title, and that is dropped as well.
    EXPECT_EQ(text(formatter(spaced, {{cite(a), cite(book("B"))}})->bibliographyString()),
        QStringLiteral("Book A. first.\nBook B."));
    // Support depends on whether the style has a bibliography element, not on what is cited: the
    // same cite gives true with one style and false with the other.
    EXPECT_TRUE(formatter(entries, {{cite(a)}})->supportsBibliography());
    EXPECT_FALSE(
        formatter(style(QStringLiteral("<citation><layout/></citation>")), {{cite(a)}})->supportsBibliography());
}

TEST(ZRCSLFormatter, FinishesEveryBibliographyEntry)
{
    // Every entry, not only the last, takes its punctuation into its quotes,
    // and keeps its styles, which end at each line feed.
    const auto quoted
        = style(QStringLiteral("<citation><layout><text variable=\"title\"/></layout></citation>"
                               "<bibliography><layout><text variable=\"title\" quotes=\"true\" suffix=\".\"/>"
                               "<text value=\"x\" font-style=\"italic\" prefix=\" \"/></layout></bibliography>"));
    const auto run = formatter(quoted, {{cite(book("A")), cite(book("B")), cite(book("C"))}});
    const ZRMutableStyledString bibliography = run->bibliographyString();
    EXPECT_EQ(bibliography.htmlString(),
        QStringLiteral("\u201CBook A.\u201D <i>x</i>\n\u201CBook B.\u201D <i>x</i>\n\u201CBook C.\u201D <i>x</i>"));
    // Each entry has a plain part and an italic "x", so three entries make six runs. The indexes
    // used below need that many.
    ASSERT_EQ(bibliography.runs().size(), 6);
    // The first entry has 11 characters: nine for the quoted title, a space and the "x". Run 2
    // therefore starts at 11, on the line feed, and also covers the second quoted title and its
    // space: 1 + 9 + 1 = 11. The italic of the first "x" must not spread over the line feed.
    EXPECT_EQ(bibliography.runs().at(2).location, 11);
    EXPECT_EQ(bibliography.runs().at(2).length, 11);
    // Runs 1 and 5 are the "x" of the first and the last entry. Equal styles show that later
    // entries keep their formatting when they are joined.
    EXPECT_EQ(bibliography.runs().at(1).styles, bibliography.runs().at(5).styles);
}

TEST(ZRCSLFormatter, SetsTheBibliographysParagraphStyle)
{
    // Builds a bibliography whose first field is the given text with a space after it, followed by
    // the title. It returns the paragraph settings with the entries, since an aligned layout
    // changes both.
    auto paragraph = [](const QString& attributes, const QString& firstField) {
        const auto bibliography = style(QStringLiteral(
            "<citation><layout><text variable=\"title\"/></layout></citation><bibliography %1>"
            "<layout><text value=\"%2\" suffix=\" \"/><text variable=\"title\"/></layout></bibliography>")
                                            .arg(attributes, firstField));
        // The entries are rendered before the paragraph style is read. Keep this order: the last
        // check of this test shows that the settings depend on how the bibliography was rendered.
        const auto run = formatter(bibliography, {{cite(book("A")), cite(book("B"))}});
        const QString entries = run->bibliographyString().string();
        return std::make_pair(run->bibliographyParagraphStyle(), entries);
    };
    struct Case {
        const char* what;
        QString attributes;
        QString firstField;
        double headIndent;
        QList<double> tabStops;
        double lineSpacing;
        double paragraphSpacing;
    };
    // Alignment sets the head indent and a tab stop to the same value, so wrapped lines start
    // below the second field. The value grows with the first field, but not in proportion: 15 for
    // one character, 32 for four, 60 for ten. When hanging-indent is set as well, alignment wins,
    // and the indent is 60 and not 20. Doubled line spacing adds 12, and entry spacing of 0
    // removes the default 12.
    const std::vector<Case> cases = {
        {"defaults", "", "1", 0, {}, 0, 12},
        {"hanging indent", "hanging-indent=\"true\"", "1", 20, {}, 0, 12},
        {"aligned, one character", "second-field-align=\"flush\"", "1", 15, {15}, 0, 12},
        {"aligned, four characters", "second-field-align=\"margin\"", "[12]", 32, {32}, 0, 12},
        {"aligned, ten characters", "second-field-align=\"flush\" hanging-indent=\"true\"", "0123456789", 60, {60}, 0,
            12},
        {"line spacing", "line-spacing=\"2\"", "1", 0, {}, 12, 12},
        {"no entry spacing", "entry-spacing=\"0\"", "1", 0, {}, 0, 0},
    };
    for (const Case& c : cases) {
        // Inside the loop the name style stands for the paragraph settings and hides the helper
        // function of that name. The lambda is not affected, as it was defined outside.
        const auto [style, entries] = paragraph(c.attributes, c.firstField);
        EXPECT_EQ(style.headIndent, c.headIndent) << c.what;
        EXPECT_EQ(style.tabStops, c.tabStops) << c.what;
        EXPECT_EQ(style.lineSpacing, c.lineSpacing) << c.what;
        EXPECT_EQ(style.paragraphSpacing, c.paragraphSpacing) << c.what;
        // The space after the first field became the tab.
        EXPECT_EQ(entries.contains(u'\t'), !c.tabStops.isEmpty()) << c.what;
        // Only aligned entries have a tab. It must follow the first field directly, with the space
        // replaced and not kept beside it.
        if (!c.tabStops.isEmpty()) {
            EXPECT_TRUE(entries.startsWith(c.firstField + u'\t')) << c.what;
        }
    }
    // Without paragraph attributes: no tab, the default paragraph.
    const auto aligned = style(QStringLiteral(
        "<citation><layout/></citation><bibliography second-field-align=\"flush\"><layout><text value=\"1\" "
        "suffix=\" \"/><text variable=\"title\"/></layout></bibliography>"));
    const auto run = formatter(aligned, {{cite(book("A"))}});
    // The style asks for alignment, but false switches the paragraph layout off, so the space
    // after "1" stays a space.
    EXPECT_EQ(run->bibliographyStringWithParagraphStyle(false).string(), QStringLiteral("1 Book A"));
    // The same alignment gave an indent of 15 in the loop above. After rendering without paragraph
    // settings it is the default again.
    EXPECT_EQ(run->bibliographyParagraphStyle(), ZRCSLParagraphStyle());
}

// Citation numbers refer to places in the sorted bibliography, so they are known only after
// sorting. Each occurrence must then take the new number, also in citations that were numbered
// before.
TEST(ZRCSLFormatter, SortsTheBibliographyAndRenumbersEveryOccurrence)
{
    const auto sorted = style(QStringLiteral(
        "<citation><sort><key variable=\"citation-number\"/></sort><layout delimiter=\",\">%1</layout></citation>"
        "<bibliography><sort><key variable=\"title\" sort=\"descending\"/></sort><layout><text variable=\"title\"/>"
        "</layout></bibliography>")
                                  .arg(numberLayout));
    // The bibliography makes C 1, B 2 and A 3. The first citation cites A and C, thus 3 and 1, and
    // its own sort by number turns them into "1,3"; sorting by the old numbers would print "3,1".
    const auto run = formatter(sorted, {{cite(book("A")), cite(book("C"))}, {cite(book("B")), cite(book("A"))}});
    // In order of first citation A, C and B would be 1, 2 and 3; the
    // bibliography order (C, B, A) renumbers them.
    EXPECT_EQ(text(run->citationStringForCitationIndex(0)), QStringLiteral("1,3"));
    // B and A are 2 and 3. A has the same number here as in the first citation, because both
    // occurrences name the same reference.
    EXPECT_EQ(text(run->citationStringForCitationIndex(1)), QStringLiteral("2,3"));
    EXPECT_EQ(text(run->bibliographyString()), QStringLiteral("Book C\nBook B\nBook A"));

    // Without a bibliography sort the numbers stay in order of first citation.
    const auto unsorted = formatter(
        layoutStyle(numberLayout, {}, QStringLiteral("delimiter=\",\"")), {{cite(book("C")), cite(book("A"))}});
    EXPECT_EQ(text(unsorted->citationString()), QStringLiteral("1,2"));
}

TEST(ZRCSLFormatter, HandsTheStylesOptionsToEveryItem)
{
    // The second argument holds the attributes of the whole style. The citation and the
    // bibliography each override et-al-min, with 3 and 7 in place of 2, and inherit the other two.
    const auto options
        = style(QStringLiteral("<citation et-al-min=\"3\"><layout/></citation>"
                               "<bibliography et-al-min=\"7\" hanging-indent=\"true\"><layout/></bibliography>"),
            QStringLiteral("et-al-min=\"2\" et-al-use-first=\"1\" page-range-format=\"chicago\""));
    const auto run = formatter(options, {{cite(book("A"))}});
    // The parentheses around the expected map are needed: the preprocessor does not treat braces
    // as grouping and would split the macro's arguments at the commas inside them.
    EXPECT_EQ(run->inheritableCitationOptions(),
        (ZRCSLOptions{{"et-al-min", "3"}, {"et-al-use-first", "1"}, {"page-range-format", "chicago"}}));
    // The bibliography's hanging-indent is not in this map: it concerns the paragraph and is not
    // handed down to names or numbers.
    EXPECT_EQ(run->inheritableBibliographyOptions(),
        (ZRCSLOptions{{"et-al-min", "7"}, {"et-al-use-first", "1"}, {"page-range-format", "chicago"}}));
    EXPECT_EQ(run->citations().first().first()->citationOptions(), run->inheritableCitationOptions());
    EXPECT_EQ(run->citations().first().first()->bibliographyOptions(), run->inheritableBibliographyOptions());
}

namespace {

// Like book(), but with several authors in the given order and without a date. Tests that need a
// year add it themselves. An empty list of families gives an empty author array, not a missing
// one.
QJsonObject bookBy(const QString& id, const QStringList& families)
{
    QJsonArray authors;
    for (const QString& family : families)
        authors.append(QJsonObject{{"family", family}, {"given", "Ann"}});
    return QJsonObject{{"id", id}, {"type", "book"}, {"title", QStringLiteral("Book %1").arg(id)}, {"author", authors}};
}

} // namespace

// An entry is compared with the names of the entry before, not with its printed text. C is
// measured against Smith and Roe although B shows only dashes.
TEST(ZRCSLFormatter, SubstitutesNamesRepeatedFromTheEntryBefore)
{
    // Each entry against the one before it: the same two authors, the same
    // first author with another second, and the first author alone.
    const QList<ZRCSLFormatter::SourceList> citations = {{cite(bookBy("A", {"Smith", "Roe"})),
        cite(bookBy("B", {"Smith", "Roe"})), cite(bookBy("C", {"Smith", "Lee"})), cite(bookBy("D", {"Smith"}))}};
    struct Case {
        const char* rule;
        QString expected;
    };
    // For C the authors differ in the second name, so the complete rules change nothing and both
    // partial rules replace Smith. For B, complete-all prints one substitute for the whole list,
    // complete-each one for each name, and partial-first only one for the first name. Without a
    // rule the result equals complete-all.
    const std::vector<Case> cases = {
        {"", "Ann Smith and Ann Roe, Book A\n---, Book B\nAnn Smith and Ann Lee, Book C\nAnn Smith, Book D"},
        {"complete-all",
            "Ann Smith and Ann Roe, Book A\n---, Book B\nAnn Smith and Ann Lee, Book C\nAnn Smith, Book D"},
        {"complete-each",
            "Ann Smith and Ann Roe, Book A\n--- and ---, Book B\nAnn Smith and Ann Lee, Book C\nAnn Smith, Book D"},
        {"partial-each",
            "Ann Smith and Ann Roe, Book A\n--- and ---, Book B\n--- and Ann Lee, Book C\n---, Book D"},
        {"partial-first",
            "Ann Smith and Ann Roe, Book A\n--- and Ann Roe, Book B\n--- and Ann Lee, Book C\n---, Book D"},
    };
    for (const Case& c : cases) {
        // Tests the first character: for an empty string it is the terminating zero, and the
        // attribute is left out entirely. That checks the default and not an empty attribute
        // value.
        const QString rule = *c.rule ? QStringLiteral(" subsequent-author-substitute-rule=\"%1\"").arg(c.rule) : QString();
        const auto substituting = style(QStringLiteral(
            "<citation><layout><text variable=\"title\"/></layout></citation>"
            "<bibliography subsequent-author-substitute=\"---\"%1><layout><group delimiter=\", \">"
            "<names variable=\"author\"><name and=\"text\"/></names><text variable=\"title\"/>"
            "</group></layout></bibliography>")
                                            .arg(rule));
        EXPECT_EQ(text(formatter(substituting, citations)->bibliographyString()), c.expected) << c.rule;
    }
    // The dashes are the substitute's own: the period that follows does not
    // take them for punctuation it replaces.
    const auto dotted = style(QStringLiteral(
        "<citation><layout><text variable=\"title\"/></layout></citation>"
        "<bibliography subsequent-author-substitute=\"---\"><layout><group delimiter=\". \">"
        "<names variable=\"author\"><name/></names><text variable=\"title\"/></group></layout></bibliography>"));
    // The group's delimiter ". " follows the dashes, and its period must survive: "---. Book B"
    // and not "--- Book B".
    EXPECT_EQ(text(formatter(dotted, {{cite(bookBy("A", {"Smith"})), cite(bookBy("B", {"Smith"}))}})->bibliographyString()),
        QStringLiteral("Ann Smith. Book A\n---. Book B"));
    // What a substitute renders in the names' place compares as one text.
    const auto byTitle = style(QStringLiteral(
        "<citation><layout><names variable=\"author\"><name/><substitute><text variable=\"title\"/></substitute>"
        "</names></layout></citation>"
        "<bibliography subsequent-author-substitute=\"---\"><layout><group delimiter=\" \">"
        "<names variable=\"author\"><name/><substitute><text variable=\"title\"/></substitute></names>"
        "<text variable=\"note\"/></group></layout></bibliography>"));
    QJsonObject x = bookBy("X", {});
    // Without an author the names element falls back to its substitute, the title. Both entries
    // then start with the same text, "Book X".
    x.remove("author");
    x.insert("note", "1");
    // The copy keeps the title and gets another id, so it is a second reference with equal text in
    // the names' place. The notes tell the two entries apart.
    QJsonObject y = x;
    y.insert("id", "Y");
    y.insert("note", "2");
    const auto run = formatter(byTitle, {{cite(x), cite(y), cite(bookBy("Z", {"Smith"}))}});
    // The repeated title becomes the dashes as a name would. The third entry has an author and no
    // note, so neither a title nor a trailing delimiter appears.
    EXPECT_EQ(text(run->bibliographyString()), QStringLiteral("Book X 1\n--- 2\nAnn Smith"));
}

// A cite in a note can start a sentence, and then a term at its start needs a capital. Whether it
// does depends on the style's class and on how the cite's prefix ends.
TEST(ZRCSLFormatter, CapitalisesATermThatStartsANoteCite)
{
    const QString layout = QStringLiteral("<text term=\"ibid\"/>");
    // Builds a complete style document, because the class is an attribute of the root element.
    auto noteStyle = [&layout](const char* styleClass) {
        return document(QStringLiteral("<style xmlns=\"http://purl.org/net/xbiblio/csl\" class=\"%1\" version=\"1.0\">"
                                       "<citation><layout>%2</layout></citation></style>")
                            .arg(QLatin1String(styleClass), layout));
    };
    struct Case {
        const char* styleClass;
        QString cite;
        QString expected;
    };
    // The prefix "See " leaves the sentence open, so ibid stays small after it. "This has been
    // said. " closes one, and the term starts the next with a capital. An in-text style keeps the
    // term as written even without a prefix.
    const std::vector<Case> cases = {
        {"note", {}, "Ibid."},
        {"note", R"({"prefix": "See "})", "See ibid."},
        {"note", R"({"prefix": "This has been said. "})", "This has been said. Ibid."},
        {"in-text", {}, "ibid."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(formatter(noteStyle(c.styleClass), {{cite(book("A"), c.cite)}})->citationString()), c.expected)
            << c.styleClass << " " << c.cite.toStdString();
    }
    // Only at the start: a term after the cite's own text stays as written.
    const auto after = document(QStringLiteral(
        "<style xmlns=\"http://purl.org/net/xbiblio/csl\" class=\"note\" version=\"1.0\"><citation><layout>"
        "<text variable=\"title\" suffix=\". \"/><text term=\"ibid\"/></layout></citation></style>"));
    // The period after the title would end a sentence just as the prefix above does, but it comes
    // from the layout and not from the cite's prefix, so the term is left alone.
    EXPECT_EQ(text(formatter(after, {{cite(book("A"))}})->citationString()), QStringLiteral("Book A. ibid."));
}

// The title is rendered only where the short author name does not tell two references apart. Both
// Smith books need it; Brown does not.
TEST(ZRCSLFormatter, DisambiguateConditionHoldsForCitesThatStayAlike)
{
    const auto titled = style(QStringLiteral(
        "<macro name=\"who\"><names variable=\"author\"><name form=\"short\"/></names></macro>"
        "<citation><layout delimiter=\"; \"><group delimiter=\", \"><text macro=\"who\"/>"
        "<choose><if disambiguate=\"true\"><text variable=\"title\"/></if></choose></group></layout></citation>"
        "<bibliography><layout><group delimiter=\", \"><text macro=\"who\"/>"
        "<choose><if disambiguate=\"true\"><text variable=\"title\"/></if></choose></group></layout>"
        "</bibliography>"));
    const auto run = formatter(titled, {{cite(book("A", "Smith")), cite(book("B", "Smith"))}, {cite(book("C", "Brown"))},
                                           {cite(book("A", "Smith"))}});
    EXPECT_EQ(text(run->citationStringForCitationIndex(0)), QStringLiteral("Smith, Book A; Smith, Book B"));
    EXPECT_EQ(text(run->citationStringForCitationIndex(1)), QStringLiteral("Brown"));
    // This citation holds book A alone, yet the title is still there: likeness is judged over the
    // references of the whole document, not within one citation.
    EXPECT_EQ(text(run->citationStringForCitationIndex(2)), QStringLiteral("Smith, Book A"));
    // The condition gives the same answer in the bibliography, so an entry shows a title exactly
    // where its citations do.
    EXPECT_EQ(text(run->bibliographyString()), QStringLiteral("Smith, Book A\nSmith, Book B\nBrown"));
}

TEST(ZRCSLFormatter, MakesCitationLabelsOfAuthorsAndYear)
{
    const auto labelled = style(QStringLiteral("<citation disambiguate-add-year-suffix=\"true\">"
                                               "<layout delimiter=\"; \"><text variable=\"citation-label\"/></layout>"
                                               "</citation>"));
    // Takes the item by value, so the date goes into a copy and the caller's object stays as it
    // was.
    auto dated = [](QJsonObject item, int year) {
        item.insert("issued", QJsonObject{{"date-parts", QJsonArray{QJsonArray{year}}}});
        return item;
    };
    // A label in the item's own data takes precedence over one made from the author and the year.
    QJsonObject own = dated(bookBy("O", {"Smith"}), 1990);
    own.insert("citation-label", "Own");
    struct Case {
        QList<QJsonObject> items;
        QString expected;
    };
    // One author gives four letters (Asth), two give two each (RoNo), three give two, one and one
    // (RoNL), and more give the initials of the first four, so Ma is left out of RNLK. Two digits
    // of the year follow, with their leading zero: 1900 becomes 00. A year suffix comes after the
    // year and only on labels that clash, so Bron00 has none.
    const std::vector<Case> cases = {
        {{dated(bookBy("A", {"Asthma"}), 1900)}, "Asth00"},
        {{dated(bookBy("B", {"Roe", "Noakes"}), 1978)}, "RoNo78"},
        {{dated(bookBy("C", {"Roe", "Noakes", "Lee"}), 2001)}, "RoNL01"},
        {{dated(bookBy("D", {"Roe", "Noakes", "Lee", "Kim", "Ma"}), 2001)}, "RNLK01"},
        {{own}, "Own"},
        // Alike labels of different references get year suffixes.
        {{dated(bookBy("E", {"Aalto"}), 2002), dated(bookBy("F", {"Aalto"}), 2002), dated(bookBy("G", {"Bron"}), 2000)},
            "Aalt02a; Aalt02b; Bron00"},
    };
    for (const Case& c : cases) {
        ZRCSLFormatter::SourceList cites;
        for (const QJsonObject& item : c.items)
            cites.append(cite(item));
        EXPECT_EQ(text(formatter(labelled, {cites})->citationString()), c.expected);
    }
}

// Cites with the same names are brought together before they are joined, each group at the place
// of its first cite. Smith's book C moves up beside A, past the Jones book that was cited between
// them.
TEST(ZRCSLFormatter, GroupsCitesByTheirNamesBeforeCollapsing)
{
    const QList<ZRCSLFormatter::SourceList> citations
        = {{cite(book("A", "Smith", 2000)), cite(book("B", "Jones", 2001)), cite(book("C", "Smith", 2002)),
            cite(book("D", "Jones", 2003), QStringLiteral(R"({"locator": "5"})")), cite(book("E", "Jones", 2004))}};
    struct Case {
        const char* attributes;
        QString expected;
    };
    // Setting a cite-group delimiter groups the cites even without collapse; the names are then
    // repeated. A cite with a locator ends the run: after "2003 p. 5" comes the after-collapse
    // delimiter, or the layout's if none is set, in place of the group's. With collapsing the name
    // stays dropped, so the next cite is just "2004".
    const std::vector<Case> cases = {
        {R"(collapse="year")", "Smith 2000, 2002; Jones 2001, 2003 p. 5; 2004"},
        {R"(collapse="year" cite-group-delimiter=" ")", "Smith 2000 2002; Jones 2001 2003 p. 5; 2004"},
        {R"(cite-group-delimiter=" + ")", "Smith 2000 + Smith 2002; Jones 2001 + Jones 2003 p. 5; Jones 2004"},
        {R"(collapse="year" after-collapse-delimiter=" | ")", "Smith 2000, 2002 | Jones 2001, 2003 p. 5 | 2004"},
    };
    for (const Case& c : cases) {
        // The label and the locator print only for book D. The group skips empty parts, so the
        // other cites have no stray space after the year.
        const auto grouping = style(QStringLiteral("<citation %1><layout delimiter=\"; \"><group delimiter=\" \">"
                                                   "<names variable=\"author\"><name form=\"short\"/></names>"
                                                   "<date variable=\"issued\"><date-part name=\"year\"/></date>"
                                                   "<label variable=\"locator\" form=\"short\"/>"
                                                   "<text variable=\"locator\"/></group></layout></citation>")
                                        .arg(QLatin1String(c.attributes)));
        EXPECT_EQ(text(formatter(grouping, citations)->citationString()), c.expected) << c.attributes;
    }
}
