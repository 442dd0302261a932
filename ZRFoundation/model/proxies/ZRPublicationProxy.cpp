/*
 * Keeps a publication proxy and its tree's two identifier indexes in step. Both identifier setters
 * go through setUID, which stores the value, moves the index entry from the old identifier to the
 * new one and, if another proxy already holds the new one, hands that proxy's collections to the
 * receiver. A proxy without a tree only stores the value. With a tree, the proxy must be owned by
 * a shared_ptr before a non-empty identifier is set, because the index and the collections receive
 * shared_from_this.
 */
#include "ZRFoundation/model/proxies/ZRPublicationProxy.h"

#include "ZRFoundation/foundation/FileManagerExtensions.h"
#include "ZRFoundation/foundation/Fingerprint.h"
#include "ZRFoundation/model/proxies/ZRCollectionProxy.h"
#include "ZRFoundation/model/proxies/ZRCollectionProxyTree.h"
#include "ZRFoundation/model/proxies/ZRProxyLibrary.h"
#include "platform/core/ZRLog.h"

namespace zr::proxies {

QString shortUID(const QString& uid)
{
    return uid.isEmpty() ? QStringLiteral("(null)") : uid.left(6);
}

// Both names are case-folded before the locale-aware comparison, and the result is reduced to -1,
// 0 or 1: "Zebra" against "zebra" gives 0.
int compareNames(const QString& name, const QString& other)
{
    const int order = QString::localeAwareCompare(name.toCaseFolded(), other.toCaseFolded());
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

} // namespace zr::proxies

std::shared_ptr<ZRPublicationProxy> ZRPublicationProxy::copy() const
{
    auto proxy = copyIdentity();
    proxy->m_shouldSend = m_shouldSend;
    proxy->m_shouldSendPDF = m_shouldSendPDF;
    proxy->m_shouldReceivePDF = m_shouldReceivePDF;
    proxy->m_shouldDeletePDF = m_shouldDeletePDF;
    proxy->m_userData = m_userData;
    proxy->m_registrationCount = 1;
    return proxy;
}

void ZRPublicationProxy::setLocalUID(const QString& uid)
{
    setUID(Side::Local, uid);
}

void ZRPublicationProxy::setRemoteUID(const QString& uid)
{
    setUID(Side::Remote, uid);
}

void ZRPublicationProxy::setUID(Side side, const QString& uid)
{
    QString& stored = side == Side::Local ? m_localUID : m_remoteUID;
    // Setting the identifier already held must end here. Further down, the proxy's own index entry
    // would be taken out and put back for nothing.
    if (!stored.isEmpty() && stored == uid)
        return;
    if (stored.isEmpty() && uid.isEmpty())
        return;
    // Copies, because stored refers to the member itself and is overwritten below, while the old
    // value is still needed as the key to remove.
    const QString newUID = uid;
    const QString oldUID = stored;
    const std::shared_ptr<ZRCollectionProxyTree> owner = tree();
    if (!owner) {
        stored = newUID;
        return;
    }
    auto& index = side == Side::Local ? owner->m_publicationByLocalUID : owner->m_publicationByRemoteUID;
    if (!newUID.isEmpty()) {
        if (side == Side::Local) {
            const std::shared_ptr<ZRProxyLibrary> library = owner->uuid().isEmpty() ? nullptr : owner->library();
            if (library && owner->uuid() == library->localID() && !library->hasPublicationWithUUID(newUID))
                ZRLogInfo(
                    QStringLiteral("Trying to set a non-existent local UID '%1' to a publication node").arg(newUID));
        }
        // A second proxy that already carries the identifier gives its place
        // in the collections to the receiver. The index is consulted under the
        // new identifier: that is where such a proxy is found.
        const std::shared_ptr<ZRPublicationProxy> other = index.value(newUID);
        if (other && other.get() != this) {
            // Taken before any removal: once the other proxy has left its collections, the tree
            // could no longer tell which ones the receiver has to join.
            const ZRCollectionProxySet holders = owner->collectionsWithPublication(*other);
            for (const auto& collection : holders) {
                if (side == Side::Local) {
                    ZRLogInfo(QStringLiteral("Will remove publication from collection %1").arg(collection->name()));
                    collection->removePublication(other);
                } else {
                    ZRLogInfo(QStringLiteral("Registration count:%1").arg(other->registrationCount()));
                    collection->removePublication(other);
                    ZRLogInfo(QStringLiteral("Registration count:%1").arg(other->registrationCount()));
                }
            }
            if (side == Side::Remote) {
                owner->deregisterPublication(other);
                ZRLogInfo(QStringLiteral("Registration count after:%1").arg(other->registrationCount()));
                owner->removePublication(other);
            }
            const auto self = shared_from_this();
            for (const auto& collection : holders)
                if (!collection->publications().contains(this))
                    collection->addPublication(self);
        }
    }
    // The old entry goes first, so the tree does not find this proxy under an identifier it no
    // longer has. An emptied identifier gets no new entry.
    if (!oldUID.isEmpty())
        index.remove(oldUID);
    stored = newUID;
    if (!newUID.isEmpty())
        index.insert(newUID, shared_from_this());
}

void ZRPublicationProxy::swapLocalAndRemoteUIDs()
{
    // Both values are copied because the setters overwrite the members. With local A and remote B,
    // both are emptied, which drops A and B from their indexes, and then B is set as local and A
    // as remote. Each set can still take over from another proxy, as in any call of the setters.
    const QString local = m_localUID;
    const QString remote = m_remoteUID;
    setLocalUID(QString());
    setRemoteUID(QString());
    setLocalUID(remote);
    setRemoteUID(local);
}

QString ZRPublicationProxy::fingerprint() const
{
    if (m_fingerprint.isEmpty())
        m_fingerprint = zr::fingerprintAtPath(m_name);
    return m_fingerprint;
}

QString ZRPublicationProxy::md5() const
{
    if (m_md5.isEmpty())
        m_md5 = zr::md5DigestStringAtPath(m_name);
    return m_md5;
}

int ZRPublicationProxy::compareAlphabetically(const ZRPublicationProxy& other) const
{
    return zr::proxies::compareNames(m_name, other.m_name);
}

QString ZRPublicationProxy::description() const
{
    // The numbers become strings so that one arg call fills all seven places in a single pass. A
    // name that itself contains "%2" is therefore printed as it stands.
    return QStringLiteral("[localUID:%1 remoteUID:%2 name:%3 registrations:%4 shouldSend:%5 shouldSendPDF:%6 "
                          "shouldReceivePDF:%7]")
        .arg(zr::proxies::shortUID(m_localUID), zr::proxies::shortUID(m_remoteUID), m_name,
            QString::number(m_registrationCount), QString::number(int(m_shouldSend)),
            QString::number(int(m_shouldSendPDF)), QString::number(int(m_shouldReceivePDF)));
}
