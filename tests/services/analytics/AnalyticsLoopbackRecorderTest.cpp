// The analytics requests as a separate recorder process on 127.0.0.1 logs
// them, decoded with base64 and jq as an outside reader would.

#include "ZRFoundation/controllers/authors/ZRAuthorsController.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/records/ZRKeywordItem.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/services/analytics/ZRAnalytics.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/operations/ZRManualClock.h"
#include "tests/services/analytics/RecorderFixture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>
#include <QUrlQuery>

#include <signal.h>

namespace {

// The recorder process, started by the fixture and ended by its pid.
class RecorderProcess {
public:
    // Starts the script with the temporary folder as its argument, then polls for the port file up
    // to 200 times at 50 ms, about 10 seconds. If the file does not appear, m_port stays 0, and
    // the fixture's SetUp turns that into a failure.
    RecorderProcess()
    {
        m_process.setProgram(QStringLiteral("python3"));
        m_process.setArguments({zr::test::fixturesPath() + QStringLiteral("/analytics/recorder.py"), m_folder.path()});
        m_process.start();
        m_process.waitForStarted();
        QFile portFile(m_folder.filePath(QStringLiteral("port")));
        for (int attempt = 0; attempt < 200 && !portFile.exists(); ++attempt)
            QThread::msleep(50);
        // toInt gives 0 for text that is no number, so unreadable content ends in the same value
        // as a recorder that did not start.
        if (portFile.open(QIODevice::ReadOnly))
            m_port = portFile.readAll().trimmed().toInt();
    }
    ~RecorderProcess()
    {
        // A process that did not start has pid 0, and kill with pid 0 would signal the test's own
        // process group, hence the guard.
        if (m_process.processId() > 0)
            ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
        m_process.waitForFinished(10000);
    }
    RecorderProcess(const RecorderProcess&) = delete;
    RecorderProcess& operator=(const RecorderProcess&) = delete;

    int port() const { return m_port; }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1/mp/").arg(m_port); }

    // The logged request lines, "GET <target> HTTP/1.1".
    QStringList requestLines() const
    {
        QFile log(m_folder.filePath(QStringLiteral("requests.log")));
        if (!log.open(QIODevice::ReadOnly))
            return {};
        // Skipping empty parts keeps the line end of the last request from counting as one more
        // request. A missing log gives an empty list above, which is also the state clear()
        // leaves.
        return QString::fromLatin1(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    void clear() const { QFile::remove(m_folder.filePath(QStringLiteral("requests.log"))); }

private:
    // Declared before the process, so it is destroyed after it and the folder still exists while
    // the destructor waits for the recorder to end.
    QTemporaryDir m_folder;
    QProcess m_process;
    int m_port = 0;
};

struct LoggedRequest {
    QString endpoint;
    QString data;
};

// For "GET /mp/track?data=YWJj HTTP/1.1" the target is "/mp/track?data=YWJj", the endpoint "track"
// and the data "YWJj". Full decoding turns escapes such as %3D back into the characters base64
// needs.
LoggedRequest parseRequestLine(const QString& line)
{
    const QString target = line.section(u' ', 1, 1);
    LoggedRequest request;
    request.endpoint = target.section(u'?', 0, 0).section(u'/', -1);
    request.data = QUrlQuery(target.section(u'?', 1)).queryItemValue(QStringLiteral("data"), QUrl::FullyDecoded);
    return request;
}

// `printf %s data | base64 -d | jq -c <filter>`, its output without the line end.
QString jq(const QString& data, const QString& filter)
{
    QProcess shell;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Data and filter travel as environment variables because filters contain both quotes and
    // "$add". The shell does not expand the result of an expansion again, so they reach jq
    // unchanged.
    environment.insert(QStringLiteral("DATA"), data);
    environment.insert(QStringLiteral("FILTER"), filter);
    shell.setProcessEnvironment(environment);
    shell.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("printf %s \"$DATA\" | base64 -d | jq -c \"$FILTER\"")});
    shell.waitForFinished(30000);
    // With -c a result takes one line, and a string keeps its JSON quotes, so callers compare with
    // "\"Add Tag\"" and not with the bare name. A pipeline that fails gives an empty string.
    return QString::fromUtf8(shell.readAllStandardOutput()).trimmed();
}

class AnalyticsLoopbackRecorder : public zr::test::RecorderFixture {
protected:
    void SetUp() override
    {
        RecorderFixture::SetUp();
        // A fatal assertion in the base SetUp leaves just that function, so the failure has to be
        // checked here before the library is used.
        if (HasFatalFailure())
            return;
        ASSERT_GT(recorderProcess.port(), 0) << "the recorder did not start";
        startRecorder(ZRMixPanel::create({recorderProcess.base(), QStringLiteral("0123456789abcdef0123456789abcdef"),
                          clock, defaults}),
            defaults, clock);
    }

    // Posts links of type 99 that share one keyword but belong to different new publications. The
    // manual clock moves 2 seconds after each, so five tags span 10 seconds without real waiting.
    void addTags(int count)
    {
        for (int i = 0; i < count; ++i) {
            auto link = ZRManagedObject::newObject<ZRKeywordItem>(library());
            link->setType(99);
            link->setKeyword_id(QStringLiteral("KEYWORD-1"));
            link->setObject_id(publications->newPublicationOfType(400, 400, false)->uuid());
            zr::postNotificationForAddingManagedObject(center, link);
            // Draining first makes the client handle this tag before the clock moves on to the
            // time of the next one.
            client->waitUntilIdle();
            clock->advance(std::chrono::seconds(2));
        }
    }

    QList<LoggedRequest> logged(const QString& endpoint) const
    {
        QList<LoggedRequest> found;
        for (const QString& line : recorderProcess.requestLines()) {
            const LoggedRequest request = parseRequestLine(line);
            if (request.endpoint == endpoint)
                found.append(request);
        }
        return found;
    }

    // Has to stay above defaults, whose initializer takes its file path from this folder; members
    // are initialised in declaration order.
    QTemporaryDir directory;
    RecorderProcess recorderProcess;
    std::shared_ptr<ZRManualClock> clock
        = std::make_shared<ZRManualClock>(QDateTime(QDate(2026, 5, 4), QTime(9, 0), QTimeZone::utc()));
    std::shared_ptr<ZRUserDefaults> defaults
        = std::make_shared<ZRUserDefaults>(directory.filePath(QStringLiteral("defaults.plist")));
};

} // namespace

TEST_F(AnalyticsLoopbackRecorder, SendsNothingBeforeConsentAndOnlyCountsAfterIt)
{
    const auto authors = std::dynamic_pointer_cast<ZRAuthorsController>(
        library()->controllerOfClass(ZRAuthorsController::controllerClassName));
    ASSERT_TRUE(authors);
    auto me = ZRManagedObject::newObject<ZRAuthor>(library(), authors);
    me->setFirstName(QStringLiteral("Ottoline"));
    me->setLastName(QStringLiteral("Vexbridge"));
    me->setEmail(QStringLiteral("ov@example.org"));
    // The author carries recognisable names and an address, so that the search at the end of the
    // test has something to find if personal data were sent.
    ASSERT_TRUE(me->save());
    authors->setMeAuthor(me);

    // Registered off: the host has not asked the user yet.
    addTags(5);
    recorder->postProfile();
    center.post(ZRAnalyticsEventNotification, {}, {{ZRAnalyticsEventNameKey, QStringLiteral("Open Library")}});
    // Advancing past the coalescing delay shows that the events were dropped, not merely held back
    // for later.
    settle();
    EXPECT_TRUE(recorderProcess.requestLines().isEmpty());

    defaults->setBool(true, ZRAnalyticsConsentKey);
    recorder->postProfile();
    client->waitUntilIdle();
    // Posting the profile sends requests of its own. Removing them lets the tag check below expect
    // exactly one track.
    recorderProcess.clear();

    addTags(5);
    settle();
    const auto tracks = logged(QStringLiteral("track"));
    ASSERT_EQ(tracks.size(), 1);
    EXPECT_EQ(jq(tracks[0].data, QStringLiteral(".event")), QStringLiteral("\"Add Tag\""));
    EXPECT_EQ(jq(tracks[0].data, QStringLiteral(".properties.count")), QStringLiteral("5"));

    // Ignored as an event, counted on the profile once the profile is posted.
    recorderProcess.clear();
    center.post(ZRAnalyticsEventNotification, {}, {{ZRAnalyticsEventNameKey, QStringLiteral("Open Library")}});
    client->waitUntilIdle();
    EXPECT_TRUE(logged(QStringLiteral("track")).isEmpty());
    const auto engages = logged(QStringLiteral("engage"));
    ASSERT_EQ(engages.size(), 1);
    EXPECT_EQ(jq(engages[0].data, QStringLiteral(".\"$add\".\"Open Library\"")), QStringLiteral("1"));

    recorder->postProfile();
    client->waitUntilIdle();
    // The log was not cleared since the ignored event, so this covers its profile update as well
    // as the second profile post.
    const QStringList everything = recorderProcess.requestLines();
    ASSERT_FALSE(everything.isEmpty());
    for (const QString& line : everything) {
        const QString json = jq(parseRequestLine(line).data, QStringLiteral("."));
        // An empty result would pass the search below without having searched anything, so a line
        // that does not decode must fail first.
        ASSERT_FALSE(json.isEmpty()) << line.left(80).toStdString();
        for (const char* personal : {"Ottoline", "Vexbridge", "ov@example.org", "$email", "$name"})
            EXPECT_FALSE(json.contains(QLatin1String(personal))) << personal;
    }
}

TEST_F(AnalyticsLoopbackRecorder, HundredAndFirstTrackInAnHourStaysHomeWhileEngageGoes)
{
    defaults->setBool(true, ZRAnalyticsConsentKey);
    client->setIdentifer(QStringLiteral("library-7"));
    // The manual clock stands still during the loop, so all 101 events fall into the same limit
    // window.
    for (int i = 1; i <= 101; ++i)
        client->sendEventWithName(QStringLiteral("Export"), {{QStringLiteral("n"), i}});
    client->incrementEventsOnProfile({{QStringLiteral("Exports"), 101}});
    client->waitUntilIdle();
    const auto tracks = logged(QStringLiteral("track"));
    ASSERT_EQ(tracks.size(), 100);
    // The last logged event has n = 100, which shows that event 101 was the one held back and not
    // an earlier one.
    EXPECT_EQ(jq(tracks.last().data, QStringLiteral(".properties.n")), QStringLiteral("100"));
    const auto engages = logged(QStringLiteral("engage"));
    // The profile update comes after the limit is used up and still arrives, so the limit on
    // tracks does not hold back engage requests.
    ASSERT_EQ(engages.size(), 1);
    EXPECT_EQ(jq(engages[0].data, QStringLiteral(".\"$add\".Exports")), QStringLiteral("101"));
}
