/*
 * Gives the file tests a log capture and small helpers to write, read, date and list files. The
 * capture installs itself as the log sink for its lifetime and shares its lines with the writer
 * under a mutex.
 */
#include "tests/foundation/FilesTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files_test {

CapturedLog::CapturedLog()
{
    zr::log::setSink([this](ZRLogFlag, const QString& line) {
        const std::lock_guard<std::mutex> guard(m_mutex);
        m_lines.append(line);
    });
}

CapturedLog::~CapturedLog()
{
    // Lines still queued must arrive while the members exist; after that the sink is cleared, so
    // nothing calls into a destroyed object.
    zr::log::flush();
    zr::log::setSink({});
}

QStringList CapturedLog::lines()
{
    // Flush before locking: the sink takes the same mutex, so waiting for it with the lock held
    // could deadlock.
    zr::log::flush();
    const std::lock_guard<std::mutex> guard(m_mutex);
    return m_lines;
}

bool CapturedLog::contains(const QString& text)
{
    const QStringList all = lines();
    return std::any_of(all.begin(), all.end(), [&](const QString& line) { return line.contains(text); });
}

void writeFile(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A fatal assertion leaves this function but not its caller, which runs on with the failure
    // recorded.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(contents), contents.size());
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened and an empty one give the same result.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void setModificationTime(const QString& path, qint64 secondsSinceEpoch)
{
    const struct timespec times[2] = {{secondsSinceEpoch, 0}, {secondsSinceEpoch, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0)
        << path.toStdString();
}

QMap<QString, QByteArray> treeAt(const QString& folder)
{
    QMap<QString, QByteArray> tree;
    QDirIterator it(
        folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    const QDir root(folder);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString relative = root.relativeFilePath(path);
        // Links are tested first because isDir() follows them and would list a link to a folder as
        // a folder.
        if (info.isSymLink()) {
            char target[4096];
            // readlink() adds no terminating null, hence the explicit length; its -1 on failure
            // becomes 0.
            const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target, sizeof(target));
            tree.insert(relative, "-> " + QByteArray(target, int(std::max<ssize_t>(length, 0))));
        } else if (info.isDir()) {
            tree.insert(relative, "<folder>");
        } else {
            tree.insert(relative, readFile(path));
        }
    }
    return tree;
}

bool ignoresPermissions()
{
    return ::geteuid() == 0;
}

} // namespace files_test
