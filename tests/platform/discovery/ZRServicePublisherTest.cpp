/*
 * Checks how the domain to announce in is chosen and that a publisher is available without an
 * Avahi daemon.
 */
#include "platform/discovery/ZRServicePublisher.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

TEST(ServicePublisher, TheAnnouncedDomainIsLocalWhenTheSystemNamesNone)
{
    // Linux reports "(none)" when no domain name was set, so that text counts as no name, just
    // like an empty or blank string; a real domain passes through unchanged.
    const QList<std::pair<QString, QString>> cases = {
        {QStringLiteral("(none)"), QStringLiteral("local")},
        {QString(), QStringLiteral("local")},
        {QStringLiteral("  "), QStringLiteral("local")},
        {QStringLiteral("lab.example.org"), QStringLiteral("lab.example.org")},
    };
    for (const auto& [system, announced] : cases)
        EXPECT_EQ(ZRServicePublisher::domainForAnnouncing(system), announced) << system.toStdString();
}

// Without an Avahi daemon the server still starts: the direct-address
// publisher takes the service without announcing it.
TEST(ServicePublisher, WithoutADaemonTheDirectAddressPublisherTakesOver)
{
    // With a daemon present createDefault() may choose another publisher, and the expectations
    // below would not apply.
    if (QFile::exists(QStringLiteral("/run/avahi-daemon/socket")))
        GTEST_SKIP() << "an Avahi daemon runs here";
    const std::unique_ptr<ZRServicePublisher> publisher = ZRServicePublisher::createDefault();
    ASSERT_TRUE(publisher);
    EXPECT_FALSE(publisher->announces());
    ZRPublishedService service{QStringLiteral("me"), QStringLiteral("_tomely3-sync._tcp."), QStringLiteral("local"), 17320, {}};
    ZRError error;
    // Success is reported although nothing is announced, so a caller must ask announces() to tell
    // the two apart.
    EXPECT_TRUE(publisher->publish(service, &error));
}
