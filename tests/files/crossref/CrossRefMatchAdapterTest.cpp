#include "ZRFoundation/files/crossref/ZRCrossRefMatchAdapter.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "tests/files/crossref/CrossRefTestSupport.h"
#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/publications/PublicationsTestSupport.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;
using zr::test::crossref::CrossRefConfiguration;
using zr::test::crossref::fixture;

const QString articleDOI = QStringLiteral("10.5555/jpex.2010.12.3.101");

class CrossRefMatchAdapterTest : public zr::test::publications::PublicationsLibrary {
protected:
    void SetUp() override
    {
        PublicationsLibrary::SetUp();
        configuration.set("TOMELY_CROSSREF_HOST", server.baseAddress().toUtf8());
        configuration.set("TOMELY_CROSSREF_ACCOUNT", "dummy-user:dummy-password");
    }
    QString requestedID(qsizetype index) const
    {
        const QByteArray target = server.requests().value(index).target;
        return QUrlQuery(QString::fromLatin1(target.mid(target.indexOf('?') + 1)))
            .queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded);
    }
    LoopbackHTTPServer server;
    CrossRefConfiguration configuration;
    ZRCrossRefMatchAdapter adapter;
};

TEST_F(CrossRefMatchAdapterTest, RecordOfTheDOIComesEvenWhenTheLibraryHasIt)
{
    server.setAnswer("/openurl/", RecordedAnswer::text(200, "text/xml", fixture(QStringLiteral("journal-article"))));
    const auto stored = publication({{QStringLiteral("doi"), articleDOI}});
    const auto records = adapter.newPublicationsForDOI(articleDOI);
    ASSERT_EQ(records.size(), 1);
    EXPECT_TRUE(records.first()->temporary());
    EXPECT_NE(records.first()->uuid(), stored->uuid());
    EXPECT_EQ(records.first()->doi(), articleDOI);
    EXPECT_EQ(records.first()->value(QStringLiteral("volume")).toString(), QStringLiteral("12"));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(requestedID(0), QStringLiteral("doi:") + articleDOI);
}

TEST_F(CrossRefMatchAdapterTest, FailedLookupsGiveNoRecord)
{
    struct Case {
        const char* name;
        RecordedAnswer answer;
    };
    const QList<Case> cases{
        {"not found", RecordedAnswer::text(404, "text/plain", "no such DOI")},
        {"error node", RecordedAnswer::text(200, "text/xml", fixture(QStringLiteral("error")))},
        {"empty answer", RecordedAnswer::text(200, "text/xml", {})},
        {"no records", RecordedAnswer::text(200, "text/xml", "<?xml version=\"1.0\"?><doi_records/>")},
        {"not XML", RecordedAnswer::text(200, "text/html", "<html><body><p>Busy")},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        server.setAnswer("/openurl/", entry.answer);
        EXPECT_TRUE(adapter.newPublicationsForDOI(articleDOI).isEmpty());
    }
    EXPECT_EQ(server.requests().size(), cases.size());
}

TEST_F(CrossRefMatchAdapterTest, InstalledClientCompletesABatchFromTheLookUps)
{
    ASSERT_TRUE(std::dynamic_pointer_cast<ZRCrossRefMatchAdapter>(ZRPublicationsController::crossRefMatchClient()));
    server.setAnswer("/openurl/", RecordedAnswer::text(200, "text/xml", fixture(QStringLiteral("journal-article"))));
    const auto known = publication({{QStringLiteral("doi"), articleDOI}, {QStringLiteral("title"), QStringLiteral("Roots")}});
    const auto unknown = publication({{QStringLiteral("title"), QStringLiteral("Roots and water uptake")}});
    ZRPublicationsController::PublicationList unmatched;
    EXPECT_TRUE(controller->autoMatchPublicationsUsingCrossRef({known, unknown}, &unmatched, ZRMergePolicyFillEmpty));
    EXPECT_EQ(uuidsOf(unmatched), QStringList{unknown->uuid()});
    EXPECT_EQ(column(known, QStringLiteral("volume")).toString(), QStringLiteral("12"));
    EXPECT_EQ(column(known, QStringLiteral("title")).toString(), QStringLiteral("Roots"));
    EXPECT_EQ(column(known, QStringLiteral("matched")).toLongLong(), 1);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(requestedID(0), QStringLiteral("doi:") + articleDOI);
}

} // namespace
