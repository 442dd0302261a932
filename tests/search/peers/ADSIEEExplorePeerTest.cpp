// The astrophysics abstract-service and engineering-gateway engines end to end
// (a saved search against each loopback service whose records end as stored
// publications) and their readings of the fixtures against Debian's xmllint
// evaluating the same paths on the same files.

#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/publications/CollectionMembershipSupport.h"
#include "tests/search/core/SearchEngineTestSupport.h"
#include "tests/support/TestSupport.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/model/collections/ZRCollectionItem.h"
#include "ZRFoundation/model/collections/ZRSearchCollection.h"
#include "ZRFoundation/search/xmlengines/ZRSearchEngineADS.h"
#include "ZRFoundation/search/xmlengines/ZRSearchEngineIEEExplore.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrlQuery>

using zr::test::u;
using zr::test::search::lastNamesOfPeople;
using zr::test::search::SavedSearchRelay;

namespace {

QString adsIeeeFixturePath(const char* relative)
{
    return zr::test::fixturesPath() + QLatin1Char('/') + QString::fromLatin1(relative);
}

QByteArray adsIeeeFixture(const char* relative)
{
    QFile file(adsIeeeFixturePath(relative));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << relative;
    return file.readAll();
}

class ADSIEEExploreEndToEnd : public zr::test::publications::MembershipLibrary {
protected:
    void TearDown() override
    {
        ZRSearchEngineController::setSharedSearchEngineController(nullptr);
        qunsetenv("TOMELY_ADS_HOST");
        qunsetenv("TOMELY_IEEE_HOST");
    }
};

TEST_F(ADSIEEExploreEndToEnd, ASavedSearchOnEachEngineStoresItsRecords)
{
    struct Case {
        const char* identifier;
        const char* hostVariable;
        const char* fixture;
        const char* query;
        // The query parameter and the value the service must read from it.
        const char* parameter;
        const char* sent;
        const char* recordID;
        qsizetype records;
        const char* title;
        QStringList people;
        const char* year;
        const char* container;
    };
    const Case cases[] = {
        {"gov.nasa.ads", "TOMELY_ADS_HOST", "search/ads/records.xml", "ti:\"dust & gas #2\"", "qsearch",
            "intitle:\"dust & gas #2\"", "2004A&A...424..727H", 3, "The dust content of galaxy clusters",
            {u("Hansen@0"), u("Lindqvist@1"), u("Okafor@2")}, "2004", "Astronomy and Astrophysics"},
        {"org.ieee.ieeexplore", "TOMELY_IEEE_HOST", "search/ieee/documents.xml", "ti:\"beam & forming #2\"",
            "querytext", "(\"Document Title\":\"beam & forming #2\")", "5555123", 7,
            "Adaptive beam forming for dense\n antenna arrays", {u("Rivera@0"), u("Chen@1"), u("Kowalski@2")}, "2010",
            "IEEE Transactions on Antennas and Propagation"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier);
        zr::test::LoopbackHTTPServer server;
        const QByteArray body = adsIeeeFixture(c.fixture);
        server.setHandler(
            [body](const zr::test::RecordedRequest&) { return zr::test::RecordedAnswer::text(200, "text/xml", body); });
        qputenv(c.hostVariable, server.baseAddress().toUtf8());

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
        search->mergeQueue().sync([] {});

        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1);
        EXPECT_FALSE(requests.first().target.contains('#'));
        QString sentQuery = QUrl::fromEncoded(requests.first().target).query(QUrl::FullyEncoded);
        if (QLatin1String(c.parameter) == QLatin1String("qsearch"))
            sentQuery.replace(u("+"), u("%20"));
        EXPECT_EQ(QUrlQuery(sentQuery).queryItemValue(u(c.parameter), QUrl::FullyDecoded), u(c.sent));

        QMap<QString, std::shared_ptr<ZRPublication>> found;
        for (const auto& link : collections->collectionItemsForCollection(search)) {
            const auto publication = std::dynamic_pointer_cast<ZRPublication>(link->publication());
            ASSERT_TRUE(publication);
            found.insert(publication->repositoryIDForSource(u(c.identifier)), publication);
        }
        EXPECT_EQ(found.size(), c.records);
        const auto record = found.value(u(c.recordID));
        ASSERT_TRUE(record);
        EXPECT_FALSE(record->temporary());
        EXPECT_EQ(record->title(), u(c.title));
        EXPECT_EQ(people(record, 0), c.people);
        EXPECT_EQ(record->year(), u(c.year));
        EXPECT_EQ(record->booktitle(), u(c.container));
        qunsetenv(c.hostVariable);
        ZRSearchEngineController::setSharedSearchEngineController(nullptr);
    }
}

// --- Against xmllint

// The string value of the XPath expression on the fixture, as xmllint gives
// it; null when xmllint failed.
QString adsIeeeXmllint(const char* fixture, const QString& expression)
{
    QProcess tool;
    tool.start(u("/usr/bin/xmllint"),
        {u("--nonet"), u("--xpath"), u("string(") + expression + u(")"), adsIeeeFixturePath(fixture)});
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        ADD_FAILURE() << expression.toStdString() << ": " << tool.readAllStandardError().toStdString();
        return QString();
    }
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

template <class Engine, class Operation>
std::shared_ptr<Operation> adsIeeeRun(const char* hostVariable, const char* fixture)
{
    zr::test::LoopbackHTTPServer server;
    const QByteArray body = adsIeeeFixture(fixture);
    server.setHandler(
        [body](const zr::test::RecordedRequest&) { return zr::test::RecordedAnswer::text(200, "text/xml", body); });
    qputenv(hostVariable, server.baseAddress().toUtf8());
    const auto engine = ZRPlugin::create<Engine>(std::weak_ptr<ZRPluginDelegate>());
    auto op = std::make_shared<Operation>(
        u("x"), QVariantMap(), engine->operationDelegate(), std::weak_ptr<ZROperationObserver>());
    op->performOperation();
    qunsetenv(hostVariable);
    EXPECT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();
    return op;
}

class ADSIEEExploreAgainstXmllint : public zr::test::plugins::LibraryFixture {
protected:
    void SetUp() override
    {
        if (!QFileInfo(u("/usr/bin/xmllint")).isExecutable())
            GTEST_SKIP() << "xmllint is missing";
        LibraryFixture::SetUp();
    }
};

TEST_F(ADSIEEExploreAgainstXmllint, XmllintFindsWhatTheADSRecordsHold)
{
    const char* fixture = "search/ads/records.xml";
    const auto op = adsIeeeRun<ZRSearchEngineADS, ZRSearchEngineOperationADS>("TOMELY_ADS_HOST", fixture);
    // The answer's records that carry a bibcode, in document order.
    const QString withCode = u("//*[local-name()='record'][*[local-name()='bibcode']]");
    const auto records = op->results();
    ASSERT_EQ(QString::number(records.size()), adsIeeeXmllint(fixture, u("count(") + withCode + u(")")));
    ASSERT_EQ(records.size(), 3);
    for (qsizetype index = 0; index < records.size(); ++index) {
        const ZRPublication& p = *records.at(index);
        const QString at = u("(%1)[%2]").arg(withCode).arg(index + 1);
        SCOPED_TRACE(at.toStdString());
        EXPECT_EQ(p.tempRepositoryDict().value(ZRRepositoryIDSourceADS).toString(),
            adsIeeeXmllint(fixture, at + u("/*[local-name()='bibcode']")));
        EXPECT_EQ(p.title(), adsIeeeXmllint(fixture, u("normalize-space(") + at + u("/*[local-name()='title'])")));
        const QStringList names = lastNamesOfPeople(p);
        ASSERT_EQ(QString::number(names.size()), adsIeeeXmllint(fixture, u("count(") + at + u("/*[local-name()='author'])")));
        for (qsizetype n = 0; n < names.size(); ++n)
            EXPECT_EQ(names.at(n), adsIeeeXmllint(fixture,
                                       u("substring-before(") + at + u("/*[local-name()='author'][%1], ',')").arg(n + 1)));
        EXPECT_EQ(p.startpage(), adsIeeeXmllint(fixture, at + u("/*[local-name()='page']")));
        EXPECT_EQ(p.endpage(), adsIeeeXmllint(fixture, at + u("/*[local-name()='lastpage']")));
    }
}

TEST_F(ADSIEEExploreAgainstXmllint, XmllintFindsWhatTheIEEEDocumentsHold)
{
    const char* fixture = "search/ieee/documents.xml";
    const auto op
        = adsIeeeRun<ZRSearchEngineIEEExplore, ZRSearchEngineOperationIEEExplore>("TOMELY_IEEE_HOST", fixture);
    EXPECT_EQ(QString::number(op->totalResultCount()), adsIeeeXmllint(fixture, u("//totalfound")));
    const auto records = op->results();
    ASSERT_EQ(QString::number(records.size()), adsIeeeXmllint(fixture, u("count(//document)")));
    for (qsizetype index = 0; index < records.size(); ++index) {
        const ZRPublication& p = *records.at(index);
        const QString at = u("//document[%1]").arg(index + 1);
        SCOPED_TRACE(at.toStdString());
        const QString number = adsIeeeXmllint(fixture, at + u("/arnumber"));
        if (!number.isEmpty())
            EXPECT_EQ(p.tempRepositoryDict().value(ZRRepositoryIDSourceIEEE).toString(), number);
        const QString title = adsIeeeXmllint(fixture, at + u("/title"));
        // A whole book without a title of its own takes its publication's.
        EXPECT_EQ(p.title(), title.isEmpty() ? adsIeeeXmllint(fixture, at + u("/pubtitle")) : title);
        const QString authors = adsIeeeXmllint(fixture, at + u("/authors"));
        QStringList surnames;
        for (const QString& name : authors.split(u(";"), Qt::SkipEmptyParts))
            surnames.append(name.section(u(","), 0, 0).trimmed());
        EXPECT_EQ(lastNamesOfPeople(p), surnames);
        EXPECT_EQ(p.startpage(), adsIeeeXmllint(fixture, at + u("/spage")));
        EXPECT_EQ(p.endpage(), adsIeeeXmllint(fixture, at + u("/epage")));
    }
}

} // namespace
