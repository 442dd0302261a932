/*
 * Exercises the compressor and the extractor against each other, against archives assembled byte
 * by byte, and against the zip and unzip programs where these are installed. rawZip and
 * overlappingZip build bytes with chosen defects, such as a wrong checksum or entries that share
 * their data, and the extraction tests feed them to decompressFile. Results are compared as maps
 * from relative path to content, in which a folder reads "<folder>" and a link reads "-> " and its
 * target. Several failure tests take such a map before and after the call, so a partly done
 * extraction shows as a difference.
 */
#include "ZRFoundation/foundation/ZRZIPArchive.h"
#include "ZRFoundation/foundation/ZRZIPCompressor.h"

#include "tests/foundation/FilesTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <array>
#include <functional>

using namespace files_test;

namespace {

using zr::test::homePath;

// --- Archives written byte by byte, to hold entries no honest tool writes ---

constexpr quint32 regularMode = 0100644;
// Unix file modes in octal: the leading digits give the type (0100000 file, 040000 folder, 0120000
// link) and the last three the permissions.
constexpr quint32 folderMode = 040755;
constexpr quint32 linkMode = 0120777;

// One entry as it will be written. Nothing is validated: the name goes out byte for byte, even
// with ".." in it, and for a link the data is the link's target. The defaults let a test give just
// a name and data for an ordinary file.
struct RawEntry {
    QByteArray name;
    QByteArray data;
    quint32 mode = regularMode;
    // Written to both headers of the entry. Bit 0 declares the entry encrypted, so a test can get
    // an "encrypted" entry without encrypting anything.
    quint16 flags = 0;
    // Makes rawZip flip the lowest bit of the stored checksum while the data stays intact.
    bool badChecksum = false;
};

// The CRC-32 that ZIP uses, in its reflected form. The register starts as all ones and is inverted
// at the end; leaving out either step would give checksums that no ZIP reader agrees with. Empty
// data gives 0, because the two steps cancel out.
quint32 crc32Of(const QByteArray& data)
{
    // Built once, by the first call. Item n is what the register becomes after the byte n has been
    // shifted through eight single-bit steps, so the loop over the data needs one lookup per byte.
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data)
        crc = table[(crc ^ quint8(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// Low byte first, as ZIP stores its numbers. Bits above the sixteenth are dropped without notice:
// 0x12345 goes out as 45 23.
void put16(QByteArray* out, quint32 value)
{
    out->append(char(value & 0xFF)).append(char((value >> 8) & 0xFF));
}

// The low half goes first, which keeps the whole number little-endian: 0x04034b50 comes out as 50
// 4b 03 04, beginning with the letters "PK".
void put32(QByteArray* out, quint32 value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// A ZIP archive of stored (uncompressed) entries made on a Unix host.
QByteArray rawZip(const QList<RawEntry>& entries)
{
    // Two buffers grow side by side. The directory has to follow the last entry, yet each of its
    // records needs an offset known only while that entry is being written.
    QByteArray archive;
    QByteArray directory;
    const quint32 dosTime = 0;
    // The year counts from 1980 and starts at bit 9, the month starts at bit 5 and the day fills
    // the low five bits, so 44 stands for 2024.
    const quint32 dosDate = (44u << 9) | (1u << 5) | 1u; // 2024-01-01
    for (const RawEntry& entry : entries) {
        // The same value goes into both headers, so a bad checksum disagrees with the data but not
        // between the headers.
        const quint32 crc = crc32Of(entry.data) ^ (entry.badChecksum ? 1u : 0u);
        // Has to be taken before the local header is appended, since the directory record points
        // at that header's first byte. It is 0 for the first entry.
        const quint32 offset = quint32(archive.size());
        // Local header, in fixed order: signature, version needed (20 means 2.0), flags, method (0
        // is stored), time, date, checksum, compressed size, full size, name length and extra
        // field length. The two sizes are equal because stored data is not compressed.
        put32(&archive, 0x04034b50);
        put16(&archive, 20);
        put16(&archive, entry.flags);
        put16(&archive, 0);
        put16(&archive, dosTime);
        put16(&archive, dosDate);
        put32(&archive, crc);
        put32(&archive, quint32(entry.data.size()));
        put32(&archive, quint32(entry.data.size()));
        put16(&archive, quint32(entry.name.size()));
        put16(&archive, 0);
        // Name and data follow the header without a gap; readers find the end of each from the
        // lengths written above.
        archive.append(entry.name).append(entry.data);

        // The directory record repeats the local header's fields and adds those that only the
        // directory carries, among them the mode and the offset.
        put32(&directory, 0x02014b50);
        // The high byte 3 says the archive was made on Unix, which tells readers to look for a
        // file mode in the external attributes. The low byte is the version again.
        put16(&directory, (3u << 8) | 20u);
        put16(&directory, 20);
        put16(&directory, entry.flags);
        put16(&directory, 0);
        put16(&directory, dosTime);
        put16(&directory, dosDate);
        put32(&directory, crc);
        put32(&directory, quint32(entry.data.size()));
        put32(&directory, quint32(entry.data.size()));
        put16(&directory, quint32(entry.name.size()));
        put16(&directory, 0);
        // Comment length, disk number and internal attributes, none of which are used here.
        put16(&directory, 0);
        put16(&directory, 0);
        put16(&directory, 0);
        // The mode sits in the upper half of the external attributes: linkMode is 0xA1FF, so a
        // link gets 0xA1FF0000. This is the only place where the archive says that an entry is a
        // link.
        put32(&directory, entry.mode << 16);
        put32(&directory, offset);
        directory.append(entry.name);
    }
    // Taken before the directory is appended, because the closing record has to say where the
    // directory begins.
    const quint32 directoryOffset = quint32(archive.size());
    archive.append(directory);
    // Closing record: signature, two disk numbers, the entry count for this disk and in total, the
    // directory's size and offset, and the length of an archive comment.
    put32(&archive, 0x06054b50);
    put16(&archive, 0);
    put16(&archive, 0);
    put16(&archive, quint32(entries.size()));
    put16(&archive, quint32(entries.size()));
    put32(&archive, quint32(directory.size()));
    put32(&archive, directoryOffset);
    put16(&archive, 0);
    return archive;
}

// The path is fixed, so a test can keep only one such archive at a time. Tests that need several
// write the result of rawZip under names of their own.
QString writeRawZip(const QList<RawEntry>& entries)
{
    const QString path = homePath(QStringLiteral("crafted.zip"));
    writeFile(path, rawZip(entries));
    return path;
}

// --- The outside tools, when installed ---

struct ToolResult {
    // Stays -1 when the program could not start, took too long or crashed, so a check for 0 covers
    // these cases too.
    int exitCode = -1;
    QByteArray output;
};

// Runs a program to its end, waiting up to a minute, and returns its exit code and standard
// output. Standard error is not part of the result.
ToolResult runTool(const QString& program, const QStringList& arguments, const QString& workingFolder)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LC_ALL overrides the other locale variables, so the tool reads and prints names beyond ASCII
    // as UTF-8 whatever the machine's own setting.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workingFolder);
    process.start(program, arguments);
    // False on a timeout and also when the program never started.
    if (!process.waitForFinished(60000))
        return {};
    // QProcess gives a meaningful exit code only after a normal exit, hence the check before it is
    // read.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput()};
}

// Empty when the program is not on the search path, which the interchange tests take as their cue
// to skip.
QString toolPath(const char* name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// A package-like tree: records, nested files, a name beyond ASCII, a hidden
// file, an empty file, a larger random file and an empty folder.
QString makePackage()
{
    const QString root = homePath(QStringLiteral("package"));
    // Left uninitialised because the loop fills every byte. Random content hardly shrinks, so this
    // file travels through the archive at nearly its full size.
    QByteArray random(300000, Qt::Uninitialized);
    for (char& byte : random)
        byte = char(QRandomGenerator::global()->bounded(256));
    writeFile(root + QStringLiteral("/archive.inkwright"), R"({"library":{"uuid":"ABC"}})");
    writeFile(root + QStringLiteral("/Contents/Resources/paper.pdf"), random);
    writeFile(root + QStringLiteral("/Contents/Resources/Übersicht é.pdf"), "%PDF-1.4 umlaut");
    writeFile(root + QStringLiteral("/.hidden"), "hidden");
    writeFile(root + QStringLiteral("/empty.txt"), QByteArray());
    // The empty folder tells the two archivers apart: the compressor leaves it out, while the zip
    // program stores it.
    QDir().mkpath(root + QStringLiteral("/Contents/Empty"));
    return root;
}

// The tree without its folders, which archives of files do not carry.
QMap<QString, QByteArray> filesAt(const QString& folder)
{
    // Folders are recognised by their placeholder value alone, so a test file whose whole content
    // is "<folder>" would be dropped as well.
    QMap<QString, QByteArray> files = treeAt(folder);
    // The loop header does not advance the iterator, since erase already returns the item after
    // the removed one and the erased iterator may not be used again.
    for (auto it = files.begin(); it != files.end();)
        it = it.value() == "<folder>" ? files.erase(it) : std::next(it);
    return files;
}

// --- Compressing ---

TEST(ZRZIPCompressor, AFolderRoundTripsWithNamesRelativeToIt)
{
    const QString package = makePackage();
    const QString zip = homePath(QStringLiteral("out/package.tmly"));
    // The target's folder has to exist beforehand: the compressor does not make it, but fails with
    // ZRZIPCompressorErrorCannotWrite.
    QDir().mkpath(homePath(QStringLiteral("out")));
    ZRError error;
    ASSERT_TRUE(ZRZIPCompressor().compressFileAtPath(package, zip, &error)) << error.debugDescription().toStdString();
    // Hidden entries are listed as well, so a temporary file left beside the archive would show
    // up.
    EXPECT_EQ(QDir(homePath(QStringLiteral("out"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{QStringLiteral("package.tmly")});

    const QString extracted = homePath(QStringLiteral("extracted"));
    ASSERT_TRUE(ZRZIPArchive::decompressFile(zip, extracted, &error)) << error.debugDescription().toStdString();
    EXPECT_EQ(filesAt(extracted), filesAt(package));
    EXPECT_FALSE(QFileInfo::exists(extracted + QStringLiteral("/Contents/Empty"))) << "folders get no entries";
    // The folder's own name must not become a prefix: an entry is called
    // "Contents/Resources/paper.pdf", not "package/Contents/Resources/paper.pdf".
    EXPECT_FALSE(QFileInfo::exists(extracted + QStringLiteral("/package")));
}

// A single file has no folder for its name to be relative to, so the entry is "R" and not
// "staging/R". The result is compared with treeAt rather than filesAt because a stray "staging"
// folder would then count as a difference.
TEST(ZRZIPCompressor, AFileBecomesOneEntryNamedByItsLastComponent)
{
    writeFile(homePath(QStringLiteral("staging/R")), "patch data");
    const QString zip = homePath(QStringLiteral("R.zip"));
    ZRError error;
    ASSERT_TRUE(ZRZIPCompressor().compressFileAtPath(homePath(QStringLiteral("staging/R")), zip, &error));
    ASSERT_TRUE(ZRZIPArchive::decompressFile(zip, homePath(QStringLiteral("unzipped")), &error));
    EXPECT_EQ(
        treeAt(homePath(QStringLiteral("unzipped"))), (QMap<QString, QByteArray>{{QStringLiteral("R"), "patch data"}}));
}

TEST(ZRZIPCompressor, ReplacesAnArchiveOnlyWhenTheNewOneIsComplete)
{
    const QString zip = homePath(QStringLiteral("library.zip"));
    writeFile(zip, "an older archive");
    ZRError error;
    // The missing source makes this call fail, and a target that was opened or removed too early
    // would have lost its old content by the next line.
    EXPECT_FALSE(ZRZIPCompressor().compressFileAtPath(homePath(QStringLiteral("missing")), zip, &error));
    EXPECT_EQ(readFile(zip), QByteArray("an older archive"));

    writeFile(homePath(QStringLiteral("library.db")), "database");
    ASSERT_TRUE(ZRZIPCompressor().compressFileAtPath(homePath(QStringLiteral("library.db")), zip, &error));
    ASSERT_TRUE(ZRZIPArchive::decompressFile(zip, homePath(QStringLiteral("check")), &error));
    EXPECT_EQ(readFile(homePath(QStringLiteral("check/library.db"))), QByteArray("database"));
    // Covers both calls: neither the failed one nor the good one may leave a hidden working file
    // next to the target.
    EXPECT_TRUE(QDir(zr::test::testHomePath())
                    .entryList({QStringLiteral(".tomely-zip-*")}, QDir::Hidden | QDir::Files)
                    .isEmpty());
}

// A symbolic link where the archive goes is replaced by the archive, whether
// it leads to a folder or a file: nothing is written through it.
TEST(ZRZIPCompressor, ReplacesALinkAtTheTargetInsteadOfWritingThroughIt)
{
    writeFile(homePath(QStringLiteral("library.db")), "database");
    writeFile(homePath(QStringLiteral("Linked/keep.txt")), "kept");
    writeFile(homePath(QStringLiteral("linked.zip")), "not an archive");
    // The targets are relative, so the link resolves from the folder it lies in, the test's home.
    // One leads to a folder, the other to a file.
    for (const char* target : {"Linked", "linked.zip"}) {
        const QString zip = homePath(QStringLiteral("library.zip"));
        // The first round leaves a real archive here, and symlink fails if the name is taken.
        QFile::remove(zip);
        ASSERT_EQ(::symlink(target, QFile::encodeName(zip).constData()), 0) << target;
        ZRError error;
        ASSERT_TRUE(ZRZIPCompressor().compressFileAtPath(homePath(QStringLiteral("library.db")), zip, &error))
            << target << ": " << error.debugDescription().toStdString();
        // Checked together with the two contents below: the link itself has to be gone, and what
        // it led to has to be unchanged.
        EXPECT_FALSE(QFileInfo(zip).isSymLink()) << target;
        EXPECT_TRUE(ZRZIPArchive::checkFile(zip)) << target;
        EXPECT_EQ(treeAt(homePath(QStringLiteral("Linked"))), (QMap<QString, QByteArray>{{QStringLiteral("keep.txt"), "kept"}}))
            << target;
        EXPECT_EQ(readFile(homePath(QStringLiteral("linked.zip"))), QByteArray("not an archive")) << target;
    }
}

// Three links, three outcomes. "linked.pdf" is stored with the content of the file it leads to,
// "loop" leads back to its own folder and would be walked forever if folders already seen were not
// skipped, and "dangling" leads nowhere and is left out without failing the call.
TEST(ZRZIPCompressor, FollowsLinksButWalksEachFolderOnce)
{
    writeFile(homePath(QStringLiteral("outside.pdf")), "outside");
    writeFile(homePath(QStringLiteral("tree/own.txt")), "own");
    ASSERT_EQ(::symlink("../outside.pdf", QFile::encodeName(homePath(QStringLiteral("tree/linked.pdf"))).constData()), 0);
    ASSERT_EQ(::symlink(".", QFile::encodeName(homePath(QStringLiteral("tree/loop"))).constData()), 0);
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(homePath(QStringLiteral("tree/dangling"))).constData()), 0);
    const QString zip = homePath(QStringLiteral("tree.zip"));
    ZRError error;
    ASSERT_TRUE(ZRZIPCompressor().compressFileAtPath(homePath(QStringLiteral("tree")), zip, &error));
    ASSERT_TRUE(ZRZIPArchive::decompressFile(zip, homePath(QStringLiteral("out")), &error));
    // "linked.pdf" comes back as a plain file; a stored link would read "-> ../outside.pdf" here.
    EXPECT_EQ(treeAt(homePath(QStringLiteral("out"))),
        (QMap<QString, QByteArray>{{QStringLiteral("linked.pdf"), "outside"}, {QStringLiteral("own.txt"), "own"}}));
}

TEST(ZRZIPCompressor, ReportsWhatWentWrong)
{
    writeFile(homePath(QStringLiteral("paper.pdf")), "paper");
    QDir().mkpath(homePath(QStringLiteral("a-folder.zip")));
    const struct {
        const char* label;
        QString source;
        QString zip;
        qint64 code;
        // Left null where only the code is pinned; the loop then skips the comparison of the
        // message.
        QString description;
    } cases[] = {
        {"missing source", homePath(QStringLiteral("missing.pdf")), homePath(QStringLiteral("x.zip")),
            ZRZIPCompressorErrorSourceNotFound,
            QStringLiteral("Compressing file failed because file could not be found at path %1")
                .arg(homePath(QStringLiteral("missing.pdf")))},
        {"no source", QString(), homePath(QStringLiteral("x.zip")), ZRZIPCompressorErrorSourceNotFound,
            QStringLiteral("Compressing file failed because file could not be found at path ")},
        {"folder at the target", homePath(QStringLiteral("paper.pdf")), homePath(QStringLiteral("a-folder.zip")),
            ZRZIPCompressorErrorTargetIsFolder, QString()},
        {"no target", homePath(QStringLiteral("paper.pdf")), QString(), ZRZIPCompressorErrorCannotWrite, QString()},
        {"target folder missing", homePath(QStringLiteral("paper.pdf")), homePath(QStringLiteral("nowhere/x.zip")),
            ZRZIPCompressorErrorCannotWrite, QString()},
    };
    for (const auto& c : cases) {
        ZRError error;
        EXPECT_FALSE(ZRZIPCompressor().compressFileAtPath(c.source, c.zip, &error)) << c.label;
        EXPECT_EQ(error.domain(), ZRZIPCompressorErrorDomain) << c.label;
        EXPECT_EQ(error.code(), c.code) << c.label;
        if (!c.description.isEmpty()) {
            EXPECT_EQ(error.localizedDescription(), c.description) << c.label;
        }
    }
    // Both cases without a usable source aim at this path, so a failed call must not have started
    // an archive there.
    EXPECT_FALSE(QFileInfo::exists(homePath(QStringLiteral("x.zip"))));
}

// --- Extracting ---

struct UnsafeCase {
    // Also becomes the last part of the test's name, so it has to be unique within the suite and
    // made of letters, digits or underscores.
    const char* label;
    // Added after a harmless first entry, so these need not form a useful archive by themselves.
    QList<RawEntry> entries;
    const char* blamed; // the entry the error must name
};

class UnsafeArchive : public ::testing::TestWithParam<UnsafeCase> { };

// Runs each archive against a destination that already holds a file and against one that does not
// exist yet, because both have to come out unchanged: the first without new files, the second
// still absent.
TEST_P(UnsafeArchive, IsRefusedAndTheDestinationStaysAsItWas)
{
    const UnsafeCase& c = GetParam();
    // The good entry comes first on purpose. An extractor that wrote entries while still checking
    // the rest would leave good.txt behind and fail the comparison below.
    QList<RawEntry> entries{{"good.txt", "harmless"}};
    entries.append(c.entries);
    const QString zip = writeRawZip(entries);
    const QString existing = homePath(QStringLiteral("Library/Inbox"));
    writeFile(existing + QStringLiteral("/keep.txt"), "kept");
    const QString fresh = homePath(QStringLiteral("Library/New"));

    for (const QString& destination : {existing, fresh}) {
        // Taken from the parent of both destinations, so it also notices "New" being created or a
        // working folder left beside either of them.
        const auto before = treeAt(homePath(QStringLiteral("Library")));
        ZRError error;
        EXPECT_FALSE(ZRZIPArchive::decompressFile(zip, destination, &error));
        EXPECT_EQ(error.domain(), ZRZIPArchiveErrorDomain);
        EXPECT_EQ(error.code(), ZRZIPArchiveErrorUnsafeEntry) << error.debugDescription().toStdString();
        EXPECT_TRUE(error.localizedDescription().contains(QString::fromUtf8(c.blamed)))
            << error.localizedDescription().toStdString();
        EXPECT_EQ(treeAt(homePath(QStringLiteral("Library"))), before) << destination.toStdString();
    }
    // The comparison above sees only what lies in Library, so these look for the file in the two
    // folders above it.
    EXPECT_FALSE(QFileInfo::exists(homePath(QStringLiteral("evil.txt"))));
    EXPECT_FALSE(QFileInfo::exists(zr::test::testHomePath() + QStringLiteral("/../evil.txt")));
}

// A link's target is judged from the folder the link lies in: from "docs", "../../outside" ends
// one level above the destination. In LinkEscapingThroughAnotherLink, "here/.." looks harmless as
// text, since it shortens to the destination itself, but "here" leads to "." and its parent lies
// outside. Cleaning the path as text is therefore not enough; links in it have to be followed.
INSTANTIATE_TEST_SUITE_P(ZipSlip, UnsafeArchive,
    ::testing::Values(UnsafeCase{"ParentComponent", {{"../evil.txt", "x"}}, "../evil.txt"},
        UnsafeCase{"ParentComponentInside", {{"docs/../../evil.txt", "x"}}, "docs/../../evil.txt"},
        UnsafeCase{"AbsoluteName", {{"/tmp/tomely-absolute.txt", "x"}}, "/tmp/tomely-absolute.txt"},
        UnsafeCase{"BackslashParent", {{"..\\evil.txt", "x"}}, "..\\evil.txt"},
        UnsafeCase{"DriveLetter", {{"C:/evil.txt", "x"}}, "C:/evil.txt"},
        UnsafeCase{"LinkToAbsolutePath", {{"etc", "/etc", linkMode}}, "etc"},
        UnsafeCase{"LinkClimbingOut", {{"docs/up", "../../outside", linkMode}}, "docs/up"},
        UnsafeCase{"LinkEscapingThroughAnotherLink", {{"here", ".", linkMode}, {"out", "here/..", linkMode}}, "out"},
        UnsafeCase{"LinkToNothing", {{"dangling", "missing/file", linkMode}}, "dangling"}),
    [](const ::testing::TestParamInfo<UnsafeCase>& info) { return std::string(info.param.label); });

TEST(ZRZIPArchive, ExtractsFoldersFilesAndLinksThatStayInside)
{
    // A trailing slash marks a folder entry. "./Contents/./notes.txt" has to lose its dots and
    // land beside paper.pdf, and the last link is allowed because its target exists inside the
    // archive.
    const QString zip = writeRawZip({{"Contents/", QByteArray(), folderMode}, {"Contents/paper.pdf", "%PDF-1.4"},
        {"./Contents/./notes.txt", "notes"}, {"Contents/Empty/", QByteArray(), folderMode},
        {"latest.pdf", "Contents/paper.pdf", linkMode}});
    ZRError error;
    ASSERT_TRUE(ZRZIPArchive::decompressFile(zip, homePath(QStringLiteral("out")), &error))
        << error.debugDescription().toStdString();
    // The link has to come back as a link, with its target unchanged, and not as a copy of the
    // file.
    EXPECT_EQ(treeAt(homePath(QStringLiteral("out"))),
        (QMap<QString, QByteArray>{
            {QStringLiteral("Contents"), "<folder>"},
            {QStringLiteral("Contents/Empty"), "<folder>"},
            {QStringLiteral("Contents/notes.txt"), "notes"},
            {QStringLiteral("Contents/paper.pdf"), "%PDF-1.4"},
            {QStringLiteral("latest.pdf"), "-> Contents/paper.pdf"},
        }));
}

// Folders present on both sides are merged, not swapped: old.pdf stays next to new.pdf, while
// library.db, present on both sides as a file, takes the archive's content.
TEST(ZRZIPArchive, MergesIntoAnExistingFolderReplacingFilesOfTheSameName)
{
    const QString destination = homePath(QStringLiteral("Library"));
    writeFile(destination + QStringLiteral("/library.db"), "old database");
    writeFile(destination + QStringLiteral("/Files/old.pdf"), "old file");
    const QString zip = writeRawZip({{"library.db", "new database"}, {"Files/new.pdf", "new file"}});
    ZRError error;
    ASSERT_TRUE(ZRZIPArchive::decompressFile(zip, destination, &error)) << error.debugDescription().toStdString();
    EXPECT_EQ(treeAt(destination),
        (QMap<QString, QByteArray>{
            {QStringLiteral("Files"), "<folder>"},
            {QStringLiteral("Files/new.pdf"), "new file"},
            {QStringLiteral("Files/old.pdf"), "old file"},
            {QStringLiteral("library.db"), "new database"},
        }));
}

TEST(ZRZIPArchive, AFolderWhereTheDestinationHasAFileIsRefusedBeforeAnythingMoves)
{
    const QString destination = homePath(QStringLiteral("Library"));
    writeFile(destination + QStringLiteral("/a.txt"), "old a");
    writeFile(destination + QStringLiteral("/Files"), "a file, not a folder");
    // a.txt could be replaced without trouble and comes first, so if files were moved before all
    // conflicts were known, "new a" would show in the final comparison.
    const QString zip = writeRawZip({{"a.txt", "new a"}, {"Files/paper.pdf", "paper"}});
    const auto before = treeAt(destination);
    ZRError error;
    EXPECT_FALSE(ZRZIPArchive::decompressFile(zip, destination, &error));
    EXPECT_EQ(error.code(), ZRZIPArchiveErrorCannotMoveIntoPlace);
    EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("Files")))
        << error.localizedDescription().toStdString();
    EXPECT_EQ(treeAt(destination), before);
}

TEST(ZRZIPArchive, DoesNotMergeThroughALinkInTheDestination)
{
    const QString destination = homePath(QStringLiteral("Library"));
    QDir().mkpath(homePath(QStringLiteral("elsewhere")));
    QDir().mkpath(destination);
    ASSERT_EQ(::symlink(QFile::encodeName(homePath(QStringLiteral("elsewhere"))).constData(),
                  QFile::encodeName(destination + QStringLiteral("/Files")).constData()),
        0);
    const QString zip = writeRawZip({{"Files/paper.pdf", "paper"}});
    ZRError error;
    EXPECT_FALSE(ZRZIPArchive::decompressFile(zip, destination, &error));
    EXPECT_EQ(error.code(), ZRZIPArchiveErrorCannotMoveIntoPlace);
    EXPECT_TRUE(QDir(homePath(QStringLiteral("elsewhere"))).isEmpty());
}

TEST(ZRZIPArchive, ReportsWhatWentWrong)
{
    writeFile(homePath(QStringLiteral("not-a-zip.zip")), "just text, no archive");
    writeFile(homePath(QStringLiteral("a-file")), "x");
    const QString damaged = homePath(QStringLiteral("damaged.zip"));
    // Mode and flags have to be spelled out here to reach badChecksum, the last field of the
    // entry.
    writeFile(damaged, rawZip({{"paper.pdf", "%PDF-1.4 contents", regularMode, 0, true}}));
    const QString encrypted = homePath(QStringLiteral("encrypted.zip"));
    // Only the flag says that this entry is encrypted; its data is plain text. The refusal
    // therefore has to come from reading the flag.
    writeFile(encrypted, rawZip({{"secret.txt", "scrambled", regularMode, 1}}));
    const QString good = homePath(QStringLiteral("good.zip"));
    writeFile(good, rawZip({{"paper.pdf", "%PDF"}}));
    const struct {
        const char* label;
        QString zip;
        QString folder;
        qint64 code;
        // What the message has to mention: the archive, the entry or the destination at fault.
        const char* named;
    } cases[] = {
        {"no archive", QString(), homePath(QStringLiteral("out")), ZRZIPArchiveErrorMissingArgument, ""},
        {"no folder", good, QString(), ZRZIPArchiveErrorMissingArgument, "good.zip"},
        {"missing archive", homePath(QStringLiteral("missing.zip")), homePath(QStringLiteral("out")),
            ZRZIPArchiveErrorCannotOpenArchive, "missing.zip"},
        {"not an archive", homePath(QStringLiteral("not-a-zip.zip")), homePath(QStringLiteral("out")),
            ZRZIPArchiveErrorCannotOpenArchive, "not-a-zip.zip"},
        {"checksum mismatch", damaged, homePath(QStringLiteral("out")), ZRZIPArchiveErrorDamagedArchive, "paper.pdf"},
        {"encrypted entry", encrypted, homePath(QStringLiteral("out")), ZRZIPArchiveErrorUnsupportedEntry, "secret.txt"},
        {"destination is a file", good, homePath(QStringLiteral("a-file")), ZRZIPArchiveErrorCannotWrite, "a-file"},
    };
    for (const auto& c : cases) {
        ZRError error;
        EXPECT_FALSE(ZRZIPArchive::decompressFile(c.zip, c.folder, &error)) << c.label;
        EXPECT_EQ(error.domain(), ZRZIPArchiveErrorDomain) << c.label;
        EXPECT_EQ(error.code(), c.code) << c.label << ": " << error.debugDescription().toStdString();
        EXPECT_TRUE(error.localizedDescription().contains(QString::fromUtf8(c.named)))
            << c.label << ": " << error.localizedDescription().toStdString();
        // Five of the cases share this destination, so a folder left by one would also spoil the
        // check for those after it.
        EXPECT_FALSE(QFileInfo::exists(homePath(QStringLiteral("out")))) << c.label;
    }
}

// --- Against the archivers of the system ---

// An archive whose `count` entries all point at one deflated megabyte of
// zeros: a few kilobytes that extract to `count` megabytes.
QByteArray overlappingZip(int count)
{
    const QByteArray zeros(1 << 20, '\0');
    // Level 9 squeezes the megabyte of zeros into very little, which gives the archive its high
    // ratio.
    const QByteArray zlib = qCompress(zeros, 9); // a length, a zlib header, deflate data, a checksum
    // The length takes 4 bytes, the zlib header 2 and the closing checksum 4. Starting at 4 + 2 =
    // 6 and leaving out 6 + 4 = 10 bytes in all keeps the bare deflate data, which is what a ZIP
    // entry holds.
    const QByteArray deflated = zlib.mid(6, zlib.size() - 10);
    // ZIP checksums cover the extracted bytes, not the compressed ones.
    const quint32 crc = crc32Of(zeros);
    QByteArray archive;
    put32(&archive, 0x04034b50);
    put16(&archive, 20);
    put16(&archive, 0);
    // Method 8 is deflate.
    put16(&archive, 8);
    // One 32-bit zero stands for two 16-bit fields, time and date. The directory records and the
    // closing record use the same shortcut.
    put32(&archive, 0);
    put32(&archive, crc);
    put32(&archive, quint32(deflated.size()));
    put32(&archive, quint32(zeros.size()));
    put16(&archive, 4);
    put16(&archive, 0);
    archive.append("zero").append(deflated);
    QByteArray directory;
    for (int i = 0; i < count; ++i) {
        put32(&directory, 0x02014b50);
        put16(&directory, (3u << 8) | 20u);
        put16(&directory, 20);
        put16(&directory, 0);
        put16(&directory, 8);
        put32(&directory, 0);
        put32(&directory, crc);
        put32(&directory, quint32(deflated.size()));
        put32(&directory, quint32(zeros.size()));
        // The length of the names made below, which have four digits each.
        put16(&directory, 4);
        // This zero covers the extra field and comment lengths, the next one the disk number and
        // the internal attributes.
        put32(&directory, 0);
        put32(&directory, 0);
        put32(&directory, regularMode << 16);
        put32(&directory, 0); // every entry at the one local header
        // The names run 1000, 1001 and on, and have to keep to four digits, so count may not
        // exceed 9000. They differ from the "zero" in the local header.
        directory.append(QByteArray::number(1000 + i));
    }
    const quint32 directoryOffset = quint32(archive.size());
    archive.append(directory);
    put32(&archive, 0x06054b50);
    put32(&archive, 0);
    put16(&archive, quint32(count));
    put16(&archive, quint32(count));
    put32(&archive, quint32(directory.size()));
    put32(&archive, directoryOffset);
    put16(&archive, 0);
    return archive;
}

// Extraction is refused before anything is written: neither a half-written
// file nor the staging folder is left, and a folder made for the call goes.
TEST(ZRZIPArchive, ArchivesThatExtractPastTheLimitsAreRefused)
{
    const QString bomb = homePath(QStringLiteral("bomb.zip"));
    // 64 entries promise 64 megabytes from an archive of a few kilobytes. One such entry alone
    // stays within the default ratio, as the next test shows, so it is the sharing that takes this
    // archive past it.
    writeFile(bomb, overlappingZip(64));
    const QString zeros = homePath(QStringLiteral("zeros.zip"));
    writeFile(zeros, overlappingZip(1));
    // The content adds up to 1600 bytes, one more than the 1599 that its case allows. The ratio
    // case does the opposite: its total limit of 1 << 30 leaves ample room, so only the ratio of
    // 10 can refuse it.
    const QString big = writeRawZip({{"a.bin", QByteArray(800, 'a')}, {"b.bin", QByteArray(800, 'b')}});
    const struct {
        const char* label;
        QString zip;
        // First the most bytes that may come out in total, then the most per byte of the archive.
        ZRZIPExtractionLimits limits;
        const char* reason;
    } cases[] = {
        {"entries sharing their data, default limits", bomb, {}, "per byte of the archive"},
        {"past the total size", big, {1599, ZRZIPExtractionLimits::defaultMaximumRatio}, "At most 1599 bytes"},
        {"past a lower ratio", zeros, {1 << 30, 10}, "At most 10 bytes"},
    };
    const QString existing = homePath(QStringLiteral("Library/Inbox"));
    writeFile(existing + QStringLiteral("/keep.txt"), "kept");
    for (const auto& c : cases) {
        for (const QString& destination : {existing, homePath(QStringLiteral("Library/New"))}) {
            const auto before = treeAt(homePath(QStringLiteral("Library")));
            ZRError error;
            EXPECT_FALSE(ZRZIPArchive::decompressFile(c.zip, destination, &error, c.limits)) << c.label;
            EXPECT_EQ(error.code(), ZRZIPArchiveErrorTooLarge)
                << c.label << ": " << error.debugDescription().toStdString();
            // The description names the archive and the failure reason names the limit, so the two
            // texts are checked separately.
            EXPECT_TRUE(error.localizedDescription().contains(QFileInfo(c.zip).fileName())) << c.label;
            EXPECT_TRUE(error.localizedFailureReason().contains(QLatin1String(c.reason)))
                << c.label << ": " << error.debugDescription().toStdString();
            EXPECT_EQ(treeAt(homePath(QStringLiteral("Library"))), before) << c.label;
        }
    }
}

TEST(ZRZIPArchive, ArchivesWithinTheLimitsExtract)
{
    const QString zip = writeRawZip({{"a.bin", QByteArray(800, 'a')}, {"b.bin", QByteArray(800, 'b')}});
    ZRError error;
    // Both limits are met but not passed. 800 + 800 is exactly 1600, so the total is inclusive,
    // and a ratio of 1 suffices because stored data plus headers make the archive larger than its
    // content.
    ASSERT_TRUE(ZRZIPArchive::decompressFile(zip, homePath(QStringLiteral("out")), &error, {1600, 1}))
        << error.debugDescription().toStdString();
    EXPECT_EQ(treeAt(homePath(QStringLiteral("out"))).size(), 2);
    // Honest deflate stays far below the default ratio, even for zeros.
    const QString zeros = homePath(QStringLiteral("zeros.zip"));
    writeFile(zeros, overlappingZip(1));
    ASSERT_TRUE(ZRZIPArchive::decompressFile(zeros, homePath(QStringLiteral("zeros")), &error))
        << error.debugDescription().toStdString();
    // The file carries the name from the directory, "1000", not the "zero" of the local header.
    EXPECT_EQ(QFileInfo(homePath(QStringLiteral("zeros/1000"))).size(), 1 << 20);
}

TEST(ZIPInterchange, OurArchiveListsAndExtractsWithUnzip)
{
    const QString unzip = toolPath("unzip");
    if (unzip.isEmpty())
        GTEST_SKIP() << "unzip is not installed";
    const QString package = makePackage();
    const QString zip = homePath(QStringLiteral("package.zip"));
    ASSERT_TRUE(ZRZIPCompressor().compressFileAtPath(package, zip));

    // With -t unzip checks every entry against its checksum and extracts nothing.
    const ToolResult test = runTool(unzip, {QStringLiteral("-t"), zip}, zr::test::testHomePath());
    EXPECT_EQ(test.exitCode, 0) << test.output.constData();
    // With -Z1 it prints just the names, one to a line, so the output can be split without parsing
    // a table.
    const ToolResult listing = runTool(unzip, {QStringLiteral("-Z1"), zip}, zr::test::testHomePath());
    ASSERT_EQ(listing.exitCode, 0);
    // The output ends with a line break, which would otherwise add an empty name. Sorting both
    // lists keeps the order of entries in the archive out of the comparison.
    QStringList names = QString::fromUtf8(listing.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    names.sort();
    QStringList expected = filesAt(package).keys();
    expected.sort();
    EXPECT_EQ(names, expected);

    const QString extracted = homePath(QStringLiteral("by-unzip"));
    const ToolResult extraction
        = runTool(unzip, {QStringLiteral("-q"), zip, QStringLiteral("-d"), extracted}, zr::test::testHomePath());
    ASSERT_EQ(extraction.exitCode, 0);
    EXPECT_EQ(filesAt(extracted), filesAt(package));
}

TEST(ZIPInterchange, AnArchiveOfZipExtractsWithOurs)
{
    const QString zipTool = toolPath("zip");
    if (zipTool.isEmpty())
        GTEST_SKIP() << "zip is not installed";
    const QString package = makePackage();
    // The target is relative to the package, so the link still holds after extraction into another
    // folder.
    ASSERT_EQ(::symlink("Contents/Resources/paper.pdf",
                  QFile::encodeName(package + QStringLiteral("/latest.pdf")).constData()),
        0);
    // Lies outside the package, so that zip does not come across its own output while it walks
    // ".". Running it inside the package makes the names relative to it.
    const QString zip = homePath(QStringLiteral("by-zip.zip"));
    // -y stores the link as a link.
    const ToolResult made = runTool(
        zipTool, {QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-y"), zip, QStringLiteral(".")}, package);
    ASSERT_EQ(made.exitCode, 0) << made.output.constData();

    const QString extracted = homePath(QStringLiteral("by-us"));
    ZRError error;
    ASSERT_TRUE(ZRZIPArchive::decompressFile(zip, extracted, &error)) << error.debugDescription().toStdString();
    EXPECT_EQ(treeAt(extracted), treeAt(package)) << "zip stores folders, so the empty one comes back too";
    EXPECT_TRUE(QFileInfo(extracted + QStringLiteral("/latest.pdf")).isSymLink());
}

} // namespace
