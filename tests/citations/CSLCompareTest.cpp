// The comparison tool's departures list: a difference counts as explained only
// when the rewrites of its style's entries make the two texts equal, and a
// difference of bibliography order only where our sort keys, so rewritten,
// give the reference's order.
#include "tools/csl-compare/CSLCompare.h"
#include "tests/citations/CSLFixtureRunner.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace csl::compare;

namespace {

// The rules below are known to the tests by their place in the list read from this text: 0
// apostrophes, 1 page dashes, 2 given names, 3 repeated authors. The comment and the blank line
// take no place. Each entry has four fields, the last being the rewrite, and moving an entry means
// changing the numbers in the cases that expect it. The space to be deleted in rule 2 is written
// \x20 so that it stays apart from the blank before the arrow.
const QString departuresText = QStringLiteral(
    "# comment\n"
    "\n"
    "all styles | apostrophes | why | \u2019 => '\n"
    "ieee, nature | page dashes | why | (\\d)\u2013(\\d) => \\1-\\2\n"
    "mla | given names in cites | why | citations: (?<=^\\()\\p{Lu}\\.\\x20 => \n"
    "chicago | repeated authors | why | bibliography: substitute \u2014\u2014\u2014\n");

// A failed read is reported by an EXPECT, because an ASSERT can only be used in a function that
// returns void. The caller then goes on with an empty list.
QList<Departure> departures()
{
    QString error;
    const auto read = readDepartures(departuresText, &error);
    EXPECT_TRUE(read) << error.toStdString();
    return read.value_or(QList<Departure>());
}

// The text goes in as it stands, without escaping, so a case may pass markup inside it and has to
// write an ampersand as its entity.
QString entry(const QString& text)
{
    return QStringLiteral("<div class=\"csl-entry\">") + text + QStringLiteral("</div>");
}

} // namespace

TEST(CSLCompareDepartures, ReadsEachEntryWithItsRewrite)
{
    const QList<Departure> list = departures();
    // This stops the test on a wrong count, since the checks below index the list up to 3.
    ASSERT_EQ(list.size(), 4);
    // "all styles" is read as an empty list of names, so an empty list stands for no restriction
    // and not for a rule without any style.
    EXPECT_TRUE(list.at(0).styles.isEmpty());
    EXPECT_EQ(list.at(1).styles, (QStringList{"ieee", "nature"}));
    // The prefix in the text is "citations:", while the part is the singular "citation", the same
    // word the differences carry.
    EXPECT_EQ(list.at(2).part, QStringLiteral("citation"));
    // Nothing after the arrow is a valid rewrite: it deletes what the pattern matches.
    EXPECT_TRUE(list.at(2).replacement.isEmpty());
    // The "substitute" form has no arrow. What follows the word is kept as the text that stands
    // for repeated names.
    EXPECT_EQ(list.at(3).substitute, QStringLiteral("\u2014\u2014\u2014"));

    QString error;
    // Three fields and no rewrite. The line in the message is counted from 1.
    EXPECT_FALSE(readDepartures(QStringLiteral("ieee | what | why\n"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("line 1"))) << error.toStdString();
    // The leading newline puts the entry on the second line, which shows that blank lines count
    // for the line number although they make no entry. Here the fourth field exists but is neither
    // an arrow form nor a substitute.
    EXPECT_FALSE(readDepartures(QStringLiteral("\nieee | what | why | no arrow\n"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("line 2"))) << error.toStdString();
    // An open group and an open character class make an invalid regular expression, which has to
    // be refused when the list is read and not when a text is compared.
    EXPECT_FALSE(readDepartures(QStringLiteral("ieee | what | why | ([ => x\n"), &error));
    // A substitute stands for the names printed in an entry, so it is refused for a rule limited
    // to the sort order, with a message that says so.
    EXPECT_FALSE(readDepartures(QStringLiteral("ieee | what | why | order: substitute ---\n"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("sort keys"))) << error.toStdString();
}

// Every case runs the same list against one pair of texts and names the exact rules expected to
// explain it. An empty list means the pair stays unexplained, either because no rule applies or
// because a difference is left over after those that do.
TEST(CSLCompareDepartures, ExplainsOnlyWhatTheRewritesAccountFor)
{
    const QList<Departure> list = departures();
    const struct {
        const char* what;
        // A rule may have to act on either text. The curly apostrophe of rule 0 stands in the
        // reference, whereas the initial that rule 2 deletes stands in ours: "(T. Moore, 2004)"
        // becomes "(Moore, 2004)".
        QString ours;
        QString reference;
        // The bibliography entry before this one, with its names written out. Only the cases about
        // repeated authors fill it, since a substitute can be checked only against the names it
        // stands for.
        QString previous;
        // A name with a locale, such as mla@de-DE, falls under the rules for mla. The name has to
        // be equal up to the "@": mla-de is another style and gets none of them.
        QString style;
        QString part;
        QList<qsizetype> explainedBy;
    } cases[] = {
        {"an apostrophe in any style", entry("children's"), entry("children\u2019s"), {}, "apa", "bibliography", {0}},
        {"two departures together", entry("Smith's, 1-9"), entry("Smith\u2019s, 1\u20139"), {}, "ieee", "bibliography",
            {0, 1}},
        {"a page dash in a style without that departure", entry("1-9"), entry("1\u20139"), {}, "apa", "bibliography",
            {}},
        {"a departure does not cover another difference beside it", entry("children's 1-9 Smith"),
            entry("children\u2019s 1\u20139 Smyth"), {}, "ieee", "bibliography", {}},
        {"given names in a cite", "(T. Moore, 2004)", "(Moore, 2004)", {}, "mla", "citation", {2}},
        {"the same style in another default locale", "(T. Moore, 2004)", "(Moore, 2004)", {}, "mla@de-DE",
            "citation", {2}},
        {"a style whose name only starts alike", "(T. Moore, 2004)", "(Moore, 2004)", {}, "mla-de", "citation", {}},
        {"not in the bibliography", entry("(T. Moore, 2004)"), entry("(Moore, 2004)"), {}, "mla", "bibliography", {}},
        {"the substitute for the names of the entry before", entry("Smith, John. 2004. B."),
            entry("\u2014\u2014\u2014. 2004. B."), entry("Smith, John. 2001. A."), "chicago", "bibliography", {3}},
        {"a substitute for names the entry before does not share", entry("Smith, John. 2004. B."),
            entry("\u2014\u2014\u2014. 2004. B."), entry("Jones, Ann. 2001. A."), "chicago", "bibliography", {}},
        {"the substitute for a list shortened to the names of the entry before", entry("Smith, John, et al. 2004. B."),
            entry("\u2014\u2014\u2014. 2004. B."), entry("Smith, John. 2001. A."), "chicago", "bibliography", {3}},
        {"the same with a label after the names", entry("Smith, John, et al., editors. B."),
            entry("\u2014\u2014\u2014, editors. B."), entry("Smith, John. A."), "chicago", "bibliography", {3}},
        {"a shortened list whose shown names the entry before lists with more", entry("Smith, John, et al. 2004. B."),
            entry("\u2014\u2014\u2014. 2004. B."), entry("Smith, John, and Ann Lee. 2001. A."), "chicago",
            "bibliography", {}},
    };
    // The description is printed on a failure, because the table gives the cases no other name.
    for (const auto& c : cases)
        EXPECT_EQ(explainingDepartures(c.ours, c.reference, c.previous, c.style, c.part, list), c.explainedBy)
            << c.what;
}

// Entry a differs by an apostrophe, which a rule covers, and entry b by "Smith" against "Smyth",
// which none does. One citation is alike and one differs, so each counter checked below has to
// come out as 1.
TEST(CSLCompareDepartures, CountsExplainedAndUnexplainedDifferencesApart)
{
    Rendering ours;
    ours.bibliography = QStringLiteral("<div class=\"csl-bib-body\">\n  ") + entry("children's")
        + QStringLiteral("\n  ") + entry("Smith") + QStringLiteral("\n</div>");
    // The ids belong to the entries of the body by position. Both sides list a and b in the same
    // order, so the report shows nothing out of order.
    ours.entryIds = QStringList{"a", "b"};
    ours.citations = QStringList{"(A)", "(B)"};
    ReferenceResult reference;
    reference.bibliography = QStringLiteral("<div class=\"csl-bib-body\">\n  ") + entry("children\u2019s")
        + QStringLiteral("\n  ") + entry("Smyth") + QStringLiteral("\n</div>");
    reference.entryIds = QStringList{"a", "b"};
    reference.citations = QStringList{"(A)", "(C)"};
    const StyleComparison comparison = compare(QStringLiteral("apa"), ours, reference, departures());
    EXPECT_EQ(comparison.count(QStringLiteral("bibliography"), true), 1);
    EXPECT_EQ(comparison.count(QStringLiteral("bibliography"), false), 1);
    EXPECT_EQ(comparison.count(QStringLiteral("citation"), false), 1);
    EXPECT_EQ(comparison.identicalCitations, 1);
    QStringList lines;
    // The report hands its lines to a callback, which lets the test collect them instead of
    // reading printed output.
    report(comparison, 10, [&lines](const QString& line) { lines.append(line); });
    ASSERT_FALSE(lines.isEmpty());
    // An explained entry is not counted as identical: both entries differ in their text, hence 0
    // identical, 1 explained and 1 unexplained.
    EXPECT_EQ(lines.first(), QStringLiteral("apa: bibliography 0 identical, 1 explained, 1 unexplained, 0 out of order "
                                            "(0 explained); citations 1 identical, 0 explained, 1 unexplained"));
    // Only the unexplained differences are shown.
    EXPECT_FALSE(lines.join(u'\n').contains(QStringLiteral("children")));
    // Without this check a report that showed no differences at all would also satisfy the one
    // before it.
    EXPECT_TRUE(lines.join(u'\n').contains(QStringLiteral("Smyth")));
}

TEST(CSLCompareDepartures, HoldsAStyleToAShareOfItsEntriesAndCitations)
{
    // A comparison of 50 entries and 50 citations with the given numbers of
    // unexplained differences (and one explained of each, which counts as
    // alike).
    auto comparison = [](int entries, int citations, int places) {
        StyleComparison made;
        // 49 less the unexplained, plus one explained, plus the unexplained gives 50 whatever the
        // argument. With 2 entries that is 47 + 1 + 2.
        made.identicalEntries = 49 - entries;
        made.identicalCitations = 49 - citations;
        // An explained difference gets rule 0 and an unexplained one an empty list; that list
        // alone tells the two apart. The texts "x" and "y" only need to differ.
        auto add = [&made](const char* part, int times, bool explained) {
            for (int i = 0; i < times; ++i)
                made.differences.append({part, QString::number(i), "x", "y", explained ? QList<qsizetype>{0} : QList<qsizetype>{}});
        };
        add("bibliography", 1, true);
        add("citation", 1, true);
        add("bibliography", entries, false);
        add("citation", citations, false);
        // Places are added as differences of the part "order" and leave the 50 entries as they
        // are, since a misplaced entry may still have the right text. They are measured against
        // those same entries.
        add("order", places, false);
        return made;
    };
    struct Case {
        int entries;
        int citations;
        int places;
        // The share that must be reached, with equality allowed: 49 of 50 meets 98. Entries,
        // citations and places are each held to it on their own, so one unexplained difference in
        // all three still passes at 98 and is not added up to three.
        double percent;
        bool meets;
    };
    const std::vector<Case> cases = {
        {0, 0, 0, 100, true},
        {1, 0, 0, 100, false},
        {0, 0, 1, 100, false},
        {1, 1, 1, 98, true},  // 49 of 50 is 98%
        {2, 0, 0, 98, false}, // 48 of 50 is 96%
        {0, 2, 0, 98, false},
        {0, 0, 2, 98, false},
        {2, 2, 2, 96, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(comparison(c.entries, c.citations, c.places).meets(c.percent), c.meets)
            << c.entries << " " << c.citations << " " << c.places << " " << c.percent;
    }
    // With totals of zero there is no share to work out, so this guards the case of a style for
    // which neither entries nor citations were compared.
    EXPECT_TRUE(StyleComparison().meets(100)) << "nothing compared, nothing differs";
}

namespace {

// Rewrites of sort keys: the initials of a hyphenated given name (all
// styles), a term only the citations of one style lose, a term the
// bibliography of one style loses, and an accent one style's sort keys lose.
const QString keyDeparturesText = QStringLiteral(
    "all styles | hyphenated initials | why | \\b(\\p{Lu})\\.-\\p{Lu}\\. => \\1.\n"
    "apa | a term in cites | why | citations: \\.\\x20Letter$ => \n"
    "chicago | a term | why | bibliography: \\.\\x20Letter$ => \n"
    "harvard | an accent in keys | why | order: \u00c9 => E\n");

// Positions in this second list: 0 hyphenated initials, 1 the term in cites, 2 the term in the
// bibliography, 3 the accent. Rule 0 turns the key "Walker, M.-J., Jones, M." into "Walker, M.,
// Jones, M.", keeping the first initial through the captured group.
QList<Departure> keyDepartures()
{
    QString error;
    const auto read = readDepartures(keyDeparturesText, &error);
    EXPECT_TRUE(read) << error.toStdString();
    return read.value_or(QList<Departure>());
}

// Our side of a bibliography of entries named by their ids, in the order
// given, with one sort key (author) or two (author, year).
Rendering sortedRendering(const QList<QStringList>& entries, const QList<bool>& descending = {false, false})
{
    Rendering rendering;
    rendering.bibliography = QStringLiteral("<div class=\"csl-bib-body\">\n");
    // Each list holds the id first and then the keys in order of weight, as in {"1", "Adams, A.",
    // "2001"}.
    for (const QStringList& idAndKeys : entries) {
        const QString& id = idAndKeys.first();
        rendering.entryIds.append(id);
        rendering.entrySortKeys.append(idAndKeys.mid(1));
        // The items' order is that of their ids ("3" before "4").
        rendering.entryItemIndexes.append(id.toLongLong());
        // The id is also the whole text of the entry. Since referenceInOrder does the same,
        // entries paired by id are equal, and only their places can differ.
        rendering.bibliography += QStringLiteral("  ") + entry(id) + u'\n';
    }
    rendering.bibliography += QStringLiteral("</div>");
    // One flag per key, in the same order as the keys; the default fits entries with two keys.
    rendering.descendingKeys = descending;
    return rendering;
}

// The reference side has a body and ids but no sort keys: the order check works from our keys and
// needs only the sequence the reference came to.
ReferenceResult referenceInOrder(const QStringList& ids)
{
    ReferenceResult reference;
    reference.bibliography = QStringLiteral("<div class=\"csl-bib-body\">\n");
    for (const QString& id : ids)
        reference.bibliography += QStringLiteral("  ") + entry(id) + u'\n';
    reference.bibliography += QStringLiteral("</div>");
    reference.entryIds = ids;
    return reference;
}

} // namespace

// The check sorts our entries again by their rewritten keys and looks at each place by itself. A
// place is explained where that new order has the same entry as the reference, and the rules named
// are those that changed keys in the process.
TEST(CSLCompareOrder, ExplainsAPlaceOnlyWhereTheRewrittenKeysPutTheReferencesEntry)
{
    const QList<Departure> list = keyDepartures();
    const struct {
        const char* what;
        QString style;
        // Entries as our side sorted them. In the second case "OECD. Letter" loses its term and
        // ties with the two "OECD" entries, so the years 1993, 2003, 2008 decide and give 3, 1, 2.
        // All three places are then put down to rule 2, although it changed the key of entry 3
        // alone.
        QList<QStringList> ours;
        // With a descending year, "Walker, M." of 2003 and "Walker, M.-J." of 2001 tie on the
        // author once rewritten, and 2003 still comes first. The reference's 1, 2 is therefore not
        // reached and both places stay unexplained.
        QList<bool> descending;
        // Partial agreement is possible: where the rewritten keys give 2, 1, 3 and the reference
        // has 2, 3, 1, the first place is explained and the other two are not. Where rewritten
        // keys tie completely, the entries fall back to item order, so 4, 3 becomes 3, 4.
        QStringList reference;
        // Per place that differs: the departures explaining it (none:
        // unexplained).
        QList<QList<qsizetype>> explainedBy;
    } cases[] = {
        {"hyphenated initials sort as the reference's single initial", "apa",
            {{"1", "Walker, M., Park, M.", "1972"}, {"2", "Walker, M.-J., Jones, M.", "2003"}}, {false, false},
            {"2", "1"}, {{0}, {0}}},
        {"a term the bibliography loses moves the entry among its author's by year", "chicago",
            {{"1", "OECD", "2003"}, {"2", "OECD", "2008"}, {"3", "OECD. Letter", "1993"}}, {false, false},
            {"3", "1", "2"}, {{2}, {2}, {2}}},
        {"a rewrite that applies to citations only does not move entries", "apa",
            {{"1", "OECD", "2003"}, {"3", "OECD. Letter", "1993"}}, {false, false}, {"3", "1"}, {{}, {}}},
        {"no rewrite changes the keys of a swapped pair", "apa",
            {{"1", "Adams, A.", "2001"}, {"2", "Baker, B.", "2001"}}, {false, false}, {"2", "1"}, {{}, {}}},
        {"the rewrite moves an entry, but not where the reference has it", "apa",
            {{"1", "Walker, M., Park, M.", "1972"}, {"2", "Walker, M.-J., Jones, M.", "2003"},
                {"3", "Young, A.", "2001"}},
            {false, false}, {"2", "3", "1"}, {{0}, {}, {}}},
        {"entries whose rewritten keys tie keep the order of the items", "apa",
            {{"4", "Walker, M.", "2003"}, {"3", "Walker, M.-J.", "2003"}}, {false, false}, {"3", "4"}, {{0}, {0}}},
        {"a descending key", "apa", {{"2", "Walker, M.", "2003"}, {"1", "Walker, M.-J.", "2001"}}, {false, true},
            {"1", "2"}, {{}, {}}},
        {"a key's accent passed over moves the entry among its author's by year", "harvard",
            {{"1", "Flores, E.", "2002"}, {"2", "Flores, \u00c9.", "1955"}}, {false, false}, {"2", "1"}, {{3}, {3}}},
        {"a sort key rewrite of another style", "apa",
            {{"1", "Flores, E.", "2002"}, {"2", "Flores, \u00c9.", "1955"}}, {false, false}, {"2", "1"}, {{}, {}}},
    };
    for (const auto& c : cases) {
        const StyleComparison comparison
            = compare(c.style, sortedRendering(c.ours, c.descending), referenceInOrder(c.reference), list);
        QList<QList<qsizetype>> explainedBy;
        for (const Difference& difference : comparison.differences) {
            // Any other part here would mean that entries had been paired by position instead of
            // by id.
            EXPECT_EQ(difference.part, QStringLiteral("order")) << c.what;
            explainedBy.append(difference.explainedBy);
        }
        EXPECT_EQ(explainedBy, c.explainedBy) << c.what;
        // The number of misplaced entries covers every place that differs, whether a rule explains
        // it or not.
        EXPECT_EQ(comparison.misplacedEntries, c.explainedBy.size()) << c.what;
    }
    // A rewrite of sort keys alone explains no difference of the texts.
    EXPECT_TRUE(explainingDepartures(entry("Flores, E. 2002."), entry("Flores, \u00c9. 2002."), {},
        QStringLiteral("harvard"), QStringLiteral("bibliography"), list)
                    .isEmpty());
}

// Our processor's sort keys, sorted again by the order check, give our order;
// rewritten, the reference's.
TEST(CSLCompareOrder, SortsOurKeysAsOurProcessorDoes)
{
    const QString style = csl::fixtures::installedStylePath(QStringLiteral("apa"));
    // The result depends on a style file outside the test's own data, so the test is skipped where
    // that file is absent.
    if (!QFileInfo::exists(style))
        GTEST_SKIP() << "the APA style is not installed";
    // Items 1 and 2 share the family name and the first initial, so their order hangs on whether
    // the hyphenated "Min-jun" gives one initial or two. Item 3 comes last here but sorts first,
    // which shows that the order is not simply the input's.
    const QJsonArray items = QJsonDocument::fromJson(R"([
        {"id": "1", "type": "book", "title": "Protein", "issued": {"date-parts": [[1972]]},
         "author": [{"family": "Walker", "given": "Michael"}, {"family": "Park", "given": "Marco"}]},
        {"id": "2", "type": "book", "title": "Urban", "issued": {"date-parts": [[2003]]},
         "author": [{"family": "Walker", "given": "Min-jun"}, {"family": "Jones", "given": "Marco"}]},
        {"id": "3", "type": "book", "title": "Soil", "issued": {"date-parts": [[2010]]},
         "author": [{"family": "Adams", "given": "Ann"}]}
    ])").array();
    QString error;
    const std::optional<Rendering> ours = renderOurs(style, items, &error);
    ASSERT_TRUE(ours) << error.toStdString();
    EXPECT_EQ(ours->entryIds, (QStringList{"3", "1", "2"}));
    // Positions in the input array counted from 0, so the entry with id 3 has index 2.
    EXPECT_EQ(ours->entryItemIndexes, (QList<qsizetype>{2, 0, 1}));
    ASSERT_EQ(ours->entrySortKeys.size(), 3);
    // The rewritten order below depends on this form of the key. If the processor wrote the
    // initials in another way, the rule would not match and the later failure would be harder to
    // read.
    EXPECT_TRUE(ours->entrySortKeys.at(2).first().startsWith(QStringLiteral("Walker, M.-J.")))
        << ours->entrySortKeys.at(2).join(u'|').toStdString();
    // Keys and flags are read side by side, so every key needs its direction.
    EXPECT_EQ(ours->descendingKeys.size(), ours->entrySortKeys.first().size());

    // Without rules, sorting again must give our own order back. Otherwise a difference made by
    // the check's own sorting could pass for one made by a rule.
    EXPECT_EQ(orderWithDepartures(*ours, QStringLiteral("apa"), {}), ours->entryIds);
    QHash<QString, QList<qsizetype>> changedBy;
    // Ours compares "Walker, M., Park" with "Walker, M.-J., Jones". Once the second reads "Walker,
    // M., Jones", Jones goes before Park and entry 2 moves ahead of entry 1.
    EXPECT_EQ(orderWithDepartures(*ours, QStringLiteral("apa"), keyDepartures(), &changedBy),
        (QStringList{"3", "2", "1"}));
    // The map holds only entries whose keys a rule changed: 1 and 3 are absent, not present with
    // empty lists.
    EXPECT_EQ(changedBy, (QHash<QString, QList<qsizetype>>{{"2", {0}}}));
}

namespace {

// This reads the list kept in the source tree, so an edit there can make the tests below fail. A
// file that cannot be opened is reported and then read as empty text.
QList<Departure> realDepartures()
{
    QFile file(QStringLiteral(TOMELY_SOURCE_DIR "/tests/fixtures/csl/real-style-departures.txt"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    QString error;
    const auto read = readDepartures(QString::fromUtf8(file.readAll()), &error);
    EXPECT_TRUE(read) << error.toStdString();
    return read.value_or(QList<Departure>());
}

} // namespace

// The list's rules for the differences found at a thousand items: each
// accounts for the difference it describes and not for a fault beside it.
TEST(CSLCompareDepartures, TheListsRulesExplainOnlyTheirOwnDifferences)
{
    const QList<Departure> list = realDepartures();
    const QString mla = QStringLiteral("modern-language-association");
    const QString harvard = QStringLiteral("harvard-cite-them-right");
    const QString elsevier = QStringLiteral("elsevier-harvard");
    const struct {
        const char* what;
        QString style;
        QString part;
        QString ours;
        QString reference;
        // Only whether a pair is explained is checked, not by which rule, so entries can be added
        // to the list or moved without renumbering these cases. Many accepted pairs have a
        // rejected neighbour that differs in one detail, such as another initial or family name,
        // to keep a pattern from growing too wide.
        bool explained;
    } cases[] = {
        {"a lone author's initials where the reference writes the given name", mla, "citation", "(W. Hoffmann)",
            "(Wei Hoffmann)", true},
        {"a hyphenated given name the reference writes out", mla, "citation", "(M.-J. Russo)", "(Min-jun Russo)", true},
        {"a lone author left without initials", mla, "citation", "(Hoffmann)", "(Wei Hoffmann)", false},
        {"a lone author's other initial", mla, "citation", "(L. Hoffmann)", "(Wei Hoffmann)", false},
        {"et al. where the reference adds every name", mla, "citation", "(Michael Harris et al.)",
            "(Michael Harris, Suzuki, and Anderson)", true},
        {"a suffix before et al.", mla, "citation", "(E. Ramirez Jr. et al.)",
            "(Elizabeth Ramirez Jr., Lopez, White, et al.)", true},
        {"et al. for another first author", mla, "citation", "(Harris et al.)", "(Morris, Suzuki, and Anderson)",
            false},
        {"two names where the reference has three", mla, "citation", "(Harris and Suzuki)",
            "(Harris, Suzuki, and Anderson)", false},
        {"a second name already told apart", mla, "citation", "(de Gaulle, King, et al.)",
            "(de Gaulle, Thomas King, et al.)", true},
        {"a second name of another person", mla, "citation", "(de Gaulle, King, et al.)",
            "(de Gaulle, Thomas Kong, et al.)", false},
        {"every name in the entry the reference's cite listed", mla, "bibliography",
            entry("Dubois, Marco, et al. \u201cEnergy Health.\u201d <i>Trade</i>, 1973."),
            entry("Dubois, Marco, Susan Zhang, and Pierre Adams. \u201cEnergy Health.\u201d <i>Trade</i>, 1973."),
            true},
        {"et al. for an entry of two names", mla, "bibliography",
            entry("Dubois, Marco, et al. \u201cEnergy Health.\u201d <i>Trade</i>, 1973."),
            entry("Dubois, Marco, and Susan Zhang. \u201cEnergy Health.\u201d <i>Trade</i>, 1973."), false},
        {"people of one entry written family name first", harvard, "bibliography",
            entry("Harris, M., Suzuki, J. and Suzuki, J. (1980) <i>Protein</i>. Elsevier."),
            entry("Harris, M., Suzuki, Jennifer and Suzuki, Jo\u00e3o (1980) <i>Protein</i>. Elsevier."), true},
        {"a first author before et al.", harvard, "bibliography",
            entry("Esposito, J. <i>et al.</i> (1977) \u2018Soil\u2019."),
            entry("Esposito, James <i>et al.</i> (1977) \u2018Soil\u2019."), true},
        {"a translator", harvard, "bibliography", entry("Translated by J. Rodriguez and W. Garcia. Berlin: Wiley."),
            entry("Translated by John Rodriguez and W. Garcia. Berlin: Wiley."), true},
        {"another family name written out", harvard, "bibliography",
            entry("Harris, M., Suzuki, J. and Suzuki, J. (1980) <i>Protein</i>. Elsevier."),
            entry("Harris, M., Suzuki, Jennifer and Sato, Jo\u00e3o (1980) <i>Protein</i>. Elsevier."), false},
        {"the first of two people of one entry", elsevier, "bibliography",
            entry("Esposito, J., Young, J.-P., Esposito, J., Jackson, Y., 1977. Soil."),
            entry("Esposito, James, Young, J.-P., Esposito, John, Jackson, Y., 1977. Soil."), true},
        {"hyphenated given names of two people of one entry", elsevier, "bibliography",
            entry("Mensah, Z., Kowalski, M.-J., Kowalski, M., Wagner, G., 1951. Signals."),
            entry("Mensah, Z., Kowalski, Min-jun, Kowalski, Marco, Wagner, G., 1951. Signals."), true},
        {"a given name where ours has another initial", elsevier, "bibliography",
            entry("Esposito, K., Young, J.-P., Esposito, J., Jackson, Y., 1977. Soil."),
            entry("Esposito, James, Young, J.-P., Esposito, John, Jackson, Y., 1977. Soil."), false},
        // Rules by behaviour, in styles beyond those they were found in.
        {"a no-break space after a particle in French", "apa@fr-FR", "bibliography",
            entry("Allen, J., &#38; van der Berg, A. (1985)."), entry("Allen, J., &#38; van der\u00a0Berg, A. (1985)."),
            true},
        {"a no-break space where ours has none and no particle", "apa@fr-FR", "bibliography",
            entry("Allen, J. (1985). Berg A."), entry("Allen, J. (1985).\u00a0Berg A."), false},
        {"superscript letters in a row as one run", "apa@fr-FR", "bibliography",
            entry("<i>Risk</i> (1<sup>re</sup> \u00e9d.)."), entry("<i>Risk</i> (1<sup>r</sup><sup>e</sup> \u00e9d.)."),
            true},
        {"a superscript letter where the reference has none", "apa@fr-FR", "bibliography",
            entry("<i>Risk</i> (N<sup>o</sup> 883)."), entry("<i>Risk</i> (No 883)."), false},
        {"a superscript number", "apa@fr-FR", "bibliography", entry("x2."), entry("x<sup>2</sup>."), false},
        {"the period after a question mark", "american-medical-association", "bibliography",
            entry("In: <i>Vision Dynamics?</i> Oxford University Press; 1959."),
            entry("In: <i>Vision Dynamics?</i>. Oxford University Press; 1959."), true},
        {"a period after a title that ends in none", "american-medical-association", "bibliography",
            entry("In: <i>Vision Dynamics</i> Oxford University Press; 1959."),
            entry("In: <i>Vision Dynamics</i>. Oxford University Press; 1959."), false},
        {"a suffix and hyphenated initials in any style", "council-of-science-editors-author-date", "bibliography",
            entry("Ito C, Johnson B Jr., Moreau M-J. 1954."), entry("Ito C, Johnson B Jr, Moreau M. 1954."), true},
        {"a label's space before the delimiter", "american-physics-society", "bibliography",
            entry("and J. Wilson, editors, <i>Genome</i> (Wiley, 1973)."),
            entry("and J. Wilson, editors , <i>Genome</i> (Wiley, 1973)."), true},
        {"a delimiter left out", "american-physics-society", "bibliography",
            entry("and J. Wilson, editors <i>Genome</i> (Wiley, 1973)."),
            entry("and J. Wilson, editors , <i>Genome</i> (Wiley, 1973)."), false},
        {"a treaty's author in a German locale", "apa@de-DE", "bibliography",
            entry("Health networks, Ramirez-Garcia, Juni 1965, Nr. 406."),
            entry("Health networks, J. Ramirez-Garcia, Juni 1965, Nr. 406."), true},
    };
    for (const auto& c : cases) {
        // No entry before is passed, so a rule for repeated names has nothing to compare with
        // here.
        EXPECT_EQ(explainingDepartures(c.ours, c.reference, {}, c.style, c.part, list).isEmpty(), !c.explained)
            << c.what;
    }

    // Sort keys: an accent the reference passes over, and an undated entry it
    // puts last among its author's in a descending order.
    const struct {
        const char* what;
        QString style;
        // An undated entry has the key "n.d.", and a letter sorts after a digit, so a descending
        // year puts it before "1950". The rule has to move it behind, giving 2, 1. The key "n.d.
        // 1950" only starts with the term and must keep its place.
        QList<QStringList> ours;
        QList<bool> descending;
        // The order expected after the rewrites. In the cases where no rule may apply it is simply
        // our own order.
        QStringList reference;
    } orders[] = {
        {"an accent in the key", harvard, {{"1", "Flores, E.", "2002"}, {"2", "Flores, \u00c9.", "1955"}},
            {false, false}, {"2", "1"}},
        {"an undated entry in a descending order", elsevier, {{"1", "Jensen, J.", "n.d."}, {"2", "Jensen, J.", "1950"}},
            {false, true}, {"2", "1"}},
        {"a key that only begins like the term", elsevier,
            {{"1", "Jensen, J.", "n.d. 1950"}, {"2", "Jensen, J.", "1950"}}, {false, true}, {"1", "2"}},
        {"an accent where no rule of the style passes it over", QStringLiteral("apa"),
            {{"1", "Flores, E.", "2002"}, {"2", "Flores, \u00c9.", "1955"}}, {false, false}, {"1", "2"}},
    };
    // The order is checked directly and not through compare, so a failure prints the two lists of
    // ids.
    for (const auto& o : orders)
        EXPECT_EQ(orderWithDepartures(sortedRendering(o.ours, o.descending), o.style, list), o.reference) << o.what;
}
