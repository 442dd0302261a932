#pragma once

#include "ZRFoundation/foundation/ZRZIPAccess.h"
#include "platform/core/ZRError.h"

#include <QHash>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

inline const QString ZRZIPArchiveErrorDomain = QStringLiteral("ZRZIPArchiveErrorDomain");

// Codes of ZRZIPArchiveErrorDomain. Every error names the archive, and the
// entry when one is to blame.
enum ZRZIPArchiveErrorCode : qint64 {
    // The archive path or the destination folder was not given.
    ZRZIPArchiveErrorMissingArgument = 1,
    // The file is missing, unreadable or not a ZIP archive.
    ZRZIPArchiveErrorCannotOpenArchive = 2,
    // An entry cannot be read or fails its checksum.
    ZRZIPArchiveErrorDamagedArchive = 3,
    // An entry would land outside the destination folder: an absolute name, a
    // ".." component, or a symbolic link that leads outside.
    ZRZIPArchiveErrorUnsafeEntry = 4,
    // An entry is encrypted.
    ZRZIPArchiveErrorUnsupportedEntry = 5,
    // The destination folder or an extracted item cannot be written.
    ZRZIPArchiveErrorCannotWrite = 6,
    // A named entry is not in the archive (for readers of single entries).
    ZRZIPArchiveErrorEntryNotFound = 7,
    // The extracted items cannot be moved into the destination folder, for
    // example because a file is where the archive has a folder.
    ZRZIPArchiveErrorCannotMoveIntoPlace = 8,
    // The entries would extract to more than the limits allow (in total, or
    // per byte of the archive).
    ZRZIPArchiveErrorTooLarge = 9,
};

// How much an extraction may write. Deflate expands at most about 1,032 times,
// so only an archive whose entries share their compressed data (a "ZIP bomb")
// passes the default ratio.
struct ZRZIPExtractionLimits {
    static constexpr qint64 defaultMaximumTotalSize = qint64(32) << 30;
    static constexpr qint64 defaultMaximumRatio = 1100;

    // The most bytes the extracted files may hold together.
    qint64 maximumTotalSize = defaultMaximumTotalSize;
    // The most bytes the extracted files may hold per byte of the archive file.
    qint64 maximumRatio = defaultMaximumRatio;
};

// Reads ZIP archives: whole (decompressFile), or member by member in process
// through the archive-access interface, as the unpacking readers do.
class ZRZIPArchive : public ZRZIPAccess {
public:
    // A reader of single members of the archive at `zipPath`. The first read
    // opens the archive and lists its members; later reads find theirs in that
    // list, one read at a time. A member is read only when its path stays
    // inside the archive, it is a plain unencrypted file, and it declares no
    // more than the limits allow; its checksum is verified.
    explicit ZRZIPArchive(const QString& zipPath, const ZRZIPExtractionLimits& limits = {});
    ~ZRZIPArchive() override;
    ZRZIPArchive(const ZRZIPArchive&) = delete;
    ZRZIPArchive& operator=(const ZRZIPArchive&) = delete;

    // The member's bytes; empty data and the reason when it cannot be read.
    QByteArray dataForFileAtPath(const QString& memberPath, ZRError* error = nullptr) const;
    // The member's bytes when it declares no more than `maximumSize` of them;
    // a member declaring more is refused (ZRZIPArchiveErrorTooLarge) before
    // any of it is inflated. Inflating stops at the declared size, so a
    // member whose data would inflate to more is refused there as damaged:
    // no read inflates more than `maximumSize` bytes.
    QByteArray dataForFileAtPath(const QString& memberPath, qint64 maximumSize, ZRError* error) const;
    // The bytes the reads of members have inflated so far, all reads together.
    qint64 inflatedByteCount() const { return m_inflated; }
    void decompressFileFromZIPArchive(const QString& memberPath, const DataCompletion& completion) override;
    // Writes the member to a new file at `destinationPath` (an existing one is
    // left alone and refused). When it answers YES the file and its name in
    // its folder are on the disk, so a record naming the file may commit.
    bool decompressFileFromZIPArchive(const QString& memberPath, const QString& destinationPath,
        ZRError* error = nullptr) override;
    // Writes the member to a new file as decompressFileFromZIPArchive does but
    // does not wait for the disk: the caller makes the file and its name
    // durable (zr::syncFilesAndFoldersToDisk, which flushes many files at
    // little more than the cost of one) before a record naming it commits.
    // With `md5`, the MD5 digest of the bytes written comes back there, taken
    // as they pass, so the new file need not be read again for it.
    bool writeMemberToNewFile(
        const QString& memberPath, const QString& destinationPath, ZRError* error = nullptr, QString* md5 = nullptr);
    // Later reads fail.
    void close() override;
    // The names of the archive's entries in archive order, each once (folders
    // end in "/"); empty, with the reason in `error`, when the archive cannot
    // be read. Names are as stored: callers check them before using one as a
    // path (zr::isSafeArchiveMemberPath).
    QStringList fileNames(ZRError* error = nullptr) const;

    // Checks the entries of the archive at `zipPath` as decompressFile does
    // before it writes anything (names and links that stay inside, nothing
    // encrypted, declared sizes within `limits`), without extracting them.
    static bool checkFile(const QString& zipPath, ZRError* error = nullptr, const ZRZIPExtractionLimits& limits = {});

    // Extracts every entry of the archive at `zipPath` into `folder` (created
    // when missing). Entries are checked first and written to a hidden
    // temporary folder inside `folder`; only when all of them are extracted are
    // they moved into place, merging into folders that exist and replacing
    // files of the same name. On failure the destination keeps its previous
    // contents (a folder created for the call is removed again) and `error`
    // says what went wrong. A symbolic link of the archive is recreated when
    // it leads to an item of the extracted tree, and refused (the whole
    // extraction with it) when it leads outside or nowhere. An archive whose
    // entries declare more than `limits` allow is refused before anything is
    // written; no entry extracts to more than it declares.
    static bool decompressFile(const QString& zipPath, const QString& folder, ZRError* error = nullptr,
        const ZRZIPExtractionLimits& limits = {});

private:
    // Where a member's entry is in the archive's directory.
    struct MemberPosition {
        quint64 directoryOffset = 0;
        quint64 fileNumber = 0;
    };
    // Streams the member's bytes to `sink` (false from it stops with an error)
    // when it declares no more than `maximumSize` of them.
    bool readMember(const QString& memberPath, qint64 maximumSize,
        const std::function<bool(const char* bytes, qint64 size)>& sink, ZRError* error) const;
    // Opens the archive and lists its members, once; under m_readLock.
    bool openForReading(ZRError* error) const;

    const QString m_path;
    const ZRZIPExtractionLimits m_limits;
    std::atomic<bool> m_closed = false;
    mutable std::mutex m_readLock;
    mutable std::shared_ptr<void> m_archive;
    // The first entry of each name.
    mutable QHash<QString, MemberPosition> m_members;
    mutable QStringList m_memberOrder;
    // The size of the archive file when it was opened, for the ratio limit.
    mutable qint64 m_archiveSize = 0;
    mutable std::atomic<qint64> m_inflated = 0;
};
