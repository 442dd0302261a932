// The CSL processor on real styles (Debian's citation-style-language-styles and
// -locales):
// - one journal article rendered through APA and IEEE (citation and
//   bibliography, cold item memos), and cached term lookups;
// - bibliographies of 1,000 and 10,000 generated items (articles, books and
//   chapters with 1-6 authors, some sharing authors and years so that
//   disambiguation has work) in APA and Chicago author-date, each item cited
//   once: sorting, disambiguation and rendering, in items per second;
// - 10,000 single citations, each through a formatter of its own, as the
//   companion formats a citation on insertion;
// - the growth from 1,000 to 10,000 items of a bibliography, both sizes
//   timed in turn.
// - the same bibliographies and citations through pandoc's citeproc (Debian's
//   pandoc, --citeproc on a Markdown document with nocite: '@*', or one
//   citing each item), a whole pandoc process per run on the same items.
// Each formatter benchmark reports "peak_MB", the process's peak resident
// memory while it ran (the peak is reset before it starts), and "input_MB",
// what the process held before formatting (items, style, locales). Freed
// memory stays with the process, so the figures of a benchmark after others
// are high: the memory ratio printed at the end runs each of ours again alone,
// in a process of its own, as each run of the reference is.
#include "ZRFoundation/citations/ZRCSLCitationItem.h"
#include "ZRFoundation/citations/ZRCSLDocument.h"
#include "ZRFoundation/citations/ZRCSLFormatter.h"
#include "ZRFoundation/citations/ZRCSLJSONItem.h"
#include "ZRFoundation/citations/ZRCSLLocale.h"
#include "bench/RatioReporter.h"
#include "tools/csl-compare/CSLGeneratedItems.h"
#include "tools/csl-compare/CSLReference.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QVariantMap>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <fcntl.h>
#include <malloc.h>
#include <optional>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>

namespace {

class Article : public ZRCSLCitationItemSource {
public:
    QVariant referenceIdentifier() const override { return QStringLiteral("walden"); }
    QVariant valueForCSLVariableKey(const QString& key) const override { return m_values.value(key); }
    QVariant valueForCSLVariableKey(const QString& key, const QString&) const override { return m_values.value(key); }
    std::optional<ZRCSLNameSourceList> namesForCSLVariableKey(const QString&) const override { return std::nullopt; }
    QString sortStringForCSLVariableKey(const QString& key) const override { return m_values.value(key).toString(); }
    bool conformsToCSLPublicationType(const QString& type) const override
    {
        return type == QLatin1String("article-journal");
    }

private:
    QVariantMap m_values = {{"title", "Life in the woods"}, {"container-title", "Journal of Transcendental Studies"},
        {"volume", "12"}, {"issue", "3"}, {"page", "321-328"}, {"DOI", "10.1000/xyz123"}};
};

// The installed style; null, with the benchmark skipped, when it is missing.
std::shared_ptr<const ZRCSLDocument> installedStyle(benchmark::State& state, const char* name)
{
    auto style = ZRCSLDocument::documentWithContentsOfFile(
        QStringLiteral("/usr/share/citation-style-language/styles/%1.csl").arg(QLatin1String(name)));
    if (!style)
        state.SkipWithError("style not installed");
    return style;
}

void renderStyle(benchmark::State& state, const char* name)
{
    const auto style = installedStyle(state, name);
    if (!style)
        return;
    const auto locale = ZRCSLLocale::localeWithCSLStyle(style, style);
    const auto source = std::make_shared<Article>();
    for (auto _ : state) {
        const auto item = ZRCSLCitationItem::citationItemWithCitationItemSource(source);
        item->setCslStyle(style);
        item->setCslLocale(locale);
        item->setCitationNumber(1);
        benchmark::DoNotOptimize(item->citationOutput());
        benchmark::DoNotOptimize(item->bibliographyOutput());
    }
}

void BM_RenderAPA(benchmark::State& state)
{
    renderStyle(state, "apa");
}
BENCHMARK(BM_RenderAPA);

void BM_RenderIEEE(benchmark::State& state)
{
    renderStyle(state, "ieee");
}
BENCHMARK(BM_RenderIEEE);

void BM_CachedTerms(benchmark::State& state)
{
    const auto locale = ZRCSLLocale::localeWithIdentifier(QStringLiteral("de-AT"));
    const QStringList terms = {"and", "et-al", "page", "editor", "open-quote", "no date", "month-03"};
    for (auto _ : state) {
        for (const QString& term : terms)
            benchmark::DoNotOptimize(locale->termWithName(term, {}, true));
    }
}
BENCHMARK(BM_CachedTerms);

// MARK: Generated libraries

// The items csl-compare renders (all CSL types a publication maps to, 1-30
// names, shared authors and years), as sources of our processor. They are
// read as a reader of a CSL-JSON file reads them: the file's text (the same
// text the reference is given) taken one item at a time. Building the whole
// JSON tree first and the items beside it would leave the tree's freed
// nodes as holes among the items, about as much room again as the items
// take, which stays with the process and counts in every peak after it.
QList<std::shared_ptr<const ZRCSLCitationItemSource>> generatedItems(int count)
{
    const QByteArray text = csl::compare::itemsJSON(csl::compare::generatedItems(count));
    QList<std::shared_ptr<const ZRCSLCitationItemSource>> items;
    items.reserve(count);
    // The top-level array's elements, found by their braces outside strings.
    int depth = 0;
    qsizetype start = 0;
    bool inString = false;
    bool escaped = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (depth++ == 1)
                start = i;
        } else if (c == '}' || c == ']') {
            if (--depth == 1) {
                const QJsonDocument item
                    = QJsonDocument::fromJson(QByteArray::fromRawData(text.constData() + start, i + 1 - start));
                items.append(std::make_shared<ZRCSLJSONItem>(item.object()));
            }
        }
    }
    if (items.size() != count) {
        std::fprintf(stderr, "read %lld of %d generated items\n", static_cast<long long>(items.size()), count);
        std::abort();
    }
    return items;
}

// Peak resident memory, reset at the start of each benchmark.
void resetPeakMemory()
{
    // What earlier benchmarks freed goes back to the system first, so that
    // the peak is this benchmark's own.
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

double statusMemoryMB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = field;
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0)
            return std::stod(line.substr(prefix.size())) / 1024.0;
    }
    return 0;
}

double peakMemoryMB()
{
    return statusMemoryMB("VmHWM:");
}

// What the process holds before formatting: the generated items, the style
// and the locales.
double residentMemoryMB()
{
    return statusMemoryMB("VmRSS:");
}

// Runs `formatAll` once per iteration over `count` items and reports the
// items per second and the memory figures.
template <class FormatAll> void measureFormatting(benchmark::State& state, qsizetype count, FormatAll formatAll)
{
    resetPeakMemory();
    state.counters["input_MB"] = residentMemoryMB();
    for (auto _ : state)
        formatAll();
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["peak_MB"] = peakMemoryMB();
}

// Generated items, each cited once.
QList<ZRCSLFormatter::SourceList> citationsOfGeneratedItems(int count)
{
    QList<ZRCSLFormatter::SourceList> citations;
    for (const auto& item : generatedItems(count))
        citations.append({item});
    return citations;
}

void bibliography(benchmark::State& state, const char* styleName)
{
    const auto style = installedStyle(state, styleName);
    if (!style)
        return;
    const QList<ZRCSLFormatter::SourceList> citations = citationsOfGeneratedItems(int(state.range(0)));
    measureFormatting(state, citations.size(), [&] {
        const auto formatter = ZRCSLFormatter::formatterWithCitations(citations, style, style);
        benchmark::DoNotOptimize(formatter->bibliographyString());
    });
}

void BM_BibliographyAPA(benchmark::State& state)
{
    bibliography(state, "apa");
}
BENCHMARK(BM_BibliographyAPA)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BibliographyChicagoAuthorDate(benchmark::State& state)
{
    bibliography(state, "chicago-author-date");
}
BENCHMARK(BM_BibliographyChicagoAuthorDate)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

void singleCitations(benchmark::State& state, const char* styleName)
{
    const auto style = installedStyle(state, styleName);
    if (!style)
        return;
    const auto items = generatedItems(int(state.range(0)));
    measureFormatting(state, items.size(), [&] {
        for (const auto& item : items) {
            const auto formatter = ZRCSLFormatter::formatterWithCitationItems({item}, style, style);
            benchmark::DoNotOptimize(formatter->citationString());
        }
    });
}

void BM_SingleCitationsAPA(benchmark::State& state)
{
    singleCitations(state, "apa");
}
BENCHMARK(BM_SingleCitationsAPA)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SingleCitationsChicagoAuthorDate(benchmark::State& state)
{
    singleCitations(state, "chicago-author-date");
}
BENCHMARK(BM_SingleCitationsChicagoAuthorDate)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

// MARK: The reference

// The same items and work through citeproc-js under Node.js (skipped when
// either is missing): the time is the reference's own for the job (items
// loaded, engine made), the peak memory that of its process.
void reference(benchmark::State& state, const char* styleName, bool bibliography)
{
    if (const std::optional<QString> reason = csl::compare::referenceUnavailable()) {
        state.SkipWithError(reason->toUtf8().constData());
        return;
    }
    const int count = int(state.range(0));
    QTemporaryDir folder;
    const QString itemsPath = folder.filePath(QStringLiteral("items.json"));
    QFile file(itemsPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(csl::compare::itemsJSON(csl::compare::generatedItems(count))) < 0) {
        state.SkipWithError("cannot write the items");
        return;
    }
    file.close();
    csl::compare::ReferenceRequest request;
    request.stylePath = QStringLiteral("/usr/share/citation-style-language/styles/%1.csl").arg(QLatin1String(styleName));
    request.itemsPath = itemsPath;
    request.bibliography = bibliography;
    request.citations = !bibliography;
    for (auto _ : state) {
        QString error;
        const std::optional<csl::compare::ReferenceResult> result = csl::compare::runReference(request, &error);
        if (!result) {
            state.SkipWithError(error.toUtf8().constData());
            return;
        }
        state.SetIterationTime(result->milliseconds / 1000.0);
        state.counters["peak_MB"] = result->peakMegabytes;
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_ReferenceBibliographyAPA(benchmark::State& state)
{
    reference(state, "apa", true);
}
BENCHMARK(BM_ReferenceBibliographyAPA)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

void BM_ReferenceBibliographyChicagoAuthorDate(benchmark::State& state)
{
    reference(state, "chicago-author-date", true);
}
BENCHMARK(BM_ReferenceBibliographyChicagoAuthorDate)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();

void BM_ReferenceSingleCitationsAPA(benchmark::State& state)
{
    reference(state, "apa", false);
}
BENCHMARK(BM_ReferenceSingleCitationsAPA)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

void BM_ReferenceSingleCitationsChicagoAuthorDate(benchmark::State& state)
{
    reference(state, "chicago-author-date", false);
}
BENCHMARK(BM_ReferenceSingleCitationsChicagoAuthorDate)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();

// MARK: The second peer

// Pandoc's citeproc (Debian's pandoc), skipped when it is not installed: a
// whole pandoc process per run, reading the same items as CSL JSON and a
// Markdown document that cites them, writing HTML. Its time and peak memory
// are the process's own (start-up and reading included), as wait4 reports
// them.
struct PeerRun {
    double seconds = 0;
    double peakMB = 0;
};

std::optional<PeerRun> runProcess(const std::vector<std::string>& arguments, const std::string& outputPath)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv.front(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return std::nullopt;
    int status = 0;
    struct rusage usage = {};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    PeerRun run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakMB = double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
    return run;
}

// The document: every item in the bibliography ("nocite: '@*'"), or one
// paragraph citing each item with the bibliography left out.
QByteArray pandocDocument(const QJsonArray& items, bool bibliography)
{
    if (bibliography)
        return QByteArrayLiteral("---\nnocite: '@*'\n---\n");
    QByteArray document = QByteArrayLiteral("---\nsuppress-bibliography: true\n---\n\n");
    for (const QJsonValue& item : items)
        document += "[@" + item.toObject().value("id").toString().toUtf8() + "]\n\n";
    return document;
}

void pandoc(benchmark::State& state, const char* styleName, bool bibliography)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pandoc"));
    if (program.isEmpty()) {
        state.SkipWithError("pandoc is not installed");
        return;
    }
    const int count = int(state.range(0));
    QTemporaryDir folder;
    const QJsonArray items = csl::compare::generatedItems(count);
    const QString itemsPath = folder.filePath(QStringLiteral("items.json"));
    const QString documentPath = folder.filePath(QStringLiteral("document.md"));
    QFile itemsFile(itemsPath);
    QFile documentFile(documentPath);
    if (!itemsFile.open(QIODevice::WriteOnly) || itemsFile.write(csl::compare::itemsJSON(items)) < 0
        || !documentFile.open(QIODevice::WriteOnly) || documentFile.write(pandocDocument(items, bibliography)) < 0) {
        state.SkipWithError("cannot write the items");
        return;
    }
    itemsFile.close();
    documentFile.close();
    const std::vector<std::string> arguments = {program.toStdString(), "--citeproc", "--from=markdown",
        "--to=html", "--csl",
        QStringLiteral("/usr/share/citation-style-language/styles/%1.csl").arg(QLatin1String(styleName)).toStdString(),
        "--bibliography", itemsPath.toStdString(), documentPath.toStdString()};
    const std::string outputPath = folder.filePath(QStringLiteral("out.html")).toStdString();
    for (auto _ : state) {
        const std::optional<PeerRun> run = runProcess(arguments, outputPath);
        if (!run) {
            state.SkipWithError("pandoc failed");
            return;
        }
        state.SetIterationTime(run->seconds);
        state.counters["peak_MB"] = run->peakMB;
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_PandocBibliographyAPA(benchmark::State& state)
{
    pandoc(state, "apa", true);
}
BENCHMARK(BM_PandocBibliographyAPA)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

void BM_PandocBibliographyChicagoAuthorDate(benchmark::State& state)
{
    pandoc(state, "chicago-author-date", true);
}
BENCHMARK(BM_PandocBibliographyChicagoAuthorDate)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();

void BM_PandocSingleCitationsAPA(benchmark::State& state)
{
    pandoc(state, "apa", false);
}
BENCHMARK(BM_PandocSingleCitationsAPA)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

void BM_PandocSingleCitationsChicagoAuthorDate(benchmark::State& state)
{
    pandoc(state, "chicago-author-date", false);
}
BENCHMARK(BM_PandocSingleCitationsChicagoAuthorDate)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();

// The growth from 1,000 to 10,000 items. Each round times ten 1,000-item
// bibliographies one after another, then one of 10,000 items, so that both
// samples last about as long: a short run can fall into a quiet moment of this
// machine that a long one cannot, and comparing the fastest of each would
// count that luck as growth. The sizes alternate, each round's ratio pairs
// samples taken seconds apart, and the median round is reported. Run last,
// since it holds both sizes of items at once (the memory figures of the
// benchmarks before it stay their own).
void growth(benchmark::State& state, const char* styleName)
{
    const auto style = installedStyle(state, styleName);
    if (!style)
        return;
    const QList<ZRCSLFormatter::SourceList> small = citationsOfGeneratedItems(1000);
    const QList<ZRCSLFormatter::SourceList> large = citationsOfGeneratedItems(10000);
    const auto secondsFor = [&style](const QList<ZRCSLFormatter::SourceList>& citations, int times) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < times; ++i) {
            const auto formatter = ZRCSLFormatter::formatterWithCitations(citations, style, style);
            benchmark::DoNotOptimize(formatter->bibliographyString());
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    constexpr int rounds = 3;
    constexpr int smallRuns = 10;
    struct Round {
        double small;
        double large;
        double growth() const { return large / small; }
    };
    std::vector<Round> measured;
    for (auto _ : state) {
        measured.clear();
        for (int round = 0; round < rounds; ++round) {
            const double perSmallRun = secondsFor(small, smallRuns) / smallRuns;
            measured.push_back({perSmallRun, secondsFor(large, 1)});
        }
        std::sort(
            measured.begin(), measured.end(), [](const Round& a, const Round& b) { return a.growth() < b.growth(); });
        state.SetIterationTime(measured[measured.size() / 2].large);
    }
    if (measured.empty())
        return;
    const Round& median = measured[measured.size() / 2];
    state.counters["ms_1000"] = median.small * 1000;
    state.counters["ms_10000"] = median.large * 1000;
    state.counters["growth"] = median.growth();
    state.counters["growth_low"] = measured.front().growth();
    state.counters["growth_high"] = measured.back().growth();
}

void BM_GrowthAPA(benchmark::State& state)
{
    growth(state, "apa");
}
BENCHMARK(BM_GrowthAPA)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

void BM_GrowthChicagoAuthorDate(benchmark::State& state)
{
    growth(state, "chicago-author-date");
}
BENCHMARK(BM_GrowthChicagoAuthorDate)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// Keeps each run's peak memory beside its time.
class PeakReporter : public RatioReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        RatioReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto peak = run.counters.find("peak_MB");
            if (peak != run.counters.end())
                m_peaks[run.benchmark_name()] = peak->second.value;
            const auto growth = run.counters.find("growth");
            if (growth != run.counters.end()) {
                const auto counter = [&run](const char* name) {
                    const auto found = run.counters.find(name);
                    return found == run.counters.end() ? 0.0 : found->second.value;
                };
                m_growths[run.benchmark_name()] = {growth->second.value, counter("growth_low"), counter("growth_high")};
            }
        }
    }
    double peak(const std::string& name) const
    {
        const auto found = m_peaks.find(name);
        return found == m_peaks.end() ? 0.0 : found->second;
    }
    const std::map<std::string, double>& peaks() const { return m_peaks; }
    struct Growth {
        double median = 0;
        double low = 0;
        double high = 0;
    };
    Growth growth(const std::string& name) const
    {
        const auto found = m_growths.find(name);
        return found == m_growths.end() ? Growth() : found->second;
    }

private:
    std::map<std::string, double> m_peaks;
    std::map<std::string, Growth> m_growths;
};

// Set for a run of this program that measures one benchmark alone.
constexpr const char* aloneVariable = "CSL_BENCH_ALONE";

// The peak memory of one of our benchmarks run alone, in a process of its
// own as each of the reference's runs is: in the whole run the memory that
// earlier benchmarks freed stays with the process and would count in every
// later peak. 0 when the run fails.
double peakAloneMB(const QString& program, const std::string& name)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(aloneVariable), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    const QString benchmark = QString::fromStdString(name.substr(0, name.find("/iterations")));
    process.start(
        program, {QStringLiteral("--benchmark_filter=^%1/").arg(benchmark), QStringLiteral("--benchmark_color=false")});
    if (!process.waitForFinished(10 * 60 * 1000))
        return 0;
    const QString prefix = QStringLiteral("peak_MB %1 ").arg(QString::fromStdString(name));
    for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        if (const qsizetype at = line.indexOf(prefix); at >= 0)
            return line.mid(at + prefix.size()).toDouble();
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const QString program = QString::fromLocal8Bit(argv[0]);
    benchmark::Initialize(&argc, argv);
    PeakReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (std::getenv(aloneVariable)) {
        for (const auto& [name, peak] : reporter.peaks())
            std::printf("peak_MB %s %f\n", name.c_str(), peak);
        return 0;
    }
    // Goals at 10,000 items: at least 10 times citeproc-js's items per second
    // and under a third of its peak memory; at least 3 times pandoc's, whole
    // processes on the same items; no worse than linear growth from 1,000 to
    // 10,000.
    struct Peer {
        const char* prefix;
        const char* label;
        const char* speedGoal;
        const char* memoryGoal;
        int* compared;
    };
    const std::vector<std::pair<std::string, std::string>> kinds = {{"BibliographyAPA", "1000"},
        {"BibliographyAPA", "10000"}, {"BibliographyChicagoAuthorDate", "1000"},
        {"BibliographyChicagoAuthorDate", "10000"}, {"SingleCitationsAPA", "10000"},
        {"SingleCitationsChicagoAuthorDate", "10000"}};
    std::map<std::string, double> alonePeaks;
    int compared = 0;
    int pandocCompared = 0;
    const Peer peers[] = {{"BM_Reference", "the reference's", " (goal >= 10)", " (goal < 0.33)", &compared},
        {"BM_Pandoc", "pandoc's", " (goal >= 3)", "", &pandocCompared}};
    for (const Peer& peer : peers) {
        for (const auto& [kind, size] : kinds) {
            const std::string ours = "BM_" + kind + "/" + size + "/iterations:1";
            const std::string theirs = peer.prefix + kind + "/" + size + "/iterations:1/manual_time";
            const bool measured = reporter.time(ours) > 0 && reporter.time(theirs) > 0;
            if (measured)
                ++*peer.compared;
            // The goals are set for 10,000 items. The 1,000-item figures show
            // the growth; at that size what this process holds before it
            // reads an item (libraries, style, locales) is most of its peak.
            const bool goalSize = size == "10000";
            // Same items on both sides: the items/s ratio is the time ratio
            // turned round.
            if (measured)
                std::printf("%s: items/s %.2f times %s%s\n", ours.c_str(), reporter.time(theirs) / reporter.time(ours),
                    peer.label, goalSize ? peer.speedGoal : "");
            if (reporter.peak(ours) > 0 && reporter.peak(theirs) > 0) {
                if (!alonePeaks.count(ours))
                    alonePeaks[ours] = peakAloneMB(program, ours);
                const double alone = alonePeaks[ours];
                if (alone > 0)
                    std::printf("%s: peak memory %.2f of %s, run alone%s\n", ours.c_str(),
                        alone / reporter.peak(theirs), peer.label, goalSize ? peer.memoryGoal : "");
                else
                    std::printf("%s: peak memory not measured: its run alone failed\n", ours.c_str());
            }
        }
    }
    for (const char* name : {"BM_GrowthAPA", "BM_GrowthChicagoAuthorDate"}) {
        const PeakReporter::Growth growth = reporter.growth(std::string(name) + "/iterations:1/manual_time");
        if (growth.median > 0)
            std::printf("%s: 10,000 items take %.1f times as long as 1,000 in the median round (rounds %.1f-%.1f; "
                        "goal <= 10)\n",
                name, growth.median, growth.low, growth.high);
    }
    // Said last, where a reader of the run's end looks: without the reference
    // the run has no ratio to it at all.
    if (pandocCompared < int(kinds.size())) {
        std::printf("The ratios to pandoc are missing for %d of %d comparisons: %s.\n",
            int(kinds.size()) - pandocCompared, int(kinds.size()),
            QStandardPaths::findExecutable(QStringLiteral("pandoc")).isEmpty()
                ? "pandoc is not installed"
                : "pandoc's runs failed or were filtered out");
    }
    if (compared < int(kinds.size())) {
        const std::optional<QString> reason = csl::compare::referenceUnavailable();
        std::printf("The ratios to the reference are missing for %d of %d comparisons: %s.\n",
            int(kinds.size()) - compared, int(kinds.size()),
            reason ? qPrintable(*reason) : "the reference's runs failed or were filtered out");
    }
    return 0;
}
