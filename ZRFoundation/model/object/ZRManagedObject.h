#pragma once

#include "ZRFoundation/model/object/ZRColumnSlots.h"
#include "ZRFoundation/model/object/ZRManagedObjectClass.h"
#include "ZRFoundation/model/object/ZRMergePolicy.h"
#include "platform/core/ZRError.h"
#include "platform/core/ZRLightMutex.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <QVarLengthArray>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>

class ZRManagedObjectsController;
class ZRPersistentStoreCoordinator;
class ZRSQLiteDatabase;
class ZRSyncEventAccess;

// Posted on the main thread after a stored object was written, with the
// object's identifier as the notification's object.
inline const QString ZRManagedObjectDidSaveNotification = QStringLiteral("ZRManagedObject_did_save_Notification");

// Extensible-property keys under which an object that is not stored yet keeps
// its outside identifiers, URLs and repository identifiers, and the key of the
// public UUID of a record in the online library.
inline const QString ZRTempPropertyDictKey = QStringLiteral("tempPropertyDict");
inline const QString ZRTempRepositoryDictKey = QStringLiteral("tempRepositoryDict");
inline const QString ZRTempURLDictKey = QStringLiteral("tempURLDict");
inline const QString ZRPublicUUIDKey = QStringLiteral("public_uuid");

// One row of one table in memory.
//
// Storage. Columns live in three places: the fixed columns ("ROWID", "uuid",
// "created_at", "updated_at", "extensible_properties") in fields of this class;
// columns an entity class keeps in fields of its own (it answers them through
// fieldValueForKey and setFieldValueForKey); every other column in the
// property dictionary, read and written by valueOfProperty and
// setValueOfProperty. value() and setValue() reach all three by name. The
// property dictionary keeps the columns its class's table lists in slots by
// column index (see columnTable()), which the loader fills by index, and any
// other key by name.
//
// Change tracking. The object records which columns changed since the row was
// loaded or last saved (only once it has a row id and is hydrated), whether it
// has unsaved changes (dirty), whether its values are loaded (hydrated), and
// whether a save or deletion waits for its suspended store coordinator.
//
// Stored and temporary objects. A stored object has a store coordinator (held
// weakly) and, once its row exists, a row id. A temporary object (imports,
// search results, copies) has no coordinator, a uuid beginning "temp--", and is
// never written; it keeps its outside identifiers and related records in its
// extensible properties until a controller stores it.
//
// Entity classes derive from it, answer their own ZRManagedObjectClass and
// register it, so the loader can make them from a table name. They customise
// the object through the hooks (empty here) and the policy answers.
//
// The entity controller's identity map owns no object: it keeps weak
// references, and callers that keep an object alive share it with every later
// load of the same row.
//
// Threads. Objects are used from any thread. The state of one object is
// guarded by its own locks; hydration, dehydration and the clearing of caches
// run on the class's sync queue (ZRManagedObjectClass::sharedSyncQueue), which
// a hook may re-enter. Saves and deletions run in the coordinator's immediate
// write transactions.
class ZRManagedObject : public std::enable_shared_from_this<ZRManagedObject> {
public:
    ZRManagedObject();
    virtual ~ZRManagedObject();
    ZRManagedObject(const ZRManagedObject&) = delete;
    ZRManagedObject& operator=(const ZRManagedObject&) = delete;

    // --- Classes

    // The class of the base itself: no entity, model type 99.
    static const ZRManagedObjectClass& staticClass();
    // Entity classes answer their own class.
    virtual const ZRManagedObjectClass& objectClass() const;

    // The registered class named "ZR" + entity name, or null.
    static const ZRManagedObjectClass* classForEntity(const QString& entityName);
    // The class name of a model type ("ZRPublication" for 0); "ZRManagedObject"
    // for a number that names no stored-object class.
    static QString classNameForModelType(qint64 modelType);

    QString entityName() const { return objectClass().entityName(); }
    // The model type by class membership: the first of publication, author,
    // collection, keyword, PDF, review, annotation, bookmark, queue event, sync
    // event, ordered author, collection item, keyword item, usage event,
    // citation, citation item, publication style and name variant whose class
    // the object is of (or of a subclass of); 0 for any other object.
    qint64 modelType() const;

    // Where the coordinator of objects without one comes from: the default
    // library store coordinator, which the library store installs when it
    // opens. An object with a coordinator always resolves against its own;
    // one without stands in the default coordinator only for the tables that
    // coordinator holds (a publication style not stored yet is no library
    // row). Without a provider (or a coordinator), column lists come from the
    // application's entity models.
    using CoordinatorProvider = std::function<std::shared_ptr<ZRPersistentStoreCoordinator>()>;
    static void setDefaultStoreCoordinatorProvider(CoordinatorProvider provider);
    static std::shared_ptr<ZRPersistentStoreCoordinator> defaultStoreCoordinator();

    // --- Creation

    // A new row-to-be of the class: the database's coordinator becomes the
    // object's (and, when the class names a controller class, that controller
    // of the coordinator); without a database the object is temporary. The uuid
    // is the given one, else "temp--" + a new UUID for a temporary object, else
    // one from the coordinator. The object starts hydrated and dirty, created
    // now. A given controller replaces the one found. Null when the class makes
    // no object.
    static std::shared_ptr<ZRManagedObject> newObject(const ZRManagedObjectClass& objectClass,
        const std::shared_ptr<ZRSQLiteDatabase>& database = nullptr,
        const std::shared_ptr<ZRManagedObjectsController>& controller = nullptr, const QString& uuid = {});
    // The same with the coordinator in place of its database.
    static std::shared_ptr<ZRManagedObject> newObject(const ZRManagedObjectClass& objectClass,
        const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator,
        const std::shared_ptr<ZRManagedObjectsController>& controller = nullptr, const QString& uuid = {});
    template <class T>
    static std::shared_ptr<T> newObject(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator = nullptr,
        const std::shared_ptr<ZRManagedObjectsController>& controller = nullptr, const QString& uuid = {})
    {
        return std::static_pointer_cast<T>(newObject(T::staticClass(), coordinator, controller, uuid));
    }
    // A new uuid of the form a temporary object gets ("temp--" + a new UUID),
    // for a reference to a temporary object nobody needs to make.
    static QString newTemporaryUUID();

    // The object of an existing row: its coordinator is the database's (the
    // default one without a database), a given controller becomes the
    // object's. With `hydrate` the row is loaded at once, and a row that cannot
    // be loaded gives null.
    static std::shared_ptr<ZRManagedObject> objectWithRowUID(const ZRManagedObjectClass& objectClass,
        const std::shared_ptr<ZRSQLiteDatabase>& database, std::optional<qint64> rowUID,
        const std::shared_ptr<ZRManagedObjectsController>& controller, bool hydrate);
    // The loader's form: not hydrated, `rowUID` may be absent until the row's
    // id is read.
    static std::shared_ptr<ZRManagedObject> objectForRow(const ZRManagedObjectClass& objectClass,
        const std::shared_ptr<ZRSQLiteDatabase>& database, std::optional<qint64> rowUID,
        const std::shared_ptr<ZRManagedObjectsController>& controller);

    // A temporary object of the same class with the same values: the extensible
    // properties, the property dictionary and then the dictionary representation
    // merged under ZRMergePolicyOverwrite.
    std::shared_ptr<ZRManagedObject> createTemporaryCopy() const;

    // --- Identity

    QString uuid() const;
    // Stores the uuid when it differs; registers "uuid" for classes that save
    // only changed columns. Does not mark the object dirty.
    void setUuid(const QString& uuid);
    // Stores the uuid without comparing; registers "uuid" as above.
    void _setUUID(const QString& uuid);
    std::optional<qint64> rowUID() const;
    void setRowUID(std::optional<qint64> rowUID);
    // The entity name, "." and the uuid; empty while the object has no row id.
    QString identifier() const;

    // The creation and last-save dates; invalid when unset. The stored value
    // may be a number where a row holds one (see value()).
    QDateTime created_at() const;
    // Stored only while the object has no creation date (dehydration drops it);
    // registers "created_at" for classes that save only changed columns.
    void setCreated_at(const QVariant& date);
    QDateTime updated_at() const;
    // Stored when it differs; registers "updated_at" as above.
    void setUpdated_at(const QVariant& date);

    std::shared_ptr<ZRPersistentStoreCoordinator> persistentLibraryStoreCoordinator() const;
    void setPersistentLibraryStoreCoordinator(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator);
    std::shared_ptr<ZRSQLiteDatabase> db() const;
    std::shared_ptr<ZRManagedObjectsController> controller() const;
    // The controller whose notifications speak for the object: its own, else
    // (an object read outside its controller, as collection items and link
    // rows are) its class's controller on its coordinator; null for neither.
    std::shared_ptr<ZRManagedObjectsController> announcingController() const;
    void setController(const std::shared_ptr<ZRManagedObjectsController>& controller);
    // An object without a store coordinator is never written.
    bool temporary() const;

    // Equal when it is the same object, or when one's class is the other's (or
    // derives from it) and the uuids are equal texts.
    virtual bool isEqual(const ZRManagedObject& other) const;
    virtual size_t hash() const;
    // The identifier and " " and "(temporary)" for a temporary object, then a
    // line feed.
    QString description() const;
    virtual QString entityDisplayName() const;
    virtual QString entityDisplayPluralName() const;

    // --- Values

    // A column's value by name, loading the row first when the object is not
    // hydrated; invalid for no value. Keys that are no column the object knows
    // are logged and answer no value.
    QVariant value(const QString& key) const;
    // The first key's value, then the rest of the path looked up in the
    // dictionaries it holds ("extensible_properties.public_uuid").
    QVariant valueForKeyPath(const QString& keyPath) const;
    // Writes a column by name and marks the object dirty. A column of the
    // property dictionary follows setValueOfProperty; the fixed columns follow
    // their setters.
    void setValue(const QVariant& value, const QString& key);
    // Writes into a dictionary held by the first key of the path (or the column
    // itself for a plain key) and marks the object dirty.
    void setValueForKeyPath(const QVariant& value, const QString& keyPath);
    // Writes a column as loaded from the row: not dirty, nothing registered.
    void setColumnValue(const QVariant& value, const QString& key);
    // The value the store writes for a column, without loading: a copy of the
    // extensible properties for "extensible_properties", else the column.
    virtual QVariant columnValueForKey(const QString& key) const;
    // The values the store writes for a statement's columns, each named and
    // given by its index in columnTable() (-1 for a column the table does not
    // list), as columnValueForKey answers them, in order: each run of columns
    // kept in slots is read under one lock, the rest through the hooks.
    void columnValuesForSave(const QStringList& names, const QList<int>& indexes, QVariantList& values) const;

    // The property dictionary: a missing key is no value, an invalid QVariant
    // under a key an explicit empty value.
    QVariantMap properties() const;
    // f(name, value) for each entry of the property dictionary without
    // building it: the slots in column order, then the other keys. Runs under
    // the object's lock, so f must not reach the object.
    void forEachProperty(const std::function<void(const QString& key, const QVariant& value)>& f) const;
    // A column of the property dictionary; invalid for a missing key or an
    // explicit empty value. Does not load the row.
    QVariant valueOfProperty(const QString& key) const;
    // Nothing (NO) when the value equals the current one. Otherwise registers
    // the column (when hydrated), stores the value (no value as an explicit
    // empty value; a number equal to zero removes the key, so it reads back as
    // no value) and marks the object dirty; YES.
    bool setValueOfProperty(const QVariant& value, const QString& key);
    // Copies the other object's property dictionary into this one.
    void setPropertiesFromManagedObject(const ZRManagedObject& other);
    // Writes the null value of a column that holds a number (valueForNilKey)
    // as setValue does; setValue takes this road for no value written to
    // such a column, so a number column never holds an explicit empty value.
    void setNilValueForKey(const QString& key);
    // The value no value stands for in a number column: the number 0 here.
    virtual QVariant valueForNilKey(const QString& key) const;

    // The class's columns by index, from the application's entity models,
    // resolved on the class's first use. Columns of the property dictionary
    // that the table lists are kept in slots by index; keys it does not list
    // are kept by name.
    const zr::model::ColumnTable& columnTable() const;
    // The loader's write of a column the table keeps in a slot, with the value
    // as read from the row: what setColumnValue does, without the look-up;
    // with `unregisterChange` it also stops counting the column as changed,
    // as unregisterChangedField does.
    void setLoadedSlotValue(int index, QVariant value, bool unregisterChange = false);
    // Room for a load's values, and back to what the load kept. Answers
    // whether the object held no slot values before.
    bool reserveSlots(qsizetype count);
    void squeezeSlots();

    // The table's column names from the coordinator's schema (the default
    // coordinator's, or the entity model's, for a temporary object).
    QStringList columns() const;
    // Column name -> declared type ("INTEGER", "REAL", "FLOAT", "TEXT", "BLOB", ...).
    QMap<QString, QString> valueTypes() const;

    // Whether two property values are equal as stored values: numbers by value
    // whatever their type (a number never equals a text), no value only no
    // value (an empty text is a value), others by type and content.
    static bool valuesEqual(const QVariant& a, const QVariant& b);

    // --- Extensible properties

    // The dictionary; empty when the object has none. Does not load the row.
    QVariantMap extensible_properties() const;
    bool hasExtensibleProperties() const;
    // Nothing when equal to the current dictionary; otherwise stores it (none
    // for std::nullopt) and registers "extensible_properties" for classes that
    // save only changed columns. Does not mark the object dirty.
    void setExtensible_properties(const std::optional<QVariantMap>& properties);
    QVariant extensiblePropertyForKey(const QString& key) const;
    // With a value: stores it unless equal (registering "extensible_properties"
    // as above) and marks the object dirty either way. Without a value: removes
    // the key when it holds one, registers and marks dirty; else nothing.
    void setExtensiblePropertyValue(const QVariant& value, const QString& key);

    // --- State

    bool hydrated() const;
    void setHydrated(bool hydrated);
    bool dirty() const;
    void setDirty(bool dirty);
    bool deleted() const;
    void setDeleted(bool deleted);
    // While set, save() writes nothing and succeeds.
    bool savesSuspended() const;
    void setSavesSuspended(bool suspended);
    bool saveDeferred() const;
    void setSaveDeferred(bool deferred);
    bool deletionDeferred() const;
    void setDeletionDeferred(bool deferred);
    virtual bool ignoredForAnalytics() const;
    void setIgnoredForAnalytics(bool ignored);
    quint64 imageVersion() const;
    void setImageVersion(quint64 version);

    // Columns changed since load or the last save, in the order of their first
    // change. Only objects with a row id that are hydrated register changes.
    QStringList changedFields() const;
    void registerChangedField(const QString& key);
    void unregisterChangedField(const QString& key);
    // Empties the changed columns and clears dirty.
    void unregisterChangedFields();

    // --- Policy of the class

    // Save only the changed columns.
    virtual bool updatesChangedFields() const { return objectClass().updatesChangedFields(); }
    // A virtual object is never saved.
    virtual bool isVirtual() const { return false; }
    virtual bool isFieldUpdateAware() const { return false; }
    // The text the full-text index keeps for the object.
    virtual QString metadataRepresentation() const { return QString(); }

    // --- Life cycle

    // Loads the row (a hydrated or temporary object answers YES at once). A
    // failed load leaves the object marked hydrated and answers NO.
    bool hydrate(ZRError* error = nullptr);
    // Saves a dirty object first, then drops the loaded values; the uuid and
    // the row id stay, so the next read loads the row again.
    void dehydrate() { dehydrateAndSaveIfDirty(true); }
    void dehydrateAndSaveIfDirty(bool save);
    // Writes the object inside the coordinator's immediate write transaction:
    // an INSERT that gives a new object its row id, or an UPDATE. A temporary
    // object answers NO. While the coordinator is suspended the save is only
    // recorded (saveDeferred) and answers YES. A failed write leaves the object
    // dirty (and its changes registered) for a later save and fills `error`.
    virtual bool save(ZRError* error = nullptr);
    // Saves now, or once before the commit of the transaction block the
    // calling thread runs on the object's coordinator (see
    // ZRPersistentStoreCoordinator::saveBeforeCommit).
    void saveBeforeCommit();
    // Deletes the row inside the coordinator's immediate write transaction. A
    // temporary object answers NO. While the coordinator is suspended the
    // deletion is only recorded (deletionDeferred) and answers YES.
    virtual bool deleteObject(ZRError* error = nullptr);
    // Writes what waited for a suspended coordinator: a deferred deletion
    // (both flags cleared), else a deferred save (flag cleared). YES when there
    // was nothing to write.
    bool processDeferredWrite();
    // processDeferredWrite for every object that has a deferred write, inside
    // one transaction of the coordinator. Answers whether all succeeded.
    static bool processDeferredWrites(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator,
        const QList<std::shared_ptr<ZRManagedObject>>& objects);
    // One object's deferred write (`deletion` tells which was pending when
    // the pass began); answers whether it succeeded.
    using DeferredWrite = std::function<bool(const std::shared_ptr<ZRManagedObject>& object, bool deletion)>;
    // The same pass with `write` doing each pending object's write. When the
    // transaction rolls back every write waits for the next pass again, and
    // `deletionRestored` (when given) is told of each deletion put back.
    static bool processDeferredWrites(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator,
        const QList<std::shared_ptr<ZRManagedObject>>& objects, const DeferredWrite& write,
        const std::function<void(const std::shared_ptr<ZRManagedObject>& object)>& deletionRestored);
    // After a change made elsewhere: drops unsaved changes (logged), then
    // dehydrates so that the next read loads the stored row. YES.
    bool update();
    // Drops unsaved changes and dehydrates. YES.
    bool revert();
    // Loads the object, sets every column but the row's identity (ROWID, uuid)
    // to no value (created_at keeps its date), then clears the caches.
    void reset();
    virtual void clearCaches();
    void clearExternalURLCache();
    void clearExternalIDCache();
    void clearRepositoryIDCache();
    // For an object whose row was just inserted under a new uuid: no outside
    // identifier can be stored for it yet, so its URLs, identifiers and
    // repository identifiers are known to be none until one is set, and its
    // online-service identifier is the temporary dictionary's until one is
    // stored (or the caches are cleared).
    void knowsItHasNoStoredIdentifiers();
    // Posts ZRManagedObjectDidSaveNotification on the main thread later, with
    // the identifier (none when the object has gone by then); nothing when no
    // observer of that notification is registered at the time of the save.
    void sendUpdateNotification();

    // --- Library sections

    // The section of the library the object belongs to; read once for a stored
    // search result from the sync controller and cached.
    QString subsection() const;
    void setSubsection(const QString& subsection);
    // YES when both subsections are absent, else whether they are equal.
    bool isCompatibleSubsection(const QString& subsection) const;
    // A temporary object or one of the non-resident store.
    bool searchresult() const;
    // NO only for a search result that is not an online-library object.
    bool curated() const;
    // The subsection begins with "online--".
    bool tomelyOnline() const;
    bool online() const { return tomelyOnline(); }

    // --- Images

    QString imageUID() const { return identifier(); }
    // Counts up the thumbnail version.
    void refreshImage();
    // The pictures of stored objects are kept by the thumbnail controller,
    // which installs itself as their source; without one every picture and
    // path is empty.
    struct PictureSource {
        std::function<QString(const ZRManagedObject&)> thumbnailPath;
        std::function<QImage(const ZRManagedObject&)> thumbnail;
        std::function<QImage(const ZRManagedObject&)> icon;
        std::function<QImage(const ZRManagedObject&)> image;
    };
    static void setPictureSource(PictureSource source);
    // How an image browser reads imageRepresentation(): as a file path.
    static inline const QString pathRepresentationType = QStringLiteral("ZRImageBrowserPathRepresentationType");
    QString imageRepresentationType() const { return pathRepresentationType; }
    // The path of the object's thumbnail file.
    QString imageRepresentation() const;
    QImage thumbnail() const;
    QImage thumbnailIcon() const;
    // The object's full picture.
    virtual QImage image() const;

    // --- Dictionary representations and merging

    // The columns a representation may carry: the table's, or the class's own
    // list for a class of a polymorphic table.
    virtual QStringList acceptableDictionaryKeys() const;
    // "ROWID", "uuid", "created_at", "updated_at", "searchresult".
    virtual QStringList unacceptableDictionaryKeys() const;
    // "created_at", "updated_at", "uuid", "qorva_id", "extensible_properties", "ROWID".
    virtual QStringList unmergableKeys() const;
    // Columns whose change needs no update of the full-text index.
    static const QSet<QString>& propertiesIgnoredForSearchIndexUpdates();

    // Every acceptable column but "ROWID" that has a value (loads the row first).
    QVariantMap dictionaryRepresentation() const;
    // The given columns that have a value.
    QVariantMap dictionaryRepresentationForKeys(const QStringList& keys) const;
    // Assigns the acceptable values: raw bytes are read as a gzipped
    // dictionary, texts in numeric columns are parsed as decimal numbers (no
    // value when they do not parse). Marks the object dirty.
    virtual void setValuesFromDictionaryRepresentation(const QVariantMap& dictionary);
    // Takes one value under the policy; answers whether it was taken. An equal
    // value is taken and reported like a new one.
    bool mergeValue(const QVariant& value, const QString& key, ZRMergePolicy policy);
    // Merges the columns of the dictionary that are mergeable (or listed in
    // `includeProperties`); taken keys are added to `changedProperties`.
    // Answers whether any value was taken.
    bool mergeValuesFromDictionaryRepresentation(const QVariantMap& dictionary, ZRMergePolicy policy,
        const QStringList* includeProperties, QStringList* changedProperties);
    // The full merge; entity classes add their related records.
    virtual bool mergeValuesFromDictionaryRepresentation(
        const QVariantMap& dictionary, ZRMergePolicy policy, QStringList* changedProperties);
    // Under ZRMergePolicyResetAndOverwrite the receiver is reset first.
    bool mergeValuesFromManagedObject(
        const ZRManagedObject& other, ZRMergePolicy policy, QStringList* changedProperties);
    // A new stored copy of a temporary object takes its values, as the merge
    // under ZRMergePolicyOverwrite does. `relationsFollow`: the caller links
    // the copy's related records next and refreshes what the copy derives
    // from them, so an entity may leave that refresh out here.
    virtual void takeValuesOfTemporaryObject(const ZRManagedObject& temporary, bool relationsFollow);
    // Takes the temporary import keys of a representation; nothing here.
    virtual void setTemporaryPropertiesUsingDictionaryRepresentation(const QVariantMap& dictionary);

    // --- Outside identifiers, URLs and repository identifiers

    // Entries {"source_id": source, "remote_id": value}: from the temporary
    // dictionary when the object is temporary or still has one, else the sync
    // controller's records (cached).
    QList<QVariantMap> externalURLs() const;
    QList<QVariantMap> externalIDs() const;
    QList<QVariantMap> repositoryIDs() const;
    // For export: the temporary entries, then the stored ones.
    QList<QVariantMap> exportGetExternalURLs() const;
    QList<QVariantMap> exportGetExternalIDs() const;
    QList<QVariantMap> exportGetRepositoryIDs() const;
    // The value of the first entry of the source; empty for none.
    QString externalURLForSource(const QString& source) const;
    QString externalIDForSource(const QString& source) const;
    QString repositoryIDForSource(const QString& source) const;
    // A temporary object keeps the value in its temporary dictionary (no value
    // removes the source); a stored one has the sync controller record it.
    void setExternalURL(const QString& url, const QString& source);
    void setExternalID(const QString& identifier, const QString& source, bool force = false);
    void setRepositoryID(const QString& identifier, const QString& source);

    QVariantMap tempPropertyDict() const;
    void setTempPropertyDict(const QVariantMap& dictionary);
    QVariantMap tempRepositoryDict() const;
    void setTempRepositoryDict(const QVariantMap& dictionary);
    QVariantMap tempURLDict() const;
    void setTempURLDict(const QVariantMap& dictionary);

    // The online-service identifier: without the entity prefix for a stored
    // object, in the stored form (entity, ".", identifier) from the temporary
    // dictionary of a temporary one; empty for none.
    QString qorvaID() const;
    void setQorvaID(const QString& identifier);
    // The public UUID of the record in the online library.
    QString tomelyOnlineUUID() const;
    void setTomelyOnlineUUID(const QString& uuid);

    // "tomely3://<lower-case entity name>/uuid/<uuid>" (loads the row first).
    QUrl managedObjectURI() const;
    // The URL the host opens for the object; managedObjectURI here.
    virtual QUrl managedObjectURL() const;

    // The pasteboard form of objects: their identifiers in a keyed archive (an
    // object without row id contributes a null entry).
    static QByteArray pasteboardRepresentationForManagedObjects(const QList<std::shared_ptr<ZRManagedObject>>& objects);
    // The objects of a pasteboard form that can be found, in order, through the
    // coordinator (the default one when none is given); identifiers of other
    // entities, of the wrong shape or without an object are skipped, and data
    // that is not a keyed archive of identifiers gives nothing, and so does an
    // archive of more identifiers than maximumCount (when not negative).
    static QList<std::shared_ptr<ZRManagedObject>> managedObjectsForPasteboardRepresentation(const QByteArray& data,
        const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator = nullptr, qsizetype maximumCount = -1);

    // --- Hooks of entity classes; empty here

    // Run when an object is made and again when it is loaded (the loader calls
    // it too), so registrations must tolerate repeated calls.
    virtual void registerForNotifications() { }
    virtual void unregisterForNotifications() { }

protected:
    virtual void awakeFromInsert() { }
    // Sets each number to zero. A number the object does not hold already
    // reads as zero, and zeros are not kept, so only those it holds are
    // written (a new object's defaults take a look-up each, not an edit).
    void clearNumbers(std::initializer_list<QString> keys);
    virtual void awakeFromFetch() { }
    // willhydrate, didhydrate, willDehydrate, didDehydrate and _clearCaches run
    // on the class's sync queue.
    virtual void willhydrate() { }
    virtual void didhydrate() { }
    virtual void willDehydrate() { }
    virtual void didDehydrate() { }
    virtual void willSave() { }
    virtual void didSave() { }
    virtual void willDelete() { }
    virtual void didDelete() { }
    // Drops the object's caches; entity classes drop theirs and call this.
    virtual void _clearCaches();

    // Columns an entity class keeps in fields of its own: the value of the
    // field (std::nullopt when the key is no such field)...
    virtual std::optional<QVariant> fieldValueForKey(const QString& key) const;
    // ... and its write (NO when the key is no such field). No value for a
    // number field stores 0.
    virtual bool setFieldValueForKey(const QVariant& value, const QString& key);
    // Whether the key is a column of the property dictionary: any key that is
    // neither fixed nor a field here; classes that keep every column in fields
    // answer NO.
    virtual bool isDynamicProperty(const QString& key) const;
    // Whether a key the class answers as a column of the property dictionary
    // is nevertheless kept in a field of its own (fieldValueForKey answers
    // it); NO here. Asked once per column and class, so it must depend on the
    // key alone, as isDynamicProperty and isScalarColumn must.
    virtual bool isFieldColumn(const QString& key) const;
    // Whether the column of the property dictionary holds a number, so that
    // no value written to it becomes valueForNilKey; NO here.
    virtual bool isScalarColumn(const QString& key) const;
    // Whether a save must read the column through this class's own
    // columnValueForKey, which answers it otherwise than as kept; NO here. A
    // class that overrides columnValueForKey answers YES for each key its
    // override treats itself. Asked once per column and class.
    virtual bool savesColumnThroughHook(const QString& key) const;
    // What a save writes for the value kept in the slot of a column it does
    // not read through the hook (see columnTable()): the value itself here.
    virtual QVariant savedSlotValue(int index, QVariant stored) const;
    // Reads and writes of keys the object does not know: logged, no value.
    virtual QVariant valueForUndefinedKey(const QString& key) const;
    virtual void setValueForUndefinedKey(const QVariant& value, const QString& key);

private:
    // The order matters to the temporary dictionaries of each kind.
    enum class CacheKind { ExternalURLs = 0, ExternalIDs = 1, RepositoryIDs = 2 };

    void initializeNewObject(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator,
        const std::shared_ptr<ZRManagedObjectsController>& controller, const QString& uuid);
    std::shared_ptr<ZRManagedObject> sharedSelf() const;
    void runOnSyncQueue(const std::function<void()>& block) const;
    // The key-value read and write behind value() and setValue(); the write
    // answers whether the key is known.
    QVariant storedValueForKey(const QString& key) const;
    // The same for a column of a known kind (index -1 when the table lists
    // no such column).
    QVariant storedValueOfKind(zr::model::ColumnTable::Kind kind, int index, const QString& key) const;
    // The keys' values that are not null, as storedValueForKey reads them but
    // with one look at the property values for all keys.
    QVariantMap dictionaryOfKeys(const QStringList& keys, bool skipRowID) const;
    bool writeValueForKey(const QVariant& value, const QString& key, bool asLoaded);
    void storeProperty(const QVariant& value, const QString& key);
    // The same for a column kept in a slot; under m_lock.
    void storeSlotLocked(int index, QVariant value);
    QVariant valueOfSlot(int index) const;
    bool setValueOfSlot(const QVariant& value, int index, const QString& key);
    const zr::model::ColumnTable& buildColumnTable() const;
    // The save worker: answers the write's result (YES when there was nothing
    // to write or the write was deferred); `wrote` tells whether a row was
    // written, `announce` whether the save is to be announced.
    bool _save(ZRError* error, bool* wrote, bool* announce);

    // Outside identifiers.
    std::shared_ptr<ZRSyncEventAccess> syncEventAccess() const;
    QList<QVariantMap> entriesOfKind(CacheKind kind) const;
    QList<QVariantMap> exportEntriesOfKind(CacheKind kind) const;
    QList<QVariantMap> storedEntriesOfKind(CacheKind kind) const;
    QString valueForSourceOfKind(CacheKind kind, const QString& source) const;
    void setValueForSourceOfKind(CacheKind kind, const QString& value, const QString& source, bool force);
    // Changes one temporary dictionary without marking the object dirty: it
    // is never saved as it stands.
    void mutateTemporaryDictionary(const QString& key, const std::function<void(QVariantMap&)>& change);
    void clearCacheOfKind(CacheKind kind);

    mutable zr::LightMutex m_lock;
    QString m_uuid;
    std::optional<qint64> m_rowUID;
    QVariant m_createdAt;
    QVariant m_updatedAt;
    // The columns of the property dictionary that the class's table lists, by
    // index; other keys by name.
    zr::model::ColumnSlots m_slots;
    QHash<QString, QVariant> m_otherProperties;
    // The changed columns in the order of their first change, and a bit per
    // column of the table for those it lists: registering a column by index
    // is a bit test.
    QStringList m_changedFields;
    QVarLengthArray<std::uint64_t, 2> m_changedBits;
    bool changedBitLocked(int index) const;
    void setChangedBitLocked(int index, bool changed);
    // Registers the column of the index (under m_lock), or the key when the
    // table lists no such column (index -1).
    void registerChangedLocked(int index, const QString& key);
    // Written under m_lock like the rest, but read on every value access:
    // atomic, so a plain read takes no lock.
    std::atomic<bool> m_hydrated = false;
    std::atomic<bool> m_dirty = false;
    bool m_deleted = false;
    bool m_savesSuspended = false;
    bool m_saveDeferred = false;
    bool m_deletionDeferred = false;
    bool m_ignoredForAnalytics = false;
    quint64 m_imageVersion = 1;
    std::weak_ptr<ZRPersistentStoreCoordinator> m_coordinator;
    std::weak_ptr<ZRSQLiteDatabase> m_db;
    std::weak_ptr<ZRManagedObjectsController> m_controller;

    mutable zr::LightMutex m_extensibleLock;
    std::optional<QVariantMap> m_extensibleProperties;

    // Caches (under m_lock).
    mutable QString m_cachedIdentifier;
    mutable std::optional<QList<QVariantMap>> m_cachedExternalURLs;
    mutable std::optional<QList<QVariantMap>> m_cachedExternalIDs;
    mutable std::optional<QList<QVariantMap>> m_cachedRepositoryIDs;
    // Unset: not read yet; an empty text: the object has none.
    mutable std::optional<QString> m_cachedExternalIdentifier;
    // See knowsItHasNoStoredIdentifiers.
    bool m_noStoredQorvaID = false;
    mutable std::optional<QString> m_subsection;
};
