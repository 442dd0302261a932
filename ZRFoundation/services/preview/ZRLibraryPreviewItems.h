#pragma once

#include "ZRFoundation/views/preview/ZRPreviewController.h"

#include <QString>
#include <QUrl>

#include <memory>

class ZRFileController;
class ZRManagedObject;
class ZRPDF;
class ZRPublication;
class ZRThumbnailController;

// What the preview window shows of publications and file records: the file
// to preview and the window's title.
namespace zr::preview {

// The controllers the answers come from; the shared ones unless a caller
// gives others.
struct ZRPreviewItemSources {
    std::shared_ptr<ZRThumbnailController> thumbnails;
    std::shared_ptr<ZRFileController> files;
    static ZRPreviewItemSources shared();
};

// The publication's title.
QString previewItemTitle(const ZRPublication& publication);
// Its primary file's address; else the file of its thumbnail picture (the
// stored one, else the placeholder); else its web address; else empty.
QUrl previewItemURL(const ZRPublication& publication, const ZRPreviewItemSources& sources);

// The title of the file's publication; empty when it has none.
QString previewItemTitle(const ZRPDF& file);
// The file's resolved path as a file address; empty when it has no path.
QUrl previewItemURL(ZRPDF& file, const ZRPreviewItemSources& sources);

} // namespace zr::preview

// A publication or file record as an item of the preview window; its
// transition picture is the object's thumbnail.
class ZRManagedObjectPreviewItem : public ZRPreviewItem {
public:
    explicit ZRManagedObjectPreviewItem(std::shared_ptr<ZRManagedObject> object,
        zr::preview::ZRPreviewItemSources sources = zr::preview::ZRPreviewItemSources::shared());

    const std::shared_ptr<ZRManagedObject>& object() const { return m_object; }
    QUrl previewItemURL() const override;
    QString previewItemTitle() const override;
    QImage previewTransitionImage() const override;

private:
    std::shared_ptr<ZRManagedObject> m_object;
    zr::preview::ZRPreviewItemSources m_sources;
};
