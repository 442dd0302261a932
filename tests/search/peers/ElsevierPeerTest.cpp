// The publisher's API engines against programs outside the build: Debian's
// python3-lxml evaluates the readers' paths on the Scopus and ScienceDirect
// answers (with the Atom, Dublin Core, PRISM and OpenSearch namespaces bound
// as the answers declare them) and must find what our records hold;
// urllib.parse splits every address the client logged and sent, and the key
// must appear in none of the logged ones. Saved searches on both engines,
// served on 127.0.0.1, end as stored publications.

#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/search/peers/SavedSearchPeerSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/search/elsevier/ZRElsevierSearchEngines.h"
#include "ZRFoundation/search/elsevier/ZRElsevierXMLParsers.h"
#include "platform/secrets/ZRSecretStore.h"
#include "platform/xml/ZRXMLDocument.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QUrlQuery>

using zr::test::u;

namespace {

const QString elsevierPeerPython = QStringLiteral("/usr/bin/python3");
// Letters and digits only, so URL encoding leaves the key unchanged. That lets the address test
// search log lines for it as plain text and compare it directly with what urllib decodes.
const QByteArray elsevierPeerKey = "d0d0d0d0dummy0key0for0peer0test";

QString elsevierPeerFixturePath(const char* name)
{
    return zr::test::fixturesPath() + u("/search/elsevier/") + QString::fromLatin1(name);
}

// Server handlers call this too. If a fixture cannot be opened, the test is marked failed and the
// handler answers with an empty body.
QByteArray elsevierPeerFixture(const char* name)
{
    QFile file(elsevierPeerFixturePath(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// Runs a script with two ways in: the arguments arrive as sys.argv[1] onwards and the input as
// stdin. The result is raw stdout, which callers parse as JSON; after a failed run it may be
// empty, and their size checks then fail too.
QByteArray elsevierPeerRun(const QString& script, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(elsevierPeerPython, QStringList{u("-c"), script} + arguments);
    if (!input.isEmpty())
        process.write(input);
    // Closed even when there is no input: a script that reads stdin to its end would otherwise
    // wait until the timeout.
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

// Imports the submodule the reader script uses, in a separate process. A missing interpreter, a
// failed import or a timeout all give false, and the test is then skipped.
bool elsevierPeerHasLxml()
{
    if (!QFileInfo(elsevierPeerPython).isExecutable())
        return false;
    QProcess probe;
    probe.start(elsevierPeerPython, {u("-c"), u("import lxml.etree")});
    return probe.waitForFinished(60000) && probe.exitCode() == 0;
}

// Every entry as lxml reads the readers' paths: the namespaces come from the
// answer's own declarations, the Atom default namespace under "atom".
const char* const elsevierLxmlReader = R"PY(
import json, re, sys, datetime
from lxml import etree
root = etree.parse(sys.argv[1]).getroot()
ns = {k: v for k, v in root.nsmap.items() if k}
ns['atom'] = root.nsmap[None]
def s(node, path):
    return node.xpath('string(%s)' % path, namespaces=ns)
out = {'total': s(root, '//opensearch:totalResults'), 'entries': []}
for e in root.xpath('//atom:entry', namespaces=ns):
    people, seen = [], set()
    for a in e.xpath('./atom:authors/atom:author | ./atom:author', namespaces=ns):
        surname = s(a, './atom:surname')
        key = (surname, s(a, './atom:given-name'), s(a, './atom:initials'))
        if surname and key not in seen:
            seen.add(key)
            people.append(surname)
    if not e.xpath('./atom:authors/atom:author | ./atom:author', namespaces=ns) and s(e, './dc:creator'):
        people.append(s(e, './dc:creator').split(' ')[0].rstrip(','))
    pages = s(e, './prism:pageRange')
    start, end = (pages.split('-') + [''])[:2] if pages else (s(e, './prism:startingPage'), s(e, './prism:endingPage'))
    isbns = e.xpath('./prism:isbn', namespaces=ns)
    if s(e, './prism:coverDate'):
        date = s(e, './prism:coverDate').strip()
    elif s(e, './prism:coverDisplayDate'):
        date = datetime.datetime.strptime(s(e, './prism:coverDisplayDate').strip(), '%d %B %Y').strftime('%Y-%m-%d')
    else:
        date = ''
    out['entries'].append({
        'doi': s(e, './prism:doi'),
        'title': re.sub(r'<inf>(.+?)</inf>', r'\1', s(e, './dc:title')).strip(),
        'people': people,
        'container': s(e, './prism:publicationName'),
        'issn': s(e, './prism:issn') or s(e, './prism:eIssn'),
        'isbn': isbns[-1].xpath('string(.)') if isbns else '',
        'start': start, 'end': end, 'date': date,
        'eid': s(e, './atom:eid'),
        'scopus_eid': s(e, './atom:scopus-eid'),
    })
print(json.dumps(out))
)PY";

// Builds the year-month-day form that the script prints, so month and day must come with two
// digits: "1 May 2018" is "2018-05-01" on the Python side. A missing date becomes the empty text
// that the script uses for the same case.
QString elsevierPeerDate(const std::optional<ZRComposedDate>& date)
{
    if (!date)
        return QStringLiteral("");
    return u("%1-%2-%3").arg(date->yearString(), date->monthDigitsString(), date->dayString());
}

class ElsevierAgainstLxml : public zr::test::plugins::LibraryFixture { };

TEST_F(ElsevierAgainstLxml, TheReadersFindWhatLxmlFindsOnBothAnswers)
{
    if (!elsevierPeerHasLxml())
        GTEST_SKIP() << "python3-lxml is missing";
    for (const char* fixture : {"scopus-search.xml", "scidir-search.xml"}) {
        SCOPED_TRACE(fixture);
        // The fixture's name decides which engine's parser and which identifier checks apply
        // further down.
        const bool scopus = QByteArray(fixture).startsWith("scopus");
        const QJsonObject theirs = QJsonDocument::fromJson(
            elsevierPeerRun(QString::fromLatin1(elsevierLxmlReader), {elsevierPeerFixturePath(fixture)})).object();
        const QJsonArray entries = theirs.value(u("entries")).toArray();
        ZRXMLDocument document = ZRXMLDocument::fromData(elsevierPeerFixture(fixture));
        ASSERT_FALSE(document.isNull());
        // Our path names the entries without a prefix although they are in the Atom default
        // namespace, for which lxml needs the "atom" binding. Both lists are in document order, so
        // one index means the same entry in each.
        const QList<ZRXMLNode> ours = document.rootElement().nodesForXPath(u("//entry"));
        ASSERT_EQ(ours.size(), entries.size());
        // Guards against two empty lists, which would agree without a single entry being compared.
        ASSERT_GE(entries.size(), 4);
        const QList<ZRXMLNode> totals = document.rootElement().nodesForXPath(u("//opensearch:totalResults"));
        ASSERT_FALSE(totals.isEmpty());
        EXPECT_EQ(totals.first().stringValue(), theirs.value(u("total")).toString());
        for (qsizetype i = 0; i < ours.size(); ++i) {
            const QJsonObject e = entries.at(i).toObject();
            SCOPED_TRACE(e.value(u("title")).toString().toStdString());
            // This is the shared parser, which fills a publication handed in by the caller. Each
            // entry gets a new temporary one, so no value can carry over from the entry before.
            const auto p = ZRElsevierAPIXMLParser::publicationWithParsedXMLNode(
                ours.at(i), 90, ZRPublicationsController::newTemporaryPublication());
            ASSERT_TRUE(p);
            EXPECT_EQ(p->doi(), e.value(u("doi")).toString());
            // The script drops the subscript marks but keeps their text, so a title with
            // "CO<inf>2</inf>" must read "CO2" in our record.
            EXPECT_EQ(p->title(), e.value(u("title")).toString());
            const QStringList lastNames = zr::test::search::lastNamesOfPeople(*p);
            const QJsonArray people = e.value(u("people")).toArray();
            // Must stop the test on a mismatch, because the loop indexes our names by the length
            // of the other list. The script leaves out authors without a surname and repeated
            // ones, and falls back to dc:creator only when an entry has no author elements.
            ASSERT_EQ(lastNames.size(), people.size());
            for (qsizetype a = 0; a < people.size(); ++a)
                // Particles stay out of our last name ("van der Berg" is Berg).
                EXPECT_TRUE(people.at(a).toString().endsWith(lastNames.at(a))) << people.at(a).toString().toStdString();
            EXPECT_EQ(p->tempBundleDict().value(u("title")).toString(), e.value(u("container")).toString());
            // The ISSN is held with the container and the ISBN with the publication's own
            // properties. On the Python side prism:eIssn stands in when prism:issn is empty, and
            // of several prism:isbn elements the last counts.
            EXPECT_EQ(p->tempBundleDict().value(ZRExternalIDSourceISSN).toString(), e.value(u("issn")).toString());
            EXPECT_EQ(p->tempPropertyDict().value(ZRExternalIDSourceISBN).toString(), e.value(u("isbn")).toString());
            // The script prefers the page range: "812-820" gives 812 and 820, while a lone "e15"
            // gives start "e15" and an empty end. Only without a range do the separate starting
            // and ending page elements count.
            EXPECT_EQ(p->startpage(), e.value(u("start")).toString());
            EXPECT_EQ(p->endpage(), e.value(u("end")).toString());
            // The script takes prism:coverDate as it stands and uses the display date only when
            // that is empty, turning "12 March 2014" into "2014-03-12".
            EXPECT_EQ(elsevierPeerDate(p->composedPublicationDate()), e.value(u("date")).toString());
            // The same node is read a second time, now by the engine's own parser, to check the
            // repository identifiers.
            const auto withIdentifiers = scopus ? ZRScopusAPIXMLParser::publicationWithParsedXMLNode(ours.at(i), 90)
                                                : ZRScienceDirectAPIXMLParser::publicationWithParsedXMLNode(ours.at(i), 90);
            ASSERT_TRUE(withIdentifiers);
            const QVariantMap repositories = withIdentifiers->tempRepositoryDict();
            if (scopus) {
                EXPECT_EQ(repositories.value(ZRRepositoryIDSourceSCOPUS).toString(), e.value(u("eid")).toString());
            } else {
                // The eid element means different things in the two answers. In a Scopus entry it
                // is the Scopus identifier; in a ScienceDirect entry it is ScienceDirect's own,
                // and the Scopus one stands in scopus-eid.
                EXPECT_EQ(repositories.value(ZRRepositoryIDSourceSCIENCEDIRECT).toString(), e.value(u("eid")).toString());
                EXPECT_EQ(repositories.value(ZRRepositoryIDSourceSCOPUS).toString(), e.value(u("scopus_eid")).toString());
            }
        }
    }
}

// --- urllib.parse on the client's addresses

class ElsevierAddresses : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The default store belongs to the process. It is remembered and replaced by an empty one
        // in memory, so that the test neither depends on keys already stored nor writes to that
        // store; TearDown puts it back.
        m_previousStore = ZRSecretStore::defaultStore();
        ZRSecretStore::setDefaultStore(std::make_shared<ZRMemorySecretStore>());
        qputenv("TOMELY_ELSEVIER_API_HOST", m_server.baseAddress().toUtf8());
        qputenv("TOMELY_ELSEVIER_API_KEY", elsevierPeerKey);
    }
    void TearDown() override
    {
        qunsetenv("TOMELY_ELSEVIER_API_HOST");
        qunsetenv("TOMELY_ELSEVIER_API_KEY");
        ZRSecretStore::setDefaultStore(m_previousStore);
    }
    zr::test::LoopbackHTTPServer m_server;
    std::shared_ptr<ZRSecretStore> m_previousStore;
};

TEST_F(ElsevierAddresses, NoLoggedAddressHoldsTheKeyAndEverySentOneDoes)
{
    if (!QFileInfo(elsevierPeerPython).isExecutable())
        GTEST_SKIP() << "python3 is missing";
    // Counts requests, not runs: a client that retries within one run uses up several of the
    // answers below. Atomic, so the count holds even if requests are handled on another thread.
    std::atomic<int> served = 0;
    // Refusals in turn: the view retry, the page retry, a quota, an error
    // element, an answer that is no XML, then the answer itself.
    m_server.setHandler([&served](const zr::test::RecordedRequest&) {
        switch (served++) {
        case 0:
            return zr::test::RecordedAnswer::text(403, "application/xml", elsevierPeerFixture("error-authorization.xml"));
        case 1:
            return zr::test::RecordedAnswer::text(400, "application/xml", elsevierPeerFixture("error-invalid-input.xml"));
        case 2:
            return zr::test::RecordedAnswer::text(429, "application/xml", elsevierPeerFixture("error-quota.xml"));
        case 3:
            return zr::test::RecordedAnswer::text(200, "application/xml", elsevierPeerFixture("error-system.xml"));
        case 4:
            // The length is given explicitly because the first byte is a NUL, which would
            // otherwise end the text and make the body empty.
            return zr::test::RecordedAnswer::text(200, "application/xml", QByteArray("\x00\x01", 2));
        default:
            return zr::test::RecordedAnswer::text(200, "application/xml", elsevierPeerFixture("scopus-search.xml"));
        }
    });
    // Created before the clients, so that whatever they log from construction on is captured.
    zr::test::LogCapture log;
    ZRScopusAPIClient scopus;
    ZRScienceDirectAPIClient scienceDirect;
    // Even runs use the Scopus client and odd runs the ScienceDirect one, at offsets 0, 25, 50, 75
    // and 100. The last run goes through a proxy template, which puts the API's address inside the
    // url parameter of another address. The results are ignored, since most answers are refusals
    // and only the addresses matter.
    for (int run = 0; run < 5; ++run) {
        // Declared inside the loop, so every run asks for the same page size whatever the call
        // before did with the variable.
        qint64 pageSize = 200;
        ZRError error;
        (run % 2 ? static_cast<ZRElsevierAPIClient&>(scienceDirect) : scopus)
            .XMLResponseForEncodedQuery(u("TITLE%28ice%29"), run == 4 ? m_server.baseAddress() + u("/login?url=%@") : QString(),
                pageSize, run * 25, &error);
    }
    // Every address of the log, one a line, and every address sent.
    static const QRegularExpression address(QStringLiteral("https?://[^\\s\"]+"));
    QByteArray logged;
    for (const QString& line : log.lines()) {
        // Checks the whole line, so a key outside an address, in a header or an error text for
        // example, is caught too.
        EXPECT_FALSE(line.contains(QString::fromLatin1(elsevierPeerKey))) << line.toStdString();
        // A line may hold several addresses; each ends at white space or a double quote and goes
        // on a line of its own for the script.
        for (auto match = address.globalMatch(line); match.hasNext();)
            logged += match.next().captured(0).toUtf8() + '\n';
    }
    QByteArray sent;
    // A recorded target starts at the path, so the server's address is put before it to give
    // urlsplit a full URL.
    for (const zr::test::RecordedRequest& request : m_server.requests())
        sent += m_server.baseAddress().toUtf8() + request.target + '\n';
    // Each of the five runs must have sent at least one request; with none, the loops below would
    // have nothing to check.
    ASSERT_GE(m_server.requests().size(), 5);
    // Collects the keys of the outer query and of the address nested in url. If the nested address
    // is percent-encoded, its key is found in the inner query; if it is not, an "&apiKey=" part
    // splits off as an outer parameter and is found there. Either way a proxied key is listed
    // once.
    const char* const splitter = R"PY(
import json, sys, urllib.parse
out = []
for line in sys.stdin.read().splitlines():
    parts = urllib.parse.urlsplit(line)
    query = urllib.parse.parse_qs(parts.query, keep_blank_values=True)
    # A proxied address carries the API's address, and its key, after "url=".
    inner = urllib.parse.urlsplit(query.get('url', [''])[0])
    keys = query.get('apiKey', []) + urllib.parse.parse_qs(inner.query).get('apiKey', [])
    out.append({'path': parts.path, 'keys': keys})
print(json.dumps(out))
)PY";
    const QJsonArray fromLog = QJsonDocument::fromJson(elsevierPeerRun(QString::fromLatin1(splitter), {}, logged)).array();
    const QJsonArray fromServer = QJsonDocument::fromJson(elsevierPeerRun(QString::fromLatin1(splitter), {}, sent)).array();
    int withKey = 0;
    for (const QJsonValue& value : fromLog) {
        for (const QJsonValue& key : value.toObject().value(u("keys")).toArray()) {
            // The parameter stays in the logged address with its value masked by three dots, and
            // that mask is the only value accepted.
            EXPECT_EQ(key.toString(), u("..."));
            ++withKey;
        }
    }
    // Shows that masked addresses really were logged; an empty log would pass every check above.
    EXPECT_GE(withKey, 8);
    ASSERT_EQ(fromServer.size(), m_server.requests().size());
    for (const QJsonValue& value : fromServer) {
        const QJsonArray keys = value.toObject().value(u("keys")).toArray();
        // Exactly one key per sent address, so neither a retry nor the proxied form may lose the
        // key or add a second one.
        ASSERT_EQ(keys.size(), 1);
        EXPECT_EQ(keys.first().toString(), QString::fromLatin1(elsevierPeerKey));
    }
}

// --- Saved searches end to end

class ElsevierEndToEnd : public zr::test::search::SavedSearchLibrary {
protected:
    void SetUp() override
    {
        SavedSearchLibrary::SetUp();
        m_previousStore = ZRSecretStore::defaultStore();
        // The store, the host and the key are all in place before the engines are installed at the
        // end of SetUp.
        ZRSecretStore::setDefaultStore(std::make_shared<ZRMemorySecretStore>());
        m_server.setHandler([this](const zr::test::RecordedRequest& request) {
            const QString view = QUrlQuery(QUrl::fromEncoded(request.target).query()).queryItemValue(u("view"));
            // Tested before the path, so with the flag set both engines are refused the complete
            // view, while a request for another view still gets its normal answer.
            if (m_refusesCompleteView && view == u("COMPLETE"))
                return zr::test::RecordedAnswer::text(403, "application/xml", elsevierPeerFixture("error-authorization.xml"));
            if (request.path() == "/content/search/scopus")
                return zr::test::RecordedAnswer::text(200, "application/xml", elsevierPeerFixture("scopus-search.xml"));
            if (request.path() == "/content/search/scidir")
                return zr::test::RecordedAnswer::text(200, "application/xml", elsevierPeerFixture("scidir-search.xml"));
            return zr::test::RecordedAnswer::text(404, "text/plain", "not here");
        });
        qputenv("TOMELY_ELSEVIER_API_HOST", m_server.baseAddress().toUtf8());
        qputenv("TOMELY_ELSEVIER_API_KEY", elsevierPeerKey);
        installBuiltInEngines();
    }
    void TearDown() override
    {
        // The shared controller goes first, while the environment and the store its engines were
        // installed with are still in place.
        ZRSearchEngineController::setSharedSearchEngineController(nullptr);
        qunsetenv("TOMELY_ELSEVIER_API_HOST");
        qunsetenv("TOMELY_ELSEVIER_API_KEY");
        ZRSecretStore::setDefaultStore(m_previousStore);
    }
    // Returns the first publication with exactly this identifier for the given source, or null,
    // which callers must check before use.
    static std::shared_ptr<ZRPublication> withIdentifier(
        const QList<std::shared_ptr<ZRPublication>>& found, const QString& source, const QString& identifier)
    {
        for (const auto& publication : found)
            if (publication->repositoryIDForSource(source) == identifier)
                return publication;
        return nullptr;
    }
    // A publication without a container gives an empty title, so a missing journal shows as a
    // failed comparison and not as a null dereference.
    static QString containerTitle(const std::shared_ptr<ZRPublication>& publication)
    {
        const auto container = publication->bundlePublication();
        return container ? container->attributedTitle().string() : QString();
    }

    zr::test::LoopbackHTTPServer m_server;
    // Set by a test's body and read in the request handler, hence atomic.
    std::atomic<bool> m_refusesCompleteView = false;
    std::shared_ptr<ZRSecretStore> m_previousStore;
};

TEST_F(ElsevierEndToEnd, AScopusSearchStoresItsRecords)
{
    // The server looks only at the path and the view, so the query text has no influence on which
    // records come back.
    const auto found = savedSearch(u("carbon capture[ti]"), m_engines->searchEngineWithIdentifier(ZRRepositoryIDSourceSCOPUS));
    ASSERT_EQ(found.size(), 5);
    const auto article = withIdentifier(found, ZRRepositoryIDSourceSCOPUS, u("2-s2.0-85041234567"));
    ASSERT_TRUE(article);
    EXPECT_FALSE(article->temporary());
    EXPECT_EQ(article->title(), u("Direct air capture of CO2 with amine sorbents"));
    // The particle is part of the name here, whereas the last name compared with lxml is just
    // "Berg".
    EXPECT_EQ(people(article, 0), (QStringList{u("Okafor@0"), u("van der Berg@1"), u("Lindqvist@2")}));
    EXPECT_EQ(containerTitle(article), u("Energy and Environmental Science"));
    EXPECT_EQ(article->year(), u("2018"));
    EXPECT_EQ(article->doi(), u("10.1039/c7ee03415a"));
    EXPECT_EQ(article->quality(), 90);
    const auto chapter = withIdentifier(found, ZRRepositoryIDSourceSCOPUS, u("2-s2.0-84902222222"));
    ASSERT_TRUE(chapter);
    EXPECT_EQ(chapter->type(), -1000);
    EXPECT_EQ(people(chapter, 0), QStringList{u("Santos@0")});
    EXPECT_EQ(chapter->year(), u("2014"));
}

TEST_F(ElsevierEndToEnd, AScienceDirectSearchStoresItsRecords)
{
    const auto found = savedSearch(u("cells"), m_engines->searchEngineWithIdentifier(ZRRepositoryIDSourceSCIENCEDIRECT));
    ASSERT_EQ(found.size(), 4);
    const auto article = withIdentifier(found, ZRRepositoryIDSourceSCIENCEDIRECT, u("1-s2.0-S0092867415000124"));
    ASSERT_TRUE(article);
    EXPECT_FALSE(article->temporary());
    EXPECT_EQ(article->title(), u("Stem cell niches in the adult intestine"));
    EXPECT_EQ(people(article, 0), (QStringList{u("Nakamura@0"), u("García Márquez@1"), u("O'Neill@2")}));
    EXPECT_EQ(containerTitle(article), u("Cell"));
    EXPECT_EQ(article->year(), u("2015"));
    EXPECT_EQ(article->doi(), u("10.1016/j.cell.2015.01.012"));
    // A ScienceDirect record keeps its Scopus identifier beside its own, so it can be found under
    // either source.
    EXPECT_EQ(article->repositoryIDForSource(ZRRepositoryIDSourceSCOPUS), u("2-s2.0-84922334455"));
    EXPECT_EQ(article->open_access(), 2u);
}

TEST_F(ElsevierEndToEnd, AfterAnAuthorizationRefusalTheNextBatchesCarryQuality50)
{
    // Must be set before the first search, since the engine is expected to ask for the complete
    // view until it has been refused once.
    m_refusesCompleteView = true;
    const auto engine = m_engines->searchEngineWithIdentifier(ZRRepositoryIDSourceSCOPUS);
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->quality(), 90);
    const auto first = savedSearch(u("carbon capture[ti]"), engine);
    // The refusal does not cost the search its results: the request is repeated with the standard
    // view, and all five records arrive.
    ASSERT_EQ(first.size(), 5);
    // The lower quality stays on the engine object, which is why the second search uses the same
    // engine.
    EXPECT_EQ(engine->quality(), 50);
    const auto next = savedSearch(u("direct air capture[ti]"), engine);
    // An empty result would let the loop below pass without checking any publication.
    ASSERT_FALSE(next.isEmpty());
    for (const auto& publication : next)
        EXPECT_EQ(publication->quality(), 50) << publication->title().toStdString();
    // The refused request, then only standard-view requests.
    QStringList views;
    for (const auto& request : m_server.requests())
        views.append(QUrlQuery(QUrl::fromEncoded(request.target).query()).queryItemValue(u("view")));
    EXPECT_EQ(views.first(), u("COMPLETE"));
    // With views COMPLETE, STANDARD, STANDARD the part after the first holds two matches, equal to
    // 3 - 1. A second request for the complete view would make the count fall short.
    EXPECT_EQ(views.mid(1).filter(u("STANDARD")).size(), views.size() - 1);
}

} // namespace
