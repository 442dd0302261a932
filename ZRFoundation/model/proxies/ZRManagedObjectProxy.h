#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class ZRManagedObject;
class ZRPersistentStoreCoordinator;

// Supplies an item's title and subtitle in place of the record's own. Either
// answer may be left out (none).
class ZRManagedObjectProxyDelegate {
public:
    virtual ~ZRManagedObjectProxyDelegate() = default;
    virtual std::optional<QString> imageTitleForManagedObject(const std::shared_ptr<ZRManagedObject>&) { return std::nullopt; }
    virtual std::optional<QString> imageSubtitleForManagedObject(const std::shared_ptr<ZRManagedObject>&)
    {
        return std::nullopt;
    }
};

// One library record as an item of a file or image browser: an identifier, a
// version of its image that a refresh raises, a title and a subtitle (from the
// delegate, else the record's title and star rating), and key-value access
// forwarded to the record.
class ZRManagedObjectProxy {
public:
    explicit ZRManagedObjectProxy(std::shared_ptr<ZRManagedObject> object);

    std::shared_ptr<ZRManagedObject> representedObject() const;
    void setRepresentedObject(const std::shared_ptr<ZRManagedObject>& object);
    quint64 imageVersion() const { return m_imageVersion.load(); }
    // Tells the browser the item's image changed.
    void refreshImage() { ++m_imageVersion; }
    std::shared_ptr<ZRManagedObjectProxyDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<ZRManagedObjectProxyDelegate>& delegate) { m_delegate = delegate; }

    // The record's identifier ("<Entity>.<uuid>"); empty while it has no row.
    QString identifier() const;
    QString imageUID() const { return identifier(); }
    QVariant value(const QString& key) const;
    void setValue(const QVariant& value, const QString& key);
    // "PROXY: " and the record's description.
    QString description() const;

    // The record's picture as the browser reads it: the path representation
    // type and the path of its thumbnail file; empty without a record.
    QString imageRepresentationType() const;
    QString imageRepresentation() const;

    // The delegate's title, else the record's "title", else "Untitled".
    QString imageTitle() const;
    // The delegate's subtitle, else "ZR_1_STAR" ... "ZR_5_STAR" for a rating of
    // 1 to 5, else empty.
    QString imageSubtitle() const;

    // A keyed archive holding "representedObject" (the record by reference,
    // in its pasteboard form) and "imageVersion"; the delegate is not archived.
    QByteArray archivedData() const;
    // The proxy of an archive whose record is found through the coordinator
    // (the default one when none is given); null for anything else.
    static std::shared_ptr<ZRManagedObjectProxy> fromArchivedData(
        const QByteArray& data, const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator = nullptr);

private:
    mutable std::mutex m_lock;
    std::shared_ptr<ZRManagedObject> m_object;
    std::atomic<quint64> m_imageVersion{1};
    std::weak_ptr<ZRManagedObjectProxyDelegate> m_delegate;
};
