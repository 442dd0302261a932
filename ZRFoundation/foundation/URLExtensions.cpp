/*
 * Reduces an address to its scheme and host or to a bare site name; both start from the host and
 * answer null without one.
 */
#include "ZRFoundation/foundation/URLExtensions.h"

namespace zr {

QString hostPath(const QUrl& url)
{
    const QString host = url.host();
    if (host.isEmpty())
        return {};
    return url.scheme() + QLatin1String("://") + host;
}

QString hostName(const QUrl& url)
{
    const QString host = url.host();
    if (host.isEmpty())
        return {};
    if (host.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
        return host.mid(4);
    return host;
}

} // namespace zr
