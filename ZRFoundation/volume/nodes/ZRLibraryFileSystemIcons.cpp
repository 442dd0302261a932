/*
 * Turns named icons into icon-file data and keeps the result by name. A request looks in the cache
 * first; on a miss the loader supplies an image, icnsDataForImage converts it at 256 pixels, and
 * the cache is read again. One lock guards the cache and the load counter, and it is never held
 * while an image is loaded or converted.
 */
#include "ZRFoundation/volume/nodes/ZRLibraryFileSystemIcons.h"

#include "ZRFoundation/volume/nodes/ZRLibraryFileSystemIconArt.h"

#include "ZRFoundation/foundation/ZRBundle.h"
#include "platform/core/ZRLog.h"

#include <QBuffer>
#include <QPainter>
#include <QtEndian>

namespace {

// Icon files store their lengths most significant byte first, whatever the byte order of the
// machine.
void appendBigEndian(QByteArray& data, quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    data.append(bytes, 4);
}

} // namespace

std::optional<QByteArray> zr::volume::icnsDataForImage(const QImage& image, qint32 width)
{
    const char* type = nullptr;
    switch (width) {
    case 128:
        type = "ic07";
        break;
    case 256:
        type = "ic08";
        break;
    case 512:
        type = "ic09";
        break;
    default:
        ZRLogSystem(QStringLiteral("Invalid icon width: %1").arg(width));
        return std::nullopt;
    }
    if (image.isNull())
        return std::nullopt;
    QImage pixels(width, width, QImage::Format_ARGB32_Premultiplied);
    pixels.fill(Qt::transparent);
    {
        // The painter lives in its own block so that it has finished with the pixels before they
        // are saved. An image that is not square is stretched to fill the square.
        QPainter painter(&pixels);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QRect(0, 0, width, width), image);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!pixels.save(&buffer, "PNG") || png.isEmpty())
        return std::nullopt;
    QByteArray element(type, 4);
    // Both lengths count their own 8 bytes of type and length. A PNG of 1000 bytes gives an
    // element of 1008 and a family of 1016.
    appendBigEndian(element, quint32(8 + png.size()));
    element.append(png);
    QByteArray family("icns", 4);
    appendBigEndian(family, quint32(8 + element.size()));
    family.append(element);
    return family;
}

ZRLibraryFileSystemIcons::ZRLibraryFileSystemIcons(Loader loader)
    : m_loader(std::move(loader))
{
    if (!m_loader) {
        m_loader = [](const QString& name) {
            // A picture the resources ship wins; the volume's own art
            // otherwise, drawn at the size the icon data holds.
            const QString path = ZRBundle::resourcesBundle()->pathForResource(name, QStringLiteral("png"), QString());
            const QImage shipped = path.isEmpty() ? QImage() : QImage(path);
            return shipped.isNull() ? zr::volume::drawnIconNamed(name, 256) : shipped;
        };
    }
    m_icons.reserve(expectedIcons);
}

void ZRLibraryFileSystemIcons::cacheIconWithName(const QString& name)
{
    {
        const std::lock_guard lock(m_lock);
        if (name.isEmpty() || m_icons.contains(name))
            return;
        // Counted before the load, so a failed attempt counts too, as do two callers loading the
        // same name at once.
        ++m_loads;
    }
    // Loaded and converted outside the lock; two callers at once may both
    // convert, and the first entry stays.
    const QImage image = m_loader(name);
    const std::optional<QByteArray> data = image.isNull() ? std::nullopt : zr::volume::icnsDataForImage(image, 256);
    if (!data || data->isEmpty())
        return;
    // The lock was released during the conversion, so another thread may have stored this name
    // meanwhile; hence the second check.
    const std::lock_guard lock(m_lock);
    if (!m_icons.contains(name))
        m_icons.insert(name, *data);
}

std::optional<QByteArray> ZRLibraryFileSystemIcons::iconNamed(const QString& name)
{
    if (name.isEmpty())
        return std::nullopt;
    {
        const std::lock_guard lock(m_lock);
        const auto found = m_icons.constFind(name);
        if (found != m_icons.cend())
            return found.value();
    }
    // Must run with the lock released, because cacheIconWithName takes the same non-recursive
    // mutex. It reports no result, so the second lookup tells success from failure.
    cacheIconWithName(name);
    const std::lock_guard lock(m_lock);
    const auto found = m_icons.constFind(name);
    return found != m_icons.cend() ? std::optional<QByteArray>(found.value()) : std::nullopt;
}

void ZRLibraryFileSystemIcons::cacheIconsForNodes(const ZRLibraryFileSystemNode::ChildMap& nodes)
{
    for (const auto& node : nodes) {
        if (node)
            cacheIconWithName(node->iconName());
    }
}

int ZRLibraryFileSystemIcons::imagesLoaded() const
{
    const std::lock_guard lock(m_lock);
    return m_loads;
}

qsizetype ZRLibraryFileSystemIcons::count() const
{
    const std::lock_guard lock(m_lock);
    return m_icons.size();
}
