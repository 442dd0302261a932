#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

// The recovery options shown with an error: each a localized title and an
// action that answers whether recovery succeeded.
class ZRErrorRecoveryOptions {
public:
    using Action = std::function<bool()>;

    // The key of the configured support address (zr::web::configuredValue).
    static inline const QString supportAddressKey = QStringLiteral("support_email");

    void addOption(const QString& localizedTitle, Action action);
    // "OK": does nothing and answers false (nothing was recovered).
    void addOKOption();
    // Adds nothing for an empty title.
    void addOKOptionWithTitle(const QString& title);
    // "Contact Support": a mail to the support address through the desktop;
    // answers whether the desktop could open it.
    void addContactSupportOption();

    QStringList titles() const;
    qsizetype count() const { return m_options.size(); }
    // Runs the option of that index; false for an index out of range.
    bool attemptRecovery(qsizetype index) const;

    // What opens addresses (the desktop's handler); tests put another in place,
    // an empty one puts the desktop's back.
    using Opener = std::function<bool(const QUrl&)>;
    static void setOpener(Opener opener);
    static QUrl supportMailURL();

private:
    struct Option {
        QString title;
        Action action;
    };
    QList<Option> m_options;
};
