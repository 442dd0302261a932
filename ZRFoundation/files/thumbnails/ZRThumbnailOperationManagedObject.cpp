/*
 * Makes and stores the pictures of one library object. Loading finds the object and leaves a path,
 * a URL or a finished thumbnail in the shared members; rendering then tries them in that order of
 * preference and ends with a placeholder. Overlays are added before storing, because they decide
 * the file name, and the icon comes last because it reuses that name. The removal type skips all
 * of this and deletes files by UUID alone. The constructor also gives the inherited renderer its
 * callbacks for host limits and stored placeholders.
 */
#include "ZRFoundation/files/thumbnails/ZRThumbnailOperationManagedObject.h"

#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/files/thumbnails/ZRThumbnailImages.h"
#include "ZRFoundation/files/thumbnails/ZRThumbnailPictures.h"
#include "ZRFoundation/files/web/ZRDownloadController.h"
#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/library/ZRSimpleLibraryStoreCoordinator.h"

#include <QJsonObject>

#include <thread>

namespace {

// The model type of a periodical publication.
constexpr qint64 periodicalType = -100;

// Text of nothing but white space counts as missing.
bool hasText(const QString& text)
{
    return !text.trimmed().isEmpty();
}

} // namespace

// Callers must expect null here: a temporary object gets no operation.
std::shared_ptr<ZRThumbnailOperationManagedObject> ZRThumbnailOperationManagedObject::create(
    const QString& queueEventID, const std::weak_ptr<ZROperationDelegate>& delegate,
    const std::weak_ptr<ZROperationObserver>& observer, const QString& objectUUID, qint64 objectType,
    std::shared_ptr<ZRThumbnailPictures> pictures)
{
    if (objectUUID.startsWith(QLatin1String("temp--")))
        return nullptr;
    return std::make_shared<ZRThumbnailOperationManagedObject>(
        queueEventID, delegate, observer, objectUUID, objectType, std::move(pictures));
}

// Type 0 goes to the base class, so no network is demanded at this point. Without a pictures
// object the folders stay empty, which makes the file paths empty and the writes fail quietly.
ZRThumbnailOperationManagedObject::ZRThumbnailOperationManagedObject(const QString& queueEventID,
    const std::weak_ptr<ZROperationDelegate>& delegate, const std::weak_ptr<ZROperationObserver>& observer,
    const QString& objectUUID, qint64 objectType, std::shared_ptr<ZRThumbnailPictures> pictures)
    : ZRThumbnailOperation(queueEventID, delegate, observer, 0)
    , objectUUID(objectUUID)
    , objectType(objectType)
    , m_pictures(std::move(pictures))
{
    if (m_pictures) {
        thumbnailFolder = m_pictures->thumbnailDirectoryPath();
        iconFolder = m_pictures->iconDirectoryPath();
        imageFolder = m_pictures->imageDirectoryPath();
        // A weak pointer keeps a copy of the callback from prolonging the life of the pictures
        // object. Once that object is gone, every host is allowed.
        const std::weak_ptr<ZRThumbnailPictures> weakPictures = m_pictures;
        allowThumbnailForDomain = [weakPictures](const QString& host) {
            const auto shared = weakPictures.lock();
            return !shared || shared->allowThumbnailForDomain(host);
        };
    }
    // The callback captures this, so it must not be called after the operation is destroyed. It
    // notes whether the placeholder came from disk, which cacheThumbnail() needs to avoid storing
    // it again.
    cachedPlaceholder = [this](const ZRThumbnailSubject&) {
        QImage reused = cachedPlaceholderForManagedObject();
        m_reusedPlaceholder = !reused.isNull();
        return reused;
    };
}

ZRThumbnailSubject ZRThumbnailOperationManagedObject::subjectFor(const ZRManagedObject& object)
{
    ZRThumbnailSubject subject;
    subject.objectType = object.modelType();
    subject.uuid = object.uuid();
    subject.entityName = object.entityName();
    // Objects other than publications keep the subject's default subtype, label and flag.
    if (const auto* publication = dynamic_cast<const ZRPublication*>(&object)) {
        subject.subtype = publication->subtype();
        subject.label = publication->label();
        subject.flagged = publication->flagged();
    }
    return subject;
}

QUrl ZRThumbnailOperationManagedObject::doiResolverURL(const QString& doi)
{
    if (doi.isEmpty())
        return {};
    return ZRDownloadController::sharedInstance()->doiURLForDOI(doi);
}

void ZRThumbnailOperationManagedObject::performOperation()
{
    // The name comes from the UUID and the object is not looked up, so pictures can still be
    // removed after the object itself is gone.
    if (type == removePicturesType) {
        filename = objectUUID + QLatin1Char('.') + ZRLowQualityThumbnailExtension;
        cleanupThumbnail();
        cleanupIcon();
        cleanupImage();
        return;
    }
    loadManagedObject();
    if (!managedObject)
        return;
    subject = subjectFor(*managedObject);
    // The thumbnail may already be filled: loadPublication() takes over the stored one of the
    // publication's file, and then nothing is rendered.
    if (thumbnail.isNull() && !path.isEmpty()) {
        const auto* file = dynamic_cast<const ZRPDF*>(managedObject.get());
        // With the first page removed, 1 is passed as the page. If that gives no picture, the
        // ordinary rendering of the path is tried.
        if (objectType == ZRModelTypePDF && file && file->firstPageRemoved())
            thumbnail = thumbnailFromPDFAtPath(path, 1, size);
        if (thumbnail.isNull())
            thumbnail = thumbnailFromPath(path, size);
    }
    // Cancellation is checked after each slow step, so a cancelled run neither starts the web
    // request nor stores anything.
    if (isCancelled())
        return;
    if (thumbnail.isNull() && !url.isEmpty())
        thumbnail = thumbnailFromURL(url, size);
    if (isCancelled())
        return;
    // The placeholder uses the fixed thumbnail size, not the operation's own size member.
    if (thumbnail.isNull())
        thumbnail = placeholderThumbnail(subject, QSizeF(ZRThumbnailPictures::thumbnailSize));
    if (!thumbnail.isNull()) {
        addOverlays();
        cacheThumbnail();
    }
    // This must follow cacheThumbnail(), which sets the file name. Files have no shared
    // placeholder name, so the icon lands under the file's UUID.
    if (objectType == ZRModelTypePDF && !path.isEmpty())
        cacheIcon();
}

// With a store set, a missing controller gives null and no other store is searched.
std::shared_ptr<ZRManagedObject> ZRThumbnailOperationManagedObject::objectOfController(
    const QString& controllerClassName) const
{
    if (!store)
        return ZRManagedObjectsController::objectWithUUID(objectUUID, controllerClassName);
    const auto controller = store->controllerOfClass(controllerClassName);
    return controller ? controller->objectWithUUID(objectUUID) : nullptr;
}

// Any other object type leaves managedObject null, and performOperation() then stops.
void ZRThumbnailOperationManagedObject::loadManagedObject()
{
    if (objectType == ZRModelTypePDF)
        loadFile();
    else if (objectType == ZRModelTypePublication)
        loadPublication();
}

void ZRThumbnailOperationManagedObject::loadFile()
{
    auto file = std::dynamic_pointer_cast<ZRPDF>(objectOfController(ZRPDFsController::controllerClassName));
    // A file being copied or moved is pictured once it is in place, but a
    // stuck operation holds up the queue for five seconds at most.
    for (int look = 0; file && file->isOperatedOn() && look < fileOperationWaits; ++look) {
        std::this_thread::sleep_for(fileWait);
        // The file is looked up anew after each wait, so the next check sees its present state. If
        // it has disappeared, the null ends the loop and the run.
        file = std::dynamic_pointer_cast<ZRPDF>(objectOfController(ZRPDFsController::controllerClassName));
    }
    managedObject = file;
    if (file)
        path = file->full_path();
}

// Sources are tried from cheapest to dearest: the file's stored thumbnail, the file, the
// publication's cover image, then the web. Each later step runs only if the earlier ones left both
// path and thumbnail empty.
void ZRThumbnailOperationManagedObject::loadPublication()
{
    const auto publication
        = std::dynamic_pointer_cast<ZRPublication>(objectOfController(ZRPublicationsController::controllerClassName));
    managedObject = publication;
    if (!publication)
        return;
    // Hydrating comes before the type, file and address are read.
    if (!publication->hydrated())
        publication->hydrate();
    const bool periodical = publication->type() == periodicalType;
    if (const auto file = std::dynamic_pointer_cast<ZRPDF>(publication->pdf())) {
        // An alias is rendered from its path; the stored thumbnail is looked for only with other
        // files.
        if (file->is_alias()) {
            path = file->full_path();
        } else {
            if (m_pictures)
                thumbnail = m_pictures->thumbnailImage(subjectFor(*file));
            if (thumbnail.isNull())
                path = file->full_path();
        }
    }
    if (path.isEmpty() && thumbnail.isNull()) {
        // The glow belongs to covers and web pictures; a periodical shown by its file does not get
        // it here.
        glow = periodical;
        if (m_pictures)
            path = m_pictures->imagePath(subjectFor(*publication));
    }
    if (!path.isEmpty() || !thumbnail.isNull())
        return;
    if (periodical) {
        glow = true;
        if (!networkIsReachable())
            return;
    }
    // A URL set beforehand is kept, and a publication without a web address of its own gets none.
    if (!url.isEmpty() || publication->url().isEmpty() || !networkIsReachable())
        return;
    url = publicationURL(*publication);
}

// The address set for thumbnails goes before the general one, and the DOI is used when both are
// empty.
QUrl ZRThumbnailOperationManagedObject::publicationURL(const ZRPublication& publication) const
{
    QString address = publication.externalURLForSource(ZRExternalURLSourceThumbnail);
    if (address.isEmpty())
        address = publication.url();
    QUrl found = address.isEmpty() ? doiResolverURL(publication.doi()) : QUrl(address);
    if (found.scheme().isEmpty())
        return {};
    const QString host = found.host().toLower();
    const QString ncbi = zr::web::configuredValue(zr::web::ncbiHostKey).toLower();
    // The test for an empty configured host matters: each string contains the empty string, so
    // without it every host would count as a PubMed page.
    const bool pubmedPage = host.contains(QLatin1String("pubmed")) || (!ncbi.isEmpty() && host.contains(ncbi));
    // With a DOI, the resolver's address takes the place of the PubMed page; without one the page
    // itself stays.
    if (pubmedPage && !publication.doi().isEmpty())
        found = doiResolverURL(publication.doi());
    return found;
}

// This is more than a lookup: for an unmarked publication, cachedPlaceholder() also deletes the
// object's own stored thumbnail.
QImage ZRThumbnailOperationManagedObject::cachedPlaceholderForManagedObject() const
{
    if (!managedObject || !m_pictures)
        return {};
    return m_pictures->cachedPlaceholder(subjectFor(*managedObject));
}

void ZRThumbnailOperationManagedObject::cacheThumbnail()
{
    // A reused placeholder without marks is already on disk under its shared name. Once a label or
    // flag is drawn on it, it belongs to this object and is stored under the UUID.
    if (!managedObject || (m_reusedPlaceholder && !addedOverlays))
        return;
    filename = ZRThumbnailPictures::thumbnailFilename(subjectFor(*managedObject), createdPlaceholder, addedOverlays);
    saveThumbnailToCacheDirectory();
}

void ZRThumbnailOperationManagedObject::cacheIcon()
{
    // An empty name means cacheThumbnail() stored nothing, so there is no name for the icon
    // either.
    if (isCancelled() || filename.isEmpty())
        return;
    // Icon mode asks for the icon of the file's type and not for a picture of its content.
    icon = zr::thumbnails::imageWithPreviewOfFileAtPath(path, ZRThumbnailPictures::iconSize, true);
    if (icon.isNull() || isCancelled())
        return;
    zr::thumbnails::writeLowQualityThumbnailData(icon, iconPath());
}

// Only empty fields are filled, so values the object already has are never overwritten. Keys
// absent from the answer read as empty text and are passed over.
void ZRThumbnailOperationManagedObject::coverServiceAnswered(const QJsonObject& answer)
{
    if (!managedObject)
        return;
    QStringList changed;
    const QString home = answer.value(QStringLiteral("external_url")).toString();
    if (hasText(home) && managedObject->externalURLForSource(ZRExternalURLSourceHomepage).isEmpty()) {
        managedObject->setExternalURL(home, ZRExternalURLSourceHomepage);
        changed.append(QStringLiteral("url"));
    }
    const QString issn = answer.value(QStringLiteral("issn")).toString();
    auto* publication = dynamic_cast<ZRPublication*>(managedObject.get());
    if (hasText(issn) && publication && publication->issn().isEmpty()) {
        publication->setIssn(issn);
        changed.append(QStringLiteral("issn"));
    }
    // One notice goes out after both fields are set, and none when nothing changed.
    if (!changed.isEmpty())
        zr::postNotificationForUpdatingManagedObject(ZRNotificationCenter::defaultCenter(), managedObject, changed);
}
