/*
 * Times two paths through the rule editor with the same fifty rules: reading its configuration and
 * turning it into smart collection queries, and setting the rules on its rows. The first is
 * measured against rules built in code that go straight to the same query function, the second
 * against fifty empty rows. The benchmarks that use the editor share one instance, which
 * makeEditor must have built and checked before they run. The report prints both ratios and two
 * absolute times, then destroys the editor.
 */
#include "bench/BenchMain.h"

#include "ZRFoundation/controls/rules/ZRPredicateEditor.h"
#include "ZRFoundation/controls/rules/ZRPredicateEditorView.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/model/collections/ZRSmartCollection.h"

#include <QApplication>
#include <QDateTime>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

constexpr int ruleCount = 50;

// Fifty rules of the library's templates, of every value type but the
// repository, as code would write them.
QVariantList rulesInCode()
{
    const QDateTime day(QDate(2024, 5, 17), QTime(12, 0));
    QVariantList rules;
    for (int index = 0; index < ruleCount; ++index) {
        QVariantMap rule{{"entity", "Publication"}, {"entity_type", "400"}};
        // Fifty is 7 * 7 + 1, so the remainder 0 comes up eight times (0, 7, up to 49) and the
        // others seven times each.
        switch (index % 7) {
        case 0:
            // The value carries an apostrophe, so it goes through the SQL escaping before it
            // enters the rule.
            rule.insert({{"attribute_property", "title"}, {"attribute_type", "TEXT"}, {"value_type", 0},
                {"operator", "contains"}, {"value", zr::sqlEscapedString(QStringLiteral("O'Brien %1").arg(index))}});
            break;
        case 1:
            rule.insert({{"attribute_property", "imported_date"}, {"attribute_type", "DATE"}, {"value_type", 2},
                {"operator", "in the last"}, {"value", QString::number(index)}, {"value2", qint64(1)}});
            break;
        case 2:
            rule.insert({{"attribute_property", "publication_date"}, {"attribute_type", "COMPOSED_DATE"},
                {"value_type", 3}, {"operator", "after"}, {"value", day}});
            break;
        case 3:
            rule.insert({{"attribute_property", "rating"}, {"attribute_type", "RATING"}, {"value_type", 7},
                {"operator", "is greater than"}, {"value", qint64(index % 5)}});
            break;
        case 4:
            rule.insert({{"attribute_property", "startpage"}, {"attribute_type", "PAGES"}, {"value_type", 6},
                {"operator", "is"}, {"value", QString::number(index)}, {"value2", QString::number(index + 9)}});
            break;
        case 5:
            rule.insert({{"attribute_property", "label"}, {"attribute_type", "LABEL"}, {"value_type", 8},
                {"operator", "is"}, {"value", qint64(index % 8)}});
            break;
        default:
            // This case assigns a whole new map where the others insert into the common one,
            // because a keyword rule needs another entity and entity type than the Publication
            // pair set above.
            rule = {{"entity", "Keyword"}, {"entity_type", "99"}, {"attribute_property", "name"},
                {"attribute_type", "KEYWORD"}, {"value_type", 10}, {"operator", "includes"},
                {"value", QVariantList{QStringLiteral("tag %1").arg(index)}}};
            break;
        }
        rules.append(rule);
    }
    return rules;
}

// Built once and then shared by reference, so BM_RestoreEditor does not spend its timed loop
// making rules, and makeEditor compares against the very list it set.
const QVariantList& theRules()
{
    static const QVariantList rules = rulesInCode();
    return rules;
}

// The static pointer outlives main's QApplication, and widgets must not. That is why the report
// callback resets it while the application still exists.
std::unique_ptr<ZRPredicateEditor>& editor()
{
    static std::unique_ptr<ZRPredicateEditor> made;
    return made;
}

// Needs a running QApplication. A false answer means that there is no view or that the rules did
// not survive the round trip.
bool makeEditor()
{
    editor() = std::make_unique<ZRPredicateEditor>();
    if (!editor()->view())
        return false;
    ZRPredicateEditorView& rows = *editor()->editorView();
    // With no animation time, setting the rows does not add animation to the measured work.
    rows.setAnimationDuration(0);
    rows.setSearchEngines([] { return QList<ZRRuleSearchEngine>{}; }, {});
    rows.setTagExists([](const QString&) { return true; });
    rows.setRules(theRules());
    // Both sides of the predicate comparison must start from equal rules. If the editor changed a
    // value or dropped a row, the two query lists would no longer be comparable, so the
    // preparation fails here.
    if (rows.rules() != theRules()) {
        std::fprintf(stderr, "The editor does not read the rules back as they were given.\n");
        return false;
    }
    return true;
}

void BM_EditorPredicates(benchmark::State& state)
{
    const QVariantMap existing{{"sort_property", "title"}};
    for (auto _ : state) {
        QStringList changed;
        // The timed path is the editor's configuration, the merge with the existing settings, and
        // the query building from the three rule keys of the merged map.
        const QVariantMap merged = ZRPredicateEditor::mergedConfiguration(existing, editor()->configuration(), &changed);
        const auto statements = ZRSmartCollection::queriesForRules(merged.value(ZRSmartCollectionRulesKey).toList(),
            merged.value(ZRSmartCollectionRuleConditionKey).toLongLong(),
            merged.value(ZRSmartCollectionIncludeArchiveKey).toBool());
        benchmark::DoNotOptimize(statements.size());
    }
}

void BM_DirectPredicates(benchmark::State& state)
{
    for (auto _ : state) {
        // Calls rulesInCode() and not theRules(), so making the fifty maps counts on this side
        // too.
        const auto statements = ZRSmartCollection::queriesForRules(rulesInCode(), ZRSmartRuleConditionAll, false);
        benchmark::DoNotOptimize(statements.size());
    }
}

void BM_RestoreEditor(benchmark::State& state)
{
    for (auto _ : state)
        editor()->editorView()->setRules(theRules());
}

void BM_EmptyRows(benchmark::State& state)
{
    // As many rows as there are rules, but with empty maps, so the ratio shows what the contents
    // of the rules add to making the rows.
    const QVariantList empty(ruleCount, QVariantMap());
    for (auto _ : state)
        editor()->editorView()->setRules(empty);
}

// The repetition count becomes part of the reported name, as in
// "BM_EditorPredicates/repeats:5_median". Changing it here means changing the names that main
// looks up.
BENCHMARK(BM_EditorPredicates)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_DirectPredicates)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_RestoreEditor)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_EmptyRows)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    // Must come before the QApplication, which picks its platform plugin when constructed. A
    // platform set by the caller is kept; an unset or empty one becomes offscreen, so no display
    // is needed.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    return bench::runInterleavedBenchmarks(
        argc, argv, [] { return bench::entityModelFound() && makeEditor(); },
        [](const RatioReporter& reporter) {
            reporter.printRatio(
                "BM_EditorPredicates/repeats:5_median", "BM_DirectPredicates/repeats:5_median", " (goal <= 1.5)");
            reporter.printRatio("BM_RestoreEditor/repeats:5_median", "BM_EmptyRows/repeats:5_median", " (goal <= 1.5)");
            std::printf("editor predicates: %.2f ms (goal < 20)\n", reporter.time("BM_EditorPredicates/repeats:5_median"));
            std::printf("restoring 50 rows: %.2f ms (goal < 100)\n", reporter.time("BM_RestoreEditor/repeats:5_median"));
            std::fflush(stdout);
            // Runs while the application in main is still alive, which the destruction of the
            // editor's widgets requires.
            editor().reset();
        });
}
