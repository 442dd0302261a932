/*
 * Runs the webarchive fetcher against two loopback servers, one configured as a publisher's host
 * and one that is not. The tests cover the fetcher's fixed properties, its choice of a page
 * address, the archive it attaches, the replacement of an older archive and the failures. Fetches
 * finish asynchronously, so run() turns the main loop until the operation is done, and two
 * observers record the success and failure notifications in a shared list. The archives are then
 * read back from disk as property lists and compared with what the server sent.
 */
#include "ZRFoundation/fetch/fetchers/ZRDataFetcherWebarchive.h"

#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/fetch/core/ZRDataFetcherNotifications.h"
#include "ZRFoundation/fetch/core/ZRURLRequestThrottler.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/plist/ZRPropertyList.h"
#include "tests/fetch/fetchers/FetcherTestSupport.h"
#include "tests/files/crossref/CrossRefTestSupport.h"
#include "tests/platform/http/LoopbackHTTPServer.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;
using zr::test::u;
using zr::test::crossref::CrossRefConfiguration;

const QString webarchiveOperationDomain = QStringLiteral("ZRDataFetcherOperationWebarchive");

// The innermost code of the operation's own domain: the family's cancel may
// wrap the error that ended the run into a 1201.
qint64 webarchiveFailureCode(const ZRError& error)
{
    qint64 code = 0;
    // Walks the whole chain and lets later matches overwrite earlier ones, so the deepest cause
    // wins: a 1201 wrapped around a 1002 gives 1002. Errors of other domains are passed over, and
    // 0 means that none of this domain was found.
    for (const ZRError* cause = &error; cause; cause = cause->underlyingError()) {
        if (cause->domain() == webarchiveOperationDomain)
            code = cause->code();
    }
    return code;
}

// Reads the main resource dictionary of an archive on disk. A file that cannot be opened gives an
// empty map, so the caller's comparisons fail instead of the helper.
QVariantMap webarchiveMainResource(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return ZRPropertyList::read(file.readAll()).toMap().value(u("WebMainResource")).toMap();
}

class DataFetcherWebarchiveTest : public zr::test::fetch::FetcherLibrary {
protected:
    void SetUp() override
    {
        FetcherLibrary::SetUp();
        if (HasFatalFailure())
            return;
        // The test's publisher is a configured service host; the other
        // server on this machine is not, as any address a page names.
        configuration.set("TOMELY_PUBLISHER_TEST_HOST", server.baseAddress().toUtf8());
        ZRURLRequestThrottler::shared().registerDelay(0, u("127.0.0.1"));
        fetcher = ZRPlugin::create<ZRDataFetcherWebarchive>(std::weak_ptr<ZRPluginDelegate>());
        // Both observers are registered under the fixture's address and capture it, and they
        // append in order of arrival. A test can therefore check which notification came and also
        // that there was just one.
        ZRNotificationCenter::defaultCenter().addObserver(
            this, ZRTomelyFetchWebarchiveDidSucceedNotification, {},
            [this](const ZRNotification&) { posted.append(ZRTomelyFetchWebarchiveDidSucceedNotification); });
        ZRNotificationCenter::defaultCenter().addObserver(
            this, ZRTomelyFetchWebarchiveDidFailNotification, {},
            [this](const ZRNotification&) { posted.append(ZRTomelyFetchWebarchiveDidFailNotification); });
    }
    void TearDown() override
    {
        // Must happen before the fixture is destroyed, as the notification center outlives it and
        // the callbacks write to its list.
        ZRNotificationCenter::defaultCenter().removeObserver(this);
        FetcherLibrary::TearDown();
    }

    // Waits for a started operation and returns it in its concrete type, or null with a recorded
    // failure if there was none. After a timeout the unfinished operation is still returned, so
    // the checks that follow may fail as well.
    std::shared_ptr<ZRDataFetcherOperationWebarchive> run(const std::shared_ptr<ZRDataFetcherOperation>& started)
    {
        const auto operation = std::dynamic_pointer_cast<ZRDataFetcherOperationWebarchive>(started);
        EXPECT_TRUE(operation);
        if (!operation)
            return nullptr;
        EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return operation->isFinished(); }, std::chrono::seconds(60)));
        // Turns the loop a little longer, so that events still queued when the operation reports
        // its end can be delivered before the caller looks at the results.
        zr::test::runMainLoopFor(std::chrono::milliseconds(50));
        return operation;
    }

    // Gives a publication whose user-defined address is the page to archive, saved before the
    // fetcher sees it.
    std::shared_ptr<ZRPublication> withPageAddress(const QString& address)
    {
        const auto item = publication({{u("title"), u("Roots")}});
        item->setExternalURL(address, ZRExternalURLSourceUserDefined);
        item->save();
        return item;
    }

    // Picks the archives by MIME type from all attached files; objects that are not ZRPDF, or that
    // have another type, are skipped.
    static QList<std::shared_ptr<ZRPDF>> archivesOf(const ZRPublication& item)
    {
        QList<std::shared_ptr<ZRPDF>> archives;
        for (const auto& object : item.pdfAndSupplementalFiles()) {
            const auto file = std::dynamic_pointer_cast<ZRPDF>(object);
            if (file && file->mime_type() == ZRTomelyMimeTypeWebarchive)
                archives.append(file);
        }
        return archives;
    }

    LoopbackHTTPServer server;
    // Runs on the same machine under another port and is never entered in the configuration, so it
    // stands for a local service that a page might name.
    LoopbackHTTPServer other;
    CrossRefConfiguration configuration;
    std::shared_ptr<ZRDataFetcherWebarchive> fetcher;
    // Not emptied between fetches; a test that checks it after several runs has to clear it each
    // time.
    QStringList posted;
};

TEST_F(DataFetcherWebarchiveTest, TheIdentityIsThatOfALongRunningFetcherStartedByTheService)
{
    EXPECT_EQ(fetcher->name(), u("Webarchive"));
    EXPECT_EQ(fetcher->identifier(), ZRExternalIDSourceWebarchive);
    EXPECT_DOUBLE_EQ(fetcher->importance(), 0.8);
    EXPECT_FALSE(fetcher->canRunAutomically());
    EXPECT_TRUE(fetcher->shouldHandleTomelyOnlineObjects());
    EXPECT_TRUE(fetcher->isLongRunning());
    EXPECT_DOUBLE_EQ(fetcher->minimumTimeInterval(), 86400);
}

TEST_F(DataFetcherWebarchiveTest, QueryInputIsThePageAddressAfterARelevantChange)
{
    struct Case {
        const char* name;
        QString address;
        QStringList changed;
        bool expected;
    };
    const QString page = u("https://journal.example/article/1");
    // Any one relevant property in the change list is enough: title together with doi gives a
    // query, title alone does not. The ftp row shows that the scheme counts even when no change
    // list is given.
    const QList<Case> cases{
        {"a page address", page, {}, true},
        {"change of the addresses", page, {u("external_urls")}, true},
        {"change of the DOI", page, {u("title"), u("doi")}, true},
        {"change of the title only", page, {u("title")}, false},
        {"an ftp address", u("ftp://journal.example/article/1"), {}, false},
        {"no address", {}, {}, false},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        const auto item = entry.address.isEmpty() ? publication({{u("title"), u("Roots")}})
                                                  : withPageAddress(entry.address);
        QVariantMap userInfo;
        // The key is left out for an empty list, so these rows stand for a call without any
        // information on changes, not for a change of nothing.
        if (!entry.changed.isEmpty())
            userInfo.insert(ZRTomelyPropertyKey, entry.changed);
        QString query;
        // 9 comes with the address as the query, 0 with an empty query.
        EXPECT_EQ(fetcher->determineQueryInput(query, *item, userInfo), entry.expected ? 9 : 0);
        EXPECT_EQ(query, entry.expected ? entry.address : QString());
        // This check is wider than the query input: it accepts the ftp address, which
        // determineQueryInput refuses, and is false only for the publication without an address.
        EXPECT_EQ(ZRDataFetcherWebarchive::canAttemptDownloadForPublication(*item), !entry.address.isEmpty());
    }
}

TEST_F(DataFetcherWebarchiveTest, APageIsArchivedWithItsResourcesAndAttachedAsASupplement)
{
    // The page names three resources, a stylesheet, an image and a frame. Only the first two get
    // an answer below; /gone.html is left without one to be the failing resource.
    const QByteArray page = "<html><head><link rel=stylesheet href=/s.css></head>"
                            "<body><img src=/f.png><iframe src=/gone.html></iframe><p>Roots</p></body></html>";
    server.setAnswer("/article", RecordedAnswer::text(200, "text/html; charset=utf-8", page));
    server.setAnswer("/s.css", RecordedAnswer::text(200, "text/css", "p{}"));
    server.setAnswer("/f.png", RecordedAnswer::text(200, "image/png", "png"));
    const QString address = server.url(u("/article")).toString();
    const auto item = withPageAddress(address);

    const auto operation = run(fetcher->fetchDataForManagedObject(item, nullptr));

    ASSERT_TRUE(operation);
    EXPECT_FALSE(operation->error()) << operation->error().debugDescription().toStdString();
    const auto archives = archivesOf(*item);
    ASSERT_EQ(archives.size(), 1);
    const auto archive = archives.first();
    EXPECT_EQ(archive->url(), address);
    // The archive is attached beside the primary file and must not become the primary one itself.
    EXPECT_FALSE(archive->is_primary());
    EXPECT_EQ(archive->path_extension(), u("webarchive"));
    EXPECT_TRUE(archive->caption().startsWith(u("Webarchive - "))) << archive->caption().toStdString();
    EXPECT_FALSE(archive->md5().isEmpty());
    const QVariantMap main = webarchiveMainResource(archive->full_path());
    // The page is stored byte for byte as it was sent, while the type is stored without the
    // charset parameter of the answer.
    EXPECT_EQ(main.value(u("WebResourceData")).toByteArray(), page);
    EXPECT_EQ(main.value(u("WebResourceMIMEType")).toString(), u("text/html"));
    QFile file(archive->full_path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(ZRPropertyList::read(file.readAll()).toMap().value(u("WebSubresources")).toList().size(), 2)
        << "the failing frame is left out, the archive made";
    EXPECT_EQ(posted, QStringList{ZRTomelyFetchWebarchiveDidSucceedNotification});
    // The lookup by address has to find the new archive, since the replacement of older archives
    // depends on the same match.
    EXPECT_TRUE(ZRDataFetcherWebarchive::webarchiveSupplementExistsForPublication(*item, address));
}

TEST_F(DataFetcherWebarchiveTest, ANewArchiveReplacesTheOneOfTheSameAddressAndKeepsOthers)
{
    server.setAnswer("/first", RecordedAnswer::text(200, "text/html", "<p>first version</p>"));
    server.setAnswer("/second", RecordedAnswer::text(200, "text/html", "<p>second page</p>"));
    const QString first = server.url(u("/first")).toString();
    const QString second = server.url(u("/second")).toString();
    // The publication has one user-defined address at a time, so it is switched between the
    // fetches. The archive of the first page stays attached when the second is added, which gives
    // two.
    const auto item = withPageAddress(first);
    run(fetcher->fetchDataForManagedObject(item, nullptr));
    item->setExternalURL(second, ZRExternalURLSourceUserDefined);
    item->save();
    run(fetcher->fetchDataForManagedObject(item, nullptr));
    ASSERT_EQ(archivesOf(*item).size(), 2);
    const auto oldFirst = ZRDataFetcherWebarchive::webarchiveSupplementsForPublication(*item, first);
    ASSERT_EQ(oldFirst.size(), 1);
    // The identifier is copied out now, because the next fetch replaces this archive and only the
    // string is needed for the comparison.
    const QString oldUUID = std::dynamic_pointer_cast<ZRPDF>(oldFirst.first())->uuid();

    server.setAnswer("/first", RecordedAnswer::text(200, "text/html", "<p>first, revised</p>"));
    item->setExternalURL(first, ZRExternalURLSourceUserDefined);
    item->save();
    const auto operation = run(fetcher->fetchDataForManagedObject(item, nullptr));

    ASSERT_TRUE(operation);
    EXPECT_FALSE(operation->error()) << operation->error().debugDescription().toStdString();
    // Still two: the revised page takes the place of its predecessor instead of becoming a third
    // archive, and the second page's archive is left alone.
    EXPECT_EQ(archivesOf(*item).size(), 2);
    const auto ofFirst = ZRDataFetcherWebarchive::webarchiveSupplementsForPublication(*item, first);
    ASSERT_EQ(ofFirst.size(), 1);
    const auto replaced = std::dynamic_pointer_cast<ZRPDF>(ofFirst.first());
    // A new identifier shows that a new file object was attached, rather than the old one being
    // given new content.
    EXPECT_NE(replaced->uuid(), oldUUID);
    EXPECT_EQ(webarchiveMainResource(replaced->full_path()).value(u("WebResourceData")).toByteArray(),
              QByteArray("<p>first, revised</p>"));
    EXPECT_EQ(ZRDataFetcherWebarchive::webarchiveSupplementsForPublication(*item, second).size(), 1);
}

TEST_F(DataFetcherWebarchiveTest, FailuresAttachNothingAndPostTheFailure)
{
    server.setAnswer("/paper", RecordedAnswer::text(200, "application/pdf", "%PDF-1.4 not a page"));
    // The type says nothing about a PDF here, so this row depends on the .pdf ending of the
    // address; in the row before it the type alone has to be enough.
    server.setAnswer("/paper.pdf", RecordedAnswer::text(200, "application/octet-stream", "%PDF-1.4 not a page"));
    server.setAnswer("/down", RecordedAnswer::text(500, "text/html", "<p>down</p>"));
    other.setAnswer("/page", RecordedAnswer::text(200, "text/html", "<p>a local service</p>"));
    server.setAnswer("/to-local", RecordedAnswer::redirect(302, other.url(u("/page")).toEncoded()));
    struct Case {
        const char* name;
        QUrl url;
        qint64 code;
    };
    // Each row gives the innermost code expected. 1201 stands for pages that were asked for but
    // cannot be archived, 1002 for hosts that are not permitted, whether named directly or reached
    // by a redirect, and 1004 for schemes other than those of the web.
    const QList<Case> cases{
        {"a PDF by its MIME type", server.url(u("/paper")), 1201},
        {"a PDF by its address", server.url(u("/paper.pdf")), 1201},
        {"a failing page", server.url(u("/down")), 1201},
        {"a service on another local port", other.url(u("/page")), 1002},
        {"a redirect to a local service", server.url(u("/to-local")), 1002},
        {"a file address", QUrl(u("file:///etc/passwd")), 1004},
        {"an ftp address", QUrl(u("ftp://journal.example/article")), 1004},
    };
    // The listing is taken before the first failure and compared after the last, so a partial
    // download left behind by any row would show.
    const QStringList before = QDir(ZRLibraryLocations::downloadDirectory()).entryList(QDir::Files);
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Without this the notifications of earlier rows would still be in the list, and the
        // comparison with a single entry would fail from the second row on.
        posted.clear();
        const auto operation = run(fetcher->fetchWebarchiveForURL(entry.url, nullptr));
        ASSERT_TRUE(operation);
        EXPECT_EQ(webarchiveFailureCode(operation->error()), entry.code)
            << operation->error().debugDescription().toStdString();
        EXPECT_FALSE(operation->webarchiveFile());
        EXPECT_EQ(posted, QStringList{ZRTomelyFetchWebarchiveDidFailNotification});
    }
    // The error code alone would not show whether the other server had been contacted first. Its
    // empty log does, for the direct address as well as for the redirect.
    EXPECT_TRUE(other.requests().isEmpty());
    EXPECT_EQ(QDir(ZRLibraryLocations::downloadDirectory()).entryList(QDir::Files), before);
    // An empty address starts no operation at all, unlike the refused ones above, which return an
    // operation that ends with an error. That is why run() is not used here.
    EXPECT_FALSE(fetcher->fetchWebarchiveForURL(QUrl(), nullptr));
}

} // namespace
