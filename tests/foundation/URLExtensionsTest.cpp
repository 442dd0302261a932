#include "ZRFoundation/foundation/URLExtensions.h"

#include "tests/foundation/NamesTestLabels.h"

#include <gtest/gtest.h>

namespace {

TEST(URLExtensions, HostPathAndHostName)
{
    // Port, path, query and fragment all have to go, and the host comes out in lower case.
    const QUrl page(QStringLiteral("https://www.Example.org:8443/path/page.html?q=1#top"));
    EXPECT_EQ(zr::hostPath(page), QStringLiteral("https://www.example.org"));
    EXPECT_EQ(zr::hostName(page), QStringLiteral("example.org"));

    const QUrl plain(QStringLiteral("http://journals.example.com/x"));
    EXPECT_EQ(zr::hostPath(plain), QStringLiteral("http://journals.example.com"));
    EXPECT_EQ(zr::hostName(plain), QStringLiteral("journals.example.com"));
    // Only a leading "www." goes.
    EXPECT_EQ(zr::hostName(QUrl(QStringLiteral("http://wwwx.example.com"))), QStringLiteral("wwwx.example.com"));

    // isNull is stricter than isEmpty: an empty but non-null string would fail here.
    for (const QUrl& noHost :
        {QUrl(), QUrl(QStringLiteral("file:///tmp/a.pdf")), QUrl(QStringLiteral("relative/path"))}) {
        EXPECT_TRUE(zr::hostPath(noHost).isNull()) << noHost.toString().toStdString();
        EXPECT_TRUE(zr::hostName(noHost).isNull()) << noHost.toString().toStdString();
    }
}

} // namespace
