/*
 * Keeps secrets under a service and account name, either in memory or in the desktop's secret
 * service, and hands out one store for the whole process. That default store sits behind a mutex
 * and is made on the first request. The libsecret methods are synchronous, so a caller waits for
 * the service; their errors are logged and turned into an empty or false result.
 */
#include "platform/secrets/ZRSecretStore.h"

#include "platform/core/ZRLog.h"

#include <QHash>
#include <QPair>

// GLib names a member "signals", which Qt keeps as a keyword macro.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <mutex>

namespace {

std::mutex defaultStoreMutex;
std::shared_ptr<ZRSecretStore> installedStore;

// libsecret matches the schema name as well as the attributes, so changing the name or an
// attribute name here would leave items already stored out of reach. The entry with the null name
// ends the attribute list.
const SecretSchema* tomelySchema()
{
    static const SecretSchema schema = {"com.halvorsek.tomely.Secret", SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

// Logs the store's complaint (never the secret) and frees it.
void logAndFree(GError* error, const char* what)
{
    // No error means there is nothing to report, so callers pass theirs on without checking.
    // Afterwards the pointer is dangling and must not be read.
    if (!error)
        return;
    ZRLogWarning(QStringLiteral("The secret service could not %1: %2")
            .arg(QLatin1String(what), QString::fromUtf8(error->message)));
    g_error_free(error);
}

} // namespace

ZRSecretStore::~ZRSecretStore() = default;

std::shared_ptr<ZRSecretStore> ZRSecretStore::defaultStore()
{
    std::lock_guard lock(defaultStoreMutex);
    // Empty at the start and again after setDefaultStore(nullptr); in both cases the next request
    // makes a new secret service store.
    if (!installedStore)
        installedStore = std::make_shared<ZRSecretServiceStore>();
    return installedStore;
}

void ZRSecretStore::setDefaultStore(std::shared_ptr<ZRSecretStore> store)
{
    std::lock_guard lock(defaultStoreMutex);
    // Whoever already holds the earlier store keeps it alive and goes on using it; only later
    // calls of defaultStore() get the new one.
    installedStore = std::move(store);
}

// The key is the pair of service and account, in that order; the mutex is held for every access to
// the items.
struct ZRMemorySecretStore::State {
    std::mutex mutex;
    QHash<QPair<QString, QString>, QByteArray> items;
};

ZRMemorySecretStore::ZRMemorySecretStore()
    : d(std::make_unique<State>())
{ }

ZRMemorySecretStore::~ZRMemorySecretStore() = default;

std::optional<QByteArray> ZRMemorySecretStore::secret(const QString& service, const QString& account)
{
    std::lock_guard lock(d->mutex);
    const auto found = d->items.constFind({service, account});
    // An item with an empty secret still counts as found and gives an empty array, not nullopt.
    if (found == d->items.constEnd())
        return std::nullopt;
    return *found;
}

bool ZRMemorySecretStore::setSecret(const QString& service, const QString& account, const QByteArray& secret,
    const QString&)
{
    std::lock_guard lock(d->mutex);
    d->items.insert({service, account}, secret);
    return true;
}

bool ZRMemorySecretStore::removeSecret(const QString& service, const QString& account)
{
    std::lock_guard lock(d->mutex);
    d->items.remove({service, account});
    return true;
}

QStringList ZRMemorySecretStore::accounts(const QString& service)
{
    std::lock_guard lock(d->mutex);
    QStringList names;
    // The hash can only be looked up by the full pair, so finding a service's accounts takes a
    // pass over all items, and their order has to be made by sorting.
    for (auto it = d->items.constBegin(); it != d->items.constEnd(); ++it)
        if (it.key().first == service)
            names.append(it.key().second);
    names.sort();
    return names;
}

std::optional<QByteArray> ZRSecretServiceStore::secret(const QString& service, const QString& account)
{
    GError* error = nullptr;
    // The UTF-8 copies are named so that the pointers passed below stay valid during the call.
    const QByteArray serviceName = service.toUtf8();
    const QByteArray accountName = account.toUtf8();
    gchar* found = secret_password_lookup_sync(tomelySchema(), nullptr, &error, "service", serviceName.constData(),
        "account", accountName.constData(), nullptr);
    logAndFree(error, "look an item up");
    // Null comes back for a missing item as well as for a failure; only a failure sets the error
    // and is logged.
    if (!found)
        return std::nullopt;
    QByteArray value(found);
    secret_password_free(found);
    return value;
}

bool ZRSecretServiceStore::setSecret(const QString& service, const QString& account, const QByteArray& secret,
    const QString& label)
{
    GError* error = nullptr;
    const QByteArray serviceName = service.toUtf8();
    const QByteArray accountName = account.toUtf8();
    const QByteArray labelText = label.toUtf8();
    // The attributes identify the item, so storing the same pair again replaces its secret. The
    // label is only for display and plays no part in the lookup.
    const gboolean stored = secret_password_store_sync(tomelySchema(), SECRET_COLLECTION_DEFAULT,
        labelText.constData(), secret.constData(), nullptr, &error, "service", serviceName.constData(), "account",
        accountName.constData(), nullptr);
    logAndFree(error, "store an item");
    return stored;
}

bool ZRSecretServiceStore::removeSecret(const QString& service, const QString& account)
{
    GError* error = nullptr;
    const QByteArray serviceName = service.toUtf8();
    const QByteArray accountName = account.toUtf8();
    secret_password_clear_sync(tomelySchema(), nullptr, &error, "service", serviceName.constData(), "account",
        accountName.constData(), nullptr);
    // The call's own result is also false when no item matched, so the error decides. It has to be
    // tested before logAndFree() frees it.
    const bool failed = error != nullptr;
    logAndFree(error, "remove an item");
    return !failed;
}

// Searches by service alone, and SECRET_SEARCH_ALL asks for every match instead of just one. After
// a failure the list is null, the loop does not run and the result is empty.
QStringList ZRSecretServiceStore::accounts(const QString& service)
{
    GError* error = nullptr;
    const QByteArray serviceName = service.toUtf8();
    // Only the attributes are read: no secret is unlocked or copied.
    GList* found = secret_password_search_sync(
        tomelySchema(), SECRET_SEARCH_ALL, nullptr, &error, "service", serviceName.constData(), nullptr);
    logAndFree(error, "search its items");
    QStringList names;
    for (GList* item = found; item; item = item->next) {
        GHashTable* attributes = secret_retrievable_get_attributes(SECRET_RETRIEVABLE(item->data));
        const auto* account = static_cast<const char*>(g_hash_table_lookup(attributes, "account"));
        if (account)
            names.append(QString::fromUtf8(account));
        // The account name points into this table, so it is copied into the list before the
        // reference is dropped.
        g_hash_table_unref(attributes);
    }
    g_list_free_full(found, g_object_unref);
    // Items in different collections can carry the same account name.
    names.removeDuplicates();
    names.sort();
    return names;
}
