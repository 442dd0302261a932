#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// Where the system keeps passwords and tokens: never in the user defaults, the
// library or a log. An item is found by a service name and an account name.
//
// The default store is the desktop's secret service (libsecret over the
// session bus); tests and programs without a session put another in place.
class ZRSecretStore {
public:
    virtual ~ZRSecretStore();

    // The secret of the item; none when there is no such item or the store
    // cannot be reached.
    virtual std::optional<QByteArray> secret(const QString& service, const QString& account) = 0;
    // Stores (or replaces) the item; false when the store refused.
    virtual bool setSecret(const QString& service, const QString& account, const QByteArray& secret,
        const QString& label) = 0;
    // Removes the item; true also when there was none.
    virtual bool removeSecret(const QString& service, const QString& account) = 0;
    // The account names of the service's items, sorted; none when the store
    // cannot be reached.
    virtual QStringList accounts(const QString& service) = 0;

    // The store of the process: the secret service unless one was set.
    static std::shared_ptr<ZRSecretStore> defaultStore();
    // Null puts the secret service back.
    static void setDefaultStore(std::shared_ptr<ZRSecretStore> store);
};

// Keeps items in memory only, for tests and for hosts without a secret service.
class ZRMemorySecretStore : public ZRSecretStore {
public:
    ZRMemorySecretStore();
    ~ZRMemorySecretStore() override;
    std::optional<QByteArray> secret(const QString& service, const QString& account) override;
    bool setSecret(const QString& service, const QString& account, const QByteArray& secret,
        const QString& label) override;
    bool removeSecret(const QString& service, const QString& account) override;
    QStringList accounts(const QString& service) override;

private:
    struct State;
    std::unique_ptr<State> d;
};

// The desktop's secret service through libsecret. Items carry the attributes
// "service" and "account" under the schema "com.halvorsek.tomely.Secret".
class ZRSecretServiceStore : public ZRSecretStore {
public:
    std::optional<QByteArray> secret(const QString& service, const QString& account) override;
    bool setSecret(const QString& service, const QString& account, const QByteArray& secret,
        const QString& label) override;
    bool removeSecret(const QString& service, const QString& account) override;
    QStringList accounts(const QString& service) override;
};
