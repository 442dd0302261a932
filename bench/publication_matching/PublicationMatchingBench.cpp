/*
 * Measures two costs of ZRPublication and sets each against a cheap floor: matching 100 incoming
 * publications against a library of 10,000, next to a plain title comparison, and making citekeys
 * for 100,000 publications, next to a CRC-32 of their DOIs. A seeded generator makes plain records
 * and publications are filled from these, so a benchmark and its floor work on the same texts.
 * Each data set is built on first use and then shared by the repetitions. main runs the benchmarks
 * through the reporter first and prints the ratios of the medians afterwards.
 */
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "bench/RatioReporter.h"

#include <QStringList>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace {

constexpr int LibrarySize = 10'000;
constexpr int IncomingSize = 100;
constexpr int KeyedSize = 100'000;

const QStringList& words()
{
    static const QStringList list = {"molecular", "structure", "of", "nucleic", "acids", "a", "theory", "for",
        "communication", "graphs", "note", "on", "two", "problems", "in", "connexion", "with", "Über", "formal",
        "systems", "learning", "deep", "networks", "protein", "folding", "climate", "model", "ocean", "heat"};
    return list;
}

struct Record {
    QString title;
    QString journal;
    QString volume;
    QString startpage;
    QString year;
    QString doi;
};

// Records like those of a library: titles of 3 to 16 words, a journal,
// volume, first page and year, and a DOI for every third one.
std::vector<Record> records(int count, unsigned seed)
{
    // One generator with a fixed seed feeds all fields in turn, so each run gets the same records.
    // Adding, dropping or reordering a draw changes the records that follow.
    std::mt19937 random(seed);
    std::vector<Record> made;
    made.reserve(count);
    for (int i = 0; i < count; ++i) {
        Record record;
        // A draw of 31, for example, leaves 31 % 14 = 3 and gives a title of 6 words.
        const int length = 3 + int(random() % 14);
        for (int w = 0; w < length; ++w) {
            if (w)
                record.title += QLatin1Char(' ');
            record.title += words()[random() % words().size()];
        }
        record.journal = QStringLiteral("Journal %1").arg(random() % 50);
        record.volume = QString::number(random() % 200);
        record.startpage = QString::number(random() % 2000);
        record.year = QString::number(1950 + random() % 70);
        // The index at the end keeps the DOIs of one call distinct: record 6 with a draw that
        // leaves 3821 gets "10.4821/j.6". Records 1 and 2 keep an empty DOI, which publications()
        // does not set.
        if (i % 3 == 0)
            record.doi = QStringLiteral("10.%1/j.%2").arg(1000 + random() % 9000).arg(i);
        made.push_back(record);
    }
    return made;
}

std::vector<std::shared_ptr<ZRPublication>> publications(const std::vector<Record>& from)
{
    std::vector<std::shared_ptr<ZRPublication>> made;
    made.reserve(from.size());
    for (const Record& record : from) {
        auto publication = ZRPublication::temporaryPublication();
        publication->setType(ZRPublicationTypeArticle);
        publication->setSubtype(ZRPublicationSubtypeJournalArticle);
        publication->setTitle(record.title);
        publication->setBundle_string(record.journal);
        publication->setVolume(record.volume);
        publication->setStartpage(record.startpage);
        publication->setYear(record.year);
        if (!record.doi.isEmpty())
            publication->setDoi(record.doi);
        publication->canonical_title(); // filled once, as a stored record has it
        made.push_back(std::move(publication));
    }
    return made;
}

// Members are initialised in the order of their declaration, so the record vectors must stand
// before the publications filled from them. The seeds differ on purpose: with one seed for both,
// the incoming records would equal the first 100 of the library.
struct MatchingData {
    std::vector<Record> libraryRecords = records(LibrarySize, 1);
    std::vector<Record> incomingRecords = records(IncomingSize, 2);
    std::vector<std::shared_ptr<ZRPublication>> library = publications(libraryRecords);
    std::vector<std::shared_ptr<ZRPublication>> incoming = publications(incomingRecords);
};

const MatchingData& matchingData()
{
    // Built by the first call and kept until the program ends. The benchmarks call this before
    // their timed loop, so the building is not measured.
    static const MatchingData data;
    return data;
}

void BM_MatchesPublication(benchmark::State& state)
{
    const MatchingData& data = matchingData();
    qint64 matches = 0;
    for (auto _ : state) {
        // Reset in each iteration, so the counter shows the matches of one pass, however many
        // iterations are run.
        matches = 0;
        for (const auto& found : data.incoming) {
            for (const auto& held : data.library)
                matches += held->matchesPublication(*found) ? 1 : 0;
        }
        benchmark::DoNotOptimize(matches);
    }
    state.counters["matches"] = double(matches);
    // One iteration covers 10,000 * 100 = 1,000,000 pairs, so the rate reported is pairs per
    // second.
    state.SetItemsProcessed(state.iterations() * qint64(LibrarySize) * IncomingSize);
}
// Repetitions(3) puts "/repeats:3" into the name and the aggregate adds "_median". main looks the
// results up by these names, so the two must be changed together.
BENCHMARK(BM_MatchesPublication)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// The floor: the same pairs' titles compared as plain texts.
void BM_PlainTitleComparison(benchmark::State& state)
{
    const MatchingData& data = matchingData();
    qint64 equal = 0;
    for (auto _ : state) {
        equal = 0;
        for (const Record& found : data.incomingRecords) {
            for (const Record& held : data.libraryRecords)
                equal += held.title.compare(found.title) == 0 ? 1 : 0;
        }
        benchmark::DoNotOptimize(equal);
    }
    state.SetItemsProcessed(state.iterations() * qint64(LibrarySize) * IncomingSize);
}
BENCHMARK(BM_PlainTitleComparison)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// The order of the members matters here too: keyed and doiBytes read keyedRecords through this
// while the object is still being built.
struct KeyedData {
    std::vector<Record> keyedRecords = [] {
        std::vector<Record> made = records(KeyedSize, 3);
        // Gives every record a DOI, not just each third one. For i = 12345 the prefix is 1000 +
        // 12345 % 9000 = 4345, which makes "10.4345/j.12345".
        for (int i = 0; i < KeyedSize; ++i)
            made[i].doi = QStringLiteral("10.%1/j.%2").arg(1000 + i % 9000).arg(i);
        return made;
    }();
    std::vector<std::shared_ptr<ZRPublication>> keyed = [this] {
        std::vector<std::shared_ptr<ZRPublication>> made = publications(keyedRecords);
        for (const auto& publication : made)
            publication->setCitekey_base(QStringLiteral("Smith"));
        return made;
    }();
    std::vector<QByteArray> doiBytes = [this] {
        std::vector<QByteArray> made;
        for (const Record& record : keyedRecords)
            made.push_back(record.doi.toUtf8());
        return made;
    }();
};

const KeyedData& keyedData()
{
    static const KeyedData data;
    return data;
}

void BM_UniversalCitekey(benchmark::State& state)
{
    const KeyedData& data = keyedData();
    for (auto _ : state) {
        // The lengths are summed and handed to DoNotOptimize so that the keys count as used and
        // the work stays in the loop.
        qsizetype length = 0;
        for (const auto& publication : data.keyed)
            length += publication->universalCitekey().size();
        benchmark::DoNotOptimize(length);
    }
    state.SetItemsProcessed(state.iterations() * qint64(KeyedSize));
}
BENCHMARK(BM_UniversalCitekey)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// The floor: the CRC-32 of the same DOIs' UTF-8 bytes, already encoded.
void BM_CRC32OfDOIs(benchmark::State& state)
{
    const KeyedData& data = keyedData();
    for (auto _ : state) {
        uLong sum = 0;
        // Each checksum starts from 0, so the DOIs are hashed one by one and not as a single
        // stream; the sum just keeps the results in use.
        for (const QByteArray& bytes : data.doiBytes)
            sum += crc32(0L, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size()));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * qint64(KeyedSize));
}
BENCHMARK(BM_CRC32OfDOIs)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_MatchesPublication/repeats:3_median", "BM_PlainTitleComparison/repeats:3_median",
        " (goal: at most 20)");
    reporter.printRatio("BM_UniversalCitekey/repeats:3_median", "BM_CRC32OfDOIs/repeats:3_median",
        " (the key reads its base, year and DOI from the record)");
    benchmark::Shutdown();
    return 0;
}
