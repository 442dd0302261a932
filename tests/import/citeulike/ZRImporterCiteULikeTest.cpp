/*
 * Drives the CiteULike importer from a typed user name to stored publications, with a loopback
 * HTTP server as the service, the network state set by hand and a recorder in place of the sheet.
 * The fixture points an environment variable at the server and registers one BibTeX answer; the
 * tests open the sheet with a fresh observer, then type, import, cancel or hand over data
 * directly. Results are read from the recorder's calls and latest state, the server's request
 * list, the observer's events and SQL on the library. The presenter and the variable are
 * process-wide, so SetUp must place them before a sheet opens and TearDown must clear them again.
 */
#include "ZRFoundation/files/ZRNetworkStatusController.h"
#include "ZRFoundation/import/citeulike/ZRImporterCiteULike.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/core/ZRLocked.h"
#include "platform/operations/ZRManualReachability.h"
#include "tests/import/ImportTestSupport.h"
#include "tests/platform/http/LoopbackHTTPServer.h"

#include <mutex>

namespace {

using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;
using namespace zr::test::importing;

// Two entries, of which just the first has keywords. Sorted by title the second comes first, which
// is the order the stored titles are compared in.
const QByteArray kLibrary = "@article{lee2019,\n"
                            "  author = {Lee, Ann and Berg, Jon},\n"
                            "  title = {Sharing Libraries},\n"
                            "  journal = {Journal of Loopback Studies},\n"
                            "  year = {2019},\n"
                            "  keywords = {sharing, libraries}\n"
                            "}\n"
                            "@book{berg2020,\n"
                            "  author = {Berg, Jon},\n"
                            "  title = {A Book of Records},\n"
                            "  publisher = {Example Press},\n"
                            "  year = {2020}\n"
                            "}\n";

// The app layer's sheet as a record of what it was asked to do.
class RecordingSheet : public ZRCiteULikeSheetPresenter {
public:
    void showSheet(const std::shared_ptr<ZRImporterCiteULike>&) override { note(QStringLiteral("show")); }
    // Each state replaces the one before, so a test sees the sheet as it is when it looks and not
    // the steps in between; the calls, in contrast, are kept in order.
    void sheetStateDidChange(const ZRCiteULikeSheetState& state) override
    {
        const std::lock_guard lock(m_mutex);
        m_state = state;
    }
    void endSheet(int returnCode) override { note(QStringLiteral("end %1").arg(returnCode)); }
    bool confirm(const QString& message, const QString&, const QString& defaultButton, const QString&) override
    {
        // Message and default button are joined into one text, so that a single comparison covers
        // both, as in "confirm: <message> [Import]".
        note(QStringLiteral("confirm: ") + message + QStringLiteral(" [") + defaultButton + u']');
        return answer;
    }
    void signalFailure() override { note(QStringLiteral("shake")); }

    QStringList calls() const { return zr::lockedValue(m_mutex, m_calls); }
    ZRCiteULikeSheetState state() const { return zr::lockedValue(m_mutex, m_state); }
    // Atomic because it is read in confirm() without the mutex, which guards the calls and the
    // state. A test changes it between two imports to decline first and then accept.
    std::atomic<bool> answer = true;

private:
    void note(const QString& call)
    {
        const std::lock_guard lock(m_mutex);
        m_calls.append(call);
    }
    mutable std::mutex m_mutex;
    QStringList m_calls;
    ZRCiteULikeSheetState m_state;
};

// The import controller with the CiteULike service on a loopback server, the
// network switched on by hand and the sheet drawn by a recorder.
class CiteULikeImporterTest : public ImportFixture {
protected:
    void SetUp() override
    {
        ImportFixture::SetUp();
        // The failed download test replaces this value after SetUp and expects its own address to
        // be used, so the variable has to be read when a download starts and not once per process.
        qputenv("TOMELY_CITEULIKE_HOST", server.baseAddress().toUtf8());
        const auto status = ZRNetworkStatusController::sharedNetworkStatusController();
        status->setReachability(network);
        // An import begun before monitoring is on might not see the reachability set just above. A
        // timeout here is fatal for SetUp, so the test body is then skipped.
        ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return status->isMonitoring(); }, std::chrono::seconds(20)));
        ZRImporterCiteULike::setSheetPresenter(sheet);
        // The path is registered in its escaped form, with %20 for the space and a closing slash,
        // because that is how the request target arrives.
        server.setAnswer("/bibtex/user/ann%20lee/", RecordedAnswer::text(200, "text/plain", kLibrary));
    }
    void TearDown() override
    {
        ZRImporterCiteULike::setSheetPresenter(nullptr);
        qunsetenv("TOMELY_CITEULIKE_HOST");
        ImportFixture::TearDown();
    }

    std::shared_ptr<ZRImporterCiteULike> citeULike() const
    {
        return importer<ZRImporterCiteULike>(ZRImporterCiteULike::importerIdentifier);
    }
    // Opens the sheet for a new observer.
    std::shared_ptr<RecordingObserver> openSheet()
    {
        auto observer = std::make_shared<RecordingObserver>();
        // No file is given, since the records come from the service; the call still has to report
        // success once the sheet is up. EXPECT is used because a fatal assertion cannot stand in a
        // function that returns a value.
        EXPECT_TRUE(citeULike()->importFileURLs({}, observer));
        return observer;
    }
    static bool waitFor(const std::function<bool()>& condition)
    {
        return zr::test::runMainLoopUntil(condition, std::chrono::seconds(60));
    }
    QStringList storedTitles() const
    {
        QStringList titles;
        // Only records stored with quality 75 count, so one stored with another quality would show
        // as a missing title. The sort frees the result from the order of storing.
        const auto rows
            = library()->executeQuery(QStringLiteral("SELECT title FROM Publication WHERE quality = 75 ORDER BY title"));
        // A failed query counts as no titles, so a waiting test simply asks again on the next
        // turn.
        for (const auto& row : rows.value_or(QList<QVariantMap>()))
            titles.append(row.value(QStringLiteral("title")).toString());
        return titles;
    }

    LoopbackHTTPServer server;
    std::shared_ptr<RecordingSheet> sheet = std::make_shared<RecordingSheet>();
    std::shared_ptr<ZRManualReachability> network
        = std::make_shared<ZRManualReachability>(ZRReachabilityStatus::Reachable);
};

TEST_F(CiteULikeImporterTest, TheImportButtonFollowsTheUserNameField)
{
    openSheet();
    EXPECT_EQ(sheet->calls(), QStringList{QStringLiteral("show")});
    EXPECT_TRUE(sheet->state().open);
    EXPECT_FALSE(sheet->state().showsProgress);
    citeULike()->controlTextDidChange(QStringLiteral("a"));
    EXPECT_TRUE(sheet->state().importEnabled);
    citeULike()->controlTextDidChange(QString());
    EXPECT_FALSE(sheet->state().importEnabled);
}

TEST_F(CiteULikeImporterTest, AUsersLibraryIsDownloadedEscapedAndImportedEntryByEntry)
{
    const auto observer = openSheet();
    // The outer blanks must go and the inner one must be escaped: " ann lee " becomes "ann lee"
    // and is asked for as ann%20lee. Any other path would miss the registered answer.
    citeULike()->controlTextDidChange(QStringLiteral(" ann lee "));
    citeULike()->import();
    ASSERT_TRUE(waitFor([&] { return observer->finished(); }));

    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().target, QByteArray("/bibtex/user/ann%20lee/"));
    // The name as typed, trimmed, not escaped.
    EXPECT_EQ(library()->metadataValueForKey(ZRImporterCiteULike::accountKey), QStringLiteral("ann lee"));
    // The sheet ends with 1 after an import that went through and with 0 after cancel().
    EXPECT_TRUE(sheet->calls().contains(QStringLiteral("end 1")));
    EXPECT_EQ(sheet->state().progressText, QStringLiteral("Processing CiteULike library..."));
    EXPECT_EQ(observer->events().last(), QStringLiteral("finish:") + ZRImporterCiteULike::importerIdentifier);
    // Waited for, so that the test does not depend on the records being in the library at the
    // moment the observer hears the end.
    ASSERT_TRUE(waitFor([&] { return storedTitles().size() == 2; }));
    EXPECT_EQ(storedTitles(), (QStringList{QStringLiteral("A Book of Records"), QStringLiteral("Sharing Libraries")}));
    // Keywords become library keywords, never tags.
    const auto keywordTypes = library()->executeQuery(QStringLiteral("SELECT DISTINCT type FROM Keyword"));
    ASSERT_TRUE(keywordTypes);
    ASSERT_EQ(keywordTypes->size(), 1);
    EXPECT_EQ(keywordTypes->first().value(QStringLiteral("type")).toLongLong(), 0);
}

TEST_F(CiteULikeImporterTest, ImportingTheSameUserAgainAsksFirst)
{
    // The account stored here equals the name typed below, and that match is what brings up the
    // question.
    library()->setMetadataValue(QStringLiteral("ann lee"), ZRImporterCiteULike::accountKey);
    const auto observer = openSheet();
    citeULike()->controlTextDidChange(QStringLiteral("ann lee"));
    sheet->answer = false;
    citeULike()->import();
    // Exactly "show" and the question: declining must neither end the sheet nor shake it.
    ASSERT_EQ(sheet->calls().size(), 2);
    EXPECT_EQ(sheet->calls().last(),
        QStringLiteral("confirm: Are you sure you wish to import your CiteULike library again? [Import]"));
    // Declined: nothing asked of the service, the sheet stays as it was.
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(sheet->state().showsProgress);
    EXPECT_TRUE(sheet->state().importEnabled);

    sheet->answer = true;
    citeULike()->import();
    ASSERT_TRUE(waitFor([&] { return observer->finished(); }));
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(CiteULikeImporterTest, AFailedDownloadKeepsTheSheetUntilCancelled)
{
    // Nothing listens on port 1 of the loopback interface.
    qputenv("TOMELY_CITEULIKE_HOST", "http://127.0.0.1:1");
    const auto observer = openSheet();
    citeULike()->controlTextDidChange(QStringLiteral("ann"));
    citeULike()->import();
    ASSERT_TRUE(waitFor([&] { return sheet->calls().contains(QStringLiteral("shake")); }));
    EXPECT_EQ(sheet->state().progressText, QStringLiteral("Failed to download data from CiteULike"));
    EXPECT_FALSE(sheet->state().importEnabled);
    // A failure does not end the import for the observer; the end comes with cancel() below, as
    // the single event "finish:none".
    EXPECT_FALSE(observer->finished());
    // The name is kept whether or not the download worked.
    EXPECT_EQ(library()->metadataValueForKey(ZRImporterCiteULike::accountKey), QStringLiteral("ann"));

    citeULike()->cancel();
    EXPECT_EQ(sheet->calls().last(), QStringLiteral("end 0"));
    EXPECT_EQ(observer->events(), QStringList{QStringLiteral("finish:none")});
}

TEST_F(CiteULikeImporterTest, UnreadableOrEmptyLibrariesScheduleNothing)
{
    const struct {
        QByteArray data;
        qsizetype errors;
    } cases[] = {
        {QByteArray("@article{x, title = {Caf\xe9}}\n"), 1}, // Latin-1, not UTF-8
        {QByteArray("% nothing but a comment\n"), 1}, // read, but no BibTeX
        {QByteArray(), 0}, // an empty library
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.data.toStdString());
        const auto observer = openSheet();
        // The data goes straight to the parsing step, so neither the server nor a user name takes
        // part.
        citeULike()->importCiteULikeLibraryData(test.data);
        EXPECT_EQ(observer->events(), QStringList{QStringLiteral("finish:none")});
        // The count is for this data alone. The empty library comes after two cases that left one
        // error each and must still show 0, so errors of an earlier run may not linger.
        ASSERT_EQ(citeULike()->lastErrors().size(), test.errors);
        if (test.errors) {
            EXPECT_EQ(citeULike()->lastErrors().first().code(), -500);
            EXPECT_EQ(citeULike()->lastErrors().first().localizedDescription(),
                QStringLiteral("Error parsing BibTeX records."));
        }
    }
}

} // namespace
