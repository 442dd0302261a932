#pragma once

#include "ZRFoundation/fulltext/ZRSearchIndex.h"
#include "ZRFoundation/storage/operations/ZROperation.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>

class ZRManagedObject;
class ZRPDF;
class ZRSpotlightController;
class ZRSpotlightOperationObserver;

// One index change the full-text controller scheduled: adds publications,
// bundles, authors and attached files to their index (and writes each
// publication's metadata file), or removes them. Objects are indexed in this
// process from their metadata text; files from their own text or their OCR
// text file, behind the crash list (ZRSearchKitBlacklister). Removed files
// leave their index through the index server.
class ZRSpotlightOperation : public ZROperation {
public:
    // Runs one request on the index server; YES when the server reported it
    // done. The default is the index-server client.
    using IndexServerRunner = std::function<bool(const QVariantMap& info)>;

    // Queued at very low priority.
    ZRSpotlightOperation(const QString& queueEventID, const std::weak_ptr<ZRSpotlightController>& controller,
        const std::weak_ptr<ZROperationObserver>& observer, QStringList objectUUIDs, qint64 objectType,
        quint32 operationType);

    QString className() const override { return QStringLiteral("ZRSpotlightOperation"); }

    // Each identifier in order: a removal removes every one; an addition
    // skips an object that no longer exists and goes on, and stops when the
    // operation is cancelled.
    void performOperation() override;

    std::shared_ptr<ZRManagedObject> loadManagedObjectWithUUID(const QString& uuid) const;
    // Publications, bundles, authors: their metadata text under their record URI.
    void indexManagedObject(const ZRManagedObject& object);
    void indexFile(ZRPDF& file);
    void removeObjectWithUUIDFromIndex(const QString& identifier);
    void removeObjectWithUUIDFromIndexUsingIndexServer(const QString& path);
    // The server's way of adding a file; the operation itself adds files in
    // its own process.
    void indexPDFUsingIndexServer(ZRPDF& file);

    // The request to remove the file of that path from the PDF index.
    QVariantMap removalRequestForPath(const QString& path) const;
    // The request to add the file.
    QVariantMap additionRequestForPDF(const ZRPDF& file) const;
    // The OCR text file of an attached file.
    QString ocrTextPathForPDF(const ZRPDF& file) const;

    quint32 type() const { return m_type; }
    QStringList objectUUIDs() const;
    qint64 objectType() const { return m_objectType; }
    std::shared_ptr<ZRSearchIndex> index() const;
    std::shared_ptr<ZRSpotlightController> controller() const { return m_controller.lock(); }
    std::shared_ptr<ZRSpotlightOperationObserver> spotlightOperationObserver() const;

    bool indexServerShouldFlush = false;
    unsigned indexServerAutoquitInterval = 0;
    void setIndexServerRunner(IndexServerRunner runner) { m_indexServerRunner = std::move(runner); }

    // OCR text files larger than this are not read.
    static constexpr qint64 maximumOCRTextSize = qint64(64) << 20;

private:
    void indexFileInProcess(ZRPDF& file);
    bool runOnIndexServer(const QVariantMap& info) const;
    QString pdfIndexPathForServer() const;

    const std::weak_ptr<ZRSpotlightController> m_controller;
    const QStringList m_objectUUIDs;
    const qint64 m_objectType;
    const quint32 m_type;
    mutable std::mutex m_indexMutex;
    std::shared_ptr<ZRSearchIndex> m_index;
    IndexServerRunner m_indexServerRunner;
};
