#pragma once

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/model/object/ZRManagedObjectObserver.h"
#include "ZRFoundation/model/records/ZRNameVariant.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

// The changed properties that make an update register a new preferred name.
const QStringList& ZRNameVariantAuthorUpdateTriggerProperties();
const QStringList& ZRNameVariantPublicationUpdateTriggerProperties();

// The entity controller of "NameVariant" rows: the names an author (its
// standard name) or a container publication (its title and abbreviation) is
// known under, each matched through its canonical key. It keeps no identity map
// (every lookup answers fresh objects) and announces nothing.
//
// Every lookup by name compares `canonical_name` with the canonical key of the
// name asked for, by equality; a prefix lookup uses LIKE with the prefix's
// wildcard characters escaped, so "_" and "%" in a name match only themselves.
//
// It follows additions, imports, matches and updates of authors and
// publications of its own coordinator to keep the variants current; changes
// replayed from a sync merge (source 1) and temporary objects are left alone.
class ZRNameVariantsController : public ZRManagedObjectsController, public ZRManagedObjectObserver {
public:
    using VariantList = QList<std::shared_ptr<ZRNameVariant>>;

    static inline const QString controllerClassName = QStringLiteral("ZRNameVariantsController");

    // The default library store's controller, taken at the first call and kept
    // for the process.
    static std::shared_ptr<ZRNameVariantsController> sharedNameVariantsController();

    ZRNameVariantsController(
        const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool registerForNotifications);

    QString className() const override { return controllerClassName; }
    bool usesObjectContext() const override { return false; }
    bool sendsNotifications() const override { return false; }
    // Also follows authors and publications.
    void registerForNotifications() override;

    // --- Lookups (a null owner uuid or an empty name answers nothing)

    VariantList allVariantsOfType(qint64 type);
    // Preferred first, then by canonical name; an empty prefix answers
    // allVariantsOfType.
    VariantList allVariantsWithPrefix(const QString& prefix, qint64 type);
    QStringList allVariantNamesWithPrefix(const QString& prefix, qint64 type);
    std::shared_ptr<ZRNameVariant> nameVariantWithName(const QString& name, qint64 type, const QString& ownerUUID);
    VariantList nameVariantsOfType(qint64 type, const QString& ownerUUID);
    VariantList nameVariantsForName(const QString& name, qint64 type);
    QList<qint64> nameVariantUIDsForName(const QString& name, qint64 type);

    // --- Owners and names

    // The owner through the controller of the variant's type on this
    // coordinator; null when it is not found.
    std::shared_ptr<ZRManagedObject> objectForVariant(const std::shared_ptr<ZRNameVariant>& variant);
    QList<std::shared_ptr<ZRManagedObject>> objectsForName(const QString& name, qint64 type);
    // A preferred variant's name answers the argument itself; another, the
    // owner's preferred (else lowest) name. Null for an unknown name.
    QString preferredName(const QString& name, qint64 type);

    // --- Writing

    std::shared_ptr<ZRNameVariant> newVariantWithName(
        const QString& name, qint64 type, const QString& ownerUUID, bool preferred, bool temporary);
    // The owner's variant of that name (made preferred when asked, the others
    // losing the flag), or a new one.
    std::shared_ptr<ZRNameVariant> registerVariantWithName(
        const QString& name, qint64 type, const QString& ownerUUID, bool preferred);
    // The owner's variant of that name made preferred; null (nothing written)
    // when the owner has none.
    std::shared_ptr<ZRNameVariant> registerPreferredVariantName(
        const QString& name, qint64 type, const QString& ownerUUID);
    void unregisterPreferredVariantsOfType(qint64 type, const QString& ownerUUID);
    void deleteVariantsForObject(const std::shared_ptr<ZRManagedObject>& object);
    // A new container's title and abbreviation, and a new author's standard
    // name, are registered as soon as it is stored: a record stored right
    // after it in the same batch must find it by name instead of making a
    // second one. Its did-add notice then leaves its names alone; that notice
    // is delivered at once when the object is stored on the main thread and
    // may come at any time when another thread stores it. So the uuid is
    // expected before the row that brings the notice is inserted, the names
    // are registered once it is stored, and an expected notice that will
    // never come (nothing stored, or nothing announced) is forgotten. The
    // notice takes the uuid out of the set.
    void expectNewObject(const QString& uuid);
    void registerNamesOfNewObject(const std::shared_ptr<ZRManagedObject>& object);
    void forgetNewObject(const QString& uuid);
    // Stores a new object of `owner` through `store` under `uuid` (one is
    // made when it is empty), expected from before its row is inserted and
    // forgotten again when no add notice will come: nothing was stored, or
    // `owner` did not take the object in. An object stored under a uuid made
    // here knows it has no stored outside identifiers. `variants` may be null.
    static std::shared_ptr<ZRManagedObject> storeNewObject(const std::shared_ptr<ZRNameVariantsController>& variants,
        ZRManagedObjectsController& owner, QString uuid,
        const std::function<std::shared_ptr<ZRManagedObject>(const QString&)>& store);
    void deleteVariantsOfType(qint64 type, const QString& ownerUUID);

    // --- Observed changes

    void didAddManagedObject(const ZRNotification& notification) override;
    void didImportManagedObject(const ZRNotification& notification) override;
    void didMatchManagedObject(const ZRNotification& notification) override;
    void didUpdateManagedObject(const ZRNotification& notification) override;

private:
    VariantList variantsForCriterium(const QString& criterium, const QVariantList& values, const QString& order);
    // The stored object of the notification when this controller acts on it.
    std::shared_ptr<ZRManagedObject> observedObject(const ZRNotification& notification) const;
    void registerNamesOf(
        const std::shared_ptr<ZRManagedObject>& object, bool preferred, bool update, const QStringList* changed);

    // New containers and authors whose names are registered when they are
    // stored, from before their row is inserted until their did-add notice
    // arrives (on the main thread) or they are forgotten.
    std::mutex m_expectedObjectsLock;
    QSet<QString> m_expectedObjects;
};
