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

using zr::test::u;
using zr::test::search::lastNamesOfPeople;

namespace {

QString adsIeeeFixturePath(const char* relative)
{
    // The same path goes to the code that serves the fixture and to xmllint's command line, so
    // both sides read one file.
    return zr::test::fixturesPath() + QLatin1Char('/') + QString::fromLatin1(relative);
}

QByteArray adsIeeeFixture(const char* relative)
{
    QFile file(adsIeeeFixturePath(relative));
    // A fixture that cannot be opened is recorded as a failure, but the function still returns,
    // with an empty array. ASSERT is not possible here because the function returns a value.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << relative;
    return file.readAll();
}

// The saved searches on both engines are among the XML engines' end-to-end
// cases.

// --- Against xmllint

// The string value of the XPath expression on the fixture, as xmllint gives
// it; null when xmllint failed.
QString adsIeeeXmllint(const char* fixture, const QString& expression)
{
    QProcess tool;
    // Wrapping in string() makes every answer plain text: a count such as 3 prints as "3", a node
    // set gives its first node's text, and a path that matches nothing gives an empty string
    // instead of an error exit. The arguments go over as a list without a shell, so quotes inside
    // the expression need no escaping.
    tool.start(u("/usr/bin/xmllint"),
        {u("--nonet"), u("--xpath"), u("string(") + expression + u(")"), adsIeeeFixturePath(fixture)});
    // The exit status and code mean something only once the process has finished, so the wait
    // comes first, limited to one minute.
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        // A null QString compares equal to an empty one, so without this failure a broken
        // expression could pass as an absent element.
        ADD_FAILURE() << expression.toStdString() << ": " << tool.readAllStandardError().toStdString();
        return QString();
    }
    // xmllint ends its output with a newline, which would spoil every comparison.
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// Runs one operation against a loopback server that answers any request with the fixture, so the
// query "x" has no influence on the records. The host variable stays set from before the engine is
// created until the operation has run.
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
    // Only an expectation, so the operation is returned even after an error and the caller's own
    // count checks follow.
    EXPECT_TRUE(op->error().isNull()) << op->error().debugDescription().toStdString();
    return op;
}

class ADSIEEExploreAgainstXmllint : public zr::test::plugins::LibraryFixture {
protected:
    void SetUp() override
    {
        // The skip returns from SetUp before the library is set up.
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
    // xmllint's count is text, hence the conversion. The assertion must hold before the loop,
    // which pairs the two sides by position.
    ASSERT_EQ(QString::number(records.size()), adsIeeeXmllint(fixture, u("count(") + withCode + u(")")));
    ASSERT_EQ(records.size(), 3);
    for (qsizetype index = 0; index < records.size(); ++index) {
        const ZRPublication& p = *records.at(index);
        // The parentheses make the index count over the whole document: (path)[2] is the second
        // matching record, while path[2] would mean the second one under each parent. XPath counts
        // from 1, so index 0 becomes [1].
        const QString at = u("(%1)[%2]").arg(withCode).arg(index + 1);
        SCOPED_TRACE(at.toStdString());
        EXPECT_EQ(p.tempRepositoryDict().value(ZRRepositoryIDSourceADS).toString(),
            adsIeeeXmllint(fixture, at + u("/*[local-name()='bibcode']")));
        // normalize-space folds line breaks and runs of blanks in the fixture's title, so the
        // engine's title is expected in that folded form.
        EXPECT_EQ(p.title(), adsIeeeXmllint(fixture, u("normalize-space(") + at + u("/*[local-name()='title'])")));
        const QStringList names = lastNamesOfPeople(p);
        ASSERT_EQ(QString::number(names.size()), adsIeeeXmllint(fixture, u("count(") + at + u("/*[local-name()='author'])")));
        // For "Doe, Jane" the expression gives "Doe". substring-before yields an empty string when
        // there is no comma, so the comparison relies on authors written surname first.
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
        // Without parentheses the position counts among siblings, so this relies on the documents
        // sharing one parent.
        const QString at = u("//document[%1]").arg(index + 1);
        SCOPED_TRACE(at.toStdString());
        const QString number = adsIeeeXmllint(fixture, at + u("/arnumber"));
        // A document without a number is exempt from the identifier check but still goes through
        // the others.
        if (!number.isEmpty())
            EXPECT_EQ(p.tempRepositoryDict().value(ZRRepositoryIDSourceIEEE).toString(), number);
        const QString title = adsIeeeXmllint(fixture, at + u("/title"));
        // A whole book without a title of its own takes its publication's.
        EXPECT_EQ(p.title(), title.isEmpty() ? adsIeeeXmllint(fixture, at + u("/pubtitle")) : title);
        const QString authors = adsIeeeXmllint(fixture, at + u("/authors"));
        QStringList surnames;
        // "Doe, J.; Roe, R." gives Doe and Roe: split at the semicolons, cut at the first comma,
        // trim the blank left after the separator. A name without a comma is kept whole, and a
        // trailing semicolon adds no empty surname.
        for (const QString& name : authors.split(u(";"), Qt::SkipEmptyParts))
            surnames.append(name.section(u(","), 0, 0).trimmed());
        EXPECT_EQ(lastNamesOfPeople(p), surnames);
        EXPECT_EQ(p.startpage(), adsIeeeXmllint(fixture, at + u("/spage")));
        EXPECT_EQ(p.endpage(), adsIeeeXmllint(fixture, at + u("/epage")));
    }
}

} // namespace
