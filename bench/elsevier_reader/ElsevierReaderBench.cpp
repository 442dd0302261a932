// From a Scopus search answer to temporary publications: the Scopus reader on
// 2,000 entries without consolidation; the baseline is libxml2 parsing the
// same answer and evaluating, on each entry and each of its authors, the
// paths the reader asks for, with the answer's namespaces bound.

#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/search/elsevier/ZRElsevierXMLParsers.h"
#include "bench/BenchMain.h"
#include "platform/xml/ZRXMLDocument.h"

#include <QFile>

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

namespace {

constexpr int entryCount = 2000;

// The recorded entries in turn, each under an eid of its own.
const QByteArray& answer()
{
    // Built once, on the first call, which main makes before the benchmarks start. An empty result
    // stands for a fixture that can't be read or holds no entry.
    static const QByteArray text = [] {
        QFile file(QStringLiteral(TOMELY_SOURCE_DIR "/tests/fixtures/search/elsevier/scopus-search.xml"));
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray();
        const QByteArray content = file.readAll();
        const qsizetype first = content.indexOf("<entry>");
        // Points just past the last closing tag; sizeof counts the terminating null, so 9 - 1
        // gives the tag's 8 characters.
        const qsizetype last = content.lastIndexOf("</entry>") + qsizetype(sizeof("</entry>") - 1);
        if (first < 0 || last < first)
            return QByteArray();
        QList<QByteArray> entries;
        // Cuts out the entries one after another. This relies on entries not being nested and on
        // start tags without attributes.
        for (qsizetype from = first; from < last;) {
            const qsizetype start = content.indexOf("<entry>", from);
            if (start < 0)
                break;
            const qsizetype end = content.indexOf("</entry>", start) + qsizetype(sizeof("</entry>") - 1);
            entries.append(content.mid(start, end - start));
            from = end;
        }
        // Everything before the first entry is kept, including the root element with the namespace
        // declarations that both benchmarks depend on.
        QByteArray joined = content.left(first);
        for (int i = 0; i < entryCount; ++i) {
            // Reuses the recorded entries in a circle: with three of them, entry 3 would be a copy
            // of entry 0 again.
            QByteArray entry = entries.at(i % entries.size());
            const qsizetype open = entry.indexOf("<eid>") + 5;
            const qsizetype close = entry.indexOf("</eid>", open);
            // Replaces just the text between the tags, so entry 1999 gets 2-s2.0-90000001999. The
            // LL suffix spells out a 64-bit number, as the value doesn't fit in 32 bits.
            entry.replace(open, close - open, "2-s2.0-" + QByteArray::number(90000000000LL + i));
            joined += entry + '\n';
        }
        return joined + content.mid(last);
    }();
    return text;
}

// The paths the reader evaluates on each entry, in its order, the Atom names
// prefixed for libxml2.
const char* const entryPaths[] = {"./prism:doi", "./atom:pii", "./atom:pubmed-id", "./prism:aggregationType",
    "./dc:title", "./atom:authors/atom:author | ./atom:author", "./prism:publicationName", "./dc:description",
    "./prism:teaser", "./prism:issn", "./prism:eIssn", "./prism:isbn", "./prism:volume", "./prism:issueIdentifier",
    "./prism:edition", "./prism:pageRange", "./prism:startingPage", "./prism:endingPage", "./prism:coverDate",
    "./prism:coverDisplayDate", "./atom:authkeywords", "./atom:affiliation", "./prism:copyright", "./atom:eid",
    "./atom:link[@ref='scopus']/@href", "./atom:subtype"};
// Evaluated with an author as the context node, not the entry.
const char* const authorPaths[] = {"./atom:surname", "./atom:given-name", "./atom:initials"};

void BM_ScopusEntryReader(benchmark::State& state)
{
    qsizetype made = 0;
    for (auto _ : state) {
        const ZRXMLDocument document = ZRXMLDocument::fromData(answer());
        // Reset in each iteration, so the check after the loop compares one pass with entryCount.
        made = 0;
        // Parsing and finding the entries are timed too, as they are in the baseline. Each entry
        // is read into a new temporary publication, and a null result is not counted.
        for (const ZRXMLNode& entry : document.rootElement().nodesForXPath(QStringLiteral("//entry")))
            made += ZRScopusAPIXMLParser::publicationWithParsedXMLNode(
                        entry, 90, ZRPublicationsController::newTemporaryPublication())
                ? 1
                : 0;
    }
    if (made != entryCount)
        state.SkipWithError("not every entry became a publication");
    state.counters["publications"] = double(made);
}
// Without real time in the name, the lookup in main ends at the iteration count.
BENCHMARK(BM_ScopusEntryReader)->Unit(benchmark::kMillisecond)->Iterations(3);

// The caller must set the context node first, because the paths are relative. The text is copied
// and freed at once, since the cost of reading it is all that matters; a path without a match does
// nothing.
void readFirstValue(xmlXPathContextPtr context, const char* path)
{
    xmlXPathObjectPtr found = xmlXPathEvalExpression(BAD_CAST path, context);
    if (found && found->nodesetval && found->nodesetval->nodeNr > 0) {
        xmlChar* value = xmlNodeGetContent(found->nodesetval->nodeTab[0]);
        xmlFree(value);
    }
    xmlXPathFreeObject(found);
}

void BM_RawLibxml2Paths(benchmark::State& state)
{
    int entries = 0;
    for (auto _ : state) {
        // The option keeps libxml2 from loading anything over the network while parsing.
        xmlDocPtr document = xmlReadMemory(answer().constData(), int(answer().size()), nullptr, nullptr, XML_PARSE_NONET);
        xmlXPathContextPtr context = xmlXPathNewContext(document);
        // XPath 1.0 has no default namespace: an unprefixed name matches elements in no namespace.
        // The document's default namespace is therefore bound to atom, while the others keep their
        // own prefixes.
        for (xmlNsPtr ns = xmlDocGetRootElement(document)->nsDef; ns; ns = ns->next)
            xmlXPathRegisterNs(context, ns->prefix ? ns->prefix : BAD_CAST "atom", ns->href);
        xmlXPathObjectPtr all = xmlXPathEvalExpression(BAD_CAST "//atom:entry", context);
        entries = 0;
        for (int i = 0; all && all->nodesetval && i < all->nodesetval->nodeNr; ++i) {
            xmlNodePtr entry = all->nodesetval->nodeTab[i];
            ++entries;
            for (const char* path : entryPaths) {
                // Set again for every path, because the author loop leaves the context on the last
                // author and the next path would otherwise be looked up there.
                context->node = entry;
                // Compares pointers, not text. Index 5 is the authors path, so a path inserted
                // ahead of it means changing this index.
                if (path == entryPaths[5]) {
                    xmlXPathObjectPtr authors = xmlXPathEvalExpression(BAD_CAST path, context);
                    for (int a = 0; authors && authors->nodesetval && a < authors->nodesetval->nodeNr; ++a) {
                        context->node = authors->nodesetval->nodeTab[a];
                        for (const char* authorPath : authorPaths)
                            readFirstValue(context, authorPath);
                    }
                    xmlXPathFreeObject(authors);
                    continue;
                }
                readFirstValue(context, path);
            }
        }
        // Freed before the document, because the node set points into its tree.
        xmlXPathFreeObject(all);
        xmlXPathFreeContext(context);
        xmlFreeDoc(document);
    }
    // Shown beside the reader's publications counter, so one can see that both handled the same
    // number of entries.
    state.counters["entries"] = entries;
}
BENCHMARK(BM_RawLibxml2Paths)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // The set-up step builds the answer outside the timing and fails if it is empty.
    return bench::runBenchmarks(argc, argv, [] { return !answer().isEmpty(); }, [](const RatioReporter& reporter) {
        reporter.printRatio("BM_ScopusEntryReader/iterations:3", "BM_RawLibxml2Paths/iterations:3", " (goal <= 2)");
    });
}
