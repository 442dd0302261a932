/*
 * Implements a node of the collection tree: its columns, its place among parents and children, its
 * configuration dictionary and its dictionary form. Columns live in the inherited property
 * storage, except the type, which sits in an atomic member and is redirected by key. Tree, icon
 * and cloud drive caches are guarded by the sync queue of the class, the configuration by a second
 * queue, and the saved search state by a lock of the collection's own. Parents and children come
 * from the collections controller; a generation counter keeps a lookup that was overtaken by a
 * clearing out of the cache. Code that changes a cached value writes the value first and then
 * clears the cache.
 */
#include "ZRFoundation/model/collections/ZRCollection.h"

#include "ZRFoundation/foundation/Comparing.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/model/collections/ZRCollectionItem.h"
#include "ZRFoundation/model/collections/ZRCollectionsControllerInterface.h"
#include "ZRFoundation/model/object/ColumnStorage.h"
#include "ZRFoundation/model/object/EntitySupport.h"
#include "ZRFoundation/model/object/ModelSupport.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "ZRFoundation/model/publication/ZRPublicationProtocol.h"
#include "ZRFoundation/storage/library/ZRLibraryMetadataStore.h"
#include "ZRFoundation/foundation/WeakObservers.h"
#include "platform/core/ZRLocked.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/ZRDispatch.h"

#include <QCoreApplication>
#include <QFileInfo>

using namespace zr::model;

namespace {

// Initialized from top to bottom, so these keys have to stay above `registered`: its initializer
// may already need the class description, which is built from them.
const QString kType = QStringLiteral("type");
const QString kName = QStringLiteral("name");
const QString kDescription = QStringLiteral("collection_description");
const QString kIconName = QStringLiteral("icon_name");
const QString kEditable = QStringLiteral("editable");
const QString kPriority = QStringLiteral("priority");
const QString kPrivacyLevel = QStringLiteral("privacy_level");
const QString kUpdateCount = QStringLiteral("update_count");
const QString kConfiguration = QStringLiteral("configuration");
const QString kParent = QStringLiteral("parent");
const QString kSubcollections = QStringLiteral("subcollections");
const QString kParentUUID = QStringLiteral("parent_uuid");
const QString kItems = QStringLiteral("items");
const QString kSourceID = QStringLiteral("source_id");
const QString kURL = QStringLiteral("URL");

// Dictionary forms of subcollections nest as deep as the tree; past this depth
// the rest is left out (and logged) rather than risking the stack.
constexpr int maximumDictionaryDepth = 1000;

// Handed over when the configuration queue is created and again with each dispatch to it. The
// value has to be the same in both places, because setPublicationListed enters the queue and then
// calls setConfigurationPropertyValue, which enters it again.
constexpr std::intptr_t configurationQueueMarker = 1;

// The variable itself is never read; it exists so that the registration runs during static
// initialization.
[[maybe_unused]] const bool registered = registerEntityClass<ZRCollection>();

QString collectionTranslated(const QString& key)
{
    // The key is a text known only at run time. Qt answers the key itself when there is no
    // translation, so a name without one still shows as stored.
    return QCoreApplication::translate("ZRCollection", key.toUtf8().constData());
}

struct DisplayNames {
    qint64 type;
    const char* singular;
    const char* plural;
};

constexpr DisplayNames displayNames[] = {
    {ZRCollectionTypeManual, "Manual Collection", "Manual Collections"},
    {ZRCollectionTypeSmart, "Smart Collection", "Smart Collections"},
    {ZRCollectionTypeLibrary, "Library", "Libraries"},
    {ZRCollectionTypeHelp, "Help Center", "Help Centers"},
    {ZRCollectionTypeArchive, "Archive", "Archives"},
    {ZRCollectionTypeTrash, "Trash", "Trashes"},
    {ZRCollectionTypeTomelyOnlineShared, "Tomely Online", "Collections"},
    {ZRCollectionTypeTomelyOnlineDivider, "Tomely Online", "Collections"},
    {ZRCollectionTypeReadingList, "Reading List", "Collections"},
};

const DisplayNames& displayNamesOfType(qint64 type)
{
    // Serves types that have no row in the table, such as the search collection and the plain
    // divider. Its -1 is never compared with anything.
    static constexpr DisplayNames other{-1, "Collection", "Collections"};
    for (const DisplayNames& row : displayNames) {
        if (row.type == type)
            return row;
    }
    return other;
}

// The uuids of a configuration list, in order.
QStringList uuidList(const QVariant& value)
{
    // An absent entry arrives as an invalid variant and gives an empty list. A stored QStringList
    // converts to a variant list too, which matters because setPublicationListed writes that form.
    QStringList uuids;
    for (const QVariant& entry : value.toList())
        uuids.append(entry.toString());
    return uuids;
}

// Keeps the depth of dictionary forms being written on this thread and the
// collections among them, so a cycle or a runaway depth ends the nesting.
struct RepresentationGuard {
    // One set per thread, so two threads may write the dictionary form of the same collection at
    // once without either taking the other for a cycle.
    static thread_local QSet<QString> inProgress;
    bool entered = false;
    QString uuid;
    explicit RepresentationGuard(const QString& identifier)
        : uuid(identifier)
    {
        // With A holding B and B holding A, the guards for A and B enter and the second guard for
        // A is refused. With 1000 collections in progress the next one is refused as well, cycle
        // or not.
        if (inProgress.contains(uuid) || inProgress.size() >= maximumDictionaryDepth)
            return;
        inProgress.insert(uuid);
        entered = true;
    }
    ~RepresentationGuard()
    {
        // A refused guard must not remove the uuid: in a cycle the entry belongs to the outer
        // guard, which is still writing that collection.
        if (entered)
            inProgress.remove(uuid);
    }
};
thread_local QSet<QString> RepresentationGuard::inProgress;

} // namespace

ZRCollection::ZRCollection() = default;

ZRCollection::~ZRCollection()
{
    zr::removeWeakObserver(ZRNotificationCenter::defaultCenter(), static_cast<const ZRManagedObjectObserver*>(this));
}

const ZRManagedObjectClass& ZRCollection::staticClass()
{
    // Built once, at the first call. The type is listed among the properties although it is not
    // kept in the property storage; fieldValueForKey and setFieldValueForKey redirect it to the
    // member. URL is missing from the list because it is an extensible property and no column.
    static const ZRManagedObjectClass collectionClass({
        .className = QStringLiteral("ZRCollection"),
        .entityName = QStringLiteral("Collection"),
        .modelType = ZRModelTypeCollection,
        .superclass = &ZRManagedObject::staticClass(),
        .factory = [] { return std::make_shared<ZRCollection>(); },
        .managedObjectsController = QStringLiteral("ZRCollectionsController"),
        .classForType = {},
        .updatesChangedFields = true,
        .properties = {kType, kName, kDescription, kIconName, kEditable, kPriority, kPrivacyLevel, kUpdateCount,
            kConfiguration, kParent},
        .ownQueues = ZRManagedObjectClass::SyncQueue | ZRManagedObjectClass::ExtensiblePropertyQueue
            | ZRManagedObjectClass::NotificationQueue,
        .unacceptableArchiveKeys
        = {kEditable, kPriority, kIconName, kParent, kConfiguration, QStringLiteral("extensible_properties")},
    });
    return collectionClass;
}

const ZRManagedObjectClass& ZRCollection::objectClass() const
{
    return staticClass();
}

ZRDispatchQueue ZRCollection::sharedConfigurationQueue()
{
    static const ZRDispatchQueue queue
        = zr_dispatch_queue_create(QStringLiteral("com.halvorsek.collection.configuration"), configurationQueueMarker);
    return queue;
}

void ZRCollection::onSyncQueue(const std::function<void()>& block) const
{
    // The queue belongs to the class object, not to the collection, so blocks of many collections
    // pass through it. Keep them down to copying or resetting members, and do lookups and file
    // reads outside.
    zr_dispatch_sync(objectClass().sharedSyncQueue(), ZRManagedObjectClass::queueMarker, block);
}

std::shared_ptr<ZRCollection> ZRCollection::sharedCollection() const
{
    // Null when no shared_ptr owns the collection, as during construction and destruction;
    // weak_from_this is used because shared_from_this would throw then. Callers test the result
    // before handing it to the controller.
    return std::const_pointer_cast<ZRCollection>(
        std::static_pointer_cast<const ZRCollection>(weak_from_this().lock()));
}

std::shared_ptr<ZRCollectionsControllerInterface> ZRCollection::collectionsController() const
{
    return controllerInterface<ZRCollectionsControllerInterface>(*this, QStringLiteral("ZRCollectionsController"));
}

// --- Types

QString ZRCollection::entityForCollectionType(qint64 type)
{
    switch (type) {
    case ZRCollectionTypeSmart:
        return QStringLiteral("ZRSmartCollection");
    case ZRCollectionTypeSearchCollection:
        return QStringLiteral("ZRSearchCollection");
    default:
        return QStringLiteral("ZRCollection");
    }
}

std::shared_ptr<ZRCollection> ZRCollection::correctClassForCollection(const std::shared_ptr<ZRCollection>& collection)
{
    return collection;
}

qint64 ZRCollection::publicationTypeForCollection(const ZRCollection& collection)
{
    switch (collection.type()) {
    case ZRCollectionTypeBooks:
        return 0;
    case ZRCollectionTypeMedia:
        return 300;
    case ZRCollectionTypePatents:
        return 500;
    case ZRCollectionTypeReports:
        return 700;
    // Every type without a case of its own, the manual collection included, ends here. The 0 for
    // books is a proper answer and does not mean "none".
    default:
        return 400;
    }
}

qint64 ZRCollection::type() const
{
    // Reads the atomic member without entering a queue or loading the row, so it can be called
    // from inside a block on either queue.
    return m_type.load();
}

void ZRCollection::setType(qint64 type)
{
    if (type == m_type.load())
        return;
    setValue(type, kType);
}

bool ZRCollection::isDeviceCollection() const
{
    const qint64 own = type();
    // The range includes ZRCollectionTypeDevice and stops just before ZRCollectionTypeIAd, so a
    // device type added later needs a value between the two.
    return own >= ZRCollectionTypeDevice && own < ZRCollectionTypeIAd;
}

bool ZRCollection::tomelyOnline() const
{
    return isTomelyOnlineSharedCollection() || type() == ZRCollectionTypeReadingList;
}

bool ZRCollection::isDivider() const
{
    const qint64 own = type();
    // ZRCollectionTypeTomelyOnlineDivider is not counted as a divider here, and hasDividerAsParent
    // therefore passes over it too.
    return own == ZRCollectionTypeDivider || own == ZRCollectionTypeRecentDivider;
}

bool ZRCollection::isPrivate() const
{
    // A level of 99 is private, 98 is not.
    return int32Column(*this, kPrivacyLevel) > 98;
}

// --- Columns

std::optional<QVariant> ZRCollection::fieldValueForKey(const QString& key) const
{
    if (key == kType)
        return QVariant(m_type.load());
    if (key == kSubcollections) {
        QVariantList subcollections;
        // Has to be taken before the children are asked for their forms, and lives until the
        // return, so each nested collection finds this uuid marked as in progress.
        const RepresentationGuard guard(uuid());
        if (!guard.entered) {
            ZRLogError(QStringLiteral("Collection %1: subcollections left out of its dictionary form (cycle or "
                                      "nesting deeper than %2)")
                           .arg(uuid())
                           .arg(maximumDictionaryDepth));
            return subcollections;
        }
        if (const auto self = sharedCollection()) {
            for (const std::shared_ptr<ZRCollection>& child : self->children())
                subcollections.append(child->dictionaryRepresentation());
        }
        return subcollections;
    }
    if (key == kParentUUID) {
        const auto controller = collectionsController();
        const QString parentUUID = parent();
        const std::shared_ptr<ZRCollection> found
            = controller && !parentUUID.isEmpty() ? controller->collectionWithUUID(parentUUID) : nullptr;
        // The uuid is given only when the controller finds the parent. A parent column naming a
        // collection that cannot be found gives an invalid value, unlike parent(), which answers
        // the column as stored.
        return found ? QVariant(found->uuid()) : QVariant();
    }
    if (key == kItems) {
        QVariantList items;
        const auto controller = collectionsController();
        const auto self = sharedCollection();
        if (controller && self) {
            for (const std::shared_ptr<ZRCollectionItem>& item : controller->collectionItemsForCollection(self))
                items.append(item->dictionaryRepresentation());
        }
        return items;
    }
    return ZRManagedObject::fieldValueForKey(key);
}

bool ZRCollection::setFieldValueForKey(const QVariant& value, const QString& key)
{
    if (key == kType) {
        // A null column counts as type 0. The exchange below stores the new type and yields the
        // old one in a single step, so of two threads setting the same new type only one registers
        // a change.
        const qint64 newType = value.isValid() && !value.isNull() ? value.toLongLong() : 0;
        // Registered like a column of the property dictionary, so a save of an
        // existing row writes a changed type; a load unregisters it again.
        if (m_type.exchange(newType) != newType)
            registerChangedField(kType);
        return true;
    }
    // Derived keys of the dictionary form: never written back.
    return key == kSubcollections || key == kParentUUID || key == kItems;
}

bool ZRCollection::isDynamicProperty(const QString& key) const
{
    // The four keys excluded here are those fieldValueForKey answers itself. A new key handled
    // there has to be added here as well.
    return key != kType && key != kSubcollections && key != kParentUUID && key != kItems
        && ZRManagedObject::isDynamicProperty(key);
}

bool ZRCollection::isScalarColumn(const QString& key) const
{
    // The type is a number too but is left out, as it is not held in the property storage.
    return key == kEditable || key == kPriority || key == kPrivacyLevel || key == kUpdateCount;
}

QString ZRCollection::name() const
{
    const QString stored = textColumn(*this, kName);
    // Types up to ZRCollectionTypeLibrary show the name exactly as stored. For higher types the
    // stored name serves as a translation key, so name() can differ from the text given to
    // setName, and compare() sorts by the translated text.
    if (type() <= ZRCollectionTypeLibrary || stored.isEmpty())
        return stored;
    return collectionTranslated(stored);
}

void ZRCollection::setName(const QString& name)
{
    setTextColumn(*this, kName, name);
}

QString ZRCollection::collection_description() const
{
    return textColumn(*this, kDescription);
}

void ZRCollection::setCollection_description(const QString& description)
{
    setTextColumn(*this, kDescription, description);
}

QString ZRCollection::icon_name() const
{
    // Manual, Qorva and smart collections have fixed icons, so for them a name stored by
    // setIcon_name is kept in the column but not answered here. A divider has a fixed icon only at
    // the priority of the collections divider.
    switch (type()) {
    case ZRCollectionTypeManual:
    case ZRCollectionTypeQorva:
        return QStringLiteral("L-Source-ManualCollection-N");
    case ZRCollectionTypeSmart:
        return QStringLiteral("L-Source-SmartCollection-N");
    case ZRCollectionTypeDivider:
        if (priority() == ZRDividerPriorityCollections)
            return QStringLiteral("L-Source-MyCollection-N");
        break;
    default:
        break;
    }
    return textColumn(*this, kIconName);
}

void ZRCollection::setIcon_name(const QString& iconName)
{
    // Qt compares a null text equal to an empty one, so a null name skips this shortcut; otherwise
    // resetting an empty column to null would be taken for no change.
    if (textColumn(*this, kIconName) == iconName && !iconName.isNull())
        return;
    setTextColumn(*this, kIconName, iconName);
    // The cached image was loaded under the old name, and icon() would go on answering it.
    clearIconCache();
}

bool ZRCollection::editable() const
{
    return boolColumn(*this, kEditable);
}

void ZRCollection::setEditable(bool editable)
{
    setBoolColumn(*this, kEditable, editable);
}

qint64 ZRCollection::priority() const
{
    return int64Column(*this, kPriority);
}

void ZRCollection::setPriority(qint64 priority)
{
    setInt64Column(*this, kPriority, priority);
}

qint64 ZRCollection::privacy_level() const
{
    return int64Column(*this, kPrivacyLevel);
}

void ZRCollection::setPrivacy_level(qint64 level)
{
    setInt64Column(*this, kPrivacyLevel, level);
}

qint64 ZRCollection::update_count() const
{
    return int64Column(*this, kUpdateCount);
}

void ZRCollection::setUpdate_count(qint64 count)
{
    setInt64Column(*this, kUpdateCount, count);
}

QVariantMap ZRCollection::configuration() const
{
    // Loaded before the queue is entered, so that no row is read inside a block on it. The caller
    // gets a copy; changing that copy does not change the collection.
    if (!hydrated())
        const_cast<ZRCollection*>(this)->hydrate();
    QVariantMap configuration;
    zr_dispatch_sync(sharedConfigurationQueue(), configurationQueueMarker,
        [&] { configuration = valueOfProperty(kConfiguration).toMap(); });
    return configuration;
}

QString ZRCollection::parent() const
{
    return textColumn(*this, kParent);
}

void ZRCollection::setParent(const QString& parentUUID)
{
    if (textColumn(*this, kParent) == parentUUID)
        return;
    // Written before the cache is cleared. A parent lookup that started with the old column then
    // finds the generation moved on and does not store its result.
    setTextColumn(*this, kParent, parentUUID);
    clearParentCache();
}

QString ZRCollection::entityDisplayName() const
{
    return collectionTranslated(QString::fromLatin1(displayNamesOfType(type()).singular));
}

QString ZRCollection::entityDisplayPluralName() const
{
    return collectionTranslated(QString::fromLatin1(displayNamesOfType(type()).plural));
}

QImage ZRCollection::icon()
{
    std::optional<QImage> cached;
    // The optional tells "not loaded yet" from "loaded". The file is read outside the queue, so
    // two threads may both load it, and the later one's image stays.
    onSyncQueue([&] { cached = m_icon; });
    if (cached)
        return *cached;
    QString iconName = icon_name();
    if (iconName.isEmpty())
        return {};
    const auto metadata = std::dynamic_pointer_cast<ZRLibraryMetadataStore>(ZRManagedObject::defaultStoreCoordinator());
    const QFileInfo file(iconName);
    QString stem = file.completeBaseName();
    // With the setting at 1, "L-Source-SmartCollection-N" becomes
    // "L-Source-SmartCollection-N_small". The setting is read only when no image is cached, so a
    // change shows after the icon cache has been cleared.
    if (metadata && metadata->isDatabaseOpen()
        && metadata->metadataIntegerValueForKey(QStringLiteral("source_icon_size")) == 1)
        stem += QStringLiteral("_small");
    const std::shared_ptr<const ZRBundle> host = ZRBundle::appBundle();
    const QString path = host ? host->pathForResource(stem, QStringLiteral("png")) : QString();
    const QImage image = path.isEmpty() ? QImage() : QImage(path);
    // A missing or unreadable file is not remembered, so the next call tries again.
    if (image.isNull())
        return image;
    onSyncQueue([&] { m_icon = image; });
    return image;
}

void ZRCollection::setIcon(const QImage& icon)
{
    // A null image counts as loaded: icon() then answers it without looking at the icon name until
    // the icon cache is cleared.
    onSyncQueue([&] { m_icon = icon; });
}

std::weak_ordering ZRCollection::compare(const ZRCollection& other) const
{
    if (!hydrated())
        const_cast<ZRCollection*>(this)->hydrate();
    if (!other.hydrated())
        const_cast<ZRCollection&>(other).hydrate();
    // The lower priority comes first and names only break ties: "Zoo" with priority 1 sorts before
    // "Art" with priority 2. The order is weak, so two different collections with the same
    // priority and name are equivalent, not equal.
    if (const auto byPriority = priority() <=> other.priority(); byPriority != 0)
        return byPriority;
    const int order = zr::finderCompare(name(), other.name());
    return order < 0 ? std::weak_ordering::less
        : order > 0  ? std::weak_ordering::greater
                     : std::weak_ordering::equivalent;
}

// --- Tree

template <typename T>
T ZRCollection::cachedTreeLookup(std::optional<T> ZRCollection::*slot,
    const std::function<T(ZRCollectionsControllerInterface&, const std::shared_ptr<ZRCollection>&)>& lookup)
{
    // The slot is optional so that an empty answer can be cached as well: a top-level collection
    // keeps its null parent, and one without children its empty list, and neither asks the
    // controller again.
    std::optional<T> cached;
    quint64 generation = 0;
    // Slot and generation are read in one block, so the number belongs to the very state in which
    // the slot was found empty.
    onSyncQueue([&] {
        cached = this->*slot;
        generation = m_treeGeneration;
    });
    if (cached)
        return *cached;
    // Asked outside the queue: the controller may load rows, which runs
    // blocks of its own on it.
    const auto controller = collectionsController();
    const auto self = sharedCollection();
    T found = controller && self ? lookup(*controller, self) : T();
    // A lookup that a clearing overtook keeps nothing.
    onSyncQueue([&] {
        // If the generation was 4 above and clearParentCache made it 5 during the lookup, the slot
        // stays empty and the next call asks again. The present caller still gets what was found.
        // One counter serves both slots, so clearing the children also discards a parent lookup
        // under way.
        if (generation == m_treeGeneration)
            this->*slot = found;
    });
    return found;
}

std::shared_ptr<ZRCollection> ZRCollection::parentCollection()
{
    return cachedTreeLookup<std::shared_ptr<ZRCollection>>(&ZRCollection::m_cachedParent,
        [](ZRCollectionsControllerInterface& controller, const std::shared_ptr<ZRCollection>& self) {
            return controller.parentForCollection(self);
        });
}

QList<std::shared_ptr<ZRCollection>> ZRCollection::children()
{
    return cachedTreeLookup<QList<std::shared_ptr<ZRCollection>>>(&ZRCollection::m_cachedChildren,
        [](ZRCollectionsControllerInterface& controller, const std::shared_ptr<ZRCollection>& self) {
            return controller.childrenForCollection(self);
        });
}

QList<std::shared_ptr<ZRCollection>> ZRCollection::allChildren()
{
    QList<std::shared_ptr<ZRCollection>> descendants;
    // Starting with its own uuid keeps the collection out of its own descendants when a cycle
    // leads back to it.
    QSet<QString> seen{uuid()};
    // Depth first without recursion: each frame is a list of siblings and the
    // position of the next one.
    QList<std::pair<QList<std::shared_ptr<ZRCollection>>, qsizetype>> stack{{children(), 0}};
    while (!stack.isEmpty()) {
        // These references point into the stack and are invalid once something is appended to it
        // or the frame is removed. That is why `next` moves on, and the child is copied out,
        // before the append at the end of the loop.
        auto& [siblings, next] = stack.last();
        if (next >= siblings.size()) {
            stack.removeLast();
            continue;
        }
        const std::shared_ptr<ZRCollection> child = siblings.at(next++);
        if (!child || seen.contains(child->uuid()))
            continue;
        seen.insert(child->uuid());
        descendants.append(child);
        // The child's own list is worked off before its remaining siblings: for children A and B,
        // with A1 under A, the result is A, A1, B.
        stack.append({child->children(), 0});
    }
    return descendants;
}

std::shared_ptr<ZRCollection> ZRCollection::childAtIndex(qsizetype index)
{
    const QList<std::shared_ptr<ZRCollection>> own = children();
    return index >= 0 && index < own.size() ? own.at(index) : nullptr;
}

QList<std::shared_ptr<ZRCollection>> ZRCollection::ancestors()
{
    QList<std::shared_ptr<ZRCollection>> chain;
    // The chain runs from the nearest ancestor outward. With its own uuid in the set, a collection
    // that is its own parent gets an empty chain.
    QSet<QString> seen{uuid()};
    for (std::shared_ptr<ZRCollection> ancestor = parentCollection(); ancestor;
         ancestor = ancestor->parentCollection()) {
        if (seen.contains(ancestor->uuid())) {
            ZRLogError(QStringLiteral("Collection %1: its parent chain comes back to %2; repairing the cycle")
                           .arg(uuid(), ancestor->uuid()));
            clearPublicationsCache();
            // What was gathered so far is still answered: if A lies in B, B in C and C in B again,
            // the chain of A is B, C.
            break;
        }
        seen.insert(ancestor->uuid());
        chain.append(ancestor);
    }
    return chain;
}

int ZRCollection::indentationLevel()
{
    // 0 for a top-level collection. The number stays finite even in a cycle, because ancestors()
    // stops there.
    return int(ancestors().size());
}

bool ZRCollection::isChildOfParentCollection(const ZRCollection& collection)
{
    // Any ancestor counts, not just the direct parent.
    for (const std::shared_ptr<ZRCollection>& ancestor : ancestors()) {
        if (ancestor->isEqual(collection))
            return true;
    }
    return false;
}

bool ZRCollection::hasDividerAsParent()
{
    // Looks through the whole chain, so a divider several levels up counts. A cycle ends the walk
    // with false and is not logged here, as it is in ancestors().
    std::shared_ptr<ZRCollection> current = parentCollection();
    QSet<QString> seen;
    while (current) {
        if (current->isDivider())
            return true;
        if (seen.contains(current->uuid()))
            return false;
        seen.insert(current->uuid());
        const std::shared_ptr<ZRCollection> next = current->parentCollection();
        if (!next)
            return current->isDivider();
        current = next;
    }
    return false;
}

// --- Caches

void ZRCollection::clearIconCache()
{
    onSyncQueue([this] { m_icon.reset(); });
}

void ZRCollection::clearParentCache()
{
    // The slot and the counter change in one block. Were the counter raised separately, a lookup
    // under way could store its old answer between the two steps.
    onSyncQueue([this] {
        m_cachedParent.reset();
        ++m_treeGeneration;
    });
}

void ZRCollection::clearChildrenCache()
{
    onSyncQueue([this] {
        m_cachedChildren.reset();
        ++m_treeGeneration;
        // Runs inside the block on the sync queue, so what is added to it has to be fit to run
        // there.
        _clearChildrenCache();
    });
}

void ZRCollection::clearExternalIDCache()
{
    ZRManagedObject::clearExternalIDCache();
    // Without this, cloudValue would go on answering the cached values in place of those read by
    // source.
    onSyncQueue([this] {
        m_cachedGoogleDriveIdentifier.reset();
        m_cachedGoogleDriveURL.reset();
        m_cachedGoogleDriveFeedURL.reset();
    });
}

void ZRCollection::clearCaches()
{
    ZRManagedObject::clearCaches();
    clearPublicationsCache();
    clearParentCache();
    clearChildrenCache();
    clearIconCache();
}

void ZRCollection::clearOwnCaches()
{
    // Called with the class name to reach the base version directly; this collection's own
    // clearCaches would go through clearPublicationsCache, which this method replaces with the
    // narrower clearOwnPublicationsCache.
    ZRManagedObject::clearCaches();
    clearOwnPublicationsCache();
    clearParentCache();
    clearChildrenCache();
    clearIconCache();
}

void ZRCollection::updateParentCaches()
{
    // Every ancestor's member set is dropped here: clearCaches on each would
    // walk the rest of the chain again, once for every ancestor. A cycle in
    // the chain is repaired by ancestors().
    for (const std::shared_ptr<ZRCollection>& ancestor : ancestors())
        ancestor->clearOwnCaches();
}

// --- Configuration

QVariant ZRCollection::configurationValue(const QString& key) const
{
    // Takes a copy of the whole dictionary first; an unknown key gives an invalid variant, which
    // reads as false, an empty text or an empty list.
    return configuration().value(key);
}

QVariant ZRCollection::configurationPropertyForKey(const QString& key) const
{
    return configurationValue(key);
}

void ZRCollection::setConfigurationPropertyValue(const QVariant& value, const QString& key)
{
    if (!hydrated())
        hydrate();
    // There is no way to store a null: setting one removes the key.
    const bool remove = !value.isValid() || value.isNull();
    // setValueOfProperty registers "configuration" and marks the collection
    // dirty when the list changes.
    zr_dispatch_sync(sharedConfigurationQueue(), configurationQueueMarker, [&] {
        // Read again inside the block rather than through configuration(), so that reading,
        // changing and writing are one step and a key set meanwhile by another thread is not lost.
        const QVariant stored = valueOfProperty(kConfiguration);
        QVariantMap configuration = stored.toMap();
        if (remove) {
            // Leaves only the block. Nothing is written when the key is absent or, below, when the
            // value is equal, so the collection does not become dirty for nothing.
            if (!configuration.contains(key))
                return;
            configuration.remove(key);
        } else {
            if (configuration.contains(key) && valuesEqual(configuration.value(key), value))
                return;
            configuration.insert(key, value);
        }
        setValueOfProperty(configuration, kConfiguration);
    });
}

bool ZRCollection::publicationPending(const ZRPublicationProtocol& publication) const
{
    return uuidList(configurationValue(ZRCollectionPendingPublicationsKey)).contains(publication.uuid());
}

bool ZRCollection::publicationUpdated(const ZRPublicationProtocol& publication) const
{
    return uuidList(configurationValue(ZRCollectionUpdatedPublicationsKey)).contains(publication.uuid());
}

std::optional<qsizetype> ZRCollection::setPublicationListed(const QString& key, const QString& uuid, bool listed)
{
    // Done here, ahead of the queue, so that the nested setConfigurationPropertyValue finds the
    // collection loaded and need not load it inside the block.
    if (!hydrated())
        hydrate();
    std::optional<qsizetype> remaining;
    // One block, so two threads changing the list do not lose each other's
    // entry; the nested configuration write re-enters the queue inline.
    zr_dispatch_sync(sharedConfigurationQueue(), configurationQueueMarker, [&] {
        QStringList uuids = uuidList(valueOfProperty(kConfiguration).toMap().value(key));
        // Covers both idle cases, adding a uuid that is listed and removing one that is not. The
        // result then stays empty, which tells the callers to leave their own state alone.
        if (uuids.contains(uuid) == listed)
            return;
        if (listed)
            uuids.append(uuid);
        else
            uuids.removeAll(uuid);
        // An emptied list is passed as an invalid variant, which removes the key. Taking "a" from
        // "a", "b" stores "b" and answers 1; taking "b" as well removes the entry and answers 0.
        setConfigurationPropertyValue(uuids.isEmpty() ? QVariant() : QVariant(uuids), key);
        remaining = uuids.size();
    });
    return remaining;
}

void ZRCollection::setPublicationPending(const ZRPublicationProtocol& publication, bool pending)
{
    // The collection is processing as long as one publication is pending. An empty answer means
    // the list did not change, and the flag keeps its value; a 0 switches it off.
    if (const auto remaining = setPublicationListed(ZRCollectionPendingPublicationsKey, publication.uuid(), pending))
        setProcessing(*remaining > 0);
}

void ZRCollection::setPublicationUpdated(const ZRPublicationProtocol& publication, bool updated)
{
    // Keeps the update count equal to the length of the list whenever the list changes.
    if (const auto remaining = setPublicationListed(ZRCollectionUpdatedPublicationsKey, publication.uuid(), updated))
        setUpdate_count(*remaining);
}

QString ZRCollection::introductionForPublication(const ZRManagedObject& publication) const
{
    // Introductions are stored under the publication's qorvaID, not its uuid, so a publication
    // without that identifier has none.
    const QString identifier = publication.qorvaID();
    if (identifier.isEmpty())
        return {};
    return configurationValue(ZRCollectionIntroductionsKey).toMap().value(identifier).toString();
}

bool ZRCollection::isAdmin() const
{
    return configurationValue(ZRCollectionAdminKey).toBool();
}

void ZRCollection::setAdmin(bool admin)
{
    // False is a value and not a null, so it is stored under the key and does not remove it.
    setConfigurationPropertyValue(admin, ZRCollectionAdminKey);
}

QString ZRCollection::sortProperty() const
{
    const QVariant stored = configurationValue(ZRCollectionSortPropertyKey);
    return stored.isValid() && !stored.isNull() ? stored.toString() : QStringLiteral("ranking");
}

void ZRCollection::setSortProperty(const QString& property)
{
    setConfigurationPropertyValue(textVariant(property), ZRCollectionSortPropertyKey);
}

// --- Extensible properties and cloud drive

QString ZRCollection::URL() const
{
    return extensiblePropertyForKey(kURL).toString();
}

void ZRCollection::setURL(const QString& url)
{
    setExtensiblePropertyValue(textVariant(url), kURL);
}

QString ZRCollection::cloudValue(std::optional<QString> ZRCollection::*cache, bool isURL, const QString& source) const
{
    // Only setCloudValue fills the slot; a miss is answered from the stored value without being
    // kept. A cached empty text is a hit and spares the lookup for a value known to be absent.
    std::optional<QString> cached;
    onSyncQueue([&] { cached = this->*cache; });
    if (cached)
        return *cached;
    return isURL ? externalURLForSource(source) : externalIDForSource(source);
}

void ZRCollection::setCloudValue(
    std::optional<QString> ZRCollection::*cache, bool isURL, const QString& source, const QString& value)
{
    // An empty text is the marker of a value known to be absent.
    onSyncQueue([&] { this->*cache = value.isNull() ? QString(QLatin1String("")) : value; });
    // The value is passed on as given, so a null one arrives here as null although the cache holds
    // an empty text for it.
    if (isURL)
        setExternalURL(value, source);
    else
        setExternalID(value, source);
}

QString ZRCollection::googleDriveIdentifier() const
{
    return cloudValue(&ZRCollection::m_cachedGoogleDriveIdentifier, false, ZRExternalIDSourceGoogleDrive);
}

void ZRCollection::setGoogleDriveIdentifier(const QString& identifier)
{
    // An empty identifier is turned into a null one, so both ways of clearing it come to the same.
    setCloudValue(&ZRCollection::m_cachedGoogleDriveIdentifier, false, ZRExternalIDSourceGoogleDrive,
        identifier.isEmpty() ? QString() : identifier);
    clearIconCache();
}

QUrl ZRCollection::googleDriveURL() const
{
    const QString stored = cloudValue(&ZRCollection::m_cachedGoogleDriveURL, true, ZRExternalURLSourceGoogleDrive);
    // Both a missing value and the cached marker for an absent one come out as an empty URL.
    return stored.isEmpty() ? QUrl() : QUrl(stored);
}

void ZRCollection::setGoogleDriveURL(const QUrl& url)
{
    setCloudValue(&ZRCollection::m_cachedGoogleDriveURL, true, ZRExternalURLSourceGoogleDrive,
        url.isEmpty() ? QString() : url.toString(QUrl::FullyEncoded));
    clearIconCache();
}

QUrl ZRCollection::googleDriveFeedURL() const
{
    const QString stored
        = cloudValue(&ZRCollection::m_cachedGoogleDriveFeedURL, true, ZRExternalURLSourceGoogleDriveFeed);
    return stored.isEmpty() ? QUrl() : QUrl(stored);
}

void ZRCollection::setGoogleDriveFeedURL(const QUrl& url)
{
    setCloudValue(&ZRCollection::m_cachedGoogleDriveFeedURL, true, ZRExternalURLSourceGoogleDriveFeed,
        url.isEmpty() ? QString() : url.toString(QUrl::FullyEncoded));
}

bool ZRCollection::googleDriveSyncDisabled() const
{
    return extensiblePropertyForKey(ZRGoogleDriveDisableSyncingObjectExtensiblePropertyKey).toBool();
}

void ZRCollection::setGoogleDriveSyncDisabled(bool disabled)
{
    // Without a change there is neither a write nor a reload notification.
    if (disabled == googleDriveSyncDisabled())
        return;
    setExtensiblePropertyValue(disabled, ZRGoogleDriveDisableSyncingObjectExtensiblePropertyKey);
    // Cleared before the notification, so that an observer asking for the icon at once does not
    // get the old image.
    clearIconCache();
    postReloadNotification();
}

// --- Saving and dictionary forms

QVariant ZRCollection::columnValueForKey(const QString& key) const
{
    if (key != kConfiguration)
        return ZRManagedObject::columnValueForKey(key);
    QVariant copy;
    // Copied on the configuration queue, so a reader of the column, such as a save, cannot meet
    // the dictionary in the middle of a change.
    zr_dispatch_sync(
        sharedConfigurationQueue(), configurationQueueMarker, [&] { copy = valueOfProperty(kConfiguration); });
    return copy;
}

bool ZRCollection::savesColumnThroughHook(const QString& key) const
{
    // Has to name the same key that columnValueForKey treats specially.
    return key == kConfiguration;
}

QStringList ZRCollection::acceptableDictionaryKeys() const
{
    // Extends the base list by the derived keys that fieldValueForKey computes, so a new derived
    // key belongs in both places.
    return ZRManagedObject::acceptableDictionaryKeys() + QStringList{kSubcollections, kParentUUID, kItems};
}

bool ZRCollection::mergeValuesFromDictionaryRepresentation(
    const QVariantMap& dictionary, ZRMergePolicy policy, QStringList* changedProperties)
{
    // The collection's own columns are merged before its subcollections are handed to the
    // controller. The answer speaks for these columns alone; what happens to the subcollections
    // does not change it.
    const bool merged = ZRManagedObject::mergeValuesFromDictionaryRepresentation(dictionary, policy, changedProperties);
    const QVariantList subcollections = dictionary.value(kSubcollections).toList();
    if (subcollections.isEmpty())
        return merged;
    const auto controller = collectionsController();
    const auto self = sharedCollection();
    if (!controller || !self)
        return merged;
    const QString sourceID = dictionary.value(kSourceID).toString();
    for (const QVariant& element : subcollections) {
        QVariantMap child = element.toMap();
        // The source of the outermost dictionary is passed down to each child and replaces a
        // source_id the child brings along.
        if (!sourceID.isEmpty())
            child.insert(kSourceID, sourceID);
        controller->collectionWithDictionaryRepresentation(child, self);
    }
    return merged;
}

// --- Life cycle

void ZRCollection::awakeFromInsert()
{
    // Zero columns are absent, so a new collection needs only its type.
    m_type = ZRCollectionTypeManual;
    resetTransientState();
}

void ZRCollection::awakeFromFetch()
{
    resetTransientState();
}

void ZRCollection::resetTransientState()
{
    setProcessing(false);
    setProgress(-1);
    // Raising the generation along with the resets keeps a tree lookup begun before the reset from
    // filling a slot afterwards. The icon and the cloud drive values are not touched here.
    onSyncQueue([this] {
        m_cachedParent.reset();
        m_cachedChildren.reset();
        m_cachedPublications.reset();
        m_previouslyCachedPublications.reset();
        ++m_treeGeneration;
    });
}

void ZRCollection::didDehydrate()
{
    m_previouslyCachedPublications.reset();
}

// --- Saved searches

ZRDispatchQueue ZRCollection::mergeQueue() const
{
    // The two queues and the query words are guarded by the collection's own lock instead of the
    // class-wide sync queue, so reading them does not wait for other collections. The caller gets
    // a copy made under the lock.
    return zr::lockedValue(m_stateLock, m_mergeQueue);
}

void ZRCollection::setMergeQueue(const ZRDispatchQueue& queue)
{
    const std::lock_guard lock(m_stateLock);
    // Only the handle is exchanged; work already put on the earlier queue is not moved.
    m_mergeQueue = queue;
}

ZRDispatchQueue ZRCollection::updateQueue() const
{
    return zr::lockedValue(m_stateLock, m_updateQueue);
}

void ZRCollection::setUpdateQueue(const ZRDispatchQueue& queue)
{
    const std::lock_guard lock(m_stateLock);
    m_updateQueue = queue;
}

QStringList ZRCollection::cachedQueryWords() const
{
    return zr::lockedValue(m_stateLock, m_cachedQueryWords);
}

void ZRCollection::setCachedQueryWords(const QStringList& words)
{
    const std::lock_guard lock(m_stateLock);
    // The list is replaced as a whole, so a reader holding an earlier copy keeps that one
    // unchanged.
    m_cachedQueryWords = words;
}
