/*
 * Builds error values: the constructor and errorWithSender() fill the fields, the setters change
 * one each and return the same object for chaining, and debugDescription() turns an error and its
 * causes into one log text.
 */
#include "platform/core/ZRError.h"

ZRError::ZRError(QString domain, qint64 code, QString description)
    : m_domain(std::move(domain)), m_code(code), m_description(std::move(description))
{
}

ZRError ZRError::errorWithSender(const QString& senderClassName, qint64 code, const QString& description)
{
    return ZRError(senderClassName, code, description);
}

ZRError ZRError::errorWithSender(const QString& senderClassName, qint64 code, const QString& description,
                                 const QString& failureReason, const QString& recoverySuggestion)
{
    ZRError error(senderClassName, code, description);
    error.m_failureReason = failureReason;
    error.m_recoverySuggestion = recoverySuggestion;
    return error;
}

ZRError& ZRError::setDescription(QString text)
{
    m_description = std::move(text);
    return *this;
}

ZRError& ZRError::setFailureReason(QString text)
{
    m_failureReason = std::move(text);
    return *this;
}

ZRError& ZRError::setRecoverySuggestion(QString text)
{
    m_recoverySuggestion = std::move(text);
    return *this;
}

// Stores a constant copy, which copies of this error then share; later changes to the argument do
// not reach it. A null error clears the underlying one.
ZRError& ZRError::setUnderlyingError(const ZRError& error)
{
    m_underlying = error.isNull() ? nullptr : std::make_shared<const ZRError>(error);
    return *this;
}

ZRError& ZRError::setUserInfoValue(const QString& key, const QVariant& value)
{
    m_userInfo.insert(key, value);
    return *this;
}

// Recurses through the underlying errors, giving for example A (1): x — y [underlying: B (2): z].
// The recovery suggestion and user info are left out.
QString ZRError::debugDescription() const
{
    QString text = QStringLiteral("%1 (%2): %3").arg(m_domain).arg(m_code).arg(m_description);
    if (!m_failureReason.isEmpty())
        text += QStringLiteral(" — ") + m_failureReason;
    if (m_underlying)
        text += QStringLiteral(" [underlying: ") + m_underlying->debugDescription() + QLatin1Char(']');
    return text;
}
