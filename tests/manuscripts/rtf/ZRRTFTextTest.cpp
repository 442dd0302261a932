/*
 * Gives small RTF texts, written out as byte strings, to ZRRTFText and checks what comes back: the
 * plain text, the source bytes behind a character, the format at an offset, the page attributes
 * and the error of a refused input. The splice tests go one step further: they change a parsed
 * text, parse the resulting bytes again and look at the second parse, so what is written must also
 * be readable. Offsets count characters of the parsed text, while spans count bytes of the source,
 * and the tests turn one into the other through sourceSpanAtOffset.
 */
#include "ZRFoundation/manuscripts/rtf/ZRRTFText.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

std::optional<ZRRTFText> parsed(const QByteArray& rtf, ZRError* error = nullptr)
{
    return ZRRTFText::fromData(rtf, error);
}

// Gives a marker text when the parse fails, so the caller's comparison fails with a readable value
// instead of reading an empty optional. The check before it puts the RTF source in the failure
// message.
QString plain(const QByteArray& rtf)
{
    const auto text = parsed(rtf);
    EXPECT_TRUE(text) << rtf.toStdString();
    return text ? text->string() : QStringLiteral("<none>");
}

struct PlainCase {
    const char* name;
    QByteArray rtf;
    QString expected;
};

TEST(RTFText, PlainTextOfTheDocument)
{
    const PlainCase cases[] = {
        {"words and paragraphs", "{\\rtf1\\ansi Hello\\par World}", QStringLiteral("Hello\nWorld")},
        {"escaped braces and backslash", "{\\rtf1 a\\{b\\}c\\\\d}", QStringLiteral("a{b}c\\d")},
        {"source line ends are no text", "{\\rtf1 a\r\nb\nc}", QStringLiteral("abc")},
        {"windows-1252 escape", "{\\rtf1\\ansi\\ansicpg1252 caf\\'e9 \\'93q\\'94}",
            QStringLiteral("caf\u00e9 \u201cq\u201d")},
        {"mac roman document", "{\\rtf1\\mac caf\\'8e}", QStringLiteral("caf\u00e9")},
        {"font charset decides the escape", "{\\rtf1\\ansi{\\fonttbl{\\f1\\fcharset204 Cyr;}}\\f1 \\'c0}",
            QString(QChar(0x0410))},
        {"unicode with one fallback", "{\\rtf1 x\\u8212?y}", QStringLiteral("x\u2014y")},
        {"negative unicode", "{\\rtf1 \\u-3913?}", QString(QChar(0xF0B7))},
        {"uc0 has no fallback", "{\\rtf1\\uc0 \\u233 z}", QStringLiteral("\u00e9z")},
        {"uc2 skips two tokens", "{\\rtf1\\uc2 \\u233\\'65\\'65z}", QStringLiteral("\u00e9z")},
        {"fallback ends with its group", "{\\rtf1\\uc3 {\\u233}z}", QStringLiteral("\u00e9z")},
        {"surrogate pair", "{\\rtf1 \\u-10179?\\u-8704?}", QStringLiteral("\U0001F600")},
        {"tables are skipped",
            "{\\rtf1{\\fonttbl{\\f0 Times;}}{\\colortbl;\\red0\\green0\\blue0;}{\\stylesheet{\\s0 Normal;}}A}",
            QStringLiteral("A")},
        {"starred destinations are skipped", "{\\rtf1{\\*\\generator Writer;}{\\*\\unknownthing x{y}}B}",
            QStringLiteral("B")},
        {"unknown plain words are ignored", "{\\rtf1\\foo12 \\barbaz C}", QStringLiteral("C")},
        {"field result is text, instruction is not",
            "{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}}}", QStringLiteral("link")},
        {"picture with binary data is skipped",
            "{\\rtf1{\\pict\\bin4 }}{x}D}", QStringLiteral("D")},
        {"character words", "{\\rtf1 a\\tab b\\line c\\emdash\\~\\lquote\\rquote\\ldblquote\\rdblquote\\bullet}",
            QStringLiteral("a\tb\nc\u2014\u00a0\u2018\u2019\u201c\u201d\u2022")},
        {"text after the root group is ignored", "{\\rtf1 E}trailing", QStringLiteral("E")},
        {"a missing closing brace is tolerated", "{\\rtf1 F{\\b G", QStringLiteral("FG")},
    };
    for (const PlainCase& c : cases)
        EXPECT_EQ(plain(c.rtf), c.expected) << c.name;
}

TEST(RTFText, EachCharacterMapsToTheBytesThatGaveIt)
{
    const QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}}\\f0 ab\\'e9\\u8212?\\par c}";
    const auto text = parsed(rtf);
    ASSERT_TRUE(text);
    ASSERT_EQ(text->string(), QStringLiteral("ab\u00e9\u2014\nc"));
    // Cuts out of the source the bytes that gave one character. The span's end is exclusive, so
    // its length is end minus begin.
    const auto bytes = [&](qsizetype offset) {
        const auto span = text->sourceSpanAtOffset(offset);
        return rtf.mid(span.begin, span.end - span.begin);
    };
    EXPECT_EQ(bytes(0), "a");
    EXPECT_EQ(bytes(1), "b");
    EXPECT_EQ(bytes(2), "\\'e9");
    EXPECT_EQ(bytes(3), "\\u8212?");
    // The blank that ends a control word is part of the word and not text, so it lies in the span
    // of the line end and "c" starts right after it.
    EXPECT_EQ(bytes(4), "\\par ");
    EXPECT_EQ(bytes(5), "c");
}

TEST(RTFText, FontAndCharacterFormatAtEachOffset)
{
    const QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}{\\f1\\fswiss Helvetica;}}"
                           "\\f0\\fs24 plain {\\b bold {\\i both}}\\f1\\fs32 big\\super 2\\nosupersub "
                           "{\\ul u}\\plain x}";
    const auto text = parsed(rtf);
    ASSERT_TRUE(text);
    // The offsets used below count in this string: "plain " starts at 0, "bold " at 6, "both" at
    // 11, "big" at 15, the raised 2 is at 18, u at 19 and x at 20.
    ASSERT_EQ(text->string(), QStringLiteral("plain bold bothbig2ux"));
    const auto at = [&](qsizetype offset) { return text->formatAtOffset(offset); };
    EXPECT_EQ(at(0).fontName, QStringLiteral("Times New Roman"));
    EXPECT_FALSE(at(0).bold);
    // \fs counts half points, so 24 gives 12 points here and 32 gives 16 at offset 15.
    EXPECT_EQ(at(0).fontSize, 12);
    EXPECT_TRUE(at(6).bold);
    EXPECT_FALSE(at(6).italic);
    EXPECT_TRUE(at(11).bold && at(11).italic);
    EXPECT_EQ(at(15).fontName, QStringLiteral("Helvetica"));
    EXPECT_EQ(at(15).fontSize, 16);
    // \f1 comes after the brace that closes the bold group, so the bold set inside that group has
    // ended with it.
    EXPECT_FALSE(at(15).bold);
    EXPECT_TRUE(at(18).superscript);
    EXPECT_TRUE(at(19).underline);
    EXPECT_FALSE(at(19).superscript);
    // \plain goes back to the default font at 12 points.
    EXPECT_EQ(at(20).fontName, QStringLiteral("Times New Roman"));
    EXPECT_EQ(at(20).fontSize, 12);
    EXPECT_FALSE(at(20).underline);
    // The runs cover the text without gaps.
    qsizetype covered = 0;
    // A run must begin where the one before it ended, and the lengths must add up to the text. A
    // gap or an overlap shows at the first wrong location.
    for (const auto& run : text->formatRuns()) {
        EXPECT_EQ(run.location, covered);
        covered += run.length;
    }
    EXPECT_EQ(covered, text->string().size());
}

TEST(RTFText, EscapedCharactersKeepTheFormatTheyWereWrittenIn)
{
    // The escaped letters stand directly before a change of weight: \'e9 before \b and \'e8 before
    // \b0. A reader that holds such bytes back and decodes them later would give them the format
    // that follows.
    const auto text = parsed("{\\rtf1\\ansi caf\\'e9\\b x\\'e8\\b0 y}");
    ASSERT_TRUE(text);
    ASSERT_EQ(text->string(), QStringLiteral("caf\u00e9x\u00e8y"));
    EXPECT_FALSE(text->formatAtOffset(3).bold);
    EXPECT_TRUE(text->formatAtOffset(4).bold);
    EXPECT_TRUE(text->formatAtOffset(5).bold);
    EXPECT_FALSE(text->formatAtOffset(6).bold);
}

TEST(RTFText, DocumentAttributesInPoints)
{
    const auto text = parsed("{\\rtf1\\paperw11906\\paperh16838\\margl1440\\margr1134 x}");
    ASSERT_TRUE(text);
    // RTF measures pages in twentieths of a point: 11906 / 20 = 595.3, 1440 / 20 = 72 and 1134 /
    // 20 = 56.7.
    EXPECT_DOUBLE_EQ(text->documentAttributes().value(QStringLiteral("PaperWidth")).toDouble(), 595.3);
    EXPECT_DOUBLE_EQ(text->documentAttributes().value(QStringLiteral("LeftMargin")).toDouble(), 72);
    EXPECT_DOUBLE_EQ(text->documentAttributes().value(QStringLiteral("RightMargin")).toDouble(), 56.7);
    // A margin the document doesn't state has no entry at all, so a caller can tell it from a
    // margin of zero.
    EXPECT_FALSE(text->documentAttributes().contains(QStringLiteral("TopMargin")));
}

struct HostileCase {
    const char* name;
    QByteArray rtf;
    qint64 code;
};

TEST(RTFText, HostileInputIsRefusedWithAClearError)
{
    // The root group is one level and the added braces are maximumGroupDepth more, so this is one
    // level over the bound.
    const QByteArray deep = "{\\rtf1 " + QByteArray(ZRRTFText::maximumGroupDepth, '{') + "x}";
    const HostileCase cases[] = {
        {"not rtf", "hello", ZRRTFText::ErrorNotRTF},
        {"groups nested too deep", deep, ZRRTFText::ErrorTooDeep},
        {"binary longer than the file", "{\\rtf1{\\pict\\bin999 ab}}", ZRRTFText::ErrorBadBinary},
        {"negative binary length", "{\\rtf1{\\pict\\bin-5 ab}}", ZRRTFText::ErrorBadBinary},
        {"binary outside a picture", "{\\rtf1 \\bin100 x}", ZRRTFText::ErrorBadBinary},
        {"endless number", "{\\rtf1\\fs99999999999999999999 x}", ZRRTFText::ErrorBadNumber},
    };
    for (const HostileCase& c : cases) {
        // A new error object for each row keeps the code of an earlier row from satisfying the
        // checks of a later one.
        ZRError error;
        EXPECT_FALSE(parsed(c.rtf, &error)) << c.name;
        EXPECT_EQ(error.domain(), ZRRTFText::errorDomain) << c.name;
        EXPECT_EQ(error.code(), c.code) << c.name;
        EXPECT_FALSE(error.localizedDescription().isEmpty()) << c.name;
    }
    // Exactly at the bound still reads (the root group counts as one level).
    const QByteArray deepest = "{\\rtf1 " + QByteArray(ZRRTFText::maximumGroupDepth - 1, '{') + "x}";
    // The groups are left open on purpose. A missing closing brace is tolerated, so depth is the
    // one thing this input tests.
    EXPECT_EQ(plain(deepest), QStringLiteral("x"));
    // Unicode values outside 16 bits and absurd fallback counts are survived.
    EXPECT_EQ(plain("{\\rtf1 \\u99999?a\\uc99999 \\u233 b}"), QStringLiteral("\ufffda\u00e9"));
}

TEST(RTFText, FilesOverTheLimitAreRefusedBeforeReading)
{
    const QString path = QDir(zr::test::testHomePath()).filePath(QStringLiteral("huge.rtf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\\rtf1 x}");
    // A sparse file: nothing of it is written, so its size costs no disk.
    ASSERT_TRUE(file.resize(ZRRTFText::maximumFileSize + 1));
    // Closing comes before the read, so the size and the first bytes are on disk when fromFile
    // opens the path by name.
    file.close();
    ZRError error;
    EXPECT_FALSE(ZRRTFText::fromFile(path, &error));
    EXPECT_EQ(error.code(), ZRRTFText::ErrorTooLarge);
    EXPECT_EQ(QFileInfo(path).size(), ZRRTFText::maximumFileSize + 1);
    // Cuts the file back to the nine bytes of "{\rtf1 x}". The same path now reads, which shows
    // that the size was the reason for the refusal.
    ASSERT_TRUE(QFile::resize(path, 9));
    EXPECT_TRUE(ZRRTFText::fromFile(path));
}

TEST(RTFText, PackageReadsItsTextFile)
{
    const QString package = QDir(zr::test::testHomePath()).filePath(QStringLiteral("Paper.rtfd"));
    ASSERT_TRUE(QDir().mkpath(package));
    QFile file(QDir(package).filePath(QStringLiteral("TXT.rtf")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\\rtf1 in a package}");
    file.close();
    const auto text = ZRRTFText::fromPackage(package);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->string(), QStringLiteral("in a package"));
    ZRError error;
    // The text file's own path is given where a package folder is expected. It is refused as
    // unreadable although the file itself holds good RTF.
    EXPECT_FALSE(ZRRTFText::fromPackage(file.fileName(), &error));
    EXPECT_EQ(error.code(), ZRRTFText::ErrorUnreadable);
}

// Makes a replacement of a single run. Without a second argument it has no styles, so a style
// found on it after a splice came from the surrounding RTF.
ZRMutableStyledString styled(const QString& text, const QSet<QString>& styles = {})
{
    ZRMutableStyledString string;
    string.appendString(text, styles);
    return string;
}

TEST(RTFText, SpliceReplacesOnlyTheGivenSpans)
{
    const QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}}\\f0\\fs28 See [@key] and {\\b [@other]} here.\\par}";
    const auto text = parsed(rtf);
    ASSERT_TRUE(text);
    ASSERT_EQ(text->string(), QStringLiteral("See [@key] and [@other] here.\n"));
    const qsizetype first = text->string().indexOf(QStringLiteral("[@key]"));
    const qsizetype second = text->string().indexOf(QStringLiteral("[@other]"));
    // The later span is given first. Both locations count in the text before any replacement, so a
    // caller need not sort the spans or adjust them for one another's change in length.
    const auto spliced = text->splicedData({{second, 8, styled(QStringLiteral("(Other 2001)"))},
        {first, 6, styled(QStringLiteral("(Key \u00e9t al.)"), {ZRItalicStyleName})}});
    ASSERT_TRUE(spliced);
    const auto again = parsed(*spliced);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->string(), QStringLiteral("See (Key \u00e9t al.) and (Other 2001) here.\n"));
    // Everything before the first replaced byte is the source as it was.
    const qint64 firstByte = text->sourceSpanAtOffset(first).begin;
    // The comparison is in bytes and not in parsed text: the font table and the control words
    // before the citation must come through untouched.
    EXPECT_EQ(spliced->left(firstByte), rtf.left(firstByte));
    EXPECT_TRUE(spliced->endsWith(" here.\\par}"));
    // The new text keeps the font and size in force, with its own styles only:
    // the replacement inside the bold group is not bold.
    const qsizetype key = again->string().indexOf(QStringLiteral("Key"));
    EXPECT_TRUE(again->formatAtOffset(key).italic);
    EXPECT_EQ(again->formatAtOffset(key).fontName, QStringLiteral("Times"));
    // The source says \fs28, which is 14 points. The replacement is written without a size and
    // takes the one in force.
    EXPECT_EQ(again->formatAtOffset(key).fontSize, 14);
    EXPECT_FALSE(again->formatAtOffset(again->string().indexOf(QStringLiteral("Other"))).bold);
    EXPECT_FALSE(again->formatAtOffset(again->string().indexOf(QStringLiteral("here"))).italic);
}

TEST(RTFText, SpliceAcrossGroupsKeepsTheStructure)
{
    // The span starts in a bold group and ends outside it; the groups and
    // their control words stay, so the text after it keeps its format.
    const QByteArray rtf = "{\\rtf1 ab{\\b cd}ef{\\i gh}}";
    const auto text = parsed(rtf);
    ASSERT_TRUE(text);
    // Three characters from offset 3 are "def": d is the last letter of the bold group, e and f
    // stand after it. The closing brace between them must stay.
    const auto spliced = text->splicedData({{3, 3, styled(QStringLiteral("X"))}});
    ASSERT_TRUE(spliced);
    const auto again = parsed(*spliced);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->string(), QStringLiteral("abcXgh"));
    // In "abcXgh" offset 2 is the c left in the bold group, and offset 4 is the g that opens the
    // italic group.
    EXPECT_TRUE(again->formatAtOffset(2).bold);
    EXPECT_TRUE(again->formatAtOffset(4).italic);
    // No brace of this source is escaped, so equal counts mean that the groups still pair up.
    EXPECT_EQ(spliced->count('{'), spliced->count('}'));
}

TEST(RTFText, SpliceNeverJoinsAControlWordToTheTextAfterIt)
{
    // Dropping the escape between "\b0" and "x" must not write "\b0x".
    const QByteArray rtf = "{\\rtf1 {\\b a\\b0\\'e9x}}";
    const auto text = parsed(rtf);
    ASSERT_TRUE(text);
    ASSERT_EQ(text->string(), QStringLiteral("a\u00e9x"));
    // The span covers "a" and the escaped letter, with \b0 standing between them. The x keeps its
    // normal weight only if \b0 is kept.
    const auto spliced = text->splicedData({{0, 2, styled(QStringLiteral("Z"))}});
    ASSERT_TRUE(spliced);
    const auto again = parsed(*spliced);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->string(), QStringLiteral("Zx"));
    EXPECT_FALSE(again->formatAtOffset(1).bold);
}

TEST(RTFText, SpliceInsertsAndRefusesBadSpans)
{
    const auto text = parsed("{\\rtf1 ab}");
    ASSERT_TRUE(text);
    // A length of zero inserts: at 2, the end of the text, and at 0, before it. Braces and the
    // backslash are RTF syntax and the line end is no text in RTF, so they must be written as
    // escapes to read back the same.
    const auto inserted = text->splicedData({{2, 0, styled(QStringLiteral("{c}\n\\"))}, {0, 0, styled("<")}});
    ASSERT_TRUE(inserted);
    EXPECT_EQ(plain(*inserted), QStringLiteral("<ab{c}\n\\"));
    ZRError error;
    // The span would end at 6 in a text of two characters.
    EXPECT_FALSE(text->splicedData({{1, 5, styled("x")}}, &error));
    EXPECT_EQ(error.code(), ZRRTFText::ErrorBadSplice);
    // The first span covers offsets 0 and 1 and the second one covers 1 again. Overlapping spans
    // have no single result, so the whole splice is refused.
    EXPECT_FALSE(text->splicedData({{0, 2, styled("x")}, {1, 1, styled("y")}}, &error));
    EXPECT_EQ(error.code(), ZRRTFText::ErrorBadSplice);
}

} // namespace
