// The patch between two online records of a paper with 200 authors, the
// second with one author's name corrected: what a local edit of one author
// sends to the service. The baseline only tells whether the two records are
// equal, with Qt's own QJsonValue comparison, which stops at the first
// difference; the patch must compare every key and build its entries.

#include "ZRFoundation/online/records/ZRTomelyOnlineSerialization.h"
#include "bench/BenchMain.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <benchmark/benchmark.h>

namespace {

constexpr int authorCount = 200;
// The author whose name differs: in the middle, so that neither arm finds
// the difference at its first or last look.
constexpr int changedAuthor = authorCount / 2;

QJsonObject benchAuthor(int index, bool corrected)
{
    return QJsonObject {{QStringLiteral("lastname"), corrected ? QStringLiteral("Quist-Larsen") : QStringLiteral("Quist%1").arg(index)},
        {QStringLiteral("firstname"), QStringLiteral("Ada")}, {QStringLiteral("initial"), QStringLiteral("A")},
        {QStringLiteral("middlename"), QStringLiteral("M.")}, {QStringLiteral("type"), 0},
        {QStringLiteral("affiliation"), QStringLiteral("Department %1, Institute of Field Studies, Aarhus").arg(index % 17)},
        {QStringLiteral("sortstring"), QStringLiteral("quist%1 ada").arg(index)}, {QStringLiteral("count"), 1 + index % 5},
        {QStringLiteral("is_me"), false}, {QStringLiteral("created_at"), QStringLiteral("2021-03-04T10:11:12.000+0000")}};
}

QJsonObject benchRecord(bool corrected)
{
    QJsonArray authors;
    for (int i = 0; i < authorCount; ++i)
        authors.append(benchAuthor(i, corrected && i == changedAuthor));
    QJsonArray keywords;
    for (int i = 0; i < 12; ++i)
        keywords.append(QJsonObject {{QStringLiteral("name"), QStringLiteral("keyword %1").arg(i)}, {QStringLiteral("type"), 0}});
    return QJsonObject {{QStringLiteral("title"), QStringLiteral("A field survey of two hundred sites")},
        {QStringLiteral("abstract"), QString(QStringLiteral("Sites were surveyed over four seasons. ")).repeated(40)},
        {QStringLiteral("type"), 400}, {QStringLiteral("subtype"), 400}, {QStringLiteral("volume"), QStringLiteral("12")},
        {QStringLiteral("number"), QStringLiteral("3")}, {QStringLiteral("startpage"), QStringLiteral("101")},
        {QStringLiteral("endpage"), QStringLiteral("139")}, {QStringLiteral("doi"), QStringLiteral("10.5555/survey.2021.3")},
        {QStringLiteral("publication_date"), QStringLiteral("2021-03-00")}, {QStringLiteral("quality"), 90},
        {QStringLiteral("created_at"), QStringLiteral("2021-03-04T10:11:12.000+0000")},
        {QStringLiteral("updated_at"), QStringLiteral("2021-05-06T07:08:09.000+0000")}, {QStringLiteral("_version"), 41},
        {QStringLiteral("bundle"),
            QJsonObject {{QStringLiteral("title"), QStringLiteral("Journal of Field Studies")},
                {QStringLiteral("abbreviation"), QStringLiteral("J Field Stud")}, {QStringLiteral("type"), -100},
                {QStringLiteral("issn"), QStringLiteral("1234-5678")}}},
        {QStringLiteral("authors"), authors}, {QStringLiteral("keywords"), keywords}, {QStringLiteral("tags"), QJsonArray()},
        {QStringLiteral("repository_ids"),
            QJsonArray {QJsonObject {{QStringLiteral("source_id"), QStringLiteral("pubmed")}, {QStringLiteral("remote_id"), QStringLiteral("28775130")}}}},
        {QStringLiteral("rating"), 3}, {QStringLiteral("flagged"), true}};
}

const QJsonObject& oldRecord()
{
    static const QJsonObject record = benchRecord(false);
    return record;
}

const QJsonObject& newRecord()
{
    static const QJsonObject record = benchRecord(true);
    return record;
}

void BM_CreatePatch(benchmark::State& state)
{
    qsizetype entries = 0;
    for (auto _ : state) {
        const QJsonArray patch = ZRTomelyOnlineSerialization::createPatchBetween(oldRecord(), newRecord(), qint64(42));
        entries = patch.size();
        benchmark::DoNotOptimize(patch);
    }
    // The version test and the one replaced author list.
    if (entries != 2)
        state.SkipWithError("the patch is not one test and one replace");
}
BENCHMARK(BM_CreatePatch)->Unit(benchmark::kMicrosecond)->Iterations(2000)->Repetitions(7)->ReportAggregatesOnly(true);

void BM_QJsonValueEquality(benchmark::State& state)
{
    bool equal = true;
    for (auto _ : state) {
        equal = QJsonValue(oldRecord()) == QJsonValue(newRecord());
        benchmark::DoNotOptimize(equal);
    }
    if (equal)
        state.SkipWithError("the records compare equal");
}
BENCHMARK(BM_QJsonValueEquality)->Unit(benchmark::kMicrosecond)->Iterations(2000)->Repetitions(7)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    // Both arms repeat in a shuffled order and are judged by their medians.
    return bench::runInterleavedBenchmarks(argc, argv, [] { return !oldRecord().isEmpty(); },
        [](const RatioReporter& reporter) {
            reporter.printRatio("BM_CreatePatch/iterations:2000/repeats:7_median",
                "BM_QJsonValueEquality/iterations:2000/repeats:7_median", " (goal <= 3)");
        });
}
