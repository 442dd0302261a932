// The DOI and meta-tag parsers on one large article page against the floor
// of their work: libxml2 reading the page and evaluating the same
// expressions, with the string value of every node read.

#include "ZRFoundation/fetch/parsers/ZRWebParserDOI.h"
#include "ZRFoundation/fetch/parsers/ZRWebParserDublinCore.h"
#include "bench/BenchMain.h"

#include <libxml/HTMLparser.h>
#include <libxml/xpath.h>

#include <QByteArray>
#include <QString>

namespace {

// About 2 MB: a head of citation_, Dublin Core and Open Graph tags and a
// reference list of 5,000 entries, each with its DOI as text and as a link.
const QByteArray& benchPage()
{
    // Built once, on the first call, and shared after that, so parsers and baselines read the same
    // bytes.
    static const QByteArray page = [] {
        QString head = QStringLiteral("<meta charset='utf-8'><meta name='citation_title' content='A large page'>"
                                      "<meta name='citation_doi' content='10.1234/large.1'>");
        // Each round adds three tags, 90 in all. With the title and the DOI above that makes 92
        // tags with a name or property and a content; the charset tag has neither.
        // BM_MetaTagParser checks for this 92.
        for (int i = 0; i < 30; ++i)
            head += QStringLiteral("<meta name='citation_author' content='Author %1, A.'>"
                                   "<meta name='dc.subject' content='Subject %1'>"
                                   "<meta property='og:description' content='Description %1'>")
                        .arg(i);
        QString body = QStringLiteral("<h1>A large page</h1><ol class='references'>");
        for (int i = 0; i < 5000; ++i)
            body += QStringLiteral("<li id='r%1'><span class='authors'>Writer %1, B., Other %1, C.</span> "
                                   "<span class='title'>On the subject number %1 and its many neighbours</span>. "
                                   "<span class='note'>Cited for its method, its data and its discussion of the "
                                   "earlier work on the same question.</span> "
                                   "<i>J. Bench.</i> 2001;%1:1-9. doi: 10.5555/ref.%1 "
                                   "<a href='https://doi.example.org/10.5555%2Fref.%1?via=list'>Link</a></li>")
                        .arg(i);
        body += QStringLiteral("</ol>");
        // arg() with two arguments fills both markers in a single pass, so the many "%2F" in the
        // inserted body are not taken for the second marker.
        return QStringLiteral("<!DOCTYPE html><html><head><title>Bench</title>%1</head><body>%2</body></html>")
            .arg(head, body)
            .toUtf8();
    }();
    return page;
}

// libxml2's own HTML reading and the expressions' nodes, each node's string
// value read as text.
qsizetype rawEvaluations(const QStringList& expressions)
{
    const QByteArray& page = benchPage();
    htmlDocPtr document = htmlReadMemory(page.constData(), int(page.size()), nullptr, "UTF-8",
        HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    xmlXPathContextPtr context = xmlXPathNewContext(document);
    qsizetype characters = 0;
    for (const QString& expression : expressions) {
        // The temporary UTF-8 bytes live until the end of this statement, which is long enough for
        // the evaluation.
        xmlXPathObjectPtr result
            = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression.toUtf8().constData()), context);
        // An expression that cannot be evaluated gives null, and an empty result may come without
        // a node set; both add nothing to the sum.
        if (result && result->nodesetval) {
            for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
                xmlChar* text = xmlXPathCastNodeToString(result->nodesetval->nodeTab[i]);
                // Converted to QString to charge the baseline for the same kind of text the
                // parsers work with. The libxml2 string belongs to the caller and is freed right
                // after.
                characters += QString::fromUtf8(reinterpret_cast<const char*>(text)).size();
                xmlFree(text);
            }
        }
        // The result points into the document's nodes, so the results go first, then the context,
        // and the document last.
        xmlXPathFreeObject(result);
    }
    xmlXPathFreeContext(context);
    xmlFreeDoc(document);
    return characters;
}

void BM_DOIParser(benchmark::State& state)
{
    for (auto _ : state) {
        const ZRXMLDocument document = ZRWebParserOperation::documentFromHTMLString(QString::fromUtf8(benchPage()));
        QString best;
        const QStringList dois = ZRWebParserOperationDOI::parseDOIsFromSourceDocument(document, &best);
        // 5,000 references and the article's own DOI make 5,001, which holds only if the text and
        // link forms of a reference count as one. The best DOI must be that of the article. A
        // wrong answer is reported as an error, so a fast but broken parser does not pass for a
        // good one.
        if (dois.size() != 5001 || best != QLatin1String("10.1234/large.1"))
            state.SkipWithError("the DOIs of the page were not found");
        benchmark::DoNotOptimize(dois);
    }
}

void BM_DOIBaseline(benchmark::State& state)
{
    // The first expression picks attributes that contain "10.": the citation_doi content and the
    // 5,000 link addresses, 5,001 values.
    const QStringList expressions{
        QStringLiteral("//attribute::*[contains(., '10.')]"), QStringLiteral("//*[contains(text(), '10.')]")};
    for (auto _ : state)
        benchmark::DoNotOptimize(rawEvaluations(expressions));
}

void BM_MetaTagParser(benchmark::State& state)
{
    for (auto _ : state) {
        const ZRXMLDocument document = ZRWebParserOperation::documentFromHTMLString(QString::fromUtf8(benchPage()));
        const auto pairs = ZRWebParserOperationDublinCore::parseDOMDocumentForMetatags(document);
        qint64 rating = 0;
        const auto publications = ZRWebParserOperationDublinCore::parseSourceNodes(pairs, &rating);
        // Checks the number of tag pairs, the rating expected for this page and that the tags
        // together describe one publication, before the time can count.
        if (pairs.size() != 92 || rating != 75 || publications.size() != 1)
            state.SkipWithError("the meta tags of the page were not read");
        benchmark::DoNotOptimize(publications);
    }
}

void BM_MetaTagBaseline(benchmark::State& state)
{
    // On this page these select 93 elements, 62 names, 30 properties and 92 contents. The elements
    // hold no text, so the string values come from the attributes.
    const QStringList expressions{QStringLiteral("//meta"), QStringLiteral("//meta/@name"),
        QStringLiteral("//meta/@property"), QStringLiteral("//meta/@content")};
    for (auto _ : state)
        benchmark::DoNotOptimize(rawEvaluations(expressions));
}

// Five repetitions of five iterations: the ratios use the median repetition, so a single slow one
// does not decide the result.
BENCHMARK(BM_DOIParser)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5);
BENCHMARK(BM_DOIBaseline)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5);
BENCHMARK(BM_MetaTagParser)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5);
BENCHMARK(BM_MetaTagBaseline)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5);

} // namespace

int main(int argc, char** argv)
{
    return bench::runInterleavedBenchmarks(
        argc, argv, [] { return bench::entityModelFound(); },
        [](const RatioReporter& reporter) {
            // The names carry both suffixes, iterations first and then repeats, followed by
            // "_median"; they have to follow the registrations above.
            reporter.printRatio("BM_DOIParser/iterations:5/repeats:5_median",
                "BM_DOIBaseline/iterations:5/repeats:5_median", " (goal: at most 2)");
            reporter.printRatio("BM_MetaTagParser/iterations:5/repeats:5_median",
                "BM_MetaTagBaseline/iterations:5/repeats:5_median", " (goal: at most 2)");
        });
}
