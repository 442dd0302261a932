/*
 * Supplies the built-in collections of the source list: their fixed values come from one static
 * table and most of the objects from one factory, both keyed by collection type.
 * applyMemberDescription copies a row's priority, name and icon into an object's attributes, while
 * divider flags and update triggers are looked up by type on each call. Names are stored
 * untranslated and translated when read, so the stored name can also form the key for settings in
 * the library's metadata store. The dividers here ask the controller of collections for their
 * children on each call and keep no list themselves.
 */
#include "ZRFoundation/model/collections/ZRVirtualCollection.h"

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/model/collections/ZRCollectionDividers.h"
#include "ZRFoundation/model/collections/ZRSearchSourceList.h"
#include "ZRFoundation/model/collections/ZRTomelyOnlineDivider.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "ZRFoundation/storage/library/ZRLibraryMetadataStore.h"

#include <QCoreApplication>

using zr::collections::VirtualMemberDescription;

namespace {

// Has to stay above memberTable, which copies this list while it is initialized; objects in one
// source file are initialized in the order of their definition.
const QStringList authorTriggers{
    QStringLiteral("authors"), QStringLiteral("author_string"), QStringLiteral("full_author_string")};

// The built-in collections: type, localization key of the name, priority,
// icon, whether a divider, whether under a divider, trigger properties.
const VirtualMemberDescription memberTable[] = {
    {ZRCollectionTypeLibrary, "All Publications", 1, "L-Source-AllPublications-N", false, false, {}},
    {ZRCollectionTypeRecentDivider, "Recent", 15, "", true, false, {}},
    {ZRCollectionTypeLastImport, "Last Import", 5, "L-Source-LastImport-N", false, true, {"imported_date"}},
    {ZRCollectionTypeLastRead, "Last Read", 15, "L-Source-LastRead-N", false, true, {"lastread_date", "read_status"}},
    {ZRCollectionTypeTomelyOnlineDivider, "Shared Collections", 100, "", true, false, {}},
    {ZRCollectionTypeTomelyOnlineProfile, "Tomely Online", 0, "L-Source-TomelyOnline-N", false, true, {}},
    {ZRCollectionTypeCollectionsDivider, "My Collections", 100, "", true, false, {}},
    {ZRCollectionTypeRecycleDivider, "Recycle", 900, "", true, false, {}},
    {ZRCollectionTypeArchive, "Archive", 800, "L-Source-Archive-N", false, true, {"read_status"}},
    {ZRCollectionTypeTrash, "Trash", 900, "L-Source-Trash-N", false, true, {}},
    {ZRCollectionTypeFlagDivider, "Flag", 0, "", true, false, {}},
    {ZRCollectionTypeFlagged, "Flagged", 0, "L-Source-Flag-N", false, true, {"flagged"}},
    {ZRCollectionTypeUnflagged, "Unflagged", 5, "L-Source-Unflagged-N", false, true, {"flagged"}},
    {ZRCollectionTypeColorDivider, "Color", 10, "", true, false, {}},
    {ZRCollectionTypeColorLabel, "", 0, "", false, true, {"label"}},
    {ZRCollectionTypeRatingDivider, "Stars", 20, "", true, false, {}},
    {ZRCollectionTypeRating, "", 0, "", false, true, {"rating"}},
    {ZRCollectionTypeTagDivider, "Keywords", 30, "", true, false, {}},
    {ZRCollectionTypeTag, "", 0, "", false, false, {"tags"}},
    {ZRCollectionTypeMeAuthorDivider, "Me", 0, "", true, false, {}},
    {ZRCollectionTypeMyPublicationsVirtual, "My Publications", 5, "L-Source-MyPublications-N", false, true,
        authorTriggers},
    {ZRCollectionTypeMyManuscripts, "My Manuscripts", 10, "L-Source-MyManuscripts-N", false, true, authorTriggers},
    {ZRCollectionTypeAuthorsDivider, "All Authors", 30, "", true, false, {}},
    {ZRCollectionTypeAuthor, "", 0, "", false, false, authorTriggers},
    {ZRCollectionTypeSourcesDivider, "All Sources", 0, "", true, false, {}},
    {ZRCollectionTypeSource, "", 0, "", false, false, {"bundle", "bundlePublication"}},
    {ZRCollectionTypeFavoriteEngines, "Favorites", 1, "S-Source-Favourites-N", false, false, {}},
    {ZRCollectionTypeOtherEngines, "Others", 5, "S-Source-Other-N", false, false, {}},
    {ZRCollectionTypeDisabledEngines, "Off", 10, "S-Source-OFF-N", false, false, {}},
    {ZRCollectionTypeSearchEngine, "", 1, "S-Source-Engine-N", false, false, {}},
    {ZRCollectionTypePinnedResult, "", 0, "S-Source-Pinned-N", false, false, {}},
    {ZRCollectionTypePDFFiles, "PDF Files & Media", 0, "S-Source-File-N", false, false, {}},
    {ZRCollectionTypeReferenceFiles, "Reference Files", 5, "S-Source-File-N", false, false, {}},
    {ZRCollectionTypeMendeley, "Mendeley", 0, "S-Source-Cloud2-N", false, false, {}},
    {ZRCollectionTypeZotero, "Zotero", 5, "S-Source-Cloud2-N", false, false, {}},
};

QString translated(const QString& key)
{
    // Rows without a fixed name give an empty key, which is returned as it is. For a key without a
    // translation Qt returns the key itself, so the English text shows.
    return key.isEmpty() ? key : QCoreApplication::translate("ZRCollection", key.toUtf8().constData());
}

std::shared_ptr<ZRLibraryMetadataStore> metadataStoreOf(const ZRManagedObject& object)
{
    // The object's own store wins. The default one is used when the object has no coordinator or
    // one that keeps no metadata; if that fails too the result is null, and the settings methods
    // then do nothing.
    if (auto own = std::dynamic_pointer_cast<ZRLibraryMetadataStore>(object.persistentLibraryStoreCoordinator()))
        return own;
    return std::dynamic_pointer_cast<ZRLibraryMetadataStore>(ZRManagedObject::defaultStoreCoordinator());
}

} // namespace

// Searches the table from the top, so the first row of a type counts. The pointer leads into the
// static table and stays valid while the program runs; it is null for a type without a row, which
// callers have to check.
const VirtualMemberDescription* zr::collections::virtualMemberDescription(qint64 type)
{
    for (const VirtualMemberDescription& row : memberTable) {
        if (row.type == type)
            return &row;
    }
    return nullptr;
}

const ZRManagedObjectClass& ZRVirtualCollection::staticClass()
{
    // Built on the first call, which also makes sure that the parent's class description exists
    // before it is used here.
    static const ZRManagedObjectClass virtualClass(zr::collections::collectionClassDescription<ZRVirtualCollection>(
        QStringLiteral("ZRVirtualCollection"), ZRCollection::staticClass()));
    return virtualClass;
}

const ZRManagedObjectClass& ZRVirtualCollection::objectClass() const
{
    return staticClass();
}

// Creates the object for a type that needs nothing but its coordinator. Color labels, ratings,
// tags, authors, sources, search engines and pinned results have a table row but no case here, so
// they give null; a label or a rating also needs its number and has a factory of its own below. A
// new built-in type needs both a row in memberTable and a case here.
std::shared_ptr<ZRVirtualCollection> ZRVirtualCollection::newCollectionOfType(
    qint64 type, const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator)
{
    switch (type) {
    case ZRCollectionTypeLibrary:
        return make<ZRLibraryCollection>(coordinator);
    case ZRCollectionTypeRecentDivider:
        return make<ZRRecentDividerCollection>(coordinator);
    case ZRCollectionTypeLastImport:
        return make<ZRLastImportCollection>(coordinator);
    case ZRCollectionTypeLastRead:
        return make<ZRLastReadCollection>(coordinator);
    case ZRCollectionTypeFavoriteEngines:
        return make<ZRFavoriteEnginesCollection>(coordinator);
    case ZRCollectionTypeOtherEngines:
        return make<ZROtherEnginesCollection>(coordinator);
    case ZRCollectionTypeDisabledEngines:
        return make<ZRDisabledEnginesCollection>(coordinator);
    case ZRCollectionTypePDFFiles:
        return make<ZRPDFFilesCollection>(coordinator);
    case ZRCollectionTypeReferenceFiles:
        return make<ZRReferenceFilesCollection>(coordinator);
    case ZRCollectionTypeMendeley:
        return make<ZRMendeleyCollection>(coordinator);
    case ZRCollectionTypeZotero:
        return make<ZRZoteroCollection>(coordinator);
    case ZRCollectionTypeTomelyOnlineDivider:
        // Null while no online client is installed, so even a type with a case can give no object.
        return ZRTomelyOnlineDividerCollection::newDividerCollection(coordinator);
    case ZRCollectionTypeTomelyOnlineProfile:
        return make<ZRTomelyOnlineProfileCollection>(coordinator);
    case ZRCollectionTypeCollectionsDivider:
        return make<ZRCollectionsDividerCollection>(coordinator);
    case ZRCollectionTypeRecycleDivider:
        return make<ZRRecycleDividerCollection>(coordinator);
    case ZRCollectionTypeArchive:
        return make<ZRArchiveCollection>(coordinator);
    case ZRCollectionTypeTrash:
        return make<ZRTrashCollection>(coordinator);
    case ZRCollectionTypeFlagDivider:
        return make<ZRFlagDividerCollection>(coordinator);
    case ZRCollectionTypeFlagged:
        return make<ZRFlaggedCollection>(coordinator);
    case ZRCollectionTypeUnflagged:
        return make<ZRUnflaggedCollection>(coordinator);
    case ZRCollectionTypeColorDivider:
        return make<ZRColorDividerCollection>(coordinator);
    case ZRCollectionTypeRatingDivider:
        return make<ZRRatingDividerCollection>(coordinator);
    case ZRCollectionTypeTagDivider:
        return make<ZRTagDividerCollection>(coordinator);
    case ZRCollectionTypeMeAuthorDivider:
        return make<ZRMeAuthorDividerCollection>(coordinator);
    case ZRCollectionTypeMyPublicationsVirtual:
        return make<ZRMyPublicationsCollection>(coordinator);
    case ZRCollectionTypeMyManuscripts:
        return make<ZRMyManuscriptsCollection>(coordinator);
    case ZRCollectionTypeAuthorsDivider:
        return make<ZRAuthorsDividerCollection>(coordinator);
    case ZRCollectionTypeSourcesDivider:
        return make<ZRSourcesDividerCollection>(coordinator);
    default:
        return nullptr;
    }
}

// Copies the table's values for the type into this object. For ZRCollectionTypeLastRead that means
// priority 15, the name "Last Read" and its icon. A type without a row still gets its type and its
// editable flag, and keeps its other attributes.
void ZRVirtualCollection::applyMemberDescription(qint64 memberType)
{
    setType(memberType);
    if (const VirtualMemberDescription* row = zr::collections::virtualMemberDescription(memberType)) {
        setPriority(row->priority);
        // An empty name or icon in the table means that there is no fixed one, so the present
        // value is left alone instead of being overwritten with an empty string.
        if (*row->name)
            setName(QString::fromLatin1(row->name));
        if (*row->iconName)
            setIcon_name(QString::fromLatin1(row->iconName));
    }
    // Runs for each type, with or without a row, so the types not named here are explicitly made
    // not editable.
    setEditable(memberType == ZRCollectionTypeTag || memberType == ZRCollectionTypeAuthor
        || memberType == ZRCollectionTypeMyPublicationsVirtual || memberType == ZRCollectionTypeSource);
}

std::shared_ptr<ZRBuiltInCollectionsSource> ZRVirtualCollection::builtInCollections() const
{
    const auto coordinator = persistentLibraryStoreCoordinator();
    // Null when there is no coordinator, no such controller, or one that does not implement the
    // interface. The dividers below then show no children.
    return coordinator ? std::dynamic_pointer_cast<ZRBuiltInCollectionsSource>(
                             coordinator->controllerOfClass(QStringLiteral("ZRCollectionsController")))
                       : nullptr;
}

// --- Attributes

QString ZRVirtualCollection::nameKey() const
{
    // The untranslated name as stored. identifier() builds on it, so it must not depend on the
    // user's language.
    return value(QStringLiteral("name")).toString();
}

QString ZRVirtualCollection::name() const
{
    // Translated on each read and not stored, so a change of language needs no change to the
    // collection.
    return translated(nameKey());
}

QString ZRVirtualCollection::icon_name() const
{
    return value(QStringLiteral("icon_name")).toString();
}

bool ZRVirtualCollection::isDivider() const
{
    const VirtualMemberDescription* row = zr::collections::virtualMemberDescription(type());
    // The table can only add to the base class's answer: a false flag, or a type without a row,
    // leaves the decision to ZRCollection.
    return (row && row->isDivider) || ZRCollection::isDivider();
}

bool ZRVirtualCollection::hasDividerAsParent()
{
    const VirtualMemberDescription* row = zr::collections::virtualMemberDescription(type());
    return (row && row->underDivider) || ZRCollection::hasDividerAsParent();
}

QList<std::shared_ptr<ZRCollection>> ZRVirtualCollection::children()
{
    // No children by default; the dividers with members replace this.
    return {};
}

QStringList ZRVirtualCollection::updateTriggerPropertiesArray() const
{
    const VirtualMemberDescription* row = zr::collections::virtualMemberDescription(type());
    return row ? row->triggers : QStringList();
}

bool ZRVirtualCollection::needsUpdateForChangedProperties(const QStringList& properties) const
{
    // The base class is asked first, and its yes is enough. Otherwise one changed property among
    // the triggers suffices: a change of "read_status" concerns both Last Read and Archive, while
    // Trash has no triggers in the table and depends on the base class alone.
    if (ZRCollection::needsUpdateForChangedProperties(properties))
        return true;
    const QStringList triggers = updateTriggerPropertiesArray();
    return std::any_of(properties.cbegin(), properties.cend(),
        [&](const QString& property) { return triggers.contains(property); });
}

// --- Configuration in the library settings

QString ZRVirtualCollection::identifier() const
{
    // The number goes in first and the name last, so a percent sign in the name is not taken for a
    // placeholder. Settings are filed under this text: changing a type number or a name key in the
    // table cuts a collection off from its saved settings.
    return QStringLiteral("ZRVirtualCollection.%1.%2").arg(type()).arg(nameKey());
}

QString ZRVirtualCollection::translatedIdentifier() const
{
    // Depends on the current language; used only to find entries that were filed under the
    // translated name.
    return QStringLiteral("ZRVirtualCollection.%1.%2").arg(type()).arg(name());
}

// Returns this collection's settings, or an empty map when it has none or there is no store.
// Although const, it can write to the store, because it moves an entry found under the translated
// name to the stable one.
QVariantMap ZRVirtualCollection::configurationEntry() const
{
    const auto store = metadataStoreOf(*this);
    if (!store)
        return {};
    QVariantMap configurations = store->metadataDictionaryValueForKey(ZRVirtualCollectionConfigurationsKey).value_or(QVariantMap());
    const QString stable = identifier();
    // An entry under the stable name wins, and one under the translated name is then left where it
    // is.
    if (configurations.contains(stable))
        return configurations.value(stable).toMap();
    const QString legacy = translatedIdentifier();
    // The two names are equal when the translation is the same as the key, and then there is
    // nothing to move. An entry filed in another language is not found, as the translated name is
    // formed in the current one.
    if (legacy == stable || !configurations.contains(legacy))
        return {};
    // Kept under the translated name by an earlier version: moved once.
    const QVariant entry = configurations.take(legacy);
    // take() has already removed the old key, so the map written back holds the entry once, under
    // the stable name.
    configurations.insert(stable, entry);
    store->setMetadataDictionaryValue(configurations, ZRVirtualCollectionConfigurationsKey);
    return entry.toMap();
}

QVariant ZRVirtualCollection::configurationPropertyForKey(const QString& key) const
{
    return configurationEntry().value(key);
}

void ZRVirtualCollection::setConfigurationPropertyValue(const QVariant& value, const QString& key)
{
    const auto store = metadataStoreOf(*this);
    if (!store)
        return;
    // Must come before the whole map is read below. This call may move an old entry and write the
    // store; a map read earlier would still hold the entry under its old name, and writing it back
    // would undo the move.
    QVariantMap entry = configurationEntry();
    QVariantMap configurations
        = store->metadataDictionaryValueForKey(ZRVirtualCollectionConfigurationsKey).value_or(QVariantMap());
    // A null or invalid value deletes the key, so a cleared setting reads the same as one that was
    // never set. The other keys of the entry are kept.
    if (value.isValid() && !value.isNull())
        entry.insert(key, value);
    else
        entry.remove(key);
    // The last key to go takes the entry with it, so collections without settings leave no empty
    // maps in the store.
    if (entry.isEmpty())
        configurations.remove(identifier());
    else
        configurations.insert(identifier(), entry);
    store->setMetadataDictionaryValue(configurations, ZRVirtualCollectionConfigurationsKey);
}

// --- Dividers of fixed members

QList<std::shared_ptr<ZRCollection>> ZRVirtualCollection::builtInChildren(std::initializer_list<qint64> types) const
{
    // The children keep the order of the given types. A type for which the controller has no
    // collection is skipped, so the list can be shorter than the request but holds no null.
    QList<std::shared_ptr<ZRCollection>> children;
    if (const auto source = builtInCollections()) {
        for (qint64 childType : types) {
            if (auto child = source->virtualCollectionOfType(childType))
                children.append(child);
        }
    }
    return children;
}

QList<std::shared_ptr<ZRCollection>> ZRRecentDividerCollection::children()
{
    return builtInChildren({ZRCollectionTypeLastImport, ZRCollectionTypeLastRead});
}

QList<std::shared_ptr<ZRCollection>> ZRCollectionsDividerCollection::children()
{
    const auto source = builtInCollections();
    // The children come from the divider that the controller supplies, not from this object;
    // without one the list is empty.
    const auto divider = source ? source->collectionsDivider() : nullptr;
    return divider ? divider->children() : QList<std::shared_ptr<ZRCollection>>();
}

QList<std::shared_ptr<ZRCollection>> ZRFlagDividerCollection::children()
{
    return builtInChildren({ZRCollectionTypeFlagged, ZRCollectionTypeUnflagged});
}

QList<std::shared_ptr<ZRCollection>> ZRColorDividerCollection::children()
{
    QList<std::shared_ptr<ZRCollection>> labels;
    if (const auto source = builtInCollections()) {
        // Label 0, "No Color", is put last on purpose. This agrees with the priorities from
        // newCollectionWithLabel, where labels 1 to 7 keep their number and 0 gets 99.
        for (qint64 label : {1, 2, 3, 4, 5, 6, 7, 0}) {
            if (auto collection = source->colorCollectionForLabel(label))
                labels.append(collection);
        }
    }
    return labels;
}

QList<std::shared_ptr<ZRCollection>> ZRRatingDividerCollection::children()
{
    QList<std::shared_ptr<ZRCollection>> ratings;
    if (const auto source = builtInCollections()) {
        // Runs from five stars down to 0, the unrated entry, which gives up to six children.
        for (qint64 rating = 5; rating >= 0; --rating) {
            if (auto collection = source->ratingCollectionForRating(rating))
                ratings.append(collection);
        }
    }
    return ratings;
}

QList<std::shared_ptr<ZRCollection>> ZRMeAuthorDividerCollection::children()
{
    return builtInChildren({ZRCollectionTypeMyPublicationsVirtual, ZRCollectionTypeMyManuscripts});
}

// --- Members with computed attributes

QString ZRTrashCollection::icon_name() const
{
    // Computed on each call instead of read from the stored icon, as it depends on the
    // publications.
    const auto coordinator = persistentLibraryStoreCoordinator();
    const auto publications = coordinator ? coordinator->controllerOfClass(QStringLiteral("ZRPublicationsController"))
                                          : nullptr;
    if (publications) {
        // Looks at cached publications only, and the first one marked as deleted settles the
        // answer. With none marked the whole cache is walked, so the cost grows with its size.
        for (const std::shared_ptr<ZRManagedObject>& publication : publications->cachedObjects()) {
            if (publication && publication->valueOfProperty(QStringLiteral("marked_deleted")).toBool())
                return QStringLiteral("L-Source-Trash-Full-N");
        }
    }
    return QStringLiteral("L-Source-Trash-N");
}

std::shared_ptr<ZRColorLabelCollection> ZRColorLabelCollection::newCollectionWithLabel(
    const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, qint64 label)
{
    auto collection = make<ZRColorLabelCollection>(coordinator);
    collection->m_label = label;
    // Sorts the missing label behind the others: label 3 gets priority 3, label 0 gets 99.
    collection->setPriority(label == 0 ? 99 : label);
    // Comes after the setup, so that the new object starts out without changes to save.
    collection->setDirty(false);
    return collection;
}

QString ZRColorLabelCollection::nameKey() const
{
    static const char* const names[] = {"Red", "Orange", "Yellow", "Green", "Blue", "Purple", "Gray"};
    const qint64 own = label();
    // Labels count from 1 and the array from 0, so 1 gives "Red" and 7 gives "Gray". Anything
    // outside that range, not just 0, becomes "No Color" and never reaches the array.
    return own >= 1 && own <= 7 ? QString::fromLatin1(names[own - 1]) : QStringLiteral("No Color");
}

QString ZRColorLabelCollection::icon_name() const
{
    // Kept apart from the names in nameKey() because these words are parts of icon names: label 3
    // gives "L-Source-Sub-YellowColour-N", and a label outside 1 to 7 gives
    // "L-Source-Sub-NoColour-N". Rewording a displayed name must not change them.
    static const char* const colours[] = {"Red", "Orange", "Yellow", "Green", "Blue", "Purple", "Gray"};
    const qint64 own = label();
    return QStringLiteral("L-Source-Sub-%1Colour-N")
        .arg(own >= 1 && own <= 7 ? QString::fromLatin1(colours[own - 1]) : QStringLiteral("No"));
}

std::shared_ptr<ZRRatingCollection> ZRRatingCollection::newCollectionWithRating(
    const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, qint64 rating)
{
    auto collection = make<ZRRatingCollection>(coordinator);
    collection->m_rating = rating;
    // Turns the scale round so that more stars mean a smaller number: five stars give 5, one gives
    // 9 and none gives 10. The numbers thus rise in the order in which the rating divider lists
    // its children.
    collection->setPriority(10 - rating);
    collection->setDirty(false);
    return collection;
}

QString ZRRatingCollection::icon_name() const
{
    const qint64 own = rating();
    // Three stars give "L-Source-Sub-3Star-N"; 0 and values outside 1 to 5 share the icon without
    // a star.
    return own >= 1 && own <= 5 ? QStringLiteral("L-Source-Sub-%1Star-N").arg(own)
                                : QStringLiteral("L-Source-Sub-NoStar-N");
}
