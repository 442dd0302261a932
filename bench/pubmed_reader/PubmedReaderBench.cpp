// From an efetch answer to temporary publications: the PubMed record reader
// on 2,000 records without consolidation; the baseline is libxml2 parsing the
// same answer and evaluating, on each record, the paths the reader asks for.

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/search/webapi/ZRSearchEnginePubmed.h"
#include "ZRFoundation/search/webapi/ZRWebAPIEngineSupport.h"
#include "bench/BenchMain.h"

#include <QFile>

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>

namespace {

constexpr int recordCount = 2000;

// The recorded articles in turn, each under a PMID of its own.
const QByteArray& answer()
{
    // Put together once, by the first call. A file that cannot be opened, or files without a
    // record, give an empty answer, which main's setup reports as failure.
    static const QByteArray text = [] {
        QList<QByteArray> records;
        for (const char* name : {"efetch-pubmed1.xml", "efetch-pubmed2.xml", "efetch-pubmed4.xml", "efetch-pubmed5.xml",
                 "efetch-pubmed6.xml", "efetch-pubmed7.xml"}) {
            QFile file(QStringLiteral(TOMELY_SOURCE_DIR "/tests/fixtures/search/pubmed/%1").arg(QLatin1String(name)));
            if (!file.open(QIODevice::ReadOnly))
                return QByteArray();
            const QByteArray content = file.readAll();
            qsizetype from = 0;
            while (true) {
                // The closing bracket belongs to the search text: without it the enclosing
                // <PubmedArticleSet> tag would be found as well.
                const qsizetype start = content.indexOf("<PubmedArticle>", from);
                if (start < 0)
                    break;
                // Points just behind the closing tag; sizeof counts the terminating zero, hence
                // the - 1. The next search starts there.
                const qsizetype end = content.indexOf("</PubmedArticle>", start) + qsizetype(sizeof("</PubmedArticle>") - 1);
                records.append(content.mid(start, end - start));
                from = end;
            }
        }
        if (records.isEmpty())
            return QByteArray();
        QByteArray joined = "<?xml version=\"1.0\"?>\n<PubmedArticleSet>\n";
        for (int i = 0; i < recordCount; ++i) {
            // A copy, so that replacing the PMID leaves the record in the list as it was for its
            // next turn.
            QByteArray record = records.at(i % records.size());
            // Searched without the bracket because the tag may carry attributes; the value starts
            // after the next '>'. Just the first PMID of the record is replaced, so record 1999
            // gets 40001999 and any later PMID elements keep their numbers.
            const qsizetype open = record.indexOf("<PMID");
            const qsizetype value = record.indexOf('>', open) + 1;
            const qsizetype close = record.indexOf("</PMID>", value);
            record.replace(value, close - value, QByteArray::number(40000000 + i));
            joined += record + '\n';
        }
        return joined + "</PubmedArticleSet>\n";
    }();
    return text;
}

// The paths the reader evaluates on each record, in its order.
const char* const readerPaths[] = {".//ArticleTitle", ".//VernacularTitle", ".//BookTitle", ".//CollectionTitle",
    ".//PMID", ".//Volume", ".//Issue", ".//Edition", ".//VolumeTitle", ".//MedlinePgn", ".//Language",
    ".//CopyrightInformation", ".//AbstractText", ".//Affiliation", ".//ArticleId[@IdType=\"doi\"]",
    ".//ArticleId[@IdType=\"pii\"]", ".//ArticleId[@IdType=\"pmc\"]", ".//isbn", ".//Journal/Title",
    ".//Journal/ISOAbbreviation", ".//MedlineTA", ".//Journal/ISSN", ".//PubDate",
    ".//PubMedPubDate[@PubStatus=\"pubmed\"]", ".//PubMedPubDate[@PubStatus=\"received\"]",
    ".//PubMedPubDate[@PubStatus=\"revised\"]", ".//PubMedPubDate[@PubStatus=\"accepted\"]", ".//Author",
    ".//MeshHeading/DescriptorName", ".//PublicationType", ".//PublicationStatus", ".//PublisherName",
    ".//PublisherLocation"};

void BM_PubmedRecordReader(benchmark::State& state)
{
    qsizetype made = 0;
    for (auto _ : state) {
        // Parsing is part of the timed work here as in the baseline, so both start from the same
        // bytes.
        const ZRXMLDocument document = ZRXMLDocument::fromData(answer());
        made = 0;
        for (const ZRXMLElement& record : zr::webapi::childElementsOf(document.rootElement()))
            made += ZRSearchEngineOperationPubmed::readResultRecord(record, 90, ZRRepositoryIDSourcePUBMED, {}) ? 1 : 0;
    }
    // Tested after the loop, so it looks at the last pass; made starts from 0 in each.
    if (made != recordCount)
        state.SkipWithError("not every record became a publication");
    state.counters["publications"] = double(made);
}
BENCHMARK(BM_PubmedRecordReader)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RawLibxml2Paths(benchmark::State& state)
{
    int records = 0;
    for (auto _ : state) {
        // XML_PARSE_NONET keeps the parser from fetching anything over the network, which would
        // distort the times.
        xmlDocPtr document = xmlReadMemory(answer().constData(), int(answer().size()), nullptr, nullptr, XML_PARSE_NONET);
        xmlXPathContextPtr context = xmlXPathNewContext(document);
        records = 0;
        for (xmlNodePtr record = xmlDocGetRootElement(document)->children; record; record = record->next) {
            // The line breaks between the records are text nodes among the children and must not
            // be counted as records.
            if (record->type != XML_ELEMENT_NODE)
                continue;
            ++records;
            // The paths start with ".", so they search below this node. It has to be set anew for
            // each record, or the results would come from another one.
            context->node = record;
            for (const char* path : readerPaths) {
                xmlXPathObjectPtr found = xmlXPathEvalExpression(BAD_CAST path, context);
                // A path without a match can leave nodesetval null or the set empty, so both are
                // tested. Of several matches, such as many authors, just the first one's text is
                // read.
                if (found && found->nodesetval && found->nodesetval->nodeNr > 0) {
                    xmlChar* value = xmlNodeGetContent(found->nodesetval->nodeTab[0]);
                    xmlFree(value);
                }
                // Frees the result whether or not it held nodes; the text taken from it is a
                // separate allocation, freed above.
                xmlXPathFreeObject(found);
            }
        }
        // The context refers to the document, so it goes first.
        xmlXPathFreeContext(context);
        xmlFreeDoc(document);
    }
    state.counters["records"] = records;
}
BENCHMARK(BM_RawLibxml2Paths)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // The setup builds the answer ahead of the timed loops and fails if it is empty.
    return bench::runBenchmarks(argc, argv, [] { return !answer().isEmpty(); }, [](const RatioReporter& reporter) {
        reporter.printRatio("BM_PubmedRecordReader/iterations:3", "BM_RawLibxml2Paths/iterations:3", " (goal <= 2)");
    });
}
