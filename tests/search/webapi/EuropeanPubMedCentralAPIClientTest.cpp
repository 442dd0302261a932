/*
 * Checks the Europe PMC client and its JSON record reader against fixture files and a server on
 * this machine. The reader tests hand JSON objects straight to the parser's static functions. Most
 * client tests go through a shared fixture, which points the client at a loopback server before a
 * client is made. They prepare the server's answer, send one request through a blocking helper,
 * then compare the recorded request target with what the handler received. The supplement tests
 * call the client themselves, because that handler delivers files instead of publications, and the
 * first of them also looks at the log, the library and the disk.
 */
#include "ZRFoundation/search/webapi/ZREuropeanPubMedCentralAPIClient.h"

#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/NameParsing.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "tests/files/crossref/CrossRefTestSupport.h"
#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/publications/PublicationsTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <future>

namespace {

using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;
using zr::test::u;
using PublicationList = ZREuropeanPubMedCentralAPIClient::PublicationList;

// EXPECT is used because the ASSERT macros cannot stand in a function that returns a value. After
// a failed open the caller therefore still gets bytes, namely none, next to the recorded failure.
QByteArray europePMCFixture(const char* name)
{
    QFile file(QDir(zr::test::fixturesPath()).filePath(u("search/europepmc/") + QString::fromLatin1(name)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// Reads the record at any index of "search.json", not just the first. A missing key or an index
// past the end gives an empty object through the whole chain, so a damaged fixture shows up as
// failed comparisons and not as a crash.
QJsonObject firstSearchRecord(qsizetype index)
{
    const QJsonDocument document = QJsonDocument::fromJson(europePMCFixture("search.json"));
    return document.object()
        .value(u("resultList"))
        .toObject()
        .value(u("result"))
        .toArray()
        .at(index)
        .toObject();
}

// Matches a part of a line, so callers need not know what the log puts before or after the text.
bool logHas(const zr::test::LogCapture& log, const QString& text)
{
    const QStringList lines = log.lines();
    return std::any_of(lines.cbegin(), lines.cend(), [&text](const QString& line) { return line.contains(text); });
}

// Each temporary author is a map that holds the person under "contributors/node". An entry without
// that key still adds an empty name, so the result keeps the number and order of the entries.
QStringList tempAuthorNames(const ZRPublication& publication)
{
    QStringList names;
    for (const QVariant& entry : publication.tempAuthorArray()) {
        const QVariantMap name = entry.toMap().value(u("contributors/node")).toMap();
        names.append(name.value(u("lastName")).toString());
    }
    return names;
}

// Walks the same entries in the same order as tempAuthorNames, so equal indexes in the two lists
// mean the same author.
QStringList tempFirstNames(const ZRPublication& publication)
{
    QStringList names;
    for (const QVariant& entry : publication.tempAuthorArray())
        names.append(entry.toMap().value(u("contributors/node")).toMap().value(u("firstName")).toString());
    return names;
}

// What one completion handler call delivered, copied so that it can be looked at after the client
// is gone.
struct Answer {
    PublicationList publications;
    ZRError error;
    // True when the handler ran on another thread than the one that made the request. It does not
    // say which thread that was.
    bool onClientQueue = false;
};

class EuropePMCClientTest : public zr::test::publications::PublicationsLibrary {
protected:
    void SetUp() override
    {
        // The base comes first, then the address, so that it is in place before a test makes its
        // client. The server is a member and so already exists here.
        PublicationsLibrary::SetUp();
        configuration.set("TOMELY_EUROPEPMC_HOST", server.baseAddress().toUtf8());
    }

    // Runs the request and waits for its one answer.
    Answer ask(const std::function<void(ZREuropeanPubMedCentralAPIClient&,
                                        const ZREuropeanPubMedCentralAPIClient::CompletionHandler&)>& request)
    {
        ZREuropeanPubMedCentralAPIClient client;
        // The handler refers to this local, so the function must not return before the handler has
        // run. The get() at the end sees to that.
        std::promise<Answer> promise;
        QThread* const caller = QThread::currentThread();
        // A second call of the handler would make set_value throw, since a promise takes one value
        // only.
        request(client, [&promise, caller](const PublicationList& publications, const ZRError& error) {
            promise.set_value(Answer{publications, error, QThread::currentThread() != caller});
        });
        auto future = promise.get_future();
        // Running past 30 seconds only records a failure; get() goes on waiting for the answer.
        EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        return future.get();
    }

    // Declared before the configuration that names its address, so it is destroyed after it.
    LoopbackHTTPServer server;
    zr::test::crossref::CrossRefConfiguration configuration;
};

// Covers the first fixture record, which fills every member looked at here. The journal's uuid is
// new on each read, so this test only asks that there is one; the next test looks at its form.
TEST(EuropePMCRecordReader, ReadsEveryMappedMember)
{
    const auto publication
        = ZREuropeanPubMedCentralJSONParser::publicationWithEuropeanPubmedCentralDictionary(firstSearchRecord(0));
    ASSERT_TRUE(publication);
    EXPECT_TRUE(publication->temporary());
    // 999 is the pair given for a general publication, whatever kind the record states.
    EXPECT_EQ(publication->type(), 999);
    EXPECT_EQ(publication->subtype(), 999);
    EXPECT_EQ(publication->title(), u("Europe PMC in 2017."));
    EXPECT_EQ(publication->repositoryIDForSource(ZRRepositoryIDSourcePUBMED), u("27797938"));
    EXPECT_EQ(publication->repositoryIDForSource(ZRRepositoryIDSourcePMC), u("PMC5127054"));
    EXPECT_EQ(publication->doi(), u("10.1093/nar/gkw1027"));
    EXPECT_EQ(publication->number(), u("D1"));
    EXPECT_EQ(publication->volume(), u("46"));
    EXPECT_EQ(publication->abbreviation(), u("Nucleic Acids Res"));
    EXPECT_FALSE(publication->bundle().isEmpty());
    EXPECT_EQ(publication->summary(), u("Europe PMC is a freely available archive of life science literature."));
    EXPECT_EQ(publication->language(), u("eng"));
    // Temporary author entries in record order; no library author is made.
    EXPECT_EQ(tempAuthorNames(*publication), (QStringList{u("Levchenko"), u("Gou")}));
}

TEST(EuropePMCRecordReader, EachJournalIsATemporaryContainerOfItsOwn)
{
    // The journal is named by a temporary container's uuid: the form a new
    // temporary publication gets, and a new one for every record read.
    const auto first
        = ZREuropeanPubMedCentralJSONParser::publicationWithEuropeanPubmedCentralDictionary(firstSearchRecord(0));
    const auto second
        = ZREuropeanPubMedCentralJSONParser::publicationWithEuropeanPubmedCentralDictionary(firstSearchRecord(0));
    // The prefix is taken from a real temporary publication, so the container's uuid is held to
    // the same form even if that form changes. The ASSERT below then pins the form itself:
    // "temp--" is six characters long, which is why six are taken.
    const QString temporaryPrefix = ZRPublicationsController::newTemporaryPublication()->uuid().left(6);
    ASSERT_EQ(temporaryPrefix, u("temp--"));
    for (const auto& publication : {first, second}) {
        EXPECT_TRUE(publication->bundle().startsWith(temporaryPrefix)) << publication->bundle().toStdString();
        // More than 30 characters must follow the prefix, so at least 37 in all. That tells a full
        // unique identifier from a short counter.
        EXPECT_GT(publication->bundle().size(), temporaryPrefix.size() + 30) << publication->bundle().toStdString();
        EXPECT_NE(publication->bundle(), publication->uuid());
    }
    // Both publications come from the same record, so equal journal data must not lead to a shared
    // container.
    EXPECT_NE(first->bundle(), second->bundle());
}

// The cases fix when a last word counts as initials: one to four capitals do, so "Ab CDEF" reads
// as C D E F, while the five of "Smith JABCD" stay part of the name. "Nguyen Van Minh" and "Europe
// PMC Consortium" end in ordinary words and are not split. Blanks around and between the words do
// not matter.
TEST(EuropePMCRecordReader, FullNamesReadSurnameThenInitials)
{
    // full name, the same name as the name parser reads it written out
    const struct {
        // UTF-8 bytes are written as hex escapes in some names. Such a literal is broken in two
        // where the next letter is a hex digit, as in "deg" or "amico", because the escape would
        // otherwise swallow that letter.
        const char* fullName;
        const char* writtenOut;
    } cases[] = {
        {"Levchenko M", "Levchenko, M"},
        {"Smith JA", "Smith, J A"},
        {"O'Brien SK", "O'Brien, S K"},
        {"Lloyd-Jones DM", "Lloyd-Jones, D M"},
        {"Araújo D", "Araújo, D"},
        {"van der Berg M", "van der Berg, M"},
        {"Nguyen Van Minh", "Nguyen Van Minh"},
        {"Europe PMC Consortium", "Europe PMC Consortium"},
        {"  Gou   Y ", "Gou, Y"},
        {"McDonald JA", "McDonald, J A"},
        {"Smith-Jones J", "Smith-Jones, J"},
        {"\xc3\x98" "deg\xc3\xa5rd K", "\xc3\x98" "deg\xc3\xa5rd, K"},
        {"\xc5\x81ukasiewicz M", "\xc5\x81ukasiewicz, M"},
        {"Ab CDEF", "Ab, C D E F"},
        {"Smith JABCD", "Smith JABCD"},
        {"Smith- J", "Smith-, J"},
        {"O\xe2\x80\x99Neil P", "O\xe2\x80\x99Neil, P"},
        {"D\xe2\x80\x99" "amico P", "D\xe2\x80\x99" "amico, P"},
    };
    for (const auto& c : cases) {
        // The expected side is whatever parsedName makes of the comma form. The test thus pins
        // where the name is split and stays valid if the parsed form gains or changes details.
        EXPECT_EQ(ZREuropeanPubMedCentralJSONParser::parsedFullName(QString::fromUtf8(c.fullName)),
                  zr::parsedName(QString::fromUtf8(c.writtenOut)))
            << c.fullName;
    }
}

TEST(EuropePMCRecordReader, OpenAccessIsTwoOnlyForY)
{
    const struct {
        const char* name;
        // Undefined stands for a record without the key.
        QJsonValue flag;
        quint64 expected;
    } cases[] = {
        {"Y", QJsonValue(u("Y")), 2}, {"N", QJsonValue(u("N")), 0},
        {"lower-case y", QJsonValue(u("y")), 0}, {"absent", QJsonValue(QJsonValue::Undefined), 0},
        {"a number", QJsonValue(1), 0},
    };
    for (const auto& c : cases) {
        // A record with a title alone is enough for the reader, so nothing but the flag can
        // influence the result.
        QJsonObject record{{u("title"), u("T")}};
        if (!c.flag.isUndefined())
            record.insert(u("isOpenAccess"), c.flag);
        const auto publication = ZREuropeanPubMedCentralJSONParser::publicationWithEuropeanPubmedCentralDictionary(record);
        EXPECT_EQ(publication->open_access(), c.expected) << c.name;
    }
}

// Uses the second fixture record, which lacks values the first one has. Missing members must come
// out empty without stopping the reader from taking the others, such as the PMCID and the author.
TEST(EuropePMCRecordReader, LeavesOutWhatTheRecordLacks)
{
    const auto closed
        = ZREuropeanPubMedCentralJSONParser::publicationWithEuropeanPubmedCentralDictionary(firstSearchRecord(1));
    // An empty "pmid" gives no PubMed identifier; no "journalInfo" no journal values.
    EXPECT_TRUE(closed->repositoryIDForSource(ZRRepositoryIDSourcePUBMED).isEmpty());
    EXPECT_EQ(closed->repositoryIDForSource(ZRRepositoryIDSourcePMC), u("PMC1111111"));
    EXPECT_TRUE(closed->number().isEmpty());
    EXPECT_TRUE(closed->volume().isEmpty());
    EXPECT_TRUE(closed->abbreviation().isEmpty());
    EXPECT_TRUE(closed->bundle().isEmpty());
    EXPECT_EQ(tempAuthorNames(*closed), QStringList{u("Smith")});
    EXPECT_EQ(tempFirstNames(*closed), QStringList{u("J")});
    // Whatever the record's publication type, it is read as a general one.
    const auto kind = ZREuropeanPubMedCentralJSONParser::publicationTypeForEuropeanPubMedCentralPubType(u("letter"));
    EXPECT_EQ(kind.type, 999);
    EXPECT_EQ(kind.subtype, 999);
}

TEST_F(EuropePMCClientTest, CitationRequestsAskByPMCIDElsePMIDAndAnswerInOrder)
{
    // The answer depends on the end of the path alone. A request with the wrong identifier is
    // still answered, and is caught by the comparison of the target below.
    server.setHandler([](const zr::test::RecordedRequest& request) {
        const QByteArray path = request.path();
        if (path.endsWith("/citations"))
            return RecordedAnswer::text(200, "application/json", europePMCFixture("citations.json"));
        if (path.endsWith("/references"))
            return RecordedAnswer::text(200, "application/json", europePMCFixture("references.json"));
        return RecordedAnswer::text(404, "text/plain", "no");
    });
    const struct {
        const char* name;
        QString pmid;
        QString pmcid;
        // True asks for the works this publication cites, which is the "references" address; false
        // asks for the works citing it, the "citations" address.
        bool cited;
        QByteArray target;
        QStringList titles;
    } cases[] = {
        {"both identifiers: the PMCID", u("27797938"), u("PMC5127054"), false,
         "/europepmc/webservices/rest/src/PMC5127054/citations?format=json",
         {u("First citing article: text mining with Europe PMC."), u("Second citing article."),
          u("Third citing article, a preprint.")}},
        {"only a PMID", u("27797938"), QString(), true, "/europepmc/webservices/rest/src/27797938/references?format=json",
         {u("Europe PMC: a full-text literature database for the life sciences and platform for innovation."),
          u("An older cited study.")}},
    };
    for (const auto& c : cases) {
        // Needed for the count of one request below, since the server collects requests over all
        // cases.
        server.clearRequests();
        const auto publication = ZRPublicationsController::newTemporaryPublication();
        // An identifier that a case leaves empty is never set, so the client meets a publication
        // that lacks it.
        if (!c.pmid.isEmpty())
            publication->setRepositoryID(c.pmid, ZRRepositoryIDSourcePUBMED);
        if (!c.pmcid.isEmpty())
            publication->setRepositoryID(c.pmcid, ZRRepositoryIDSourcePMC);
        const Answer answer = ask([&](ZREuropeanPubMedCentralAPIClient& client, const auto& handler) {
            if (c.cited)
                client.citedPublicationsForPublication(*publication, handler);
            else
                client.citingPublicationsForPublication(*publication, handler);
        });
        EXPECT_TRUE(answer.error.isNull()) << c.name << answer.error.debugDescription().toStdString();
        EXPECT_TRUE(answer.onClientQueue) << c.name;
        QStringList titles;
        for (const auto& found : answer.publications)
            titles.append(found->title());
        EXPECT_EQ(titles, c.titles) << c.name;
        // Stops here if nothing was sent, because first() needs a request to return.
        ASSERT_EQ(server.requests().size(), 1) << c.name;
        EXPECT_EQ(server.requests().first().target, c.target) << c.name;
    }
}

TEST_F(EuropePMCClientTest, SearchEscapesTheQueryAsOneValue)
{
    // The query is part of the path here, so a bare "/" or "?" in it would change the address:
    // "c/d" has to travel as "c%2Fd" and "?" as "%3F". The answer is registered under the escaped
    // path without "?format=json", which is the real query part.
    server.setAnswer("/europepmc/webservices/rest/search/query=a%20%26%20b%3Dc%2Fd%23e%5B1%5D%21%2A%27%28%29%3B%3A%40%2B%24%2C%3F%25",
                     RecordedAnswer::text(200, "application/json", europePMCFixture("search.json")));
    const Answer answer = ask([](ZREuropeanPubMedCentralAPIClient& client, const auto& handler) {
        client.searchWithQuery(u("a & b=c/d#e[1]!*'();:@+$,?%"), handler);
    });
    ASSERT_EQ(server.requests().size(), 1);
    // The raw target is compared, because a decoded one would look the same whether or not a
    // character had been escaped.
    EXPECT_EQ(server.requests().first().target,
              QByteArray("/europepmc/webservices/rest/search/query=a%20%26%20b%3Dc%2Fd%23e%5B1%5D%21%2A%27%28%29%3B%3A%40%2B"
                         "%24%2C%3F%25?format=json"));
    EXPECT_TRUE(answer.error.isNull());
    EXPECT_EQ(answer.publications.size(), 3);
}

// A failing HTTP status decides the code even when the body could be read: 404 with a valid JSON
// list gives 404. With status 200 the body decides, and a wrong shape, foreign text and cut-off
// JSON share one code. Both sorts carry the same domain and no publications.
TEST_F(EuropePMCClientTest, ErrorStatusesAndUnusableAnswersAreErrors)
{
    const struct {
        const char* name;
        RecordedAnswer answer;
        qint64 code;
    } cases[] = {
        {"server error page", RecordedAnswer::text(500, "text/html", "<html>Internal error</html>"), 500},
        {"not found with a JSON list", RecordedAnswer::text(404, "application/json", "[]"), 404},
        {"no list of records", RecordedAnswer::text(200, "application/json", europePMCFixture("not-a-list.json")),
         ZREuropeanPubMedCentralAPIClient::errorUnusableAnswer},
        {"not JSON", RecordedAnswer::text(200, "application/json", "<html>maintenance</html>"),
         ZREuropeanPubMedCentralAPIClient::errorUnusableAnswer},
        {"truncated JSON", RecordedAnswer::text(200, "application/json", europePMCFixture("search.json").left(300)),
         ZREuropeanPubMedCentralAPIClient::errorUnusableAnswer},
    };
    for (const auto& c : cases) {
        // Replaces the answer of the case before, as all cases use the same address.
        server.setAnswer("/europepmc/webservices/rest/search/query=x", c.answer);
        const Answer answer = ask([](ZREuropeanPubMedCentralAPIClient& client, const auto& handler) {
            client.searchWithQuery(u("x"), handler);
        });
        EXPECT_EQ(answer.error.code(), c.code) << c.name;
        EXPECT_EQ(answer.error.domain(), u("ZREuropeanPubMedCentralAPIClient")) << c.name;
        EXPECT_TRUE(answer.publications.isEmpty()) << c.name;
    }
}

// The records may stand directly in an array, without "resultList" around them. The 7 is no object
// and is skipped without an error, so the two titles around it move together in their order.
TEST_F(EuropePMCClientTest, ATopLevelArrayOfRecordsIsRead)
{
    server.setAnswer("/europepmc/webservices/rest/search/query=x",
                     RecordedAnswer::text(200, "application/json",
                                          R"([{"title":"One","pmid":"1"}, 7, {"title":"Two"}])"));
    const Answer answer = ask([](ZREuropeanPubMedCentralAPIClient& client, const auto& handler) {
        client.searchWithQuery(u("x"), handler);
    });
    ASSERT_EQ(answer.publications.size(), 2);
    EXPECT_EQ(answer.publications.at(0)->title(), u("One"));
    EXPECT_EQ(answer.publications.at(1)->title(), u("Two"));
}

TEST_F(EuropePMCClientTest, SupplementsAttachTheSupportedEntriesAndRemoveTheArchive)
{
    server.setAnswer("/europepmc/webservices/rest/PMC5127054/supplementaryFiles",
                     RecordedAnswer::text(200, "application/zip", europePMCFixture("supplements.zip")));
    const auto work = publication({{u("title"), u("Europe PMC in 2017.")}});
    work->setRepositoryID(u("PMC5127054"), ZRRepositoryIDSourcePMC);
    // A temporary folder of the test's own, so other programs' files do not
    // count.
    QTemporaryDir temporary(zr::test::homePath(u("tmp-XXXXXX")));
    ASSERT_TRUE(temporary.isValid());
    // Has to come before the request, because the checks below look for the archive's remains and
    // the extracted copies in this folder.
    configuration.set("TMPDIR", temporary.path().toUtf8());
    // Must exist before the request too, since the message about the skipped entry is written
    // while the archive is unpacked.
    zr::test::LogCapture log;

    ZREuropeanPubMedCentralAPIClient client;
    std::promise<std::pair<QList<std::shared_ptr<ZRPDF>>, ZRError>> promise;
    client.supplementaryFilesForPublication(work, [&promise](const QList<std::shared_ptr<ZRPDF>>& files,
                                                             const ZRError& error) {
        promise.set_value({files, error});
    });
    auto future = promise.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto [files, error] = future.get();

    EXPECT_TRUE(error.isNull()) << error.debugDescription().toStdString();
    QStringList names;
    for (const auto& file : files) {
        // Only the file name is compared, because the copies lie in folders whose names the test
        // does not know.
        names.append(QFileInfo(file->original_path()).fileName());
        EXPECT_FALSE(file->is_primary());
    }
    EXPECT_EQ(names, (QStringList{u("Table S1.pdf"), u("readme.txt")}));
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files.at(0)->mime_type(), u("application/pdf"));
    EXPECT_EQ(files.at(1)->mime_type(), u("text/plain"));
    // Linked to the publication.
    const auto linked = zr::test::controllers::controllerOf<ZRPDFsController>(store, ZRPDFsController::controllerClassName)
                            ->allPDFsForPublication(work);
    // Asks the library itself, which shows that the files were attached and not merely handed to
    // the handler.
    EXPECT_EQ(linked.size(), 2);
    // The unknown kind is skipped; the entry leading outside is never written.
    EXPECT_TRUE(logHas(log, u("Failed to decompress file '../x.pdf'")));
    // An entry "../x.pdf" unpacked in a folder directly below the temporary one would land exactly
    // here.
    EXPECT_FALSE(QFile::exists(QDir(temporary.path()).filePath(u("x.pdf"))));
    // The archive's own temporary file is gone; the extracted copies wait
    // for their import in folders of their own.
    EXPECT_TRUE(QDir(temporary.path()).entryList({u("tomely-*")}).isEmpty());
    for (const auto& file : files)
        EXPECT_TRUE(file->original_path().startsWith(temporary.path())) << file->original_path().toStdString();
}

TEST_F(EuropePMCClientTest, SupplementsWithoutIdentifierAnswerAtOnceWithoutRequest)
{
    const auto work = publication({{u("title"), u("No identifiers")}});
    // A plain flag without any waiting is the point of this test: it is true below only if the
    // handler ran before the call returned, with no files and no error.
    bool answered = false;
    ZREuropeanPubMedCentralAPIClient client;
    client.supplementaryFilesForPublication(work, [&answered](const QList<std::shared_ptr<ZRPDF>>& files,
                                                              const ZRError& error) {
        answered = files.isEmpty() && error.isNull();
    });
    EXPECT_TRUE(answered);
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
