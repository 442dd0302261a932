// CrossRef metadata searches through the search framework: 20 queries, each
// answered by a loopback server with 100 scored hits after holding the answer
// 20 ms, each search started once the observer had the one before. The peer
// fetches the same 20 answers one after another with one libcurl handle.

#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginController.h"
#include "ZRFoundation/search/crossref/ZRSearchEngineCrossrefSearch.h"
#include "bench/LoopbackSearchBench.h"
#include "bench/CurlBaseline.h"
#include "bench/ScratchLibrary.h"
#include "bench/SearchBatchObserver.h"
#include "tests/platform/http/LoopbackHTTPServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int searchCount = 20;
constexpr int hitCount = 100;
// Held back for each request, so 20 requests one after another spend at least 400 ms waiting in
// either benchmark.
constexpr auto answerDelay = std::chrono::milliseconds(20);

QByteArray answer()
{
    QJsonArray hits;
    for (int i = 0; i < hitCount; ++i) {
        QString reference = QStringLiteral("A. Author%1, B. Writer, 2001, '<i>Electrodynamics of moving bodies, part %1</i>', "
                                           "<i>Journal of Loopback Physics</i>, vol. %2, pp. 1-20, ")
                                .arg(i)
                                .arg(i % 40);
        // The last argument also cuts longer text, so each reference has exactly 200 characters
        // whatever the digits of i.
        reference = reference.leftJustified(200, QLatin1Char('x'), true);
        const QString coins = QStringLiteral("ctx_ver=Z39.88-2004&amp;rft_id=info%3Adoi%2F10.1000%2Fbench.%1&amp;"
                                             "rft.atitle=Electrodynamics+of+moving+bodies%2C+part+%1&amp;"
                                             "rft.jtitle=Journal+of+Loopback+Physics&amp;rft.date=2001&amp;rft.volume=%2&amp;"
                                             "rft.spage=1&amp;rft.au=Ada+Author%1&amp;rft.au=Bo+Writer&amp;rft.genre=article")
                                  .arg(i)
                                  .arg(i % 40);
        // Scores run from 100 down to 71 and start again: hit 29 has 71, hit 30 has 100. The hits
        // are therefore not sorted by score.
        hits.append(QJsonObject{{QStringLiteral("normalizedScore"), 100 - i % 30},
            {QStringLiteral("doi"), QStringLiteral("http://dx.doi.org/10.1000/bench.%1").arg(i)},
            {QStringLiteral("coins"), coins}, {QStringLiteral("fullCitation"), reference},
            {QStringLiteral("year"), QStringLiteral("2001")}, {QStringLiteral("title"), QStringLiteral("t")}});
    }
    return QJsonDocument(hits).toJson(QJsonDocument::Compact);
}

// One server for both benchmarks, set up on the first call. The handler ignores the request and
// gives the same body to every query, so both sides receive equal bytes.
zr::test::LoopbackHTTPServer& server()
{
    static zr::test::LoopbackHTTPServer instance;
    // The flag exists only so that its initializer installs the handler once; the cast below keeps
    // the compiler from reporting it as unused.
    static const bool ready = [] {
        // Static, so the handler can use it without a capture and no request pays for building the
        // JSON.
        static const QByteArray body = answer();
        instance.setHandler([](const zr::test::RecordedRequest&) {
            auto reply = zr::test::RecordedAnswer::text(200, "application/json", body);
            reply.headDelay = answerDelay;
            return reply;
        });
        return true;
    }();
    static_cast<void>(ready);
    return instance;
}

QString searchText(int search)
{
    return QStringLiteral("electrodynamics moving bodies part %1").arg(search);
}

void BM_CurlFetchesOneAfterAnother(benchmark::State& state)
{
    // The addresses are made before the loop, which leaves the encoding, the server's start and
    // the building of its answer out of the time. Spaces become %20, as in
    // "electrodynamics%20moving%20bodies%20part%203".
    QList<QByteArray> addresses;
    for (int search = 0; search < searchCount; ++search)
        addresses.append(
            server().url(QStringLiteral("/dois?q=") + QString::fromLatin1(QUrl::toPercentEncoding(searchText(search))))
                .toEncoded());
    for (auto _ : state)
        benchmark::DoNotOptimize(bench::fetchOneAfterAnother(addresses));
}

void BM_CrossrefSearches(benchmark::State& state)
{
    const auto controller = ZRPluginController::create<ZRSearchEnginePluginController>(
        QList<ZRSearchEnginePluginController::EngineRegistration>{{QStringLiteral("ZRSearchEngineCrossrefSearch"),
            ZRSearchEnginePluginController::maker<ZRSearchEngineCrossrefSearch>()}});
    const auto engine = controller->searchEngineWithIdentifier(QStringLiteral("search.crossref.org"));
    auto observer = std::make_shared<bench::SearchBatchObserver>();
    qint64 records = 0;
    for (auto _ : state) {
        // Reset in each iteration, so the check after the loop sees the hits of one round only.
        records = 0;
        for (int search = 0; search < searchCount; ++search) {
            controller->performQuery(searchText(search), engine, {}, observer);
            // wait() comes before the next performQuery, which keeps the searches one after
            // another like the peer's fetches and lets one observer serve them all.
            records += observer->wait().results.size();
        }
    }
    // A full round brings 20 * 100 = 2,000 records. With fewer, the time would stand for less work
    // than the peer's, so the run is marked as failed.
    if (records != qint64(searchCount) * hitCount)
        state.SkipWithError("The searches did not bring every hit");
}

// Wall-clock time is used because most of a round may be spent waiting for the server, which CPU
// time would leave out. Both benchmarks need the same settings for their ratio to mean anything.
BENCHMARK(BM_CurlFetchesOneAfterAnother)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();
BENCHMARK(BM_CrossrefSearches)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The address is passed as a function, so the server is not created until the runner asks for
    // it. The two benchmark names must match the functions registered above.
    return bench::runLoopbackSearchBenchmarks(argc, argv, "TOMELY_CROSSREF_SEARCH_HOST", [] { return server().baseAddress(); }, "BM_CrossrefSearches",
        "BM_CurlFetchesOneAfterAnother", searchCount, "search", "CrossRef search");
}
