// From the bytes of a large Europe PMC answer to temporary publications: the
// client's reading of the answer (its records mapped, consolidation left
// out); the baseline decodes the same bytes with QJsonDocument and reads the
// same members by hand.

#include "ZRFoundation/search/webapi/ZREuropeanPubMedCentralAPIClient.h"
#include "bench/BenchMain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

namespace {

// Also written into the answer as its hitCount, and the number of publications the client's arm
// has to reach.
constexpr int recordCount = 2000;

// A surname of its own for each number ("Kabcd"), so no two authors of the
// answer are alike; every eighth is written out in full.
QString benchEuropePMCName(int number)
{
    QString surname = QStringLiteral("K");
    // Writes the number in base 26, lowest digit first: 27 gives "Kbb" and 28 gives "Kcb". The
    // loop stops when nothing is left, so the last letter is never 'a' and two numbers cannot
    // share a surname. Zero would give a bare "K", but the callers' numbers start at 1.
    for (int rest = number; rest > 0; rest /= 26)
        surname.append(QChar(u'a' + rest % 26));
    // Tested before the even and odd cases, since a multiple of 8 is also even: 8 gives "Maria
    // Ki", 28 gives "Kcb JA" and 27 gives "Kbb M".
    if (number % 8 == 0)
        return QStringLiteral("Maria ") + surname;
    return surname + (number % 2 == 0 ? QStringLiteral(" JA") : QStringLiteral(" M"));
}

QJsonObject benchEuropePMCRecord(int index)
{
    // Six numbers per record without overlap: record 0 takes 1 to 6, record 1 takes 7 to 12, and
    // the last record ends at 12,000. Only fullName differs between authors; the first and last
    // names are the same throughout.
    QJsonArray authors;
    for (int author = 0; author < 6; ++author)
        authors.append(QJsonObject{{QStringLiteral("fullName"), benchEuropePMCName(index * 6 + author + 1)},
                                   {QStringLiteral("firstName"), QStringLiteral("Jo")},
                                   {QStringLiteral("lastName"), QStringLiteral("Author")}});
    return QJsonObject{
        {QStringLiteral("id"), QString::number(30000000 + index)},
        {QStringLiteral("source"), QStringLiteral("MED")},
        {QStringLiteral("pmid"), QString::number(30000000 + index)},
        {QStringLiteral("pmcid"), QStringLiteral("PMC%1").arg(6000000 + index)},
        {QStringLiteral("DOI"), QStringLiteral("10.5555/bench.%1").arg(index)},
        {QStringLiteral("title"), QStringLiteral("Roots, water and the uptake of nitrate, study %1.").arg(index)},
        {QStringLiteral("authorList"), QJsonObject{{QStringLiteral("author"), authors}}},
        {QStringLiteral("journalInfo"), QJsonObject{{QStringLiteral("issue"), QString::number(index % 12 + 1)},
                                                    {QStringLiteral("volume"), QString::number(index % 40 + 1)},
                                                    {QStringLiteral("ISOAbbreviation"), QStringLiteral("J Root Sci")}}},
        {QStringLiteral("isOpenAccess"), index % 2 == 0 ? QStringLiteral("Y") : QStringLiteral("N")},
        {QStringLiteral("abstractText"), QStringLiteral("We measured the uptake of nitrate by roots. ").repeated(8)},
        {QStringLiteral("language"), QStringLiteral("eng")},
    };
}

const QByteArray& benchEuropePMCAnswer()
{
    // Built on the first call and kept for the life of the process, so both arms read identical
    // bytes. The setup step in main calls this function too, which keeps the building out of the
    // timed loops when it runs first.
    static const QByteArray bytes = [] {
        QJsonArray records;
        for (int i = 0; i < recordCount; ++i)
            records.append(benchEuropePMCRecord(i));
        return QJsonDocument(QJsonObject{{QStringLiteral("hitCount"), recordCount},
                                         {QStringLiteral("resultList"), QJsonObject{{QStringLiteral("result"), records}}}})
            .toJson(QJsonDocument::Compact);
    }();
    return bytes;
}

void BM_EuropePMCPublications(benchmark::State& state)
{
    // Overwritten in each pass, so the check after the loop looks at the last one. It lives
    // outside the loop because the publications are released at the end of each pass, and that
    // release is part of the measured time.
    qsizetype made = 0;
    for (auto _ : state) {
        ZRError error;
        const auto publications = ZREuropeanPubMedCentralAPIClient::publicationsFromAnswer(benchEuropePMCAnswer(), &error);
        made = publications.size();
        benchmark::DoNotOptimize(publications);
    }
    // An answer only partly mapped would look fast, so a wrong count marks the run as failed
    // instead of giving a time.
    if (made != recordCount)
        state.SkipWithError("not every record became a publication");
    state.counters["records"] = double(made);
}
// Iterations and repetitions become part of the reported name, and the aggregates supply the
// "_median" line. The strings in main have to be changed along with these numbers.
BENCHMARK(BM_EuropePMCPublications)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(7)->ReportAggregatesOnly(true);

void BM_QJsonDocumentMembers(benchmark::State& state)
{
    qsizetype read = 0;
    for (auto _ : state) {
        const QJsonDocument document = QJsonDocument::fromJson(benchEuropePMCAnswer());
        // A missing member yields an undefined value, which converts to an empty object or array,
        // so the chain needs no checks; a wrong key would show up as a records counter of 0.
        const QJsonArray records
            = document.object().value(QLatin1String("resultList")).toObject().value(QLatin1String("result")).toArray();
        // Reset in each pass, so the counter shows the records of one pass and not the sum of
        // five.
        read = 0;
        for (const QJsonValue& entry : records) {
            const QJsonObject record = entry.toObject();
            benchmark::DoNotOptimize(record.value(QLatin1String("title")).toString());
            benchmark::DoNotOptimize(record.value(QLatin1String("pmid")).toString());
            benchmark::DoNotOptimize(record.value(QLatin1String("pmcid")).toString());
            benchmark::DoNotOptimize(record.value(QLatin1String("DOI")).toString());
            // The names are gathered in a list, so the cost of holding all six counts as well, not
            // just that of reading each one.
            QStringList names;
            for (const QJsonValue& author :
                 record.value(QLatin1String("authorList")).toObject().value(QLatin1String("author")).toArray())
                names.append(author.toObject().value(QLatin1String("fullName")).toString());
            benchmark::DoNotOptimize(names);
            benchmark::DoNotOptimize(record.value(QLatin1String("isOpenAccess")).toString() == QLatin1String("Y"));
            const QJsonObject journal = record.value(QLatin1String("journalInfo")).toObject();
            benchmark::DoNotOptimize(journal.value(QLatin1String("issue")).toString());
            benchmark::DoNotOptimize(journal.value(QLatin1String("volume")).toString());
            benchmark::DoNotOptimize(journal.value(QLatin1String("ISOAbbreviation")).toString());
            benchmark::DoNotOptimize(record.value(QLatin1String("abstractText")).toString());
            benchmark::DoNotOptimize(record.value(QLatin1String("language")).toString());
            ++read;
        }
    }
    state.counters["records"] = double(read);
}
BENCHMARK(BM_QJsonDocumentMembers)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(7)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    // Both arms repeat in a shuffled order and are judged by their medians.
    return bench::runInterleavedBenchmarks(argc, argv, [] { return !benchEuropePMCAnswer().isEmpty(); },
                                           [](const RatioReporter& reporter) {
        // The names must match the reported ones to the letter, including the iterations, repeats
        // and median parts that come from the registrations above.
        reporter.printRatio("BM_EuropePMCPublications/iterations:5/repeats:7_median",
                            "BM_QJsonDocumentMembers/iterations:5/repeats:7_median", " (goal <= 2)");
    });
}
