// From JSON answers to temporary publications, without consolidation: the
// ACM Digital Library record reader, the book-search volume reader and the
// newspaper's document reader, 2,000 records each. Each baseline decodes the
// same bytes with QJsonDocument and reads every member of every record (the
// readers read all the members the fixtures' records have) into plain values.

#include "ZRFoundation/search/jsonengines/ZRJSONSearchEngines.h"
#include "bench/BenchMain.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

#include <benchmark/benchmark.h>

namespace {

constexpr int recordCount = 2000;

// The path is fixed at compile time to the source tree, so the fixtures must still be there at run
// time. An unreadable file or invalid JSON gives an empty object, which repeatedAnswer turns into
// empty bytes.
QJsonObject fixtureAnswer(const char* name)
{
    QFile file(QStringLiteral(TOMELY_SOURCE_DIR "/tests/fixtures/search/jsonengines/") + QString::fromLatin1(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The records of the array at `path` in turn, `recordCount` of them, each
// changed by `adjust` to be a record of its own; the rest of the answer kept.
QByteArray repeatedAnswer(const char* fixture, const QStringList& path,
    const std::function<void(QJsonObject&, int)>& adjust)
{
    const QJsonObject answer = fixtureAnswer(fixture);
    // parents[k] is the object that holds the member path[k]. For the path response, docs these
    // are the whole answer and then its "response" object. The path needs at least one name.
    QList<QJsonObject> parents{answer};
    for (qsizetype index = 0; index + 1 < path.size(); ++index)
        parents.append(parents.constLast().value(path.at(index)).toObject());
    const QJsonArray records = parents.constLast().value(path.constLast()).toArray();
    // Without records there is nothing to repeat, and the remainder below would divide by zero.
    // The empty result is what the check in main tests for.
    if (records.isEmpty())
        return {};
    QJsonArray repeated;
    for (int i = 0; i < recordCount; ++i) {
        // Goes round the fixture's records: with three of them, record 4 is a copy of record 1.
        // adjust changes the copy, so the fixture's own record stays as it was.
        QJsonObject record = records.at(i % records.size()).toObject();
        adjust(record, i);
        repeated.append(record);
    }
    QJsonValue value = repeated;
    // JSON objects are values, so a changed member does not reach its parent by itself. The loop
    // works from the inside out: the new array goes into a copy of "response", and that into a
    // copy of the answer, with the other members kept.
    for (qsizetype index = path.size() - 1; index >= 0; --index) {
        QJsonObject parent = parents.at(index);
        parent.insert(path.at(index), value);
        value = parent;
    }
    return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// Record i gets recSpec acm-(900000 + i) and bibID 700000 + i, so no two records share either one.
// The text is built on the first call and reused afterwards.
const QByteArray& acmAnswer()
{
    static const QByteArray text
        = repeatedAnswer("acm-records.json", {QStringLiteral("data")}, [](QJsonObject& record, int i) {
              record.insert(QStringLiteral("recSpec"), QStringLiteral("acm-%1").arg(900000 + i));
              record.insert(QStringLiteral("bibID"), QString::number(700000 + i));
          });
    return text;
}

const QByteArray& booksAnswer()
{
    // The ids run from vol0 to vol1999, in place of those in the fixture.
    static const QByteArray text = repeatedAnswer("books-page.json", {QStringLiteral("items")},
        [](QJsonObject& volume, int i) { volume.insert(QStringLiteral("id"), QStringLiteral("vol%1").arg(i)); });
    return text;
}

const QByteArray& timesAnswer()
{
    // The documents lie two levels down, so this answer takes repeatedAnswer through its loops
    // over parents. Each document gets an address of its own from its index.
    static const QByteArray text = repeatedAnswer("nyt-page.json",
        {QStringLiteral("response"), QStringLiteral("docs")}, [](QJsonObject& document, int i) {
            document.insert(QStringLiteral("web_url"),
                QStringLiteral("https://www.nytimes.com/2024/01/01/science/article-%1.html").arg(i));
        });
    return text;
}

// Parses the whole text on each call. Readers and baselines both call it inside the timed loop, so
// the cost of decoding is in both sides of each ratio. A member missing on the path gives an empty
// array, not an error.
QJsonArray recordsAt(const QByteArray& text, const QStringList& path)
{
    QJsonObject object = QJsonDocument::fromJson(text).object();
    for (qsizetype index = 0; index + 1 < path.size(); ++index)
        object = object.value(path.at(index)).toObject();
    return object.value(path.constLast()).toArray();
}

// Every member below a value read into a plain value: strings copied,
// numbers and booleans converted, arrays and objects walked.
void readMembers(const QJsonValue& value, qsizetype& read)
{
    switch (value.type()) {
    case QJsonValue::String:
        // Taking the string out is the work being measured. The count of non-empty values gives
        // that work a result, which runBaseline hands to DoNotOptimize.
        read += value.toString().size() > 0 ? 1 : 0;
        break;
    case QJsonValue::Double:
    case QJsonValue::Bool:
        read += value.toDouble() != 0.0 ? 1 : 0;
        break;
    case QJsonValue::Array:
        for (const QJsonValue& element : value.toArray())
            readMembers(element, read);
        break;
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        // Visits the values alone; member names are not taken out. Nested objects and arrays are
        // followed to any depth by recursion.
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            readMembers(it.value(), read);
        break;
    }
    default:
        break;
    }
}

// Takes the answer as a function, so the benchmarks share the text built once behind it. The path
// must be the one that answer was made with: another would give no records and fail the count
// below.
void runReader(benchmark::State& state, const QByteArray& (*answer)(), const QStringList& path,
    const std::function<std::shared_ptr<ZRPublication>(const QJsonObject&)>& reader)
{
    qsizetype made = 0;
    for (auto _ : state) {
        made = 0;
        // The publication lives just for this expression, so the time covers destroying it as well
        // as making it. An empty pointer counts as a record not read.
        for (const QJsonValue& record : recordsAt(answer(), path))
            made += reader(record.toObject()) ? 1 : 0;
    }
    // Turning a record down can cost less than reading it, so a run with fewer than 2,000
    // publications is reported as an error. The count is that of the last pass.
    if (made != recordCount)
        state.SkipWithError("not every record became a publication");
    state.counters["publications"] = double(made);
}

// The counterpart of runReader on the same bytes and path, with readMembers in place of the
// reader. Its "records" counter can be compared with the reader's "publications".
void runBaseline(benchmark::State& state, const QByteArray& (*answer)(), const QStringList& path)
{
    qsizetype records = 0;
    qsizetype read = 0;
    for (auto _ : state) {
        records = 0;
        read = 0;
        for (const QJsonValue& record : recordsAt(answer(), path)) {
            readMembers(record, read);
            ++records;
        }
    }
    // Uses the count after the loop, so the compiler cannot drop the reads as having no effect.
    benchmark::DoNotOptimize(read);
    state.counters["records"] = double(records);
}

void BM_ACMRecordReader(benchmark::State& state)
{
    runReader(state, acmAnswer, {QStringLiteral("data")},
        [](const QJsonObject& record) { return ZRSearchEngineOperationACM::readRecord(record, 90); });
}
// Reader and baseline run the same fixed number of iterations. The number is part of the names
// given to printRatio in main.
BENCHMARK(BM_ACMRecordReader)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_QJsonDocumentACMMembers(benchmark::State& state)
{
    runBaseline(state, acmAnswer, {QStringLiteral("data")});
}
BENCHMARK(BM_QJsonDocumentACMMembers)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BookVolumeReader(benchmark::State& state)
{
    runReader(state, booksAnswer, {QStringLiteral("items")},
        [](const QJsonObject& volume) { return ZRSearchEngineOperationGoogleBooks::readVolume(volume, 90); });
}
BENCHMARK(BM_BookVolumeReader)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_QJsonDocumentBookMembers(benchmark::State& state)
{
    runBaseline(state, booksAnswer, {QStringLiteral("items")});
}
BENCHMARK(BM_QJsonDocumentBookMembers)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_NewspaperDocumentReader(benchmark::State& state)
{
    // The two names match the path used in timesAnswer, outer object first.
    runReader(state, timesAnswer, {QStringLiteral("response"), QStringLiteral("docs")},
        [](const QJsonObject& document) { return zr::nyt::dictionaryToPublication(document, 50); });
}
BENCHMARK(BM_NewspaperDocumentReader)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_QJsonDocumentNewspaperMembers(benchmark::State& state)
{
    runBaseline(state, timesAnswer, {QStringLiteral("response"), QStringLiteral("docs")});
}
BENCHMARK(BM_QJsonDocumentNewspaperMembers)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    // The first function reports whether all three answers have records. Calling it also builds
    // them, since each is made on first use; the first empty one ends the check.
    return bench::runBenchmarks(
        argc, argv, [] { return !acmAnswer().isEmpty() && !booksAnswer().isEmpty() && !timesAnswer().isEmpty(); },
        [](const RatioReporter& reporter) {
            // Each ratio sets a reader beside the baseline over the same answer, never over
            // another one, as the records differ in size and shape.
            reporter.printRatio("BM_ACMRecordReader/iterations:5", "BM_QJsonDocumentACMMembers/iterations:5",
                " (goal <= 2)");
            reporter.printRatio("BM_BookVolumeReader/iterations:5", "BM_QJsonDocumentBookMembers/iterations:5",
                " (goal <= 2)");
            reporter.printRatio("BM_NewspaperDocumentReader/iterations:5",
                "BM_QJsonDocumentNewspaperMembers/iterations:5", " (goal <= 2)");
        });
}
