/*
 * Hides every program by pointing PATH at an empty directory, then checks that the session fails
 * with a reason and leaves DISPLAY alone.
 */
#include "platform/ui/testing/ZRXvfbSession.h"

#include "tests/support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

TEST(XvfbSession, WithoutTheServerItSaysWhyAndStartsNothing)
{
    const QByteArray path = qgetenv("PATH");
    const QByteArray display = qgetenv("DISPLAY");
    const QString empty = zr::test::testHomePath() + QStringLiteral("/no-programs");
    ASSERT_TRUE(QDir().mkpath(empty));
    qputenv("PATH", empty.toLocal8Bit());
    ZRXvfbSession session;
    EXPECT_FALSE(session.start());
    // Restored before the checks, because later tests look up programs through PATH.
    qputenv("PATH", path);
    EXPECT_FALSE(session.isRunning());
    EXPECT_TRUE(session.reason().contains(QLatin1String("Xvfb"))) << session.reason().toStdString();
    EXPECT_EQ(qgetenv("DISPLAY"), display) << "the display is left as it was";
}
