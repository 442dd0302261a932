// From the bytes of a large metrics answer to bibliometric records: each
// record made from its decoded object and every accessor called once; the
// baseline decodes the same bytes with QJsonDocument and reads the same
// members by hand.

#include "ZRFoundation/search/webapi/ZRBibliometricRecord.h"
#include "bench/BenchMain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <string>

namespace {

// One large JSON answer is generated once and then decoded by both benchmarks, so each pays the
// same parsing cost and the difference lies in what follows. The first turns each object into a
// record and calls its accessors, while the second looks up the matching members directly, in the
// same order, and repeats the small derivations by hand. A member added to one side therefore
// needs its counterpart in the other, or the ratio compares unequal work.
constexpr int recordCount = 2000;
constexpr int postsPerRecord = 50;

QJsonObject benchRecord(int index)
{
    QJsonArray tweets;
    QJsonArray blogs;
    for (int post = 0; post < postsPerRecord; ++post) {
        const QString id = QStringLiteral("%1-%2").arg(index).arg(post);
        // Even posts become tweets and odd ones blog posts, 25 of each for 50 posts, which agrees
        // with the two counts of 25 written further down. Change them together with
        // postsPerRecord.
        if (post % 2 == 0)
            tweets.append(QJsonObject{{QStringLiteral("tweet_id"), id},
                                      {QStringLiteral("author"), QJsonObject{{QStringLiteral("name"), id}}},
                                      {QStringLiteral("summary"), QStringLiteral("Roots and water, post %1").arg(id)},
                                      {QStringLiteral("url"), QStringLiteral("https://social.example/%1").arg(id)}});
        else
            blogs.append(QJsonObject{{QStringLiteral("author"), QJsonObject{{QStringLiteral("name"), id}}},
                                     {QStringLiteral("title"), QStringLiteral("On roots %1").arg(id)},
                                     {QStringLiteral("url"), QStringLiteral("https://blog.example/%1").arg(id)}});
    }
    // The shape is mixed on purpose of coverage: nulls, an empty array, a quote given as a string
    // beside one given as an object, and two links of different length. The numbers rise with the
    // index, so record 3 has the score 13.5 and the id 100003.
    return QJsonObject{
        {QStringLiteral("score"), 10.5 + index},
        {QStringLiteral("altmetric_id"), 100000 + index},
        {QStringLiteral("citation"),
         QJsonObject{{QStringLiteral("doi"), QStringLiteral("10.5555/bench.%1").arg(index)},
                     {QStringLiteral("pmid"), QString::number(19000000 + index)},
                     {QStringLiteral("arxiv_id"), QJsonValue::Null},
                     {QStringLiteral("ads_id"), QStringLiteral("2010Bench%1").arg(index)},
                     {QStringLiteral("pdf_url"), QStringLiteral("https://publisher.example/%1.pdf").arg(index)},
                     {QStringLiteral("links"), QJsonArray{QStringLiteral("https://publisher.example/journals/%1/full").arg(index),
                                                          QStringLiteral("https://publisher.example/a/%1").arg(index)}}}},
        {QStringLiteral("altmetric_score"), QJsonObject{{QStringLiteral("score"), 10.5 + index}}},
        {QStringLiteral("counts"), QJsonObject{{QStringLiteral("readers"), QJsonObject{{QStringLiteral("mendeley"), index}}},
                                               {QStringLiteral("unique_users"), QJsonArray{1, 2}},
                                               {QStringLiteral("twitter"), 25},
                                               {QStringLiteral("blogs"), 25}}},
        {QStringLiteral("images"), QJsonObject{{QStringLiteral("medium"), QStringLiteral("https://badges.example/%1.png").arg(index)}}},
        {QStringLiteral("selected_quotes"), QJsonArray{QStringLiteral("A quote"), QJsonObject{{QStringLiteral("description"), QStringLiteral("Another")}}}},
        {QStringLiteral("demographics"), QJsonObject{{QStringLiteral("geo"), QJsonValue::Null}}},
        {QStringLiteral("reviews"), QJsonArray{}},
        {QStringLiteral("posts"), QJsonObject{{QStringLiteral("twitter"), tweets}, {QStringLiteral("blogs"), blogs}}},
    };
}

const QByteArray& answer()
{
    // Built on the first call and kept until exit. main makes that call while preparing, so
    // generating 2,000 records with 100,000 posts falls outside the timed loops. The bytes are
    // const and returned by reference, so neither benchmark can alter what the other reads.
    static const QByteArray bytes = [] {
        QJsonArray records;
        for (int i = 0; i < recordCount; ++i)
            records.append(benchRecord(i));
        return QJsonDocument(records).toJson(QJsonDocument::Compact);
    }();
    return bytes;
}

void BM_BibliometricRecords(benchmark::State& state)
{
    qsizetype made = 0;
    for (auto _ : state) {
        // Decoding belongs to the measured work here, just as it does in the baseline.
        const QJsonDocument document = QJsonDocument::fromJson(answer());
        // Starting again at 0 makes the final value the count of the last iteration, not a sum
        // over all five.
        made = 0;
        for (const QJsonValue& entry : document.array()) {
            const auto record = ZRBibliometricRecordAltMetrics::recordWithDictionary(entry.toObject());
            // An entry that yields no record is passed over here without an error; the count check
            // after the loop catches it.
            if (!record)
                continue;
            // DoNotOptimize makes the compiler treat each result as used, so that no call is
            // dropped because its value goes nowhere.
            benchmark::DoNotOptimize(record->identifier());
            benchmark::DoNotOptimize(record->detailsURL());
            benchmark::DoNotOptimize(record->score());
            benchmark::DoNotOptimize(record->doi());
            benchmark::DoNotOptimize(record->pmid());
            benchmark::DoNotOptimize(record->arxivID());
            benchmark::DoNotOptimize(record->adsID());
            benchmark::DoNotOptimize(record->pdfURL());
            benchmark::DoNotOptimize(record->publicationURL());
            benchmark::DoNotOptimize(record->scores());
            benchmark::DoNotOptimize(record->allPosts());
            benchmark::DoNotOptimize(record->blogPosts());
            benchmark::DoNotOptimize(record->tweets());
            benchmark::DoNotOptimize(record->quotes());
            benchmark::DoNotOptimize(record->reviews());
            benchmark::DoNotOptimize(record->demographics());
            benchmark::DoNotOptimize(record->donutURL());
            benchmark::DoNotOptimize(record->readers());
            benchmark::DoNotOptimize(record->mentions());
            ++made;
        }
    }
    // Records left out would make this side faster than it is, so anything but 2,000 is reported
    // as an error.
    if (made != recordCount)
        state.SkipWithError("not every answer became a record");
    state.counters["records"] = double(made);
}
// The median of 7 repetitions is the fourth value in order, so up to three slow runs cannot set
// it. Only the aggregates are reported, and the ratio in main is taken from them.
BENCHMARK(BM_BibliometricRecords)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(7)->ReportAggregatesOnly(true);

void BM_QJsonDocumentMembers(benchmark::State& state)
{
    qsizetype read = 0;
    for (auto _ : state) {
        const QJsonDocument document = QJsonDocument::fromJson(answer());
        read = 0;
        for (const QJsonValue& entry : document.array()) {
            const QJsonObject item = entry.toObject();
            // The three nested objects are fetched once per entry and reused below. A missing or
            // null member would give an empty object, and lookups in it would give undefined
            // values.
            const QJsonObject citation = item.value(QLatin1String("citation")).toObject();
            const QJsonObject counts = item.value(QLatin1String("counts")).toObject();
            const QJsonObject posts = item.value(QLatin1String("posts")).toObject();
            benchmark::DoNotOptimize(item.value(QLatin1String("altmetric_id")));
            // The details address is not in the answer; it is put together from the numeric id, as
            // 100003 for record 3.
            benchmark::DoNotOptimize(QUrl(QLatin1String("https://www.altmetric.com/details.php?citation_id=")
                                          + QString::number(item.value(QLatin1String("altmetric_id")).toInt())));
            benchmark::DoNotOptimize(item.value(QLatin1String("score")));
            benchmark::DoNotOptimize(citation.value(QLatin1String("doi")));
            benchmark::DoNotOptimize(citation.value(QLatin1String("pmid")));
            benchmark::DoNotOptimize(citation.value(QLatin1String("arxiv_id")));
            benchmark::DoNotOptimize(citation.value(QLatin1String("ads_id")));
            benchmark::DoNotOptimize(QUrl(citation.value(QLatin1String("pdf_url")).toString()));
            // Finds the shortest link. The first is taken because the string is still empty, and a
            // later one replaces it only if strictly shorter, so the earlier wins a tie. In the
            // generated data the second link always wins: for record 7 it is 12 characters
            // shorter. Without links the string stays empty.
            QString shortest;
            for (const QJsonValue& link : citation.value(QLatin1String("links")).toArray())
                if (shortest.isEmpty() || link.toString().size() < shortest.size())
                    shortest = link.toString();
            benchmark::DoNotOptimize(shortest);
            benchmark::DoNotOptimize(item.value(QLatin1String("altmetric_score")));
            benchmark::DoNotOptimize(posts);
            benchmark::DoNotOptimize(posts.value(QLatin1String("blogs")));
            benchmark::DoNotOptimize(posts.value(QLatin1String("twitter")));
            // Copies the quotes one by one into a new array, whether they are strings or objects,
            // so that this side also pays for building a list.
            QJsonArray quotes;
            for (const QJsonValue& quote : item.value(QLatin1String("selected_quotes")).toArray())
                quotes.append(quote);
            benchmark::DoNotOptimize(quotes);
            benchmark::DoNotOptimize(item.value(QLatin1String("reviews")));
            benchmark::DoNotOptimize(item.value(QLatin1String("demographics")));
            benchmark::DoNotOptimize(QUrl(item.value(QLatin1String("images")).toObject().value(QLatin1String("medium")).toString()));
            benchmark::DoNotOptimize(counts.value(QLatin1String("readers")));
            // Mentions are the counts without the two members that do not count posts. Removing
            // them from a copy leaves counts as it was; for the generated data the two entries of
            // 25 remain.
            QJsonObject mentions = counts;
            mentions.remove(QLatin1String("readers"));
            mentions.remove(QLatin1String("unique_users"));
            benchmark::DoNotOptimize(mentions);
            ++read;
        }
    }
    // Reported so that the number of entries read can be compared with the other benchmark's
    // count.
    state.counters["records"] = double(read);
}
BENCHMARK(BM_QJsonDocumentMembers)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(7)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    // Both arms repeat in a shuffled order and are judged by their medians.
    return bench::runInterleavedBenchmarks(argc, argv, [] { return !answer().isEmpty(); },
                                           [](const RatioReporter& reporter) {
        // The names have to match the reported ones in full: the iteration count, the repetition
        // count and the suffix of the median aggregate. Changing Iterations or Repetitions at
        // either registration means changing the string here too.
        reporter.printRatio("BM_BibliometricRecords/iterations:5/repeats:7_median",
                            "BM_QJsonDocumentMembers/iterations:5/repeats:7_median", " (goal <= 2)");
    });
}
