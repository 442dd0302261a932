// ZRZIPArchive as an in-process reader of single members: data, copies,
// closing, and the members it refuses (paths that leave the archive, links,
// damaged or oversized members).

#include "ZRFoundation/foundation/Digests.h"
#include "ZRFoundation/foundation/FileManagerExtensions.h"
#include "ZRFoundation/foundation/ZRZIPArchive.h"
#include "ZRFoundation/foundation/ZRZIPCompressor.h"

#include "tests/foundation/FilesTestSupport.h"
#include "tests/support/DeflatedZIP.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

using zr::test::u;

using zr::test::homePath;

// Zips a source folder with a 19-byte JSON file and a 200,000-byte member that compresses very
// well. Member names start below the source folder. One test calls this twice, so compressing has
// to succeed when the zip is already there.
QString package()
{
    files_test::writeFile(homePath(u("src/archive.inkwright")), "{\"publications\":{}}");
    files_test::writeFile(homePath(u("src/Contents/Resources/paper.pdf")), QByteArray(200000, 'p'));
    const QString zip = homePath(u("package.tmly"));
    EXPECT_TRUE(ZRZIPCompressor().compressFileAtPath(homePath(u("src")), zip));
    return zip;
}

// An archive written by Python's zipfile from (name, data, mode) triples;
// empty when python3 is missing. `stored` keeps the data uncompressed.
QString pythonZip(const QString& name, const QStringList& members, bool stored = false)
{
    // An empty path tells the caller to skip its test, as a machine without Python can't build
    // these archives.
    if (QStandardPaths::findExecutable(u("python3")).isEmpty())
        return {};
    const QString path = homePath(name);
    // Each member is split at its bars into name, data and octal mode, so none of the three may
    // contain a bar. The mode goes into the upper 16 bits of the external attributes, and system 3
    // marks them as Unix ones. Mode 100644 is then a regular file and 120777 a symbolic link,
    // whose data is its target path.
    const QString script = u(
        "import sys,zipfile\n"
        "z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_STORED if sys.argv[2]=='1' else zipfile.ZIP_DEFLATED)\n"
        "for member in sys.argv[3:]:\n"
        "  n,d,m=member.split('|')\n"
        "  i=zipfile.ZipInfo(n); i.external_attr=int(m,8)<<16; i.create_system=3\n"
        "  i.compress_type=z.compression\n"
        "  z.writestr(i,d)\n"
        "z.close()\n");
    // Waits for Python to finish, so the archive is complete on return. The arguments go as a list
    // without a shell, which is why bars and backslashes need no quoting. A failed start or script
    // also gives an empty path.
    const int status = QProcess::execute(u("python3"), QStringList{u("-c"), script, path, stored ? u("1") : u("0")} + members);
    return status == 0 ? path : QString();
}

TEST(ZRZIPArchiveAccess, ReadsAndCopiesMembers)
{
    ZRZIPArchive archive(package());
    bool called = false;
    // The callback has to run before the call returns: it captures locals by reference, and the
    // flag is checked right afterwards.
    archive.decompressFileFromZIPArchive(u("archive.inkwright"), [&](const QByteArray& data, const ZRError& error) {
        called = true;
        EXPECT_EQ(data, QByteArray("{\"publications\":{}}"));
        EXPECT_TRUE(error.isNull());
    });
    EXPECT_TRUE(called);
    EXPECT_EQ(archive.dataForFileAtPath(u("Contents/Resources/paper.pdf")), QByteArray(200000, 'p'));

    const QString copy = homePath(u("copy.pdf"));
    ZRError error;
    ASSERT_TRUE(archive.decompressFileFromZIPArchive(u("Contents/Resources/paper.pdf"), copy, &error))
        << error.debugDescription().toStdString();
    EXPECT_EQ(QFileInfo(copy).size(), 200000);
    // The digest taken while writing is the written file's.
    const QString digested = homePath(u("digested.pdf"));
    QString md5;
    ASSERT_TRUE(archive.writeMemberToNewFile(u("Contents/Resources/paper.pdf"), digested, &error, &md5));
    EXPECT_EQ(md5, zr::md5DigestStringAtPath(digested));
    // Comparing with the digest of the known bytes as well shows that the file and its digest
    // aren't wrong in the same way.
    EXPECT_EQ(md5, zr::md5DigestString(QByteArray(200000, 'p')));
    // An existing destination stays as it is.
    EXPECT_FALSE(archive.decompressFileFromZIPArchive(u("archive.inkwright"), copy, &error));
    EXPECT_EQ(QFileInfo(copy).size(), 200000);
    EXPECT_FALSE(archive.decompressFileFromZIPArchive(u("missing.pdf"), homePath(u("missing.pdf")), &error));
    EXPECT_EQ(error.code(), ZRZIPArchiveErrorEntryNotFound);
    EXPECT_FALSE(QFileInfo::exists(homePath(u("missing.pdf"))));

    // A closed archive reports a missing argument instead of reading, and closing it again is
    // allowed.
    archive.close();
    EXPECT_TRUE(archive.dataForFileAtPath(u("archive.inkwright"), &error).isEmpty());
    EXPECT_EQ(error.code(), ZRZIPArchiveErrorMissingArgument);
    archive.close();
}

TEST(ZRZIPArchiveAccess, ListsEntryNamesInArchiveOrderAsStored)
{
    const QString path = homePath(u("listed.zip"));
    // The names go in unsorted, and one climbs out of the archive, so the list shows that names
    // are neither reordered nor cleaned up.
    files_test::writeFile(path, zr::test::deflatedZip({{"b.txt", "b"}, {"folder/a.pdf", "a"}, {"../x.pdf", "x"}}));
    ZRZIPArchive archive(path);
    ZRError error;
    EXPECT_EQ(archive.fileNames(&error), (QStringList{u("b.txt"), u("folder/a.pdf"), u("../x.pdf")}));
    EXPECT_TRUE(error.isNull());
    // Listing a name reads nothing from outside the archive.
    EXPECT_TRUE(archive.dataForFileAtPath(u("../x.pdf"), &error).isEmpty());
    EXPECT_EQ(error.code(), ZRZIPArchiveErrorUnsafeEntry);

    // Creating the reader for a missing file reports nothing; the error appears when the archive
    // is first used.
    ZRZIPArchive notAnArchive(homePath(u("missing.zip")));
    EXPECT_TRUE(notAnArchive.fileNames(&error).isEmpty());
    EXPECT_EQ(error.code(), ZRZIPArchiveErrorCannotOpenArchive);
    archive.close();
    EXPECT_TRUE(archive.fileNames(&error).isEmpty());
    EXPECT_EQ(error.code(), ZRZIPArchiveErrorMissingArgument);
}

// The check before a package is read member by member: what extraction would
// refuse is refused without anything being written.
TEST(ZRZIPArchiveAccess, CheckingAnArchiveRefusesWhatExtractionWouldRefuse)
{
    // The acceptable entry comes first, so a check that stopped after one entry would miss the
    // second.
    const QString escape = pythonZip(u("check-escape.zip"), {u("ok/x|fine|100644"), u("../x|escaped|100644")});
    const QString link = pythonZip(u("check-link.zip"), {u("link|/etc/passwd|120777")});
    if (escape.isEmpty() || link.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    files_test::writeFile(homePath(u("check-plain.txt")), "not an archive");
    struct Case {
        const char* name;
        QString path;
        qint64 code; // 0: accepted
    };
    const Case cases[] = {
        {"package", package(), 0},
        {"entry climbing out", escape, ZRZIPArchiveErrorUnsafeEntry},
        {"link leading outside", link, ZRZIPArchiveErrorUnsafeEntry},
        {"not an archive", homePath(u("check-plain.txt")), ZRZIPArchiveErrorCannotOpenArchive},
    };
    // Taken after the table has built its package, so the later comparison sees just what the
    // checks add at the top level of the test home.
    const QStringList before = QDir(zr::test::testHomePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const Case& c : cases) {
        ZRError error;
        EXPECT_EQ(ZRZIPArchive::checkFile(c.path, &error), c.code == 0) << c.name;
        EXPECT_EQ(error.code(), c.code) << c.name;
    }
    EXPECT_EQ(QDir(zr::test::testHomePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    // Deflate can't exceed a ratio of about 1032 to 1, so the ratio limit stays out of play and
    // the size decides: 200,000 bytes against 1,000.
    const ZRZIPExtractionLimits small{.maximumTotalSize = 1000, .maximumRatio = 1100};
    ZRError error;
    EXPECT_FALSE(ZRZIPArchive::checkFile(package(), &error, small));
    EXPECT_EQ(error.code(), ZRZIPArchiveErrorTooLarge);
}

TEST(ZRZIPArchiveAccess, RefusesPathsThatLeaveTheArchive)
{
    const QString zip = pythonZip(u("escape.zip"), {u("../x|escaped|100644"), u("/abs|escaped|100644"), u("ok/x|fine|100644")});
    if (zip.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    ZRZIPArchive archive(zip);
    // Refusal goes by member: the bad neighbours in this archive don't stop an ordinary one from
    // being read.
    EXPECT_EQ(archive.dataForFileAtPath(u("ok/x")), QByteArray("fine"));
    // Several of these names aren't in the archive, yet the answer is an unsafe entry and not a
    // missing one, so the path is judged first. Backslashes and a drive letter count as well.
    // "ok/../../x" enters one folder and climbs two, ending above the root.
    for (const char* member : {"../x", "/abs", "ok/../../x", "ok\\..\\..\\x", "C:x", "\\x", ""}) {
        ZRError error;
        EXPECT_TRUE(archive.dataForFileAtPath(u(member), &error).isEmpty()) << member;
        EXPECT_EQ(error.code(), ZRZIPArchiveErrorUnsafeEntry) << member;
        EXPECT_FALSE(archive.decompressFileFromZIPArchive(u(member), homePath(u("stolen")))) << member;
        EXPECT_FALSE(QFileInfo::exists(homePath(u("stolen"))));
    }
}

TEST(ZRZIPArchiveAccess, RefusesLinksDamageAndOversizedMembers)
{
    const QString links = pythonZip(u("links.zip"), {u("link|/etc/passwd|120777")});
    if (links.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    ZRError error;
    // The link is refused outright; its stored target path isn't handed back as data.
    EXPECT_TRUE(ZRZIPArchive(links).dataForFileAtPath(u("link"), &error).isEmpty());
    EXPECT_EQ(error.code(), ZRZIPArchiveErrorUnsafeEntry);

    // A stored member whose bytes changed after its checksum was written.
    const QString damaged = pythonZip(u("damaged.zip"), {u("data|ABCDEFGHIJKLMNOPQRSTUVWXYZ|100644")}, true);
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // Stored data lies in the file byte for byte, so a search finds it; deflated data need not
    // contain this text.
    const qsizetype at = bytes.indexOf("ABCDEFGHIJ");
    ASSERT_GT(at, 0);
    // Swapping one byte keeps the sizes and offsets valid, so the checksum is what gives the
    // damage away.
    bytes[at] = 'Z';
    // Reading moved the position to the end, and writing there would append a second copy of the
    // archive.
    file.seek(0);
    file.write(bytes);
    // Closing flushes the changed byte to disk before the archive opens the same path.
    file.close();
    EXPECT_TRUE(ZRZIPArchive(damaged).dataForFileAtPath(u("data"), &error).isEmpty());
    EXPECT_EQ(error.code(), ZRZIPArchiveErrorDamagedArchive);

    // A member that declares more than the limits allow is not read at all.
    const ZRZIPArchive limited(package(), ZRZIPExtractionLimits{.maximumTotalSize = 1000, .maximumRatio = 1100});
    EXPECT_TRUE(limited.dataForFileAtPath(u("Contents/Resources/paper.pdf"), &error).isEmpty());
    EXPECT_EQ(error.code(), ZRZIPArchiveErrorTooLarge);
    // The limit is held against the member being read, not the whole package: 19 bytes pass where
    // 200,000 did not.
    EXPECT_FALSE(limited.dataForFileAtPath(u("archive.inkwright")).isEmpty());

    files_test::writeFile(homePath(u("plain.txt")), "not an archive");
    EXPECT_TRUE(ZRZIPArchive(homePath(u("plain.txt"))).dataForFileAtPath(u("x"), &error).isEmpty());
    EXPECT_EQ(error.code(), ZRZIPArchiveErrorCannotOpenArchive);
}

// A read with a cap judges the size the member states before it inflates
// anything, and stops inflating where the stated size ends, so a member that
// inflates to more than it states is refused there, not read whole.
TEST(ZRZIPArchiveAccess, ABoundedReadNeverInflatesPastTheCapOrTheStatedSize)
{
    constexpr qint64 cap = 1 << 20;
    const QByteArray megabyte(1 << 20, '\0');
    const struct {
        const char* label;
        // A chunk and its repeat count give the real size, 64 times 1 MB in the first two cases.
        // The optional last value replaces the stated size.
        zr::test::DeflatedMember member;
        qint64 code; // 0: read
        // The most the reader may inflate: nothing when the stated size is already above the cap,
        // 1,000 bytes when the member states that and holds more, and the full 1,048,576 when it
        // fits exactly, which also shows that the cap itself is allowed.
        qint64 mostInflated;
    } cases[] = {
        {"states and holds 64 MB", {"bomb", megabyte, 64}, ZRZIPArchiveErrorTooLarge, 0},
        {"states 1,000 bytes, holds 64 MB", {"liar", megabyte, 64, 1000}, ZRZIPArchiveErrorDamagedArchive, 1000},
        {"states and holds the cap", {"fits", megabyte, 1}, 0, cap},
    };
    for (const auto& c : cases) {
        const QString zip = homePath(u("bounded-%1.zip").arg(QString::fromLatin1(c.member.name)));
        files_test::writeFile(zip, zr::test::deflatedZip({c.member}));
        // The archive's own limits let every member through: the cap decides.
        ASSERT_TRUE(ZRZIPArchive::checkFile(zip)) << c.label;
        // A new reader for each case, so the inflated byte count covers this one read.
        const ZRZIPArchive archive(zip);
        ZRError error;
        const QByteArray data = archive.dataForFileAtPath(QString::fromLatin1(c.member.name), cap, &error);
        EXPECT_EQ(error.code(), c.code) << c.label << ": " << error.debugDescription().toStdString();
        // A refused read returns no partial data, even when 1,000 bytes were inflated before the
        // mismatch appeared.
        EXPECT_EQ(data.size(), c.code == 0 ? cap : 0) << c.label;
        EXPECT_LE(archive.inflatedByteCount(), c.mostInflated) << c.label;
        if (c.code == 0) {
            EXPECT_EQ(data, megabyte) << c.label;
        }
    }
}

} // namespace
