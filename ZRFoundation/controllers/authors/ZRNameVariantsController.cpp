/*
 * Finds, stores and removes NameVariant rows, which tie a name to its owner by type and owner
 * uuid. Lookups go through variantsForCriterium, and those by name first turn the name into its
 * canonical key. Registration meets in registerVariantWithName, which reuses the owner's row for
 * that key or makes one. Notices about authors and publications pass through observedObject, which
 * drops what does not concern this store, and then registerNamesOf, which picks the names to keep.
 * Code that stores a new owner calls storeNewObject and then registerNamesOfNewObject, and shares
 * a locked set of expected uuids with the add notice.
 */
#include "ZRFoundation/controllers/authors/ZRNameVariantsController.h"

#include "ZRFoundation/controllers/authors/NameKeys.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/foundation/WeakObservers.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"

namespace {

// Runs during static initialization, so that controllerOfClass can later find the class by its
// name. The name is an inline variable defined in the header above, so it is already initialized
// when it is read here.
const bool nameVariantsControllerRegistered = ZRManagedObjectsController::registerConcreteControllerClass<ZRNameVariantsController>(
    ZRNameVariantsController::controllerClassName);

// Lookups that take the first row rely on this order: the flag sorts 1 before 0, so a preferred
// variant comes ahead of the alphabetical rest.
const QString preferredFirst = QStringLiteral("preferred DESC, canonical_name ASC");

} // namespace

const QStringList& ZRNameVariantAuthorUpdateTriggerProperties()
{
    static const QStringList properties{QStringLiteral("name_string")};
    return properties;
}

const QStringList& ZRNameVariantPublicationUpdateTriggerProperties()
{
    static const QStringList properties{
        QStringLiteral("title"), QStringLiteral("abbreviation"), QStringLiteral("attributed_title")};
    return properties;
}

std::shared_ptr<ZRNameVariantsController> ZRNameVariantsController::sharedNameVariantsController()
{
    // A null answer is kept as well, so the default coordinator must exist before the first call.
    static const std::shared_ptr<ZRNameVariantsController> shared = [] {
        const std::shared_ptr<ZRLibraryStoreCoordinator> coordinator = ZRLibraryStoreCoordinator::defaultCoordinator();
        return coordinator
            ? std::dynamic_pointer_cast<ZRNameVariantsController>(coordinator->controllerOfClass(controllerClassName))
            : nullptr;
    }();
    return shared;
}

ZRNameVariantsController::ZRNameVariantsController(
    const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool registerForNotifications)
    : ZRManagedObjectsController(coordinator, &ZRNameVariant::staticClass(), registerForNotifications)
{
    static_cast<void>(nameVariantsControllerRegistered);
}

void ZRNameVariantsController::registerForNotifications()
{
    ZRManagedObjectsController::registerForNotifications();
    ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    // One observer serves both model types; registerNamesOf tells authors from publications by
    // casting the object.
    const auto observer = std::dynamic_pointer_cast<ZRManagedObjectObserver>(sharedController());
    zr::addObserver(center, observer, ZRModelTypePublication);
    zr::addObserver(center, observer, ZRModelTypeAuthor);
}

// --- Lookups

ZRNameVariantsController::VariantList ZRNameVariantsController::variantsForCriterium(
    const QString& criterium, const QVariantList& values, const QString& order)
{
    VariantList variants;
    for (const std::shared_ptr<ZRManagedObject>& object : objectsForCriterium(criterium, values, order)) {
        // An object of another class is left out, so callers never meet a null entry in the list.
        if (auto variant = std::dynamic_pointer_cast<ZRNameVariant>(object))
            variants.append(std::move(variant));
    }
    return variants;
}

ZRNameVariantsController::VariantList ZRNameVariantsController::allVariantsOfType(qint64 type)
{
    return variantsForCriterium(QStringLiteral("type = ?"), {type}, QStringLiteral("canonical_name ASC"));
}

ZRNameVariantsController::VariantList ZRNameVariantsController::allVariantsWithPrefix(
    const QString& prefix, qint64 type)
{
    // The prefix goes through the same conversion as the stored keys, otherwise the comparison
    // would miss. The empty test comes after it, so a prefix of which nothing is left lists the
    // whole type too.
    const QString key = zr::canonicalStringValue(prefix);
    if (key.isEmpty())
        return allVariantsOfType(type);
    return variantsForCriterium(QStringLiteral("type = ? AND canonical_name LIKE ? ESCAPE '\\'"),
        {type, zr::authors::likePrefixPattern(key)}, preferredFirst);
}

QStringList ZRNameVariantsController::allVariantNamesWithPrefix(const QString& prefix, qint64 type)
{
    QStringList names;
    for (const std::shared_ptr<ZRNameVariant>& variant : allVariantsWithPrefix(prefix, type))
        names.append(variant->name());
    return names;
}

std::shared_ptr<ZRNameVariant> ZRNameVariantsController::nameVariantWithName(
    const QString& name, qint64 type, const QString& ownerUUID)
{
    // Only a null owner is refused here; an owner uuid that is empty but not null still goes to
    // the query.
    if (ownerUUID.isNull() || name.isEmpty())
        return nullptr;
    const VariantList found
        = variantsForCriterium(QStringLiteral("(type = ? AND object_id = ? AND canonical_name = ?)"),
            {type, ownerUUID, zr::canonicalStringValue(name)}, preferredFirst);
    // Several rows of one owner can share a canonical key; the preferred one wins.
    return found.isEmpty() ? nullptr : found.first();
}

ZRNameVariantsController::VariantList ZRNameVariantsController::nameVariantsOfType(
    qint64 type, const QString& ownerUUID)
{
    if (ownerUUID.isNull())
        return {};
    return variantsForCriterium(QStringLiteral("(type = ? AND object_id = ?)"), {type, ownerUUID}, preferredFirst);
}

ZRNameVariantsController::VariantList ZRNameVariantsController::nameVariantsForName(const QString& name, qint64 type)
{
    if (name.isEmpty())
        return {};
    return variantsForCriterium(
        QStringLiteral("(type = ? AND canonical_name = ?)"), {type, zr::canonicalStringValue(name)}, preferredFirst);
}

QList<qint64> ZRNameVariantsController::nameVariantUIDsForName(const QString& name, qint64 type)
{
    QList<qint64> rowUIDs;
    for (const std::shared_ptr<ZRNameVariant>& variant : nameVariantsForName(name, type)) {
        // A variant without a row id is skipped, so the list can be shorter than that of
        // nameVariantsForName.
        if (const std::optional<qint64> rowUID = variant->rowUID())
            rowUIDs.append(*rowUID);
    }
    return rowUIDs;
}

// --- Owners and names

std::shared_ptr<ZRManagedObject> ZRNameVariantsController::objectForVariant(
    const std::shared_ptr<ZRNameVariant>& variant)
{
    if (!variant)
        return nullptr;
    // The variant's type is read as a model type, and deleteVariantsForObject goes the other way
    // with modelType(). The name variant type constants must therefore keep the same values as the
    // model types of their owners.
    const QString className = controllerClassForModelType(variant->type());
    const std::shared_ptr<ZRManagedObjectsController> owners
        = className.isEmpty() ? nullptr : controllerOfClass(className);
    return owners ? owners->objectWithUUID(variant->object_id()) : nullptr;
}

QList<std::shared_ptr<ZRManagedObject>> ZRNameVariantsController::objectsForName(const QString& name, qint64 type)
{
    QList<std::shared_ptr<ZRManagedObject>> owners;
    // Owners follow the order of their variants, preferred first. Duplicates stay: an owner with
    // two rows of the same key appears twice, while a variant whose owner is not found adds
    // nothing.
    for (const std::shared_ptr<ZRNameVariant>& variant : nameVariantsForName(name, type)) {
        if (std::shared_ptr<ZRManagedObject> owner = objectForVariant(variant))
            owners.append(std::move(owner));
    }
    return owners;
}

QString ZRNameVariantsController::preferredName(const QString& name, qint64 type)
{
    if (name.isEmpty())
        return {};
    const VariantList found = nameVariantsForName(name, type);
    if (found.isEmpty())
        return {};
    // The rows found share one canonical key, so the order puts a preferred one first whichever
    // owner it belongs to.
    const std::shared_ptr<ZRNameVariant>& first = found.first();
    if (first->preferred())
        return name;
    // Example: an owner has "Nature" preferred and "Nat." not. Asking for "Nat." finds the second
    // row, whose flag is off; the owner's variants are then read preferred first, and "Nature" is
    // the answer.
    const VariantList owners = nameVariantsOfType(type, first->object_id());
    return owners.isEmpty() ? first->name() : owners.first()->name();
}

// --- Writing

std::shared_ptr<ZRNameVariant> ZRNameVariantsController::newVariantWithName(
    const QString& name, qint64 type, const QString& ownerUUID, bool preferred, bool temporary)
{
    // A temporary variant gets neither coordinator nor controller, and is returned below without
    // being saved or registered.
    const std::shared_ptr<ZRNameVariant> variant = temporary
        ? ZRManagedObject::newObject<ZRNameVariant>()
        : ZRManagedObject::newObject<ZRNameVariant>(persistentStoreCoordinator(), sharedController());
    if (!variant)
        return nullptr;
    variant->setType(type);
    variant->setObject_id(ownerUUID);
    variant->setName(name);
    variant->setPreferred(preferred);
    variant->setDirty(true);
    if (!temporary) {
        variant->save();
        registerNewObjectWithContext(variant);
    }
    return variant;
}

std::shared_ptr<ZRNameVariant> ZRNameVariantsController::registerVariantWithName(
    const QString& name, qint64 type, const QString& ownerUUID, bool preferred)
{
    const std::shared_ptr<ZRNameVariant> existing = nameVariantWithName(name, type, ownerUUID);
    if (!existing)
        return newVariantWithName(name, type, ownerUUID, preferred, false);
    // Without `preferred` an existing variant is returned untouched, so a plain registration never
    // takes the flag away from a name that has it.
    if (preferred) {
        // This must come before the flag is set. It reads the owner's rows as fresh objects, this
        // one included, and saves them with the flag off. `existing` is another instance that may
        // still hold true in memory, so it is marked dirty and saved last to put the flag back
        // into its row.
        unregisterPreferredVariantsOfType(type, ownerUUID);
        existing->setPreferred(true);
        existing->setDirty(true);
        existing->save();
    }
    return existing;
}

std::shared_ptr<ZRNameVariant> ZRNameVariantsController::registerPreferredVariantName(
    const QString& name, qint64 type, const QString& ownerUUID)
{
    const std::shared_ptr<ZRNameVariant> existing = nameVariantWithName(name, type, ownerUUID);
    if (!existing)
        return nullptr;
    // The owner's other variants keep their flags here, unlike in registerVariantWithName.
    existing->setPreferred(true);
    existing->setDirty(true);
    existing->save();
    return existing;
}

void ZRNameVariantsController::unregisterPreferredVariantsOfType(qint64 type, const QString& ownerUUID)
{
    // All variants of the owner are written in one transaction, whether or not they had the flag.
    // A null owner gives an empty list and changes nothing.
    inTransaction([&] {
        for (const std::shared_ptr<ZRNameVariant>& variant : nameVariantsOfType(type, ownerUUID)) {
            variant->setValue(false, QStringLiteral("preferred"));
            variant->save();
        }
        return true;
    });
}

void ZRNameVariantsController::deleteVariantsForObject(const std::shared_ptr<ZRManagedObject>& object)
{
    if (object)
        deleteVariantsOfType(object->modelType(), object->uuid());
}

void ZRNameVariantsController::deleteVariantsOfType(qint64 type, const QString& ownerUUID)
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    if (ownerUUID.isNull() || !coordinator)
        return;
    // Removes the rows in one statement without loading them. This controller keeps no identity
    // map to update, but variants a caller already holds are not told.
    coordinator->executeSQL(
        QStringLiteral("DELETE FROM NameVariant WHERE (type = ? AND object_id = ?);"), {type, ownerUUID});
}

// --- Observed changes

std::shared_ptr<ZRManagedObject> ZRNameVariantsController::observedObject(const ZRNotification& notification) const
{
    if (zr::source(notification) == 1)
        return nullptr;
    const std::shared_ptr<ZRManagedObject> object = zr::managedObject(notification);
    // Observers are registered with the default notification center, where objects of other stores
    // can be announced too; comparing coordinators keeps their names out of this one.
    if (!object || object->temporary() || object->persistentLibraryStoreCoordinator() != persistentStoreCoordinator())
        return nullptr;
    return object;
}

void ZRNameVariantsController::registerNamesOf(
    const std::shared_ptr<ZRManagedObject>& object, bool preferred, bool update, const QStringList* changed)
{
    if (const auto author = std::dynamic_pointer_cast<ZRAuthor>(object)) {
        // A null `changed` means that no property list is known and the names are registered
        // without asking. With a list, at least one trigger property must be in it.
        if (changed && !zr::authors::namesAny(*changed, ZRNameVariantAuthorUpdateTriggerProperties()))
            return;
        if (zr::hasContent(author->lastName())) {
            const QString standardName = author->standard_name();
            const QString uuid = author->uuid();
            // The name and uuid are read before the work goes to the observation queue. Capturing
            // by reference depends on runSync returning only after the lambda has run.
            runSync(observationQueue(),
                [&] { registerVariantWithName(standardName, ZRNameVariantTypeAuthor, uuid, preferred); });
        }
        return;
    }
    const auto publication = std::dynamic_pointer_cast<ZRPublication>(object);
    // Only bundles, the publications that contain others, have their names kept.
    if (!publication || !publication->isBundle())
        return;
    if (changed && !zr::authors::namesAny(*changed, ZRNameVariantPublicationUpdateTriggerProperties()))
        return;
    // An update names the abbreviation first, an addition the title.
    QStringList names{publication->title(), publication->abbreviation()};
    if (update)
        std::swap(names[0], names[1]);
    // With `preferred` the order decides who keeps the flag. If "Nature" and "Nat." are both
    // stored already, an update registers "Nat." first, then "Nature", whose registration clears
    // the flag on "Nat."; the title ends up preferred. If both have the same canonical key, the
    // second call finds the row of the first.
    for (const QString& name : std::as_const(names)) {
        if (zr::hasContent(name))
            registerVariantWithName(name, ZRNameVariantTypePublication, publication->uuid(), preferred);
    }
}

void ZRNameVariantsController::expectNewObject(const QString& uuid)
{
    if (uuid.isEmpty())
        return;
    const std::lock_guard lock(m_expectedObjectsLock);
    m_expectedObjects.insert(uuid);
}

void ZRNameVariantsController::registerNamesOfNewObject(const std::shared_ptr<ZRManagedObject>& object)
{
    if (object && !object->temporary())
        registerNamesOf(object, false, false, nullptr);
}

std::shared_ptr<ZRManagedObject> ZRNameVariantsController::storeNewObject(
    const std::shared_ptr<ZRNameVariantsController>& variants, ZRManagedObjectsController& owner, QString uuid,
    const std::function<std::shared_ptr<ZRManagedObject>(const QString&)>& store)
{
    const bool madeUUID = uuid.isEmpty();
    if (madeUUID) {
        const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = owner.persistentStoreCoordinator();
        if (!coordinator)
            return nullptr;
        uuid = coordinator->generateUUID();
    }
    // The names themselves are not registered in this method; the caller does that with
    // registerNamesOfNewObject once it has the object back.
    if (variants)
        variants->expectNewObject(uuid);
    const std::shared_ptr<ZRManagedObject> stored = store(uuid);
    // Only an object the owner took in was announced.
    const bool announced = stored && owner.sendsNotifications() && owner.objectMap().objectWithUUID(uuid) == stored;
    // A uuid left behind in the set would swallow a later add notice for the same object. The
    // comparison above is by instance: if the owner's map holds another object under this uuid,
    // the stored one counts as not announced.
    if (variants && !announced)
        variants->forgetNewObject(uuid);
    // A uuid generated a moment ago cannot have identifiers in the store yet; one handed in by the
    // caller may have, so nothing is said about it.
    if (stored && madeUUID)
        stored->knowsItHasNoStoredIdentifiers();
    return stored;
}

void ZRNameVariantsController::forgetNewObject(const QString& uuid)
{
    const std::lock_guard lock(m_expectedObjectsLock);
    m_expectedObjects.remove(uuid);
}

void ZRNameVariantsController::didAddManagedObject(const ZRNotification& notification)
{
    const std::shared_ptr<ZRManagedObject> object = observedObject(notification);
    if (!object)
        return;
    {
        // Registered when it is stored: its names are written by then, or
        // will be by the thread storing it.
        const std::lock_guard lock(m_expectedObjectsLock);
        // remove() tests and takes the uuid in one step under the lock, so it silences a single
        // notice. The lock is released before names are registered, which keeps store access out
        // of it.
        if (m_expectedObjects.remove(object->uuid()))
            return;
    }
    registerNamesOf(object, false, false, nullptr);
}

void ZRNameVariantsController::didImportManagedObject(const ZRNotification& notification)
{
    didAddManagedObject(notification);
}

void ZRNameVariantsController::didMatchManagedObject(const ZRNotification& notification)
{
    // A match counts as an update: the names are registered abbreviation first, and the property
    // list is respected.
    didUpdateManagedObject(notification);
}

void ZRNameVariantsController::didUpdateManagedObject(const ZRNotification& notification)
{
    const std::shared_ptr<ZRManagedObject> object = observedObject(notification);
    if (!object)
        return;
    const QVariant listed = notification.userInfo().value(ZRTomelyPropertyKey);
    // Without a property list it is unknown whether a name changed, so the names are registered
    // but no preferred flag is moved.
    if (!listed.isValid() || listed.isNull()) {
        registerNamesOf(object, false, true, nullptr);
        return;
    }
    const QStringList changed = listed.toStringList();
    // Here the change is known. A list with "name_string" makes an author's standard name
    // preferred; a list without any trigger property ends in registerNamesOf with nothing written.
    registerNamesOf(object, true, true, &changed);
}
