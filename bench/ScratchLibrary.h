#pragma once

#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace bench {

// Plug-ins read their settings from the default library; benchmarks that run
// them open one in a scratch home. Point HOME into the folder before the
// application object is made, so every path derived from it lands there.
inline bool useScratchHome(const QTemporaryDir& home)
{
    if (!home.isValid()) {
        std::fprintf(stderr, "No temporary folder for the library.\n");
        return false;
    }
    setenv("HOME", QFile::encodeName(home.path()).constData(), 1);
    return true;
}

// Opens the default library under the scratch home; NO, with a line on
// standard error, when it cannot be opened.
inline bool openScratchLibrary()
{
    ZRLibraryLocations::setLocalLibraryRootDirectory(QStringLiteral("Tomely3/Library_Data/BENCH"));
    QDir().mkpath(ZRLibraryLocations::localLibraryDBDirectoryPath());
    ZRError error;
    if (!ZRLibraryStoreCoordinator::defaultCoordinator()->openDatabaseWithError(&error)) {
        std::fprintf(stderr, "No library: %s\n", qPrintable(error.debugDescription()));
        return false;
    }
    return true;
}

// Opens the scratch library with its attached files written into a folder of
// the scratch home, as a user's are; NO when either cannot be made.
inline bool openScratchLibraryWithFileFolder(const QTemporaryDir& home)
{
    const QString files = QDir(home.path()).filePath(QStringLiteral("Documents/Library.tomely3"));
    if (!QDir().mkpath(files))
        return false;
    ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(files);
    return openScratchLibrary();
}

// Closes the scratch library, removes it and its files, and opens it again
// empty: each repetition of an import into it then does the same work.
inline bool reopenEmptyScratchLibrary()
{
    ZRLibraryStoreCoordinator::defaultCoordinator()->closeDatabase();
    const QString files = ZRLibraryLocations::sharedLibraryDBDirectory();
    QDir(ZRLibraryLocations::localLibraryDBDirectoryPath()).removeRecursively();
    QDir(files).removeRecursively();
    return QDir().mkpath(files) && openScratchLibrary();
}

// How many files under the library's file folder the test accepts.
template <class Accept> qsizetype filesInLibraryFolder(const Accept& accept)
{
    qsizetype found = 0;
    QDirIterator it(ZRLibraryLocations::sharedLibraryDBDirectory(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found += accept(it.nextFileInfo()) ? 1 : 0;
    return found;
}

} // namespace bench
