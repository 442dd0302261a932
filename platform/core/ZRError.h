#pragma once

#include <QString>
#include <QVariantMap>

#include <memory>

// An error as operations report it: a domain (by default the class name of the
// object that reports it), a code and the texts shown to the user.
class ZRError {
public:
    ZRError() = default;
    ZRError(QString domain, qint64 code, QString description = {});

    // The common helper: the domain is the reporting object's class name.
    static ZRError errorWithSender(const QString& senderClassName, qint64 code, const QString& description);
    static ZRError errorWithSender(const QString& senderClassName, qint64 code, const QString& description,
                                   const QString& failureReason, const QString& recoverySuggestion);

    // An empty error (no domain) stands for "no error".
    bool isNull() const { return m_domain.isEmpty(); }
    explicit operator bool() const { return !isNull(); }

    const QString& domain() const { return m_domain; }
    qint64 code() const { return m_code; }
    const QString& localizedDescription() const { return m_description; }
    const QString& localizedFailureReason() const { return m_failureReason; }
    const QString& localizedRecoverySuggestion() const { return m_recoverySuggestion; }
    const ZRError* underlyingError() const { return m_underlying.get(); }
    const QVariantMap& userInfo() const { return m_userInfo; }

    ZRError& setDescription(QString text);
    ZRError& setFailureReason(QString text);
    ZRError& setRecoverySuggestion(QString text);
    ZRError& setUnderlyingError(const ZRError& error);
    ZRError& setUserInfoValue(const QString& key, const QVariant& value);

    // "Domain (code): description", then the failure reason and the underlying
    // error; for logs.
    QString debugDescription() const;

    bool operator==(const ZRError& other) const { return m_domain == other.m_domain && m_code == other.m_code; }

private:
    QString m_domain;
    qint64 m_code = 0;
    QString m_description;
    QString m_failureReason;
    QString m_recoverySuggestion;
    std::shared_ptr<const ZRError> m_underlying;
    QVariantMap m_userInfo;
};

// Helper for out-parameters: writes the error when the caller asked for it.
inline void zrSetError(ZRError* out, const ZRError& error)
{
    if (out)
        *out = error;
}
