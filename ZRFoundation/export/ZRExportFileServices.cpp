#include "ZRFoundation/export/ZRExportFileServices.h"

#include "ZRFoundation/files/library/ZRFileController.h"
#include "ZRFoundation/model/annotations/ZRPDFAnnotationBridge.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"

#include <mutex>

namespace {

// What a program exports through unless it installs its own: the library's
// naming rule from the shared file controller, and PDFs written with the
// annotations the library holds for them.
class LibraryFileServices final : public ZRExportFileServices {
public:
    QString virtualFilename(const ZRPDF& file, const QString& folder) const override
    {
        const std::shared_ptr<ZRFileController> controller = ZRFileController::sharedInstance();
        return controller ? controller->virtualFilenameForPDF(&file, folder, true) : QString();
    }

    bool writePDFWithAnnotations(const ZRPDF& file, const QString& path) const override
    {
        // Writing reads the record's page settings and annotations and may
        // refresh a highlight's cached text range; the record is not changed
        // otherwise.
        return zr::annotations::writePDF(const_cast<ZRPDF&>(file), path, true);
    }
};

std::mutex servicesMutex;
std::shared_ptr<const ZRExportFileServices> installed;

} // namespace

QList<std::shared_ptr<ZRPDF>> ZRExportFileServices::pdfAndSupplementalFiles(
    const ZRPublicationProtocol& publication) const
{
    QList<std::shared_ptr<ZRPDF>> files;
    const auto* record = dynamic_cast<const ZRPublication*>(&publication);
    if (!record)
        return files;
    for (const std::shared_ptr<ZRManagedObject>& object : record->pdfAndSupplementalFiles()) {
        if (auto file = std::dynamic_pointer_cast<ZRPDF>(object))
            files.append(std::move(file));
    }
    return files;
}

QString ZRExportFileServices::virtualFilename(const ZRPDF& file, const QString& folder) const
{
    static_cast<void>(file);
    static_cast<void>(folder);
    return {};
}

bool ZRExportFileServices::writePDFWithAnnotations(const ZRPDF& file, const QString& path) const
{
    static_cast<void>(file);
    static_cast<void>(path);
    return false;
}

std::shared_ptr<const ZRExportFileServices> ZRExportFileServices::shared()
{
    const std::lock_guard lock(servicesMutex);
    if (!installed)
        installed = std::make_shared<const LibraryFileServices>();
    return installed;
}

void ZRExportFileServices::setShared(std::shared_ptr<const ZRExportFileServices> services)
{
    const std::lock_guard lock(servicesMutex);
    installed = std::move(services);
}
