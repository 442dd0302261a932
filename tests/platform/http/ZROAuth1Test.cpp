/*
 * Tests form encoding and OAuth 1 signing from the bottom up: percent-encoding and form fields,
 * then the signature base string, the HMAC and token parsing, then the client that builds signed
 * requests, and last whole headers against a second implementation. The layers rest on each other:
 * the base string is made of percent-encoded parts, the signature is taken over it, and the client
 * puts the result into the Authorization header. Where an exact signature is expected, nonce and
 * time stamp are fixed, because the signature changes with them. One test sends its request
 * through a loopback server to follow redirects; the other client tests look at the request or the
 * stored token.
 */
#include "platform/http/ZROAuth1.h"
#include "platform/http/ZROAuth1Client.h"
#include "platform/http/ZRFormEncoding.h"
#include "platform/secrets/ZRSecretStore.h"

#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

namespace {

// The known signature further down was made with this secret and the token's; changing either
// breaks that test.
const ZROAuth1Consumer consumer{QStringLiteral("dpf43f3p2l4k3l03"), QStringLiteral("kd94hf93k423kf44")};
// The last field is the verifier, empty here because ordinary requests do not carry one; the
// comparison with oauthlib builds its own tokens to set it.
const ZROAuth1Token token{QStringLiteral("nnpp935s01sl7vtp"), QStringLiteral("pfkkdhi9sl3r4s00"), QString()};

} // namespace

TEST(ZRFormEncoding, PercentEncodingLeavesOnlyTheUnreservedCharacters)
{
    const std::pair<QString, QByteArray> cases[] = {
        {QStringLiteral("abcABC123"), "abcABC123"},
        {QStringLiteral("-._~"), "-._~"},
        {QStringLiteral("%"), "%25"},
        {QStringLiteral("+"), "%2B"},
        {QStringLiteral("&=*"), "%26%3D%2A"},
        {QStringLiteral(" "), "%20"},
        {QStringLiteral("\u00e9"), "%C3%A9"},
        {QStringLiteral("\U0001F600"), "%F0%9F%98%80"},
        {QStringLiteral("caf\u00e9 au lait"), "caf%C3%A9%20au%20lait"},
        {QStringLiteral("a\nb\u007f"), "a%0Ab%7F"},
        {QString(), ""},
    };
    for (const auto& [text, encoded] : cases)
        EXPECT_EQ(zr::http::formPercentEncoded(text), encoded) << text.toStdString();
}

TEST(ZRFormEncoding, FieldsSurviveTheTextWhateverTheyHoldAndAPlusIsABlank)
{
    // The first field holds the separators of form text in both name and value, the second has no
    // value at all, and the third mixes a blank, a non-ASCII letter and a bare percent sign.
    const QList<zr::http::FormField> fields{{QStringLiteral("a&b"), QStringLiteral("x=y+z")},
        {QStringLiteral("empty"), QString()}, {QStringLiteral("name"), QStringLiteral("J\u00e9 D%")}};
    const QByteArray text = zr::http::formEncoded(fields);
    EXPECT_EQ(text, QByteArray("a%26b=x%3Dy%2Bz&empty=&name=J%C3%A9%20D%25"));
    // The second value started as a null string. QString treats null and empty as equal, so the
    // comparison holds whichever of the two the decoder returns.
    EXPECT_EQ(zr::http::formDecoded(text), fields);
    // What other writers send: "+" for a blank, bare names, stray separators.
    EXPECT_EQ(zr::http::formDecoded("a=1+2&&lonely&b=%2B"),
        (QList<zr::http::FormField>{{"a", "1 2"}, {"lonely", ""}, {"b", "+"}}));
    // Empty text means no fields, not one field with an empty name.
    EXPECT_TRUE(zr::http::formDecoded("").isEmpty());
    // Appended after the query an address has, which stays as it was.
    EXPECT_EQ(zr::http::withFormQuery(QUrl(QStringLiteral("https://example.org/a?x=%26")), fields.mid(0, 1))
                  .toString(QUrl::FullyEncoded),
        QStringLiteral("https://example.org/a?x=%26&a%26b=x%3Dy%2Bz"));
    // Without fields the address gets no trailing question mark.
    EXPECT_EQ(zr::http::withFormQuery(QUrl(QStringLiteral("https://example.org/a")), {}).toString(),
        QStringLiteral("https://example.org/a"));
}

TEST(ZROAuth1, TheBaseStringNormalisesParametersAsTheStandardsExampleShows)
{
    // The order is mixed on purpose, as sorting is part of the result. Names are sorted in their
    // encoded form: "c@" is "c%40" and comes before "c2", though unencoded it would come after.
    // The two "a3" entries are then sorted by value, "2 q" before "a".
    const QList<zr::oauth1::Parameter> parameters{
        {"b5", "=%3D"}, {"a3", "a"}, {"c@", ""}, {"a2", "r b"}, {"oauth_consumer_key", "9djdj82h48djs9d2"},
        {"oauth_token", "kkg2d1bg8f75shh5"}, {"oauth_signature_method", "HMAC-SHA1"},
        {"oauth_timestamp", "137131201"}, {"oauth_nonce", "7d8f3e4a"}, {"c2", ""}, {"a3", "2 q"}};
    // The method is put in upper case, scheme and host in lower case, and the default port 80 is
    // dropped. The query x=1 does not show up in the result, so a caller has to pass query pairs
    // in the list. Values are encoded twice: "r b" becomes "r%20b" and then "r%2520b".
    EXPECT_EQ(zr::oauth1::signatureBaseString("post", QUrl(QStringLiteral("HTTP://Example.com:80/request?x=1")),
                  parameters),
        QByteArray("POST&http%3A%2F%2Fexample.com%2Frequest&a2%3Dr%2520b%26a3%3D2%2520q%26a3%3Da%26b5%3D%253D%25253D"
                   "%26c%2540%3D%26c2%3D%26oauth_consumer_key%3D9djdj82h48djs9d2%26oauth_nonce%3D7d8f3e4a%26oauth_"
                   "signature_method%3DHMAC-SHA1%26oauth_timestamp%3D137131201%26oauth_token%3Dkkg2d1bg8f75shh5"));
}

TEST(ZROAuth1, TheSignatureIsTheKnownHMACSHA1)
{
    // The base string and keys of the standard's photo example.
    const QByteArray base = "GET&http%3A%2F%2Fphotos.example.net%2Fphotos&file%3Dvacation.jpg%26oauth_consumer_key%3D"
                            "dpf43f3p2l4k3l03%26oauth_nonce%3Dkllo9940pd9333jh%26oauth_signature_method%3DHMAC-SHA1%26"
                            "oauth_timestamp%3D1191242096%26oauth_token%3Dnnpp935s01sl7vtp%26oauth_version%3D1.0%26"
                            "size%3Doriginal";
    // Both secrets go into the key of the HMAC. The result is plain Base64 with its "+", "/" and
    // "=" still in it, so it needs percent-encoding before it goes into a header.
    EXPECT_EQ(zr::oauth1::hmacSha1Signature(base, consumer.secret, token.secret),
        QByteArray("tR3+Ty81lMeYAr/Fid0kMTYa/WM="));
}

TEST(ZROAuth1, TokensAreReadFromTheStandardAnswer)
{
    // Values are decoded, so "ab%2Bc" gives "ab+c"; the unknown field and the line break at the
    // end do no harm.
    const auto parsed = zr::oauth1::tokenFromResponseBody("oauth_token=ab%2Bc&oauth_token_secret=s%3Ds&x=1\n");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->key, QStringLiteral("ab+c"));
    EXPECT_EQ(parsed->secret, QStringLiteral("s=s"));
    // An error page has no token fields, and that gives no token rather than an empty one.
    EXPECT_FALSE(zr::oauth1::tokenFromResponseBody("<html>error</html>"));
}

TEST(ZROAuth1Client, GetParametersJoinTheQueryAndOthersTheFormBody)
{
    ZROAuth1Client client(QUrl(QStringLiteral("https://api.example.test/v2/")), consumer);
    client.setAccessToken(token);

    // The query already in the path stays in front and the parameters follow in the order of their
    // names, "format" before "start". The leading slash drops the "/v2" of the base, while "token"
    // below is added to it.
    const ZRHTTPRequest get = client.requestWithMethod(
        "GET", QStringLiteral("/users/7/items?key=k"), {{QStringLiteral("start"), QStringLiteral("3")},
                                                          {QStringLiteral("format"), QStringLiteral("atom")}});
    EXPECT_EQ(get.url.toString(), QStringLiteral("https://api.example.test/users/7/items?key=k&format=atom&start=3"));
    // The nonce is not set by the test, so the whole header cannot be compared, just its start and
    // the token.
    EXPECT_TRUE(get.header("Authorization").startsWith("OAuth oauth_nonce="));
    EXPECT_TRUE(get.header("Authorization").contains("oauth_token=\"nnpp935s01sl7vtp\""));

    const ZRHTTPRequest post
        = client.requestWithMethod("POST", QStringLiteral("token"), {{QStringLiteral("a b"), QStringLiteral("c&d")}});
    EXPECT_EQ(post.url.toString(), QStringLiteral("https://api.example.test/v2/token"));
    EXPECT_EQ(post.body, QByteArray("a%20b=c%26d"));
    EXPECT_EQ(post.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
}

// A signed request is signed once, for the address it names: a redirect to
// another host (here the loopback server under the name "localhost") neither
// carries that signature along nor earns a new one, while the service itself
// still sees it on a redirect of its own.
TEST(ZROAuth1Client, TheSignatureStaysWithTheService)
{
    zr::test::LoopbackHTTPServer service;
    QUrl storage = service.url(QStringLiteral("/storage/file.pdf"));
    // The same server answers under both names, so the host name is the one thing that sets the
    // last hop apart.
    storage.setHost(QStringLiteral("localhost"));
    service.setAnswer("/items/1/file", zr::test::RecordedAnswer::redirect(302, "/items/1/file/view"));
    service.setAnswer("/items/1/file/view", zr::test::RecordedAnswer::redirect(302, storage.toEncoded()));
    service.setAnswer("/storage/file.pdf", zr::test::RecordedAnswer::text(200, "application/pdf", "%PDF"));
    ZROAuth1Client client(service.url(QStringLiteral("/")), consumer);
    client.setAccessToken(token);
    const ZRHTTPRequest request = client.requestWithMethod("GET", QStringLiteral("/items/1/file"));

    // Passes three addresses: the file, its "/view" on the same host, and the storage address
    // under the other name.
    const ZRHTTPResult result = zr::http::send(request);

    ASSERT_TRUE(result.error.isNull()) << result.error.debugDescription().toStdString();
    EXPECT_EQ(result.data, QByteArray("%PDF"));
    const QList<zr::test::RecordedRequest> requests = service.requests();
    // Has to stop the test on a mismatch, as the lines below index into the list.
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].header("Authorization"), request.header("Authorization"));
    // Equal to the first header, not merely present: the signature is carried along as it was and
    // not made anew for the second address.
    EXPECT_EQ(requests[1].header("Authorization"), request.header("Authorization"));
    EXPECT_EQ(requests[2].path(), QByteArray("/storage/file.pdf"));
    // Proves that the last request really went to the other name; without this, the missing
    // Authorization below would say little.
    EXPECT_EQ(requests[2].header("Host"), "localhost:" + QByteArray::number(service.port()));
    EXPECT_TRUE(requests[2].header("Authorization").isEmpty()) << requests[2].header("Authorization").constData();
}

TEST(ZROAuth1Client, TokensGoToTheSecretStoreAndBack)
{
    const auto store = std::make_shared<ZRMemorySecretStore>();
    // The default store is shared by the whole process. An in-memory one keeps the test away from
    // the user's real secrets, and the last line takes it out again for later tests.
    ZRSecretStore::setDefaultStore(store);
    const QString app = QStringLiteral("com.halvorsek.tomely3");
    const QString provider = QStringLiteral("Zotero");

    EXPECT_FALSE(ZROAuth1Client::tokenFromSecretStore(app, provider));
    // Key and secret hold "&" and "=", so they come back whole only if storing keeps them apart
    // whatever they contain.
    ASSERT_TRUE(ZROAuth1Client::storeToken({QStringLiteral("k&1"), QStringLiteral("s=2"), {}}, app, provider));
    const auto loaded = ZROAuth1Client::tokenFromSecretStore(app, provider);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->key, QStringLiteral("k&1"));
    EXPECT_EQ(loaded->secret, QStringLiteral("s=2"));
    ASSERT_TRUE(ZROAuth1Client::removeTokenFromSecretStore(app, provider));
    EXPECT_FALSE(ZROAuth1Client::tokenFromSecretStore(app, provider));
    ZRSecretStore::setDefaultStore(nullptr);
}

// The same request signed by oauthlib, a widely used implementation, with the
// same nonce and time stamp must carry the very same Authorization header.
TEST(ZROAuth1Peer, HeadersEqualThoseOfOauthlib)
{
    struct Case {
        const char* method;
        const char* url;
        const char* body;
        // Empty means that no Content-Type is set, and the body is then not declared as form
        // fields.
        const char* contentType;
        // False for the first step of the exchange, where no token exists yet and just the
        // consumer signs.
        bool withToken;
        const char* verifier;
        const char* callback;
    };
    // Between them the cases cover a port that must stay (8080) and one that is the default (443),
    // a plus in query and body, a host in upper case, empty values, a callback, and a verifier
    // together with a form body.
    const Case cases[] = {
        {"GET", "https://api.zotero.test/users/123/items?key=abc&format=atom&content=json&limit=3&start=0", "", "",
            true, "", ""},
        {"GET", "http://example.test:8080/path%20with/space?q=a+b&r=%C3%A9&empty=&t=~x", "", "", true, "", ""},
        {"POST", "https://example.test:443/oauth/request", "", "", false, "", "http://localhost/cb?x=1"},
        {"POST", "https://EXAMPLE.test/oauth/access", "a=1&b=two+words&c=%26%3D", "application/x-www-form-urlencoded",
            true, "v3r1f13r", ""},
    };
    const QString script = zr::test::fixturesPath() + QStringLiteral("/http/oauth1_sign.py");
    for (const Case& c : cases) {
        ZRHTTPRequest request(QUrl::fromEncoded(c.url));
        request.method = c.method;
        request.body = c.body;
        // Unused strings are empty and not null, so looking at the first character is allowed and
        // tells whether there is one.
        if (*c.contentType)
            request.setHeader("Content-Type", c.contentType);
        std::optional<ZROAuth1Token> used;
        if (c.withToken)
            used = ZROAuth1Token{token.key, token.secret, QString::fromLatin1(c.verifier)};
        QList<zr::oauth1::Parameter> extra;
        if (*c.callback)
            extra.append({QStringLiteral("oauth_callback"), QString::fromLatin1(c.callback)});
        // Nonce and time stamp are passed in instead of being generated, and the script gets the
        // same two; otherwise the headers could never match.
        const QByteArray ours = zr::oauth1::authorizationHeader(zr::oauth1::signedProtocolParameters(
            request, consumer, used, QStringLiteral("4572616e48616d6d65724c61686176"), 1191242096, extra));

        QProcess python;
        // The arguments go by position, so empty strings fill the places of unused ones. They are
        // passed as a list without a shell, which is why "&" and "?" need no quoting.
        python.start(QStringLiteral("/usr/bin/python3"),
            {script, QString::fromLatin1(c.method), QString::fromLatin1(c.url), QString::fromLatin1(c.body),
                QString::fromLatin1(c.contentType), consumer.key, consumer.secret, c.withToken ? token.key : QString(),
                c.withToken ? token.secret : QString(), QString::fromLatin1(c.verifier),
                QString::fromLatin1(c.callback), QStringLiteral("4572616e48616d6d65724c61686176"),
                QStringLiteral("1191242096")});
        if (!python.waitForStarted(5000))
            GTEST_SKIP() << "python3 is not installed";
        ASSERT_TRUE(python.waitForFinished(20000));
        // The script reports a missing oauthlib with this exit code, which skips the test; any
        // other code but 0 is a failure and shows the script's error output.
        if (python.exitCode() == 77)
            GTEST_SKIP() << "python3-oauthlib is not installed";
        ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        EXPECT_EQ(ours, python.readAllStandardOutput().trimmed()) << c.url;
    }
}
