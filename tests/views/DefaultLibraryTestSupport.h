#pragma once

#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"

#include <gtest/gtest.h>

#include <QDir>

namespace zr::test {

// A fresh default library in the test's home, open; null (with a failure
// recorded) when it cannot be opened.
inline std::shared_ptr<ZRLibraryStoreCoordinator> openFreshDefaultLibrary()
{
    ZRLibraryStoreCoordinator::resetDefaultCoordinator();
    ZRLibraryLocations::setLocalLibraryRootDirectory(QStringLiteral("Tomely3/Library_Data/HOST__LOCAL"));
    if (!QDir().mkpath(ZRLibraryLocations::localLibraryDBDirectoryPath())) {
        ADD_FAILURE() << "no library folder";
        return nullptr;
    }
    std::shared_ptr<ZRLibraryStoreCoordinator> library = ZRLibraryStoreCoordinator::defaultCoordinator();
    ZRError error;
    if (!library->openDatabaseWithError(&error)) {
        ADD_FAILURE() << error.debugDescription().toStdString();
        return nullptr;
    }
    return library;
}

} // namespace zr::test
