/*
 * Runs the hand-over of publications to Bookends with fakes in place of the application launcher
 * and the event sender, so neither a launch nor an event leaves the test. One group of tests calls
 * the operation directly and reads its error, the statuses and the recorded events as soon as it
 * returns. The other drives the plug-in's sheet through opening, sending and cancelling, where the
 * end arrives later: those tests wait for the observer's report and then run the main loop until
 * the sheet closes. The document itself is checked by parsing the bytes sent and by having
 * bibutils convert it.
 */
#include "ZRFoundation/export/bookends/ZRAppEvent.h"
#include "ZRFoundation/export/bookends/ZRExportOperationBookends.h"
#include "ZRFoundation/export/bookends/ZRExporterBookends.h"
#include "ZRFoundation/foundation/ZRAppServices.h"
#include "ZRFoundation/plugins/ZRPluginDelegate.h"
#include "tests/export/ExportTestSupport.h"
#include "tests/export/RecordExportTestSupport.h"
#include "tests/support/LogCapture.h"

#include <QTemporaryFile>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using zr::test::exporting::RecordingObserver;

// Applications that launch, or not, by identifier.
class FakeLauncher : public ZRAppServices {
public:
    // Empty by default, so a launch fails unless the test names an identifier here; the
    // failed-launch tests rely on that.
    QStringList installed;
    // Holds failed attempts too, in order, which lets a test see the fallback from one identifier
    // to the next.
    QStringList tried;
    bool launchAppWithIdentifier(const QString& identifier) override
    {
        const std::lock_guard lock(mutex);
        tried << identifier;
        return installed.contains(identifier);
    }
    std::mutex mutex;
};

class FakeSender : public ZRAppEventSender {
public:
    // What each send returns: 0 counts as success, and another value such as -1708 makes the
    // operation end with its sending error.
    int answer = 0;
    // Filled whatever the answer is, so a refused event still counts as one sent.
    QList<ZRAppEvent> sent;
    int sendEvent(const ZRAppEvent& event) override
    {
        const std::lock_guard lock(mutex);
        sent.append(event);
        return answer;
    }
    std::mutex mutex;
};

// Stands in for the exporter when an operation runs on its own.
class FakeExporter : public ZROperationDelegate, public ZRExportOperationDelegate, public ZRExportOperationDelegateBookends {
public:
    std::shared_ptr<FakeLauncher> launcher = std::make_shared<FakeLauncher>();
    std::shared_ptr<FakeSender> sender = std::make_shared<FakeSender>();
    // When false the operation gets a null sender, which must end in the sending error and not in
    // the launch error.
    bool hasSender = true;
    QStringList statuses;

    std::shared_ptr<ZRLibraryStoreCoordinator> persistentLibraryStoreCoordinator() const override { return nullptr; }
    void didBeginOperation(const std::shared_ptr<ZROperation>&) override { }
    void didFinishOperation(const std::shared_ptr<ZROperation>&) override { }
    void setStatusString(const QString& status) override { statuses << status; }
    std::shared_ptr<ZRAppServices> appServices() const override { return launcher; }
    std::shared_ptr<ZRAppEventSender> appEventSender() const override
    {
        return hasSender ? sender : nullptr;
    }
};

class BookendsHandOver : public zr::test::exporting::StoredRecords {
protected:
    // The two differ on purpose: only the first has a person, so a reading of both must give a
    // single family name, and the second title has a letter outside ASCII to test the encoding.
    ZRExportPublicationList twoPublications()
    {
        auto first = stored({{QStringLiteral("type"), 400}, {QStringLiteral("title"), QStringLiteral("Tidal flats")}});
        addPerson(first, QStringLiteral("Ada"), QStringLiteral("Okafor"));
        auto second
            = stored({{QStringLiteral("type"), 400}, {QStringLiteral("title"), QStringLiteral("Salt marsh ökology")}});
        return {first, second};
    }

    // Runs a hand-over operation on this thread with the fake exporter.
    std::shared_ptr<ZRExportOperationBookends> run(const ZRExportPublicationList& publications)
    {
        // With an empty URL and an expired observer, the outcome can be read only from the
        // operation's error and from what the fakes recorded.
        auto operation = std::make_shared<ZRExportOperationBookends>(
            publications, ZRExportCollectionList(), QUrl(), exporter, std::weak_ptr<ZROperationObserver>());
        operation->performOperation();
        return operation;
    }

    // Tests put a new one here before a further run, because the fakes add to their lists and
    // never clear them.
    std::shared_ptr<FakeExporter> exporter = std::make_shared<FakeExporter>();
};

// This identifier is expected to be tried first, and the one below only when it does not launch.
const QString bookends = QStringLiteral("com.sonnysoftware.bookends");
const QString bookendsStore = QStringLiteral("com.sonnysoftware.bookends.mas");
const QString opening = QStringLiteral("Opening Bookends...");
const QString sending = QStringLiteral("Sending to Bookends...");

TEST(BookendsEvent, CarriesTheDocumentAsUTF8TextForBookends)
{
    const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><xml><records>ö</records></xml>");
    const ZRAppEvent event = ZRAppEvent::bookendsXMLEvent(xml);
    EXPECT_EQ(event.targetSignature, "BERB");
    EXPECT_EQ(event.eventClass, "TMLY");
    EXPECT_EQ(event.eventID, "dxml");
    EXPECT_EQ(event.parameterKeyword, "TEXT");
    EXPECT_EQ(event.parameterType, "TEXT");
    EXPECT_EQ(event.parameterData, xml.toUtf8());
    // A UTF-16 text would have a zero byte beside each ASCII letter, and a counted C string
    // terminator would leave one at the end; neither may be in the data.
    EXPECT_FALSE(event.parameterData.contains('\0'));
    EXPECT_FALSE(event.waitsForReply);
    EXPECT_FALSE(event.mayInteract);
}

TEST_F(BookendsHandOver, LaunchesBookendsAndSendsTheDocumentOnce)
{
    // Each row gives the set-up, then what must be seen. With both identifiers installed only the
    // first is tried; with the second alone, both are. With none, the run stops after the opening
    // status and nothing is sent. The last two rows launch but fail to send: -1708 comes back
    // after one recorded event, while a missing sender records none, though the sending status is
    // shown in both.
    const struct {
        QStringList installed;
        bool hasSender;
        int sendAnswer;
        QStringList tried;
        int eventsSent;
        QStringList statuses;
        QString error;
    } cases[] = {
        {{bookends, bookendsStore}, true, 0, {bookends}, 1, {opening, sending}, {}},
        {{bookendsStore}, true, 0, {bookends, bookendsStore}, 1, {opening, sending}, {}},
        {{}, true, 0, {bookends, bookendsStore}, 0, {opening},
            QStringLiteral("Could not launch Bookends, make sure it is installed.")},
        {{bookends}, true, -1708, {bookends}, 1, {opening, sending},
            QStringLiteral("Error while sending XML file to Bookends.")},
        {{bookends}, false, 0, {bookends}, 0, {opening, sending},
            QStringLiteral("Error while sending XML file to Bookends.")},
    };
    const ZRExportPublicationList publications = twoPublications();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.installed.join(',').toStdString() + " sender " + std::to_string(c.hasSender));
        exporter = std::make_shared<FakeExporter>();
        exporter->launcher->installed = c.installed;
        exporter->hasSender = c.hasSender;
        exporter->sender->answer = c.sendAnswer;
        // Made before the run and anew for each case, so the count of log lines below covers this
        // case alone.
        const zr::test::LogCapture log;
        const auto operation = run(publications);
        EXPECT_EQ(exporter->launcher->tried, c.tried);
        EXPECT_EQ(exporter->statuses, c.statuses);
        // Stops the test on a wrong count, since first() below must not be called on an empty
        // list.
        ASSERT_EQ(exporter->sender->sent.size(), c.eventsSent);
        if (c.eventsSent) {
            const ZRAppEvent& event = exporter->sender->sent.first();
            // Both sides come from the same document builder, so this proves that the document
            // arrives unchanged; its content is checked in the next test.
            EXPECT_EQ(event, ZRAppEvent::bookendsXMLEvent(ZRExportOperationBookends::bookendsDocument(publications).xmlString()));
        }
        if (c.error.isEmpty()) {
            EXPECT_TRUE(operation->error().isNull()) << operation->error().localizedDescription().toStdString();
        } else {
            EXPECT_EQ(operation->error().domain(), "ZRExportOperationBookends");
            // Launch and sending failures share this code, so only the description tells them
            // apart.
            EXPECT_EQ(operation->error().code(), 1101);
            EXPECT_EQ(operation->error().localizedDescription(), c.error);
        }
        // The row without a sender has 0 here and is not checked for a log line.
        if (c.sendAnswer != 0) {
            EXPECT_EQ(log.lines().filter("Error while sending XML file to Bookends file: -1708").size(), 1);
        }
    }
}

TEST_F(BookendsHandOver, TheDocumentHoldsOneLowerCaseRecordPerPublication)
{
    exporter->launcher->installed = {bookends};
    run(twoPublications());
    ASSERT_EQ(exporter->sender->sent.size(), 1);
    // Starts from the bytes the sender received, so the encoding is tested along with the
    // structure.
    const QString text = QString::fromUtf8(exporter->sender->sent.first().parameterData);
    EXPECT_TRUE(text.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"))) << text.toStdString();
    const ZRXMLDocument document = ZRXMLDocument::fromString(text);
    EXPECT_EQ(document.nodesForXPath(QStringLiteral("/xml/records/record")).size(), 2);
    // XPath names are case-sensitive, so elements in upper case would give an empty list here.
    EXPECT_EQ(zr::test::exporting::nonEmptyTexts(document, QStringLiteral("/xml/records/record/titles/title")),
        (QStringList{"Tidal flats", "Salt marsh ökology"}));

    // An empty list still launches Bookends and sends empty records.
    exporter = std::make_shared<FakeExporter>();
    // The new exporter brings a new launcher with nothing installed, so this has to be set again.
    exporter->launcher->installed = {bookends};
    run({});
    ASSERT_EQ(exporter->sender->sent.size(), 1);
    const ZRXMLDocument empty = ZRXMLDocument::fromString(QString::fromUtf8(exporter->sender->sent.first().parameterData));
    EXPECT_EQ(empty.nodesForXPath(QStringLiteral("/xml/records")).size(), 1);
    EXPECT_TRUE(empty.nodesForXPath(QStringLiteral("/xml/records/*")).isEmpty());
}

TEST_F(BookendsHandOver, BibutilsReadsThePublicationsBack)
{
    const QString endx2xml = zr::test::exporting::toolPath(QStringLiteral("endx2xml"));
    if (endx2xml.isEmpty())
        GTEST_SKIP() << "endx2xml (bibutils) is not installed";
    // The file is deleted when this object goes out of scope, so it must live until the tool has
    // read it.
    QTemporaryFile file(QDir(zr::test::testHomePath()).filePath(QStringLiteral("XXXXXX.xml")));
    ASSERT_TRUE(file.open());
    file.write(ZRExportOperationBookends::bookendsDocument(twoPublications()).xmlString().toUtf8());
    // Closing flushes the buffered text to disk; without it the tool could read an incomplete
    // file.
    file.close();
    // Starts as a failure, so a run that leaves it unset cannot pass for a success.
    int status = -1;
    const QByteArray mods = zr::test::exporting::runTool(endx2xml, {file.fileName()}, {}, &status);
    ASSERT_EQ(status, 0);
    const ZRXMLDocument document = ZRXMLDocument::fromString(QString::fromUtf8(mods));
    // Matching by local-name() finds the MODS elements without registering their namespace.
    EXPECT_EQ(zr::test::exporting::nonEmptyTexts(document, QStringLiteral("//*[local-name()='mods']/*[local-name()='titleInfo']/*[local-name()='title']")),
        (QStringList{"Tidal flats", "Salt marsh ökology"}));
    EXPECT_EQ(zr::test::exporting::nonEmptyTexts(document, QStringLiteral("//*[local-name()='namePart'][@type='family']")),
        QStringList{"Okafor"});
}

// With an expired delegate there is no fake launcher to ask, and the operation must still end with
// the launch error.
TEST_F(BookendsHandOver, WithoutBookendsOnThisSystemTheLaunchFails)
{
    auto operation = std::make_shared<ZRExportOperationBookends>(twoPublications(), ZRExportCollectionList(), QUrl(),
        std::weak_ptr<ZROperationDelegate>(), std::weak_ptr<ZROperationObserver>());
    operation->performOperation();
    EXPECT_EQ(operation->error().code(), 1101);
    EXPECT_EQ(operation->error().localizedDescription(), "Could not launch Bookends, make sure it is installed.");
}

// Records what the plug-in tells its owner.
class RecordingOwner : public ZRPluginDelegate {
public:
    void pluginWillPrepareOperations(const std::shared_ptr<ZRPlugin>&) override { note("prepare"); }
    void pluginDidScheduleOperation(const std::shared_ptr<ZROperation>&) override { note("schedule"); }
    // Not recorded, like the final and interim finishes below, so the tests' event lists hold only
    // preparing, scheduling, finishing and the closing report.
    void pluginDidUpdateOperation(const std::shared_ptr<ZROperation>&) override { }
    void pluginDidFinishOperation(const std::shared_ptr<ZROperation>&) override { note("finish"); }
    void pluginDidFinishFinalOperation(const std::shared_ptr<ZROperation>&) override { }
    void pluginDidFinishInterimOperation(const std::shared_ptr<ZROperation>&) override { }
    void pluginDidFinishWithoutScheduledOperationsForObserver(const std::shared_ptr<ZROperationObserver>& observer) override
    {
        // A null observer gets a text of its own, so losing the observer on the way would break
        // the comparison in the tests.
        note(observer ? "done without operations" : "done without operations, no observer");
    }
    std::shared_ptr<ZRLibraryStoreCoordinator> persistentLibraryStoreCoordinator() const override { return nullptr; }
    void setPersistentLibraryStoreCoordinator(const std::shared_ptr<ZRLibraryStoreCoordinator>&) override { }

    // Returns a copy taken under the lock, so a test can compare it while another report comes in.
    QStringList events() const
    {
        const std::lock_guard lock(mutex);
        return recorded;
    }

private:
    void note(const char* event)
    {
        const std::lock_guard lock(mutex);
        recorded << QString::fromUtf8(event);
    }
    mutable std::mutex mutex;
    QStringList recorded;
};

// Gives the plug-in its own launcher and sender; the exporter inherited from the base fixture
// plays no part in these tests.
class BookendsSheet : public BookendsHandOver {
protected:
    void SetUp() override
    {
        BookendsHandOver::SetUp();
        plugin = ZRPlugin::create<ZRExporterBookends>(owner);
        // Both fakes are set before a test can open the sheet or send.
        plugin->setAppServices(launcher);
        plugin->setAppEventSender(sender);
    }

    using Sheet = ZRExporterBookends::Sheet;
    using State = ZRExporterBookends::SheetState;
    std::shared_ptr<RecordingOwner> owner = std::make_shared<RecordingOwner>();
    std::shared_ptr<FakeLauncher> launcher = std::make_shared<FakeLauncher>();
    std::shared_ptr<FakeSender> sender = std::make_shared<FakeSender>();
    std::shared_ptr<RecordingObserver> observer = std::make_shared<RecordingObserver>();
    std::shared_ptr<ZRExporterBookends> plugin;
};

TEST_F(BookendsSheet, IsNoFileExporter)
{
    EXPECT_EQ(plugin->identifier(), "com.halvorsek.tomely.exporter.bookends");
    EXPECT_EQ(plugin->name(), "Send to Bookends");
    EXPECT_EQ(plugin->shortName(), "Bookends");
    EXPECT_EQ(plugin->sheet(), Sheet{});
}

TEST_F(BookendsSheet, SendingShowsProgressAndTheEndClosesTheSheet)
{
    // Only the second identifier launches, so this also takes the fallback through the plug-in.
    launcher->installed = {bookendsStore};
    plugin->openSheet(twoPublications(), observer);
    EXPECT_EQ(plugin->sheet(), (Sheet{State::Open, true, false, false, {}}));
    EXPECT_EQ(owner->events(), QStringList{"prepare"});

    plugin->send();
    // Read before the main loop runs again, to catch the state while sending is under way.
    const Sheet sending = plugin->sheet();
    EXPECT_EQ(sending.state, State::Sending);
    EXPECT_FALSE(sending.sendEnabled);
    EXPECT_TRUE(sending.progressShown && sending.indicatorRunning);
    // The report comes first and the closed sheet second; the sent events and the owner's list are
    // read after both. A timeout ends the test, as first() below needs a report.
    ASSERT_TRUE(observer->waitForReports(1));
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return plugin->sheet().state == State::Closed; }, 30s));
    EXPECT_EQ(sender->sent.size(), 1);
    EXPECT_EQ(observer->reports.first().publications.size(), 2);
    EXPECT_EQ(owner->events(), (QStringList{"prepare", "schedule", "finish", "done without operations"}));
}

// Nothing is installed, so the error must reach the observer with the operation, and the sheet
// must close as it does after a success.
TEST_F(BookendsSheet, AFailedLaunchStillClosesTheSheet)
{
    plugin->openSheet(twoPublications(), observer);
    plugin->send();
    ASSERT_TRUE(observer->waitForReports(1));
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return plugin->sheet().state == State::Closed; }, 30s));
    EXPECT_TRUE(sender->sent.isEmpty());
    EXPECT_EQ(observer->reports.first().operation->error().localizedDescription(),
        "Could not launch Bookends, make sure it is installed.");
}

TEST_F(BookendsSheet, CancelClosesAndAnotherOpeningStartsAfresh)
{
    plugin->openSheet(twoPublications(), observer);
    plugin->cancel();
    EXPECT_EQ(plugin->sheet(), Sheet{});
    // Cancelling ends with the same last report as a finished hand-over, but with no operation
    // scheduled or finished before it.
    EXPECT_EQ(owner->events(), (QStringList{"prepare", "done without operations"}));
    // Send on a closed sheet does nothing.
    plugin->send();
    // Still the two events from before, so the second call scheduled nothing.
    EXPECT_EQ(owner->events().size(), 2);

    // An empty list opens the sheet in the same state as a filled one, with nothing left over from
    // the cancelled round.
    plugin->openSheet({}, observer);
    EXPECT_EQ(plugin->sheet(), (Sheet{State::Open, true, false, false, {}}));
}

} // namespace
