// From XML answers to temporary publications, without consolidation: the
// arXiv entry reader on 2,000 entries, the DBLP hit reader on 1,000 hits
// (each read a second time on its own) and the exchange-document reader on
// 500 patents. Each baseline is libxml2 parsing the same answer, finding the
// records and reading the texts and attributes the reader takes, by the same
// paths where the reader uses paths.

#include "ZRFoundation/search/webapi/ZRWebAPIEngineSupport.h"
#include "ZRFoundation/search/xmlengines/ZRSearchEngineADS.h"
#include "ZRFoundation/search/xmlengines/ZRSearchEngineArXiv.h"
#include "ZRFoundation/search/xmlengines/ZRSearchEngineDBLP.h"
#include "ZRFoundation/search/xmlengines/ZRSearchEngineEspacenet.h"
#include "ZRFoundation/search/xmlengines/ZRSearchEngineIEEExplore.h"
#include "bench/BenchMain.h"

#include <QFile>

#include <functional>
#include <vector>

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

namespace {

constexpr int entryCount = 2000;
constexpr int hitCount = 1000;
constexpr int exchangeDocumentCount = 500;
constexpr int xmlRecordCount = 2000;

// The fixture with its records (from `open` to `close`) repeated in turn
// `count` times, each given its own number by `adjust`; what stands before
// the first and after the last record is kept.
QByteArray repeatedAnswer(const char* fixture, const QByteArray& open, const QByteArray& close, int count,
    const std::function<void(QByteArray&, int)>& adjust)
{
    QFile file(QStringLiteral(TOMELY_SOURCE_DIR "/tests/fixtures/search/") + QString::fromLatin1(fixture));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray content = file.readAll();
    QList<QByteArray> records;
    qsizetype from = 0;
    qsizetype last = -1;
    while (true) {
        const qsizetype start = content.indexOf(open, from);
        if (start < 0)
            break;
        const qsizetype end = content.indexOf(close, start);
        if (end < 0)
            break;
        last = end + close.size();
        records.append(content.mid(start, last - start));
        from = last;
    }
    const qsizetype head = content.indexOf(open);
    if (records.isEmpty() || head < 0)
        return QByteArray();
    QByteArray joined = content.left(head);
    for (int i = 0; i < count; ++i) {
        QByteArray record = records.at(i % records.size());
        adjust(record, i);
        joined += "  " + record + '\n';
    }
    return joined + content.mid(last);
}

// The fixture's entries in turn, each under an abstract page of its own.
const QByteArray& arxivAnswer()
{
    static const QByteArray text
        = repeatedAnswer("arxiv/feed.xml", "<entry>", "</entry>", entryCount, [](QByteArray& entry, int i) {
              const qsizetype value = entry.indexOf("<id>") + 4;
              const qsizetype close = entry.indexOf("</id>", value);
              entry.replace(value, close - value, "http://arxiv.org/abs/2101." + QByteArray::number(10000 + i) + "v1");
          });
    return text;
}

// The fixture's hits in turn, each under an id of its own.
const QByteArray& dblpAnswer()
{
    static const QByteArray text
        = repeatedAnswer("dblp/search.xml", "<hit ", "</hit>", hitCount, [](QByteArray& hit, int i) {
              const qsizetype value = hit.indexOf("id=\"") + 4;
              hit.replace(value, hit.indexOf('"', value) - value, QByteArray::number(5000000 + i));
          });
    return text;
}

// The fixture's exchange documents in turn, each under a number of its own.
const QByteArray& espacenetAnswer()
{
    static const QByteArray text = repeatedAnswer("espacenet/search.xml", "<exchange-document ",
        "</exchange-document>", exchangeDocumentCount, [](QByteArray& document, int i) {
            document.replace("<doc-number>1234567</doc-number>", "<doc-number>" + QByteArray::number(3000000 + i) + "</doc-number>");
        });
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

void BM_DBLPHitReader(benchmark::State& state)
{
    qsizetype made = 0;
    for (auto _ : state) {
        const ZRXMLDocument document = ZRXMLDocument::fromData(dblpAnswer(), ZRXMLDocument::Tidy);
        made = 0;
        for (const ZRXMLNode& hit : document.rootElement().nodesForXPath(QStringLiteral(".//hit")))
            made += ZRSearchEngineOperationDBLP::readHit(hit.toElement(), 90) ? 1 : 0;
    }
    if (made != hitCount)
        state.SkipWithError("not every hit became a publication");
    state.counters["publications"] = double(made);
}
BENCHMARK(BM_DBLPHitReader)->Unit(benchmark::kMillisecond)->Iterations(3);

// The string values of the nodes the path finds from the context node.
void libxml2ReadPath(xmlXPathContextPtr context, xmlNodePtr node, const char* path)
{
    context->node = node;
    xmlXPathObjectPtr found = xmlXPathEvalExpression(BAD_CAST path, context);
    if (found && found->nodesetval)
        for (int index = 0; index < found->nodesetval->nodeNr; ++index)
            xmlFree(xmlNodeGetContent(found->nodesetval->nodeTab[index]));
    xmlXPathFreeObject(found);
}

void BM_RawLibxml2Hits(benchmark::State& state)
{
    static const char* const declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
    int hits = 0;
    for (auto _ : state) {
        xmlDocPtr document
            = xmlReadMemory(dblpAnswer().constData(), int(dblpAnswer().size()), nullptr, nullptr, XML_PARSE_NONET);
        xmlXPathContextPtr context = xmlXPathNewContext(document);
        xmlXPathObjectPtr found = xmlXPathEvalExpression(BAD_CAST "//hit", context);
        hits = found && found->nodesetval ? found->nodesetval->nodeNr : 0;
        for (int index = 0; index < hits; ++index) {
            xmlNodePtr hit = found->nodesetval->nodeTab[index];
            // The hit read a second time on its own, as the engine reads it.
            xmlBufferPtr buffer = xmlBufferCreate();
            xmlNodeDump(buffer, document, hit, 0, 0);
            const QByteArray single = QByteArray(declaration) + reinterpret_cast<const char*>(xmlBufferContent(buffer));
            xmlBufferFree(buffer);
            xmlDocPtr second = xmlReadMemory(single.constData(), int(single.size()), nullptr, nullptr, XML_PARSE_NONET);
            xmlXPathContextPtr secondContext = xmlXPathNewContext(second);
            xmlNodePtr root = xmlDocGetRootElement(second);
            for (const char* path : {".//title", ".//title/@ee", ".//ee", ".//author", ".//venue", ".//year"})
                libxml2ReadPath(secondContext, root, path);
            xmlXPathFreeContext(secondContext);
            xmlFreeDoc(second);
            libxml2ReadPath(context, hit, ".//url");
            libxml2ReadPath(context, hit, "@id");
        }
        xmlXPathFreeObject(found);
        xmlXPathFreeContext(context);
        xmlFreeDoc(document);
    }
    state.counters["records"] = hits;
}
BENCHMARK(BM_RawLibxml2Hits)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EspacenetDocumentReader(benchmark::State& state)
{
    const auto operation = std::make_shared<ZRSearchEngineOperationEspacenet>(QStringLiteral("solar"), QVariantMap(),
        std::weak_ptr<ZRSearchEngineOperationDelegate>(), std::weak_ptr<ZROperationObserver>());
    qsizetype made = 0;
    for (auto _ : state) {
        const ZRXMLDocument document = ZRXMLDocument::fromData(espacenetAnswer(), ZRXMLDocument::Tidy);
        made = 0;
        for (const ZRXMLNode& node : document.rootElement().nodesForXPath(QStringLiteral(".//exchange-document")))
            made += operation->readExchangeDocument(node.toElement(), 90) ? 1 : 0;
    }
    if (made != exchangeDocumentCount)
        state.SkipWithError("not every exchange document became a patent");
    state.counters["publications"] = double(made);
}
BENCHMARK(BM_EspacenetDocumentReader)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RawLibxml2ExchangeDocuments(benchmark::State& state)
{
    static const char* const paths[] = {".//x:invention-title", ".//x:invention-title/@lang", ".//x:abstract/x:p",
        ".//x:publication-reference/x:document-id[@document-id-type=\"docdb\"]/*",
        ".//x:application-reference/x:document-id[@document-id-type=\"epodoc\"]/*", ".//@doc-number", "@country",
        ".//x:inventor[@data-format=\"original\"]/x:inventor-name",
        ".//x:inventor[@data-format=\"epodoc\"]/x:inventor-name",
        ".//x:applicant[@data-format=\"original\"]/x:applicant-name",
        ".//x:applicant[@data-format=\"epodoc\"]/x:applicant-name", ".//x:classification-ecla/x:text",
        ".//x:classification-ipcr/x:text"};
    int documents = 0;
    for (auto _ : state) {
        xmlDocPtr document = xmlReadMemory(
            espacenetAnswer().constData(), int(espacenetAnswer().size()), nullptr, nullptr, XML_PARSE_NONET);
        xmlXPathContextPtr context = xmlXPathNewContext(document);
        xmlXPathRegisterNs(context, BAD_CAST "x", BAD_CAST "http://www.epo.org/exchange");
        xmlXPathRegisterNs(context, BAD_CAST "ops", BAD_CAST "http://ops.epo.org");
        libxml2ReadPath(context, xmlDocGetRootElement(document), ".//ops:biblio-search/@total-result-count");
        context->node = xmlDocGetRootElement(document);
        xmlXPathObjectPtr found = xmlXPathEvalExpression(BAD_CAST ".//x:exchange-document", context);
        documents = found && found->nodesetval ? found->nodesetval->nodeNr : 0;
        for (int index = 0; index < documents; ++index)
            for (const char* path : paths)
                libxml2ReadPath(context, found->nodesetval->nodeTab[index], path);
        xmlXPathFreeObject(found);
        xmlXPathFreeContext(context);
        xmlFreeDoc(document);
    }
    state.counters["records"] = documents;
}
BENCHMARK(BM_RawLibxml2ExchangeDocuments)->Unit(benchmark::kMillisecond)->Iterations(3);

// The record's identifier element (`open` … `close`) set to `value`; added
// after the record's first tag when the fixture's record has none.
void setRecordIdentifier(QByteArray& record, const QByteArray& open, const QByteArray& close, const QByteArray& value)
{
    const qsizetype start = record.indexOf(open);
    if (start < 0) {
        record.insert(record.indexOf('>') + 1, open + value + close);
        return;
    }
    const qsizetype from = start + open.size();
    record.replace(from, record.indexOf(close, from) - from, value);
}

// The abstract service's records in turn, each under a bibcode of its own.
const QByteArray& adsAnswer()
{
    static const QByteArray text
        = repeatedAnswer("ads/records.xml", "<record>", "</record>", xmlRecordCount, [](QByteArray& record, int i) {
              setRecordIdentifier(record, "<bibcode>", "</bibcode>", "2020Bench" + QByteArray::number(100000 + i) + "X");
          });
    return text;
}

// The gateway's documents in turn, each under an article number of its own.
const QByteArray& ieeeAnswer()
{
    static const QByteArray text = repeatedAnswer(
        "ieee/documents.xml", "<document>", "</document>", xmlRecordCount, [](QByteArray& record, int i) {
            setRecordIdentifier(record, "<arnumber>", "</arnumber>", QByteArray::number(7000000 + i));
        });
    return text;
}

// The reader on every record the path finds in the answer.
void runXMLRecordReader(benchmark::State& state, const QByteArray& answer, const QString& path,
    const std::function<std::shared_ptr<ZRPublication>(const ZRXMLElement&)>& reader)
{
    qsizetype made = 0;
    for (auto _ : state) {
        const ZRXMLDocument document = ZRXMLDocument::fromData(answer);
        made = 0;
        for (const ZRXMLNode& record : document.rootElement().nodesForXPath(path))
            made += reader(record.toElement()) ? 1 : 0;
    }
    if (made != xmlRecordCount)
        state.SkipWithError("not every record became a publication");
    state.counters["publications"] = double(made);
}

// libxml2 on the same answer: the records found, then each path's nodes read
// from each record; `prefix` bound to `uri` when given.
void runXMLRecordBaseline(benchmark::State& state, const QByteArray& answer, const char* records,
    const std::vector<const char*>& paths, const char* prefix = nullptr, const char* uri = nullptr)
{
    int count = 0;
    for (auto _ : state) {
        xmlDocPtr document = xmlReadMemory(answer.constData(), int(answer.size()), nullptr, nullptr, XML_PARSE_NONET);
        xmlXPathContextPtr context = xmlXPathNewContext(document);
        if (prefix)
            xmlXPathRegisterNs(context, BAD_CAST prefix, BAD_CAST uri);
        context->node = xmlDocGetRootElement(document);
        xmlXPathObjectPtr found = xmlXPathEvalExpression(BAD_CAST records, context);
        count = found && found->nodesetval ? found->nodesetval->nodeNr : 0;
        for (int index = 0; index < count; ++index)
            for (const char* path : paths)
                libxml2ReadPath(context, found->nodesetval->nodeTab[index], path);
        xmlXPathFreeObject(found);
        xmlXPathFreeContext(context);
        xmlFreeDoc(document);
    }
    state.counters["records"] = count;
}

void BM_ADSRecordReader(benchmark::State& state)
{
    runXMLRecordReader(state, adsAnswer(), QStringLiteral("//record"),
        [](const ZRXMLElement& record) { return ZRSearchEngineOperationADS::readRecord(record, 90); });
}
BENCHMARK(BM_ADSRecordReader)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RawLibxml2ADSRecords(benchmark::State& state)
{
    runXMLRecordBaseline(state, adsAnswer(), "//a:record",
        {".//a:bibcode", ".//a:title", ".//a:author", ".//a:affiliation", ".//a:journal", ".//a:volume", ".//a:page",
            ".//a:lastpage", ".//a:pubdate", ".//a:keyword", ".//a:comment", ".//a:abstract", ".//a:copyright",
            ".//a:DOI", ".//a:link[@type=\"PREPRINT\"]/a:url", ".//a:link[@type=\"EJOURNAL\"]/a:url",
            ".//a:link[@type=\"ARTICLE\"]/a:url", ".//a:link[@type=\"DATA\"]/a:url"},
        "a", "http://ads.harvard.edu/schema/abs/1.1/abstracts");
}
BENCHMARK(BM_RawLibxml2ADSRecords)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_IEEEDocumentReader(benchmark::State& state)
{
    runXMLRecordReader(state, ieeeAnswer(), QStringLiteral("//document"),
        [](const ZRXMLElement& record) { return ZRSearchEngineOperationIEEExplore::readRecord(record, 50); });
}
BENCHMARK(BM_IEEEDocumentReader)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RawLibxml2IEEEDocuments(benchmark::State& state)
{
    runXMLRecordBaseline(state, ieeeAnswer(), "//document",
        {"./arnumber", "./title", "./authors", "./*/term", "./pubtype", "./punumber", "./pubtitle", "./partnum",
            "./publisher", "./volume", "./issue", "./py", "./spage", "./epage", "./abstract", "./doi", "./issn",
            "./isbn", "./mdurl", "./pdf"});
}
BENCHMARK(BM_RawLibxml2IEEEDocuments)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks(
        argc, argv,
        [] {
            return !arxivAnswer().isEmpty() && !dblpAnswer().isEmpty() && !espacenetAnswer().isEmpty()
                && !adsAnswer().isEmpty() && !ieeeAnswer().isEmpty();
        },
        [](const RatioReporter& reporter) {
            reporter.printRatio(
                "BM_ArXivEntryReader/iterations:3", "BM_RawLibxml2Entries/iterations:3", " (goal <= 2)");
            reporter.printRatio("BM_DBLPHitReader/iterations:3", "BM_RawLibxml2Hits/iterations:3", " (goal <= 2)");
            reporter.printRatio("BM_EspacenetDocumentReader/iterations:3",
                "BM_RawLibxml2ExchangeDocuments/iterations:3", " (goal <= 2)");
            reporter.printRatio(
                "BM_ADSRecordReader/iterations:3", "BM_RawLibxml2ADSRecords/iterations:3", " (goal <= 2)");
            reporter.printRatio(
                "BM_IEEEDocumentReader/iterations:3", "BM_RawLibxml2IEEEDocuments/iterations:3", " (goal <= 2)");
        });
}
