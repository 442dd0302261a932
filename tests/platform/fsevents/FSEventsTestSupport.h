/*
 * Builds the files, folders and links the watch tests act on, under the test's home folder. The
 * helpers return void so that they can use ASSERT_TRUE, which on failure leaves the helper and not
 * the calling test.
 */
#pragma once

#include "tests/support/TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

// Real folders and files in the test's own home folder.
namespace zr::test::fsevents {

inline QString homePath(const QString& relative)
{
    return QDir(zr::test::testHomePath()).filePath(relative);
}

inline void makeFolder(const QString& path)
{
    ASSERT_TRUE(QDir().mkpath(path)) << path.toStdString();
}

inline void writeFile(const QString& path, const QByteArray& content = QByteArrayLiteral("x"))
{
    // Missing parent folders are made first; an existing file is truncated and rewritten.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

inline void makeLink(const QString& target, const QString& link)
{
    ASSERT_TRUE(QFile::link(target, link)) << link.toStdString();
}

} // namespace zr::test::fsevents
