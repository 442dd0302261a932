#pragma once

#include "ZRFoundation/storage/library/ZRFileMetadataConsistencyReport.h"
#include "platform/core/ZRError.h"

#include <QString>

#include <QList>
#include <QStringList>

#include <functional>
#include <memory>

class ZRPDF;
class ZRPublication;

// Verification of the library on the user's request: the library database
// file is rebuilt by a round-trip dump through the sqlite3 tool, put in place
// of the old file and opened through the default library store coordinator.
//
// The rebuilt file takes the library's place only when it passes SQLite's
// integrity check and holds, in every table, at least the rows the current
// file still yields; the swap is one rename, so whenever anything fails the
// library file stays as it was. The host closes the library before asking
// for a verification: an open library is not touched.
//
// Used only through class operations; keeps no state between calls except
// the failure hook and the dump's time limit. Everything runs on the caller's
// thread and blocks until done.
class ZRLibraryVerificationService {
public:
    // The fraction done of the current phase, 0 to 1.
    using ProgressHandler = std::function<void(float fraction)>;
    // The name of the phase now running.
    using StatusHandler = std::function<void(const QString& status)>;

    static constexpr double defaultRoundTripDumpTimeout = 120.0;

    ZRLibraryVerificationService() = delete;

    // Rebuilds and reopens the library database. Both handlers are required
    // (ZRInvalidArgumentException otherwise); they are called on the caller's
    // thread. Failure shows only in the status texts ("Database repair
    // failed", "Repaired database could not be moved") and in
    // verificationDidFail(), which runs on the main thread while the caller
    // waits. A dump that runs out of time leaves the file as it is, which is
    // then opened.
    static void verifyWithProgressUpdatedHandler(
        const ProgressHandler& progressHandler, const StatusHandler& statusHandler);

    // The failure hook: runs the handler the host installed (nothing without
    // one). The verification calls it on the main thread.
    static void verificationDidFail();
    // Installs the handler (an empty one removes it); process-wide.
    static void setVerificationDidFailHandler(std::function<void()> handler);

    // Whether the rebuilt file may replace the library file: it passes the
    // integrity check and holds every table the library file still yields,
    // each with at least as many rows. NO, with the reason, when either file
    // cannot be read.
    static bool rebuiltDatabaseCanReplaceDatabase(
        const QString& databasePath, const QString& rebuiltPath, QString* reason = nullptr);
    // Puts a copy of the rebuilt file in place of the library file with one
    // rename; the library's write-ahead log, rollback journal and
    // shared-memory index, which described the old file and would be applied
    // to the new one, are removed. On failure the library file and its
    // companions are as they were. The rebuilt file is removed only on
    // success.
    static bool replaceDatabase(const QString& databasePath, const QString& rebuiltPath, ZRError* error = nullptr);

    // The time limit of the round-trip dump in seconds (120 unless changed).
    static double roundTripDumpTimeout();
    static void setRoundTripDumpTimeout(double seconds);

    // --- The records (defined beside the publications controller they drive)

    // What the verification checks once the library is open again: each
    // publication's collection string, stored count of works, order numbers
    // of its people (a link whose person is gone is deleted), derived strings
    // and duplicate mark; the containers' and authors' counts; each file's
    // checksums; then the missing marks.
    static void verifyRecords(const ProgressHandler& progressHandler, const StatusHandler& statusHandler);
    // Clears the mark of each file marked missing that is at its place
    // again. The handler is required (ZRInvalidArgumentException otherwise).
    static void verifyMissingStatusWithProgressUpdateHandler(const ProgressHandler& progressHandler);
    // Matches every file of the library folder of a supported type to its
    // records: a file several records name is kept by the first of them (by
    // identifier), the others lose their paths; a file no record names is
    // attached again to a record whose file is gone (by MD5, fingerprint, then
    // DOI) or to a publication of its DOI without files. Handlers optional.
    static ZRFileMetadataConsistencyReport repairFileMetadataWithProgressUpdateHandler(
        const ProgressHandler& progressHandler = {}, const StatusHandler& statusHandler = {});
    // Moves every collection whose parent is gone under the collections
    // divider. Handler optional.
    static void repairMissingCollectionsWithStatusUpdateHandler(const StatusHandler& statusHandler = {});

    using FileNode = ZRFileMetadataConsistencyReport::FileNode;
    using FilesByPath = ZRFileMetadataConsistencyReport::FilesByPath;
    // The steps of the file repair for one file and for one orphaned file.
    static void verifyMissingStatusForNode(const FileNode& node, FilesByPath& recoveredFilesMatchingMultiplePDFs,
        QStringList& pdfUUIDsToBeDeleted, QList<FileNode>& orphanedFiles);
    static void verifyOrphanedNode(
        const FileNode& node, FilesByPath& unrecoverableOrphanedFiles, FilesByPath& recoveredOrphanedFiles);
    // The record of a publication of the file's DOI whose own file is gone,
    // or a new one for the file attached to such a publication without files.
    static std::shared_ptr<ZRPDF> pdfMatchingDOIFromNode(const FileNode& node);
    // Points the record at the file (relative to the library folder), clears
    // its missing mark and announces its publication's reload.
    static void updateOutdatedPathForPDF(const std::shared_ptr<ZRPDF>& pdf, const QString& path);
    // A stored primary record for the file, attached to the publication.
    static std::shared_ptr<ZRPDF> newPDFForNode(
        const FileNode& node, const std::shared_ptr<ZRPublication>& publication);
};
