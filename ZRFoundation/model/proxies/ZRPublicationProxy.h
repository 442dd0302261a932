#pragma once

#include "ZRFoundation/model/proxies/ZRProxyBase.h"
#include "ZRFoundation/model/proxies/ZRProxySet.h"

#include <QString>
#include <QVariant>

#include <memory>

class ZRCollectionProxy;
class ZRCollectionProxyTree;

// One publication in a collection proxy tree, without the record: a display
// name (for a file of a folder tree, its absolute path), its uuid in this
// library (local identifier), its identifier on the other side of an exchange
// (remote identifier) and what the exchange is to do with it.
//
// Proxies have no equality of their own: two are equal only when they are the
// same object. A proxy registered with a tree keeps the tree's publication
// indexes current when its identifiers change. A tree and its proxies are
// changed from one thread at a time.
class ZRPublicationProxy : public ZRProxyBase<ZRPublicationProxy> {
public:

    // A new proxy with the name, both identifiers, shouldSend, shouldSendPDF,
    // shouldReceivePDF, shouldDeletePDF and the user data, belonging to no tree
    // and with a registration count of 1.
    std::shared_ptr<ZRPublicationProxy> copy() const;

    // Keep the tree's index current. When the index already names another
    // proxy under the new identifier, the receiver takes that proxy's place in
    // the collections that hold it directly (the remote side also takes the
    // other proxy out of the tree).
    void setLocalUID(const QString& uid);
    void setRemoteUID(const QString& uid);
    // Through the setters, so the tree's indexes follow.
    void swapLocalAndRemoteUIDs();

    std::shared_ptr<ZRCollectionProxyTree> tree() const { return m_tree.lock(); }
    void setTree(const std::shared_ptr<ZRCollectionProxyTree>& tree) { m_tree = tree; }

    // Digests of the file the name points to, computed on first read and kept;
    // an empty result is looked for again at the next read.
    QString fingerprint() const;
    QString md5() const;

    bool shouldSend() const { return m_shouldSend; }
    void setShouldSend(bool flag) { m_shouldSend = flag; }
    bool shouldSendPDF() const { return m_shouldSendPDF; }
    void setShouldSendPDF(bool flag) { m_shouldSendPDF = flag; }
    bool shouldReceivePDF() const { return m_shouldReceivePDF; }
    void setShouldReceivePDF(bool flag) { m_shouldReceivePDF = flag; }
    bool shouldDeletePDF() const { return m_shouldDeletePDF; }
    void setShouldDeletePDF(bool flag) { m_shouldDeletePDF = flag; }
    bool shouldDeleteRemotely() const { return m_shouldDeleteRemotely; }
    void setShouldDeleteRemotely(bool flag) { m_shouldDeleteRemotely = flag; }
    QVariant userData() const { return m_userData; }
    void setUserData(const QVariant& data) { m_userData = data; }
    // Kept by the tree.
    qint64 registrationCount() const { return m_registrationCount; }
    void setRegistrationCount(qint64 count) { m_registrationCount = count; }

    // Localized, case-insensitive order of the names.
    int compareAlphabetically(const ZRPublicationProxy& other) const;

    // "[localUID:%@ remoteUID:%@ name:%@ registrations:%ld shouldSend:%d
    // shouldSendPDF:%d shouldReceivePDF:%d]" with shortened identifiers.
    QString description() const;

private:
    enum class Side { Local, Remote };
    void setUID(Side side, const QString& uid);

    std::weak_ptr<ZRCollectionProxyTree> m_tree;
    mutable QString m_fingerprint;
    mutable QString m_md5;
    bool m_shouldSend = false;
    bool m_shouldSendPDF = false;
    bool m_shouldReceivePDF = false;
    bool m_shouldDeletePDF = false;
    bool m_shouldDeleteRemotely = false;
    QVariant m_userData;
    qint64 m_registrationCount = 0;
};

using ZRPublicationProxySet = ZRProxySet<ZRPublicationProxy>;

// Two collection proxies a tree merge has matched: the first of the receiving
// tree, the second of the tree merged in.
struct ZRCollectionProxyPair {
    std::shared_ptr<ZRCollectionProxy> firstObject;
    std::shared_ptr<ZRCollectionProxy> secondObject;
};

namespace zr::proxies {
// The first six characters of an identifier, the whole of a shorter one,
// "(null)" for none.
QString shortUID(const QString& uid);
// Localized, case-insensitive.
int compareNames(const QString& name, const QString& other);
} // namespace zr::proxies
