#pragma once

#include "ZRFoundation/export/ZRExportOperation.h"

#include <QList>

#include <atomic>
#include <memory>

class ZRPDF;

// Copies a list of attached files into a folder (ZRExporterPDF::exportPDFs);
// its result is the list of the paths written.
class ZRExportOperationPDF : public ZRExportOperation {
public:
    using FileList = QList<std::shared_ptr<ZRPDF>>;

    // The designated form: the files, no publications, no collections.
    ZRExportOperationPDF(const FileList& pdfs, const QUrl& destinationURL,
        const std::weak_ptr<ZROperationDelegate>& delegate, const std::weak_ptr<ZROperationObserver>& observer);
    // The files of the publications, each publication's primary file followed
    // by its supplemental files; the collections are not used.
    static std::shared_ptr<ZRExportOperationPDF> forPublications(const ZRExportPublicationList& publications,
        const QUrl& destinationURL, const std::weak_ptr<ZROperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer);

    QString className() const override;

    FileList pdfs() const { return m_pdfs; }
    // The distinct publications that own the files, in no particular order.
    ZRExportPublicationList publications() const override;

    bool includeAnnotations() const { return m_includeAnnotations; }
    void setIncludeAnnotations(bool include) { m_includeAnnotations = include; }
    bool useVirtualFileNames() const { return m_useVirtualFileNames; }
    void setUseVirtualFileNames(bool use) { m_useVirtualFileNames = use; }

    // The copy; the paths become the result, a failure the error. Warnings
    // (annotations that could not be written) become the warnings.
    void performOperation() override;

private:
    const FileList m_pdfs;
    std::atomic<bool> m_includeAnnotations = false;
    std::atomic<bool> m_useVirtualFileNames = false;
};
