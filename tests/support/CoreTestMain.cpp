#include "tests/support/TestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

// The main of the test programs that need no widgets.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return zr::test::runAllTests();
}
