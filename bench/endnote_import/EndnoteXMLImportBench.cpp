/*
 * Generates an XML library of 10,000 records and hands it to the shared import benchmark, together
 * with the importer's identifier and an external tool to run on a path. Each record is computed
 * from its index, so two runs work on the same bytes. One string template is filled per record,
 * and the whole text is turned into UTF-8 once at the end. A single constant sets both the number
 * of records written and the count given to the benchmark, so the two agree.
 */
#include "ZRFoundation/import/endnote/ZRImporterEndnoteXML.h"
#include "bench/ImportBench.h"

#include <iterator>

namespace {

constexpr int recordCount = 10'000;

// The reference types the records cycle through: journal articles most,
// then books, book sections, conference papers, reports and theses.
constexpr int referenceTypes[] = {17, 17, 17, 17, 6, 5, 47, 27, 32, 17};

// Escapes the text before wrapping it, so that a value with & or < stays character data. The per
// cent sign in the size attribute is followed by a quote, not a digit, so later arg() calls do not
// take it for a place marker.
QString styled(const QString& text)
{
    return QStringLiteral("<style face=\"normal\" font=\"default\" size=\"100%\">") + text.toHtmlEscaped()
        + QStringLiteral("</style>");
}

// 10,000 records as EndNote writes them in its lower-case export: styled
// texts, three authors, titles, periodical, dates, pages, keywords, an
// abstract, a DOI and a web address each.
QByteArray endnoteFile()
{
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" ?><xml><records>");
    for (int index = 0; index < recordCount; ++index) {
        // Type 17 fills five of the ten slots, so 5,000 of the records get it.
        const int type = referenceTypes[index % std::size(referenceTypes)];
        // Each arg() call fills the lowest-numbered markers still left, so the calls must follow
        // the order of the numbers; a repeated marker such as %7 gets the same value everywhere.
        // Record 123 gets journal 3, pages 124-135, volume 4 and year 1998.
        text += QStringLiteral(
            "<record><database name=\"Bench.enl\" path=\"/nowhere/Bench.enl\">Bench.enl</database>"
            "<source-app name=\"EndNote\" version=\"20.0\">EndNote</source-app><rec-number>%1</rec-number>"
            "<ref-type name=\"Type\">%2</ref-type><contributors><authors>"
            "<author>%3</author><author>%4</author><author>%5</author></authors></contributors>"
            "<titles><title>%6</title><secondary-title>%7</secondary-title></titles>"
            "<periodical><full-title>%7</full-title><abbr-1>J. Bench %8</abbr-1></periodical>"
            "<pages>%9</pages><volume>%10</volume><number>%11</number>"
            "<keywords><keyword>%12</keyword><keyword>%13</keyword></keywords>"
            "<dates><year>%14</year><pub-dates><date>Mar</date></pub-dates></dates>"
            "<isbn>0028-0836</isbn><abstract>%15</abstract>"
            "<electronic-resource-num>10.5555/bench.%1</electronic-resource-num>"
            "<urls><related-urls><url>https://example.org/articles/%1</url></related-urls></urls>"
            "<language>eng</language></record>")
                    .arg(index)
                    .arg(type)
                    .arg(styled(QStringLiteral("Lindqvist, Maja %1").arg(index % 97)),
                        styled(QStringLiteral("O'Neill, Peter R.")), styled(QStringLiteral("Okafor, Ngozi")),
                        styled(QStringLiteral("Measurements of sample %1 under varied conditions").arg(index)),
                        styled(QStringLiteral("Journal of Benchmarks %1").arg(index % 40)))
                    .arg(index % 40)
                    .arg(QStringLiteral("%1-%2").arg(index % 900 + 1).arg(index % 900 + 12))
                    .arg(index % 60 + 1)
                    .arg(index % 12 + 1)
                    .arg(styled(QStringLiteral("topic %1").arg(index % 50)), styled(QStringLiteral("method")))
                    .arg(1950 + index % 75)
                    .arg(styled(QStringLiteral("We report measurements of sample %1. The results agree with the model "
                                               "within the stated errors.")
                                    .arg(index)));
    }
    text += QStringLiteral("</records></xml>\n");
    return text.toUtf8();
}

} // namespace

int main(int argc, char** argv)
{
    return bench::runImportBenchmarks(
        argc, argv,
        [](const QDir& home) { return bench::writtenFile(home, QStringLiteral("bench.xml"), endnoteFile()); },
        {ZRImporterEndnoteXML::importerIdentifier, recordCount, "Endx2xml", {QStringLiteral("endx2xml")},
            [](const QStringList& tools, const QString& path) { return bench::runTool(tools.first(), {path}); }});
}
