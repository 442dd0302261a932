#pragma once

#include "ZRFoundation/storage/operations/ZROperationObserver.h"
#include "platform/core/ZRError.h"

#include <QtGlobal>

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
    // The import controller is done storing the import, right before
    // didFinishImport: how many publications it stored, and why records it was
    // given were left out (a null error when it stored every one).
    virtual void didStoreImport(qsizetype storedCount, const ZRError& error)
    {
        static_cast<void>(storedCount);
        static_cast<void>(error);
    }
    // The import is over: the importer that ran it, or null when nothing was
    // started.
    virtual void didFinishImport(const std::shared_ptr<ZRPlugin>& importer) { static_cast<void>(importer); }
};
