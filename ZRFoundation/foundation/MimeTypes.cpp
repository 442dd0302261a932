/*
 * Maps an extension to a MIME type through Qt's database, then fixed answers, then a registered
 * function that a mutex guards.
 */
#include "ZRFoundation/foundation/MimeTypes.h"

#include <QMimeDatabase>

#include <mutex>

namespace zr {

namespace {

std::mutex lookupLock;
ZRMimeTypeLookup& supportedFileTypesLookup()
{
    static ZRMimeTypeLookup lookup;
    return lookup;
}

} // namespace

void setSupportedFileTypesMimeTypeLookup(ZRMimeTypeLookup lookup)
{
    const std::lock_guard<std::mutex> guard(lookupLock);
    supportedFileTypesLookup() = std::move(lookup);
}

QString mimeTypeForExtension(const QString& extension)
{
    if (extension.isEmpty())
        return QStringLiteral("application/octet-stream");
    const QString lowered = extension.toLower();
    const QMimeType type
        = QMimeDatabase().mimeTypeForFile(QStringLiteral("file.") + lowered, QMimeDatabase::MatchExtension);
    // Qt answers an unknown extension with its default type, which must not end the search here.
    if (type.isValid() && !type.isDefault())
        return type.name();

    if (lowered == QLatin1String("pdf"))
        return QStringLiteral("application/pdf");
    if (lowered == QLatin1String("m4v"))
        return QStringLiteral("video/x-m4v");
    if (lowered == QLatin1String("m4p"))
        return QStringLiteral("audio/x-m4p");

    // The function is copied under the lock but called after its release, so a slow lookup blocks
    // nobody and one that registers another lookup does not deadlock.
    ZRMimeTypeLookup lookup;
    {
        const std::lock_guard<std::mutex> guard(lookupLock);
        lookup = supportedFileTypesLookup();
    }
    return lookup ? lookup(lowered) : QString();
}

} // namespace zr
