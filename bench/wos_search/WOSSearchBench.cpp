// Searching the citation index through the search framework: 20 batches of
// 20 records, each a SOAP request to a loopback server that holds its answer
// 20 ms, each batch started from the run details of the one before once the
// observer had its publications; the session is opened once. The peer posts
// the same 20 envelopes one after another with one libcurl handle.

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginController.h"
#include "ZRFoundation/search/wos/ZRSOAPRequest.h"
#include "ZRFoundation/search/wos/ZRSearchEngineWOS.h"
#include "bench/LoopbackSearchBench.h"
#include "bench/CurlBaseline.h"
#include "bench/ScratchLibrary.h"
#include "bench/SearchBatchObserver.h"
#include "tests/platform/http/LoopbackHTTPServer.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int searchCount = 20;
constexpr int recordCount = 20;
constexpr auto answerDelay = std::chrono::milliseconds(20);
const QString benchQuery = QStringLiteral("reading");

QByteArray searchAnswer(qint64 first)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soap:Envelope "
                     "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><ns2:searchResponse "
                     "xmlns:ns2=\"urn:tomely:wos:search\"><return><queryId>1</queryId><recordsFound>"
        + QByteArray::number(searchCount * recordCount) + "</recordsFound>";
    for (qint64 index = first; index < first + recordCount; ++index) {
        const QByteArray number = QByteArray::number(index);
        xml += "<records><uid>WOS:000" + number + "</uid><title><label>Title</label><value>RESULT " + number
            + " OF THE READING STUDY</value></title><source><label>Pages</label><value>" + number + "-"
            + QByteArray::number(index + 9) + "</value></source><source><label>Published.BiblioDate</label><value>MAR"
            "</value></source><source><label>Published.BiblioYear</label><value>" + QByteArray::number(1990 + index % 30)
            + "</value></source><source><label>SourceTitle</label><value>JOURNAL OF PAGE STUDIES</value></source>"
              "<authors><label>Authors</label><value>Smith, J</value><value>Jones, A</value></authors>"
              "<other><label>Identifier.Doi</label><value>10.5555/pages." + number + "</value></other></records>";
    }
    return xml + "</return></ns2:searchResponse></soap:Body></soap:Envelope>";
}

zr::test::LoopbackHTTPServer& server()
{
    static zr::test::LoopbackHTTPServer instance;
    static const bool ready = [] {
        instance.setHandler([](const zr::test::RecordedRequest& request) {
            if (request.path() == zr::wos::authenticationPath.toUtf8()) {
                auto answer = zr::test::RecordedAnswer::text(200, "text/xml; charset=utf-8",
                    "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                    "<soap:Body><authenticateResponse><return>BenchSession1</return></authenticateResponse>"
                    "</soap:Body></soap:Envelope>");
                answer.headers.append(QPair<QByteArray, QByteArray>("Set-Cookie", "SID=\"BenchSession1\"; Path=/"));
                answer.headDelay = answerDelay;
                return answer;
            }
            static const QRegularExpression firstRecord(QStringLiteral("<firstRecord>(\\d+)</firstRecord>"));
            const qint64 first = firstRecord.match(QString::fromUtf8(request.body)).captured(1).toLongLong();
            auto answer = zr::test::RecordedAnswer::text(200, "text/xml; charset=utf-8", searchAnswer(first > 0 ? first : 1));
            answer.headDelay = answerDelay;
            return answer;
        });
        return true;
    }();
    static_cast<void>(ready);
    return instance;
}

void BM_CurlPostsOneAfterAnother(benchmark::State& state)
{
    const QString soapTemplate = zr::wos::soapTemplate(QStringLiteral("SearchWOS"));
    QList<QByteArray> bodies;
    for (int index = 0; index < searchCount; ++index) {
        bodies.append(zr::wos::filledSOAPTemplate(soapTemplate,
            {QStringLiteral("WOS"), QStringLiteral("(TS=(reading) or TI=(reading) or AU=(reading))"),
                QStringLiteral("WOS"), QStringLiteral("SCI"), QString::number(index * recordCount + 1),
                QString::number(recordCount), QStringLiteral("RS"), QStringLiteral("D")})
                          .toUtf8());
    }
    const QByteArray address = server().url(zr::wos::searchPath).toEncoded();
    for (auto _ : state)
        benchmark::DoNotOptimize(bench::postOneAfterAnother(address, bodies,
            {"SOAPAction: \"\"", "Content-Type: text/xml; charset=utf-8", "Cookie: SID=\"BenchSession1\""}));
}

void BM_WOSSearches(benchmark::State& state)
{
    const auto controller = ZRPluginController::create<ZRSearchEnginePluginController>(
        QList<ZRSearchEnginePluginController::EngineRegistration>{
            {QStringLiteral("ZRSearchEngineWOS"), ZRSearchEnginePluginController::maker<ZRSearchEngineWOS>()}});
    const auto engine = controller->searchEngineWithIdentifier(ZRRepositoryIDSourceWOS);
    if (!engine) {
        state.SkipWithError("No engine");
        return;
    }
    engine->setPreference(QString::number(recordCount), ZRSearchEngineWOS::batchSizeKey);
    qint64 records = 0;
    for (auto _ : state)
        records = bench::pageThroughBatches(*controller, engine, benchQuery, searchCount);
    if (records != qint64(searchCount) * recordCount)
        state.SkipWithError("The searches did not bring every record");
}

BENCHMARK(BM_CurlPostsOneAfterAnother)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();
BENCHMARK(BM_WOSSearches)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return bench::runLoopbackSearchBenchmarks(argc, argv, "TOMELY_WOS_SERVICE_HOST", [] { return server().baseAddress(); }, "BM_WOSSearches",
        "BM_CurlPostsOneAfterAnother", searchCount, "search", "search");
}
