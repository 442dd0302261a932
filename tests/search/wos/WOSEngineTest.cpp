// The citation-index engine against recorded SOAP answers served on
// 127.0.0.1: the session, the endpoints, the envelope, the query
// translation, the service's faults, the records and hostile answers.

#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/plugins/PluginTestSupport.h"
#include "tests/search/core/SearchEngineTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/files/ZRNetworkStatusController.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginController.h"
#include "ZRFoundation/search/query/ZRQueryTerm.h"
#include "ZRFoundation/search/wos/ZRSOAPRequest.h"
#include "ZRFoundation/search/wos/ZRSearchEngineWOS.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/operations/ZRManualReachability.h"
#include "platform/xml/ZRXMLDocument.h"

#include <gtest/gtest.h>

#include <QUrl>

using namespace zr::test::plugins;
using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;
using zr::test::RecordedRequest;
using zr::test::u;
using zr::test::search::searchFixtureBytes;
using zr::test::search::titlesOf;

namespace {

// The fixture supplies the whole answer as raw text, headers included, so a session test can
// choose exactly which Set-Cookie the engine gets. wosXMLAnswer takes just the body from disk and
// sets the status and content type in code.
RecordedAnswer wosRawAnswer(const char* name)
{
    return RecordedAnswer::fromRawText(searchFixtureBytes(u("wos/") + QString::fromLatin1(name)));
}

// The status is a parameter because the service's faults are served with 500, while ordinary
// answers keep the default 200.
RecordedAnswer wosXMLAnswer(const char* name, int status = 200)
{
    return RecordedAnswer::text(status, "text/xml; charset=utf-8", searchFixtureBytes(u("wos/") + QString::fromLatin1(name)));
}

// Both arguments are pasted in unescaped. That lets a test put "-1" or "many" where a number
// belongs, but it also means records must be well-formed markup unless a broken envelope is
// wanted.
QByteArray wosSearchAnswerWithCount(const QByteArray& count, const QByteArray& records = {})
{
    return "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
           "<searchResponse xmlns=\"urn:tomely:wos:search\"><return><recordsFound>"
        + count + "</recordsFound>" + records + "</return></searchResponse></soap:Body></soap:Envelope>";
}

// The value of the envelope's element of that local name.
QString wosEnvelopeValue(const QByteArray& body, const char* localName)
{
    const ZRXMLDocument document = ZRXMLDocument::fromData(body);
    // A marker text rather than an empty string, so a request body that is not XML cannot pass for
    // one whose element is merely empty.
    if (document.isNull())
        return u("<unparsed>");
    // Matching on local-name() ignores prefixes and namespaces, so a changed prefix in the
    // template does not break the tests. The name is pasted between single quotes and so must not
    // contain one.
    const QList<ZRXMLNode> nodes
        = document.nodesForXPath(QStringLiteral("//*[local-name()='%1']").arg(QLatin1String(localName)));
    // The first match in the document counts. An absent element gives a null string, which
    // compares equal to an empty one, so a test that needs the element to exist must check that
    // separately.
    return nodes.isEmpty() ? QString() : nodes.first().stringValue();
}

// Runs one engine against a loopback server that answers sign-in, close and search from three
// replaceable answers. Setup order matters: the server must be listening before its address goes
// into the environment, and the environment must be set before the engine is created. Tests swap
// answers through answerAuthentication and answerSearch, run an operation to its end with run,
// then read what the server recorded with requestsTo.
class WOSEngine : public LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        m_controller = ZRPluginController::create<RecordingController>();
        m_server = std::make_unique<LoopbackHTTPServer>();
        m_server->setHandler([this](const RecordedRequest& request) {
            // Held while an answer is copied out, because a test may replace the same members from
            // its own thread. The setters below take the same lock.
            std::lock_guard lock(m_mutex);
            // Sign-in and close go to the same path, so the body has to tell them apart: an
            // envelope that mentions closeSession gets the close answer, and everything else on
            // this path counts as a sign-in.
            if (request.path() == zr::wos::authenticationPath.toUtf8())
                return request.body.contains("closeSession") ? m_closeAnswer : m_authAnswer;
            if (request.path() == zr::wos::searchPath.toUtf8())
                return m_searchAnswer;
            // A request to an unexpected path gets a plain 404, so a wrongly built endpoint shows
            // up as a failed operation instead of a plausible answer.
            return RecordedAnswer::text(404, "text/plain", "not here");
        });
        // Must come before the engine is created: the default custom_url and
        // custom_authentication_url carry this host, as IdentitySettingsAndRegistration checks.
        qputenv("TOMELY_WOS_SERVICE_HOST", m_server->baseAddress().toUtf8());
        qputenv("TOMELY_WOS_GATEWAY_HOST", "https://gateway.example.org");
        m_engine = ZRPlugin::create<ZRSearchEngineWOS>(std::weak_ptr<ZRPluginDelegate>(m_controller));
    }
    void TearDown() override
    {
        // The environment belongs to the process, not to the fixture, so the addresses of this
        // server must not outlive it and reach another test.
        qunsetenv("TOMELY_WOS_SERVICE_HOST");
        qunsetenv("TOMELY_WOS_GATEWAY_HOST");
        // The alert test installs a presenter that captures its own locals by reference. Left in
        // place, it would refer to a stack frame that is gone.
        zr::wos::setAccessAlertPresenter({});
        // Two tests turn this flag on, and while it is on no alert is shown. Without the reset,
        // the result of the alert test would depend on which tests ran before it.
        ZRUserDefaults::standardUserDefaults()->setObject(QVariant(), ZRWOSWebserviceAccessDisabledKey);
        m_engine.reset();
        // Stopped here by hand because the handler uses m_mutex and the answers. These are
        // declared after m_server, so ordinary member destruction would end them first, while the
        // server could still call the handler.
        m_server.reset();
        LibraryFixture::TearDown();
    }

    // Builds an operation without running it, for tests that just inspect the endpoint, the
    // edition or the translated query. Batches count from 0.
    std::shared_ptr<ZRSearchEngineOperationWOS> operation(const QString& query, qint64 batch = 0)
    {
        auto op = std::make_shared<ZRSearchEngineOperationWOS>(
            query, QVariantMap(), m_engine->operationDelegate(), std::weak_ptr<ZROperationObserver>());
        // The operation works with this engine's session, so a cookie set on m_engine decides
        // whether a run signs in first.
        op->setSessionEngine(m_engine);
        op->setBatchNum(batch);
        return op;
    }
    std::shared_ptr<ZRSearchEngineOperationWOS> run(const QString& query, qint64 batch = 0)
    {
        auto op = operation(query, batch);
        // Called directly rather than through a queue. Tests read the results, the error and the
        // recorded requests as soon as this returns, so they depend on it finishing its work
        // before then.
        op->performOperation();
        return op;
    }
    // Takes effect from the next sign-in request on; requests already answered are not touched.
    void answerAuthentication(const RecordedAnswer& answer)
    {
        std::lock_guard lock(m_mutex);
        m_authAnswer = answer;
    }
    void answerSearch(const RecordedAnswer& answer)
    {
        std::lock_guard lock(m_mutex);
        m_searchAnswer = answer;
    }
    QList<RecordedRequest> requestsTo(const QString& path, const QByteArray& bodyPart = {}) const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest& request : m_server->requests()) {
            // An empty bodyPart matches each request to the path. Giving "closeSession" picks the
            // close calls out of those that share the authentication path.
            if (request.path() == path.toUtf8() && (bodyPart.isEmpty() || request.body.contains(bodyPart)))
                found.append(request);
        }
        return found;
    }

    std::shared_ptr<RecordingController> m_controller;
    std::unique_ptr<LoopbackHTTPServer> m_server;
    std::shared_ptr<ZRSearchEngineWOS> m_engine;
    std::mutex m_mutex;
    // The three defaults add up to a session that opens, searches and closes without error, so a
    // test replaces just the answer it is about.
    RecordedAnswer m_authAnswer = wosRawAnswer("auth-good.http");
    RecordedAnswer m_closeAnswer = wosXMLAnswer("close.xml");
    RecordedAnswer m_searchAnswer = wosXMLAnswer("search-records.xml");
};

TEST_F(WOSEngine, IdentitySettingsAndRegistration)
{
    EXPECT_EQ(m_engine->name(), u("Web of Science"));
    EXPECT_EQ(m_engine->abbreviation(), u("WoS"));
    EXPECT_EQ(m_engine->identifier(), ZRRepositoryIDSourceWOS);
    EXPECT_EQ(m_engine->quality(), 90);
    EXPECT_EQ(m_engine->pluginOperationClass(), u("ZRSearchEngineOperationWOS"));
    const QString service = m_server->baseAddress();
    const std::pair<const char*, QString> defaults[] = {
        {"batch_size", u("20")},
        {"use_proxy", u("NO")},
        {"edition", u("0")},
        {"use_custom_url", u("NO")},
        {"custom_url", service + u("/esti/wokmws/ws/WokSearchLite")},
        {"custom_authentication_url", service + u("/esti/wokmws/ws/WOKMWSAuthenticate")},
    };
    // The engine is fresh and no test has set anything yet, so these are the registered defaults.
    // They are stored as text, numbers and switches included.
    for (const auto& [key, value] : defaults)
        EXPECT_EQ(m_engine->preferenceForKey(u(key)), value) << key;
    // A setting already made stays.
    m_engine->setPreference(u("7"), u("batch_size"));
    // Registering a second time stands for a later start of the program: defaults may fill gaps
    // but must not put "20" back over the user's "7".
    m_engine->registerPrefs();
    EXPECT_EQ(m_engine->preferenceForKey(u("batch_size")), u("7"));

    const auto controller
        = ZRPluginController::create<ZRSearchEnginePluginController>(ZRSearchEnginePluginController::builtInEngines());
    // Looks the engine up by its identifier in the built-in list, which shows that it is
    // registered there and not merely constructible.
    const auto registered = controller->searchEngineWithIdentifier(ZRRepositoryIDSourceWOS);
    ASSERT_TRUE(registered);
    EXPECT_TRUE(std::dynamic_pointer_cast<ZRSearchEngineWOS>(registered));

    // Without configuration the built-in hosts are reached over https.
    qunsetenv("TOMELY_WOS_SERVICE_HOST");
    EXPECT_TRUE(zr::wos::builtInSearchEndpoint().startsWith(u("https://")));
    EXPECT_TRUE(zr::wos::builtInSearchEndpoint().endsWith(u("/esti/wokmws/ws/WokSearchLite")));
    // Just the service host was taken out of the environment above. The gateway host is still set,
    // so the link starts with it, and the record's identifier ends it as KeyUT.
    EXPECT_EQ(zr::wos::fullRecordAddress(u("000123")),
        u("https://gateway.example.org/gateway/Gateway.cgi?GWVersion=2&SrcAuth=halvorsek&SrcApp=Tomely"
          "&DestLinkType=FullRecord&DestApp=WOS&KeyUT=000123"));
}

TEST_F(WOSEngine, TheSOAPRequestIsAnUncachedPostOfTheEnvelope)
{
    // Nothing is sent to this address. The request is built and its parts are compared.
    const ZRSOAPRequest request
        = ZRSOAPRequest::requestWithURL(QUrl(u("http://127.0.0.1:9/x")), QString(), u("<a>é</a>"));
    EXPECT_EQ(request.method, QByteArray("POST"));
    // An empty action still has to give a header, made of two quote characters, as SOAP 1.1
    // requires the field on each HTTP request. A given action is put between the same quotes.
    EXPECT_EQ(request.header("SOAPAction"), QByteArray("\"\""));
    EXPECT_EQ(request.header("Content-Type"), QByteArray("text/xml; charset=utf-8"));
    EXPECT_EQ(request.header("Cache-Control"), QByteArray("no-cache"));
    // The accented letter takes two bytes in UTF-8, so this fails if the body is written in
    // another encoding than the one the Content-Type header declares.
    EXPECT_EQ(request.body, QString(u("<a>é</a>")).toUtf8());
    EXPECT_EQ(ZRSOAPRequest::requestWithURL(QUrl(u("http://127.0.0.1:9/x")), u("urn:act"), QString()).header("SOAPAction"),
        QByteArray("\"urn:act\""));

    // What the service receives of a search.
    const auto op = run(u("water"));
    // The run also signs in, but on the other path, so exactly one request is expected here.
    const QList<RecordedRequest> searches = requestsTo(zr::wos::searchPath);
    ASSERT_EQ(searches.size(), 1);
    EXPECT_EQ(searches.first().method, QByteArray("POST"));
    EXPECT_EQ(searches.first().header("SOAPAction"), QByteArray("\"\""));
    EXPECT_EQ(searches.first().header("Content-Type"), QByteArray("text/xml; charset=utf-8"));
}

TEST_F(WOSEngine, TemplatesAreFilledInOrderWithEscapedValues)
{
    // template, values, filled
    const std::tuple<const char*, QStringList, const char*> cases[] = {
        {"<a>%@</a><b>%@</b>", {u("x"), u("y")}, "<a>x</a><b>y</b>"},
        {"<q>%@</q>", {u("a < b & \"c\" ]]> 'd'")}, "<q>a &lt; b &amp; \"c\" ]]&gt; &apos;d&apos;</q>"},
        // A value is never read as a format.
        {"<q>%@</q><r>%@</r>", {u("%@ %1 %s"), u("z")}, "<q>%@ %1 %s</q><r>z</r>"},
        // Missing values leave their places empty; extra ones are dropped.
        {"<q>%@</q><r>%@</r>", {u("only")}, "<q>only</q><r></r>"},
        {"<q>%@</q>", {u("one"), u("two")}, "<q>one</q>"},
        {"no places", {u("x")}, "no places"},
    };
    for (const auto& [soapTemplate, values, filled] : cases) {
        SCOPED_TRACE(soapTemplate);
        QString expected = u(filled);
        // The table writes the quoted c with plain quotes to stay readable. They are turned into
        // their escaped form here, so the second row does expect quotes to be escaped along with
        // the other markup characters.
        expected.replace(u("\"c\""), u("&quot;c&quot;"));
        EXPECT_EQ(zr::wos::filledSOAPTemplate(u(soapTemplate), values), expected);
    }
}

TEST_F(WOSEngine, EndpointsFollowCustomThenProxyThenBuiltIn)
{
    const QString builtIn = m_server->baseAddress() + u("/esti/wokmws/ws/WokSearchLite");
    const QString builtInAuth = m_server->baseAddress() + u("/esti/wokmws/ws/WOKMWSAuthenticate");
    // The proxy template is kept in the library's metadata, while the switch that turns it on is a
    // preference of the engine. The proxied rows need both.
    ASSERT_TRUE(ZRLibraryStoreCoordinator::defaultCoordinator()->setMetadataValue(
        u("https://login.proxy.example.edu/login?url=%@"), u("ezproxy_url")));
    const QString proxied = QStringLiteral("http://127.0.0.1.login.proxy.example.edu:%1/esti/wokmws/ws/WokSearchLite")
                                .arg(m_server->port());
    // use_custom_url, custom_url, custom auth, use_proxy, search endpoint, auth endpoint
    const std::tuple<const char*, const char*, const char*, const char*, QString, QString> cases[] = {
        {"NO", "http://custom.example.org/s", "http://custom.example.org/a", "NO", builtIn, builtInAuth},
        {"YES", "http://custom.example.org/s", "http://custom.example.org/a", "NO", u("http://custom.example.org/s"),
            u("http://custom.example.org/a")},
        // Both on: the custom endpoint wins.
        {"YES", "http://custom.example.org/s", "http://custom.example.org/a", "YES", u("http://custom.example.org/s"),
            u("http://custom.example.org/a")},
        // Empty custom texts fall back to the next rule.
        {"YES", "", "", "YES", proxied, builtInAuth},
        // The proxy never applies to the session calls.
        {"NO", "", "", "YES", proxied, builtInAuth},
        // Texts that are no address are still used.
        {"YES", "not a url", "nor this", "NO", u("not a url"), u("nor this")},
    };
    for (const auto& [useCustom, custom, customAuth, useProxy, search, auth] : cases) {
        SCOPED_TRACE(std::string(useCustom) + custom + useProxy);
        m_engine->setPreference(u(useCustom), u("use_custom_url"));
        m_engine->setPreference(u(custom), u("custom_url"));
        m_engine->setPreference(u(customAuth), u("custom_authentication_url"));
        m_engine->setPreference(u(useProxy), u("use_proxy"));
        // The operation supplies the search address and the engine the sign-in address. They are
        // compared separately because the two can follow different rules, as in the rows where
        // just the search is proxied.
        EXPECT_EQ(operation(u("x"))->baseURL(), search);
        EXPECT_EQ(m_engine->authBaseURL(), auth);
    }
    // A template that gives no host leaves the built-in endpoint.
    ASSERT_TRUE(ZRLibraryStoreCoordinator::defaultCoordinator()->setMetadataValue(u("%@"), u("ezproxy_url")));
    m_engine->setPreference(u("NO"), u("use_custom_url"));
    EXPECT_EQ(operation(u("x"))->baseURL(), builtIn);
}

TEST_F(WOSEngine, EndpointsThatAreNoAddressFailWithTheirErrors)
{
    m_engine->setPreference(u("YES"), u("use_custom_url"));
    m_engine->setPreference(u("not a url"), u("custom_authentication_url"));
    m_engine->setPreference(u("also not"), u("custom_url"));
    ZRError error;
    EXPECT_FALSE(m_engine->authenticateWithError(&error));
    // Sign-in errors carry the engine's domain and small codes. Errors raised by the search itself
    // carry the operation's domain and codes such as 1002, so a code means little without its
    // domain.
    EXPECT_EQ(error.domain(), ZRSearchEngineWOSErrorDomain);
    EXPECT_EQ(error.code(), 1);
    EXPECT_EQ(error.localizedDescription(), u("Invalid authentication URL"));
    const auto signIn = run(u("water"));
    // With no session open the run has to sign in first, so the bad sign-in address is what
    // surfaces, even though the search address is bad as well.
    EXPECT_EQ(signIn->error().code(), 1);

    // With a session open, the search endpoint's own failure shows.
    m_engine->setSessionCookie(u("\"S\""));
    const auto search = run(u("water"));
    EXPECT_EQ(search->error().code(), 1002);
    EXPECT_EQ(search->error().domain(), u("ZRSearchEngineOperationWOS"));
    // Both addresses are refused before anything is sent, so not a single request reaches the
    // server.
    EXPECT_TRUE(m_server->requests().isEmpty());
}

TEST_F(WOSEngine, TheSettingsViewNeverLeavesProxyAndCustomURLsOnTogether)
{
    auto view = std::make_shared<ZRSearchEngineWOSSettingsView>();
    // The loader hands the engine its view while the engine is being created. It must therefore be
    // installed before create and is removed right after, so engines made later do not share this
    // view.
    ZRPlugin::setInterfaceLoader([view](ZRPlugin&) { return ZRPluginInterface{nullptr, view}; });
    m_engine->setPreference(u("35"), u("batch_size"));
    m_engine->setPreference(u("3"), u("edition"));
    m_engine->setPreference(u("YES"), u("use_custom_url"));
    m_engine->setPreference(u("http://c.example.org/s"), u("custom_url"));
    // A second engine, made after the preferences were set through m_engine. It sees those values,
    // so preferences belong to the plugin and not to one instance.
    const auto engine = ZRPlugin::create<ZRSearchEngineWOS>(std::weak_ptr<ZRPluginDelegate>(m_controller));
    ZRPlugin::setInterfaceLoader({});
    EXPECT_EQ(view->batchSizeText, u("35"));
    EXPECT_EQ(view->batchSizeStepperValue, 35);
    EXPECT_EQ(view->selectedEditionTag, 3);
    EXPECT_FALSE(view->useProxyChecked);
    EXPECT_TRUE(view->useCustomURLChecked);
    EXPECT_TRUE(view->customURLFieldsEnabled);
    EXPECT_EQ(view->customURLText, u("http://c.example.org/s"));

    // toggle, on: proxy, custom, fields enabled afterwards
    const std::tuple<const char*, bool, bool, bool, bool> steps[] = {
        {"proxy", true, true, false, false},
        {"custom", true, false, true, true},
        {"proxy", false, false, true, true},
        {"custom", false, false, false, false},
        {"proxy", true, true, false, false},
    };
    // The steps build on each other, starting from custom on. Turning proxy on clears custom and
    // disables its fields; turning custom on clears proxy. Turning proxy off when it is already
    // off must leave custom alone, which is the third step.
    for (const auto& [toggle, on, proxy, custom, enabled] : steps) {
        SCOPED_TRACE(std::string(toggle) + (on ? " on" : " off"));
        if (std::string(toggle) == "proxy")
            engine->toggleUseProxyCheckBox(on);
        else
            engine->toggleCustomURLCheckBox(on);
        EXPECT_EQ(view->useProxyChecked, proxy);
        EXPECT_EQ(view->useCustomURLChecked, custom);
        EXPECT_EQ(view->customURLFieldsEnabled, enabled);
        EXPECT_FALSE(view->useProxyChecked && view->useCustomURLChecked);
    }
    view->selectedEditionTag = 2;
    view->batchSizeText = u("12");
    view->customAuthenticationURLText = u("http://c.example.org/a");
    // Copies the view's state into the preferences. Until this call the edits exist in the view
    // alone.
    engine->saveConfiguration();
    EXPECT_EQ(engine->preferenceForKey(u("batch_size")), u("12"));
    EXPECT_EQ(engine->preferenceForKey(u("edition")), u("2"));
    // A check box is saved as "1" or "0", while the registered defaults are "YES" and "NO". Code
    // that reads these keys has to understand both spellings.
    EXPECT_EQ(engine->preferenceForKey(u("use_proxy")), u("1"));
    EXPECT_EQ(engine->preferenceForKey(u("use_custom_url")), u("0"));
    EXPECT_EQ(engine->preferenceForKey(u("custom_authentication_url")), u("http://c.example.org/a"));
    // This operation belongs to m_engine although the other engine saved the setting: tag 2 was
    // stored as "2" and reads back as AHCI.
    EXPECT_EQ(operation(u("x"))->selectedEdition(), u("AHCI"));
}

TEST_F(WOSEngine, EditionNumbersGiveTheirCodes)
{
    const std::pair<const char*, const char*> cases[] = {
        {"0", "SCI"}, {"1", "SSCI"}, {"2", "AHCI"}, {"3", "IC"}, {"4", "CCR"}, {"5", "SCI"}, {"x", "SCI"}, {"-1", "SCI"}};
    // A number past the list, a negative one and a text that is no number all fall back to SCI,
    // the same code as 0, so a damaged setting still gives a usable search.
    for (const auto& [number, code] : cases) {
        m_engine->setPreference(u(number), u("edition"));
        EXPECT_EQ(operation(u("x"))->selectedEdition(), u(code)) << number;
    }
}

TEST_F(WOSEngine, QueriesTranslateIntoTheIndexSyntax)
{
    // One wording is shared by the tiab rows' expectation and must match the engine's text. In the
    // table, a bare word becomes three alternatives inside their own parentheses, which keeps them
    // together when and, or and not join them to other terms. Ordinary words are lowercased; a DOI
    // keeps its case.
    const QString tiab = u("No support for searching on title+abstract (TIAB), searching title instead.");
    // query, translated, a warning that must be there (or none at all)
    const std::tuple<const char*, const char*, QString> cases[] = {
        {"Water", "(TS=(water) or TI=(water) or AU=(water))", {}},
        {"ti:Water AND flow", "TI=(water) and (TS=(flow) or TI=(flow) or AU=(flow))", {}},
        {"tiab:water", "TI=(water)", tiab},
        {"1au:smith", "AU=(smith)", u("searching all authors instead")},
        {"corp:acme", "AU=(acme)", u("searching all authors instead")},
        {"py:2001-2005", "PY=(2001)", u("No support for date ranges (2001-2005), searching for 2001 instead.")},
        {"py:2003", "PY=(2003)", {}},
        {"dp:2003", "PY=(2003)", {}},
        // A year field without a year searches the words everywhere.
        {"py:recent", "(TS=(recent) or TI=(recent) or AU=(recent))", u("searching all fields instead")},
        {"la:nl", "LA=(DU)", {}},
        {"la:Dutch", "LA=(DU)", {}},
        {"la:fr", "LA=(FR)", {}},
        {"la:de", "LA=(GE)", {}},
        {"doi:10.1000/ABC", "10.1000/ABC", u("No support for DOI search.")},
        {"so:Nature", "SO=(nature)", {}},
        {"kw:graphene", "TS=(graphene)", {}},
        {"mh:graphene", "(TS=(graphene) or TI=(graphene) or AU=(graphene))", u("searching all fields instead")},
        {"water OR fire", "(TS=(water) or TI=(water) or AU=(water)) or (TS=(fire) or TI=(fire) or AU=(fire))", {}},
        {"water NOT fire", "(TS=(water) or TI=(water) or AU=(water)) not (TS=(fire) or TI=(fire) or AU=(fire))", {}},
    };
    for (const auto& [query, translated, warning] : cases) {
        SCOPED_TRACE(query);
        const auto op = operation(u(query));
        // Translation needs no network: parsing alone fills the translated query and the warnings,
        // so these rows run without a session.
        op->parseQuery();
        EXPECT_EQ(op->encodedQuery(), u(translated));
        EXPECT_EQ(op->translatedQuery(), u(translated));
        // The user's text must survive parsing unchanged, since the next batch is started from it
        // and translated again.
        EXPECT_EQ(op->query(), u(query));
        QStringList warnings;
        for (const QVariant& text : op->warnings())
            warnings.append(text.toString());
        if (warning.isEmpty())
            EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u("|")).toStdString();
        else
            EXPECT_EQ(warnings.filter(warning).size(), 1) << warnings.join(u("|")).toStdString();
    }
}

TEST_F(WOSEngine, ASessionOpensOnlyFromAnAnswerThatCarriesItsIdentifier)
{
    // A cookie past what is kept, and one past what the HTTP layer reads.
    RecordedAnswer longCookie = wosRawAnswer("auth-good.http");
    // The good identifier stands at the very end, after 20 KB of filler. Expecting code 6, as for
    // a cookie without the identifier, shows that the end of an overlong cookie is not searched.
    // With 100 KB the whole answer is lost instead, and the code is 2.
    longCookie.headers = {{"Content-Type", "text/xml"}, {"Set-Cookie", "SID=\"" + QByteArray(20 * 1024, 'Q') + "Q1w2E3r4T5y6\""}};
    RecordedAnswer hugeCookie = longCookie;
    hugeCookie.headers = {{"Content-Type", "text/xml"}, {"Set-Cookie", "SID=\"" + QByteArray(100 * 1024, 'Q') + "Q1w2E3r4T5y6\""}};
    RecordedAnswer injected = RecordedAnswer::text(200, "text/xml",
        "<Envelope><Body><r><return>abc;\r\nX-Evil: 1</return></r></Body></Envelope>");
    // The returned text holds a line break followed by something shaped like a header. An
    // identifier like that would split the Cookie header it is written into, so code 10 is
    // expected although the cookie does contain abc.
    injected.headers.append(QPair<QByteArray, QByteArray>("Set-Cookie", "SID=abc"));
    // answer, code (0: opened)
    const std::pair<RecordedAnswer, qint64> cases[] = {
        {wosRawAnswer("auth-good.http"), 0},
        {wosRawAnswer("auth-no-set-cookie.http"), 7},
        {wosRawAnswer("auth-cookie-without-identifier.http"), 6},
        {wosRawAnswer("auth-fault-ip.http"), 4},
        {wosXMLAnswer("search-fault-error.xml", 500), 5},
        {wosRawAnswer("auth-no-return.http"), 10},
        {RecordedAnswer::text(200, "text/xml", ""), 2},
        {RecordedAnswer::text(200, "text/xml", "<a>\xff\xfe</a>"), 2},
        {longCookie, 6},
        {hugeCookie, 2},
        {injected, 10},
    };
    int row = 0;
    for (const auto& [answer, code] : cases) {
        SCOPED_TRACE(row++);
        // Each row starts without a session, so the checks below see what this answer did and not
        // what an earlier row left behind.
        m_engine->setSessionCookie(QString());
        answerAuthentication(answer);
        ZRError error;
        const bool opened = m_engine->authenticateWithError(&error);
        EXPECT_EQ(opened, code == 0);
        if (code == 0) {
            // The quotes are part of the stored value. cookie() puts SID= in front and adds
            // nothing else, so tests that set a session by hand include the quotes too.
            EXPECT_EQ(m_engine->sessionCookie(), u("\"Q1w2E3r4T5y6\""));
            ASSERT_TRUE(m_engine->cookie());
            EXPECT_EQ(*m_engine->cookie(),
                (QList<QPair<QByteArray, QByteArray>>{{"Cookie", "SID=\"Q1w2E3r4T5y6\""}}));
            continue;
        }
        EXPECT_EQ(error.domain(), ZRSearchEngineWOSErrorDomain);
        EXPECT_EQ(error.code(), code);
        EXPECT_EQ(error.localizedDescription(), u("Authentication failed"));
        EXPECT_TRUE(m_engine->sessionCookie().isNull());
        EXPECT_FALSE(m_engine->cookie());
        // A failure leaves an open session as it was, and needs no error pointer.
        m_engine->setSessionCookie(u("\"old\""));
        // The call returns false although a session is set, so an open session does not make it
        // succeed by itself. Whoever calls it decides whether a sign-in is needed.
        EXPECT_FALSE(m_engine->authenticateWithError(nullptr));
        EXPECT_EQ(m_engine->sessionCookie(), u("\"old\""));
    }
    // The authentication envelope is the template, sent as it stands.
    const QList<RecordedRequest> calls = requestsTo(zr::wos::authenticationPath);
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(wosEnvelopeValue(calls.first().body, "authenticate"), QString());
    // The value check above would also pass if the element were missing, since both cases give an
    // empty string. Looking for the name in the raw body rules that out.
    EXPECT_TRUE(calls.first().body.contains("authenticate"));
}

TEST_F(WOSEngine, SearchesSignInOnceAndSendTheSessionCookieAndTheTranslatedQuery)
{
    // A DOI term goes into the query raw: markup characters reach the envelope.
    const auto first = run(u("doi:10.1000/a<b&c]]>"), 0);
    ASSERT_TRUE(first->error().isNull()) << first->error().debugDescription().toStdString();
    m_engine->setPreference(u("1"), u("edition"));
    const auto second = run(u("ti:water"), 2);
    ASSERT_TRUE(second->error().isNull());
    // The edition changed between the two searches, yet the session is reused: two runs, one
    // sign-in.
    EXPECT_EQ(requestsTo(zr::wos::authenticationPath).size(), 1);
    const QList<RecordedRequest> searches = requestsTo(zr::wos::searchPath);
    ASSERT_EQ(searches.size(), 2);
    for (const RecordedRequest& search : searches)
        EXPECT_EQ(search.header("Cookie"), QByteArray("SID=\"Q1w2E3r4T5y6\""));
    // element, first search, second search
    const std::tuple<const char*, QString, QString> values[] = {
        {"userQuery", first->translatedQuery(), u("TI=(water)")},
        {"databaseId", u("WOS"), u("WOS")},
        {"collection", u("WOS"), u("WOS")},
        {"edition", u("SCI"), u("SSCI")},
        {"firstRecord", u("1"), u("41")},
        {"count", u("20"), u("20")},
        {"name", u("RS"), u("RS")},
        {"sort", u("D"), u("D")},
    };
    // The first record is the batch number times the batch size, plus one: batch 0 gives 1, and
    // batch 2 with 20 per batch gives 2 * 20 + 1 = 41. Changing edition from "0" to "1" turns SCI
    // into SSCI.
    for (const auto& [element, one, two] : values) {
        // The values are read back through an XML parser, so the DOI query matches only if its
        // markup characters were escaped in the envelope. Sent raw, they would make the body
        // unparsable and give the marker text.
        EXPECT_EQ(wosEnvelopeValue(searches.at(0).body, element), one) << element;
        EXPECT_EQ(wosEnvelopeValue(searches.at(1).body, element), two) << element;
    }
    EXPECT_EQ(first->translatedQuery(), u("10.1000/a<b&c]]>"));
    // The next batch starts from the operation's query, which stays the
    // user's text, so it is translated alike.
    EXPECT_EQ(second->query(), u("ti:water"));
    EXPECT_EQ(run(second->query(), 3)->translatedQuery(), u("TI=(water)"));
}

TEST_F(WOSEngine, RecordsBecomePublications)
{
    const auto op = run(u("photovoltaic"));
    ASSERT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();
    // The total is the number of matches the service reports, not the number of records delivered:
    // 41 found, 3 in this answer. Paging depends on keeping the two apart.
    EXPECT_EQ(op->totalResultCount(), 41);
    ASSERT_EQ(op->results().size(), 3);
    EXPECT_EQ(titlesOf(op->results()),
        (QStringList{u("Photovoltaic Effect In Thin Films"), u("Bounds for a < b & c in sparse graphs"),
            u("Seasonal notes")}));
    const ZRPublication& first = *op->results().at(0);
    // A publication gets the same quality as its engine, 90.
    EXPECT_EQ(first.quality(), 90);
    EXPECT_EQ(first.repositoryIDForSource(ZRRepositoryIDSourceWOS), u("000123"));
    EXPECT_EQ(first.externalURLForSource(ZRRepositoryIDSourceWOS), zr::wos::fullRecordAddress(u("000123")));
    EXPECT_EQ(first.startpage(), u("101"));
    EXPECT_EQ(first.endpage(), u("110"));
    EXPECT_EQ(first.number(), u("4"));
    EXPECT_EQ(first.volume(), u("12"));
    EXPECT_EQ(first.year(), u("2003"));
    // The month is stored as two digits of text, although monthIndexForString gives the plain
    // number 3 for March.
    EXPECT_EQ(first.month(), u("03"));
    EXPECT_EQ(first.doi(), u("10.1000/jas.2003.101"));
    EXPECT_EQ(first.issn(), u("0001-0002"));
    EXPECT_EQ(zr::test::search::lastNamesOfPeople(first), (QStringList{u("Smith"), u("Nakamura"), u("Okonkwo")}));
    QStringList keywords;
    for (const QVariant& keyword : first.tempKeywordArray())
        keywords.append(keyword.toMap().value(u("name")).toString());
    EXPECT_EQ(keywords, (QStringList{u("solar cells"), u("thin films")}));
    EXPECT_EQ(first.tempBundleDict().value(u("title")).toString(), u("Journal Of Applied Surfaces"));

    const ZRPublication& second = *op->results().at(1);
    EXPECT_EQ(second.repositoryIDForSource(ZRRepositoryIDSourceWOS), u("000456"));
    EXPECT_EQ(second.pages(), u("e1234"));
    // "MAR 15" names no month of its own.
    EXPECT_EQ(second.year(), u("2011"));
    // Both an empty text and "0" stand for no month here, because monthIndexForString returns 0
    // for a text it does not know.
    EXPECT_TRUE(second.month().isEmpty() || second.month() == u("0")) << second.month().toStdString();
    EXPECT_EQ(second.tempBundleDict().value(u("title")).toString(), u("Discrete Letters"));

    const ZRPublication& third = *op->results().at(2);
    EXPECT_EQ(third.repositoryIDForSource(ZRRepositoryIDSourceWOS), u("000789"));
    // Pages were set: the article number leaves them.
    EXPECT_EQ(third.pages(), u("7"));
    EXPECT_EQ(third.year(), u("1998"));
}

TEST_F(WOSEngine, RecordsWrittenAsEscapedMarkupAreReadAsADocumentOfTheirOwn)
{
    answerSearch(wosXMLAnswer("search-escaped-records.xml"));
    const auto op = run(u("fish"));
    ASSERT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();
    EXPECT_EQ(op->totalResultCount(), 2);
    // The inner text keeps its own escapes as text.
    EXPECT_EQ(titlesOf(op->results()), (QStringList{u("Fish & chips <revisited>"), u("Second")}));
    EXPECT_EQ(op->results().first()->repositoryIDForSource(ZRRepositoryIDSourceWOS), u("000901"));
}

TEST_F(WOSEngine, ServiceFaultsBecomeTheirErrors)
{
    const QString edition = u("Access Denied. You are not authorized to use this search edition of Web of Science, try "
                              "one of the others.");
    // fixture, code (0: none), description begins with
    const std::tuple<const char*, qint64, QString> cases[] = {
        {"search-fault-edition.xml", 1005, edition},
        {"search-fault-scope.xml", 1005, edition},
        {"search-fault-product.xml", 1005, u("Your institution does not currently have access")},
        {"search-fault-authentication.xml", 1006, u("Access Denied. Tomely failed to authenticate with Web of Science.")},
        {"search-fault-invalid.xml", 1004, u("Invalid query -- please contact support@")},
        {"search-fault-error.xml", -500, u("An unknown error occurred. Please try again later.")},
        {"search-fault-other.xml", 0, {}},
        {"search-nothing.xml", 0, {}},
    };
    // With alerts suppressed, the product fault gives just its error. This test installs no
    // presenter, and the alert has a test of its own.
    ZRUserDefaults::standardUserDefaults()->setBool(true, ZRWOSWebserviceAccessDisabledKey);
    for (const auto& [fixture, code, description] : cases) {
        SCOPED_TRACE(fixture);
        // Set again for each row because the authentication fault clears it. Otherwise the row
        // after that one would sign in first.
        m_engine->setSessionCookie(u("\"S\""));
        // Each fixture is sent with status 500, even the two that must end without an error. The
        // content of the answer decides the outcome, not the status.
        answerSearch(wosXMLAnswer(fixture, 500));
        const auto op = run(u("water"));
        EXPECT_TRUE(op->results().isEmpty());
        EXPECT_EQ(op->totalResultCount(), 0);
        if (code == 0) {
            EXPECT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();
            continue;
        }
        EXPECT_EQ(op->error().code(), code);
        EXPECT_EQ(op->error().domain(), u("ZRSearchEngineOperationWOS"));
        EXPECT_TRUE(op->error().localizedDescription().startsWith(description))
            << op->error().localizedDescription().toStdString();
        // Only a failed authentication ends the session.
        EXPECT_EQ(m_engine->sessionCookie().isEmpty(), code == 1006);
    }
}

TEST_F(WOSEngine, AFailedAuthenticationSignsInAgainOnTheNextSearch)
{
    // A session the service no longer accepts looks like any other to the engine, so the first
    // search is sent with it and no sign-in takes place.
    m_engine->setSessionCookie(u("\"expired\""));
    answerSearch(wosXMLAnswer("search-fault-authentication.xml", 500));
    EXPECT_EQ(run(u("water"))->error().code(), 1006);
    answerSearch(wosXMLAnswer("search-records.xml"));
    const auto op = run(u("water"));
    EXPECT_TRUE(op->error().isNull());
    EXPECT_EQ(op->results().size(), 3);
    EXPECT_EQ(requestsTo(zr::wos::authenticationPath).size(), 1);
    const QList<RecordedRequest> searches = requestsTo(zr::wos::searchPath);
    // Two runs make two searches, so the failed one is not repeated by itself. The failure just
    // drops the session, and the following run finds none and signs in.
    ASSERT_EQ(searches.size(), 2);
    EXPECT_EQ(searches.at(0).header("Cookie"), QByteArray("SID=\"expired\""));
    EXPECT_EQ(searches.at(1).header("Cookie"), QByteArray("SID=\"Q1w2E3r4T5y6\""));
}

TEST_F(WOSEngine, TheAccessAlertIsShownUntilTheUserSuppressesIt)
{
    std::vector<zr::wos::AccessAlert> shown;
    bool tick = false;
    // The presenter's return value is the state of the suppression box: true means the user does
    // not want the alert again. Both locals are captured by reference, so the test can change the
    // answer between runs.
    zr::wos::setAccessAlertPresenter([&](const zr::wos::AccessAlert& alert) {
        shown.push_back(alert);
        return tick;
    });
    m_engine->setSessionCookie(u("\"S\""));
    answerSearch(wosXMLAnswer("search-fault-product.xml", 500));
    const auto op = run(u("water"));
    // The alert is delivered through the main loop, not from within run, so the loop has to turn
    // before it can be seen.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return shown.size() == 1; }));
    EXPECT_EQ(shown.front().messageText, u("Your institution has not configured Web of Science for use with Tomely"));
    EXPECT_EQ(shown.front().informativeText, op->error().localizedDescription());
    EXPECT_EQ(shown.front().buttonTitle, u("OK"));
    EXPECT_EQ(shown.front().suppressionTitle, u("Do not show again"));
    EXPECT_TRUE(op->error().localizedDescription().contains(u("\n\nMeanwhile, as an alternative")));

    tick = true;
    run(u("water"));
    // The box is ticked in this second alert, so the alert still appears once more. The choice
    // applies from the next fault on.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return shown.size() == 2; }));
    EXPECT_TRUE(ZRUserDefaults::standardUserDefaults()->boolForKey(ZRWOSWebserviceAccessDisabledKey));
    const auto third = run(u("water"));
    // Suppression silences the alert alone; the caller still gets the error.
    EXPECT_EQ(third->error().code(), 1005);
    // The condition is never true, so the loop runs for the full 200 ms. This gives an alert that
    // should not come the time to arrive before the count is checked.
    zr::test::runMainLoopUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(shown.size(), 2u);
}

TEST_F(WOSEngine, HostileAnswersFailClearly)
{
    // With a session already set, each row is about the search answer alone.
    m_engine->setSessionCookie(u("\"S\""));
    QByteArray manyRecords;
    for (int i = 0; i < 100000; ++i)
        manyRecords += "<records><uid>WOS:" + QByteArray::number(i) + "</uid></records>";
    // Ten thousand opening tags, none of them closed, escaped so that the outer document stays
    // well-formed. They reach the second parse, the one for escaped records, which must give up on
    // them without an error or a result.
    QByteArray nested;
    for (int i = 0; i < 10000; ++i)
        nested += "&lt;a&gt;";
    const QByteArray deep = "<?xml version=\"1.0\"?><Envelope><Body><return>" + nested + "</return></Body></Envelope>";
    // 1 << 20 is 1,048,576 letters placed before the word "error". The expected code is -500, the
    // same as for the short error fixture, so the length of a fault does not change how it is
    // classed.
    const QByteArray hugeFault = "<?xml version=\"1.0\"?><Envelope><Body><Fault><faultstring>"
        + QByteArray(1 << 20, 'x') + " error</faultstring></Fault></Body></Envelope>";
    // answer, error code (0: none), most results
    const std::tuple<const char*, RecordedAnswer, qint64, qsizetype> cases[] = {
        {"50 MB", RecordedAnswer::text(200, "text/xml", wosSearchAnswerWithCount("1", QByteArray(50 << 20, ' '))), -503, 0},
        {"100,000 records", RecordedAnswer::text(200, "text/xml", wosSearchAnswerWithCount("100000", manyRecords)), 0, 20},
        {"deep escaped markup", RecordedAnswer::text(200, "text/xml", deep), 0, 0},
        {"negative count", RecordedAnswer::text(200, "text/xml", wosSearchAnswerWithCount("-1")), -503, 0},
        {"count as text", RecordedAnswer::text(200, "text/xml", wosSearchAnswerWithCount("many")), -503, 0},
        {"1 MB fault", RecordedAnswer::text(500, "text/xml", hugeFault), -500, 0},
        {"truncated", RecordedAnswer::text(200, "text/xml", wosSearchAnswerWithCount("3").left(60)), -503, 0},
        {"no answer", RecordedAnswer{.dropConnection = true}, -503, 0},
    };
    // The 50 MB row is a valid envelope padded with 50 << 20, or 52,428,800, spaces, so its size
    // is what makes it fail. The truncated row is cut after 60 bytes, in the middle of the
    // envelope's opening tag. The 100,000 records are held to the default batch size of 20.
    for (const auto& [name, answer, code, most] : cases) {
        SCOPED_TRACE(name);
        answerSearch(answer);
        const auto op = run(u("water"));
        EXPECT_EQ(op->error().code(), code) << op->error().debugDescription().toStdString();
        EXPECT_LE(op->results().size(), most);
        // An upper limit alone would let an empty result pass. Where results are expected, the
        // count must reach the limit exactly.
        if (most > 0) {
            EXPECT_EQ(op->results().size(), most);
        }
    }
}

TEST_F(WOSEngine, SessionsCloseAtQuitOnlyWhenOpenAndTheNetworkIsReachable)
{
    ZRError error;
    EXPECT_FALSE(m_engine->closeSessionWithError(&error));
    EXPECT_EQ(error.code(), 8);
    EXPECT_EQ(error.localizedDescription(), u("Could not close Web of Science session because no session was open."));

    const auto network = std::make_shared<ZRManualReachability>(ZRReachabilityStatus::NotReachable);
    const auto status = ZRNetworkStatusController::sharedNetworkStatusController();
    // The status controller is shared by the whole process. Giving it a reachability the test
    // controls allows the network to be switched off and on.
    status->setReachability(network);
    // Some setups report the network as reachable whatever they are given. The offline part cannot
    // be tested there and is skipped.
    const bool alwaysReachable = status->networkIsReachable();

    m_engine->setSessionCookie(u("\"Q1w2E3r4T5y6\""));
    if (!alwaysReachable) {
        zr::postTomelyQuitNotification(ZRNotificationCenter::defaultCenter());
        EXPECT_TRUE(m_server->requests().isEmpty());
        // A quit without a network neither sends a request nor forgets the session.
        EXPECT_EQ(m_engine->sessionCookie(), u("\"Q1w2E3r4T5y6\""));
    }
    network->setStatus(ZRReachabilityStatus::Reachable);
    // The new status may need a turn of the main loop to reach the controller. Quitting before
    // that would still count as offline and close nothing.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return status->networkIsReachable(); }));
    zr::postTomelyQuitNotification(ZRNotificationCenter::defaultCenter());
    // Read straight after the notification is posted, without waiting, so the close must be
    // complete before posting returns. At quit there may be no later turn of the loop to finish
    // it.
    const QList<RecordedRequest> closes = requestsTo(zr::wos::authenticationPath, "closeSession");
    ASSERT_EQ(closes.size(), 1);
    EXPECT_EQ(closes.first().header("Cookie"), QByteArray("SID=\"Q1w2E3r4T5y6\""));
    EXPECT_TRUE(m_engine->sessionCookie().isNull());
    // Without a session, quitting sends nothing.
    m_server->clearRequests();
    zr::postTomelyQuitNotification(ZRNotificationCenter::defaultCenter());
    EXPECT_TRUE(m_server->requests().isEmpty());

    // close answer, code
    const std::pair<RecordedAnswer, qint64> failures[] = {
        {RecordedAnswer::text(200, "text/xml", ""), 9},
        {RecordedAnswer::text(200, "text/xml", "\xff\xfe\xfd"), 9},
    };
    for (const auto& [answer, code] : failures) {
        {
            // The inner block frees the lock before the close call. The handler needs the same
            // lock to answer, so holding it during the call would leave the engine waiting for an
            // answer that cannot be sent.
            std::lock_guard lock(m_mutex);
            m_closeAnswer = answer;
        }
        m_engine->setSessionCookie(u("\"S\""));
        ZRError failure;
        EXPECT_FALSE(m_engine->closeSessionWithError(&failure));
        EXPECT_EQ(failure.code(), code);
        // A close that fails keeps the session, unlike the successful one above that clears it.
        EXPECT_EQ(m_engine->sessionCookie(), u("\"S\""));
    }
}

TEST_F(WOSEngine, TheLogNamesAddressesNeverTheSession)
{
    // Capturing starts before the sign-in, because that is where the identifier first arrives and
    // could be logged.
    zr::test::LogCapture log;
    ASSERT_TRUE(m_engine->authenticateWithError(nullptr));
    run(u("water"));
    answerSearch(wosXMLAnswer("search-fault-authentication.xml", 500));
    run(u("water"));
    // An empty log would satisfy the next check without proving anything, so there must be some
    // lines first.
    ASSERT_FALSE(log.lines().isEmpty());
    EXPECT_EQ(log.count(u("Q1w2E3r4T5y6")), 0) << log.lines().join(u("\n")).toStdString();
    // One line for each of the two runs, the second of which ends in an authentication fault. The
    // translated query may be logged; the session identifier may not.
    EXPECT_EQ(log.count(u("WOS Query: (TS=(water)")), 2);
}

TEST_F(WOSEngine, MonthNamesAreExactThreeLetterCapitals)
{
    // Zero stands for no month. The whole text has to match, so "MAR 15" and "JANUARY" are not
    // accepted for their first three letters, and "Mar" fails on its case.
    const std::pair<const char*, int> cases[] = {{"JAN", 1}, {"MAR", 3}, {"DEC", 12}, {"Mar", 0}, {"MAR 15", 0},
        {"SPR", 0}, {"", 0}, {"JANUARY", 0}};
    for (const auto& [text, index] : cases)
        EXPECT_EQ(ZRSearchEngineOperationWOS::monthIndexForString(u(text)), index) << text;
}

} // namespace
