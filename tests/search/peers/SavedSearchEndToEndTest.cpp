// A saved search on a temporary library runs through the shared controller
// with a member that reads Dublin Core pages from a loopback server, and its
// results end as stored publications.

#include "tests/platform/dispatch/DispatchTestSupport.h"
#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/publications/CollectionMembershipSupport.h"
#include "tests/search/core/SearchEngineTestSupport.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"

#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/foundation/NameParsing.h"
#include "ZRFoundation/model/collections/ZRCollectionItem.h"
#include "ZRFoundation/model/collections/ZRSearchCollection.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/publications/ZRPublicationsService.h"
#include "platform/http/ZRHTTPClient.h"

#include <gtest/gtest.h>

#include <QUrlQuery>
#include <QXmlStreamReader>

using zr::test::u;
using zr::test::search::RecordingSearchObserver;
using zr::test::search::SavedSearchRelay;

namespace {

// Runs saved searches from the query to the publications stored in a temporary library. A loopback
// server answers each batch, an operation turns the page into temporary publications, and the
// search merges them on its own queue and keeps the details from which the next batch is fetched.
// One test uses the small Dublin Core member defined here, another the built-in Library of
// Congress and Gutenberg members over SRU. The last takes a single record by hand and checks the
// source announced for it. The shared controller and the environment belong to the whole process,
// so they are reset after use.
const QString dublinCoreHostKey = QStringLiteral("dublin_core_peer_host");
const QString dublinCoreEngineIdentifier = QStringLiteral("org.example.dublincore");

// The server writes its pages from these values and the test compares the stored publications with
// them, so both sides draw on one list.
struct DublinCoreRecord {
    QString identifier;
    QString title;
    QStringList creators;
    QString date;
};

// The catalogue the server holds: seven records, three to a page.
QList<DublinCoreRecord> dublinCoreCatalogue()
{
    QList<DublinCoreRecord> records;
    for (int index = 0; index < 7; ++index) {
        // Identifiers count from 0 and titles from 1: the last record is dc-6, part 7, of 2017.
        // The third creator's given name differs in each record.
        records.append({u("dc-%1").arg(index), u("Membranes of graphene, part %1").arg(index + 1),
            {u("Zhou, Wei"), u("Okafor, Ada"), u("Lind, Per %1").arg(index)}, QString::number(2011 + index)});
    }
    return records;
}

// start counts from 0. The end is cut at the size of the catalogue, so start 6 with count 3 gives
// one record, and a start past the end gives an empty page that still announces 7.
QByteArray dublinCorePage(qint64 start, qint64 count)
{
    const QList<DublinCoreRecord> catalogue = dublinCoreCatalogue();
    QByteArray xml = "<?xml version=\"1.0\"?><searchRetrieveResponse xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
        "<numberOfRecords>" + QByteArray::number(catalogue.size()) + "</numberOfRecords><records>";
    for (qint64 index = start; index < std::min<qint64>(catalogue.size(), start + count); ++index) {
        const DublinCoreRecord& record = catalogue.at(index);
        xml += "<record><dc:identifier>" + record.identifier.toUtf8() + "</dc:identifier><dc:title>"
            + record.title.toUtf8() + "</dc:title>";
        for (const QString& creator : record.creators)
            xml += "<dc:creator>" + creator.toUtf8() + "</dc:creator>";
        xml += "<dc:date>" + record.date.toUtf8() + "</dc:date></record>";
    }
    return xml + "</records></searchRetrieveResponse>";
}

// The member: one page request per batch of three, records read into
// temporary publications that the publications service consolidates.
class DublinCoreOperation : public ZRSearchEnginePluginOperation {
public:
    using ZRSearchEnginePluginOperation::ZRSearchEnginePluginOperation;

    QString className() const override { return u("DublinCoreOperation"); }
    // Seven records in threes make batches of 3, 3 and 1, so the run ends on a short page.
    quint64 defaultBatchSize() const override { return 3; }
    QString baseURL() const override
    {
        return zr::web::serviceAddress(zr::web::configuredValue(dublinCoreHostKey), u("/search"));
    }
    // Reads one page into maps keyed by element names such as dc:title, which
    // parseResultRecordsWithQuality looks up again. A failed request sets the error and returns an
    // invalid QVariant.
    QVariant fetchInfoForQuery() override
    {
        QUrl url(baseURL());
        // offset goes out unchanged because this server counts from 0: the three batches ask for
        // start 0, 3 and 6.
        url.setQuery(QUrlQuery{{u("q"), encodedQuery()}, {u("start"), QString::number(offset())},
            {u("count"), QString::number(batchSize())}});
        ZRHTTPRequest request(url);
        request.refusesLocalPeers = true;
        // The server runs on loopback and so is a local peer; its origin is named beside the
        // refusal of such peers.
        request.trustedOrigin = QUrl(baseURL());
        const ZRHTTPResult answer = zr::http::send(request);
        if (!answer.error.isNull() || answer.response.statusCode() != 200) {
            setError(ZRError(className(), -503, u("Service Temporarily Unavailable")));
            return {};
        }
        QVariantList records;
        QVariantMap record;
        QXmlStreamReader xml(answer.data);
        // atEnd is also true after a parse error, so a broken page ends the loop with the records
        // closed up to there.
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement()) {
                // qualifiedName keeps the prefix as written, so the comparison is with the text
                // dc: and not with the namespace bound to it. Repeated creators gather in a list
                // in document order, while any other repeated element replaces its earlier value.
                const QString name = xml.qualifiedName().toString();
                if (name == u("numberOfRecords"))
                    setTotalResultCount(xml.readElementText().toLongLong());
                else if (name == u("record"))
                    record.clear();
                else if (name == u("dc:creator"))
                    record[name] = record.value(name).toStringList() << xml.readElementText();
                else if (name.startsWith(u("dc:")))
                    record.insert(name, xml.readElementText());
            } else if (xml.isEndElement() && xml.qualifiedName() == u"record") {
                records.append(record);
            }
        }
        return records;
    }
    // Fills a temporary publication from each map and has the publications service consolidate it
    // before the callback sees it. A false from the callback leaves that publication out and ends
    // the batch with those before it.
    QList<std::shared_ptr<ZRPublication>> parseResultRecordsWithQuality(
        const QVariant& records, qint64 assumedQuality, const ParsingCallback& shouldContinue) override
    {
        QList<std::shared_ptr<ZRPublication>> parsed;
        qint64 index = 0;
        for (const QVariant& value : records.toList()) {
            const QVariantMap record = value.toMap();
            auto publication = std::make_shared<ZRPublication>();
            publication->setTitle(record.value(u("dc:title")).toString());
            publication->setYear(record.value(u("dc:date")).toString());
            publication->setQuality(assumedQuality);
            // One map per creator, in the order of the record; the test expects that order back as
            // Zhou@0, Okafor@1 and Lind@2.
            QVariantList people;
            for (const QString& creator : record.value(u("dc:creator")).toStringList()) {
                people.append(QVariantMap{{u("dc:creator"), zr::parsedName(creator)}});
            }
            publication->setTempAuthorArray(people);
            // The record's id is filed under the engine's identifier, and the test later asks for
            // it by the same identifier through repositoryIDForSource.
            publication->setTempRepositoryDict(
                {{dublinCoreEngineIdentifier, record.value(u("dc:identifier")).toString()}});
            ZRPublicationsService::sharedService()->consolidate(publication);
            if (!shouldContinue(publication, index++))
                break;
            parsed.append(publication);
        }
        return parsed;
    }
};

class DublinCoreEngine : public ZRSearchEnginePlugin {
public:
    QString className() const override { return u("DublinCoreEngine"); }
    QString name() const override { return u("Dublin Core catalogue"); }
    void setupPlugin() override
    {
        // The base set-up comes first, so that it cannot replace the identifier and quality given
        // here.
        ZRSearchEnginePlugin::setupPlugin();
        setIdentifier(dublinCoreEngineIdentifier);
        setQuality(60);
    }

protected:
    std::shared_ptr<ZRSearchEnginePluginOperation> newSearchOperation(
        const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer) override
    {
        return std::make_shared<DublinCoreOperation>(query, settings, operationDelegate(), observer);
    }
};

class SavedSearchEndToEnd : public zr::test::publications::MembershipLibrary {
protected:
    void TearDown() override
    {
        // The shared controller and the match source provider would otherwise still be in place
        // for the next test.
        ZRSearchEngineController::setSharedSearchEngineController(nullptr);
        ZRPublicationsController::setMatchSourceProvider({});
        qunsetenv("TOMELY_DUBLIN_CORE_PEER_HOST");
    }
    // Stores a collection, loads it as a search and saves the query the tests run. ASSERT cannot
    // be used in a function that returns a value, so a failed load is recorded with EXPECT and
    // comes back as null, which callers check.
    std::shared_ptr<ZRSearchCollection> newSearch()
    {
        const auto made = stored(u("graphene"), ZRCollectionTypeSearchCollection);
        auto search = std::dynamic_pointer_cast<ZRSearchCollection>(collections->collectionForFetchedObject(made));
        EXPECT_TRUE(search);
        if (search) {
            search->setQuery(u("graphene membranes"));
            EXPECT_TRUE(search->save());
        }
        return search;
    }
};

TEST_F(SavedSearchEndToEnd, ResultsAreStoredWithTheirValuesAndTheRunDetailsFetchTheNextBatch)
{
    zr::test::LoopbackHTTPServer server;
    // The page follows from the start and count of the request, so a wrong offset would show as
    // missing or repeated records.
    server.setHandler([](const zr::test::RecordedRequest& request) {
        const QUrlQuery query(QUrl::fromEncoded(request.target).query());
        return zr::test::RecordedAnswer::text(200, "text/xml",
            dublinCorePage(query.queryItemValue(u("start")).toLongLong(), query.queryItemValue(u("count")).toLongLong()));
    });
    // Has to be set before performQuery, since the operation takes its host from it.
    qputenv("TOMELY_DUBLIN_CORE_PEER_HOST", server.baseAddress().toUtf8());

    const auto searchEngines = ZRPluginController::create<ZRSearchEnginePluginController>(
        QList<ZRSearchEnginePluginController::EngineRegistration>{
            {u("DublinCoreEngine"), ZRSearchEnginePluginController::maker<DublinCoreEngine>()}});
    searchEngines->installAsSharedController();
    const auto engine = searchEngines->searchEngineWithIdentifier(dublinCoreEngineIdentifier);
    ASSERT_TRUE(engine);

    const auto search = newSearch();
    ASSERT_TRUE(search);
    // The relay observes each run of this search. Its finished list grows by one per batch, and
    // the waits below count on that.
    auto relay = std::make_shared<SavedSearchRelay>(search);
    searchEngines->performQuery(search->query(), QList{engine}, {}, relay);
    ASSERT_TRUE(relay->waitFor(relay->finished, 1));

    // The run details the search kept fetch the next batch, then the last.
    for (size_t batch = 2; batch <= 3; ++batch) {
        // Read again on each turn, because the details name the batch last run: 0 before the
        // second fetch and 1 before the third. Details kept from an earlier turn would lead to the
        // same page again.
        const QVariantMap details = search->previousQueryDetailsForSearchEngine(*engine);
        ASSERT_EQ(details.value(u("batch_number")).toLongLong(), qint64(batch - 2));
        searchEngines->fetchNextBatchForQuery(std::nullopt, details, engine, std::nullopt, relay);
        ASSERT_TRUE(relay->waitFor(relay->finished, batch));
    }
    // Each batch is merged on the search's own queue.
    search->mergeQueue().sync([] { });
    // The pages brought 3, 3 and 1 records, which reaches the announced total of 7.
    EXPECT_FALSE(search->canFetchMoreResultsForSearchEngine(*engine));
    EXPECT_EQ(server.requests().size(), 3);

    // Keyed by the catalogue's id, so the size counts distinct records and the order of the links
    // does not matter.
    QMap<QString, std::shared_ptr<ZRPublication>> stored;
    for (const auto& link : collections->collectionItemsForCollection(search)) {
        const auto publication = std::dynamic_pointer_cast<ZRPublication>(link->publication());
        ASSERT_TRUE(publication);
        stored.insert(publication->repositoryIDForSource(dublinCoreEngineIdentifier), publication);
    }
    const QList<DublinCoreRecord> catalogue = dublinCoreCatalogue();
    ASSERT_EQ(stored.size(), catalogue.size());
    for (const DublinCoreRecord& record : catalogue) {
        SCOPED_TRACE(record.identifier.toStdString());
        const auto publication = stored.value(record.identifier);
        ASSERT_TRUE(publication);
        // The operation made these as temporary publications; the merge into the search must have
        // turned them into stored ones.
        EXPECT_FALSE(publication->temporary());
        EXPECT_EQ(publication->title(), record.title);
        EXPECT_EQ(publication->year(), record.date);
        EXPECT_EQ(people(publication, 0), QStringList({u("Zhou@0"), u("Okafor@1"), u("Lind@2")}));
    }
}

// One SRU page of a catalogue of 25 records: the Library of Congress writes
// plain element names, Gutenberg Dublin Core ones.
QByteArray catalogueSRUPage(bool congress, qint64 start, qint64 count)
{
    QString records;
    // start counts from 1 here, and 26 is the first index past the catalogue: start 21 with count
    // 20 runs up to min(41, 26) and gives records 21 to 25.
    for (qint64 index = start; index < std::min<qint64>(start + count, 26); ++index) {
        const QString n = QString::number(index);
        // Some values carry extra marks that the member is expected to remove. Record 1 of the
        // Library of Congress reads "Water volume 1 /" and "c1951.", to be stored as "Water volume
        // 1" and 1951; the Gutenberg date is a bare 1851. The ids, 2004013501 and 1001, stand at
        // the end of an identifier address.
        const QString data = congress
            ? u("<title>Water volume %1 /</title><creator>Zhou, Wei</creator><creator>Okafor, Ada</creator>"
                "<date>c19%2.</date><identifier>http://www.loc.gov/catdir/toc/%3.html</identifier>")
                  .arg(n, QString::number(50 + index), QString::number(2004013500 + index))
            : u("<dc:title>Book %1</dc:title><dc:creator>Lind, Eva</dc:creator><dc:date>18%2</dc:date>"
                "<dc:identifier>http://books.example.org/ebooks/%3</dc:identifier>")
                  .arg(n, QString::number(50 + index), QString::number(1000 + index));
        // The wrapper inside each record binds the dc prefix, so the envelope has to declare only
        // zs.
        records += u("<zs:record><zs:recordSchema>info:srw/schema/1/dc-v1.1</zs:recordSchema><zs:recordData>"
                     "<srw_dc:dc xmlns:srw_dc=\"info:srw/schema/1/dc-schema\" "
                     "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">%1</srw_dc:dc></zs:recordData></zs:record>")
                       .arg(data);
    }
    return u("<?xml version=\"1.0\"?><zs:searchRetrieveResponse xmlns:zs=\"http://www.loc.gov/zing/srw/\">"
             "<zs:numberOfRecords>25</zs:numberOfRecords><zs:records>%1</zs:records></zs:searchRetrieveResponse>")
        .arg(records)
        .toUtf8();
}

TEST_F(SavedSearchEndToEnd, CatalogueSearchesOfTheLibraryOfCongressAndGutenbergAreStored)
{
    for (const bool congress : {true, false}) {
        SCOPED_TRACE(congress ? "Library of Congress" : "Gutenberg");
        // Each turn has its own server, controller and search, while the library is the same for
        // both sources.
        zr::test::LoopbackHTTPServer server;
        server.setHandler([congress](const zr::test::RecordedRequest& request) {
            const QUrlQuery query(QUrl::fromEncoded(request.target).query());
            return zr::test::RecordedAnswer::text(200, "text/xml",
                catalogueSRUPage(congress, query.queryItemValue(u("startRecord")).toLongLong(),
                    query.queryItemValue(u("maximumRecords")).toLongLong()));
        });
        const char* variable = congress ? "TOMELY_SRU_LOC_ENDPOINT" : "TOMELY_SRU_GUTENBERG_ENDPOINT";
        // Set before the built-in engines are created and unset after both batches are merged, so
        // it does not outlast the server it points to.
        qputenv(variable, server.baseAddress().toUtf8() + "/catalogue?version=1.1");
        const QString source = congress ? ZRRepositoryIDSourceLOC : ZRRepositoryIDSourceGBERG;

        const auto searchEngines = ZRPluginController::create<ZRSearchEnginePluginController>(
            ZRSearchEnginePluginController::builtInEngines());
        searchEngines->installAsSharedController();
        const auto engine = searchEngines->searchEngineWithIdentifier(source);
        ASSERT_TRUE(engine);
        const auto search = newSearch();
        ASSERT_TRUE(search);
        auto relay = std::make_shared<SavedSearchRelay>(search);
        searchEngines->performQuery(search->query(), QList{engine}, {}, relay);
        ASSERT_TRUE(relay->waitFor(relay->finished, 1));
        // The details kept from the first batch lead to the second. With 20 records to a batch,
        // that one holds the remaining five.
        searchEngines->fetchNextBatchForQuery(
            std::nullopt, search->previousQueryDetailsForSearchEngine(*engine), engine, std::nullopt, relay);
        ASSERT_TRUE(relay->waitFor(relay->finished, 2));
        // Waits for both merges, as the links are read from the library below.
        search->mergeQueue().sync([] { });
        qunsetenv(variable);

        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 2);
        // The first batch covered records 1 to 20, so the second has offset 20 and starts at 21.
        EXPECT_EQ(QUrlQuery(QUrl::fromEncoded(requests[1].target).query()).queryItemValue(u("startRecord")), u("21"));
        EXPECT_FALSE(search->canFetchMoreResultsForSearchEngine(*engine));

        QMap<QString, std::shared_ptr<ZRPublication>> stored;
        for (const auto& link : collections->collectionItemsForCollection(search)) {
            const auto publication = std::dynamic_pointer_cast<ZRPublication>(link->publication());
            ASSERT_TRUE(publication);
            stored.insert(publication->repositoryIDForSource(source), publication);
        }
        ASSERT_EQ(stored.size(), 25);
        for (qint64 index = 1; index <= 25; ++index) {
            // The id as it should be after the member has cut it out of the address, without the
            // .html of the Library of Congress: record 3 gives 2004013503 or 1003.
            const QString key = QString::number(congress ? 2004013500 + index : 1000 + index);
            SCOPED_TRACE(key.toStdString());
            const auto publication = stored.value(key);
            ASSERT_TRUE(publication);
            EXPECT_FALSE(publication->temporary());
            EXPECT_EQ(publication->year(), (congress ? u("19") : u("18")) + QString::number(50 + index));
            if (congress) {
                EXPECT_EQ(publication->title(), u("Water volume %1").arg(index));
                EXPECT_EQ(people(publication, 0), QStringList({u("Zhou@0"), u("Okafor@1")}));
                EXPECT_EQ(publication->externalURLForSource(ZRRepositoryIDSourceLOC), u("http://lccn.loc.gov/") + key);
            } else {
                EXPECT_EQ(publication->title(), u("Book %1").arg(index));
                EXPECT_EQ(people(publication, 0), QStringList({u("Lind@0")}));
                EXPECT_EQ(publication->type(), 0);
            }
        }
        // Both batches searched the text the user typed.
        for (const auto& request : requests)
            EXPECT_EQ(QUrlQuery(QUrl::fromEncoded(request.target).query()).queryItemValue(u("query"), QUrl::FullyDecoded),
                congress ? u("(\"graphene+membranes\")") : u("cql.serverChoice+=+(\"graphene+membranes\")"));
        // Taken down before searchEngines leaves scope at the end of the turn, so the next source
        // starts without a shared controller.
        ZRSearchEngineController::setSharedSearchEngineController(nullptr);
    }
}

} // namespace

namespace {

// A record taken in a manual match is announced with the engine of highest
// quality that found it; without one, with the web as its source.
TEST_F(SavedSearchEndToEnd, AManualMatchNamesTheBestEngineBehindTheRecord)
{
    // Only one engine is registered, so the first case names a known engine and the second an
    // identifier that this controller does not have.
    const auto searchEngines = ZRPluginController::create<ZRSearchEnginePluginController>(
        QList<ZRSearchEnginePluginController::EngineRegistration>{
            {u("DublinCoreEngine"), ZRSearchEnginePluginController::maker<DublinCoreEngine>()}});
    searchEngines->installAsSharedController();

    // The callback and the test body both use sources, and each takes the mutex first. The value
    // of observer is not read: its address is the key under which the callback is registered and
    // removed.
    std::mutex mutex;
    QStringList sources;
    int observer = 0;
    struct Case {
        QString source;
        QString announced;
    };
    const Case cases[] = {
        {dublinCoreEngineIdentifier, dublinCoreEngineIdentifier},
        {u("org.example.unknown"), ZRExternalIDSourceWeb},
    };
    int index = 0;
    for (const Case& c : cases) {
        const auto target = publication({{u("title"), u("Old title %1").arg(index)}});
        // The notification name is made for this one publication, and the uuid is compared again
        // with the object in the note, which may be null. The callback refers to the mutex and the
        // list of this test, so it is removed at the end of the turn.
        ZRNotificationCenter::defaultCenter().addObserver(&observer,
            zr::notificationNameForManagedObject(*target, u("update")), {}, [&, uuid = target->uuid()](const ZRNotification& note) {
                const std::shared_ptr<ZRManagedObject> object = zr::managedObject(note);
                if (object && object->uuid() == uuid) {
                    const std::lock_guard lock(mutex);
                    sources.append(note.userInfo().value(ZRTomelySourceKey).toString());
                }
            });
        auto record = ZRPublicationsController::newTemporaryPublicationOfType(
            ZRPublication::publicationTypeForPublicationSubtype(400), 400);
        record->setValue(u("New title %1").arg(index), u("title"));
        // This map is what ties the record to a source: its key is the identifier that the
        // announcement is expected to name or to replace with the web.
        record->setTempRepositoryDict({{c.source, u("R-%1").arg(index)}});
        ASSERT_TRUE(controller->matchPublication(target, record));
        // Raised before the wait, so index is the number of announcements due by now: 1 in the
        // first turn and 2 in the second.
        ++index;
        // The main loop keeps running during the wait, so notifications delivered through it can
        // arrive. The timeout ends the wait if none does.
        EXPECT_TRUE(zr::test::runMainLoopUntil(
            [&] {
                const std::lock_guard lock(mutex);
                return sources.size() >= index;
            },
            zr::test::generousTimeout));
        const std::lock_guard lock(mutex);
        // value returns an empty string for an entry that is not there, so a timeout shows as a
        // failed comparison and not as an access past the end.
        EXPECT_EQ(sources.value(index - 1), c.announced);
        ZRNotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(&observer));
    }
}

} // namespace
