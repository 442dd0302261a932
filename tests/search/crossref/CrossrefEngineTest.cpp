// The CrossRef DOI engine against unixref answers served on 127.0.0.1: the
// DOI of the query as the whole look-up, the answer's error element, and the
// records counted and read as elements only.

#include "tests/search/core/LoopbackEngineFixture.h"
#include "tests/search/core/SearchEngineTestSupport.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginController.h"
#include "ZRFoundation/search/crossref/ZRSearchEngineCrossref.h"

using zr::test::u;
using zr::test::search::fixtureBytes;
using zr::test::search::lastNamesOfPeople;
using zr::test::search::requestParameter;

namespace {

// Checks the DOI engine from both ends: the request the loopback server recorded, and the
// publications or error the operation ends with. SetUp puts an account and a one-article answer in
// place; a test may swap the answer with answerWith, then calls run and reads the operation as
// soon as it returns. The test that looks at onlyRequest in a loop clears the recorded requests
// first. The two-record answer is cut from the same article fixture, so the expected titles depend
// on the wording of that file.
class CrossrefEngine
    : public zr::test::search::LoopbackEngineFixture<ZRSearchEngineCrossref, ZRSearchEngineOperationCrossref> {
protected:
    CrossrefEngine()
        : LoopbackEngineFixture({"TOMELY_CROSSREF_HOST", "TOMELY_CROSSREF_ACCOUNT"})
    { }
    void SetUp() override
    {
        LoopbackEngineFixture::SetUp();
        qputenv("TOMELY_CROSSREF_ACCOUNT", "dummy-user:dummy-pass");
        answerWithXML(fixtureBytes(u("import/crossref/journal-article.xml")));
    }
};

// Two indented records: the white space between them is no record.
QByteArray crossrefTwoRecords()
{
    QByteArray article = fixtureBytes(u("import/crossref/journal-article.xml"));
    // The space after the name keeps the search from stopping at a "<doi_records" tag, which
    // begins with the same letters.
    const qsizetype start = article.indexOf("<doi_record ");
    const qsizetype end = article.indexOf("</doi_record>") + qsizetype(strlen("</doi_record>"));
    const QByteArray record = article.mid(start, end - start);
    QByteArray second = record;
    // Only part of the title changes; DOI and authors stay equal. The rest of the title, "on H2O
    // uptake", is therefore expected in both records.
    second.replace("Effects of <i>Arabidopsis</i> roots", "Second look at roots");
    return "<?xml version=\"1.0\"?>\n<doi_records>\n  " + record + "\n\n  " + second + "\n</doi_records>\n";
}

TEST_F(CrossrefEngine, IdentityAndRegistration)
{
    EXPECT_EQ(m_engine->name(), u("CrossRef DOI"));
    EXPECT_EQ(m_engine->abbreviation(), u("Xref D"));
    EXPECT_EQ(m_engine->identifier(), ZRRepositoryIDSourceCROSSREF);
    EXPECT_EQ(m_engine->website(), u("DOI Search"));
    EXPECT_EQ(m_engine->quality(), 75);
    EXPECT_TRUE(m_engine->preferenceForKey(u("batch_size")).isNull());
    const auto controller
        = ZRPluginController::create<ZRSearchEnginePluginController>(ZRSearchEnginePluginController::builtInEngines());
    EXPECT_TRUE(controller->searchEngineWithIdentifier(ZRRepositoryIDSourceCROSSREF));
}

TEST_F(CrossrefEngine, TheFirstDOIOfTheQueryIsTheWholeLookUpAsOneEscapedValue)
{
    const std::pair<const char*, const char*> cases[] = {
        {"see doi:10.1000/xyz123 for details", "10.1000/xyz123"},
        {"(10.1000/abc) and 10.2000/other", "10.1000/abc"},
        // "&" and "#" stay inside the identifier: no parameter of their own.
        {"10.1000/a&pid=other:account#x", "10.1000/a&pid=other:account#x"},
    };
    for (const auto& [query, doi] : cases) {
        SCOPED_TRACE(query);
        // Drops the requests of the earlier rows, so that onlyRequest sees this row's alone.
        m_server->clearRequests();
        const auto op = run(u(query));
        const zr::test::RecordedRequest request = onlyRequest();
        EXPECT_TRUE(request.target.startsWith("/openurl/?")) << request.target.constData();
        EXPECT_EQ(requestParameter(request, "id"), u("doi:") + u(doi));
        // The query is split while still encoded and each value decoded afterwards. Decoded first,
        // "10.1000/a&pid=other:account#x" would fall apart into an id and a second pid, and the
        // check below would fail for a correct request.
        const QUrlQuery parameters(QUrl::fromEncoded(request.target).query(QUrl::FullyEncoded));
        // All pid values are asked for, not the first: a one-element list shows that the DOI's own
        // "pid=other:account" did not become a parameter.
        EXPECT_EQ(parameters.allQueryItemValues(u("pid"), QUrl::FullyDecoded), QStringList{u("dummy-user:dummy-pass")});
        EXPECT_EQ(requestParameter(request, "format"), u("unixref"));
        EXPECT_FALSE(request.target.contains('#'));
        // The operation keeps the query as typed; the DOI is taken out for the request alone.
        EXPECT_EQ(op->query(), u(query));
        EXPECT_FALSE(op->baseURL().contains(u("dummy-pass")));
    }
}

TEST_F(CrossrefEngine, AQueryWithoutDOIFailsWithoutRequest)
{
    const auto op = run(u("plant roots"));
    EXPECT_EQ(op->error().code(), 1004);
    EXPECT_EQ(op->error().domain(), u("ZRSearchEngineOperationCrossref"));
    EXPECT_TRUE(m_server->requests().isEmpty());
    EXPECT_TRUE(op->results().isEmpty());
}

TEST_F(CrossrefEngine, AnswersEndAsRecordsOrErrors)
{
    struct Case {
        const char* name;
        zr::test::RecordedAnswer answer;
        // Zero stands for no error and goes with a non-empty title list.
        qint64 code;
        QStringList titles;
    };
    zr::test::RecordedAnswer dropped;
    dropped.dropConnection = true;
    const Case cases[] = {
        {"one record", zr::test::RecordedAnswer::text(200, "text/xml", fixtureBytes(u("import/crossref/journal-article.xml"))),
            0, {u("Effects of Arabidopsis roots on H2O uptake")}},
        {"two indented records", zr::test::RecordedAnswer::text(200, "text/xml", crossrefTwoRecords()), 0,
            {u("Effects of Arabidopsis roots on H2O uptake"), u("Second look at roots on H2O uptake")}},
        {"error element", zr::test::RecordedAnswer::text(200, "text/xml", fixtureBytes(u("import/crossref/error.xml"))),
            1001, {}},
        {"no answer", dropped, -503, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answerWith(c.answer);
        const auto op = run(u("doi:10.5555/jpex.2010.12.3.101"));
        EXPECT_EQ(op->error().code(), c.code) << op->error().debugDescription().toStdString();
        QStringList titles;
        for (const auto& record : op->results())
            titles.append(record->title());
        EXPECT_EQ(titles, c.titles);
        // The error rows have no first record to look at.
        if (c.code != 0)
            continue;
        EXPECT_EQ(op->totalResultCount(), c.titles.size());
        // Both successful answers begin with the same record, so these values hold for either row.
        const ZRPublication& first = *op->results().first();
        EXPECT_EQ(first.quality(), 75);
        EXPECT_EQ(first.doi(), u("10.5555/jpex.2010.12.3.101"));
        EXPECT_EQ(lastNamesOfPeople(first), QStringList({u("Berg"), u("Holm")}));
        EXPECT_EQ(first.type(), 400);
    }
}

} // namespace
