#pragma once

#include "ZRFoundation/storage/operations/ZROperationObserver.h"

#include <QList>
#include <QString>

#include <memory>

class ZRExportOperation;
class ZROperation;
class ZRPublicationProtocol;

// What the caller of an export gives as observer.
class ZRExportOperationObserver : public ZROperationObserver {
public:
    // Sent after every export operation, failed ones too, on the thread that
    // ran it (the exporter's queue, or the caller's in a synchronous export).
    virtual void exportOperation(const std::shared_ptr<ZRExportOperation>& operation,
        const QList<std::shared_ptr<ZRPublicationProtocol>>& publications)
        = 0;
    // The export controller saved after this operation ended (on its saving
    // queue).
    virtual void didUpdateExport(const std::shared_ptr<ZROperation>& operation) { static_cast<void>(operation); }
    // An exporter finished without scheduling operations (null operation).
    virtual void didFinishExport(const std::shared_ptr<ZROperation>& operation) { static_cast<void>(operation); }
};

// What an export operation may tell the exporter that made it, beside the
// beginning and end every operation reports.
class ZRExportOperationDelegate {
public:
    virtual ~ZRExportOperationDelegate() = default;
    // A status text for the export in progress.
    virtual void setStatusString(const QString& status) = 0;
};
