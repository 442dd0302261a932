#pragma once

#include <QString>
#include <QUrl>

namespace zr {

// The scheme and host of the URL, "scheme://host" (no port, path or query); a
// null text when the URL has no host.
QString hostPath(const QUrl& url);

// The host of the URL without a leading "www."; a null text when the host is
// empty.
QString hostName(const QUrl& url);

} // namespace zr
