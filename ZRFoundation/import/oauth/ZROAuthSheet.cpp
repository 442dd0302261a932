/*
 * Runs the authorisation page on top of a browser. beginSheet has to come first, since it hands
 * the browser the client to report to; loadURL then starts the page. Each navigation passes
 * through decidePolicyForNavigation, which finishes the sign-in at the redirect or, when the
 * callback page is to be loaded, leaves that to didFinishLoad. m_isBeingDismissed marks a decided
 * outcome, m_ended a closed page; success, denial and cancelling all go through endSheet.
 */
#include "ZRFoundation/import/oauth/ZROAuthSheet.h"

#include "platform/dispatch/PerformBlock.h"

#include <QRegularExpression>

namespace zr::oauth {

ZROAuthParameters URLParameterDictionary(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral("[\\&,\\?]"));
    ZROAuthParameters parameters;
    for (const QString& piece : text.split(separators)) {
        const qsizetype equals = piece.indexOf(u'=');
        // The text "cb?oauth_token=a&oauth_verifier=b" falls into "cb", which is dropped here, and
        // two pairs.
        if (equals < 0)
            continue;
        parameters.insert(piece.left(equals), piece.mid(equals + 1));
    }
    return parameters;
}

bool hasCallbackPrefix(const QString& address, const QString& prefix)
{
    // Every text starts with the empty one, so an unset prefix would take the first page for the
    // callback.
    if (prefix.isEmpty())
        return false;
    QString plain = address;
    plain.replace(QStringLiteral("://www."), QStringLiteral("://"));
    return plain.startsWith(prefix);
}

} // namespace zr::oauth

ZROAuthSheet::ZROAuthSheet(std::shared_ptr<ZROAuthBrowser> browser)
    : m_browser(std::move(browser))
{ }

ZROAuthSheet::~ZROAuthSheet()
{
    if (m_browser && m_shown && !m_ended)
        m_browser->close();
}

void ZROAuthSheet::beginSheet(QObject* hostWindow, std::function<void(int returnCode)> didEnd)
{
    m_didEnd = std::move(didEnd);
    m_shown = true;
    m_browser->show(hostWindow, weak_from_this());
}

void ZROAuthSheet::loadURL(const QUrl& url)
{
    m_browser->load(url);
}

ZROAuthNavigationPolicy ZROAuthSheet::decidePolicyForNavigation(const QUrl& originalURL, const QUrl& requestURL)
{
    if (m_isBeingDismissed || m_ended)
        return ZROAuthNavigationPolicy::Ignore;
    if (originalURL.isEmpty())
        return ZROAuthNavigationPolicy::Use;
    const QString original = originalURL.toString(QUrl::FullyEncoded);
    // Read from the address that started the navigation, whereas the prefix is compared with where
    // it goes now.
    m_receivedParameters = zr::oauth::URLParameterDictionary(original);
    if (!zr::oauth::hasCallbackPrefix(requestURL.toString(QUrl::FullyEncoded), m_callbackURLPrefix))
        return ZROAuthNavigationPolicy::Use;
    if (!m_receivedParameters.contains(QStringLiteral("oauth_verifier"))) {
        deny();
        return ZROAuthNavigationPolicy::Ignore;
    }
    if (!m_shouldLoadCallbackURL) {
        didAuthenticateWithParameters(m_receivedParameters);
        return ZROAuthNavigationPolicy::Ignore;
    }
    // The first callback's parameters stay; didFinishLoad adds those of the loaded page, which win
    // for equal names.
    if (m_accessTokenParameters.isEmpty())
        m_accessTokenParameters = m_receivedParameters;
    return ZROAuthNavigationPolicy::Use;
}

void ZROAuthSheet::didFinishLoad(const QUrl& loadedURL)
{
    if (m_isBeingDismissed || m_ended || !m_shouldLoadCallbackURL)
        return;
    const QString loaded = loadedURL.toString(QUrl::FullyEncoded);
    if (!zr::oauth::hasCallbackPrefix(loaded, m_callbackURLPrefix))
        return;
    const ZROAuthParameters parameters = zr::oauth::URLParameterDictionary(loaded);
    for (auto it = parameters.constBegin(); it != parameters.constEnd(); ++it)
        m_accessTokenParameters.insert(it.key(), it.value());
    didAuthenticateWithParameters(m_accessTokenParameters);
}

void ZROAuthSheet::didAuthenticateWithParameters(const ZROAuthParameters& parameters)
{
    // Later callbacks (a reloaded page) change nothing.
    m_isBeingDismissed = true;
    if (const auto delegate = m_delegate.lock())
        delegate->OAuthSheetDidAuthenticate(*this, parameters);
    // The block keeps the sheet alive during the delay. A cancel in that time ends it with 0, and
    // this call then finds m_ended set.
    zr::performInMainQueueAfterDelay(closingDelaySeconds, [self = shared_from_this()] { self->endSheet(1); });
}

void ZROAuthSheet::deny()
{
    m_isBeingDismissed = true;
    m_browser->stopLoading();
    if (const auto delegate = m_delegate.lock())
        delegate->OAuthSheetFailedToAuthenticate(*this, ZRError(ZROAuthErrorDomain, 1, QString()));
    endSheet(1);
}

void ZROAuthSheet::cancelOperation()
{
    if (m_ended)
        return;
    m_browser->stopLoading();
    zr::performAsynchronousBlockInMainQueue([self = shared_from_this()] { self->endSheet(0); });
}

void ZROAuthSheet::endSheet(int returnCode)
{
    if (m_ended)
        return;
    // Set before the calls below, so that a call back into endSheet from either returns at once.
    m_ended = true;
    m_browser->close();
    if (auto didEnd = std::move(m_didEnd))
        didEnd(returnCode);
}
