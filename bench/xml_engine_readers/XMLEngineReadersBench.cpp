// From an Atom answer to temporary publications: the arXiv entry reader on
// 2,000 entries without consolidation; the baseline is libxml2 parsing the
// same answer, finding the entries and reading, child by child, the texts and
// attributes the reader takes.

#include "ZRFoundation/search/webapi/ZRWebAPIEngineSupport.h"
#include "ZRFoundation/search/xmlengines/ZRSearchEngineArXiv.h"
#include "bench/BenchMain.h"

#include <QFile>

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

namespace {

constexpr int entryCount = 2000;

// The fixture's entries in turn, each under an abstract page of its own.
const QByteArray& arxivAnswer()
{
    static const QByteArray text = [] {
        QFile file(QStringLiteral(TOMELY_SOURCE_DIR "/tests/fixtures/search/arxiv/feed.xml"));
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray();
        const QByteArray content = file.readAll();
        QList<QByteArray> entries;
        qsizetype from = 0;
        while (true) {
            const qsizetype start = content.indexOf("<entry>", from);
            if (start < 0)
                break;
            const qsizetype end = content.indexOf("</entry>", start) + qsizetype(sizeof("</entry>") - 1);
            entries.append(content.mid(start, end - start));
            from = end;
        }
        const qsizetype head = content.indexOf("<entry>");
        if (entries.isEmpty() || head < 0)
            return QByteArray();
        QByteArray joined = content.left(head);
        for (int i = 0; i < entryCount; ++i) {
            QByteArray entry = entries.at(i % entries.size());
            const qsizetype value = entry.indexOf("<id>") + 4;
            const qsizetype close = entry.indexOf("</id>", value);
            entry.replace(value, close - value, "http://arxiv.org/abs/2101." + QByteArray::number(10000 + i) + "v1");
            joined += "  " + entry + '\n';
        }
        return joined + "</feed>\n";
    }();
    return text;
}

void BM_ArXivEntryReader(benchmark::State& state)
{
    qsizetype made = 0;
    for (auto _ : state) {
        const ZRXMLDocument document = ZRXMLDocument::fromData(arxivAnswer());
        made = 0;
        for (const ZRXMLNode& entry : document.rootElement().nodesForXPath(QStringLiteral("//entry")))
            made += ZRSearchEngineOperationArXiv::readEntry(entry.toElement(), 90) ? 1 : 0;
    }
    if (made != entryCount)
        state.SkipWithError("not every entry became a publication");
    state.counters["publications"] = double(made);
}
BENCHMARK(BM_ArXivEntryReader)->Unit(benchmark::kMillisecond)->Iterations(3);

void arxivReadChildren(xmlNodePtr parent)
{
    for (xmlNodePtr child = parent->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        if (xmlStrEqual(child->name, BAD_CAST "author")) {
            arxivReadChildren(child);
            continue;
        }
        xmlChar* value = xmlNodeGetContent(child);
        xmlFree(value);
        if (xmlChar* term = xmlGetProp(child, BAD_CAST "term"))
            xmlFree(term);
    }
}

void BM_RawLibxml2Entries(benchmark::State& state)
{
    int entries = 0;
    for (auto _ : state) {
        xmlDocPtr document
            = xmlReadMemory(arxivAnswer().constData(), int(arxivAnswer().size()), nullptr, nullptr, XML_PARSE_NONET);
        xmlXPathContextPtr context = xmlXPathNewContext(document);
        xmlXPathRegisterNs(context, BAD_CAST "a", BAD_CAST "http://www.w3.org/2005/Atom");
        xmlXPathObjectPtr found = xmlXPathEvalExpression(BAD_CAST "//a:entry", context);
        entries = found && found->nodesetval ? found->nodesetval->nodeNr : 0;
        for (int index = 0; index < entries; ++index)
            arxivReadChildren(found->nodesetval->nodeTab[index]);
        xmlXPathFreeObject(found);
        xmlXPathFreeContext(context);
        xmlFreeDoc(document);
    }
    state.counters["records"] = entries;
}
BENCHMARK(BM_RawLibxml2Entries)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks(
        argc, argv, [] { return !arxivAnswer().isEmpty(); },
        [](const RatioReporter& reporter) {
            reporter.printRatio(
                "BM_ArXivEntryReader/iterations:3", "BM_RawLibxml2Entries/iterations:3", " (goal <= 2)");
        });
}
