// The CrossRef DOI, Pubget, DBLP and Espacenet engines end to end (a saved
// search against each loopback service whose records end as stored
// publications) and their readings of the fixtures against Debian's xmllint
// and xmlstarlet evaluating the same paths on the same files.

#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/publications/CollectionMembershipSupport.h"
#include "tests/search/core/SearchEngineTestSupport.h"
#include "tests/support/TestSupport.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/model/collections/ZRCollectionItem.h"
#include "ZRFoundation/model/collections/ZRSearchCollection.h"
#include "ZRFoundation/search/crossref/ZRSearchEngineCrossref.h"
#include "ZRFoundation/search/xmlengines/ZRSearchEngineDBLP.h"
#include "ZRFoundation/search/xmlengines/ZRSearchEngineEspacenet.h"
#include "ZRFoundation/search/xmlengines/ZRSearchEnginePubget.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrlQuery>

using zr::test::u;
using zr::test::search::lastNamesOfPeople;
using zr::test::search::SavedSearchRelay;

namespace {

QString xmlEnginesFixturePath(const char* relative)
{
    return zr::test::fixturesPath() + QLatin1Char('/') + QString::fromLatin1(relative);
}

// A missing fixture fails the test but still gives empty bytes: the fatal ASSERT macros cannot be
// used in a function that returns a value, so the caller goes on.
QByteArray xmlEnginesFixture(const char* relative)
{
    QFile file(xmlEnginesFixturePath(relative));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << relative;
    return file.readAll();
}

// What one saved search on the engine must store.
struct XMLEngineCase {
    // The cases fill this struct by position. The fields with defaults stand last so that a case
    // with no parameter to check can leave them out.
    const char* identifier;
    // Must not be empty: the test points the first variable at the loopback server and removes it
    // again afterwards.
    QList<QByteArray> hostVariables;
    const char* fixture;
    const char* query;
    // The stored publication's identifier at the engine (its DOI for CrossRef).
    const char* recordID;
    // Counts distinct identifiers, since the test gathers the stored publications in a map keyed
    // by them.
    qsizetype records;
    const char* title;
    // Each entry is a last name, an at sign and the person's position counted from 0, as in
    // "Holm@1" for the second one.
    QStringList people;
    const char* year;
    // The container's title, or a patent's office.
    const char* container;
    // A query parameter and the value the service must read from it ("+" a
    // space where `plusIsSpace`); none to check.
    const char* parameter = nullptr;
    // The value after decoding, which can differ from the query typed: "ti:" in the ADS case is
    // expected as "intitle:".
    const char* sent = nullptr;
    bool plusIsSpace = false;
};

// A CrossRef record is known by its DOI, which has a field of its own. The other engines'
// identifiers are looked up under the engine's identifier.
QString xmlEngineIdentifierOf(const ZRPublication& publication, const QString& engine)
{
    return engine == ZRRepositoryIDSourceCROSSREF ? publication.doi() : publication.repositoryIDForSource(engine);
}

class XMLEnginesEndToEnd : public zr::test::publications::MembershipLibrary {
protected:
    // An assertion that fails inside the loop leaves the test before the loop's own cleanup. All
    // the variables of the case table are therefore removed here again, and a new case's variable
    // belongs in this list too.
    void TearDown() override
    {
        ZRSearchEngineController::setSharedSearchEngineController(nullptr);
        for (const char* variable : {"TOMELY_CROSSREF_HOST", "TOMELY_PUBGET_HOST", "TOMELY_DBLP_HOST", "TOMELY_OPS_HOST",
                 "TOMELY_ADS_HOST", "TOMELY_IEEE_HOST"})
            qunsetenv(variable);
    }
};

// Takes every case through the same steps: serve the fixture, run a saved search on one engine,
// check the request where the case asks for it, then check what was stored.
TEST_F(XMLEnginesEndToEnd, ASavedSearchOnEachEngineStoresItsRecords)
{
    // The last two queries carry a space, "&" and "#" on purpose. Sent unencoded, "&" would end
    // the parameter and "#" would begin a fragment.
    const XMLEngineCase cases[] = {
        {"org.doi.dx", {"TOMELY_CROSSREF_HOST"}, "import/crossref/journal-article.xml", "doi:10.5555/jpex.2010.12.3.101",
            "10.5555/jpex.2010.12.3.101", 1, "Effects of Arabidopsis roots on H2O uptake",
            {u("Berg@0"), u("Holm Jr.@1")}, "2010", "Journal of Plant Examples"},
        {"com.pubget", {"TOMELY_PUBGET_HOST"}, "search/pubget/search.xml", "roots", "24839281", 2,
            "Root growth of Arabidopsis under drought", {u("Berg@0"), u("Holm@1")}, "2014", "Plant Physiol"},
        {"org.dblp", {"TOMELY_DBLP_HOST"}, "search/dblp/search.xml", "graph", "4153213", 3,
            "Graph drawing in practice.", {u("Berg@0"), u("Holm@1")}, "2020", "Commun. ACM"},
        {"org.epo", {"TOMELY_OPS_HOST"}, "search/espacenet/search.xml", "ti:solar", "1234567", 2,
            "Solar Cell And Method For Its Production", {u("Berg@0"), u("Holm@1")}, "2005", "European Patent Office"},
        {"gov.nasa.ads", {"TOMELY_ADS_HOST"}, "search/ads/records.xml", "ti:\"dust & gas #2\"", "2004A&A...424..727H", 3,
            "The dust content of galaxy clusters", {u("Hansen@0"), u("Lindqvist@1"), u("Okafor@2")}, "2004",
            "Astronomy and Astrophysics", "qsearch", "intitle:\"dust & gas #2\"", true},
        {"org.ieee.ieeexplore", {"TOMELY_IEEE_HOST"}, "search/ieee/documents.xml", "ti:\"beam & forming #2\"", "5555123",
            7, "Adaptive beam forming for dense\n antenna arrays", {u("Rivera@0"), u("Chen@1"), u("Kowalski@2")}, "2010",
            "IEEE Transactions on Antennas and Propagation", "querytext", "(\"Document Title\":\"beam & forming #2\")"},
    };
    for (const XMLEngineCase& c : cases) {
        SCOPED_TRACE(c.identifier);
        // Made anew for each case, so the list of recorded requests starts empty and belongs to
        // this engine alone.
        zr::test::LoopbackHTTPServer server;
        const QByteArray body = xmlEnginesFixture(c.fixture);
        // The fixture is the answer to every request whatever its path, so the address and
        // parameters an engine sends matter only where they are checked below. The handler keeps
        // its own copy of the body.
        server.setHandler(
            [body](const zr::test::RecordedRequest&) { return zr::test::RecordedAnswer::text(200, "text/xml", body); });
        // Set before the controller and its engines are made, so that they can find the loopback
        // address from the start.
        qputenv(c.hostVariables.first().constData(), server.baseAddress().toUtf8());

        const auto searchEngines = ZRPluginController::create<ZRSearchEnginePluginController>(
            ZRSearchEnginePluginController::builtInEngines());
        searchEngines->installAsSharedController();
        const auto engine = searchEngines->searchEngineWithIdentifier(u(c.identifier));
        ASSERT_TRUE(engine);

        const auto made = stored(u(c.identifier), ZRCollectionTypeSearchCollection);
        const auto search
            = std::dynamic_pointer_cast<ZRSearchCollection>(collections->collectionForFetchedObject(made));
        ASSERT_TRUE(search);
        search->setQuery(u(c.query));
        ASSERT_TRUE(search->save());
        auto relay = std::make_shared<SavedSearchRelay>(search);
        searchEngines->performQuery(search->query(), QList{engine}, {}, relay);
        ASSERT_TRUE(relay->waitFor(relay->finished, 1));
        // Waits for the merge work queued so far; a finished search alone does not show that its
        // records have been stored.
        search->mergeQueue().sync([] {});
        const auto requests = server.requests();
        // One search must cost one request. The checks below rely on this when they look at the
        // first request only.
        ASSERT_EQ(requests.size(), 1);
        if (c.parameter) {
            // Tested on the raw target, because QUrl would cut a fragment off and hide the
            // mistake.
            EXPECT_FALSE(requests.first().target.contains('#'));
            QString sentQuery = QUrl::fromEncoded(requests.first().target).query(QUrl::FullyEncoded);
            // QUrlQuery leaves "+" as it is, so it is replaced first, while the text is still
            // encoded. "dust+%26+gas+%232" becomes "dust%20%26%20gas%20%232" and decodes to "dust
            // & gas #2", while an encoded plus, "%2B", stays a plus.
            if (c.plusIsSpace)
                sentQuery.replace(u("+"), u("%20"));
            EXPECT_EQ(QUrlQuery(sentQuery).queryItemValue(u(c.parameter), QUrl::FullyDecoded), u(c.sent));
        }

        QMap<QString, std::shared_ptr<ZRPublication>> found;
        for (const auto& link : collections->collectionItemsForCollection(search)) {
            const auto publication = std::dynamic_pointer_cast<ZRPublication>(link->publication());
            ASSERT_TRUE(publication);
            // Records that share an identifier fall together here, so the count below would come
            // out too small if two of them got the same one.
            found.insert(xmlEngineIdentifierOf(*publication, u(c.identifier)), publication);
        }
        EXPECT_EQ(found.size(), c.records);
        // value() gives a null pointer for an identifier that was not stored, and the next
        // assertion stops the test before it is used.
        const auto record = found.value(u(c.recordID));
        ASSERT_TRUE(record);
        EXPECT_FALSE(record->temporary());
        EXPECT_EQ(record->title(), u(c.title));
        EXPECT_EQ(people(record, 0), c.people);
        EXPECT_EQ(record->year(), u(c.year));
        EXPECT_EQ(record->type() == 500 ? record->publisher() : record->booktitle(), u(c.container));
        // The server ends with this round of the loop, so neither its address nor this controller
        // may reach the next case.
        qunsetenv(c.hostVariables.first().constData());
        ZRSearchEngineController::setSharedSearchEngineController(nullptr);
    }
}

// --- Against xmllint and xmlstarlet

// The program's output for the arguments, trimmed; null when it failed.
QString xmlEnginesToolOutput(const QString& program, const QStringList& arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    // waitForFinished() is also false when the program could not be started, so a missing tool
    // takes the failure branch below.
    const bool finished = tool.waitForFinished(60000) && tool.exitStatus() == QProcess::NormalExit;
    const QByteArray output = tool.readAllStandardOutput();
    const QByteArray errors = tool.readAllStandardError();
    // xmlstarlet ends with 1 when the expression selects nothing.
    if (finished && tool.exitCode() == 1 && output.trimmed().isEmpty() && errors.trimmed().isEmpty())
        return QStringLiteral("");
    // An exit code of 1 with any text on standard error still ends here; only a silent 1 counts as
    // an empty selection.
    if (!finished || tool.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " " << arguments.join(u(" ")).toStdString() << ": "
                      << errors.toStdString();
        return QString();
    }
    // Trimming drops the line end the tools print after the value, and also white space at either
    // end of the value itself.
    return QString::fromUtf8(output).trimmed();
}

// The string value of the XPath expression on the fixture, as xmllint gives it.
QString xmllintString(const char* fixture, const QString& expression)
{
    // string() gives the text of the first node selected and turns a count into text, which is why
    // the tests compare counts as strings. With --nonet, xmllint fetches nothing from the network,
    // such as a DTD.
    return xmlEnginesToolOutput(u("/usr/bin/xmllint"),
        {u("--nonet"), u("--xpath"), u("string(") + expression + u(")"), xmlEnginesFixturePath(fixture)});
}

// The same with the exchange and service namespaces bound, as xmlstarlet gives it.
QString xmlstarletString(const char* fixture, const QString& expression)
{
    // XPath matches a name without a prefix only outside any namespace, so paths on these
    // documents need "x:" or "ops:". The expression is passed unwrapped; callers that want one
    // node's text write string() themselves.
    return xmlEnginesToolOutput(u("/usr/bin/xmlstarlet"),
        {u("sel"), u("-N"), u("x=http://www.epo.org/exchange"), u("-N"), u("ops=http://ops.epo.org"), u("-t"), u("-v"),
            expression, xmlEnginesFixturePath(fixture)});
}

// The records one operation of the engine reads from the fixture, served on
// 127.0.0.1.
template <class Engine, class Operation>
std::shared_ptr<Operation> xmlEnginesRun(const char* hostVariable, const char* fixture, const QString& query)
{
    // The server and the engine live only as long as this call. The operation has to hold its
    // results when performOperation() returns, since the callers read them afterwards.
    zr::test::LoopbackHTTPServer server;
    const QByteArray body = xmlEnginesFixture(fixture);
    server.setHandler(
        [body](const zr::test::RecordedRequest&) { return zr::test::RecordedAnswer::text(200, "text/xml", body); });
    qputenv(hostVariable, server.baseAddress().toUtf8());
    // The engine runs without a delegate and, below, the operation without an observer: both weak
    // pointers are empty.
    const auto engine = ZRPlugin::create<Engine>(std::weak_ptr<ZRPluginDelegate>());
    auto op = std::make_shared<Operation>(
        query, QVariantMap(), engine->operationDelegate(), std::weak_ptr<ZROperationObserver>());
    op->performOperation();
    qunsetenv(hostVariable);
    // An operation with an error is still returned. The failure is recorded, and the caller's own
    // checks on the results decide whether the test goes on.
    EXPECT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();
    return op;
}

class XMLEnginesAgainstTools : public zr::test::plugins::LibraryFixture {
protected:
    void SetUp() override
    {
        if (!QFileInfo(u("/usr/bin/xmllint")).isExecutable())
            GTEST_SKIP() << "xmllint is missing";
        LibraryFixture::SetUp();
    }
};

// Reads each fixture twice, once through an engine and once through xmllint, and compares the
// fields. Expected values come from the file and not from constants, so the fixtures can mostly
// change without the test.
TEST_F(XMLEnginesAgainstTools, XmllintFindsWhatTheUnixrefPubgetAndDBLPReadersHold)
{
    const auto crossref = xmlEnginesRun<ZRSearchEngineCrossref, ZRSearchEngineOperationCrossref>(
        "TOMELY_CROSSREF_HOST", "import/crossref/journal-article.xml", u("doi:10.5555/jpex.2010.12.3.101"));
    const char* unixref = "import/crossref/journal-article.xml";
    EXPECT_EQ(QString::number(crossref->totalResultCount()), xmllintString(unixref, u("count(//doi_records/doi_record)")));
    ASSERT_EQ(crossref->results().size(), 1);
    // A reference into the operation's results, valid as long as `crossref` holds the operation.
    const ZRPublication& article = *crossref->results().first();
    EXPECT_EQ(article.title(), xmllintString(unixref, u("//journal_article/titles/title")));
    EXPECT_EQ(article.doi(), xmllintString(unixref, u("//journal_article/doi_data/doi")));
    // The parentheses make [1] and [2] count through the whole article. Without them the index
    // would count anew within each parent element.
    EXPECT_EQ(lastNamesOfPeople(article),
        QStringList({xmllintString(unixref, u("(//journal_article//person_name)[1]/surname")),
            xmllintString(unixref, u("(//journal_article//person_name)[2]/surname"))}));

    const char* pubget = "search/pubget/search.xml";
    const auto articles = xmlEnginesRun<ZRSearchEnginePubget, ZRSearchEngineOperationPubget>(
        "TOMELY_PUBGET_HOST", pubget, u("roots"));
    EXPECT_EQ(QString::number(articles->totalResultCount()), xmllintString(pubget, u("//count")));
    // An assertion, because the loop pairs the results with the articles by position and makes
    // sense only when both lists are equally long.
    ASSERT_EQ(QString::number(articles->results().size()), xmllintString(pubget, u("count(//article)")));
    for (qsizetype index = 0; index < articles->results().size(); ++index) {
        const ZRPublication& p = *articles->results().at(index);
        // XPath counts from 1, so index 0 asks for (//article)[1].
        const QString at = u("(//article)[%1]").arg(index + 1);
        SCOPED_TRACE(at.toStdString());
        EXPECT_EQ(p.title(), xmllintString(pubget, at + u("/title")));
        // These results have not been stored, so the identifier is read from the record's
        // temporary dictionary.
        EXPECT_EQ(p.tempRepositoryDict().value(ZRRepositoryIDSourcePUBGET).toString(), xmllintString(pubget, at + u("/id")));
        const QStringList names = lastNamesOfPeople(p);
        EXPECT_EQ(QString::number(names.size()), xmllintString(pubget, u("count(") + at + u("//author)")));
        // The element may hold more of the name than the last name, so the test asks only that it
        // contains it.
        EXPECT_TRUE(xmllintString(pubget, at + u("//author[last()]")).contains(names.last()));
    }

    const char* dblp = "search/dblp/search.xml";
    const auto hits
        = xmlEnginesRun<ZRSearchEngineDBLP, ZRSearchEngineOperationDBLP>("TOMELY_DBLP_HOST", dblp, u("graph"));
    // The service states the total in an attribute. It is checked apart from the number of hits in
    // the answer, which the next line counts.
    EXPECT_EQ(QString::number(hits->totalResultCount()), xmllintString(dblp, u("//hits/@total")));
    ASSERT_EQ(QString::number(hits->results().size()), xmllintString(dblp, u("count(//hit)")));
    int withTitle = 0;
    for (qsizetype index = 0; index < hits->results().size(); ++index) {
        const ZRPublication& p = *hits->results().at(index);
        const QString at = u("(//hit)[%1]").arg(index + 1);
        SCOPED_TRACE(at.toStdString());
        EXPECT_EQ(p.tempRepositoryDict().value(ZRRepositoryIDSourceDBLP).toString(), xmllintString(dblp, at + u("/@id")));
        EXPECT_EQ(p.title(), xmllintString(dblp, at + u("//title")));
        // A hit without a title is compared by identifier and empty title only; the engine still
        // has to give a record for it, or the positions would no longer agree.
        if (p.title().isEmpty())
            continue;
        ++withTitle;
        EXPECT_EQ(p.doi(), xmllintString(dblp, at + u("//doi")));
        EXPECT_EQ(p.year(), xmllintString(dblp, at + u("//year")));
        EXPECT_EQ(QString::number(lastNamesOfPeople(p).size()), xmllintString(dblp, u("count(") + at + u("//author)")));
    }
    // Two hits must have got past the `continue`, so the checks of DOI, year and authors cannot
    // all be skipped unnoticed.
    EXPECT_EQ(withTitle, 2);
}

// Follows the same scheme for patents, with the fixture's namespaces bound by xmlstarlet.
TEST_F(XMLEnginesAgainstTools, XmlstarletFindsWhatTheExchangeDocumentReaderHolds)
{
    // The fixture's SetUp looks for xmllint only. This test alone needs the second tool, so it
    // asks for it itself.
    if (!QFileInfo(u("/usr/bin/xmlstarlet")).isExecutable())
        GTEST_SKIP() << "xmlstarlet is missing";
    const char* ops = "search/espacenet/search.xml";
    const auto patents = xmlEnginesRun<ZRSearchEngineEspacenet, ZRSearchEngineOperationEspacenet>(
        "TOMELY_OPS_HOST", ops, u("ti:solar"));
    EXPECT_EQ(QString::number(patents->totalResultCount()), xmlstarletString(ops, u("//ops:biblio-search/@total-result-count")));
    ASSERT_EQ(QString::number(patents->results().size()), xmlstarletString(ops, u("count(//x:exchange-document)")));
    for (qsizetype index = 0; index < patents->results().size(); ++index) {
        const ZRPublication& p = *patents->results().at(index);
        const QString at = u("(//x:exchange-document)[%1]/x:bibliographic-data").arg(index + 1);
        SCOPED_TRACE(at.toStdString());
        // The document numbers carry a type. The predicate picks the "docdb" form, while the
        // application below is read in its "epodoc" form.
        const QString docdb = at + u("/x:publication-reference/x:document-id[@document-id-type='docdb']");
        EXPECT_EQ(p.document_number(), xmlstarletString(ops, u("string(") + docdb + u("/x:doc-number)")));
        const QString published = xmlstarletString(ops, u("string(") + docdb + u("/x:date)"));
        // The date begins with the year, so 20050317 would give "2005". A patent without a
        // publication date must have none in the file either: both sides are then empty and
        // compare equal.
        EXPECT_EQ(p.composedPublicationDate() ? p.year() : QString(), published.left(4));
        const QString application = at + u("/x:application-reference/x:document-id[@document-id-type='epodoc']");
        EXPECT_EQ(p.number(), xmlstarletString(ops, u("string(") + application + u("/x:doc-number)")));
        // Unlike the publication date, this one must be present, as the next check dereferences
        // it.
        ASSERT_TRUE(p.composedSubmissionDate());
        // substring() counts from 1 and takes four characters, the year again.
        EXPECT_EQ(p.composedSubmissionDate()->yearString(),
            xmlstarletString(ops, u("substring(") + application + u("/x:date, 1, 4)")));
        // The English title comes first; when there is none, string() gives an empty text and the
        // first title listed is taken instead.
        QString title = xmlstarletString(ops, u("string(") + at + u("/x:invention-title[@lang='en'])"));
        if (title.isEmpty())
            title = xmlstarletString(ops, u("string(") + at + u("/x:invention-title[1])"));
        // Compared in lower case because the engine's capitals may differ from the file's; the
        // case table above expects "Solar Cell And Method For Its Production".
        EXPECT_EQ(p.title().toLower(), title.toLower());
        // Inventors become the authors, applicants the editors.
        for (const auto& [role, listed] : {std::pair{"inventor", p.tempAuthorArray().size()},
                 std::pair{"applicant", p.tempEditorArray().size()}}) {
            // arg() replaces every %1 at once, so "inventor" gives x:inventors/x:inventor, the
            // list and its entries.
            const QString original = u("count(") + at + u("/x:parties/x:%1s/x:%1[@data-format='original'])").arg(QString::fromLatin1(role));
            const QString epodoc = u("count(") + at + u("/x:parties/x:%1s/x:%1[@data-format='epodoc'])").arg(QString::fromLatin1(role));
            // The file can list people in both forms, and adding them up would count a person
            // twice. With 2 original and 2 epodoc entries the expected number is 2; the epodoc
            // count is used only when there are no original ones.
            const QString expected = xmlstarletString(ops, original) != u("0") ? xmlstarletString(ops, original)
                                                                             : xmlstarletString(ops, epodoc);
            EXPECT_EQ(QString::number(listed), expected) << role;
        }
    }
}

} // namespace
