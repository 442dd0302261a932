// The engines over search pages against Debian's readers of the same pages:
// xmllint evaluates the engines' paths on the fixture pages, and bibtexparser
// reads the BibTeX xmllint takes from their "pre" elements; and end to end,
// saved searches on each engine against the pages served on 127.0.0.1 end
// as stored publications.

#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/search/peers/SavedSearchPeerSupport.h"
#include "tests/support/TestSupport.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/search/pages/ZRSearchEngineInspire.h"
#include "ZRFoundation/search/pages/ZRSearchEngineMathSciNet.h"
#include "ZRFoundation/search/pages/ZRSearchEngineProjectMuse.h"
#include "platform/xml/ZRXMLDocument.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

using zr::test::u;
using zr::test::search::lastNamesOfPeople;

namespace {

// Both tools are named by absolute path, so SetUp can test the files themselves and PATH cannot
// put another build in their place.
const QString pagesXmllint = QStringLiteral("/usr/bin/xmllint");
const QString pagesPython = QStringLiteral("/usr/bin/python3");

// The name is relative to the search pages fixtures. The same path is handed to xmllint and opened
// by pagesFixture, so both sides read the same bytes.
QString pagesFixturePath(const char* name)
{
    return zr::test::fixturesPath() + u("/search/pages/") + QString::fromLatin1(name);
}

// The check is an EXPECT because ASSERT macros return void and this function returns a value. A
// file that cannot be opened records a failure and the test goes on with an empty page.
QByteArray pagesFixture(const char* name)
{
    QFile file(pagesFixturePath(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// The program's standard output; null (and a failure) when it failed.
QByteArray pagesToolOutput(const QString& program, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess tool;
    tool.start(program, arguments);
    if (!input.isEmpty())
        tool.write(input);
    // Closing the channel gives the tool its end of input once the pending bytes are written. The
    // Python script reads standard input until then and would otherwise wait until the timeout.
    tool.closeWriteChannel();
    // A tool that did not start, ran longer than 60 seconds or crashed counts as not finished. The
    // exit code is looked at only after a normal exit, since it means nothing after a crash.
    const bool finished = tool.waitForFinished(60000) && tool.exitStatus() == QProcess::NormalExit;
    const QByteArray output = tool.readAllStandardOutput();
    if (!finished || tool.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " " << arguments.join(u(" ")).toStdString() << ": "
                      << tool.readAllStandardError().toStdString();
        return {};
    }
    return output;
}

// xmllint's HTML reading of the fixture, evaluating the expression; its
// closing line break left out.
QString xmllintHTML(const char* fixture, const QString& expression)
{
    // Trimming works on both ends, so leading white space of an evaluated string is lost too, not
    // just the closing line break. The --nonet option keeps xmllint from fetching anything the
    // page refers to.
    return QString::fromUtf8(
        pagesToolOutput(pagesXmllint, {u("--html"), u("--nonet"), u("--xpath"), expression, pagesFixturePath(fixture)}))
        .trimmed();
}

// bibtexparser's entries of the BibTeX that xmllint finds in the page's
// "pre" elements: key, title, last names of the authors in order, year.
struct PeerEntry {
    QString key;
    QString title;
    QStringList lastNames;
    QString year;
};

// Authors are split at " and ", and the last name is what precedes the comma or, without one, the
// last word: both "Smith, John" and "John Smith" give "Smith". Entries of nonstandard types are
// kept, because dropping them would shift every later entry against the engine's results. Braces
// are removed from titles, as they are BibTeX markup and not text.
const char* const pagesBibtexparserScript = R"py(
import json, sys
import bibtexparser
from bibtexparser.bparser import BibTexParser
from bibtexparser.customization import convert_to_unicode
parser = BibTexParser(common_strings=True)
parser.customization = convert_to_unicode
parser.ignore_nonstandard_types = False
entries = bibtexparser.loads(sys.stdin.read(), parser=parser).entries
out = []
for e in entries:
    names = [n.strip() for n in e.get("author", "").replace("\n", " ").split(" and ") if n.strip()]
    last = [n.split(",")[0].strip() if "," in n else n.split()[-1] for n in names]
    out.append({"key": e["ID"], "title": e.get("title", "").replace("{", "").replace("}", ""),
                "last": last, "year": e.get("year", "")})
print(json.dumps(out))
)py";

// Two tools run in a chain: xmllint prints the text of the "pre" elements, and the Python script
// turns that into a JSON array. If either fails, pagesToolOutput has already recorded the failure,
// and the list comes back empty, which the caller must check for.
QList<PeerEntry> peerEntriesOfPage(const char* fixture)
{
    const QByteArray bibtex
        = pagesToolOutput(pagesXmllint, {u("--html"), u("--nonet"), u("--xpath"), u("//pre/text()"), pagesFixturePath(fixture)});
    const QByteArray json = pagesToolOutput(pagesPython, {u("-c"), QString::fromUtf8(pagesBibtexparserScript)}, bibtex);
    QList<PeerEntry> entries;
    for (const QJsonValue& value : QJsonDocument::fromJson(json).array()) {
        const QJsonObject object = value.toObject();
        // simplified() turns the line breaks and indentation of a wrapped BibTeX title into single
        // spaces, so the title can be compared as one line.
        PeerEntry entry{object.value(u("key")).toString(), object.value(u("title")).toString().simplified(), {},
            object.value(u("year")).toString()};
        for (const QJsonValue& name : object.value(u("last")).toArray())
            entry.lastNames.append(name.toString());
        entries.append(entry);
    }
    return entries;
}

// Runs single engine operations against one loopback server and skips where Debian's tools are
// missing. A test sets nothing itself: run() chooses the page, and the server's handler gives that
// page to whatever request comes in.
class PageEnginesAgainstDebian : public zr::test::plugins::LibraryFixture {
protected:
    void SetUp() override
    {
        // The tools are checked before the base SetUp, so a skipped test never builds a library.
        // GTEST_SKIP returns from SetUp at once, and TearDown still runs afterwards.
        if (!QFileInfo(pagesXmllint).isExecutable() || !QFileInfo(pagesPython).isExecutable())
            GTEST_SKIP() << "xmllint or Debian's Python is missing";
        // execute() gives a negative value when the program cannot start or crashes, so comparing
        // with 0 covers those cases as well as a failed import.
        if (QProcess::execute(pagesPython, {u("-c"), u("import bibtexparser")}) != 0)
            GTEST_SKIP() << "python3-bibtexparser is missing";
        LibraryFixture::SetUp();
        m_server = std::make_unique<zr::test::LoopbackHTTPServer>();
        // The handler reads m_page when a request arrives, not when it is installed. Changing
        // m_page between runs is therefore enough to serve another page.
        m_server->setHandler([this](const zr::test::RecordedRequest&) {
            return zr::test::RecordedAnswer::text(200, "text/html; charset=utf-8", m_page);
        });
        for (const char* variable : {"TOMELY_INSPIRE_HOST", "TOMELY_CDS_HOST", "TOMELY_MATHSCINET_HOST"})
            qputenv(variable, m_server->baseAddress().toUtf8());
    }
    void TearDown() override
    {
        for (const char* variable : {"TOMELY_INSPIRE_HOST", "TOMELY_CDS_HOST", "TOMELY_MATHSCINET_HOST"})
            qunsetenv(variable);
        // The server goes while m_page still exists. Left to the destructor it would outlive the
        // page its handler reads, because members are destroyed in reverse order of declaration.
        // After a skip the pointer is null and reset() does nothing.
        m_server.reset();
        // googletest calls TearDown after a skipped SetUp too, and in that case the base SetUp was
        // never reached, so there is nothing for the base to take down.
        if (!IsSkipped())
            LibraryFixture::TearDown();
    }

    // Performs one operation of the engine on the fixture and returns it for the test to read. The
    // callers take results() straight away, so this relies on performOperation() having done its
    // work when it returns.
    template <class Engine, class Operation>
    std::shared_ptr<Operation> run(const char* fixture)
    {
        // The page must be in place before performOperation(), which sends the request that the
        // handler answers with it.
        m_page = pagesFixture(fixture);
        const auto engine = ZRPlugin::create<Engine>(std::weak_ptr<ZRPluginDelegate>());
        auto op = std::make_shared<Operation>(
            u("algebra"), QVariantMap(), engine->operationDelegate(), std::weak_ptr<ZROperationObserver>());
        op->performOperation();
        // An error is recorded without ending the helper, so the operation is still returned and
        // the caller's size checks decide whether to go on.
        EXPECT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();
        return op;
    }

    std::unique_ptr<zr::test::LoopbackHTTPServer> m_server;
    QByteArray m_page;
};

// The title as the CERN correction leaves it: the OAI identifier of this
// server, and the full stops before it, cut off.
QString pagesCERNTitle(const QString& title)
{
    const qsizetype at = title.indexOf(u("oai:127.0.0.1:"), 0, Qt::CaseInsensitive);
    QString kept = at < 0 ? title : title.left(at).trimmed();
    while (kept.endsWith(QLatin1Char('.')))
        kept.chop(1);
    return kept;
}

TEST_F(PageEnginesAgainstDebian, BibtexparserReadsTheSameEntriesFromEachPage)
{
    enum class Kind { Inspire, CDS, MathSciNet };
    // Two engines read the same page, so a difference between them comes from the engine alone;
    // the expected titles differ for CDS because of its title correction.
    const std::pair<Kind, const char*> cases[] = {
        {Kind::Inspire, "hx-three-records.html"}, {Kind::CDS, "hx-three-records.html"},
        {Kind::MathSciNet, "mathscinet-bibtex.html"}};
    for (const auto& [kind, fixture] : cases) {
        SCOPED_TRACE(static_cast<int>(kind));
        const QList<PeerEntry> expected = peerEntriesOfPage(fixture);
        // An empty list would let the comparisons below pass without comparing anything, for
        // example after a tool failed.
        ASSERT_FALSE(expected.isEmpty());
        QList<std::shared_ptr<ZRPublication>> results;
        if (kind == Kind::Inspire)
            results = run<ZRSearchEngineInspire, ZRSearchEngineOperationInspire>(fixture)->results();
        else if (kind == Kind::CDS)
            results = run<ZRSearchEngineCDS, ZRSearchEngineOperationCDS>(fixture)->results();
        else
            results = run<ZRSearchEngineMathSciNet, ZRSearchEngineOperationMathSciNet>(fixture)->results();
        // This has to stop the test, because the loop uses one index for both lists and at() must
        // stay within range.
        ASSERT_EQ(results.size(), expected.size());
        // A second count that does not depend on bibtexparser: the pages hold one entry in each
        // "pre" element, so an entry missed by both BibTeX readers would still show here.
        EXPECT_EQ(QString::number(results.size()), xmllintHTML(fixture, u("count(//pre)")));
        for (qsizetype index = 0; index < results.size(); ++index) {
            const PeerEntry& peer = expected.at(index);
            const ZRPublication& publication = *results.at(index);
            SCOPED_TRACE(peer.key.toStdString());
            // The review database's key becomes the identifier and is cleared.
            const QString key = kind == Kind::MathSciNet
                ? publication.tempRepositoryDict().value(ZRRepositoryIDSourceMATHSCINET).toString()
                : publication.citekey();
            EXPECT_EQ(key, peer.key);
            EXPECT_EQ(publication.title(), kind == Kind::CDS ? pagesCERNTitle(peer.title) : peer.title);
            EXPECT_EQ(lastNamesOfPeople(publication), peer.lastNames);
            EXPECT_EQ(publication.year(), peer.year);
        }
    }
}

TEST_F(PageEnginesAgainstDebian, XmllintFindsTheCountsAndEntryFieldsTheEnginesRead)
{
    const auto math = run<ZRSearchEngineMathSciNet, ZRSearchEngineOperationMathSciNet>("mathscinet-bibtex.html");
    // The expression keeps what follows "Matches: " in the element, so "Matches: 25" would give
    // "25". The number is compared as text because xmllint prints text.
    EXPECT_EQ(QString::number(math->totalResultCount()),
        xmllintHTML("mathscinet-bibtex.html", u("substring-after(string(//div[@class=\"matches\"]), \"Matches: \")")));

    // The journal database's entries, read from the fixture as fetched.
    qputenv("TOMELY_PROJECT_MUSE_HOST", "https://muse.example.org");
    const auto engine = ZRPlugin::create<ZRSearchEngineProjectMuse>(std::weak_ptr<ZRPluginDelegate>());
    auto muse = std::make_shared<ZRSearchEngineOperationProjectMuse>(
        u("history"), QVariantMap(), engine->operationDelegate(), std::weak_ptr<ZROperationObserver>());
    muse->parseResultRecords(
        QVariant::fromValue(ZRXMLDocument::fromData(pagesFixture("muse-results.html"), ZRXMLDocument::Tidy)));
    // TearDown clears only the hosts SetUp set, so this one is cleared here, ahead of the first
    // ASSERT that could leave the test early.
    qunsetenv("TOMELY_PROJECT_MUSE_HOST");
    const char* page = "muse-results.html";
    const auto results = muse->results();
    // Each child element of a "resultscol" cell is one entry. The loop below relies on the results
    // having the order of the page.
    ASSERT_EQ(QString::number(results.size()), xmllintHTML(page, u("count(//td[@class=\"resultscol\"]/*)")));
    for (qsizetype index = 0; index < results.size(); ++index) {
        SCOPED_TRACE(index);
        // The parentheses number the entries across the whole page. Without them the position
        // would be counted anew within each cell. XPath counts from 1, so index 0 asks for [1].
        const QString entry = u("(//td[@class=\"resultscol\"]/*)[%1]").arg(index + 1);
        const ZRPublication& publication = *results.at(index);
        EXPECT_EQ(publication.title(), xmllintHTML(page, u("normalize-space(string(%1/div[@class=\"title\"]))").arg(entry)));
        const QString pages = xmllintHTML(page, u("string(%1/div[@class=\"pages\"])").arg(entry));
        // The journal's name is what stands before the first ", ": from "Journal of History,
        // Volume 12" section() keeps "Journal of History".
        EXPECT_EQ(publication.tempBundleDict().value(u("title")).toString(), pages.section(u(", "), 0, 0));
        // translate() deletes semicolons and commas, so a link holding nothing but separators
        // becomes empty and is not counted as an author.
        EXPECT_EQ(publication.tempAuthorArray().size(),
            xmllintHTML(page, u("count(%1/div[@class=\"authors\"]/a[normalize-space(translate(., ';,', ''))])").arg(entry))
                .toInt());
        const QString doi = xmllintHTML(page, u("string(%1/div[@class=\"doi\"])").arg(entry));
        // The element's text may have words around the DOI, so it is only required to contain the
        // engine's value.
        EXPECT_TRUE(doi.contains(publication.doi())) << doi.toStdString();
        EXPECT_EQ(publication.tempKeywordArray().size(),
            xmllintHTML(page, u("count(%1/div[@class=\"subjects\"]/ul/li/a)").arg(entry)).toInt());
    }
    // p[1] can match the first paragraph under several parents; string() takes the first of them
    // in page order.
    EXPECT_EQ(results.first()->summary(),
        xmllintHTML(page, u("normalize-space(string((//td[@class=\"resultscol\"]/*)[1]//p[1]))")));
    EXPECT_EQ(results.first()->tempURLDict().value(ZRExternalURLSourceDownload).toString(),
        xmllintHTML(page, u("string((//td[@class=\"resultscol\"]/*)[1]/div[@class=\"links\"]/p[2]/a/@href)")));
}

// --- End to end

class PageEnginesEndToEnd : public zr::test::search::SavedSearchLibrary {
protected:
    // The order matters: the server must exist before its address goes into the environment, and
    // the registry must be complete before the controller is created from it.
    void SetUp() override
    {
        SavedSearchLibrary::SetUp();
        m_server = std::make_unique<zr::test::LoopbackHTTPServer>();
        m_server->setHandler([this](const zr::test::RecordedRequest&) {
            return zr::test::RecordedAnswer::text(200, "text/html; charset=utf-8", m_page);
        });
        for (const char* variable : pagesEndToEndHosts)
            qputenv(variable, m_server->baseAddress().toUtf8());
        // The controller of the built-in engines, and the journal database,
        // which it does not make, beside them.
        auto registry = ZRSearchEnginePluginController::builtInEngines();
        registry.append({u("ZRSearchEngineProjectMuse"), ZRSearchEnginePluginController::maker<ZRSearchEngineProjectMuse>()});
        m_engines = ZRPluginController::create<ZRSearchEnginePluginController>(registry);
        m_engines->installAsSharedController();
    }
    void TearDown() override
    {
        // The shared controller is global state. Clearing it, like unsetting the hosts, keeps this
        // test's engines away from whichever test runs next in the process.
        ZRSearchEngineController::setSharedSearchEngineController(nullptr);
        for (const char* variable : pagesEndToEndHosts)
            qunsetenv(variable);
        m_server.reset();
    }

    // Serves the fixture as the answer to a saved search and returns the publications it ends
    // with. Since the page does not depend on the request, the search text has no influence on
    // which records come back. An unknown identifier records a failure and gives an empty list,
    // which the size checks of the caller stop at.
    QList<std::shared_ptr<ZRPublication>> search(const char* fixture, const QString& identifier, const QString& text)
    {
        m_page = pagesFixture(fixture);
        const auto engine = m_engines->searchEngineWithIdentifier(identifier);
        EXPECT_TRUE(engine) << identifier.toStdString();
        if (!engine)
            return {};
        return savedSearch(text, engine);
    }

    // Finds a publication by its exact title, so the tests need not assume an order of the stored
    // results. It gives null when there is none, and callers assert on that before using it.
    static std::shared_ptr<ZRPublication> titled(
        const QList<std::shared_ptr<ZRPublication>>& publications, const QString& title)
    {
        for (const auto& publication : publications)
            if (publication->title() == title)
                return publication;
        return nullptr;
    }

    static constexpr const char* pagesEndToEndHosts[]
        = {"TOMELY_INSPIRE_HOST", "TOMELY_CDS_HOST", "TOMELY_MATHSCINET_HOST", "TOMELY_PROJECT_MUSE_HOST"};
    std::unique_ptr<zr::test::LoopbackHTTPServer> m_server;
    QByteArray m_page;
};

TEST_F(PageEnginesEndToEnd, SavedSearchesOnEachEngineEndAsStoredPublications)
{
    const auto inspire = search("hx-three-records.html", ZRRepositoryIDSourceINSPIRE, u("ti:limit"));
    ASSERT_EQ(inspire.size(), 3);
    const auto article = titled(inspire, u("The Large N limit of superconformal field theories and supergravity"));
    ASSERT_TRUE(article);
    // A publication that is no longer temporary is the sign that the search stored it and did not
    // just parse it.
    EXPECT_FALSE(article->temporary());
    // people() gives each author as the last name and the position, counted from 0, so this checks
    // the order as well as the names.
    EXPECT_EQ(people(article, 0), QStringList({u("Maldacena@0")}));
    EXPECT_EQ(article->year(), u("1998"));
    EXPECT_EQ(article->repositoryIDForSource(ZRRepositoryIDSourceARXIV), u("hep-th/9711200"));
    // In this record the key and the arXiv identifier are the same string, and it has to be found
    // under both sources.
    EXPECT_EQ(article->repositoryIDForSource(ZRRepositoryIDSourceINSPIRE), u("hep-th/9711200"));
    EXPECT_EQ(article->doi(), u("10.1023/A:1026654312961"));

    const auto cern = search("hx-three-records.html", ZRRepositoryIDSourceCDS, u("higgs"));
    ASSERT_EQ(cern.size(), 3);
    const auto preprint = titled(cern,
        u("Observation of a new particle in the search for the Standard Model Higgs boson with the ATLAS detector at the LHC"));
    ASSERT_TRUE(preprint);
    EXPECT_EQ(people(preprint, 0), QStringList({u("Aad@0"), u("Abajyan@1"), u("Abbott@2")}));
    EXPECT_EQ(preprint->year(), u("2012"));
    EXPECT_EQ(preprint->subtype(), 415);
    EXPECT_EQ(preprint->booktitle(), u("arxiv.org"));
    EXPECT_EQ(preprint->repositoryIDForSource(ZRRepositoryIDSourceARXIV), u("1207.7214"));
    EXPECT_EQ(preprint->repositoryIDForSource(ZRRepositoryIDSourceCDS), u("1471031"));
    // Both addresses carry the identifier 1207.7214 checked above, one for the abstract page and
    // one for the PDF.
    EXPECT_EQ(preprint->externalURLForSource(ZRRepositoryIDSourceARXIV), u("https://arxiv.org/abs/1207.7214"));
    EXPECT_EQ(preprint->externalURLForSource(ZRExternalURLSourceDownload), u("https://arxiv.org/pdf/1207.7214"));

    const auto math = search("mathscinet-bibtex.html", ZRRepositoryIDSourceMATHSCINET, u("ti:algebra"));
    ASSERT_EQ(math.size(), 2);
    const auto graded = titled(math, u("Graded algebras of finite type"));
    ASSERT_TRUE(graded);
    EXPECT_EQ(people(graded, 0), QStringList({u("Smith@0"), u("Müller@1")}));
    EXPECT_EQ(graded->year(), u("1998"));
    EXPECT_EQ(graded->repositoryIDForSource(ZRRepositoryIDSourceMATHSCINET), u("MR1234567"));
    // The stored link begins with the host the engine was given in SetUp, so the expected value is
    // composed from the server's address.
    EXPECT_EQ(graded->externalURLForSource(ZRRepositoryIDSourceMATHSCINET),
        m_server->baseAddress() + u("/mathscinet-getitem?mr=MR1234567"));

    // This engine is found only because SetUp appended it to the registry.
    const auto muse = search("muse-results.html", ZRRepositoryIDSourcePMUSE, u("history"));
    ASSERT_EQ(muse.size(), 3);
    const auto essay = titled(muse, u("Memory and the Early Modern Archive"));
    ASSERT_TRUE(essay);
    EXPECT_EQ(people(essay, 0), QStringList({u("Doe@0"), u("Roe@1")}));
    EXPECT_EQ(essay->doi(), u("10.1353/joh.2004.0042"));
    EXPECT_EQ(essay->volume(), u("12"));
    EXPECT_EQ(essay->number(), u("3"));
    // The page range ends up as two separate fields, 12 and 34.
    EXPECT_EQ(essay->startpage(), u("12"));
    EXPECT_EQ(essay->endpage(), u("34"));
    EXPECT_EQ(essay->booktitle(), u("Journal of History"));
}

} // namespace
