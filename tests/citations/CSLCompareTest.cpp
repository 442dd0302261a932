// The comparison tool's departures list: a difference counts as explained only
// when the rewrites of its style's entries make the two texts equal.
#include "tools/csl-compare/CSLCompare.h"

#include <gtest/gtest.h>

using namespace csl::compare;

namespace {

const QString departuresText = QStringLiteral(
    "# comment\n"
    "\n"
    "all styles | apostrophes | why | \u2019 => '\n"
    "ieee, nature | page dashes | why | (\\d)\u2013(\\d) => \\1-\\2\n"
    "mla | given names in cites | why | citations: (?<=^\\()\\p{Lu}\\.\\x20 => \n"
    "chicago | repeated authors | why | bibliography: substitute \u2014\u2014\u2014\n");

QList<Departure> departures()
{
    QString error;
    const auto read = readDepartures(departuresText, &error);
    EXPECT_TRUE(read) << error.toStdString();
    return read.value_or(QList<Departure>());
}

QString entry(const QString& text)
{
    return QStringLiteral("<div class=\"csl-entry\">") + text + QStringLiteral("</div>");
}

} // namespace

TEST(CSLCompareDepartures, ReadsEachEntryWithItsRewrite)
{
    const QList<Departure> list = departures();
    ASSERT_EQ(list.size(), 4);
    EXPECT_TRUE(list.at(0).styles.isEmpty());
    EXPECT_EQ(list.at(1).styles, (QStringList{"ieee", "nature"}));
    EXPECT_EQ(list.at(2).part, QStringLiteral("citation"));
    EXPECT_TRUE(list.at(2).replacement.isEmpty());
    EXPECT_EQ(list.at(3).substitute, QStringLiteral("\u2014\u2014\u2014"));

    QString error;
    EXPECT_FALSE(readDepartures(QStringLiteral("ieee | what | why\n"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("line 1"))) << error.toStdString();
    EXPECT_FALSE(readDepartures(QStringLiteral("\nieee | what | why | no arrow\n"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("line 2"))) << error.toStdString();
    EXPECT_FALSE(readDepartures(QStringLiteral("ieee | what | why | ([ => x\n"), &error));
}

TEST(CSLCompareDepartures, ExplainsOnlyWhatTheRewritesAccountFor)
{
    const QList<Departure> list = departures();
    const struct {
        const char* what;
        QString ours;
        QString reference;
        QString previous;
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
    for (const auto& c : cases)
        EXPECT_EQ(explainingDepartures(c.ours, c.reference, c.previous, c.style, c.part, list), c.explainedBy)
            << c.what;
}

TEST(CSLCompareDepartures, CountsExplainedAndUnexplainedDifferencesApart)
{
    Rendering ours;
    ours.bibliography = QStringLiteral("<div class=\"csl-bib-body\">\n  ") + entry("children's")
        + QStringLiteral("\n  ") + entry("Smith") + QStringLiteral("\n</div>");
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
    report(comparison, 10, [&lines](const QString& line) { lines.append(line); });
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), QStringLiteral("apa: bibliography 0 identical, 1 explained, 1 unexplained, 0 out of order; "
                                            "citations 1 identical, 0 explained, 1 unexplained"));
    // Only the unexplained differences are shown.
    EXPECT_FALSE(lines.join(u'\n').contains(QStringLiteral("children")));
    EXPECT_TRUE(lines.join(u'\n').contains(QStringLiteral("Smyth")));
}
