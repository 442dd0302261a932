#pragma once

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>

namespace zr::test {

// The environment of a process that keeps its settings, data, caches, state
// and temporary files below `home` (the folders are made here); with
// `ownRuntime`, its runtime folder too, else the session's (the Secret
// Service is reached through the session's).
inline QProcessEnvironment privateHomeEnvironment(const QString& home, bool ownRuntime = true)
{
    for (const char* folder : {".config", ".data", ".cache", ".state", ".runtime"})
        QDir().mkpath(QDir(home).filePath(QString::fromLatin1(folder)));
    QFile::setPermissions(QDir(home).filePath(QStringLiteral(".runtime")),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.data"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.state"));
    environment.insert(QStringLiteral("TMPDIR"), home + QStringLiteral("/.cache"));
    if (ownRuntime)
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/.runtime"));
    return environment;
}

} // namespace zr::test
