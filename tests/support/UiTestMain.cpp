#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QFont>

#include <gtest/gtest.h>

// The main of the test programs of widgets: a QApplication, offscreen unless
// the environment names another platform. The fonts are pinned to DejaVu Sans
// so text measured in one run is measured alike in the next.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    return zr::test::runAllTests();
}
