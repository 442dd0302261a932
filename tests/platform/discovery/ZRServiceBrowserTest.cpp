#include "platform/discovery/ZRServiceBrowser.h"

#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

// With no daemon on the system bus the default browser is the direct-address
// one, which searches and finds nothing.
TEST(ServiceBrowser, WithoutADaemonTheDirectAddressBrowserTakesOver)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const zr::test::ScopedEnvironmentVariable bus(
        "DBUS_SYSTEM_BUS_ADDRESS", QStringLiteral("unix:path=") + folder.filePath(QStringLiteral("no-bus")));
    const std::unique_ptr<ZRServiceBrowser> browser = ZRServiceBrowser::createDefault();
    ASSERT_TRUE(browser);
    EXPECT_FALSE(browser->discovers());
}
