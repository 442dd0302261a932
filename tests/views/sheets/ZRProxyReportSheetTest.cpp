// The proxy report sheet over a real library and a report service on
// 127.0.0.1; what it stores is read back with the sqlite3 program.

#include "ZRFoundation/views/sheets/ZRProxyReportSheet.h"

#include "ZRFoundation/files/ZRNetworkStatusController.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "ZRFoundation/views/alerts/ZRAlerts.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/operations/ZRManualReachability.h"
#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestSupport.h"
#include "tests/views/DefaultLibraryTestSupport.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <optional>

namespace {

// A pair the sheet recognises: typing the pattern below can fill in this name. The pattern is also
// valid in itself, so tests use it wherever only the name or the network should decide the
// outcome.
const QString knownName = QStringLiteral("Example State University");
const QString knownPattern = QStringLiteral("https://login.ezproxy.example.edu/login?url=%@");

using ScopedVariable = zr::test::ScopedEnvironmentVariable;

// Gives each test a fresh default library, a network controller whose reachability the test sets
// by hand, and a shown parent window for the sheets.
class ProxyReportSheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        library = zr::test::openFreshDefaultLibrary();
        // A fatal failure here makes GoogleTest skip the test body but still run TearDown, whose
        // resets accept null pointers.
        ASSERT_TRUE(library);
        network = ZRNetworkStatusController::create(reachability);
        network->setLibraryMetadataStore(library);
        parent.resize(600, 400);
        parent.show();
    }
    void TearDown() override
    {
        // The network controller was given the library, so it is released first. The default
        // coordinator is reset last, after the fixture has dropped its own reference.
        network.reset();
        library.reset();
        ZRLibraryStoreCoordinator::resetDefaultCoordinator();
    }

    // The newest value of the key, as another reader of the file sees it.
    QString storedValue(const QString& key) const
    {
        // A separate process sees only what has been committed to the file, not values held in the
        // sheet or the store. A key may have several rows, and the highest ROWID wins: after "1"
        // and then "0", the result is "0". A missing key gives an empty string.
        QProcess sqlite;
        sqlite.start(QStringLiteral("sqlite3"),
            {library->databasePath(),
                QStringLiteral("SELECT value FROM Metadata WHERE key = '%1' ORDER BY ROWID DESC LIMIT 1;").arg(key)});
        sqlite.waitForFinished(30000);
        // Trimming removes the line break that sqlite3 prints after the value.
        return QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed();
    }

    // Begins the sheet over the parent window; the code it ended with lands
    // in `ended`.
    ZRProxyReportSheet* beginSheet()
    {
        auto* sheet = new ZRProxyReportSheet(nullptr, library, network);
        // The fixture owns the sheet through a unique_ptr, and tests still read it after it has
        // ended. Deletion on close would leave that pointer dangling.
        sheet->setAttribute(Qt::WA_DeleteOnClose, false);
        zr::alerts::beginSheet(sheet, &parent, [this](int code) { ended = code; });
        sheets.emplace_back(sheet);
        return sheet;
    }

    void fill(ZRProxyReportSheet* sheet, const QString& name, const QString& pattern, bool sharing)
    {
        sheet->setProxyName(name);
        sheet->setProxyURL(pattern);
        // A click toggles the box, so it is sent only when the state differs. Unlike setChecked,
        // it also emits the clicked signal, as a user's click would.
        if (sheet->allowSharingButton()->isChecked() != sharing)
            sheet->allowSharingButton()->click();
    }

    std::shared_ptr<ZRLibraryStoreCoordinator> library;
    std::shared_ptr<ZRManualReachability> reachability = std::make_shared<ZRManualReachability>();
    std::shared_ptr<ZRNetworkStatusController> network;
    QWidget parent;
    // Declared after the parent window, so the sheets are destroyed before it. A sheet that has
    // become its child is then not deleted a second time by the parent.
    std::vector<std::unique_ptr<ZRProxyReportSheet>> sheets;
    // Empty while no sheet has ended, which keeps "still open" apart from code 0. Cancel and help
    // give 0, a successful submit gives 1. Every sheet writes here, so a test that opens several
    // resets it between them.
    std::optional<int> ended;
};

TEST_F(ProxyReportSheetTest, AFirstSheetIsEmptyWithSharingOnAndWritesTheDefault)
{
    ZRProxyReportSheet* sheet = beginSheet();
    EXPECT_TRUE(sheet->proxyName().isEmpty());
    EXPECT_TRUE(sheet->proxyURL().isEmpty());
    EXPECT_TRUE(sheet->allowSharingButton()->isChecked());
    // The default is written as soon as the sheet begins, before anything is entered or submitted.
    EXPECT_EQ(storedValue(ZRProxyAllowSharingKey), QStringLiteral("1"));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    for (QWidget* control : std::initializer_list<QWidget*>{sheet->proxyNameTextField(), sheet->proxyURLTextField(),
             sheet->allowSharingButton(), sheet->submitButton(), sheet->cancelButton(), sheet->helpButton()})
        EXPECT_FALSE(control->accessibleName().isEmpty());
}

TEST_F(ProxyReportSheetTest, ALaterSheetStartsFromTheStoredProxy)
{
    ASSERT_TRUE(library->setMetadataValue(QStringLiteral("City Library"), ZRProxyNameKey));
    ASSERT_TRUE(library->setMetadataValue(QStringLiteral("https://proxy.city.example/?u=%@"), ZRProxyURLKey));
    // False differs from the default, so an unchecked box proves that the stored value was used.
    ASSERT_TRUE(library->setMetadataBoolValue(false, ZRProxyAllowSharingKey));
    ZRProxyReportSheet* sheet = beginSheet();
    EXPECT_EQ(sheet->proxyName(), QStringLiteral("City Library"));
    EXPECT_EQ(sheet->proxyURL(), QStringLiteral("https://proxy.city.example/?u=%@"));
    EXPECT_FALSE(sheet->allowSharingButton()->isChecked());
}

TEST_F(ProxyReportSheetTest, RefusedEntriesShowTheValidatorsReasonAndStayOpen)
{
    struct Case {
        QString name;
        QString pattern;
        QString message;
    };
    // Each case breaks one entry and keeps the other valid. A name of two characters is refused
    // while "abc" passes; a pattern is refused when it lacks %@, uses ftp or is empty.
    const Case cases[] = {
        {QStringLiteral("ab"), knownPattern, QStringLiteral("Please enter a name for the EZProxy.")},
        {QString(), knownPattern, QStringLiteral("Please enter a name for the EZProxy.")},
        {QStringLiteral("abc"), QStringLiteral("https://proxy.example/?u="), QStringLiteral("Please enter a valid URL for the EZProxy.")},
        {QStringLiteral("abc"), QStringLiteral("ftp://proxy.example/?u=%@"), QStringLiteral("Please enter a valid URL for the EZProxy.")},
        {QStringLiteral("abc"), QString(), QStringLiteral("Please enter a valid URL for the EZProxy.")},
    };
    for (const Case& c : cases) {
        ZRProxyReportSheet* sheet = beginSheet();
        fill(sheet, c.name, c.pattern, false);
        sheet->submitButton()->click();
        // The alert can be read right after the click, so it is shown without blocking the caller.
        QMessageBox* alert = sheet->currentAlert();
        ASSERT_NE(alert, nullptr) << c.name.toStdString() << " " << c.pattern.toStdString();
        EXPECT_EQ(alert->text(), c.message);
        QString reason;
        // The expected message selects the validator: "Please enter a name for the EZProxy."
        // contains "name", while the URL message does not. Asking the validator itself keeps its
        // wording out of this test.
        if (c.message.contains(QLatin1String("name")))
            ZRNetworkStatusController::ezProxyNameIsValid(c.name, &reason);
        else
            ZRNetworkStatusController::ezProxyURLPatternIsValid(c.pattern, &reason);
        // Without this check, two empty strings would count as a match below.
        EXPECT_FALSE(reason.isEmpty());
        EXPECT_EQ(alert->informativeText(), reason);
        EXPECT_FALSE(ended.has_value());
        EXPECT_TRUE(storedValue(ZRProxyNameKey).isEmpty());
        alert->done(QMessageBox::Ok);
        sheet->cancel();
        EXPECT_EQ(ended, 0);
        // The next round again expects no end code after its refused submit.
        ended.reset();
    }
}

TEST_F(ProxyReportSheetTest, ASharedProxyIsReportedAndStored)
{
    zr::test::LoopbackHTTPServer service;
    service.setAnswer("/proxy", zr::test::RecordedAnswer::text(200, "application/json", "{\"ok\":true}"));
    // The variables point the report at the loopback server and must be set before submitting.
    // They are declared after the server, so they are restored before it goes away.
    ScopedVariable host("TOMELY_CONFIGURATION_HOST", service.baseAddress());
    ScopedVariable user("TOMELY_EZPROXY_REPORT_USER", QStringLiteral("dummy-user"));
    ScopedVariable password("TOMELY_EZPROXY_REPORT_PASSWORD", QStringLiteral("dummy-password"));
    ZRProxyReportSheet* sheet = beginSheet();
    fill(sheet, QStringLiteral("Lund Library"), QStringLiteral("https://proxy.lund.example/login?url=%@"), true);
    sheet->submitButton()->click();
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(storedValue(ZRProxyNameKey), QStringLiteral("Lund Library"));
    EXPECT_EQ(storedValue(ZRProxyURLKey), QStringLiteral("https://proxy.lund.example/login?url=%@"));
    // The sheet has already ended with 1 by now; the report may arrive later, so the main loop
    // runs until it does. Stopping on failure also protects front() from an empty list.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return !service.requests().isEmpty(); }, std::chrono::seconds(30)));
    const QJsonObject proxy = QJsonDocument::fromJson(service.requests().front().body).object().value(QStringLiteral("proxy")).toObject();
    EXPECT_EQ(proxy.value(QStringLiteral("name")).toString(), QStringLiteral("Lund Library"));
    EXPECT_EQ(proxy.value(QStringLiteral("url")).toString(), QStringLiteral("https://proxy.lund.example/login?url=%@"));
}

TEST_F(ProxyReportSheetTest, WithoutANetworkOnlyAnUnsharedProxyIsStored)
{
    // Only sharing needs the network. The shared proxy is refused and nothing is stored, while the
    // same entries with sharing off are accepted.
    reachability->setStatus(ZRReachabilityStatus::NotReachable);
    ZRProxyReportSheet* shared = beginSheet();
    fill(shared, QStringLiteral("Lund Library"), knownPattern, true);
    shared->submitButton()->click();
    ASSERT_NE(shared->currentAlert(), nullptr);
    EXPECT_EQ(shared->currentAlert()->text(), QStringLiteral("No internet connection available"));
    EXPECT_EQ(shared->currentAlert()->informativeText(), QStringLiteral("Please try again later."));
    EXPECT_FALSE(ended.has_value());
    EXPECT_TRUE(storedValue(ZRProxyNameKey).isEmpty());
    shared->currentAlert()->done(QMessageBox::Ok);
    shared->cancel();
    ended.reset();

    ZRProxyReportSheet* unshared = beginSheet();
    fill(unshared, QStringLiteral("Lund Library"), knownPattern, false);
    // The sharing choice is stored by the click itself, before submit.
    EXPECT_EQ(storedValue(ZRProxyAllowSharingKey), QStringLiteral("0"));
    unshared->submitButton()->click();
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(unshared->currentAlert(), nullptr);
    EXPECT_EQ(storedValue(ZRProxyNameKey), QStringLiteral("Lund Library"));
}

TEST_F(ProxyReportSheetTest, AKnownPatternFillsOnlyAShortName)
{
    struct Case {
        QString typedName;
        QString expected;
    };
    // Names shorter than three characters count as not yet given: an empty name and "ab" are
    // replaced by the known name, while "abc" is kept.
    const Case cases[] = {{QString(), knownName}, {QStringLiteral("ab"), knownName}, {QStringLiteral("abc"), QStringLiteral("abc")}};
    for (const Case& c : cases) {
        ZRProxyReportSheet* sheet = beginSheet();
        sheet->setProxyName(c.typedName);
        sheet->proxyURLTextField()->setFocus();
        // Key events change the field one character at a time as typing does, which setting the
        // text from code would not imitate.
        QTest::keyClicks(sheet->proxyURLTextField(), knownPattern);
        EXPECT_EQ(sheet->proxyName(), c.expected) << c.typedName.toStdString();
        sheet->cancel();
    }
}

TEST_F(ProxyReportSheetTest, HelpAsksForItsTopicAndEndsWithZero)
{
    QVariantMap posted;
    // The lambda holds a reference to the local map, so the observer has to be removed before the
    // test returns. Keep to EXPECT checks in between, since a failing ASSERT would return early
    // and skip the removal.
    const auto token = ZRNotificationCenter::defaultCenter().addObserver(this, ZRTomelyDisplayHelpTopicNotification, {},
        [&](const ZRNotification& notification) { posted = notification.userInfo(); });
    ZRProxyReportSheet* sheet = beginSheet();
    sheet->helpButton()->click();
    // Read straight after the click, so the notification has to be delivered before the click
    // returns.
    EXPECT_EQ(posted.value(ZRTomelyHelpTopicKey).toString(), ZRProxyReportSheet::helpTopic);
    EXPECT_EQ(ended, 0);
    ZRNotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(ProxyReportSheetTest, ReturnSubmitsAndEscapeCancels)
{
    ZRProxyReportSheet* cancelled = beginSheet();
    fill(cancelled, QStringLiteral("Lund Library"), knownPattern, false);
    // The entries are valid at this point, so an empty stored name shows that Escape discards
    // them. The key goes to a text field, not to the sheet, as it would while typing.
    QTest::keyClick(cancelled->proxyNameTextField(), Qt::Key_Escape);
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(storedValue(ZRProxyNameKey).isEmpty());
    ended.reset();

    ZRProxyReportSheet* submitted = beginSheet();
    fill(submitted, QStringLiteral("Lund Library"), knownPattern, false);
    QTest::keyClick(submitted->proxyURLTextField(), Qt::Key_Return);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(storedValue(ZRProxyNameKey), QStringLiteral("Lund Library"));
}

} // namespace
