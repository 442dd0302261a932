/*
 * Times ZRCitekeyFormatter::citeGroupsForString over about a million characters of prose with cite
 * tags, against a bare QString::indexOf pass over the same text. Both benchmarks take their text
 * from manuscript(), which builds it on the first call and keeps it, and they ask for it before
 * their timed loops, so building it is not measured. main sends the results through a
 * RatioReporter and then has it print the ratio of the two medians.
 */
#include "ZRFoundation/citations/citekeys/ZRCitekeyFormatter.h"
#include "bench/RatioReporter.h"

#include <QStringList>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>

namespace {

constexpr qsizetype ManuscriptSize = 1'000'000;
constexpr int TagCount = 2000;

// Prose with tags of every syntax spread evenly through it, in paragraphs.
const QString& manuscript()
{
    static const QString text = [] {
        const QStringList words = {"the", "results", "of", "this", "study", "suggest", "that", "memory", "is", "shaped",
            "by", "context,", "as", "earlier", "work", "argued;", "however", "effects", "were", "small.", "In",
            "contrast", "we", "found", "a", "robust", "pattern", "across", "all", "conditions", "(see", "Table", "2)",
            "and", "in", "every", "sample."};
        const QStringList tags = {"{Smith:2010ab}", "{see Jones:2011cd p. 5, Brown:2002zw}", "\\cite{adams2001}",
            "\\citep[see][p. 3]{adams2001,brown2002}", "[@Adams:2001xy; @Brown:2002zw]", "@Clark:2003ef",
            "[see @Davis:2004gh, p. 12]", "[#Evans:2005ij]", "[p. 23][#Ford:2006kl]", "\\cite[Green:2007mn]"};
        // The seed is fixed and the standard defines the sequence of std::mt19937, so each run of
        // the program parses the same text.
        std::mt19937 random(42);
        QString text;
        text.reserve(ManuscriptSize + 1000);
        const qsizetype gap = ManuscriptSize / TagCount;
        for (int tag = 0; tag < TagCount; ++tag) {
            // The gap is 500 characters: the first tag goes in once the text has reached 500, the
            // second at 1000. The target is counted from the start of the text, so what a long tag
            // overshoots does not push the later tags along.
            const qsizetype until = (tag + 1) * gap;
            while (text.size() < until) {
                text += words[random() % words.size()];
                text += (random() % 60 == 0) ? QStringLiteral("\n\n") : QStringLiteral(" ");
            }
            text += tags[tag % tags.size()];
            text += QStringLiteral(" ");
        }
        return text;
    }();
    return text;
}

void BM_FormatDetection(benchmark::State& state)
{
    const QString& text = manuscript();
    qsizetype groups = 0;
    for (auto _ : state) {
        qint32 format = 0;
        const QList<ZRCiteGroup> found = ZRCitekeyFormatter::citeGroupsForString(text, &format);
        groups = found.size();
        benchmark::DoNotOptimize(format);
    }
    state.counters["groups"] = double(groups);
    state.SetBytesProcessed(state.iterations() * text.size() * qsizetype(sizeof(QChar)));
}
BENCHMARK(BM_FormatDetection)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The floor: one pass that finds every "{" of the text.
void BM_IndexOfBrace(benchmark::State& state)
{
    const QString& text = manuscript();
    for (auto _ : state) {
        qsizetype count = 0;
        for (qsizetype at = text.indexOf(u'{'); at >= 0; at = text.indexOf(u'{', at + 1))
            ++count;
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(state.iterations() * text.size() * qsizetype(sizeof(QChar)));
}
BENCHMARK(BM_IndexOfBrace)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The suffix "/repeats:5_median" comes from Repetitions(5) at the registrations; change the
    // number there and these names must follow.
    reporter.printRatio("BM_FormatDetection/repeats:5_median", "BM_IndexOfBrace/repeats:5_median",
        " (goal: at most 10; the five readers each pass over the text once)");
    benchmark::Shutdown();
    return 0;
}
