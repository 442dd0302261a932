/*
 * Compares the application's PDF reading with poppler-utils: each test writes small PDFs, runs
 * pdfinfo, pdftotext or pdftohtml on them and expects the document reader or the metadata parser
 * to give the same result for the same file. The tools' text output is boiled down by small
 * helpers to the value under test. A null result from a tool skips the test, so on a machine
 * without the tools nothing is compared.
 */
#include "ZRFoundation/foundation/RegexParsing.h"
#include "ZRFoundation/import/metadata/ZRMetadataParsing.h"
#include "platform/pdf/ZRPDFDocument.h"
#include "tests/import/metadata/PDFTestSupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

// Our reading of PDFs next to poppler-utils' pdfinfo and pdftotext on the
// same files.
namespace {

using namespace zr::test::pdfs;

// The tool's standard output; null when it is not installed or fails.
QString toolOutput(const QString& program, const QStringList& arguments)
{
    // Looked up in the executable search path, so whichever version is installed there serves as
    // the reference.
    const QString tool = QStandardPaths::findExecutable(program);
    if (tool.isEmpty())
        return {};
    QProcess process;
    process.start(tool, arguments);
    // A tool that cannot start, runs longer than a minute or reports an error counts the same as
    // one that is not installed.
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// "Key:   value" lines of pdfinfo.
QString infoField(const QString& output, const QString& key)
{
    // The colon belongs to the match, so "Pages" finds "Pages:   1" and not "Page size:". The
    // value is what follows the colon without the padding. A missing field gives a null string,
    // which compares equal to an empty one.
    for (const QString& line : output.split(u'\n'))
        if (line.startsWith(key + u':'))
            return line.mid(key.size() + 1).trimmed();
    return {};
}

TEST(PDFInformationPeerTest, DocumentInformationAgreesWithPdfinfo)
{
    // The accented letters in the title and the commas in author and keywords check that text
    // encoding and separators come through unchanged.
    const QString path = pdfWith(QStringLiteral("peer-info"), {{TextLine{QStringLiteral("Body text")}}},
        {.information
            = {{"/Title", QStringLiteral("Grid cells \u00e9t\u00e9")}, {"/Author", QStringLiteral("Olsen, Kari")},
                {"/Subject", QStringLiteral("Space")}, {"/Keywords", QStringLiteral("grid, memory")},
                {"/Creator", QStringLiteral("Writer")}, {"/Producer", QStringLiteral("Press 1.0")}}});
    // The encoding is requested explicitly because toolOutput decodes the result as UTF-8.
    const QString output
        = toolOutput(QStringLiteral("pdfinfo"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path});
    if (output.isNull())
        GTEST_SKIP() << "pdfinfo (Debian poppler-utils) is not installed";
    const auto document = zr::pdf::Document::open(path);
    ASSERT_TRUE(document);
    const zr::pdf::DocumentInformation information = document->information();
    EXPECT_EQ(information.title, infoField(output, QStringLiteral("Title")));
    EXPECT_EQ(information.author, infoField(output, QStringLiteral("Author")));
    EXPECT_EQ(information.subject, infoField(output, QStringLiteral("Subject")));
    EXPECT_EQ(information.keywords, infoField(output, QStringLiteral("Keywords")));
    EXPECT_EQ(information.creator, infoField(output, QStringLiteral("Creator")));
    EXPECT_EQ(information.producer, infoField(output, QStringLiteral("Producer")));
    // Compared as text, since pdfinfo prints the number.
    EXPECT_EQ(QString::number(document->pageCount()), infoField(output, QStringLiteral("Pages")));
}

TEST(PDFInformationPeerTest, PageDOIsAgreeWithPdftotext)
{
    // The first page has no DOI, so the parser has to read on to the second. There one DOI stands
    // in brackets and another appears twice.
    const QString path = pdfWith(QStringLiteral("peer-dois"),
        {{TextLine{QStringLiteral("no identifier here")}},
            {TextLine{QStringLiteral("doi:10.1000/alpha and (10.1038/beta)")},
                TextLine{QStringLiteral("then 10.1000/alpha again"), 72, 650}}});
    // Pages two to two only, with the final "-" sending the text to standard output instead of a
    // file.
    const QString text = toolOutput(QStringLiteral("pdftotext"),
        {QStringLiteral("-f"), QStringLiteral("2"), QStringLiteral("-l"), QStringLiteral("2"), path,
            QStringLiteral("-")});
    if (text.isNull())
        GTEST_SKIP() << "pdftotext (Debian poppler-utils) is not installed";
    // Repeats are dropped and the order of first appearance is kept: alpha, beta, alpha becomes
    // alpha, beta. The parser's list must have the same order.
    QStringList expected;
    for (const QString& doi : zr::doiValues(text))
        if (!expected.contains(doi))
            expected.append(doi);
    // Guards against an agreement in which both sides found nothing.
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(ZRMetadataParsing::parseDOIsfromPDFDocument(path), expected);
}

// The lines pdftohtml sets in the largest font size of the page, joined by
// blanks, as its XML output gives them.
QString largestFontLines(const QString& xml)
{
    // The XML declares fonts apart from the lines that use them, so sizes are collected by font id
    // first.
    QHash<QString, double> sizes;
    static const QRegularExpression fontspec(QStringLiteral("<fontspec id=\"(\\w+)\" size=\"([0-9.]+)\""));
    for (const QRegularExpressionMatch& match : fontspec.globalMatch(xml))
        sizes.insert(match.captured(1), match.captured(2).toDouble());
    static const QRegularExpression line(QStringLiteral("<text [^>]*font=\"(\\w+)\"[^>]*>(.*)</text>"));
    // Strips inline markup, such as bold tags, from within a line's text.
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    double largest = 0;
    QStringList lines;
    for (const QRegularExpressionMatch& match : line.globalMatch(xml)) {
        const double size = sizes.value(match.captured(1));
        QString text = match.captured(2).remove(tag).trimmed();
        // Skipped before the sizes are compared, so a blank run in a big font cannot displace the
        // real title.
        if (text.isEmpty())
            continue;
        // A larger size discards what was gathered so far. With sizes 8, 24, 24, 12 and 10 the
        // header is dropped at the first 24, the second 24 is added and the rest is passed over.
        if (size > largest) {
            largest = size;
            lines.clear();
        }
        if (size == largest)
            lines.append(text);
    }
    return lines.join(u' ');
}

TEST(PDFInformationPeerTest, PageTitleIsTheLargestFontLinesOfPdftohtml)
{
    // The pages differ in where the largest font stands: two lines below a small header, a title
    // above its subtitle but written after it, and a title below a fairly large heading. Neither
    // the first line written nor the topmost one is right in all of them.
    const QList<QList<TextLine>> pages[] = {
        {{TextLine{QStringLiteral("Running header of the journal"), 72, 760, 8},
            TextLine{QStringLiteral("Place cells and grid"), 72, 690, 24},
            TextLine{QStringLiteral("cells in the entorhinal cortex"), 72, 662, 24},
            TextLine{QStringLiteral("Kari Olsen"), 72, 630, 12},
            TextLine{QStringLiteral("Body text in ten point type."), 72, 600, 10}}},
        {{TextLine{QStringLiteral("Subtitle set a little smaller"), 72, 650, 16},
            TextLine{QStringLiteral("A title set above it in eighteen"), 72, 700, 18},
            TextLine{QStringLiteral("Footer line of the page"), 72, 40, 9}}},
        {{TextLine{QStringLiteral("Proceedings of the workshop"), 72, 740, 14},
            TextLine{QStringLiteral("Sleep and the consolidation of memory"), 72, 700, 20}}},
    };
    int index = 0;
    for (const QList<QList<TextLine>>& page : pages) {
        const QString path = pdfWith(QStringLiteral("peer-title-%1").arg(++index), page);
        // Only the first page is converted, as XML on standard output and without images or
        // messages.
        const QString xml = toolOutput(QStringLiteral("pdftohtml"),
            {QStringLiteral("-xml"), QStringLiteral("-i"), QStringLiteral("-stdout"), QStringLiteral("-q"),
                QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"), path});
        if (xml.isNull())
            GTEST_SKIP() << "pdftohtml (Debian poppler-utils) is not installed";
        const QString expected = largestFontLines(xml);
        // Makes sure the reference itself found a title of some length before it is used to judge
        // the parser.
        ASSERT_GE(expected.size(), 11) << xml.toStdString();
        EXPECT_EQ(ZRMetadataParsing::parseTitlefromPDFDocument(path), expected) << path.toStdString();
    }
}

} // namespace
