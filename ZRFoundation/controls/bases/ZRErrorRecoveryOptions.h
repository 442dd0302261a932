#pragma once

#include "platform/core/ZRRecoveryAttempter.h"

#include <QUrl>

// The recovery options shown with an error (see ZRRecoveryAttempter), with
// the options of the user interface that reach the desktop.
class ZRErrorRecoveryOptions : public ZRRecoveryAttempter {
public:
    // The key of the configured support address (zr::web::configuredValue).
    static inline const QString supportAddressKey = QStringLiteral("support_email");

    // "Contact Support": a mail to the support address through the desktop;
    // answers whether the desktop could open it.
    void addContactSupportOption();

    // What opens addresses (the desktop's handler); tests put another in place,
    // an empty one puts the desktop's back.
    using Opener = std::function<bool(const QUrl&)>;
    static void setOpener(Opener opener);
    // Opens the address through the opener in place.
    static bool openURL(const QUrl& url);
    static QUrl supportMailURL();
};
