#include "ZRFoundation/foundation/NameParsing.h"
#include "ZRFoundation/foundation/tex/ZRTeXConverter.h"

#include "tests/foundation/tex/TeXTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace zr::test::tex;

class DecodingPlain : public testing::TestWithParam<Case> { };

TEST_P(DecodingPlain, GivesUnicodeText)
{
    EXPECT_EQ(zr::stringByDeTeXifyingString(u(GetParam().input)), u(GetParam().expected)) << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(ZRTeXConverter, DecodingPlain,
    testing::Values(Case{"", ""}, Case{"Plain words", "Plain words"},
        // Accents in every spelling.
        Case{"Sch\\\"{o}n Sch{\\\"o}n Sch\\\"on Sch{\\\"{o}}n", "Sch\u00f6n Sch\u00f6n Sch\u00f6n Sch\u00f6n"},
        Case{"\\c c \\c{c} {\\c c} \\c {c}", "\u00e7 \u00e7 \u00e7 \u00e7"}, Case{"\\'{\\i} {\\'\\i} \\'\\i", "\u00ed \u00ed \u00ed"},
        Case{"Erd\\H{o}s, Ha\\v{s}ek, \\k{a}", "Erd\u0151s, Ha\u0161ek, \u0105"},
        // No precomposed form: the letter with its combining mark.
        Case{"\\'{q}", "q\u0301"},
        // Letter commands end at a blank or at "{}".
        Case{"Stra\\ss e, \\o{}re, {\\AA}ngstr\\\"om", "Stra\u00dfe, \u00f8re, \u00c5ngstr\u00f6m"},
        Case{"$\\alpha$-helix, \\beta{} and {\\textendash}", "\u03b1-helix, \u03b2 and \u2013"},
        Case{"A \\& B, 50\\%, \\$5, \\#1, a\\_b, \\{x\\}", "A & B, 50%, $5, #1, a_b, {x}"},
        Case{"{{Protected}} {DNA} Title", "Protected DNA Title"},
        Case{"\\emph{Homo} \\textbf{sapiens} \\textsc{Knuth} H\\textsubscript{2}O x\\textsuperscript{2}", "Homo sapiens Knuth H2O x2"},
        // Boxes and roman text keep only their argument.
        Case{"\\mbox{G-Animal's} Journal", "G-Animal's Journal"},
        Case{"\\hbox {a b} \\textrm{c} \\textnormal{\\'e}", "a b c \u00e9"},
        // What it does not know stays as written.
        Case{"\\TeX\\ and $x^2$ and 5$", "\\TeX\\ and $x^2$ and 5$"}, Case{"a}b}", "ab"}, Case{"trailing \\", "trailing \\"},
        Case{"\\'", "\\'"}, Case{"\\c", "\\c"},
        // An unknown command keeps its argument's braces, and a name whose
        // group closes ends in "{}": nothing runs together.
        Case{"The \\pkg{SYSDEP} and \\cite{book-full}", "The \\pkg{SYSDEP} and \\cite{book-full}"},
        Case{"\\emdash{}Orig \\enquote{An \\'{e}t\\'e}", "\\emdash{}Orig \\enquote{An \u00e9t\u00e9}"},
        Case{"{\\TeX}book, {\\TeX} and {\\TeX}.", "\\TeX{}book, \\TeX{} and \\TeX."},
        // Characters TeX writes as commands or ligatures.
        Case{"Wait\\ldots{} and \\dots", "Wait\u2026 and \u2026"}, Case{"D.~E.~Knuth", "D.\u00a0E.\u00a0Knuth"},
        Case{"``Quoted'' isn't", "\u201cQuoted\u201d isn't"}, Case{"a\\ b", "a b"}, Case{"5\\,km", "5\u2009km"},
        // The argument of a sorting command is never printed.
        Case{"{\\noopsort{1973b}}1973", "1973"}));

class DecodingStyled : public testing::TestWithParam<Case> { };

TEST_P(DecodingStyled, GivesTheHTMLSubset)
{
    EXPECT_EQ(zr::htmlStringByDeTeXifyingString(u(GetParam().input)), u(GetParam().expected)) << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(ZRTeXConverter, DecodingStyled,
    testing::Values(Case{"The \\emph{Drosophila} genome", "The <i>Drosophila</i> genome"},
        Case{"\\textit{a} \\textbf{b}", "<i>a</i> <b>b</b>"}, Case{"\\textbf{bold \\emph{both}} after", "<b>bold <i>both</i></b> after"},
        Case{"H\\textsubscript{2}O and E=mc\\textsuperscript{2}", "H<sub>2</sub>O and E=mc<sup>2</sup>"},
        Case{"\\textsc{Knuth}", "<span style=\"font-variant:small-caps\">Knuth</span>"},
        // A box inside a style keeps that style; a style inside a box is its own.
        Case{"\\emph{in \\mbox{box}} \\mbox{\\textbf{b}}", "<i>in box</i> <b>b</b>"},
        Case{"a < b \\& c", "a &lt; b &amp; c"}, Case{"{\\emph{Caf\\'e}}", "<i>Caf\u00e9</i>"},
        // A style command without a group styles nothing.
        Case{"\\emph x", " x"}));

TEST(ZRTeXConverter, NamesKeepTheirGroupingBraces)
{
    EXPECT_EQ(zr::stringByDeTeXifyingNames(u("Ignacio {Llopis Tortosa} and {Mackenzie and Harris}")),
        u("Ignacio {Llopis Tortosa} and {Mackenzie and Harris}"));
    EXPECT_EQ(zr::stringByDeTeXifyingNames(u("Sch\\\"{o}n, J\\'an and D.~E. Knuth")),
        u("Sch\u00f6n, J\u00e1n and D.\u00a0E. Knuth"));
    EXPECT_EQ(zr::stringByDeTeXifyingNames(u("Plain Name")), u("Plain Name"));
    // A group that begins with a command is a character, not a protected word.
    EXPECT_EQ(zr::stringByDeTeXifyingNames(u("M{\\\"u}ller and {\\'E}mile {Borel}")), u("M\u00fcller and \u00c9mile {Borel}"));
    EXPECT_EQ(zr::stringByDeTeXifyingNames(u("{Group on {\\TeX} Things}")), u("{Group on \\TeX{} Things}"));
    // One that holds words protects them.
    EXPECT_EQ(zr::stringByDeTeXifyingNames(u("{\\acro{TUG} Board}")), u("{\\acro{TUG} Board}"));
    // A thin space is no comma that parts two names.
    EXPECT_EQ(zr::parsedNames(zr::stringByDeTeXifyingNames(u("Hubert Rechsteiner and Fran{\\,c}ois Grize"))).size(), 2);
}

TEST(ZRTeXConverter, TeXStringMarksStylesAndConvertsCharacters)
{
    const auto styled = ZRMutableStyledString::styledStringFromHTML(
        u("<i>Homo sapiens</i> and <b>\u00df</b>: x<sup>\u03b1</sup> CO<sub>2</sub> caf\u00e9 &amp; <b><i>both</i></b>"));
    EXPECT_EQ(zr::TeXString(styled),
        u("\\emph{Homo sapiens} and \\textbf{{\\ss}}: x$^{\\alpha}$ CO$_{2}$ caf{\\'e} \\& \\emph{\\textbf{both}}"));
    EXPECT_EQ(zr::TeXString(ZRMutableStyledString()), QString());
}

TEST(ZRTeXConverter, TeXStringReadsBackAsTheSameStyledText)
{
    const QString html = u("<i>\u00c9tude</i> of <b>Stra\u00dfe</b> H<sub>2</sub>O");
    const auto styled = ZRMutableStyledString::styledStringFromHTML(html);
    EXPECT_EQ(zr::htmlStringByDeTeXifyingString(zr::TeXString(styled)), u("<i>\u00c9tude</i> of <b>Stra\u00dfe</b> H$_{2}$O"));
}

TEST(ZRTeXConverter, HostileTextStaysLinearAndShallow)
{
    // Deep nesting is kept on the decoder's own stack, not the call stack.
    const QString deep = QString(300000, QLatin1Char('{')) + u("x") + QString(300000, QLatin1Char('}'));
    EXPECT_EQ(zr::stringByDeTeXifyingString(deep), u("x"));
    const QString styled = QString(100000, QLatin1Char('x')).replace(QLatin1Char('x'), u("\\emph{")) + u("y");
    EXPECT_EQ(zr::htmlStringByDeTeXifyingString(styled), u("<i>y</i>"));
    const QString dollars = QString(300001, QLatin1Char('$'));
    EXPECT_EQ(zr::stringByDeTeXifyingString(dollars).size(), dollars.size());
    const QString accents = QString(100000, QLatin1Char('x')).replace(QLatin1Char('x'), u("\\'{"));
    EXPECT_FALSE(zr::stringByDeTeXifyingString(accents).isEmpty());
}

} // namespace
