#include "ZRFoundation/foundation/tex/BDSKConverter.h"

#include "tests/support/LogCapture.h"

#include "tests/foundation/tex/TeXTestSupport.h"

#include <gtest/gtest.h>

#include <QFutureSynchronizer>
#include <QtConcurrent/QtConcurrentRun>

namespace {

using namespace zr::test::tex;

class TeXifying : public testing::TestWithParam<Case> { };

TEST_P(TeXifying, WritesTheTeXForm)
{
    EXPECT_EQ(zr::stringByTeXifyingString(u(GetParam().input)), u(GetParam().expected)) << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(BDSKConverter, TeXifying,
    testing::Values(Case{"", ""}, Case{"Plain ASCII text, 1-2 (3).", "Plain ASCII text, 1-2 (3)."},
        Case{"Caf\u00e9", "Caf{\\'e}"},
        // Decomposed input is composed first.
        Case{"Cafe\u0301", "Caf{\\'e}"}, Case{"Gar\u00e7on", "Gar{\\c c}on"},
        // A table form wins over the accent rule (the A with ring is {\AA}).
        // Accents above i and j go on the dotless letters, those below keep the dot.
        Case{"\u00ed \u00ef \u0135", "{\\'\\i} {\\\"\\i} {\\^\\j}"}, Case{"\u1ecb", "{\\d i}"},
        Case{"\u00c5ngstr\u00f6m", "{\\AA}ngstr{\\\"o}m"}, Case{"Stra\u00dfe \u00f8 \u0141\u00f3d\u017a", "Stra{\\ss}e {\\o} {\\L}{\\'o}d{\\'z}"},
        Case{"\u03b1-helix", "$\\alpha$-helix"},
        // LaTeX has no commands for the Greek letters that look Latin
        // (omicron, Alpha, Tau ...): they stay letters.
        Case{"\u03a4\u03bf \u0391 \u0394 \u03b2", "\u03a4\u03bf \u0391 $\\Delta$ $\\beta$"},
        // Inside math the math form loses its dollars.
        Case{"$x + \u03b1$", "$x + \\alpha$"}, Case{"\\(x\\) and \u03b2", "\\(x\\) and $\\beta$"},
        Case{"\\(x \u03b2\\)", "\\(x \\beta\\)"}, Case{"\\$5 \u03b3", "\\$5 $\\gamma$"},
        Case{"A & B, 5% #1", "A \\& B, 5\\% \\#1"}, Case{"1990\u20132000", "1990--2000"},
        // No single TeX form: a character beyond the basic plane, a letter
        // whose mark has no precomposed form, and one with two accents.
        Case{"ok \U0001F600", "ok \U0001F600"}, Case{"q\u0301", "q\u0301"}, Case{"\u01d8", "\u01d8"}));

class DeTeXifying : public testing::TestWithParam<Case> { };

TEST_P(DeTeXifying, ConvertsKnownGroups)
{
    EXPECT_EQ(zr::copyDeTeXifiedString(u(GetParam().input)), u(GetParam().expected)) << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(BDSKConverter, DeTeXifying,
    testing::Values(Case{"", ""}, Case{"plain", "plain"}, Case{"Caf{\\'e}", "Caf\u00e9"}, Case{"{\\c c}a", "\u00e7a"},
        Case{"{\\'\\i}", "\u00ed"}, Case{"{\\ss} and $\\alpha$", "\u00df and \u03b1"},
        Case{"{\\c{c}}", "{\\c{c}}"}, Case{"{Protected} {DNA}", "{Protected} {DNA}"},
        // A letter command needs its blank.
        Case{"{\\cc}", "{\\cc}"},
        // Groups inside an unknown group are still looked at; an unknown math
        // span is passed over whole.
        Case{"{The {\\'e}t{\\'e}}", "{The \u00e9t\u00e9}"}, Case{"$x{\\'e}$ {\\'e}", "$x{\\'e}$ \u00e9"},
        Case{"{\\textbraceleft}", "{"}));

TEST(BDSKConverter, MissingCloserStopsTheConversionAndIsLogged)
{
    const zr::test::LogCapture log;
    EXPECT_EQ(zr::copyDeTeXifiedString(u("{\\'e} costs 5$ {\\'e}")), u("\u00e9 costs 5$ {\\'e}"));
    ASSERT_FALSE(log.lines().isEmpty());
    EXPECT_TRUE(log.lines().last().contains(u("missing closing symbol ($) in string \u00e9 costs 5$ {\\'e}")));
}

TEST(BDSKConverter, EveryAccentGroupReadsBackAsItsLetter)
{
    const BDSKConverter& converter = BDSKConverter::sharedConverter();
    int groups = 0;
    for (char16_t c = 0x80; c < 0x1F00; ++c) {
        const QString letter(QChar{c});
        const QString tex = converter.copyStringByTeXifyingString(letter);
        if (!tex.startsWith(u("{\\")) || !converter.texifyAccents().contains(letter.normalized(QString::NormalizationForm_D).mid(1)))
            continue;
        ++groups;
        EXPECT_EQ(converter.copyStringByDeTeXifyingString(tex), letter) << tex.toStdString();
    }
    // The Latin letters with one accent: far more than a handful.
    EXPECT_GT(groups, 300);
}

TEST(BDSKConverter, EveryTableFormThatReadsBackGivesItsCharacter)
{
    const BDSKConverter& converter = BDSKConverter::sharedConverter();
    int forms = 0;
    for (auto it = converter.texifyConversions().cbegin(); it != converter.texifyConversions().cend(); ++it) {
        // Some forms stand for two characters (the increment and the Greek
        // Delta are both $\Delta$); they read back as the one the table names.
        if (converter.detexifyConversions().value(it.value()) != it.key())
            continue;
        ++forms;
        EXPECT_EQ(converter.copyStringByDeTeXifyingString(converter.copyStringByTeXifyingString(it.key())), it.key())
            << it.value().toStdString();
    }
    EXPECT_GT(forms, 200);
}

// A command the writing uses that the reading does not know stays in the
// text as TeX: "\u2026" came back as "$\\dots$" after one round trip.
TEST(BDSKConverter, EveryCommandTheWritingUsesReadsBack)
{
    const BDSKConverter& converter = BDSKConverter::sharedConverter();
    int commands = 0;
    for (auto it = converter.texifyConversions().cbegin(); it != converter.texifyConversions().cend(); ++it) {
        const QString& form = it.value();
        if (!form.startsWith(u("$\\")) && !form.startsWith(u("{\\")))
            continue;
        ++commands;
        const QString read = converter.copyStringByDeTeXifyingString(form);
        EXPECT_EQ(read.size(), 1) << form.toStdString() << " reads back as " << read.toStdString();
    }
    EXPECT_EQ(converter.copyStringByDeTeXifyingString(converter.copyStringByTeXifyingString(u("Wait\u2026"))),
        u("Wait\u2026"));
    EXPECT_GT(commands, 200);
}

// A written Greek letter must be one LaTeX's math mode defines, or every
// export that holds it meets an undefined control sequence.
TEST(BDSKConverter, GreekLettersAreWrittenOnlyWithCommandsLaTeXDefines)
{
    const QStringList defined{u("alpha"), u("beta"), u("gamma"), u("delta"), u("epsilon"), u("varepsilon"), u("zeta"),
        u("eta"), u("theta"), u("vartheta"), u("iota"), u("kappa"), u("lambda"), u("mu"), u("nu"), u("xi"), u("pi"),
        u("varpi"), u("rho"), u("varrho"), u("sigma"), u("varsigma"), u("tau"), u("upsilon"), u("phi"), u("varphi"),
        u("chi"), u("psi"), u("omega"), u("Gamma"), u("Delta"), u("Theta"), u("Lambda"), u("Xi"), u("Pi"), u("Sigma"),
        u("Upsilon"), u("Phi"), u("Psi"), u("Omega")};
    const BDSKConverter& converter = BDSKConverter::sharedConverter();
    int greek = 0;
    for (auto it = converter.texifyConversions().cbegin(); it != converter.texifyConversions().cend(); ++it) {
        const char16_t letter = it.key().size() == 1 ? it.key().at(0).unicode() : 0;
        if (letter < 0x0391 || letter > 0x03c9)
            continue;
        ++greek;
        const QString command = QString(it.value()).remove(u'$').remove(u'\\');
        EXPECT_TRUE(defined.contains(command)) << it.value().toStdString();
    }
    EXPECT_GT(greek, 30);
}

TEST(BDSKConverter, AMalformedTableIsLoggedAndLeavesOnlyComposition)
{
    const zr::test::LogCapture log;
    const BDSKConverter converter("{\"Roman to TeX\": ", u("/tables/broken.json"));
    ASSERT_FALSE(log.lines().isEmpty());
    EXPECT_TRUE(log.lines().first().contains(
        u("Misconfigured json, make sure that BibTeXCharacterConversion.json is a valid json (located at: /tables/broken.json)")));
    EXPECT_EQ(converter.copyStringByTeXifyingString(u("Cafe\u0301 & \u03b1")), u("Caf\u00e9 & \u03b1"));
    EXPECT_EQ(converter.copyStringByDeTeXifyingString(u("{\\'e} $\\alpha$")), u("{\\'e} $\\alpha$"));
}

TEST(BDSKConverter, OneWayFormsWinAndOnlyOneCharacterKeysCount)
{
    const BDSKConverter converter(R"({"Roman to TeX": {"&": "and", "\u00e6": "{\\ae}", "ab": "x"},
        "One-Way Conversions": {"&": "\\&"},
        "TeX to Roman": {"{\\ae}": "\u00e6"},
        "Roman to TeX Accents": {"\u0301": "'"}, "TeX to Roman Accents": {"'": "\u0301"}})",
        u("inline"));
    EXPECT_EQ(converter.copyStringByTeXifyingString(u("\u00e6 & ab \u00e9")), u("{\\ae} \\& ab {\\'e}"));
    EXPECT_FALSE(converter.texifyConversions().contains(u("ab")));
}

TEST(BDSKConverter, IsMadeOnceForAllThreads)
{
    QFutureSynchronizer<const BDSKConverter*> threads;
    for (int i = 0; i < 8; ++i)
        threads.addFuture(QtConcurrent::run([] { return &BDSKConverter::sharedConverter(); }));
    threads.waitForFinished();
    for (const auto& future : threads.futures())
        EXPECT_EQ(future.result(), &BDSKConverter::sharedConverter());
}

TEST(BDSKConverter, HostileNestingStaysLinear)
{
    // Every opening brace before the first closer asks for the same closer.
    const QString opens = QString(200000, QLatin1Char('{')) + QLatin1Char('}');
    EXPECT_EQ(zr::copyDeTeXifiedString(opens), opens);
    const QString dollars = QString(200001, QLatin1Char('$'));
    EXPECT_EQ(zr::copyDeTeXifiedString(dollars).size(), dollars.size());
}

} // namespace
