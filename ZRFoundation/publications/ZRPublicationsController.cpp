/*
 * Creates publications, changes their status and looks them up for the library. A new publication
 * starts as a draft in memory, and a stored one is a persistent copy of that draft. Status changes
 * follow one path: set the values, save, then post an update naming the properties. Lookups run
 * through the base class and narrow its objects to publications. Notifications drive the rest: a
 * PDF import clears a cached publication's PDF, a deletion by UUID removes a cached publication,
 * and the start of the core services runs an installed check in the background.
 */
#include "ZRFoundation/publications/ZRPublicationsController.h"

#include "ZRFoundation/foundation/DatabaseNotifications.h"
#include "ZRFoundation/foundation/WeakObservers.h"
#include "ZRFoundation/model/object/ModelSupport.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/dispatch/ZRDispatchQueue.h"
#include "platform/notifications/ZRNotificationCenter.h"

#include <QDateTime>

#include <mutex>

namespace {

// Registers the class under its name during static initialisation, with no call needed from
// elsewhere.
const bool registered = ZRManagedObjectsController::registerConcreteControllerClass<ZRPublicationsController>(
    ZRPublicationsController::controllerClassName);

constexpr qint64 privateLevel = 99;
constexpr qint64 publicLevel = 0;
constexpr quint64 readStatusRead = 2;
constexpr quint64 readStatusUnread = 0;

// The check the code owning it installed, shared by every controller.
struct NewlyAddedCheck {
    std::mutex lock;
    ZRPublicationsController::NewlyAddedPublicationsCheck check;
};

NewlyAddedCheck& newlyAdded()
{
    // Built on first use, so the check can be installed even while other static objects are still
    // being set up.
    static NewlyAddedCheck installed;
    return installed;
}

} // namespace

std::shared_ptr<ZRPublicationsController> ZRPublicationsController::sharedPublicationsController()
{
    // Null without a default coordinator, or when the controller it returns is of another class,
    // so callers have to test the result.
    const std::shared_ptr<ZRLibraryStoreCoordinator> coordinator = ZRLibraryStoreCoordinator::defaultCoordinator();
    return coordinator
        ? std::dynamic_pointer_cast<ZRPublicationsController>(coordinator->controllerOfClass(controllerClassName))
        : nullptr;
}

ZRPublicationsController::ZRPublicationsController(
    const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool registerForNotifications)
    : ZRManagedObjectsController(coordinator, &ZRPublication::staticClass(), registerForNotifications, true)
{
    // Uses the constant so that it does not count as unused.
    static_cast<void>(registered);
    // The start-up trigger: kept for the controller's life.
    ZRNotificationCenter::defaultCenter().addObserver(
        this, ZRTomelyDidStartCoreServicesNotification, {}, [this](const ZRNotification&) {
            // The lambda holds a bare this, so it asks for a shared pointer first; that is null
            // once the last owner has let go, and the notification is then ignored.
            const auto self = std::static_pointer_cast<ZRPublicationsController>(weak_from_this().lock());
            if (!self)
                return;
            // The check runs off the posting thread. The captured pointer keeps the controller
            // alive until the check has ended, even if its other owners let go meanwhile.
            ZRDispatchQueue::global().async([self] {
                NewlyAddedPublicationsCheck check;
                {
                    const std::lock_guard lock(newlyAdded().lock);
                    // Copied so that the lock is free while the check runs; a check that installs
                    // another one would otherwise deadlock. Reading it this late also means that a
                    // check installed after the controller was made still counts.
                    check = newlyAdded().check;
                }
                if (check)
                    check(self);
            });
        });
}

ZRPublicationsController::~ZRPublicationsController()
{
    // The start-up observer captures this, so its entry has to go before the object does.
    ZRNotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
}

void ZRPublicationsController::setNewlyAddedPublicationsCheck(NewlyAddedPublicationsCheck check)
{
    const std::lock_guard lock(newlyAdded().lock);
    newlyAdded().check = std::move(check);
}

// --- Observers

void ZRPublicationsController::registerForNotifications()
{
    ZRManagedObjectsController::registerForNotifications();
    ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    // The observer is the shared controller, which need not be the object this method is called
    // on.
    const auto observer = std::static_pointer_cast<ZRManagedObjectObserver>(
        std::static_pointer_cast<ZRPublicationsController>(sharedController()));
    zr::addObserver(center, observer, ZRModelTypePublication, QStringLiteral("delete_uuid"));
    // Files matter here because an imported PDF makes what its publication has cached about its
    // PDF out of date.
    zr::addObserver(center, observer, ZRModelTypePDF, QStringLiteral("import"));
}

void ZRPublicationsController::didImportManagedObject(const ZRNotification& notification)
{
    if (!shouldHandleNotification(notification))
        return;
    const std::shared_ptr<ZRManagedObject> file = zr::managedObject(notification);
    if (!file)
        return;
    // The file's object_id holds the UUID of its publication. Just the cache is asked: a
    // publication that is not in memory has no PDF cache to clear, so loading it would be wasted
    // work.
    const auto publication = std::dynamic_pointer_cast<ZRPublication>(
        cachedObjectWithUUID(file->value(QStringLiteral("object_id")).toString()));
    if (publication)
        publication->clearPDFCache();
}

void ZRPublicationsController::didDelete_UuidManagedObject(const ZRNotification& notification)
{
    if (!shouldHandleNotification(notification))
        return;
    // The notification carries a UUID, not an object. An empty UUID, or one that no cached object
    // has, ends the handling before anything is deleted.
    const QString uuid = notification.object().toString();
    const std::shared_ptr<ZRManagedObject> cached = uuid.isEmpty() ? nullptr : cachedObjectWithUUID(uuid);
    if (!cached)
        return;
    // A merge has removed the row and what hung on it, alike on every library.
    if (!forgetIfReplayedDeletion(notification, cached))
        deleteObjectWithUUID(uuid);
}

// --- Creation

std::shared_ptr<ZRPublication> ZRPublicationsController::newTemporaryPublicationOfType(qint64 type, qint64 subtype)
{
    auto publication = ZRManagedObject::newObject<ZRPublication>();
    publication->setType(type);
    publication->setSubtype(subtype);
    publication->setPrivacy_level(ZRPublication::defaultPrivacyLevelForPublicationSubtype(subtype));
    publication->setDirty(true);
    return publication;
}

std::shared_ptr<ZRPublication> ZRPublicationsController::newTemporaryPublication()
{
    // 999 stands for a general type and subtype, which consolidateType later turns into definite
    // ones.
    return newTemporaryPublicationOfType(999, 999);
}

std::shared_ptr<ZRPublication> ZRPublicationsController::newPublicationOfType(
    qint64 type, qint64 subtype, bool temporary, const QString& uuid)
{
    auto publication = newTemporaryPublicationOfType(type, subtype);
    if (temporary)
        return publication;
    // The caller gets the stored copy and not the draft, so later changes have to go to the
    // returned object. The UUID matters on this path alone; a temporary publication ignores it.
    return storedCopy(publication, uuid);
}

std::shared_ptr<ZRPublication> ZRPublicationsController::storedCopy(
    const std::shared_ptr<ZRPublication>& draft, const QString& uuid)
{
    return std::dynamic_pointer_cast<ZRPublication>(createPersistentCopy(draft, uuid));
}

void ZRPublicationsController::prepareCopyForSaving(
    const std::shared_ptr<ZRManagedObject>& copy, const std::shared_ptr<ZRManagedObject>& source)
{
    // The copy starts from the model's defaults (type and subtype 999) and
    // takes over only the values that are set; a zero (a book) is no value
    // there and would be lost.
    const auto publication = std::dynamic_pointer_cast<ZRPublication>(copy);
    const auto draft = std::dynamic_pointer_cast<ZRPublication>(source);
    if (!publication || !draft)
        return;
    // A draft of type 0 against a copy at 999 differs, so the zero is written here; equal values
    // are left untouched.
    if (publication->type() != draft->type())
        publication->setType(draft->type());
    if (publication->subtype() != draft->subtype())
        publication->setSubtype(draft->subtype());
}

// --- Status

void ZRPublicationsController::postUpdate(
    const std::shared_ptr<ZRManagedObject>& object, const QStringList& properties) const
{
    zr::postNotificationForUpdatingManagedObject(ZRNotificationCenter::defaultCenter(), object, properties);
}

void ZRPublicationsController::setFlag(const std::shared_ptr<ZRPublication>& publication, bool flagged)
{
    if (!publication)
        return;
    publication->setFlagged(flagged);
    // Saved before the update is posted, so an observer that reads the stored row finds the new
    // value. The other status methods keep the same order.
    publication->save();
    postUpdate(publication, {QStringLiteral("flagged")});
}

void ZRPublicationsController::flagPublication(const std::shared_ptr<ZRPublication>& publication)
{
    setFlag(publication, true);
}

void ZRPublicationsController::unflagPublication(const std::shared_ptr<ZRPublication>& publication)
{
    setFlag(publication, false);
}

void ZRPublicationsController::markPublicationAsRead(const std::shared_ptr<ZRPublication>& publication)
{
    if (!publication)
        return;
    publication->setTimes_read(publication->times_read() + 1);
    publication->setLastread_date(QDateTime::currentDateTimeUtc());
    // A pinned publication keeps its read status, while the count and the date still move: a count
    // of 3 becomes 4 either way. The update names read_status in both cases.
    if (!publication->pinned())
        publication->setRead_status(readStatusRead);
    publication->save();
    postUpdate(
        publication, {QStringLiteral("times_read"), QStringLiteral("lastread_date"), QStringLiteral("read_status")});
}

void ZRPublicationsController::markPublicationAsUnread(const std::shared_ptr<ZRPublication>& publication)
{
    if (!publication)
        return;
    // The reading history is dropped, not stepped back: a count of 4 becomes 0 and the date
    // becomes null. Marking the publication as read afterwards starts again at 1.
    publication->setTimes_read(0);
    publication->setLastread_date(QDateTime());
    if (!publication->pinned())
        publication->setRead_status(readStatusUnread);
    publication->save();
    postUpdate(
        publication, {QStringLiteral("times_read"), QStringLiteral("lastread_date"), QStringLiteral("read_status")});
}

void ZRPublicationsController::setPrivacy(const std::shared_ptr<ZRPublication>& publication, qint64 level)
{
    if (!publication)
        return;
    QStringList changed{QStringLiteral("privacy_level")};
    // Publication and review are saved in one transaction, so that their levels change together.
    // The step also adds to the list of changed properties, which is why the update is posted
    // after the transaction.
    writeTransaction([&] {
        publication->setPrivacy_level(level);
        publication->save();
        const std::shared_ptr<ZRManagedObject> review = publication->myReview();
        // A review that already has the level is neither saved nor reported. Going from 0 to 99
        // with a review at 99 reports privacy_level alone; with a review at 0 it reports review
        // too.
        if (review && zr::model::integerValue(*review, QStringLiteral("privacy_level")) != level) {
            review->setValue(level, QStringLiteral("privacy_level"));
            review->setDirty(true);
            review->save();
            changed.append(QStringLiteral("review"));
        }
    });
    postUpdate(publication, changed);
}

void ZRPublicationsController::markPublicationAsPrivate(const std::shared_ptr<ZRPublication>& publication)
{
    setPrivacy(publication, privateLevel);
}

void ZRPublicationsController::markPublicationAsPublic(const std::shared_ptr<ZRPublication>& publication)
{
    setPrivacy(publication, publicLevel);
}

// --- Shared helpers

void ZRPublicationsController::writeTransaction(const std::function<void()>& step) const
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    // Without a coordinator the step still runs, just outside any transaction, so callers need no
    // case of their own for it.
    if (!coordinator) {
        step();
        return;
    }
    coordinator->immediateWriteTransaction([&] {
        step();
        // The step returns nothing, so it has no way to ask for a rollback through this answer.
        return true;
    });
}

void ZRPublicationsController::deferredTransaction(const std::function<void()>& step) const
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    if (!coordinator) {
        step();
        return;
    }
    coordinator->transaction([&] {
        step();
        return true;
    });
}

ZRPublicationsController::PublicationList ZRPublicationsController::publications(const ObjectList& objects)
{
    PublicationList found;
    found.reserve(objects.size());
    for (const std::shared_ptr<ZRManagedObject>& object : objects) {
        // Nulls and objects of other classes fail the cast and are left out, so the result can be
        // shorter than the input; the order stays.
        if (auto publication = std::dynamic_pointer_cast<ZRPublication>(object))
            found.append(std::move(publication));
    }
    return found;
}

std::shared_ptr<ZRPublication> ZRPublicationsController::first(const ObjectList& objects) const
{
    for (const std::shared_ptr<ZRManagedObject>& object : objects) {
        if (auto publication = std::dynamic_pointer_cast<ZRPublication>(object))
            return publication;
    }
    return nullptr;
}

std::shared_ptr<ZRPublication> ZRPublicationsController::firstForCriterium(
    const QString& criterium, const QVariantList& values)
{
    return first(objectsForCriterium(criterium, values, {}, {}, QStringLiteral("1")));
}

ZRPublicationsController::PublicationList ZRPublicationsController::forCriterium(
    const QString& criterium, const QVariantList& values)
{
    return publications(objectsForCriterium(criterium, values));
}

ZRPublicationsController::PublicationList ZRPublicationsController::forCriteriumExcluding(
    const QString& criterium, QVariantList values, const QString& excluding)
{
    if (excluding.isEmpty())
        return forCriterium(criterium, values);
    // Appended last because its placeholder is the last one in the extended criterium. The list is
    // a copy, so the caller's values stay as they were.
    values.append(excluding);
    // The brackets are needed because AND binds tighter than OR. With "a = ? OR b = ?" the result
    // is "(a = ? OR b = ?) AND uuid != ?"; without them, the excluded publication could still
    // match through the first half.
    return forCriterium(QStringLiteral("(%1) AND uuid != ?").arg(criterium), values);
}

ZRPublicationsController::PublicationList ZRPublicationsController::forSQL(
    const QString& sql, const QVariantList& values)
{
    return publications(objectsForSQL(sql, values));
}

// --- What the model objects ask

std::shared_ptr<ZRPublicationProtocol> ZRPublicationsController::publicationWithUUID(const QString& uuid)
{
    // The UUID of an object that is not a publication gives null, just like an unknown one.
    return std::dynamic_pointer_cast<ZRPublication>(objectWithUUID(uuid));
}

QList<std::shared_ptr<ZRPublicationProtocol>> ZRPublicationsController::publicationsForAuthor(
    const std::shared_ptr<ZRAuthor>& author, qint64 type)
{
    QList<std::shared_ptr<ZRPublicationProtocol>> found;
    // A list of publication pointers does not convert to a list of protocol pointers, so the
    // entries are moved across one by one.
    for (std::shared_ptr<ZRPublication>& publication : publicationsOfAuthor(author, quint32(type)))
        found.append(std::move(publication));
    return found;
}
