/*
 * Checks that an address is valid http or https, then passes it to the installed opener or, when
 * none is set, to xdg-open.
 */
#include "platform/browser/ZRDefaultBrowser.h"

#include <QProcess>

#include <mutex>

namespace zr::browser {

namespace {

std::mutex openerMutex;
Opener& installedOpener()
{
    static Opener opener;
    return opener;
}

} // namespace

void setOpener(Opener opener)
{
    const std::lock_guard lock(openerMutex);
    installedOpener() = std::move(opener);
}

bool openInDefaultBrowser(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    // Copied under the lock and called after it is released, so an opener may itself call
    // setOpener without deadlock.
    Opener opener;
    {
        const std::lock_guard lock(openerMutex);
        opener = installedOpener();
    }
    if (opener)
        return opener(url);
    return QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
}

} // namespace zr::browser
