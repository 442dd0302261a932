#include "ZRFoundation/citations/citekeys/ZRCitekeyFormatter.h"

#include <gtest/gtest.h>

// Manuscripts come from elsewhere. Each text below is about a million
// characters built so that a reader which searches again from every opening
// mark would take hours; the test's time limit catches that, and the results
// say the reading stayed right.
namespace {

constexpr qsizetype Size = 1 << 20;

QString repeated(const QString& piece, qsizetype size = Size)
{
    return piece.repeated(std::max<qsizetype>(1, size / piece.size()));
}

struct HostileRow {
    const char* name;
    QString text;
    qint32 format;
    qsizetype groups;
};

} // namespace

TEST(CiteTagHostileInput, ReadersStayLinear)
{
    const QString manyTags = "{a:1} \\cite{b} [@c] [#d] ";
    const std::vector<HostileRow> rows = {
        // Many openings before one far closing behind a line break.
        {"braces before a line break", repeated("{") + "\n}", 0, 0},
        {"braces then one closing", repeated("{") + "}", 0, 1},
        {"braces in LaTeX mode", "\\cite " + repeated("{a") + "\n}", 0, 0},
        {"EndNote braces", repeated("{") + "\n}", 100, 0},
        {"cite commands before a far brace", repeated("\\cite") + "{a}", 200, 1},
        // The first command takes every bracket up to the brace as its optional
        // arguments.
        {"cite commands with brackets", repeated("\\cite[") + "]{a}", 200, 1},
        {"cite commands before a line break", repeated("\\cite{") + "\n}", 200, 0},
        {"percent lines", repeated("%\\cite{a}\n"), 200, 0},
        {"ConTeXt commands before a far bracket", repeated("\\cite[") + "\n]", 500, 0},
        {"brackets before a line break", repeated("[") + "\n]", 300, 0},
        {"nested brackets", repeated("[", Size / 2) + "#a" + repeated("]", Size / 2), 300, 0},
        {"bracket runs", repeated("[#a]"), 300, 1},
        {"brackets and at signs", repeated("[@") + "\n]", 400, 0},
        {"at signs in one long word", repeated("@a.b"), 400, 0},
        // "@" is punctuation too: each word is trimmed away to nothing.
        {"at signs and punctuation only", repeated("@*"), 400, 0},
        {"at signs before a far bracket", repeated("@a ") + "[", 400, Size / 3},
        {"many tags", repeated(manyTags), 9999, Size / manyTags.size() * 4},
    };
    for (const HostileRow& row : rows) {
        if (row.format == 9999) {
            qint32 decision = 0;
            EXPECT_EQ(ZRCitekeyFormatter::citeGroupsForString(row.text, &decision).size(), row.groups) << row.name;
            continue;
        }
        const ZRCitekeyFormatter& formatter = row.format == 100
            ? ZRCitekeyFormatter::endnoteCitekeyFormatter()
            : ZRCitekeyFormatter::formatterWithCitekeyFormat(row.format);
        EXPECT_EQ(formatter.citeGroupsForString(row.text).size(), row.groups) << row.name;
    }
}

TEST(CiteTagHostileInput, DetectionOverEveryHostileText)
{
    // Each reader meets every other reader's worst text during detection.
    for (const QString& text :
        {repeated("{"), repeated("\\cite"), repeated("[@"), repeated("@a.b"), repeated("[#"), repeated("\\cite[{")}) {
        qint32 decision = 0;
        EXPECT_TRUE(ZRCitekeyFormatter::citeGroupsForString(text, &decision).isEmpty()) << text.left(8).toStdString();
        EXPECT_EQ(decision, 9999) << text.left(8).toStdString();
    }
}
