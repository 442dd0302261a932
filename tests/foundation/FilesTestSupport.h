#pragma once

#include "platform/core/ZRLog.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <mutex>
#include <vector>

// Helpers shared by the tests of files, folders, archives and fingerprints.
namespace files_test {

// Collects the log lines written while it lives.
class CapturedLog {
public:
    CapturedLog();
    ~CapturedLog();
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    // Every line so far, after the background writer has caught up.
    QStringList lines();
    bool contains(const QString& text);

private:
    std::mutex m_mutex;
    QStringList m_lines;
};

// Writes `contents` to `path`, creating its folders; fails the test on error.
void writeFile(const QString& path, const QByteArray& contents);
QByteArray readFile(const QString& path);

// Sets the modification time of the item at `path` (links not followed).
void setModificationTime(const QString& path, qint64 secondsSinceEpoch);

// Every item under `folder` by relative path: file contents, "<folder>" for
// folders and "-> target" for links.
QMap<QString, QByteArray> treeAt(const QString& folder);

// True when the process may read files whatever their permissions (root),
// which makes permission-based failures impossible to provoke.
bool ignoresPermissions();

} // namespace files_test
