// Lazily unmounts every library volume a crashed test run left below the
// temporary folder the tests mount in, so no dead mount outlives the run.
#include "platform/fuse/ZRFuseFileSystem.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int cleared = zr::fuse::unmountStaleMounts(QDir::tempPath());
    std::printf("library volumes cleared below %s: %d\n", qPrintable(QDir::tempPath()), cleared);
    return 0;
}
