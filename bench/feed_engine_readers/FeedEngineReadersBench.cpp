// From RSS feeds to temporary publications, without consolidation: the
// patent search's item reader and the education portal's, 2,000 items each.
// Each baseline is libxml2 parsing the same feed, finding the items and
// reading the text of the nodes each reader's paths find.

#include "ZRFoundation/search/feedengines/ZRSearchEngineERIC.h"
#include "ZRFoundation/search/feedengines/ZRSearchEngineGooglePatents.h"
#include "bench/BenchMain.h"
#include "platform/xml/ZRXMLDocument.h"

#include <QFile>

#include <functional>

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>

namespace {

constexpr int itemCount = 2000;

// The fixture's items in turn, `itemCount` of them, each changed by `adjust`
// to be an item of its own; the channel around them kept.
QByteArray repeatedFeed(const char* fixture, const std::function<void(QByteArray&, int)>& adjust)
{
    // The path starts at the source directory compiled into the program, so the fixture is found
    // whatever the working directory is.
    QFile file(QStringLiteral(TOMELY_SOURCE_DIR "/tests/fixtures/search/feeds/") + QString::fromLatin1(fixture));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray content = file.readAll();
    QList<QByteArray> items;
    qsizetype from = 0;
    qsizetype last = -1;
    while (true) {
        // Plain byte search for the exact tags. An item without a closing tag ends the scan and is
        // left out.
        const qsizetype start = content.indexOf("<item>", from);
        const qsizetype end = start < 0 ? -1 : content.indexOf("</item>", start);
        if (end < 0)
            break;
        // Just past the closing tag, which is 7 bytes long: a tag found at 500 gives 507. After
        // the loop this marks where the channel's tail begins.
        last = end + 7;
        items.append(content.mid(start, last - start));
        from = last;
    }
    if (items.isEmpty())
        return {};
    QByteArray joined = content.left(content.indexOf("<item>"));
    for (int i = 0; i < itemCount; ++i) {
        // A copy, so `adjust` leaves the fixture's item as it was for the next time its turn
        // comes.
        QByteArray item = items.at(i % items.size());
        adjust(item, i);
        joined += item + "\n    ";
    }
    // The head before the first item and the tail after the last one are kept; whatever stood
    // between the items is replaced by the line break and indent added above.
    return joined + content.mid(last);
}

const QByteArray& patentFeed()
{
    static const QByteArray text = repeatedFeed("patents.rss", [](QByteArray& item, int i) {
        // The value runs from the first "id=" to the next '&' or '<', so an escaped "&amp;" ends
        // it too. With i = 7, "id=US1&amp;" becomes "id=P100007&amp;".
        const qsizetype value = item.indexOf("id=") + 3;
        qsizetype end = value;
        while (end < item.size() && item.at(end) != '&' && item.at(end) != '<')
            ++end;
        item.replace(value, end - value, "P" + QByteArray::number(100000 + i));
    });
    return text;
}

const QByteArray& educationFeed()
{
    static const QByteArray text = repeatedFeed("eric.rss", [](QByteArray& item, int i) {
        const QByteArray number = "ED" + QByteArray::number(500000 + i);
        const qsizetype value = item.indexOf("<guid>") + 6;
        item.replace(value, item.indexOf("</guid>") - value, number);
        // Looked up only after the guid has been replaced, since that may have changed the length
        // and moved everything behind it. The number then replaces all the text up to the end of
        // the link.
        const qsizetype accession = item.indexOf("accno=") + 6;
        item.replace(accession, item.indexOf("</link>") - accession, number);
    });
    return text;
}

// Times the parsing of the feed as well as the reading of its items, as the baseline does. The
// reader signals an item it could not use with a null pointer, which is not counted.
void runReader(benchmark::State& state, const QByteArray& feed,
    const std::function<std::shared_ptr<ZRPublication>(const ZRXMLElement&)>& reader)
{
    qsizetype made = 0;
    for (auto _ : state) {
        const ZRXMLDocument document = ZRXMLDocument::fromData(feed, ZRXMLDocument::Tidy);
        made = 0;
        for (const ZRXMLNode& item : document.rootElement().nodesForXPath(QStringLiteral(".//item")))
            made += reader(item.toElement()) ? 1 : 0;
    }
    if (made != itemCount)
        state.SkipWithError("not every item became a publication");
    state.counters["publications"] = double(made);
}

// The text of every node `path` finds from `node`.
void readPath(xmlXPathContextPtr context, xmlNodePtr node, const char* path)
{
    // Makes "." and ".//title" start from this item; without it they would be evaluated from the
    // node set by the previous call.
    context->node = node;
    xmlXPathObjectPtr found = xmlXPathEvalExpression(BAD_CAST path, context);
    // The node set can be null when nothing matches. Each text is a newly allocated copy that has
    // to be given back with xmlFree.
    if (found && found->nodesetval)
        for (int index = 0; index < found->nodesetval->nodeNr; ++index)
            xmlFree(xmlNodeGetContent(found->nodesetval->nodeTab[index]));
    xmlXPathFreeObject(found);
}

// Evaluates every path separately for every item: four paths over 2,000 items make 8,000
// evaluations per pass, seven make 14,000.
void runBaseline(benchmark::State& state, const QByteArray& feed, const std::vector<const char*>& paths)
{
    int items = 0;
    for (auto _ : state) {
        xmlDocPtr document = xmlReadMemory(feed.constData(), int(feed.size()), nullptr, nullptr, XML_PARSE_NONET);
        xmlXPathContextPtr context = xmlXPathNewContext(document);
        context->node = xmlDocGetRootElement(document);
        xmlXPathObjectPtr found = xmlXPathEvalExpression(BAD_CAST ".//item", context);
        items = found && found->nodesetval ? found->nodesetval->nodeNr : 0;
        for (int index = 0; index < items; ++index)
            for (const char* path : paths)
                readPath(context, found->nodesetval->nodeTab[index], path);
        // The node set points into the document's tree, so it is freed first and the document
        // last.
        xmlXPathFreeObject(found);
        xmlXPathFreeContext(context);
        xmlFreeDoc(document);
    }
    state.counters["records"] = items;
}

void BM_PatentItemReader(benchmark::State& state)
{
    runReader(state, patentFeed(), [](const ZRXMLElement& item) { return zr::googlepatents::readItem(item, 50); });
}
BENCHMARK(BM_PatentItemReader)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RawLibxml2PatentItems(benchmark::State& state)
{
    // "." for the item's whole text, where the patent number is looked for.
    runBaseline(state, patentFeed(), {".", ".//title", ".//link", ".//description"});
}
BENCHMARK(BM_RawLibxml2PatentItems)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_EducationItemReader(benchmark::State& state)
{
    runReader(state, educationFeed(),
        [](const ZRXMLElement& item) { return ZRSearchEngineOperationERIC::readItem(item, 75); });
}
BENCHMARK(BM_EducationItemReader)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RawLibxml2EducationItems(benchmark::State& state)
{
    runBaseline(state, educationFeed(),
        {".//guid", ".//title", ".//link", ".//description", ".//author", ".//pubDate", ".//category"});
}
BENCHMARK(BM_RawLibxml2EducationItems)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    // Both feeds are built here, before the benchmarks ask for them; an unreadable fixture or one
    // without items gives an empty feed and makes the setup return false.
    return bench::runBenchmarks(
        argc, argv, [] { return !patentFeed().isEmpty() && !educationFeed().isEmpty(); },
        [](const RatioReporter& reporter) {
            // These benchmarks have no repetitions, so their names end at the iterations part and
            // carry no median suffix.
            reporter.printRatio(
                "BM_PatentItemReader/iterations:5", "BM_RawLibxml2PatentItems/iterations:5", " (goal <= 2)");
            reporter.printRatio(
                "BM_EducationItemReader/iterations:5", "BM_RawLibxml2EducationItems/iterations:5", " (goal <= 2)");
        });
}
