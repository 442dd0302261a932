/*
 * Checks which URLs outsideAddressRequest turns into a request and which it refuses with an error,
 * while two environment variables name hosts on this machine as allowed.
 */
#include "ZRFoundation/fetch/core/ZRFetchRequests.h"

#include "platform/http/ZRHTTPClient.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(FetchRequestsTest, NamedAddressesAreCheckedAndOnlyConfiguredHostsMayBeLocal)
{
    qputenv("TOMELY_DOI_RESOLVER_HOST", "http://127.0.0.1:8431");
    qputenv("TOMELY_PUBLISHER_TEST_HOST", "http://[::1]:9000");
    const struct {
        const char* url;
        bool accepted;
        const char* trustedOrigin; // empty: none
    } cases[] = {
        {"https://journals.example.org/article/1", true, ""},
        {"http://10.1.2.3/library/paper.pdf", true, ""},
        {"http://127.0.0.1:8431/10.1000/x.pdf", true, "http://127.0.0.1:8431"},
        {"http://[::1]:9000/page", true, "http://[::1]:9000"},
        {"http://127.0.0.1:8432/elsewhere", false, ""},
        {"http://localhost:8431/10.1000/x.pdf", false, ""},
        {"http://169.254.169.254/latest/meta-data", false, ""},
        {"ftp://files.example.org/paper.pdf", false, ""},
        {"file:///etc/passwd", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        ZRError refusal;
        const auto request = zr::fetch::outsideAddressRequest(QUrl(QString::fromLatin1(c.url)), &refusal);
        ASSERT_EQ(request.has_value(), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(refusal.domain(), ZRHTTPErrorDomain);
            EXPECT_EQ(refusal.code(), ZRHTTPErrorLocalAddressRefused);
            continue;
        }
        // Set for the configured local hosts too; what sets those apart is the trusted origin.
        EXPECT_TRUE(request->refusesLocalPeers);
        EXPECT_EQ(request->trustedOrigin, QUrl(QString::fromLatin1(c.trustedOrigin)));
    }
    qunsetenv("TOMELY_DOI_RESOLVER_HOST");
    qunsetenv("TOMELY_PUBLISHER_TEST_HOST");
}

} // namespace
