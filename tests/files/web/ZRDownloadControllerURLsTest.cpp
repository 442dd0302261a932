/*
 * Exercises how the download controller builds, rewrites and classifies web addresses. The fixture
 * attaches a library metadata store to the shared network status controller, and the tests write
 * the proxy template and the black list into that store and then read their effect through
 * controller calls. Identifiers, typed text and publication fields go in as strings and come back
 * as finished addresses, which are compared in text form. The link and MIME type checks call
 * static functions and need no fixture, while the closing test fetches a page from a loopback
 * server to follow the fallback from the proxy to the direct address.
 */
#include "tests/files/web/DownloadTestSupport.h"

#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/storage/library/MetadataTestSupport.h"
#include "tests/support/TestSupport.h"

#include <future>

using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;

namespace {

// The download controller with the proxy settings of a library of its own.
class WebAddresses : public zr::test::DownloadTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so the store is attached only while
        // the rest of the fixture is in place.
        DownloadTest::SetUp();
        store = zr::test::storage::MetadataTestStore::opened();
        // The network status controller is shared by the whole process, so this setting outlives
        // the test unless TearDown takes it back.
        ZRNetworkStatusController::sharedNetworkStatusController()->setLibraryMetadataStore(store);
    }
    void TearDown() override
    {
        // Without this, the proxy template and black list of one test would still be attached
        // while the next test starts.
        ZRNetworkStatusController::sharedNetworkStatusController()->setLibraryMetadataStore(nullptr);
        DownloadTest::TearDown();
    }
    // The store takes the value first and the key second. An empty template means that addresses
    // are not rewritten, as the first row of the rewrite table shows.
    void setTemplate(const QString& proxy) { store->setMetadataValue(proxy, QStringLiteral("ezproxy_url")); }

    // Kept here so that a test can change settings after the store is attached; the controller
    // sees the new value on its next call.
    std::shared_ptr<zr::test::storage::MetadataTestStore> store;
};

} // namespace

TEST_F(WebAddresses, BuildersPutIdentifiersIntoTheConfiguredAddresses)
{
    // This has to come before the table, because the controller calls run while the table is being
    // initialised.
    qputenv("TOMELY_DOI_RESOLVER_HOST", "doi.test");
    // The DOI rows show that a blank, < and > are escaped as %20, %3C and %3E while the slash
    // stays, and that text which is already an address passes through unchanged. The search row
    // folds é to e, turns & into the word "and" and joins the words with +. A null identifier or
    // query gives an empty address.
    const std::pair<QUrl, QString> cases[] = {
        {controller->doiURLForDOI(QStringLiteral("10.1000/a b<c>")), QStringLiteral("http://doi.test/10.1000/a%20b%3Cc%3E")},
        {controller->doiURLForDOI(QStringLiteral("http://doi.test/10.1/x")), QStringLiteral("http://doi.test/10.1/x")},
        {controller->pmidURLForPMID(QStringLiteral("123")), QStringLiteral("http://pubmed.ncbi.nlm.nih.gov/123")},
        {controller->pdfDownloadURLForPMCID(QStringLiteral("PMC9")),
            QStringLiteral("http://www.ncbi.nlm.nih.gov/pmc/articles/PMC9/pdf/")},
        {controller->isbnURLForISBN(QStringLiteral("978")), QStringLiteral("http://www.worldcat.org/isbn/978")},
        {controller->googleSearchURLForQuery(QStringLiteral("Café & co")),
            QStringLiteral("http://www.google.com/search?q=Cafe+and+co&ie=UTF-8&oe=UTF-8")},
        {controller->googleScholarSearchURLForQuery(QString()), QString()},
        {controller->doiURLForDOI(QString()), QString()},
    };
    // The addresses in the table are already computed, so the variable can go before the
    // comparisons and does not leak into later tests.
    qunsetenv("TOMELY_DOI_RESOLVER_HOST");
    // The fully encoded form is compared because the default text form of a QUrl may show %20 as a
    // plain blank and so hide whether it was escaped.
    for (const auto& [url, expected] : cases)
        EXPECT_EQ(url.toString(QUrl::FullyEncoded), expected);
}

// Readers ask for a configured host on every record: the environment is read
// afresh each time, an empty variable hides nothing, the defaults come next
// and the built-in host last.
TEST_F(WebAddresses, AConfiguredValueComesFromTheEnvironmentThenTheDefaultsThenTheBuiltInHost)
{
    // One key serves both sources: the defaults hold the value under the key with "zr_" in front,
    // the environment under the variable named below.
    const QString key = zr::web::acmLibraryHostKey;
    const char* const variable = "TOMELY_ACM_LIBRARY_HOST";
    const auto defaults = ZRUserDefaults::standardUserDefaults();
    // With neither source set, the built-in host answers. The same check at the end shows that the
    // overrides have left nothing behind.
    EXPECT_EQ(zr::web::configuredValue(key), QStringLiteral("dl.acm.org"));
    defaults->setString(QStringLiteral("acm.defaults.test"), QStringLiteral("zr_") + key);
    const QString fromDefaults = zr::web::configuredValue(key);
    qputenv(variable, "acm.env.test");
    const QString fromEnvironment = zr::web::configuredValue(key);
    // A second value in the same variable tells a fresh read from a remembered one: a cached
    // answer would still be acm.env.test.
    qputenv(variable, "acm.other.test");
    const QString fromChangedEnvironment = zr::web::configuredValue(key);
    // The variable now exists but is empty, which is a different state from being unset, and the
    // lookup must still fall through to the defaults.
    qputenv(variable, "");
    const QString withEmptyVariable = zr::web::configuredValue(key);
    // Both overrides are removed before the results are compared, so the values gathered above are
    // the only trace of them.
    qunsetenv(variable);
    // Storing a null variant clears the entry in the defaults.
    defaults->setObject(QVariant(), QStringLiteral("zr_") + key);
    EXPECT_EQ(fromDefaults, QStringLiteral("acm.defaults.test"));
    EXPECT_EQ(fromEnvironment, QStringLiteral("acm.env.test"));
    EXPECT_EQ(fromChangedEnvironment, QStringLiteral("acm.other.test"));
    EXPECT_EQ(withEmptyVariable, QStringLiteral("acm.defaults.test"));
    EXPECT_EQ(zr::web::configuredValue(key), QStringLiteral("dl.acm.org"));
}

// Each row sets a template, rewrites one address and compares the result, with the black list
// consulted or ignored as the row asks.
TEST_F(WebAddresses, TheRewriteFollowsTheTemplateAndTheBlackList)
{
    struct Case {
        const char* proxyTemplate;
        const char* address;
        bool blackList;
        const char* expected;
    };
    const Case cases[] = {
        {"", " journal.test/a ", true, "http://journal.test/a"},
        {"https://p.test/login?url=%@", "https://journal.test/a", true, "https://p.test/login?url=https://journal.test/a"},
        {"https://p.test/%@", "https://journal.test/a", true, "https://p.test/journal.test/a"},
        {"https://p.test/login?x=%20&url=%@", "journal.test/a", true, "https://p.test/login?x=%20&url=http://journal.test/a"},
        {"https://p.test/login?url=%@&n=1&second=%@&gone=1", "journal.test/a", true, "https://p.test/login?url=http://journal.test/a&n=1&second="},
        {"https://p.test/login?url=%@", "http://www.halvorsek.com/x", true, "http://www.halvorsek.com/x"},
        {"https://p.test/login?url=%@", "http://www.halvorsek.com/x", false, "https://p.test/login?url=http://www.halvorsek.com/x"},
    };
    // The list is written once and stays in force for every row; only the last two rows use an
    // address that it contains.
    store->setMetadataValue(QStringLiteral("http://www.halvorsek.com"), QStringLiteral("ezproxy_blacklist"));
    for (const Case& c : cases) {
        setTemplate(QString::fromLatin1(c.proxyTemplate));
        EXPECT_EQ(controller->proxyURLForURLString(QString::fromLatin1(c.address), true, c.blackList).toString(QUrl::FullyEncoded),
            QString::fromLatin1(c.expected))
            << c.proxyTemplate << " " << c.address;
    }
    setTemplate(QStringLiteral("https://p.test/login?url=%@"));
    // A template is set at this point, so the bare result shows that this call leaves the proxy
    // out and only completes the scheme.
    EXPECT_EQ(controller->nonProxyURLForURLString(QStringLiteral("journal.test"), true).toString(),
        QStringLiteral("http://journal.test"));
    // A null address stays empty even with a template set; it does not become a login address with
    // nothing after url=.
    EXPECT_TRUE(controller->proxyURLForURLString(QString(), true, true).isEmpty());
}

TEST_F(WebAddresses, TypedTextBecomesAnIdentifierAddressOrAWebAddress)
{
    const std::pair<const char*, const char*> cases[] = {
        {"doi:10.1234/abc.5", "http://dx.doi.org/10.1234/abc.5"},
        {"PMC777", "http://pmc.ncbi.nlm.nih.gov/PMC777"},
        {"PMID: 4242", "http://pubmed.ncbi.nlm.nih.gov/4242"},
        {"http://site.test/10.1234/abc.5", "http://site.test/10.1234/abc.5"},
        {"example.test/page", "http://example.test/page"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(controller->urlFromString(QString::fromLatin1(text)).toString(), QString::fromLatin1(expected)) << text;
    EXPECT_TRUE(controller->urlFromString(QString()).isEmpty());
}

// One publication gains and loses fields step by step, and each step depends on the ones before
// it, so the order of the statements matters.
TEST_F(WebAddresses, APublicationsAddressesAreChosenInTheirOrder)
{
    // With a template set, each expected address also shows whether that choice goes through the
    // proxy.
    setTemplate(QStringLiteral("https://p.test/login?url=%@"));
    const auto publication = ZRPublication::temporaryPublication();
    // A publication with neither an address nor an identifier has no address at all.
    EXPECT_TRUE(controller->urlForPublication(publication.get()).isEmpty());
    publication->setValue(QStringLiteral("10.5/x"), QStringLiteral("doi"));
    // The DOI resolver address comes back bare although a template is set.
    EXPECT_EQ(controller->urlForPublication(publication.get()).toString(), QStringLiteral("http://dx.doi.org/10.5/x"));
    // A DOI alone is not enough for a proxy address; the publication needs an address of its own.
    EXPECT_TRUE(controller->proxyURLForPublication(publication.get(), false, true).isEmpty());
    publication->setValue(QStringLiteral("journal.test/article"), QStringLiteral("url"));
    // The publication's own address now wins over the DOI, gains a scheme and goes through the
    // proxy.
    EXPECT_EQ(controller->urlForPublication(publication.get()).toString(),
        QStringLiteral("https://p.test/login?url=http://journal.test/article"));
    EXPECT_EQ(controller->nonProxyURLForPublication(publication.get(), true).toString(),
        QStringLiteral("http://journal.test/article"));

    // The order differs here: the DOI is preferred although the publication has an address of its
    // own, and the result is not rewritten.
    EXPECT_EQ(controller->htmlSupplementURLForPublication(publication.get()).toString(), QStringLiteral("http://dx.doi.org/10.5/x"));
    publication->setExternalURL(QStringLiteral("http://scholar.test/1"), ZRRepositoryIDSourceGSCHOLAR);
    publication->setExternalURL(QStringLiteral("http://publisher.test/1"), ZRExternalURLSourcePublisher);
    // The external publisher address is chosen over the DOI and the plain address, and it does go
    // through the proxy.
    EXPECT_EQ(controller->publisherURLForPublication(publication.get()).toString(),
        QStringLiteral("https://p.test/login?url=http://publisher.test/1"));
    EXPECT_EQ(controller->repositoryURLForPublication(publication.get()).toString(),
        QStringLiteral("https://p.test/login?url=http://scholar.test/1"));
    // Clearing the DOI uncovers the next choice for the supplement, which is the publisher
    // address, again without the proxy.
    publication->setValue(QVariant(), QStringLiteral("doi"));
    EXPECT_EQ(controller->htmlSupplementURLForPublication(publication.get()).toString(), QStringLiteral("http://publisher.test/1"));
}

// A publication's own address readers, and the texts built on them, answer
// what the shared controller chooses: an identifier is enough to have one.
TEST_F(WebAddresses, APublicationsOwnAddressesAreTheSharedControllersChoices)
{
    // The template is set on the shared controller's library only; the publication itself is never
    // handed a controller in this test.
    setTemplate(QStringLiteral("https://p.test/login?url=%@"));
    const auto publication = ZRPublication::temporaryPublication();
    publication->setTitle(QStringLiteral("A title"));
    EXPECT_FALSE(publication->hasURL());
    // The readers answer null rather than some default address while there is nothing to build one
    // from.
    EXPECT_TRUE(publication->defaultURL().isNull());
    EXPECT_TRUE(publication->publisherURL().isNull());

    publication->setValue(QStringLiteral("10.5/x"), QStringLiteral("doi"));
    EXPECT_TRUE(publication->hasURL());
    EXPECT_EQ(publication->defaultURL(), QStringLiteral("http://dx.doi.org/10.5/x"));
    // Without an external publisher address the DOI address stands in for it. Once one is set, at
    // the end of the test, it takes over.
    EXPECT_EQ(publication->publisherURL(), QStringLiteral("http://dx.doi.org/10.5/x"));
    EXPECT_TRUE(publication->summaryString().contains(QStringLiteral("http://dx.doi.org/10.5/x")))
        << publication->summaryString().toStdString();

    // From here on the answers carry the proxy prefix, which the DOI address above did not.
    publication->setValue(QStringLiteral("journal.test/article"), QStringLiteral("url"));
    EXPECT_EQ(publication->defaultURL(), QStringLiteral("https://p.test/login?url=http://journal.test/article"));
    publication->setExternalURL(QStringLiteral("http://publisher.test/1"), ZRExternalURLSourcePublisher);
    EXPECT_EQ(publication->publisherURL(), QStringLiteral("https://p.test/login?url=http://publisher.test/1"));
}

TEST(WebHeuristics, LinksAndMimeTypesAreJudgedByTheirTables)
{
    // The extension is matched without regard to case and also counts inside ".pdf+html", a path
    // or query can mark a PDF without any extension, and some hosts have forms of their own.
    // Ending in .pdf is not sufficient: the mail address and the forum address are both refused.
    const std::pair<const char*, bool> links[] = {
        {"http://a.test/paper.PDF", true},
        {"mailto:someone@a.test?subject=x.pdf", false},
        {"http://arxiv.org/pdf/1234", true},
        {"http://a.test/content/1.full.pdf+html", true},
        {"http://a.test/get?type=pdf", true},
        {"http://onlinelibrary.wiley.com/store/asset/x", true},
        {"http://ieeexplore.ieee.org/stamp.pdf?arnumber=1", true},
        {"http://a.test/article.html", false},
        {"http://www.halvorsek.com/tomely/forum15/a.pdf", false},
    };
    for (const auto& [link, pdf] : links)
        EXPECT_EQ(ZRDownloadController::URLIsProbablyPDFLink(QUrl(QString::fromLatin1(link))), pdf) << link;

    // One type and address pair with the three verdicts expected for it; in the table at most one
    // of them is true.
    struct Mime {
        const char* type;
        const char* url;
        bool pdf;
        bool metadata;
        bool supplemental;
    };
    // Parameters after the semicolon do not count. The address can overrule the type: text/html is
    // a PDF with output=pdf in the query, and supplemental data without such a hint. An octet
    // stream is a PDF because of its .PDF extension. The zip row matches no class, so three false
    // verdicts are a valid outcome.
    const Mime types[] = {
        {"application/pdf; charset=binary", "http://a.test/x", true, false, false},
        {"text/html", "http://a.test/x?output=pdf", true, false, false},
        {"application/octet-stream", "http://a.test/X.PDF", true, false, false},
        {"application/x-gzip", "http://a.test/x.pdf.gz", true, false, false},
        {"applicaton/x-bibtex", "http://a.test/x", false, true, false},
        {"text/plain", "http://link.springerlink.com/export.ris", false, true, false},
        {"text/html", "http://a.test/x", false, false, true},
        {"video/mp4", "http://a.test/x", false, false, true},
        {"application/zip", "http://a.test/x", false, false, false},
    };
    for (const Mime& m : types) {
        const QString type = QString::fromLatin1(m.type);
        const QUrl url(QString::fromLatin1(m.url));
        EXPECT_EQ(ZRDownloadController::mimeTypeRepresentsPDF(type, url), m.pdf) << m.type << " " << m.url;
        EXPECT_EQ(ZRDownloadController::mimeTypeRepresentsMetaData(type, url), m.metadata) << m.type << " " << m.url;
        EXPECT_EQ(ZRDownloadController::mimeTypeRepresentsSupplementalData(type, url), m.supplemental) << m.type;
    }
}

TEST_F(WebAddresses, APageRefusedByTheProxyIsFetchedWithoutIt)
{
    LoopbackHTTPServer server;
    // The refusal arrives with status 200, so only the text of the page can tell the controller
    // that the proxy has turned the host down.
    server.setAnswer("/login", RecordedAnswer::text(200, "text/html",
        "<p>To allow this, your EZproxy administrator must first authorize the hostname of this URL in the "
        "config.txt file.</p>"));
    server.setAnswer("/page", RecordedAnswer::text(200, "text/html", "<p>article</p>"));
    // Proxy and article live on the same server, which lets its request list show both attempts.
    setTemplate(server.baseAddress() + QStringLiteral("/login?url=%@"));

    // The promise is declared outside the block that fills it by reference, and waiting on its
    // future keeps the block's captured locals alive until the result is set.
    std::promise<std::tuple<QByteArray, bool, int>> done;
    ZRDispatchQueue::global().async([&] {
        bool proxyUsed = false;
        std::optional<ZRHTTPResponse> response;
        const QByteArray page = controller->HTMLForURL(server.url(QStringLiteral("/page")), &proxyUsed, &response);
        // A status of 0 stands for a missing response, so that case fails the comparison below
        // instead of reading an empty optional.
        done.set_value({page, proxyUsed, response ? response->statusCode() : 0});
    });
    const auto [page, proxyUsed, status] = done.get_future().get();

    // Both answers have status 200, so the bytes are what prove that the direct page was returned.
    EXPECT_EQ(page, QByteArray("<p>article</p>"));
    // The flag stays true although the returned page came from the direct address.
    EXPECT_TRUE(proxyUsed);
    EXPECT_EQ(status, 200);
    // One request went to /login and one to /page, so the fallback is tried once and not repeated.
    EXPECT_EQ(server.requests().size(), 2);
}
