// A picker's filtering of 10,000 tags as the user types, against Qt's own
// sorting filter model over the same names in the same run.
#include "bench/RatioReporter.h"

#include "ZRFoundation/controls/pickers/ZRPickerSupport.h"
#include "ZRFoundation/controls/pickers/ZRRelatedObjectsPicker.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/model/object/ZRManagedObject.h"

#include <QApplication>
#include <QSortFilterProxyModel>
#include <QStringListModel>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int tagCount = 10000;
// 20 keystrokes: a word typed, a mistake taken back, another word.
const QStringList keystrokes{QStringLiteral("m"), QStringLiteral("me"), QStringLiteral("met"), QStringLiteral("meth"),
    QStringLiteral("metho"), QStringLiteral("method"), QStringLiteral("methodx"), QStringLiteral("method"),
    QStringLiteral("methodo"), QStringLiteral("methodol"), QStringLiteral(""), QStringLiteral("r"),
    QStringLiteral("re"), QStringLiteral("rev"), QStringLiteral("revi"), QStringLiteral("revie"),
    QStringLiteral("review"), QStringLiteral("reviews"), QStringLiteral("review"), QStringLiteral("")};

// A tag with nothing but a name, the one value the picker below compares, matches and shows.
class BenchTag : public ZRManagedObject {
public:
    explicit BenchTag(QString name)
        : name(std::move(name))
    {
    }
    QString name;
};

// A flat picker over the tags, matching and sorting as the keywords picker
// does (containment ignoring case in the current locale, locale order).
class BenchTagsPicker : public ZRRelatedObjectsPicker {
public:
    BenchTagsPicker()
        : ZRRelatedObjectsPicker(nullptr, layoutName)
    {
        view();
    }
    ZRRelatableObjectList tags;
    // The cast is unchecked, so the tags list may hold BenchTag objects only, as main fills it.
    static const BenchTag& tagOf(const ZRRelatableObject& object) { return static_cast<const BenchTag&>(*object); }

    qint64 relatableObjectsHierarchy() override { return 0; }
    ZRRelatableObjectList allRelatableObjects() override { return tags; }
    Comparator relatableObjectComparator() override
    {
        return zr::pickers::comparatorByName([](const ZRRelatableObject& object) { return tagOf(object).name; });
    }
    // The text to match isn't passed in but read from the picker, so a keystroke must go through
    // userInputDidChange before the filtered list is asked for.
    bool relatableObjectMatchesUserInput(const ZRRelatableObject& candidate) override
    {
        return zr::zr_localizedCaseInsensitiveContainsString(tagOf(candidate).name, userInput());
    }
    // No tag is related to another, which keeps the list flat.
    bool relatableObjectIsRelatedToObject(const ZRRelatableObject&, const ZRRelatableObject&) override { return false; }
    QString titleForRelatableObject(const ZRRelatableObject& candidate) override { return tagOf(candidate).name; }
};

// Benchmark functions receive only their state, so the data is shared through these two globals.
// Main fills both from the same names before it runs the benchmarks.
QStringList names;
std::unique_ptr<BenchTagsPicker> picker;

void BM_PickerKeystrokes(benchmark::State& state)
{
    for (auto _ : state) {
        // A pick: the candidate list is read and sorted anew.
        picker->clearAllCaches();
        qsizetype shown = 0;
        for (const QString& text : keystrokes) {
            picker->userInputDidChange(text);
            // Asking for the list after each keystroke makes the picker deliver a result for every
            // text, and the sum gives the compiler a value it can't drop.
            shown += picker->filteredRelatableObjects().size();
        }
        benchmark::DoNotOptimize(shown);
    }
    // Items are keystrokes, so the reported rate is keystrokes per second: 20 for each iteration.
    state.SetItemsProcessed(state.iterations() * keystrokes.size());
}
BENCHMARK(BM_PickerKeystrokes)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_SortFilterProxyKeystrokes(benchmark::State& state)
{
    for (auto _ : state) {
        // A new model and proxy in each iteration match the cleared caches of the picker: both
        // sides sort from scratch once, then filter 20 times.
        QStringListModel source(names);
        QSortFilterProxyModel proxy;
        proxy.setSourceModel(&source);
        proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
        proxy.setSortCaseSensitivity(Qt::CaseInsensitive);
        proxy.setSortLocaleAware(true);
        // Without this call the proxy would keep the source order and do no sorting. Afterwards it
        // stays sorted as the filter changes.
        proxy.sort(0);
        qsizetype shown = 0;
        for (const QString& text : keystrokes) {
            // The text is matched as a plain substring. An empty text lets all 10,000 rows
            // through, as in the 11th and last keystrokes.
            proxy.setFilterFixedString(text);
            shown += proxy.rowCount();
        }
        benchmark::DoNotOptimize(shown);
    }
    state.SetItemsProcessed(state.iterations() * keystrokes.size());
}
BENCHMARK(BM_SortFilterProxyKeystrokes)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    // Must come before the QApplication, which picks its platform when it is constructed. The
    // offscreen one needs no display; a value set by the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // Mixed case and accented letters give the case-insensitive matching and the locale order real
    // work.
    const QStringList words{QStringLiteral("Methods"), QStringLiteral("review"), QStringLiteral("Bioinformatics"),
        QStringLiteral("méthodologie"), QStringLiteral("Field work"), QStringLiteral("to read"), QStringLiteral("Thesis"),
        QStringLiteral("Reviewed"), QStringLiteral("statistics"), QStringLiteral("Ökologie")};
    picker = std::make_unique<BenchTagsPicker>();
    for (int tag = 0; tag < tagCount; ++tag) {
        // The first word changes with each tag and the last with every seventh: tag 10 becomes
        // "Methods 10 review". The number keeps the names distinct.
        const QString name = QStringLiteral("%1 %2 %3").arg(words[tag % words.size()]).arg(tag).arg(words[(tag / 7) % words.size()]);
        names << name;
        picker->tags << std::make_shared<BenchTag>(name);
    }
    std::printf("%d tags, %lld keystrokes a run\n", tagCount, static_cast<long long>(keystrokes.size()));
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> arguments(argv, argv + argc);
    // Interleaving mixes the repetitions of the two benchmarks, so a slow spell of the machine
    // doesn't fall on one alone. A flag given by the caller is left as it is.
    if (std::none_of(arguments.begin(), arguments.end(),
            [](const char* argument) { return std::strstr(argument, "random_interleaving") != nullptr; }))
        arguments.push_back(interleave);
    // Counted before the closing null pointer is added, since argc doesn't include it.
    int count = int(arguments.size());
    arguments.push_back(nullptr);
    benchmark::Initialize(&count, arguments.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_PickerKeystrokes/repeats:5_median", "BM_SortFilterProxyKeystrokes/repeats:5_median",
        " (goal: at most 1.5)");
    // The median is for a run of all 20 keystrokes: 100 ms for a run is 5 ms a keystroke.
    const double perKeystroke = reporter.time("BM_PickerKeystrokes/repeats:5_median") / keystrokes.size();
    if (perKeystroke > 0)
        std::printf("picker: %.2f ms a keystroke (goal: under 16)\n", perKeystroke);
    benchmark::Shutdown();
    // The global would otherwise live until after main returns, when the QApplication is already
    // gone; the picker has to go first.
    picker.reset();
    return 0;
}
