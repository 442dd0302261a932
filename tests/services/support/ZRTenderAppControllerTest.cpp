// The support desk's addresses and tokens, read back as an outside reader
// would (basenc, openssl, jq), and its report sent to a server on 127.0.0.1.

#include "ZRFoundation/services/support/ZRTenderAppController.h"

#include "platform/secrets/ZRSecretStore.h"
#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QProcess>
#include <QTimeZone>
#include <QUrlQuery>

namespace {

// Dummies: the real desk account's values live only in a deployment's
// configuration.
const QString dummySSOKey = QStringLiteral("0123456789abcdef0123dummykey");
// Sixteen ASCII characters, because decryptedToken uses the phrase twice: its bytes in hex as the
// AES initialisation vector, and its characters as the mask over the start of the text. Another
// length would fit neither use.
const QString dummyPhrase = QStringLiteral("OpenSesame-16chr");
const QString dummyAPIToken = QStringLiteral("dummy-api-token");

using ScopedVariable = zr::test::ScopedEnvironmentVariable;

// Shared ground for the tests that need a controller. A test chooses the signed-on user by
// assigning m_user, and the settings by putting environment variables into m_variables, both after
// the controller has been built. The controller is expected to take them up at its next call.
class TenderAppControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The default store is shared state outside the fixture, so a fresh in-memory one goes in
        // before the test body runs and TearDown takes it out again.
        ZRSecretStore::setDefaultStore(std::make_shared<ZRMemorySecretStore>());
        // The lambda reads m_user when it is called, not now, which is what lets a loop change the
        // user between two addresses.
        m_controller.setUserSource([this] { return m_user; });
    }
    void TearDown() override { ZRSecretStore::setDefaultStore(nullptr); }

    // The four settings stay in force for as long as their entries in m_variables live, so they
    // outlast this call and end with the fixture at the latest.
    void configureDesk(const QString& host)
    {
        m_variables.push_back(std::make_unique<ScopedVariable>("TOMELY_SUPPORT_DESK_HOST", host));
        m_variables.push_back(std::make_unique<ScopedVariable>("TOMELY_SUPPORT_SSO_KEY", dummySSOKey));
        m_variables.push_back(std::make_unique<ScopedVariable>("TOMELY_SUPPORT_SSO_IV", dummyPhrase));
        m_variables.push_back(std::make_unique<ScopedVariable>("TOMELY_SUPPORT_AVATAR_URL", QStringLiteral("https://example.org/a.png")));
    }

    ZRTenderAppController m_controller;
    ZRTenderAppController::User m_user;
    std::vector<std::unique_ptr<ScopedVariable>> m_variables;
};

// Feeds the input to a command-line tool and returns what it printed. Exit code and error output
// are not looked at: a tool that fails to start simply gives empty bytes, and the callers' checks
// have to notice that.
QByteArray runTool(const QString& program, const QStringList& arguments, const QByteArray& input)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForStarted();
    process.write(input);
    // The tools read their input up to its end. With the channel left open they would go on
    // waiting, and the wait below would run into its 30 seconds.
    process.closeWriteChannel();
    process.waitForFinished(30000);
    return process.readAllStandardOutput();
}

// The JSON inside a token, as the desk reads it: base64url with its padding
// restored, AES-128-CBC under the first 16 SHA-1 bytes of the key, the
// padding removed and the first 16 characters unmasked.
QByteArray decryptedToken(const QString& token)
{
    // A token carries no '=' but the decoder wants lengths divisible by four. A 16-byte cipher
    // text makes 22 characters and gets two, a 32-byte one makes 43 and gets one.
    QByteArray base64 = token.toLatin1();
    while (base64.size() % 4 != 0)
        base64.append('=');
    const QByteArray cipher = runTool(QStringLiteral("basenc"), {QStringLiteral("-d"), QStringLiteral("--base64url")}, base64);
    // SHA-1 gives 20 bytes and AES-128 takes 16, so the last four are dropped. The -K option
    // expects the key as hex, here 32 digits.
    const QString keyHex = QString::fromLatin1(
        QCryptographicHash::hash(dummySSOKey.toUtf8(), QCryptographicHash::Sha1).left(16).toHex());
    // With -nopad openssl leaves the padding bytes in its output, so the padding can be checked
    // here and a bad one is not hidden behind an openssl error.
    const QByteArray plain = runTool(QStringLiteral("openssl"),
        {QStringLiteral("enc"), QStringLiteral("-d"), QStringLiteral("-aes-128-cbc"), QStringLiteral("-nopad"),
            QStringLiteral("-K"), keyHex, QStringLiteral("-iv"), QString::fromLatin1(dummyPhrase.toUtf8().toHex())},
        cipher);
    // CBC without padding removal yields whole 16-byte blocks. Any other length, or nothing at all
    // from a failed tool, is reported as an empty result, which the calling test asserts against.
    if (plain.isEmpty() || plain.size() % 16 != 0)
        return {};
    // The last byte tells how many to cut. Reading it as unsigned keeps values from 0x80 up from
    // turning negative, and 16 is allowed because text that already fills its blocks gets a whole
    // block of padding.
    const int pad = static_cast<unsigned char>(plain.back());
    if (pad < 1 || pad > 16)
        return {};
    // The mask was laid over UTF-16 units, so the bytes are decoded before it is taken off. XOR
    // undoes itself: '{' (0x7B) under 'O' (0x4F) became '4' (0x34), and '4' under 'O' is '{'
    // again. Text shorter than sixteen units is unmasked to its end.
    QString text = QString::fromUtf8(plain.left(plain.size() - pad));
    for (qsizetype i = 0; i < std::min<qsizetype>(16, text.size()); ++i)
        text[i] = QChar(char16_t(text.at(i).unicode() ^ dummyPhrase.at(i).unicode()));
    return text.toUtf8();
}

// With -r jq prints strings without their quotes, and trimming takes off the closing newline, so
// strings and booleans alike can be compared as plain text.
QString jq(const QString& filter, const QByteArray& json)
{
    return QString::fromUtf8(runTool(QStringLiteral("jq"), {QStringLiteral("-r"), filter}, json)).trimmed();
}

// The three pages must exist for every user; the address decides just whether "sso" is added to
// them.
TEST_F(TenderAppControllerTest, PagesCarryATokenOnlyForAPlausibleOwnAddress)
{
    zr::test::LoopbackHTTPServer desk;
    // Nothing is fetched from this server by the test itself. It lends a loopback address with a
    // real port, which must turn up unchanged in the addresses built from it.
    configureDesk(desk.baseAddress());
    struct Case {
        QString email;
        bool signedOn;
    };
    const Case cases[] = {
        {QStringLiteral("a@b.cd"), true},
        {QStringLiteral("a@b.c"), false},
        {QStringLiteral("abcdefgh"), false},
        {QString(), false},
    };
    for (const Case& c : cases) {
        m_user = {QStringLiteral("Ann Lee"), c.email};
        const QUrl pages[] = {m_controller.tenderAppURL(), m_controller.tenderFeedbackURL(), m_controller.tenderFaqURL()};
        const QString paths[] = {QStringLiteral("/"), QStringLiteral("/discussion/new"), QStringLiteral("/kb")};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(pages[i].path(), paths[i]) << c.email.toStdString();
            EXPECT_EQ(pages[i].port(), desk.port());
            EXPECT_EQ(QUrlQuery(pages[i]).hasQueryItem(QStringLiteral("sso")), c.signedOn) << c.email.toStdString();
        }
    }
}

// Takes a token through the whole chain and back with tools that share no code with the
// controller, then checks the fields one by one.
TEST_F(TenderAppControllerTest, TheTokenDecryptsWithOpenSSLToTheUsersSignOn)
{
    configureDesk(QStringLiteral("https://desk.example.org"));
    m_user = {QStringLiteral("José Müller Łukasiewicz"), QStringLiteral("jose@example.org")};
    // Taken before the token is made, so that the lifetime measured from it further down cannot
    // come out short by the time the call took.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const QUrl address = m_controller.tenderFeedbackURL();
    EXPECT_EQ(address.toString(QUrl::RemoveQuery), QStringLiteral("https://desk.example.org/discussion/new"));
    const QString token = QUrlQuery(address).queryItemValue(QStringLiteral("sso"));
    ASSERT_FALSE(token.isEmpty());
    EXPECT_FALSE(token.contains(u'=')) << "no padding";
    EXPECT_FALSE(token.contains(u'+') || token.contains(u'/')) << "URL-safe alphabet";

    const QByteArray json = decryptedToken(token);
    ASSERT_FALSE(json.isEmpty()) << "openssl could not decrypt " << token.toStdString();
    EXPECT_EQ(jq(QStringLiteral(".email"), json), QStringLiteral("jose@example.org"));
    // The name has to arrive in plain ASCII letters. Dropping accents after Unicode decomposition
    // would handle "é" and "ü" but not "Ł", which has no decomposition and needs a replacement of
    // its own.
    EXPECT_EQ(jq(QStringLiteral(".name"), json), QStringLiteral("Jose Muller Lukasiewicz"));
    EXPECT_EQ(jq(QStringLiteral(".trusted"), json), QStringLiteral("true"));
    EXPECT_EQ(jq(QStringLiteral(".avatar_url"), json), QStringLiteral("https://example.org/a.png"));
    // has() is true even for a key whose value is null, so this demands that the two keys are
    // absent, not merely empty.
    EXPECT_EQ(jq(QStringLiteral("has(\"unique_id\") or has(\"alternate_id\")"), json), QStringLiteral("false"));
    QString stamp = jq(QStringLiteral(".expires"), json);
    ASSERT_TRUE(stamp.endsWith(QStringLiteral("GMT"))) << stamp.toStdString();
    // Qt's ISO format knows no zone name, so "GMT" is cut off first; remove() changes stamp
    // itself, which the message below then shows.
    const QDateTime parsed = QDateTime::fromString(stamp.remove(QStringLiteral("GMT")), Qt::ISODate);
    ASSERT_TRUE(parsed.isValid()) << stamp.toStdString();
    // The parsed value counts as local time once its zone is gone. Rebuilding it as UTC keeps the
    // machine's own zone out of the difference; two hours east of Greenwich it would be wrong by
    // 7200 seconds.
    const qint64 lifetime = before.secsTo(QDateTime(parsed.date(), parsed.time(), QTimeZone::utc()));
    // Five minutes, give or take a second. The stamp has no fractions, so a start at 12:00:00.900
    // and an expiry at 12:05:00 give 299, while a second that ticks over during the call can give
    // 301.
    EXPECT_GE(lifetime, 299);
    EXPECT_LE(lifetime, 301);
}

TEST(TenderSignOnBytes, PaddingFollowsTheUTF8ByteLength)
{
    const QString phrase = QStringLiteral("0123456789abcdef");
    struct Case {
        QString text;
        int expectedSize;
        int pad;
    };
    // The padding is 16 minus the byte length modulo 16, so full blocks gain another block. Thirty
    // 'x' and one "é" are 31 units but 32 bytes: counting units would give 32 bytes in all,
    // counting bytes gives 48.
    const Case cases[] = {
        {QString(32, u'x'), 48, 16},
        {QString(31, u'x'), 32, 1},
        {QString(), 16, 16},
        // "é" is one UTF-16 unit but two UTF-8 bytes.
        {QString(30, u'x') + QStringLiteral("é"), 48, 16},
        {QString(20, u'x') + QStringLiteral("éé"), 32, 8},
    };
    for (const Case& c : cases) {
        const QByteArray bytes = zr::support::maskedPaddedBytes(c.text, phrase);
        ASSERT_EQ(bytes.size(), c.expectedSize) << c.text.toStdString();
        // Every padding byte holds the padding's length, as in PKCS#7: 24 bytes of text are
        // followed by eight bytes of value 8.
        EXPECT_EQ(bytes.right(c.pad), QByteArray(c.pad, char(c.pad))) << c.text.toStdString();
    }
}

TEST(TenderSignOnBytes, OnlyTheFirstSixteenUnitsAreMasked)
{
    const QString phrase = QStringLiteral("ABCDEFGHIJKLMNOP");
    const QString text = QString(20, u'a');
    const QByteArray bytes = zr::support::maskedPaddedBytes(text, phrase);
    // All of it is ASCII, so unit i is also byte i. The first byte is 'a' (0x61) under 'A' (0x41),
    // which gives 0x20.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(bytes.at(i), char('a' ^ phrase.at(i).unicode())) << i;
    // Four letters lie beyond the mask and must come through as they are. The twelve padding bytes
    // behind them are left out of the comparison.
    EXPECT_EQ(bytes.mid(16, 4), QByteArray("aaaa"));
}

// The token's JSON is written without Qt's JSON objects; its bytes must be
// those Qt's writer gives, escapes and key order included, and dictionaries
// of other values must still come out as Qt writes them.
TEST(TenderSignOnBytes, CompactJSONIsWhatQtsWriterWrites)
{
    QString everyASCII;
    // From NUL to DEL, so that control characters, the quote and the backslash all pass through
    // the escaping.
    for (char16_t c = 0; c < 0x80; ++c)
        everyASCII += QChar(c);
    const QVariantMap dictionaries[] = {
        {},
        {{QStringLiteral("trusted"), true}, {QStringLiteral("name"), QStringLiteral("Ann Lee")}},
        {{QStringLiteral("off"), false}, {QStringLiteral("empty"), QString()}},
        {{QStringLiteral("all"), everyASCII}},
        {{QStringLiteral("name"), QStringLiteral("José Müller Łukasiewicz 张三 € \u00A0")}},
        // A pair of surrogates is one character; a lone one Qt escapes.
        {{QStringLiteral("emoji"), QStringLiteral("a\U0001F600b")}},
        {{QStringLiteral("lone"), QString(QChar(0xD83D)) + u'x'}, {QStringLiteral("z"), QStringLiteral("y")}},
        {{QStringLiteral("end"), QString(u'x') + QChar(0xDE00)}},
        {{QStringLiteral("k\"e\\y\n"), QStringLiteral("v")}, {QStringLiteral("a"), QStringLiteral("b")}},
        {{QStringLiteral("Zoë"), QStringLiteral("key not ASCII")}, {QStringLiteral("A"), true}},
        {{QStringLiteral("count"), 3}, {QStringLiteral("ratio"), 0.5}, {QStringLiteral("name"), QStringLiteral("x")}},
        {{QStringLiteral("list"), QStringList{QStringLiteral("a"), QStringLiteral("b")}}},
        {{QStringLiteral("nested"), QVariantMap{{QStringLiteral("b"), true}}}, {QStringLiteral("none"), QVariant()}},
    };
    for (const QVariantMap& dictionary : dictionaries) {
        // The expected bytes are produced by Qt during the run and not written down here, so the
        // comparison follows whichever Qt the tests are built with.
        const QByteArray qt = QJsonDocument(QJsonObject::fromVariantMap(dictionary)).toJson(QJsonDocument::Compact);
        EXPECT_EQ(zr::support::compactJSON(dictionary), qt) << qt.toStdString();
    }
}

// The token masks its JSON as UTF-8 bytes where it can; the result must be
// that of masking the text's UTF-16 units, also where a unit among the first
// sixteen is not ASCII.
TEST(TenderSignOnBytes, MaskingTheUTF8IsMaskingTheText)
{
    // "short" ends before the sixteenth unit. In the last phrase some units lie above 0x7F and
    // push masked ASCII out of ASCII: '{' (0x7B) under 'Ü' (0xDC) is 0xA7, two bytes in UTF-8, so
    // masking byte by byte would give another result.
    const QString phrases[] = {QStringLiteral("OpenSesame-16chr"), QStringLiteral("short"), QStringLiteral("Ünïcødé-phrase!!")};
    // The last text has "é" as its sixteenth unit, so its two bytes sit on either side of the
    // sixteen-byte mark. This compares the two overloads with each other; the bytes themselves are
    // pinned by the tests above.
    const QString texts[] = {QString(), QStringLiteral("{\"a\":1}"), QString(40, u'q'),
        QStringLiteral("{\"name\":\"Zoë\",\"email\":\"z@example.org\"}"), QStringLiteral("éééééééééééééééééééé"),
        QStringLiteral("0123456789abcdeé and on")};
    for (const QString& phrase : phrases) {
        for (const QString& text : texts)
            EXPECT_EQ(zr::support::maskedPaddedBytes(text.toUtf8(), phrase), zr::support::maskedPaddedBytes(text, phrase))
                << text.toStdString() << " / " << phrase.toStdString();
    }
}

TEST_F(TenderAppControllerTest, NoTokenWithoutTheSecretsAndNoAddressOverPlainHTTP)
{
    // A user who would get a token, so that a missing one can be put down to the settings of each
    // block.
    m_user = {QStringLiteral("Ann Lee"), QStringLiteral("ann@example.org")};
    {
        ScopedVariable host("TOMELY_SUPPORT_DESK_HOST", QStringLiteral("https://desk.example.org"));
        ScopedVariable key("TOMELY_SUPPORT_SSO_KEY", QString());
        ScopedVariable phrase("TOMELY_SUPPORT_SSO_IV", dummyPhrase);
        const QUrl address = m_controller.tenderFaqURL();
        // Comparing the whole address shows that an empty key costs the page its query and nothing
        // else.
        EXPECT_EQ(address.toString(), QStringLiteral("https://desk.example.org/kb"));
    }
    {
        ScopedVariable host("TOMELY_SUPPORT_DESK_HOST", QStringLiteral("https://desk.example.org"));
        ScopedVariable key("TOMELY_SUPPORT_SSO_KEY", dummySSOKey);
        // One character short of the sixteen that a token needs.
        ScopedVariable phrase("TOMELY_SUPPORT_SSO_IV", QStringLiteral("fifteen-letters"));
        EXPECT_FALSE(QUrlQuery(m_controller.tenderFaqURL()).hasQueryItem(QStringLiteral("sso")));
    }
    {
        ScopedVariable host("TOMELY_SUPPORT_DESK_HOST", QStringLiteral("http://desk.example.org"));
        ScopedVariable key("TOMELY_SUPPORT_SSO_KEY", dummySSOKey);
        ScopedVariable phrase("TOMELY_SUPPORT_SSO_IV", dummyPhrase);
        // Both secrets are present here, so the scheme alone decides, and it takes away the whole
        // address and not just the token.
        EXPECT_FALSE(m_controller.tenderFaqURL().isValid());
    }
}

TEST(TenderSecureAddress, HTTPSOrLoopbackOnly)
{
    struct Case {
        const char* address;
        bool secure;
    };
    const Case cases[] = {
        {"https://desk.example.org/x", true},
        {"http://desk.example.org/x", false},
        {"http://127.0.0.1:8080/x", true},
        {"http://[::1]:8080/x", true},
        {"http://localhost/x", true},
        {"http://10.0.0.1/x", false},
        {"ftp://desk.example.org/x", false},
        {"https:///x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zr::support::isSecureAddress(QUrl(QString::fromLatin1(c.address))), c.secure) << c.address;
}

class TenderReportTest : public TenderAppControllerTest {
protected:
    // Points the controller at the given server. The report path must be the same text that the
    // tests hand to setAnswer, or the server would have no prepared answer for the request.
    void configureAPI(const zr::test::LoopbackHTTPServer& server, const QString& token)
    {
        m_variables.push_back(std::make_unique<ScopedVariable>("TOMELY_SUPPORT_API_HOST", server.baseAddress()));
        m_variables.push_back(std::make_unique<ScopedVariable>(
            "TOMELY_SUPPORT_REPORT_PATH", QStringLiteral("/tomely/categories/7/discussions")));
        m_variables.push_back(std::make_unique<ScopedVariable>("TOMELY_SUPPORT_API_TOKEN", token));
    }
};

TEST_F(TenderReportTest, PostsTheFieldsWithAuthAndCountsOnlySuccessfulAnswers)
{
    struct Case {
        int status;
        bool sent;
    };
    // Success means the 2xx answers listed here, with or without a body. A redirect counts as not
    // sent, like the two error answers.
    const Case cases[] = {{201, true}, {200, true}, {204, true}, {400, false}, {500, false}, {302, false}};
    for (const Case& c : cases) {
        // A new server for each status, so its list of requests starts empty and the count below
        // belongs to this round.
        zr::test::LoopbackHTTPServer api;
        configureAPI(api, dummyAPIToken);
        api.setAnswer("/tomely/categories/7/discussions",
            zr::test::RecordedAnswer::text(c.status, "application/json", c.status == 204 ? QByteArray() : "{\"ok\":1}"));
        QVariantMap info{{QStringLiteral("title"), QStringLiteral("Crash")}, {QStringLiteral("body"), QStringLiteral("trace")}};
        EXPECT_EQ(m_controller.sendReportInfo(info), c.sent) << c.status;
        // This form writes the token into the caller's own map, and it stays there after a refused
        // answer too.
        EXPECT_EQ(info.value(QStringLiteral("auth")).toString(), dummyAPIToken);
        const QList<zr::test::RecordedRequest> requests = api.requests();
        // Exactly one request, so a refusal is not followed by a second try. The assertion also
        // guards the indexing below.
        ASSERT_EQ(requests.size(), 1) << c.status;
        EXPECT_EQ(requests[0].method, QByteArray("POST"));
        EXPECT_EQ(requests[0].header("Accept"), QByteArray("application/vnd.tender-v1+json"));
        EXPECT_EQ(requests[0].header("Content-Type"), QByteArray("application/json"));
        const QJsonObject body = QJsonDocument::fromJson(requests[0].body).object();
        EXPECT_EQ(body.value(QStringLiteral("auth")).toString(), dummyAPIToken);
        EXPECT_EQ(body.value(QStringLiteral("title")).toString(), QStringLiteral("Crash"));
        // Drops this round's settings before the next server's are put in place, so that they do
        // not pile up.
        m_variables.clear();
    }
}

// The action form posts the same request from a copy: the caller's fields
// stay without "auth", and a refused answer is not the caller's concern.
TEST_F(TenderReportTest, TheActionFormPostsACopyOfTheFields)
{
    for (const int status : {201, 500}) {
        zr::test::LoopbackHTTPServer api;
        configureAPI(api, dummyAPIToken);
        api.setAnswer("/tomely/categories/7/discussions", zr::test::RecordedAnswer::text(status, "application/json", "{}"));
        const QVariantMap info{{QStringLiteral("title"), QStringLiteral("Crash")}};
        QObject sender;
        // The requests are read straight after this call with no event loop in between, so the
        // post has to have reached the server by the time it returns.
        m_controller.sendReportInfo(info, &sender);
        EXPECT_FALSE(info.contains(QStringLiteral("auth")));
        const QList<zr::test::RecordedRequest> requests = api.requests();
        ASSERT_EQ(requests.size(), 1) << status;
        const QJsonObject body = QJsonDocument::fromJson(requests[0].body).object();
        EXPECT_EQ(body.value(QStringLiteral("auth")).toString(), dummyAPIToken);
        EXPECT_EQ(body.value(QStringLiteral("title")).toString(), QStringLiteral("Crash"));
        m_variables.clear();
    }
}

TEST_F(TenderReportTest, NothingIsSentWithoutAToken)
{
    zr::test::LoopbackHTTPServer api;
    configureAPI(api, QString());
    QVariantMap info{{QStringLiteral("title"), QStringLiteral("Crash")}};
    // The missing token is noticed before anything happens: no connection is made and the map is
    // left as it was, unlike after a post that the server refused.
    EXPECT_FALSE(m_controller.sendReportInfo(info));
    EXPECT_TRUE(api.requests().isEmpty());
    EXPECT_FALSE(info.contains(QStringLiteral("auth")));
}

TEST_F(TenderReportTest, ADroppedConnectionIsNotSent)
{
    zr::test::LoopbackHTTPServer api;
    configureAPI(api, dummyAPIToken);
    zr::test::RecordedAnswer dropped;
    // The server hangs up without a status line. No answer must count as not sent, just like a bad
    // one.
    dropped.dropConnection = true;
    api.setAnswer("/tomely/categories/7/discussions", dropped);
    QVariantMap info{{QStringLiteral("title"), QStringLiteral("Crash")}};
    EXPECT_FALSE(m_controller.sendReportInfo(info));
}

} // namespace
