// Tests that stand in controllers of their own for the framework's (under the
// framework's class names) would otherwise leave them to every later test in
// the same process: the registry is put back as the program found it after
// each test suite (a suite may stand its classes in once for all its tests).

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"

#include <gtest/gtest.h>

namespace {

class ControllerClassesListener : public ::testing::EmptyTestEventListener {
    void OnTestProgramStart(const ::testing::UnitTest&) override
    {
        m_registered = ZRManagedObjectsController::registeredControllerClasses();
    }
    void OnTestSuiteEnd(const ::testing::TestSuite&) override
    {
        ZRManagedObjectsController::setRegisteredControllerClasses(m_registered);
    }

    QHash<QString, ZRManagedObjectsController::Factory> m_registered;
};

// Appended before main runs: the classes registered when the program starts
// are the framework's own.
const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ControllerClassesListener);
    return true;
}();

} // namespace
