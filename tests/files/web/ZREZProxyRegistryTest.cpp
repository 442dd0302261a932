/*
 * Checks how the network status controller manages EZproxy settings, and its alert and browser
 * answers. Every fixture test gets a controller of its own with manual reachability, a metadata
 * store for the library's template and black list, and an in-memory secret store. Remote lists and
 * reports go to a loopback server whose address is passed through environment variables that the
 * fixture clears afterwards. Secret store, log sink, alert presenter and PATH belong to the whole
 * process, so whoever replaces one must put it back.
 */
#include "ZRFoundation/files/ZRNetworkStatusController.h"
#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"

#include "platform/core/ZRLog.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/operations/ZRManualReachability.h"
#include "platform/secrets/ZRSecretStore.h"
#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/storage/library/MetadataTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <future>

using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;

namespace {

// Gives each test a separate controller, so a fetched proxy list or a changed black list does not
// carry over to the next one.
class EZProxyRegistry : public ::testing::Test {
protected:
    void SetUp() override
    {
        controller = ZRNetworkStatusController::create(std::make_shared<ZRManualReachability>());
        store = zr::test::storage::MetadataTestStore::opened();
        controller->setLibraryMetadataStore(store);
        // The default secret store is global. Pointing it at an empty one means that a report
        // finds only the password a test has put there.
        ZRSecretStore::setDefaultStore(secrets);
    }
    void TearDown() override
    {
        ZRSecretStore::setDefaultStore(nullptr);
        // The variables are cleared here rather than in the tests, because TearDown also runs when
        // an assertion ends a test early.
        for (const char* name : {"TOMELY_MAKER_WEB_HOST", "TOMELY_CONFIGURATION_HOST", "TOMELY_EZPROXY_REPORT_USER",
                 "TOMELY_EZPROXY_REPORT_PASSWORD"})
            qunsetenv(name);
    }

    // Runs a report and waits for its handler.
    std::pair<QVariant, ZRError> report(const QString& name, const QString& pattern)
    {
        // Turns the asynchronous report into a plain call: the handler fills the promise, and the
        // helper returns the answer and the error as a pair.
        std::promise<std::pair<QVariant, ZRError>> done;
        controller->postEZProxyRecordWithName(name, pattern,
            [&](const QVariant& answer, const ZRError& error) { done.set_value({answer, error}); });
        auto future = done.get_future();
        // This is an EXPECT because the fatal ASSERT form works only in functions that return
        // void.
        EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        return future.get();
    }

    std::shared_ptr<ZRNetworkStatusController> controller;
    std::shared_ptr<zr::test::storage::MetadataTestStore> store;
    // Created anew with every fixture object and handed over in SetUp.
    std::shared_ptr<ZRMemorySecretStore> secrets = std::make_shared<ZRMemorySecretStore>();
};

} // namespace

TEST_F(EZProxyRegistry, TheBlackListGainsSchemesStaysSortedAndAnnouncesOnlyChanges)
{
    int posted = 0;
    // The handler captures a local counter, so it is removed again before the checks, well ahead
    // of the end of the test.
    ZRNotificationCenter::defaultCenter().addObserver(
        this, ZRTomelyDidChangeProxyBlacklistNotification, {}, [&](const ZRNotification&) { ++posted; });
    // A library that never set a black list has none at all, which is different from having an
    // empty one.
    EXPECT_FALSE(controller->ezproxyBlackList());

    controller->addURLToEzproxyBlackList(QStringLiteral("www.b.test"));
    controller->addURLToEzproxyBlackList(QStringLiteral("https://A.test"));
    controller->addURLToEzproxyBlackList(QStringLiteral("http://www.b.test"));
    controller->addURLToEzproxyBlackList(QStringLiteral("www.b.test"));
    ZRNotificationCenter::defaultCenter().removeObserver(this);

    EXPECT_EQ(posted, 2);
    EXPECT_EQ(controller->ezproxyBlackList(), (QStringList{"http://www.b.test", "https://A.test"}));
    // The library stores the list as one string with commas between the entries, under the same
    // key the download controller's tests write to.
    EXPECT_EQ(store->metadataValueForKey(QStringLiteral("ezproxy_blacklist")),
        QStringLiteral("http://www.b.test,https://A.test"));
    const std::pair<const char*, bool> cases[] = {
        {"HTTP://WWW.B.TEST/path", true},
        {"https://www.b.test/path", false},
        {"https://a.test", true},
        {"http://a.test", false},
    };
    for (const auto& [url, contained] : cases)
        EXPECT_EQ(controller->ezproxyBlackListContainsURL(QString::fromLatin1(url)), contained) << url;
}

TEST_F(EZProxyRegistry, TheTemplateIsTheLibrarysSetting)
{
    // An unset template is null. Once stored, it is read from the library unchanged and without
    // any reload.
    EXPECT_TRUE(controller->ezproxyTemplate().isNull());
    store->setMetadataValue(QStringLiteral("https://proxy.test/login?url=%@"), QStringLiteral("ezproxy_url"));
    EXPECT_EQ(controller->ezproxyTemplate(), QStringLiteral("https://proxy.test/login?url=%@"));
}

TEST(EZProxyValidation, NamesAndPatternsAreJudgedWithTheirReasons)
{
    // A marker that shows whether the function wrote a reason at all.
    QString reason = QStringLiteral("untouched");
    EXPECT_FALSE(ZRNetworkStatusController::ezProxyNameIsValid(QStringLiteral("ab"), &reason));
    EXPECT_EQ(reason, QStringLiteral("Name is too short."));
    // Three characters are the shortest name accepted here, and a caller with no interest in the
    // reason may pass a null pointer.
    EXPECT_TRUE(ZRNetworkStatusController::ezProxyNameIsValid(QStringLiteral("abc"), nullptr));

    const QString noScheme = QStringLiteral("EZProxy URLs begin with either http:// or https://");
    const QString placeholder = QStringLiteral(
        "The EZProxy URL you entered should contain exactly one instance of '%@' to mark the proxied URL. Usually "
        "EZProxy URLs end with either ?url=%@ or ?qurl=%@");
    struct Case {
        const char* pattern;
        bool valid;
        QString reasonStart;
    };
    // None or two placeholders are both refused, since exactly one is required. The last two rows
    // are valid and still set a reason, so a reason is also used as a warning and does not by
    // itself mean refusal. The .PAC ending is recognised in capitals.
    const Case cases[] = {
        {"proxy.test/login?url=%@", false, noScheme},
        {"https://proxy.test/login?url=", false, placeholder},
        {"https://proxy.test/login?url=%@&b=%@", false, placeholder},
        {"https://proxy.test/login?url=%@", true, QStringLiteral("untouched")},
        {"http://proxy.test:8080/login?url=%@", true, QStringLiteral("This URL looks like a HTTP proxy URL.")},
        {"http://proxy.test/wpad.PAC?u=%@", true, QStringLiteral("This URL looks like a proxy autoconfiguration URL.")},
    };
    for (const Case& c : cases) {
        // Reset for each row, otherwise a reason left by the previous pattern could pass for this
        // one's.
        reason = QStringLiteral("untouched");
        EXPECT_EQ(ZRNetworkStatusController::ezProxyURLPatternIsValid(QString::fromLatin1(c.pattern), &reason), c.valid)
            << c.pattern;
        // Only the beginning is compared, so a message may go on with further advice.
        EXPECT_TRUE(reason.startsWith(c.reasonStart)) << c.pattern << ": " << reason.toStdString();
    }
}

TEST_F(EZProxyRegistry, KnownProxiesComeFromTheResourceUntilARemoteListReplacesThem)
{
    const QVariantMap bundled = controller->ezProxies();
    ASSERT_FALSE(bundled.isEmpty());
    // Looks a name up by its pattern. The map is ordered by key, so first() and firstKey() belong
    // to the same entry.
    EXPECT_EQ(controller->nameForProxyURLPattern(bundled.first().toString()), bundled.firstKey());
    EXPECT_TRUE(controller->nameForProxyURLPattern(QStringLiteral("https://nobody.test/%@")).isNull());

    LoopbackHTTPServer server;
    // The variable takes the full base address of the server, scheme and port included, not just a
    // host name.
    qputenv("TOMELY_MAKER_WEB_HOST", server.baseAddress().toUtf8());
    // Waits for one fetch and returns what its handler received; used once for a bad list and once
    // for a good one.
    auto fetch = [&] {
        std::promise<std::pair<std::optional<QVariantMap>, ZRError>> done;
        controller->fetchEZProxyListWithCompletionHandler(
            [&](const std::optional<QVariantMap>& proxies, const ZRError& error) { done.set_value({proxies, error}); });
        auto future = done.get_future();
        EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        return future.get();
    };

    // The status is 200, so the fetch can be rejected only on its content: the page does not parse
    // as a property list.
    server.setAnswer("/tomely/EZProxies.plist", RecordedAnswer::text(200, "text/html", "<html>not a list</html>"));
    const auto [none, error] = fetch();
    EXPECT_FALSE(none);
    EXPECT_EQ(error.domain(), ZRNetworkStatusErrorDomain);
    EXPECT_EQ(error.code(), 1);
    // A failed fetch leaves the known proxies exactly as they were.
    EXPECT_EQ(controller->ezProxies(), bundled);

    server.setAnswer("/tomely/EZProxies.plist",
        RecordedAnswer::text(200, "application/xml",
            "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Remote U</key>"
            "<string>https://remote.test/login?url=%@</string></dict></plist>"));
    const auto [proxies, noError] = fetch();
    ASSERT_TRUE(proxies);
    EXPECT_TRUE(noError.isNull());
    // The fetched list replaces the bundled one as a whole; the two are not merged, and the lookup
    // by pattern uses the new list at once.
    EXPECT_EQ(controller->ezProxies(), *proxies);
    EXPECT_EQ(controller->nameForProxyURLPattern(QStringLiteral("https://remote.test/login?url=%@")),
        QStringLiteral("Remote U"));
}

TEST_F(EZProxyRegistry, AReportIsAnAuthenticatedJSONPutThatOnlyA200Answers)
{
    LoopbackHTTPServer server;
    qputenv("TOMELY_CONFIGURATION_HOST", server.baseAddress().toUtf8());
    qputenv("TOMELY_EZPROXY_REPORT_USER", "reporter");
    // The account comes from two places: the user name from the environment, the password from the
    // secret store under that same name.
    secrets->setSecret(zr::web::ezproxyReportSecretService, QStringLiteral("reporter"), "dummy-password", {});
    QStringList logged;
    // Collects the log lines written during the report, for the check at the end that the password
    // is not among them.
    zr::log::setSink([&](ZRLogFlag, const QString& line) { logged.append(line); });

    server.setAnswer("/proxy", RecordedAnswer::text(200, "application/json", R"({"status":"ok"})"));
    const auto [answer, error] = report(QStringLiteral("Example U"), QStringLiteral("https://p.test/login?url=%@"));
    EXPECT_TRUE(error.isNull());
    EXPECT_EQ(answer.toMap().value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
    // value(0) gives a default request if none was recorded, so the checks below fail instead of
    // reading past the end.
    const zr::test::RecordedRequest sent = server.requests().value(0);
    EXPECT_EQ(sent.method, QByteArray("PUT"));
    EXPECT_EQ(sent.header("Authorization"), "Basic " + QByteArray("reporter:dummy-password").toBase64());
    EXPECT_EQ(sent.header("Content-Type"), QByteArray("application/json"));
    EXPECT_EQ(sent.header("Accept"), QByteArray("application/json"));
    // The body is compared after parsing, so the order of keys and the spacing in the JSON do not
    // matter.
    EXPECT_EQ(QJsonDocument::fromJson(sent.body).toVariant(),
        QVariant(QVariantMap{{"proxy", QVariantMap{{"name", "Example U"}, {"url", "https://p.test/login?url=%@"}}}}));

    // 201 is a success status in HTTP, yet here it counts as a refusal: the answer is invalid, the
    // code is 2, and the description ends with the status in brackets.
    server.setAnswer("/proxy", RecordedAnswer::text(201, "application/json", "{}"));
    const auto [none, refused] = report(QStringLiteral("Example U"), QStringLiteral("https://p.test/login?url=%@"));
    EXPECT_FALSE(none.isValid());
    EXPECT_EQ(refused.code(), 2);
    EXPECT_TRUE(refused.localizedDescription().startsWith(QStringLiteral("ERROR! Proxy report request failed")));
    EXPECT_TRUE(refused.localizedDescription().endsWith(QStringLiteral("(201)")));
    // Pending lines are flushed into the list first. The sink is then removed, because it refers
    // to a local variable.
    zr::log::flush();
    zr::log::setSink({});
    EXPECT_FALSE(logged.join(QLatin1Char('\n')).contains(QStringLiteral("dummy-password")));
}

TEST_F(EZProxyRegistry, WithoutAConfiguredAccountNoReportIsSent)
{
    LoopbackHTTPServer server;
    qputenv("TOMELY_CONFIGURATION_HOST", server.baseAddress().toUtf8());
    // Discards whatever is logged during this report.
    zr::log::setSink([](ZRLogFlag, const QString&) { });
    const auto [answer, error] = report(QStringLiteral("Example U"), QStringLiteral("https://p.test/login?url=%@"));
    zr::log::setSink({});
    // The missing account gives the same code as a refused report, so the empty request list is
    // what shows that nothing was sent.
    EXPECT_EQ(error.code(), 2);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(EZProxyRegistry, TheAlertGoesToTheInstalledPresenter)
{
    QStringList shown;
    // The presenter is installed for the class, not for one controller, and it captures a local
    // list, so it has to be removed before the test returns.
    ZRNetworkStatusController::setAlertPresenter(
        [&](const QString& message, const QString& informative) { shown << message << informative; });
    controller->showNetworkUnavailableAlert(QStringLiteral("Offline"), QStringLiteral("Try later."));
    ZRNetworkStatusController::setAlertPresenter({});
    EXPECT_EQ(shown, (QStringList{"Offline", "Try later."}));
}

TEST_F(EZProxyRegistry, TheDefaultBrowserIsTheDesktopsAnswer)
{
    const QString bin = zr::test::testHomePath() + QStringLiteral("/bin");
    QDir().mkpath(bin);
    const QByteArray savedPath = qgetenv("PATH");
    // The test's folder comes first in the search path, so its xdg-settings is found before an
    // installed one, while other programs remain reachable.
    qputenv("PATH", bin.toUtf8() + ':' + savedPath);
    struct Case {
        const char* answer;
        ZRWebBrowser browser;
        const char* name;
        const char* icon;
    };
    // The Firefox row shows that a variant such as firefox-esr is still recognised. An unknown
    // browser and an empty answer are treated alike: the name "Unknown" and the Safari icon.
    const Case cases[] = {
        {"firefox-esr.desktop", ZRWebBrowser::Firefox, "FireFox", "toolstrip_firefox"},
        {"google-chrome.desktop", ZRWebBrowser::Chrome, "Chrome", "toolstrip_chrome"},
        {"org.gnome.Epiphany.desktop", ZRWebBrowser::Other, "Unknown", "toolstrip_safari"},
        {"", ZRWebBrowser::Other, "Unknown", "toolstrip_safari"},
    };
    for (const Case& c : cases) {
        QFile script(bin + QStringLiteral("/xdg-settings"));
        // Each round overwrites the same script, so the controller has to ask again every time; a
        // remembered answer would fail from the second row on.
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write(QByteArray("#!/bin/sh\necho '") + c.answer + "'\n");
        // Closed before it is used, so that the whole script has been written when it is run.
        script.close();
        // A newly created file is not executable, and the search along PATH would not run it
        // without this bit.
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        EXPECT_EQ(controller->defaultWebBrowser(), c.browser) << c.answer;
        EXPECT_EQ(controller->defaultWebBrowserName(), QString::fromLatin1(c.name)) << c.answer;
        EXPECT_EQ(controller->defaultWebBrowserIcon(), QString::fromLatin1(c.icon)) << c.answer;
    }
    // Puts the original search path back, since the environment is shared with the tests that
    // follow.
    qputenv("PATH", savedPath);
}
