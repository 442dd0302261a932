/*
 * Supplies the title, address and transition image with which a publication or a file is
 * previewed. The item class keeps the object and its sources, finds the object's concrete type by
 * a cast on every request and passes it to the matching free function. A publication with a file
 * takes its address from the file's function. Whatever is missing on the way gives an empty
 * address, title or image.
 */
#include "ZRFoundation/services/preview/ZRLibraryPreviewItems.h"

#include "ZRFoundation/files/library/ZRFileController.h"
#include "ZRFoundation/files/thumbnails/ZRThumbnailController.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"

namespace zr::preview {

ZRPreviewItemSources ZRPreviewItemSources::shared()
{
    return ZRPreviewItemSources{ZRThumbnailController::sharedInstance(), ZRFileController::sharedInstance()};
}

QString previewItemTitle(const ZRPublication& publication)
{
    return publication.title();
}

QUrl previewItemURL(const ZRPublication& publication, const ZRPreviewItemSources& sources)
{
    // An attached file settles the answer: if its path is empty, so is the address, and neither
    // thumbnail nor web address is tried.
    if (const auto file = std::dynamic_pointer_cast<ZRPDF>(publication.pdf()))
        return previewItemURL(*file, sources);
    if (sources.thumbnails) {
        const QString thumbnail = sources.thumbnails->thumbnailPathForManagedObject(&publication);
        if (!thumbnail.isEmpty())
            return QUrl::fromLocalFile(thumbnail);
    }
    // Trimmed first, so a web address of blanks alone counts as none.
    const QString web = publication.url().trimmed();
    if (web.isEmpty())
        return {};
    const QUrl address(web);
    return address.isValid() ? address : QUrl();
}

QString previewItemTitle(const ZRPDF& file)
{
    // A file has no title of its own here; without an owning publication the title is empty.
    const auto owner = std::dynamic_pointer_cast<ZRPublication>(file.publication());
    return owner ? owner->title() : QString();
}

QUrl previewItemURL(ZRPDF& file, const ZRPreviewItemSources& sources)
{
    if (!sources.files)
        return {};
    const QString path = sources.files->pathForPDF(&file);
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

} // namespace zr::preview

// Shares ownership, so the object lives at least as long as the item. A null object is allowed:
// the casts then fail and the results are empty.
ZRManagedObjectPreviewItem::ZRManagedObjectPreviewItem(
    std::shared_ptr<ZRManagedObject> object, zr::preview::ZRPreviewItemSources sources)
    : m_object(std::move(object))
    , m_sources(std::move(sources))
{
}

QUrl ZRManagedObjectPreviewItem::previewItemURL() const
{
    if (const auto publication = std::dynamic_pointer_cast<ZRPublication>(m_object))
        return zr::preview::previewItemURL(*publication, m_sources);
    if (const auto file = std::dynamic_pointer_cast<ZRPDF>(m_object))
        return zr::preview::previewItemURL(*file, m_sources);
    return {};
}

QString ZRManagedObjectPreviewItem::previewItemTitle() const
{
    if (const auto publication = std::dynamic_pointer_cast<ZRPublication>(m_object))
        return zr::preview::previewItemTitle(*publication);
    if (const auto file = std::dynamic_pointer_cast<ZRPDF>(m_object))
        return zr::preview::previewItemTitle(*file);
    return {};
}

QImage ZRManagedObjectPreviewItem::previewTransitionImage() const
{
    if (!m_object || !m_sources.thumbnails)
        return {};
    // No cast is needed, since the thumbnail source takes any managed object.
    return m_sources.thumbnails->thumbnailImageForManagedObject(m_object.get());
}
