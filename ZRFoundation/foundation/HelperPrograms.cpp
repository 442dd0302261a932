/*
 * Finds a helper executable by asking the dynamic loader which file this function's own code was
 * loaded from, then looking beside that file and after that in a libexec folder relative to it.
 */
#include "ZRFoundation/foundation/HelperPrograms.h"

#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

QString zr::installedHelperProgramPath(const QString& name)
{
    Dl_info library{};
    if (!::dladdr(reinterpret_cast<void*>(&installedHelperProgramPath), &library) || !library.dli_fname)
        return {};
    const QDir folder = QFileInfo(QFile::decodeName(library.dli_fname)).absoluteDir();
    for (const QString& path : {folder.filePath(name), folder.filePath(QStringLiteral("../libexec/tomely/") + name)}) {
        const QFileInfo candidate(path);
        if (candidate.isFile() && candidate.isExecutable())
            return QDir::cleanPath(path);
    }
    return {};
}
