/*
 * Opens addresses through a replaceable function, shared by the whole process and guarded by one
 * mutex, or through QDesktopServices when none is set. The support option builds its mailto
 * address and goes the same way.
 */
#include "ZRFoundation/controls/bases/ZRErrorRecoveryOptions.h"

#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "platform/ui/ZRTexts.h"

#include <QDesktopServices>

#include <mutex>

namespace {

std::mutex openerMutex;

ZRErrorRecoveryOptions::Opener& chosenOpener()
{
    static ZRErrorRecoveryOptions::Opener opener;
    return opener;
}

bool openThroughOpener(const QUrl& url)
{
    // The opener is copied under the lock and called after its release, so an opener that itself
    // calls setOpener does not deadlock on the non-recursive mutex.
    ZRErrorRecoveryOptions::Opener opener;
    {
        const std::lock_guard lock(openerMutex);
        opener = chosenOpener();
    }
    return opener ? opener(url) : QDesktopServices::openUrl(url);
}

} // namespace

bool ZRErrorRecoveryOptions::openURL(const QUrl& url)
{
    return openThroughOpener(url);
}

void ZRErrorRecoveryOptions::setOpener(Opener opener)
{
    const std::lock_guard lock(openerMutex);
    chosenOpener() = std::move(opener);
}

QUrl ZRErrorRecoveryOptions::supportMailURL()
{
    return QUrl(QStringLiteral("mailto:")
        + zr::web::configuredValueOr(supportAddressKey, QStringLiteral("support@halvorsek.com")));
}

void ZRErrorRecoveryOptions::addContactSupportOption()
{
    addOption(zr::ui::localized("Contact Support"), [] { return openURL(supportMailURL()); });
}
