/*
 * Keeps titled actions in the order they were added and runs one by index or by title, the title
 * search ending in the index form so both share its checks. An error carries the shared attempter
 * as a QVariant in its user information, which is why the pointer type is declared as a meta-type.
 */
#include "platform/core/ZRRecoveryAttempter.h"

#include <QCoreApplication>
#include <QVariant>

Q_DECLARE_METATYPE(std::shared_ptr<const ZRRecoveryAttempter>)

void ZRRecoveryAttempter::addOption(const QString& localizedTitle, Action action)
{
    m_options.append({localizedTitle, std::move(action)});
}

void ZRRecoveryAttempter::addOKOption()
{
    addOKOptionWithTitle(QCoreApplication::translate("Tomely", "OK"));
}

void ZRRecoveryAttempter::addOKOptionWithTitle(const QString& title)
{
    if (title.trimmed().isEmpty())
        return;
    addOption(title, [] { return false; });
}

QStringList ZRRecoveryAttempter::titles() const
{
    QStringList result;
    for (const Option& option : m_options)
        result.append(option.title);
    return result;
}

bool ZRRecoveryAttempter::attemptRecovery(qsizetype index) const
{
    // The empty-action test matters because calling an empty std::function throws.
    if (index < 0 || index >= m_options.size() || !m_options[index].action)
        return false;
    return m_options[index].action();
}

bool ZRRecoveryAttempter::attemptRecoveryWithTitle(const QString& title) const
{
    for (qsizetype index = 0; index < m_options.size(); ++index)
        if (m_options[index].title == title)
            return attemptRecovery(index);
    return false;
}

void ZRRecoveryAttempter::attach(ZRError& error, std::shared_ptr<const ZRRecoveryAttempter> attempter)
{
    if (!attempter)
        return;
    // The titles are a snapshot: options added after attaching are missing from it.
    error.setUserInfoValue(optionTitlesErrorKey, attempter->titles());
    error.setUserInfoValue(errorKey, QVariant::fromValue(std::move(attempter)));
}

std::shared_ptr<const ZRRecoveryAttempter> ZRRecoveryAttempter::ofError(const ZRError& error)
{
    const QVariant value = error.userInfo().value(errorKey);
    // A missing key gives an invalid QVariant, which cannot convert either.
    if (!value.canConvert<std::shared_ptr<const ZRRecoveryAttempter>>())
        return {};
    return value.value<std::shared_ptr<const ZRRecoveryAttempter>>();
}
