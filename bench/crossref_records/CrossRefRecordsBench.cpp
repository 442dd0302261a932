// From a CrossRef batch answer to publications: newPublicationsForCrossRefResponse
// maps 1,000 records, consolidates each and asks an empty library for its
// duplicates; the baseline is libxml2 alone parsing the answer and selecting the
// record nodes with the same path.

#include "ZRFoundation/files/crossref/ZRCrossRefOperation.h"
#include "ZRFoundation/import/crossref/ZRCrossRefRecordParsing.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "bench/BenchCoordinator.h"
#include "bench/BenchMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>

namespace {

// Both the size of the answer and the count the first benchmark checks its result against, so the
// two stay in step when it changes.
constexpr int recordCount = 1000;

// Each name is also a fixture's file name. With seven kinds and 1,000 records the first six occur
// 143 times and the last 142 times.
const char* const kinds[] = {
    "journal-article", "book-chapter", "conference-paper", "dissertation", "report", "standard", "database"};

QTemporaryDir& scratch()
{
    static QTemporaryDir folder;
    return folder;
}

// The fixtures' records in turn, each DOI made unique.
const QByteArray& answer()
{
    // Built on the first call and kept for the process. An unreadable fixture leaves the array
    // empty for good, which the callers test with isEmpty().
    static const QByteArray text = [] {
        QList<QByteArray> records;
        for (const char* kind : kinds) {
            QFile file(QStringLiteral(TOMELY_SOURCE_DIR "/tests/fixtures/import/crossref/%1.xml").arg(QLatin1String(kind)));
            if (!file.open(QIODevice::ReadOnly))
                return QByteArray();
            const QByteArray content = file.readAll();
            // The space after the tag name keeps the search from stopping at an enclosing
            // "<doi_records>".
            const qsizetype start = content.indexOf("<doi_record ");
            // sizeof counts the terminating null, hence the - 1: the 13 characters of the closing
            // tag are added, so that end lies just past it and mid() takes the whole element.
            const qsizetype end = content.lastIndexOf("</doi_record>") + qsizetype(sizeof("</doi_record>") - 1);
            records.append(content.mid(start, end - start));
        }
        QByteArray joined = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<doi_records>\n";
        // The copy is needed because replace() works in place and each fixture is used again. For
        // i = 8 the second fixture is taken, and "10.5555/abc" in it becomes "10.5555/8.abc".
        for (int i = 0; i < recordCount; ++i)
            joined += QByteArray(records.at(i % records.size())).replace("10.5555/", "10.5555/" + QByteArray::number(i) + ".") + '\n';
        return joined + "</doi_records>\n";
    }();
    return text;
}

void BM_NewPublicationsForCrossRefResponse(benchmark::State& state)
{
    const auto library = bench::BenchCoordinator::library(QDir(scratch().path()).filePath(QStringLiteral("crossref.db")));
    const auto controller = std::dynamic_pointer_cast<ZRPublicationsController>(
        library->controllerOfClass(ZRPublicationsController::controllerClassName));
    // Also builds the answer before the timed loop starts, so that reading the fixtures is not
    // measured.
    if (answer().isEmpty() || !controller) {
        state.SkipWithError("no fixtures or no library");
        return;
    }
    qsizetype made = 0;
    for (auto _ : state) {
        // Parsing is timed here because the libxml2 baseline parses the same bytes in each of its
        // iterations too.
        const ZRXMLDocument document = ZRCrossRefOperation::xmlFromCrossRefData(answer(), {}, nullptr);
        ZRCrossRefOperation::PublicationList existing;
        const auto created = ZRCrossRefOperation::newPublicationsForCrossRefResponse(document, &existing, false, controller);
        made = created ? created->size() : 0;
    }
    if (made != recordCount)
        state.SkipWithError("not every record became a publication");
    state.counters["publications"] = double(made);
}
// The fixed iteration count becomes part of the reported name, "/iterations:3", which main uses to
// look up the result. Change both together.
BENCHMARK(BM_NewPublicationsForCrossRefResponse)->Unit(benchmark::kMillisecond)->Iterations(3);

// The record mapping alone, without consolidation and the duplicate search.
void BM_RecordMappingOnly(benchmark::State& state)
{
    qsizetype made = 0;
    for (auto _ : state) {
        const ZRXMLDocument document = ZRCrossRefOperation::xmlFromCrossRefData(answer(), {}, nullptr);
        made = 0;
        // node() also selects the line breaks between the records; isElement() drops them before
        // the parser is called.
        for (const ZRXMLNode& record : document.nodesForXPath(QStringLiteral(".//doi_records/node()")))
            made += record.isElement() && ZRCrossRefRecordParsing::parseCrossRefRecord(record, nullptr) ? 1 : 0;
    }
    state.counters["publications"] = double(made);
}
BENCHMARK(BM_RecordMappingOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RawLibxml2Records(benchmark::State& state)
{
    int records = 0;
    for (auto _ : state) {
        xmlDocPtr document = xmlReadMemory(answer().constData(), int(answer().size()), nullptr, nullptr, XML_PARSE_NONET);
        xmlXPathContextPtr context = xmlXPathNewContext(document);
        // The path is relative, so it needs a context node, and a new context has none. The cast
        // works because a libxml2 document begins with the same fields as a node.
        context->node = reinterpret_cast<xmlNodePtr>(document);
        xmlXPathObjectPtr found = xmlXPathEvalExpression(BAD_CAST ".//doi_records/node()", context);
        records = 0;
        for (int i = 0; found && found->nodesetval && i < found->nodesetval->nodeNr; ++i)
            records += found->nodesetval->nodeTab[i]->type == XML_ELEMENT_NODE;
        // The result and the context point into the document's nodes, so the document is freed
        // last.
        xmlXPathFreeObject(found);
        xmlXPathFreeContext(context);
        xmlFreeDoc(document);
    }
    state.counters["records"] = records;
}
BENCHMARK(BM_RawLibxml2Records)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks(argc, argv, [] { return bench::entityModelFound() && !answer().isEmpty(); },
        [](const RatioReporter& reporter) {
            reporter.printRatio("BM_NewPublicationsForCrossRefResponse/iterations:3", "BM_RawLibxml2Records/iterations:3",
                " (goal <= 10)");
            reporter.printRatio("BM_RecordMappingOnly/iterations:3", "BM_RawLibxml2Records/iterations:3",
                " (the mapping's share)");
        });
}
