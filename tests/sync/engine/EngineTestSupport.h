/*
 * Builds a small world for the engine tests: a library A attached to the engine, a library B
 * standing for another computer, and a plain folder as the remote. Changes made in B are closed
 * into revisions, turned into zipped patches and put into the remote folder, from where the engine
 * can fetch them through a transport. The free functions write and read files, build and list ZIP
 * archives byte by byte and query databases, so that results can be checked without the engine's
 * own code. The local library root is shared by the whole process, so the fixture sets it before
 * making the engine and resets it last.
 */
#pragma once

#include "ZRFoundation/foundation/ZRZIPCompressor.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/sync/engine/ZRRemoteLibraryManager.h"
#include "ZRFoundation/sync/engine/ZRRevisionStore.h"
#include "ZRFoundation/sync/transports/ZRSharedLibraryFileAccessController.h"
#include "platform/operations/ZRManualClock.h"
#include "tests/storage/LibraryStoreTestSupport.h"
#include "tests/support/TestSupport.h"

#include "mergeloom/DBPatch.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <zlib.h>

#include <atomic>
#include <thread>

namespace zr::test::engine {

using zr::test::storage::TestLibraryStore;

// Upper case without braces, 36 characters. The tests use it for revision IDs and for the uuid of
// a publication alike.
inline QString newRevisionID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Runs the work on a thread of its own and waits for it: the blocking forms
// of the transports refuse the main thread.
template <class Work> void offMainThread(Work work)
{
    // The join makes captures by reference sound: the work has ended before the caller's variables
    // are read or go out of scope. An exception leaving the work would end the process.
    std::thread thread(work);
    thread.join();
}

// Makes missing parent folders and replaces an existing file. A failed assertion returns from this
// function only; the calling test goes on with a failure recorded.
inline void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A file that can't be opened gives empty bytes, just as an empty file does.
inline QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A ZIP archive of stored entries with exactly the names given (any name, so
// hostile ones too), as another program could write it.
inline QByteArray storedZip(const QList<std::pair<QByteArray, QByteArray>>& entries)
{
    // The entries go to one buffer and their directory records to another. The directory must
    // follow all entries and needs their offsets, so it is appended once the loop is done.
    QByteArray out;
    QByteArray directory;
    // ZIP numbers are little-endian: 0x0314 is written as the bytes 14 03.
    const auto u16 = [](QByteArray& to, quint16 value) {
        to.append(char(value & 0xff));
        to.append(char(value >> 8));
    };
    const auto u32 = [](QByteArray& to, quint32 value) {
        for (int shift = 0; shift < 32; shift += 8)
            to.append(char((value >> shift) & 0xff));
    };
    for (const auto& [name, data] : entries) {
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
        // Taken before the header is appended, so it points at the header's first byte. With a
        // first entry "a" holding "bc", the second starts at 30 + 1 + 2 = 33.
        const quint32 offset = quint32(out.size());
        u32(out, 0x04034b50);
        // Version 2.0 to extract, no flags, method 0 (stored), time zero and the date 0x21, which
        // is 1 January 1980, the first that the format can hold.
        u16(out, 20), u16(out, 0), u16(out, 0), u16(out, 0), u16(out, 0x21);
        // Stored data isn't compressed, so the compressed and the plain size are the same number.
        u32(out, crc), u32(out, quint32(data.size())), u32(out, quint32(data.size()));
        u16(out, quint16(name.size())), u16(out, 0);
        out.append(name).append(data);
        u32(directory, 0x02014b50);
        // The high byte 3 names Unix as the maker, which tells readers to take the mode from the
        // upper half of the external attributes.
        u16(directory, 0x0314), u16(directory, 20), u16(directory, 0), u16(directory, 0), u16(directory, 0);
        u16(directory, 0x21);
        u32(directory, crc), u32(directory, quint32(data.size())), u32(directory, quint32(data.size()));
        u16(directory, quint16(name.size())), u16(directory, 0), u16(directory, 0), u16(directory, 0);
        // The shift puts the Unix mode of a regular file, 0644, into the upper 16 bits. The offset
        // leads back to the entry's local header.
        u16(directory, 0), u32(directory, 0100644u << 16), u32(directory, offset);
        directory.append(name);
    }
    const quint32 directoryOffset = quint32(out.size());
    out.append(directory);
    u32(out, 0x06054b50);
    // Disk numbers are zero for an archive in one piece. The number of entries is written twice,
    // for this disk and in total, in 16 bits each.
    u16(out, 0), u16(out, 0), u16(out, quint16(entries.size())), u16(out, quint16(entries.size()));
    u32(out, quint32(directory.size())), u32(out, directoryOffset), u16(out, 0);
    return out;
}

// The names of the entries of an archive, through SQLite-free reading of its
// central directory (enough for the archives the tests make and check).
inline QStringList zipEntryNames(const QByteArray& zip)
{
    QStringList names;
    // The end record is searched from the back, as it closes the archive. Its fixed part is 22
    // bytes long, and a shorter rest counts as no archive.
    const qsizetype end = zip.lastIndexOf(QByteArray::fromHex("504b0506"));
    if (end < 0 || end + 22 > zip.size())
        return {QStringLiteral("<not a zip>")};
    const auto u16 = [&](qsizetype at) { return quint16(uchar(zip[at]) | (uchar(zip[at + 1]) << 8)); };
    const auto u32 = [&](qsizetype at) { return quint32(u16(at)) | (quint32(u16(at + 2)) << 16); };
    qsizetype at = u32(end + 16);
    // Stops at the number of entries the end record gives, or earlier when a 46-byte record no
    // longer fits, so a cut directory yields fewer names.
    for (int index = 0; index < u16(end + 10) && at + 46 <= zip.size(); ++index) {
        const int nameLength = u16(at + 28);
        names.append(QString::fromUtf8(zip.mid(at + 46, nameLength)));
        // The name, the extra field and the comment follow the fixed part and vary in length. A
        // 36-character ID without the other two moves on by 46 + 36 = 82 bytes.
        at += 46 + nameLength + u16(at + 30) + u16(at + 32);
    }
    return names;
}

// A one-column query on a database file, as texts.
inline QStringList columnOf(const QString& path, const QString& sql)
{
    // A file that can't be opened gives an empty list, as a query without rows does, while SQL
    // that doesn't compile gives "<query failed>". Opening read-only also keeps a missing file
    // from being created.
    QStringList values;
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(handle, sql.toUtf8().constData(), -1, &statement, nullptr) == SQLITE_OK)
            while (sqlite3_step(statement) == SQLITE_ROW)
                values.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))));
        else
            values.append(QStringLiteral("<query failed>"));
        // The statement must go before the connection, which can't be closed while one is open.
        // After a failed prepare the pointer is null and this does nothing.
        sqlite3_finalize(statement);
    }
    // Also needed after a failed open, since SQLite usually hands out a handle even then.
    sqlite3_close(handle);
    return values;
}

// A transport over a folder that behaves as the shared folder does, with the
// policy of other transports when asked: a paired computer's (every pending
// patch is sent), a reading path of its own, sends that fail.
class ForwardingController final : public ZRSymmetricFileAccessController {
public:
    // The constructor is private, so std::make_shared can't be used and this is the way to get a
    // controller. It always has its inner transport by the time a caller sees it.
    static std::shared_ptr<ForwardingController> make(const QString& folder)
    {
        auto controller = std::shared_ptr<ForwardingController>(new ForwardingController());
        controller->m_inner = ZRSharedLibraryFileAccessController::create(folder, QStringLiteral("Inner"));
        return controller;
    }
    // The tests set these members directly. Left alone, they make the controller forward
    // everything and read from "/".
    bool peer = false;
    std::optional<QString> readingPath;
    // Holds bare file names. A send is matched by the last part of its remote path, so a name
    // fails in whichever folder it is sent to.
    QSet<QString> failingSends;
    // Atomic because sends may run on another thread than the one reading the count, as with
    // offMainThread.
    std::atomic<int> sends{0};

    QString identifier() const override { return QStringLiteral("Forwarding"); }
    QString remoteLibraryPath() const override { return QStringLiteral("/"); }
    QString remoteLibraryPathForReading() const override { return readingPath.value_or(QStringLiteral("/")); }
    bool shouldUploadPatchesFromOtherDevices() const override { return peer; }
    void loadMetadataForRemoteFilePath(const QString& path, ZRMetadataCompletion completion) override
    {
        m_inner->loadMetadataForRemoteFilePath(path, std::move(completion));
    }
    using ZRFileAccessController::sendFileAtPath;
    void sendFileAtPath(const QString& localPath, const QString& remotePath, ZRFileAccessOptions options,
        ZRMetadataCompletion completion, ZRProgressCallback progress) override
    {
        // Counted before the refusal, so the number is that of attempts, not of files that
        // arrived.
        ++sends;
        if (failingSends.contains(QFileInfo(remotePath).fileName())) {
            // The completion runs at once, on the calling thread, and the inner transport never
            // hears of the send, so nothing reaches the folder.
            completion(std::nullopt, ZRError(QStringLiteral("Test"), 500, QStringLiteral("refused")));
            return;
        }
        m_inner->sendFileAtPath(localPath, remotePath, options, std::move(completion), std::move(progress));
    }
    void deleteFileAtRemotePath(const QString& remotePath, ZRDeleteCompletion completion) override
    {
        m_inner->deleteFileAtRemotePath(remotePath, std::move(completion));
    }
    using ZRFileAccessController::createRemoteDirectoryAtPath;
    void createRemoteDirectoryAtPath(const QString& remotePath, ZRMetadataCompletion completion) override
    {
        m_inner->createRemoteDirectoryAtPath(remotePath, std::move(completion));
    }
    using ZRFileAccessController::loadFileAtRemotePath;
    void loadFileAtRemotePath(const QString& remotePath, const QString& revision, const QString& localPath,
        ZRFileAccessOptions options, ZRMetadataCompletion completion, ZRProgressCallback progress) override
    {
        m_inner->loadFileAtRemotePath(
            remotePath, revision, localPath, options, std::move(completion), std::move(progress));
    }

private:
    ForwardingController() = default;
    std::shared_ptr<ZRSharedLibraryFileAccessController> m_inner;
};

// An engine over library A, a second library B on "another computer" whose
// revisions become patches, and a remote folder reached through the shared
// folder's transport (or the forwarding one).
class EngineFixture : public ::testing::Test {
protected:
    // The order matters: the root must be in place before the engine is made, and both libraries
    // must be open before A is attached.
    void SetUp() override
    {
        // The engine's own records live in the local library root: one of
        // this test's.
        ZRLibraryLocations::setLocalLibraryRootDirectory(QStringLiteral("Tomely3/Library_Data/HOST__ENGINE"));
        clock = std::make_shared<ZRManualClock>();
        engine = ZRRemoteLibraryManager::make(clock);
        ASSERT_TRUE(engine);
        // Stops the test if the engine's records would lie outside the test's home, where they
        // could mix with those of a real library.
        ASSERT_TRUE(engine->appliedRevisionStore()->filePath().startsWith(zr::test::testHomePath()));
        a = zr::test::storage::openedLibrary(
            zr::test::storage::libraryFolder(QStringLiteral("HOST__DEVICE-A/A.tomely3")));
        b = zr::test::storage::openedLibrary(
            zr::test::storage::libraryFolder(QStringLiteral("HOST__DEVICE-B/B.tomely3")));
        ASSERT_TRUE(a && b);
        // B can play the other computer only if its ID differs from A's; the two device folders
        // are there for that.
        ASSERT_NE(a->localID(), b->localID());
        // Only A is attached. What B holds gets to the engine through the patches that a test puts
        // on the remote.
        engine->setLibraryStoreCoordinator(a);
        remoteFolder = zr::test::homePath(QStringLiteral("Remote"));
        ASSERT_TRUE(QDir().mkpath(remoteFolder));
        remote = ZRSharedLibraryFileAccessController::create(remoteFolder, QStringLiteral("Remote"));
        // The remote's record of revisions gets a file in the test's home as well, so nothing
        // carries over from other runs.
        remote->setRevisionStore(
            std::make_shared<ZRRevisionStore>(zr::test::homePath(QStringLiteral("uploaded.plist"))));
    }
    // Undoes the set-up in reverse: the engine lets go of A before A's database closes, and the
    // root is reset last.
    void TearDown() override
    {
        engine->setLibraryStoreCoordinator(nullptr);
        a->closeDatabase();
        b->closeDatabase();
        ZRLibraryLocations::setLocalLibraryRootDirectory({});
    }

    // Values are bound, not pasted into the SQL, so a title may hold quotes. The fresh uuid lets
    // the same title be added more than once.
    static void addPublication(TestLibraryStore& library, const QString& title)
    {
        ASSERT_TRUE(library.executeSQL(
            QStringLiteral("INSERT INTO Publication (uuid, title) VALUES (?, ?)"), {newRevisionID(), title}));
    }
    // Closes B's current revision (after a change) and answers its id.
    QString closeRevisionOfB(const QString& title)
    {
        addPublication(*b, title);
        // Read between the change and the refresh. Afterwards the current revision is a different
        // one, without this publication.
        const QString revision = b->currentRevisionID();
        b->refreshRevisionID(true, true);
        return revision;
    }
    // The zipped patch of one of B's revisions, as the remote holds it.
    QByteArray patchArchiveOfB(const QString& revision)
    {
        // The folder is left in place, so a test can still take the unzipped database from it
        // after the call.
        const QString folder = zr::test::homePath(QStringLiteral("made/%1.zip-tmp").arg(revision));
        QDir().mkpath(folder);
        const QString database = QDir(folder).filePath(revision);
        // The patch is cut from B's open database and limited to the one revision. EXPECT is used
        // here because ASSERT can't be used in a function that returns a value.
        EXPECT_TRUE(trigger::DBPatch(
            b->db()->databaseHandle(), QFile::encodeName(database).toStdString(), {revision.toStdString()})
                        .create());
        const QString zip = folder + QStringLiteral(".zip");
        EXPECT_TRUE(ZRZIPCompressor().compressFileAtPath(folder, zip));
        return readBytes(zip);
    }
    void putOnRemote(const QString& relative, const QByteArray& bytes)
    {
        writeBytes(QDir(remoteFolder).filePath(relative), bytes);
    }
    // Hidden files are listed too, so leftovers with a leading dot show up. The names are sorted,
    // and a missing folder gives an empty list.
    QStringList remoteNames(const QString& folder) const
    {
        QStringList names = QDir(QDir(remoteFolder).filePath(folder)).entryList(QDir::Files | QDir::Hidden);
        names.sort();
        return names;
    }

    std::shared_ptr<ZRManualClock> clock;
    std::shared_ptr<ZRRemoteLibraryManager> engine;
    std::shared_ptr<TestLibraryStore> a;
    std::shared_ptr<TestLibraryStore> b;
    QString remoteFolder;
    std::shared_ptr<ZRSharedLibraryFileAccessController> remote;
};

} // namespace zr::test::engine
