// Paging a catalogue through the search framework: 20 batches of 30 records,
// each a request to a loopback server that holds its answer 20 ms, each batch
// started from the run details of the one before once the observer had its
// publications. The peer fetches the same 20 pages one after another with
// one libcurl handle.

#include "ZRFoundation/model/collections/ZRSearchCollection.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginController.h"
#include "bench/BenchMain.h"
#include "bench/CurlBaseline.h"
#include "bench/ScratchLibrary.h"
#include "bench/SearchBatchObserver.h"
#include "platform/http/ZRHTTPClient.h"
#include "tests/platform/http/LoopbackHTTPServer.h"

#include <QTemporaryDir>
#include <QUrlQuery>
#include <QXmlStreamReader>

#include <cstdio>

namespace {

// Times a 20-page search through the plugin framework against plain libcurl fetches of the same
// pages, and prints the ratio of their medians. Both sides take their addresses from
// pageAddress(), so one loopback server answers them with XML from page(). On the search side
// PagingEngine makes PagingOperation objects, whose fetch turns the XML into maps and whose parse
// step turns the maps into publications. The scratch home has to be in place before the library is
// opened.
constexpr int batchCount = 20;
constexpr int pageSize = 30;
constexpr auto answerDelay = std::chrono::milliseconds(20);

QByteArray page(qint64 start)
{
    QByteArray xml = "<?xml version=\"1.0\"?><page><total>" + QByteArray::number(batchCount * pageSize) + "</total>";
    for (qint64 index = start; index < start + pageSize; ++index)
        xml += "<record><title>Record " + QByteArray::number(index) + " of the catalogue</title><year>"
            + QByteArray::number(1990 + index % 30) + "</year></record>";
    return xml + "</page>";
}

zr::test::LoopbackHTTPServer& server()
{
    // Function-local statics build the server and install its handler once, on the first call;
    // later calls return the same instance. Initialising ready puts the handler in place before a
    // caller gets a URL.
    static zr::test::LoopbackHTTPServer instance;
    static const bool ready = [] {
        instance.setHandler([](const zr::test::RecordedRequest& request) {
            const QUrlQuery query(QUrl::fromEncoded(request.target).query());
            // The page follows from start alone; the count in the address is not read, because
            // page() goes by pageSize. A missing or non-numeric start becomes 0 and gives the
            // first page.
            auto answer = zr::test::RecordedAnswer::text(
                200, "text/xml", page(query.queryItemValue(QStringLiteral("start")).toLongLong()));
            answer.headDelay = answerDelay;
            return answer;
        });
        return true;
    }();
    static_cast<void>(ready);
    return instance;
}

QString pageAddress(qint64 start)
{
    return server().url(QStringLiteral("/search?q=catalogue&start=%1&count=%2").arg(start).arg(pageSize)).toString();
}

class PagingOperation : public ZRSearchEnginePluginOperation {
public:
    using ZRSearchEnginePluginOperation::ZRSearchEnginePluginOperation;

    QString className() const override { return QStringLiteral("PagingOperation"); }
    quint64 defaultBatchSize() const override { return pageSize; }
    QVariant fetchInfoForQuery() override
    {
        // The batch's offset goes out as start, so an offset of 60 fetches records 60 to 89. A
        // transport error gives an invalid QVariant, not an empty list, which keeps a failed fetch
        // distinct from a page without records.
        const ZRHTTPResult answer = zr::http::send(ZRHTTPRequest(QUrl(pageAddress(qint64(offset())))));
        if (!answer.error.isNull())
            return {};
        QVariantList records;
        QVariantMap record;
        QXmlStreamReader xml(answer.data);
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement())
                continue;
            if (xml.name() == u"total")
                setTotalResultCount(xml.readElementText().toLongLong());
            else if (xml.name() == u"title")
                record.insert(QStringLiteral("title"), xml.readElementText());
            else if (xml.name() == u"year") {
                // The year closes a record: the title has been read by now, so the map is full and
                // a copy is appended. page() must therefore keep title before year.
                record.insert(QStringLiteral("year"), xml.readElementText());
                records.append(record);
            }
        }
        return records;
    }
    QList<std::shared_ptr<ZRPublication>> parseResultRecordsWithQuality(
        const QVariant& records, qint64 assumedQuality, const ParsingCallback& shouldContinue) override
    {
        QList<std::shared_ptr<ZRPublication>> parsed;
        qint64 index = 0;
        for (const QVariant& value : records.toList()) {
            const QVariantMap record = value.toMap();
            auto publication = std::make_shared<ZRPublication>();
            publication->setTitle(record.value(QStringLiteral("title")).toString());
            publication->setYear(record.value(QStringLiteral("year")).toString());
            publication->setQuality(assumedQuality);
            // The callback is asked before the append, so a publication it turns down is left out
            // of the list and ends the parsing. The index is the position within this batch, not
            // within the catalogue.
            if (!shouldContinue(publication, index++))
                break;
            parsed.append(publication);
        }
        return parsed;
    }
};

class PagingEngine : public ZRSearchEnginePlugin {
public:
    QString className() const override { return QStringLiteral("PagingEngine"); }
    QString name() const override { return QStringLiteral("Paging catalogue"); }
    void setupPlugin() override
    {
        ZRSearchEnginePlugin::setupPlugin();
        // BM_SearchBatches looks the engine up by this exact identifier, so the two strings must
        // change together.
        setIdentifier(QStringLiteral("org.example.paging"));
    }

protected:
    std::shared_ptr<ZRSearchEnginePluginOperation> newSearchOperation(
        const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer) override
    {
        return std::make_shared<PagingOperation>(query, settings, operationDelegate(), observer);
    }
};

void BM_CurlFetchesOneAfterAnother(benchmark::State& state)
{
    // Addresses are built ahead of the loop to keep that work out of the time: start=0, 30, 60 and
    // so on up to 570.
    QList<QByteArray> addresses;
    for (int batch = 0; batch < batchCount; ++batch)
        addresses.append(pageAddress(qint64(batch) * pageSize).toUtf8());
    for (auto _ : state)
        benchmark::DoNotOptimize(bench::fetchOneAfterAnother(addresses));
}

void BM_SearchBatches(benchmark::State& state)
{
    const auto controller = ZRPluginController::create<ZRSearchEnginePluginController>(
        QList<ZRSearchEnginePluginController::EngineRegistration>{
            {QStringLiteral("PagingEngine"), ZRSearchEnginePluginController::maker<PagingEngine>()}});
    const auto engine = controller->searchEngineWithIdentifier(QStringLiteral("org.example.paging"));
    qint64 records = 0;
    for (auto _ : state)
        records = bench::pageThroughBatches(*controller, engine, QStringLiteral("catalogue"), batchCount);
    // A time for lost records would mean nothing, so the count must be 20 * 30 = 600.
    if (records != qint64(batchCount) * pageSize)
        state.SkipWithError("The batches did not bring every record");
}

// Wall time is measured because waiting for the server uses hardly any CPU: 20 answers held 20 ms
// each take at least 400 ms one after another. The iteration and repetition counts become part of
// the name that main() looks up.
BENCHMARK(BM_CurlFetchesOneAfterAnother)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();
BENCHMARK(BM_SearchBatches)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    static QTemporaryDir home;
    if (!bench::useScratchHome(home))
        return 1;
    return bench::runInterleavedBenchmarks(
        argc, argv,
        [] {
            if (!bench::entityModelFound() || !bench::openScratchLibrary())
                return false;
            // Builds the server here so that its start-up does not fall into a timed loop.
            server();
            return true;
        },
        [](const RatioReporter& reporter) {
            const std::string search = "BM_SearchBatches/iterations:1/repeats:5/real_time_median";
            const std::string curl = "BM_CurlFetchesOneAfterAnother/iterations:1/repeats:5/real_time_median";
            reporter.printRatio(search, curl, " (goal: at most 1.3)");
            if (reporter.time(search) > 0 && reporter.time(curl) > 0)
                std::printf("ms per batch: search %.1f, libcurl %.1f\n", reporter.time(search) / batchCount,
                    reporter.time(curl) / batchCount);
        });
}
