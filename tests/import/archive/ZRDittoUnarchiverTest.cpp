/*
 * Runs ZRDittoUnarchiver against real archives on disk, from unpacking through handing out members
 * to removing the unpacked folder. packageArchive() lays out a small package with writeFile() and
 * packs it with ZRZIPCompressor; tree() turns a folder into a map of relative path to bytes, so
 * two unpacked folders compare with one ==. The life of an unarchiver runs in one direction:
 * construct, open(), read members, close(). After close() nothing can be read and open() fails.
 * The last test takes the Info-ZIP tools as its reference and is skipped where zip, unzip or
 * python3 cannot do their part.
 */
#include "ZRFoundation/import/archive/ZRDittoUnarchiver.h"

#include "ZRFoundation/foundation/ZRZIPArchive.h"
#include "ZRFoundation/foundation/ZRZIPCompressor.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

QString u(const char* text)
{
    return QString::fromUtf8(text);
}

QString home(const QString& relative)
{
    return QDir(zr::test::testHomePath()).filePath(relative);
}

// Missing parent folders are made first, because opening a QFile does not create them. ASSERT_TRUE
// returns from this helper only, so after a failed open the calling test runs on with the failure
// recorded.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Every file under the folder, relative, with its bytes.
QMap<QString, QByteArray> tree(const QString& folder)
{
    QMap<QString, QByteArray> files;
    // Hidden files are listed too, so that a dot file one unpacker writes and the other does not
    // shows up as a difference.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        files.insert(QDir(folder).relativeFilePath(path), file.readAll());
    }
    return files;
}

// A package-like archive of our own compressor.
QString packageArchive()
{
    const QString source = home(u("package"));
    writeFile(source + u("/archive.inkwright"), "{\"publications\":{}}");
    writeFile(source + u("/Contents/Resources/paper.pdf"), "%PDF-1.4 one");
    const QString zip = home(u("package.tmly"));
    EXPECT_TRUE(ZRZIPCompressor().compressFileAtPath(source, zip));
    return zip;
}

TEST(ZRDittoUnarchiver, UnpacksIntoItsOwnFolderAndHandsOutMembers)
{
    ZRDittoUnarchiver unarchiver(QUrl::fromLocalFile(packageArchive()));
    // The folder is there before open() is called; the constructor already makes it.
    const QString folder = unarchiver.tmpDir().toLocalFile();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(QFileInfo(folder).fileName().startsWith(u("ditto-tomelyd")));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    ZRError error;
    ASSERT_TRUE(unarchiver.open(&error)) << error.debugDescription().toStdString();

    // Checked right after the call, the flag shows that the callback ran before the method
    // returned. Without it, a callback that was not run would skip both expectations inside it
    // unnoticed.
    bool called = false;
    unarchiver.decompressFileFromZIPArchive(u("Contents/Resources/paper.pdf"), [&](const QByteArray& data, const ZRError& failure) {
        called = true;
        EXPECT_EQ(data, QByteArray("%PDF-1.4 one"));
        EXPECT_TRUE(failure.isNull());
    });
    EXPECT_TRUE(called);
    EXPECT_EQ(unarchiver.dataForFileAtPath(u("archive.inkwright")), QByteArray("{\"publications\":{}}"));

    const QString copy = home(u("copied.pdf"));
    EXPECT_TRUE(unarchiver.decompressFileFromZIPArchive(u("Contents/Resources/paper.pdf"), copy));
    EXPECT_EQ(tree(home(u("."))).value(u("copied.pdf")), QByteArray("%PDF-1.4 one"));
    // The destination must not exist yet; a missing member is an error too.
    EXPECT_FALSE(unarchiver.decompressFileFromZIPArchive(u("Contents/Resources/paper.pdf"), copy, &error));
    EXPECT_EQ(error.code(), EEXIST);
    EXPECT_FALSE(unarchiver.decompressFileFromZIPArchive(u("missing.pdf"), home(u("other.pdf")), &error));
    EXPECT_TRUE(unarchiver.dataForFileAtPath(u("missing.pdf"), &error).isEmpty());
    EXPECT_FALSE(error.isNull());

    // Closing deletes the folder and empties tmpDir(), and a later read gives empty bytes. The
    // second close() below must find nothing left to do.
    unarchiver.close();
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(unarchiver.tmpDir().isEmpty());
    EXPECT_TRUE(unarchiver.dataForFileAtPath(u("archive.inkwright")).isEmpty());
    unarchiver.close();
}

TEST(ZRDittoUnarchiver, MemberPathsThatLeaveTheFolderAreRefused)
{
    writeFile(home(u("outside.txt")), "secret");
    ZRDittoUnarchiver unarchiver(QUrl::fromLocalFile(packageArchive()));
    ASSERT_TRUE(unarchiver.open());
    const QString folder = unarchiver.tmpDir().toLocalFile();
    // The link is placed inside the folder after unpacking, so its member name looks harmless and
    // only its resolved target shows that it leads out.
    ASSERT_TRUE(QFile::link(home(u("outside.txt")), folder + u("/Contents/link.txt")));
    const QString escape = QDir(folder).relativeFilePath(home(u("outside.txt")));
    // "Contents/../../x" goes down one level and up two, which leaves "../x". The null string
    // stands for a record without a path and has to be refused like the others.
    for (const QString& member : {escape, home(u("outside.txt")), u("Contents/../../x"), u("Contents/link.txt"), QString()}) {
        ZRError error;
        EXPECT_TRUE(unarchiver.dataForFileAtPath(member, &error).isEmpty()) << member.toStdString();
        EXPECT_FALSE(error.isNull()) << member.toStdString();
        EXPECT_FALSE(unarchiver.decompressFileFromZIPArchive(member, home(u("stolen.txt")))) << member.toStdString();
        // The destination must stay absent for the next turn as well: a file left there would make
        // the following call fail with EEXIST, whatever its member path.
        EXPECT_FALSE(QFileInfo::exists(home(u("stolen.txt"))));
    }
}

TEST(ZRDittoUnarchiver, WhatIsNotAnArchiveDoesNotOpen)
{
    writeFile(home(u("not.zip")), "plain text, no archive");
    ZRDittoUnarchiver text(QUrl::fromLocalFile(home(u("not.zip"))));
    EXPECT_FALSE(text.open());
    ZRDittoUnarchiver missing(QUrl::fromLocalFile(home(u("missing.zip"))));
    EXPECT_FALSE(missing.open());
    ZRDittoUnarchiver closed(QUrl::fromLocalFile(packageArchive()));
    // Closing before the first open() is final too, although the archive itself is good.
    closed.close();
    EXPECT_FALSE(closed.open());
}

TEST(ZRDittoUnarchiver, InfoZipArchivesGiveTheTreeUnzipGivesAndUnsafeOnesAreRefused)
{
    const QString zip = QStandardPaths::findExecutable(u("zip"));
    const QString unzip = QStandardPaths::findExecutable(u("unzip"));
    if (zip.isEmpty() || unzip.isEmpty())
        GTEST_SKIP() << "Info-ZIP zip and unzip are not installed";
    const QString source = home(u("zipped"));
    writeFile(source + u("/archive.inkwright"), "{}");
    writeFile(source + u("/Contents/Resources/a b.pdf"), QByteArray(70000, 'a'));
    writeFile(source + u("/Contents/Resources/deep/\u00fc.txt"), "umlaut");
    QProcess zipping;
    // zip stores names relative to its working directory, so packing "." from here gives
    // "archive.inkwright" and not "zipped/archive.inkwright".
    zipping.setWorkingDirectory(source);
    zipping.start(zip, {u("-qr"), home(u("info.zip")), u(".")});
    ASSERT_TRUE(zipping.waitForFinished(60000));
    ASSERT_EQ(zipping.exitCode(), 0);
    ASSERT_EQ(QProcess::execute(unzip, {u("-q"), home(u("info.zip")), u("-d"), home(u("unzipped"))}), 0);

    ZRDittoUnarchiver unarchiver(QUrl::fromLocalFile(home(u("info.zip"))));
    ASSERT_TRUE(unarchiver.open());
    EXPECT_EQ(tree(unarchiver.tmpDir().toLocalFile()), tree(home(u("unzipped"))));
    // Guards the comparison above, which two empty trees would also satisfy.
    EXPECT_EQ(tree(home(u("unzipped"))).size(), 3);

    // Archives whose members are named "../x" or "/x" (written by Python's
    // zipfile, which stores names as given).
    for (const char* name : {"../x", "/x"}) {
        const QString archive = home(u("unsafe.zip"));
        QFile::remove(archive);
        const int made = QProcess::execute(u("python3"),
            {u("-c"), u("import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w'); z.writestr(sys.argv[2],'escaped'); z.close()"),
                archive, QLatin1String(name)});
        if (made != 0)
            GTEST_SKIP() << "python3 could not write the archive";
        ZRDittoUnarchiver refused(QUrl::fromLocalFile(archive));
        // A member "../x" joined to the folder would land in its parent, so that is where the file
        // is looked for after the refusal.
        const QString parent = QFileInfo(refused.tmpDir().toLocalFile()).absolutePath();
        ZRError error;
        EXPECT_FALSE(refused.open(&error)) << name;
        EXPECT_EQ(error.code(), ZRZIPArchiveErrorUnsafeEntry) << name;
        EXPECT_FALSE(QFileInfo::exists(parent + u("/x"))) << name;
        EXPECT_FALSE(QFileInfo::exists(u("/x"))) << name;
    }
}

} // namespace
