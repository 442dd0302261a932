#include "platform/ui/testing/ZRXvfbSession.h"
#include "tests/support/TestSupport.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstring>

// The handlers' X checks start their private display (Xvfb and openbox)
// before the application object, so the clipboard and the key presses are
// those of a real X server; listing the tests needs no display.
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
        qunsetenv("WAYLAND_DISPLAY");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("TOMELY_HANDLER_X11_SKIP", display.reason().toLocal8Bit());
    }
    int result = 0;
    {
        QApplication app(argc, argv);
        result = zr::test::runAllTests();
    }
    display.stop();
    return result;
}
