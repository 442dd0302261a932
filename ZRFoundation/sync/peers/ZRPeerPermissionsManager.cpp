/*
 * Keeps the passwords and pinned certificates of paired peers in a secret store, under one service
 * name for each direction of pairing. Adding an account writes its password and then re-reads the
 * account list from the store, so callers see what the store holds rather than a cached copy. The
 * certificate is a separate entry under a second service name, written by its own call, and
 * removing an account takes both away. Two shared managers are created on demand behind one mutex.
 */
#include "ZRFoundation/sync/peers/ZRPeerPermissionsManager.h"

#include "platform/core/ZRLog.h"
#include "platform/secrets/ZRSecretStore.h"

#include <QRandomGenerator>

#include <array>
#include <mutex>

namespace {

// Guards the two pointers below, both for creation on first use and for reset; the managers' store
// calls run outside it.
std::mutex sharedPermissionsMutex;
std::shared_ptr<ZRPeerPermissionsManager> sharedLocalPermissions;
std::shared_ptr<ZRPeerPermissionsManager> sharedExternalPermissions;

const QString permissionsErrorDomain = QStringLiteral("ZRPeerPermissionsManager");

} // namespace

ZRPeerPermissionsManager::ZRPeerPermissionsManager(QString serviceName, std::shared_ptr<ZRSecretStore> store)
    : m_serviceName(std::move(serviceName))
    , m_store(std::move(store))
{ }

std::shared_ptr<ZRPeerPermissionsManager> ZRPeerPermissionsManager::permissionsOnThisMachine()
{
    const std::lock_guard lock(sharedPermissionsMutex);
    if (!sharedLocalPermissions)
        sharedLocalPermissions = std::make_shared<ZRPeerPermissionsManager>(localServiceName);
    return sharedLocalPermissions;
}

std::shared_ptr<ZRPeerPermissionsManager> ZRPeerPermissionsManager::permissionsAtRemotePeers()
{
    const std::lock_guard lock(sharedPermissionsMutex);
    if (!sharedExternalPermissions)
        sharedExternalPermissions = std::make_shared<ZRPeerPermissionsManager>(externalServiceName);
    return sharedExternalPermissions;
}

// Drops only the shared references: a caller that still holds a manager keeps using that one,
// while the next request creates another.
void ZRPeerPermissionsManager::resetSharedManagersForTesting()
{
    const std::lock_guard lock(sharedPermissionsMutex);
    sharedLocalPermissions.reset();
    sharedExternalPermissions.reset();
}

QString ZRPeerPermissionsManager::generateNewPassword()
{
    std::array<quint32, 4> words {};
    QRandomGenerator::system()->fillRange(words.data(), qsizetype(words.size()));
    QByteArray bytes(reinterpret_cast<const char*>(words.data()), 16);
    // Bytes 6 and 8 open the third and fourth groups. The high nibble of byte 6 becomes the
    // version, 4, so 0xA7 turns into 0x47; the top two bits of byte 8 become the variant, 10, so
    // 0xFF turns into 0xBF. That leaves 122 random bits.
    bytes[6] = char((bytes[6] & 0x0F) | 0x40);
    bytes[8] = char((bytes[8] & 0x3F) | 0x80);
    const QString hex = QString::fromLatin1(bytes.toHex().toUpper());
    return hex.mid(0, 8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-') + hex.mid(12, 4) + QLatin1Char('-')
        + hex.mid(16, 4) + QLatin1Char('-') + hex.mid(20, 12);
}

std::shared_ptr<ZRSecretStore> ZRPeerPermissionsManager::store() const
{
    // Looked up on each call, so a manager built without a store follows whatever the default is
    // at that moment.
    return m_store ? m_store : ZRSecretStore::defaultStore();
}

QStringList ZRPeerPermissionsManager::allowedAccounts() const
{
    return store()->accounts(m_serviceName);
}

std::optional<QStringList> ZRPeerPermissionsManager::addAccount(
    const QString& userName, const QString& password, ZRError* error)
{
    // An empty name or password fails before the store is touched, with the same error as a
    // refusal by the store.
    if (userName.isEmpty() || password.isEmpty()
        || !store()->setSecret(m_serviceName, userName, password.toUtf8(),
            QStringLiteral("Tomely local sync: %1").arg(userName))) {
        ZRLogError(QStringLiteral("ZRPeerPermissionsManager could not store the password of account %1 under %2")
                       .arg(userName, m_serviceName));
        zrSetError(error,
            ZRError(permissionsErrorDomain, 1,
                QStringLiteral("The password for %1 could not be stored in the keychain.").arg(userName)));
        return std::nullopt;
    }
    return allowedAccounts();
}

std::optional<QString> ZRPeerPermissionsManager::passwordForAccount(const QString& userName) const
{
    if (userName.isEmpty())
        return std::nullopt;
    const std::optional<QByteArray> secret = store()->secret(m_serviceName, userName);
    if (!secret)
        return std::nullopt;
    return QString::fromUtf8(*secret);
}

QStringList ZRPeerPermissionsManager::removeAccount(const QString& userName)
{
    const std::optional<QString> password = passwordForAccount(userName);
    if (password && !password->isEmpty()) {
        if (!store()->removeSecret(m_serviceName, userName))
            ZRLogError(QStringLiteral("ZRPeerPermissionsManager encountered error(%1) when removing account %2 from keychain")
                           .arg(QStringLiteral("the store refused"), userName));
        // Attempted even when the password could not be removed. The list returned below is read
        // afresh, so it still names the account if its password stayed.
        store()->removeSecret(certificateServiceName(), userName);
    }
    return allowedAccounts();
}

bool ZRPeerPermissionsManager::isAllowedToSyncWithUser(const QString& userName) const
{
    // Tests only that an account entry exists; neither the password nor the certificate is
    // compared here.
    return !userName.isEmpty() && allowedAccounts().contains(userName);
}

bool ZRPeerPermissionsManager::setPinnedCertificate(
    const QString& userName, const QByteArray& certificateDER, ZRError* error)
{
    // The binary DER is stored as base64 text, which pinnedCertificate() decodes again. Failure
    // shares domain and code with addAccount(), so only the message tells them apart.
    if (userName.isEmpty() || certificateDER.isEmpty()
        || !store()->setSecret(certificateServiceName(), userName, certificateDER.toBase64(),
            QStringLiteral("Tomely local sync certificate: %1").arg(userName))) {
        zrSetError(error,
            ZRError(permissionsErrorDomain, 1,
                QStringLiteral("The certificate of %1 could not be stored in the keychain.").arg(userName)));
        return false;
    }
    return true;
}

std::optional<QByteArray> ZRPeerPermissionsManager::pinnedCertificate(const QString& userName) const
{
    if (userName.isEmpty())
        return std::nullopt;
    const std::optional<QByteArray> stored = store()->secret(certificateServiceName(), userName);
    if (!stored)
        return std::nullopt;
    const QByteArray der = QByteArray::fromBase64(*stored);
    // An entry that decodes to nothing counts as no pin, so a returned certificate is never empty.
    if (der.isEmpty())
        return std::nullopt;
    return der;
}
