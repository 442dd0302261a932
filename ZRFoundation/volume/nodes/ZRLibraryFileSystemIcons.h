#pragma once

#include "ZRFoundation/volume/nodes/ZRLibraryFileSystemNode.h"

#include <QByteArray>
#include <QHash>
#include <QImage>

#include <functional>
#include <mutex>
#include <optional>

// The icon-file data of an image: an icon family holding one element of the
// width, "ic07" (128), "ic08" (256) or "ic09" (512), its pixels drawn from
// the whole image into a square of premultiplied ARGB and stored as PNG.
// None for another width (logged as "Invalid icon width: %d") or an image
// with no pixels. No file manager of this platform reads these icons: the
// data is kept for the volume's custom-icon answers.
namespace zr::volume {
std::optional<QByteArray> icnsDataForImage(const QImage& image, qint32 width);
}

// The volume's icons by name: each name's image loaded once and converted to
// icon-file data at 256 pixels; a name whose image cannot be loaded or
// converted gets no entry and is tried again when asked.
class ZRLibraryFileSystemIcons {
public:
    using Loader = std::function<QImage(const QString& name)>;
    static constexpr int expectedIcons = 40;

    // Without a loader: "<name>.png" from the program's resources, else the
    // volume's own art of that name (zr::volume::drawnIconNamed).
    explicit ZRLibraryFileSystemIcons(Loader loader = {});

    // None for an empty name.
    std::optional<QByteArray> iconNamed(const QString& name);
    // Caches the icon of every node of the dictionary.
    void cacheIconsForNodes(const ZRLibraryFileSystemNode::ChildMap& nodes);
    // How many times an image was loaded.
    int imagesLoaded() const;
    qsizetype count() const;

private:
    void cacheIconWithName(const QString& name);

    Loader m_loader;
    mutable std::mutex m_lock;
    QHash<QString, QByteArray> m_icons;
    int m_loads = 0;
};
