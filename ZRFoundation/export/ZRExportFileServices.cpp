#include "ZRFoundation/export/ZRExportFileServices.h"

#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"

#include <mutex>

namespace {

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
        installed = std::make_shared<const ZRExportFileServices>();
    return installed;
}

void ZRExportFileServices::setShared(std::shared_ptr<const ZRExportFileServices> services)
{
    const std::lock_guard lock(servicesMutex);
    installed = std::move(services);
}
