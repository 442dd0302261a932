/*
 * Checks how library texts become folder names on the volume and how tokens of the folder syntax
 * become level keys. Tables of cases feed ZRLibraryFileSystemNode::directoryNameForString and
 * zr::volume::levelKeyForSyntaxToken, both called without a library or a volume. The folder names
 * are checked twice: by exact result for ordinary texts, and by general properties for extreme
 * ones, where only the form of the name matters.
 */
#include "ZRFoundation/volume/nodes/ZRLibraryFileSystemNode.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using zr::test::u;

// The limit counts characters of the finished name, and the label only identifies the case in test
// output.
struct FolderNameCase {
    const char* label;
    QString text;
    qsizetype limit;
    bool avoidSpaces;
    QString expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const FolderNameCase& c, std::ostream* out)
{
    *out << c.label;
}

class VolumeFolderName : public testing::TestWithParam<FolderNameCase> { };

TEST_P(VolumeFolderName, FollowsTheRuleStepByStep)
{
    const FolderNameCase& c = GetParam();
    EXPECT_EQ(ZRLibraryFileSystemNode::directoryNameForString(c.text, c.limit, c.avoidSpaces), c.expected);
}

// The cases fix the order of the steps. ASCII conversion precedes the cut: six "æ" become twelve
// letters, and limit 8 leaves "aeaeaeae". Prohibited characters go before the trim: "/../" becomes
// "..", which trims to nothing and gives "Unknown". The cut precedes the trim too: "abcd. efgh" at
// limit 5 is "abcd." and then "abcd", so a name may end up shorter than its limit.
INSTANTIATE_TEST_SUITE_P(Texts, VolumeFolderName,
    testing::Values(FolderNameCase {"empty", QString(), 100, false, QStringLiteral("Unknown")},
        FolderNameCase {"null", QString(), 100, false, QStringLiteral("Unknown")},
        FolderNameCase {"dots", QStringLiteral("..."), 100, false, QStringLiteral("Unknown")},
        FolderNameCase {"trimmed both ends", QStringLiteral("-- Proceedings --"), 100, false, QStringLiteral("Proceedings")},
        FolderNameCase {"trailing full stop", QStringLiteral("Smith."), 100, false, QStringLiteral("Smith")},
        FolderNameCase {"opening brackets", QStringLiteral("([{Nature"), 100, false, QStringLiteral("Nature")},
        FolderNameCase {"blanks kept", QStringLiteral("Molecular Biology"), 100, false, QStringLiteral("Molecular Biology")},
        FolderNameCase {"blanks avoided", QStringLiteral("Molecular Biology"), 100, true, QStringLiteral("Molecular_Biology")},
        FolderNameCase {"accents", u("Müller-Lüdenscheidt"), 100, false, QStringLiteral("Muller-Ludenscheidt")},
        FolderNameCase {"other script", u("Ελλάδα"), 100, false, QStringLiteral("Ellada")},
        FolderNameCase {"ligature letters", u("Ærøskøbing"), 100, false, QStringLiteral("AEroskobing")},
        FolderNameCase {"prohibited characters", QStringLiteral("Cell: Biology/Genetics?"), 100, false,
            QStringLiteral("Cell BiologyGenetics")},
        FolderNameCase {"dots between slashes", QStringLiteral("/../"), 100, false, QStringLiteral("Unknown")},
        FolderNameCase {"dot between prohibited characters", QStringLiteral("?.?"), 100, false, QStringLiteral("Unknown")},
        FolderNameCase {"dots between control characters", u("\u0001..\u0002"), 100, false, QStringLiteral("Unknown")},
        FolderNameCase {"blank uncovered", QStringLiteral("| Title |"), 100, false, QStringLiteral("Title")},
        FolderNameCase {"only trim characters", QStringLiteral(" ;,.-([{"), 100, false, QStringLiteral("Unknown")},
        FolderNameCase {"cut before the trim", QStringLiteral("abcd. efgh"), 5, false, QStringLiteral("abcd")},
        FolderNameCase {"longer in ASCII", u("ææææææ"), 8, false, QStringLiteral("aeaeaeae")},
        FolderNameCase {"windows length", QString(150, QLatin1Char('x')), 110, false, QString(110, QLatin1Char('x'))}));

// Names from library texts that try to leave their folder, hide, or grow.
TEST(VolumeFolderName, HostileTextsGiveASafeNameWithinTheLimit)
{
    // A string of one zero character, which is not an empty string.
    const QString nul(QChar(0));
    // The long texts pass both limits many times over. The run of 0xD83D consists of unpaired
    // surrogates, which form no valid character, and the one slash after 9999 letters lies far
    // beyond the cut.
    const QStringList texts {QStringLiteral("."), QStringLiteral(".."), QStringLiteral("../../etc/passwd"),
        QStringLiteral("a/b"), nul, nul + QStringLiteral("..") + nul, QString(10000, QLatin1Char('/')),
        QString(10000, QLatin1Char('.')), QString(10000, QChar(0x202E)) + QStringLiteral("fdp.exe"),
        QStringLiteral("\t\r\n\x1b[31m"), QStringLiteral("/../"), QStringLiteral("?.?"), QString(10000, QChar(0x6F22)), QString(5000, QChar(0xD83D)),
        QStringLiteral("x").repeated(9999) + QStringLiteral("/"), u("\u200F\u202B..\u202C")};
    for (const QString& text : texts) {
        for (const qsizetype limit : {qsizetype(100), qsizetype(110)}) {
            const QString name = ZRLibraryFileSystemNode::directoryNameForString(text, limit, false);
            SCOPED_TRACE(text.left(20).toStdString());
            // A text with nothing usable must still give a name, as an empty one cannot be a path
            // component.
            EXPECT_FALSE(name.isEmpty());
            EXPECT_NE(name, QStringLiteral("."));
            EXPECT_NE(name, QStringLiteral(".."));
            // A slash would split the name into two path components, and a zero character would
            // end it early in C interfaces.
            EXPECT_FALSE(name.contains(QLatin1Char('/')));
            EXPECT_FALSE(name.contains(QChar(0)));
            EXPECT_LE(name.size(), limit);
            // Only printable ASCII may remain. With one byte for each character, the size checked
            // above is also the length in UTF-8.
            for (const QChar c : name)
                EXPECT_TRUE(c.unicode() >= 0x20 && c.unicode() < 0x7F) << int(c.unicode());
        }
    }
}

// An empty key stands for a token that gives no level key.
struct LevelKeyCase {
    const char* token;
    const char* key;
};

class VolumeLevelKey : public testing::TestWithParam<LevelKeyCase> { };

TEST_P(VolumeLevelKey, FollowsTheFileControllersSyntax)
{
    // QString treats null and empty as equal, so either result satisfies the cases with an empty
    // key.
    EXPECT_EQ(zr::volume::levelKeyForSyntaxToken(QString::fromUtf8(GetParam().token)), QString::fromUtf8(GetParam().key));
}

// The first three tokens are renamed, so ZR_FIRST_AUTHOR and ZR_AUTHOR_FIRST share one key. The
// next eight come back unchanged, and the title and the separator give an empty key.
INSTANTIATE_TEST_SUITE_P(Tokens, VolumeLevelKey,
    testing::Values(LevelKeyCase {"ZR_FIRST_AUTHOR", "ZR_AUTHOR_FIRST"}, LevelKeyCase {"ZR_BUNDLE", "ZR_BUNDLE_NAME"},
        LevelKeyCase {"ZR_ABBREVIATION", "ZR_BUNDLE_ABBR"}, LevelKeyCase {"ZR_CLASSIFICATION", "ZR_CLASSIFICATION"},
        LevelKeyCase {"ZR_YEAR", "ZR_YEAR"}, LevelKeyCase {"ZR_PUBLISHER", "ZR_PUBLISHER"},
        LevelKeyCase {"ZR_AUTHOR_FIRST", "ZR_AUTHOR_FIRST"}, LevelKeyCase {"ZR_AUTHOR_LAST", "ZR_AUTHOR_LAST"},
        LevelKeyCase {"ZR_AUTHOR_ALPHA", "ZR_AUTHOR_ALPHA"}, LevelKeyCase {"ZR_EDITOR_FIRST", "ZR_EDITOR_FIRST"},
        LevelKeyCase {"ZR_BUNDLE_ALPHA", "ZR_BUNDLE_ALPHA"}, LevelKeyCase {"ZR_TITLE", ""},
        LevelKeyCase {"ZR_SEPARATOR_DASH", ""}));

} // namespace
