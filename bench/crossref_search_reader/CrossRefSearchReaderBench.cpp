// From the bytes of a metadata-search answer to search-mode records:
// searchRecordsOfAnswers over the decoded answer; the baseline decodes the
// same bytes with QJsonDocument and reads the same members into plain values.
// The scoring of each record against a query, which only the fetcher does,
// is timed on its own.

#include "ZRFoundation/fetch/fetchers/ZRDataFetcherCrossRefSearch.h"
#include "ZRFoundation/foundation/Comparing.h"
#include "ZRFoundation/foundation/ZRMutableStyledString.h"
#include "bench/BenchMain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int answerCount = 2000;

const char* const words[] = {"effects", "of", "root", "water", "uptake", "in", "arabidopsis", "under", "drought",
                             "stress", "journal", "plant", "examples", "soil", "model", "growth"};

// A reference of exactly 200 characters for the answer's index.
QString formattedReference(int index)
{
    QString text = QStringLiteral("Berg A, Holm J (%1) <i>").arg(2000 + index % 25);
    // The step of 7 has no common factor with the 16 words, so all of them come up before one
    // repeats: index 0 gives "effects", "under", "model", "in". The loop ends at 190 to 201
    // characters, since the longest word adds 12 with its space.
    for (int i = 0; text.size() < 190; ++i)
        text += QString::fromLatin1(words[(index + i * 7) % std::size(words)]) + QLatin1Char(' ');
    text += QStringLiteral("</i>12:101");
    // The ending adds 10 characters, so the text has 200 to 211 here and resize() only ever cuts.
    text.resize(200, QLatin1Char('.'));
    return text;
}

const QByteArray& answer()
{
    // Built once, so each benchmark reads identical bytes.
    static const QByteArray bytes = [] {
        QJsonArray answers;
        for (int i = 0; i < answerCount; ++i) {
            // The scores run from 60 to 100 and start again at i = 41. None lies below the 60 that
            // the benchmarks pass to searchRecordsOfAnswers, and the first benchmark expects a
            // record for every answer.
            answers.append(QJsonObject{
                {QStringLiteral("doi"), QStringLiteral("https://doi.org/10.5555/search.%1").arg(i)},
                {QStringLiteral("normalizedScore"), 60 + i % 41},
                {QStringLiteral("title"), QStringLiteral("Effects of root water uptake %1").arg(i)},
                {QStringLiteral("fullCitation"), formattedReference(i)},
                {QStringLiteral("coins"), QStringLiteral("ctx_ver=Z39.88-2004&amp;rft.atitle=Effects+%1").arg(i)},
                {QStringLiteral("year"), QString::number(2000 + i % 25)}});
        }
        return QJsonDocument(answers).toJson(QJsonDocument::Compact);
    }();
    return bytes;
}

void BM_SearchRecordsOfAnswer(benchmark::State& state)
{
    qsizetype made = 0;
    for (auto _ : state) {
        // Decoding belongs to the timed work here because the baseline decodes the same bytes in
        // its loop as well.
        const QJsonDocument document = QJsonDocument::fromJson(answer());
        const QList<QVariantMap> records
            = ZRDataFetcherOperationCrossRefSearch::searchRecordsOfAnswers(document.array(), 60);
        made = records.size();
        benchmark::DoNotOptimize(records);
    }
    // Compares the last iteration's count with the 2,000 answers, so that a run which dropped some
    // does not pass as a fast one.
    if (made != answerCount)
        state.SkipWithError("not every answer became a record");
    state.counters["records"] = double(made);
}
BENCHMARK(BM_SearchRecordsOfAnswer)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(7)->ReportAggregatesOnly(true);

void BM_QJsonDocumentMembers(benchmark::State& state)
{
    qsizetype read = 0;
    for (auto _ : state) {
        const QJsonDocument document = QJsonDocument::fromJson(answer());
        // Reset for each pass, so the counter reports the entries of one pass and not the sum of
        // all 20.
        read = 0;
        for (const QJsonValue& entry : document.array()) {
            const QJsonObject item = entry.toObject();
            QString doi = item.value(QLatin1String("doi")).toString();
            double score = item.value(QLatin1String("normalizedScore")).toDouble();
            QString title = item.value(QLatin1String("title")).toString();
            QString reference = item.value(QLatin1String("fullCitation")).toString();
            QString coins = item.value(QLatin1String("coins")).toString();
            QString year = item.value(QLatin1String("year")).toString();
            // Nothing else uses these values; handing each one to DoNotOptimize keeps the compiler
            // from dropping the reads that are being measured.
            benchmark::DoNotOptimize(doi);
            benchmark::DoNotOptimize(score);
            benchmark::DoNotOptimize(title);
            benchmark::DoNotOptimize(reference);
            benchmark::DoNotOptimize(coins);
            benchmark::DoNotOptimize(year);
            ++read;
        }
    }
    state.counters["records"] = double(read);
}
BENCHMARK(BM_QJsonDocumentMembers)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(7)->ReportAggregatesOnly(true);

// The scoring alone: each record's reference read as styled text and its
// edit distance from a query of the same words.
void BM_EditDistanceScoring(benchmark::State& state)
{
    // The records are made before the loop, which leaves decoding and mapping out of the scoring
    // time.
    const QList<QVariantMap> records = ZRDataFetcherOperationCrossRefSearch::searchRecordsOfAnswers(
        QJsonDocument::fromJson(answer()).array(), 60);
    const QString query = QStringLiteral("effects root water uptake arabidopsis drought stress Berg 12 101");
    double total = 0;
    for (auto _ : state) {
        // Starts again in each iteration, so the mean below divides one pass's sum by one pass's
        // records.
        total = 0;
        for (const QVariantMap& record : records) {
            // The conversion from HTML is done inside the loop and counts towards the scoring
            // time.
            const QString reference
                = ZRMutableStyledString::styledStringFromHTML(record.value(QStringLiteral("formattedReference")).toString())
                      .string();
            total += zr::normalizedScoreComparingWithString(query, reference);
        }
    }
    state.counters["records"] = double(records.size());
    // The test for an empty list avoids dividing zero by zero, which would report NaN.
    state.counters["mean distance"] = records.isEmpty() ? 0.0 : total / double(records.size());
}
BENCHMARK(BM_EditDistanceScoring)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // Both arms repeat in a shuffled order and are judged by their medians.
    return bench::runInterleavedBenchmarks(argc, argv, [] { return !answer().isEmpty(); },
                                           [](const RatioReporter& reporter) {
        // The names follow from the registrations: function, iterations, repeats, then the
        // aggregate. Only aggregates are reported for these two, so a change to either
        // registration must be made here too.
        const std::string reader = "BM_SearchRecordsOfAnswer/iterations:20/repeats:7_median";
        const std::string baseline = "BM_QJsonDocumentMembers/iterations:20/repeats:7_median";
        reporter.printRatio(reader, baseline, " (goal <= 2)");
        // The scoring is registered without repetitions, so its name has no "repeats" part and its
        // single result is set against the baseline's median.
        reporter.printRatio("BM_EditDistanceScoring/iterations:3", baseline, " (the scoring, apart; no goal)");
    });
}
