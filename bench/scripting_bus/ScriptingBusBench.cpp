/*
 * Measures reading 1,000 publication titles over D-Bus through the scripting bus, against the same
 * number of calls answered with a fixed string. The preparation fills a scratch library, starts a
 * private dbus-daemon and registers both answering objects on one connection, with the objects
 * living on a server thread. The benchmarks then make blocking Get calls from a second connection
 * and differ only in the object path. What they share hangs on the benchBus pointer, which main
 * also uses to stop the thread and the daemon at the end.
 */
#include "bench/BenchCoordinator.h"
#include "bench/BenchMain.h"
#include "bench/RatioReporter.h"

#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/services/scripting/ZRScriptingBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

constexpr int publicationCount = 1000;
const QString echoPath = QStringLiteral("/bench/echo");

// The baseline: answers every Get with one fixed title, through the same
// virtual-object dispatch the scripting tree uses.
class EchoObject : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // The title is wrapped in a QDBusVariant because the Get call of the standard properties
        // interface returns a variant. That lets readTitles unpack both kinds of reply the same
        // way.
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(QStringLiteral("Echoed title")))));
        return true;
    }
};

struct BenchBus {
    QTemporaryDir folder;
    QProcess daemon;
    QString address;
    std::shared_ptr<bench::BenchCoordinator> library;
    QStringList paths;
    QThread server;
    ZRScriptingBus* scripting = nullptr;
    EchoObject* echo = nullptr;
};

// Null until prepareBus runs, which is why main tests it before shutting anything down.
BenchBus* benchBus = nullptr;

bool prepareBus()
{
    // Set before the first step that can fail, so main can also stop a daemon or thread left by a
    // preparation that ended halfway.
    benchBus = new BenchBus;
    BenchBus& b = *benchBus;
    b.library = bench::BenchCoordinator::library(b.folder.filePath(QStringLiteral("library.db")));
    const auto controller = b.library->controllerOfClass(ZRPublicationsController::controllerClassName);
    for (int i = 0; i < publicationCount; ++i) {
        auto publication = ZRManagedObject::newObject<ZRPublication>(b.library, controller);
        publication->setType(400);
        publication->setSubtype(400);
        publication->setTitle(QStringLiteral("Publication number %1").arg(i));
        if (!publication->save())
            return false;
        // The paths are kept in creation order, one for each saved publication, so readTitles can
        // index them from 0 to publicationCount - 1.
        b.paths << ZRScriptingBus::objectPathForObject(*publication);
    }
    // --nofork keeps the daemon a direct child, so that terminating the QProcess ends it.
    // --print-address=1 writes the bus address to standard output, which is what the wait below
    // and readLine depend on.
    b.daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                     QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    if (!b.daemon.waitForStarted(10000) || !b.daemon.waitForReadyRead(30000)) {
        std::fprintf(stderr, "No dbus-daemon\n");
        return false;
    }
    b.address = QString::fromUtf8(b.daemon.readLine()).trimmed();

    // The server answers on a thread of its own so the client can block.
    b.server.start();
    // QtDBus hands back the existing connection when a name is used again. The server and the
    // client therefore need different names to be two peers that talk through the daemon.
    QDBusConnection connection = QDBusConnection::connectToBus(b.address, QStringLiteral("bench-server"));
    // Both objects are made without a parent, since moveToThread refuses an object that has one.
    b.scripting = new ZRScriptingBus(b.library);
    b.echo = new EchoObject;
    b.scripting->moveToThread(&b.server);
    b.echo->moveToThread(&b.server);
    // The echo object is registered only if the scripting bus succeeded, and either failure makes
    // the preparation fail.
    const bool registered = b.scripting->registerOn(connection)
        && connection.registerVirtualObject(echoPath, b.echo, QDBusConnection::SubPath);
    if (!registered)
        std::fprintf(stderr, "The bench objects are not on the bus\n");
    return registered;
}

QDBusMessage propertyGet(const QString& path)
{
    // Both benchmarks address the same service name, and the path alone decides which object
    // answers. Get takes the interface first and the property second.
    QDBusMessage message = QDBusMessage::createMethodCall(ZRScriptingBus::serviceName, path,
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    message << QStringLiteral("com.halvorsek.tomely3.Publication") << QStringLiteral("plainTitle");
    return message;
}

void readTitles(benchmark::State& state, bool throughScripting)
{
    QDBusConnection client = QDBusConnection::connectToBus(benchBus->address, QStringLiteral("bench-client"));
    for (auto _ : state) {
        qsizetype total = 0;
        for (int i = 0; i < publicationCount; ++i) {
            const QDBusMessage reply
                = client.call(propertyGet(throughScripting ? benchBus->paths[i] : echoPath), QDBus::Block, 30000);
            // A reply without a usable variant adds 0 through this chain instead of failing. The
            // echo run adds up to 12 * 1,000 = 12,000 characters.
            total += reply.arguments().value(0).value<QDBusVariant>().variant().toString().size();
        }
        benchmark::DoNotOptimize(total);
        if (total == 0)
            state.SkipWithError("no title came back");
    }
}

void BM_ScriptingTitles(benchmark::State& state)
{
    readTitles(state, true);
}

void BM_EchoCalls(benchmark::State& state)
{
    readTitles(state, false);
}

// The answers are made on another thread and carried by another process, so real time is what
// counts. Iterations(5) and UseRealTime() add "/iterations:5/real_time" to the name, which main
// must spell the same way.
BENCHMARK(BM_ScriptingTitles)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_EchoCalls)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    const int status = bench::runBenchmarks(argc, argv, prepareBus, [](const RatioReporter& reporter) {
        reporter.printRatio("BM_ScriptingTitles/iterations:5/real_time", "BM_EchoCalls/iterations:5/real_time",
            " per 1,000 reads (goal: at most 1.5)");
    });
    if (benchBus) {
        // The event loop is told to quit and the thread is waited for before the daemon goes, so
        // the server thread is no longer running when its bus disappears.
        benchBus->server.quit();
        benchBus->server.wait();
        benchBus->daemon.terminate();
        benchBus->daemon.waitForFinished(10000);
    }
    return status;
}
