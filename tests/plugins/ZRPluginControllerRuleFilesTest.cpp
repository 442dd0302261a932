/*
 * Downloads plug-in rule files from a loopback HTTP server through a recording controller, and
 * checks which answers become rules, which become errors and what is then written to disk. The
 * fixture names the server as configuration host in an environment variable, since plain http is
 * refused from elsewhere. A test sets the server's answer first and then fetches; the fetch turns
 * the controller's callback into a returned pair of rules and error. The caching tests hand rules
 * to the controller for saving and look at the outcome through the file system, a plug-in's lookup
 * and Python.
 */
#include "tests/plugins/PluginTestSupport.h"

#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "platform/http/ZRHTTPClient.h"
#include "platform/plist/ZRPropertyList.h"
#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/storage/IntegrityTestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>

#include <future>

using namespace std::chrono_literals;
using namespace zr::test::plugins;
using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;

namespace {

// Holds a list with entries, an empty list, keys that are no hosts and letters outside ASCII, so
// comparing the whole object also catches a dropped empty list or a wrong text encoding.
const QByteArray rulesJSON = R"({"www.example.com": ["/pdf/", "/abs/"], "example.org": [],
    "ALL": ["com.example.fetcher"], "names": ["Müller", "Ødegaard"]})";

class RuleFiles : public LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        // The loopback server is the configuration host, so plain http is taken from it.
        qputenv("TOMELY_CONFIGURATION_HOST", server.baseAddress().toUtf8());
        // The variable is looked at per fetch, not fixed here: the plain http test changes it
        // after this point and gets a different outcome.
        controller = ZRPluginController::create<RecordingController>();
    }
    void TearDown() override
    {
        // The environment belongs to the whole process, so a value left behind would reach the
        // tests that run next.
        qunsetenv("TOMELY_CONFIGURATION_HOST");
        LibraryFixture::TearDown();
    }

    struct Fetched {
        QVariantMap rules;
        ZRError error;
    };

    Fetched fetch(const QString& target)
    {
        // The callback refers to this local promise and may fulfil it once; a second set_value
        // would throw.
        std::promise<Fetched> answered;
        controller->fetchRemotePluginConfigFile(QStringLiteral("DataFetcherExclusions"), server.url(target),
            [&](const QVariantMap& rules, const ZRError& error) { answered.set_value({rules, error}); });
        auto future = answered.get_future();
        // A missed deadline is recorded without leaving the function. The get() below then still
        // blocks until the callback has run, so the promise is not destroyed while an answer is
        // outstanding.
        EXPECT_EQ(future.wait_for(20s), std::future_status::ready);
        return future.get();
    }

    // Declared before the controller and so destroyed after it: the controller is let go while the
    // server still exists.
    LoopbackHTTPServer server;
    std::shared_ptr<RecordingController> controller;
};

TEST_F(RuleFiles, AServedObjectArrivesAsRulesAndEveryCacheIsPassedOver)
{
    server.setAnswer("/rules.json", RecordedAnswer::text(200, "application/json", rulesJSON));
    const Fetched fetched = fetch(QStringLiteral("/rules.json"));
    EXPECT_FALSE(fetched.error) << fetched.error.debugDescription().toStdString();
    EXPECT_EQ(fetched.rules, QJsonDocument::fromJson(rulesJSON).toVariant().toMap());
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().constFirst().method, QByteArray("GET"));
    EXPECT_EQ(server.requests().constFirst().header("Cache-Control"), QByteArray("no-cache"));
}

TEST_F(RuleFiles, AnythingButAServedObjectIsAnErrorOfItsKind)
{
    struct Case {
        const char* name;
        RecordedAnswer answer;
        qint64 code;
        // Null where only the error code is checked.
        QString description;
    };
    // A failed or refused download gives -500, JSON of the wrong shape 1001, and text that is no
    // JSON the property list reader's own code. The 500 answer carries valid rules, so its status
    // alone must reject it. The last body is 1048576 letters plus 13 characters of JSON around
    // them, 13 bytes over a mebibyte.
    const Case cases[] = {
        {"array", RecordedAnswer::text(200, "application/json", "[1, 2]"), 1001,
            QStringLiteral("Couldn't read file DataFetcherExclusions.json.")},
        {"missing", RecordedAnswer::text(404, "text/html", "<h1>Not Found</h1>"), -500,
            QStringLiteral("Couldn't download file DataFetcherExclusions.json from server.")},
        {"server error", RecordedAnswer::text(500, "application/json", rulesJSON), -500,
            QStringLiteral("Couldn't download file DataFetcherExclusions.json from server.")},
        {"not JSON", RecordedAnswer::text(200, "application/json", "{\"open\": "), ZRPropertyList::ErrorUnreadable,
            QString()},
        {"a host with a dictionary", RecordedAnswer::text(200, "application/json", R"({"example.org": {"skip": true}})"),
            1001, QStringLiteral("Couldn't read file DataFetcherExclusions.json.")},
        {"a host with a number", RecordedAnswer::text(200, "application/json", R"({"wiley.com": 3})"), 1001,
            QStringLiteral("Couldn't read file DataFetcherExclusions.json.")},
        {"a list with a number", RecordedAnswer::text(200, "application/json", R"({"ALL": ["a", 2]})"), 1001,
            QStringLiteral("Couldn't read file DataFetcherExclusions.json.")},
        {"over a mebibyte", RecordedAnswer::text(200, "application/json",
                                "{\"ALL\": [\"" + QByteArray(1024 * 1024, 'a') + "\"]}"),
            -500, QString()},
    };
    for (const Case& c : cases) {
        server.setAnswer("/rules.json", c.answer);
        const Fetched fetched = fetch(QStringLiteral("/rules.json"));
        EXPECT_TRUE(fetched.rules.isEmpty()) << c.name;
        EXPECT_EQ(fetched.error.code(), c.code) << c.name;
        if (!c.description.isNull()) {
            EXPECT_EQ(fetched.error.domain(), QStringLiteral("RecordingController")) << c.name;
            EXPECT_EQ(fetched.error.localizedDescription(), c.description) << c.name;
            EXPECT_EQ(fetched.error.underlyingError(), nullptr) << c.name << ": the connection reported nothing";
        }
    }
}

TEST_F(RuleFiles, PlainHttpIsRefusedUnsentUnlessFromTheConfiguredLoopbackHost)
{
    // A good answer is ready in all four cases, so empty rules can only come from the refusal.
    server.setAnswer("/rules.json", RecordedAnswer::text(200, "application/json", rulesJSON));
    const struct {
        const char* name;
        QByteArray configured; // empty: nothing configured
        // The third case differs from the server's address by its port, which shows that a
        // loopback address alone is not enough.
        bool sent;
    } cases[] = {
        {"nothing configured", QByteArray(), false},
        {"another host configured", "https://config.example.com", false},
        {"the loopback server on another port", "http://127.0.0.1:1", false},
        {"the loopback server configured", server.baseAddress().toUtf8(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Requests pile up on the server, and the count below must be this case's own.
        server.clearRequests();
        if (c.configured.isEmpty())
            qunsetenv("TOMELY_CONFIGURATION_HOST");
        else
            qputenv("TOMELY_CONFIGURATION_HOST", c.configured);
        const Fetched fetched = fetch(QStringLiteral("/rules.json"));
        // No request at all on the server shows that the refusal comes before anything is sent.
        EXPECT_EQ(server.requests().size(), c.sent ? 1 : 0);
        EXPECT_EQ(fetched.rules.isEmpty(), !c.sent);
        if (!c.sent) {
            EXPECT_EQ(fetched.error.code(), -500);
            ASSERT_NE(fetched.error.underlyingError(), nullptr);
            EXPECT_EQ(fetched.error.underlyingError()->code(), ZRHTTPErrorUnsupportedURL);
        }
    }
}

TEST_F(RuleFiles, AServerThatStallsPastTheTimeOutGivesTheDownloadErrorWithTheConnectionsReason)
{
    RecordedAnswer stalled = RecordedAnswer::text(200, "application/json", rulesJSON);
    // The answer's head is held back 3 s while the controller waits 0.5 s. A result within 2.5 s
    // can therefore only be the time-out, with 2 s to spare for a slow machine.
    stalled.headDelay = 3s;
    server.setAnswer("/rules.json", stalled);
    controller->setRemotePluginConfigTimeout(500ms);
    const auto started = std::chrono::steady_clock::now();
    const Fetched fetched = fetch(QStringLiteral("/rules.json"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms);
    EXPECT_EQ(fetched.error.code(), -500);
    ASSERT_NE(fetched.error.underlyingError(), nullptr);
    EXPECT_EQ(fetched.error.underlyingError()->domain(), ZRHTTPErrorDomain);
    EXPECT_EQ(fetched.error.underlyingError()->code(), ZRHTTPErrorTimedOut);
}

TEST_F(RuleFiles, ACachedRuleFileIsAPropertyListThatPythonReadsAsTheServedObject)
{
    server.setAnswer("/rules.json", RecordedAnswer::text(200, "application/json", rulesJSON));
    const Fetched fetched = fetch(QStringLiteral("/rules.json"));
    ZRError error;
    ASSERT_TRUE(controller->persistRemotePluginConfigDict(fetched.rules, QStringLiteral("DataFetcherExclusions"), &error))
        << error.debugDescription().toStdString();
    const QString path = QDir(ZRLibraryLocations::supportDirectory()).filePath(QStringLiteral("DataFetcherExclusions.plist"));
    ASSERT_TRUE(QFile::exists(path));
    // The plug-ins' lookup finds the cache, and another reader agrees on it.
    EXPECT_EQ(ZRPlugin::create<TestPlugin>({})->pathOfLocalPluginConfigFile(QStringLiteral("DataFetcherExclusions")), path);
    QProcess python;
    // With -c, sys.argv[1] is the path, passed without a shell. plistlib recognises XML and binary
    // property lists by itself, so the format is left open. json.dumps escapes letters outside
    // ASCII, so the names survive whatever encoding Python gives its output.
    python.start(QStringLiteral("python3"),
        {QStringLiteral("-c"),
            QStringLiteral("import json, plistlib, sys\n"
                           "with open(sys.argv[1], 'rb') as f: print(json.dumps(plistlib.load(f), sort_keys=True))"),
            path});
    // Also false when python3 can't be started, so this test needs it installed.
    ASSERT_TRUE(python.waitForFinished(20000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QVariant readByPython = QJsonDocument::fromJson(python.readAllStandardOutput()).toVariant();
    EXPECT_EQ(readByPython, QJsonDocument::fromJson(rulesJSON).toVariant());
}

TEST_F(RuleFiles, CachingIntoAnUnwritableFolderFailsWithThePath)
{
    const QString support = ZRLibraryLocations::supportDirectory();
    ASSERT_TRUE(QDir().mkpath(support));
    ZRError error;
    {
        // Lives for the inner block only; the checks after it look at the error and the folder
        // once the lock object is gone.
        const zr::test::integrity::UnwritableFolder locked(support);
        if (!locked.effective())
            GTEST_SKIP() << "no way to make a folder unwritable here";
        // Saving does not judge the rules' shape as fetching does: a number under a host gives
        // 1001 there, while here the failure is the save's own 1101.
        EXPECT_FALSE(controller->persistRemotePluginConfigDict(
            {{QStringLiteral("example.org"), 1}}, QStringLiteral("WebParserExclusions"), &error));
    }
    EXPECT_EQ(error.code(), 1101);
    EXPECT_EQ(error.domain(), QStringLiteral("RecordingController"));
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Couldn't save file WebParserExclusions.plist to disk."));
    EXPECT_EQ(error.userInfo().value(ZRFilePathErrorKey).toString(),
        QDir(support).filePath(QStringLiteral("WebParserExclusions.plist")));
    // A failed save leaves nothing under the final name, where the plug-ins' lookup would find it.
    EXPECT_FALSE(QFile::exists(QDir(support).filePath(QStringLiteral("WebParserExclusions.plist"))));

    // Empty rules or an empty name also return false but leave the error unset, so a caller can't
    // take false alone as a failed save.
    ZRError untouched;
    EXPECT_FALSE(controller->persistRemotePluginConfigDict({}, QStringLiteral("Any"), &untouched));
    EXPECT_FALSE(controller->persistRemotePluginConfigDict({{QStringLiteral("a"), 1}}, QString(), &untouched));
    EXPECT_FALSE(untouched) << "nothing to write is no error";
}

} // namespace
