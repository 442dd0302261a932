#pragma once

#include "ZRFoundation/export/bibtex/ZRExportOperationBibTeX.h"
#include "ZRFoundation/storage/operations/ZROperationDelegate.h"

namespace zr::test::bibtex {

// The exporter's side of a BibTeX export operation, set by the test. The
// operation holds its delegate weakly: keep it alive while it runs.
class Settings : public ZROperationDelegate, public ZRExportOperationDelegateBibTeX {
public:
    std::shared_ptr<ZRLibraryStoreCoordinator> persistentLibraryStoreCoordinator() const override { return nullptr; }
    void didBeginOperation(const std::shared_ptr<ZROperation>&) override { }
    void didFinishOperation(const std::shared_ptr<ZROperation>&) override { }
    qint64 recordType() const override { return record; }
    qint64 sourceFormat() const override { return source; }
    bool useTomely1Citekeys() const override { return false; }
    qint64 record = ZRBibTeXRecordTypeStandard;
    qint64 source = 0;
};

} // namespace zr::test::bibtex
