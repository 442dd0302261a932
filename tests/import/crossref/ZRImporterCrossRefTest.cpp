/*
 * Runs the CrossRef importer through the import controller against a loopback HTTP server, and
 * checks the query it sends, the publication it gives back and the errors it keeps. The fixture
 * points the importer at that server through an environment variable, so a test sets the server's
 * answer before it imports a text. After the import, the recorded request shows which identifier
 * was asked for. A failed look-up gives an empty list, so its cause is read from the importer
 * itself.
 */
#include "ZRFoundation/import/crossref/ZRImporterCrossRef.h"
#include "tests/import/ImportTestSupport.h"
#include "tests/platform/http/LoopbackHTTPServer.h"

#include <QUrlQuery>

namespace {

using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;
using namespace zr::test::importing;

// Takes the bare name: "journal-article" reads crossref/journal-article.xml. A file that does not
// open fails the expectation and gives an empty array, so the test goes on with an empty answer.
QByteArray crossRefFixture(const char* name)
{
    QFile file(importFixture(QStringLiteral("crossref/%1.xml").arg(QLatin1String(name))));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// Each record has the same DOI, so the title alone tells two of them apart. The title goes into
// the XML unescaped and must therefore hold no markup characters.
QByteArray titledRecord(const char* title)
{
    return QByteArray("<doi_record><crossref><journal><journal_metadata><full_title>J</full_title></journal_metadata>"
                      "<journal_article><titles><title>")
        + title + "</title></titles><doi_data><doi>10.5555/record.1</doi></doi_data></journal_article></journal></crossref>"
                  "</doi_record>";
}

// The import controller with CrossRef on a loopback server.
class CrossRefImporterTest : public ImportFixture {
protected:
    void SetUp() override
    {
        ImportFixture::SetUp();
        qputenv("TOMELY_CROSSREF_HOST", server.baseAddress().toUtf8());
    }
    void TearDown() override
    {
        // The variable belongs to the whole process, so it is removed here lest later tests ask a
        // server that is gone.
        qunsetenv("TOMELY_CROSSREF_HOST");
        ImportFixture::TearDown();
    }

    std::shared_ptr<ZRImporterCrossRef> crossRef() const
    {
        return importer<ZRImporterCrossRef>(ZRImporterCrossRef::importerIdentifier);
    }
    QList<std::shared_ptr<ZRPublication>> importText(const QString& text)
    {
        return controller->importedPublicationsFromString(text, crossRef(), nullptr);
    }
    // Gives the decoded id parameter of the sole request. With no request or several it gives a
    // text such as "2 requests", so a comparison with the expected DOI fails and shows the count.
    QString askedID() const
    {
        const auto requests = server.requests();
        if (requests.size() != 1)
            return QStringLiteral("%1 requests").arg(requests.size());
        const QUrlQuery query(QString::fromLatin1(requests.first().target.split('?').value(1)));
        return query.queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded);
    }

    LoopbackHTTPServer server;
};

TEST_F(CrossRefImporterTest, TextsWithADOIAreClaimedAndLookedUpByTheirFirstDOI)
{
    ASSERT_TRUE(crossRef());
    EXPECT_EQ(crossRef()->name(), QStringLiteral("CrossRef"));
    EXPECT_EQ(crossRef()->identifier(), QStringLiteral("com.halvorsek.tomely2.importer.crossref"));
    EXPECT_FALSE(crossRef()->canHandleString(QStringLiteral("no identifier in here")));
    // Two DOIs in one text: the first must be asked for and the second ignored. The full stops
    // inside the first also show that it is not cut short at one of them.
    const QString pasted = QStringLiteral("See doi:10.5555/jpex.2010.12.3.101 and later 10.5555/other.7");
    EXPECT_TRUE(crossRef()->canHandleString(pasted));
    EXPECT_EQ(controller->pluginForString(pasted), crossRef());

    server.setAnswer("/openurl/", RecordedAnswer::text(200, "text/xml", crossRefFixture("journal-article")));
    const auto imported = importText(pasted);
    ASSERT_EQ(imported.size(), 1);
    EXPECT_EQ(askedID(), QStringLiteral("doi:10.5555/jpex.2010.12.3.101"));
    EXPECT_EQ(imported.first()->title(), QStringLiteral("Effects of Arabidopsis roots on H2O uptake"));
    EXPECT_EQ(imported.first()->doi(), QStringLiteral("10.5555/jpex.2010.12.3.101"));
    EXPECT_EQ(imported.first()->quality(), 75);
    EXPECT_TRUE(crossRef()->lastErrors().isEmpty());
}

TEST_F(CrossRefImporterTest, TheDOIIsEscapedInTheQuery)
{
    // Unescaped, "&" would start a query key of its own and "#" a fragment.
    const QString doi = QStringLiteral("10.5555/a&pid=x#frag;b");
    server.setAnswer("/openurl/", RecordedAnswer::text(200, "text/xml", crossRefFixture("journal-article")));
    importText(doi);
    // Equality after decoding shows that the whole DOI travelled as one value, with its "&", "=",
    // "#" and ";" intact.
    EXPECT_EQ(askedID(), QStringLiteral("doi:") + doi);
    const QUrlQuery query(QString::fromLatin1(server.requests().value(0).target.split('?').value(1)));
    EXPECT_FALSE(query.hasQueryItem(QStringLiteral("pid")));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("format")), QStringLiteral("unixref"));
}

TEST_F(CrossRefImporterTest, AnAnswerOfSeveralRecordsGivesTheLastOne)
{
    server.setAnswer("/openurl/", RecordedAnswer::text(200, "text/xml",
        "<doi_records>\n" + titledRecord("First") + "\n" + titledRecord("Last") + "\n</doi_records>\n"));
    const auto imported = importText(QStringLiteral("10.5555/record.1"));
    ASSERT_EQ(imported.size(), 1);
    EXPECT_EQ(imported.first()->title(), QStringLiteral("Last"));
}

TEST_F(CrossRefImporterTest, FailedLookUpsGiveNoPublicationAndTheirError)
{
    // The three answers arrive with status 200, so the failure has to be found in the content: an
    // error element, a list without records, and no content at all.
    const struct {
        QByteArray answer;
        qint64 code;
        QString description;
    } cases[] = {
        // An error element wins over the records beside it.
        {"<doi_records>" + titledRecord("Beside") + "<doi_record><crossref><error>doi:10.5555/record.1</error></crossref>"
                                                    "</doi_record></doi_records>",
            -500, QStringLiteral("Error retrieving Crossref data.")},
        {"<doi_records/>", -500, QStringLiteral("Tomely could not retrieve a DOI record from Crossref.")},
        {"", -500, QStringLiteral("Tomely could not retrieve a DOI record from Crossref.")},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.answer.toStdString());
        server.setAnswer("/openurl/", RecordedAnswer::text(200, "text/xml", test.answer));
        EXPECT_TRUE(importText(QStringLiteral("10.5555/record.1")).isEmpty());
        // One error in each pass, though the importer is the same: a look-up replaces the errors
        // of the one before.
        ASSERT_EQ(crossRef()->lastErrors().size(), 1);
        const ZRError error = crossRef()->lastErrors().first();
        EXPECT_EQ(error.code(), test.code);
        EXPECT_EQ(error.domain(), QStringLiteral("ZRImportOperationCrossRef"));
        EXPECT_EQ(error.localizedDescription(), test.description);
    }
}

TEST_F(CrossRefImporterTest, AnUnreachableServiceIsAnUnreadableAnswer)
{
    // Nothing listens on port 1 of the loopback interface.
    qputenv("TOMELY_CROSSREF_HOST", "http://127.0.0.1:1");
    // The host was changed after SetUp had run, so the importer has to read the variable at the
    // look-up and not keep an earlier value.
    EXPECT_TRUE(importText(QStringLiteral("10.5555/record.1")).isEmpty());
    ASSERT_EQ(crossRef()->lastErrors().size(), 1);
    const ZRError error = crossRef()->lastErrors().first();
    EXPECT_EQ(error.code(), 1001);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Tomely could not parse the retrieved Crossref data."));
    // The message speaks of parsing, so the underlying error is what still carries the cause below
    // it.
    EXPECT_TRUE(error.underlyingError());
}

} // namespace
