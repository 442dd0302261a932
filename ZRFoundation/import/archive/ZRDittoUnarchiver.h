#pragma once

#include "ZRFoundation/foundation/ZRZIPAccess.h"

#include <QUrl>

#include <mutex>

// Unpacks a whole ZIP archive into a private folder of the system temporary
// folder ("ditto-tomelydXXXXXX") with the in-process ZIP reader, which refuses
// entries that would land outside it, and then hands out single members as
// data or copies. A member path that is absolute or climbs out of the folder
// (a ".." component, or a link that leads outside) is refused: archive
// packages name their members in their own records.
//
// Made (folder created) -> opened (unpacked) -> members read -> closed (folder
// removed; later reads fail). Teardown closes it.
class ZRDittoUnarchiver : public ZRZIPAccess {
public:
    // Makes the temporary folder at once.
    explicit ZRDittoUnarchiver(const QUrl& archiveURL);
    ~ZRDittoUnarchiver() override;
    ZRDittoUnarchiver(const ZRDittoUnarchiver&) = delete;
    ZRDittoUnarchiver& operator=(const ZRDittoUnarchiver&) = delete;

    QUrl path() const;
    // Empty when no folder could be made, and after close.
    QUrl tmpDir() const;

    // Makes the temporary folder; false when it could not.
    bool setup();
    // Unpacks the archive into the folder; false without an archive or folder,
    // or when the archive is damaged, unsafe or not a ZIP archive (the folder
    // may hold part of it until close). Blocks until done.
    bool open(ZRError* error = nullptr);
    // The member's bytes; empty data and the reason when it cannot be read.
    QByteArray dataForFileAtPath(const QString& memberPath, ZRError* error = nullptr) const;

    void decompressFileFromZIPArchive(const QString& memberPath, const DataCompletion& completion) override;
    bool decompressFileFromZIPArchive(const QString& memberPath, const QString& destinationPath,
        ZRError* error = nullptr) override;
    // Removes the folder and everything in it (a failure is ignored).
    void close() override;

private:
    // The member's path inside the folder; empty (with the reason) for a path
    // that leaves it or when there is no folder.
    QString memberLocation(const QString& memberPath, ZRError* error) const;

    mutable std::mutex m_mutex;
    const QUrl m_path;
    QUrl m_tmpDir;
};
