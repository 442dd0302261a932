#pragma once

#include "ZRFoundation/files/thumbnails/ZRThumbnailOperation.h"

#include <QImage>
#include <QString>

#include <chrono>
#include <memory>

class ZRManagedObject;
class ZRPublication;
class ZRSimpleLibraryStoreCoordinator;
class ZRThumbnailPictures;

// The pictures of one stored object (a publication, author or file), made on
// the thumbnail queue: the best source the object has (its file's thumbnail,
// the file itself, its cover image, its web page), else a placeholder; the
// label and flag marks; the thumbnail stored under the object's UUID (or an
// unmarked new placeholder under the shared name) and a file's icon. Type 99
// removes the object's thumbnail, icon and image instead.
//
// The run never fails: a missing object or an unusable source ends it
// quietly, so its queue event is done with.
class ZRThumbnailOperationManagedObject : public ZRThumbnailOperation {
public:
    // The type that removes an object's pictures.
    static constexpr int removePicturesType = 99;
    // How often, and how long each time, loading a file waits while a file
    // operation holds it, before it goes on regardless.
    static constexpr int fileOperationWaits = 10;
    static constexpr std::chrono::milliseconds fileOperationWait{500};

    // Null for a temporary object (its UUID begins with "temp--"). The
    // network is never required; the creator sets the real `type`.
    static std::shared_ptr<ZRThumbnailOperationManagedObject> create(const QString& queueEventID,
        const std::weak_ptr<ZROperationDelegate>& delegate, const std::weak_ptr<ZROperationObserver>& observer,
        const QString& objectUUID, qint64 objectType, std::shared_ptr<ZRThumbnailPictures> pictures);

    ZRThumbnailOperationManagedObject(const QString& queueEventID, const std::weak_ptr<ZROperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer, const QString& objectUUID, qint64 objectType,
        std::shared_ptr<ZRThumbnailPictures> pictures);

    QString className() const override { return QStringLiteral("ZRThumbnailOperationManagedObject"); }

    const QString objectUUID;
    // 0 publication, 1 author, 4 file.
    const qint64 objectType;
    // The library store the object is looked up in; the store its UUID
    // belongs to when unset.
    std::shared_ptr<ZRSimpleLibraryStoreCoordinator> store;
    // Between two looks at a file a file operation holds.
    std::chrono::milliseconds fileWait = fileOperationWait;

    // Set by loadManagedObject().
    std::shared_ptr<ZRManagedObject> managedObject;
    QImage icon;

    void performOperation() override;
    // The object and its source: the path, URL or taken-over thumbnail, and
    // the glow of a periodical.
    void loadManagedObject();
    // The stored shared placeholder the object may use; null when none.
    QImage cachedPlaceholderForManagedObject() const;
    // The thumbnail under the object's own name, or an unmarked new
    // placeholder under the shared one; a reused shared placeholder is
    // left as it is.
    void cacheThumbnail();
    // The icon of the file at `path`, under the object's name.
    void cacheIcon();

    // The DOI resolver's page of a DOI; empty for none.
    static QUrl doiResolverURL(const QString& doi);

    // What the pictures read from the object.
    static ZRThumbnailSubject subjectFor(const ZRManagedObject& object);

protected:
    // The cover service's home page and ISSN are taken over by a publication
    // that has none; an update notice names what changed.
    void coverServiceAnswered(const QJsonObject& answer) override;

private:
    void loadFile();
    void loadPublication();
    // The publication's web address for its picture; empty when it has none
    // or the network is away.
    QUrl publicationURL(const ZRPublication& publication) const;
    std::shared_ptr<ZRManagedObject> objectOfController(const QString& controllerClassName) const;

    const std::shared_ptr<ZRThumbnailPictures> m_pictures;
    // The thumbnail is a stored shared placeholder, which is not stored again.
    bool m_reusedPlaceholder = false;
};
