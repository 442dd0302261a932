// The Scopus and ScienceDirect engines against answers served on 127.0.0.1:
// their query languages, the request each batch sends through the engine's
// client, the page-size write-back of Scopus alone, the quality that follows
// the client's view, and the entries read from the answer.

#include "tests/search/core/LoopbackEngineFixture.h"
#include "tests/search/core/SearchEngineTestSupport.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginController.h"
#include "ZRFoundation/search/elsevier/ZRElsevierSearchEngines.h"
#include "ZRFoundation/search/webapi/ZRWebAPIEngineSupport.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"

#include <QDate>

#include <deque>

using zr::test::u;
using zr::test::search::fixtureBytes;
using zr::test::search::requestParameter;

namespace {

QByteArray elsevierEngineFixture(const char* name)
{
    return fixtureBytes(u("search/elsevier/") + QString::fromLatin1(name));
}

// A settings view of text fields, as the family's view keeps them.
class ElsevierTextFields : public ZRWebAPIEngineSettingsView {
public:
    // An absent key gives nullopt, while a key stored with empty text gives an empty string.
    std::optional<QString> textForKey(const QString& key) const override
    {
        return fields.contains(key) ? std::optional<QString>(fields.value(key)) : std::nullopt;
    }
    void setTextForKey(const QString& key, const QString& text) override { fields.insert(key, text); }
    // Public, so that a test can read directly what the engine has written to its view.
    QHash<QString, QString> fields;
};

// Runs an engine's operations against the base fixture's loopback server. A helper builds the
// operation from the engine's client delegate and stored batch size, performOperation sends the
// request, and the handler answers from m_queue. Members of the base need "this->" because it
// depends on the template parameters and plain names are not looked up there.
template <class Engine, class Operation>
class ElsevierEngine : public zr::test::search::LoopbackEngineFixture<Engine, Operation> {
protected:
    using Base = zr::test::search::LoopbackEngineFixture<Engine, Operation>;
    ElsevierEngine()
        : Base({"TOMELY_ELSEVIER_API_HOST", "TOMELY_ELSEVIER_API_KEY"})
    { }
    void SetUp() override
    {
        // The base comes first, so that its server is ready and the key and handler set below are
        // the ones that stay.
        Base::SetUp();
        qputenv("TOMELY_ELSEVIER_API_KEY", "dummy-elsevier-key");
        this->m_server->setHandler([this](const zr::test::RecordedRequest&) {
            std::lock_guard lock(this->m_mutex);
            // An answer is removed only while another follows it, so the last one repeats for
            // later requests.
            if (m_queue.size() > 1) {
                const zr::test::RecordedAnswer next = m_queue.front();
                m_queue.pop_front();
                return next;
            }
            // With nothing queued, the base fixture's single answer is served, so an empty queue
            // is allowed here.
            return m_queue.empty() ? this->m_answer : m_queue.front();
        });
    }
    // The answers in turn; the last one stays.
    void answerInTurn(std::initializer_list<zr::test::RecordedAnswer> answers)
    {
        std::lock_guard lock(this->m_mutex);
        m_queue.assign(answers);
    }
    static zr::test::RecordedAnswer xml(int status, const char* fixture)
    {
        return zr::test::RecordedAnswer::text(status, "application/xml", elsevierEngineFixture(fixture));
    }
    std::shared_ptr<Operation> elsevierOperation(const QString& query, const QVariantMap& settings = {}, qint64 batch = 0)
    {
        auto op = std::make_shared<Operation>(
            query, settings, this->m_engine->apiClientDelegate(), std::weak_ptr<ZROperationObserver>());
        // The size is read when the operation is made, so a changed preference counts only for
        // operations built afterwards. The preference is text: "many" converts to 0, which the
        // client takes as a request for its default.
        op->setBatchSize(this->m_engine->preferenceForKey(u("batch_size")).toLongLong());
        // Batches count from 0, and the record offset is batch number times size: batch 2 at 25
        // records starts at 50.
        op->setBatchNum(batch);
        return op;
    }
    std::shared_ptr<Operation> runElsevier(const QString& query, const QVariantMap& settings = {}, qint64 batch = 0)
    {
        auto op = elsevierOperation(query, settings, batch);
        // Runs to the end before returning, so callers can read error, results and requests at
        // once.
        op->performOperation();
        return op;
    }
    // The query text the operation translates the search into.
    QString translated(const QString& query, int* warnings = nullptr)
    {
        auto op = elsevierOperation(query);
        // Parsing comes before encoding, and the text and warnings are read after both, so a
        // warning from either step is counted. performOperation is not called, so nothing is sent.
        op->parseQuery();
        op->encodedQuery();
        if (warnings)
            *warnings = static_cast<int>(op->warnings().size());
        return op->query();
    }

    // Guarded by the base fixture's m_mutex, since both the server's handler and the test use it.
    std::deque<zr::test::RecordedAnswer> m_queue;
};

using ScopusEngine = ElsevierEngine<ZRSearchEngineScopus, ZRSearchEngineOperationScopus>;
using ScienceDirectEngine = ElsevierEngine<ZRSearchEngineScienceDirect, ZRSearchEngineOperationScienceDirect>;

TEST_F(ScopusEngine, IdentitySettingsAndRegistration)
{
    EXPECT_EQ(m_engine->name(), u("Scopus"));
    EXPECT_EQ(m_engine->abbreviation(), u("Scopus"));
    EXPECT_EQ(m_engine->identifier(), ZRRepositoryIDSourceSCOPUS);
    EXPECT_EQ(m_engine->quality(), 90);
    EXPECT_EQ(m_engine->pluginOperationClass(), u("ZRSearchEngineOperationScopus"));
    EXPECT_EQ(m_engine->preferenceForKey(u("batch_size")), u("25"));
    EXPECT_EQ(m_engine->preferenceForKey(u("use_proxy")), u("NO"));
    EXPECT_EQ(m_engine->apiClient()->apiType(), ZRElsevierAPITypeScopus);
    // The delegate hands out the engine's own client, not a second one. That is how a view or
    // quality changed during one operation reaches the engine and the next operation.
    EXPECT_EQ(m_engine->apiClientDelegate()->apiClient(), m_engine->apiClient());
    const auto controller
        = ZRPluginController::create<ZRSearchEnginePluginController>(ZRSearchEnginePluginController::builtInEngines());
    EXPECT_TRUE(controller->searchEngineWithIdentifier(ZRRepositoryIDSourceSCOPUS));
    EXPECT_TRUE(controller->searchEngineWithIdentifier(ZRRepositoryIDSourceSCIENCEDIRECT));
    // Without the variable the address falls back to the public host. Only the address is built
    // here, and no request follows it.
    qunsetenv("TOMELY_ELSEVIER_API_HOST");
    EXPECT_TRUE(elsevierOperation(u("x"))->baseURL().startsWith(u("https://api.elsevier.com/content/search/scopus?query=")));
}

TEST_F(ScopusEngine, QueriesBecomeTheAdvancedSearchLanguage)
{
    // The current year plus one: the upper bound is exclusive, so an open range such as "2001-"
    // has to end there to include the current year.
    const QString thisYear = QString::number(QDate::currentDate().year() + 1);
    // Ranges use exclusive bounds on both sides, so 2001-2005 becomes > 2000 and < 2006. An
    // unreadable year is dropped together with its AND, without a warning. Publication types are
    // case-sensitive here: "Review" is mapped, "review" stays a plain word with a warning. The
    // form of an [id] value picks its field, and "e1804" counts as an article number only when it
    // is the whole query. Accents are removed.
    const std::tuple<const char*, QString, int> cases[] = {
        {"neural network[ti] AND 2010[yr]", u("TITLE(neural network) AND PUBYEAR = 2010"), 0},
        {"2001-2005[yr]", u("PUBYEAR > 2000 AND PUBYEAR < 2006"), 0},
        {"1998:2001[py]", u("PUBYEAR > 1997 AND PUBYEAR < 2002"), 0},
        {"2001-[yr]", u("PUBYEAR > 2000 AND PUBYEAR < ") + thisYear, 0},
        {"recent[yr] AND ice", u("ice"), 0},
        {"ice NOT snow", u("ice AND NOT snow"), 0},
        {"ice OR snow", u("ice OR snow"), 0},
        {"Review[pt]", u("DOCTYPE(cr) OR DOCTYPE(re)"), 0},
        {"Article[pt]", u("DOCTYPE(ar) OR DOCTYPE(bz) OR DOCTYPE(ip)"), 0},
        {"review[pt]", u("review"), 1},
        {"10.1039/c7ee03415a[id]", u("DOI(10.1039/c7ee03415a)"), 0},
        {"29512345[id]", u("PMID(29512345)"), 0},
        {"012345678[id]", u("ISBN(012345678)"), 0},
        {"1754-5692[id]", u("ISSN(1754-5692)"), 0},
        {"2-s2.0-85041234567[id]", u("EID(2-s2.0-85041234567)"), 0},
        {"e1804[id]", u("ARTNUM(e1804)"), 0},
        {"e1804[id] AND ice", u("e1804 AND ice"), 1},
        {"van der Berg, Hendrik[au]", u("AUTH(van der Berg, Hendrik)"), 0},
        {"Smith[lau]", u("AUTHOR-NAME(Smith)"), 1},
        {"Smith[lastau]", u("Smith"), 1},
        {"Elsevier[pb]", u("PUBLISHER(Elsevier)"), 0},
        {"Cell[ta]", u("SRCTITLE(Cell)"), 0},
        {"cap*[ti]", u("TITLE(cap*)"), 0},
        {"Café[ti]", u("TITLE(Cafe)"), 0},
    };
    for (const auto& [query, text, warnings] : cases) {
        SCOPED_TRACE(query);
        // Starts at a value no count can have, so a count that was never written cannot pass for
        // 0.
        int seen = -1;
        // Decoded as UTF-8 because one query holds an accented letter.
        EXPECT_EQ(translated(QString::fromUtf8(query), &seen), text);
        EXPECT_EQ(seen, warnings);
    }
}

TEST_F(ScopusEngine, TheQueryGoesInWebFormWithTheSortParameter)
{
    auto relevance = elsevierOperation(u("neural network[ti] AND 2010[yr]"));
    relevance->parseQuery();
    // Sorting by relevance is the default. Spaces become "+", brackets and "=" are escaped, and
    // the sort is added after a bare "&" so that it forms a parameter of its own.
    EXPECT_EQ(relevance->encodedQuery(), u("TITLE%28neural+network%29+AND+PUBYEAR+%3D+2010&sort=relevancy"));
    auto byDate = elsevierOperation(u("neural network[ti] AND 2010[yr]"),
        {{ZRSearchEngineSettingSortOrderKey, ZRSearchEngineSortOrderPublicationDate}});
    byDate->parseQuery();
    // Sorting by date is expressed by leaving the sort parameter out.
    EXPECT_EQ(byDate->encodedQuery(), u("TITLE%28neural+network%29+AND+PUBYEAR+%3D+2010"));

    answerInTurn({xml(200, "scopus-search.xml")});
    // The "#" is the critical character: unescaped, it would start the URL's fragment, and the
    // rest of the query and all later parameters would be lost.
    runElsevier(u("capture=yes*[ti] AND x#y*"), {}, 2);
    const zr::test::RecordedRequest request = onlyRequest();
    // Reserved characters stay inside the query value.
    EXPECT_EQ(requestParameter(request, "query"), u("TITLE(capture=yes*)+AND+x#y*"));
    EXPECT_TRUE(requestParameter(request, "yes*)").isNull());
    EXPECT_EQ(requestParameter(request, "sort"), u("relevancy"));
    EXPECT_EQ(requestParameter(request, "start"), u("50"));
    EXPECT_EQ(requestParameter(request, "count"), u("25"));
    EXPECT_EQ(requestParameter(request, "apiKey"), u("dummy-elsevier-key"));
}

TEST_F(ScopusEngine, TheAnswerGivesTheTotalAndOneRecordPerEntry)
{
    answerInTurn({xml(200, "scopus-search.xml")});
    const auto op = runElsevier(u("carbon capture[ti]"));
    ASSERT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();
    // The total is the service's own count for the whole search, not the number of entries in this
    // page, which is 5.
    EXPECT_EQ(op->totalResultCount(), 1287);
    ASSERT_EQ(op->results().size(), 5);
    EXPECT_EQ(zr::test::search::titlesOf(op->results()).first(), u("Direct air capture of CO2 with amine sorbents"));
    for (const auto& record : op->results())
        EXPECT_EQ(record->quality(), 90);

    // The walk stops where the callback says so.
    const QVariant answer = QVariant::fromValue(ZRXMLDocument::fromData(elsevierEngineFixture("scopus-search.xml")));
    QList<qint64> asked;
    // The callback returns whether to go on. Index 0 gives true and index 1 false, so the walk
    // ends there, but the record just shown is kept: two results. They carry the 60 passed in, not
    // the client's 90.
    const auto some = op->parseResultRecordsWithQuality(answer, 60, [&asked](const std::shared_ptr<ZRPublication>&, qint64 index) {
        asked.append(index);
        return index < 1;
    });
    EXPECT_EQ(asked, (QList<qint64>{0, 1}));
    ASSERT_EQ(some.size(), 2);
    EXPECT_EQ(some.first()->quality(), 60);
}

TEST_F(ScopusEngine, ARefusedLargePageLowersTheStoredBatchSize)
{
    const auto view = std::make_shared<ElsevierTextFields>();
    // Gives the engine a view the test can read. The settingsView() call below must come before
    // the loop, whose first check already expects a preference to show up in the view.
    m_engine->setInterfaceLoader([view](ZRPlugin&) { return ZRPluginInterface{nullptr, view}; });
    ASSERT_TRUE(m_engine->settingsView());
    struct Case {
        const char* stored;
        QStringList answers;
        QStringList counts;
        const char* after;
    };
    // Any refused size other than 25 is retried with 25 and that number is stored, even for 30.
    // The client does not remember the lower size: the last case still sends 40 after three rounds
    // that ended at 25.
    const Case cases[] = {
        {"200", {u("error-invalid-input.xml"), u("scopus-search.xml")}, {u("200"), u("25")}, "25"},
        // No number: the client asks for its default, which is then stored.
        {"many", {u("scopus-search.xml")}, {u("25")}, "25"},
        {"30", {u("error-invalid-input.xml"), u("scopus-search.xml")}, {u("30"), u("25")}, "25"},
        // Accepted as it is: nothing is written.
        {"40", {u("scopus-search.xml")}, {u("40")}, "40"},
    };
    for (const auto& [stored, answers, counts, after] : cases) {
        SCOPED_TRACE(stored);
        // Has to precede runElsevier, which reads the preference while building the operation.
        m_engine->setPreference(u(stored), u("batch_size"));
        EXPECT_EQ(view->fields.value(u("batch_size")), u(stored));
        {
            // The block releases the lock before the search runs. The handler takes the same mutex
            // for each request, so holding it any longer would keep the server from answering.
            std::lock_guard lock(m_mutex);
            m_queue.clear();
            // The fixture's name decides the status: names that start with "error" go out with
            // 400, the others with 200.
            for (const QString& answer : answers)
                m_queue.push_back(xml(answer.startsWith(u("error")) ? 400 : 200, answer.toUtf8().constData()));
        }
        m_server->clearRequests();
        const auto op = runElsevier(u("ice"));
        // The client leaves the refused attempt's 1004 behind even when the retry succeeds; the
        // operation must not take it over once it has a document.
        EXPECT_TRUE(op->error().isNull());
        QStringList sent;
        for (const auto& request : m_server->requests())
            sent.append(requestParameter(request, "count"));
        EXPECT_EQ(sent, counts);
        EXPECT_EQ(m_engine->preferenceForKey(u("batch_size")), u(after));
        // The lowered size has to appear in the open settings view as well as in the stored
        // preference.
        EXPECT_EQ(view->fields.value(u("batch_size")), u(after));
    }
    // Removes the loader, which holds a share of this test's view.
    m_engine->setInterfaceLoader({});
}

TEST_F(ScopusEngine, AnEmptyQueryFailsBeforeAnyRequest)
{
    // Blanks alone count as no query. The code is the same 1004 that a refusal by the service
    // gives, so the description is what tells the two apart.
    for (const char* query : {"", "   "}) {
        const auto op = runElsevier(u(query));
        EXPECT_EQ(op->error().code(), 1004);
        EXPECT_EQ(op->error().localizedDescription(), u("Missing Scopus query"));
    }
    EXPECT_TRUE(m_server->requests().isEmpty());
}

TEST_F(ScopusEngine, AfterAnAuthorizationRefusalTheEngineAndItsRecordsHaveQuality50)
{
    answerInTurn({xml(403, "error-authorization.xml"), xml(200, "scopus-search.xml")});
    // The refusal and the retry both happen inside this one run. Its records already carry 50, so
    // the quality is taken after the answer has arrived, not when the operation was built.
    const auto first = runElsevier(u("ice"));
    EXPECT_TRUE(first->error().isNull());
    EXPECT_EQ(m_engine->quality(), 50);
    ASSERT_FALSE(first->results().isEmpty());
    EXPECT_EQ(first->results().first()->quality(), 50);
    // A new operation, but the engine's client is the same and has kept the standard view, so no
    // second refusal is needed to get 50 again.
    const auto next = runElsevier(u("ice"), {}, 1);
    ASSERT_FALSE(next->results().isEmpty());
    EXPECT_EQ(next->results().first()->quality(), 50);
    EXPECT_EQ(requestParameter(m_server->requests().last(), "view"), u("STANDARD"));
}

TEST_F(ScopusEngine, TheClientsErrorEndsTheRunAndATruncatedAnswerReadsWhatItCan)
{
    answerInTurn({xml(429, "error-quota.xml")});
    // A service error passes through the operation with the client's code unchanged.
    EXPECT_EQ(runElsevier(u("ice"))->error().code(), 1007);
    const QByteArray whole = elsevierEngineFixture("scopus-search.xml");
    const qsizetype cut = whole.indexOf("<eid>2-s2.0-84902222222</eid>");
    // indexOf gives -1 when the fixture no longer has this id, and there would then be no partly
    // readable answer to serve.
    ASSERT_GT(cut, 0);
    answerInTurn({zr::test::RecordedAnswer::text(200, "application/xml", whole.left(cut))});
    const auto op = runElsevier(u("ice"));
    // Both outcomes are accepted, depending on how the parser takes the broken XML. If it
    // recovers, at most 3 records come out, while the total is still complete because it stands
    // before the cut. If not, the answer counts as unparsable with 1001.
    if (op->error().isNull()) {
        EXPECT_LE(op->results().size(), 3);
        EXPECT_EQ(op->totalResultCount(), 1287);
    } else {
        EXPECT_EQ(op->error().code(), 1001);
    }
}

TEST_F(ScienceDirectEngine, IdentityAndSettings)
{
    EXPECT_EQ(m_engine->name(), u("ScienceDirect"));
    EXPECT_EQ(m_engine->abbreviation(), u("ScienceDirect"));
    EXPECT_EQ(m_engine->identifier(), ZRRepositoryIDSourceSCIENCEDIRECT);
    EXPECT_EQ(m_engine->quality(), 90);
    // The engine's stored default equals its client's own default page size: 30 here, 25 for
    // Scopus.
    EXPECT_EQ(m_engine->preferenceForKey(u("batch_size")), u("30"));
    EXPECT_EQ(m_engine->preferenceForKey(u("use_proxy")), u("NO"));
    EXPECT_EQ(m_engine->apiClient()->apiType(), ZRElsevierAPITypeScienceDirect);
}

TEST_F(ScienceDirectEngine, QueriesBecomeTheScienceDirectLanguage)
{
    // Dates use exclusive bounds, as for Scopus. An unknown type such as "patent" is dropped
    // together with its AND and gives no warning, while an unrecognised [id] stays as plain words
    // with one. A PII loses its punctuation: S0092-8674(15)00012-4 becomes S0092867415000124. An
    // editor is searched like an author, and the warning marks the difference from [au].
    const std::tuple<const char*, const char*, int> cases[] = {
        {"Cell[ta] AND 2001-2005[yr]", "SRCTITLEPLUS(Cell) AND PUB-DATE > 2000 AND PUB-DATE < 2006", 0},
        {"2014[py]", "PUB-DATE = 2014", 0},
        {"handbook[pt]", "CONTENT-TYPE(HB)", 0},
        {"serials[pt]", "CONTENT-TYPE(BK OR RW) OR CONTENT-TYPE(JL OR BS OR HB)", 0},
        // "books" is also in "ebooks" and "handbooks".
        {"Books[pt]", "CONTENT-TYPE(BK) OR CONTENT-TYPE(BS) OR CONTENT-TYPE(HB)", 0},
        {"patent[pt] AND ice", "ice", 0},
        {"id:\"S0092-8674(15)00012-4\"", "PII(S0092867415000124)", 0},
        {"S0092867415000124[id]", "PII(S0092867415000124)", 0},
        {"1-s2.0-S0092867415000124[id]", "EID(1-s2.0-S0092867415000124)", 0},
        {"10.1016/j.cell.2015.01.012[id]", "DOI(10.1016/j.cell.2015.01.012)", 0},
        {"nothing known[id]", "nothing known", 1},
        {"Hoffmann[ed]", "SPECIFIC-AUTHOR(Hoffmann)", 1},
        {"Hoffmann[au]", "SPECIFIC-AUTHOR(Hoffmann)", 0},
        {"Max Planck Society[org]", "AFFILIATION(Max Planck Society)", 0},
        {"cell[mh]", "KEYWORDS(cell)", 0},
        {"3[vi]", "VOL-ISSUE(3)", 0},
        {"ice NOT snow", "ice AND NOT snow", 0},
    };
    for (const auto& [query, text, warnings] : cases) {
        SCOPED_TRACE(query);
        int seen = -1;
        EXPECT_EQ(translated(QString::fromUtf8(query), &seen), QString::fromUtf8(text));
        EXPECT_EQ(seen, warnings);
    }
}

TEST_F(ScienceDirectEngine, ALargePageRefusalIsNotRetriedAndNothingIsWrittenBack)
{
    // "many" converts to 0, so the client sends its default of 30; "200" is sent as it stands.
    const std::tuple<const char*, const char*, qint64> cases[] = {
        {"200", "200", 1004},
        {"many", "30", 1004},
    };
    for (const auto& [stored, sent, code] : cases) {
        SCOPED_TRACE(stored);
        m_engine->setPreference(u(stored), u("batch_size"));
        // The second answer would make a retry succeed, so the error below shows that none was
        // made. It stays unused until the next case replaces the queue.
        answerInTurn({xml(400, "error-invalid-input.xml"), xml(200, "scidir-search.xml")});
        m_server->clearRequests();
        const auto op = runElsevier(u("cells"));
        EXPECT_EQ(op->error().code(), code);
        const zr::test::RecordedRequest request = onlyRequest();
        EXPECT_EQ(requestParameter(request, "count"), u(sent));
        EXPECT_EQ(request.path(), "/content/search/scidir");
        // Unlike with Scopus, even "many" stays stored although 30 was sent.
        EXPECT_EQ(m_engine->preferenceForKey(u("batch_size")), u(stored));
    }
}

TEST_F(ScienceDirectEngine, TheAnswerGivesTheTotalAndTheRecordsAndAnEmptyQueryFails)
{
    answerInTurn({xml(200, "scidir-search.xml")});
    const auto op = runElsevier(u("cells"));
    ASSERT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();
    EXPECT_EQ(op->totalResultCount(), 431);
    ASSERT_EQ(op->results().size(), 4);
    EXPECT_EQ(op->results().first()->open_access(), 2u);
    const auto empty = runElsevier(u(""));
    EXPECT_EQ(empty->error().code(), 1004);
    EXPECT_EQ(empty->error().localizedDescription(), u("Missing ScienceDirect query"));
    // Still the one request from the search above: the empty query failed before reaching the
    // server.
    EXPECT_EQ(m_server->requests().size(), 1);
}

TEST_F(ScienceDirectEngine, TheProxySettingRoutesTheRequestThroughTheTemplate)
{
    // The template is kept in the library's metadata, while the engine's preference only switches
    // its use on or off. The template points back at the loopback server, which therefore receives
    // the proxied request too.
    ASSERT_TRUE(ZRLibraryStoreCoordinator::defaultCoordinator()->setMetadataValue(
        m_server->baseAddress() + u("/login?url=%@"), u("ezproxy_url")));
    answerInTurn({xml(200, "scidir-search.xml")});
    runElsevier(u("cells"));
    // The template is already stored at this point, but use_proxy is still "NO", so the request
    // goes straight to the API path.
    EXPECT_EQ(onlyRequest().path(), "/content/search/scidir");
    m_server->clearRequests();
    m_engine->setPreference(u("YES"), u("use_proxy"));
    const auto op = runElsevier(u("cells"));
    const zr::test::RecordedRequest request = onlyRequest();
    // Compared as raw bytes, because the API address follows "url=" unescaped, with its own "?"
    // and parameters.
    EXPECT_TRUE(request.target.startsWith("/login?url=" + m_server->baseAddress().toUtf8() + "/content/search/scidir?query=cells"))
        << request.target.constData();
    // The proxied answer is read like a direct one, with the same 4 entries.
    EXPECT_EQ(op->results().size(), 4);
}

} // namespace
