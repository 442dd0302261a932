#pragma once

#include <QString>

#include <memory>

class ZRManagedObject;
class ZRPDF;

// Where attached files and their thumbnails lie on this machine. The file and
// thumbnail services, which build on the records, install their own locator
// (setSharedLocator); until then this one resolves what the record itself
// tells:
// - a `path` that begins with "/" is taken unchanged, any other `path` below
//   the library's shared folder;
// - with `is_alias` set the path names a link, which is followed (a link that
//   leads nowhere gives no file);
// - without a `path`, the `original_path`;
// and answers the path only when a file is there. Thumbnails are
// "<uuid>.jpg" in the library's thumbnail folder.
class ZRAttachedFileLocator {
public:
    virtual ~ZRAttachedFileLocator() = default;

    // The absolute path of the existing file of the record; null when it
    // cannot be found.
    virtual QString pathForPDF(const ZRPDF& file) const;
    // Where the object's thumbnail would be; null when there is no thumbnail
    // folder.
    virtual QString expectedThumbnailPathForManagedObject(const ZRManagedObject& object) const;

    static std::shared_ptr<const ZRAttachedFileLocator> sharedLocator();
    // Null restores the default locator.
    static void setSharedLocator(std::shared_ptr<const ZRAttachedFileLocator> locator);
};
