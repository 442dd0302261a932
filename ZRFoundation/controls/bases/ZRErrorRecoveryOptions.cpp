#include "ZRFoundation/controls/bases/ZRErrorRecoveryOptions.h"

#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/foundation/StringExtensions.h"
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

bool openURL(const QUrl& url)
{
    ZRErrorRecoveryOptions::Opener opener;
    {
        const std::lock_guard lock(openerMutex);
        opener = chosenOpener();
    }
    return opener ? opener(url) : QDesktopServices::openUrl(url);
}

} // namespace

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

void ZRErrorRecoveryOptions::addOption(const QString& localizedTitle, Action action)
{
    m_options.append({localizedTitle, std::move(action)});
}

void ZRErrorRecoveryOptions::addOKOption()
{
    addOKOptionWithTitle(zr::ui::localized("OK"));
}

void ZRErrorRecoveryOptions::addOKOptionWithTitle(const QString& title)
{
    if (!zr::hasContent(title))
        return;
    addOption(title, [] { return false; });
}

void ZRErrorRecoveryOptions::addContactSupportOption()
{
    addOption(zr::ui::localized("Contact Support"), [] { return openURL(supportMailURL()); });
}

QStringList ZRErrorRecoveryOptions::titles() const
{
    QStringList result;
    for (const Option& option : m_options)
        result.append(option.title);
    return result;
}

bool ZRErrorRecoveryOptions::attemptRecovery(qsizetype index) const
{
    if (index < 0 || index >= m_options.size() || !m_options[index].action)
        return false;
    return m_options[index].action();
}
