#pragma once

#include "platform/core/ZRError.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// The recovery options offered with an error: each a localized title and an
// action that answers whether the error was recovered. An error carries its
// attempter in its user information, with the titles beside it, so whoever
// shows the error can offer the options and run the one picked.
class ZRRecoveryAttempter {
public:
    using Action = std::function<bool()>;

    // User-info keys: the attempter (std::shared_ptr<const ZRRecoveryAttempter>)
    // and the option titles (QStringList).
    static inline const QString errorKey = QStringLiteral("ZRRecoveryAttempter");
    static inline const QString optionTitlesErrorKey = QStringLiteral("NSLocalizedRecoveryOptionsErrorKey");

    virtual ~ZRRecoveryAttempter() = default;

    void addOption(const QString& localizedTitle, Action action);
    // "OK": dismisses the error and answers false (nothing was recovered).
    void addOKOption();
    // Adds nothing for an empty title.
    void addOKOptionWithTitle(const QString& title);

    QStringList titles() const;
    qsizetype count() const { return m_options.size(); }
    // Runs the option of that index; false for an index out of range.
    bool attemptRecovery(qsizetype index) const;
    // Runs the option of that title; false when there is none.
    bool attemptRecoveryWithTitle(const QString& title) const;

    // Puts the attempter and its titles into the error's user information.
    static void attach(ZRError& error, std::shared_ptr<const ZRRecoveryAttempter> attempter);
    // The attempter the error carries; null when none.
    static std::shared_ptr<const ZRRecoveryAttempter> ofError(const ZRError& error);

private:
    struct Option {
        QString title;
        Action action;
    };
    QList<Option> m_options;
};
