// Parsing queries of the query language and rendering their trees, against
// the least any reader of the same texts must do: one pass that splits them
// into strings at spaces, double quotes and brackets.

#include "bench/BenchMain.h"

#include "ZRFoundation/search/query/ZRQueryParser.h"

#include <benchmark/benchmark.h>

#include <QStringList>

#include <cstdint>

namespace {

// Times two readers over one fixed list of texts, so that their medians can be set against each
// other. The list is made once, on the first call of queries(): the two hand-written tables come
// first, then texts drawn from a generator with a fixed start until the count is reached. Each
// benchmark takes the list by reference before its timed loop, and main asks for it in its
// preparation step. The closing ratio is looked up by benchmark name, so the registrations and the
// names in main must change together.
constexpr int queryCount = 100000;

// The language's edge cases.
const char* const edgeCases[] = {"", "a b c", "a AND b", "a && b", "a+b", "a and b", "a OR b", "a | b", "a || b",
    "a ?b", "a NOT b", "a != b", "a -b", "a !b", "-a", "NOT a", "a AND b OR c", "a b AND c", "a OR b c", "a OR b AND c",
    "ti:\"deep learning\" smith", "lastau:\"x\"", "john smith[au]", "au:john smith 2010", "10.1000/xyz123", "1234567",
    "12345", "2001-2005", "1999", "jane.doe@example.org", "intitle:graphene", "(a OR b) c", "NOT (a OR b)", "(a b) c",
    "(a b", "()", "a) b", "x au:y", "au:smith", "NOT a OR b", "\"\"x"};

// Identifiers of real records: DOIs, ISBNs, eprints, years and PMIDs.
const char* const identifiers[] = {"10.1063/1.2172593", "0-816-52066-6", "0-822-32714-7", "0-226-10403-6",
    "math/0307200v3", "hep-th/9603067", "1008.2849v1", "1974", "1990", "2002", "1959", "1997", "1899", "2011",
    "10.1186/1471-2105-7-10", "10.1093/bioinformatics/btk021", "10.1093/bioinformatics/bth078", "10.1118/1.4748329",
    "12230038", "16403221", "16377612", "14871861", "14630660", "23039619"};

const char* const words[] = {"graphene", "protein", "folding", "smith", "network", "quantum", "model", "cell", "theory",
    "learning", "2010", "1998", "climate", "j", "analysis", "deep"};
// The repeated empty strings weight the draw: four of ten entries, so about 40% of the terms carry
// no field code.
const char* const fields[] = {"au:", "ti:", "ab:", "kw:", "so:", "1au:", "", "", "", ""};
const char* const operators[] = {" ", " ", " AND ", " OR ", " NOT ", " -", " ?", " && ", " | "};

// A small linear congruential generator, so every run parses the same texts.
struct Generator {
    uint64_t state = 0x9E3779B97F4A7C15ULL;
    uint32_t next(uint32_t bound)
    {
        // The product wraps modulo 2^64, which is well defined for unsigned integers and is part
        // of the generator.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The shift keeps the upper 31 bits, because the low bits of such a generator repeat after
        // short periods. The result lies in 0 to bound - 1, so bound must not be zero.
        return uint32_t((state >> 33) % bound);
    }
    template <typename T, size_t N> const char* pick(T (&list)[N]) { return list[next(N)]; }
};

// Field-coded words, phrases, operators and brackets, up to 20 tokens.
QString generatedQuery(Generator& random)
{
    QString query;
    const uint32_t tokens = 1 + random.next(20);
    int open = 0;
    for (uint32_t i = 0; i < tokens; ++i) {
        if (i > 0)
            query += QString::fromUtf8(random.pick(operators));
        // About one token in six opens a bracket, which goes before the field code, as in
        // "(au:smith".
        if (random.next(6) == 0) {
            query += QLatin1Char('(');
            ++open;
        }
        query += QString::fromUtf8(random.pick(fields));
        if (random.next(5) == 0)
            query += QLatin1Char('"') + QString::fromUtf8(random.pick(words)) + QLatin1Char(' ')
                + QString::fromUtf8(random.pick(words)) + QLatin1Char('"');
        else
            query += QString::fromUtf8(random.pick(words));
        // A bracket closes only when one is open, and at most one per token. With none open the
        // draw is skipped too, so reordering this test would change the texts that follow.
        if (open > 0 && random.next(3) == 0) {
            query += QLatin1Char(')');
            --open;
        }
    }
    // Closes what is still open, so generated brackets balance: with two left open, "))" is added.
    // Unbalanced texts come from the edge cases alone.
    return query + QString(open, QLatin1Char(')'));
}

const QStringList& queries()
{
    static const QStringList list = [] {
        QStringList made;
        made.reserve(queryCount);
        for (const char* query : edgeCases)
            made.append(QString::fromUtf8(query));
        for (const char* identifier : identifiers)
            made.append(QString::fromUtf8(identifier));
        Generator random;
        // The 41 edge cases and 24 identifiers count towards the total, which leaves 99,935 texts
        // to generate.
        while (made.size() < queryCount)
            made.append(generatedQuery(random));
        return made;
    }();
    return list;
}

// The plain tokenizer: pieces between spaces, quotes and brackets, the
// brackets and quotes as pieces of their own.
QStringList plainTokens(const QString& text)
{
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char(' ') || c == QLatin1Char('"') || c == QLatin1Char('(') || c == QLatin1Char(')')) {
            // Neighbouring separators give no empty piece. For example, ti:"deep learning" smith
            // yields six pieces: ti:, a quote, deep, learning, a quote and smith.
            if (i > start)
                pieces.append(text.mid(start, i - start));
            if (c != QLatin1Char(' '))
                pieces.append(QString(c));
            start = i + 1;
        }
    }
    if (start < text.size())
        pieces.append(text.mid(start));
    return pieces;
}

void BM_ParseAndDescribe(benchmark::State& state)
{
    const QStringList& input = queries();
    for (auto _ : state) {
        for (const QString& query : input) {
            // A new parser is made for each text, so its construction is part of the measured
            // time.
            const auto root = ZRQueryParser().parseQueryString(query);
            // A null root, for a text that gives no tree, counts as an empty description.
            benchmark::DoNotOptimize(root ? root->description() : QString());
        }
    }
    state.SetItemsProcessed(state.iterations() * input.size());
}
// These counts become part of the reported name, which main spells out to find the median.
BENCHMARK(BM_ParseAndDescribe)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly();

void BM_PlainTokenizer(benchmark::State& state)
{
    const QStringList& input = queries();
    for (auto _ : state) {
        for (const QString& query : input)
            benchmark::DoNotOptimize(plainTokens(query));
    }
    state.SetItemsProcessed(state.iterations() * input.size());
}
BENCHMARK(BM_PlainTokenizer)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly();

} // namespace

int main(int argc, char** argv)
{
    return bench::runInterleavedBenchmarks(
        argc, argv,
        [] {
            queries();
            return true;
        },
        [](const RatioReporter& reporter) {
            reporter.printRatio("BM_ParseAndDescribe/iterations:3/repeats:5_median",
                "BM_PlainTokenizer/iterations:3/repeats:5_median", " (goal: at most 3)");
        });
}
