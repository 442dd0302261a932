/*
 * Turns attached files, or the files of publications, into one copy job. The file list is settled
 * when the operation is made, and the owning publications are worked out from it on request. The
 * copying itself is left to ZRExporterPDF, whose outcome performOperation() sorts into warnings,
 * result and error.
 */
#include "ZRFoundation/export/ZRExportOperationPDF.h"

#include "ZRFoundation/export/ZRExportFileServices.h"
#include "ZRFoundation/export/ZRExporterPDF.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublicationProtocol.h"

#include <QSet>

ZRExportOperationPDF::ZRExportOperationPDF(const FileList& pdfs, const QUrl& destinationURL,
    const std::weak_ptr<ZROperationDelegate>& delegate, const std::weak_ptr<ZROperationObserver>& observer)
    : ZRExportOperation({}, {}, destinationURL, delegate, observer)
    , m_pdfs(pdfs)
{ }

std::shared_ptr<ZRExportOperationPDF> ZRExportOperationPDF::forPublications(
    const ZRExportPublicationList& publications, const QUrl& destinationURL,
    const std::weak_ptr<ZROperationDelegate>& delegate, const std::weak_ptr<ZROperationObserver>& observer)
{
    // Held for the whole loop, so one set of services answers for every publication even if
    // setShared() is called meanwhile.
    const std::shared_ptr<const ZRExportFileServices> services = ZRExportFileServices::shared();
    FileList files;
    for (const std::shared_ptr<ZRPublicationProtocol>& publication : publications) {
        if (publication)
            files.append(services->pdfAndSupplementalFiles(*publication));
    }
    return std::make_shared<ZRExportOperationPDF>(files, destinationURL, delegate, observer);
}

QString ZRExportOperationPDF::className() const
{
    return QStringLiteral("ZRExportOperationPDF");
}

ZRExportPublicationList ZRExportOperationPDF::publications() const
{
    ZRExportPublicationList owners;
    QSet<QString> seen;
    for (const std::shared_ptr<ZRPDF>& file : m_pdfs) {
        std::shared_ptr<ZRPublicationProtocol> owner = file ? file->publication() : nullptr;
        // Files without an owner are skipped, and owners are told apart by uuid: three files, two
        // of them of one publication, give two owners.
        if (owner && !seen.contains(owner->uuid())) {
            // The uuid must be read before the next line moves the owner away.
            seen.insert(owner->uuid());
            owners.append(std::move(owner));
        }
    }
    return owners;
}

void ZRExportOperationPDF::performOperation()
{
    ZRError error;
    QVariantList warnings;
    // The two flags are read here, so they have to be set before the operation runs.
    const std::optional<QStringList> written = ZRExporterPDF::exportPDFs(
        m_pdfs, destinationURL(), useVirtualFileNames(), includeAnnotations(), &error, &warnings);
    // Added to warnings already present, and kept when the export fails too.
    if (!warnings.isEmpty())
        setWarnings(this->warnings() + warnings);
    // Tests for a value, not for content: an empty list of paths still counts as success.
    if (written)
        setResult(*written);
    else
        setError(error);
}
