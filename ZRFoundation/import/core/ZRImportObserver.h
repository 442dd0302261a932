#pragma once

#include "ZRFoundation/storage/operations/ZROperationObserver.h"

#include <memory>

class ZROperation;
class ZRPlugin;

// What the caller of an import gives as observer. Every call arrives on the
// main thread.
class ZRImportObserver : public ZROperationObserver {
public:
    // An operation finished while others still run (at most every 0.2 s).
    virtual void didProgressImport(const std::shared_ptr<ZROperation>& operation) { static_cast<void>(operation); }
    // The import controller stored what had finished; the operation is the
    // one whose end caused the save.
    virtual void didUpdateImport(const std::shared_ptr<ZROperation>& operation) { static_cast<void>(operation); }
    // The import is over: the importer that ran it, or null when nothing was
    // started.
    virtual void didFinishImport(const std::shared_ptr<ZRPlugin>& importer) { static_cast<void>(importer); }
};
