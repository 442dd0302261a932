#include "platform/ui/testing/ZRXvfbSession.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QFont>

#include <gtest/gtest.h>

#include <cstring>

// The end-to-end program starts its private display before the application
// object, so Qt connects to it (xcb) with accessibility on; listing the tests
// needs no display.
int main(int argc, char** argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strncmp(argv[i], "--gtest_list_tests", 18) == 0;
    ::testing::InitGoogleTest(&argc, argv);
    ZRXvfbSession display;
    if (listing) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else if (display.start()) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        // The accessibility bus is started on the session bus before Qt looks
        // for it, so the application registers with it from the start.
        ZRXvfbSession::run(QStringLiteral("dbus-send"),
            {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.a11y.Bus"),
                QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus.GetAddress")},
            10000);
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("TOMELY_UI_E2E_SKIP", display.reason().toLocal8Bit());
    }
    int result = 0;
    {
        QApplication app(argc, argv);
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
        result = zr::test::runAllTests();
    }
    display.stop();
    return result;
}
